// The whole-channel procedures of the channel store.  Each is an object
// derived from channelProc that SChannelCacheInfo::Process runs once over
// all bytes of a channel, held in one contiguous buffer: the channel's
// memory block when it can be brought into memory, else a heap copy of its
// disk area that is written back afterwards.
//
// The procedures work on the bytes as stored: rows of (width x depth + 7) /
// 8 bytes, 1-bit samples packed most significant bit first, 16-bit samples
// as two bytes in the store's order (read and written as native 16-bit
// values where a procedure looks at samples).
#pragma once

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class ChannelHistogram;
class SChannelCacheInfo;
class ScratchObj;

class channelProc {
public:
  // Runs over `length` bytes at `data`, which lie at byte `offset` of the
  // channel.  A procedure may lower `length` to say it handled fewer bytes
  // (only those are written back to a channel on disk).
  virtual void operator()(SInt32 offset, SInt32& length, unsigned char* data) const = 0;
  virtual ~channelProc() = default;
  // Whether the procedure changes the bytes it runs over (a counting
  // procedure does not, and leaves the channel's state alone).
  virtual bool ChangesBytes() const { return true; }
};

// Every byte b becomes 255 - b, whatever the depth.
class InvertChannelProc : public channelProc {
public:
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;
};

// Every byte b moves toward 255: the low 8 bits of 255 - trunc((255 - b) x
// shade); a shade of exactly 0 makes every byte 255.
class ShadeChannelProc : public channelProc {
public:
  explicit ShadeChannelProc(double shade) : mShade(shade) {}
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;

private:
  double mShade;
};

// Every byte b becomes curve[b].
class ApplyChannelCurveProc : public channelProc {
public:
  explicit ApplyChannelCurveProc(const unsigned char (*curve)[256]) : mCurve(curve) {}
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;

private:
  const unsigned char (*mCurve)[256];
};

// Sets the samples of a rectangle (channel pixels, cut to the channel):
// 8-bit samples to the low byte of the value, 16-bit samples to the value,
// 1-bit samples on, whatever the value.
class FillChannelProc : public channelProc {
public:
  FillChannelProc(const CRect& rect, SInt32 width, SInt32 depth, UInt16 value)
      : mRect(rect), mWidth(width), mDepth(depth), mValue(value) {}
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;

private:
  CRect mRect;
  SInt32 mWidth;
  SInt32 mDepth;
  UInt16 mValue;
};

// The bytes of another channel at the same offsets, from wherever that
// channel holds them; a shorter source leaves the rest unchanged.
class CopyChannelProc : public channelProc {
public:
  explicit CopyChannelProc(const SChannelCacheInfo& source) : mSource(source) {}
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;

private:
  const SChannelCacheInfo& mSource;
};

// Where a mask channel of the same layout is empty, 8- and 16-bit samples
// become white (0 when white is zero, else the largest sample); 1-bit bytes
// are ANDed with the mask.  Only the bytes that both channels have are
// looked at.
class ClipChannelProc : public channelProc {
public:
  ClipChannelProc(const ScratchObj* store, SInt32 maskKey, SInt32 depth, bool whiteIsZero)
      : mDepth(depth), mStore(store), mMaskKey(maskKey), mWhiteIsZero(whiteIsZero) {}
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;

private:
  SInt32 mDepth;
  const ScratchObj* mStore;
  SInt32 mMaskKey;
  bool mWhiteIsZero;
};

// Adds 1 to count[b] for every byte b (both bytes of 16-bit samples, the
// packed bytes of 1-bit channels).
class ChannelHistogramProc : public channelProc {
public:
  explicit ChannelHistogramProc(ChannelHistogram* histogram) : mHistogram(histogram) {}
  void operator()(SInt32 offset, SInt32& length, unsigned char* data) const override;
  bool ChangesBytes() const override { return false; }

private:
  ChannelHistogram* mHistogram;
};
