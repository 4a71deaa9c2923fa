/*
 * Joins a text field to a menu button so that a value can be typed or picked. A press on the arrow
 * goes to Track, which first fits the typed text into the menu, runs the menu, takes temporary
 * entries out again and copies the picked item's text back into the field. The button is a
 * separate item owned by the field, so showing, hiding, enabling, moving, drawing and font changes
 * are passed on to it. The text rectangles are derived from the button's bounds, so the button
 * must exist and be in place before FitTextArea runs.
 */
#include "dialogs/CEditableListPopUp.h"

#include <algorithm>
#include <cmath>

#include "dialogs/CDialogRef.h"
#include "dialogs/EventDispatcher.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"

namespace {

// Drops the fraction towards zero and pins the result to the 16-bit range, so -3.9 gives -3 and
// 40000.5 gives 32767 instead of wrapping.
SInt16 Trunc16(double v) { return static_cast<SInt16>(std::clamp<double>(std::trunc(v), -32768, 32767)); }

Rect QDRect(const CRect& r) { return Rect{Trunc16(r.top), Trunc16(r.left), Trunc16(r.bottom), Trunc16(r.right)}; }

// The arrow button's rectangle: 15 points wide from 12 points left of the
// field's right edge, 3 points taller than the field above and below.
CRect ArrowRect(const CRect& field) {
  CRect r = field;
  r.left = r.right - 9;
  r.Inset(-3, -3);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------

CEditableListPopUp::CEditableListMenu::CEditableListMenu(CDialogRef* dialog, const CRect& bounds,
                                                         SInt32 menuID)
    : CPicturePopUp(dialog, bounds, kPopUpEditableListArrow, menuID, true) {}

CEditableListPopUp::CEditableListMenu::~CEditableListMenu() = default;

// Under Mac OS X, or with no dialog to ask, the theme draws the whole combo button and the picture
// pop-up's own frame is skipped. Otherwise the inherited frame is drawn through a narrowed clip.
void CEditableListPopUp::CEditableListMenu::DrawArrowFrame(CDrawer& drawer, const CRect& r, bool pressed) {
  const Rect q = QDRect(r);
  if (mDialogRef == nullptr || mDialogRef->IsMacOS_X()) {
    CSaveGraphicState state(&drawer);
    const ThemeButtonDrawInfo info{static_cast<ThemeDrawState>(DrawState(pressed)), kThemeButtonOff,
                                   kThemeAdornmentDefault};
    const ThemeButtonKind kind =
        GetFontAttribute() == kYORMSmallSystemFont ? kThemeComboBoxSmall : kThemeComboBox;
    DrawThemeButton(&q, kind, &info, nullptr, nullptr, nullptr, 0);
    return;
  }
  CSaveClip clip;
  CRect inner = r;
  // Trims one point from the top, right and bottom; the next line gives the left edge back, so the
  // side facing the text is drawn in full.
  inner.Inset(1, 1);
  inner.left -= 1;
  CRegion area = drawer.GetClip();
  area &= CRegion(inner);
  drawer.SetClip(area, true);
  CPicturePopUp::DrawArrowFrame(drawer, r, pressed);
}

// ---------------------------------------------------------------------------

CEditableListPopUp::CEditableListPopUp(CDialogRef* dialog, const CRect& bounds, SInt32 menuID,
                                       const std::string& text, SInt32)
    : CTextEdit(dialog, bounds, text, true) {
  // FitTextArea dereferences mListMenu, so the button has to be created first.
  mListMenu = std::make_unique<CEditableListMenu>(dialog, ArrowRect(bounds), menuID);
  mListMenu->SetArrowWidth(4);
  FitTextArea();
}

CEditableListPopUp::~CEditableListPopUp() { mListMenu.reset(); }

// Sets view and destination to the same rectangle, ending just short of the arrow. For a field
// from 100 to 200 the arrow starts at 188: the text then runs from 100 to 185, or from 99 to 187
// under Mac OS X or without a dialog. Call it again whenever the field or the button moves.
void CEditableListPopUp::FitTextArea() {
  const CRect arrow = mListMenu->GetBounds();
  Rect view = QDRect(GetBounds());
  view.right = Trunc16(arrow.left - 3);
  if (mDialogRef == nullptr || mDialogRef->IsMacOS_X()) {
    view.left = static_cast<SInt16>(view.left - 1);
    view.right = Trunc16(arrow.left - 1);
  }
  (**mTE).viewRect = view;
  (**mTE).destRect = view;
}

void CEditableListPopUp::Move(SInt32 dx, SInt32 dy) {
  // Calls the item's Move directly, not CTextEdit's; the text rectangles are rebuilt below
  // instead, once the button has its new place.
  CDialogItemRef::Move(dx, dy);
  mListMenu->Move(dx, dy);
  FitTextArea();
}

void CEditableListPopUp::Show() {
  CTextEdit::Show();
  mListMenu->Show();
}

void CEditableListPopUp::Hide() {
  CTextEdit::Hide();
  mListMenu->Hide();
}

void CEditableListPopUp::Enable(SInt32 state) {
  CTextEdit::Enable(state);
  mListMenu->Enable(state);
}

void CEditableListPopUp::Draw() {
  CTextEdit::Draw();
  mListMenu->Draw();
}

void CEditableListPopUp::SetFontAttribute(YORMFont font) {
  CTextEdit::SetFontAttribute(font);
  // The constructor of the edit field sets the font before the button exists.
  if (mListMenu) mListMenu->SetFontAttribute(font);
}

void CEditableListPopUp::AppendItem(const std::string& text) { mListMenu->AppendItem(text); }

void CEditableListPopUp::InsertItem(const std::string& text, SInt32 item) { mListMenu->InsertItem(text, item); }

std::string CEditableListPopUp::GetItemText(SInt32 item) const { return mListMenu->GetItemText(item); }

SInt32 CEditableListPopUp::GetValue() const { return mListMenu->GetValue(); }

// Zero leaves the field's text and the menu's value as they are, apart from the check mark taken
// off first. Other values select the menu item and copy its text into the field.
void CEditableListPopUp::SetValue(SInt32 value) {
  if (mListMenu->IsItemChecked(mValue)) mListMenu->CheckItem(mValue, false);
  if (value == 0) return;
  mListMenu->SetValue(value);
  std::string text = mListMenu->GetItemText(value);
  // Leading spaces are dropped, including the one SetEditTextToPopUpMenu puts before a dash, so "
  // -5" returns as "-5". For a text of spaces alone the search yields npos, and min turns that
  // into the full length, which leaves an empty string.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  SetText(text);
}

bool CEditableListPopUp::SetEditTextToPopUpMenu() {
  std::string text = GetText();
  if (text.empty()) return false;
  // An item text "-" would make a separator.
  if (text[0] == '-') text.insert(text.begin(), ' ');
  // A text that matches an existing item is just checked there. Otherwise it becomes item 1 with a
  // separator as item 2, which moves the presets down by two; a caller that gets true has to undo
  // this.
  const SInt32 found = mListMenu->FindItem(text, 1);
  if (found != 0) {
    mListMenu->CheckItem(found, true);
    return false;
  }
  mListMenu->InsertItem(text, 1);
  mListMenu->CheckItem(1, true);
  mListMenu->InsertSeparatorItem(2);
  return true;
}

bool CEditableListPopUp::AllowBeTarget() {
  if (!CTextEdit::AllowBeTarget()) return false;
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  if (tracker.DidButtonGoDown()) {
    CPoint p;
    tracker.GetPoint(p);
    ScreenToLocalPoint(p);
    // A press on the arrow lets the field become the target just when the dialog already has one,
    // so opening the menu does not by itself bring focus into a dialog without any.
    if (mListMenu->GetBounds().Contains(p)) return mDialogRef != nullptr && mDialogRef->GetTarget() != nullptr;
  }
  return true;
}

bool CEditableListPopUp::AdjustCursor(CTrackerRef& tracker) {
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  // Over the arrow the text field's cursor handling is bypassed.
  if (mListMenu->GetBounds().Contains(p)) return false;
  return CTextEdit::AdjustCursor(tracker);
}

// Keystrokes and presses outside the arrow go to the text field. A press on the arrow runs the
// menu and answers true if an item was picked.
bool CEditableListPopUp::Track(CTrackerRef& tracker) {
  if (tracker.IsKeyStroke()) return CTextEdit::Track(tracker);
  if (!tracker.DidButtonGoDown()) return false;
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const CRect arrow = mListMenu->GetBounds();
  if (!arrow.Contains(p)) return CTextEdit::Track(tracker);

  const bool added = SetEditTextToPopUpMenu();
  bool separatorLeft = false;
  if (added) {
    if (mListMenu->CountItems() == 2)
      mListMenu->RemoveItem(2);  // no presets: the text stands alone
    else
      separatorLeft = true;
  }
  // Read after the temporary entries went in, so it counts in the same numbering as the later
  // choice and both can be shifted alike.
  SInt32 before = mListMenu->GetValue();
  {
    // The pressed button must not paint over the field's focus ring.
    const bool target = mDialogRef != nullptr && mDialogRef->GetTarget() == this;
    CSaveClip clip;
    if (target) {
      CRect inner = arrow;
      inner.Inset(1, 1);
      const Rect q = QDRect(inner);
      ClipRect(&q);
    }
    mListMenu->Track(tracker);
  }
  if (mListMenu->GetLastChoice() != 0) {
    SInt32 chosen = mListMenu->GetValue();
    // Converts the choice back to preset numbering. With presets 9, 12, 14 and a typed 10 the menu
    // reads 10, separator, 9, 12, 14; picking 12 gives 4, and two removals bring it to 2. The
    // separator slides up to position 1 once the text is gone, hence the same index twice.
    if (added) {
      mListMenu->RemoveItem(1);
      --chosen;
      --before;
    }
    if (separatorLeft) {
      mListMenu->RemoveItem(1);
      --chosen;
      --before;
    }
    // Picking the temporary item itself ends at zero or below, and the field then keeps its typed
    // text.
    if (chosen > 0) SetValue(chosen);
    if (mDialogRef != nullptr) mDialogRef->SetTarget(this, true);
    SelectAll();
    if (chosen != before) BroadcastMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(this));
    return true;
  }
  if (added) {
    mListMenu->RemoveItem(1);
    mListMenu->RemoveItem(1);
    BroadcastMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(this));
  }
  return false;
}
