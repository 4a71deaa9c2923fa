// The seed fill against a breadth-first reference fill written here (the
// 4-connected pixels around the seed within the tolerance that the mask
// does not mark yet), with sources and masks in memory and on disk, masks
// of every depth, windows, the engine's layer form, and the mask adapters
// against their formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "ChannelOpsTestSupport.h"
#include "channels/MaskAdapters.h"
#include "channels/SeedFill.h"
#include "toolbox/testing.h"

namespace seedfill_test {

namespace {

using chantest::Bytes;
using opstest::FakeEngine;
using opstest::FakeLayer;
using opstest::MakeChannel;
using opstest::RandomBytes;

SInt32 RowBytes(SInt32 width, SInt32 depth) { return (width * depth + 7) / 8; }

// Any non-zero sample counts as marked, not just the full value. At 16 bits either byte is enough,
// so the byte order does not matter.
bool MaskOn(const Bytes& mask, SInt32 w, SInt32 depth, SInt32 x, SInt32 y) {
  const UInt8* row = mask.data() + size_t(y) * RowBytes(w, depth);
  if (depth == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  if (depth == 16) return row[2 * x] || row[2 * x + 1];
  return row[x] != 0;
}

// Marks with the highest value of the depth, which is what the store's fill is expected to write.
// At 1 bit the neighbouring pixels in the byte must be kept, hence the OR.
void MaskSet(Bytes& mask, SInt32 w, SInt32 depth, SInt32 x, SInt32 y) {
  UInt8* row = mask.data() + size_t(y) * RowBytes(w, depth);
  if (depth == 1) row[x >> 3] |= UInt8(0x80 >> (x & 7));
  if (depth == 16) row[2 * x] = row[2 * x + 1] = 0xFF;
  if (depth == 8) row[x] = 0xFF;
}

// The reference: breadth first from the seed.
Bytes ReferenceFill(const Bytes& source, SInt32 w, SInt32 h, Bytes mask, SInt32 depth, const CRect& window,
                    SInt32 sx, SInt32 sy, SInt32 tolerance) {
  // The window is cut to the channel. Right and bottom are exclusive, as the comparisons below
  // show.
  const SInt32 left = std::max(0, SInt32(window.left)), top = std::max(0, SInt32(window.top));
  const SInt32 right = std::min(w, SInt32(window.right)), bottom = std::min(h, SInt32(window.bottom));
  // A seed outside the window or on a marked pixel returns the mask as it came.
  if (sx < left || sx >= right || sy < top || sy >= bottom || MaskOn(mask, w, depth, sx, sy)) return mask;
  const SInt32 seed = source[size_t(sy * w + sx)];
  const SInt32 low = std::max(0, seed - tolerance / 2);
  // The tolerance is the width of the whole range, with the odd unit above the seed: 37 reaches 18
  // down and 19 up. The upper end starts from the lower end before it was held at 0. Seed 10 with
  // tolerance 60 gives -20 + 60 = 40, where the clamped value would give 60.
  const SInt32 high = std::min(255, seed - tolerance / 2 + tolerance);
  std::deque<std::pair<SInt32, SInt32>> queue{{sx, sy}};
  // Pixels are marked when they enter the queue, not when they leave it, so none can be queued
  // twice and the loop is sure to end.
  MaskSet(mask, w, depth, sx, sy);
  while (!queue.empty()) {
    // This has to be a copy, since pop_front destroys the element on the next line.
    const auto [x, y] = queue.front();
    queue.pop_front();
    const SInt32 nx[4] = {x - 1, x + 1, x, x};
    const SInt32 ny[4] = {y, y, y - 1, y + 1};
    for (int k = 0; k < 4; ++k) {
      // The window test comes before the source is read, because a neighbour of an edge pixel may
      // have no valid index.
      if (nx[k] < left || nx[k] >= right || ny[k] < top || ny[k] >= bottom) continue;
      const SInt32 v = source[size_t(ny[k] * w + nx[k])];
      // Pixels marked beforehand act as walls: the fill neither enters them nor passes through
      // them.
      if (v < low || v > high || MaskOn(mask, w, depth, nx[k], ny[k])) continue;
      MaskSet(mask, w, depth, nx[k], ny[k]);
      queue.push_back({nx[k], ny[k]});
    }
  }
  return mask;
}

// A source of a few levels, so that regions of many shapes form.
Bytes Levels(SInt32 w, SInt32 h, UInt32 seed) {
  Bytes b = RandomBytes(size_t(w) * h, seed);
  // Gives four levels, 0, 60, 120 and 180, each with 0 to 6 added. Neighbouring levels lie 54 to
  // 66 apart, so a small tolerance stays within one level and a large one can join two.
  for (auto& v : b) v = UInt8((v % 4) * 60 + (v % 7));
  return b;
}

class SeedFillTest : public chantest::StoreFixture {};

TEST_F(SeedFillTest, FillsMatchTheReferenceForEveryMaskDepthAndResidency) {
  const SInt32 w = 47, h = 31;
  // CRect takes top, left, bottom, right. The first window is the whole channel, and the second
  // has edges that the fill must not cross.
  const CRect windows[] = {CRect(0, 0, h, w), CRect(3, 5, 25, 40)};
  for (SInt32 depth : {8, 1, 16}) {
    for (bool memory : {true, false}) {
      for (SInt32 trial = 0; trial < 6; ++trial) {
        const CRect& window = windows[size_t(trial % 2)];
        // The six trials use tolerances 0, 37, 74, 111, 18 and 55. Only 111, reaching 55 down and
        // 56 up, can cross from one level to the next.
        const SInt32 tolerance = (trial * 37) % 130;
        SCOPED_TRACE(testing::Message() << "depth " << depth << " memory " << memory << " trial " << trial);
        const Bytes source = Levels(w, h, UInt32(trial + depth));
        // A few pixels are marked already.
        Bytes mask(size_t(RowBytes(w, depth)) * h, 0);
        const Bytes marks = RandomBytes(size_t(w) * h, UInt32(100 + trial));
        for (SInt32 i = 0; i < w * h; ++i) {
          if (marks[size_t(i)] < 20) MaskSet(mask, w, depth, i % w, i / w);
        }
        // The seeds run from (10, 6) to (25, 16), so they stay inside the smaller window as well.
        const SInt32 sx = 10 + trial * 3, sy = 6 + trial * 2;
        const SInt32 src = MakeChannel(*store, w, h, 8, source);
        const SInt32 msk = MakeChannel(*store, w, h, depth, mask);
        if (!memory) {
          store->VirtualiseChannel(src);
          store->VirtualiseChannel(msk);
          // The source has 47 * 31 = 1457 bytes and cannot be loaded whole under this limit. A
          // 1-bit mask has just 6 * 31 = 186 bytes and would fit, which is why residency is
          // checked for the source alone.
          tbtest::FailAllocationsOver(256);
        }
        // The store's call answers -1 even when it fills, so the result has to be judged by the
        // mask's bytes.
        EXPECT_EQ(-1, store->SeedFill(window, src, msk, sx, sy, UInt8(tolerance)));
        tbtest::FailAllocationsOver(-1);
        if (!memory) {
          EXPECT_FALSE(store->FindChannel(src)->IsResident());
        }
        EXPECT_EQ(ReferenceFill(source, w, h, mask, depth, window, sx, sy, tolerance), ChannelBytes(msk));
        EXPECT_EQ(source, ChannelBytes(src));
        store->DeleteChannel(src);
        store->DeleteChannel(msk);
      }
    }
  }
}

TEST_F(SeedFillTest, TheToleranceRangeIsHeldAtTheEndsOfTheScale) {
  // Seed 10, tolerance 60: 0 to 40.  Seed 250, tolerance 20: 240 to 255.
  const Bytes low = {30, 0, 10, 40, 41, 5};
  const SInt32 a = MakeChannel(*store, 6, 1, 8, low);
  const SInt32 am = MakeChannel(*store, 6, 1, 8, Bytes(6, 0));
  store->SeedFill(CRect(0, 0, 1, 6), a, am, 2, 0, 60);
  // The 41 is one above the range and stops the fill. The 5 behind it is within the range but
  // cannot be reached.
  EXPECT_EQ((Bytes{255, 255, 255, 255, 0, 0}), ChannelBytes(am));

  const Bytes high = {239, 240, 250, 255, 244, 1};
  const SInt32 b = MakeChannel(*store, 6, 1, 8, high);
  const SInt32 bm = MakeChannel(*store, 6, 1, 8, Bytes(6, 0));
  store->SeedFill(CRect(0, 0, 1, 6), b, bm, 2, 0, 20);
  // The range would run to 240 + 20 = 260 and is held at 255. The 239 on the left is one below it
  // and stays unmarked.
  EXPECT_EQ((Bytes{0, 255, 255, 255, 255, 0}), ChannelBytes(bm));

  // Tolerance 0: exactly the seed's value.
  const Bytes exact = {7, 7, 8, 7, 7, 7};
  const SInt32 c = MakeChannel(*store, 6, 1, 8, exact);
  const SInt32 cm = MakeChannel(*store, 6, 1, 8, Bytes(6, 0));
  store->SeedFill(CRect(0, 0, 1, 6), c, cm, 0, 0, 0);
  // The 8 separates the seed from the three equal values beyond it, so they stay unmarked although
  // they match.
  EXPECT_EQ((Bytes{255, 255, 0, 0, 0, 0}), ChannelBytes(cm));
}

TEST_F(SeedFillTest, AMarkedSeedOrAnUnusableSourceMarksNothing) {
  const SInt32 src = MakeChannel(*store, 4, 4, 8, Bytes(16, 9));
  Bytes mask(16, 0);
  mask[5] = 255;  // the seed (1, 1)
  const SInt32 msk = MakeChannel(*store, 4, 4, 8, mask);
  // The source is the same value everywhere, so a fill that ignored the marked seed would flood
  // the whole mask.
  store->SeedFill(CRect(0, 0, 4, 4), src, msk, 1, 1, 0);
  EXPECT_EQ(mask, ChannelBytes(msk));
  // Seeds outside the window, unknown keys, a 16-bit source: nothing.
  store->SeedFill(CRect(0, 0, 2, 2), src, msk, 3, 3, 0);
  store->SeedFill(CRect(0, 0, 4, 4), -1, msk, 0, 0, 0);
  const SInt32 deep = MakeChannel(*store, 4, 4, 16, Bytes(32, 9));
  store->SeedFill(CRect(0, 0, 4, 4), deep, msk, 0, 0, 0);
  // One comparison covers the three calls above, since any of them that marked a pixel would leave
  // a trace in the shared mask.
  EXPECT_EQ(mask, ChannelBytes(msk));
}

class LayerSeedFillTest : public chantest::StoreFixture {
protected:
  void SetUp() override {
    // The base set-up has to run first, because the engine and the channel below are built on the
    // store.
    chantest::StoreFixture::SetUp();
    engine = std::make_unique<FakeEngine>(*store, opstest::Planar(kImageModeGrayScale, 1, 60, 40));
    // A layer of 20 x 12 at (20, 10) of the image.
    layer = &engine->AddLayer(CRect(10, 20, 22, 40), 8);
    source = Levels(20, 12, 3);
    layer->channels.push_back(MakeChannel(*store, 20, 12, 8, source));
    // Set to match the one channel pushed above.
    layer->primaries = 1;
  }
  std::unique_ptr<FakeEngine> engine;
  // Refers to the layer returned by AddLayer. The fixture does not delete it.
  FakeLayer* layer = nullptr;
  Bytes source;
};

TEST_F(LayerSeedFillTest, TheMatteIsMadeAndFilledFromTheLayersOrigin) {
  // The seed is given in image coordinates. The layer starts at (20, 10), so (25, 14) becomes (5,
  // 4) in the layer, the seed used for the reference. With a matte as target the returned id is
  // -1.
  EXPECT_EQ(ChannelID(-1), channelops::SeedFill(*engine, layer, 25, 14, 30, true, false));
  EXPECT_EQ(1, layer->mattesMade);
  ASSERT_GE(layer->matte, 0);
  const Bytes empty(20 * 12, 0);
  EXPECT_EQ(ReferenceFill(source, 20, 12, empty, 8, CRect(0, 0, 12, 20), 5, 4, 30), ChannelBytes(layer->matte));

  // Inverted: the unmarked part is the region.
  store->DeleteChannel(layer->matte);
  layer->matte = -1;
  channelops::SeedFill(*engine, layer, 25, 14, 30, true, true);
  Bytes inverted = ReferenceFill(source, 20, 12, empty, 8, CRect(0, 0, 12, 20), 5, 4, 30);
  // The inversion covers the whole matte after the fill, so the region becomes 0 and everything
  // around it 255.
  for (auto& v : inverted) v = UInt8(255 - v);
  EXPECT_EQ(inverted, ChannelBytes(layer->matte));
}

TEST_F(LayerSeedFillTest, WithoutAMatteANewAlphaChannelIsRecorded) {
  const SInt32 before = engine->Pixels().GetChannelInfoCount();
  const ChannelID id = channelops::SeedFill(*engine, layer, 22, 12, 40, false, false);
  ASSERT_NE(ChannelID(-1), id);
  EXPECT_EQ(before + 1, engine->Pixels().GetChannelInfoCount());
  SChannelInfo* record = engine->Pixels().FindChannel(id);
  ASSERT_NE(nullptr, record);
  // The call returns an id of the image's channel list, not a store key. The record found under
  // that id leads to the key.
  const SInt32 key = record->GetAlphaChannelIndex();
  // The alpha channel has the engine's size; the fill ran in layer
  // coordinates from the seed (2, 2).
  EXPECT_EQ(60, store->GetChannelWidth(key));
  EXPECT_EQ(40, store->GetChannelHeight(key));
  EXPECT_EQ(-1, layer->matte);
  Bytes expected(60 * 40, 0);
  const Bytes filled = ReferenceFill(source, 20, 12, Bytes(20 * 12, 0), 8, CRect(0, 0, 12, 20), 2, 2, 40);
  for (SInt32 y = 0; y < 12; ++y) {
    // The 20 x 12 result is expected in the top left corner of the 60 x 40 channel, not at the
    // layer's place in the image. The remaining pixels stay 0.
    for (SInt32 x = 0; x < 20; ++x) expected[size_t(y * 60 + x)] = filled[size_t(y * 20 + x)];
  }
  EXPECT_EQ(expected, ChannelBytes(key));
}

TEST_F(LayerSeedFillTest, SeedsOutsideTheLayer) {
  // At or beyond the right or bottom edge: nothing.
  EXPECT_EQ(ChannelID(-1), channelops::SeedFill(*engine, layer, 40, 12, 10, true, false));
  EXPECT_EQ(ChannelID(-1), channelops::SeedFill(*engine, layer, 25, 22, 10, true, false));
  EXPECT_EQ(0, layer->mattesMade);
  // Left of and above the layer: held at its first column and row.
  channelops::SeedFill(*engine, layer, 3, 2, 10, true, false);
  EXPECT_EQ(ReferenceFill(source, 20, 12, Bytes(240, 0), 8, CRect(0, 0, 12, 20), 0, 0, 10),
            ChannelBytes(layer->matte));

  layer->imageLayer = false;
  EXPECT_EQ("SeedFill:This is not an image layer",
            opstest::ThrownText([&] { channelops::SeedFill(*engine, layer, 25, 14, 10, true, false); }));
  // A missing layer is answered with -1, while a layer of the wrong kind throws.
  EXPECT_EQ(ChannelID(-1), channelops::SeedFill(*engine, nullptr, 25, 14, 10, true, false));
}

class MaskAdapterTest : public chantest::StoreFixture {};

// The weights add up to 16384, which the shift by 14 divides out again, so white stays exactly
// 255. Adding 8192, half the divisor, rounds to nearest.
UInt8 Luminance(SInt32 r, SInt32 g, SInt32 b) { return UInt8((4915 * r + 9667 * g + 1802 * b + 8192) >> 14); }
UInt8 Threshold(UInt8 v) { return v <= 1 ? 0 : 255; }

TEST_F(MaskAdapterTest, MasksFollowTheLuminanceOfTheColours) {
  const SInt32 w = 33, h = 9;
  std::vector<Bytes> planes;
  std::vector<SInt32> keys;
  for (UInt32 i = 0; i < 4; ++i) {
    planes.push_back(RandomBytes(size_t(w) * h, 60 + i));
    // White, black and near-white pixels among them.
    planes.back()[0] = 255;
    planes.back()[1] = 0;
    planes.back()[2] = 254;
    keys.push_back(MakeChannel(*store, w, h, 8, planes.back()));
  }
  // The same mask serves all the runs, so each adapter has to replace what the one before it left
  // there.
  const SInt32 mask = MakeChannel(*store, w, h, 8, Bytes(size_t(w) * h, 0));
  for (TMaskAdapter adapter : {kMaskAdapterPlain, kMaskAdapterThreshold}) {
    const bool t = adapter == kMaskAdapterThreshold;
    Bytes rgb(size_t(w) * h), cmyk(size_t(w) * h), grey(size_t(w) * h);
    for (size_t i = 0; i < rgb.size(); ++i) {
      // The mask is the inverse of the luminance, so dark colours are marked strongly and white
      // not at all.
      const UInt8 l = UInt8(255 - Luminance(planes[0][i], planes[1][i], planes[2][i]));
      rgb[i] = t ? Threshold(l) : l;
      const SInt32 k = 255 - planes[3][i];
      // The planes hold 255 for no ink. Ink and black are added, held at 255 and turned back into
      // light: plane 200 with black plane 230 gives 55 + 25 = 80 of ink and a value of 175.
      const SInt32 r = 255 - std::min(255, (255 - planes[0][i]) + k);
      const SInt32 g = 255 - std::min(255, (255 - planes[1][i]) + k);
      const SInt32 b = 255 - std::min(255, (255 - planes[2][i]) + k);
      const UInt8 cl = UInt8(255 - Luminance(r, g, b));
      cmyk[i] = t ? Threshold(cl) : cl;
      // A grey channel is taken over without being inverted, unlike the colour cases.
      grey[i] = t ? Threshold(planes[0][i]) : planes[0][i];
    }
    ASSERT_EQ(0, AdaptRGBMask(*store, keys[0], keys[1], keys[2], mask, adapter));
    EXPECT_EQ(rgb, ChannelBytes(mask));
    EXPECT_EQ(0, ChannelBytes(mask)[0]);           // white: 0
    EXPECT_EQ(255, ChannelBytes(mask)[1]);         // black: 255
    EXPECT_EQ(t ? 0 : 1, ChannelBytes(mask)[2]);   // 254: L = 254
    ASSERT_EQ(0, AdaptCMYKMask(*store, keys[0], keys[1], keys[2], keys[3], mask, adapter));
    EXPECT_EQ(cmyk, ChannelBytes(mask));
    ASSERT_EQ(0, AdaptGreyscaleMask(*store, keys[0], mask, adapter));
    EXPECT_EQ(grey, ChannelBytes(mask));
  }
  // No adapter: nothing runs.
  const Bytes before = ChannelBytes(mask);
  // Without an adapter the call still reports success, so callers cannot tell from the result that
  // the mask was left alone.
  EXPECT_EQ(0, AdaptRGBMask(*store, keys[0], keys[1], keys[2], mask, kMaskAdapterNone));
  EXPECT_EQ(before, ChannelBytes(mask));
  EXPECT_EQ(kIEUnknownChannel, AdaptGreyscaleMask(*store, -1, mask, kMaskAdapterPlain));
  const SInt32 deep = MakeChannel(*store, w, h, 16, Bytes(size_t(w) * h * 2, 0));
  EXPECT_EQ(kIEUnsupportedMode, AdaptGreyscaleMask(*store, keys[0], deep, kMaskAdapterPlain));
}

TEST_F(MaskAdapterTest, TheBackgroundConnectedToTheCornerIsFilled) {
  // A white background with a dark ring whose inside is white too: only
  // the outside becomes fully marked.
  const SInt32 w = 9, h = 9;
  Bytes grey(size_t(w) * h, 0);
  for (SInt32 y = 2; y <= 6; ++y) {
    for (SInt32 x = 2; x <= 6; ++x) {
      // Draws the outline of a 5 x 5 square. The 3 x 3 pixels inside it stay 0 like the
      // background, but no 4-connected path leads to them.
      if (x == 2 || x == 6 || y == 2 || y == 6) grey[size_t(y * w + x)] = 200;
    }
  }
  const SInt32 key = MakeChannel(*store, w, h, 8, grey);
  // The mask starts at 77, a value that does not occur in the expected result, so any pixel the
  // adapter failed to write would show.
  const SInt32 mask = MakeChannel(*store, w, h, 8, Bytes(size_t(w) * h, 77));
  ASSERT_EQ(0, AdaptGreyscaleMask(*store, key, mask, kMaskAdapterPlainWithSeedFill));
  // Starts from the plain result: the ring keeps its 200 and the enclosed pixels their 0, and just
  // the outer zeros are raised to 255.
  Bytes expected(grey);
  for (SInt32 y = 0; y < h; ++y) {
    for (SInt32 x = 0; x < w; ++x) {
      const bool inside = x > 2 && x < 6 && y > 2 && y < 6;
      if (grey[size_t(y * w + x)] == 0 && !inside) expected[size_t(y * w + x)] = 255;
    }
  }
  EXPECT_EQ(expected, ChannelBytes(mask));
}

}  // namespace

}  // namespace seedfill_test
