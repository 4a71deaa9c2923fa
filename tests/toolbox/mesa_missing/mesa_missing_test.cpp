// The toolkit's OpenGL entry points where Mesa's library cannot be opened
// (this program compiles them naming a library that does not exist): no
// off-screen context can be made or made current, the queries answer
// nothing, and the calls that answer nothing do nothing.

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <gtest/gtest.h>

namespace mesa_missing_test {

TEST(MesaMissing, NoContextCanBeMadeAndTheCallsDoNothing) {
  EXPECT_EQ(OSMesaCreateContextExt(OSMESA_RGBA, 8, 0, 0, nullptr), nullptr);
  unsigned char pixels[4 * 4 * 4] = {};
  EXPECT_EQ(OSMesaMakeCurrent(nullptr, pixels, GL_UNSIGNED_BYTE, 4, 4), GL_FALSE);
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  GLint viewport[4] = {7, 7, 7, 7};
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLuint texture = 99;
  glGenTextures(1, &texture);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  OSMesaDestroyContext(nullptr);
  EXPECT_EQ(viewport[0], 7);
  EXPECT_EQ(texture, 99u);
  for (unsigned char b : pixels) EXPECT_EQ(b, 0);
}

}  // namespace mesa_missing_test
