// The whole-channel procedures: the procedure runner
// SChannelCacheInfo::Process, the procedure objects, and the store
// operations that pick them (invert, shade, fill, copy, clip, histogram).
#include "channels/channelProc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "channels/ChannelHistogram.h"
#include "channels/ChannelStoreSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

// ---------------------------------------------------------------------------
// The runner

void SChannelCacheInfo::Process(channelProc& proc) const {
  SInt32 length = mChannelLength;
  if (length <= 0) return;
  if (!mHandle) UnVirtualise(kUnVirtualiseSystemMemory);

  bool ranInMemory = false;
  {
    // The block stays pinned while the procedure runs; one that a purge on
    // another thread took away since sends the procedure to the disk area.
    ResidentBytes bytes(*this, proc.ChangesBytes() ? Access::kWrite : Access::kRead);
    if (bytes.address()) {
      proc(0, length, bytes.address());
      ranInMemory = true;
    }
  }
  if (ranInMemory) {
    if (proc.ChangesBytes()) MarkChanged();
    return;
  }

  // The channel stays on disk: one heap copy of its area, written back when
  // the procedure has run, as any write of the channel: into the area, or
  // into the block of a reader that brought the channel in meanwhile (a
  // block read before the write-back is not installed).
  unsigned char* buffer = nullptr;
  try {
    buffer = mem::alloc(length);
  } catch (...) {
    throw CLoggingException("Process", "insufficient memory to process this channel");
  }
  try {
    ReadFromCache(mScratchOffset, buffer, length);
    proc(0, length, buffer);
    if (proc.ChangesBytes()) WriteChannelBytes(0, std::clamp<SInt32>(length, 0, mChannelLength), buffer);
  } catch (...) {
    mem::free(buffer);
    throw;
  }
  mem::free(buffer);
}

const SChannelCacheInfo& SChannelCacheInfo::operator=(const SChannelCacheInfo& source) const {
  if (&source != this) {
    CopyChannelProc proc(source);
    Process(proc);
  }
  return *this;
}

ChannelHistogram* SChannelCacheInfo::Histogram() const {
  auto histogram = std::make_unique<ChannelHistogram>();
  ChannelHistogramProc proc(histogram.get());
  Process(proc);
  return histogram.release();
}

// ---------------------------------------------------------------------------
// The procedures

void InvertChannelProc::operator()(SInt32, SInt32& length, unsigned char* data) const {
  for (SInt32 i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(255 - data[i]);
}

void ShadeChannelProc::operator()(SInt32, SInt32& length, unsigned char* data) const {
  if (mShade == 0.0) {
    std::memset(data, 255, size_t(std::max<SInt32>(length, 0)));
    return;
  }
  for (SInt32 i = 0; i < length; ++i) {
    const double moved = std::trunc(double(255 - data[i]) * mShade);
    data[i] = static_cast<unsigned char>(SInt32(255 - SInt32(moved)) & 0xFF);
  }
}

void ApplyChannelCurveProc::operator()(SInt32, SInt32& length, unsigned char* data) const {
  if (!mCurve) return;
  for (SInt32 i = 0; i < length; ++i) data[i] = (*mCurve)[data[i]];
}

void FillChannelProc::operator()(SInt32 offset, SInt32& length, unsigned char* data) const {
  const SInt64 rowBytes = (SInt64(mWidth) * mDepth + 7) / 8;
  if (rowBytes <= 0 || length <= 0) return;
  // The span covers whole rows from its first; a rectangle is cut to the
  // channel's columns and to the rows the span holds.
  const SInt64 firstRow = offset / rowBytes;
  const SInt64 rows = SInt64(length) / rowBytes;
  const SInt64 top = std::max<SInt64>(tolong(mRect.top), firstRow);
  const SInt64 bottom = std::min<SInt64>(tolong(mRect.bottom), firstRow + rows);
  const SInt64 left = std::max<SInt64>(tolong(mRect.left), 0);
  const SInt64 right = std::min<SInt64>(tolong(mRect.right), mWidth);
  if (top >= bottom || left >= right) return;
  for (SInt64 y = top; y < bottom; ++y) {
    unsigned char* row = data + (y - firstRow) * rowBytes;
    switch (mDepth) {
      case 8:
        std::memset(row + left, mValue & 0xFF, size_t(right - left));
        break;
      case 16:
        for (SInt64 x = left; x < right; ++x) std::memcpy(row + 2 * x, &mValue, 2);
        break;
      case 1:
        for (SInt64 x = left; x < right; ++x) row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        break;
      default:
        return;
    }
  }
}

void CopyChannelProc::operator()(SInt32 offset, SInt32& length, unsigned char* data) const {
  const SInt32 available = mSource.Length() - offset;
  if (offset < 0 || available <= 0) {
    length = 0;
    return;
  }
  if (length > available) length = available;
  mSource.ReadChannelBytes(offset, length, data);
}

void ClipChannelProc::operator()(SInt32 offset, SInt32& length, unsigned char* data) const {
  const SChannelCacheInfo* mask = mStore ? mStore->FindChannel(mMaskKey) : nullptr;
  if (!mask) return;
  // The mask is read, not changed: it is brought into memory (purging other
  // channels if need be) and pinned while it is read.
  mask->UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge);
  SChannelCacheInfo::ResidentBytes maskBytes(*mask);
  const unsigned char* m = maskBytes.address();
  if (!m) return;
  if (mDepth != 1 && mDepth != 8 && mDepth != 16) throw CLoggingException("operator()", "cannot handle this depth");
  // Mask and channel have the same layout; bytes that only one of them has
  // are left alone.
  const SInt32 n = std::min<SInt32>(length, mask->Length() - offset);
  if (offset < 0 || n <= 0) return;
  m += offset;
  switch (mDepth) {
    case 8: {
      const unsigned char white = mWhiteIsZero ? 0 : 255;
      for (SInt32 i = 0; i < n; ++i) {
        if (m[i] == 0) data[i] = white;
      }
      break;
    }
    case 16: {
      const unsigned char white = mWhiteIsZero ? 0 : 255;
      for (SInt32 i = 0; i + 1 < n; i += 2) {
        if (m[i] == 0 && m[i + 1] == 0) {
          data[i] = white;
          data[i + 1] = white;
        }
      }
      break;
    }
    default:
      for (SInt32 i = 0; i < n; ++i) data[i] &= m[i];
      break;
  }
}

void ChannelHistogramProc::operator()(SInt32, SInt32& length, unsigned char* data) const {
  if (!mHistogram) return;
  for (SInt32 i = 0; i < length; ++i) ++mHistogram->mCounts[data[i]];
}

// ---------------------------------------------------------------------------
// Store operations

SInt32 ScratchObj::InvertChannel(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "InvertChannel");
  InvertChannelProc proc;
  channelstore::InFamily("InvertChannel", [&] { c->Process(proc); });
  return kIENoError;
}

void ScratchObj::InvertScratch(SInt32 first, SInt32 last) {
  if (last < first) return;
  // The keys of the range that the store holds (walking every integer of a
  // wide range would take a very long time to find the same ones).
  std::vector<SInt32> keys;
  for (auto it = mChannels.lower_bound(first); it != mChannels.end() && it->first <= last; ++it) {
    keys.push_back(it->first);
  }
  for (SInt32 key : keys) InvertChannel(key);
}

SInt32 ScratchObj::ShadeChannel(SInt32 key, double shade) const {
  if (shade == 1.0) return kIENoError;
  if (!(shade >= 0.0 && shade <= 1.0)) return kIEBadParameter;
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "ShadeChannel");
  ShadeChannelProc proc(shade);
  channelstore::InFamily("ShadeChannel", [&] { c->Process(proc); });
  return kIENoError;
}

SInt32 ScratchObj::FillChannelRect(SInt32 key, const privateRect& r, UInt16 value) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "FillChannelRect");
  // A whole 8-bit channel takes the value in one fill of its bytes: no row
  // of it needs to be read first (on disk, zeros cost no writing at all).
  if (c->Depth() == 8 && r.top <= 0 && r.left <= 0 && r.bottom >= c->Height() && r.right >= c->Width()) {
    channelstore::InFamily("FillChannelRect",
                           [&] { c->FillChannelBytes(0, c->Length(), static_cast<unsigned char>(value & 0xFF)); });
    return kIENoError;
  }
  FillChannelProc proc(CRect(r.top, r.left, r.bottom, r.right), c->Width(), c->Depth(), value);
  channelstore::InFamily("FillChannelRect", [&] { c->Process(proc); });
  return kIENoError;
}

SInt32 ScratchObj::CopyChannel(SInt32 from, SInt32 to) const {
  if (from == to) return kIENoError;
  const SChannelCacheInfo* source = FindChannel(from);
  const SChannelCacheInfo* target = FindChannel(to);
  if (!source || !target) return ChannelUnknown(source ? to : from, "CopyChannel");
  channelstore::InFamily("CopyChannel", [&] { *target = *source; });
  return kIENoError;
}

SInt32 ScratchObj::ClipChannel(SInt32 key, SInt32 maskKey, bool whiteIsZero) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "ClipChannel");
  ClipChannelProc proc(this, maskKey, c->Depth(), whiteIsZero);
  channelstore::InFamily("ClipChannel", [&] { c->Process(proc); });
  return kIENoError;
}

ChannelHistogram* ScratchObj::GetChannelHistogram(SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return nullptr;
  {
    const std::lock_guard<std::mutex> guard(mHistogramLock);
    const auto cached = mHistogramCache.find(key);
    if (cached != mHistogramCache.end()) return cached->second.get();
  }
  std::unique_ptr<ChannelHistogram> histogram(
      channelstore::InFamily("GetChannelHistogram", [&] { return c->Histogram(); }));
  ChannelHistogram* result = histogram.get();
  const std::lock_guard<std::mutex> guard(mHistogramLock);
  mHistogramCache[key] = std::move(histogram);
  return result;
}
