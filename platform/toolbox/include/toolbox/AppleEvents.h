// Apple Event Manager and Process Manager stand-ins, in the part a program
// uses to talk to itself: descriptors, lists and Apple events with
// parameters, events sent to the own process (queued for the event loop and
// handed to the installed handler there), and the process calls, where the
// own process is the only one (others answer procNotFound).
#pragma once

#include "toolbox/Events.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Navigation.h"

// The descriptors and lists are those of toolbox/Navigation.h.  An Apple
// event is a descriptor of type typeAppleEvent whose handle holds its class,
// id, target address and parameters (each with its keyword, type and data),
// so it is duplicated and disposed of as any descriptor.
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;
typedef SInt32 AESendMode;
typedef SInt16 AESendPriority;
typedef AEDesc AEAddressDesc;
typedef AEDesc AERecord;
typedef AEDesc AppleEvent;

enum : DescType {
  typeAppleEvent = 'aevt',
  typeProcessSerialNumber = 'psn ',
  typeSInt32 = 'long',
  typeTypeDesc = 'type',
};
enum : AEReturnID { kAutoGenerateReturnID = -1 };
enum : AETransactionID { kAnyTransactionID = 0 };
enum : AESendMode {
  kAENoReply = 0x00000001,
  kAEQueueReply = 0x00000002,
  kAEWaitReply = 0x00000003,
  kAENeverInteract = 0x00000010,
  kAECanInteract = 0x00000020,
  kAEDontRecord = 0x00001000,
};
enum : AESendPriority { kAENormalPriority = 0, kAEHighPriority = 1 };
enum : SInt32 { kAEDefaultTimeout = -1, kNoTimeOut = -2 };

enum : OSErr {
  errAECorruptData = -1702,
  errAEEventNotHandled = -1708,
  errAEUnknownSendMode = -1710,
  errAEUnknownAddressType = -1716,
  errAEHandlerNotFound = -1717,
  procNotFound = -600,
};

// Coerces to the descriptor's own type or typeWildCard only (the stand-in
// has no coercion handlers); errAECoercionFail otherwise.
OSErr AECoerceDesc(const AEDesc* theAEDesc, DescType toType, AEDesc* result);

// Apple events and their parameters.
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID,
                         const AEAddressDesc* target, AEReturnID returnID,
                         AETransactionID transactionID, AppleEvent* result);
OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode,
                    const void* dataPtr, Size dataSize);
OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc);
OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                    DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);
OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                     AEDesc* result);
// keyEventClassAttr ('evcl') and keyEventIDAttr ('evid') of an event, as
// typeTypeDesc; keyAddressAttr ('addr') in the address's own type: the
// target of an event made with AECreateAppleEvent, the sender of an event
// handed to a handler (the own process for what AESend queued).
// Parameters: errAEDescNotFound when absent, errAECoercionFail in another type.
enum : AEKeyword { keyEventClassAttr = 'evcl', keyEventIDAttr = 'evid', keyAddressAttr = 'addr' };
OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize);

typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent* theAppleEvent, AppleEvent* reply,
                                       SInt32 handlerRefcon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;
inline AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr p) { return p; }
inline void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}
typedef Boolean (*AEIdleProcPtr)(EventRecord* theEvent, SInt32* sleepTime, RgnHandle* mouseRgn);
typedef AEIdleProcPtr AEIdleUPP;
typedef Boolean (*AEFilterProcPtr)(EventRecord* theEvent, SInt32 returnID, SInt32 transactionID,
                                   const AEAddressDesc* sender);
typedef AEFilterProcPtr AEFilterUPP;

// Handlers by class and id; typeWildCard matches any.
OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                            AEEventHandlerUPP handler, SInt32 handlerRefcon, Boolean isSysHandler);
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                           AEEventHandlerUPP handler, Boolean isSysHandler);
// Sends an event.  To the own process (its serial number, or
// kCurrentProcess) the event is queued: the event loop (or a
// kHighLevelEvent from WaitNextEvent and AEProcessAppleEvent) hands it to
// its handler later, and the reply is a null descriptor.  Any other address
// answers procNotFound.
OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode,
             AESendPriority sendPriority, SInt32 timeOutInTicks, AEIdleUPP idleProc,
             AEFilterUPP filterProc);
// Hands the oldest queued event to its handler; errAEHandlerNotFound when
// none is installed (the event is dropped), errAEEventNotHandled when there
// is no queued event.
OSErr AEProcessAppleEvent(const EventRecord* theEventRecord);

// ---------------------------------------------------------------------------
// Process Manager

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};
enum : UInt32 { kNoProcess = 0, kSystemProcess = 1, kCurrentProcess = 2 };

struct FSSpec;
struct ProcessInfoRec {
  UInt32 processInfoLength;
  StringPtr processName;
  ProcessSerialNumber processNumber;
  UInt32 processType;
  OSType processSignature;
  UInt32 processMode;
  Ptr processLocation;
  UInt32 processSize;
  UInt32 processFreeMem;
  ProcessSerialNumber processLauncher;
  UInt32 processLaunchDate;
  UInt32 processActiveTime;
  FSSpec* processAppSpec;
};

OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
// The own process while it is in front (tbtest::SetProcessInFront), else
// a process that is not ours.
OSErr GetFrontProcess(ProcessSerialNumber* PSN);
// From kNoProcess: the own process; after it procNotFound.
OSErr GetNextProcess(ProcessSerialNumber* PSN);
OSErr SameProcess(const ProcessSerialNumber* PSN1, const ProcessSerialNumber* PSN2, Boolean* result);
// The own process's record (name "ZelvoPagora", type 'APPL', signature set
// by tbtest::SetProcessSignature); procNotFound for any other.
OSErr GetProcessInformation(const ProcessSerialNumber* PSN, ProcessInfoRec* info);

namespace tbae {
// Dispatches the oldest queued Apple event to its handler (the event loop's
// part); answers false when none is queued.  `result`, when given, receives
// what AEProcessAppleEvent answered (errAEEventNotHandled when none was queued).
bool DispatchPending(OSErr* result = nullptr);
// Queues a copy of an Apple event as if `sender`, another process, had sent
// it to this one: its address attribute is the sender's.
OSErr ReceiveFrom(const AppleEvent* theAppleEvent, const ProcessSerialNumber& sender);
size_t PendingCount();
}  // namespace tbae

namespace tbtest {
void ResetAppleEventKnobs();
void SetProcessInFront(bool inFront);
void SetProcessSignature(OSType signature);
}  // namespace tbtest
