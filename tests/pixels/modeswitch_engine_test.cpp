// The mode-switch pixel engine: RGB sources presented as grey, with the
// luminance weights 4915, 9667 and 1802 out of 16384, extra channels carried
// over, and the switches it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "pixels/CModeSwitchPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace modeswitch_engine_test {

using enginetest::Interleaved;
using enginetest::Pattern;
using enginetest::Planar;
using enginetest::TestEngine;

namespace {

// The weights add up to 16384, so white stays 255, and 8192 is half the divisor, which rounds to
// nearest. Pure red gives (1253325 + 8192) / 16384 = 76.
int Grey(int r, int g, int b) { return int((4915 * r + 9667 * g + 1802 * b + 8192) / 16384); }

class CountedEngine : public TestEngine {
public:
  // The counter belongs to the test and must outlive the engine, because the destructor still
  // writes to it.
  CountedEngine(const SPixelInfo& s, int* deleted) : TestEngine(s), mDeleted(deleted) {}
  ~CountedEngine() override { ++*mDeleted; }

private:
  int* mDeleted;
};

// A test engine whose tiles carry an opacity map.
class OpacityEngine : public TestEngine {
public:
  using TestEngine::TestEngine;
  // The base class fills in the samples first; the map is then added with values that depend on
  // the column and on the tile's top, so that a map from another tile row can be told apart.
  void GetTile(CTile* tile) const override {
    TestEngine::GetTile(tile);
    unsigned char* map = tile->makeOpacityMap(false);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        map[SInt64(y) * tile->getOpacityMapRowbytes() + x] = static_cast<unsigned char>(x * 9 + SInt32(tile->bounds().top));
  }
};

// Plane p of every pixel from the engine's own tiles.
std::vector<int> Collect(const CPixelEngine& engine, SInt32 plane) {
  const SInt32 w = engine.width();
  // Samples lie between 0 and 255, so a pixel that no tile covered keeps -1 and fails any
  // comparison.
  std::vector<int> image(size_t(w) * size_t(engine.height()), -1);
  const SInt32 count = engine.GetTileCount();
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    // The bounds are in image coordinates while x and y count within the tile. With a width of 23,
    // column 3 of row 2 lands at index 2 * 23 + 3 = 49. Samples are read as planar, each plane
    // starting planeBytes after the one before.
    const CRect tb = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        image[size_t(SInt32(tb.top) + y) * size_t(w) + size_t(SInt32(tb.left) + x)] =
            tile->buffer()[SInt64(y) * tile->rowBytes() + x + SInt64(plane) * tile->planeBytes()];
  }
  return image;
}

class ModeSwitchEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(ModeSwitchEngineTest, PrimaryColoursAndGreys) {
  const int colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
  // Worked out with the weights: green gives 150 and blue 28 after rounding, and white reaches
  // exactly 255.
  const int expected[5] = {76, 150, 28, 255, 0};
  auto* source = new TestEngine(Planar(kImageModeRGBColor, 3, 5, 1));
  // The column picks the colour and c its component, so the five pixels of the single row are the
  // five test colours.
  source->value = [colours](SInt32 x, SInt32, SInt32 c) { return static_cast<unsigned char>(colours[x][c]); };
  CModeSwitchPixelEngine engine(source, kImageModeGrayScale);
  EXPECT_EQ(kImageModeGrayScale, engine.mode());
  EXPECT_FALSE(engine.whiteIsZero());
  const std::vector<int> image = Collect(engine, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], image[size_t(i)]) << i;
}

TEST_F(ModeSwitchEngineTest, ExtraChannelsFollowTheGreyPlane) {
  // RGB plus an alpha channel, planar and interleaved: grey, then alpha.
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved);
    SPixelInfo s = interleaved ? Interleaved(kImageModeRGBColor, 4, 23, 6) : Planar(kImageModeRGBColor, 4, 23, 6);
    auto* source = new OpacityEngine(s);
    // One bit for each channel from the top: the first three are red, green and blue, the fourth
    // the alpha channel.
    source->SetVisibleChannels(0xF0000000u);  // the alpha channel shown too
    CModeSwitchPixelEngine engine(source, kImageModeGrayScale);
    // Three colour planes shrink to one grey plane and the extra channel follows it, hence 2.
    ASSERT_EQ(2, engine.planes());
    const std::vector<int> grey = Collect(engine, 0), alpha = Collect(engine, 1);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 23; ++x) {
        ASSERT_EQ(Grey(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)), grey[size_t(y) * 23 + size_t(x)]);
        ASSERT_EQ(Pattern(x, y, 3), alpha[size_t(y) * 23 + size_t(x)]);
      }
    // The source's opacity comes with the tiles.
    engine.GetTileCount();
    std::unique_ptr<CTile> tile = engine.GetTile(0);
    ASSERT_NE(nullptr, tile->opacityMap());
    for (SInt32 x = 0; x < tile->width(); ++x) {
      // Row 2 is read through the map's own row bytes. The first tile has its top at 0, so only x
      // * 9 remains of the source's formula.
      EXPECT_EQ(static_cast<unsigned char>(x * 9), tile->opacityMap()[2 * tile->getOpacityMapRowbytes() + x]);
    }
  }
}

// A tile that takes its samples with white as zero (a matte) gets the grey
// so: 255 less the grey worked out, and a white pixel is no coverage; the
// alpha channel keeps its values.
TEST_F(ModeSwitchEngineTest, ATileWithWhiteAsZeroGetsItsGreySo) {
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved);
    SPixelInfo s = interleaved ? Interleaved(kImageModeRGBColor, 4, 23, 6) : Planar(kImageModeRGBColor, 4, 23, 6);
    auto* source = new TestEngine(s);
    source->SetVisibleChannels(0xF0000000u);
    CModeSwitchPixelEngine engine(source, kImageModeGrayScale);
    // Starts from the engine's own description, so that white as zero is the only difference in
    // what the tile asks for.
    SPixelInfo asked = engine.info();
    asked.whiteIsZero = true;
    CTile tile(asked, nullptr);
    engine.GetTile(&tile);
    ASSERT_TRUE(tile.whiteIsZero());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 23; ++x) {
        const unsigned char* at = tile.buffer() + SInt64(y) * tile.rowBytes() + x;
        // The first plane holds the inverted grey; the check after it reads the alpha channel one
        // planeBytes further on, which must not be inverted.
        ASSERT_EQ(255 - Grey(Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2)), at[0]) << x << ", " << y;
        ASSERT_EQ(Pattern(x, y, 3), at[tile.planeBytes()]) << x << ", " << y;
      }
  }
}

TEST_F(ModeSwitchEngineTest, TheSourcesTransferCurveAppliesOnce) {
  auto* source = new TestEngine(Planar(kImageModeRGBColor, 3, 10, 2));
  unsigned char curve[256];
  // Not its own inverse and not the identity, so the number of applications shows: 100 becomes 53
  // after one and 29 after two. The expected grey is weighted from samples already put through the
  // curve.
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i / 2 + 3);
  source->SetTransferCurves(&curve, true);
  CModeSwitchPixelEngine engine(source, kImageModeGrayScale);
  const std::vector<int> image = Collect(engine, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(Grey(curve[Pattern(x, y, 0)], curve[Pattern(x, y, 1)], curve[Pattern(x, y, 2)]),
                image[size_t(y) * 10 + size_t(x)]);
}

TEST_F(ModeSwitchEngineTest, RequestsItDoesNotServe) {
  CModeSwitchPixelEngine engine(new TestEngine(Planar(kImageModeRGBColor, 3, 4, 4)), kImageModeGrayScale);
  SPixelInfo s = Planar(kImageModeRGBColor, 3, 4, 4);
  CTile rgb(s, nullptr);
  // A known filler, so that the loop at the end can prove the refused request wrote nothing to the
  // tile.
  std::memset(rgb.buffer(), 0x3C, size_t(rgb.bytes()));
  // Both refusals are reported only on standard output, in the order of the calls, so the text is
  // captured around them.
  testing::internal::CaptureStdout();
  engine.GetTile(&rgb);
  CTile sink;
  engine.SetTileContent(sink);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "virtual void CModeSwitchPixelEngine::GetTile(CTile*) const:Only serve kImageModeGrayScale at present.\n"
      "Unimplemented\n",
      said);
  for (SInt32 i = 0; i < rgb.bytes(); ++i) ASSERT_EQ(0x3C, rgb.buffer()[i]);
}

TEST_F(ModeSwitchEngineTest, RefusedSwitchesLeaveTheSourceWithTheCaller) {
  int deleted = 0;
  struct Case {
    SPixelInfo source;
    PixelMode target;
    SInt32 code;
  } cases[] = {
      {Planar(kImageModeRGB48, 3, 4, 4, 2), kImageModeGrayScale, 2},
      {Planar(kImageModeRGBColor, 3, 4, 4), kImageModeCMYKColor, 5},
      {Planar(kImageModeCMYKColor, 4, 4, 4), kImageModeGrayScale, 2},
  };
  for (const Case& c : cases) {
    // The caller keeps ownership throughout: the constructor is expected to throw, and a source
    // deleted there would be deleted again here.
    std::unique_ptr<CountedEngine> source(new CountedEngine(c.source, &deleted));
    // Taken anew in each pass, because the source of the previous pass was deleted and counted
    // when its pointer went out of scope.
    const int before = deleted;
    SInt32 code = 0;
    std::string text;
    try {
      CModeSwitchPixelEngine engine(source.get(), c.target);
    } catch (const CException& e) {
      text = e.what();
      code = e.error();
    }
    EXPECT_EQ("Unsupported switch", text);
    // The code tells the reasons apart: 2 where the source mode is refused, 5 where the target is.
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(before, deleted);
  }
  // Accepted: the engine owns its source and deletes it.
  const int before = deleted;
  { CModeSwitchPixelEngine engine(new CountedEngine(Planar(kImageModeRGBColor, 3, 4, 4), &deleted), kImageModeGrayScale); }
  // The inner braces end the engine's life before this check, and exactly one deletion shows that
  // the source went with it.
  EXPECT_EQ(before + 1, deleted);
}

}  // namespace

}  // namespace modeswitch_engine_test
