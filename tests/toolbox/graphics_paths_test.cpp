// One X, R, G, B buffer drawn into a window-sized port three ways: by
// CopyBits, as a Core Graphics image on a context over the port, and as a
// textured quad through AGL and OpenGL, copied in by aglSwapBuffers within
// the buffer rectangle.  At scale 1 all three give the buffer's own colours
// in the destination rectangle and leave the rest of the port alone.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/GraphicsWorld.h"
#include "toolbox/AGL.h"
#include "toolbox/CoreGraphics.h"
#include "toolbox/testing.h"

namespace {

constexpr SInt16 kPortWidth = 64;
constexpr SInt16 kPortHeight = 48;
constexpr SInt16 kImageWidth = 37;
constexpr SInt16 kImageHeight = 23;
constexpr SInt16 kLeft = 9;
constexpr SInt16 kTop = 11;
constexpr UInt32 kBackground = 0x203040;

void Fill(testsupport::World& world, UInt32 rgb) {
  for (int v = 0; v < kPortHeight; ++v)
    for (int h = 0; h < kPortWidth; ++h) world.setRGB(h, v, rgb);
}

// The port's colours must be the source's inside the destination and the
// background outside.
void ExpectPicture(const testsupport::World& port, const testsupport::World& source, const char* path) {
  SCOPED_TRACE(path);
  int wrong = 0;
  for (int v = 0; v < kPortHeight; ++v) {
    for (int h = 0; h < kPortWidth; ++h) {
      const bool inside = h >= kLeft && h < kLeft + kImageWidth && v >= kTop && v < kTop + kImageHeight;
      const UInt32 expected = inside ? source.rgb(h - kLeft, v - kTop) : kBackground;
      if (port.rgb(h, v) != expected && wrong++ < 5)
        ADD_FAILURE() << "(" << h << ", " << v << "): " << std::hex << port.rgb(h, v) << " vs " << expected;
    }
  }
  EXPECT_EQ(0, wrong);
}

}  // namespace

TEST(GraphicsPathsTest, OneBufferGivesTheSamePixelsThroughCopyBitsCoreGraphicsAndOpenGL) {
  tbtest::Reset();
  tbtest::ResetAGLKnobs();
  const Rect portRect{0, 0, kPortHeight, kPortWidth};
  const Rect imageRect{0, 0, kImageHeight, kImageWidth};
  const Rect destRect{kTop, kLeft, kTop + kImageHeight, kLeft + kImageWidth};

  // The buffer: random X, R, G, B bytes (X random too: it must not matter).
  testsupport::World source(32, imageRect, nullptr, 0, false);
  ASSERT_TRUE(source.ok());
  std::mt19937 random(29);
  for (int v = 0; v < kImageHeight; ++v)
    for (int h = 0; h < kImageWidth * 4; ++h) source.row(v)[h] = UInt8(random());
  const size_t rowBytes = size_t(source.pm().rowBytes & kRowBytesMask);

  // CopyBits.
  testsupport::World byCopyBits(32, portRect);
  ASSERT_TRUE(byCopyBits.ok());
  Fill(byCopyBits, kBackground);
  CopyBits(source.bits(), byCopyBits.bits(), &imageRect, &destRect, srcCopy, nullptr);
  ExpectPicture(byCopyBits, source, "CopyBits");

  // A Core Graphics image over the buffer, drawn on a context over the port:
  // Core Graphics counts y upwards from the bottom of the port.
  testsupport::World byImage(32, portRect, nullptr, 0, false);
  ASSERT_TRUE(byImage.ok());
  Fill(byImage, kBackground);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, source.row(0), rowBytes * kImageHeight, nullptr);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(kImageWidth, kImageHeight, 8, 32, rowBytes, rgb, kCGImageAlphaNoneSkipFirst,
                                   provider, nullptr, false, kCGRenderingIntentDefault);
  ASSERT_NE(nullptr, image);
  CGContextRef context = nullptr;
  ASSERT_EQ(noErr, CreateCGContextForPort(byImage.get(), &context));
  const CGRect where = CGRectMake(kLeft, kPortHeight - (kTop + kImageHeight), kImageWidth, kImageHeight);
  CGContextClipToRect(context, where);
  CGContextSetAlpha(context, 1.0);
  CGContextDrawImage(context, where, image);
  CGContextFlush(context);
  CGContextRelease(context);
  CGImageRelease(image);
  CGColorSpaceRelease(rgb);
  CGDataProviderRelease(provider);
  ExpectPicture(byImage, source, "CGImage");

  // A textured quad: the buffer rectangle is the destination (y from the
  // bottom), the view port and the projection are its pixels.
  testsupport::World byOpenGL(32, portRect, nullptr, 0, false);
  ASSERT_TRUE(byOpenGL.ok());
  Fill(byOpenGL, kBackground);
  const GLint attributes[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 8, AGL_NONE};
  AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, attributes);
  ASSERT_NE(nullptr, format);
  AGLContext gl = aglCreateContext(format, nullptr);
  aglDestroyPixelFormat(format);
  ASSERT_NE(nullptr, gl);
  ASSERT_TRUE(aglSetDrawable(gl, byOpenGL.get()));
  ASSERT_TRUE(aglSetCurrentContext(gl));
  ASSERT_TRUE(aglEnable(gl, AGL_BUFFER_RECT));
  const GLint bufferRect[4] = {kLeft, kPortHeight - (kTop + kImageHeight), kImageWidth, kImageHeight};
  ASSERT_TRUE(aglSetInteger(gl, AGL_BUFFER_RECT, bufferRect));
  glViewport(0, 0, kImageWidth, kImageHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kImageWidth, 0, kImageHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowBytes / 4));
  glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, GL_TRUE);  // Apple's hint: no effect here
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The bytes X, R, G, B of a little-endian word read as B, G, R, X from
  // the top bits down: GL_BGRA with GL_UNSIGNED_INT_8_8_8_8.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kImageWidth, kImageHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8,
               source.row(0));
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  // The first row of the texture is the top of the picture.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2d(0, 0);
  glTexCoord2f(1, 1);
  glVertex2d(kImageWidth, 0);
  glTexCoord2f(1, 0);
  glVertex2d(kImageWidth, kImageHeight);
  glTexCoord2f(0, 0);
  glVertex2d(0, kImageHeight);
  glEnd();
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
  // Nothing reaches the port before the swap.
  EXPECT_EQ(kBackground, byOpenGL.rgb(kLeft, kTop));
  aglSwapBuffers(gl);
  glDeleteTextures(1, &texture);
  EXPECT_TRUE(aglSetDrawable(gl, nullptr));
  EXPECT_TRUE(aglSetCurrentContext(nullptr));
  EXPECT_TRUE(aglDestroyContext(gl));
  ExpectPicture(byOpenGL, source, "OpenGL");
}
