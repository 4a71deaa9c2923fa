// The vector path of the toolkit: clipping paths, vector masks and shape
// outlines.  A path is an ordered list of contours; a contour is an ordered
// list of segments that share the contour's vector of points.
//
// Every point of a contour except its start point is stored relative to that
// start point.  The start point (the point of the contour's first segment,
// of kind kStartPoint) is absolute.  Everything that reads points adds the
// start point back, so moving a contour moves only its start point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/CMatrix.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/TUnknown.h"
#include "paths/Bezier.h"
#include "toolbox/MacTypes.h"

class LStream;
class CRegion;
class IShapeService;
class Contour;
class CPath;
struct tag_shape;

// Kinds of segment.
typedef SInt32 TSegmentType;
enum : TSegmentType {
  kUndefined = 0,   // no points: a default-constructed segment
  kLine = 1,        // X0,Y0 end point
  kCubicCurve = 2,  // X0,Y0 first control, X1,Y1 second control, X2,Y2 end point
  kStartPoint = 3,  // X0,Y0 the contour's start point (absolute)
  kQuadCurve = 4,   // X0,Y0 control point, X1,Y1 end point
};

// What PathToShape does with open contours.
typedef SInt32 TShapeToPathInstruction;
enum : TShapeToPathInstruction { kCloseOpenContours = 1, kSkipOpenContours = 2 };

// Index of "no point" in a segment.
constexpr UInt16 kNoVertex = 0xFFFF;
// A contour addresses at most this many points (indices 0 to 65,534).
constexpr SInt32 kMaxContourVertices = 65535;

// The largest float, the start of every bounds accumulation.
constexpr double kPathHuge = 3.4028234663852886e38;

// Drawing procedures.  Each receives the caller's data last.
typedef void (*TPathContourProc)(void* data);
typedef void (*TPathLineProc)(double x0, double y0, double x1, double y1, void* data);
typedef void (*TPathQuadProc)(double x0, double y0, double cx, double cy, double x1, double y1,
                              void* data);
typedef void (*TPathCubicProc)(double x0, double y0, double c1x, double c1y, double c2x,
                               double c2y, double x1, double y1, void* data);
typedef void (*TPathKnotPtProc)(double x0, double y0, double x1, double y1, double x2, double y2,
                                double x3, double y3, void* data);
typedef void (*TPathControlPtProc)(SInt32 h, SInt32 v, void* data);
typedef void (*TPathPixelProc)(double x, double y, void* data);

// ---------------------------------------------------------------------------
// Segments

class ISegment {
public:
  virtual ~ISegment();
  virtual void GetBezier(IBezier& b, double ox, double oy, double x0, double y0) const = 0;
  virtual double X0() const = 0;
  virtual double Y0() const = 0;

protected:
  ISegment() = default;
  ISegment(const ISegment&) = default;
  // Assignment of the interface part does nothing.
  ISegment& operator=(const ISegment&) { return *this; }
};

class Segment : public ISegment {
public:
  // No contour, kind undefined, no points.
  Segment();
  explicit Segment(Contour* contour);
  // A start point (isStart) or a line on point `index`.
  Segment(Contour* contour, UInt16 index, bool isStart);
  // A cubic on three points.
  Segment(Contour* contour, UInt16 i0, UInt16 i1, UInt16 i2, bool flag);
  // A quadratic: control point i0, end point i1.
  Segment(Contour* contour, UInt16 i0, UInt16 i1);
  // Re-creates `s` in `contour`: same kind and flag, its stored points
  // appended to the contour's vector.
  Segment(Contour* contour, const Segment& s);
  // The same with every stored point moved by (dx, dy).
  Segment(Contour* contour, const Segment* s, double dx, double dy);
  Segment(const Segment& other);
  explicit Segment(const Segment* other);
  Segment& operator=(const Segment& other);
  ~Segment() override;

  void GetBezier(IBezier& b, double ox, double oy, double x0, double y0) const override;
  double X0() const override;
  double Y0() const override;
  double X1() const;
  double Y1() const;
  double X2() const;
  double Y2() const;

  TSegmentType Type() const { return mType; }
  bool isCurve() const { return mType == kCubicCurve || mType == kQuadCurve; }
  bool isCubicCurve() const { return mType == kCubicCurve; }
  bool isStartPt() const { return mType == kStartPoint; }
  bool is2ndDegree() const { return m2ndDegree; }
  SInt32 NumPointsStored() const;
  Contour* GetContour() const { return mContour; }

  void StartPoint(double& x, double& y) const;
  // The end point as stored; throws CException "segment undefined" for a
  // kind without one.
  void EndPoint(double& x, double& y) const;
  // The k-th stored point; (0, 0) outside 0 to NumPointsStored() - 1.
  CPoint operator[](SInt32 k) const;
  bool operator==(const Segment& other) const;
  bool operator!=(const Segment& other) const { return !(*this == other); }

  // The segment becomes a cubic on the given points, overwritten in place.
  void Repurpose(double x0, double y0, double x1, double y1, double x2, double y2);
  // de Casteljau halving of P at t = 1/2.
  static void HalveCurve(const CPoint P[4], CPoint left[4], CPoint right[4]);

  // Geometry (stored coordinates).
  void AddToBounds(CRect& r) const;
  void Bounds(double x, double y, CRect& r) const;
  void Offset(double dx, double dy);
  void Transform(const CMatrix& m, double sx, double sy, double nx, double ny);
  double Area(double& px, double& py) const;
  double FineArea(double& px, double& py) const;
  double dx(double x) const;
  double height(double y) const;
  double NearestPoint(double px, double py, double& x, double& y, CPoint origin) const;
  bool IsStraight(double x0, double y0, double ox, double oy, double tol) const;

  // Splits this cubic against another at their crossings (see CPath::Intersect).
  // (x0, y0) and (x02, y02) are the absolute starting points of this
  // segment and of `other`; the indices name them for CPath::SplitSegment.
  void Intersect(double x0, double y0, double x02, double y02, const Segment& other,
                 SInt32 contourA, SInt32 segA, SInt32 contourB, SInt32 segB, CPath& pathA,
                 CPath& pathB) const;

  // Stream record (53 bytes).
  LStream* write(LStream* s) const;
  LStream* read(LStream* s);

private:
  friend class Contour;
  friend class CPath;
  double Coord(UInt16 index, bool wantY) const;

  Contour* mContour;
  UInt16 mV0;
  UInt16 mV1;
  UInt16 mV2;
  TSegmentType mType;
  bool m2ndDegree;
};

// ---------------------------------------------------------------------------
// Contours

class Contour {
public:
  Contour();
  // A deep copy; a null contour gives an empty one.
  explicit Contour(const Contour* c);
  // A deep copy moved by (dx, dy).
  Contour(const Contour* c, double dx, double dy);
  Contour(const Contour&) = delete;
  Contour& operator=(const Contour&) = delete;
  ~Contour();

  SInt32 size() const { return SInt32(mSegments.size()); }
  Segment* operator[](SInt32 i);
  const Segment* operator[](SInt32 i) const;
  Segment& back() { return mSegments.back(); }
  const Segment& back() const { return mSegments.back(); }
  std::vector<Segment>::iterator GetStartSegment() { return mSegments.begin(); }
  std::vector<Segment>::iterator GetEndSegment() { return mSegments.end(); }
  std::vector<Segment>::const_iterator GetStartSegment() const { return mSegments.begin(); }
  std::vector<Segment>::const_iterator GetEndSegment() const { return mSegments.end(); }
  bool IsClosed() const { return mClosed; }
  bool ClosedByForce() const { return mClosedByForce; }
  bool ContainsCurves() const { return mCurveCount > 0; }
  SInt32 CurveCount() const { return mCurveCount; }

  const std::vector<CPoint>& vertices() const { return mVertices; }
  std::vector<CPoint>& vertices() { return mVertices; }
  const CPoint& vertex(SInt32 i) const { return mVertices[size_t(i)]; }
  // Appends a point and answers its index; a contour full of points
  // throws CException.
  UInt16 addVertex(double x, double y);
  void setVertex(SInt32 i, double x, double y);
  void offsetVertex(SInt32 i, double dx, double dy);
  void StartPoint(double& x, double& y) const;

  // Appends a copy, unless the contour is closed.
  Contour& operator+=(const Segment& s);
  Contour& operator+=(const Segment* s);
  // Closes the contour, adding a line back to the start point when needed.
  void Close();

  // Geometry.
  void Bounds(CRect& r) const;
  void GetBounds(CRect& r) const;
  const CRect& CachedBounds() const { return mBounds; }
  void Offset(double dx, double dy);
  void Transform(const CMatrix& m);
  double Area() const;
  void CalcWinding();
  SInt32 GetWinding();
  SInt32 StoredWinding() const { return mWinding; }
  double NearestPoint(double px, double py, double& x, double& y) const;
  bool IsARectangle() const;

  void SplitSegment(SInt32 s, std::vector<Bezier>& beziers);
  void Intersect(const Contour* other, SInt32 indexThis, SInt32 indexOther, CPath& pathA,
                 CPath& pathB) const;
  void intersect(const Contour* other) const;

  // Stream record.
  LStream* write(LStream* s) const;
  LStream* read(LStream* s);

private:
  friend class CPath;
  friend class Segment;
  void RecomputeBounds();

  SInt32 mCurveCount;
  std::vector<Segment> mSegments;
  CRect mBounds;
  std::vector<CPoint> mVertices;
  SInt32 mWinding;
  bool mClosed;
  bool mClosedByForce;
};

// ---------------------------------------------------------------------------
// The path interface

class IPath : public IUnknown {
public:
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void Offset(double dx, double dy) = 0;
  virtual void QuadTo(double cx, double cy, double x, double y) = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3,
                       bool flag) = 0;
  virtual void GetBounds(double& top, double& left, double& bottom, double& right) = 0;
  virtual void EndPath() = 0;
  virtual void CloseSubPath() = 0;
  virtual SInt32 GetNumContours() const = 0;
  virtual SInt32 GetContourSegmentCount(SInt32 n) const = 0;
  virtual Segment* GetContourSegment(SInt32 n, SInt32 s) const = 0;
  virtual void SetCurveTolerance(SInt32 tolerance) const = 0;
  virtual SInt32 GetCurveTolerance() const = 0;
  virtual CPath* operator&(const IPath& other) = 0;
  virtual void DrawFill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes,
                        bool evenOdd) = 0;
  virtual void FlattenToPostScriptBuffer(std::string& text) = 0;
  virtual void MakePSSnippet(std::string& text, double red, double green, double blue,
                             double lineWidth, bool flip) = 0;
  virtual void MakeXMLSnippet(std::string& text) = 0;
  virtual ~IPath();
};

// Boolean operations of the working form (TaggedCPath).
typedef SInt32 TBooleanOperation;
enum : TBooleanOperation {
  kBooleanSubtractSlave = -2,  // the other path minus this one
  kBooleanNone = -1,           // nothing
  kBooleanUnite = 0,
  kBooleanIntersect = 1,
  kBooleanSubtract = 2,        // this path minus the other
  kBooleanSubtractBoth = 3,    // each subtracted from the other: the exclusive or
};

class CPath : public TUnknown<IPath> {
public:
  CPath();
  // Current start point (x, y) and the given fill rule.
  CPath(double x, double y, bool evenOdd);
  CPath(const CPath& other);
  CPath& operator=(const CPath& other);
  CPath& operator+=(CPath& other);
  ~CPath() override;

  void ClearContours();

  // Drawing operations.
  void NewSubPath();
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void QuadTo(double cx, double cy, double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3,
               bool flag) override;
  void CloseSubPath() override;
  void EndPath() override;
  CPath& operator+=(const Segment& s);
  void SetCurveTolerance(SInt32 tolerance) const override { mCurveTolerance = tolerance; }
  SInt32 GetCurveTolerance() const override { return mCurveTolerance; }

  // Access.
  SInt32 GetNumContours() const override { return SInt32(mContours.size()); }
  SInt32 GetContourSegmentCount(SInt32 n) const override;
  Segment* GetContourSegment(SInt32 n, SInt32 s) const override;
  CPoint operator[](SInt32 n) const;
  Contour* GetContour(SInt32 n) const;
  void GetStartPoint(double& x, double& y) const {
    x = mStartX;
    y = mStartY;
  }

  // Settings.
  bool IsEvenOdd() const { return mEvenOdd; }
  void SetEvenOdd(bool evenOdd) { mEvenOdd = evenOdd; }
  SInt32 GetQuadDepth() const { return mQuadDepth; }
  void SetQuadDepth(SInt32 depth) { mQuadDepth = depth; }
  SInt32 GetCurveCount() const { return mCurveCount; }
  bool IsEnded() const { return mEnded; }
  bool GetSpareFlag() const { return mSpareFlag; }
  void SetSpareFlag(bool flag) { mSpareFlag = flag; }
  SInt32 GetFlattenMethod() const { return mFlattenMethod; }
  void SetDrawHandles(bool on) { mDrawHandles = on; }
  void SetDrawAnchors(bool on) { mDrawAnchors = on; }
  void SetKnotPtProc(TPathKnotPtProc proc) { mKnotPtProc = proc; }
  void SetControlPtProc(TPathControlPtProc proc) { mControlPtProc = proc; }

  // Splitting.
  void SplitSegment(SInt32 n, SInt32 s, std::vector<Bezier>& beziers);
  void SplitCurve(double x0, double y0, const Segment& seg, double t, Segment& first,
                  Segment& second);

  // Default drawing procedures (QuickDraw on the current port).
  static void defaultKnotPtProc(double x0, double y0, double x1, double y1, double x2, double y2,
                                double x3, double y3, void* data);
  static void defaultControlPtProc(SInt32 h, SInt32 v, void* data);

  // Path stream.
  LStream* write(LStream* s) const;
  LStream* read(LStream* s);

  // Photoshop path records.
  void ReadPShopPath(const unsigned char* data, SInt32 size, SInt32 width, SInt32 height);
  void WritePShopPath(SInt32& length, SInt32 width, SInt32 height, std::string& bytes) const;

  // Text output.
  void StreamToPostScript(std::string& text);
  void FlattenToPostScriptBuffer(std::string& text) override;
  void MakePSSnippet(std::string& text, double red, double green, double blue, double lineWidth,
                     bool flip) override;
  void MakeXMLSnippet(std::string& text) override;
  void InitFromXML(const std::string* text);

  // Geometry.
  void Bounds(CRect& r) const;
  void GetBounds(double& top, double& left, double& bottom, double& right) override;
  void GetContourBounds(SInt32 n, CRect& r) const;
  CRect AbsoluteBounds() const;
  void Offset(double dx, double dy) override;
  void Transform(const CMatrix& m);
  void Scale(double sx, double sy);
  void Rotate(double degrees);
  void CalcContourWinding();
  double NearestPoint(double px, double py, double& x, double& y) const;
  bool IsContourARectangle(SInt32 n) const;
  bool IsMonotonic();
  bool Inside(double x, double y) const;
  void SortContours(bool descending);
  static CPath* Circle(double r);

  // Conversions to host shapes and regions.  The shape conversions work
  // through the host's shape service installed here (not owned; null
  // removes it).
  static void SetShapeService(IShapeService* service);
  static IShapeService* GetShapeService();
  tag_shape** PathToShape(double scale, TShapeToPathInstruction instruction) const;
  static CPath* ShapeToPath(tag_shape** shape);
  void PathToRegion(const CMatrix& m, CRegion& region);
  void SetBoxRunAround(SInt32) const {}
  void SelectNearestContour(CPoint&) {}

  // Flattening and drawing.
  void Draw(const CMatrix& m, TPathContourProc contourProc, TPathLineProc lineProc,
            TPathQuadProc quadProc, TPathCubicProc cubicProc, void* data) const;
  void DrawBezierCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                       double y3, TPathLineProc lineProc, void* data) const;
  void DrawBezierCurveRecursively(double x0, double y0, double x1, double y1, double x2, double y2,
                                  double x3, double y3, TPathLineProc lineProc, void* data) const;
  // The same subdivision with outer control legs of at most maxLeg units
  // (DrawBezierCurve uses 2), for the anti-aliased fill.
  static void FlattenCubicFinely(double x0, double y0, double x1, double y1, double x2, double y2,
                                 double x3, double y3, double maxLeg, TPathLineProc lineProc,
                                 void* data);
  static SInt32 FindMonotonicSplitPoints(double p0, double p1, double p2, double p3, double* t);
  void MonotizeSegment(const Segment& s, double x0, double y0);
  SInt32 HowManyPts2SampleAtGivenFlatness(double x0, double y0, const Segment& s, SInt32);
  CPath* FlattenCurvesForTrapezoids(bool monotize, bool addLines);
  void DrawRecursiveCurve(SInt32 x0, SInt32 y0, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2,
                          SInt32 x3, SInt32 y3, SInt32 depth);
  static void DrawLine(double x, double y);
  void splitCurveMidpoint() {}
  void FlattenSample() {}

  // Scan conversion.
  void DrawFill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes,
                bool evenOdd) override;
  // The anti-aliased fill: every pixel takes the larger of its value and the
  // share of its unit square that the path covers (0 to 255).
  void DrawAntiAliasedFill(unsigned char* mask, SInt32 width, SInt32 height, SInt32 rowBytes,
                           bool evenOdd);
  void Fill(const CMatrix& m, TPathLineProc lineProc, TPathPixelProc pixelProc, void* data);

  // Boolean operations.
  CPath* operator&(const IPath& other) override;
  CPath& operator&=(const CPath& other);
  // The general form: a new path (the caller owns the reference) holding
  // this path combined with `other`; both are read by the even-odd rule.
  CPath* Combine(const IPath& other, TBooleanOperation op) const;
  void Intersect(CPath& other);
  void intersect(CPath& other);

  // The edge walk of the fills: every line of the path transformed by `m`,
  // and every cubic flattened by DrawBezierCurve, goes to edgeProc as
  // one edge.  No closing edge is added.  A quadratic throws CException
  // "CPath::Fill does not yet support quadratic curves" (code 0) before any
  // edge is sent.
  // maxLeg > 0 flattens curves with FlattenCubicFinely instead.
  void BuildEdges(const CMatrix& m, TPathLineProc edgeProc, void* sink, double maxLeg = 0) const;

private:
  void EnsureContour();

  TPathKnotPtProc mKnotPtProc;
  TPathControlPtProc mControlPtProc;
  std::vector<std::unique_ptr<Contour>> mContours;
  double mStartX;
  double mStartY;
  mutable SInt32 mCurveTolerance;
  SInt32 mCurveCount;
  SInt32 mQuadDepth;
  SInt32 mFlattenMethod;
  bool mEnded;
  bool mSpareFlag;
  bool mEvenOdd;
  bool mDrawHandles;
  bool mDrawAnchors;
};

// Free helpers of the path subsystem.
// Twice the signed area swept by the cubic of the four points, sampled at n
// steps (the shoelace sum of the sampled polygon).
double BezArea(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3, SInt32 n);
// Base-4 logarithm.
double log4(double x);

// A quadratic curve: start, control, end.
struct curve {
  double x0, y0;
  double x1, y1;
  double x2, y2;
};
// Flattens one quadratic into 2^depth lines, moving the pen.
void FrameCurve(CPoint& pen, const curve* c, SInt32 depth, TPathLineProc lineProc, void* data);
// QuickDraw MoveTo/LineTo on the current port, coordinates truncated.
void systemLineDrawProc(double x0, double y0, double x1, double y1, void* data);
// Records a line in the CRegion (under construction) given as data.
void regionLineDrawProc(double x0, double y0, double x1, double y1, void* region);
// Draws a cubic on the current port by forward differencing in n steps.
void DrawCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3, SInt32 n, void* data);

// A new path from XML text (nothing of the text is read: the path is empty).
CPath* CreatePath(const std::string* text);
// The code of the first tag of a text.
double GetTag(std::string::const_iterator begin, std::string::const_iterator end);

// Truncation toward zero of a double into 32 bits, the limits for values out
// of range and 0 for NaN, so that no coordinate reaches an undefined conversion.
SInt32 TruncToLong(double v);
// Truncation toward zero into 16 bits with the same care (QuickDraw coordinates).
SInt16 TruncToShort(double v);
