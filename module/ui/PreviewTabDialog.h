// The preview tab of the module's floating palette: the composite image of
// the current layers, zoomed and scrolled by the user, with a zoom field, a
// button that adds the current box as a layer and one that saves the image
// and places it.  Clicks in the preview drag the selected layers, or zoom
// with the Control key or the host's zoom tool; while the effects dialog is
// open they belong to that dialog.
#pragma once

#include "dialogs/CButtons.h"
#include "dialogs/CEditableListPopUp.h"
#include "dialogs/CPreviewItem.h"
#include "foundation/CPoint.h"
#include "module/ui/KelvanePalette.h"

class EffectsDialogBoss;

// The preview itself.
class KelvanePreviewItem : public CPreviewItem {
public:
  KelvanePreviewItem(CDialogRef* dialog, const CRect& bounds);
  ~KelvanePreviewItem() override;
  void Draw() override;
};

// The preview scale and scroll ratios of the last time the tab closed (0:
// fitted), kept for the life of the module.
extern double gPreviewScale;
extern CPoint gScrollRatio;

class PreviewTabDialog : public KelvanePalette {
public:
  static constexpr UInt32 kClassID = 'ptab';
  static constexpr SInt32 kDialogID = 20100;
  enum : SInt32 {
    kPreviewItem = 1,
    kScaleItem = 2,
    kAddLayerItem = 3,
    kPlaceItem = 4,
    kVerticalScrollItem = 5,
    kHorizontalScrollItem = 6,
    kGrowItem = 7,
  };
  static constexpr SInt32 kFlyOutMenuID = 22000;
  static constexpr SInt32 kScaleMenuID = 22200;
  // Pixels per scroll step.
  static constexpr SInt32 kScrollStep = 10;
  // Screen scales the user may choose.
  static constexpr double kMinScreenScale = 0.1;
  static constexpr double kMaxScreenScale = 16;
  static constexpr double kZoomScreenStep = 0.25;
  // Cursors.
  enum : SInt32 { kPanCursor = 21000, kNoZoomCursor = 21100, kZoomInCursor = 21200, kZoomOutCursor = 21300 };

  // The zoom field with its menu of scales.
  class CScaleMenu : public CEditableListPopUp {
  public:
    CScaleMenu(CDialogRef* dialog, const CRect& bounds);
    ~CScaleMenu() override;
    void Draw() override;
    bool GetTextValue(double& value) const override;
    void SetTextValue(double imageScale) override;
    void Verify() const override;

  private:
    mutable bool mVerifying = false;
  };

  // The two action buttons.
  class CActionButton : public CPicturePushButton {
  public:
    CActionButton(CDialogRef* dialog, const CRect& bounds, SInt32 iconID);
    ~CActionButton() override;
    bool PreDrawControl(CDrawer* drawer) override;
  };

  explicit PreviewTabDialog(LStream* stream);
  explicit PreviewTabDialog(OpaqueWindowPtr* window);
  ~PreviewTabDialog() override;

  void ListenToMessage(SInt32 message, void* data) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  void DestroySelf() override;
  bool Verify(const CDialogItemRef* item) override;
  using KelvanePalette::Verify;
  void Size(SInt32 width, SInt32 height) override;
  void BeginDrawHilitedWindow(bool) const override;
  void EndDrawHilitedWindow(bool) const override;
  bool Track(CTrackerRef& tracker) override;
  bool AdjustCursor(CTrackerRef& tracker) override;
  void UpdateFlyoutMenu(CFlyOutPopUp* menu) override;

  double Screen2ImageScale(double scale) const;
  double Image2ScreenScale(double scale) const;
  bool IsImageFitToWindow() const { return mFitToWindow != 0; }
  void ScaleImage(double scale) const;
  void ScaleImage(double scale, const CPoint& point) const;
  void AdjustScrollbars() const;
  void UpdatePreview() const;
  void UpdatePanel() const;

  void HandleScaleEditItem();
  void HandleAddLayerItem();
  void HandlePlaceItem();
  void HandleVerticalScrollBar();
  void HandleHorizontalScrollBar();
  void HandleFlyOutMenuItem();
  void OpenPreferenceDialog();
  void HandleImageChangedMsg();
  void HandleImageDeletedMsg();
  void HandleBeginEffectEditingMsg();
  void HandleEndEffectEditingMsg();
  void DocumentHasChanged();
  void CurdocHasChanged();
  void CurboxHasChanged();

  KelvanePreviewItem* GetPreviewItem() const { return mPreviewItem; }
  bool IsEditingEffects() const { return mEffectEditing; }

private:
  // The preview offset that the two scroll bars' values stand for.
  void SetOffsetFromScrollbars() const;
  // Draws the preview after a scroll, at once when the host asks for it.
  void DrawAfterScroll() const;
  // The zoom cursor for the present scale and modifiers.
  static SInt32 ZoomCursor(const CPreviewItem& preview, bool zoomOut);
  // The open effects dialog, or null.
  static EffectsDialogBoss* OpenEffectsDialog();

  mutable SInt32 mFitToWindow = 0;
  KelvanePreviewItem* mPreviewItem = nullptr;
  EffectsDialogBoss* mTrackingEffectsDialog = nullptr;
  bool mZoomDrag = false;
  bool mEffectEditing = false;
};
