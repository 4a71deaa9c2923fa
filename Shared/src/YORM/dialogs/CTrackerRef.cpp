/*
 * Keeps a short history of events and answers questions about it. The call operator shifts the
 * current record to previous, stores the new one and pairs mouse-downs into double clicks;
 * TestAction and the key methods then read that state. Presses and releases are recognised by
 * comparing two successive records, so events must be fed in order and once each. A few answers
 * come from the live hardware instead: the space bar, the button state and the drag test.
 */
#include "dialogs/CTrackerRef.h"

#include <ctime>

#include "toolbox/Drag.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

namespace {

// The port of the window under a global point; null on the desktop.
GrafPtr PortUnder(Point where) {
  WindowRef window = nullptr;
  FindWindow(where, &window);
  return window != nullptr ? GetWindowPort(window) : nullptr;
}

bool IsKeyStrokeKind(EventKind what) { return what == keyDown || what == autoKey; }

// Key code of the space bar on the keyboard map.
constexpr UInt16 kSpaceBarKeyCode = 49;
// Greatest distance, in pixels each way, between the two clicks of a double click.
constexpr SInt32 kDoubleClickSlop = 4;

}  // namespace

CTrackerRef::CTrackerRef() = default;

// The previous event stays zero, a null event, so a mouse-down given here already counts as the
// button going down.
CTrackerRef::CTrackerRef(const EventRecord& event) : mEvent(event) {
  if (event.what == mouseDown) {
    mLastClick = event;
    mClickPort = PortUnder(event.where);
  }
}

CTrackerRef::~CTrackerRef() = default;

void CTrackerRef::operator()(const EventRecord* event) {
  if (event == nullptr) return;
  // The flag lasts for one record; its old value is saved because the step after a double click
  // still needs it.
  const bool wasDoubleClick = mDoubleClick;
  mDoubleClick = false;
  mPreviousEvent = mEvent;
  mEvent = *event;

  GrafPtr currentPort = nullptr;
  GetPort(&currentPort);

  // While the button is held, a tracking loop may feed further mouseDown records; requiring a
  // different previous kind keeps those from counting as new clicks.
  if (mEvent.what == mouseDown && mPreviousEvent.what != mouseDown) {
    // The first record of a press.
    GrafPtr port = PortUnder(mEvent.where);
    // With a double-click time of 30 ticks, a first click at 1000 pairs with one at 1029 but not
    // with one at 1030. Both must also fall in the same window's port.
    const UInt32 elapsed = mEvent.when - mLastClick.when;
    // Widened to 32 bits before subtracting, so points far apart cannot overflow 16 bits.
    const SInt32 dh = static_cast<SInt32>(mEvent.where.h) - mLastClick.where.h;
    const SInt32 dv = static_cast<SInt32>(mEvent.where.v) - mLastClick.where.v;
    // A tracker that has not seen a first click (mLastClick all zero) has
    // nothing to pair this one with.
    const bool doubleClick = mLastClick.what == mouseDown && port == mClickPort &&
                             elapsed < GetDblTime() && dh <= kDoubleClickSlop &&
                             dh >= -kDoubleClickSlop && dv <= kDoubleClickSlop &&
                             dv >= -kDoubleClickSlop;
    if (doubleClick)
      mDoubleClick = true;  // mLastClick stays the first click
    else
      mLastClick = mEvent;
    mClickPort = port;
    return;
  }
  // For quick clicks A, B and C, B pairs with A. The record after B makes B the first click, so C
  // pairs with B. This happens just when the clicked window's port is the current one.
  if (mEvent.what == mouseDown || mPreviousEvent.what == mouseDown) {
    // The press goes on, or the event after it: the second click of a
    // double click becomes the first one of the next pair, so a third quick
    // click counts again.
    if (wasDoubleClick && mClickPort == currentPort) mLastClick = mPreviousEvent;
  }
}

// The zeroed mLastClick is no longer a mouseDown, so the next press fails the pairing test and
// becomes a first click.
void CTrackerRef::RemoveDoubleClick() {
  mDoubleClick = false;
  mClickPort = nullptr;
  mLastClick = EventRecord{};
}

void CTrackerRef::GetPoint(CPoint& point) const { point(mEvent.where.h, mEvent.where.v); }

void CTrackerRef::GetPreviousClickPoint(CPoint& point) const {
  point(mLastClick.where.h, mLastClick.where.v);
}

// A point in a title bar, a grow box or the menu bar gives null, since FindWindow then returns a
// part other than inContent.
OpaqueWindowPtr* CTrackerRef::GetWindowRef() const {
  WindowRef window = nullptr;
  if (FindWindow(mEvent.where, &window) == inContent) return window;
  return nullptr;
}

// Seconds, not ticks: the result cannot be compared with an event's when field.
UInt32 CTrackerRef::GetTime() const { return static_cast<UInt32>(std::time(nullptr)); }

UInt32 CTrackerRef::GetModifiers() const {
  UInt32 mask = 0;
  const UInt16 mods = mEvent.modifiers;
  if (mods & cmdKey) mask |= kYORMCommandModifier;
  if (mods & shiftKey) mask |= kYORMShiftModifier;
  if (mods & alphaLock) mask |= kYORMCapsLockModifier;
  if (mods & optionKey) mask |= kYORMOptionModifier;
  if (mods & controlKey) mask |= kYORMControlModifier;
  // The event record has no bit for the space bar, so its state is that of the moment of the call,
  // which may differ from when the event happened.
  KeyMap keys{};
  GetKeys(keys);
  if (IsKeyDown(keys, kSpaceBarKeyCode)) mask |= kYORMSpaceModifier;
  return mask;
}

// Works from the current and previous records without changing them, so the same question can be
// asked repeatedly while one event is handled.
bool CTrackerRef::TestAction(SInt32 action) const {
  const EventKind what = mEvent.what;
  const bool keyStroke = IsKeyStrokeKind(what);
  const bool keyUpEvent = what == keyUp;
  // The key of a key-up, decoded by the same table as a keystroke's.
  auto releasedKey = [this]() {
    return DecodeVirtualKey(static_cast<UInt8>(mEvent.message & charCodeMask),
                            static_cast<UInt8>((mEvent.message & keyCodeMask) >> 8),
                            mEvent.modifiers);
  };
  switch (action) {
    case kYORMMouseMovedWhileDown:
      return what == mouseDown && mPreviousEvent.what == mouseDown &&
             (mEvent.where.h != mPreviousEvent.where.h || mEvent.where.v != mPreviousEvent.where.v);
    case kYORMButtonDown:
      return what == mouseDown && mPreviousEvent.what != mouseDown;
    case kYORMButtonUp:
      return what == mouseUp && mPreviousEvent.what != mouseUp;
    case kYORMRightButtonDown:
    case kYORMRightButtonUp:
      return false;
    // The modifier cases ask for a keystroke made while the modifier is held; pressing Shift alone
    // does not satisfy this one.
    case kYORMShiftKeyDown:
      return keyStroke && TestModifier(kYORMShiftModifier);
    case kYORMShiftKeyUp:
      return keyUpEvent && TestModifier(kYORMShiftModifier);
    case kYORMMenuKeyDown:
      return keyStroke && TestModifier(kYORMCommandModifier);
    case kYORMMenuKeyUp:
      return keyUpEvent && TestModifier(kYORMCommandModifier);
    case kYORMOptionKeyDown:
      return keyStroke && TestModifier(kYORMOptionModifier);
    case kYORMOptionKeyUp:
      return keyUpEvent && TestModifier(kYORMOptionModifier);
    case kYORMControlKeyDown:
      return keyStroke && TestModifier(kYORMControlModifier);
    case kYORMControlKeyUp:
      return keyUpEvent && TestModifier(kYORMControlModifier);
    case kYORMSpaceKeyDown:
      return keyStroke && GetVirtualKey() == kYORMVKSpace;
    case kYORMSpaceKeyUp:
      return keyUpEvent && releasedKey() == kYORMVKSpace;
    case kYORMTabKeyDown:
      return keyStroke && GetVirtualKey() == kYORMVKTab;
    case kYORMTabKeyUp:
      return keyUpEvent && releasedKey() == kYORMVKTab;
    case kYORMKeyStroke:
      return keyStroke;
    case kYORMDoubleClick:
      return mDoubleClick;
    case kYORMDefaultKey: {
      // No test of the event kind is needed, because GetVirtualKey returns kYORMVKNone for
      // anything but a keystroke.
      const UInt16 key = GetVirtualKey();
      return key == kYORMVKEnter || key == kYORMVKReturn;
    }
    case kYORMCancel: {
      const UInt16 key = GetVirtualKey();
      return key == kYORMVKEscape || key == kYORMVKCommandPeriod;
    }
    case kYORMNoAction:
      return what == nullEvent;
    default:
      return false;
  }
}

UInt16 CTrackerRef::DecodeVirtualKey(UInt8 charCode, UInt8 keyCode, UInt16 modifiers) {
  switch (charCode) {
    case '.':
      // A plain period is ordinary text and has no virtual key; with Command held it stands for
      // cancel.
      return (modifiers & cmdKey) ? kYORMVKCommandPeriod : kYORMVKNone;
    case 3: return kYORMVKEnter;
    case 1: return kYORMVKHome;
    case 4: return kYORMVKEnd;
    case 11: return kYORMVKPageUp;
    case 12: return kYORMVKPageDown;
    case 8: return kYORMVKBackspace;
    case 9: return kYORMVKTab;
    case 5: return kYORMVKHelp;
    case 13: return kYORMVKReturn;
    case 16: {
      // Function keys share character 16 and differ by key code.
      static constexpr UInt8 kFunctionKeyCodes[15] = {0x7A, 0x78, 0x63, 0x76, 0x60,
                                                      0x61, 0x62, 0x64, 0x65, 0x6D,
                                                      0x67, 0x6F, 0x69, 0x6B, 0x71};
      for (UInt16 i = 0; i < 15; ++i) {
        // The table index gives the virtual key in two runs: index 4 gives 18 and index 11 gives
        // 25, but index 12 gives 33, since 26 to 32 belong to other keys.
        if (kFunctionKeyCodes[i] == keyCode)
          return static_cast<UInt16>(i < 12 ? kYORMVKF1 + i : kYORMVKF13 + (i - 12));
      }
      return kYORMVKNone;
    }
    // Clear and Escape both send character 27, so the key code has to tell them apart.
    case 27:
      if (keyCode == 0x47) return kYORMVKClear;
      if (keyCode == 0x35) return kYORMVKEscape;
      return kYORMVKNone;
    case 28: return kYORMVKLeftArrow;
    case 29: return kYORMVKRightArrow;
    case 30: return kYORMVKUpArrow;
    case 31: return kYORMVKDownArrow;
    case 32: return kYORMVKSpace;
    case 127: return kYORMVKDelete;
    default: return kYORMVKNone;
  }
}

UInt16 CTrackerRef::GetVirtualKey() const {
  if (!IsKeyStrokeKind(mEvent.what)) return kYORMVKNone;
  return DecodeVirtualKey(static_cast<UInt8>(mEvent.message & charCodeMask),
                          static_cast<UInt8>((mEvent.message & keyCodeMask) >> 8),
                          mEvent.modifiers);
}

// Returns 0 for events that are not keystrokes, including key-ups.
UInt8 CTrackerRef::GetCharacter() const {
  if (!IsKeyStrokeKind(mEvent.what)) return 0;
  return static_cast<UInt8>(mEvent.message & charCodeMask);
}

bool CTrackerRef::IsButtonDown() const { return StillDown(); }

bool CTrackerRef::IsMouseDrag() const {
  // A Control-click asks for a contextual menu and must not turn into a drag.
  if (IsContextualMenu()) return false;
  if (!DidButtonGoDown() && !IsButtonDown()) return false;
  // Waits until the mouse moves away or the button is released, so this call can block; ask it
  // when a drag is really possible.
  return WaitMouseMoved(mEvent.where);
}
