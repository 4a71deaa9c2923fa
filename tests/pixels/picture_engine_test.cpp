// The picture pixel engine: pictures of engines of several modes, judged by
// playing them back with QuickDraw's DrawPicture and by ImageMagick's PICT
// reader, and the picture's framing (size word, end opcode, copies).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "common/GraphicsWorld.h"
#include "common/OutsideTools.h"
#include "pixels/CPicturePixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

using enginetest::Interleaved;
using enginetest::Pattern;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace fs = std::filesystem;

namespace {

struct RGB {
  int r, g, b;
  bool operator==(const RGB& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const RGB& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// Plays a picture into a 32-bit world of its frame and answers its pixels.
std::vector<RGB> Play(PicHandle picture, int& width, int& height) {
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  width = frame.right - frame.left;
  height = frame.bottom - frame.top;
  std::vector<RGB> pixels;
  for (UInt32 c : testsupport::PlayPicture(picture, frame))
    pixels.push_back(RGB{int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF)});
  return pixels;
}

// ImageMagick's reading of the picture (as a PICT file: 512 zero bytes,
// then the picture), or false when it cannot be had.
bool ReadWithImageMagick(PicHandle picture, std::vector<RGB>& pixels, int& width, int& height) {
  const fs::path dir = fs::temp_directory_path() / ("kelvane-pict-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path pict = dir / "engine.pict", ppm = dir / "engine.ppm";
  {
    std::ofstream out(pict, std::ios::binary);
    const std::vector<char> preamble(512, 0);
    out.write(preamble.data(), 512);
    out.write(reinterpret_cast<const char*>(*picture), GetHandleSize(reinterpret_cast<Handle>(picture)));
  }
  const std::string command = "convert " + pict.string() + " -depth 8 " + ppm.string() + " 2>/dev/null";
  bool ok = std::system(command.c_str()) == 0;
  if (ok) {
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    ok = magic == "P6" && maxValue == 255;
    std::vector<unsigned char> bytes(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    ok = ok && in.good();
    for (size_t i = 0; ok && i < bytes.size(); i += 3) pixels.push_back(RGB{bytes[i], bytes[i + 1], bytes[i + 2]});
  }
  fs::remove_all(dir);
  return ok;
}

class PictureEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }

  // The picture of `source`, checked against `expected` (pixel (x, y) of
  // the source) by playback and by ImageMagick.
  void CheckPicture(const CPixelEngine& source, RGB (*expected)(int, int), bool flag = false) {
    CPicturePixelEngine engine(source, flag);
    PicHandle picture = reinterpret_cast<PicHandle>(engine.GetPicture(0, nullptr, kPreferredDepth32, nullptr));
    ASSERT_NE(nullptr, picture);
    int width = 0, height = 0;
    const std::vector<RGB> played = Play(picture, width, height);
    ASSERT_EQ(source.width(), width);
    ASSERT_EQ(source.height(), height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(expected(x, y), played[size_t(y * width + x)]) << x << "," << y;
    if (testsupport::UseTool("convert")) {
      std::vector<RGB> read;
      int w = 0, h = 0;
      ASSERT_TRUE(ReadWithImageMagick(picture, read, w, h));
      ASSERT_EQ(width, w);
      ASSERT_EQ(height, h);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(expected(x, y), read[size_t(y * width + x)]) << x << "," << y;
    }
    DisposeHandle(reinterpret_cast<Handle>(picture));
  }
};

RGB PatternRGB(int x, int y) { return RGB{Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)}; }

TEST_F(PictureEngineTest, PicturesOfRGBEnginesPlayBackToTheirPixels) {
  // Narrow rows (byte counts), wide rows (word counts), one-pixel rows
  // (unpacked), planar and interleaved sources.
  for (SInt32 width : {37, 90, 1}) {
    SCOPED_TRACE(width);
    TestEngine planar(Planar(kImageModeRGBColor, 3, width, 9));
    CheckPicture(planar, PatternRGB);
    TestEngine interleaved(Interleaved(kImageModeRGBColor, 3, width, 5));
    CheckPicture(interleaved, PatternRGB);
  }
}

TEST_F(PictureEngineTest, TheFlagReadsBlueFromTheFirstPlane) {
  // Older thumbnails hold blue, green, red.
  for (SInt32 width : {37, 1}) {
    SCOPED_TRACE(width);
    TestEngine planar(Planar(kImageModeRGBColor, 3, width, 4));
    CheckPicture(
        planar, [](int x, int y) { return RGB{Pattern(x, y, 2), Pattern(x, y, 1), Pattern(x, y, 0)}; }, true);
  }
}

TEST_F(PictureEngineTest, GreyAndIndexedEngines) {
  SPixelInfo grey = Planar(kImageModeGrayScale, 1, 20, 6);
  grey.whiteIsZero = true;
  TestEngine wiz(grey);
  // A white-is-zero source: 0 is white.
  CheckPicture(wiz, [](int x, int y) {
    const int v = 255 - Pattern(x, y, 0);
    return RGB{v, v, v};
  });

  SPaletteInfo palette;
  palette.mType = kImageModeIndexedColor;
  const unsigned char colours[3][3] = {{255, 0, 0}, {0, 128, 0}, {10, 20, 30}};
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) palette.mColorTable[c][i] = colours[i][c];
  // An indexed source whose tiles carry its palette.
  struct PaletteEngine : TestEngine {
    using TestEngine::TestEngine;
    void GetTile(CTile* tile) const override {
      TestEngine::GetTile(tile);
      SPaletteInfo p;
      GetColorPalette(p);
      tile->SetColorPalette(p);
    }
  };
  PaletteEngine withPalette(Planar(kImageModeIndexedColor, 1, 16, 4));
  withPalette.value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(x % 3); };
  withPalette.SetColorPalette(palette);
  CheckPicture(withPalette, [](int x, int) {
    static const RGB c[3] = {{255, 0, 0}, {0, 128, 0}, {10, 20, 30}};
    return c[x % 3];
  });
}

TEST_F(PictureEngineTest, PictureFramingAndCopies) {
  TestEngine source(Planar(kImageModeRGBColor, 3, 33, 7));
  CPicturePixelEngine engine(source, true);
  Handle own = engine.GetPictureHandle();
  const Size size = GetHandleSize(own);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*own);
  ASSERT_GT(size, 60);
  // Ends with the end opcode; the size word holds the length; opcodes are
  // word aligned, so the length is even.
  EXPECT_EQ(0x00, p[size - 2]);
  EXPECT_EQ(0xFF, p[size - 1]);
  EXPECT_EQ(size & 0xFFFF, (p[0] << 8) | p[1]);
  EXPECT_EQ(0, size & 1);
  // Frame, version 2 and the extended header at 72 dpi.
  const unsigned char head[] = {0,    0,    0,    0,    0,    7, 0, 33,  // frame
                                0x00, 0x11, 0x02, 0xFF,                  // version 2
                                0x0C, 0x00, 0xFF, 0xFE, 0,    0, 0, 72, 0, 0};
  EXPECT_EQ(0, std::memcmp(p + 2, head, sizeof head));
  EXPECT_EQ(4, engine.GetPackType());

  // Two copies: equal to the picture and to each other, and independent.
  Handle a = engine.GetPicture(0, nullptr, kPreferredDepth32, nullptr);
  Handle b = engine.GetPicture(0, nullptr, kPreferredDepth32, nullptr);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  EXPECT_NE(own, a);
  ASSERT_EQ(size, GetHandleSize(a));
  EXPECT_EQ(0, std::memcmp(*a, *own, size_t(size)));
  (*a)[100] = static_cast<char>((*a)[100] ^ 0xFF);
  EXPECT_EQ(0, std::memcmp(*b, *own, size_t(size)));
  DisposeHandle(a);
  DisposeHandle(b);

  // Its tiles are zeros.
  engine.GetTileCount();
  std::unique_ptr<CTile> tile = engine.GetTile(0);
  for (SInt32 i = 0; i < tile->bytes(); ++i) ASSERT_EQ(0, tile->buffer()[i]);
}

TEST_F(PictureEngineTest, NoMemoryForThePicture) {
  TestEngine source(Planar(kImageModeRGBColor, 3, 200, 100));
  tbtest::FailAllocationsOver(20000);
  SInt32 code = 0;
  const std::string text = ThrownText([&] {
    try {
      CPicturePixelEngine engine(source, false);
    } catch (const CException& e) {
      code = e.error();
      throw;
    }
  });
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ("insufficient memory to make picture", text);
  EXPECT_EQ(memFullErr, code);
}

}  // namespace
