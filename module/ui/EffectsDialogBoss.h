// The modal, tabbed effects dialog ('ebos'): five tabs (outer shadow, inner
// shadow, outer glow, inner glow, bevel and emboss) that edit one working
// copy of the chosen layers' effect settings.  The window keeps each chosen
// layer's settings as they were when it opened, so that Cancel can put them
// back, the preview state (edits shown live on the layers) and the
// update-canvas-size flag (whether a live apply may fit the image's canvas
// to the effects).  It tells the page-item controller when editing begins
// and ends, and passes drags in the palette's preview to the shown tab.
#pragma once

#include <map>
#include <memory>

#include "dialogs/XTabbedDialogBoss.h"
#include "engine/EngineIdentifiers.h"
#include "foundation/LHandleStream.h"
#include "module/styles/CEffectSettings.h"

class CPageItemIEController;
class CPreviewItem;
class CTrackerRef;

class EffectsDialogBoss : public XModalTabbedDialogBoss {
public:
  static constexpr UInt32 kClassID = 'ebos';
  // Paired with the class id, the dialog id names the effects window
  // command of the host interface.
  static constexpr SInt32 kDialogID = 29800;
  // The string (list 20200) of the window's title.
  static constexpr SInt32 kTitleStrings = 20200;
  static constexpr SInt32 kTitleIndex = 10;

  // The class registry's constructor; the stream is not read.
  explicit EffectsDialogBoss(LStream* stream);
  ~EffectsDialogBoss() override;

  void Init() override;
  void Init(LStream& stream) override;
  UInt32 GetClassID() const override { return kClassID; }

  virtual bool EffectTracking(CTrackerRef& tracker, const CPreviewItem* preview);
  virtual bool GetPreviewState() const { return mPreviewState; }
  virtual void SetPreviewState(bool on) { mPreviewState = on; }
  virtual bool GetUpdateCanvasSize() const { return mUpdateCanvasSize; }
  virtual void SetUpdateCanvasSize(bool on) { mUpdateCanvasSize = on; }
  virtual CEffectSettings* GetEffectSettings() const { return mEffectSettings.get(); }
  virtual void SetEffectSettings(const CEffectSettings& settings);
  virtual void ResetEffects();
  void ChangeTab(SInt32 index) override;

  // The boss stream of the window: the first tab's class id, the title, the
  // count of further tabs and their class ids.  The caller owns it; its
  // marker stands at 0.
  static LHandleStream* GetBossStream();
  // Registers the window with the class registry as a host-bound boss (the
  // host opens it through the effects window command).
  static void RegisterClass();

  CPageItemIEController* GetController() const { return mController; }
  const std::map<CLayerID, CEffectSettings>& GetOriginalEffects() const { return mOriginalEffects; }

protected:
  // For a derived class, which builds the virtual boss base from the same
  // boss stream first; the tabbed part reads on from there.
  EffectsDialogBoss(LHandleStream& bossStream, bool derived);

private:
  explicit EffectsDialogBoss(std::unique_ptr<LHandleStream> bossStream);
  void SetUp();

  CPageItemIEController* mController = nullptr;
  std::unique_ptr<CEffectSettings> mEffectSettings;
  std::map<CLayerID, CEffectSettings> mOriginalEffects;
  bool mPreviewState = true;
  bool mUpdateCanvasSize = false;
};
