// The content image of a page item: bottom up, its background colour, its
// picture or one layer per colour of its text, its frame and the gap colour
// of its frame, each layer with its own matte; for a group, a nested engine
// with one layer per box.

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "colour/HostColours.h"
#include "engine/EngineIdentifiers.h"
#include "foundation/Alerts.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZColourTables.h"
#include "host/QZDocuments.h"
#include "module/pageitems/Adjusters.h"
#include "module/pageitems/CBlockIdle.h"
#include "module/pageitems/MatteCombine.h"
#include "module/pageitems/MatteRatio.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/pageitems/HiddenAnchors.h"
#include "module/pageitems/IPicturePageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "pixels/CBooleanPixelEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CXFormPixelEngine.h"
#include "toolbox/Resources.h"

namespace {

// Keeps the samples of value 255 and clears all others.
const unsigned char* ThresholdCurve() {
  static const unsigned char* curve = [] {
    static unsigned char c[256] = {0};
    c[255] = 255;
    return c;
  }();
  return curve;
}

void ApplyThreshold(CPixelEngine& matte) {
  matte.SetTransferCurves(reinterpret_cast<const unsigned char(*)[256]>(ThresholdCurve()), true);
}

}  // namespace

// The work of one single-item content image.
struct CPageItemImageEngine::ContentBuild {
  CPageItemImageEngine& engine;
  const IGenericPageItem& item;
  bool& realData;
  SPixelInfo info;
  std::unique_ptr<CImageEngine> image;
  CLayerID layer;

  CColorInfo Colour(SInt16 id, SInt32 shade) const {
    CColorInfo c;
    GetColorInfo(id, shade / 65536.0, &c, info.mode);
    return c;
  }

  // Adds a layer filled with the colour (the first becomes the image).
  CLayerID AddColourLayer(CColorInfo colour) {
    CRasterPixelEngine flat(info, colour);
    if (image == nullptr) {
      image.reset(engine.MakeImageEngine(&flat));
      layer = image ? image->GetCurrentLayer() : CLayerID();
    } else {
      CMatrix identity;
      layer = image->AddLayer(&flat, identity, 0, nullptr);
    }
    return layer;
  }
};

CImageEngine* CPageItemImageEngine::CreateImage(const IGenericPageItem& item, bool& realData) {
  realData = true;
  if (!item.IsValid() || item.IsTableBox() || item.IsUserBox()) return nullptr;
  CBlockIdle block;
  if (item.IsGroup()) return CreateGroupImage(item, realData);

  ContentBuild b{*this, item, realData, SPixelInfo(), nullptr, CLayerID()};
  try {
    TContentColors colors;
    GetContentColorsUsedByItem(item, colors);
    CreatePixelInfo(item, b.info, kImageModeDefault, 0);
    if (!item.IsLine()) {
      SInt16 id = 0;
      SInt32 shade = 65536;
      GetItemColor(item, id, shade);
      const CColorInfo background = b.Colour(id, shade);
      b.AddColourLayer(background);
      if (b.image != nullptr) {
        b.image->SetBackgroundColor(background);
        if (id != 0 && (PreserveSpaceForFrame(item) || !qzutil::isimageclippedtobox(item.GetID()))) {
          std::unique_ptr<CPixelEngine> matte(GetBackGroundMatte(item, true, false, false, nullptr));
          if (matte != nullptr) b.image->ReplaceMatte(b.layer, matte.get());
        }
        if (!item.IsTransparent()) AddBackgroundBlend(item, b.info, b.image);
      }
    }
    if (item.IsPicture()) {
      if (b.image != nullptr) AddPictureLayer(item, b.info, b.image.get(), realData);
    } else if (item.IsText()) {
      CHiddenAnchors hidden(item.GetID());
      SInt16 id = 0;
      SInt32 shade = 0;
      while (GetNextContentColor(colors, id, shade)) {
        const CLayerID layer = b.AddColourLayer(b.Colour(id, shade));
        if (!layer.Valid()) continue;
        std::unique_ptr<CPixelEngine> matte;
        {
          CColorAdjuster colours(id);
          CShadeAdjuster shades(item, shade / 65536.0, false);
          colours.SetBlack(id);
          // The box's background belongs to the background layer beneath:
          // it is left out of the text's matte, which would otherwise hold
          // it wherever it is of the text's colour (at its own shade).
          CBackgroundLeftOut background(item, id);
          // The frame's layer lies above the text's and covers it by the
          // frame's share of each pixel: drawn here too, the frame would
          // take that share out of the text a second time.
          CFrameLeftOut frame(item);
          matte.reset(MakeMatte(item, false));
        }
        if (matte != nullptr) {
          if (item.IsTransparent()) ApplyThreshold(*matte);
          b.image->ReplaceMatte(layer, matte.get());
        }
        // Whether or not there was a matte, the image holds at most 15
        // layers: beyond, its stack becomes its composite.
        if (b.image->GetLayerCount() > 15) {
          CLayerID flattened;
          b.image->Flatten(flattened, -1, -1);
        }
      }
    }
    AddFrameLayers(item, b);
    if (b.image != nullptr) b.image->SetMaximumTileHeight(std::max<SInt32>(1, b.image->height()));
  } catch (...) {
    try {
      throw;
    } catch (const userCancelledException&) {
    } catch (const CException& e) {
      util::ErrorAlert(e.what());
    } catch (const std::exception& e) {
      util::ErrorAlert(e.what());
    } catch (...) {
      util::ErrorAlert("Unknown exception caught in CPageItemImageEngine::CreateImage.");
    }
    return nullptr;
  }
  return b.image.release();
}

CImageEngine* CPageItemImageEngine::CreateGroupImage(const IGenericPageItem& item, bool& realData) {
  // Cleared on every path, also when a cancel passes through.
  struct Building {
    CPageItemImageEngine& e;
    explicit Building(CPageItemImageEngine& engine) : e(engine) { e.SetGroupBuilding(true); }
    ~Building() { e.SetGroupBuilding(false); }
  } building(*this);
  CPageItem group(item.GetID());
  BroadcastMessage(kPageItemGroupMessage, &group);
  std::unique_ptr<CPageItemImageEngine> nested;
  const std::vector<SInt32> boxes = item.GetAllBoxesFromGroup(true, true, true);
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    auto watcher = std::make_unique<CPageItemWatcher>(*it);
    bool memberReal = true;
    std::unique_ptr<CImageEngine> content(CreateImage(*watcher, memberReal));
    if (!memberReal) realData = false;
    BroadcastMessage(kPageItemStepMessage, nullptr);
    if (content == nullptr) continue;
    CPageItemWatcher* member = watcher.get();
    CLayerID layer;
    if (nested == nullptr) {
      nested.reset(MakePageItemImageEngine(watcher.release(), content.get()));
      if (nested->GetEntryCount() == 0) {
        // The member could not be recorded (and its watcher is gone).
        nested.reset();
        continue;
      }
      nested->SetCanvasMargin(CRect());
      // The members composite over nothing: the group's colour is theirs
      // wherever they paint, however little, and its matte (their union)
      // says how much shows.  Over white, a partly covered pixel would be
      // lightened by the member's share here and again by the matte.
      nested->SetBackgroundTransparent(true);
      layer = nested->GetCurrentLayer();
    } else {
      CMatrix identity;
      layer = nested->CImageEngine::AddLayer(content.get(), identity, 0, nullptr);
      if (nested->AddPageEntry(layer, member) != nullptr) watcher.release();
    }
    BroadcastMessage(kPageItemStepMessage, nullptr);
    std::unique_ptr<CPixelEngine> matte(CreateImageMatte(*member));
    BroadcastMessage(kPageItemStepMessage, nullptr);
    if (matte != nullptr && layer.Valid()) {
      nested->ReplaceMatte(layer, matte.get());
      BroadcastMessage(kPageItemStepMessage, nullptr);
    }
  }
  if (nested != nullptr) {
    nested->Sort();
    nested->StackLayers();
    nested->AdjustCanvas(false);
  }
  return nested.release();
}

void CPageItemImageEngine::AddPictureLayer(const IGenericPageItem& item, const SPixelInfo& info, CImageEngine* image,
                                           bool& realData) {
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  if (picture == nullptr || picture->IsEmpty()) return;
  CMatrix identity;
  // A picture shown as ink alone (line art or grey in a box without a
  // background) is the picture's colour; the item's matte carries its ink.
  if (ShowsPictureAsInk(item)) {
    realData = false;
    CColorInfo colour;
    GetColorInfo(picture->GetColor(), picture->GetShade(), &colour, info.mode);
    CRasterPixelEngine flat(info, colour);
    image->AddLayer(&flat, identity, 0, nullptr);
    return;
  }
  bool pictureReal = false;
  CRect onCanvas;
  std::unique_ptr<CImageEngine> source(GetImage(item, pictureReal, &onCanvas));
  if (source == nullptr) return;
  CVectorMatrix layerMatrix;
  std::unique_ptr<CPixelEngine> placed;
  CPixelEngine* layerSource = source.get();
  CPoint p;
  // A picture the module resamples is placed as the page draws it: at its
  // exact scale and position, neither rounded to whole pixels (its edges
  // cover the pixels they cross by the share of them they cover).
  bool exact = false;
  bool placedOnPixels = false;
  if (!onCanvas.IsEmpty()) {
    // Drawn by the host where the picture shows on the canvas: the layer
    // takes the drawing there as it is.
    p = CPoint(onCanvas.left, onCanvas.top);
    if (!pictureReal) realData = false;
  } else {
    CRect bounds = source->bounds();
    CVectorMatrix view;
    CVectorMatrix t(GetImageTransform(item));
    // A picture the host shows with no extent (a scale of 0) shows nothing.
    if (!(std::fabs(t.a * t.d - t.b * t.c) > 0)) return;
    // The picture's matrix holds its scale.  The view of the source takes
    // it out again after the matrix (so the view resamples the picture at
    // its own resolution) and the layer's matrix puts it back when the
    // layer is made: together they are the picture's matrix.  The scale's
    // size alone is split off; its sign (a mirrored picture) stays in the
    // view, since a layer's extent has no direction.
    const CPoint sc = picture->GetScale();
    const CPoint ax = picture->GetAuxScale();
    const CPoint size(std::fabs(sc.x), std::fabs(sc.y));
    if (size.x != 0 && size.y != 0) view.Scale(1.0 / size.x, 1.0 / size.y);
    view = CVectorMatrix(view * t);
    const bool aux = ax.x != 1.0 || ax.y != 1.0;
    if (pictureReal && aux) {
      view.Scale(ax.x, ax.y);
      t.Scale(ax.x, ax.y);
      bounds.Scale(ax.x, ax.y);
    }
    if (!pictureReal) realData = false;
    if (!t.IsIdentity()) {
      const double k = 72.0 / source->dpi();
      bounds.Scale(k, k);
      t.Transform(bounds);
      if (pictureReal && ax.x != 0 && ax.y != 0) {
        bounds.top /= ax.y;
        bounds.left /= ax.x;
      }
      // A turned or skewed picture is turned at the size it is drawn,
      // between its pixels with the page's filter (as the page draws it),
      // so that its edges and cells lie along its own turned sides: turned
      // by its nearest pixels at its own resolution and resampled after,
      // its cells would show ragged, or as coarse steps along the page's
      // axes where it is enlarged.  A picture reduced below a quarter is
      // turned at its own resolution and reduced after (the cubic would
      // weigh too many of its pixels for each one).  Line art keeps its
      // hard edges.
      const bool turned = std::fabs(t.b) > 1e-12 || std::fabs(t.c) > 1e-12;
      // How much the layer enlarges the picture's pixels: its scale, and
      // the image's resolution against the picture's.
      const double enlarged =
          std::min(size.x, size.y) * (source->dpi() > 0 && image->dpi() > 0 ? image->dpi() / source->dpi() : 1.0);
      TXFormInterpolation sampling = kXFormNearestNeighbour;
      // At one scale along both axes the view lies at its place on the
      // image's pixels, the share of each pixel its outline covers as its
      // opacity: the layer takes it as it is, so that the picture is
      // resampled once, as on the page (moved by a fraction of a pixel
      // when the layer is made, it would be resampled a second time).
      bool onPixels = false;
      if (turned && enlarged >= 0.25 && !IsPictureLineArt(item)) {
        CVectorMatrix up;
        up.Scale(enlarged, enlarged);
        view = CVectorMatrix(view * up);
        sampling = kXFormMitchell;
        onPixels = size.x == size.y;
        if (!onPixels) layerMatrix.Scale(size.x / enlarged, size.y / enlarged);
      } else {
        layerMatrix.Scale(size.x, size.y);
      }
      // A picture neither turned, skewed nor mirrored is its own view (its
      // pixels as they are): the layer resamples the picture's image itself,
      // never a copy of it made pixel for pixel first.
      const bool asItIs =
          sampling == kXFormNearestNeighbour && view.a == 1.0 && view.b == 0.0 && view.c == 0.0 && view.d == 1.0;
      if (!asItIs) {
        auto xform = std::make_unique<CXFormPixelEngine>(source.release(), view, image->GetBackgroundColor(), true,
                                                         false, sampling);
        if (onPixels) {
          const double s = GetScale();
          const CPoint at(s * bounds.left, s * bounds.top);
          const CPoint whole(std::floor(at.x), std::floor(at.y));
          xform->ShiftOrigin(at.x - whole.x, at.y - whole.y);
          xform->dpi(image->dpi());
          p = whole;
          placedOnPixels = true;
        }
        placed = std::move(xform);
        layerSource = placed.get();
      }
    }
    if (!placedOnPixels) {
      const double s = GetScale();
      p = CPoint(s * bounds.left, s * bounds.top);
    }
    exact = true;
  }
  layerSource->SetProgressProc(GetProgressProc());
  CLayerID layer;
  if (exact) {
    layerMatrix.tx = p.x;
    layerMatrix.ty = p.y;
    layer = image->AddPlacedLayer(layerSource, layerMatrix, 0, nullptr);
    if (!layer.Valid()) return;
    // The layer lies over the whole pixels the picture reaches.
    const CRect placed = image->GetLayerBounds(layer);
    p = CPoint(placed.left, placed.top);
  } else {
    layer = image->AddLayer(layerSource, layerMatrix, 0, nullptr);
    if (!layer.Valid()) return;
    image->MoveLayerTo(layer, tolong(p.x), tolong(p.y));
  }
  if (item.IsTransparent() && onCanvas.IsEmpty()) {
    // In a box without a background the layer is the picture's colours
    // whole, opaque: the item's matte carries the picture's opacity, its
    // transparency and its resampled edges (which over the content's white
    // would leave a light seam round a turned picture).
    const CRect b = image->GetLayerBounds(layer);
    const double k = dpi() > 0 ? 72.0 / dpi() : 1.0;
    SPixelInfo whole;
    CreatePixelInfo(CRect(0, 0, b.Height() * k, b.Width() * k), whole, kImageModeGrayScale, dpi());
    CColorInfo black;
    GetColorInfo(SInt16(1), 1.0, &black, kImageModeGrayScale);
    CRasterPixelEngine opaque(whole, black);
    image->ReplaceMatte(layer, &opaque);
  }
  std::unique_ptr<CPixelEngine> matte(GetBackGroundMatte(item, true, false, false, &p));
  if (matte == nullptr) return;
  // In a box with a background the picture lies over the background by its
  // own opacity within the box: its transparency, and its extent where it
  // is turned, skewed or resampled (the layer's own matte, whose colours
  // are resampled weighted by it), so that round a turned picture the
  // background shows, as on the page.  The box's shape is taken over the
  // whole layer: what lies outside the shape's bounds is clear.  In a box
  // without one, the item's matte carries the picture's opacity (as for a
  // picture shown as ink): the layer holds the picture's colours whole.
  if (!item.IsTransparent()) {
    const CRect b = image->GetLayerBounds(layer);
    CRegion whole(CRect(0, 0, std::ceil(b.Height()), std::ceil(b.Width())));
    CRasterPixelEngine all(whole, 8, 1.0);
    const CBooleanPixelEngine within(&all, matte.get(), false, 1.0, kPixelBooleanAnd, kBooleanRaceWhiteIsZero,
                                     kBooleanBoundsUnion);
    // A layer without a matte of its own (a picture placed as it is) takes
    // the box's shape as its matte.
    if (image->ApplyMaskToMatte(layer, &within, kPixelBooleanAnd) != kIEUnknownChannel) return;
  }
  image->ReplaceMatte(layer, matte.get());
}

void CPageItemImageEngine::AddFrameLayers(const IGenericPageItem& item, ContentBuild& b) {
  SInt16 frameID = 0;
  SInt32 frameShade = 65536;
  if (GetFrameColor(item, frameID, frameShade)) {
    const CLayerID layer = b.AddColourLayer(b.Colour(frameID, frameShade));
    if (layer.Valid()) {
      SInt16 gapID = -1;
      SInt32 gapShade = -1;
      GetBackGroundFrameColor(item, gapID, gapShade);
      std::unique_ptr<CPixelEngine> matte;
      // The frame as the host draws it in `colour`: the box's background
      // and text (whose layers lie beneath) are left out, also where they
      // are of that colour.
      auto renderedIn = [&](SInt16 colour) {
        CSavePort port;
        qzutil::SelectCurrentDocument();
        CColorAdjuster adjuster(colour);
        adjuster.SetBlack(colour);
        CTextHidden text(item);
        CBackgroundLeftOut background(item, colour);
        return std::unique_ptr<CPixelEngine>(GetZVGPreviewMatte(item));
      };
      if (item.IsLine()) {
        matte = renderedIn(frameID);
        if (matte != nullptr && !(gapID == frameID && gapShade != frameShade)) ApplyThreshold(*matte);
      } else {
        // The frame as the host draws it, anti-aliased on both its edges:
        // its share of what the box covers of each pixel, so that under the
        // box's matte (its coverage) a pixel shows the frame as much as the
        // frame covers it, and what lies within the frame (the background,
        // a picture) for the rest.
        matte = renderedIn(frameID);
        if (matte != nullptr) {
          // The whole is what the item's matte covers: in a picture box
          // without a background the picture's opacity with the frame (the
          // host's drawing of the box alone leaves the picture out, and
          // where the frame's edges cross pixels the picture covers too,
          // the frame took all of what the box covers of them).
          // A box with a background whose picture (if any) is clipped to it
          // and shown in its colours has the host's drawing of it as its
          // matte: the item's matte (made once) serves both.
          const bool matteIsDrawing = !item.IsTransparent() && !item.IsGroup() &&
                                      !(item.IsPicture() && (!qzutil::isimageclippedtobox(item.GetID()) ||
                                                             ShowsPictureAsInk(item)));
          std::unique_ptr<CPixelEngine> whole((item.IsPicture() && item.IsTransparent()) || matteIsDrawing
                                                  ? CreateImageMatte(item)
                                                  : GetItemCoverage(item));
          if (whole != nullptr) matte = std::make_unique<CMatteRatioPixelEngine>(matte.release(), whole.release());
          // Nothing deeper in the box than two pixels within the frame is
          // frame (a host that draws the picture into the drawing would
          // put its dark parts there).  The region's corners are whole
          // pixels cut toward the top left and its slanted edges whole
          // pixels too: the shape goes half a pixel down and right first,
          // so that its corners are rounded to the nearest, and the second
          // pixel keeps the region off the frame's anti-aliased inner edge
          // on a turned or rounded box (one pixel reached into it there).
          const double s = GetScale();
          const CPoint half(s > 0 ? -0.5 / s : 0.0, s > 0 ? -0.5 / s : 0.0);
          CRegion deep = GetInsetRegion(item, s, item.GetFrameWeight() + (s > 0 ? 2.0 / s : 1.0), &half);
          if (matte != nullptr && !deep.IsEmpty()) {
            auto inside = std::make_unique<CRasterPixelEngine>(deep, 8, 1.0);
            CRect bounds;
            deep.GetBoundsRect(bounds);
            inside->origin(CPoint(tolong(bounds.left), tolong(bounds.top)));
            matte.reset(CombineMattes(matte.release(), inside.release(), kPixelBooleanAndNot));
          }
        }
        // A white frame round a box without a background: the box's inside,
        // white too in that drawing, is taken out of it.
        if (matte != nullptr && !(gapID == frameID && gapShade != frameShade) && frameID == 0 &&
            item.IsTransparent()) {
          std::unique_ptr<CPixelEngine> background(GetBackGroundMatte(item, false, false, false, nullptr));
          if (background != nullptr)
            matte.reset(CombineMattes(background.release(), matte.release(), kPixelBooleanNotAnd));
        }
      }
      if (matte != nullptr) b.image->ReplaceMatte(layer, matte.get());
    }
  }

  // The gap between the lines of a frame.
  SInt16 gapID = 0, fID = 0;
  SInt32 gapShade = 65536, fShade = 65536;
  if (!GetBackGroundFrameColor(item, gapID, gapShade) || !GetFrameColor(item, fID, fShade)) return;
  if (gapID == fID && gapShade == fShade) return;
  if (b.image == nullptr) return;
  const CLayerID layer = b.AddColourLayer(b.Colour(gapID, gapShade));
  if (!layer.Valid()) return;
  std::unique_ptr<CPixelEngine> matte;
  {
    CSavePort port;
    qzutil::SelectCurrentDocument();
    CColorAdjuster adjuster(gapID);
    adjuster.SetBlack(gapID);
    CTextHidden text(item);
    CBackgroundLeftOut background(item, gapID);
    matte.reset(GetZVGPreviewMatte(item));
  }
  if (matte != nullptr) {
    ApplyThreshold(*matte);
    if (!item.IsLine()) {
      SInt16 itemID = -1;
      SInt32 itemShade = -1;
      GetItemColor(item, itemID, itemShade);
      if ((itemID == gapID && itemShade == gapShade) || (gapID == 0 && item.IsTransparent())) {
        std::unique_ptr<CPixelEngine> background(GetBackGroundMatte(item, false, false, false, nullptr));
        if (background != nullptr) matte.reset(CombineMattes(background.release(), matte.release(), kPixelBooleanNotAnd));
      }
    }
    b.image->ReplaceMatte(layer, matte.get());
  }
}

void CPageItemImageEngine::BlendScaleFactors(double angle, const CRect& q, const CRect& p, double& sx, double& sy,
                                             double& rotation) {
  sx = sy = 0;
  rotation = 0;
  if (!(p.Width() > 0) || !(p.Height() > 0)) return;
  if (angle == 0) {
    sx = q.Width() / p.Width();
    sy = q.Height() / p.Height();
    return;
  }
  double theta = angle < 0 ? angle + 360 : angle;
  double reduced = theta;
  // Bounded: an angle far outside one turn is first brought into it.
  if (!(reduced <= 720)) reduced = std::fmod(reduced, 360.0);
  while (reduced > 90) reduced -= 90;
  const double c = std::cos(reduced * M_PI / 180), n = std::sin(reduced * M_PI / 180);
  const double w = q.Width(), h = q.Height();
  if ((theta > 90 && theta <= 180) || (theta > 270 && theta <= 360)) {
    sx = (n * w + c * h) / p.Width();
    sy = (c * w + n * h) / p.Height();
  } else {
    sx = (c * w + n * h) / p.Width();
    sy = (n * w + c * h) / p.Height();
  }
  rotation = angle;
}

void CPageItemImageEngine::AddBackgroundBlend(const IGenericPageItem& item, const SPixelInfo&,
                                              std::unique_ptr<CImageEngine>& image) {
  qzslot::QZBlendRec rec;
  std::memset(&rec, 0, sizeof rec);
  if (QZCall<qzslot::boxfields1_getblend>(item.GetID(), &rec) != 0 || rec.style == 0) return;
  const PixelMode mode = image->mode();
  CColorInfo blend;
  GetColorInfo(item.GetBlendColor(), item.GetBlendShade(), &blend, mode);
  // The blend pictures are looked up in the resource file in use; the host
  // names no module resource files.
  Picture** picture = GetBlendImage(CurResFile(), rec.style);
  if (picture == nullptr) return;
  struct Release {
    Picture** p;
    ~Release() { ReleaseBlendImage(p); }
  } release{picture};
  std::unique_ptr<CPixelEngine> source = std::make_unique<CRasterPixelEngine>(picture);
  // The blend fills the box's rectangle (outlines of other shapes are cut
  // from it by the layer's matte).
  CRect q = item.GetBoundingBox(false);
  double boxAngle = 0, boxSkew = 0;
  {
    CQZBoxRecord record(item.GetID());
    if (record.ReadAnswer() == 0) return;
    boxAngle = record->angle / 65536.0;
    boxSkew = record->skew / 65536.0;
  }
  const double s = image->dpi() / 72.0;
  double sx = 0, sy = 0, rotation = 0;
  BlendScaleFactors(rec.angle / 65536.0, q, source->bounds(), sx, sy, rotation);
  if (!(sx > 0) || !(sy > 0)) return;
  CVectorMatrix m;
  m.Scale(sx * s, sy * s);
  m.Rotate(rotation);
  if (boxSkew != 0) {
    CZVGMatrix skew;
    skew.Skew(0, -boxSkew);
    m = CVectorMatrix(skew * m);
  }
  m.Rotate(boxAngle);
  if (!m.IsIdentity()) source = std::make_unique<CXFormPixelEngine>(source.release(), m, blend, true, false);
  const CRect p2 = source->bounds();
  q.Scale(s, s);
  q.CenterOn(p2);
  CRect points = p2;
  points.Scale(72.0 / image->dpi(), 72.0 / image->dpi());
  SPixelInfo info;
  CreatePixelInfo(points, info, mode, image->dpi());
  CColorInfo background = image->GetBackgroundColor();
  CRasterPixelEngine under(info, background);
  std::unique_ptr<CImageEngine> e(MakeImageEngine(&under));
  if (e == nullptr) return;
  CRasterPixelEngine over(info, blend);
  CMatrix identity;
  const CLayerID layer = e->AddLayer(&over, identity, 0, nullptr);
  if (!layer.Valid()) return;
  e->ReplaceMatte(layer, source.get());
  e->MoveLayerTo(layer, -tolong(q.left), -tolong(q.top));
  e->SetBackgroundColor(background);
  image = std::move(e);
}
