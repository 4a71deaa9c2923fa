// The OpenGL and OSMesa entry points the toolkit calls, each forwarding to
// Mesa's off-screen renderer, which is loaded the first time one of them is
// called.  Most runs never draw with OpenGL (most test programs, the host's
// page drawing), and Mesa's library brings its compiler with it: linked
// outright, every start of every program would load and relocate them.
// Where the library cannot be loaded, no context can be made
// (OSMesaCreateContextExt answers none, so aglCreateContext fails as on a
// machine without OpenGL) and the other calls do nothing.

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <dlfcn.h>

namespace {

void* MesaLibrary() {
  static void* const library = dlopen(KELVANE_OSMESA_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  return library;
}

template <typename Function>
Function MesaEntry(const char* name) {
  void* const library = MesaLibrary();
  return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

// An entry answering nothing, and one answering a value (`none` where Mesa
// is missing).
#define KELVANE_MESA_CALL(name, params, args)                 \
  extern "C" void name params {                               \
    static const auto entry = MesaEntry<void(*) params>(#name); \
    if (entry != nullptr) entry args;                         \
  }
#define KELVANE_MESA_VALUE(type, name, params, args, none)    \
  extern "C" type name params {                               \
    static const auto entry = MesaEntry<type(*) params>(#name); \
    return entry != nullptr ? entry args : none;              \
  }

KELVANE_MESA_VALUE(OSMesaContext, OSMesaCreateContextExt,
                   (GLenum format, GLint depthBits, GLint stencilBits, GLint accumBits, OSMesaContext sharelist),
                   (format, depthBits, stencilBits, accumBits, sharelist), nullptr)
KELVANE_MESA_VALUE(GLboolean, OSMesaMakeCurrent,
                   (OSMesaContext ctx, void* buffer, GLenum type, GLsizei width, GLsizei height),
                   (ctx, buffer, type, width, height), GL_FALSE)
KELVANE_MESA_CALL(OSMesaPixelStore, (GLint pname, GLint value), (pname, value))
KELVANE_MESA_CALL(OSMesaDestroyContext, (OSMesaContext ctx), (ctx))

KELVANE_MESA_VALUE(GLenum, glGetError, (void), (), GLenum(GL_NO_ERROR))
KELVANE_MESA_VALUE(const GLubyte*, glGetString, (GLenum name), (name), nullptr)
KELVANE_MESA_CALL(glGetIntegerv, (GLenum pname, GLint* params), (pname, params))
KELVANE_MESA_CALL(glEnable, (GLenum cap), (cap))
KELVANE_MESA_CALL(glDisable, (GLenum cap), (cap))
KELVANE_MESA_CALL(glFinish, (void), ())
KELVANE_MESA_CALL(glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))
KELVANE_MESA_CALL(glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha),
                  (red, green, blue, alpha))
KELVANE_MESA_CALL(glClear, (GLbitfield mask), (mask))
KELVANE_MESA_CALL(glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
KELVANE_MESA_CALL(glMatrixMode, (GLenum mode), (mode))
KELVANE_MESA_CALL(glLoadIdentity, (void), ())
KELVANE_MESA_CALL(glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                            GLdouble farVal),
                  (left, right, bottom, top, nearVal, farVal))
KELVANE_MESA_CALL(glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
KELVANE_MESA_CALL(glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
KELVANE_MESA_CALL(glBegin, (GLenum mode), (mode))
KELVANE_MESA_CALL(glEnd, (void), ())
KELVANE_MESA_CALL(glVertex2f, (GLfloat x, GLfloat y), (x, y))
KELVANE_MESA_CALL(glVertex2d, (GLdouble x, GLdouble y), (x, y))
KELVANE_MESA_CALL(glTexCoord2f, (GLfloat s, GLfloat t), (s, t))
KELVANE_MESA_CALL(glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha))
KELVANE_MESA_CALL(glPixelStorei, (GLenum pname, GLint param), (pname, param))
KELVANE_MESA_CALL(glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
KELVANE_MESA_CALL(glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
KELVANE_MESA_CALL(glBindTexture, (GLenum target, GLuint texture), (target, texture))
KELVANE_MESA_CALL(glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
KELVANE_MESA_CALL(glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))
KELVANE_MESA_CALL(glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))
KELVANE_MESA_CALL(glTexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                 GLint border, GLenum format, GLenum type, const GLvoid* pixels),
                  (target, level, internalFormat, width, height, border, format, type, pixels))
KELVANE_MESA_CALL(glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                    GLsizei height, GLenum format, GLenum type, const GLvoid* pixels),
                  (target, level, xoffset, yoffset, width, height, format, type, pixels))
KELVANE_MESA_CALL(glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels),
                  (target, level, format, type, pixels))
KELVANE_MESA_CALL(glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params),
                  (target, level, pname, params))

#undef KELVANE_MESA_CALL
#undef KELVANE_MESA_VALUE
