// A horizontal bar, optionally with tick marks, holding small triangular
// sliders that the user drags along it.  Every slider maps its pixel
// position on the bar to an integer value of the bar's range; a slider can
// be held between two neighbours so that several sliders keep their order.
// While a slider is dragged the bar broadcasts 1000 for every new position,
// and 1001 when the mouse button is released after a press on the bar.
#pragma once

#include <vector>

#include "dialogs/CDialogItemRef.h"

class CSliderBar;

// The bar's message when the mouse is released after a press on it.
enum : SInt32 { kYORMSliderReleasedMessage = 1001 };

class CSliderControl {
public:
  enum eControlShade : SInt32 {
    kControlShadeTheme = 0,
    kControlShadeSolid = 1,
    kControlShadeHatched = 2,
    kControlShadeHollow = 3,
  };

  // A slider of `bar` (which must not be null), with the bar's range as its
  // range and limits, placed at `value`.  The bar does not own it until it
  // is added (CSliderBar::AddSliderControl).
  CSliderControl(CSliderBar* bar, SInt32 value, eControlShade shade);
  // Sliders are deleted through this base by the bar that owns them.
  virtual ~CSliderControl();

  CSliderControl(const CSliderControl&) = delete;
  CSliderControl& operator=(const CSliderControl&) = delete;

  virtual SInt32 GetValue() const { return mValue; }
  // Places and redraws the slider; constrained neighbours are placed again.
  // Answers whether the slider needs drawing.
  virtual bool SetValue(SInt32 value);
  // Places the slider without drawing it.
  virtual bool SetPlaceValue(SInt32 value);
  virtual void SetLowerLimit(SInt32 limit);
  virtual void SetUpperLimit(SInt32 limit);
  virtual void SetRange(SInt32 minimum, SInt32 maximum);
  virtual SInt32 GetLowerLimit() const { return mLowerLimit; }
  virtual SInt32 GetUpperLimit() const { return mUpperLimit; }
  virtual void GetRange(SInt32& minimum, SInt32& maximum) const;
  virtual void Draw(CDrawer& drawer);
  virtual void Erase(CDrawer& drawer);
  virtual void Draw(CDrawer& drawer, SInt32 position);
  virtual void Erase(CDrawer& drawer, SInt32 position);
  virtual void SetShade(eControlShade shade);
  virtual bool NeedsUpdating() { return mDirty; }
  virtual void SetDirty(bool dirty) { mDirty = dirty; }
  virtual void GetTriangleBounds(CRect& r) const;
  virtual void GetTriangleBounds(CRect& r, SInt32 position) const;
  virtual CSliderControl* GetPrevSlider();
  virtual CSliderControl* GetNextSlider();
  virtual const CSliderControl* GetPrevSlider() const;
  virtual const CSliderControl* GetNextSlider() const;
  // The nearest slider on that side by position; the slider itself when
  // there is none.
  virtual const CSliderControl* GetAdjacentSlider(bool next) const;
  virtual SInt32 GetPosition() const { return mPosition; }
  // -1 hides the slider; other positions are held within the limits.
  virtual void SetPosition(SInt32 position);
  virtual SInt32 GetLowerPosition() const;
  virtual SInt32 GetUpperPosition() const;
  virtual SInt32 ValueToPosition(SInt32 value) const;
  virtual SInt32 PositionToValue(SInt32 position) const;
  virtual bool IsConstrainedBySurroundingSliders() const { return mConstrained; }
  // The positions the slider may use: between its neighbours when it is
  // constrained, else the whole slider area.
  virtual void GetFirstAndLastPositions(SInt32& first, SInt32& last) const;
  virtual void ConstrainToSurroundingSliders(SInt32 prevIndex, SInt32 nextIndex, bool constrain);
  virtual bool operator<(const CSliderControl& other) const;

  eControlShade GetShade() const { return mShade; }
  CSliderBar* GetSliderBar() const { return mSliderBar; }
  // The bar forgets a slider it deletes: a neighbour that was that slider
  // is no longer held.
  void ForgetNeighbour(const CSliderControl* slider);

private:
  // Places the constrained neighbours again after this slider moved.
  void ReplaceNeighbours();
  CSliderControl* NeighbourOrNull(bool next);

  bool mDirty = false;
  eControlShade mShade;
  SInt32 mMaximum = 0;
  SInt32 mMinimum = 0;
  SInt32 mUpperLimit = 0;
  SInt32 mLowerLimit = 0;
  SInt32 mValue = 0;
  SInt32 mPosition = 0;
  CSliderBar* mSliderBar;
  CSliderControl* mPrevSlider = nullptr;
  CSliderControl* mNextSlider = nullptr;
  bool mConstrained = false;
};

class CSliderBar : public CDialogItemRef {
public:
  CSliderBar(CDialogRef* dialog, const CRect& bounds, SInt32 tickCount, SInt32 minimum,
             SInt32 maximum);
  // The range is 0 to the bounds' width - 11: one value per position.
  CSliderBar(CDialogRef* dialog, const CRect& bounds, SInt32 tickCount);
  ~CSliderBar() override;

  void Move(SInt32 dx, SInt32 dy) override;
  void Size(SInt32 w, SInt32 h) override;
  // A bar's values are its sliders' values: it answers 0 and takes none.
  SInt32 GetValue() const override { return 0; }
  void SetValue(SInt32) override {}
  void Invalidate(SInt32 inset) const override;
  using CDialogItemRef::Invalidate;
  void SetBoundsRect(const CRect& r) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;

  virtual void DeleteSlider(SInt32 index);
  virtual SInt32 AddSlider(CSliderControl::eControlShade shade, SInt32 value);
  virtual CSliderControl* GetSliderControl(SInt32 index);
  virtual SInt32 GetSliderIndex(const CSliderControl* slider) const;
  // The slider's index, or -1 when it is not in the bar.
  SInt32 GetSliderIndexOrNone(const CSliderControl* slider) const;
  virtual void AddSliderControl(CSliderControl* slider);
  virtual void DeleteSliderControl(CSliderControl* slider);
  virtual SInt32 GetSliderCount() const { return SInt32(mSliders.size()); }
  virtual void SetRange(SInt32 minimum, SInt32 maximum);
  virtual void GetRange(SInt32& minimum, SInt32& maximum) const;
  // The index of the slider under the point (local coordinates), else of
  // the nearest one by position; -1 without sliders.
  virtual SInt32 GetSliderFromPoint(const CPoint& point);
  // The strip the sliders move in.
  virtual void GetSliderBarBounds(CRect& r) const;
  virtual SInt32 GetPositionFromPoint(const CPoint& point) const;
  virtual void DirtyAssociatedControls(SInt32 index, const CRect& r);
  virtual bool PositionSlider(CTrackerRef& tracker);

  SInt32 GetTickCount() const { return mTickCount; }
  // The dragged slider's index, -1 when no drag is under way.
  SInt32 GetTrackSlider() const { return mTrackSlider; }
  // The slider at `index`, or null outside the list.
  const CSliderControl* SliderAt(SInt32 index) const;
  // Whether the bar and its window show (SetRange and SetBoundsRect place
  // the sliders only then).
  bool IsShowing() const;

private:
  friend class CSliderControl;

  std::vector<CSliderControl*> mSliders;
  SInt32 mTickCount;
  SInt32 mMinimum;
  SInt32 mMaximum;
  SInt32 mTrackLowerPosition = -1;
  SInt32 mTrackUpperPosition = -1;
  SInt32 mTrackPosition = -1;
  SInt32 mTrackSlider = -1;
  // Depth of neighbours placing neighbours (bounded).
  SInt32 mReplaceDepth = 0;
};
