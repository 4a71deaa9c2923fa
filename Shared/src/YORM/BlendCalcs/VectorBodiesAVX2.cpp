// The wide bodies of the layer kernels with AVX2 and FMA (this file alone
// is compiled for them; see VectorBodies.h).
//
// One block of sixteen pixels fills one register per channel: sixteen
// 16-bit lanes, in pixel order.  Every quotient by 255 is taken in 16 bits
// through a multiply-high, and the signed rounded step of normal is folded
// into one unsigned quotient, so only the turn back under the new alpha
// (table entry or quotient) needs 32-bit lanes: single precision, through
// the reciprocal of the new alpha, shared by the channels of a pixel.
// Everything here is in an anonymous namespace or is an entry point of
// VectorBodies.h, and no inline function of another header is called, so no
// function built for AVX2 is shared with the rest of the library.
#include "BlendCalcs/VectorBodies.h"

#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include "BlendCalcs/SoftLightTables.h"

namespace blendcalc::wide {
namespace {

using V = __m256i;

inline V Set(int32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline V Add(V a, V b) { return _mm256_add_epi16(a, b); }
inline V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
// Products below 65,536 of lanes 0 to 255.
inline V Mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
// 255 - x for 0 <= x <= 255.
inline V Inv(V x) { return _mm256_xor_si256(x, Set(255)); }
inline bool AllOnes(V mask) { return _mm256_movemask_epi8(mask) == -1; }

// Sixteen bytes widened to sixteen lanes, and back.
inline V Load(const unsigned char* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Store(unsigned char* p, V v) {
  const V packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

// x / 255 truncated, for 0 <= x <= 65,535: 32,897 x / 2^23 exceeds x / 255
// by 127 x / (255 * 2^23), less than 1 / 255 for x below 66,052, so the
// floor is the same.
inline V TDiv(V x) { return _mm256_srli_epi16(_mm256_mulhi_epu16(x, Set(32897)), 7); }
// x / 255 rounded as t = x + 128, (t + (t >> 8)) >> 8 rounds it, for
// 0 <= x <= 65,025: that is (x + 127) / 255 truncated.
inline V RDiv(V x) { return TDiv(Add(x, Set(127))); }

// The first two lanes of every four round, the other two truncate.
inline V TwoOfFourBias() {
  return _mm256_setr_epi16(127, 127, 0, 0, 127, 127, 0, 0, 127, 127, 0, 0, 127, 127, 0, 0);
}
template <Division division>
inline V Quotient(V x) {
  if constexpr (division == kRounded) return RDiv(x);
  else if constexpr (division == kTruncated) return TDiv(x);
  else return TDiv(Add(x, TwoOfFourBias()));
}

// t + <m (g - t)>, the rounded signed step of t towards g by m, where
// <x> = (x + 128 + ((x + 128) >> 8)) >> 8 with arithmetic shifts.  For
// x >= 0 that is (x + 127) / 255 truncated, for x < 0 it is (x + 128) / 255
// rounded down, so the step is (t (255 - m) + g m + 127 + [g < t]) / 255
// truncated, whose numerator stays below 65,536.
inline V RoundedStep(V t, V g, V m, V im) {
  const V y = Add(Add(Mul(t, im), Mul(g, m)), Set(127));
  return TDiv(Sub(y, _mm256_cmpgt_epi16(t, g)));
}
// The truncated step of g towards the source where the source wins:
// lighten g + floor((S - g) m / 255) for S >= g, that is floor((g (255 - m)
// + max(S, g) m) / 255); darken g - floor((g - S) m / 255) for S <= g, the
// same sum with min(S, g) rounded up.
template <bool lighten>
inline V TruncatedWinner(V g, V S, V m, V im) {
  if constexpr (lighten) return TDiv(Add(Mul(g, im), Mul(_mm256_max_epi16(S, g), m)));
  else return TDiv(Add(Add(Mul(g, im), Mul(_mm256_min_epi16(S, g), m)), Set(254)));
}

// 255 / a for the lanes of a new alpha (lanes of 0 take 1), once per block
// for all channels.
struct Reciprocal {
  __m256 lo, hi;
  V zero;  // lanes whose alpha is 0
};
inline Reciprocal ReciprocalOf(V a) {
  const V z = _mm256_setzero_si256();
  const V d = _mm256_max_epi16(a, Set(1));
  const __m256 k255 = _mm256_set1_ps(255.0f);
  return Reciprocal{_mm256_div_ps(k255, _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(d, z))),
                    _mm256_div_ps(k255, _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(d, z))),
                    _mm256_cmpeq_epi16(a, z)};
}
// floor(255 n / a + bias), limited to 256, for 0 <= n <= 255, through the
// reciprocal: n (255 / a) + bias in one fused step carries at most two
// roundings, below 3.1e-5 where the quotient is under 256.  Each caller's
// bias adds 1 / 1024 to its exact offset, so a quotient that lands exactly
// on a step still reaches it, while no other (at least 1 / 510 from a half
// and 1 / 255 from a whole) crosses one.  The unpacks and the pack work
// within each 128-bit half alike, so the lanes come back in order.
inline V Scaled(V n, const Reciprocal& q, float bias) {
  const V z = _mm256_setzero_si256();
  const __m256 b = _mm256_set1_ps(bias + 1.0f / 1024.0f);
  const __m256 lo = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(n, z)), q.lo, b);
  const __m256 hi = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(n, z)), q.hi, b);
  return _mm256_min_epi16(_mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)), Set(256));
}

// The three ways a result r returns under the new alpha a, 0 in column 0:
// the black table B[r][a] = 255 - min(255, floor(255 (255 - r) / a + 0.5)),
// the white table W[r][a] = min(255, floor(255 r / a + 0.5)), and the
// truncated quotient min(255, floor(255 r / a)).
// The fourth takes the truncated quotient of the distance from white,
// 255 - min(255, floor(255 (255 - r) / a)), and is 255 in column 0.  Modes
// that store values without premultiplying need none.
// The fifth undoes the pull towards mid-grey: with q the truncated quotient
// of 255 |r - 128| by a, 128 + q (255 beyond 126) above 127 and 128 - q (0
// beyond 126) below; in column 255 it keeps r but for 1, which becomes 0.
enum Conversion { kBlackWorld, kWhiteWorld, kDivideBack, kDivideBackFromWhite, kMidGreyUnweight, kNone };
template <Conversion conversion>
inline V Convert(V r, const Reciprocal& q) {
  if constexpr (conversion == kBlackWorld)
    return _mm256_andnot_si256(q.zero, _mm256_subs_epu16(Set(255), Scaled(Inv(r), q, 0.5f)));
  else if constexpr (conversion == kWhiteWorld)
    return _mm256_andnot_si256(q.zero, _mm256_min_epi16(Scaled(r, q, 0.5f), Set(255)));
  else if constexpr (conversion == kDivideBack)
    return _mm256_andnot_si256(q.zero, _mm256_min_epi16(Scaled(r, q, 0.0f), Set(255)));
  else if constexpr (conversion == kDivideBackFromWhite)
    return Inv(Convert<kDivideBack>(Inv(r), q));
  else if constexpr (conversion == kMidGreyUnweight) {
    // One of r - 128 and 128 - r is 0 after saturation.
    const V qd = Scaled(_mm256_or_si256(_mm256_subs_epu16(r, Set(128)), _mm256_subs_epu16(Set(128), r)), q, 0.0f);
    const V beyond = _mm256_cmpgt_epi16(qd, Set(126));
    const V light = _mm256_blendv_epi8(Add(Set(128), qd), Set(255), beyond);
    const V dark = _mm256_blendv_epi8(Sub(Set(128), qd), _mm256_setzero_si256(), beyond);
    return _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(r, Set(127)));
  } else
    return r;
}
// The same conversions where every new alpha is 255: r itself, but for the
// unweighting, which stores 1 as 0.
template <Conversion conversion>
inline V ConvertOpaque(V r) {
  if constexpr (conversion == kMidGreyUnweight) return _mm256_andnot_si256(_mm256_cmpeq_epi16(r, Set(1)), r);
  else return r;
}

// ---- The rules ------------------------------------------------------------
// Each rule gives the new alpha of a pixel from its alpha a and mask m
// (NewAlpha), each channel's result before its conversion from D, S, m,
// 255 - m and a (Channel, or ChannelAt with the channel's index), and the
// conversion itself (kConversion); opaque says that every alpha of the block
// is 255.  Optional members: kByOpacity (the coverage is the mask scaled by
// the layer's opacity), kBlankHidden (a hidden channel blends the blank
// value), kKeepByMask (pixels are left alone by the mask byte and a new
// alpha of 0, not by the coverage), kAlphaByMask (the new alpha rises by the
// mask byte when true, by the coverage when false), OverNothing (the result
// over alpha 0, applied after the conversion).

// The sixteen-pixel body: rounded gain, rounded premultiply, the rounded
// step towards the choice.
template <Choice choice>
struct SixteenRule {
  static constexpr Conversion kConversion = kBlackWorld;
  static V NewAlpha(V a, V m) { return Add(a, RDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V a, bool opaque) {
    const V t = opaque ? D : Inv(RDiv(Mul(Inv(D), a)));
    const V g = choice == kNormal ? S : choice == kDarken ? _mm256_min_epi16(S, t) : _mm256_max_epi16(S, t);
    return RoundedStep(t, g, m, im);
  }
};

// Normal in its general loop and specialised kernels.
template <Division gain, Division premultiply>
struct NormalRule {
  static constexpr Conversion kConversion = kBlackWorld;
  static V NewAlpha(V a, V m) { return Add(a, Quotient<gain>(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V a, bool opaque) {
    const V t = opaque ? D : Inv(Quotient<premultiply>(Mul(Inv(D), a)));
    return RoundedStep(t, S, m, im);
  }
};

// Darken or lighten in the general loop.
template <bool lighten>
struct DarkenOrLightenRule {
  static constexpr Conversion kConversion = kBlackWorld;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V a, bool opaque) {
    const V g = opaque ? D : Inv(TDiv(Mul(Inv(D), a)));
    return TruncatedWinner<lighten>(g, S, m, im);
  }
};

// Multiply: g over white with the old alpha times the source faded towards
// white by the mask, g (255 - floor(m (255 - S) / 255)) / 255 truncated.
struct MultiplyRule {
  static constexpr Conversion kConversion = kBlackWorld;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V a, bool opaque) {
    const V g = opaque ? D : Inv(TDiv(Mul(Inv(D), a)));
    return TDiv(Mul(g, Inv(TDiv(Mul(m, Inv(S))))));
  }
};

// Screen: the destination premultiplied towards 0, d = floor(D a / 255),
// then d + floor(floor((255 - d) S / 255) m / 255).
struct ScreenRule {
  static constexpr Conversion kConversion = kWhiteWorld;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V a, bool opaque) {
    const V d = opaque ? D : TDiv(Mul(D, a));
    return Add(d, TDiv(Mul(TDiv(Mul(Inv(d), S)), m)));
  }
};

// Difference: |rounded(D a / 255) - rounded(S m / 255)|.
struct DifferenceRule {
  static constexpr Conversion kConversion = kDivideBack;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V a, bool opaque) {
    const V P = opaque ? D : RDiv(Mul(D, a));
    const V Q = RDiv(Mul(S, m));
    return _mm256_or_si256(_mm256_subs_epu16(P, Q), _mm256_subs_epu16(Q, P));
  }
};

// Exclusion: P = rounded(D a / 255), X = S + P - 2 floor(S P / 255), and the
// truncated step from P towards X by m: floor((P (255 - m) + X m) / 255)
// where X >= P, the same sum rounded up where X < P.
struct ExclusionRule {
  static constexpr Conversion kConversion = kDivideBack;
  static V NewAlpha(V a, V m) { return Add(a, RDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V a, bool opaque) {
    const V P = opaque ? D : RDiv(Mul(D, a));
    const V Y = TDiv(Mul(S, P));
    const V X = Sub(Add(S, P), Add(Y, Y));
    const V up = _mm256_and_si256(_mm256_cmpgt_epi16(P, X), Set(254));
    return TDiv(Add(Add(Mul(P, im), Mul(X, m)), up));
  }
};

// Add: g over white with the old alpha; the truncated step from g towards
// f = max(S + g - 255, 0), which is never above g, by m: ceil((g (255 - m)
// + f m) / 255).
struct AddRule {
  static constexpr Conversion kConversion = kDivideBackFromWhite;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V a, bool opaque) {
    const V g = opaque ? D : Inv(TDiv(Mul(Inv(D), a)));
    const V f = _mm256_subs_epu16(Add(S, g), Set(255));
    return TDiv(Add(Add(Mul(g, im), Mul(f, m)), Set(254)));
  }
};

// Subtract: the truncated step from g towards f = min(255 - S + g, 255),
// never below g, by m: floor((g (255 - m) + f m) / 255).
struct SubtractRule {
  static constexpr Conversion kConversion = kDivideBackFromWhite;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V a, bool opaque) {
    const V g = opaque ? D : Inv(TDiv(Mul(Inv(D), a)));
    const V f = _mm256_min_epi16(Add(Inv(S), g), Set(255));
    return TDiv(Add(Mul(g, im), Mul(f, m)));
  }
};

// Linear burn on stored values: D - floor(m (255 - S) / 255) limited at 0,
// and over alpha 0 the source laid over white, 255 - floor(m (255 - S) /
// 255).
struct LinearBurnRule {
  static constexpr Conversion kConversion = kNone;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V a, bool) {
    const V e = TDiv(Mul(m, Inv(S)));
    return _mm256_blendv_epi8(_mm256_subs_epu16(D, e), Inv(e), _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
  }
};

// Linear dodge on stored values: D + floor(m S / 255) limited at 255.
struct LinearDodgeRule {
  static constexpr Conversion kConversion = kNone;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V, bool) { return _mm256_min_epi16(Add(D, TDiv(Mul(m, S))), Set(255)); }
};

// Pin light on stored values.  A source of 127 or less pulls D down to the
// dark target (255 S + 64) / 128 where D lies above it: the truncated step
// D - floor((D - t) m / 255), that is ceil((D (255 - m) + min(D, t) m) /
// 255).  A source of 129 or more pulls D up to the light target 2 (S - 128)
// + (S - 128) / 64 where D lies below it: floor((D (255 - m) + max(D, t) m)
// / 255).  With a light target of 0 the source 128 leaves D as it is.
struct PinLightRule {
  static constexpr Conversion kConversion = kNone;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V im, V, bool) {
    const V dark = _mm256_srli_epi16(Add(Mul(S, Set(255)), Set(64)), 7);
    const V above = _mm256_subs_epu16(S, Set(128));
    const V light = Add(Add(above, above), _mm256_srli_epi16(above, 6));
    const V kept = Mul(D, im);
    const V down = TDiv(Add(Add(kept, Mul(_mm256_min_epi16(D, dark), m)), Set(254)));
    const V up = TDiv(Add(kept, Mul(_mm256_max_epi16(D, light), m)));
    return _mm256_blendv_epi8(up, down, _mm256_cmpgt_epi16(Set(128), S));
  }
};

// Linear light on stored values: D + q - 1 limited to 0 and 255, where q is
// the quotient of m (2 S - 255) by 255.  The rounded form moves a negative
// product down by one first, so for S <= 127 it takes -((m (255 - 2 S) +
// 127) / 255) truncated, and for S >= 128 (m (2 S - 255) + 127) / 255; the
// truncated form takes -((m (255 - 2 S) + 1) / 255) and m (2 S - 255) / 255,
// both truncated.  One of the two products is 0 for every S.
template <bool rounded>
struct LinearLightRule {
  static constexpr Conversion kConversion = kNone;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V, bool) {
    const V twice = Add(S, S);
    const V up = TDiv(Add(Mul(m, _mm256_subs_epu16(twice, Set(255))), Set(rounded ? 127 : 0)));
    const V down = TDiv(Add(Mul(m, _mm256_subs_epu16(Set(255), twice)), Set(rounded ? 127 : 1)));
    return _mm256_min_epi16(_mm256_subs_epu16(Add(D, up), Add(down, Set(1))), Set(255));
  }
};

// The truncated step from b towards t by c: b + floor((t - b) c / 255)
// where t >= b, b - floor((b - t) c / 255) where t < b, that is the sum b
// (255 - c) + t c divided by 255 rounded down, respectively up.
inline V TruncatedStep(V b, V t, V c, V ic) {
  const V up = _mm256_and_si256(_mm256_cmpgt_epi16(b, t), Set(254));
  return TDiv(Add(Add(Mul(b, ic), Mul(t, c)), up));
}

// A sample pulled towards 128 as its alpha a falls: 128 at alpha 0, else
// 128 + floor((D - 128) a / 255) above 127 and D + floor((128 - D) (255 -
// a) / 255) below.
inline V MidGreyWeight(V D, V a) {
  const V light = Add(Set(128), TDiv(Mul(_mm256_subs_epu16(D, Set(128)), a)));
  const V dark = Add(D, TDiv(Mul(_mm256_subs_epu16(Set(128), D), Inv(a))));
  const V w = _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(D, Set(127)));
  return _mm256_blendv_epi8(w, Set(128), _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
}

// Overlay.  The coverage is k = floor(m opacity / 255); a hidden channel
// blends the blank value v.  The overlay of v over g is floor(2 g v / 255)
// for g <= 127 and 255 - floor(2 (255 - g) (255 - v) / 255) above, and the
// result the truncated step from g towards it by k.  With the update flag g
// is D, and over alpha 0 the result is v over white, 255 - floor((255 - v)
// k / 255); without it g is D pulled towards mid-grey by its alpha.
template <bool update>
struct OverlayRule {
  static constexpr Conversion kConversion = kNone;
  static constexpr bool kByOpacity = true;
  static constexpr bool kBlankHidden = true;
  static V NewAlpha(V a, V k) { return Add(a, TDiv(Mul(Inv(a), k))); }
  static V Channel(V D, V v, V k, V ik, V a, bool opaque) {
    const V g = update || opaque ? D : MidGreyWeight(D, a);
    const V ig = Inv(g);
    const V dark = TDiv(Mul(Add(g, g), v));
    const V light = Inv(TDiv(Mul(Add(ig, ig), Inv(v))));
    const V r = TruncatedStep(g, _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(g, Set(127))), k, ik);
    if (!update) return r;
    return _mm256_blendv_epi8(r, Inv(TDiv(Mul(Inv(v), k))), _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
  }
};

// Hard light.  The coverage is k = floor(m opacity / 255); g is D pulled
// towards mid-grey by its alpha, and the hard light of S over g, floor(g S /
// 128) for S <= 128 and g + floor((255 - g) (S - 128) / 128) above; the
// truncated step from g towards it by k is unweighted under the new alpha.
// That alpha rises by k with the update flag (and a pixel whose new alpha is
// 0 is left alone) and by the mask byte without it.  Pixels whose mask byte
// is 0 are left alone, whatever k.
template <bool update>
struct HardLightRule {
  static constexpr Conversion kConversion = kMidGreyUnweight;
  static constexpr bool kByOpacity = true;
  static constexpr bool kKeepByMask = true;
  static constexpr bool kAlphaByMask = !update;
  static V NewAlpha(V a, V c) { return Add(a, TDiv(Mul(Inv(a), c))); }
  static V Channel(V D, V S, V k, V ik, V a, bool opaque) {
    const V g = opaque ? D : MidGreyWeight(D, a);
    const V dark = _mm256_srli_epi16(Mul(g, S), 7);
    const V light = Add(g, _mm256_srli_epi16(Mul(Inv(g), _mm256_subs_epu16(S, Set(128))), 7));
    return TruncatedStep(g, _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(S, Set(128))), k, ik);
  }
};

// n / d truncated, limited to 256, for 0 <= n <= 65,535 and 1 <= d <= 255,
// through one correctly rounded single-precision division: a whole quotient
// comes out exactly, any other lies at least 1 / 255 below the next whole
// number, far beyond the rounding error of a quotient under 256, and a
// quotient of 256 or more stays there.
inline V QuotientOf(V n, V d) {
  const V z = _mm256_setzero_si256();
  const __m256 lo = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(n, z)),
                                  _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(d, z)));
  const __m256 hi = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(n, z)),
                                  _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(d, z)));
  return _mm256_min_epi16(_mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)), Set(256));
}

// W[n][a] for a column of its own in every lane: min(255, floor(255 n / a +
// 0.5)), 0 in column 0.  255 n / a + 1 / 2 = (510 n + a) / (2 a), whose
// floor is that of (255 n + floor(a / 2)) / a for even and odd a alike.
inline V WhiteColumn(V n, V a) {
  const V w = _mm256_min_epi16(QuotientOf(Add(Mul(n, Set(255)), _mm256_srli_epi16(a, 1)), _mm256_max_epi16(a, Set(1))),
                               Set(255));
  return _mm256_andnot_si256(_mm256_cmpeq_epi16(a, _mm256_setzero_si256()), w);
}

// Vivid light on stored values, x = D, c = S, k = m.  For c >= 128 the
// light target L = 2 (c - 128) + (c - 128) / 64 and W[x][255 - L] under a
// full mask (255 for c = 255), W[x][255 - floor(k L / 255)] under a partial
// one.  For c < 128 the dark target T = (255 c + 64) / 128 and 255 -
// W[255 - x][T] under a full mask (0 for c = 0), floor(x (255 - floor(k
// (255 - T) / 255)) / 255) under a partial one.
struct VividLightRule {
  static constexpr Conversion kConversion = kNone;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V x, V c, V k, V, V, bool) {
    const V full = _mm256_cmpeq_epi16(k, Set(255));
    const V light = _mm256_cmpgt_epi16(c, Set(127));
    const V above = _mm256_subs_epu16(c, Set(128));
    const V L = Add(Add(above, above), _mm256_srli_epi16(above, 6));
    const V T = _mm256_srli_epi16(Add(Mul(c, Set(255)), Set(64)), 7);
    // One table entry per lane: W[x][column] on the light side, W[255 -
    // x][T] on the dark side under a full mask.
    const V column = _mm256_blendv_epi8(T, _mm256_blendv_epi8(Inv(TDiv(Mul(k, L))), Inv(L), full), light);
    const V w = WhiteColumn(_mm256_blendv_epi8(Inv(x), x, light), column);
    const V lightValue = _mm256_blendv_epi8(w, Set(255), _mm256_and_si256(full, _mm256_cmpeq_epi16(c, Set(255))));
    const V darkFull = _mm256_andnot_si256(_mm256_cmpeq_epi16(c, _mm256_setzero_si256()), Inv(w));
    const V darkPart = TDiv(Mul(x, Inv(TDiv(Mul(k, Inv(T))))));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(darkPart, darkFull, full), lightValue, light);
  }
};

// Colour dodge of RGB and grey layers: p = floor(D a / 255), the target q =
// min(255, floor(255 p / (255 - S))) (a white source divides by 1, which
// gives 255 for p above 0 and 0 for p = 0), and p + floor((q - p) m / 255)
// turned back by the truncated quotient.  Over alpha 0 the result is the
// source laid over white, 255 - floor((255 - S) m / 255).
struct ColorDodgeRule {
  static constexpr Conversion kConversion = kDivideBack;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V a, bool opaque) {
    const V p = opaque ? D : TDiv(Mul(D, a));
    const V q = _mm256_min_epi16(QuotientOf(Mul(p, Set(255)), _mm256_max_epi16(Inv(S), Set(1))), Set(255));
    return Add(p, TDiv(Mul(Sub(q, p), m)));
  }
  static V OverNothing(V converted, V S, V m, V a) {
    return _mm256_blendv_epi8(converted, Inv(TDiv(Mul(Inv(S), m))), _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
  }
};

// Colour dodge of CMYK layers: the same rule with roundings by channel.
// Without the update flag the gain, the premultiplication and the step all
// round; with it the gain truncates, the premultiplication rounds on
// channels 1 to 3 and the step on channel 3 only, and over alpha 0 the
// source is laid over white.
template <bool update>
struct ColorDodgeCMYKRule {
  static constexpr Conversion kConversion = kDivideBack;
  static V NewAlpha(V a, V m) { return Add(a, update ? TDiv(Mul(Inv(a), m)) : RDiv(Mul(Inv(a), m))); }
  static V ChannelAt(int32_t c, V D, V S, V m, V, V a, bool opaque) {
    const bool roundP = !update || c > 0, roundStep = !update || c == 3;
    const V p = opaque ? D : roundP ? RDiv(Mul(D, a)) : TDiv(Mul(D, a));
    const V q = _mm256_min_epi16(QuotientOf(Mul(p, Set(255)), _mm256_max_epi16(Inv(S), Set(1))), Set(255));
    const V t = Mul(Sub(q, p), m);
    return Add(p, roundStep ? RDiv(t) : TDiv(t));
  }
  static V OverNothing(V converted, V S, V m, V a) {
    if (!update) return converted;
    return ColorDodgeRule::OverNothing(converted, S, m, a);
  }
};

// Colour burn.  g = 255 - rounded((255 - D) a / 255), the source faded
// towards white by m, x = 255 - floor(m (255 - S) / 255), and the burn b =
// 255 - floor(255 (255 - g) / x), limited at 0: that gives 255 where g is
// 255 and g where S is 255, and with x of 0 (S 0 under a full mask) taken
// as 1 it gives 0 for every g below 255, as the operator does.  Over alpha
// 0 the
// result is not turned back: 255 - rounded((255 - S) m / 255) with the
// update flag, 255 without it.
template <bool update>
struct ColorBurnRule {
  static constexpr Conversion kConversion = kDivideBackFromWhite;
  static V NewAlpha(V a, V m) { return Add(a, RDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V a, bool opaque) {
    const V g = opaque ? D : Inv(RDiv(Mul(Inv(D), a)));
    const V x = _mm256_max_epi16(Inv(TDiv(Mul(m, Inv(S)))), Set(1));
    return _mm256_subs_epu16(Set(255), QuotientOf(Mul(Inv(g), Set(255)), x));
  }
  static V OverNothing(V converted, V S, V m, V a) {
    const V blank = update ? Inv(RDiv(Mul(Inv(S), m))) : Set(255);
    return _mm256_blendv_epi8(converted, blank, _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
  }
};

// A soft-light table widened to 32-bit entries for the gathers.
struct WideTable {
  int32_t entry[256];
  explicit WideTable(const unsigned char* bytes) {
    for (int i = 0; i < 256; ++i) entry[i] = bytes[i];
  }
};
const WideTable& TargetTable() {
  static const WideTable table(kSoftlightLUT);
  return table;
}
const WideTable& LightenTable() {
  static const WideTable table(kSoftLightLighten);
  return table;
}
const WideTable& DarkenTable() {
  static const WideTable table(kSoftLightDarken);
  return table;
}
// table[i] for the sixteen lanes of i (0 to 255).
inline V Lookup(const WideTable& table, V i) {
  const V z = _mm256_setzero_si256();
  const V lo = _mm256_i32gather_epi32(table.entry, _mm256_unpacklo_epi16(i, z), 4);
  const V hi = _mm256_i32gather_epi32(table.entry, _mm256_unpackhi_epi16(i, z), 4);
  return _mm256_packs_epi32(lo, hi);
}

// Soft light.  The coverage is k = floor(m opacity / 255); a hidden channel
// blends the blank value v.  With the update flag, on the stored value: for
// v <= 127, D - floor(floor(floor((255 - 2 v) D / 255) k / 255) (255 - D) /
// 255), above D + floor(floor((2 v - 255) k / 255) (target[D] - D) / 255)
// (the target never below D), turned back by the truncated quotient, and
// over alpha 0 v laid over white, 255 - floor((255 - v) k / 255).  Without
// it, on g (D pulled towards mid-grey) with s = floor(v k / 255): for s <=
// 127, g - floor(floor((255 - 2 s) darken[g] / 255) k / 255), above g +
// floor(floor((2 s - 256) lighten[g] / 255) k / 255), unweighted.
template <bool update>
struct SoftLightRule {
  static constexpr Conversion kConversion = update ? kDivideBack : kMidGreyUnweight;
  static constexpr bool kByOpacity = true;
  static constexpr bool kBlankHidden = true;
  static V NewAlpha(V a, V k) { return Add(a, TDiv(Mul(Inv(a), k))); }
  static V Channel(V D, V v, V k, V, V a, bool opaque) {
    if constexpr (update) {
      const V dark = Sub(D, TDiv(Mul(TDiv(Mul(TDiv(Mul(_mm256_subs_epu16(Set(255), Add(v, v)), D)), k)), Inv(D))));
      const V lift = Sub(Lookup(TargetTable(), D), D);
      const V light = Add(D, TDiv(Mul(TDiv(Mul(_mm256_subs_epu16(Add(v, v), Set(255)), k)), lift)));
      return _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(v, Set(127)));
    } else {
      const V g = opaque ? D : MidGreyWeight(D, a);
      const V s = TDiv(Mul(v, k));
      const V dark =
          Sub(g, TDiv(Mul(TDiv(Mul(_mm256_subs_epu16(Set(255), Add(s, s)), Lookup(DarkenTable(), g))), k)));
      const V light =
          Add(g, TDiv(Mul(TDiv(Mul(_mm256_subs_epu16(Add(s, s), Set(256)), Lookup(LightenTable(), g))), k)));
      return _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(s, Set(127)));
    }
  }
  static V OverNothing(V converted, V v, V k, V a) {
    if (!update) return converted;
    return _mm256_blendv_epi8(converted, Inv(TDiv(Mul(Inv(v), k))), _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
  }
};

template <class Rule>
concept ByOpacity = requires { Rule::kByOpacity; };
template <class Rule>
concept OverNothing = requires(V v) { Rule::OverNothing(v, v, v, v); };
template <class Rule>
concept ByChannel = requires(V v) { Rule::ChannelAt(0, v, v, v, v, v, true); };
template <class Rule>
concept BlankHidden = requires { Rule::kBlankHidden; };
template <class Rule>
concept KeepByMask = requires { Rule::kKeepByMask; };
template <class Rule>
concept AlphaByMask = requires { Rule::kAlphaByMask; };

// Hard mix on stored values: with e = rounded(254 m / 255), rounded(D (255 -
// e) / 255) plus e where S + D reaches 256.
struct HardMixRule {
  static constexpr Conversion kConversion = kNone;
  static V NewAlpha(V a, V m) { return Add(a, TDiv(Mul(Inv(a), m))); }
  static V Channel(V D, V S, V m, V, V, bool) {
    const V e = RDiv(Mul(m, Set(254)));
    const V light = _mm256_and_si256(_mm256_cmpgt_epi16(Add(S, D), Set(255)), e);
    return Add(RDiv(Mul(D, Inv(e))), light);
  }
};

// One walk over whole blocks.  keepMasked leaves pixels whose mask is 0
// alone; without it they receive the conversion's round trip.
template <class Rule, bool keepMasked, bool storeAlpha>
void Blocks(const Rows& rows) {
  const unsigned char* s = rows.source;
  unsigned char* d = rows.destination;
  const unsigned char* mask = rows.mask;
  unsigned char* alpha = rows.alpha;
  const V zero = _mm256_setzero_si256();
  const V k255 = Set(255);
  for (int32_t y = 0; y < rows.height; ++y) {
    for (int32_t x = 0; x + 16 <= rows.width; x += 16) {
      const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
      if (keepMasked && _mm_testz_si128(m8, m8)) continue;
      const V mask16 = _mm256_cvtepu8_epi16(m8);
      // Modes that apply the layer's opacity themselves take the mask
      // scaled by it as their coverage.
      V m = mask16;
      if constexpr (ByOpacity<Rule>) m = TDiv(Mul(mask16, Set(rows.opacity)));
      const V im = Inv(m);
      const V a = Load(alpha + x);
      V a2;
      if constexpr (AlphaByMask<Rule>) a2 = Rule::NewAlpha(a, Rule::kAlphaByMask ? mask16 : m);
      else a2 = Rule::NewAlpha(a, m);
      // Pixels left alone: a coverage of 0; for the modes that say so a
      // mask byte of 0 or a new alpha of 0.
      V keep = zero;
      if constexpr (KeepByMask<Rule>)
        keep = _mm256_or_si256(_mm256_cmpeq_epi16(mask16, zero), _mm256_cmpeq_epi16(a2, zero));
      else if (keepMasked)
        keep = _mm256_cmpeq_epi16(m, zero);
      // Over an opaque block the premultiplied value is D itself; where
      // every new alpha is 255, the conversion needs no quotient.
      const bool opaque = AllOnes(_mm256_or_si256(_mm256_cmpeq_epi16(a, k255), keep));
      const bool identity = Rule::kConversion == kNone ||
                            AllOnes(_mm256_or_si256(_mm256_cmpeq_epi16(a2, k255), keep));
      Reciprocal q{};
      if (!identity) q = ReciprocalOf(a2);
      for (int32_t c = 0; c < rows.channels; ++c) {
        unsigned char* dc = d + x + c * rows.destinationPlaneBytes;
        const V D = Load(dc);
        V S;
        if constexpr (BlankHidden<Rule>) {
          // A hidden channel blends the blank value.
          const bool shown = c < 32 && ((rows.visibleChannels >> (31 - c)) & 1u);
          S = shown ? Load(s + x + c * rows.sourcePlaneBytes) : Set(rows.blankValue);
        } else {
          S = Load(s + x + c * rows.sourcePlaneBytes);
        }
        V r;
        if constexpr (ByChannel<Rule>) r = Rule::ChannelAt(c, D, S, m, im, a, opaque);
        else r = Rule::Channel(D, S, m, im, a, opaque);
        r = identity ? ConvertOpaque<Rule::kConversion>(r) : Convert<Rule::kConversion>(r, q);
        // Modes with a rule of their own over alpha 0 apply it last.
        if constexpr (OverNothing<Rule>) {
          if (!opaque) r = Rule::OverNothing(r, S, m, a);
        }
        if (keepMasked) r = _mm256_blendv_epi8(r, D, keep);
        Store(dc, r);
      }
      // A pixel left alone keeps its alpha: its gain is 0.
      if (storeAlpha) Store(alpha + x, a2);
    }
    s += rows.sourceRowBytes;
    d += rows.destinationRowBytes;
    mask += rows.destinationRowBytes;
    alpha += rows.destinationRowBytes;
  }
}

// The walks of the general loops leave masked-out pixels alone.
template <class Rule>
void Runs(bool storeAlpha, const Rows& rows) {
  if (storeAlpha) Blocks<Rule, true, true>(rows);
  else Blocks<Rule, true, false>(rows);
}

template <Division gain>
void NormalWith(Division premultiply, bool storeAlpha, const Rows& rows) {
  if (premultiply == kRounded) Runs<NormalRule<gain, kRounded>>(storeAlpha, rows);
  else Runs<NormalRule<gain, kTruncated>>(storeAlpha, rows);
}

// ---- Hue, saturation, colour and luminosity on RGB ------------------------
// Signed 16-bit lanes: the values of the model stay within -255 and 510.

inline V Max3(V a, V b, V c) { return _mm256_max_epi16(_mm256_max_epi16(a, b), c); }
inline V Min3(V a, V b, V c) { return _mm256_min_epi16(_mm256_min_epi16(a, b), c); }

// (4915 c0 + 9667 c1 + 1802 c2 + 8192) >> 14 for channels 0 to 255, in
// 32-bit sums of pairs.
inline V Luminosity(V c0, V c1, V c2) {
  const V w01 = _mm256_set1_epi32((9667 << 16) | 4915), w2 = _mm256_set1_epi32((8192 << 16) | 1802);
  const V one = Set(1);
  const V lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c0, c1), w01),
                                                  _mm256_madd_epi16(_mm256_unpacklo_epi16(c2, one), w2)),
                                 14);
  const V hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c0, c1), w01),
                                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(c2, one), w2)),
                                 14);
  return _mm256_packs_epi32(lo, hi);
}

// The largest channel becomes s, the smallest 0 and the middle one (c -
// min) s / (max - min) truncated; a grey becomes 0 throughout.  The middle
// value is the sum less the largest and the smallest, so one quotient
// serves the three channels (a channel equal to the largest or the
// smallest takes s or 0 before it).
inline void SetSaturation(const V c[3], V s, V out[3]) {
  const V mx = Max3(c[0], c[1], c[2]), mn = Min3(c[0], c[1], c[2]);
  const V spread = Sub(mx, mn);
  const V grey = _mm256_cmpeq_epi16(spread, _mm256_setzero_si256());
  const V mid = Sub(Sub(Add(Add(c[0], c[1]), c[2]), mx), mn);
  const V middle = QuotientOf(Mul(Sub(mid, mn), s), _mm256_max_epi16(spread, Set(1)));
  for (int i = 0; i < 3; ++i) {
    V v = _mm256_blendv_epi8(middle, _mm256_setzero_si256(), _mm256_cmpeq_epi16(c[i], mn));
    v = _mm256_blendv_epi8(v, s, _mm256_cmpeq_epi16(c[i], mx));
    out[i] = _mm256_andnot_si256(grey, v);
  }
}

// In the lanes where apply is set, r[i] = L + x[i] y[i] / d for the three
// channels, each quotient truncated towards zero, with |x y| up to 130,050,
// d from 1 to 510 and quotients below 512 in magnitude.  The product is
// exact in single precision; times one reciprocal of d per lane it carries
// two roundings, below 1e-4, so 1 / 1024 added to the magnitude keeps a
// whole quotient whole while no other (at least 1 / 510 from the next whole
// number) crosses one.
inline void AddQuotients(V L, const V x[3], const V y[3], V d, V apply, V r[3]) {
  const V dd = _mm256_max_epi16(d, Set(1));
  const __m256 one = _mm256_set1_ps(1.0f), bias = _mm256_set1_ps(1.0f / 1024.0f), sign = _mm256_set1_ps(-0.0f);
  const auto floats = [](__m128i v) { return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v)); };
  const __m256 recipLo = _mm256_div_ps(one, floats(_mm256_castsi256_si128(dd)));
  const __m256 recipHi = _mm256_div_ps(one, floats(_mm256_extracti128_si256(dd, 1)));
  const auto quotient = [&](__m256 xs, __m256 ys, __m256 recip) {
    const __m256 q = _mm256_mul_ps(_mm256_mul_ps(xs, ys), recip);
    return _mm256_cvttps_epi32(_mm256_add_ps(q, _mm256_or_ps(bias, _mm256_and_ps(q, sign))));
  };
  for (int i = 0; i < 3; ++i) {
    const V lo = quotient(floats(_mm256_castsi256_si128(x[i])), floats(_mm256_castsi256_si128(y[i])), recipLo);
    const V hi = quotient(floats(_mm256_extracti128_si256(x[i], 1)), floats(_mm256_extracti128_si256(y[i], 1)), recipHi);
    r[i] = _mm256_blendv_epi8(r[i], Add(L, _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8)), apply);
  }
}

// The mode's result for backdrop b and blend colour s, clipped into 0 to
// 255 around the target luminosity.
template <int32_t selector>
inline void HSLCResult(const V b[3], const V s[3], V r[3]) {
  V base[3];
  V L;
  if constexpr (selector == 0) {  // hue
    SetSaturation(s, Sub(Max3(b[0], b[1], b[2]), Min3(b[0], b[1], b[2])), base);
    L = Luminosity(b[0], b[1], b[2]);
  } else if constexpr (selector == 1) {  // saturation
    SetSaturation(b, Sub(Max3(s[0], s[1], s[2]), Min3(s[0], s[1], s[2])), base);
    L = Luminosity(b[0], b[1], b[2]);
  } else if constexpr (selector == 3) {  // colour
    for (int i = 0; i < 3; ++i) base[i] = s[i];
    L = Luminosity(b[0], b[1], b[2]);
  } else {  // luminosity
    for (int i = 0; i < 3; ++i) base[i] = b[i];
    L = Luminosity(s[0], s[1], s[2]);
  }
  const V shift = Sub(L, Luminosity(base[0], base[1], base[2]));
  for (int i = 0; i < 3; ++i) r[i] = Add(base[i], shift);
  const V zero = _mm256_setzero_si256();
  const V n = Min3(r[0], r[1], r[2]);
  const V below = _mm256_cmpgt_epi16(zero, n);
  if (!_mm256_testz_si256(below, below)) {
    const V x[3] = {L, L, L}, y[3] = {Sub(r[0], L), Sub(r[1], L), Sub(r[2], L)};
    AddQuotients(L, x, y, Sub(L, n), below, r);
  }
  const V top = Max3(r[0], r[1], r[2]);
  const V above = _mm256_cmpgt_epi16(top, Set(255));
  if (!_mm256_testz_si256(above, above)) {
    const V x[3] = {Sub(r[0], L), Sub(r[1], L), Sub(r[2], L)}, y[3] = {Inv(L), Inv(L), Inv(L)};
    AddQuotients(L, x, y, Sub(top, L), above, r);
  }
}

// b + m (r - b) / 255 truncated towards zero; saturation lowers the
// product by one where r is below b.
template <int32_t selector>
inline V HSLCStep(V b, V r, V m) {
  const V down = _mm256_cmpgt_epi16(b, r);
  V magnitude = Mul(_mm256_abs_epi16(Sub(r, b)), m);
  if constexpr (selector == 1) magnitude = Sub(magnitude, down);
  const V q = TDiv(magnitude);
  return _mm256_blendv_epi8(Add(b, q), Sub(b, q), down);
}

template <int32_t selector, bool update>
void HSLCBlocks(const Rows& rows) {
  constexpr bool roundedGain = selector == 0 || selector == 1;
  constexpr bool divideBack = update && (selector == 3 || selector == 2);
  constexpr bool fadeOverWhite = selector == 2 || (selector == 3 && !update);
  const unsigned char* src = rows.source;
  unsigned char* dst = rows.destination;
  const unsigned char* mask = rows.mask;
  unsigned char* alpha = rows.alpha;
  const V zero = _mm256_setzero_si256();
  for (int32_t y = 0; y < rows.height; ++y) {
    for (int32_t x = 0; x + 16 <= rows.width; x += 16) {
      const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
      if (_mm_testz_si128(m8, m8)) continue;
      const V m = _mm256_cvtepu8_epi16(m8);
      const V keep = _mm256_cmpeq_epi16(m, zero);
      const V a = Load(alpha + x);
      const V gain = Mul(Inv(a), m);
      const V a2 = update ? Add(a, roundedGain ? RDiv(gain) : TDiv(gain)) : a;
      V s[3], b[3], r[3];
      for (int c = 0; c < 3; ++c) {
        s[c] = Load(src + x + c * rows.sourcePlaneBytes);
        b[c] = Load(dst + x + c * rows.destinationPlaneBytes);
      }
      HSLCResult<selector>(b, s, r);
      const V none = _mm256_cmpeq_epi16(a, zero);
      const bool identity = !divideBack || AllOnes(_mm256_or_si256(_mm256_cmpeq_epi16(a2, Set(255)), keep));
      Reciprocal q{};
      if (!identity) q = ReciprocalOf(a2);
      for (int c = 0; c < 3; ++c) {
        V v = HSLCStep<selector>(b[c], r[c], m);
        if (!identity) v = Convert<kDivideBack>(v, q);
        // Over alpha 0 the source itself, or laid over white by the mask.
        v = _mm256_blendv_epi8(v, fadeOverWhite ? Inv(TDiv(Mul(m, Inv(s[c])))) : s[c], none);
        Store(dst + x + c * rows.destinationPlaneBytes, _mm256_blendv_epi8(v, b[c], keep));
      }
      if (update) Store(alpha + x, a2);
    }
    src += rows.sourceRowBytes;
    dst += rows.destinationRowBytes;
    mask += rows.destinationRowBytes;
    alpha += rows.destinationRowBytes;
  }
}

template <int32_t selector>
void HSLCWith(bool update, const Rows& rows) {
  if (update) HSLCBlocks<selector, true>(rows);
  else HSLCBlocks<selector, false>(rows);
}

}  // namespace

void HSLCRuns(int32_t selector, bool update, const Rows& rows) {
  switch (selector) {
    case 0: HSLCWith<0>(update, rows); break;
    case 1: HSLCWith<1>(update, rows); break;
    case 2: HSLCWith<2>(update, rows); break;
    default: HSLCWith<3>(update, rows); break;
  }
}

void SixteenBody(Choice choice, bool storeAlpha, const Rows& rows) {
  switch (choice) {
    case kNormal:
      if (storeAlpha) Blocks<SixteenRule<kNormal>, false, true>(rows);
      else Blocks<SixteenRule<kNormal>, false, false>(rows);
      break;
    case kDarken:
      if (storeAlpha) Blocks<SixteenRule<kDarken>, false, true>(rows);
      else Blocks<SixteenRule<kDarken>, false, false>(rows);
      break;
    case kLighten:
      if (storeAlpha) Blocks<SixteenRule<kLighten>, false, true>(rows);
      else Blocks<SixteenRule<kLighten>, false, false>(rows);
      break;
  }
}

void NormalRuns(Division gain, Division premultiply, bool storeAlpha, const Rows& rows) {
  if (gain == kRounded) NormalWith<kRounded>(premultiply, storeAlpha, rows);
  else if (gain == kTruncated) NormalWith<kTruncated>(premultiply, storeAlpha, rows);
  else NormalWith<kRoundedTwoOfFour>(premultiply, storeAlpha, rows);
}

void DarkenOrLightenRuns(bool lighten, bool storeAlpha, const Rows& rows) {
  if (lighten) Runs<DarkenOrLightenRule<true>>(storeAlpha, rows);
  else Runs<DarkenOrLightenRule<false>>(storeAlpha, rows);
}

void ModeRuns(Mode mode, bool storeAlpha, const Rows& rows) {
  switch (mode) {
    case kMultiply: Runs<MultiplyRule>(storeAlpha, rows); break;
    case kScreen: Runs<ScreenRule>(storeAlpha, rows); break;
    case kDifference: Runs<DifferenceRule>(storeAlpha, rows); break;
    case kExclusion: Runs<ExclusionRule>(storeAlpha, rows); break;
    case kAdd: Runs<AddRule>(storeAlpha, rows); break;
    case kSubtract: Runs<SubtractRule>(storeAlpha, rows); break;
    case kLinearBurn: Runs<LinearBurnRule>(storeAlpha, rows); break;
    case kLinearDodge: Runs<LinearDodgeRule>(storeAlpha, rows); break;
    case kPinLight: Runs<PinLightRule>(storeAlpha, rows); break;
    case kHardMix: Runs<HardMixRule>(storeAlpha, rows); break;
    case kLinearLight: Runs<LinearLightRule<true>>(storeAlpha, rows); break;
    case kLinearLightTruncated: Runs<LinearLightRule<false>>(storeAlpha, rows); break;
    case kOverlay:
      if (storeAlpha) Runs<OverlayRule<true>>(true, rows);
      else Runs<OverlayRule<false>>(false, rows);
      break;
    case kHardLight:
      if (storeAlpha) Runs<HardLightRule<true>>(true, rows);
      else Runs<HardLightRule<false>>(false, rows);
      break;
    case kColorDodge: Runs<ColorDodgeRule>(storeAlpha, rows); break;
    case kVividLight: Runs<VividLightRule>(storeAlpha, rows); break;
    case kSoftLight:
      if (storeAlpha) Runs<SoftLightRule<true>>(true, rows);
      else Runs<SoftLightRule<false>>(false, rows);
      break;
    case kColorDodgeCMYK:
      if (storeAlpha) Runs<ColorDodgeCMYKRule<true>>(true, rows);
      else Runs<ColorDodgeCMYKRule<false>>(false, rows);
      break;
    case kColorBurn:
      if (storeAlpha) Runs<ColorBurnRule<true>>(true, rows);
      else Runs<ColorBurnRule<false>>(false, rows);
      break;
  }
}

void DissolveRows(const Rows& rows, const signed char* table, int32_t left, int32_t top) {
  const __m256i k = _mm256_set1_epi32(1103515245), inc = _mm256_set1_epi32(12345);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i low = _mm256_set1_epi32(16383), word = _mm256_set1_epi32(~3), byte = _mm256_set1_epi32(255);
  const int* base = reinterpret_cast<const int*>(table);
  const unsigned char* s = rows.source;
  unsigned char* d = rows.destination;
  const unsigned char* mask = rows.mask;
  unsigned char* alpha = rows.alpha;
  for (int32_t y = 0; y < rows.height; ++y) {
    const uint32_t rowHash = (static_cast<uint32_t>(top + y) * 1103515245u + 12345u) >> 3;
    const __m256i h = _mm256_set1_epi32(static_cast<int32_t>(rowHash));
    for (int32_t x = 0; x + 16 <= rows.width; x += 16) {
      const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
      if (_mm_testz_si128(m8, m8)) continue;
      // The pattern's byte of each column: the index hashed from the
      // column and the row's hash, read as the byte at that index of the
      // 16,384-byte table (a gather of the aligned word holding it, so no
      // read leaves the table).
      __m256i takenHalf[2];
      for (int half = 0; half < 2; ++half) {
        const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(left + x + 8 * half), lanes);
        const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_xor_si256(column, h), k), inc);
        const __m256i index = _mm256_and_si256(_mm256_srli_epi32(t, 3), low);
        const __m256i words = _mm256_i32gather_epi32(base, _mm256_and_si256(index, word), 1);
        const __m256i shift = _mm256_slli_epi32(_mm256_andnot_si256(word, index), 3);
        const __m256i pattern = _mm256_and_si256(_mm256_srlv_epi32(words, shift), byte);
        const __m256i m = _mm256_cvtepu8_epi32(half == 0 ? m8 : _mm_srli_si128(m8, 8));
        // Taken where the pattern's byte is at most the mask byte, and the
        // mask byte is not 0.
        takenHalf[half] = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(pattern, m),
                                                              _mm256_cmpeq_epi32(m, _mm256_setzero_si256())),
                                              _mm256_set1_epi32(-1));
      }
      // Sixteen byte lanes in column order.
      const __m256i taken16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(takenHalf[0], takenHalf[1]), 0xD8);
      const __m128i taken = _mm_packs_epi16(_mm256_castsi256_si128(taken16), _mm256_extracti128_si256(taken16, 1));
      if (_mm_testz_si128(taken, taken)) continue;
      for (int32_t c = 0; c < rows.channels; ++c) {
        unsigned char* dc = d + x + c * rows.destinationPlaneBytes;
        const __m128i S = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + c * rows.sourcePlaneBytes));
        const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), _mm_blendv_epi8(D, S, taken));
      }
      const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + x), _mm_or_si128(A, taken));
    }
    s += rows.sourceRowBytes;
    d += rows.destinationRowBytes;
    mask += rows.destinationRowBytes;
    alpha += rows.destinationRowBytes;
  }
}

void CMYKRowToRGB(const unsigned char* cmyk, int32_t cmykPlaneBytes, unsigned char* rgb, int32_t rgbPlaneBytes,
                  int32_t width) {
  for (int32_t x = 0; x + 16 <= width; x += 16) {
    const V k = Load(cmyk + x + 3 * cmykPlaneBytes);
    for (int32_t c = 0; c < 3; ++c) Store(rgb + x + c * rgbPlaneBytes, RDiv(Mul(Load(cmyk + x + c * cmykPlaneBytes), k)));
  }
}

void RGBRowToCMYK(const unsigned char* rgb, int32_t rgbPlaneBytes, unsigned char* cmyk, int32_t cmykPlaneBytes,
                  const unsigned char* mask, int32_t width) {
  const V zero = _mm256_setzero_si256();
  for (int32_t x = 0; x + 16 <= width; x += 16) {
    const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    if (_mm_testz_si128(m8, m8)) continue;
    const V keep = _mm256_cmpeq_epi16(_mm256_cvtepu8_epi16(m8), zero);
    const V v[3] = {Load(rgb + x), Load(rgb + x + rgbPlaneBytes), Load(rgb + x + 2 * rgbPlaneBytes)};
    const V k = Max3(v[0], v[1], v[2]);
    const V black = _mm256_cmpeq_epi16(k, zero);
    const V half = _mm256_srli_epi16(k, 1);
    for (int32_t c = 0; c < 4; ++c) {
      unsigned char* out = cmyk + x + c * cmykPlaneBytes;
      V value = k;
      if (c < 3) {
        // (255 v + k / 2) / k truncated and limited to 255; 255 where k is 0.
        const V q = _mm256_min_epi16(QuotientOf(Add(Mul(v[c], Set(255)), half), _mm256_max_epi16(k, Set(1))), Set(255));
        value = _mm256_blendv_epi8(q, Set(255), black);
      }
      Store(out, _mm256_blendv_epi8(value, Load(out), keep));
    }
  }
}

void ConversionLanes(int32_t conversion, const unsigned char* r, const unsigned char* a, unsigned char* out) {
  const V rv = Load(r);
  const Reciprocal q = ReciprocalOf(Load(a));
  Store(out, conversion == 0   ? Convert<kBlackWorld>(rv, q)
             : conversion == 1 ? Convert<kWhiteWorld>(rv, q)
             : conversion == 2 ? Convert<kDivideBack>(rv, q)
                               : Convert<kDivideBackFromWhite>(rv, q));
}

}  // namespace blendcalc::wide

#else

// Built without AVX2: the bodies are never selected (SupportedVectorUnit
// answers SSE2), but the entry points exist for the linker.
namespace blendcalc::wide {
void SixteenBody(Choice, bool, const Rows&) {}
void NormalRuns(Division, Division, bool, const Rows&) {}
void DarkenOrLightenRuns(bool, bool, const Rows&) {}
void ModeRuns(Mode, bool, const Rows&) {}
void ConversionLanes(int32_t, const unsigned char*, const unsigned char*, unsigned char*) {}
void DissolveRows(const Rows&, const signed char*, int32_t, int32_t) {}
void HSLCRuns(int32_t, bool, const Rows&) {}
void CMYKRowToRGB(const unsigned char*, int32_t, unsigned char*, int32_t, int32_t) {}
void RGBRowToCMYK(const unsigned char*, int32_t, unsigned char*, int32_t, const unsigned char*, int32_t) {}
}  // namespace blendcalc::wide

#endif
