/*
 * Draws the list of layers and turns clicks on its rows into messages or host selections. A row
 * stores no layer of its own: it finds one from its position through the page item controller each
 * time it draws or is clicked. Track sorts a click by place: the eye and brush zones broadcast a
 * request to the listeners, the preview selects the page item in the host, and the rest goes to
 * the base class for row selection. Rows draw through the list's update drawer and skip most
 * drawing when the drawer, the controller or a valid layer is missing.
 */
#include "module/ui/CShadowListBox.h"

#include <cmath>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/COffscreenDrawer.h"
#include "dialogs/ResourceUtils.h"
#include "foundation/DrawingGuards.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/pageitems/CZVGPageItem.h"
#include "toolbox/Appearance.h"
#include "toolbox/OSUtils.h"

namespace {

// Null when there is no module object or it has no controller; every caller has to allow for that.
CPageItemIEController* Controller() {
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  return obj != nullptr ? obj->GetPageItemIEController() : nullptr;
}

// The host's tool that selects whole groups' members one by one.
constexpr SInt32 kContentTool = 1;

}  // namespace

// ---------------------------------------------------------------------------
// CShadowListBox

CShadowListBox::CShadowListBox(CDialogRef* dialog, const CRect& bounds) : CResizableListBox(dialog, bounds) {}

CShadowListBox::~CShadowListBox() = default;

// The base class draws the list first; the line then goes one unit above the top of the bounds,
// outside the list's own area.
void CShadowListBox::Draw() {
  CResizableListBox::Draw();
  bool flag = false;
  CDrawer* drawer = CreateDrawer(flag);
  if (drawer == nullptr) return;
  {
    // The inner block ends the saved graphic state before DestroyDrawer runs, so the state is
    // restored while the drawer still exists.
    CSaveGraphicState save(drawer);
    const CRect b = GetBounds();
    YORMLineStyle style = kYORMShadowLine;
    if (GetDialogRef() == nullptr || !GetDialogRef()->IsMacOS_X()) {
      drawer->SetRGBColor(kYORMBlackColor);
      style = kYORMPlainLine;
    }
    drawer->Line(CPoint(b.left, b.top - 1), CPoint(b.right, b.top - 1), style);
  }
  DestroyDrawer(drawer, flag);
}

// Runs along the right edge and stops short of the bottom by the same amount. With a width of 15
// and a right edge of 200, the bar starts at 184 and ends 16 above the bottom. The initial 15
// stands if the theme call leaves it unset.
void CShadowListBox::CalculateScrollbarRect(CRect& r) const {
  r = GetBounds();
  SInt32 w = 15;
  GetThemeMetric(kThemeMetricScrollBarWidth, &w);
  r.bottom -= w + 1;
  r.left = r.right - (w + 1);
}

void CShadowListBox::InvalidateControls() const {
  for (SInt32 i = 1; i <= GetEntryCount(); ++i)
    if (auto* row = dynamic_cast<CShadowListEntry*>(GetEntry(i))) row->InvalidateControls();
}

void CShadowListBox::InvalidatePreviews() const {
  for (SInt32 i = 1; i <= GetEntryCount(); ++i)
    if (auto* row = dynamic_cast<CShadowListEntry*>(GetEntry(i))) row->InvalidatePreview();
}

// The result and the row are separate answers. True with a row above 0 means the point is on a row
// not yet selected; true with row 0 means that row is already selected; false always comes with
// row 0.
bool CShadowListBox::PointInSelectableArea(CPoint pt, SInt32& row) const {
  if (GetDialogRef() != nullptr) GetDialogRef()->ScreenToLocalPoint(pt);
  row = PointInEntry(pt);
  if (row == 0) return false;
  auto* entry = dynamic_cast<CShadowListEntry*>(GetEntry(row));
  if (entry == nullptr || !entry->PointInSelectableArea(pt)) {
    row = 0;
    return false;
  }
  if (entry->IsSelected()) row = 0;
  return true;
}

// ---------------------------------------------------------------------------
// CShadowListEntry

CShadowListEntry::CShadowListEntry(CListBox* list, const std::string& text) : CPSListEntry(list, text) {
  SetIndicatorWidth(kIndicatorAreaWidth);
  SetControlWidth(kControlAreaWidth);
  SetFontAttribute(kYORMApplicationFont);
}

// Icons are loaded on first use, so a row that never drew one has nothing to dispose of. Each row
// holds and releases its own references.
CShadowListEntry::~CShadowListEntry() {
  if (mEyeIcon != nullptr) ResourceUtils::DisposeIconRef(mEyeIcon);
  if (mObjectIcon != nullptr) ResourceUtils::DisposeIconRef(mObjectIcon);
  if (mEffectsIcon != nullptr) ResourceUtils::DisposeIconRef(mEffectsIcon);
}

// Loads the icon at the first request and keeps it. If the load gives null, the next request tries
// again.
CIconHandle CShadowListEntry::GetEyeIcon() {
  if (mEyeIcon == nullptr) mEyeIcon = ResourceUtils::GetIconRef(kEyeIconID);
  return mEyeIcon;
}

CIconHandle CShadowListEntry::GetObjectIcon() {
  if (mObjectIcon == nullptr) mObjectIcon = ResourceUtils::GetIconRef(kObjectIconID);
  return mObjectIcon;
}

CIconHandle CShadowListEntry::GetEffectsIcon() {
  if (mEffectsIcon == nullptr) mEffectsIcon = ResourceUtils::GetIconRef(kEffectsIconID);
  return mEffectsIcon;
}

// Rows count from 1 at the top, while the controller's index runs the other way and ends at 0. In
// a list of five, row 1 asks for index 4 and row 5 for index 0. The result depends on the current
// row order, so it should not be kept across a change of the list.
CLayerID CShadowListEntry::GetLayerID() const {
  CPageItemIEController* c = Controller();
  if (c == nullptr) return CLayerID();
  return c->GetLayerID(mListBox->GetEntryCount() - mListBox->GetEntryIndex(this));
}

bool CShadowListEntry::GetVisibleState() const {
  CPageItemIEController* c = Controller();
  const CLayerID id = GetLayerID();
  return c != nullptr && id.Valid() && c->GetVisibleState(id);
}

bool CShadowListEntry::GetLayerContentVisibleState() const {
  CPageItemIEController* c = Controller();
  const CLayerID id = GetLayerID();
  return c != nullptr && id.Valid() && c->GetContentVisibleState(id);
}

// Changes no state itself: it marks the controls for redrawing and asks the listeners to toggle.
// The early return matters because the message carries only the row and not the wanted state; a
// row already in that state must stay silent.
void CShadowListEntry::SetVisibleState(bool visible) {
  if (visible == GetVisibleState()) return;
  InvalidateControls();
  BroadcastMessage(kEyeClicked, this);
}

void CShadowListEntry::SetLayerContentVisibleState(bool visible) {
  if (visible == GetLayerContentVisibleState()) return;
  InvalidateControls();
  BroadcastMessage(kBrushClicked, this);
}

// Selects the layer's page item in the host, or the group that holds it when the host's tool is
// not the content tool. Say item 12 is in group 40: with another tool the target is 40, and a
// click while 40 is current deselects it.
void CShadowListEntry::SelectPageItem() const {
  CPageItemIEController* c = Controller();
  if (c == nullptr) return;
  const CLayerID id = GetLayerID();
  if (!id.Valid()) return;
  CPageItemEntry* entry = c->Find(id);
  if (entry == nullptr || entry->GetPageItem() == nullptr) return;
  CSavePort savePort;
  qzutil::SelectCurrentDocument();
  SInt32 current = 0;
  qzutil::yorm_qzget_curbox(&current);
  const CPageItem item(entry->GetPageItem()->GetID());
  if (!item.IsValid()) return;
  SInt32 target = item.GetID();
  const SInt32 group = item.IsPartOfGroup();
  if (QZCall<qzslot::system11_toolmode>() != kContentTool && group != 0) {
    // A group number that no longer leads to a valid item gives a beep and leaves the host's
    // selection as it is.
    if (!CPageItem(group).IsValid()) {
      SysBeep(1);
      return;
    }
    target = group;
  }
  // A second click on the selected item's thumbnail deselects it.
  if (current == target)
    QZCall<qzslot::box14_select>(SInt32(0));
  else
    CPageItem(target).Select();
  // The red frames drawn by DrawEntryPreview depend on the host's current box, so a new selection
  // can alter other rows than this one.
  mListBox->Invalidate(0);
}

void CShadowListEntry::InvalidateControls() const {
  CRect a;
  GetAdjustedBoundsRect(a);
  a.right = a.left + mControlWidth;
  mListBox->Invalidate(a);
}

void CShadowListEntry::InvalidatePreview() const {
  CRect a, p;
  GetAdjustedBoundsRect(a);
  GetPreviewRect(p);
  // The preview rectangle is relative to the row's corner: with the row at 10 and the preview at
  // 45, the area to invalidate starts at 55.
  p.Offset(a.left, a.top);
  mListBox->Invalidate(p);
}

bool CShadowListEntry::PointInSelectableArea(const CPoint& pt) {
  CRect a, p;
  GetAdjustedBoundsRect(a);
  GetPreviewRect(p);
  // Leaves only the part to the right of the preview. With the row's left edge at 10 and the
  // preview ending at 80, the area starts at 90, so clicks on the controls or the preview do not
  // count as selecting.
  a.left += p.right;
  return a.Contains(pt);
}

// True when the layer's item is the current box, lies inside it, or is a group around it.
// DrawEntryPreview uses the answer for the red frame.
bool CShadowListEntry::IsRelatedToCurrentBox() const {
  CPageItemIEController* c = Controller();
  const CLayerID id = GetLayerID();
  if (c == nullptr || !id.Valid()) return false;
  CPageItemEntry* entry = c->Find(id);
  if (entry == nullptr || entry->GetPageItem() == nullptr) return false;
  SInt32 currentID = 0;
  qzutil::yorm_qzget_curbox(&currentID);
  const CPageItem current(currentID);
  if (currentID == 0 || !current.IsValid()) return false;
  const SInt32 itemID = entry->GetPageItem()->GetID();
  if (itemID == currentID) return true;
  const CPageItem item(itemID);
  if (current.IsGroup()) {
    if (item.IsPartOfGroup() == currentID) return true;
    // Going through the members finds items that are not direct children of the current group. The
    // second test also catches a layer item that is itself a group, recognised as the parent of
    // one of the members.
    for (SInt32 box : current.GetAllBoxesFromGroup(true, true, true)) {
      if (box == itemID) return true;
      if (CPageItem(box).IsPartOfGroup() == itemID) return true;
    }
    return false;
  }
  // The groups that hold the current box, from the innermost out; a cycle
  // in damaged group records ends the walk.
  SInt32 group = current.IsPartOfGroup();
  for (SInt32 depth = 0; group != 0 && depth < 64; ++depth) {
    if (group == itemID) return true;
    group = CPageItem(group).IsPartOfGroup();
  }
  return false;
}

void CShadowListEntry::DrawEntryControls(const CRect& area) {
  CRect eye, brush;
  BuildEyeAreaRect(area, eye);
  DrawToggleItem(GetEyeIcon(), eye, GetVisibleState());
  BuildBrushAreaRect(area, brush);
  DrawToggleItem(GetObjectIcon(), brush, GetLayerContentVisibleState());
  if (mListBox->GetUpdateDrawer() != nullptr) {
    // CRect takes top, left, bottom, right, so this is a line one unit wide, from 21 to 22 right
    // of the area's left edge.
    const Rect line = CRect(area.top + 2, area.left + 21, area.bottom - 3, area.left + 22);
    DrawThemeSeparator(&line, mEnabled ? kThemeStateActive : kThemeStateInactive);
  }
}

void CShadowListEntry::DrawEntryIndicators(const CRect& area) {
  CPageItemIEController* c = Controller();
  const CLayerID id = GetLayerID();
  if (c == nullptr || !id.Valid() || !c->HasLayerEffect(id)) return;
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  const double w = mIndicatorWidth;
  // Centres the icon on a quarter of the area's width. For an area starting at 100, 40 wide, with
  // an icon of 16, the left edge is 100 + 10 - 8 = 102.
  const double left = area.left + area.Width() * 0.25 - w * 0.5;
  const double top = area.top + area.Height() * 0.5 - w * 0.5;
  d->DrawIcon(CRect(top, left, top + w, left + w), GetEffectsIcon(), mEnabled);
}

void CShadowListEntry::DrawEntryText(const CRect& area, bool) {
  CPageItemIEController* c = Controller();
  const CLayerID id = GetLayerID();
  if (c == nullptr || !id.Valid()) return;
  // The name is fetched again at each draw, so a renamed layer needs only a redraw to show its new
  // name.
  SetText(c->GetLayerName(id));
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  CSaveGraphicState save(d);
  d->SetFont(IsSelected() ? kYORMApplicationBoldFont : mFont);
  d->SetRGBColor(mEnabled ? kYORMTextColor : kYORMDisabledColor);
  d->SetRGBBackColor(kYORMWindowColor);
  // The 6 units taken off leave a margin of 3 on each side of the text, which starts 3 in from the
  // left.
  const std::string text = d->StringDot(GetText(), static_cast<SInt32>(std::trunc(area.Width() - 6)));
  d->DrawTextLeft(text, CPoint(area.left + 3, area.top + area.Height() * 0.5 + 3));
}

void CShadowListEntry::DrawEntryPreview(const CRect&) {
  CPageItemIEController* c = Controller();
  const CLayerID id = GetLayerID();
  if (c == nullptr || !id.Valid()) return;
  COffscreenDrawer* d = mListBox->GetUpdateDrawer();
  if (d == nullptr) return;
  // Only rows that the window's pending update reaches are drawn again.
  if (CDialogBoss* boss = mListBox->GetDialogBoss()) {
    CRect b;
    GetBoundsRect(b);
    // A null or empty update region does not count as a reason to skip: the preview is then drawn.
    if (const CRegion* update = boss->GetUpdateRegion(); update != nullptr && !update->IsEmpty() && !update->Intersects(b))
      return;
  }
  CRect p;
  GetPreviewRect(p);
  CSaveGraphicState save(d);
  // The black frame goes one unit outside the preview, which then fills the original rectangle
  // without covering it. The red frame uses that inner rectangle and so has to be drawn after the
  // preview.
  p.Inset(-1, -1);
  d->SetRGBColor(kYORMBlackColor);
  d->Frame(p);
  p.Inset(1, 1);
  c->DrawLayerPreview(id, d->GetGraphicDevice(), p, nullptr);
  if (IsRelatedToCurrentBox()) {
    d->SetRGBColor(kYORMRedColor);
    d->Frame(p);
  }
}

// Tests the zones from left to right: controls, preview, then the rest of the row. The first two
// return false without calling the base class, so a click there does not change which rows are
// selected.
bool CShadowListEntry::Track(CTrackerRef& tracker) {
  if (!tracker.IsDoubleClick() && !tracker.DidButtonGoDown()) return CListEntry::Track(tracker);
  CPoint pt;
  tracker.GetPoint(pt);
  if (CDialogRef* dialog = GetDialogRef()) dialog->ScreenToLocalPoint(pt);
  CRect a;
  GetAdjustedBoundsRect(a);
  CRect control(a);
  control.right = control.left + mControlWidth;
  if (control.Contains(pt)) {
    // The zones are half-open, so that a click on the column the two
    // share toggles only the brush.
    const double top = control.top - 1;
    const bool inRows = pt.y >= top && pt.y <= control.bottom;
    const double eyeLeft = control.left;
    const double brushLeft = eyeLeft + kToggleZoneWidth;
    const double brushRight = brushLeft + kToggleZoneWidth;
    const bool all = tracker.IsMacOptionKeyDown();
    if (inRows && pt.x >= eyeLeft && pt.x < brushLeft) {
      // The new state is worked out once from the clicked row, before any message goes out. With
      // Option held, all rows are brought to that one state instead of each being flipped: if the
      // clicked row is visible, the visible rows become hidden and the hidden ones stay so.
      const bool v = !GetVisibleState();
      if (all) {
        for (SInt32 i = 1; i <= mListBox->GetEntryCount(); ++i)
          if (auto* row = dynamic_cast<CShadowListEntry*>(mListBox->GetEntry(i))) row->SetVisibleState(v);
      } else {
        SetVisibleState(v);
      }
    } else if (inRows && pt.x >= brushLeft && pt.x < brushRight) {
      const bool v = !GetLayerContentVisibleState();
      if (all) {
        for (SInt32 i = 1; i <= mListBox->GetEntryCount(); ++i)
          if (auto* row = dynamic_cast<CShadowListEntry*>(mListBox->GetEntry(i)))
            row->SetLayerContentVisibleState(v);
      } else {
        SetLayerContentVisibleState(v);
      }
    }
    return false;
  }
  CRect p;
  GetPreviewRect(p);
  p.Offset(a.left, a.top);
  // A preview without width or height takes no clicks; they fall through to the ordinary row
  // handling.
  if (mPreviewWidth > 0 && mPreviewHeight > 0 && p.Contains(pt)) {
    SelectPageItem();
    return false;
  }
  if (tracker.IsDoubleClick()) {
    // A double click first makes this row the only selected one, unless it already is, so that
    // listeners receiving 9000 find exactly one row selected. The click then still goes to the
    // base class.
    const bool onlySelected = IsSelected() && mListBox->GetSelectedEntryCount() == 1;
    if (!onlySelected) {
      mListBox->SelectAll(false);
      mListBox->SelectEntry(this, true);
    }
    mListBox->BroadcastMessage(9000, mListBox);
  }
  return CListEntry::Track(tracker);
}
