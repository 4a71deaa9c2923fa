/*
 * Reads the colour of one image pixel and expresses it in several colour models at once.
 * GetPixelSample has the engine render a one-pixel tile, takes the native values out of its
 * planes, and derives the other models from them. RGB is the hub: HSL, CMYK and grey are computed
 * from the RGB fields, so each mode fills those first. The HSL helpers work on bytes, with the
 * full hue circle scaled to 0 ... 255.
 */
#include "compositing/render/PixelSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/CPrivateImageEngine.h"
#include "colour/ColorServices.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"

namespace render {

// Pure blue (0, 0, 255) has hue 240 degrees, stored as 240 / 360 x 255 = 170, with saturation 255
// and lightness 128 (127.5 rounded up).
void RGB2HSL(unsigned char r8, unsigned char g8, unsigned char b8, unsigned char& h8, unsigned char& s8,
             unsigned char& l8) {
  const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2.0;
  double h = 0.0, s = 0.0;
  // A grey has no spread between its channels; skipping it avoids dividing by zero and leaves hue
  // and saturation at 0.
  if (mx != mn) {
    const double d = mx - mn;
    s = l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    double hue;
    if (r == mx)
      hue = 60.0 * (g - b) / d;
    else if (b == mx)
      hue = 60.0 * (4.0 + (r - g) / d);
    else
      hue = 60.0 * (2.0 + (b - r) / d);
    // The red branch goes negative when blue exceeds green: (255, 0, 128) gives about -30, which
    // becomes 330.
    if (hue < 0) hue += 360.0;
    h = hue / 360.0;
  }
  auto byte = [](double x) { return static_cast<unsigned char>(std::clamp(std::floor(x * 255.0 + 0.5), 0.0, 255.0)); };
  h8 = byte(h);
  s8 = byte(s);
  l8 = byte(l);
}

namespace {
// One channel as a function of hue: it climbs from m1 to m2 over 0 ... 60, stays at m2 until 180,
// falls back by 240 and rests at m1. A single wrap each way is enough, since HSL2RGB passes -120
// ... 480.
double HslValue(double m1, double m2, double hue) {
  if (hue > 360.0) hue -= 360.0;
  if (hue < 0.0) hue += 360.0;
  if (hue < 60.0) return m1 + (m2 - m1) * hue / 60.0;
  if (hue < 180.0) return m2;
  if (hue < 240.0) return m1 + (m2 - m1) * (240.0 - hue) / 60.0;
  return m1;
}
}  // namespace

void HSL2RGB(unsigned char h8, unsigned char s8, unsigned char l8, unsigned char& r8, unsigned char& g8,
             unsigned char& b8) {
  const double k = 0.00392156862745098;
  const double h = h8 * k, s = s8 * k, l = l8 * k;
  double r = l, g = l, b = l;
  if (s > 0.0) {
    const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double m1 = 2.0 * l - m2;
    r = HslValue(m1, m2, 360.0 * h + 120.0);
    g = HslValue(m1, m2, 360.0 * h);
    b = HslValue(m1, m2, 360.0 * h - 120.0);
  }
  // Truncates where RGB2HSL rounds to nearest, so a round trip need not return the starting bytes.
  auto byte = [](double x) { return static_cast<unsigned char>(std::clamp(std::floor(x * 255.0), 0.0, 255.0)); };
  r8 = byte(r);
  g8 = byte(g);
  b8 = byte(b);
}

}  // namespace render

namespace {

// Needs red, green and blue filled in already. The engine's colour transform is used when there is
// one, otherwise CColorInfo's own conversion.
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

// The weights add up to 16384, so white stays exactly 255 and no sum leaves the byte; 8192 rounds
// to nearest. Pure green gives 150.
unsigned char GreyOf(const PixelSample& s) {
  return static_cast<unsigned char>((4915u * s.red + 9667u * s.green + 1802u * s.blue + 8192u) / 16384u);
}

}  // namespace

SInt32 CPrivateImageEngine::GetPixelSample(SInt32 x, SInt32 y, PixelSample& out) const {
  out = PixelSample();
  // A point outside the image is reported as full black ink with the other fields at their
  // defaults. The answer is 0 here too, so the caller cannot tell this case by the result.
  if (x < 0 || y < 0 || x >= width() || y >= height()) {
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
  // Grey pixels are looked up in table 0 alone and indexed ones in tables 0 to 2, so a palette of
  // another kind would give wrong colours.
  if ((m == kImageModeGrayScale && palette.mType != kImageModeGrayScale) ||
      (m == kImageModeIndexedColor && palette.mType != kImageModeRGBColor))
    throw CLoggingException("GetPixelSample", "palette mode expected to be greyscale.");

  SPixelInfo s = info();
  s.bounds = CRect(y, x, y + 1, x + 1);
  // With one row of 16 bytes per plane, the pixel's value in plane p starts at byte p x 16; the
  // sample lambda below relies on this stride.
  s.rowBytes = 16;
  s.planeBytes = 16;
  CTile tile(s, nullptr);
  std::memset(tile.buffer(), 0, size_t(tile.bytes()));
  GetTile(&tile);
  const unsigned char* b = tile.buffer();
  // A plane the tile lacks reads as 0 instead of reaching past its planes.
  auto sample = [&](SInt32 plane) { return plane < tile.planes() ? b[plane * 16] : static_cast<unsigned char>(0); };

  switch (m) {
    case kImageModeBitmap:
      // The single pixel of a bitmap row sits in the top bit of the first byte, and a set bit
      // means black.
      if (b[0] & 0x80) {
        out.black = 255;
      } else {
        out.red = out.green = out.blue = 255;
        out.saturation = out.lightness = out.grey = 255;
      }
      break;
    case kImageModeGrayScale:
    case kImageModeGray16: {
      // Only 8-bit grey goes through the palette; the 16-bit mode uses the first byte of its
      // sample directly.
      const unsigned char g = m == kImageModeGrayScale ? palette.mColorTable[0][sample(0)] : sample(0);
      out.red = out.green = out.blue = out.grey = g;
      out.black = static_cast<unsigned char>(255 - g);
      render::RGB2HSL(g, g, g, out.hue, out.saturation, out.lightness);
      break;
    }
    case kImageModeIndexedColor: {
      const unsigned char i = sample(0);
      out.red = palette.mColorTable[0][i];
      out.green = palette.mColorTable[1][i];
      out.blue = palette.mColorTable[2][i];
      render::RGB2HSL(out.red, out.green, out.blue, out.hue, out.saturation, out.lightness);
      CmykFromRgb(*this, out);
      break;
    }
    case kImageModeRGBColor:
    case kImageModeRGB48:
      out.red = sample(0);
      out.green = sample(1);
      out.blue = sample(2);
      render::RGB2HSL(out.red, out.green, out.blue, out.hue, out.saturation, out.lightness);
      CmykFromRgb(*this, out);
      out.grey = GreyOf(out);
      break;
    case kImageModeCMYKColor:
      out.cyan = sample(0);
      out.magenta = sample(1);
      out.yellow = sample(2);
      out.black = sample(3);
      if (ColorTransform* cmm = GetCMM()) {
        // The transform is given the inks inverted, so an ink of 255 goes in as 0; CColorInfo
        // below takes them as they are.
        unsigned char src[4] = {static_cast<unsigned char>(255 - out.cyan), static_cast<unsigned char>(255 - out.magenta),
                                static_cast<unsigned char>(255 - out.yellow), static_cast<unsigned char>(255 - out.black)};
        unsigned char dst[3] = {0, 0, 0};
        ColorServices::CMYKToRGB(src, 1, 1, dst, 1, 1, 1, 1, true, cmm);
        out.red = dst[0], out.green = dst[1], out.blue = dst[2];
      } else {
        CColorInfo(out.cyan, out.magenta, out.yellow, out.black, true).GetRGB(out.red, out.green, out.blue);
      }
      render::RGB2HSL(out.red, out.green, out.blue, out.hue, out.saturation, out.lightness);
      out.grey = GreyOf(out);
      break;
    case kImageModeHSLColor:
      out.hue = sample(0);
      out.saturation = sample(1);
      out.lightness = sample(2);
      // Hue, saturation and lightness stay as stored. RGB must be derived before the two calls
      // that follow, because both read it.
      render::HSL2RGB(out.hue, out.saturation, out.lightness, out.red, out.green, out.blue);
      CmykFromRgb(*this, out);
      out.grey = GreyOf(out);
      break;
    default:
      break;
  }
  return 0;
}
