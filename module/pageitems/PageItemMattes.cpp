// Mattes of page items: the host's own rendering of an item in black on a
// white document (the preview matte), a mask of the box's shape (the
// background matte), their combination, the mattes of groups, and the
// colour, frame and effect queries the content images and the canvas use.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effects/CLayerEffectsCollection.h"
#include "foundation/Alerts.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZColourTables.h"
#include "host/QZColours.h"
#include "host/QZDocuments.h"
#include "host/QZGeometry.h"
#include "host/QZHelpers.h"
#include "host/ZVGShape.h"
#include "host/pixels/CPagoraPicturePixelEngine.h"
#include "host/pixels/CZVGPixelEngine.h"
#include "colour/HostColours.h"
#include "module/KelvaneObj.h"
#include "module/pageitems/Adjusters.h"
#include "module/pageitems/CBlockIdle.h"
#include "module/pageitems/MatteCombine.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/pageitems/HiddenAnchors.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "module/pageitems/MatteRatio.h"
#include "module/pageitems/PictureCoverage.h"
#include "module/styles/CEffectSettings.h"
#include "pixels/CBooleanPixelEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"
#include "pixels/CXFormPixelEngine.h"
#include "pixels/OutlineCover.h"
#include "pixels/EngineAdapterSupport.h"

namespace {

// Tells the main object to have the host skip pictures, and switches that
// off again when it goes.
class CSuppressPictures {
public:
  explicit CSuppressPictures(bool on) : mOn(on) { Set(mOn); }
  ~CSuppressPictures() {
    if (mOn) Set(false);
  }
  CSuppressPictures(const CSuppressPictures&) = delete;
  CSuppressPictures& operator=(const CSuppressPictures&) = delete;

private:
  static void Set(bool on) {
    if (KelvaneObj* obj = KelvaneObj::GetKelvaneObj()) obj->SuppressPictureDrawing(on);
  }
  bool mOn;
};

// Sets and clears a flag of the engine with the scope.
class CFlagScope {
public:
  explicit CFlagScope(std::function<void(bool)> set) : mSet(std::move(set)) { mSet(true); }
  ~CFlagScope() { mSet(false); }
  CFlagScope(const CFlagScope&) = delete;
  CFlagScope& operator=(const CFlagScope&) = delete;

private:
  std::function<void(bool)> mSet;
};

// Reports a failure of a matte the way the user sees it: the text of a known
// exception, silence for a cancel, a fixed text for anything else.
void ReportFailure(const char* unknownText) {
  try {
    throw;
  } catch (const userCancelledException&) {
  } catch (const CException& e) {
    util::ErrorAlert(e.what());
  } catch (const std::exception& e) {
    util::ErrorAlert(e.what());
  } catch (...) {
    util::ErrorAlert(unknownText);
  }
}


// The view of an opaque picture's extent (a source whose samples are all
// one value, its ink) through the picture's matrix, placed on a matte
// (`PlaceAsCoverage`): each pixel the share of it that the picture's
// outline (the source's bounds mapped by the matrix) covers, as the page
// fills a picture's outline anti-aliased, and none where the picture does
// not reach.  Not placed, it resamples its source as the base does.  The
// share is the pixel's area within the outline (`COutlineCover`), worked
// out only for the pixels its edges cross; the pixels wholly within it are
// whole.  (A pixel whose centre alone was taken was all or nothing: a
// turned picture's edge came out in steps where the page shows it
// anti-aliased.)
class CFlatPictureView : public CXFormPixelEngine {
public:
  // `shift` (each in [0, 1)): where the mapped picture's top-left corner
  // lies within the view's first pixel; the view then reaches the pixels
  // its outline covers any part of.
  CFlatPictureView(CPixelEngine* source, const CVectorMatrix& matrix, const CColorInfo& fill, const CPoint& shift)
      : CXFormPixelEngine(source, matrix, fill, true, false, kXFormBilinear), mSourceBounds(source->bounds()) {
    // The source's sample, as a tile fetched from it brings it: one grey
    // byte a pixel.
    CTile probe(pixadapt::TileInfoOver(*source, CRect(0, 0, 1, 1)), nullptr);
    CPixelEngine::GetTile(source, &probe);
    mUsable = probe.buffer() != nullptr && probe.depth() == 8 && probe.mode() == kImageModeGrayScale &&
              depth() == 8 && planes() == 1;
    // The outline: the source's corners in the view's pixels, in order
    // round it (the matrix is affine: a parallelogram).
    const CMatrix& forward = GetForwardMatrix();
    const double xs[4] = {mSourceBounds.left, mSourceBounds.right, mSourceBounds.right, mSourceBounds.left};
    const double ys[4] = {mSourceBounds.top, mSourceBounds.top, mSourceBounds.bottom, mSourceBounds.bottom};
    COutlineCover::Point corners[4];
    double right = 0, bottom = 0;
    for (int k = 0; k < 4; ++k) {
      double x = xs[k], y = ys[k];
      forward.CMatrix::Transform(x, y);
      corners[k] = {x + shift.x, y + shift.y};
      right = std::max(right, corners[k].x);
      bottom = std::max(bottom, corners[k].y);
    }
    mOutline = COutlineCover(corners);
    const double w = std::ceil(right - 1e-9), h = std::ceil(bottom - 1e-9);
    if (w >= 1 && h >= 1 && w <= 2147483647.0 && h <= 2147483647.0 && (w != width() || h != height())) {
      CPixelInfo::Initialize(pixadapt::TileInfoOver(*this, CRect(0, 0, h, w)));
      SetMatrix(CMatrix(w, 0, 0, h, 0, 0));
      CalcBounds();
    }
  }

  // Whether the view can be placed as the outline's coverage (a source of
  // one grey byte a pixel).
  bool IsUsable() const { return mUsable; }

  // Makes the view the picture's coverage over `canvas` (a grey matte's
  // description), its own top-left pixel at `at` there: each sample the
  // share of the pixel the outline covers (black, opaque), none outside it,
  // with no opacity map; in place of the view laid over a clear canvas.
  // Only for a usable view.
  void PlaceAsCoverage(const SPixelInfo& canvas, const CPoint& at) {
    mOutline.Move(at.x, at.y);
    CPixelInfo::Initialize(canvas);
    SetMatrix(CMatrix(canvas.bounds.Width(), 0, 0, canvas.bounds.Height(), canvas.bounds.left, canvas.bounds.top));
    CalcBounds();
    mCoverage = true;
  }

  using CXFormPixelEngine::GetTile;
  void GetTile(CTile* tile) const override {
    if (tile == nullptr) return;
    if (mCoverage) {
      CoverageTile(tile);
      return;
    }
    CXFormPixelEngine::GetTile(tile);
  }

private:
  // The coverage of the placed outline over the tile's pixels, in the
  // tile's sense of white, every plane alike.
  void CoverageTile(CTile* tile) const {
    unsigned char* dst = tile->buffer();
    if (dst == nullptr || tile->depth() != 8) return;
    const bool wiz = tile->whiteIsZero();
    const CRect tb = tile->bounds();
    const SInt32 w = tile->width(), h = tile->height();
    const SInt32 planes = std::max<SInt32>(1, tile->hiPlane() - tile->loPlane() + 1);
    const SInt64 rowBytes = tile->rowBytes(), col = tile->colBytes(), plane = tile->planeBytes(),
                 room = tile->bytes();
    for (SInt32 row = 0; row < h; ++row) {
      const double y0 = tb.top + row;
      COutlineCover::Span reach{}, whole{};
      mOutline.RowSpans(y0, reach, whole);
      for (SInt32 i = 0; i < w; ++i) {
        const SInt32 cover = mOutline.Cover(tb.left + i, y0, reach, whole);
        const unsigned char v = static_cast<unsigned char>(wiz ? cover : 255 - cover);
        for (SInt32 p = 0; p < planes; ++p) {
          const SInt64 at = SInt64(row) * rowBytes + SInt64(i) * col + SInt64(p) * plane;
          if (at >= 0 && at < room) dst[at] = v;
        }
      }
    }
  }

  CRect mSourceBounds;
  COutlineCover mOutline;
  bool mUsable = false;
  bool mCoverage = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The matte of an item

CPixelEngine* CPageItemImageEngine::CreateImageMatte(const IGenericPageItem& item) {
  if (mReadingScopes == 0 || !item.IsValid()) return MakeItemMatte(item);
  const auto key = std::make_pair(item.GetID(), IsGroupBuilding());
  auto kept = mItemMattes.find(key);
  if (kept == mItemMattes.end()) {
    std::shared_ptr<const CPixelEngine> made(MakeItemMatte(item));
    if (made == nullptr) return nullptr;
    kept = mItemMattes.emplace(key, std::move(made)).first;
  }
  return new CSharedMattePixelEngine(kept->second);
}

CPixelEngine* CPageItemImageEngine::MakeItemMatte(const IGenericPageItem& item) {
  if (!item.IsValid()) return nullptr;
  CBlockIdle block;
  if (item.IsGroup()) {
    // The flag is cleared on every path, also when a member's failure
    // passes through here.
    CFlagScope building([this](bool on) { SetGroupBuilding(on); });
    std::unique_ptr<CPageItemImageEngine> group;
    const std::vector<SInt32> boxes = item.GetAllBoxesFromGroup(true, true, true);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
      auto watcher = std::make_unique<CPageItemWatcher>(*it);
      std::unique_ptr<CPixelEngine> matte(CreateImageMatte(*watcher));
      if (matte == nullptr) continue;
      if (group == nullptr) {
        group.reset(MakePageItemImageEngine(watcher.release(), matte.get()));
        if (group->GetEntryCount() == 0) {
          group.reset();
          continue;
        }
        group->SetCanvasMargin(CRect());
        // Every member's matte multiplies, the first one too: the mattes
        // then add up to their union whatever order the stacking gives
        // them (a matte laid over the others normally would hide them
        // everywhere in its rectangle but its own shape).
        group->SetLayerBlendMode(group->GetCurrentLayer(), kMultiplyBlend);
      } else {
        CMatrix identity;
        const CLayerID layer = group->CImageEngine::AddLayer(matte.get(), identity, kMultiplyBlend, nullptr);
        if (group->AddPageEntry(layer, watcher.get()) != nullptr) watcher.release();
      }
    }
    if (group != nullptr) {
      group->Sort();
      group->StackLayers();
      group->AdjustCanvas(dpi() / 72.0, false);
    }
    return group.release();
  }

  std::unique_ptr<CPixelEngine> matte;
  // A picture box without a background whose picture carries its own
  // opacity (below): the box's matte is the host's drawing of the box (its
  // frame) with the picture's opacity added, not the picture's whole shape.
  const bool pictureOpacity =
      item.IsPicture() && item.IsTransparent() && !GetGreekImages() && !ShowsPictureAsInk(item);
  try {
    TContentColors colors;
    GetContentColorsUsedByItem(item, colors);
    {
      CColorAdjuster adjuster(0);
      SInt16 id = 0;
      SInt32 shade = 0;
      while (GetNextContentColor(colors, id, shade)) adjuster.SetBlack(id);
      if (GetItemColor(item, id, shade)) adjuster.SetBlack(id);
      if (GetFrameColor(item, id, shade)) adjuster.SetBlack(id);
      if (GetBackGroundFrameColor(item, id, shade)) adjuster.SetBlack(id);
      if (item.IsText()) {
        // Made before the shade adjuster and ended after it.
        CHiddenAnchors hidden(item.GetID());
        CShadeAdjuster shades(item, 1.0, true);
        CBackgroundFullShade background(item);
        matte.reset(MakeMatte(item, true));
      } else {
        CShadeAdjuster shades(item, 1.0, true);
        CBackgroundFullShade background(item);
        matte.reset(MakeMatte(item, !pictureOpacity));
      }
    }
    if (matte != nullptr && pictureOpacity)
      matte.reset(AddLineArtPixels(item, matte.release(), true));
    else if (matte != nullptr && ShowsPictureAsInk(item))
      matte.reset(AddLineArtPixels(item, matte.release()));
  } catch (...) {
    ReportFailure("Unknown exception caught in CPageItemImageEngine::CreateImageMatte.");
    return nullptr;
  }
  return matte.release();
}

CPixelEngine* CPageItemImageEngine::GetItemCoverage(const IGenericPageItem& item) const {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  TContentColors colors;
  GetContentColorsUsedByItem(item, colors);
  CColorAdjuster adjuster(0);
  SInt16 id = 0;
  SInt32 shade = 0;
  while (GetNextContentColor(colors, id, shade)) adjuster.SetBlack(id);
  if (GetItemColor(item, id, shade)) adjuster.SetBlack(id);
  if (GetFrameColor(item, id, shade)) adjuster.SetBlack(id);
  if (GetBackGroundFrameColor(item, id, shade)) adjuster.SetBlack(id);
  CHiddenAnchors hidden(item.GetID());
  CShadeAdjuster shades(item, 1.0, true);
  CBackgroundFullShade background(item);
  return GetZVGPreviewMatte(item);
}

CPixelEngine* CPageItemImageEngine::AddLineArtPixels(const IGenericPageItem& item, CPixelEngine* matte,
                                                     bool transparency) {
  std::unique_ptr<CPixelEngine> result(matte);
  // With `transparency` the matte holds the host's drawing of the box alone
  // (its frame); a picture whose opacity cannot be had adds its whole
  // shape, as the matte of a box without a background does.
  const auto withShape = [&]() -> CPixelEngine* {
    if (!transparency) return result.release();
    CPixelEngine* shape = GetBackGroundMatte(item, false, true, false, nullptr);
    if (shape == nullptr) return result.release();
    return CombineMattes(result.release(), shape, kPixelBooleanOr);
  };
  // An opaque picture's extent: a grey image of the picture's size and
  // resolution, black (opaque) throughout.
  const auto OpaqueExtent = [this](const CPixelEngine& like) {
    SPixelInfo info;
    info.dpi = like.dpi();
    info.bounds = like.bounds();
    info.mode = kImageModeGrayScale;
    info.loPlane = info.hiPlane = 0;
    info.colBytes = 1;
    info.rowBytes = like.width();
    info.planeBytes = SInt32(UInt32(like.width()) * UInt32(like.height()));
    info.whiteIsZero = true;
    CColorInfo black;
    GetColorInfo(SInt16(1), 1.0, &black, kImageModeGrayScale);
    CRasterPixelEngine opaque(info, black);
    return MakeImageEngine(&opaque);
  };
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  if (picture == nullptr) return withShape();
  CPageItemEntry* entry = Find(item.GetID());
  std::unique_ptr<CImageEngine> image;
  bool fromFile = false;
  // An opaque picture's extent stands for it (no pixel of it read): its
  // size, or none.
  CRect opaqueExtent;
  // Whether the image is such an extent (black throughout): its opacity
  // already.
  bool extentOnly = false;
  // Whether the content is the host's drawing of the picture (as the
  // picture sources decide it): an EPS picture the raster reader does not
  // read, a picture whose pixels the host's picture reader does not serve,
  // Lab pixels, pixels not as high as they are wide.
  bool hostDraws = false;
  const UInt32 type = GetPreviewMode() ? 0 : picture->GetImageType();
  if (type == 'EPSF' || type == 'EPSP') {
    // An EPS picture whose raster data the EPS reader reads gives its own
    // pixels, as its content does, never the coarser screen picture.
    try {
      bool real = false;
      image.reset(ReadEPSPicture(item, *picture, real));
    } catch (...) {
      image.reset();
    }
    if (image != nullptr) {
      if (entry != nullptr) entry->SetHasRealData(true);
      fromFile = true;
    } else {
      hostDraws = true;
    }
  } else if (!GetPreviewMode()) {
    UInt16 saved = 0;
    qzget_printinfo(&saved);
    qzset_printinfo(3);
    try {
      auto reader = std::make_unique<CPagoraPicturePixelEngine>(true);
      reader->SetResolutionWanted(PictureResolutionWanted(item, *picture));
      const bool read = reader->Initialise(item.GetID()) == 0;
      if (!read)
        hostDraws = type != 'PICT';
      else if (type != 'PICT' &&
               (reader->mode() == kImageModeLabColor || !RowsAreSquare(RowStretch(*picture, *reader))))
        hostDraws = true;
      if (read && !(transparency && hostDraws)) {
        if (transparency && reader->TransparencyPlane() < 0 && !reader->HasBMPEngine() &&
            reader->mode() != kImageModeLabColor) {
          // An opaque picture's opacity is its extent, whatever its pixels:
          // a flat engine of its size and resolution stands for it, and no
          // pixel of it is read for the matte.
          image.reset(OpaqueExtent(*reader));
          extentOnly = true;
          if (RowsAreSquare(RowStretch(*picture, *reader))) opaqueExtent = reader->bounds();
        } else {
          image.reset(PictureReaderImage(*reader));
        }
        // Pixels higher or lower than they are wide (a fax's 204 x 98 dpi)
        // are made square at the reader's resolution, the horizontal one.
        const double stretch = RowStretch(*picture, *reader);
        if (image != nullptr && !RowsAreSquare(stretch)) image.reset(StretchedRows(image.release(), stretch));
        if (image != nullptr) {
          if (entry != nullptr) entry->SetHasRealData(true);
          fromFile = true;
        }
      }
    } catch (...) {
      image.reset();
      hostDraws = type != 'PICT';
    }
    qzset_printinfo(saved);
  }
  if (transparency && hostDraws) {
    // The host draws the picture for the content: its opacity is what the
    // host says the box paints over the picture's extent (an EPS picture
    // where Ghostscript paints, white included; a picture by its
    // transparency), the coverage the content's colours were made straight
    // by, added to the host's drawing of the box's frame.
    image.reset();
    std::unique_ptr<CPixelEngine> coverage(HostPictureCoverage(*this, item, *picture));
    if (coverage == nullptr) return result.release();
    // The matte takes it pixel for pixel, at the matte's own resolution.
    coverage->dpi(result->dpi());
    return UniteCoverages(result.release(), coverage.release());
  }
  if (image == nullptr) {
    CSavePort port;
    std::unique_ptr<CPagoraPicPixelEngine> screen = CreatePixelEngine(item.GetID());
    if (screen != nullptr && screen->width() > 0 && screen->height() > 0 && screen->primaryChannelCount() > 0) {
      image.reset(MakeImageEngine(screen.get()));
      if (entry != nullptr) entry->SetHasRealData(false);
    }
  }
  if (image == nullptr) return withShape();
  if (transparency && !fromFile && image->mode() != kImageModeLabColor) {
    // A picture known by its screen picture alone (a PICT picture, which
    // the page draws opaque) is opaque over its whole extent: a flat engine
    // of the screen picture's size and resolution stands for it, so that
    // its edges are drawn by the share of each pixel its outline covers,
    // as an opaque picture's are (the region of its shape was whole
    // pixels: a turned picture's edge came out in steps).
    image.reset(OpaqueExtent(*image));
    if (image == nullptr) return withShape();
    extentOnly = true;
    opaqueExtent = image->bounds();
  } else if (transparency && !extentOnly) {
    // The picture's opacity is the ink: where it has transparency, and
    // round its edges wherever its extent is resampled (turned, enlarged).
    if (image->mode() == kImageModeLabColor) return withShape();
    image.reset(TransparencyAsInk(image.release()));
    if (image == nullptr) return withShape();
  }
  // The ink of an opaque picture lies all over the image: it is black
  // throughout where the image lies within the picture's extent.
  const bool flatInk = transparency && !opaqueExtent.IsEmpty() && image->width() <= opaqueExtent.Width() &&
                       image->height() <= opaqueExtent.Height();
  // The matte is 8-bit grey: a picture of another mode (16-bit grey, or
  // colour for a grey picture) is taken as its grey over white first, which
  // also serves the flat engine below a mode it takes.
  if (image->mode() != kImageModeGrayScale) image.reset(ConvertedImage(image.release(), kImageModeGrayScale, 0));
  const double f = dpi() / image->dpi();
  CColorInfo c;
  GetColorInfo(SInt16(0), 1.0, &c, image->mode());
  const bool lineArt = IsPictureLineArt(item);
  // An opaque picture's extent within it is drawn as the share of each
  // pixel its outline covers (below): the extent itself is the view's
  // source.  Any other image is viewed over white.
  const bool flatPath = flatInk && !lineArt && image->mode() == kImageModeGrayScale;
  std::unique_ptr<CImageEngine> b;
  if (!flatPath) {
    CRasterPixelEngine flat(image->info(), c);
    b.reset(MakeImageEngine(&flat));
    if (b == nullptr) return result.release();
  }
  CVectorMatrix v(GetImageTransform(item));
  CRect r = image->bounds();
  const CPoint a = picture->GetAuxScale();
  const bool scaled = fromFile && (a.x != 1.0 || a.y != 1.0);
  if (scaled) {
    v.Scale(a.x, a.y);
    r.Scale(a.x, a.y);
  }
  const double k = 72.0 / image->dpi();
  r.Scale(k, k);
  v.Transform(r);
  if (fromFile && a.x != 0 && a.y != 0) {
    r.top /= a.y;
    r.left /= a.x;
  }
  CMatrix identity;
  if (b != nullptr) b->AddLayer(image.get(), identity, 0, nullptr);
  // The view maps the picture's pixels onto the matte's pixels (those of
  // the engine) at once: the picture's matrix scaled by the ratio of the
  // engine's resolution to the picture's.  It is given the matte's own
  // resolution, so that the matte takes it pixel for pixel; a view at the
  // picture's resolution would be resampled a second time, by the ratio of
  // the two, when it is added to the matte.
  v.Scale(f, f);
  // Line art keeps its hard edges; a grey picture's ink is resampled
  // smoothly, as its pixels are where it is drawn over a background.  A
  // picture's opacity (or ink) is resampled as the page resamples the
  // picture, with its filter along the picture's own axes, at its exact
  // place (the view shifted into the matte's pixels by the fraction of a
  // pixel it lies at, the share of each pixel its outline covers at its
  // edges); bilinearly only where it is reduced below a quarter.
  const double leastScale = std::min(std::hypot(v.a, v.b), std::hypot(v.c, v.d));
  const TXFormInterpolation sampling =
      lineArt ? kXFormNearestNeighbour : leastScale >= 0.25 ? kXFormMitchell : kXFormBilinear;
  const double s = GetScale();
  // Where the view's top-left pixel lies on the matte.  An opaque picture's
  // extent is drawn by the share of each pixel its outline covers, at its
  // exact place: the view begins at the pixel the outline's corner lies in.
  CPoint at(tolong(s * r.left), tolong(s * r.top));
  std::unique_ptr<CXFormPixelEngine> view;
  std::unique_ptr<CPixelEngine> canvas;
  if (flatPath) {
    at = CPoint(std::floor(s * r.left), std::floor(s * r.top));
    auto flatView =
        std::make_unique<CFlatPictureView>(image.release(), v, c, CPoint(s * r.left - at.x, s * r.top - at.y));
    if (flatView->IsUsable()) {
      // The outline's coverage is drawn straight onto the matte's pixels:
      // the same samples as the view laid over a clear canvas, without the
      // canvas's channels.
      flatView->PlaceAsCoverage(result->info(), at);
      flatView->dpi(result->dpi());
      canvas = std::move(flatView);
    } else {
      view = std::move(flatView);
    }
  } else {
    view = std::make_unique<CXFormPixelEngine>(b.release(), v, c, true, false, sampling);
    if (sampling == kXFormMitchell) {
      at = CPoint(std::floor(s * r.left), std::floor(s * r.top));
      view->ShiftOrigin(s * r.left - at.x, s * r.top - at.y);
    }
  }
  if (canvas == nullptr) {
    view->dpi(result->dpi());
    CRasterPixelEngine flatMatte(result->info(), c);
    std::unique_ptr<CImageEngine> laid(MakeImageEngine(&flatMatte));
    if (laid == nullptr) return result.release();
    const CLayerID layer = laid->AddLayer(view.get(), identity, 0, nullptr);
    laid->MoveLayerTo(layer, tolong(at.x), tolong(at.y));
    canvas = std::move(laid);
  }
  // The picture's ink (or opacity) within the box's shape, added to the
  // host's drawing of the box: with `transparency` its frame alone, so that
  // the frame stays whole wherever the picture leaves the box clear.  The
  // picture's opacity holds its own extent, to the pixel: only the box
  // clips it (the region of the picture's outline is one pixel short where
  // the picture lies at a fraction of a pixel).
  if (transparency && qzutil::isimageclippedtobox(item.GetID())) {
    // The box's shape as the host clips the picture to it: the coverage of
    // the box drawn with a background at full strength and without its
    // picture, its edges anti-aliased as the page's are (the region of its
    // shape is whole pixels, which would show the picture whole in a pixel
    // the box's edge crosses, or not at all).  What the picture and the
    // shape both cover of a pixel is the smaller of their coverages.
    std::unique_ptr<CPixelEngine> shape;
    try {
      CSuppressPictures suppress(true);
      CPictureBackgroundGiven given(item);
      CBackgroundFullShade full(item);
      shape.reset(HostCanvasCoverage(*this, item));
    } catch (...) {
      shape.reset();  // the region of the shape below stands for it
    }
    if (shape != nullptr) {
      shape->dpi(result->dpi());
      auto inside = std::make_unique<CMatteMinimumPixelEngine>(canvas.release(), shape.release());
      return UniteCoverages(inside.release(), result.release());
    }
  }
  CPixelEngine* background = GetBackGroundMatte(item, true, !transparency, true, nullptr);
  if (background == nullptr) return result.release();
  CPixelEngine* inside = IntersectCoverages(background, canvas.release());
  return UniteCoverages(inside, result.release());
}

CPixelEngine* CPageItemImageEngine::MakeMatte(const IGenericPageItem& item, bool withBackground) const {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  std::unique_ptr<CPixelEngine> background;
  if (withBackground) background.reset(GetBackGroundMatte(item, !item.IsTransparent(), true, false, nullptr));
  const bool usePreview =
      background == nullptr || !item.IsTransparent() || item.GetFrameWeight() != 0 || IsGroupBuilding();
  // A box with a background at full strength is all in the host's drawing
  // of it (everything in it black), to the pixel, its edges anti-aliased:
  // the region of its shape (whole pixels) adds only what a picture not
  // clipped to the box shows beyond it.
  if (usePreview && background != nullptr && !item.IsTransparent() &&
      !(item.IsPicture() && !qzutil::isimageclippedtobox(item.GetID())))
    background.reset();
  std::unique_ptr<CPixelEngine> result;
  if (usePreview) {
    std::unique_ptr<CPixelEngine> preview(GetZVGPreviewMatte(item));
    if (preview != nullptr && background != nullptr)
      result.reset(UniteCoverages(preview.release(), background.release()));
    else
      result = std::move(preview);
  } else {
    result = std::move(background);
  }
  if (result != nullptr) result->SetMaximumTileHeight(std::max<SInt32>(1, result->height()));
  return result.release();
}

CPixelEngine* CPageItemImageEngine::GetZVGPreviewMatte(const IGenericPageItem& item) const {
  const double s = GetScale();
  CRect r = GetItemPixelBox(item);
  OptimizeRectForAntiAliasScale(r);
  r.Scale(s, s);
  const SInt32 w = tolong(r.Width()), h = tolong(r.Height());
  CRect p(tolong(r.top), tolong(r.left), 0, 0);
  p.right = p.left + (w > 0 ? w : 1);
  p.bottom = p.top + (h > 0 ? h : 1);
  CSuppressPictures suppress(item.IsPicture());
  std::unique_ptr<CPixelEngine> engine;
  if (p.Width() >= 1 && p.Height() >= 1) {
    try {
      Rect destination{SInt16(std::clamp<double>(p.top, -32768, 32767)), SInt16(std::clamp<double>(p.left, -32768, 32767)),
                       SInt16(std::clamp<double>(p.bottom, -32768, 32767)),
                       SInt16(std::clamp<double>(p.right, -32768, 32767))};
      // The host renders a page region from the spread point at its
      // top-left corner, so the region is the clipping box itself: the
      // matte then lies exactly over the content image made for that box.
      CRect source = GetItemPixelBox(item);
      fixedrect area{};
      qzutil::qz_rect2frect(source, &area);
      const SInt32 scale = SInt32(std::clamp(s * 65536.0, -2147483648.0, 2147483647.0));
      engine = CreatePixelEngine(item.GetID(), &area, scale, &destination, 0, kImageModeGrayScale,
                                 GetAntiAliasScale(), 0, nullptr);
    } catch (...) {
      ReportFailure("Unknown exception caught in CPageItemImageEngine::GetZVGPreviewMatte.");
      engine.reset();
    }
  }
  return engine.release();
}

CPixelEngine* CPageItemImageEngine::GetBackGroundMatte(const IGenericPageItem& item, bool antiAliased,
                                                       bool pictureShape, bool emptyClipFill,
                                                       const CPoint* origin) const {
  const double s = GetScale() * GetAntiAliasScale();
  CRegion region;
  if (item.IsText() && !item.IsTextOnPath()) {
    if (!item.IsTransparent()) region = GetContentRegion(item, s, antiAliased, nullptr);
  } else if (item.IsPicture()) {
    const SInt32 box = item.GetID();
    CZVGMatrix m = GetImageTransform(item);
    std::unique_ptr<ZVGShape> clip;
    SInt16 mode = 0;
    {
      std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
      if (picture != nullptr) mode = picture->GetClippingMode();
      CQZBoxRecord record(box);
      if (record.ReadAnswer() != 0 && record->clip.path != nullptr)
        clip = std::make_unique<ZVGShape>(reinterpret_cast<tag_shape**>(record->clip.path));
    }
    if (mode != 3) {
      if (clip != nullptr) {
        std::unique_ptr<ZVGShape> shape(GetPictureShape(box, false));
        if (shape != nullptr) *clip &= *shape;
      } else if (pictureShape) {
        clip.reset(GetPictureShape(box, false));
      }
    } else if (pictureShape && clip != nullptr) {
      std::unique_ptr<ZVGShape> shape(GetPictureShape(box, true));
      if (shape != nullptr) *clip &= *shape;
    }
    const bool clipped = qzutil::isimageclippedtobox(box);
    if (item.IsTransparent()) {
      if (origin == nullptr) {
        if (clip == nullptr) {
          if (emptyClipFill) region = GetContentRegion(item, s, true, nullptr);
        } else if (!clip->IsEmpty()) {
          if (s != 1) m.Scale(s, s);
          clip->Transform(m);
          CRegion k = clip->GetRegion(false);
          const CRect bounds = clip->bbox();
          const SInt32 w = tolong(bounds.Width()), h = tolong(bounds.Height());
          CRect kb;
          k.GetBoundsRect(kb);
          if (kb.Width() > w) kb.right -= 1;
          if (kb.Height() > h) kb.bottom -= 1;
          k.SetBoundsRect(kb);
          if (!clipped) {
            region = k;
          } else {
            region = GetContentRegion(item, s, pictureShape, nullptr);
            if (pictureShape) {
              CRegion band = region;
              band -= GetContentRegion(item, s, false, nullptr);
              k |= band;
            }
            region &= k;
          }
        }
      }
    } else if (origin != nullptr) {
      const CPoint q(origin->x / GetScale(), origin->y / GetScale());
      const bool framed = item.GetFrameWeight() != 0 && clipped;
      if (clip != nullptr) {
        m.Translate(-q.x, -q.y);
        m.Scale(s, s);
        clip->Transform(m);
        if (framed) {
          region = GetContentRegion(item, s, antiAliased, &q);
          region &= clip->GetRegion(false);
        } else {
          region = clip->GetRegion(false);
        }
      } else if (framed) {
        region = GetContentRegion(item, s, antiAliased, &q);
      }
    } else {
      region = GetContentRegion(item, s, antiAliased, nullptr);
      if (pictureShape && !clipped && clip != nullptr) {
        m.Scale(s, s);
        clip->Transform(m);
        region |= clip->GetRegion(false);
      }
    }
  } else if (!item.IsLine() && !item.IsTransparent()) {
    region = GetContentRegion(item, s, antiAliased, nullptr);
  }
  if (region.IsEmpty()) return nullptr;
  const double a = GetAntiAliasScale();
  const double reduce = a != 0 ? 1.0 / a : 1.0;
  auto mask = std::make_unique<CRasterPixelEngine>(region, 8, reduce);
  // The mask is drawn from the region's top-left corner: it is placed there,
  // so that it lies over the item's pixels as the preview matte does.
  CRect bounds;
  region.GetBoundsRect(bounds);
  mask->origin(CPoint(tolong(bounds.left * reduce), tolong(bounds.top * reduce)));
  return mask.release();
}

CRegion CPageItemImageEngine::GetContentRegion(const IGenericPageItem& item, double scale, bool antiAliased,
                                               const CPoint* origin) const {
  double d = GetFrameInsetForMatte(item, antiAliased);
  if (origin != nullptr) d -= 1;
  return GetInsetRegion(item, scale, d, origin);
}

CRegion CPageItemImageEngine::GetInsetRegion(const IGenericPageItem& item, double scale, double d,
                                             const CPoint* origin) const {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  const CRect b = GetItemPixelBox(item);
  CPoint p(-b.left, -b.top);
  const Fixed inset = Fixed(std::clamp(d * 65536.0, -2147483648.0, 2147483647.0));
  QZShapeAnswer answer = QZCall<qzslot::shape88_boxshape>(item.GetID(), inset, SInt32(1));
  ZVGShape shape;
  if (answer.shape != nullptr) {
    shape = answer.shape;
    QZCall<qzslot::shape60_dispose>(&answer.shape);
  }
  if (shape.IsEmpty()) return CRegion();
  if (origin != nullptr) {
    p.x -= origin->x;
    p.y -= origin->y;
  }
  // Translated by p, then by (-1, -1), then scaled, the scaling applying to
  // the translation too: a page point x maps to (x + p.x - 1) * scale.
  const CZVGMatrix m(CMatrix(scale, 0, 0, scale, (p.x - 1) * scale, (p.y - 1) * scale));
  shape.Transform(m);
  CRect bounds = shape.bbox();
  CRect r = bounds;
  r.right = std::ceil(r.right);
  r.bottom = std::ceil(r.bottom);
  if (r != bounds) shape.Map(r);
  return shape.GetRegion(false);
}

double CPageItemImageEngine::GetFrameInsetForMatte(const IGenericPageItem& item, bool antiAliased) const {
  if (item.IsLine() || !GetIncludeFrames()) return 0;
  const double w = item.GetFrameWeight();
  if (w == 0 || !antiAliased) return w;
  const double c = GetAntiAliasScale();
  if (c == 0) return w;
  return w >= c ? w - c : w - w / c;
}

CRect CPageItemImageEngine::GetEffectsMargin(const CEffectSettings* settings) const {
  CRect margin;
  if (settings == nullptr) return margin;
  CLayerEffectsCollection* set = settings->GetLayerEffects();
  if (set == nullptr || set->AllOff()) return margin;
  auto grow = [&margin](double top, double left, double bottom, double right) {
    if (top > margin.top) margin.top = top;
    if (left > margin.left) margin.left = left;
    if (bottom > margin.bottom) margin.bottom = bottom;
    if (right > margin.right) margin.right = right;
  };
  bool on = false;
  if (set->IsOuterShadowEnabled(on) && on) {
    double angle = 0;
    set->GetOuterShadowAngle(angle);
    const double theta = angle * 0.01745329252;
    const double distance = settings->GetOuterShadowDistance();
    const double dx = std::trunc(-std::cos(theta) * distance);
    const double dy = std::trunc(distance * std::sin(theta));
    const double blur = settings->GetOuterShadowBlur();
    grow(blur - dy, blur - dx, blur + dy, blur + dx);
  }
  on = false;
  if (set->IsOuterGlowEnabled(on) && on) {
    const double blur = settings->GetOuterGlowBlur();
    grow(blur, blur, blur, blur);
  }
  on = false;
  if (set->IsBevelEnabled(on) && on) {
    TBevelStyle style = TBevelStyle(2);
    set->GetBevelStyle(style);
    if (style != TBevelStyle(2)) {
      const double blur = settings->GetBevelBlur();
      grow(blur, blur, blur, blur);
    }
  }
  return margin;
}

// ---------------------------------------------------------------------------
// Colours and frames of an item

bool CPageItemImageEngine::GetItemColor(const IGenericPageItem& item, SInt16& color, SInt32& shade) const {
  if (item.IsTransparent() || item.IsLine()) return false;
  // A name the host does not know leaves the caller's id.
  SInt16 id = color;
  qzutil::GetColorID(item.GetColor(), &id);
  color = id;
  shade = (id != 0) ? SInt32(std::clamp(item.GetShade(), 0.0, 1.0) * 65536.0) : 0x10000;
  return true;
}

bool CPageItemImageEngine::GetFrameColor(const IGenericPageItem& item, SInt16& color, SInt32& shade) const {
  if (!item.IsLine() && (!GetIncludeFrames() || item.GetFrameWeight() == 0)) return false;
  frameinfo f{};
  if (!qzutil::getframeinfo(item.GetID(), f)) return false;
  SInt16 id = 0;
  if ((f.flags & kQZFrameColorNone) != 0) {
    if (!item.IsLine()) return false;
  } else {
    id = f.color;
  }
  color = id;
  shade = (id != 0) ? f.shade : 0x10000;
  return true;
}

bool CPageItemImageEngine::GetBackGroundFrameColor(const IGenericPageItem& item, SInt16& color,
                                                   SInt32& shade) const {
  if (!item.IsLine() && (!GetIncludeFrames() || item.GetFrameWeight() == 0)) return false;
  frameinfo f{};
  if (!qzutil::getframeinfo(item.GetID(), f)) return false;
  if (f.style == 0) return false;
  SInt16 id = 0;
  if ((f.flags & kQZFrameGapNone) != 0) {
    if (!item.IsLine()) return false;
  } else {
    id = f.gapcolor;
  }
  color = id;
  shade = (id != 0) ? f.gapshade : 0x10000;
  return true;
}

bool CPageItemImageEngine::PreserveSpaceForFrame(const IGenericPageItem& item) const {
  if (item.IsLine() || !GetIncludeFrames()) return false;
  frameinfo f{};
  if (!qzutil::getframeinfo(item.GetID(), f)) return false;
  if (f.width == 0 || f.style == 0) return false;
  if ((f.flags & kQZFrameGapNone) != 0) return true;
  if (f.color == f.gapcolor) return f.shade != f.gapshade;
  return !(f.style >= 5 && f.style <= 10);
}

bool CPageItemImageEngine::CanFloodFrameColor(const IGenericPageItem& item) const {
  if (item.IsTextOnPath() || !qzutil::isimageclippedtobox(item.GetID())) return false;
  frameinfo f{};
  if (!qzutil::getframeinfo(item.GetID(), f)) return false;
  if (f.width <= 0xFFFF) return false;
  if (f.style == 0 || (f.style >= 5 && f.style <= 10)) return true;
  return f.color == f.gapcolor && f.shade == f.gapshade;
}
