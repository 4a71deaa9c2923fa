// Writing the composite as an image file: every image-file code gives the
// format its outside reader recognises (libtiff, libjpeg's djpeg,
// ImageMagick), JPEG qualities as ImageMagick estimates them, the write
// through a temporary file that replaces the target only when complete,
// and the generated names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/OutsideTools.h"
#include "../imagefiles/ImageFileTestSupport.h"
#include "engine/EngineIdentifiers.h"
#include "foundation/CFileSpec.h"
#include "module/controller/CompositeFile.h"
#include "toolbox/testing.h"

namespace {

using namespace imagefiles_test;
using namespace compositefile;

class CompositeFileTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  SourceEngine Source() { return SourceEngine(Describe(kImageModeRGBColor, 40, 30, 3, 8, true)); }
  // Files in the folder, by name.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir.File("")).parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
};

TEST_F(CompositeFileTest, PlainCodesWriteATIFFThatLibtiffReadsPixelForPixel) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffinfo"), "tiffinfo");
  SourceEngine source = Source();
  for (UInt32 type : {kTIFF, UInt32(0), TSysType(UInt32('ABCD'))}) {
    const std::string path = dir.File("plain.tif");
    ASSERT_TRUE(Write(source, nullptr, TempDir::Spec(path), type, false, nullptr));
    std::string info;
    ASSERT_EQ(RunTool({"tiffinfo", path}, &info), 0);
    EXPECT_NE(info.find("Image Width: 40 Image Length: 30"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    Decoded d;
    ASSERT_TRUE(DecodeWithLibtiff(path, d));
    ASSERT_EQ(d.spp, 3);
    bool same = true;
    for (SInt32 y = 0; y < 30; ++y)
      for (SInt32 x = 0; x < 40; ++x)
        for (SInt32 c = 0; c < 3; ++c) same = same && d.rows[size_t(y)][size_t(x * 3 + c)] == Smooth(x, y, c);
    EXPECT_TRUE(same);
  }
}

TEST_F(CompositeFileTest, JPEGCodesWriteTheirQualities) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("djpeg"), "djpeg");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "ImageMagick identify");
  SourceEngine source = Source();
  const struct {
    UInt32 type;
    const char* quality;
  } cases[] = {{kJPEGLow, "10"}, {kJPEGMedium, "50"}, {kJPEG, "75"}, {kJPEGHigh, "100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    const std::string path = dir.File("image.jpg");
    ASSERT_TRUE(Write(source, nullptr, TempDir::Spec(path), c.type, false, nullptr));
    std::string ppm;
    ASSERT_EQ(RunTool({"djpeg", "-pnm", path}, &ppm), 0);
    EXPECT_EQ(ppm.rfind("P6\n40 30\n255\n", 0), 0u);
    std::string q;
    ASSERT_EQ(RunTool({"identify", "-format", "%Q", path}, &q), 0);
    EXPECT_EQ(q, c.quality);
  }
}

TEST_F(CompositeFileTest, PICTAndScitexCTAreReadByImageMagick) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "ImageMagick identify");
  SourceEngine source = Source();
  const struct {
    UInt32 type;
    const char* name;
    const char* format;
  } cases[] = {{kPICT, "image.pict", "PICT 40x30"}, {kScitexCT, "image.sct", "SCT 40x30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(Write(source, nullptr, TempDir::Spec(path), c.type, false, nullptr));
    std::string out;
    ASSERT_EQ(RunTool({"identify", "-format", "%m %wx%h", path}, &out), 0) << out;
    EXPECT_EQ(out, c.format);
  }
}

TEST_F(CompositeFileTest, ALayeredTIFFNeedsALayerSource) {
  SourceEngine source = Source();
  const std::string path = dir.File("layers.tif");
  EXPECT_FALSE(Write(source, nullptr, TempDir::Spec(path), kLayeredTIFF, false, nullptr));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CompositeFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir.File("old.tif");
  WriteAll(path, {'o', 'l', 'd'});
  SourceEngine failing = Source();
  failing.failAtRow = 10;
  EXPECT_THROW(Write(failing, nullptr, TempDir::Spec(path), kTIFF, false, nullptr), std::exception);
  EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(), std::vector<std::string>{"old.tif"});

  // A write that succeeds replaces it, again without a file left beside it.
  SourceEngine good = Source();
  ASSERT_TRUE(Write(good, nullptr, TempDir::Spec(path), kTIFF, false, nullptr));
  const std::vector<unsigned char> now = ReadAll(path);
  ASSERT_GE(now.size(), 4u);
  EXPECT_TRUE((now[0] == 'I' && now[1] == 'I') || (now[0] == 'M' && now[1] == 'M'));
  EXPECT_EQ(Listing(), std::vector<std::string>{"old.tif"});
}

namespace {

SInt32 gCalls = 0;
// Cancels at the second band, after the first was written.
bool CancelAtTheSecondBand(SInt32, SInt32) { return ++gCalls >= 2; }

}  // namespace

// A save cancelled part way through is a failure in every format: the
// cancel is thrown, the file that was there keeps its bytes, and no
// temporary file is left beside it.
TEST_F(CompositeFileTest, ACancelledWriteLeavesTheOldFileAndIsAFailure) {
  const std::string path = dir.File("old.img");
  for (UInt32 type : {kTIFF, kJPEG, kPICT, kScitexCT}) {
    SCOPED_TRACE(SuffixFor(type));
    WriteAll(path, {'o', 'l', 'd'});
    SourceEngine source = Source();
    source.SetMaximumTileHeight(5);
    gCalls = 0;
    EXPECT_THROW(Write(source, nullptr, TempDir::Spec(path), type, false, CancelAtTheSecondBand),
                 userCancelledException);
    EXPECT_EQ(gCalls, 2);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(), std::vector<std::string>{"old.img"});
  }
}

TEST(CompositeFileNames, SuffixesFinderTypesAndNameLength) {
  EXPECT_EQ(SuffixFor(kTIFF), ".tif");
  EXPECT_EQ(SuffixFor(kLayeredTIFF), ".tif");
  for (UInt32 t : {kJPEG, kJPEGHigh, kJPEGMedium, kJPEGLow}) EXPECT_EQ(SuffixFor(t), ".jpg");
  EXPECT_EQ(SuffixFor(kScitexCT), ".sct");
  EXPECT_EQ(SuffixFor(kPICT), "");
  EXPECT_EQ(SuffixFor(0), "");
  // In memory the codes spell their characters.
  EXPECT_EQ(kLayeredTIFF, 0x32464954u);
  EXPECT_EQ(kJPEGLow, 0x4C47504Au);
  EXPECT_EQ(kScitexCT, 0x54432E2Eu);
  // Finder types are OSTypes, first character most significant.
  EXPECT_EQ(FinderTypeFor(kLayeredTIFF), OSType(0x54494646));  // 'TIFF'
  EXPECT_EQ(FinderTypeFor(kJPEGHigh), OSType(0x4A504748));      // 'JPGH'

  std::string base(260, 'b');
  const std::string name = GeneratedName(base, "7", ".jpg");
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(base.size(), 250u);
  EXPECT_EQ(name, std::string(250, 'b') + "7.jpg");
  std::string shortBase = "Kelvane Image ";
  EXPECT_EQ(GeneratedName(shortBase, "12", ""), "Kelvane Image 12");
}

}  // namespace
