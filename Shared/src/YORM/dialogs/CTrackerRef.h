// The toolkit's view of one event while it is handled: the current event,
// the one before it and the mouse-down that began the current click
// sequence.  Every Track, Drag, AdjustCursor and SpendTime of the toolkit
// receives one and asks it questions (button down or up, drag, double
// click, modifiers, keys) instead of decoding the raw event.
#pragma once

#include "foundation/CPoint.h"
#include "toolbox/Events.h"
#include "toolbox/MacTypes.h"

class CDialogItemRef;
struct OpaqueWindowPtr;
struct OpaqueGrafPtr;

// The toolkit's modifier mask.
enum YORMModifiers : UInt32 {
  kYORMShiftModifier = 0x20,
  kYORMCommandModifier = 0x40,
  kYORMOptionModifier = 0x80,
  kYORMControlModifier = 0x100,
  // Read from the live keyboard, not from the event.
  kYORMSpaceModifier = 0x200,
  kYORMCapsLockModifier = 0x1000,
};

// Event conditions; a negative code is the release of the positive one.
enum YORMAction : SInt32 {
  kYORMMouseMovedWhileDown = 1,
  kYORMButtonDown = 2,
  kYORMButtonUp = -2,
  kYORMRightButtonDown = 4,
  kYORMRightButtonUp = -4,
  kYORMShiftKeyDown = 5,
  kYORMShiftKeyUp = -5,
  kYORMMenuKeyDown = 6,
  kYORMMenuKeyUp = -6,
  kYORMOptionKeyDown = 7,
  kYORMOptionKeyUp = -7,
  kYORMControlKeyDown = 8,
  kYORMControlKeyUp = -8,
  kYORMSpaceKeyDown = 9,
  kYORMSpaceKeyUp = -9,
  kYORMTabKeyDown = 10,
  kYORMTabKeyUp = -10,
  kYORMKeyStroke = -15,
  kYORMDoubleClick = -16,
  kYORMDefaultKey = 30,
  kYORMCancel = 31,
  kYORMNoAction = 2147483647,
};

// The toolkit's virtual keys (GetVirtualKey).
enum : UInt16 {
  kYORMVKCommandPeriod = 1,
  kYORMVKEnter = 3,
  kYORMVKHome = 4,
  kYORMVKEnd = 5,
  kYORMVKPageUp = 6,
  kYORMVKPageDown = 7,
  kYORMVKBackspace = 8,
  kYORMVKTab = 9,
  kYORMVKHelp = 10,
  kYORMVKReturn = 13,
  kYORMVKF1 = 14,  // F1 to F12 are 14 to 25
  kYORMVKClear = 26,
  kYORMVKEscape = 27,
  kYORMVKLeftArrow = 28,
  kYORMVKRightArrow = 29,
  kYORMVKUpArrow = 30,
  kYORMVKDownArrow = 31,
  kYORMVKSpace = 32,
  kYORMVKF13 = 33,  // F13 to F15 are 33 to 35
  kYORMVKDelete = 127,
  kYORMVKNone = 0xFFFF,
};

class CTrackerRef {
public:
  // Every field zero.
  CTrackerRef();
  // A tracker of the one event; a mouse-down starts a click sequence in the
  // window under its point.
  explicit CTrackerRef(const EventRecord& event);
  CTrackerRef(const CTrackerRef&) = default;
  CTrackerRef& operator=(const CTrackerRef&) = default;
  virtual ~CTrackerRef();

  // Makes the record the current event and follows the click sequence.
  void operator()(const EventRecord* event);
  // The next mouse-down cannot complete a double click.
  void RemoveDoubleClick();

  // Capture state of a tracking loop: 0 none, 1 captured, 2 released.
  void MouseCapture() const { mMouseState = 1; }
  void ReleaseMouseCapture() const { mMouseState = 2; }
  SInt32 GetMouseState() const { return mMouseState; }

  const EventRecord& GetEvent() const { return mEvent; }
  void GetPoint(CPoint& point) const;
  void GetPreviousClickPoint(CPoint& point) const;
  // The window whose content lies under the current point, or null.
  OpaqueWindowPtr* GetWindowRef() const;
  // Calendar time in whole seconds.
  UInt32 GetTime() const;
  SInt32 GetAction() const { return kYORMNoAction; }
  UInt32 GetModifiers() const;
  bool TestModifier(UInt32 mask) const { return (GetModifiers() & mask) != 0; }
  bool TestAction(SInt32 action) const;
  UInt16 GetVirtualKey() const;
  UInt8 GetCharacter() const;
  // The live button state.
  bool IsButtonDown() const;
  bool IsMouseDrag() const;
  bool IsContextualMenu() const { return DidButtonGoDown() && IsMacControlKeyDown(); }

  bool DidMouseMoveWhileDown() const { return TestAction(kYORMMouseMovedWhileDown); }
  bool DidButtonGoDown() const { return TestAction(kYORMButtonDown); }
  bool DidButtonGoUp() const { return TestAction(kYORMButtonUp); }
  bool DidWinRightButtonGoDown() const { return TestAction(kYORMRightButtonDown); }
  bool DidWinRightButtonGoUp() const { return TestAction(kYORMRightButtonUp); }
  bool IsKeyStroke() const { return TestAction(kYORMKeyStroke); }
  bool IsDoubleClick() const { return TestAction(kYORMDoubleClick); }
  bool DidTabKeyGoDown() const { return TestAction(kYORMTabKeyDown); }
  bool DidDefaultKey() const { return TestAction(kYORMDefaultKey); }
  bool DidCancel() const { return TestAction(kYORMCancel); }
  bool DidMenuKeyGoDown() const { return TestAction(kYORMMenuKeyDown); }
  bool IsMenuKeyDown() const { return TestModifier(kYORMCommandModifier); }
  bool IsShiftKeyDown() const { return TestModifier(kYORMShiftModifier); }
  bool IsMacOptionKeyDown() const { return TestModifier(kYORMOptionModifier); }
  bool IsModKeyDown() const { return TestModifier(kYORMOptionModifier); }
  bool IsMacControlKeyDown() const { return TestModifier(kYORMControlModifier); }

  // The virtual key of a key with this character code, key code and
  // Event Manager modifiers; kYORMVKNone when it has none.
  static UInt16 DecodeVirtualKey(UInt8 charCode, UInt8 keyCode, UInt16 modifiers);

  // The item the container last sent this tracker to (not owned).
  CDialogItemRef* mTrackedItem = nullptr;

private:
  mutable SInt32 mMouseState = 0;
  bool mDoubleClick = false;
  OpaqueGrafPtr* mClickPort = nullptr;
  EventRecord mPreviousEvent{};
  EventRecord mEvent{};
  EventRecord mLastClick{};
};
