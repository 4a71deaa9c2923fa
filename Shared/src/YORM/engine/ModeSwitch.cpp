/*
 * Converts a tile to the pixel mode of an engine and hands back a new tile, or null when the tile
 * can be used as it is. ModeSwitch is the entry point: it settles whether work is needed, refuses
 * impossible pairs, allocates the result, carries over opacity and extra channels, and then
 * dispatches on the source mode. Grey, bitmap and indexed sources are converted here pixel by
 * pixel, while conversions between colour spaces are left to ColorServices. The grey routines work
 * on raw buffers that the caller has allocated, one plane after another, and CMYK planes hold 255
 * for no ink.
 */
#include "engine/ModeSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour/ColorServices.h"
#include "engine/OutputResampling.h"
#include "foundation/CException.h"
#include "pixels/CColorInfo.h"
#include "pixels/CTile.h"
#include "pixels/ColourModel.h"
#include "pixels/PixelKernels.h"

namespace modeswitch {

namespace {

// The product is taken in 64 bits so that a high plane of a large image cannot overflow the
// offset.
inline unsigned char* Plane(unsigned char* dst, SInt32 planeBytes, SInt32 p) { return dst + SInt64(p) * planeBytes; }

inline void Put16(unsigned char* p, UInt32 v) { pixelkernels::Store16(p, UInt16(v)); }
using pixelkernels::Load16;

// The luminance of an RGB palette entry, weights summing to 16384.
inline SInt32 EntryLuminance(const SPaletteInfo& pal, unsigned char v) {
  // 8192 is half of 16384, so the shift rounds to nearest: pure red (255, 0, 0) gives 1261517 >>
  // 14 = 76, and white gives exactly 255, so the result fits a byte.
  return (4915 * pal.mColorTable[0][v] + 9667 * pal.mColorTable[1][v] + 1802 * pal.mColorTable[2][v] + 8192) >> 14;
}

[[noreturn]] void PaletteError(const char* member) {
  throw CLoggingException(member, "%s palette mode not supported", member);
}

// Applies f(x, y, v) to every source grey value.
template <class F>
void EachGrey(const unsigned char* src, SInt32 srcRowBytes, SInt32 width, SInt32 height, F f) {
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    for (SInt32 x = 0; x < width; ++x) f(x, y, s[x]);
  }
}

// As EachGrey for two-byte samples: the row step stays in bytes while x advances two bytes at a
// time. A width or height of zero or less makes no call of f.
template <class F>
void EachGrey16(const unsigned char* src, SInt32 srcRowBytes, SInt32 width, SInt32 height, F f) {
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    for (SInt32 x = 0; x < width; ++x) f(x, y, Load16(s + SInt64(x) * 2));
  }
}

}  // namespace

// Dithers by error diffusion with the Floyd-Steinberg weights 7, 3, 5 and 1 over 16, running even
// rows left to right and odd rows right to left so that the error does not drift to one side. A
// set bit stands for white, which matches the whiteIsZero = false that ModeSwitch gives its
// result.
void Gray8To1Bit(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                 SInt32 height) {
  if (width <= 0 || height <= 0) return;
  // The loop below only turns bits on, so the rows have to start cleared.
  std::memset(dst, 0, size_t(SInt64(dstRowBytes) * height));
  // Error carried into the row being worked on and into the row below, one entry per pixel, in
  // units of 1/65536 grey level.
  std::vector<SInt32> current(size_t(width), 0), next(size_t(width), 0);
  for (SInt32 y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    unsigned char* d = dst + SInt64(y) * dstRowBytes;
    const bool forward = (y % 2) == 0;
    const SInt32 step = forward ? 1 : -1;
    for (SInt32 i = 0; i < width; ++i) {
      const SInt32 x = forward ? i : width - 1 - i;
      // Fixed point with 16 fraction bits. Take two pixels of level 100 at the start of a row: the
      // first stays below 128, leaves its bit clear and passes on 7/16 of 100 = 43.75; the second
      // reaches 143.75, sets its bit and keeps an error of -111.25.
      const SInt32 a = (SInt32(s[x]) << 16) + current[size_t(x)];
      const bool set = a >= 128 * 65536;
      const SInt32 e = set ? a - 255 * 65536 : a;
      // Bits run from the high end of each byte: x = 10 is bit 0x20 of byte 1.
      if (set) d[x >> 3] = static_cast<unsigned char>(d[x >> 3] | (0x80 >> (x & 7)));
      const SInt32 ahead = x + step, behind = x - step;
      // Shares that would fall outside the row are dropped. The error stays within about 128
      // levels either way, so seven times it fits in 32 bits.
      if (ahead >= 0 && ahead < width) current[size_t(ahead)] += (7 * e) >> 4;
      if (behind >= 0 && behind < width) next[size_t(behind)] += (3 * e) >> 4;
      next[size_t(x)] += (5 * e) >> 4;
      if (ahead >= 0 && ahead < width) next[size_t(ahead)] += e >> 4;
    }
    std::swap(current, next);
  }
}

// Levels are copied as they are, without a palette. The clamp keeps a negative width from turning
// into a huge size_t.
void Gray8ToGray8(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                  SInt32 height) {
  for (SInt32 y = 0; y < height; ++y) {
    std::memcpy(dst + SInt64(y) * dstRowBytes, src + SInt64(y) * srcRowBytes, size_t(std::max<SInt32>(width, 0)));
  }
}

// Each level goes through the tile's palette first: type 2 supplies the grey in table 0, type 4
// three components that are reduced to their luminance.
void Gray8ToGray16(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                   SInt32 width, SInt32 height, const SPaletteInfo& palette) {
  const SInt32 mode = palette.mType;
  if (mode != 2 && mode != 4) PaletteError("Gray8ToGray16");
  EachGrey(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, unsigned char v) {
    const SInt32 g = mode == 2 ? palette.mColorTable[0][v] : EntryLuminance(palette, v);
    // Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 128 becomes 0x8080 and 255
    // becomes 65535, which covers the full 16-bit range.
    Put16(dst + SInt64(y) * dstRowBytes + SInt64(x) * 2, UInt32(g) * 257);
  });
}

// A type 2 palette fills the three planes from table 0; a type 4 palette gives each plane its own
// table, so a grey tile can come out coloured.
void Gray8ToRGB(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette) {
  const SInt32 mode = palette.mType;
  if (mode != 2 && mode != 4) PaletteError("Gray8ToRGB");
  EachGrey(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, unsigned char v) {
    for (SInt32 p = 0; p < 3; ++p) {
      Plane(dst, dstPlaneBytes, p)[SInt64(y) * dstRowBytes + x] = palette.mColorTable[mode == 2 ? 0 : p][v];
    }
  });
}

// A type 5 palette already holds four ink tables, which are copied entry for entry. The other two
// types leave cyan, magenta and yellow empty and put the grey in the black plane without
// inversion, since 255 means both white and no ink.
void Gray8ToCMYK(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                 SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette) {
  const SInt32 mode = palette.mType;
  if (mode != 2 && mode != 4 && mode != 5) PaletteError("Gray8ToCMYK");
  EachGrey(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, unsigned char v) {
    unsigned char out[4];
    if (mode == 5) {
      for (int k = 0; k < 4; ++k) out[k] = palette.mColorTable[k][v];
    } else {
      out[0] = out[1] = out[2] = 255;
      out[3] = static_cast<unsigned char>(mode == 2 ? palette.mColorTable[0][v] : EntryLuminance(palette, v));
    }
    for (SInt32 p = 0; p < 4; ++p) Plane(dst, dstPlaneBytes, p)[SInt64(y) * dstRowBytes + x] = out[p];
  });
}

// The looked-up grey is stored unscaled as lightness; 128 in the other two planes is the neutral
// middle, so the result has no colour.
void Gray8ToLab(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette) {
  const SInt32 mode = palette.mType;
  if (mode != 2 && mode != 4) PaletteError("Gray8ToLab");
  EachGrey(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, unsigned char v) {
    const SInt64 at = SInt64(y) * dstRowBytes + x;
    Plane(dst, dstPlaneBytes, 0)[at] =
        static_cast<unsigned char>(mode == 2 ? palette.mColorTable[0][v] : EntryLuminance(palette, v));
    Plane(dst, dstPlaneBytes, 1)[at] = 128;
    Plane(dst, dstPlaneBytes, 2)[at] = 128;
  });
}

// The palette lookup of Gray8ToRGB, with each byte widened by 257 as in Gray8ToGray16; x counts
// two bytes per sample.
void Gray8ToRGB48(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                  SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette) {
  const SInt32 mode = palette.mType;
  if (mode != 2 && mode != 4) PaletteError("Gray8ToRGB48");
  EachGrey(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, unsigned char v) {
    for (SInt32 p = 0; p < 3; ++p) {
      Put16(Plane(dst, dstPlaneBytes, p) + SInt64(y) * dstRowBytes + SInt64(x) * 2,
            UInt32(palette.mColorTable[mode == 2 ? 0 : p][v]) * 257);
    }
  });
}

namespace {

// The RGB colour of palette entry i, whatever the palette's mode: grey
// entries in all three components, CMYK entries (stored as the engine keeps
// CMYK, 255 no ink) with the black added to each ink.
void EntryRGB(const SPaletteInfo& pal, SInt32 i, SInt32 (&rgb)[3]) {
  const auto t = [&](SInt32 n) { return SInt32(pal.mColorTable[n][i]); };
  switch (pal.mType) {
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
    case kImageModeRGB48:
      rgb[0] = t(0);
      rgb[1] = t(1);
      rgb[2] = t(2);
      return;
    case kImageModeCMYKColor:
    case kImageModeMultitone:
      // Cyan 200 with black 155 is 55 + 100 = 155 of ink and gives red 100; a sum above 255 is
      // capped, so the component stops at 0.
      for (SInt32 n = 0; n < 3; ++n) rgb[n] = 255 - std::min<SInt32>(255, (255 - t(n)) + (255 - t(3)));
      return;
    default:
      rgb[0] = rgb[1] = rgb[2] = t(0);
      return;
  }
}

// The index each 8-bit grey level takes in an indexed engine: the level
// (through `levels`, the tile's own table, when there is one) becomes the
// index of the engine palette's valid entry nearest to it in RGB, the lowest
// index of equals; without an engine palette, or without a valid entry, the
// level itself.
void NearestIndexes(const SPaletteInfo* levels, const SPaletteInfo* enginePalette, unsigned char (&index)[256]) {
  // Gathered once and in ascending order; together with the strict comparison below, that makes
  // the lowest index win a tie.
  std::vector<SInt32> valid;
  if (enginePalette)
    for (SInt32 i = 0; i < 256; ++i)
      if (enginePalette->IsIndexValid(static_cast<unsigned char>(i))) valid.push_back(i);
  for (SInt32 v = 0; v < 256; ++v) {
    SInt32 grey[3] = {v, v, v};
    if (levels) EntryRGB(*levels, v, grey);
    if (valid.empty()) {
      // Three equal components come back unchanged because the weights add up to 16384, so only a
      // level that its own table has coloured can be altered here.
      index[v] = static_cast<unsigned char>((4915 * grey[0] + 9667 * grey[1] + 1802 * grey[2] + 8192) >> 14);
      continue;
    }
    SInt64 best = -1;
    for (SInt32 i : valid) {
      SInt32 entry[3];
      EntryRGB(*enginePalette, i, entry);
      SInt64 d = 0;
      // Level 100 is 300 away from a grey entry of 90 and 1200 away from one of 120, so it takes
      // the index of the 90.
      for (SInt32 n = 0; n < 3; ++n) d += SInt64(entry[n] - grey[n]) * (entry[n] - grey[n]);
      if (best < 0 || d < best) {
        best = d;
        index[v] = static_cast<unsigned char>(i);
      }
    }
  }
}

// 16-bit grey rows into indexes of an indexed engine: the sample's 8-bit
// level (its high-order byte, as for every other engine mode) takes the
// index of the nearest entry, as 8-bit grey does.
void Gray16ToIndexed(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                     SInt32 width, SInt32 height, const SPaletteInfo* enginePalette) {
  // Filled before the pixel loop, so the palette is searched once per level, 256 times in a call,
  // however many pixels there are.
  unsigned char index[256];
  NearestIndexes(nullptr, enginePalette, index);
  EachGrey16(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, UInt16 s) {
    // The low byte is cut off, not rounded: 0x80FF looks up level 128.
    dst[SInt64(y) * dstRowBytes + x] = index[s >> 8];
  });
}

}  // namespace

// The tile's own palette serves as the level table, so a level is matched by the colour it shows,
// not by its number.
void Gray8ToIndexed(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                    SInt32 width, SInt32 height, const SPaletteInfo& palette, const SPaletteInfo* enginePalette) {
  unsigned char index[256];
  NearestIndexes(&palette, enginePalette, index);
  EachGrey(src, srcRowBytes, width, height,
           [&](SInt32 x, SInt32 y, unsigned char v) { dst[SInt64(y) * dstRowBytes + x] = index[v]; });
}

// Picks the converter for an 8-bit grey source. CheckPair lets grey sources through for each
// target, so the unsupported ones are refused here by exception, before the destination is
// touched.
void Gray8ModeSwitch(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                     SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette,
                     PixelMode engineMode) {
  switch (engineMode) {
    case kImageModeBitmap: Gray8To1Bit(src, srcRowBytes, dst, dstRowBytes, width, height); return;
    case kImageModeGrayScale: Gray8ToGray8(src, srcRowBytes, dst, dstRowBytes, width, height); return;
    // ModeSwitch calls Gray8ToIndexed itself for this target, since that needs the engine's
    // palette, which is not among the parameters here.
    case kImageModeIndexedColor: return;  // the primary plane is not converted
    case kImageModeRGBColor:
      Gray8ToRGB(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height, palette);
      return;
    case kImageModeCMYKColor:
      Gray8ToCMYK(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height, palette);
      return;
    case kImageModeLabColor:
      Gray8ToLab(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height, palette);
      return;
    case kImageModeGray16: Gray8ToGray16(src, srcRowBytes, dst, dstRowBytes, width, height, palette); return;
    case kImageModeRGB48:
      Gray8ToRGB48(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height, palette);
      return;
    case kImageModeDefault:
      throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch was not expecting kImageModeDefault outmode");
    case kImageModeHSLColor:
      throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch does not support kImageModeHSLColor outmode");
    case kImageModeHSBColor:
      throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch does not support kImageModeHSBColor outmode");
    case kImageModeMultichannel:
      throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch does not support kImageModeMultichannel outmode");
    case kImageModeMultitone:
      throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch does not support kImageModeMultitone outmode");
    case kImageModeHexachrome:
      throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch does not support kImageModeHexachrome outmode");
    default: throw CLoggingException("Gray8ModeSwitch", "Gray8ModeSwitch unhandled image mode");
  }
}

// Despite its name no palette is involved: the high byte of each sample is stored, 0xC8F0 as 0xC8.
// Gray16ModeSwitch uses it for grey targets as well.
void Gray16ToIndexed8(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                      SInt32 width, SInt32 height) {
  EachGrey16(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, UInt16 s) {
    dst[SInt64(y) * dstRowBytes + x] = static_cast<unsigned char>(s >> 8);
  });
}

// The same high byte goes to all three planes, so the result stays neutral grey.
void Gray16ToRGB(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                 SInt32 dstPlaneBytes, SInt32 width, SInt32 height) {
  EachGrey16(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, UInt16 s) {
    for (SInt32 p = 0; p < 3; ++p) Plane(dst, dstPlaneBytes, p)[SInt64(y) * dstRowBytes + x] = static_cast<unsigned char>(s >> 8);
  });
}

// No widening is needed: the full 16-bit sample goes to each plane unchanged.
void Gray16ToRGB48(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                   SInt32 dstPlaneBytes, SInt32 width, SInt32 height) {
  EachGrey16(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, UInt16 s) {
    for (SInt32 p = 0; p < 3; ++p) Put16(Plane(dst, dstPlaneBytes, p) + SInt64(y) * dstRowBytes + SInt64(x) * 2, s);
  });
}

// The high byte becomes the lightness, with both colour planes at their neutral 128, as in
// Gray8ToLab but without a palette.
void Gray16ToLab(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                 SInt32 dstPlaneBytes, SInt32 width, SInt32 height) {
  EachGrey16(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, UInt16 s) {
    const SInt64 at = SInt64(y) * dstRowBytes + x;
    Plane(dst, dstPlaneBytes, 0)[at] = static_cast<unsigned char>(s >> 8);
    Plane(dst, dstPlaneBytes, 1)[at] = 128;
    Plane(dst, dstPlaneBytes, 2)[at] = 128;
  });
}

// Grey is carried by black alone: a white sample 0xFFFF gives 255 in each of the four planes, so
// no ink at all.
void Gray16ToCMYK(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                  SInt32 dstPlaneBytes, SInt32 width, SInt32 height) {
  EachGrey16(src, srcRowBytes, width, height, [&](SInt32 x, SInt32 y, UInt16 s) {
    const SInt64 at = SInt64(y) * dstRowBytes + x;
    for (SInt32 p = 0; p < 3; ++p) Plane(dst, dstPlaneBytes, p)[at] = 255;
    Plane(dst, dstPlaneBytes, 3)[at] = static_cast<unsigned char>(s >> 8);
  });
}

// Counterpart of Gray8ModeSwitch for two-byte samples, with no palette to apply. A bitmap target
// is refused here, whereas 8-bit grey is dithered.
void Gray16ModeSwitch(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                      SInt32 dstPlaneBytes, SInt32 width, SInt32 height, PixelMode engineMode) {
  switch (engineMode) {
    case kImageModeGrayScale:
    // From ModeSwitch only the grey target arrives here; for an indexed one it calls
    // Gray16ToIndexed with the engine's palette.
    case kImageModeIndexedColor: Gray16ToIndexed8(src, srcRowBytes, dst, dstRowBytes, width, height); return;
    case kImageModeRGBColor: Gray16ToRGB(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height); return;
    case kImageModeCMYKColor: Gray16ToCMYK(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height); return;
    case kImageModeLabColor: Gray16ToLab(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height); return;
    case kImageModeRGB48: Gray16ToRGB48(src, srcRowBytes, dst, dstRowBytes, dstPlaneBytes, width, height); return;
    case kImageModeDefault:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch was not expecting kImageModeDefault outmode");
    case kImageModeBitmap:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch does not support kImageModeBitmap outmode");
    case kImageModeHSLColor:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch does not support kImageModeHSLColor outmode");
    case kImageModeHSBColor:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch does not support kImageModeHSBColor outmode");
    case kImageModeMultichannel:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch does not support kImageModeMultichannel outmode");
    case kImageModeMultitone:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch does not support kImageModeMultitone outmode");
    case kImageModeHexachrome:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch does not support kImageModeHexachrome outmode");
    case kImageModeSpotColor:
      throw CLoggingException("Gray16ModeSwitch", "Gray16ModeSwitch  does not support kImageModeSpotColor outmode");
    default: return;  // Gray16 itself and modes above spot colour: nothing is written
  }
}

// Keeps the high byte of each two-byte sample in the four ink planes, reading through the source's
// strides and writing one byte per pixel. Extra channels are not handled; ModeSwitch has copied
// them before the call.
void DownSizeCMYK(const CTile& src, CTile& dst) {
  const unsigned char* s = src.buffer();
  unsigned char* d = dst.buffer();
  const SInt32 w = dst.width(), h = dst.height();
  for (SInt32 p = 0; p < 4; ++p)
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) {
        const unsigned char* at = s + SInt64(p) * src.planeBytes() + SInt64(y) * src.rowBytes() + SInt64(x) * src.colBytes();
        d[SInt64(p) * dst.planeBytes() + SInt64(y) * dst.rowBytes() + x] = static_cast<unsigned char>(Load16(at) >> 8);
      }
}

namespace {

// Being noreturn, these two let the switch cases below end without a break. They throw different
// types: CException here, CLoggingException from Logged.
[[noreturn]] void Unsupported(const char* text, SInt32 code = -1) { throw CException(text, code); }
[[noreturn]] void Logged(const char* text) { throw CLoggingException("ModeSwitch", "%s", text); }

// Black (0) or white (255) for a bitmap pixel: black when its bit is set on
// a white-is-zero tile or clear on one that is not.
inline unsigned char BitmapGrey(const CTile& in, SInt32 x, SInt32 y) {
  const unsigned char byte = in.buffer()[SInt64(y) * in.rowBytes() + (x >> 3)];
  const bool set = (byte & (0x80 >> (x & 7))) != 0;
  return set == in.whiteIsZero() ? 0 : 255;
}

// Expands each bit to a byte of 0 or 255. CheckPair admits only grey, RGB and CMYK targets, and
// the last branch relies on that.
void FromBitmap(const CTile& in, CTile& out, PixelMode mode) {
  const SInt32 w = in.width(), h = in.height();
  unsigned char* d = out.buffer();
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      const unsigned char g = BitmapGrey(in, x, y);
      const SInt64 at = SInt64(y) * out.rowBytes() + x;
      if (mode == kImageModeGrayScale) {
        d[at] = g;
      } else if (mode == kImageModeRGBColor) {
        for (SInt32 p = 0; p < 3; ++p) d[SInt64(p) * out.planeBytes() + at] = g;
      } else {
        for (SInt32 p = 0; p < 3; ++p) d[SInt64(p) * out.planeBytes() + at] = 255;
        d[3 * SInt64(out.planeBytes()) + at] = g;
      }
    }
}

// Maps palette indexes through the tile's own tables. What is possible depends on both the target
// mode and the palette type, which CheckPair does not look at, so the refusals are made here. The
// colour argument matters only for a CMYK target.
void FromIndexed(const CTile& in, CTile& out, PixelMode mode, const CColorInfo* colour) {
  const SPaletteInfo& pal = in;
  const SInt32 pm = pal.mType;
  // Refusals first, so that nothing is written for an unsupported pair.
  switch (mode) {
    case kImageModeBitmap: Unsupported("CPrivateImageEngine::ModeSwitch: Indexed->bitmap not yet supported");
    case kImageModeGrayScale:
      if (pm != 2 && pm != 3 && pm != 4) Unsupported("CPrivateImageEngine::ModeSwitch:inTile.mPalette.mMode not supported");
      break;
    case kImageModeIndexedColor: Logged("Indexed->clut not yet supported");
    case kImageModeRGBColor:
      if (pm != 2 && pm != 3 && pm != 4) Logged("mMode not supported");
      break;
    case kImageModeCMYKColor:
      // With a colour the palette has to be plain grey, type 2, as its level scales that colour;
      // without one it has to bring RGB or ink tables of its own.
      if (colour && pm != 2) Logged("mMode not supported[1]");
      if (!colour && pm != 4 && pm != 5) Logged("mMode not supported[2]");
      break;
    case kImageModeHSLColor:
    case kImageModeHSBColor:
      if (pm != 3 && pm != 4) Logged("Cannot handle kImageModeHSBColor conversions unless palette is rgb/indexed");
      break;
    case kImageModeMultichannel: Logged("Indexed->Multichannel not yet supported");
    case kImageModeMultitone: Logged("Indexed->duotone not yet supported");
    case kImageModeGray16:
      if (pm != 2 && pm != 3 && pm != 4) Logged(" cannot convert kImageModeGray16 unless palette is either rgb or greyscale");
      break;
    case kImageModeRGB48:
      if (pm != 4) Logged("ModeSwitchdoes not support this palette mode for RGB48 conversion");
      break;
    default: Logged("outmode unsupported");
  }
  unsigned char cc = 0, cm = 0, cy = 0, ck = 0;
  if (mode == kImageModeCMYKColor && colour) {
    colour->GetCMYK(cc, cm, cy, ck, true);
    cc = static_cast<unsigned char>(255 - cc);
    cm = static_cast<unsigned char>(255 - cm);
    cy = static_cast<unsigned char>(255 - cy);
    ck = static_cast<unsigned char>(255 - ck);
  }
  const SInt32 w = in.width(), h = in.height();
  unsigned char* d = out.buffer();
  const SInt64 pb = out.planeBytes();
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      const unsigned char v = in.buffer()[SInt64(y) * in.rowBytes() + SInt64(x) * in.colBytes()];
      const unsigned char c0 = pal.mColorTable[0][v], c1 = pal.mColorTable[1][v], c2 = pal.mColorTable[2][v],
                          c3 = pal.mColorTable[3][v];
      const SInt64 at = SInt64(y) * out.rowBytes() + SInt64(x) * out.colBytes();
      switch (mode) {
        // A grey palette gives its level directly; for three-component palettes the lowest
        // component is taken, so (200, 120, 40) becomes 40.
        case kImageModeGrayScale: d[at] = pm == 2 ? c0 : std::min({c0, c1, c2}); break;
        case kImageModeRGBColor:
          d[at] = c0;
          d[pb + at] = pm == 2 ? c0 : c1;
          d[2 * pb + at] = pm == 2 ? c0 : c2;
          break;
        case kImageModeCMYKColor:
          if (colour) {
            const SInt32 g = 255 - c0;
            d[at] = static_cast<unsigned char>(cc * g / 255);
            d[pb + at] = static_cast<unsigned char>(cm * g / 255);
            d[2 * pb + at] = static_cast<unsigned char>(cy * g / 255);
            d[3 * pb + at] = static_cast<unsigned char>(ck * g / 255);
          } else if (pm == 4) {
            d[at] = c0;
            d[pb + at] = c1;
            d[2 * pb + at] = c2;
            // White (255, 255, 255) gives no ink in any plane, and pure red gives no cyan, full
            // magenta and yellow and no black, since the largest component sets the black plane.
            d[3 * pb + at] = std::max({c0, c1, c2});
          } else {
            d[at] = c0;
            d[pb + at] = c1;
            d[2 * pb + at] = c2;
            d[3 * pb + at] = c3;
          }
          break;
        case kImageModeHSLColor:
        case kImageModeHSBColor: {
          // Hue, saturation and brightness as fractions, stored as bytes 0..255.
          double hsb[3];
          pixels::RGBtoHSB(c0, c1, c2, hsb);
          for (SInt32 p = 0; p < 3; ++p) {
            // Adding 0.5 rounds to nearest, and the clamp is needed at the top end: 1.0 gives
            // 255.5 and is held at 255, while 0.5 gives 128.
            d[SInt64(p) * pb + at] = static_cast<unsigned char>(std::clamp(hsb[p] * 255.0 + 0.5, 0.0, 255.0));
          }
          break;
        }
        case kImageModeGray16: Put16(d + SInt64(y) * out.rowBytes() + SInt64(x) * 2, UInt32(c0) * 257); break;
        case kImageModeRGB48:
          for (SInt32 p = 0; p < 3; ++p) {
            Put16(d + SInt64(p) * pb + SInt64(y) * out.rowBytes() + SInt64(x) * 2,
                  UInt32(pal.mColorTable[p][v]) * 257);
          }
          break;
        default: break;
      }
    }
}

// Depends on the mode alone, so a converted CMYK tile has one byte per sample even when its source
// had two.
SInt32 SampleBytes(PixelMode mode) { return (mode == kImageModeGray16 || mode == kImageModeRGB48) ? 2 : 1; }

// The refusals of pairs whose input is neither bitmap, grey nor indexed,
// made before anything is allocated.
void CheckPair(const CTile& in, PixelMode out) {
  const PixelMode m = in.mode();
  switch (m) {
    case kImageModeBitmap:
      if (out != kImageModeGrayScale && out != kImageModeRGBColor && out != kImageModeCMYKColor) {
        Logged("Mode switch not yet supported for this layer mode");
      }
      return;
    // Let through unchecked: the converters for these three sources deal with unsupported targets
    // themselves.
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
    case kImageModeGray16: return;
    case kImageModeRGBColor:
      if (out == kImageModeBitmap) Unsupported("CPrivateImageEngine::ModeSwitch: RGB->bitmap not yet supported");
      if (out == kImageModeIndexedColor) Unsupported("CPrivateImageEngine::ModeSwitch: RGB->indexed not yet supported");
      // Later code leans on this: an RGB source whose target is not grey is sent to RGBToCMYK
      // without another test.
      if (out != kImageModeGrayScale && out != kImageModeCMYKColor) Logged("this outmode unsupported for incoming RGB");
      return;
    case kImageModeCMYKColor:
      if (out == kImageModeBitmap) Unsupported("CPrivateImageEngine::ModeSwitch: CMYK->bitmap not yet supported");
      if (out == kImageModeIndexedColor) Unsupported("CPrivateImageEngine::ModeSwitch: CMYK->indexed not yet supported");
      if (out != kImageModeGrayScale && out != kImageModeRGBColor && out != kImageModeCMYKColor) {
        Logged("this outmode unsupported for incoming CMYK");
      }
      return;
    case kImageModeHSLColor: Logged("HSL not yet supported");
    case kImageModeHSBColor: Logged("HSB not yet supported");
    case kImageModeMultichannel: Logged("multichannel not yet supported");
    case kImageModeMultitone: Logged("duotone not yet supported");
    case kImageModeLabColor:
      if (out == kImageModeBitmap) Unsupported("CPrivateImageEngine::ModeSwitch: Lab->bitmap not yet supported");
      if (out == kImageModeIndexedColor) Unsupported("CPrivateImageEngine::ModeSwitch: Lab->indexed not yet supported");
      if (out != kImageModeGrayScale && out != kImageModeRGBColor && out != kImageModeCMYKColor) {
        Logged("Lab->? not yet supported");
      }
      return;
    case kImageModeRGB48:
      if (out == kImageModeBitmap) Unsupported("CPrivateImageEngine::ModeSwitch: RGB48->bitmap not yet supported");
      if (out == kImageModeIndexedColor) Unsupported("CPrivateImageEngine::ModeSwitch: RGB48->indexed not yet supported");
      // The last RGB48 branch of ModeSwitch takes whatever is neither grey nor RGB to be CMYK,
      // which holds because of this test.
      if (out != kImageModeGrayScale && out != kImageModeRGBColor && out != kImageModeCMYKColor) {
        Logged("RGB48->? not yet supported");
      }
      return;
    case kImageModeSpotColor: Unsupported("ModeSwitchinmode unsupported", -50);
    default: Unsupported("ModeSwitch inmode unsupported");
  }
}

}  // namespace

// Returns null when the tile already suits the engine; otherwise the caller owns the new tile.
// Pairs that CheckPair knows to be impossible are refused first, then come layout, opacity and
// extra channels, and the primary planes last. If a converter throws, the unique_ptr frees the new
// tile.
std::unique_ptr<CTile> ModeSwitch(const CTile& inTile, const EngineTarget& engine, const CColorInfo* colour) {
  const PixelMode in = inTile.mode();
  const PixelMode out = engine.mode;
  bool downSize = false;
  if (in == out) {
    // Equal modes still need work when a CMYK tile is deeper than the engine, which is met by
    // dropping the low bytes.
    if (in == kImageModeCMYKColor && engine.depth < inTile.depth()) {
      downSize = true;
    } else if (!(colour && in == kImageModeGrayScale)) {
      // Nothing to convert. A grey tile that comes with a colour goes on instead and ends in
      // Gray8ToGray8.
      return nullptr;
    }
  } else {
    CheckPair(inTile, out);
  }
  const SInt32 width = inTile.width(), height = inTile.height();
  // Planes beyond the mode's own channels, such as alpha, travel with the tile; the clamp keeps
  // their count from going negative.
  const SInt32 extra = std::max<SInt32>(inTile.planes() - inTile.primaryChannelCount(), 0);
  SPixelInfo info = inTile.info();
  const SInt32 sampleBytes = SampleBytes(out);
  // Rounded up to 16 bytes: 100 pixels of two bytes need 200 and get 208. An empty tile counts as
  // one pixel wide.
  const SInt64 rowBytes = (SInt64(std::max<SInt32>(width, 1)) * sampleBytes + 15) & ~SInt64(15);
  const SInt64 planes = SInt64(engine.primaryCount) + extra;
  // Worked out in 64 bits because the sizes below are stored as SInt32.
  if (rowBytes * std::max<SInt32>(height, 1) * planes > INT32_MAX - 64) {
    throw CLoggingException("ModeSwitch", "converted tile of %d x %d too large", int(width), int(height));
  }
  info.loPlane = 0;
  info.hiPlane = SInt32(planes - 1);
  info.colBytes = sampleBytes;
  info.rowBytes = SInt32(rowBytes);
  info.planeBytes = SInt32(rowBytes * height);
  info.mode = out;
  info.whiteIsZero = false;
  auto converted = std::make_unique<CTile>(info, nullptr);
  if (inTile.constOpacityMap()) converted->copyOpacityMap(inTile);
  if (extra > 0) {
    // The extra planes start after the primary ones on both sides: the alpha of an RGB tile is
    // source plane 3 and lands in plane 4 when the engine has four primary planes. This comes
    // before the return for downsizing, which would otherwise lose them.
    outputresampling::copyalphachannels(
        inTile.buffer() + SInt64(inTile.primaryChannelCount()) * inTile.planeBytes(), inTile.rowBytes(),
        inTile.colBytes(), converted->buffer() + SInt64(engine.primaryCount) * converted->planeBytes(),
        converted->rowBytes(), sampleBytes, width, height, extra, engine.depth);
  }
  // Has to leave here: the dispatch below has no CMYK to CMYK case and would treat the target as
  // RGB.
  if (downSize) {
    DownSizeCMYK(inTile, *converted);
    return converted;
  }
  const unsigned char* src = inTile.buffer();
  unsigned char* dst = converted->buffer();
  const SInt32 drb = converted->rowBytes(), dpb = converted->planeBytes();
  // Only the CMYK cases look at this, to choose the routines for two-byte samples.
  const bool wide = inTile.depth() == 16;
  // The conversions between colour spaces go through the receive transform;
  // one that fails (it answers non-zero and leaves the planes unwritten) is
  // redone with the built-in formulas, so that no converted plane is left
  // as it was allocated.
  auto convert = [&](const ColorTransform* transform) -> SInt32 {
    switch (in) {
      case kImageModeRGBColor:
        if (out == kImageModeGrayScale) {
          ColorServices::RGBToGrayscale(src, inTile.colBytes(), inTile.rowBytes(), inTile.planeBytes(), dst, drb,
                                        width, height);
          return 0;
        }
        return ColorServices::RGBToCMYK(src, inTile.colBytes(), inTile.rowBytes(), inTile.planeBytes(), dst, drb, dpb,
                                        width, height, transform);
      case kImageModeCMYKColor:
        if (out == kImageModeGrayScale) {
          return (wide ? ColorServices::CMYK16ToGrayscale : ColorServices::CMYKToGrayscale)(
              src, inTile.rowBytes(), inTile.planeBytes(), dst, drb, dpb, width, height, true, transform);
        }
        return (wide ? ColorServices::CMYK16ToRGB : ColorServices::CMYKToRGB)(
            src, inTile.rowBytes(), inTile.planeBytes(), dst, drb, dpb, width, height, !inTile.whiteIsZero(),
            transform);
      case kImageModeLabColor:
        if (out == kImageModeGrayScale)
          return ColorServices::LabToGrayscale(src, inTile.rowBytes(), inTile.planeBytes(), dst, drb, dpb, width,
                                               height, transform);
        if (out == kImageModeRGBColor)
          return ColorServices::LabToRGB(src, inTile.rowBytes(), inTile.planeBytes(), dst, drb, dpb, width, height,
                                         transform);
        return ColorServices::LabToCMYK(src, inTile.rowBytes(), inTile.planeBytes(), dst, drb, dpb, width, height,
                                        transform);
      default: return 0;
    }
  };
  switch (in) {
    case kImageModeBitmap: FromBitmap(inTile, *converted, out); break;
    case kImageModeGrayScale:
      if (out == kImageModeIndexedColor) {
        Gray8ToIndexed(src, inTile.rowBytes(), dst, drb, width, height, inTile, engine.palette);
      } else {
        Gray8ModeSwitch(src, inTile.rowBytes(), dst, drb, dpb, width, height, inTile, out);
      }
      break;
    case kImageModeIndexedColor: FromIndexed(inTile, *converted, out, colour); break;
    case kImageModeRGBColor:
    case kImageModeCMYKColor:
    case kImageModeLabColor:
      // Runs a second time only if a transform was supplied and failed; without one the first run
      // already used the built-in formulas, and repeating it would change nothing.
      if (convert(engine.transform) != 0 && engine.transform) convert(nullptr);
      break;
    case kImageModeGray16:
      if (out == kImageModeIndexedColor) {
        Gray16ToIndexed(src, inTile.rowBytes(), dst, drb, width, height, engine.palette);
      } else {
        Gray16ModeSwitch(src, inTile.rowBytes(), dst, drb, dpb, width, height, out);
      }
      break;
    case kImageModeRGB48:
      if (out == kImageModeGrayScale) {
        ColorServices::RGB48ToGrayscale(src, inTile.colBytes(), inTile.rowBytes(), inTile.planeBytes(), dst, drb,
                                        width, height);
      } else if (out == kImageModeRGBColor) {
        ColorServices::RGB48ToRGB(src, inTile.colBytes(), inTile.rowBytes(), inTile.planeBytes(), dst, drb, 1, dpb,
                                  width, height);
      } else {
        // No transform is passed for RGB48 sources, so there is no failed run to repeat here.
        ColorServices::RGB48ToCMYK(src, inTile.colBytes(), inTile.rowBytes(), inTile.planeBytes(), dst, 1, drb, dpb,
                                   width, height, nullptr);
      }
      break;
    default: break;
  }
  return converted;
}

}  // namespace modeswitch
