/*
 * Combines two pixel sources sample by sample with a bitwise operation and delivers the result as
 * tiles. The constructor settles the common bounds, an optional scale and the engine's own pixel
 * description, then copies the transfer curves of both sources. GetTile derives an inversion mask
 * from the race setting and fetches both sources into scratch tiles through FetchSource, which
 * pads missing areas with white. At scale 1 the free function Combine does the work; otherwise
 * CombineScaled combines and resamples in two passes. The output curve and the closing inversion
 * come last, on the finished tile.
 */
#include "pixels/CBooleanPixelEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "pixels/EngineAdapterSupport.h"

namespace {

// Works on eight bits at once, so it serves 8-bit samples and packed 1-bit pixels alike. For a =
// 0xF0 and b = 0x3C: xor gives 0xCC, and 0x30, not-and 0x0C, and-not 0xC0, or 0xFC. Any other
// operation code falls to or. The casts drop the high bits that ~ sets when the bytes are promoted
// to int.
inline unsigned char Apply(SInt32 op, unsigned char a, unsigned char b) {
  switch (op) {
    case kPixelBooleanXor: return static_cast<unsigned char>(a ^ b);
    case kPixelBooleanAnd: return static_cast<unsigned char>(a & b);
    case kPixelBooleanNotAnd: return static_cast<unsigned char>(~a & b);
    case kPixelBooleanAndNot: return static_cast<unsigned char>(a & ~b);
    default: return static_cast<unsigned char>(a | b);
  }
}

// The model of the free kernels: 8-bit samples plane by plane, or the
// first plane of 1-bit rows bit by bit; the inversion mask complements the
// samples of source 1 (bit 0) and source 2 (bit 1) before the operation.
void Combine(SInt32 op, const unsigned char* s1, SInt32 rb1, SInt32 pb1, const unsigned char* s2, SInt32 rb2,
             SInt32 pb2, unsigned char* d, SInt32 rb, SInt32 pb, SInt32 width, SInt32 rows, SInt32 planes,
             SInt32 depth, SInt32 mask) {
  // Missing buffers or an empty area leave the destination as it was; no error is raised.
  if (!s1 || !s2 || !d || width <= 0 || rows <= 0) return;
  // Xor with 0xFF complements a sample and xor with 0x00 keeps it, so the inner loops need no
  // branch for the mask.
  const unsigned char m1 = (mask & 1) ? 0xFF : 0x00;
  const unsigned char m2 = (mask & 2) ? 0xFF : 0x00;
  if (depth == 8) {
    // One loop per operation, so that each runs many samples at a time.
    auto rowsOf = [&](auto apply) {
      for (SInt32 p = 0; p < planes; ++p) {
        for (SInt32 r = 0; r < rows; ++r) {
          // The offsets are computed in 64 bits, because plane times plane distance can exceed the
          // 32-bit range on large images.
          const unsigned char* a = s1 + SInt64(p) * pb1 + SInt64(r) * rb1;
          const unsigned char* b = s2 + SInt64(p) * pb2 + SInt64(r) * rb2;
          unsigned char* out = d + SInt64(p) * pb + SInt64(r) * rb;
          for (SInt32 x = 0; x < width; ++x) {
            out[x] = apply(static_cast<unsigned char>(a[x] ^ m1), static_cast<unsigned char>(b[x] ^ m2));
          }
        }
      }
    };
    // The switch stands outside the loops and hands each lambda a constant operation, which lets
    // Apply's own switch fold away inside the sample loop.
    switch (op) {
      case kPixelBooleanXor: rowsOf([](unsigned char a, unsigned char b) { return Apply(kPixelBooleanXor, a, b); }); break;
      case kPixelBooleanAnd: rowsOf([](unsigned char a, unsigned char b) { return Apply(kPixelBooleanAnd, a, b); }); break;
      case kPixelBooleanNotAnd:
        rowsOf([](unsigned char a, unsigned char b) { return Apply(kPixelBooleanNotAnd, a, b); });
        break;
      case kPixelBooleanAndNot:
        rowsOf([](unsigned char a, unsigned char b) { return Apply(kPixelBooleanAndNot, a, b); });
        break;
      default: rowsOf([](unsigned char a, unsigned char b) { return Apply(kPixelBooleanOr, a, b); }); break;
    }
  } else if (depth == 1) {
    // Only the first plane is combined at this depth; the plane count is not consulted.
    for (SInt32 r = 0; r < rows; ++r) {
      const unsigned char* a = s1 + SInt64(r) * rb1;
      const unsigned char* b = s2 + SInt64(r) * rb2;
      unsigned char* out = d + SInt64(r) * rb;
      for (SInt32 x = 0; x < width; ++x) {
        // Pixels are packed from the most significant bit down: x = 10 lies in byte 1 under the
        // bit 0x80 >> 2 = 0x20.
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (x & 7));
        const unsigned char v = Apply(op, static_cast<unsigned char>(a[x >> 3] ^ m1),
                                      static_cast<unsigned char>(b[x >> 3] ^ m2));
        // Replaces the one bit and keeps the other seven, so the bits beyond the width in a row's
        // last byte retain their old values.
        out[x >> 3] = static_cast<unsigned char>((out[x >> 3] & ~bit) | (v & bit));
      }
    }
  }
}

// Maps the samples of a tile (below its width) through a curve.
void MapThrough(const unsigned char* curve, CTile& tile, SInt32 planes) {
  // Rewrites the tile in place, one table lookup per byte. A null curve or a tile without a buffer
  // is left alone.
  unsigned char* base = tile.buffer();
  if (!curve || !base) return;
  const SInt32 d = tile.depth();
  // A 1-bit row is rounded up to whole bytes, so a width of 10 gives 2, and the curve then maps
  // packed bytes rather than single pixels.
  const SInt64 rowLength = d == 1 ? (SInt64(tile.width()) + 7) / 8 : SInt64(tile.width()) * (d / 8);
  const bool interleaved = tile.format() == CPixelInfo::kInterleaved;
  // One pass is enough for interleaved tiles, since each row already holds the samples of all
  // planes; further passes would send the same bytes through the curve again.
  for (SInt32 p = 0; p < (d == 1 || interleaved ? 1 : planes); ++p) {
    for (SInt32 r = 0; r < tile.height(); ++r) {
      unsigned char* row = base + SInt64(p) * tile.planeBytes() + SInt64(r) * tile.rowBytes();
      // Interleaved rows are walked over width times colBytes, which covers every byte of each
      // pixel.
      const SInt64 n = interleaved ? SInt64(tile.width()) * tile.colBytes() : rowLength;
      for (SInt64 x = 0; x < n; ++x) row[x] = curve[row[x]];
    }
  }
}

}  // namespace

// Forwards the arguments of the enclosing function by name, so each kernel that uses it must keep
// exactly these parameter names.
#define KELVANE_KERNEL_BODY(op)                                                                               \
  Combine(op, source1, rowBytes1, planeBytes1, source2, rowBytes2, planeBytes2, destination, rowBytes, planeBytes, \
          width, rows, planes, depth, mask)

void orData(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2,
            SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
            SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) {
  KELVANE_KERNEL_BODY(kPixelBooleanOr);
}

void xorData(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2,
             SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
             SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) {
  KELVANE_KERNEL_BODY(kPixelBooleanXor);
}

// Computes ~source1 & source2. The mask acts before the operation, so mask 1 complements source 1
// twice in effect and yields a plain and.
void notAndData(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2,
                SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
                SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) {
  KELVANE_KERNEL_BODY(kPixelBooleanNotAnd);
}

// Computes source1 & ~source2, the mirror of notAndData; here mask 2 cancels the built-in
// complement.
void andNotData(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2,
                SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
                SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) {
  KELVANE_KERNEL_BODY(kPixelBooleanAndNot);
}

// The same forwarding for the and forms, with the inversion fixed by each function instead of
// passed in by its caller.
#define KELVANE_AND_BODY(mask)                                                                                 \
  Combine(kPixelBooleanAnd, source1, rowBytes1, planeBytes1, source2, rowBytes2, planeBytes2, destination,     \
          rowBytes, planeBytes, width, rows, planes, depth, mask)

void andDataNoRace(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2,
                   SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes,
                   SInt32 planeBytes, SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth) {
  KELVANE_AND_BODY(0);
}

void andDataInvertSource1(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1,
                          const unsigned char* source2, SInt32 rowBytes2, SInt32 planeBytes2,
                          unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, SInt32 width, SInt32 rows,
                          SInt32 planes, SInt32 depth) {
  KELVANE_AND_BODY(1);
}

void andDataInvertSource2(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1,
                          const unsigned char* source2, SInt32 rowBytes2, SInt32 planeBytes2,
                          unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, SInt32 width, SInt32 rows,
                          SInt32 planes, SInt32 depth) {
  KELVANE_AND_BODY(2);
}

// With both sources complemented the result equals the complement of their or: 0xF0 and 0x3C
// become 0x0F & 0xC3 = 0x03, which is ~0xFC.
void andDataInvertSources(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1,
                          const unsigned char* source2, SInt32 rowBytes2, SInt32 planeBytes2,
                          unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, SInt32 width, SInt32 rows,
                          SInt32 planes, SInt32 depth) {
  KELVANE_AND_BODY(3);
}

void andData(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1, const unsigned char* source2,
             SInt32 rowBytes2, SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
             SInt32 width, SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) {
  // The form for each inversion mask; other masks write nothing.
  using AndForm = void (*)(const unsigned char*, SInt32, SInt32, const unsigned char*, SInt32, SInt32,
                           unsigned char*, SInt32, SInt32, SInt32, SInt32, SInt32, SInt32);
  // The position in the table is the mask itself, bit 0 for source 1 and bit 1 for source 2, so
  // the order of the entries must not change.
  static constexpr AndForm kForms[4] = {andDataNoRace, andDataInvertSource1, andDataInvertSource2,
                                        andDataInvertSources};
  // Keeps the table index in range. The other kernels differ here: they look at the two low bits
  // and ignore the rest of the mask.
  if (mask < 0 || mask > 3) return;
  kForms[mask](source1, rowBytes1, planeBytes1, source2, rowBytes2, planeBytes2, destination, rowBytes, planeBytes,
               width, rows, planes, depth);
}

#undef KELVANE_KERNEL_BODY
#undef KELVANE_AND_BODY

// ---- The engine ----

CBooleanPixelEngine::CBooleanPixelEngine(CPixelEngine* source1, CPixelEngine* source2, bool ownsSources,
                                         double scale, TPixelBooleanOperation op, TBooleanRaceFlag race,
                                         TBooleanBoundsIntersectionBehavior boundsBehaviour)
    : CPixelEngine(), CImageScaler(), mOperation(op), mRace(race), mSource1(nullptr), mSource2(nullptr),
      mCurveFlags(0), mSource1Curve{}, mSource2Curve{}, mOutputCurve{}, mBoundsDiffer(false), mSourceBounds() {
  if (!source1 || !source2) throw CException("CBooleanPixelEngine needs two sources", -50);
  // Written as !(scale > 0.0) so that NaN, for which every comparison is false, is refused along
  // with zero and negative values.
  if (!(scale > 0.0) || !std::isfinite(scale)) throw CException("CBooleanPixelEngine: the scale must be positive", -50);
  SPixelInfo s = source1->info();
  const CRect b1 = s.bounds;
  const CRect b2 = source2->bounds();
  // Remembered for FetchSource, which can skip all overlap tests when both sources cover the same
  // area.
  mBoundsDiffer = b1 != b2;
  CRect b = b1;
  if (mBoundsDiffer) {
    if (boundsBehaviour == kBooleanBoundsIntersect) {
      // An intersection needs common ground, so disjoint sources are an error here, while the
      // union below accepts them.
      if (!b1.Intersects(b2, b)) throw CException("CBooleanPixelEngine: source PixelEngines do not intersect!", 0);
    } else {
      b = CRect(std::min(b1.top, b2.top), std::min(b1.left, b2.left), std::max(b1.bottom, b2.bottom),
                std::max(b1.right, b2.right));
    }
  }
  // Kept in unscaled source coordinates, before b is scaled below; CombineScaled adds contribution
  // indexes to its top and left to find source pixels.
  mSourceBounds = b;
  mSourceWidth = std::max<SInt32>(SInt32(b.Width()), 1);
  mSourceHeight = std::max<SInt32>(SInt32(b.Height()), 1);
  mDestinationWidth = mSourceWidth;
  mDestinationHeight = mSourceHeight;
  // At a scale of exactly 1 the scaler is not initialised, and GetTile tests mXScale to stay off
  // the resampling path.
  if (scale != 1.0) {
    b.Scale(scale, scale);
    b.Round();
    mXScale = mYScale = scale;
    mDestinationWidth = std::max<SInt32>(SInt32(b.Width()), 1);
    mDestinationHeight = std::max<SInt32>(SInt32(b.Height()), 1);
    Initialise();
  }
  s.bounds = b;
  // Rows of source 1's column bytes.  An interleaved source keeps its
  // samples side by side (one sample between planes); a planar one gets
  // planes of rows x height, so that no two samples of the engine's own
  // description share bytes.
  const SInt64 w = std::max<SInt32>(tolong(b.Width()), 1), h = std::max<SInt32>(tolong(b.Height()), 1);
  // Rounds the row up to a multiple of 16 bytes: 100 pixels of 3 bytes make 300, and (300 + 15) &
  // ~15 = 304. The 64-bit product is capped before it is narrowed, so it cannot wrap to a negative
  // row length.
  const SInt64 rowBytes = (w * std::max<SInt32>(s.colBytes, 1) + 15) & ~SInt64(15);
  s.rowBytes = SInt32(std::min<SInt64>(rowBytes, INT32_MAX));
  if (source1->format() == kInterleaved) {
    s.planeBytes = (source1->depth() + 7) / 8;
  } else {
    s.planeBytes = SInt32(std::min<SInt64>(rowBytes * h, INT32_MAX));
  }
  CPixelInfo::Initialize(s);
  // Uses the engine's final bounds, so it has to follow the Initialize call that takes over the
  // description.
  mMatrix.Scale(bounds().Width(), bounds().Height());
  CalcBounds();

  mSource1 = source1;
  mSource2 = source2;
  // Taken over only now: a failure above leaves the sources to the caller.
  if (ownsSources) {
    mOwnedSource1.reset(source1);
    // When one engine serves as both sources it gets a single owner; a second one would delete it
    // twice.
    if (source2 != source1) mOwnedSource2.reset(source2);
  }
  SetMaximumTileHeight(height());
  unsigned char curve[256];
  // One local table can serve both sources because the setters copy its contents. A source that
  // reports no curve leaves its flag clear.
  if (mSource1->GetTransferCurves(curve)) SetSource1Curve(curve);
  if (mSource2->GetTransferCurves(curve)) SetSource2Curve(curve);
}

CBooleanPixelEngine::~CBooleanPixelEngine() = default;

// Copies all 256 entries, so the caller may release its table afterwards. Null switches the curve
// off through the flag; the old entries stay but are not consulted.
void CBooleanPixelEngine::SetSource1Curve(const unsigned char* curve) {
  if (curve) {
    std::memcpy(mSource1Curve, curve, 256);
    mCurveFlags |= kSource1Curve;
  } else {
    mCurveFlags &= ~UInt32(kSource1Curve);
  }
}

void CBooleanPixelEngine::SetSource2Curve(const unsigned char* curve) {
  if (curve) {
    std::memcpy(mSource2Curve, curve, 256);
    mCurveFlags |= kSource2Curve;
  } else {
    mCurveFlags &= ~UInt32(kSource2Curve);
  }
}

// Set by the caller alone; the constructor fills in only the source curves. GetTile applies it to
// the combined samples, before any closing inversion.
void CBooleanPixelEngine::SetOutPutCurve(const unsigned char* curve) {
  if (curve) {
    std::memcpy(mOutputCurve, curve, 256);
    mCurveFlags |= kOutputCurve;
  } else {
    mCurveFlags &= ~UInt32(kOutputCurve);
  }
}

void CBooleanPixelEngine::FetchSource(const CPixelEngine* source, bool useCurve, const unsigned char* curve,
                                      CTile& tile) const {
  auto fetch = [&](CTile& t) {
    if (useCurve) {
      // The engine's copy of the source's curve stands in for the source's
      // own, applied as the source would apply it: once.
      source->GetTile(&t);
      CPixelEngine::ApplyTransferCurves(curve, t.buffer(), t.bytes(), t.whiteIsZero());
    } else {
      CPixelEngine::GetTile(source, &t);
    }
  };
  unsigned char* buffer = tile.buffer();
  if (!buffer) return;
  // With equal bounds the engine's area is also the source's area, so the tile can be fetched
  // directly.
  if (!mBoundsDiffer) {
    fetch(tile);
    return;
  }
  // White in the tile's own sense where the source has no pixels.
  const unsigned char outside = tile.whiteIsZero() ? 0 : 255;
  const CRect tb = tile.bounds();
  CRect overlap;
  // No common area at all: the whole tile becomes white and the source is not asked for pixels.
  if (!tb.Intersects(source->bounds(), overlap)) {
    std::memset(buffer, outside, size_t(std::max<SInt32>(tile.bytes(), 0)));
    return;
  }
  // A tile lying wholly inside the source needs no white surround and no second buffer.
  if (overlap == tb) {
    fetch(tile);
    return;
  }
  // The white goes in first and the fetched part is copied over it. For a tile spanning columns 0
  // to 100 and a source starting at 40, columns 0 to 40 stay white and 40 to 100 come from the
  // source.
  std::memset(buffer, outside, size_t(std::max<SInt32>(tile.bytes(), 0)));
  overlap.Round();
  // Rounding to whole pixels can leave a sliver with no width or height; the tile then stays
  // white.
  if (overlap.Width() < 1 || overlap.Height() < 1) return;
  CTile part(pixadapt::TileInfoOver(tile, overlap), nullptr);
  fetch(part);
  CTile::CopySubSetTile(&part, &tile);
}

void CBooleanPixelEngine::CombineWithCurves(SInt32 op, const unsigned char* source1, SInt32 rowBytes1,
                                            SInt32 planeBytes1, const unsigned char* source2, SInt32 rowBytes2,
                                            SInt32 planeBytes2, unsigned char* destination, SInt32 rowBytes,
                                            SInt32 planeBytes, SInt32 width, SInt32 rows, SInt32 planes,
                                            SInt32 mask) const {
  if (!source1 || !source2 || !destination) return;
  unsigned char t1[256], t2[256], o[256];
  // Curves that are switched off become identity tables, so the sample loop can do the same
  // lookups in every case.
  for (int i = 0; i < 256; ++i) {
    t1[i] = (mCurveFlags & kSource1Curve) ? mSource1Curve[i] : static_cast<unsigned char>(i);
    t2[i] = (mCurveFlags & kSource2Curve) ? mSource2Curve[i] : static_cast<unsigned char>(i);
    o[i] = (mCurveFlags & kOutputCurve) ? mOutputCurve[i] : static_cast<unsigned char>(i);
  }
  const unsigned char m1 = (mask & 1) ? 0xFF : 0, m2 = (mask & 2) ? 0xFF : 0;
  for (SInt32 p = 0; p < planes; ++p) {
    for (SInt32 r = 0; r < rows; ++r) {
      const unsigned char* a = source1 + SInt64(p) * planeBytes1 + SInt64(r) * rowBytes1;
      const unsigned char* b = source2 + SInt64(p) * planeBytes2 + SInt64(r) * rowBytes2;
      unsigned char* d = destination + SInt64(p) * planeBytes + SInt64(r) * rowBytes;
      for (SInt32 x = 0; x < width; ++x) {
        // The order matters: source curve, then inversion, then the operation, then the output
        // curve. Inverting before the lookup would read a different curve entry.
        d[x] = o[Apply(op, static_cast<unsigned char>(t1[a[x]] ^ m1), static_cast<unsigned char>(t2[b[x]] ^ m2))];
      }
    }
  }
}

// Generates the member kernels. At depth 1 the width becomes a byte count, so 10 pixels are
// handled as 2 whole bytes of one plane, including the spare bits of the last byte. Depths other
// than 1 and 8 write nothing.
#define KELVANE_CURVE_KERNEL(name, op)                                                                          \
  void CBooleanPixelEngine::name(const unsigned char* source1, SInt32 rowBytes1, SInt32 planeBytes1,             \
                                 const unsigned char* source2, SInt32 rowBytes2, SInt32 planeBytes2,            \
                                 unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes, SInt32 width,  \
                                 SInt32 rows, SInt32 planes, SInt32 depth, SInt32 mask) const {                 \
    const SInt32 bytes = depth == 1 ? (width + 7) / 8 : width;                                                \
    if (depth != 1 && depth != 8) return;                                                                       \
    CombineWithCurves(op, source1, rowBytes1, planeBytes1, source2, rowBytes2, planeBytes2, destination, rowBytes, \
                      planeBytes, bytes, rows, depth == 1 ? 1 : planes, mask);                                  \
  }
KELVANE_CURVE_KERNEL(orDataWithCurves, kPixelBooleanOr)
KELVANE_CURVE_KERNEL(xorDataWithCurves, kPixelBooleanXor)
KELVANE_CURVE_KERNEL(andDataWithCurves, kPixelBooleanAnd)
KELVANE_CURVE_KERNEL(notAndDataWithCurves, kPixelBooleanNotAnd)
KELVANE_CURVE_KERNEL(andNotDataWithCurves, kPixelBooleanAndNot)
#undef KELVANE_CURVE_KERNEL

void CBooleanPixelEngine::xscalelinesWithOp(const unsigned char* source1, const unsigned char* source2,
                                            unsigned char* destination, SInt32 width, SInt32 rows,
                                            SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                                            SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                                            SInt32 planes) const {
  // Checked before the buffers, so an unknown operation throws even when a pointer is null.
  if (mOperation < kPixelBooleanOr || mOperation > kPixelBooleanAndNot) {
    throw CException("CBooleanPixelEngine::xscalelinesWithOp.. nobody told me about this operation.", 0);
  }
  if (!source1 || !source2 || !destination) return;
  for (SInt32 p = 0; p < planes; ++p) {
    for (SInt32 r = 0; r < rows; ++r) {
      const unsigned char* a = source1 + SInt64(p) * sourcePlaneBytes + SInt64(r) * sourceRowBytes;
      const unsigned char* b = source2 + SInt64(p) * sourcePlaneBytes + SInt64(r) * sourceRowBytes;
      unsigned char* d = destination + SInt64(p) * destinationPlaneBytes + SInt64(r) * destinationRowBytes;
      for (SInt32 x = 0; x < width; ++x) {
        const ScalerContribution* c = ColumnContribution(x);
        SInt64 sum = 0;
        if (c) {
          // Each pair of source samples is combined first and weighted afterwards; one sum per
          // destination column mixes the results.
          for (SInt32 k = 0; k < c->count; ++k) sum += SInt64(Apply(mOperation, a[c->index[k]], b[c->index[k]])) * c->weight[k];
        }
        // Weights are 16.16 fixed point, 65536 counting as one, and adding 32768 rounds to
        // nearest. Samples 255 and 0 at weight 32768 each give (8355840 + 32768) >> 16 = 128. The
        // clamp stops a total outside 0 to 255 from wrapping in the cast.
        d[x] = static_cast<unsigned char>(std::clamp<SInt64>((sum + 32768) >> 16, 0, 255));
      }
    }
  }
}

void CBooleanPixelEngine::CombineScaled(CTile* tile, SInt32 raceMask) const {
  if (tile->depth() != 8) throw CException("CBooleanPixelEngine: only 8-bit samples can be resampled", 0);
  if (mOperation < kPixelBooleanOr || mOperation > kPixelBooleanAndNot) {
    throw CException("CBooleanPixelEngine::xscalelinesWithOp.. nobody told me about this operation.", 0);
  }
  const CRect eb = bounds(), tb = tile->bounds();
  // Contributions are numbered from the engine's left and top edge, so the tile's position inside
  // the engine has to be added to each column and row.
  const SInt32 x0 = tolong(tb.left - eb.left), y0 = tolong(tb.top - eb.top);
  const SInt32 columns = tile->width(), rows = tile->height();
  // The source columns and rows that the tile's samples draw on.
  SInt32 firstColumn = INT32_MAX, lastColumn = -1, firstRow = INT32_MAX, lastRow = -1;
  // The range starts out reversed, with first at INT32_MAX and last at -1. If no contribution is
  // found it stays reversed, which the test further down recognises.
  for (SInt32 x = 0; x < columns; ++x) {
    if (const ScalerContribution* c = ColumnContribution(x0 + x)) {
      for (SInt32 k = 0; k < c->count; ++k) {
        firstColumn = std::min(firstColumn, c->index[k]);
        lastColumn = std::max(lastColumn, c->index[k]);
      }
    }
  }
  for (SInt32 y = 0; y < rows; ++y) {
    if (const ScalerContribution* c = RowContribution(y0 + y)) {
      for (SInt32 k = 0; k < c->count; ++k) {
        firstRow = std::min(firstRow, c->index[k]);
        lastRow = std::max(lastRow, c->index[k]);
      }
    }
  }
  unsigned char* dst = tile->buffer();
  if (lastColumn < firstColumn || lastRow < firstRow) {
    std::memset(dst, 0, size_t(std::max<SInt32>(tile->bytes(), 0)));
    return;
  }
  // The last row and column are inclusive while the rectangle's far edges are exclusive, hence the
  // + 1: rows 4 to 9 below a top of 100 give 104 to 110, six rows.
  const CRect area(mSourceBounds.top + firstRow, mSourceBounds.left + firstColumn, mSourceBounds.top + lastRow + 1,
                   mSourceBounds.left + lastColumn + 1);
  CTile t1(pixadapt::TileInfoOver(*tile, area), nullptr);
  CTile t2(pixadapt::TileInfoOver(*tile, area), nullptr);
  FetchSource(mSource1, (mCurveFlags & kSource1Curve) != 0, mSource1Curve, t1);
  FetchSource(mSource2, (mCurveFlags & kSource2Curve) != 0, mSource2Curve, t2);
  // The race complements the samples before the operation, as at scale 1.
  if (raceMask & 1) invertBuffer(t1.buffer(), t1.bytes());
  if (raceMask & 2) invertBuffer(t2.buffer(), t2.bytes());

  const SInt32 planes = std::min(CPixelInfo::planes(), tile->planes());
  const SInt32 sourceRows = lastRow - firstRow + 1, sourceColumns = lastColumn - firstColumn + 1;
  const SInt64 workRowBytes = (SInt64(columns) + 15) & ~SInt64(15);
  // Holds one plane at destination width and source height, and is overwritten for each plane in
  // turn.
  std::vector<unsigned char> work(size_t(workRowBytes * sourceRows));
  for (SInt32 p = 0; p < planes; ++p) {
    // The two sources combined at source resolution within the horizontal pass.
    for (SInt32 r = 0; r < sourceRows; ++r) {
      const unsigned char* a = t1.buffer() + SInt64(r) * t1.rowBytes() + SInt64(p) * t1.planeBytes();
      const unsigned char* b = t2.buffer() + SInt64(r) * t2.rowBytes() + SInt64(p) * t2.planeBytes();
      unsigned char* w = work.data() + SInt64(r) * workRowBytes;
      for (SInt32 x = 0; x < columns; ++x) {
        const ScalerContribution* c = ColumnContribution(x0 + x);
        SInt64 sum = 0;
        if (c) {
          for (SInt32 k = 0; k < c->count; ++k) {
            // Contribution indexes count from the edge of the source bounds, whereas the scratch
            // tiles begin at firstColumn.
            const SInt64 j = std::clamp<SInt32>(c->index[k] - firstColumn, 0, sourceColumns - 1);
            // Combining before averaging gives a different result from the reverse order. With a =
            // 255, 0 and b = 0, 255 under and, the pairs give 0 and 0, so the average is 0;
            // averaging first would give 128 & 128 = 128.
            sum += SInt64(Apply(mOperation, a[j * t1.colBytes()], b[j * t2.colBytes()])) * c->weight[k];
          }
        }
        w[x] = static_cast<unsigned char>(std::clamp<SInt64>((sum + 32768) >> 16, 0, 255));
      }
    }
    // The vertical pass mixes rows of the work buffer with the same fixed-point rounding. The
    // operation is already done, so only one set of samples is left to weight.
    for (SInt32 y = 0; y < rows; ++y) {
      const ScalerContribution* c = RowContribution(y0 + y);
      unsigned char* d = dst + SInt64(y) * tile->rowBytes() + SInt64(p) * tile->planeBytes();
      for (SInt32 x = 0; x < columns; ++x) {
        SInt64 sum = 0;
        if (c) {
          for (SInt32 k = 0; k < c->count; ++k) {
            const SInt64 j = std::clamp<SInt32>(c->index[k] - firstRow, 0, sourceRows - 1);
            sum += SInt64(work[size_t(j * workRowBytes + x)]) * c->weight[k];
          }
        }
        // Stepping by colBytes places the sample correctly in planar and interleaved tiles alike.
        d[SInt64(x) * tile->colBytes()] = static_cast<unsigned char>(std::clamp<SInt64>((sum + 32768) >> 16, 0, 255));
      }
    }
  }
}

void CBooleanPixelEngine::GetTile(CTile* tile) const {
  if (!tile || !tile->buffer() || !mSource1 || !mSource2) return;
  const bool wiz = tile->whiteIsZero();
  // Every scratch tile has the requested tile's description, so the race
  // mask follows from the destination's white-is-zero flag.
  SInt32 mask = 0;
  // The operation runs in the polarity named by the race. For a white-is-zero race on a tile whose
  // white is 255, white 255 and black 0 are complemented to 0 and 255, or gives 255, and the
  // closing inversion turns that into 0, black. Any other race setting leaves the samples as they
  // are.
  if (mRace == kBooleanRaceWhiteIsZero) {
    mask = wiz ? 0 : 3;
  } else if (mRace == kBooleanRaceWhiteIsNotZero) {
    mask = wiz ? 3 : 0;
  }
  if (mXScale != 1.0) {
    CombineScaled(tile, mask);
  } else {
    // Both scratch tiles share the requested tile's description, so rows, planes and polarity line
    // up without conversion.
    CTile t1(tile->info(), nullptr);
    CTile t2(tile->info(), nullptr);
    FetchSource(mSource1, (mCurveFlags & kSource1Curve) != 0, mSource1Curve, t1);
    FetchSource(mSource2, (mCurveFlags & kSource2Curve) != 0, mSource2Curve, t2);
    const SInt32 planes = std::min(CPixelInfo::planes(), tile->planes());
    // An operation outside the known range is treated as or here, whereas the scaled path throws.
    const SInt32 op = (mOperation >= kPixelBooleanXor && mOperation <= kPixelBooleanAndNot) ? mOperation : kPixelBooleanOr;
    const bool interleaved = tile->format() == kInterleaved;
    // Interleaved samples are combined as one row of all planes.
    const SInt32 width = interleaved ? t1.width() * tile->colBytes() : t1.width();
    Combine(op, t1.buffer(), t1.rowBytes(), t1.planeBytes(), t2.buffer(), t2.rowBytes(), t2.planeBytes(),
            tile->buffer(), tile->rowBytes(), tile->planeBytes(), width, t1.height(), interleaved ? 1 : planes,
            tile->depth() == 16 ? 0 : tile->depth(), mask);
  }
  // Runs before the closing inversion, so the curve sees samples in the race's polarity and not in
  // the tile's.
  if (mCurveFlags & kOutputCurve) MapThrough(mOutputCurve, *tile, std::min(CPixelInfo::planes(), tile->planes()));
  // True in exactly the two cases that set the mask to 3 above. The two conditions must change
  // together, or the result would come out in the wrong polarity.
  const bool closing = (mRace == kBooleanRaceWhiteIsZero && !wiz) || (mRace == kBooleanRaceWhiteIsNotZero && wiz);
  if (closing) invertBuffer(tile->buffer(), tile->bytes());
}
