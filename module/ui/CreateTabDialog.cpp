/*
 * Runs the palette tab that lists an image's layers and lets the user change their
 * order-independent settings, effects and names. Commands go to the controller, whose messages
 * come back through ListenToMessage and adjust the rows; since rows stand for positions, only
 * their number has to match the layers. UpdatePanel is the meeting point: it sets buttons, menus
 * and fields from the list's selection and passes that selection to the controller as the active
 * layers. InitSelf must build the list, its actions and the rows before the first UpdatePanel, and
 * DestroySelf withdraws the host notifications.
 */
#include "module/ui/CreateTabDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CEditableListPopUp.h"
#include "dialogs/CListAction.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZHelpers.h"
#include "host/QZSlugs.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/PageItemData.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CPageItemWatcher.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/CShadowListBox.h"
#include "module/ui/EffectsTabDialog.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

namespace {

constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kTabTitles = 20200;
constexpr SInt32 kTabTitleIndex = 0;
constexpr SInt32 kJoiningText = 20;
constexpr SInt32 kSplittingText = 21;
constexpr SInt32 kMixedBlendText = 22;
constexpr SInt32 kRemoveTip = 32;
constexpr SInt32 kAddTip = 33;
constexpr SInt32 kStylesTip = 34;
constexpr SInt32 kSaveTip = 36;
constexpr SInt32 kActionWidth = 20;
constexpr SInt32 kStylesIcon = 22000;
constexpr SInt32 kAddIcon = 22100;
constexpr SInt32 kRemoveIcon = 22200;
constexpr SInt32 kSaveIcon = 22300;
// Serves both as the least row height and as the limit for thumbnails: a size setting of 35 shows
// them, 0 does not.
constexpr SInt32 kListEntrySize = 22;
// Percent units of the opacity field: a stored fraction shown as 0 to 100 %.
constexpr TextEditUnits kFractionPercentUnits = 101;
// Items 18 to 21 of the blend-mode pop-up need a colour image.
constexpr PixelMode kLowestColourMode = PixelMode(3);
// The window's zoom attributes, horizontal and vertical.
constexpr WindowAttributes kZoomAttributes = 6;
// Thumbnail sizes of the fly-out menu.
constexpr SInt32 kSmallThumbnail = 35;
constexpr SInt32 kLargeThumbnail = 85;

// The blend-mode pop-up has the effect tabs' items (gBlendMenuMap).
constexpr SInt32 kBlendMenuItems = kBlendMenuItemCount;

KelvaneObj* Obj() { return KelvaneObj::GetKelvaneObj(); }

std::string ModuleString(SInt32 list, SInt32 index) {
  KelvaneObj* obj = Obj();
  // Without the module object the text is empty, so captions stay blank but building the tab goes
  // on.
  return obj != nullptr ? obj->GetStringByIndex(list, index) : std::string();
}

// Owns a handle the host handed out.
struct OwnedHandle {
  explicit OwnedHandle(Handle h) : handle(h) {}
  ~OwnedHandle() {
    if (handle != nullptr) DisposeHandle(handle);
  }
  // Two owners of one handle would dispose of it twice, so copying is ruled out.
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  Handle handle;
};

// The box ids in a handle of the host, at most `count` and no more than the
// handle holds.
std::vector<SInt32> BoxIDs(Handle ids, SInt16 count) {
  std::vector<SInt32> out;
  if (ids == nullptr || *ids == nullptr || count <= 0) return out;
  // The smaller of the two counts wins: 12 bytes with a count of 5 give 3 ids.
  const Size n = std::min<Size>(GetHandleSize(ids) / Size(sizeof(SInt32)), Size(count));
  for (Size i = 0; i < n; ++i) {
    SInt32 id = 0;
    // Copied as bytes, so the ids in the handle need no particular alignment.
    std::memcpy(&id, *ids + i * Size(sizeof(SInt32)), sizeof id);
    out.push_back(id);
  }
  return out;
}

void ShowHostError(SInt32 code) { QZCall<qzslot::error14_showmessage>(SInt16(code)); }

}  // namespace

CreateTabDialog::CreateTabDialog(LStream* stream) : KelvanePalette(stream) {}

CreateTabDialog::CreateTabDialog(OpaqueWindowPtr* window) : KelvanePalette(window) {}

CreateTabDialog::~CreateTabDialog() = default;

// ---------------------------------------------------------------------------
// Building and tearing down

void CreateTabDialog::InitSelf() {
  // The base class goes first: mController is used unchecked further down and must exist by then.
  KelvanePalette::InitSelf();
  SetFlyOutMenu(new CFlyOutMenu(this, kFlyOutMenuID));
  SetTitle(ModuleString(kTabTitles, kTabTitleIndex));
  // The second argument sets attributes and the third clears them, so this takes the zoom box
  // away.
  if (mWindow != nullptr) ChangeWindowAttributes(mWindow, 0, kZoomAttributes);
  mMixedBlendMode = false;
  mEditingEffects = false;
  mContextualMenu = new CPopUpMenu(kContextualMenuID, true);

  CRect listBounds;
  if (CDialogItemRef* place = GetItem(kListItem)) place->GetBoundsRect(listBounds);
  mListBox = new CShadowListBox(this, listBounds);
  SetItem(mListBox, kListItem);
  mListBox->DrawListFrame(false);
  // Rows are created with empty text, so typing would have nothing to match.
  mListBox->AllowTypeAhead(false);
  mListBox->AllowNoSelections(true);
  // A row's position decides which layer it shows, so the list must not reorder rows by itself.
  mListBox->KeepInSortedOrder(false, false);
  mListBox->AllowMultipleSelections(true);

  // UpdatePanel uses the actions without a null check, so all of them are made before it is first
  // called.
  mRemoveAction = new CListAction(mListBox, kActionWidth, kRemoveIcon);
  mListBox->AddAction(mRemoveAction);
  AddToolTip(mListBox, mRemoveAction, ModuleString(kModuleStrings, kRemoveTip));
  mAddAction = new CListAction(mListBox, kActionWidth, kAddIcon);
  mListBox->AddAction(mAddAction);
  AddToolTip(mListBox, mAddAction, ModuleString(kModuleStrings, kAddTip));
  mSaveAction = new CListAction(mListBox, kActionWidth, kSaveIcon);
  mListBox->AddAction(mSaveAction);
  AddToolTip(mListBox, mSaveAction, ModuleString(kModuleStrings, kSaveTip));
  mStylesAction = new CPopUpListAction(mListBox, kActionWidth, kStylesIcon, kStylesMenuID);
  mListBox->AddAction(mStylesAction);
  AddToolTip(mListBox, mStylesAction, ModuleString(kModuleStrings, kStylesTip));

  if (CDialogItemRef* label = GetItem(kOpacityLabelItem)) label->Enable(0);
  if (auto* opacity = dynamic_cast<CTextEdit*>(GetItem(kOpacityItem))) {
    // The field holds a fraction and shows percent without decimals: 0.5 reads as 50.
    opacity->SetRange(0.0, 1.0);
    opacity->SetPrecision(0);
    opacity->SetUnits(kFractionPercentUnits);
  }

  mListBox->AddListener(this);
  mRemoveAction->AddListener(this);
  mAddAction->AddListener(this);
  mSaveAction->AddListener(this);
  mStylesAction->CListAction::AddListener(this);
  if (CDialogItemRef* blend = GetItem(kBlendModeItem)) blend->AddListener(this);
  if (CDialogItemRef* opacity = GetItem(kOpacityItem)) opacity->AddListener(this);
  for (SInt32 id = 1; id <= GetItemCount(); ++id)
    if (CDialogItemRef* item = GetItem(id)) item->SetFontAttribute(kYORMSmallSystemFont);

  // Each notification asked for here has to be withdrawn in DestroySelf.
  if (KelvaneObj* obj = Obj()) {
    obj->RequestNotification(this, kCurdocNotification);
    obj->RequestNotification(this, kCurboxNotification);
    obj->RequestNotification(this, kDocumentNotification);
  }
  mController->AddListener(this);
  mController->ResetUpdateDelay();
  // Layers that exist before the tab opens send no message to it, so their rows are made here.
  const SInt32 n = mController->GetEntryCount();
  if (n > 0) {
    for (SInt32 i = 0; i < n; ++i) CreateListEntry();
    SetListPreviewArea();
  }
  // Has to come before UpdatePanel, which sends the list's selection to the controller; the other
  // way round the still empty selection would replace the active layers.
  SelectActiveLayers();
  if (auto* boss = dynamic_cast<XDialogBoss*>(GetDialogBoss())) boss->chgdocstat();
  UpdatePanel();
}

void CreateTabDialog::DestroySelf() {
  KelvanePalette::DestroySelf();
  if (KelvaneObj* obj = Obj()) {
    obj->RemoveNotification(this, kCurdocNotification);
    obj->RemoveNotification(this, kCurboxNotification);
    obj->RemoveNotification(this, kDocumentNotification);
  }
  delete mContextualMenu;
  // Track and UpdateContextualMenu test this pointer, so clearing it keeps them off the deleted
  // menu.
  mContextualMenu = nullptr;
}

CShadowListEntry* CreateTabDialog::CreateListEntry() {
  // The text stays empty because a row finds its layer by position. Adding one row moves them all:
  // row 1 of 3 shows index 2, and index 3 once there are 4 rows.
  auto* entry = new CShadowListEntry(mListBox, "");
  entry->AddListener(this);
  mListBox->AddEntry(entry, false);
  return entry;
}

// ---------------------------------------------------------------------------
// Rows and layers

SInt32 CreateTabDialog::GetLayerIndex(SInt32 row) const {
  if (mListBox == nullptr) return -1;
  // With 4 rows, row 1 gives index 3 and row 4 gives index 0. The row is not checked here;
  // GetLayerID does that.
  return mListBox->GetEntryCount() - row;
}

CLayerID CreateTabDialog::GetLayerID(SInt32 row) const {
  // A row outside the list gives an invalid id, so callers test Valid() in place of checking the
  // row themselves.
  if (mController == nullptr || mListBox == nullptr || row < 1 || row > mListBox->GetEntryCount()) return CLayerID();
  return mController->GetLayerID(GetLayerIndex(row));
}

// A row's page entry is found through the row's layer, so that rows and
// entries agree whatever order the controller keeps its entries in.
CPageItemEntry* CreateTabDialog::GetRowEntry(SInt32 row) const {
  const CLayerID id = GetLayerID(row);
  return id.Valid() ? mController->Find(id) : nullptr;
}

// Goes from the box to its page entry, then to that entry's layer, then to the row showing the
// layer. Returns 0 when the box has no entry or no row shows its layer yet.
SInt32 CreateTabDialog::FindRowOfBox(SInt32 box) const {
  const CPageItemEntry* entry = mController->Find(box);
  if (entry == nullptr) return 0;
  for (SInt32 row = 1; row <= mListBox->GetEntryCount(); ++row)
    if (GetLayerID(row) == entry->GetLayerID()) return row;
  return 0;
}

std::vector<CLayerID> CreateTabDialog::SelectedLayerIDs() const {
  std::vector<CLayerID> ids;
  if (mListBox == nullptr) return ids;
  for (SInt32 n = 1; n <= mListBox->GetSelectedEntryCount(); ++n) {
    // Rows without a valid layer are left out, so the result can be shorter than the selection and
    // even empty when rows are selected.
    const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(n));
    if (id.Valid()) ids.push_back(id);
  }
  return ids;
}

// ---------------------------------------------------------------------------
// Messages

void CreateTabDialog::ListenToMessage(SInt32 message, void* data) {
  CSavePort savePort(mWindow);
  switch (message) {
    case kYORMItemHitMessage: {
      // The fly-out menu reports with the same message, so it is told apart before `data` is taken
      // for a dialog item.
      if (IsFlyOutMenu(data)) {
        HandleFlyOutMenuItem();
        break;
      }
      auto* item = static_cast<CDialogItemRef*>(data);
      if (item == nullptr) break;
      if (item == GetItem(kBlendModeItem)) {
        HandleBlendMenuItem();
      } else if (item == GetItem(kOpacityItem)) {
        auto* edit = dynamic_cast<CTextEdit*>(item);
        // Hits during typing are passed over, so a half-typed number is not applied; Verify both
        // checks the text and sets the opacity.
        if (edit != nullptr && !edit->IsUserTyping()) Verify(item);
      } else if (item == mListBox) {
        HandleListItem(false);
      }
      break;
    }
    case kYORMListActionMessage:
      HandleListAction(static_cast<CListAction*>(data));
      break;
    case kYORMListActionPopUpMessage:
      HandleListActionMenu(mStylesAction);
      break;
    case kHostChangedMessage: {
      // While the window is hidden, host changes are dropped here without any update.
      if (!IsWindowShown() || data == nullptr) break;
      switch (static_cast<const TNotificationRec*>(data)->kind) {
        case kDocumentNotification:
          mController->SetPendingUpdates(true);
          break;
        case kCurdocNotification:
          if (KelvaneObj* obj = Obj()) obj->DocumentChanged();
          UpdatePanel();
          break;
        case kCurboxNotification:
          mController->SetPendingUpdates(true);
          UpdatePanel();
          break;
        default:
          break;
      }
      break;
    }
    case 9000:
      HandleListItem(true);
      break;
    case kMayFocusLeaveMessage:
      // The answer goes back through `data`: false asks for the focus to stay in the field whose
      // text was refused. Verify accepts a target that is null or no text field.
      if (data != nullptr) *static_cast<bool*>(data) = Verify(GetTarget());
      break;
    case CPageItemIEController::kLayersAdded:
      HandleItemLayerAddedMsg(static_cast<const std::vector<SInt32>*>(data));
      break;
    case CPageItemIEController::kLayersRemoved:
      HandleItemLayerDeletedMsg(static_cast<const std::vector<SInt32>*>(data));
      break;
    case CPageItemIEController::kLayersChanged:
      HandleItemLayerChangedMsg(static_cast<const std::vector<SInt32>*>(data));
      break;
    case CPageItemIEController::kEffectsChanged:
      HandleLayerEffectChangedMsg();
      break;
    case CPageItemIEController::kImageChanged:
      HandleImageChangedMsg();
      break;
    case CPageItemIEController::kImageRemoved:
      HandleImageDeletedMsg();
      break;
    case CPageItemIEController::kEditingEffectsBegins:
      // While this is set, effect and image changes do not touch the rows or the panel.
      mEditingEffects = true;
      break;
    case CPageItemIEController::kEditingEffectsEnds:
      // Cleared before the call, because HandleImageChangedMsg returns at once while it is set.
      // The call then catches up on what was passed over.
      mEditingEffects = false;
      HandleImageChangedMsg();
      break;
    case CShadowListEntry::kEyeClicked:
      HandleListEntryEyeClickedMsg(static_cast<CShadowListEntry*>(data));
      break;
    case CShadowListEntry::kBrushClicked:
      HandleListEntryBrushClickedMsg(static_cast<CShadowListEntry*>(data));
      break;
    default:
      KelvanePalette::ListenToMessage(message, data);
      break;
  }
}

void CreateTabDialog::HandleItemLayerAddedMsg(const std::vector<SInt32>* boxes) {
  if (boxes == nullptr) return;
  // Clears the old selection, so that just the added layers end up selected.
  mListBox->SelectAll(false);
  // All the rows must exist before one is looked up, since the row of a layer depends on the
  // total. A new top layer over two others has index 2, which is row 1 only once there are 3 rows.
  for (size_t i = 0; i < boxes->size(); ++i) CreateListEntry();
  for (SInt32 box : *boxes) {
    const SInt32 row = FindRowOfBox(box);
    if (row >= 1 && row <= mListBox->GetEntryCount()) mListBox->GetEntry(row)->Select(true);
  }
  KelvaneObj* obj = Obj();
  if (obj != nullptr && !obj->GetPreferences().GetAutoUpdateState()) mController->DoPendingUpdates(false);
  // This hands the new selection to the controller; the call after it gives the new rows their
  // height and thumbnail size.
  UpdatePanel();
  SetListPreviewArea();
}

void CreateTabDialog::HandleItemLayerDeletedMsg(const std::vector<SInt32>* boxes) {
  if (boxes == nullptr) return;
  // Row 1 goes once for each removed box, whichever layer it was: from 5 rows, two removals leave
  // 3, and row r then shows index 3 - r.
  for (size_t i = 0; i < boxes->size() && mListBox->GetEntryCount() > 0; ++i) mListBox->RemoveEntry(1);
  UpdatePanel();
  SetListPreviewArea();
}

void CreateTabDialog::HandleItemLayerChangedMsg(const std::vector<SInt32>* boxes) {
  if (boxes == nullptr) return;
  for (SInt32 box : *boxes) {
    const SInt32 row = FindRowOfBox(box);
    // A box without a row gives 0 and is passed over.
    if (row >= 1 && row <= mListBox->GetEntryCount())
      if (auto* entry = dynamic_cast<CShadowListEntry*>(mListBox->GetEntry(row))) entry->InvalidatePreview();
  }
  UpdatePanel();
  SetListPreviewArea();
}

void CreateTabDialog::HandleLayerEffectChangedMsg() {
  if (mEditingEffects) return;
  // Repaints just the selected rows, as UpdatePanel keeps the controller's active layers equal to
  // them.
  for (SInt32 n = 1; n <= mListBox->GetSelectedEntryCount(); ++n)
    if (CListEntry* entry = mListBox->GetSelectedEntry(n)) entry->Invalidate();
  UpdatePanel();
  SetListPreviewArea();
}

void CreateTabDialog::HandleImageChangedMsg() {
  if (mEditingEffects) return;
  // A negative count is taken as zero; otherwise the first loop would go on removing from an empty
  // list and never end.
  const SInt32 layers = std::max<SInt32>(0, mController->GetEntryCount());
  while (mListBox->GetEntryCount() > layers) mListBox->RemoveEntry(1);
  while (mListBox->GetEntryCount() < layers) CreateListEntry();
  UpdatePanel();
  SetListPreviewArea();
}

void CreateTabDialog::HandleImageDeletedMsg() {
  mListBox->RemoveAllEntries();
  UpdatePanel();
  SetListPreviewArea();
}

// Works on the layer of the clicked row, which need not be selected. UpdatePanel afterwards has
// the toggles drawn again.
void CreateTabDialog::HandleListEntryEyeClickedMsg(CShadowListEntry* row) {
  if (row == nullptr) return;
  const CLayerID id = GetLayerID(mListBox->GetEntryIndex(row));
  if (id.Valid()) mController->SetVisibleState(id, !mController->GetVisibleState(id));
  UpdatePanel();
}

void CreateTabDialog::HandleListEntryBrushClickedMsg(CShadowListEntry* row) {
  if (row == nullptr) return;
  const CLayerID id = GetLayerID(mListBox->GetEntryIndex(row));
  if (id.Valid()) mController->SetContentVisibleState(id, !mController->GetContentVisibleState(id));
}

// ---------------------------------------------------------------------------
// Selection and panel

void CreateTabDialog::UpdateActiveLayers() { mController->SetActiveLayers(SelectedLayerIDs()); }

// The reverse of UpdateActiveLayers: takes the selection from the controller into the list. Active
// layers that no row shows are passed over.
void CreateTabDialog::SelectActiveLayers() {
  mListBox->SelectAll(false);
  for (const CLayerID& id : mController->GetActiveLayers())
    for (SInt32 row = 1; row <= mListBox->GetEntryCount(); ++row)
      if (GetLayerID(row) == id) mListBox->GetEntry(row)->Select(true);
}

void CreateTabDialog::SelectAll(bool select) {
  mListBox->SelectAll(select);
  // The controller is told here, because this path does not go through UpdatePanel.
  UpdateActiveLayers();
}

void CreateTabDialog::HandleListItem(bool doubleClick) {
  if (mListBox->GetSelectedEntryCount() > 0) {
    const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(1));
    // Of several selected rows the first one's layer becomes the current layer, and it is set only
    // when it differs.
    if (id.Valid() && id != mController->GetCurrentLayer()) mController->SetCurrentLayer(id);
    if (doubleClick) {
      // The effects dialog opens before UpdatePanel runs below, so the controller has to learn the
      // selection first.
      UpdateActiveLayers();
      CreateEffect();
    }
  }
  UpdatePanel();
}

void CreateTabDialog::UpdatePanel() {
  if (mListBox == nullptr || mController == nullptr) return;
  const CPageItem current;
  // Each control is enabled or disabled only when its state really changes, as this method runs
  // after almost any event.
  const bool canAdd = mController->CanAddLayer(current);
  const SInt32 sel = mListBox->GetSelectedEntryCount();
  const bool canPlace = mController->CanPlaceImage();
  if (mAddAction->IsEnabled() != canAdd) mAddAction->Enable(canAdd);
  if (mSaveAction->IsEnabled() != canPlace) mSaveAction->Enable(canPlace);
  if (mRemoveAction->IsEnabled() != (sel > 0)) mRemoveAction->Enable(sel > 0);
  if (sel > 0) {
    // The menu is rebuilt from the store, keeping only the text of item 1, which must be read
    // before the items are removed. Item 2 becomes the separator and style i lands at item i + 3,
    // so style 0 is item 3; HandleListActionMenu counts back the same way.
    const std::string first = mStylesAction->GetItemText(1);
    mStylesAction->SetValue(0);
    mStylesAction->RemoveAllItems();
    mStylesAction->AppendItem(first);
    KelvaneObj* obj = Obj();
    TStyleObj<CEffectSettings>* styles = obj != nullptr ? obj->GetStyles() : nullptr;
    if (styles != nullptr && styles->GetStyleCount() > 0) {
      mStylesAction->AppendSeparatorItem();
      for (SInt32 i = 0; i < styles->GetStyleCount(); ++i) {
        std::string name;
        styles->GetStyleName(i, name);
        mStylesAction->AppendItem(name);
      }
    }
  }
  if (mStylesAction->IsEnabled() != (sel > 0)) mStylesAction->Enable(sel > 0);
  for (SInt32 id : {kBlendModeItem, kOpacityLabelItem, kOpacityItem}) {
    CDialogItemRef* item = GetItem(id);
    if (item != nullptr && item->IsEnabled() != (sel > 0)) item->Enable(sel > 0 ? 1 : 0);
  }
  if (sel > 0) {
    UpdateOpacityMenu();
    UpdateBlendModeMenu();
  } else {
    if (CDialogItemRef* blend = GetItem(kBlendModeItem)) {
      blend->SetValue(1);
      blend->Invalidate(0);
    }
    if (auto* opacity = dynamic_cast<CTextEdit*>(GetItem(kOpacityItem))) {
      // With nothing selected the field reads 100 percent, and it is disabled above.
      opacity->SetTextValue(1.0);
      opacity->Invalidate(0);
    }
  }
  // Keeps the controller's active layers in step with the list. Calls such as PasteLayerEffect
  // pass no layers themselves, so a new way of changing the selection should end here or in
  // UpdateActiveLayers.
  UpdateActiveLayers();
  mListBox->InvalidatePreviews();
  mListBox->InvalidateControls();
  if (auto* blend = dynamic_cast<CListPopUp*>(GetItem(kBlendModeItem))) {
    const SInt32 n = blend->CountItems();
    const bool colour = mController->GetPixelMode() > kLowestColourMode;
    // Counts from the end, so an inserted mixed item does no harm: 21 items give 18 to 21, and 22
    // give 19 to 22. The lower bound of 1 covers a short menu.
    for (SInt32 i = std::max<SInt32>(1, n - 3); i <= n; ++i) blend->EnableItem(i, colour);
  }
}

void CreateTabDialog::UpdateBlendModeMenu() {
  auto* blend = dynamic_cast<CListPopUp*>(GetItem(kBlendModeItem));
  if (blend == nullptr) return;
  // A set keeps each mode once, so its size tells whether the selected layers agree. No valid
  // layer at all is treated like disagreement.
  std::set<SInt32> modes;
  for (const CLayerID& id : SelectedLayerIDs()) modes.insert(mController->GetBlendMode(id));
  blend->Invalidate(0);
  if (modes.size() == 1) {
    const SInt32 mode = *modes.begin();
    // The items after an inserted mixed item are one further down.
    const SInt32 shift = mMixedBlendMode ? 1 : 0;
    const SInt32 count = blend->CountItems() - shift;
    for (SInt32 i = 1; i <= std::min(count, kBlendMenuItems); ++i) {
      if (SInt32(gBlendMenuMap[i]) != mode) continue;
      if (mMixedBlendMode) {
        // The mixed item goes before the value is set, because i counts the items without it.
        mMixedBlendMode = false;
        blend->RemoveItem(1);
      }
      blend->SetValue(i);
      return;
    }
    // A mode that is not in the table leaves the menu as it is.
    return;
  }
  // The flag stops a second mixed item from being inserted on the next update. The item is
  // disabled, so it can be shown but not chosen.
  if (!mMixedBlendMode) {
    mMixedBlendMode = true;
    blend->InsertItem(ModuleString(kModuleStrings, kMixedBlendText), 1);
    blend->EnableItem(1, false);
  }
  blend->SetValue(1);
}

void CreateTabDialog::HandleBlendMenuItem() {
  auto* blend = dynamic_cast<CListPopUp*>(GetItem(kBlendModeItem));
  if (blend == nullptr) return;
  std::vector<CLayerID> ids;
  for (SInt32 n = 1; n <= mListBox->GetSelectedEntryCount(); ++n) {
    const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(n));
    if (!id.Valid()) continue;
    // The mixed item pushes the others one down, so the chosen number is corrected once, at the
    // first valid layer. Choosing item 5 then becomes 4, the place gBlendMenuMap expects.
    if (ids.empty() && mMixedBlendMode) {
      mMixedBlendMode = false;
      const SInt32 chosen = blend->GetValue();
      blend->RemoveItem(1);
      blend->SetValue(chosen - 1);
    }
    ids.push_back(id);
  }
  const SInt32 value = blend->GetValue();
  // The range check keeps the table from being read outside its items, for example when no item is
  // chosen.
  if (!ids.empty() && value >= 1 && value <= kBlendMenuItems) mController->SetBlendMode(ids, SInt32(gBlendMenuMap[value]));
  mController->DoPendingUpdates(false);
}

void CreateTabDialog::UpdateOpacityMenu() {
  auto* opacity = dynamic_cast<CTextEdit*>(GetItem(kOpacityItem));
  if (opacity == nullptr) return;
  // Opacities count as equal only when they match exactly, so two that both show as 50 can still
  // be treated as different.
  std::set<double> values;
  for (const CLayerID& id : SelectedLayerIDs()) values.insert(mController->GetOpacity(id));
  opacity->Invalidate(0);
  if (values.size() == 1) {
    opacity->SetTextValue(*values.begin());
  } else {
    // Layers that differ, or no valid layer, leave the field blank, so no single opacity is shown
    // for all of them.
    opacity->SetText("");
    opacity->SetValue(-1);
  }
  // Replacing the text loses what was marked, so a focused field is marked again and typing
  // overwrites it.
  if (opacity->IsTarget()) opacity->SelectAll();
}

void CreateTabDialog::HandleOpacityEditItem() {
  auto* opacity = dynamic_cast<CTextEdit*>(GetItem(kOpacityItem));
  if (opacity == nullptr) return;
  double value = 0;
  const bool read = opacity->GetTextValue(value);
  const std::vector<CLayerID> ids = SelectedLayerIDs();
  // When the text cannot be read as a number, the layers keep their opacities.
  if (read && !ids.empty()) mController->SetOpacity(ids, value);
  mController->DoPendingUpdates(false);
}

// More than a check: a valid opacity is also applied to the selected layers. Items that are no
// text field pass.
bool CreateTabDialog::Verify(const CDialogItemRef* item) {
  auto* edit = dynamic_cast<const CTextEdit*>(item);
  if (edit == nullptr) return true;
  try {
    edit->Verify();
    if (item == GetItem(kOpacityItem)) HandleOpacityEditItem();
    return true;
  } catch (const CTextEditError& error) {
    ShowHostError(error.GetError());
    // The error names the failing item. The focus goes back to it with the text marked, and false
    // tells the caller to keep the focus there.
    if (auto* failing = dynamic_cast<CTextEdit*>(GetItem(error.GetItemID()))) {
      SetTarget(failing, true);
      failing->SelectAll();
    }
    return false;
  }
}

// ---------------------------------------------------------------------------
// Thumbnails and layout

void CreateTabDialog::CalcPreviewSize(CPoint& size) const {
  KelvaneObj* obj = Obj();
  const SInt32 n = obj != nullptr ? obj->GetPreferences().GetThumbNailSize() : 0;
  // Starts from a square 6 smaller than the setting and, when thumbnails are on, shortens one side
  // to the image's proportions. With 70 the square is 64: an image of 400 by 200 gives 64 by 32,
  // one of 200 by 400 gives 32 by 64.
  double x = n - 6;
  double y = n - 6;
  if (n > kListEntrySize) {
    const double w = mController->GetWidth();
    const double h = mController->GetHeight();
    // An image without size keeps the square.
    if (w > 0 && h > 0) {
      if (w < h)
        x = w * x / h;
      else
        y = h * y / w;
    }
    // Keeps very wide images visible: 1000 by 50 would give a height of 3.2 and gets 6.
    y = std::max<double>(6, tolong(y));
  }
  size.x = x;
  size.y = y;
}

void CreateTabDialog::SetListPreviewArea() {
  if (mListBox == nullptr || mListBox->GetEntryCount() == 0) return;
  KelvaneObj* obj = Obj();
  const SInt32 n = obj != nullptr ? obj->GetPreferences().GetThumbNailSize() : 0;
  CPoint size;
  CalcPreviewSize(size);
  // With the setting 0 the size comes out as -6, which is raised to 1 here. The row height is then
  // 8, raised to 22, and the thumbnail sizes below are set to 0.
  const double x = std::max<double>(1, tolong(size.x));
  const double y = std::max<double>(1, tolong(size.y));
  // Rows are 7 higher than the thumbnail: a height of 32 gives rows of 39. All rows share one
  // height because the size comes from the whole image and not from the layer.
  mListBox->SetEntryHeight(std::max<SInt32>(SInt32(std::trunc(y)) + 7, kListEntrySize));
  for (SInt32 row = 1; row <= mListBox->GetEntryCount(); ++row) {
    auto* entry = dynamic_cast<CShadowListEntry*>(mListBox->GetEntry(row));
    if (entry == nullptr) continue;
    entry->SetPreviewHeight(n > kListEntrySize ? SInt32(std::trunc(y)) : 0);
    entry->SetPreviewWidth(n > kListEntrySize ? SInt32(std::trunc(x)) : 0);
  }
  mListBox->Invalidate(0);
}

void CreateTabDialog::Size(SInt32 width, SInt32 height) {
  KelvanePalette::Size(width, height);
  // The palette may be sized before InitSelf has made the list.
  if (mListBox == nullptr) return;
  CRect local;
  GetLocalRect(local);
  // The list keeps its top and fills the rest, one pixel past the right and bottom edges. In a
  // palette of 200 by 300 with the list starting at 40 it becomes 201 by 261.
  local.bottom += 1;
  local.right += 1;
  CRect bounds;
  mListBox->GetBoundsRect(bounds);
  mListBox->Size(SInt32(std::trunc(local.Width())), SInt32(std::trunc(local.Height() - bounds.top)));
}

void CreateTabDialog::Activate() {
  CDialogRef::Activate();
  // The style store can change while another dialog is in use, and UpdatePanel reads it again for
  // the styles menu.
  UpdatePanel();
}

// ---------------------------------------------------------------------------
// Menus

void CreateTabDialog::UpdateFlyoutMenu(CFlyOutPopUp* menu) {
  if (menu == nullptr) return;
  menu->UnCheckAll();
  const CPageItem current;
  const bool canAdd = mController->CanAddLayer(current);
  const SInt32 sel = mListBox->GetSelectedEntryCount();
  KelvaneObj* obj = Obj();
  const SInt32 size = obj != nullptr ? obj->GetPreferences().GetThumbNailSize() : 0;
  // The item numbers are those of the switch in HandleFlyOutMenuItem; both have to change
  // together.
  menu->EnableItem(1, canAdd);
  menu->EnableItem(2, canAdd && current.IsGroup() && !current.IsMultiSelect());
  menu->EnableItem(3, sel > 0);
  menu->EnableItem(5, sel > 0);
  menu->EnableItem(6, sel == 1);
  menu->EnableItem(8, true);
  menu->EnableItem(9, true);
  menu->EnableItem(10, true);
  menu->CheckItem(8, size == 0);
  // Sizes doubled by the Option key in SetThumbNailSize count as the same choice, so 70 checks the
  // small item and 170 the large one.
  menu->CheckItem(9, size == kSmallThumbnail || size == 2 * kSmallThumbnail);
  menu->CheckItem(10, size == kLargeThumbnail || size == 2 * kLargeThumbnail);
  menu->EnableItem(12, mController->CanPlaceImage());
  menu->EnableItem(13, true);
}

void CreateTabDialog::HandleFlyOutMenuItem() {
  CFlyOutPopUp* menu = GetFlyOutMenu();
  // Without a menu the item is 0, which matches no case, and only the panel is refreshed.
  const SInt32 item = menu != nullptr ? menu->GetValue() : 0;
  switch (item) {
    case 1:
      mController->AddLayer(CPageItem());
      break;
    case 2:
      mController->AddGroupLayer(CPageItem());
      break;
    case 3:
      RemoveLayer();
      break;
    case 5:
      CreateEffect();
      break;
    case 6:
      NameLayer();
      break;
    case 8:
      SetThumbNailSize(0);
      break;
    case 9:
      SetThumbNailSize(kSmallThumbnail);
      break;
    case 10:
      SetThumbNailSize(kLargeThumbnail);
      break;
    case 12:
      if (KelvaneObj* obj = Obj()) obj->Save();
      break;
    case 13:
      OpenPreferenceDialog();
      break;
    default:
      break;
  }
  UpdatePanel();
}

void CreateTabDialog::UpdateContextualMenu() {
  if (mContextualMenu == nullptr) return;
  const SInt32 sel = mListBox->GetSelectedEntryCount();
  mContextualMenu->UnCheckAll();
  bool isGroup = false;
  bool canJoin = false;
  bool hasEffects = false;
  // Stops at the first layer with effects, so `hasEffects` means that at least one selected layer
  // has some. The group questions are asked only when a single row is selected.
  for (SInt32 n = 1; n <= sel && !hasEffects; ++n) {
    const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(n));
    if (!id.Valid()) continue;
    if (sel == 1) {
      CPageItemEntry* entry = mController->Find(id);
      if (entry != nullptr && entry->GetPageItem() != nullptr) {
        const CPageItem item(entry->GetPageItem()->GetID());
        isGroup = item.IsGroup();
        // Holds the id of the enclosing group, or 0 when the item is in none. Joining is offered
        // only if that group is a valid item and not a mere multiple selection.
        const SInt32 group = item.IsPartOfGroup();
        if (group != 0) {
          const CPageItem groupItem(group);
          canJoin = groupItem.IsValid() && !groupItem.IsMultiSelect();
        }
      }
    }
    hasEffects = mController->HasLayerEffect(id);
  }
  // Cut and copy need one layer with effects, while clearing takes several. The numbers are those
  // of HandleContextualMenuItem.
  mContextualMenu->EnableItem(1, sel == 1 && hasEffects);
  mContextualMenu->EnableItem(2, sel == 1 && hasEffects);
  mContextualMenu->EnableItem(3, sel > 0 && mController->CanPasteLayerEffect());
  mContextualMenu->EnableItem(4, sel > 0 && hasEffects);
  mContextualMenu->EnableItem(6, sel == 1 && isGroup);
  mContextualMenu->EnableItem(7, sel == 1 && canJoin);
  mContextualMenu->EnableItem(9, true);
  mContextualMenu->EnableItem(10, sel == 1);
}

void CreateTabDialog::HandleContextualMenuItem(SInt32 item) {
  switch (item) {
    case 1:
      CutEffect();
      break;
    case 2:
      CopyEffect();
      break;
    case 3:
      PasteEffect();
      break;
    case 4:
      ClearEffect();
      break;
    case 6:
      SplitItem();
      break;
    case 7:
      JoinItem();
      break;
    case 9:
      SelectAll(true);
      break;
    case 10:
      GotoItem();
      break;
    default:
      break;
  }
}

void CreateTabDialog::HandleListAction(CListAction* action) {
  if (action == nullptr) return;
  if (action == mAddAction) {
    mController->AddLayer(CPageItem());
  } else if (action == mRemoveAction) {
    RemoveLayer();
  } else if (action == mSaveAction) {
    if (KelvaneObj* obj = Obj()) obj->Save();
  }
}

void CreateTabDialog::HandleListActionMenu(const CPopUpListAction* action) {
  if (action == nullptr || action != mStylesAction) return;
  const SInt32 v = action->GetValue();
  // Takes the check mark off again, as these items are commands and not a lasting choice.
  mStylesAction->CheckItem(v, false);
  if (v == 1) {
    CreateEffect();
  } else if (v >= 3) {
    KelvaneObj* obj = Obj();
    TStyleObj<CEffectSettings>* styles = obj != nullptr ? obj->GetStyles() : nullptr;
    // The store is asked again, because it may have become shorter since UpdatePanel filled the
    // menu. Item 5 stands for style 2.
    if (styles == nullptr || v - 3 >= styles->GetStyleCount()) return;
    // Works on a copy, so that scaling to this image does not change the stored style.
    CEffectSettings style = styles->GetStyle(v - 3);
    mController->ScaleEffects(&style);
    mController->SetEffects(style, true);
  }
}

bool CreateTabDialog::Track(CTrackerRef& tracker) {
  QZCall<qzslot::cursor1_setcursor>(SInt32(0));
  if (IsInitialized() && mContextualMenu != nullptr) {
    mContextualMenu->Track(tracker);
    if (tracker.IsContextualMenu()) {
      CPoint pt;
      tracker.GetPoint(pt);
      SInt32 row = 0;
      // A context click outside the text and indicator part of a row counts as handled but opens
      // no menu.
      if (!mListBox->PointInSelectableArea(pt, row)) return true;
      // A row that is not selected yet is selected first, because the menu's items and commands go
      // by the selection. Row 0 means the click hit a selected row, so a selection of several rows
      // stays whole.
      if (row != 0 && mListBox->CResizableListBox::Track(tracker)) {
        mListBox->Draw();
        UpdatePanel();
      }
      UpdateContextualMenu();
      const SInt32 chosen = mContextualMenu->DropDownHere(pt, 1, mWindow);
      if (chosen > 0) {
        mContextualMenu->CheckItem(chosen, true);
        HandleContextualMenuItem(chosen);
      }
      return true;
    }
  }
  return CDialogRef::Track(tracker);
}

void CreateTabDialog::ChildDialogBossIsClosing(CDialogBoss* boss) {
  if (boss == nullptr || boss->GetDialogRef() == nullptr) return;
  CDialogRef* dialog = boss->GetDialogRef();
  switch (dialog->GetClassID()) {
    case CNameDialog::kClassID: {
      auto* field = dynamic_cast<CTextEdit*>(dialog->GetItem(4));
      // The name goes to the row selected when the dialog closes, since NameLayer does not keep
      // the layer; without exactly one selected row it is dropped.
      if (field == nullptr || mListBox->GetSelectedEntryCount() != 1) break;
      const SInt32 row = mListBox->GetSelectedEntryIndex(1);
      const CLayerID id = GetLayerID(row);
      if (!id.Valid()) break;
      mController->SetLayerName(id, field->GetText());
      mListBox->GetEntry(row)->Invalidate();
      break;
    }
    case 'pref':
      UpdateActiveLayers();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Commands

void CreateTabDialog::CutEffect() {
  if (mListBox->GetSelectedEntryCount() == 0) return;
  // Takes the first selected row only; the context menu offers this command for a single row.
  const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(1));
  if (id.Valid()) mController->CutLayerEffect(id);
}

void CreateTabDialog::CopyEffect() {
  if (mListBox->GetSelectedEntryCount() == 0) return;
  const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(1));
  if (id.Valid()) mController->CopyLayerEffect(id);
}

void CreateTabDialog::PasteEffect() { mController->PasteLayerEffect(); }

void CreateTabDialog::ClearEffect() { mController->ClearLayerEffect(); }

void CreateTabDialog::CreateEffect() { OpenChildDialogBoss('ebos', 29800); }

void CreateTabDialog::OpenPreferenceDialog() { OpenChildDialogBoss('xbs1', 'pref'); }

void CreateTabDialog::NameLayer() {
  if (mListBox->GetSelectedEntryCount() != 1) return;
  const CLayerID id = GetLayerID(mListBox->GetSelectedEntryIndex(1));
  if (!id.Valid()) return;
  // Only opens the dialog; ChildDialogBossIsClosing stores the name that was entered.
  CNameDialog::OpenNameDialog(mController->GetLayerName(id), this);
}

void CreateTabDialog::GotoItem() {
  if (mListBox->GetSelectedEntryCount() == 0) return;
  const SInt32 i = mListBox->GetSelectedEntryIndex(1);
  if (i < 1) return;
  CPageItemEntry* entry = GetRowEntry(i);
  if (entry == nullptr || entry->GetPageItem() == nullptr) return;
  CSavePort savePort;
  // The page item below is made from a bare box id, so the palette's document is selected before
  // it is looked up.
  qzutil::SelectCurrentDocument();
  const CPageItem item(entry->GetPageItem()->GetID());
  if (item.IsValid())
    item.Show(true, false);
  else
    SysBeep(1);
}

void CreateTabDialog::JoinItem() {
  if (mListBox->GetSelectedEntryCount() != 1) return;
  const SInt32 i = mListBox->GetSelectedEntryIndex(1);
  CPageItemEntry* entry = GetRowEntry(i);
  if (entry == nullptr || entry->GetPageItem() == nullptr) return;
  const SInt32 group = CPageItem(entry->GetPageItem()->GetID()).IsPartOfGroup();
  const CLayerID id = GetLayerID(i);
  if (group == 0 || !id.Valid()) return;
  mController->StartProgressBar(ModuleString(kModuleStrings, kJoiningText), 1);
  try {
    // Opacity, blend mode and effects are read before the group's layer is added, and the effects
    // are copied, so nothing below depends on the member's old layer still being there.
    const double opacity = mController->GetOpacity(id);
    const SInt32 mode = mController->GetBlendMode(id);
    CEffectSettings settings;
    if (const CEffectSettings* effects = mController->GetEffects(id)) settings = *effects;
    // The group's layer takes over the look of the selected member. If it cannot be added, nothing
    // is carried over.
    const CLayerID newID = mController->AddOneLayer(group);
    if (newID.Valid()) {
      mController->SetOpacity(newID, opacity);
      mController->SetEffects(newID, settings, false);
      mController->SetBlendMode(newID, mode);
    }
  } catch (...) {
    // The progress bar is ended on failure too, before the exception goes on to the caller.
    mController->EndProgressBar();
    throw;
  }
  mController->EndProgressBar();
}

void CreateTabDialog::SplitItem() {
  if (mListBox->GetSelectedEntryCount() != 1) return;
  const SInt32 i = mListBox->GetSelectedEntryIndex(1);
  CPageItemEntry* entry = GetRowEntry(i);
  if (entry == nullptr || entry->GetPageItem() == nullptr) return;
  const SInt32 group = entry->GetPageItem()->GetID();
  const CLayerID id = GetLayerID(i);
  if (group == 0 || !id.Valid()) return;
  std::vector<SInt32> boxes;
  {
    // The inner block disposes of the host's handles before the controller changes any layers.
    OwnedHandle layer(getslug(group, 0, pageitemdata::kLayerSettings));
    OwnedHandle effects(getslug(group, 0, pageitemdata::kEffects));
    // The oldest effects record counts only where the group has no newer one.
    OwnedHandle oldest(effects.handle == nullptr ? getslug(group, 0, pageitemdata::kOldestEffects) : nullptr);
    SInt16 count = 0;
    OwnedHandle members(boxesingroup(group, &count));
    // Each member box gets the group's records while the group still has its layer, so they are in
    // place when AddMultipleLayers makes the new layers. A group of 3 ends up as 3 layers with the
    // same settings.
    for (SInt32 box : BoxIDs(members.handle, count)) {
      setslug(box, 0, pageitemdata::kLayerSettings, layer.handle);
      setslug(box, 0, pageitemdata::kEffects, effects.handle);
      setslug(box, 0, pageitemdata::kOldestEffects, oldest.handle);
      boxes.push_back(box);
    }
  }
  // Without members the group keeps its layer; going on would remove it and put nothing in its
  // place.
  if (boxes.empty()) return;
  mController->RemoveOneLayer(group);
  mController->StartProgressBar(ModuleString(kModuleStrings, kSplittingText), 1);
  try {
    // The group's layer is already gone, so stopping halfway would leave the image without the
    // group and without some of its members.
    mController->DisableCancel();
    mController->AddMultipleLayers(boxes);
  } catch (...) {
    mController->EndProgressBar();
    throw;
  }
  mController->EndProgressBar();
}

void CreateTabDialog::RemoveLayer() {
  const SInt32 sel = mListBox->GetSelectedEntryCount();
  // Removing all layers means removing the image itself.
  if (sel == mListBox->GetEntryCount()) {
    mController->RemoveImage();
    return;
  }
  std::vector<SInt32> boxes;
  // Goes backwards because deselecting a row renumbers the selected ones after it. With rows 2 and
  // 5 selected, 5 is taken first and 2 is still number 1.
  for (SInt32 n = sel; n >= 1; --n) {
    const SInt32 i = mListBox->GetSelectedEntryIndex(n);
    CPageItemEntry* entry = GetRowEntry(i);
    if (entry == nullptr || entry->GetPageItem() == nullptr) continue;
    // HandleItemLayerDeletedMsg later takes rows from the top, so a selection left here would end
    // up on rows that show other layers.
    mListBox->SelectEntry(i, false);
    boxes.push_back(entry->GetPageItem()->GetID());
  }
  if (!boxes.empty()) mController->RemoveMultipleLayers(boxes);
}

void CreateTabDialog::SetThumbNailSize(SInt32 size) {
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  // Holding Option doubles the size: 35 becomes 70, 85 becomes 170, and 0 stays without
  // thumbnails.
  if (tracker.IsMacOptionKeyDown()) size *= 2;
  KelvaneObj* obj = Obj();
  if (obj == nullptr || size == obj->GetPreferences().GetThumbNailSize()) return;
  // Stored before the calls below, since CalcPreviewSize and SetListPreviewArea read the size from
  // the preferences.
  obj->GetPreferences().SetThumbNailSize(size);
  UpdatePanel();
  SetListPreviewArea();
  mController->RebuildLayerPreviews();
}
