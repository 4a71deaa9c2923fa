// Rendering of a box's layout (or of a page region through a box) by the
// host into host pixel maps, whole or as a stack of horizontal bands.
//
// MakeBoxPreview asks the host for one rendering and copies the image's
// tiles into a new host pixel map.  When one rendering of the whole region
// does not fit in memory, CreateBandedPixMapEngine renders the region band by
// band (each band at its own place in the region), keeps the bands one after
// the other in a temporary file (TempPixMapStream) and reads the stacked
// pixel map back in one piece, so that only the final pixel map has to fit.
#pragma once

#include <memory>

#include "foundation/CFileSpec.h"
#include "hostapi/QZSlots.h"
#include "hostapi/QZTypes.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/PixelMode.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

// Renders `box` over the page region `region` (16.16 points, top, left,
// bottom, right) at `scale` (16.16 pixels per point; 0 or less: 1.0) into a
// new 32-bit host pixel map the size of `pixelRect` (without one: the region
// at the scale, rounded).  The region's top-left is the canvas's top-left,
// so that a band of a region, rendered with its own region and pixel
// rectangle, holds exactly its rows of the whole rendering.  Answers null
// when the host cannot render or deliver the image, or when its tiles do not
// fill the pixel map; a partial rendering is never handed out.  `flags` and
// `pixelFormat` are accepted and not used.  The caller owns the result and
// disposes of it with bitmap slot 2.
SavedPixMapHandle MakeBoxPreview(SInt32 box, const fixedrect* region, Fixed scale, const Rect* pixelRect,
                                 SInt32 flags, SInt16 pixelFormat);

// Disposes of a host pixel map (bitmap slot 2); null is ignored.
void DisposeSavedPixMap(SavedPixMapHandle pixmap);

// ---------------------------------------------------------------------------
// A stack of bands in a temporary file (Finder type 'TEMP', creator 'RUZE'):
// the rows of every band back to back, first band first, each row exactly
// as the band's pixel map holds it ((row bytes AND 0x3FFF) bytes), no header.
// The file exists from Initialise to destruction.
class TempPixMapStream {
public:
  static constexpr OSType kFileType = 'TEMP';
  static constexpr OSType kFileCreator = 'RUZE';

  // No file open, no bands; the file's name is chosen (not yet created).
  TempPixMapStream();
  // Clear(), then the file is deleted.
  ~TempPixMapStream();
  TempPixMapStream(const TempPixMapStream&) = delete;
  TempPixMapStream& operator=(const TempPixMapStream&) = delete;

  // Clear(), then opens the file read/write with its length set to 0,
  // creating it when it does not exist.  Failures throw CLoggingException
  // from "Initialise".
  void Initialise();
  // Appends the band's rows (locking its pixels when they are not locked).
  // The first band gives the header (its pixel map record without base
  // address, with the stream's own copy of its colour table); each later
  // band adds its height to the header's bottom.  A band without rows
  // throws "inHeight < 1 [%li]"; a band whose colour table cannot be copied
  // throws the memory error (code memFullErr); a band of another width, row
  // length or depth than the first, or a write that fails, throws.  All from
  // "AddBand".  With no file open only the band count grows.
  void AddBand(SavedPixMapHandle band);
  // Reads the whole file into new pixel memory and hands out the stacked
  // pixel map: `out` holds the colour table (the stream's, handed over), the
  // pixel map record and the pixels.  Answers 0, or the File Manager's or
  // Memory Manager's error (then `out` is left clear).  No memory for the
  // pixels throws CLoggingException "Insufficient memory to create a base
  // Address for PixMap" from "ReleasePixMapHandle".
  SInt16 ReleasePixMapHandle(EncapsulatedPixMap& out);
  // Disposes of the colour table and pixel memory, closes the file; no
  // bands.
  void Clear();
  // Scales the stacked image down by 1 / factor in each direction into the
  // stream's pixel memory (grey and RGB; other modes throw
  // CLoggingException "cannot antialias this Mac mode" from "AntiAlias").
  void AntiAlias(PixelMode mode, double factor, const unsigned char* curve);

  SInt32 BandCount() const { return mBandCount; }
  const PixMap& Header() const { return mHeader; }
  const FSSpec& File() const { return mFile; }
  bool IsOpen() const { return mRefNum != -1; }

private:
  PixMap mHeader;
  SInt16 mRefNum;
  SInt32 mBandCount;
  FSSpec mFile;
  CTabHandle mColourTable;
  Handle mPixels;
};

// Renders the region as a stack of bands (see the file's comment).  The
// band count starts at min(4, the region's height in whole points) and at
// least 1; each band renders its own part of the region and of the pixel
// rectangle, the last band taking the rows left over.  Any failure of an
// attempt doubles the band count and tries again; at 512 bands or more it
// throws CLoggingException "Looks like this image is too big for Pagora to
// handle" from "CreateBandedPixMapEngine".  Answers null when the stacked
// pixel map cannot be read back; otherwise a CMacPixMapEngine over it
// (anti-aliased by `factor` when `antiAlias`, else with the transfer curve
// `curve` set as is or complemented by `curveAsIs`).  `reserved` and
// the mode are not used.
std::unique_ptr<CMacPixMapEngine> CreateBandedPixMapEngine(SInt32 box, const fixedrect* region, Fixed scale,
                                                           const Rect* pixelRect, SInt32 flags,
                                                           SInt16 pixelFormat, SInt32 reserved, PixelMode mode,
                                                           bool antiAlias, double factor,
                                                           const unsigned char* curve, bool curveAsIs);

// The number of bands the banded rendering starts with for a region
// `height` (16.16 points) high: min(4, the height rounded to whole points),
// at least 1.
SInt32 InitialBandCount(Fixed height);
