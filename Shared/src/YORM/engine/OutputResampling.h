// Resampling of engine output: the three filters the engine can choose
// from, the weight tables of one axis, the separable passes over 8-bit and
// 16-bit planes, the source area of a scaled output tile, the nearest-
// neighbour copy kernels of scaled previews and the alpha-plane copies of
// the mode switch.
//
// A weight table holds, for every output column (or row), the source
// indices (counted from the first index of the source area and always
// inside it) and their positive weights, summing to exactly 1.
#pragma once

#include <vector>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

namespace outputresampling {

enum InterpolationMethod : SInt32 { kMitchell = 0, kBSpline = 1, kBox = 2 };

using FilterProc = double (*)(double);

// 1 on (-0.5, 0.5], else 0.
double box_filter(double x);
// The cubic B-spline: 0.5 t^3 - t^2 + 2/3 below 1, (2 - t)^3 / 6 below 2.
double B_spline_filter(double x);
// The Mitchell-Netravali cubic, B = C = 1/3, support 2.
double Mitchell_filter(double x);

// The filter and support a method selects: 0 Mitchell (2.0), 1 B-spline
// (2.0), anything else box (0.5).
void SelectFilter(SInt32 method, FilterProc& filter, double& support);

struct pixelContribution {
  SInt32 index;
  double weight;
};

struct pixelWeights {
  std::vector<pixelContribution> contributions;
  SInt32 count() const { return SInt32(contributions.size()); }
};

// The weights of `count` outputs starting at output coordinate `first`,
// scale `scale` (output per source), over the source span [sourceFirst,
// sourceEnd).  Pixel centres lie at half-integers on both sides: output k
// is centred on source position (first + k + 0.5) / scale - 0.5; when reducing, the filter is stretched by 1 / scale and its values
// multiplied by scale.  Only positive weights are kept (none cut below what
// makes the sum exceed 1), and the middle contribution absorbs what is
// left so that each record sums to 1.  Indices outside the span take its
// nearest edge.
std::vector<pixelWeights> MakeWeightTable(SInt32 count, double first, double scale, FilterProc filter,
                                          double support, SInt32 sourceFirst, SInt32 sourceEnd);

// Horizontal pass of 8-bit samples: for every row and output column j the
// weighted sum of the row's samples at the contributions of weights[j];
// 255 when it is 254.5 or more, else rounded half up.
void ScaleXDirection(const pixelWeights* weights, SInt32 outWidth, SInt32 rows, const unsigned char* src,
                     unsigned char* dst, SInt32 dstColumnStep, SInt32 srcRowBytes, SInt32 dstRowBytes);
// Vertical pass of 8-bit samples, the same rounding; one column step for
// source and destination.
void ScaleYDirection(const pixelWeights* weights, unsigned char* dst, SInt32 width, SInt32 outRows,
                     const unsigned char* src, SInt32 srcRowBytes, SInt32 columnStep, SInt32 dstRowBytes);
// Horizontal pass of 16-bit samples (host order) that weighs their high
// bytes: min(sum + 0.5, 255) truncated and shifted left by 8.
void Scale16Bit(SInt32 outWidth, SInt32 rows, const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst,
                SInt32 dstRowBytes, SInt32 dstColumnStep, const pixelWeights* weights);
// Vertical pass of 16-bit samples (host order), filtered as 16-bit values:
// min(sum + 0.5, 65535) truncated.
void ScaleYDirection16(const pixelWeights* weights, unsigned char* dst, SInt32 width, SInt32 outRows,
                       const unsigned char* src, SInt32 srcRowBytes, SInt32 columnStep, SInt32 dstRowBytes);
// Horizontal pass with full 8-bit or 16-bit results (alpha planes and the
// transparency): min(sum + 0.5, 255 or 65535) truncated.
void ScaleXPlain(const pixelWeights* weights, SInt32 outWidth, SInt32 rows, const unsigned char* src,
                 SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColumnStep, SInt32 depth);

// The source area of an output rectangle at scales (sx, sy) with margin m,
// clipped to width x height and at least one pixel each way, inside the
// image whenever the image has pixels (a rectangle wholly beyond one side
// of it gets the image's nearest column or row); the origin is
// (floor(left / sx), m + top before clipping, 0 if negative).
void CalcSrcImageArea(double margin, double xScale, double yScale, const CRect& outputRect, SInt32 imageWidth,
                      SInt32 imageHeight, CRect& sourceArea, CPoint& sourceOrigin);
// The same with a margin of its own for the rows: the reach of the vertical
// filter, so that every row a tile's vertical weights touch lies inside the
// area (with one margin for both axes, a vertical reduction stronger than
// the horizontal one would clamp the outer rows of each tile to the area's
// edge, and vertically adjacent tiles would not join).
void CalcSrcImageArea(double xMargin, double yMargin, double xScale, double yScale, const CRect& outputRect,
                      SInt32 imageWidth, SInt32 imageHeight, CRect& sourceArea, CPoint& sourceOrigin);

// Nearest-neighbour copies of 8-bit planar samples with their opacity
// bytes: output row k reads source row (k * yStep) >> 16, output column j
// (from `first` to `end` - 1) reads source column ((j - first) * xStep) >> 16.
void ScalePlanesWithOpacity(SInt32 planes, SInt32 first, SInt32 end, SInt32 rows, const unsigned char* src,
                            SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes,
                            SInt32 dstPlaneBytes, const unsigned char* srcOpacity, SInt32 srcOpacityRowBytes,
                            unsigned char* dstOpacity, SInt32 dstOpacityRowBytes, SInt32 xStep, SInt32 yStep);
inline void Scale1PlaneWithOpacity(SInt32 first, SInt32 end, SInt32 rows, const unsigned char* src,
                                   SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                                   const unsigned char* srcOpacity, SInt32 srcOpacityRowBytes,
                                   unsigned char* dstOpacity, SInt32 dstOpacityRowBytes, SInt32 xStep,
                                   SInt32 yStep) {
  ScalePlanesWithOpacity(1, first, end, rows, src, srcRowBytes, 0, dst, dstRowBytes, 0, srcOpacity,
                         srcOpacityRowBytes, dstOpacity, dstOpacityRowBytes, xStep, yStep);
}

inline void Scale3PlanesWithOpacity(SInt32 first, SInt32 end, SInt32 rows, const unsigned char* src,
                                    SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes,
                                    SInt32 dstPlaneBytes, const unsigned char* srcOpacity, SInt32 srcOpacityRowBytes,
                                    unsigned char* dstOpacity, SInt32 dstOpacityRowBytes, SInt32 xStep,
                                    SInt32 yStep) {
  ScalePlanesWithOpacity(3, first, end, rows, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes,
                         srcOpacity, srcOpacityRowBytes, dstOpacity, dstOpacityRowBytes, xStep, yStep);
}
inline void Scale4PlanesWithOpacity(SInt32 first, SInt32 end, SInt32 rows, const unsigned char* src,
                                    SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst, SInt32 dstRowBytes,
                                    SInt32 dstPlaneBytes, const unsigned char* srcOpacity, SInt32 srcOpacityRowBytes,
                                    unsigned char* dstOpacity, SInt32 dstOpacityRowBytes, SInt32 xStep,
                                    SInt32 yStep) {
  ScalePlanesWithOpacity(4, first, end, rows, src, srcRowBytes, srcPlaneBytes, dst, dstRowBytes, dstPlaneBytes,
                         srcOpacity, srcOpacityRowBytes, dstOpacity, dstOpacityRowBytes, xStep, yStep);
}

// Copies `planes` planes of width x height samples of `depth` bits (8 or
// 16) between buffers whose planes follow each other (row bytes x height
// apart).  Other depths throw CLoggingException "copyalphachannels".
SInt32 copyalphachannels(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcColumnBytes, unsigned char* dst,
                         SInt32 dstRowBytes, SInt32 dstColumnBytes, SInt32 width, SInt32 height, SInt32 planes,
                         SInt32 depth);

// The outline of the unit square under a matrix (x' = a x + c y + tx,
// y' = b x + d y + ty): its corners, four edges and their roles.
struct Edge {
  CPoint start;
  CPoint end;
  double xStep = 0.0;
  double xOffset = 0.0;
  SInt32 topRow = 0;
};

struct Outline {
  double corners[4][2] = {};
  Edge edges[4];
  // First-left, first-right, second-left, second-right.
  SInt32 states[4] = {3, 3, 3, 3};
};

void DefineEdge(Edge& edge, SInt32 edgeNumber, const CRect& bounds, SInt32 states[4]);
Outline MakeOutline(const double corners[4][2]);

}  // namespace outputresampling
