/*
 * Registers tip texts for dialog items and runs the wait, show and hide cycle from idle calls.
 * SpendTime filters out unsuitable moments and converts the pointer to window coordinates,
 * TrackToolTips compares it with the remembered hot rectangle, SetupActiveItem picks a new entry
 * and BlitTipToScreen hands its text to the Help Manager. The steps share mStartTicks, where 0
 * means that no wait is running, along with mActiveBounds and mTipShown. Entries hold plain
 * pointers, so an item or action must be unregistered before it is deleted.
 */
#include "dialogs/CToolTips.h"

#include <algorithm>
#include <cmath>

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDrawer.h"
#include "dialogs/CListAction.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/DialogHost.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CRGBColor.h"
#include "foundation/DrawingGuards.h"
#include "foundation/SystemChecks.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/Events.h"
#include "toolbox/MacHelp.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"


namespace {

// The tag's side for a tall hot rectangle: inside, right, centred.
constexpr HMTagDisplaySide kTagInsideRightCenterAligned = 15;
constexpr SInt16 kCarbonWithHelpTags = 0x14F;

SInt16 Trunc16(double v) { return static_cast<SInt16>(std::clamp<double>(std::trunc(v), -32768, 32767)); }

// The comparison is strict, so outside Mac OS X the first CarbonLib version accepted is 0x150.
bool HelpTagsAvailable() { return util::IsMacOSX() || util::GetCarbonVersion() > kCarbonWithHelpTags; }

bool ProcessIsInFront() {
  ProcessSerialNumber current{}, front{};
  if (GetCurrentProcess(&current) != noErr) return false;
  if (GetFrontProcess(&front) != noErr) return false;
  Boolean same = false;
  if (SameProcess(&current, &front, &same) != noErr) return false;
  return same;
}

}  // namespace

// ---------------------------------------------------------------------------

void CToolTips::ToolTipItem::GetBoundsRect(CRect& r) const {
  if (mAction != nullptr) {
    mAction->GetBoundsRect(r);
    return;
  }
  if (mItem != nullptr) mItem->GetBoundsRect(r);
}

// ---------------------------------------------------------------------------

CToolTips::CToolTips(OpaqueWindowPtr* window) : mWindow(window) { StartIdling(window); }

// Idling stops first, then the visible tag goes, then the entries. Virtual calls made here reach
// this class's versions, not overrides in a derived class.
CToolTips::~CToolTips() {
  StopIdling();
  KillToolTips();
  PurgeToolTips();
}

void CToolTips::AddToolTip(const CDialogItemRef* item, const std::string& text) {
  ToolTipItem tip;
  tip.mItem = item;
  tip.mText = text;
  mTips.push_back(tip);
}

// The action supplies the hot rectangle, while the item still decides whether the tip is enabled.
// Duplicates are not merged; the entry added first wins the search.
void CToolTips::AddToolTip(const CDialogItemRef* item, const CListAction* action, const std::string& text) {
  ToolTipItem tip;
  tip.mItem = item;
  tip.mAction = action;
  tip.mText = text;
  mTips.push_back(tip);
}

// Takes out the first entry with this action and returns at once, because erase invalidates the
// iterator. The tag is hidden and the wait reset even when nothing matches.
void CToolTips::RemoveToolTip(const CListAction* action) {
  EraseToolTips();
  mStartTicks = 0;
  for (auto it = mTips.begin(); it != mTips.end(); ++it) {
    if (it->mAction == action) {
      DeleteTip(*it);
      mTips.erase(it);
      return;
    }
  }
}

void CToolTips::RemoveToolTip(const CDialogItemRef* item) {
  EraseToolTips();
  mStartTicks = 0;
  for (auto it = mTips.begin(); it != mTips.end(); ++it) {
    if (it->mItem == item) {
      DeleteTip(*it);
      mTips.erase(it);
      return;
    }
  }
}

// Unlike RemoveToolTip this drops all entries of the item, including those of its actions, and
// disturbs the running wait only if something was removed.
void CToolTips::ForgetItem(const CDialogItemRef* item) {
  if (item == nullptr) return;
  bool any = false;
  for (auto it = mTips.begin(); it != mTips.end();) {
    if (it->mItem == item) {
      DeleteTip(*it);
      it = mTips.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  if (any) {
    KillToolTips();
    ClearActiveItem();
  }
}

void CToolTips::PurgeToolTips() {
  for (ToolTipItem& tip : mTips) DeleteTip(tip);
  mTips.clear();
}

void CToolTips::DeleteTip(ToolTipItem& tip) { tip.mText.clear(); }

bool CToolTips::AreToolTipsEnabled() const { return IsIdling(); }

// The idle state itself is the enabled flag, so the early return keeps the task from being started
// or stopped twice.
void CToolTips::EnableToolTips(bool on) {
  if (on == IsIdling()) return;
  if (on)
    StartIdling(mWindow);
  else
    StopIdling();
}

// Both delays count from the same start tick. With 50 and 400 the tag stays up for about 350
// ticks; a hide delay no greater than the show delay keeps it from appearing.
void CToolTips::SetToolTipDelay(SInt32 show, SInt32 hide) {
  mShowDelay = show;
  mHideDelay = hide;
}

// Leaves mStartTicks alone, so a tag that timed out stays hidden while the pointer remains on the
// item. KillToolTips also restarts the wait.
void CToolTips::EraseToolTips() {
  if (!mTipShown) return;
  mTipShown = false;
  if (HelpTagsAvailable()) HMHideTag();
}

void CToolTips::KillToolTips() {
  mStartTicks = 0;
  EraseToolTips();
}

void CToolTips::ClearActiveItem() { mActiveBounds = CRect(); }

// ---------------------------------------------------------------------------
// Idle time

void CToolTips::SpendTime(const CTrackerRef& tracker) {
  if (ControlsHost().ToolTipPreference() == 0 || Button() || StillDown()) {
    mStartTicks = 0;
    return;
  }
  if (mTips.empty()) return;
  if (!ProcessIsInFront()) return;
  CPoint global;
  tracker.GetPoint(global);
  // Point stores the vertical coordinate first, hence y before x.
  const Point where{Trunc16(global.y), Trunc16(global.x)};
  WindowRef under = nullptr;
  FindWindow(where, &under);
  if (mTipShown && under != mWindow) {
    EraseToolTips();
    return;
  }
  WindowRef front = FrontWindow();
  // When the host's own frontmost window is in front of this dialog, no new tip may start; a tag
  // already up is still tracked.
  if (front != nullptr && front == DialogHost().GetFrontmostHostWindow() && mWindow != front) under = nullptr;
  if (mWindow == under || mTipShown) {
    if (mWindow == nullptr) return;
    // GlobalToLocal works in the current port, so the dialog's port has to be set first; the guard
    // puts the old one back.
    CSavePort port(mWindow);
    Point local = where;
    GlobalToLocal(&local);
    TrackToolTips(CPoint(local.h, local.v));
  } else {
    ClearActiveItem();
  }
}

void CToolTips::TrackToolTips(const CPoint& point) {
  // No wait is running: look for an item. If none is found the start stays 0 and the next idle
  // step searches again.
  if (mStartTicks == 0) {
    ClearActiveItem();
    SetupActiveItem(point, &mStartTicks);
    return;
  }
  if (mActiveBounds.Contains(point)) {
    const UInt32 elapsed = TickCount() - mStartTicks;
    // The hide test comes first because a time past the hide delay is past the show delay too.
    // Negative delays count as 0.
    if (elapsed >= static_cast<UInt32>(std::max<SInt32>(mHideDelay, 0)))
      EraseToolTips();
    else if (elapsed >= static_cast<UInt32>(std::max<SInt32>(mShowDelay, 0)))
      BlitTipToScreen();
    return;
  }
  ClearActiveItem();
  // Passing straight from one tip to another skips the show delay by dating the start back: found
  // at tick 1000 with a delay of 50, it starts at 950. The hide delay also runs from 950.
  if (mTipShown) {
    EraseToolTips();
    UInt32 ticks = 0;
    SetupActiveItem(point, &ticks);
    // A tip found at once shows at the next step, without a new wait.
    mStartTicks = ticks != 0 ? ticks - static_cast<UInt32>(mShowDelay) : 0;
  } else {
    mStartTicks = 0;
  }
}

// The first enabled entry whose rectangle holds the point wins. On no match, both the active state
// and the caller's ticks stay unchanged, which is how callers detect a miss.
void CToolTips::SetupActiveItem(const CPoint& point, UInt32* ticks) {
  for (const ToolTipItem& tip : mTips) {
    if (tip.mItem == nullptr) continue;
    if (!const_cast<CDialogItemRef*>(tip.mItem)->IsEnabled()) continue;
    CRect bounds;
    tip.GetBoundsRect(bounds);
    if (!bounds.Contains(point)) continue;
    mActiveBounds = bounds;
    if (ticks != nullptr) *ticks = TickCount();
    // The text is copied, so showing it later does not depend on the entry still being in the
    // list.
    mTipText = tip.mText;
    return;
  }
}

void CToolTips::BlitTipToScreen() {
  if (!HelpTagsAvailable() || mTipShown || mWindow == nullptr) return;
  Rect hot{Trunc16(mActiveBounds.top), Trunc16(mActiveBounds.left), Trunc16(mActiveBounds.bottom),
           Trunc16(mActiveBounds.right)};
  {
    CSavePort port(mWindow);
    LocalToGlobalRect(&hot);
  }
  HMHelpContentRec content{};
  content.version = kMacHelpVersion;
  content.absHotRect = hot;
  // A height of exactly 40 pixels still gets the default side; 41 switches to the inside
  // placement.
  content.tagSide = (hot.bottom - hot.top) > 40 ? kTagInsideRightCenterAligned : HMTagDisplaySide(kHMDefaultSide);
  content.content[kHMMinimumContentIndex].contentType = kHMPascalStrContent;
  mTipText.copy(content.content[kHMMinimumContentIndex].u.tagString);
  content.content[kHMMaximumContentIndex].contentType = kHMNoContent;
  HMDisplayTag(&content);
  mTipShown = true;
}

// ---------------------------------------------------------------------------
// A tip window of the module's own (no path of the module uses them)

void CToolTips::MoveRectOnDesktop(CRect& rect) {
  const Rect r{Trunc16(rect.top), Trunc16(rect.left), Trunc16(rect.bottom), Trunc16(rect.right)};
  Rect screen{};
  GetScreenContainingRect(r, screen);
  // A rectangle ending at 1050 on a screen ending at 1024 moves left by 34, to 1016, leaving 8
  // pixels of margin. Left and top are tested last, so they take precedence when the rectangle is
  // too large to fit.
  if (rect.right > screen.right) rect.Offset(-(rect.right - screen.right + 8), 0);
  if (rect.bottom > screen.bottom) rect.Offset(0, -(rect.bottom - screen.bottom + 8));
  if (rect.left < screen.left) rect.Offset(screen.left - rect.left + 8, 0);
  if (rect.top < screen.top) rect.Offset(0, screen.top - rect.top + 8);
}

PicHandle CToolTips::CreateToolTipImage(const std::string& text) {
  if (mWindow == nullptr) return nullptr;
  CSavePort port(mWindow);
  CDrawer drawer(GetWindowPort(mWindow));
  CSaveGraphicState state(&drawer);
  drawer.SetFont(kYORMApplicationFont);
  drawer.SetRGBColor(kYORMBlackColor);
  // The back colour must be set before EraseRect, which fills the box with it.
  drawer.SetRGBBackColor(CRGBColor(RGBColor{65535, 65535, 39321}));
  YORMFontInfo info;
  drawer.GetFontInfo(&info);
  // The 6 extra pixels in each direction leave room for the frame and some space around the text.
  const SInt32 width = drawer.GetTextWidth(text) + 6;
  const SInt32 height = static_cast<SInt32>(info.ascent + info.descent + info.leading) + 6;
  const Rect frame{0, 0, static_cast<SInt16>(std::min(height, 32767)), static_cast<SInt16>(std::min(width, 32767))};
  PicHandle picture = OpenPicture(&frame);
  if (picture == nullptr) return nullptr;
  {
    CSaveClip clip;
    ClipRect(&frame);
    EraseRect(&frame);
    PenSize(1, 1);
    FrameRect(&frame);
    CRect inner(frame);
    inner.Inset(1, 1);
    drawer.DrawText(text, inner, 1);
  }
  ClosePicture();
  return picture;
}
