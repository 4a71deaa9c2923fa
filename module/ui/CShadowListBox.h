// The layer list of the palette's layer tab and its rows.  A row stands for
// a position, not for a layer: row r of n shows layer index n - r (layers
// counted from 0 at the bottom), found through the module's controller each
// time, so rows stay right when the tab only adds or removes rows to match
// the layer count.  A row shows an eye toggle (layer visible), a brush
// toggle (content visible), a thumbnail, the layer's name and an indicator
// when the layer has effects.
#pragma once

#include "dialogs/CPSListEntry.h"
#include "dialogs/CResizableListBox.h"
#include "engine/EngineIdentifiers.h"
#include "foundation/LBroadcaster.h"

class CPageItemIEController;

class CShadowListBox : public CResizableListBox {
public:
  CShadowListBox(CDialogRef* dialog, const CRect& bounds);
  ~CShadowListBox() override;

  void Draw() override;
  void CalculateScrollbarRect(CRect& r) const override;

  void InvalidateControls() const;
  void InvalidatePreviews() const;
  // Whether the screen point lies on the text or indicator part of a row;
  // `row` is that row, or 0 when it is selected already (or none is hit).
  bool PointInSelectableArea(CPoint pt, SInt32& row) const;
};

class CShadowListEntry : public CPSListEntry, public LBroadcaster {
public:
  // Messages to the tab: toggle the layer's visibility or content
  // visibility (parameter: the row).
  enum : SInt32 { kEyeClicked = 103000, kBrushClicked = 103001 };
  static constexpr SInt32 kControlAreaWidth = 45;
  static constexpr SInt32 kIndicatorAreaWidth = 12;
  // Width of each toggle's click zone in the control area.
  static constexpr SInt32 kToggleZoneWidth = 22;
  static constexpr SInt32 kEffectsIconID = 20000;
  static constexpr SInt32 kEyeIconID = 20100;
  static constexpr SInt32 kObjectIconID = 20200;

  CShadowListEntry(CListBox* list, const std::string& text);
  ~CShadowListEntry() override;

  bool Track(CTrackerRef& tracker) override;
  void DrawEntryPreview(const CRect& area) override;
  void DrawEntryControls(const CRect& area) override;
  void DrawEntryIndicators(const CRect& area) override;
  void DrawEntryText(const CRect& area, bool emphasized) override;
  using CPSListEntry::DrawEntryText;

  CIconHandle GetEyeIcon();
  CIconHandle GetObjectIcon();
  CIconHandle GetEffectsIcon();
  CLayerID GetLayerID() const;
  bool GetVisibleState() const;
  bool GetLayerContentVisibleState() const;
  void SetVisibleState(bool visible);
  void SetLayerContentVisibleState(bool visible);
  void SelectPageItem() const;
  void InvalidateControls() const;
  void InvalidatePreview() const;
  bool PointInSelectableArea(const CPoint& pt);

  // Whether the row's item is related to the host's current box: it is the
  // box, the box's group or one of the groups above it, or a member of the
  // current group.
  bool IsRelatedToCurrentBox() const;

private:
  CIconHandle mEyeIcon = nullptr;
  CIconHandle mObjectIcon = nullptr;
  CIconHandle mEffectsIcon = nullptr;
};
