// Typed descriptors of the host services of shapes, documents, windows, view, tool modes, cursor and undo
// (included by QZSlots.h after its macros).
//
// Host shapes.  A shape is a Memory Manager handle whose record starts with
// a 16-bit flags word and the 16-bit contour count, then the bounds of the
// outline as a fixedrect (bytes 4-19) and a table of 32-bit offsets from the
// start of the record to each contour's record (tag_shape, hostapi/QZTypes.h).
// A contour record is a flags byte (kQZContour...), a kind byte, two
// reserved bytes, the 32-bit count of its entries (three per point when
// kQZContourAllCurves is set, else one per point) and its points; a point is
// a 32-bit kind (0 corner, 2 and 4 curve points) and three fixedpoints:
// the control point of the curve entering it, the anchor, the control point
// of the curve leaving it.  Coordinates are 16.16 points.  Shapes are
// filled by the even-odd rule.
#pragma once

// A contour record: flags, kind, two reserved bytes, the entry count, then
// the points (kind and three fixedpoints each).
struct QZShapeContour {
  UInt8 flags;          // @0: kQZContour...
  UInt8 kind;           // @1: 32 for a spline contour
  UInt16 reserved2;
  UInt32 count;         // @4: entries: three per point with kQZContourAllCurves
  // @8: QZShapePoint points[]
};
static_assert(sizeof(QZShapeContour) == 8);
struct QZShapePoint {
  SInt32 kind;          // 0 corner, 2 and 4 curve points
  fixedpoint incoming;  // control point of the curve entering the point
  fixedpoint anchor;
  fixedpoint outgoing;  // control point of the curve leaving it
};
static_assert(sizeof(QZShapePoint) == 28);
// Point kinds.
enum : SInt32 { kQZPointCorner = 0, kQZPointCurve = 2, kQZPointSmooth = 4 };
enum : UInt8 {
  kQZContourClosed = 0x01,
  kQZContourAllCurves = 0x20,   // every point a curve point; three entries a point
  kQZContourOwnKinds = 0x40,    // the points carry their own kinds
};

// A host shape answered with the host's result code (slot 88).
struct QZShapeAnswer {
  SInt32 result;       // 0 when the shape was made
  tag_shape** shape;   // the new shape, owned by the caller; null on failure
};

namespace qzslot {

// ---- spline shapes (the path conversions) ------------------------------------
// A new contour of `kind` (32: a spline contour) at the end of the shape:
// its index, -1 when it could not be made.
QZ_SLOT(shape1_newcontour, shape, 1, SInt32(tag_shape** shape, SInt32 kind))
// Inserts a point of `kind` before point `index` of a contour (index =
// count appends); answers the index of the inserted point, -1 on failure.
QZ_SLOT(shape2_insertpoint, shape, 2,
        SInt32(tag_shape** shape, SInt32 contour, SInt32 index, SInt32 kind, const fixedpoint* incoming,
               const fixedpoint* anchor, const fixedpoint* outgoing))
QZ_SLOT(shape3_closecontour, shape, 3, SInt32(tag_shape** shape, SInt32 contour))
QZ_SLOT(shape4_contourflags, shape, 4, UInt8(tag_shape** shape, SInt32 contour))
// The entry count of a contour's record (three per point for all-curve
// contours); 0 for a contour that does not exist.
QZ_SLOT(shape5_contourcount, shape, 5, SInt32(tag_shape** shape, SInt32 contour))
QZ_SLOT(shape6_pointkind, shape, 6, SInt32(tag_shape** shape, SInt32 contour, SInt32 point))
// The three positions of a point, each 64 bits: y in the low, x in the high
// 32 bits; 0 when written.
QZ_SLOT(shape7_pointpositions, shape, 7,
        SInt32(tag_shape** shape, SInt32 contour, SInt32 point, UInt64* positions))
QZ_SLOT(shape8_isclosed, shape, 8, UInt8(tag_shape** shape, SInt32 contour))
QZ_SLOT(shape9_iswellformed, shape, 9, UInt8(tag_shape** shape))
// Repairs what makes a shape ill formed (bounds, contours without points);
// 0 on success.
QZ_SLOT(shape10_normalize, shape, 10, SInt32(tag_shape** shape))

// ---- shapes as outlines ----------------------------------------------------------
// The bounds of a shape into *bounds; 0 on success.
QZ_SLOT(shape26_bbox, shape, 26, SInt32(tag_shape** shape, fixedrect* bounds))
// The shape as a new QuickDraw region (a, b, c: 0, 0, 1); null on failure.
QZ_SLOT(shape45_toregion, shape, 45, RgnHandle(tag_shape** shape, SInt32 a, SInt32 b, SInt32 c))
// The outline of a QuickDraw region as a new shape (a, b, c: 0x3333,
// 0x10000, 0); null on failure.
QZ_SLOT(shape46_fromregion, shape, 46, tag_shape**(RgnHandle region, Fixed a, Fixed b, SInt32 c))
// Transforms the shape in place by the matrix; 0 on success.
QZ_SLOT(shape47_transform, shape, 47, SInt32(tag_shape** shape, const xform* m))
// Replaces *shape by a new copy of it; 0 on success.
QZ_SLOT(shape55_copy, shape, 55, SInt32(tag_shape*** shape))
// Set operations into `result` (a shape the caller made): the low byte of
// the answer is 1 on success.
QZ_SLOT(shape56_difference, shape, 56, SInt32(tag_shape** a, tag_shape** b, tag_shape** result))
QZ_SLOT(shape57_intersection, shape, 57, SInt32(tag_shape** a, tag_shape** b, tag_shape** result))
QZ_SLOT(shape58_union, shape, 58, SInt32(tag_shape** a, tag_shape** b, tag_shape** result))
// Disposes of *shape and clears it; 0 on success.
QZ_SLOT(shape60_dispose, shape, 60, SInt32(tag_shape*** shape))
// Low byte 1 when the shape encloses nothing.
QZ_SLOT(shape61_isempty, shape, 61, SInt32(tag_shape** shape))
// Moves the shape by dx, dy (16.16); 0 on success.
QZ_SLOT(shape65_offset, shape, 65, SInt32(tag_shape** shape, Fixed dx, Fixed dy))
// A new empty shape, null on failure.
QZ_SLOT(shape66_new, shape, 66, tag_shape**())
// The shape becomes the rectangle; 0 on success.
QZ_SLOT(shape73_setrect, shape, 73, SInt32(tag_shape** shape, const fixedrect* rect))
// A new shape of the rectangle, null on failure.
QZ_SLOT(shape74_newrect, shape, 74, tag_shape**(const fixedrect* rect))
// Maps the shape from the rectangle `from` onto `to`; 0 on success.
QZ_SLOT(shape79_map, shape, 79, SInt32(tag_shape** shape, const fixedrect* from, const fixedrect* to))
// The outline of a box inset by `inset` (16.16; mode 2), as a new shape in
// the host's outline space (one point right of and below spread
// coordinates).
QZ_SLOT(shape88_boxshape, shape, 88, QZShapeAnswer(SInt32 box, Fixed inset, SInt32 mode))

// ---- documents, windows and view -----------------------------------------------------
// The document shown by a window: *value (preset -1) receives a number the
// document group's slot 87 turns into the document id.
QZ_SLOT(project23_windowdoc, project, 23, SInt32(QZWindowRef window, SInt32 zero, SInt32* value))
QZ_SLOT(doc87_docofvalue, doc, 87, SInt16(SInt32 value))
// The id of the index-th open document (from 0), -1 past the last.
QZ_SLOT(getsetdoc10_nthdoc, getsetdoc, 10, SInt16(SInt16 index))
// Fills a host file reference with the host's preferences folder; 0 on success.
QZ_SLOT(doc64_prefsfolder, doc, 64, SInt32(QZFileRef file))
// The reference number of the current document's open file; 0 on success.
QZ_SLOT(file10_docrefnum, file, 10, SInt32(SInt16* refNum))
// The dates (seconds since 1904, local time) and Finder information of a file
// named by volume, directory and length-prefixed name (null skips one); 0 on
// success.
QZ_SLOT(file2_getinfo, file, 2,
        SInt32(SInt16 volume, SInt32 directory, const unsigned char* name, UInt32* created,
               UInt32* modified, FInfo* info, SInt32 zero))
// The window with the keyboard focus, and setting it.
QZ_SLOT(screen16_focuswindow, screen, 16, SInt32(QZWindowRef* window))
QZ_SLOT(screen17_setfocus, screen, 17, SInt32(QZWindowRef window))
// A local window position (16.16 pixels, with the spread origin set) as a
// position on the spread in the host's outline space (16.16 points, one point
// right of and below spread coordinates).
QZ_SLOT(geometry22_window2spread, geometry, 22, SInt32(const fixedpoint* in, fixedpoint* out))

// ---- cursor and undo ---------------------------------------------------------------------
// -1: the busy cursor; 0: the arrow.
QZ_SLOT(cursor1_setcursor, cursor, 1, SInt32(SInt32 cursor))
// 1 stops undo recording once more, 0 resumes it once.
QZ_SLOT(undo14_freeze, undo, 14, SInt32(SInt32 freeze))

}  // namespace qzslot
