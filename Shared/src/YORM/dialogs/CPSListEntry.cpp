/*
 * Draws a list row made of a control column, an optional preview, a text and indicators at the
 * right, and answers selection and tracking for it. Draw composes the row in the list box's
 * offscreen update buffer, with the row's top shifted to 0, and then copies the result to its
 * place in the window. The drawing helpers fetch that buffer themselves and draw nothing while it
 * is null. The control, preview and indicator widths decide which parts appear and where the text
 * starts.
 */
#include "dialogs/CPSListEntry.h"

#include <algorithm>

#include "dialogs/CDialogRef.h"
#include "dialogs/CListBox.h"
#include "dialogs/COffscreenDrawer.h"
#include "dialogs/WindowUtils.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

namespace {

// A list without a dialog counts as running on Mac OS X.
bool OnMacOSX(const CListBox* list) {
  const CDialogRef* dialog = list->GetDialogRef();
  return dialog == nullptr || dialog->IsMacOS_X();
}

}  // namespace

CPSListEntry::CPSListEntry(CListBox* list, const std::string& text) : CListEntry(list, text) {
  // DrawEntryText swaps exactly this font for its bold form on an emphasized row; any other font
  // is used as it is.
  mFont = kYORMApplicationFont;
}

CPSListEntry::~CPSListEntry() = default;

CDialogRef* CPSListEntry::GetDialogRef() const { return mListBox->GetDialogRef(); }

void CPSListEntry::GetAdjustedBoundsRect(CRect& r) const {
  GetBoundsRect(r);
  // Keeps the last pixel row of a taller entry for the divider: a height of 40 gives 39, and Draw
  // puts the line at y 39.
  if (r.Height() > 22) r.bottom -= 1;
}

// Vertically relative to the row, not to the list: a preview 32 high in an adjusted height of 39
// starts at 3.5. GetSelectionRegion adds the row's top back.
void CPSListEntry::GetPreviewRect(CRect& r) const {
  CRect a;
  GetAdjustedBoundsRect(a);
  r.top = 0;
  r.bottom = mPreviewHeight;
  r.left = mControlWidth + 3;
  r.right = r.left + mPreviewWidth;
  r.Offset(0, a.Height() * 0.5 - mPreviewHeight * 0.5);
}

// Given in the list's coordinates, so Draw shifts it up before using it. The preview is cut out to
// keep the highlight off the thumbnail.
void CPSListEntry::GetSelectionRegion(CRegion& region) const {
  CRect a;
  GetAdjustedBoundsRect(a);
  const double top = a.top;
  a.left += mControlWidth;
  a.Inset(1, 1);
  region = CRegion(a);
  if (mPreviewWidth != 0) {
    CRect preview;
    GetPreviewRect(preview);
    preview.Offset(0, top);
    region -= CRegion(preview);
  }
}

void CPSListEntry::BuildEyeAreaRect(const CRect& row, CRect& r) {
  r = CRect(row.top, row.left, row.top + 16, row.left + 16);
  r.Offset(3, (row.Height() - 16) * 0.5);
}

void CPSListEntry::BuildBrushAreaRect(const CRect& row, CRect& r) {
  // The horizontal place is fixed: 22 plus the offset of 2 gives 24 to 40, whatever row.left is.
  r = CRect(row.top, 22, row.top + 16, 38);
  r.Offset(2, (row.Height() - 16) * 0.5);
}

void CPSListEntry::Select(bool state) {
  CListEntry::Select(state);
  // While an update buffer exists no new redraw is requested.
  if (mListBox->GetUpdateDrawer() == nullptr) Invalidate();
}

bool CPSListEntry::Track(CTrackerRef& tracker) {
  if (tracker.IsKeyStroke()) {
    switch (tracker.GetVirtualKey()) {
      case kYORMVKHome:
      case kYORMVKEnd:
      case kYORMVKPageUp:
      case kYORMVKPageDown:
      case kYORMVKUpArrow:
      case kYORMVKDownArrow:
        return true;
      default:
        return false;
    }
  }
  // A mouse record of a press that goes on (the record itself, not the
  // live button, so that no scripted input is consumed here).
  return tracker.GetEvent().what == mouseDown && !tracker.DidButtonGoDown() &&
         !tracker.IsDoubleClick();
}

void CPSListEntry::DrawEntryBackground() {
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  d->SetRGBBackColor(kYORMWindowColor);
  d->Erase();
}

// Besides choosing the style this may set the buffer's colour to black, so call it right before
// drawing the line.
SInt32 CPSListEntry::PrepareLine() const {
  if (OnMacOSX(mListBox)) return kYORMShadowLine;
  if (COffscreenDrawer* d = mListBox->GetUpdateDrawer()) d->SetRGBColor(kYORMBlackColor);
  return kYORMPlainLine;
}

void CPSListEntry::DrawBottomDividerLine(const CPoint& from, const CPoint& to) {
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  const YORMLineStyle style = static_cast<YORMLineStyle>(PrepareLine());
  d->Line(from, to, style);
}

void CPSListEntry::DrawEntryText(const CRect& r, bool emphasized) {
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  CSaveGraphicState save(d);
  d->SetFont(emphasized && mFont == kYORMApplicationFont ? kYORMApplicationBoldFont : mFont);
  d->SetRGBColor(mEnabled ? kYORMTextColor : kYORMDisabledColor);
  d->SetRGBBackColor(kYORMWindowColor);
  // Leaves 3 pixels free on each side: a width of 100 allows 94 for the text.
  const std::string text = d->StringDot(GetText(), static_cast<SInt32>(r.Width()) - 6);
  d->DrawTextLeft(text, CPoint(r.left + 3, r.top + r.Height() * 0.5 + 3));
}

void CPSListEntry::DrawToggleItem(CIconHandle icon, const CRect& r, bool on) {
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  CSaveGraphicState save(d);
  if (OnMacOSX(mListBox)) {
    const Rect& q = r;
    DrawThemeGenericWell(&q, mEnabled ? kThemeStateActive : kThemeStateInactive, true);
  } else {
    d->Frame(r, kYORMFrameSecondaryGroup, true);
  }
  // The frame is drawn in either state; only the icon depends on being on.
  if (!on || icon == nullptr || *icon == nullptr) return;
  CRect inner(r);
  inner.Inset(2, 2);
  OpaqueWindowPtr* window = mListBox->GetWindowRef();
  const SInt16 depth = window != nullptr ? GetMinWindowDepth(window) : 32;
  SetThemeTextColor(mEnabled ? kThemeTextColorPopupButtonActive : kThemeTextColorPopupButtonInactive,
                    depth, true);
  // A two-colour icon takes the theme's colour as its ink.
  CTabHandle table = (**icon).iconPMap.pmTable;
  // ctSize is the number of entries less one, so 1 means that entry 1 exists. The colour is
  // written into the icon's own table and stays there after the drawing.
  if (table != nullptr && *table != nullptr && (**table).ctSize >= 1) {
    RGBColor fore{};
    GetForeColor(&fore);
    (**table).ctTable[1].rgb = fore;
  }
  d->DrawIcon(inner, icon, true);
}

void CPSListEntry::Draw(CDrawer& drawer) {
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  // Guards end in reverse order, so the buffer's state is restored before the window's.
  CSaveGraphicState saveWindow(&drawer);
  CSaveGraphicState saveBuffer(d);
  NormalizePort();
  DrawEntryBackground();
  CRect a;
  GetAdjustedBoundsRect(a);
  const double rowHeight = a.Height();
  CRect t(a);
  t.right = a.left + mControlWidth;
  t.Offset(0, -a.top);
  const ThemeDrawState state = mEnabled ? kThemeStateActive : kThemeStateInactive;
  if (t.Width() > 0) {
    // Leaves the last column for the vertical line. The placard reaches one pixel further out on
    // each side, so the lines must be drawn after it.
    t.right -= 1;
    CRect placard(t);
    placard.Inset(-1, -1);
    const Rect& q = placard;
    DrawThemePlacard(&q, state);
    DrawEntryControls(t);
    t.right += 1;
    const YORMLineStyle style = static_cast<YORMLineStyle>(PrepareLine());
    d->Line(CPoint(t.right - 1, t.top), CPoint(t.right - 1, t.bottom - 1), style);
    d->Line(CPoint(0, rowHeight), CPoint(t.right - 1, rowHeight), style);
  }
  CRect s(t);
  s.right = a.right;
  s.left = a.right - mIndicatorWidth;
  if (s.Width() > 0) DrawEntryIndicators(s);
  t.Offset(mControlWidth - 1, 0);
  t.right = t.left + mPreviewWidth;
  if (t.Width() != 0) {
    t.right = std::max<double>(t.right, 1);
    try {
      DrawEntryPreview(t);
    } catch (...) {
      // A thumbnail that cannot be drawn leaves the rest of the row.
    }
    DrawBottomDividerLine(CPoint(0, rowHeight), CPoint(a.Width(), rowHeight));
  }
  // With a left edge of 0, a control width of 40 and a preview of 32, the text area starts at 39 +
  // 32 + 6 = 77.
  t.Offset(mPreviewWidth + 6, 0);
  t.right = a.right - (mIndicatorWidth + 4);
  if (t.Width() > 0) DrawEntryText(t, mEnabled && mSelected);
  if (mSelected && mEnabled) {
    CRegion selection;
    GetSelectionRegion(selection);
    selection.Offset(0, -a.top);
    // Highlighting comes last because it changes pixels already drawn.
    d->Hilite(selection, true);
  }
  CRect b;
  // The full bounds, not the adjusted ones, so the divider's pixel row is copied too. The whole
  // buffer is fitted to them, so it must have the row's size to avoid scaling.
  GetBoundsRect(b);
  SetPort(drawer.GetGraphicDevice());
  d->Draw(drawer.GetGraphicDevice(), b);
}
