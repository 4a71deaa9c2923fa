// Pixels that arrive in another mode than the engine's are colour managed:
// an RGB picture added to a CMYK engine (as a new layer, or as a layer's
// new pixels) is separated from its own profile into the engine's CMYK
// profile.  The expected inks come from LittleCMS's transicc run on the
// same two profile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "colour/ColorSyncCMM.h"
#include "colour/ColorTransforms.h"
#include "colour/engine/ColorSyncMatching.h"
#include "common/OutsideTools.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "toolbox/ColorSync.h"
#include "toolbox/testing.h"

using enginetest::PlanarInfo;

namespace {

const std::string kProfiles = "/usr/share/color/icc";
const std::string kRGBProfile = kProfiles + "/compatibleWithAdobeRGB1998.icc";
const std::string kCMYKProfile = kProfiles + "/ghostscript/default_cmyk.icc";

// The engine's colour worlds interpolate 8-bit tables; LittleCMS computes
// in floating point.  Each ink within 5 of the rounded reference (2 %).
constexpr int kTolerance = 5;

struct RGB {
  unsigned char r, g, b;
};

// Greys, primaries, mixed colours and white: the naive formula (black ink
// for grey, no black in colours) is far from a separation for most.
const RGB kColours[] = {{128, 128, 128}, {40, 40, 40},   {255, 0, 0},    {0, 128, 255}, {200, 150, 60},
                        {90, 200, 120},  {230, 30, 160}, {255, 255, 255}, {10, 70, 30}};
constexpr SInt32 kCount = SInt32(std::size(kColours));

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ColorTransform* ProfileTransform(const std::string& path, PixelMode mode) {
  const std::vector<char> bytes = ReadAll(path);
  if (bytes.empty()) return nullptr;
  return new ColorSyncCMM(bytes.data(), SInt32(bytes.size()), mode);
}

// Ink amounts 0 to 255 (c, m, y, k per colour) as transicc separates them.
std::vector<std::vector<int>> ReferenceInks() {
  std::ostringstream cmd;
  cmd << "printf '";
  for (const RGB& c : kColours) cmd << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b) << "\\n";
  cmd << "' | transicc -n -t 0 -i " << kRGBProfile << " -o " << kCMYKProfile << " 2>/dev/null";
  int status = 0;
  const std::string out = testsupport::RunCapture(cmd.str(), &status);
  EXPECT_EQ(0, status) << cmd.str();
  std::vector<std::vector<int>> inks;
  std::istringstream text(out);
  std::string line;
  while (std::getline(text, line)) {
    double c, m, y, k;
    if (std::sscanf(line.c_str(), " %lf %lf %lf %lf", &c, &m, &y, &k) != 4) continue;
    auto q = [](double percent) { return int(std::lround(std::clamp(percent, 0.0, 100.0) * 255.0 / 100.0)); };
    inks.push_back({q(c), q(m), q(y), q(k)});
  }
  EXPECT_EQ(size_t(kCount), inks.size()) << out;
  return inks;
}

// A one-row RGB picture of the colours, carrying its own profile.
class RGBPicture : public enginetest::PlanarSource {
public:
  RGBPicture() : PlanarSource(PlanarInfo(kImageModeRGBColor, 3, kCount, 1)) {
    value = [](int p, int x, int) {
      const RGB& c = kColours[x];
      return p == 0 ? c.r : p == 1 ? c.g : c.b;
    };
    SetCMM(ProfileTransform(kRGBProfile, kImageModeRGBColor));
  }
};

class ReceiveTransformTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    mHadMatching = CMHasMatchingEngine();
    tbtest::SetColorProfileRoot(kProfiles);
    InstallColourManagement();
  }
  // The other tests of the process find colour matching as they would have.
  void TearDown() override {
    tbtest::SetColorProfileRoot("");
    if (mHadMatching)
      InstallEngineMatching();
    else
      RemoveEngineMatching();
    tbtest::Reset();
  }
  bool mHadMatching = false;

  // A CMYK engine with the CMYK profile, one row of kCount pixels.
  static void MakeCMYKEngine(CImageEngine& e) {
    e.Initialise(PlanarInfo(kImageModeCMYKColor, 4, kCount, 1), 0);
    ColorTransform* t = ProfileTransform(kCMYKProfile, kImageModeCMYKColor);
    ASSERT_TRUE(t);
    // The engine has no layer yet: the unguarded form takes the transform.
    if (!e.PrivateSetCMM(t)) {
      t->Release();
      FAIL() << "the CMYK transform was refused";
    }
    ASSERT_TRUE(e.GetCMM()->Valid());
  }

  // The layer's inks as stored: 255 is no ink.
  static void ExpectSeparated(CImageEngine& e, const CImageLayer& layer, const std::vector<std::vector<int>>& inks) {
    for (SInt32 p = 0; p < 4; ++p) {
      std::vector<unsigned char> plane(static_cast<size_t>(kCount));
      ASSERT_EQ(kIENoError, e.ChannelStore().GetChannelFromRect(plane.data(), kCount, CRect(0, 0, 1, kCount), kCount,
                                                                layer.GetPrimaryChannel(p)));
      for (SInt32 x = 0; x < kCount; ++x) {
        const int ink = 255 - plane[size_t(x)];
        EXPECT_NEAR(inks[size_t(x)][size_t(p)], ink, kTolerance) << "colour " << x << " plane " << p;
      }
    }
  }
};

TEST_F(ReceiveTransformTest, AnRGBLayerAddedToACMYKEngineIsSeparatedThroughBothProfiles) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("transicc"), "transicc (liblcms2-utils)");
  const std::vector<std::vector<int>> inks = ReferenceInks();
  ASSERT_EQ(size_t(kCount), inks.size());
  CImageEngine e;
  MakeCMYKEngine(e);
  RGBPicture picture;
  CMatrix identity;
  const CLayerID id = e.AddLayer(&picture, identity, 0, nullptr);
  auto* layer = dynamic_cast<CImageLayer*>(e.FindLayer(id));
  ASSERT_TRUE(layer);
  ExpectSeparated(e, *layer, inks);
  // The transform lives only while the pixels arrive.
  EXPECT_EQ(nullptr, e.ReceiveTransform());
}

TEST_F(ReceiveTransformTest, RGBPixelsReplacingACMYKLayersAreSeparatedToo) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("transicc"), "transicc (liblcms2-utils)");
  const std::vector<std::vector<int>> inks = ReferenceInks();
  ASSERT_EQ(size_t(kCount), inks.size());
  CImageEngine e;
  MakeCMYKEngine(e);
  auto* layer = new CImageLayer(&e, CRect(0, 0, 1, kCount), kNormalBlend, false);
  e.AddLayer(layer, -1);
  RGBPicture picture;
  ASSERT_EQ(kIENoError, layer->ReplacePixels(&picture, 0, 0));
  ExpectSeparated(e, *layer, inks);
  EXPECT_EQ(nullptr, e.ReceiveTransform());
}

// Sources of the engine's own mode, indexed sources and sources whose
// transform cannot be made keep no transform: the mode switch converts
// them with its own rules.
TEST_F(ReceiveTransformTest, NoTransformForTheEnginesOwnModeOrIndexedSources) {
  CImageEngine e;
  MakeCMYKEngine(e);
  enginetest::PlanarSource cmyk(PlanarInfo(kImageModeCMYKColor, 4, 2, 2));
  e.StartReceiveLayerData(&cmyk);
  EXPECT_EQ(nullptr, e.ReceiveTransform());
  enginetest::PlanarSource indexed(PlanarInfo(kImageModeIndexedColor, 1, 2, 2));
  e.StartReceiveLayerData(&indexed);
  EXPECT_EQ(nullptr, e.ReceiveTransform());
  RGBPicture picture;
  e.StartReceiveLayerData(&picture);
  ASSERT_NE(nullptr, e.ReceiveTransform());
  EXPECT_TRUE(e.ReceiveTransform()->Valid());
  // A second start replaces the transform; the end drops it.
  e.StartReceiveLayerData(&cmyk);
  EXPECT_EQ(nullptr, e.ReceiveTransform());
  e.StartReceiveLayerData(&picture);
  e.EndReceiveLayerData();
  EXPECT_EQ(nullptr, e.ReceiveTransform());
}

// Without a matching engine no colour world can be made: nothing is kept,
// and the pixels still arrive (converted by the built-in rules, so no plane
// is left unwritten).
TEST_F(ReceiveTransformTest, WithoutColourMatchingThePixelsStillArrive) {
  RemoveEngineMatching();
  CImageEngine plain;
  plain.Initialise(PlanarInfo(kImageModeCMYKColor, 4, kCount, 1), 0);
  RGBPicture again;
  plain.StartReceiveLayerData(&again);
  EXPECT_EQ(nullptr, plain.ReceiveTransform());
  CMatrix identity;
  const CLayerID id = plain.AddLayer(&again, identity, 0, nullptr);
  auto* layer = dynamic_cast<CImageLayer*>(plain.FindLayer(id));
  ASSERT_TRUE(layer);
  std::vector<unsigned char> black(static_cast<size_t>(kCount));
  ASSERT_EQ(kIENoError, plain.ChannelStore().GetChannelFromRect(black.data(), kCount, CRect(0, 0, 1, kCount), kCount,
                                                                layer->GetPrimaryChannel(3)));
  // White has no ink at all (stored 255).
  EXPECT_EQ(255, black[7]);
}

}  // namespace
