// Scan conversion of paths into 8-bit masks.
//
// The aliased converter (FillObj with ActiveLineList) works as follows: the
// path is flattened into straight edges, the edges go into a table ordered
// by their top, and rows are scanned one by one with an active-edge list of
// fixed capacity.  All vertices are snapped to the integer grid by rounding
// half up (+0.5, then truncation toward zero), rows are sampled at integer y,
// an edge covers the rows from its rounded top to its rounded bottom minus
// one, its crossing on a row is interpolated from its rounded end points,
// and a span covers the pixels from its rounded left crossing to its rounded
// right crossing, both included.  Covered pixels become 255.
//
// The anti-aliased converter (AAFillObj) gives every pixel the share of its
// unit square [x, x+1) x [y, y+1) that the path covers under the fill rule,
// measured on 16 sample rows per pixel with exact horizontal coverage on
// each, with no snapping of the geometry.
#pragma once

#include <map>
#include <vector>

#include "foundation/CRect.h"
#include "paths/CPath.h"
#include "toolbox/MacTypes.h"

typedef void (*TPathSpanProc)(float a, float b, float c, void* data);

// One edge: a line from (x0, y0) to (x1, y1) with its bounding box.
class vRect {
public:
  // The default edge: inverted bounds, flags false, end points unset (0).
  vRect();
  vRect(float x0, float y0, float x1, float y1);

  bool Horizontal() const { return mBounds.bottom == mBounds.top; }
  bool Vertical() const { return mBounds.right == mBounds.left; }
  float XMin() const { return float(mBounds.left); }
  float XMax() const { return float(mBounds.right); }
  float YMin() const { return float(mBounds.top); }
  float YMax() const { return float(mBounds.bottom); }
  bool TravellingTopToBottom() const { return mTopToBottom != 0; }
  void GetBounds(CRect& r) const { r = mBounds; }
  // Each of the eight coordinates v becomes (double)(long)(v + 0.5).
  void RoundValues();

  CRect mBounds;
  double mX0, mY0, mX1, mY1;
  SInt32 mTopToBottom;
  SInt32 mLeftToRight;
};

// One slot of the active-edge list.
struct activeline {
  vRect mLine;       // a rounded copy of the edge
  double mX;         // the crossing x on the row where the edge starts
  double mY;         // the y at which the edge starts
  double mSlope;     // dx/dy of the rounded edge
  double mCurrentX;  // the crossing x on the current row
};

class ActiveLineList {
public:
  // At most this many edges may be active on one row.
  static constexpr SInt32 kCapacity = 127;

  ActiveLineList(TPathLineProc lineProc, TPathPixelProc pixelProc, void* data, bool evenOdd);

  void clear();
  // Adds an edge; more than kCapacity active edges throws CException
  // "List overflow" (code -1).
  ActiveLineList& operator+=(const vRect& edge);
  // Drops the edges that end at row y and moves the others to it.
  void PurgeLines(float y);
  // Finds the spans of the row by the fill rule and renders them.
  void DrawSpans(SInt32 row);
  void RenderSpan(float a, float b, float y);
  SInt32 GetActiveLineCount() const { return SInt32(mLines.size()); }

  // QuickDraw MoveTo/LineTo with truncated coordinates.
  static void DefaultLineDrawProc(double x0, double y0, double x1, double y1, void* data);

private:
  std::vector<activeline> mLines;  // in insertion order
  TPathLineProc mLineProc;
  TPathPixelProc mPixelProc;
  void* mData;
  bool mEvenOdd;
};

// The edge table of one fill.
class FillObj {
public:
  explicit FillObj(bool evenOdd);
  FillObj(const FillObj& other) = default;
  FillObj& operator=(const FillObj& other) = default;

  // Adds an edge (a point is dropped).
  FillObj& operator+=(const vRect& edge);
  void NewSubPath() { mSubPath = false; }
  // Scans every row of the table.
  void Fill(TPathLineProc lineProc, TPathPixelProc pixelProc, void* data);
  // Scans only the rows firstRow to lastRow (both included) of the table.
  void FillRows(TPathLineProc lineProc, TPathPixelProc pixelProc, void* data, SInt32 firstRow,
                SInt32 lastRow);

  SInt32 EdgeCount() const { return SInt32(mEdges.size()); }
  const CRect& Bounds() const { return mBounds; }
  bool IsEvenOdd() const { return mEvenOdd; }

private:
  std::multimap<float, vRect> mEdges;
  bool mEvenOdd;
  bool mSubPath;
  CRect mBounds;
};

// The line procedure that turns a flattened piece into an edge of the
// FillObj given as data.
void VRectLineDrawProc(double x0, double y0, double x1, double y1, void* fill);

// The mask being filled.  Pixel (x, y) is mData[y * mRowBytes + x].
class TempFillSurface {
public:
  TempFillSurface(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes);
  // Sets the pixel to 255 when it lies inside the mask.
  void plot(SInt32 x, SInt32 y);
  // Line procedure: a Bresenham line between the rounded end points, both
  // included, clipped to the mask.
  static void LineDraw(double x0, double y0, double x1, double y1, void* surface);
  static void PixelDraw(double, double, void*) {}

  unsigned char* mData;
  SInt32 mWidth;
  SInt32 mHeight;
  SInt32 mRowBytes;
};

// The anti-aliased converter.
class AAFillObj {
public:
  explicit AAFillObj(bool evenOdd);
  // Edge procedure for CPath::BuildEdges; data is the AAFillObj.
  static void AddEdgeProc(double x0, double y0, double x1, double y1, void* fill);
  void AddEdge(double x0, double y0, double x1, double y1);
  // Raises every pixel of the mask to its coverage (0 to 255).
  void Fill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes);

  // Sample rows per pixel row.
  static constexpr SInt32 kSubRows = 16;

private:
  struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    double slope;           // dx/dy
    SInt32 direction;       // +1 travelling down, -1 up
  };
  std::vector<Edge> mEdges;
  bool mEvenOdd;
};
