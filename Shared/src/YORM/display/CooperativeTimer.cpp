/*
 * Draws an engine's tiles one per timer firing on the main event loop, so that other events are
 * handled between tiles. PixelEngineCooperativeThread passes its calls on to a MachThread, which
 * keeps the timer, the matrix and the index of the next tile, and leaves the drawing itself to an
 * IPixelEngineDrawer. Spawn creates the drawer and starts the timer, TimerAction works through the
 * queue and then idles the timer, and ReSpawn points the same timer at a new target. Until the
 * first Spawn there is no drawer, and calls that need one do nothing or answer a default.
 */
#include "display/CooperativeTimer.h"

#include "display/OGLDrawer.h"
#include "display/ScreenDrawing.h"
#include "foundation/CRegion.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"

namespace display {

namespace {

PixelEngineDrawerFactory gDrawerFactory = nullptr;

}  // namespace

// An installed factory may decline by returning null; the built-in drawer then takes over, just as
// when no factory is set.
IPixelEngineDrawer* CreatePixelEngineDrawer(OpaqueWindowPtr* window) {
  IPixelEngineDrawer* drawer = gDrawerFactory ? gDrawerFactory(window) : nullptr;
  return drawer ? drawer : CreateMPixelEngineDrawer(window);
}

void SetPixelEngineDrawerFactory(PixelEngineDrawerFactory factory) { gDrawerFactory = factory; }

// ---- The bridge ----

MachThread::MachThread(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect,
                       const CRect& clipRect)
    : mEngine(engine),
      mWindow(window),
      mDestRect(destRect),
      mClipRect(clipRect),
      mTimerProc(NewEventLoopTimerUPP(&MachThread::TimerAction)),
      mTimer(nullptr),
      mNextTile(0),
      mTries(0),
      mBlitting(true),
      mDrawer(nullptr) {
  if (mEngine) mEngine->SetTileCaching(false);
}

MachThread::~MachThread() {
  // The timer has to go before its UPP is disposed, since a later firing would call through it.
  if (mTimer) RemoveEventLoopTimer(mTimer);
  DisposeEventLoopTimerUPP(mTimerProc);
  if (mDrawer) mDrawer->Release();
}

void MachThread::Disarm() {
  // A delay of -1.0 is Carbon's "forever": the timer stays installed but idle, and Spawn can start
  // it again with a new fire time.
  if (mTimer) SetEventLoopTimerNextFireTime(mTimer, -1.0);
}

void MachThread::RecalcParams() {
  const CRect b = mEngine->bounds();
  // Empty bounds give a scale of 0 instead of a division by zero. Otherwise one unit is added to
  // the destination size: 199 wide over bounds of 100 gives (199 + 1) / 100 = 2.
  const double sx = b.Width() > 0 ? (mDestRect.Width() + 1) / b.Width() : 0;
  const double sy = b.Height() > 0 ? (mDestRect.Height() + 1) / b.Height() : 0;
  mMatrix.ResetToIdentity();
  mMatrix.Scale(sx, sy);
  mMatrix.Translate(mDestRect.left, mDestRect.top);
  // Tiles the drawer already has are drawn in one go by DrawCachedTiles, so the timer starts
  // behind them: with 5 of 12 cached, it begins at index 5 and 7 are queued.
  mNextTile = mDrawer ? mDrawer->GetCachedTileCount() : 0;
  mTries = 0;
}

void MachThread::Spawn(bool deferred) {
  if (!mEngine) return;
  if (!mDrawer) mDrawer = CreatePixelEngineDrawer(mWindow);
  const bool canDraw = mDrawer->CanDrawOnHostGPU();
  if (canDraw) {
    CRect view;
    // The view port is the part of the destination inside the clip; Intersects writes that overlap
    // into view.
    mClipRect.Intersects(mDestRect, view);
    mDrawer->SetViewPort(mWindow, view);
    mDrawer->SetPixelEngine(mEngine);
  }
  const double interval = deferred ? kDeferredInterval : kFiringInterval;
  if (!mTimer) {
    if (!InitThreadTileCount(*mEngine)) return;
    const OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), kFirstFiring, interval, mTimerProc, this, &mTimer);
    if (err != noErr || !mTimer) {
      // Kept null on failure so that the next Spawn tries the installation again and the
      // destructor has nothing to remove.
      mTimer = nullptr;
      LOGPROC(" InstallEventLoopTimer failed. Error %d", int(err));
      return;
    }
    // Needs the drawer set up above, whose cached count it reads, and must precede
    // DrawCachedTiles, which takes the matrix computed here.
    RecalcParams();
    if (canDraw) mDrawer->DrawCachedTiles(mMatrix, true);
    return;
  }
  if (!InitThreadTileCount(*mEngine)) return;
  RecalcParams();
  if (canDraw) {
    mDrawer->BeginDrawing(mMatrix);
    mDrawer->DrawCachedTiles(mMatrix, true);
  }
  // Here the interval is only the delay until the next firing; the repeat period stays the one
  // given when the timer was installed, whatever deferred says now.
  SetEventLoopTimerNextFireTime(mTimer, interval);
}

// The timer is stopped and the old engine's tile count ended before the members change, as both
// still belong to the old job. The drawer and the timer are kept and used again by Spawn.
void MachThread::ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect,
                         const CRect& clipRect, bool deferred) {
  Disarm();
  if (mEngine) KillThreadTileCount(*mEngine);
  mEngine = engine;
  mWindow = window;
  mDestRect = destRect;
  mClipRect = clipRect;
  Spawn(deferred);
}

// Stops the job but keeps the engine, drawer and timer, so a later Spawn can start again.
void MachThread::Kill() {
  Disarm();
  if (mEngine) KillThreadTileCount(*mEngine);
}

// Can reach zero or fall below it if the engine's count drops under mNextTile, which is why
// callers test for more than 0.
SInt32 MachThread::GetQueuedTileCount() const {
  return mEngine ? GetThreadedTileCount(*mEngine) - mNextTile : 0;
}

void MachThread::DrawNextTile() {
  if (mDrawer) mDrawer->DrawTile(mNextTile, mMatrix);
  // Advances only after DrawTile has returned: if it throws, the index and the tries stay as they
  // are, and the next firing attempts the same tile again.
  ++mNextTile;
  mTries = 0;
}

void MachThread::SetBlitting(bool on) {
  mBlitting = on;
  if (mDrawer) mDrawer->EnableBlitting(on);
}

void MachThread::TimerAction(EventLoopTimerRef, void* self) {
  auto* thread = static_cast<MachThread*>(self);
  try {
    if (thread->GetQueuedTileCount() > 0) {
      thread->DrawNextTile();
    } else {
      // Disarmed before EndDrawing, so the timer is already idle even if that call throws.
      thread->Disarm();
      if (thread->mDrawer) thread->mDrawer->EndDrawing(thread->mMatrix);
    }
  } catch (...) {
    // Nothing reaches the event loop.  A tile that keeps failing is passed
    // over after a few tries, so that the rest still comes.
    if (++thread->mTries >= kMaxTileTries) {
      ++thread->mNextTile;
      thread->mTries = 0;
    }
  }
}

// Draws the whole queue before returning, starting over behind the cached tiles. The timer is
// disarmed first, because the event loop run between tiles could otherwise fire it and advance the
// same index.
void MachThread::DrawAllTiles() {
  if (!mEngine) return;
  Disarm();
  RecalcParams();
  const bool blitting = mBlitting;
  // With blitting off the tiles are not shown singly; the one Blit at the end shows them together,
  // after the caller's setting is back.
  SetBlitting(false);
  while (GetQueuedTileCount() > 0) {
    DrawNextTile();
    RunCurrentEventLoop(0.001);
  }
  SetBlitting(blitting);
  if (mDrawer) mDrawer->Blit();
}

// ---- The job ----

PixelEngineCooperativeThread::PixelEngineCooperativeThread(CPixelEngine* engine, OpaqueWindowPtr* window,
                                                           const CRect& destRect, const CRect& clipRect)
    : mBridge(new MachThread(engine, window, destRect, clipRect)) {}

PixelEngineCooperativeThread::~PixelEngineCooperativeThread() {
  // Gives up this object's reference instead of deleting the bridge, which is reference counted.
  if (mBridge) mBridge->Release();
}

void PixelEngineCooperativeThread::Kill() { mBridge->Kill(); }
void PixelEngineCooperativeThread::Spawn(bool deferred) { mBridge->Spawn(deferred); }

void PixelEngineCooperativeThread::ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect,
                                           const CRect& clipRect, bool deferred) {
  mBridge->ReSpawn(engine, window, destRect, clipRect, deferred);
}

void PixelEngineCooperativeThread::ReSpawn(CPixelEngine* engine, OpaqueWindowPtr* window, const CRect& destRect,
                                           CRegion*, const CRect& regionBounds, bool deferred) {
  // The region is shown through its bounds.
  mBridge->ReSpawn(engine, window, destRect, regionBounds, deferred);
}

bool PixelEngineCooperativeThread::DrawsDirect() const { return mBridge != nullptr; }
void PixelEngineCooperativeThread::DrawAllTiles() {
  if (mBridge) mBridge->DrawAllTiles();
}
void PixelEngineCooperativeThread::Blit() {
  if (mBridge && mBridge->Drawer()) mBridge->Drawer()->Blit();
}
// The bridge remembers the setting itself, so IsBlittingEnabled reports it even before a drawer
// exists.
void PixelEngineCooperativeThread::EnableBlitting(bool on) {
  if (mBridge) mBridge->SetBlitting(on);
}
bool PixelEngineCooperativeThread::IsBlittingEnabled() const { return mBridge ? mBridge->Blitting() : false; }
OpaqueWindowPtr* PixelEngineCooperativeThread::SwitchOffDrawing() {
  return mBridge && mBridge->Drawer() ? mBridge->Drawer()->SwitchOffDrawing() : nullptr;
}
void PixelEngineCooperativeThread::SwitchOnDrawing(OpaqueWindowPtr* window) {
  if (mBridge && mBridge->Drawer()) mBridge->Drawer()->SwitchOnDrawing(window);
}
// Without a drawer the call is dropped, not stored; the same goes for the scale and background
// colour below, so they must be set after the first Spawn.
void PixelEngineCooperativeThread::SetDirty() {
  if (mBridge->Drawer()) mBridge->Drawer()->SetDirty();
}
void PixelEngineCooperativeThread::SetScale(double scale) {
  if (mBridge->Drawer()) mBridge->Drawer()->SetScale(scale);
}
void PixelEngineCooperativeThread::SetBackgroundColor(unsigned char r, unsigned char g, unsigned char b) {
  if (mBridge->Drawer()) mBridge->Drawer()->SetBackgroundColor(r, g, b);
}
bool PixelEngineCooperativeThread::CanDrawFocusRect() const { return mBridge != nullptr; }
double PixelEngineCooperativeThread::GetFocusRectTransparency() const {
  // The default is the float 0.2 widened to double, about 0.200000003, so it does not compare
  // equal to the double 0.2.
  return mBridge && mBridge->Drawer() ? mBridge->Drawer()->GetFocusRectTransparency() : double(0.2f);
}
void PixelEngineCooperativeThread::SetFocusRectTransparency(double transparency) {
  if (mBridge && mBridge->Drawer()) mBridge->Drawer()->SetFocusRectTransparency(transparency);
}
void PixelEngineCooperativeThread::DrawFocusRect(const CRect& r) const {
  if (mBridge && mBridge->Drawer()) mBridge->Drawer()->DrawFocusRect(r);
}

// The new object is idle: no timer or drawer exists until the caller calls Spawn.
IPixelEngineCooperativeThread* CreatePixelEngineCooperativeThread(CPixelEngine* engine, OpaqueWindowPtr* window,
                                                                  const CRect& destRect, const CRect& clipRect) {
  return new PixelEngineCooperativeThread(engine, window, destRect, clipRect);
}

}  // namespace display
