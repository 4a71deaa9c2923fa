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
// Puts the current port's pen (PenNormal), foreground and background
// colours (black on white) and background pattern (white) back to the
// Appearance defaults.
OSStatus NormalizeThemeDrawingState();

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

// ---------------------------------------------------------------------------
// Theme fonts, text and drawing (ThemeDrawing.cpp).
//
// The look is fixed and our own: flat light-grey faces with one-pixel dark
// frames, blue for what is on or pressed, grey for what is inactive.  All
// drawing goes to the current port through QuickDraw and leaves the port's
// pen, colours and text settings as they were.

typedef UInt16 ThemeFontID;
enum : ThemeFontID {
  kThemeSystemFont = 0,
  kThemeSmallSystemFont = 1,
  kThemeSmallEmphasizedSystemFont = 2,
  kThemeViewsFont = 3,
  kThemeEmphasizedSystemFont = 4,
  kThemeApplicationFont = 5,
  kThemeLabelFont = 6,
  kThemeSystemFontDetail = 7,
  kThemeSystemFontDetailEmphasized = 8,
  kThemeMenuTitleFont = 100,
  kThemeMenuItemFont = 101,
  kThemeMenuItemMarkFont = 102,
  kThemeMenuItemCmdKeyFont = 103,
  kThemeWindowTitleFont = 104,
  kThemePushButtonFont = 105,
  kThemeUtilityWindowTitleFont = 106,
  kThemeAlertHeaderFont = 107,
  kThemeToolbarFont = 108,
  kThemeMiniSystemFont = 109,
  kThemeCurrentPortFont = 200,
};
enum : OSStatus { themeBadTextColorErr = -30562, themeBadFontErr = -30565 };
// The font's name ("DejaVu Sans"), size and style; themeBadFontErr for an
// unknown id (kThemeCurrentPortFont: the port's).
OSStatus GetThemeFont(ThemeFontID inFontID, ScriptCode inScript, Str255 outFontName, SInt16* outFontSize,
                      Style* outStyle);

typedef UInt32 ThemeDrawState;
enum : ThemeDrawState { kThemeStateInactive = 0, kThemeStateActive = 1, kThemeStatePressed = 2,
                        kThemeStateRollover = 6, kThemeStateUnavailable = 7,
                        kThemeStateUnavailableInactive = 8 };

// Text in a box, wrapped at spaces to the box's width, in the theme font;
// `just` is teFlushLeft (0), teCenter (1) or teFlushRight (-1).
OSStatus DrawThemeTextBox(CFStringRef inString, ThemeFontID inFontID, ThemeDrawState inState,
                          Boolean inWrapToWidth, const Rect* inBoundingBox, SInt16 inJust,
                          void* inContext);
// The width and height the text takes in the font (wrapped to
// ioBounds->h when inWrapToWidth), and the baseline's offset (negative).
OSStatus GetThemeTextDimensions(CFStringRef inString, ThemeFontID inFontID, ThemeDrawState inState,
                                Boolean inWrapToWidth, Point* ioBounds, SInt16* outBaseline);

typedef UInt16 ThemeButtonKind;
enum : ThemeButtonKind {
  kThemePushButton = 0,
  kThemeCheckBox = 1,
  kThemeRadioButton = 2,
  kThemeBevelButton = 3,
  kThemeArrowButton = 4,
  kThemePopupButton = 5,
  kThemeDisclosureButton = 6,
  kThemeIncDecButton = 7,
  kThemeSmallBevelButton = 8,
  kThemeMediumBevelButton = 3,
  kThemeLargeBevelButton = 9,
  kThemeListHeaderButton = 10,
  kThemeRoundButton = 11,
  kThemeLargeRoundButton = 12,
  kThemeSmallCheckBox = 13,
  kThemeSmallRadioButton = 14,
  kThemeComboBox = 16,
  kThemeComboBoxSmall = 17,
};
typedef UInt16 ThemeButtonValue;
enum : ThemeButtonValue { kThemeButtonOff = 0, kThemeButtonOn = 1, kThemeButtonMixed = 2,
                          kThemeDisclosureRight = 0, kThemeDisclosureDown = 1, kThemeDisclosureLeft = 2 };
typedef UInt16 ThemeButtonAdornment;
enum : ThemeButtonAdornment { kThemeAdornmentNone = 0, kThemeAdornmentDefault = 1 << 0,
                              kThemeAdornmentFocus = 1 << 2 };
struct ThemeButtonDrawInfo {
  ThemeDrawState state;
  ThemeButtonValue value;
  ThemeButtonAdornment adornment;
};
typedef void (*ThemeEraseProcPtr)(const Rect* bounds, UInt32 eraseData, SInt16 depth, Boolean isColorDev);
typedef ThemeEraseProcPtr ThemeEraseUPP;
typedef void (*ThemeButtonDrawProcPtr)(const Rect* bounds, ThemeButtonKind kind,
                                       const ThemeButtonDrawInfo* info, UInt32 userData, SInt16 depth,
                                       Boolean isColorDev);
typedef ThemeButtonDrawProcPtr ThemeButtonDrawUPP;
// Draws a button of `inKind` in `inBounds`; the label procedure (when given)
// draws the content into the content bounds.  Round buttons are a framed,
// bevelled disc in the largest square centred in the bounds (raised when
// off, sunk when on), their content 2 pixels inside the disc.
OSStatus DrawThemeButton(const Rect* inBounds, ThemeButtonKind inKind, const ThemeButtonDrawInfo* inNewInfo,
                         const ThemeButtonDrawInfo* inPrevInfo, ThemeEraseUPP inEraseProc,
                         ThemeButtonDrawUPP inLabelProc, UInt32 inUserData);
// The whole area a button covers (its frame and shadow), and the area its
// label goes in.
OSStatus GetThemeButtonBackgroundBounds(const Rect* inBounds, ThemeButtonKind inKind,
                                        const ThemeButtonDrawInfo* inDrawInfo, Rect* outBounds);
OSStatus GetThemeButtonContentBounds(const Rect* inBounds, ThemeButtonKind inKind,
                                     const ThemeButtonDrawInfo* inDrawInfo, Rect* outBounds);

typedef UInt16 ThemeArrowOrientation;
enum : ThemeArrowOrientation { kThemeArrowLeft = 0, kThemeArrowDown = 1, kThemeArrowRight = 2,
                               kThemeArrowUp = 3 };
typedef UInt16 ThemePopupArrowSize;
enum : ThemePopupArrowSize { kThemeArrow3pt = 0, kThemeArrow5pt = 1, kThemeArrow7pt = 2,
                             kThemeArrow9pt = 3 };
OSStatus DrawThemePopupArrow(const Rect* bounds, ThemeArrowOrientation orientation, ThemePopupArrowSize size,
                             ThemeDrawState state, void* eraseProc, UInt32 eraseData);

OSStatus DrawThemeSeparator(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemePrimaryGroup(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemeSecondaryGroup(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemePlacard(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemeListBoxFrame(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemeEditTextFrame(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemeGenericWell(const Rect* inRect, ThemeDrawState inState, Boolean inFillCenter);
// A focus ring just outside the rectangle (or the region), or with
// inHasFocus false the erasing of one.
OSStatus DrawThemeFocusRect(const Rect* inRect, Boolean inHasFocus);
OSStatus DrawThemeFocusRegion(RgnHandle inRegion, Boolean inHasFocus);
typedef UInt16 ThemeGrowDirection;
enum : ThemeGrowDirection { kThemeGrowLeft = 1, kThemeGrowRight = 2, kThemeGrowUp = 4, kThemeGrowDown = 8 };
OSStatus DrawThemeStandaloneGrowBox(Point origin, ThemeGrowDirection growDirection, Boolean isSmall,
                                    ThemeDrawState state);

typedef UInt16 ThemeTabStyle;
enum : ThemeTabStyle { kThemeTabNonFront = 0, kThemeTabNonFrontPressed = 1, kThemeTabNonFrontInactive = 2,
                       kThemeTabFront = 3, kThemeTabFrontInactive = 4, kThemeTabNonFrontUnavailable = 5,
                       kThemeTabFrontUnavailable = 6 };
typedef UInt16 ThemeTabDirection;
enum : ThemeTabDirection { kThemeTabNorth = 0, kThemeTabSouth = 1, kThemeTabEast = 2, kThemeTabWest = 3 };
typedef void (*ThemeTabTitleDrawProcPtr)(const Rect* bounds, ThemeTabStyle style, ThemeTabDirection direction,
                                         SInt16 depth, Boolean isColorDev, UInt32 userData);
typedef ThemeTabTitleDrawProcPtr ThemeTabTitleDrawUPP;
OSStatus DrawThemeTab(const Rect* inRect, ThemeTabStyle inStyle, ThemeTabDirection inDirection,
                      ThemeTabTitleDrawUPP labelProc, UInt32 userData);
OSStatus DrawThemeTabPane(const Rect* inRect, ThemeDrawState inState);

typedef UInt32 ThemeMetric;
enum : ThemeMetric {
  kThemeMetricScrollBarWidth = 0,
  kThemeMetricSmallScrollBarWidth = 1,
  kThemeMetricCheckBoxHeight = 2,
  kThemeMetricRadioButtonHeight = 3,
  kThemeMetricEditTextWhitespace = 4,
  kThemeMetricEditTextFrameOutset = 5,
  kThemeMetricListBoxFrameOutset = 6,
  kThemeMetricFocusRectOutset = 7,
  kThemeMetricImageWellThickness = 8,
  kThemeMetricScrollBarOverlap = 9,
  kThemeMetricLargeTabHeight = 10,
  kThemeMetricLargeTabCapsWidth = 11,
  kThemeMetricTabFrameOverlap = 12,
  kThemeMetricTabIndentOrStyle = 13,
  kThemeMetricTabOverlap = 14,
  kThemeMetricSmallTabHeight = 15,
  kThemeMetricSmallTabCapsWidth = 16,
  kThemeMetricDisclosureButtonHeight = 17,
  kThemeMetricRoundButtonSize = 18,
  kThemeMetricPushButtonHeight = 19,
  kThemeMetricListHeaderHeight = 20,
  kThemeMetricSmallCheckBoxHeight = 21,
  kThemeMetricDisclosureButtonWidth = 22,
  kThemeMetricSmallDisclosureButtonHeight = 23,
  kThemeMetricSmallDisclosureButtonWidth = 24,
  kThemeMetricDisclosureTriangleHeight = 25,
  kThemeMetricDisclosureTriangleWidth = 26,
  kThemeMetricLittleArrowsHeight = 27,
  kThemeMetricLittleArrowsWidth = 28,
  kThemeMetricPaneSplitterHeight = 29,
  kThemeMetricPopupButtonHeight = 30,
  kThemeMetricSmallPopupButtonHeight = 31,
  kThemeMetricLargeProgressBarThickness = 32,
  kThemeMetricPullDownHeight = 33,
  kThemeMetricSmallPullDownHeight = 34,
  kThemeMetricSmallPushButtonHeight = 35,
  kThemeMetricSmallRadioButtonHeight = 36,
  kThemeMetricRelevanceIndicatorHeight = 37,
  kThemeMetricResizeControlHeight = 38,
  kThemeMetricSmallResizeControlHeight = 39,
  kThemeMetricLargeRoundButtonSize = 40,
  kThemeMetricHSliderHeight = 41,
  kThemeMetricHSliderTickHeight = 42,
  kThemeMetricVSliderWidth = 45,
};
// Sizes of the look's parts; paramErr for an unknown metric.
OSStatus GetThemeMetric(ThemeMetric inMetric, SInt32* outMetric);

// The port's drawing state (pen, colours, text settings), to put back
// later; DisposeThemeDrawingState frees it.
struct OpaqueThemeDrawingState;
typedef OpaqueThemeDrawingState* ThemeDrawingState;
OSStatus GetThemeDrawingState(ThemeDrawingState* outState);
OSStatus SetThemeDrawingState(ThemeDrawingState inState, Boolean inDisposeNow);
OSStatus DisposeThemeDrawingState(ThemeDrawingState inState);
// The window's background becomes the brush (its port's background colour).
struct OpaqueWindowPtr;
OSStatus SetThemeWindowBackground(OpaqueWindowPtr* inWindow, ThemeBrush inBrush, Boolean inUpdate);

// Colours of the look, shared with the controls and the window frames.
namespace tbtheme {
RGBColor Face();         // button faces, menu backgrounds
RGBColor Frame();        // one-pixel frames
RGBColor InactiveFrame();
RGBColor Accent();       // on, pressed, selected
RGBColor Text();
RGBColor InactiveText();
RGBColor Window();       // dialog backgrounds
}  // namespace tbtheme

// ---------------------------------------------------------------------------
// Selecting a theme font in the current port.

// Sets the current port's text font, size and face to those of the theme
// font (GetThemeFont); themeBadFontErr for an unknown id, and the port is
// left as it is.  kThemeCurrentPortFont changes nothing.
OSStatus UseThemeFont(ThemeFontID inFontID, ScriptCode inScript);

// ---------------------------------------------------------------------------
// Colours of a window's text and of a control's background.

// Makes the dialog text colour of the active or inactive state the current
// port's foreground colour.
OSStatus SetThemeTextColorForWindow(OpaqueWindowPtr* inWindow, Boolean inActive, SInt16 inDepth,
                                    Boolean inColorDev);
struct OpaqueControlRef;
// Makes the dialog background the current port's background colour, as the
// control sits on it.
OSErr SetUpControlBackground(OpaqueControlRef* inControl, SInt16 inDepth, Boolean inIsColorDevice);
// Makes the control's text colour (the dialog text colour of the control's
// active state) the current port's foreground colour.
OSErr SetUpControlTextColor(OpaqueControlRef* inControl, SInt16 inDepth, Boolean inIsColorDevice);
