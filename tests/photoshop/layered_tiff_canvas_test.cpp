// The layer records of a layered TIFF lie in the image: a layer whose
// pixels reach past the canvas (a bottom layer of the canvas's size placed
// at its box's corner, a layer moved partly off the canvas, a mask that
// reaches past it) is written cut to the canvas, its channel data the part
// inside; a layer wholly off the canvas is written empty.  Judged by
// python3-psd-tools' layer-info reader (a big-endian file) and ImageMagick
// (the composite), and read back by our own reader.  The expected
// rectangles are worked out by hand from the layers' places and the
// 12 x 8 canvas; the expected channel bytes from the function that filled
// them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/OutsideTools.h"
#include "engine/CImageLayer.h"
#include "engine/EngineLayerSource.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "toolbox/Files.h"

namespace layered_tiff_canvas_test {

namespace {

namespace fs = std::filesystem;
using CanvasBytes = std::vector<unsigned char>;

// A rectangle as top, left, bottom, right.
struct Box {
  SInt32 top, left, bottom, right;
  SInt32 Width() const { return right - left; }
  SInt32 Height() const { return bottom - top; }
};

struct CanvasLayer {
  const char* name;
  Box place;        // where the layer's pixels lie in the image
  Box written;      // the record's rectangle, by hand: the place cut to the canvas
  Box window;       // the part of the layer's own pixels written, by hand
  bool matte;       // a transparency channel
  bool masked;      // a user mask at maskPlace
  Box maskPlace = {0, 0, 0, 0};
  Box maskWritten = {0, 0, 0, 0};
  Box maskWindow = {0, 0, 0, 0};
};

// The value of channel c (-1 matte, -2 mask, 0.. colour) of layer n at
// (x, y) of the layer's own pixels.
unsigned char Value(size_t n, SInt32 c, int x, int y) {
  return static_cast<unsigned char>(31 * n + 50 * (c + 2) + 7 * y + x);
}

CFileSpec SpecOf(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

class LayeredTIFFCanvas : public ::testing::Test {
protected:
  LayeredTIFFCanvas() : engine(kImageModeRGBColor, 3, 12, 8) {}

  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelvane-tiff-canvas-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (size_t n = 0; n < std::size(kLayers); ++n) {
      const CanvasLayer& l = kLayers[n];
      LayerInfo info;
      info.bounds = CRect(l.place.top, l.place.left, l.place.bottom, l.place.right);
      info.name = l.name;
      info.visible = true;
      info.hasTransparencyChannel = l.matte;
      info.hasUserMask = l.masked;
      info.maskBounds = CRect(l.maskPlace.top, l.maskPlace.left, l.maskPlace.bottom, l.maskPlace.right);
      auto* layer = new CImageLayer(&engine, info, false);
      engine.AddLayer(layer, -1);
      for (SInt32 c = 0; c < 3; ++c)
        enginetest::Fill(engine, (*layer)[c], [n, c](int x, int y) { return Value(n, c, x, y); });
      if (l.matte)
        enginetest::Fill(engine, layer->GetMatteChannel(), [n](int x, int y) { return Value(n, -1, x, y); });
      if (l.masked)
        enginetest::Fill(engine, layer->GetMaskChannel(), [n](int x, int y) { return Value(n, -2, x, y); });
      layers.push_back(layer);
    }
    engine.SetMatrix(CMatrix(12, 0, 0, 8, 0, 0));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string Write(const std::string& name, LStream::Endian order) {
    const std::string path = (dir / name).string();
    CEngineLayerSource source(engine);
    CPS6TIFFImageFile file(SpecOf(path), &source);
    file.SetEndian(order);
    file.Create(engine);
    file.Close();
    return path;
  }

  // The bytes of channel c of layer n inside the window, row by row.
  static CanvasBytes Expected(size_t n, SInt32 c, const Box& window) {
    CanvasBytes out;
    for (int y = window.top; y < window.bottom; ++y)
      for (int x = window.left; x < window.right; ++x) out.push_back(Value(n, c, x, y));
    return out;
  }

  // The canvas is 12 wide and 8 high.
  static constexpr CanvasLayer kLayers[] = {
      // A bottom layer of the canvas's size at its box's corner (3, 2):
      // its last 3 rows and 2 columns lie beyond the canvas.
      {"canvas-sized at a corner", {3, 2, 11, 14}, {3, 2, 8, 12}, {0, 0, 5, 10}, true, false},
      {"wholly inside", {1, 1, 4, 5}, {1, 1, 4, 5}, {0, 0, 3, 4}, true, false},
      {"above and left of the canvas", {-2, -3, 3, 4}, {0, 0, 3, 4}, {2, 3, 5, 7}, false, false},
      // Below and right, with a mask that reaches past the canvas too.
      {"below and right, masked", {6, 9, 10, 15}, {6, 9, 8, 12}, {0, 0, 2, 3}, true, true, {5, 8, 9, 14},
       {5, 8, 8, 12}, {0, 0, 3, 4}},
      {"wholly outside", {20, 20, 22, 23}, {0, 0, 0, 0}, {0, 0, 0, 0}, false, false},
  };

  enginetest::RecordingEngine engine;
  fs::path dir;
  std::vector<CImageLayer*> layers;
};

}  // namespace

TEST_F(LayeredTIFFCanvas, EveryLayerRecordLiesInTheImageWithTheDataInside) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const std::string path = Write("be.tif", LStream::kBigEndian);
  int status = 0;
  const std::string text = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_TIFF_LAYERS_SCRIPT " '" + path + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json got = nlohmann::json::parse(text);
  ASSERT_EQ(got["layers"].size(), std::size(kLayers));
  for (size_t n = 0; n < std::size(kLayers); ++n) {
    const CanvasLayer& want = kLayers[n];
    SCOPED_TRACE(want.name);
    const nlohmann::json& l = got["layers"][n];
    const std::vector<SInt32> bounds = l["bounds"];
    // Every record lies in the 12 x 8 image.
    EXPECT_GE(bounds[0], 0);
    EXPECT_GE(bounds[1], 0);
    EXPECT_LE(bounds[2], 8);
    EXPECT_LE(bounds[3], 12);
    EXPECT_EQ(bounds, (std::vector<SInt32>{want.written.top, want.written.left, want.written.bottom,
                                           want.written.right}));
    // The channels hold the pixels of the part inside, as they were.
    const nlohmann::json& channels = l["channels"];
    for (SInt32 c = 0; c < 3; ++c)
      EXPECT_EQ(channels[std::to_string(c)].get<CanvasBytes>(), Expected(n, c, want.window)) << c;
    if (want.matte) EXPECT_EQ(channels["-1"].get<CanvasBytes>(), Expected(n, -1, want.window));
    if (want.masked) EXPECT_EQ(channels["-2"].get<CanvasBytes>(), Expected(n, -2, want.maskWindow));
  }
}

TEST_F(LayeredTIFFCanvas, TheCompositeIsUnchangedAndOurReaderTakesTheLayersBack) {
  // The composite is the engine's, as a plain TIFF of the same engine
  // holds it: ImageMagick reads both alike.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string layered = Write("host.tif", LStream::kHostEndian);
  const std::string plain = (dir / "plain.tif").string();
  {
    CTIFFImageFile file(SpecOf(plain));
    file.Create(engine);
    file.Close();
  }
  int status = 0;
  const std::string a = testsupport::RunCapture("convert '" + layered + "[0]' -depth 8 rgb:- 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  const std::string b = testsupport::RunCapture("convert '" + plain + "' -depth 8 rgb:- 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(a.size(), size_t(12 * 8 * 3));
  EXPECT_TRUE(a == b);

  // Read back: each layer where its record puts it, with the pixels
  // inside the image; the composite is the source's.
  CTIFFImageFile file(SpecOf(layered));
  file.Open();
  CImageEngine imported;
  ASSERT_EQ(imported.ImportPhotoshopDocument(file, 72, false), 0);
  enginetest::ComposeAtImageSize(imported);
  std::vector<CImageLayer*> back;
  for (CLayer* layer : imported.Layers()) back.push_back(dynamic_cast<CImageLayer*>(layer));
  ASSERT_EQ(back.size(), std::size(kLayers));
  for (size_t n = 0; n < back.size(); ++n) {
    const CanvasLayer& want = kLayers[n];
    SCOPED_TRACE(want.name);
    ASSERT_NE(back[n], nullptr);
    if (want.written.Width() == 0) continue;
    EXPECT_TRUE(enginetest::SameRect(back[n]->Bounds(), want.written.top, want.written.left, want.written.bottom,
                                     want.written.right));
    for (SInt32 c = 0; c < 3; ++c)
      EXPECT_EQ(enginetest::ChannelBytes(imported, (*back[n])[c]), Expected(n, c, want.window)) << c;
  }
  EXPECT_TRUE(enginetest::Render(imported) == enginetest::Render(engine));
}

}  // namespace layered_tiff_canvas_test
