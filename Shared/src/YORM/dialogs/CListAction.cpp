/*
 * Implements small button cells that belong to a list box and borrow its window, drawing context
 * and coordinates. The plain cell follows a press through repeated Track calls, redraws as the
 * pointer crosses its edge and broadcasts when the button is released inside. The static variant
 * adds a text to the drawn cell. The pop-up variant handles the press in one Track call: it drops
 * its menu, publishes the choice as its value during the broadcast and then clears it. Both Track
 * methods answer false in all cases, so results reach the outside through messages.
 */
#include "dialogs/CListAction.h"

#include <algorithm>

#include "dialogs/CDialogRef.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/WindowUtils.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"

namespace {

// Whether the pointer left the pressed cell; shared by every cell, one
// press at a time.
bool sOutOfBounds = false;

// A list without a dialog is treated as being on Mac OS X.
bool OnMacOSX(const CListBox* list) {
  const CDialogRef* dialog = list->GetDialogRef();
  return dialog == nullptr || dialog->IsMacOS_X();
}

}  // namespace

// ---------------------------------------------------------------------------
// CListAction

CListAction::CListAction(CListBox* list, SInt32 width, SInt32 iconID)
    : mBounds(0, 0, 0, width), mColor(kYORMBlackColor), mIconID(iconID), mListBox(list) {}

CListAction::~CListAction() = default;

void CListAction::Enable(bool state) {
  mEnabled = state;
  mListBox->Invalidate(mBounds);
}

void CListAction::SetVisible(bool state) {
  mVisible = state;
  mListBox->Invalidate(mBounds);
}

void CListAction::AddToolTip(const std::string& text) {
  // The tip is registered under this cell, which is how RemoveToolTip finds it again; without a
  // dialog nothing happens.
  if (CDialogRef* dialog = mListBox->GetDialogRef()) dialog->AddToolTip(mListBox, this, text);
}

void CListAction::RemoveToolTip() {
  if (CDialogRef* dialog = mListBox->GetDialogRef()) dialog->RemoveToolTip(this);
}

void CListAction::SetToolTipText(const std::string& text) {
  // The old tip goes first, so that the cell does not end up with two.
  RemoveToolTip();
  AddToolTip(text);
}

// Leaves the first row and column out of the hit area: a cell with left 50 and top 10 starts
// reacting at 51 and 11.
CRect CListAction::HitRect() const {
  CRect hit(mBounds);
  hit.top += 1;
  hit.left += 1;
  return hit;
}

CPoint CListAction::LocalPoint(const CTrackerRef& tracker) const {
  CPoint p;
  tracker.GetPoint(p);
  mListBox->ScreenToLocalPoint(p);
  return p;
}

// Paints at once instead of waiting for an update, so that the pressed look follows the mouse.
// Does nothing while the list has no window.
void CListAction::DrawNow(bool pressed) {
  if (mListBox->GetWindowRef() == nullptr) return;
  CDialogItemDrawer drawer(mListBox);
  Draw(*drawer, pressed);
}

void CListAction::Draw(CDrawer& drawer, bool pressed) {
  if (!mVisible) return;
  CSaveGraphicState save(&drawer);
  CRect q(mBounds);
  // The button is drawn one unit past the cell at the right and bottom, while the icon is placed
  // from the cell's own bounds.
  q.right += 1;
  q.bottom += 1;
  CRect icon(mBounds);
  if (OnMacOSX(mListBox)) {
    // The button looks the same here whether enabled or not; the disabled state shows in the icon
    // alone. The placard below has an inactive state of its own.
    const ThemeButtonDrawInfo info{pressed ? kThemeStatePressed : kThemeStateActive,
                                   kThemeButtonOff, kThemeAdornmentNone};
    const Rect& r = q;
    DrawThemeButton(&r, kThemeSmallBevelButton, &info, nullptr, nullptr, nullptr, 0);
  } else {
    const ThemeDrawState state =
        !mEnabled ? kThemeStateInactive : (pressed ? kThemeStatePressed : kThemeStateActive);
    const Rect& r = q;
    DrawThemePlacard(&r, state);
    // The icon moves down and right with the pressed placard.
    if (pressed) icon.Offset(1, 1);
  }
  icon.top -= 1;
  if (mIconID != 0) drawer.DrawIconCentered(icon, mIconID, mEnabled);
}

// Works as a small state machine over several calls: button down captures the mouse and draws the
// cell pressed, later calls follow the pointer, and button up releases the capture and decides
// whether the press counts.
bool CListAction::Track(CTrackerRef& tracker) {
  const CRect hit = HitRect();
  if (tracker.DidButtonGoDown()) {
    tracker.MouseCapture();
    sOutOfBounds = false;
    DrawNow(true);
    return false;
  }
  if (tracker.GetMouseState() != 1) return false;
  if (tracker.DidButtonGoUp()) {
    const CPoint p = LocalPoint(tracker);
    tracker.ReleaseMouseCapture();
    // The cell never stays drawn pressed after the button went up.
    DrawNow(false);
    // A release outside the cell cancels the press without a message.
    if (hit.Contains(p)) BroadcastMessage(kYORMListActionMessage, this);
    return false;
  }
  if (tracker.GetEvent().what == mouseDown) {
    const bool inside = hit.Contains(LocalPoint(tracker));
    // The two flags are equal exactly when the pointer has just crossed the edge: inside while
    // marked out, or outside while marked in. Other moves cause no redraw.
    if (inside == sOutOfBounds) {
      sOutOfBounds = !inside;
      DrawNow(inside);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// CStaticListAction

CStaticListAction::CStaticListAction(CListBox* list, SInt32 width, SInt32 iconID)
    : CListAction(list, width, iconID) {}

CStaticListAction::~CStaticListAction() = default;

void CStaticListAction::Draw(CDrawer& drawer, bool pressed) {
  CListAction::Draw(drawer, pressed);
  if (!mVisible) return;
  CSaveGraphicState save(&drawer);
  OpaqueWindowPtr* window = mListBox->GetWindowRef();
  const SInt16 depth = window != nullptr ? GetMinWindowDepth(window) : 32;
  if (mEnabled) {
    // Black stands for the default and is replaced by the theme's text colour; another colour is
    // used as given. A disabled cell ignores mColor.
    if (mColor == kYORMBlackColor)
      SetThemeTextColor(kThemeTextColorDialogActive, depth, true);
    else
      drawer.SetRGBColor(mColor);
  } else {
    SetThemeTextColor(kThemeTextColorDialogInactive, depth, true);
  }
  if (mText.empty()) return;
  // The text starts 4 pixels in: it is kept inside the cell, off the
  // resize box and the neighbouring cell.
  drawer.SetClip(CRegion(mBounds), false);
  drawer.SetFont(mFont);
  YORMFontInfo info;
  drawer.GetFontInfo(&info);
  const std::string text = drawer.StringDot(mText, static_cast<SInt32>(mBounds.Width()));
  // Places the baseline a little below the middle. With bottom 116, height 16 and descent 3 the
  // offset is 8 - 4 = 4, so y is 112; the cast drops a fraction, so height 15 gives an offset of
  // 3.
  const double y =
      mBounds.bottom - static_cast<SInt32>(mBounds.Height() * 0.5 - (1 + info.descent));
  drawer.DrawTextLeft(text, CPoint(mBounds.left + 4, y));
}

// ---------------------------------------------------------------------------
// CPopUpListAction

CPopUpListAction::CPopUpListAction(CListBox* list, SInt32 width, SInt32 iconID, SInt32 menuID)
    : CPopUpMenu(menuID, true), CListAction(list, width, iconID) {}

CPopUpListAction::~CPopUpListAction() = default;

// Reacts to the press alone, since the menu does its own tracking until it closes; the mouse
// capture is given up before that.
bool CPopUpListAction::Track(CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown()) return false;
  const CRect hit = HitRect();
  tracker.ReleaseMouseCapture();
  if (!hit.Contains(LocalPoint(tracker))) return false;
  // The menu opens just under the cell's left edge, and the point has to be in screen coordinates.
  CPoint where(hit.left, hit.bottom + 1);
  mListBox->LocalToScreenPoint(where);
  DrawNow(true);
  const SInt32 chosen = DropDownHere(where, 1, mListBox->GetDialogWindowRef());
  DrawNow(false);
  if (chosen != 0) {
    // The choice can be read as the value just while the message is being sent. Listeners must
    // fetch it then, because it is set back to zero right after, leaving no item selected between
    // uses.
    SetValue(chosen);
    CListAction::BroadcastMessage(kYORMListActionPopUpMessage, this);
    SetValue(0);
  }
  return false;
}

SInt32 CPopUpListAction::DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr* window) {
  // Gives the menu the font and size of the window's port before it opens. Without a window or a
  // menu the step is skipped and the menu keeps its own font.
  if (window != nullptr && GetMenuRef() != nullptr) {
    CGrafPtr port = GetWindowPort(window);
    SetMenuFont(GetMenuRef(), GetPortTextFont(port), static_cast<UInt16>(GetPortTextSize(port)));
  }
  return CPopUpMenu::DropDownHere(where, item, window);
}
