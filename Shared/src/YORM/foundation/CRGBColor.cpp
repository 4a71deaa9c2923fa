/*
 * Colours that are either fixed RGB values or dynamic ones, which carry an ID and are worked out
 * again at each use. Conversion to RGBColor and comparison first go through update(), which looks
 * at the ID and refreshes the cached mColor from constants, the highlight colour, the theme's
 * accent colours or the current background colour. A dynamic colour can therefore change between
 * two uses when the drawing environment does. Assignment and streaming carry the ID along with the
 * cached components, while setting plain RGB values replaces it.
 */
#include "foundation/CRGBColor.h"

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "toolbox/Appearance.h"
#include "toolbox/Quickdraw.h"

// constinit has these built before any code runs, so static initialisers elsewhere can use them in
// any order.
constinit const CRGBColor kYORMBlackColor(0, 0, 0);
constinit const CRGBColor kYORMRedColor(0xFFFF, 0, 0);
constinit const CRGBColor kYORMGreenColor(0, 0xFFFF, 0);
constinit const CRGBColor kYORMBlueColor(0, 0, 0xFFFF);
constinit const CRGBColor kYORMCyanColor(0, 0xFFFF, 0xFFFF);
constinit const CRGBColor kYORMMagentaColor(0xFFFF, 0, 0xFFFF);
constinit const CRGBColor kYORMYellowColor(0xFFFF, 0xFFFF, 0);
constinit const CRGBColor kYORMWhiteColor(0xFFFF, 0xFFFF, 0xFFFF);
constinit const CRGBColor kYORMDisabledColor(0x8000, 0x8000, 0x8000);

namespace {

// These numbers select the case in update() and go into streams with the ID, so renumbering them
// would change the meaning of stored colours.
enum : SInt32 {
  kTextID = 1,
  kLightID = 2,
  kWindowID = 3,
  kShadowID = 4,
  kHiliteID = 5,
  kHiliteTextID = 6,
  kBackgroundID = 7,
  kDisabledTextID = 8,
  kControlHiliteID = 9,
  kDockDarkShadowID = 10,
  kDockLightShadowID = 11,
  kDockActiveID = 12,
  kDockInActiveID = 13,
  kDockBackgroundID = 14,
};

constexpr CRGBColor::DynamicIDTag kTag{};

// How far the light and shadow colours move the value of the background.
constexpr SInt32 kValueStep = 0x5000;

RGBColor Grey(UInt16 level) { return RGBColor{level, level, level}; }

// The current background colour with its HSV value moved by `step`, kept
// within 0 to 0xFFFF.
RGBColor ShiftedBackground(SInt32 step) {
  RGBColor back;
  GetBackColor(&back);
  HSVColor hsv;
  RGB2HSV(&back, &hsv);
  // Summed in 32 bits because the result can leave the 16-bit range: 0xC000 + 0x5000 gives
  // 0x11000, held at 0xFFFF, and 0x3000 - 0x5000 is negative, held at 0.
  SInt32 value = SInt32(hsv.value) + step;
  if (value > 0xFFFF) value = 0xFFFF;
  if (value < 0) value = 0;
  hsv.value = SmallFract(value);
  RGBColor out;
  HSV2RGB(&hsv, &out);
  return out;
}

}  // namespace

// Only the ID matters here; the components are filled in by update() at the first conversion or
// comparison.
constinit const CRGBColor kYORMTextColor(kTag, kTextID);
constinit const CRGBColor kYORMLightColor(kTag, kLightID);
constinit const CRGBColor kYORMWindowColor(kTag, kWindowID);
constinit const CRGBColor kYORMShadowColor(kTag, kShadowID);
constinit const CRGBColor kYORMHiliteColor(kTag, kHiliteID);
constinit const CRGBColor kYORMHiliteTextColor(kTag, kHiliteTextID);
constinit const CRGBColor kYORMBackgroundColor(kTag, kBackgroundID);
constinit const CRGBColor kYORMDisabledTextColor(kTag, kDisabledTextID);
constinit const CRGBColor kYORMControlHiliteColor(kTag, kControlHiliteID);
constinit const CRGBColor kYORMDockDarkShadow(kTag, kDockDarkShadowID);
constinit const CRGBColor kYORMDockLightShadow(kTag, kDockLightShadowID);
constinit const CRGBColor kYORMDockActiveColor(kTag, kDockActiveID);
constinit const CRGBColor kYORMDockInActiveColor(kTag, kDockInActiveID);
constinit const CRGBColor kYORMDockBackgroundColor(kTag, kDockBackgroundID);

CRGBColor::~CRGBColor() = default;

CRGBColor& CRGBColor::operator=(const CRGBColor& other) {
  mColor = other.mColor;
  mDynamicID = other.mDynamicID;
  return *this;
}

// The ID is replaced too, since a leftover one would let the next update() overwrite the colour
// just set.
void CRGBColor::operator()(const RGBColor& color) {
  mColor = color;
  mDynamicID = TDynamicColorID();
}

void CRGBColor::operator()(UInt16 red, UInt16 green, UInt16 blue) {
  (*this)(RGBColor{red, green, blue});
}

// The reference points at the cached mColor, so a later update() of a dynamic colour changes what
// the caller sees through it.
CRGBColor::operator const RGBColor&() const {
  update();
  return mColor;
}

CRGBColor::operator const RGBColor*() const {
  update();
  return &mColor;
}

// Compares resolved components, not IDs, so kYORMTextColor equals kYORMBlackColor.
bool CRGBColor::operator==(const CRGBColor& other) const {
  update();
  other.update();
  return mColor.red == other.mColor.red && mColor.green == other.mColor.green &&
         mColor.blue == other.mColor.blue;
}

void CRGBColor::update() const {
  if (!mDynamicID.IsValid()) return;
  switch (mDynamicID.GetID()) {
    case kTextID:
      mColor = kYORMBlackColor.mColor;
      break;
    case kLightID:
      mColor = ShiftedBackground(kValueStep);
      break;
    case kWindowID:
      mColor = kYORMWhiteColor.mColor;
      break;
    case kShadowID:
      mColor = ShiftedBackground(-kValueStep);
      break;
    case kHiliteID:
      LMGetHiliteRGB(&mColor);
      break;
    case kHiliteTextID: {
      // Comparing this local resolves it through a nested update(), which ends there because its
      // ID is kHiliteID. A black highlight gets white text, any other gets black.
      const CRGBColor hilite(kTag, kHiliteID);
      mColor = hilite == kYORMBlackColor ? kYORMWhiteColor.mColor : kYORMBlackColor.mColor;
      break;
    }
    case kBackgroundID:
      GetBackColor(&mColor);
      break;
    case kDisabledTextID:
      mColor = kYORMDisabledColor.mColor;
      break;
    case kControlHiliteID: {
      CTabHandle accents = nullptr;
      // ctSize is the number of entries less one, so at least 3 is needed for ctTable[3] to exist.
      if (GetThemeAccentColors(&accents) == noErr && accents != nullptr && *accents != nullptr &&
          (*accents)->ctSize >= 3) {
        mColor = (*accents)->ctTable[3].rgb;
      } else {
        // No accent colours (or a table too short to have a fourth): black.
        mColor = kYORMBlackColor.mColor;
      }
      // The entry was copied by value, so the table can go; this also covers a table that was too
      // short.
      if (accents != nullptr) DisposeCTable(accents);
      break;
    }
    case kDockDarkShadowID:
    case kDockInActiveID:
      mColor = Grey(0x8800);
      break;
    case kDockLightShadowID:
    case kDockActiveID:
      mColor = kYORMWhiteColor.mColor;
      break;
    case kDockBackgroundID:
      mColor = Grey(0xD800);
      break;
    // mColor keeps its last value.
    default:
      break;  // not one of the toolkit's dynamic colours
  }
}

void CRGBColor::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  // Read into locals first, so that a short or bad stream leaves the colour
  // as it was.
  TDynamicColorID id = mDynamicID;
  // Version 2 holds the ID ahead of the components; version 1 has the components alone.
  if (version == 2) {
    in >> id;
  } else if (version != 1) {
    throw CException("Unexpected version number -- CRGBColor::read().", 0);
  }
  UInt16 red = 0, green = 0, blue = 0;
  in >> red >> green >> blue;
  mColor = RGBColor{red, green, blue};
  mDynamicID = id;
}

// Writes the components as last cached, without update(); a reader of a dynamic colour works them
// out again from the ID.
void CRGBColor::write(LStream& out) const {
  out << SInt32(2);
  out << mDynamicID;
  out << mColor.red << mColor.green << mColor.blue;
}
