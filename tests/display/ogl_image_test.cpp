// The OpenGL path run for real on Mesa's software renderer: tiles become
// textures whose texels are read back, and the drawer's window holds the
// engine after the buffers swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colour/ColorSyncCMM.h"
#include "colour/ColorTransforms.h"
#include "colour/engine/ColorSyncMatching.h"
#include "display/CooperativeTimer.h"
#include "display/DisplayTestSupport.h"
#include "display/OGLDrawer.h"
#include "display/OGLEnvironment.h"
#include "display/OGLImage.h"
#include "toolbox/AGL.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cg.h"

using namespace displaytest;
using display::TOGLError;

namespace {

// An environment that answers what a test wants of the renderer.
class FakeEnvironment : public TUnknown<display::IOpenGLEnvironment> {
public:
  TOGLError Initialize() override { return display::kOGL_NoError; }
  OpaqueWindowPtr* GetWindow() const override { return nullptr; }
  TOGLError SetWindow(OpaqueWindowPtr*) override { return display::kOGL_NoError; }
  // The tests fill in caps before they create an image on this environment, since the image
  // answers for its texture target and size limit straight after creation.
  display::OGLCapabilities Capabilities() const override { return caps; }
  TOGLError SwapBuffers() override { return display::kOGL_NoError; }
  TOGLError Activate() override { return display::kOGL_NoError; }
  SInt32 GetEdgeClampParameter() const override { return GL_CLAMP; }
  SInt32 GetMaximumTextureDimension() const override { return maxDimension; }
  TOGLError SetViewPortRect(SInt32, SInt32, SInt32, SInt32) override { return display::kOGL_NoError; }
  SInt32 HardwareVideoMemory() const override { return videoMemory; }
  SInt32 HardwareRendererAuxBufferCount() const override { return 0; }
  SInt32 SoftwareRendererAuxBufferCount() const override { return 0; }
  TOGLError SetSyncWithVBL(bool) override { return display::kOGL_NoError; }
  bool GetSyncWithVBL() const override { return true; }
  SInt32 GetSwapInterval() const override { return 0; }

  display::OGLCapabilities caps;
  SInt32 maxDimension = 2048;
  // In bytes: 64 << 20 is 64 MB, the amount at which the single-texture limit is still the full
  // maxDimension.
  SInt32 videoMemory = 64 << 20;
};

constexpr SInt32 kRectangleBit = 8;
constexpr SInt32 kTextureRangeBit = 63;

// 0xRRGGBB of the test engine's RGB pattern at (x, y), worked out from the
// pattern's formula.
UInt32 EnginePixel(SInt32 x, SInt32 y) {
  // The mask wraps the sum to a byte, as the samples do. At (0, 0) the channels are 3, 61 + 3 = 64
  // and 122 + 3 = 125, so the result is 0x03407D.
  auto p = [&](SInt32 c) { return UInt32((x * 7 + y * 13 + c * 61 + 3) & 0xFF); };
  return (p(0) << 16) | (p(1) << 8) | p(2);
}

// The texture's level 0 read back as 32-bit words R << 16 | G << 8 | B.
std::vector<UInt32> ReadTexture(GLenum target, GLuint name, SInt32& width, SInt32& height) {
  // The texture stays bound to the target afterwards. The size is asked of OpenGL and handed back,
  // so that callers check what was really allocated before they index the texels.
  glBindTexture(target, name);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
  width = w;
  height = h;
  std::vector<UInt32> texels(size_t(w) * size_t(h));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL_BGRA with the reversed packed type puts alpha in the top byte and blue in the lowest, as a
  // value and whatever the host's byte order. The loop below clears the alpha, which the
  // comparisons leave out.
  glGetTexImage(target, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
  for (UInt32& t : texels) t &= 0xFFFFFF;
  return texels;
}

// 0xRRGGBB of a window's content pixel (port coordinates).
UInt32 WindowPixel(WindowRef window, SInt32 h, SInt32 v) {
  const PixMap& pm = **GetPortPixMap(GetWindowPort(window));
  // The two top bits of rowBytes are flags, so they are masked off before it serves as a stride.
  // The bounds' origin is subtracted because port coordinates need not start at the first byte of
  // the pixel map.
  const UInt8* p = reinterpret_cast<const UInt8*>(pm.baseAddr) + size_t(v - pm.bounds.top) * size_t(pm.rowBytes & 0x3FFF) +
                   size_t(h - pm.bounds.left) * 4;
  // In BGRA order the bytes are blue, green, red, alpha; otherwise alpha comes first and the
  // colour starts at byte 1.
  if (pm.pixelFormat == k32BGRAPixelFormat) return (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0];
  return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

// Paints the whole pixel map directly, past OpenGL, in a colour the test can recognise. A pixel
// that still has it later was not reached by a swap. The byte orders match those WindowPixel
// reads.
void FillWindow(WindowRef window, UInt32 rgb) {
  const PixMap& pm = **GetPortPixMap(GetWindowPort(window));
  for (SInt32 v = pm.bounds.top; v < pm.bounds.bottom; ++v)
    for (SInt32 h = pm.bounds.left; h < pm.bounds.right; ++h) {
      UInt8* p = reinterpret_cast<UInt8*>(pm.baseAddr) + size_t(v - pm.bounds.top) * size_t(pm.rowBytes & 0x3FFF) +
                 size_t(h - pm.bounds.left) * 4;
      if (pm.pixelFormat == k32BGRAPixelFormat) {
        p[0] = UInt8(rgb), p[1] = UInt8(rgb >> 8), p[2] = UInt8(rgb >> 16), p[3] = 0xFF;
      } else {
        p[0] = 0xFF, p[1] = UInt8(rgb >> 16), p[2] = UInt8(rgb >> 8), p[3] = UInt8(rgb);
      }
    }
}

// Its address serves as a pointer that is not null and yet is no AGL context.
int gNotAContext = 0;

// Gives each test a running OpenGL with a current context, no drawable and no pending error, so
// that tests can call OpenGL directly and do not depend on the order they run in.
class OGLTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetAGLKnobs();
    // Needed before every test and not just once, because one of the tests shuts OpenGL down.
    ASSERT_EQ(display::StartUpOGL(), display::kOGL_NoError);
    ASSERT_TRUE(display::OpenGLRunning());
    // Detaches whatever window an earlier test left on the shared context. The context is then
    // made current, as the tests' own OpenGL calls, and the error loop below, act on the current
    // one.
    aglSetDrawable(display::MOpenGLEnvironment::Context(), nullptr);
    ASSERT_TRUE(aglSetCurrentContext(display::MOpenGLEnvironment::Context()));
    // OpenGL may hold several error flags and gives back one per call, so the loop runs until none
    // is left. Otherwise a test could read an error raised before it began.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    if (window) DisposeWindow(window);
    tbtest::ResetAGLKnobs();
  }

  // Builds a three-plane engine with the pattern that EnginePixel repeats. Equal minimum and
  // maximum widths pin the tile width; tiles at the right and bottom edges hold what is left over.
  // The caller owns the engine, and the tests keep it until the image or drawer has been released.
  std::unique_ptr<TestEngine> RGBEngine(SInt32 w, SInt32 h, SInt32 tileW, SInt32 tileH) {
    auto e = std::make_unique<TestEngine>(Planar(kImageModeRGBColor, 3, w, h));
    e->SetMaximumTileWidth(tileW);
    e->SetMinimumTileWidth(tileW);
    e->SetMaximumTileHeight(tileH);
    return e;
  }

  WindowRef MakeWindow(SInt16 width, SInt16 height) {
    // A Rect lists top, left, bottom, right, so the height goes into the third place and the width
    // into the fourth.
    const Rect bounds{60, 60, SInt16(60 + height), SInt16(60 + width)};
    // The window goes into the fixture's member, and TearDown disposes of it even when an
    // assertion ends the test early. The member holds one window, so a test should call this once.
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window), noErr);
    return window;
  }

  WindowRef window = nullptr;
};

TEST_F(OGLTest, TexelsReadBackFromTextures) {
  struct Case {
    PixelMode mode;
    unsigned char samples[4];
    // Chooses the texel format: 64 gives 32-bit texels and 8 gives 16-bit ones with 5 bits a
    // channel.
    SInt32 videoMemory;
    UInt32 texel;  // worked out by hand
  };
  // CMYK samples are ink amounts: full cyan shows as (34, 164, 234), full
  // black as black.
  const Case cases[] = {
      {kImageModeGrayScale, {200, 0, 0, 0}, 64, 0xC8C8C8},
      {kImageModeGrayScale, {200, 0, 0, 0}, 8, 0x6739},  // 25 << 10 | 25 << 5 | 25
      {kImageModeRGBColor, {255, 128, 0, 0}, 64, 0xFF8000},
      {kImageModeRGBColor, {255, 128, 0, 0}, 8, 0x7E00},  // 31 << 10 | 16 << 5 | 0
      {kImageModeCMYKColor, {255, 0, 0, 0}, 64, 0x22A4EA},
      {kImageModeCMYKColor, {255, 0, 0, 0}, 8, 0x129D},  // 4 << 10 | 20 << 5 | 29
      {kImageModeCMYKColor, {0, 0, 0, 255}, 64, 0x000000},
  };
  for (const Case& c : cases) {
    const SInt32 planes = c.mode == kImageModeRGBColor ? 3 : c.mode == kImageModeCMYKColor ? 4 : 1;
    SPixelInfo info = Planar(c.mode, planes, 3, 2);
    info.whiteIsZero = c.mode == kImageModeCMYKColor;
    auto tile = MakeTile(info);
    // Sets the last pixel of the 3 x 2 tile, column 2 of row 1. A wrong row stride or column order
    // would therefore move it away from the place that is read below.
    for (SInt32 p = 0; p < planes; ++p) Set8(*tile, 2, 1, p, c.samples[p]);
    display::ITexture* texture = nullptr;
    // With no engine and an empty range, the texture has only the tile to go by: it converts the
    // samples itself, by their mode, and uses a buffer of its own.
    ASSERT_EQ(display::CreateTexture(GL_TEXTURE_2D, GL_CLAMP, tile.get(), nullptr, display::textureRangeInfo(),
                                     false, false, c.videoMemory, &texture),
              display::kOGL_NoError);
    ASSERT_TRUE(texture);
    glBindTexture(GL_TEXTURE_2D, texture->GetTextureTag());
    GLint w = 0;
    // The texture may be wider than the 3 pixels of the tile, so its real width is needed to step
    // to row 1.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    if (c.videoMemory > 8) {
      // Room for four rows, more than the two-row tile needs. Index w + 2 is column 2 of row 1,
      // the pixel set above.
      std::vector<UInt32> t(size_t(w) * 4);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, t.data());
      EXPECT_EQ(t[size_t(w) + 2] & 0xFFFFFF, c.texel) << c.mode;
      // The untouched pixel: all samples 0, which is white for inks.
      EXPECT_EQ(t[0] & 0xFFFFFF, c.mode == kImageModeCMYKColor ? 0xFFFFFFu : 0u);
    } else {
      std::vector<UInt16> t(size_t(w) * 4);
      // Rows of 16-bit texels are packed to 2 bytes, and the alignment goes back to 4 for the
      // 32-bit cases that follow.
      glPixelStorei(GL_PACK_ALIGNMENT, 2);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, t.data());
      // The mask drops the single alpha bit. Each 8-bit channel keeps its top 5 bits: 200 >> 3 =
      // 25 and 128 >> 3 = 16.
      EXPECT_EQ(t[size_t(w) + 2] & 0x7FFF, c.texel) << c.mode;
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    texture->Release();
  }
}

// Texels of an engine with a colour transform: the display profile matched
// to itself keeps (255, 128, 0) within one step, at 32 and at 16 bits (the
// transform writes 5-5-5 texels big-endian, which the texture must read in
// its own order).  A transform that cannot convert (no matching engine)
// gives the built-in texels exactly, never the buffer's former bytes.
TEST_F(OGLTest, TexelsOfAnEngineWithATransform) {
  const std::string system = "/usr/share/color/icc/sRGB.icc";
  std::vector<char> profile;
  {
    FILE* f = std::fopen(system.c_str(), "rb");
    // Without the profile on the machine the test fails here and says which path it looked for.
    ASSERT_NE(f, nullptr) << system;
    char b[4096];
    // Reads in blocks until fread returns 0. Only the n bytes really read are appended, so a short
    // last block brings in nothing stale.
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) profile.insert(profile.end(), b, b + n);
    std::fclose(f);
  }
  tbtest::SetColorProfileRoot("/usr/share/color/icc");
  InstallColourManagement();
  // A failed ASSERT returns from the test at once, so a destructor puts the matching engine and
  // the profile root back. It also undoes the removal of the matching engine in the loop's second
  // pass.
  struct Restore {
    ~Restore() {
      InstallEngineMatching();
      tbtest::SetColorProfileRoot("");
    }
  } restore;
  // Compares channel by channel and lets each differ by one step. At 8 bits the shifts are 16, 8
  // and 0, at 5 bits 10, 5 and 0. So 0xFE8101 passes for 0xFF8000, although the two words are far
  // apart as numbers.
  auto near = [](UInt32 got, UInt32 want, int bits) {
    const int mask = (1 << bits) - 1;
    for (int shift : {2 * bits, bits, 0}) {
      const int d = int((got >> shift) & UInt32(mask)) - int((want >> shift) & UInt32(mask));
      if (d > 1 || d < -1) return false;
    }
    return true;
  };
  // The order matters: the pass with matching runs first, because the second pass removes the
  // matching engine and nothing in the loop installs it again.
  for (bool matching : {true, false}) {
    if (!matching) RemoveEngineMatching();
    for (SInt32 videoMemory : {64, 8}) {
      SPixelInfo info = Planar(kImageModeRGBColor, 3, 3, 2);
      TestEngine engine(info);
      ASSERT_TRUE(engine.SetCMM(new ColorSyncCMM(profile.data(), SInt32(profile.size()), kImageModeRGBColor)));
      // Makes sure that each pass tests what it means to: the transform is usable in the first and
      // unusable in the second, after the removal.
      ASSERT_EQ(engine.GetCMM()->Valid(), matching);
      auto tile = MakeTile(info);
      const unsigned char rgb[3] = {255, 128, 0};
      for (SInt32 p = 0; p < 3; ++p) Set8(*tile, 2, 1, p, rgb[p]);
      display::ITexture* texture = nullptr;
      ASSERT_EQ(display::CreateTexture(GL_TEXTURE_2D, GL_CLAMP, tile.get(), &engine, display::textureRangeInfo(),
                                       false, false, videoMemory, &texture),
                display::kOGL_NoError);
      ASSERT_TRUE(texture);
      glBindTexture(GL_TEXTURE_2D, texture->GetTextureTag());
      GLint w = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      if (videoMemory > 8) {
        std::vector<UInt32> t(size_t(w) * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, t.data());
        const UInt32 got = t[size_t(w) + 2] & 0xFFFFFF;
        // The tolerance holds only for the colour transform, which rounds. Without it the built-in
        // conversion is exact, so the texel must be equal.
        if (matching) EXPECT_PRED3(near, got, 0xFF8000u, 8) << std::hex << got;
        else EXPECT_EQ(got, 0xFF8000u);
        EXPECT_EQ(t[0] & 0xFFFFFF, 0u) << "black stays black";
      } else {
        std::vector<UInt16> t(size_t(w) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, t.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        const UInt32 got = t[size_t(w) + 2] & 0x7FFF;
        // 31 << 10 | 16 << 5 | 0
        if (matching) EXPECT_PRED3(near, got, 0x7E00u, 5) << std::hex << got;
        else EXPECT_EQ(got, 0x7E00u);
        EXPECT_EQ(t[0] & 0x7FFF, 0u);
      }
      texture->Release();
    }
  }
}

TEST_F(OGLTest, TextureSizesAreTheSmallestPowersOfTwoThatHold) {
  struct Case {
    SInt32 w, h, videoMemory;
    SInt32 tw, th;
    float s, t;
  };
  // 256 fits 256, 300 needs 512, 255 needs 256; widths are then kept at
  // whole groups of 8 (32-bit) or 16 (16-bit) texels, and the texture
  // coordinates of the pixels' edges are over the final size.
  const Case cases[] = {
      {256, 256, 64, 256, 256, 1.0f, 1.0f},  {300, 200, 64, 512, 256, 300.0f / 512, 200.0f / 256},
      {255, 1, 64, 256, 1, 255.0f / 256, 1.0f}, {1, 3, 64, 8, 4, 1.0f / 8, 3.0f / 4},
      {8, 2, 8, 16, 2, 8.0f / 16, 1.0f}};
  for (const Case& c : cases) {
    auto tile = MakeTile(Planar(kImageModeGrayScale, 1, c.w, c.h));
    display::OGLTexture* t = new display::OGLTexture(GL_TEXTURE_2D, GL_CLAMP, false, false);
    // Init is called on the class itself and not through CreateTexture, as the test needs the
    // sizes and extents that OGLTexture answers. For the last case, 8 pixels at 16 bits become 16
    // texels, so the S extent is 0.5.
    ASSERT_EQ(t->Init(tile.get(), nullptr, display::textureRangeInfo(), false, c.videoMemory, 0, 0),
              display::kOGL_NoError);
    EXPECT_EQ(t->TextureWidth(), c.tw) << c.w;
    EXPECT_EQ(t->TextureHeight(), c.th) << c.h;
    EXPECT_FLOAT_EQ(t->SExtent(), c.s) << c.w;
    EXPECT_FLOAT_EQ(t->TExtent(), c.t) << c.h;
    // 8 texels of 4 bytes and 16 texels of 2 bytes both make 32 bytes, which is why whole groups
    // of texels keep the rows at this multiple. Heights are not grouped: a height of 1 stays 1.
    EXPECT_EQ(t->BufferRowBytes() % 32, 0);
    SInt32 w = 0, h = 0;
    ReadTexture(GL_TEXTURE_2D, t->GetTextureTag(), w, h);
    EXPECT_EQ(w, c.tw);
    EXPECT_EQ(h, c.th);
    EXPECT_EQ(t->ClientBuffer(), nullptr) << "no client storage: the buffer goes after the upload";
    EXPECT_FLOAT_EQ(t->Priority(), 1.0f);
    t->Release();
  }
}

TEST_F(OGLTest, AnEngineWithinTheLimitGetsOneTextureOfRectangleSize) {
  FakeEnvironment* env = new FakeEnvironment();
  // The bit must be set before the image is created, as the target is checked right after that.
  // The test keeps its own reference to the environment and drops it after the image's.
  env->caps.set(kRectangleBit);
  display::COpenGLImage* image = display::CreateOpenGLImage(env);
  EXPECT_EQ(image->Target(), GLenum(GL_TEXTURE_RECTANGLE_EXT));
  EXPECT_EQ(image->SingleTextureLimit(), 2048);
  auto engine = RGBEngine(300, 200, 128, 64);
  const SInt32 tiles = engine->GetTileCount();
  ASSERT_GT(tiles, 4);
  ASSERT_EQ(image->SetPixelEngine(engine.get()), display::kOGL_NoError);
  EXPECT_TRUE(image->SubImaging());
  EXPECT_EQ(image->SubImageWidth(), 300);
  EXPECT_EQ(image->SubImageHeight(), 200);
  // Asking for the last tile is enough to load the whole engine, because DrawTile first makes the
  // missing tiles before it.
  image->DrawTile(tiles - 1, CMatrix());
  ASSERT_EQ(image->CachedTileCount(), tiles);
  ASSERT_TRUE(image->Textures()[0]);
  // Every tile counts as cached, but only entry 0 holds a texture. Code that walks the list must
  // expect null entries when one texture serves the whole engine.
  for (SInt32 i = 1; i < tiles; ++i) EXPECT_EQ(image->Textures()[size_t(i)], nullptr) << i;
  // One texture of 304 x 200 (the width in whole groups of 8 texels) that
  // holds every tile, although there is no client storage.
  SInt32 w = 0, h = 0;
  const std::vector<UInt32> texels = ReadTexture(GL_TEXTURE_RECTANGLE_EXT, image->Textures()[0]->GetTextureTag(), w, h);
  ASSERT_EQ(w, 304);
  ASSERT_EQ(h, 200);
  // Wrong pixels are counted and checked once, so that a fault gives one failure and not up to
  // 60000.
  SInt32 wrong = 0;
  for (SInt32 y = 0; y < 200; ++y)
    for (SInt32 x = 0; x < 300; ++x) wrong += texels[size_t(y) * 304 + size_t(x)] != EnginePixel(x, y);
  EXPECT_EQ(wrong, 0);
  // Setting the same engine keeps the textures, one of other bounds drops them.
  image->SetPixelEngine(engine.get());
  EXPECT_EQ(image->CachedTileCount(), tiles);
  auto other = RGBEngine(100, 50, 128, 64);
  image->SetPixelEngine(other.get());
  EXPECT_EQ(image->CachedTileCount(), 0);
  image->Release();
  env->Release();
}

TEST_F(OGLTest, WithoutRectangleTexturesTheSingleTextureIsASquarePowerOfTwo) {
  FakeEnvironment* env = new FakeEnvironment();
  display::COpenGLImage* image = display::CreateOpenGLImage(env);
  EXPECT_EQ(image->Target(), GLenum(GL_TEXTURE_2D));
  auto engine = RGBEngine(300, 200, 256, 128);
  image->SetPixelEngine(engine.get());
  // The larger side decides both: 300 needs 512, so the height is 512 as well, although 200 alone
  // would fit in 256.
  EXPECT_EQ(image->SubImageWidth(), 512);
  EXPECT_EQ(image->SubImageHeight(), 512);
  image->DrawTile(engine->GetTileCount() - 1, CMatrix());
  auto* texture = static_cast<display::OGLTexture*>(image->Textures()[0]);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->TextureWidth(), 512);
  EXPECT_EQ(texture->TextureHeight(), 512);
  // The extent is 1 and not 300 / 512, because the texture's bounds are those of the whole square
  // and not of the engine.
  EXPECT_FLOAT_EQ(texture->SExtent(), 1.0f);
  SInt32 w = 0, h = 0;
  const std::vector<UInt32> texels = ReadTexture(GL_TEXTURE_2D, texture->GetTextureTag(), w, h);
  ASSERT_EQ(w, 512);
  // (290, 150) lies beyond the first tile's 256 columns and 128 rows, so this texel was put there
  // by a later update of the same texture.
  EXPECT_EQ(texels[size_t(150) * 512 + 290], EnginePixel(290, 150)) << "a later tile";
  EXPECT_EQ(texels[size_t(300) * 512 + 400], 0xFFFFFFu) << "outside the engine: white";
  image->Release();
  env->Release();
}

TEST_F(OGLTest, DrawTileMakesTheMissingTilesInOrderOnly) {
  FakeEnvironment* env = new FakeEnvironment();
  env->maxDimension = 64;  // smaller than the engine: one texture per tile
  display::COpenGLImage* image = display::CreateOpenGLImage(env);
  auto engine = RGBEngine(100, 40, 32, 16);
  image->SetPixelEngine(engine.get());
  EXPECT_FALSE(image->SubImaging());
  // The list is empty, so asking for tile 3 makes tiles 0, 1, 2 and 3: the position in the list is
  // the tile's number, and no gap may be left.
  image->DrawTile(3, CMatrix());
  ASSERT_EQ(image->CachedTileCount(), 4);
  EXPECT_EQ(engine->fetches, 4);
  // A copy of the plain pointers, to show later that no texture was replaced. It holds no
  // references, so its entries are not used once SetDirty has emptied the list.
  std::vector<display::ITexture*> before = image->Textures();
  for (SInt32 i = 0; i < 4; ++i) {
    ASSERT_TRUE(before[size_t(i)]);
    CRect b;
    before[size_t(i)]->GetBounds(b);
    // GetTile is itself counted as a fetch, which is why four more are expected further down.
    EXPECT_EQ(b, engine->GetTile(i)->bounds()) << i;
  }
  image->DrawTile(2, CMatrix());
  EXPECT_EQ(image->CachedTileCount(), 4);
  EXPECT_EQ(engine->fetches, 4 + 4) << "the four fetched above for their bounds, nothing more";
  EXPECT_EQ(image->Textures(), before);
  // Tile 1, 32 x 16 at x 32, has a texture of 32 x 16 and its own texels;
  // tile 3, the 4 columns left over at x 96, one of 8 x 16.
  SInt32 w = 0, h = 0;
  CRect b1;
  before[1]->GetBounds(b1);
  // CRect takes top, left, bottom, right: rows 0 to 15 and columns 32 to 63.
  ASSERT_EQ(b1, CRect(0, 32, 16, 64));
  std::vector<UInt32> texels = ReadTexture(GL_TEXTURE_2D, before[1]->GetTextureTag(), w, h);
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 16);
  // Texel coordinates are relative to the tile, so column 7 here is column 32 + 7 = 39 of the
  // engine.
  EXPECT_EQ(texels[size_t(5) * 32 + 7], EnginePixel(32 + 7, 5));
  texels = ReadTexture(GL_TEXTURE_2D, before[3]->GetTextureTag(), w, h);
  ASSERT_EQ(w, 8);
  ASSERT_EQ(h, 16);
  // The tile's last pixel, column 99 of the engine. The texture is 8 texels wide, so 8 is the
  // stride although just 4 columns hold pixels.
  EXPECT_EQ(texels[size_t(15) * 8 + 3], EnginePixel(96 + 3, 15));
  // SetDirty empties the list; the next DrawTile starts from tile 0.
  image->SetDirty();
  EXPECT_EQ(image->CachedTileCount(), 0);
  image->DrawTile(0, CMatrix());
  EXPECT_EQ(image->CachedTileCount(), 1);
  image->Release();
  env->Release();
}

TEST_F(OGLTest, VideoMemoryShrinksTheLimitAndZeroDoesNotDivide) {
  struct Case {
    SInt32 videoMemoryMB;
    SInt32 limit;
  };
  // 64 / MB: 32 MB halves the limit, 16 MB quarters it; less than 1 MB
  // counts as 1 MB.
  const Case cases[] = {{128, 2048}, {64, 2048}, {32, 1024}, {16, 512}, {1, 32}, {0, 32}};
  // At 1 MB the divisor is 64 and 2048 / 64 = 32. Two inputs are delicate in whole numbers: 0 MB
  // would be a division by zero, and 64 / 128 is 0, which must not become the divisor of the
  // limit.
  for (const Case& c : cases) {
    FakeEnvironment* env = new FakeEnvironment();
    env->videoMemory = c.videoMemoryMB << 20;
    display::COpenGLImage* image = display::CreateOpenGLImage(env);
    EXPECT_EQ(image->SingleTextureLimit(), c.limit) << c.videoMemoryMB;
    image->Release();
    env->Release();
  }
}

TEST_F(OGLTest, TilesOfALargeEngineLieInTheSharedRangeBuffer) {
  FakeEnvironment* env = new FakeEnvironment();
  env->caps.set(kRectangleBit);
  env->caps.set(kTextureRangeBit);
  // Smaller than the 100-pixel engine, which rules out the single texture and gives each tile its
  // own, backed by the shared buffer.
  env->maxDimension = 64;
  display::COpenGLImage* image = display::CreateOpenGLImage(env);
  auto engine = RGBEngine(100, 40, 32, 16);
  image->SetPixelEngine(engine.get());
  const display::textureRangeInfo& range = image->TextureRange();
  ASSERT_TRUE(range.baseBuffer);
  EXPECT_EQ(range.rowBytes, 416);  // 100 x 4 raised to a multiple of 32
  // Two rows more than the engine's 40, so the size cannot be worked out from the height alone.
  EXPECT_EQ(range.basebufferSize, 416 * 42);
  image->DrawTile(engine->GetTileCount() - 1, CMatrix());
  EXPECT_EQ(image->CachedTileCount(), engine->GetTileCount());
  // Every pixel of the engine at its place in the shared buffer.
  SInt32 wrong = 0;
  for (SInt32 y = 0; y < 40; ++y)
    for (SInt32 x = 0; x < 100; ++x) {
      UInt32 t;
      // Copies the four bytes instead of reading through a cast pointer, since the buffer is one
      // of bytes. The stride is the range's 416 bytes and not the 400 that the pixels fill.
      std::memcpy(&t, range.baseBuffer + size_t(y) * 416 + size_t(x) * 4, 4);
      wrong += (t & 0xFFFFFF) != EnginePixel(x, y);
    }
  EXPECT_EQ(wrong, 0);
  image->Release();
  env->Release();
}

TEST_F(OGLTest, ATileThatWouldOverrunTheRangeBufferIsRefused) {
  auto engine = RGBEngine(64, 32, 32, 16);
  // The last tile lies furthest into the buffer, at rows 16 to 31 and columns 32 to 63, so both
  // its offset and its size count towards the space it needs.
  std::unique_ptr<CTile> last = engine->GetTile(engine->GetTileCount() - 1);
  ASSERT_EQ(last->bounds(), CRect(16, 32, 32, 64));
  // A range too short for the tile's rows (and one too narrow for its
  // columns) by a byte: refused, and not one byte is written.
  const SInt32 rowBytes = 256;
  // The space asked for is the tile's top, its height and one row more: 33 rows of 256 bytes are
  // 8448, and the range is given 8447. The tile's last row ends at byte 8192, so it is the extra
  // row that decides.
  const SInt32 shortSizes[] = {rowBytes * (16 + 16 + 1) - 1};
  for (SInt32 size : shortSizes) {
    // 64 bytes more than the range admits to, filled with a known value, so that a write past the
    // stated end lands inside the vector and is seen by the count below.
    std::vector<unsigned char> buffer(size_t(size) + 64, 0x5A);
    display::textureRangeInfo range;
    range.rowBytes = rowBytes;
    range.basebufferSize = size;
    // The range holds just a pointer; the vector owns the memory and outlives the call.
    range.baseBuffer = buffer.data();
    display::ITexture* texture = nullptr;
    EXPECT_NE(display::CreateTexture(GL_TEXTURE_RECTANGLE_EXT, GL_CLAMP, last.get(), engine.get(), range, false,
                                     true, 64, &texture),
              display::kOGL_NoError);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), SInt64(buffer.size()));
  }
  std::vector<unsigned char> narrow(size_t(100) * 64, 0x5A);
  display::textureRangeInfo range;
  // 132 bytes would hold the tile's own 32 columns, 128 bytes, but not its place in the row. The
  // height is not the reason for the refusal: 33 rows of 132 bytes are 4356, and the buffer has
  // 6400.
  range.rowBytes = 32 * 4 + 4;  // the tile's right edge at 64 x 4 = 256 bytes
  range.basebufferSize = SInt32(narrow.size());
  range.baseBuffer = narrow.data();
  display::ITexture* texture = nullptr;
  EXPECT_NE(display::CreateTexture(GL_TEXTURE_RECTANGLE_EXT, GL_CLAMP, last.get(), engine.get(), range, false, true,
                                   64, &texture),
            display::kOGL_NoError);
  EXPECT_EQ(std::count(narrow.begin(), narrow.end(), 0x5A), SInt64(narrow.size()));
}

// ---------------------------------------------------------------------------
// The environment on the AGL stand-in.

TEST_F(OGLTest, EnvironmentReadsTheRendererAndTheImplementation) {
  display::IOpenGLEnvironment* env = nullptr;
  ASSERT_EQ(display::CreateOGLEnvironment(&env), display::kOGL_NoError);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->HardwareVideoMemory(), 67108864);
  EXPECT_EQ(env->HardwareRendererAuxBufferCount(), 2);
  EXPECT_EQ(env->SoftwareRendererAuxBufferCount(), 4);
  EXPECT_TRUE(env->CanAccelerate());
  // What Mesa says of itself, read through OpenGL here.
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_TRUE(extensions);
  // Spaces at both ends let the search for " name " find the first and last names too, and keep it
  // from matching a part of a longer name.
  const std::string all = std::string(" ") + extensions + " ";
  EXPECT_EQ(env->HasTextureRectangleExtension(), all.find(" GL_EXT_texture_rectangle ") != std::string::npos);
  EXPECT_EQ(env->HasAPPLE_texture_range(), false);
  GLint maxSize = 0;
  // The largest size is a separate limit for each target, so the test must ask for the one the
  // environment would use.
  glGetIntegerv(env->HasTextureRectangleExtension() ? GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT : GL_MAX_TEXTURE_SIZE,
                &maxSize);
  EXPECT_EQ(env->GetMaximumTextureDimension(), maxSize);
  EXPECT_EQ(env->GetEdgeClampParameter(), GL_CLAMP_TO_EDGE) << "Mesa's OpenGL is later than 1.1";
  env->Release();
}

TEST_F(OGLTest, SurveyOfTheRenderers) {
  tbtest::AGLRendererAnswer slow;
  slow.accelerated = false;
  slow.maxAuxBuffers = 3;
  tbtest::AGLRendererAnswer fast;
  fast.videoMemory = 8 << 20;
  fast.maxAuxBuffers = 1;
  // The software renderer comes first, so the survey has to go on past it. Memory is taken from
  // the accelerated renderer, while the auxiliary buffers are counted apart for the two kinds.
  tbtest::SetAGLRenderers({slow, fast});
  SInt32 memory = 0, hardwareAux = 0, softwareAux = 0;
  bool accelerated = false;
  EXPECT_EQ(display::MOpenGLEnvironment::ExamineHardwareEnvironment(memory, hardwareAux, softwareAux, accelerated),
            display::kOGL_NoError);
  EXPECT_TRUE(accelerated);
  EXPECT_EQ(memory, 8 << 20);
  EXPECT_EQ(hardwareAux, 1);
  EXPECT_EQ(softwareAux, 3);
  tbtest::SetAGLRenderers({slow});
  // Cleared so that the 8 MB of the first survey cannot linger. The accelerated flag is left true
  // on purpose of the next check: the survey must itself set it to false.
  memory = 0;
  display::MOpenGLEnvironment::ExamineHardwareEnvironment(memory, hardwareAux, softwareAux, accelerated);
  EXPECT_FALSE(accelerated);
  EXPECT_EQ(memory, 0);
}

TEST_F(OGLTest, WithoutAContextTheEnvironmentAnswersAsDocumented) {
  // The next test's SetUp starts OpenGL again, so nothing needs to be undone here.
  display::ShutDownOGL();
  EXPECT_FALSE(display::OpenGLRunning());
  display::MOpenGLEnvironment env;
  // The one setter here that succeeds with no context; the calls below report the missing context
  // instead.
  EXPECT_EQ(env.SetViewPortRect(0, 0, 10, 10), display::kOGL_NoError);
  EXPECT_EQ(env.Activate(), display::kOGL_InvalidContext);
  EXPECT_EQ(env.SwapBuffers(), display::kOGL_InvalidContext);
  EXPECT_EQ(env.SetSyncWithVBL(false), display::kOGL_InvalidContext);
  EXPECT_EQ(env.GetSwapInterval(), 0);
  EXPECT_EQ(env.ExamineOGLExtensions(), display::kOGL_InvalidContext);
  std::string version = "x";
  EXPECT_EQ(env.GetShortVersionString(version), display::kOGL_InvalidContext);
  // A context that cannot be made: the pixel format is refused twice.
  tbtest::FailNextAGLContext(AGL_BAD_ALLOC);
  // Starts as a pointer that is not null, so the check below proves that a failed creation clears
  // the caller's pointer.
  display::IOpenGLEnvironment* out = reinterpret_cast<display::IOpenGLEnvironment*>(&env);
  EXPECT_EQ(display::CreateOGLEnvironment(&out), display::kOGL_MemoryAllocationFailure);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(display::OpenGLRunning());
  // And a drawer made then cannot draw, and takes every call.
  tbtest::FailNextAGLContext(AGL_BAD_ALLOC);
  // A drawer is returned even without a context. The caller has to ask CanDrawOnHostGPU, as the
  // pointer does not tell.
  display::MPixelEngineDrawer* drawer = display::CreateMPixelEngineDrawer(nullptr);
  EXPECT_FALSE(drawer->CanDrawOnHostGPU());
  EXPECT_EQ(drawer->GetCachedTileCount(), 0);
  EXPECT_EQ(drawer->SwitchOffDrawing(), nullptr);
  auto engine = RGBEngine(8, 8, 8, 8);
  drawer->SetPixelEngine(engine.get());
  drawer->DrawTile(0, CMatrix(2, 0, 0, 2, 0, 0));
  // The matrix is recorded although nothing could be drawn, so the drawer's state stays in step
  // with its caller's.
  EXPECT_EQ(drawer->StoredMatrix(), CMatrix(2, 0, 0, 2, 0, 0));
  drawer->DrawCachedTiles(CMatrix(), true);
  EXPECT_EQ(drawer->Image(), nullptr);
  drawer->Release();
}

TEST_F(OGLTest, SyncWithVBLAndTheSwapInterval) {
  display::MOpenGLEnvironment env;
  ASSERT_EQ(env.Initialize(), display::kOGL_NoError);
  const GLint two = 2;
  // Sets the interval behind the environment's back to a value that SetSyncWithVBL would not
  // choose. If it is still 2 after the next call, that call did not reach AGL.
  ASSERT_TRUE(aglSetInteger(display::MOpenGLEnvironment::Context(), AGL_SWAP_INTERVAL, &two));
  // The stored value starts at 1: asking for it again touches nothing.
  EXPECT_EQ(env.SetSyncWithVBL(true), display::kOGL_NoError);
  EXPECT_EQ(env.GetSwapInterval(), 2);
  // This differs from the stored value, so it does reach AGL, and the interval becomes 0.
  EXPECT_EQ(env.SetSyncWithVBL(false), display::kOGL_NoError);
  EXPECT_EQ(env.GetSwapInterval(), 0);
  EXPECT_FALSE(env.GetSyncWithVBL());
}

TEST_F(OGLTest, GLAndAGLErrorsAsTheyHappen) {
  glEnable(0x7FFF);  // no such capability
  EXPECT_EQ(display::GetGLError(), display::kOGL_InvalidEnumerant);
  // Reading an error clears it, so the second call finds none. Code that asks twice loses the
  // first answer unless it keeps it.
  EXPECT_EQ(display::GetGLError(), display::kOGL_NoError);
  EXPECT_FALSE(aglEnable(display::MOpenGLEnvironment::Context(), 777));
  EXPECT_EQ(display::RecordError(), display::kOGL_InvalidEnumerant);
  // The call must refuse the pointer, and the log function must then still find the error that the
  // refusal left behind.
  EXPECT_FALSE(aglSetCurrentContext(reinterpret_cast<AGLContext>(&gNotAContext)));
  EXPECT_EQ(display::LogOGLBlindError("test"), display::kOGL_InvalidContext);
}

// ---------------------------------------------------------------------------
// The drawer into a real window.

TEST_F(OGLTest, AfterTheSwapTheWindowHoldsTheEngine) {
  MakeWindow(80, 60);
  ShowWindow(window);
  // Blue is neither the white of the cleared view-port nor a colour expected at the pixels
  // checked, so it marks what the swap has left alone.
  FillWindow(window, 0x0000FF);
  auto engine = RGBEngine(40, 30, 16, 8);
  display::MPixelEngineDrawer* drawer = display::CreateMPixelEngineDrawer(window);
  ASSERT_TRUE(drawer->CanDrawOnHostGPU());
  const CRect view(10, 20, 40, 60);  // top 10, left 20, 40 x 30
  drawer->SetViewPort(window, view);
  drawer->SetPixelEngine(engine.get());
  CMatrix matrix;
  // Moves the engine's origin to the view-port's left and top, so engine pixel (x, y) belongs at
  // window pixel (20 + x, 10 + y).
  matrix.Translate(20, 10);
  drawer->DrawCachedTiles(matrix, true);
  EXPECT_EQ(WindowPixel(window, 25, 15), 0x0000FFu) << "nothing cached: nothing swapped";
  const SInt32 tiles = engine->GetTileCount();
  drawer->DrawTile(0, matrix);
  // The first swap shows the cleared view-port (white) with tile 0 in it.
  EXPECT_EQ(WindowPixel(window, 20, 10), EnginePixel(0, 0));
  // The view-port spans columns 20 to 59 and rows 10 to 39, so this is its last pixel; tile 0 does
  // not reach it.
  EXPECT_EQ(WindowPixel(window, 59, 39), 0xFFFFFFu);
  EXPECT_EQ(WindowPixel(window, 19, 10), 0x0000FFu) << "outside the view-port";
  for (SInt32 i = 1; i < tiles; ++i) drawer->DrawTile(i, matrix);
  SInt32 wrong = 0;
  for (SInt32 y = 0; y < 30; ++y)
    for (SInt32 x = 0; x < 40; ++x) wrong += WindowPixel(window, 20 + x, 10 + y) != EnginePixel(x, y);
  EXPECT_EQ(wrong, 0);
  // Column 60, row 40 and row 9 are the first ones outside on the right, below and above. With
  // column 19 checked earlier, the four sides are covered.
  EXPECT_EQ(WindowPixel(window, 60, 10), 0x0000FFu);
  EXPECT_EQ(WindowPixel(window, 20, 40), 0x0000FFu);
  EXPECT_EQ(WindowPixel(window, 20, 9), 0x0000FFu);
  EXPECT_EQ(drawer->StoredMatrix(), matrix) << "DrawTile records the caller's matrix";
  // Drawing what is held records the matrix shifted by the document
  // window's frame: 1 pixel on the left and at the bottom.
  drawer->DrawCachedTiles(matrix, true);
  CMatrix shifted = matrix;
  shifted.Translate(1, -1);
  EXPECT_EQ(drawer->StoredMatrix(), shifted);
  // Written for a person to look at; no check reads it.
  WriteWindowPNG(window, (::testing::TempDir() + "ogl_window.png").c_str());
  drawer->Release();
}

TEST_F(OGLTest, TwiceTheSizeRepeatsEveryPixelTwoByTwo) {
  MakeWindow(70, 50);
  auto engine = RGBEngine(20, 15, 8, 4);  // tiles of 8 x 4: edges inside the picture
  display::MPixelEngineDrawer* drawer = display::CreateMPixelEngineDrawer(window);
  drawer->SetViewPort(window, CRect(6, 5, 36, 45));  // 40 x 30 from (5, 6)
  drawer->SetPixelEngine(engine.get());
  CMatrix matrix;
  // Scaling comes before moving. The other way round the offset would be doubled too, and the
  // picture would start at (10, 12) instead of (5, 6).
  matrix.Scale(2, 2);
  matrix.Translate(5, 6);
  const SInt32 tiles = engine->GetTileCount();
  for (SInt32 i = 0; i < tiles; ++i) drawer->DrawTile(i, matrix);
  EXPECT_EQ(drawer->GetCachedTileCount(), tiles);
  SInt32 wrong = 0;
  for (SInt32 y = 0; y < 30; ++y)
    for (SInt32 x = 0; x < 40; ++x) wrong += WindowPixel(window, 5 + x, 6 + y) != EnginePixel(x / 2, y / 2);
  EXPECT_EQ(wrong, 0);
  drawer->Release();
}

TEST_F(OGLTest, FocusMarqueeLightensByAFifthAndIsFramedInWhite) {
  MakeWindow(40, 40);
  auto engine = std::make_unique<TestEngine>(Planar(kImageModeGrayScale, 1, 40, 40));
  // A flat 100, which is 0x64, in place of the pattern, so that the marquee's blend gives one
  // value over the whole inside.
  engine->value = [](SInt32, SInt32, SInt32) -> unsigned char { return 100; };
  display::MPixelEngineDrawer* drawer = display::CreateMPixelEngineDrawer(window);
  drawer->SetViewPort(window, CRect(0, 0, 40, 40));
  drawer->SetPixelEngine(engine.get());
  // Before any tile is cached the rectangle is kept and nothing drawn.
  drawer->DrawFocusRect(CRect(10, 10, 30, 30));
  EXPECT_EQ(drawer->FocusRect(), CRect(10, 10, 30, 30));
  EXPECT_EQ(drawer->GetCachedTileCount(), 0);
  drawer->DrawTile(engine->GetTileCount() - 1, CMatrix());
  EXPECT_EQ(WindowPixel(window, 20, 20), 0x646464u) << "DrawTile draws no marquee";
  // The tiles are already cached, so this draws them again and puts the marquee on top.
  drawer->DrawCachedTiles(CMatrix(), false);
  // 100 + 0.2 x (255 - 100) = 131 (blending rounds within 1).
  const UInt32 inside = WindowPixel(window, 20, 20);
  EXPECT_NEAR(double(inside & 0xFF), 131.0, 1.0);
  // The blend must lighten red and blue alike, leaving the result grey.
  EXPECT_EQ(inside >> 16, inside & 0xFF);
  EXPECT_EQ(WindowPixel(window, 5, 5), 0x646464u) << "outside the marquee";
  // The outline is opaque white somewhere along the rectangle's top edge.
  bool white = false;
  // A line drawn along row 10 may land on the row to either side of it, so three rows are
  // searched.
  for (SInt32 v = 9; v <= 11; ++v) white = white || WindowPixel(window, 20, v) == 0xFFFFFFu;
  EXPECT_TRUE(white);
  drawer->Release();
}

TEST_F(OGLTest, DrawerSettingsAndAdorners) {
  display::MPixelEngineDrawer* drawer = display::CreateMPixelEngineDrawer(nullptr);
  // The value is kept as a float, so the expected number is the float 0.2 widened to double, which
  // is not the same as the double 0.2.
  EXPECT_DOUBLE_EQ(drawer->GetFocusRectTransparency(), double(0.2f));
  // Values outside 0 to 1 are brought to the nearer end and not refused.
  drawer->SetFocusRectTransparency(-0.5);
  EXPECT_DOUBLE_EQ(drawer->GetFocusRectTransparency(), 0.0);
  drawer->SetFocusRectTransparency(3);
  EXPECT_DOUBLE_EQ(drawer->GetFocusRectTransparency(), 1.0);
  drawer->SetBackgroundColor(255, 128, 0);
  unsigned char r = 0, g = 0, b = 0;
  drawer->GetBackgroundColor(r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(drawer->IsBlittingEnabled());
  drawer->EnableBlitting(false);
  EXPECT_FALSE(drawer->IsBlittingEnabled());

  // Adorners added before the image exists reach it last first.
  struct Adorner : TUnknown<display::IOpenGLAdorner> {
    explicit Adorner(std::vector<Adorner*>* order) : order(order) {}
    bool IsBackAdorner() const override { return true; }
    bool IsFrontAdorner() const override { return false; }
    // Only the order of the calls is recorded. The vector belongs to the test and has to outlive
    // the adorner's last drawing.
    void DrawAdornment(const CRect&, const CRect&, const CMatrix&) override { order->push_back(this); }
    std::vector<Adorner*>* order;
  };
  std::vector<Adorner*> order;
  Adorner* first = new Adorner(&order);
  Adorner* second = new Adorner(&order);
  drawer->AddAdorner(first);
  drawer->AddAdorner(second);
  // One reference from new, one taken by the drawer and this one make 3, so the drawer holds its
  // own. The Release below gives this one back.
  EXPECT_EQ(first->AddRef(), 3);
  first->Release();
  auto engine = RGBEngine(8, 8, 8, 8);
  // The image comes into being here, and the adorners the drawer has kept so far are passed on to
  // it.
  drawer->SetPixelEngine(engine.get());
  ASSERT_TRUE(drawer->Image());
  EXPECT_EQ(drawer->Image()->CountAdorners(), 2);
  drawer->Image()->DrawTile(0, CMatrix());
  EXPECT_EQ(order, (std::vector<Adorner*>{second, first}));
  // Gives up the test's own references; those of the drawer and its image are their own to
  // release.
  first->Release();
  second->Release();
  drawer->Release();
}

TEST_F(OGLTest, TheViewPortIsClearedOnlyWhenItChanges) {
  MakeWindow(30, 20);
  FillWindow(window, 0xFF0000);
  display::MPixelEngineDrawer* drawer = display::CreateMPixelEngineDrawer(window);
  drawer->SetViewPort(window, CRect(0, 0, 20, 30));
  // Document window: frame 1 on the left and at the bottom; the port is 20
  // high: top = 20 - 20 + 1.
  EXPECT_EQ(drawer->ViewPortRect().left, 1);
  EXPECT_EQ(drawer->ViewPortRect().top, 1);
  EXPECT_EQ(drawer->ViewPortRect().right, 31);
  EXPECT_EQ(drawer->ViewPortRect().bottom, 21);
  // Nothing has been drawn, so the swap shows the buffer exactly as the setting of the view-port
  // left it.
  drawer->Blit();
  EXPECT_EQ(WindowPixel(window, 0, 0), 0xFFFFFFu) << "cleared to white";
  EXPECT_EQ(WindowPixel(window, 29, 19), 0xFFFFFFu);
  // Paint the buffer red without clearing; the same rectangle again must
  // not clear it.
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  drawer->SetViewPort(window, CRect(0, 0, 20, 30));
  drawer->Blit();
  EXPECT_EQ(WindowPixel(window, 3, 3), 0xFF0000u);
  // After a null window the same rectangle is applied (and cleared) again.
  drawer->SetViewPort(nullptr, CRect(0, 0, 20, 30));
  // A null window empties the remembered rectangle, which is why the same rectangle counts as a
  // change afterwards. It also detaches the context from the window.
  EXPECT_EQ(drawer->ViewPortRect().right, 0);
  EXPECT_EQ(aglGetDrawable(display::MOpenGLEnvironment::Context()), nullptr);
  drawer->SetViewPort(window, CRect(0, 0, 20, 30));
  drawer->Blit();
  EXPECT_EQ(WindowPixel(window, 3, 3), 0xFFFFFFu);
  // Returns the window that was attached, so a caller can hand it back to SwitchOnDrawing later.
  EXPECT_EQ(drawer->SwitchOffDrawing(), window);
  EXPECT_EQ(aglGetDrawable(display::MOpenGLEnvironment::Context()), nullptr);
  drawer->SwitchOnDrawing(window);
  EXPECT_EQ(aglGetDrawable(display::MOpenGLEnvironment::Context()), GetWindowPort(window));
  drawer->Release();
}

// The timer-paced drawing job on the OpenGL drawer and the virtual clock:
// shots of the window part-way.  12 tiles of 12 x 8, each one flat colour;
// the first job draws tiles 0 to 3 and is killed, so that the drawer holds
// 4 when the job starts again.
TEST_F(OGLTest, TimerDrawsIntoTheWindowTileByTile) {
  tbtest::SetTicks(600);
  MakeWindow(80, 50);
  auto engine = RGBEngine(48, 24, 12, 8);
  ASSERT_EQ(engine->GetTileCount(), 12);
  // Tile k = column + 4 x row is grey 20 k + 10 in every channel.
  engine->value = [](SInt32 x, SInt32 y, SInt32) -> unsigned char {
    // Whole-number division finds the tile's column and row. The largest, tile 11, gives 230, so
    // each tile keeps its own grey within a byte and none of them is white.
    return static_cast<unsigned char>(20 * (x / 12 + 4 * (y / 8)) + 10);
  };
  // The factor copies the grey into the three channels: tile 1 is 30, or 0x1E, and gives 0x1E1E1E.
  auto tileColour = [](SInt32 k) { return UInt32(20 * k + 10) * 0x010101u; };
  // The destination maps the engine at scale (width + 1) / 48 = 1 onto the
  // window from (20, 10); each tile's centre lies well inside its square.
  const CRect dest(10, 20, 33, 67);
  // Column k % 4, row k / 4, then half a tile further. Tile 5 is in column 1 of row 1, so its
  // centre is at (20 + 12 + 6, 10 + 8 + 4) = (38, 22).
  auto centre = [&](SInt32 k) { return WindowPixel(window, 20 + (k % 4) * 12 + 6, 10 + (k / 4) * 8 + 4); };
  // Lists the tiles now visible and also checks that each of the others is still white, so a
  // half-drawn or misplaced tile fails too.
  auto shown = [&] {
    std::vector<SInt32> tiles;
    for (SInt32 k = 0; k < 12; ++k) {
      if (centre(k) == tileColour(k)) {
        tiles.push_back(k);
      } else {
        EXPECT_EQ(centre(k), 0xFFFFFFu) << "tile " << k << ": its colour or white";
      }
    }
    return tiles;
  };
  auto shot = [&](const char* name) {
    WriteWindowPNG(window, (::testing::TempDir() + "ogl_timer_" + name + ".png").c_str());
  };

  display::IPixelEngineCooperativeThread* job =
      display::CreatePixelEngineCooperativeThread(engine.get(), window, dest, CRect(0, 0, 50, 80));
  job->Spawn(false);
  // Stops just short of the first firing at 0.1 s. The next 0.002 s pass it, and a single tile
  // appears.
  RunCurrentEventLoop(0.099);
  EXPECT_EQ(WindowPixel(window, 30, 15), 0xFFFFFFu) << "the window starts white";
  RunCurrentEventLoop(0.002);
  EXPECT_EQ(shown(), (std::vector<SInt32>{0}));
  RunCurrentEventLoop(0.09);  // 0.13, 0.16, 0.19
  EXPECT_EQ(shown(), (std::vector<SInt32>{0, 1, 2, 3}));
  shot("1_four_tiles");
  job->Kill();
  RunCurrentEventLoop(1.0);
  EXPECT_EQ(shown(), (std::vector<SInt32>{0, 1, 2, 3})) << "killed: nothing more";

  // Again: the 4 held tiles appear at once, the others one per firing, the
  // first 0.03 s later.
  FillWindow(window, 0x0000FF);
  // The tiles are checked with no event loop run in between, so the held ones must be drawn inside
  // this call. The blue has to give way to white where tiles are still missing.
  job->ReSpawn(engine.get(), window, dest, CRect(0, 0, 50, 80), false);
  EXPECT_EQ(shown(), (std::vector<SInt32>{0, 1, 2, 3}));
  shot("2_respawn_cached");
  RunCurrentEventLoop(0.031);
  EXPECT_EQ(shown(), (std::vector<SInt32>{0, 1, 2, 3, 4}));
  // The time since the restart is now 0.121 s, so the firings at 0.06, 0.09 and 0.12 s have added
  // tiles 5, 6 and 7.
  RunCurrentEventLoop(0.09);
  EXPECT_EQ(shown(), (std::vector<SInt32>{0, 1, 2, 3, 4, 5, 6, 7}));
  shot("3_part_way");
  // The four tiles left need 0.12 s; the rest of the second shows that further time does no harm
  // once the last tile is drawn.
  RunCurrentEventLoop(1.0);
  EXPECT_EQ(shown(), (std::vector<SInt32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(WindowPixel(window, 19, 15), 0x0000FFu) << "outside the destination";
  shot("4_done");
  job->Release();
}

}  // namespace
