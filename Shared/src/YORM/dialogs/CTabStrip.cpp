// CTabDock and CTabDragTask: the tab strip of tabbed dialog bosses.
#include "dialogs/CTabStrip.h"

#include <algorithm>
#include <functional>
#include <map>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/CDrawer.h"
#include "dialogs/CTabbedDialogBoss.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/DrawUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"

namespace {

// The live strips by id: the 'DkTb' flavour carries an id, never an address.
// The map is made with the first strip and given back with the last, so
// that nothing of it outlives a module bundle that is unloaded.
std::map<UInt32, CTabDock*>*& LiveDocksSlot() {
  // Returned by reference so that LiveDocks and ForgetDock can replace the pointer itself, not
  // only the map behind it.
  static std::map<UInt32, CTabDock*>* docks = nullptr;
  return docks;
}

// Makes the map when there is none, so code that only looks something up goes through
// LiveDocksSlot instead.
std::map<UInt32, CTabDock*>& LiveDocks() {
  auto*& docks = LiveDocksSlot();
  if (docks == nullptr) docks = new std::map<UInt32, CTabDock*>;
  return *docks;
}

void ForgetDock(UInt32 id) {
  auto*& docks = LiveDocksSlot();
  if (docks == nullptr) return;
  docks->erase(id);
  if (docks->empty()) {
    // The pointer must go back to null with the map: LiveDocks tests it to decide whether to make
    // a new one.
    delete docks;
    docks = nullptr;
  }
}

// Skips 0 and the ids of live strips, which matters once the counter wraps: after 0xFFFFFFFF comes
// 0, which is passed over, then 1, which is passed over too if a strip still holds it.
UInt32 NextDockID() {
  static UInt32 next = 0;
  do {
    ++next;
  } while (next == 0 || LiveDocks().count(next) != 0);
  return next;
}

// How long a press on a tab waits, in ticks of the event clock, before it
// becomes a drag although the mouse has not moved.
constexpr UInt32 kDragPauseTicks = 32;

// Null when the item has no boss or the boss is of another kind, so callers test the answer before
// using it.
CTabbedDialogBoss* TabbedBossOf(const CDialogItemRef* item) {
  return dynamic_cast<CTabbedDialogBoss*>(item->GetDialogBoss());
}

CRect RegionBounds(const CRegion& rgn) {
  CRect r;
  rgn.GetBoundsRect(r);
  return r;
}

// Adds in 32 bits and clamps, so a colour part saturates instead of wrapping: 0xE000 + 0x3000
// gives 0xFFFF, and 0x2000 - 0x5000 gives 0.
UInt16 Raise(UInt16 c, SInt32 by) { return UInt16(std::clamp<SInt32>(SInt32(c) + by, 0, 0xFFFF)); }

}  // namespace

// ---------------------------------------------------------------------------
// CTabDragTask

CTabDragTask::CTabDragTask(CTabDock* dock) : CDragTask(), mTabDock(dock) {}

CTabDragTask::~CTabDragTask() = default;

// Turns the dock's current drag shape into a one-pixel outline by taking away a copy inset by 1.
// Asking for the shape also moves the dock's drag point to `mouse`, so the call changes the dock's
// state.
bool CTabDragTask::ModifyDragRegion(const CPoint& mouse, CRegion& region) {
  if (!mTabDock) return false;
  const CRegion r = mTabDock->CalcDragRegion(mouse, PrivatelyAcceptable());
  CRegion inner(r);
  InsetRgn(inner, 1, 1);
  region = r;
  region -= inner;
  return true;
}

// ---------------------------------------------------------------------------
// Making

CTabDock::CTabDock(CDialogRef* container, const CRect& bounds)
    : CDialogItemRef(container, bounds, ""), CDropArea(container ? container->GetWindowRef() : nullptr) {
  // -1 stands for no selected tab; the first AddTab then sees a real change from -1 to 0 and lays
  // out the strip.
  mValue = -1;
  mDockID = NextDockID();
  LiveDocks()[mDockID] = this;
}

CTabDock::~CTabDock() {
  // From here on FindByID answers null for this id, so a drop that still carries it finds no
  // strip.
  ForgetDock(mDockID);
  delete mDragTask;
  // The structure and tab shape regions stay allocated after a drag; the next drag replaces them
  // and the last pair is released here.
  delete mStructureRgn;
  delete mTabShapeRgn;
  delete mDragRgn;
}

CTabDock* CTabDock::FindByID(UInt32 id) {
  const auto* docks = LiveDocksSlot();
  if (docks == nullptr) return nullptr;
  const auto it = docks->find(id);
  return it == docks->end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Tabs

void CTabDock::AddTab(const std::string& title) {
  TabInfo info;
  info.mTitle = title;
  info.mShape = std::make_unique<CRegion>();
  info.mVisible = std::make_unique<CRegion>();
  mTabInfo.push_back(std::move(info));
  // The new last index differs from the old selection, so SetValue does not return early and fills
  // the still empty regions. The new tab becomes the selected one, without a broadcast.
  SetValue(GetTabCount() - 1);
  Invalidate(0);
}

void CTabDock::RemoveTab(SInt32 index) {
  if (index < 0 || index >= GetTabCount()) return;
  mTabInfo.erase(mTabInfo.begin() + index);
  // Keeps the same tab selected when one to its left goes: with tab 3 selected, removing tab 1
  // selects index 2. Removing the selected tab itself leaves the index alone, so its right
  // neighbour takes over.
  if (index < mValue) SetValue(mValue - 1);
  if (mValue > GetTabCount() - 1) {
    // Past the last tab: the last one (none when no tab is left).  Set
    // directly: there is no tab at the old value to redraw.
    mValue = GetTabCount() - 1;
  }
  // Removing a tab right of the selection changes no value, so SetValue has not rebuilt the
  // layout.
  BuildAllTabRegions();
  Invalidate(0);
}

std::string CTabDock::GetTabTitle(SInt32 index) const {
  if (index < 0 || index >= GetTabCount()) return std::string();
  return mTabInfo[size_t(index)].mTitle;
}

void CTabDock::SetTabTitle(SInt32 index, const std::string& title) {
  if (index < 0 || index >= GetTabCount()) return;
  mTabInfo[size_t(index)].mTitle = title;
  // The title's width sets the tab's width, which shifts the tabs to its right and can change the
  // overlap.
  BuildAllTabRegions();
  Invalidate(0);
}

void CTabDock::Size(SInt32 w, SInt32 h) {
  // The base class goes first because the layout reads the new bounds.
  CDialogItemRef::Size(w, h);
  BuildAllTabRegions();
  Invalidate(0);
}

// ---------------------------------------------------------------------------
// Layout

void CTabDock::BuildAllTabRegions() {
  // Recomputes every tab's shape and visible part from the titles, the bounds and the selection.
  // It must run again after a change to any of them, since drawing and hit testing use only the
  // stored regions.
  CDialogItemDrawer drawer(this);
  const bool macOSX = GetDialogRef() ? GetDialogRef()->IsMacOS_X() : true;
  double textHeight = 0;
  SInt32 overlap = 0;
  std::vector<SInt32> widths(mTabInfo.size(), 0);
  // Without a drawer the text measures stay 0, and the tabs are still built, 20 wide and 7 high.
  if (CDrawer* d = drawer) {
    d->SetFont(macOSX ? kYORMSmallSystemFont : kYORMApplicationBoldFont);
    YORMFontInfo info;
    d->GetFontInfo(&info);
    textHeight = macOSX ? info.lineHeight - 1 : info.lineHeight;
    // Height and widths are measured in different fonts on Mac OS X, so the font is set again
    // after the line height has been read.
    d->SetFont(macOSX ? kYORMApplicationFont : kYORMApplicationBoldFont);
    for (size_t i = 0; i < mTabInfo.size(); ++i) widths[i] = d->GetTextWidth(mTabInfo[i].mTitle);
  }
  overlap = macOSX ? 0 : 5;
  mTabHeight = SInt32(7 + textHeight);
  const CRect b = GetBounds();
  const SInt32 count = GetTabCount();
  // Every tab built at the same place first.
  for (SInt32 i = 0; i < count; ++i) {
    const double left = b.left + 5, bottom = b.bottom, top = bottom - mTabHeight;
    // The title gets 20 pixels of room in all: a title 40 wide makes a tab 60 wide.
    const double right = left + 20 + widths[size_t(i)];
    CRegion& shape = *mTabInfo[size_t(i)].mShape;
    if (macOSX) {
      shape = CRegion(CRect(top, left, bottom, right));
    } else {
      // A tab with a slanted right edge.
      shape.Open();
      shape.MoveTo(left, top);
      // The edge runs at 45 degrees: with right at 100 and a height of 20, the top ends at 81 and
      // the bottom at 100.
      shape.LineTo(right - mTabHeight + 1, top);
      shape.LineTo(right, bottom);
      shape.LineTo(left, bottom);
      shape.LineTo(left, top);
      shape.Close();
    }
  }
  // Overlap when the tabs do not fit.
  SInt32 total = 0, selected = 0;
  // The selected tab is summed apart because it is never covered; only the others give up width
  // when space is short. With no selection all widths go into the total.
  for (SInt32 i = 0; i < count; ++i) {
    const SInt32 w = SInt32(RegionBounds(*mTabInfo[size_t(i)].mShape).Width());
    if (i == mValue)
      selected = w;
    else
      total += w;
  }
  const SInt32 avail = SInt32(b.Width() - double(selected + mLeftMargin + mRightMargin));
  if (avail < total && count >= 1) {
    // The excess is shared among the gaps: two unselected tabs of 100 each with 150 available are
    // 50 over, so three tabs overlap by 25. The difference is positive here because avail is below
    // total, even when avail is negative.
    if (count > 1) overlap = SInt32(UInt32(total - avail) / UInt32(count - 1));
    // Holds the overlap to at least 5 once the tabs do not fit: an excess of 3 over two gaps would
    // give 1.
    if (overlap <= 4) overlap = 5;
  }
  // Goes left to right, because each shift needs the left neighbour's final right edge.
  for (SInt32 i = 1; i < count; ++i) {
    const double previousRight = RegionBounds(*mTabInfo[size_t(i - 1)].mShape).right;
    // Every tab was built a margin in from the strip's left edge; shifting it
    // by its left neighbour's right edge less (overlap + margin) puts its
    // left edge at that right edge plus the strip's left less the overlap.
    // The strip's left is -1 in the window, so with no overlap neighbours
    // share their border column, and the overlap of tabs that do not fit,
    // (excess) / (count - 1), makes them fill the strip up to its margin.
    mTabInfo[size_t(i)].mShape->Offset(previousRight - (overlap + mLeftMargin), 0);
  }
  // Visible parts: tabs left of the selected one are covered by their right
  // neighbours, tabs right of it by their left neighbours.
  const CRegion strip{CRect(b)};
  // With tab 2 of 5 selected, tab 0 loses tabs 1 and 2, tab 3 loses tabs 0 to 2, and tab 2 loses
  // nothing. The visible parts then never overlap, so a point hits at most one tab.
  for (SInt32 i = 0; i < count; ++i) {
    CRegion visible(*mTabInfo[size_t(i)].mShape);
    if (mValue >= 0 && i < mValue) {
      for (SInt32 j = i + 1; j <= mValue && j < count; ++j) visible -= *mTabInfo[size_t(j)].mShape;
    } else if (mValue >= 0 && i > mValue) {
      for (SInt32 j = 0; j < i; ++j) visible -= *mTabInfo[size_t(j)].mShape;
    }
    // A tab pushed wholly past the strip's end gets an empty visible part and cannot be clicked.
    visible &= strip;
    *mTabInfo[size_t(i)].mVisible = visible;
  }
}

// Selects a tab, lays out the strip again and draws it at once. It sends no message; code that
// wants listeners told broadcasts afterwards. Values past the end become the last tab, and -1
// selects none.
void CTabDock::SetValue(SInt32 value) {
  const SInt32 count = GetTabCount();
  if (value > count - 1) value = count - 1;
  if (value == mValue) return;
  const SInt32 old = mValue;
  // Tabs between the old and new selection change the side they are covered from. Going from 5 to
  // 1 invalidates tabs 3 and 4; going from 1 to 5 invalidates tabs 3 and 2.
  if (count > 3 && old >= 0 && value >= 0) {
    if (value < old) {
      for (SInt32 i = value + 2; i <= old - 1 && i < count; ++i) Invalidate(*mTabInfo[size_t(i)].mVisible);
    } else {
      for (SInt32 i = value - 2; i >= old + 1; --i)
        if (i < count) Invalidate(*mTabInfo[size_t(i)].mVisible);
    }
  }
  // Must come before the rebuild, which replaces the old visible part. The old index can lie past
  // the end when RemoveTab has just erased a tab.
  if (old >= 0 && old < count) Invalidate(*mTabInfo[size_t(old)].mVisible);
  mValue = value;
  // The overlap and the visible parts depend on mValue, so the new value has to be stored first.
  BuildAllTabRegions();
  if (value >= 0) Invalidate(*mTabInfo[size_t(value)].mVisible);
  RedrawNow();
}

// Draws the strip without waiting for an update event, then validates its bounds so that the next
// update does not draw it again.
void CTabDock::RedrawNow() {
  OpaqueWindowPtr* window = GetWindowRef();
  if (!window) return;
  const CRect bounds = GetBounds();
  // Leaves before validating, so the invalid area of a hidden strip stays pending.
  if (!GetWindowVisibleRegion(window).Intersects(bounds)) return;
  CDialogBoss* boss = GetDialogBoss();
  // The window's update region, in the port's local coordinates.
  CRegion update = GetWindowUpdateRegion(window);
  CRegion* saved = boss ? boss->GetUpdateRegion() : nullptr;
  // Draw and DrawTab clip to the boss's update region. The pointer is to a local, so the saved one
  // must be put back before this method ends.
  if (boss) boss->SetUpdateRegion(&update);
  Draw();
  if (boss) boss->SetUpdateRegion(saved);
  CSavePort port(window);
  const Rect valid = bounds;
  ValidWindowRect(window, &valid);
}

// ---------------------------------------------------------------------------
// Drawing

void CTabDock::Draw() {
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (!d) return;
  const CRect bounds = GetBounds();
  const bool macOSX = GetDialogRef() ? GetDialogRef()->IsMacOS_X() : true;
  const SInt32 count = GetTabCount();
  // Works inwards from both ends and finishes with the selected tab, which so ends up on top: five
  // tabs with tab 2 selected are drawn 0, 1, 4, 3, 2. Without a valid selection nothing is drawn.
  auto drawTabs = [&](const std::function<void(SInt32)>& each) {
    if (mValue < 0 || mValue >= count) return;
    for (SInt32 i = 0; i < mValue; ++i) each(i);
    for (SInt32 i = count - 1; i > mValue; --i) each(i);
    each(mValue);
  };
  if (macOSX) {
    const Rect clipRect = bounds;
    CSaveClip clip(clipRect);
    d->Erase(bounds);
    Rect pane = bounds;
    // Puts the pane's right edge three pixels outside the bounds, where the clip hides it.
    pane.right = SInt16(pane.right + 3);
    const ThemeDrawState state = IsEnabled() ? kThemeStateActive : kThemeStateInactive;
    pane.top = SInt16(pane.bottom - 3);
    DrawThemeTabPane(&pane, state);
    pane.top = SInt16(bounds.bottom - 1);
    DrawThemeTabPane(&pane, state);
    drawTabs([&](SInt32 i) { DrawTab(i, false); });
    return;
  }
  // Starts as the part of the strip to be updated and loses each tab's shape once drawn, so the
  // erase below touches only the background and not the finished tabs.
  CRegion clip{CRect(bounds)};
  if (CDialogBoss* boss = GetDialogBoss())
    if (boss->GetUpdateRegion()) clip &= *boss->GetUpdateRegion();
  drawTabs([&](SInt32 i) {
    DrawTab(i, false);
    clip -= *mTabInfo[size_t(i)].mShape;
  });
  {
    CSaveClip saveClip(static_cast<OpaqueRgnHandle*>(clip));
    d->SetRGBBackColor(kYORMBackgroundColor);
    d->Erase(clip);
    if (!IsEnabled()) d->Dim(clip);
  }
  d->SetRGBColor(IsEnabled() ? kYORMBlackColor : kYORMDisabledColor);
  d->MoveTo(SInt32(bounds.left), SInt32(bounds.bottom - 1));
  d->LineTo(SInt32(bounds.right), SInt32(bounds.bottom - 1));
}

// Draws one tab from the regions of the last layout. On Mac OS X a selected tab looks the same
// pressed or not; in the other look `pressed` overrides the selected colours.
void CTabDock::DrawTab(SInt32 index, bool pressed) {
  if (index < 0 || index >= GetTabCount()) return;
  CDialogItemDrawer drawer(this);
  CDrawer* d = drawer;
  if (!d) return;
  const TabInfo& tab = mTabInfo[size_t(index)];
  const bool selected = index == mValue;
  const bool macOSX = GetDialogRef() ? GetDialogRef()->IsMacOS_X() : true;
  const CRect shapeBounds = RegionBounds(*tab.mShape);
  if (macOSX) {
    CRect r = shapeBounds;
    // The clip ends above the shape's bottom while the theme tab is drawn beyond the clip, so its
    // lower edge is cut off. For a bottom at 20, a selected tab is clipped at 18 and drawn to 21,
    // the others clipped at 17 and drawn to 20.
    r.bottom -= selected ? 2 : 3;
    d->SetClip(CRegion(r), false);
    d->Erase(r);
    r.bottom += 3;
    ThemeTabStyle style = kThemeTabNonFront;
    if (selected)
      style = IsEnabled() ? kThemeTabFront : kThemeTabFrontInactive;
    else if (pressed)
      style = kThemeTabNonFrontPressed;
    else if (!IsEnabled())
      style = kThemeTabNonFrontInactive;
    const Rect qr = r;
    DrawThemeTab(&qr, style, kThemeTabNorth, nullptr, 0);
    d->SetFont(kYORMSmallSystemFont);
    YORMFontInfo info;
    d->GetFontInfo(&info);
    CRect text = shapeBounds;
    text.top = text.top + (text.Height() - info.lineHeight) * 0.5 - 1;
    d->DrawTextCentered(tab.mTitle, text);
    return;
  }
  CRegion area(*tab.mShape);
  if (CDialogBoss* boss = GetDialogBoss())
    if (boss->GetUpdateRegion()) area &= *boss->GetUpdateRegion();
  if (area.IsEmpty()) return;
  const bool front = selected && IsEnabled();
  const CRGBColor fill = pressed ? kYORMBlackColor : (front ? kYORMDockActiveColor : kYORMDockInActiveColor);
  const CRGBColor title = pressed ? kYORMDockInActiveColor : kYORMBlackColor;
  d->SetFont(front ? kYORMApplicationBoldFont : kYORMApplicationFont);
  // Narrowed to the uncovered part, because the whole shape is painted and framed below and would
  // otherwise run over its neighbours.
  area &= *tab.mVisible;
  if (!area.IsEmpty()) {
    d->SetClip(area, false);
    if (pressed) {
      NormalizeThemeDrawingState();
      d->SetRGBColor(fill);
    } else {
      AdjustedThemePen(d, index);
    }
    d->Paint(*tab.mShape);
    if (!pressed) RestoreThemePen();
    NormalizeThemeDrawingState();
    d->SetRGBColor(kYORMBlackColor);
    d->Frame(*tab.mShape);
  }
  if (pressed) {
    d->SetRGBColor(title);
  } else {
    AdjustedThemePen(d, index);
    const SInt32 l = SInt32(shapeBounds.left), r = SInt32(shapeBounds.right);
    const SInt32 t = SInt32(shapeBounds.top), bo = SInt32(shapeBounds.bottom);
    d->MoveTo(l + 2, bo - 2);
    d->LineTo(r - 2, bo - 2);
    d->LineTo(r - mTabHeight + 2, t + 2);
    d->MoveTo(r - mTabHeight + 1, t + 1);
    d->LineTo(r - mTabHeight + 1, t + 1);
    RestoreThemePen();
    SetThemeTextColor(kThemeTextColorListView, GetMinWindowDepth(GetWindowRef()), true);
  }
  // Taking the height off the width keeps the title clear of the slanted edge: a tab 60 wide and
  // 20 high has its title centred 24 pixels from the left.
  d->DrawTextCentered(tab.mTitle, CPoint(shapeBounds.left + (shapeBounds.Width() - mTabHeight) * 0.5 + 4,
                                         shapeBounds.bottom - 5));
  NormalizeThemeDrawingState();
  d->SetRGBColor(fill);
  // Comes last so that the title is dimmed together with the tab.
  if (!IsEnabled()) d->Dim(*tab.mShape);
}

void CTabDock::AdjustedThemePen(CDrawer* drawer, SInt32 index) {
  const bool selected = index == mValue;
  SetThemePen(selected ? kThemeBrushListViewBackground : kThemeBrushListViewSortColumnBackground,
              GetMinWindowDepth(GetWindowRef()), true);
  RGBColor c{0, 0, 0};
  // Reads back the colour the theme pen has just set in the current port, so that it can be
  // lightened for the selected tab and darkened for the others.
  GetForeColor(&c);
  const SInt32 by = selected ? 0x3000 : -0x5000;
  c.red = Raise(c.red, by);
  c.green = Raise(c.green, by);
  c.blue = Raise(c.blue, by);
  if (drawer) drawer->SetRGBColor(CRGBColor(c));
}

void CTabDock::RestoreThemePen() {}

// ---------------------------------------------------------------------------
// Clicks and drags

SInt32 CTabDock::HitTab(const CPoint& local) const {
  // Tests the visible parts, not the shapes, so a click on an overlap goes to the tab that shows
  // there.
  for (SInt32 i = 0; i < GetTabCount(); ++i)
    if (mTabInfo[size_t(i)].mVisible->Contains(local)) return i;
  return -1;
}

bool CTabDock::ContainerAgreesToLeave() {
  CDialogBoss* boss = GetDialogBoss();
  if (!boss || !boss->GetDialogRef()) return true;
  CDialogRef* container = boss->GetDialogRef();
  // In a floating dialog only the current target is verified; otherwise the whole container is. A
  // refusal redraws the boss.
  const bool agreed = dynamic_cast<CFloatingDialog*>(boss) != nullptr ? container->Verify(container->GetTarget())
                                                                     : container->Verify();
  if (!agreed) boss->Draw();
  return agreed;
}

bool CTabDock::Track(CTrackerRef& tracker) {
  // With tear-off allowed, the whole press is handled inside the button-down call. Otherwise it
  // spans several calls: mIsTracking and the mouse capture hold it together from button down
  // through the moves to button up.
  if (GetTabCount() == 0) return false;
  if (tracker.DidMouseMoveWhileDown() && !mAllowTearOff) return mIsTracking ? TrackTab(tracker) : false;
  if (tracker.DidButtonGoDown()) {
    CPoint p;
    tracker.GetPoint(p);
    ScreenToLocalPoint(p);
    const SInt32 hit = HitTab(p);
    if (hit < 0) return false;
    if (CTabbedDialogBoss* boss = TabbedBossOf(this)) {
      if (boss->IsCollapsed()) {
        boss->Collapse(false);
        // The click that opens a collapsed boss must not also count as part of a double click,
        // which would collapse it again.
        tracker.RemoveDoubleClick();
        boss->Draw();
      } else if (tracker.IsDoubleClick()) {
        tracker.RemoveDoubleClick();
        boss->Collapse(true);
      }
    }
    // Asked before any tracking state is set, so a refusal leaves no press behind. A click on the
    // selected tab needs no agreement.
    if (GetTabCount() > 1 && hit != mValue && !ContainerAgreesToLeave()) return false;
    mIsTracking = true;
    mIsPressed = false;
    mTrackedTab = hit;
    tracker.MouseCapture();
    const bool answer = TrackTab(tracker);
    if (mAllowTearOff) {
      mIsTracking = false;
      tracker.ReleaseMouseCapture();
    }
    return answer;
  }
  if (tracker.DidButtonGoUp() && !mAllowTearOff && mIsTracking) {
    // The press ends here even when what the release sets off (the boss's
    // change of tab) throws: a press left tracking would take the next
    // click for itself.
    struct EndPress {
      CTabDock& dock;
      const CTrackerRef& tracker;
      ~EndPress() {
        dock.mIsTracking = false;
        tracker.ReleaseMouseCapture();
      }
    } endPress{*this, tracker};
    return TrackTab(tracker);
  }
  return false;
}

void CTabDock::CompletePress() {
  // A tab that went elsewhere has been dealt with by SendDragItem, so it must not be selected here
  // as well.
  if (mWasDropped) return;
  if (mValue != mTrackedTab) {
    // The value changes before the broadcast, so listeners already read the new one.
    SetValue(mTrackedTab);
    BroadcastMessage(kTabDockTabChanged, nullptr);
  } else {
    DrawTab(mValue, false);
  }
}

bool CTabDock::TrackTab(const CTrackerRef& tracker) {
  // Tabs may have been removed since the press began, so the stored index is checked on every
  // call.
  if (mTrackedTab < 0 || mTrackedTab >= GetTabCount()) return false;
  if (!tracker.DidButtonGoDown()) {
    if (mAllowTearOff) return tracker.DidMouseMoveWhileDown() || tracker.DidButtonGoUp();
    if (!tracker.DidMouseMoveWhileDown() && !tracker.DidButtonGoUp()) return false;
    CPoint p;
    tracker.GetPoint(p);
    ScreenToLocalPoint(p);
    const bool inside = mTabInfo[size_t(mTrackedTab)].mVisible->Contains(p);
    // Redraws only when the mouse crosses the tab's edge. A release outside finds the tab already
    // drawn unpressed and leaves the selection as it was.
    if (inside != mIsPressed) {
      mIsPressed = inside;
      DrawTab(mTrackedTab, inside);
    }
    if (tracker.DidButtonGoUp() && inside) {
      mIsPressed = false;
      CompletePress();
    }
    return true;
  }
  CSavePort savePort;
  mWasDropped = false;
  mIsPressed = true;
  DrawTab(mTrackedTab, true);
  // Starts as the strip's own window; null later marks a drop that landed on no dock.
  mDropWindow = GetDialogWindowRef();
  if (!mAllowTearOff) return true;

  // A press becomes a drag when the mouse moves or the button stays down
  // for the pause, measured on the event clock.
  Point start{0, 0};
  GetGlobalMouse(&start);
  const UInt32 began = TickCount();
  bool down = true;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ticks, which is still within the pause.
  while (UInt32(TickCount() - began) <= kDragPauseTicks) {
    if (!StillDown()) {
      down = false;
      break;
    }
    Point now{0, 0};
    GetGlobalMouse(&now);
    if (now.h != start.h || now.v != start.v) break;
  }
  if (down) {
    CTabbedDialogBoss* boss = TabbedBossOf(this);
    CPoint p;
    tracker.GetPoint(p);
    ScreenToLocalPoint(p);
    delete mStructureRgn;
    delete mTabShapeRgn;
    delete mDragRgn;
    mStructureRgn = new CRegion;
    mTabShapeRgn = new CRegion;
    mDragRgn = new CRegion;
    if (boss) {
      CRect s, c;
      boss->GetStructureBoundsRect(s, mTrackedTab);
      boss->GetContentBoundsRect(c, mTrackedTab);
      *mStructureRgn = CRegion(s);
      *mTabShapeRgn = CRegion(c);
      // Moves both regions so that the content's top left corner is the origin: content at (10,
      // 30) and structure at (5, 10) put the structure at (-5, -20).
      mStructureRgn->Offset(-c.left, -c.top);
      mTabShapeRgn->Offset(-c.left, -c.top);
    }
    CRect d = GetBounds();
    const CRect e = RegionBounds(*mTabShapeRgn);
    // The distance from the content's top left to the pressed point; SendDragItem takes it off the
    // drop point to find the new place.
    mGrabOffset = CPoint(p.x - e.left, p.y - e.top);
    // Stretches the strip's rectangle to the content's right edge. Cutting it out and adding back
    // the one tab leaves the outline of the content with only the dragged tab on it.
    d.right = e.right;
    *mTabShapeRgn -= CRegion(d);
    *mTabShapeRgn += *mTabInfo[size_t(mTrackedTab)].mShape;
    // From here both regions are relative to the pressed point; SetDragRgnType relies on this when
    // it places them by adding mDragPoint.
    mStructureRgn->Offset(-p.x, -p.y);
    mTabShapeRgn->Offset(-p.x, -p.y);
    mDragPoint = p;
    LocalToScreenPoint(mDragPoint);
    SetDragRgnType(kTabDragRgn);
    {
      CRegion inner(*mDragRgn);
      InsetRgn(inner, 1, 1);
      *mDragRgn -= inner;
    }
    mDragTask = new CTabDragTask(this);
    UInt32 id = mDockID;
    mDragTask->AddFlavor(0, kTabDockFlavor, &id, sizeof(id), *mDragRgn, true);
    mDragTask->SetCanDragNowhere();
    tracker.ReleaseMouseCapture();
    CTrackerRef copy(tracker);
    const bool dropped = mDragTask->DoDrag(copy);
    // A drop on another dock has already been handled by that dock's ReceiveDragItem. This is the
    // drop that nobody took, outside the own window: the tab is torn off.
    if (!dropped && !mDragTask->DropLocationIsOwnerWindow()) {
      mWasDropped = true;
      mDropWindow = nullptr;
      SendDragItem();
    }
    // Released only now, because SendDragItem still uses the region and asks the task for the drop
    // position. The null makes a later CalcDragRegion answer an empty region.
    delete mDragRgn;
    mDragRgn = nullptr;
    delete mDragTask;
    mDragTask = nullptr;
  }
  mIsPressed = false;
  // A plain click, or a drag that ended on the own window, selects the tab; after a drop elsewhere
  // this does nothing.
  CompletePress();
  return true;
}

void CTabDock::SetDragRgnType(TDragRgnType type) {
  if (!mDragRgn || !mTabShapeRgn || !mStructureRgn) return;
  if (type == kTabDragRgn) {
    *mDragRgn = *mTabShapeRgn;
  } else {
    *mDragRgn = *mStructureRgn;
    *mDragRgn -= *mTabShapeRgn;
  }
  // The copied region is relative to the pressed point, so this puts it at the current drag point.
  mDragRgn->Offset(mDragPoint.x, mDragPoint.y);
}

CRegion CTabDock::CalcDragRegion(const CPoint& mouse, bool acceptable) {
  if (!mDragRgn) return CRegion();
  SetDragRgnType(acceptable ? kTabDragRgn : kWindowDragRgn);
  // The region has just been placed at the old drag point, so only the difference is added: from
  // (100, 50) to (110, 45) it moves by (10, -5). The point is stored afterwards for the next call.
  mDragRgn->Offset(mouse.x - mDragPoint.x, mouse.y - mDragPoint.y);
  mDragPoint = mouse;
  return *mDragRgn;
}

void CTabDock::SendDragItem() {
  // Runs on the strip the tab came from, called by its own TrackTab or by the strip that received
  // the drop. When the tab has not left the strip, it ends like a click.
  if (!mWasDropped) {
    if (mValue == mTrackedTab) {
      DrawTab(mValue, false);
    } else {
      SetValue(mTrackedTab);
      BroadcastMessage(kTabDockTabChanged, nullptr);
    }
    return;
  }
  Invalidate(0);
  SetDragRgnType(kTabDragRgn);
  CPoint at;
  if (mDragTask) at = mDragTask->GetDragPosition();
  // A drop at (300, 200) with a grab offset of (40, 10) gives (260, 190).
  mDragPoint = CPoint(at.x - mGrabOffset.x, at.y - mGrabOffset.y);
  // Tearing the only tab off would leave an empty strip, so the listener is asked to move the
  // window instead.
  if (GetTabCount() == 1 && mDropWindow == nullptr) {
    CPoint where = mDragPoint;
    BroadcastMessage(kTabDockMoveWindow, &where);
    return;
  }
  // Only the selected tab needs the container's agreement. After a refusal nothing is broadcast,
  // and CompletePress still skips the press because mWasDropped stays set.
  if (mTrackedTab == mValue && GetDialogBoss() && !ContainerAgreesToLeave()) return;
  // Lives on the stack, so a listener must copy what it wants to keep.
  STabWasDragged dragged{mTrackedTab, mDragPoint, mDropWindow};
  BroadcastMessage(kTabDockTabWasDragged, &dragged);
}

// ---------------------------------------------------------------------------
// Drop area

bool CTabDock::ItemIsAcceptable(DragRef drag, DragItemRef item) {
  return mAllowTearOff && FlavorIsInDrag(drag, item, kTabDockFlavor);
}

void CTabDock::GetDropRegion(CRegion& region) {
  // The drop area is the boss's whole content, not only the strip.
  CRect content;
  if (CDialogBoss* boss = GetDialogBoss()) boss->GetContentBoundsRect(content);
  ScreenToLocalRect(content);
  region = CRegion(content);
}

void CTabDock::HiliteDropArea(DragRef) {
  if (CTabbedDialogBoss* boss = TabbedBossOf(this)) boss->DrawHilitedWindow(true);
}

void CTabDock::UnhiliteDropArea(DragRef) {
  if (CTabbedDialogBoss* boss = TabbedBossOf(this)) boss->DrawHilitedWindow(false);
}

bool CTabDock::ReceiveDragItem(DragRef drag, DragItemRef item, const CRect&) {
  if (!mAllowTearOff) return false;
  if (CDragTask* task = CDragTask::GetDragTask(drag))
    if (task->DropLocationIsOwnerWindow()) return true;
  UInt32 id = 0;
  if (!CopyDataFromDrag(drag, item, kTabDockFlavor, id)) return false;
  CTabDock* source = FindByID(id);
  // The source strip may have been deleted since the id was put into the drag.
  if (!source) return false;
  // Both fields must be set before SendDragItem, which branches on them; a non-null window tells
  // it that the tab landed on a dock and was not torn off.
  source->mWasDropped = source != this;
  source->mDropWindow = GetDialogWindowRef();
  source->SendDragItem();
  return true;
}
