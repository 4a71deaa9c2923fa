// The image layer's pixel operations: blend-if tables and ranges, the grey
// to CMYK switch, scaling, rotation, pixel replacement by anchor and
// adapter, and the matte pixel engine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "LayerTestSupport.h"
#include "channels/ie_debuggingException.h"
#include "compositing/BlendInfo.h"
#include "engine/CImageLayer.h"
#include "engine/MattePixelEngine.h"
#include "foundation/LHandleStream.h"
#include "pixels/CColorInfo.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

using enginetest::PlanarInfo;
using enginetest::RecordingEngine;
using enginetest::SameRect;
using enginetest::ThrownText;

using enginetest::ChannelBytes;
using enginetest::Fill;

namespace {

using Source = enginetest::PlanarSource;

// One-pixel blend records of `channels` planes.
struct Pixel {
  // One byte per plane. Values left out of an initialiser are zero, so a grey pixel need only give
  // the first.
  unsigned char src[4];
  unsigned char dst[4];
  unsigned char mask;
};

// Runs one pixel through the range function for its channel count and returns the folded mask.
// With planeBytes of 1 the planes are neighbouring bytes, so src[i] is plane i. The pixel comes by
// value, so the caller's record is not touched.
unsigned char Fold(const BlendingRange& r, SInt32 channels, Pixel p) {
  BlendInfo s, d;
  s.channels = d.channels = channels;
  s.width = s.height = d.width = d.height = 1;
  s.rowBytes = d.rowBytes = 1;
  s.planeBytes = d.planeBytes = 1;
  s.buffer = p.src;
  d.buffer = p.dst;
  unsigned char mask = p.mask;
  if (channels == 3) RGBRanges(r, s, d, &mask);
  else if (channels == 4) CMYKRanges(r, s, d, &mask);
  else greyRanges(r, s, d, &mask);
  return mask;
}

using PixelOpsTest = enginetest::ToolboxTest;

}  // namespace

TEST_F(PixelOpsTest, BlendIfTables) {
  unsigned char t[256];
  // The rise takes ten steps of trunc(65536 / 10) = 6553, with the first step already at entry 10:
  // 255 x 6553 >> 16 = 25. The truncated step makes entry 19 end at 254, and entry 20 is the first
  // full one.
  calcBlendingRange(10, 20, 200, 230, t);
  const unsigned char rise[10] = {25, 50, 76, 101, 127, 152, 178, 203, 229, 254};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0, t[i]);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rise[i], t[10 + i]) << i;
  for (int i = 20; i <= 200; ++i) EXPECT_EQ(255, t[i]) << i;
  // The fall takes 30 steps and starts after entry 200: 255 x 29 / 30 gives 246 at entry 201, and
  // one step is left at entry 229.
  EXPECT_EQ(246, t[201]);
  EXPECT_EQ(8, t[229]);
  for (int i = 230; i < 256; ++i) EXPECT_EQ(0, t[i]);

  calcBlendingRange(0, 0, 245, 255, t);
  // These fit a fall counted down from full, not the rise mirrored: entry 247 is 255 x (65536 - 2
  // x 6553) >> 16 = 204, where the rise has 203 at the matching step.
  const unsigned char fall[10] = {229, 204, 178, 153, 127, 102, 76, 51, 25, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fall[i], t[246 + i]) << i;

  // With the first pair above the second the range turns inside out: both ends pass, the middle is
  // blocked, and the ramps lie over 30 to 50 and 200 to 220.
  calcBlendingRange(200, 220, 30, 50, t);
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(255, t[i]) << i;
  EXPECT_EQ(242, t[31]);
  EXPECT_EQ(12, t[49]);
  for (int i = 50; i < 200; ++i) EXPECT_EQ(0, t[i]) << i;
  EXPECT_EQ(12, t[200]);
  EXPECT_EQ(254, t[219]);
  for (int i = 220; i < 256; ++i) EXPECT_EQ(255, t[i]) << i;

  // Pairs that are themselves reversed give no ramps, only hard edges at the outer values 20 and
  // 50.
  calcBlendingRange(50, 40, 30, 20, t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ((i <= 20 || i >= 50) ? 255 : 0, t[i]) << i;
  // Four equal values leave a single passing entry.
  calcBlendingRange(100, 100, 100, 100, t);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i == 100 ? 255 : 0, t[i]) << i;

  // The record: 40 bytes, read back into the same bytes and flags.
  BlendingRange r;
  EXPECT_TRUE(r.ColourChannelsDefault() && r.CompositeDefault());
  // The field is set without rebuilding this object's tables; the check further down uses the
  // tables of the copy, which read has to build from the bytes.
  r.channels[2].destination.blackHigh = 9;
  LHandleStream s(LStream::kBigEndian);
  r.write(s);
  ASSERT_EQ(40, s.GetLength());
  s.SetMarker(0, LStream::kFromStart);
  BlendingRange back;
  back.read(s);
  // Reading must also work out the flags again: one colour channel differs from its default, the
  // composite does not.
  EXPECT_FALSE(back.ColourChannelsDefault());
  EXPECT_TRUE(back.CompositeDefault());
  // A 0 ... 8 ramp: entry 8 is 255 x (9 x trunc(65536 / 9)) >> 16 = 254.
  EXPECT_EQ(254, back.DestinationTable(2)[8]);
  // The first of nine steps: 255 x 7281 >> 16 = 28.
  EXPECT_EQ(28, back.DestinationTable(2)[0]);
}

TEST_F(PixelOpsTest, BlendIfRangesFoldTheMask) {
  BlendingRange defaults;
  EXPECT_EQ(200, Fold(defaults, 1, Pixel{{0}, {0}, 200}));
  EXPECT_EQ(200, Fold(defaults, 3, Pixel{{1, 2, 3}, {4, 5, 6}, 200}));

  // Channel 1's source ramps over 0 ... 9 (entry 0 is 25, entry 5 is 152).
  BlendingRange ramp;
  ramp.channels[1].source.blackHigh = 10;
  // Setting a field directly changes neither the flags nor the tables, so both are brought up to
  // date before folding. The cases below do the same.
  ramp.UpdateDefaults();
  ramp.BuildLookUpTables();
  // Grey: 200 x 25 / 255 = 19.
  EXPECT_EQ(19, Fold(ramp, 1, Pixel{{0}, {0}, 200}));
  // 77 lies above the ramp, where the table is 255 and the mask passes unchanged.
  EXPECT_EQ(200, Fold(ramp, 1, Pixel{{77}, {0}, 200}));
  EXPECT_EQ(0, Fold(ramp, 1, Pixel{{0}, {0}, 0}));
  // RGB: only the red table is below 255: 255 x 152 / 255 = 152.
  EXPECT_EQ(152, Fold(ramp, 3, Pixel{{5, 0, 0}, {0, 0, 0}, 255}));
  // A zero entry in any of the eight looked-up tables clears the mask.
  BlendingRange cut;
  // Equal values make a hard edge: 100 still passes and 101 is blocked. In RGB channel 3 is the
  // blue plane, the third value of the pixel.
  cut.channels[3].destination.whiteHigh = 100;
  cut.channels[3].destination.whiteLow = 100;
  cut.UpdateDefaults();
  cut.BuildLookUpTables();
  EXPECT_EQ(0, Fold(cut, 3, Pixel{{1, 2, 3}, {4, 5, 101}, 255}));
  EXPECT_EQ(255, Fold(cut, 3, Pixel{{1, 2, 3}, {4, 5, 100}, 255}));
  // CMYK: the fourth destination table reads k' (entry 2 of a 0 ... 9 ramp
  // is 76): 100 x 76 / 255 = 29.
  BlendingRange black;
  black.channels[4].destination.blackHigh = 10;
  black.UpdateDefaults();
  black.BuildLookUpTables();
  EXPECT_EQ(29, Fold(black, 4, Pixel{{9, 9, 9, 9}, {200, 200, 200, 2}, 100}));
  // C, M and Y of 2 would fall on the ramp, but only the black of the destination, here 200, is
  // looked up in it.
  EXPECT_EQ(100, Fold(black, 4, Pixel{{2, 2, 2, 2}, {2, 2, 2, 200}, 100}));
}

TEST_F(PixelOpsTest, GreyToCmykSwitch) {
  RecordingEngine e(kImageModeGrayScale, 1, 6, 4);
  auto* l = new CImageLayer(&e, CRect(0, 0, 4, 6), kNormalBlend, false);
  e.AddLayer(l, -1);
  // The grey channel and the matte.
  ASSERT_EQ(2, l->Channels());
  const SInt32 grey = (*l)[0], matte = l->GetMatteChannel();
  // The largest value is 5 x 40 + 3 x 7 = 221, so each grey fits a byte without wrapping.
  Fill(e, grey, [](int x, int y) { return static_cast<unsigned char>(x * 40 + y * 7); });
  // A refused switch must leave the layer untouched, as the real switch below starts from the same
  // channels.
  EXPECT_EQ("only supports kImageModeGrayScale -> kImageModeCMYKColor",
            ThrownText([&] { l->ModeSwitch(kImageModeRGBColor, kImageModeCMYKColor); }));
  // Without channel records the engine's colour is black ink: C, M and Y
  // get no ink (255), K keeps the grey.
  const unsigned char ink[4] = {0, 0, 0, 255};
  l->ModeSwitch(kImageModeGrayScale, kImageModeCMYKColor);
  ASSERT_EQ(5, l->Channels());
  EXPECT_EQ(4, l->GetNumberOfPrimaryChannels());
  // The grey channel's key lives on as the first colour channel, whose content becomes 255
  // throughout. Black still needs the old samples, so they have to be used or copied before they
  // are overwritten. The matte keeps its key but moves from place 1 to place 4.
  EXPECT_EQ(grey, (*l)[0]);
  EXPECT_EQ(matte, (*l)[4]);
  EXPECT_EQ(matte, l->GetMatteChannel());
  // Each colour channel: 255 - trunc((255 - grey) x ink / 255).
  for (SInt32 c = 0; c < 4; ++c) {
    const std::vector<unsigned char> got = ChannelBytes(e, l->GetPrimaryChannel(c));
    ASSERT_EQ(24u, got.size());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const int g = x * 40 + y * 7;
        // With full ink the factor is 1 and the result is the grey itself: 255 - (255 - 221) =
        // 221.
        const int want = ink[c] == 0 ? 255 : 255 - int((255 - g) * (ink[c] / 255.0));
        EXPECT_EQ(want, got[size_t(y * 6 + x)]) << c << " " << x << "," << y;
      }
  }
}

TEST_F(PixelOpsTest, AStoppedSwitchLeavesTheListAsItWas) {
  RecordingEngine e(kImageModeGrayScale, 1, 6, 4);
  auto* l = new CImageLayer(&e, CRect(0, 0, 4, 6), kNormalBlend, false);
  e.AddLayer(l, -1);
  const SInt32 before = e.ChannelStore().ChannelCount();
  // Static, so that the lambda below can read it without a capture.
  static SInt32 stopAt;
  // Stops at different stages of the switch. Each round needs the layer the last one left, so a
  // partial change would also upset the next.
  for (SInt32 step : {1, 3, 4}) {
    stopAt = step;
    e.SetProgressProc([](SInt32 current, SInt32) { return current == stopAt; });
    l->ModeSwitch(kImageModeGrayScale, kImageModeCMYKColor);
    EXPECT_EQ(2, l->Channels()) << step;
    EXPECT_EQ(1, l->GetNumberOfPrimaryChannels()) << step;
    // The count in the store shows that channels made before the stop were removed again, not just
    // left off the layer's list.
    EXPECT_EQ(before, e.ChannelStore().ChannelCount()) << step;
  }
  // Takes the callback off the engine again, so that nothing later is stopped by it.
  e.SetProgressProc(nullptr);
}

TEST_F(PixelOpsTest, ScaleAndRotate) {
  RecordingEngine e(kImageModeRGBColor, 3, 20, 20);
  auto* l = new CImageLayer(&e, CRect(2, 4, 8, 12), kNormalBlend, false);
  e.AddLayer(l, -1);
  EXPECT_EQ("illegal xscale", ThrownText([&] { l->Scale(0.0, 2.0, nullptr); }));
  EXPECT_EQ("illegal yscale", ThrownText([&] { l->Scale(2.0, -1.0, nullptr); }));
  static int calls = 0;
  imageengine::ProgressRate rate;
  rate.total = 100;
  rate.end = 100;
  rate.proc = [](SInt32, SInt32) {
    ++calls;
    return false;
  };
  // Scaling by 1 in both directions must return before any work, so the callback is not called
  // even once.
  l->Scale(1.0, 1.0, &rate);
  EXPECT_EQ(0, calls);
  EXPECT_TRUE(SameRect(l->Bounds(), 2, 4, 8, 12));
  // The edges themselves are scaled, so the layer moves as well as changing size: left 4 and right
  // 12 become 8 and 24, top 2 and bottom 8 become 1 and 4.
  l->Scale(2.0, 0.5, nullptr);
  EXPECT_TRUE(SameRect(l->Bounds(), 1, 8, 4, 24));
  for (SInt32 i = 0; i < l->Channels(); ++i) EXPECT_EQ(16, e.ChannelStore().GetChannelWidth((*l)[i]));
  // A gradient in both directions makes any shift or resampling by the rotation visible.
  Fill(e, (*l)[0], [](int x, int y) { return static_cast<unsigned char>(x * 9 + y); });
  const std::vector<unsigned char> before = ChannelBytes(e, (*l)[0]);
  l->Rotate(5, 5, 0.0);
  EXPECT_EQ(before, ChannelBytes(e, (*l)[0]));
  EXPECT_TRUE(SameRect(l->Bounds(), 1, 8, 4, 24));
}

TEST_F(PixelOpsTest, ReplacePixelsByAnchorAndAdapter) {
  RecordingEngine e(kImageModeRGBColor, 3, 40, 40);
  auto* l = new CImageLayer(&e, CRect(10, 10, 20, 30), kNormalBlend, false);
  e.AddLayer(l, -1);
  // A missing source and an unsupported mode come back as error codes; the layer keeps its bounds.
  EXPECT_EQ(kIEBadParameter, l->ReplacePixels(nullptr, 0, 0));
  Source greySource(PlanarInfo(kImageModeGrayScale, 1, 20, 10));
  EXPECT_EQ(kIEUnsupportedMode, l->ReplacePixels(&greySource, 0, 0));
  EXPECT_TRUE(SameRect(l->Bounds(), 10, 10, 20, 30));

  // Same size: bounds kept, the planes copied, the opacity map into the matte.
  Source same(PlanarInfo(kImageModeRGBColor, 3, 20, 10));
  // At most 19 x 11 + 9 = 218, so the matte can be compared byte for byte.
  same.opacity = [](int x, int y) { return static_cast<unsigned char>(x * 11 + y); };
  EXPECT_EQ(kIENoError, l->ReplacePixels(&same, 0, 4));
  EXPECT_TRUE(SameRect(l->Bounds(), 10, 10, 20, 30));
  for (SInt32 p = 0; p < 3; ++p) {
    const std::vector<unsigned char> got = ChannelBytes(e, l->GetPrimaryChannel(p));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ((p * 60 + x * 3 + y * 5) & 255, got[size_t(y * 20 + x)]) << p;
  }
  const std::vector<unsigned char> matte = ChannelBytes(e, l->GetMatteChannel());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ((x * 11 + y) & 255, matte[size_t(y * 20 + x)]);

  // Twice as wide and high: anchor 4 centres, anchor 8 keeps right and bottom.
  Source wide(PlanarInfo(kImageModeRGBColor, 3, 40, 20));
  EXPECT_EQ(kIENoError, l->ReplacePixels(&wide, 0, 4));
  // left 10 + (20 >> 1) - (40 >> 1) = 0, top 10 + 5 - 10 = 5.
  EXPECT_TRUE(SameRect(l->Bounds(), 5, 0, 25, 40));
  // The matte has to grow with the colours, even though this source brings no opacity of its own.
  EXPECT_EQ(40, e.ChannelStore().GetChannelWidth(l->GetMatteChannel()));
  Source small(PlanarInfo(kImageModeRGBColor, 3, 10, 4));
  EXPECT_EQ(kIENoError, l->ReplacePixels(&small, 0, 8));
  // Right 40 and bottom 25 stay, so left is 40 - 10 = 30 and top 25 - 4 = 21.
  EXPECT_TRUE(SameRect(l->Bounds(), 21, 30, 25, 40));

  // A CMYK engine takes an RGB source; a layer without matte gets one from
  // the source's opacity.
  RecordingEngine cmyk(kImageModeCMYKColor, 4, 8, 8);
  LayerInfo info;
  info.bounds = CRect(0, 0, 8, 8);
  // The info asks for no transparency channel, so the layer starts without a matte and its key
  // reads -1.
  auto* c = new CImageLayer(&cmyk, info, false);
  cmyk.AddLayer(c, -1);
  ASSERT_EQ(-1, c->GetMatteChannel());
  Source rgb(PlanarInfo(kImageModeRGBColor, 3, 8, 8));
  rgb.opacity = [](int, int) { return static_cast<unsigned char>(99); };
  EXPECT_EQ(kIENoError, c->ReplacePixels(&rgb, 0, 0));
  ASSERT_NE(-1, c->GetMatteChannel());
  for (unsigned char v : ChannelBytes(cmyk, c->GetMatteChannel())) ASSERT_EQ(99, v);
}

TEST_F(PixelOpsTest, ReplacePixelsAtAnotherResolution) {
  RecordingEngine e(kImageModeRGBColor, 3, 40, 40);
  auto* l = new CImageLayer(&e, CRect(0, 0, 10, 10), kNormalBlend, false);
  e.AddLayer(l, -1);
  SPixelInfo s = PlanarInfo(kImageModeRGBColor, 3, 20, 20);
  // Twice the resolution: 20 x 20 source pixels cover 10 x 10 of the engine's.
  s.dpi = e.dpi() * 2;
  Source flat(s);
  // Planes of 40, 110 and 180 have no edges, so averaging neighbours cannot change them and exact
  // values can be expected after resampling.
  flat.value = [](int p, int, int) { return static_cast<unsigned char>(40 + 70 * p); };
  EXPECT_EQ(kIENoError, l->ReplacePixels(&flat, 0, 0));
  // Half the size at the engine's resolution; a flat image stays flat and,
  // without an opacity map, opaque.
  EXPECT_TRUE(SameRect(l->Bounds(), 0, 0, 10, 10));
  for (SInt32 p = 0; p < 3; ++p)
    for (unsigned char v : ChannelBytes(e, l->GetPrimaryChannel(p))) ASSERT_EQ(40 + 70 * p, v);
  for (unsigned char v : ChannelBytes(e, l->GetMatteChannel())) ASSERT_EQ(255, v);
}

namespace {

// A source of bands two rows high whose third band fails.
class FailingSource : public Source {
public:
  // The tile height is limited so that reading takes several calls; with one tile for the whole
  // image the failure below would never be reached.
  explicit FailingSource(const SPixelInfo& s) : Source(s) { SetMaximumTileHeight(2); }
  void GetTile(CTile* tile) const override {
    // The bands at rows 0 and 2 are delivered normally, so a caller going downwards has already
    // received pixels when the exception comes.
    if (tile->bounds().top >= 4) throw CException("the source is damaged", -39);
    Source::GetTile(tile);
  }
};

// Shared with StopAtCall, which gets no context of its own. Both values must be set before each
// run.
int gProgressCalls = 0;
int gStopAt = 0;
// Once reached, the stop is asked for at every further call, and those calls are still counted, so
// a caller that carries on shows up in the count.
bool StopAtCall(SInt32, SInt32) { return ++gProgressCalls >= gStopAt; }

}  // namespace

TEST_F(PixelOpsTest, AReplacementThatFailsOrIsStoppedLeavesTheLayerAsItWas) {
  RecordingEngine e(kImageModeRGBColor, 3, 40, 40);
  auto* l = new CImageLayer(&e, CRect(10, 10, 20, 30), kNormalBlend, false);
  e.AddLayer(l, -1);
  // The channel number is part of the value, so swapped channels would be noticed as well as
  // changed pixels.
  for (SInt32 c = 0; c < l->Channels(); ++c) Fill(e, (*l)[c], [c](int x, int y) { return static_cast<unsigned char>(7 * c + x + 3 * y); });
  auto snapshot = [&] {
    std::vector<std::vector<unsigned char>> v;
    for (SInt32 c = 0; c < l->Channels(); ++c) v.push_back(ChannelBytes(e, (*l)[c]));
    return v;
  };
  const auto before = snapshot();
  const std::vector<SInt32> keys = {(*l)[0], (*l)[1], (*l)[2], (*l)[3]};
  const SInt32 channels = e.ChannelStore().ChannelCount();
  // Compares bounds, pixels, keys and the number of channels in the store. Equal pixels alone
  // would not show a channel replaced by a copy or a temporary one left behind.
  auto unchanged = [&] {
    EXPECT_TRUE(SameRect(l->Bounds(), 10, 10, 20, 30));
    EXPECT_EQ(before, snapshot());
    EXPECT_EQ(keys, (std::vector<SInt32>{(*l)[0], (*l)[1], (*l)[2], (*l)[3]}));
    EXPECT_EQ(channels, e.ChannelStore().ChannelCount());
  };
  // Sources of the layer's size, of another size and of another resolution
  // (the resampling path), each failing at its third band.
  SPixelInfo twice = PlanarInfo(kImageModeRGBColor, 3, 40, 20);
  twice.dpi = e.dpi() * 2;
  for (const SPixelInfo& s : {PlanarInfo(kImageModeRGBColor, 3, 20, 10), PlanarInfo(kImageModeRGBColor, 3, 30, 12), twice}) {
    SCOPED_TRACE(s.bounds.Width());
    FailingSource failing(s);
    // With fewer than three bands the source would never fail and the test would prove nothing.
    ASSERT_GT(failing.GetTileCount(), 2);
    EXPECT_EQ("the source is damaged", ThrownText([&] { l->ReplacePixels(&failing, 0, 4); }));
    unchanged();
    // A stop asked for at the second band.
    Source fine(s);
    // The same band height as in the failing source, so that there is a second band to stop at.
    fine.SetMaximumTileHeight(2);
    gProgressCalls = 0;
    gStopAt = 2;
    e.SetProgressProc(StopAtCall);
    // A stop leaves ReplacePixels as an exception, not as an error code.
    EXPECT_THROW(l->ReplacePixels(&fine, 0, 4), userCancelledException);
    e.SetProgressProc(nullptr);
    // Exactly two calls: the replacement must not go on asking after the stop.
    EXPECT_EQ(2, gProgressCalls);
    unchanged();
  }
}

TEST_F(PixelOpsTest, MattePixelEngineStoresAndServesTiles) {
  CMattePixelEngine m;
  m.Initialise(100, 50, 8);
  // Both row lengths are multiples of 16: 100 bytes become 112, and 100 bits, 13 bytes, become 16.
  // A plane of 50 rows is then 50 x 112 = 5600.
  EXPECT_EQ(112, m.rowBytes());
  EXPECT_EQ(5600, m.planeBytes());
  EXPECT_EQ(kImageModeGrayScale, m.mode());
  EXPECT_TRUE(m.HasBlock());
  CMattePixelEngine bits;
  bits.Initialise(100, 50, 1);
  EXPECT_EQ(16, bits.rowBytes());
  EXPECT_EQ(kImageModeBitmap, bits.mode());

  SPixelInfo s = PlanarInfo(kImageModeGrayScale, 1, 8, 4);
  // Rows 10 to 13 and columns 32 to 39 of the matte.
  s.bounds = CRect(10, 32, 14, 40);
  CTile in(s, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) in.buffer()[y * in.rowBytes() + x] = static_cast<unsigned char>(x + 10 * y);
  m.SetTileContent(in);
  // Row 10, column 32 lies at 10 x 112 + 32.
  EXPECT_EQ(0, m.Block()[10 * 112 + 32]);
  EXPECT_EQ(37, m.Block()[13 * 112 + 39]);
  CTile out(s, nullptr);
  // 0xEE is above the largest stored value, 37, so a pixel that GetTile fails to write cannot pass
  // by chance.
  std::memset(out.buffer(), 0xEE, size_t(out.planeBytes()));
  m.GetTile(&out);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(x + 10 * y, out.buffer()[y * out.rowBytes() + x]);
  // Tiles reaching outside the matte are cut to it.
  s.bounds = CRect(48, 96, 52, 104);
  CTile edge(s, nullptr);
  std::memset(edge.buffer(), 7, size_t(edge.planeBytes()));
  m.SetTileContent(edge);
  // The tile covers rows 48 to 51, but the block ends after row 49. Column 103 is past the width
  // of 100 yet within the 112-byte row, and it is expected to be written; column 104 is outside
  // the tile and stays 0.
  EXPECT_EQ(7, m.Block()[49 * 112 + 103]);
  EXPECT_EQ(0, m.Block()[49 * 112 + 104]);
}
