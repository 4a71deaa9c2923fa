// Overlay of alpha and spot channels onto display buffers: the kernels of
// each destination layout and the engine operations that walk a tile's
// extra channels (BlendAlphas) or show one channel alone (SingleAlpha).
#include "pixels/AlphaOverlay.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/ColorDither.h"
#include "pixels/PixelKernels.h"

namespace {

// d + (c - d) * amount / 255, the division truncating toward zero.
unsigned char Toward(SInt32 d, SInt32 c, SInt32 amount) {
  // The product is formed before the division, to keep the fraction. With d 200, c 100 and amount
  // 128, -12800 / 255 gives -50 and the result is 150. Amount 0 leaves d and 255 gives exactly c;
  // between them the result cannot leave the range from d to c, so no clamp is needed.
  return static_cast<unsigned char>(d + (c - d) * amount / 255);
}

// Divides by 255 to the nearest integer without a division: 200 becomes (328 + 1) >> 8 = 1, and
// 12800 becomes (12928 + 50) >> 8 = 50. Negative values work too, as the shift is arithmetic.
SInt32 Div255Round(SInt32 x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// The high byte of entry v of a solidity table.
SInt32 TableByte(const UInt16* table, SInt32 v) { return table ? table[v] >> 8 : v; }

// The spot-ink rule: d + (T[d] - d) * (255 - a) / 255, at most 255.
unsigned char SpotInk(SInt32 d, const UInt16* table, SInt32 a) {
  // Sample 255 leaves d and sample 0 gives the table's value. Without a table TableByte returns d
  // itself, so the pixel does not change. With d 200, a table byte of 100 and a 127, -100 * 128 /
  // 255 gives -50 and the result is 150.
  const SInt32 v = d + (TableByte(table, d) - d) * (255 - a) / 255;
  return static_cast<unsigned char>(std::clamp(v, 0, 255));
}

// Tint amount of an alpha sample for a channel opacity.
SInt32 TintAmount(SInt32 o16, SInt32 a) { return SInt32((SInt64(o16) * (255 - a)) >> 16); }

// Pixels are put together byte by byte, high byte first, so neither the machine's byte order nor
// the pointer's alignment matters. Store555 writes the same order.
UInt32 Load555(const unsigned char* p) { return (UInt32(p[0]) << 8) | p[1]; }

void Store555(unsigned char* p, SInt32 r, SInt32 g, SInt32 b) {
  // Red goes to bits 10 to 14, green to 5 to 9 and blue to 0 to 4.
  const UInt32 v = (Reduce5(static_cast<unsigned char>(r)) << 10) | (Reduce5(static_cast<unsigned char>(g)) << 5) |
                   Reduce5(static_cast<unsigned char>(b));
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// Colour bytes at the start of a destination pixel of a layout that keeps
// extra channels after them (0 for layouts with fixed pixels).
SInt32 ColourBytes(TAlphaBlendChannelLayout layout) {
  // BlendAlphas uses this to decide where a hidden channel's samples may be kept; 0 means that the
  // layout has no room for them.
  switch (layout) {
    case kAlphaLayoutRGB: return 3;
    case kAlphaLayoutCMYK:
    case kAlphaLayoutCMYKInk: return 4;
    default: return 0;
  }
}

}  // namespace

unsigned char AlphaSource::Sample(SInt32 x, SInt32 y) const {
  // Offsets are computed in 64 bits, since row number times row bytes can pass 32 bits in a large
  // image.
  const unsigned char* p = plane + SInt64(y) * rowBytes + SInt64(x) * colBytes;
  if (depth == 16) {
    // Copied out with memcpy because the address may be odd. The value is in the machine's own
    // byte order and its high byte is kept, so 0x80FF reads as 0x80. Every depth other than 16 is
    // read as a single byte.
    UInt16 v;
    std::memcpy(&v, p, 2);
    return static_cast<unsigned char>(v >> 8);
  }
  return *p;
}

// ---- Kernels ----

void BlendARGB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      // Sample 255 means no coverage throughout these kernels; skipping it here also leaves the
      // pixel's first byte alone.
      if (a == 255) continue;
      // TintAmount joins coverage and opacity on a scale to 255: sample 55 at half opacity (o16
      // 32768) gives 32768 * 200 >> 16 = 100, and sample 0 at full opacity (65536) gives 255.
      const SInt32 amount = TintAmount(look.o16, a);
      unsigned char* p = row + SInt64(x) * 4;
      // The leading byte is cleared in every pixel the channel touches; BlendSpotAlpha_ARGB leaves
      // it as it was.
      p[0] = 0;
      for (SInt32 c = 0; c < 3; ++c) p[1 + c] = Toward(p[1 + c], look.rgb[c], amount);
    }
  }
}

namespace {

void MultiplyRRGGBB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  // The three colour planes follow one another without a gap, each height times rowBytes long.
  // With 100 rows of 640 bytes, green starts at 64000 and blue at 128000. A buffer with another
  // plane spacing cannot be passed here.
  const SInt64 planeBytes = SInt64(dst.height) * dst.rowBytes;
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      if (a == 255) continue;
      const SInt32 amount = TintAmount(look.o16, a);
      for (SInt32 c = 0; c < 3; ++c) {
        unsigned char& d = row[c * planeBytes + x];
        d = Toward(d, look.rgb[c], amount);
      }
    }
  }
}

// Same planar walk as MultiplyRRGGBB, but the target colour comes from the solidity tables, looked
// up by the pixel's present value. The look's rgb and o16 are not read.
void SpotRRGGBB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  const SInt64 planeBytes = SInt64(dst.height) * dst.rowBytes;
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      if (a == 255) continue;
      for (SInt32 c = 0; c < 3; ++c) {
        unsigned char& d = row[c * planeBytes + x];
        d = SpotInk(d, look.solidity[c], a);
      }
    }
  }
}

}  // namespace

void BlendMultiplyAlpha_RRGGBB_s8(const AlphaSource& src, const AlphaDestination& dst,
                                  const AlphaChannelLook& look) {
  // The depth is set on a copy, so the caller's source keeps its own; this entry point reads bytes
  // whatever depth it was given.
  AlphaSource s = src;
  s.depth = 8;
  MultiplyRRGGBB(s, dst, look);
}

void BlendMultiplyAlpha_RRGGBB_s16(const AlphaSource& src, const AlphaDestination& dst,
                                   const AlphaChannelLook& look) {
  AlphaSource s = src;
  s.depth = 16;
  MultiplyRRGGBB(s, dst, look);
}

void BlendSpotAlpha_RRGGBB_s8(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  AlphaSource s = src;
  s.depth = 8;
  SpotRRGGBB(s, dst, look);
}

void BlendSpotAlpha_RRGGBB_s16(const AlphaSource& src, const AlphaDestination& dst,
                               const AlphaChannelLook& look) {
  AlphaSource s = src;
  s.depth = 16;
  SpotRRGGBB(s, dst, look);
}

void BlendAlphaRRGGBB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look,
                      bool spot) {
  switch (src.depth) {
    case 8:
      if (spot) {
        BlendSpotAlpha_RRGGBB_s8(src, dst, look);
      } else {
        BlendMultiplyAlpha_RRGGBB_s8(src, dst, look);
      }
      break;
    case 16:
      if (spot) {
        BlendSpotAlpha_RRGGBB_s16(src, dst, look);
      } else {
        BlendMultiplyAlpha_RRGGBB_s16(src, dst, look);
      }
      break;
    // Sample would take an unknown depth for bytes; here it is refused instead.
    default: throw CLoggingException("BlendAlphaRRGGBB", "unsupported source depth (%" PRId32 ")", src.depth);
  }
}

void BlendAlphaTint(const AlphaSource& src, const AlphaDestination& dst, const unsigned char* colour, SInt32 bytes,
                    SInt32 o16) {
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      // The sample acts as a switch: any value other than 255 tints the pixel by the channel's
      // opacity alone, with no grading by coverage.
      if (src.Sample(x, y) == 255) continue;
      unsigned char* p = row + SInt64(x) * dst.colBytes;
      for (SInt32 c = 0; c < bytes; ++c) {
        const SInt64 d = p[c];
        // From 100 towards 200 at o16 32768 this adds 100 * 32768 >> 16 = 50. The shift rounds
        // down, also for negative differences, where Toward would truncate toward zero. The 64-bit
        // product leaves room for an o16 far above 65536.
        p[c] = static_cast<unsigned char>(d + (((SInt64(colour[c]) - d) * o16) >> 16));
      }
    }
  }
}

void BlendSpotAlpha_RGB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  // The weights add up to 16384, that is 1 << 14, so white gives exactly 255; the 8192 rounds to
  // nearest.
  const SInt32 L = (4915 * look.rgb[0] + 9667 * look.rgb[1] + 1802 * look.rgb[2] + 8192) >> 14;
  const SInt32 p = SInt32(std::clamp(look.opacity, 0.0, 1.0) * 255.0);
  // The strength rises from the ink's own lightness at opacity 0 towards 255 at full opacity. For
  // L 100 and p 255 it is 100 + (155 * 255 >> 8) = 254. A light ink therefore keeps covering even
  // at low opacity.
  const SInt32 t = L + (((255 - L) * p) >> 8);
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      // Sample 255 gives v 0, which leaves the pixel unchanged, so this loop needs no skip. Sample
      // 0 gives t itself.
      const SInt32 v = Div255Round((255 - a) * t);
      unsigned char* px = row + SInt64(x) * dst.colBytes;
      for (SInt32 c = 0; c < 3; ++c) {
        const SInt32 d = px[c];
        px[c] = static_cast<unsigned char>(std::clamp(d + Div255Round(v * (look.rgb[c] - d)), 0, 255));
      }
    }
  }
}

void BlendSpotAlpha_CMYK(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look,
                         bool ink) {
  // The line kernel works through the gamma table; without one the channel is not drawn and the
  // destination stays as it is.
  if (!look.gamma) return;
  // The tables hold 256 entries; one more is kept for kernels that look
  // one entry ahead.
  UInt16 tables[4][257];
  UInt16 components[4];
  for (SInt32 c = 0; c < 4; ++c) components[c] = UInt16(look.cmyk16[c]);
  // Opacity below full needs tables that vary by entry. At exactly 1.0 every entry is the plain
  // ink component, and filling the tables with it lets one kernel serve both cases.
  if (look.opacity != 1.0) {
    BuildAlphaGammaTable(look.gamma, tables[0], tables[1], tables[2], tables[3], components[0], components[1],
                         components[2], components[3], look.opacity);
    // The extra entry repeats the last one, so looking ahead from entry 255 finds the same value.
    for (SInt32 c = 0; c < 4; ++c) tables[c][256] = tables[c][255];
  } else {
    for (SInt32 c = 0; c < 4; ++c) std::fill(tables[c], tables[c] + 257, components[c]);
  }
  // Each row's samples are first gathered as packed bytes, so calcAlphaCMYKLine need not know the
  // source depth or column step. The clamp keeps a negative width from turning into a huge size.
  std::vector<unsigned char> alpha(size_t(std::max<SInt32>(dst.width, 0)));
  for (SInt32 y = 0; y < dst.height; ++y) {
    for (SInt32 x = 0; x < dst.width; ++x) alpha[size_t(x)] = src.Sample(x, y);
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    // The four components start one byte apart and share the step dst.colBytes, so bytes beyond
    // the fourth in a pixel are passed over.
    calcAlphaCMYKLine(dst.width, alpha.data(), row, row + 1, row + 2, row + 3, tables[0], tables[1], tables[2],
                      tables[3], look.gamma, 1, dst.colBytes, ink);
  }
}

void BlendSpotAlpha_ARGB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look,
                         bool grey) {
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      if (a == 255) continue;
      // With a gamma table the coverage follows its curve, and the shift by 7 brings the entry to
      // the scale Toward expects: 32640 gives 255. Without a table the coverage is linear.
      const SInt32 f = look.gamma ? (look.gamma[255 - a] >> 7) : 255 - a;
      unsigned char* p = row + SInt64(x) * 4;
      if (grey) {
        // The grey is worked out before any byte is stored, since it depends on all three old
        // values. The weights are those of BlendSpotAlpha_RGB.
        const SInt32 g = (4915 * TableByte(look.solidity[0], p[1]) + 9667 * TableByte(look.solidity[1], p[2]) +
                          1802 * TableByte(look.solidity[2], p[3]) + 8192) >>
                         14;
        // Full coverage takes the target directly, so the result does not depend on the gamma
        // table's last entry giving exactly 255.
        for (SInt32 c = 1; c <= 3; ++c) p[c] = (a == 0) ? static_cast<unsigned char>(g) : Toward(p[c], g, f);
      } else {
        for (SInt32 c = 0; c < 3; ++c) {
          const SInt32 t = TableByte(look.solidity[c], p[1 + c]);
          p[1 + c] = (a == 0) ? static_cast<unsigned char>(t) : Toward(p[1 + c], t, f);
        }
      }
    }
  }
}

void BlendR5G5R5(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      if (a == 255) continue;
      const SInt32 amount = TintAmount(look.o16, a);
      unsigned char* p = row + SInt64(x) * 2;
      const UInt32 v = Load555(p);
      // Each 5-bit component is widened to 8 bits for the blend and reduced again on storing:
      // 0x7C00 holds red 31 and no green or blue. Skipped pixels avoid this round trip.
      const SInt32 rgb[3] = {Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31)};
      Store555(p, Toward(rgb[0], look.rgb[0], amount), Toward(rgb[1], look.rgb[1], amount),
               Toward(rgb[2], look.rgb[2], amount));
    }
  }
}

// Handles the same two-byte 5-5-5 pixels as BlendR5G5R5, with the spot-ink rule in place of the
// tint. BlendAlphas picks it for 4 bits per channel.
void BlendSpotAlpha_4BitRGB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look) {
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = 0; x < dst.width; ++x) {
      const SInt32 a = src.Sample(x, y);
      if (a == 255) continue;
      unsigned char* p = row + SInt64(x) * 2;
      const UInt32 v = Load555(p);
      const SInt32 rgb[3] = {Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31)};
      Store555(p, SpotInk(rgb[0], look.solidity[0], a), SpotInk(rgb[1], look.solidity[1], a),
               SpotInk(rgb[2], look.solidity[2], a));
    }
  }
}

void BlendAlphaToDIB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look, bool spot,
                     bool grey) {
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    // The bitmap is bottom-up: its first row shows the last source row.
    const SInt32 sourceRow = dst.height - 1 - y;
    for (SInt32 x = 0; x < dst.width; ++x) {
      // With 10 rows, bitmap row 0 takes its samples from source row 9.
      const SInt32 a = src.Sample(x, sourceRow);
      if (a == 255) continue;
      unsigned char* p = row + SInt64(x) * 3;
      // Bytes B, G, R against the colour components R, G, B.
      for (SInt32 c = 0; c < 3; ++c) {
        const SInt32 component = 2 - c;
        if (!spot) {
          // Coverage alone sets the amount here; the channel's opacity is not applied in this
          // layout.
          p[c] = Toward(p[c], look.rgb[component], 255 - a);
        } else if (grey) {
          // All three bytes get the sample itself, so the channel shows as grey and replaces what
          // was there.
          p[c] = static_cast<unsigned char>(a);
        } else {
          p[c] = SpotInk(p[c], look.solidity[component], a);
        }
      }
    }
  }
}

void BlendAlphaCLUT(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look, bool spot,
                    const unsigned char* colours, SInt32 colourRowBytes, SInt32 colourColBytes,
                    SInt32 colourPlaneBytes, ColorDither* dither) {
  // Checked before the colours, so a missing ditherer is reported even when there is nothing to
  // draw.
  if (!dither) throw CLoggingException("BlendAlphaCLUT", "called in layout CLUT mode but no ditherObj supplied");
  if (!colours) return;
  for (SInt32 y = 0; y < dst.height; ++y) {
    unsigned char* row = dst.buffer + SInt64(y) * dst.rowBytes;
    for (SInt32 x = dst.width - 1; x >= 0; --x) {
      const SInt32 a = src.Sample(x, y);
      if (a == 255) continue;
      const unsigned char* pixel = colours + SInt64(y) * colourRowBytes + SInt64(x) * colourColBytes;
      // The starting colour comes from the colour buffer, because the destination keeps just one
      // dithered byte per pixel. Green and blue lie one and two plane steps after red.
      SInt32 rgb[3] = {pixel[0], pixel[colourPlaneBytes], pixel[SInt64(2) * colourPlaneBytes]};
      const SInt32 amount = TintAmount(look.o16, a);
      for (SInt32 c = 0; c < 3; ++c) {
        if (!spot) {
          rgb[c] = Toward(rgb[c], look.rgb[c], amount);
        } else {
          // In ink terms: the channel's ink laid over the pixel's.
          const SInt32 i = 255 - rgb[c];
          const SInt32 r = 255 - amount;
          // The heavier of the channel's ink and what opacity leaves of the pixel's ink wins. For
          // pixel value 200 and channel value 55 at full opacity and sample 0: i is 55, r is 0,
          // covered is 200, inked is 200, and the component becomes 55.
          const SInt32 covered = std::max(255 - SInt32(look.rgb[c]), r * i / 255);
          const SInt32 inked = i + (covered - i) * (255 - a) / 255;
          rgb[c] = 255 - std::clamp(inked, 0, 255);
        }
      }
      // The row is passed counted from the bottom, while the pixel and its colour are addressed
      // from the top.
      row[x] = static_cast<unsigned char>(dither->Dither(x, dst.height - 1 - y, static_cast<unsigned char>(rgb[0]),
                                                         static_cast<unsigned char>(rgb[1]),
                                                         static_cast<unsigned char>(rgb[2])));
    }
  }
}

// ---- Engine operations ----

AlphaChannelLook CPixelEngine::MakeLook(const SChannelInfo& record, TAlphaBlendChannelLayout layout) const {
  AlphaChannelLook look{};
  record.GetColor().GetRGB(look.rgb[0], look.rgb[1], look.rgb[2]);
  // CMYK destinations hold stored bytes (255 no ink) except the ink layout.
  record.GetCMYK(look.cmyk[0], look.cmyk[1], look.cmyk[2], look.cmyk[3], layout == kAlphaLayoutCMYKInk);
  // The 16-bit components are fetched in stored form for both CMYK layouts; BlendSpotAlpha_CMYK
  // tells its kernel about the ink layout through a separate flag.
  UInt16 stored[4] = {0, 0, 0, 0};
  record.GetCMYK(stored[0], stored[1], stored[2], stored[3], false);
  for (SInt32 c = 0; c < 4; ++c) look.cmyk16[c] = stored[c];
  look.opacity = record.Opacity();
  const double o = record.Opacity() * 65536.0;
  // Opacity 0.5 becomes 32768 and 1.0 becomes 65536. A negative or NaN opacity fails the first
  // comparison and gives 0. The upper cap is needed because converting a double beyond the range
  // of SInt32 is undefined.
  look.o16 = (o > 0.0) ? (o < 2147483647.0 ? SInt32(o) : INT32_MAX) : 0;
  // The look holds pointers to the record's tables, not copies, so it may be used only while the
  // record keeps them. They can be null.
  look.solidity[0] = record.RedSolidityLUT();
  look.solidity[1] = record.GreenSolidityLUT();
  look.solidity[2] = record.BlueSolidityLUT();
  look.gamma = GetSpotGamma();
  return look;
}

// Bit 31 of the mask stands for the first extra channel, bit 30 for the next. Set bits are blended
// in channel order, each over the result of those before in most layouts; clear bits mark hidden
// channels. A mask of 0 does nothing at all, not even the 5-5-5 conversion.
void CPixelEngine::BlendAlphas(SInt32 mask, const unsigned char* src, SInt32 width, SInt32 height,
                               unsigned char* dst, SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPlaneBytes,
                               SInt32 srcColBytes, SInt32 dstColBytes, SInt32 firstAlpha, bool grey,
                               SInt32 srcDepth, SInt32 dstBitsPerChannel, TAlphaBlendChannelLayout layout,
                               ColorDither* dither) const {
  if (mask == 0 || !src || !dst || width <= 0 || height <= 0) return;
  try {
    const AlphaDestination destination{dst, width, height, dstRowBytes, dstColBytes};

    // The 5-5-5 row layout: the planar RGB source row is overlaid in a
    // copy, which is written out as 5-5-5 pixels at the end.
    std::vector<unsigned char> rgbCopy;
    AlphaDestination target = destination;
    if (layout == kAlphaLayoutRGB16) {
      rgbCopy.resize(size_t(SInt64(width) * height * 3));
      for (SInt32 y = 0; y < height; ++y) {
        for (SInt32 x = 0; x < width; ++x) {
          const unsigned char* p = src + SInt64(y) * srcRowBytes + SInt64(x) * srcColBytes;
          for (SInt32 c = 0; c < 3; ++c) rgbCopy[size_t(SInt64(c) * width * height + SInt64(y) * width + x)] = p[SInt64(c) * srcPlaneBytes];
        }
      }
      // Rows are exactly width bytes, so the planes lie width times height apart, which is the
      // spacing BlendAlphaRRGGBB works out for itself.
      target = AlphaDestination{rgbCopy.data(), width, height, width, 1};
    }

    const SInt32 colourBytes = ColourBytes(layout);
    UInt32 remaining = UInt32(mask);
    // Unsigned, so that shifting bits out is well defined. The loop ends after the last set bit:
    // 0xA0000000 blends channel 0, treats 1 as hidden, blends 2 and stops, so hidden channels
    // after the last shown one are not visited.
    for (SInt32 k = 0; remaining != 0; ++k, remaining <<= 1) {
      SChannelInfo* record = nullptr;
      try {
        // Records are counted from the engine's primary channels but samples from firstAlpha, so k
        // is added to two different bases.
        record = GetIndexedChanInfo(primaryChannelCount() + k);
      } catch (const CException&) {
        // A failed lookup counts as a channel without a record: it is logged and passed over, and
        // the channels after it are still drawn.
        record = nullptr;
      }
      if (!record) {
        LOGPROC("No alpha info for channel %d", firstAlpha + k);
        continue;
      }
      const AlphaSource channel{src + SInt64(srcPlaneBytes) * (firstAlpha + k), srcRowBytes, srcColBytes, srcDepth};

      if (!(remaining & 0x80000000u)) {
        // A hidden channel keeps its samples in its own byte of each pixel,
        // where the layout has room for it after the colour bytes.
        const SInt32 slot = firstAlpha + k;
        // An RGB destination with 5 bytes per pixel has room for slots 3 and 4. A slot below the
        // colour bytes would overwrite colour, and one past the pixel would spill into the next.
        if (colourBytes == 0 || slot < colourBytes || slot >= dstColBytes) continue;
        for (SInt32 y = 0; y < height; ++y) {
          unsigned char* row = dst + SInt64(y) * dstRowBytes;
          for (SInt32 x = 0; x < width; ++x) row[SInt64(x) * dstColBytes + slot] = channel.Sample(x, y);
        }
        continue;
      }

      // The tables are built on first use and have to exist before MakeLook takes their pointers.
      // The red table stands for all three in this test.
      if (record->IsSpot() && !record->RedSolidityLUT()) record->BuildRGBSpotGamma(GetSpotGamma());
      const AlphaChannelLook look = MakeLook(*record, layout);
      const bool spot = record->IsSpot();
      switch (layout) {
        case kAlphaLayoutDIB: BlendAlphaToDIB(channel, destination, look, spot, grey); break;
        case kAlphaLayoutRGB:
          if (spot) {
            BlendSpotAlpha_RGB(channel, destination, look);
          } else {
            BlendAlphaTint(channel, destination, look.rgb, 3, look.o16);
          }
          break;
        case kAlphaLayoutCMYK:
        case kAlphaLayoutCMYKInk:
          if (spot) {
            BlendSpotAlpha_CMYK(channel, destination, look, layout == kAlphaLayoutCMYKInk);
          } else {
            BlendAlphaTint(channel, destination, look.cmyk, 4, look.o16);
          }
          break;
        case kAlphaLayoutARGB:
          // One layout value covers two pixel formats: four bytes per pixel at 8 bits per channel,
          // two at 4.
          if (dstBitsPerChannel == 8) {
            if (spot) {
              BlendSpotAlpha_ARGB(channel, destination, look, grey);
            } else {
              BlendARGB(channel, destination, look);
            }
          } else if (dstBitsPerChannel == 4) {
            if (spot) {
              BlendSpotAlpha_4BitRGB(channel, destination, look);
            } else {
              BlendR5G5R5(channel, destination, look);
            }
          } else {
            throw CLoggingException("BlendAlphas", "Unexpected dstbitsPerChannel[%" PRId32 "]", dstBitsPerChannel);
          }
          break;
        case kAlphaLayoutCLUT:
          BlendAlphaCLUT(channel, destination, look, spot, src, srcRowBytes, srcColBytes, srcPlaneBytes, dither);
          break;
        // The one case that draws into target; until the loop has finished, dst does not show
        // these channels.
        case kAlphaLayoutRGB16: BlendAlphaRRGGBB(channel, target, look, spot); break;
        case kAlphaLayoutRRGGBB: BlendAlphaRRGGBB(channel, destination, look, spot); break;
        default: throw CLoggingException("BlendAlphas", "Blend alphas does not understand this layout mode");
      }
    }

    // Packing waits for the last channel, so the loss to 5 bits happens once instead of building
    // up. Every pixel is written, tinted or not. An exception in the loop skips this step.
    if (layout == kAlphaLayoutRGB16) {
      const SInt64 plane = SInt64(width) * height;
      for (SInt32 y = 0; y < height; ++y) {
        for (SInt32 x = 0; x < width; ++x) {
          const SInt64 i = SInt64(y) * width + x;
          Store555(dst + SInt64(y) * dstRowBytes + SInt64(x) * 2, rgbCopy[size_t(i)], rgbCopy[size_t(plane + i)],
                   rgbCopy[size_t(2 * plane + i)]);
        }
      }
    }
  } catch (const CException& e) {
    // Gives errors from the kernels this method's name. The message goes through "%s", so a
    // percent sign in it is not taken as a format. Exceptions not derived from CException pass
    // unchanged.
    throw CLoggingException("BlendAlphas", "%s", e.what());
  }
}

void CPixelEngine::SingleAlpha(SInt32 mask, const unsigned char* src, SInt32 width, SInt32 height,
                               unsigned char* dst, SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPlaneBytes,
                               SInt32 firstIndex, SInt32 srcDepth, bool grey, TAlphaBlendChannelLayout layout) const {
  if (mask == 0 || !src || !dst) return;
  // Only the highest set bit counts. Mask 0x20000000 has two leading zeros, so with firstIndex 3
  // the channel is 5. The test for 0 above keeps the count below 32.
  const SInt32 index = firstIndex + std::countl_zero(UInt32(mask));
  const unsigned char* plane = src + SInt64(srcPlaneBytes) * index;
  // Grey display needs no colour, so it works without looking up a channel record.
  if (grey) {
    switch (layout) {
      case kAlphaLayoutDIB: copySingleAlphaDIB(width, height, plane, srcRowBytes, dst, dstRowBytes, srcDepth); return;
      case kAlphaLayoutARGB: copySingleAlphaARGB(width, height, plane, srcRowBytes, dst, dstRowBytes, srcDepth); return;
      default:
        LOGPROC(" doesn't handle this layout type yet");
        throw CLoggingException("SingleAlpha", "layout type unhandled.");
    }
  }
  SChannelInfo* record = nullptr;
  try {
    // The same index picks both the sample plane and the record here, unlike in BlendAlphas.
    record = GetIndexedChanInfo(index);
  } catch (const CException&) {
    record = nullptr;
  }
  // Without a record there is no colour to show, and the destination is left untouched.
  if (!record) return;
  unsigned char r = 0, g = 0, b = 0;
  record->GetColor().GetRGB(r, g, b);
  const bool spot = record->IsSpot();
  switch (layout) {
    case kAlphaLayoutDIB:
      // Spot channels appear in their own colour; other channels use the plain copy, the same as
      // in grey display.
      if (spot) {
        copySingleAlphaDIBColour(width, height, plane, srcRowBytes, dst, dstRowBytes, r, g, b, srcDepth);
      } else {
        copySingleAlphaDIB(width, height, plane, srcRowBytes, dst, dstRowBytes, srcDepth);
      }
      return;
    case kAlphaLayoutARGB:
      if (spot) {
        copySingleAlphaARGBColour(width, height, plane, srcRowBytes, dst, dstRowBytes, r, g, b, srcDepth);
      } else {
        copySingleAlphaARGB(width, height, plane, srcRowBytes, dst, dstRowBytes, srcDepth);
      }
      return;
    default:
      LOGPROC(" doesn't handle colour for this layout type yet");
      throw CLoggingException("SingleAlpha", "colour layout type unhandled.");
  }
}
