// The picture pixel engine written through the screen drawing's picture
// writer: its bytes worked out by hand for a one-pixel image, whole
// pictures of tiled sources decoded by ImageMagick to the source's own
// samples, the red/blue swap of older thumbnails, a reserve that falls
// short, and the refusals of images a picture cannot hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/OutsideTools.h"
#include "common/PictureBytes.h"
#include "display/DisplayTestSupport.h"
#include "display/PictWriter.h"
#include "display/ScreenDrawing.h"
#include "foundation/CException.h"
#include "pixels/CPicturePixelEngine.h"
#include "pixels/PICTParamBlock.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace displaytest;

namespace {

using Bytes = std::vector<unsigned char>;

class PictureEngineWriter : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    display::InstallScreenDrawing();
  }
  void TearDown() override {
    CPixelEngine::SetPictureHooks(nullptr);
    tbtest::Reset();
  }
};

Bytes PictureOf(const CPixelEngine& source, bool flag = false) {
  CPicturePixelEngine picture(source, flag);
  return testsupport::TakePictureBytes(picture.GetPicture(0, nullptr, kPreferredDepth32, nullptr));
}

TEST_F(PictureEngineWriter, OnePixelRGBPictureByteForByte) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 1, 1));
  engine.value = [](SInt32, SInt32, SInt32 c) { return static_cast<unsigned char>(0x11 * (c + 1)); };
  EXPECT_EQ(PictureOf(engine), testsupport::OnePixelRGBPicture());
}

TEST_F(PictureEngineWriter, OneBitPictureAt72DpiByteForByte) {
  // 10 x 2 pixels; the test engine's bit at (x, y) is (7x + 13y + 3) & 1,
  // that is (x + y + 1) & 1: rows 1010101010 and 0101010101.  White is
  // not zero here, so set bits (black in a picture) are the clear ones.
  TestEngine engine(enginetest::Describe(kImageModeBitmap, 0, 0, 1, 16, 16, 10, 2));
  const Bytes expected = {
      0x00, 0x40,                                            // size: 64 bytes
      0, 0, 0, 0, 0, 2, 0, 10,                               // frame
      0x11, 0x01,                                            // version 1
      0x00,                                                  // no-operation
      0x01, 0x00, 0x0A, 0, 0, 0, 0, 0, 2, 0, 10,             // clip
      0x90, 0x00, 0x04, 0, 0, 0, 0, 0, 2, 0, 10,             // BitsRect, 4 row bytes, bounds
      0, 0, 0, 0, 0, 2, 0, 10, 0, 0, 0, 0, 0, 2, 0, 10,      // source, destination
      0x00, 0x00,                                            // copy mode
      0x55, 0x40, 0x00, 0x00,                                // row 0, unpacked
      0xAA, 0x80, 0x00, 0x00,                                // row 1
      0x00,                                                  // pad
      0x00, 0xFF};                                           // end
  EXPECT_EQ(PictureOf(engine), expected);
}

TEST_F(PictureEngineWriter, TiledSourcesBecomeOnePixelMapAndTheirLimitsComeBack) {
  // The source hands out small tiles of its own; the picture holds one
  // pixel record whatever the tiling, and the source's limits are as they
  // were afterwards.
  TestEngine engine(Planar(kImageModeRGBColor, 3, 37, 23));
  engine.SetMaximumTileWidth(16);
  engine.SetMaximumTileHeight(8);
  const Bytes pict = PictureOf(engine);
  ASSERT_GT(pict.size(), 100u);
  EXPECT_EQ(16, engine.GetMaximumTileWidth());
  EXPECT_EQ(8, engine.GetMaximumTileHeight());
  // The header is fixed-size here: the pixel record's opcode follows the
  // clip at offset 52.
  EXPECT_EQ(0x00, pict[52]);
  EXPECT_EQ(0x9A, pict[53]);
  // Size word and end opcode.
  EXPECT_EQ((pict.size() >> 8) & 0xFF, pict[0]);
  EXPECT_EQ(pict.size() & 0xFF, pict[1]);
  EXPECT_EQ(0x00, pict[pict.size() - 2]);
  EXPECT_EQ(0xFF, pict[pict.size() - 1]);

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  const std::vector<UInt32> px = testsupport::DecodePictureWithImageMagick(pict, 37, 23);
  ASSERT_FALSE(px.empty()) << "ImageMagick could not read the picture";
  for (SInt32 y = 0; y < 23; ++y)
    for (SInt32 x = 0; x < 37; ++x)
      ASSERT_EQ(RGB(enginetest::Pattern(x, y, 0), enginetest::Pattern(x, y, 1), enginetest::Pattern(x, y, 2)),
                px[size_t(y * 37 + x)])
          << x << "," << y;
}

TEST_F(PictureEngineWriter, DecodedPicturesMatchTheSource) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  struct Case {
    const char* name;
    SPixelInfo info;
    bool flag;
    // The colour the picture should show at (x, y).
    UInt32 (*expected)(SInt32 x, SInt32 y);
  };
  using enginetest::Pattern;
  const Case cases[] = {
      {"wide RGB, packed rows with word counts", Planar(kImageModeRGBColor, 3, 70, 5), false,
       [](SInt32 x, SInt32 y) { return RGB(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)); }},
      {"interleaved RGB", Interleaved(kImageModeRGBColor, 3, 9, 6), false,
       [](SInt32 x, SInt32 y) { return RGB(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)); }},
      {"older thumbnail: first plane blue", Interleaved(kImageModeRGBColor, 3, 9, 6), true,
       [](SInt32 x, SInt32 y) { return RGB(Pattern(x, y, 2), Pattern(x, y, 1), Pattern(x, y, 0)); }},
      {"grey through the declared table", Planar(kImageModeGrayScale, 1, 13, 7), false,
       [](SInt32 x, SInt32 y) {
         const UInt32 g = Pattern(x, y, 0);
         return RGB(g, g, g);
       }},
      {"48-bit RGB by its high bytes", Planar(kImageModeRGB48, 3, 11, 4, 2), false,
       [](SInt32 x, SInt32 y) { return RGB(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngine engine(c.info);
    engine.SetMaximumTileHeight(3);
    const Bytes pict = PictureOf(engine, c.flag);
    const SInt32 w = engine.width(), h = engine.height();
    const std::vector<UInt32> px = testsupport::DecodePictureWithImageMagick(pict, w, h);
    ASSERT_FALSE(px.empty()) << "ImageMagick could not read the picture";
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) ASSERT_EQ(c.expected(x, y), px[size_t(y * w + x)]) << x << "," << y;
  }
}

TEST_F(PictureEngineWriter, CMYKInksDecodeToTheInkModel) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  // Ink amounts (white is zero): none, full black, full cyan across; full
  // cyan is (34, 164, 234) by the ink model worked out by hand.
  SPixelInfo s = Planar(kImageModeCMYKColor, 4, 3, 2);
  s.whiteIsZero = true;
  TestEngine engine(s);
  engine.value = [](SInt32 x, SInt32, SInt32 c) -> unsigned char {
    if (x == 1) return c == 3 ? 255 : 0;
    if (x == 2) return c == 0 ? 255 : 0;
    return 0;
  };
  const std::vector<UInt32> px = testsupport::DecodePictureWithImageMagick(PictureOf(engine), 3, 2);
  ASSERT_FALSE(px.empty()) << "ImageMagick could not read the picture";
  const UInt32 expected[3] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(34, 164, 234)};
  for (SInt32 y = 0; y < 2; ++y)
    for (SInt32 x = 0; x < 3; ++x) EXPECT_EQ(expected[x], px[size_t(y * 3 + x)]) << x << "," << y;
}

// The screen drawing's writer behind a reserve of a few bytes: the
// picture engine must grow its handle rather than write past it.
SInt32 TinyReserve(const CPixelEngine&, SInt32) { return 8; }

TEST_F(PictureEngineWriter, AShortReserveGrowsAndGivesTheSameBytes) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 40, 12));
  engine.SetMaximumTileHeight(5);
  const Bytes full = PictureOf(engine);
  ASSERT_GT(full.size(), 100u);
  static const PixelEnginePictureHooks tiny{&TinyReserve, &display::WritePICTHeaderToBlock,
                                            &display::WritePICTTileToBlock};
  CPixelEngine::SetPictureHooks(&tiny);
  EXPECT_EQ(PictureOf(engine), full);
}

// A header writer that never finds room.
unsigned char* NeverRoom(const CPixelEngine&, PICTParamBlock&) { return nullptr; }

TEST_F(PictureEngineWriter, AHeaderThatNeverFitsEndsInsteadOfGrowingOnAndOn) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 4));
  static const PixelEnginePictureHooks never{&display::PictureBytes, &NeverRoom, &display::WritePICTTileToBlock};
  CPixelEngine::SetPictureHooks(&never);
  EXPECT_EQ("insufficient memory to make picture", ThrownText([&] { CPicturePixelEngine p(engine, false); }));
}

TEST_F(PictureEngineWriter, TheWriterRefusesATileWithoutRoomAndWritesNothing) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 20, 4));
  ASSERT_GT(CPixelEngine::GetTileCount(&engine), 0);
  std::unique_ptr<CTile> tile = CPixelEngine::GetTile(&engine, 0);
  ASSERT_NE(tile, nullptr);
  std::vector<unsigned char> buffer(64, 0xEE);
  PICTParamBlock block(20);
  block.depth = 32;
  block.primaryChannelCount = 3;
  block.bufferStart = block.writePosition = buffer.data();
  block.bufferSize = 64;
  block.tile = tile.get();
  const SInt32 needed = display::WritePICTTileToBlock(engine, block);
  EXPECT_GT(needed, 64);
  EXPECT_EQ(block.writePosition, buffer.data());
  EXPECT_EQ(std::vector<unsigned char>(64, 0xEE), buffer);
  // Given the room it names, the same tile is written.
  buffer.assign(size_t(needed), 0xEE);
  block.bufferStart = block.writePosition = buffer.data();
  block.bufferSize = needed;
  EXPECT_EQ(0, display::WritePICTTileToBlock(engine, block));
  EXPECT_GT(block.writePosition, buffer.data());
  EXPECT_LE(block.writePosition, buffer.data() + needed);
}

// A CMYK tile at 16 bits in a buffer that ends exactly where its rows
// would end: the writer checks the room of the whole tile before its first
// row and answers the room it needs (more than the rows take: the most any
// packing of them can), writing nothing and throwing nothing; in that room
// it writes the very rows it writes into a large buffer.
TEST_F(PictureEngineWriter, ACMYKTileAtSixteenBitsIsWrittenOnlyWithRoomForItsRows) {
  SPixelInfo s = Planar(kImageModeCMYKColor, 4, 70, 6);
  s.whiteIsZero = true;
  TestEngine engine(s);
  engine.SetMaximumTileHeight(6);
  ASSERT_EQ(CPixelEngine::GetTileCount(&engine), 1);
  std::unique_ptr<CTile> tile = CPixelEngine::GetTile(&engine, 0);
  ASSERT_NE(tile, nullptr);
  auto write = [&](std::vector<unsigned char>& buffer, SInt32 room) {
    PICTParamBlock block(tile->width());
    block.depth = 16;
    block.primaryChannelCount = 4;
    block.bufferStart = block.writePosition = buffer.data();
    block.bufferSize = room;
    block.tile = tile.get();
    const SInt32 needed = display::WritePICTTileToBlock(engine, block);
    return std::make_pair(needed, SInt32(block.writePosition - buffer.data()));
  };
  std::vector<unsigned char> large(1 << 16, 0xEE);
  const auto [none, rows] = write(large, SInt32(large.size()));
  ASSERT_EQ(none, 0);
  ASSERT_GT(rows, 6 * 2);
  const std::vector<unsigned char> written(large.begin(), large.begin() + rows);
  std::vector<unsigned char> exact(size_t(rows), 0xEE);
  const auto [needed, moved] = write(exact, rows);
  EXPECT_GT(needed, rows);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(exact, std::vector<unsigned char>(size_t(rows), 0xEE));
  std::vector<unsigned char> room(size_t(needed), 0xEE);
  const auto [again, length] = write(room, needed);
  EXPECT_EQ(again, 0);
  ASSERT_EQ(length, rows);
  EXPECT_EQ(std::vector<unsigned char>(room.begin(), room.begin() + length), written);
}

TEST_F(PictureEngineWriter, NoMemoryForThePictureIsReportedAsSuch) {
  // 400 x 2 RGB: the reserve is 2 x (1,200 + 10 + 2) + 256 = 2,680 bytes,
  // more than allocations may take here.
  TestEngine engine(Planar(kImageModeRGBColor, 3, 400, 2));
  tbtest::FailAllocationsOver(2600);
  std::string text;
  SInt32 code = 0;
  try {
    CPicturePixelEngine picture(engine, false);
  } catch (const CException& e) {
    text = e.what();
    code = e.error();
  }
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ("insufficient memory to make picture", text);
  EXPECT_EQ(SInt32(memFullErr), code);
}

TEST_F(PictureEngineWriter, ImagesAPictureCannotHoldAreRefused) {
  const std::string tooWide = "CPixelEngine::GetPicture cannot make a QuickDraw picture this wide.";
  {
    TestEngine wide(Planar(kImageModeGrayScale, 1, 32768, 1));
    EXPECT_EQ(tooWide, ThrownText([&] { CPicturePixelEngine p(wide, false); }));
  }
  {
    TestEngine tall(Planar(kImageModeGrayScale, 1, 1, 32768));
    EXPECT_EQ(tooWide, ThrownText([&] { CPicturePixelEngine p(tall, false); }));
  }
  {
    // 4,096 pixels at 32 bits would declare 16,384 row bytes: the
    // picture is written at 16 bits (row bytes 8,192, flag bit set).
    TestEngine wide(Planar(kImageModeRGBColor, 3, 4096, 1));
    const Bytes pict = PictureOf(wide);
    ASSERT_GT(pict.size(), 90u);
    EXPECT_EQ(0x9A, pict[53]);
    EXPECT_EQ(0xA0, pict[58]);
    EXPECT_EQ(0x00, pict[59]);
    EXPECT_EQ(0x00, pict[86]);
    EXPECT_EQ(16, pict[87]) << "pixel size";
  }
}

}  // namespace
