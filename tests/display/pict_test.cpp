// The picture writer: framing checked byte for byte against layouts worked
// out by hand, depth choices, failures, and whole pictures decoded by
// ImageMagick compared with the engine's own display pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "colour/ColorTransforms.h"
#include "common/OutsideTools.h"
#include "common/PictureBytes.h"
#include "display/DisplayTestSupport.h"
#include "display/PictWriter.h"
#include "display/ScreenDrawing.h"
#include "foundation/CRegion.h"
#include "pixels/CColorInfo.h"
#include "pixels/ColorDither.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace displaytest;
using testsupport::World;

namespace {

using Bytes = std::vector<unsigned char>;

class PictTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    InstallColourManagement();
    display::InstallScreenDrawing();
  }
  void TearDown() override { tbtest::Reset(); }
};

Bytes Picture(CPixelEngine& engine, TPreferredDepth depth = kPreferredDepth32, CRegion* mask = nullptr) {
  return testsupport::TakePictureBytes(engine.GetPicture(0, nullptr, depth, mask));
}

UInt32 Word(const Bytes& b, size_t at) { return at + 1 < b.size() ? (UInt32(b[at]) << 8) | b[at + 1] : 0xFFFFFFFFu; }

// An engine whose every pixel is one colour per channel.
TestEngine* Uniform(TestEngine* e, std::vector<unsigned char> values) {
  e->value = [values](SInt32, SInt32, SInt32 c) { return values[size_t(c) % values.size()]; };
  return e;
}

TEST_F(PictTest, OnePixelRGBPictureByteForByte) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 1, 1));
  Uniform(&engine, {0x11, 0x22, 0x33});
  EXPECT_EQ(Picture(engine), testsupport::OnePixelRGBPicture());
}

TEST_F(PictTest, OneBitPicturesAreVersion1AtExactly72Dpi) {
  TestEngine engine(Describe(kImageModeBitmap, 0, 0, 1, 16, 16, 10, 2));
  const Bytes at72 = Picture(engine);
  ASSERT_GT(at72.size(), 20u);
  EXPECT_EQ(Word(at72, 10), 0x1101u);
  EXPECT_EQ(at72[12], 0x00);  // no-operation
  EXPECT_EQ(at72[13], 0x01);  // clip, byte opcode
  EXPECT_EQ(at72[24], 0x90);  // BitsRect: 10 pixels need 4 row bytes
  EXPECT_EQ(Word(at72, 25), 4u);

  SPixelInfo s = Describe(kImageModeBitmap, 0, 0, 1, 16, 16, 10, 2);
  s.dpi = 300;
  TestEngine fine(s);
  const Bytes at300 = Picture(fine);
  EXPECT_EQ(Word(at300, 10), 0x0011u);
  EXPECT_EQ(Word(at300, 12), 0x02FFu);
  // 300 dpi in 16.16 fixed point.
  EXPECT_EQ((Word(at300, 20) << 16) | Word(at300, 22), 300u << 16);
  // Frame at 72 / 300 of the pixels: 10 px -> round(2.4) = 2.
  EXPECT_EQ(Word(at300, 8), 2u);
}

TEST_F(PictTest, EightBitRowBytesAndOpcodes) {
  struct Case {
    SInt32 width;
    UInt32 rowBytes, opcode;
  } cases[] = {{4, 0x8004, 0x0090}, {5, 0x8008, 0x0098}, {3, 0x8004, 0x0090}};
  for (const Case& c : cases) {
    TestEngine engine(Planar(kImageModeGrayScale, 1, c.width, 2));
    const Bytes pic = Picture(engine, kPreferredDepth8);
    // Header 40, clip 12, then the indexed record.
    EXPECT_EQ(Word(pic, 52), c.opcode) << c.width;
    EXPECT_EQ(Word(pic, 54), c.rowBytes) << c.width;
    // Pixel size 8 with 256 table entries.
    EXPECT_EQ(Word(pic, 82), 8u);
    EXPECT_EQ(Word(pic, 106), 255u);
    const size_t rows = 108 + 256 * 8 + 18;
    if (c.width < 5) {
      // Rows of exactly the declared bytes, no count: the picture ends
      // right after them.
      EXPECT_EQ(pic.size(), rows + 2 * 4 + 2) << c.width;
      EXPECT_EQ(pic[rows], 255 - enginetest::Pattern(0, 0, 0));
      if (c.width == 3) {
        EXPECT_EQ(pic[rows + 3], 0) << "a pad byte";
      }
    } else {
      // Two counted rows, then (after a pad byte at an odd size) the end.
      size_t p = rows;
      for (int row = 0; row < 2; ++row) p += 1 + size_t(pic[p]);
      EXPECT_EQ(pic.size(), p + (p & 1) + 2);
      EXPECT_EQ(Word(pic, pic.size() - 2), 0x00FFu);
    }
  }
}

TEST_F(PictTest, RowCountsAreBytesUpTo250DeclaredBytesAndWordsAbove) {
  for (SInt32 width : {125, 126}) {
    TestEngine engine(Planar(kImageModeRGBColor, 3, width, 1));
    Uniform(&engine, {200, 100, 50});
    const Bytes pic = Picture(engine, kPreferredDepth16);
    // Direct record: row bytes after the opcode and base address.
    EXPECT_EQ(Word(pic, 58), 0x8000u | UInt32(2 * width));
    EXPECT_EQ(Word(pic, 70), 3u) << "pack type 3";
    const size_t row = 122;
    const UInt32 word = ((200u >> 3) << 10) | ((100u >> 3) << 5) | (50u >> 3);
    if (width == 125) {
      EXPECT_EQ(pic[row], 3);
      EXPECT_EQ(pic[row + 1], 257 - 125);
      EXPECT_EQ(Word(pic, row + 2), word);
    } else {
      EXPECT_EQ(Word(pic, row), 3u);
      EXPECT_EQ(pic[row + 2], 257 - 126);
      EXPECT_EQ(Word(pic, row + 3), word);
    }
  }
}

TEST_F(PictTest, GreyProfilesUpTo32763BytesGoIntoComments) {
  for (SInt32 size : {32763, 32764, 33}) {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 2, 2));
    std::vector<unsigned char> profile(size_t(size), 0x5A);
    ASSERT_TRUE(engine.SetCMM(new CProfileOnlyTransform(profile.data(), size, kImageModeGrayScale)));
    const Bytes pic = Picture(engine, kPreferredDepth8);
    if (size == 32764) {
      EXPECT_EQ(Word(pic, 40), 0x0001u) << "the clip follows the header";
      continue;
    }
    EXPECT_EQ(Word(pic, 40), 0x00A1u);
    EXPECT_EQ(Word(pic, 42), 0x00E0u);
    EXPECT_EQ(Word(pic, 44), UInt32(size + 4));
    EXPECT_EQ(Word(pic, 46), 0u);
    EXPECT_EQ(Word(pic, 48), 0u);
    // An odd profile is followed by a pad byte, so the next opcode is even.
    const size_t next = 50 + size_t(size) + (size & 1);
    EXPECT_EQ(Word(pic, next), 0x00A1u) << size;
    EXPECT_EQ(Word(pic, next + 4), 4u);
    EXPECT_EQ(Word(pic, next + 8), 2u);
    EXPECT_EQ(Word(pic, next + 10), 0x0001u);
  }
}

TEST_F(PictTest, WideEnginesDropToSixteenBitsOrAreRefused) {
  TestEngine wide(Planar(kImageModeRGBColor, 3, 4096, 1));
  const Bytes pic = Picture(wide);
  EXPECT_EQ(Word(pic, 86), 16u) << "pixel size";
  EXPECT_EQ(Word(pic, 58), 0x8000u | 8192u);
  const char* tooWide = "CPixelEngine::GetPicture cannot make a QuickDraw picture this wide.";
  TestEngine wider(Planar(kImageModeRGBColor, 3, 16384, 1));
  const SInt32 minWidth = wider.GetMinimumTileWidth(), maxHeight = wider.GetMaximumTileHeight();
  EXPECT_EQ(ThrownText([&] { Picture(wider); }), tooWide);
  // The tile settings come back after a refusal.
  EXPECT_EQ(wider.GetMinimumTileWidth(), minWidth);
  EXPECT_EQ(wider.GetMaximumTileHeight(), maxHeight);
  TestEngine tall(Planar(kImageModeGrayScale, 1, 1, 32768));
  EXPECT_EQ(ThrownText([&] { Picture(tall); }), tooWide);
}

// Records the depths the picture is asked at.
class RecordingEngine : public TestEngine {
public:
  using TestEngine::TestEngine;
  char** GetPicture(SInt16 mode, char** picture, TPreferredDepth depth, CRegion* mask) override {
    depths.push_back(depth);
    return TestEngine::GetPicture(mode, picture, depth, mask);
  }
  std::vector<SInt32> depths;
};

TEST_F(PictTest, FailingStreamWritesRetryAtLowerDepthsThenGiveTheErrorPicture) {
  World world(32, Rect{0, 0, 10, 10});
  RecordingEngine engine(Planar(kImageModeRGBColor, 3, 300, 200));
  Handle h = NewHandle(0);
  ASSERT_TRUE(h);
  // No room for the worst case in advance (at 8 bits 300 row bytes pack
  // to at most 303 + a 2-byte count: 200 x 305 + 256 + a 2,056-byte table
  // = 63,312 bytes), and too little free memory for the growing picture
  // at any depth.
  tbtest::FailAllocationsOver(50000);
  tbtest::SetMaxBlock(1 << 20);
  char** result = engine.GetPicture(0, h, kPreferredDepth32, nullptr);
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ(result, h);
  EXPECT_EQ(engine.depths, (std::vector<SInt32>{32, 16, 8}));
  ASSERT_GT(GetHandleSize(h), 10);
  const std::string bytes(*h, *h + GetHandleSize(h));
  EXPECT_NE(bytes.find("Insufficient memory to render image."), std::string::npos);
  // The error picture's frame is the engine's size.
  const Bytes b(bytes.begin(), bytes.end());
  EXPECT_EQ(Word(b, 6), 200u);
  EXPECT_EQ(Word(b, 8), 300u);
  DisposeHandle(h);
}

TEST_F(PictTest, NoRoomForTheWorstCaseTriesOnceMoreAtHalfTheDepth) {
  // 320 x 200 RGB: the worst case at 32 bits packs 3 x 320 = 960 bytes a
  // row into at most 960 + 8 and a 2-byte count: 200 x 970 + 256 = 194,256
  // bytes; at 16 bits 640 + 6 + 2 a row: 200 x 648 + 256 = 129,856 bytes.
  // The full-height tile itself takes 3 x 320 x 200 = 192,000 bytes.
  TestEngine engine(Planar(kImageModeRGBColor, 3, 320, 200));
  tbtest::FailAllocationsOver(193000);
  const Bytes pic = Picture(engine);
  Handle h = NewHandle(0);
  ASSERT_TRUE(h);
  char** given = engine.GetPicture(0, h, kPreferredDepth32, nullptr);
  tbtest::FailAllocationsOver(-1);
  ASSERT_FALSE(pic.empty()) << "a handle of the writer's own at 16 bits";
  EXPECT_EQ(Word(pic, 86), 16u) << "pixel size";
  EXPECT_EQ(Word(pic, 58), 0x8000u | 640u) << "row bytes";
  EXPECT_EQ(given, h);
  const Bytes b(reinterpret_cast<unsigned char*>(*h), reinterpret_cast<unsigned char*>(*h) + GetHandleSize(h));
  EXPECT_EQ(b, pic) << "the caller's handle gets the same picture";
  DisposeHandle(h);
  // Grey pictures are not retried: no handle of the writer's own, no picture.
  TestEngine grey(Planar(kImageModeGrayScale, 1, 300, 200));
  tbtest::FailAllocationsOver(1000);
  EXPECT_TRUE(Picture(grey).empty());
  tbtest::FailAllocationsOver(-1);
}

TEST_F(PictTest, PipelinedWriterGivesTheSamePicture) {
  // 37 x 23 RGB in bands of 5 rows: the task writes one band while the
  // next is fetched.
  constexpr SInt32 W = 37, H = 23;
  TestEngine engine(Planar(kImageModeRGBColor, 3, W, H));
  const Bytes whole = Picture(engine);
  ASSERT_GT(whole.size(), 100u);
  engine.SetMinimumTileWidth(W);
  engine.SetMaximumTileHeight(5);
  ASSERT_EQ(engine.GetTileCount(), 5);
  display::PictLayout layout;
  layout.width = W;
  layout.height = H;
  layout.dpi = 72;
  layout.depth = 32;
  layout.packType = 4;
  layout.rowBytes = 4 * W;
  layout.visibleChannels = 3;
  Bytes buffer(whole.size() + 64, 0xEE);
  display::PictWriter writer(engine, layout, nullptr);
  display::PictBufferSink sink(buffer.data(), SInt32(buffer.size()));
  const SInt32 fetched = engine.fetches;
  display::WritePictureToBufferMP(engine, writer, sink);
  EXPECT_EQ(engine.fetches - fetched, 5);
  ASSERT_EQ(sink.Size(), SInt32(whole.size()));
  // All but the size word, which the caller stores.
  EXPECT_TRUE(std::equal(whole.begin() + 2, whole.end(), buffer.begin() + 2));

  // A fetch that throws reaches the caller once the task has stopped.
  engine.throwOnFetch = true;
  display::PictWriter again(engine, layout, nullptr);
  display::PictBufferSink other(buffer.data(), SInt32(buffer.size()));
  EXPECT_EQ(ThrownText([&] { display::WritePictureToBufferMP(engine, again, other); }), "fetch failed");
  // And so does a write that runs out of room.
  engine.throwOnFetch = false;
  display::PictWriter third(engine, layout, nullptr);
  display::PictBufferSink small(buffer.data(), 200);
  EXPECT_THROW(display::WritePictureToBufferMP(engine, third, small), display::PictBufferFull);
}

TEST_F(PictTest, MaskRegionsFollowTheTransferMode) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 2));
  CRegion mask(CRect(0, 0, 2, 3));
  const Bytes pic = Picture(engine, kPreferredDepth32, &mask);
  EXPECT_EQ(Word(pic, 52), 0x009Bu);
  // After the record, source and destination: mode 0, then the flattened
  // region of a rectangle (size 10, bounds).
  EXPECT_EQ(Word(pic, 120), 0u);
  EXPECT_EQ(Word(pic, 122), 10u);
  EXPECT_EQ(Word(pic, 124), 0u);
  EXPECT_EQ(Word(pic, 126), 0u);
  EXPECT_EQ(Word(pic, 128), 2u);
  EXPECT_EQ(Word(pic, 130), 3u);
}

TEST_F(PictTest, EightBitColourWithoutADitherIsRefused) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 2));
  engine.SetDitherType(99);  // no dither of that kind
  ASSERT_FALSE(engine.NewDitherObject());
  EXPECT_EQ(ThrownText([&] { Picture(engine, kPreferredDepth8); }), "An 8-bit colour picture needs a dither.");
}

TEST_F(PictTest, ZeroDpiIsRefused) {
  SPixelInfo s = Planar(kImageModeGrayScale, 1, 2, 2);
  TestEngine engine(s);
  engine.dpi(0.0);  // refused by the description: stays 72
  EXPECT_GT(engine.dpi(), 0);
  EXPECT_FALSE(Picture(engine).empty());
}

// ---- Whole pictures decoded by ImageMagick ----

// The engine as the screen shows it, pixel for pixel.
std::vector<UInt32> Screen(CPixelEngine& engine) {
  const SInt32 w = engine.width(), h = engine.height();
  World world(32, Rect{0, 0, SInt16(h), SInt16(w)});
  engine.Draw(world.get(), CRect(0, 0, h, w), nullptr);
  std::vector<UInt32> px(size_t(w) * size_t(h));
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) px[size_t(y * w + x)] = world.rgb(x, y);
  return px;
}

struct OracleCase {
  const char* name;
  SPixelInfo info;
  TPreferredDepth depth;
  UInt32 visible;  // 0: the engine's own
  // How the screen pixel shows in the picture.
  std::function<bool(UInt32 screen, UInt32 decoded)> matches;
};

bool Exact(UInt32 s, UInt32 d) { return s == d; }
bool FiveBits(UInt32 s, UInt32 d) { return ((s >> 3) & 0x1F1F1F) == ((d >> 3) & 0x1F1F1F); }
bool GreyNibble(UInt32 s, UInt32 d) {
  const UInt32 v = s & 0xFF;
  const UInt32 g = 255 - 16 * ((255 - v) >> 4);
  return d == ((g << 16) | (g << 8) | g);
}

TEST_F(PictTest, ImageMagickDecodesOurPicturesToTheScreenPixels) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  constexpr SInt32 W = 23, H = 9;
  std::vector<OracleCase> cases = {
      {"grey8", Planar(kImageModeGrayScale, 1, W, H), kPreferredDepth8, 0, Exact},
      {"grey4", Planar(kImageModeGrayScale, 1, W, H), kPreferredDepth4, 0, GreyNibble},
      {"gray16", Planar(kImageModeGray16, 1, W, H, 2), kPreferredDepth8, 0, Exact},
      {"rgb32", Planar(kImageModeRGBColor, 3, W, H), kPreferredDepth32, 0, Exact},
      {"rgb16", Planar(kImageModeRGBColor, 3, W, H), kPreferredDepth16, 0, FiveBits},
      {"rgb-green-only32", Planar(kImageModeRGBColor, 3, W, H), kPreferredDepth32, 0x40000000u, Exact},
      {"rgb48", Planar(kImageModeRGB48, 3, W, H, 2), kPreferredDepth32, 0, Exact},
      {"cmyk32", Planar(kImageModeCMYKColor, 4, W, H), kPreferredDepth32, 0, Exact},
      {"cmyk16", Planar(kImageModeCMYKColor, 4, W, H), kPreferredDepth16, 0, FiveBits},
      {"lab32", Planar(kImageModeLabColor, 3, W, H), kPreferredDepth32, 0, Exact},
      {"grey-wide-row", Planar(kImageModeGrayScale, 1, 300, 3), kPreferredDepth8, 0, Exact},
      {"rgb-wide-row", Planar(kImageModeRGBColor, 3, 70, 3), kPreferredDepth32, 0, Exact},
  };
  // RGB with a visible alpha channel overlaid in red, as on the screen.
  cases.push_back({"rgb-alpha32", Planar(kImageModeRGBColor, 4, W, H), kPreferredDepth32, 0xF0000000u, Exact});
  cases.push_back({"rgb-alpha16", Planar(kImageModeRGBColor, 4, W, H), kPreferredDepth16, 0xF0000000u, FiveBits});
  cases.push_back({"cmyk-alpha32", Planar(kImageModeCMYKColor, 5, W, H), kPreferredDepth32, 0xF8000000u, Exact});
  for (OracleCase& c : cases) {
    TestEngine engine(c.info);
    if (c.info.hiPlane - c.info.loPlane + 1 > (c.info.mode == kImageModeCMYKColor ? 4 : 3)) {
      const char* names[] = {"1", "2", "3", "4"};
      for (SInt32 i = 0; i < (c.info.mode == kImageModeCMYKColor ? 4 : 3); ++i)
        engine.AddChannelRecord(names[i], CColorInfo(0, 0, 0), 1.0, false, -1);
      engine.AddChannelRecord("alpha", CColorInfo(255, 0, 0), 0.5, false, -1);
    }
    if (c.visible) engine.SetVisibleChannels(c.visible);
    const Bytes pict = Picture(engine, c.depth);
    ASSERT_FALSE(pict.empty()) << c.name;
    const std::vector<UInt32> decoded = testsupport::DecodePictureWithImageMagick(pict, engine.width(), engine.height());
    ASSERT_FALSE(decoded.empty()) << c.name << ": ImageMagick could not read the picture";
    const std::vector<UInt32> screen = Screen(engine);
    SInt32 wrong = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
      if (!c.matches(screen[i], decoded[i]) && ++wrong < 4) {
        ADD_FAILURE() << c.name << " pixel " << i << std::hex << " screen " << screen[i] << " picture " << decoded[i];
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// ImageMagick 6 reads 1-bit BitsRect records as all black, so 1-bit
// pictures are played by the QuickDraw stand-in's own picture player,
// which shares no code with the writer.  (At other resolutions the frame,
// and so the played picture, is scaled.)
TEST_F(PictTest, OneBitPicturesPlayBackAsTheScreenShowsThem) {
  for (double dpi : {72.0}) {
    for (SInt32 width : {23, 70}) {
      SPixelInfo s = Describe(kImageModeBitmap, 0, 0, 1, 16, 16, width, 5);
      s.dpi = dpi;
      TestEngine engine(s);
      const std::vector<UInt32> screen = Screen(engine);
      char** h = engine.GetPicture(0, nullptr, kPreferredDepth32, nullptr);
      ASSERT_TRUE(h);
      const std::vector<UInt32> played =
          testsupport::PlayPicture(reinterpret_cast<PicHandle>(h), Rect{0, 0, 5, SInt16(width)});
      DisposeHandle(h);
      EXPECT_EQ(played, screen) << dpi << " dpi, " << width << " wide";
    }
  }
}

// A picture's set bits are black.  An engine whose white is not zero holds
// 1 for white, so its bits must be inverted to keep the image a positive;
// one whose white is zero holds 1 for black and is written as it is.  The
// colours are worked out by hand from the engine's bits and checked on the
// played picture (ImageMagick 6 reads every 1-bit BitsRect record as all
// black, a hand-made picture included, so it cannot judge these rows).
TEST_F(PictTest, OneBitRowsShowTheEnginesBlackAsBlackWhicheverItsWhite) {
  for (bool whiteIsZero : {false, true}) {
    for (SInt32 width : {20, 40}) {
      SCOPED_TRACE(std::string(whiteIsZero ? "white is zero, " : "white is one, ") + std::to_string(width));
      const SInt32 height = 3;
      SPixelInfo s = Describe(kImageModeBitmap, 0, 0, 1, 16, 16, width, height);
      s.whiteIsZero = whiteIsZero;
      TestEngine engine(s);
      // A pattern of its own: black where x + 2y is a multiple of 3.
      engine.value = [whiteIsZero](SInt32 x, SInt32 y, SInt32) -> unsigned char {
        const bool black = (x + 2 * y) % 3 == 0;
        return black == whiteIsZero ? 1 : 0;
      };
      char** h = engine.GetPicture(0, nullptr, kPreferredDepth32, nullptr);
      ASSERT_TRUE(h);
      const std::vector<UInt32> played =
          testsupport::PlayPicture(reinterpret_cast<PicHandle>(h), Rect{0, 0, SInt16(height), SInt16(width)});
      DisposeHandle(h);
      ASSERT_EQ(played.size(), size_t(width * height));
      for (SInt32 y = 0; y < height; ++y)
        for (SInt32 x = 0; x < width; ++x)
          EXPECT_EQ(played[size_t(y * width + x)], (x + 2 * y) % 3 == 0 ? 0x000000u : 0xFFFFFFu) << x << "," << y;
    }
  }
}

TEST_F(PictTest, EightBitColourPicturesShowTheDitherTableColours) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  constexpr SInt32 W = 17, H = 6;
  TestEngine engine(Planar(kImageModeRGBColor, 3, W, H));
  const Bytes pict = Picture(engine, kPreferredDepth8);
  const std::vector<UInt32> decoded = testsupport::DecodePictureWithImageMagick(pict, W, H);
  ASSERT_FALSE(decoded.empty());
  // The table the picture declares and the index each screen pixel dithers to.
  std::unique_ptr<ColorDither> dither = engine.NewDitherObject();
  ASSERT_TRUE(dither);
  Bytes table(256 * 8);
  dither->WriteMac256Clut(table.data());
  const std::vector<UInt32> screen = Screen(engine);
  for (SInt32 y = 0; y < H; ++y) {
    for (SInt32 x = 0; x < W; ++x) {
      const UInt32 s = screen[size_t(y * W + x)];
      const SInt32 i = dither->Dither(x, y, (s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF);
      // Entries of four big-endian 16-bit values: index, red, green, blue.
      UInt16 entry[4];
      for (int k = 0; k < 4; ++k)
        entry[k] = UInt16((UInt16(table[size_t(i) * 8 + size_t(2 * k)]) << 8) | table[size_t(i) * 8 + size_t(2 * k + 1)]);
      const UInt32 want = (UInt32(entry[1] >> 8) << 16) | (UInt32(entry[2] >> 8) << 8) | UInt32(entry[3] >> 8);
      EXPECT_EQ(decoded[size_t(y * W + x)], want) << x << "," << y;
    }
  }
}

}  // namespace
