// Private to the host stand-in: the images of the host's graphics library
// (image containers) that services hand to the module, kept by the host until
// the module releases them; and the objects of the host's rendering of
// boxes into images: image-rendering settings with their canvas and flags,
// tiles handed to the module's tile callback, and host pixel maps.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "hostapi/QZSlots.h"
#include "PictureInternal.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "hostapp/Render.h"

struct QZImageContainerRec {
  hostapp::PixelMap pixels;   // 32-bit pixels, bytes A R G B
  // A picture file's container holds the host's decoding of the picture
  // itself (bytes R G B A, straight alpha), shared with the host's other
  // readers of the picture: `pixels` then holds its size alone.
  std::shared_ptr<const hostapp::PictureImage> picture;
  // The QuickDraw picture of a colour picture's container holds the picture
  // as the screen shows it (its frame at 72 dpi) rather than its every
  // pixel: made when first asked for.
  bool screenPicture = false;
  std::shared_ptr<const hostapp::PictureImage> screen;
  SInt32 references = 1;
  // Pixels of four ink bytes C, M, Y, K, delivered as they are (A R G B
  // pixels are delivered as R G B A).
  bool inks = false;
  // The resolution of a picture file's pixels (dots per inch), carried
  // into the QuickDraw picture of the container.
  double hres = 72.0;
  double vres = 72.0;
};

// The canvas of a rendering: its pixel size, resolution and scale, where it
// lies on the spread and which of its rows the image holds, and the colour
// it is painted with first.
struct QZXCanvasRec {
  double width = 0;           // pixels; 0 until set
  double height = 0;
  double hres = 72.0;         // dots per inch; pixels per point = scale * res / 72
  double vres = 72.0;
  double hscale = 1.0;
  double vscale = 1.0;
  bool originSet = false;     // otherwise the box's own top-left
  double originH = 0;         // spread point at the canvas's top-left, points
  double originV = 0;
  bool rowsSet = false;       // otherwise every row
  double firstRow = 0;
  double rowCount = 0;
  QZXColor background{0x10000, 0x10000, 0, 0, {0, 0, 0}, 0};  // opaque white
};

// Rendering flags by their setter's slot.
struct QZXImageFlagsRec {
  std::map<int, UInt8> values;
};

struct QZXImageInfoRec {
  QZXCanvasRec canvas;
  QZXImageFlagsRec flags;
  UInt32 kind = 0;
};

// One tile of an image during the tile callback: `rows` rows of `width`
// 32-bit pixels, bytes R G B A, rowBytes apart.
struct VQTile {
  SInt32 width = 0;
  SInt32 rows = 0;
  SInt32 rowBytes = 0;
  std::vector<UInt8> bytes;
};

namespace hostapp {

// The ICC colour-space signature ('GRAY', 'RGB ', 'CMYK', 'Lab ') of a
// picture file as the host reports it to modules: from a TIFF's photometric
// interpretation, a PNG's colour type, the components of a JPEG frame, the
// header of a Photoshop document, Scitex CT file or raster EPS; otherwise
// from the kind of picture the box says it holds.
UInt32 PictureColourSpace(const std::string& path, const Picture& picture);

// The picture kind the box record reports for a picture of the document's
// kind 0 whose file is one the host decodes itself (JPEG, PNG, TIFF, BMP,
// Photoshop, Scitex CT) and which has a pixel of colour: the host knows it
// is no line art (kPictureKindColourKnown), as its QuickDraw picture shows
// too; otherwise the document's kind, 0 leaving the picture's kind to what
// its QuickDraw picture shows.  Such a picture's container holds it as the
// host shows it on screen (see picture131).
constexpr UInt8 kPictureKindColourKnown = 3;
UInt8 RecordedPictureKind(const std::string& path, const Picture& picture);

// A new image holding `pixels` (one reference, the module's); null when it
// cannot be made.
QZImageRef NewImage(QZHost& host, PixelMap pixels);
// The image behind a reference the module passes, or null for one the host
// never gave out or that was released.
QZImageContainerRec* FindImage(QZHost& host, QZImageRef ref);
// Drops one reference; the image goes with the last.  False for an unknown
// reference.
bool ReleaseImage(QZHost& host, QZImageRef ref);
// Drops every image, rendering settings object and pixel map of a host that
// goes away.
void ForgetImages(QZHost& host);

// ---- rendering settings ----------------------------------------------------------
QZXImageInfoRef NewImageInfo(QZHost& host);
QZXImageInfoRec* FindImageInfo(QZHost& host, QZXImageInfoRef ref);
bool ReleaseImageInfo(QZHost& host, QZXImageInfoRef ref);
// The canvas and flags of a live settings object, or null.
QZXCanvasRec* FindCanvas(QZHost& host, QZXCanvasRef ref);
QZXImageFlagsRec* FindFlags(QZHost& host, QZXImageFlagsRef ref);
// Settings objects the module has not released.
SInt32 LiveImageInfoCount(QZHost& host);

// ---- tiles ---------------------------------------------------------------------------
// A tile is live while the tile callback that received it runs.
void BeginTile(QZHost& host, VQTile* tile);
void EndTile(QZHost& host, VQTile* tile);
bool IsLiveTile(QZHost& host, const VQTile* tile);

// ---- host pixel maps -----------------------------------------------------------------
// A new pixel map of `format` (kQZPixMap...) over `bounds`, pixels cleared;
// null for another format, an empty or too large rectangle, or no memory.
SavedPixMapHandle NewSavedPixMap(QZHost& host, SInt16 format, const Rect& bounds);
// The record of a pixel map the host gave out and has not disposed of, or null.
savedpixmap* FindSavedPixMap(QZHost& host, SavedPixMapHandle handle);
bool DisposeSavedPixMap(QZHost& host, SavedPixMapHandle handle);
// Pixel maps given out and not yet disposed of.
SInt32 LiveSavedPixMapCount(QZHost& host);
// Images given out and not yet released.
SInt32 LiveImageCount(QZHost& host);

}  // namespace hostapp
