// The preview drawer: what a zoomable preview item draws its picture with.
// CPixelEngineDrawer shows a pixel engine either at once (the engine draws
// itself into the port) or tile by tile from a main-thread timer through a
// cooperative drawing job (the default).
#pragma once

#include "foundation/CRect.h"
#include "foundation/CRegion.h"

class CDrawer;
class CPixelEngine;
class CPoint;
class CRGBColor;
struct OpaqueWindowPtr;

namespace display {
class IPixelEngineCooperativeThread;
}

class IPreviewDrawer {
public:
  virtual ~IPreviewDrawer() = default;
  virtual bool IsValid() const = 0;
  virtual void GetBoundsRect(CRect& r) const = 0;
  virtual void Draw(CDrawer& drawer, const CRect& contentRect, const CRegion& clip) const = 0;
  virtual void DirectDraw(CDrawer& drawer, const CRect& contentRect, const CRect& clipRect) const = 0;
  virtual void SetScale(double scale) const = 0;
  virtual void SetBackgroundColor(const CRGBColor& colour) const = 0;
  virtual void SetDirty() const {}
  virtual bool GetAsynchronousState() const = 0;
  virtual bool DrawsDirect() const { return false; }
  virtual bool CanDrawFocusRect() const = 0;
  virtual void DrawFocusRect(const CRect& r) const = 0;
  virtual void Stop() const {}
  virtual void Detach() const {}
  virtual void BeginDrag(const CPoint&) const {}
  virtual void EndDrag() const {}
  virtual void BeginZoomDrag(const CPoint&) const {}
  virtual void EndZoomDrag() const {}
};

class CPixelEngineDrawer : public IPreviewDrawer {
public:
  explicit CPixelEngineDrawer(const CPixelEngine* engine);
  ~CPixelEngineDrawer() override;
  CPixelEngineDrawer(const CPixelEngineDrawer&) = delete;
  CPixelEngineDrawer& operator=(const CPixelEngineDrawer&) = delete;

  bool IsValid() const override { return mEngine != nullptr; }
  void GetBoundsRect(CRect& r) const override;
  void Draw(CDrawer& drawer, const CRect& contentRect, const CRegion& clip) const override;
  void DirectDraw(CDrawer& drawer, const CRect& contentRect, const CRect& clipRect) const override;
  void SetScale(double scale) const override;
  void SetBackgroundColor(const CRGBColor& colour) const override;
  void SetDirty() const override;
  bool GetAsynchronousState() const override { return mAsynchronous; }
  bool DrawsDirect() const override { return true; }
  bool CanDrawFocusRect() const override;
  void DrawFocusRect(const CRect& r) const override;
  void Stop() const override;
  void Detach() const override;

  OpaqueWindowPtr* GetWindow() const { return mWindow; }
  void SetAsynchronousState(bool on) const;
  void AttachPixelEngine(const CPixelEngine* engine);
  const CPixelEngine* GetPixelEngine() const { return mEngine; }
  // The drawing job, once the first asynchronous draw made it.
  display::IPixelEngineCooperativeThread* GetThread() const { return mThread; }

private:
  void PrepareEngine() const;

  mutable OpaqueWindowPtr* mWindow;
  mutable display::IPixelEngineCooperativeThread* mThread;
  const CPixelEngine* mEngine;
  mutable bool mAsynchronous;
};

// The window of the drawer's port.
OpaqueWindowPtr* GetWindowFromCDrawer(CDrawer& drawer);
