/*
 * Shows a source engine through a matrix, computing each view pixel by mapping its centre back
 * into the source. The constructor moves the mapped image to the origin and derives the inverse
 * matrix, the view's size, the margin the chosen filter needs and the fill colour. GetTile maps
 * the requested tile back, fetches the source area under it with that margin, repeats edge samples
 * where the source ended too soon, and passes the result to the nearest or the interpolating
 * sampler. The two matrices, the size and the outline cover depend on each other, so ShiftOrigin
 * renews them together.
 */
#include "pixels/CXFormPixelEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "pixels/EngineAdapterSupport.h"
#include "pixels/SChannelInfo.h"

namespace {

// The 16-bit L, a and b of a colour given as Lab (an ink of the Lab kind);
// the outputs stay as they are for a colour without Lab components.
void GetLab(const CColorInfo& colour, UInt16& L, UInt16& a, UInt16& b) {
  // The first Lab ink decides; any inks after it are not looked at.
  for (const Ink& ink : colour.GetInks()) {
    if (ink.GetMode() == kDisplayLabColorMode) {
      L = ink[0];
      a = ink[1];
      b = ink[2];
      return;
    }
  }
}

// The value of a sample (8 or 16 bits) and its store.
inline UInt32 ReadSample(const unsigned char* p, SInt32 depth) {
  // Copying the bytes works at odd addresses too and takes the machine's byte order, the same as
  // WriteSample stores.
  if (depth == 16) {
    UInt16 v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return *p;
}

// Bits above the sample's size are dropped without notice, so callers bring the value into range
// first.
inline void WriteSample(unsigned char* p, SInt32 depth, UInt32 v) {
  if (depth == 16) {
    const UInt16 w = static_cast<UInt16>(v);
    std::memcpy(p, &w, 2);
  } else {
    *p = static_cast<unsigned char>(v);
  }
}

// Truncation of a float toward minus infinity into 32 bits.
inline SInt64 Floor(double v) {
  // Only a NaN differs from itself. It and values beyond 32 bits are settled here, because
  // converting a value the integer cannot hold is undefined.
  if (!(v == v)) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  // Truncation, one down where it went up: std::floor's value without a
  // call into the library.
  const SInt64 t = SInt64(v);
  // For -2.5 the conversion gives -2, which is greater, so the result is -3; for 2.7 it gives 2,
  // which stands.
  return double(t) > v ? t - 1 : t;
}

// The Mitchell-Netravali cubic with B = C = 1/3, support 2.
double Mitchell(double x) {
  const double t = std::fabs(x);
  const double x2 = x * x;
  const double t3 = t * x2;
  // The two pieces meet at distance 1 with the value 1/18, and the outer one reaches 0 at distance
  // 2. At distance 0 the value is 8/9, not 1, so the filter softens even pixels that fall exactly
  // on a sample.
  if (t < 1.0) return (7.0 * t3 - 12.0 * x2 + 16.0 / 3.0) / 6.0;
  if (t < 2.0) return (-(7.0 / 3.0) * t3 + 12.0 * x2 - 20.0 * t + 32.0 / 3.0) / 6.0;
  return 0.0;
}

// The taps along one axis of a view pixel whose centre lies at `centre`
// (counted in source pixel centres: pixel i's centre is i), the axis at
// `scale` view pixels a source pixel (see the header: the Mitchell kind).
void MitchellTaps(double centre, double scale, std::vector<SInt64>& index, std::vector<double>& weight) {
  // Fills both vectors with matching entries whose weights are positive and add up to 1. An index
  // may lie outside the source, so the caller has to clamp it.
  index.clear();
  weight.clear();
  const double nearest = std::floor(centre + 0.5);
  // An axis at its original size with the centre on a sample takes that sample alone, which keeps
  // it exact; the cubic would give it only 8/9 and blend in its neighbours.
  if (std::fabs(scale - 1.0) < 1e-9 && std::fabs(centre - nearest) < 1e-3) {
    index.push_back(SInt64(nearest));
    weight.push_back(1.0);
    return;
  }
  const bool shrinking = scale < 1.0;
  // When reducing, the filter is stretched so that it covers every source pixel merging into one
  // view pixel: a scale of 0.5 reaches 4 pixels each way.
  const double reach = shrinking ? 2.0 / scale : 2.0;
  double sum = 0.0;
  for (double i = std::ceil(centre - reach); i <= std::floor(centre + reach); i += 1.0) {
    // A stretched filter has more taps, so each weight is multiplied by the scale to keep their
    // sum near 1.
    double raw = shrinking ? Mitchell((centre - i) * scale) * scale : Mitchell(centre - i);
    // Caps the running sum at 1. For centre 0.5 at scale 1, samples 0 and 1 each have a raw weight
    // of about 0.535, and the second is cut to 0.465.
    if (raw + sum > 1.0) raw = 1.0 - sum;
    // Drops the filter's negative outer parts, and taps reduced to nothing by the cap, so no
    // result can overshoot the samples it is made of.
    if (!(raw > 0.0)) continue;
    index.push_back(SInt64(i));
    weight.push_back(raw);
    sum += raw;
  }
  if (index.empty()) {
    index.push_back(SInt64(nearest));
    weight.push_back(1.0);
  } else {
    // The middle tap takes what is missing from 1, so an even area keeps its exact value.
    weight[index.size() / 2] += 1.0 - sum;
  }
}

}  // namespace

// The cubic's inner piece, for distances 0 to 1. It is 1 at 0 and 0 at 1, so a position exactly on
// a sample returns that sample unchanged.
double cubic01(double t) {
  t = std::fabs(t);
  return 1.4 * t * t * t - 2.4 * t * t + 1.0;
}

// The outer piece, for distances 1 to 2, which is 0 at both ends and negative between. Halfway
// between samples the four weights are -0.075, 0.575, 0.575 and -0.075, which add up to 1.
double cubic12(double t) {
  t = std::fabs(t);
  return -0.6 * t * t * t + 3.0 * t * t - 4.8 * t + 2.4;
}

// Makes a copy enlarged by the given amounts on each side, the new border repeating the nearest
// edge sample and its opacity. Null comes back when there is nothing to add, and the caller then
// goes on with the original tile.
std::unique_ptr<CTile> RealignTile(const CTile* tile, const LongRect& amounts) {
  if (!tile) return nullptr;
  if (amounts.top == 0 && amounts.left == 0 && amounts.bottom == 0 && amounts.right == 0) return nullptr;
  const CRect b = tile->bounds();
  const CRect grown(b.top - amounts.top, b.left - amounts.left, b.bottom + amounts.bottom, b.right + amounts.right);
  std::unique_ptr<CTile> out(new CTile(pixadapt::TileInfoOver(*tile, grown), nullptr));
  SPaletteInfo palette;
  tile->GetColorPalette(palette);
  out->SetColorPalette(palette);
  const SInt32 w = tile->width(), h = tile->height();
  const SInt32 planes = tile->planes();
  const SInt32 sampleBytes = (tile->depth() + 7) / 8;
  const unsigned char* src = tile->buffer();
  unsigned char* dst = out->buffer();
  const unsigned char* srcMap = tile->opacityMap();
  // The map is created only if there is one to copy; the loops below then write each of its
  // pixels.
  unsigned char* dstMap = srcMap ? out->makeOpacityMap(false) : nullptr;
  // The clamps below need a last row and column of at least 0, so a tile without pixels returns
  // before them.
  if (!src || !dst || w < 1 || h < 1) return out;
  for (SInt32 y = 0; y < out->height(); ++y) {
    // With 2 rows added above a tile of 10, rows 0 to 2 of the copy all read row 0, and row 12
    // reads row 9.
    const SInt32 sy = std::clamp<SInt32>(y - amounts.top, 0, h - 1);
    for (SInt32 x = 0; x < out->width(); ++x) {
      const SInt32 sx = std::clamp<SInt32>(x - amounts.left, 0, w - 1);
      for (SInt32 p = 0; p < planes; ++p) {
        // Adding row, pixel and plane strides lets one address formula serve interleaved and
        // planar tiles alike.
        std::memcpy(dst + SInt64(y) * out->rowBytes() + SInt64(x) * out->colBytes() + SInt64(p) * out->planeBytes(),
                    src + SInt64(sy) * tile->rowBytes() + SInt64(sx) * tile->colBytes() + SInt64(p) * tile->planeBytes(),
                    size_t(sampleBytes));
      }
      if (dstMap) {
        dstMap[SInt64(y) * out->getOpacityMapRowbytes() + x] = srcMap[SInt64(sy) * tile->getOpacityMapRowbytes() + sx];
      }
    }
  }
  return out;
}

CXFormPixelEngine::CXFormPixelEngine(CPixelEngine* source, const CVectorMatrix& matrix, const CColorInfo& fill,
                                     bool ownsSource, bool secondFlag, TXFormInterpolation interpolation)
    : CPixelEngine(), mSource(source), mOwnedSource(ownsSource ? source : nullptr), mSecondFlag(secondFlag),
      mFill{0, 0, 0, 0}, mInterpolation(interpolation) {
  // An owned source is held from here on, so that a failure below deletes
  // it with the partly built engine.
  if (!source) throw CException("CXFormPixelEngine needs a source", -50);
  if (interpolation != kXFormNearestNeighbour && interpolation != kXFormBilinear && interpolation != kXFormMitchell &&
      interpolation != kXFormBicubic) {
    throw CException("CXFormPixelEngine: unknown interpolation", -50);
  }
  const CPixelInfo& s = *source;
  CRect R = s.bounds();
  matrix.Transform(R);
  // R is measured after mapping, so moving by minus its corner brings the mapped image to 0, 0. An
  // image that lands at -50 is moved 50 to the right.
  mForward.reset(new CVectorMatrix(1, 0, 0, 1, -R.left, -R.top));
  *mForward *= matrix;
  mInverse.reset(new CVectorMatrix(*mForward));
  mInverse->Invert();
  // The length of one source pixel step after mapping, which is the scale along that axis whatever
  // the rotation: a = 0.3 and b = 0.4 give 0.5.
  mAxisScale[0] = std::hypot(mForward->a, mForward->b);
  mAxisScale[1] = std::hypot(mForward->c, mForward->d);
  if (interpolation == kXFormMitchell) {
    // The cubic reaches 2 source pixels from a centre, 2 / scale along a
    // reduced axis; a reduction beyond a sixteenth would weigh thousands of
    // pixels for each one.
    const double least = std::min({1.0, mAxisScale[0], mAxisScale[1]});
    // Written as a negated comparison so that a NaN scale is refused as well.
    if (!(least >= 1.0 / 16)) throw CException("CXFormPixelEngine: Mitchell view reduced beyond 1/16", -50);
    // Scale 0.5 gives a margin of 5 and the smallest permitted scale, 1/16, one of 33; enlarging
    // counts as scale 1 and gives 3.
    mMargin = SInt32(std::ceil(2.0 / least)) + 1;
    SetCover();
  } else {
    // For the bilinear and bicubic kinds the enumerator's own number is the margin, so renumbering
    // them would change how much source is fetched.
    mMargin = interpolation == kXFormNearestNeighbour ? 0 : SInt32(interpolation);
  }

  CRect mapped = s.bounds();
  mForward->Transform(mapped);
  // A matrix that collapses the image onto a line or a point leaves no
  // pixel to describe: the view is then one pixel, which samples nothing.
  const SInt32 w = tolong(mapped.Width()), h = tolong(mapped.Height());
  const CRect own = w < 1 || h < 1 ? CRect(0, 0, 1, 1) : CRect(0, 0, h, w);
  // The view keeps the source's description and changes only the rectangle. This has to come
  // before the calls below that use width(), height() and depth().
  CPixelInfo::Initialize(pixadapt::TileInfoOver(s, own));
  mMatrix.Scale(width(), height());
  CalcBounds();
  SetMaximumTileWidth(256);
  SetMaximumTileHeight(256);

  // The records are copied, so the view's channel list does not share them with the source.
  for (SInt32 i = 0; i < source->GetChannelInfoCount(); ++i) {
    const SChannelInfo* record = source->GetIndexedChanInfo(i);
    if (record) InsertChannel(new SChannelInfo(*record), -1);
  }
  if (primaryChannelCount() == 1) {
    SPaletteInfo palette;
    source->GetColorPalette(palette);
    SetColorPalette(palette);
  }
  if (source->GetCMM()) {
    // The copy is made before the old transform is released, so an exception in MakeCMM leaves
    // mCMM pointing to a live object.
    ColorTransform* copy = MakeCMM(source->GetCMM());
    if (mCMM) mCMM->Release();
    mCMM = copy;
  }

  switch (s.mode()) {
    case kImageModeBitmap: mFill[0] = 1; break;
    case kImageModeGrayScale:
    // Kept on the 16-bit scale like the other colours, then reduced below for 8-bit images: a grey
    // of 200 becomes 51200 and then 200 again.
    case kImageModeGray16: mFill[0] = static_cast<UInt16>(fill.GetGreyScaleValue() * 256); break;
    case kImageModeRGBColor:
    case kImageModeRGB48: fill.GetRGB(mFill[0], mFill[1], mFill[2]); break;
    case kImageModeCMYKColor: fill.GetCMYK(mFill[0], mFill[1], mFill[2], mFill[3], false); break;
    // A fill colour without a Lab ink leaves the zeros that mFill was initialised with.
    case kImageModeLabColor: GetLab(fill, mFill[0], mFill[1], mFill[2]); break;
    default: break;
  }
  if (depth() <= 15) {
    // Eight-bit images use the high byte, so 65535 becomes 255.
    for (UInt16& v : mFill) v = static_cast<UInt16>(v >> 8);
  }
}

CXFormPixelEngine::~CXFormPixelEngine() = default;

// Hands the cover the source's four corners as they lie in the view. They go round the outline in
// order, because each neighbouring pair has to form an edge. Must run again whenever mForward
// changes.
void CXFormPixelEngine::SetCover() {
  const CRect sb = mSource->bounds();
  const double xs[4] = {sb.left, sb.right, sb.right, sb.left};
  const double ys[4] = {sb.top, sb.top, sb.bottom, sb.bottom};
  COutlineCover::Point corners[4];
  for (int k = 0; k < 4; ++k) {
    double x = xs[k], y = ys[k];
    mForward->CMatrix::Transform(x, y);
    corners[k] = {x, y};
  }
  mCover = COutlineCover(corners);
}

// Moves the image right and down by a fraction of a pixel, enlarging the view when the image now
// reaches into a further column or row. A NaN fails the range test and throws too.
void CXFormPixelEngine::ShiftOrigin(double dx, double dy) {
  if (!(dx >= 0 && dx < 1 && dy >= 0 && dy < 1)) throw CException("CXFormPixelEngine: shift beyond a pixel", -50);
  // Added straight to the translation, so the shift is in view pixels and is not scaled or rotated
  // by the matrix.
  mForward->tx += dx;
  mForward->ty += dy;
  *mInverse = *mForward;
  mInverse->Invert();
  CRect mapped = mSource->bounds();
  mForward->Transform(mapped);
  // The small allowance absorbs rounding errors: a right edge of 100.0000000001 still makes 100
  // columns, while 100.3 makes 101.
  const double w = std::ceil(mapped.right - 1e-9), h = std::ceil(mapped.bottom - 1e-9);
  // Compared as doubles first, so a size that does not fit 32 bits never reaches the new
  // description.
  if (w >= 1 && h >= 1 && w <= 2147483647.0 && h <= 2147483647.0 && (w != width() || h != height())) {
    CPixelInfo::Initialize(pixadapt::TileInfoOver(*this, CRect(0, 0, h, w)));
    // Sets a fresh matrix where the constructor scaled one, since the present matrix already holds
    // the former size.
    SetMatrix(CMatrix(w, 0, 0, h, 0, 0));
    CalcBounds();
  }
  // Only the Mitchell kind reads the cover, which would otherwise still describe the outline
  // before the shift.
  if (mInterpolation == kXFormMitchell) SetCover();
}

void CXFormPixelEngine::SetTileContent(CTile&) {
  throw CException("CXFormPixelEngine::SetTileContent unimplemented", 0);
}

void CXFormPixelEngine::GetTile(CTile* tile) const {
  if (!tile || !mSource) return;
  const CRect tb = tile->bounds();
  const SInt32 tileLeft = SInt32(tb.left + 0.5), tileTop = SInt32(tb.top + 0.5);
  CRect mapped = tb;
  // After this, mapped is the part of the source the tile looks at, in source coordinates; under
  // rotation it is larger than the tile's true footprint.
  mInverse->Transform(mapped);
  const SInt32 margin = mMargin;
  // A negative inset enlarges the rectangle, so filters at the tile's edge find their outer
  // samples.
  if (margin > 0) mapped.Inset(-margin, -margin);
  const CRect sb = mSource->bounds();
  CRect area;
  // No source pixel lies under the tile, so it receives an opacity map and its samples are not
  // written.
  if (!mapped.Intersects(sb, area)) {
    tile->makeOpacityMap(false);
    return;
  }
  if (margin == 0) {
    // Nearest neighbour takes the source pixel under each mapped pixel
    // centre: every pixel the mapped tile reaches into, however little.
    area = CRect(std::floor(area.top), std::floor(area.left), std::ceil(area.bottom), std::ceil(area.right));
  } else {
    area.Round();
  }
  // Rounding can leave a sliver without width, but the samplers need at least one column. If the
  // added column falls outside the source it is moved back: an area at 100 in a source ending at
  // 100 becomes 99 to 100.
  if (area.Width() <= 0) {
    area.right = area.left + 1;
    if (area.right > sb.right) {
      area.right = sb.right;
      area.left = area.right - 1;
    }
  }
  // The same for the height, moved back from the source's bottom edge.
  if (area.Height() <= 0) {
    area.bottom = area.top + 1;
    if (area.bottom > sb.bottom) {
      area.bottom = sb.bottom;
      area.top = area.bottom - 1;
    }
  }
  CTile fetched(pixadapt::TileInfoOver(*mSource, area), nullptr);
  CPixelEngine::GetTile(mSource, &fetched);
  // The palette is passed on from the fetched tile, so that the samples copied from it keep their
  // meaning in the destination.
  if (fetched.mode() == kImageModeIndexedColor || fetched.mode() == kImageModeGrayScale) {
    SPaletteInfo palette;
    fetched.GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
  tile->makeOpacityMap(false);
  if (!tile->buffer() || !fetched.buffer()) return;

  // Bitmaps and depths other than 8 and 16 are not interpolated, even if the view was made for an
  // interpolating kind.
  if (margin == 0 || tile->mode() == kImageModeBitmap || (fetched.depth() != 8 && fetched.depth() != 16)) {
    SampleNearest(*tile, fetched, tileLeft, tileTop);
    return;
  }
  // Edge samples repeated into the margin that the source's edge cut off.
  LongRect amounts(std::min<SInt32>(margin, std::max<SInt32>(0, tolong(area.top - mapped.top))),
                   std::min<SInt32>(margin, std::max<SInt32>(0, tolong(area.left - mapped.left))),
                   std::min<SInt32>(margin, std::max<SInt32>(0, tolong(mapped.bottom - area.bottom))),
                   std::min<SInt32>(margin, std::max<SInt32>(0, tolong(mapped.right - area.right))));
  // Each amount is how far the mapped tile reaches past the fetched area, at most the margin. With
  // a margin of 2, a tile reaching to -2 and an area starting at 0, 2 columns are added on the
  // left.
  std::unique_ptr<CTile> grown = RealignTile(&fetched, amounts);
  const CTile& samples = grown ? *grown : fetched;
  // The opacity map passed is that of the fetched tile, before growing. It therefore comes with
  // its own size, and with the left and top growth needed to convert sample positions into map
  // positions.
  SampleInterpolated(*tile, samples, samples.bounds(), fetched.opacityMap(), fetched.getOpacityMapRowbytes(),
                     fetched.width(), fetched.height(), grown ? amounts.left : 0, grown ? amounts.top : 0);
}

// Gives each view pixel the one source pixel under its centre, or the fill colour with opacity 0
// when the centre lies outside the source.
void CXFormPixelEngine::SampleNearest(CTile& tile, CTile& fetched, SInt32 tileLeft, SInt32 tileTop) const {
  const SInt32 w = tile.width(), h = tile.height();
  if (w < 1 || h < 1) return;
  const bool bitmap = tile.mode() == kImageModeBitmap;
  // A source tile without an opacity map is opaque.
  if (!bitmap) fetched.makeOpacityMap(true);
  const CRect fb = fetched.bounds();
  const CRect sb = mSource->bounds();
  // The fetched area's edges are whole numbers already.
  const SInt64 L = tolong(fb.left), T = tolong(fb.top);
  const SInt64 Rt = tolong(fb.right), B = tolong(fb.bottom);

  // A row's pixel centres are mapped in one call over float arrays whose
  // length is padded to a multiple of 4.
  const SInt32 w4 = (w + 3) & ~3;
  const size_t n4 = static_cast<size_t>(w4);
  std::vector<float> xs(n4), ys(n4), X(n4), Y(n4);
  for (SInt32 i = 0; i < w4; ++i) xs[size_t(i)] = float(double(tileLeft + i) + 0.5);

  unsigned char* dst = tile.buffer();
  const unsigned char* src = fetched.buffer();
  unsigned char* dstMap = tile.opacityMap();
  const unsigned char* srcMap = fetched.opacityMap();
  const SInt64 dstMapRow = tile.getOpacityMapRowbytes(), srcMapRow = fetched.getOpacityMapRowbytes();
  const SInt32 depth = fetched.depth();
  // A plane missing on either side is skipped, which keeps both addresses inside their buffers.
  const SInt32 planes = std::min(tile.planes(), fetched.planes());
  const SInt32 sampleBytes = (depth + 7) / 8;

  // The descriptions' strides, held here: the samples written below could
  // otherwise be any of them to the compiler, which would read them again
  // after every sample.
  const SInt64 dRowBytes = tile.rowBytes(), dCol = tile.colBytes(), dPlane = tile.planeBytes();
  const SInt64 sRowBytes = fetched.rowBytes(), sCol = fetched.colBytes(), sPlane = fetched.planeBytes();
  const double sbLeft = sb.left, sbRight = sb.right, sbTop = sb.top, sbBottom = sb.bottom;
  for (SInt32 row = 0; row < h; ++row) {
    // All centres of a row have the same y in the view, but after a rotation each may map to a
    // different source row, so Y is read for each pixel.
    std::fill(ys.begin(), ys.end(), float(double(tileTop + row) + 0.5));
    mInverse->Transform(xs.data(), ys.data(), X.data(), Y.data(), w4);
    unsigned char* dRow = dst + SInt64(row) * dRowBytes;
    if (!bitmap && sampleBytes == 1) {
      // 8-bit samples: the loop below, its strides held in registers.
      for (SInt32 i = 0; i < w; ++i) {
        const double px = double(X[size_t(i)]), py = double(Y[size_t(i)]);
        // The left and top edges count as inside and the right and bottom ones as outside. The
        // last two tests make sure the clamps below get a lower limit no greater than the upper
        // one.
        const bool inside = px >= sbLeft && px < sbRight && py >= sbTop && py < sbBottom && Rt > L && B > T;
        unsigned char* d = dRow + SInt64(i) * dCol;
        if (inside) {
          // Here c is already counted from the fetched tile's left edge, while s stays in source
          // rows until T is taken off below. With L = 40, a centre at 42.7 gives c = 2.
          const SInt64 c = std::clamp<SInt64>(Floor(px), L, Rt - 1) - L;
          const SInt64 s = std::clamp<SInt64>(Floor(py), T, B - 1);
          const unsigned char* sp = src + (s - T) * sRowBytes + c * sCol;
          for (SInt32 p = 0; p < planes; ++p) d[SInt64(p) * dPlane] = sp[SInt64(p) * sPlane];
          if (dstMap) dstMap[row * dstMapRow + i] = srcMap ? srcMap[(s - T) * srcMapRow + c] : 255;
        } else {
          for (SInt32 p = 0; p < planes; ++p) WriteSample(d + SInt64(p) * dPlane, depth, GetFillComponent(p));
          if (dstMap) dstMap[row * dstMapRow + i] = 0;
        }
      }
      continue;
    }
    for (SInt32 i = 0; i < w; ++i) {
      // The pixel's centre lies in the source pixel whose square holds it
      // (pixel k covers [k, k + 1)): inside the source when that pixel is
      // one of its own.  Those pixels all lie in the fetched area, whose
      // edges were taken outwards; a centre a rounding error beyond its
      // edge takes the edge pixel.
      const double px = double(X[size_t(i)]), py = double(Y[size_t(i)]);
      const bool inside = px >= sb.left && px < sb.right && py >= sb.top && py < sb.bottom && Rt > L && B > T;
      SInt64 c = 0, s = T;
      if (inside) {
        c = std::clamp<SInt64>(Floor(px), L, Rt - 1) - L;
        s = std::clamp<SInt64>(Floor(py), T, B - 1);
      }
      if (bitmap) {
        const unsigned char bit = static_cast<unsigned char>(0x80u >> (i & 7));
        bool on = false;
        if (inside) {
          const unsigned char* sRow = src + (s - T) * fetched.rowBytes();
          // The same bit order as in the destination: column 10 is tested in byte 1 with mask
          // 0x20.
          on = (sRow[c >> 3] & (0x80u >> (c & 7))) != 0;
        }
        // Both values are written, so a bit left set in the buffer is cleared where the source is
        // 0 or the centre lies outside.
        dRow[i >> 3] = static_cast<unsigned char>(on ? (dRow[i >> 3] | bit) : (dRow[i >> 3] & ~bit));
        // No opacity map was requested for a fetched bitmap above, so its opacity follows from the
        // position alone.
        if (dstMap) dstMap[row * dstMapRow + i] = inside ? 255 : 0;
        continue;
      }
      unsigned char* d = dRow + SInt64(i) * tile.colBytes();
      if (inside) {
        const unsigned char* sp = src + (s - T) * fetched.rowBytes() + c * fetched.colBytes();
        for (SInt32 p = 0; p < planes; ++p) {
          std::memcpy(d + SInt64(p) * tile.planeBytes(), sp + SInt64(p) * fetched.planeBytes(), size_t(sampleBytes));
        }
        if (dstMap) dstMap[row * dstMapRow + i] = srcMap ? srcMap[(s - T) * srcMapRow + c] : 255;
      } else {
        for (SInt32 p = 0; p < planes; ++p) WriteSample(d + SInt64(p) * tile.planeBytes(), depth, GetFillComponent(p));
        if (dstMap) dstMap[row * dstMapRow + i] = 0;
      }
    }
  }
}

// Computes each view pixel from several samples around its mapped centre. There are three ways
// through the pixel loop: Mitchell, the other kinds with an opacity map, and those without one.
// The first two finish the pixel themselves and continue.
void CXFormPixelEngine::SampleInterpolated(CTile& tile, const CTile& samples, const CRect& area,
                                           const unsigned char* opacity, SInt64 mapRowBytes, SInt32 mapWidth,
                                           SInt32 mapHeight, SInt32 grownLeft, SInt32 grownTop) const {
  const SInt32 w = tile.width(), h = tile.height();
  const SInt32 sw = samples.width(), sh = samples.height();
  if (w < 1 || h < 1 || sw < 1 || sh < 1) return;
  const CRect tb = tile.bounds();
  const CRect sb = mSource->bounds();
  unsigned char* dst = tile.buffer();
  const unsigned char* src = samples.buffer();
  unsigned char* dstMap = tile.opacityMap();
  const SInt64 dstMapRow = tile.getOpacityMapRowbytes();
  const SInt32 depth = samples.depth();
  const SInt32 planes = std::min(tile.planes(), samples.planes());
  const UInt32 maxValue = depth == 16 ? 65535 : 255;
  // Coordinates outside the samples tile take its nearest edge sample, so a tap beyond the margin
  // cannot read outside the buffer.
  auto sample = [&](SInt64 x, SInt64 y, SInt32 p) -> SInt64 {
    x = std::clamp<SInt64>(x, 0, sw - 1);
    y = std::clamp<SInt64>(y, 0, sh - 1);
    return SInt64(ReadSample(src + y * samples.rowBytes() + x * samples.colBytes() + SInt64(p) * samples.planeBytes(),
                             depth));
  };

  // The Mitchell kind's taps of a pixel along each axis, and the opacity
  // under them.
  std::vector<SInt64> uIndex, vIndex;
  std::vector<double> uWeight, vWeight, alphas;
  const bool mitchell = mInterpolation == kXFormMitchell;
  COutlineCover::Span reach{}, whole{};
  for (SInt32 row = 0; row < h; ++row) {
    // The spans depend on the row only and are reused by Share for each of its pixels.
    if (mitchell) mCover.RowSpans(tb.top + row, reach, whole);
    for (SInt32 i = 0; i < w; ++i) {
      // The destination pixel's centre mapped into the source.
      double X = tb.left + i + 0.5, Y = tb.top + row + 0.5;
      mInverse->CMatrix::Transform(X, Y);
      unsigned char* d = dst + SInt64(row) * tile.rowBytes() + SInt64(i) * tile.colBytes();
      const double share = mitchell ? mCover.Share(tb.left + i, tb.top + row, reach, whole) : 1.0;
      // For Mitchell a pixel counts as soon as the outline covers part of it, even if its centre
      // lies outside; the other kinds go by the centre and include all four edges.
      const bool inside = mitchell ? share > 0 : X >= sb.left && X <= sb.right && Y >= sb.top && Y <= sb.bottom;
      // A first value for opacity; the Mitchell and the opacity-weighted paths replace it with
      // their own result.
      if (dstMap) dstMap[row * dstMapRow + i] = inside ? 255 : 0;
      if (!inside) {
        for (SInt32 p = 0; p < planes; ++p) WriteSample(d + SInt64(p) * tile.planeBytes(), depth, GetFillComponent(p));
        continue;
      }
      // Sample positions in the samples tile: centres at half-integers.
      const double u = X - area.left - 0.5, v = Y - area.top - 0.5;
      const SInt64 x0 = Floor(u), y0 = Floor(v);
      if (mInterpolation == kXFormMitchell) {
        MitchellTaps(u, mAxisScale[0], uIndex, uWeight);
        MitchellTaps(v, mAxisScale[1], vIndex, vWeight);
        // Taps beyond the edge fall on the edge sample, which may then occur several times; its
        // weights add up, and the total stays 1.
        for (SInt64& k : uIndex) k = std::clamp<SInt64>(k, 0, sw - 1);
        for (SInt64& k : vIndex) k = std::clamp<SInt64>(k, 0, sh - 1);
        const bool weighted = opacity != nullptr && mapWidth > 0 && mapHeight > 0;
        // A source with an opacity map: as for the other kinds below, each
        // sample weighted by its opacity.
        double a = 0;
        if (weighted) {
          alphas.resize(uIndex.size() * vIndex.size());
          for (size_t k = 0; k < vIndex.size(); ++k) {
            // Sample rows count from the grown tile, map rows from the fetched one. With 2 rows
            // added on top, sample row 1 becomes -1 and is clamped to map row 0.
            const SInt64 my = std::clamp<SInt64>(vIndex[k] - grownTop, 0, mapHeight - 1);
            double across = 0;
            for (size_t j = 0; j < uIndex.size(); ++j) {
              const SInt64 mx = std::clamp<SInt64>(uIndex[j] - grownLeft, 0, mapWidth - 1);
              const double alpha = double(opacity[my * mapRowBytes + mx]);
              // Kept for the plane loop below, which needs the same opacities once for each plane.
              alphas[k * uIndex.size() + j] = alpha;
              across += uWeight[j] * alpha;
            }
            // Ends up as the filtered opacity from 0 to 255, and is also the divisor for the
            // weighted colours.
            a += vWeight[k] * across;
          }
        }
        for (SInt32 p = 0; p < planes; ++p) {
          const unsigned char* plane = src + SInt64(p) * samples.planeBytes();
          double plain = 0, withAlpha = 0;
          for (size_t k = 0; k < vIndex.size(); ++k) {
            const unsigned char* line = plane + vIndex[k] * samples.rowBytes();
            double across = 0, acrossAlpha = 0;
            for (size_t j = 0; j < uIndex.size(); ++j) {
              const double c = double(ReadSample(line + uIndex[j] * samples.colBytes(), depth));
              across += uWeight[j] * c;
              if (weighted) acrossAlpha += uWeight[j] * alphas[k * uIndex.size() + j] * c;
            }
            plain += vWeight[k] * across;
            withAlpha += vWeight[k] * acrossAlpha;
          }
          // Dividing by the filtered opacity removes it from the colour again. An opaque 200 and a
          // clear 0 at equal weight give 25500 / 127.5 = 200, where the plain sum would give 100.
          const double value = weighted && a > 0 ? withAlpha / a : plain;
          WriteSample(d + SInt64(p) * tile.planeBytes(), depth,
                      UInt32(std::clamp<double>(std::floor(value + 0.5), 0.0, double(maxValue))));
        }
        // Pixels the outline covers only in part become proportionally transparent, which smooths
        // the edge: an opaque pixel half covered gets 128.
        if (dstMap) dstMap[row * dstMapRow + i] = UInt8(std::clamp(std::floor((weighted ? a : 255.0) * share + 0.5), 0.0, 255.0));
        continue;
      }
      if (opacity != nullptr && mapWidth > 0 && mapHeight > 0) {
        // A source with an opacity map: the opacity is interpolated as the
        // samples are, and each sample weighted by its opacity, so that the
        // colour of a clear pixel, which shows nowhere, does not bleed into
        // its neighbours (where no opacity lies under the filter the plain
        // interpolation stands).
        const auto alphaAt = [&](SInt64 x, SInt64 y) -> double {
          // Clamped first like the sample itself and then into the map, so that colour and opacity
          // come from the same source pixel even in the repeated border.
          x = std::clamp<SInt64>(std::clamp<SInt64>(x, 0, sw - 1) - grownLeft, 0, mapWidth - 1);
          y = std::clamp<SInt64>(std::clamp<SInt64>(y, 0, sh - 1) - grownTop, 0, mapHeight - 1);
          return double(opacity[y * mapRowBytes + x]);
        };
        // Sixteen is the cubic's 4 by 4 neighbourhood; bilinear fills only the first 4 entries.
        double weights[16];
        SInt64 xs[16], ys[16];
        int taps = 0;
        if (mInterpolation == kXFormBilinear) {
          const double fx = u - double(x0), fy = v - double(y0);
          for (SInt64 k = 0; k <= 1; ++k)
            for (SInt64 j = 0; j <= 1; ++j) {
              // Each weight is the product of a horizontal and a vertical share: with fx = 0.25
              // and fy = 0.5 the lower right sample gets 0.125.
              weights[taps] = (j ? fx : 1 - fx) * (k ? fy : 1 - fy);
              xs[taps] = x0 + j;
              // The counter advances in this last store only, so the weight and both coordinates
              // of a tap share one index.
              ys[taps++] = y0 + k;
            }
        } else {
          for (SInt64 k = -1; k <= 2; ++k) {
            const double ty = std::fabs(v - double(y0 + k));
            // For a position exactly on a sample the tap at k = 2 is at distance 2 and gets 0.
            const double wyk = ty <= 1.0 ? cubic01(ty) : (ty < 2.0 ? cubic12(ty) : 0.0);
            for (SInt64 j = -1; j <= 2; ++j) {
              const double tx = std::fabs(u - double(x0 + j));
              weights[taps] = wyk * (tx <= 1.0 ? cubic01(tx) : (tx < 2.0 ? cubic12(tx) : 0.0));
              xs[taps] = x0 + j;
              ys[taps++] = y0 + k;
            }
          }
        }
        double a = 0;
        for (int t = 0; t < taps; ++t) a += weights[t] * alphaAt(xs[t], ys[t]);
        for (SInt32 p = 0; p < planes; ++p) {
          double plain = 0, weighted = 0;
          for (int t = 0; t < taps; ++t) {
            const double c = double(sample(xs[t], ys[t], p));
            plain += weights[t] * c;
            weighted += weights[t] * alphaAt(xs[t], ys[t]) * c;
          }
          // The cubic's negative weights can bring the opacity to 0 or below even where some
          // samples are opaque; the plain sum is used then as well.
          const double value = a > 0 ? weighted / a : plain;
          WriteSample(d + SInt64(p) * tile.planeBytes(), depth,
                      UInt32(std::clamp<double>(std::floor(value + 0.5), 0.0, double(maxValue))));
        }
        // The same negative weights can carry the opacity past either end of the range, hence the
        // clamp before the conversion.
        if (dstMap) dstMap[row * dstMapRow + i] = UInt8(std::clamp(std::floor(a + 0.5), 0.0, 255.0));
        continue;
      }
      for (SInt32 p = 0; p < planes; ++p) {
        UInt32 value = 0;
        if (mInterpolation == kXFormBilinear) {
          // The shares are held in 65536ths, so the blend below is integer arithmetic; the pair wx
          // and 65536 - wx always makes exactly one whole.
          const SInt64 wx = std::clamp<SInt64>(std::lround((u - double(x0)) * 65536.0), 0, 65536);
          const SInt64 wy = std::clamp<SInt64>(std::lround((v - double(y0)) * 65536.0), 0, 65536);
          const SInt64 top = sample(x0, y0, p) * (65536 - wx) + sample(x0 + 1, y0, p) * wx;
          const SInt64 bottom = sample(x0, y0 + 1, p) * (65536 - wx) + sample(x0 + 1, y0 + 1, p) * wx;
          // Both blends multiply by 65536, so the product is shifted by 32 bits, dropping the
          // fraction. Midway between 100 and 200 with wy = 0, top is 9830400 and the result 150.
          // Even 16-bit samples need no more than 48 bits.
          value = UInt32((top * (65536 - wy) + bottom * wy) >> 32);
        } else {
          double sum = 0;
          for (SInt64 k = -1; k <= 2; ++k) {
            const double ty = std::fabs(v - double(y0 + k));
            const double wyk = ty <= 1.0 ? cubic01(ty) : (ty < 2.0 ? cubic12(ty) : 0.0);
            for (SInt64 j = -1; j <= 2; ++j) {
              const double tx = std::fabs(u - double(x0 + j));
              const double wxj = tx <= 1.0 ? cubic01(tx) : (tx < 2.0 ? cubic12(tx) : 0.0);
              sum += wxj * wyk * double(sample(x0 + j, y0 + k, p));
            }
          }
          // Beside a sharp edge the cubic can fall below 0 or exceed the largest sample, so the
          // sum is limited while still a double; a negative value would not convert to unsigned.
          value = UInt32(std::clamp<double>(std::floor(sum + 0.5), 0.0, double(maxValue)));
        }
        WriteSample(d + SInt64(p) * tile.planeBytes(), depth, std::min(value, maxValue));
      }
    }
  }
}
