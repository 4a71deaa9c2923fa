// The base of the two tabs of the module's floating palette (the layer list
// and the composite preview): binds the tab to the module's controller,
// shows a small busy indicator in the tab's top right corner while the
// controller runs a long update (and keeps the window responsive by running
// the event loop at every step), keeps the tab's tool tips in step with the
// host's tool-tip preference, and gives the tab a fly-out menu whose items
// the tab brings up to date just before it drops down.
#pragma once

#include "dialogs/CDialogRef.h"
#include "dialogs/CPopUpMenu.h"
#include "toolbox/Controls.h"

class CPageItemIEController;
class KelvanePalette;

// The fly-out menu button of a palette tab.
class CFlyOutMenu : public CFlyOutPopUp {
public:
  CFlyOutMenu(KelvanePalette* palette, SInt32 menuID);
  ~CFlyOutMenu() override;

  // Lets the owning tab enable and check the items first.
  void UpdateMenu() override;

  KelvanePalette* GetPalette() const { return mPalette; }

private:
  KelvanePalette* mPalette;
};

class KelvanePalette : public CDialogRef {
public:
  // Message codes of the controller's long updates.
  enum : SInt32 { kBusyBegins = 101010, kBusyStep = 101011, kBusyEnds = 101012 };
  // Size limits of a palette tab.
  static constexpr SInt32 kMinWidth = 208;
  static constexpr SInt32 kMinHeight = 100;
  static constexpr SInt32 kMaxSize = 32000;
  // The busy indicator: 16 x 16, its left edge this far from the tab's
  // right edge.
  static constexpr SInt32 kBusySize = 16;
  static constexpr SInt32 kBusyRightOffset = 32;

  explicit KelvanePalette(OpaqueWindowPtr* window);
  explicit KelvanePalette(LStream* stream);
  ~KelvanePalette() override;

  void ListenToMessage(SInt32 message, void* data) override;
  void InitSelf() override;
  void DestroySelf() override;
  void Size(SInt32 width, SInt32 height) override;

  virtual void UpdateFlyoutMenu(CFlyOutPopUp* menu);
  virtual void BeginBusyTime(CDrawer& drawer);
  virtual void BusyTime(CDrawer& drawer);
  virtual void EndBusyTime(CDrawer& drawer);
  virtual void InitBusyTimeResources();
  virtual void DeleteBusyTimeResources();

  CPageItemIEController* GetController() const { return mController; }
  ControlRef GetBusyControl() const { return mBusyControl; }

protected:
  // The left edge of the busy indicator for the tab's present bounds.
  SInt32 BusyLeft() const;
  // Whether the tab's window is shown.
  bool IsWindowShown() const;
  // Deletes the tab's fly-out menu, which the tab owns.
  void ReleaseFlyOutMenu();
  // Whether an item-hit message's data is the tab's fly-out menu.
  bool IsFlyOutMenu(const void* data) const;

  CPageItemIEController* mController = nullptr;
  ControlRef mBusyControl = nullptr;
};
