// The sixteen-pixel kernels of normal, darken and lighten.  Each row runs a
// body over its whole groups of 16 pixels and a remainder over the rest.
// The body rounds the alpha gain and writes every pixel, also those whose
// mask is 0 (they receive the premultiplication round trip B[t][a]); the
// remainder truncates the gain and leaves masked-out pixels alone.
#include "BlendCalcs/BlendFrames.h"

#include "BlendCalcs/OpaqueBlocks.h"
#include "BlendCalcs/OpaqueRuns.h"
#include "BlendCalcs/VectorBodies.h"

using namespace blendcalc;

namespace {

// The wide body has its own enumeration, so the template's choice is translated here. Anything
// that is neither normal nor darken becomes lighten, so a new choice needs its own branch.
constexpr wide::Choice WideChoice(Choice choice) {
  return choice == kNormal ? wide::kNormal : choice == kDarken ? wide::kDarken : wide::kLighten;
}

// Choice, channel count and alpha writing are template arguments, so each exported kernel gets its
// own copy with these tests settled at compile time. Channels are separate planes: channel c of
// pixel x lies at x + c * plane bytes. A width or height of zero or less touches nothing.
template <Choice choice, int channels, bool storeAlpha>
void Sixteen(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
             const unsigned char* mask, const unsigned char* alphaIn, const unsigned char* table,
             SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
             SInt32 destinationPlaneBytes) {
  // The const is dropped so that one template serves both kinds of caller. The loops below write
  // through this pointer only when storeAlpha is set, so callers that pass a const alpha must
  // instantiate with false.
  unsigned char* alpha = const_cast<unsigned char*>(alphaIn);
  // Rounds down to a multiple of 16: width 37 gives a body of 32 and a remainder of 5 pixels.
  const SInt32 body = width & ~static_cast<SInt32>(15);
  // Scalar form of one pixel: m is the mask, a the alpha before the blend and a2 the alpha after
  // it. Both alphas come in by value because the body and the remainder compute a2 differently.
  auto pixel = [&](SInt32 x, int32_t m, int32_t a, int32_t a2) {
    for (int c = 0; c < channels; ++c) {
      unsigned char& D = destination[x + c * destinationPlaneBytes];
      const int32_t S = source[x + c * sourcePlaneBytes];
      // Lays the stored value over white by the old alpha. D = 55 with a = 128 gives 255 - 100 =
      // 155, while a = 0 gives 255 whatever D holds.
      const int32_t t = 255 - rdiv((255 - D) * a);
      // Darken and lighten compare the source with t, not with the stored D. With S = 100, D = 55
      // and t = 155, darken takes 100 although D is smaller, and lighten takes 155.
      const int32_t g = choice == kNormal ? S : choice == kDarken ? (S < t ? S : t) : (S > t ? S : t);
      D = B(table, t + rdiv(m * (g - t)), a2);
    }
    if (storeAlpha) alpha[x] = static_cast<unsigned char>(a2);
  };
  // The wide body takes the whole blocks of every row at once; the pixels
  // are independent, so the remainders can follow afterwards.
  const bool wideBody = body > 0 && UseWideBodies();
  // The rows must be filled in before the loop below, which advances the same pointers row by row.
  if (wideBody) {
    wide::Rows rows;
    rows.width = body;
    rows.height = height;
    rows.channels = channels;
    rows.source = source;
    rows.destination = destination;
    rows.mask = mask;
    rows.alpha = alpha;
    rows.sourceRowBytes = sourceRowBytes;
    rows.destinationRowBytes = destinationRowBytes;
    rows.sourcePlaneBytes = sourcePlaneBytes;
    rows.destinationPlaneBytes = destinationPlaneBytes;
    wide::SixteenBody(WideChoice(choice), storeAlpha, rows);
  }
  for (SInt32 y = 0; y < height; ++y) {
    // With the wide body done, the bound is 0, so its blocks are not blended a second time over
    // their own results.
    for (SInt32 x = 0; x < (wideBody ? 0 : body); x += 16) {
#if defined(__SSE2__)
      // At alpha 255 the gain (255 - a) * m is 0, so alpha stays as it is and this path can skip
      // storing it, even when storeAlpha is set.
      if (AllOpaque(alpha + x)) {
        OpaqueBlock<choice, channels>(source + x, destination + x, mask + x, sourcePlaneBytes,
                                      destinationPlaneBytes);
        continue;
      }
#endif
#if defined(__SSE2__)
      {
        // Every pixel of the block, masked out or not, on the lanes, the
        // table entries computed from their formula.
        using namespace v16;
        const __m128i zero = _mm_setzero_si128();
        const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
        const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
        const __m128i mh[2] = {_mm_unpacklo_epi8(m8, zero), _mm_unpackhi_epi8(m8, zero)};
        const __m128i ah[2] = {_mm_unpacklo_epi8(a8, zero), _mm_unpackhi_epi8(a8, zero)};
        // The new alpha is worked out once for all channels, while ah keeps the old one that t
        // needs. Products reach 255 * 255 = 65025, which fits a 16-bit lane only as an unsigned
        // number.
        const __m128i a2[2] = {Add(ah[0], RDiv(Mul(Sub(Set(255), ah[0]), mh[0]))),
                               Add(ah[1], RDiv(Mul(Sub(Set(255), ah[1]), mh[1])))};
        // The divisor depends on the new alpha alone, so one reciprocal per half block serves
        // every channel.
        const Reciprocal q[2] = {ReciprocalOf(a2[0]), ReciprocalOf(a2[1])};
        for (int c = 0; c < channels; ++c) {
          unsigned char* d = destination + x + c * destinationPlaneBytes;
          const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x + c * sourcePlaneBytes));
          const __m128i d8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
          __m128i r[2];
          // h = 0 handles the low eight pixels and h = 1 the high eight, each widened from bytes
          // to 16-bit lanes.
          for (int h = 0; h < 2; ++h) {
            const __m128i D = h == 0 ? _mm_unpacklo_epi8(d8, zero) : _mm_unpackhi_epi8(d8, zero);
            const __m128i S = h == 0 ? _mm_unpacklo_epi8(s8, zero) : _mm_unpackhi_epi8(s8, zero);
            const __m128i t = Sub(Set(255), RDiv(Mul(Sub(Set(255), D), ah[h])));
            // The signed 16-bit maximum is sufficient because both operands lie within 0..255.
            const __m128i g = choice == kNormal ? S : choice == kDarken ? Min(S, t) : _mm_max_epi16(S, t);
            r[h] = BlackWorldBy(RStep(t, g, mh[h]), q[h]);
          }
          // Packing low half before high half restores the pixel order, and saturation clamps each
          // lane to 0..255.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(r[0], r[1]));
        }
        if (storeAlpha) _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + x), _mm_packus_epi16(a2[0], a2[1]));
      }
#else
      // Without SSE2 the block still uses the rounded gain and does not skip mask 0, unlike the
      // remainder below.
      for (SInt32 i = x; i < x + 16; ++i) {
        const int32_t m = mask[i];
        const int32_t a = alpha[i];
        pixel(i, m, a, a + rdiv((255 - a) * m));
      }
#endif
    }
    for (SInt32 x = body; x < width; ++x) {
      const int32_t m = mask[x];
      if (m == 0) continue;
      const int32_t a = alpha[x];
      // The truncated gain can end one lower than the body's: a = 100 and m = 200 give 31000 / 255
      // = 121.57, so alpha becomes 221 here and 222 in a whole block.
      pixel(x, m, a, a + tdiv((255 - a) * m));
    }
    source += sourceRowBytes;
    destination += destinationRowBytes;
    // Mask and alpha have no row step of their own, so both must be laid out with the
    // destination's.
    mask += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}

}  // namespace

// Blends three planes and leaves alpha unchanged, though each colour is still written for the
// alpha the blend would produce.
void normal3channels_sU_dA(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                           const unsigned char* mask, const unsigned char* alpha, const unsigned char* table,
                           SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                           SInt32 destinationPlaneBytes) {
  Sixteen<kNormal, 3, false>(width, height, source, destination, mask, alpha, table, sourceRowBytes,
                             destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
}

void normal3channels(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                     const unsigned char* mask, const unsigned char* alpha, const unsigned char* table,
                     SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                     SInt32 destinationPlaneBytes) {
  // Base address and row step must both be multiples of 16 for every row to start aligned. Either
  // path gives the same pixels, as the kernel is the same and its SSE2 loads and stores accept
  // unaligned addresses.
  if ((reinterpret_cast<uintptr_t>(destination) & 15) == 0 && (destinationRowBytes & 15) == 0) {
    normal3channels_sU_dA(width, height, source, destination, mask, alpha, table, sourceRowBytes,
                          destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
    return;
  }
  Sixteen<kNormal, 3, false>(width, height, source, destination, mask, alpha, table, sourceRowBytes,
                             destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
}

// Blends four colour planes and writes the grown alpha back, so alpha must be writable and
// separate from those four planes.
void normal4channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                SInt32 destinationPlaneBytes) {
  Sixteen<kNormal, 4, true>(width, height, source, destination, mask, alpha, table, sourceRowBytes,
                            destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
}

// Takes the smaller of source and white-backed destination per channel, then mixes it in by the
// mask.
void darken4channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                SInt32 destinationPlaneBytes) {
  Sixteen<kDarken, 4, true>(width, height, source, destination, mask, alpha, table, sourceRowBytes,
                            destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
}

// Differs from darken only in taking the larger value; over a clear pixel t is 255, so lighten
// yields white there whatever the source.
void lighten4channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                 const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                 SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                 SInt32 destinationPlaneBytes) {
  Sixteen<kLighten, 4, true>(width, height, source, destination, mask, alpha, table, sourceRowBytes,
                             destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
}
