/*
 * Implements the layers that hold fill or filter settings: solid colour, shape, pattern, gradient
 * and photo filter. A layer is created with defaults for an engine, or built from a layered
 * document, whose settings it takes in the constructor; its state can also be loaded with read().
 * In both read() and write() the parent class's part comes first and the layer's own settings
 * follow, so the two must change together. A shape is a solid colour layer with a path added, and
 * a pattern keeps a scaled copy of its tile that can be made again from the pattern and the scale.
 * Export hands the settings to the document writer.
 */
#include "engine/CFillLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "photoshop/CLayeredImageFile.h"
#include "paths/CPath.h"
#include "pixels/CImageScaler.h"
#include "pixels/CTile.h"

namespace {
// The largest scaled pattern tile made from a document's pattern, in bytes.
constexpr double kMaxScaledTileBytes = double(1 << 26);
}  // namespace

// ---- Solid colour ----------------------------------------------------------------------

CSolidColourLayer::CSolidColourLayer(CPrivateImageEngine* engine, UInt32 kind) : CAdjustmentLayer(engine, kind) {
  SetLayerType(kSolidColourLayer);
  SetAdjustmentType(kSolidColourFillAdjustment);
  SetDynamicFillFlag(true);
}
CSolidColourLayer::CSolidColourLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file,
                                     UInt32 kind)
    : CAdjustmentLayer(engine, info, file, kind) {
  SetLayerType(kSolidColourLayer);
  SetAdjustmentType(kSolidColourFillAdjustment);
  SetDynamicFillFlag(true);
  // Fetches the ink from the document last, once the layer's type and flags are set.
  file.GetSolidLayerInk(mInk, -1);
}
CSolidColourLayer::~CSolidColourLayer() = default;

bool CSolidColourLayer::SetInk(const Ink& ink) {
  // Returns false when nothing changed, so a caller can tell whether there is anything to update.
  // The test is written with != and a negation, so it needs only that operator of Ink.
  if (!(mInk != ink)) return false;
  mInk = ink;
  return true;
}

void CSolidColourLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  // Read into a local first: if the stream fails midway, the layer keeps its earlier ink whole.
  Ink ink;
  ink.read(in);
  mInk = ink;
}

void CSolidColourLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mInk.write(out);
}

void CSolidColourLayer::ExportInPhotoShopFormat(LStream& out) const {
  CLayeredImageFile::ExportSolidColorToPhotoshop(out, mInk);
}

// ---- Shape -----------------------------------------------------------------------------

CShapeLayer::CShapeLayer(CPrivateImageEngine* engine) : CSolidColourLayer(engine, kSHP1) {
  // Runs after the solid colour constructor, so these two settings have the last word over what
  // that one chose.
  SetAdjustmentFlag(false);
  ShowUserMask(true);
}
CShapeLayer::CShapeLayer(CPrivateImageEngine* engine, LayerInfo& info, CLayeredImageFile& file)
    : CSolidColourLayer(engine, info, file, kSHP1) {
  SetAdjustmentFlag(false);
  ShowUserMask(true);
  // The pointer takes over the reference that the file returns, without an AddRef. The result may
  // be null, which is why the scaling below tests it.
  mPath.reset(file.GetVectorMask(-1));
  // The path in engine pixels: the file reads the layer at its scaling
  // factor.
  const double scale = file.GetScalingFactor();
  if (mPath.get() && scale != 1.0) mPath->Scale(scale, scale);
  // The call names CImageLayer so that its bounds are used directly, bypassing any override
  // further down the hierarchy.
  SetMaskBounds(CImageLayer::Bounds());
}
CShapeLayer::~CShapeLayer() = default;

// Takes over the caller's reference instead of adding one, unlike SetPhotoFilter below. The caller
// must not release the path afterwards, and null removes the path.
void CShapeLayer::SetPath(CPath* path) { mPath.reset(path); }

void CShapeLayer::read(LStream& in) {
  CSolidColourLayer::read(in);
  // A marker follows the ink in each saved shape and tells whether path data comes next. Any other
  // value means the stream is not where this code expects it, so loading stops with an exception.
  UInt32 marker = 0;
  in >> marker;
  if (marker == kSPTH) {
    // The path is filled in a local pointer and moved into the layer only when its read succeeded.
    // A throw frees the partial path and leaves the current one in place.
    TInterfacePtr<CPath> path(new CPath());
    path->read(&in);
    mPath = std::move(path);
  } else if (marker != knPTH) {
    throw CException("CShapeLayer: path marker of unrecognised type", 0);
  }
  SetMaskBounds(CImageLayer::Bounds());
}

void CShapeLayer::write(LStream& out) const {
  CSolidColourLayer::write(out);
  if (mPath.get()) {
    out << kSPTH;
    mPath->write(&out);
  } else {
    // The absence of a path is written out too, because read() expects a marker in either case.
    out << knPTH;
  }
}

// ---- Pattern ---------------------------------------------------------------------------

CPatternAdjustmentLayer::CPatternAdjustmentLayer(CPrivateImageEngine* engine) : CAdjustmentLayer(engine, kPTN1) {
  SetLayerType(kPatternFillLayer);
  SetAdjustmentType(kPatternFillAdjustment);
  SetDynamicFillFlag(true);
}
CPatternAdjustmentLayer::CPatternAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                 const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kPTN1) {
  SetLayerType(kPatternFillLayer);
  SetAdjustmentType(kPatternFillAdjustment);
  SetDynamicFillFlag(true);
  file.GetPatternNameAndID(mName, mID, -1);
  double scale = 1.0;
  file.GetPatternScale(scale, -1);
  // The engine's own scale rule: a scale it could not take is kept as 1.
  mScale = (std::isnan(scale) || scale < 0.1 || scale > 10.0) ? 1.0 : scale;
  // At scale 1 no copy is needed. At scale 2, a tile of 100 x 100 with 3 planes needs 200 * 200 *
  // 3 = 120000 bytes and is made, while one of 4000 x 4000 would need 192000000, above the limit
  // of 67108864, and is left out. The layer keeps its scale of 2 either way.
  if (mScale != 1.0) {
    const CPattern* pattern = file.FindPatternByID(mID);
    const CTile* tile = pattern ? pattern->GetTile() : nullptr;
    // The pattern comes from the document: a scaled tile far beyond what a
    // pattern holds is not made (nothing draws from it).
    if (tile && double(tile->width()) * mScale * double(tile->height()) * mScale * tile->planes() <= kMaxScaledTileBytes)
      mScaledTile = TileScaler(mScale, mScale, tile).ScaleTile();
  }
}
CPatternAdjustmentLayer::~CPatternAdjustmentLayer() = default;

namespace {

// The pattern's planes 0 to planes - 1 repeated over the area.
void TilePattern(const LongRect& area, unsigned char* destination, SInt32 rowBytes, SInt32 planeBytes,
                 const CTile& pattern, SInt32 planes) {
  const SInt32 pw = pattern.width(), ph = pattern.height();
  const unsigned char* source = pattern.buffer();
  // An unusable tile draws nothing and raises no error. It must have 8-bit samples and at least
  // the planes asked for; further planes are ignored.
  if (!destination || !source || pw < 1 || ph < 1 || pattern.planes() < planes || pattern.depth() != 8) return;
  if (area.bottom <= area.top || area.right <= area.left) return;
  // Every sample read lies inside the pattern's buffer.
  const SInt64 last = SInt64(planes - 1) * pattern.planeBytes() + SInt64(ph - 1) * pattern.rowBytes() +
                      SInt64(pw - 1) * pattern.colBytes();
  // For a 4 x 4 tile with three interleaved planes (column step 3, row step 12, plane step 1), the
  // last offset is 2 + 36 + 9 = 47, which fits in 48 bytes. Strides that do not fit the buffer end
  // the call before any sample is read.
  if (last >= pattern.bytes()) return;
  // Start rows and columns modulo the pattern, counted from 0 upward also
  // for an area left of or above the origin.
  auto wrap = [](SInt64 v, SInt32 n) { return SInt32(((v % n) + n) % n); };
  // The difference of two 32-bit edges can exceed 32 bits, so it is taken in 64 bits and then
  // capped.
  const SInt32 width = SInt32(std::min<SInt64>(SInt64(area.right) - area.left, INT32_MAX));
  for (SInt32 p = 0; p < planes; ++p) {
    // For an area starting at row -1 and a pattern 8 high, -1 % 8 is -1, and adding 8 gives row 7.
    // The pattern is thus anchored at the origin, not at the area, so neighbouring areas drawn in
    // separate calls join without a seam.
    SInt32 sy = wrap(area.top, ph);
    for (SInt64 y = area.top; y < area.bottom; ++y) {
      // The destination points at the area's top left corner, so rows count from area.top. Its
      // samples lie side by side within a plane, whereas the pattern may be planar or interleaved,
      // as its column step decides.
      unsigned char* out = destination + SInt64(p) * planeBytes + (y - area.top) * rowBytes;
      const unsigned char* row = source + SInt64(p) * pattern.planeBytes() + SInt64(sy) * pattern.rowBytes();
      SInt32 sx = wrap(area.left, pw);
      for (SInt32 x = 0; x < width; ++x) {
        out[x] = row[SInt64(sx) * pattern.colBytes()];
        // Stepping and resetting an index saves a division for each pixel.
        if (++sx == pw) sx = 0;
      }
      if (++sy == ph) sy = 0;
    }
  }
}

}  // namespace

// This and the two methods below differ only in the number of planes they ask for: 3, 4 and 1. The
// tile's mode is not checked here; CopyPatternTile does that before calling them.
void CPatternAdjustmentLayer::CopyRGBPatternToRGB(const LongRect& area, unsigned char* destination, SInt32 rowBytes,
                                                  SInt32 planeBytes, const CTile& patternTile) {
  TilePattern(area, destination, rowBytes, planeBytes, patternTile, 3);
}

void CPatternAdjustmentLayer::CopyCMYKPatternToCMYK(const LongRect& area, unsigned char* destination,
                                                    SInt32 rowBytes, SInt32 planeBytes, const CTile& patternTile) {
  TilePattern(area, destination, rowBytes, planeBytes, patternTile, 4);
}

void CPatternAdjustmentLayer::CopyGSPatternToGS(const LongRect& area, unsigned char* destination, SInt32 rowBytes,
                                                SInt32 planeBytes, const CTile& patternTile) {
  TilePattern(area, destination, rowBytes, planeBytes, patternTile, 1);
}

void CPatternAdjustmentLayer::CopyPatternTile(const LongRect& area, unsigned char* destination, SInt32 rowBytes,
                                              SInt32 planeBytes, const unsigned char*, const CTile* patternTile,
                                              PixelMode destinationMode) {
  if (!patternTile) return;
  const PixelMode m = patternTile->mode();
  // Pixels are copied only when the tile and the destination have the same mode. For another
  // listed tile mode the destination stays untouched, so the caller cannot take it as filled. A
  // tile mode that is not listed is logged for RGB and CMYK destinations but throws for a grey
  // one.
  switch (destinationMode) {
    case kImageModeRGBColor:
      if (m == kImageModeRGBColor)
        CopyRGBPatternToRGB(area, destination, rowBytes, planeBytes, *patternTile);
      else if (m != kImageModeGrayScale && m != kImageModeIndexedColor && m != kImageModeCMYKColor &&
               m != kImageModeMultitone && m != kImageModeLabColor)
        LOGPROC("patternTile->mode() not handled for RGB Color");
      break;
    case kImageModeCMYKColor:
      if (m == kImageModeCMYKColor)
        CopyCMYKPatternToCMYK(area, destination, rowBytes, planeBytes, *patternTile);
      else if (m != kImageModeGrayScale && m != kImageModeIndexedColor && m != kImageModeRGBColor &&
               m != kImageModeMultitone && m != kImageModeLabColor)
        LOGPROC("Unhandled pattern tile mode here");
      break;
    case kImageModeGrayScale:
      if (m == kImageModeGrayScale)
        CopyGSPatternToGS(area, destination, rowBytes, planeBytes, *patternTile);
      else if (m != kImageModeIndexedColor && m != kImageModeRGBColor && m != kImageModeCMYKColor &&
               m != kImageModeMultitone && m != kImageModeLabColor)
        throw CLoggingException("CopyPatternTile", "Pattern mode not handled");
      break;
    // For other destination modes nothing is drawn and nothing reported.
    default:
      break;
  }
}

bool CPatternAdjustmentLayer::SetScale(double scale) {
  // The accepted range is 0.1 to 10 with both ends included. NaN needs a test of its own, since
  // each comparison with it is false. The scale already held also returns false, so true means a
  // real change.
  if (std::isnan(scale) || scale < 0.1 || scale > 10.0 || scale == mScale) return false;
  mScale = scale;
  // Dropped before the new tile is attempted, so a tile of the old scale never remains beside the
  // new one. Without an engine, or when the pattern is not found, the layer has the new scale and
  // no scaled tile.
  mScaledTile.reset();
  if (scale != 1.0 && Engine()) {
    const CPattern* pattern = Engine()->FindPatternByID(mID);
    if (pattern && pattern->GetTile()) mScaledTile = TileScaler(scale, scale, pattern->GetTile()).ScaleTile();
  }
  return true;
}

void CPatternAdjustmentLayer::read(LStream& in) {
  // Cleared up front, so a load that fails early leaves no name or ID of the former pattern.
  mID.clear();
  mName.clear();
  CAdjustmentLayer::read(in);
  UInt32 tag = 0;
  in >> tag;
  // The tag stands between the parent's data and the pattern's own. A mismatch shows that the
  // parent read too much or too little, and stops the load before later fields are misread.
  if (tag != kPtnTag) throw CLoggingException("read", "sanity check failed");
  mInfo.read(in);
  in >> mID >> mName;
  double scale = 1.0;
  in >> scale;
  mScale = (std::isnan(scale) || scale < 0.1 || scale > 10.0) ? 1.0 : scale;
  // The old tile belongs to the previous pattern and scale. No new one is made here, so the layer
  // has none directly after loading.
  mScaledTile.reset();
}

void CPatternAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  out << kPtnTag;
  mInfo.write(out);
  // The ID, name and scale are stored but not the scaled tile, which is derived from them.
  out << mID << mName << mScale;
}

void CPatternAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // The block refers to the pattern by name and ID; no pixels are passed along.
  CLayeredImageFile::ExportPatternToPhotoshop(out, mName, mID, mScale);
}

// ---- Gradient --------------------------------------------------------------------------

CGradientAdjustmentLayer::CGradientAdjustmentLayer(CPrivateImageEngine* engine) : CAdjustmentLayer(engine, kGDT1) {
  SetLayerType(kGradientFillLayer);
  SetAdjustmentType(kGradientFillAdjustment);
  SetDynamicFillFlag(true);
}
CGradientAdjustmentLayer::CGradientAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                   const CLayeredImageFile& file)
    : CAdjustmentLayer(engine, info, file, kGDT1) {
  SetLayerType(kGradientFillLayer);
  file.GetGradientInfo(mGradient, -1);
}
CGradientAdjustmentLayer::~CGradientAdjustmentLayer() = default;

void CGradientAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  // As with the ink, a local takes the data so that a failed read does not leave a half-filled
  // gradient in the layer.
  PSGradientInfo gradient;
  gradient.read(in);
  mGradient = gradient;
}

void CGradientAdjustmentLayer::write(LStream& out) const {
  CAdjustmentLayer::write(out);
  mGradient.write(out);
}

void CGradientAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // A layer that has a document block leaves the export to the parent class. Only without one is
  // the block built from mGradient.
  if (HasDocumentBlock()) {
    CAdjustmentLayer::ExportInPhotoShopFormat(out);
    return;
  }
  CLayeredImageFile::ExportGradientToPhotoshop(out, mGradient);
}

// ---- Photo filter ----------------------------------------------------------------------

CPhotoFilterAdjustmentLayer::CPhotoFilterAdjustmentLayer(CPrivateImageEngine* engine)
    : CAdjustmentLayer(engine, kPHF1) {
  SetLayerType(kPhotoFilterLayer);
  SetAdjustmentType(kPhotoFilterAdjustment);
}
namespace {
CPrivateImageEngine* RequireEngine(CPrivateImageEngine* engine) {
  // The check sits in a function so that it can run inside the initialiser list, before the parent
  // constructor receives the pointer. A test in the constructor body would come too late.
  if (!engine) throw CLoggingException("CPhotoFilterAdjustmentLayer", "imageEngine not expected to be nil, poopie!");
  return engine;
}
}  // namespace

CPhotoFilterAdjustmentLayer::CPhotoFilterAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info,
                                                         const CLayeredImageFile& file)
    : CAdjustmentLayer(RequireEngine(engine), info, file, kPHF1) {
  SetLayerType(kPhotoFilterLayer);
  PhotoFilter* filter = file.GetPhotoFilterRecord(-1);
  // A missing record ends construction, so a layer built from a document has a filter from the
  // start. The default constructor sets none, and write() and export refuse to run until there is
  // one.
  if (!filter) throw CLoggingException("CPhotoFilterAdjustmentLayer", "thePhotoFilter not expected to be nil, poopie!");
  // The record is shared with the file: the layer holds a reference of its
  // own.
  filter->AddRef();
  mFilter.reset(filter);
}
CPhotoFilterAdjustmentLayer::~CPhotoFilterAdjustmentLayer() = default;

void CPhotoFilterAdjustmentLayer::SetPhotoFilter(PhotoFilter* filter) {
  // The new reference is added before the old one is let go. If the caller passes the filter
  // already held, its count cannot drop to zero in between. The caller keeps its own reference,
  // and null clears the filter.
  if (filter) filter->AddRef();
  mFilter.reset(filter);
}

void CPhotoFilterAdjustmentLayer::write(LStream& out) const {
  // Tested before the parent writes, so a layer without a filter fails without leaving half a
  // record in the stream.
  if (!mFilter.get()) throw CLoggingException("write", "mPhotoFilter == NULL");
  CAdjustmentLayer::write(out);
  mFilter->write(out);
}

void CPhotoFilterAdjustmentLayer::read(LStream& in) {
  CAdjustmentLayer::read(in);
  // A filter already held is reused and filled in place; a new one is created only when there is
  // none, and its first reference passes to the layer.
  if (!mFilter.get()) mFilter.reset(new PhotoFilter());
  try {
    mFilter->read(in);
  } catch (const std::exception& e) {
    // Failures while reading the filter reach the caller as a CLoggingException carrying the
    // original text. The parent's read stands outside the try block, so its exceptions pass
    // through unchanged.
    throw CLoggingException("read", "exception:-%s", e.what());
  } catch (...) {
    throw CLoggingException("read", "undefined exception");
  }
}

void CPhotoFilterAdjustmentLayer::ExportInPhotoShopFormat(LStream& out) const {
  // Checked before the block head goes out, since a head without its record would spoil the blocks
  // after it.
  if (!mFilter.get()) throw CLoggingException("ExportInPhotoShopFormat", "mPhotoFilter == NULL");
  WriteBlockHead(out, FourCharCode32("phfl"), 20);
  mFilter->write(out);
}
