// AGL stand-in: pixel formats, the renderer survey, and contexts drawing off
// screen through OSMesa, copied into QuickDraw ports by aglSwapBuffers.

#include "toolbox/AGL.h"

#include <GL/osmesa.h>
#ifdef KELVANE_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "toolbox/MacWindows.h"
#include "toolbox/testing_cg.h"

// Plays AGL on top of OSMesa. A pixel format passes its depth and stencil sizes to a context, the
// context draws into a memory buffer kept for each drawable, and aglSwapBuffers copies that buffer
// into the drawable's 32-bit pixel map. Changes of drawable or buffer rectangle go through
// Refresh, which resizes the buffer and binds it to Mesa again when the context is current. Errors
// are left in one shared code that aglGetError reads and clears. The renderer survey and the
// one-shot failures live in a single state that the test knobs change. These globals have no lock.
struct AGLPixelFormatRec {
  GLint depthBits = 0;
  GLint stencilBits = 0;
  bool doubleBuffer = false;
};

struct AGLRendererInfoRec {
  tbtest::AGLRendererAnswer answer;
  // Not owned: points at the following node of the same SurveyState list, null at the end.
  AGLRendererInfoRec* next = nullptr;
};

namespace {

// What an off-screen buffer of a drawable holds: R, G, B, A bytes, rows
// from the top.
struct Buffer {
  // Holds width x height x 4 bytes once sized. Mesa keeps the raw address of this storage after a
  // bind, so whatever reallocates it must bind again.
  std::vector<GLubyte> pixels;
  GLsizei width = 1;
  GLsizei height = 1;
};

// Caps port-sized buffers and bounds the buffer rectangle. At the limit a buffer takes 8192 x 8192
// x 4 bytes, 256 MB.
constexpr GLsizei kMaxBufferSide = 8192;

// Holds the latest error only: a later one overwrites it, and a call that succeeds leaves it
// alone.
GLenum gError = AGL_NO_ERROR;

// Answers GL_FALSE so that a GLboolean call can return it directly; calls that answer a pointer
// write "Fail(...), nullptr" instead.
GLboolean Fail(GLenum error) {
  gError = error;
  return GL_FALSE;
}

struct SurveyState {
  std::vector<tbtest::AGLRendererAnswer> answers;
  // Lists handed out; kept until the answers change (callers need not
  // destroy what the survey gave them), then retired.
  std::vector<std::unique_ptr<AGLRendererInfoRec>> nodes;
  // Null when there are no answers, which a survey then reports as no renderer, without an error.
  AGLRendererInfoRec* head = nullptr;
  std::vector<std::vector<std::unique_ptr<AGLRendererInfoRec>>> retired;
  // Zero means off. Any other value is the error that the next call reports, and that call sets it
  // back to zero.
  GLenum failPixelFormat = 0;
  GLenum failContext = 0;

  SurveyState() { Defaults(); }
  void Defaults() {
    answers.clear();
    tbtest::AGLRendererAnswer hardware;
    answers.push_back(hardware);
    tbtest::AGLRendererAnswer software;
    software.accelerated = false;
    software.maxAuxBuffers = 4;
    software.rendererID = 0x00020400;
    answers.push_back(software);
    Rebuild();
  }
  // Moves the old nodes aside instead of freeing them, so an AGLRendererInfo a caller still holds
  // stays readable with its old answers. Each node is its own allocation, so its address survives
  // the growth and the move of the vector.
  void Rebuild() {
    if (!nodes.empty()) retired.push_back(std::move(nodes));
    nodes.clear();
    head = nullptr;
    for (const auto& a : answers) {
      nodes.push_back(std::make_unique<AGLRendererInfoRec>());
      nodes.back()->answer = a;
    }
    // With two nodes only i = 0 runs, linking the first to the second, whose next stays null.
    // Writing i + 1 < size, not i < size - 1, keeps an empty list from wrapping round.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1].get();
    if (!nodes.empty()) head = nodes.front().get();
  }
};

// Built on first use, so a knob called early finds the default renderers already in place.
SurveyState& Survey() {
  static SurveyState state;
  return state;
}

}  // namespace

struct AGLContextRec {
  OSMesaContext mesa = nullptr;
  AGLDrawable drawable = nullptr;
  // A buffer stays here when the context turns to another drawable, so coming back at the same
  // size finds the earlier pixels.
  std::map<AGLDrawable, Buffer> buffers;
  Buffer unbound;  // one pixel, while no drawable is bound
  bool bufferRectOn = false;
  // Left, bottom, width and height, the second counted upwards from the bottom. While it is still
  // all zero, enabling it gives a buffer of one pixel, because SizeBuffer clamps each side to at
  // least 1.
  GLint bufferRect[4] = {0, 0, 0, 0};
  GLint swapInterval = 0;

  // The first look-up of a drawable creates a 1 x 1 buffer with no pixels yet, which is why
  // SizeBuffer and MakeCurrent both test for empty pixels.
  Buffer& Current() {
    if (drawable == nullptr) return unbound;
    return buffers[drawable];
  }

  // Sizes the drawable's buffer after the port or the buffer rectangle.
  void SizeBuffer() {
    Buffer& b = Current();
    GLsizei w = 1, h = 1;
    if (drawable != nullptr) {
      if (bufferRectOn) {
        w = bufferRect[2];
        h = bufferRect[3];
      } else {
        Rect bounds;
        GetPortBounds(drawable, &bounds);
        w = bounds.right - bounds.left;
        h = bounds.bottom - bounds.top;
      }
    }
    w = std::clamp<GLsizei>(w, 1, kMaxBufferSide);
    h = std::clamp<GLsizei>(h, 1, kMaxBufferSide);
    // An unchanged size keeps the picture. Otherwise the buffer starts again as zeros, possibly at
    // a new address: a port of 640 x 480 gives 1,228,800 bytes.
    if (w != b.width || h != b.height || b.pixels.empty()) {
      b.width = w;
      b.height = h;
      b.pixels.assign(size_t(w) * size_t(h) * 4, 0);
    }
  }
};

namespace {

AGLContext gCurrent = nullptr;
// The live contexts, not owned. IsContext compares addresses without following them, so a handle
// already destroyed can be refused without touching its memory.
std::vector<AGLContext> gContexts;

bool IsContext(AGLContext ctx) {
  return ctx != nullptr && std::find(gContexts.begin(), gContexts.end(), ctx) != gContexts.end();
}

// Binds the buffer but does not set gCurrent, which is left to the caller. The row order is set
// after the bind because OSMesaPixelStore acts on the current context.
bool MakeCurrent(AGLContext ctx) {
  Buffer& b = ctx->Current();
  if (b.pixels.empty()) b.pixels.assign(size_t(b.width) * size_t(b.height) * 4, 0);
  if (!OSMesaMakeCurrent(ctx->mesa, b.pixels.data(), GL_UNSIGNED_BYTE, b.width, b.height)) return false;
  OSMesaPixelStore(OSMESA_Y_UP, 0);  // rows from the top, as ports hold them
  return true;
}

// After a change of the buffer the current context draws into.
void Refresh(AGLContext ctx) {
  // Sizing may move the pixels, so the current context must be bound again at once or Mesa would
  // draw into freed memory. Any other context is bound when aglSetCurrentContext picks it.
  ctx->SizeBuffer();
  if (ctx == gCurrent) MakeCurrent(ctx);
}

}  // namespace

namespace tbtest {

void SetAGLRenderers(const std::vector<AGLRendererAnswer>& renderers) {
  Survey().answers = renderers;
  Survey().Rebuild();
}

void ResetAGLKnobs() {
  // Defaults leaves the two pending failures as they are, so they are cleared separately below.
  Survey().Defaults();
  Survey().failPixelFormat = 0;
  Survey().failContext = 0;
  gError = AGL_NO_ERROR;
}

void FailNextAGLPixelFormat(SInt32 aglError) { Survey().failPixelFormat = GLenum(aglError); }
void FailNextAGLContext(SInt32 aglError) { Survey().failContext = GLenum(aglError); }

}  // namespace tbtest

// ---------------------------------------------------------------------------
// Pixel formats.

AGLPixelFormat aglChoosePixelFormat(const AGLDevice* gdevs, GLint ndev, const GLint* attribs) {
  if (ndev < 0 || (ndev > 0 && gdevs == nullptr)) return Fail(AGL_BAD_GDEV), nullptr;
  // Tested after the device arguments, so a call refused for those does not use up the pending
  // failure.
  if (Survey().failPixelFormat != 0) {
    gError = Survey().failPixelFormat;
    Survey().failPixelFormat = 0;
    return nullptr;
  }
  auto format = std::make_unique<AGLPixelFormatRec>();
  bool rgba = false;
  // A list without its AGL_NONE is cut after this many entries.
  constexpr int kMaxEntries = 256;
  // For RGBA, DEPTH_SIZE, 24, NONE, entry 0 sets rgba, entry 1 takes the 24 from entry 2, and
  // entry 3 ends the loop.
  for (int i = 0; attribs != nullptr && i < kMaxEntries && attribs[i] != AGL_NONE; ++i) {
    const GLint a = attribs[i];
    switch (a) {
      case AGL_RGBA: rgba = true; break;
      case AGL_DOUBLEBUFFER: format->doubleBuffer = true; break;
      // Accepted without effect: the format is not matched against the renderers of the survey.
      case AGL_ALL_RENDERERS:
      case AGL_ACCELERATED: break;
      case AGL_STEREO: return nullptr;  // no stereo renderer: no format, no error
      case AGL_DEPTH_SIZE:
      case AGL_STENCIL_SIZE:
      case AGL_AUX_BUFFERS:
      case AGL_PIXEL_SIZE:
      case AGL_BUFFER_SIZE:
      case AGL_RED_SIZE:
      case AGL_GREEN_SIZE:
      case AGL_BLUE_SIZE:
      case AGL_ALPHA_SIZE:
      case AGL_RENDERER_ID:
      case AGL_LEVEL: {
        if (i + 1 >= kMaxEntries) return Fail(AGL_BAD_ATTRIBUTE), nullptr;
        // Stepping over the value here keeps a size of 0 from being read as the end of the list.
        const GLint v = attribs[++i];
        if (v < 0) return Fail(AGL_BAD_VALUE), nullptr;
        if (a == AGL_DEPTH_SIZE) {
          if (v > 32) return nullptr;
          // 1 to 16 bits become 16, and 17 to 32 become 24. A larger request gets no format and
          // leaves the error code alone.
          format->depthBits = v > 16 ? 24 : (v > 0 ? 16 : 0);
        } else if (a == AGL_STENCIL_SIZE) {
          if (v > 8) return nullptr;
          format->stencilBits = v > 0 ? 8 : 0;
        } else if (a == AGL_AUX_BUFFERS) {
          if (v > 4) return nullptr;
        } else if (a == AGL_LEVEL) {
          if (v != 0) return nullptr;
        }
        break;
      }
      default: return Fail(AGL_BAD_ATTRIBUTE), nullptr;
    }
  }
  if (!rgba) return nullptr;  // colour-index formats do not exist here
  // The caller now owns the format. On the early returns above, the unique_ptr frees it.
  return format.release();
}

void aglDestroyPixelFormat(AGLPixelFormat pix) { delete pix; }

// ---------------------------------------------------------------------------
// Renderer survey.

AGLRendererInfo aglQueryRendererInfo(const AGLDevice* gdevs, GLint ndev) {
  if (ndev < 0 || (ndev > 0 && gdevs == nullptr)) return Fail(AGL_BAD_GDEV), nullptr;
  for (GLint i = 0; i < ndev; ++i)
    if (gdevs[i] == nullptr) return Fail(AGL_BAD_GDEV), nullptr;
  // Every query gets the same shared list until a knob rebuilds it; the devices do not affect the
  // answer.
  return Survey().head;
}

AGLRendererInfo aglNextRendererInfo(AGLRendererInfo rend) {
  if (rend == nullptr) return Fail(AGL_BAD_RENDINFO), nullptr;
  return rend->next;
}

void aglDestroyRendererInfo(AGLRendererInfo /*rend*/) {
  // The survey keeps its lists: nothing to free.
}

GLboolean aglDescribeRenderer(AGLRendererInfo rend, GLint prop, GLint* value) {
  if (rend == nullptr) return Fail(AGL_BAD_RENDINFO);
  if (value == nullptr) return Fail(AGL_BAD_POINTER);
  const tbtest::AGLRendererAnswer& a = rend->answer;
  switch (prop) {
    case AGL_ACCELERATED: *value = a.accelerated ? GL_TRUE : GL_FALSE; return GL_TRUE;
    case AGL_MAX_AUX_BUFFERS: *value = a.maxAuxBuffers; return GL_TRUE;
    case AGL_VIDEO_MEMORY: *value = a.videoMemory; return GL_TRUE;
    case AGL_TEXTURE_MEMORY: *value = a.textureMemory; return GL_TRUE;
    case AGL_RENDERER_ID: *value = a.rendererID; return GL_TRUE;
    default: return Fail(AGL_BAD_PROPERTY);
  }
}

// ---------------------------------------------------------------------------
// Contexts.

AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share) {
  if (pix == nullptr) return Fail(AGL_BAD_PIXELFMT), nullptr;
  if (share != nullptr && !IsContext(share)) return Fail(AGL_BAD_CONTEXT), nullptr;
  if (Survey().failContext != 0) {
    gError = Survey().failContext;
    Survey().failContext = 0;
    return nullptr;
  }
  auto ctx = std::make_unique<AGLContextRec>();
  {
#ifdef KELVANE_ASAN
    // Mesa makes its driver screen with the first context and keeps it to
    // the end of the process where the leak check cannot see it: what Mesa
    // allocates here is left out of the check (which would otherwise start
    // a symbolizer in every process that opens OpenGL, only to find it is
    // Mesa's).
    __lsan::ScopedDisabler mesaOwn;
#endif
    ctx->mesa = OSMesaCreateContextExt(OSMESA_RGBA, pix->depthBits, pix->stencilBits, 0, nullptr);
  }
  if (ctx->mesa == nullptr) return Fail(AGL_BAD_ALLOC), nullptr;
  // One RGBA pixel, so the context can be made current before it has a drawable.
  ctx->unbound.pixels.assign(4, 0);
  gContexts.push_back(ctx.get());
  return ctx.release();
}

GLboolean aglDestroyContext(AGLContext ctx) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  // Mesa has to let go first, since deleting the context frees the buffer it is bound to.
  if (gCurrent == ctx) {
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    gCurrent = nullptr;
  }
  OSMesaDestroyContext(ctx->mesa);
  gContexts.erase(std::find(gContexts.begin(), gContexts.end(), ctx));
  delete ctx;
  return GL_TRUE;
}

GLboolean aglSetCurrentContext(AGLContext ctx) {
  if (ctx == nullptr) {
    if (gCurrent != nullptr) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    gCurrent = nullptr;
    return GL_TRUE;
  }
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  // Picks up a port that changed size since the last bind. gCurrent changes only once the bind has
  // succeeded.
  ctx->SizeBuffer();
  if (!MakeCurrent(ctx)) return Fail(AGL_BAD_STATE);
  gCurrent = ctx;
  return GL_TRUE;
}

AGLContext aglGetCurrentContext() { return gCurrent; }

GLboolean aglSetDrawable(AGLContext ctx, AGLDrawable draw) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  if (draw != nullptr) {
    PixMapHandle pm = GetPortPixMap(draw);
    // Only 32-bit ports are taken, because aglSwapBuffers writes four bytes for each pixel.
    if (pm == nullptr || *pm == nullptr || (*pm)->pixelSize != 32) return Fail(AGL_BAD_DRAWABLE);
  }
  ctx->drawable = draw;
  Refresh(ctx);
  return GL_TRUE;
}

AGLDrawable aglGetDrawable(AGLContext ctx) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT), nullptr;
  return ctx->drawable;
}

GLboolean aglUpdateContext(AGLContext ctx) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  // To be called after the port changes size: aglSwapBuffers does not resize the buffer, it only
  // clips what is there.
  Refresh(ctx);
  return GL_TRUE;
}

void aglSwapBuffers(AGLContext ctx) {
  if (!IsContext(ctx)) {
    Fail(AGL_BAD_CONTEXT);
    return;
  }
  if (ctx->drawable == nullptr) return;
  // glFinish acts on whichever context is current, so it is called only when that is this one.
  if (ctx == gCurrent) glFinish();
  Buffer& b = ctx->Current();
  PixMapHandle pm = GetPortPixMap(ctx->drawable);
  if (pm == nullptr || *pm == nullptr || (*pm)->pixelSize != 32 || (*pm)->baseAddr == nullptr) {
    Fail(AGL_BAD_DRAWABLE);
    return;
  }
  const PixMap& map = **pm;
  Rect port;
  GetPortBounds(ctx->drawable, &port);
  // Where the buffer goes, in the port's local coordinates.
  SInt32 left = port.left;
  SInt32 top = port.top;
  if (ctx->bufferRectOn) {
    // The buffer rectangle of a window counts from the bottom left of the
    // window's structure (its frame), that of any other port from the
    // bottom left of the port rectangle.
    Rect frame{0, 0, 0, 0};
    if (WindowRef window = GetWindowFromPort(ctx->drawable)) GetWindowStructureWidths(window, &frame);
    left = port.left + ctx->bufferRect[0] - frame.left;
    // Turns a bottom-up position into a top-down one. With a port bottom of 300, no frame and a
    // rectangle of 10, 20, 100, 50, left is 10 and top is 300 - 20 - 50 = 230, which leaves 20
    // rows below.
    top = port.bottom - (ctx->bufferRect[1] - frame.bottom) - b.height;
  }
  const SInt32 rowBytes = map.rowBytes & kRowBytesMask;
  const bool little = map.pixelFormat == k32BGRAPixelFormat;
  // Clips to the overlap of buffer, port and pixel map; with no overlap the loops copy nothing.
  // The maxima also keep the unsigned offsets below from going negative: a left of -10 in a port
  // starting at 0 skips the first 10 source pixels.
  const SInt32 h0 = std::max<SInt32>({left, port.left, map.bounds.left});
  const SInt32 h1 = std::min<SInt32>({left + b.width, port.right, map.bounds.right});
  const SInt32 v0 = std::max<SInt32>({top, port.top, map.bounds.top});
  const SInt32 v1 = std::min<SInt32>({top + b.height, port.bottom, map.bounds.bottom});
  for (SInt32 v = v0; v < v1; ++v) {
    const GLubyte* src = b.pixels.data() + (size_t(v - top) * size_t(b.width) + size_t(h0 - left)) * 4;
    UInt8* dst = reinterpret_cast<UInt8*>(map.baseAddr) + size_t(v - map.bounds.top) * size_t(rowBytes) +
                 size_t(h0 - map.bounds.left) * 4;
    for (SInt32 h = h0; h < h1; ++h, src += 4, dst += 4) {
      if (little) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 0xFF;
      } else {
        // Here the colours are in bytes 1 to 3, and byte 0 keeps what the port had.
        dst[1] = src[0];
        dst[2] = src[1];
        dst[3] = src[2];
      }
    }
  }
}

GLboolean aglEnable(AGLContext ctx, GLenum pname) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  if (pname != AGL_BUFFER_RECT) return Fail(AGL_BAD_ENUM);
  ctx->bufferRectOn = true;
  Refresh(ctx);
  return GL_TRUE;
}

GLboolean aglDisable(AGLContext ctx, GLenum pname) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  if (pname != AGL_BUFFER_RECT) return Fail(AGL_BAD_ENUM);
  ctx->bufferRectOn = false;
  Refresh(ctx);
  return GL_TRUE;
}

GLboolean aglIsEnabled(AGLContext ctx, GLenum pname) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  if (pname != AGL_BUFFER_RECT) return Fail(AGL_BAD_ENUM);
  return ctx->bufferRectOn ? GL_TRUE : GL_FALSE;
}

GLboolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  if (params == nullptr) return Fail(AGL_BAD_POINTER);
  switch (pname) {
    case AGL_BUFFER_RECT:
      // Only the size is checked. The origin may be negative or lie outside the port, since the
      // copy is clipped.
      if (params[2] <= 0 || params[3] <= 0 || params[2] > kMaxBufferSide || params[3] > kMaxBufferSide)
        return Fail(AGL_BAD_VALUE);
      std::copy(params, params + 4, ctx->bufferRect);
      Refresh(ctx);
      return GL_TRUE;
    case AGL_SWAP_INTERVAL:
      if (params[0] < 0) return Fail(AGL_BAD_VALUE);
      // Kept for aglGetInteger to give back; aglSwapBuffers does not wait on it.
      ctx->swapInterval = params[0];
      return GL_TRUE;
    default: return Fail(AGL_BAD_ENUM);
  }
}

GLboolean aglGetInteger(AGLContext ctx, GLenum pname, GLint* params) {
  if (!IsContext(ctx)) return Fail(AGL_BAD_CONTEXT);
  if (params == nullptr) return Fail(AGL_BAD_POINTER);
  switch (pname) {
    // Writes four values, so the caller needs room for four here, but for one with the swap
    // interval.
    case AGL_BUFFER_RECT: std::copy(ctx->bufferRect, ctx->bufferRect + 4, params); return GL_TRUE;
    case AGL_SWAP_INTERVAL: params[0] = ctx->swapInterval; return GL_TRUE;
    default: return Fail(AGL_BAD_ENUM);
  }
}

GLenum aglGetError() {
  const GLenum e = gError;
  gError = AGL_NO_ERROR;
  return e;
}

const GLubyte* aglErrorString(GLenum code) {
  // Indexed by distance from AGL_BAD_ATTRIBUTE, so the texts must stay in the order of the error
  // codes, one for each up to AGL_BAD_ALLOC.
  static const char* const kTexts[] = {
      "invalid pixel format attribute", "invalid renderer property", "invalid pixel format",
      "invalid renderer info", "invalid context", "invalid drawable", "invalid graphics device",
      "invalid context state", "invalid numerical value", "invalid share context",
      "invalid enumerant", "invalid offscreen drawable", "invalid offscreen drawable",
      "invalid window", "invalid pointer", "invalid code module", "memory allocation failure"};
  if (code == AGL_NO_ERROR) return reinterpret_cast<const GLubyte*>("no error");
  if (code >= AGL_BAD_ATTRIBUTE && code <= AGL_BAD_ALLOC)
    return reinterpret_cast<const GLubyte*>(kTexts[code - AGL_BAD_ATTRIBUTE]);
  return reinterpret_cast<const GLubyte*>("unknown error");
}

void TBTextureRangeAPPLE(GLenum /*target*/, GLsizei /*length*/, const void* /*pointer*/) {}
