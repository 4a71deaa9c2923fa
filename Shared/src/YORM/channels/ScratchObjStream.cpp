// ScratchObj: the store stream, the Photoshop channel export, row
// compression, loading from layered files and read streams over channels.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "channels/ChannelStoreSupport.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LFileStream.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

using channelstore::InFamily;

// Saves the store's channels to a stream, rebuilds them from it, and passes export, compression,
// loading and stream reads to the channel found by key. write and read depend on the same field
// order: version tag, the two virtual memory values, channel count, then each key followed
// directly by that channel's own data. A change to one side must be matched in the other.
void ScratchObj::write(LStream& out) const {
  InFamily("write", [&] {
    out << kScratchObjVersion;
    out << mVMAttributesKnown;
    out << mUseVirtualMemory;
    out << SInt32(mChannels.size());
    for (const auto& entry : mChannels) {
      out << entry.first;
      try {
        entry.second->write(out);
      } catch (const CException& e) {
        LOGPROC("failed. %s", e.what());
        throw;
      }
    }
  });
}

void ScratchObj::read(LStream& in) {
  // The old channels go before the tag is checked, so a stream with a wrong tag leaves the store
  // empty.
  ClearChannels();
  UInt32 tag = 0;
  InFamily("read", [&] { in >> tag; });
  if (tag != kScratchObjVersion) {
    throw CLoggingException("read", " scratchObjVersion (%" PRIu32 ")!= kScratchObjVersion.", tag);
  }
  try {
    bool vmKnown = false;
    bool useVM = false;
    SInt32 count = 0;
    in >> vmKnown >> useVM >> count;
    // A store without channels is written with a count of 0 and reads back
    // empty; a negative count is no count at all.
    if (count < 0) throw CLoggingException("read", "undetermined exception caught.");
    // Taken over only once the count has passed, so a negative count leaves both members
    // unchanged.
    mVMAttributesKnown = vmKnown;
    mUseVirtualMemory = useVM;
    for (SInt32 i = 0; i < count; ++i) {
      SInt32 key = 0;
      in >> key;
      // Tested before the channel's data is read, because emplace would silently drop a second
      // channel under the same key. The message gives the position i in the stream, not the key.
      if (mChannels.count(key)) {
        char text[96];
        std::snprintf(text, sizeof(text), "duplicate channel key discovered for channel[%" PRId32 "]", i);
        throw CException(text, 0);
      }
      // The unique_ptr owns the new channel until the map takes it, so a failing emplace does not
      // leak it. Channels stored before a later failure stay in the map.
      std::unique_ptr<SChannelCacheInfo> info(CreateChannelInfo(this, in, mCacheStream, nullptr));
      mChannels.emplace(key, std::move(info));
    }
  } catch (const CException& e) {
    LOGPROC("failed. %s", e.what());
    throw;
  } catch (...) {
    throw CLoggingException("read", "undetermined exception caught.");
  }
}

SInt32 ScratchObj::ExportChannelToPhotoShop(SInt32 key, LStream& out, TPhotoShopExportVersion version) const {
  const SChannelCacheInfo* c = FindChannel(key);
  // Unlike CompressChannel, which answers a code, an unknown key throws here.
  if (!c) {
    throw CLoggingException("ExportChannelToPhotoShop",
                            "could not compress one or more channels. Please contact yorm technical support");
  }
  return InFamily("ExportChannelToPhotoShop", [&] { return c->ExportToPhotoShop(out, version); });
}

SInt32 ScratchObj::CompressChannel(SInt32 key, SInt16* counts, LStream& out) {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "CompressChannel");
  InFamily("CompressChannel", [&] { c->Compress(counts, out); });
  return kIENoError;
}

bool ScratchObj::LoadChannel(ILayerChannelSource& file, SInt32 key, SInt32 channelIndex, ProgressRate& progress) {
  SChannelCacheInfo* c = FindChannel(key);
  // A missing channel answers true, so true alone does not prove that anything was loaded.
  if (!c) return true;
  ForgetHistogram(key);
  return c->load(file, channelIndex, progress);
}

SInt32 ScratchObj::GetChannelData(const CRect& rect, SInt32 key, LStream** out, SInt32 rowBytes,
                                  unsigned char option) const {
  // Cleared before the lookup, so the caller holds null rather than a stale pointer when the key
  // is unknown.
  if (out) *out = nullptr;
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "GetChannelData");
  return InFamily("GetChannelData", [&] { return c->GetChannelStream(rect, out, rowBytes, option); });
}
