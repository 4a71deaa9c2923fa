/*
 * Draws a pixel engine's tiles through an OpenGL image and shows them in a window. A drawing step
 * builds the modelview matrix from the window and the stored view-port, has the image draw with a
 * shifted matrix, and ends in Blit, which lets the adorners draw and swaps the buffers. Init must
 * succeed and SetViewPort must run before tiles can appear, since the transform is taken from the
 * view-port. The image is made when an engine is first set; adorners added earlier wait in a list
 * until then.
 */
#include "display/OGLDrawer.h"

#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/MacWindows.h"

namespace display {

MPixelEngineDrawer* CreateMPixelEngineDrawer(OpaqueWindowPtr* window) {
  MPixelEngineDrawer* drawer = new MPixelEngineDrawer();
  drawer->Init(window);
  return drawer;
}

MPixelEngineDrawer::~MPixelEngineDrawer() {
  if (mImage) mImage->Release();
  if (mEnvironment) mEnvironment->Release();
  for (IOpenGLAdorner* a : mPendingAdorners) a->Release();
}

TOGLError MPixelEngineDrawer::Init(OpaqueWindowPtr* window) {
  if (!mEnvironment) {
    const TOGLError e = CreateOGLEnvironment(&mEnvironment);
    if (e != kOGL_NoError || !mEnvironment) {
      std::string text;
      TOGLErrorToString(e, text);
      LOGPROC("Call to CreateOGLEnvironment failed. %s", text.c_str());
      mEnvironment = nullptr;
      return e;
    }
    mEnvironment->SetWindow(window);
    // With GL_REPLACE a texture's own colour is used, so the colour set for the marquee does not
    // tint the tiles.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    return kOGL_NoError;
  }
  if (mEnvironment->GetWindow() != window) mEnvironment->SetWindow(window);
  return kOGL_NoError;
}

void MPixelEngineDrawer::SetDirty() {
  if (mImage) mImage->SetDirty();
}

void MPixelEngineDrawer::SetScale(double scale) {
  if (mImage) mImage->SetScale(scale);
}

void MPixelEngineDrawer::SetPixelEngine(CPixelEngine* engine) {
  if (!mEnvironment) return;
  if (!mImage) {
    mImage = CreateOpenGLImage(mEnvironment);
    // The last added first.
    while (mImage && !mPendingAdorners.empty()) {
      IOpenGLAdorner* a = mPendingAdorners.back();
      mPendingAdorners.pop_back();
      mImage->AddAdorner(a);
      // The list's reference is dropped only after the image has been given the adorner.
      a->Release();
    }
  }
  if (mImage) mImage->SetPixelEngine(engine);
}

void MPixelEngineDrawer::ConvertToViewPortCoords(OpaqueWindowPtr* window, const CRect& c, Rect& r) {
  Rect port{0, 0, 0, 0};
  GetWindowPortBounds(window, &port);
  const SInt32 H = port.bottom - port.top;
  Rect frame{0, 0, 0, 0};
  GetWindowStructureWidths(window, &frame);
  auto clamp16 = [](double v) -> SInt16 {
    // The negated test also sends NaN to -32768, because an ordered comparison with NaN is false.
    if (!(v > -32768)) return -32768;
    if (v > 32767) return 32767;
    return SInt16(v);
  };
  r.left = clamp16(frame.left + c.left);
  r.right = clamp16(frame.left + c.right);
  // Turns y upward: with a port 400 high, a bottom frame of 5 and a rectangle from 10 to 110, top
  // becomes 400 - 110 + 5 = 295 and bottom 395.
  r.top = clamp16(H - c.bottom + frame.bottom);
  r.bottom = clamp16(r.top + c.Height());
}

void MPixelEngineDrawer::SetViewPort(OpaqueWindowPtr* window, const CRect& view) {
  if (!mEnvironment) return;
  mEnvironment->SetWindow(window);
  if (!window) {
    // An emptied view-port makes the next non-empty rectangle count as changed, so it is set up
    // again.
    mViewPort = Rect{0, 0, 0, 0};
    return;
  }
  mEnvironment->Activate();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  Rect r;
  ConvertToViewPortCoords(window, view, r);
  const TOGLError e = SetupOGLViewPort(r);
  if (e != kOGL_NoError) {
    std::string text;
    TOGLErrorToString(e, text);
    LOGPROC("SetupOGLViewPort error %s", text.c_str());
  }
}

TOGLError MPixelEngineDrawer::SetupOGLViewPort(const Rect& r) {
  if (r.top == mViewPort.top && r.left == mViewPort.left && r.bottom == mViewPort.bottom &&
      r.right == mViewPort.right)
    return kOGL_NoError;
  mViewPort = r;
  const SInt32 w = r.right - r.left, h = r.bottom - r.top;
  if (!mEnvironment) {
    LOGPROC("No environment %d", int(kOGL_InvalidContext));
    return kOGL_InvalidContext;
  }
  // The origin is 0, 0 because the buffer rectangle set next already places the drawing within the
  // window.
  glViewport(0, 0, w, h);
  mEnvironment->SetViewPortRect(r.left, r.top, w, h);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  return kOGL_NoError;
}

void MPixelEngineDrawer::SetupOGLTransformsBasedOnWindow(OpaqueWindowPtr* window, const Rect& r) const {
  Rect port{0, 0, 0, 0};
  GetWindowPortBounds(window, &port);
  const SInt32 H = port.bottom - port.top;
  SInt32 w = r.right - r.left, h = r.bottom - r.top;
  // Odd sizes are rounded up, 101 to 102, so that the half used below is exact.
  if (w & 1) w = (w + 1) & ~1;
  if (h & 1) h = (h + 1) & ~1;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (w == 0 || h == 0) return;  // an empty view-port shows nothing
  // Vertices are moved first and scaled second. For left 5, top 295, right 205, bottom 395 and H
  // 400 the move is -105, -55, so x from 5 to 205 becomes -1 to 1 and y from 5 to 105 becomes 1 to
  // -1.
  glScalef(2.0f / float(w), -2.0f / float(h), 1.0f);
  glTranslatef(-float(w / 2 + r.left), -float(h / 2 + H - r.bottom), 0.0f);
}

// Makes up for the frame widths that ConvertToViewPortCoords adds; with a bottom frame of 5, y 10
// moves to 5, the top edge of the view-port.
CMatrix MPixelEngineDrawer::Shifted(const CMatrix& matrix) const {
  CMatrix m(matrix);
  Rect frame{0, 0, 0, 0};
  if (mEnvironment && mEnvironment->GetWindow()) GetWindowStructureWidths(mEnvironment->GetWindow(), &frame);
  m.Translate(frame.left, -frame.bottom);
  return m;
}

void MPixelEngineDrawer::DrawTile(SInt32 index, const CMatrix& matrix) {
  if (!mEnvironment) {
    mMatrix = matrix;
    return;
  }
  if (OpaqueWindowPtr* window = mEnvironment->GetWindow()) {
    SetupOGLTransformsBasedOnWindow(window, mViewPort);
    if (mImage) mImage->DrawTile(index, Shifted(matrix));
  }
  mMatrix = matrix;
  Blit();
}

void MPixelEngineDrawer::DrawCachedTiles(const CMatrix& matrix, bool store) { DrawCachedTilesInternal(matrix, store); }

void MPixelEngineDrawer::DrawCachedTilesInternal(const CMatrix& matrix, bool store) const {
  if (!mEnvironment || !mImage || mImage->CachedTileCount() == 0) return;
  CMatrix copy(matrix);
  if (OpaqueWindowPtr* window = mEnvironment->GetWindow()) {
    copy = Shifted(matrix);
    SetupOGLTransformsBasedOnWindow(window, mViewPort);
    mImage->DrawCachedTiles(copy);
  }
  DrawFocusMarquee();
  if (store) mMatrix = copy;
  const_cast<MPixelEngineDrawer*>(this)->Blit();
}

void MPixelEngineDrawer::DrawFocusMarquee() const {
  if (!mEnvironment) {
    LogOGLError("DrawFocusMarquee", kOGL_InvalidContext);
    return;
  }
  if (!(mFocusRect.Width() > 0 && mFocusRect.Height() > 0)) return;
  const float l = float(mFocusRect.left), t = float(mFocusRect.top), r = float(mFocusRect.right),
              b = float(mFocusRect.bottom);
  // The value is used as alpha: 0 leaves the tiles unchanged and 1 covers them with white.
  glColor4f(1, 1, 1, mFocusTransparency);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glBegin(GL_QUADS);
  glVertex2f(l, t);
  glVertex2f(r, t);
  glVertex2f(r, b);
  glVertex2f(l, b);
  glEnd();
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINE_LOOP);
  glVertex2f(l, t);
  glVertex2f(r, t);
  glVertex2f(r, b);
  glVertex2f(l, b);
  glEnd();
}

void MPixelEngineDrawer::Blit() {
  // While blitting is off, drawing stays in the back buffer and the adorners are not called.
  if (!mBlitting || !mEnvironment) return;
  if (mImage && mImage->GetPixelEngine())
    mImage->GetPixelEngine()->TellAdornersToDraw(nullptr, mMatrix, nullptr, 4);
  mEnvironment->SwapBuffers();
}

// Returns the window so that the caller can hand it back to SwitchOnDrawing; until a window is
// bound again, no tiles are drawn.
OpaqueWindowPtr* MPixelEngineDrawer::SwitchOffDrawing() {
  if (!mEnvironment) return nullptr;
  OpaqueWindowPtr* window = mEnvironment->GetWindow();
  mEnvironment->SetWindow(nullptr);
  return window;
}

void MPixelEngineDrawer::SwitchOnDrawing(OpaqueWindowPtr* window) {
  if (mEnvironment) mEnvironment->SetWindow(window);
}

void MPixelEngineDrawer::SetFocusRectTransparency(double t) {
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  if (float(t) != mFocusTransparency) mFocusTransparency = float(t);
}

void MPixelEngineDrawer::DrawFocusRect(const CRect& r) const {
  mFocusRect = r;
  // Redrawing the tiles covers the old marquee; store is false so that the kept matrix does not
  // change.
  DrawCachedTilesInternal(mMatrix, false);
}

void MPixelEngineDrawer::SetBackgroundColor(unsigned char r, unsigned char g, unsigned char b) {
  mBackground[0] = 0.003921569f * r;
  mBackground[1] = 0.003921569f * g;
  mBackground[2] = 0.003921569f * b;
}

void MPixelEngineDrawer::GetBackgroundColor(unsigned char& r, unsigned char& g, unsigned char& b) const {
  // The cast drops the fraction; the default 0.4 gives 102.
  r = static_cast<unsigned char>(mBackground[0] * 255);
  g = static_cast<unsigned char>(mBackground[1] * 255);
  b = static_cast<unsigned char>(mBackground[2] * 255);
}

void MPixelEngineDrawer::AddAdorner(IOpenGLAdorner* adorner) {
  if (!adorner) return;
  if (mImage) {
    mImage->AddAdorner(adorner);
  } else {
    mPendingAdorners.push_back(adorner);
    adorner->AddRef();
  }
}

}  // namespace display
