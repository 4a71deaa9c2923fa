// OpenGL as the toolkit calls it: the system's OpenGL headers (the calls go
// to Mesa's off-screen renderer under the AGL stand-in), plus the Apple-only
// texture calls and enums, which have no effect here: client storage, the
// storage hint and texture ranges are hints about where texels live, and
// Mesa keeps its own copy whatever they say.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT
#define GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT 0x84F8
#endif
#ifndef GL_UNPACK_CLIENT_STORAGE_APPLE
#define GL_UNPACK_CLIENT_STORAGE_APPLE 0x85B2
#endif
#ifndef GL_TEXTURE_STORAGE_HINT_APPLE
#define GL_TEXTURE_STORAGE_HINT_APPLE 0x85BC
#endif
#ifndef GL_STORAGE_PRIVATE_APPLE
#define GL_STORAGE_PRIVATE_APPLE 0x85BD
#endif
#ifndef GL_STORAGE_CACHED_APPLE
#define GL_STORAGE_CACHED_APPLE 0x85BE
#endif
#ifndef GL_STORAGE_SHARED_APPLE
#define GL_STORAGE_SHARED_APPLE 0x85BF
#endif

namespace tbgl {

// True for the parameter names that only Apple's OpenGL knows.
constexpr bool IsAppleOnly(GLenum pname) {
  return pname == GL_UNPACK_CLIENT_STORAGE_APPLE || pname == GL_TEXTURE_STORAGE_HINT_APPLE;
}

inline void PixelStorei(GLenum pname, GLint param) {
  if (!IsAppleOnly(pname)) ::glPixelStorei(pname, param);
}
inline void TexParameteri(GLenum target, GLenum pname, GLint param) {
  if (!IsAppleOnly(pname)) ::glTexParameteri(target, pname, param);
}
inline void TexParameterf(GLenum target, GLenum pname, GLfloat param) {
  if (!IsAppleOnly(pname)) ::glTexParameterf(target, pname, param);
}

}  // namespace tbgl

// Registers client memory as a texture range: nothing to do here.
void TBTextureRangeAPPLE(GLenum target, GLsizei length, const void* pointer);

#define glPixelStorei tbgl::PixelStorei
#define glTexParameteri tbgl::TexParameteri
#define glTexParameterf tbgl::TexParameterf
#define glTextureRangeAPPLE TBTextureRangeAPPLE
