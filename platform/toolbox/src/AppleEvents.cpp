// Apple Event Manager and Process Manager stand-ins for a process that
// sends events to itself.
#include "toolbox/AppleEvents.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "toolbox/Files.h"  // paramErr
#include "toolbox/Memory.h"
#include "EventsInternal.h"

namespace {

// The flattened form of an Apple event in its handle, host byte order:
// class (4), id (4), then items of keyword (4), type (4), size (4) and
// data.  The target address is the item of keyword keyAddressAttr.
struct Item {
  AEKeyword keyword;
  DescType type;
  std::string bytes;
};
// The decoded form that the functions below work on: Read fills it from a handle, Write flattens
// it again. Items keep their order through both.
struct Event {
  AEEventClass eventClass = 0;
  AEEventID eventID = 0;
  std::vector<Item> items;
};

constexpr Size kHeader = 8, kItemHeader = 12;

// Checks every length before using it. After an error out may hold part of the event, so callers
// must not use it then.
OSErr Read(const AppleEvent* e, Event* out) {
  if (!e || e->descriptorType != typeAppleEvent || !e->dataHandle) return errAEWrongDataType;
  if (!IsHandleValid(e->dataHandle)) return errAENotAEDesc;
  const Size size = GetHandleSize(e->dataHandle);
  const char* p = *e->dataHandle;
  if (size < kHeader) return errAECorruptData;
  std::memcpy(&out->eventClass, p, 4);
  std::memcpy(&out->eventID, p + 4, 4);
  out->items.clear();
  Size at = kHeader;
  while (at < size) {
    if (size - at < kItemHeader) return errAECorruptData;
    Item item;
    UInt32 n = 0;
    std::memcpy(&item.keyword, p + at, 4);
    std::memcpy(&item.type, p + at + 4, 4);
    std::memcpy(&n, p + at + 8, 4);
    at += kItemHeader;
    // The size is compared with the bytes left, not added to the position, so a huge value such as
    // 0xFFFFFFFF is refused without overflowing.
    if (n > UInt32(size - at)) return errAECorruptData;
    item.bytes.assign(p + at, n);
    at += Size(n);
    out->items.push_back(std::move(item));
  }
  return noErr;
}

// Reuses the event's handle if there is one and makes a new one otherwise, so an event being
// edited keeps its handle. The total is checked first because a handle's size must fit in a signed
// 32-bit Size.
OSErr Write(const Event& ev, AppleEvent* e) {
  UInt64 total = kHeader;
  for (const Item& i : ev.items) total += UInt64(kItemHeader) + i.bytes.size();
  if (total > UInt64(INT32_MAX)) return memFullErr;
  Handle h = e->dataHandle;
  if (!h) {
    h = NewHandle(Size(total));
    if (!h) return memFullErr;
  } else {
    SetHandleSize(h, Size(total));
    if (MemError() != noErr) return memFullErr;
  }
  // Taken only after the resize, which may have moved the block.
  char* p = *h;
  std::memcpy(p, &ev.eventClass, 4);
  std::memcpy(p + 4, &ev.eventID, 4);
  p += kHeader;
  for (const Item& i : ev.items) {
    const UInt32 n = UInt32(i.bytes.size());
    std::memcpy(p, &i.keyword, 4);
    std::memcpy(p + 4, &i.type, 4);
    std::memcpy(p + 8, &n, 4);
    if (n) std::memcpy(p + kItemHeader, i.bytes.data(), n);
    p += kItemHeader + Size(n);
  }
  e->descriptorType = typeAppleEvent;
  e->dataHandle = h;
  return noErr;
}

std::string BytesOf(const AEDesc* d) {
  std::string b;
  const Size n = AEGetDescDataSize(d);
  if (n > 0) {
    b.resize(size_t(n));
    AEGetDescData(d, b.data(), n);
  }
  return b;
}

// The number this process goes by. IsOwn also accepts kCurrentProcess as another name for it.
const ProcessSerialNumber kOwnPSN{0, 0x2A};

struct AEKnobs {
  bool inFront = true;
  OSType signature = 'ZVPG';
};
AEKnobs& Knobs() {
  static AEKnobs k;
  return k;
}

// Sorts by class, then by id. Wildcards are stored as ordinary keys; the fallback between them is
// made in AEProcessAppleEvent.
struct HandlerKey {
  AEEventClass cls;
  AEEventID id;
  bool operator<(const HandlerKey& o) const { return cls != o.cls ? cls < o.cls : id < o.id; }
};
struct HandlerEntry {
  AEEventHandlerUPP proc;
  SInt32 refcon;
};
std::map<HandlerKey, HandlerEntry>& Handlers() {
  static auto* m = new std::map<HandlerKey, HandlerEntry>;
  return *m;
}

// The queue owns the descriptors in it. AEProcessAppleEvent disposes of each one it takes out, and
// ResetAppleEventKnobs of those still waiting.
std::deque<AppleEvent>& Pending() {
  static auto* q = new std::deque<AppleEvent>;
  return *q;
}

// Both spellings of this process count: the kCurrentProcess constant and the real number.
bool IsOwn(const ProcessSerialNumber& p) {
  return (p.highLongOfPSN == 0 && p.lowLongOfPSN == kCurrentProcess) ||
         (p.highLongOfPSN == kOwnPSN.highLongOfPSN && p.lowLongOfPSN == kOwnPSN.lowLongOfPSN);
}

// The pointer leads into ev and holds only until its items change.
const Item* Find(const Event& ev, AEKeyword key) {
  for (const Item& i : ev.items)
    if (i.keyword == key) return &i;
  return nullptr;
}

// Decodes the whole event, changes one item and writes it all back. An existing keyword is
// replaced in its place, so a parameter isn't stored twice; a new one goes at the end.
OSErr PutParam(AppleEvent* e, AEKeyword key, DescType type, std::string bytes) {
  Event ev;
  OSErr err = Read(e, &ev);
  if (err != noErr) return err;
  bool replaced = false;
  for (Item& i : ev.items)
    if (i.keyword == key) {
      i.type = type;
      i.bytes = std::move(bytes);
      replaced = true;
      break;
    }
  if (!replaced) ev.items.push_back({key, type, std::move(bytes)});
  return Write(ev, e);
}

// A copy of `e` queued for the own process's event loop as received from
// `sender`: the copy's address attribute names the sender, as a received
// event's does.  A high-level event in the classic queue tells
// WaitNextEvent users.
OSErr Enqueue(const AppleEvent* e, const ProcessSerialNumber& sender, bool front) {
  AppleEvent copy{};
  // The queue gets its own copy, so the sender may dispose of or change the event straight after
  // sending.
  OSErr err = AEDuplicateDesc(e, &copy);
  if (err != noErr) return err;
  Event ev;
  err = Read(&copy, &ev);
  if (err == noErr) {
    std::string address(sizeof sender, '\0');
    std::memcpy(address.data(), &sender, sizeof sender);
    bool replaced = false;
    for (Item& i : ev.items)
      if (i.keyword == keyAddressAttr) {
        i.type = typeProcessSerialNumber;
        i.bytes = address;
        replaced = true;
      }
    if (!replaced) ev.items.push_back({keyAddressAttr, typeProcessSerialNumber, address});
    err = Write(ev, &copy);
  }
  if (err != noErr) {
    // The copy hasn't reached the queue yet, so nothing else would dispose of it.
    AEDisposeDesc(&copy);
    return err;
  }
  if (front)
    Pending().push_front(copy);
  else
    Pending().push_back(copy);
  // One marker is posted for each queued event; DispatchPending takes one away again when it
  // handles an event.
  PostEvent(kHighLevelEvent, 0);
  return noErr;
}

OSErr GetParam(const AppleEvent* e, AEKeyword key, DescType desiredType, Item* out) {
  // The address is stored among the items but is an attribute, so parameter calls act as if it
  // weren't there.
  if (key == keyAddressAttr) return errAEDescNotFound;
  Event ev;
  OSErr err = Read(e, &ev);
  if (err != noErr) return err;
  const Item* i = Find(ev, key);
  if (!i) return errAEDescNotFound;
  // Types aren't converted: the caller must ask for the stored type or for typeWildCard.
  if (desiredType != typeWildCard && desiredType != i->type) return errAECoercionFail;
  *out = *i;
  return noErr;
}

}  // namespace

// Only a request for the type the descriptor already has, or for any type, succeeds, and the
// result is then a duplicate. Otherwise the result is left empty.
OSErr AECoerceDesc(const AEDesc* theAEDesc, DescType toType, AEDesc* result) {
  if (!theAEDesc || !result) return paramErr;
  if (toType != typeWildCard && toType != theAEDesc->descriptorType) {
    AEInitializeDesc(result);
    return errAECoercionFail;
  }
  return AEDuplicateDesc(theAEDesc, result);
}

// The result is initialised first, so Write finds no handle and makes one. Without a target the
// event has no address and AESend will refuse it, though it can still be given to ReceiveFrom.
OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID,
                         const AEAddressDesc* target, AEReturnID returnID,
                         AETransactionID transactionID, AppleEvent* result) {
  (void)returnID;
  (void)transactionID;
  if (!result) return paramErr;
  AEInitializeDesc(result);
  Event ev;
  ev.eventClass = theAEEventClass;
  ev.eventID = theAEEventID;
  if (target) ev.items.push_back({keyAddressAttr, target->descriptorType, BytesOf(target)});
  return Write(ev, result);
}

OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType typeCode,
                    const void* dataPtr, Size dataSize) {
  // A null pointer is accepted only together with size 0, which stores an empty parameter.
  if (dataSize < 0 || (dataSize && !dataPtr)) return paramErr;
  return PutParam(theAppleEvent, theAEKeyword, typeCode,
                  std::string(static_cast<const char*>(dataPtr), size_t(dataSize)));
}

OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword theAEKeyword, const AEDesc* theAEDesc) {
  if (!theAEDesc) return paramErr;
  return PutParam(theAppleEvent, theAEKeyword, theAEDesc->descriptorType, BytesOf(theAEDesc));
}

// actualSize receives the full length even if the copy is cut. For a 10-byte parameter and a
// maximum of 4, four bytes are copied, 10 is reported and the result is noErr. A maximum of 0
// therefore asks for the size alone.
OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                    DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize) {
  if (maximumSize < 0 || (maximumSize > 0 && !dataPtr)) return paramErr;
  Item i;
  const OSErr err = GetParam(theAppleEvent, theAEKeyword, desiredType, &i);
  if (err != noErr) return err;
  if (typeCode) *typeCode = i.type;
  if (actualSize) *actualSize = Size(i.bytes.size());
  if (maximumSize > 0) std::memcpy(dataPtr, i.bytes.data(), std::min<size_t>(size_t(maximumSize), i.bytes.size()));
  return noErr;
}

OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                     AEDesc* result) {
  if (!result) return paramErr;
  // Done before the lookup, so a missing parameter leaves an empty descriptor.
  AEInitializeDesc(result);
  Item i;
  const OSErr err = GetParam(theAppleEvent, theAEKeyword, desiredType, &i);
  if (err != noErr) return err;
  return AECreateDesc(i.type, i.bytes.data(), Size(i.bytes.size()), result);
}

OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize) {
  Event ev;
  const OSErr err = Read(theAppleEvent, &ev);
  if (err != noErr) return err;
  if (theAEKeyword == keyAddressAttr) {
    // Made here: the target; received from the event loop: the sender.
    const Item* address = Find(ev, keyAddressAttr);
    if (!address) return errAEDescNotFound;
    if (desiredType != typeWildCard && desiredType != address->type) return errAECoercionFail;
    if (maximumSize < 0 || (maximumSize > 0 && !dataPtr)) return paramErr;
    if (typeCode) *typeCode = address->type;
    if (actualSize) *actualSize = Size(address->bytes.size());
    if (maximumSize > 0)
      std::memcpy(dataPtr, address->bytes.data(), std::min<size_t>(size_t(maximumSize), address->bytes.size()));
    return noErr;
  }
  // Besides the address, only the class and id can be asked for; both are reported as
  // typeTypeDesc.
  FourCharCode value = 0;
  if (theAEKeyword == keyEventClassAttr)
    value = ev.eventClass;
  else if (theAEKeyword == keyEventIDAttr)
    value = ev.eventID;
  else
    return errAEDescNotFound;
  if (desiredType != typeWildCard && desiredType != typeTypeDesc) return errAECoercionFail;
  if (typeCode) *typeCode = typeTypeDesc;
  if (actualSize) *actualSize = 4;
  // The code is copied whole or not at all: a buffer under 4 bytes gets nothing, while actualSize
  // still says 4.
  if (dataPtr && maximumSize >= 4) std::memcpy(dataPtr, &value, 4);
  return noErr;
}

OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                            AEEventHandlerUPP handler, SInt32 handlerRefcon, Boolean isSysHandler) {
  (void)isSysHandler;
  if (!handler) return paramErr;
  // Installing again for the same class and id replaces the earlier handler and its refcon.
  Handlers()[{theAEEventClass, theAEEventID}] = {handler, handlerRefcon};
  return noErr;
}

// A null handler removes whatever is installed for the pair; otherwise the installed one must
// match, so a caller can't remove another's handler by mistake.
OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                           AEEventHandlerUPP handler, Boolean isSysHandler) {
  (void)isSysHandler;
  auto it = Handlers().find({theAEEventClass, theAEEventID});
  if (it == Handlers().end() || (handler && it->second.proc != handler)) return errAEHandlerNotFound;
  Handlers().erase(it);
  return noErr;
}

// Only queues the event: the handler runs later, from AEProcessAppleEvent. So noErr means
// accepted, not handled, and the reply stays empty. The target must be a process serial number
// naming this process.
OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode sendMode,
             AESendPriority sendPriority, SInt32 timeOutInTicks, AEIdleUPP idleProc,
             AEFilterUPP filterProc) {
  (void)sendMode;
  (void)timeOutInTicks;
  (void)idleProc;
  (void)filterProc;
  if (reply) AEInitializeDesc(reply);
  Event ev;
  OSErr err = Read(theAppleEvent, &ev);
  if (err != noErr) return err;
  const Item* address = Find(ev, keyAddressAttr);
  if (!address || address->type != typeProcessSerialNumber) return errAEUnknownAddressType;
  ProcessSerialNumber psn{};
  if (address->bytes.size() != sizeof psn) return errAECorruptData;
  std::memcpy(&psn, address->bytes.data(), sizeof psn);
  if (!IsOwn(psn)) return procNotFound;
  // High priority puts the event ahead of those already waiting.
  return Enqueue(theAppleEvent, kOwnPSN, sendPriority == kAEHighPriority);
}

// Handles the oldest waiting event, or the one put in front, and returns its handler's result. The
// event record isn't looked at.
OSErr AEProcessAppleEvent(const EventRecord* theEventRecord) {
  (void)theEventRecord;
  if (Pending().empty()) return errAEEventNotHandled;
  AppleEvent e = Pending().front();
  // Removed before the handler runs, so a handler that sends events or calls back in here doesn't
  // meet the same event again.
  Pending().pop_front();
  Event ev;
  OSErr err = Read(&e, &ev);
  if (err == noErr) {
    auto& h = Handlers();
    // The exact pair is tried first, then any id of the class, then the handler for everything. A
    // handler for any class with one particular id is never looked up for other classes.
    auto it = h.find({ev.eventClass, ev.eventID});
    if (it == h.end()) it = h.find({ev.eventClass, typeWildCard});
    if (it == h.end()) it = h.find({typeWildCard, typeWildCard});
    err = errAEHandlerNotFound;
    if (it != h.end()) {
      AppleEvent reply{};
      AEInitializeDesc(&reply);
      err = it->second.proc(&e, &reply, it->second.refcon);
      // The handler gets a reply to fill in, but it isn't passed on to the sender.
      AEDisposeDesc(&reply);
    }
  }
  AEDisposeDesc(&e);
  return err;
}

namespace tbae {

// Queues the event as if another process had sent it. The sender isn't checked, and the event's
// own address is replaced in the copy.
OSErr ReceiveFrom(const AppleEvent* theAppleEvent, const ProcessSerialNumber& sender) {
  Event ev;
  const OSErr err = Read(theAppleEvent, &ev);
  if (err != noErr) return err;
  return Enqueue(theAppleEvent, sender, false);
}

bool DispatchPending(OSErr* result) {
  if (result) *result = errAEEventNotHandled;
  if (Pending().empty()) return false;
  // The classic queue's marker of this event goes with it.
  auto& q = tbevents::Queue();
  // Without this, WaitNextEvent would still report an event that has already been handled. Only
  // one marker goes, as other waiting events need theirs.
  for (auto it = q.begin(); it != q.end(); ++it)
    if (!it->carbon && it->record.what == kHighLevelEvent) {
      q.erase(it);
      break;
    }
  const OSErr err = AEProcessAppleEvent(nullptr);
  if (result) *result = err;
  return true;
}

// Counts events queued but not yet taken out for handling.
size_t PendingCount() { return Pending().size(); }

}  // namespace tbae

// ---------------------------------------------------------------------------
// Process Manager

OSErr GetCurrentProcess(ProcessSerialNumber* PSN) {
  if (!PSN) return paramErr;
  *PSN = kOwnPSN;
  return noErr;
}

OSErr GetFrontProcess(ProcessSerialNumber* PSN) {
  // When another program is to appear in front, the number given is simply one that differs from
  // this process's own, so SameProcess tells them apart.
  if (!PSN) return paramErr;
  *PSN = Knobs().inFront ? kOwnPSN : ProcessSerialNumber{0, 0x77};
  return noErr;
}

// Lists a system with a single process. Starting from kNoProcess gives this one; the next call
// gives procNotFound and sets the number back to kNoProcess, ready for a new round.
OSErr GetNextProcess(ProcessSerialNumber* PSN) {
  if (!PSN) return paramErr;
  if (PSN->highLongOfPSN == 0 && PSN->lowLongOfPSN == kNoProcess) {
    *PSN = kOwnPSN;
    return noErr;
  }
  *PSN = ProcessSerialNumber{0, kNoProcess};
  return procNotFound;
}

OSErr SameProcess(const ProcessSerialNumber* PSN1, const ProcessSerialNumber* PSN2, Boolean* result) {
  if (!PSN1 || !PSN2 || !result) return paramErr;
  // Both names of this process become one number before comparing, so kCurrentProcess equals the
  // number from GetCurrentProcess.
  auto norm = [](ProcessSerialNumber p) { return IsOwn(p) ? kOwnPSN : p; };
  const ProcessSerialNumber a = norm(*PSN1), b = norm(*PSN2);
  *result = a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
  return noErr;
}

OSErr GetProcessInformation(const ProcessSerialNumber* PSN, ProcessInfoRec* info) {
  if (!PSN || !info) return paramErr;
  if (!IsOwn(*PSN)) return procNotFound;
  static const unsigned char kName[] = "\x0BZelvoPagora";
  // The name is a Pascal string: a length byte of 11, then 11 letters. Leaving out the C
  // terminator makes 12 bytes, which the caller's buffer must have room for.
  if (info->processName) std::memcpy(info->processName, kName, sizeof kName - 1);
  info->processNumber = kOwnPSN;
  info->processType = 'APPL';
  info->processSignature = Knobs().signature;
  info->processMode = 0;
  info->processLocation = nullptr;
  info->processSize = 0;
  info->processFreeMem = 0;
  info->processLauncher = ProcessSerialNumber{0, kSystemProcess};
  info->processLaunchDate = 0;
  info->processActiveTime = 0;
  return noErr;
}

namespace tbtest {

// Handlers are removed too, so each test has to install its own afterwards.
void ResetAppleEventKnobs() {
  Knobs() = AEKnobs{};
  Handlers().clear();
  // The descriptors are plain values with no destructor, so their handles must be disposed of
  // before the queue is cleared.
  for (AppleEvent& e : Pending()) AEDisposeDesc(&e);
  Pending().clear();
}

void SetProcessInFront(bool inFront) { Knobs().inFront = inFront; }
void SetProcessSignature(OSType signature) { Knobs().signature = signature; }

}  // namespace tbtest
