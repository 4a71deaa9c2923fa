/*
 * Fetches a host colour through the installed hooks, scales it by a shade and stores it in the
 * form the image mode needs. Both GetColorInfo overloads and ShadeColorInfo end in Apply, which
 * shades the RGB and ink values separately. The hooks are one shared record, so they must be
 * installed before a host colour is asked for.
 */
#include "colour/HostColours.h"

#include <cmath>

#include "foundation/UString.h"

namespace {

HostColourHooks gHooks = {nullptr, nullptr, nullptr, nullptr};

// trunc(v) of a non-negative product, limited to 32 bits.
UInt32 Truncated(double v) {
  // Written as a negated test so that NaN also gives 0; converting NaN to an integer is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return UInt32(v);
}

void Apply(CColorInfo& colour, const UInt16 rgb[3], const UInt16 inks[4], double shade, PixelMode mode) {
  UInt16 r[3], k[4];
  for (int i = 0; i < 3; ++i) r[i] = ShadeRGB(rgb[i], shade);
  for (int i = 0; i < 4; ++i) k[i] = ShadeInk(inks[i], shade);
  switch (mode) {
    case kImageModeRGBColor: colour.SetNewRGB(r[0], r[1], r[2]); break;
    case kImageModeCMYKColor: colour.SetNewCMYK(k[0], k[1], k[2], k[3], true); break;
    default:
      colour.SetNewCMYK(k[0], k[1], k[2], k[3], true);
      colour.SetRGB(r[0], r[1], r[2]);
      break;
  }
}

}  // namespace

void SetHostColourHooks(const HostColourHooks* hooks) {
  gHooks = hooks ? *hooks : HostColourHooks{nullptr, nullptr, nullptr, nullptr};
}

UInt16 ShadeInk(UInt16 amount, double shade) {
  // Shades above 1 (taking a shade back out) stop at full ink, as RGB stops
  // at black, instead of wrapping round.
  const UInt32 t = Truncated(amount * shade);
  return UInt16(t > 65535u ? 65535u : t);
}

// At shade 0.5 black (0) becomes 65535 - 32767 = 32768; at shade 0 the result is 65535, white.
UInt16 ShadeRGB(UInt16 value, double shade) {
  const UInt32 t = Truncated((65535.0 - value) * shade);
  return UInt16(65535u - (t > 65535u ? 65535u : t));
}

void GetColorInfo(SInt16 id, double shade, CColorInfo* out, PixelMode mode) {
  if (!out) return;
  UInt16 rgb[3] = {0, 0, 0};
  UInt16 cmyk[4] = {65534, 65534, 65534, 65534};
  // Id 8 asks no hook and keeps the starting values: RGB 0 and inks of 65534.
  if (id != 8) {
    if (gHooks.rgb && !gHooks.rgb(id, rgb)) rgb[0] = rgb[1] = rgb[2] = 0;
    // The RGB values must be fetched first, because they are the source for the inks when the host
    // gives none.
    if (!gHooks.cmyk || !gHooks.cmyk(id, cmyk)) {
      if (gHooks.rgbToCMYK) gHooks.rgbToCMYK(rgb, cmyk);
    }
  }
  Apply(*out, rgb, cmyk, shade, mode);
}

void GetColorInfo(const std::string& name, double shade, CColorInfo* out, PixelMode mode) {
  if (!gHooks.colourID) return;
  const UString text(name);
  SInt16 id = -4;
  if (!gHooks.colourID(text.GetSysString(), &id) || id == -4) return;
  GetColorInfo(id, shade, out, mode);
}

void ShadeColorInfo(CColorInfo& colour, double shade, PixelMode mode) {
  // Both forms are read out before Apply overwrites the colour.
  UInt16 rgb[3] = {0, 0, 0};
  colour.GetRGB(rgb[0], rgb[1], rgb[2]);
  UInt16 inks[4];
  colour.GetCMYK(inks[0], inks[1], inks[2], inks[3], true);
  Apply(colour, rgb, inks, shade, mode);
}

void MakeInkRamp(UInt32 shade, unsigned char ramp[256]) {
  // For shade 0x8000 the step is 128, and ramp[255] is (32640 + 128) >> 8 = 128. The shifts stand
  // in for a division by 255.
  const UInt32 step = (shade >> 8) & 0xFF;
  for (UInt32 i = 0; i < 256; ++i) {
    const UInt32 t = i * step;
    ramp[i] = static_cast<unsigned char>((t + ((t + 128) >> 8)) >> 8);
  }
}
