// Helpers of the fuzz targets of pixel engine streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/LStream.h"
#include "pixels/CPixelInfo.h"
#include "toolbox/MacTypes.h"

namespace kfuzz {

// The pixel layout of a small RGB engine of `rows` x `columns` pixels (at
// most 16 columns), a byte a sample, rows of 16 bytes.
inline SPixelInfo SmallRGB(SInt32 rows = 4, SInt32 columns = 4) {
  SPixelInfo s;
  s.bounds = CRect(0, 0, rows, columns);
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 1;
  s.rowBytes = 16;
  s.planeBytes = 16 * rows;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  return s;
}

// Channel records get new ids whenever an engine stream is read, and each
// new id advances the engine's channel-id counter, which the stream keeps.
// So an engine written, read back and written again writes the same bytes
// except for that counter, which has moved on by at least one step per
// record (a few more when a drawn id was taken).  Answers whether `again`
// is `first` with only such a step of one 32-bit field.
inline bool SameButChannelCounter(const std::vector<uint8_t>& first, const std::vector<uint8_t>& again,
                                  SInt32 recordCount, LStream::Endian endian) {
  if (first.size() != again.size()) return false;
  size_t low = first.size(), high = 0;
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i] != again[i]) {
      if (low == first.size()) low = i;
      high = i;
    }
  if (low == first.size()) return recordCount == 0;
  if (high - low >= 4) return false;
  auto at = [endian](const std::vector<uint8_t>& b, size_t p) {
    UInt32 v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t byte = endian == LStream::kLittleEndian ? p + 3 - k : p + k;
      v = (v << 8) | b[byte];
    }
    return v;
  };
  const size_t firstStart = high >= 3 ? high - 3 : 0;
  for (size_t p = firstStart; p <= low && p + 4 <= first.size(); ++p) {
    const UInt32 step = at(again, p) - at(first, p);
    if (step >= UInt32(recordCount) && step <= UInt32(recordCount) + 64u) return true;
  }
  return false;
}

}  // namespace kfuzz
