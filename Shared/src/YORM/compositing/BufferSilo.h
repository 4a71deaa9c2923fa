// The scratch planes of one tile's compositing: the current layer's
// transparency mask, user mask, margin mask and two sets of channel planes.
// Every plane starts on a 16-byte boundary and every row is a multiple of 16
// bytes, so the kernels may read whole 16-byte groups.  Built once per tile
// and reused for every layer of it.
#pragma once

#include "toolbox/MacTypes.h"

class BufferSilo {
 public:
  // Throws the allocator's exception when a plane cannot be had; the planes
  // already obtained are released first.
  BufferSilo(UInt16 width, UInt16 height, SInt16 channels, SInt32 margin);
  ~BufferSilo();
  BufferSilo(const BufferSilo&) = delete;
  BufferSilo& operator=(const BufferSilo&) = delete;

  unsigned char* GetChannelBuffer(SInt32 n) const;
  unsigned char* GetSecondaryChannelBuffer(SInt32 n) const;
  void ClearTransparencyMask(unsigned char v);
  void ClearUserMask(unsigned char v);
  // n = 0 fills the channel buffer, n = 1 the secondary channel buffer.
  void ColorBuffer(SInt32 n, unsigned char v);
  void SetBusy(SInt32 n);
  void ClearBusy(SInt32 n);
  bool GetBusy(SInt32 n) const;
  // Every non-zero byte m of the transparency mask becomes m * opacity / 255
  // rounded; zero bytes stay.
  void ApplyOpacityToTransparencyMask(SInt32 opacity);

  UInt16 mWidth;
  UInt16 mHeight;
  SInt16 mChannels;
  SInt32 mRowBytes;
  SInt32 mPlaneBytes;
  SInt32 mChannelBytes;
  SInt32 mMarginRowBytes;
  SInt32 mMarginBytes;
  unsigned char* mTransparencyMask = nullptr;
  unsigned char* mUserMask = nullptr;
  unsigned char* mMarginMask = nullptr;
  unsigned char* mChannelBuffer = nullptr;
  unsigned char* mSecondaryChannelBuffer = nullptr;
  UInt32 mBusy = 0;

 private:
  unsigned char* Obtain(SInt32 bytes, int slot);
  void ReleaseAll();
  unsigned char* mRaw[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};
