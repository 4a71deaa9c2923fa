// Sixteen-pixel blocks over an opaque destination, with SSE2 where the
// processor has it.  Used by the kernels whose per-pixel rule reduces, at
// alpha 255, to the rounded step D + <m (g - D)>.
#pragma once

#include "BlendCalcs/BlendFrames.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blendcalc {

enum Choice { kNormal, kDarken, kLighten };

#if defined(__SSE2__)
// Sixteen pixels whose old alpha is 255 throughout: the premultiplied value
// is D itself, the new alpha 255, and column 255 of the table the identity,
// so each channel is D + <m (g - D)> computed exactly in 32-bit lanes with
// the same arithmetic shifts as the per-pixel form.
template <Choice choice>
inline __m128i StepHalf(__m128i d16, __m128i s16, __m128i m16) {
  __m128i g16 = s16;
  if (choice == kDarken) g16 = _mm_min_epi16(s16, d16);
  if (choice == kLighten) g16 = _mm_max_epi16(s16, d16);
  const __m128i diff = _mm_sub_epi16(g16, d16);
  const __m128i lo = _mm_mullo_epi16(m16, diff);
  const __m128i hi = _mm_mulhi_epi16(m16, diff);
  const __m128i k128 = _mm_set1_epi32(128);
  __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), k128);
  __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), k128);
  p0 = _mm_srai_epi32(_mm_add_epi32(p0, _mm_srai_epi32(p0, 8)), 8);
  p1 = _mm_srai_epi32(_mm_add_epi32(p1, _mm_srai_epi32(p1, 8)), 8);
  return _mm_add_epi16(d16, _mm_packs_epi32(p0, p1));
}

template <Choice choice, int channels>
inline void OpaqueBlock(const unsigned char* source, unsigned char* destination, const unsigned char* mask,
                        SInt32 sourcePlaneBytes, SInt32 destinationPlaneBytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i mLo = _mm_unpacklo_epi8(m8, zero), mHi = _mm_unpackhi_epi8(m8, zero);
  for (int c = 0; c < channels; ++c) {
    unsigned char* d = destination + c * destinationPlaneBytes;
    const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + c * sourcePlaneBytes));
    const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i rLo = StepHalf<choice>(_mm_unpacklo_epi8(d8, zero), _mm_unpacklo_epi8(s8, zero), mLo);
    const __m128i rHi = StepHalf<choice>(_mm_unpackhi_epi8(d8, zero), _mm_unpackhi_epi8(s8, zero), mHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(rLo, rHi));
  }
}

inline bool AllOpaque(const unsigned char* alpha) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(-1))) == 0xFFFF;
}
#endif

}  // namespace blendcalc
