#include "channels/channelCache.h"

#include <algorithm>
#include <cmath>

#include "channels/ChannelStoreSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

channelCache::channelCache(SChannelCacheInfo* channel)
    : mChannel(channel), mAddress(nullptr), mRowBytes(channel ? channel->Rowbytes() : 0),
      mWasLocked(channel ? channel->IsLocked() : false) {
  if (!mChannel) return;
  // Brought in, then locked in the same step as the block is found: a purge
  // on another thread in between sends the channel out, and it is brought
  // in again.
  for (int attempt = 0; attempt < 8 && !mAddress; ++attempt) {
    if (!mChannel->UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory)) break;
    const std::lock_guard<std::mutex> guard(mChannel->mResidency);
    if (!mChannel->mHandle) continue;
    mChannel->mLocked = true;
    mAddress = static_cast<unsigned char*>(mem::Lock(mChannel->mHandle));
  }
}

channelCache::~channelCache() {
  try {
    if (mChannel) {
      // Under the channel's lock: the purge on another thread looks at the
      // pin there.
      const std::lock_guard<std::mutex> guard(mChannel->mResidency);
      if (mAddress && mChannel->mHandle) mem::Unlock(mChannel->mHandle);
      mChannel->mLocked = mWasLocked;
    }
    clear();
  } catch (const CException& e) {
    LOGPROC("failed. %s", e.what());
  } catch (...) {
    LOGPROC("failed");
  }
}

void channelCache::clear() {
  for (auto& entry : mRows) mem::free(entry.second);
  mRows.clear();
}

unsigned char* channelCache::DiskRow(SInt32 row) {
  const auto found = mRows.find(row);
  if (found != mRows.end()) return found->second;
  const SInt32 offset = mChannel->GetOffset() + row * mRowBytes;
  unsigned char* buffer = nullptr;
  try {
    buffer = mem::alloc(mRowBytes);
    mChannel->ReadFromCache(offset, buffer, mRowBytes);
  } catch (...) {
    mem::free(buffer);
    buffer = nullptr;
    // Short of memory: take over the buffer of the lowest row held.  With
    // none held, or when the read fails again, the failure passes on.
    if (mRows.empty()) throw;
    auto lowest = mRows.begin();
    buffer = lowest->second;
    mRows.erase(lowest);
    try {
      mChannel->ReadFromCache(offset, buffer, mRowBytes);
    } catch (...) {
      mem::free(buffer);
      throw;
    }
  }
  try {
    mRows.emplace(row, buffer);
  } catch (...) {
    mem::free(buffer);
    channelstore::RethrowInFamily("fetch");
  }
  return buffer;
}

unsigned char channelCache::fetch(double x, double y) {
  if (!mChannel || mRowBytes <= 0 || mChannel->Height() <= 0) return 0;
  // Columns are bytes of the row (one byte per sample).
  const SInt32 columns = std::min(mChannel->Width(), mRowBytes);
  const SInt32 rows = mChannel->Height();
  if (columns <= 0) return 0;
  if (!(x >= 0)) x = 0;  // also NaN
  if (!(y >= 0)) y = 0;
  if (x > columns - 1) x = columns - 1;
  if (y > rows - 1) y = rows - 1;
  const SInt32 ix = SInt32(x);
  const SInt32 iy = SInt32(y);
  if (!mAddress) return DiskRow(iy)[ix];

  const double fx = x - ix;
  const double fy = y - iy;
  auto at = [&](SInt32 cx, SInt32 cy) -> double { return mAddress[SInt64(cy) * mRowBytes + cx]; };
  const double p00 = at(ix, iy);
  double p10 = p00, p01 = p00, p11 = p00;
  const bool nextRow = iy < rows - 1;
  if (ix < columns - 1) {
    p10 = at(ix + 1, iy);
    if (nextRow) {
      p01 = at(ix, iy + 1);
      p11 = at(ix + 1, iy + 1);
    }
  } else if (nextRow) {
    p01 = at(ix, iy + 1);
  }
  const double v = p00 * (1 - fx) * (1 - fy) + p10 * fx * (1 - fy) + p01 * (1 - fx) * fy + p11 * fx * fy;
  return static_cast<unsigned char>(std::clamp(std::trunc(v), 0.0, 255.0));
}
