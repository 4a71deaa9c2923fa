// Private to the host stand-in: the host's shapes (outlines of items, and
// the shapes of the shape group) as records in Memory Manager handles, and
// the geometry the shape group does on them.
//
// The record (tag_shape, hostapi/QZTypes.h; contours and points,
// hostapi/QZSlotsShapes.h) is read into a HostShape, changed, and written
// back whole; every write recomputes the bounds at bytes 4-19.  Reading
// checks every count and offset against the handle's size, so a handle that
// is not a shape record is refused instead of read past its end.
#pragma once

#include <vector>

#include "hostapi/QZSlots.h"
#include "hostapp/Document.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

namespace hostapp {

struct ShapeContour {
  UInt8 flags = kQZContourOwnKinds;
  UInt8 kind = 32;
  std::vector<QZShapePoint> points;

  bool Closed() const { return (flags & kQZContourClosed) != 0; }
  // Entries the record counts: three a point for all-curve contours.
  UInt32 EntryCount() const;
  // Whether the side entering point j (the closing side for j = 0) is a
  // curve.
  bool CurveInto(size_t j) const;
};

struct HostShape {
  UInt16 flags = 0;
  std::vector<ShapeContour> contours;
};

// The most contours a record counts (its count is 16 bits) and the most
// points a shape the host makes may hold.
constexpr size_t kMaxShapeContours = 0xFFFF;
constexpr size_t kMaxShapePoints = size_t(1) << 20;

// ---- records --------------------------------------------------------------------
// Reads a shape record; false when `h` is not a live handle holding one.
bool ReadShape(Handle h, HostShape* out);
// A new handle holding the shape, null without memory.
Handle NewShapeRecord(const HostShape& s);
// Replaces the handle's record by the shape; false without memory.
bool WriteShape(Handle h, const HostShape& s);

// ---- geometry -------------------------------------------------------------------
// The bounds of the outline (curves by their extremes); all zero without
// points.
fixedrect ShapeBounds(const HostShape& s);
// Whether the shape encloses no area.
bool ShapeIsEmpty(const HostShape& s);
// A rectangle (its corners ordered whatever the order of the edges given).
HostShape RectShape(const fixedrect& r);
// Every position through m, rounded to 16.16.
void TransformShape(HostShape& s, const Affine& m);
void OffsetShape(HostShape& s, Fixed dx, Fixed dy);
// Maps the shape from the rectangle `from` onto `to`, each axis by itself;
// an axis along which `from` has no extent is only moved.
void MapShape(HostShape& s, const fixedrect& from, const fixedrect& to);

// ---- items ------------------------------------------------------------------------
// The outline a box record carries for polygon and Bezier items: the item's
// points in spread coordinates, before the item's matrix.
HostShape RecordOutline(const Item& item);
// The area of a box on its spread after its matrix, inset by `inset` points
// (a negative inset grows it); groups as the union of their members.
HostShape ItemArea(const Document& doc, const Item& item, double inset);

// ---- set operations ---------------------------------------------------------------
// Union, intersection and difference on the outlines flattened into
// polygons, by the even-odd rule; the result is made of corner points.
enum class ShapeOperation { Union, Intersection, Difference };
// False when the combination could not be made.
bool CombineShapes(const HostShape& a, const HostShape& b, ShapeOperation op, HostShape* out);

// ---- regions -----------------------------------------------------------------------
// A new QuickDraw region of the shape (one pixel a point), null on failure.
RgnHandle ShapeToRegion(const HostShape& s);
// The outline of a region: one rectangle contour for each run of equal
// rectangles of its bands.
HostShape RegionToShape(RgnHandle region);

}  // namespace hostapp
