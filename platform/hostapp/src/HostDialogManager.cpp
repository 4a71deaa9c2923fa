// The host's dialog manager as module windows meet it: a module opens a
// window under the dialog hook it installed; the host sends the hook the
// messages of the window's life (set-up, created, position, modal state,
// activation, document checks at idle time, focus and key switch-out, close)
// and keeps the record the module attaches to the window.  A modal dialog's
// loop runs inside the call that opened it.  Also the services the dialog
// toolkit asks about windows: the keyboard-focus window, whether a window is
// the host's, the mouse-down hand-over, tool tips, range checks and whether a
// callback is installed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "HostState.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace hostapp {

// One window opened by a module.
struct ModuleWindow {
  SInt32 dialog = 0;        // the host dialog given out for it
  SInt32 hook = 0;          // the dialog hook that hears its messages
  SInt32 resourceID = 0;    // kQZFloatingDialogID or kQZModalDialogID
  void* command = nullptr;  // the address given to the open call, handed back at set-up
  void* record = nullptr;   // what the module attached (slot 25)
  WindowRef window = nullptr;
  EventHandlerRef handler = nullptr;
  bool active = false;
  bool closing = false;
};

struct DialogManagerState {
  std::vector<std::unique_ptr<ModuleWindow>> windows;  // in opening order
  SInt32 nextDialog = 0x00D00001;
  std::vector<SInt32> begun;       // sequences begun (slot 5), innermost last
  std::vector<SInt32> delivering;  // dialogs whose message is being delivered, innermost last
  std::vector<SInt32> modal;       // modal loops running, innermost last
  WindowRef focus = nullptr;       // the host's keyboard-focus window
};

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;
// Turns of the event loop a modal loop still runs once the user's script
// has run out, before the host closes the dialog itself.
constexpr int kSettleRounds = 3;

DialogManagerState& DM(QZHost& h) {
  auto& p = h.state().dialogManager;
  if (!p) p = std::make_shared<DialogManagerState>();
  return *p;
}

ModuleWindow* FindDialog(QZHost& h, SInt32 dialog) {
  for (auto& w : DM(h).windows)
    if (w->dialog == dialog) return w.get();
  return nullptr;
}

ModuleWindow* FindWindowOf(QZHost& h, const void* window) {
  if (window == nullptr) return nullptr;
  for (auto& w : DM(h).windows)
    if (w->window == window) return w.get();
  return nullptr;
}

std::string MessageName(UInt32 m) {
  switch (m) {
    case kQZDialogSetUp: return "set-up";
    case kQZDialogCreated: return "created";
    case kQZDialogQuery: return "query";
    case kQZDialogPosition: return "position";
    case kQZDialogModalState: return "modal state";
    case kQZDialogActivate: return "activate";
    case kQZDialogDeactivate: return "deactivate";
    case kQZDialogDocumentCheck: return "document check";
    case kQZDialogFocusLost: return "focus lost";
    case kQZDialogKeySwitchOut: return "key switch-out";
    case kQZDialogClose: return "close";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", m);
      return text;
    }
  }
}

// Sends a message to a dialog's hook: every entry the module installed under
// the hook id, lowest priority value first.  Answers the answer word
// (kQZDialogNotHandled when nobody listens).
SInt32 Deliver(QZHost& h, SInt32 dialog, UInt32 message, SInt32 arg12 = 0, intptr_t arg16 = 0,
               intptr_t arg20 = 0) {
  ModuleWindow* w = FindDialog(h, dialog);
  if (w == nullptr) return kQZDialogNotHandled;
  const SInt32 hook = w->hook;
  std::vector<EntryRequest> targets;
  for (const EntryRequest& e : h.state().entries)
    if (e.opcode == hook && e.entry != nullptr) targets.push_back(e);
  std::stable_sort(targets.begin(), targets.end(),
                   [](const EntryRequest& a, const EntryRequest& b) { return a.priority < b.priority; });
  qzdialogmsgrec rec{};
  rec.opcode = hook;
  rec.message = message;
  rec.arg12 = arg12;
  rec.arg16 = arg16;
  rec.arg20 = arg20;
  DialogManagerState& dm = DM(h);
  dm.delivering.push_back(dialog);
  for (const EntryRequest& e : targets) {
    try {
      e.entry(reinterpret_cast<qzvoidrec*>(&rec));
    } catch (...) {
      h.state().alerts.push_back(HostAlert{0, "exception escaped the module"});
    }
  }
  DM(h).delivering.pop_back();
  h.TraceCall("dialog.message", std::to_string(hook) + ", " + std::to_string(dialog) + ", " + MessageName(message),
              std::to_string(rec.answer));
  return rec.answer;
}

// Makes a module window the active one: the one active before hears that
// it is deactivated, the new one that it is activated.
void Activate(QZHost& h, SInt32 dialog) {
  std::vector<SInt32> others;
  for (auto& w : DM(h).windows)
    if (w->active && w->dialog != dialog) others.push_back(w->dialog);
  for (SInt32 d : others) {
    if (ModuleWindow* o = FindDialog(h, d)) {
      o->active = false;
      Deliver(h, d, kQZDialogDeactivate);
    }
  }
  ModuleWindow* w = FindDialog(h, dialog);
  if (w == nullptr || w->active || w->closing) return;
  w->active = true;
  Deliver(h, dialog, kQZDialogActivate);
}

void Deactivate(QZHost& h, SInt32 dialog) {
  ModuleWindow* w = FindDialog(h, dialog);
  if (w == nullptr || !w->active || w->closing) return;
  w->active = false;
  Deliver(h, dialog, kQZDialogDeactivate);
}

// Moves the host's keyboard focus; the module window that had it hears
// that it lost it.
void MoveFocus(QZHost& h, WindowRef to) {
  DialogManagerState& dm = DM(h);
  WindowRef from = dm.focus;
  dm.focus = to;
  if (from == to) return;
  if (ModuleWindow* w = FindWindowOf(h, from)) Deliver(h, w->dialog, kQZDialogFocusLost);
}

// Closes a module window: the hook hears the close message (which may reach
// the host again: the window is marked first), then the window goes.
void CloseDialog(QZHost& h, SInt32 dialog) {
  ModuleWindow* w = FindDialog(h, dialog);
  if (w == nullptr || w->closing) return;
  w->closing = true;
  Deliver(h, dialog, kQZDialogClose);
  DialogManagerState& dm = DM(h);
  auto it = std::find_if(dm.windows.begin(), dm.windows.end(),
                         [dialog](const std::unique_ptr<ModuleWindow>& m) { return m->dialog == dialog; });
  if (it == dm.windows.end()) return;
  std::unique_ptr<ModuleWindow> gone = std::move(*it);
  dm.windows.erase(it);
  if (dm.focus == gone->window) dm.focus = nullptr;
  if (gone->window != nullptr && IsValidWindowPtr(gone->window)) {
    if (gone->handler != nullptr) RemoveEventHandler(gone->handler);
    DisposeWindow(gone->window);
  }
}

// The host's handler on module windows: activation follows the window
// layer, and the close box closes the window through the host.
OSStatus ModuleWindowHandler(EventHandlerCallRef, EventRef event, void* data) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return eventNotHandledErr;
  const SInt32 dialog = SInt32(reinterpret_cast<intptr_t>(data));
  if (FindDialog(*host, dialog) == nullptr) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kEventWindowActivated:
      Activate(*host, dialog);
      return eventNotHandledErr;
    case kEventWindowDeactivated:
      Deactivate(*host, dialog);
      return eventNotHandledErr;
    case kEventWindowClose:
      CloseDialog(*host, dialog);
      return noErr;
    default:
      return eventNotHandledErr;
  }
}

// A press the application-modal state keeps from its window (one outside
// the modal window) is the host's to handle: the host makes it its current
// event and idles with it, so that a module may take it (a module whose
// palette follows such a drag for its modal dialog answers the event as a
// null event).  A press nobody took is refused with a beep, as the modal
// state refuses it.  Answers whether the next event was such a press.
bool OfferPressOutsideModal(QZHost& h) {
  ::EventRecord next{};
  if (!EventAvail(everyEvent, &next) || next.what != mouseDown) return false;
  WindowRef modal = GetAppModalWindow();
  WindowRef hit = nullptr;
  FindWindow(next.where, &hit);
  if (modal == nullptr || hit == nullptr || hit == modal) return false;
  ::EventRecord press{};
  if (!GetNextEvent(mDownMask, &press)) return false;
  UInt8* current = h.state().eventRecord;
  static_assert(sizeof press <= sizeof h.state().eventRecord, "the host's event record holds an EventRecord");
  std::memcpy(current, &press, sizeof press);
  h.Idle();
  ::EventRecord after{};
  std::memcpy(&after, current, sizeof after);
  // The host's current event is a null event again between events.
  std::memset(current, 0, sizeof h.state().eventRecord);
  if (after.what == mouseDown) SysBeep(1);
  return true;
}

}  // namespace

void EndTurnBeforePress(QZHost& h) {
  // Only a host running a modal dialog reads presses before the toolbox.
  if (DM(h).modal.empty()) return;
  QuitEventLoop(GetCurrentEventLoop());
}

namespace {

// The modal loop of a modal dialog: the event loop runs (playing the user's
// script) and the host idles between its turns, until the dialog has
// closed.  Each turn begins with the host reading the next event itself,
// so a press outside the dialog reaches the host (see above).  When the
// user's script has run out and the window is still there, the host closes
// it, as a user who walks away would have it cancelled.
void RunModalLoop(QZHost& h, SInt32 dialog) {
  DM(h).modal.push_back(dialog);
  int idleRounds = 0;
  while (FindDialog(h, dialog) != nullptr) {
    if (OfferPressOutsideModal(h)) {
      idleRounds = 0;
      continue;
    }
    if (tbtest::ScriptStepsLeft() == 0 && GetNumEventsInQueue(GetMainEventQueue()) == 0) {
      if (++idleRounds > kSettleRounds) {
        CloseDialog(h, dialog);
        break;
      }
    } else {
      idleRounds = 0;
    }
    RunCurrentEventLoop(0.05);
    if (FindDialog(h, dialog) != nullptr) h.Idle();
  }
  auto& modal = DM(h).modal;
  const auto it = std::find(modal.begin(), modal.end(), dialog);
  if (it != modal.end()) modal.erase(it);
}

SInt32 OpenWindow(QZHost& h, SInt32 hook, void* command, SInt32* dialogOut) {
  QZHost::State& s = h.state();
  if (hook < kFirstHookID || hook >= s.nextHookID) return kParamErr;
  DialogManagerState& dm = DM(h);
  auto owned = std::make_unique<ModuleWindow>();
  ModuleWindow* w = owned.get();
  w->dialog = dm.nextDialog++;
  w->hook = hook;
  w->command = command;
  dm.windows.push_back(std::move(owned));
  const SInt32 dialog = w->dialog;
  if (dialogOut != nullptr) *dialogOut = dialog;

  // Set-up: the hook names the dialog resource and answers 1.
  SInt32 resourceID = 0;
  const SInt32 answer = Deliver(h, dialog, kQZDialogSetUp, 0, reinterpret_cast<intptr_t>(&resourceID),
                                reinterpret_cast<intptr_t>(command));
  w = FindDialog(h, dialog);
  if (w == nullptr) return kNotFound;
  if (answer != kQZDialogHandled || (resourceID != kQZFloatingDialogID && resourceID != kQZModalDialogID)) {
    // Refused: no window; the record the module may have attached is its own.
    auto it = std::find_if(dm.windows.begin(), dm.windows.end(),
                           [dialog](const std::unique_ptr<ModuleWindow>& m) { return m->dialog == dialog; });
    if (it != dm.windows.end()) dm.windows.erase(it);
    if (dialogOut != nullptr) *dialogOut = 0;
    return kNotFound;
  }
  w->resourceID = resourceID;
  const bool modal = resourceID == kQZModalDialogID;

  // The window: a palette or a movable modal dialog of a first size; the
  // module sizes and places it from its own template.
  const Rect bounds{80, 120, 280, 420};
  WindowRef window = nullptr;
  const WindowAttributes attributes =
      kWindowStandardHandlerAttribute | (modal ? WindowAttributes(0) : WindowAttributes(kWindowCloseBoxAttribute));
  if (CreateNewWindow(modal ? kMovableModalWindowClass : kFloatingWindowClass, attributes, &bounds, &window) != noErr ||
      window == nullptr) {
    CloseDialog(h, dialog);
    if (dialogOut != nullptr) *dialogOut = 0;
    return -108;
  }
  w->window = window;
  static const EventTypeSpec kEvents[] = {{kEventClassWindow, kEventWindowActivated},
                                          {kEventClassWindow, kEventWindowDeactivated},
                                          {kEventClassWindow, kEventWindowClose}};
  InstallWindowEventHandler(window, ModuleWindowHandler, 3, kEvents,
                            reinterpret_cast<void*>(intptr_t(dialog)), &w->handler);

  Deliver(h, dialog, kQZDialogCreated);
  if (FindDialog(h, dialog) == nullptr) return kNotFound;
  Deliver(h, dialog, kQZDialogPosition);
  w = FindDialog(h, dialog);
  if (w == nullptr) return kNotFound;
  ShowWindow(w->window);
  SelectWindow(w->window);
  if (modal) Deliver(h, dialog, kQZDialogModalState);
  Activate(h, dialog);
  if (modal && FindDialog(h, dialog) != nullptr) RunModalLoop(h, dialog);
  return 0;
}

SInt32 Begin(QZHost& h, SInt32 dialog) {
  ModuleWindow* w = FindDialog(h, dialog);
  if (w == nullptr || w->closing) return kNotFound;
  DM(h).begun.push_back(dialog);
  return 0;
}

SInt32 End(QZHost& h) {
  auto& begun = DM(h).begun;
  if (!begun.empty()) begun.pop_back();
  return 0;
}

// The dialog the calls without a dialog argument work on.
ModuleWindow* Current(QZHost& h) {
  DialogManagerState& dm = DM(h);
  if (!dm.begun.empty()) return FindDialog(h, dm.begun.back());
  if (!dm.modal.empty()) return FindDialog(h, dm.modal.back());
  if (!dm.delivering.empty()) return FindDialog(h, dm.delivering.back());
  // The front module window.
  for (WindowRef w = FrontWindow(); w != nullptr; w = GetNextWindow(w))
    if (ModuleWindow* m = FindWindowOf(h, w)) return m;
  return nullptr;
}

SInt32 Message(QZHost& h, SInt32 dialog, UInt32 message, SInt32 a12, SInt32 a16, SInt32 a20, SInt32* answer) {
  ModuleWindow* w = FindDialog(h, dialog);
  if (w == nullptr || w->closing) return kNotFound;
  const SInt32 r = Deliver(h, dialog, message, a12, a16, a20);
  if (answer != nullptr) *answer = r;
  return 0;
}

SInt32 DialogOfWindow(QZHost& h, QZWindowRef window, SInt32, SInt32* dialog) {
  if (dialog == nullptr) return kParamErr;
  ModuleWindow* w = FindWindowOf(h, window);
  if (w == nullptr || w->closing) return kNotFound;
  *dialog = w->dialog;
  return 0;
}

SInt32 Close(QZHost& h, SInt32, SInt32, SInt32) {
  ModuleWindow* w = Current(h);
  if (w == nullptr) return kNotFound;
  if (w->closing) return 0;
  CloseDialog(h, w->dialog);
  return 0;
}

ModuleWindow* Delivering(QZHost& h) {
  DialogManagerState& dm = DM(h);
  return dm.delivering.empty() ? nullptr : FindDialog(h, dm.delivering.back());
}

SInt32 GetRecord(QZHost& h, void** record) {
  if (record == nullptr) return kParamErr;
  ModuleWindow* w = Delivering(h);
  if (w == nullptr) {
    *record = nullptr;
    return kNotFound;
  }
  *record = w->record;
  return 0;
}

SInt32 SetRecord(QZHost& h, void* record) {
  ModuleWindow* w = Delivering(h);
  if (w == nullptr) return kNotFound;
  w->record = record;
  return 0;
}

SInt32 MayLeave(QZHost& h, SInt32, SInt32, SInt32* flag) {
  if (flag == nullptr) return kParamErr;
  if (h.Options().refuseFocusLeave) *flag = 0;
  return 0;
}

SInt32 CurrentItem(QZHost& h, SInt32* dialog, SInt32* item) {
  if (dialog == nullptr || item == nullptr) return kParamErr;
  if (FindDialog(h, *dialog) == nullptr) return kNotFound;
  // Module windows keep their items themselves: the host has no current item.
  *item = -1;
  return 0;
}

SInt32 NewWindowOf(QZHost& h, QZWindowRef* window) {
  if (window == nullptr) return kParamErr;
  ModuleWindow* w = Delivering(h);
  *window = w != nullptr ? w->window : nullptr;
  return w != nullptr && w->window != nullptr ? 0 : kNotFound;
}

// A mouse-down is the module's when it falls in a module window's content;
// clicks on the window's frame (title bar, close box) are the host's.
SInt32 MouseDownIsModule(QZHost& h, UInt8* flag) {
  if (flag == nullptr) return kParamErr;
  *flag = 0;
  EventRef event = GetCurrentEvent();
  if (event == nullptr || GetEventClass(event) != kEventClassMouse || GetEventKind(event) != kEventMouseDown)
    return 0;
  Point where{};
  if (GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where) != noErr)
    return 0;
  WindowRef hit = nullptr;
  const WindowPartCode part = FindWindow(where, &hit);
  if (part == inContent && FindWindowOf(h, hit) != nullptr) *flag = 1;
  return 0;
}

SInt32 IsFocusWindow(QZHost& h, QZWindowRef window) {
  ModuleWindow* w = FindWindowOf(h, window);
  return w != nullptr && !w->closing ? 1 : 0;
}

SInt32 IsHostWindow(QZHost& h, QZWindowRef window) {
  if (IsFocusWindow(h, window) != 0) return 1;
  return h.DocumentOfWindow(window) >= 0 ? 1 : 0;
}

SInt32 FocusWindow(QZHost& h, QZWindowRef* window) {
  if (window == nullptr) return kParamErr;
  DialogManagerState& dm = DM(h);
  if (dm.focus != nullptr && !IsValidWindowPtr(dm.focus)) dm.focus = nullptr;
  *window = dm.focus;
  return 0;
}

SInt32 SetFocus(QZHost& h, QZWindowRef window) {
  WindowRef w = static_cast<WindowRef>(window);
  if (w != nullptr && !IsValidWindowPtr(w)) return kParamErr;
  MoveFocus(h, w);
  return 0;
}

SInt32 ToolTips(QZHost& h, UInt8* on) {
  if (on == nullptr) return kParamErr;
  *on = h.Options().toolTips ? 1 : 0;
  return 0;
}

SInt32 PrepareCheck(QZHost&) { return 0; }

SInt32 RangeCheck(QZHost& h, Fixed value, Fixed minimum, Fixed maximum, SInt16 units, SInt32, SInt32 error, SInt32) {
  if (minimum == 0 && maximum == 0) return 0;
  const Fixed lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
  if (value >= lo && value <= hi) return 0;
  // The host's alert names the range in the field's units.
  const std::string text = "Please enter a value between " + FormatHostNumber(lo, units) + " and " +
                           FormatHostNumber(hi, units) + ".";
  h.state().alerts.push_back(HostAlert{SInt16(std::clamp<SInt32>(error, -32768, 32767)), text});
  return 1;
}

SInt32 HasCallback(QZHost& h, SInt32 opcode, SInt16* installed) {
  bool found = false;
  for (const EntryRequest& e : h.state().entries) found = found || (e.opcode == opcode && opcode != 0);
  if (installed != nullptr) *installed = found ? 1 : 0;
  return found ? 0 : kQZNoCallbackInstalled;
}

// Clicks in a document window: the keyboard focus goes to the document, if
// the module window holding it lets it go; a refused click goes no further.
OSStatus DocumentWindowHandler(EventHandlerCallRef, EventRef, void* data) {
  QZHost* host = QZHost::Active();
  if (host == nullptr) return eventNotHandledErr;
  return host->TakeKeyboardFocus(data) ? OSStatus(eventNotHandledErr) : OSStatus(noErr);
}

}  // namespace

void InstallDocumentWindowHandler(void* window) {
  static const EventTypeSpec kEvents[] = {{kEventClassMouse, kEventMouseDown}};
  InstallWindowEventHandler(static_cast<WindowRef>(window), DocumentWindowHandler, 1, kEvents, window, nullptr);
}

const qzhooksrec& QZHost::HooksRecord() {
  mState->hooks = qzhooksrec{};
  mState->hooks.opcode = kQZCBAddHooks;
  FillHooksRecord(mState->hooks);
  return mState->hooks;
}

void QZHost::Idle() {
  if (mSetUpDone) SendOpcode(kQZCBIdle);
  SyncMenuBar();
  std::vector<SInt32> dialogs;
  for (auto& w : DM(*this).windows)
    if (!w->closing && w->window != nullptr) dialogs.push_back(w->dialog);
  for (SInt32 d : dialogs) Deliver(*this, d, kQZDialogDocumentCheck);
}

std::vector<void*> QZHost::ModuleWindows() const {
  std::vector<void*> out;
  if (mState->dialogManager)
    for (auto& w : mState->dialogManager->windows)
      if (!w->closing && w->window != nullptr) out.push_back(w->window);
  return out;
}

bool QZHost::CloseModuleWindow(void* window) {
  ModuleWindow* w = FindWindowOf(*this, window);
  if (w == nullptr) return false;
  CloseDialog(*this, w->dialog);
  return true;
}

void QZHost::CloseModuleWindows() {
  if (!mState->dialogManager) return;
  std::vector<SInt32> dialogs;
  for (auto& w : mState->dialogManager->windows) dialogs.push_back(w->dialog);
  // The front windows first.
  std::reverse(dialogs.begin(), dialogs.end());
  for (SInt32 d : dialogs) CloseDialog(*this, d);
}

void QZHost::DropModuleWindows() {
  if (!mState->dialogManager) return;
  for (auto& w : mState->dialogManager->windows)
    if (w->window != nullptr && IsValidWindowPtr(w->window)) {
      if (w->handler != nullptr) RemoveEventHandler(w->handler);
      DisposeWindow(w->window);
    }
  mState->dialogManager.reset();
}

void* QZHost::KeyboardFocusWindow() {
  QZWindowRef w = nullptr;
  FocusWindow(*this, &w);
  return w;
}

bool QZHost::TakeKeyboardFocus(void* window) {
  DialogManagerState& dm = DM(*this);
  WindowRef old = dm.focus;
  if (old == window) return true;
  if (ModuleWindow* w = FindWindowOf(*this, old)) {
    const SInt32 answer = Deliver(*this, w->dialog, kQZDialogKeySwitchOut);
    if (answer == kQZDialogRefused) return false;
  }
  // The module may have let the focus go itself (and heard that it lost it).
  MoveFocus(*this, static_cast<WindowRef>(window));
  return true;
}

void AddDialogManagerServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<hzcore2_openwindow, OpenWindow>();
  t.Add<hzcore3_opendialog, OpenWindow>();
  t.Add<hzcore4_openmodal, OpenWindow>();
  t.Add<hzcore5_begin, Begin>();
  t.Add<hzcore6_end, End>();
  t.Add<hzcore13_message, Message>();
  t.Add<hzcore16_dialogofwindow, DialogOfWindow>();
  t.Add<hzcore20_close, Close>();
  t.Add<hzcore24_getrecord, GetRecord>();
  t.Add<hzcore25_setrecord, SetRecord>();
  t.Add<hzcore41_mayleave, MayLeave>();
  t.Add<hzcore42_currentitem, CurrentItem>();
  t.Add<hzdev12_window, NewWindowOf>();
  t.Add<hzdev53_mousedown, MouseDownIsModule>();
  t.Add<info1_focuswindow, IsFocusWindow>();
  t.Add<info2_hostwindow, IsHostWindow>();
  t.Add<screen16_focuswindow, FocusWindow>();
  t.Add<screen17_setfocus, SetFocus>();
  t.Add<prefs172_tooltips, ToolTips>();
  t.Add<error2_preparecheck, PrepareCheck>();
  t.Add<error6_rangecheck, RangeCheck>();
  t.Add<orvell8_hascallback, HasCallback>();
}

}  // namespace hostapp
