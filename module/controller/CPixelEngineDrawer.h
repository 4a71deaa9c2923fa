// The drawer that shows a pixel engine in the palette's preview: which
// engine it shows, whether it draws tile by tile from its timer, and whether
// it must draw again.  This is what the controller needs of the screen
// drawing code; the drawing itself joins it with that code.
#pragma once

class CPixelEngine;

class CPixelEngineDrawer {
public:
  explicit CPixelEngineDrawer(const CPixelEngine* engine) : mEngine(engine) {}
  virtual ~CPixelEngineDrawer() = default;
  CPixelEngineDrawer(const CPixelEngineDrawer&) = delete;
  CPixelEngineDrawer& operator=(const CPixelEngineDrawer&) = delete;

  // Shows another engine (null: none); drawing starts over.
  void AttachPixelEngine(const CPixelEngine* engine) {
    mEngine = engine;
    mDrawing = false;
    mDirty = engine != nullptr;
  }
  const CPixelEngine* GetPixelEngine() const { return mEngine; }
  // Ends the tile drawing under way.
  void Stop() const { mDrawing = false; }
  // The engine must be drawn again.
  void SetDirty() { mDirty = mEngine != nullptr; }
  bool IsDirty() const { return mDirty; }
  bool IsDrawing() const { return mDrawing; }
  bool GetAsynchronousState() const { return mAsynchronous; }
  void SetAsynchronousState(bool on) const { mAsynchronous = on; }

private:
  const CPixelEngine* mEngine;
  mutable bool mAsynchronous = true;
  mutable bool mDrawing = false;
  bool mDirty = false;
};
