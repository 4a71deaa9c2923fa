// The effect styles dialog: the list of the module's named effect styles, a
// sample of the selected style's effects, and Rename, Delete, Import and
// Export (and Apply, when the effects dialog opened it).  Changes to the
// store are saved by OK and undone by Cancel.
#pragma once

#include <memory>
#include <string>

#include "dialogs/CDialogRef.h"

class CListBox;
class CPreviewItem;
class CImageEngine;
class CPixelEngineDrawer;
class CEffectSettings;
class EffectsDialogBoss;
template <class T>
class TStyleObj;

class CStyleDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'styl';
  static constexpr SInt32 kDialogID = 21600;

  // Items of dialog 21600.
  enum : SInt32 {
    kOKItem = 1,
    kCancelItem = 2,
    kListItem = 3,
    kSampleItem = 4,
    kRenameItem = 5,
    kDeleteItem = 6,
    kApplyItem = 7,
    kImportItem = 8,
    kExportItem = 9,
  };

  explicit CStyleDialog(OpaqueWindowPtr* window);
  explicit CStyleDialog(LStream* stream);
  ~CStyleDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  void Close(bool cancelled) override;
  void ChildDialogBossIsClosing(CDialogBoss* child) override;

  void BuildList();
  void UpdateButtons();
  void SelectEntryByName(const std::string& name);
  bool GetEffectSettingsFromSelection(CEffectSettings& out) const;
  void BuildPreview(const CEffectSettings& style);
  void ClearPreview();

  void HandleSaveItem();
  void HandleListItem(bool unused);
  void HandleRenameItem();
  void HandleDeleteItem();
  void HandleApplyItem();
  void HandleImportItem();
  void HandleExportItem();

  CListBox* GetList() const { return mList; }
  CPreviewItem* GetSample() const { return mPreview; }
  // The sample picture of the selected style, null when none is shown.
  const CImageEngine* GetSampleEngine() const { return mSampleEngine.get(); }
  // Whether the effects dialog opened this one.
  bool HasEffectsDialog() const { return mEffectsDialog != nullptr; }

private:
  // Shows the settings in the effects dialog's current tab (which applies
  // them live when its preview is on); false without such a tab.
  bool ApplyToEffectsDialog(const CEffectSettings& settings);

  TStyleObj<CEffectSettings>* mStyles = nullptr;
  CListBox* mList = nullptr;
  CPreviewItem* mPreview = nullptr;
  std::unique_ptr<CImageEngine> mSampleEngine;
  std::unique_ptr<CPixelEngineDrawer> mSampleDrawer;
  EffectsDialogBoss* mEffectsDialog = nullptr;
  // The effects dialog's settings as they were before the first Apply.
  std::unique_ptr<CEffectSettings> mSavedSettings;
};
