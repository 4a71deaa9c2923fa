// Row builders and compressors of the picture writer.  The three line
// builders lay one row of red, green and blue samples out as interleaved
// 8-bit triples, 16-bit x5-5-5 words or a component-planar block; a colour
// hidden by the visible-channel mask (bit 31 red, 30 green, 29 blue)
// contributes zeros, and with no colour visible nothing is written.
// packtype2 compresses 16-bit pixels (pack type 3), pack3bits writes a
// whole row record of a 32-bit picture from three component rows (pack
// type 4).
#pragma once

#include "toolbox/MacTypes.h"

namespace display {

// Pixel i: R = src[i colBytes], G = R + planeBytes, B = R + 2 planeBytes.
void Pack8BitRGBLine(SInt32 n, const unsigned char* src, SInt32 planeBytes, SInt32 colBytes,
                     unsigned char* dst, UInt32 visibleMask);
// dst[i] = (R >> 3) << 10 | (G >> 3) << 5 | B >> 3, in host byte order.
void PackR5G5B5Line(SInt32 n, const unsigned char* src, SInt32 planeBytes, SInt32 colBytes,
                    UInt16* dst, UInt32 visibleMask);
// dst[i] = R, dst[n + i] = G, dst[2n + i] = B.
void PackRGBLineInterleaved(SInt32 n, const unsigned char* src, SInt32 planeBytes, SInt32 colBytes,
                            unsigned char* dst, UInt32 visibleMask);

// Most bytes packtype2 writes for n words, and the packed bytes of n bytes.
constexpr SInt32 PackType2Bound(SInt32 n) { return n <= 0 ? 0 : 2 * n + (n + 127) / 128; }
constexpr SInt32 PackBytesBound(SInt32 n) { return n <= 0 ? 0 : n + (n + 127) / 128; }

// Groups of words: flag f 0-127 then f + 1 literal words, or flag 129-255
// then one word standing for 257 - f copies.  Words high byte first.
// Answers the bytes written (0 for n <= 0).
SInt32 packtype2(const UInt16* row, unsigned char* out, SInt32 n);
// PackBits of n bytes under the same grouping rules (runs of three or more
// equal bytes repeat, pairs stay literal).  Answers the bytes written.
SInt32 packbytes(const unsigned char* src, unsigned char* out, SInt32 n);
// A 32-bit row record: count (one byte when rowBytes <= 250, else a
// big-endian word) and the PackBits of the red, green and blue rows (at
// red, red + planeStep, red + 2 planeStep) as one sequence.  Answers the
// record's size.
SInt32 pack3bits(const unsigned char* red, unsigned char* out, SInt32 planeStep, SInt32 rowBytes,
                 SInt32 width);

}  // namespace display
