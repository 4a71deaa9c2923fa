// Typed descriptors of the host services of rendering of a box's layout into
// images delivered tile by tile, and host pixel maps (included by QZSlots.h
// after its macros).
//
// A rendering goes so: the module retains the host's image-rendering
// settings (ltxic slot 1), takes their canvas and flags, sets the flags, the
// canvas background, size, resolution and scale and the image kind, asks the
// picture group to render a box's layout into a new image (picture slot 92),
// and has the image's tiles delivered to a callback of its own (image
// container slot 10), full-width tiles from the top of the image down.  Each
// tile is read through the tile table.  The image and the settings are
// released afterwards.
#pragma once

#include <cstddef>

#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

// An image of the host's graphics library (an image container); the module
// releases what it is given with image-container slot 1.
struct QZImageContainerRec;
typedef QZImageContainerRec* QZImageRef;

// The host's image-rendering settings, their canvas and their flags: opaque
// references the host hands out (null for none).
struct QZXImageInfoRec;
typedef QZXImageInfoRec* QZXImageInfoRef;
struct QZXCanvasRec;
typedef QZXCanvasRec* QZXCanvasRef;
struct QZXImageFlagsRec;
typedef QZXImageFlagsRec* QZXImageFlagsRef;

// One tile of an image, valid during the tile callback only.
struct VQTile;

// The callback that receives the tiles of an image, one call per tile, top
// tile first; `index` counts the tiles from 0, `refcon` is what the module
// passed along.  No exception may leave it.
typedef void (*VQTileProc)(VQTile* tile, UInt32 index, void* refcon);

// Colour record of the canvas background, passed by value.  The module
// passes {1.0, 1.0, 0, 0}: opaque white.
struct QZXColor {
  Fixed alpha;       // 1.0 opaque, 0 transparent
  Fixed level;       // grey level of space 0: 1.0 white, 0 black
  SInt16 space;      // 0 grey level; 1 RGB from `components`
  SInt16 reserved;
  UInt16 components[3];  // red, green, blue for space 1
  UInt16 reserved2;
};

// Image kind the module asks for ('PSDX').
constexpr UInt32 kQZXImageKindPixels = 0x50534458;
// Image kinds of the page's inks: pictures the host draws itself (EPS) are
// drawn in those inks.  'CMYK': each 32-bit pixel of a tile is four bytes
// C, M, Y, K, ink amounts (0 no ink); 'GRAY': the bytes of a tile's pixel
// are the grey three times, then 255.
constexpr UInt32 kQZXImageKindCMYKInks = 0x434D594B;
constexpr UInt32 kQZXImageKindGreyInks = 0x47524159;
// Image kind of the coverage of the box's drawing ('COVR'): how much of
// each pixel the box paints, from 0 (nothing: what lies beneath the box
// shows) to 255 (all of it) - its background, frame and text, its picture
// by the picture's transparency, and an EPS picture where Ghostscript
// paints (white included; nothing where the file paints nothing) -
// whatever the canvas background.  The bytes of a tile's pixel are the
// coverage three times, then 255, as a 'GRAY' image's are its grey.  It is
// the alpha of the box's drawing in colour on a clear canvas.  An ink
// image ('CMYK', 'GRAY') of the same canvas is the box's drawing over
// white (no ink) by that coverage: where the box shows an EPS picture
// alone (a box without background), its inks are the picture's inks
// times the coverage, and where the coverage is 0 they are no ink.
constexpr UInt32 kQZXImageKindCoverage = 0x434F5652;

// Host pixel-map formats: the low six bits are the bits per pixel.
enum : SInt16 {
  kQZPixMapDirect32 = 0x1060,   // 32-bit pixels, bytes A R G B
  kQZPixMapGrey8 = 0x1208,      // 8-bit grey levels
  kQZPixMapIndexed8 = 0x1088,   // 8-bit indices into the system colours
  kQZPixMapBitmap1 = 0x1081,    // 1-bit black and white
};

// A host pixel map (a "saved pixel map").  The host allocates it and hands
// out a handle to it, which QuickDraw also takes as a PixMapHandle: the
// record starts with a QuickDraw pixel map.  The pixels belong to the host.
struct savedpixmap {
  PixMap pixmap;        // @0: the QuickDraw pixel map
  SInt32 reserved64;
  UInt8 locked;         // @68: non-zero while the pixels are locked for access
  UInt8 reserved69[3];
};
static_assert(offsetof(savedpixmap, locked) == 68);
typedef savedpixmap** SavedPixMapHandle;

namespace qzslot {

// ---- image-rendering settings (ltxic) ---------------------------------------
// Retains a settings object for the module (*info); 0 on success.
QZ_SLOT(ltxic1_retaininfo, ltxic, 1, SInt32(QZXImageInfoRef* info))
// Releases what slot 1 retained.
QZ_SLOT(ltxic2_releaseinfo, ltxic, 2, SInt32(QZXImageInfoRef info))
QZ_SLOT(ltxic3_getcanvas, ltxic, 3, SInt32(QZXImageInfoRef info, QZXCanvasRef* canvas))
// The kind of image a rendering makes (kQZXImageKindPixels).
QZ_SLOT(ltxic8_setimagekind, ltxic, 8, SInt32(QZXImageInfoRef info, UInt32 kind))
QZ_SLOT(ltxic9_getflags, ltxic, 9, SInt32(QZXImageInfoRef info, QZXImageFlagsRef* flags))
// Where the canvas lies: the spread point (points) at its top-left corner.
// Without it the canvas starts at the top-left of the rendered box.
QZ_SLOT(ltxic12_setcanvasorigin, ltxic, 12, SInt32(QZXCanvasRef canvas, double h, double v))
// The rows of the canvas a rendering delivers: rows [first, first + count)
// of the whole canvas, so that renderings of successive rows stack into the
// canvas exactly.  Without it every row.
QZ_SLOT(ltxic14_setcanvasrows, ltxic, 14, SInt32(QZXCanvasRef canvas, double first, double count))
QZ_SLOT(ltxic16_setcanvaswidth, ltxic, 16, SInt32(QZXCanvasRef canvas, double width))
QZ_SLOT(ltxic18_setcanvasheight, ltxic, 18, SInt32(QZXCanvasRef canvas, double height))
QZ_SLOT(ltxic20_sethres, ltxic, 20, SInt32(QZXCanvasRef canvas, double dpi))
QZ_SLOT(ltxic22_setvres, ltxic, 22, SInt32(QZXCanvasRef canvas, double dpi))
// Scale of the rendering (1.0 is one pixel per point at 72 dpi).
QZ_SLOT(ltxic24_sethscale, ltxic, 24, SInt32(QZXCanvasRef canvas, double scale))
QZ_SLOT(ltxic26_setvscale, ltxic, 26, SInt32(QZXCanvasRef canvas, double scale))
QZ_SLOT(ltxic30_setbackcolor, ltxic, 30, SInt32(QZXCanvasRef canvas, QZXColor colour))
// Flag setters: each sets one rendering flag to `value`.
QZ_SLOT(ltxic38_setflag, ltxic, 38, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic42_setflag, ltxic, 42, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic46_setflag, ltxic, 46, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic48_setflag, ltxic, 48, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic62_setflag, ltxic, 62, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic70_setflag, ltxic, 70, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic77_clearflags, ltxic, 77, SInt32(QZXImageFlagsRef flags))
QZ_SLOT(ltxic79_setflag, ltxic, 79, SInt32(QZXImageFlagsRef flags, UInt8 value))
QZ_SLOT(ltxic83_setflag, ltxic, 83, SInt32(QZXImageFlagsRef flags, UInt8 value))

// ---- rendering a box's layout -------------------------------------------------
// Renders the layout of `box` with the settings into a new image (*image),
// which the module releases; 0 on success.
QZ_SLOT(picture92_layouttoimage, picture, 92,
        SInt32(SInt32 box, QZXImageInfoRef info, QZImageRef* image))

// ---- host pixel maps (bitmap) ---------------------------------------------------
// Disposes of a host pixel map and its pixels.
QZ_SLOT(bitmap2_dispose, bitmap, 2, SInt32(SavedPixMapHandle pixmap))
// Locks the pixels and answers the address of the pixel map record (null for
// a handle the host never gave out).
QZ_SLOT(bitmap3_lock, bitmap, 3, PixMapPtr(SavedPixMapHandle pixmap, SInt32 zero))
QZ_SLOT(bitmap4_unlock, bitmap, 4, SInt32(SavedPixMapHandle pixmap))
// A new pixel map of `format` over `bounds`, its pixels cleared (white for
// the indexed and grey kinds, transparent black for 32 bits); null when it
// cannot be made.
QZ_SLOT(bitmap9_allocpixmap, bitmap, 9,
        SavedPixMapHandle(SInt16 format, const Rect* bounds, SInt16 a, SInt32 b, SInt32 c, SInt16 d,
                          SInt32 e))

// ---- images and tiles of the graphics library -------------------------------------
// Releases an image (one reference); 0 on success.
QZ_LIBSLOT(vqic1_release, imagecontainer, 1, SInt32(QZImageRef image))
// Pixel width and height of an image; 0 on success.
QZ_LIBSLOT(vqic3_width, imagecontainer, 3, SInt32(QZImageRef image, UInt32* width))
QZ_LIBSLOT(vqic4_height, imagecontainer, 4, SInt32(QZImageRef image, UInt32* height))
// Delivers the area (x, y, width, height in pixels) of the image as
// full-width tiles of 32-bit pixels, top tile first, to `proc`; 0 on
// success.
QZ_LIBSLOT(vqic10_settiledata, imagecontainer, 10,
           SInt32(QZImageRef image, double x, double y, double width, double height, VQTileProc proc,
                  void* refcon))
// Pixel width and height of a tile; 0 on success.
QZ_LIBSLOT(vqtile0_width, tile, 0, SInt32(VQTile* tile, UInt32* width))
QZ_LIBSLOT(vqtile1_height, tile, 1, SInt32(VQTile* tile, UInt32* height))
// Address of row `row` of a tile: its width's 32-bit pixels, bytes R G B A;
// null outside the tile.
QZ_LIBSLOT(vqtile2_rowaddress, tile, 2, UInt8*(VQTile* tile, UInt32 row))

}  // namespace qzslot
