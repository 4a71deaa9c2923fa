// ScratchObj: the store of channels under keys, residency over all channels,
// and the disk-cache file (header, placement of areas, saved engine block).
#include "channels/ScratchObj.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "channels/ChannelStoreSupport.h"
#include "channels/scratchHeader.h"
#include "foundation/CException.h"
#include "foundation/LFileStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

using channelstore::InFamily;
using channelstore::kMaxCacheFileLength;
using channelstore::RoundUp512;

namespace {

// Caps totals summed in 64 bits: three channels of 1,000,000,000 bytes answer the cap instead of a
// wrapped negative number. Only the upper side is limited.
SInt32 ClampBytes(SInt64 n) { return n > kMaxCacheFileLength ? SInt32(kMaxCacheFileLength) : SInt32(n); }

// Keys that callers read as "no channel" (-1) or as a failed creation (0)
// are never handed out.
bool UsableKey(SInt32 key) { return key != -1 && key != 0; }

// Sets a stream's byte order for one scope.
class EndianScope {
public:
  EndianScope(LStream* stream, LStream::Endian order) : mStream(stream), mSaved(stream->GetEndian()) {
    stream->SetEndian(order);
  }
  // Running as a destructor, this restores the caller's byte order even when a read or write
  // inside the scope throws.
  ~EndianScope() { mStream->SetEndian(mSaved); }
  EndianScope(const EndianScope&) = delete;
  EndianScope& operator=(const EndianScope&) = delete;

private:
  LStream* mStream;
  LStream::Endian mSaved;
};

}  // namespace

SInt32 ChannelUnknown(SInt32, const char*) { return kIEUnknownChannel; }

// ---------------------------------------------------------------------------
// Life of the store

ScratchObj::ScratchObj(bool useVirtualMemory)
    : CacheableObj(),
      mFetchedFromCache(false),
      mHeaderLength(0),
      mBlockOffset(-1),
      mVMAttributesKnown(false),
      mUseVirtualMemory(useVirtualMemory) {
  SInt32 response = 0;
  if (Gestalt(gestaltVMAttr, &response) == noErr) {
    mVMAttributesKnown = true;
    // The answer can only switch the flag on; a clear bit leaves the constructor argument as it
    // was.
    if (response & 1) mUseVirtualMemory = true;
  }
}

ScratchObj::~ScratchObj() {
  try {
    // Emptying the maps here, not in member destruction, lets the channels go while the store's
    // mutexes still exist: those are declared after the maps and would be destroyed before them.
    // Exceptions stop here because one leaving a destructor ends the program.
    mHistogramCache.clear();
    mChannels.clear();
  } catch (const CException& e) {
    LOGPROC("failed. %s", e.what());
  } catch (...) {
    LOGPROC("failed.");
  }
}

void ScratchObj::Initialize() {
  // Stands outside the try block: if opening throws, the channels and the area table have not been
  // cleared and CloseCache is not called from here.
  InFamily("Initialize", [&] { OpenCache(); });
  try {
    // A new (or newly opened) file: no area of the old one means anything.
    ClearChannels();
    // Cleared after the channels and before Bless, which may record the saved engine block; a
    // stale area at that place would raise the overlap exception.
    mScratchAreas.clear();
    mHeaderLength = 0;
    mBlockOffset = -1;
    Bless();
  } catch (const CException& e) {
    CloseCache();
    throw CLoggingException("Initialize", "%s", e.what());
  } catch (...) {
    CloseCache();
    throw CLoggingException("Initialize", "failed");
  }
}

void ScratchObj::Initialize(const CFileSpec& spec) {
  CacheableObj::Initialize(spec);
  Initialize();
}

// ---------------------------------------------------------------------------
// Channels

SInt32 ScratchObj::NewChannelKey() const {
  // Unsigned arithmetic makes the sum wrap instead of overflowing. The result is only a candidate,
  // so callers must still test it with UsableKey and against mChannels.
  const UInt32 mix = UInt32(std::rand()) + UInt32(mChannels.size());
  return SInt32(UInt32(std::time(nullptr)) ^ UInt32(std::clock()) ^ mix);
}

SInt32 ScratchObj::NewChannel(SInt32 width, SInt32 height, SInt32 depth, SInt32 x, SInt32 y,
                              TNewChannelFlags flags, bool inMemory, bool) const {
  return InFamily("NewChannel", [&] {
    // A taken or reserved candidate is stepped upward until a free key turns up. The step is
    // unsigned, so 0x7FFFFFFF is followed by the lowest negative key, and -1 and 0 are passed
    // over.
    SInt32 key = NewChannelKey();
    while (!UsableKey(key) || mChannels.count(key)) key = SInt32(UInt32(key) + 1u);
    // The record is complete before it enters the map, so a throwing creation leaves no half-made
    // channel under the key.
    std::unique_ptr<SChannelCacheInfo> info(CreateChannelInfo(const_cast<ScratchObj*>(this), width, height, depth,
                                                              mCacheStream, flags, inMemory, 1.0, nullptr, x, y));
    mChannels.emplace(key, std::move(info));
    ForgetHistogram(key);
    return key;
  });
}

SInt32 ScratchObj::DuplicateChannel(SInt32 key) {
  const SChannelCacheInfo* source = FindChannel(key);
  if (!source) return 0;
  return InFamily("DuplicateChannel", [&] {
    SInt32 copyKey = NewChannelKey();
    while (!UsableKey(copyKey) || mChannels.count(copyKey)) copyKey = NewChannelKey();
    std::unique_ptr<SChannelCacheInfo> copy(CreateChannelInfo(this, source->Width(), source->Height(),
                                                              source->Depth(), mCacheStream, source->Flags(),
                                                              true, 1.0, nullptr, 1, 1));
    // Content is copied before the record is stored; if the copy fails, the unique_ptr destroys
    // the new record and the source stays as it is.
    copy->CopyContentFrom(*source);
    mChannels.emplace(copyKey, std::move(copy));
    ForgetHistogram(copyKey);
    return copyKey;
  });
}

SInt32 ScratchObj::DeleteChannel(SInt32 key) {
  const auto it = mChannels.find(key);
  if (it == mChannels.end()) return ChannelUnknown(key, "DeleteChannel");
  // Erasing destroys the record, so pointers that FindChannel gave out for this key are dead from
  // here on.
  mChannels.erase(it);
  ForgetHistogram(key);
  return kIENoError;
}

void ScratchObj::ClearChannels() {
  mChannels.clear();
  ClearChannelHistogramCache();
}

// The map keeps ownership. The pointer stays good while other channels are added or removed, since
// each record has its own allocation, but not past the deletion of its own key.
SChannelCacheInfo* ScratchObj::FindChannel(SInt32 key) const {
  const auto it = mChannels.find(key);
  return it == mChannels.end() ? nullptr : it->second.get();
}

SInt32 ScratchObj::GetChannelSize(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->Length() : 0;
}

SInt32 ScratchObj::GetChannelWidth(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->Width() : 0;
}

SInt32 ScratchObj::GetChannelHeight(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->Height() : 0;
}

SInt32 ScratchObj::GetChannelDepth(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->Depth() : 0;
}

SInt32 ScratchObj::GetChannelPositionInStream(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->GetOffset() : -1;
}

SInt32 ScratchObj::WriteToChannel(SInt32 key, SInt32 offset, SInt32 length, const unsigned char* bytes) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "WriteToChannel");
  c->write(offset, length, bytes);
  return kIENoError;
}

SInt32 ScratchObj::AttachCurveToChannel(SInt32 key, const unsigned char (*curve)[256]) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) {
    // An empty store gets the plain error code; with channels present, the exception text lists
    // the stored keys to help trace the wrong one.
    if (mChannels.empty()) return ChannelUnknown(key, "AttachCurveToChannel");
    std::string text = "ScratchObj::AttachCurveToChannel unknown channelKey. Keys stored:-";
    for (const auto& entry : mChannels) {
      // The longest text, ",-2147483648", takes 12 characters and a terminator, so 16 bytes
      // suffice.
      char number[16];
      std::snprintf(number, sizeof(number), ",%" PRId32, entry.first);
      text += number;
    }
    throw CException(text, 0);
  }
  c->AttachCurve(curve);
  return kIENoError;
}

std::unique_ptr<SChannelCacheInfo::ResidentBytes> ScratchObj::GetChannel(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return nullptr;
  // The caller is about to receive the channel's bytes themselves, so a histogram computed earlier
  // could no longer be relied on to match them.
  ForgetHistogram(key);
  return c->GetChannelHndl();
}

SInt32 ScratchObj::GetChannel(SInt32 key, CPixelEngine*) const {
  if (!FindChannel(key)) return ChannelUnknown(key, "GetChannel");
  return kIENoError;
}

SInt32 ScratchObj::GetChannelTileStatus(SInt32 key, const CRect& rect, CTileStatus& status) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "GetChannelTileStatus");
  return c->GetChannelTileStatus(rect, status);
}

SInt32 ScratchObj::AdjustChannelDimensions(SInt32 key, SInt32 width, SInt32 height) {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "AdjustChannelDimensions");
  c->SetSize(width, height);
  ForgetHistogram(key);
  return kIENoError;
}

void ScratchObj::ClearChannelHistogramCache() {
  const std::lock_guard<std::mutex> guard(mHistogramLock);
  mHistogramCache.clear();
}

void ScratchObj::GetPixel(SInt32, SInt32, unsigned char*) {}

void ScratchObj::ForgetHistogram(SInt32 key) const {
  const std::lock_guard<std::mutex> guard(mHistogramLock);
  mHistogramCache.erase(key);
}

void ScratchObj::ForgetHistogram(const SChannelCacheInfo* channel) const {
  // Writers of different channels on different threads forget at once.
  const std::lock_guard<std::mutex> guard(mHistogramLock);
  // Spares frequent writers the search through the channels while no histogram is cached. The
  // search goes by address, so a record that is not in the map yet simply matches nothing.
  if (mHistogramCache.empty()) return;
  for (const auto& entry : mChannels) {
    if (entry.second.get() == channel) {
      mHistogramCache.erase(entry.first);
      return;
    }
  }
}

SInt32 ScratchObj::ApplyCurveToScratchChannel(SInt32 key, unsigned char (*curve)[256]) const {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "ApplyCurveToScratchChannel");
  if (!curve) return kIENoError;
  // Chunk by chunk through whichever copy holds the bytes.
  const SInt32 length = c->Length();
  // From here on `size` is the chunk length. Without a buffer it becomes 4096, and a channel of
  // 10,000 bytes is then handled as 4096, 4096 and 1808.
  SInt32 size = length;
  unsigned char* buffer = ApplyForMem(size);
  unsigned char fallback[4096];
  if (!buffer) size = sizeof(fallback);
  try {
    for (SInt32 done = 0; done < length;) {
      const SInt32 n = std::min(size, length - done);
      unsigned char* bytes = buffer ? buffer : fallback;
      c->ReadChannelBytes(done, n, bytes);
      // Each byte is mapped on its own, so chunk borders have no influence on the result.
      for (SInt32 i = 0; i < n; ++i) bytes[i] = (*curve)[bytes[i]];
      c->WriteChannelBytes(done, n, bytes);
      done += n;
    }
  } catch (...) {
    // Frees the buffer before passing the exception on. Chunks written before the failure stay
    // mapped, the rest keep their old values.
    mem::free(buffer);
    throw;
  }
  mem::free(buffer);
  return kIENoError;
}

// ---------------------------------------------------------------------------
// Residency

SInt32 ScratchObj::VirtualiseChannel(SInt32 key) {
  SChannelCacheInfo* c = FindChannel(key);
  return c ? c->Virtualise() : 0;
}

void ScratchObj::UnVirtualiseAll(bool purge) {
  // System memory is asked for in both cases; `purge` merely adds its own flag.
  const UInt32 flags = purge ? (SChannelCacheInfo::kUnVirtualisePurge | SChannelCacheInfo::kUnVirtualiseSystemMemory)
                             : SChannelCacheInfo::kUnVirtualiseSystemMemory;
  for (const auto& entry : mChannels) entry.second->UnVirtualise(flags);
}

void ScratchObj::PurgeSystemHandles() {
  for (const auto& entry : mChannels) entry.second->PurgeSystemHandle();
}

SInt32 ScratchObj::Purge(SInt32 need, bool heapOnly) {
  SInt64 freed = 0;
  // A purge runs inside an allocation that failed: a channel that cannot be
  // written out stays resident (and dirty), and the purge goes on with the
  // next one rather than failing the allocation it serves.
  auto pass = [&](bool systemMemory) {
    for (const auto& entry : mChannels) {
      // Tested before each channel, so a need of 0 or less frees nothing, while the last channel
      // may overshoot: for a need of 1000, two channels of 600 free 1200.
      if (freed >= need) return;
      SChannelCacheInfo& c = *entry.second;
      try {
        // The look at the channel's block and the move are one step under
        // its lock: other threads bring channels in and send them out
        // meanwhile.
        freed += c.VirtualiseIfIn(systemMemory);
      } catch (const CException& e) {
        LOGPROC("Purge failed for channel %d. %s", entry.first, e.what());
      } catch (...) {
        LOGPROC("Purge failed for channel %d.", entry.first);
      }
    }
  };
  pass(false);
  // The lambda shares `freed` by reference, so the second pass only has to find what the heap pass
  // left short.
  if (!heapOnly && freed < need) pass(true);
  return ClampBytes(freed);
}

SInt32 ScratchObj::BytesInHeap() const {
  SInt64 sum = 0;
  for (const auto& entry : mChannels) sum += entry.second->HeldLength(true);
  return ClampBytes(sum);
}

SInt32 ScratchObj::BytesInMemory() const {
  SInt64 sum = 0;
  for (const auto& entry : mChannels) sum += entry.second->HeldLength(false);
  return ClampBytes(sum);
}

// ---------------------------------------------------------------------------
// The cache file

namespace {

// Reads the header at offset 0, big-endian; the marker and byte order are
// kept.
scratchHeader ReadHeader(LStream* stream) {
  // Both guards are in place before the marker moves and unwind on an exception too, so callers
  // can use the stream as if the header had not been touched.
  EndianScope order(stream, LStream::kBigEndian);
  LStreamMarkSaver saver(stream);
  stream->SetMarker(0, LStream::kFromStart);
  scratchHeader header;
  header.read(*stream);
  return header;
}

void WriteHeader(LStream* stream, const scratchHeader& header) {
  EndianScope order(stream, LStream::kBigEndian);
  LStreamMarkSaver saver(stream);
  stream->SetMarker(0, LStream::kFromStart);
  header.write(*stream);
}

}  // namespace

bool ScratchObj::TakeHeaderBlock(const scratchHeader& header) {
  // A block that lies outside the file, or a length that is not one, counts
  // as no block at all: nothing will be read from or written to it.
  const UInt32 offset = header.GetBlockOffset();
  const SInt32 length = header.GetHeaderLength();
  // The stored offset counts alignment units, and the product is formed in 64 bits. In a file of
  // 4096 bytes, offset 7 means byte 3584: a length of 512 ends exactly at the end and is accepted,
  // 513 is not.
  const SInt64 start = SInt64(offset) * channelstore::kAreaAlignment;
  const bool plausible = offset != scratchHeader::kNoBlock && length > 0 && start >= channelstore::kAreaAlignment &&
                         start + length <= SInt64(mCacheStream->GetLength());
  if (!plausible) {
    mBlockOffset = -1;
    mHeaderLength = 0;
    return false;
  }
  mBlockOffset = SInt32(offset);
  mHeaderLength = length;
  return true;
}

void ScratchObj::Bless() {
  if (!mCacheStream) throw CLoggingException("Bless", "the cache is not open");
  if (mCacheStream->GetLength() >= scratchHeader::kRegionLength) {
    const scratchHeader header = ReadHeader(mCacheStream);
    // The tag is checked before the block fields are used, so a file of another format cannot
    // reserve an area.
    if (!header.Validate()) {
      throw CLoggingException("Bless", "scratch file is of unknown format or has been corrupted.");
    }
    // The saved engine block is in use: no channel may be placed over it.
    if (TakeHeaderBlock(header) && !mScratchAreas.count(SInt64(mBlockOffset) * channelstore::kAreaAlignment)) {
      // Skipped when an area already starts there; recording the same block again on a second
      // Bless would throw the overlap exception.
      RecordScratchArea(SInt64(mBlockOffset) * channelstore::kAreaAlignment, mHeaderLength);
    }
    return;
  }
  // A file shorter than the header region counts as new: it is first brought to the full region
  // length, then gets a default header without a block.
  mCacheStream->SetLength(scratchHeader::kRegionLength);
  WriteHeader(mCacheStream, scratchHeader());
  mBlockOffset = -1;
  mHeaderLength = 0;
}

bool ScratchObj::IsCacheBlessed() {
  if (!mCacheStream) return false;
  try {
    const scratchHeader header = ReadHeader(mCacheStream);
    // Refreshes the block fields whatever the tag says. Unlike Bless, this call records no area.
    TakeHeaderBlock(header);
    return header.Validate();
  } catch (...) {
    return false;
  }
}

void ScratchObj::SetBlessedCacheStreamLength(UInt32 length) {
  if (!mCacheStream) throw CLoggingException("SetBlessedCacheStreamLength", "the cache is not open");
  // `length` does not include the header region. Adding in 64 bits lets a request such as
  // 4,000,000,000 reach the limit test below instead of wrapping.
  SInt64 wanted = SInt64(length) + scratchHeader::kRegionLength;
  if (wanted > kMaxCacheFileLength) {
    throw CLoggingException("SetBlessedCacheStreamLength", "Disk cache has grown greater than 2Gb maximum!");
  }
  // The file never loses an area in use.
  for (const auto& area : mScratchAreas) wanted = std::max(wanted, area.first + area.second);
  mCacheStream->SetLength(SInt32(wanted));
}

void ScratchObj::SaveHeader(LHandleStream& block) {
  InFamily("SaveHeader", [&] { SaveHeaderBlock(block); });
}

void ScratchObj::SaveHeaderBlock(LHandleStream& block) {
  const SInt32 length = block.GetLength();
  // An empty block is ignored, so the one saved earlier stays valid.
  if (length <= 0) return;
  if (!mCacheStream) throw CLoggingException("SaveHeader", "the cache is not open");
  bool moved = false;
  // A block that fits within the current length is overwritten in place; a first or longer one
  // gets a new area at the end of the file.
  if (!HeaderIsValid() || length > mHeaderLength) {
    // For a file of 5000 bytes and a block of 700, start is 5120, end is 6144 and the stored
    // offset becomes 10.
    const SInt64 start = RoundUp512(mCacheStream->GetLength());
    const SInt64 end = RoundUp512(start + length);
    if (end > kMaxCacheFileLength) {
      throw CLoggingException("SaveHeader", "Disk cache has grown greater than 2Gb maximum!");
    }
    mCacheStream->SetLength(SInt32(end));
    // Must come before mBlockOffset changes, because the old area is found by its old offset. Its
    // space can then serve as a gap for channels.
    if (HeaderIsValid()) ReleaseScratchArea(SInt64(mBlockOffset) * channelstore::kAreaAlignment);
    mBlockOffset = SInt32(start / channelstore::kAreaAlignment);
    RecordScratchArea(start, length);
    moved = true;
  }
  {
    Handle h = block.GetSysHandle();
    // The handle stays locked while its raw pointer is in use, since an unlocked block may move.
    // Restoring the saved state, not simply unlocking, keeps a lock the caller had already set.
    const SignedByte state = HGetState(h);
    HLock(h);
    try {
      LStreamMarkSaver saver(mCacheStream);
      mCacheStream->SetMarker(mBlockOffset * SInt32(channelstore::kAreaAlignment), LStream::kFromStart);
      mCacheStream->WriteData(*h, length);
    } catch (...) {
      HSetState(h, state);
      throw;
    }
    HSetState(h, state);
  }
  // The header follows the bytes: if writing a moved block throws, the header in the file still
  // names the previous place. Reading it first preserves the fields that are not set here.
  if (moved || length != mHeaderLength) {
    scratchHeader header = ReadHeader(mCacheStream);
    header.SetBlockOffset(UInt32(mBlockOffset));
    header.SetHeaderLength(length);
    WriteHeader(mCacheStream, header);
  }
  // The next save compares against this value, not against the recorded area: after 700 and then
  // 300 bytes, a block of 500 moves to a new area.
  mHeaderLength = length;
}

bool ScratchObj::GetHeader(LHandleStream& block) {
  if (!HeaderIsValid() || !mCacheStream) return false;
  try {
    const SInt64 start = SInt64(mBlockOffset) * channelstore::kAreaAlignment;
    if (start + mHeaderLength > SInt64(mCacheStream->GetLength())) return false;
    // Sized before the handle is fetched and locked, because resizing may move its memory.
    block.SetLength(mHeaderLength);
    Handle h = block.GetSysHandle();
    const SignedByte state = HGetState(h);
    HLock(h);
    try {
      LStreamMarkSaver saver(mCacheStream);
      mCacheStream->SetMarker(SInt32(start), LStream::kFromStart);
      mCacheStream->ReadData(*h, mHeaderLength);
    } catch (...) {
      HSetState(h, state);
      throw;
    }
    HSetState(h, state);
    block.SetMarker(0, LStream::kFromStart);
    return true;
  } catch (...) {
    // Failures end as a plain false, though `block` may already have its new length by then.
    LOGPROC("GetHeader failed.");
    return false;
  }
}

SInt64 ScratchObj::FindSlotInCacheFile(SInt64 length) const {
  // With no areas recorded there is no gap to measure, and -1 sends RepositionChannel to the end
  // of the file.
  if (mFetchedFromCache || mScratchAreas.empty()) return -1;
  const SInt64 need = RoundUp512(std::max<SInt64>(length, 0));
  auto it = mScratchAreas.begin();
  // Tries the space before the first area. The comparison is strict: with that area at 2048 the
  // gap is 1536, so a need of 1024 is taken and one of 1536 is not.
  if (need < it->first - channelstore::kAreaAlignment) return channelstore::kAreaAlignment;
  SInt64 start = RoundUp512(it->first + it->second);
  for (++it; it != mScratchAreas.end(); ++it) {
    // The first gap that is large enough wins. After an area at 512 of 700 bytes, start is 1536;
    // if the next area begins at 3072, a request for 1000 bytes needs 1024 and gets 1536.
    if (need < it->first - start) return start;
    start = std::max(start, RoundUp512(it->first + it->second));
  }
  return -1;
}

void ScratchObj::RecordScratchArea(SInt64 offset, SInt64 length) const {
  // An area without bytes holds nothing and can clash with nothing; it is
  // not entered, so that it can never stand in for (or replace the entry
  // of) an area with bytes at the same offset.
  if (length <= 0) return;
  const SInt64 end = offset + length;
  // Recorded areas do not overlap each other, so testing the nearest neighbour on either side is
  // enough. Touching is allowed: beside an area at 1024, one at 512 may be 512 bytes long, but not
  // 513.
  auto next = mScratchAreas.lower_bound(offset);
  if (next != mScratchAreas.end() && next->first < end && next->second > 0) throw CException("overlap!!!!", -1);
  if (next != mScratchAreas.begin()) {
    const auto previous = std::prev(next);
    if (previous->first + previous->second > offset) throw CException("overlap!!!!", -1);
  }
  mScratchAreas[offset] = length;
}

SInt32 ScratchObj::ReleaseScratchArea(SInt64 offset) const {
  if (mScratchAreas.empty()) {
    AttemptAttemptingtoReleaseScratchAreaFromEmptyCollection(offset);
    return 24;
  }
  // Only the exact start of an area matches; an offset inside one answers 23.
  const auto it = mScratchAreas.find(offset);
  if (it == mScratchAreas.end()) {
    AttemptingToReleaseUnknownScratchArea(offset);
    return 23;
  }
  // The file keeps its length; the freed range becomes a gap that FindSlotInCacheFile can hand out
  // again.
  mScratchAreas.erase(it);
  return 0;
}

SInt32 ScratchObj::RepositionChannel(LStream* stream, SInt32& offset, SInt32 length) const {
  if (!stream) throw CLoggingException("RepositionChannel", "the cache is not open");
  SInt64 slot = FindSlotInCacheFile(length);
  SInt64 recorded = length;
  if (slot < 0) {
    // Without a gap the area is appended: in a file of 5000 bytes, a length of 100 gets slot 5120,
    // is recorded as 512 and extends the file to 5632. An area placed in a gap is recorded with
    // its exact length instead.
    slot = RoundUp512(stream->GetLength());
    recorded = RoundUp512(std::max<SInt32>(length, 0));
    if (slot + recorded > kMaxCacheFileLength) {
      throw CLoggingException("RepositionChannel", "Disk cache has grown greater than 2Gb maximum!");
    }
    stream->SetLength(SInt32(slot + recorded));
  }
  // Recorded before `offset` is assigned, so if the overlap exception is thrown the caller keeps
  // its old offset.
  RecordScratchArea(slot, recorded);
  offset = SInt32(slot);
  return 0;
}

// Both hooks are called by ReleaseScratchArea and do nothing, which leaves the codes 23 and 24 as
// the only sign of a failed release.
void ScratchObj::AttemptingToReleaseUnknownScratchArea(SInt64) const {}
void ScratchObj::AttemptAttemptingtoReleaseScratchAreaFromEmptyCollection(SInt64) const {}
