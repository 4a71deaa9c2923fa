// Appearance stand-in: cursors (recorded, as there is no screen pointer),
// the theme's identifier, brushes, text and accent colours, the highlight
// colour and the colour picker's RGB/HSV conversions.
#include "toolbox/Appearance.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "toolbox/ByteOrder.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing_cf.h"

namespace {

constexpr ResType kCURSType = 'CURS';
constexpr ResType kCrsrType = 'crsr';

// The system's cursors, drawn as 16 rows of 16 pixels: 'X' black, 'o'
// white, ' ' transparent.
struct CursorArt {
  // Each string must hold 16 characters, since MakeCursor indexes columns 0 to 15 without checking
  // the length.
  const char* rows[16];
  // The vertical offset comes first, so the pair after the rows reads as row, then column.
  SInt16 hotV, hotH;
};

constexpr CursorArt kArrowArt = {{
    "o               ",
    "oXo             ",
    "oXXo            ",
    "oXXXo           ",
    "oXXXXo          ",
    "oXXXXXo         ",
    "oXXXXXXo        ",
    "oXXXXXXXo       ",
    "oXXXXXXXXo      ",
    "oXXXXXoooo      ",
    "oXXoXXo         ",
    "oXo oXXo        ",
    "oo  oXXo        ",
    "o    oXXo       ",
    "     oXXo       ",
    "      oo        "}, 1, 1};

// The hot spot, row 7 and column 3, lies on the stem.
constexpr CursorArt kIBeamArt = {{
    " XXoXX          ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    "   X            ",
    " XXoXX          ",
    "                "}, 7, 3};

// The hot spot at row 7, column 7 falls in the transparent gap where the arms would meet.
constexpr CursorArt kCrossArt = {{
    "       X        ",
    "       X        ",
    "       X        ",
    "       X        ",
    "       X        ",
    "       X        ",
    "                ",
    "XXXXXX   XXXXXX ",
    "                ",
    "       X        ",
    "       X        ",
    "       X        ",
    "       X        ",
    "       X        ",
    "       X        ",
    "                "}, 7, 7};

constexpr CursorArt kPlusArt = {{
    "     oooo       ",
    "     oXXo       ",
    "     oXXo       ",
    "     oXXo       ",
    "     oXXo       ",
    "ooooooXXoooooo  ",
    "oXXXXXXXXXXXXo  ",
    "oXXXXXXXXXXXXo  ",
    "ooooooXXoooooo  ",
    "     oXXo       ",
    "     oXXo       ",
    "     oXXo       ",
    "     oXXo       ",
    "     oooo       ",
    "                ",
    "                "}, 6, 6};

constexpr CursorArt kWatchArt = {{
    "   XXXXXX       ",
    "   XXXXXX       ",
    "  XooooooX      ",
    " XooooXoooX     ",
    "XoooooXooooX    ",
    "XoooooXooooXX   ",
    "XoooooXXXXoXX   ",
    "XooooooooooX    ",
    "XooooooooooX    ",
    " XooooooooX     ",
    "  XooooooX      ",
    "   XXXXXX       ",
    "   XXXXXX       ",
    "                ",
    "                ",
    "                "}, 7, 6};

// Turns the drawing into two bit planes. 'X' sets both data and mask, 'o' only the mask, and a
// space neither. The arrow's second row, "oXo", gives data 0x4000 and mask 0xE000.
Cursor MakeCursor(const CursorArt& art) {
  Cursor c;
  // SetCursor compares whole cursors with memcmp, so the struct starts from known bytes.
  std::memset(&c, 0, sizeof(c));
  for (int row = 0; row < 16; ++row) {
    UInt16 data = 0, mask = 0;
    for (int col = 0; col < 16; ++col) {
      const char p = art.rows[row][col];
      // Column 0 is the leftmost pixel and the highest bit, 0x8000; column 15 is bit 0x0001.
      const UInt16 bit = UInt16(0x8000u >> col);
      if (p == 'X') data |= bit;
      if (p == 'X' || p == 'o') mask |= bit;
    }
    c.data[row] = SInt16(data);
    c.mask[row] = SInt16(mask);
  }
  c.hotSpot.v = art.hotV;
  c.hotSpot.h = art.hotH;
  return c;
}

const Cursor& Arrow() {
  static const Cursor sArrow = MakeCursor(kArrowArt);
  return sArrow;
}

// The 68 big-endian bytes of a cursor image.
std::vector<UInt8> ImageBytes(const Bits16& data, const Bits16& mask, Point hot) {
  std::vector<UInt8> bytes;
  // 16 data rows and 16 mask rows of two bytes each make 64, and the hot spot adds 4.
  bytes.reserve(68);
  // The value is made unsigned before the shift, so a row with its top bit set, such as 0x8000,
  // gives bytes 0x80 and 0x00 without sign extension.
  auto put = [&bytes](SInt16 v) {
    bytes.push_back(UInt8(UInt16(v) >> 8));
    bytes.push_back(UInt8(UInt16(v) & 0xFF));
  };
  for (SInt16 v : data) put(v);
  for (SInt16 v : mask) put(v);
  // Vertical goes before horizontal, the order in which GetCursor reads offsets 64 and 66.
  put(hot.v);
  put(hot.h);
  return bytes;
}

using bigendian::GetS16;
using bigendian::GetS32;

// Reads 16 big-endian rows.
void ReadBits(const UInt8* p, Bits16& out) {
  for (int i = 0; i < 16; ++i) out[i] = GetS16(p + 2 * i);
}

// The single record behind the calls below. The cursor, theme and highlight functions read and
// change it, and the tbtest functions set, reset or report parts of it.
struct AppearanceState {
  tbtest::CursorState cursor;
  // Hides not yet matched by a show. It never drops below 0, and the cursor counts as hidden while
  // it is above 0.
  SInt32 hideLevel = 0;
  std::string themeIdentifier = "com.apple.theme.appearance.aqua";
  bool hasAccents = true;
  RGBColor hilite = {0xB5B5, 0xD5D5, 0xFFFF};
  std::map<SInt16, CursHandle> cursorHandles;  // GetCursor's handles, one per id
};

AppearanceState& State();

// Takes the record as an argument because it runs inside State()'s own initialiser, where calling
// State() again would re-enter a static that is still being built. Unlike ShowImage it leaves
// setCount alone, so the arrow shown at start or after a reset doesn't count as a set.
void ShowArrowImage(tbtest::CursorState* c) {
  c->kind = tbtest::CursorKind::kArrow;
  c->themeCursor = 0;
  c->image = ImageBytes(Arrow().data, Arrow().mask, Arrow().hotSpot);
}

// Built on first use and never deleted, so no destructor runs at exit and late callers can still
// use it.
AppearanceState& State() {
  static AppearanceState* sState = [] {
    auto* s = new AppearanceState;
    ShowArrowImage(&s->cursor);
    return s;
  }();
  return *sState;
}

// Records the image as a byte snapshot, so later changes to the caller's cursor don't alter it.
// The hide level is untouched: a cursor set while hidden stays hidden.
void ShowImage(tbtest::CursorKind kind, const Bits16& data, const Bits16& mask, Point hot) {
  tbtest::CursorState& c = State().cursor;
  c.kind = kind;
  c.themeCursor = 0;
  c.image = ImageBytes(data, mask, hot);
  ++c.setCount;
}

// The bytes of a resource of the chain (from the current file down), or false.
bool ReadResource(ResType type, SInt16 id, std::vector<UInt8>* out) {
  Handle h = GetResource(type, id);
  // Covers both a missing resource and a handle whose data isn't in memory. Every failure returns
  // before out is written.
  if (h == nullptr || *h == nullptr) return false;
  const Size size = GetHandleSize(h);
  if (size <= 0) return false;
  // The bytes are copied out, so the caller doesn't depend on the resource handle staying in
  // place.
  out->assign(reinterpret_cast<const UInt8*>(*h), reinterpret_cast<const UInt8*>(*h) + size);
  return true;
}

RGBColor Grey(UInt16 level) { return RGBColor{level, level, level}; }

// The colour of a theme brush; false for an unknown brush.
bool BrushColor(ThemeBrush brush, RGBColor* out) {
  const RGBColor kWindow = Grey(0xEEEE);
  const RGBColor kWhite = Grey(0xFFFF);
  const RGBColor kBlack = Grey(0);
  switch (brush) {
    case kThemeBrushBlack: *out = kBlack; return true;
    case kThemeBrushWhite: *out = kWhite; return true;
    // Read from the shared state at each call, so a colour set with LMSetHiliteRGB shows up in
    // this brush at once.
    case kThemeBrushPrimaryHighlightColor: *out = State().hilite; return true;
    case kThemeBrushSecondaryHighlightColor: *out = Grey(0xD4D4); return true;
    case kThemeBrushAlternatePrimaryHighlightColor: *out = RGBColor{0x3838, 0x7575, 0xD7D7}; return true;
    case kThemeBrushListViewBackground:
    case kThemeBrushIconLabelBackground:
    case kThemeBrushButtonFaceActive:
    case kThemeBrushButtonActiveLightHighlight:
    case kThemeBrushButtonInactiveLightHighlight:
    case kThemeBrushButtonPressedLightHighlight:
    case kThemeBrushBevelActiveLight:
    case kThemeBrushBevelInactiveLight:
    case kThemeBrushMenuBackground:
      *out = kWhite; return true;
    case kThemeBrushListViewSortColumnBackground: *out = RGBColor{0xEDED, 0xF3F3, 0xFEFE}; return true;
    case kThemeBrushListViewSeparator: *out = Grey(0xD9D9); return true;
    case kThemeBrushChasingArrows:
    case kThemeBrushPopupArrowActive:
    case kThemeBrushPopupArrowPressed:
    case kThemeBrushButtonFrameActive:
    case kThemeBrushButtonActiveDarkShadow:
    case kThemeBrushButtonPressedDarkShadow:
      *out = kBlack; return true;
    case kThemeBrushPopupArrowInactive:
    case kThemeBrushButtonFrameInactive:
    case kThemeBrushScrollBarDelimiterInactive:
    case kThemeBrushButtonInactiveDarkShadow:
      *out = Grey(0x8888); return true;
    case kThemeBrushDragHilite:
    case kThemeBrushFocusHighlight:
      *out = RGBColor{0x7E7E, 0xA6A6, 0xE0E0}; return true;
    case kThemeBrushIconLabelBackgroundSelected:
    case kThemeBrushMenuBackgroundSelected:
      *out = RGBColor{0x3838, 0x7575, 0xD7D7}; return true;
    case kThemeBrushScrollBarDelimiterActive:
    case kThemeBrushBevelActiveDark:
    case kThemeBrushButtonActiveDarkHighlight:
    case kThemeBrushButtonActiveLightShadow:
      *out = Grey(0x6666); return true;
    case kThemeBrushBevelInactiveDark:
    case kThemeBrushButtonInactiveDarkHighlight:
    case kThemeBrushButtonInactiveLightShadow:
    case kThemeBrushButtonPressedDarkHighlight:
    case kThemeBrushButtonPressedLightShadow:
    case kThemeBrushButtonFacePressed:
      *out = Grey(0xAAAA); return true;
    case kThemeBrushAppleGuideCoachmark: *out = RGBColor{0xFFFF, 0x0000, 0xFFFF}; return true;
    // Reached only by values with no case of their own, so the specific colours above win over
    // this range. Both ends of the range are included, and anything outside it is reported as
    // unknown.
    default:
      // The window and dialog backgrounds and the remaining fills.
      if (brush >= kThemeBrushDialogBackgroundActive && brush <= kThemeBrushMenuBackgroundSelected) {
        *out = kWindow;
        return true;
      }
      return false;
  }
}

// The colour of a theme text colour; false for an unknown one.
bool TextColor(ThemeTextColor color, RGBColor* out) {
  switch (color) {
    case kThemeTextColorBlack: *out = Grey(0); return true;
    case kThemeTextColorWhite: *out = Grey(0xFFFF); return true;
    case kThemeTextColorRootMenuSelected:
    case kThemeTextColorMenuItemSelected:
    case kThemeTextColorIconLabelSelected:
      *out = Grey(0xFFFF); return true;
    case kThemeTextColorDialogInactive:
    case kThemeTextColorAlertInactive:
    case kThemeTextColorModelessDialogInactive:
    case kThemeTextColorWindowHeaderInactive:
    case kThemeTextColorPlacardInactive:
    case kThemeTextColorPushButtonInactive:
    case kThemeTextColorBevelButtonInactive:
    case kThemeTextColorPopupButtonInactive:
    case kThemeTextColorDocumentWindowTitleInactive:
    case kThemeTextColorMovableModalWindowTitleInactive:
    case kThemeTextColorUtilityWindowTitleInactive:
    case kThemeTextColorPopupWindowTitleInactive:
    case kThemeTextColorRootMenuDisabled:
    case kThemeTextColorMenuItemDisabled:
    case kThemeTextColorPopupLabelInactive:
    case kThemeTextColorTabFrontInactive:
    case kThemeTextColorTabNonFrontInactive:
    case kThemeTextColorBevelButtonStickyInactive:
      *out = Grey(0x7F7F); return true;
    // Text colours in the known range that have no case above come out black; the inactive and
    // disabled ones listed above are mid grey.
    default:
      if (color >= kThemeTextColorDialogActive && color <= kThemeTextColorSystemDetail) {
        *out = Grey(0);
        return true;
      }
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursors.

void InitCursor() {
  // Drops all nested hides at once, where ShowCursor undoes only one.
  State().hideLevel = 0;
  const Cursor& a = Arrow();
  ShowImage(tbtest::CursorKind::kArrow, a.data, a.mask, a.hotSpot);
}

// Null is ignored and not counted as a set. The comparison is byte for byte, so a copy obtained
// from GetQDGlobalsArrow is recorded as the arrow, while the same picture with another hot spot is
// recorded as a black and white cursor.
void SetCursor(const Cursor* crsr) {
  if (crsr == nullptr) return;
  const bool arrow = std::memcmp(crsr, &Arrow(), sizeof(Cursor)) == 0;
  ShowImage(arrow ? tbtest::CursorKind::kArrow : tbtest::CursorKind::kBlackWhite, crsr->data,
            crsr->mask, crsr->hotSpot);
}

// Returns its argument, so null in gives null out.
Cursor* GetQDGlobalsArrow(Cursor* arrow) {
  if (arrow != nullptr) *arrow = Arrow();
  return arrow;
}

// A 'CURS' resource wins over the drawn cursors, so a program can replace a system cursor by
// supplying one with the same id. A resource shorter than 68 bytes is treated as absent. An id
// with neither a usable resource nor a drawing gives null.
CursHandle GetCursor(SInt16 cursorID) {
  Cursor cursor;
  std::vector<UInt8> bytes;
  if (ReadResource(kCURSType, cursorID, &bytes) && bytes.size() >= 68) {
    ReadBits(bytes.data(), cursor.data);
    // The mask follows the 32 bytes of data, and the hot spot follows the mask at 64.
    ReadBits(bytes.data() + 32, cursor.mask);
    cursor.hotSpot.v = GetS16(bytes.data() + 64);
    cursor.hotSpot.h = GetS16(bytes.data() + 66);
  } else {
    switch (cursorID) {
      case iBeamCursor: cursor = MakeCursor(kIBeamArt); break;
      case crossCursor: cursor = MakeCursor(kCrossArt); break;
      case plusCursor: cursor = MakeCursor(kPlusArt); break;
      case watchCursor: cursor = MakeCursor(kWatchArt); break;
      default: return nullptr;
    }
  }
  // A first request inserts an empty entry here. Later requests reuse the handle, unless it has
  // been disposed of meanwhile, in which case a new one takes its place. The contents are
  // rewritten on every call, so changes a caller made through the handle are lost at the next
  // request for that id.
  CursHandle& h = State().cursorHandles[cursorID];
  if (h == nullptr || !IsHandleValid(reinterpret_cast<Handle>(h))) {
    h = reinterpret_cast<CursHandle>(NewHandle(sizeof(Cursor)));
    // The entry stays null after a failed allocation, so the next call tries again.
    if (h == nullptr) return nullptr;
  }
  **h = cursor;
  return h;
}

// Makes a new handle on each call, unlike GetCursor, so the caller owns it and gives it back with
// DisposeCCursor. The last field read is four bytes at offset 92, hence the minimum of 96.
CCrsrHandle GetCCursor(SInt16 crsrID) {
  std::vector<UInt8> bytes;
  if (!ReadResource(kCrsrType, crsrID, &bytes) || bytes.size() < 96) return nullptr;
  CCrsrHandle h = reinterpret_cast<CCrsrHandle>(NewHandleClear(sizeof(CCrsr)));
  if (h == nullptr) return nullptr;
  CCrsr& c = **h;
  c.crsrType = GetS16(bytes.data());
  // The pixel map and colour data aren't loaded. These pointers stay null, and only the one-bit
  // image, the mask, the hot spot and the plain numbers are filled in.
  c.crsrMap = nullptr;
  c.crsrData = nullptr;
  c.crsrXData = nullptr;
  c.crsrXValid = 0;
  c.crsrXHandle = nullptr;
  // The image takes bytes 20 to 51, the mask 52 to 83, and the hot spot starts at 84.
  ReadBits(bytes.data() + 20, c.crsr1Data);
  ReadBits(bytes.data() + 52, c.crsrMask);
  c.crsrHotSpot.v = GetS16(bytes.data() + 84);
  c.crsrHotSpot.h = GetS16(bytes.data() + 86);
  c.crsrXTable = GetS32(bytes.data() + 88);
  c.crsrID = GetS32(bytes.data() + 92);
  return h;
}

// Records the one-bit image and mask; only the kind tells it from a black and white cursor.
void SetCCursor(CCrsrHandle cCrsr) {
  if (cCrsr == nullptr || *cCrsr == nullptr) return;
  const CCrsr& c = **cCrsr;
  ShowImage(tbtest::CursorKind::kColour, c.crsr1Data, c.crsrMask, c.crsrHotSpot);
}

void DisposeCCursor(CCrsrHandle cCrsr) {
  if (cCrsr != nullptr) DisposeHandle(reinterpret_cast<Handle>(cCrsr));
}

// Hides nest: two calls need two ShowCursor calls, or one InitCursor, before the cursor is
// visible.
void HideCursor() { ++State().hideLevel; }

void ShowCursor() {
  // Surplus shows are dropped, not saved up, so a show followed by a hide still leaves the cursor
  // hidden.
  if (State().hideLevel > 0) --State().hideLevel;
}

// Leaves the record as it is, so CursorHidden doesn't change after this call.
void ObscureCursor() {}

// An index above the last known cursor is refused before anything is recorded, so the previous
// cursor stays. The arrow goes through ShowImage and so ends up recorded just as SetCursor or
// InitCursor would record it.
OSStatus SetThemeCursor(ThemeCursor inCursor) {
  if (inCursor > kThemeNotAllowedCursor) return appearanceBadCursorIndexErr;
  tbtest::CursorState& c = State().cursor;
  if (inCursor == kThemeArrowCursor) {
    const Cursor& a = Arrow();
    ShowImage(tbtest::CursorKind::kArrow, a.data, a.mask, a.hotSpot);
    return noErr;
  }
  c.kind = tbtest::CursorKind::kTheme;
  c.themeCursor = SInt32(inCursor);
  // Theme cursors have no drawing here. Emptying the image keeps the previous cursor's bytes from
  // being taken for this one's.
  c.image.clear();
  ++c.setCount;
  return noErr;
}

// ---------------------------------------------------------------------------
// The theme.

OSStatus CopyThemeIdentifier(CFStringRef* outIdentifier) {
  if (outIdentifier == nullptr) return paramErr;
  *outIdentifier = CFStringCreateWithBytes(
      nullptr, reinterpret_cast<const UInt8*>(State().themeIdentifier.data()),
      CFIndex(State().themeIdentifier.size()), kCFStringEncodingUTF8, false);
  // The string is newly created, so the caller must release it. A failed creation is also reported
  // as paramErr.
  return *outIdentifier ? noErr : paramErr;
}

// On success the caller owns the new table. The result is cleared first, so a theme without
// accents or a failed allocation leaves null.
OSStatus GetThemeAccentColors(CTabHandle* outColors) {
  if (outColors == nullptr) return paramErr;
  *outColors = nullptr;
  if (!State().hasAccents) return appearanceThemeHasNoAccents;
  // Eight blues of the Aqua accent, lightest first.
  static const RGBColor kAccents[8] = {
      {0xDDDD, 0xEEEE, 0xFFFF}, {0xBBBB, 0xD5D5, 0xF7F7}, {0x9999, 0xBBBB, 0xEEEE},
      {0x6666, 0x9999, 0xDDDD}, {0x4444, 0x7777, 0xCCCC}, {0x2222, 0x5555, 0xAAAA},
      {0x1111, 0x3333, 0x8888}, {0x0000, 0x1111, 0x5555}};
  Handle h = NewHandleClear(ColorTableSize(8));
  if (h == nullptr) return memFullErr;
  CTabPtr table = reinterpret_cast<CTabPtr>(*h);
  table->ctSeed = 0;
  table->ctFlags = 0;
  // A colour table stores its last index, not its count: 7 for eight entries.
  table->ctSize = 7;
  for (SInt16 i = 0; i < 8; ++i) {
    table->ctTable[i].value = i;
    table->ctTable[i].rgb = kAccents[i];
  }
  *outColors = reinterpret_cast<CTabHandle>(h);
  return noErr;
}

// The depth and colour-device arguments don't affect the result. With a null outColor the call
// only tells whether the brush is known.
OSStatus GetThemeBrushAsColor(ThemeBrush inBrush, SInt16, Boolean, RGBColor* outColor) {
  RGBColor c;
  if (!BrushColor(inBrush, &c)) return appearanceBadBrushIndexErr;
  if (outColor != nullptr) *outColor = c;
  return noErr;
}

// Works like GetThemeBrushAsColor, but looks the value up in TextColor.
OSStatus GetThemeTextColor(ThemeTextColor inColor, SInt16, Boolean, RGBColor* outColor) {
  RGBColor c;
  if (!TextColor(inColor, &c)) return appearanceBadTextColorIndexErr;
  if (outColor != nullptr) *outColor = c;
  return noErr;
}

// An unknown brush returns before RGBBackColor, so the current background colour is kept.
OSStatus SetThemeBackground(ThemeBrush inBrush, SInt16, Boolean) {
  RGBColor c;
  if (!BrushColor(inBrush, &c)) return appearanceBadBrushIndexErr;
  RGBBackColor(&c);
  return noErr;
}

OSStatus SetThemePen(ThemeBrush inBrush, SInt16, Boolean) {
  RGBColor c;
  if (!BrushColor(inBrush, &c)) return appearanceBadBrushIndexErr;
  RGBForeColor(&c);
  return noErr;
}

// Text and pen share the foreground colour, so of this call and SetThemePen the later one decides
// both.
OSStatus SetThemeTextColor(ThemeTextColor inColor, SInt16, Boolean) {
  RGBColor c;
  if (!TextColor(inColor, &c)) return appearanceBadTextColorIndexErr;
  RGBForeColor(&c);
  return noErr;
}

void LMGetHiliteRGB(RGBColor* hiliteRGBValue) {
  if (hiliteRGBValue != nullptr) *hiliteRGBValue = State().hilite;
}

// The colour is shared with the primary highlight brush, so it changes what BrushColor returns
// too. Null leaves it alone.
void LMSetHiliteRGB(const RGBColor* hiliteRGBValue) {
  if (hiliteRGBValue != nullptr) State().hilite = *hiliteRGBValue;
}

// ---------------------------------------------------------------------------
// RGB and HSV.

void RGB2HSV(const RGBColor* rColor, HSVColor* hColor) {
  if (rColor == nullptr || hColor == nullptr) return;
  const double r = rColor->red / 65535.0, g = rColor->green / 65535.0, b = rColor->blue / 65535.0;
  const double maxC = std::fmax(r, std::fmax(g, b));
  const double minC = std::fmin(r, std::fmin(g, b));
  const double delta = maxC - minC;
  double h = 0, s = 0;
  // Black has no largest component to divide by, so its saturation stays 0.
  if (maxC > 0) s = delta / maxC;
  // Greys have no spread between components and keep hue 0, which also avoids dividing by zero
  // below.
  if (delta > 0) {
    // Hue is counted in sixths of a turn from the largest component: red at 0, green at 2, blue at
    // 4. The exact comparison works because fmax returns one of its arguments unchanged.
    if (maxC == r) h = (g - b) / delta;
    else if (maxC == g) h = 2.0 + (b - r) / delta;
    else h = 4.0 + (r - g) / delta;
    h /= 6.0;
    // Colours between blue and red come out negative. Full magenta gives -1, then -1/6, and adding
    // a turn makes it 5/6, stored as 0xD555.
    if (h < 0) h += 1.0;
  }
  auto frac = [](double x) { return SmallFract(std::lround(std::fmin(1.0, std::fmax(0.0, x)) * 65535.0)); };
  // The hue is a fraction of a full turn (0x10000); a full turn is red again.
  hColor->hue = SmallFract(UInt32(std::lround(h * 65536.0)) & 0xFFFFu);
  hColor->saturation = frac(s);
  // The largest component is taken straight from the integers, so the value is exact and free of
  // rounding.
  hColor->value = rColor->red > rColor->green
                      ? (rColor->red > rColor->blue ? rColor->red : rColor->blue)
                      : (rColor->green > rColor->blue ? rColor->green : rColor->blue);
}

// The inverse of RGB2HSV up to rounding. Full green has hue 21845, just short of a third of a
// turn, so it lands at the end of sector 1 and comes back as red 2, green 65535, blue 0.
void HSV2RGB(const HSVColor* hColor, RGBColor* rColor) {
  if (hColor == nullptr || rColor == nullptr) return;
  const double v = hColor->value / 65535.0;
  const double s = hColor->saturation / 65535.0;
  double r = v, g = v, b = v;
  // Without saturation all three components stay at the value, giving a grey whatever the hue.
  if (hColor->saturation != 0) {
    const double h6 = (hColor->hue / 65536.0) * 6.0;  // below 6
    const int sector = int(h6);
    const double f = h6 - sector;
    // p is the lowest component; q falls and t rises as the hue moves through a sector.
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
      case 0: r = v; g = t; b = p; break;
      case 1: r = q; g = v; b = p; break;
      case 2: r = p; g = v; b = t; break;
      case 3: r = p; g = q; b = v; break;
      case 4: r = t; g = p; b = v; break;
      // Only sector 5 is left here, because a hue divided by 65536 stays below a full turn.
      default: r = v; g = p; b = q; break;
    }
  }
  auto comp = [](double x) { return UInt16(std::lround(std::fmin(1.0, std::fmax(0.0, x)) * 65535.0)); };
  rColor->red = comp(r);
  rColor->green = comp(g);
  rColor->blue = comp(b);
}

// ---------------------------------------------------------------------------
// Test knobs.

namespace tbtest {

// Puts everything back to its starting value except the handles from GetCursor, which callers may
// still hold and which are refilled on the next request. The arrow is drawn with ShowArrowImage so
// that the reset itself isn't counted as a set.
void ResetAppearanceKnobs() {
  AppearanceState& s = State();
  s.themeIdentifier = "com.apple.theme.appearance.aqua";
  s.hasAccents = true;
  s.hilite = RGBColor{0xB5B5, 0xD5D5, 0xFFFF};
  s.hideLevel = 0;
  s.cursor = CursorState();
  ShowArrowImage(&s.cursor);
}

void SetThemeIdentifier(const std::string& identifier) { State().themeIdentifier = identifier; }

// With false, GetThemeAccentColors returns appearanceThemeHasNoAccents and a null table.
void SetThemeHasAccentColors(bool has) { State().hasAccents = has; }

// Returns a copy, so a test can keep it and compare it with the state after later calls.
CursorState CurrentCursor() { return State().cursor; }

bool CursorHidden() { return State().hideLevel > 0; }

}  // namespace tbtest
