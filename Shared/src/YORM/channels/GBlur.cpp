#include "channels/GBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>

#include "foundation/CRect.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"

GBlur::GBlur(double radius, const CRect& bounds, SInt32 rowBytes)
    : mKernelStatus(0),
      mImageStatus(0),
      mWidth(0),
      mHeight(0),
      mRowBytes(0),
      mTaps(0),
      mShift(0),
      mLine(nullptr),
      mCumulative(nullptr),
      mWeights(nullptr) {
  Radius(radius);
  if (ok()) image_bounds(bounds, rowBytes);
}

GBlur::~GBlur() {
  FreeTables();
  mem::free(mLine);
}

void GBlur::FreeTables() {
  delete[] mWeights;
  mWeights = nullptr;
  delete[] mCumulative;
  mCumulative = nullptr;
}

void GBlur::Radius(double radius) {
  // The peak of a unit-area Gaussian exp(-x^2 / r^2); only r^2 enters, so a
  // negative radius gives the kernel of its magnitude.
  const double r2 = radius * radius;
  const double c = 1.0 / std::sqrt(std::numbers::pi * r2);
  if (!std::isfinite(c) || !(c > 0.0)) {
    mKernelStatus = kKernelBadRadius;
    return;
  }
  // The weights are scaled so that the peak lies between 128 and 512.
  const double e = std::trunc(std::log(c) / std::log(2.0));
  const double shift = 8.0 - e;
  if (shift < 2.0 || shift > 24.0) {
    mShift = SInt32(std::clamp(shift, -1.0, 64.0));
    mKernelStatus = kKernelBadRadius;
    return;
  }
  mShift = SInt32(shift);
  const double peak = c * std::ldexp(1.0, mShift);
  const double t = -std::log(1.0 / peak);
  if (t < 0.0) {
    mKernelStatus = kKernelBadRadius;
    return;
  }
  // The distance at which the scaled Gaussian falls to 1, plus the centre.
  const double reach = std::trunc(std::sqrt(t * r2) + 0.6) + 1.0;
  if (!(reach >= 1.0) || reach > 1.0e7) {
    mKernelStatus = kKernelBadRadius;
    return;
  }
  const SInt32 taps = SInt32(reach);

  FreeTables();
  mTaps = 0;
  mWeights = new (std::nothrow) UInt16[size_t(taps)];
  if (!mWeights) {
    mKernelStatus = kKernelNoMemory;
    return;
  }
  mCumulative = new (std::nothrow) UInt32[size_t(taps)];
  if (!mCumulative) {
    FreeTables();
    mKernelStatus = kKernelNoMemory;
    return;
  }

  const double inverse = 1.0 / r2;
  SInt64 sum = 0;
  for (SInt32 m = taps - 1; m >= 1; --m) {
    const double w = std::trunc(std::exp(-double(m) * double(m) * inverse) * peak + 0.5);
    mWeights[m] = UInt16(w);
    sum += mWeights[m];
    mCumulative[m] = UInt32(sum);
  }
  // The rounding remainder of the outer weights lands in the centre, so that
  // the kernel adds up to 2^shift exactly.  A centre that would not fit a
  // 16-bit weight would break that sum: such a kernel is refused.
  const SInt64 centre = (SInt64(1) << mShift) - 2 * sum;
  if (centre < 0 || centre > 0xFFFF) {
    FreeTables();
    mKernelStatus = kKernelBadRadius;
    return;
  }
  mWeights[0] = UInt16(centre);
  mCumulative[0] = taps > 1 ? mCumulative[1] + mWeights[0] : mWeights[0];
  mTaps = taps;
  mKernelStatus = kKernelOK;
}

void GBlur::image_bounds(const CRect& bounds, SInt32 rowBytes) {
  if (bounds.top != 0.0 || bounds.left != 0.0) {
    mImageStatus = kImageBadBounds;
    return;
  }
  const SInt32 width = tolong(bounds.right);
  const SInt32 height = tolong(bounds.bottom);
  // A negative size, or rows that overlap each other, cannot be blurred.
  if (width < 0 || height < 0 || (height > 1 && rowBytes < width)) {
    mImageStatus = kImageBadBounds;
    return;
  }
  mem::free(mLine);
  mLine = nullptr;
  mWidth = 0;
  mHeight = 0;
  const SInt64 lineBytes = 2 * SInt64(std::max(width, height));
  if (lineBytes > 0x7FFFFFFF) {
    mImageStatus = kImageNoMemory;
    return;
  }
  mLine = mem::alloc(SInt32(lineBytes));
  if (!mLine) {
    mImageStatus = kImageNoMemory;
    return;
  }
  mWidth = width;
  mHeight = height;
  mRowBytes = rowBytes;
  mImageStatus = kImageOK;
}

template <class Sample, class Sum>
void GBlur::BlurLine(Sample* line, SInt32 count, SInt64 step) {
  const SInt32 n = mTaps;
  const Sum bias = Sum(1) << (mShift - 1);
  const Sum first = line[0];
  const Sum last = line[SInt64(count - 1) * step];
  Sample* out = reinterpret_cast<Sample*>(mLine);
  for (SInt32 x = 0; x < count; ++x) {
    Sum sum = bias + Sum(mWeights[0]) * line[SInt64(x) * step];
    // Taps before the first pixel all read the first pixel: one product of
    // the cumulative weight of the taps cut off; likewise after the last.
    for (SInt32 j = 1; j < n; ++j) {
      if (x - j < 0) {
        sum += Sum(mCumulative[j]) * first;
        break;
      }
      sum += Sum(mWeights[j]) * line[SInt64(x - j) * step];
    }
    for (SInt32 j = 1; j < n; ++j) {
      if (x + j >= count) {
        sum += Sum(mCumulative[j]) * last;
        break;
      }
      sum += Sum(mWeights[j]) * line[SInt64(x + j) * step];
    }
    out[x] = static_cast<Sample>(sum >> mShift);
  }
  for (SInt32 x = 0; x < count; ++x) line[SInt64(x) * step] = out[x];
}

template <class Sample, class Sum>
void GBlur::BlurPasses(unsigned char* buffer, CPixelEngine* engine) {
  if (engine) engine->ResetProgressTicks();
  SInt32 step = 0;
  const SInt32 total = mWidth + mHeight;
  const SInt64 rowSamples = mRowBytes / SInt64(sizeof(Sample));
  Sample* samples = reinterpret_cast<Sample*>(buffer);
  if (mWidth > 0) {
    for (SInt32 y = 0; y < mHeight; ++y) {
      BlurLine<Sample, Sum>(samples + SInt64(y) * rowSamples, mWidth, 1);
      if (engine && engine->CallProgress(step++, total)) break;
    }
  }
  if (mHeight > 0) {
    for (SInt32 x = 0; x < mWidth; ++x) {
      BlurLine<Sample, Sum>(samples + x, mHeight, rowSamples);
      if (engine && engine->CallProgress(step++, total)) break;
    }
  }
}

SInt32 GBlur::blur(unsigned char* buffer, CPixelEngine* engine) {
  if (!buffer || !ok() || mTaps < 1) return 0;
  // 8-bit sums stay below 255 x 2^24 + 2^23, within 32 bits.
  BlurPasses<unsigned char, UInt32>(buffer, engine);
  return 0;
}

SInt32 GBlur::blur16(unsigned char* buffer, CPixelEngine* engine) {
  if (!buffer || !ok() || mTaps < 1) return 0;
  if (mRowBytes % 2 != 0 || (mHeight > 1 && mRowBytes < 2 * SInt64(mWidth)) ||
      reinterpret_cast<uintptr_t>(buffer) % alignof(UInt16) != 0) {
    return 0;
  }
  BlurPasses<UInt16, UInt64>(buffer, engine);
  return 0;
}
