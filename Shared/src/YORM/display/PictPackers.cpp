/*
 * Builds and compresses single rows of picture data. The line builders pick samples out by column
 * and plane stride, with hidden colours written as zero. The packers share one grouping routine,
 * PackGroups, which reads its elements through a callable, so that words, bytes and three separate
 * component rows all follow the same rules. Output buffers are not checked here: the caller
 * provides room for the worst case.
 */
#include "display/PictPackers.h"

#include <cstring>

namespace display {

namespace {

// The top three mask bits: 4 red, 2 green, 1 blue.
inline UInt32 Colours(UInt32 mask) { return mask >> 29; }

}  // namespace

void Pack8BitRGBLine(SInt32 n, const unsigned char* src, SInt32 planeBytes, SInt32 colBytes,
                     unsigned char* dst, UInt32 visibleMask) {
  const UInt32 v = Colours(visibleMask);
  if (v == 0 || n <= 0) return;
  const bool r = v & 4, g = v & 2, b = v & 1;
  for (SInt32 i = 0; i < n; ++i) {
    const unsigned char* s = src + SInt64(i) * colBytes;
    dst[3 * i] = r ? s[0] : 0;
    dst[3 * i + 1] = g ? s[planeBytes] : 0;
    dst[3 * i + 2] = b ? s[2 * SInt64(planeBytes)] : 0;
  }
}

void PackR5G5B5Line(SInt32 n, const unsigned char* src, SInt32 planeBytes, SInt32 colBytes,
                    UInt16* dst, UInt32 visibleMask) {
  const UInt32 v = Colours(visibleMask);
  if (v == 0 || n <= 0) return;
  // A mask of 0 blanks a hidden colour without a branch per pixel; 0x1F keeps the five bits left
  // after the shift.
  const UInt32 rm = (v & 4) ? 0x1F : 0, gm = (v & 2) ? 0x1F : 0, bm = (v & 1) ? 0x1F : 0;
  for (SInt32 i = 0; i < n; ++i) {
    const unsigned char* s = src + SInt64(i) * colBytes;
    const UInt32 R = (UInt32(s[0]) >> 3) & rm;
    const UInt32 G = (UInt32(s[planeBytes]) >> 3) & gm;
    const UInt32 B = (UInt32(s[2 * SInt64(planeBytes)]) >> 3) & bm;
    dst[i] = static_cast<UInt16>((R << 10) | (G << 5) | B);
  }
}

void PackRGBLineInterleaved(SInt32 n, const unsigned char* src, SInt32 planeBytes, SInt32 colBytes,
                            unsigned char* dst, UInt32 visibleMask) {
  const UInt32 v = Colours(visibleMask);
  if (v == 0 || n <= 0) return;
  for (SInt32 c = 0; c < 3; ++c) {
    unsigned char* block = dst + SInt64(c) * n;
    // 4 >> c gives 4, 2 and 1 for the red, green and blue blocks, matching the bits from Colours.
    if (!(v & (4u >> c))) {
      std::memset(block, 0, size_t(n));
      continue;
    }
    const unsigned char* s = src + SInt64(c) * planeBytes;
    for (SInt32 i = 0; i < n; ++i) block[i] = s[SInt64(i) * colBytes];
  }
}

namespace {

// PackBits grouping over elements of one or two bytes.
template <class T>
inline void PutElement(unsigned char*& out, T value) {
  if constexpr (sizeof(T) == 2) {
    *out++ = static_cast<unsigned char>(value >> 8);
    *out++ = static_cast<unsigned char>(value & 0xFF);
  } else {
    *out++ = value;
  }
}

// `row(k)` answers element k of the sequence.
template <class T, class Row>
SInt32 PackGroups(Row row, unsigned char* out, SInt32 n) {
  if (n <= 0) return 0;
  unsigned char* const start = out;
  SInt32 literalStart = 0;  // first element of the pending literal group
  // Writes the pending elements up to end in groups of at most 128, the most a flag byte can
  // state: 200 literals become groups of 128 and 72, with flags 127 and 71.
  auto flushLiterals = [&](SInt32 end) {
    while (literalStart < end) {
      const SInt32 count = end - literalStart < 128 ? end - literalStart : 128;
      *out++ = static_cast<unsigned char>(count - 1);
      for (SInt32 k = 0; k < count; ++k) PutElement<T>(out, row(literalStart + k));
      literalStart += count;
    }
  };
  SInt32 i = 0;
  while (i < n) {
    SInt32 run = 1;
    while (i + run < n && row(i + run) == row(i)) ++run;
    // Elements from literalStart up to i stay pending here; they are written when a longer run or
    // the end of the row arrives.
    if (run < 3) {
      i += run;  // pairs and singles stay literal
      continue;
    }
    flushLiterals(i);
    // A run of 131 gives flag 129 for 128 copies, then flag 254 for the other 3. A run of 130
    // leaves 2 copies, too few for a group.
    while (run >= 3) {
      const SInt32 copies = run < 128 ? run : 128;
      *out++ = static_cast<unsigned char>(257 - copies);
      PutElement<T>(out, row(i));
      i += copies;
      run -= copies;
    }
    // One or two copies left over join the next literal group.
    literalStart = i;
    i += run;
  }
  flushLiterals(n);
  return SInt32(out - start);
}

}  // namespace

SInt32 packtype2(const UInt16* row, unsigned char* out, SInt32 n) {
  return PackGroups<UInt16>([row](SInt32 k) { return row[k]; }, out, n);
}

SInt32 packbytes(const unsigned char* src, unsigned char* out, SInt32 n) {
  return PackGroups<unsigned char>([src](SInt32 k) { return src[k]; }, out, n);
}

SInt32 pack3bits(const unsigned char* red, unsigned char* out, SInt32 planeStep, SInt32 rowBytes,
                 SInt32 width) {
  if (width <= 0) return 0;
  // The count field's width depends on the declared row bytes, not on the packed size, so a reader
  // can tell it beforehand. Packing starts after the field, and the count is filled in once known.
  const SInt32 field = rowBytes <= 250 ? 1 : 2;
  // The three component rows are packed as one sequence, so that a run may
  // continue from one component into the next.
  const SInt32 packed = PackGroups<unsigned char>(
      [red, planeStep, width](SInt32 k) { return red[SInt64(k / width) * planeStep + k % width]; },
      out + field, 3 * width);
  if (field == 1) {
    out[0] = static_cast<unsigned char>(packed);
  } else {
    out[0] = static_cast<unsigned char>(packed >> 8);
    out[1] = static_cast<unsigned char>(packed & 0xFF);
  }
  return field + packed;
}

}  // namespace display
