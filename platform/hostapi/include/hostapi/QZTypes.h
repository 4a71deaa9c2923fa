// Records of the host application's plug-in interface as the module sees
// them: geometry in 16.16 fixed point, page positions, the box record and its
// frame and runaround parts, the text attribute and run records, and the
// opaque references the host hands out.
//
// The host was built for 32-bit processors and laid its records out with
// 2-byte alignment.  Here pointers and handles are native 64-bit values, so
// a record that carries one cannot keep the original byte offsets: every
// field is reached by name, and the comment beside it gives the byte offset
// it had in the 32-bit record ("@146") so that both descriptions can be
// matched.  Records without pointers keep their original offsets exactly
// (checked by static_assert below).  Nothing here is ever written to a file
// byte for byte.
#pragma once

#include "toolbox/MacTypes.h"

// ---------------------------------------------------------------------------
// Opaque references.  The host hands out numbers, never addresses of its own
// objects, and looks every number up before it uses it; a stale or invented
// number gets a neutral answer.

// A document's reference, -1 for none (the host answers -1 for document id -1).
typedef SInt32 DocRef;
constexpr DocRef kQZNoDocRef = -1;
// A document's view (its window contents), 0 for none.
typedef SInt32 QZViewRef;
// A collection of per-item data blocks (slugs), 0 for none.
typedef SInt32 QZSlugCollection;
// The picture shown in a picture box, 0 for none.
typedef SInt32 PictureViewRef;
// A document window of the host; the module only compares it with null
// until the window server of the toolbox stand-in carries document windows.
typedef void* QZWindowRef;

// A string of the host's string library (UTF-16 text owned by the host).
struct QZStringRec;
typedef QZStringRec* QZStringRef;

// A menu of the host, made and filled through the host menu group.
struct QZHostMenu;
typedef QZHostMenu* QZMenuRef;

// A file reference of the host's file group (opaque, 0 for none).
typedef SInt32 QZFileRef;

// Records the host defines and the module only passes on by address.
struct paraspec;
struct globaltxtvars;
struct colordbrec;

// Collections of per-item data blocks (slugs), by the kind the module names.
enum : SInt16 {
  kQZSlugBox = 0,        // the box's collection (item 0: the current box)
  kQZSlugBoxSecond = 1,  // the box's second collection
  kQZSlugPage = 2,       // a page of the current document (item: page number)
  kQZSlugBoxAlso = 3,    // as kQZSlugBox
  kQZSlugDocument = 4,   // the current document's collection
  kQZSlugNone = 5,
  kQZSlugItem = 6,       // the item-data collection (item 0 passed on)
};

// The type of a data block as the module passes it: the integer whose bytes
// in memory spell the code, QZSlugType("EFXS") == 0x53584645.
constexpr UInt32 QZSlugType(const char (&code)[5]) {
  return UInt32(UInt8(code[0])) | (UInt32(UInt8(code[1])) << 8) | (UInt32(UInt8(code[2])) << 16) |
         (UInt32(UInt8(code[3])) << 24);
}
static_assert(QZSlugType("EFXS") == 0x53584645u);

// ---------------------------------------------------------------------------
// Geometry.  A Fixed is 16.16 (1.0 = 0x10000).

// Rectangle, ordered top, left, bottom, right (the host's order, unlike the
// toolbox's FixedRect).
struct fixedrect {
  Fixed top;
  Fixed left;
  Fixed bottom;
  Fixed right;
};
static_assert(sizeof(fixedrect) == 16);

// Point, vertical value first.
struct fixedpoint {
  Fixed v;
  Fixed h;
};
static_assert(sizeof(fixedpoint) == 8);

// Affine matrix of the host: a kind word, then the six coefficients
// x' = a x + c y + h, y' = b x + d y + v.  The host's record was 26 bytes
// (2-byte aligned); here the coefficients are aligned, so it is copied whole
// with sizeof(xform).
struct xform {
  SInt16 kind;  // 4: a general matrix
  Fixed a;
  Fixed b;
  Fixed c;
  Fixed d;
  Fixed h;
  Fixed v;
};
enum { kQZXformGeneral = 4 };

// Position on the pages of a document (10 bytes, offsets as the host's).
struct pagenumdata {
  SInt16 spread;  // @0: spread number, from 1
  SInt16 place;   // @2: the page's place in its spread, from 0
  SInt16 pages;   // @4: number of pages in the spread
  SInt16 page;    // @6: absolute page number; above 2000 off the pages
  SInt16 master;  // @8: master page the page follows (0 for none)
};
static_assert(sizeof(pagenumdata) == 10);
enum : SInt16 {
  kQZOffPageLeft = 2001,   // left of (or above) the pages of the spread
  kQZOffPageRight = 2002,  // right of (or below) them
};

// Box frame (56 bytes, fourteen 32-bit words, offsets as the host's).
struct frameinfo {
  Fixed width;         // @0: weight in points
  UInt8 flags;         // @4: kQZFrameColorNone, kQZFrameGapNone, caps in bits 2-5
  UInt8 reserved5;
  SInt16 style;        // @6: frame style, 0 solid without a gap
  Fixed shade;         // @8: 1.0 is full strength
  SInt32 reserved12;
  SInt16 color;        // @16: colour id
  SInt16 reserved18;
  SInt32 reserved20[3];
  Fixed gapshade;      // @32
  SInt32 reserved36;
  SInt16 gapcolor;     // @40
  SInt16 reserved42;
  SInt32 reserved44[3];
};
static_assert(sizeof(frameinfo) == 56);
enum : UInt8 { kQZFrameColorNone = 0x01, kQZFrameGapNone = 0x02 };

// Runaround (text flow around the item) or clipping record.  48 bytes in
// the host's layout; its handle at @32 is a native pointer here.
struct runaroundinfo {
  SInt32 reserved0;
  UInt8 mode;          // @4: kQZRunaround... (as clipping: kQZClip...)
  UInt8 edge;          // @5: 0 outside edge only
  UInt8 invert;        // @6: non-zero inverts
  UInt8 reserved7;
  SInt32 reserved8;
  fixedrect outsets;   // @12: top, left, bottom, right outsets in points
  SInt32 reserved28;
  Handle path;         // @32: the host's outline of the runaround, or null
  UInt16 flags;        // @36: bit 2 set: not restricted to the box
  UInt16 reserved38;
  SInt32 reserved40[2];
};
enum : UInt8 {
  kQZRunaroundNone = 0,
  kQZRunaroundItem = 1,
  kQZClipItem = 1,   // picture clipped to the box
};
enum : UInt16 { kQZRunaroundNotRestricted = 0x0004 };

// Header of the host's shape record (outlines of polygon and Bezier items,
// clipping and runaround paths, shapes of the shape group), reached through
// a handle (QZShapeHandle).  The header is followed by `contourCount` 32-bit
// offsets, from the start of the record, of the contour records; their
// layout belongs to the host's shape group (hostapi/QZSlotsShapes.h).
struct tag_shape {
  UInt16 flags;         // @0: bit 11 set while the outline is incomplete
  UInt16 contourCount;  // @2
  fixedrect bounds;     // @4: bounds of the outline
  // @20: UInt32 contour offsets[contourCount]
};
static_assert(sizeof(tag_shape) == 20);
typedef tag_shape** QZShapeHandle;
enum : UInt16 { kQZShapeIncomplete = 0x0800 };


// ---------------------------------------------------------------------------
// The box record.  The host copies an item's description into a BOX that the
// module owns, the module reads or changes fields by name and writes the
// record back, and every read is followed by one release that frees the
// handles the read made (the outline handle of polygon and Bezier items, the
// two runaround paths, the picture-information handle).

// Content type (@40).
enum : UInt8 {
  kQZBoxTypeNone = 0,
  kQZBoxTypePicture = 1,
  kQZBoxTypeText = 2,
  kQZBoxTypeTextPath = 3,  // a line carrying text
  kQZBoxTypeGroup = 4,
  kQZBoxTypeSpread = 5,
};

// Shape kind of the outline (@41).  1, 2 and 4 are lines; 4, 10 and 11 keep
// their outline in the shape record whose handle is at @146.
enum : UInt8 {
  kQZShapeStraightLine = 1,
  kQZShapeOrthogonalLine = 2,
  kQZShapeBezierLine = 4,
  kQZShapeRectangle = 5,
  kQZShapeRounded = 6,
  kQZShapeOval = 7,
  kQZShapeConcave = 8,
  kQZShapeBevelled = 9,
  kQZShapePolygon = 10,
  kQZShapeBezier = 11,
};

// Flags at @4.
enum : UInt8 {
  kQZBoxTransparent = 0x01,  // background colour none
  kQZBoxLocked = 0x04,
  kQZBoxNote = 0x08,         // hidden note item
  kQZBoxNoPrint = 0x10,      // suppress printout
};
// Flags at @38 and @39.
enum : UInt8 {
  kQZAnchorKind = 0x02,       // @38 bit 1: anchored as a character (anchor state 2)
  kQZAnchorAligned = 0x04,    // @38 bit 2
  kQZFlipHorizontal = 0x80,   // @38 bit 7 (picture offsets then count the width)
  kQZFlipVertical = 0x01,     // @39 bit 0 (picture offsets then count the height)
  kQZTablePart = 0x20,        // @39 bit 5
};
// Picture flags at @387.
enum : UInt8 {
  kQZPictureKept = 0x02,      // kept across re-import
  kQZPictureNoPrint = 0x04,
  kQZPictureGreeked = 0x10,
};
// Image kind at @388.
enum : UInt8 { kQZImageColour = 0, kQZImageLineArt = 1, kQZImageGrey = 2 };
// Text flags at @393.
enum : UInt8 { kQZTextInsetsDiffer = 0x04 };

struct BOX {
  SInt32 id;                 // @0: the item's id (the host's own use)
  UInt8 flags;               // @4: kQZBoxTransparent ... kQZBoxNoPrint
  UInt8 reserved5[9];
  Fixed angle;               // @14: rotation in degrees, counter-clockwise
  Fixed skew;                // @18: horizontal skew in degrees
  UInt8 reserved22[14];
  SInt16 anchored;           // @36: non-zero when anchored in text
  UInt8 flags38;             // @38: kQZAnchorKind, kQZAnchorAligned, kQZFlipHorizontal
  UInt8 flags39;             // @39: kQZFlipVertical, kQZTablePart
  UInt8 boxtype;             // @40: kQZBoxType...
  UInt8 shapekind;           // @41: kQZShape...
  frameinfo frame;           // @42 (56 bytes)
  runaroundinfo runaround;   // @98 (48 bytes): text runaround
  union {                    // @146 (16 bytes)
    fixedrect bounds;        //   rectangular kinds: the box on its spread
    struct {
      fixedpoint start;      //   lines: start and end points on the spread
      fixedpoint end;
    } line;
    QZShapeHandle shape;     //   kinds 4, 10, 11: the outline (null after release)
  } outline;
  Fixed cornerdiameter;      // @162: rounded corners, points
  Fixed anchoroffset;        // @166: anchored baseline offset, stored negated
  UInt8 reserved170[12];
  Fixed shade;               // @182: background shade, 1.0 is full strength
  UInt8 reserved186[4];
  SInt16 color;              // @190: background colour id
  UInt8 reserved192[18];
  SInt32 tablelink;          // @210: non-zero for a table cell
  UInt8 reserved214[120];
  xform matrix;              // @334: the item's transform
  UInt8 reserved360[27];
  UInt8 picflags;            // @387: kQZPictureKept, kQZPictureNoPrint, kQZPictureGreeked
  UInt8 imagekind;           // @388: kQZImage...
  Handle info;               // @390: spreads: page entries; pictures: picture information
  UInt8 textflags;           // @393: kQZTextInsetsDiffer
  // The host keeps text and picture settings in the same bytes; here they
  // are two named parts, filled by the kind of the item.
  struct {
    Rect bounds;             // @394: bounds of the picture (absent when both halves equal)
    SInt16 color;            // @404: colour id of the picture
    Fixed shade;             // @406
    UInt8 reserved410[4];
    Fixed angle;             // @414: picture angle
    Fixed skew;              // @418: picture skew
    Fixed offseth;           // @422: picture offset, points
    Fixed offsetv;           // @426
    Fixed scaleh;            // @430: 1.0 is 100 %
    Fixed scalev;            // @434
    Fixed factorh;           // @438: auxiliary scale pair
    Fixed factorv;           // @442
    UInt8 reserved446[2];
    UInt8 extra448;          // @448
    UInt8 extra449;          // @449
  } picture;
  struct {
    Fixed insets[4];         // @398: top, left, right, bottom
    UInt8 valign;            // @423: 0 top, 1 centre, 2 bottom, 3 justified
    UInt8 insetsdiffer;      // @498: 1 when the four insets differ
    Fixed angle;             // @414 for text boxes: text angle
    Fixed skew;              // @418 for text boxes: text skew
    Fixed gutter;            // @394 for text boxes: space between columns, points
    UInt8 columns;           // @422 for text boxes: number of columns
    UInt8 flags392;          // @392 for text boxes: bits 3 and 4 the first-baseline minimum
    Fixed valignmax;         // @426 for text boxes: most space between paragraphs, points
    Fixed firstbaseline;     // @430 for text boxes: first-baseline offset, points
  } text;
  runaroundinfo clip;        // @458 (48 bytes): clipping of a picture
};

// ---------------------------------------------------------------------------
// Text records (no pointers: original offsets).

// Character attributes (88 bytes).
struct txtattrib {
  SInt16 font;          // @0: host font id
  SInt16 face;          // @2: style bits (kQZFace...)
  Fixed size;           // @4: points
  Fixed scale;          // @8: horizontal (or, with @14 bit 0, vertical) scale
  UInt8 reserved12[2];
  UInt8 scaleflags;     // @14: bit 0 the scale is vertical
  UInt8 reserved15;
  Fixed kern;           // @16
  Fixed track;          // @20
  Fixed baseline;       // @24: baseline shift, points
  UInt8 reserved28[36];
  Fixed shade;          // @64: 1.0 is full strength
  UInt8 reserved68[4];
  SInt16 color;         // @72: colour id
  UInt8 reserved74[14];
};
static_assert(sizeof(txtattrib) == 88);
enum : SInt16 {
  kQZFacePlain = 0,
  kQZFaceBold = 0x0001,
  kQZFaceItalic = 0x0002,
  kQZFaceUnderline = 0x0004,
};

// Paragraph attributes (136 bytes).
struct paraattrib {
  UInt8 flags0;         // @0: bit 2 auto leading, bit 5 rule above, bit 6 rule below
  UInt8 flags1;         // @1
  UInt8 reserved2;
  UInt8 bytes3[3];      // @3..5
  UInt8 reserved6[6];
  Fixed leftindent;     // @12
  Fixed firstindent;    // @16
  Fixed rightindent;    // @20
  Fixed leading;        // @24
  Fixed spacebefore;    // @28
  Fixed spaceafter;     // @32
  UInt8 reserved36[4];
  Fixed aboveweight;    // @40
  SInt16 abovestyle;    // @44
  SInt16 reserved46;
  Fixed aboveshade;     // @48
  UInt8 reserved52[4];
  SInt16 abovecolor;    // @56
  UInt8 reserved58[14];
  Fixed aboveleft;      // @72
  Fixed aboveright;     // @76
  Fixed aboveposition;  // @80
  Fixed belowweight;    // @84
  SInt16 belowstyle;    // @88
  SInt16 reserved90;
  Fixed belowshade;     // @92
  UInt8 reserved96[4];
  SInt16 belowcolor;    // @100
  UInt8 reserved102[14];
  Fixed belowleft;      // @116
  Fixed belowright;     // @120
  Fixed belowposition;  // @124
  SInt16 paraword;      // @128
  UInt8 reserved130[6];
};
static_assert(sizeof(paraattrib) == 136);

// One style run or paragraph run of a story: an attribute id and a length
// in characters; runs follow each other from position 0.
struct txtrec {
  UInt32 attrib;
  SInt32 length;
};
typedef txtrec pararec;
static_assert(sizeof(txtrec) == 8);

// Line layout record of a text box (64 bytes).
struct losrec {
  SInt32 start;         // @0: first character of the line
  SInt32 length;        // @4: characters on the line
  Fixed top;            // @8: top of the line in the box, points
  Fixed height;         // @12
  Fixed width;          // @16
  Fixed baseline;       // @20
  SInt32 overflow;      // @24: kQZLineOverflow on a line that does not fit
  UInt8 reserved28[36];
};
static_assert(sizeof(losrec) == 64);
constexpr SInt32 kQZLineOverflow = 0x7CCCCCCC;

// Selection handles record passed to the host's screen group (24 bytes).
struct QZBoxHandleRec {
  SInt32 box;           // @0
  SInt16 handle;        // @4
  SInt16 mode;          // @6
  SInt32 h;             // @8
  SInt32 v;             // @12
  UInt8 draw;           // @16
  UInt8 erase;          // @17
  UInt8 reserved18[6];
};
static_assert(sizeof(QZBoxHandleRec) == 24);

// The older selection handles record the module builds it from.
struct handleid {
  SInt32 reserved0;
  SInt32 box;           // @4
  SInt16 handle;        // @8
  SInt16 mode;          // @10
  SInt32 h;             // @12
  SInt32 v;             // @16
  UInt8 draw;           // @20
  UInt8 erase;          // @21
  SInt16 reserved22;
};
static_assert(sizeof(handleid) == 24);

// Document settings record (the host's document preferences); the module
// reads one bit of it.
struct QZDocSettings {
  UInt8 flags0;
  UInt8 flags1;
  UInt8 flags2;         // @2: kQZDocSettingsNumbers
  UInt8 reserved3[61];
};
enum : UInt8 { kQZDocSettingsNumbers = 0x02 };

// The pair the host's lock query takes.
struct QZLockQuery {
  SInt32 kind;          // 12: a document
  DocRef reference;
};
enum { kQZLockQueryDocument = 12 };
