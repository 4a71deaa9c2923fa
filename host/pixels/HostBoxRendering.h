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
#include <vector>

#include "foundation/CFileSpec.h"
#include "hostapi/QZSlots.h"
#include "hostapi/QZTypes.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/PixelMode.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

class CImageScaler;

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

// The pixel size of a rendering as MakeBoxPreview and the banded rendering
// take it: the pixel rectangle's, or the region's at the scale (rounded).
// False when there is none or it is not a QuickDraw size.
bool RenderedCanvasSize(const fixedrect* region, Fixed scale, const Rect* pixelRect, SInt32* width, SInt32* height);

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

// ---------------------------------------------------------------------------
// A large page region rendered band by band.
//
// One host pixel map holds at most 4095 32-bit pixels in a row (its row
// bytes have 14 bits) and 32767 rows, and a single rendering holds the whole
// region in memory twice (the host's image and the pixel map).  The region
// engine renders a region of any size a band at a time, when it is made:
// each band is rendered by the host in pieces that a host pixel map can
// hold (pieces the host refuses are halved, rows first, until it takes
// them), reduced by the anti-alias factor with the cubic scaler (as the
// pixel-map engine reduces a supersampled map), and its rows are kept in a
// temporary file, from which tiles are then read.  The rendering is done
// before the constructor returns, so that it sees the document as its
// caller has set it up (colours and shades changed for the rendering); its
// memory is that of one band.
//
// The engine describes itself as the pixel-map engine describes a 32-bit
// map: RGB, 72 dpi, bounds (0, 0, height, width), one tile the height of
// the image; a grey engine as the grey view of such a map (the same
// luminance of the rendered colours), without a full-colour copy between.
class CHostRegionPixelEngine : public CPixelEngine {
public:
  // The widest piece one host pixel map takes.
  static constexpr SInt32 kMaxPieceWidth = kRowBytesMask / 4;

  // Renders `region` (16.16 points) at `scale` (16.16 pixels per point; the
  // supersampled scale when anti-aliasing) into a canvas of width x height
  // pixels whose top-left is the region's.  With `antiAlias` the engine is
  // that canvas reduced by 1 / factor (sizes rounded down).  `grey` makes a
  // grey engine.  Sizes below 1 or beyond 2 GB of samples, and factors
  // below 1, throw CException (paramErr); a piece the host cannot render
  // even one pixel at a time, and a failure of the temporary file, throw
  // CLoggingException: no engine is made from a partial rendering.
  CHostRegionPixelEngine(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width, SInt32 height,
                         bool antiAlias, double factor, bool grey);
  // Closes and deletes the temporary file.
  ~CHostRegionPixelEngine() override;
  CHostRegionPixelEngine(const CHostRegionPixelEngine&) = delete;
  CHostRegionPixelEngine& operator=(const CHostRegionPixelEngine&) = delete;

  using CPixelEngine::GetTile;
  // Copies the tile's part of the rendering (8-bit tiles, planar or
  // interleaved) from the file.  A failed read throws.
  void GetTile(CTile* tile) const override;
  // The engine is read-only.
  void SetTileContent(CTile&) override {}

  // The canvas the host rendered (the supersampled size when anti-aliasing).
  SInt32 CanvasWidth() const { return mCanvasWidth; }
  SInt32 CanvasHeight() const { return mCanvasHeight; }
  // The pieces the host rendered, and the largest piece it took.
  SInt32 PiecesRendered() const { return mPieces; }
  SInt32 PieceWidth() const { return mPieceWidth; }
  SInt32 PieceRows() const { return mPieceRows; }

private:
  // Canvas columns [x, x + w) of rows [y, y + h) as three planes R, G, B,
  // `rowBytes` apart, each plane `planeBytes` long.
  void RenderWindow(SInt32 x, SInt32 y, SInt32 w, SInt32 h, unsigned char* planes, SInt64 rowBytes,
                    SInt64 planeBytes);
  // Renders every band into the file.
  void RenderAll(const CImageScaler* scaler);
  void Write(SInt64 offset, const unsigned char* bytes, SInt64 count);
  void Read(SInt64 offset, unsigned char* bytes, SInt64 count) const;

  SInt32 mBox;
  fixedrect mRegion;
  Fixed mScale;
  SInt32 mCanvasWidth;
  SInt32 mCanvasHeight;
  SInt32 mPlanes;  // 1 (grey) or 3 (RGB): the file holds each row's planes one after the other
  SInt32 mPieceWidth;
  SInt32 mPieceRows;
  SInt32 mPieces;
  FSSpec mFile;
  SInt16 mRefNum;
};

// ---------------------------------------------------------------------------
// A region of a box's layout in the page's inks, CMYK or grey, as the host
// renders it (image kinds 'CMYK' and 'GRAY'): a picture the host draws
// itself, an EPS file, comes in the inks the file holds instead of their
// colours matched back to inks.  Rendered in bands of rows when it is made
// and kept in memory, one plane an ink (CMYK samples are ink amounts).
//
// The engine describes itself as CMYK or grey, 72 dpi, bounds (0, 0,
// height, width), one tile the height of the image.
class CHostInksPixelEngine : public CPixelEngine {
public:
  // Renders `region` (16.16 points) at `scale` (16.16 pixels per point)
  // into `width` x `height` pixels whose top-left is the region's; `mode`
  // is kImageModeCMYKColor or kImageModeGrayScale.  Another mode, a size
  // below 1 or of more than 1 GiB of samples throws CException (paramErr);
  // a band the host does not render or deliver whole throws
  // CLoggingException: no engine is made from a partial rendering.
  CHostInksPixelEngine(SInt32 box, const fixedrect& region, Fixed scale, SInt32 width, SInt32 height, PixelMode mode);

  using CPixelEngine::GetTile;
  // Copies the tile's part of the rendering (8-bit tiles, planar or
  // interleaved).
  void GetTile(CTile* tile) const override;
  // The engine is read-only.
  void SetTileContent(CTile&) override {}

private:
  SInt32 mPlanes;                      // 4 (C, M, Y, K) or 1 (grey)
  std::vector<unsigned char> mSamples;  // plane after plane, rows of `width` samples
};

// The number of bands the banded rendering starts with for a region
// `height` (16.16 points) high: min(4, the height rounded to whole points),
// at least 1.
SInt32 InitialBandCount(Fixed height);
