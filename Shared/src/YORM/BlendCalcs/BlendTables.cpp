// The division tables, the dissolve pattern, matte noise and the frame of
// the layer kernels.
#include <algorithm>
#include <array>
#include <cstdint>

#include "BlendCalcs/BlendFrames.h"
#include "foundation/Utilities.h"

namespace {

// Both tables are indexed by (value << 8) | alpha and undo a premultiplication by that alpha:
// white divides the value itself, black divides its complement and complements the result back.
struct Tables {
  std::array<unsigned char, 65536> black{};
  std::array<unsigned char, 65536> white{};
  Tables() {
    // floor(255 * n / a + 0.5) computed exactly in integers:
    // floor((510 * n + a) / (2 * a)).
    for (uint32_t n = 0; n < 256; ++n) {
      // Alpha 0 has no quotient, so its column holds 0 and the inner loop starts at 1.
      black[n << 8] = 0;
      white[n << 8] = 0;
      for (uint32_t a = 1; a < 256; ++a) {
        // The limit matters whenever the dividend exceeds alpha: 200 over alpha 100 would give
        // 510. Within range, n = 200 and a = 128 give qB = 110, so black stores 145.
        const uint32_t qB = std::min<uint32_t>(255, (510 * (255 - n) + a) / (2 * a));
        const uint32_t qW = std::min<uint32_t>(255, (510 * n + a) / (2 * a));
        black[(n << 8) | a] = static_cast<unsigned char>(255 - qB);
        white[(n << 8) | a] = static_cast<unsigned char>(qW);
      }
    }
  }
};

// Built on first use (thread-safe), so no kernel can see an absent table.
const Tables& TheTables() {
  static const Tables t;
  return t;
}

struct Dissolve {
  std::array<signed char, 16384> v{};
  Dissolve() {
    // Every value of -128 to 127 exactly 64 times, shuffled by a fixed
    // sequence; the table opens with a fixed run of sixteen values.
    static constexpr signed char kHead[16] = {-77, 48, -34, 107, 59, 39, -67, 17,
                                              98,  -15, 74, 111, 82, -35, -28, 4};
    for (int i = 0; i < 16384; ++i) v[static_cast<size_t>(i)] = static_cast<signed char>((i & 255) - 128);
    uint32_t seed = 0x2545F491u;
    // Walks down from the end, swapping each entry with one at or before it, so values move but
    // their counts stay the same.
    for (int i = 16383; i > 0; --i) {
      seed = seed * 1664525u + 1013904223u;
      // The high half of the 64-bit product scales the seed to 0 to i without a modulo. Changing
      // this or the seed arithmetic changes the whole pattern.
      const int j = static_cast<int>((static_cast<uint64_t>(seed) * static_cast<uint64_t>(i + 1)) >> 32);
      std::swap(v[static_cast<size_t>(i)], v[static_cast<size_t>(j)]);
    }
    for (int h = 0; h < 16; ++h) {
      // Bring a copy of the wanted value to position h from further on.
      for (size_t j = 16; j < v.size(); ++j) {
        if (v[j] == kHead[h]) {
          std::swap(v[static_cast<size_t>(h)], v[j]);
          break;
        }
      }
    }
  }
};

}  // namespace

const unsigned char* BlackWorldTable() { return TheTables().black.data(); }
const unsigned char* WhiteWorldTable() { return TheTables().white.data(); }
// Pays the cost of building the division tables up front; the dissolve table still waits for its
// own first use.
void InitCalcs() { (void)TheTables(); }

const signed char* DissolveLookupTable() {
  static const Dissolve d;
  return d.v.data();
}

UInt32 DissolveIndex(SInt32 x, SInt32 y) { return blendcalc::DissolveIndexInRow(x, blendcalc::DissolveRowHash(y)); }

namespace {
// Turns a percentage into 0 to 255, rounded: 50 gives 128. Negative input becomes 0, on which both
// matte functions return early.
int32_t NoiseLevel(signed char noise) {
  int32_t p = noise;
  if (p < 0) p = 0;
  if (p > 100) p = 100;
  return (255 * p + 50) / 100;
}
// Row value: y * 1103515245 + 12345 in wrapping 32-bit arithmetic, as a
// signed value shifted right arithmetically by 3.
int32_t NoiseRow(SInt32 y) {
  // Unsigned arithmetic makes the wrap well defined; a signed product could overflow.
  const uint32_t r = static_cast<uint32_t>(y) * 1103515245u + 12345u;
  const int32_t sr = static_cast<int32_t>(r);
  return sr >> 3;
}
// The mask keeps the index inside the 16384 entries. It depends only on the pixel's coordinates,
// so a matte processed in separate tiles gets the same noise as one processed whole.
uint32_t NoiseIndex(int32_t row, SInt32 x) {
  const uint32_t t = (static_cast<uint32_t>(row) ^ static_cast<uint32_t>(x)) * 1103515245u + 12345u;
  return (t >> 2) & 16383u;
}
}  // namespace

// matte points at the pixel (left, top); the coordinates serve to pick the noise, not to offset
// the pointer. The change is proportional to the matte value, so faint pixels move less than
// strong ones.
void AddNoiseTo8BitMatte(unsigned char* matte, SInt32 rowBytes, SInt32 top, SInt32 left, SInt32 bottom,
                         SInt32 right, signed char noise, bool invert) {
  const int32_t n = NoiseLevel(noise);
  if (n == 0 || !matte || left >= right || top >= bottom) return;
  const int32_t A = n * 512;
  const signed char* table = DissolveLookupTable();
  // XOR with 255 complements a byte, and doing it again on the way out restores the stored sense.
  // With invert set, the untouched pixels are therefore those stored as 255.
  const int32_t inv = invert ? 255 : 0;
  for (SInt32 y = top; y < bottom; ++y, matte += rowBytes) {
    const int32_t r = NoiseRow(y);
    for (SInt32 x = left; x < right; ++x) {
      unsigned char& p = matte[x - left];
      const int32_t v = p ^ inv;
      if (v == 0) continue;
      const int32_t T = table[NoiseIndex(r, x)];
      // At n = 128 an entry of 64 gives d = 64, which lifts a value of 100 by 25 to 125. At full
      // noise d runs from -255 to 253.
      const int32_t d = (T * A) >> 16;
      const int32_t v2 = v + ((d * v) >> 8);
      p = static_cast<unsigned char>(blendcalc::clamp255(v2) ^ inv);
    }
  }
}

// Unlike the 8-bit version, the noise is a plain offset that doesn't scale with the matte value;
// only pixels at 0, after any inversion, are exempt.
void AddNoiseTo16BitMatte(unsigned short* matte, SInt32 rowBytes, SInt32 top, SInt32 left, SInt32 bottom,
                          SInt32 right, signed char noise, bool invert) {
  const int32_t n = NoiseLevel(noise);
  if (n == 0 || !matte || left >= right || top >= bottom) return;
  // The factor 256 cancels the later shift by 8, so d is exactly T * n, from -32640 to 32385.
  const int32_t A = n * 256;
  const signed char* table = DissolveLookupTable();
  const int32_t inv = invert ? 0xFFFF : 0;
  // matte advances in shorts while rowBytes counts bytes, so the row length is made even and
  // halved.
  const SInt32 step = (rowBytes & ~static_cast<SInt32>(1)) / 2;
  for (SInt32 y = top; y < bottom; ++y, matte += step) {
    const int32_t r = NoiseRow(y);
    for (SInt32 x = left; x < right; ++x) {
      unsigned short& p = matte[x - left];
      const int32_t v = p ^ inv;
      if (v == 0) continue;
      const int32_t T = table[NoiseIndex(r, x)];
      const int32_t d = (T * A) >> 8;
      int32_t v2 = v + d;
      // The ceiling is 0xFF00, not 0xFFFF, so a value above it comes down even where the noise is
      // 0.
      v2 = v2 < 0 ? 0 : v2 > 0xFF00 ? 0xFF00 : v2;
      p = static_cast<unsigned short>(v2 ^ inv);
    }
  }
}

namespace blendcalc {

// Copies pointers and strides only; the frame owns nothing, so the buffers must outlive it. Size
// and channel count come from the source.
LayerFrame MakeLayerFrame(const BlendInfo& s, const BlendInfo& d, const unsigned char* mask) {
  LayerFrame f;
  f.width = s.width;
  f.height = s.height;
  f.channels = s.channels;
  f.source = s.buffer;
  f.destination = d.buffer;
  f.mask = mask;
  f.sourceRowBytes = s.rowBytes;
  f.destinationRowBytes = d.rowBytes;
  f.sourcePlaneBytes = s.planeBytes;
  f.destinationPlaneBytes = d.planeBytes;
  // The tile's first alpha byte: where the tile rectangle meets the alpha
  // bounds, measured from the bounds' corner.
  const double iTop = std::max<double>(s.top, s.alphaBounds.top);
  const double iLeft = std::max<double>(s.left, s.alphaBounds.left);
  // Alpha rows are stepped by the destination's row length. A tile at top 10, left 64 in bounds
  // starting at top 0, left 60, with 256-byte rows, begins at 10 * 256 + 4 = 2564.
  const SInt32 off = tolong((iLeft - s.alphaBounds.left) + (iTop - s.alphaBounds.top) * d.rowBytes);
  f.alpha = s.alpha ? s.alpha + off : nullptr;
  return f;
}

}  // namespace blendcalc

// The mode number is the array index, so the order of entries must not change. Mode 17 shares
// normal with mode 0. Mode 20 and numbers outside 0 to 26 give null, which a caller must test for.
LayerBlendProc LayerBlendProcFor(SInt32 mode) {
  using namespace blendmodes;
  static constexpr LayerBlendProc kProcs[27] = {
      normal,     darken,     lighten,   hue,        saturation, colour,      luminosity,  multiply,   screen,
      dissolve,   overlay,    hardlight, softlight,  colordodge, colorburn,   difference,  exclusion,  normal,
      add,        subtract,   nullptr,   linearlight, pinlight,  vividlight,  linearburn,  lineardodge, hardmix};
  return (mode >= 0 && mode < 27) ? kProcs[mode] : nullptr;
}

// Out-of-range modes fall back to normal here instead of null, but mode 9 lies in range and still
// gives null.
EffectBlendProc EffectBlendProcFor(SInt32 mode) {
  using namespace fxblendmodes;
  static constexpr EffectBlendProc kProcs[17] = {normal,     darken,   lighten, hue,      saturation, colour,
                                                 luminosity, multiply, screen,  nullptr,  overlay,    hardlight,
                                                 softlight,  colordodge, colorburn, difference, exclusion};
  return (mode >= 1 && mode <= 16) ? kProcs[mode] : normal;
}

// Numbered like the effect table above, with the same null at 9, so a mode added to one needs its
// counterpart at the same index here.
InnerEffectBlendProc InnerEffectBlendProcFor(SInt32 mode) {
  using namespace fxblendmodes;
  static constexpr InnerEffectBlendProc kProcs[17] = {
      ovrnormal,     ovrdarken,   ovrlighten,    ovrhue,        ovrsaturation, ovrcolour,
      ovrluminosity, ovrmultiply, ovrscreen,     nullptr,       ovroverlay,    ovrhardlight,
      ovrsoftlight,  ovrcolordodge, ovrcolorburn, ovrdifference, ovrexclusion};
  return (mode >= 1 && mode <= 16) ? kProcs[mode] : ovrnormal;
}
