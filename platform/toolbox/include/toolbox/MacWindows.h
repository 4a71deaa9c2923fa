// Window Manager stand-in: a headless window server.
//
// A window is a colour graphics port (its record extends QuickDraw's port
// record, portKind kQDPortKindWindow) whose content has a 32-bit pixel map
// of its own: drawing into a window's port lands in the window's pixels,
// never directly on the screen.  The windows sit on the virtual screen of
// QuickDraw (GetMainDevice) in a front-to-back list; ComposeScreen paints
// the desktop and then every visible window, back to front, with a plain
// frame and title bar, into the screen's pixels, and the screen or one
// window can be written as a PNG file.
//
// Coordinates: a window's content rectangle is global (screen)
// coordinates; its port rectangle starts at (0, 0) with the content's
// size, until the owner moves the origin with SetOrigin.  The update region
// is kept in global coordinates, as GetWindowRegion(kWindowUpdateRgn)
// answers it; InvalWindowRect and friends take the window port's local
// coordinates.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"
#include "toolbox/Navigation.h"  // WindowModality
#include "toolbox/Quickdraw.h"

typedef void* SRefCon;  // a reference constant wide enough for a pointer

// ---------------------------------------------------------------------------
// Classes, attributes, region codes, positions, errors

typedef UInt32 WindowClass;
enum : WindowClass {
  kAlertWindowClass = 1,
  kMovableAlertWindowClass = 2,
  kModalWindowClass = 3,
  kMovableModalWindowClass = 4,
  kFloatingWindowClass = 5,
  kDocumentWindowClass = 6,
  kUtilityWindowClass = 8,
  kHelpWindowClass = 10,
  kSheetWindowClass = 11,
  kToolbarWindowClass = 12,
  kPlainWindowClass = 13,
  kOverlayWindowClass = 14,
  kSheetAlertWindowClass = 15,
  kAltPlainWindowClass = 16,
  kDrawerWindowClass = 20,
  kAllWindowClasses = 0xFFFFFFFFu,
};

typedef UInt32 WindowAttributes;
enum : WindowAttributes {
  kWindowNoAttributes = 0,
  kWindowCloseBoxAttribute = 1u << 0,
  kWindowHorizontalZoomAttribute = 1u << 1,
  kWindowVerticalZoomAttribute = 1u << 2,
  kWindowFullZoomAttribute = (1u << 1) | (1u << 2),
  kWindowCollapseBoxAttribute = 1u << 3,
  kWindowResizableAttribute = 1u << 4,
  kWindowSideTitlebarAttribute = 1u << 5,
  kWindowToolbarButtonAttribute = 1u << 6,
  kWindowNoUpdatesAttribute = 1u << 16,
  kWindowNoActivatesAttribute = 1u << 17,
  kWindowOpaqueForEventsAttribute = 1u << 18,
  kWindowCompositingAttribute = 1u << 19,
  kWindowNoShadowAttribute = 1u << 21,
  kWindowHideOnSuspendAttribute = 1u << 24,
  kWindowStandardHandlerAttribute = 1u << 25,
  kWindowHideOnFullScreenAttribute = 1u << 26,
  kWindowInWindowMenuAttribute = 1u << 27,
  kWindowLiveResizeAttribute = 1u << 28,
  kWindowIgnoreClicksAttribute = 1u << 29,
  kWindowNoConstrainAttribute = 1u << 31,
  kWindowStandardDocumentAttributes = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
  kWindowStandardFloatingAttributes = (1u << 0) | (1u << 3),
};

typedef UInt16 WindowRegionCode;
enum : WindowRegionCode {
  kWindowTitleBarRgn = 0,
  kWindowTitleTextRgn = 1,
  kWindowCloseBoxRgn = 2,
  kWindowZoomBoxRgn = 3,
  kWindowDragRgn = 5,
  kWindowGrowRgn = 6,
  kWindowCollapseBoxRgn = 7,
  kWindowTitleProxyIconRgn = 8,
  kWindowStructureRgn = 32,
  kWindowContentRgn = 33,
  kWindowUpdateRgn = 34,
  kWindowOpaqueRgn = 35,
  kWindowGlobalPortRgn = 40,
};

// Classic window definition ids of NewCWindow.
enum : SInt16 {
  documentProc = 0,
  dBoxProc = 1,
  plainDBox = 2,
  altDBoxProc = 3,
  noGrowDocProc = 4,
  movableDBoxProc = 5,
  zoomDocProc = 8,
  zoomNoGrow = 12,
  floatProc = 1985,
  floatGrowProc = 1987,
  floatZoomProc = 1989,
  floatZoomGrowProc = 1991,
};

enum : OSStatus {
  errInvalidWindowPtr = -5600,
  errUnsupportedWindowAttributesForClass = -5601,
  errUnrecognizedWindowClass = -5604,
  errWindowNotFound = -5610,
  errWindowRegionCodeInvalid = -30593,
};

// ---------------------------------------------------------------------------
// The window record

struct OpaqueWindowPtr : OpaqueGrafPtr {
  WindowClass windowClass = kDocumentWindowClass;
  WindowAttributes attributes = kWindowNoAttributes;
  Rect contentRect{};          // global coordinates
  bool visible = false;
  bool hilited = false;
  SRefCon refCon = nullptr;
  std::string title;           // Mac Roman bytes, at most 255
  RgnHandle updateRgn = nullptr;   // global coordinates
  RgnHandle savedVisRgn = nullptr; // the visible region BeginUpdate replaced
  Point savedVisOrigin{};          // the port rectangle's top-left when it was saved
  Ptr pixels = nullptr;        // the content's 32-bit pixels
  CTabHandle pixelTable = nullptr; // the dummy table of the direct pixel map
  SInt16 procID = 0;           // the window definition it was made with (NewCWindow)
  UInt32 activationScope = 2;  // WindowActivationScope: set from the class when made
};
typedef OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;

// ---------------------------------------------------------------------------
// Making and disposing of windows

// Makes an invisible window of `windowClass` whose content is contentBounds
// (global coordinates), behind the floating windows and in front of every
// other window.  Answers noErr, paramErr (no rectangle, an empty or too large
// one, no result pointer), errUnrecognizedWindowClass or memFullErr.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect* contentBounds, WindowRef* outWindow);
// The classic form: the class comes from procID, `behind` is the window the
// new one goes behind ((WindowRef)-1 or kFirstWindowOfClass: in front of
// all others; null: behind all).  wStorage must be null (the server always
// owns the record).  A visible window starts with its whole content in its
// update region.  Answers null on failure.
WindowRef NewCWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title,
                     Boolean visible, SInt16 procID, WindowRef behind, Boolean goAwayFlag,
                     SInt32 refCon);
WindowRef NewWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title,
                    Boolean visible, SInt16 procID, WindowRef behind, Boolean goAwayFlag,
                    SInt32 refCon);
inline WindowRef const kFirstWindowOfClass = reinterpret_cast<WindowRef>(-1);
inline WindowRef const kLastWindowOfClass = nullptr;
// Removes the window from the list and frees it; the current port, if it was
// the window's, falls back to the screen port.
void DisposeWindow(WindowRef window);

// Whether `window` is a live window of the server.
Boolean IsValidWindowPtr(WindowRef window);

// ---------------------------------------------------------------------------
// Ports, class, attributes, reference constant, title

CGrafPtr GetWindowPort(WindowRef window);
// The window whose port `port` is, or null.
WindowRef GetWindowFromPort(CGrafPtr port);
Rect* GetWindowPortBounds(WindowRef window, Rect* bounds);
void SetPortWindowPort(WindowRef window);
// The Window Manager's port: the port of the whole main screen, which is
// open for the life of the process.
void GetCWMgrPort(CGrafPtr* wMgrCPort);
// The variation code of the window's definition: the low four bits of the
// procID the window was made with (0 for a window made by class).
SInt16 GetWVariant(WindowRef window);
OSStatus GetWindowClass(WindowRef window, WindowClass* outClass);
OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes);
OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setThese,
                                WindowAttributes clearThese);
void SetWRefCon(WindowRef window, SRefCon data);
SRefCon GetWRefCon(WindowRef window);
void SetWTitle(WindowRef window, ConstStr255Param title);
void GetWTitle(WindowRef window, Str255 title);

// ---------------------------------------------------------------------------
// Visibility, order, place and size

void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
void ShowHide(WindowRef window, Boolean showFlag);
// Brings the window to the front of its layer (floating windows stay in
// front of the others) and highlights it as the active window of its layer.
void SelectWindow(WindowRef window);
void BringToFront(WindowRef window);
void SendBehind(WindowRef window, WindowRef behindWindow);
void HiliteWindow(WindowRef window, Boolean fHilite);
Boolean IsWindowHilited(WindowRef window);
// The frontmost visible window; the frontmost visible window that is not
// floating; the first window of the list (visible or not) and the next one.
WindowRef FrontWindow();
WindowRef FrontNonFloatingWindow();
WindowRef GetWindowList();
WindowRef GetNextWindow(WindowRef window);

// Moves the content's top-left corner to (hGlobal, vGlobal); the update
// region travels with the window.  `front` also selects it.
void MoveWindow(WindowRef window, SInt16 hGlobal, SInt16 vGlobal, Boolean front);
// Resizes the content; the pixels kept are those of the old content's
// top-left part, the rest starts white.  With fUpdate the new part is added
// to the update region.
void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean fUpdate);
// Structure and content bounds (global coordinates).  Setting the structure
// sets the content inside the window's frame.  Other region codes answer
// errWindowRegionCodeInvalid.
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
// The widths of the window's frame outside its content on each side (top:
// the title bar and the frame above it), as a rectangle of widths.  Answers
// errInvalidWindowPtr or paramErr.
OSStatus GetWindowStructureWidths(WindowRef window, Rect* outRect);
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds);
// The window's structure, content, title bar, drag, update or global port
// region, in global coordinates, copied into `winRgn`.
OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn);

// ---------------------------------------------------------------------------
// The update region

// Add to or take from the update region; the shapes are in the window
// port's local coordinates and are clipped to the content.
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);
OSStatus InvalWindowRgn(WindowRef window, RgnHandle region);
OSStatus ValidWindowRect(WindowRef window, const Rect* bounds);
OSStatus ValidWindowRgn(WindowRef window, RgnHandle region);
// Limits the port's visible region to the update region (so drawing lands
// only where the window needs it) and empties the update region; EndUpdate
// restores the visible region.  Calls do not nest.
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);

// ---------------------------------------------------------------------------
// The screen (not classic: the window server's own calls)

// Paints the desktop and every visible window, back to front, into the
// main device's pixels.
void ComposeScreen();
// ComposeScreen, then writes the screen's pixels as a PNG file.  Answers
// noErr, paramErr or ioErr.
OSErr WriteScreenPNG(const char* path);
// Writes one window's content pixels as a PNG file.
OSErr WriteWindowPNG(WindowRef window, const char* path);
// The frame widths around the content of a window of `windowClass`: the
// structure rectangle is the content outset by these.
void GetWindowFrameMetrics(WindowClass windowClass, SInt16* left, SInt16* top, SInt16* right,
                           SInt16* bottom);

// ---------------------------------------------------------------------------
// Finding and tracking (WindowTracking.cpp)
//
// The tracking calls follow the input script (toolbox/Events.h): they read
// the mouse and play steps until the button goes up.

typedef SInt16 WindowPartCode;
enum : WindowPartCode {
  inDesk = 0,
  inNoWindow = 0,
  inMenuBar = 1,
  inSysWindow = 2,
  inContent = 3,
  inDrag = 4,
  inGrow = 5,
  inGoAway = 6,
  inZoomIn = 7,
  inZoomOut = 8,
  inCollapseBox = 11,
  inProxyIcon = 12,
  inToolbarButton = 13,
  inStructure = 15,
};

// The part of the screen at `thePoint` (global) and the window there (null
// on the desktop and in the menu bar).  Close box, zoom box and grow box
// exist only in windows whose attributes give them.
WindowPartCode FindWindow(Point thePoint, WindowRef* window);
// Follows the mouse while the button is down and moves the window by how
// far it went, keeping the title bar at least 4 pixels inside `boundsRect`
// (and below the menu bar); brings the window forward unless the command
// key is held.
void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect);
// Whether the button went up inside the close box; the zoom box.
Boolean TrackGoAway(WindowRef window, Point thePt);
Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode partCode);
// inZoomOut: the standard state (the main screen's positioning bounds,
// inset); inZoomIn: the user state the window had before.
void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front);
Boolean IsWindowInStandardState(WindowRef window, Point* idealSize, Rect* idealStandardState);
// Follows the mouse while the button is down; answers the new content size
// (height in the high word, width in the low word), limited by sizeRect
// (top, left: the least height and width; bottom, right: the greatest), or
// 0 when the size did not change.
SInt32 GrowWindow(WindowRef window, Point startPt, const Rect* sizeRect);
OSStatus ResizeWindow(WindowRef window, Point inStartPoint, const Rect* inSizeConstraints,
                      Rect* outNewContentRect);

// ---------------------------------------------------------------------------
// Kinds, modality, groups, focus

SInt16 GetWindowKind(WindowRef window);
void SetWindowKind(WindowRef window, SInt16 kind);
enum : SInt16 { kDialogWindowKind = 2, kApplicationWindowKind = 8 };

// Which windows a window is activated together with.  A window starts with
// the scope of the class it was made in: floating, utility and toolbar
// windows Independent, help tags None, every other class All; a later
// change of class keeps the scope.
typedef UInt32 WindowActivationScope;
enum : WindowActivationScope {
  kWindowActivationScopeNone = 0,
  kWindowActivationScopeIndependent = 1,
  kWindowActivationScopeAll = 2,
};
// Answer errInvalidWindowPtr for a window that is not there, paramErr for an
// unknown scope or a null result pointer.
OSStatus SetWindowActivationScope(WindowRef inWindow, WindowActivationScope inScope);
OSStatus GetWindowActivationScope(WindowRef inWindow, WindowActivationScope* outScope);

// WindowModality and its values come with the file dialogs
// (toolbox/Navigation.h).
OSStatus SetWindowModality(WindowRef inWindow, WindowModality inModalKind, WindowRef inUnavailableWindow);
OSStatus GetWindowModality(WindowRef inWindow, WindowModality* outModalKind,
                           WindowRef* outUnavailableWindow);
// While a window is in an application-modal state, clicks in other windows
// (and in the menu bar) are refused: FindWindow answers inDesk for them.
OSStatus BeginAppModalStateForWindow(WindowRef inWindow);
OSStatus EndAppModalStateForWindow(WindowRef inWindow);
// The window of the innermost modal state, or null.
WindowRef GetAppModalWindow();

struct OpaqueWindowGroupRef;
typedef OpaqueWindowGroupRef* WindowGroupRef;
// One group per class layer; windows are in their class's group.
WindowGroupRef GetWindowGroupOfClass(WindowClass windowClass);
WindowGroupRef GetWindowGroup(WindowRef inWindow);
OSStatus SetWindowGroup(WindowRef inWindow, WindowGroupRef inNewGroup);
WindowClass GetWindowGroupClass(WindowGroupRef group);

// The window that gets keys (null: the front non-floating window).
WindowRef GetUserFocusWindow();
OSStatus SetUserFocusWindow(WindowRef inWindow);
enum { kUserFocusAuto = -1 };

// ---------------------------------------------------------------------------
// Screens and positioning

// The menu bar's height: 22 on the main screen.
SInt16 GetMBarHeight();
// The screen's rectangle without the menu bar (on the main screen) and a
// dock strip of tbtest::SetDockHeight pixels at the bottom (default 0).
OSStatus GetAvailableWindowPositioningBounds(GDHandle inDevice, Rect* availableRect);
typedef UInt32 WindowConstrainOptions;
enum : WindowConstrainOptions {
  kWindowConstrainMayResize = 1u << 0,
  kWindowConstrainMoveRegardlessOfFit = 1u << 1,
  kWindowConstrainAllowPartial = 1u << 2,
  kWindowConstrainCalcOnly = 1u << 3,
  kWindowConstrainStandardOptions = kWindowConstrainMoveRegardlessOfFit,
};
// Moves (and with kWindowConstrainMayResize shrinks) the window so its
// structure lies inside the positioning bounds of the screen it is mostly
// on.
OSStatus ConstrainWindowToScreen(WindowRef inWindowRef, WindowRegionCode inRegionCode,
                                 WindowConstrainOptions inOptions, const Rect* inScreenRect,
                                 Rect* outStructure);
typedef UInt32 WindowPositionMethod;
enum : WindowPositionMethod {
  kWindowCenterOnMainScreen = 1,
  kWindowCenterOnParentWindow = 2,
  kWindowCenterOnParentWindowScreen = 3,
  kWindowCascadeOnMainScreen = 4,
  kWindowCascadeOnParentWindow = 5,
  kWindowCascadeOnParentWindowScreen = 6,
  kWindowAlertPositionOnMainScreen = 7,
  kWindowAlertPositionOnParentWindow = 8,
  kWindowAlertPositionOnParentWindowScreen = 9,
};
OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method);
// The screen device that holds most of the rectangle (global), or the main
// device.
GDHandle GetScreenOfRect(const Rect* globalRect);

// ---------------------------------------------------------------------------
// Window titles from Core Foundation strings, and a window's class.

// The title in Mac Roman (characters it cannot hold become '?').
OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString);
// Gives the window another class; errInvalidWindowPtr for a dead window.
OSStatus HIWindowChangeClass(WindowRef inWindow, WindowClass inWindowClass);
