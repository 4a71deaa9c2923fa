/*
 * Routes Toolbox events to the dialog boss registered for the window concerned, using one map from
 * window to boss. A handler refreshes the shared tracker from the event, makes the window's port
 * current, and then lets the boss track, draw or change state. Events that have been dealt with
 * are turned into null events, which is how the caller learns not to process them again. Idle work
 * runs from null events and from a timer that holds back while an event is being dispatched,
 * except during tracking that blocks the event loop. A separate Apple event asks a boss to close
 * and deletes it.
 */
#include "dialogs/EventDispatcher.h"

#include <exception>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/WindowUtils.h"
#include "foundation/Alerts.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LPeriodical.h"
#include "toolbox/Appearance.h"
#include "toolbox/Controls.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"
#include "toolbox/Sound.h"

namespace {

// Set as the last step of the constructor, so a constructor that throws leaves no instance behind.
EventDispatcher* self = nullptr;

// Makes the module's resource file current for a scope, when the host
// names one.
class ModuleResFile {
public:
  ModuleResFile() {
    // A zero or negative file number leaves the current resource file in place.
    const SInt16 file = DialogHost().GetModuleResourceFile();
    if (file > 0) mSave.Use(file);
  }

private:
  CSaveResFile mSave;
};

// Sets a flag for a scope.
class FlagScope {
public:
  // The destructor writes false, not the earlier value, so scopes on the same flag must not be
  // nested.
  explicit FlagScope(bool& flag) : mFlag(flag) { mFlag = true; }
  ~FlagScope() { mFlag = false; }

private:
  bool& mFlag;
};

// A null window or a failed class lookup counts as not floating, and the document test below
// answers the same way.
bool IsFloatingClass(WindowRef window) {
  WindowClass cls = 0;
  if (window == nullptr || GetWindowClass(window, &cls) != noErr) return false;
  return cls == kFloatingWindowClass || cls == kUtilityWindowClass;
}

bool IsDocumentClass(WindowRef window) {
  WindowClass cls = 0;
  return window != nullptr && GetWindowClass(window, &cls) == noErr && cls == kDocumentWindowClass;
}

// Whether the host's frontmost window keeps a click on `clicked` for itself.
// A floating window lies in front of every document window, so the host's
// frontmost document does not cover it: a palette takes its clicks while a
// document is the host's front window.  Any other host window in front (a
// dialog the host runs) keeps the click.
bool HostWindowTakesClick(WindowRef hostFront, WindowRef clicked) {
  if (hostFront == nullptr || hostFront == clicked) return false;
  return !(IsFloatingClass(clicked) && IsDocumentClass(hostFront));
}

// Fills the region to be redrawn (window-local) with the dialog background
// before the boss draws into it: what the window showed there before (an
// item since moved, hidden or taken away, or nothing at all in a window
// just shown or grown) does not stay under what is drawn now.
void EraseToBackground(WindowRef window, const CRegion& region) {
  if (region.IsEmpty()) return;
  CSavePort port(window);
  CSaveColor colours;
  // The last argument keeps the call from invalidating the window, which would bring another
  // update event for the area being drawn.
  SetThemeWindowBackground(window, kThemeBrushDialogBackgroundActive, false);
  EraseRgn(region);
}

}  // namespace

EventDispatcher* gEventDispatcher = nullptr;

// Allows one instance at a time. The close handler is installed under the host's developer id, and
// failing to install it throws before the timer starts.
EventDispatcher::EventDispatcher() {
  if (self != nullptr) throw CException("EventDispatcher Already Constructed!", 0);
  mSuspendTimer = false;
  const OSErr err = AEInstallEventHandler(DialogHost().GetDeveloperID(), kQueryCloseDialogBossEventID,
                                          NewAEEventHandlerUPP(&HandleQueryCloseDialogBossEvent),
                                          0, false);
  if (err != noErr) throw CException("Unable to install 'kQueryCloseDialogBossEvent'. Error#", err);
  SInt32 threads = 0;
  // The low bit of the answer says that the Thread Manager is present; yielding to threads
  // elsewhere depends on it.
  mHasThreads = Gestalt('thds', &threads) == noErr && (threads & 1) != 0;
  mTimerUPP = NewEventLoopTimerUPP(&EventLoopTimerProc);
  // The timer first fires at once and then every tenth of a second.
  InstallEventLoopTimer(GetMainEventLoop(), 0.0, 0.1 * kEventDurationSecond, mTimerUPP, nullptr,
                        &mTimer);
  self = this;
}

EventDispatcher::~EventDispatcher() {
  // The timer is removed before its callback pointer is disposed, because a timer still running
  // would call through a dead pointer.
  if (mTimer != nullptr) RemoveEventLoopTimer(mTimer);
  if (mTimerUPP != nullptr) DisposeEventLoopTimerUPP(mTimerUPP);
  if (self == this) self = nullptr;
}

EventDispatcher* EventDispatcher::Instance() { return self; }

// ---------------------------------------------------------------------------
// The registry

void EventDispatcher::RegisterDialogBoss(CDialogBoss* boss) {
  if (boss == nullptr) return;
  // The key is the window the boss has now, so the window must exist before registration. A second
  // boss registered for the same window takes the first one's place.
  mDialogMap[boss->GetWindowRef()] = boss;
}

void EventDispatcher::UnRegisterDialogBoss(CDialogBoss* boss) {
  if (boss != nullptr) {
    auto it = mDialogMap.find(boss->GetWindowRef());
    // The entry is erased only if it still belongs to this boss; another boss may have registered
    // for the window since.
    if (it != mDialogMap.end() && it->second == boss) mDialogMap.erase(it);
    // A boss handed another window since it registered.
    for (auto i = mDialogMap.begin(); i != mDialogMap.end();) {
      if (i->second == boss)
        i = mDialogMap.erase(i);
      else
        ++i;
    }
  }
  // Cleared without asking whose item it is, because it may belong to the dialog now going away.
  mTrackerRef.mTrackedItem = nullptr;
}

CDialogBoss* EventDispatcher::GetDialogBoss(OpaqueWindowPtr* const& window) {
  // Uses find, not the index operator, so asking about an unregistered window adds no empty entry
  // to the map.
  auto it = mDialogMap.find(window);
  return it != mDialogMap.end() ? it->second : nullptr;
}

CDialogBoss* EventDispatcher::FindDialogBossByID(UInt32 bossID) {
  for (auto& entry : mDialogMap)
    if (entry.second != nullptr && entry.second->GetBossID() == bossID) return entry.second;
  return nullptr;
}

// Compares pointers without following them, so it can be asked about a boss that has already been
// deleted. The tracking loop depends on this.
bool EventDispatcher::IsRegistered(const CDialogBoss* boss) {
  for (auto& entry : mDialogMap)
    if (entry.second == boss) return true;
  return false;
}

// Looks at the frontmost window alone and answers null if it has no boss, whereas
// FindTopDialogBoss goes on through the windows behind it.
OpaqueWindowPtr* EventDispatcher::FindTopDialogBossWindow() {
  WindowRef front = FrontWindow();
  return GetDialogBoss(front) != nullptr ? front : nullptr;
}

CDialogBoss* EventDispatcher::FindTopDialogBoss() {
  for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w))
    if (CDialogBoss* boss = GetDialogBoss(w)) return boss;
  return nullptr;
}

void EventDispatcher::ForgetTrackedItem(const CDialogItemRef* item) {
  if (item != nullptr && mTrackerRef.mTrackedItem == item) mTrackerRef.mTrackedItem = nullptr;
}

// ---------------------------------------------------------------------------
// Idle time

void EventDispatcher::HandleNullEvent(EventRecord* event) {
  // The tracker takes the event first because the idle tasks are handed the tracker.
  mTrackerRef(event);
  LPeriodical::DevoteTimeToIdlers(mTrackerRef);
  if (mHasThreads) YieldToAnyThread();
}

void EventDispatcher::EventLoopTimerProc(EventLoopTimerRef, void*) {
  // While a Toolbox tracking loop holds the program, this timer is what keeps idle work going, so
  // the checks below are skipped. Otherwise it gives way to a running dispatch, a waiting event or
  // a held mouse button.
  if (!mTrackingMouseDown) {
    if (mSuspendTimer) return;
    EventRecord pending{};
    // EventAvail looks at the queue without removing the event, so the main loop still receives
    // it.
    if (EventAvail(everyEvent, &pending)) return;
    if (StillDown()) return;
  }
  EventRecord null{};
  null.what = nullEvent;
  null.message = 0;
  null.when = TickCount();
  GetGlobalMouse(&null.where);
  null.modifiers = static_cast<EventModifiers>(GetCurrentKeyModifiers());
  try {
    HandleNullEvent(&null);
  } catch (...) {
    // An idle task's failure must not leave the timer.
  }
}

// ---------------------------------------------------------------------------
// Dispatch

OSStatus EventDispatcher::CarbonEventHook(EventRef event) {
  EventRecord record{};
  if (!ConvertEventRefToEventRecord(event, &record)) return eventNotHandledErr;
  EventHook(&record);
  // EventHook marks a consumed event by turning it into a null event; this translates that mark
  // into the Carbon result. Other events are reported as not handled and travel on.
  if (record.what == nullEvent) return noErr;
  return eventNotHandledErr;
}

void EventDispatcher::EventHook(EventRecord* event, unsigned char*) {
  if (event == nullptr || mDialogMap.empty()) return;
  CSavePort savePort;
  CSaveResFile saveResFile;
  WindowRef focus = GetUserFocusWindow();
  // Keys go to the boss of the window with the keyboard focus, which need not be the front window.
  CDialogBoss* focusBoss = focus != nullptr ? GetDialogBoss(focus) : nullptr;
  // Stops the timer from running idle tasks in the middle of a dispatch. The catch-all below makes
  // sure that the reset after it is reached.
  mSuspendTimer = true;
  try {
    switch (event->what) {
      case nullEvent:
        HandleNullEvent(event);
        break;
      case mouseDown:
        HandleMouseDown(event);
        break;
      case mouseUp:
        mTrackerRef(event);
        break;
      case keyDown:
      case autoKey:
        if (focusBoss != nullptr) {
          mTrackerRef(event);
          SetPortWindowPort(focusBoss->GetWindowRef());
          // A key the boss does not use keeps its event type, so it can still be handled
          // elsewhere.
          if (focusBoss->Track(mTrackerRef)) event->what = nullEvent;
        }
        break;
      case updateEvt: {
        mTrackerRef(event);
        auto* window = static_cast<OpaqueWindowPtr*>(event->window);
        if (CDialogBoss* boss = GetDialogBoss(window)) {
          SetPortWindowPort(window);
          RedrawWindow(window, boss, true);
          event->what = nullEvent;
        }
        break;
      }
      case activateEvt:
        HandleActivate(event);
        break;
      case osEvt:
        HandleOSEvent(event);
        break;
      default:
        break;
    }
    if (mHasThreads) YieldToAnyThread();
  } catch (...) {
    // A failure inside a boss does not leave the router.
  }
  mSuspendTimer = false;
}

// Settles the keyboard focus first, then decides whether the click belongs to a boss, and finally
// acts on the part of the window that was hit. Returning with the event unchanged leaves the click
// to others; a null event swallows it.
void EventDispatcher::HandleMouseDown(EventRecord* event) {
  mTrackerRef(event);
  WindowRef window = nullptr;
  const WindowPartCode part = FindWindow(event->where, &window);
  // The host's keyboard focus leaves a host-bound window clicked away from.
  IDialogHost& host = DialogHost();
  if (WindowRef focus = host.GetWindowWithKeyboardFocus(); focus != nullptr && focus != window) {
    CDialogBoss* focusBoss = GetDialogBoss(focus);
    if (focusBoss != nullptr && focusBoss->IsHostBound()) {
      // A boss can refuse to give up the focus, for instance over its current field, and the click
      // is then dropped so that the focus stays where it is.
      if (!focusBoss->KeySwitchOut()) {
        event->what = nullEvent;
        return;
      }
      host.SetWindowWithKeyboardFocus(nullptr);
      if (CDialogRef* dialog = focusBoss->GetDialogRef()) dialog->SetTarget(nullptr, true);
    }
  }
  CDialogBoss* boss = GetDialogBoss(window);
  if (boss == nullptr) return;
  WindowRef front = FrontWindow();
  // A modal dialog in front blocks clicks on other registered windows with a beep. Windows without
  // a boss have already been passed over above.
  if (CDialogBoss* frontBoss = GetDialogBoss(front);
      frontBoss != nullptr && front != window && dynamic_cast<CModalDialog*>(frontBoss) != nullptr) {
    SysBeep(0);
    event->what = nullEvent;
    return;
  }
  if (HostWindowTakesClick(host.GetFrontmostHostWindow(), window)) return;
  SetPortWindowPort(window);
  switch (part) {
    case inContent:
      ContentTrackingLoop(event, window, boss);
      event->what = nullEvent;
      break;
    case inDrag:
    case inProxyIcon:
      // Holding the menu key lets a window be dragged without bringing it to the front.
      if (!mTrackerRef.IsMenuKeyDown()) {
        BringToFront(window);
        AdjustHostWindows(window);
      }
      boss->Drag(mTrackerRef);
      event->what = nullEvent;
      break;
    case inGrow: {
      // ResizeWindow reads this rectangle as sizes, not as a place: top and left hold the smallest
      // height and width, bottom and right the largest.
      const Rect limits{static_cast<SInt16>(boss->GetMinHeight()), static_cast<SInt16>(boss->GetMinWidth()),
                        static_cast<SInt16>(boss->GetMaxHeight()), static_cast<SInt16>(boss->GetMaxWidth())};
      {
        // ResizeWindow runs its own loop until the button is released; the flag lets the timer go
        // on serving idle tasks meanwhile.
        FlagScope tracking(mTrackingMouseDown);
        Rect newBounds{};
        ResizeWindow(window, event->where, &limits, &newBounds);
      }
      event->what = nullEvent;
      break;
    }
    case inGoAway:
      // True only if the button is released inside the close box, so dragging off it cancels the
      // close.
      if (TrackGoAway(window, event->where)) {
        if (CDialogRef* dialog = boss->GetDialogRef())
          dialog->Close(dynamic_cast<CFloatingDialog*>(boss) == nullptr);
        host.CloseBoxClicked(boss);
      }
      event->what = nullEvent;
      break;
    case inZoomIn:
    case inZoomOut:
      if (TrackBox(window, event->where, part)) boss->Zoom();
      event->what = nullEvent;
      break;
    case inCollapseBox:
      event->what = nullEvent;
      break;
    default:
      break;
  }
}

void EventDispatcher::ContentTrackingLoop(EventRecord* event, OpaqueWindowPtr* window,
                                          CDialogBoss* boss) {
  // A floating dialog is raised and redrawn directly, while other windows go through SelectWindow
  // and its activate events. The rest of the function follows the click in three stages: the
  // press, the time the button is held, and the release.
  if (window != FindTopDialogBossWindow()) {
    if (dynamic_cast<CFloatingDialog*>(boss) != nullptr) {
      BringToFront(window);
      AdjustHostWindows(window);
      SetPortWindowPort(window);
      RedrawWindow(window, boss, false);
    } else {
      SelectWindow(window);
    }
  }
  // A click handled inside another click's tracking (a modal dialog that a
  // double click opened runs its own event loop) starts a capture of its
  // own: the enclosing click's capture and item are not this click's.
  mTrackerRef.mTrackedItem = nullptr;
  if (mTrackerRef.GetMouseState() == 1) mTrackerRef.ReleaseMouseCapture();
  // However the loop ends, an exception from a boss included, the capture
  // ends with it and no item stays tracked: the next click must not be
  // sent to an item of this one.
  struct EndCapture {
    CTrackerRef& tracker;
    ~EndCapture() {
      tracker.mTrackedItem = nullptr;
      tracker.ReleaseMouseCapture();
    }
  } endCapture{mTrackerRef};
  Point local{};
  GetMouse(&local);
  event->where = local;
  ControlPartCode controlPart = 0;
  {
    // Tracking a control can block in a Toolbox loop during the first Track call, so the flag lets
    // the timer run idle tasks in that time.
    if (FindControlUnderMouse(local, window, &controlPart) != nullptr && controlPart != 0)
      mTrackingMouseDown = true;
    boss->Track(mTrackerRef);
    mTrackingMouseDown = false;
  }
  mTrackerRef.MouseCapture();
  while (StillDown()) {
    // The loop's boss may have been closed by its own tracking.
    if (!IsRegistered(boss)) break;
    Point where{};
    GetMouse(&where);
    // GetMouse answers in the port's local coordinates, while the tracker is fed events in global
    // ones.
    LocalToGlobal(&where);
    event->where = where;
    mTrackerRef(event);
    boss->Track(mTrackerRef);
    // The timer is suspended during dispatch, so the loop serves the idle tasks itself. The short
    // event loop run after it lets other timers fire.
    LPeriodical::DevoteTimeToIdlers(mTrackerRef);
    RunCurrentEventLoop(0.001 * kEventDurationSecond);
  }
  // The boss may have gone during the last round, so it is checked again before its window is
  // touched. A mouse-up made up from the current position then tells it that the click has ended.
  if (IsRegistered(boss)) {
    SetPortWindowPort(window);
    Point where{};
    GetMouse(&where);
    LocalToGlobal(&where);
    event->what = mouseUp;
    event->where = where;
    mTrackerRef(event);
    boss->Track(mTrackerRef);
  }
  event->what = nullEvent;
}

void EventDispatcher::HandleActivate(EventRecord* event) {
  mTrackerRef(event);
  auto* window = static_cast<OpaqueWindowPtr*>(event->window);
  CDialogBoss* boss = GetDialogBoss(window);
  if (boss == nullptr) return;
  SetPortWindowPort(window);
  const bool active = (event->modifiers & activeFlag) != 0;
  if (active) {
    // An activate event can arrive after another window has come to the front, so the boss is
    // activated only if its window is still there. Deactivation has no such condition.
    if (window == FrontWindow()) {
      boss->Activate();
      if (dynamic_cast<CFloatingDialog*>(boss) != nullptr) RedrawWindow(window, boss, false);
    }
  } else {
    boss->DeActivate();
  }
  event->what = nullEvent;
  IDialogHost& host = DialogHost();
  // The window directly behind follows the active state of a window that shares the keyboard focus
  // with the host, so both look active or inactive together.
  if (host.ManagesKeyboardFocus(window)) {
    WindowRef behind = GetNextWindow(window);
    if (behind != nullptr && (host.ManagesKeyboardFocus(behind) || host.IsHostDialogWindow(behind))) {
      HiliteWindow(behind, active);
      host.SetHostWindowActive(behind, active);
    }
  }
}

void EventDispatcher::HandleOSEvent(EventRecord* event) {
  mTrackerRef(event);
  // The high byte selects the kind of event: 1 is suspend or resume, told apart by the lowest bit,
  // and 0xFA is mouse movement. A message of 0x01000001 therefore means resume and 0x01000000
  // suspend.
  const UInt32 selector = event->message >> 24;
  if (selector == 1) {
    const bool resume = (event->message & 1) != 0;
    // A copy: a boss may unregister while it is told.
    const auto bosses = mDialogMap;
    for (auto& entry : bosses) {
      CDialogBoss* boss = entry.second;
      // The copied map can hold a boss that an earlier one in this loop has removed, so each is
      // looked up in the live map before use.
      if (boss == nullptr || !IsRegistered(boss)) continue;
      if (resume) {
        boss->SwitchIn();
        if (entry.first == FrontWindow()) {
          SetPortWindowPort(entry.first);
          if (dynamic_cast<CFloatingDialog*>(boss) != nullptr) RedrawWindow(entry.first, boss, false);
        }
      } else {
        SetPortWindowPort(entry.first);
        boss->SwitchOut();
      }
    }
  } else if (selector == 0xFA) {
    WindowRef front = FrontWindow();
    if (CDialogBoss* boss = GetDialogBoss(front)) {
      CRect structure;
      boss->GetStructureBoundsRect(structure);
      const Rect& r = structure;
      // Movement goes to the front boss while the mouse is within its window's whole structure,
      // frame included, and is then consumed. Suspend and resume events are left unchanged.
      if (PtInRect(event->where, &r)) {
        SetPortWindowPort(front);
        boss->Track(mTrackerRef);
        event->what = nullEvent;
      }
    }
  }
}

void EventDispatcher::RedrawWindow(OpaqueWindowPtr* window, CDialogBoss* boss, bool updateEvent) {
  // The update region, in the window's local coordinates.
  CRegion update = GetWindowUpdateRegion(window);
  // An update event without a region would clip everything away, so the whole visible region is
  // used and also set as the update region. Other callers keep an empty region, and then nothing
  // is erased.
  if (updateEvent && update.IsEmpty()) {
    update = GetWindowVisibleRegion(window);
    SetWindowUpdateRegion(window, update);
  }
  // BeginUpdate clips drawing to the update region and empties it, which is why the region was
  // read beforehand. EndUpdate must follow on each path, the throwing one included.
  BeginUpdate(window);
  EraseToBackground(window, update);
  // The boss holds a pointer to a local variable here, so it must be set back to null before this
  // function is left.
  boss->SetUpdateRegion(&update);
  try {
    boss->Draw();
  } catch (...) {
    boss->SetUpdateRegion(nullptr);
    EndUpdate(window);
    throw;
  }
  boss->SetUpdateRegion(nullptr);
  EndUpdate(window);
}

void EventDispatcher::AdjustHostWindows(OpaqueWindowPtr* window) {
  IDialogHost& host = DialogHost();
  if (!host.ManagesKeyboardFocus(window)) return;
  WindowRef behind = GetNextWindow(window);
  // Only a window of kind 255 directly behind is moved. It goes to the very back and turns
  // inactive, and the window that comes up in its place is made active unless it is of that kind
  // too.
  if (behind == nullptr || GetWindowKind(behind) != 255) return;
  SendBehind(behind, nullptr);
  host.SetHostWindowActive(behind, false);
  WindowRef next = GetNextWindow(window);
  if (next != nullptr && GetWindowKind(next) != 255) host.SetHostWindowActive(next, true);
}

// ---------------------------------------------------------------------------
// Closing a boss

OSErr EventDispatcher::HandleQueryCloseDialogBossEvent(const AppleEvent* event, AppleEvent*,
                                                       SInt32) {
  ModuleResFile resFile;
  // Only a request addressed to this process is taken.  (An Apple Event
  // Manager that does not hand out the address attribute delivers nothing
  // but the own process's events.)
  ProcessSerialNumber self{}, target{};
  DescType type = 0;
  Size size = 0;
  if (GetCurrentProcess(&self) != noErr) return procNotFound;
  OSErr err = AEGetAttributePtr(event, keyAddressAttr, typeProcessSerialNumber, &type, &target,
                                sizeof(target), &size);
  // Both halves of the process serial number must match. A missing address attribute is let
  // through, while other errors end the request.
  if (err == noErr) {
    if (size != sizeof(target) || target.highLongOfPSN != self.highLongOfPSN ||
        target.lowLongOfPSN != self.lowLongOfPSN)
      return errAEEventNotHandled;
  } else if (err != errAEDescNotFound) {
    return err;
  }

  AEDescObj list;
  err = AEGetParamDesc(event, keyDirectObject, typeAEList, &list);
  if (err != noErr) return err;
  SInt32 bossID = 0;
  AEKeyword keyword = 0;
  // The direct object is a list with the boss id first and the force flag second. If either cannot
  // be read, the error is returned and nothing is closed.
  err = AEGetNthPtr(&list, 1, typeSInt32, &keyword, &type, &bossID, sizeof(bossID), &size);
  if (err != noErr) return err;
  Boolean force = false;
  err = AEGetNthPtr(&list, 2, typeBoolean, &keyword, &type, &force, sizeof(force), &size);
  if (err != noErr) return err;

  // The id names a live boss of this process, or nothing.
  CDialogBoss* boss = FindDialogBossByID(static_cast<UInt32>(bossID));
  // An id without a boss is not an error: the dialog may have been closed before the request
  // arrived.
  if (boss == nullptr) return noErr;
  bool close = force != 0;
  if (!close) {
    try {
      // Verify is asked only when the close is not forced. An exception from it is shown to the
      // user and counts as a refusal, so the dialog stays open.
      close = boss->Verify();
    } catch (const std::exception& e) {
      util::ErrorAlert(e.what());
      close = false;
    } catch (...) {
      util::ErrorAlert("Unknown exception caught in EventDispatcher.");
      close = false;
    }
  }
  if (close) {
    // The stream is saved while the boss is still whole; Destroy and delete come after it, and the
    // boss must not be used from then on.
    SaveBossStream(boss);
    boss->Destroy();
    delete boss;
    return noErr;
  }
  // The close was refused, so the marks of a pending close are taken back and the window is
  // redrawn to carry on as before.
  if (CDialogRef* dialog = boss->GetDialogRef()) dialog->SetWindowClosing(false);
  boss->SetCloseRequested(false);
  CSavePort port;
  SetPortWindowPort(boss->GetWindowRef());
  RedrawWindow(boss->GetWindowRef(), boss, false);
  return noErr;
}
