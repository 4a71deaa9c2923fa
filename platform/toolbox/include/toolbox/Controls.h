// Control Manager stand-in: controls of the definition ids the toolkit
// uses, made from parameters or 'CNTL' templates, drawn in the theme's look
// into their window, hit-tested and tracked against the scripted mouse.
//
// Kinds by definition id (the low four bits are variants):
//   0-15      push button (0), check box (1), radio button (2)
//   16-31     scroll bar (classic)
//   32-47     bevel button (small, medium, large)
//   64-79     disclosure triangle
//   144-159   separator          160-175  group box
//   224-239   placard            256-271  user pane
//   272-287   edit text          288-303  static text
//   320-335   icon               368-383  check box (369), radio (370)
//   384-399   scroll bar (386 live)
//   400-415, 1008-1023  pop-up button (menu id = minimum)
//   any other id: a plain control with a frame (the toolkit's own ids).
//
// Values are 16-bit in the classic calls and 32-bit in the 32-bit calls;
// setting one clamps it to the range.  Tracking (TrackControl,
// HandleControlClick) follows the script: the action procedure runs once
// when the press starts in a part and once for every step of the script
// while the button is held in the part it started in.
#pragma once

#include "toolbox/CarbonEvents.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Icons.h"
#include "toolbox/QDPictures.h"
#include "toolbox/MacTypes.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"
#include "toolbox/Quickdraw.h"

typedef SInt16 ControlPartCode;
enum : ControlPartCode {
  kControlNoPart = 0,
  kControlIndicatorPart = 129,
  kControlDisabledPart = 254,
  kControlInactivePart = 255,
  kControlEntireControl = 0,
  kControlLabelPart = 1,
  kControlMenuPart = 2,
  kControlTrianglePart = 4,
  kControlEditTextPart = 5,
  kControlPicturePart = 6,
  kControlIconPart = 7,
  kControlClockPart = 8,
  kControlListBoxPart = 24,
  kControlButtonPart = 10,
  kControlCheckBoxPart = 11,
  kControlRadioButtonPart = 12,
  kControlUpButtonPart = 20,
  kControlDownButtonPart = 21,
  kControlPageUpPart = 22,
  kControlPageDownPart = 23,
  kControlContentMetaPart = -2,
  kControlStructureMetaPart = -1,
};

enum : SInt16 {
  pushButProc = 0,
  checkBoxProc = 1,
  radioButProc = 2,
  scrollBarProc = 16,
  popupMenuProc = 1008,
  kControlUsesOwningWindowsFontVariant = 8,
  kControlBevelButtonSmallBevelProc = 32,
  kControlBevelButtonNormalBevelProc = 33,
  kControlBevelButtonLargeBevelProc = 34,
  kControlTriangleProc = 64,
  kControlSeparatorLineProc = 144,
  kControlGroupBoxTextTitleProc = 160,
  kControlPlacardProc = 224,
  kControlUserPaneProc = 256,
  kControlEditTextProc = 272,
  kControlStaticTextProc = 288,
  kControlIconProc = 320,
  kControlCheckBoxProc = 369,
  kControlRadioButtonProc = 370,
  kControlCheckBoxAutoToggleProc = 371,
  kControlRadioButtonAutoToggleProc = 372,
  kControlScrollBarProc = 384,
  kControlScrollBarLiveProc = 386,
  kControlPopupButtonProc = 400,
};

// What kind a control is (GetControlKind): signature 'appl' and a kind code.
struct ControlKind {
  OSType signature;
  OSType kind;
};
enum : OSType {
  kControlKindSignatureApple = 'appl',
  kControlKindPushButton = 'push',
  kControlKindCheckBox = 'cbox',
  kControlKindRadioButton = 'rdio',
  kControlKindScrollBar = 'sbar',
  kControlKindBevelButton = 'bevl',
  kControlKindDisclosureTriangle = 'dist',
  kControlKindSeparator = 'sepa',
  kControlKindGroupBox = 'grpb',
  kControlKindPlacard = 'plac',
  kControlKindUserPane = 'upan',
  kControlKindEditText = 'etxt',
  kControlKindStaticText = 'stxt',
  kControlKindIcon = 'icon',
  kControlKindPopupButton = 'popb',
  kControlKindCustom = 'cust',
};

// Tags of the data calls.
enum : OSType {
  kControlSizeTag = 'size',
  kControlFontStyleTag = 'font',
  kControlPushButtonDefaultTag = 'dflt',
  kControlPopupButtonMenuHandleTag = 'mhan',
  kControlPopupButtonMenuIDTag = 'mnid',
  kControlStaticTextTextTag = 'text',
  kControlStaticTextCFStringTag = 'cfst',
  kControlEditTextTextTag = 'text',
  kControlEditTextCFStringTag = 'cfst',
  kControlIconResourceIDTag = 'ires',
  kControlBevelButtonContentTag = 'cont',
  kControlUserItemDrawProcTag = 'uiui',
  kControlKeyFilterTag = 'fltr',
};
enum : UInt16 { kControlSizeNormal = 0, kControlSizeSmall = 1, kControlSizeLarge = 2, kControlSizeMini = 3 };
enum : OSStatus {
  errControlsAlreadyExist = -30589,
  errInvalidPartCode = -30598,
  errDataNotSupported = -30582,
  errControlIsNotEmbedder = -30590,
  errNoRootControl = -30600,
  controlHandleInvalidErr = -30599,
};

// Font style of a control's title.
struct ControlFontStyleRec {
  SInt16 flags;
  SInt16 font;
  SInt16 size;
  SInt16 style;
  SInt16 mode;
  SInt16 just;
  RGBColor foreColor;
  RGBColor backColor;
};
enum : SInt16 {
  kControlUseFontMask = 0x0001,
  kControlUseFaceMask = 0x0002,
  kControlUseSizeMask = 0x0004,
  kControlUseForeColorMask = 0x0008,
  kControlUseBackColorMask = 0x0010,
  kControlUseModeMask = 0x0020,
  kControlUseJustMask = 0x0040,
  kControlUseAllMask = 0x00FF,
  kControlAddFontSizeMask = 0x0100,
  kControlAddToMetaFontMask = 0x0200,
  kControlUseThemeFontIDMask = 0x0080,
};
enum : SInt16 {
  kControlFontBigSystemFont = -1,
  kControlFontSmallSystemFont = -2,
  kControlFontSmallBoldSystemFont = -3,
  kControlFontViewSystemFont = -4,
  kControlFontMiniSystemFont = -5,
};
// Content of bevel buttons (kControlBevelButtonContentTag).
enum : SInt16 { kControlContentTextOnly = 0, kControlContentIconSuiteRes = 1, kControlContentCIconRes = 2,
                kControlContentPictRes = 3, kControlContentCIconHandle = 130 };

typedef void (*ControlActionProcPtr)(ControlRef theControl, ControlPartCode partCode);
typedef ControlActionProcPtr ControlActionUPP;
inline ControlActionUPP NewControlActionUPP(ControlActionProcPtr p) { return p; }
inline void DisposeControlActionUPP(ControlActionUPP) {}
// The "use the control's own action" value of the tracking calls.
inline ControlActionUPP const kControlActionUseOwn = reinterpret_cast<ControlActionUPP>(-1);
// A user pane's (or custom control's) drawing procedure.
typedef void (*ControlUserPaneDrawProcPtr)(ControlRef control, ControlPartCode part);

// ---------------------------------------------------------------------------
// Making and disposing of

// A control in `owningWindow` (local coordinates of its port).  Null when
// the window is not a window or there is no memory.
ControlRef NewControl(WindowRef owningWindow, const Rect* boundsRect, ConstStr255Param controlTitle,
                      Boolean initiallyVisible, SInt16 initialValue, SInt16 minimumValue,
                      SInt16 maximumValue, SInt16 procID, SInt32 controlReference);
// From the 'CNTL' resource of the resource chain; null when it is missing
// or malformed.
ControlRef GetNewControl(SInt16 resourceID, WindowRef owningWindow);
OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl);
void DisposeControl(ControlRef theControl);
void KillControls(WindowRef theWindow);
Boolean IsValidControlHandle(ControlRef theControl);

// The window's controls, in the order they were made.
OSStatus GetRootControl(WindowRef inWindow, ControlRef* outControl);
OSStatus CreateRootControl(WindowRef inWindow, ControlRef* outControl);
OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer);
OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren);
OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl);
OSStatus GetSuperControl(ControlRef inControl, ControlRef* outParent);
WindowRef GetControlOwner(ControlRef control);

// ---------------------------------------------------------------------------
// Drawing, visibility, state

void Draw1Control(ControlRef theControl);
void DrawControls(WindowRef theWindow);
void UpdateControls(WindowRef inWindow, RgnHandle inUpdateRegion);
OSStatus DrawControlInCurrentPort(ControlRef inControl);
void ShowControl(ControlRef theControl);
void HideControl(ControlRef theControl);
Boolean IsControlVisible(ControlRef inControl);
OSStatus SetControlVisibility(ControlRef inControl, Boolean inIsVisible, Boolean inDoDraw);
OSStatus ActivateControl(ControlRef inControl);
OSStatus DeactivateControl(ControlRef inControl);
Boolean IsControlActive(ControlRef inControl);
OSStatus EnableControl(ControlRef inControl);
OSStatus DisableControl(ControlRef inControl);
Boolean IsControlEnabled(ControlRef inControl);
// 0 normal, 1 to 253 a part highlighted, 254 disabled, 255 inactive.
void HiliteControl(ControlRef theControl, ControlPartCode hiliteState);
UInt16 GetControlHilite(ControlRef inControl);

// ---------------------------------------------------------------------------
// Values, titles, reference, bounds

SInt16 GetControlValue(ControlRef theControl);
void SetControlValue(ControlRef theControl, SInt16 newValue);
SInt16 GetControlMinimum(ControlRef theControl);
void SetControlMinimum(ControlRef theControl, SInt16 newMinimum);
SInt16 GetControlMaximum(ControlRef theControl);
void SetControlMaximum(ControlRef theControl, SInt16 newMaximum);
SInt32 GetControl32BitValue(ControlRef theControl);
void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
SInt32 GetControl32BitMinimum(ControlRef theControl);
void SetControl32BitMinimum(ControlRef theControl, SInt32 newMinimum);
SInt32 GetControl32BitMaximum(ControlRef theControl);
void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum);
SInt32 GetControlViewSize(ControlRef theControl);
void SetControlViewSize(ControlRef theControl, SInt32 newViewSize);
void GetControlTitle(ControlRef theControl, Str255 title);
void SetControlTitle(ControlRef theControl, ConstStr255Param title);
OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString);
OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString);
SInt32 GetControlReference(ControlRef theControl);
void SetControlReference(ControlRef theControl, SInt32 data);
Rect* GetControlBounds(ControlRef control, Rect* bounds);
void SetControlBounds(ControlRef control, const Rect* bounds);
void MoveControl(ControlRef theControl, SInt16 h, SInt16 v);
void SizeControl(ControlRef theControl, SInt16 w, SInt16 h);
SInt16 GetControlVariant(ControlRef theControl);
OSStatus GetControlKind(ControlRef inControl, ControlKind* outControlKind);
// The definition id the control was made with (the stand-in's own).
SInt16 GetControlProcID(ControlRef theControl);
OSStatus SetControlFontStyle(ControlRef inControl, const ControlFontStyleRec* inStyle);
OSStatus GetBestControlRect(ControlRef inControl, Rect* outRect, SInt16* outBaseLineOffset);
// The pop-up button's menu (made from the 'MENU' of its minimum when made).
MenuRef GetControlPopupMenuHandle(ControlRef control);
void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu);

// Data by part and tag: the size tag (2 bytes), the font style, the push
// button's default flag (1 byte), the pop-up's menu and menu id, static and
// edit text (text and CFString), the icon's resource id, the bevel button's
// content, the user pane's drawing procedure.  errDataNotSupported for a tag
// the control does not have; paramErr for a wrong size.
OSStatus SetControlData(ControlRef inControl, ControlPartCode inPart, OSType inTagName, Size inSize,
                        const void* inData);
OSStatus GetControlData(ControlRef inControl, ControlPartCode inPart, OSType inTagName, Size inBufferSize,
                        void* inBuffer, Size* outActualSize);
OSStatus GetControlDataSize(ControlRef inControl, ControlPartCode inPart, OSType inTagName, Size* outMaxSize);

// ---------------------------------------------------------------------------
// Hit testing and tracking

// The part of the control at `testPoint` (local), 0 outside or when the
// control is hidden, inactive or disabled.
ControlPartCode TestControl(ControlRef theControl, Point testPoint);
// The frontmost visible control under the point (local) in the window and
// its part (which may be 0 for a disabled control).
ControlRef FindControlUnderMouse(Point inWhere, WindowRef inWindow, ControlPartCode* outPart);
ControlPartCode FindControl(Point testPoint, WindowRef theWindow, ControlRef* theControl);
// Tracks a press that started at `startPoint` (local) and answers the part
// where the button went up (0: outside the part it started in).  Check
// boxes and radio buttons of the auto-toggle kinds change their value,
// pop-up buttons show their menu (PopUpMenuSelect) and take the choice,
// scroll bars move their indicator.  `actionProc` kControlActionUseOwn (or
// null) uses the control's own action procedure.
ControlPartCode TrackControl(ControlRef theControl, Point startPoint, ControlActionUPP actionProc);
ControlPartCode HandleControlClick(ControlRef inControl, Point inWhere, EventModifiers inModifiers,
                                   ControlActionUPP inAction);
void SetControlAction(ControlRef theControl, ControlActionUPP actionProc);
ControlActionUPP GetControlAction(ControlRef theControl);

// ---------------------------------------------------------------------------
// Keyboard focus

OSStatus SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlPartCode inPart);
OSStatus GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl);
OSStatus ClearKeyboardFocus(WindowRef inWindow);
// Gives a key to the focused edit text (Delete removes the last
// character); answers the part that took it.
ControlPartCode HandleControlKey(ControlRef inControl, SInt16 inKeyCode, SInt16 inCharCode,
                                 EventModifiers inModifiers);
void IdleControls(WindowRef inWindow);

// ---------------------------------------------------------------------------
// Bevel button content and alignment, and the system resource map.

struct ControlButtonContentInfo {
  SInt16 contentType;
  union {
    SInt16 resID;
    CIconHandle cIconHandle;
    Handle iconSuite;
    PicHandle picture;
  } u;
};
// Sets the bevel button's content: its type and the colour icon (by handle
// or 'cicn' number) that the button then shows centred on its face; a handle
// stays the caller's.  paramErr without a control or content.
OSErr SetBevelButtonContentInfo(ControlRef inButton, ControlButtonContentInfo* inContent);
// Text and graphic placement of a bevel button; kept, not drawn, here.
OSErr SetBevelButtonTextAlignment(ControlRef inButton, SInt16 inAlign, SInt16 inHOffset);
OSErr SetBevelButtonGraphicAlignment(ControlRef inButton, SInt16 inAlign, SInt16 inHOffset,
                                     SInt16 inVOffset);
// The system resource file's reference (0).
SInt16 LMGetSysMap();
