/*
 * Draws group boxes and rules, which have no control behind them. The central piece for a frame is
 * GetKnockOutArea, which works out the gap the title needs in the top edge; Invalidate, Erase and
 * Draw all ask for it, because the title reaches above the frame's own bounds. Draw paints the
 * border with that gap clipped out, then the title with the clip set to the gap. Lines are drawn
 * either as a theme separator or as a plain stroke.
 */
#include "dialogs/CFrame.h"

#include "dialogs/CDialogRef.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "toolbox/Appearance.h"

namespace {

void SetBackgroundFor(OpaqueWindowPtr* window, bool enabled) {
  if (window == nullptr) return;
  SetThemeWindowBackground(window,
                           enabled ? kThemeBrushDialogBackgroundActive
                                   : kThemeBrushDialogBackgroundInactive,
                           false);
}

// An item without a dialog counts as not being on Mac OS X here.
bool OnMacOSX(const CDialogItemRef& item) {
  return item.GetDialogRef() != nullptr && item.GetDialogRef()->IsMacOS_X();
}

}  // namespace

CFrame::CFrame(CDialogRef* dialog, const CRect& bounds, YORMFrameStyle style, const std::string& title)
    : CDialogItemRef(dialog, bounds, title), mFrameStyle(style) {}

CFrame::~CFrame() = default;

void CFrame::Enable(SInt32 state) { CDialogItemRef::Enable(state); }

void CFrame::Move(SInt32 dx, SInt32 dy) {
  CDialogItemRef::Move(dx, dy);
  // An empty title area means none was set, so it is left alone; a set one shares the frame's
  // coordinates and has to travel with it.
  if (!mTitleArea.IsEmpty()) mTitleArea.Offset(dx, dy);
}

// Takes the gap from the alternate title item if one is set, else from the title area when there
// is no text, else from the measured text. If the alternate item cannot be found, `out` is left
// untouched, so callers should pass in an empty rectangle.
void CFrame::GetKnockOutArea(CRect& out) const {
  const CRect bounds = GetBounds();
  if (mAlternateControlTitle != 0) {
    CDialogItemRef* item = GetDialogRef() != nullptr ? GetDialogRef()->GetItem(mAlternateControlTitle)
                                                     : nullptr;
    if (item == nullptr) return;
    out = item->GetBounds();
    out.Inset(-2, 0);
    // With a text as well, the gap starts at the text's position and runs through to the end of
    // the alternate item.
    if (!GetText().empty()) out.left = bounds.left + 5;
    return;
  }
  if (GetText().empty()) {
    out = mTitleArea;
    return;
  }
  CDialogItemDrawer drawer(this);
  YORMFontInfo info;
  drawer->GetFontInfo(&info);
  const SInt32 width = drawer->GetTextWidth(GetText());
  const SInt32 h = static_cast<SInt32>(info.ascent + info.descent);
  // Centres the text's height on the top edge. With top 100, left 20, ascent 12, descent 3 and
  // width 60, the gap is 93 to 108 high and 25 to 85 wide, then 23 to 87 with the margin of 2 on
  // each side.
  out.top = bounds.top - (h >> 1);
  out.left = bounds.left + 5;
  out.bottom = out.top + h;
  out.right = out.left + width;
  out.Inset(-2, 0);
  // A title area reaching further right widens the gap, but a shorter one never narrows it.
  if (mTitleArea.right > out.right) out.right = mTitleArea.right;
}

void CFrame::Invalidate(SInt32 inset) const {
  CRect knockOut;
  GetKnockOutArea(knockOut);
  if (!knockOut.IsEmpty()) CDialogItemRef::Invalidate(knockOut);
  CDialogItemRef::Invalidate(inset);
}

void CFrame::Erase(const CRect& r) {
  SetBackgroundFor(GetWindowRef(), IsEnabled());
  CRect knockOut;
  GetKnockOutArea(knockOut);
  CDialogItemDrawer drawer(this);
  if (knockOut.IsEmpty()) {
    drawer->Erase(r);
    return;
  }
  // The title's gap is erased along with whatever rectangle was asked for, even if the two do not
  // touch.
  CRegion area(r);
  area += CRegion(knockOut);
  drawer->Erase(area);
}

void CFrame::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  const CRect bounds = GetBounds();
  const bool enabled = IsEnabled();
  if (OnMacOSX(*this)) {
    SetBackgroundFor(GetWindowRef(), enabled);
    drawer->Erase(bounds);
  }
  CRect knockOut;
  GetKnockOutArea(knockOut);
  if (!knockOut.IsEmpty()) {
    // Cutting the gap out of the clip keeps the border from running through the title.
    CRegion clip(bounds);
    clip -= CRegion(knockOut);
    drawer->SetClip(clip, false);
  }
  drawer->Frame(bounds, mFrameStyle, enabled);
  if (knockOut.IsEmpty() && GetText().empty()) return;
  drawer->SetClip(CRegion(knockOut), true);
  const SInt16 depth = GetWindowRef() != nullptr ? GetMinWindowDepth(GetWindowRef()) : 32;
  CRGBColor colour;
  drawer->GetRGBColor(colour);
  if (enabled) {
    // Black is treated as "no colour chosen" and gives way to the theme's text colour; another
    // colour is kept while the frame is enabled.
    if (colour == kYORMBlackColor) SetThemeTextColor(kThemeTextColorDialogActive, depth, true);
  } else {
    SetThemeTextColor(kThemeTextColorDialogInactive, depth, true);
  }
  if (OnMacOSX(*this)) {
    drawer->Erase(knockOut);
    CRect text(knockOut);
    // Steps back over the 2-unit margin that GetKnockOutArea added, so the text starts where it
    // was measured.
    text.left += 2;
    if (!GetText().empty()) drawer->DrawTextLeft(GetText(), text);
  } else if (!GetText().empty()) {
    drawer->DrawTextLeft(GetText(), CPoint(knockOut.left + 2, knockOut.bottom - 2));
  }
}

CLine::CLine(CDialogRef* dialog, const CRect& bounds, YORMLineStyle style)
    : CDialogItemRef(dialog, bounds, ""), mLineStyle(style) {}

CLine::~CLine() = default;

// Passes on one less than asked, so 0 becomes -1: as an inset that reaches one unit beyond the
// bounds. Invalidate does the same, which keeps the two areas equal.
void CLine::Erase(SInt32 inset) { CDialogItemRef::Erase(inset - 1); }

void CLine::Invalidate(SInt32 inset) const { CDialogItemRef::Invalidate(inset - 1); }

void CLine::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  const CRect bounds = GetBounds();
  const bool enabled = IsEnabled();
  if (OnMacOSX(*this)) {
    SetBackgroundFor(GetWindowRef(), enabled);
    drawer->Erase(bounds);
  }
  if (mLineStyle == kYORMEtchedLine) {
    const Rect& r = bounds;
    DrawThemeSeparator(&r, enabled ? kThemeStateActive : kThemeStateInactive);
    return;
  }
  // Right and bottom lie just outside the bounds, hence the -1. Bounds from 10 to 110 across and
  // 50 to 51 down give a stroke from (10, 50) to (109, 50). A disabled line falls back to the
  // shadow style.
  drawer->Line(CPoint(bounds.left, bounds.top), CPoint(bounds.right - 1, bounds.bottom - 1),
               enabled ? mLineStyle : kYORMShadowLine);
}

CSeparatorLine::CSeparatorLine(CDialogRef* dialog, const CRect& bounds)
    : CLine(dialog, bounds, kYORMEtchedLine) {
  // Top 40 with bottom 41 passes; 40 with 42 throws.
  if (bounds.bottom != bounds.top + 1)
    throw CException("CSeparatorLine: bounds.bottom == (bounds.top + 1) does not hold", 0);
}

CSeparatorLine::~CSeparatorLine() = default;
