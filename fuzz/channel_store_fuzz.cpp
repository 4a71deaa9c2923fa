// ScratchObj::read: the channel store stream ('SC01' with 'CC03' channel
// records) in either byte order, read into a store whose disk-cache file
// already holds 64 KiB of channel areas, as a store opened over a saved
// cache file would.  Every channel that was read is brought into memory
// from its area and exported as Photoshop channel data; the store is then
// written, read back and written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStreams.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LFileStream.h"
#include "foundation/LHandleStream.h"

namespace {

class FuzzStore : public ScratchObj {
public:
  FuzzStore() : ScratchObj(false) {}

  std::vector<SInt32> Keys() const {
    std::vector<SInt32> keys;
    for (const auto& entry : mChannels) keys.push_back(entry.first);
    return keys;
  }
  SInt64 CacheLength() const { return mCacheStream ? SInt64(mCacheStream->GetLength()) : 0; }
};

// One store for the whole run (opening a cache file per input would cost
// more than the read itself).  Its cache file is grown once by a channel
// kept on disk and then deleted: the file never shrinks, so records that
// point into the first 64 KiB of areas find their bytes there.
FuzzStore& Store() {
  static FuzzStore store;
  static const bool ready = [] {
    store.Initialize();
    const SInt32 key = store.NewChannel(256, 256, 8, 0, 0, 0, false, false);
    store.DeleteChannel(key);
    kfuzz::Require(store.ChannelCount() == 0, "the grown store kept a channel");
    return true;
  }();
  (void)ready;
  return store;
}

std::vector<uint8_t> Written(const ScratchObj& store, LStream::Endian endian) {
  LHandleStream out(endian);
  store.write(out);
  return kfuzz::StreamBytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  FuzzStore& store = Store();
  kfuzz::StreamInput input(data, size);
  try {
    store.read(input.Stream());
  } catch (const CException&) {
    store.ClearChannels();
    return 0;
  }

  // Every record read describes bytes the cache file holds, in an area of
  // its own.
  const SInt64 cacheLength = store.CacheLength();
  for (SInt32 key : store.Keys()) {
    const SChannelCacheInfo* c = store.FindChannel(key);
    kfuzz::Require(c != nullptr, "a listed key has no channel");
    kfuzz::Require(c->Width() >= 0 && c->Height() >= 0, "a channel was read with negative dimensions");
    kfuzz::Require(SInt64(c->Rowbytes()) * c->Height() == c->Length(),
                   "a channel's length does not match its rows");
    kfuzz::Require(c->Length() == 0 || SInt64(c->GetOffset()) + c->Length() <= cacheLength,
                   "a channel's area lies beyond the cache file");
  }
  for (SInt32 key : store.Keys()) {
    // A channel without bytes may have any number of rows (the store makes
    // such channels too) and its export writes two bytes of row count per
    // row; rows with bytes are bounded by the cache file.
    const SChannelCacheInfo* c = store.FindChannel(key);
    if (c->Rowbytes() == 0 && c->Height() > 65536) continue;
    try {
      store.GetChannel(key);
      LHandleStream out(input.Endian());
      const SInt32 answer = store.ExportChannelToPhotoShop(key, out, 0);
      kfuzz::Require(answer == out.GetLength(), "the export's answer is not what it wrote");
    } catch (const CException&) {
    }
  }

  const std::vector<uint8_t> written = Written(store, input.Endian());
  std::vector<uint8_t> copy(written);
  LDataStream in(copy.empty() ? nullptr : copy.data(), SInt32(copy.size()), input.Endian());
  store.read(in);
  kfuzz::Require(in.GetMarker() == in.GetLength(), "reading back left bytes of what was written");
  kfuzz::Require(Written(store, input.Endian()) == written, "a written store reads back differently");
  store.ClearChannels();
  return 0;
}
