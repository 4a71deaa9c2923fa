// The drawing context's dimming, colour icons and pictures.
#include <cstddef>

#include "dialogs/CDrawer.h"
#include "dialogs/DrawUtils.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Memory.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Resources.h"

namespace {

// Loads icons and pictures by resource id, works out a target rectangle and draws into it, then
// dims the result when it is disabled. The overloads taking an id or a point end in the ones
// taking a handle, and the id versions release what they loaded once drawing is done. Disabled
// icons are dimmed through their mask shape, pictures over their whole rectangle. One-bit checks
// look at the port current at the time of the call, not at mGraphicDevice.
GrafPtr CurrentPort() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

bool PortIsOneBit(GrafPtr port) { return port != nullptr && IsPortOneBit(port); }

// The icon's mask as a region over the mask's own bounds (empty when no
// region could be made).
CRegion MaskRegion(CIconHandle icon) {
  CRegion region;
  // The bitmap's base address points into the relocatable icon block, so the handle stays locked
  // while BitMapToRegion reads it. The earlier state is put back rather than simply unlocked,
  // because the caller may hold the handle locked.
  Handle h = reinterpret_cast<Handle>(icon);
  const SignedByte state = HGetState(h);
  HLock(h);
  BitMap mask = (**icon).iconMask;
  mask.baseAddr = reinterpret_cast<Ptr>((**icon).iconMaskData);
  BitMapToRegion(region, &mask);
  HSetState(h, state);
  return region;
}

}  // namespace

void CDrawer::Dim(const CRect& r) const {
  const Rect& q = r;
  DimRect(&q, true);
}

void CDrawer::Dim(const CRegion& rgn) const { DimRegion(rgn, true); }

void CDrawer::DrawIcon(const CRect& r, CIconHandle icon, bool enabled) const {
  if (icon == nullptr) return;
  const bool oneBit = PortIsOneBit(CurrentPort());
  const Rect& target = r;
  DrawCIcon(icon, &target, oneBit);
  if (enabled) return;
  CRegion shape = MaskRegion(icon);
  // Copied out of the handle because MapRgn can move memory, which would leave a pointer into the
  // block stale.
  const Rect maskBounds = (**icon).iconMask.bounds;
  // Scales the mask shape as the icon is scaled: with a 32 by 32 mask at the origin and a 16 by 16
  // target at (100, 50), mask point (8, 8) lands on (104, 54).
  MapRgn(shape, &maskBounds, &target);
  DimRegion(shape, !oneBit);
}

void CDrawer::DrawIcon(const CRect& r, SInt32 id, bool enabled) const {
  CIconHandle icon = ResourceUtils::GetIconRef(id);
  if (icon == nullptr) return;
  DrawIcon(r, icon, enabled);
  ResourceUtils::DisposeIconRef(icon);
}

void CDrawer::DrawIcon(const CPoint& at, SInt32 id, bool enabled) const {
  CIconHandle icon = ResourceUtils::GetIconRef(id);
  if (icon == nullptr) return;
  CRect r((**icon).iconMask.bounds);
  // Subtracting the old corner allows for mask bounds that don't start at zero: with left 4 and
  // at.x 100 the offset is 96.
  r.Offset(at.x - r.left, at.y - r.top);
  DrawIcon(r, icon, enabled);
  ResourceUtils::DisposeIconRef(icon);
}

void CDrawer::DrawIconCentered(const CRect& r, SInt32 id, bool enabled) const {
  if (id == 0) return;
  CIconHandle icon = ResourceUtils::GetIconRef(id);
  if (icon == nullptr) return;
  const Rect bounds = (**icon).iconPMap.bounds;
  const double iconWidth = static_cast<double>(bounds.right) - bounds.left;
  const double iconHeight = static_cast<double>(bounds.bottom) - bounds.top;
  CRect target(r);
  // Each axis is handled alone. A 16 wide icon in a box from 0 to 40 runs from 13 to 29; where the
  // box isn't larger than the icon, the box's own extent stays and the icon is scaled to it.
  if (r.Width() > iconWidth) {
    target.left = r.left + (r.Width() - iconWidth) * 0.5 + 1;
    target.right = target.left + iconWidth;
  }
  if (r.Height() > iconHeight) {
    target.top = r.top + (r.Height() - iconHeight) * 0.5 + 1;
    target.bottom = target.top + iconHeight;
  }
  DrawIcon(target, icon, enabled);
  ResourceUtils::DisposeIconRef(icon);
}

void CDrawer::DrawShadowedIcon(const CPoint& at, SInt32 id, bool enabled) const {
  CIconHandle icon = ResourceUtils::GetIconRef(id);
  if (icon == nullptr) return;
  CRect r((**icon).iconMask.bounds);
  r.Offset(at.x - r.left, at.y - r.top);
  // The mask's shape 2 pixels right of and below the icon, darkened.
  CRegion shadow = MaskRegion(icon);
  const Rect maskBounds = (**icon).iconMask.bounds;
  CRect shifted(r);
  shifted.Offset(2, 2);
  const Rect& shadowRect = shifted;
  MapRgn(shadow, &maskBounds, &shadowRect);
  // The shadow goes down first so that the icon covers the part where they overlap.
  DarkenRegion(shadow);
  DrawIcon(r, icon, enabled);
  ResourceUtils::DisposeIconRef(icon);
}

void CDrawer::DrawPicture(const CRect& r, PicHandle picture, bool enabled) const {
  if (picture == nullptr) return;
  const Rect& target = r;
  ::DrawPicture(picture, &target);
  if (!enabled) {
    DimRect(&target, !PortIsOneBit(CurrentPort()));
  }
}

void CDrawer::DrawPicture(const CRect& r, SInt32 id, bool enabled) const {
  PicHandle picture = ResourceUtils::GetPictureRef(id);
  if (picture == nullptr) return;
  DrawPicture(r, picture, enabled);
  ResourceUtils::DisposePictureRef(picture);
}

void CDrawer::DrawPicture(const CPoint& at, SInt32 id, bool enabled) const {
  PicHandle picture = ResourceUtils::GetPictureRef(id);
  if (picture == nullptr) return;
  Rect bounds{};
  QDGetPictureBounds(picture, &bounds);
  CRect r(bounds);
  r.Offset(at.x - r.left, at.y - r.top);
  DrawPicture(r, picture, enabled);
  ResourceUtils::DisposePictureRef(picture);
}
