// SChannelCacheInfo: the channel record, its creation and placement, byte
// access, residency (moving the bytes between memory and the disk cache) and
// the preview hook.
#include "channels/SChannelCacheInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "channels/ChannelStoreSupport.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

using channelstore::kMaxCacheFileLength;
using channelstore::RoundUp512;
using channelstore::RowBytesOf;

namespace {

// Work buffers of the bulk operations never exceed this.
constexpr SInt32 kMaxWorkBuffer = 524288;
// What a bulk operation falls back to when not even a small buffer can be
// had from the heap.
constexpr SInt32 kStackChunk = 4096;

// Writes of disk areas this thread has begun and not ended (of any channel).
// A thread with one of its own never waits for writers of an area: it could
// be waiting for itself, or for a thread that waits for it.
thread_local SInt32 tAreaWritesHeld = 0;

// Times a channel is brought in for a caller that needs it in memory before
// the caller is told there is no room (each time another thread sent it out
// again before it was pinned).
constexpr int kBringInAttempts = 8;

// A work buffer of up to `wanted` bytes from ApplyForMem, or a stack buffer
// when memory has run out; freed when the scope ends.
class WorkBuffer {
public:
  explicit WorkBuffer(SInt64 wanted) : mHeap(nullptr), mSize(0) {
    SInt32 size = SInt32(std::min<SInt64>(std::max<SInt64>(wanted, 1), kMaxWorkBuffer));
    mHeap = ApplyForMem(size);
    mSize = mHeap ? size : kStackChunk;
  }
  ~WorkBuffer() { mem::free(mHeap); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  unsigned char* data() { return mHeap ? mHeap : mStack; }
  SInt32 size() const { return mSize; }

private:
  unsigned char* mHeap;
  SInt32 mSize;
  unsigned char mStack[kStackChunk];
};

}  // namespace

// ---------------------------------------------------------------------------
// The memory budget

namespace {

constexpr SInt64 kDefaultBudget = SInt64(64) << 20;

std::atomic<SInt64> gResidentBytes{0};
std::atomic<SInt64> gBudgetSet{0};

SInt64 DefaultBudget() {
  static const SInt64 budget = [] {
    if (const char* text = std::getenv("KELVANE_CHANNEL_MEMORY")) {
      char* end = nullptr;
      const int64_t mib = std::strtoll(text, &end, 10);
      if (end != text && *end == 0 && mib >= 1 && mib <= 1048576) return SInt64(mib) << 20;
    }
    return kDefaultBudget;
  }();
  return budget;
}

}  // namespace

SInt64 SChannelCacheInfo::ResidentBytesEverywhere() { return gResidentBytes.load(); }

SInt64 SChannelCacheInfo::ResidentBudget() {
  const SInt64 set = gBudgetSet.load();
  return set > 0 ? set : DefaultBudget();
}

void SChannelCacheInfo::SetResidentBudget(SInt64 bytes) { gBudgetSet.store(bytes > 0 ? bytes : 0); }

bool SChannelCacheInfo::WithinBudget(SInt64 bytes) { return gResidentBytes.load() + bytes <= ResidentBudget(); }

bool SChannelCacheInfo::ReserveBudget(SInt64 bytes) {
  if (bytes <= 0) return true;
  const SInt64 budget = ResidentBudget();
  SInt64 held = gResidentBytes.load();
  do {
    if (held + bytes > budget) return false;
  } while (!gResidentBytes.compare_exchange_weak(held, held + bytes));
  return true;
}

void SChannelCacheInfo::ReturnBudget(SInt64 bytes) {
  if (bytes > 0) gResidentBytes.fetch_sub(bytes);
}

namespace {

// Budget taken for a block being made; handed back unless the block became a
// channel's (whose count then holds it).
class BudgetReservation {
public:
  explicit BudgetReservation(SInt64 bytes)
      : mBytes(SChannelCacheInfo::ReserveBudget(bytes) ? std::max<SInt64>(bytes, 0) : -1) {}
  ~BudgetReservation() {
    if (mBytes > 0) SChannelCacheInfo::ReturnBudget(mBytes);
  }
  BudgetReservation(const BudgetReservation&) = delete;
  BudgetReservation& operator=(const BudgetReservation&) = delete;
  bool Taken() const { return mBytes >= 0; }
  // The bytes taken, now the caller's to count.
  SInt64 HandOver() {
    const SInt64 bytes = std::max<SInt64>(mBytes, 0);
    mBytes = 0;
    return bytes;
  }

private:
  SInt64 mBytes;
};

}  // namespace

SInt64 SChannelCacheInfo::HeldBytes() const { return mHandle ? SInt64(mem::GetVHandleSize(mHandle)) : 0; }

void SChannelCacheInfo::Recount() const {
  const SInt64 held = HeldBytes();
  if (held != mCounted) {
    gResidentBytes.fetch_add(held - mCounted);
    mCounted = held;
  }
}

unsigned char* ApplyForMem(SInt32& size) {
  if (size > kMaxWorkBuffer) size = kMaxWorkBuffer;
  while (size > 0) {
    try {
      return mem::alloc(size);
    } catch (...) {
      size /= 2;
    }
  }
  size = 0;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Construction and destruction

SChannelCacheInfo::SChannelCacheInfo(ScratchObj* owner)
    : mCacheStream(nullptr),
      mHandle(nullptr),
      mChannelLength(0),
      mDirty(false),
      mLocked(false),
      mInSystemMemory(false),
      mFlags(1),
      mCurve(nullptr),
      mOwner(owner),
      mWidth(0),
      mHeight(0),
      mDepth(0),
      mScratchOffset(-1),
      mRowBytes(0),
      mAreaRecorded(false) {}

SChannelCacheInfo::~SChannelCacheInfo() {
  DropBlock();
  mem::free(mCurve);
  mCurve = nullptr;
  if (mOwner && mAreaRecorded && mScratchOffset != -1) {
    try {
      mOwner->ReleaseScratchArea(mScratchOffset);
    } catch (const CException& e) {
      LOGPROC("failed. %s", e.what());
    } catch (...) {
      LOGPROC("failed.");
    }
  }
}

void SChannelCacheInfo::DropBlock() const {
  mem::DisposeVHandle(mHandle);
  mInSystemMemory = false;
  Recount();
}

SChannelCacheInfo* CreateChannelInfo(ScratchObj* owner, SInt32 width, SInt32 height, SInt32 depth,
                                     LStream* stream, TNewChannelFlags flags, bool inMemory, double scale,
                                     unsigned char* data, SInt32 x, SInt32 y) {
  std::unique_ptr<SChannelCacheInfo> info(new SChannelCacheInfo(owner));
  info->Init(width, height, depth, stream, flags, inMemory, scale, data, x, y);
  return info.release();
}

SChannelCacheInfo* CreateChannelInfo(ScratchObj* owner, LStream& stream, LStream* cache, unsigned char*) {
  std::unique_ptr<SChannelCacheInfo> info(new SChannelCacheInfo(owner));
  info->Init(stream, cache);
  return info.release();
}

// ---------------------------------------------------------------------------
// Set-up

void SChannelCacheInfo::Init(SInt32 width, SInt32 height, SInt32 depth, LStream* cacheStream,
                             TNewChannelFlags flags, bool inMemory, double scale, unsigned char* data,
                             SInt32 x, SInt32 y) {
  if (width < 0) throw CLoggingException("Init", "Illegal width on channel dimension");
  if (height < 0) throw CLoggingException("Init", "Illegal height on channel dimension");
  // The store's samples are 1, 8 or 16 bits; any other depth cannot be read
  // or written by its operations.
  if (depth != 1 && depth != 8 && depth != 16) throw CLoggingException("Init", "Illegal depth on channel dimension");
  const SInt64 rowBytes = RowBytesOf(width, depth);
  const SInt64 length = rowBytes * SInt64(height);
  if (rowBytes > kMaxCacheFileLength || length > kMaxCacheFileLength) {
    throw CLoggingException("Init", "channel of %" PRId32 " x %" PRId32 " samples of %" PRId32
                            " bits passes the 2 GB limit of the disk cache",
                            width, height, depth);
  }
  if (!cacheStream) throw CLoggingException("Init", "the channel store has no disk cache");

  mCacheStream = cacheStream;
  mDepth = depth;
  mHeight = height;
  mFlags = flags & ~TNewChannelFlags(kNewChannelWrittenByCaller);
  SetWidth(width);
  mChannelLength = SInt32(length);

  InitDiskCacheOffset(scale, data, x, y);

  // A channel its creator overwrites whole starts as zeros wherever it is
  // made (it is never read before it is written; zeros cost nothing on
  // disk either).
  const unsigned char fill = (flags & (kNewChannelZeroFill | kNewChannelWrittenByCaller)) ? 0x00 : 0xFF;
  // Beyond the memory budget the channel is made on disk.
  BudgetReservation reservation(inMemory ? mChannelLength : 0);
  if (!reservation.Taken()) inMemory = false;
  if (inMemory) {
    bool inSystem = false;
    // A channel of zeros takes a zeroed block: defined bytes without a pass
    // of their own.
    const bool cleared = fill == 0x00;
    mHandle = cleared ? mem::GetNewClearedHandle(mChannelLength, inSystem, true)
                      : mem::GetNewHandle(mChannelLength, inSystem, true);
    if (mHandle) {
      mInSystemMemory = inSystem;
      // Every depth starts with the fill value, as on disk, so that a
      // channel's content never depends on where it was made.
      if (!cleared) mem::Memset(mHandle, fill);
      mDirty = true;
      mCounted += reservation.HandOver();
      Recount();
    }
  }
  if (!mHandle) {
    // The area's content is the channel's content while it is not resident.
    // A failure here must not leave a channel whose bytes are whatever the
    // file held before: it passes on, and the store does not register the
    // channel.
    try {
      FillChannelBytes(0, mChannelLength, fill);
    } catch (const CException& e) {
      throw CLoggingException("Init", "could not fill the channel's disk area. [%s]", e.what());
    }
  }
  if (mOwner) {
    // An area without bytes is not entered (and so never released: another
    // channel's area may start at the same offset).
    mOwner->RecordScratchArea(mScratchOffset, mChannelLength);
    mAreaRecorded = mChannelLength > 0;
  }
}

void SChannelCacheInfo::InitDiskCacheOffset(double, unsigned char*, SInt32, SInt32) {
  if (!mCacheStream) throw CLoggingException("InitDiskCacheOffset", "the channel store has no disk cache");
  const SInt64 slot = mOwner ? mOwner->FindSlotInCacheFile(mChannelLength) : -1;
  if (slot >= 0) {
    mScratchOffset = SInt32(slot);
    return;
  }
  const SInt64 end = RoundUp512(mCacheStream->GetLength());
  if (end + SInt64(mChannelLength) > kMaxCacheFileLength) {
    throw CLoggingException("InitDiskCacheOffset", "Disk cache has grown greater than 2Gb maximum!");
  }
  mCacheStream->SetLength(SInt32(end + mChannelLength));
  mScratchOffset = SInt32(end);
}

void SChannelCacheInfo::SetWidth(SInt32 width) {
  mWidth = width;
  mRowBytes = SInt32(RowBytesOf(width, mDepth));
}

SInt32 SChannelCacheInfo::SetSize(SInt32 width, SInt32 height) {
  if (width < 1 || height < 1) throw CLoggingException("SetSize", "called with illegal dimensions");
  const SInt64 rowBytes = RowBytesOf(width, mDepth);
  const SInt64 length = rowBytes * SInt64(height);
  if (length > kMaxCacheFileLength) throw CLoggingException("SetSize", "called with illegal dimensions");
  // A pinned block is kept (as long as it holds the new length), so the
  // claim does not refuse one.
  const GeometryChange change(*this, "SetSize", false);
  {
    // The pin is looked at and the block freed in one step: a reader that
    // pins the block meanwhile keeps it.
    const std::lock_guard<std::mutex> guard(mResidency);
    if (mHandle) {
      if (!mLocked && mPins.load() == 0) {
        DropBlock();
      } else if (length > mem::GetVHandleSize(mHandle)) {
        // A pinned block is being read or written through its address; it
        // can neither be freed nor grown (growing may move it).
        throw CLoggingException("SetSize", "lockedInMem");
      }
    }
  }
  Reset();
  SInt32 result = 0;
  if (length > mChannelLength) result = RepositionChannelOnScratch(SInt32(length));
  {
    // The purge on another thread reads the length under the lock.
    const std::lock_guard<std::mutex> guard(mResidency);
    SetDimensionsLocked(width, height, SInt32(length));
  }
  MarkChanged();
  return result;
}

bool SChannelCacheInfo::Resize(SInt32 length) {
  if (length < 0) throw CLoggingException("Resize", "Illegal length %" PRId32, length);
  const GeometryChange change(*this, "Resize", false);
  bool movedOut = false;
  bool moveOut = false;
  {
    // The block is resized under the lock: the purge on another thread
    // looks at it there.
    const std::lock_guard<std::mutex> guard(mResidency);
    if (mHandle) {
      const SInt32 present = mem::GetVHandleSize(mHandle);
      if (length != present) {
        if (mLocked || mPins.load() > 0) throw CLoggingException("Resize", "lockedInMem");
        moveOut = mem::SetVHandleSize(mHandle, std::max<SInt32>(length, 1)) != 0;
        Recount();
      }
    }
  }
  if (moveOut) {
    // The claim keeps the purge from it, and Virtualise from it too: the
    // block is written out and dropped here.
    const std::lock_guard<std::mutex> guard(mResidency);
    WriteOutLocked();
    DropBlock();
    movedOut = true;
  }
  // Whatever holds the bytes, the disk area must be able to take them when
  // the channel is next moved out.
  EnsureAreaCapacity(length);
  MarkChanged();
  return movedOut;
}

void SChannelCacheInfo::EnsureAreaCapacity(SInt32 length) {
  if (!mOwner || mScratchOffset < 0) return;
  const auto& areas = mOwner->ScratchAreas();
  const auto it = areas.find(mScratchOffset);
  const SInt64 capacity = (mAreaRecorded && it != areas.end()) ? it->second : mChannelLength;
  if (length <= capacity) return;

  const SInt32 oldOffset = mScratchOffset;
  const bool oldRecorded = mAreaRecorded;
  SInt32 newOffset = -1;
  mOwner->RepositionChannel(mCacheStream, newOffset, length);
  // Carry the bytes the area held over, chunk by chunk.
  const SInt32 keep = std::min(mChannelLength, length);
  WorkBuffer buffer(keep);
  try {
    for (SInt32 done = 0; done < keep;) {
      const SInt32 n = std::min(buffer.size(), keep - done);
      ReadFromCache(oldOffset + done, buffer.data(), n);
      WriteToCache(newOffset + done, buffer.data(), n);
      done += n;
    }
  } catch (...) {
    mOwner->ReleaseScratchArea(newOffset);
    throw;
  }
  {
    // A write-out by the purge reads the offset under the lock.
    const std::lock_guard<std::mutex> guard(mResidency);
    mScratchOffset = newOffset;
  }
  mAreaRecorded = true;
  if (oldRecorded) mOwner->ReleaseScratchArea(oldOffset);
}

SInt32 SChannelCacheInfo::RepositionChannelOnScratch(SInt32 length) {
  if (!mOwner) return 0;
  // The former area stays recorded: callers may still copy from it.
  SInt32 offset = mScratchOffset;
  const SInt32 result = mOwner->RepositionChannel(mCacheStream, offset, length);
  {
    // A write-out by the purge reads the offset under the lock.
    const std::lock_guard<std::mutex> guard(mResidency);
    mScratchOffset = offset;
  }
  mAreaRecorded = length > 0;
  return result;
}

void SChannelCacheInfo::AttachCurve(const unsigned char (*curve)[256]) {
  if (!curve) {
    mem::free(mCurve);
    mCurve = nullptr;
    return;
  }
  if (!mCurve) mCurve = mem::alloc(256);
  std::memcpy(mCurve, *curve, 256);
}

// ---------------------------------------------------------------------------
// Byte access

void SChannelCacheInfo::MarkChanged() const {
  {
    // The purge reads the flag under the same lock.
    const std::lock_guard<std::mutex> guard(mResidency);
    if (mHandle) mDirty = true;
  }
  if (mOwner) mOwner->ForgetHistogram(this);
}

void SChannelCacheInfo::write(SInt32 offset, SInt32 length, const unsigned char* bytes) {
  if (SInt64(offset) + SInt64(length) > SInt64(mChannelLength)) {
    throw CLoggingException("write",
                            "channel o/flow.mChannelLength %" PRId32 ":offset %" PRId32 ": srcdataLength %" PRId32
                            ":delta %" PRId64,
                            mChannelLength, offset, length, SInt64(offset) + length - mChannelLength);
  }
  if (offset < 0 || length <= 0 || !bytes) return;
  WritePreviewCache(offset, length, bytes);
  WriteChannelBytes(offset, length, bytes);
}

namespace {

// The store's lock of its cache stream, when the channel has a store.
std::unique_lock<std::mutex> StreamLock(const ScratchObj* owner) {
  return owner ? std::unique_lock<std::mutex>(owner->CacheStreamLock()) : std::unique_lock<std::mutex>();
}

// Reads through the stream's marker are made in pieces: a file stream read
// that way copies large reads from a mapping of the whole file, whose pages then count as the
// process's memory for as long as the mapping lasts; the disk cache is
// where bytes go to leave memory.
constexpr SInt32 kCacheReadPiece = SInt32(128) * 1024;

// Zero fills of the disk area at least this long drop the area's storage
// instead of writing zeros; shorter ones are written.
constexpr SInt32 kZeroByDropping = SInt32(64) * 1024;

}  // namespace

void SChannelCacheInfo::WriteToCache(SInt32 fileOffset, const unsigned char* bytes, SInt32 length) const {
  if (length <= 0) return;
  if (!mCacheStream) throw CLoggingException("WriteToCache", "the channel store has no disk cache");
  const std::unique_lock<std::mutex> lock = StreamLock(mOwner);
  mCacheStream->WriteDataAt(fileOffset, bytes, length);
}

void SChannelCacheInfo::ZeroCache(SInt32 fileOffset, SInt32 length) const {
  if (length <= 0) return;
  if (!mCacheStream) throw CLoggingException("ZeroCache", "the channel store has no disk cache");
  const std::unique_lock<std::mutex> lock = StreamLock(mOwner);
  mCacheStream->ZeroDataAt(fileOffset, length);
}

void SChannelCacheInfo::ReadFromCache(SInt32 fileOffset, unsigned char* bytes, SInt32 length) const {
  if (length <= 0) return;
  if (!mCacheStream) throw CLoggingException("ReadFromCache", "the channel store has no disk cache");
  if (mCacheStream->ReadsAtConcurrently()) {
    // The file is read at the position without its marker: readers of the
    // cache on several threads do not wait for each other, nor for writers
    // of other areas.  A channel's area is written when the channel is moved
    // out, while its block is still there for readers, or by a writer of
    // that channel itself.
    mCacheStream->ReadDataAt(fileOffset, bytes, length);
    return;
  }
  const std::unique_lock<std::mutex> lock = StreamLock(mOwner);
  for (SInt32 done = 0; done < length;) {
    const SInt32 n = std::min(kCacheReadPiece, length - done);
    mCacheStream->ReadDataAt(fileOffset + done, bytes + done, n);
    done += n;
  }
}

namespace {

void CheckRange(const char* where, SInt32 offset, SInt32 length, SInt32 channelLength) {
  if (offset < 0 || length < 0 || SInt64(offset) + SInt64(length) > SInt64(channelLength)) {
    throw CLoggingException(where, "bytes [%" PRId32 ", +%" PRId32 ") lie outside the channel of %" PRId32 " bytes",
                            offset, length, channelLength);
  }
}

}  // namespace

void SChannelCacheInfo::ReadChannelBytes(SInt32 offset, SInt32 length, unsigned char* dst) const {
  CheckRange("ReadChannelBytes", offset, length, mChannelLength);
  if (length == 0) return;
  ResidentBytes resident(*this);
  if (resident.address()) {
    std::memcpy(dst, resident.address() + offset, size_t(length));
  } else {
    ReadFromCache(mScratchOffset + offset, dst, length);
  }
}

void SChannelCacheInfo::WriteChannelBytes(SInt32 offset, SInt32 length, const unsigned char* src) const {
  CheckRange("WriteChannelBytes", offset, length, mChannelLength);
  if (length == 0) return;
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      std::memcpy(resident.address() + offset, src, size_t(length));
    } else {
      WriteToCache(mScratchOffset + offset, src, length);
    }
  }
  MarkChanged();
}

void SChannelCacheInfo::FillChannelBytes(SInt32 offset, SInt32 length, unsigned char value) const {
  CheckRange("FillChannelBytes", offset, length, mChannelLength);
  if (length == 0) return;
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      std::memset(resident.address() + offset, value, size_t(length));
    } else if (value == 0 && length >= kZeroByDropping) {
      // Zeros need no bytes of their own: the file drops the storage under
      // the area (or writes the zeros where it cannot).
      ZeroCache(mScratchOffset + offset, length);
    } else {
      WorkBuffer buffer(length);
      std::memset(buffer.data(), value, size_t(buffer.size()));
      for (SInt32 done = 0; done < length;) {
        const SInt32 n = std::min(buffer.size(), length - done);
        WriteToCache(mScratchOffset + offset + done, buffer.data(), n);
        done += n;
      }
    }
  }
  MarkChanged();
}

SChannelCacheInfo::ResidentBytes::ResidentBytes(const SChannelCacheInfo& channel, Access access)
    : mChannel(channel), mAddress(nullptr), mWritesArea(false) {
  const std::lock_guard<std::mutex> guard(channel.mResidency);
  channel.CheckNotChangingElsewhereLocked(access == Access::kWrite ? "write" : "read");
  if (channel.mHandle) {
    mAddress = static_cast<unsigned char*>(mem::Lock(channel.mHandle));
    channel.mPins.fetch_add(1);
    // Dirty before the change, while the pin keeps the block: a purge
    // between the end of the scope and the writer's MarkChanged would
    // otherwise drop the changed block unwritten.
    if (access == Access::kWrite) channel.mDirty = true;
  } else if (access == Access::kWrite) {
    ++channel.mAreaWriters;
    ++tAreaWritesHeld;
    mWritesArea = true;
  }
}

SChannelCacheInfo::ResidentBytes::ResidentBytes(const SChannelCacheInfo& channel, Access access, UInt32 bringIn)
    : mChannel(channel), mAddress(nullptr), mWritesArea(false) {
  // The channel is brought in and pinned in the same locked step as the
  // block is found or installed, so no purge can come between.  Only a
  // block that memory could not hold at that moment (another thread held
  // the channel in) sends it round once more.
  for (int attempt = 0; attempt < kBringInAttempts && !mAddress; ++attempt) {
    if (!channel.UnVirtualise(bringIn, &mAddress, access == Access::kWrite)) return;
  }
}

SChannelCacheInfo::ResidentBytes::~ResidentBytes() {
  if (mWritesArea) {
    {
      const std::lock_guard<std::mutex> guard(mChannel.mResidency);
      --mChannel.mAreaWriters;
      ++mChannel.mAreaWrites;
    }
    --tAreaWritesHeld;
    mChannel.mAreaWritersDone.notify_all();
    return;
  }
  if (!mAddress) return;
  const std::lock_guard<std::mutex> guard(mChannel.mResidency);
  // The last reader unlocks the block; one that other readers still hold
  // stays locked.
  if (mChannel.mPins.fetch_sub(1) == 1 && mChannel.mHandle && !mChannel.mLocked) mem::Unlock(mChannel.mHandle);
}

std::unique_ptr<SChannelCacheInfo::ResidentBytes> SChannelCacheInfo::GetChannelHndl() const {
  auto held = std::make_unique<ResidentBytes>(*this, Access::kWrite, kUnVirtualisePurge);
  if (!held->address()) return nullptr;
  if (mOwner) mOwner->ForgetHistogram(this);
  return held;
}

// ---------------------------------------------------------------------------
// Residency facts and pins, under the channel's lock

bool SChannelCacheInfo::IsResident() const {
  const std::lock_guard<std::mutex> guard(mResidency);
  return mHandle != nullptr;
}

bool SChannelCacheInfo::IsDirty() const {
  const std::lock_guard<std::mutex> guard(mResidency);
  return mDirty;
}

bool SChannelCacheInfo::IsLocked() const {
  const std::lock_guard<std::mutex> guard(mResidency);
  return mLocked;
}

bool SChannelCacheInfo::InSystemMemory() const {
  const std::lock_guard<std::mutex> guard(mResidency);
  return mInSystemMemory;
}

SInt32 SChannelCacheInfo::HeldLength(bool heapOnly) const {
  const std::lock_guard<std::mutex> guard(mResidency);
  if (!mHandle || (heapOnly && mInSystemMemory)) return 0;
  return mChannelLength;
}

void SChannelCacheInfo::lock(bool locked) const {
  const std::lock_guard<std::mutex> guard(mResidency);
  mLocked = locked;
}

bool SChannelCacheInfo::IsPinned() const {
  const std::lock_guard<std::mutex> guard(mResidency);
  return PinnedLocked();
}

void SChannelCacheInfo::SetDimensionsLocked(SInt32 width, SInt32 height, SInt32 length) {
  SetWidth(width);
  mHeight = height;
  mChannelLength = length;
}

void SChannelCacheInfo::CheckNotChangingElsewhereLocked(const char* where) const {
  if (mChanging > 0 && mChanger != std::this_thread::get_id()) {
    throw CLoggingException(where, "the channel's geometry is being changed on another thread");
  }
}

SChannelCacheInfo::GeometryChange::GeometryChange(const SChannelCacheInfo& channel, const char* where,
                                                  bool refusePinned)
    : mChannel(channel) {
  const std::lock_guard<std::mutex> guard(channel.mResidency);
  channel.CheckNotChangingElsewhereLocked(where);
  if (refusePinned && channel.mHandle && (channel.mLocked || channel.mPins.load() > 0)) {
    throw CLoggingException(where, "lockedInMem");
  }
  if (channel.mChanging++ == 0) channel.mChanger = std::this_thread::get_id();
}

SChannelCacheInfo::GeometryChange::~GeometryChange() {
  const std::lock_guard<std::mutex> guard(mChannel.mResidency);
  if (--mChannel.mChanging == 0) mChannel.mChanger = std::thread::id();
}

// ---------------------------------------------------------------------------
// Residency

void SChannelCacheInfo::WriteOutLocked() const {
  if (!mHandle || !mDirty) return;
  auto* address = static_cast<unsigned char*>(mem::Lock(mHandle));
  try {
    WriteToCache(mScratchOffset, address, mChannelLength);
  } catch (...) {
    mem::Unlock(mHandle);
    throw;
  }
  mem::Unlock(mHandle);
  mDirty = false;
  // A block read from the area before this write is out of date.
  ++mAreaWrites;
}

void SChannelCacheInfo::WriteOut() const {
  const std::lock_guard<std::mutex> guard(mResidency);
  WriteOutLocked();
}

SInt32 SChannelCacheInfo::Virtualise() {
  const std::lock_guard<std::mutex> guard(mResidency);
  if (!mHandle || PinnedLocked()) return 0;
  WriteOutLocked();
  DropBlock();
  return mChannelLength;
}

SInt32 SChannelCacheInfo::VirtualiseIfIn(bool systemMemory) {
  const std::lock_guard<std::mutex> guard(mResidency);
  if (!mHandle || mInSystemMemory != systemMemory || PinnedLocked()) return 0;
  WriteOutLocked();
  DropBlock();
  return mChannelLength;
}

namespace {

// Reads of a disk area outside the channel's lock before UnVirtualise stops
// trying (or, when it cannot do without the block, reads under the lock).
constexpr int kUnlockedAreaReads = 3;

}  // namespace

bool SChannelCacheInfo::UnVirtualise(UInt32 flags) const { return UnVirtualise(flags, nullptr, false); }

void SChannelCacheInfo::PinLocked(unsigned char** pinned, bool forWrite) const {
  if (!pinned || !mHandle) return;
  *pinned = static_cast<unsigned char*>(mem::Lock(mHandle));
  mPins.fetch_add(1);
  if (forWrite) mDirty = true;
}

bool SChannelCacheInfo::UnVirtualise(UInt32 flags, unsigned char** pinned, bool forWrite) const {
  UInt64 writesSeen = 0;
  {
    const std::lock_guard<std::mutex> guard(mResidency);
    CheckNotChangingElsewhereLocked("UnVirtualise");
    if (mHandle) {
      PinLocked(pinned, forWrite);
      return true;
    }
    writesSeen = mAreaWrites;
  }
  const bool purge = (flags & kUnVirtualisePurge) != 0;
  // Beyond the budget only a caller that cannot do without the bytes in
  // memory gets them, after the engines were asked to move channels out.
  BudgetReservation reservation(mChannelLength);
  if (!reservation.Taken()) {
    if (!purge) return false;
    CallImageEngineToPurgeMemory(mChannelLength);
  }
  const bool allowSystem = (flags & kUnVirtualiseSystemMemory) != 0;
  bool inSystem = false;
  void* block = mem::GetNewHandle(mChannelLength, inSystem, allowSystem);
  if (!block && purge) {
    CallImageEngineToPurgeMemory(mChannelLength);
    block = mem::GetNewHandle(mChannelLength, inSystem, allowSystem);
  }
  if (!block) return IsResident();

  const auto readArea = [&] {
    if (mChannelLength <= 0) return;
    auto* address = static_cast<unsigned char*>(mem::Lock(block));
    try {
      ReadFromCache(mScratchOffset, address, mChannelLength);
    } catch (...) {
      mem::Unlock(block);
      throw;
    }
    mem::Unlock(block);
  };
  const auto install = [&] {
    mHandle = block;
    block = nullptr;
    mInSystemMemory = inSystem;
    mDirty = false;
    mCounted += reservation.HandOver();
    Recount();
  };
  try {
    // The area is read without the channel's lock, so that readers of the
    // resident channels are not held up.  A writer of the area may have
    // been at work meanwhile, or the channel may have been brought in,
    // changed and moved out again: the bytes read are then out of date and
    // are read again.
    for (int reads = 1;; ++reads) {
      readArea();
      std::unique_lock<std::mutex> lock(mResidency);
      CheckNotChangingElsewhereLocked("UnVirtualise");
      if (mHandle) {
        // Another reader (or the purge) brought the channel in meanwhile.
        mem::DisposeVHandle(block);
        PinLocked(pinned, forWrite);
        return true;
      }
      if (mAreaWriters == 0 && mAreaWrites == writesSeen) {
        install();
        PinLocked(pinned, forWrite);
        return true;
      }
      if (mAreaWriters == 0 && reads < kUnlockedAreaReads) {
        writesSeen = mAreaWrites;
        continue;
      }
      if (!purge || tAreaWritesHeld > 0) {
        // A writer is at work (or the area keeps changing): the caller
        // works on the disk area instead, as when memory is short.
        mem::DisposeVHandle(block);
        return false;
      }
      // The caller needs the block: wait for the writers at work to end,
      // then read under the lock, where no writer can begin and the channel
      // cannot be moved out.
      mAreaWritersDone.wait(lock, [&] { return mAreaWriters == 0 || mHandle != nullptr; });
      if (mHandle) {
        mem::DisposeVHandle(block);
        PinLocked(pinned, forWrite);
        return true;
      }
      readArea();
      install();
      PinLocked(pinned, forWrite);
      return true;
    }
  } catch (...) {
    mem::DisposeVHandle(block);
    throw;
  }
}

void SChannelCacheInfo::PurgeSystemHandle() {
  {
    const std::lock_guard<std::mutex> guard(mResidency);
    if (!mHandle || !mInSystemMemory || PinnedLocked()) return;
    mDirty = true;
  }
  Virtualise();
}

namespace {

struct CopyGeometry {
  SInt64 top, left, rows, lineBytes;
  SInt64 toTop, toLeft;
};

CopyGeometry RectCopyGeometry(const CRect& from, const CRect& to, SInt32 depth) {
  CopyGeometry g;
  const SInt64 fromTop = tolong(from.top);
  const SInt64 fromLeft = tolong(from.left);
  g.rows = SInt64(tolong(from.bottom)) - fromTop;
  g.lineBytes = (SInt64(tolong(from.right) - fromLeft) * depth + 7) >> 3;
  g.top = fromTop;
  g.left = (fromLeft * depth) >> 3;
  g.toTop = tolong(to.top);
  g.toLeft = (SInt64(tolong(to.left)) * depth) >> 3;
  return g;
}

// Whether the rows of a copy lie inside a block of `size` bytes laid out in
// rows of `rowBytes`.
bool CopyFits(SInt64 top, SInt64 leftByte, SInt64 rows, SInt64 lineBytes, SInt64 rowBytes, SInt64 size) {
  if (rows <= 0 || lineBytes <= 0) return true;
  if (top < 0 || leftByte < 0 || rowBytes < 0) return false;
  if (leftByte + lineBytes > rowBytes) return false;
  return (top + rows - 1) * rowBytes + leftByte + lineBytes <= size;
}

}  // namespace

void SChannelCacheInfo::CopyRect(const CRect& from, const CRect& to, SInt32 toRowBytes, void* toBlock) const {
  if (!mHandle || !toBlock) return;
  const CopyGeometry g = RectCopyGeometry(from, to, mDepth);
  if (g.rows <= 0 || g.lineBytes <= 0) return;
  if (!CopyFits(g.top, g.left, g.rows, g.lineBytes, mRowBytes, mChannelLength) ||
      !CopyFits(g.toTop, g.toLeft, g.rows, g.lineBytes, toRowBytes, mem::GetVHandleSize(toBlock))) {
    throw CLoggingException("CopyRect", "rectangle outside the channel or the destination");
  }
  ResidentBytes resident(*this);
  auto* dst = static_cast<unsigned char*>(mem::Lock(toBlock));
  for (SInt64 k = 0; k < g.rows; ++k) {
    std::memcpy(dst + toRowBytes * (g.toTop + k) + g.toLeft, resident.address() + mRowBytes * (g.top + k) + g.left,
                size_t(g.lineBytes));
  }
  mem::Unlock(toBlock);
}

void SChannelCacheInfo::CopyRectFromScratch(const CRect& from, const CRect& to, SInt32 toRowBytes,
                                            char* toBuffer) const {
  const CopyGeometry g = RectCopyGeometry(from, to, mDepth);
  if (g.rows <= 0 || g.lineBytes <= 0 || !toBuffer) return;
  if (!CopyFits(g.top, g.left, g.rows, g.lineBytes, mRowBytes, mChannelLength) || g.toTop < 0 || g.toLeft < 0) {
    throw CLoggingException("CopyRectFromScratch", "rectangle outside the channel");
  }
  auto* dst = reinterpret_cast<unsigned char*>(toBuffer) + toRowBytes * g.toTop + g.toLeft;
  const SInt64 source = SInt64(mScratchOffset) + mRowBytes * g.top + g.left;
  if (mRowBytes == toRowBytes && mRowBytes == g.lineBytes) {
    ReadFromCache(SInt32(source), dst, SInt32(g.rows * g.lineBytes));
    return;
  }
  for (SInt64 k = 0; k < g.rows; ++k) {
    ReadFromCache(SInt32(source + k * mRowBytes), dst + k * toRowBytes, SInt32(g.lineBytes));
  }
}

// ---------------------------------------------------------------------------
// The preview hook: this channel kind keeps no preview.

SInt32 SChannelCacheInfo::PurgePreview() { return 0; }
SInt32 SChannelCacheInfo::AppMemHeldInPreviewCache() const { return 0; }
SInt32 SChannelCacheInfo::GetPreviewData(SInt32, SInt32, SInt32, const CRect*, CTile&) const {
  return kIEUnimplementedProc;
}
double SChannelCacheInfo::GetPreviewScale() const { return 1.0; }
SInt32 SChannelCacheInfo::GetPreviewX() const { return 0; }
SInt32 SChannelCacheInfo::GetPreviewY() const { return 0; }
void SChannelCacheInfo::RebuildPreview() {}
void SChannelCacheInfo::SetPreviewScale(double) {}
void SChannelCacheInfo::UpdatePreview() {}
void SChannelCacheInfo::Reset() {}
void SChannelCacheInfo::WritePreviewCache(SInt32, SInt32, const unsigned char*) {}
void SChannelCacheInfo::SetPreviewOffset(SInt32, SInt32) {}
SInt32 SChannelCacheInfo::GetChannel(CPixelEngine*) const { return 0; }
void SChannelCacheInfo::LockDownAndUpdatePreview() {}

void SChannelCacheInfo::CopyContentFrom(const SChannelCacheInfo& source) const {
  const SInt32 length = std::min(mChannelLength, source.mChannelLength);
  if (length <= 0 || &source == this) return;
  {
    ResidentBytes resident(*this, Access::kWrite);
    if (resident.address()) {
      source.ReadChannelBytes(0, length, resident.address());
    } else {
      WorkBuffer buffer(length);
      for (SInt32 done = 0; done < length;) {
        const SInt32 n = std::min(buffer.size(), length - done);
        source.ReadChannelBytes(done, n, buffer.data());
        WriteToCache(mScratchOffset + done, buffer.data(), n);
        done += n;
      }
    }
  }
  MarkChanged();
}
