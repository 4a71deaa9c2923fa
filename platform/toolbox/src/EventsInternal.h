// What the Event Manager, the Carbon event loop, the Window Manager's
// tracking calls and the other trackers share: the queue, the input state
// and the input script.
#pragma once

#include <cstdint>
#include <deque>

#include "toolbox/Events.h"

struct OpaqueEventRef;
struct OpaqueControlRef;
struct OpaqueWindowPtr;
typedef OpaqueWindowPtr* WindowRef;

namespace tbevents {

// One queued event: a classic record, or a Carbon event posted by the
// program (then `carbon` holds a reference and `record.what` is nullEvent).
struct Entry {
  EventRecord record{};
  UInt32 clickCount = 0;
  OpaqueEventRef* carbon = nullptr;
};

std::deque<Entry>& Queue();

// The state of the input devices.
struct InputState {
  Point mouse{};              // global
  bool button = false;
  EventModifiers modifiers = 0;  // the modifier keys' bits only
  uint8_t keys[16] = {};         // the KeyMap's bytes
  UInt32 lastUpTicks = 0;        // the last mouse-up, for double clicks
  Point lastUpWhere{};
  UInt32 clickCount = 0;
  bool hadClick = false;
  EventModifiers heldBeforePress = 0;
};
InputState& Input();

// What playing one step of the script did.
enum class Played { Nothing, Event, State, Waited };
// Plays the next step of the script.  A wait step uses at most `maxWait`
// clock units; what is left of it stays at the head of the script.  With
// the script empty and the button held, the button goes up (an Event).
Played PlayStep(uint64_t maxWait);
bool ScriptEmpty();

// The modifiers field of an event made now.
EventModifiers CurrentModifiers();
// Holds the modifier keys of `m` (and shows them in the KeyMap).
void SetModifierKeys(EventModifiers m);
// A record of kind `what` with the present time, mouse and modifiers.
EventRecord MakeRecord(EventKind what, UInt32 message);

// Takes (or with `remove` false, copies) the first queued entry of a kind
// in `mask`; Carbon entries are skipped.  Answers false when there is none.
bool TakeClassic(EventMask mask, bool remove, Entry* out);
// An update event for the frontmost visible window that needs one.
bool PendingUpdate(EventRecord* out);

// Releases a Carbon entry's reference (the Carbon event loop's part).
void ReleaseCarbon(OpaqueEventRef* event);

// Runs the calls other threads asked the main thread to make (MPRemoteCall).
void RunRemoteCalls();

// The standard window handler's click in a window's content: the Control
// Manager tracks the control under the mouse; answers whether there was one.
bool ClickControls(WindowRef w, Point globalWhere, OpaqueEventRef* event);

// The Window and Control Managers tell the event stand-in that a window or
// a control goes away (its target and handlers go with it), and which
// window a control is in (its target's parent).
void WindowGoing(WindowRef w);
void ControlGoing(OpaqueControlRef* c);
void SetControlWindow(OpaqueControlRef* c, WindowRef w);
// Queues an activate (or deactivate) event for the window.
void PostActivate(WindowRef w, bool active);
// Sends a window event of class kEventClassWindow and `kind` to `w`.
OSStatus SendWindow(WindowRef w, UInt32 kind);

void Reset();

}  // namespace tbevents
