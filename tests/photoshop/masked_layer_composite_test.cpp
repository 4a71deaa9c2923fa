// Layers that carry a user mask, with or without a transparency channel,
// composited by the engine after a document's import: the mask applies
// whether or not the layer has transparency (some writers leave the
// transparency channel out of layers).  The documents are written by
// psd_masked_layers.py through python3-psd-tools' record writer, the
// layered TIFFs hold the same records in tag 37724; each composite is
// judged against a blend worked by hand with numpy and, where the layers
// cover the canvas, against psd-tools' own compositor (the script checks
// that the two agree within 1; they agree exactly for these documents).
// The composite stored in the files is flat grey, so only the layers can
// give the expected picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "PSTestBytes.h"
#include "common/OutsideTools.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/LayerTestSupport.h"
#include "engine/RenderThreads.h"
#include "foundation/CFileSpec.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "toolbox/Files.h"

namespace masked_layer_composite_test {

namespace {

namespace fs = std::filesystem;
using Samples = std::vector<unsigned char>;

// The engine's integer coverage (user mask x opacity, each step divided by
// 255 with truncation) and its normal-mode join may each lose a little
// against the exact blend: no sample may be further off than this.
constexpr int kTolerance = 2;

Samples FromHex(const std::string& h) {
  Samples v;
  v.reserve(h.size() / 2);
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

Samples Planes(const nlohmann::json& hex) {
  Samples all;
  for (const auto& plane : hex) {
    const Samples p = FromHex(plane.get<std::string>());
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

// How many samples of `got` differ from `want` by more than the tolerance,
// and the largest difference.
struct Difference {
  size_t beyond = 0;
  int largest = 0;
};
Difference Compare(const Samples& got, const Samples& want) {
  Difference d;
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const int delta = std::abs(int(got[i]) - int(want[i]));
    if (delta > d.largest) d.largest = delta;
    if (delta > kTolerance) ++d.beyond;
  }
  return d;
}

CFileSpec SpecOf(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

// The composite of the engine after the layers were imported: the answer
// says the layers (not the stored composite) were taken.
void ExpectComposite(CImageEngine& engine, SInt32 answer, const nlohmann::json& doc) {
  ASSERT_EQ(answer, 0) << "the layers were not imported";
  ASSERT_EQ(engine.GetLayerCount(), doc["layers"].get<SInt32>());
  ASSERT_EQ(engine.width(), doc["width"].get<SInt32>());
  ASSERT_EQ(engine.height(), doc["height"].get<SInt32>());
  enginetest::ComposeAtImageSize(engine);
  // Layer opacity folded into the coverage, as the module's engines do.
  engine.SetOpacityPrecalcedInAlphaBeforeBlending(true);
  const Samples got = enginetest::Render(engine).planes;
  for (const char* judge : {"hand", "psdtools"}) {
    if (doc[judge].is_null()) continue;
    const Samples want = Planes(doc[judge]);
    ASSERT_EQ(got.size(), want.size()) << judge;
    const Difference d = Compare(got, want);
    EXPECT_EQ(d.beyond, 0u) << "samples off " << judge << ", by up to " << d.largest;
  }
}

class MaskedLayerComposite : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sDir = fs::temp_directory_path() / ("kelvane-masked-layers-" + std::to_string(getpid()));
    fs::create_directories(sDir);
    if (!testsupport::HavePsdTools()) return;
    int status = 0;
    const std::string text = testsupport::RunCapture(
        testsupport::SystemPython() + " " KELVANE_MASKED_LAYERS_SCRIPT " " + testsupport::ShellQuote(sDir.string()),
        &status);
    if (status == 0) sDocuments = nlohmann::json::parse(text)["documents"];
    sStatus = status;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(sDir, ec);
  }
  void SetUp() override {
    tbtest::Reset();
    // Four compositing pieces side by side over the wide documents: the
    // pieces right of the mask's rectangle miss it altogether.
    render::SetRenderThreads(4);
    KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
    ASSERT_EQ(sStatus, 0) << "psd_masked_layers.py failed";
    ASSERT_FALSE(sDocuments.empty());
  }
  void TearDown() override {
    render::SetRenderThreads(0);
    tbtest::Reset();
  }

  static fs::path sDir;
  static nlohmann::json sDocuments;
  static int sStatus;
};

fs::path MaskedLayerComposite::sDir;
nlohmann::json MaskedLayerComposite::sDocuments;
int MaskedLayerComposite::sStatus = -1;

}  // namespace

TEST_F(MaskedLayerComposite, PhotoshopDocuments) {
  for (const nlohmann::json& doc : sDocuments) {
    const std::string name = doc["name"].get<std::string>();
    SCOPED_TRACE(name + " (" + doc["mode"].get<std::string>() + ")");
    pstest::Bytes bytes;
    const std::string data = testsupport::ReadFileBytes((sDir / (name + ".psd")).string());
    ASSERT_FALSE(data.empty());
    bytes.b.assign(data.begin(), data.end());
    pstest::Source src(bytes);
    CPhotoshopImageFile file(*src.stream);
    CImageEngine engine;
    const SInt32 answer = engine.ImportPhotoshopDocument(file, file.dpi(), false);
    ExpectComposite(engine, answer, doc);
  }
}

// The same layer records in tag 37724 of a TIFF, read by our TIFF reader.
TEST_F(MaskedLayerComposite, LayeredTIFFs) {
  size_t tiffs = 0;
  for (const nlohmann::json& doc : sDocuments) {
    if (doc["tiff"].is_null()) continue;
    ++tiffs;
    SCOPED_TRACE(doc["name"].get<std::string>());
    CTIFFImageFile file(SpecOf(doc["tiff"].get<std::string>()));
    file.Open();
    ASSERT_EQ(file.GetLayerCount(), doc["layers"].get<SInt32>());
    CImageEngine engine;
    const SInt32 answer = engine.ImportPhotoshopDocument(file, file.dpi(), false);
    ExpectComposite(engine, answer, doc);
  }
  EXPECT_GT(tiffs, 0u);
}

// The coverage of a masked layer written into a caller's buffer (the path
// the effects read a layer's shape by) is the layer's user mask as
// psd-tools reads it from the document, its default colour where the mask
// does not reach, times its transparency where it has one, times the
// layer's opacity (each step divided by 255, the fraction dropped), over
// the layer's bounds as psd-tools reads them.
TEST_F(MaskedLayerComposite, ACallersBufferHoldsTheMaskPsdToolsReads) {
  const std::string script =
      "import sys\n"
      "import numpy as np\n"
      "from psd_tools import PSDImage\n"
      "psd = PSDImage.open(sys.argv[1])\n"
      "found = [l for l in psd if l.name == 'Masked']\n"
      "if not found:\n"
      "    print('none')\n"
      "    sys.exit(0)\n"
      "layer = found[0]\n"
      "m = layer.mask\n"
      "cover = np.full((psd.height, psd.width), m.background_color, dtype=np.int64)\n"
      "ml, mt, mr, mb = m.bbox\n"
      "img = np.asarray(m.topil(), dtype=np.int64)\n"
      "t, l, b, r = max(mt, 0), max(ml, 0), min(mb, psd.height), min(mr, psd.width)\n"
      "cover[t:b, l:r] = img[t - mt:b - mt, l - ml:r - ml]\n"
      "L, T, R, B = layer.bbox\n"
      "pixels = layer.topil()\n"
      "if 'A' in pixels.getbands():\n"
      "    alpha = np.asarray(pixels.getchannel('A'), dtype=np.int64)\n"
      "    cover[T:B, L:R] = alpha * cover[T:B, L:R] // 255\n"
      "cover = cover * layer.opacity // 255\n"
      "print(T, L, B, R)\n"
      "print(cover[T:B, L:R].astype(np.uint8).tobytes().hex())\n";
  const std::string scriptFile = (sDir / "mask_coverage.py").string();
  {
    std::ofstream(scriptFile) << script;
  }
  size_t judged = 0;
  for (const nlohmann::json& doc : sDocuments) {
    const std::string name = doc["name"].get<std::string>();
    // A mask placed against its layer, or disabled, is not the layer's
    // coverage as stored.
    if (name == "relative-to-layer" || name == "disabled") continue;
    const std::string path = (sDir / (name + ".psd")).string();
    int status = 0;
    const std::string said = testsupport::RunCapture(
        testsupport::SystemPython() + " " + testsupport::ShellQuote(scriptFile) + " " + testsupport::ShellQuote(path) +
            " 2>/dev/null",
        &status);
    SCOPED_TRACE(name);
    ASSERT_EQ(status, 0) << said;
    // Documents without a layer named so are not this test's.
    if (said.rfind("none", 0) == 0) continue;
    ++judged;
    std::istringstream in(said);
    SInt32 top = 0, left = 0, bottom = 0, right = 0;
    std::string hex;
    ASSERT_TRUE(bool(in >> top >> left >> bottom >> right >> hex)) << said;
    const Samples want = FromHex(hex);
    pstest::Bytes bytes;
    const std::string data = testsupport::ReadFileBytes(path);
    bytes.b.assign(data.begin(), data.end());
    pstest::Source src(bytes);
    CPhotoshopImageFile file(*src.stream);
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
    auto it = engine.Layers().cbegin();
    for (; it != engine.Layers().cend(); ++it) {
      std::string layerName;
      (*it)->GetName(layerName);
      if (layerName == "Masked") break;
    }
    ASSERT_NE(it, engine.Layers().cend());
    const SInt32 w = engine.width(), h = engine.height();
    std::vector<unsigned char> buffer(size_t(w) * size_t(h), 7);
    CRect covered;
    ASSERT_EQ(engine.GetMatteAndMask(it, buffer.data(), w, CRect(0, 0, h, w), covered, true, false), 0);
    ASSERT_EQ(CRect(top, left, bottom, right), covered);
    ASSERT_EQ(want.size(), size_t(right - left) * size_t(bottom - top));
    size_t off = 0;
    int largest = 0;
    for (SInt32 y = 0; y < bottom - top; ++y)
      for (SInt32 x = 0; x < right - left; ++x) {
        const int d = std::abs(int(buffer[size_t(y) * size_t(w) + size_t(x)]) - int(want[size_t(y) * size_t(right - left) + size_t(x)]));
        largest = std::max(largest, d);
        if (d > 0) ++off;
      }
    EXPECT_EQ(off, 0u) << "samples off, by up to " << largest;
  }
  EXPECT_GT(judged, 0u);
}

}  // namespace masked_layer_composite_test
