// The canvas of the page-item image: pixel descriptions of items and
// rectangles, snapping to the anti-alias scale, the picture transform, and
// the sizing of the canvas around all items with room for their effects.

#include <cmath>
#include <algorithm>

#include "foundation/Utilities.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/pageitems/IPicturePageItem.h"

void CPageItemImageEngine::CreatePixelInfo(const CRect& rect, SPixelInfo& info, PixelMode mode,
                                           double resolution) const {
  const double r = (resolution == 0) ? dpi() : resolution;
  info.dpi = r;
  const SInt32 w = std::max<SInt32>(1, tolong(r / 72.0 * rect.Width()));
  const SInt32 h = std::max<SInt32>(1, tolong(r / 72.0 * rect.Height()));
  info.bounds.SetWidth(w);
  info.bounds.SetHeight(h);
  const PixelMode m = (mode == kImageModeDefault) ? this->mode() : mode;
  switch (m) {
    case kImageModeRGBColor:
      info.loPlane = 0;
      info.hiPlane = 2;
      info.colBytes = 3;
      info.planeBytes = 1;
      info.whiteIsZero = false;
      info.mode = m;
      break;
    case kImageModeCMYKColor:
      info.loPlane = 0;
      info.hiPlane = 3;
      info.colBytes = 4;
      info.planeBytes = 1;
      info.whiteIsZero = true;
      info.mode = m;
      break;
    case kImageModeGrayScale:
      info.loPlane = 0;
      info.hiPlane = 0;
      info.colBytes = 1;
      // One plane: the plane stride is the whole buffer, in 32 bits.
      info.planeBytes = SInt32(UInt32(w) * UInt32(h));
      info.whiteIsZero = true;
      info.mode = m;
      break;
    default:
      break;
  }
  info.rowBytes = SInt32(UInt32(info.colBytes) * UInt32(w));
}

CRect CPageItemImageEngine::GetItemPixelBox(const IGenericPageItem& item, double scale) const {
  CRect box = item.GetClippingBoundingBox(false);
  const double k = scale > 0 ? scale : GetScale();
  if (!(k > 0) || !std::isfinite(k) || box.IsEmpty()) return box;
  // A hair's tolerance, so that an edge already on the grid stays there.
  constexpr double kHair = 1e-7;
  box.left = std::floor(box.left * k + kHair) / k;
  box.top = std::floor(box.top * k + kHair) / k;
  box.right = std::ceil(box.right * k - kHair) / k;
  box.bottom = std::ceil(box.bottom * k - kHair) / k;
  return box;
}

void CPageItemImageEngine::CreatePixelInfo(const IGenericPageItem& item, SPixelInfo& info, PixelMode mode,
                                           double resolution) const {
  CRect box = GetItemPixelBox(item, resolution > 0 ? resolution / 72.0 : 0);
  box.MoveTo(0, 0);
  OptimizeRectForAntiAliasScale(box);
  CreatePixelInfo(box, info, mode, resolution);
}

void CPageItemImageEngine::OptimizeRectForAntiAliasScale(CRect& rect) const {
  const double a = GetAntiAliasScale();
  if (a == 1.0 || a == 0 || a != a) return;
  rect.Scale(a, a);
  rect.right = rect.left + tolong(rect.Width());
  rect.bottom = rect.top + tolong(rect.Height());
  rect.Scale(1.0 / a, 1.0 / a);
}

CZVGMatrix CPageItemImageEngine::GetImageTransform(const IGenericPageItem& item) const {
  CZVGMatrix transform;
  std::unique_ptr<IPicturePageItem> picture = item.GetIPicturePageItem();
  if (picture == nullptr) return transform;
  const CRect c = GetItemPixelBox(item);
  std::unique_ptr<CMatrix> m = picture->GetMatrix();
  if (m != nullptr) transform = CZVGMatrix(*m);
  transform.Translate(-1, -1);
  transform.Translate(-c.left, -c.top);
  return transform;
}

CRect CPageItemImageEngine::AdjustCanvas(double scale, bool dryRun) {
  if (!(scale > 0)) return CRect();
  const CRect margin = GetCanvasMargin();
  const CRect m(margin.top / scale, margin.left / scale, margin.bottom / scale, margin.right / scale);
  // The union starts from the first valid item, so items above or left of
  // the page origin are taken as they are.
  bool any = false;
  CRect r;
  for (CPageItemEntry* entry : mEntries) {
    const CPageItemWatcher* item = entry->GetPageItem();
    if (item == nullptr || !item->IsValid()) continue;
    const CRect b = GetItemPixelBox(*item, scale);
    if (!any) {
      r = b;
      any = true;
    } else {
      r.top = std::min(r.top, b.top);
      r.left = std::min(r.left, b.left);
      r.bottom = std::max(r.bottom, b.bottom);
      r.right = std::max(r.right, b.right);
    }
  }
  if (!any || !(r.Width() > 0) || !(r.Height() > 0)) return CRect();
  const SInt32 w = tolong((m.left + m.right + r.Width()) * scale);
  const SInt32 h = tolong((m.top + m.bottom + r.Height()) * scale);
  r.right = r.left + w;
  r.bottom = r.top + h;
  for (CPageItemEntry* entry : mEntries) {
    const CPageItemWatcher* item = entry->GetPageItem();
    if (item == nullptr || !item->IsValid()) continue;
    CRect box = GetItemPixelBox(*item, scale);
    const SInt32 x = tolong((box.left - r.left + m.left) * scale);
    const SInt32 y = tolong((box.top - r.top + m.top) * scale);
    // The item's pixels go to (x, y), wherever they lie in the layer.
    if (!dryRun)
      MoveLayerTo(entry->GetLayerID(), SInt32(SInt64(x) - entry->GetContentLeft()),
                  SInt32(SInt64(y) - entry->GetContentTop()));
    box.Scale(scale, scale);
    entry->SetLayerBounds(CRect(y, x, y + tolong(box.Height()), x + tolong(box.Width())));
  }
  if (!dryRun) {
    // The bottom layer is made the new canvas before the canvas changes
    // size: the image engine would otherwise give it the canvas's size at
    // its own corner (the item's place, inside the margin), running past
    // the canvas on the right and below, leaving its first rows and
    // columns uncovered, and cutting away the pixels of an item that the
    // margins moved right or down in it.
    FitLayersToCanvas(w, h);
    SetCanvasSize(w, h, 0);
  }
  return CRect(0, 0, h, w);
}

void CPageItemImageEngine::FitLayersToCanvas(SInt32 width, SInt32 height) {
  const CLayerID bottom = GetLayerID(0);
  for (CPageItemEntry* entry : mEntries) {
    const CLayerID id = entry->GetLayerID();
    const CRect was = GetLayerBounds(id);
    const CRect content = entry->GetContentRect();
    const bool whole = content.IsEmpty();
    if (id == bottom) {
      // The canvas's rectangle, the item's pixels staying where they lie.
      const CRect canvas(0, 0, height, width);
      if (was == canvas || !SetLayerBoundsInImage(id, canvas)) continue;
      CRect item = whole ? CRect(0, 0, was.Height(), was.Width()) : content;
      item.Offset(was.left, was.top);
      entry->SetContentRect(item);
    } else if (!whole) {
      // The canvas no more: the item's pixels alone.
      CRect item = content;
      item.Offset(was.left, was.top);
      if (SetLayerBoundsInImage(id, item)) entry->SetContentRect(CRect());
    }
  }
}

CRect CPageItemImageEngine::AdjustCanvas(bool dryRun) { return AdjustCanvas(GetScale(), dryRun); }

void CPageItemImageEngine::OptimizeCanvas() {
  SetCanvasMargin(CRect());
  const CRect c = AdjustCanvas(true);
  const double mm = GetMinCanvasMargin();
  CRect n(mm, mm, mm, mm);
  for (CPageItemEntry* entry : mEntries) {
    const CRect b = entry->GetLayerBounds();
    if (b.IsEmpty()) continue;
    const CRect e = GetEffectsMargin(entry->GetEffects());
    const CRect box(b.top - e.top, b.left - e.left, b.bottom + e.bottom, b.right + e.right);
    if (box.top < c.top) n.top = std::max(n.top, c.top - box.top);
    if (box.left < c.left) n.left = std::max(n.left, c.left - box.left);
    if (box.bottom > c.bottom) n.bottom = std::max(n.bottom, box.bottom - c.bottom);
    if (box.right > c.right) n.right = std::max(n.right, box.right - c.right);
  }
  SetCanvasMargin(n);
  AdjustCanvas(false);
}
