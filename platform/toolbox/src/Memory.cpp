// Memory Manager stand-in.
//
// A handle is the address of a master pointer that lives in a record of its
// own; the master pointer points at the block's bytes, which come from the C
// heap.  Every handle and every non-relocatable block handed out is kept in
// a registry, so that a handle that was never ours, or one already disposed
// of, is refused with an error code (memWZErr) instead of being touched.
//
// Relocation.  An unlocked block that grows is really moved: a new block is
// allocated, the bytes are copied and the old block is freed, so a pointer
// kept across the call is a stale pointer that AddressSanitizer reports.
// MoveHHi and HLockHi move an unlocked block too.  A locked block never
// moves: it keeps the room it had when it was last placed (its capacity) and
// may shrink and grow again within that room; growing beyond it answers
// memFullErr and leaves the block as it was.  Non-relocatable blocks
// (NewPtr) follow the same rule as locked handles.  The bytes between a
// block's size and its capacity are poisoned for AddressSanitizer.
//
// The Toolbox runs on one thread, but image tiles are rendered on several
// at once and take scratch blocks here: every call that reaches the block
// registry or the counters holds one lock, and MemError is kept per thread.
#include "toolbox/Memory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "toolbox/testing.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_ASAN 1
#endif
#ifdef KELVANE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Poisoning of the unused room of a block.

void PoisonRoom(void* base, Size from, Size to) {
#ifdef KELVANE_ASAN
  if (base && to > from) __asan_poison_memory_region(static_cast<char*>(base) + from, size_t(to - from));
#else
  (void)base, (void)from, (void)to;
#endif
}

void UnpoisonRoom(void* base, Size from, Size to) {
#ifdef KELVANE_ASAN
  if (base && to > from) __asan_unpoison_memory_region(static_cast<char*>(base) + from, size_t(to - from));
#else
  (void)base, (void)from, (void)to;
#endif
}

// Like the Memory Manager's heap, the C heap keeps the memory it was given:
// large blocks come from the heap rather than from mappings of their own,
// so that blocks made and freed over and over (a tile's buffers) do not
// fault their pages in again each time.  Free memory at the heap's top
// beyond 16 MB goes back to the system: kept without limit, what one phase
// of a large job freed (a layer's source bands) would stay resident beside
// what the next phase makes (the composite's scratch).  The heap keeps 16 MB
// more than it needs when it grows or gives memory back, so that a block
// freed and made again at its top does not fault its pages in each time.
[[maybe_unused]] const bool gHeapTuned = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  return true;
}();

// The C heap block behind a handle or pointer.  Size 0 still takes one byte,
// so that an empty-but-allocated block has an address of its own.
char* RawAllocate(Size capacity, bool clear) {
  size_t n = capacity > 0 ? size_t(capacity) : 1;
  void* p = clear ? std::calloc(n, 1) : std::malloc(n);
  return static_cast<char*>(p);
}

void RawFree(char* p, Size size, Size capacity) {
  if (!p) return;
  UnpoisonRoom(p, size, capacity);
  std::free(p);
}

// ---------------------------------------------------------------------------
// Knobs of the test interface and the memory figures.

constexpr SInt32 kFigureCap = 0x7FFFFFF0;

std::recursive_mutex& ManagerMutex() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Held by every call of the manager that reaches the registry.
struct ManagerLock {
  std::lock_guard<std::recursive_mutex> guard{ManagerMutex()};
};

struct Knobs {
  SInt64 allocationCount = 0;
  SInt32 failNth = 0;  // countdown; 0 is off
  bool failAll = false;
  SInt64 failOver = -1;
  bool failTemp = false;
  SInt32 maxBlock = -1;
  SInt32 maxMem = -1;
  SInt32 freeMem = -1;
  SInt32 tempMaxMem = -1;
  SInt32 purgeCount = 0;
  bool mpInitialized = true;
};

Knobs& TheKnobs() {
  static Knobs knobs;
  return knobs;
}

// The default figure of every memory measure: the machine's physical memory,
// capped so that it fits the platform's 32-bit Size.
SInt32 DefaultFigure() {
  static const SInt32 figure = [] {
    SInt64 pages = sysconf(_SC_PHYS_PAGES);
    SInt64 pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kFigureCap;
    SInt64 bytes = pages > (SInt64(1) << 40) / pageSize ? (SInt64(1) << 40) : pages * pageSize;
    return SInt32(std::min<SInt64>(bytes, kFigureCap));
  }();
  return figure;
}

SInt32 Figure(SInt32 set) { return set >= 0 ? set : DefaultFigure(); }

// Every request for memory passes here first: it is counted, and the
// injected failures decide whether it may go on to the C heap.
bool AllocationAllowed(SInt64 bytes, bool temporary) {
  Knobs& k = TheKnobs();
  ++k.allocationCount;
  bool fail = k.failAll;
  if (k.failNth > 0 && --k.failNth == 0) fail = true;
  if (k.failOver >= 0 && bytes > k.failOver) fail = true;
  if (temporary && k.failTemp) fail = true;
  return !fail;
}

// ---------------------------------------------------------------------------
// Handles.

thread_local OSErr gMemErr = noErr;

inline void SetErr(OSErr err) { gMemErr = err; }

struct HandleRecord {
  Ptr master = nullptr;   // must stay first: the handle is its address
  Size size = 0;          // logical size in bytes
  Size capacity = 0;      // room of the block at its present address
  UInt8 state = 0;        // kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask
  bool temporary = false; // came from TempNewHandle
};

struct PtrRecord {
  Size size = 0;
  Size capacity = 0;
};

struct Registry {
  std::unordered_map<Handle, HandleRecord*> handles;
  std::unordered_map<Ptr, PtrRecord> ptrs;
  std::unordered_map<void*, size_t> aligned;
};

// Never destroyed: handles may be disposed of by static destructors of other
// files after this file's statics would have gone.
Registry& Reg() {
  static Registry* reg = new Registry;
  return *reg;
}

// The record behind a handle, or null with MemError set: nilHandleErr for a
// null handle, memWZErr for one that is not (or no longer) ours.
HandleRecord* Lookup(Handle h) {
  if (!h) {
    SetErr(nilHandleErr);
    return nullptr;
  }
  auto it = Reg().handles.find(h);
  if (it == Reg().handles.end()) {
    SetErr(memWZErr);
    return nullptr;
  }
  return it->second;
}

bool IsLocked(const HandleRecord* r) { return (r->state & kHandleLockedMask) != 0; }

// Makes a new handle record with a block of `size` bytes (or none when
// `empty`).  Null with MemError set on failure.
Handle MakeHandle(Size size, bool clear, bool temporary, bool empty) {
  const ManagerLock lock;
  if (size < 0) {
    SetErr(memSCErr);
    return nullptr;
  }
  if (!AllocationAllowed(size, temporary)) {
    SetErr(memFullErr);
    return nullptr;
  }
  auto* rec = new (std::nothrow) HandleRecord;
  if (!rec) {
    SetErr(memFullErr);
    return nullptr;
  }
  if (!empty) {
    rec->master = RawAllocate(size, clear);
    if (!rec->master) {
      delete rec;
      SetErr(memFullErr);
      return nullptr;
    }
    rec->size = rec->capacity = size;
  }
  rec->temporary = temporary;
  Handle h = &rec->master;
  Reg().handles.emplace(h, rec);
  SetErr(noErr);
  return h;
}

// Moves an unlocked block to a new address of exactly its size.  When the
// C heap cannot give the new block the old one stays where it was.
void Relocate(HandleRecord* r) {
  if (!r->master || IsLocked(r)) return;
  char* fresh = RawAllocate(r->size, false);
  if (!fresh) return;
  std::memcpy(fresh, r->master, size_t(r->size));
  RawFree(r->master, r->size, r->capacity);
  r->master = fresh;
  r->capacity = r->size;
}

// Resizes the block of a valid record.  Growing counts as an allocation and
// may fail; shrinking never fails.  Sets MemError.
OSErr ResizeRecord(HandleRecord* r, Size newSize) {
  if (newSize < 0) return SetErr(memSCErr), memSCErr;
  if (!r->master) {
    // An empty (purged) handle gets a fresh block, as ReallocateHandle would.
    if (!AllocationAllowed(newSize, r->temporary)) return SetErr(memFullErr), memFullErr;
    char* fresh = RawAllocate(newSize, false);
    if (!fresh) return SetErr(memFullErr), memFullErr;
    r->master = fresh;
    r->size = r->capacity = newSize;
    return SetErr(noErr), noErr;
  }
  if (newSize <= r->size) {
    PoisonRoom(r->master, newSize, r->size);
    r->size = newSize;
    return SetErr(noErr), noErr;
  }
  if (!AllocationAllowed(newSize, r->temporary)) return SetErr(memFullErr), memFullErr;
  if (newSize <= r->capacity) {
    // Room enough where it stands: grow in place, locked or not.
    UnpoisonRoom(r->master, r->size, newSize);
    r->size = newSize;
    return SetErr(noErr), noErr;
  }
  if (IsLocked(r)) return SetErr(memFullErr), memFullErr;
  // A moving block takes half as much room again as it had, so that a block
  // grown a little at a time (a stream being written) is not copied on every
  // step.  Sanitizer builds move on every growth instead, so that a pointer
  // kept across a growth is caught.
  Size capacity = newSize;
#ifndef KELVANE_ASAN
  const SInt64 roomy = SInt64(r->size) + r->size / 2;
  if (roomy > newSize) capacity = Size(roomy < 0x7FFFFFF0 ? roomy : 0x7FFFFFF0);
#endif
  char* fresh = RawAllocate(capacity, false);
  if (!fresh && capacity > newSize) fresh = RawAllocate(capacity = newSize, false);
  if (!fresh) return SetErr(memFullErr), memFullErr;
  std::memcpy(fresh, r->master, size_t(r->size));
  RawFree(r->master, r->size, r->capacity);
  r->master = fresh;
  r->size = newSize;
  r->capacity = capacity;
  PoisonRoom(r->master, newSize, capacity);
  return SetErr(noErr), noErr;
}

// Appends `len` bytes to a valid record.  The source may lie inside the
// block itself (a handle appended to itself): it is copied aside before the
// block moves.
OSErr AppendBytes(HandleRecord* r, const void* src, SInt32 len) {
  if (len < 0) return SetErr(memSCErr), memSCErr;
  if (len > 0 && !src) return SetErr(nilHandleErr), nilHandleErr;
  Size oldSize = r->master ? r->size : 0;
  if (SInt64(oldSize) + len > 0x7FFFFFFF) return SetErr(memFullErr), memFullErr;
  std::vector<char> aside;
  const char* from = static_cast<const char*>(src);
  if (len > 0 && r->master && from >= r->master && from < r->master + r->capacity) {
    aside.assign(from, from + len);
    from = aside.data();
  }
  OSErr err = ResizeRecord(r, oldSize + len);
  if (err != noErr) return err;
  if (len > 0) std::memcpy(r->master + oldSize, from, size_t(len));
  return noErr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles.

Handle NewHandle(Size byteCount) { return MakeHandle(byteCount, false, false, false); }

Handle NewHandleClear(Size byteCount) { return MakeHandle(byteCount, true, false, false); }

Handle NewEmptyHandle() { return MakeHandle(0, false, false, true); }

Handle TempNewHandle(Size byteCount, OSErr* resultCode) {
  const ManagerLock lock;
  Handle h = MakeHandle(byteCount, false, true, false);
  if (resultCode) *resultCode = gMemErr;
  return h;
}

void DisposeHandle(Handle h) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return;
  RawFree(r->master, r->size, r->capacity);
  Reg().handles.erase(h);
  delete r;
  SetErr(noErr);
}

Size GetHandleSize(Handle h) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return 0;
  SetErr(noErr);
  return r->master ? r->size : 0;
}

void SetHandleSize(Handle h, Size newSize) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return;
  ResizeRecord(r, newSize);
}

void EmptyHandle(Handle h) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return;
  if (IsLocked(r)) return SetErr(memPurErr);
  RawFree(r->master, r->size, r->capacity);
  r->master = nullptr;
  r->size = r->capacity = 0;
  SetErr(noErr);
}

void ReallocateHandle(Handle h, Size byteCount) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return;
  if (IsLocked(r)) return SetErr(memPurErr);
  if (byteCount < 0) return SetErr(memSCErr);
  if (!AllocationAllowed(byteCount, r->temporary)) return SetErr(memFullErr);
  char* fresh = RawAllocate(byteCount, false);
  if (!fresh) return SetErr(memFullErr);
  RawFree(r->master, r->size, r->capacity);
  r->master = fresh;
  r->size = r->capacity = byteCount;
  r->state = 0;
  SetErr(noErr);
}

Handle RecoverHandle(Ptr p) {
  const ManagerLock lock;
  if (p) {
    for (auto& [h, r] : Reg().handles) {
      if (r->master == p) {
        SetErr(noErr);
        return h;
      }
    }
  }
  SetErr(memWZErr);
  return nullptr;
}

void HLock(Handle h) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state |= kHandleLockedMask;
    SetErr(noErr);
  }
}

void HUnlock(Handle h) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state &= UInt8(~kHandleLockedMask);
    SetErr(noErr);
  }
}

void MoveHHi(Handle h) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return;
  if (IsLocked(r)) return SetErr(memLockedErr);
  if (!r->master) return SetErr(nilHandleErr);
  Relocate(r);
  SetErr(noErr);
}

void HLockHi(Handle h) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return;
  if (!r->master) return SetErr(nilHandleErr);
  Relocate(r);  // does nothing when already locked
  r->state |= kHandleLockedMask;
  SetErr(noErr);
}

SignedByte HGetState(Handle h) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return 0;
  SetErr(noErr);
  return SignedByte(r->state);
}

void HSetState(Handle h, SignedByte flags) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state = UInt8(flags) & (kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask);
    SetErr(noErr);
  }
}

void HPurge(Handle h) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state |= kHandlePurgeableMask;
    SetErr(noErr);
  }
}

void HNoPurge(Handle h) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state &= UInt8(~kHandlePurgeableMask);
    SetErr(noErr);
  }
}

void HSetRBit(Handle h) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state |= kHandleIsResourceMask;
    SetErr(noErr);
  }
}

void HClrRBit(Handle h) {
  const ManagerLock lock;
  if (HandleRecord* r = Lookup(h)) {
    r->state &= UInt8(~kHandleIsResourceMask);
    SetErr(noErr);
  }
}

bool IsHandleValid(Handle h) {
  const ManagerLock lock;
  return h && Reg().handles.count(h) != 0;
}

bool IsTempHandle(Handle h) {
  const ManagerLock lock;
  if (!h) return false;
  auto it = Reg().handles.find(h);
  return it != Reg().handles.end() && it->second->temporary;
}

// ---------------------------------------------------------------------------
// Copying into and between handles.

OSErr HandToHand(Handle* theHndl) {
  const ManagerLock lock;
  if (!theHndl) return SetErr(nilHandleErr), nilHandleErr;
  HandleRecord* r = Lookup(*theHndl);
  if (!r) return gMemErr;
  if (!r->master) return SetErr(nilHandleErr), nilHandleErr;
  Handle copy = MakeHandle(r->size, false, false, false);
  if (!copy) return gMemErr;
  if (r->size > 0) std::memcpy(*copy, r->master, size_t(r->size));
  *theHndl = copy;
  return noErr;
}

OSErr HandAndHand(Handle hand1, Handle hand2) {
  const ManagerLock lock;
  HandleRecord* src = Lookup(hand1);
  if (!src) return gMemErr;
  if (!src->master) return SetErr(nilHandleErr), nilHandleErr;
  HandleRecord* dst = Lookup(hand2);
  if (!dst) return gMemErr;
  return AppendBytes(dst, src->master, src->size);
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, SInt32 size) {
  const ManagerLock lock;
  if (!dstHndl) return SetErr(nilHandleErr), nilHandleErr;
  *dstHndl = nullptr;
  if (size < 0) return SetErr(memSCErr), memSCErr;
  if (size > 0 && !srcPtr) return SetErr(nilHandleErr), nilHandleErr;
  Handle h = MakeHandle(size, false, false, false);
  if (!h) return gMemErr;
  if (size > 0) std::memcpy(*h, srcPtr, size_t(size));
  *dstHndl = h;
  return noErr;
}

OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, SInt32 size) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(dstHndl);
  if (!r) return gMemErr;
  if (size < 0) return SetErr(memSCErr), memSCErr;
  if (size > 0 && !srcPtr) return SetErr(nilHandleErr), nilHandleErr;
  // The source may be the handle's own bytes.
  std::vector<char> aside(static_cast<const char*>(srcPtr), static_cast<const char*>(srcPtr) + size);
  OSErr err = ResizeRecord(r, size);
  if (err != noErr) return err;
  if (size > 0) std::memcpy(r->master, aside.data(), size_t(size));
  return noErr;
}

OSErr PtrAndHand(const void* ptr1, Handle hand2, SInt32 size) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(hand2);
  if (!r) return gMemErr;
  return AppendBytes(r, ptr1, size);
}

// Munger: in the handle, starting at `offset`, finds the target (ptr1,
// len1) and replaces it with the replacement (ptr2, len2).
// - ptr1 null: no search; the target is the len1 bytes at offset (len1
//   negative: everything from offset to the end; len1 0: nothing, so the
//   replacement is inserted at offset).
// - ptr1 given: the first occurrence of its len1 bytes at or after offset;
//   len1 0 matches at offset itself.
// - ptr2 null: nothing is replaced; the answer is the offset of the target.
// - otherwise the answer is the offset just past the inserted replacement;
//   len2 0 deletes the target.
// A negative answer means the target was not found, the offset lies beyond
// the end, or (MemError memFullErr) the handle could not grow.
SInt32 Munger(Handle h, SInt32 offset, const void* ptr1, SInt32 len1, const void* ptr2, SInt32 len2) {
  const ManagerLock lock;
  HandleRecord* r = Lookup(h);
  if (!r) return -1;
  const Size size = r->master ? r->size : 0;
  if (offset < 0 || offset > size || (ptr2 && len2 < 0) || (ptr1 && len1 < 0)) {
    SetErr(noErr);
    return -1;
  }
  SInt32 at = offset;
  SInt32 targetLen;
  if (!ptr1) {
    targetLen = len1 < 0 ? size - offset : std::min<SInt32>(len1, size - offset);
  } else {
    targetLen = len1;
    if (len1 > size - offset) {
      SetErr(noErr);
      return -1;
    }
    if (len1 > 0) {
      const char* base = r->master;
      const char* hit = std::search(base + offset, base + size, static_cast<const char*>(ptr1),
                                    static_cast<const char*>(ptr1) + len1);
      if (hit == base + size) {
        SetErr(noErr);
        return -1;
      }
      at = SInt32(hit - base);
    }
  }
  if (!ptr2) {
    SetErr(noErr);
    return at;
  }
  // The replacement may point into the handle: keep a copy before moving.
  std::vector<char> repl(static_cast<const char*>(ptr2), static_cast<const char*>(ptr2) + len2);
  const SInt64 newSize = SInt64(size) - targetLen + len2;
  if (newSize > 0x7FFFFFFF) {
    SetErr(memFullErr);
    return -1;
  }
  const SInt32 tailFrom = at + targetLen;
  const SInt32 tailLen = size - tailFrom;
  if (len2 > targetLen) {
    if (ResizeRecord(r, Size(newSize)) != noErr) return -1;
    if (tailLen > 0) std::memmove(r->master + at + len2, r->master + tailFrom, size_t(tailLen));
  } else {
    if (tailLen > 0) std::memmove(r->master + at + len2, r->master + tailFrom, size_t(tailLen));
    if (r->master) ResizeRecord(r, Size(newSize));
  }
  if (len2 > 0) std::memcpy(r->master + at, repl.data(), size_t(len2));
  SetErr(noErr);
  return at + len2;
}

// ---------------------------------------------------------------------------
// Non-relocatable blocks.

namespace {

// A registered non-relocatable block; `clear` takes it zeroed from the C
// heap (calloc), which costs no pass over fresh pages.
Ptr MakePtr(Size byteCount, bool clear) {
  const ManagerLock lock;
  if (byteCount < 0) return SetErr(memSCErr), nullptr;
  if (!AllocationAllowed(byteCount, false)) return SetErr(memFullErr), nullptr;
  Ptr p = RawAllocate(byteCount, clear);
  if (!p) return SetErr(memFullErr), nullptr;
  Reg().ptrs[p] = PtrRecord{byteCount, byteCount};
  SetErr(noErr);
  return p;
}

}  // namespace

Ptr NewPtr(Size byteCount) { return MakePtr(byteCount, false); }

Ptr NewPtrClear(Size byteCount) { return MakePtr(byteCount, true); }

void DisposePtr(Ptr p) {
  const ManagerLock lock;
  if (!p) return SetErr(nilHandleErr);
  auto it = Reg().ptrs.find(p);
  if (it == Reg().ptrs.end()) return SetErr(memWZErr);
  RawFree(p, it->second.size, it->second.capacity);
  Reg().ptrs.erase(it);
  SetErr(noErr);
}

Size GetPtrSize(Ptr p) {
  const ManagerLock lock;
  if (!p) return SetErr(nilHandleErr), 0;
  auto it = Reg().ptrs.find(p);
  if (it == Reg().ptrs.end()) return SetErr(memWZErr), 0;
  SetErr(noErr);
  return it->second.size;
}

void SetPtrSize(Ptr p, Size newSize) {
  const ManagerLock lock;
  if (!p) return SetErr(nilHandleErr);
  auto it = Reg().ptrs.find(p);
  if (it == Reg().ptrs.end()) return SetErr(memWZErr);
  if (newSize < 0) return SetErr(memSCErr);
  PtrRecord& rec = it->second;
  if (newSize > rec.size) {
    if (!AllocationAllowed(newSize, false) || newSize > rec.capacity) return SetErr(memFullErr);
    UnpoisonRoom(p, rec.size, newSize);
  } else {
    PoisonRoom(p, newSize, rec.size);
  }
  rec.size = newSize;
  SetErr(noErr);
}

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount) {
  if (byteCount > 0 && srcPtr && destPtr && srcPtr != destPtr) std::memmove(destPtr, srcPtr, size_t(byteCount));
  SetErr(noErr);
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount) { BlockMove(srcPtr, destPtr, byteCount); }

void BlockZero(void* destPtr, Size byteCount) {
  if (byteCount > 0 && destPtr) std::memset(destPtr, 0, size_t(byteCount));
}

OSErr MemError() { return gMemErr; }

// ---------------------------------------------------------------------------
// Heap figures and purging.

Size TempMaxMem(Size* grow) {
  const ManagerLock lock;
  if (grow) *grow = 0;
  SetErr(noErr);
  return Figure(TheKnobs().tempMaxMem);
}

SInt32 TempFreeMem() {
  const ManagerLock lock;
  SetErr(noErr);
  return Figure(TheKnobs().tempMaxMem);
}

Size MaxMem(Size* grow) {
  const ManagerLock lock;
  if (grow) *grow = 0;
  SetErr(noErr);
  return Figure(TheKnobs().maxMem);
}

SInt32 MaxBlock() {
  const ManagerLock lock;
  SetErr(noErr);
  return Figure(TheKnobs().maxBlock);
}

SInt32 FreeMem() {
  const ManagerLock lock;
  SetErr(noErr);
  return Figure(TheKnobs().freeMem);
}

// Purges every purgeable, unlocked handle: its block is freed and its master
// pointer becomes null (an empty handle), as the platform does when it needs
// room.  The stand-in has no reason to keep some and purge others, so the
// amount asked for does not limit the purge.
void PurgeMem(Size cbNeeded) {
  const ManagerLock lock;
  (void)cbNeeded;
  ++TheKnobs().purgeCount;
  for (auto& [h, r] : Reg().handles) {
    if ((r->state & kHandlePurgeableMask) && !IsLocked(r) && r->master) {
      RawFree(r->master, r->size, r->capacity);
      r->master = nullptr;
      r->size = r->capacity = 0;
    }
  }
  SetErr(noErr);
}

// The C heap compacts itself; only the call is counted.
void CompactMem(Size cbNeeded) {
  const ManagerLock lock;
  (void)cbNeeded;
  ++TheKnobs().purgeCount;
  SetErr(noErr);
}

// ---------------------------------------------------------------------------
// Multiprocessing Services aligned blocks.

void* MPAllocateAligned(ByteCount size, UInt8 alignment, OptionBits options) {
  if (alignment > 16) return nullptr;
  size_t align = size_t(1) << alignment;
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  {
    const ManagerLock lock;
    if (!AllocationAllowed(SInt64(size), false)) return nullptr;
  }
  size_t bytes = size > 0 ? size_t(size) : 1;
  bytes = (bytes + align - 1) / align * align;
  // The block is made and cleared outside the manager's lock: clearing a
  // large block (its pages faulted in one by one) would otherwise hold up
  // every other thread's allocations meanwhile.
  void* p = std::aligned_alloc(align, bytes);
  if (!p) return nullptr;
  if (options & kMPAllocateClearMask) std::memset(p, 0, bytes);
  const ManagerLock lock;
  Reg().aligned[p] = bytes;
  return p;
}

// Frees a block from MPAllocateAligned; null and blocks that are not ours
// are ignored.
void MPFree(void* object) {
  const ManagerLock lock;
  if (!object) return;
  auto it = Reg().aligned.find(object);
  if (it == Reg().aligned.end()) return;
  Reg().aligned.erase(it);
  std::free(object);
}

Boolean MPIsFullyInitialized() { return TheKnobs().mpInitialized; }

// ---------------------------------------------------------------------------
// Test knobs of the Memory Manager.

namespace tbtest {

void ResetMemoryKnobs() {
  TheKnobs() = Knobs{};
  gMemErr = noErr;
}

void FailNthAllocation(SInt32 n) { TheKnobs().failNth = n > 0 ? n : 0; }
void FailAllAllocations(bool fail) { TheKnobs().failAll = fail; }
void FailAllocationsOver(SInt64 bytes) { TheKnobs().failOver = bytes < 0 ? -1 : bytes; }
void FailTempAllocations(bool fail) { TheKnobs().failTemp = fail; }
SInt64 AllocationCount() { return TheKnobs().allocationCount; }

void SetMaxBlock(SInt32 bytes) { TheKnobs().maxBlock = bytes < 0 ? -1 : std::min(bytes, kFigureCap); }
void SetMaxMem(SInt32 bytes) { TheKnobs().maxMem = bytes < 0 ? -1 : std::min(bytes, kFigureCap); }
void SetFreeMem(SInt32 bytes) { TheKnobs().freeMem = bytes < 0 ? -1 : std::min(bytes, kFigureCap); }
void SetTempMaxMem(SInt32 bytes) { TheKnobs().tempMaxMem = bytes < 0 ? -1 : std::min(bytes, kFigureCap); }
SInt32 PurgeMemCount() { return TheKnobs().purgeCount; }

void SetMPFullyInitialized(bool initialized) { TheKnobs().mpInitialized = initialized; }

SInt32 LiveHandleCount() { return SInt32(Reg().handles.size()); }

}  // namespace tbtest
