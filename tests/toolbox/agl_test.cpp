// AGL stand-in: the renderer survey's configured answers, pixel formats,
// errors, the buffer rectangle of aglSwapBuffers, and Apple's texture hints
// as no-ops.

#include <gtest/gtest.h>

#include <vector>

#include "common/GraphicsWorld.h"
#include "toolbox/AGL.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"

namespace agl_test {

namespace {

// The three vectors run in parallel: entry i of each belongs to the i-th renderer of the survey.
struct Survey {
  std::vector<GLint> accelerated, video, aux;
};

// Walks the renderer list from the first to the last and collects three properties of each. A null
// device list with count 0 asks about all devices, and an empty survey gives three empty vectors.
Survey Describe() {
  Survey s;
  for (AGLRendererInfo r = aglQueryRendererInfo(nullptr, 0); r != nullptr; r = aglNextRendererInfo(r)) {
    GLint v = -1;
    EXPECT_TRUE(aglDescribeRenderer(r, AGL_ACCELERATED, &v));
    s.accelerated.push_back(v);
    EXPECT_TRUE(aglDescribeRenderer(r, AGL_VIDEO_MEMORY, &v));
    s.video.push_back(v);
    EXPECT_TRUE(aglDescribeRenderer(r, AGL_MAX_AUX_BUFFERS, &v));
    s.aux.push_back(v);
  }
  // Reaching the end of the list is not an error, so stepping past the last renderer must leave
  // none behind.
  EXPECT_EQ(GLenum(AGL_NO_ERROR), aglGetError());
  return s;
}

// The knobs are global state, so they are reset before and after each test: a failure that was
// armed but not used, or a changed renderer list, must not reach the next test.
class AGLTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetAGLKnobs();
  }
  void TearDown() override { tbtest::ResetAGLKnobs(); }
};

// In a window the buffer rectangle counts from the bottom left of the
// window's frame: a document window has a frame of 1 pixel on the left,
// right and bottom and 22 above (the title bar).
TEST_F(AGLTest, WindowBufferRectangleCountsFromTheFrame) {
  WindowRef window = nullptr;
  // A Rect lists top, left, bottom, right: 112 - 100 is the height of 12 and 110 - 100 the width
  // of 10.
  const Rect content{100, 100, 112, 110};  // 10 x 12
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window));
  Rect widths{};
  ASSERT_EQ(noErr, GetWindowStructureWidths(window, &widths));
  EXPECT_EQ(22, widths.top);
  EXPECT_EQ(1, widths.left);
  EXPECT_EQ(1, widths.bottom);
  EXPECT_EQ(1, widths.right);
  EXPECT_EQ(paramErr, GetWindowStructureWidths(window, nullptr));

  const GLint list[] = {AGL_RGBA, AGL_NONE};
  AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, list);
  AGLContext ctx = aglCreateContext(format, nullptr);
  // The context keeps working without its pixel format, which can therefore be released before the
  // result is even checked.
  aglDestroyPixelFormat(format);
  ASSERT_NE(nullptr, ctx);
  ASSERT_TRUE(aglSetDrawable(ctx, GetWindowPort(window)));
  ASSERT_TRUE(aglSetCurrentContext(ctx));
  // x 3, y 4 from the frame's bottom left, 2 x 2: port columns 2 and 3,
  // rows 12 - (4 - 1) - 2 = 7 and 8.
  const GLint rect[4] = {3, 4, 2, 2};
  ASSERT_TRUE(aglSetInteger(ctx, AGL_BUFFER_RECT, rect));
  // Setting the rectangle does not switch it on; that takes a separate call.
  ASSERT_TRUE(aglEnable(ctx, AGL_BUFFER_RECT));
  // The viewport starts at 0, 0 and not at 3, 4, because the rectangle itself is the drawing area
  // from here on.
  glViewport(0, 0, 2, 2);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  aglSwapBuffers(ctx);
  // The port's pixel map comes as a handle, hence the two dereferences.
  const PixMap& pm = **GetPortPixMap(GetWindowPort(window));
  auto blue = [&](int h, int v) {
    // The top bits of rowBytes are flags and not part of the row's length, so they are masked off
    // before the multiplication.
    const UInt8* p = reinterpret_cast<const UInt8*>(pm.baseAddr) + v * (pm.rowBytes & 0x3FFF) + h * 4;
    // Blue is the first byte of a BGRA pixel and the last of an ARGB one. In both layouts bytes 1
    // and 2 are red and green in some order and must be 0; alpha is not looked at.
    return pm.pixelFormat == k32BGRAPixelFormat ? (p[0] == 0xFF && p[1] == 0 && p[2] == 0)
                                                : (p[3] == 0xFF && p[1] == 0 && p[2] == 0);
  };
  // Goes over the whole 10 x 12 content, so a pixel coloured outside the rectangle fails just as a
  // missing one inside does.
  for (int v = 0; v < 12; ++v)
    for (int h = 0; h < 10; ++h) EXPECT_EQ(h >= 2 && h < 4 && v >= 7 && v < 9, blue(h, v)) << h << ", " << v;
  // The context is detached and destroyed while the window still exists, so it never refers to a
  // disposed port.
  EXPECT_TRUE(aglSetDrawable(ctx, nullptr));
  EXPECT_TRUE(aglDestroyContext(ctx));
  DisposeWindow(window);
}

}  // namespace

TEST_F(AGLTest, SurveyAnswersWhatIsConfiguredAndNeverZeroMegabytesByDefault) {
  const Survey standard = Describe();
  ASSERT_EQ(2u, standard.accelerated.size());
  // By default there are two renderers, an accelerated one followed by one that is not.
  EXPECT_EQ((std::vector<GLint>{1, 0}), standard.accelerated);
  for (GLint v : standard.video) EXPECT_EQ(64 * 1024 * 1024, v);

  tbtest::AGLRendererAnswer small;
  small.videoMemory = 0;
  small.maxAuxBuffers = 1;
  // The given list replaces the default pair instead of adding to it.
  tbtest::SetAGLRenderers({small});
  const Survey set = Describe();
  EXPECT_EQ((std::vector<GLint>{1}), set.accelerated);
  EXPECT_EQ((std::vector<GLint>{0}), set.video);
  EXPECT_EQ((std::vector<GLint>{1}), set.aux);

  // With no renderers configured, the query returns null but raises no error. This differs from a
  // failed query, which also returns null; only aglGetError tells them apart.
  tbtest::SetAGLRenderers({});
  EXPECT_EQ(nullptr, aglQueryRendererInfo(nullptr, 0));
  EXPECT_EQ(GLenum(AGL_NO_ERROR), aglGetError());

  // Brings back the default renderers, since the checks below need a valid one to ask.
  tbtest::ResetAGLKnobs();
  AGLRendererInfo r = aglQueryRendererInfo(nullptr, 0);
  GLint v = 0;
  EXPECT_FALSE(aglDescribeRenderer(r, 9999, &v));
  EXPECT_EQ(GLenum(AGL_BAD_PROPERTY), aglGetError());
  EXPECT_EQ(GLenum(AGL_NO_ERROR), aglGetError());  // read once
  EXPECT_FALSE(aglDescribeRenderer(nullptr, AGL_ACCELERATED, &v));
  EXPECT_EQ(GLenum(AGL_BAD_RENDINFO), aglGetError());
  // A list that holds a null device is an error, unlike the null list with count 0 used above,
  // which stands for all devices.
  const AGLDevice none[1] = {nullptr};
  EXPECT_EQ(nullptr, aglQueryRendererInfo(none, 1));
  EXPECT_EQ(GLenum(AGL_BAD_GDEV), aglGetError());
}

TEST_F(AGLTest, PixelFormatsAndContexts) {
  // The attribute lists a caller tries, richest first.
  const GLint rich[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 8, AGL_AUX_BUFFERS, 1, AGL_NONE};
  const GLint lean[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_DEPTH_SIZE, 8, AGL_PIXEL_SIZE, 16, AGL_NONE};
  for (const GLint* list : {rich, lean}) {
    AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, list);
    ASSERT_NE(nullptr, format);
    AGLContext ctx = aglCreateContext(format, nullptr);
    aglDestroyPixelFormat(format);
    ASSERT_NE(nullptr, ctx);
    ASSERT_TRUE(aglSetCurrentContext(ctx));
    EXPECT_EQ(ctx, aglGetCurrentContext());
    // OpenGL answers about itself even without a drawable.
    const GLubyte* version = glGetString(GL_VERSION);
    ASSERT_NE(nullptr, version);
    // The version string begins with its major number, so a first character of '1' or more is
    // enough here.
    EXPECT_GE(version[0], '1');
    EXPECT_EQ(nullptr, aglGetDrawable(ctx));
    EXPECT_TRUE(aglDestroyContext(ctx));
    // Destroying the current context must also leave no context current, or later calls would
    // refer to one that is gone.
    EXPECT_EQ(nullptr, aglGetCurrentContext());
  }
  const GLint unknown[] = {AGL_RGBA, 4242, AGL_NONE};
  EXPECT_EQ(nullptr, aglChoosePixelFormat(nullptr, 0, unknown));
  EXPECT_EQ(GLenum(AGL_BAD_ATTRIBUTE), aglGetError());
  // Without AGL_RGBA the list asks for indexed colour, for which no format is offered.
  const GLint indexed[] = {AGL_DOUBLEBUFFER, AGL_NONE};
  EXPECT_EQ(nullptr, aglChoosePixelFormat(nullptr, 0, indexed));

  // The armed failure applies to one call only: the same list succeeds again three lines on. The
  // context failure below is armed in the same way.
  tbtest::FailNextAGLPixelFormat(AGL_BAD_ALLOC);
  EXPECT_EQ(nullptr, aglChoosePixelFormat(nullptr, 0, rich));
  EXPECT_EQ(GLenum(AGL_BAD_ALLOC), aglGetError());
  AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, rich);
  ASSERT_NE(nullptr, format);
  tbtest::FailNextAGLContext(AGL_BAD_MATCH);
  EXPECT_EQ(nullptr, aglCreateContext(format, nullptr));
  EXPECT_EQ(GLenum(AGL_BAD_MATCH), aglGetError());
  EXPECT_EQ(nullptr, aglCreateContext(nullptr, nullptr));
  EXPECT_EQ(GLenum(AGL_BAD_PIXELFMT), aglGetError());
  aglDestroyPixelFormat(format);

  // A context that is not one.
  AGLContext bogus = reinterpret_cast<AGLContext>(&format);
  EXPECT_FALSE(aglDestroyContext(bogus));
  EXPECT_EQ(GLenum(AGL_BAD_CONTEXT), aglGetError());
  EXPECT_FALSE(aglSetDrawable(bogus, nullptr));
  EXPECT_EQ(GLenum(AGL_BAD_CONTEXT), aglGetError());
  EXPECT_STREQ("invalid context", reinterpret_cast<const char*>(aglErrorString(AGL_BAD_CONTEXT)));
}

// Fills a port with blue, draws red through a buffer rectangle and then green without one, so each
// pixel's colour shows which swap reached it.
TEST_F(AGLTest, SwapCopiesWithinTheBufferRectangleAndAppleHintsDoNothing) {
  const Rect bounds{0, 0, 12, 10};  // 10 wide, 12 high
  testsupport::World port(32, bounds, nullptr, 0, false);
  ASSERT_TRUE(port.ok());
  // Blue is the ground that must survive outside the rectangle. The helper takes the column first,
  // then the row.
  for (int v = 0; v < 12; ++v)
    for (int h = 0; h < 10; ++h) port.setRGB(h, v, 0x0000FF);

  const GLint list[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_NONE};
  AGLPixelFormat format = aglChoosePixelFormat(nullptr, 0, list);
  AGLContext ctx = aglCreateContext(format, nullptr);
  aglDestroyPixelFormat(format);
  ASSERT_NE(nullptr, ctx);
  ASSERT_TRUE(aglSetDrawable(ctx, port.get()));
  EXPECT_EQ(port.get(), aglGetDrawable(ctx));
  // The gl calls below act on the current context, so this has to come before them.
  ASSERT_TRUE(aglSetCurrentContext(ctx));

  // Apple's texture hints and ranges: accepted, and OpenGL sees no error.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, GL_TRUE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_CACHED_APPLE);
  std::vector<UInt8> range(64);
  glTextureRangeAPPLE(GL_TEXTURE_2D, GLsizei(range.size()), range.data());
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
  glDeleteTextures(1, &texture);

  // x 2, y 3 (from the bottom), 4 x 5: columns 2 to 5, rows 12 - 3 - 5 = 4
  // to 8 from the top.
  const GLint rect[4] = {2, 3, 4, 5};
  // The width is 0, and such a rectangle is refused. Reading the error afterwards also clears it,
  // so it cannot be mistaken for one from a later call.
  const GLint zero[4] = {2, 3, 0, 5};
  EXPECT_FALSE(aglSetInteger(ctx, AGL_BUFFER_RECT, zero));
  EXPECT_EQ(GLenum(AGL_BAD_VALUE), aglGetError());
  ASSERT_TRUE(aglSetInteger(ctx, AGL_BUFFER_RECT, rect));
  ASSERT_TRUE(aglEnable(ctx, AGL_BUFFER_RECT));
  EXPECT_TRUE(aglIsEnabled(ctx, AGL_BUFFER_RECT));
  GLint back[4] = {};
  ASSERT_TRUE(aglGetInteger(ctx, AGL_BUFFER_RECT, back));
  EXPECT_EQ((std::vector<GLint>{2, 3, 4, 5}), std::vector<GLint>(back, back + 4));
  const GLint interval = 1;
  GLint intervalBack = 0;
  EXPECT_TRUE(aglSetInteger(ctx, AGL_SWAP_INTERVAL, &interval));
  EXPECT_TRUE(aglGetInteger(ctx, AGL_SWAP_INTERVAL, &intervalBack));
  EXPECT_EQ(1, intervalBack);
  EXPECT_FALSE(aglEnable(ctx, 777));
  EXPECT_EQ(GLenum(AGL_BAD_ENUM), aglGetError());

  // The viewport has the rectangle's size, 4 x 5, and starts at its corner, not at the port's.
  glViewport(0, 0, 4, 5);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  aglSwapBuffers(ctx);
  for (int v = 0; v < 12; ++v) {
    for (int h = 0; h < 10; ++h) {
      // The same bounds as worked out above, with exclusive ends: columns 2 to 5 and rows 4 to 8,
      // the rows counted from the top as the port does.
      const bool inside = h >= 2 && h < 6 && v >= 4 && v < 9;
      EXPECT_EQ(inside ? 0xFF0000u : 0x0000FFu, port.rgb(h, v)) << h << ", " << v;
    }
  }

  // Without the buffer rectangle the buffer is the whole port.
  ASSERT_TRUE(aglDisable(ctx, AGL_BUFFER_RECT));
  glViewport(0, 0, 10, 12);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  aglSwapBuffers(ctx);
  // Two opposite corners, both outside the former rectangle and therefore still blue until this
  // swap.
  EXPECT_EQ(0x00FF00u, port.rgb(0, 0));
  EXPECT_EQ(0x00FF00u, port.rgb(9, 11));

  // Detaches the port before the context goes, in the same order as in the window test.
  EXPECT_TRUE(aglSetDrawable(ctx, nullptr));
  EXPECT_TRUE(aglDestroyContext(ctx));
}

}  // namespace agl_test
