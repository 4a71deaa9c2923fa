/*
 * Edits a store of named effect styles through a list whose rows carry only the names, so a style
 * is looked up again by its row's text when needed. InitSelf must run first: it finds the store,
 * swaps placeholder items for the list and the preview, and registers for messages.
 * ListenToMessage then passes item hits to the handlers, and a changed selection goes through
 * HandleListItem, which refreshes buttons and sample together. Edits reach the store at once, and
 * Save or Revert settles them at the end. The preview uses the drawer and the drawer uses the
 * engine, so they are released in that order.
 */
#include "module/ui/CStyleDialog.h"

#include <vector>

#include "colour/HostColours.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CListBox.h"
#include "dialogs/CListEntry.h"
#include "dialogs/CPixelEngineDrawer.h"
#include "dialogs/CPreviewItem.h"
#include "dialogs/CTextEdit.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "module/KelvaneObj.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/EffectsTabDialog.h"
#include "pixels/CRasterPixelEngine.h"

namespace {

constexpr UInt32 kModalBossClass = 'xbs1';
constexpr SInt32 kTitleStrings = 20200;
constexpr SInt32 kStylesTitle = 8;
// The sample: host colour 1 at half shade behind a quarter-shade square of
// half the sample's size, at 72 dpi.
constexpr SInt16 kSampleColourID = 1;
constexpr double kBackgroundShade = 0.5;
constexpr double kShapeShade = 0.25;
constexpr double kSampleResolution = 72;

// Interleaved 8-bit RGB at 72 dpi, width by height at the origin.
SPixelInfo SampleInfo(double width, double height) {
  SPixelInfo info;
  info.dpi = kSampleResolution;
  info.bounds = CRect(0, 0, height, width);
  info.loPlane = 0;
  info.hiPlane = 2;
  info.colBytes = 3;
  // Rows are packed without padding: a width of 98 gives 294 bytes.
  info.rowBytes = SInt32(3 * width);
  info.planeBytes = 1;
  info.mode = kImageModeRGBColor;
  info.whiteIsZero = false;
  return info;
}

// Sorts the list now and leaves it unsorted for later changes.  The list
// sorts only when keeping it sorted is switched on, so it is first
// switched off (a new list keeps itself sorted).
void SortOnce(CListBox& list) {
  list.KeepInSortedOrder(false, false);
  list.KeepInSortedOrder(true, false);
  list.KeepInSortedOrder(false, false);
}

}  // namespace

CStyleDialog::CStyleDialog(OpaqueWindowPtr* window) : CDialogRef(window) {}
CStyleDialog::CStyleDialog(LStream* stream) : CDialogRef(stream) {}

// The preview is touched only while the dialog still holds it under its item number. The drawer
// then goes before the engine it points to, because members are destroyed in reverse order of
// declaration.
CStyleDialog::~CStyleDialog() {
  // The preview may still hold the sample drawer: it lets go first.
  if (mPreview != nullptr && GetItem(kSampleItem) == mPreview) mPreview->AttachPreviewDrawer(nullptr);
}

void CStyleDialog::InitSelf() {
  mSampleEngine.reset();
  mSampleDrawer.reset();
  mSavedSettings.reset();
  mEffectsDialog = namedialogs::GetOpeningEffectsDialog(*this);
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  mStyles = obj != nullptr ? obj->GetStyles() : nullptr;
  // Past this check `obj` cannot be null either, since mStyles came from it; the title below
  // relies on that.
  if (mStyles == nullptr) throw CException("CStyleDialog::InitSelf -- mStyles is nil", 0);

  SetDefaultItem(GetItem(kOKItem));
  SetCancelItem(GetItem(kCancelItem));
  if (CDialogBoss* boss = GetDialogBoss()) boss->SetTitle(obj->GetStringByIndex(kTitleStrings, kStylesTitle));

  CRect bounds;
  // The dialog's own item only supplies the frame. The new control takes over its number, so
  // GetItem and the switch in ListenToMessage find it there.
  if (CDialogItemRef* place = GetItem(kListItem)) place->GetBoundsRect(bounds);
  mList = new CListBox(this, bounds);
  SetItem(mList, kListItem);
  mList->SetRGBColorAttribute(CRGBColor(65535, 65535, 65534));
  mList->AddListener(this);

  bounds = CRect();
  if (CDialogItemRef* place = GetItem(kSampleItem)) place->GetBoundsRect(bounds);
  mPreview = new CPreviewItem(this, bounds);
  SetItem(mPreview, kSampleItem);

  if (CDialogItemRef* apply = GetItem(kApplyItem)) {
    if (mEffectsDialog != nullptr) apply->AddListener(this);
    else apply->Hide();
  }
  for (SInt32 id : {kDeleteItem, kImportItem, kRenameItem, kExportItem})
    if (CDialogItemRef* item = GetItem(id)) item->AddListener(this);
  BuildList();
  UpdateButtons();
}

void CStyleDialog::ListenToMessage(SInt32 message, void* parameter) {
  if (message != kYORMItemHitMessage || parameter == nullptr) return;
  switch (static_cast<CDialogItemRef*>(parameter)->GetItemID()) {
    case kOKItem: HandleSaveItem(); break;
    case kListItem: HandleListItem(false); break;
    case kRenameItem: HandleRenameItem(); break;
    case kDeleteItem: HandleDeleteItem(); break;
    case kApplyItem: HandleApplyItem(); break;
    case kImportItem: HandleImportItem(); break;
    case kExportItem: HandleExportItem(); break;
    default: break;
  }
}

void CStyleDialog::Close(bool cancelled) {
  if (cancelled) {
    // Deleted, renamed and imported styles were changed in the store itself, so a cancel has to
    // undo them there.
    if (mStyles != nullptr) mStyles->Revert();
    // The effects dialog gets back what it had before the first Apply.
    if (mSavedSettings != nullptr) ApplyToEffectsDialog(*mSavedSettings);
  }
  CDialogRef::Close(cancelled);
}

bool CStyleDialog::ApplyToEffectsDialog(const CEffectSettings& settings) {
  if (mEffectsDialog == nullptr) return false;
  auto* tab = dynamic_cast<EffectsTabDialog*>(mEffectsDialog->GetDialogRef());
  if (tab == nullptr) return false;
  // The canvas may follow the applied effects for this one change.
  const bool update = mEffectsDialog->GetUpdateCanvasSize();
  mEffectsDialog->SetUpdateCanvasSize(true);
  // The flag is put back on both ways out; otherwise an exception would leave the effects dialog
  // resizing the canvas on later changes.
  try {
    tab->ApplyEffects(settings);
  } catch (...) {
    mEffectsDialog->SetUpdateCanvasSize(update);
    throw;
  }
  mEffectsDialog->SetUpdateCanvasSize(update);
  return true;
}

// Finishes what HandleRenameItem began. The old name comes from the store's last used name, which
// was set before the child dialog opened, and other kinds of child dialog drop out at the cast.
void CStyleDialog::ChildDialogBossIsClosing(CDialogBoss* child) {
  if (child == nullptr || mStyles == nullptr || mList == nullptr) return;
  auto* names = dynamic_cast<CNameStyleDialog*>(child->GetDialogRef());
  if (names == nullptr) return;
  auto* field = dynamic_cast<CTextEdit*>(names->GetItem(kNameFieldItem));
  if (field == nullptr) return;
  std::string oldName;
  mStyles->GetLastUsedStyleName(oldName);
  const std::string newName = field->GetText();
  // A style keeps a name: an empty one (confirmed without an edit) renames
  // nothing, and neither does the style's own name.
  if (newName.empty() || newName == oldName) return;
  mStyles->RenameStyle(oldName, newName);
  // The row's text must follow the store, because later lookups such as
  // GetEffectSettingsFromSelection ask for the style by that text.
  if (mList->GetSelectedEntryCount() > 0) mList->GetSelectedEntry(1)->SetText(newName);
  SelectEntryByName(newName);
  SortOnce(*mList);
}

// Refills the list from the store. A row's place need not match the style's index afterwards, so
// no other method may use one for the other.
void CStyleDialog::BuildList() {
  if (mList == nullptr || mStyles == nullptr) return;
  mList->RemoveAllEntries();
  for (SInt32 i = 0; i < mStyles->GetStyleCount(); ++i)
    mList->AddEntry(new CListEntry(mList, mStyles->GetStyle(i).GetName()), false);
}

// Delete and Export work on several styles, Apply and Rename on exactly one: with three rows
// selected only the first two are enabled.
void CStyleDialog::UpdateButtons() {
  const SInt32 selected = mList != nullptr ? mList->GetSelectedEntryCount() : 0;
  auto enable = [this](SInt32 id, bool on) {
    if (CDialogItemRef* item = GetItem(id)) item->Enable(on ? 1 : 0);
  };
  enable(kDeleteItem, selected > 0);
  enable(kExportItem, selected > 0);
  enable(kApplyItem, selected == 1);
  enable(kRenameItem, selected == 1);
  // The keyboard target may be an item that was just disabled; the list takes over so that keys
  // still have somewhere to go.
  CDialogItemRef* target = GetTarget();
  if (mList != nullptr && (target == nullptr || !target->IsEnabled())) SetTarget(mList, true);
}

// Entries count from 1 and FindEntry gives 0 for an unknown name, in which case the present
// selection stays.
void CStyleDialog::SelectEntryByName(const std::string& name) {
  if (mList == nullptr) return;
  CListEntry probe(mList, name);
  const SInt32 index = mList->FindEntry(probe);
  if (index == 0) return;
  mList->SelectAll(false);
  mList->SelectEntry(index, true);
}

// Leaves `out` untouched and returns false unless exactly one row is selected.
bool CStyleDialog::GetEffectSettingsFromSelection(CEffectSettings& out) const {
  if (mList == nullptr || mStyles == nullptr || mList->GetSelectedEntryCount() != 1) return false;
  out = mStyles->GetStyle(mList->GetSelectedEntry(1)->GetText());
  return true;
}

void CStyleDialog::ClearPreview() {
  if (mPreview != nullptr) mPreview->AttachPreviewDrawer(nullptr);
  mSampleDrawer.reset();
  mSampleEngine.reset();
  if (mPreview != nullptr) mPreview->Invalidate(-2);
}

void CStyleDialog::BuildPreview(const CEffectSettings& style) {
  ClearPreview();
  if (mPreview == nullptr) return;
  CRect bounds;
  mPreview->GetBoundsRect(bounds);
  // A preview of 102 by 82 gets a background of 100 by 80 and a shape of 51 by 41, moved to 25, 20
  // (25.5 and 20.5 cut to whole pixels).
  const double w = bounds.Width(), h = bounds.Height();
  // A sample needs at least one pixel inside the frame.
  if (!(w - 2 >= 1) || !(h - 2 >= 1)) return;

  CColorInfo colour;
  GetColorInfo(kSampleColourID, kBackgroundShade, &colour, kImageModeDefault);
  CRasterPixelEngine background(SampleInfo(w - 2, h - 2), colour);
  auto engine = std::make_unique<CImageEngine>();
  CMatrix identity;
  engine->Initialise(&background, identity, nullptr);
  engine->SetChequerboardOn(false);
  engine->SetCheckerboardColor(255, 255, 255);
  engine->SetAltCheckerboardColor(255, 255, 255);
  engine->SetTileCaching(true);
  // Tiles may be as large as the background, so one tile can cover the sample.
  engine->SetMaximumTileWidth(SInt32(w - 2));
  engine->SetMaximumTileHeight(SInt32(h - 2));
  engine->SetUpdateScaledPreview(false);

  CColorInfo shapeColour;
  GetColorInfo(kSampleColourID, kShapeShade, &shapeColour, kImageModeDefault);
  CRasterPixelEngine shape(SampleInfo(w * 0.5, h * 0.5), shapeColour);
  CMatrix matrix;
  const CLayerID layer = engine->AddLayer(&shape, matrix, 0, nullptr);
  engine->MoveLayerTo(layer, SInt32(w * 0.25), SInt32(h * 0.25));
  // The engine gets a collection of its own, because the style passed in by HandleListItem is a
  // local that ends with that call. A style without effects shows the plain shape.
  if (const CLayerEffectsCollection* effects = style.GetLayerEffects())
    engine->SetLayerEffects(layer, new CLayerEffectsCollection(*effects));

  // The engine is stored only when complete: had a step above thrown, ClearPreview would have left
  // the sample empty and not half built.
  mSampleEngine = std::move(engine);
  mSampleDrawer = std::make_unique<CPixelEngineDrawer>(mSampleEngine.get());
  mSampleDrawer->SetAsynchronousState(false);
  mPreview->AttachPreviewDrawer(mSampleDrawer.get());
  mPreview->Invalidate(-2);
}

void CStyleDialog::HandleSaveItem() {
  if (mStyles != nullptr) mStyles->Save();
}

void CStyleDialog::HandleListItem(bool) {
  UpdateButtons();
  CEffectSettings style;
  if (GetEffectSettingsFromSelection(style)) BuildPreview(style);
  else ClearPreview();
}

void CStyleDialog::HandleRenameItem() {
  if (mList == nullptr || mStyles == nullptr || mList->GetSelectedEntryCount() == 0) return;
  // The name is left in the store for ChildDialogBossIsClosing, which reads it back as the old
  // name.
  mStyles->SetLastUsedStyleName(mList->GetSelectedEntry(1)->GetText());
  OpenChildDialogBoss(kModalBossClass, CNameStyleDialog::kClassID);
}

void CStyleDialog::HandleDeleteItem() {
  if (mList == nullptr || mStyles == nullptr) return;
  const SInt32 selected = mList->GetSelectedEntryCount();
  SInt32 position = 0;
  // Goes from the last selected row to the first, so that removing one does not renumber those
  // still to come. With rows 3 and 5 of 6 selected, 5 goes first, then 3, and `position` becomes
  // 2, the row above the first one removed.
  for (SInt32 i = selected; i >= 1; --i) {
    CListEntry* entry = mList->GetSelectedEntry(i);
    // The name is copied before the entry is removed, since the store still needs it afterwards.
    const std::string name = entry->GetText();
    if (i == 1) position = mList->GetEntryIndex(entry) - 1;
    mList->RemoveEntry(entry);
    mStyles->DeleteStyle(name);
  }
  const SInt32 count = mList->GetEntryCount();
  // Deleting row 1 gives position 0, raised to 1; an emptied list brings it down to 0 and nothing
  // is selected.
  if (position <= 0) position = 1;
  if (position > count) position = count;
  if (count > 0) mList->SelectEntry(position, true);
  mList->Invalidate(0);
  HandleListItem(false);
}

void CStyleDialog::HandleApplyItem() {
  if (mEffectsDialog == nullptr || mList == nullptr || mStyles == nullptr) return;
  CEffectSettings style;
  if (!GetEffectSettingsFromSelection(style)) return;
  // Checked before the settings are saved, so that a failed Apply does not leave a saved state for
  // Cancel to put back.
  if (dynamic_cast<EffectsTabDialog*>(mEffectsDialog->GetDialogRef()) == nullptr) return;
  // Only the first Apply saves: after three of them Cancel still returns to the state before the
  // first.
  if (mSavedSettings == nullptr) {
    const CEffectSettings* current = mEffectsDialog->GetEffectSettings();
    mSavedSettings = std::make_unique<CEffectSettings>(current != nullptr ? *current : CEffectSettings());
  }
  ApplyToEffectsDialog(style);
}

void CStyleDialog::HandleImportItem() {
  if (mList == nullptr || mStyles == nullptr) return;
  std::vector<std::string> names;
  if (!mStyles->Import(names)) return;
  mList->SelectAll(false);
  for (const std::string& name : names) {
    auto entry = std::make_unique<CListEntry>(mList, name);
    // The search also sees rows added earlier in this loop, so a name that comes twice gets one
    // row. For a known name the unused entry is freed by its unique_ptr; otherwise the list takes
    // it over.
    if (mList->FindEntry(*entry) != 0) continue;
    CListEntry* added = entry.release();
    mList->AddEntry(added, false);
    added->Select(true);
  }
  mList->SetScrollValue(1);
  SortOnce(*mList);
  mList->Invalidate(0);
  HandleListItem(false);
}

void CStyleDialog::HandleExportItem() {
  if (mList == nullptr || mStyles == nullptr) return;
  const SInt32 selected = mList->GetSelectedEntryCount();
  if (selected == 0) return;
  std::vector<std::string> names;
  for (SInt32 i = 1; i <= selected; ++i) names.push_back(mList->GetSelectedEntry(i)->GetText());
  mStyles->Export(names);
}

