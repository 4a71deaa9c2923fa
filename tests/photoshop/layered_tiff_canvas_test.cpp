// A layered TIFF keeps every layer whole: a layer whose pixels reach past
// the canvas (a layer larger than the canvas, one moved partly off it, a
// mask that reaches past it, one wholly off it) is written at its own
// rectangle with all its channel data, as the layer format allows; nothing
// beyond the canvas is lost.  Judged by python3-psd-tools' layer-info
// reader (a big-endian file) and ImageMagick (the composite), and read
// back by our own reader.  The expected rectangles are the layers' places;
// the expected channel bytes come from the function that filled them.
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
  bool matte;       // a transparency channel
  bool masked;      // a user mask at maskPlace
  Box maskPlace = {0, 0, 0, 0};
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

  // The bytes of channel c of layer n, whole, row by row, for a channel of
  // the rectangle's size.
  static CanvasBytes Expected(size_t n, SInt32 c, const Box& rect) {
    CanvasBytes out;
    for (int y = 0; y < rect.Height(); ++y)
      for (int x = 0; x < rect.Width(); ++x) out.push_back(Value(n, c, x, y));
    return out;
  }

  // The canvas is 12 wide and 8 high.
  static constexpr CanvasLayer kLayers[] = {
      // Larger than the canvas on every side.
      {"larger than the canvas", {-1, -2, 10, 15}, true, false},
      {"wholly inside", {1, 1, 4, 5}, true, false},
      {"above and left of the canvas", {-2, -3, 3, 4}, false, false},
      // Below and right, with a mask that reaches past the canvas too.
      {"below and right, masked", {6, 9, 10, 15}, true, true, {5, 8, 9, 14}},
      {"wholly outside", {20, 20, 22, 23}, false, false},
  };

  enginetest::RecordingEngine engine;
  fs::path dir;
  std::vector<CImageLayer*> layers;
};

}  // namespace

TEST_F(LayeredTIFFCanvas, EveryLayerIsWrittenWholeAtItsOwnRectangle) {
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
    EXPECT_EQ(bounds, (std::vector<SInt32>{want.place.top, want.place.left, want.place.bottom, want.place.right}));
    // The channels hold all the layer's pixels, inside the canvas and
    // beyond it, as they were.
    const nlohmann::json& channels = l["channels"];
    for (SInt32 c = 0; c < 3; ++c)
      EXPECT_EQ(channels[std::to_string(c)].get<CanvasBytes>(), Expected(n, c, want.place)) << c;
    if (want.matte) EXPECT_EQ(channels["-1"].get<CanvasBytes>(), Expected(n, -1, want.place));
    if (want.masked) EXPECT_EQ(channels["-2"].get<CanvasBytes>(), Expected(n, -2, want.maskPlace));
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

  // Read back: each layer where its record puts it, with all its pixels;
  // the composite is the source's.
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
    EXPECT_TRUE(
        enginetest::SameRect(back[n]->Bounds(), want.place.top, want.place.left, want.place.bottom, want.place.right));
    for (SInt32 c = 0; c < 3; ++c)
      EXPECT_EQ(enginetest::ChannelBytes(imported, (*back[n])[c]), Expected(n, c, want.place)) << c;
  }
  EXPECT_TRUE(enginetest::Render(imported) == enginetest::Render(engine));
}

}  // namespace layered_tiff_canvas_test
