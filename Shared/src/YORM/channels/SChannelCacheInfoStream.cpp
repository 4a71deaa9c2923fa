// SChannelCacheInfo: the channel record of the store stream, the Photoshop
// channel export, the row compression of the Photoshop document and the
// loading of a channel from a layered image file.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "channels/ChannelStoreSupport.h"
#include "channels/ILayerChannelSource.h"
#include "channels/ProgressRate.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "foundation/temp_data.h"
#include "pixels/PixelPackBits.h"

using channelstore::kMaxCacheFileLength;
using channelstore::RowBytesOf;

namespace {

// The largest packed row a 16-bit row count can describe.
constexpr SInt64 kMaxPackedRow = 32767;

// Hands out the channel's rows one at a time, from its memory block or read
// from its disk area into a row buffer.
class RowSource {
public:
  explicit RowSource(const SChannelCacheInfo& channel)
      : mChannel(channel), mResident(channel), mRow(nullptr) {
    if (!mResident.address() && channel.Rowbytes() > 0) mRow = mem::alloc(channel.Rowbytes());
  }
  ~RowSource() { mem::free(mRow); }
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;

  const unsigned char* Row(SInt32 y) {
    const SInt64 offset = SInt64(y) * mChannel.Rowbytes();
    if (mResident.address()) return mResident.address() + offset;
    mChannel.ReadFromCache(SInt32(mChannel.GetOffset() + offset), mRow, mChannel.Rowbytes());
    return mRow;
  }

private:
  const SChannelCacheInfo& mChannel;
  SChannelCacheInfo::ResidentBytes mResident;
  unsigned char* mRow;
};

}  // namespace

// ---------------------------------------------------------------------------
// Channel record

void SChannelCacheInfo::write(LStream& out) const {
  WriteOut();
  const_cast<SChannelCacheInfo*>(this)->PurgePreview();
  out << kRecordTag;
  out << mChannelLength;
  out << mWidth;
  out << mHeight;
  out << mDepth;
  out << mScratchOffset;
  out << static_cast<UInt16>(mFlags & 0xFFFFu);
  const SInt32 curveLength = mCurve ? 256 : 0;
  out << curveLength;
  if (mCurve) out.WriteData(mCurve, 256);
}

void SChannelCacheInfo::read(LStream& in) {
  UInt32 tag = 0;
  SInt32 length = 0, width = 0, height = 0, depth = 0, offset = 0, curveLength = 0;
  UInt16 flags = 0;
  in >> tag >> length >> width >> height >> depth >> offset >> flags >> curveLength;
  std::vector<unsigned char> curve;
  if (curveLength > 0) {
    in.CheckReadable(curveLength, "SChannelCacheInfo::read");
    curve.resize(size_t(curveLength));
    in.ReadData(curve.data(), curveLength);
  }
  if (tag != kRecordTag) throw CLoggingException("read", "version check failed");

  // Every value is checked before the record takes it: the stream and the
  // cache file are outside data.
  const bool depthOK = depth == 1 || depth == 8 || depth == 16;
  const SInt64 rowBytes = depthOK && width >= 0 ? RowBytesOf(width, depth) : -1;
  const bool sizeOK = depthOK && width >= 0 && height >= 0 && rowBytes * SInt64(height) == SInt64(length);
  const bool curveOK = curveLength <= 0 || curveLength == 256;
  // Areas lie after the header's 512-byte record and inside the cache file.
  const bool placeOK = offset >= 512 && (!mCacheStream || SInt64(offset) + length <= mCacheStream->GetLength());
  if (!sizeOK || !curveOK || !placeOK) {
    throw CLoggingException("read",
                            "inconsistent channel record: length %" PRId32 ", %" PRId32 " x %" PRId32
                            " at %" PRId32 " bits, area offset %" PRId32 ", curve length %" PRId32,
                            length, width, height, depth, offset, curveLength);
  }

  const GeometryChange change(*this, "read");
  {
    const std::lock_guard<std::mutex> guard(mResidency);
    DropBlock();
    mDirty = false;
    mDepth = depth;
    SetDimensionsLocked(width, height, length);
    mScratchOffset = offset;
  }
  mFlags = flags;
  if (curveLength == 256) {
    if (!mCurve) mCurve = mem::alloc(256);
    std::memcpy(mCurve, curve.data(), 256);
  } else {
    mem::free(mCurve);
    mCurve = nullptr;
  }
}

void SChannelCacheInfo::Init(LStream& stream, LStream* cache) {
  mCacheStream = cache;
  read(stream);
  if (mOwner) {
    mOwner->RecordScratchArea(mScratchOffset, mChannelLength);
    mAreaRecorded = mChannelLength > 0;
  }
}

// ---------------------------------------------------------------------------
// Photoshop channel data

SInt32 SChannelCacheInfo::ExportToPhotoShop(LStream& out, TPhotoShopExportVersion) const {
  if (mHeight < 1) {
    out << SInt16(0);
    return 2;
  }
  const SInt64 worstRow = pixels::PackBitsBound(mRowBytes);
  if (worstRow > kMaxPackedRow) {
    // A packed row could pass what a 16-bit row count can say: the rows go
    // out raw (compression 0) rather than with counts that wrap.
    const SInt64 total = 2 + SInt64(mHeight) * mRowBytes;
    if (total > kMaxCacheFileLength) {
      throw CLoggingException("ExportToPhotoShop", "channel too large to export (%" PRId64 " bytes)", total);
    }
    out << SInt16(0);
    RowSource rows(*this);
    for (SInt32 y = 0; y < mHeight; ++y) out.WriteData(rows.Row(y), mRowBytes);
    return SInt32(total);
  }
  if (2 + SInt64(mHeight) * (2 + worstRow) > kMaxCacheFileLength) {
    throw CLoggingException("ExportToPhotoShop", "channel too large to export (%" PRId32 " rows)", mHeight);
  }

  out << SInt16(1);
  const SInt32 table = out.GetMarker();
  const SInt32 firstRow = table + 2 * mHeight;
  if (out.GetLength() < firstRow) out.SetLength(firstRow);
  out.SetMarker(firstRow, LStream::kFromStart);

  std::vector<UInt16> counts(static_cast<size_t>(mHeight));
  std::vector<unsigned char> packed(static_cast<size_t>(worstRow) + 1);
  SInt64 total = 0;
  {
    RowSource rows(*this);
    for (SInt32 y = 0; y < mHeight; ++y) {
      const SInt32 n = pixels::packbits(rows.Row(y), packed.data(), mRowBytes);
      counts[size_t(y)] = UInt16(n);
      out.WriteData(packed.data(), n);
      total += n;
    }
  }
  const SInt32 end = out.GetMarker();
  out.SetMarker(table, LStream::kFromStart);
  for (UInt16 count : counts) out << count;
  out.SetMarker(end, LStream::kFromStart);
  return SInt32(2 + total + 2 * SInt64(mHeight));
}

void SChannelCacheInfo::Compress(SInt16* counts, LStream& out) const {
  if (mHeight < 1 || mRowBytes < 1) return;
  const SInt64 worstRow = pixels::PackBitsBound(mRowBytes);
  if (worstRow > kMaxPackedRow) {
    throw CLoggingException("Compress", "rows of %" PRId32 " bytes can pass a 16-bit packed length", mRowBytes);
  }
  if (!counts) throw CLoggingException("Compress", "no row count table");
  temp_data<unsigned char> packed(SInt32(worstRow) + 1);
  UnVirtualise(kUnVirtualiseSystemMemory);
  RowSource rows(*this);
  for (SInt32 y = 0; y < mHeight; ++y) {
    const SInt32 n = pixels::packbits(rows.Row(y), packed.get(), mRowBytes);
    auto* count = reinterpret_cast<unsigned char*>(&counts[y]);
    count[0] = static_cast<unsigned char>(n >> 8);
    count[1] = static_cast<unsigned char>(n & 0xFF);
    out.WriteData(packed.get(), n);
  }
}

// ---------------------------------------------------------------------------
// Loading from a layered file

namespace {

// The stream a layered file writes a channel into.  Its content is
// `height` rows of `sourceRowBytes` bytes as the file delivers them; each
// byte is laid straight into the channel (its memory block when resident,
// else its disk area) at the same row and column.  Columns beyond the
// channel's row and rows below it are dropped, so nothing is ever written
// outside the channel.
class ChannelLoadStream : public LStream {
public:
  ChannelLoadStream(const SChannelCacheInfo& channel, unsigned char* resident, SInt64 sourceRowBytes)
      : LStream(LStream::kHostEndian),
        mChannel(channel),
        mResident(resident),
        mSourceRowBytes(sourceRowBytes),
        mHighWater(0) {
    mLength = SInt32(std::min<SInt64>(sourceRowBytes * channel.Height(), kMaxCacheFileLength));
  }

  void ReadData(void*, SInt32 count) override {
    throw LStream::ReadDataException("ChannelLoadStream: write-only stream", count, 0, 0);
  }

  void WriteData(const void* buffer, SInt32 count) override {
    if (count < 1) return;
    if (!buffer) throw LStream::WriteDataException("inBuffer == NULL", count, count, -50);
    const auto* in = static_cast<const unsigned char*>(buffer);
    const SInt64 rowBytes = mChannel.Rowbytes();
    SInt64 position = mMarker;
    const SInt64 end = position + count;
    while (position < end && mSourceRowBytes > 0) {
      const SInt64 row = position / mSourceRowBytes;
      const SInt64 column = position % mSourceRowBytes;
      const SInt64 segment = std::min(mSourceRowBytes - column, end - position);
      if (row < mChannel.Height() && column < rowBytes) {
        const SInt64 n = std::min(segment, rowBytes - column);
        const SInt64 at = row * rowBytes + column;
        const unsigned char* from = in + (position - mMarker);
        if (mResident) {
          std::memcpy(mResident + at, from, size_t(n));
        } else {
          mChannel.WriteToCache(SInt32(mChannel.GetOffset() + at), from, SInt32(n));
        }
      }
      position += segment;
    }
    if (mSourceRowBytes <= 0) position = end;
    mMarker = SInt32(std::min<SInt64>(position, kMaxCacheFileLength));
    mHighWater = std::max(mHighWater, position);
    if (mMarker > mLength) mLength = mMarker;
  }

  // Whether the file wrote anything at all.
  bool Delivered() const { return mHighWater > 0; }

  // Sets the channel bytes that no delivered byte reached to 0: the tail of
  // every row when the file's rows are shorter than the channel's, and every
  // row after the last one delivered.
  void PadUndelivered() const {
    const SInt64 rowBytes = mChannel.Rowbytes();
    const SInt64 height = mChannel.Height();
    if (rowBytes <= 0 || height <= 0) return;
    const SInt64 fullRows = mSourceRowBytes > 0 ? std::min(mHighWater / mSourceRowBytes, height) : 0;
    const SInt64 partial = mSourceRowBytes > 0 ? mHighWater % mSourceRowBytes : 0;
    const SInt64 covered = std::min(mSourceRowBytes, rowBytes);
    if (covered < rowBytes) {
      for (SInt64 y = 0; y < fullRows; ++y) {
        mChannel.FillChannelBytes(SInt32(y * rowBytes + covered), SInt32(rowBytes - covered), 0);
      }
    }
    if (fullRows < height) {
      const SInt64 start = fullRows * rowBytes + std::min(partial, rowBytes);
      mChannel.FillChannelBytes(SInt32(start), SInt32(height * rowBytes - start), 0);
    }
  }

private:
  const SChannelCacheInfo& mChannel;
  unsigned char* mResident;
  SInt64 mSourceRowBytes;
  SInt64 mHighWater;
};

}  // namespace

bool SChannelCacheInfo::load(ILayerChannelSource& file, SInt32 channelIndex, ProgressRate& progress) {
  bool answer = false;
  try {
    const SInt32 bits = file.GetBitsPerSample();
    const SInt64 sourceRowBytes = RowBytesOf(mWidth, bits);
    if (bits < 1 || sourceRowBytes > kMaxCacheFileLength) {
      throw CLoggingException("load", "the file's %" PRId32 " bits per sample cannot be loaded", bits);
    }
    // The channel stays pinned while the file writes into its block (or
    // counts as written on disk while the file writes its area).
    ResidentBytes resident(*this, Access::kWrite);
    ChannelLoadStream sink(*this, resident.address(), sourceRowBytes);
    answer = file.GetCurrentLayerChannelData(sink, mWidth, mHeight, SInt32(sourceRowBytes), channelIndex, progress);
    // A file that delivers nothing for the channel (a document without the
    // channel asked for) leaves it as it was: a new layer's opaque matte
    // stays opaque.  Rows missing after a delivery are padded.
    if (!sink.Delivered()) return answer;
    sink.PadUndelivered();
  } catch (const CException& e) {
    MarkChanged();
    throw CLoggingException("load", "%s", e.what());
  } catch (...) {
    MarkChanged();
    channelstore::RethrowInFamily("load");
  }
  // The block now holds bytes the disk area has never seen.
  MarkChanged();
  return answer;
}
