// The owner of one host shape (an outline as the host computes it, for
// instance a box's), with the set operations the module needs to build
// mattes and regions from outlines.  The host does the geometry; the object
// only holds the handle and disposes of it.
#pragma once

#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "hostapi/QZTypes.h"

class ZVGShape {
public:
  ZVGShape();                          // a new empty shape
  explicit ZVGShape(fixedrect& r);     // the rectangle
  explicit ZVGShape(CRect& r);         // the rectangle, edges truncated to 16.16
  explicit ZVGShape(tag_shape** shape);  // a copy of a host shape (null: a new empty one)
  ~ZVGShape();
  ZVGShape(const ZVGShape&) = delete;
  ZVGShape& operator=(const ZVGShape&) = delete;

  ZVGShape& operator=(tag_shape** const& shape);  // a copy of a host shape
  ZVGShape& operator=(fixedrect const& r);         // the shape becomes the rectangle
  ZVGShape& operator=(CRect const& r);
  ZVGShape& operator=(CRegion const& region);      // the outline of a QuickDraw region

  // Union, intersection, difference; a combination the host refuses leaves
  // the shape unchanged.
  ZVGShape& operator+=(ZVGShape const& other);
  ZVGShape& operator&=(ZVGShape const& other);
  ZVGShape& operator-=(ZVGShape const& other);

  bool IsEmpty() const;
  void bbox(fixedrect& r) const;
  void bbox(CRect& r) const;
  CRect bbox() const;

  // Moves by dx, dy (16.16 fixed).
  void Offset(SInt32 dx, SInt32 dy);
  // Maps the shape from its bounds onto target.
  void Map(CRect& target);
  void Transform(xform m);
  // The shape as a QuickDraw region; with snap the shape is first mapped
  // onto its bounds rounded outwards to whole points at the top left and
  // truncated at the bottom right.
  CRegion GetRegion(bool snap);

  // The host handle, still owned by the object (null only where the host
  // gave none).
  tag_shape** GetShape() const { return mShape; }

private:
  // Combines with other through a host set operation.
  template <class Op>
  ZVGShape& Combine(ZVGShape const& other);
  void Dispose();

  tag_shape** mShape;
};
