// Alias layers (channels answered by the source, offset moves) and the
// sampler layer (histograms under a mask and their statistics).  Expected
// numbers are worked by hand.
#include <gtest/gtest.h>

#include <vector>

#include "LayerTestSupport.h"
#include "engine/CAdjustmentLayer.h"
#include "engine/CAliasLayer.h"

using enginetest::RecordingEngine;
using enginetest::SameRect;

namespace {

TEST(AliasLayer, FollowsItsSource) {
  RecordingEngine e;
  auto* source = new CImageLayer(&e, CRect(10, 20, 30, 60), 0, false);
  e.AppendLayer(source);
  const CLayerID id = e.AddAliasLayer(source->GetLayerID(), CPoint(0, 0), CRect(0, 0, 5, 5), 4);
  EXPECT_EQ(id, e.GetCurrentLayer());
  auto* alias = static_cast<CAliasImageLayer*>(e.FindLayer(id));
  EXPECT_TRUE(e.IsAlias(id));
  EXPECT_EQ(source->GetLayerID(), e.GetAliasTargetLayerID(id));
  EXPECT_EQ(source->Channels(), alias->Channels());
  EXPECT_EQ(source->GetMatteChannel(), alias->GetMatteChannel());
  EXPECT_EQ(source->GetPrimaryChannel(1), alias->GetPrimaryChannel(1));
  EXPECT_EQ(3, alias->GetMatteIndex());
  EXPECT_EQ(4, alias->Mode());
  alias->MoveTo(10, 10);
  alias->Move(3, -2);
  EXPECT_TRUE(SameRect(alias->Bounds(), 10 + 8, 20 + 13, 30 + 8, 60 + 13));
  // The alias owns no channel: deleting it leaves the source's channels.
  const SInt32 matte = source->GetMatteChannel();
  e.DeleteLayer(id);
  EXPECT_TRUE(e.ChannelStore().HasChannel(matte));

  // An alias of an adjustment layer has no channels.
  CLayerID levels;
  e.AddLevelsLayer(source->GetLayerID(), levels);
  const CLayerID ofAdjustment = e.AddAliasLayer(levels, CPoint(), CRect(), 0);
  const CLayer* a = e.FindLayer(ofAdjustment);
  EXPECT_EQ(0, a->Channels());
  EXPECT_EQ(-1, a->GetMatteChannel());
  EXPECT_EQ(-1, (*a)[0]);
  // An alias of an unknown layer shows nothing.
  const CLayer* none = e.FindLayer(e.AddAliasLayer(CLayerID(424242), CPoint(), CRect(), 0));
  EXPECT_EQ(0, none->Channels());
  EXPECT_FALSE(none->TargetLayerID().Valid());
}

TEST(LayerSampler, HistogramsUnderTheMask) {
  RecordingEngine e;
  CLayerSampler sampler(&e, kImageModeRGBColor);
  // A 4 x 2 planar RGB area at (left 2, top 1): plane p holds 10 p + x.
  std::vector<unsigned char> data(4 * 2 * 3);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) data[p * 8 + y * 4 + x] = static_cast<unsigned char>(10 * p + x);
  // The mask covers columns 3 to 6 of rows 1 and 2: the intersection is
  // columns 3 to 5; its bytes are read from the mask's own start.
  std::vector<unsigned char> mask = {1, 0, 1, 9, 0, 0, 0, 0};
  sampler.UpdateSamples(data.data(), CRect(1, 2, 3, 6), mask.data(), CRect(1, 3, 3, 7));
  // Row 1: mask bytes 1, 0, 1 over columns 3, 4, 5 (x = 1, 2, 3); row 2:
  // mask bytes from offset 4 (0, 0, 0).
  EXPECT_EQ(1, sampler.Histogram(0)[1]);
  EXPECT_EQ(0, sampler.Histogram(0)[2]);
  EXPECT_EQ(1, sampler.Histogram(0)[3]);
  EXPECT_EQ(1, sampler.Histogram(2)[21]);
  EXPECT_EQ(1, sampler.Histogram(2)[23]);
  sampler.AnalyseData();
  SInt32 largest[4], smallest[4];
  sampler.GetMaximaAndMimima(largest, smallest);
  EXPECT_EQ(1, largest[1]);
  EXPECT_EQ(1, smallest[1]);
  EXPECT_EQ(0, sampler.Mean(0));  // 2 counts >> 8

  // Rectangles that do not meet add nothing.
  sampler.UpdateSamples(data.data(), CRect(1, 2, 3, 6), mask.data(), CRect(10, 10, 12, 12));
  EXPECT_EQ(1, sampler.Histogram(0)[1]);
}

TEST(LayerSampler, StatisticsAsWorkedByHand) {
  SInt32 counts[256] = {};
  counts[0] = 1000;
  // (256 x 10^6 - 10^6) / (256 x 255) = 3906; trunc(sqrt(3906) x 65536).
  EXPECT_EQ(4095868, CalcFixedStandardDeviation(counts, 256));
  counts[0] = 10;
  counts[1] = 20;
  // (256 x 500 - 900) / 65280 = 1.
  EXPECT_EQ(65536, CalcFixedStandardDeviation(counts, 256));
  EXPECT_EQ(0, CalcFixedStandardDeviation(counts, 1));

  RecordingEngine e;
  CLayerSampler empty(&e, kImageModeGrayScale);
  empty.AnalyseData();
  EXPECT_EQ(0, empty.Mean(0));
  EXPECT_EQ(0, empty.StandardDeviation(0));
  std::vector<SInt32> out(256, 7);
  empty.GetSamples(SInt32(0x80000000u), out.data(), true);
  for (SInt32 v : out) ASSERT_EQ(0, v);
  CLayerSampler other(&e, kImageModeIndexedColor);
  EXPECT_THROW(other.AnalyseData(), CLoggingException);
}

}  // namespace
