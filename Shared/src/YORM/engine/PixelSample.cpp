/*
 * Renders a single pixel of the composite through the engine's tile path and restates it as RGB,
 * CMYK, HSL and grey. The point is checked first, then the mode and palette, and only then is a
 * one-pixel tile rendered. In the colour modes the image's own channels are copied out first and
 * the other descriptions derived from them. The helpers read RGB from the sample being filled, so
 * red, green and blue must be set before they run.
 */
#include "engine/PixelSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/CPrivateImageEngine.h"
#include "colour/ColorServices.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"


namespace {

void CmykFromRgb(const CPrivateImageEngine& e, PixelSample& out) {
  if (ColorTransform* cmm = e.GetCMM()) {
    unsigned char src[3] = {out.red, out.green, out.blue};
    unsigned char dst[4] = {0, 0, 0, 0};
    ColorServices::RGBToCMYK(src, 1, 1, 1, dst, 1, 1, 1, 1, cmm);
    out.cyan = dst[0], out.magenta = dst[1], out.yellow = dst[2], out.black = dst[3];
  } else {
    CColorInfo(out.red, out.green, out.blue).GetCMYK(out.cyan, out.magenta, out.yellow, out.black, true);
  }
}

// The weights add up to 16384, so this is a 14-bit fixed-point average and 8192 is its rounding
// half. White gives 255 again; pure red gives (4915 * 255 + 8192) / 16384 = 76.
unsigned char GreyOf(const PixelSample& s) {
  return static_cast<unsigned char>((4915u * s.red + 9667u * s.green + 1802u * s.blue + 8192u) / 16384u);
}

}  // namespace

SInt32 CPrivateImageEngine::GetPixelSample(SInt32 x, SInt32 y, PixelSample& out) const {
  out = PixelSample();
  if (x < 0 || y < 0 || x >= width() || y >= height()) {
    // A point outside the image counts as black ink alone. It returns before the mode check, so it
    // succeeds even in the modes that throw below.
    out.black = 255;
    return 0;
  }
  const SInt32 m = mode();
  switch (m) {
    case kImageModeHSBColor:
      throw CLoggingException("GetPixelSample", "doesn't support kImageModeHSBColor");
    case kImageModeMultichannel:
      throw CLoggingException("GetPixelSample", "doesn't support kImageModeMultichannel");
    case kImageModeMultitone:
      throw CLoggingException("GetPixelSample", "doesn't support kImageModeMultitone");
    case kImageModeLabColor:
      throw CLoggingException("GetPixelSample", "doesn't support kImageModeLabColor");
    default:
      if (m < kImageModeBitmap || m > kImageModeRGB48) throw CLoggingException("GetPixelSample", "unknown mode");
  }
  SPaletteInfo palette;
  GetColorPalette(palette);
  // The lookups below index the table by palette type: grey reads one column, indexed colour
  // three. A mismatch is refused before anything is rendered.
  if ((m == kImageModeGrayScale && palette.mType != kImageModeGrayScale) ||
      (m == kImageModeIndexedColor && palette.mType != kImageModeRGBColor))
    throw CLoggingException("GetPixelSample", "palette mode expected to be greyscale.");

  SPixelInfo s = info();
  // CRect takes top, left, bottom, right. With one row of 16 bytes per plane, plane p starts at
  // byte p * 16, which the sample reader below relies on.
  s.bounds = CRect(y, x, y + 1, x + 1);
  s.rowBytes = 16;
  s.planeBytes = 16;
  CTile tile(s, nullptr);
  // Bytes the render leaves untouched then read as zero.
  std::memset(tile.buffer(), 0, size_t(tile.bytes()));
  GetTile(&tile);
  const unsigned char* b = tile.buffer();
  // The 8-bit value of a plane's sample.  A 16-bit sample (Gray16, RGB48)
  // lies in the processor's order and stands for its high-order byte, as
  // everywhere a 16-bit sample becomes 8 bits.
  const bool wide = m == kImageModeGray16 || m == kImageModeRGB48;
  auto sample = [&](SInt32 plane) {
    // A plane the tile lacks reads as 0 instead of running past the buffer.
    if (plane >= tile.planes()) return static_cast<unsigned char>(0);
    if (!wide) return b[plane * 16];
    UInt16 v;
    std::memcpy(&v, b + plane * 16, sizeof v);
    return static_cast<unsigned char>(v >> 8);
  };

  switch (m) {
    case kImageModeBitmap:
      // The tile starts at x, so the wanted pixel is the top bit of the first byte; a set bit is
      // black.
      if (b[0] & 0x80) {
        out.black = 255;
      } else {
        out.red = out.green = out.blue = 255;
        out.saturation = out.lightness = out.grey = 255;
      }
      break;
    case kImageModeGrayScale:
    case kImageModeGray16: {
      const unsigned char g = m == kImageModeGrayScale ? palette.mColorTable[0][sample(0)] : sample(0);
      out.red = out.green = out.blue = out.grey = g;
      // Grey needs no colour transform: the ink is all black, so g = 200 gives black 55 and leaves
      // the other three inks at 0.
      out.black = static_cast<unsigned char>(255 - g);
      ColorServices::RGB2HSL(g, g, g, out.hue, out.saturation, out.lightness);
      break;
    }
    case kImageModeIndexedColor: {
      const unsigned char i = sample(0);
      out.red = palette.mColorTable[0][i];
      out.green = palette.mColorTable[1][i];
      out.blue = palette.mColorTable[2][i];
      ColorServices::RGB2HSL(out.red, out.green, out.blue, out.hue, out.saturation, out.lightness);
      CmykFromRgb(*this, out);
      break;
    }
    case kImageModeRGBColor:
    case kImageModeRGB48:
      out.red = sample(0);
      out.green = sample(1);
      out.blue = sample(2);
      ColorServices::RGB2HSL(out.red, out.green, out.blue, out.hue, out.saturation, out.lightness);
      CmykFromRgb(*this, out);
      out.grey = GreyOf(out);
      break;
    case kImageModeCMYKColor:
      out.cyan = sample(0);
      out.magenta = sample(1);
      out.yellow = sample(2);
      out.black = sample(3);
      if (ColorTransform* cmm = GetCMM()) {
        // The transform is given complemented inks, so a stored cyan of 30 goes in as 225. The
        // sample keeps the stored values, and the branch without a transform passes them as they
        // are.
        unsigned char src[4] = {static_cast<unsigned char>(255 - out.cyan), static_cast<unsigned char>(255 - out.magenta),
                                static_cast<unsigned char>(255 - out.yellow), static_cast<unsigned char>(255 - out.black)};
        unsigned char dst[3] = {0, 0, 0};
        ColorServices::CMYKToRGB(src, 1, 1, dst, 1, 1, 1, 1, true, cmm);
        out.red = dst[0], out.green = dst[1], out.blue = dst[2];
      } else {
        CColorInfo(out.cyan, out.magenta, out.yellow, out.black, true).GetRGB(out.red, out.green, out.blue);
      }
      ColorServices::RGB2HSL(out.red, out.green, out.blue, out.hue, out.saturation, out.lightness);
      out.grey = GreyOf(out);
      break;
    case kImageModeHSLColor:
      out.hue = sample(0);
      out.saturation = sample(1);
      out.lightness = sample(2);
      ColorServices::HSL2RGB(out.hue, out.saturation, out.lightness, out.red, out.green, out.blue);
      CmykFromRgb(*this, out);
      out.grey = GreyOf(out);
      break;
    default:
      break;
  }
  return 0;
}
