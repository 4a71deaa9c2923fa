/*
 * Passes draw requests for a borrowed pixel engine either straight to the engine or to one
 * cooperative drawing job. The first asynchronous draw creates and spawns that job; later draws
 * respawn the same object with new rectangles. Stop kills the job but keeps it for reuse, while
 * Detach also releases it and clears the pointer. Scale, background colour, dirty and focus calls
 * go to the job, so before the first asynchronous draw they have no effect.
 */
#include "dialogs/CPixelEngineDrawer.h"

#include "dialogs/CDrawer.h"
#include "display/CooperativeTimer.h"
#include "foundation/CRGBColor.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/MacWindows.h"

namespace {

// The drawer shows an engine it does not own; drawing changes the engine's
// tile settings and cache, which is why the engine is reached without const.
CPixelEngine* Mutable(const CPixelEngine* engine) { return const_cast<CPixelEngine*>(engine); }

}  // namespace

OpaqueWindowPtr* GetWindowFromCDrawer(CDrawer& drawer) {
  GrafPtr port = drawer.GetGraphicDevice();
  return port ? GetWindowFromPort(port) : nullptr;
}

CPixelEngineDrawer::CPixelEngineDrawer(const CPixelEngine* engine)
    : mWindow(nullptr), mThread(nullptr), mEngine(engine), mAsynchronous(true) {}

CPixelEngineDrawer::~CPixelEngineDrawer() { Detach(); }

void CPixelEngineDrawer::GetBoundsRect(CRect& r) const {
  if (mEngine) {
    r = mEngine->bounds();
  } else {
    r(0, 0, 0, 0);
  }
}

// Dereferences mEngine unchecked, so both callers test it for null first.
void CPixelEngineDrawer::PrepareEngine() const {
  CPixelEngine* engine = Mutable(mEngine);
  engine->SetTileCaching(true);
  engine->SetMaximumTileWidth(256);
  engine->SetMaximumTileHeight(256);
}

void CPixelEngineDrawer::DirectDraw(CDrawer& drawer, const CRect& contentRect, const CRect& clipRect) const {
  // A direct draw exists only in asynchronous mode; in synchronous mode this returns without
  // drawing.
  if (!mEngine || !mAsynchronous) return;
  PrepareEngine();
  mWindow = GetWindowFromCDrawer(drawer);
  if (!mThread) {
    mThread = display::CreatePixelEngineCooperativeThread(Mutable(mEngine), mWindow, contentRect, clipRect);
    mThread->Spawn(false);
  } else {
    mThread->ReSpawn(Mutable(mEngine), mWindow, contentRect, clipRect, false);
  }
}

void CPixelEngineDrawer::Draw(CDrawer& drawer, const CRect& contentRect, const CRegion& clip) const {
  if (!mEngine) return;
  if (!mAsynchronous) {
    // A job left from asynchronous drawing must stop putting out tiles before the engine draws
    // itself into the port.
    if (mThread) mThread->SwitchOffDrawing();
    drawer.SetClip(clip, false);
    Mutable(mEngine)->Draw(drawer.GetGraphicDevice(), contentRect, &clip);
    return;
  }
  PrepareEngine();
  mWindow = GetWindowFromCDrawer(drawer);
  CRect bounds;
  clip.GetBoundsRect(bounds);
  if (!mThread) {
    // The region is shown through its bounds.
    mThread = display::CreatePixelEngineCooperativeThread(Mutable(mEngine), mWindow, contentRect, bounds);
    mThread->Spawn(false);
  } else {
    mThread->ReSpawn(Mutable(mEngine), mWindow, contentRect, const_cast<CRegion*>(&clip), bounds, false);
  }
}

void CPixelEngineDrawer::SetScale(double scale) const {
  if (mThread) mThread->SetScale(scale);
}

void CPixelEngineDrawer::SetBackgroundColor(const CRGBColor& colour) const {
  if (!mThread) return;
  const RGBColor& c = colour;
  // The components have 16 bits and the job takes 8, so the high byte is kept: 0xFFFF becomes 255,
  // 0x80FF becomes 128.
  mThread->SetBackgroundColor(static_cast<unsigned char>(c.red >> 8), static_cast<unsigned char>(c.green >> 8),
                              static_cast<unsigned char>(c.blue >> 8));
}

void CPixelEngineDrawer::SetDirty() const {
  if (mThread) mThread->SetDirty();
}

bool CPixelEngineDrawer::CanDrawFocusRect() const { return mThread ? mThread->CanDrawFocusRect() : false; }

void CPixelEngineDrawer::DrawFocusRect(const CRect& r) const {
  if (mThread) mThread->DrawFocusRect(r);
}

void CPixelEngineDrawer::Stop() const {
  if (mThread) {
    mThread->Kill();
    mWindow = nullptr;
  }
}

void CPixelEngineDrawer::Detach() const {
  Stop();
  if (mThread) {
    mThread->Release();
    mThread = nullptr;
  }
}

// The job is stopped before the mode changes, but not released; a later asynchronous draw can
// respawn it.
void CPixelEngineDrawer::SetAsynchronousState(bool on) const {
  if (on == mAsynchronous) return;
  Stop();
  mAsynchronous = on;
}

void CPixelEngineDrawer::AttachPixelEngine(const CPixelEngine* engine) {
  if (engine == mEngine) return;
  // Between two engines the job is only stopped, as the next draw hands it the new engine. Without
  // an engine no draw can respawn it, so it is released.
  if (engine) {
    Stop();
  } else {
    Detach();
  }
  mEngine = engine;
}
