/*
 * Turns stored channel rows back into plain samples. DecompressRLE expands one PackBits row into a
 * separate buffer, clamping runs to the samples still wanted; the two prediction functions work in
 * place on a block of rows, each row starting its running sum afresh.
 */
#include "photoshop/PSChannelData.h"

namespace psd {

SInt32 DecompressRLE(const SInt32* map, const unsigned char* data, SInt32 count, SInt32 length, unsigned char* out,
                     bool* corrupt) {
  SInt32 produced = 0;
  SInt32 at = 0;
  auto put = [&](unsigned char v) {
    out[map ? map[produced] : produced] = v;
    ++produced;
  };
  while (at < length && produced < count) {
    const SInt32 n = static_cast<signed char>(data[at++]);
    if (n >= 0) {
      SInt32 literal = n + 1;
      if (literal > length - at) {
        literal = length - at;
        if (corrupt) *corrupt = true;
      }
      if (literal > count - produced) {
        literal = count - produced;
        if (corrupt) *corrupt = true;
      }
      for (SInt32 i = 0; i < literal; ++i) put(data[at + i]);
      // Steps by the full header count even after a cut; if the input fell short, at passes length
      // and the loop ends.
      at += n + 1;
    } else {
      if (at >= length) {
        if (corrupt) *corrupt = true;
        break;
      }
      const unsigned char v = data[at++];
      SInt32 run = 1 - n;  // -128 gives 129
      if (run > count - produced) {
        run = count - produced;
        if (corrupt) *corrupt = true;
      }
      for (SInt32 i = 0; i < run; ++i) put(v);
    }
  }
  return produced;
}

void Convert8BitPrediction(unsigned char* rows, SInt32 rowBytes, SInt32 rowCount) {
  if (!rows || rowBytes < 2) return;
  for (SInt32 r = 0; r < rowCount; ++r) {
    unsigned char* row = rows + SInt64(r) * rowBytes;
    // Left to right matters, as each sum uses the byte just restored: 10, 5, 255 becomes 10, 15,
    // 14.
    for (SInt32 i = 1; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - 1]);
  }
}

void Convert16BitPrediction(unsigned char* rows, SInt32 rowBytes, SInt32 rowCount) {
  if (!rows) return;
  const SInt32 even = rowBytes & ~1;
  // Below 4 bytes a row has at most one whole sample, so there is nothing to add up.
  if (even < 4) return;
  for (SInt32 r = 0; r < rowCount; ++r) {
    unsigned char* row = rows + SInt64(r) * rowBytes;
    UInt32 running = (UInt32(row[0]) << 8) | row[1];
    for (SInt32 i = 2; i < even; i += 2) {
      running = (running + ((UInt32(row[i]) << 8) | row[i + 1])) & 0xFFFFu;
      row[i] = static_cast<unsigned char>(running >> 8);
      row[i + 1] = static_cast<unsigned char>(running);
    }
  }
}

}  // namespace psd
