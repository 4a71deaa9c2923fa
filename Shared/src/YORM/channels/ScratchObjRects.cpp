// ScratchObj: the keyed forms of the rectangle reads and writes.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "channels/ChannelStoreSupport.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"

using channelstore::Truncate;

namespace {

// Copies pixel bytes between caller buffers and the channels of the store. Apart from GetPixel,
// which walks mChannels, the methods find their channel by key and pass the rectangle, tile or
// position on to it. A key that finds nothing gives an error code, a neutral value such as 0 or
// null, or no action, depending on the method. Rectangle reads hand over the CRect as it is, while
// rectangle writes first turn it into a LongRect here. The rectangle and tile writes call
// ForgetHistogram before they touch the pixels.
LongRect Rounded(const CRect& r) { return LongRect(tolong(r.top), tolong(r.left), tolong(r.bottom), tolong(r.right)); }

}  // namespace

// ---------------------------------------------------------------------------
// Reads

SInt32 ScratchObj::GetChannelFromRect(unsigned char* dst, SInt32 dstSize, const CRect& r, SInt32 dstRowBytes,
                                      SInt32 key) const {
  if (!dst) throw CLoggingException("GetChannelFromRect", "incoming destination buffer is NULL");
  if (dstSize < 1) throw CLoggingException("GetChannelFromRect", "Illegal destination buffer size [%" PRId32 "]", dstSize);
  // Key -1 asks for no channel at all, so it is never looked up and its filled buffer counts as
  // success.
  const SChannelCacheInfo* c = key == -1 ? nullptr : FindChannel(key);
  const SInt64 rows = std::max<SInt64>(Truncate(r.Height()), 0);
  if (!c) {
    // No channel reads as fully set.
    const SInt64 wanted = std::max<SInt64>(rows * dstRowBytes, 0);
    std::memset(dst, 255, size_t(std::min<SInt64>(wanted, dstSize)));
    // The fill stops at dstSize, and the shortfall is reported afterwards: 10 rows of 100 bytes
    // into a 600-byte buffer set 600 bytes and answer kIETagCheckOnBufferFailed.
    if (dstSize < wanted) return kIETagCheckOnBufferFailed;
    return key == -1 ? kIENoError : ChannelUnknown(key, "GetChannelFromRect");
  }
  // The read must fit the buffer the caller says it has.
  const SInt64 lineBytes = (std::max<SInt64>(Truncate(r.Width()), 0) * c->Depth() + 7) / 8;
  const SInt64 stride = dstRowBytes == 0 ? lineBytes : dstRowBytes;
  // The last row needs only its own bytes, not a full stride: 3 rows of 10 bytes at stride 16 need
  // 2 * 16 + 10 = 42. A negative stride is refused, since it would step back before dst. An empty
  // rectangle skips the test.
  if (rows > 0 && lineBytes > 0 && (stride < 0 || (rows - 1) * stride + lineBytes > dstSize)) {
    return kIETagCheckOnBufferFailed;
  }
  SInt32 written = 0;
  c->GetDataFromRect(dst, r, written, dstRowBytes, false);
  return kIENoError;
}

SInt32 ScratchObj::GetChannelFromRect(unsigned char* dst, const CRect& r, SInt32 dstRowBytes, SInt32 key,
                                      bool whiteIsZero, unsigned char opacity) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "GetChannelFromRect");
  SInt32 written = 0;
  // No buffer size is passed here, so dst must already be large enough for the rectangle.
  c->GetDataFromRectWithOpacity(dst, r, written, opacity, whiteIsZero, dstRowBytes, false);
  return kIENoError;
}

void ScratchObj::GetChannelsFromRect(unsigned char* dst, const CRect& r, SInt32 firstKey, SInt32 lastKey,
                                     SInt32 dstRowBytes, bool dontLoad) const {
  // The counter is 64-bit so that the loop still ends when lastKey is the largest SInt32.
  for (SInt64 key = firstKey; key <= lastKey; ++key) {
    const SChannelCacheInfo* c = FindChannel(SInt32(key));
    // The first missing key ends the whole read without an error; later keys are not tried and the
    // rest of dst stays as it was.
    if (!c) return;
    SInt32 written = 0;
    try {
      c->GetDataFromRect(dst, r, written, dstRowBytes, dontLoad);
    } catch (const std::exception& e) {
      throw CLoggingException("GetChannelsFromRect", "Failed @ channel index %" PRId64 ". [%s]", key, e.what());
    } catch (...) {
      throw CLoggingException("GetChannelsFromRect", "unhandled exception");
    }
    // Channels lie one after another in dst, each starting where the byte count reported for the
    // previous one ends.
    dst += written;
  }
}

SInt32 ScratchObj::GetInterleavedChannelFromRect(const BufferInfo& info, SInt32 plane, SInt32 key) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "GetInterleavedChannelFromRect");
  return c->GetInterleavedDataFromRect(info, plane);
}

unsigned char ScratchObj::GetChannelByte(SInt32 key, SInt32 x, SInt32 y) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->GetByte(x, y) : 0;
}

SInt32 ScratchObj::GetPixel(SInt32 x, SInt32 y) const {
  x = std::max<SInt32>(x, 0);
  y = std::max<SInt32>(y, 0);
  UInt32 result = 0;
  // The first channel visited ends up in the highest byte: 0x12, 0x34, 0x56 give 0x123456. With
  // more than four channels the earliest are shifted out.
  for (const auto& entry : mChannels) result = (result << 8) | entry.second->GetByte(x, y);
  return SInt32(result);
}

bool ScratchObj::PixelOn(SInt32 key, SInt32 x, SInt32 y) const {
  const SChannelCacheInfo* c = FindChannel(key);
  return c ? c->PixelOn(x, y) : false;
}

unsigned char* ScratchObj::GetNextChannelTile(SInt32 key, CTileStatus& status) const {
  SChannelCacheInfo* c = FindChannel(key);
  return c ? c->GetNextChannelTile(status) : nullptr;
}

// ---------------------------------------------------------------------------
// Writes

SInt32 ScratchObj::SetChannelFromRect(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcSize, const CRect& r,
                                      SInt32 key, bool invert) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "SetChannelFromRect");
  ForgetHistogram(key);
  const SInt32 count = c->SetDataFromRect(src, srcRowBytes, Rounded(r), srcSize, invert);
  // Only a negative count means the data was refused; 0 is still a success.
  if (count < 0) {
    LOGPROC("failed. ChannelIndex[%d]. Rect[t:%f,l:%f,b:%f,r:%f]", key, r.top, r.left, r.bottom, r.right);
    return kIEIncomingDataOverflowsChannelSize;
  }
  return kIENoError;
}

SInt32 ScratchObj::SetChannelFromInterleaveRect(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcColBytes,
                                                const CRect& r, SInt32 key, bool invert) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "SetChannelFromInterleaveRect");
  ForgetHistogram(key);
  return c->SetDataFromInterleaveRect(src, srcRowBytes, srcColBytes, Rounded(r), invert);
}

SInt32 ScratchObj::SetChannelFromTile(const CTile& tile, SInt32 key, TPixelBooleanOperation op) const {
  SChannelCacheInfo* c = FindChannel(key);
  if (!c) return ChannelUnknown(key, "SetChannelFromTile");
  ForgetHistogram(key);
  return c->SetDataFromTile(tile, op);
}

void ScratchObj::SetPixel(SInt32 key, SInt32 x, SInt32 y) const {
  const SChannelCacheInfo* c = FindChannel(key);
  if (c) c->SetPixel(x, y);
}
