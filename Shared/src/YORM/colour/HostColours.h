// Host colours as colour values: a colour of the host document's colour
// list (by id or by name) at a shade, in the representation an image mode
// needs, and the shading of a colour value the module already holds.  The
// host's colour services reach colour management through hooks that the
// host interface installs (colour management never calls the host itself).
#pragma once

#include <string>

#include "pixels/CColorInfo.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

struct HostColourHooks {
  // The id of a named colour (a length-prefixed name); false when unknown.
  bool (*colourID)(const unsigned char* name, SInt16* id);
  // The colour at full shade: RGB (0 dark, 65535 full) and CMYK ink amounts
  // (0 no ink, 65535 full); false when the host has none.
  bool (*rgb)(SInt16 id, UInt16 rgb[3]);
  bool (*cmyk)(SInt16 id, UInt16 cmyk[4]);
  // The host's own conversion of an RGB record to CMYK ink amounts.
  void (*rgbToCMYK)(const UInt16 rgb[3], UInt16 cmyk[4]);
};
// Installs the hooks (copied); null takes them out.
void SetHostColourHooks(const HostColourHooks* hooks);

// `*out` becomes host colour `id` at `shade` (1.0 full, 0 white) in the
// representation `mode` needs: RGB for RGB, CMYK for CMYK, both otherwise.
void GetColorInfo(SInt16 id, double shade, CColorInfo* out, PixelMode mode);
// The same by name; a name the host does not know leaves `*out` as it was.
void GetColorInfo(const std::string& name, double shade, CColorInfo* out, PixelMode mode);
// Replaces `colour` by itself at `shade`; its inks go, its name and profile stay.
void ShadeColorInfo(CColorInfo& colour, double shade, PixelMode mode);

// The shaded components: an ink amount scaled and kept within 0..65535; an
// RGB component's distance from white scaled, likewise.
UInt16 ShadeInk(UInt16 amount, double shade);
UInt16 ShadeRGB(UInt16 value, double shade);

// One ink of a host multi-ink colour: the ink's colour id, its shade (the
// low 16 bits of the host's 32-bit value) and its tint ramp, ramp[i] the
// amount of the ink at input level i (close to, never above, i x step / 255
// for the step in bits 8 to 15 of the host's shade).
struct SMultiInkInfo {
  SInt16 mColorID = 0;
  UInt16 mShade = 0;
  unsigned char mRamp[256] = {};
};

// The tint ramp of an ink whose host shade is `shade`.
void MakeInkRamp(UInt32 shade, unsigned char ramp[256]);
