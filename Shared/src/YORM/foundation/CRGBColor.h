// The toolkit's colour: 16 bits per channel of RGB, laid out as a QuickDraw
// RGBColor, that may instead name a dynamic colour (TDynamicColorID); a
// dynamic colour is resolved from the current theme, port or system each
// time it is read, so it follows the look of the moment.
#pragma once

#include "foundation/LStreamable.h"
#include "foundation/TDynamicColorID.h"
#include "toolbox/MacTypes.h"

class CRGBColor : public LStreamable {
public:
  // Black, no dynamic id.
  constexpr CRGBColor() : mColor{0, 0, 0}, mDynamicID() {}
  constexpr CRGBColor(UInt16 red, UInt16 green, UInt16 blue)
      : mColor{red, green, blue}, mDynamicID() {}
  constexpr CRGBColor(const RGBColor& color) : mColor(color), mDynamicID() {}
  // Black until resolved, following the dynamic colour.
  CRGBColor(const TDynamicColorID& id) : mColor{0, 0, 0}, mDynamicID(id) {}
  // The same, constant-initialisable (for the toolkit's constants, which
  // other translation units may read in their own static initialisers).
  struct DynamicIDTag {};
  constexpr CRGBColor(DynamicIDTag, SInt32 id) : mColor{0, 0, 0}, mDynamicID(id) {}
  CRGBColor(const CRGBColor& other)
      : LStreamable(other), mColor(other.mColor), mDynamicID(other.mDynamicID) {}
  // Copies red, green, blue and the dynamic id.
  CRGBColor& operator=(const CRGBColor& other);
  ~CRGBColor() override;

  // Set a plain colour: the dynamic id is cleared, so the colour no longer
  // follows the theme.
  void operator()(const RGBColor& color);
  void operator()(UInt16 red, UInt16 green, UInt16 blue);

  // Resolve, then hand out the colour as a QuickDraw RGBColor.
  operator const RGBColor&() const;
  operator const RGBColor*() const;

  // Resolve both colours and compare red, green and blue (not the ids).
  bool operator==(const CRGBColor& other) const;
  bool operator!=(const CRGBColor& other) const { return !(*this == other); }

  // Overwrites red, green and blue with the dynamic colour's present value;
  // a colour without a valid id (or with an id of none of the toolkit's
  // dynamic colours) is left as it is.
  void update() const;

  const TDynamicColorID& GetDynamicID() const { return mDynamicID; }
  // The fields as they are, without resolving.
  UInt16 red() const { return mColor.red; }
  UInt16 green() const { return mColor.green; }
  UInt16 blue() const { return mColor.blue; }

  // Stream form, version 2: SInt32 2, the dynamic id's stream form (SInt32 1,
  // SInt32 id), then UInt16 red, green, blue as they are (not resolved).
  // read also takes version 1 (SInt32 1, then red, green, blue; the id is
  // kept); any other version throws
  // CException("Unexpected version number -- CRGBColor::read().", 0).
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  mutable RGBColor mColor;
  TDynamicColorID mDynamicID;
};

// Plain colours.
extern const CRGBColor kYORMBlackColor;
extern const CRGBColor kYORMRedColor;
extern const CRGBColor kYORMGreenColor;
extern const CRGBColor kYORMBlueColor;
extern const CRGBColor kYORMCyanColor;
extern const CRGBColor kYORMMagentaColor;
extern const CRGBColor kYORMYellowColor;
extern const CRGBColor kYORMWhiteColor;
extern const CRGBColor kYORMDisabledColor;

// Dynamic colours, each following the id of the same name.
extern const CRGBColor kYORMTextColor;
extern const CRGBColor kYORMLightColor;
extern const CRGBColor kYORMWindowColor;
extern const CRGBColor kYORMShadowColor;
extern const CRGBColor kYORMHiliteColor;
extern const CRGBColor kYORMHiliteTextColor;
extern const CRGBColor kYORMBackgroundColor;
extern const CRGBColor kYORMDisabledTextColor;
extern const CRGBColor kYORMControlHiliteColor;
extern const CRGBColor kYORMDockDarkShadow;
extern const CRGBColor kYORMDockLightShadow;
extern const CRGBColor kYORMDockActiveColor;
extern const CRGBColor kYORMDockInActiveColor;
extern const CRGBColor kYORMDockBackgroundColor;
