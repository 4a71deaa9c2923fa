// Carbon Event Manager stand-in: events with typed parameters, handlers on
// window, control and application targets, the standard window handler,
// the event loop with its timers, and the bridge to classic event records.
//
// Handlers of one target run most recently installed first; a handler
// that answers eventNotHandledErr passes the event on to the next one, then
// to the target's standard handler (windows with the standard handler
// attribute or InstallStandardEventHandler), then to the parent target:
// control → its window → the application.  CallNextEventHandler runs the
// rest of that chain at once.
//
// The event loop (RunCurrentEventLoop) is re-entrant.  It fires the timers
// that are due, dispatches the queued events (input from the script, events
// posted by the program, the own process's Apple events, update events)
// and, when there is nothing to do, waits: the clock moves on to the next
// timer or to the timeout, and script waits pass meanwhile.  In virtual time
// a loop without timeout returns once the script is played out and no timer
// is due, so nothing waits for ever.
#pragma once

#include <vector>

#include "toolbox/AppleEvents.h"  // typeWildCard, typeChar, errAECoercionFail
#include "toolbox/Events.h"
#include "toolbox/MacTypes.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

struct OpaqueEventRef;
typedef OpaqueEventRef* EventRef;
struct OpaqueEventTargetRef;
typedef OpaqueEventTargetRef* EventTargetRef;
struct OpaqueEventHandlerRef;
typedef OpaqueEventHandlerRef* EventHandlerRef;
struct OpaqueEventHandlerCallRef;
typedef OpaqueEventHandlerCallRef* EventHandlerCallRef;
struct OpaqueEventLoopRef;
typedef OpaqueEventLoopRef* EventLoopRef;
struct OpaqueEventQueueRef;
typedef OpaqueEventQueueRef* EventQueueRef;
struct OpaqueEventLoopTimerRef;
typedef OpaqueEventLoopTimerRef* EventLoopTimerRef;
struct OpaqueControlRef;
typedef OpaqueControlRef* ControlRef;

typedef double EventTime;  // seconds
typedef EventTime EventTimeout;
typedef EventTime EventTimerInterval;
constexpr EventTime kEventDurationSecond = 1.0;
constexpr EventTime kEventDurationMillisecond = 0.001;
constexpr EventTime kEventDurationNoWait = 0.0;
constexpr EventTime kEventDurationForever = -1.0;

typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef SInt16 EventPriority;
enum : EventPriority { kEventPriorityLow = 0, kEventPriorityStandard = 1, kEventPriorityHigh = 2 };
typedef UInt32 EventAttributes;
enum : EventAttributes { kEventAttributeNone = 0, kEventAttributeUserEvent = 1 };

enum : OSStatus {
  eventAlreadyPostedErr = -9860,
  eventTargetBusyErr = -9861,
  eventClassInvalidErr = -9862,
  eventClassIncorrectErr = -9864,
  eventHandlerAlreadyInstalledErr = -9866,
  eventInternalErr = -9868,
  eventKindIncorrectErr = -9869,
  eventParameterNotFoundErr = -9870,
  eventNotHandledErr = -9874,
  eventLoopTimedOutErr = -9875,
  eventLoopQuitErr = -9876,
  eventNotInQueueErr = -9877,
};

struct EventTypeSpec {
  UInt32 eventClass;
  UInt32 eventKind;
};

// Event classes and kinds.
enum : UInt32 {
  kEventClassMouse = 'mous',
  kEventClassKeyboard = 'keyb',
  kEventClassApplication = 'appl',
  kEventClassAppleEvent = 'eppc',
  kEventClassCommand = 'cmds',
  kEventClassWindow = 'wind',
  kEventClassControl = 'cntl',
  kEventClassMenu = 'menu',
};
enum : UInt32 {
  kEventMouseDown = 1,
  kEventMouseUp = 2,
  kEventMouseMoved = 5,
  kEventMouseDragged = 6,
  kEventMouseWheelMoved = 10,
};
enum : UInt32 {
  kEventRawKeyDown = 1,
  kEventRawKeyRepeat = 2,
  kEventRawKeyUp = 3,
  kEventRawKeyModifiersChanged = 4,
};
enum : UInt32 { kEventAppleEvent = 1 };
enum : UInt32 { kEventAppActivated = 1, kEventAppDeactivated = 2 };
enum : UInt32 { kEventCommandProcess = 1, kEventCommandUpdateStatus = 2 };
enum : UInt32 {
  kEventWindowUpdate = 1,
  kEventWindowDrawContent = 2,
  kEventWindowActivated = 5,
  kEventWindowDeactivated = 6,
  kEventWindowGetClickActivation = 7,
  kEventWindowShown = 24,
  kEventWindowHidden = 25,
  kEventWindowBoundsChanging = 26,
  kEventWindowBoundsChanged = 27,
  kEventWindowClickDragRgn = 32,
  kEventWindowClickResizeRgn = 33,
  kEventWindowClickCollapseRgn = 34,
  kEventWindowClickCloseRgn = 35,
  kEventWindowClickZoomRgn = 36,
  kEventWindowClickContentRgn = 37,
  kEventWindowClickProxyIconRgn = 38,
  kEventWindowClose = 72,
  kEventWindowClosed = 73,
  kEventWindowHandleContentClick = 85,
  kEventWindowFocusAcquired = 200,
  kEventWindowFocusRelinquish = 201,
};
enum : UInt32 {
  kEventControlHit = 1,
  kEventControlDraw = 4,
  kEventControlHitTest = 3,
  kEventControlTrack = 51,
  kEventControlClick = 13,
  kEventControlValueFieldChanged = 151,
};

// Parameter names and types.
enum : UInt32 {
  kEventParamDirectObject = '----',
  kEventParamWindowRef = 'wind',
  kEventParamControlRef = 'ctrl',
  kEventParamMouseLocation = 'mloc',
  kEventParamWindowMouseLocation = 'wmou',
  kEventParamMouseButton = 'mbtn',
  kEventParamClickCount = 'ccnt',
  kEventParamKeyModifiers = 'kmod',
  kEventParamKeyCode = 'kcod',
  kEventParamKeyMacCharCodes = 'kchr',
  kEventParamWindowPartCode = 'wpar',
  kEventParamControlPart = 'cprt',
  kEventParamCurrentBounds = 'crct',
  kEventParamPreviousBounds = 'prct',
  kEventParamAttributes = 'attr',
  kEventParamAEEventClass = 'evcl',
  kEventParamAEEventID = 'evti',
};
enum : UInt32 {
  typeWindowRef = 'wind',
  typeControlRef = 'ctrl',
  typeQDPoint = 'QDpt',
  typeQDRectangle = 'qdrt',
  typeMouseButton = 'mbtn',
  typeUInt32 = 'magn',
  typeSInt16 = 'shor',
  typeUInt16 = 'ushr',
  typeBoolean = 'bool',
  typeType = 'type',
  typeWindowPartCode = 'wpar',
  typeControlPartCode = 'cprt',
};
typedef UInt16 EventMouseButton;
enum : EventMouseButton { kEventMouseButtonPrimary = 1, kEventMouseButtonSecondary = 2 };

// ---------------------------------------------------------------------------
// Events

// A new event (one reference, the caller's).  `when` 0 takes the present
// time.
OSStatus CreateEvent(void* allocator, UInt32 inClassID, UInt32 kind, EventTime when,
                     EventAttributes flags, EventRef* outEvent);
EventRef RetainEvent(EventRef inEvent);
void ReleaseEvent(EventRef inEvent);
UInt32 GetEventClass(EventRef inEvent);
UInt32 GetEventKind(EventRef inEvent);
EventTime GetEventTime(EventRef inEvent);
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType,
                           UInt32 inSize, const void* inDataPtr);
// Copies at most inBufferSize bytes of the parameter; typeWildCard ('****')
// (from the descriptors) takes it as whatever type it has; typeChar is
// theirs too.  eventParameterNotFoundErr when the
// event has no such parameter; errAECoercionFail (-1700) for another type.
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize,
                           void* outData);

// The classic record of a mouse, keyboard, update, activate or Apple event;
// false for an event that has none.  A change of the modifier keys
// (kEventRawKeyModifiersChanged) converts to a null event carrying the new
// modifiers (kEventParamKeyModifiers) and the mouse position.
Boolean ConvertEventRefToEventRecord(EventRef inEvent, EventRecord* outEvent);
// The present time of the stand-in's clock, in seconds since start-up.
EventTime GetCurrentEventTime();
// The event being dispatched now (null outside a dispatch).
EventRef GetCurrentEvent();
// The click count of the mouse event being dispatched, or of the last one.
UInt32 GetCurrentEventButtonState();

// ---------------------------------------------------------------------------
// Targets and handlers

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                        void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr p) { return p; }
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}

EventTargetRef GetWindowEventTarget(WindowRef inWindow);
EventTargetRef GetControlEventTarget(ControlRef inControl);
EventTargetRef GetApplicationEventTarget();

OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData,
                             EventHandlerRef* outRef);
inline OSStatus InstallWindowEventHandler(WindowRef w, EventHandlerUPP h, ItemCount n,
                                          const EventTypeSpec* list, void* data,
                                          EventHandlerRef* out) {
  return InstallEventHandler(GetWindowEventTarget(w), h, n, list, data, out);
}
inline OSStatus InstallControlEventHandler(ControlRef c, EventHandlerUPP h, ItemCount n,
                                           const EventTypeSpec* list, void* data,
                                           EventHandlerRef* out) {
  return InstallEventHandler(GetControlEventTarget(c), h, n, list, data, out);
}
inline OSStatus InstallApplicationEventHandler(EventHandlerUPP h, ItemCount n,
                                               const EventTypeSpec* list, void* data,
                                               EventHandlerRef* out) {
  return InstallEventHandler(GetApplicationEventTarget(), h, n, list, data, out);
}
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes,
                                const EventTypeSpec* inList);
// Gives a window (or the application) the standard handler.
OSStatus InstallStandardEventHandler(EventTargetRef inTarget);

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);
// Runs the handler chain of `inTarget` for the event now.
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);

// ---------------------------------------------------------------------------
// Queue and loop

EventQueueRef GetMainEventQueue();
EventQueueRef GetCurrentEventQueue();
// Queues an event for the loop, which sends it to the application target
// (or to the target set with kEventParamPostTarget).  The queue keeps a
// reference.  eventAlreadyPostedErr when it is queued already.
OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority);
enum : UInt32 { kEventParamPostTarget = 'ptrg', typeEventTargetRef = 'etrg' };
ItemCount GetNumEventsInQueue(EventQueueRef inQueue);

EventLoopRef GetMainEventLoop();
EventLoopRef GetCurrentEventLoop();
// Runs the loop for `inTimeout` seconds (kEventDurationForever: until
// QuitEventLoop, or in virtual time until nothing more can happen).
// Answers eventLoopTimedOutErr or eventLoopQuitErr.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout);
// Makes the innermost running loop return.
OSStatus QuitEventLoop(EventLoopRef inEventLoop);
void RunApplicationEventLoop();
void QuitApplicationEventLoop();
// How deeply RunCurrentEventLoop is nested now (0: not running).
SInt32 EventLoopDepth();

// ---------------------------------------------------------------------------
// Timers

typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr p) { return p; }
inline void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}

// A timer that first fires `inFireDelay` seconds from now
// (kEventDurationForever: never, until SetEventLoopTimerNextFireTime), then
// every `inInterval` seconds (0 or kEventDurationForever: once).
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire);

// ---------------------------------------------------------------------------
// Multiprocessing: a call run on the main thread

typedef void* (*MPRemoteProcedure)(void* parameter);
typedef UInt8 MPRemoteContext;
enum : MPRemoteContext { kMPAnyRemoteContext = 0, kMPOwningProcessRemoteContext = 1,
                         kMPInterruptRemoteContext = 2 };
// Runs `remoteProc` on the main thread and answers its result: at once
// when called there, otherwise when the main thread's event loop (or
// WaitNextEvent) next runs; the calling thread waits for it.
void* MPRemoteCall(MPRemoteProcedure remoteProc, void* parameter, MPRemoteContext context);
