/*
 * Manages two separate kinds of memory: plain arrays, and resizable blocks that callers know only
 * by an opaque pointer. A block pointer is either the address just past a size prefix or a Memory
 * Manager handle, and the block functions ask UseMalloc which of the two they were given. Both
 * creation functions go through NewBlock, while Read, Write and Memset reach the data through
 * BlockAccess. An array belongs to free and a block to DisposeVHandle; the two must not be mixed,
 * since a heap block's address is not the start of its allocation.
 */
#include "foundation/MemoryServices.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/PurgeRegistry.h"
#include "foundation/Utilities.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

namespace {

// The process-wide memory model (mem::kMemoryModel...).  Decided on first
// use by whichever thread asks first; threads that ask at the same time
// decide the same.
std::atomic<SInt32> gMemoryModel{mem::kMemoryModelUndecided};

// The application heap must keep this much free when a block is taken from
// it in the handle model.
constexpr SInt64 kHeapHeadroom = 2097152;

// Heap-model blocks: the size as a 32-bit value in the 4 bytes before the
// block address.
constexpr SInt32 kPrefixBytes = 4;

// A failing Gestalt call counts as absent; otherwise the lowest bit of the response decides.
bool CompatibilityEnvironmentPresent() {
  SInt32 response = 0;
  return Gestalt(gestaltBugFixAttrsThree, &response) == noErr && (response & 1) != 0;
}

char* PrefixOf(void* block) { return static_cast<char*>(block) - kPrefixBytes; }

// Valid only for a non-null heap-model block. The size is copied out bytewise, so the prefix needs
// no particular alignment.
SInt32 StoredSize(void* block) {
  SInt32 size;
  std::memcpy(&size, PrefixOf(block), sizeof(size));
  return size;
}

// True when [offset, offset + length) lies inside a block of `size` bytes.
bool RangeInside(SInt32 offset, SInt32 length, SInt32 size) {
  // The sum is taken in 64 bits because offset 2147483647 plus length 1 would overflow 32. For a
  // size of 10, offset 6 with length 4 passes and length 5 is refused.
  if (offset < 0 || length < 0) return false;
  return SInt64(offset) + SInt64(length) <= SInt64(size);
}

// Holds a block's data in place for one copy and puts the handle's lock
// state back afterwards, so a block the caller has locked stays locked.
class BlockAccess {
public:
  explicit BlockAccess(void* block) : mHandle(nullptr), mState(0), mData(nullptr) {
    if (UseMalloc()) {
      mData = static_cast<char*>(block);
    } else {
      mHandle = static_cast<Handle>(block);
      mState = HGetState(mHandle);
      // Locking comes before the master pointer is read, since an unlocked block may move and
      // leave mData stale. The state is saved first because locks do not nest: a plain HUnlock at
      // the end would also undo the caller's lock.
      HLock(mHandle);
      mData = *mHandle;
    }
  }
  ~BlockAccess() {
    if (mHandle) HSetState(mHandle, mState);
  }
  BlockAccess(const BlockAccess&) = delete;
  BlockAccess& operator=(const BlockAccess&) = delete;
  char* data() const { return mData; }

private:
  Handle mHandle;
  SignedByte mState;
  char* mData;
};

}  // namespace

bool UseMalloc() {
  // Relaxed order is enough, as the model is a single number that publishes no other data.
  SInt32 model = gMemoryModel.load(std::memory_order_relaxed);
  if (model == mem::kMemoryModelUndecided) {
    SInt32 version = 0;
    const OSErr err = Gestalt(gestaltSystemVersion, &version);
    if (err != noErr) {
      // The model stays undecided; the next call asks again.
      LOGPROC("Gestalt passed back error %i", int(err));
      return false;
    }
    // System version 0x1000 and above selects the heap model outright; a lower one such as 0x0922
    // does so only when the compatibility environment is present.
    model = version > 0x0FFF || CompatibilityEnvironmentPresent() ? mem::kMemoryModelHeap : mem::kMemoryModelHandle;
    gMemoryModel.store(model, std::memory_order_relaxed);
  }
  return model == mem::kMemoryModelHeap;
}

SInt32 CallImageEngineToPurgeMemory(SInt32 bytes) { return CPurgeRegistry::PurgeMemory(bytes, false); }

namespace mem {

void SetMemoryModelForTesting(SInt32 model) { gMemoryModel.store(model, std::memory_order_relaxed); }

unsigned char* alloc(SInt32 n) {
  // Two bytes more than asked, counted in 64 bits so that no size wraps.
  const SInt64 total = SInt64(n) + 2;
  if (n >= 0 && total <= INT32_MAX) {
    if (Ptr p = NewPtr(static_cast<Size>(total))) return reinterpret_cast<unsigned char*>(p);
    if (void* paged = GetPagedMem(n)) return static_cast<unsigned char*>(paged);
  }
  // Reached also for a negative n, which skips both allocation attempts.
  throw CLoggingException("alloc", "insufficient RAM to garner %" PRId64 " bytes.", total);
}

void free(void* p) {
  if (p) DisposePtr(static_cast<Ptr>(p));
}

void* realloc(SInt32 oldSize, SInt32 newSize, void* p) {
  if (!p) return nullptr;
  // If alloc throws, p has not been touched and the caller still owns it. The call to free below
  // is mem::free, which pairs with alloc.
  unsigned char* fresh = alloc(newSize);
  const SInt32 keep = std::min(oldSize, newSize);
  if (keep > 0) std::memcpy(fresh, p, static_cast<size_t>(keep));
  free(p);
  return fresh;
}

void* GetPagedMem(SInt32) { return nullptr; }

namespace {

// GetNewHandle and GetNewClearedHandle: `clear` asks for a zeroed block.
void* NewBlock(SInt32 size, bool& isTemporary, bool mayUseTemporary, bool clear) {
  isTemporary = false;
  if (size < 0) return nullptr;

  if (UseMalloc()) {
    // The prefix counts towards the 32-bit limit, so the largest heap block is 2147483643 bytes.
    if (SInt64(size) + kPrefixBytes > INT32_MAX) return nullptr;
    Ptr p = clear ? NewPtrClear(size + kPrefixBytes) : NewPtr(size + kPrefixBytes);
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof(size));
    return p + kPrefixBytes;
  }

  Size grow = 0;
  const SInt64 heap = MaxMem(&grow);
  SInt64 temp = 0;
  if (mayUseTemporary && !CompatibilityEnvironmentPresent()) temp = TempMaxMem(&grow);

  const bool heapUsable = heap >= SInt64(size) + kHeapHeadroom;
  const bool tempUsable = temp >= size;

  enum { kNone, kHeap, kTemp } source = kNone;
  // Prefers the larger source after setting the headroom aside, and falls back to the other if the
  // first cannot hold the block. With heap 10000000, temporary memory is tried first from 7902848
  // bytes upwards.
  if (temp < heap - kHeapHeadroom) {
    source = heapUsable ? kHeap : (tempUsable ? kTemp : kNone);
  } else {
    source = tempUsable ? kTemp : (heapUsable ? kHeap : kNone);
  }

  Handle h = nullptr;
  if (source == kTemp) {
    OSErr err = noErr;
    h = TempNewHandle(size, &err);
    if (!h) return nullptr;
    isTemporary = true;
    // Temporary memory has no cleared form.
    if (clear && size > 0) std::memset(*h, 0, static_cast<size_t>(size));
  } else if (source == kHeap) {
    h = clear ? NewHandleClear(size) : NewHandle(size);
    if (!h) return nullptr;
  } else {
    return nullptr;
  }
  // Moving the block to the top of its heap keeps it from splitting the free space once it is
  // locked.
  MoveHHi(h);
  return h;
}

}  // namespace

void* GetNewHandle(SInt32 size, bool& isTemporary, bool mayUseTemporary) {
  return NewBlock(size, isTemporary, mayUseTemporary, false);
}

void* GetNewClearedHandle(SInt32 size, bool& isTemporary, bool mayUseTemporary) {
  return NewBlock(size, isTemporary, mayUseTemporary, true);
}

// The address holds in the handle model only until Unlock. Locks are not counted, so one Unlock
// ends any number of Lock calls.
void* Lock(void* block) {
  if (!block) return nullptr;
  if (UseMalloc()) return block;
  Handle h = static_cast<Handle>(block);
  HLock(h);
  return *h;
}

void Unlock(void* block) {
  if (!block || UseMalloc()) return;
  HUnlock(static_cast<Handle>(block));
}

SInt32 GetVHandleSize(void* block) {
  if (!block) return 0;
  if (UseMalloc()) return StoredSize(block);
  return GetHandleSize(static_cast<Handle>(block));
}

OSErr SetVHandleSize(void*& block, SInt32 size) {
  if (size <= 0) {
    throw CLoggingException("SetVHandleSize", "Illegal requested handle size of %" PRId32 " bytes", size);
  }
  if (UseMalloc()) {
    if (!block || SInt64(size) + kPrefixBytes > INT32_MAX) return 1;
    // The old block is released only after the new one is filled, so a failed allocation leaves it
    // intact. On success the block's address changes and other copies of the old pointer are dead;
    // in the handle model the handle itself stays the same.
    Ptr p = NewPtr(size + kPrefixBytes);
    if (!p) return 1;
    const SInt32 keep = std::min(StoredSize(block), size);
    std::memcpy(p + kPrefixBytes, block, static_cast<size_t>(keep));
    std::memcpy(p, &size, sizeof(size));
    DisposePtr(PrefixOf(block));
    block = p + kPrefixBytes;
    return 0;
  }
  if (!block) return nilHandleErr;
  SetHandleSize(static_cast<Handle>(block), size);
  // MemError reports the latest Memory Manager call, so nothing may come between it and
  // SetHandleSize.
  return MemError();
}

void DisposeVHandle(void*& block) {
  if (!block) return;
  if (UseMalloc()) {
    // The allocation starts at the prefix, so that address must be given back.
    DisposePtr(PrefixOf(block));
  } else {
    DisposeHandle(static_cast<Handle>(block));
  }
  block = nullptr;
}

void Read(void* block, SInt32 offset, SInt32 length, void* destination) {
  if (!block || !destination) return;
  if (!RangeInside(offset, length, GetVHandleSize(block)) || length == 0) return;
  BlockAccess access(block);
  if (access.data()) std::memcpy(destination, access.data() + offset, static_cast<size_t>(length));
}

void Write(void* block, SInt32 offset, SInt32 length, const void* source) {
  if (!block || !source) return;
  if (!RangeInside(offset, length, GetVHandleSize(block)) || length == 0) return;
  BlockAccess access(block);
  if (access.data()) std::memcpy(access.data() + offset, source, static_cast<size_t>(length));
}

void Memset(void* block, unsigned char value) {
  if (!block) return;
  const SInt32 size = GetVHandleSize(block);
  if (size <= 0) return;
  BlockAccess access(block);
  if (access.data()) std::memset(access.data(), value, static_cast<size_t>(size));
}

}  // namespace mem
