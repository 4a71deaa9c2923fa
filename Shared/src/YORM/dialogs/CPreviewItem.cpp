// The zoomable, pannable preview item.
#include "dialogs/CPreviewItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialogs/CDialogBoss.h"
#include "dialogs/DrawUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Quickdraw.h"

namespace {

// Diagonal stripes five pixels in eight; eight bytes from byte 7 - phase
// make the pattern of one phase, each phase the last shifted by one row.
constexpr UInt8 kPatterns[15] = {0xF8, 0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C,
                                 0xF8, 0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E};

// Ticks between two steps of the marquee's animation.
constexpr UInt32 kMarqueeTicks = 6;

// Fits a coordinate into QuickDraw's 16 bits. Without the clamp a large value would wrap: 40000
// would become -25536 instead of 32767.
SInt16 ToShort(double v) {
  return static_cast<SInt16>(std::clamp<SInt32>(tolong(v), -32768, 32767));
}

// The update region of the item's boss while it redraws, or null.
const CRegion* UpdateRegionOf(const CDialogItemRef& item) {
  CDialogBoss* boss = item.GetDialogBoss();
  return boss != nullptr ? boss->GetUpdateRegion() : nullptr;
}

// An item without a window counts as 32 bits deep, so callers need no null check.
SInt16 DepthOf(const CDialogItemRef& item) {
  OpaqueWindowPtr* window = item.GetWindowRef();
  return window != nullptr ? GetMinWindowDepth(window) : 32;
}

// A usable scale: positive and finite.
bool IsUsableScale(double s) { return s > 0 && std::isfinite(s); }

}  // namespace

CPreviewItem::CPreviewItem(CDialogRef* dialog, const CRect& bounds)
    : CDialogItemRef(dialog, bounds, std::string()), LPeriodical(0), mMarqueeTicks(TickCount()) {
  SetRGBColorAttribute(kYORMDisabledColor);
}

// The drawer is only borrowed: it is detached here but not deleted, so whoever made it still has
// to dispose of it.
CPreviewItem::~CPreviewItem() {
  if (mPreviewDrawer != nullptr) mPreviewDrawer->Detach();
}

bool CPreviewItem::TrackButtonUp(CTrackerRef&) { return false; }
bool CPreviewItem::TrackMouseMove(CTrackerRef&) { return false; }
bool CPreviewItem::TrackButtonDown(CTrackerRef&) { return false; }

bool CPreviewItem::IsZoomInKeyDown(CTrackerRef& tracker) { return tracker.IsMacControlKeyDown(); }

// Control with Mod also satisfies IsZoomInKeyDown, so such a press starts the ordinary zoom
// gesture; Track reads Mod again at the release to pick the direction.
bool CPreviewItem::IsZoomOutKeyDown(CTrackerRef& tracker) {
  return tracker.IsMacControlKeyDown() && tracker.IsModKeyDown();
}

void CPreviewItem::AttachPreviewDrawer(const IPreviewDrawer* drawer) {
  if (drawer != mPreviewDrawer) {
    // The drawer let go stops; without a successor it also lets go of the
    // window.
    if (mPreviewDrawer != nullptr) {
      if (drawer != nullptr)
        mPreviewDrawer->Stop();
      else
        mPreviewDrawer->Detach();
    }
    // The new drawer must be in place before SetScale(0), which measures the content through
    // mPreviewDrawer and passes the resulting scale on to it. Attaching the same drawer again
    // skips all this and only marks the preview dirty.
    mPreviewDrawer = drawer;
    if (drawer != nullptr && mScaleAutoFit) SetScale(0);
  }
  SetDirty();
}

void CPreviewItem::SetDirty() const {
  if (mPreviewDrawer != nullptr) mPreviewDrawer->SetDirty();
  Invalidate(0);
}

bool CPreviewItem::IsValid() const { return mPreviewDrawer != nullptr && mPreviewDrawer->IsValid(); }

// The offset kept may differ from the one passed in, since OptimizeOffset corrects it against the
// bounds and the current scale. Set a new scale before calling this.
void CPreviewItem::SetOffset(const CPoint& offset) {
  mOffset = offset;
  OptimizeOffset();
}

void CPreviewItem::Size(SInt32 w, SInt32 h) {
  CDialogItemRef::Size(w, h);
  // With auto-fit on, the new size calls for a new scale; otherwise the scale stays and only the
  // offset is corrected.
  if (mScaleAutoFit) {
    SetScale(0, GetBounds().GetCenter());
    Invalidate(0);
  }
  OptimizeOffset();
}

void CPreviewItem::SetBoundsRect(const CRect& r) { CDialogItemRef::SetBoundsRect(r); }

// ---------------------------------------------------------------------------
// Content rectangles

void CPreviewItem::GetContentRect(CRect& r) const {
  if (mPreviewDrawer == nullptr) {
    r = CRect();
    return;
  }
  CRect image;
  mPreviewDrawer->GetBoundsRect(image);
  // Moves the image's corner to the origin first, so that scaling changes only right and bottom. A
  // 100 by 50 image at scale 2 with offset (-30, 0) gives left -30, right 170, top 0, bottom 100.
  r = image;
  r.Offset(-image.left, -image.top);
  r.right *= GetScale();
  r.bottom *= GetScale();
  r.Offset(mOffset.x, mOffset.y);
}

bool CPreviewItem::GetLocalContentRect(CRect& r) const {
  GetContentRect(r);
  // Empty content is returned as it is, neither centred nor moved to the item.
  if (r.IsEmpty()) return true;
  const CRect b = GetBounds();
  const double w = r.Width(), h = r.Height();
  bool horizontal;
  // Each axis is settled on its own. Content that fits is centred and its offset ignored: 200 wide
  // in an item 300 wide starts 50 from the left edge. Wider content is placed by its offset from
  // the item's corner.
  if (b.Width() >= w) {
    r.left = b.left + (b.Width() - w) / 2;
    r.right = r.left + w;
    horizontal = true;
  } else {
    r.Offset(b.left, 0);
    horizontal = false;
  }
  bool vertical;
  if (b.Height() >= h) {
    r.top = b.top + (b.Height() - h) / 2;
    r.bottom = r.top + h;
    vertical = true;
  } else {
    r.Offset(0, b.top);
    vertical = false;
  }
  // Rounds outwards to whole coordinates so that the rectangle covers all of the scaled image; it
  // can therefore be slightly larger than the exact scaled size.
  r.top = std::floor(r.top);
  r.left = std::floor(r.left);
  r.bottom = std::ceil(r.bottom);
  r.right = std::ceil(r.right);
  return vertical ? true : horizontal;
}

// Undoes placement and scaling. The result counts from the image's top-left corner, not from the
// origin of the drawer's own bounds, and may lie outside the image when the point does.
CPoint CPreviewItem::GetContentPoint(const CPoint& point) const {
  CRect local;
  GetLocalContentRect(local);
  const double scale = GetScale();
  return CPoint((point.x - local.left) / scale, (point.y - local.top) / scale);
}

// ---------------------------------------------------------------------------
// Scale and offset

void CPreviewItem::SetScale(double scale) {
  // The content is still measured at the old scale below, which is why dividing by mScale gives
  // back the unscaled image size. Limits are not applied to an explicit scale here; ZoomIn,
  // ZoomOut and EndZoomDrag clamp before they call.
  const double old = mScale;
  mScaleAutoFit = (scale == 0);
  CRect content;
  GetContentRect(content);
  // With nothing to measure, the requested scale is dropped for 1. The auto-fit flag survives, so
  // attaching a drawer later fits its image.
  if (content.IsEmpty()) {
    mScale = 1.0;
  } else if (mScaleAutoFit) {
    // The content fits with 4 points to spare on each side.
    const CRect b = GetBounds();
    const double imageWidth = content.Width() / mScale;
    const double imageHeight = content.Height() / mScale;
    // The tighter axis decides. A 100 by 50 image in an item 308 by 108 could grow 3 times in
    // width but only 2 times in height, so the scale is 2.
    const double fit = std::min((b.Width() - 8) / imageWidth, (b.Height() - 8) / imageHeight);
    // An item too small to hold even the margins shows the content at the
    // smallest scale rather than at none or a negative one.
    mScale = IsUsableScale(fit) ? fit : mMinScale;
  } else {
    // Zero, negative and non-finite scales would divide by zero or turn
    // the content inside out; they leave the scale as it is.
    if (IsUsableScale(scale)) mScale = scale;
  }
  if (mPreviewDrawer != nullptr) mPreviewDrawer->SetScale(mScale);
  OptimizeOffset();
  // Sent only on a real change, and after the offset message from OptimizeOffset. The data points
  // at the live member, so a listener that needs this value later must copy it.
  if (mScale != old) BroadcastMessage(kPreviewScaleMessage, &mScale);
}

void CPreviewItem::SetScale(double scale, const CPoint& point) {
  // The content point has to be found before the scale changes. For an item at 0 with content
  // starting at -100 and scale 2, x = 50 shows content point 75; at scale 3 that lies at 225, so
  // the offset becomes 50 - 225 = -175.
  CPoint p = GetContentPoint(point);
  p.Scale(scale, scale);
  const CRect b = GetBounds();
  const CPoint offset(tolong(point.x - p.x - b.left), tolong(point.y - p.y - b.top));
  // Scale first, then offset: SetOffset corrects against the content's size, which must already be
  // the new one.
  SetScale(scale);
  SetOffset(offset);
}

void CPreviewItem::OptimizeOffset() {
  const CRect b = GetBounds();
  CRect c;
  GetLocalContentRect(c);
  // Content that fits is centred, so its offset is held at 0. Larger content may not leave a gap:
  // in an item from 0 to 100, content from -150 to 80 is 20 short on the right, and the offset
  // goes from -150 to -130.
  if (b.Width() >= c.Width()) {
    mOffset.x = 0;
  } else if (mOffset.x != 0) {
    if (c.right <= b.right)
      mOffset.x += b.right - c.right;
    else if (c.left > b.left)
      mOffset.x += b.left - c.left;
  }
  if (b.Height() >= c.Height()) {
    mOffset.y = 0;
  } else if (mOffset.y != 0) {
    if (c.bottom <= b.bottom)
      mOffset.y += b.bottom - c.bottom;
    else if (c.top > b.top)
      mOffset.y += b.top - c.top;
  }
  // A QuickDraw Point takes the vertical coordinate first. The message goes out on every call,
  // even when the offset has not changed.
  mReportedOffset = Point{ToShort(mOffset.y), ToShort(mOffset.x)};
  BroadcastMessage(kPreviewOffsetMessage, &mReportedOffset);
}

void CPreviewItem::ZoomAnimation(const CPoint& point, bool outwards) const {
  if (GetWindowRef() == nullptr) return;
  CDialogItemDrawer drawer(this);
  if (static_cast<CDrawer*>(drawer) == nullptr) return;
  const SInt16 h = ToShort(point.x), v = ToShort(point.y);
  // A Rect is given as top, left, bottom, right, so v comes before h.
  const Rect square{SInt16(v - 1), SInt16(h - 1), SInt16(v + 1), SInt16(h + 1)};
  const CRect b = GetBounds();
  const Rect& bounds = b;
  const Rect whole = bounds;
  if (outwards)
    ZoomRect(&whole, &square);
  else
    ZoomRect(&square, &whole);
}

bool CPreviewItem::ZoomIn(const CPoint& point) {
  // At the limit nothing happens and no message is sent. Below it the last step is cut short: 15.9
  // plus 0.25 stops at a maximum of 16. A step of 0 keeps the scale but still animates and
  // broadcasts, which Track relies on.
  if (!mZoomEnabled || !(mScale < mMaxScale)) return false;
  SetScale(std::min(mMaxScale, mScale + mZoomStep), point);
  Invalidate(0);
  ZoomAnimation(point, true);
  BroadcastMessage(kPreviewZoomedInMessage, nullptr);
  return true;
}

bool CPreviewItem::ZoomOut(const CPoint& point) {
  if (!mZoomEnabled || !(mScale > mMinScale)) return false;
  SetScale(std::max(mMinScale, mScale - mZoomStep), point);
  Invalidate(0);
  ZoomAnimation(point, false);
  BroadcastMessage(kPreviewZoomedOutMessage, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Panning

void CPreviewItem::BeginDrag(const CPoint& point) {
  if (!mDragEnabled) return;
  if (mPreviewDrawer != nullptr) mPreviewDrawer->BeginDrag(point);
  mDragInProgress = true;
  mDragStart = point;
  // Drag works from this starting offset and the total mouse distance, so corrections at an edge
  // do not add up from event to event.
  mDragStartOffset = mOffset;
  BroadcastMessage(kPreviewDragBeganMessage, nullptr);
}

bool CPreviewItem::Drag(const CPoint& point) {
  if (!mDragInProgress || !mDragEnabled) return false;
  const CPoint before = mOffset;
  SetOffset(CPoint(mDragStartOffset.x + (point.x - mDragStart.x),
                   mDragStartOffset.y + (point.y - mDragStart.y)));
  // Compared after SetOffset has corrected the value, so pulling against an edge neither redraws
  // nor broadcasts.
  if (mOffset == before) return false;
  Draw();
  BroadcastMessage(kPreviewDraggedMessage, nullptr);
  return true;
}

void CPreviewItem::EndDrag() {
  if (!mDragEnabled) return;
  // The state is cleared before the broadcast, so listeners already see the drag as over.
  mDragInProgress = false;
  mDragStart = CPoint();
  mDragStartOffset = CPoint();
  if (mPreviewDrawer != nullptr) mPreviewDrawer->EndDrag();
  BroadcastMessage(kPreviewDragEndedMessage, nullptr);
}

// ---------------------------------------------------------------------------
// Zoom gesture

void CPreviewItem::BeginZoomDrag(const CPoint& point) {
  if (!mZoomEnabled) return;
  if (mPreviewDrawer != nullptr) mPreviewDrawer->BeginZoomDrag(point);
  // This only arms the gesture. mZoomDragInProgress stays false until ZoomDrag sees movement,
  // which lets a plain click end as a single zoom step. mDragStart is shared with panning.
  mZoomInProgress = true;
  mDragStart = point;
  BroadcastMessage(kPreviewZoomBeganMessage, nullptr);
}

bool CPreviewItem::ZoomDrag(const CPoint& point) {
  if (!mZoomEnabled || !mZoomInProgress) return false;
  if (!mZoomDragInProgress) {
    // The marquee begins once the mouse is a whole point away.
    const SInt32 dx = static_cast<SInt32>(point.x - mDragStart.x);
    const SInt32 dy = static_cast<SInt32>(point.y - mDragStart.y);
    if (dx == 0 && dy == 0) return false;
    StartIdling();
    mZoomDragInProgress = true;
  }
  CRect r(std::min(mDragStart.y, point.y), std::min(mDragStart.x, point.x),
          std::max(mDragStart.y, point.y), std::max(mDragStart.x, point.x));

  // Autoscroll toward a point outside the item: 25/16 of the distance per
  // event, the marquee stretched by the same amount.
  bool scrolled = false;
  CRect inner = GetBounds();
  inner.Inset(1, 1);
  if (!inner.Contains(point)) {
    auto step = [](double distance) {
      // Whole points only, rounded down: 16 points outside scroll by 25, and 10 points by 15.
      const SInt32 d = static_cast<SInt32>(distance);
      return static_cast<SInt32>(std::floor(25.0 * d / 16.0));
    };
    CPoint wanted = mOffset;
    if (point.x < inner.left) {
      const SInt32 s = step(inner.left - point.x);
      wanted.x += s;
      r.left -= s;
    } else if (point.x > inner.right) {
      const SInt32 s = step(point.x - inner.right);
      wanted.x -= s;
      r.right += s;
    }
    if (point.y < inner.top) {
      const SInt32 s = step(inner.top - point.y);
      wanted.y += s;
      r.top -= s;
    } else if (point.y > inner.bottom) {
      const SInt32 s = step(point.y - inner.bottom);
      wanted.y -= s;
      r.bottom += s;
    }
    const CPoint before = mOffset;
    SetOffset(wanted);
    // Uses the distance really scrolled, since SetOffset may have cut it short. Moving the
    // rectangle and the starting point by it keeps the marquee's anchor on the same spot of the
    // image.
    const double dx = mOffset.x - before.x, dy = mOffset.y - before.y;
    if (dx != 0 || dy != 0) {
      r.Offset(dx, dy);
      mDragStart.Offset(dx, dy);
      scrolled = true;
    }
  }
  CRect content;
  GetLocalContentRect(content);
  CRect clipped;
  if (!r.Intersects(content, clipped)) clipped = CRect();

  if (scrolled || clipped != mZoomRect) {
    // The old marquee must be removed while its pixels are still on screen. Drawing it again after
    // Draw had repainted the item would leave a fresh outline behind instead of erasing one.
    DoZoomMarquee(mZoomRect);
    if (scrolled) Draw();
    mZoomRect = clipped;
    DoZoomMarquee(mZoomRect);
    BroadcastMessage(kPreviewZoomMarqueeMessage, nullptr);
    return true;
  }
  return false;
}

void CPreviewItem::EndZoomDrag() {
  // A gesture that never became a marquee skips to the reset below, without an ended message.
  if (mZoomDragInProgress && mZoomEnabled) {
    DoZoomMarquee(mZoomRect);
    StopIdling();
    if (!mZoomRect.IsEmpty()) {
      const CRect b = GetBounds();
      const CRect z = mZoomRect;
      // The marquee grows until its tighter side fills the item: 100 by 100 in an item 400 by 300
      // gives a ratio of 3, and the 100 points left over in width are split into 50 on each side.
      const double ratio = std::min(b.Width() / z.Width(), b.Height() / z.Height());
      const double scale = std::clamp(mScale * ratio, mMinScale, mMaxScale);
      if (scale != mScale) {
        // Must come before SetScale, because the marquee's corner is still in coordinates of the
        // old scale.
        CPoint p = GetContentPoint(CPoint(z.left, z.top));
        p.Scale(scale, scale);
        // Centres the marquee's content in the item.
        const CPoint offset(-p.x + (b.Width() - z.Width() * ratio) / 2,
                            -p.y + (b.Height() - z.Height() * ratio) / 2);
        SetScale(scale);
        SetOffset(offset);
        Invalidate(0);
      }
    }
    if (mPreviewDrawer != nullptr) mPreviewDrawer->EndZoomDrag();
    BroadcastMessage(kPreviewZoomEndedMessage, nullptr);
  }
  mZoomInProgress = false;
  mZoomDragInProgress = false;
  mDragStart = CPoint();
  mZoomRect = CRect();
}

void CPreviewItem::DoZoomMarquee(const CRect& r) {
  if (r.IsEmpty()) return;
  if (mPreviewDrawer != nullptr && mPreviewDrawer->CanDrawFocusRect()) {
    mPreviewDrawer->DrawFocusRect(r);
    return;
  }
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (d == nullptr) return;
  CSaveGraphicState save(d);
  PenState pen{};
  GetPenState(&pen);
  Pattern pattern{};
  // The phase stays within 0 to 7, so the eight bytes start at index 7 down to 0 and never run
  // past the 15 in the table.
  std::memcpy(pattern.pat, kPatterns + (7 - mMarqueePhase), sizeof pattern.pat);
  PenPat(&pattern);
  PenMode(patXor);
  d->SetClip(CRegion(GetBounds()), false);
  d->Frame(r);
  SetPenState(&pen);
}

void CPreviewItem::SpendTime(const CTrackerRef&) {
  if (!mZoomDragInProgress) return;
  // More than 6 ticks, about a tenth of a second, must pass between steps. The unsigned difference
  // stays correct when the tick counter wraps.
  if (TickCount() - mMarqueeTicks <= kMarqueeTicks) return;
  // Erases with the old phase before advancing it; XOR with a different pattern would leave stray
  // pixels.
  DoZoomMarquee(mZoomRect);
  mMarqueePhase = (mMarqueePhase + 1) % 8;
  mMarqueeTicks = TickCount();
  DoZoomMarquee(mZoomRect);
}

// ---------------------------------------------------------------------------
// Drawing

void CPreviewItem::DrawBackGround(CDrawer& drawer, const CRegion& rgn) {
  CSaveGraphicState save(&drawer);
  const SInt16 depth = DepthOf(*this);
  SetThemePen(kThemeBrushBevelActiveLight, depth, true);
  drawer.Paint(rgn);
  SetThemePen(kThemeBrushButtonFrameActive, depth, true);
  const CRect b = GetBounds();
  drawer.Frame(b);
  CRect c;
  GetLocalContentRect(c);
  // One point larger than the content, so the frame lies around the image and not on its edge
  // pixels.
  c.Inset(-1, -1);
  drawer.Frame(c);
}

void CPreviewItem::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (d == nullptr) return;
  const CRect b = GetBounds();
  CRect c;
  GetLocalContentRect(c);
  const CRegion* update = UpdateRegionOf(*this);
  CRegion clip(b);
  // During an update only the damaged part is drawn; at other times, as from Drag, the whole item
  // is.
  if (update != nullptr) clip &= *update;
  d->SetClip(clip, false);
  {
    CRGBColor saved;
    d->GetRGBColor(saved);
    d->SetRGBColor(kYORMWhiteColor);
    d->Paint(c);
    d->SetRGBColor(saved);
  }
  CRegion around(b);
  // The content is cut out of the background so that the white area just painted is not covered
  // again.
  around -= CRegion(c);
  DrawBackGround(*d, around);

  bool drewImage = false;
  if (!c.IsEmpty() && mPreviewDrawer != nullptr) {
    drewImage = true;
    CRect inner(b);
    // Keeps the image off the item's one-point frame, which DrawBackGround has already drawn.
    inner.Inset(1, 1);
    if (mPreviewDrawer->DrawsDirect() && mPreviewDrawer->GetAsynchronousState()) {
      mPreviewDrawer->DirectDraw(*d, c, inner);
    } else {
      const CRegion savedClip = d->GetClip();
      d->SetClip(CRegion(inner), false);
      CRegion region = d->GetClip();
      if (update != nullptr) region &= *update;
      d->SetRGBColor(IsEnabled() ? kYORMBlackColor : kYORMDisabledColor);
      mPreviewDrawer->SetBackgroundColor(kYORMDisabledColor);
      mPreviewDrawer->Draw(*d, c, region);
      d->SetClip(savedClip, true);
    }
  }
  if (!IsEnabled()) {
    CRect dim(b);
    // With an image drawn, the dimming stays inside the frame.
    if (drewImage) dim.Inset(1, 1);
    d->Dim(dim);
  }
}

// ---------------------------------------------------------------------------
// Tracking

bool CPreviewItem::Track(CTrackerRef& tracker) {
  if (mPreviewDrawer == nullptr || !mPreviewDrawer->IsValid()) return false;
  CPoint point;
  tracker.GetPoint(point);
  ScreenToLocalPoint(point);

  // A marquee keeps autoscrolling on every event, null events included.
  const bool marquee = mZoomDragInProgress;
  if (marquee) ZoomDrag(point);
  const bool provisional = marquee;

  if (tracker.DidButtonGoDown()) {
    if (!IsEnabled() || !GetBounds().Contains(point)) return provisional;
    // Tested before panning, so Control wins when the drag modifiers match as well.
    if (IsZoomInKeyDown(tracker) && mZoomEnabled) {
      BeginZoomDrag(point);
      return true;
    }
    if (tracker.TestModifier(mDragModifiers) && mDragEnabled) {
      BeginDrag(point);
      return true;
    }
    return TrackButtonDown(tracker);
  }
  if (tracker.DidMouseMoveWhileDown()) {
    if (mZoomInProgress) {
      // The marquee already followed this event above: one scroll step
      // per event.
      if (!marquee) ZoomDrag(point);
      return true;
    }
    if (mDragInProgress) {
      Drag(point);
      return true;
    }
    return TrackMouseMove(tracker);
  }
  if (tracker.DidButtonGoUp()) {
    if (mZoomInProgress) {
      // A changed scale is how the marquee's success is recognised, so it has to be read before
      // EndZoomDrag.
      const double before = mScale;
      const bool out = tracker.IsModKeyDown();
      EndZoomDrag();
      if (mScale != before) {
        // The marquee was applied: only the animation and the message.
        const double step = mZoomStep;
        mZoomStep = 0;
        if (out)
          ZoomOut(point);
        else
          ZoomIn(point);
        mZoomStep = step;
      } else if (out) {
        ZoomOut(point);
      } else {
        ZoomIn(point);
      }
      if (mPreviewDrawer != nullptr && mPreviewDrawer->CanDrawFocusRect())
        mPreviewDrawer->DrawFocusRect(CRect());
      return true;
    }
    if (mDragInProgress) {
      EndDrag();
      return true;
    }
    if (IsZoomOutKeyDown(tracker)) {
      ZoomOut(point);
      return true;
    }
    return TrackButtonUp(tracker);
  }
  return provisional;
}
