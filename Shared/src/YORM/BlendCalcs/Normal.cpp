// Normal: the layer laid over the composite by its coverage.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueBlocks.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

namespace {

// One channel of normal: premultiply towards white (g), step towards the
// source by the mask, turn back through the black table with the new alpha.
inline unsigned char NormalChannel(const unsigned char* table, int32_t S, int32_t D, int32_t a, int32_t a2,
                                   int32_t m, bool roundPremultiply) {
  // For D = 100 and a = 128 the rounded form gives 255 - 78 = 177 and the truncated one 255 - 77 =
  // 178. Alpha 255 gives D itself, and alpha 0 gives white whatever D holds.
  const int32_t g = 255 - (roundPremultiply ? rdiv((255 - D) * a) : tdiv((255 - D) * a));
  // Continuing from g = 177 with S = 50 and m = 128: the step is -64, giving 113, and under a new
  // alpha of 191 the table turns that into 65.
  return B(table, rstep(g, S, m), a2);
}

// The normal walk in runs of sixteen pixels, with the alpha gain and the
// premultiply rounded or truncated as the calling kernel does them.
void NormalRuns(const LayerFrame& f, const unsigned char* table, bool roundGain, bool roundPremultiply,
                bool storeAlpha) {
#if defined(__SSE2__)
  // Over an opaque run g = D, the new alpha 255 and column 255 the identity.
  const auto opaque = [](int32_t, __m128i D, __m128i S, __m128i m) { return v16::RStep(D, S, m); };
  // Follows roundGain just as the scalar a2 below does; for a = m = 128 the new alpha is 192
  // rounded and 191 truncated. The two forms must agree, or a seam would show where the last whole
  // run ends.
  const auto newAlpha = [=](__m128i a, __m128i m) {
    using namespace v16;
    const __m128i x = Mul(Sub(Set(255), a), m);
    return Add(a, roundGain ? RDiv(x) : TDiv(x));
  };
  // The reciprocals in q are made from newAlpha, so this rule turns back with the new alpha
  // although its argument a is the old one.
  const auto general = ByReciprocal([=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a, const v16::Reciprocal& q) {
    using namespace v16;
    const __m128i x = Mul(Sub(Set(255), D), a);
    const __m128i g = Sub(Set(255), roundPremultiply ? RDiv(x) : TDiv(x));
    return BlackWorldBy(RStep(g, S, m), q);
  });
#else
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  // Pixels are independent: the wide body may take the whole blocks of
  // every row first and the walk below the columns after them.
  LayerFrame rest = f;
  if (WideBlocks(f)) {
    // The wide body must be told the same two roundings and the same storeAlpha, since it replaces
    // the code below for those columns.
    wide::NormalRuns(roundGain ? wide::kRounded : wide::kTruncated,
                     roundPremultiply ? wide::kRounded : wide::kTruncated, storeAlpha, WideRows(f));
    // Moves the pointers past the finished blocks. The destination is updated in place, so walking
    // those columns again would blend the layer twice.
    rest = AfterWholeBlocks(f);
  }
  ForEachLayerPixelInRuns(rest, opaque, general, newAlpha, storeAlpha,
                          [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
                            // The old alpha is needed by every channel, so the new one is stored
                            // only after the loop.
                            const int32_t a = alpha;
                            // A mask byte of at least 1 makes a2 at least 1 even from alpha 0,
                            // which keeps the look-up out of column 0.
                            const int32_t a2 = a + (roundGain ? rdiv((255 - a) * m) : tdiv((255 - a) * m));
                            for (int32_t c = 0; c < f.channels; ++c) {
                              unsigned char& D = d[c * f.destinationPlaneBytes];
                              D = NormalChannel(table, s[c * f.sourcePlaneBytes], D, a, a2, m, roundPremultiply);
                            }
                            // Without storeAlpha the colour is still turned back with a2; only the
                            // stored byte stays as it was.
                            if (storeAlpha) alpha = static_cast<unsigned char>(a2);
                          });
}

// Packs loose kernel arguments into the frame that the shared walks take. There is no row step for
// mask or alpha because the walks advance both by destinationRowBytes, so their rows must be
// spaced like the destination's.
LayerFrame RawFrame(SInt32 width, SInt32 height, SInt32 channels, const unsigned char* source,
                    unsigned char* destination, const unsigned char* mask, unsigned char* alpha,
                    SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                    SInt32 destinationPlaneBytes) {
  LayerFrame f;
  f.width = width;
  f.height = height;
  f.channels = channels;
  f.source = source;
  f.destination = destination;
  f.mask = mask;
  f.alpha = alpha;
  f.sourceRowBytes = sourceRowBytes;
  f.destinationRowBytes = destinationRowBytes;
  f.sourcePlaneBytes = sourcePlaneBytes;
  f.destinationPlaneBytes = destinationPlaneBytes;
  return f;
}

}  // namespace

// The plane steps are passed as 0: the only channel index is 0, so they are multiplied away.
void normal1channelUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                               const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                               SInt32 sourceRowBytes, SInt32 destinationRowBytes) {
  // Truncated gain, rounded premultiply.
  NormalRuns(RawFrame(width, height, 1, source, destination, mask, alpha, sourceRowBytes, destinationRowBytes, 0, 0),
             table, false, true, true);
}

// Differs from the one-channel kernel in the alpha gain, which is rounded here: a = m = 128 stores
// 192 instead of 191.
void normal3channelsUpdateAlpha(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                                const unsigned char* mask, unsigned char* alpha, const unsigned char* table,
                                SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                                SInt32 destinationPlaneBytes) {
  // Rounded gain, rounded premultiply.
  NormalRuns(RawFrame(width, height, 3, source, destination, mask, alpha, sourceRowBytes, destinationRowBytes,
                      sourcePlaneBytes, destinationPlaneBytes),
             table, true, true, true);
}

// Reads the alpha without storing a new one; the raised alpha serves only to turn each colour
// back. Columns go first to the wide body where it is in use, otherwise to opaque blocks of
// sixteen, and what is left is done pixel by pixel.
void normal4channels(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                     const unsigned char* mask, const unsigned char* alpha, const unsigned char* table,
                     SInt32 sourceRowBytes, SInt32 destinationRowBytes, SInt32 sourcePlaneBytes,
                     SInt32 destinationPlaneBytes) {
  // Within whole groups of four columns the first two pixels round the alpha
  // gain and the other two truncate it; the pixels after the last whole
  // group truncate.
  const SInt32 grouped = width - (width & 3);
  // The whole blocks of sixteen lie inside the groups of four; the wide
  // body takes them for every row first.
  SInt32 first = 0;
  // The const_cast only makes the pointer fit the frame; the wide body is called with storeAlpha
  // false.
  const LayerFrame f = RawFrame(width, height, 4, source, destination, mask, const_cast<unsigned char*>(alpha),
                                sourceRowBytes, destinationRowBytes, sourcePlaneBytes, destinationPlaneBytes);
  if (WideBlocks(f)) {
    // This gain mode stands for the pattern of two rounded and two truncated pixels that the
    // scalar loop below works out from x.
    wide::NormalRuns(wide::kRoundedTwoOfFour, wide::kRounded, false, WideRows(f));
    // A multiple of 16, so the group position x & 3 is the same as in a walk from column 0. With
    // width 38, first is 32 and grouped is 36: columns 32 and 33 round, 34 to 37 truncate.
    first = width & ~static_cast<SInt32>(15);
  }
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = first; x < width; ++x) {
#if defined(__SSE2__)
      // Over sixteen opaque pixels both roundings of the gain give 255.
      if ((x & 15) == 0 && x + 16 <= width && AllOpaque(alpha + x)) {
        // Pixels with a mask byte of 0 are written too, but their step is 0 and they keep their
        // value.
        OpaqueBlock<kNormal, 4>(source + x, destination + x, mask + x, sourcePlaneBytes, destinationPlaneBytes);
        // Together with the loop's own increment this moves on by sixteen.
        x += 15;
        continue;
      }
#endif
      const int32_t m = mask[x];
      // Skipping is more than a shortcut: the trip through g and the table can change a value, and
      // at alpha 0 it would read column 0 and store 0.
      if (m == 0) continue;
      const int32_t a = alpha[x];
      // The x < grouped test matters for the tail: with width 6, columns 4 and 5 have x & 3 below
      // 2 but must truncate.
      const bool roundGain = x < grouped && (x & 3) < 2;
      const int32_t a2 = a + (roundGain ? rdiv((255 - a) * m) : tdiv((255 - a) * m));
      for (int c = 0; c < 4; ++c) {
        unsigned char& D = destination[x + c * destinationPlaneBytes];
        D = NormalChannel(table, source[x + c * sourcePlaneBytes], D, a, a2, m, true);
      }
    }
    // Mask and alpha advance by the destination's row bytes, as in the frame walks.
    source += sourceRowBytes;
    destination += destinationRowBytes;
    mask += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}

namespace blendmodes {

// Chooses a kernel by channel count and update flag. The kernels are not interchangeable, since
// each has its own mix of rounded and truncated divisions. One channel without update, and counts
// other than 1, 3 and 4, reach the general loop at the end.
void normal(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const unsigned char* table = BlackWorldTable();
  // A frame without channels would otherwise reach the general loop, whose scalar form could raise
  // the alpha with no colour written.
  if (f.channels <= 0) return;
  if (update && f.channels == 1) {
    normal1channelUpdateAlpha(f.width, f.height, f.source, f.destination, f.mask, f.alpha, table, f.sourceRowBytes,
                              f.destinationRowBytes);
    return;
  }
  if (update && f.channels == 3) {
    normal3channelsUpdateAlpha(f.width, f.height, f.source, f.destination, f.mask, f.alpha, table, f.sourceRowBytes,
                               f.destinationRowBytes, f.sourcePlaneBytes, f.destinationPlaneBytes);
    return;
  }
  if (update && f.channels == 4) {
    normal4channelsUpdateAlpha(f.width, f.height, f.source, f.destination, f.mask, f.alpha, table, f.sourceRowBytes,
                               f.destinationRowBytes, f.sourcePlaneBytes, f.destinationPlaneBytes);
    return;
  }
  if (!update && f.channels == 3) {
    normal3channels(f.width, f.height, f.source, f.destination, f.mask, f.alpha, table, f.sourceRowBytes,
                    f.destinationRowBytes, f.sourcePlaneBytes, f.destinationPlaneBytes);
    return;
  }
  if (!update && f.channels == 4) {
    normal4channels(f.width, f.height, f.source, f.destination, f.mask, f.alpha, table, f.sourceRowBytes,
                    f.destinationRowBytes, f.sourcePlaneBytes, f.destinationPlaneBytes);
    return;
  }
  // General loop: any channel count.  The premultiply truncates with the
  // update flag and rounds without it.
  NormalRuns(f, table, false, !update, update);
}

}  // namespace blendmodes

namespace {

// Inner normal over channels planes: the rounded step of each channel
// towards the colour by k = opacity (matte XOR invert) / 255, where the mask
// is not 0, stored through column 255 (the identity).
void OverNormal(int32_t channels, SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                const unsigned char* mask, SInt32 maskRowBytes, SInt32 opacity, unsigned char invert,
                const unsigned char* colour, const unsigned char* table) {
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      // The mask is only a gate here: 1 and 255 give the same result, and the strength comes from
      // matte and opacity alone.
      if (mask[x] == 0) continue;
      // The product is formed before the division, which truncates. With opacity 128, matte 55 and
      // invert 255 the matte becomes 200 and k = 25,600 / 255 = 100; dividing first would leave 0
      // for anything below 255.
      const int32_t k = opacity * (matte[x] ^ invert) / 255;
      for (int32_t c = 0; c < channels; ++c) {
        unsigned char& D = destination[x + c * destinationPlaneBytes];
        // D = 100 towards colour 200 with k = 100 steps by 39 to 139. At k = 0 the step is 0 and D
        // is stored unchanged.
        D = B(table, rstep(D, colour[c], k), 255);
      }
    }
    // Unlike in the layer kernels, the mask has a row step of its own here.
    matte += matteRowBytes;
    destination += destinationRowBytes;
    mask += maskRowBytes;
  }
}

}  // namespace

// The colour comes by value, and its address is lent to the shared loop for the length of the
// call. The plane step of 0 is harmless with a single channel.
void overnormal1channel(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                        unsigned char* destination, SInt32 destinationRowBytes, const unsigned char* mask,
                        SInt32 maskRowBytes, SInt32 opacity, unsigned char invert, unsigned char colour,
                        const unsigned char* table) {
  OverNormal(1, width, height, matte, matteRowBytes, destination, destinationRowBytes, 0, mask, maskRowBytes,
             opacity, invert, &colour, table);
}

// Reads colour[0] to colour[2], so the caller's array must hold at least three entries.
void overnormal3channels(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                         unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                         const unsigned char* mask, SInt32 maskRowBytes, SInt32 opacity, unsigned char invert,
                         const unsigned char* colour, const unsigned char* table) {
  OverNormal(3, width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes, mask,
             maskRowBytes, opacity, invert, colour, table);
}

// As with three channels, but colour must hold four entries and the destination four planes.
void overnormal4channels(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                         unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                         const unsigned char* mask, SInt32 maskRowBytes, SInt32 opacity, unsigned char invert,
                         const unsigned char* colour, const unsigned char* table) {
  OverNormal(4, width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes, mask,
             maskRowBytes, opacity, invert, colour, table);
}

namespace fxblendmodes {

void normal(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  const unsigned char* table = BlackWorldTable();
  const FxSkipRules rules;
  FxKernel(
      e, flags, rules,
      [&](FxVariant v) {
        if (v == kKnockOut || v == kGradedKnockOut) return false;
        if (v == kMatte && e.channels == 1) return false;
        return true;
      },
      [&](unsigned char* px, int32_t a, int32_t a2, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          // The premultiply rounds for every channel count, unlike the general layer loop, which
          // truncates it when the alpha is updated.
          const int32_t g = 255 - rdiv((255 - D) * a);
          // With D = 100, a = k = 128, a2 = 192 and colour 0: g = 177, the step gives 88, and the
          // table returns 33. Over an opaque pixel g is D and column 255 changes nothing, which is
          // why the run rule needs just the step.
          D = B(table, rstep(g, e.colour[c], k), a2);
        }
      }
#if defined(__SSE2__)
      ,
      // Over an opaque run: the rounded step of D towards the colour by k.
      EffectRuns([](int32_t, __m128i D, __m128i u, __m128i k) { return v16::RStep(D, u, k); })
#endif
  );
}

// Lays the colour inside the existing pixels by handing the planes to the kernel for the channel
// count. Counts other than 1, 3 and 4 leave the destination untouched.
void ovrnormal(KELVANE_FX_ARGS, bool invertMatte) {
  (void)accumulatedAlpha;  // the destination counts as opaque
  const unsigned char* table = BlackWorldTable();
  // XOR with 255 turns a matte byte v into 255 - v, and XOR with 0 keeps it, so the kernels need
  // no branch per pixel.
  const unsigned char invert = invertMatte ? 255 : 0;
  // Both planes are read for the pixels walked, so nothing is drawn when either is absent.
  if (!matte || !transparencyMask) return;
  if (channelCount == 1)
    overnormal1channel(width, height, matte, matteRowBytes, destination, destinationRowBytes, transparencyMask,
                       maskRowBytes, opacity, invert, colour[0], table);
  else if (channelCount == 3)
    overnormal3channels(width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes,
                        transparencyMask, maskRowBytes, opacity, invert, colour, table);
  else if (channelCount == 4)
    overnormal4channels(width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes,
                        transparencyMask, maskRowBytes, opacity, invert, colour, table);
}

}  // namespace fxblendmodes
