// Sixteen-pixel runs of the layer kernels, with SSE2.  Over an opaque
// composite a mode's rule needs neither the conversion tables nor the new
// alpha: the premultiplication is then the value itself and the alpha stays
// 255, so each channel is a function of D, S and the mask byte alone.  Over
// any other alpha the rule is computed on the lanes too and only the table
// look-ups stay scalar.  Each mode supplies its rules on eight 16-bit lanes,
// written with the same integer roundings as its per-pixel form so that
// both give the same bytes; the pixels after the last whole run of a row go
// through the per-pixel form.
#pragma once

#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/VectorBodies.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blendcalc {

// Whether a layer walk gives its whole blocks of sixteen pixels to a wide
// body (VectorBodies.h).
inline bool WideBlocks(const LayerFrame& f) { return f.channels > 0 && f.width >= 16 && UseWideBodies(); }
// The whole blocks of every row of a layer walk.
inline wide::Rows WideRows(const LayerFrame& f) {
  wide::Rows rows;
  rows.width = f.width & ~static_cast<int32_t>(15);
  rows.height = f.height;
  rows.channels = f.channels;
  rows.source = f.source;
  rows.destination = f.destination;
  rows.mask = f.mask;
  rows.alpha = f.alpha;
  rows.sourceRowBytes = f.sourceRowBytes;
  rows.destinationRowBytes = f.destinationRowBytes;
  rows.sourcePlaneBytes = f.sourcePlaneBytes;
  rows.destinationPlaneBytes = f.destinationPlaneBytes;
  return rows;
}
// The columns after the whole blocks of every row.
inline LayerFrame AfterWholeBlocks(const LayerFrame& f) {
  const int32_t body = f.width & ~static_cast<int32_t>(15);
  LayerFrame rest = f;
  rest.width = f.width - body;
  rest.source += body;
  rest.destination += body;
  rest.mask += body;
  rest.alpha += body;
  return rest;
}

// Gives the whole blocks of a layer walk to the wide body of a mode, where
// it is in use, and answers the columns left for the walk (pixels are
// independent, so the order does not matter).
inline LayerFrame WideModeRuns(wide::Mode mode, bool storeAlpha, const LayerFrame& f) {
  if (!WideBlocks(f)) return f;
  wide::ModeRuns(mode, storeAlpha, WideRows(f));
  return AfterWholeBlocks(f);
}

#if defined(__SSE2__)
namespace v16 {

inline __m128i Set(int32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
// Products below 65,536 of unsigned lanes.
inline __m128i Mul(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
// x / 255 truncated, exact for 0 <= x <= 65,025: (x + (x >> 8) + 1) >> 8.
inline __m128i TDiv(__m128i x) { return _mm_srli_epi16(Add(Add(x, _mm_srli_epi16(x, 8)), Set(1)), 8); }
// x / 255 rounded: t = x + 128, (t + (t >> 8)) >> 8, for 0 <= x <= 65,025.
inline __m128i RDiv(__m128i x) {
  const __m128i t = Add(x, Set(128));
  return _mm_srli_epi16(Add(t, _mm_srli_epi16(t, 8)), 8);
}
// The truncated step from b towards t by c: one of the two one-sided
// differences is 0, so both quotients can be applied.
inline __m128i TStep(__m128i b, __m128i t, __m128i c) {
  const __m128i up = _mm_subs_epu16(t, b), down = _mm_subs_epu16(b, t);
  return Sub(Add(b, TDiv(Mul(up, c))), TDiv(Mul(down, c)));
}
// g + rounded(m (t - g) / 255) with arithmetic shifts, the signed rounded
// step, in 32-bit lanes: the weighted difference spans -65,025 to 65,025.
inline __m128i RStep(__m128i g, __m128i t, __m128i m) {
  const __m128i diff = Sub(t, g);
  const __m128i lo = _mm_mullo_epi16(m, diff), hi = _mm_mulhi_epi16(m, diff);
  const __m128i k128 = _mm_set1_epi32(128);
  __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), k128);
  __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), k128);
  p0 = _mm_srai_epi32(_mm_add_epi32(p0, _mm_srai_epi32(p0, 8)), 8);
  p1 = _mm_srai_epi32(_mm_add_epi32(p1, _mm_srai_epi32(p1, 8)), 8);
  return Add(g, _mm_packs_epi32(p0, p1));
}
// floor(n / d + 0.5) for 0 <= n <= 65,025 and d >= 1, limited to 256,
// through single precision: a quotient below 256 lies at least 1 / 510 from
// the nearest half, far beyond the error of one correctly rounded division,
// so the floor is exact.
inline __m128i RoundedQuotient(__m128i n, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 lo = _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)),
                                          _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero))), half);
  const __m128 hi = _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)),
                                          _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero))), half);
  return _mm_min_epi16(_mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)), Set(256));
}
// The entries of the two conversion tables, computed on the lanes from
// their defining formulas instead of read: B[r][a] = 255 - min(255,
// floor(255 (255 - r) / a + 0.5)) and W[n][a] = min(255, floor(255 n / a +
// 0.5)), both 0 in column 0.
inline __m128i BlackWorld(__m128i r, __m128i a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i q = RoundedQuotient(_mm_mullo_epi16(_mm_sub_epi16(Set(255), r), Set(255)), _mm_max_epi16(a, Set(1)));
  return _mm_andnot_si128(_mm_cmpeq_epi16(a, zero), _mm_subs_epu16(Set(255), q));
}
// 255 / a2 for the eight lanes of a new alpha (lanes of 0 take 1), once
// per run, so each channel's black-table entry costs a product instead of
// a division.
struct Reciprocal {
  __m128 lo, hi;
  __m128i zero;  // lanes whose alpha is 0
};
inline Reciprocal ReciprocalOf(__m128i a2) {
  const __m128i z = _mm_setzero_si128();
  const __m128i d = _mm_max_epi16(a2, Set(1));
  const __m128 k255 = _mm_set1_ps(255.0f);
  return Reciprocal{_mm_div_ps(k255, _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, z))),
                    _mm_div_ps(k255, _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, z))), _mm_cmpeq_epi16(a2, z)};
}
// B[r][a2] through the reciprocal: (255 - r) (255 / a2) carries two
// roundings, at most 3.1e-5 below 256, so 1 / 1024 added to the half
// keeps exact halves rounding up while no other quotient, which lies at
// least 1 / 510 from a half, crosses one.
inline __m128i BlackWorldBy(__m128i r, const Reciprocal& q) {
  const __m128i z = _mm_setzero_si128();
  const __m128i n = _mm_sub_epi16(Set(255), r);
  const __m128 bias = _mm_set1_ps(0.5f + 1.0f / 1024.0f);
  const __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, z)), q.lo), bias);
  const __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, z)), q.hi), bias);
  const __m128i v = _mm_min_epi16(_mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)), Set(256));
  return _mm_andnot_si128(q.zero, _mm_subs_epu16(Set(255), v));
}
// W[n][a2] through the reciprocal, with the same margin.
inline __m128i WhiteWorldBy(__m128i n, const Reciprocal& q) {
  const __m128i z = _mm_setzero_si128();
  const __m128 bias = _mm_set1_ps(0.5f + 1.0f / 1024.0f);
  const __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, z)), q.lo), bias);
  const __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, z)), q.hi), bias);
  const __m128i v = _mm_min_epi16(_mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)), Set(255));
  return _mm_andnot_si128(q.zero, v);
}
inline __m128i WhiteWorld(__m128i n, __m128i a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i q = RoundedQuotient(_mm_mullo_epi16(n, Set(255)), _mm_max_epi16(a, Set(1)));
  return _mm_andnot_si128(_mm_cmpeq_epi16(a, zero), _mm_min_epi16(q, Set(255)));
}
// v * 255 / a2 truncated and limited to 255, for 0 <= v <= 255; lanes
// whose a2 is 0 (pixels the caller leaves alone) divide by 1.
inline __m128i DivBack(__m128i v, __m128i a2);
inline __m128i Select(__m128i when, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(when, yes), _mm_andnot_si128(when, no));
}
inline __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
inline __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
// n / d truncated for 0 <= n <= 65,025 and 1 <= d <= 255, through single
// precision: the quotient is exact where it is below 256, and a quotient of
// 256 or more stays at or above 256, which every caller limits to 255.
inline __m128i Quotient(__m128i n, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 lo = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(n, zero)),
                               _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero)));
  const __m128 hi = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(n, zero)),
                               _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero)));
  return Min(_mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)), Set(256));
}

inline __m128i DivBack(__m128i v, __m128i a2) {
  return Min(Quotient(Mul(v, Set(255)), _mm_max_epi16(a2, Set(1))), Set(255));
}
// A sample pulled towards 128 as its alpha a falls (128 at alpha 0).
inline __m128i MidGreyWeight(__m128i D, __m128i a) {
  const __m128i light = Add(Set(128), TDiv(Mul(_mm_subs_epu16(D, Set(128)), a)));
  const __m128i dark = Add(D, TDiv(Mul(_mm_subs_epu16(Set(128), D), Sub(Set(255), a))));
  const __m128i w = Select(Greater(D, Set(127)), light, dark);
  return Select(_mm_cmpeq_epi16(a, _mm_setzero_si128()), Set(128), w);
}
// Its inverse for a result r under the new alpha a2 (1 to 255).
inline __m128i MidGreyUnweight(__m128i r, __m128i a2) {
  const __m128i up = Quotient(Mul(_mm_subs_epu16(r, Set(128)), Set(255)), _mm_max_epi16(a2, Set(1)));
  const __m128i down = Quotient(Mul(_mm_subs_epu16(Set(128), r), Set(255)), _mm_max_epi16(a2, Set(1)));
  const __m128i light = Select(Greater(up, Set(126)), Set(255), Add(Set(128), up));
  const __m128i dark = Select(Greater(down, Set(126)), _mm_setzero_si128(), Sub(Set(128), down));
  return Select(Greater(r, Set(127)), light, dark);
}

}  // namespace v16

inline bool AllOpaqueRun(const unsigned char* alpha) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_set1_epi8(-1))) == 0xFFFF;
}

// One channel of a run: rule(channel, D, S, m) on both halves; pixels whose
// mask byte is 0 keep their value.
template <class Rule>
inline void OpaqueChannelRun(const unsigned char* s, unsigned char* d, __m128i m8, int32_t c, const Rule& rule) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_cmpeq_epi8(m8, zero);
  const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i lo = rule(c, _mm_unpacklo_epi8(d8, zero), _mm_unpacklo_epi8(s8, zero), _mm_unpacklo_epi8(m8, zero));
  const __m128i hi = rule(c, _mm_unpackhi_epi8(d8, zero), _mm_unpackhi_epi8(s8, zero), _mm_unpackhi_epi8(m8, zero));
  const __m128i r8 = _mm_packus_epi16(lo, hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v16::Select(keep, d8, r8));
}

// A general rule wrapped by ByReciprocal takes the reciprocals of the new
// alpha as a last argument.
template <class Rule>
struct ReciprocalRule : Rule {
  static constexpr bool kReciprocal = true;
};
template <class Rule>
ReciprocalRule<Rule> ByReciprocal(Rule rule) {
  return ReciprocalRule<Rule>{rule};
}
template <class Rule>
concept UsesReciprocal = requires { Rule::kReciprocal; };

// One channel of a run over any alpha: rule(channel, D, S, m, a), or with
// the reciprocals of the new alpha of both halves rule(channel, D, S, m, a,
// reciprocal).
template <class Rule>
inline void ChannelRun(const unsigned char* s, unsigned char* d, __m128i m8, __m128i a8, int32_t c, const Rule& rule,
                       const v16::Reciprocal* q) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep = _mm_cmpeq_epi8(m8, zero);
  const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  __m128i lo, hi;
  if constexpr (UsesReciprocal<Rule>) {
    lo = rule(c, _mm_unpacklo_epi8(d8, zero), _mm_unpacklo_epi8(s8, zero), _mm_unpacklo_epi8(m8, zero),
              _mm_unpacklo_epi8(a8, zero), q[0]);
    hi = rule(c, _mm_unpackhi_epi8(d8, zero), _mm_unpackhi_epi8(s8, zero), _mm_unpackhi_epi8(m8, zero),
              _mm_unpackhi_epi8(a8, zero), q[1]);
  } else {
    (void)q;
    lo = rule(c, _mm_unpacklo_epi8(d8, zero), _mm_unpacklo_epi8(s8, zero), _mm_unpacklo_epi8(m8, zero),
              _mm_unpacklo_epi8(a8, zero));
    hi = rule(c, _mm_unpackhi_epi8(d8, zero), _mm_unpackhi_epi8(s8, zero), _mm_unpackhi_epi8(m8, zero),
              _mm_unpackhi_epi8(a8, zero));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v16::Select(keep, d8, _mm_packus_epi16(lo, hi)));
}

// The new alpha of a run, newAlpha(a, m) on both halves; pixels whose mask
// byte is 0 keep theirs.
template <class NewAlpha>
inline void AlphaRun(unsigned char* alpha, __m128i m8, __m128i a8, const NewAlpha& newAlpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = newAlpha(_mm_unpacklo_epi8(a8, zero), _mm_unpacklo_epi8(m8, zero));
  const __m128i hi = newAlpha(_mm_unpackhi_epi8(a8, zero), _mm_unpackhi_epi8(m8, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha),
                   v16::Select(_mm_cmpeq_epi8(m8, zero), a8, _mm_packus_epi16(lo, hi)));
}
#endif

// The layer walk in runs of sixteen pixels: opaque(c, D, S, m) where the
// alpha of the run is 255 throughout, general(c, D, S, m, a) elsewhere,
// after which newAlpha(a, m) is stored when storeAlpha is set; fn as in
// ForEachLayerPixel for the pixels after the last whole run of a row.
// Pixels whose mask byte is 0 are left alone.
template <class Opaque, class General, class NewAlpha, class Fn>
void ForEachLayerPixelInRuns(const LayerFrame& f, const Opaque& opaque, const General& general,
                             const NewAlpha& newAlpha, bool storeAlpha, Fn fn) {
#if defined(__SSE2__)
  if (f.channels <= 0) return;
  const unsigned char* s = f.source;
  unsigned char* d = f.destination;
  const unsigned char* m = f.mask;
  unsigned char* a = f.alpha;
  for (int32_t y = 0; y < f.height; ++y) {
    int32_t x = 0;
    for (; x + 16 <= f.width; x += 16) {
      const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(m8, _mm_setzero_si128())) == 0xFFFF) continue;
      if (AllOpaqueRun(a + x)) {
        for (int32_t c = 0; c < f.channels; ++c)
          OpaqueChannelRun(s + x + c * f.sourcePlaneBytes, d + x + c * f.destinationPlaneBytes, m8, c, opaque);
        continue;
      }
      const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      // Rules that take the reciprocals of the new alpha get them once per run.
      v16::Reciprocal q[2];
      const v16::Reciprocal* qp = nullptr;
      if constexpr (UsesReciprocal<General>) {
        const __m128i zero = _mm_setzero_si128();
        q[0] = v16::ReciprocalOf(newAlpha(_mm_unpacklo_epi8(a8, zero), _mm_unpacklo_epi8(m8, zero)));
        q[1] = v16::ReciprocalOf(newAlpha(_mm_unpackhi_epi8(a8, zero), _mm_unpackhi_epi8(m8, zero)));
        qp = q;
      }
      for (int32_t c = 0; c < f.channels; ++c)
        ChannelRun(s + x + c * f.sourcePlaneBytes, d + x + c * f.destinationPlaneBytes, m8, a8, c, general, qp);
      if (storeAlpha) AlphaRun(a + x, m8, a8, newAlpha);
    }
    for (; x < f.width; ++x)
      if (m[x] != 0) fn(static_cast<int32_t>(m[x]), a[x], s + x, d + x);
    s += f.sourceRowBytes;
    d += f.destinationRowBytes;
    m += f.destinationRowBytes;
    a += f.destinationRowBytes;
  }
#else
  (void)opaque;
  (void)general;
  (void)newAlpha;
  (void)storeAlpha;
  ForEachLayerPixel(f, fn);
#endif
}

// The layer walk with opaque runs: rule as above for runs of sixteen pixels
// whose alpha is 255, fn(m, alpha byte, source pixel, destination pixel) as
// in ForEachLayerPixel for every other pixel whose mask byte is not 0.
template <class Rule, class Fn>
void ForEachLayerPixelWithOpaqueRuns(const LayerFrame& f, const Rule& rule, Fn fn) {
#if defined(__SSE2__)
  if (f.channels <= 0) return;
  const unsigned char* s = f.source;
  unsigned char* d = f.destination;
  const unsigned char* m = f.mask;
  unsigned char* a = f.alpha;
  for (int32_t y = 0; y < f.height; ++y) {
    int32_t x = 0;
    for (; x + 16 <= f.width; x += 16) {
      const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(m8, _mm_setzero_si128())) == 0xFFFF) continue;
      if (AllOpaqueRun(a + x)) {
        for (int32_t c = 0; c < f.channels; ++c)
          OpaqueChannelRun(s + x + c * f.sourcePlaneBytes, d + x + c * f.destinationPlaneBytes, m8, c, rule);
        continue;
      }
      for (int32_t i = x; i < x + 16; ++i)
        if (m[i] != 0) fn(static_cast<int32_t>(m[i]), a[i], s + i, d + i);
    }
    for (; x < f.width; ++x)
      if (m[x] != 0) fn(static_cast<int32_t>(m[x]), a[x], s + x, d + x);
    s += f.sourceRowBytes;
    d += f.destinationRowBytes;
    m += f.destinationRowBytes;
    a += f.destinationRowBytes;
  }
#else
  (void)rule;
  ForEachLayerPixel(f, fn);
#endif
}

// The matte variant of an effect kernel in runs of sixteen pixels: where
// the alpha of a run is 255 throughout, the alpha cannot rise and the
// conversion tables are read at column 255, the identity, so each channel
// is rule(c, D, u, k) with k = floor(opacity matte / 255), applied where
// the variant applies the colour (k above 0; on one channel, for the modes
// that say so, the matte byte above 0).  Other runs, the pixels after the
// last whole run and every other variant go pixel by pixel.
template <class Rule>
struct OpaqueEffectRuns {
  Rule rule;
  template <class Pixel>
  bool operator()(const FxArgs& e, FxVariant v, const FxSkipRules& rules, Pixel& pixel) const {
#if defined(__SSE2__)
    if (v != kMatte) return false;
    using namespace v16;
    const __m128i zero = _mm_setzero_si128();
    const bool byMatte = e.channels == 1 && rules.matte1OnlyMatteZero;
    const unsigned char* mt = e.matte;
    unsigned char* d = e.destination;
    unsigned char* a = e.alpha;
    for (int32_t y = 0; y < e.height; ++y) {
      int32_t x = 0;
      for (; x + 16 <= e.width; x += 16) {
        if (!AllOpaqueRun(a + x)) {
          for (int32_t i = x; i < x + 16; ++i) pixel(static_cast<int32_t>(mt[i]), 0, a[i], d + i);
          continue;
        }
        const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mt + x));
        const __m128i mh[2] = {_mm_unpacklo_epi8(m8, zero), _mm_unpackhi_epi8(m8, zero)};
        const __m128i k[2] = {TDiv(Mul(mh[0], Set(e.opacity))), TDiv(Mul(mh[1], Set(e.opacity)))};
        const __m128i skip[2] = {_mm_cmpeq_epi16(byMatte ? mh[0] : k[0], zero),
                                 _mm_cmpeq_epi16(byMatte ? mh[1] : k[1], zero)};
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char* dc = d + x + c * e.destinationPlaneBytes;
          const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
          const __m128i u = Set(e.colour[c]);
          __m128i r[2];
          for (int h = 0; h < 2; ++h) {
            const __m128i D = h == 0 ? _mm_unpacklo_epi8(d8, zero) : _mm_unpackhi_epi8(d8, zero);
            r[h] = Select(skip[h], D, rule(c, D, u, k[h]));
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), _mm_packus_epi16(r[0], r[1]));
        }
      }
      for (; x < e.width; ++x) pixel(static_cast<int32_t>(mt[x]), 0, a[x], d + x);
      mt += e.matteRowBytes;
      d += e.destinationRowBytes;
      a += e.destinationRowBytes;
    }
    return true;
#else
    (void)e;
    (void)v;
    (void)rules;
    (void)pixel;
    return false;
#endif
  }
};
template <class Rule>
OpaqueEffectRuns<Rule> EffectRuns(Rule rule) {
  return OpaqueEffectRuns<Rule>{rule};
}

}  // namespace blendcalc
