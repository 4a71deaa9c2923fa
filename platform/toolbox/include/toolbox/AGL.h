// AGL stand-in on Mesa's off-screen OpenGL (OSMesa).
//
// Renderer survey: aglQueryRendererInfo answers the renderers the test knobs
// configure (by default an accelerated renderer with 64 MB of video memory
// and a software renderer), the same list for every device.
//
// Contexts render off screen.  Each drawable (a QuickDraw port) a context is
// bound to has its own off-screen buffer, the size of the port rectangle or,
// while AGL_BUFFER_RECT is enabled, of the buffer rectangle; aglSwapBuffers
// copies it into the port's pixels, within the buffer rectangle when it is
// enabled.  The buffer rectangle is x, y, width, height with y counted
// upwards from the bottom of the port rectangle (of a window: from the
// bottom left of the window's structure, its frame included).  A context without a
// drawable draws into a buffer of one pixel, so that OpenGL can be asked
// about itself.  Single buffering and double buffering behave alike: nothing
// reaches the port before aglSwapBuffers.
//
// Main thread only.
#pragma once

#include "toolbox/OpenGL.h"
#include "toolbox/Quickdraw.h"

struct AGLPixelFormatRec;
struct AGLContextRec;
struct AGLRendererInfoRec;
typedef AGLPixelFormatRec* AGLPixelFormat;
typedef AGLContextRec* AGLContext;
typedef AGLRendererInfoRec* AGLRendererInfo;
typedef CGrafPtr AGLDrawable;
typedef GDHandle AGLDevice;

// Attributes of aglChoosePixelFormat and properties of aglDescribeRenderer.
enum : GLint {
  AGL_NONE = 0,
  AGL_ALL_RENDERERS = 1,
  AGL_BUFFER_SIZE = 2,
  AGL_LEVEL = 3,
  AGL_RGBA = 4,
  AGL_DOUBLEBUFFER = 5,
  AGL_STEREO = 6,
  AGL_AUX_BUFFERS = 7,
  AGL_RED_SIZE = 8,
  AGL_GREEN_SIZE = 9,
  AGL_BLUE_SIZE = 10,
  AGL_ALPHA_SIZE = 11,
  AGL_DEPTH_SIZE = 12,
  AGL_STENCIL_SIZE = 13,
  AGL_PIXEL_SIZE = 50,
  AGL_RENDERER_ID = 70,
  AGL_ACCELERATED = 73,
  AGL_MAX_AUX_BUFFERS = 107,
  AGL_VIDEO_MEMORY = 120,
  AGL_TEXTURE_MEMORY = 121,
};

// Options of aglEnable / aglSetInteger.
enum : GLenum {
  AGL_BUFFER_RECT = 202,
  AGL_SWAP_INTERVAL = 222,
};

// Errors of aglGetError.
enum : GLenum {
  AGL_NO_ERROR = 0,
  AGL_BAD_ATTRIBUTE = 10000,
  AGL_BAD_PROPERTY = 10001,
  AGL_BAD_PIXELFMT = 10002,
  AGL_BAD_RENDINFO = 10003,
  AGL_BAD_CONTEXT = 10004,
  AGL_BAD_DRAWABLE = 10005,
  AGL_BAD_GDEV = 10006,
  AGL_BAD_STATE = 10007,
  AGL_BAD_VALUE = 10008,
  AGL_BAD_MATCH = 10009,
  AGL_BAD_ENUM = 10010,
  AGL_BAD_OFFSCREEN = 10011,
  AGL_BAD_FULLSCREEN = 10012,
  AGL_BAD_WINDOW = 10013,
  AGL_BAD_POINTER = 10014,
  AGL_BAD_MODULE = 10015,
  AGL_BAD_ALLOC = 10016,
};

AGLPixelFormat aglChoosePixelFormat(const AGLDevice* gdevs, GLint ndev, const GLint* attribs);
void aglDestroyPixelFormat(AGLPixelFormat pix);

AGLRendererInfo aglQueryRendererInfo(const AGLDevice* gdevs, GLint ndev);
AGLRendererInfo aglNextRendererInfo(AGLRendererInfo rend);
void aglDestroyRendererInfo(AGLRendererInfo rend);
GLboolean aglDescribeRenderer(AGLRendererInfo rend, GLint prop, GLint* value);

// Contexts share nothing but their configuration here: `share` is checked
// and otherwise ignored.
AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share);
GLboolean aglDestroyContext(AGLContext ctx);
GLboolean aglSetCurrentContext(AGLContext ctx);
AGLContext aglGetCurrentContext();
GLboolean aglSetDrawable(AGLContext ctx, AGLDrawable draw);
AGLDrawable aglGetDrawable(AGLContext ctx);
// Follows a change of the drawable's size.
GLboolean aglUpdateContext(AGLContext ctx);
void aglSwapBuffers(AGLContext ctx);

GLboolean aglEnable(AGLContext ctx, GLenum pname);
GLboolean aglDisable(AGLContext ctx, GLenum pname);
GLboolean aglIsEnabled(AGLContext ctx, GLenum pname);
GLboolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params);
GLboolean aglGetInteger(AGLContext ctx, GLenum pname, GLint* params);

// The last error, cleared by reading it.
GLenum aglGetError();
const GLubyte* aglErrorString(GLenum code);
