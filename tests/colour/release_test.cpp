// Giving back what colour management keeps for the process, as the module
// does when it is unloaded: the profile cache's own references go (a
// transform someone still holds lives on, outside the cache), grey
// transforms stay until their last holder lets go, and the lists of
// installed profiles are dropped and read again by the next catalogue.
#include <gtest/gtest.h>

#include <vector>

#include "ColourTestSupport.h"
#include "common/OutsideTools.h"
#include "colour/ColorTransforms.h"
#include "colour/ProfileCatalog.h"
#include "pixels/ColorTransform.h"

namespace release_test {

using colourtest::ColourTest;

namespace {

SInt32 RefCount(ColorTransform* t) {
  t->AddRef();
  return t->Release();
}

// A grey profile of our own: header and a 'desc' tag.
std::vector<unsigned char> GreyProfile() {
  std::vector<unsigned char> p(132 + 12 + 16, 0);
  auto put32 = [&](size_t at, UInt32 v) {
    p[at] = UInt8(v >> 24), p[at + 1] = UInt8(v >> 16), p[at + 2] = UInt8(v >> 8), p[at + 3] = UInt8(v);
  };
  put32(0, UInt32(p.size()));
  put32(12, 'mntr');
  put32(16, 'GRAY');
  put32(20, 'XYZ ');
  put32(36, 'acsp');
  put32(128, 1);
  put32(132, 'desc');
  put32(136, 144);
  put32(140, 16);
  put32(144, 'desc');
  put32(152, 4);
  put32(156, 'Grey');
  return p;
}

TEST_F(ColourTest, ReleasingColourManagementLeavesHeldTransformsAndDropsTheCache) {
  const std::vector<unsigned char> srgb = colourtest::ReadFile(colourtest::SRGBPath());
  KELVANE_REQUIRE_TOOL(!srgb.empty(), "icc-profiles-free");
  const std::vector<unsigned char> grey = GreyProfile();

  ColorTransform* rgb = MakeCMM(srgb.data(), SInt32(srgb.size()), kImageModeRGBColor);
  ColorTransform* g = MakeCMM(grey.data(), SInt32(grey.size()), kImageModeGrayScale);
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(g, nullptr);
  // The cache keeps a reference of its own to the ColorSync transform, none
  // to the grey one.
  const SInt32 rgbRefs = RefCount(rgb);
  EXPECT_EQ(RefCount(g), 1);
  EXPECT_GE(CachedTransformCount(), 2);
  const CProfileCatalog catalogue(kImageModeRGBColor, nullptr, false);
  EXPECT_NE(CProfileCollection::gRGBProfiles, nullptr);

  ReleaseColourManagement();
  // The held transforms live on; the ColorSync one lost the cache's
  // reference and left the cache, the grey one stays in it.
  EXPECT_EQ(RefCount(rgb), rgbRefs - 1);
  EXPECT_EQ(RefCount(g), 1);
  EXPECT_EQ(CachedTransformCount(), 1);
  EXPECT_EQ(CProfileCollection::gRGBProfiles, nullptr);
  EXPECT_EQ(catalogue.size(), 0) << "the catalogue's list went with the others";

  // The same bytes make a new transform now; the grey one is still shared.
  ColorTransform* again = MakeCMM(srgb.data(), SInt32(srgb.size()), kImageModeRGBColor);
  ColorTransform* greyAgain = MakeCMM(grey.data(), SInt32(grey.size()), kImageModeGrayScale);
  EXPECT_NE(again, rgb);
  EXPECT_EQ(greyAgain, g);
  greyAgain->Release();

  // Let go of everything: the old transform is destroyed outside the
  // cache, the grey one leaves it with its last holder.
  rgb->Release();
  g->Release();
  EXPECT_EQ(CachedTransformCount(), 1);
  again->Release();
  ReleaseColourManagement();
  EXPECT_EQ(CachedTransformCount(), 0);
  // A new catalogue reads the lists again.
  const CProfileCatalog later(kImageModeRGBColor, nullptr, false);
  EXPECT_NE(CProfileCollection::gRGBProfiles, nullptr);
}

}  // namespace

}  // namespace release_test
