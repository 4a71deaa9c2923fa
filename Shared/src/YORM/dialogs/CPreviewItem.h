// An item that shows an image at a chosen scale inside its bounds.  The
// user pans the image by dragging with a modifier (Option by default),
// zooms in one step with a Control-click and out with a Control-Option
// click, and zooms onto a rectangle dragged with Control as an animated
// marquee.  The item does not draw the image's pixels: an attached preview
// drawer does, while the item keeps the scale, the offset and the gestures.
// Every step of a gesture is broadcast (111000 to 111009), so that a dialog
// can keep scroll bars, cursors and a scale field in step.
#pragma once

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CPixelEngineDrawer.h"
#include "foundation/LPeriodical.h"

// The item's messages; the item is the sender and the data is null unless
// said otherwise.
enum : SInt32 {
  kPreviewDragBeganMessage = 111000,
  kPreviewDraggedMessage = 111001,
  kPreviewDragEndedMessage = 111002,
  kPreviewZoomedInMessage = 111003,
  kPreviewZoomedOutMessage = 111004,
  kPreviewZoomBeganMessage = 111005,
  kPreviewZoomMarqueeMessage = 111006,
  kPreviewZoomEndedMessage = 111007,
  // Data: a pointer to the new scale (double).
  kPreviewScaleMessage = 111008,
  // Data: a pointer to the offset as a QuickDraw Point.
  kPreviewOffsetMessage = 111009,
};

class CPreviewItem : public CDialogItemRef, public LPeriodical {
public:
  CPreviewItem(CDialogRef* dialog, const CRect& bounds);
  ~CPreviewItem() override;

  void Size(SInt32 w, SInt32 h) override;
  void SetBoundsRect(const CRect& r) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;

  // Events the item does not use itself; a subclass may take them.
  virtual bool TrackButtonUp(CTrackerRef& tracker);
  virtual bool TrackMouseMove(CTrackerRef& tracker);
  virtual bool TrackButtonDown(CTrackerRef& tracker);

  virtual bool GetDragEnabled() const { return mDragEnabled; }
  virtual void SetDragEnabled(bool on) { mDragEnabled = on; }
  virtual bool GetZoomEnabled() const { return mZoomEnabled; }
  virtual void SetZoomEnabled(bool on) { mZoomEnabled = on; }
  virtual double GetScale() const { return mScale; }
  // 0 chooses the scale at which the content fits the item.
  virtual void SetScale(double scale);
  // Keeps the content point under `point` (local coordinates) in place.
  virtual void SetScale(double scale, const CPoint& point);
  virtual bool IsScaleAutoFit() const { return mScaleAutoFit; }
  virtual CPoint GetOffset() const { return mOffset; }
  virtual void SetOffset(const CPoint& offset);
  // The scaled image placed at the offset, relative to the item's top-left.
  virtual void GetContentRect(CRect& r) const;
  // The same in the window's local coordinates; answers whether the
  // content is centred (vertically, else horizontally).
  virtual bool GetLocalContentRect(CRect& r) const;
  // The image point under a local point.
  virtual CPoint GetContentPoint(const CPoint& point) const;
  virtual double GetZoomStep() const { return mZoomStep; }
  virtual void SetZoomStep(double step) { mZoomStep = step; }
  virtual double GetMinScale() const { return mMinScale; }
  virtual void SetMinScale(double scale) { mMinScale = scale; }
  virtual double GetMaxScale() const { return mMaxScale; }
  virtual void SetMaxScale(double scale) { mMaxScale = scale; }
  virtual void SetDirty() const;
  virtual bool IsValid() const;
  virtual bool IsDragInProgress() const { return mDragInProgress; }
  virtual bool IsZoomInProgress() const { return mZoomInProgress; }
  virtual bool IsZoomDragInProgress() const { return mZoomDragInProgress; }
  virtual void BeginDrag(const CPoint& point);
  virtual void EndDrag();
  virtual bool Drag(const CPoint& point);
  virtual void BeginZoomDrag(const CPoint& point);
  virtual void EndZoomDrag();
  virtual bool ZoomDrag(const CPoint& point);
  virtual bool ZoomIn(const CPoint& point);
  virtual bool ZoomOut(const CPoint& point);
  // Draws the marquee in XOR: drawing the same rectangle twice removes it.
  virtual void DoZoomMarquee(const CRect& r);
  virtual bool IsZoomInKeyDown(CTrackerRef& tracker);
  virtual bool IsZoomOutKeyDown(CTrackerRef& tracker);
  // The item does not own the drawer.
  virtual void AttachPreviewDrawer(const IPreviewDrawer* drawer);
  virtual void DrawBackGround(CDrawer& drawer, const CRegion& rgn);
  // Closes gaps at the content's edges and reports the offset.
  virtual void OptimizeOffset();
  // Animates the marquee while it is dragged.
  void SpendTime(const CTrackerRef& tracker) override;

  const IPreviewDrawer* GetPreviewDrawer() const { return mPreviewDrawer; }
  UInt32 GetDragModifiers() const { return mDragModifiers; }
  void SetDragModifiers(UInt32 modifiers) { mDragModifiers = modifiers; }
  const CRect& GetZoomRect() const { return mZoomRect; }
  SInt32 GetMarqueePhase() const { return mMarqueePhase; }

private:
  // The zoom outline between a 2 by 2 square around the point and the
  // bounds, outwards or inwards.
  void ZoomAnimation(const CPoint& point, bool outwards) const;

  UInt32 mDragModifiers = kYORMOptionModifier;
  const IPreviewDrawer* mPreviewDrawer = nullptr;
  CRect mZoomRect;
  CPoint mOffset;
  CPoint mDragStart;
  CPoint mDragStartOffset;
  double mScale = 1.0;
  double mMinScale = 0.1;
  double mMaxScale = 16.0;
  double mZoomStep = 0.25;
  bool mScaleAutoFit = false;
  bool mDragInProgress = false;
  bool mDragEnabled = false;
  bool mZoomDragInProgress = false;
  bool mZoomInProgress = false;
  bool mZoomEnabled = false;
  UInt32 mMarqueeTicks = 0;
  SInt32 mMarqueePhase = 0;
  // The offset as last reported, for the message's data.
  Point mReportedOffset{0, 0};
};
