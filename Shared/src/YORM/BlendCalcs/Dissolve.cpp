// Dissolve: each pixel either takes the layer's sample (or the effect
// colour) completely and becomes opaque, or stays as it was; which pixels
// are taken follows a fixed pattern of the absolute position.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

namespace {
// Whether the pattern takes column x of the row whose hash is given at
// coverage c.
inline bool Taken(const signed char* table, SInt32 x, uint32_t rowHash, int32_t c) {
  // The entries are signed chars but are compared as 0 to 255: a stored -56 counts as 200 and is
  // taken from coverage 200 upwards. Without the cast, negative entries would pass at any
  // coverage. An entry of 0 passes even at coverage 0, so callers rule out zero coverage
  // themselves.
  return static_cast<unsigned char>(table[DissolveIndexInRow(x, rowHash)]) <= c;
}
}  // namespace

// The unnamed last parameter has no effect: a taken pixel gets alpha 255 whatever the caller
// passes. The mask serves as coverage for the pattern and does not mix colours.
void blendmodes::dissolve(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  // Leaves before the loop, which would otherwise raise alpha without writing a colour.
  if (f.channels <= 0) return;
  const unsigned char* s = f.source;
  unsigned char* d = f.destination;
  const unsigned char* m = f.mask;
  unsigned char* a = f.alpha;
  const signed char* table = DissolveLookupTable();
  // The wide body takes the whole blocks of sixteen of every row where it
  // is in use, the loop below the columns after them.
  SInt32 first = source.left;
  const SInt32 width = source.right - source.left, height = source.bottom - source.top;
  if (width >= 16 && height > 0 && UseWideBodies()) {
    wide::Rows rows = WideRows(f);
    // Rounds down to a multiple of sixteen: a width of 37 gives 32 columns to the wide body and
    // leaves 5 for the loop, which then starts at source.left + 32.
    rows.width = width & ~static_cast<SInt32>(15);
    rows.height = height;
    wide::DissolveRows(rows, table, source.left + destination.left, source.top + destination.top);
    first += rows.width;
  }
  for (SInt32 y = source.top; y < source.bottom; ++y) {
    // Pattern coordinates are the source position plus the destination offset, the same sums that
    // are handed to the wide body. Both bodies must use them, or the pattern would break at the
    // column where one takes over from the other.
    const uint32_t rowHash = DissolveRowHash(y + destination.top);
    for (SInt32 x = first; x < source.right; ++x) {
      // Memory is indexed from the left edge of the rectangle, the pattern by the absolute column.
      const SInt32 i = x - source.left;
      if (m[i] == 0 || !Taken(table, x + destination.left, rowHash, m[i])) continue;
      a[i] = 255;
      for (int32_t c = 0; c < f.channels; ++c) d[i + c * f.destinationPlaneBytes] = s[i + c * f.sourcePlaneBytes];
    }
    s += f.sourceRowBytes;
    d += f.destinationRowBytes;
    // Mask and alpha rows are spaced like destination rows, not like source rows.
    m += f.destinationRowBytes;
    a += f.destinationRowBytes;
  }
}

namespace {
// Shared loop of the two effect forms. The coverage functor turns a matte byte and a mask byte
// into a coverage, and 0 or less leaves the pixel alone. It receives 0 for the mask byte when no
// mask is passed, so it must not take that 0 for a real mask value.
template <class Coverage>
void DissolveRect(SInt32 left, SInt32 top, SInt32 right, SInt32 bottom, const unsigned char* matte,
                  SInt32 matteRowBytes, unsigned char* destination, SInt32 destinationRowBytes,
                  SInt32 destinationPlaneBytes, SInt32 channelCount, const unsigned char* colour, unsigned char* alpha,
                  const unsigned char* mask, SInt32 maskRowBytes, Coverage coverage) {
  // Other channel counts leave both colour and alpha untouched.
  if (channelCount != 1 && channelCount != 3 && channelCount != 4) return;
  const signed char* table = DissolveLookupTable();
  for (SInt32 y = top; y < bottom; ++y) {
    const uint32_t rowHash = DissolveRowHash(y);
    for (SInt32 x = left; x < right; ++x) {
      const SInt32 i = x - left;
      const int32_t c = coverage(matte[i], mask ? static_cast<int32_t>(mask[i]) : 0);
      if (c <= 0 || !Taken(table, x, rowHash, c)) continue;
      alpha[i] = 255;
      for (SInt32 ch = 0; ch < channelCount; ++ch) destination[i + ch * destinationPlaneBytes] = colour[ch];
    }
    matte += matteRowBytes;
    // A null mask has to stay null, because the test in the loop above is repeated on later rows.
    if (mask) mask += maskRowBytes;
    destination += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}
}  // namespace

void fxblendmodes::dissolve(SInt32 left, SInt32 top, SInt32 right, SInt32 bottom, const unsigned char* matte,
                            SInt32 matteRowBytes, unsigned char* destination, SInt32 destinationRowBytes,
                            SInt32 destinationPlaneBytes, SInt32 opacity, SInt32 channelCount, unsigned char* colour,
                            unsigned char* accumulatedAlpha, const unsigned char* transparencyMask,
                            SInt32 maskRowBytes, UInt32 flags) {
  if (!matte) return;
  // Knock-out needs the flag and a mask; if either is absent, coverage is just opacity times
  // matte.
  const bool knockOut = (flags & kEffectKnockOut) && transparencyMask;
  DissolveRect(left, top, right, bottom, matte, matteRowBytes, destination, destinationRowBytes,
               destinationPlaneBytes, channelCount, colour, accumulatedAlpha, knockOut ? transparencyMask : nullptr,
               maskRowBytes, [&](int32_t mt, int32_t mk) -> int32_t {
                 if (!knockOut) return tdiv(opacity * mt);
                 if (mk == 255) return 0;
                 // Three channels round both products, other counts truncate them. With opacity
                 // 200, matte 200 and mask 100, rounding gives 157 and then 95, truncating 156 and
                 // then 94, so a pixel whose table entry is 95 is taken in the first case alone.
                 if (channelCount == 3) return rdiv(rdiv(opacity * mt) * (255 - mk));
                 return tdiv(tdiv(opacity * mt) * (255 - mk));
               });
}

void fxblendmodes::ovrdissolve(SInt32 left, SInt32 top, SInt32 right, SInt32 bottom, const unsigned char* matte,
                               SInt32 matteRowBytes, unsigned char* destination, SInt32 destinationRowBytes,
                               SInt32 destinationPlaneBytes, SInt32 opacity, SInt32 channelCount,
                               unsigned char* colour, unsigned char* accumulatedAlpha,
                               const unsigned char* transparencyMask, SInt32 maskRowBytes, bool invertMatte) {
  if (!matte || !transparencyMask) return;
  // XOR with 255 turns a byte v into 255 - v, and XOR with 0 keeps it.
  const int32_t inv = invertMatte ? 255 : 0;
  DissolveRect(left, top, right, bottom, matte, matteRowBytes, destination, destinationRowBytes,
               destinationPlaneBytes, channelCount, colour, accumulatedAlpha, transparencyMask, maskRowBytes,
               [&](int32_t mt, int32_t mk) -> int32_t {
                 if (mk == 0) return 0;
                 // Here the mask lets the effect through instead of holding it back. Opacity 255
                 // and an inverted matte of 55 give 200, and a mask of 128 brings that down to
                 // 25600 / 255 = 100.
                 return tdiv(mk * tdiv(opacity * (mt ^ inv)));
               });
}
