// SChannelCacheInfo: the rectangle reads.  Every read copies the part of a
// rectangle that lies inside the channel, from the channel's memory block
// or straight from its disk area, into a caller's buffer.
#include <algorithm>
#include <cstring>
#include <memory>

#include "channels/BufferInfo.h"
#include "channels/CTileStatus.h"
#include "channels/ChannelStoreSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/SChannelCacheStream.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

using channelstore::FloorDiv;
using channelstore::Truncate;

namespace {

// Where a rectangle of a read lies in the channel and in the destination.
// The rectangle covers rows [top, top + rows) and, in every row, the bytes
// [firstByte, firstByte + lineBytes); the part inside the channel is rows
// [r0, r1) and bytes [b0, b1).  Channel row y, byte b goes to the
// destination at (y - top) * dstRowBytes + (b - firstByte).
struct ReadPlan {
  SInt64 top = 0;
  SInt64 rows = 0;
  SInt64 firstByte = 0;
  SInt64 lineBytes = 0;
  SInt64 dstRowBytes = 0;
  SInt64 r0 = 0, r1 = 0;
  SInt64 b0 = 0, b1 = 0;

  bool Empty() const { return r1 <= r0 || b1 <= b0; }
  SInt64 DestinationOf(SInt64 y, SInt64 b) const { return (y - top) * dstRowBytes + (b - firstByte); }
};

ReadPlan PlanRead(SInt64 top, SInt64 left, SInt64 width, SInt64 height, SInt64 dstRowBytes, SInt32 depth,
                  SInt32 channelHeight, SInt32 channelRowBytes) {
  ReadPlan p;
  p.top = top;
  p.rows = std::max<SInt64>(height, 0);
  p.firstByte = FloorDiv(left * depth, 8);
  p.lineBytes = std::max<SInt64>((width * depth + 7) / 8, 0);
  p.dstRowBytes = dstRowBytes == 0 ? p.lineBytes : dstRowBytes;
  p.r0 = std::max<SInt64>(top, 0);
  p.r1 = std::min<SInt64>(top + p.rows, channelHeight);
  p.b0 = std::max<SInt64>(p.firstByte, 0);
  p.b1 = std::min<SInt64>(p.firstByte + p.lineBytes, channelRowBytes);
  return p;
}

SInt32 Clamp32(SInt64 n) {
  if (n > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (n < -0x7FFFFFFF) return -0x7FFFFFFF;
  return SInt32(n);
}

// The opacity fades of the opacity read, one byte at a time.  `index` is
// the byte's position in its row of `lineBytes`: the white-is-zero fade
// without a curve rounds in the row's whole 4-byte groups and truncates in
// the remaining tail.
inline unsigned char Fade(unsigned char v, unsigned op, bool whiteIsZero, const unsigned char* curve, SInt64 index,
                          SInt64 lineBytes) {
  if (op == 255) return curve ? curve[v] : v;
  unsigned f;
  if (!whiteIsZero) {
    f = 255u - ((255u - v) * op) / 255u;
  } else if (!curve && index < 4 * (lineBytes / 4)) {
    const unsigned t = v * op + 128u;
    f = (t + (t >> 8)) >> 8;
  } else {
    f = (v * op) / 255u;
  }
  return curve ? curve[f] : static_cast<unsigned char>(f);
}

}  // namespace

namespace {

// Copies the inside part of a plan from the channel into dst.  `curve`
// (or null) maps every byte copied.
void CopyPlan(const SChannelCacheInfo& channel, const ReadPlan& p, unsigned char* dst, const unsigned char* curve) {
  if (p.Empty()) return;
  const SInt64 rowBytes = channel.Rowbytes();
  const SInt64 span = p.b1 - p.b0;
  const SInt64 rows = p.r1 - p.r0;
  unsigned char* out = dst + p.DestinationOf(p.r0, p.b0);
  const bool wholeRows = span == rowBytes;

  SChannelCacheInfo::ResidentBytes resident(channel);
  if (resident.address()) {
    const unsigned char* in = resident.address() + p.r0 * rowBytes + p.b0;
    if (!curve && wholeRows && p.dstRowBytes == rowBytes) {
      std::memcpy(out, in, size_t(rows * span));
      return;
    }
    for (SInt64 k = 0; k < rows; ++k) {
      const unsigned char* s = in + k * rowBytes;
      unsigned char* d = out + k * p.dstRowBytes;
      if (curve) {
        for (SInt64 i = 0; i < span; ++i) d[i] = curve[s[i]];
      } else {
        std::memcpy(d, s, size_t(span));
      }
    }
    return;
  }

  // From the disk area.
  const SInt64 source = SInt64(channel.GetOffset()) + p.r0 * rowBytes + p.b0;
  if (wholeRows && p.dstRowBytes == rowBytes) {
    channel.ReadFromCache(SInt32(source), out, SInt32(rows * span));
  } else {
    unsigned char* block = nullptr;
    // Packed channel rows into a strided destination: reads of up to 1 MB
    // of rows into a heap block, each followed by its row copies (the block
    // stays small beside the destination, which may be a whole channel's
    // size); row by row when no block can be had.
    const SInt64 chunkRows = std::clamp<SInt64>((SInt64(1) << 20) / std::max<SInt64>(span, 1), 1, rows);
    if (wholeRows && rows > 1) {
      try {
        block = mem::alloc(SInt32(chunkRows * span));
      } catch (...) {
        block = nullptr;
      }
    }
    if (block) {
      try {
        for (SInt64 k0 = 0; k0 < rows; k0 += chunkRows) {
          const SInt64 n = std::min(chunkRows, rows - k0);
          channel.ReadFromCache(SInt32(source + k0 * span), block, SInt32(n * span));
          for (SInt64 k = 0; k < n; ++k)
            std::memcpy(out + (k0 + k) * p.dstRowBytes, block + k * span, size_t(span));
        }
      } catch (...) {
        mem::free(block);
        throw;
      }
      mem::free(block);
    } else {
      for (SInt64 k = 0; k < rows; ++k) {
        channel.ReadFromCache(SInt32(source + k * rowBytes), out + k * p.dstRowBytes, SInt32(span));
      }
    }
  }
  if (curve) {
    for (SInt64 k = 0; k < rows; ++k) {
      unsigned char* d = out + k * p.dstRowBytes;
      for (SInt64 i = 0; i < span; ++i) d[i] = curve[d[i]];
    }
  }
}

}  // namespace

SInt32 SChannelCacheInfo::GetDataFromRect(unsigned char* dst, const CRect& r, SInt32& written, SInt32 dstRowBytes,
                                          bool dontLoad) const {
  if (mRowBytes < 1) return kIENoError;
  const SInt64 w = Truncate(r.Width());
  const SInt64 h = Truncate(r.Height());
  const ReadPlan p = PlanRead(Truncate(r.top), Truncate(r.left), w, h, dstRowBytes, mDepth, mHeight, mRowBytes);
  written = Clamp32(p.rows * p.dstRowBytes);
  if (!dst || p.Empty()) return kIENoError;
  if (!dontLoad) UnVirtualise(kUnVirtualiseSystemMemory);
  CopyPlan(*this, p, dst, (mCurve && mDepth == 8) ? mCurve : nullptr);
  return kIENoError;
}

SInt32 SChannelCacheInfo::GetDataFromRectWithOpacity(unsigned char* dst, const CRect& r, SInt32& written,
                                                      unsigned char opacity, bool whiteIsZero, SInt32 dstRowBytes,
                                                      bool dontLoad) const {
  if (mRowBytes < 1) return kIENoError;
  const SInt64 w = Truncate(r.Width());
  const SInt64 h = Truncate(r.Height());
  const ReadPlan p = PlanRead(Truncate(r.top), Truncate(r.left), w, h, dstRowBytes, mDepth, mHeight, mRowBytes);
  written = Clamp32(p.rows * p.dstRowBytes);
  if (!dst || p.Empty()) return kIENoError;
  if (!dontLoad) UnVirtualise(kUnVirtualiseSystemMemory);
  CopyPlan(*this, p, dst, nullptr);
  // The fade and then the curve, in place, on the bytes just read.
  for (SInt64 y = p.r0; y < p.r1; ++y) {
    unsigned char* d = dst + p.DestinationOf(y, p.b0);
    for (SInt64 b = p.b0; b < p.b1; ++b, ++d) {
      *d = Fade(*d, opacity, whiteIsZero, mCurve, b - p.firstByte, p.lineBytes);
    }
  }
  return kIENoError;
}

namespace {

// The interleaved read: pixel x of a row takes the channel byte
// firstByte + x (one byte per pixel) into dst + row * rowStride + x * colStride.
void InterleavedRead(const SChannelCacheInfo& channel, SInt64 top, SInt64 left, SInt64 width, SInt64 height,
                     unsigned char* dst, SInt64 rowStride, SInt64 colStride) {
  if (!dst || width <= 0 || height <= 0) return;
  channel.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory);
  const SInt64 rowBytes = channel.Rowbytes();
  const SInt64 firstByte = FloorDiv(left * channel.Depth(), 8);
  const SInt64 x0 = std::max<SInt64>(0, -firstByte);
  const SInt64 x1 = std::min<SInt64>(width, rowBytes - firstByte);
  const SInt64 y0 = std::max<SInt64>(0, -top);
  const SInt64 y1 = std::min<SInt64>(height, SInt64(channel.Height()) - top);
  if (x1 <= x0 || y1 <= y0) return;
  const unsigned char* curve = channel.Curve();

  SChannelCacheInfo::ResidentBytes resident(channel);
  unsigned char* rowBuffer = nullptr;
  if (!resident.address()) rowBuffer = mem::alloc(SInt32(x1 - x0));
  try {
    for (SInt64 k = y0; k < y1; ++k) {
      const SInt64 rowStart = (top + k) * rowBytes + firstByte + x0;
      const unsigned char* src;
      if (resident.address()) {
        src = resident.address() + rowStart;
      } else {
        channel.ReadFromCache(SInt32(channel.GetOffset() + rowStart), rowBuffer, SInt32(x1 - x0));
        src = rowBuffer;
      }
      unsigned char* d = dst + k * rowStride + x0 * colStride;
      for (SInt64 x = 0; x < x1 - x0; ++x, d += colStride) *d = curve ? curve[src[x]] : src[x];
    }
  } catch (...) {
    mem::free(rowBuffer);
    throw;
  }
  mem::free(rowBuffer);
}

}  // namespace

SInt32 SChannelCacheInfo::GetInterleavedDataFromRect(const BufferInfo& info, SInt32 plane) const {
  if (!info.buffer) return kIENoError;
  InterleavedRead(*this, info.top, info.left, info.width, info.height,
                  info.buffer + SInt64(plane) * info.planeBytes, info.rowBytes, info.colBytes);
  return kIENoError;
}

SInt32 SChannelCacheInfo::GetInterleavedDataFromRect(unsigned char* dst, const CRect& r, SInt32 dstRowBytes,
                                                     SInt32 dstColBytes) const {
  const SInt64 top = tolong(r.top);
  const SInt64 left = tolong(r.left);
  InterleavedRead(*this, top, left, SInt64(tolong(r.right)) - left, SInt64(tolong(r.bottom)) - top, dst,
                  dstRowBytes, dstColBytes);
  return kIENoError;
}

bool SChannelCacheInfo::PixelOn(SInt32 x, SInt32 y) const {
  if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) return false;
  UnVirtualise(kUnVirtualiseSystemMemory);
  const SInt32 offset = SInt32(SInt64(y) * mRowBytes + (SInt64(x) * mDepth) / 8);
  unsigned char bytes[2] = {0, 0};
  ReadChannelBytes(offset, mDepth == 16 ? 2 : 1, bytes);
  switch (mDepth) {
    case 1: return (bytes[0] & (0x80 >> (x & 7))) != 0;
    case 16: return bytes[0] != 0 || bytes[1] != 0;
    default: return bytes[0] != 0;
  }
}

unsigned char SChannelCacheInfo::GetByte(SInt32 x, SInt32 y) const {
  if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) return 0;
  UnVirtualise(kUnVirtualiseSystemMemory);
  unsigned char byte = 0;
  ReadChannelBytes(SInt32(SInt64(y) * mRowBytes + (SInt64(x) * mDepth) / 8), 1, &byte);
  return byte;
}

SInt32 SChannelCacheInfo::GetChannelTileStatus(const CRect& r, CTileStatus& status) {
  status.rect = CRect(0, 0, 0, 0);
  status.hStep = 0;
  status.vStep = 0;
  const SInt64 w = tolong(r.Width());
  const SInt64 h = tolong(r.Height());
  const SInt64 perRow = SInt64((mDepth + 7) / 8) * w;
  // A strip must hold at least one row: an empty or inverted rectangle
  // gives an empty walk.
  if (perRow <= 0 || h <= 0) return kIENoError;
  SInt32 granted = SInt32(std::min<SInt64>(h * perRow, 0x7FFFFFFF));
  mem::free(ApplyForMem(granted));
  status.vStep = SInt32(granted / perRow);
  status.rect = CRect(0, 0, status.vStep, double(w));
  return kIENoError;
}

unsigned char* SChannelCacheInfo::GetNextChannelTile(CTileStatus& status) {
  CRect& strip = status.rect;
  const SInt64 lineBytes = (SInt64(mDepth) * tolong(strip.right - strip.left) + 7) / 8;
  const SInt64 size = lineBytes * Truncate(strip.bottom - strip.top);
  if (size < 1 || size > 0x7FFFFFFF) return nullptr;
  unsigned char* block = mem::alloc(SInt32(size));
  // Bytes that stand for pixels outside the channel read as 0.
  std::memset(block, 0, size_t(size));
  try {
    SInt32 written = 0;
    GetDataFromRect(block, strip, written, 0, false);
  } catch (...) {
    mem::free(block);
    throw;
  }
  strip.top = std::min<double>(strip.top + status.vStep, mHeight);
  strip.bottom = std::min<double>(strip.bottom + status.vStep, mHeight);
  strip.left += status.hStep;
  strip.right += status.hStep;
  if (strip.left > mWidth) {
    strip.left = 0;
    strip.right = mWidth;
  }
  strip.right = std::min<double>(strip.right, mWidth);
  return block;
}

SInt32 SChannelCacheInfo::GetChannelStream(const CRect& r, LStream** out, SInt32 rowLength,
                                           unsigned char option) const {
  if (!out) return kIEBadParameter;
  *out = new SChannelCacheStream(this, r, rowLength, option);
  return kIENoError;
}
