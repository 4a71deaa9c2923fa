// Classic Event Manager stand-in: one event queue, the mouse, the button
// and the keyboard.
//
// There is no real input device.  What the "user" does comes from the
// input script that a test or a scripted session fills (toolbox/testing.h,
// tbtest::Script...): moves of the mouse, presses and releases of the button
// and of keys, and waits.  Every call that reads input plays the script on:
// the calls that read the queue (GetNextEvent, WaitNextEvent, EventAvail and
// the Carbon event loop) play steps until an event is queued, and the calls
// of mouse-tracking loops (StillDown, WaitMouseUp, Button while the button
// is down) play one step each, so a tracking loop sees the mouse move and the
// button go up just as the script says.  When the script runs out with the
// button held, the button goes up, so no tracking loop waits for ever.
//
// Times are ticks of the stand-in's one clock (TickCount); in virtual time
// (tbtest::SetTicks) the clock moves only when the program waits: a
// WaitNextEvent sleep with nothing to do, Delay, the Carbon event loop's
// timeouts and the script's waits.
#pragma once

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

typedef UInt16 EventKind;
typedef UInt16 EventMask;
typedef UInt16 EventModifiers;

enum : EventKind {
  nullEvent = 0,
  mouseDown = 1,
  mouseUp = 2,
  keyDown = 3,
  keyUp = 4,
  autoKey = 5,
  updateEvt = 6,
  diskEvt = 7,
  activateEvt = 8,
  osEvt = 15,
  kHighLevelEvent = 23,
};

enum : EventMask {
  mDownMask = 1 << mouseDown,
  mUpMask = 1 << mouseUp,
  keyDownMask = 1 << keyDown,
  keyUpMask = 1 << keyUp,
  autoKeyMask = 1 << autoKey,
  updateMask = 1 << updateEvt,
  diskMask = 1 << diskEvt,
  activMask = 1 << activateEvt,
  highLevelEventMask = 0x0400,
  osMask = 1 << osEvt,
  everyEvent = 0xFFFF,
};

// Bits of the modifiers field.
enum : EventModifiers {
  activeFlag = 1 << 0,
  btnState = 1 << 7,  // set while the button is UP
  cmdKey = 1 << 8,
  shiftKey = 1 << 9,
  alphaLock = 1 << 10,
  optionKey = 1 << 11,
  controlKey = 1 << 12,
  rightShiftKey = 1 << 13,
  rightOptionKey = 1 << 14,
  rightControlKey = 1 << 15,
};

// The message of a key event: the character code in the low byte, the
// virtual key code in the next.
enum : UInt32 { charCodeMask = 0x000000FF, keyCodeMask = 0x0000FF00 };

// Virtual key codes of the modifier keys (GetKeys reports them held).
enum : UInt16 {
  kVK_Command = 0x37,
  kVK_Shift = 0x38,
  kVK_CapsLock = 0x39,
  kVK_Option = 0x3A,
  kVK_Control = 0x3B,
};

struct EventRecord {
  EventKind what;
  UInt32 message;  // key: char and key code; update/activate: the WindowRef's low
                   // 32 bits are not enough here, see `window`
  UInt32 when;     // ticks
  Point where;     // global coordinates
  EventModifiers modifiers;
  // The window of an update or activate event (the platform puts it in
  // `message`, which cannot hold a pointer here).
  void* window = nullptr;
};

// The state of the keyboard: bit k of byte k / 8 (bit 0 being the byte's
// least significant) is set while the key of virtual key code k is down.
typedef UInt32 KeyMap[4];
// Whether key code `code` is down in the map.
inline bool IsKeyDown(const KeyMap keys, UInt16 code) {
  if (code >= 128) return false;
  const UInt8* bytes = reinterpret_cast<const UInt8*>(keys);
  return ((bytes[code >> 3] >> (code & 7)) & 1) != 0;
}

// Takes the first event of the queue whose kind is in `eventMask` (after
// playing the script until one comes or the script runs out); answers false
// and a null event when there is none.  Update events come for visible
// windows with a non-empty update region when nothing else is queued.
Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent);
// GetNextEvent; when nothing comes, the program sleeps up to `sleep` ticks
// (the virtual clock moves on by them) and gets a null event.
Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle mouseRgn);
// Like GetNextEvent, but the event stays in the queue.
Boolean EventAvail(EventMask eventMask, EventRecord* theEvent);
// Puts an event of kind `eventNum` at the end of the queue with the present
// mouse, modifiers and time.  Answers noErr.
OSErr PostEvent(EventKind eventNum, UInt32 eventMsg);
// Removes the queued events of the kinds in `whichMask`, up to the first
// event of a kind in `stopMask`.
void FlushEvents(EventMask whichMask, EventMask stopMask);

// The mouse in the current port's local coordinates; in global ones.
void GetMouse(Point* mouseLoc);
void GetGlobalMouse(Point* globalMouse);
// Whether the button is down (plays one step of the script while it is).
Boolean Button();
// Whether the button is still down with no mouse-up queued: plays one step
// of the script; false once the button has gone up.
Boolean StillDown();
// StillDown, and when the button has gone up, the mouse-up is taken from
// the queue.
Boolean WaitMouseUp();
void GetKeys(KeyMap theKeys);
// The modifier keys held now, in the bits of EventModifiers (btnState set
// while the button is up, as in an event).
UInt32 GetCurrentKeyModifiers();
// Ticks between two clicks of a double click (30), and of the caret's blink.
UInt32 GetDblTime();
UInt32 GetCaretTime();
