// The bevel relief: the light and the shading of slopes against values
// worked by hand, and the highlight and shadow masks of whole mattes
// against a numpy reference of the height map and shading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "channels/TImageEngineError.h"
#include "compositing/BevelRender.h"
#include "toolbox/testing.h"

namespace {

using Bytes = std::vector<unsigned char>;

// In these cases the angle only turns the horizontal part, whose length stays 222, and the depth
// only sets the vertical part through 1530 / depth: 15.3 at depth 100, 1 at 1530 and 1530 at 1. N2
// is the square of that quotient and Lz is 127.95 times it, both rounded, so a greater depth gives
// a lower light.
TEST(BevelLight, AngleAndDepthGiveTheLight) {
  const BevelLight l = BevelLightFor(0, 100);
  EXPECT_EQ(222, l.Lx);
  EXPECT_EQ(0, l.Ly);
  EXPECT_EQ(1958, l.Lz);  // 15.3 x 127.95 = 1957.6
  EXPECT_EQ(234, l.N2);   // 15.3^2 = 234.09
  const BevelLight flat = BevelLightFor(90, 1530);
  EXPECT_EQ(0, flat.Lx);
  EXPECT_EQ(222, flat.Ly);
  EXPECT_EQ(1, flat.N2);
  EXPECT_EQ(128, flat.Lz);
  const BevelLight steep = BevelLightFor(180, 1);
  EXPECT_EQ(-222, steep.Lx);
  EXPECT_EQ(1530.0 * 1530.0, steep.N2);
  EXPECT_EQ(195764, steep.Lz);  // 1530 x 127.95 = 195763.5, away from zero
}

// Gradients count in 1/256: 3000 / 256 = 11.72. For gx -300, d = -1.17 x 222 + 1958 = 1697.8 over
// sqrt(234 + 1.4) = 15.34 gives 110. Level ground gives 1958 / sqrt(234), about 128, the middle
// value at which neither mask receives anything.
TEST(BevelLight, ShadingOfSlopes) {
  const BevelLight l = BevelLightFor(0, 100);
  struct Case {
    SInt32 gx, gy;
    int highlight, shadow;
  };
  // gx 3000: d = 11.72 x 222 + 1958 = 4559.6 over sqrt(234 + 137.3) =
  // 19.27 gives s 236; gx -300: s 110; gx -3000: d below 0.
  const Case cases[] = {{3000, 0, 218, 0}, {-300, 0, 0, 36}, {-3000, 0, 0, 255}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    // Both start at 1, so an expected 0 proves that BevelShading wrote it.
    unsigned char hi = 1, sh = 1;
    BevelShading(c.gx, c.gy, l, hi, sh);
    EXPECT_EQ(c.highlight, hi) << c.gx;
    EXPECT_EQ(c.shadow, sh) << c.gx;
  }
}

// A matte around a destination of w x h at radius r, and the masks made.
struct BevelCase {
  SInt32 w, h, r;
  double angle;
  SInt32 depth;
};

// The source reaches r pixels before the destination but only r - 1 past it, hence the w + 2r - 1
// by h + 2r - 1 matte.
struct BevelRun {
  effectTileRects rects;
  LongRect source;
  Bytes matte;
  SInt32 rowBytes = 0;
  explicit BevelRun(const BevelCase& c) {
    rects.destination = LongRect(100, 50, 100 + c.h, 50 + c.w);
    source = LongRect(100 - c.r, 50 - c.r, 100 + c.h + c.r - 1, 50 + c.w + c.r - 1);
    // Rounded up to a multiple of 16: w 16 with r 2 needs 19 columns and gets rows of 32 bytes.
    rowBytes = (c.w + 2 * c.r - 1 + 15) & ~15;
    matte.assign(size_t(rowBytes) * size_t(c.h + 2 * c.r - 1), 0);
  }
  // Counts from the corner of the source, so destination pixel (0, 0) is At(r, r).
  unsigned char& At(SInt32 x, SInt32 y) { return matte[size_t(y) * size_t(rowBytes) + size_t(x)]; }
};

TEST(BevelMasks, FlatMattesGiveNoRelief) {
  for (unsigned char v : {0, 255}) {
    const BevelCase c{12, 9, 4, 135, 100};
    BevelRun run(c);
    std::fill(run.matte.begin(), run.matte.end(), v);
    ConvolutionMask* hi = nullptr;
    ConvolutionMask* sh = nullptr;
    ASSERT_EQ(kIENoError, CreateBevelImage(run.rects, run.source, c.r, c.angle, c.depth, run.matte.data(),
                                           run.rowBytes, &hi, &sh));
    // The caller owns the masks handed back; the pointers delete them even when an assertion
    // returns early.
    std::unique_ptr<ConvolutionMask> h(hi), s(sh);
    ASSERT_TRUE(h && s);
    // The masks are read over w - 2 by h - 2 pixels, two fewer than the destination each way.
    for (SInt32 y = 0; y < c.h - 2; ++y)
      for (SInt32 x = 0; x < c.w - 2; ++x) {
        EXPECT_EQ(0, h->Buffer()[y * h->RowBytes() + x]);
        EXPECT_EQ(0, s->Buffer()[y * s->RowBytes() + x]);
      }
  }
}

TEST(BevelMasks, LightFromTheAngleHighlightsTheSlopesFacingIt) {
  // Opaque on the left, clear on the right: the height falls to the right
  // (gx > 0), lit by angle 0 and turned away from angle 180.
  const BevelCase c{20, 6, 3, 0, 100};
  for (double angle : {0.0, 180.0}) {
    BevelRun run(c);
    // The matte is 20 + 6 - 1 = 25 columns wide, so columns 0 to 11 are opaque and the edge falls
    // inside the destination, at its column 9.
    for (SInt32 y = 0; y < c.h + 2 * c.r - 1; ++y)
      for (SInt32 x = 0; x < (c.w + 2 * c.r - 1) / 2; ++x) run.At(x, y) = 255;
    ConvolutionMask* hi = nullptr;
    ConvolutionMask* sh = nullptr;
    ASSERT_EQ(kIENoError,
              CreateBevelImage(run.rects, run.source, c.r, angle, c.depth, run.matte.data(), run.rowBytes, &hi, &sh));
    std::unique_ptr<ConvolutionMask> h(hi), s(sh);
    SInt32 lit = 0, dark = 0;
    // All matte rows are alike, so the first mask row is enough. The bytes are unsigned, so a sum
    // of 0 means that each one is 0.
    for (SInt32 x = 0; x < c.w - 2; ++x) {
      lit += h->Buffer()[x];
      dark += s->Buffer()[x];
    }
    if (angle == 0.0) {
      EXPECT_GT(lit, 0);
      EXPECT_EQ(0, dark);
    } else {
      EXPECT_EQ(0, lit);
      EXPECT_GT(dark, 0);
    }
  }
}

TEST(BevelMasks, EqualTheNumpyHeightMapAndShading) {
  FXTEST_REQUIRE_PYTHON("numpy");
  const BevelCase cases[] = {{16, 12, 2, 135, 100}, {21, 15, 5, 30, 250}, {10, 9, 9, 270, 40},
                             {30, 8, 4, 90, 1000}};
  // The fixed seed gives the same fringes on every run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  for (const BevelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " angle " << c.angle);
    BevelRun run(c);
    // A blob: an opaque disc with a soft random fringe.
    const double cx = (c.w + 2 * c.r) / 2.0, cy = (c.h + 2 * c.r) / 2.0;
    for (SInt32 y = 0; y < c.h + 2 * c.r - 1; ++y)
      for (SInt32 x = 0; x < c.w + 2 * c.r - 1; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        run.At(x, y) = d < cy * 0.6 ? 255 : d < cy ? static_cast<unsigned char>(rng()) : 0;
      }
    // mkstemp writes the final name into the array, which must therefore be writable. The
    // descriptors are closed because the files are reopened by name.
    char in[] = "/tmp/bevel_inXXXXXX";
    char out[] = "/tmp/bevel_outXXXXXX";
    const int fi = mkstemp(in);
    const int fo = mkstemp(out);
    if (fi >= 0) close(fi);
    if (fo >= 0) close(fo);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script reads it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(run.matte.data()), std::streamsize(run.matte.size()));
    std::ostringstream args;
    // The row bytes go along because the file holds the padded rows.
    args << in << " " << out << " " << run.rowBytes << " " << c.w << " " << c.h << " " << c.r << " " << c.angle << " "
         << c.depth;
    std::string script(KELVANE_FX_SCRIPT);
    // The reference script is looked for beside KELVANE_FX_SCRIPT. Without a slash in that path,
    // npos + 1 wraps to 0 and the bare file name remains.
    script = script.substr(0, script.find_last_of('/') + 1) + "bevel_ref.py";
    // RunPython merges standard error into its answer, so an empty string also means no traceback.
    EXPECT_EQ("", fxtest::RunPython(script, args.str()));
    std::ifstream result(out, std::ios::binary);
    const Bytes expected((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    // Removed before the size assertion, which would otherwise leave the files behind when it
    // fails.
    std::remove(in);
    std::remove(out);
    const size_t n = size_t(c.w - 2) * size_t(c.h - 2);
    // The highlight mask comes first and the shadow mask after it, both without row padding: 16 x
    // 12 gives 14 x 10 = 140 bytes each, 280 in all.
    ASSERT_EQ(2 * n, expected.size());

    ConvolutionMask* hi = nullptr;
    ConvolutionMask* sh = nullptr;
    ASSERT_EQ(kIENoError, CreateBevelImage(run.rects, run.source, c.r, c.angle, c.depth, run.matte.data(),
                                           run.rowBytes, &hi, &sh));
    std::unique_ptr<ConvolutionMask> h(hi), s(sh);
    ASSERT_TRUE(h && s);
    SInt32 lit = 0;
    for (SInt32 y = 0; y < c.h - 2; ++y)
      for (SInt32 x = 0; x < c.w - 2; ++x) {
        const size_t at = size_t(y) * size_t(c.w - 2) + size_t(x);
        ASSERT_EQ(expected[at], h->Buffer()[y * h->RowBytes() + x]) << x << "," << y;
        ASSERT_EQ(expected[n + at], s->Buffer()[y * s->RowBytes() + x]) << x << "," << y;
        lit += expected[at];
      }
    // Keeps two wholly black highlight masks from passing as agreement.
    EXPECT_GT(lit, 0);
  }
}

TEST(BevelMasks, EmptyDestinationsAndMissingWorkMemoryGiveNoMasks) {
  const BevelCase c{8, 8, 3, 0, 100};
  BevelRun run(c);
  // A non-null start value, never dereferenced, shows that the call itself sets both pointers to
  // null for an empty destination.
  ConvolutionMask* hi = reinterpret_cast<ConvolutionMask*>(&run);
  ConvolutionMask* sh = hi;
  effectTileRects empty = run.rects;
  empty.destination = LongRect(100, 50, 100, 50);
  EXPECT_EQ(kIENoError, CreateBevelImage(empty, LongRect(97, 47, 102, 52), 3, 0, 100, run.matte.data(), run.rowBytes,
                                         &hi, &sh));
  EXPECT_EQ(nullptr, hi);
  EXPECT_EQ(nullptr, sh);
  tbtest::Reset();
  // The two height buffers come first, then the running sums.
  tbtest::FailNthAllocation(3);
  // Running out of work memory is not reported as an error: the result is still kIENoError, and
  // callers must test the masks for null. EXPECT lets the test go on to the Reset below after a
  // mismatch.
  EXPECT_EQ(kIENoError,
            CreateBevelImage(run.rects, run.source, 3, 0, 100, run.matte.data(), run.rowBytes, &hi, &sh));
  tbtest::Reset();
  EXPECT_EQ(nullptr, hi);
  EXPECT_EQ(nullptr, sh);
}

}  // namespace
