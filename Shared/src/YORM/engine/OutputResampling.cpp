/*
 * Resamples image planes one axis at a time: SelectFilter yields a filter and its support,
 * MakeWeightTable turns them into one record of source indices and weights per output column or
 * row, and the Scale passes only sum samples through those records. CalcSrcImageArea gives the
 * span of source pixels the tables are built over, so the table and the source pointer handed to a
 * pass must start at the same pixel. The fixed-point copy, the alpha copy and the outline code
 * stand apart and use no weights. No state is kept between calls; buffers belong to the caller.
 */
#include "engine/OutputResampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/Utilities.h"

namespace outputresampling {

// The interval is open on one side so that a centre halfway between two samples takes just one:
// for centre 2.5, sample 2 gives x = 0.5 and counts, sample 3 gives x = -0.5 and does not.
double box_filter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

// Both pieces meet at t = 1 with the value 1/6 and the outer one reaches 0 at t = 2. The centre
// value is only 2/3, so neighbours contribute even at scale 1 and the result is softened.
double B_spline_filter(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return 0.5 * t * t * t - t * t + 0.6666666666666666;
  if (t < 2.0) {
    const double u = 2.0 - t;
    return u * u * u / 6.0;
  }
  return 0.0;
}

// Between 1 and 2 the curve dips below zero, about -0.035 at t = 1.5. MakeWeightTable drops such
// values, so its records hold only the positive part of this filter.
double Mitchell_filter(double x) {
  const double x2 = x * x;
  const double t = std::fabs(x);
  const double t3 = t * x2;
  if (t < 1.0) return (7.0 * t3 - 12.0 * x2 + 5.333333333333333) / 6.0;
  if (t < 2.0) return (-2.3333333333333335 * t3 + 12.0 * x2 - 20.0 * t + 10.666666666666666) / 6.0;
  return 0.0;
}

void SelectFilter(SInt32 method, FilterProc& filter, double& support) {
  switch (method) {
    case kMitchell:
      filter = Mitchell_filter;
      support = 2.0;
      break;
    case kBSpline:
      filter = B_spline_filter;
      support = 2.0;
      break;
    // Unknown methods land here as well, so both outputs are set for every input.
    default:
      filter = box_filter;
      support = 0.5;
      break;
  }
}

std::vector<pixelWeights> MakeWeightTable(SInt32 count, double first, double scale, FilterProc filter,
                                          double support, SInt32 sourceFirst, SInt32 sourceEnd) {
  std::vector<pixelWeights> table(size_t(std::max<SInt32>(count, 0)));
  // Written as a negated test so that a NaN scale is refused too. The table still has `count`
  // records, all empty, and the passes then write 0 for those outputs.
  if (count <= 0 || !(scale > 0.0)) return table;
  const bool shrinking = scale < 1.0;
  // When reducing, the filter must cover the source pixels that merge into one output: support 2.0
  // at scale 0.5 reaches 4 source pixels to each side.
  const double reach = shrinking ? support / scale : support;
  const SInt32 lastIndex = std::max<SInt32>(sourceEnd - 1 - sourceFirst, 0);
  for (SInt32 k = 0; k < count; ++k) {
    pixelWeights& record = table[size_t(k)];
    // Pixel j of either side covers [j, j + 1): output pixel j's centre,
    // j + 0.5, lies at (j + 0.5) / scale in the source, which is source
    // position (j + 0.5) / scale - 0.5 counted in source pixel centres.  So
    // the image keeps its extent at every scale: its first and last output
    // pixels lie within its first and last source pixels.  Each centre is
    // worked out from its own output coordinate, so that tiles that meet
    // weigh a shared row alike.
    const double centre = (first + double(k) + 0.5) / scale - 0.5;
    // The working support decides how many contributions a record can
    // hold; reserve them all at once.
    record.contributions.reserve(size_t(2.0 * reach) + 2);
    double sum = 0.0;
    const double lo = std::ceil(centre - reach);
    const double hi = std::floor(centre + reach);
    // The position stays a double and is converted only once it is known to lie inside the span,
    // so a far-off centre cannot overflow SInt32.
    for (double i = lo; i <= hi; i += 1.0) {
      // Stretching brings in 1 / scale times as many samples, and multiplying by scale keeps their
      // total near 1. Box at scale 0.5 with centre 0.5: samples 0 and 1 each give 1 * 0.5.
      double raw = shrinking ? filter((centre - i) * scale) * scale : filter(centre - i);
      // With negative values dropped, the positive ones can add up to more than 1, so the later
      // ones are cut. Unstretched Mitchell with a centre halfway between samples: the first gives
      // 0.5347, and the second is cut from 0.5347 to 0.4653.
      if (raw + sum > 1.0) raw = 1.0 - sum;
      if (!(raw > 0.0)) continue;
      SInt32 index;
      // Positions off the span repeat its edge sample, so one index can occur several times in a
      // record: with the B-spline centred on sample 0 of a span starting at 0, index 0 appears
      // with 1/6 and again with 2/3.
      if (i < sourceFirst) {
        index = 0;
      } else if (i >= sourceEnd) {
        index = lastIndex;
      } else {
        index = SInt32(i) - sourceFirst;
      }
      record.contributions.push_back(pixelContribution{index, raw});
      sum += raw;
    }
    if (record.contributions.empty()) {
      // A filter that gives nothing here (the box between samples): the
      // nearest source sample carries the whole weight.
      const double nearest = std::floor(centre + 0.5);
      SInt32 index = nearest < sourceFirst ? 0 : (nearest >= sourceEnd ? lastIndex : SInt32(nearest) - sourceFirst);
      record.contributions.push_back(pixelContribution{index, 1.0});
      continue;
    }
    // The remainder goes to the entry nearest the middle of the record. Without it a flat area
    // would change brightness wherever the filter's samples do not add up to 1.
    pixelContribution& middle = record.contributions[record.contributions.size() / 2];
    if (sum < 1.0) {
      middle.weight += 1.0 - sum;
    } else if (sum > 1.0) {
      middle.weight -= sum - 1.0;
    }
  }
  return table;
}

namespace {

inline unsigned char Round8(double sum) {
  if (sum >= 254.5) return 255;
  if (sum <= 0.0) return 0;
  return static_cast<unsigned char>(SInt32(sum + 0.5));
}

// Adds the rounding half and limits the result, leaving the truncation to the caller's cast:
// 65534.7 with top 65535 becomes 65535.
inline double Capped(double sum, double top) {
  const double v = std::min(sum + 0.5, top);
  return v < 0.0 ? 0.0 : v;
}

}  // namespace

// Source samples of a row are adjacent bytes, while the output may be spread by dstColumnStep. The
// buffers must not overlap, since a later column can still need a sample at a position already
// written.
void ScaleXDirection(const pixelWeights* weights, SInt32 outWidth, SInt32 rows, const unsigned char* src,
                     unsigned char* dst, SInt32 dstColumnStep, SInt32 srcRowBytes, SInt32 dstRowBytes) {
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = src + SInt64(r) * srcRowBytes;
    unsigned char* d = dst + SInt64(r) * dstRowBytes;
    for (SInt32 j = 0; j < outWidth; ++j) {
      double sum = 0.0;
      for (const pixelContribution& c : weights[j].contributions) sum += double(s[c.index]) * c.weight;
      d[SInt64(j) * dstColumnStep] = Round8(sum);
    }
  }
}

void ScaleYDirection(const pixelWeights* weights, unsigned char* dst, SInt32 width, SInt32 outRows,
                     const unsigned char* src, SInt32 srcRowBytes, SInt32 columnStep, SInt32 dstRowBytes) {
  for (SInt32 r = 0; r < outRows; ++r) {
    unsigned char* d = dst + SInt64(r) * dstRowBytes;
    // One record serves the whole output row; its indices count source rows from src.
    const pixelWeights& w = weights[r];
    for (SInt32 c = 0; c < width; ++c) {
      double sum = 0.0;
      for (const pixelContribution& k : w.contributions) {
        sum += double(src[SInt64(c) * columnStep + SInt64(k.index) * srcRowBytes]) * k.weight;
      }
      d[SInt64(c) * columnStep] = Round8(sum);
    }
  }
}

void Scale16Bit(SInt32 outWidth, SInt32 rows, const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst,
                SInt32 dstRowBytes, SInt32 dstColumnStep, const pixelWeights* weights) {
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = src + SInt64(r) * srcRowBytes;
    unsigned char* d = dst + SInt64(r) * dstRowBytes;
    for (SInt32 j = 0; j < outWidth; ++j) {
      double sum = 0.0;
      for (const pixelContribution& c : weights[j].contributions) {
        UInt16 sample;
        // Samples are copied out with memcpy because the byte pointers need not be aligned for
        // UInt16.
        std::memcpy(&sample, s + SInt64(c.index) * 2, 2);
        sum += double(sample >> 8) * c.weight;
      }
      // The low byte of each result is zero: a flat row of 0x80FF is weighed as 128 and comes out
      // as 0x8000.
      const UInt16 out = UInt16(SInt32(Capped(sum, 255.0)) << 8);
      std::memcpy(d + SInt64(j) * dstColumnStep, &out, 2);
    }
  }
}

// columnStep is in bytes, so adjacent 16-bit samples need 2. Low bytes count here: 1000 and 1001
// at half weight each give 1000.5, stored as 1001.
void ScaleYDirection16(const pixelWeights* weights, unsigned char* dst, SInt32 width, SInt32 outRows,
                       const unsigned char* src, SInt32 srcRowBytes, SInt32 columnStep, SInt32 dstRowBytes) {
  for (SInt32 r = 0; r < outRows; ++r) {
    unsigned char* d = dst + SInt64(r) * dstRowBytes;
    const pixelWeights& w = weights[r];
    for (SInt32 c = 0; c < width; ++c) {
      double sum = 0.0;
      for (const pixelContribution& k : w.contributions) {
        UInt16 sample;
        std::memcpy(&sample, src + SInt64(c) * columnStep + SInt64(k.index) * srcRowBytes, 2);
        sum += double(sample) * k.weight;
      }
      const UInt16 out = UInt16(SInt32(Capped(sum, 65535.0)));
      std::memcpy(d + SInt64(c) * columnStep, &out, 2);
    }
  }
}

void ScaleXPlain(const pixelWeights* weights, SInt32 outWidth, SInt32 rows, const unsigned char* src,
                 SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColumnStep, SInt32 depth) {
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = src + SInt64(r) * srcRowBytes;
    unsigned char* d = dst + SInt64(r) * dstRowBytes;
    for (SInt32 j = 0; j < outWidth; ++j) {
      double sum = 0.0;
      // Depth 16 keeps all 16 bits, unlike Scale16Bit; every other depth is handled as one byte
      // per sample.
      if (depth == 16) {
        for (const pixelContribution& c : weights[j].contributions) {
          UInt16 sample;
          std::memcpy(&sample, s + SInt64(c.index) * 2, 2);
          sum += double(sample) * c.weight;
        }
        const UInt16 out = UInt16(SInt32(Capped(sum, 65535.0)));
        std::memcpy(d + SInt64(j) * dstColumnStep, &out, 2);
      } else {
        for (const pixelContribution& c : weights[j].contributions) sum += double(s[c.index]) * c.weight;
        d[SInt64(j) * dstColumnStep] = static_cast<unsigned char>(SInt32(Capped(sum, 255.0)));
      }
    }
  }
}

void CalcSrcImageArea(double margin, double xScale, double yScale, const CRect& outputRect, SInt32 imageWidth,
                      SInt32 imageHeight, CRect& sourceArea, CPoint& sourceOrigin) {
  CalcSrcImageArea(margin, margin, xScale, yScale, outputRect, imageWidth, imageHeight, sourceArea, sourceOrigin);
}

void CalcSrcImageArea(double xMargin, double yMargin, double xScale, double yScale, const CRect& outputRect,
                      SInt32 imageWidth, SInt32 imageHeight, CRect& sourceArea, CPoint& sourceOrigin) {
  // Output edges are divided back to source pixels and widened by the margin: left 100 at scale
  // 0.5 with margin 4 gives 196. Both scales must be non-zero.
  double left = std::floor(outputRect.left / xScale - xMargin);
  double right = std::ceil(outputRect.right / xScale + xMargin);
  double top = std::floor(outputRect.top / yScale - yMargin);
  double bottom = std::floor(outputRect.bottom / yScale + yMargin);
  sourceOrigin.x = std::floor(outputRect.left / xScale);
  // Uses top before it is clipped below, so the order matters. With a fractional margin the origin
  // can be fractional: a row edge at 200 with margin 2.5 gives floor(197.5) + 2.5 = 199.5.
  sourceOrigin.y = std::max(yMargin + top, 0.0);
  if (left < 0) left = 0;
  if (right > imageWidth) right = imageWidth;
  if (top < 0) top = 0;
  if (bottom > imageHeight) bottom = imageHeight;
  // A rectangle wholly beyond one side of the image reaches no source
  // pixel there: its area is the image's nearest column or row, which every
  // index beyond the area takes (as a rectangle reaching across that edge
  // takes it for its pixels beyond the image), never a span that ends
  // before it starts.
  left = std::min(left, std::max(double(imageWidth) - 1.0, 0.0));
  top = std::min(top, std::max(double(imageHeight) - 1.0, 0.0));
  // For an image 100 wide and a span of 150 to 180, right was clipped to 100 and left to 99,
  // giving one column. A span of -50 to -20 has left 0 and right -20, and becomes 0 to 1.
  if (right <= left) right = left + 1;
  if (bottom <= top) bottom = top + 1;
  sourceArea = CRect(top, left, bottom, right);
}

void ScalePlanesWithOpacity(SInt32 planes, SInt32 first, SInt32 end, SInt32 rows, const unsigned char* src,
                            SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes,
                            SInt32 dstPlaneBytes, const unsigned char* srcOpacity, SInt32 srcOpacityRowBytes,
                            unsigned char* dstOpacity, SInt32 dstOpacityRowBytes, SInt32 xStep, SInt32 yStep) {
  // Positions are 16.16 fixed point held in 64 bits, because 32 bits would overflow once the
  // source position passed 32767.
  SInt64 ay = 0;
  for (SInt32 k = 0; k < rows; ++k, ay += yStep) {
    const SInt64 sy = ay >> 16;
    SInt64 ax = 0;
    for (SInt32 j = first; j < end; ++j, ax += xStep) {
      // A step of 98304 (1.5) visits source columns 0, 1, 3. Positions are not limited here, so
      // the caller's steps must keep them inside the source. Column `first` reads source column 0,
      // whereas dst is indexed by j itself.
      const SInt64 sx = ax >> 16;
      for (SInt32 p = 0; p < planes; ++p) {
        dst[SInt64(p) * dstPlaneBytes + SInt64(k) * dstRowBytes + j] =
            src[SInt64(p) * srcPlaneBytes + sy * srcRowBytes + sx];
      }
      // Opacity is optional and needs both pointers. It sits outside the plane loop because one
      // opacity byte serves all planes of a pixel.
      if (srcOpacity && dstOpacity) {
        dstOpacity[SInt64(k) * dstOpacityRowBytes + j] = srcOpacity[sy * srcOpacityRowBytes + sx];
      }
    }
  }
}

// Returns the sample bytes copied, without row padding or column gaps: 2 planes of 10 x 5 at 16
// bits give 200.
SInt32 copyalphachannels(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcColumnBytes, unsigned char* dst,
                         SInt32 dstRowBytes, SInt32 dstColumnBytes, SInt32 width, SInt32 height, SInt32 planes,
                         SInt32 depth) {
  if (depth != 8 && depth != 16) {
    throw CLoggingException("copyalphachannels", "copyalphachannels-- don't support this depth for copying channels");
  }
  const SInt32 sample = depth / 8;
  SInt32 copied = 0;
  for (SInt32 p = 0; p < planes; ++p) {
    const unsigned char* sp = src + SInt64(p) * srcRowBytes * height;
    unsigned char* dp = dst + SInt64(p) * dstRowBytes * height;
    for (SInt32 y = 0; y < height; ++y) {
      const unsigned char* s = sp + SInt64(y) * srcRowBytes;
      unsigned char* d = dp + SInt64(y) * dstRowBytes;
      for (SInt32 x = 0; x < width; ++x) {
        // Copying sample by sample lets the column steps differ between the sides, and destination
        // bytes between samples stay untouched.
        std::memcpy(d + SInt64(x) * dstColumnBytes, s + SInt64(x) * srcColumnBytes, size_t(sample));
      }
      copied += width * sample;
    }
  }
  return copied;
}

// Expects bounds to be the box of all four corners built from the same values, because the sides
// are matched with exact equality. For corners (0,0), (10,0), (10,10), (0,10) the edges 0 to 3
// take second-right, first-right, first-left and second-left, so states becomes {2, 1, 3, 0}.
void DefineEdge(Edge& edge, SInt32 edgeNumber, const CRect& bounds, SInt32 states[4]) {
  const CPoint a = edge.start;
  const CPoint b = edge.end;
  edge.topRow = SInt32(std::trunc(b.y > a.y ? a.y : b.y));
  const double dx = b.x - a.x;
  const double lo = std::min(a.x, b.x);
  const double hi = std::max(a.x, b.x);
  const double maxY = std::max(a.y, b.y);
  enum { kFirstLeft = 0, kFirstRight = 1, kSecondLeft = 2, kSecondRight = 3 };
  SInt32 role;
  if (lo == bounds.left && hi == bounds.right) {
    role = a.y == bounds.bottom ? kFirstLeft : kSecondRight;
  } else if (lo == bounds.left && lo == hi) {
    // An upright edge on the left side needs its own case: it can reach the bottom, and the next
    // test would then give it the role the bottom edge holds.
    role = kSecondLeft;
  } else if (lo == bounds.left) {
    role = maxY == bounds.bottom ? kFirstLeft : kSecondLeft;
  } else {
    role = maxY == bounds.bottom ? kFirstRight : kSecondRight;
  }
  states[role] = edgeNumber;
  const double dy = a.y - b.y;
  // Afterwards start is the end with the larger y. dx and dy were both taken before the swap, and
  // swapping would flip both signs, so their ratio holds either way.
  if (dy < 0) {
    edge.start = b;
    edge.end = a;
  }
  // Change of x for each unit that y decreases from start: (0,10) to (5,0) gives 0.5. A level edge
  // gets 0 instead of a division by zero.
  edge.xStep = dy == 0 ? 0.0 : dx / dy;
  edge.xOffset = 0.0;
}

// The corners must follow each other around the shape, since edge k joins corner k to corner k + 1
// and edge 3 closes back to corner 0.
Outline MakeOutline(const double corners[4][2]) {
  Outline o;
  for (int k = 0; k < 4; ++k) {
    o.corners[k][0] = corners[k][0];
    o.corners[k][1] = corners[k][1];
  }
  double top = corners[0][1], bottom = top, left = corners[0][0], right = left;
  for (int k = 1; k < 4; ++k) {
    top = std::min(top, corners[k][1]);
    bottom = std::max(bottom, corners[k][1]);
    left = std::min(left, corners[k][0]);
    right = std::max(right, corners[k][0]);
  }
  const CRect box(top, left, bottom, right);
  // A role that no edge takes keeps the value 3, which also reads as edge 3.
  for (int k = 0; k < 4; ++k) o.states[k] = 3;
  o.edges[0].start = CPoint(corners[0][0], corners[0][1]);
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    o.edges[k].end = CPoint(corners[n][0], corners[n][1]);
    // Must come before DefineEdge, which may swap this edge's ends; copied afterwards, the next
    // edge could start at the wrong corner.
    if (k < 3) o.edges[k + 1].start = o.edges[k].end;
    DefineEdge(o.edges[k], k, box, o.states);
  }
  return o;
}

}  // namespace outputresampling
