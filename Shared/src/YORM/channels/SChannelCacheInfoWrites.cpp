// SChannelCacheInfo: the rectangle writes.  They put pixels from a caller's
// buffer or tile into a channel: into the memory block of a resident channel
// (which becomes dirty), or straight into the disk area of one that is not.
// They never make a channel resident; only the pixel set tries to.
#include <algorithm>
#include <cstring>
#include <vector>

#include "channels/ChannelStoreSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "pixels/CTile.h"

namespace {

// Staging buffers of the disk paths.
constexpr SInt64 kStaging = 2048;
constexpr SInt64 kInterleavedStaging = 512;
// The most bytes of whole rows gathered for one write to the disk area.
constexpr SInt64 kRunBytes = SInt64(256) * 1024;

// Where a write lands.  The rectangle's part inside the channel starts at
// channel byte `offset` and covers `rows` rows of `lineBytes` bytes (`cols`
// pixels); its first source row and pixel are srcRow0 and srcCol0.  An
// area of no rows or no columns (`empty`) writes nothing.
struct WriteArea {
  bool outside = true;
  bool overflow = false;
  bool empty = true;
  SInt64 rows = 0;
  SInt64 cols = 0;
  SInt64 lineBytes = 0;
  SInt64 offset = 0;
  SInt64 srcRow0 = 0;
  SInt64 srcCol0 = 0;
};

// The area of a write of r into a channel.  Only a rectangle that starts
// beyond the channel's bottom or right edge, or ends before its top or left
// edge, lies outside and writes nothing; one that starts on the bottom or
// right edge counts as starting in the channel.  Rows are
// min(bottom - top, height) and columns are cut at the right edge; parts
// above the top or left of the left edge are skipped in the source.  A
// rectangle that starts in the channel and reaches below it passes the
// channel's end: that is reported as an overflow, and nothing is written.
// So is one that starts on the bottom edge and reaches below it, while one
// that starts on the right edge has no columns and writes nothing.  A
// rectangle turned inside out (bottom above top, right left of left)
// writes nothing either.
WriteArea PlanWrite(const LongRect& r, SInt64 width, SInt64 height, SInt64 depth, SInt64 rowBytes, SInt64 length,
                    bool bytePerPixel) {
  WriteArea a;
  if (SInt64(r.top) > height || SInt64(r.bottom) < 0 || SInt64(r.left) > width || SInt64(r.right) < 0) return a;
  if (SInt64(r.bottom) < SInt64(r.top) || SInt64(r.right) < SInt64(r.left)) return a;
  SInt64 top = r.top;
  SInt64 left = r.left;
  if (top < 0) {
    a.srcRow0 = -top;
    top = 0;
  }
  if (left < 0) {
    a.srcCol0 = -left;
    left = 0;
  }
  // Both are 0 or more here: bottom >= 0 and top <= height, right >= left
  // and left <= width.
  a.rows = std::min<SInt64>(SInt64(r.bottom) - top, height);
  a.cols = std::min<SInt64>(r.right, width) - left;
  a.outside = false;
  a.lineBytes = bytePerPixel ? a.cols : (a.cols * depth + 7) / 8;
  a.offset = top * rowBytes + (left * depth) / 8;
  a.overflow = a.offset + (a.rows - 1) * rowBytes + a.lineBytes > length;
  a.empty = a.rows <= 0 || a.lineBytes <= 0;
  return a;
}

inline unsigned char Combine(unsigned char d, unsigned char s, TPixelBooleanOperation op) {
  switch (op) {
    case kPixelBooleanOr: return d | s;
    case kPixelBooleanXor: return d ^ s;
    case kPixelBooleanAnd: return d & s;
    case kPixelBooleanNotAnd: return static_cast<unsigned char>(~d) & s;
    case kPixelBooleanAndNot: return d & static_cast<unsigned char>(~s);
    case kPixelBooleanReplace: return s;
    default: return d;
  }
}

bool KnownOperation(TPixelBooleanOperation op) { return op >= kPixelBooleanOr && op <= kPixelBooleanReplace; }

bool IsIdentity(const unsigned char* table) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

// Rows of a write area that are whole rows of the channel (so that they lie
// one after the other in its disk area), `srcColBytes` apart within a
// source row and complemented with `invert`, gathered into runs of at most
// kRunBytes (one row at least); `write(areaRow, bytes, count)` puts each
// run at once.
template <class Write>
void WriteRowRuns(const unsigned char* source, SInt64 srcRowBytes, SInt64 srcColBytes, const WriteArea& a,
                  bool invert, Write write) {
  const SInt64 rowsPerRun = std::clamp<SInt64>(kRunBytes / std::max<SInt64>(a.lineBytes, 1), 1, a.rows);
  std::vector<unsigned char> run(size_t(rowsPerRun * a.lineBytes));
  const unsigned char flip = invert ? 0xFF : 0x00;
  for (SInt64 first = 0; first < a.rows; first += rowsPerRun) {
    const SInt64 rows = std::min(rowsPerRun, a.rows - first);
    for (SInt64 k = 0; k < rows; ++k) {
      const unsigned char* s = source + (first + k) * srcRowBytes;
      unsigned char* d = run.data() + k * a.lineBytes;
      if (srcColBytes == 1 && !invert) {
        std::memcpy(d, s, size_t(a.lineBytes));
      } else {
        for (SInt64 x = 0; x < a.lineBytes; ++x) d[x] = s[x * srcColBytes] ^ flip;
      }
    }
    write(first, run.data(), rows * a.lineBytes);
  }
}

}  // namespace

void TransferGSPixelsWithOp(SInt32 rowLength, SInt32 rows, const unsigned char* src, const unsigned char* table,
                            unsigned char* dst, SInt32 srcStride, SInt32 dstStride, TPixelBooleanOperation op) {
  if (!KnownOperation(op)) {
    LOGPROC("TransferGSPixelsWithOp: unknown operation %d", op);
    return;
  }
  const bool identity = !table || IsIdentity(table);
  for (SInt32 k = 0; k < rows; ++k) {
    const unsigned char* s = src + SInt64(k) * srcStride;
    unsigned char* d = dst + SInt64(k) * dstStride;
    for (SInt32 i = 0; i < rowLength; ++i) d[i] = Combine(d[i], identity ? s[i] : table[s[i]], op);
  }
}

SInt32 SChannelCacheInfo::SetDataFromRect(const unsigned char* src, SInt32 srcRowBytes, const LongRect& r, SInt32,
                                          bool invert) const {
  const WriteArea a = PlanWrite(r, mWidth, mHeight, mDepth, mRowBytes, mChannelLength, false);
  if (a.outside || !src) return 0;
  if (a.overflow) throw CLoggingException("SetDataFromRect", "Internal channel data overflow error");
  const SInt64 answer = (SInt64(r.bottom) - r.top) * srcRowBytes;
  if (a.empty) return SInt32(std::clamp<SInt64>(answer, -0x7FFFFFFF, 0x7FFFFFFF));
  const unsigned char* source = src + a.srcRow0 * srcRowBytes + (a.srcCol0 * mDepth) / 8;
  const bool wholeRows = a.lineBytes == mRowBytes && srcRowBytes == mRowBytes && !invert;
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      unsigned char* dst = resident.address() + a.offset;
      if (wholeRows) {
        std::memcpy(dst, source, size_t(a.rows * a.lineBytes));
      } else {
        for (SInt64 k = 0; k < a.rows; ++k) {
          const unsigned char* s = source + k * srcRowBytes;
          unsigned char* d = dst + k * mRowBytes;
          if (invert) {
            for (SInt64 i = 0; i < a.lineBytes; ++i) d[i] = static_cast<unsigned char>(255 - s[i]);
          } else {
            std::memcpy(d, s, size_t(a.lineBytes));
          }
        }
      }
    } else if (wholeRows) {
      WriteToCache(SInt32(mScratchOffset + a.offset), source, SInt32(a.rows * a.lineBytes));
    } else if (a.lineBytes == mRowBytes) {
      // Whole rows of the channel lie one after the other on disk: they go
      // in runs of rows, one write each, not a write a row.
      WriteRowRuns(source, srcRowBytes, 1, a, invert, [&](SInt64 row, const unsigned char* bytes, SInt64 n) {
        WriteToCache(SInt32(mScratchOffset + a.offset + row * mRowBytes), bytes, SInt32(n));
      });
    } else if (!invert) {
      for (SInt64 k = 0; k < a.rows; ++k) {
        WriteToCache(SInt32(mScratchOffset + a.offset + k * mRowBytes), source + k * srcRowBytes,
                     SInt32(a.lineBytes));
      }
    } else {
      unsigned char staging[kStaging];
      for (SInt64 k = 0; k < a.rows; ++k) {
        const unsigned char* s = source + k * srcRowBytes;
        for (SInt64 done = 0; done < a.lineBytes;) {
          const SInt64 n = std::min(kStaging, a.lineBytes - done);
          for (SInt64 i = 0; i < n; ++i) staging[i] = static_cast<unsigned char>(255 - s[done + i]);
          WriteToCache(SInt32(mScratchOffset + a.offset + k * mRowBytes + done), staging, SInt32(n));
          done += n;
        }
      }
    }
  }
  MarkChanged();
  return SInt32(std::clamp<SInt64>(answer, -0x7FFFFFFF, 0x7FFFFFFF));
}

SInt32 SChannelCacheInfo::SetDataFromInterleaveRect(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcColBytes,
                                                    const LongRect& r, bool invert) const {
  const WriteArea a = PlanWrite(r, mWidth, mHeight, mDepth, mRowBytes, mChannelLength, true);
  if (a.outside || !src) return kIENoError;
  if (a.overflow) return kIEIncomingDataOverflowsChannelSize;
  if (a.empty) return kIENoError;
  const unsigned char* source = src + a.srcRow0 * srcRowBytes + a.srcCol0 * srcColBytes;
  const unsigned char flip = invert ? 0xFF : 0x00;
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      for (SInt64 k = 0; k < a.rows; ++k) {
        const unsigned char* s = source + k * srcRowBytes;
        unsigned char* d = resident.address() + a.offset + k * mRowBytes;
        for (SInt64 x = 0; x < a.cols; ++x) d[x] = s[x * srcColBytes] ^ flip;
      }
    } else if (a.lineBytes == mRowBytes) {
      WriteRowRuns(source, srcRowBytes, srcColBytes, a, invert, [&](SInt64 row, const unsigned char* bytes, SInt64 n) {
        WriteToCache(SInt32(mScratchOffset + a.offset + row * mRowBytes), bytes, SInt32(n));
      });
    } else {
      unsigned char staging[kInterleavedStaging];
      for (SInt64 k = 0; k < a.rows; ++k) {
        const unsigned char* s = source + k * srcRowBytes;
        SInt64 rowOffset = mScratchOffset + a.offset + k * mRowBytes;
        SInt64 filled = 0;
        for (SInt64 x = 0; x < a.cols; ++x) {
          staging[filled++] = s[x * srcColBytes] ^ flip;
          if (filled == kInterleavedStaging) {
            WriteToCache(SInt32(rowOffset), staging, SInt32(filled));
            rowOffset += filled;
            filled = 0;
          }
        }
        WriteToCache(SInt32(rowOffset), staging, SInt32(filled));
      }
    }
  }
  MarkChanged();
  return kIENoError;
}

SInt32 SChannelCacheInfo::SetDataFromTile(const CTile& tile, TPixelBooleanOperation op) {
  const CRect bounds = tile.bounds();
  const LongRect r(tolong(bounds.top), tolong(bounds.left), tolong(bounds.bottom), tolong(bounds.right));
  const WriteArea a = PlanWrite(r, mWidth, mHeight, mDepth, mRowBytes, mChannelLength, false);
  const unsigned char* buffer = tile.buffer();
  if (a.outside || !buffer) return kIENoError;
  if (a.overflow) return kIEBadParameter;
  if (a.empty) return kIENoError;
  // The source rows must lie inside the tile's buffer.
  const SInt64 tileRowBytes = tile.rowBytes();
  const SInt64 sourceStart = a.srcRow0 * tileRowBytes + (a.srcCol0 * mDepth) / 8;
  if (tileRowBytes < 0 || sourceStart + (a.rows - 1) * tileRowBytes + a.lineBytes > SInt64(tile.bytes())) {
    return kIEBadParameter;
  }
  const unsigned char* source = buffer + sourceStart;
  const unsigned char* table = tile.mColorTable[0];
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      TransferGSPixelsWithOp(SInt32(a.lineBytes), SInt32(a.rows), source, table, resident.address() + a.offset,
                             SInt32(tileRowBytes), mRowBytes, op);
    } else if (KnownOperation(op)) {
      const bool identity = IsIdentity(table);
      unsigned char staging[kStaging];
      for (SInt64 k = 0; k < a.rows; ++k) {
        const unsigned char* s = source + k * tileRowBytes;
        const SInt64 rowOffset = mScratchOffset + a.offset + k * mRowBytes;
        for (SInt64 done = 0; done < a.lineBytes;) {
          const SInt64 n = std::min(kStaging, a.lineBytes - done);
          if (op != kPixelBooleanReplace) ReadFromCache(SInt32(rowOffset + done), staging, SInt32(n));
          for (SInt64 i = 0; i < n; ++i) {
            const unsigned char v = identity ? s[done + i] : table[s[done + i]];
            staging[i] = Combine(staging[i], v, op);
          }
          WriteToCache(SInt32(rowOffset + done), staging, SInt32(n));
          done += n;
        }
      }
    }
  }
  MarkChanged();
  return kIENoError;
}

SInt32 SChannelCacheInfo::SetPixel(SInt32 x, SInt32 y) const {
  if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) return kIENoError;
  UnVirtualise(kUnVirtualiseSystemMemory);
  const SInt64 offset = SInt64(y) * mRowBytes + (SInt64(x) * mDepth) / 8;
  const unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      unsigned char* p = resident.address() + offset;
      switch (mDepth) {
        case 1: *p |= bit; break;
        case 16: p[0] = p[1] = 0xFF; break;
        default: *p = 0xFF; break;
      }
    } else if (mDepth == 16) {
      const unsigned char on[2] = {0xFF, 0xFF};
      WriteToCache(SInt32(mScratchOffset + offset), on, 2);
    } else {
      // The sample ends as it would in memory (its bit set, or 255); a byte
      // that already holds that is not written again.
      unsigned char byte = 0;
      ReadFromCache(SInt32(mScratchOffset + offset), &byte, 1);
      const bool isSet = mDepth == 1 ? (byte & bit) != 0 : byte == 0xFF;
      if (isSet) return kIENoError;
      byte = mDepth == 1 ? static_cast<unsigned char>(byte | bit) : 0xFF;
      WriteToCache(SInt32(mScratchOffset + offset), &byte, 1);
    }
  }
  MarkChanged();
  return kIENoError;
}
