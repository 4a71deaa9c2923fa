// Channel scaling: filters, weight tables, line kernels, the row cache of
// the vertical enlargement, the stream passes, and the residency of a
// channel while it is resampled (SChannelCacheInfo::Scale and its parts,
// ScratchObj::ScaleChannel).
#include "channels/ChannelScaling.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "channels/ChannelStoreSupport.h"
#include "channels/ProgressRate.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

using channelstore::kMaxCacheFileLength;
using channelstore::RoundUp512;
using channelstore::RowBytesOf;

// ---------------------------------------------------------------------------
// Filters

double box_filter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

// Two cubic pieces that meet at |x| = 1, where both give 1/6; the peak at 0 is 2/3. This curve has
// no negative part, so no candidate weight is lost to a negative lobe in BuildEnlargementWeights.
double B_spline_filter(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2.0) {
    const double t = 2.0 - a;
    return t * t * t / 6.0;
  }
  return 0.0;
}

// The pieces meet at |x| = 1 with 1/18 and the peak is 8/9. Between 1 and 2 the curve dips below
// zero (about -0.035 at 1.5); BuildEnlargementWeights discards those values.
double Mitchell_filter(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
}

// Filter and support must be used as a pair: the support sets both the range of candidates in
// BuildEnlargementWeights and the number of rows upsizey keeps in its LineCache.
void InterpolationFilterFor(SInt32 method, ScalingFilter& filter, double& support) {
  switch (method) {
    case 0:
      filter = Mitchell_filter;
      support = 2.0;
      break;
    case 1:
      filter = B_spline_filter;
      support = 2.0;
      break;
    default:
      filter = box_filter;
      support = 0.5;
      break;
  }
}

// ---------------------------------------------------------------------------
// Sizes and weights

namespace {

// Sizes beyond what a channel can hold are refused before anything moves.
SInt32 CheckedSize(double size, const char* where) {
  // Written as a negation so that NaN, which fails every ordered comparison, is refused too. The
  // test has to come before the cast, because converting an out-of-range double to an integer is
  // undefined.
  if (!(size >= 0.0) || size > double(kMaxCacheFileLength)) {
    throw CLoggingException(where, "scaled size %g out of range", size);
  }
  return SInt32(size);
}

}  // namespace

// Rounds to the nearest whole sample: 3 x 1.5 is 4.5, plus 0.5 is 5.0, so 5 samples.
SInt32 EnlargedSize(SInt32 size, double s) { return CheckedSize(std::trunc(double(size) * s + 0.5), "Scale"); }

// Adds a half twice before truncating: 10 x 0.25 gives 2.5, then 3.0, then 3.5, so 3. For a
// positive size and a factor from 0 up to 1 the result is at least 1 and no more than the old
// size, which the reduction passes rely on.
SInt32 ReducedSize(SInt32 size, double s) {
  const double v = double(size) * s + 0.5;
  return CheckedSize(std::trunc(v >= 0.0 ? v + 0.5 : v - 0.5), "Scale");
}

// Output i is centred on source position i / s, so output 0 sits exactly on source sample 0. With
// s = 2 and the box filter, output 1 has centre 0.5 and candidates 0 and 1; the filter gives 1 for
// sample 0 and 0 for sample 1, so sample 0 stands alone. The extent must be at least 1, or there
// is no valid index to hold at the edges.
std::vector<pixelWeights> BuildEnlargementWeights(SInt32 n, double s, ScalingFilter filter, double support,
                                                  SInt32 extent) {
  std::vector<pixelWeights> table(size_t(std::max<SInt32>(n, 0)));
  const double step = 1.0 / s;
  double centre = 0.0;
  for (SInt32 i = 0; i < n; ++i, centre += step) {
    pixelWeights& pw = table[size_t(i)];
    // A closed interval of length 2 x support holds at most this many integers: 5 for a support of
    // 2.0, 2 for 0.5.
    pw.contributors.reserve(size_t(std::floor(2.0 * support)) + 1);
    const SInt64 first = SInt64(std::ceil(centre - support));
    const SInt64 last = SInt64(std::floor(centre + support));
    double sum = 0.0;
    for (SInt64 j = first; j <= last; ++j) {
      double w = filter(centre - double(j));
      // Dropping negative lobes can push the positive weights above 1, so the running sum is
      // capped. With the Mitchell filter at centre 0.5, samples -1 and 2 are negative and dropped,
      // sample 0 gets about 0.535, and sample 1 would get the same but is cut to about 0.465.
      if (sum + w > 1.0) w = 1.0 - sum;
      if (w > 0.0) {
        // Several candidates may be held at the same edge, so an index can occur more than once;
        // the kernels simply add its weights. Indices never decrease within one entry, an order
        // the LineCache benefits from.
        const SInt32 index = j < 0 ? 0 : (j >= extent ? extent - 1 : SInt32(j));
        pw.contributors.push_back({index, w});
        sum += w;
      }
    }
    if (pw.contributors.empty()) {
      // No candidate carried weight: the nearest source sample stands alone.
      const SInt64 j = SInt64(std::floor(centre + 0.5));
      pw.contributors.push_back({SInt32(std::clamp<SInt64>(j, 0, extent - 1)), 1.0});
    } else if (sum < 1.0) {
      // A total of 1.0 keeps flat areas flat: a run of samples of value 200 stays 200. For the two
      // cubic filters the shortfall is no more than rounding error, since their values at
      // whole-sample spacing add up to at least 1.
      pw.contributors[pw.contributors.size() / 2].weight += 1.0 - sum;
    }
  }
  return table;
}

// ---------------------------------------------------------------------------
// Line kernels

void upsizeX8BitLine(SInt32 n, const unsigned char* src, unsigned char* dst, const pixelWeights* weights) {
  for (SInt32 k = 0; k < n; ++k) {
    double sum = 0.0;
    for (const auto& c : weights[k].contributors) sum += double(src[c.index]) * c.weight;
    // Adding 0.5 and truncating rounds to nearest. Only an upper clamp is needed, because the
    // weights from BuildEnlargementWeights are positive and the sum cannot fall below zero; the
    // clamp must precede the cast so the value fits a byte.
    dst[k] = static_cast<unsigned char>(std::trunc(std::min(sum + 0.5, 255.0)));
  }
}

void upsizeX16BitLine(SInt32 n, const UInt16* src, UInt16* dst, const pixelWeights* weights) {
  for (SInt32 k = 0; k < n; ++k) {
    double sum = 0.0;
    for (const auto& c : weights[k].contributors) sum += double(src[c.index]) * c.weight;
    dst[k] = static_cast<UInt16>(std::trunc(std::min(sum + 0.5, 65535.0)));
  }
}

namespace {

// The leftmost pixel is the highest bit of its byte: pixel 10 lies in byte 1 at shift 5, which is
// the mask 0x20 that SetBit uses. SetBit only turns bits on, so the callers clear the whole row
// first.
bool BitAt(const unsigned char* row, SInt64 x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void SetBit(unsigned char* row, SInt64 x) { row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7)); }

}  // namespace

void upsizeX1BitLine(SInt32 newWidth, SInt32 oldWidth, const unsigned char* src, unsigned char* dst) {
  std::memset(dst, 0, size_t(RowBytesOf(newWidth, 1)));
  if (newWidth <= 0 || oldWidth <= 0) return;
  // A 16.16 fixed-point step, widened to 64 bits since a width of 32,768 or more would overflow 32
  // bits when shifted. Truncating the step keeps the last position inside the source: 3 pixels to
  // 8 gives 24,576, so outputs 0 to 2 take pixel 0, 3 to 5 take pixel 1, and 6 and 7 take pixel 2.
  const SInt64 step = (SInt64(oldWidth) << 16) / newWidth;
  SInt64 p = 0;
  for (SInt32 k = 0; k < newWidth; ++k, p += step) {
    if (BitAt(src, p >> 16)) SetBit(dst, k);
  }
}

// Going from 100 samples to 51 the step is 128,501 (about 1.96), so outputs 0, 1, 2 and 3 take
// samples 0, 1, 3 and 5, and output 50 takes sample 98. The samples between are skipped, not
// averaged.
void downsizeX8BitLine(SInt32 n, SInt64 step, const unsigned char* src, unsigned char* dst) {
  SInt64 p = 0;
  for (SInt32 k = 0; k < n; ++k, p += step) dst[k] = src[p >> 16];
}

void downsizeX16BitLine(SInt32 n, SInt64 step, const UInt16* src, UInt16* dst) {
  SInt64 p = 0;
  for (SInt32 k = 0; k < n; ++k, p += step) dst[k] = src[p >> 16];
}

void downsizeX1BitLine(SInt32 n, SInt64 step, const unsigned char* src, unsigned char* dst) {
  std::memset(dst, 0, size_t(RowBytesOf(n, 1)));
  SInt64 p = 0;
  for (SInt32 k = 0; k < n; ++k, p += step) {
    const SInt64 a = p >> 16;
    // The end of this span is the start of the next, so the spans tile the source and no pixel is
    // counted twice.
    const SInt64 b = (p + step) >> 16;
    const SInt64 g = b - a;
    bool on = false;
    if (g == 1) {
      on = BitAt(src, a);
    } else if (g >= 2) {
      SInt64 set = 0;
      for (SInt64 x = a; x < b; ++x) set += BitAt(src, x);
      // The integer division makes the threshold 1 for spans of two and three pixels, so a single
      // set pixel turns the output on there; a span of four needs two.
      on = set >= g / 2;
    }
    if (on) SetBit(dst, k);
  }
}

// ---------------------------------------------------------------------------
// Stream access

namespace {

// Sets the position for every transfer, because one stream can be source and destination of the
// same pass (disk to disk) and reads and writes then alternate between two areas. Offsets must fit
// 32 bits, which the size limit of the cache file ensures for areas taken there.
void ReadAt(LStream& stream, SInt64 offset, void* buffer, SInt64 count) {
  if (count <= 0) return;
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(SInt32(offset), LStream::kFromStart);
  stream.ReadData(buffer, SInt32(count));
}

void WriteAt(LStream& stream, SInt64 offset, const void* buffer, SInt64 count) {
  if (count <= 0) return;
  LStreamMarkSaver saver(&stream);
  stream.SetMarker(SInt32(offset), LStream::kFromStart);
  stream.WriteData(buffer, SInt32(count));
}

// Copies the bytes instead of casting the pointer, since a byte buffer need not be aligned for
// 16-bit access. The count is in samples, so twice as many bytes must be readable.
std::vector<UInt16> AsSamples(const unsigned char* bytes, SInt32 count) {
  std::vector<UInt16> samples(size_t(std::max<SInt32>(count, 0)));
  if (count > 0) std::memcpy(samples.data(), bytes, size_t(count) * 2);
  return samples;
}

}  // namespace

LineCache::LineCache(LStream& stream, SInt64 offset, SInt32 rowBytes, SInt32 rows, SInt32 capacity)
    : mStream(stream), mOffset(offset), mRowBytes(rowBytes), mRows(0), mCapacity(0) {
  const SInt64 length = stream.GetLength();
  // Counts only whole rows: 1,050 bytes from the offset with rows of 100 bytes give 10 rows.
  SInt64 available = rowBytes > 0 ? (length - offset) / rowBytes : 0;
  available = std::clamp<SInt64>(available, 0, rows);
  mRows = SInt32(available);
  // The capacity never passes the number of readable rows, so the initial fill with rows 0, 1, 2
  // and so on cannot read beyond the stream. With no readable rows it is 0, and operator[] then
  // answers null.
  mCapacity = SInt32(std::min<SInt64>(std::max<SInt32>(capacity, 0), available));
  mSlots.assign(size_t(mCapacity), 0);
  mBuffer.assign(size_t(mCapacity) * size_t(std::max<SInt32>(rowBytes, 0)), 0);
  for (SInt32 k = 0; k < mCapacity; ++k) ReadRow(k, k);
}

void LineCache::ReadRow(SInt32 row, SInt32 slot) {
  ReadAt(mStream, mOffset + SInt64(row) * mRowBytes, mBuffer.data() + SInt64(slot) * mRowBytes, mRowBytes);
  mSlots[size_t(slot)] = row;
}

// One scan looks for the row and also finds the slots with the smallest and largest index, in case
// it is not held. The pointer returned is good only until the next call, which may refill that
// same slot, so callers use up one row before asking for another.
const unsigned char* LineCache::operator[](SInt32 row) {
  if (mCapacity == 0) return nullptr;
  SInt32 smallest = 0;
  SInt32 largest = 0;
  for (SInt32 k = 0; k < mCapacity; ++k) {
    if (mSlots[size_t(k)] == row && row >= 0) return mBuffer.data() + SInt64(k) * mRowBytes;
    if (mSlots[size_t(k)] < mSlots[size_t(smallest)]) smallest = k;
    if (mSlots[size_t(k)] >= mSlots[size_t(largest)]) largest = k;
  }
  // BuildEnlargementWeights already holds indices within the source, so in upsizey the case below,
  // beyond the last readable row, arises only if the stream ends before the channel's expected
  // height.
  if (row < 0) return mBuffer.data() + SInt64(smallest) * mRowBytes;
  if (row >= mRows) return mBuffer.data() + SInt64(largest) * mRowBytes;
  // Replacing the smallest index suits a pass that moves down the channel, where the topmost row
  // is the first no longer needed. With rows 0 to 4 held, asking for row 5 overwrites row 0, and
  // row 6 then overwrites row 1.
  ReadRow(row, smallest);
  return mBuffer.data() + SInt64(smallest) * mRowBytes;
}

// Takes the weights of a single output row, not a table as the horizontal kernels do. Columns are
// summed in double over all contributing rows and rounded once at the end, so no rounding error
// builds up from row to row.
void upsizeY8BitLine(SInt32 width, LineCache& cache, unsigned char* dst, const pixelWeights* weights) {
  std::vector<double> sums(size_t(std::max<SInt32>(width, 0)), 0.0);
  // Contributors in increasing row order, each row fetched once.
  for (const auto& c : weights->contributors) {
    const unsigned char* row = cache[c.index];
    if (!row) continue;
    for (SInt32 x = 0; x < width; ++x) sums[size_t(x)] += double(row[x]) * c.weight;
  }
  for (SInt32 x = 0; x < width; ++x) {
    dst[x] = static_cast<unsigned char>(std::trunc(std::min(sums[size_t(x)] + 0.5, 255.0)));
  }
}

namespace {

void upsizeY16BitLine(SInt32 width, LineCache& cache, unsigned char* dst, const pixelWeights* weights) {
  std::vector<double> sums(size_t(std::max<SInt32>(width, 0)), 0.0);
  for (const auto& c : weights->contributors) {
    const unsigned char* row = cache[c.index];
    if (!row) continue;
    const std::vector<UInt16> samples = AsSamples(row, width);
    for (SInt32 x = 0; x < width; ++x) sums[size_t(x)] += double(samples[size_t(x)]) * c.weight;
  }
  for (SInt32 x = 0; x < width; ++x) {
    const UInt16 v = static_cast<UInt16>(std::trunc(std::min(sums[size_t(x)] + 0.5, 65535.0)));
    // The destination is a plain byte buffer, so each sample is copied in as two bytes rather than
    // stored through a 16-bit pointer.
    std::memcpy(dst + SInt64(x) * 2, &v, 2);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Passes

void upsizex(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 oldWidth, SInt32 height,
             SInt32 depth, SInt32 newWidth, double s, ScalingFilter filter, double support) {
  const SInt64 oldRowBytes = RowBytesOf(oldWidth, depth);
  const SInt64 newRowBytes = RowBytesOf(newWidth, depth);
  std::vector<pixelWeights> weights;
  // The weights depend only on the horizontal geometry, so one table serves every row. The 1-bit
  // kernel picks nearest pixels and needs none.
  if (depth != 1) weights = BuildEnlargementWeights(newWidth, s, filter, support, oldWidth);
  std::vector<unsigned char> in(size_t(oldRowBytes) + 2);
  std::vector<unsigned char> out(size_t(newRowBytes) + 2);
  for (SInt32 y = 0; y < height; ++y) {
    ReadAt(src, srcOffset + SInt64(y) * oldRowBytes, in.data(), oldRowBytes);
    if (depth == 8) {
      upsizeX8BitLine(newWidth, in.data(), out.data(), weights.data());
    } else if (depth == 16) {
      const std::vector<UInt16> samples = AsSamples(in.data(), oldWidth);
      std::vector<UInt16> result(static_cast<size_t>(newWidth));
      upsizeX16BitLine(newWidth, samples.data(), result.data(), weights.data());
      // Relies on a 16-bit row taking no more than two bytes per sample; padding in RowBytesOf
      // would make this copy read past the result.
      std::memcpy(out.data(), result.data(), size_t(newRowBytes));
    } else {
      upsizeX1BitLine(newWidth, oldWidth, in.data(), out.data());
    }
    WriteAt(dst, dstOffset + SInt64(y) * newRowBytes, out.data(), newRowBytes);
  }
}

void upsizey(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 width, SInt32 oldHeight,
             SInt32 depth, SInt32 newHeight, double s, ScalingFilter filter, double support) {
  const SInt64 rowBytes = RowBytesOf(width, depth);
  std::vector<unsigned char> out(size_t(rowBytes) + 2);
  if (depth == 1) {
    // Nearest source row, as the horizontal 1-bit enlargement does.
    const SInt64 step = newHeight > 0 ? (SInt64(oldHeight) << 16) / newHeight : 0;
    // Going from 2 rows to 5 the step is 26,214, so outputs 0 to 2 copy source row 0 and outputs 3
    // and 4 copy row 1. Whole rows are copied, so the bits need no unpacking.
    SInt64 p = 0;
    for (SInt32 y = 0; y < newHeight; ++y, p += step) {
      ReadAt(src, srcOffset + (p >> 16) * rowBytes, out.data(), rowBytes);
      WriteAt(dst, dstOffset + SInt64(y) * rowBytes, out.data(), rowBytes);
    }
    return;
  }
  const std::vector<pixelWeights> weights = BuildEnlargementWeights(newHeight, s, filter, support, oldHeight);
  // The capacity equals the largest number of rows one output row can draw on, so the rows shared
  // by neighbouring output rows are still held and need not be read from the stream again.
  LineCache cache(src, srcOffset, SInt32(rowBytes), oldHeight, SInt32(std::floor(2.0 * support)) + 1);
  for (SInt32 y = 0; y < newHeight; ++y) {
    if (depth == 16) {
      upsizeY16BitLine(width, cache, out.data(), &weights[size_t(y)]);
    } else {
      upsizeY8BitLine(width, cache, out.data(), &weights[size_t(y)]);
    }
    WriteAt(dst, dstOffset + SInt64(y) * rowBytes, out.data(), rowBytes);
  }
}

void downsizex(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 oldWidth, SInt32 height,
               SInt32 depth, SInt32 newWidth) {
  const SInt64 oldRowBytes = RowBytesOf(oldWidth, depth);
  const SInt64 newRowBytes = RowBytesOf(newWidth, depth);
  // Must come before the step is computed, which divides by the new width.
  if (newWidth <= 0) return;
  const SInt64 step = (SInt64(oldWidth) << 16) / newWidth;
  std::vector<unsigned char> in(size_t(oldRowBytes) + 2);
  std::vector<unsigned char> out(size_t(newRowBytes) + 2);
  for (SInt32 y = 0; y < height; ++y) {
    ReadAt(src, srcOffset + SInt64(y) * oldRowBytes, in.data(), oldRowBytes);
    if (depth == 8) {
      downsizeX8BitLine(newWidth, step, in.data(), out.data());
    } else if (depth == 16) {
      const std::vector<UInt16> samples = AsSamples(in.data(), oldWidth);
      std::vector<UInt16> result(static_cast<size_t>(newWidth));
      downsizeX16BitLine(newWidth, step, samples.data(), result.data());
      std::memcpy(out.data(), result.data(), size_t(newRowBytes));
    } else {
      downsizeX1BitLine(newWidth, step, in.data(), out.data());
    }
    WriteAt(dst, dstOffset + SInt64(y) * newRowBytes, out.data(), newRowBytes);
  }
}

// Copies whole source rows at every depth. Unlike the horizontal 1-bit reduction, it does not
// count set pixels across the rows it skips.
void downsizey(LStream& src, SInt64 srcOffset, LStream& dst, SInt64 dstOffset, SInt32 width, SInt32 oldHeight,
               SInt32 depth, SInt32 newHeight) {
  const SInt64 rowBytes = RowBytesOf(width, depth);
  if (newHeight <= 0) return;
  const SInt64 step = (SInt64(oldHeight) << 16) / newHeight;
  std::vector<unsigned char> row(size_t(rowBytes) + 2);
  SInt64 p = 0;
  for (SInt32 y = 0; y < newHeight; ++y, p += step) {
    ReadAt(src, srcOffset + (p >> 16) * rowBytes, row.data(), rowBytes);
    WriteAt(dst, dstOffset + SInt64(y) * rowBytes, row.data(), rowBytes);
  }
}

// ---------------------------------------------------------------------------
// Residency of the passes

namespace {

// A scale cannot stop half way (the layer's channels would disagree in
// size): the callback's answer is not taken.
void Report(ProgressRate* rate) {
  if (!rate) return;
  if (rate->callback) (void)rate->callback(rate->current, rate->value);
  ++rate->current;
}

// A memory block given to a pass, freed unless it is handed over; none
// when the memory budget does not allow it.
class PassBlock {
public:
  // When not allowed, or when no block can be had, the object stays empty and tests false, which
  // sends RunScalePass to one of its disk paths.
  PassBlock(SInt32 size, bool allowed) : mBlock(nullptr), mInSystem(false) {
    if (allowed) mBlock = mem::GetNewHandle(size, mInSystem, true);
  }
  ~PassBlock() {
    if (mBlock) {
      mem::Unlock(mBlock);
      mem::DisposeVHandle(mBlock);
    }
  }
  PassBlock(const PassBlock&) = delete;
  PassBlock& operator=(const PassBlock&) = delete;
  explicit operator bool() const { return mBlock != nullptr; }
  unsigned char* address() const { return static_cast<unsigned char*>(mem::Lock(mBlock)); }
  // Hands ownership to the caller and clears the member, so the destructor then leaves the block
  // alone. If a pass throws before this call, the destructor frees the half-written result.
  void* release() {
    void* block = mBlock;
    if (block) mem::Unlock(block);
    mBlock = nullptr;
    return block;
  }
  bool inSystem() const { return mInSystem; }

private:
  void* mBlock;
  bool mInSystem;
};

}  // namespace

// A factor of exactly 1.0 runs no pass: bytes and disk area stay as they are and no progress step
// is reported.
void SChannelCacheInfo::ScaleX(double s, double (*filter)(double), double support, ProgressRate* rate) {
  if (s < 1.0) {
    DownScaleX(s, rate);
  } else if (s > 1.0) {
    UpScaleX(s, filter, support, rate);
  }
}

void SChannelCacheInfo::ScaleY(double s, double (*filter)(double), double support, ProgressRate* rate) {
  if (s < 1.0) {
    DownScaleY(s, rate);
  } else if (s > 1.0) {
    UpScaleY(s, filter, support, rate);
  }
}

void SChannelCacheInfo::Scale(double sx, double sy, double (*filter)(double), double support,
                              const ProgressRate* rate) {
  // The support is replaced along with the filter, so a support passed with a null filter is
  // ignored.
  if (!filter) {
    filter = box_filter;
    support = 0.5;
  }
  if (!rate) {
    ScaleX(sx, filter, support, nullptr);
    ScaleY(sy, filter, support, nullptr);
    return;
  }
  // Halves the remaining progress between the two directions, in 64 bits so the difference cannot
  // overflow: from 10 to 20 the middle is 15. Both halves are copies, so the caller's counter does
  // not move, and the second starts at the middle however many steps the first reported.
  const SInt32 middle = SInt32(SInt64(rate->current) + (SInt64(rate->last) - rate->current) / 2);
  ProgressRate first = *rate;
  first.last = middle;
  ProgressRate second = *rate;
  second.current = middle;
  ScaleX(sx, filter, support, &first);
  ScaleY(sy, filter, support, &second);
}

// Runs one pass with the residency rules of enlargements (the result always
// goes to new space at the end of the cache file or to a new block) or of
// reductions.  `run(src, dst)` resamples.
//
// The caller holds a claim of the channel's geometry (so the purge leaves
// it alone), and the channel's block, flags and offset change under
// `residency`, the channel's lock, where the purge on another thread looks
// at them.
template <class Run>
static void RunScalePass(SChannelCacheInfo& c, LStream* cache, SInt32 newLength, bool enlarging, ProgressRate* rate,
                         void*& handle, bool& dirty, bool& inSystem, SInt32& offset, Run run,
                         SInt32 oldLength, ScratchObj* owner, bool& areaRecorded, std::mutex& residency);

void SChannelCacheInfo::UpScaleX(double s, double (*filter)(double), double support, ProgressRate* rate) {
  if (mWidth <= 0 || mHeight <= 0) return;
  const GeometryChange change(*this, "Scale");
  const SInt32 newWidth = EnlargedSize(mWidth, s);
  const SInt64 newLength = RowBytesOf(newWidth, mDepth) * SInt64(mHeight);
  // Checked in 64 bits before the length is narrowed to 32 and before any space in the cache file
  // is taken.
  if (newLength > kMaxCacheFileLength) throw CLoggingException("UpScaleX", "scaled channel passes 2 GB");
  // The pass needs the old geometry throughout, so it is copied for the lambda; the members change
  // only after the pass has succeeded. If it throws, the channel keeps its old dimensions.
  const SInt32 oldWidth = mWidth;
  const SInt32 height = mHeight;
  const SInt32 depth = mDepth;
  RunScalePass(*this, mCacheStream, SInt32(newLength), true, rate, mHandle, mDirty, mInSystemMemory, mScratchOffset,
               [&](LStream& src, SInt64 so, LStream& dst, SInt64 doff) {
                 upsizex(src, so, dst, doff, oldWidth, height, depth, newWidth, s, filter, support);
               },
               mChannelLength, mOwner, mAreaRecorded, mResidency);
  // Locked only after RunScalePass returns, because that function takes the same mutex itself and
  // a std::mutex cannot be locked twice by one thread.
  const std::lock_guard<std::mutex> guard(mResidency);
  Recount();
  SetDimensionsLocked(newWidth, mHeight, SInt32(newLength));
}

void SChannelCacheInfo::UpScaleY(double s, double (*filter)(double), double support, ProgressRate* rate) {
  if (mWidth <= 0 || mHeight <= 0) return;
  const GeometryChange change(*this, "Scale");
  const SInt32 newHeight = EnlargedSize(mHeight, s);
  // The width does not change here, so the current row length still holds and only the number of
  // rows grows.
  const SInt64 newLength = SInt64(mRowBytes) * newHeight;
  if (newLength > kMaxCacheFileLength) throw CLoggingException("UpScaleY", "scaled channel passes 2 GB");
  const SInt32 width = mWidth;
  const SInt32 oldHeight = mHeight;
  const SInt32 depth = mDepth;
  RunScalePass(*this, mCacheStream, SInt32(newLength), true, rate, mHandle, mDirty, mInSystemMemory, mScratchOffset,
               [&](LStream& src, SInt64 so, LStream& dst, SInt64 doff) {
                 upsizey(src, so, dst, doff, width, oldHeight, depth, newHeight, s, filter, support);
               },
               mChannelLength, mOwner, mAreaRecorded, mResidency);
  const std::lock_guard<std::mutex> guard(mResidency);
  Recount();
  SetDimensionsLocked(mWidth, newHeight, SInt32(newLength));
}

void SChannelCacheInfo::DownScaleX(double s, ProgressRate* rate) {
  if (mWidth <= 0 || mHeight <= 0) return;
  const GeometryChange change(*this, "Scale");
  // The new width does not pass the old one, so the 2 GB check of UpScaleX is not needed. It also
  // means the result fits the channel's own disk area, which RunScalePass overwrites in one of its
  // cases.
  const SInt32 newWidth = ReducedSize(mWidth, s);
  const SInt64 newLength = RowBytesOf(newWidth, mDepth) * SInt64(mHeight);
  const SInt32 oldWidth = mWidth;
  const SInt32 height = mHeight;
  const SInt32 depth = mDepth;
  RunScalePass(*this, mCacheStream, SInt32(newLength), false, rate, mHandle, mDirty, mInSystemMemory, mScratchOffset,
               [&](LStream& src, SInt64 so, LStream& dst, SInt64 doff) {
                 downsizex(src, so, dst, doff, oldWidth, height, depth, newWidth);
               },
               mChannelLength, mOwner, mAreaRecorded, mResidency);
  const std::lock_guard<std::mutex> guard(mResidency);
  Recount();
  SetDimensionsLocked(newWidth, mHeight, SInt32(newLength));
}

void SChannelCacheInfo::DownScaleY(double s, ProgressRate* rate) {
  if (mWidth <= 0 || mHeight <= 0) return;
  const GeometryChange change(*this, "Scale");
  const SInt32 newHeight = ReducedSize(mHeight, s);
  const SInt64 newLength = SInt64(mRowBytes) * newHeight;
  const SInt32 width = mWidth;
  const SInt32 oldHeight = mHeight;
  const SInt32 depth = mDepth;
  RunScalePass(*this, mCacheStream, SInt32(newLength), false, rate, mHandle, mDirty, mInSystemMemory, mScratchOffset,
               [&](LStream& src, SInt64 so, LStream& dst, SInt64 doff) {
                 downsizey(src, so, dst, doff, width, oldHeight, depth, newHeight);
               },
               mChannelLength, mOwner, mAreaRecorded, mResidency);
  const std::lock_guard<std::mutex> guard(mResidency);
  Recount();
  SetDimensionsLocked(mWidth, newHeight, SInt32(newLength));
}

// Takes one of three routes: the result goes to a new memory block; or a resident channel is
// resampled to disk and, if possible, read back; or the pass runs from disk to disk. Handle, flags
// and offset are references to the channel's members and are updated here, while the dimensions
// are left to the caller.
template <class Run>
static void RunScalePass(SChannelCacheInfo& c, LStream* cache, SInt32 newLength, bool enlarging, ProgressRate* rate,
                         void*& handle, bool& dirty, bool& inSystem, SInt32& offset, Run run, SInt32 oldLength,
                         ScratchObj* owner, bool& areaRecorded, std::mutex& residency) {
  if (!cache) throw CLoggingException("Scale", "the channel store has no disk cache");

  // New space at the end of the cache file.
  auto takeEndArea = [&]() -> SInt32 {
    // Areas start on 512-byte boundaries: a file of 1,000 bytes gives an area at 1,024. The file
    // is lengthened at once, so the next area taken starts after this one even before anything is
    // written.
    const SInt64 end = RoundUp512(cache->GetLength());
    if (end + newLength > kMaxCacheFileLength) {
      throw CLoggingException("Scale", "Disk cache has grown greater than 2Gb maximum!");
    }
    cache->SetLength(SInt32(end + newLength));
    return SInt32(end);
  };
  // The channel moves to a new area: it is recorded (so that no later
  // channel is placed over it) and the area left behind is given back.
  auto moveArea = [&](SInt32 area) {
    const SInt32 old = offset;
    const bool oldRecorded = areaRecorded;
    // The new area is recorded before the offset changes and before the old one is released, so if
    // recording throws, the channel still points at its old bytes.
    if (owner) owner->RecordScratchArea(area, newLength);
    {
      const std::lock_guard<std::mutex> guard(residency);
      offset = area;
    }
    areaRecorded = owner != nullptr;
    // Only an area that was recorded earlier is given back.
    if (owner && oldRecorded && old != area) owner->ReleaseScratchArea(old);
  };

  // An enlargement always gets new space of its new length first.
  const SInt32 endArea = enlarging ? takeEndArea() : -1;

  // The result may be held in memory beside the channel's own block when
  // the budget allows both.
  PassBlock result(newLength, SChannelCacheInfo::WithinBudget(newLength));
  if (result) {
    LDataStream dst(result.address(), newLength, LStream::kHostEndian);
    if (handle) {
      SChannelCacheInfo::ResidentBytes bytes(c);
      LDataStream src(bytes.address(), oldLength, LStream::kHostEndian);
      run(src, 0, dst, 0);
    } else {
      run(*cache, offset, dst, 0);
    }
    Report(rate);
    // An enlarged channel no longer fits its old area, so it takes the one reserved above. Nothing
    // has been written there yet; the dirty flag set below marks the block as the only copy of the
    // result.
    if (enlarging) moveArea(endArea);
    // The swap waits until resampling is finished, so a pass that throws leaves the old block,
    // flags and offset as they were.
    const std::lock_guard<std::mutex> guard(residency);
    mem::DisposeVHandle(handle);
    inSystem = result.inSystem();
    handle = result.release();
    dirty = true;
    return;
  }

  if (handle) {
    // Resident, but no memory for the result: it goes to disk (new space
    // for an enlargement, the channel's own area for a reduction), the old
    // block is dropped, and a block for the result is tried once more.
    const SInt32 area = enlarging ? endArea : offset;
    // While the own area is being overwritten only the block holds the
    // channel's bytes.
    if (area == offset) {
      const std::lock_guard<std::mutex> guard(residency);
      // Set before the first row is written: if the pass throws half way, the flag stays on and
      // the old block is still the channel's complete copy.
      dirty = true;
    }
    {
      // The inner scope ends the use of the block's address before the block is disposed of below.
      SChannelCacheInfo::ResidentBytes bytes(c);
      LDataStream src(bytes.address(), oldLength, LStream::kHostEndian);
      run(src, 0, *cache, area);
    }
    Report(rate);
    {
      const std::lock_guard<std::mutex> guard(residency);
      mem::DisposeVHandle(handle);
      inSystem = false;
      dirty = false;
    }
    if (area != offset) moveArea(area);
    bool again = false;
    void* block = SChannelCacheInfo::WithinBudget(newLength) ? mem::GetNewHandle(newLength, again, true) : nullptr;
    if (block) {
      // No PassBlock guards this block, so a failed read has to unlock and free it here. The
      // result on disk is complete by then and remains the channel's copy.
      try {
        auto* address = static_cast<unsigned char*>(mem::Lock(block));
        ReadAt(*cache, area, address, newLength);
        mem::Unlock(block);
      } catch (...) {
        mem::Unlock(block);
        mem::DisposeVHandle(block);
        throw;
      }
      // Reading back counts as a second progress step, so the number of steps in a pass depends on
      // the route taken.
      Report(rate);
      const std::lock_guard<std::mutex> guard(residency);
      // The dirty flag stays off, since the block was just read from the area and both hold the
      // same bytes.
      handle = block;
      inSystem = again;
    }
    return;
  }

  // On disk with no memory: from the channel's area to new space.
  const SInt32 area = enlarging ? endArea : takeEndArea();
  run(*cache, offset, *cache, area);
  Report(rate);
  {
    const std::lock_guard<std::mutex> guard(residency);
    dirty = false;
  }
  moveArea(area);
}

SInt32 ScratchObj::ScaleChannel(SInt32 key, double sx, double sy, double (*filter)(double), double support,
                                const ProgressRate* rate) {
  SChannelCacheInfo* c = FindChannel(key);
  // An unknown key ends here with the code from ChannelUnknown, before anything is resampled or
  // the histogram is touched.
  if (!c) return ChannelUnknown(key, "ScaleChannel");
  channelstore::InFamily("ScaleChannel", [&] { c->Scale(sx, sy, filter, support, rate); });
  ForgetHistogram(key);
  return kIENoError;
}
