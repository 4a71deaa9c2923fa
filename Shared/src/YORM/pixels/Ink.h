// One ink: a colour mode and four 16-bit values, the shape of the colour
// records of Photoshop data.  RGB inks carry 16-bit red, green, blue and 0;
// CMYK inks the four components in stored form (65535 no ink, 0 full ink);
// HSB inks hue, saturation and brightness as fractions times 65536; inks of
// the spot kinds carry their colour-book key.
#pragma once

#include <string>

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

class CColorInfo;
enum TColorClass : SInt32;

// The abstract ink: a mode and four values.
class IInk {
public:
  virtual SInt32 GetMode() const = 0;
  virtual UInt16 operator[](SInt32 i) const = 0;
  virtual void copy(const IInk& other) = 0;
  virtual bool operator==(const IInk& other) const = 0;
  virtual bool operator!=(const IInk& other) const = 0;
  virtual bool operator<(const IInk& other) const = 0;
  virtual ~IInk() = default;
};

class Ink : public LStreamable, public IInk {
public:
  // Grey, all values 0.
  Ink();
  Ink(UInt16 v0, UInt16 v1, UInt16 v2, UInt16 v3, SInt32 mode);
  explicit Ink(const IInk& other);
  // The ink of a colour value by its kind; HSB, HKS, ink-list and undefined
  // values throw CLoggingException "Ink".
  explicit Ink(const CColorInfo& colour);
  Ink(const Ink& other) = default;
  Ink& operator=(const Ink& other) = default;
  ~Ink() override;

  void Reset();
  SInt32 GetMode() const override { return mMode; }
  // Value i for 0 to 3; any other index throws CLoggingException
  // "operator[]" / "zerobasedColorIndex rangecheck error".
  UInt16 operator[](SInt32 i) const override;
  void copy(const IInk& other) override;

  // Same mode and four equal values.
  bool operator==(const IInk& other) const override;
  bool operator!=(const IInk& other) const override { return !(*this == other); }
  // The same for two inks, so that comparisons of inks pick one operator.
  bool operator==(const Ink& other) const { return operator==(static_cast<const IInk&>(other)); }
  bool operator!=(const Ink& other) const { return !operator==(static_cast<const IInk&>(other)); }
  // The four values as one 64-bit number, value 0 most significant; the
  // modes are not compared.
  bool operator<(const IInk& other) const override;

  // Appends the short name that the ink's key expands to in a class (some
  // classes replace the name); class 0 and classes above 15 throw.
  void ExpandKey(std::string& name, TColorClass c) const;

  // 10 bytes: 16-bit mode (read back sign-extended), four 16-bit values.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt32 mMode;
  UInt16 mValues[4];
};

// The eight key bytes of a spot ink: each value high byte first.
void SpecialInkToString(const Ink& ink, unsigned char* out);
