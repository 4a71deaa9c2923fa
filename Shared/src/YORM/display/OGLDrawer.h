// The OpenGL drawer of a window: the engine's tiles as textures of an
// OpenGL image, drawn into a rectangle of the window through the module's
// shared AGL context, a translucent focus marquee over them, and the
// engine's adorners after every drawing step before the buffers swap.
#pragma once

#include <vector>

#include "display/OGLEnvironment.h"
#include "display/OGLImage.h"
#include "display/PixelEngineDrawer.h"
#include "foundation/TUnknown.h"
#include "toolbox/MacTypes.h"

namespace display {

class MPixelEngineDrawer : public TUnknown<IPixelEngineDrawer> {
public:
  MPixelEngineDrawer() = default;
  ~MPixelEngineDrawer() override;
  MPixelEngineDrawer(const MPixelEngineDrawer&) = delete;
  MPixelEngineDrawer& operator=(const MPixelEngineDrawer&) = delete;

  // Makes the environment (once) and binds the window.
  TOGLError Init(OpaqueWindowPtr* window);

  bool CanDrawOnHostGPU() const override { return mEnvironment != nullptr; }
  void SetViewPort(OpaqueWindowPtr* window, const CRect& view) override;
  void SetPixelEngine(CPixelEngine* engine) override;
  SInt32 GetCachedTileCount() const override { return mImage ? mImage->CachedTileCount() : 0; }
  void DrawCachedTiles(const CMatrix& matrix, bool store) override;
  void BeginDrawing(const CMatrix&) override {}
  void DrawTile(SInt32 index, const CMatrix& matrix) override;
  void EndDrawing(const CMatrix&) override {}
  void SetDirty() override;
  void SetScale(double scale) override;
  void SetBackgroundColor(unsigned char r, unsigned char g, unsigned char b) override;
  double GetFocusRectTransparency() const override { return double(mFocusTransparency); }
  void SetFocusRectTransparency(double transparency) override;
  void DrawFocusRect(const CRect& r) const override;
  void Blit() override;
  void EnableBlitting(bool on) override { mBlitting = on; }
  OpaqueWindowPtr* SwitchOffDrawing() override;
  void SwitchOnDrawing(OpaqueWindowPtr* window) override;

  bool IsBlittingEnabled() const { return mBlitting; }
  void Refresh() { DrawCachedTiles(mMatrix, false); }
  void GetBackgroundColor(unsigned char& r, unsigned char& g, unsigned char& b) const;
  void AddAdorner(IOpenGLAdorner* adorner);

  // Test access.
  const CMatrix& StoredMatrix() const { return mMatrix; }
  const Rect& ViewPortRect() const { return mViewPort; }
  COpenGLImage* Image() const { return mImage; }
  IOpenGLEnvironment* Environment() const { return mEnvironment; }
  const CRect& FocusRect() const { return mFocusRect; }

  // The drawing rectangle of a window's port as AGL's buffer rectangle:
  // whole pixels, origin at the bottom left of the window's frame, y up.
  static void ConvertToViewPortCoords(OpaqueWindowPtr* window, const CRect& rect, Rect& out);

private:
  TOGLError SetupOGLViewPort(const Rect& r);
  void SetupOGLTransformsBasedOnWindow(OpaqueWindowPtr* window, const Rect& r) const;
  // The caller's matrix moved by the window's left and bottom frame widths.
  CMatrix Shifted(const CMatrix& matrix) const;
  void DrawCachedTilesInternal(const CMatrix& matrix, bool store) const;
  void DrawFocusMarquee() const;

  COpenGLImage* mImage = nullptr;
  mutable CRect mFocusRect;
  IOpenGLEnvironment* mEnvironment = nullptr;
  mutable CMatrix mMatrix;
  float mBackground[3] = {0.4f, 0.4f, 0.4f};
  float mFocusTransparency = 0.2f;
  Rect mViewPort{0, 0, 0, 0};
  std::vector<IOpenGLAdorner*> mPendingAdorners;
  bool mBlitting = true;
};

// A drawer for the window (the caller's reference); one that cannot draw
// when no OpenGL environment could be made.
MPixelEngineDrawer* CreateMPixelEngineDrawer(OpaqueWindowPtr* window);

}  // namespace display
