// A dialog's items from its item list: one toolkit item per entry, its
// class chosen by the entry's type and, for control entries, by the control
// template's procID.

#include <cstdint>
#include <memory>
#include <vector>

#include "dialogs/CButtons.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/CEditableListPopUp.h"
#include "dialogs/CFrame.h"
#include "dialogs/CListAction.h"
#include "dialogs/CListBox.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CRadioButtons.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/DialogHost.h"
#include "dialogs/DialogItemList.h"
#include "dialogs/ResourceUtils.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"


namespace {

using dialogitems::ItemEntry;

// The bytes of the localised resource (type, id) of the module's file, or
// nothing when there is none.  The file that holds it stays current.
bool LoadLocalized(UInt32 type, SInt32 id, std::vector<UInt8>& bytes) {
  SInt32 used = id;
  const SInt16 file = ResourceUtils::FindLocalizedResourceRefContaining(type, used);
  if (file != 0) UseResFile(file);
  // GetResource takes a 16-bit id, so the range is tested after the lookup, on the id that is
  // really loaded. Without the test 32769 would wrap to -32767 and could fetch an unrelated
  // resource.
  if (used < INT16_MIN || used > INT16_MAX) return false;
  Handle h = GetResource(type, static_cast<SInt16>(used));
  if (h == nullptr || *h == nullptr) return false;
  const ::Size size = GetHandleSize(h);
  if (size < 0) return false;
  const UInt8* p = reinterpret_cast<const UInt8*>(*h);
  // The bytes are copied out so that callers parse plain memory and need not care whether the
  // handle later moves or is purged.
  bytes.assign(p, p + size);
  if (type == 'DLOG') ReleaseResource(h);
  return true;
}

// Pins the dialog to its template's size by giving the minimum, maximum, custom and last
// dimensions the same values. Bounds of top 40, left 60, bottom 240 and right 360 give w = 300 and
// h = 200. A missing or unreadable template leaves the dialog as it was.
void SetLimitsFromTemplate(SInt32 dialogID, CDialogRef* dialog) {
  std::vector<UInt8> bytes;
  if (!LoadLocalized('DLOG', dialogID, bytes)) return;
  SInt16 top = 0, left = 0, bottom = 0, right = 0;
  if (!dialogitems::ReadDialogBounds(bytes.data(), bytes.size(), top, left, bottom, right)) return;
  const SInt32 w = SInt32(right) - left, h = SInt32(bottom) - top;
  dialog->SetMinWidth(w);
  dialog->SetMaxWidth(w);
  dialog->SetMinHeight(h);
  dialog->SetMaxHeight(h);
  // The rectangle lists top, left, bottom, right, so the height comes before the width here, while
  // the point below takes the width first.
  dialog->SetCustomSize(CRect(0, 0, h, w));
  dialog->SetLastDialogDimensions(CPoint(w, h));
}

// The add-resource-menu pop-up variants: not made; the system beeps three
// times instead.
bool IsResourceMenuPopUp(SInt32 procID) {
  return procID == 404 || procID == 412 || procID == 1012 || procID == 1020;
}

// Four bands of three codes, starting at 400, 408, 1008 and 1016. The codes matched by the test
// above are those bases plus 4, so no procID satisfies both tests.
bool IsListPopUp(SInt32 procID) {
  return (procID >= 400 && procID <= 402) || (procID >= 408 && procID <= 410) ||
         (procID >= 1008 && procID <= 1010) || (procID >= 1016 && procID <= 1018);
}

// Reads the control template and matches its procID, single codes first and ranges after the
// switch. Null comes back for a missing or unreadable template and for a procID that no branch
// turns into an item; AddDialogItems then skips that entry.
CDialogItemRef* MakeControlItem(CDialogRef* dialog, const CRect& r, SInt16 controlID) {
  std::vector<UInt8> bytes;
  if (!LoadLocalized('CNTL', controlID, bytes)) return nullptr;
  dialogitems::ControlFields c;
  if (!dialogitems::ReadControlTemplate(bytes.data(), bytes.size(), c)) return nullptr;
  const SInt32 procID = c.procID;
  switch (procID) {
    case 2: case 370: return new CTextRadioButton(dialog, r, c.title, false);
    case 10: case 378: return new CTextRadioButton(dialog, r, c.title, true);
    case 369: return new CTextCheckBox(dialog, r, c.title, false);
    case 9: case 377: return new CTextCheckBox(dialog, r, c.title, true);
    case 8: case 376: return new CTextPushButton(dialog, r, c.title, true);
    case 16: return new CScrollbar(dialog, r, c.value, c.maximum, true);
    // The item gets 1008 in place of the template's own 10012, while the pop-ups caught after the
    // switch pass their procID on unchanged.
    case 10012: return new CListPopUp(dialog, r, c.minimum, 1008);
    case 10010: return new CListBox(dialog, r);
    case 10011: return new CResizableListBox(dialog, r);
    case 16319: case 16320: return new CPicturePushButton(dialog, r, c.value, true);
    case 16321: return new CPicturePopUp(dialog, r, c.value, c.maximum, true);
    case 16336: return new CPictureRadioButton(dialog, r, c.value);
    case 16480: return new CPicturePopUp(dialog, r, kPopUpFlyOutArrow, c.minimum, true);
    case 16481: return new CPicturePopUp(dialog, r, kPopUpDropDownArrow, c.minimum, true);
    case 16640: return new CResizeItem(dialog, r);
    case 17000: case 17001: case 17002:
      // The procID doubles as the style value, so the enum's values must stay equal to these
      // codes. The same holds for the frame range below.
      return new CLine(dialog, r, static_cast<YORMLineStyle>(procID));
    case 17136: return new CEditableListPopUp(dialog, r, c.minimum, c.title, 0);
    default: break;
  }
  if (IsListPopUp(procID)) return new CListPopUp(dialog, r, c.minimum, procID);
  if (procID >= 16000 && procID <= 16007)
    return new CFrame(dialog, r, static_cast<YORMFrameStyle>(procID), c.title);
  if (IsResourceMenuPopUp(procID)) {
    for (int i = 0; i < 3; ++i) SysBeep(0);
  }
  return nullptr;
}

// Control entries are the one case that can give null. An unknown type still yields a plain item
// carrying the entry's text, so its number stays taken.
CDialogItemRef* MakeItem(CDialogRef* dialog, const ItemEntry& e) {
  const CRect r(e.top, e.left, e.bottom, e.right);
  switch (e.type) {
    case dialogitems::kUserItem: return new CDialogItemRef(dialog, r, "");
    case dialogitems::kButtonItem: return new CTextPushButton(dialog, r, e.text, false);
    case dialogitems::kCheckBoxItem: return new CTextCheckBox(dialog, r, e.text, false);
    case dialogitems::kRadioButtonItem: return new CTextRadioButton(dialog, r, e.text, false);
    case dialogitems::kControlItem: return MakeControlItem(dialog, r, e.resourceID);
    case dialogitems::kStaticTextItem: return new CTextStatic(dialog, r, e.text, 0);
    case dialogitems::kEditTextItem: return new CTextEdit(dialog, r, e.text, true);
    case dialogitems::kIconItem: return new CIconStatic(dialog, r, e.resourceID);
    case dialogitems::kPictureItem: return new CPictureStatic(dialog, r, e.resourceID);
    default: return new CDialogItemRef(dialog, r, e.text);
  }
}

}  // namespace

void CDialogRef::AddDialogItems(SInt32 dialogID, CDialogRef* dialog, ItemMap& items, SInt32 firstItemID,
                                bool setLimits) {
  if (dialog == nullptr || dialog->GetWindowRef() == nullptr) return;
  // The module switch below and LoadLocalized both change the current resource file; this guard
  // puts the earlier one back on each way out.
  CSaveResFile restore;
  const SInt16 module = DialogHost().GetModuleResourceFile();
  if (module != 0) UseResFile(module);
  if (setLimits) SetLimitsFromTemplate(dialogID, dialog);
  std::vector<UInt8> list;
  // Without an item list nothing is added, yet size limits set just above stay in force.
  if (!LoadLocalized('DITL', dialogID, list)) return;
  const std::vector<ItemEntry> entries = dialogitems::ReadItemList(list.data(), list.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Numbers follow the position in the list: with firstItemID 1 the third entry (i = 2) gets 3,
    // even if an earlier entry gave no item. The sum is taken in 64 bits so that a large first id
    // ends the loop instead of overflowing.
    const int64_t id = int64_t(firstItemID) + int64_t(i);
    if (id > INT32_MAX) break;
    CDialogItemRef* item = MakeItem(dialog, entries[i]);
    if (item != nullptr) SetItem(item, static_cast<SInt32>(id), items, dialog, dialogID);
  }
}
