// The page item over a host box id: identity, kind tests, page and spread,
// groups, stacking order, selection and state, and the views.

#include "module/pageitems/CZVGPageItem.h"

#include <cstring>

#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZBoxLists.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "host/qzObj.h"
#include "module/pageitems/PageItemRecord.h"
#include "module/pageitems/PageItemViews.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

using pageitems::CLocalBoxRecord;

namespace {

// The scratch box record of this unit.
BOX gLocalBox;

// The optional table module: the id whose group members stand for a
// table's boxes (slot 1), and the id from which the stacking walk goes on
// past a table (slot 2).  Without the module the id itself is answered.
typedef SInt32 (*TableService)(SInt32 box, SInt32* out);

// The answer starts as the id itself, so a service that writes nothing leaves the box unchanged.
SInt32 AskTable(SInt32 slot, SInt32 box) {
  const TableService service = reinterpret_cast<TableService>(QZGetSlot(gTableFuncHndl, slot));
  if (service == nullptr) return box;
  SInt32 out = box;
  service(box, &out);
  return out;
}

SInt32 TableMembers(SInt32 box) { return AskTable(1, box); }
SInt32 TableStep(SInt32 box) { return AskTable(2, box); }

// Id 0 is refused without asking the host. Only the low byte of the host's answer counts, so 0x100
// would mean no.
bool BoxExists(SInt32 id) { return id != 0 && (QZCall<qzslot::box25_valid>(id) & 0xFF) != 0; }

SInt32 NextBox(SInt32 id) { return QZCall<qzslot::box8_nextbox>(id, SInt16(0)); }
SInt32 PreviousBox(SInt32 id) { return QZCall<qzslot::box9_prevbox>(id, SInt16(0)); }

// Reads the ids of a handle of 32-bit ids.
std::vector<SInt32> IdsOf(SInt32** ids, SInt16 count) {
  std::vector<SInt32> out;
  if (ids == nullptr || *ids == nullptr) return out;
  // The list ends at the smaller of the handle's size and the count: 12 bytes hold 3 ids, so a
  // count of 5 still gives 3, and a negative count gives none. The handle stays the caller's to
  // dispose of.
  const Size n = GetHandleSize(reinterpret_cast<Handle>(ids)) / Size(sizeof(SInt32));
  for (Size i = 0; i < n && i < Size(count < 0 ? 0 : count); ++i) {
    SInt32 id = 0;
    std::memcpy(&id, reinterpret_cast<const char*>(*ids) + i * Size(sizeof(SInt32)), sizeof id);
    out.push_back(id);
  }
  return out;
}

}  // namespace

// ---- construction and identity --------------------------------------------------

CZVGPageItem::CZVGPageItem() : mID(0) {
  SInt32 box = 0;
  // With no current box the id stays 0, which IsValid rejects.
  if (qzutil::yorm_qzget_curbox(&box) == 0) mID = box;
}

CZVGPageItem::~CZVGPageItem() = default;

// Only the id is taken over; the two items then stand for the same host box, and no box is copied.
CZVGPageItem& CZVGPageItem::operator=(const IGenericPageItem& other) {
  if (&other != this) mID = other.GetID();
  return *this;
}

SInt32 CZVGPageItem::GetID() const { return mID; }

CZVGPageItem& CZVGPageItem::operator=(SInt32 id) {
  mID = id;
  return *this;
}

CZVGPageItem& CZVGPageItem::operator()(SInt32 id) {
  mID = id;
  return *this;
}

CPageItem::~CPageItem() = default;

CPageItem& CPageItem::operator=(const IGenericPageItem& other) {
  CZVGPageItem::operator=(other);
  return *this;
}

CPageItem& CPageItem::operator=(SInt32 id) {
  CZVGPageItem::operator=(id);
  return *this;
}

// ---- kind tests -------------------------------------------------------------------

bool CZVGPageItem::IsValid() const { return BoxExists(mID); }

// The kind tests ask IsValid first, so the host services are not called with the id of a box that
// is gone, and such an item is of no kind.
bool CZVGPageItem::IsText() const { return IsValid() && QZCall<qzslot::info3_istext>(mID) != 0; }
bool CZVGPageItem::IsLine() const { return IsValid() && qzutil::isline(mID); }
bool CZVGPageItem::IsGroup() const { return IsValid() && QZCall<qzslot::info4_isgroup>(mID) != 0; }
bool CZVGPageItem::IsPicture() const { return IsValid() && QZCall<qzslot::info7_ispicture>(mID) != 0; }
bool CZVGPageItem::IsUserBox() const { return IsValid() && QZCall<qzslot::info8_isuserbox>(mID) != 0; }
bool CZVGPageItem::IsGraphicBox() const { return IsValid() && QZCall<qzslot::info9_isgraphicbox>(mID) != 0; }
bool CZVGPageItem::IsMultiSelect() const { return IsValid() && qzutil::ismultselect(mID); }

bool CZVGPageItem::HasDropShadow() const {
  if (!IsValid()) return false;
  typedef SInt32 (*HasShadow)(SInt32 box, UInt8* out, SInt32 zero);
  // Slot 1 of the same table the drop-shadow view calls. Without the module no box has a shadow.
  const HasShadow service = reinterpret_cast<HasShadow>(QZGetSlot(gDropShadowFunc1Hndl, 1));
  if (service == nullptr) return false;
  UInt8 has = 0;
  service(mID, &has, 0);
  return has != 0;
}

bool CZVGPageItem::IsLocked() const {
  if (!IsValid()) return false;
  CLocalBoxRecord r(gLocalBox, mID);
  return (r->flags & kQZBoxLocked) != 0;
}

bool CZVGPageItem::IsTransparent() const {
  if (!IsValid()) return false;
  CLocalBoxRecord r(gLocalBox, mID);
  return (r->flags & kQZBoxTransparent) != 0;
}

bool CZVGPageItem::IsAnchored() const {
  if (!IsValid()) return false;
  CLocalBoxRecord r(gLocalBox, mID);
  return r->anchored != 0;
}

bool CZVGPageItem::IsTableBox() const {
  if (!IsValid()) return false;
  CLocalBoxRecord r(gLocalBox, mID);
  return (r->flags39 & kQZTablePart) != 0;
}

bool CZVGPageItem::IsTableCell() const {
  if (!IsValid()) return false;
  {
    // The block ends before IsTableBox is called, because that method reads into the same
    // gLocalBox.
    CLocalBoxRecord r(gLocalBox, mID);
    if ((r->flags39 & kQZTablePart) != 0 && (r->boxtype == 2 || r->tablelink != 0)) return true;
  }
  // A table part that is not a user box counts as a cell too, even without the box type or link
  // tested above.
  return IsTableBox() && !IsUserBox();
}

bool CZVGPageItem::IsBezier() const {
  CLocalBoxRecord r(gLocalBox, mID);
  return r->shapekind == kQZShapeBezierLine || r->shapekind == kQZShapeBezier;
}

bool CZVGPageItem::IsIncompleteBezier() const {
  CLocalBoxRecord r(gLocalBox, mID);
  if (r->shapekind != kQZShapeBezierLine && r->shapekind != kQZShapeBezier) return false;
  // The shape belongs to the record, so its flags are read while r is still alive.
  QZShapeHandle shape = r->outline.shape;
  if (shape == nullptr || *shape == nullptr) return false;
  return ((*shape)->flags & kQZShapeIncomplete) != 0;
}

bool CZVGPageItem::IsTextOnPath() const { return qzutil::istextonpath(mID); }

bool CZVGPageItem::IsOnMasterPage() const {
  UInt8 shown = 0;
  // Switches the display of masters off for the question and puts it back before the answer is
  // evaluated, so the setting is restored on failure too. A spread of 0 or below then marks a
  // master item.
  qzget_showmaster(&shown);
  qzset_showmaster(0);
  pagenumdata page{};
  const SInt32 answer = QZCall<qzslot::qzbox7_pagerec>(mID, 0, &page);
  qzset_showmaster(shown);
  return answer == 0 && page.spread <= 0;
}

bool CZVGPageItem::IsLeftOfSpine() const {
  const SInt16 spread = GetSpread();
  const SInt16 page = GetPage();
  return getsprdbox(spread) != 0 && qzutil::ispageleftofspine(page);
}

SInt32 CZVGPageItem::IsPartOfGroup() const {
  if (!IsValid()) return 0;
  // The answer is the id of the group, not just a yes or no; GetParentGroupID relies on this.
  return QZCall<qzslot::info13_groupof>(mID);
}

SInt32 CZVGPageItem::GetParentGroupID() const { return IsPartOfGroup(); }

// ---- page and spread -----------------------------------------------------------

SInt16 CZVGPageItem::GetPage() const {
  if (!IsValid()) return 0;
  pagenumdata page{};
  if (QZCall<qzslot::qzbox7_pagerec>(mID, 0, &page) != 0) return 0;
  return page.page;
}

// Returns the spread at once when it is 1 or more. Otherwise the item may be on a master, and the
// question is repeated with the masters shown.
SInt16 CZVGPageItem::GetSpread() const {
  if (!IsValid()) return 0;
  pagenumdata page{};
  if (QZCall<qzslot::qzbox7_pagerec>(mID, 0, &page) != 0) return 0;
  if (page.spread >= 1) return page.spread;
  UInt8 shown = 0;
  qzget_showmaster(&shown);
  if (shown != 0) return page.spread;
  // Master items tell their spread only while the masters are shown.
  qzset_showmaster(1);
  // Calls itself once: on the second pass the masters are shown, so the test above returns before
  // getting here. The caller's setting is restored afterwards.
  const SInt16 spread = GetSpread();
  qzset_showmaster(shown);
  return spread;
}

SInt32 CZVGPageItem::GetTopPageItemID(SInt32 spread) const { return firstbox(SInt16(spread), 0); }

// ---- groups -----------------------------------------------------------------------

std::vector<SInt32> CZVGPageItem::GetBoxesFromGroup() const {
  std::vector<SInt32> out;
  if (!IsGroup()) return out;
  SInt16 count = 0;
  // The host hands over a new handle, which is freed here after the ids have been copied.
  Handle ids = boxesingroup(mID, &count);
  out = IdsOf(reinterpret_cast<SInt32**>(ids), count);
  if (ids != nullptr) DisposeHandle(ids);
  return out;
}

std::vector<SInt32> CZVGPageItem::GetAllBoxesFromGroup(bool includeItem, bool sorted, bool keepTableBoxes) const {
  SInt32 id = mID;
  // A table box is first exchanged for the id whose group members stand for the table's boxes.
  if (CZVGPageItem(id).IsTableBox()) id = TableMembers(id);
  SInt16 count = 0;
  SInt32** ids = qzutil::getboxesfromgroups(id, &count, includeItem);
  std::vector<SInt32> out;
  if (ids == nullptr) return out;
  // Sorting has to precede the copy below. The stacking methods ask for it because they take the
  // last member as the top of the group and the first as its bottom.
  if (sorted) qzutil::sortboxes(ids);
  for (SInt32 member : IdsOf(ids, count)) {
    const CZVGPageItem item(member);
    // Leaves out table parts unless they are user boxes, or unless the caller wants them all.
    if (!keepTableBoxes && item.IsTableBox() && !item.IsUserBox()) continue;
    out.push_back(member);
  }
  DisposeHandle(reinterpret_cast<Handle>(ids));
  return out;
}

// ---- stacking order --------------------------------------------------------------

SInt32 CZVGPageItem::GetNextPageItemID(bool skipTableParts) const {
  // Walks with a copy, so this item keeps its own id.
  CZVGPageItem item(mID);
  if (IsGroup()) {
    if (IsTableBox()) {
      item = TableStep(mID);
    } else {
      const std::vector<SInt32> members = GetAllBoxesFromGroup(false, true, !skipTableParts);
      // A group is passed as a whole by starting from its topmost member: with members 11, 12 and
      // 13, the next item is the one above 13. An empty group is left from its own id.
      if (!members.empty()) item = members.back();
    }
  } else if (skipTableParts && IsTableCell()) {
    item = TableStep(mID);
  }
  if (item.IsValid()) item = NextBox(item.GetID());
  // The step may land on a table. Its parts are then answered by one id, so the caller does not
  // meet them one by one.
  if (skipTableParts && item.IsValid() && (item.IsTableCell() || item.IsTableBox())) item = TableStep(item.GetID());
  return item.GetID();
}

SInt32 CZVGPageItem::GetPreviousPageItemID(bool skipTableParts) const {
  if (QZCall<qzslot::info14_stopbackward>(mID) != 0) return 0;
  CZVGPageItem item(mID);
  // Tells whether a branch below has already gone back. Without it, a group or a table cell would
  // be stepped over and one more box lost.
  bool stepped = false;
  if (IsGroup()) {
    if (IsTableBox()) {
      item = TableStep(mID);
    } else {
      const std::vector<SInt32> members = GetAllBoxesFromGroup(false, true, !skipTableParts);
      if (!members.empty()) {
        // The mirror image of the upward walk: the group is left from its lowest member.
        item = members.front();
        if (item.IsValid()) item = PreviousBox(item.GetID());
      }
      stepped = true;
    }
  } else if (skipTableParts && IsTableCell()) {
    while (item.IsTableCell()) item = PreviousBox(item.GetID());
    stepped = true;
  }
  if (!stepped && item.IsValid()) item = PreviousBox(item.GetID());
  // Goes down until the box is no table cell. The bottom of the stack ends the loop too, since id
  // 0 is not valid and so not a cell.
  if (skipTableParts && item.IsValid()) {
    while (item.IsTableCell()) item = PreviousBox(item.GetID());
  }
  return item.GetID();
}

// True if the other item lies above this one, found by walking up box by box, so the cost grows
// with the distance. An item is not below itself, and an invalid one compares false both ways
// round.
bool CZVGPageItem::operator<(const IGenericPageItem& other) const {
  if (!IsValid() || !other.IsValid()) return false;
  const SInt32 target = other.GetID();
  SInt32 next = NextBox(mID);
  // The walk ends at the top of the stack or at a box that went away; a
  // stack longer than any host allows ends it too.
  for (SInt32 steps = 0; steps < 1000000; ++steps) {
    if (next == 0 || !BoxExists(next)) return false;
    if (next == target) return true;
    next = NextBox(next);
  }
  return false;
}

// ---- actions and state ---------------------------------------------------------------

void CZVGPageItem::Lock(bool locked) const {
  if (!IsValid()) return;
  CLocalBoxRecord r(gLocalBox, mID);
  // A box already in the wanted state is not written at all.
  if (((r->flags & kQZBoxLocked) != 0) == locked) return;
  r->flags = UInt8(locked ? (r->flags | kQZBoxLocked) : (r->flags & ~kQZBoxLocked));
  r.Write(false);
}

void CZVGPageItem::Delete() {
  if (!IsValid()) return;
  // The selection is cleared while the box still exists. Setting mID to 0 afterwards makes this
  // object invalid, so a second Delete does nothing.
  QZCall<qzslot::box14_select>(SInt32(0));
  deletebox(mID, 1);
  mID = 0;
}

void CZVGPageItem::Select() const {
  if (!IsValid()) return;
  SInt32 current = 0;
  // If the host has no current box, current stays 0 and the clearing step below is left out.
  qzutil::yorm_qzget_curbox(&current);
  if (current == mID) return;
  if (current != 0) QZCall<qzslot::box14_select>(SInt32(0));
  QZCall<qzslot::box14_select>(mID);
}

void CZVGPageItem::Update() const {
  if (!IsValid()) return;
  QZCall<qzslot::qzbox20_updatebox>(mID);
}

void CZVGPageItem::Invalidate(bool refreshMenus) const {
  if (!IsValid()) return;
  QZCall<qzslot::box1_invalidate>(mID, SInt16(2), SInt16(1));
  // Text also has its layout marked for recalculation, from character 0 to the end of the story.
  // Other kinds have no text view and skip this.
  if (std::unique_ptr<ITextPageItem> text = GetITextPageItem()) xesetcalc(mID, 0, text->GetTextLength(), 0, 2);
  if (refreshMenus) QZCall<qzslot::menu3_refresh>(SInt32(0));
}

bool CZVGPageItem::IsVisible() const {
  if (!IsValid()) return false;
  CLocalBoxRecord r(gLocalBox, mID);
  return (r->flags & kQZBoxNote) == 0;
}

SInt16 CZVGPageItem::SetVisibleState(bool visible, bool redraw) const {
  if (!IsValid()) return 0;
  CLocalBoxRecord r(gLocalBox, mID);
  const bool hidden = (r->flags & kQZBoxNote) != 0;
  // The bit means hidden, the opposite of the parameter. Asking for visible with the bit clear
  // compares false with false and returns without a write.
  if (hidden == !visible) return 0;
  r->flags = UInt8(visible ? (r->flags & ~kQZBoxNote) : (r->flags | kQZBoxNote));
  return r.Write(redraw);
}

bool CZVGPageItem::IsOnScreen() const {
  Rect bounds{0, 0, 0, 0};
  Rect content{0, 0, 0, 0};
  {
    // Making the box current and moving the origin disturb the selection and the port, so the
    // guards live in this block and end before the rectangles are compared.
    CQZSaveSelection keep;
    CSavePort port;
    QZCall<qzslot::box3_makecurrent>(mID);
    setzeroorigin();
    curboxsprdorigin();
    getscaledbbox(mID, &bounds, 1, 0);
    doccontrect(&content);
    setzeroorigin();
  }
  const CRect window(content);
  // Two opposite corners are enough for a rectangle, and both must be inside: a box that is partly
  // visible counts as off screen.
  return window.Contains(CPoint(bounds.left, bounds.top)) && window.Contains(CPoint(bounds.right, bounds.bottom));
}

// Leaves the view alone if the whole box is already visible, unless force is set. Otherwise it
// goes to the right page and box first, then scrolls to bring the box toward the middle of the
// window.
void CZVGPageItem::Show(bool select, bool force) const {
  if (!IsValid()) return;
  if (!force && IsOnScreen()) {
    if (select) QZCall<qzslot::box14_select>(mID);
    return;
  }
  qzutil::SelectCurrentDocument();
  gotomaster(IsOnMasterPage() ? SInt16(GetSpread() - 2) : SInt16(0));
  gotobox(mID);
  Rect scaled{0, 0, 0, 0};
  // Measured after gotobox, because moving there changes where the box lies in the window.
  getscaledbbox(mID, &scaled, 1, 0);
  CRect box(scaled);
  Rect contentRect{0, 0, 0, 0};
  doccontrect(&contentRect);
  CRect window(contentRect);
  // Moved to 0, 0 so that only the size of the window counts: a box 200 wide in a window 800 wide
  // is centred with its left side at 300.
  window.MoveTo(0, 0);
  box.CenterOn(window);
  const SInt16 dv = SInt16(tolong(box.top));
  const SInt16 dh = SInt16(tolong(box.left));
  SInt16 sh = 0, mh = 0;
  SInt32 sv = 0, mv = 0;
  qzutil::qzget_scrlxyval(&sh, &sv);
  qzutil::qzget_scrlxymax(&mh, &mv);
  SInt16 h = dh;
  // The shift is held to the present scroll value: with sh at 100 and a wanted 300, only 100 is
  // used. The vertical shift follows the same pattern in 32 bits.
  if (sh < dh) h = sh;
  else if (SInt32(sh) + dh > mh) h = SInt16(dh + sh - mh);
  SInt32 v = dv;
  if (sv < dv) v = sv;
  else if (sv + dv > mv) v = sv + dv - mv;
  scrollcontents(h, v);
  if (select) QZCall<qzslot::box14_select>(mID);
}

// ---- views -----------------------------------------------------------------------

std::unique_ptr<ITextPageItem> CZVGPageItem::GetITextPageItem() const {
  // A view is given out only for a box of its kind, so callers test the pointer instead of asking
  // for the kind first, as Invalidate does.
  if (!IsText()) return nullptr;
  return std::make_unique<CZVGTextPageItem>(this);
}

std::unique_ptr<ILinePageItem> CZVGPageItem::GetILinePageItem() const {
  if (!IsLine()) return nullptr;
  return std::make_unique<CZVGLinePageItem>(this);
}

std::unique_ptr<IPicturePageItem> CZVGPageItem::GetIPicturePageItem() const {
  if (!IsPicture()) return nullptr;
  return std::make_unique<CZVGPicturePageItem>(this);
}

std::unique_ptr<IDropShadowPageItem> CZVGPageItem::GetIDropShadowPageItem() const {
  // Given out without a kind test, so the pointer says nothing about a shadow; a missing module
  // shows up as the error value of the view's methods.
  return std::make_unique<CZVGDropShadowPageItem>(this);
}
