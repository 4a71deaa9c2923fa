#include "HostShapes.h"

#include "HostState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

#include <clipper.hpp>

#include "toolbox/QDOffscreen.h"

namespace hostapp {

namespace {

constexpr size_t kHeaderSize = sizeof(tag_shape);
constexpr size_t kContourHeaderSize = sizeof(QZShapeContour);
constexpr size_t kPointSize = sizeof(QZShapePoint);
// The largest record the host writes (a shape of the most points fits).
constexpr size_t kMaxRecordSize = size_t(64) << 20;
// Lines a curve is cut into where the host flattens it.
constexpr int kCurveSteps = 16;
// The distance of a cubic's control points from its ends that draws a
// quarter of a circle.
constexpr double kKappa = 0.5522847498307936;
// Region coordinates are 16 bits: outlines are held inside this range.
constexpr double kRegionLimit = 32000.0;

struct PointF {
  double x = 0;
  double y = 0;
};


PointF FromPoint(const fixedpoint& p) { return {FromFixed(p.h), FromFixed(p.v)}; }
fixedpoint ToPoint(double x, double y) { return fixedpoint{ToFixed(y), ToFixed(x)}; }

Fixed AddFixed(Fixed a, Fixed b) {
  const SInt64 s = SInt64(a) + SInt64(b);
  return Fixed(std::clamp<SInt64>(s, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
}

QZShapePoint Corner(double x, double y) {
  const fixedpoint p = ToPoint(x, y);
  return QZShapePoint{kQZPointCorner, p, p, p};
}

// The cubic from point a to point b of a contour.
struct Cubic {
  PointF p0, p1, p2, p3;
};

Cubic SideBetween(const QZShapePoint& a, const QZShapePoint& b) {
  return Cubic{FromPoint(a.anchor), FromPoint(a.outgoing), FromPoint(b.incoming), FromPoint(b.anchor)};
}

PointF At(const Cubic& c, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
  return {a * c.p0.x + b * c.p1.x + d * c.p2.x + e * c.p3.x, a * c.p0.y + b * c.p1.y + d * c.p2.y + e * c.p3.y};
}

// The parameters in (0, 1) where one coordinate of a cubic has an extreme.
void Extremes(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
  // Derivative / 3: a t^2 + b t + c.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) ts.push_back(t);
  };
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) keep(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double r = std::sqrt(disc);
  keep((-b + r) / (2 * a));
  keep((-b - r) / (2 * a));
}

struct BoundsAccumulator {
  bool any = false;
  double top = 0, left = 0, bottom = 0, right = 0;
  void Add(const PointF& p) {
    if (!any) {
      top = bottom = p.y;
      left = right = p.x;
      any = true;
      return;
    }
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
};

// The polygon of a contour with curves cut into kCurveSteps lines.
std::vector<PointF> Flatten(const ShapeContour& c) {
  std::vector<PointF> out;
  const size_t n = c.points.size();
  if (n == 0) return out;
  out.push_back(FromPoint(c.points[0].anchor));
  const size_t sides = c.Closed() ? n : n - 1;
  for (size_t s = 0; s < sides; ++s) {
    const size_t j = (s + 1) % n;
    const QZShapePoint& a = c.points[s];
    const QZShapePoint& b = c.points[j];
    if (c.CurveInto(j)) {
      const Cubic cubic = SideBetween(a, b);
      for (int k = 1; k <= kCurveSteps; ++k) out.push_back(At(cubic, double(k) / kCurveSteps));
    } else {
      out.push_back(FromPoint(b.anchor));
    }
  }
  return out;
}

double PolygonArea(const std::vector<PointF>& pts) {
  double area = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % pts.size()];
    area += a.x * b.y - b.x * a.y;
  }
  return area / 2;
}


// A closed contour of the four corners of a rectangle, clockwise on a page
// whose y axis points down.
ShapeContour RectContour(double top, double left, double bottom, double right) {
  ShapeContour c;
  c.flags = kQZContourOwnKinds | kQZContourClosed;
  c.points = {Corner(left, top), Corner(right, top), Corner(right, bottom), Corner(left, bottom)};
  return c;
}

// A smooth point of a closed curve contour.
QZShapePoint Smooth(double x, double y, double inX, double inY, double outX, double outY) {
  return QZShapePoint{kQZPointSmooth, ToPoint(inX, inY), ToPoint(x, y), ToPoint(outX, outY)};
}

// A rounded rectangle (radius 0: the rectangle; half the smaller side: an
// oval's ends).
ShapeContour RoundedContour(double top, double left, double bottom, double right, double radius) {
  radius = std::clamp(radius, 0.0, std::min(right - left, bottom - top) / 2);
  if (radius <= 0) return RectContour(top, left, bottom, right);
  const double k = radius * kKappa;
  ShapeContour c;
  c.flags = kQZContourOwnKinds | kQZContourClosed;
  auto curveEnd = [](double x, double y, double inX, double inY) {
    const fixedpoint a = ToPoint(x, y);
    return QZShapePoint{kQZPointCurve, ToPoint(inX, inY), a, a};
  };
  auto curveStart = [](double x, double y, double outX, double outY) {
    const fixedpoint a = ToPoint(x, y);
    return QZShapePoint{kQZPointCorner, a, a, ToPoint(outX, outY)};
  };
  // Each corner: a straight side arrives, the arc leaves, the arc ends.
  c.points = {
      curveStart(left + radius, top, left + radius, top),
      curveStart(right - radius, top, right - radius + k, top),
      curveEnd(right, top + radius, right, top + radius - k),
      curveStart(right, bottom - radius, right, bottom - radius + k),
      curveEnd(right - radius, bottom, right - radius + k, bottom),
      curveStart(left + radius, bottom, left + radius - k, bottom),
      curveEnd(left, bottom - radius, left, bottom - radius + k),
      curveStart(left, top + radius, left, top + radius - k),
  };
  // The first point ends the arc of the top-left corner.
  c.points[0].kind = kQZPointCurve;
  c.points[0].incoming = ToPoint(left + radius - k, top);
  return c;
}

ShapeContour OvalContour(double top, double left, double bottom, double right) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = (right - left) / 2, ry = (bottom - top) / 2;
  const double kx = rx * kKappa, ky = ry * kKappa;
  ShapeContour c;
  c.flags = kQZContourOwnKinds | kQZContourClosed;
  c.points = {
      Smooth(cx, top, cx - kx, top, cx + kx, top),
      Smooth(right, cy, right, cy - ky, right, cy + ky),
      Smooth(cx, bottom, cx + kx, bottom, cx - kx, bottom),
      Smooth(left, cy, left, cy + ky, left, cy - ky),
  };
  return c;
}

// The area of the oval in `b` (its bounds) deeper than `inset` from its edge:
// the area a frame of that width stroked along the outline and clipped to it
// leaves (every point at least the inset from the outline), bounded by the
// oval's inner parallel curve with the loops it makes where the inset
// passes the outline's tightest curvature taken out.  An ellipse of
// semi-axes shortened by the inset is not that area: between the axes it
// reaches nearer the outline, into the frame.  Made of straight sides, the
// outline taken as 512 points on it (a hundredth of a point or less inside
// it for ovals up to 600 points across) moved inward by the inset.  No
// contour where nothing lies that deep.
std::vector<ShapeContour> OvalInsetContours(const RectD& b, double inset) {
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  const double rx = (b.right - b.left) / 2, ry = (b.bottom - b.top) / 2;
  std::vector<ShapeContour> out;
  if (!(rx > 0 && ry > 0) || !(inset < std::min(rx, ry))) return out;
  constexpr int kSides = 512;
  ClipperLib::Path outline;
  outline.reserve(kSides);
  for (int i = 0; i < kSides; ++i) {
    const double t = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / kSides;
    outline.emplace_back(ClipperLib::cInt(ToFixed(cx + rx * std::cos(t))), ClipperLib::cInt(ToFixed(cy + ry * std::sin(t))));
  }
  ClipperLib::ClipperOffset offset;
  offset.AddPath(outline, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths inner;
  offset.Execute(inner, -inset * 65536.0);
  for (const ClipperLib::Path& path : inner) {
    if (path.size() < 3) continue;
    ShapeContour c;
    c.flags = kQZContourOwnKinds | kQZContourClosed;
    for (const ClipperLib::IntPoint& p : path) c.points.push_back(Corner(FromFixed(Fixed(p.X)), FromFixed(Fixed(p.Y))));
    out.push_back(std::move(c));
  }
  return out;
}

// The contour of an item's own points: a side is a curve where either of its
// control points leaves its anchor.
ShapeContour PointsContour(const std::vector<PathPoint>& points, bool closed) {
  ShapeContour c;
  c.flags = UInt8(kQZContourOwnKinds | (closed ? kQZContourClosed : 0));
  const size_t n = points.size();
  for (size_t j = 0; j < n; ++j) {
    const PathPoint& p = points[j];
    QZShapePoint q{kQZPointCorner, ToPoint(p.in.x, p.in.y), ToPoint(p.anchor.x, p.anchor.y),
                   ToPoint(p.out.x, p.out.y)};
    if (j > 0 || closed) {
      const PathPoint& prev = points[(j + n - 1) % n];
      if (!(prev.out == prev.anchor) || !(p.in == p.anchor)) q.kind = kQZPointCurve;
    }
    c.points.push_back(q);
  }
  return c;
}

std::vector<PathPoint> InsetPoints(const std::vector<PathPoint>& pts, const RectD& b, double inset) {
  // The points are scaled about the centre of their bounds so that the
  // bounds move in by `inset` on every side.
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  const double sx = b.Width() > 0 ? std::max(b.Width() - 2 * inset, 0.0) / b.Width() : 1.0;
  const double sy = b.Height() > 0 ? std::max(b.Height() - 2 * inset, 0.0) / b.Height() : 1.0;
  auto map = [&](const PointD& p) { return PointD{cx + (p.x - cx) * sx, cy + (p.y - cy) * sy}; };
  std::vector<PathPoint> out;
  out.reserve(pts.size());
  for (const PathPoint& p : pts) out.push_back(PathPoint{map(p.in), map(p.anchor), map(p.out)});
  return out;
}

RectD PointsBounds(const std::vector<PathPoint>& pts) {
  RectD r;
  bool any = false;
  for (const PathPoint& p : pts) {
    for (const PointD& q : {p.in, p.anchor, p.out}) {
      if (!any) {
        r = RectD{q.y, q.x, q.y, q.x};
        any = true;
      }
      r.top = std::min(r.top, q.y);
      r.bottom = std::max(r.bottom, q.y);
      r.left = std::min(r.left, q.x);
      r.right = std::max(r.right, q.x);
    }
  }
  return r;
}

// Reads `size` bytes at `offset` of the record, false past its end.
template <class T>
bool ReadAt(const UInt8* base, size_t size, size_t offset, T* out) {
  if (offset > size || size - offset < sizeof(T)) return false;
  std::memcpy(out, base + offset, sizeof(T));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Contours.

UInt32 ShapeContour::EntryCount() const {
  const UInt32 n = UInt32(points.size());
  return (flags & kQZContourAllCurves) != 0 ? n * 3 : n;
}

bool ShapeContour::CurveInto(size_t j) const {
  if (points.empty() || j >= points.size()) return false;
  if (j == 0 && !Closed()) return false;
  if ((flags & kQZContourOwnKinds) != 0) {
    const SInt32 kind = points[j].kind;
    return kind == kQZPointCurve || kind == kQZPointSmooth;
  }
  return (flags & kQZContourAllCurves) != 0;
}

// ---------------------------------------------------------------------------
// Records.

bool ReadShape(Handle h, HostShape* out) {
  if (h == nullptr || out == nullptr || !IsHandleValid(h) || *h == nullptr) return false;
  const Size handleSize = GetHandleSize(h);
  if (handleSize < Size(kHeaderSize)) return false;
  const size_t size = size_t(handleSize);
  const UInt8* base = reinterpret_cast<const UInt8*>(*h);
  tag_shape header;
  std::memcpy(&header, base, kHeaderSize);
  const size_t count = header.contourCount;
  const size_t tableEnd = kHeaderSize + 4 * count;
  if (tableEnd > size) return false;
  HostShape shape;
  shape.flags = header.flags;
  shape.contours.resize(count);
  for (size_t i = 0; i < count; ++i) {
    UInt32 offset = 0;
    std::memcpy(&offset, base + kHeaderSize + 4 * i, 4);
    QZShapeContour ch;
    if (offset < tableEnd || !ReadAt(base, size, offset, &ch)) return false;
    ShapeContour& c = shape.contours[i];
    c.flags = ch.flags;
    c.kind = ch.kind;
    size_t points = ch.count;
    if ((ch.flags & kQZContourAllCurves) != 0) {
      if (points % 3 != 0) return false;
      points /= 3;
    }
    const size_t first = size_t(offset) + kContourHeaderSize;
    if (first > size || points > (size - first) / kPointSize) return false;
    c.points.resize(points);
    if (points > 0) std::memcpy(c.points.data(), base + first, points * kPointSize);
  }
  *out = std::move(shape);
  return true;
}

namespace {

// The bytes of a record, or false when the shape is too large to write.
bool Encode(const HostShape& s, std::vector<UInt8>* bytes) {
  if (s.contours.size() > kMaxShapeContours) return false;
  size_t total = kHeaderSize + 4 * s.contours.size();
  for (const ShapeContour& c : s.contours) {
    if (c.points.size() > kMaxShapePoints) return false;
    total += kContourHeaderSize + c.points.size() * kPointSize;
    if (total > kMaxRecordSize) return false;
  }
  bytes->assign(total, 0);
  UInt8* base = bytes->data();
  tag_shape header;
  header.flags = s.flags;
  header.contourCount = UInt16(s.contours.size());
  header.bounds = ShapeBounds(s);
  std::memcpy(base, &header, kHeaderSize);
  size_t at = kHeaderSize + 4 * s.contours.size();
  for (size_t i = 0; i < s.contours.size(); ++i) {
    const ShapeContour& c = s.contours[i];
    const UInt32 offset = UInt32(at);
    std::memcpy(base + kHeaderSize + 4 * i, &offset, 4);
    QZShapeContour ch;
    ch.flags = c.flags;
    ch.kind = c.kind;
    ch.reserved2 = 0;
    ch.count = c.EntryCount();
    std::memcpy(base + at, &ch, kContourHeaderSize);
    at += kContourHeaderSize;
    if (!c.points.empty()) std::memcpy(base + at, c.points.data(), c.points.size() * kPointSize);
    at += c.points.size() * kPointSize;
  }
  return true;
}

}  // namespace

Handle NewShapeRecord(const HostShape& s) {
  std::vector<UInt8> bytes;
  if (!Encode(s, &bytes)) return nullptr;
  Handle h = NewHandle(Size(bytes.size()));
  if (h == nullptr) return nullptr;
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

bool WriteShape(Handle h, const HostShape& s) {
  if (h == nullptr || !IsHandleValid(h)) return false;
  std::vector<UInt8> bytes;
  if (!Encode(s, &bytes)) return false;
  SetHandleSize(h, Size(bytes.size()));
  if (MemError() != noErr || GetHandleSize(h) != Size(bytes.size())) return false;
  std::memcpy(*h, bytes.data(), bytes.size());
  return true;
}

// ---------------------------------------------------------------------------
// Geometry.

fixedrect ShapeBounds(const HostShape& s) {
  BoundsAccumulator acc;
  std::vector<double> ts;
  for (const ShapeContour& c : s.contours) {
    const size_t n = c.points.size();
    if (n == 0) continue;
    for (const QZShapePoint& p : c.points) acc.Add(FromPoint(p.anchor));
    const size_t sides = c.Closed() ? n : n - 1;
    for (size_t side = 0; side < sides; ++side) {
      const size_t j = (side + 1) % n;
      if (!c.CurveInto(j)) continue;
      const Cubic cubic = SideBetween(c.points[side], c.points[j]);
      ts.clear();
      Extremes(cubic.p0.x, cubic.p1.x, cubic.p2.x, cubic.p3.x, ts);
      Extremes(cubic.p0.y, cubic.p1.y, cubic.p2.y, cubic.p3.y, ts);
      for (double t : ts) acc.Add(At(cubic, t));
    }
  }
  if (!acc.any) return fixedrect{0, 0, 0, 0};
  return fixedrect{ToFixed(acc.top), ToFixed(acc.left), ToFixed(acc.bottom), ToFixed(acc.right)};
}

bool ShapeIsEmpty(const HostShape& s) {
  for (const ShapeContour& c : s.contours) {
    if (c.points.size() < 2) continue;
    if (std::fabs(PolygonArea(Flatten(c))) > 1e-9) return false;
  }
  return true;
}

HostShape RectShape(const fixedrect& r) {
  HostShape s;
  const double top = FromFixed(std::min(r.top, r.bottom)), bottom = FromFixed(std::max(r.top, r.bottom));
  const double left = FromFixed(std::min(r.left, r.right)), right = FromFixed(std::max(r.left, r.right));
  s.contours.push_back(RectContour(top, left, bottom, right));
  return s;
}

void TransformShape(HostShape& s, const Affine& m) {
  auto map = [&](fixedpoint& p) {
    const PointD q = m.Apply(PointD{FromFixed(p.h), FromFixed(p.v)});
    p = ToPoint(q.x, q.y);
  };
  for (ShapeContour& c : s.contours)
    for (QZShapePoint& p : c.points) {
      map(p.incoming);
      map(p.anchor);
      map(p.outgoing);
    }
}

void OffsetShape(HostShape& s, Fixed dx, Fixed dy) {
  auto move = [&](fixedpoint& p) {
    p.h = AddFixed(p.h, dx);
    p.v = AddFixed(p.v, dy);
  };
  for (ShapeContour& c : s.contours)
    for (QZShapePoint& p : c.points) {
      move(p.incoming);
      move(p.anchor);
      move(p.outgoing);
    }
}

void MapShape(HostShape& s, const fixedrect& from, const fixedrect& to) {
  const double fw = FromFixed(from.right) - FromFixed(from.left);
  const double fh = FromFixed(from.bottom) - FromFixed(from.top);
  const double tw = FromFixed(to.right) - FromFixed(to.left);
  const double th = FromFixed(to.bottom) - FromFixed(to.top);
  Affine m;
  m.a = fw != 0 ? tw / fw : 1.0;
  m.d = fh != 0 ? th / fh : 1.0;
  m.tx = FromFixed(to.left) - FromFixed(from.left) * m.a;
  m.ty = FromFixed(to.top) - FromFixed(from.top) * m.d;
  TransformShape(s, m);
}

// ---------------------------------------------------------------------------
// Items.

HostShape RecordOutline(const Item& item) {
  HostShape s;
  if (item.points.empty()) {
    const RectD& b = item.bounds;
    s.contours.push_back(RectContour(b.top, b.left, b.bottom, b.right));
    return s;
  }
  s.contours.push_back(PointsContour(item.points, item.shape != Shape::BezierLine));
  return s;
}

namespace {

HostShape ItemAreaAt(const Document& doc, const Item& item, double inset, int depth) {
  HostShape s;
  if (item.kind == ItemKind::Group) {
    if (depth > 32) return s;
    bool first = true;
    for (SInt32 id : item.members) {
      const Item* member = doc.FindItem(id);
      if (member == nullptr) continue;
      const HostShape m = ItemAreaAt(doc, *member, inset, depth + 1);
      if (first) {
        s = m;
        first = false;
      } else {
        HostShape joined;
        if (CombineShapes(s, m, ShapeOperation::Union, &joined)) s = std::move(joined);
      }
    }
    return s;
  }
  const RectD& b = item.bounds;
  switch (item.shape) {
    case Shape::Line: {
      // A line's area is its stroke: a band of the line's width (1 point at
      // least) along it.
      const double half = std::max(item.frame.width, 1.0) / 2;
      const double dx = item.end.x - item.start.x, dy = item.end.y - item.start.y;
      const double len = std::hypot(dx, dy);
      if (len <= 0) return s;
      const double nx = -dy / len * half, ny = dx / len * half;
      ShapeContour c;
      c.flags = kQZContourOwnKinds | kQZContourClosed;
      c.points = {Corner(item.start.x + nx, item.start.y + ny), Corner(item.end.x + nx, item.end.y + ny),
                  Corner(item.end.x - nx, item.end.y - ny), Corner(item.start.x - nx, item.start.y - ny)};
      s.contours.push_back(c);
      return s;
    }
    case Shape::BezierLine:
      // An open outline encloses nothing.
      if (!item.points.empty()) s.contours.push_back(PointsContour(item.points, false));
      break;
    case Shape::Polygon:
    case Shape::Bezier:
      if (!item.points.empty()) {
        const RectD pb = PointsBounds(item.points);
        if (pb.Width() - 2 * inset <= 0 || pb.Height() - 2 * inset <= 0) return s;
        s.contours.push_back(PointsContour(InsetPoints(item.points, pb, inset), true));
        break;
      }
      [[fallthrough]];
    case Shape::Rectangle:
    case Shape::Rounded:
    case Shape::Oval: {
      const double top = b.top + inset, left = b.left + inset, bottom = b.bottom - inset, right = b.right - inset;
      if (bottom <= top || right <= left) return s;
      if (item.shape == Shape::Oval && inset > 0) {
        for (ShapeContour& c : OvalInsetContours(b, inset)) s.contours.push_back(std::move(c));
      } else if (item.shape == Shape::Oval)
        s.contours.push_back(OvalContour(top, left, bottom, right));
      else if (item.shape == Shape::Rounded)
        s.contours.push_back(RoundedContour(top, left, bottom, right, item.cornerRadius - inset));
      else
        s.contours.push_back(RectContour(top, left, bottom, right));
      break;
    }
  }
  TransformShape(s, ItemMatrix(item));
  return s;
}

}  // namespace

HostShape ItemArea(const Document& doc, const Item& item, double inset) {
  return ItemAreaAt(doc, item, inset, 0);
}

// ---------------------------------------------------------------------------
// Set operations.
//
// The host combines shapes on their outlines flattened into polygons, in the
// 16.16 units of the records, with a polygon-clipping library: the answer
// is a shape of corner points, exact for polygons and within the
// flattening for curves.  Both shapes are read by the even-odd rule.

namespace {

ClipperLib::Paths Polygons(const HostShape& s) {
  ClipperLib::Paths out;
  for (const ShapeContour& c : s.contours) {
    if (c.points.size() < 2) continue;
    ClipperLib::Path poly;
    for (const PointF& p : Flatten(c)) poly.emplace_back(ClipperLib::cInt(ToFixed(p.x)), ClipperLib::cInt(ToFixed(p.y)));
    out.push_back(std::move(poly));
  }
  return out;
}

}  // namespace

bool CombineShapes(const HostShape& a, const HostShape& b, ShapeOperation op, HostShape* out) {
  if (out == nullptr) return false;
  // An empty operand decides the result by itself.
  const bool emptyA = ShapeIsEmpty(a), emptyB = ShapeIsEmpty(b);
  if (emptyA || emptyB) {
    switch (op) {
      case ShapeOperation::Union: *out = emptyA ? b : a; break;
      case ShapeOperation::Intersection: *out = HostShape{}; break;
      case ShapeOperation::Difference: *out = emptyB ? a : HostShape{}; break;
    }
    return true;
  }
  try {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(Polygons(a), ClipperLib::ptSubject, true);
    clipper.AddPaths(Polygons(b), ClipperLib::ptClip, true);
    const ClipperLib::ClipType type = op == ShapeOperation::Union          ? ClipperLib::ctUnion
                                      : op == ShapeOperation::Intersection ? ClipperLib::ctIntersection
                                                                           : ClipperLib::ctDifference;
    ClipperLib::Paths solution;
    if (!clipper.Execute(type, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd)) return false;
    HostShape result;
    result.flags = a.flags;
    for (const ClipperLib::Path& poly : solution) {
      if (poly.size() < 3) continue;
      ShapeContour c;
      c.flags = UInt8(kQZContourOwnKinds | kQZContourClosed);
      for (const ClipperLib::IntPoint& p : poly) {
        // The points came from 16.16 values and the library only takes
        // points where sides cross, which lie within their range.
        const fixedpoint f{Fixed(p.Y), Fixed(p.X)};
        c.points.push_back(QZShapePoint{kQZPointCorner, f, f, f});
      }
      result.contours.push_back(std::move(c));
    }
    *out = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Regions.

namespace {

// A port of the host's own for building regions, so that the module's
// current port (its pen, an open region) is never touched.
CGrafPtr RegionPort() {
  static GWorldPtr sWorld = nullptr;
  if (sWorld == nullptr) {
    const Rect bounds{0, 0, 1, 1};
    if (NewGWorld(&sWorld, 1, &bounds, nullptr, nullptr, 0) != noErr) sWorld = nullptr;
  }
  return sWorld;
}

SInt16 RegionCoord(double v) { return SInt16(std::trunc(std::clamp(v, -kRegionLimit, kRegionLimit))); }

}  // namespace

RgnHandle ShapeToRegion(const HostShape& s) {
  CGrafPtr port = RegionPort();
  if (port == nullptr) return nullptr;
  RgnHandle result = NewRgn();
  RgnHandle outline = NewRgn();
  if (result == nullptr || outline == nullptr) {
    if (result) DisposeRgn(result);
    if (outline) DisposeRgn(outline);
    return nullptr;
  }
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(port, nullptr);
  for (const ShapeContour& c : s.contours) {
    if (c.points.size() < 2) continue;
    const std::vector<PointF> pts = Flatten(c);
    OpenRgn();
    MoveTo(RegionCoord(pts[0].x), RegionCoord(pts[0].y));
    for (size_t i = 1; i < pts.size(); ++i) LineTo(RegionCoord(pts[i].x), RegionCoord(pts[i].y));
    LineTo(RegionCoord(pts[0].x), RegionCoord(pts[0].y));
    CloseRgn(outline);
    // Contours inside contours are holes: the shape fills by the even-odd rule.
    XorRgn(result, outline, result);
  }
  SetGWorld(savedPort, savedDevice);
  DisposeRgn(outline);
  return result;
}

namespace {

struct RectRuns {
  // Runs still open, by their left and right edges: the top of the run and
  // the bottom it has reached.
  std::map<std::pair<SInt16, SInt16>, std::pair<SInt16, SInt16>> open;
  std::vector<Rect> done;
};

OSStatus CollectRect(UInt16 message, RgnHandle, const Rect* rect, void* data) {
  if (message != kQDRegionToRectsMsgParse || rect == nullptr) return noErr;
  RectRuns* runs = static_cast<RectRuns*>(data);
  const auto key = std::make_pair(rect->left, rect->right);
  auto it = runs->open.find(key);
  if (it != runs->open.end() && it->second.second == rect->top) {
    it->second.second = rect->bottom;
    return noErr;
  }
  if (it != runs->open.end()) {
    runs->done.push_back(Rect{it->second.first, rect->left, it->second.second, rect->right});
    runs->open.erase(it);
  }
  runs->open.emplace(key, std::make_pair(rect->top, rect->bottom));
  return noErr;
}

}  // namespace

HostShape RegionToShape(RgnHandle region) {
  HostShape s;
  if (region == nullptr) return s;
  RectRuns runs;
  QDRegionToRects(region, kQDParseRegionFromTopLeft, &CollectRect, &runs);
  for (const auto& [key, span] : runs.open) runs.done.push_back(Rect{span.first, key.first, span.second, key.second});
  std::sort(runs.done.begin(), runs.done.end(), [](const Rect& a, const Rect& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  for (const Rect& r : runs.done) s.contours.push_back(RectContour(r.top, r.left, r.bottom, r.right));
  return s;
}

}  // namespace hostapp
