// Appearance stand-in: the cursor, the appearance theme's identifier,
// brushes, text colours and accent colours, the system highlight colour and
// the colour picker's RGB/HSV conversions.
//
// There is no screen pointer: the cursor "shown" is recorded (tests read it
// through toolbox/testing_cf.h).  The theme is Aqua unless a test names
// another; its colours are fixed values of our own choosing close to those
// of the Aqua look (light grey dialog backgrounds, black text, grey
// inactive text, blue highlights).
#pragma once

#include "toolbox/CoreFoundation.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

// ---------------------------------------------------------------------------
// Cursors.

typedef SInt16 Bits16[16];

// A black-and-white cursor: 16 rows of image and mask (bit 15 of a row is
// its leftmost pixel) and the hot spot, in host byte order.  A 'CURS'
// resource holds the same 68 bytes big-endian.
struct Cursor {
  Bits16 data;
  Bits16 mask;
  Point hotSpot;
};
typedef Cursor* CursPtr;
typedef CursPtr* CursHandle;

// A colour cursor.  The stand-in reads the header of a 'crsr' resource
// (type, 1-bit image, mask and hot spot); the colour image itself is not
// decoded, so crsrMap and crsrData are null and the 1-bit image stands in.
struct CCrsr {
  SInt16 crsrType;
  PixMapHandle crsrMap;
  Handle crsrData;
  Handle crsrXData;
  SInt16 crsrXValid;
  Handle crsrXHandle;
  Bits16 crsr1Data;
  Bits16 crsrMask;
  Point crsrHotSpot;
  SInt32 crsrXTable;
  SInt32 crsrID;
};
typedef CCrsr* CCrsrPtr;
typedef CCrsrPtr* CCrsrHandle;

enum : SInt16 { iBeamCursor = 1, crossCursor = 2, plusCursor = 3, watchCursor = 4 };

// Shows the arrow (and makes the cursor visible).
void InitCursor();
void SetCursor(const Cursor* crsr);
// The arrow's image.
Cursor* GetQDGlobalsArrow(Cursor* arrow);
// The 'CURS' resource `cursorID` of the resource chain (from the current
// file down to the system map), or for ids 1 to 4 when the chain has none,
// the system's I-beam, cross, plus and watch.  The handle is the stand-in's
// own (one per id, refreshed by every call) and holds the cursor in host
// byte order; the caller must not dispose of it.  Null when there is none.
CursHandle GetCursor(SInt16 cursorID);
// A colour cursor from the 'crsr' resource `crsrID` of the resource chain,
// owned by the caller (DisposeCCursor); null when the resource is missing or
// shorter than its 96-byte header.
CCrsrHandle GetCCursor(SInt16 crsrID);
void SetCCursor(CCrsrHandle cCrsr);
void DisposeCCursor(CCrsrHandle cCrsr);
void HideCursor();
void ShowCursor();
void ObscureCursor();

// ---------------------------------------------------------------------------
// Result codes.

enum : OSStatus {
  appearanceBadBrushIndexErr = -30560,
  appearanceProcessRegisteredErr = -30561,
  appearanceProcessNotRegisteredErr = -30562,
  appearanceBadTextColorIndexErr = -30563,
  appearanceThemeHasNoAccents = -30564,
  appearanceBadCursorIndexErr = -30565,
};

// ---------------------------------------------------------------------------
// Theme cursors.

typedef UInt32 ThemeCursor;
enum : ThemeCursor {
  kThemeArrowCursor = 0,
  kThemeCopyArrowCursor = 1,
  kThemeAliasArrowCursor = 2,
  kThemeContextualMenuArrowCursor = 3,
  kThemeIBeamCursor = 4,
  kThemeCrossCursor = 5,
  kThemePlusCursor = 6,
  kThemeWatchCursor = 7,
  kThemeClosedHandCursor = 8,
  kThemeOpenHandCursor = 9,
  kThemePointingHandCursor = 10,
  kThemeCountingUpHandCursor = 11,
  kThemeCountingDownHandCursor = 12,
  kThemeCountingUpAndDownHandCursor = 13,
  kThemeSpinningCursor = 14,
  kThemeResizeLeftCursor = 15,
  kThemeResizeRightCursor = 16,
  kThemeResizeLeftRightCursor = 17,
  kThemeNotAllowedCursor = 18,
};
// appearanceBadCursorIndexErr for an unknown cursor (nothing changes).
OSStatus SetThemeCursor(ThemeCursor inCursor);

// ---------------------------------------------------------------------------
// The theme.

// A new string (the caller releases it) naming the current theme:
// "com.apple.theme.appearance.aqua" unless a test set another.
OSStatus CopyThemeIdentifier(CFStringRef* outIdentifier);

// A new colour table (the caller disposes of it with DisposeCTable) of the
// theme's eight accent colours, lightest first; appearanceThemeHasNoAccents
// (and null) when the theme has none.
OSStatus GetThemeAccentColors(CTabHandle* outColors);

typedef SInt16 ThemeBrush;
enum : ThemeBrush {
  kThemeBrushDialogBackgroundActive = 1,
  kThemeBrushDialogBackgroundInactive = 2,
  kThemeBrushAlertBackgroundActive = 3,
  kThemeBrushAlertBackgroundInactive = 4,
  kThemeBrushModelessDialogBackgroundActive = 5,
  kThemeBrushModelessDialogBackgroundInactive = 6,
  kThemeBrushUtilityWindowBackgroundActive = 7,
  kThemeBrushUtilityWindowBackgroundInactive = 8,
  kThemeBrushListViewSortColumnBackground = 9,
  kThemeBrushListViewBackground = 10,
  kThemeBrushIconLabelBackground = 11,
  kThemeBrushListViewSeparator = 12,
  kThemeBrushChasingArrows = 13,
  kThemeBrushDragHilite = 14,
  kThemeBrushDocumentWindowBackground = 15,
  kThemeBrushFinderWindowBackground = 16,
  kThemeBrushScrollBarDelimiterActive = 17,
  kThemeBrushScrollBarDelimiterInactive = 18,
  kThemeBrushFocusHighlight = 19,
  kThemeBrushPopupArrowActive = 20,
  kThemeBrushPopupArrowPressed = 21,
  kThemeBrushPopupArrowInactive = 22,
  kThemeBrushAppleGuideCoachmark = 23,
  kThemeBrushIconLabelBackgroundSelected = 24,
  kThemeBrushStaticAreaFill = 25,
  kThemeBrushActiveAreaFill = 26,
  kThemeBrushButtonFrameActive = 27,
  kThemeBrushButtonFrameInactive = 28,
  kThemeBrushButtonFaceActive = 29,
  kThemeBrushButtonFaceInactive = 30,
  kThemeBrushButtonFacePressed = 31,
  kThemeBrushButtonActiveDarkShadow = 32,
  kThemeBrushButtonActiveDarkHighlight = 33,
  kThemeBrushButtonActiveLightShadow = 34,
  kThemeBrushButtonActiveLightHighlight = 35,
  kThemeBrushButtonInactiveDarkShadow = 36,
  kThemeBrushButtonInactiveDarkHighlight = 37,
  kThemeBrushButtonInactiveLightShadow = 38,
  kThemeBrushButtonInactiveLightHighlight = 39,
  kThemeBrushButtonPressedDarkShadow = 40,
  kThemeBrushButtonPressedDarkHighlight = 41,
  kThemeBrushButtonPressedLightShadow = 42,
  kThemeBrushButtonPressedLightHighlight = 43,
  kThemeBrushBevelActiveLight = 44,
  kThemeBrushBevelActiveDark = 45,
  kThemeBrushBevelInactiveLight = 46,
  kThemeBrushBevelInactiveDark = 47,
  kThemeBrushNotificationWindowBackground = 48,
  kThemeBrushMovableModalBackground = 49,
  kThemeBrushSheetBackgroundOpaque = 50,
  kThemeBrushDrawerBackground = 51,
  kThemeBrushToolbarBackground = 52,
  kThemeBrushSheetBackgroundTransparent = 53,
  kThemeBrushMenuBackground = 54,
  kThemeBrushMenuBackgroundSelected = 55,
  kThemeBrushSheetBackground = kThemeBrushSheetBackgroundOpaque,
  kThemeBrushBlack = -1,
  kThemeBrushWhite = -2,
  kThemeBrushPrimaryHighlightColor = -3,
  kThemeBrushSecondaryHighlightColor = -4,
  kThemeBrushAlternatePrimaryHighlightColor = -5,
};

typedef SInt16 ThemeTextColor;
enum : ThemeTextColor {
  kThemeTextColorDialogActive = 1,
  kThemeTextColorDialogInactive = 2,
  kThemeTextColorAlertActive = 3,
  kThemeTextColorAlertInactive = 4,
  kThemeTextColorModelessDialogActive = 5,
  kThemeTextColorModelessDialogInactive = 6,
  kThemeTextColorWindowHeaderActive = 7,
  kThemeTextColorWindowHeaderInactive = 8,
  kThemeTextColorPlacardActive = 9,
  kThemeTextColorPlacardInactive = 10,
  kThemeTextColorPlacardPressed = 11,
  kThemeTextColorPushButtonActive = 12,
  kThemeTextColorPushButtonInactive = 13,
  kThemeTextColorPushButtonPressed = 14,
  kThemeTextColorBevelButtonActive = 15,
  kThemeTextColorBevelButtonInactive = 16,
  kThemeTextColorBevelButtonPressed = 17,
  kThemeTextColorPopupButtonActive = 18,
  kThemeTextColorPopupButtonInactive = 19,
  kThemeTextColorPopupButtonPressed = 20,
  kThemeTextColorIconLabel = 21,
  kThemeTextColorListView = 22,
  kThemeTextColorDocumentWindowTitleActive = 23,
  kThemeTextColorDocumentWindowTitleInactive = 24,
  kThemeTextColorMovableModalWindowTitleActive = 25,
  kThemeTextColorMovableModalWindowTitleInactive = 26,
  kThemeTextColorUtilityWindowTitleActive = 27,
  kThemeTextColorUtilityWindowTitleInactive = 28,
  kThemeTextColorPopupWindowTitleActive = 29,
  kThemeTextColorPopupWindowTitleInactive = 30,
  kThemeTextColorRootMenuActive = 31,
  kThemeTextColorRootMenuSelected = 32,
  kThemeTextColorRootMenuDisabled = 33,
  kThemeTextColorMenuItemActive = 34,
  kThemeTextColorMenuItemSelected = 35,
  kThemeTextColorMenuItemDisabled = 36,
  kThemeTextColorPopupLabelActive = 37,
  kThemeTextColorPopupLabelInactive = 38,
  kThemeTextColorTabFrontActive = 39,
  kThemeTextColorTabNonFrontActive = 40,
  kThemeTextColorTabNonFrontPressed = 41,
  kThemeTextColorTabFrontInactive = 42,
  kThemeTextColorTabNonFrontInactive = 43,
  kThemeTextColorIconLabelSelected = 44,
  kThemeTextColorBevelButtonStickyActive = 45,
  kThemeTextColorBevelButtonStickyInactive = 46,
  kThemeTextColorNotification = 47,
  kThemeTextColorSystemDetail = 48,
  kThemeTextColorBlack = -1,
  kThemeTextColorWhite = -2,
};

// The colour of a brush or text colour (the depth and colour-device
// arguments do not change it); the bad-index error leaves *outColor alone.
OSStatus GetThemeBrushAsColor(ThemeBrush inBrush, SInt16 inDepth, Boolean inColorDev,
                              RGBColor* outColor);
OSStatus GetThemeTextColor(ThemeTextColor inColor, SInt16 inDepth, Boolean inColorDev,
                           RGBColor* outColor);
// Make the brush the current port's background or foreground colour, or the
// text colour its foreground colour.
OSStatus SetThemeBackground(ThemeBrush inBrush, SInt16 inDepth, Boolean inIsColorDevice);
OSStatus SetThemePen(ThemeBrush inBrush, SInt16 inDepth, Boolean inIsColorDevice);
OSStatus SetThemeTextColor(ThemeTextColor inColor, SInt16 inDepth, Boolean inIsColorDevice);

// ---------------------------------------------------------------------------
// The system highlight colour (low memory HiliteRGB): light blue
// (0xB5B5, 0xD5D5, 0xFFFF) until set.

void LMGetHiliteRGB(RGBColor* hiliteRGBValue);
void LMSetHiliteRGB(const RGBColor* hiliteRGBValue);

// ---------------------------------------------------------------------------
// Colour picker conversions.  Saturation and value are fractions of 0xFFFF;
// the hue is the angle as a fraction of a full turn, 0x10000 (0 is red).

typedef UInt16 SmallFract;
struct HSVColor {
  SmallFract hue;
  SmallFract saturation;
  SmallFract value;
};
void RGB2HSV(const RGBColor* rColor, HSVColor* hColor);
void HSV2RGB(const HSVColor* hColor, RGBColor* rColor);
