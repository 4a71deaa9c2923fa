// The base of the five tabs of the modal effects dialog.  A tab is the item
// container of one page of the dialog, built from its dialog resource.  The
// base owns what every tab shares: the OK, Cancel and Preview items, the
// effect's on/off check box, the fly-out menu of effect styles, live preview
// of the edits, verification of the edit fields, the conversion between
// preview pixels and the output-resolution units the fields show, and the
// dragging of a shadow in the palette's preview.
//
// Items every tab's resource keeps:
//   1 OK (default), 2 Cancel, 3 Preview check box, 4 the lower edge of the
//   area redrawn when tabs change, 5 the effect's check box, 6 to N - 1 the
//   effect's items, N (the last) the panel frame.
#pragma once

#include "dialogs/CDialogRef.h"
#include "effects/EffectTypes.h"
#include "foundation/CPoint.h"
#include "pixels/PixelMode.h"

class CColorInfo;
class CDialogBoss;
class CDialogItemRef;
class CFrame;
class CLayerEffectsCollection;
class CEffectSettings;
class CPageItemIEController;
class CPreviewItem;
class CTrackerRef;
class EffectsDialogBoss;
struct OpaqueWindowPtr;

// Items of the blend-mode pop-up (1 to 21) to blend modes; entry 0 belongs
// to no item, and the separators stand at 17 (which no item can choose).
extern const TBlendMode gBlendMenuMap[22];
constexpr SInt32 kBlendMenuItemCount = 21;

class EffectsTabDialog : public CDialogRef {
public:
  // Items shared by every tab.
  enum : SInt32 {
    kOKItem = 1,
    kCancelItem = 2,
    kPreviewItem = 3,
    kRedrawEdgeItem = 4,
    kEnableItem = 5,
    kFirstPanelItem = 6,
  };
  // The fly-out menu: its two fixed items, then a separator and the styles.
  enum : SInt32 { kFlyOutMenuID = 20600, kNewStyleMenuItem = 1, kEditStylesMenuItem = 2, kFirstStyleMenuItem = 4 };
  // The longest distance a shadow can be dragged to, in either direction.
  static constexpr double kMaxDragDistance = 288;

  explicit EffectsTabDialog(OpaqueWindowPtr* window);
  explicit EffectsTabDialog(LStream* stream);
  ~EffectsTabDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  void InitSelf() override;
  void Close(bool cancelled) override;
  bool Verify() override;
  bool Verify(const CDialogItemRef* item) override;
  void Destroy() override;
  void ChildDialogBossIsClosing(CDialogBoss* child) override;

  virtual void UpdateFlyOutMenu();
  virtual bool EffectTracking(CTrackerRef& tracker, const CPreviewItem* preview);
  virtual CEffectSettings* GetEffectSettings() const;
  virtual void SetEffectSettings(const CEffectSettings& settings);
  virtual void ApplyEffects(const CEffectSettings& settings);
  virtual CFrame* GetPanelFrame() = 0;
  virtual void Apply(SInt32 item) = 0;
  virtual void ActivateEffect(bool on) = 0;
  virtual void InitSettings();
  virtual void HandleFlyOutMenuItem();
  virtual void ActivatePreview(bool on);
  virtual bool IsEditItemInRange(SInt32 item) const;
  virtual void EnablePanelItems(bool on);
  virtual void EnablePanelItem(SInt32 id, bool on);
  virtual bool SetAngleAndDistance(CEffectSettings& settings, double angle, double distance);
  virtual void GetAngleAndDistance(const CEffectSettings& settings, double& angle, double& distance) const;
  virtual void KnockOutApplyItem() const;

  // A size or distance held in preview pixels as the fields show it: in
  // pixels at the output resolution, rounded to the nearest whole number
  // (so that a typed whole number reads back as typed).
  static double AdjustValueForUI(double value);
  // A field's value back into preview pixels: the value rounded half away
  // from zero, times the preview resolution over the output resolution.
  static double NormalizeValue(double value);

  // The new angle and distance of a drag by (dx, dy) preview pixels from
  // the shadow's origin: the angle in degrees from 0 up to 360 (0 puts the
  // shadow to the left, 90 below), the distance the length of (dx, dy).
  static void DragToAngleAndDistance(double dx, double dy, double& angle, double& distance);

  // Applies the settings with the dialog's update-canvas-size flag raised
  // for that one call.
  void ApplyWithCanvasFlag(const CEffectSettings& settings);
  // Runs Apply(item) with the dialog's update-canvas-size flag raised.
  void ApplyItemWithCanvasFlag(SInt32 item);

  CPageItemIEController* GetController() const { return mController; }
  EffectsDialogBoss* GetEffectsBoss() const { return mEffectsBoss; }
  bool IsDestroyed() const { return mIsDestroyed; }
  SInt32 GetDragOffsetX() const { return mDragOffsetX; }
  SInt32 GetDragOffsetY() const { return mDragOffsetY; }

protected:
  // The pixel mode of the module's preferences (RGB without a main object).
  static PixelMode PreferencesPixelMode();
  // The working settings' effect set, null when there is none.
  CLayerEffectsCollection* GetLayerEffects() const;
  void ReleaseFlyOutMenu();

  CPageItemIEController* mController = nullptr;
  EffectsDialogBoss* mEffectsBoss = nullptr;
  SInt32 mDragOffsetX = 0;
  SInt32 mDragOffsetY = 0;
  CFrame* mPanelFrame = nullptr;
  bool mIsDestroyed = false;
  CPoint mDragAnchor;
};
