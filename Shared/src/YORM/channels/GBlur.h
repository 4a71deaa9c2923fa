// GBlur: the Gaussian blur of one 8-bit channel held as a plain buffer of
// rows.  The radius becomes a symmetric integer kernel whose weights add up
// exactly to a power of two; the blur runs in place, first along every row
// and then along every column, with the pixels beyond each edge taken equal
// to the edge pixel.  A constant channel therefore comes out unchanged and
// no result passes 255.
//
// Callers construct the object on the stack with the radius and the
// channel's size and call blur without testing ok(): a refused object has
// width and height 0, so its blur touches nothing.
#pragma once

#include "toolbox/MacTypes.h"

class CPixelEngine;
class CRect;

class GBlur {
public:
  // Kernel status values.
  enum : SInt32 { kKernelOK = 0, kKernelBadRadius = 1, kKernelNoMemory = 2 };
  // Image status values.
  enum : SInt32 { kImageOK = 0, kImageBadBounds = 1, kImageNoMemory = 2 };
  // Answers of blur: done; refused (bad radius or bounds, no work memory),
  // the channel untouched; stopped by the progress procedure, the channel
  // partly blurred.  Only a done blur is meant to be kept.
  enum : SInt32 { kBlurDone = 0, kBlurRefused = 1, kBlurStopped = 2 };

  // Builds the kernel and, when it is accepted, takes the image geometry.
  // Never throws on a bad radius or bad bounds (the statuses say what
  // failed); the line buffer's allocation throws the memory service's
  // exception when memory is exhausted.
  GBlur(double radius, const CRect& bounds, SInt32 rowBytes);
  virtual ~GBlur();
  GBlur(const GBlur&) = delete;
  GBlur& operator=(const GBlur&) = delete;

  // Builds the weight and cumulative tables for a radius (replacing earlier
  // ones).  Radii outside about 0.0044 to 73,949 (0 included) are refused.
  void Radius(double radius);
  // Takes the channel's size from bounds whose top and left are exactly 0
  // (others are refused) and allocates the line buffer.
  void image_bounds(const CRect& bounds, SInt32 rowBytes);
  bool ok() const { return mKernelStatus == kKernelOK && mImageStatus == kImageOK; }

  // Blurs the channel at `buffer` in place (rows RowBytes() apart; bytes of
  // a row beyond the width are never touched).  With an engine, progress is
  // reported once per line through CPixelEngine::CallProgress with the total
  // width + height; a true answer ends the current pass early (a stop in the
  // row pass still runs the column pass).  Answers kBlurDone, kBlurRefused
  // or kBlurStopped.
  SInt32 blur(unsigned char* buffer, CPixelEngine* engine);
  // The same for a channel of 16-bit samples (native order, rows RowBytes()
  // apart, which must hold 2 x width bytes; otherwise it is refused).
  SInt32 blur16(unsigned char* buffer, CPixelEngine* engine);

  SInt32 KernelStatus() const { return mKernelStatus; }
  SInt32 ImageStatus() const { return mImageStatus; }
  SInt32 Width() const { return mWidth; }
  SInt32 Height() const { return mHeight; }
  SInt32 RowBytes() const { return mRowBytes; }
  SInt32 TapCount() const { return mTaps; }
  SInt32 Shift() const { return mShift; }
  // weight[m] of the taps at distance m from the centre, m < TapCount().
  UInt16 Weight(SInt32 m) const { return mWeights[m]; }
  // weight[m] + ... + weight[TapCount() - 1].
  UInt32 Cumulative(SInt32 m) const { return mCumulative[m]; }

private:
  void FreeTables();
  template <class Sample, class Sum>
  SInt32 BlurPasses(unsigned char* buffer, CPixelEngine* engine);

  SInt32 mKernelStatus;
  SInt32 mImageStatus;
  SInt32 mWidth;
  SInt32 mHeight;
  SInt32 mRowBytes;
  SInt32 mTaps;
  SInt32 mShift;
  // Room for one line of max(width, height) samples of up to 16 bits.
  unsigned char* mLine;
  // Sums of the outer weights: 32 bits wide so that the large kernels of
  // very wide radii do not wrap.
  UInt32* mCumulative;
  UInt16* mWeights;
};
