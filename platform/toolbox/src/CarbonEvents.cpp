// Carbon Event Manager stand-in: events, targets and handler chains, the
// standard window handler, the event loop and its timers, MPRemoteCall.
#include "toolbox/CarbonEvents.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "toolbox/AppleEvents.h"
#include "toolbox/Controls.h"
#include "toolbox/Files.h"  // paramErr
#include "toolbox/Memory.h"  // memFullErr
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "ClockInternal.h"
#include "EventsInternal.h"

// Carries input and posted events to a program's handlers. Entries come off one shared queue,
// become reference-counted events and pass along a chain that starts at a target and climbs
// through its parents to the application. RunCurrentEventLoop drives this, and in each turn also
// runs calls sent by other threads and fires due timers; it waits only when nothing else is left
// to do. Targets are made on demand and stay in a map until their window or control goes. Only the
// list of remote calls has a mutex, and MPRemoteCall is how another thread gets work done by the
// loop.
struct OpaqueEventRef {
  UInt32 refs = 1;
  UInt32 eventClass = 0;
  UInt32 kind = 0;
  uint64_t when = 0;  // clock units
  struct Param {
    EventParamType type;
    // A raw copy of the caller's data; the string's length is the parameter's size, and zero bytes
    // are kept.
    std::string bytes;
  };
  std::map<EventParamName, Param> params;
  // True while the event waits in the queue; PostEventToQueue refuses a second post until
  // DispatchQueued clears it.
  bool queued = false;
  // The classic record the event was made from, when it was.
  bool hasRecord = false;
  // When hasRecord is set, ConvertEventRefToEventRecord answers this record unchanged instead of
  // building one from the parameters.
  EventRecord record{};
};

// Owned by the list of the target it was installed on, and freed when it is removed or that target
// goes.
struct OpaqueEventHandlerRef {
  EventTargetRef target;
  EventHandlerUPP proc;
  void* userData;
  std::vector<EventTypeSpec> types;
  bool removed = false;
};

struct OpaqueEventTargetRef {
  enum Kind { Application, Window, Control } kind;
  void* object = nullptr;
  EventTargetRef parent = nullptr;       // set when a control's window is known
  std::vector<EventHandlerRef> handlers;  // in order of installation
  // Set by InstallStandardEventHandler. BuildChain also treats the application, and windows with
  // the standard handler attribute, as if it were set.
  bool standard = false;
};

struct OpaqueEventLoopTimerRef {
  EventLoopTimerUPP proc;
  void* userData;
  uint64_t fireAt;      // clock units; kNever: not scheduled
  uint64_t interval;    // 0: once
  // True while the proc runs: a nested loop then neither fires the timer again nor frees it.
  bool firing = false;
  // Marks a timer removed from inside its own proc; FireTimers frees it once the proc has
  // returned.
  bool removed = false;
};

// Empty, because there is one loop and one queue, and callers need only an address to pass around.
struct OpaqueEventLoopRef {};
struct OpaqueEventQueueRef {};

namespace {

// The largest value, so an unscheduled timer loses each std::min without a special case.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

OpaqueEventLoopRef gMainLoop;
OpaqueEventQueueRef gMainQueue;

uint64_t UnitsOf(EventTime seconds) {
  // Written as a negation so that NaN gives 0 as well, like zero and negative times.
  if (!(seconds > 0)) return 0;
  const double units = seconds * double(tbclock::kUnitsPerSecond);
  if (units >= 1.8e19) return kNever - 1;
  return uint64_t(std::llround(units));
}

EventTime SecondsOf(uint64_t units) { return double(units) / double(tbclock::kUnitsPerSecond); }

// The root of every chain: its null parent ends the climb. It is not in Targets(), so code that
// walks that map has to deal with it separately.
OpaqueEventTargetRef& AppTarget() {
  static auto* t = new OpaqueEventTargetRef{OpaqueEventTargetRef::Application, nullptr, nullptr, {}, false};
  return *t;
}

// Keyed by the window's or control's address. An entry must go with its object, or a new object at
// the same address would inherit the old handlers.
std::map<void*, EventTargetRef>& Targets() {
  static auto* m = new std::map<void*, EventTargetRef>;
  return *m;
}

std::vector<EventLoopTimerRef>& Timers() {
  static auto* v = new std::vector<EventLoopTimerRef>;
  return *v;
}

// Finds the object's target or makes one under the application. The kind counts only when the
// target is made.
EventTargetRef TargetOf(OpaqueEventTargetRef::Kind kind, void* object) {
  if (!object) return nullptr;
  auto& m = Targets();
  auto it = m.find(object);
  if (it != m.end()) return it->second;
  auto* t = new OpaqueEventTargetRef{kind, nullptr, nullptr, {}, false};
  t->object = object;
  t->parent = &AppTarget();
  m[object] = t;
  return t;
}

// Class and kind must both match; there is no wildcard, so a handler with an empty type list is
// not called.
bool Wants(EventHandlerRef h, UInt32 cls, UInt32 kind) {
  if (h->removed) return false;
  for (const EventTypeSpec& s : h->types)
    if (s.eventClass == cls && s.eventKind == kind) return true;
  return false;
}

// One dispatch: the handlers left to run, in order.  A step is a handler,
// or (handler null) the standard handler of `target`.
struct ChainStep {
  EventHandlerRef handler;
  EventTargetRef target;
};

}  // namespace

// The state of one dispatch. It lives on Dispatch's stack, so a handler must not keep the
// reference after it returns.
struct OpaqueEventHandlerCallRef {
  std::vector<ChainStep> chain;
  size_t next = 0;
};

namespace {

EventRef gCurrentEvent = nullptr;
SInt32 gLoopDepth = 0;
// The last flag belongs to the innermost loop.
std::vector<bool> gQuit;  // one flag per running loop

OSStatus StandardHandler(EventTargetRef target, EventRef event);

// Runs the steps from call->next on until one answers something other than eventNotHandledErr; an
// error ends the chain just as noErr does.
OSStatus RunChain(OpaqueEventHandlerCallRef* call, EventRef event) {
  while (call->next < call->chain.size()) {
    // The position moves on before the step runs, so CallNextEventHandler continues behind the
    // calling handler. In a chain A, B, C where A calls on and B handles the event, a later
    // eventNotHandledErr from A leads to C, not to B again.
    const ChainStep step = call->chain[call->next++];
    OSStatus result;
    if (step.handler) {
      if (step.handler->removed) continue;
      EventHandlerRef h = step.handler;
      result = h->proc(call, event, h->userData);
    } else {
      result = StandardHandler(step.target, event);
    }
    if (result != eventNotHandledErr) return result;
  }
  return eventNotHandledErr;
}

// Lists the steps before the first one runs, so a handler installed during the dispatch waits for
// the next event. For a control in a window the order is the control's handlers, the window's, the
// window's standard handler, the application's handlers, then its standard one.
std::vector<ChainStep> BuildChain(EventTargetRef target, EventRef event) {
  std::vector<ChainStep> chain;
  for (EventTargetRef t = target; t; t = t->parent) {
    // Backwards through the list: the handler installed last runs first and can override older
    // ones.
    for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
      if (Wants(*it, event->eventClass, event->kind)) chain.push_back({*it, t});
    bool standard = t->standard;
    if (t->kind == OpaqueEventTargetRef::Window) {
      // Asked anew for each event, so a change of the window's attributes counts from the next
      // dispatch.
      WindowAttributes a = 0;
      if (GetWindowAttributes(static_cast<WindowRef>(t->object), &a) == noErr &&
          (a & kWindowStandardHandlerAttribute))
        standard = true;
    }
    if (t->kind == OpaqueEventTargetRef::Application) standard = true;
    if (standard) chain.push_back({nullptr, t});
  }
  return chain;
}

OSStatus Dispatch(EventRef event, EventTargetRef target) {
  if (!event || !target) return paramErr;
  OpaqueEventHandlerCallRef call;
  call.chain = BuildChain(target, event);
  // Handlers may dispatch further events, so the outer current event is put back afterwards.
  EventRef saved = gCurrentEvent;
  gCurrentEvent = event;
  // Keeps the event alive through the chain even if a handler releases the caller's reference.
  RetainEvent(event);
  const OSStatus result = RunChain(&call, event);
  ReleaseEvent(event);
  gCurrentEvent = saved;
  return result;
}

EventRef MakeEvent(UInt32 cls, UInt32 kind) {
  EventRef e = nullptr;
  // A time of 0 makes CreateEvent use the current time. On lack of memory e is null, which callers
  // check.
  CreateEvent(nullptr, cls, kind, 0, kEventAttributeNone, &e);
  return e;
}

// Stores the plain bytes of the value, so T must be a type that can be copied as bytes.
template <typename T>
void Put(EventRef e, EventParamName name, EventParamType type, const T& value) {
  SetEventParameter(e, name, type, UInt32(sizeof value), &value);
}

// The stored type must match exactly. On failure the value is left as it was, so callers set a
// default first.
template <typename T>
bool Take(EventRef e, EventParamName name, EventParamType type, T* value) {
  return GetEventParameter(e, name, type, nullptr, UInt32(sizeof *value), nullptr, value) == noErr;
}

// Sends a window event of `kind` to the window; answers the result.
OSStatus SendWindowEvent(WindowRef w, UInt32 kind, EventRef from = nullptr) {
  EventRef e = MakeEvent(kEventClassWindow, kind);
  if (!e) return memFullErr;
  Put(e, kEventParamDirectObject, typeWindowRef, w);
  if (from) {
    for (const auto& [name, p] : from->params)
      if (name != kEventParamDirectObject) e->params[name] = p;
    e->hasRecord = from->hasRecord;
    e->record = from->record;
  }
  const OSStatus r = Dispatch(e, GetWindowEventTarget(w));
  ReleaseEvent(e);
  return r;
}

// What the standard window handler does with a click in one of the
// window's parts.
OSStatus StandardWindowClick(WindowRef w, EventRef event) {
  Point where{};
  Take(event, kEventParamMouseLocation, typeQDPoint, &where);
  switch (event->kind) {
    case kEventWindowClickDragRgn: {
      // Close to the full range of 16-bit coordinates, so the drag is practically unbounded.
      const Rect bounds{-32000, -32000, 32000, 32000};
      DragWindow(w, where, &bounds);
      return noErr;
    }
    case kEventWindowClickCloseRgn:
      // Closing is sent as an event of its own, not done here, so that a program's handler can
      // step in and keep the window open.
      if (TrackGoAway(w, where)) SendWindowEvent(w, kEventWindowClose);
      return noErr;
    case kEventWindowClickZoomRgn: {
      // A window in its standard state zooms back in to the user's size; otherwise it zooms out.
      const WindowPartCode part =
          IsWindowInStandardState(w, nullptr, nullptr) ? WindowPartCode(inZoomIn) : WindowPartCode(inZoomOut);
      if (TrackBox(w, where, part)) ZoomWindow(w, part, false);
      return noErr;
    }
    case kEventWindowClickResizeRgn: {
      // For GrowWindow this rectangle holds sizes, not a place: at least 64 and at most 32000 each
      // way.
      const Rect limits{64, 64, 32000, 32000};
      const SInt32 size = GrowWindow(w, where, &limits);
      // The height is in the high word and the width in the low one: 0x012C0190 means 400 wide and
      // 300 high. Zero means the size did not change.
      if (size) SizeWindow(w, SInt16(size & 0xFFFF), SInt16(uint32_t(size) >> 16), true);
      return noErr;
    }
    case kEventWindowClickContentRgn:
      // When ClickControls answers false, the click stays unhandled and goes on to the
      // application's handlers.
      return tbevents::ClickControls(w, where, event) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    default:
      return eventNotHandledErr;
  }
}

// Works in two rounds. A mouse press is first turned into a window event for the part that was hit
// and sent to the same window, so the program's handlers see it first. If they leave it, it comes
// back here and StandardWindowClick acts on it.
OSStatus StandardWindowHandler(WindowRef w, EventRef event) {
  if (event->eventClass == kEventClassMouse && event->kind == kEventMouseDown) {
    Point where{};
    Take(event, kEventParamMouseLocation, typeQDPoint, &where);
    WindowRef hit = nullptr;
    const WindowPartCode part = FindWindow(where, &hit);
    // The event's target and the window under the mouse can differ; a press elsewhere is not this
    // window's business.
    if (hit != w) return eventNotHandledErr;
    // A click in an inactive window of the document layer brings it forward.
    if (!IsWindowHilited(w) && part != inGoAway) SelectWindow(w);
    UInt32 kind = 0;
    switch (part) {
      case inDrag: kind = kEventWindowClickDragRgn; break;
      case inGrow: kind = kEventWindowClickResizeRgn; break;
      case inGoAway: kind = kEventWindowClickCloseRgn; break;
      case inZoomIn:
      case inZoomOut: kind = kEventWindowClickZoomRgn; break;
      case inCollapseBox: kind = kEventWindowClickCollapseRgn; break;
      case inContent: kind = kEventWindowClickContentRgn; break;
      default: return eventNotHandledErr;
    }
    EventRef click = MakeEvent(kEventClassWindow, kind);
    if (!click) return memFullErr;
    Put(click, kEventParamDirectObject, typeWindowRef, w);
    // The click keeps the press's mouse location, modifiers and other parameters, but its direct
    // object must stay the window.
    for (const auto& [name, p] : event->params)
      if (name != kEventParamDirectObject) click->params[name] = p;
    Put(click, kEventParamWindowPartCode, typeWindowPartCode, part);
    click->hasRecord = event->hasRecord;
    click->record = event->record;
    // The answer is dropped: a press on a known part counts as handled even if nobody took the
    // click, so it does not climb to the application.
    Dispatch(click, GetWindowEventTarget(w));
    ReleaseEvent(click);
    return noErr;
  }
  if (event->eventClass != kEventClassWindow) return eventNotHandledErr;
  switch (event->kind) {
    case kEventWindowClickDragRgn:
    case kEventWindowClickCloseRgn:
    case kEventWindowClickZoomRgn:
    case kEventWindowClickResizeRgn:
    case kEventWindowClickContentRgn:
      return StandardWindowClick(w, event);
    case kEventWindowUpdate:
      // Drawing between BeginUpdate and EndUpdate is clipped to the area in need of it, and that
      // area is then cleared.
      BeginUpdate(w);
      SendWindowEvent(w, kEventWindowDrawContent);
      EndUpdate(w);
      return noErr;
    case kEventWindowDrawContent:
      // Nobody drew the content: the controls at least are drawn.
      DrawControls(w);
      return noErr;
    case kEventWindowClose: {
      // Tell the handlers first: the window is gone afterwards.
      SendWindowEvent(w, kEventWindowClosed);
      // Nothing may use w after this; noErr ends the chain, so no later step runs for the closed
      // window.
      DisposeWindow(w);
      return noErr;
    }
    default:
      return eventNotHandledErr;
  }
}

OSStatus StandardHandler(EventTargetRef target, EventRef event) {
  switch (target->kind) {
    case OpaqueEventTargetRef::Window:
      return StandardWindowHandler(static_cast<WindowRef>(target->object), event);
    case OpaqueEventTargetRef::Application:
      if (event->eventClass == kEventClassAppleEvent && event->kind == kEventAppleEvent) {
        EventRecord r{};
        // AEProcessAppleEvent takes a classic record, so the event is turned back into one.
        ConvertEventRefToEventRecord(event, &r);
        return AEProcessAppleEvent(&r);
      }
      return eventNotHandledErr;
    default:
      return eventNotHandledErr;
  }
}

// The Carbon event of a classic record from the input (or the program),
// and the target it goes to.
EventRef EventOfRecord(const tbevents::Entry& entry, EventTargetRef* target) {
  const EventRecord& r = entry.record;
  EventRef e = nullptr;
  *target = &AppTarget();
  switch (r.what) {
    case mouseDown:
    case mouseUp: {
      e = MakeEvent(kEventClassMouse, r.what == mouseDown ? kEventMouseDown : kEventMouseUp);
      if (!e) return nullptr;
      Put(e, kEventParamMouseLocation, typeQDPoint, r.where);
      // btnState tells of the mouse button, not of a key, so it is left out of the key modifiers.
      Put(e, kEventParamKeyModifiers, typeUInt32, UInt32(r.modifiers & ~btnState));
      Put(e, kEventParamMouseButton, typeMouseButton, EventMouseButton(kEventMouseButtonPrimary));
      Put(e, kEventParamClickCount, typeUInt32, UInt32(entry.clickCount));
      WindowRef w = nullptr;
      FindWindow(r.where, &w);
      // In an application-modal state a press in another window is refused.
      WindowRef modal = GetAppModalWindow();
      if (r.what == mouseDown && w && modal && w != modal) {
        SysBeep(1);
        ReleaseEvent(e);
        // A null event tells DispatchQueued that the entry is used up without a dispatch.
        return nullptr;
      }
      if (w) {
        Put(e, kEventParamWindowRef, typeWindowRef, w);
        *target = GetWindowEventTarget(w);
      }
      break;
    }
    case keyDown:
    case keyUp:
    case autoKey: {
      e = MakeEvent(kEventClassKeyboard, r.what == keyDown ? kEventRawKeyDown
                                         : r.what == keyUp ? kEventRawKeyUp
                                                           : kEventRawKeyRepeat);
      if (!e) return nullptr;
      // The character is the message's low byte and the key code the next one: 0x0D77 gives
      // character 0x77 ('w') and key code 0x0D.
      const char c = char(r.message & charCodeMask);
      SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &c);
      Put(e, kEventParamKeyCode, typeUInt32, UInt32((r.message & keyCodeMask) >> 8));
      Put(e, kEventParamKeyModifiers, typeUInt32, UInt32(r.modifiers & ~btnState));
      WindowRef focus = GetUserFocusWindow();
      // Keys go to the window with the user focus; without one they go to the application.
      if (focus) *target = GetWindowEventTarget(focus);
      break;
    }
    case updateEvt:
    case activateEvt: {
      WindowRef w = static_cast<WindowRef>(r.window);
      // The window may have gone since the record was made; such a record is dropped.
      if (!IsValidWindowPtr(w)) return nullptr;
      const UInt32 kind = r.what == updateEvt ? kEventWindowUpdate
                          : (r.modifiers & activeFlag) ? kEventWindowActivated
                                                       : kEventWindowDeactivated;
      e = MakeEvent(kEventClassWindow, kind);
      if (!e) return nullptr;
      Put(e, kEventParamDirectObject, typeWindowRef, w);
      *target = GetWindowEventTarget(w);
      break;
    }
    case kHighLevelEvent:
      e = MakeEvent(kEventClassAppleEvent, kEventAppleEvent);
      if (!e) return nullptr;
      break;
    default:
      return nullptr;
  }
  e->hasRecord = true;
  e->record = r;
  // The time is that of the dispatch, not the one in the record.
  e->when = tbclock::Now();
  return e;
}

// Dispatches one queued entry; answers false when the queue is empty.
bool DispatchQueued() {
  auto& q = tbevents::Queue();
  if (q.empty()) return false;
  // Copied and taken off before the dispatch, because a handler may post events or run a nested
  // loop on the same queue.
  tbevents::Entry entry = q.front();
  q.pop_front();
  EventTargetRef target = &AppTarget();
  EventRef e = nullptr;
  if (entry.carbon) {
    e = entry.carbon;  // the queue's reference passes to us
    // Cleared before the handlers run, so that one of them can post the same event again.
    e->queued = false;
    EventTargetRef posted = nullptr;
    // A posted event can name its own target in a parameter; without one it goes to the
    // application.
    if (Take(e, kEventParamPostTarget, typeEventTargetRef, &posted) && posted) target = posted;
  } else {
    e = EventOfRecord(entry, &target);
    // True although nothing was dispatched: the entry is gone, and the loop should go on to the
    // next.
    if (!e) return true;
  }
  const OSStatus r = Dispatch(e, target);
  // An update nobody drew is still validated, so it does not come again.
  if (r == eventNotHandledErr && e->eventClass == kEventClassWindow &&
      e->kind == kEventWindowUpdate) {
    WindowRef w = static_cast<WindowRef>(entry.record.window);
    if (IsValidWindowPtr(w)) {
      BeginUpdate(w);
      EndUpdate(w);
    }
  }
  ReleaseEvent(e);
  return true;
}

// Answers kNever when nothing is scheduled. Timers whose proc is running are passed over, since
// they cannot fire in a nested loop and it must not wake up for them.
uint64_t NextTimerTime() {
  uint64_t next = kNever;
  for (EventLoopTimerRef t : Timers())
    if (!t->removed && !t->firing) next = std::min(next, t->fireAt);
  return next;
}

// Fires the timers that are due (each at most once per call); answers
// whether one fired.
bool FireTimers() {
  const uint64_t now = tbclock::Now();
  bool fired = false;
  // Copy: a timer proc may install or remove timers.
  const std::vector<EventLoopTimerRef> due = Timers();
  for (EventLoopTimerRef t : due) {
    if (t->removed || t->firing || t->fireAt == kNever || t->fireAt > now) continue;
    if (t->interval == 0) {
      // Unscheduled before the proc runs, so a new time set inside the proc is not overwritten.
      // The timer stays in the list until it is removed.
      t->fireAt = kNever;
    } else {
      // Times missed while the program was busy are not made up.
      uint64_t next = t->fireAt + t->interval;
      // Jumps to the first time after now on the same grid. With fireAt 100, interval 10 and now
      // 137, next is 110, and adding 3 intervals gives 140.
      if (next <= now) next += ((now - next) / t->interval + 1) * t->interval;
      t->fireAt = next;
    }
    t->firing = true;
    t->proc(t, t->userData);
    t->firing = false;
    fired = true;
  }
  // Frees the timers that were removed while their proc ran. One still running in an outer call is
  // left for that call.
  auto& v = Timers();
  for (auto it = v.begin(); it != v.end();) {
    if ((*it)->removed && !(*it)->firing) {
      delete *it;
      it = v.erase(it);
    } else {
      ++it;
    }
  }
  return fired;
}

// ---------------------------------------------------------------------------
// MPRemoteCall

const std::thread::id gMainThread = std::this_thread::get_id();

// Lives on the stack of the thread waiting in MPRemoteCall; once done is set it may vanish and
// must not be touched.
struct RemoteCall {
  MPRemoteProcedure proc;
  void* parameter;
  void* result = nullptr;
  bool done = false;
};

std::mutex gRemoteMutex;
std::condition_variable gRemoteDone;
std::vector<RemoteCall*> gRemoteCalls;
// Lets the loop skip the mutex in the usual case that no call is waiting.
std::atomic<bool> gRemotePending{false};

}  // namespace

namespace tbevents {

void ReleaseCarbon(OpaqueEventRef* event) { ReleaseEvent(event); }



void RunRemoteCalls() {
  if (!gRemotePending.load()) return;
  std::vector<RemoteCall*> calls;
  {
    std::lock_guard<std::mutex> lock(gRemoteMutex);
    // Taken out under the lock but run without it, so other threads can queue calls meanwhile;
    // those set the flag again and run next time.
    calls.swap(gRemoteCalls);
    gRemotePending = false;
  }
  for (RemoteCall* c : calls) {
    void* result = c->proc(c->parameter);
    // Result and done change together under the mutex, so the waiting thread cannot see one
    // without the other.
    std::lock_guard<std::mutex> lock(gRemoteMutex);
    c->result = result;
    c->done = true;
  }
  if (!calls.empty()) gRemoteDone.notify_all();
}

void WindowGoing(WindowRef w) {
  auto& m = Targets();
  auto it = m.find(w);
  if (it != m.end()) {
    EventTargetRef t = it->second;
    for (EventHandlerRef h : t->handlers) delete h;
    // Controls of the window lose their parent.
    for (auto& [obj, ct] : m)
      if (ct->parent == t) ct->parent = &AppTarget();
    delete t;
    m.erase(it);
  }
  auto& q = Queue();
  // Records still queued for the window are dropped, so none is dispatched after it has gone.
  for (auto e = q.begin(); e != q.end();) {
    if (!e->carbon && e->record.window == w)
      e = q.erase(e);
    else
      ++e;
  }
}

void ControlGoing(ControlRef c) {
  auto& m = Targets();
  auto it = m.find(c);
  if (it == m.end()) return;
  for (EventHandlerRef h : it->second->handlers) delete h;
  delete it->second;
  m.erase(it);
}

void SetControlWindow(ControlRef c, WindowRef w) {
  EventTargetRef t = TargetOf(OpaqueEventTargetRef::Control, c);
  // Links the control into its window's chain: what its own handlers leave goes to the window
  // next. Without a window it goes straight to the application.
  if (t) t->parent = w ? GetWindowEventTarget(w) : &AppTarget();
}

OSStatus SendWindow(WindowRef w, UInt32 kind) { return SendWindowEvent(w, kind); }

}  // namespace tbevents

// ---------------------------------------------------------------------------
// Events

OSStatus CreateEvent(void* allocator, UInt32 inClassID, UInt32 kind, EventTime when,
                     EventAttributes flags, EventRef* outEvent) {
  (void)allocator;
  (void)flags;
  if (!outEvent) return paramErr;
  // Starts with one reference, which belongs to the caller and is given back with ReleaseEvent.
  EventRef e = new (std::nothrow) OpaqueEventRef;
  *outEvent = e;
  if (!e) return memFullErr;
  e->eventClass = inClassID;
  e->kind = kind;
  e->when = when > 0 ? UnitsOf(when) : tbclock::Now();
  return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
  if (inEvent) ++inEvent->refs;
  return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
  if (inEvent && --inEvent->refs == 0) delete inEvent;
}

UInt32 GetEventClass(EventRef inEvent) { return inEvent ? inEvent->eventClass : 0; }
UInt32 GetEventKind(EventRef inEvent) { return inEvent ? inEvent->kind : 0; }
EventTime GetEventTime(EventRef inEvent) { return inEvent ? SecondsOf(inEvent->when) : 0; }

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType,
                           UInt32 inSize, const void* inDataPtr) {
  if (!inEvent || (inSize && !inDataPtr)) return paramErr;
  // A parameter already stored under the name is replaced, type included.
  inEvent->params[inName] = {inType, std::string(static_cast<const char*>(inDataPtr), inSize)};
  return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize,
                           void* outData) {
  if (!inEvent) return paramErr;
  auto it = inEvent->params.find(inName);
  if (it == inEvent->params.end()) return eventParameterNotFoundErr;
  const auto& p = it->second;
  // No conversion between types is tried: the caller names the stored type or asks with
  // typeWildCard.
  if (inDesiredType != typeWildCard && inDesiredType != p.type) return errAECoercionFail;
  if (outActualType) *outActualType = p.type;
  // The full size, even if the buffer is smaller, so a caller can ask with a null buffer first and
  // then fetch. A shortened copy still answers noErr.
  if (outActualSize) *outActualSize = UInt32(p.bytes.size());
  if (outData) std::memcpy(outData, p.bytes.data(), std::min<size_t>(inBufferSize, p.bytes.size()));
  return noErr;
}

Boolean ConvertEventRefToEventRecord(EventRef inEvent, EventRecord* outEvent) {
  if (!inEvent || !outEvent) return false;
  if (inEvent->hasRecord) {
    *outEvent = inEvent->record;
    return true;
  }
  *outEvent = tbevents::MakeRecord(nullEvent, 0);
  switch (inEvent->eventClass) {
    case kEventClassMouse:
      if (inEvent->kind != kEventMouseDown && inEvent->kind != kEventMouseUp) return false;
      outEvent->what = inEvent->kind == kEventMouseDown ? mouseDown : mouseUp;
      Take(inEvent, kEventParamMouseLocation, typeQDPoint, &outEvent->where);
      return true;
    case kEventClassKeyboard: {
      if (inEvent->kind == kEventRawKeyModifiersChanged) {
        // A classic program saw modifier keys alone only in the modifiers
        // of its null events: the change converts to one.
        UInt32 modifiers = 0;
        // Keeps the modifier byte and the button state of the new record: 0x0200 with btnState
        // (0x0080) set gives 0x0280.
        if (Take(inEvent, kEventParamKeyModifiers, typeUInt32, &modifiers))
          outEvent->modifiers = EventModifiers((modifiers & 0xFF00u) | (outEvent->modifiers & btnState));
        return true;
      }
      outEvent->what = inEvent->kind == kEventRawKeyDown ? keyDown
                       : inEvent->kind == kEventRawKeyUp ? keyUp
                                                         : autoKey;
      char c = 0;
      UInt32 code = 0;
      GetEventParameter(inEvent, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c);
      Take(inEvent, kEventParamKeyCode, typeUInt32, &code);
      // The cast to UInt8 stops a character above 0x7F from spreading its sign into the key code:
      // 0x8E with code 0x0E gives 0x0E8E.
      outEvent->message = UInt32(UInt8(c)) | ((code & 0xFF) << 8);
      return true;
    }
    case kEventClassWindow: {
      WindowRef w = nullptr;
      Take(inEvent, kEventParamDirectObject, typeWindowRef, &w);
      if (inEvent->kind == kEventWindowUpdate) {
        outEvent->what = updateEvt;
      } else if (inEvent->kind == kEventWindowActivated || inEvent->kind == kEventWindowDeactivated) {
        outEvent->what = activateEvt;
        if (inEvent->kind == kEventWindowActivated)
          outEvent->modifiers = EventModifiers(outEvent->modifiers | activeFlag);
      } else {
        // Other window events have no classic form. The caller's record has been overwritten with
        // a null event even so.
        return false;
      }
      outEvent->window = w;
      return true;
    }
    case kEventClassAppleEvent:
      outEvent->what = kHighLevelEvent;
      return true;
    default:
      return false;
  }
}

EventTime GetCurrentEventTime() { return SecondsOf(tbclock::Now()); }

EventRef GetCurrentEvent() { return gCurrentEvent; }

UInt32 GetCurrentEventButtonState() { return tbevents::Input().button ? 1u : 0u; }

// ---------------------------------------------------------------------------
// Targets and handlers

EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
  // Checked first, so that no target is made for a window that is gone.
  if (!IsValidWindowPtr(inWindow)) return nullptr;
  return TargetOf(OpaqueEventTargetRef::Window, inWindow);
}

EventTargetRef GetControlEventTarget(ControlRef inControl) {
  return TargetOf(OpaqueEventTargetRef::Control, inControl);
}

EventTargetRef GetApplicationEventTarget() { return &AppTarget(); }

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef) {
  if (outRef) *outRef = nullptr;
  if (!inTarget || !inHandler || (inNumTypes && !inList)) return paramErr;
  auto* h = new (std::nothrow) OpaqueEventHandlerRef{inTarget, inHandler, inUserData, {}};
  if (!h) return memFullErr;
  h->types.assign(inList, inList + inNumTypes);
  // Added at the end, which makes it the first to run. Installing the same proc twice gives two
  // separate entries.
  inTarget->handlers.push_back(h);
  if (outRef) *outRef = h;
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
  if (!inHandlerRef) return paramErr;
  for (auto& [obj, t] : Targets()) {
    auto& v = t->handlers;
    // The reference is only compared as an address until it is found, so an unknown one gives
    // paramErr without being read.
    auto it = std::find(v.begin(), v.end(), inHandlerRef);
    if (it != v.end()) {
      v.erase(it);
      delete inHandlerRef;
      return noErr;
    }
  }
  auto& v = AppTarget().handlers;
  auto it = std::find(v.begin(), v.end(), inHandlerRef);
  if (it == v.end()) return paramErr;
  v.erase(it);
  delete inHandlerRef;
  return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                const EventTypeSpec* inList) {
  if (!inHandlerRef || (inNumTypes && !inList)) return paramErr;
  // Counts for chains built from now on. A type listed twice does not run the handler twice, since
  // Wants stops at the first match.
  inHandlerRef->types.insert(inHandlerRef->types.end(), inList, inList + inNumTypes);
  return noErr;
}

OSStatus InstallStandardEventHandler(EventTargetRef inTarget) {
  if (!inTarget) return paramErr;
  inTarget->standard = true;
  return noErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
  if (!inCallRef || !inEvent) return paramErr;
  return RunChain(inCallRef, inEvent);
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
  return Dispatch(inEvent, inTarget);
}

// ---------------------------------------------------------------------------
// Queue and loop

EventQueueRef GetMainEventQueue() { return &gMainQueue; }
EventQueueRef GetCurrentEventQueue() { return &gMainQueue; }

OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority) {
  if (!inQueue || !inEvent) return paramErr;
  if (inEvent->queued) return eventAlreadyPostedErr;
  tbevents::Entry entry;
  // The queue holds a reference of its own, so the caller may release the event straight after
  // posting.
  entry.carbon = RetainEvent(inEvent);
  inEvent->queued = true;
  auto& q = tbevents::Queue();
  // High priority goes ahead of everything waiting, earlier high ones included; the other
  // priorities all join the end.
  if (inPriority == kEventPriorityHigh)
    q.push_front(entry);
  else
    q.push_back(entry);
  return noErr;
}

ItemCount GetNumEventsInQueue(EventQueueRef inQueue) {
  return inQueue ? ItemCount(tbevents::Queue().size()) : 0;
}

EventLoopRef GetMainEventLoop() { return &gMainLoop; }
EventLoopRef GetCurrentEventLoop() { return &gMainLoop; }

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
  const uint64_t start = tbclock::Now();
  const bool forever = inTimeout < 0;
  // A negative timeout means no deadline.
  const uint64_t deadline = forever ? kNever : start + UnitsOf(inTimeout);
  ++gLoopDepth;
  gQuit.push_back(false);
  OSStatus result = eventLoopTimedOutErr;
  for (;;) {
    tbevents::RunRemoteCalls();
    FireTimers();
    // Checked after calls and timers but before the queue, so a quit from any of them stops the
    // loop before another event is dispatched.
    if (gQuit.back()) {
      result = eventLoopQuitErr;
      break;
    }
    // One entry per turn, so that timers and remote calls get their chance between events.
    if (DispatchQueued()) continue;
    if (tbae::DispatchPending()) continue;
    EventRecord update{};
    // Updates are looked for only when the queue is empty, so waiting input comes first.
    if (tbevents::PendingUpdate(&update)) {
      tbevents::Entry e;
      e.record = update;
      tbevents::Queue().push_back(e);
      continue;
    }
    const uint64_t now = tbclock::Now();
    // Reached only when nothing is pending: a timeout of 0 still handles everything that waits
    // before it ends the loop.
    if (now >= deadline) break;
    const uint64_t until = std::min(deadline, NextTimerTime());
    // With now at 100, the deadline at 500 and the next timer at 180, room is 80. A time already
    // past gives 0.
    const uint64_t room = until > now ? until - now : 0;
    // Nothing to do: the user's next step, or a wait.
    const tbevents::Played p = tbevents::PlayStep(room);
    if (p != tbevents::Played::Nothing) continue;
    if (until == kNever) break;  // nothing can ever happen: stop waiting
    if (forever && tbclock::IsVirtual() && NextTimerTime() == kNever) break;
    tbclock::Wait(room);
  }
  gQuit.pop_back();
  --gLoopDepth;
  return result;
}

OSStatus QuitEventLoop(EventLoopRef inEventLoop) {
  if (!inEventLoop) return paramErr;
  // Ends only the innermost loop, at its next check; outer loops go on. With no loop running this
  // does nothing and still answers noErr.
  if (!gQuit.empty()) gQuit.back() = true;
  return noErr;
}

void RunApplicationEventLoop() { RunCurrentEventLoop(kEventDurationForever); }
void QuitApplicationEventLoop() { QuitEventLoop(GetMainEventLoop()); }
SInt32 EventLoopDepth() { return gLoopDepth; }

// ---------------------------------------------------------------------------
// Timers

OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer) {
  if (outTimer) *outTimer = nullptr;
  if (!inEventLoop || !inTimerProc || !outTimer) return paramErr;
  auto* t = new (std::nothrow) OpaqueEventLoopTimerRef{inTimerProc, inTimerData, kNever, 0};
  if (!t) return memFullErr;
  // A delay of 0 makes the timer due at the loop's next turn; a negative one leaves it idle until
  // SetEventLoopTimerNextFireTime is called.
  t->fireAt = inFireDelay < 0 ? kNever : tbclock::Now() + UnitsOf(inFireDelay);
  // Zero or a negative interval means that the timer fires once.
  t->interval = inInterval < 0 ? 0 : UnitsOf(inInterval);
  Timers().push_back(t);
  *outTimer = t;
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
  auto& v = Timers();
  auto it = std::find(v.begin(), v.end(), inTimer);
  if (!inTimer || it == v.end() || inTimer->removed) return paramErr;
  inTimer->removed = true;
  // While its proc runs the timer is only marked, because FireTimers still writes to it
  // afterwards.
  if (!inTimer->firing) {
    v.erase(it);
    delete inTimer;
  }
  return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire) {
  auto& v = Timers();
  if (!inTimer || std::find(v.begin(), v.end(), inTimer) == v.end() || inTimer->removed)
    return paramErr;
  // The interval stays, so a repeating timer counts on from the new time. Called from the timer's
  // own proc, this replaces the time FireTimers has just set.
  inTimer->fireAt = inNextFire < 0 ? kNever : tbclock::Now() + UnitsOf(inNextFire);
  return noErr;
}

// ---------------------------------------------------------------------------
// MPRemoteCall

void* MPRemoteCall(MPRemoteProcedure remoteProc, void* parameter, MPRemoteContext context) {
  (void)context;
  if (!remoteProc) return nullptr;
  // Called directly, since waiting here would block the very thread that has to run the call.
  if (std::this_thread::get_id() == gMainThread) return remoteProc(parameter);
  RemoteCall call{remoteProc, parameter};
  std::unique_lock<std::mutex> lock(gRemoteMutex);
  gRemoteCalls.push_back(&call);
  gRemotePending = true;
  // Waiting gives up the mutex, so the loop can take the call. The test of done guards against
  // wake-ups without cause or meant for other callers.
  gRemoteDone.wait(lock, [&] { return call.done; });
  return call.result;
}

// ---------------------------------------------------------------------------
// Knobs

namespace tbtest {

void ResetCarbonKnobs() {
  for (EventLoopTimerRef t : Timers()) {
    t->removed = true;
    // A timer whose proc is running is kept, since FireTimers still writes to it when the proc
    // returns.
    if (!t->firing) delete t;
  }
  Timers().clear();
  for (auto& [obj, t] : Targets()) {
    for (EventHandlerRef h : t->handlers) delete h;
    delete t;
  }
  Targets().clear();
  // The application target itself is permanent, so only its handlers are freed.
  for (EventHandlerRef h : AppTarget().handlers) delete h;
  AppTarget().handlers.clear();
  // The flags are cleared but their number stays, because each running loop takes off its own when
  // it ends.
  gQuit.assign(gQuit.size(), false);
}

}  // namespace tbtest
