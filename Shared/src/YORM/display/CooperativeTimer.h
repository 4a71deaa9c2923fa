// Drawing an engine into a window one tile per timer firing, on the main
// thread: the first firing 0.1 s after the timer is installed, then one
// every 0.03 s, until every tile is drawn.  Tiles the window's drawer holds
// already appear at once and are not drawn again.  No thread is involved.
#pragma once

#include "display/PixelEngineDrawer.h"
#include "foundation/CMatrix.h"
#include "foundation/CRect.h"
#include "foundation/LBroadcaster.h"
#include "foundation/TUnknown.h"
#include "toolbox/CarbonEvents.h"

class CPixelEngine;
class CRegion;
struct OpaqueWindowPtr;

namespace display {

class IPixelEngineCooperativeThread : public LBroadcaster, public IUnknown {
public:
  virtual void Kill() = 0;
  virtual void Spawn(bool deferred) = 0;
  virtual void ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect,
                       const CRect& clipRect, bool deferred) = 0;
  virtual void ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect, CRegion* region,
                       const CRect& regionBounds, bool deferred) = 0;
  virtual bool DrawsDirect() const = 0;
  virtual void DrawAllTiles() = 0;
  virtual void Blit() = 0;
  virtual void EnableBlitting(bool on) = 0;
  virtual bool IsBlittingEnabled() const = 0;
  virtual OpaqueWindowPtr* SwitchOffDrawing() = 0;
  virtual void SwitchOnDrawing(OpaqueWindowPtr* window) = 0;
  virtual void SetDirty() = 0;
  virtual void SetScale(double scale) = 0;
  virtual void SetBackgroundColor(unsigned char r, unsigned char g, unsigned char b) = 0;
  virtual bool CanDrawFocusRect() const = 0;
  virtual double GetFocusRectTransparency() const = 0;
  virtual void SetFocusRectTransparency(double transparency) = 0;
  virtual void DrawFocusRect(const CRect& r) const = 0;
};

// Timing of the drawing job, in seconds.
constexpr double kFirstFiring = 0.1;
constexpr double kFiringInterval = 0.03;
constexpr double kDeferredInterval = 2147483647.0;

// The timer, the tile counter and the drawer of one drawing job.
class MachThread : public TUnknown<IUnknown> {
public:
  MachThread(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect, const CRect& clipRect);
  ~MachThread() override;
  MachThread(const MachThread&) = delete;
  MachThread& operator=(const MachThread&) = delete;

  void Spawn(bool deferred);
  void ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect, const CRect& clipRect,
               bool deferred);
  void Kill();
  void DrawAllTiles();
  void RecalcParams();
  void DrawNextTile();
  SInt32 GetQueuedTileCount() const;
  static void TimerAction(EventLoopTimerRef timer, void* self);

  IPixelEngineDrawer* Drawer() const { return mDrawer; }
  bool Blitting() const { return mBlitting; }
  void SetBlitting(bool on);
  const CMatrix& Matrix() const { return mMatrix; }
  SInt32 NextTile() const { return mNextTile; }
  bool HasTimer() const { return mTimer != nullptr; }
  // Tiles that threw, given up after this many tries in a row.
  static constexpr SInt32 kMaxTileTries = 3;

private:
  void Disarm();

  CPixelEngine* mEngine;
  OpaqueWindowPtr* mWindow;
  CRect mDestRect;
  CRect mClipRect;
  CMatrix mMatrix;
  EventLoopTimerUPP mTimerProc;
  EventLoopTimerRef mTimer;
  SInt32 mNextTile;
  SInt32 mTries;
  bool mBlitting;
  IPixelEngineDrawer* mDrawer;
};

class PixelEngineCooperativeThread : public TUnknown<IPixelEngineCooperativeThread> {
public:
  PixelEngineCooperativeThread(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect,
                               const CRect& clipRect);
  ~PixelEngineCooperativeThread() override;

  void Kill() override;
  void Spawn(bool deferred) override;
  void ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect, const CRect& clipRect,
               bool deferred) override;
  void ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect, CRegion* region,
               const CRect& regionBounds, bool deferred) override;
  bool DrawsDirect() const override;
  void DrawAllTiles() override;
  void Blit() override;
  void EnableBlitting(bool on) override;
  bool IsBlittingEnabled() const override;
  OpaqueWindowPtr* SwitchOffDrawing() override;
  void SwitchOnDrawing(OpaqueWindowPtr* window) override;
  void SetDirty() override;
  void SetScale(double scale) override;
  void SetBackgroundColor(unsigned char r, unsigned char g, unsigned char b) override;
  bool CanDrawFocusRect() const override;
  double GetFocusRectTransparency() const override;
  void SetFocusRectTransparency(double transparency) override;
  void DrawFocusRect(const CRect& r) const override;

  MachThread* Bridge() const { return mBridge; }

private:
  MachThread* mBridge;
};

// A new drawing job (one reference, the caller's).
IPixelEngineCooperativeThread* CreatePixelEngineCooperativeThread(CPixelEngine* engine, OpaqueWindowPtr* window,
                                                                  const CRect& destRect, const CRect& clipRect);

}  // namespace display
