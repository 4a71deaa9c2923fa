// The published compositing function of the main object over the host
// stand-in: an empty box list answers 0 and touches nothing; after a call,
// whether it wrote its file or failed, the preferences' output resolution
// and pixel mode and the host's current document are those from before the
// call; and a list naming one box more than once gives one layer for it
// (the layered TIFF's layers counted by ImageMagick).

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "../imagefiles/ImageFileTestSupport.h"
#include "LiveHost.h"
#include "ModuleTestSupport.h"
#include "foundation/CFileSpec.h"
#include "hostapi/QZPublished.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CompositeFile.h"
#include "toolbox/testing.h"

namespace published_composite_test {
namespace {

using namespace hostapp;

class PublishedComposite : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::EchoNotifications(false);
    ASSERT_NO_FATAL_FAILURE(moduletest::OpenModuleResources());
    main = std::make_unique<KelvaneObj>();
    // Two documents: the poster the boxes come from, and another that is
    // current when the function is called.
    poster = live.Add(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
    other = live.Add(Document());
    ASSERT_EQ(live.host.CurrentDocumentID(), other);
    // Preferences unlike the arguments of the calls below.
    main->GetPreferences().SetOutputResolution(150);
    main->GetPreferences().SetPixelMode(kImageModeGrayScale);
  }
  void TearDown() override { main.reset(); }

  SInt32 Composite(const std::vector<SInt32>& boxes, const std::string& path, UInt32 type = compositefile::kTIFF,
                   SInt16 document = 0) {
    return KelvaneObj::CompositeBoxes(boxes, document != 0 ? document : poster, type, 72, kImageModeRGBColor,
                                      imagefiles_test::TempDir::Spec(path));
  }
  // The state a call must leave as it found it.
  void ExpectRestored() {
    EXPECT_EQ(main->GetPreferences().GetOutputResolution(), 150);
    EXPECT_EQ(main->GetPreferences().GetPixelMode(), kImageModeGrayScale);
    EXPECT_EQ(live.host.CurrentDocumentID(), other);
  }

  hosttest::LiveHost live;
  imagefiles_test::TempDir dir;
  std::unique_ptr<KelvaneObj> main;
  SInt16 poster = 0;
  SInt16 other = 0;
};

TEST_F(PublishedComposite, AnEmptyListAnswersZeroAndTouchesNothing) {
  live.host.Trace().Clear();
  const std::string path = dir.File("none.tif");
  EXPECT_EQ(Composite({}, path), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Not even the document was made current for a moment.
  EXPECT_TRUE(live.Calls("getsetdoc.2").empty());
  ExpectRestored();
}

TEST_F(PublishedComposite, AWrittenCompositeLeavesResolutionModeAndDocumentAsTheyWere) {
  const std::string path = dir.File("written.tif");
  ASSERT_EQ(Composite({1, 2}, path), 0);
  ExpectRestored();
  // The file was written at the arguments' resolution and mode, not the
  // preferences'.
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(t, nullptr);
  float xres = 0;
  uint16_t samples = 0;
  EXPECT_EQ(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres), 1);
  EXPECT_EQ(TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
  TIFFClose(t);
  EXPECT_FLOAT_EQ(xres, 72.0f);
  EXPECT_EQ(samples, 3);
}

TEST_F(PublishedComposite, AFailedCompositeLeavesResolutionModeAndDocumentAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<SInt32> boxes;
    std::string path;
    SInt32 failRendering;
  };
  const Case cases[] = {
      {"ids that name no box", {99991, 99992}, dir.File("none.tif"), 0},
      {"a folder that does not exist", {1}, dir.File("missing/none.tif"), 0},
      {"a box the host cannot render", {1, 2}, dir.File("unrendered.tif"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    live.host.Options().failRenderingOfBox = c.failRendering;
    EXPECT_EQ(Composite(c.boxes, c.path), kQZCompositeNothingWritten);
    live.host.Options().failRenderingOfBox = 0;
    EXPECT_FALSE(std::filesystem::exists(c.path));
    ExpectRestored();
  }
}

// Called when the module has no main object (before it is made, or after
// the host has shut it down while another module kept the function): no
// file, and the caller is told so.
TEST_F(PublishedComposite, WithoutTheMainObjectNothingIsWrittenAndSoAnswered) {
  main.reset();
  live.host.Trace().Clear();
  const std::string path = dir.File("orphan.tif");
  EXPECT_EQ(Composite({1, 2}, path), kQZCompositeNothingWritten);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(live.Calls("getsetdoc.2").empty());
}

TEST_F(PublishedComposite, ABoxNamedTwiceGivesOneLayer) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "identify");
  struct Case {
    std::vector<SInt32> boxes;
    size_t layers;
  };
  const Case cases[] = {{{1, 1}, 1}, {{1, 2, 1}, 2}, {{2, 1, 2, 2}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.boxes));
    const std::string path = dir.File("twice.tif");
    std::filesystem::remove(path);
    ASSERT_EQ(Composite(c.boxes, path, compositefile::kLayeredTIFF), 0);
    // One line for the composite, then one a layer.
    const std::string listing = testsupport::RunCapture("identify -format '%w %h\\n' '" + path + "'");
    std::istringstream in(listing);
    std::string line;
    size_t frames = 0;
    while (std::getline(in, line)) frames += line.empty() ? 0 : 1;
    EXPECT_EQ(frames, c.layers + 1) << listing;
    ExpectRestored();
  }
}

}  // namespace
}  // namespace published_composite_test
