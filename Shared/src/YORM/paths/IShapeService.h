// The host application's spline shapes, as the path conversions use them:
// the least set of operations CPath::PathToShape and CPath::ShapeToPath need
// of the host's shape function group.  The host layer implements it over
// the group and installs it with CPath::SetShapeService; until then the
// conversions have no shapes to work with (PathToShape answers null and
// ShapeToPath an empty path).
//
// A shape holds contours; a contour holds points; each point carries three
// 16.16 fixed-point positions (incoming control, anchor, outgoing control)
// and a kind: 0 corner, 2 and 4 the two curve-point kinds.  A contour's
// flags byte has bit 5 (0x20) set when every point is a curve point and the
// contour record counts three entries per point, and bit 6 (0x40) set when
// the points carry their own kinds.
#pragma once

#include "toolbox/MacTypes.h"

struct tag_shape;

// Kinds used by the conversions.
enum : SInt32 {
  kShapeSplineContour = 32,
  kShapeCornerPoint = 0,
  kShapeCurvePoint = 2,
  kShapeSmoothCurvePoint = 4,
};
enum : UInt8 { kShapeAllCurvePoints = 0x20, kShapeOwnPointKinds = 0x40 };

class IShapeService {
public:
  virtual ~IShapeService();

  // A new empty spline shape, or null.
  virtual tag_shape** NewShape() = 0;
  // A new contour of the kind in the shape: its index, or -1.
  virtual SInt32 NewContour(tag_shape** shape, SInt32 kind) = 0;
  // Inserts a point into a contour at `index` with a kind and its three
  // positions; answers the index of the inserted point.
  virtual SInt32 InsertPoint(tag_shape** shape, SInt32 contour, SInt32 index, SInt32 kind,
                             const FixedPoint& incoming, const FixedPoint& anchor,
                             const FixedPoint& outgoing) = 0;
  // Closes a contour.
  virtual void CloseContour(tag_shape** shape, SInt32 contour) = 0;

  // The shape record's contour count (its second 16-bit field).
  virtual SInt32 ContourCount(tag_shape** shape) = 0;
  // The count held by a contour's record (three per point when flags bit 5
  // is set).
  virtual SInt32 ContourRecordCount(tag_shape** shape, SInt32 contour) = 0;
  virtual UInt8 ContourFlags(tag_shape** shape, SInt32 contour) = 0;
  virtual SInt32 PointKind(tag_shape** shape, SInt32 contour, SInt32 point) = 0;
  // The three positions of a point (incoming control, anchor, outgoing
  // control), each a 64-bit value with y in the low and x in the high 32 bits.
  virtual void PointPositions(tag_shape** shape, SInt32 contour, SInt32 point, UInt64 positions[3]) = 0;
  virtual bool IsContourClosed(tag_shape** shape, SInt32 contour) = 0;

  virtual bool IsWellFormed(tag_shape** shape) = 0;
  // 0 on success.
  virtual SInt32 Normalize(tag_shape** shape) = 0;
  virtual void DisposeShape(tag_shape** shape) = 0;
  virtual FixedRect Bounds(tag_shape** shape) = 0;
};
