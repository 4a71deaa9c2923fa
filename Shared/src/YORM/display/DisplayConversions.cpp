/*
 * Turns the samples of one tile into 32-bit X, R, G, B display pixels, or into an 8-bit indexed
 * image with a colour table of its own. CMYK, Lab and 48-bit RGB tiles are offered to the engine's
 * colour transform first, and built-in arithmetic takes over when no usable transform exists or
 * the conversion fails. The other RGB path lays out display pixels first and then converts them in
 * place. The 16-bit grey, palette, CMYK and Lab paths finish with the shared opacity blend, which
 * must follow the conversion because it mixes finished display colours with the background.
 * Channel masks are read from the top bit down, channel 0 being 0x80000000. Nothing is kept
 * between calls.
 */
#include "display/DisplayConversions.h"

#include <algorithm>
#include <cstring>

#include "colour/ColorServices.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CColorInfo.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Memory.h"

namespace display {

namespace {

constexpr UInt32 kBackgroundMask = 0xFF;

// Address of the sample of plane p at pixel (x, y) of a tile.
inline const unsigned char* Sample(const CTile* tile, SInt32 x, SInt32 y, SInt32 p) {
  // The products are widened to 64 bits before they are added, so a large row or plane offset does
  // not overflow a 32-bit integer.
  return tile->buffer() + SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() +
         SInt64(p) * tile->planeBytes();
}

inline unsigned char High(const unsigned char* sample16) {
  // Copying the two bytes avoids a misaligned 16-bit read. The value is taken in the machine's own
  // byte order, so the shift yields the most significant byte on either kind of machine: 0x80FF
  // gives 0x80.
  UInt16 v;
  std::memcpy(&v, sample16, 2);
  return static_cast<unsigned char>(v >> 8);
}

inline void Put(unsigned char* px, unsigned char r, unsigned char g, unsigned char b,
                unsigned char x = 0) {
  // The bytes are stored one by one, so the order in memory is X, R, G, B whatever the byte order
  // of the machine.
  px[0] = x;
  px[1] = r;
  px[2] = g;
  px[3] = b;
}

// The background of transparent pixels: white, or a chequerboard whose
// squares are counted from the engine's pixel grid (or the tile's corner).
struct Background {
  UInt32 f = 0;
  // The default 0xFFFF is white for both kinds of square, which is what At returns as long as the
  // constructor reads no chequer colours.
  UInt32 pair[3] = {0xFFFF, 0xFFFF, 0xFFFF};  // (chequer << 8) | alternate
  SInt32 x0 = 0;
  SInt32 y0 = 0;

  // The low byte of the flags is used directly as a bit mask on pixel coordinates, so it has to be
  // a power of two to give even squares. With 0 the engine's colours are not even asked for.
  Background(const CPixelEngine& engine, const CTile* tile, UInt32 flags) {
    f = flags & kBackgroundMask;
    if (f != 0) {
      unsigned char c[3], a[3];
      engine.GetCheckerboardColor(c[0], c[1], c[2]);
      engine.GetAltCheckerboardColor(a[0], a[1], a[2]);
      for (int i = 0; i < 3; ++i) pair[i] = (UInt32(c[i]) << 8) | a[i];
    }
    // Adding the tile's position makes the squares run on across the edges of neighbouring tiles.
    // With the flag set the offsets stay 0 and the pattern restarts in each tile.
    if (!(flags & kDisplayChequerFromTileCorner)) {
      const CRect b = tile->bounds();
      x0 = tolong(b.left);
      y0 = tolong(b.top);
    }
  }
  bool White() const {
    // A chequerboard whose two colours are both white counts as white too, so the blend can take
    // its simpler path.
    return f == 0 || (pair[0] == 0xFFFF && pair[1] == 0xFFFF && pair[2] == 0xFFFF);
  }
  // Component i of the background at tile pixel (x, y).
  unsigned char At(SInt32 x, SInt32 y, int i) const {
    // The masked bit flips every f pixels along either axis, and the exclusive or makes adjacent
    // squares differ. With f = 8, pixel (8, 0) gives 8 and takes the chequer colour, while (0, 0)
    // and (8, 8) give 0 and take the alternate one.
    const UInt32 chequer = (UInt32(x + x0) ^ UInt32(y + y0)) & f;
    return static_cast<unsigned char>(chequer ? pair[i] >> 8 : pair[i] & 0xFF);
  }
};

// b + (alpha * (s - b)) / 255, the division truncating toward zero.
inline unsigned char Over(SInt32 s, SInt32 b, SInt32 alpha) {
  // Alpha 255 gives s and alpha 0 gives b exactly. Truncation favours b in between: s = 100, b =
  // 255, alpha = 128 gives -19840 / 255 = -77, so 178.
  return static_cast<unsigned char>(b + (alpha * (s - b)) / 255);
}

}  // namespace

void SetARGBWhite(unsigned char* buffer, SInt32 rowBytes, SInt32 height) {
  // The fill follows rowBytes and not a width, so whole padding pixels at the end of a row turn
  // white as well. Bytes beyond the last multiple of four stay untouched.
  const SInt32 pixels = rowBytes / 4;
  for (SInt32 y = 0; y < height; ++y) {
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < pixels; ++x, px += 4) Put(px, 255, 255, 255);
  }
}

// Works in place on pixels that are already converted, so a second call on the same buffer would
// fade them twice. The opacity map holds one byte a pixel, 0 for background only and 255 for the
// tile's colour only.
void BlendARGBWhites(const CPixelEngine& engine, const CTile* tile, unsigned char* buffer,
                     SInt32 rowBytes, UInt32 flags) {
  const unsigned char* map = tile->opacityMap();
  // A tile without an opacity map is fully opaque, and its pixels stay as they are.
  if (!map) return;
  const SInt32 mapRowBytes = tile->getOpacityMapRowbytes();
  const Background bg(engine, tile, flags);
  const SInt32 w = tile->width(), h = tile->height();
  // The white path rounds where Over truncates, so the two can differ by one level for the same
  // input.
  if (bg.White()) {
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* px = buffer + SInt64(y) * rowBytes;
      const unsigned char* op = map + SInt64(y) * mapRowBytes;
      for (SInt32 x = 0; x < w; ++x, px += 4) {
        const SInt32 a = op[x];
        if (a == 255) continue;
        for (int i = 1; i <= 3; ++i) {
          // Adding 128 and folding in t >> 8 divides by 255 with rounding, without a division. It
          // relies on right shifts of negative numbers keeping the sign. For a = 128 and a
          // component of 100, t is -19712, the quotient is -78 and the result 177.
          const SInt32 t = a * (SInt32(px[i]) - 255) + 128;
          px[i] = static_cast<unsigned char>(255 + ((t + (t >> 8)) >> 8));
        }
      }
    }
    return;
  }
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    const unsigned char* op = map + SInt64(y) * mapRowBytes;
    for (SInt32 x = 0; x < w; ++x, px += 4) {
      const SInt32 a = op[x];
      // Background components count from 0 while the pixel's colours start at byte 1, after X,
      // hence the i + 1.
      for (int i = 0; i < 3; ++i) px[i + 1] = Over(px[i + 1], bg.At(x, y, i), a);
    }
  }
}

void PlanarTileToARGB(SInt32 width, SInt32 height, const unsigned char* src, SInt32 srcRowBytes,
                      SInt32 planeBytes, unsigned char* buffer, SInt32 rowBytes, UInt32 mask) {
  // The top three mask bits stand for planes 0, 1 and 2; lower bits have no effect here.
  const bool r = mask & 0x80000000u, g = mask & 0x40000000u, b = mask & 0x20000000u;
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < width; ++x, px += 4) {
      Put(px, r ? s[x] : 0, g ? s[x + planeBytes] : 0, b ? s[x + 2 * SInt64(planeBytes)] : 0);
    }
  }
}

void PlanarTileToGreyscaleARGB(SInt32 width, SInt32 height, const unsigned char* src,
                               SInt32 srcRowBytes, SInt32 planeBytes, unsigned char* buffer,
                               SInt32 rowBytes, UInt32 mask) {
  // Searches from plane 0 upwards and stops at the first visible one: a mask of 0x60000000 selects
  // plane 1. If none of the three is visible, plane stays -1 and the loop below writes black
  // without reading a sample.
  SInt32 plane = -1;
  for (SInt32 c = 0; c < 3 && plane < 0; ++c) {
    if (mask & (0x80000000u >> c)) plane = c;
  }
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes + SInt64(plane < 0 ? 0 : plane) * planeBytes;
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < width; ++x, px += 4) {
      const unsigned char g = plane < 0 ? 0 : s[x];
      Put(px, g, g, g);
    }
  }
}

void PlanarTileToARGBPixMap(const CPixelEngine& engine, const CTile* tile, unsigned char* buffer,
                            SInt32 rowBytes, UInt32 mask, UInt32 flags) {
  const SInt32 w = tile->width(), h = tile->height();
  const unsigned char* map = tile->opacityMap();
  // Without an opacity map no background is needed, so a plain copy is enough. The single-channel
  // grey flag is consulted only in this branch.
  if (!map) {
    if (flags & kDisplaySingleAsGrey) {
      PlanarTileToGreyscaleARGB(w, h, tile->buffer(), tile->rowBytes(), tile->planeBytes(), buffer,
                                rowBytes, mask);
    } else {
      PlanarTileToARGB(w, h, tile->buffer(), tile->rowBytes(), tile->planeBytes(), buffer, rowBytes,
                       mask);
    }
    return;
  }
  // With an opacity map and no visible colour channel the result is plain white, and the
  // background flags play no part.
  if (!(mask & 0xE0000000u)) {
    SetARGBWhite(buffer, rowBytes, h);
    return;
  }
  // With an opacity map: each visible sample is blended over the background.
  const Background bg(engine, tile, flags);
  const bool vis[3] = {bool(mask & 0x80000000u), bool(mask & 0x40000000u), bool(mask & 0x20000000u)};
  const SInt32 mapRowBytes = tile->getOpacityMapRowbytes();
  for (SInt32 y = 0; y < h; ++y) {
    const unsigned char* s = tile->buffer() + SInt64(y) * tile->rowBytes();
    const unsigned char* op = map + SInt64(y) * mapRowBytes;
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < w; ++x, px += 4) {
      const SInt32 a = op[x];
      px[0] = 0;
      for (int i = 0; i < 3; ++i) {
        // A hidden channel counts as 0 but is still blended, so where the tile is transparent the
        // background shows in all three components.
        const SInt32 v = vis[i] ? s[x + SInt64(i) * tile->planeBytes()] : 0;
        px[i + 1] = a == 255 ? static_cast<unsigned char>(v) : Over(v, bg.At(x, y, i), a);
      }
    }
  }
}

void PrepareRGBPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                      UInt32 mask, UInt32 flags) {
  // Rows are written without padding, so the buffer must hold at least 4 * w * h bytes.
  const SInt32 w = tile->width(), h = tile->height(), rowBytes = 4 * w;
  if (tile->format() != CPixelInfo::kPlanar || tile->colBytes() != 1) {
    // Interleaved tiles (or planar ones with wider pixels): the first three
    // samples of each pixel, the mask not applied.
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* px = buffer + SInt64(y) * rowBytes;
      for (SInt32 x = 0; x < w; ++x, px += 4) {
        Put(px, *Sample(tile, x, y, 0), *Sample(tile, x, y, 1), *Sample(tile, x, y, 2));
      }
    }
  } else {
    PlanarTileToARGBPixMap(engine, tile, buffer, rowBytes, mask, flags);
  }
  ColorTransform* cmm = engine.GetCMM();
  // The transform runs only if its input space is RGB. Otherwise the pixels laid out above are the
  // final result.
  if (cmm && cmm->GetInColorSpace() == kImageModeRGBColor) {
    ColorXFormParamBlock src;
    // Source and destination describe the same buffer, so the conversion happens in place. The
    // layout is therefore that of display pixels, not of the tile, and any background blended in
    // above is converted along with the colours.
    src.buffer = buffer;
    src.width = w;
    src.height = h;
    src.rowBytes = rowBytes;
    src.colBytes = 4;
    src.planeBytes = 1;
    src.channelMask = mask;
    src.packing = kARGBInterleaved;
    src.whiteIsZero = tile->whiteIsZero();
    // Copying the source block keeps buffer, size and strides identical. Only the polarity
    // differs, since display pixels have white at 255.
    ColorXFormParamBlock dst = src;
    dst.whiteIsZero = false;
    cmm->Convert(src, dst);
  }
}

// Takes no channel mask: the samples of plane 0 are shown in all cases, by their high byte, and
// then blended with the background.
void PrepareGray16PixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                         UInt32 flags) {
  const SInt32 w = tile->width(), h = tile->height(), rowBytes = 4 * w;
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < w; ++x, px += 4) {
      const unsigned char g = High(Sample(tile, x, y, 0));
      Put(px, g, g, g);
    }
  }
  BlendARGBWhites(engine, tile, buffer, rowBytes, flags);
}

// Tints the grey samples with the colour of the engine's first channel: sample 0 shows the full
// ink, 255 shows white, and values between mix the two. An engine without channels is treated as
// having black ink.
void PrepareLUTFromGrayScalePalette(const CPixelEngine& engine, SInt32 width, SInt32 height,
                                    const unsigned char* src, SInt32 srcRowBytes, SInt32 colBytes,
                                    unsigned char* buffer, SInt32 rowBytes) {
  unsigned char ink[3] = {0, 0, 0};
  if (engine.GetChannelIDCount() > 0) {
    engine.GetChannelColor(engine.GetChannelID(0)).GetRGB(ink[0], ink[1], ink[2]);
  }
  // With black ink the general formula reduces to the sample itself, so this case only saves the
  // arithmetic.
  const bool black = ink[0] == 0 && ink[1] == 0 && ink[2] == 0;
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < width; ++x, px += 4) {
      const SInt32 v = s[SInt64(x) * colBytes];
      if (black) {
        Put(px, static_cast<unsigned char>(v), static_cast<unsigned char>(v),
            static_cast<unsigned char>(v), 255);
        continue;
      }
      px[0] = 255;
      for (int i = 0; i < 3; ++i) {
        // This is 255 minus the rounded value of (255 - ink) * (255 - v) / 255. For ink 200 and v
        // = 128, t is 6985 + 128 = 7113, the quotient is 27 and the component 228.
        const SInt32 t = (255 - ink[i]) * (255 - v) + 128;
        px[i + 1] = static_cast<unsigned char>(255 - ((t + (t >> 8)) >> 8));
      }
    }
  }
}

namespace {

// R, G, B of palette entry v of a CMYK palette: 255 - (ink + black), 0 when
// the sum passes 255.
inline unsigned char CMYKPaletteComponent(SInt32 ink, SInt32 k) {
  const SInt32 sum = ink + k;
  return static_cast<unsigned char>(sum > 255 ? 0 : 255 - sum);
}

}  // namespace

void PrepareLUTPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                      UInt32 mask, UInt32 flags) {
  const SInt32 w = tile->width(), h = tile->height(), rowBytes = 4 * w;
  // Only channel 0 matters, as a palette tile has one plane of indices. The test comes before the
  // switch, so a hidden channel gives white even for a mode that would throw below.
  if (!(mask & 0x80000000u)) {
    SetARGBWhite(buffer, rowBytes, h);
    return;
  }
  const auto& t = engine.mColorTable;
  switch (engine.mType) {
    case kImageModeGrayScale:
      // This mode gets its colour from the engine's first channel and not from the palette t.
      PrepareLUTFromGrayScalePalette(engine, w, h, tile->buffer(), tile->rowBytes(), tile->colBytes(),
                                     buffer, rowBytes);
      break;
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
      for (SInt32 y = 0; y < h; ++y) {
        unsigned char* px = buffer + SInt64(y) * rowBytes;
        for (SInt32 x = 0; x < w; ++x, px += 4) {
          const unsigned char v = *Sample(tile, x, y, 0);
          Put(px, t[0][v], t[1][v], t[2][v]);
        }
      }
      break;
    case kImageModeCMYKColor: {
      // The tile's own palette holds the inks.
      const auto& c = tile->mColorTable;
      for (SInt32 y = 0; y < h; ++y) {
        unsigned char* px = buffer + SInt64(y) * rowBytes;
        for (SInt32 x = 0; x < w; ++x, px += 4) {
          const unsigned char v = *Sample(tile, x, y, 0);
          Put(px, CMYKPaletteComponent(c[0][v], c[3][v]), CMYKPaletteComponent(c[1][v], c[3][v]),
              CMYKPaletteComponent(c[2][v], c[3][v]));
        }
      }
      break;
    }
    case kImageModeMultitone:
      throw CException("Do not yet honour a duotone palette.", -1);
    default:
      throw CException("Cannot honour this palette mode", -1);
  }
  // Every case that did not throw arrives here, so the opacity map is applied once, to colours
  // already looked up.
  BlendARGBWhites(engine, tile, buffer, rowBytes, flags);
}

void PrepareGScalePixMap(const CPixelEngine& engine, PixMap& image, const unsigned char* src,
                         SInt32 width, SInt32 height, SInt32 rowBytes, SInt32 planeBytes,
                         SInt32 colBytes, UInt32 mask, auto_data<unsigned char>& holder,
                         bool greyRamp) {
  image.packType = 0;
  image.pixelType = 0;
  image.pixelSize = 8;
  image.cmpCount = 1;
  image.cmpSize = 8;
  // QuickDraw tells a PixMap from a plain bitmap by a flag in the high bits of rowBytes, so the
  // row length must fit in the bits below it.
  image.rowBytes = static_cast<SInt16>(UInt16(rowBytes) | kPixMapRowBytesFlag);
  image.pixelFormat = 0;
  // On success the handle leaves with the image and is not released here. If the allocation fails,
  // pmTable is null, the table is skipped and the pixels are still produced.
  Handle table = NewHandleClear(Size(ColorTableSize(256)));
  image.pmTable = reinterpret_cast<CTabHandle>(table);
  if (table) {
    ColorTable& ct = **image.pmTable;
    ct.ctSeed = GetCTSeed();
    ct.ctFlags = 0;
    // QuickDraw stores the index of the last entry here, not the count, so 255 means 256 entries.
    ct.ctSize = 255;
    const auto& t = engine.mColorTable;
    const bool wz = engine.whiteIsZero();
    for (SInt32 i = 0; i < 256; ++i) {
      SInt32 r, g, b;
      if (greyRamp) {
        r = g = b = wz ? 255 - i : i;
      } else {
        switch (engine.mType) {
          case kImageModeGrayScale:
            // When white is zero the palette value is inverted, because the colour table needs
            // light amounts with 65535 as full brightness.
            r = g = b = wz ? 255 - t[0][i] : t[0][i];
            break;
          case kImageModeIndexedColor:
          case kImageModeRGBColor:
            r = t[0][i];
            g = t[1][i];
            b = t[2][i];
            break;
          case kImageModeCMYKColor:
            r = CMYKPaletteComponent(t[0][i], t[3][i]);
            g = CMYKPaletteComponent(t[1][i], t[3][i]);
            b = CMYKPaletteComponent(t[2][i], t[3][i]);
            break;
          case kImageModeMultitone:
            // The table is released and the pointer cleared before throwing, so the caller's image
            // does not keep a handle to freed memory.
            DisposeHandle(table);
            image.pmTable = nullptr;
            throw CLoggingException("PrepareGScalePixMap", "Do not yet honour a duotone palette.");
          default:
            DisposeHandle(table);
            image.pmTable = nullptr;
            throw CLoggingException("PrepareGScalePixMap", "Cannot honour this palette mode");
        }
      }
      // ctTable is declared with a single element, so the later entries are reached by pointer
      // arithmetic into the larger block allocated above.
      ColorSpec& e = (&ct.ctTable[0])[i];
      e.value = static_cast<SInt16>(i);
      // Multiplying by 257 repeats the byte in both halves of the 16-bit component, so 255 becomes
      // 65535 and 128 becomes 0x8080.
      e.rgb.red = static_cast<UInt16>(r * 257);
      e.rgb.green = static_cast<UInt16>(g * 257);
      e.rgb.blue = static_cast<UInt16>(b * 257);
    }
  }
  // The holder owns the pixels and the image only points at them, so the holder must outlive every
  // use of the image. The same rowBytes serves the source plane and the copy.
  holder.reset(mem::alloc(rowBytes * height));
  unsigned char* out = holder.get();
  if (mask == 0) {
    std::memset(out, 0xFF, size_t(rowBytes) * size_t(height));
  } else {
    const unsigned char* plane = src;
    SInt32 m = SInt32(mask);
    // Shifts the mask left until its top bit is set, which makes it negative as a signed number,
    // and moves one plane on each time. A mask of 0x20000000 takes two steps and selects plane 2.
    // The loop ends because mask 0 was handled above.
    while (m > 0) {
      plane += planeBytes;
      m = SInt32(UInt32(m) << 1);
    }
    for (SInt32 y = 0; y < height; ++y) {
      const unsigned char* s = plane + SInt64(y) * rowBytes;
      unsigned char* d = out + SInt64(y) * rowBytes;
      for (SInt32 x = 0; x < width; ++x) d[x] = s[SInt64(x) * colBytes];
    }
  }
  image.baseAddr = reinterpret_cast<Ptr>(out);
}

// Works out how much each of red, green and blue is darkened by the inks, then subtracts that from
// 255. The factors are fractions of 65536, and each ink also darkens the components it does not
// mainly absorb. Full cyan alone gives darknesses 221, 91 and 21, so the pixel is 34, 164, 234.
void CMYKInksToRGB(UInt32 c, UInt32 m, UInt32 y, UInt32 k, unsigned char& r, unsigned char& g,
                   unsigned char& b) {
  UInt32 A = (56950u * c) >> 16;
  if (m > c) A += (6553u * (m - c)) >> 16;
  if (y > c) A += (2031u * (y - c)) >> 16;
  UInt32 B = m;
  if (c > m) B += (23396u * (c - m)) >> 16;
  if (y > m) B += (3080u * (y - m)) >> 16;
  UInt32 C = y;
  if (c > y) C += (5636u * (c - y)) >> 16;
  if (m > y) C += (37289u * (m - y)) >> 16;
  // The smallest darkness is the part common to all three components. Black is scaled by what that
  // leaves, so it adds less where the coloured inks are already dark.
  const UInt32 t = std::min(A, std::min(B, C));
  // The darkness terms stay within 0 to 255 for samples of 0 to 255, so
  // 255 - t does not wrap.
  const UInt32 x = (255u - std::min(t, 255u)) * k + 128u;
  // Divides by 255 with rounding. Black 255 on bare paper gives x = 65153 and u = 255, so the
  // pixel becomes pure black.
  const UInt32 u = (x + (x >> 8)) >> 8;
  // The sum can pass 255 for the components darker than the smallest one, and without the limit
  // the subtraction would wrap to a bright value. Full cyan with full black gives 221 + 234 = 455
  // for red, limited to 255.
  r = static_cast<unsigned char>(255u - std::min(A + u, 255u));
  g = static_cast<unsigned char>(255u - std::min(B + u, 255u));
  b = static_cast<unsigned char>(255u - std::min(C + u, 255u));
}

namespace {

template <bool kSixteen>
void CMYKTransfer(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                  SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 planeBytes, SInt32 colBytes,
                  UInt32 mask, UInt32 invert) {
  // Only the low byte is used, so 0xFFFFFFFF turns a sample v into 255 - v and 0 leaves it alone.
  const UInt32 inv = invert & 0xFF;
  const bool vis[4] = {bool(mask & 0x80000000u), bool(mask & 0x40000000u), bool(mask & 0x20000000u),
                       bool(mask & 0x10000000u)};
  for (SInt32 y = 0; y < height; ++y) {
    const unsigned char* s = src + SInt64(y) * srcRowBytes;
    unsigned char* px = dst + SInt64(y) * dstRowBytes;
    for (SInt32 x = 0; x < width; ++x, px += 4) {
      UInt32 ink[4];
      for (int p = 0; p < 4; ++p) {
        const unsigned char* a = s + SInt64(x) * colBytes + SInt64(p) * planeBytes;
        const UInt32 v = kSixteen ? High(a) : *a;
        // A hidden channel is set to 0 after the inversion step, so it means no ink for either
        // polarity.
        ink[p] = vis[p] ? (v ^ inv) : 0;
      }
      px[0] = 0;
      CMYKInksToRGB(ink[0], ink[1], ink[2], ink[3], px[1], px[2], px[3]);
    }
  }
}

}  // namespace

void NoCMMCMYKTransfer(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                       SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 planeBytes, SInt32 colBytes,
                       UInt32 mask, UInt32 invert) {
  CMYKTransfer<false>(width, height, src, dst, srcRowBytes, dstRowBytes, planeBytes, colBytes, mask,
                      invert);
}

void NoCMMCMYKTransfer16(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                         SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 planeBytes,
                         SInt32 colBytes, UInt32 mask, UInt32 invert) {
  CMYKTransfer<true>(width, height, src, dst, srcRowBytes, dstRowBytes, planeBytes, colBytes, mask,
                     invert);
}

namespace {

// Describes the interleaved display pixels in the transform's general terms: the next pixel is 4
// bytes on, the next component 1 byte on.
ColorXFormParamBlock DisplayRequest(unsigned char* buffer, SInt32 width, SInt32 height,
                                    SInt32 rowBytes, UInt32 mask) {
  ColorXFormParamBlock d;
  d.buffer = buffer;
  d.width = width;
  d.height = height;
  d.rowBytes = rowBytes;
  d.colBytes = 4;
  d.planeBytes = 1;
  d.channelMask = mask;
  d.packing = kARGBInterleaved;
  d.whiteIsZero = false;
  return d;
}

// The engine's transform when it can convert: a transform whose colour
// world could not be made (no matching engine, an unusable profile) only
// carries its profile, and the display then takes the built-in conversion.
ColorTransform* UsableCMM(const CPixelEngine& engine) {
  ColorTransform* cmm = engine.GetCMM();
  return cmm && cmm->Valid() ? cmm : nullptr;
}

// Runs one request through the transform; false when it answered an error.
// A transform that fails leaves the destination as it was, so the caller
// converts by itself rather than show whatever the buffer held before.
bool ConvertForDisplay(const ColorTransform* cmm, const ColorXFormParamBlock& src, ColorXFormParamBlock& dst) {
  // Convert answers 0 for success. A null transform also gives false, so callers need only one
  // fallback.
  return cmm && cmm->Convert(src, dst) == 0;
}

}  // namespace

void PrepareCMYKPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                       UInt32 mask, UInt32 flags) {
  const SInt32 w = tile->width(), h = tile->height(), rowBytes = 4 * w;
  // True when all four ink bits, 0x80000000 down to 0x10000000, are clear. Lower bits alone, such
  // as 0x08000000, still give a white tile.
  if (mask < 0x10000000u) {
    SetARGBWhite(buffer, rowBytes, h);
    return;
  }
  bool converted = false;
  if (ColorTransform* cmm = UsableCMM(engine)) {
    ColorXFormParamBlock src;
    src.buffer = tile->buffer();
    src.width = w;
    src.height = h;
    src.rowBytes = tile->rowBytes();
    src.colBytes = 1;
    src.planeBytes = tile->planeBytes();
    src.channelMask = mask;
    src.packing = tile->depth() == 16 ? kCMYK16PlanarPacking : kCMYKPlanarPacking;
    src.whiteIsZero = tile->whiteIsZero();
    ColorXFormParamBlock dst = DisplayRequest(buffer, w, h, rowBytes, mask);
    converted = ConvertForDisplay(cmm, src, dst);
  }
  if (!converted) {
    // The ink model wants 0 for no ink. Samples with white at zero already fit, while the others
    // have white at 255 and must be inverted.
    const UInt32 invert = tile->whiteIsZero() ? 0u : 0xFFFFFFFFu;
    if (tile->depth() == 16) {
      NoCMMCMYKTransfer16(w, h, tile->buffer(), buffer, tile->rowBytes(), rowBytes,
                          tile->planeBytes(), tile->colBytes(), mask, invert);
    } else {
      NoCMMCMYKTransfer(w, h, tile->buffer(), buffer, tile->rowBytes(), rowBytes, tile->planeBytes(),
                        tile->colBytes(), mask, invert);
    }
  }
  BlendARGBWhites(engine, tile, buffer, rowBytes, flags);
}

void PrepareLABPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                      UInt32 mask, UInt32 flags) {
  const SInt32 w = tile->width(), h = tile->height(), rowBytes = 4 * w;
  bool converted = false;
  if (!(mask & 0xE0000000u)) {
    std::memset(buffer, 0xFF, size_t(rowBytes) * size_t(h));
    // Marks the white fill as the result, so both conversions are skipped while the opacity blend
    // at the end still runs.
    converted = true;
  } else if (ColorTransform* cmm = UsableCMM(engine)) {
    ColorXFormParamBlock src;
    src.buffer = tile->buffer();
    src.width = w;
    src.height = h;
    src.rowBytes = tile->rowBytes();
    src.colBytes = tile->colBytes();
    src.planeBytes = tile->planeBytes();
    src.channelMask = mask;
    src.packing = kRGBPlanarPacking;  // kind 0: Lab samples
    src.whiteIsZero = tile->whiteIsZero();
    ColorXFormParamBlock dst = DisplayRequest(buffer, w, h, rowBytes, mask);
    converted = ConvertForDisplay(cmm, src, dst);
  }
  if (!converted) {
    const bool vis[3] = {bool(mask & 0x80000000u), bool(mask & 0x40000000u), bool(mask & 0x20000000u)};
    for (SInt32 y = 0; y < h; ++y) {
      unsigned char* px = buffer + SInt64(y) * rowBytes;
      for (SInt32 x = 0; x < w; ++x, px += 4) {
        // A hidden component takes the middle value 128. For a and b that is the usual neutral
        // point, so hiding them removes the colour cast; hiding L gives a medium lightness.
        const unsigned char L = vis[0] ? *Sample(tile, x, y, 0) : 128;
        const unsigned char a = vis[1] ? *Sample(tile, x, y, 1) : 128;
        const unsigned char b = vis[2] ? *Sample(tile, x, y, 2) : 128;
        ColorServices::LAB2RGB(L, a, b, &px[1], &px[2], &px[3]);
      }
    }
  }
  BlendARGBWhites(engine, tile, buffer, rowBytes, flags);
}

bool PlanarRGB48ToPackingType(const CPixelEngine& engine, unsigned char* buffer, SInt32 rowBytes,
                              SInt32 /*size*/, const CTile* tile, UInt32 mask, SInt32 kind) {
  ColorTransform* cmm = UsableCMM(engine);
  // Returns before the buffer is touched, so the caller can run its own conversion into it.
  if (!cmm) return false;
  ColorXFormParamBlock src;
  src.buffer = tile->buffer();
  src.width = tile->width();
  src.height = tile->height();
  src.rowBytes = tile->rowBytes();
  src.colBytes = tile->colBytes();
  src.planeBytes = tile->planeBytes();
  src.channelMask = mask;
  src.packing = kRGB16PlanarPacking;
  src.whiteIsZero = false;
  ColorXFormParamBlock dst;
  dst.buffer = buffer;
  dst.width = tile->width();
  dst.height = tile->height();
  dst.rowBytes = rowBytes;
  dst.colBytes = 1;
  dst.planeBytes = 1;
  dst.channelMask = mask;
  // The number is cast without a check, so the caller must pass a valid packing and a rowBytes and
  // buffer size that suit it.
  dst.packing = static_cast<ColorXFormPacking>(kind);
  dst.whiteIsZero = false;
  return ConvertForDisplay(cmm, src, dst);
}

void PrepareRGB48PixMap(const CPixelEngine& engine, unsigned char* buffer, SInt32 rowBytes,
                        SInt32 size, const CTile* tile, UInt32 mask) {
  if (mask == 0) {
    // This fill is the one place where size is used. It must cover the whole buffer, and the X
    // bytes become 255 as well.
    std::memset(buffer, 0xFF, size_t(size));
    return;
  }
  // When the transform succeeds the buffer is complete. Otherwise the loop below shows the high
  // byte of planes 0, 1 and 2 with no colour matching.
  if (PlanarRGB48ToPackingType(engine, buffer, rowBytes, size, tile, mask, kARGBInterleaved)) return;
  const SInt32 w = tile->width(), h = tile->height();
  for (SInt32 y = 0; y < h; ++y) {
    unsigned char* px = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < w; ++x, px += 4) {
      Put(px, High(Sample(tile, x, y, 0)), High(Sample(tile, x, y, 1)), High(Sample(tile, x, y, 2)));
    }
  }
}

}  // namespace display
