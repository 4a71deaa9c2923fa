// Classic Event Manager stand-in: the queue, the input devices and the
// input script that plays the user.
#include "toolbox/Events.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>

#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"
#include "ClockInternal.h"
#include "EventsInternal.h"

namespace tbevents {
namespace {

// One scripted user action. The tbtest Script calls append steps, and PlayStep takes them from the
// front as the program asks for events or polls the button. The kind decides which of the other
// fields count: Move reads only where, for instance, and Wait only units.
struct Step {
  enum Kind { Move, Down, Up, KeyDown, KeyUp, Hold, Wait, Call };
  explicit Step(Kind k) : kind(k) {}
  Kind kind;
  Point where{};
  EventModifiers modifiers = 0;
  UInt8 charCode = 0;
  UInt8 keyCode = 0;
  uint64_t units = 0;  // what is left of a wait
  std::function<void()> call;
};

// Allocated once and never deleted, so the script stays usable while other static objects are
// destroyed at exit.
std::deque<Step>& Script() {
  static auto* script = new std::deque<Step>;
  return *script;
}

// btnState and activeFlag are left out, because CurrentModifiers and PostActivate work those out
// for the event at hand.
constexpr EventModifiers kModifierBits =
    cmdKey | shiftKey | alphaLock | optionKey | controlKey | rightShiftKey | rightOptionKey |
    rightControlKey;

}  // namespace

// The modifier keys' bits reported held in the KeyMap.
void SetModifierKeys(EventModifiers m) {
  // A key code picks byte code / 8 and bit code % 8 of the KeyMap: kVK_Command, 0x37, is bit 7 of
  // byte 6. Keys whose bits are missing from m go up, so this replaces the held set and does not
  // add to it. Left and right variants share one key.
  InputState& in = Input();
  auto set = [&](UInt16 code, bool down) {
    if (down)
      in.keys[code >> 3] = uint8_t(in.keys[code >> 3] | (1u << (code & 7)));
    else
      in.keys[code >> 3] = uint8_t(in.keys[code >> 3] & ~(1u << (code & 7)));
  };
  set(kVK_Command, m & cmdKey);
  set(kVK_Shift, m & (shiftKey | rightShiftKey));
  set(kVK_CapsLock, m & alphaLock);
  set(kVK_Option, m & (optionKey | rightOptionKey));
  set(kVK_Control, m & (controlKey | rightControlKey));
  in.modifiers = EventModifiers(m & kModifierBits);
}

namespace {

// The record takes the time, mouse and modifiers of this moment, so callers must change the input
// state first.
void Enqueue(EventKind what, UInt32 message, UInt32 clicks = 0) {
  Entry e;
  e.record = MakeRecord(what, message);
  e.clickCount = clicks;
  Queue().push_back(e);
}

void ButtonDown() {
  InputState& in = Input();
  in.button = true;
  // A second press soon after a release, near where it was, is a double
  // click (and a third a triple one).
  const UInt32 now = TickCount();
  // Up to 4 pixels on each axis counts as near: after a release at h 100, a press at 104 continues
  // the clicks and one at 105 starts again at 1.
  const bool near = std::abs(in.mouse.h - in.lastUpWhere.h) <= 4 &&
                    std::abs(in.mouse.v - in.lastUpWhere.v) <= 4;
  // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x0000000A is
  // 26 ticks, still within the 30 allowed.
  if (in.hadClick && UInt32(now - in.lastUpTicks) <= GetDblTime() && near)
    ++in.clickCount;
  else
    in.clickCount = 1;
  Enqueue(mouseDown, 0, in.clickCount);
}

// The mouse-up repeats the click count of its press. The place and time kept here are what the
// next ButtonDown compares with.
void ButtonUp() {
  InputState& in = Input();
  in.button = false;
  in.lastUpTicks = TickCount();
  in.lastUpWhere = in.mouse;
  in.hadClick = true;
  Enqueue(mouseUp, 0, in.clickCount);
}

}  // namespace

std::deque<Entry>& Queue() {
  static auto* queue = new std::deque<Entry>;
  return *queue;
}

InputState& Input() {
  static InputState state;
  return state;
}

bool ScriptEmpty() { return Script().empty(); }

Played PlayStep(uint64_t maxWait) {
  auto& script = Script();
  // A program that tracks the mouse until release would never finish if the script ended with the
  // button held, so the release is made up here.
  if (script.empty()) {
    if (Input().button) {
      ButtonUp();
      SetModifierKeys(Input().heldBeforePress);
      return Played::Event;
    }
    return Played::Nothing;
  }
  Step& s = script.front();
  if (s.kind == Step::Wait) {
    // With 100 units left and a maxWait of 30, 30 pass and 70 stay for the next call. A maxWait of
    // 0 uses nothing and just reports that a wait is at the head.
    const uint64_t used = std::min(s.units, maxWait);
    tbclock::Wait(used);
    s.units -= used;
    if (s.units == 0) script.pop_front();
    return Played::Waited;
  }
  // Copied because pop_front destroys the original. The step is off the script before it runs, so
  // a Call may itself add or drop steps.
  const Step step = s;
  script.pop_front();
  InputState& in = Input();
  switch (step.kind) {
    case Step::Move:
      in.mouse = step.where;
      return Played::State;
    case Step::Hold:
      SetModifierKeys(step.modifiers);
      return Played::State;
    case Step::Call:
      if (step.call) step.call();
      return Played::State;
    case Step::Down:
      // The press's own modifiers are held until the button goes up.
      in.heldBeforePress = in.modifiers;
      // Set before ButtonDown, so that the mouse-down record carries the added modifiers.
      SetModifierKeys(EventModifiers(in.modifiers | step.modifiers));
      ButtonDown();
      return Played::Event;
    case Step::Up:
      // The mouse-up is queued before the modifiers are put back, so it still shows those of the
      // press.
      ButtonUp();
      SetModifierKeys(in.heldBeforePress);
      return Played::Event;
    case Step::KeyDown:
    case Step::KeyUp: {
      const EventModifiers saved = in.modifiers;
      SetModifierKeys(EventModifiers(saved | step.modifiers));
      const bool down = step.kind == Step::KeyDown;
      uint8_t& byte = in.keys[step.keyCode >> 3];
      if (down)
        byte = uint8_t(byte | (1u << (step.keyCode & 7)));
      else
        byte = uint8_t(byte & ~(1u << (step.keyCode & 7)));
      // The character sits in the low byte and the key code in the next: character 0x0D with key
      // 0x24 gives 0x240D.
      Enqueue(down ? keyDown : keyUp, UInt32(step.charCode) | (UInt32(step.keyCode) << 8));
      // The modifiers were held for this key only.
      SetModifierKeys(saved);
      return Played::Event;
    }
    // Waits have returned above; the case only completes the switch.
    case Step::Wait:
      break;
  }
  return Played::Nothing;
}

EventModifiers CurrentModifiers() {
  const InputState& in = Input();
  EventModifiers m = in.modifiers;
  // btnState is set while the button is up, not down, so a mouse-down record lacks it and a
  // mouse-up record has it.
  if (!in.button) m = EventModifiers(m | btnState);
  return m;
}

EventRecord MakeRecord(EventKind what, UInt32 message) {
  EventRecord r{};
  r.what = what;
  r.message = message;
  r.when = TickCount();
  r.where = Input().mouse;
  r.modifiers = CurrentModifiers();
  return r;
}

bool TakeClassic(EventMask mask, bool remove, Entry* out) {
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->carbon) continue;
    // The kind is the bit number in the mask: keyDown, 3, is matched by 1 << 3, or 8.
    if (!(mask & (1u << it->record.what))) continue;
    *out = *it;
    // The erase invalidates the iterator, which is harmless only because the function returns at
    // once.
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

// Updates are never queued. They are derived from the windows' update regions, so the same window
// is reported again until its region is empty.
bool PendingUpdate(EventRecord* out) {
  RgnHandle rgn = NewRgn();
  if (!rgn) return false;
  bool found = false;
  for (WindowRef w = GetWindowList(); w && !found; w = GetNextWindow(w)) {
    if (!IsWindowVisible(w)) continue;
    GetWindowRegion(w, kWindowUpdateRgn, rgn);
    if (EmptyRgn(rgn)) continue;
    *out = MakeRecord(updateEvt, 0);
    out->window = w;
    found = true;
  }
  DisposeRgn(rgn);
  return found;
}

void PostActivate(WindowRef w, bool active) {
  Entry e;
  e.record = MakeRecord(activateEvt, 0);
  // activeFlag is what tells an activate from a deactivate, as both are activateEvt.
  if (active) e.record.modifiers = EventModifiers(e.record.modifiers | activeFlag);
  e.record.window = w;
  Queue().push_back(e);
}

void Reset() {
  auto& q = Queue();
  // Clearing the queue drops only the pointers, so the Carbon references must be released first.
  for (Entry& e : q)
    if (e.carbon) ReleaseCarbon(e.carbon);
  q.clear();
  Script().clear();
  Input() = InputState{};
}

}  // namespace tbevents

using namespace tbevents;

namespace {

// Plays the script until an event of `mask` is queued or nothing more comes
// without waiting; answers the entry.
bool Fetch(EventMask mask, bool remove, EventRecord* theEvent, UInt32* clicks) {
  Entry e;
  // The queue is looked at before each step, so the script runs no further than needed. Events
  // outside the mask stay queued for later calls.
  for (;;) {
    if (TakeClassic(mask, remove, &e)) {
      if (theEvent) *theEvent = e.record;
      if (clicks) *clicks = e.clickCount;
      return true;
    }
    // A wait step is not played here: the program has not asked to wait.
    const Played p = PlayStep(0);
    if (p == Played::Nothing || p == Played::Waited) break;
  }
  EventRecord update{};
  // Updates come last, once neither the queue nor the script offers a wanted event.
  if ((mask & updateMask) && PendingUpdate(&update)) {
    if (theEvent) *theEvent = update;
    return true;
  }
  // A null event still carries the present time, mouse and modifiers.
  if (theEvent) *theEvent = MakeRecord(nullEvent, 0);
  return false;
}

}  // namespace

Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent) {
  return Fetch(eventMask, true, theEvent, nullptr);
}

Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle mouseRgn) {
  (void)mouseRgn;
  // Widened before multiplying, so that a very long sleep does not overflow 32 bits.
  uint64_t left = uint64_t(sleep) * tbclock::kUnitsPerTick;
  for (;;) {
    RunRemoteCalls();
    if (Fetch(eventMask, true, theEvent, nullptr)) return true;
    // Fetch has already filled in a null event. A sleep of 0 thus makes one attempt and returns.
    if (left == 0) return false;
    // Nothing to do: the program sleeps; a script wait passes meanwhile.
    if (!ScriptEmpty()) {
      const uint64_t before = tbclock::Now();
      PlayStep(left);
      const uint64_t used = tbclock::Now() - before;
      // With 300 units left, a scripted wait of 100 leaves 200 and the steps behind it are tried
      // next. The comparison keeps the unsigned value from wrapping when the clock runs past the
      // sleep.
      left = used >= left ? 0 : left - used;
      // On a real clock, a round that used no time ends the sleep instead of repeating.
      if (used == 0 && !tbclock::IsVirtual()) left = 0;
      continue;
    }
    // With no script left, the rest passes in one wait; the loop then fetches once more, for
    // events that came meanwhile.
    tbclock::Wait(left);
    left = 0;
  }
}

// The event found stays queued, but script steps may be played to find it, so mouse, keys and
// modifiers can change.
Boolean EventAvail(EventMask eventMask, EventRecord* theEvent) {
  return Fetch(eventMask, false, theEvent, nullptr);
}

OSErr PostEvent(EventKind eventNum, UInt32 eventMsg) {
  Entry e;
  e.record = MakeRecord(eventNum, eventMsg);
  Queue().push_back(e);
  return noErr;
}

void FlushEvents(EventMask whichMask, EventMask stopMask) {
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end();) {
    if (it->carbon) {
      ++it;
      continue;
    }
    const UInt16 bit = UInt16(1u << it->record.what);
    // The stop mask is tested first, so a kind in both masks stays. Flushing keys with a stop at
    // mouse-downs from key, mouse-down, key removes only the first key. Carbon entries are passed
    // over and never stop the flush.
    if (stopMask & bit) break;
    if (whichMask & bit)
      it = q.erase(it);
    else
      ++it;
  }
}

void GetGlobalMouse(Point* globalMouse) {
  if (globalMouse) *globalMouse = Input().mouse;
}

void GetMouse(Point* mouseLoc) {
  if (!mouseLoc) return;
  *mouseLoc = Input().mouse;
  // The stored mouse is global; this converts it to the current port's coordinates.
  GlobalToLocal(mouseLoc);
}

Boolean Button() {
  // Polling is what moves the script on while the button is held: one step per call, with a wait
  // step passing whole. A loop on Button therefore reaches the release. With the button up nothing
  // is played.
  if (Input().button) PlayStep(std::numeric_limits<uint64_t>::max());
  return Input().button;
}

Boolean StillDown() {
  if (!Input().button) return false;
  PlayStep(std::numeric_limits<uint64_t>::max());
  return Input().button;
}

Boolean WaitMouseUp() {
  if (StillDown()) return true;
  Entry e;
  // The release has been reported by the answer, so its mouse-up is taken off the queue; finding
  // none is fine.
  TakeClassic(mUpMask, true, &e);
  return false;
}

void GetKeys(KeyMap theKeys) {
  if (!theKeys) return;
  std::copy(std::begin(Input().keys), std::end(Input().keys), reinterpret_cast<uint8_t*>(theKeys));
}

UInt32 GetCurrentKeyModifiers() { return CurrentModifiers(); }

// In ticks, about half a second; ButtonDown uses it as the limit for a multiple click.
UInt32 GetDblTime() { return 30; }
UInt32 GetCaretTime() { return 30; }

// ---------------------------------------------------------------------------
// Knobs

namespace tbtest {

void ResetEventKnobs() { tbevents::Reset(); }

namespace {
using tbevents::Step;
void Push(const Step& s) { tbevents::Script().push_back(s); }
}  // namespace

void ScriptMoveMouse(SInt16 h, SInt16 v) {
  Step s{Step::Move};
  // Point lists the vertical coordinate first, the reverse of the parameters here.
  s.where = Point{v, h};
  Push(s);
}

void ScriptMouseDown(EventModifiers modifiers) {
  Step s{Step::Down};
  s.modifiers = modifiers;
  Push(s);
}

void ScriptMouseUp() { Push(Step{Step::Up}); }

void ScriptClick(SInt16 h, SInt16 v, EventModifiers modifiers) {
  ScriptMoveMouse(h, v);
  ScriptMouseDown(modifiers);
  ScriptMouseUp();
}

void ScriptKeyDown(UInt8 charCode, UInt8 keyCode, EventModifiers modifiers) {
  Step s{Step::KeyDown};
  s.charCode = charCode;
  s.keyCode = keyCode;
  s.modifiers = modifiers;
  Push(s);
}

void ScriptKeyUp(UInt8 charCode, UInt8 keyCode, EventModifiers modifiers) {
  Step s{Step::KeyUp};
  s.charCode = charCode;
  s.keyCode = keyCode;
  s.modifiers = modifiers;
  Push(s);
}

void ScriptKey(UInt8 charCode, UInt8 keyCode, EventModifiers modifiers) {
  ScriptKeyDown(charCode, keyCode, modifiers);
  ScriptKeyUp(charCode, keyCode, modifiers);
}

// Unlike the modifiers of a key or press step, these stay until something sets others; passing 0
// lets them all go.
void ScriptHoldModifiers(EventModifiers modifiers) {
  Step s{Step::Hold};
  s.modifiers = modifiers;
  Push(s);
}

void ScriptWait(UInt32 ticks) { ScriptWaitUnits(UInt64(ticks) * tbclock::kUnitsPerTick); }

void ScriptWaitUnits(UInt64 units) {
  // An empty wait would still stop Fetch for a round, so none is queued.
  if (units == 0) return;
  Step s{Step::Wait};
  s.units = units;
  Push(s);
}

void ScriptCall(std::function<void()> call) {
  Step s{Step::Call};
  s.call = std::move(call);
  Push(s);
}

// Queued events and the input state stay. If the button is held, the next step played releases it.
void ScriptDropSteps() { tbevents::Script().clear(); }

size_t ScriptStepsLeft() { return tbevents::Script().size(); }

void SetMouse(SInt16 h, SInt16 v) { tbevents::Input().mouse = Point{v, h}; }

// Changes the state only: no event is queued and the click count stays as it was.
void SetButton(bool down) { tbevents::Input().button = down; }

void SetModifiers(EventModifiers modifiers) { tbevents::SetModifierKeys(modifiers); }

}  // namespace tbtest

namespace tbtest {

void SetKeyDown(UInt16 code, bool down) {
  // The KeyMap's 16 bytes hold 128 keys, so higher codes are ignored.
  if (code >= 128) return;
  uint8_t& byte = tbevents::Input().keys[code >> 3];
  const uint8_t bit = uint8_t(1u << (code & 7));
  byte = down ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

}  // namespace tbtest
