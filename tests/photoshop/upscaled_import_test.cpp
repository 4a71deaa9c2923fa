// Layers imported at a resolution above the document's: every column and
// every row of a layer is repeated as often as the resolution grows, the
// way the document's composite is read, never left empty between the
// columns the layer stores.  The document is ImageMagick's; the enlarged
// channels are psd-tools' reading of its layers repeated by numpy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "common/OutsideTools.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/LStream.h"
#include "photoshop/CPhotoshopImageFile.h"

namespace {

std::vector<unsigned char> UpscaleHex(const std::string& h) {
  std::vector<unsigned char> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

// Channel `channel` of the engine's layer `index`, w x h samples.
std::vector<unsigned char> UpscaledChannel(CImageEngine& engine, SInt32 index, SInt32 channel, SInt32 w, SInt32 h) {
  auto it = engine.Layers().begin();
  std::advance(it, index);
  auto* layer = dynamic_cast<CImageLayer*>(engine.FindImageLayer((*it)->GetLayerID()));
  if (!layer) return {};
  LStream* out = nullptr;
  if (layer->GetChannelPixels(CRect(0, 0, h, w), channel, &out, w, 0) != kIENoError || !out) return {};
  std::unique_ptr<LStream> owned(out);
  std::vector<unsigned char> v(size_t(w) * size_t(h));
  out->SetMarker(0, LStream::kFromStart);
  out->ReadData(v.data(), SInt32(v.size()));
  return v;
}

}  // namespace

TEST(UpscaledImport, LayerColumnsAndRowsRepeatAsTheResolutionGrows) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string path = ::testing::TempDir() + "/upscaled_layers.psd";
  int status = 0;
  const std::string text = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_UPSCALED_LAYERS_SCRIPT " '" + path + "' 2 3 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json j = nlohmann::json::parse(text);
  std::ifstream in(path, std::ios::binary);
  pstest::Bytes bytes;
  bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  ASSERT_NEAR(file.dpi(), j["dpi"].get<double>(), 1e-3);

  for (const SInt32 factor : {2, 3}) {
    SCOPED_TRACE("read at " + std::to_string(factor) + " times the resolution");
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi() * factor, false), 0);
    ASSERT_EQ(engine.GetLayerCount(), SInt32(j["layers"].size()));
    for (size_t i = 0; i < j["layers"].size(); ++i) {
      const nlohmann::json& layer = j["layers"][i];
      SCOPED_TRACE(layer["name"].get<std::string>());
      const SInt32 top = layer["bounds"][0], left = layer["bounds"][1];
      const SInt32 bottom = layer["bounds"][2], right = layer["bounds"][3];
      auto it = engine.Layers().begin();
      std::advance(it, SInt32(i));
      EXPECT_EQ((*it)->Bounds(), CRect(top * factor, left * factor, bottom * factor, right * factor));
      const SInt32 w = (right - left) * factor, h = (bottom - top) * factor;
      const nlohmann::json& scaled = layer["scaled"][std::to_string(factor)];
      for (SInt32 c = 0; c < 3; ++c)
        EXPECT_EQ(UpscaledChannel(engine, SInt32(i), c, w, h), UpscaleHex(scaled[size_t(c)].get<std::string>()))
            << "channel " << c;
    }
  }
}
