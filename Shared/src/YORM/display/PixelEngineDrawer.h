// The drawer of a window that shows a pixel engine tile by tile (the OpenGL
// drawer is one): what the cooperative tile-drawing timer asks of it.
#pragma once

#include "foundation/CMatrix.h"
#include "foundation/CRect.h"
#include "foundation/IUnknown.h"
#include "toolbox/MacTypes.h"

class CPixelEngine;
struct OpaqueWindowPtr;

namespace display {

class IPixelEngineDrawer : public IUnknown {
public:
  // Whether the drawer can draw at all (a drawer that cannot still takes
  // every call and draws nothing).
  virtual bool CanDrawOnHostGPU() const = 0;
  virtual void SetViewPort(OpaqueWindowPtr* window, const CRect& view) = 0;
  virtual void SetPixelEngine(CPixelEngine* engine) = 0;
  // Tiles the drawer holds already for the engine; they are not drawn again.
  virtual SInt32 GetCachedTileCount() const = 0;
  virtual void DrawCachedTiles(const CMatrix& matrix, bool blit) = 0;
  virtual void BeginDrawing(const CMatrix& matrix) = 0;
  virtual void DrawTile(SInt32 index, const CMatrix& matrix) = 0;
  virtual void EndDrawing(const CMatrix& matrix) = 0;
  virtual void SetDirty() = 0;
  virtual void SetScale(double scale) = 0;
  virtual void SetBackgroundColor(unsigned char r, unsigned char g, unsigned char b) = 0;
  virtual double GetFocusRectTransparency() const = 0;
  virtual void SetFocusRectTransparency(double transparency) = 0;
  virtual void DrawFocusRect(const CRect& r) const = 0;
  virtual void Blit() = 0;
  virtual void EnableBlitting(bool on) = 0;
  virtual OpaqueWindowPtr* SwitchOffDrawing() = 0;
  virtual void SwitchOnDrawing(OpaqueWindowPtr* window) = 0;

protected:
  virtual ~IPixelEngineDrawer() = default;
};

// Makes the drawer of a window (one reference, the caller's); never null:
// the OpenGL drawer, which draws nothing when OpenGL cannot be had.
typedef IPixelEngineDrawer* (*PixelEngineDrawerFactory)(OpaqueWindowPtr* window);
IPixelEngineDrawer* CreatePixelEngineDrawer(OpaqueWindowPtr* window);
// Installs another maker of drawers (tests); null puts back the OpenGL
// drawer.
void SetPixelEngineDrawerFactory(PixelEngineDrawerFactory factory);

}  // namespace display
