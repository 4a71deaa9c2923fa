// CPixelEngine: display compositing of tiles.  Before a tile of any mode is
// shown or written into a picture it becomes 8-bit RGB (or CMYK for the
// picture writer), its transparency is shown against a chequerboard or
// white, and its visible extra channels are overlaid (AlphaOverlay.cpp).
#include "pixels/DisplayCompositing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "pixels/ColourModel.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/PixelKernels.h"

namespace {

// Sample of plane p at pixel (x, y) of a tile, as 8 bits (16-bit samples
// give their high byte).
unsigned char SampleAt(const CTile& tile, SInt32 x, SInt32 y, SInt32 p) {
  // The three strides alone decide where a sample lies, so planar and interleaved tiles are read
  // by the same formula. The products are taken in 64 bits so that a large tile cannot overflow
  // them.
  const unsigned char* s = tile.buffer() + SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() +
                           SInt64(p) * tile.planeBytes();
  if (tile.depth() == 16) {
    // Copying the two bytes avoids an unaligned read. The sample is in the machine's own byte
    // order, so 0x80FF gives 0x80.
    UInt16 v;
    std::memcpy(&v, s, 2);
    return static_cast<unsigned char>(v >> 8);
  }
  return *s;
}

// Weighted grey in 14-bit fixed point. The weights add up to 16384, so equal components come back
// unchanged and white stays 255; the 8192 rounds to nearest.
unsigned char GreyLevel(unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<unsigned char>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

// Divides by 255 with rounding and without a division, for products of two bytes. For 127 it gives
// 255 >> 8 = 0, and for 128 it gives 257 >> 8 = 1.
SInt32 Div255Round(SInt32 x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// A zeroed interleaved 8-bit display tile of `channels` bytes per pixel over
// the bounds of `like`; refuses a description that would not take.
std::unique_ptr<CTile> NewDisplayTile(const CTile& like, PixelMode mode, SInt32 channels, bool whiteIsZero,
                                      SInt32 rowBytes) {
  SPixelInfo s;
  s.dpi = like.dpi();
  s.bounds = like.bounds();
  s.loPlane = 0;
  s.hiPlane = channels - 1;
  s.colBytes = channels;
  s.rowBytes = rowBytes;
  s.planeBytes = 1;
  s.mode = mode;
  s.whiteIsZero = whiteIsZero;
  std::unique_ptr<CTile> tile(new CTile(s, nullptr));
  // The callers step through the buffer with their own width, height and channel count, so a tile
  // that took other values would be written outside its rows. A longer row is accepted, which is
  // why they read rowBytes back from the tile.
  if (tile->width() != s.width() || tile->height() != s.height() || tile->colBytes() != channels ||
      tile->rowBytes() < SInt64(s.width()) * channels) {
    throw CLoggingException("CompositeTile", "display tile description refused");
  }
  // Callers rely on the zeros: the CMYK form of a greyscale tile never writes C, M and Y, and the
  // multichannel composite paints its inks onto paper with no ink.
  std::memset(tile->buffer(), 0, size_t(tile->bytes()));
  return tile;
}

// Visible-channel bits of the planes from `first` on (bit 31 is plane 0).
UInt32 ExtraChannelBits(SInt32 first, SInt32 planes) {
  UInt32 bits = 0;
  // Three colour planes and five planes in all give bits 28 and 27, 0x18000000. Planes from 32 on
  // have no bit, and shifting by 32 or more would be undefined.
  for (SInt32 p = first; p < planes && p < 32; ++p) bits |= 0x80000000u >> p;
  return bits;
}

// Complements bytes [from, to) of every pixel of an interleaved tile.
void InvertPixelBytes(CTile& tile, SInt32 from, SInt32 to) {
  const SInt32 w = tile.width(), h = tile.height();
  // An end past the pixel would run into the next pixel and invert bytes twice, so it is cut to
  // the pixel size. With no bytes from the start position on, the tile stays as it is.
  to = std::min(to, tile.colBytes());
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* row = tile.buffer() + SInt64(y) * tile.rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      unsigned char* p = row + SInt64(x) * tile.colBytes();
      for (SInt32 b = from; b < to; ++b) p[b] = static_cast<unsigned char>(255 - p[b]);
    }
  }
}

// BlendBackground and ReplaceWhite step one byte per sample along a row, which fits only this
// layout. They leave other tiles unchanged.
bool Is8BitPlanar(const CTile& tile) { return tile.depth() == 8 && tile.format() == CPixelInfo::kPlanar; }

// The replace-white loop shared by the kernels.
void ReplaceWhitePlanes(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                        unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, SInt32 planes, UInt32 flags,
                        unsigned char fill, bool rounding) {
  if (!map || !buffer) return;
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* opacity = map + SInt64(y) * mapRowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      // t is the share of white let in: 0 for an opaque pixel, 255 for a fully transparent one.
      const SInt32 t = 255 - opacity[x];
      for (SInt32 p = 0; p < planes; ++p) {
        unsigned char& v = buffer[SInt64(p) * planeBytes + SInt64(y) * rowBytes + x];
        // The highest of the low bits belongs to plane 0, so with three planes the tests run over
        // bits 2, 1 and 0.
        if ((flags >> (planes - 1 - p)) & 1u) {
          const SInt32 x255 = (255 - v) * t;
          // With v = 100 and t = 128 the product is 19840; truncation adds 77 and rounding adds
          // 78. The amount added is at most 255 - v, so the byte cannot overflow.
          v = static_cast<unsigned char>(v + (rounding ? Div255Round(x255) : x255 / 255));
        } else {
          // A hidden plane takes the fill at full strength, whatever the opacity of the pixel.
          v = fill;
        }
      }
    }
  }
}

}  // namespace

// ---- Kernels ----

void replacewhite1channel(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                          unsigned char* buffer, SInt32 rowBytes, UInt32 flags, unsigned char fill) {
  // One plane needs no plane stride, so 0 is passed. Masking the flags drops the bits of other
  // channels.
  ReplaceWhitePlanes(width, height, map, mapRowBytes, buffer, rowBytes, 0, 1, flags & 1u, fill, false);
}

void replacewhite3channels(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                           unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, UInt32 flags,
                           unsigned char fill) {
  ReplaceWhitePlanes(width, height, map, mapRowBytes, buffer, rowBytes, planeBytes, 3, flags & 7u, fill, false);
}

void replacewhite4channels255(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                              unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, UInt32 flags) {
  flags &= 15u;
  // When only the fourth plane is hidden, its whole extent is set to 255 at once, including the
  // bytes between the end of one row and the start of the next, which the pixel loop does not
  // reach.
  if (flags == 14u && buffer && planeBytes > 0) std::memset(buffer + SInt64(3) * planeBytes, 255, size_t(planeBytes));
  ReplaceWhitePlanes(width, height, map, mapRowBytes, buffer, rowBytes, planeBytes, 4, flags, 255, flags == 15u);
}

void replacewhite4channels1(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                            unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, UInt32 flags) {
  flags &= 15u;
  ReplaceWhitePlanes(width, height, map, mapRowBytes, buffer, rowBytes, planeBytes, 4, flags, 1, flags == 15u);
}

void LAB2RGB(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst, SInt32 srcRowBytes,
             SInt32 srcPlaneBytes, SInt32 srcDepth, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32,
             UInt32 flags) {
  if (!src || !dst) return;
  // Bytes per sample: 1 for a depth of 8 and 2 for 16. Samples of a plane must follow each other
  // directly, since no column stride is passed in.
  const SInt32 step = (srcDepth + 7) / 8;
  auto read = [&](const unsigned char* p) -> unsigned char {
    if (srcDepth == 16) {
      UInt16 v;
      std::memcpy(&v, p, 2);
      return static_cast<unsigned char>(v >> 8);
    }
    return *p;
  };
  auto toByte = [](double v) -> unsigned char {
    // The sRGB transfer curve: a straight line near black and a power of 1 / 2.4 above it. Colours
    // outside the sRGB range give values below 0 or above 1, which are cut to 0 and 255.
    v = (v > 0.0031308) ? 1.055 * std::pow(v, 0.4166666666666667) - 0.055 : 12.92 * v;
    if (!(v > 0.0)) return 0;
    if (v > 1.0) return 255;
    return static_cast<unsigned char>(v * 255.0 + 0.5);
  };
  // Inverse of the CIE Lab function: the cube, or close to black the straight line (f - 16/116) /
  // 7.787, chosen by whether the cube passes 0.008856.
  auto inverse = [](double f) { return (f * f * f > 0.008856) ? f * f * f : (f - 0.13793103448275862) * 0.1284191601386927; };
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* s = src + SInt64(y) * srcRowBytes + SInt64(x) * step;
      // A hidden channel reads as 128, which is no colour for a and b and a middle lightness of
      // about 50 for L. With only L shown the picture is therefore a plain grey.
      const unsigned char L = (flags & 0x80000000u) ? read(s) : 128;
      const unsigned char a = (flags & 0x40000000u) ? read(s + srcPlaneBytes) : 128;
      const unsigned char b = (flags & 0x20000000u) ? read(s + SInt64(2) * srcPlaneBytes) : 128;
      // Byte 255 gives a lightness of 100. The a and b bytes are scaled by 200 / 256 around 128,
      // so 0 gives -100 and 255 gives about 99.2.
      const double Ls = L * 0.39215686274509803;
      const double as = (a - 128) * 0.78125;
      const double bs = (b - 128) * 0.78125;
      // The constants here are 1/116, 1/500 and 1/200 from the CIE Lab definition. For L = 100
      // with a and b at 0, all three values are 1.
      const double fy = (Ls + 16.0) * 0.008620689655172414;
      const double fx = fy + as * 0.002;
      const double fz = fy - bs * 0.005;
      // Scaling by the D65 white point, which the matrix below expects, turns L = 100 without
      // colour into r, g and b of about 1, and so into white.
      const double X = inverse(fx) * 0.95047;
      const double Y = inverse(fy);
      const double Z = inverse(fz) * 1.08883;
      const double r = 3.240479 * X - 1.53715 * Y - 0.498535 * Z;
      const double g = -0.969256 * X + 1.875992 * Y + 0.041556 * Z;
      const double bl = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
      unsigned char* d = dst + SInt64(y) * dstRowBytes + x;
      d[0] = toByte(r);
      d[dstPlaneBytes] = toByte(g);
      d[SInt64(2) * dstPlaneBytes] = toByte(bl);
    }
  }
}

// ---- Opacity maps ----

void CPixelEngine::BlendOpacityMap(CTile& tile) const {
  // The chequerboard wins when both settings are on; with neither, the tile keeps its samples.
  // Both branches write into the tile itself, so blending the same tile again would let the
  // background in a second time.
  if (GetChequerboardOn()) {
    BlendBackground(tile);
  } else if (mReplaceWhite) {
    ReplaceWhite(tile);
  }
}

void CPixelEngine::BlendBackground(CTile& tile) const {
  const SInt32 n = tile.primaryChannelCount();
  // Tiles of another layout or channel count are left as they are, without an error. A 16-bit tile
  // therefore comes out unblended.
  if ((n != 1 && n != 3 && n != 4) || !Is8BitPlanar(tile) || tile.planes() < n || !tile.buffer()) return;

  unsigned char first[3], second[3];
  GetCheckerboardColor(first[0], first[1], first[2]);
  GetAltCheckerboardColor(second[0], second[1], second[2]);
  // The samples of a Lab tile are blended as Lab bytes, so the two board colours have to be
  // brought into the same space first.
  if (tile.mode() == kImageModeLabColor) {
    RGB2LAB(first[0], first[1], first[2], &first[0], &first[1], &first[2]);
    RGB2LAB(second[0], second[1], second[2], &second[0], &second[1], &second[2]);
  }
  // A single plane is blended against component 0 only, so that component is overwritten with the
  // grey level of the board colour.
  if (n == 1) {
    first[0] = GreyLevel(first[0], first[1], first[2]);
    second[0] = GreyLevel(second[0], second[1], second[2]);
  }

  const unsigned char* map = tile.makeOpacityMap(false);
  const SInt32 mapRowBytes = tile.getOpacityMapRowbytes();
  const UInt32 visible = visibleChannels();
  // With four planes, the first three blend against the red, green and blue of the board and the
  // fourth uses the red again.
  static const SInt32 kCMYKComponent[4] = {0, 1, 2, 0};
  const SInt32 w = tile.width(), h = tile.height();
  for (SInt32 p = 0; p < n; ++p) {
    const bool shown = (visible & (0x80000000u >> p)) != 0;
    const SInt32 component = (n == 4) ? kCMYKComponent[p] : (n == 3 ? p : 0);
    // A hidden channel is still blended with the board, but as a constant sample: 255, no ink, for
    // four channels and 0 otherwise.
    const SInt32 hidden = (n == 4) ? 255 : 0;
    unsigned char* plane = tile.buffer() + SInt64(p) * tile.planeBytes();
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* row = plane + SInt64(y) * tile.rowBytes();
      const unsigned char* opacity = map + SInt64(y) * mapRowBytes;
      for (SInt32 x = 0; x < w; ++x) {
        // Squares are 8 pixels wide and counted from the corner of the tile. Pixel (9, 0) gives 1
        // + 0, odd, and takes the second colour; (9, 8) gives 1 + 1, even, and takes the first.
        const bool onFirst = ((x / 8 + y / 8) & 1) == 0;
        const SInt32 bg = onFirst ? first[component] : second[component];
        const SInt32 s = shown ? row[x] : hidden;
        // The result lies between background and sample, so it fits a byte. With bg = 200, s = 100
        // and opacity 128, -12800 / 255 truncates to -50 and gives 150.
        row[x] = static_cast<unsigned char>(bg + (s - bg) * opacity[x] / 255);
      }
    }
  }
}

void CPixelEngine::ReplaceWhite(CTile& tile) const {
  const SInt32 n = tile.primaryChannelCount();
  if ((n != 1 && n != 3 && n != 4) || !Is8BitPlanar(tile) || tile.planes() < n || !tile.buffer()) return;
  // Moves the bits of the first n channels from the top of the mask to the low end, where the
  // kernels expect them: for three channels, 0xE0000000 >> 29 is 7. The check above keeps n at 1
  // or more, since a shift by 32 would be undefined.
  const UInt32 flags = visibleChannels() >> (32 - n);
  // Decides the byte for hidden channels: 255, no ink, in CMYK tiles and 1 in others.
  const bool cmyk = tile.mode() == kImageModeCMYKColor;
  const unsigned char* map = tile.makeOpacityMap(false);
  const SInt32 mapRowBytes = tile.getOpacityMapRowbytes();
  const SInt32 w = tile.width(), h = tile.height();
  switch (n) {
    case 1: replacewhite1channel(w, h, map, mapRowBytes, tile.buffer(), tile.rowBytes(), flags, cmyk ? 255 : 1); break;
    case 3:
      replacewhite3channels(w, h, map, mapRowBytes, tile.buffer(), tile.rowBytes(), tile.planeBytes(), flags,
                            cmyk ? 255 : 1);
      break;
    case 4:
      if (cmyk) {
        replacewhite4channels255(w, h, map, mapRowBytes, tile.buffer(), tile.rowBytes(), tile.planeBytes(), flags);
      } else {
        replacewhite4channels1(w, h, map, mapRowBytes, tile.buffer(), tile.rowBytes(), tile.planeBytes(), flags);
      }
      break;
    default: break;
  }
}

// ---- Lab and CMYK to RGB ----

void CPixelEngine::ConvertLabTile2PlanarRGB(unsigned char* out, CTile* tile, UInt32 flags) const {
  // Tries the colour management module first and falls back on LAB2RGB when there is none, it is
  // not valid, or its conversion returns anything but 0. The output is three packed planes with no
  // row padding, so out must hold 3 * width * height bytes.
  if (!out || !tile || !tile->buffer()) return;
  const SInt32 w = tile->width(), h = tile->height();
  if (mCMM && mCMM->Valid()) {
    ColorXFormParamBlock source;
    source.buffer = tile->buffer();
    source.width = w;
    source.height = h;
    source.rowBytes = tile->rowBytes();
    source.colBytes = tile->colBytes();
    source.planeBytes = tile->planeBytes();
    source.channelMask = flags;
    source.packing = kLabPlanarPacking;
    ColorXFormParamBlock destination;
    destination.buffer = out;
    destination.width = w;
    destination.height = h;
    destination.rowBytes = w;
    destination.planeBytes = w * h;
    destination.packing = kRGBPlanarPacking;
    if (mCMM->Convert(source, destination) == 0) return;
  }
  LAB2RGB(w, h, tile->buffer(), out, tile->rowBytes(), tile->planeBytes(), tile->depth(), w, w * h, 8, flags);
}

void CPixelEngine::ConvertCMYKTile2PlanarRGB(unsigned char* out, CTile* tile, SInt32 outRowBytes,
                                             UInt32 flags) const {
  // Works like the Lab conversion, with CMYK2PlanarRGB as the fallback. The caller chooses the row
  // length of the output, and each plane takes outRowBytes * height bytes, so out must hold three
  // times that.
  if (!out || !tile || !tile->buffer()) return;
  if (mCMM && mCMM->Valid()) {
    const SInt32 w = tile->width(), h = tile->height();
    ColorXFormParamBlock source;
    source.buffer = tile->buffer();
    source.width = w;
    source.height = h;
    source.rowBytes = tile->rowBytes();
    // Column size and packing both follow the depth of the tile and have to agree, or the module
    // would step through the samples wrongly.
    source.colBytes = tile->depth() == 16 ? 2 : 1;
    source.planeBytes = tile->planeBytes();
    source.channelMask = visibleChannels();
    source.packing = tile->depth() == 16 ? kCMYK16PlanarPacking : kCMYKPlanarPacking;
    ColorXFormParamBlock destination;
    destination.buffer = out;
    destination.width = w;
    destination.height = h;
    destination.rowBytes = outRowBytes;
    destination.planeBytes = outRowBytes * h;
    destination.channelMask = visibleChannels();
    destination.packing = kRGBPlanarPacking;
    if (mCMM->Convert(source, destination) == 0) return;
  }
  CMYK2PlanarRGB(out, tile, outRowBytes, flags);
}

// Built-in conversion without colour management. It adds up how much each ink takes away from red,
// green and blue, then black, and subtracts the sums from white. A tile with fewer than four
// planes leaves the output untouched.
void CPixelEngine::CMYK2PlanarRGB(unsigned char* out, CTile* tile, SInt32 outRowBytes, UInt32 flags) const {
  if (!out || !tile || !tile->buffer() || tile->planes() < 4) return;
  const SInt32 w = tile->width(), h = tile->height();
  const SInt64 outPlane = SInt64(outRowBytes) * h;
  const bool invert = !tile->whiteIsZero();
  for (SInt32 y = 0; y < h; ++y) {
    for (SInt32 x = 0; x < w; ++x) {
      SInt32 ink[4];
      for (SInt32 p = 0; p < 4; ++p) {
        const SInt32 v = SampleAt(*tile, x, y, p);
        // From here on 0 means no ink and 255 full ink, whichever way the tile stores it. A hidden
        // channel counts as no ink.
        ink[p] = (flags & (0x80000000u >> p)) ? (invert ? 255 - v : v) : 0;
      }
      const SInt32 C = ink[0], M = ink[1], Y = ink[2], K = ink[3];
      SInt32 r = 0, g = 0, b = 0;
      // Each ink acts on its main component by its full amount and on the other two only by its
      // excess over the ink that governs them. Full cyan alone gives r = 221, g = 91 and b = 21,
      // and so the colour (34, 164, 234).
      if (C > 0) {
        r = (56951 * C) >> 16;
        if (M < C) g = (23396 * (C - M)) >> 16;
        if (Y < C) b = (1409 * (C - Y)) >> 14;
      }
      if (M > 0) {
        if (C < M) r += (2769 * (M - C)) >> 14;
        g += M;
        if (Y < M) b += (18645 * (M - Y)) >> 15;
      }
      if (Y > 0) {
        if (C < Y) r += (2032 * (Y - C)) >> 16;
        if (M < Y) g += (385 * (Y - M)) >> 13;
        b += Y;
      }
      // Black is scaled by what the inks have left of white, measured by the smallest sum, so it
      // adds less where the colour is already dark. Without other inks K acts in full, and K = 255
      // gives black.
      SInt32 k = SInt32(K * (1.0 - std::min({r, g, b}) / 255.0));
      if (k < 0) k = 0;
      r = std::min(r + k, 255);
      g = std::min(g + k, 255);
      b = std::min(b + k, 255);
      unsigned char* d = out + SInt64(y) * outRowBytes + x;
      d[0] = static_cast<unsigned char>(255 - r);
      d[outPlane] = static_cast<unsigned char>(255 - g);
      d[2 * outPlane] = static_cast<unsigned char>(255 - b);
    }
  }
}

// ---- Composite tiles ----

std::unique_ptr<CTile> CPixelEngine::CompositeTile(CTile* tile, SInt32 mask, bool cmyk) const {
  // Blends the transparency first, because the blend needs the planar tile and the composites turn
  // it into interleaved bytes. The caller's tile is changed by this. Indexed tiles are not
  // blended, since their samples are table positions and not levels; their composite carries the
  // opacity map along instead. The cmyk argument matters for CMYK tiles only, and modes without a
  // composite give null.
  if (!tile) return nullptr;
  switch (tile->mode()) {
    case kImageModeGrayScale:
    case kImageModeGray16:
      if (tile->opacityMap()) BlendOpacityMap(*tile);
      return CompositeGreyscaleTile(tile, mask, true);
    case kImageModeIndexedColor: return CompositeIndexedTile(tile, mask);
    case kImageModeRGBColor:
    case kImageModeRGB48:
      if (tile->opacityMap()) BlendOpacityMap(*tile);
      return CompositeRGBTile(tile, mask);
    case kImageModeCMYKColor:
      if (tile->opacityMap()) BlendOpacityMap(*tile);
      return CompositeCMYKTile(tile, mask, cmyk);
    case kImageModeMultichannel:
      if (tile->opacityMap()) BlendOpacityMap(*tile);
      return CompositeMultichannelTile(tile, mask);
    case kImageModeLabColor:
      if (tile->opacityMap()) BlendOpacityMap(*tile);
      return CompositeLabTile(tile, mask);
    case kImageModeMultitone: LOGPROC(" building composite tile for Multitone mode unimplemented"); return nullptr;
    default: LOGPROC(" building composite tile for this mode unimplemented"); return nullptr;
  }
}

std::unique_ptr<CTile> CPixelEngine::CompositeGreyscaleTile(CTile* tile, SInt32 mask, bool asCMYK) const {
  if (!tile || !tile->buffer()) return nullptr;
  const SInt32 planes = tile->planes();
  const SInt32 first = asCMYK ? 4 : 3;  // byte of the first extra channel
  // The grey plane is replaced by three or four colour bytes and the other planes follow. Grey
  // with two extra channels takes 6 bytes per pixel as CMYK and 5 as RGB.
  const SInt32 channels = planes - 1 + first;
  const SInt32 w = tile->width(), h = tile->height();
  std::unique_ptr<CTile> result =
      NewDisplayTile(*tile, asCMYK ? kImageModeCMYKColor : kImageModeRGBColor, channels, asCMYK,
                     calcRowBytes(w * channels));
  // A tile with nothing but its grey plane shows it even if the mask leaves it out.
  const bool showGrey = planes == 1 || (UInt32(mask) & 0x80000000u) != 0;
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* row = result->buffer() + SInt64(y) * result->rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      unsigned char* p = row + SInt64(x) * channels;
      const unsigned char grey = SampleAt(*tile, x, y, 0);
      if (asCMYK) {
        // Grey goes into K alone as an amount of ink, so 255 becomes 0. A hidden grey also leaves
        // 0, which is white paper for the overlays.
        p[3] = showGrey ? static_cast<unsigned char>(255 - grey) : 0;
      } else {
        p[0] = p[1] = p[2] = grey;
      }
      for (SInt32 e = 1; e < planes; ++e) p[first + e - 1] = SampleAt(*tile, x, y, e);
    }
  }
  // BlendAlphas works in place here, reading the extra bytes and painting onto the colour bytes of
  // the same pixel. The shift drops the bit of the grey plane, so bit 31 now stands for the first
  // extra channel: 0xC0000000 becomes 0x80000000.
  if (planes > 1) {
    BlendAlphas(SInt32(UInt32(mask) << 1), result->buffer(), w, h, result->buffer(), result->rowBytes(),
                result->rowBytes(), 1, channels, channels, first, false, 8, 8,
                asCMYK ? kAlphaLayoutCMYKInk : kAlphaLayoutRGB, nullptr);
  }
  return result;
}

std::unique_ptr<CTile> CPixelEngine::ConvertIndexedTileToRGBInterleaved(CTile* tile, SInt32) const {
  if (!tile || !tile->buffer()) return nullptr;
  const SInt32 planes = tile->planes();
  // The index plane gives way to three colour bytes, so extra plane 1 lands at byte 3 and a tile
  // of one plane becomes plain RGB.
  const SInt32 channels = planes + 2;
  const SInt32 w = tile->width(), h = tile->height();
  std::unique_ptr<CTile> result =
      NewDisplayTile(*tile, kImageModeRGBColor, channels, false, calcRowBytes(w * channels));
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* row = result->buffer() + SInt64(y) * result->rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      unsigned char* p = row + SInt64(x) * channels;
      const unsigned char index = SampleAt(*tile, x, y, 0);
      p[0] = tile->mColorTable[0][index];
      p[1] = tile->mColorTable[1][index];
      p[2] = tile->mColorTable[2][index];
      for (SInt32 e = 1; e < planes; ++e) p[2 + e] = SampleAt(*tile, x, y, e);
    }
  }
  // The samples are copied without any blending, so the opacity map has to travel with the result
  // or the transparency would be lost.
  result->copyOpacityMap(*tile);
  return result;
}

std::unique_ptr<CTile> CPixelEngine::CompositeIndexedTile(CTile* tile, SInt32 mask) const {
  std::unique_ptr<CTile> result = ConvertIndexedTileToRGBInterleaved(tile, mask);
  if (!result) return nullptr;
  // With no channel visible everything turns white, extra channels included.
  if (mask == 0) {
    std::memset(result->buffer(), 255, size_t(result->bytes()));
  } else if (result->planes() > 3) {
    // The shift is by one and not three, because the mask counts the planes of the indexed tile,
    // where the index is plane 0, although the result has three colour bytes.
    BlendAlphas(SInt32(UInt32(mask) << 1), result->buffer(), result->width(), result->height(), result->buffer(),
                result->rowBytes(), result->rowBytes(), 1, result->colBytes(), result->colBytes(), 3, false, 8, 8,
                kAlphaLayoutRGB, nullptr);
  }
  return result;
}

std::unique_ptr<CTile> CPixelEngine::CompositeRGBTile(CTile* tile, SInt32 mask) const {
  if (!tile) return nullptr;
  std::unique_ptr<CTile> result =
      CTile::ConvertTileTo8BitInterleaved(tile, SInt32(UInt32(mask) | ExtraChannelBits(3, tile->planes())), false);
  if (!result) return nullptr;
  if (mask == 0) {
    invertBuffer(result->buffer(), result->bytes());
    return result;
  }
  // Below 0x20000000 none of the three colour bits is set, so only extra channels are shown. The
  // colour bytes become white, and the overlays are painted on that instead of on hidden colours.
  if (UInt32(mask) < 0x20000000u) {
    const SInt32 w = result->width(), h = result->height();
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* row = result->buffer() + SInt64(y) * result->rowBytes();
      for (SInt32 x = 0; x < w; ++x) std::memset(row + SInt64(x) * result->colBytes(), 255, 3);
    }
  }
  if (result->planes() > 3) {
    BlendAlphas(SInt32(UInt32(mask) << 3), result->buffer(), result->width(), result->height(), result->buffer(),
                result->rowBytes(), result->rowBytes(), 1, result->colBytes(), result->colBytes(), 3, false, 8, 8,
                kAlphaLayoutRGB, nullptr);
  }
  return result;
}

std::unique_ptr<CTile> CPixelEngine::CompositeCMYKTile(CTile* tile, SInt32 mask, bool invert) const {
  if (!tile) return nullptr;
  std::unique_ptr<CTile> result =
      CTile::ConvertTileTo8BitInterleaved(tile, SInt32(UInt32(mask) | ExtraChannelBits(4, tile->planes())), false);
  if (!result) return nullptr;
  if (mask != 0 && result->planes() > 3) {
    BlendAlphas(SInt32(UInt32(mask) << 4), result->buffer(), result->width(), result->height(), result->buffer(),
                result->rowBytes(), result->rowBytes(), 1, result->colBytes(), result->colBytes(), 4, false, 8, 8,
                kAlphaLayoutCMYK, nullptr);
  }
  // The inversion comes after the overlays, which are blended in the stored form. It covers the
  // four ink bytes only, so the extra channels keep their sense, and a tile that already has 0 as
  // white is not turned again.
  if (invert && !result->whiteIsZero()) InvertPixelBytes(*result, 0, 4);
  return result;
}

std::unique_ptr<CTile> CPixelEngine::CompositeLabTile(CTile* tile, SInt32 mask) const {
  if (!tile) return nullptr;
  std::unique_ptr<CTile> result = CTile::ConvertTileTo8BitInterleaved(tile, mask, false);
  // With no channel visible the converted tile goes back as it is, neither overlaid nor inverted.
  if (!result || mask == 0) return result;
  // The extra channels follow the three Lab bytes of each pixel.
  if (result->planes() > 3) {
    BlendAlphas(SInt32(UInt32(mask) << 3), result->buffer(), result->width(), result->height(), result->buffer(),
                result->rowBytes(), result->rowBytes(), 1, result->colBytes(), result->colBytes(), 3, false, 8, 8,
                kAlphaLayoutRGB, nullptr);
  }
  // Inverts the whole buffer, the extra channels with it. GetCompositeTile then inverts the bytes
  // past the primary channels once more, which brings them back.
  invertBuffer(result->buffer(), result->bytes());
  return result;
}

// Paints the visible channels one after another onto empty CMYK, each with the ink of its channel
// record, so a later channel lies over an earlier one. The samples themselves are kept behind the
// four ink bytes.
std::unique_ptr<CTile> CPixelEngine::CompositeMultichannelTile(CTile* tile, SInt32 mask) const {
  if (!tile || !tile->buffer()) return nullptr;
  const SInt32 planes = tile->planes();
  const SInt32 channels = planes + 4;
  const SInt32 w = tile->width(), h = tile->height();
  std::unique_ptr<CTile> result =
      NewDisplayTile(*tile, kImageModeCMYKColor, channels, true, SInt32((SInt64(w) * channels + 15) & ~SInt64(15)));
  for (SInt32 i = 0; i < planes; ++i) {
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* row = result->buffer() + SInt64(y) * result->rowBytes();
      for (SInt32 x = 0; x < w; ++x) row[SInt64(x) * channels + 4 + i] = SampleAt(*tile, x, y, i);
    }
    // The samples are copied before this test, so hidden channels, and those without a record, are
    // still in the result but add no ink.
    if (i >= 32 || !(UInt32(mask) & (0x80000000u >> i))) continue;
    const SChannelInfo* record = ChannelAtPosition(i);
    if (!record) continue;
    unsigned char ink[4];
    record->GetCMYK(ink[0], ink[1], ink[2], ink[3], true);
    // Opacity in 16-bit fixed point, where 1.0 is 65536.
    const SInt64 o = tolong(record->Opacity() * 65536.0);
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* row = result->buffer() + SInt64(y) * result->rowBytes();
      for (SInt32 x = 0; x < w; ++x) {
        const SInt32 s = SampleAt(*tile, x, y, i);
        if (s == 255) continue;
        const SInt64 g = 255 - s;
        // The share of the earlier inks that stays visible. For s = 55 and an opacity of 0.5, g is
        // 200, the cover is 100 and 155 remains.
        const SInt64 hcover = 255 - ((g * o) >> 16);
        unsigned char* p = row + SInt64(x) * channels;
        for (SInt32 c = 0; c < 4; ++c) {
          // Opacity lowers the cover but not the new ink, so the sum can pass 255. With g = 200,
          // an ink of 255 over an earlier 100 at hcover 155 gives 200 + 60 = 260, which is cut to
          // 255.
          const SInt64 v = SInt64(ink[c]) * g / 255 + SInt64(p[c]) * hcover / 255;
          p[c] = static_cast<unsigned char>(std::clamp<SInt64>(v, 0, 255));
        }
      }
    }
  }
  return result;
}

// Builds the same layout as CompositeMultichannelTile but leaves the painting to BlendAlphas. The
// mask goes in without a shift, because the first channel of the tile is itself the first one to
// overlay.
std::unique_ptr<CTile> CPixelEngine::ConvertMultiChannelTileToCMYK(CTile* tile, SInt32 mask) const {
  if (!tile || !tile->buffer()) return nullptr;
  const SInt32 planes = tile->planes();
  const SInt32 channels = planes + 4;
  const SInt32 w = tile->width(), h = tile->height();
  std::unique_ptr<CTile> result =
      NewDisplayTile(*tile, kImageModeCMYKColor, channels, true, SInt32((SInt64(w) * channels + 15) & ~SInt64(15)));
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* row = result->buffer() + SInt64(y) * result->rowBytes();
    for (SInt32 x = 0; x < w; ++x) {
      for (SInt32 i = 0; i < planes; ++i) row[SInt64(x) * channels + 4 + i] = SampleAt(*tile, x, y, i);
    }
  }
  BlendAlphas(mask, result->buffer(), w, h, result->buffer(), result->rowBytes(), result->rowBytes(), 1, channels,
              channels, 4, false, 8, 8, kAlphaLayoutCMYK, nullptr);
  return result;
}

std::unique_ptr<CTile> CPixelEngine::ConvertMultitoneTileToCMYK(CTile*, SInt32) const { return nullptr; }

// Fetches tile n with the engine's visible channels and makes it ready to show. Tiles with primary
// channels only take the short way of a plain conversion; others go through CompositeTile for
// their overlays. A tile that cannot be fetched or composed gives null.
std::unique_ptr<CTile> CPixelEngine::GetCompositeTile(SInt32 n, SInt32 mask, bool cmyk) const {
  std::unique_ptr<CTile> tile = GetTile(n, SInt32(visibleChannels()));
  if (!tile) return nullptr;
  const PixelMode tileMode = tile->mode();
  if (tile->planes() == tile->primaryChannelCount()) {
    std::unique_ptr<CTile> result;
    switch (tileMode) {
      case kImageModeGrayScale:
        // Greyscale without extra channels keeps its own format; only its transparency is blended
        // in.
        if (tile->opacityMap()) BlendOpacityMap(*tile);
        return tile;
      case kImageModeIndexedColor: return ConvertIndexedTileToRGBInterleaved(tile.get(), mask);
      case kImageModeMultitone: return ConvertMultitoneTileToCMYK(tile.get(), mask);
      case kImageModeGray16:
      case kImageModeRGBColor: result = CTile::ConvertTileTo8BitInterleaved(tile.get(), mask, false); break;
      default:
        if (tile->depth() == 16) {
          result = CTile::ConvertTileTo8BitInterleaved(tile.get(), mask, false);
        } else if (tile->format() == kInterleaved) {
          // An interleaved 8-bit tile needs no conversion, so it is handed over itself and the
          // local pointer is empty afterwards.
          result = std::move(tile);
        } else {
          if (tile->opacityMap()) BlendOpacityMap(*tile);
          result = CTile::ConvertTileTo8BitInterleaved(tile.get(), mask, false);
        }
        break;
    }
    // Every byte is turned, which is right here because a tile on this path has no extra channels
    // to preserve.
    if (result && result->mode() == kImageModeCMYKColor) invertBuffer(result->buffer(), result->bytes());
    return result;
  }
  std::unique_ptr<CTile> result = CompositeTile(tile.get(), mask, cmyk);
  if (!result) {
    LOGPROC("Composite tile returned nil");
    return nullptr;
  }
  // For modes other than greyscale the extra channels are handed out inverted. This has to follow
  // the composite, since BlendAlphas reads the same bytes for the overlays.
  if (tileMode != kImageModeGrayScale && tileMode != kImageModeGray16) {
    InvertPixelBytes(*result, result->primaryChannelCount(), result->colBytes());
  }
  return result;
}

std::unique_ptr<CTile> CPixelEngine::GetTile(SInt32 n, PixelMode targetMode) const {
  if (targetMode != kImageModeRGBColor) {
    throw CLoggingException("GetTile", "cannot mode switch to modes other than RGB at present");
  }
  std::unique_ptr<CTile> tile = GetTile(n);
  // A tile that is RGB already is returned in its own depth and layout. Only multichannel tiles
  // are converted, and other modes throw.
  if (tile->mode() == kImageModeRGBColor) return tile;
  if (tile->mode() != kImageModeMultichannel) {
    throw CLoggingException("GetTile", "does not handle this type of mode switch at present");
  }
  const SInt32 w = tile->width(), h = tile->height();
  std::unique_ptr<CTile> result =
      NewDisplayTile(*tile, kImageModeRGBColor, 3, false, SInt32((SInt64(w) * 3 + 15) & ~SInt64(15)));
  // The new tile starts as zeros, which is black in RGB, so it is made white before the channels
  // are painted on it.
  std::memset(result->buffer(), 255, size_t(result->bytes()));
  // Channel k of the tile is plane k and is shown by bit 31 - k of the
  // engine's mask; the three colour bytes of the result have no room for
  // the hidden channels.
  BlendAlphas(SInt32(visibleChannels()), tile->buffer(), w, h, result->buffer(), tile->rowBytes(), result->rowBytes(),
              tile->planeBytes(), tile->colBytes(), 3, 0, false, tile->depth(), 8, kAlphaLayoutRGB, nullptr);
  return result;
}

SInt32 CPixelEngine::Duotone2RGB32(unsigned char*, unsigned char*, SInt32, SInt32) const {
  if (!mDuotoneInfo) return 0;
  const SInt32 count = mDuotoneInfo->GetInkCount();
  unsigned char colours[DuotoneInfo::kMaxInks][3];
  // The second bound protects the fixed table should the ink count be larger than it.
  for (SInt32 i = 0; i < count && i < DuotoneInfo::kMaxInks; ++i) {
    const Ink& ink = mDuotoneInfo->GetInk(i);
    unsigned char* rgb = colours[i];
    switch (ink.GetMode()) {
      case kDisplayRGBColorMode:
        // Ink components have 16 bits, and the high byte is the 8-bit level.
        for (SInt32 c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(ink[c] >> 8);
        break;
      case kDisplayHSBColorMode:
        pixels::HSBtoRGB(ink[0] / 65536.0, ink[1] / 65536.0, ink[2] / 65536.0, rgb[0], rgb[1], rgb[2]);
        break;
      case kDisplayCMYKColorMode: {
        // Ink components are stored with 65535 meaning no ink.
        const SInt32 k = 255 - (ink[3] >> 8);
        for (SInt32 c = 0; c < 3; ++c) {
          // Black and the colour ink add up, and a sum past 255 leaves nothing of the component.
          // Amounts of 127 for black and 63 for the ink make 190, which gives 65.
          const SInt32 sum = k + (255 - (ink[c] >> 8));
          rgb[c] = static_cast<unsigned char>(sum > 255 ? 0 : 255 - sum);
        }
        break;
      }
      case kDisplayGreyColorMode: rgb[0] = rgb[1] = rgb[2] = static_cast<unsigned char>(ink[0] >> 8); break;
      case kDisplayPantoneMetalicCoated:
        throw CLoggingException("Duotone2RGB32", "Pantone metallic specification not supported for metalic coated ink");
      case kDisplayPantonePastelCoated:
        throw CLoggingException("Duotone2RGB32",
                                "Pantone metallic specification not supported for Pantone pastel coated ink");
      default: throw CLoggingException("Duotone2RGB32", "Not supported for duotone ink");
    }
  }
  return count;
}
