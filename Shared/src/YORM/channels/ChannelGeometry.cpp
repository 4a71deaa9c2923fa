// Changes of a channel's geometry that keep its pixels: the canvas change by
// an anchor, the move of a channel from one rectangle to another, the copy
// of a rectangle into a stream, the resampling through an affine matrix, and
// the re-dimensioning of a channel to the bounds of a path, whose inside it
// then holds.
//
// Each operation builds the new bytes row by row, either in a new memory
// block (the channel then ends resident and dirty) or in a new area of the
// disk cache (the channel then ends there, clean).  The dimensions change
// only once the new bytes are complete, so a failure leaves the channel as
// it was.  Samples are moved whole at every depth: 1-bit rows are shifted
// bit by bit, 16-bit rows two bytes per sample.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "channels/ChannelStoreSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "channels/channelCache.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/CRect.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "paths/CPath.h"

using channelstore::kMaxCacheFileLength;
using channelstore::RoundUp512;
using channelstore::RowBytesOf;

namespace {

// Copies `count` samples of `depth` bits from sample srcX of one row to
// sample dstX of another; the other samples of the destination row keep
// their values.
void CopySamples(const unsigned char* src, SInt64 srcX, unsigned char* dst, SInt64 dstX, SInt64 count,
                 SInt32 depth) {
  if (count <= 0) return;
  switch (depth) {
    case 8:
      std::memmove(dst + dstX, src + srcX, size_t(count));
      break;
    case 16:
      std::memmove(dst + 2 * dstX, src + 2 * srcX, size_t(count) * 2);
      break;
    case 1:
      for (SInt64 k = 0; k < count; ++k) {
        const SInt64 s = srcX + k;
        const SInt64 d = dstX + k;
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (d & 7));
        if ((src[s >> 3] >> (7 - (s & 7))) & 1) {
          dst[d >> 3] |= bit;
        } else {
          dst[d >> 3] &= static_cast<unsigned char>(~bit);
        }
      }
      break;
    default:
      break;
  }
}

void WriteAt(LStream& stream, SInt64 offset, const void* bytes, SInt64 count) {
  if (count <= 0) return;
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(SInt32(offset), LStream::kFromStart);
  stream.WriteData(bytes, SInt32(count));
}

SInt32 CheckedLength(SInt64 rowBytes, SInt64 rows, const char* where) {
  const SInt64 length = rowBytes * rows;
  if (rowBytes < 0 || rows < 0 || length > kMaxCacheFileLength) {
    throw CLoggingException(where, "a channel of %" PRId64 " rows of %" PRId64 " bytes passes 2 GB", rows,
                            rowBytes);
  }
  return SInt32(length);
}

// A memory block for new channel bytes; freed unless handed over.
class NewBlock {
public:
  explicit NewBlock(SInt32 size) : mBlock(nullptr), mAddress(nullptr), mInSystem(false) {
    if (size > 0) mBlock = mem::GetNewHandle(size, mInSystem, true);
    if (mBlock) mAddress = static_cast<unsigned char*>(mem::Lock(mBlock));
  }
  ~NewBlock() {
    if (mBlock) {
      mem::Unlock(mBlock);
      mem::DisposeVHandle(mBlock);
    }
  }
  NewBlock(const NewBlock&) = delete;
  NewBlock& operator=(const NewBlock&) = delete;
  unsigned char* address() const { return mAddress; }
  bool inSystem() const { return mInSystem; }
  void* release() {
    void* block = mBlock;
    if (block) mem::Unlock(block);
    mBlock = nullptr;
    mAddress = nullptr;
    return block;
  }

private:
  void* mBlock;
  unsigned char* mAddress;
  bool mInSystem;
};

// Rows of a channel read once each through ReadChannelBytes, which takes
// them from the memory block or the disk area without changing residency.
// A reader that walks the rows in order (`inOrder`) holds a band of the rows
// from the last one asked on, read in one go, and not a copy of the channel.
class SourceRows {
public:
  explicit SourceRows(const SChannelCacheInfo& channel, bool inOrder = false)
      : mChannel(channel), mInOrder(inOrder) {}
  const unsigned char* Row(SInt32 y) {
    const SInt64 rowBytes = mChannel.Rowbytes();
    if (mInOrder) {
      if (y < mBandTop || y >= mBandTop + mBandRows) {
        const SInt64 rows = std::clamp<SInt64>(kBandBytes / std::max<SInt64>(rowBytes, 1), 1,
                                               std::max<SInt64>(SInt64(mChannel.Height()) - y, 1));
        mBand.assign(size_t(rows * rowBytes) + 1, 0);
        mChannel.ReadChannelBytes(SInt32(y * rowBytes), SInt32(rows * rowBytes), mBand.data());
        mBandTop = y;
        mBandRows = rows;
      }
      return mBand.data() + (y - mBandTop) * rowBytes;
    }
    auto found = mRows.find(y);
    if (found != mRows.end()) return found->second.data();
    std::vector<unsigned char> row(size_t(rowBytes) + 1, 0);
    mChannel.ReadChannelBytes(SInt32(y * rowBytes), SInt32(rowBytes), row.data());
    return mRows.emplace(y, std::move(row)).first->second.data();
  }
  void Forget() {
    mRows.clear();
    mBand.clear();
    mBandRows = 0;
  }

private:
  static constexpr SInt64 kBandBytes = SInt64(1) << 20;
  const SChannelCacheInfo& mChannel;
  bool mInOrder;
  std::map<SInt32, std::vector<unsigned char>> mRows;
  std::vector<unsigned char> mBand;
  SInt64 mBandTop = 0, mBandRows = 0;
};

// New rows of a channel on their way to its disk area, gathered into bands
// so that the area is written a band at a time and not row by row.
class BandedAreaWriter {
public:
  BandedAreaWriter(SInt64 area, SInt64 rowBytes, SInt64 height,
                   const std::function<void(SInt64, const unsigned char*, SInt64)>& write)
      : mArea(area), mRowBytes(rowBytes), mWrite(write) {
    const SInt64 rows = std::clamp<SInt64>(kBandBytes / std::max<SInt64>(rowBytes, 1), 1, std::max<SInt64>(height, 1));
    mBand.resize(size_t(rows * rowBytes));
    mCapacity = rows;
  }
  // The next row's bytes (rowBytes of them), to be filled by the caller.
  unsigned char* Next() {
    if (mHeld == mCapacity) Flush();
    return mBand.data() + mHeld++ * mRowBytes;
  }
  void Flush() {
    if (mHeld == 0) return;
    mWrite(mArea + mDone * mRowBytes, mBand.data(), mHeld * mRowBytes);
    mDone += mHeld;
    mHeld = 0;
  }

private:
  static constexpr SInt64 kBandBytes = SInt64(1) << 20;
  SInt64 mArea, mRowBytes;
  const std::function<void(SInt64, const unsigned char*, SInt64)>& mWrite;
  std::vector<unsigned char> mBand;
  SInt64 mCapacity = 0, mHeld = 0, mDone = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Canvas change by an anchor

void SChannelCacheInfo::SetSize(SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor) {
  if (width == mWidth && height == mHeight) return;
  if (width < 0 || height < 0) throw CLoggingException("SetSize", "called with illegal dimensions");
  const GeometryChange change(*this, "SetSize");
  if (anchor < 0 || anchor > 8) anchor = 8;

  // Where the old pixels go: shifts by the anchor's column and row of the
  // 3 x 3 grid, halves rounded toward minus infinity.
  auto shift = [](SInt32 position, SInt64 grown) -> SInt64 {
    if (position == 0) return 0;
    if (position == 1) return channelstore::FloorDiv(grown, 2);
    return grown;
  };
  const SInt64 dx = shift(anchor % 3, SInt64(width) - mWidth);
  const SInt64 dy = shift(anchor / 3, SInt64(height) - mHeight);
  const SInt64 srcX = dx < 0 ? -dx : 0;
  const SInt64 dstX = dx < 0 ? 0 : dx;
  const SInt64 srcY = dy < 0 ? -dy : 0;
  const SInt64 dstY = dy < 0 ? 0 : dy;
  const SInt64 copyW = std::min(mWidth, width);
  const SInt64 copyH = std::min(mHeight, height);

  const SInt64 newRowBytes = RowBytesOf(width, mDepth);
  const SInt32 newLength = CheckedLength(newRowBytes, height, "SetSize");
  const unsigned char fillByte = static_cast<unsigned char>(fill);

  SourceRows source(*this, true);
  std::vector<unsigned char> row(size_t(newRowBytes) + 1);
  // Row y of the new canvas.
  auto buildRow = [&](SInt32 y) {
    std::memset(row.data(), fillByte, row.size());
    if (y >= dstY && y < dstY + copyH) {
      CopySamples(source.Row(SInt32(srcY + (y - dstY))), srcX, row.data(), dstX, copyW, mDepth);
    }
  };

  // The new bytes are built in memory when the budget allows it (the
  // channel's own block goes when they are done).
  NewBlock block(WithinBudget(SInt64(newLength) - HeldBytes()) ? newLength : 0);
  if (block.address() || newLength == 0) {
    for (SInt32 y = 0; y < height && newLength > 0; ++y) {
      buildRow(y);
      std::memcpy(block.address() + SInt64(y) * newRowBytes, row.data(), size_t(newRowBytes));
    }
    // The disk area must be able to take the new bytes when the channel is
    // next moved out.
    if (newLength > mChannelLength) EnsureAreaCapacity(newLength);
    {
      // The new block and dimensions take their places in one step: the
      // purge on another thread looks at them under the lock.
      const std::lock_guard<std::mutex> guard(mResidency);
      DropBlock();
      mInSystemMemory = block.inSystem();
      mHandle = block.release();
      Recount();
      SetDimensionsLocked(width, height, newLength);
      mDirty = mHandle != nullptr;
    }
    MarkChanged();
    return;
  }

  // No memory for the new bytes: they are built in a new area of the cache
  // file, which becomes the channel's once it is complete.
  if (!mOwner || !mCacheStream) throw CLoggingException("SetSize", "the channel store has no disk cache");
  SInt32 area = -1;
  mOwner->RepositionChannel(mCacheStream, area, newLength);
  try {
    const std::function<void(SInt64, const unsigned char*, SInt64)> write =
        [this](SInt64 at, const unsigned char* bytes, SInt64 count) { WriteToCache(SInt32(at), bytes, SInt32(count)); };
    BandedAreaWriter out(area, newRowBytes, height, write);
    for (SInt32 y = 0; y < height; ++y) {
      buildRow(y);
      std::memcpy(out.Next(), row.data(), size_t(newRowBytes));
    }
    out.Flush();
  } catch (...) {
    mOwner->ReleaseScratchArea(area);
    throw;
  }
  source.Forget();
  const bool wasResident = mHandle != nullptr;
  if (mAreaRecorded && mScratchOffset != area) mOwner->ReleaseScratchArea(mScratchOffset);
  {
    const std::lock_guard<std::mutex> guard(mResidency);
    DropBlock();
    mDirty = false;
    mScratchOffset = area;
    SetDimensionsLocked(width, height, newLength);
  }
  mAreaRecorded = true;
  MarkChanged();
  // A channel that was in memory comes back when memory allows.
  if (wasResident) UnVirtualise(kUnVirtualiseSystemMemory);
}

SInt32 ScratchObj::SetChannelSize(SInt32 key, SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor) const {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "SetChannelSize");
  channelstore::InFamily("SetChannelSize", [&] { c->SetSize(width, height, fill, anchor); });
  ForgetHistogram(key);
  return kIENoError;
}

// ---------------------------------------------------------------------------
// Move from one rectangle to another

void SChannelCacheInfo::SetSize(const CRect& oldRect, const CRect& newRect, unsigned char fill,
                                const ProgressRate*) {
  if (oldRect == newRect) return;
  CRect overlap;
  if (!oldRect.Intersects(newRect, overlap)) return;
  CRect o = oldRect;
  CRect n = newRect;
  o.Round();
  n.Round();
  overlap.Round();
  const GeometryChange change(*this, "SetSize");
  if (!mCacheStream) throw CLoggingException("SetSize", "the channel store has no disk cache");

  const SInt32 width = SInt32(n.right - n.left);
  const SInt32 height = SInt32(n.bottom - n.top);
  if (width < 1 || height < 1) return;
  const SInt64 newRowBytes = RowBytesOf(width, mDepth);
  const SInt32 newLength = CheckedLength(newRowBytes, height, "SetSize");

  // The part of the overlap that the channel holds, in channel pixels (the
  // old rectangle is where the channel's pixels lie).
  const SInt64 sx0 = std::max<SInt64>(SInt64(overlap.left - o.left), 0);
  const SInt64 sx1 = std::min<SInt64>(SInt64(overlap.right - o.left), mWidth);
  const SInt64 sy0 = std::max<SInt64>(SInt64(overlap.top - o.top), 0);
  const SInt64 sy1 = std::min<SInt64>(SInt64(overlap.bottom - o.top), mHeight);
  const SInt64 dx = SInt64(o.left - n.left);  // channel column to new column
  const SInt64 dy = SInt64(o.top - n.top);

  // The new bytes go to new space at the end of the cache file.
  const SInt32 oldFileLength = mCacheStream->GetLength();
  const SInt64 area = RoundUp512(oldFileLength);
  if (area + newLength > kMaxCacheFileLength) {
    throw CLoggingException("SetSize", "Disk cache has grown greater than 2Gb maximum!");
  }
  try {
    mCacheStream->SetLength(SInt32(area + newLength));
    SourceRows source(*this, true);
    const std::function<void(SInt64, const unsigned char*, SInt64)> write =
        [this](SInt64 at, const unsigned char* bytes, SInt64 count) { WriteToCache(SInt32(at), bytes, SInt32(count)); };
    BandedAreaWriter out(area, newRowBytes, height, write);
    for (SInt32 y = 0; y < height; ++y) {
      unsigned char* row = out.Next();
      std::memset(row, fill, size_t(newRowBytes));
      const SInt64 sy = SInt64(y) - dy;
      if (sy >= sy0 && sy < sy1 && sx1 > sx0) {
        CopySamples(source.Row(SInt32(sy)), sx0, row, sx0 + dx, sx1 - sx0, mDepth);
      }
    }
    out.Flush();
    if (mOwner) mOwner->RecordScratchArea(area, newLength);
  } catch (...) {
    try {
      mCacheStream->SetLength(oldFileLength);
    } catch (...) {
    }
    throw;
  }
  if (mOwner && mAreaRecorded && mScratchOffset != area) mOwner->ReleaseScratchArea(mScratchOffset);
  {
    const std::lock_guard<std::mutex> guard(mResidency);
    DropBlock();
    mDirty = false;
    mScratchOffset = SInt32(area);
    SetDimensionsLocked(width, height, newLength);
  }
  mAreaRecorded = mOwner != nullptr;
  SetPreviewOffset(SInt32(area), 0);
  MarkChanged();
}

SInt32 ScratchObj::SetChannelSize(SInt32 key, const CRect& oldRect, const CRect& newRect, unsigned char fill,
                                  const ProgressRate* rate) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "SetChannelSize");
  channelstore::InFamily("SetChannelSize", [&] { c->SetSize(oldRect, newRect, fill, rate); });
  ForgetHistogram(key);
  return kIENoError;
}

// ---------------------------------------------------------------------------
// Rectangle copy into a stream

void SChannelCacheInfo::CopyRect(const CRect& from, const CRect& to, SInt32 toRowBytes, LStream& out) const {
  const SInt64 top = tolong(from.top);
  const SInt64 left = tolong(from.left);
  const SInt64 rows = SInt64(tolong(from.bottom)) - top;
  const SInt64 lineBytes = ((SInt64(tolong(from.right)) - left) * mDepth + 7) / 8;
  if (rows <= 0 || lineBytes <= 0) return;
  const SInt64 leftByte = (left * mDepth) / 8;
  if (top < 0 || left < 0 || top + rows > mHeight || leftByte + lineBytes > mRowBytes) {
    throw CLoggingException("CopyRect", "rectangle outside the channel");
  }
  const SInt64 toTop = tolong(to.top);
  const SInt64 toLeft = (SInt64(tolong(to.left)) * mDepth) / 8;
  if (toTop < 0 || toLeft < 0 || toRowBytes < 0) throw CLoggingException("CopyRect", "rectangle outside the target");
  const SInt64 base = out.GetMarker();
  std::vector<unsigned char> line(size_t(lineBytes) + 2);
  for (SInt64 k = 0; k < rows; ++k) {
    ReadChannelBytes(SInt32((top + k) * mRowBytes + leftByte), SInt32(lineBytes), line.data());
    const SInt64 at = base + SInt64(toRowBytes) * (toTop + k) + toLeft;
    if (at + lineBytes > kMaxCacheFileLength) throw CLoggingException("CopyRect", "rectangle outside the target");
    WriteAt(out, at, line.data(), lineBytes);
  }
}

// ---------------------------------------------------------------------------
// Affine transform

void SChannelCacheInfo::Transform(const CMatrix& matrix) {
  if (mWidth <= 0 || mHeight <= 0) return;
  for (SInt32 i = 0; i < 6; ++i) {
    if (!std::isfinite(matrix[i])) return;
  }
  CRect bounds(0, 0, mHeight, mWidth);
  matrix.Transform(bounds);
  CVectorMatrix inverse(matrix);
  inverse.Translate(-bounds.left, -bounds.top);
  bounds.Round();
  if (!inverse.Invert()) return;
  const SInt64 width = SInt64(bounds.right) - SInt64(bounds.left);
  const SInt64 height = SInt64(bounds.bottom) - SInt64(bounds.top);
  if (width < 1 || height < 1 || width > kMaxCacheFileLength || height > kMaxCacheFileLength) return;
  const GeometryChange change(*this, "Transform");
  if (!mCacheStream) throw CLoggingException("Transform", "the channel store has no disk cache");
  const SInt64 newRowBytes = RowBytesOf(width, mDepth);
  const SInt32 newLength = CheckedLength(newRowBytes, height, "Transform");

  const SInt32 oldFileLength = mCacheStream->GetLength();
  const SInt64 area = RoundUp512(oldFileLength);
  if (area + newLength > kMaxCacheFileLength) {
    throw CLoggingException("Transform", "Disk cache has grown greater than 2Gb maximum!");
  }
  NewBlock block(WithinBudget(SInt64(newLength) - HeldBytes()) ? newLength : 0);
  try {
    mCacheStream->SetLength(SInt32(area + newLength));
    channelCache cache(this);
    SourceRows source(*this);
    // One row of destination positions, mapped at once into the source.
    const SInt64 positions = mDepth == 8 ? newRowBytes : width;
    const size_t count = static_cast<size_t>(positions);
    std::vector<float> xs(count), ys(count), sx(count), sy(count);
    std::vector<unsigned char> row(size_t(newRowBytes) + 1);
    for (SInt64 y = 0; y < height; ++y) {
      for (SInt64 x = 0; x < positions; ++x) {
        xs[size_t(x)] = float(x);
        ys[size_t(x)] = float(y);
      }
      inverse.Transform(xs.data(), ys.data(), sx.data(), sy.data(), SInt32(positions));
      std::memset(row.data(), 0, row.size());
      for (SInt64 x = 0; x < positions; ++x) {
        const double X = sx[size_t(x)];
        const double Y = sy[size_t(x)];
        if (!(X >= 0.0 && X < mWidth && Y >= 0.0 && Y < mHeight)) continue;
        if (mDepth == 8) {
          row[size_t(x)] = cache.fetch(X, Y);
        } else {
          // 1- and 16-bit samples take the source sample under the position.
          CopySamples(source.Row(SInt32(Y)), SInt64(X), row.data(), x, 1, mDepth);
        }
      }
      if (block.address()) {
        std::memcpy(block.address() + y * newRowBytes, row.data(), size_t(newRowBytes));
      } else {
        WriteToCache(SInt32(area + y * newRowBytes), row.data(), SInt32(newRowBytes));
      }
    }
    if (mOwner) mOwner->RecordScratchArea(area, newLength);
  } catch (...) {
    try {
      mCacheStream->SetLength(oldFileLength);
    } catch (...) {
    }
    throw;
  }
  if (mOwner && mAreaRecorded && mScratchOffset != area) mOwner->ReleaseScratchArea(mScratchOffset);
  {
    const std::lock_guard<std::mutex> guard(mResidency);
    DropBlock();
    mDirty = false;
    mScratchOffset = SInt32(area);
    SetDimensionsLocked(SInt32(width), SInt32(height), newLength);
    if (block.address()) {
      mInSystemMemory = block.inSystem();
      mHandle = block.release();
      mDirty = true;
      Recount();
    }
  }
  mAreaRecorded = mOwner != nullptr;
  MarkChanged();
}

SInt32 ScratchObj::TransformChannel(SInt32 key, const CMatrix& matrix) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "TransformChannel");
  channelstore::InFamily("TransformChannel", [&] { c->Transform(matrix); });
  ForgetHistogram(key);
  return kIENoError;
}

// ---------------------------------------------------------------------------
// Channel from a path

void SChannelCacheInfo::RecreateFromPath(CPath* path) {
  if (!path) throw CLoggingException("RecreateFromPath", "no path");
  CRect bounds;
  path->Bounds(bounds);
  const SInt32 width = tolong(bounds.Width());
  const SInt32 height = tolong(bounds.Height());
  if (width < 1 || height < 1) throw CLoggingException("RecreateFromPath", "the path encloses no pixels");
  const GeometryChange change(*this, "RecreateFromPath", false);
  if (width != mWidth || height != mHeight) {
    const SInt64 rowBytes = RowBytesOf(width, mDepth);
    const SInt32 length = CheckedLength(rowBytes, height, "RecreateFromPath");
    Resize(length);
    const std::lock_guard<std::mutex> guard(mResidency);
    SetDimensionsLocked(width, height, length);
  }
  if (!UnVirtualise(kUnVirtualiseSystemMemory)) {
    throw CException("RecreateFromPath insufficient room to hold the channel in memory", -108);
  }

  // The channel holds the path's inside, drawn with the path's fill rule
  // from the top-left corner of its bounds: full samples inside, 0 outside.
  std::vector<unsigned char> mask(size_t(width) * size_t(height), 0);
  CPath placed(*path);
  placed.Offset(-bounds.left, -bounds.top);
  placed.DrawFill(mask.data(), width, height, width, path->IsEvenOdd());
  {
    ResidentBytes bytes(*this, Access::kWrite, kUnVirtualiseSystemMemory);
    unsigned char* data = bytes.address();
    if (!data) throw CException("RecreateFromPath insufficient room to hold the channel in memory", -108);
    std::memset(data, 0, size_t(mChannelLength));
    for (SInt32 y = 0; y < height; ++y) {
      unsigned char* out = data + SInt64(y) * mRowBytes;
      const unsigned char* in = mask.data() + SInt64(y) * width;
      for (SInt32 x = 0; x < width; ++x) {
        if (!in[x]) continue;
        switch (mDepth) {
          case 8:
            out[x] = 0xFF;
            break;
          case 16:
            out[2 * x] = 0xFF;
            out[2 * x + 1] = 0xFF;
            break;
          default:
            out[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
            break;
        }
      }
    }
  }
  MarkChanged();
}

SInt32 ScratchObj::RecreateChannelFromPath(SInt32 key, CPath* path) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "RecreateChannelFromPath");
  channelstore::InFamily("RecreateChannelFromPath", [&] { c->RecreateFromPath(path); });
  ForgetHistogram(key);
  return kIENoError;
}
