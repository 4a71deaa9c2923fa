// The layer-list tab of the module's floating palette: one row per layer of
// the controller's image, topmost first.  The user selects layers (the
// selection is the controller's set of active layers), switches their
// visibility, sets the blend mode and opacity of the selected layers, and
// reaches the layer commands through the fly-out menu, a contextual menu on
// the rows and the list's action bar.
#pragma once

#include <string>
#include <vector>

#include "engine/EngineIdentifiers.h"
#include "module/ui/KelvanePalette.h"

class CListAction;
class CPageItemEntry;
class CPopUpListAction;
class CPopUpMenu;
class CShadowListBox;
class CShadowListEntry;

class CreateTabDialog : public KelvanePalette {
public:
  static constexpr UInt32 kClassID = 'ctab';
  static constexpr SInt32 kDialogID = 20000;
  // Dialog items.
  enum : SInt32 { kBlendModeItem = 1, kOpacityLabelItem = 2, kOpacityItem = 3, kListItem = 4 };
  // Menus.
  static constexpr SInt32 kFlyOutMenuID = 22100;
  static constexpr SInt32 kContextualMenuID = 22300;
  static constexpr SInt32 kStylesMenuID = 20700;

  explicit CreateTabDialog(LStream* stream);
  explicit CreateTabDialog(OpaqueWindowPtr* window);
  ~CreateTabDialog() override;

  void ListenToMessage(SInt32 message, void* data) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  void DestroySelf() override;
  bool Verify(const CDialogItemRef* item) override;
  using KelvanePalette::Verify;
  void Size(SInt32 width, SInt32 height) override;
  void Activate() override;
  void ChildDialogBossIsClosing(CDialogBoss* boss) override;
  bool Track(CTrackerRef& tracker) override;
  void UpdateFlyoutMenu(CFlyOutPopUp* menu) override;

  // ---- rows, layers and page entries ----
  SInt32 GetLayerIndex(SInt32 row) const;
  CLayerID GetLayerID(SInt32 row) const;
  CShadowListEntry* CreateListEntry();
  CShadowListBox* GetListBox() const { return mListBox; }
  CPopUpMenu* GetContextualMenu() const { return mContextualMenu; }
  CPopUpListAction* GetStylesAction() const { return mStylesAction; }
  CListAction* GetAddAction() const { return mAddAction; }
  CListAction* GetRemoveAction() const { return mRemoveAction; }
  CListAction* GetSaveAction() const { return mSaveAction; }
  bool IsBlendModeMixed() const { return mMixedBlendMode; }
  bool IsEditingEffects() const { return mEditingEffects; }

  // ---- panel ----
  void UpdatePanel();
  void UpdateActiveLayers();
  void SelectActiveLayers();
  void SelectAll(bool select);
  void UpdateBlendModeMenu();
  void UpdateOpacityMenu();
  void CalcPreviewSize(CPoint& size) const;
  void SetListPreviewArea();

  // ---- handlers ----
  void HandleListItem(bool doubleClick);
  void HandleBlendMenuItem();
  void HandleOpacityEditItem();
  void HandleFlyOutMenuItem();
  void HandleContextualMenuItem(SInt32 item);
  void HandleListAction(CListAction* action);
  void HandleListActionMenu(const CPopUpListAction* action);
  void HandleItemLayerAddedMsg(const std::vector<SInt32>* boxes);
  void HandleItemLayerDeletedMsg(const std::vector<SInt32>* boxes);
  void HandleItemLayerChangedMsg(const std::vector<SInt32>* boxes);
  void HandleLayerEffectChangedMsg();
  void HandleImageChangedMsg();
  void HandleImageDeletedMsg();
  void HandleListEntryEyeClickedMsg(CShadowListEntry* row);
  void HandleListEntryBrushClickedMsg(CShadowListEntry* row);
  void UpdateContextualMenu();

  // ---- commands ----
  void CutEffect();
  void CopyEffect();
  void PasteEffect();
  void ClearEffect();
  void CreateEffect();
  void OpenPreferenceDialog();
  void NameLayer();
  void GotoItem();
  void JoinItem();
  void SplitItem();
  void RemoveLayer();
  void SetThumbNailSize(SInt32 size);

private:
  // The row (1-based) showing the layer of the box, or 0.
  SInt32 FindRowOfBox(SInt32 box) const;
  // The controller's page entry of a row's layer, or null.
  CPageItemEntry* GetRowEntry(SInt32 row) const;
  // The valid layer ids of the selected rows, in selection order.
  std::vector<CLayerID> SelectedLayerIDs() const;

  CShadowListBox* mListBox = nullptr;
  CPopUpMenu* mContextualMenu = nullptr;
  bool mMixedBlendMode = false;
  CPopUpListAction* mStylesAction = nullptr;
  CListAction* mAddAction = nullptr;
  CListAction* mRemoveAction = nullptr;
  CListAction* mSaveAction = nullptr;
  bool mEditingEffects = false;
};
