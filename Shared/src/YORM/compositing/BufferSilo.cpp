/*
 * Sizes, allocates and hands out the byte planes used while compositing. The constructor derives
 * the sizes and then obtains five blocks, keeping each raw pointer beside the aligned one that
 * callers use, because the block must be freed by its raw address. Channel planes lie one after
 * another in a single block, so a plane is found by multiplying its index by the plane size.
 */
#include "compositing/BufferSilo.h"

#include <cstdint>
#include <cstring>

#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

namespace {
// Width rounded up to a multiple of 16 bytes.
SInt32 RoundRow(SInt32 width) { return (width + 15) & ~static_cast<SInt32>(15); }
}  // namespace

BufferSilo::BufferSilo(UInt16 width, UInt16 height, SInt16 channels, SInt32 margin)
    : mWidth(width), mHeight(height), mChannels(channels) {
  if (channels < 0) channels = 0;
  if (margin < 0) margin = 0;
  // With width 100 and height 50 a row takes 112 bytes and a plane 5600; with margin 4 a margin
  // row is 108 rounded to 112, and there are 58 of them.
  mRowBytes = RoundRow(width);
  mPlaneBytes = mRowBytes * static_cast<SInt32>(height);
  mChannelBytes = static_cast<SInt32>(channels) * mPlaneBytes;
  mMarginRowBytes = RoundRow(static_cast<SInt32>(width) + 2 * margin);
  mMarginBytes = mMarginRowBytes * (static_cast<SInt32>(height) + 2 * margin);
  try {
    mTransparencyMask = Obtain(mPlaneBytes, 0);
    mUserMask = Obtain(mPlaneBytes, 1);
    mMarginMask = Obtain(mMarginBytes, 2);
    mChannelBuffer = Obtain(mChannelBytes, 3);
    mSecondaryChannelBuffer = Obtain(mChannelBytes, 4);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the blocks already held must be given
    // up here.
    ReleaseAll();
    throw;
  }
}

BufferSilo::~BufferSilo() { ReleaseAll(); }

unsigned char* BufferSilo::Obtain(SInt32 bytes, int slot) {
  // The 15 spare bytes leave room to move the start forward: an address ending in hex 8 moves by
  // 8, an aligned one by 0.
  unsigned char* raw = mem::alloc(bytes + 15);
  mRaw[slot] = raw;
  const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(raw);
  return raw + ((16 - (p & 15)) & 15);
}

void BufferSilo::ReleaseAll() {
  for (auto& raw : mRaw) {
    mem::free(raw);
    raw = nullptr;
  }
  mTransparencyMask = mUserMask = mMarginMask = mChannelBuffer = mSecondaryChannelBuffer = nullptr;
}

unsigned char* BufferSilo::GetChannelBuffer(SInt32 n) const { return mChannelBuffer + n * mPlaneBytes; }

unsigned char* BufferSilo::GetSecondaryChannelBuffer(SInt32 n) const {
  return mSecondaryChannelBuffer + n * mPlaneBytes;
}

void BufferSilo::ClearTransparencyMask(unsigned char v) {
  if (mTransparencyMask) std::memset(mTransparencyMask, v, static_cast<size_t>(mPlaneBytes));
}

void BufferSilo::ClearUserMask(unsigned char v) {
  if (mUserMask) std::memset(mUserMask, v, static_cast<size_t>(mPlaneBytes));
}

void BufferSilo::ColorBuffer(SInt32 n, unsigned char v) {
  unsigned char* b = n == 0 ? mChannelBuffer : n == 1 ? mSecondaryChannelBuffer : nullptr;
  if (b) std::memset(b, v, static_cast<size_t>(mChannelBytes));
}

// The index wraps at 32, so 33 shares a bit with 1.
void BufferSilo::SetBusy(SInt32 n) { mBusy |= 1u << (static_cast<UInt32>(n) & 31u); }
void BufferSilo::ClearBusy(SInt32 n) { mBusy &= ~(1u << (static_cast<UInt32>(n) & 31u)); }
bool BufferSilo::GetBusy(SInt32 n) const { return (mBusy >> (static_cast<UInt32>(n) & 31u)) & 1u; }

void BufferSilo::ApplyOpacityToTransparencyMask(SInt32 opacity) {
  if (!mTransparencyMask) {
    LOGPROC("Called when no transparency mask");
    return;
  }
  const UInt32 o = static_cast<UInt32>(opacity < 0 ? 0 : opacity > 255 ? 255 : opacity);
  for (SInt32 i = 0; i < mPlaneBytes; ++i) {
    const UInt32 m = mTransparencyMask[i];
    if (m == 0) continue;
    // Adding 128 and folding in the high byte divides by 255 with rounding: 200 at opacity 128
    // gives 25728, then 25828 >> 8 = 100.
    const UInt32 t = m * o + 128;
    mTransparencyMask[i] = static_cast<unsigned char>((t + (t >> 8)) >> 8);
  }
}
