/*
 * Holds the inner loops that work on raw pixel buffers: reordering samples between interleaved and
 * planar layouts, painting chequerboards, converting a colour to Lab bytes, blending inks through
 * tables, and expanding one channel to 24- or 32-bit pixels. The functions keep no state; the
 * caller supplies the buffers with their row, column and plane steps in bytes, and sizes them. The
 * planar-to-interleaved entry points share one loop, and the chequer painters share one test for
 * the colour of a square. BuildAlphaGammaTable fills ink tables of the form that calcAlphaCMYKLine
 * reads.
 */
#include "pixels/PixelKernels.h"

#include <cmath>
#include <cstring>

#include "foundation/Utilities.h"

namespace {

using pixelkernels::Load16;
using pixelkernels::Store16;

// Channel 0 is the mask's top bit, channel 1 the next one down. The bound comes first because a
// shift by 32 or more is undefined; channels from 32 on therefore count as hidden.
bool ChannelShown(SInt32 mask, SInt32 channel) {
  return channel < 32 && (UInt32(mask) & (0x80000000u >> channel)) != 0;
}

// Planar to 8-bit interleaved, sampleBytes 1 or 2.
void PlanarToInterleaved(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                         SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                         SInt32 channelMask, SInt32 channels, int sampleBytes, bool flip) {
  if (!source || !destination || width <= 0 || height <= 0 || channels <= 0) return;
  // One channel at a time: each pass fills every channels-th byte of the destination, starting at
  // byte i of the row, so after the last pass no byte of a pixel is left unwritten.
  for (SInt32 i = 0; i < channels; ++i) {
    const bool shown = ChannelShown(channelMask, i);
    // Just the first four channels are complemented; a fifth or later one is copied as it stands,
    // even in the flip variants.
    const bool complement = flip && i < 4;
    for (SInt32 row = 0; row < height; ++row) {
      const unsigned char* s = source + SInt64(i) * sourcePlaneBytes + SInt64(row) * sourceRowBytes;
      unsigned char* d = destination + SInt64(row) * destinationRowBytes + i;
      for (SInt32 x = 0; x < width; ++x, d += channels) {
        // A hidden channel is written as 0 in the flip variants too, not as 255. The pointer
        // advances in the loop header, so `continue` still moves on to the next pixel.
        if (!shown) {
          *d = 0;
          continue;
        }
        // 16-bit samples are cut to their high byte without rounding: 0x80FF gives 0x80. Samples
        // of a plane must lie side by side, as there is no column step.
        unsigned char v = sampleBytes == 1 ? s[x] : static_cast<unsigned char>(Load16(s + 2 * SInt64(x)) >> 8);
        *d = complement ? static_cast<unsigned char>(255 - v) : v;
      }
    }
  }
}

// Whether pixel (x, y) of the image is an odd square of the chequerboard.
inline bool OddSquare(SInt32 x, SInt32 y, UInt32 s) { return ((UInt32(x) & s) != 0) != ((UInt32(y) & s) != 0); }

// OddSquare tests a single bit of each coordinate, so a square size has to be a power of two.
// Sizes other than 4 and 8 are logged and the painters then return with the buffer untouched.
bool SquareSizeSupported(UInt32 squareSize) {
  if (squareSize == 4 || squareSize == 8) return true;
  LOGPROC("unsupported checkerSquareSize [%d]", squareSize);
  return false;
}

// Calls fill(pixelOffset, odd) for every pixel of the area.
template <class Fill>
void ForEachSquarePixel(UInt32 squareSize, SInt32 colBytes, SInt32 rowBytes, const CRect& bounds, Fill fill) {
  // Squares are chosen by image coordinates but offsets count from the area's corner, so
  // separately painted areas join without a seam. With squares of 8, pixel (8, 0) is odd and (8,
  // 8) is not, wherever the area starts. An empty area paints nothing.
  const SInt32 top = tolong(bounds.top), left = tolong(bounds.left);
  const SInt32 bottom = tolong(bounds.bottom), right = tolong(bounds.right);
  for (SInt32 y = top; y < bottom; ++y) {
    const SInt64 rowOffset = SInt64(y - top) * rowBytes;
    for (SInt32 x = left; x < right; ++x) fill(rowOffset + SInt64(x - left) * colBytes, OddSquare(x, y, squareSize));
  }
}

// The tinted value of one component: 255 - round((255 - c) * w / 255).
inline unsigned char Tint(unsigned char component, int w) {
  // Adding 128 and then x / 256 before the shift divides by 255 with rounding, without a division
  // by 255. For component 55 and w 128: x = 25728, plus 100 is 25828, shifted 100, result 155. A w
  // of 0 gives 255 and a w of 255 gives the component itself.
  const int x = (255 - component) * w + 128;
  return static_cast<unsigned char>(255 - ((x + x / 256) >> 8));
}

// An 8-bit sample of a channel of depth 8 or 16 (16-bit samples give their
// most significant byte).
inline unsigned char Sample(const unsigned char* p, SInt32 depth) {
  return depth == 16 ? static_cast<unsigned char>(Load16(p) >> 8) : *p;
}

}  // namespace

// Splits interleaved 8-bit pixels into planes. The source holds `planes` bytes per pixel with no
// gap between pixels; row p * destinationPlaneBytes + y * destinationRowBytes of the destination
// receives sample p of row y.
void swizzle8bit(const unsigned char* source, UInt32 width, UInt32 height, UInt32 sourceRowBytes,
                 unsigned char* destination, UInt32 destinationRowBytes, UInt32 destinationPlaneBytes,
                 UInt32 planes) {
  if (!source || !destination) return;
  for (UInt32 y = 0; y < height; ++y) {
    const unsigned char* s = source + UInt64(y) * sourceRowBytes;
    for (UInt32 p = 0; p < planes; ++p) {
      unsigned char* d = destination + UInt64(p) * destinationPlaneBytes + UInt64(y) * destinationRowBytes;
      // With 3 planes, pixel 2 of plane 1 comes from byte 2 * 3 + 1 = 7. The index is widened to
      // 64 bits so that it cannot wrap.
      for (UInt32 x = 0; x < width; ++x) d[x] = s[UInt64(x) * planes + p];
    }
  }
}

void swizzle16bit(const unsigned char* source, UInt32 width, UInt32 height, UInt32 sourceRowBytes,
                  unsigned char* destination, UInt32 destinationRowBytes, UInt32 destinationPlaneBytes,
                  UInt32 planes) {
  if (!source || !destination) return;
  for (UInt32 y = 0; y < height; ++y) {
    const unsigned char* s = source + UInt64(y) * sourceRowBytes;
    for (UInt32 p = 0; p < planes; ++p) {
      unsigned char* d = destination + UInt64(p) * destinationPlaneBytes + UInt64(y) * destinationRowBytes;
      // Samples move as two raw bytes, which keeps their byte order and asks no alignment of
      // either buffer. Row and plane steps are in bytes, hence the factor 2 on the sample index
      // alone.
      for (UInt32 x = 0; x < width; ++x) std::memcpy(d + 2 * UInt64(x), s + 2 * (UInt64(x) * planes + p), 2);
    }
  }
}

void swizzleNc8d(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                 SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes, SInt32 channelMask,
                 SInt32 channels) {
  PlanarToInterleaved(width, height, source, destination, sourceRowBytes, sourcePlaneBytes, destinationRowBytes,
                      channelMask, channels, 1, false);
}

void swizzleNc8dflip(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                     SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                     SInt32 channelMask, SInt32 channels) {
  PlanarToInterleaved(width, height, source, destination, sourceRowBytes, sourcePlaneBytes, destinationRowBytes,
                      channelMask, channels, 1, true);
}

// The source samples are 16-bit but the destination is 8-bit: each pixel takes `channels` bytes
// there, not twice that.
void swizzleNc16d(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                  SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes, SInt32 channelMask,
                  SInt32 channels) {
  PlanarToInterleaved(width, height, source, destination, sourceRowBytes, sourcePlaneBytes, destinationRowBytes,
                      channelMask, channels, 2, false);
}

void swizzleNc16dflip(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                      SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                      SInt32 channelMask, SInt32 channels) {
  PlanarToInterleaved(width, height, source, destination, sourceRowBytes, sourcePlaneBytes, destinationRowBytes,
                      channelMask, channels, 2, true);
}

// Each use defines a function with a fixed channel count, sample size and flip, passed on to the
// shared loop. A change to the loop's parameters has to be made here and in the four swizzleNc
// functions.
#define KELVANE_DEFINE_SWIZZLE(name, channels, sampleBytes, flip)                                              \
  void name(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,              \
            SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes, SInt32 channelMask) {  \
    PlanarToInterleaved(width, height, source, destination, sourceRowBytes, sourcePlaneBytes,                  \
                        destinationRowBytes, channelMask, channels, sampleBytes, flip);                        \
  }
// The table of variants: channel count, bytes per source sample, and whether the first four
// channels are complemented. The name and the three arguments must be kept in step by hand.
KELVANE_DEFINE_SWIZZLE(swizzle4c8d, 4, 1, false)
KELVANE_DEFINE_SWIZZLE(swizzle5c8d, 5, 1, false)
KELVANE_DEFINE_SWIZZLE(swizzle6c8d, 6, 1, false)
KELVANE_DEFINE_SWIZZLE(swizzle4c8dflip, 4, 1, true)
KELVANE_DEFINE_SWIZZLE(swizzle5c8dflip, 5, 1, true)
KELVANE_DEFINE_SWIZZLE(swizzle6c8dflip, 6, 1, true)
KELVANE_DEFINE_SWIZZLE(swizzle4c16d, 4, 2, false)
KELVANE_DEFINE_SWIZZLE(swizzle5c16d, 5, 2, false)
KELVANE_DEFINE_SWIZZLE(swizzle6c16d, 6, 2, false)
KELVANE_DEFINE_SWIZZLE(swizzle4c16dflip, 4, 2, true)
KELVANE_DEFINE_SWIZZLE(swizzle5c16dflip, 5, 2, true)
KELVANE_DEFINE_SWIZZLE(swizzle6c16dflip, 6, 2, true)
#undef KELVANE_DEFINE_SWIZZLE

void ApplyGreyscaleChecquerPattern(unsigned char first, unsigned char second, UInt32 squareSize,
                                   unsigned char* buffer, SInt32 colBytes, SInt32 rowBytes, const CRect& bounds) {
  if (!buffer || !SquareSizeSupported(squareSize)) return;
  // Here `first` goes to the odd squares and `second` to the square at the image's origin; the RGB
  // and CMYK painters assign them the other way round.
  ForEachSquarePixel(squareSize, colBytes, rowBytes, bounds,
                     [&](SInt64 at, bool odd) { buffer[at] = odd ? first : second; });
}

void ApplyG16ChecquerPattern(unsigned char first, unsigned char second, UInt32 squareSize, unsigned char* buffer,
                             SInt32 colBytes, SInt32 rowBytes, const CRect& bounds) {
  if (!buffer || !SquareSizeSupported(squareSize)) return;
  ForEachSquarePixel(squareSize, colBytes, rowBytes, bounds,
                     [&](SInt64 at, bool odd) { Store16(buffer + at, odd ? first : second); });
}

void ApplyRGBChecquerPattern(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                             unsigned char g2, unsigned char b2, UInt32 squareSize, unsigned char* buffer,
                             SInt32 colBytes, SInt32 rowBytes, SInt32 planeBytes, const CRect& bounds) {
  if (!buffer || !SquareSizeSupported(squareSize)) return;
  const unsigned char firstColour[3] = {r1, g1, b1};
  const unsigned char secondColour[3] = {r2, g2, b2};
  ForEachSquarePixel(squareSize, colBytes, rowBytes, bounds, [&](SInt64 at, bool odd) {
    const unsigned char* colour = odd ? secondColour : firstColour;
    // colBytes steps between pixels and planeBytes between components, so the same loop serves
    // interleaved pixels (3 and 1, say) and separate planes (1 and the size of a plane).
    for (int c = 0; c < 3; ++c) buffer[at + SInt64(c) * planeBytes] = colour[c];
  });
}

void ApplyRGB16ChecquerPattern(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                               unsigned char g2, unsigned char b2, UInt32 squareSize, unsigned char* buffer,
                               SInt32 colBytes, SInt32 rowBytes, SInt32 planeBytes, const CRect& bounds) {
  if (!buffer || !SquareSizeSupported(squareSize)) return;
  const unsigned char firstColour[3] = {r1, g1, b1};
  const unsigned char secondColour[3] = {r2, g2, b2};
  ForEachSquarePixel(squareSize, colBytes, rowBytes, bounds, [&](SInt64 at, bool odd) {
    const unsigned char* colour = odd ? secondColour : firstColour;
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 255 becomes
    // 65535, so full white stays full.
    for (int c = 0; c < 3; ++c) Store16(buffer + at + SInt64(c) * planeBytes, UInt16(colour[c] * 257));
  });
}

void ApplyCMYKChecquerPattern(const unsigned char* first, const unsigned char* second, UInt32 squareSize,
                              unsigned char* buffer, SInt32 colBytes, SInt32 rowBytes, SInt32 planeBytes,
                              const CRect& bounds) {
  // The colours are pointers to four components each and are read inside the loop, so they are
  // checked along with the buffer.
  if (!buffer || !first || !second || !SquareSizeSupported(squareSize)) return;
  ForEachSquarePixel(squareSize, colBytes, rowBytes, bounds, [&](SInt64 at, bool odd) {
    const unsigned char* colour = odd ? second : first;
    for (int c = 0; c < 4; ++c) buffer[at + SInt64(c) * planeBytes] = colour[c];
  });
}

void ApplyBitMapChecquerPattern(bool first, bool second, UInt32 squareSize, unsigned char* buffer,
                                SInt32 rowBytes, const CRect& bounds) {
  if (!buffer || !SquareSizeSupported(squareSize)) return;
  // Bit positions count from the area's left edge; colBytes 0 keeps the
  // byte offset at the row start and the bit index carries the column.
  const SInt32 left = tolong(bounds.left);
  const SInt32 top = tolong(bounds.top);
  const SInt32 bottom = tolong(bounds.bottom), right = tolong(bounds.right);
  for (SInt32 y = top; y < bottom; ++y) {
    unsigned char* row = buffer + SInt64(y - top) * rowBytes;
    for (SInt32 x = left; x < right; ++x) {
      const bool set = OddSquare(x, y, squareSize) ? first : second;
      const SInt32 bit = x - left;
      // The leftmost pixel is the top bit of a byte: column 10 is bit 0x20 of byte 1. Bits are set
      // but never cleared here, so pixels of a false colour keep what the buffer held; the caller
      // has to supply it zeroed.
      if (set) row[bit >> 3] |= static_cast<unsigned char>(0x80u >> (bit & 7));
    }
  }
}

void RGB2LAB(unsigned char r, unsigned char g, unsigned char b, unsigned char* L, unsigned char* a,
             unsigned char* bOut) {
  // The components are used linearly, with no gamma removed first. The divisors for X and Z bring
  // white close to 1 on all three axes, which leaves greys near the middle of a and b.
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double X = (0.418 * R + 0.363 * G + 0.183 * B) / 0.9642;
  const double Y = 0.213 * R + 0.715 * G + 0.072 * B;
  const double Z = (0.015 * R + 0.09 * G + 0.72 * B) / 0.8249;
  // Small values take a straight line instead of the cube root; the two branches meet at about
  // 0.207.
  auto f = [](double t) { return t > 0.008856 ? std::pow(t, 0.3333) : 7.787 * t + 0.13793103448275862; };
  auto toByte = [](double v) -> unsigned char {
    // Written as a negated test so that a NaN also ends as 0. Values between the limits are
    // truncated, not rounded.
    if (!(v >= 0.0)) return 0;
    if (v >= 1.0) return 255;
    return static_cast<unsigned char>(v * 255.0);
  };
  const double fx = f(X), fy = f(Y), fz = f(Z);
  // L is scaled from 0..100 to 0..1, while a and b are shifted by 128 and divided by 256. Black
  // has equal fx, fy and fz, so it gives L 0 and a and b of 0.5 * 255 = 127.5, stored as 127.
  const double lValue = (116.0 * fy - 16.0) / 100.0;
  const double aValue = ((fx - fy) * 500.0 + 128.0) / 256.0;
  const double bValue = ((fy - fz) * 200.0 + 128.0) / 256.0;
  *L = toByte(lValue);
  *a = toByte(aValue);
  *bOut = toByte(bValue);
}

void BuildAlphaGammaTable(const UInt16* gamma, UInt16* outC, UInt16* outM, UInt16* outY, UInt16* outK, UInt16 c,
                          UInt16 m, UInt16 y, UInt16 k, double opacity) {
  if (!gamma || !outC || !outM || !outY || !outK) return;
  // The opacity in 1.15 fixed point.
  const SInt64 o = SInt64(opacity * 8388608.0) >> 8;
  UInt16* const tables[4] = {outC, outM, outY, outK};
  const SInt64 inks[4] = {c, m, y, k};
  for (int i = 255; i >= 0; --i) {
    SInt64 h = SInt16(gamma[i]);
    // Gamma entries are 1.15 fractions too; those of 0x8000 and above turn negative as SInt16 and
    // are held at 0x7FFF, just under 1.
    if (h < 0) h = 0x7FFF;
    for (int p = 0; p < 4; ++p) {
      const SInt64 base = (inks[p] * h + 0x4000) >> 15;
      // Starts from the ink scaled by gamma and moves it towards the full ink by the opacity;
      // 0x4000 rounds both products. For ink 40000, gamma 0x4000 and opacity 0.5: base is 20000
      // and the entry 30000. At opacity 1 every entry is the ink itself, at 0 it is the base.
      tables[p][i] = UInt16(base + ((o * (inks[p] - base) + 0x4000) >> 15));
    }
  }
}

void calcAlphaCMYKLine(SInt32 width, const unsigned char* alpha, unsigned char* c, unsigned char* m,
                       unsigned char* y, unsigned char* k, const UInt16* tableC, const UInt16* tableM,
                       const UInt16* tableY, const UInt16* tableK, const UInt16* weights, SInt32 alphaStep,
                       SInt32 planeStep, bool inverted) {
  if (!alpha || !c || !m || !y || !k || !tableC || !tableM || !tableY || !tableK || !weights) return;
  unsigned char* const planes[4] = {c, m, y, k};
  const UInt16* const tables[4] = {tableC, tableM, tableY, tableK};
  for (SInt32 i = 0; i < width; ++i) {
    const unsigned char a = alpha[SInt64(i) * alphaStep];
    // Alpha 255 leaves the pixel as it was, so entry 0 of `weights` is never read.
    if (a == 255) continue;
    // Brings a 1.15 weight down to 0..255; 32768 would give 256, hence the cap.
    int s = weights[255 - a] >> 7;
    if (s > 255) s = 255;
    for (int p = 0; p < 4; ++p) {
      unsigned char& byte = planes[p][SInt64(i) * planeStep];
      // Inverted planes store 255 minus the ink, so the byte is turned into an ink amount before
      // the table lookup and the blend, and turned back when it is stored.
      const int v = inverted ? 255 - byte : byte;
      const int t = tables[p][v] >> 8;
      const int x = s * (t - v) + 128;
      // Moves v towards the table's value by s / 255, rounded. With v 100, t 200 and s 128: x is
      // 12928, (12928 + 50) >> 8 is 50, and r is 150. When t is below v, x is negative and the
      // shifts must keep its sign.
      const int r = v + ((x + (x >> 8)) >> 8);
      byte = static_cast<unsigned char>(inverted ? 255 - r : r);
    }
  }
}

void copySingleAlphaDIB(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourceRowBytes,
                        unsigned char* destination, SInt32 destinationRowBytes, SInt32 depth) {
  if (!source || !destination || (depth != 8 && depth != 16)) return;
  const SInt32 step = (depth + 7) / 8;
  for (SInt32 row = 0; row < height; ++row) {
    const unsigned char* s = source + SInt64(row) * sourceRowBytes;
    // Rows are written bottom-up: of 10 source rows, row 0 lands in destination row 9. Any padding
    // after the 3 * width bytes of a row is left alone.
    unsigned char* d = destination + SInt64(height - 1 - row) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x, d += 3) {
      const unsigned char v = Sample(s + SInt64(x) * step, depth);
      d[0] = d[1] = d[2] = v;
    }
  }
}

void copySingleAlphaARGB(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourceRowBytes,
                         unsigned char* destination, SInt32 destinationRowBytes, SInt32 depth) {
  if (!source || !destination || (depth != 8 && depth != 16)) return;
  const SInt32 step = (depth + 7) / 8;
  for (SInt32 row = 0; row < height; ++row) {
    const unsigned char* s = source + SInt64(row) * sourceRowBytes;
    // Rows keep their order here, unlike in the DIB variants, and a pixel takes four bytes.
    unsigned char* d = destination + SInt64(row) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x, d += 4) {
      const unsigned char v = Sample(s + SInt64(x) * step, depth);
      // The leading byte is not taken from the source; it is 0 for every pixel.
      d[0] = 0;
      d[1] = d[2] = d[3] = v;
    }
  }
}

void copySingleAlphaDIBColour(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourceRowBytes,
                              unsigned char* destination, SInt32 destinationRowBytes, unsigned char r,
                              unsigned char g, unsigned char b, SInt32 depth) {
  if (!source || !destination || (depth != 8 && depth != 16)) return;
  const SInt32 step = (depth + 7) / 8;
  for (SInt32 row = 0; row < height; ++row) {
    const unsigned char* s = source + SInt64(row) * sourceRowBytes;
    unsigned char* d = destination + SInt64(height - 1 - row) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x, d += 3) {
      // The sample is inverted into a tint strength: 255 gives white and 0 gives the full colour.
      const int w = 255 - Sample(s + SInt64(x) * step, depth);
      // Bytes go out blue, green, red, the reverse of the parameters' order.
      d[0] = Tint(b, w);
      d[1] = Tint(g, w);
      d[2] = Tint(r, w);
    }
  }
}

void copySingleAlphaARGBColour(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourceRowBytes,
                               unsigned char* destination, SInt32 destinationRowBytes, unsigned char r,
                               unsigned char g, unsigned char b, SInt32 depth) {
  // The depth is checked before the pointers, so an unsupported depth is logged even when a buffer
  // is null; the three functions above return without a message.
  if (depth != 8 && depth != 16) {
    LOGPROC("srcdepth of %d not handled", depth);
    return;
  }
  if (!source || !destination) return;
  const SInt32 step = (depth + 7) / 8;
  for (SInt32 row = 0; row < height; ++row) {
    const unsigned char* s = source + SInt64(row) * sourceRowBytes;
    unsigned char* d = destination + SInt64(row) * destinationRowBytes;
    for (SInt32 x = 0; x < width; ++x, d += 4) {
      const int w = 255 - Sample(s + SInt64(x) * step, depth);
      // Same tint as the DIB form, but the colour follows a zero byte in red, green, blue order.
      d[0] = 0;
      d[1] = Tint(r, w);
      d[2] = Tint(g, w);
      d[3] = Tint(b, w);
    }
  }
}
