// The one event router of the toolkit: the registry from windows to the
// bosses that own them, the dispatch of classic and Carbon events to the
// bosses, the content tracking loop of a click, the process-wide tracker,
// the idle timer that feeds null events to the tracker and gives time to
// the idle tasks, and the Apple event handler through which a boss is
// closed after the code that asked for it has returned.
#pragma once

#include <map>

#include "dialogs/CTrackerRef.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/CarbonEvents.h"

class CDialogBoss;
class CDialogItemRef;
struct OpaqueWindowPtr;

// A scope guard over an Apple event descriptor: starts null and disposes
// of what it holds.
struct AEDescObj : AEDesc {
  AEDescObj() {
    descriptorType = typeNull;
    dataHandle = nullptr;
  }
  ~AEDescObj() {
    if (dataHandle != nullptr) AEDisposeDesc(this);
  }
  AEDescObj(const AEDescObj&) = delete;
  AEDescObj& operator=(const AEDescObj&) = delete;
};

class EventDispatcher {
public:
  EventDispatcher();
  virtual ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  static EventDispatcher* Instance();

  static void RegisterDialogBoss(CDialogBoss* boss);
  static void UnRegisterDialogBoss(CDialogBoss* boss);
  static CDialogBoss* GetDialogBoss(OpaqueWindowPtr* const& window);
  // The registered boss with this id, or null (a boss that is gone).
  static CDialogBoss* FindDialogBossByID(UInt32 bossID);
  static OpaqueWindowPtr* FindTopDialogBossWindow();
  static CDialogBoss* FindTopDialogBoss();

  static void EventHook(EventRecord* event, unsigned char* unused = nullptr);
  static OSStatus CarbonEventHook(EventRef event);
  static void HandleNullEvent(EventRecord* event);
  static void EventLoopTimerProc(EventLoopTimerRef timer, void* data);
  static OSErr HandleQueryCloseDialogBossEvent(const AppleEvent* event, AppleEvent* reply,
                                               SInt32 refCon);
  static void SendCloseDialogBossEvent(CDialogBoss*) {}
  static void GetTrackerRef(CTrackerRef& tracker) { tracker = mTrackerRef; }
  static bool GetThreadingAvailable() { return mHasThreads; }
  // The router's tracker stops pointing at an item that is going away.
  static void ForgetTrackedItem(const CDialogItemRef* item);

private:
  static void HandleMouseDown(EventRecord* event);
  static void ContentTrackingLoop(EventRecord* event, OpaqueWindowPtr* window, CDialogBoss* boss);
  static void HandleActivate(EventRecord* event);
  static void HandleOSEvent(EventRecord* event);
  static void RedrawWindow(OpaqueWindowPtr* window, CDialogBoss* boss, bool updateEvent);
  static void AdjustHostWindows(OpaqueWindowPtr* window);
  static bool IsRegistered(const CDialogBoss* boss);

  EventLoopTimerUPP mTimerUPP = nullptr;
  EventLoopTimerRef mTimer = nullptr;

  static inline std::map<OpaqueWindowPtr*, CDialogBoss*> mDialogMap{};
  static inline CTrackerRef mTrackerRef{};
  static inline bool mTrackingMouseDown = false;
  static inline bool mSuspendTimer = false;
  static inline bool mHasThreads = false;
};
