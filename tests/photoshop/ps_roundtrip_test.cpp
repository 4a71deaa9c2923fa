// The writers read back by our own readers: a written Photoshop document
// opened as a layered file and imported into a new engine, and a layered
// TIFF in the host's byte order opened and imported the same way; the
// layers, resources and pixels come back as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/CImageLayer.h"
#include "engine/EngineLayerSource.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CColorInfo.h"
#include "toolbox/Files.h"

namespace ps_roundtrip_test {

namespace fs = std::filesystem;
using enginetest::RecordingEngine;
using Bytes = std::vector<unsigned char>;

namespace {

CFileSpec Spec(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

class RoundTrip : public ::testing::Test {
protected:
  RoundTrip() : source(kImageModeRGBColor, 3, 9, 6) {}

  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelvane-roundtrip-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Add(CRect(0, 0, 6, 9), "", 1.0, kNormalBlend);
    Add(CRect(1, 2, 4, 7), "Middle", 0.5, kMultiplyBlend);
    Add(CRect(3, 0, 6, 3), "Top", 1.0, kScreenBlend);
    source.PrivateSetBackgroundColor(CColorInfo(static_cast<unsigned char>(10), 20, 30));
    source.SetMatrix(CMatrix(9, 0, 0, 6, 0, 0));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void Add(const CRect& bounds, const std::string& name, double opacity, TBlendMode mode) {
    LayerInfo info;
    info.bounds = bounds;
    info.visible = true;
    info.name = name;
    info.opacity = opacity;
    info.blendMode = mode;
    auto* layer = new CImageLayer(&source, info, false);
    source.AddLayer(layer, -1);
    const SInt32 n = SInt32(layers.size());
    for (SInt32 c = 0; c < 3; ++c)
      enginetest::Fill(source, (*layer)[c], [n, c](int x, int y) { return static_cast<unsigned char>(50 * n + 20 * c + 4 * y + x); });
    layers.push_back(layer);
  }

  // The imported engine holds the source's layers: names, bounds, modes,
  // opacities and every colour channel.
  void ExpectSameLayers(CImageEngine& got) {
    ASSERT_EQ(got.GetLayerCount(), SInt32(layers.size()));
    size_t n = 0;
    for (CLayer* layer : got.Layers()) {
      SCOPED_TRACE("layer " + std::to_string(n));
      const CImageLayer* want = layers[n];
      EXPECT_EQ(layer->Bounds(), want->Bounds());
      std::string name, wantName;
      layer->GetName(name);
      want->GetName(wantName);
      EXPECT_EQ(name, n == 0 ? std::string("Background") : wantName);
      auto* image = dynamic_cast<CImageLayer*>(layer);
      ASSERT_NE(image, nullptr);
      for (SInt32 c = 0; c < 3; ++c)
        EXPECT_EQ(enginetest::ChannelBytes(got, (*image)[c]), enginetest::ChannelBytes(source, (*want)[c])) << c;
      ++n;
    }
  }

  RecordingEngine source;
  std::vector<CImageLayer*> layers;
  fs::path dir;
};

}  // namespace

TEST_F(RoundTrip, DocumentImportsBackToTheSameLayersAndComposite) {
  const std::string path = (dir / "doc.psd").string();
  source.ExportPhotoshopDocument(Spec(path), false, UInt32(-273));
  CPhotoshopImageFile file(Spec(path));
  file.Open();
  EXPECT_EQ(file.width(), 9);
  EXPECT_EQ(file.height(), 6);
  EXPECT_EQ(file.GetCompositeCompression(), 1);
  // The stored composite, row by row, is the engine's.
  SPixelInfo s = source.info();
  s.rowBytes = calcRowBytes(9);
  s.planeBytes = s.rowBytes * 6;
  s.whiteIsZero = false;
  CTile tile(s, nullptr);
  CPixelEngine::GetTile(&source, &tile);
  std::vector<unsigned char> row(16);
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < 6; ++y) {
      file.ReadCompositeRow(p, y, row.data());
      EXPECT_EQ(Bytes(row.begin(), row.begin() + 9),
                Bytes(tile.buffer() + p * tile.planeBytes() + y * tile.rowBytes(),
                      tile.buffer() + p * tile.planeBytes() + y * tile.rowBytes() + 9))
          << p << "," << y;
    }
  // The resources came through: the background colour among them.
  EXPECT_GT(file.GetResourceSize(1010), 0);
  EXPECT_GT(file.GetResourceSize(1005), 0);
  CImageEngine imported;
  ASSERT_EQ(imported.ImportPhotoshopDocument(file, 72, false), 0);
  ExpectSameLayers(imported);
}

TEST_F(RoundTrip, HostOrderLayeredTIFFImportsBack) {
  const std::string path = (dir / "layers.tif").string();
  {
    CEngineLayerSource layerSource(source);
    CPS6TIFFImageFile file(Spec(path), &layerSource);
    file.Create(source);
    file.Close();
  }
  CTIFFImageFile file(Spec(path));
  file.Open();
  EXPECT_EQ(file.width(), 9);
  SInt32 length = 0;
  const char* colour = file.GetResource(1010, length);
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(length, 10);
  // RGB ink of 10, 20, 30 (each byte repeated in 16 bits).
  EXPECT_EQ(Bytes(colour, colour + 10), (Bytes{0, 0, 10, 10, 20, 20, 30, 30, 0, 0}));
  EXPECT_GT(file.GetResourceSize(1050), 0);
  CImageEngine imported;
  ASSERT_EQ(imported.ImportPhotoshopDocument(file, 72, false), 0);
  ExpectSameLayers(imported);
}

TEST_F(RoundTrip, AnEngineMadeFromALayeredTIFFTakesItsLayers) {
  // Making an engine from a layered file imports its layers instead of
  // taking its composite as one layer.
  const std::string path = (dir / "start.tif").string();
  {
    CEngineLayerSource layerSource(source);
    CPS6TIFFImageFile file(Spec(path), &layerSource);
    file.Create(source);
    file.Close();
  }
  CTIFFImageFile file(Spec(path));
  file.Open();
  ASSERT_TRUE(file.SupportsMultipleLayers());
  CImageEngine made;
  CMatrix identity;
  made.Initialise(&file, identity, nullptr);
  EXPECT_EQ(made.width(), 9);
  EXPECT_EQ(made.height(), 6);
  ExpectSameLayers(made);
}

}  // namespace ps_roundtrip_test
