#include "channels/GBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// An owned scratch array that reports a failed allocation as null instead of
// throwing, so that a blur without room is refused rather than aborted.
template <class T>
std::unique_ptr<T[]> Scratch(SInt64 count) {
  if (count < 1) count = 1;
  return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(count)]);
}

// Widest strip of columns that the column pass blurs together.
constexpr SInt32 kStripColumns = 64;

// The weighted sums of `count` neighbouring samples: out[i] is
// (bias + w[0] c[i] + sum over j of w[j] (c[i - j stride] + c[i + j stride]))
// shifted right by `shift`, for samples c padded so that every tap exists.
template <class Sample, class Sum>
void SumTaps(const Sample* c, SInt64 stride, SInt32 from, SInt32 count, const UInt16* w, SInt32 n, Sum bias,
             SInt32 shift, Sample* out) {
  for (SInt32 i = from; i < count; ++i) {
    Sum acc = bias + Sum(w[0]) * c[i];
    for (SInt32 j = 1; j < n; ++j) acc += Sum(w[j]) * (Sum(c[i - j * stride]) + Sum(c[i + j * stride]));
    out[i] = static_cast<Sample>(acc >> shift);
  }
}

// 8-bit samples sixteen at a time: the taps are taken in pairs, each pair's
// samples widened to 16 bits and multiplied and added with the pair of
// weights at once.  The sums wrap in 32 bits exactly as the scalar sums do,
// and stay below 2^32, so the bytes equal the scalar ones.
void SumTaps8(const unsigned char* c, SInt64 stride, SInt32 count, const UInt16* w, SInt32 n, UInt32 bias,
              SInt32 shift, bool pairedWeights, unsigned char* out) {
  SInt32 i = 0;
#if defined(__SSE2__)
  if (pairedWeights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i shiftBy = _mm_cvtsi32_si128(shift);
    const __m128i start = _mm_set1_epi32(static_cast<int>(bias));
    for (; i + 16 <= count; i += 16) {
      __m128i a0 = start, a1 = start, a2 = start, a3 = start;
      auto term = [&](SInt32 k, __m128i& lo, __m128i& hi) {
        if (k >= n) {
          lo = hi = zero;
        } else if (k == 0) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
          lo = _mm_unpacklo_epi8(v, zero);
          hi = _mm_unpackhi_epi8(v, zero);
        } else {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i - k * stride));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + k * stride));
          lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
          hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        }
      };
      for (SInt32 k = 0; k < n; k += 2) {
        __m128i pLo, pHi, qLo, qHi;
        term(k, pLo, pHi);
        term(k + 1, qLo, qHi);
        const UInt32 second = k + 1 < n ? w[k + 1] : 0;
        const __m128i weights = _mm_set1_epi32(static_cast<int>(UInt32(w[k]) | (second << 16)));
        a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(pLo, qLo), weights));
        a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(pLo, qLo), weights));
        a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(pHi, qHi), weights));
        a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(pHi, qHi), weights));
      }
      const __m128i lo = _mm_packs_epi32(_mm_srl_epi32(a0, shiftBy), _mm_srl_epi32(a1, shiftBy));
      const __m128i hi = _mm_packs_epi32(_mm_srl_epi32(a2, shiftBy), _mm_srl_epi32(a3, shiftBy));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
  }
#else
  (void)pairedWeights;
#endif
  SumTaps<unsigned char, UInt32>(c, stride, i, count, w, n, bias, shift, out);
}

template <class Sample, class Sum>
void Taps(const Sample* c, SInt64 stride, SInt32 count, const UInt16* w, SInt32 n, Sum bias, SInt32 shift,
          bool pairedWeights, Sample* out) {
  if constexpr (sizeof(Sample) == 1) {
    SumTaps8(c, stride, count, w, n, bias, shift, pairedWeights, out);
  } else {
    (void)pairedWeights;
    SumTaps<Sample, Sum>(c, stride, 0, count, w, n, bias, shift, out);
  }
}

}  // namespace

template <class Sample, class Sum>
SInt32 GBlur::BlurPasses(unsigned char* buffer, CPixelEngine* engine) {
  const SInt32 n = mTaps;
  const SInt32 W = mWidth;
  const SInt32 H = mHeight;
  const SInt32 s = mShift;
  const Sum bias = Sum(1) << (s - 1);
  const SInt64 rowSamples = mRowBytes / SInt64(sizeof(Sample));
  Sample* samples = reinterpret_cast<Sample*>(buffer);
  // The paired 16-bit multiplication takes weights up to 32767; the peak of
  // every kernel lies far below, but a table above it goes the scalar way.
  const bool pairedWeights = std::all_of(mWeights, mWeights + n, [](UInt16 v) { return v <= 0x7FFF; });

  // The line padded with n - 1 copies of its edge samples on both sides, so
  // that every tap of the clamp-to-edge sum reads a real sample; the strip of
  // columns, padded above and below in the same way.
  const SInt32 strip = std::min(kStripColumns, std::max<SInt32>(W, 1));
  auto pad = Scratch<Sample>(SInt64(W) + 2 * SInt64(n - 1));
  auto block = Scratch<Sample>((SInt64(H) + 2 * SInt64(n - 1)) * strip);
  if (!pad || !block) return kBlurRefused;

  bool stopped = false;
  if (engine) engine->ResetProgressTicks();
  SInt32 step = 0;
  const SInt32 total = W + H;

  // Row pass: each output uses the row as it was before the pass.
  if (W > 0) {
    Sample* line = pad.get() + (n - 1);
    for (SInt32 y = 0; y < H; ++y) {
      Sample* row = samples + SInt64(y) * rowSamples;
      std::memcpy(line, row, size_t(W) * sizeof(Sample));
      for (SInt32 i = 1; i < n; ++i) {
        line[-i] = row[0];
        line[W - 1 + i] = row[W - 1];
      }
      Taps<Sample, Sum>(line, 1, W, mWeights, n, bias, s, pairedWeights, row);
      if (engine && engine->CallProgress(step++, total)) {
        stopped = true;
        break;
      }
    }
  }

  // Column pass over strips of neighbouring columns, so that the sums run
  // along rows of the strip.  With a progress procedure the strips start one
  // column wide and double, so that a stop answered early leaves few
  // columns blurred.
  if (H > 0) {
    SInt32 width = engine ? 1 : strip;
    for (SInt32 x0 = 0; x0 < W;) {
      const SInt32 cs = std::min(width, W - x0);
      Sample* column = block.get();
      for (SInt64 r = 0; r < SInt64(H) + 2 * SInt64(n - 1); ++r) {
        const SInt64 y = std::clamp<SInt64>(r - (n - 1), 0, H - 1);
        std::memcpy(column + r * cs, samples + y * rowSamples + x0, size_t(cs) * sizeof(Sample));
      }
      for (SInt32 y = 0; y < H; ++y) {
        const Sample* centre = column + (SInt64(y) + (n - 1)) * cs;
        Taps<Sample, Sum>(centre, cs, cs, mWeights, n, bias, s, pairedWeights, samples + SInt64(y) * rowSamples + x0);
      }
      x0 += cs;
      if (engine) {
        for (SInt32 k = 0; k < cs; ++k) {
          if (engine->CallProgress(step++, total)) return kBlurStopped;
        }
        width = std::min(strip, width * 2);
      }
    }
  }
  return stopped ? kBlurStopped : kBlurDone;
}

SInt32 GBlur::blur(unsigned char* buffer, CPixelEngine* engine) {
  if (!ok()) return kBlurRefused;
  if (mWidth < 1 || mHeight < 1) return kBlurDone;
  if (!buffer || mTaps < 1) return kBlurRefused;
  // 8-bit sums stay below 255 x 2^24 + 2^23, within 32 bits.
  return BlurPasses<unsigned char, UInt32>(buffer, engine);
}

SInt32 GBlur::blur16(unsigned char* buffer, CPixelEngine* engine) {
  if (!ok()) return kBlurRefused;
  if (mWidth < 1 || mHeight < 1) return kBlurDone;
  if (!buffer || mTaps < 1) return kBlurRefused;
  if (mRowBytes % 2 != 0 || (mHeight > 1 && mRowBytes < 2 * SInt64(mWidth)) ||
      reinterpret_cast<uintptr_t>(buffer) % alignof(UInt16) != 0) {
    return kBlurRefused;
  }
  return BlurPasses<UInt16, UInt64>(buffer, engine);
}
