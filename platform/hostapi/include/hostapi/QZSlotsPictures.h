// Typed descriptors of the host services of fixed-point geometry, box geometry and pictures in boxes
// (included by QZSlots.h after its macros).
#pragma once

#include <cstddef>
#include <cstring>

#include "toolbox/QDPictures.h"

// An image of the host's graphics library (an image container), released
// with image-container slot 1 (the same declaration as the rendering area's).
struct QZImageContainerRec;
typedef QZImageContainerRec* QZImageRef;

// The host's polygon in 16.16 points, reached through a handle: a 16-bit
// size (the bytes of the whole polygon, 18 + 8 per point), its bounds as
// top, left, bottom, right (bytes 2 to 17, on 2-byte alignment), then its
// points as fixedpoint (vertical first) from byte 18, the first point
// repeated at the end.  Read the bounds with QZPolygonBounds, never through a
// pointer to the packed field.
#pragma pack(push, 2)
struct fixedpolygon {
  SInt16 polySize;      // @0
  fixedrect polyBBox;   // @2
};
#pragma pack(pop)
static_assert(sizeof(fixedpolygon) == 18);
constexpr size_t kQZPolygonHeader = 18;

inline fixedrect QZPolygonBounds(const fixedpolygon* poly) {
  fixedrect r;
  std::memcpy(&r, reinterpret_cast<const char*>(poly) + 2, sizeof r);
  return r;
}
inline void QZSetPolygonBounds(fixedpolygon* poly, const fixedrect& r) {
  std::memcpy(reinterpret_cast<char*>(poly) + 2, &r, sizeof r);
}

// A link of a picture to its file, handed out by the host's file-link group
// (opaque, 0 for none).
typedef SInt32 QZLinkRef;

// The link record (302 bytes, the host's offsets on 2-byte alignment).
#pragma pack(push, 2)
struct QZLinkRecord {
  SInt16 size;          // @0: set to 302 by the caller
  SInt16 reserved2;
  SInt16 kind;          // @4: 1 for a file on a volume
  UInt8 reserved6[20];
  Str255 name;          // @26: the file's name, length-prefixed
  UInt8 reserved282[12];
  SInt32 directory;     // @294: the folder's directory id
  SInt16 volume;        // @298: the volume reference number
  SInt16 reserved300;
};
#pragma pack(pop)
static_assert(sizeof(QZLinkRecord) == 302);
static_assert(offsetof(QZLinkRecord, name) == 26);
static_assert(offsetof(QZLinkRecord, directory) == 294);
static_assert(offsetof(QZLinkRecord, volume) == 298);

// The import request of the import filter (a handle): a 16-bit kind (1),
// the file's volume and its folder's directory id, then the file's full
// colon path as a length-prefixed string from byte 8.
#pragma pack(push, 2)
struct QZImportRequest {
  SInt16 kind;          // @0: 1
  SInt16 volume;        // @2
  SInt32 directory;     // @4
  // @8: the path, length-prefixed
};
#pragma pack(pop)
static_assert(sizeof(QZImportRequest) == 8);

namespace qzslot {

// ---- fixed-point rectangles ---------------------------------------------------
// Sets r from its edges given left, top, right, bottom.
QZ_SLOT(fixedrect1_set, fixedrect, 1, SInt32(fixedrect* r, Fixed left, Fixed top, Fixed right, Fixed bottom))
// Moves r by (dh, dv).
QZ_SLOT(fixedrect3_offset, fixedrect, 3, SInt32(fixedrect* r, Fixed dh, Fixed dv))
// The intersection of a and b into *result; non-zero when they meet.
QZ_SLOT(fixedrect7_intersect, fixedrect, 7,
        SInt32(const fixedrect* a, const fixedrect* b, fixedrect* result))
// A fixedrect as a QuickDraw Rect (edges truncated toward zero, kept in 16
// bits), and back.
QZ_SLOT(fixedrect8_toxrect, fixedrect, 8, SInt32(const fixedrect* f, Rect* r))
QZ_SLOT(fixedrect9_fromxrect, fixedrect, 9, SInt32(const Rect* r, fixedrect* f))
// Scales r about the origin by a 16.16 factor.
QZ_SLOT(fixedrect10_scale, fixedrect, 10, SInt32(fixedrect* r, Fixed scale))

// ---- geometry -------------------------------------------------------------------
// Moves a polygon (points and bounds) by (dh, dv).
QZ_SLOT(geometry5_offsetpoly, geometry, 5, SInt32(fixedpolygon** poly, Fixed dh, Fixed dv))
// Maps every point of a polygon through a transform and recomputes its bounds.
QZ_SLOT(geometry8_mappoly, geometry, 8, SInt32(fixedpolygon** poly, const xform* m))
// A new polygon (the caller disposes of the handle) of the rectangle with
// the transform's linear part applied about the rectangle's top-left corner;
// null when it cannot be made.
QZ_SLOT(geometry9_rectpoly, geometry, 9,
        fixedpolygon**(Fixed top, Fixed left, Fixed bottom, Fixed right, const xform* m))
// Addresses of transforms the host keeps for a box (valid until the next
// call of the same service for the same box), in the host's page
// coordinates: the box's own transform (twice: slot 12 for points of the
// box, slot 13 for polygons of its picture), and the picture's transform
// from picture space (the scaled picture's points, its corner at the origin)
// to the page before the box's transform.  Null for an unknown box.
QZ_SLOT(geometry12_boxxform, geometry, 12, xform*(SInt32 box))
QZ_SLOT(geometry13_boxmatrix, geometry, 13, xform*(SInt32 box))
QZ_SLOT(geometry17_picturexform, geometry, 17, xform*(SInt32 box))
// The picture's matrix: a point of the picture at 100 % (its points, its
// corner at the origin) to the page where the host draws it, through the
// picture's scale, skew, rotation and offset and then the box's transform.
// Kept like the transforms above; null for an unknown box.
QZ_SLOT(geometry18_picturematrix, geometry, 18, xform*(SInt32 box))
// Maps *in through m into *out (in and out may be the same point).
QZ_SLOT(geometry23_mappoint, geometry, 23, SInt32(const fixedpoint* in, const xform* m, fixedpoint* out))

// ---- boxes ------------------------------------------------------------------------
// The bounding box of an item as drawn (after rotation, skew and flips; a
// line with its width), in the host's page coordinates, which lie one point
// right of and below the spread coordinates of the box record.
QZ_SLOT(box64_bbox, box, 64, SInt32(SInt32 box, fixedrect* r, UInt8 mode, SInt16 flags))

// ---- pictures ---------------------------------------------------------------------
// The state of the file of a box's picture (the host's numbering).
QZ_SLOT(picture6_status, picture, 6, SInt16(SInt32 box, UInt8 flag))
// The colour space of a picture's file as an ICC colour-space signature
// ('RGB ', 'GRAY', 'CMYK', 'Lab ').
QZ_SLOT(picture102_colorspace, picture, 102, SInt32(PictureViewRef view, UInt32* space))
// A new image container holding the picture's pixels (the caller releases it
// with image-container slot 1).
QZ_SLOT(picture131_container, picture, 131, SInt32(PictureViewRef view, QZImageRef* container))
// The type of the picture's file as an OSType ('TIFF', 'JPEG', 'PNGf',
// 'BMPf', 'PDF ', 'EPSF', 'PICT'; '????' for a type the host does not know).
QZ_SLOT(picture133_filetype, picture, 133, SInt32(PictureViewRef view, UInt32* type))
// A new host file reference of the picture's file (released with file slot 45).
QZ_SLOT(picture136_fileref, picture, 136, SInt32(PictureViewRef view, QZFileRef* file))
// A QuickDraw picture (version 2) of an image container into *pic, a new
// handle the caller owns.
QZ_SLOT(xvr8_picture, xvr, 8, SInt32(QZImageRef container, PicHandle* pic))

// ---- file links and import -----------------------------------------------------------
// The link of a box's picture to its file into *link (0 when it has none).
QZ_SLOT(xio2_link, xio, 2, SInt32(SInt32 box, QZLinkRef* link, SInt32 kind))
QZ_SLOT(xio3_release, xio, 3, SInt32(QZLinkRef link))
// Fills a link record whose size field the caller has set to 302.
QZ_SLOT(xio13_linkrecord, xio, 13, SInt32(QZLinkRef link, QZLinkRecord* record))
// Imports the file an import request names into the current picture box.
QZ_SLOT(filter9_import, filter, 9, SInt16(Handle request, SInt32 zero))

}  // namespace qzslot
