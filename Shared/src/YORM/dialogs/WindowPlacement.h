// Saved window placement: where a window was and how big it was, kept as a
// 'wloc' record of a record database and put back the next time it opens,
// moved onto a screen when it would be off every one.
#pragma once

#include "foundation/CDatabase.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacWindows.h"

// The window a placement object reaches.
class WDialogRef {
public:
  explicit WDialogRef(WindowRef window = nullptr) : mWindow(window) {}
  WindowRef GetWindowRef() const { return mWindow; }
  // Offsets the rectangle by the global position of the port's origin.
  void LocalToScreenRect(CRect& r) const;
  // The content area on the screen: the port bounds in global coordinates.
  void GetBoundsRect(CRect& r) const;

private:
  WindowRef mWindow;
};

class wlocObj : public LStreamable {
public:
  explicit wlocObj(SInt32 recordID);
  wlocObj(WDialogRef& ref, SInt32 recordID);
  ~wlocObj() override;

  // The 22-byte record: version (1), visible, zoomed, current origin y and
  // x, minimum, maximum and current height and width, 16 bits each.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  virtual void Hide();
  virtual void Show();
  virtual void Size();
  virtual void Size(SInt32 width, SInt32 height);
  virtual void Move();
  virtual void Move(SInt32 h, SInt32 v);
  virtual void Zoom();
  virtual void SetDialogRef(WDialogRef& ref);
  virtual void SaveWindowPosition(CDatabase& database);
  virtual void RestoreWindowPosition(CDatabase& database);
  virtual void SetWindowPlacement(double horizontal, double vertical);
  virtual void GetWindowPlacement(double& horizontal, double& vertical);
  virtual void GetWindowSize(SInt32& width, SInt32& height) const;
  virtual void GetWindowOrigin(SInt32& h, SInt32& v) const;
  virtual void GetCurrentWindowOrigin(SInt32& h, SInt32& v) const;
  virtual void SetCurrentWindowOrigin(SInt32 h, SInt32 v);
  virtual void SetCurrentWindowOrigin();
  virtual void GetCurrentWindowSize(SInt32& width, SInt32& height) const;
  virtual void SetCurrentWindowSize(SInt32 width, SInt32 height);
  virtual void SetCurrentWindowSize();
  virtual void GetPreferedWindowOrigin(SInt32& h, SInt32& v) const;
  virtual void SetPreferedWindowOrigin(SInt32 h, SInt32 v);
  virtual void SetPreferedWindowOrigin();
  virtual void GetPreferedWindowSize(SInt32& width, SInt32& height) const;
  virtual void SetPreferedWindowSize(SInt32 width, SInt32 height);
  virtual void SetPreferedWindowSize();
  virtual void GetMinimumWindowSize(SInt32& width, SInt32& height) const;
  virtual void SetMinimumWindowSize(SInt32 width, SInt32 height);
  virtual void GetMaximumWindowSize(SInt32& width, SInt32& height) const;
  virtual void SetMaximumWindowSize(SInt32 width, SInt32 height);
  virtual bool IsWindowMinimumSize() const;
  virtual bool IsWindowMaximumSize() const;
  virtual bool IsWindowPreferedSize() const;
  virtual bool IsWindowPreferedOrigin() const;
  virtual bool IsWindowZoomed() const;
  virtual void SetWindowZoomedState(bool zoomed);
  virtual bool IsWindowVisible() const;
  virtual void SetWindowVisibleState(bool visible);
  virtual SInt32 GetWindowLanguage() const;
  virtual void SetWindowLanguage(SInt32 language);
  // Not available: sets the rectangle empty and throws CException.
  virtual void GetWindowFrameSize(CRect& r) const;
  // Hooks around a resize (empty here): they may change the size.
  virtual void BeginReSizeWindow(SInt32& width, SInt32& height);
  virtual void EndReSizeWindow(SInt32 width, SInt32 height);

private:
  void Init();
  WindowRef Window() const;  // throws CException without a window

  WDialogRef mDialogRef;
  CPoint mMinimumSize;
  CPoint mMaximumSize;
  CPoint mCurrentOrigin;
  CPoint mPreferedOrigin;
  CPoint mCurrentSize;
  CPoint mPreferedSize;
  double mPlacementH;
  double mPlacementV;
  SInt32 mLanguage;
  SInt32 mRecordID;
  bool mZoomed;
  bool mVisible;
};
