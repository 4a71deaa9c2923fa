// The composite of layer stacks against pixman: layers with mattes, user
// masks and opacities over an opaque background equal pixman's OVER with a8 masks within 2 levels (the
// kernels truncate where pixman rounds); over a transparent background the
// premultiplied results agree within 2 levels.  Every tiling of an image
// gives the same bytes.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/LayerFacts.h"
#include "toolbox/testing.h"

namespace composite_test {

using namespace rendertest;

namespace {

// Calls tbtest::Reset() on both sides of each test, so no test depends on what ran before it. The
// engines and tiles are locals of the test bodies and are already destroyed when TearDown runs.
class CompositeTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// One layer described by functions, so that Build and PixmanComposite are fed from the same source
// and any difference lies in the compositing. The functions take coordinates local to the layer:
// (0, 0) is its top left pixel, even where the bounds begin outside the image.
struct LayerSpec {
  // The order is top, left, bottom, right, so a layer over the whole image is CRect(0, 0, h, w).
  CRect bounds;
  Pattern pixels;
  std::function<unsigned char(int, int)> matte;
  std::function<unsigned char(int, int)> userMask = nullptr;
  double opacity = 1.0;
  // The layer's coverage as the mask readers define it: matte, then the
  // user mask (user x matte / 255 truncated, 0 where the user mask is 0),
  // then the opacity byte (opacity x 255 truncated) x coverage / 255
  // truncated, or rounded when there is no user mask.
  unsigned char Coverage(int x, int y) const {
    // A layer without a matte counts as fully covered.
    int m = matte ? matte(x, y) : 255;
    // The opacity is cut to a whole byte before it meets the coverage: 0.3 x 255 = 76.5 becomes
    // 76, and 0.6 becomes 153.
    const int o = int(opacity * 255.0);
    if (userMask) {
      const int u = userMask(x, y);
      // Both divisions truncate, one after the other, and merging them could change the result.
      // With m = 200, u = 100 and o = 153: 20000 / 255 gives 78, then 78 x 153 / 255 gives 46.
      m = u == 0 ? 0 : u * m / 255;
      return (unsigned char)(o * m / 255);
    }
    // A shortcut only: the rounding below yields the same m for o = 255 and 0 for m = 0.
    if (o == 255 || m == 0) return (unsigned char)m;
    // Rounds m x o / 255 to nearest without dividing. For m = 100 and o = 76, t is 7728, and (7728
    // + 30) >> 8 is 30, where truncating 29.8 would give 29.
    const int t = m * o + 128;
    return (unsigned char)((t + (t >> 8)) >> 8);
  }
};

// Pseudo-random but fixed bytes.
unsigned char Hash(int a, int b, int c) {
  // The arithmetic is unsigned, so negative arguments and overflow wrap in a defined way. The
  // result depends on the arguments alone, so the engine's layers and the reference can each
  // compute it separately and get equal bytes.
  UInt32 h = UInt32(a) * 73856093u ^ UInt32(b) * 19349663u ^ UInt32(c) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return (unsigned char)(h >> 24);
}

// Five layers, listed bottom first, each adding a case: an opaque bottom, a matte on inset bounds,
// a layer starting at negative coordinates that has to be clipped to the image, matte with user
// mask and opacity together, and opacity alone, which takes the rounding branch of Coverage.
// Bounds scale with w and h, so the same stack serves several image sizes.
std::vector<LayerSpec> Stack(int w, int h) {
  return {
      {CRect(0, 0, h, w), [](int p, int x, int y) { return Hash(p, x, y); }, nullptr},
      {CRect(3, 5, h - 2, w - 4), [](int p, int x, int y) { return Hash(p + 7, y, x); },
       [](int x, int y) { return (unsigned char)((x * 13 + y * 29) & 255); }},
      {CRect(-4, -6, h / 2, w / 2), [](int p, int x, int y) { return (unsigned char)(x * 11 + y * 5 + p * 60); },
       [](int x, int y) { return Hash(x, y, 99); }},
      {CRect(1, 8, h - 1, w - 1), [](int p, int x, int y) { return Hash(p + 20, x, y); },
       [](int x, int y) { return (unsigned char)(255 - ((x * 3 + y * 19) & 255)); },
       [](int x, int y) { return (unsigned char)((x + y) % 3 == 0 ? 0 : Hash(x, y, 5)); }, 0.6},
      {CRect(0, 0, h, w / 3), [](int p, int x, int y) { return Hash(p + 40, y, x); }, nullptr, nullptr, 0.3},
  };
}

// pixman's composite of the same stack: x8r8g8b8 layers through a8 mattes,
// OVER, onto an a8r8g8b8 destination (premultiplied).
std::vector<UInt32> PixmanComposite(int w, int h, int planes, const std::vector<LayerSpec>& layers, bool transparent) {
  // In premultiplied ARGB 0 is fully transparent and 0xFFFFFFFF is opaque white, the two
  // backgrounds the engine is tested with.
  std::vector<UInt32> dest(size_t(w) * h, transparent ? 0u : 0xFFFFFFFFu);
  // Pixman draws straight into dest's storage and makes no copy, so the vector must not be resized
  // while d exists.
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, dest.data(), w * 4);
  for (size_t i = 0; i < layers.size(); ++i) {
    const LayerSpec& L = layers[i];
    const int lw = int(L.bounds.Width()), lh = int(L.bounds.Height());
    // These buffers are borrowed by s and m below, so they have to live until both images are
    // released at the end of the iteration.
    std::vector<UInt32> src(size_t(lw) * lh);
    // Pixman wants strides that are multiples of four bytes, so an a8 row of 45 pixels takes 48.
    std::vector<unsigned char> mask(size_t(((lw + 3) / 4) * 4) * lh, 255);
    const int mrb = ((lw + 3) / 4) * 4;
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        const UInt32 r = L.pixels(0, x, y);
        // With one plane the grey value is repeated in all three channels, so the caller can read
        // plane 0 from the red bits in either mode.
        const UInt32 g = planes == 3 ? L.pixels(1, x, y) : r;
        const UInt32 b = planes == 3 ? L.pixels(2, x, y) : r;
        // The bottom layer of an image has no matte: opaque everywhere.
        src[size_t(y * lw + x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
        mask[size_t(y * mrb + x)] = L.Coverage(x, y);
      }
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, lw, lh, src.data(), lw * 4);
    pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, lw, lh, reinterpret_cast<UInt32*>(mask.data()), mrb);
    // The mask scales the source before OVER. Source and mask are read from their own (0, 0); the
    // layer's position enters only as the destination offset, and where that is negative pixman
    // clips to the destination.
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, int(L.bounds.left), int(L.bounds.top), lw, lh);
    pixman_image_unref(s);
    pixman_image_unref(m);
  }
  // Releases only the wrapper; the composited pixels stay in dest.
  pixman_image_unref(d);
  return dest;
}

// Sets up e to hold the given stack. Layers are added in list order, the same order in which
// PixmanComposite draws them, so the first one is the bottom in both.
void Build(CImageEngine& e, PixelMode mode, int planes, int w, int h, const std::vector<LayerSpec>& layers) {
  MakeEngine(e, mode, planes, w, h);
  e.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(true);
  for (const LayerSpec& L : layers) {
    TestLayer* layer = AddLayer(e, L.bounds, L.pixels, L.matte);
    layer->SetOpacity(L.opacity);
    if (L.userMask) {
      // The mask channel is asked for only after this call, so that Fill writes into the channel
      // the layer holds from here on.
      layer->ReplaceMask(nullptr);
      layer->ShowUserMask(true);
      // The user mask has the size of the layer, not of the image, and is filled in the layer's
      // own coordinates.
      Fill(e, layer->GetMaskChannel(), int(L.bounds.Width()), int(L.bounds.Height()), L.userMask);
    }
  }
}

// Renders the whole image as a single tile and compares it pixel by pixel with the reference. The
// ASSERTs leave this function at the first bad pixel, so one failure gives one message and not
// thousands.
void CheckAgainstPixman(PixelMode mode, int planes, bool transparent) {
  // The odd width is no multiple of 4 or 16, so rows end partway through such a group of pixels.
  const int w = 45, h = 23;
  const auto layers = Stack(w, h);
  CImageEngine e;
  Build(e, mode, planes, w, h, layers);
  e.PrivateSetBackgroundTransparent(transparent);
  auto t = Tile(e, CRect(0, 0, h, w));
  e.GetTile(t.get());
  const std::vector<UInt32> ref = PixmanComposite(w, h, planes, layers, transparent);
  // The largest difference met. It is recorded only when all pixels pass, since a failed ASSERT
  // returns before that.
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const UInt32 px = ref[size_t(y * w + x)];
      const int alpha = t->opacityMap()[y * t->getOpacityMapRowbytes() + x];
      // Over white the opacity has to be exactly 255; the tolerance of 2 is for the transparent
      // case.
      if (!transparent) ASSERT_EQ(255, alpha);
      else {
        const int da = std::abs(alpha - int(px >> 24));
        worst = std::max(worst, da);
        ASSERT_LE(da, 2) << x << "," << y;
      }
      for (int p = 0; p < planes; ++p) {
        // Planes 0, 1 and 2 sit at shifts 16, 8 and 0 of the ARGB word.
        const int expected = int((px >> (16 - 8 * p)) & 255);
        int ours = t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x];
        // The tile holds colour that is not multiplied by opacity, while pixman's is, so ours is
        // multiplied here: 200 at alpha 100 becomes 20127 / 255 = 78. At alpha 0 the product is 0,
        // so the colour stored under a fully transparent pixel does not matter.
        if (transparent) ours = (ours * alpha + 127) / 255;
        const int d = std::abs(ours - expected);
        worst = std::max(worst, d);
        ASSERT_LE(d, 2) << "plane " << p << " at " << x << "," << y << " ours " << ours << " pixman " << expected;
      }
    }
  ::testing::Test::RecordProperty("worst", worst);
}

TEST_F(CompositeTest, RgbStackOverWhiteMatchesPixman) { CheckAgainstPixman(kImageModeRGBColor, 3, false); }
TEST_F(CompositeTest, GreyStackOverWhiteMatchesPixman) { CheckAgainstPixman(kImageModeGrayScale, 1, false); }
TEST_F(CompositeTest, RgbStackOverTransparencyMatchesPixmanPremultiplied) {
  CheckAgainstPixman(kImageModeRGBColor, 3, true);
}

// Unlike the comparison with pixman this one has no tolerance: a pixel must not depend on which
// tile it was rendered in or where it lies in that tile.
TEST_F(CompositeTest, EveryTilingGivesTheSameBytes) {
  const int w = 37, h = 19;
  const auto layers = Stack(w, h);
  for (bool transparent : {false, true}) {
    CImageEngine e;
    Build(e, kImageModeRGBColor, 3, w, h, layers);
    e.PrivateSetBackgroundTransparent(transparent);
    auto whole = Tile(e, CRect(0, 0, h, w));
    e.GetTile(whole.get());
    // Width and height of the tiles. 1 x 1 renders each pixel alone; 17 x 7 puts tile edges at
    // columns 17 and 34, off any multiple of 16.
    const int sizes[][2] = {{1, 1}, {5, 3}, {16, 16}, {17, 7}};
    for (const auto& sz : sizes) {
      for (int ty = 0; ty < h; ty += sz[1])
        for (int tx = 0; tx < w; tx += sz[0]) {
          // The last tile of a row or column is cut at the image's edge: with 16 wide tiles over
          // 37 columns the third one is 5 wide.
          const int tw = std::min(sz[0], w - tx), th = std::min(sz[1], h - ty);
          auto t = Tile(e, CRect(ty, tx, ty + th, tx + tw));
          e.GetTile(t.get());
          for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
              // Each tile is addressed through its own planeBytes and rowBytes, as these strides
              // depend on the tile's size.
              for (int p = 0; p < 3; ++p)
                ASSERT_EQ(whole->buffer()[p * whole->planeBytes() + (ty + y) * whole->rowBytes() + tx + x],
                          t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x])
                    << sz[0] << "x" << sz[1] << " at " << tx + x << "," << ty + y;
              ASSERT_EQ(whole->opacityMap()[(ty + y) * whole->getOpacityMapRowbytes() + tx + x],
                        t->opacityMap()[y * t->getOpacityMapRowbytes() + x]);
            }
        }
    }
  }
}

}  // namespace

namespace {

// A clipping group: a base whose matte is either 0 or 255 and a layer
// clipped to it with a graded matte.  With such a base the group equals,
// in pixman terms, the base OVER through its matte and then the clipped
// layer OVER through (its matte x the base's matte).
TEST_F(CompositeTest, ClippingGroupShowsTheClippedLayerOnlyWhereTheBaseIs) {
  const int w = 30, h = 20;
  // Must stay at 0 or 255 only. With a partly covered base, two separate OVER steps would no
  // longer describe the group.
  const auto baseMatte = [](int x, int y) { return (unsigned char)(((x / 4 + y / 3) % 2) ? 255 : 0); };
  const auto clipMatte = [](int x, int y) { return (unsigned char)((x * 9 + y * 7) & 255); };
  const Pattern bottomPixels = [](int p, int x, int y) { return Hash(p, x, y); };
  const Pattern basePixels = [](int p, int x, int y) { return Hash(p + 3, y, x); };
  const Pattern clipPixels = [](int p, int x, int y) { return (unsigned char)(x * 8 + y * 3 + 50 * p); };
  for (bool transparent : {false, true}) {
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, w, h);
    e.PrivateSetBackgroundTransparent(transparent);
    // The bottom layer ends at column 25, so base and clipped layer also meet the bare background
    // there.
    AddLayer(e, CRect(0, 0, h, w), bottomPixels, [](int x, int) { return (unsigned char)(x < 25 ? 255 : 0); });
    AddLayer(e, CRect(2, 2, 18, 26), basePixels, baseMatte);
    // The flag ties this layer to the one added just before it, so the base has to be added first.
    AddLayer(e, CRect(0, 5, 15, 30), clipPixels, clipMatte)->SetGroupWithPreviousState(true);
    auto t = Tile(e, CRect(0, 0, h, w));
    e.GetTile(t.get());

    std::vector<LayerSpec> reference = {
        {CRect(0, 0, h, w), bottomPixels, [](int x, int) { return (unsigned char)(x < 25 ? 255 : 0); }},
        {CRect(2, 2, 18, 26), basePixels, baseMatte},
        // The clipped layer's coverage times the base's, in the clipped
        // layer's own pixels (offset (5, 0) against the base's (2, 2)).
        {CRect(0, 5, 15, 30), clipPixels,
         [&](int x, int y) {
           // Goes from the clipped layer's pixels through image to base coordinates. Clipped (1,
           // 2) is image (6, 2) and base (4, 0), where the matte is 255, so the coverage is
           // clipMatte(1, 2) = 23.
           const int bx = x + 5 - 2, by = y - 2;
           // The range test is needed because baseMatte has an answer outside the base too: (4,
           // -2) would give 255, since -2 / 3 is 0.
           const bool inBase = bx >= 0 && bx < 24 && by >= 0 && by < 16;
           return (unsigned char)(inBase && baseMatte(bx, by) ? clipMatte(x, y) : 0);
         }},
    };
    const std::vector<UInt32> ref = PixmanComposite(w, h, 3, reference, transparent);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const UInt32 px = ref[size_t(y * w + x)];
        const int alpha = t->opacityMap()[y * t->getOpacityMapRowbytes() + x];
        if (transparent) {
          ASSERT_LE(std::abs(alpha - int(px >> 24)), 2) << x << "," << y;
        }
        for (int p = 0; p < 3; ++p) {
          int ours = t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x];
          if (transparent) ours = (ours * alpha + 127) / 255;
          ASSERT_LE(std::abs(ours - int((px >> (16 - 8 * p)) & 255)), 2)
              << (transparent ? "transparent " : "white ") << "plane " << p << " at " << x << "," << y;
        }
      }
  }
}

// Renders the whole image and returns the full colour buffer followed by the opacity map. Results
// can be compared only between engines of the same mode, plane count and size.
std::vector<unsigned char> Bytes(CImageEngine& e, int w, int h) {
  auto t = Tile(e, CRect(0, 0, h, w));
  e.GetTile(t.get());
  std::vector<unsigned char> v(t->buffer(), t->buffer() + t->bytes());
  v.insert(v.end(), t->opacityMap(), t->opacityMap() + t->getOpacityMapSize());
  return v;
}

// Each case compares a group with a plain engine that holds just the layers expected to remain
// visible, byte for byte.
TEST_F(CompositeTest, HiddenBaseHidesItsGroupAndHiddenClippedLayersLeaveTheBase) {
  const int w = 20, h = 10;
  const Pattern a = [](int p, int x, int y) { return Hash(p, x, y); };
  const Pattern b = [](int p, int x, int y) { return Hash(p + 9, x, y); };
  const Pattern c = [](int p, int x, int y) { return Hash(p + 19, x, y); };
  const auto soft = [](int x, int y) { return (unsigned char)((x * 13 + y * 29) & 255); };
  // Builds bottom, base and a clipped layer; `setup` changes base and clip.
  auto build = [&](CImageEngine& e, const std::function<void(TestLayer*, TestLayer*)>& setup) {
    MakeEngine(e, kImageModeRGBColor, 3, w, h);
    e.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(true);
    AddLayer(e, CRect(0, 0, h, w), a);
    TestLayer* base = AddLayer(e, CRect(1, 1, 9, 19), b, soft);
    TestLayer* clip = AddLayer(e, CRect(0, 0, h, w), c, soft);
    clip->SetGroupWithPreviousState(true);
    // Runs last, so the change is made to a finished group.
    setup(base, clip);
  };
  CImageEngine bottomOnly;
  MakeEngine(bottomOnly, kImageModeRGBColor, 3, w, h);
  AddLayer(bottomOnly, CRect(0, 0, h, w), a);
  CImageEngine bottomAndBase;
  MakeEngine(bottomAndBase, kImageModeRGBColor, 3, w, h);
  bottomAndBase.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(true);
  AddLayer(bottomAndBase, CRect(0, 0, h, w), a);
  // The base's opacity is lowered here and in the hidden clip case, which shows that the base is
  // still blended with its own opacity when nothing clipped to it is visible.
  AddLayer(bottomAndBase, CRect(1, 1, 9, 19), b, soft)->SetOpacity(0.5);

  CImageEngine hiddenBase;
  build(hiddenBase, [](TestLayer* base, TestLayer*) { base->Hide(); });
  EXPECT_EQ(Bytes(bottomOnly, w, h), Bytes(hiddenBase, w, h));

  CImageEngine hiddenClip;
  build(hiddenClip, [](TestLayer* base, TestLayer* clip) {
    clip->Hide();
    base->SetOpacity(0.5);
  });
  EXPECT_EQ(Bytes(bottomAndBase, w, h), Bytes(hiddenClip, w, h));

  // A base whose coverage cannot be had is left out; the layer clipped to
  // it then composites as an ordinary layer.
  CImageEngine failedBase;
  build(failedBase, [](TestLayer* base, TestLayer*) { base->SetImageLayerFlag(false); });
  CImageEngine ordinary;
  MakeEngine(ordinary, kImageModeRGBColor, 3, w, h);
  ordinary.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(true);
  AddLayer(ordinary, CRect(0, 0, h, w), a);
  // The same pixels and matte as the clipped layer, but without the grouping flag.
  AddLayer(ordinary, CRect(0, 0, h, w), c, soft);
  EXPECT_EQ(Bytes(ordinary, w, h), Bytes(failedBase, w, h));
}

}  // namespace

namespace {

// Tiles rendered on several threads at once equal those rendered one by
// one (tiles are made and freed under the renderer's shared lock).
TEST_F(CompositeTest, TilesRenderedOnSeveralThreadsEqualSerialOnes) {
  // The image divides evenly into 4 x 3 tiles, so all twelve have the full size.
  const int w = 64, h = 48, size = 16;
  const auto layers = Stack(w, h);
  CImageEngine e;
  Build(e, kImageModeRGBColor, 3, w, h, layers);
  auto whole = Tile(e, CRect(0, 0, h, w));
  e.GetTile(whole.get());
  std::vector<CRect> rects;
  for (int y = 0; y < h; y += size)
    for (int x = 0; x < w; x += size) rects.emplace_back(y, x, y + size, x + size);
  std::vector<std::unique_ptr<CTile>> tiles(rects.size());
  // The tiles are made here, before any thread starts, so the threads do nothing but render.
  for (size_t i = 0; i < rects.size(); ++i) tiles[i] = Tile(e, rects[i]);
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([&, t] {
      // Thread t takes tiles t, t + 4 and t + 8, so no tile is written by two threads while they
      // all read the same engine.
      for (size_t i = size_t(t); i < tiles.size(); i += 4) e.GetTile(tiles[i].get());
    });
  // All threads must have finished before the tile buffers are read.
  for (auto& t : pool) t.join();
  for (size_t i = 0; i < rects.size(); ++i)
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          ASSERT_EQ(whole->buffer()[p * whole->planeBytes() + (int(rects[i].top) + y) * whole->rowBytes() +
                                    int(rects[i].left) + x],
                    tiles[i]->buffer()[p * tiles[i]->planeBytes() + y * tiles[i]->rowBytes() + x]);
  // Clearing the vector under the lock matters: left to the end of the scope, the tiles would be
  // freed after the lock, which is declared later and so released first.
  const std::lock_guard<std::mutex> lock(render::StoreLock());
  tiles.clear();
}

}  // namespace

}  // namespace composite_test
