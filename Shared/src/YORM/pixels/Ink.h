// One ink: a colour mode and four 16-bit values, the shape of the colour
// records of Photoshop data.  RGB inks carry 16-bit red, green, blue and 0;
// CMYK inks the four components in stored form (65535 no ink, 0 full ink);
// HSB inks hue, saturation and brightness as fractions times 65536; inks of
// the spot kinds carry their colour-book key.
#pragma once

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class LStream;

// Colour mode of an ink or a colour value.
enum TColorMode : SInt32 {
  kDisplayUndefinedColorMode = -1,
  kDisplayRGBColorMode = 0,
  kDisplayHSBColorMode = 1,
  kDisplayCMYKColorMode = 2,
  kDisplayPantoneColorMode = 3,
  kDisplayFocoltoneColorMode = 4,
  kDisplayTrumatchColorMode = 5,
  kDisplayToyo88ColorMode = 6,
  kDisplayLabColorMode = 7,
  kDisplayGreyColorMode = 8,
  kDisplayWideCMYK = 9,
  kDisplayHKSColorMode = 10,
  kDisplayDICColorMode = 11,
  kDisplayTotalInkSpace = 12,
  kDisplayMonitorRGBSpace = 13,
  kDisplayDuotoneSpace = 14,
  kDisplayOpacitySpace = 15,
  kDisplayInkListEntry = 16,
  kDisplayANPA = 3000,
  kDisplayPantonePastelCoated = 3020,
  kDisplayPantoneMetalicCoated = 3022
};

class Ink : public LStreamable {
public:
  // Grey, all values 0.
  Ink();
  Ink(UInt16 v0, UInt16 v1, UInt16 v2, UInt16 v3, SInt32 mode);
  Ink(const Ink& other) = default;
  Ink& operator=(const Ink& other) = default;
  ~Ink() override;

  void Reset();
  SInt32 GetMode() const { return mMode; }
  // Value i for 0 to 3; any other index throws CLoggingException
  // "operator[]" / "zerobasedColorIndex rangecheck error".
  UInt16 operator[](SInt32 i) const;

  bool operator==(const Ink& other) const;
  bool operator!=(const Ink& other) const { return !(*this == other); }

  // 10 bytes: 16-bit mode (read back sign-extended), four 16-bit values.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt32 mMode;
  UInt16 mValues[4];
};
