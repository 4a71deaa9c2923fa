// The engine's whole-channel operations by layer and index: inversion of a
// layer and of the image, curves, fills, copies, spot channels by name and
// the memory figures over the registered engines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/CImageLayer.h"
#include "channels/SChannelCacheInfo.h"
#include "foundation/LHandleStream.h"
#include "foundation/MemoryServices.h"
#include "toolbox/testing.h"

namespace engine_channels_test {

using enginetest::BareLayer;
using enginetest::RecordingEngine;
using enginetest::ThrownText;

using enginetest::ChannelBytes;
using enginetest::Fill;

namespace {

using EngineChannelsTest = enginetest::ToolboxTest;

}  // namespace

TEST_F(EngineChannelsTest, InvertLayerCurvesFillsAndCopies) {
  RecordingEngine e(kImageModeRGBColor, 3, 20, 20);
  auto* l = new CImageLayer(&e, CRect(5, 5, 9, 11), kNormalBlend, false);
  e.AddLayer(l, -1);
  for (SInt32 p = 0; p < 3; ++p) Fill(e, (*l)[p], [p](int x, int y) { return static_cast<unsigned char>(x * 20 + y + p); });
  e.Forget();
  e.InvertLayer(l->ID());
  EXPECT_EQ(1, e.previewDirty);
  EXPECT_FALSE(e.marks.empty());
  for (SInt32 p = 0; p < 3; ++p) {
    const std::vector<unsigned char> got = ChannelBytes(e, (*l)[p]);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(255 - (x * 20 + y + p), got[size_t(y * 6 + x)]);
  }
  // Matte untouched.
  for (unsigned char v : ChannelBytes(e, l->GetMatteChannel())) ASSERT_EQ(255, v);

  // An inverted curve applies t[k] = 255 - curve[255 - k]: with curve[v] =
  // v / 2, t[k] = 255 - (255 - k) / 2.
  unsigned char curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = static_cast<unsigned char>(v / 2);
  Fill(e, (*l)[1], [](int x, int y) { return static_cast<unsigned char>(x * 40 + y); });
  e.ApplyCurveToChannel(l->ID(), 1, &curve, true);
  std::vector<unsigned char> got = ChannelBytes(e, (*l)[1]);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(255 - (255 - (x * 40 + y)) / 2, got[size_t(y * 6 + x)]);
  e.ApplyCurveToChannel(l->ID(), 1, &curve, false);
  got = ChannelBytes(e, (*l)[1]);
  EXPECT_EQ((255 - (255 - 41) / 2) / 2, got[6 + 1]);

  // Fill covers the whole channel, wherever the layer lies: the channel's
  // own pixels, not the layer's place in the image.
  EXPECT_EQ(kIEUnknownLayer, e.FillChannel(CLayerID(4242), 0, 9));
  EXPECT_EQ(kIENoError, e.FillChannel(l->ID(), 2, 9));
  for (unsigned char v : ChannelBytes(e, (*l)[2])) ASSERT_EQ(9, v);
  {
    // A layer on the image's top edge, away from its left edge.
    auto* edge = new CImageLayer(&e, CRect(0, 5, 3, 9), kNormalBlend, false);
    e.AddLayer(edge, -1);
    EXPECT_EQ(kIENoError, e.FillChannel(edge->ID(), 1, 7));
    EXPECT_EQ(std::vector<unsigned char>(12, 7), ChannelBytes(e, (*edge)[1]));
  }
  EXPECT_EQ(kIENoError, e.CopyChannel(l->ID(), 2, l->ID(), 0));
  for (unsigned char v : ChannelBytes(e, (*l)[0])) ASSERT_EQ(9, v);
  EXPECT_EQ(kIENoError, e.DupeChannel(l->GetMatteChannel(), (*l)[0]));
  for (unsigned char v : ChannelBytes(e, (*l)[0])) ASSERT_EQ(255, v);
  EXPECT_EQ(l->GetMatteChannel(), e.LayerChannelKey(l->ID(), -2));
  EXPECT_EQ(0, e.LayerChannelKey(CLayerID(4242), 0));
  EXPECT_EQ(kIEUnknownLayer, e.InvertChannel(CLayerID(4242), 0));
}

TEST_F(EngineChannelsTest, InvertingAGreyImageInvertsItsPaletteTablesOnly) {
  RecordingEngine e(kImageModeGrayScale, 1, 4, 4);
  e.mColorTable[0][10] = 10;
  const SInt32 type = e.mType;
  e.invert();
  EXPECT_EQ(245, e.mColorTable[0][10]);
  EXPECT_EQ(type, e.mType);
}

TEST_F(EngineChannelsTest, SpotChannelsByName) {
  RecordingEngine e(kImageModeRGBColor, 3, 8, 8);
  LStream* out = nullptr;
  EXPECT_EQ(kIEUnknownLayer, e.GetLayerSpotChannelPixels(CLayerID(99), CRect(0, 0, 1, 1), "a", &out, 0, 0));
  auto* bottom = new CImageLayer(&e, CRect(0, 0, 8, 8), kNormalBlend, false);
  e.AddLayer(bottom, -1);
  EXPECT_EQ(kIEUnknownChannel, e.GetLayerSpotChannelPixels(bottom->ID(), CRect(0, 0, 1, 1), "a", &out, 0, 0));
  auto* bare = new BareLayer(&e);
  e.AddLayer(bare, -1);
  EXPECT_EQ(kIEActivityUnsuitableForNonImageLayer,
            e.GetLayerSpotChannelPixels(bare->ID(), CRect(0, 0, 1, 1), "a", &out, 0, 0));
  auto* above = new CImageLayer(&e, CRect(0, 0, 8, 8), kNormalBlend, false);
  e.AddLayer(above, -1);
  auto* info = new SChannelInfo();
  info->SetName("spot");
  above->AddSpotChannelRecord(info, -1);
  EXPECT_EQ(kIENoError, e.GetLayerSpotChannelPixels(above->ID(), CRect(0, 0, 2, 2), "spot", &out, 2, 0));
  ASSERT_NE(nullptr, out);
  delete out;
}

TEST_F(EngineChannelsTest, MemoryFiguresAndSwitchOut) {
  RecordingEngine e(kImageModeRGBColor, 3, 100, 100);
  auto* l = new CImageLayer(&e, CRect(0, 0, 100, 100), kNormalBlend, false);
  e.AddLayer(l, -1);
  EXPECT_GE(CPrivateImageEngine::MemHeldInHeap(), e.BytesInHeap());
  EXPECT_GE(e.BytesInHeap(), 4 * 100 * 100);
  CPrivateImageEngine::SwitchOut();
  // The channels are still readable afterwards.
  for (unsigned char v : ChannelBytes(e, l->GetMatteChannel())) ASSERT_EQ(255, v);
  // The pixel engine refuses an id it has no record of before the engine looks.
  EXPECT_EQ("SetAlphaChannelCurve:knows not this channelID", ThrownText([&] {
              unsigned char curve[256] = {};
              e.SetAlphaChannelCurve(ChannelID(777), &curve);
            }));
}

namespace {

// An RGB source of `planes` planes whose records name the primaries and
// the alpha planes.
class NamedSource : public enginetest::PlanarSource {
public:
  NamedSource(SInt32 planes, const std::vector<std::string>& alphas, bool spot = false)
      : PlanarSource(enginetest::PlanarInfo(kImageModeRGBColor, planes, 4, 3)) {
    AddChannelRecord("Red", CColorInfo(255, 0, 0), 1.0, false, -1);
    AddChannelRecord("Green", CColorInfo(0, 255, 0), 1.0, false, -1);
    AddChannelRecord("Blue", CColorInfo(0, 0, 255), 1.0, false, -1);
    for (const std::string& a : alphas) AddChannelRecord(a, CColorInfo(9, 9, 9), 1.0, spot, -1);
  }
};

// An engine that can hide its channel records from the search for a
// record's place.
class HidingEngine : public CImageEngine {
public:
  using CPrivateImageEngine::ClearAlphaChannels;
  SInt32 GetChannelInfoCount() const override { return hide ? 0 : CImageEngine::GetChannelInfoCount(); }
  bool hide = false;
};

}  // namespace

TEST_F(EngineChannelsTest, AlphaChannelCurvesReachTheAlphaChannel) {
  NamedSource source(4, {"Glow"});
  HidingEngine e;
  e.Initialise(&source, CMatrix(), nullptr);
  ASSERT_EQ(1, e.GetAlphaCount());
  ASSERT_EQ(4, e.GetChannelIDCount());
  unsigned char curve[256];
  for (int v = 0; v < 256; ++v) curve[v] = static_cast<unsigned char>(255 - v);
  // The alpha's record (after the three primaries) takes the curve, and so
  // does the alpha channel of the store.
  EXPECT_TRUE(e.SetAlphaChannelCurve(e.GetChannelID(3), &curve));
  const SChannelCacheInfo* alpha = e.ChannelStore().FindChannel(e.GetAlphaChannelKey(0));
  ASSERT_NE(nullptr, alpha);
  ASSERT_NE(nullptr, alpha->Curve());
  EXPECT_EQ(0, std::memcmp(alpha->Curve(), curve, 256));
  ASSERT_NE(nullptr, e.GetAlphaChannelCurve(e.GetChannelID(3)));
  EXPECT_EQ(245, e.GetAlphaChannelCurve(e.GetChannelID(3))[10]);
  // A primary's record is no alpha channel.
  EXPECT_EQ("SetAlphaChannelCurve:attempted to set curve to non-alpha channel",
            ThrownText([&] { e.SetAlphaChannelCurve(e.GetChannelID(1), &curve); }));
  // A record whose place cannot be found.
  e.hide = true;
  EXPECT_EQ("SetAlphaChannelCurve:Cannot find an index for this channelID",
            ThrownText([&] { e.SetAlphaChannelCurve(e.GetChannelID(3), &curve); }));
}

TEST_F(EngineChannelsTest, ClearingTheAlphaChannelsDeletesThemAndTheSpotRecords) {
  NamedSource source(5, {"Mask", "Ink"});
  HidingEngine e;
  e.Initialise(&source, CMatrix(), nullptr);
  ASSERT_EQ(2, e.GetAlphaCount());
  // The second alpha's record becomes a spot record.
  e.SetChannelSpot(e.GetChannelID(4), true);
  const SInt32 first = e.GetAlphaChannelKey(0), second = e.GetAlphaChannelKey(1);
  const SInt32 channels = e.ChannelStore().ChannelCount();
  e.ClearAlphaChannels();
  EXPECT_EQ(0, e.GetAlphaCount());
  EXPECT_EQ(channels - 2, e.ChannelStore().ChannelCount());
  EXPECT_EQ(nullptr, e.ChannelStore().FindChannel(first));
  EXPECT_EQ(nullptr, e.ChannelStore().FindChannel(second));
  EXPECT_THROW(e.GetAlphaChannelKey(0), CException);
  // The spot record goes; the others stay.
  ASSERT_EQ(4, e.GetChannelIDCount());
  std::string name;
  e.GetChannelName(e.GetChannelID(3), name);
  EXPECT_EQ("Mask", name);
}

TEST_F(EngineChannelsTest, SwitchOutMovesSystemMemoryChannelsToDisk) {
  mem::SetMemoryModelForTesting(mem::kMemoryModelHandle);
  {
    RecordingEngine e(kImageModeRGBColor, 3, 10, 10);
    // Layer A's channels in the heap, layer B's in system memory.
    tbtest::SetMaxMem(64 << 20);
    tbtest::SetTempMaxMem(0);
    auto* a = new CImageLayer(&e, CRect(0, 0, 10, 10), kNormalBlend, false);
    e.AddLayer(a, -1);
    tbtest::SetMaxMem(0);
    tbtest::SetTempMaxMem(64 << 20);
    auto* b = new CImageLayer(&e, CRect(0, 0, 10, 10), kNormalBlend, false);
    e.AddLayer(b, -1);
    Fill(e, (*b)[0], [](int x, int y) { return static_cast<unsigned char>(x + 10 * y); });
    const SChannelCacheInfo* inHeap = e.ChannelStore().FindChannel((*a)[0]);
    const SChannelCacheInfo* inSystem = e.ChannelStore().FindChannel((*b)[0]);
    ASSERT_TRUE(inHeap->IsResident());
    ASSERT_TRUE(inSystem->IsResident());
    ASSERT_TRUE(inSystem->InSystemMemory());
    CPrivateImageEngine::SwitchOut();
    EXPECT_TRUE(inHeap->IsResident());
    EXPECT_FALSE(inSystem->IsResident());
    // Its bytes went to the disk cache first.
    const std::vector<unsigned char> bytes = ChannelBytes(e, (*b)[0]);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(i, bytes[size_t(i)]);
    // Switching back in changes nothing.
    CPrivateImageEngine::SwitchIn();
    EXPECT_TRUE(inHeap->IsResident());
  }
  mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
}

TEST_F(EngineChannelsTest, ScaleChannelUsesTheEnginesFilterAndReportsEachPass) {
  // A channel 10, 200, 30 widened by 2.  Output sample 0 lies at 0, sample
  // 1 at 0.5 (positions before 0 clamp to sample 0):
  // - box: one contributor each, sample 0: 10 and 10;
  // - Mitchell (B = C = 1/3): at 0, f(1) = 0.055556 for -1 and 1 and
  //   f(0) = 0.888889: 10 x 0.944444 + 200 x 0.055556 + 0.5 = 21.06 -> 21;
  //   at 0.5, 0.534722 for samples 0 and 1 (the second cut to 1 - 0.534722
  //   = 0.465278), the lobes at 1.5 negative and dropped: 10 x 0.534722 +
  //   200 x 0.465278 + 0.5 = 98.9 -> 98;
  // - cubic B-spline: at 0, 1/6, 4/6, 1/6: 10 x 5/6 + 200 / 6 + 0.5 =
  //   42.2 -> 42; at 0.5, 0.020833 at -1, 0.479167 for samples 0 and 1,
  //   0.020833 for sample 2: 10 x 0.5 + 200 x 0.479167 + 30 x 0.020833 +
  //   0.5 = 101.96 -> 101.
  struct Case {
    SInt32 method;
    unsigned char first, second;
  } cases[] = {{2, 10, 10}, {0, 21, 98}, {1, 42, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    RecordingEngine e(kImageModeGrayScale, 1, 3, 1);
    e.SetInterpolationMethod(c.method);
    const SInt32 key = e.ChannelStore().NewChannel(3, 1, 8, 0, 0, 0, true, false);
    const unsigned char row[3] = {10, 200, 30};
    e.ChannelStore().WriteToChannel(key, 0, 3, row);
    ASSERT_EQ(kIENoError, e.ScaleChannel(key, 2.0, 1.0, nullptr));
    const std::vector<unsigned char> out = ChannelBytes(e, key);
    ASSERT_EQ(6u, out.size());
    EXPECT_EQ(c.first, out[0]);
    EXPECT_EQ(c.second, out[1]);
  }
}

namespace {
std::vector<std::pair<SInt32, SInt32>> sScaleReports;
bool RecordReport(SInt32 current, SInt32 total) {
  sScaleReports.push_back({current, total});
  return true;  // a scale goes on all the same
}
}  // namespace

TEST_F(EngineChannelsTest, ScaleChannelReportsItsWindowPassByPass) {
  // The window 20 to 40 of 100: the horizontal pass reports its first step
  // (20), the vertical pass starts at the middle, 20 + (40 - 20) / 2 = 30.
  RecordingEngine e(kImageModeGrayScale, 1, 4, 4);
  const SInt32 key = e.ChannelStore().NewChannel(4, 4, 8, 0, 0, 0, true, false);
  imageengine::ProgressRate rate;
  rate.total = 100;
  rate.start = 20;
  rate.end = 40;
  rate.proc = RecordReport;
  sScaleReports.clear();
  ASSERT_EQ(kIENoError, e.ScaleChannel(key, 2.0, 0.5, &rate));
  EXPECT_EQ((std::vector<std::pair<SInt32, SInt32>>{{20, 100}, {30, 100}}), sScaleReports);
  // Both passes ran: 8 wide, floor(4 x 0.5) + 1 = 3 high.
  EXPECT_EQ(8, e.ChannelStore().GetChannelWidth(key));
  EXPECT_EQ(3, e.ChannelStore().GetChannelHeight(key));
}

TEST_F(EngineChannelsTest, BackgroundSpotChannelsAreFoundByTheirRecordsNames) {
  NamedSource source(5, {"Glow", "Edge"});
  source.value = [](int p, int x, int y) { return static_cast<unsigned char>(p * 40 + y * 4 + x); };
  CImageEngine e;
  e.Initialise(&source, CMatrix(), nullptr);
  LStream* out = nullptr;
  // "Edge" names the second alpha channel: plane 4 of the source.
  ASSERT_EQ(kIENoError, e.GetLayerSpotChannelPixels(e.BackgroundLayerID(), CRect(0, 0, 3, 4), "Edge", &out, 4, 0));
  ASSERT_NE(nullptr, out);
  std::unique_ptr<LStream> owned(out);
  std::vector<unsigned char> got(12);
  out->SetMarker(0, LStream::kFromStart);
  out->ReadData(got.data(), 12);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(160 + y * 4 + x, got[size_t(y * 4 + x)]);
  EXPECT_EQ(kIEUnknownChannel,
            e.GetLayerSpotChannelPixels(e.BackgroundLayerID(), CRect(0, 0, 3, 4), "Red", &out, 4, 0));
  EXPECT_EQ(nullptr, out);
}

namespace {

// Gives the store's channels the keys 0, 1, 2 ...: written out, renumbered
// in the stream and read back (their bytes stay in the cache file).
void RenumberKeys(CPrivateImageEngine& e) {
  ScratchObj& store = e.ChannelStore();
  LHandleStream out(LStream::kBigEndian);
  store.write(out);
  std::vector<unsigned char> bytes(size_t(out.GetLength()));
  out.SetMarker(0, LStream::kFromStart);
  out.ReadData(bytes.data(), SInt32(bytes.size()));
  // 'SC01', two flags and the count; then per channel its key and a record
  // of 30 bytes (no curve).
  const SInt32 count = SInt32(bytes[6]) << 24 | SInt32(bytes[7]) << 16 | SInt32(bytes[8]) << 8 | bytes[9];
  for (SInt32 i = 0; i < count; ++i) {
    const size_t at = 10 + size_t(i) * 34;
    bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
    bytes[at + 3] = static_cast<unsigned char>(i);
  }
  LHandleStream in(LStream::kBigEndian);
  in.WriteData(bytes.data(), SInt32(bytes.size()));
  in.SetMarker(0, LStream::kFromStart);
  store.read(in);
}

}  // namespace

TEST_F(EngineChannelsTest, InvertingAnImageInvertsTheChannelsOfItsModesRange) {
  // Five channels of the store under the keys 0 to 4, channel k holding k.
  // The image's inversion inverts the keys of its mode's range: 0 for
  // bitmap and 16-bit grey, 0 to 2 for RGB and Lab, 0 to 3 for CMYK, 0 and
  // 1 for multitone.
  struct Case {
    PixelMode mode;
    SInt32 planes, sampleBytes, last;
  } cases[] = {{kImageModeGray16, 1, 2, 0},      {kImageModeRGBColor, 3, 1, 2}, {kImageModeLabColor, 3, 1, 2},
               {kImageModeCMYKColor, 4, 1, 3},   {kImageModeMultitone, 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    RecordingEngine e(c.mode, c.planes, 4, 1, c.sampleBytes);
    for (int k = 0; k < 5; ++k) {
      const SInt32 key = e.ChannelStore().NewChannel(4, 1, 8, 0, 0, 0, true, false);
      const std::vector<unsigned char> v(4, static_cast<unsigned char>(k));
      e.ChannelStore().WriteToChannel(key, 0, 4, v.data());
    }
    RenumberKeys(e);
    std::vector<unsigned char> before(5);
    for (int k = 0; k < 5; ++k) before[size_t(k)] = ChannelBytes(e, k)[0];
    e.invert();
    for (int k = 0; k < 5; ++k) {
      const unsigned char expected = k <= c.last ? static_cast<unsigned char>(255 - before[size_t(k)]) : before[size_t(k)];
      EXPECT_EQ(std::vector<unsigned char>(4, expected), ChannelBytes(e, k)) << k;
    }
  }
}

}  // namespace engine_channels_test
