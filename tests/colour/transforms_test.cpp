// Colour transforms: the factories and their refusals, the profile cache,
// the grey transform's layouts, and ColorSync conversions in every packing
// they accept, each equal to one plain interleaved match of the same pixels
// made here through ColorSync directly, and that match against LittleCMS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ColourTestSupport.h"
#include "common/OutsideTools.h"
#include "Oracle.h"
#include "colour/ColorSyncCMM.h"
#include "colour/ColorTransforms.h"
#include "colour/engine/ColorSyncMatching.h"
#include "colour/greyscaleCMM.h"
#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "pixels/ColorTransform.h"
#include "toolbox/ColorSync.h"

namespace transforms_test {

using colourtest::ColourTest;
using ::testing::HasSubstr;

namespace {

// Checks colour transforms by converting small blocks of pixels and comparing the bytes with a
// reference worked out another way. Profile bytes come from disk or are built in memory and go to
// MakeCMM, whose result is held for the length of a scope; pixel blocks are then described by
// size, strides and packing and handed to a conversion. Two CMYK forms recur: ink amounts, where 0
// is no ink, and the stored form, which is 255 (or 65535) minus that. The transform cache, the
// shared world pointers, the reported system version and the presence of ColorSync belong to the
// process, so counts are taken relative to a starting value and ColorSync is reported absent last
// in a test.
std::vector<unsigned char> Profile(const std::string& path) { return colourtest::ReadFile(path); }

// A grey profile of our own: header, tag table with 'desc' and a 'kTRC'
// curve of `entries` entries (entry i = i * 257).
std::vector<unsigned char> GreyProfile(UInt32 entries, bool withCurve = true) {
  // The vector starts as the 128-byte header and grows as fields are written, so the total size is
  // unknown until the end.
  std::vector<unsigned char> p(128, 0);
  // Writes a big-endian 32-bit value, as ICC profiles store numbers, and first lengthens the
  // vector with zeros if the four bytes would run past its end.
  auto put32 = [&](size_t at, UInt32 v) {
    if (p.size() < at + 4) p.resize(at + 4, 0);
    p[at] = UInt8(v >> 24), p[at + 1] = UInt8(v >> 16), p[at + 2] = UInt8(v >> 8), p[at + 3] = UInt8(v);
  };
  put32(12, 'mntr');
  put32(16, 'GRAY');
  put32(20, 'XYZ ');
  put32(36, 'acsp');
  const UInt32 tags = withCurve ? 2 : 1;
  put32(128, tags);
  // The tag data starts straight after the table: a 4-byte count at 128, then 12 bytes for each
  // tag. Two tags put 'desc' at 156, one tag at 144.
  const size_t descAt = 132 + 12 * tags;
  put32(132, 'desc');
  put32(136, UInt32(descAt));
  // Sixteen bytes cover what is written at descAt: the type, a zero word, the length 4 and the
  // text 'Grey'. The curve relies on this size, as it begins at descAt + 16.
  put32(140, 16);
  put32(descAt, 'desc');
  put32(descAt + 4, 0);
  put32(descAt + 8, 4);
  put32(descAt + 12, 'Grey');
  if (withCurve) {
    // With two tags the curve begins at 172. A curve of 256 entries takes 12 + 512 = 524 bytes, so
    // the whole profile is 696 bytes long.
    const size_t curveAt = descAt + 16;
    put32(144, 'kTRC');
    put32(148, UInt32(curveAt));
    put32(152, 12 + 2 * entries);
    put32(curveAt, 'curv');
    put32(curveAt + 4, 0);
    put32(curveAt + 8, entries);
    // Makes room for the entries before they are written by plain indexing, which unlike put32
    // does not grow the vector.
    p.resize(curveAt + 12 + 2 * entries, 0);
    for (UInt32 i = 0; i < entries; ++i) {
      // The same byte in both halves gives i * 257, so entry 128 is 0x8080 and entry 255 is 65535.
      // This holds up to 256 entries; beyond that the byte wraps and the ramp starts again from 0.
      p[curveAt + 12 + 2 * i] = UInt8(i);
      p[curveAt + 13 + 2 * i] = UInt8(i);
    }
  }
  // The header's size field has to be written last, when the vector has reached its final length.
  put32(0, UInt32(p.size()));
  return p;
}

// Owns one reference to a transform and gives it back at the end of the scope, also when an
// assertion leaves the test early. It takes over the reference MakeCMM returned and adds none, so
// counts read through RefCount are not disturbed. A null pointer is accepted, since several tests
// expect MakeCMM to answer null.
struct Held {
  explicit Held(ColorTransform* t) : ptr(t) {}
  ~Held() {
    if (ptr) ptr->Release();
  }
  ColorTransform* ptr;
};

// Reads the count through the public interface: AddRef raises it by one, and Release puts it back
// and answers the number left. The caller must hold a reference, or that Release would be the last
// one.
SInt32 RefCount(ColorTransform* t) {
  t->AddRef();
  return t->Release();
}

}  // namespace

TEST_F(ColourTest, FactoryRefusalsAndNulls) {
  // Each row pairs the mode of a source transform with the mode asked for and the exact text of
  // the refusal. The texts differ in small ways between pairs, such as "a RGB" and "an RGB", and
  // are compared in full.
  struct Case {
    PixelMode in, out;
    const char* message;
  } cases[] = {
      {kImageModeDefault, kImageModeRGBColor, "MakeCMM does not support this colourspace."},
      {kImageModeMultichannel, kImageModeRGBColor, "MakeCMM does not support this colourspace."},
      {kImageModeBitmap, kImageModeRGBColor, "Can't make a kImageModeBitmap profile. Something has gone wrong"},
      {kImageModeIndexedColor, kImageModeRGBColor,
       "Can't make a kImageModeIndexedColor profile. Something has gone wrong"},
      {kImageModeGrayScale, kImageModeRGBColor,
       "Can't make a RGB profile from a greyscale ColorTransform. Something has gone wrong"},
      {kImageModeGrayScale, kImageModeCMYKColor,
       "Can't make a CMYK profile from a greyscale ColorTransform. Something has gone wrong"},
      {kImageModeGrayScale, kImageModeLabColor, "MakeCMM sees a colourspace mismatch. Something has gone wrong"},
      {kImageModeRGBColor, kImageModeGrayScale,
       "Can't make a greyscale profile from a RGB ColorTransform. Something has gone wrong"},
      {kImageModeRGBColor, kImageModeCMYKColor,
       "Can't make a CMYK profile from a RGB ColorTransform. Something has gone wrong"},
      {kImageModeRGBColor, kImageModeLabColor, "MakeCMM sees a colourspace mismatch. Something is out of joint"},
      {kImageModeCMYKColor, kImageModeRGBColor,
       "Can't make a RGB profile from a CMYK ColorTransform. Something has gone wrong"},
      {kImageModeCMYKColor, kImageModeGrayScale,
       "Can't make a greyscale profile from a CMYK ColorTransform. Something has gone wrong"},
      {kImageModeLabColor, kImageModeRGBColor,
       "Can't make an RGB profile from a Lab ColorTransform. Something has gone wrong"},
      {kImageModeLabColor, kImageModeCMYKColor,
       "Can't make a CMYK profile from a Lab ColorTransform. Something has gone wrong"},
      {kImageModeLabColor, kImageModeGrayScale,
       "Can't make a greyscale profile from a Lab ColorTransform. Something has gone wrong"},
      {kImageModeLabColor, kImageModeRGB48, "MakeCMM sees a colourspace mismatch. Something is out of joint"},
  };
  for (const Case& c : cases) {
    // The source carries a mode for the factory to look at; no pixels are converted here.
    CProfileOnlyTransform src(c.in);
    try {
      // Should the factory answer a transform instead of throwing, Held releases it before the
      // failure is reported, so that one bad row does not leave a reference behind for the next.
      Held made(MakeCMM(&src, c.out));
      ADD_FAILURE() << c.message;
    } catch (const CException& e) {
      EXPECT_STREQ(c.message, e.what());
      // All of these refusals carry the same error number, -50, so the text is what tells them
      // apart.
      EXPECT_EQ(-50, e.error());
    }
  }
  // A null source and a mode with no transform of its own are answered with null, not with an
  // exception as in the table above. Callers therefore have to handle both ways of failing.
  EXPECT_EQ(nullptr, MakeCMM(nullptr, kImageModeRGBColor));
  EXPECT_EQ(nullptr, MakeCMM(kImageModeLabColor));
  // The cast selects the overload that shares an existing transform; a bare nullptr would not say
  // which pointer type is meant.
  EXPECT_EQ(nullptr, MakeCMM(static_cast<const ColorTransform*>(nullptr)));
  // The form that takes two modes with their profiles throws for indexed and spot colour as the
  // source, even though both profiles are null.
  EXPECT_THROW(Held(MakeCMM(kImageModeIndexedColor, nullptr, kImageModeRGBColor, nullptr)), CException);
  EXPECT_THROW(Held(MakeCMM(kImageModeSpotColor, nullptr, kImageModeRGBColor, nullptr)), CException);
  // A copy of an RGB transform is a ColorSync one; with ColorSync gone, null.
  CProfileOnlyTransform rgb(kImageModeRGBColor);
  Held copy(MakeCMM(&rgb, kImageModeRGBColor));
  ASSERT_NE(nullptr, copy.ptr);
  EXPECT_TRUE(copy.ptr->Valid());
  // From here to the end of the test ColorSync is reported missing, so the checks that need a
  // working copy have to stand above this line.
  ReportColorSyncAbsent();
  EXPECT_EQ(nullptr, MakeCMM(&rgb, kImageModeRGBColor));
  EXPECT_EQ(nullptr, MakeCMM(kImageModeRGBColor));
  try {
    CMProfileRef none = nullptr;
    // The indexed colour check must come ahead of any use of ColorSync: it still throws its own
    // text although ColorSync has just been reported absent.
    ColorSyncCMM::GetDefaultProfileByColorSpace(kImageModeIndexedColor, &none);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_THAT(e.what(), HasSubstr("called when mode is indexed color"));
  }
}

TEST_F(ColourTest, SharingAndTheProfileCache) {
  const std::vector<unsigned char> srgb = Profile(colourtest::SRGBPath());
  KELVANE_REQUIRE_TOOL(!srgb.empty(), "icc-profiles-free");
  Held a(MakeCMM(srgb.data(), SInt32(srgb.size()), kImageModeRGBColor));
  ASSERT_NE(nullptr, a.ptr);
  // The count is taken as a starting value because the cache may hold references of its own
  // besides the one in a. What matters below is the difference.
  const SInt32 count = RefCount(a.ptr);
  Held b(MakeCMM(srgb.data(), SInt32(srgb.size()), kImageModeRGBColor));
  EXPECT_EQ(a.ptr, b.ptr);
  // A hit in the cache hands out one more reference to the same object, so each caller has to
  // release what it was given, even when two callers got the same pointer.
  EXPECT_EQ(count + 1, RefCount(a.ptr));
  Held shared(MakeCMM(static_cast<const ColorTransform*>(a.ptr)));
  EXPECT_EQ(a.ptr, shared.ptr);
  // Another mode, or other bytes with the same key, make their own.
  Held otherMode(MakeCMM(srgb.data(), SInt32(srgb.size()), kImageModeRGB48));
  EXPECT_NE(a.ptr, otherMode.ptr);
  std::vector<unsigned char> swapped = srgb;
  // Two aligned 8-byte runs of a description's text change places: the
  // same exclusive-or of words, and still a profile.
  std::swap_ranges(swapped.begin() + 288, swapped.begin() + 296, swapped.begin() + 296);
  // Equal keys are not enough for a hit; the cache has to tell the two profiles apart by their
  // bytes. If it stopped at the key, this call would answer a.ptr and give the image the wrong
  // profile.
  Held alike(MakeCMM(swapped.data(), SInt32(swapped.size()), kImageModeRGBColor));
  EXPECT_NE(a.ptr, alike.ptr);
  EXPECT_TRUE(alike.ptr->HasProfile());
  // Grey transforms leave the cache with their last holder.
  const std::vector<unsigned char> grey = GreyProfile(256);
  // Counted after the RGB transforms above were made, as they stay alive through the grey checks
  // and are included in this number.
  const SInt32 before = CachedTransformCount();
  {
    Held g(MakeCMM(grey.data(), SInt32(grey.size()), kImageModeGrayScale));
    ASSERT_NE(nullptr, g.ptr);
    // A count of 1 straight after creation means that the caller holds the sole reference; the
    // cache knows a grey transform without keeping it alive.
    EXPECT_EQ(1, RefCount(g.ptr));
    EXPECT_EQ(before + 1, CachedTransformCount());
    // While g is held the cache still finds it, so the same bytes give the same object and no
    // second entry.
    Held again(MakeCMM(grey.data(), SInt32(grey.size()), kImageModeGrayScale));
    EXPECT_EQ(g.ptr, again.ptr);
  }
  // Both holders are gone at the end of the block, again first and then g, and the entry went with
  // the second release.
  EXPECT_EQ(before, CachedTransformCount());
  // The entry has to be gone completely: a stale one left behind would answer these same bytes
  // with a destroyed object. Instead a new transform is made, with a count of 1 and one new entry.
  Held rebuilt(MakeCMM(grey.data(), SInt32(grey.size()), kImageModeGrayScale));
  EXPECT_EQ(1, RefCount(rebuilt.ptr));
  EXPECT_EQ(before + 1, CachedTransformCount());
}

TEST_F(ColourTest, GreyTransformCurveAndLayouts) {
  const std::vector<unsigned char> bytes = GreyProfile(256);
  greyscaleCMM grey(bytes.data(), SInt32(bytes.size()));
  EXPECT_TRUE(grey.Valid());
  SInt32 count = 0;
  ASSERT_NE(nullptr, grey.GetGreyResponseCurve(count));
  EXPECT_EQ(256, count);
  // A profile with the 'desc' tag alone has no response curve, which makes the transform answer
  // false from Valid. It can still be copied and used for conversions below.
  const std::vector<unsigned char> bare = GreyProfile(0, false);
  greyscaleCMM noCurve(bare.data(), SInt32(bare.size()));
  EXPECT_FALSE(noCurve.Valid());
  greyscaleCMM copy(noCurve);
  // A copy of a transform without a curve offers a straight line of 256 entries, entry i being i *
  // 257, so 128 gives 0x8080 and 255 gives 65535.
  const UInt16* identity = copy.GetGreyResponseCurve(count);
  ASSERT_EQ(256, count);
  EXPECT_EQ(0, identity[0]);
  EXPECT_EQ(0x8080, identity[128]);
  EXPECT_EQ(65535, identity[255]);
  // The braces matter: with round brackets the line would declare a function taking a parameter
  // named kImageModeRGBColor, not an object.
  greyscaleCMM fromRGB{CProfileOnlyTransform(kImageModeRGBColor)};
  EXPECT_FALSE(fromRGB.Valid());

  // One grey pixel of value 200 is the source for each layout below. 200 and its complement 55
  // differ from 0, 128, 255 and the filler 0xEE, so each byte of a result shows where it came
  // from.
  unsigned char g = 200;
  ColorXFormParamBlock src;
  src.buffer = &g;
  src.width = src.height = 1;
  src.rowBytes = 1;
  src.packing = kPlanarPacking;
  // Converts the pixel into a buffer of `size` bytes and returns the whole buffer, as ints so that
  // gtest prints numbers. The buffer is filled with 0xEE first, so a byte the conversion skipped
  // shows up as 238.
  auto run = [&](ColorXFormPacking packing, bool whiteIsZero, SInt32 colBytes, SInt32 planeBytes, size_t size) {
    std::vector<unsigned char> out(size, 0xEE);
    ColorXFormParamBlock dst;
    dst.buffer = out.data();
    dst.width = dst.height = 1;
    dst.rowBytes = SInt32(size);
    dst.colBytes = colBytes;
    dst.planeBytes = planeBytes;
    dst.packing = packing;
    dst.whiteIsZero = whiteIsZero;
    EXPECT_EQ(0, noCurve.Convert(src, dst));
    return std::vector<int>(out.begin(), out.end());
  };
  // 200 widens to 200 * 257 = 0xC8C8. Both halves are 0xC8, so the expectation does not depend on
  // byte order.
  EXPECT_EQ((std::vector<int>{0xC8, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8}), run(kRGB16PlanarPacking, false, 2, 2, 6));
  // The leading alpha byte is written as 0, not left alone, and the grey value is repeated in red,
  // green and blue.
  EXPECT_EQ((std::vector<int>{0, 200, 200, 200}), run(kARGBInterleaved, false, 4, 1, 4));
  // Grey goes into black alone. In the stored form 255 is no ink, so cyan, magenta and yellow are
  // 255 and black keeps the grey value 200.
  EXPECT_EQ((std::vector<int>{255, 255, 255, 200}), run(kCMYKPlanarPacking, false, 1, 1, 4));
  // With whiteIsZero the bytes are ink amounts: no ink is 0 and black is 255 - 200 = 55.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 55}), run(kCMYKPlanarPacking, true, 1, 1, 4));
  EXPECT_EQ((std::vector<int>{0, 0, 0, 55}), run(kCMYKInterleaved, true, 4, 1, 4));
  // 16-bit planar CMYK: no ink in cyan, magenta and yellow, K in the
  // destination's convention, just as the 8-bit layouts.
  EXPECT_EQ((std::vector<int>{255, 255, 255, 255, 255, 255, 200, 200}), run(kCMYK16PlanarPacking, false, 2, 2, 8));
  // Here black is 65535 - 200 * 257 = 14135, which is 0x3737, two bytes of 55.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 55, 55}), run(kCMYK16PlanarPacking, true, 2, 2, 8));
  // The grey value becomes lightness, and 128 is the neutral value of a and b. A plane step of 1
  // byte puts the three planes side by side, so one pixel reads as three neighbouring bytes.
  EXPECT_EQ((std::vector<int>{200, 128, 128}), run(kLabPlanarPacking, false, 3, 1, 3));
  // A single-plane destination is accepted and answers 0, yet nothing is written: both bytes still
  // hold the filler. A caller cannot take a result of 0 as proof that pixels were stored.
  EXPECT_EQ((std::vector<int>{0xEE, 0xEE}), run(kPlanarPacking, false, 1, 1, 2));
  ColorXFormParamBlock dst;
  dst.packing = kRGBPlanarPacking;
  // An RGB source cannot be read by the grey transform and is refused by exception, with the
  // failed condition in the text.
  src.packing = kRGBPlanarPacking;
  try {
    noCurve.Convert(src, dst);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_THAT(e.what(), HasSubstr("srcInfo.packing == kRGBPlanarPacking"));
  }
}

namespace {

// One plain interleaved match through ColorSync itself between the default
// profiles of two spaces.
std::vector<unsigned char> PlainMatch(OSType from, OSType to, const std::vector<unsigned char>& pixels, UInt32 srcSpace,
                                      SInt32 srcSize, UInt32 dstSpace, SInt32 dstSize, SInt32 count) {
  CMProfileRef a = nullptr, b = nullptr;
  // EXPECT is used throughout because the ASSERT macros return without a value and do not compile
  // in a function that returns a vector.
  EXPECT_EQ(noErr, CMGetDefaultProfileBySpace(from, &a));
  EXPECT_EQ(noErr, CMGetDefaultProfileBySpace(to, &b));
  CMWorldRef world = nullptr;
  EXPECT_EQ(noErr, NCWNewColorWorld(&world, a, b));
  // The pixels are copied because CMBitmap takes a non-const pointer while the parameter is const.
  // Sizes are given in bits, so each destination pixel takes dstSize / 8 bytes.
  std::vector<unsigned char> in = pixels, out(size_t(count) * size_t(dstSize / 8));
  // The pixels are laid out as one row of `count` without padding, whatever shape the tested block
  // has. For 39 pixels of 24 bits the row is 39 * 24 / 8 = 117 bytes.
  CMBitmap s = {reinterpret_cast<char*>(in.data()), count, 1, count * srcSize / 8, srcSize, srcSpace, 0, 0};
  CMBitmap d = {reinterpret_cast<char*>(out.data()), count, 1, count * dstSize / 8, dstSize, dstSpace, 0, 0};
  EXPECT_EQ(noErr, CWMatchBitmap(world, &s, nullptr, nullptr, &d));
  CWDisposeColorWorld(world);
  CMCloseProfile(a);
  CMCloseProfile(b);
  return out;
}

// Fills a block description; strides are in bytes, also for 16-bit samples. The buffer is borrowed
// and must outlive the block. The channel mask keeps its default, and a test that hides a channel
// sets it afterwards.
ColorXFormParamBlock Block(unsigned char* buffer, SInt32 width, SInt32 height, SInt32 rowBytes, SInt32 colBytes,
                           SInt32 planeBytes, ColorXFormPacking packing, bool whiteIsZero = false) {
  ColorXFormParamBlock b;
  b.buffer = buffer;
  b.width = width;
  b.height = height;
  b.rowBytes = rowBytes;
  b.colBytes = colBytes;
  b.planeBytes = planeBytes;
  b.packing = packing;
  b.whiteIsZero = whiteIsZero;
  return b;
}

}  // namespace

TEST_F(ColourTest, ColorSyncConvertInEveryAcceptedPacking) {
  KELVANE_REQUIRE_TOOL(!Profile(colourtest::DefaultCMYKPath()).empty(), "libgs-common");
  constexpr SInt32 W = 13, H = 3, N = W * H;
  // A fixed seed gives the same pixels on each run, because the standard defines the output of
  // mt19937; a failure can be repeated exactly.
  std::mt19937 random(7);
  std::vector<unsigned char> rgb(size_t(N) * 3);
  for (auto& v : rgb) v = static_cast<unsigned char>(random());
  // Reference: ink amounts of one interleaved match.
  const std::vector<unsigned char> inks =
      PlainMatch('RGB ', 'CMYK', rgb, cmRGB24Space, 24, cmCMYK32Space, 32, N);
  Held toCMYK(MakeCMM(kImageModeRGBColor, kImageModeCMYKColor));
  ASSERT_TRUE(toCMYK.ptr && toCMYK.ptr->Valid());
  const ColorTransform& t = *toCMYK.ptr;
  // Compares all pixels with the reference for any layout given by its three strides. Channel 2 of
  // pixel 14 in planar form is in row 1, column 1, at 1 * 13 + 1 * 1 + 2 * 39 = 92. An ASSERT that
  // fails in here ends the lambda but not the test, so `what` is printed to tell which conversion
  // went wrong.
  auto expectInks = [&](const std::vector<unsigned char>& got, SInt32 colBytes, SInt32 planeBytes, SInt32 rowBytes,
                        bool inverted, const char* what) {
    for (SInt32 i = 0; i < N; ++i)
      for (SInt32 k = 0; k < 4; ++k) {
        const int v = got[size_t((i / W) * rowBytes + (i % W) * colBytes + k * planeBytes)];
        ASSERT_EQ(inverted ? 255 - inks[size_t(i * 4 + k)] : inks[size_t(i * 4 + k)], v) << what << " " << i;
      }
  };
  // Planar RGB in, planar CMYK out (stored form: inverted).
  std::vector<unsigned char> planes(size_t(N) * 3);
  // Channel k of pixel i goes to k * N + i, so a plane is N bytes long and N is the plane step
  // passed below.
  for (SInt32 i = 0; i < N; ++i)
    for (SInt32 k = 0; k < 3; ++k) planes[size_t(k * N + i)] = rgb[size_t(i * 3 + k)];
  std::vector<unsigned char> out(size_t(N) * 4);
  ColorXFormParamBlock s = Block(planes.data(), W, H, W, 1, N, kRGBPlanarPacking);
  ColorXFormParamBlock d = Block(out.data(), W, H, W, 1, N, kCMYKPlanarPacking);
  ASSERT_EQ(0, t.Convert(s, d));
  expectInks(out, 1, N, W, true, "planar");
  // Interleaved RGB in, interleaved CMYK holding ink amounts out.
  s = Block(rgb.data(), W, H, W * 3, 3, 1, kRGBInterleaved);
  // Setting whiteIsZero asks for ink amounts, so the output must equal the reference without
  // inverting. The same buffer is reused, which works because each conversion overwrites all N * 4
  // bytes.
  d = Block(out.data(), W, H, W * 4, 4, 1, kCMYKInterleaved, true);
  ASSERT_EQ(0, t.Convert(s, d));
  expectInks(out, 4, 1, W * 4, false, "interleaved");
  // ARGB in, 16-bit... (8-bit interleaved CMYK in the engine's convention).
  std::vector<unsigned char> argb(size_t(N) * 4);
  for (SInt32 i = 0; i < N; ++i) {
    // The alpha byte is set to a value that is neither 0 nor 255. The inks must still equal those
    // of the plain RGB pixels, so any use of alpha in the conversion would show.
    argb[size_t(i * 4)] = 0x55;
    for (SInt32 k = 0; k < 3; ++k) argb[size_t(i * 4 + 1 + k)] = rgb[size_t(i * 3 + k)];
  }
  s = Block(argb.data(), W, H, W * 4, 4, 1, kARGBInterleaved);
  d = Block(out.data(), W, H, W * 4, 4, 1, kCMYKInterleaved);
  ASSERT_EQ(0, t.Convert(s, d));
  expectInks(out, 4, 1, W * 4, true, "argb");
  // A hidden blue channel reads as 0.
  std::vector<unsigned char> noBlue = rgb;
  for (SInt32 i = 0; i < N; ++i) noBlue[size_t(i * 3 + 2)] = 0;
  const std::vector<unsigned char> maskedInks = PlainMatch('RGB ', 'CMYK', noBlue, cmRGB24Space, 24, cmCMYK32Space, 32, N);
  s = Block(planes.data(), W, H, W, 1, N, kRGBPlanarPacking);
  // The mask is read from the top bit down, one bit per channel: the two highest bits leave red
  // and green visible, and blue has its bit clear.
  s.channelMask = 0xC0000000u;
  d = Block(out.data(), W, H, W, 1, N, kCMYKPlanarPacking, true);
  ASSERT_EQ(0, t.Convert(s, d));
  for (SInt32 i = 0; i < N; ++i)
    for (SInt32 k = 0; k < 4; ++k) ASSERT_EQ(maskedInks[size_t(i * 4 + k)], out[size_t(k * N + i)]) << i;
  // 16-bit planar in and out against a 48-to-64-bit match.
  std::vector<unsigned char> rgb48(size_t(N) * 6);
  std::vector<UInt16> planes16(size_t(N) * 3);
  for (SInt32 i = 0; i < N; ++i)
    for (SInt32 k = 0; k < 3; ++k) {
      // Multiplying by 257 spreads the byte over 16 bits, and the low bits added from i make
      // samples that an 8-bit path could not reproduce. A byte of 255 can wrap past 65535, which
      // does no harm because both inputs get the same v.
      const UInt16 v = UInt16(rgb[size_t(i * 3 + k)] * 257 + (i & 7));
      planes16[size_t(k * N + i)] = v;
      std::memcpy(&rgb48[size_t(i * 6 + k * 2)], &v, 2);
    }
  const std::vector<unsigned char> inks16 = PlainMatch('RGB ', 'CMYK', rgb48, cmRGB48Space, 48, cmCMYK64Space, 64, N);
  std::vector<UInt16> out16(size_t(N) * 4);
  s = Block(reinterpret_cast<unsigned char*>(planes16.data()), W, H, W * 2, 2, N * 2, kRGB16PlanarPacking);
  // Row and plane steps are doubled because they count bytes, while the vectors are indexed in
  // samples.
  d = Block(reinterpret_cast<unsigned char*>(out16.data()), W, H, W * 2, 2, N * 2, kCMYK16PlanarPacking);
  ASSERT_EQ(0, t.Convert(s, d));
  for (SInt32 i = 0; i < N; ++i)
    for (SInt32 k = 0; k < 4; ++k) {
      UInt16 ref;
      std::memcpy(&ref, &inks16[size_t(i * 8 + k * 2)], 2);
      // The inversion at 16 bits is from 65535. An 8-bit inversion applied to each half would give
      // the same number, since 65535 - ref flips all bits.
      ASSERT_EQ(65535 - ref, out16[size_t(k * N + i)]) << i;
    }
  // Refused packings throw; nothing is converted.
  s.packing = kRGBInterleaved16;
  EXPECT_THROW(t.Convert(s, d), CException);
  s.packing = kLabPlanarPacking;
  EXPECT_THROW(t.Convert(s, d), CException);
  // The source packing is put back to an accepted one, so that it is now the destination's packing
  // that is refused.
  s.packing = kRGB16PlanarPacking;
  d.packing = kBGRInterleaved;
  try {
    t.Convert(s, d);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_THAT(e.what(), HasSubstr("Called for unrecognised source packing"));
  }
  // Blocks of different sizes convert their common part only.
  std::vector<unsigned char> small(3 * 4, 0xEE);
  s = Block(rgb.data(), W, H, W * 3, 3, 1, kRGBInterleaved);
  d = Block(small.data(), 3, 1, 12, 4, 1, kCMYKInterleaved, true);
  ASSERT_EQ(0, t.Convert(s, d));
  for (SInt32 i = 0; i < 3 * 4; ++i) EXPECT_EQ(inks[size_t(i)], small[size_t(i)]) << i;
}

TEST_F(ColourTest, ColorSyncBackToRGBAndAgainstLittleCMS) {
  const std::vector<unsigned char> srgb = Profile(colourtest::SRGBPath());
  const std::vector<unsigned char> cmyk = Profile(colourtest::DefaultCMYKPath());
  KELVANE_REQUIRE_TOOL(!srgb.empty() && !cmyk.empty(), "icc-profiles-free and libgs-common");
  constexpr SInt32 N = 512;
  std::mt19937 random(11);
  std::vector<unsigned char> rgb(size_t(N) * 3);
  for (auto& v : rgb) v = static_cast<unsigned char>(random());
  Held toCMYK(MakeCMM(kImageModeRGBColor, kImageModeCMYKColor));
  std::vector<unsigned char> inks(size_t(N) * 4);
  ColorXFormParamBlock s = Block(rgb.data(), N, 1, N * 3, 3, 1, kRGBInterleaved);
  // Ink amounts are asked for here because LittleCMS is given and compared with CMYK in that form,
  // without inverting.
  ColorXFormParamBlock d = Block(inks.data(), N, 1, N * 4, 4, 1, kCMYKInterleaved, true);
  ASSERT_EQ(0, toCMYK.ptr->Convert(s, d));
  // The transform under test uses the default profiles while LittleCMS reads these files, so the
  // comparison holds as long as the defaults are the same two profiles.
  const oracle::Profile lrgb(srgb), lcmyk(cmyk);
  const oracle::Transform forward(lrgb, oracle::Fmt::RGB8, lcmyk, oracle::Fmt::CMYK8, 0);
  std::vector<unsigned char> ref(size_t(N) * 4);
  forward.Run(rgb.data(), ref.data(), N);
  // The two CMYK results are compared as colours seen through the CMYK profile, not ink by ink,
  // because different ink mixes can give nearly the same colour.
  std::vector<double> de = oracle::DeltaE(lcmyk, oracle::Fmt::CMYK8, inks.data(), ref.data(), N);
  std::sort(de.begin(), de.end());
  double mean = 0;
  for (double v : de) mean += v / N;
  EXPECT_LE(mean, 1.0);
  // After sorting, index 512 * 99 / 100 = 506 is about the 99th percentile: five values lie above
  // it. A few far-off pixels are tolerated as long as the mean stays at or below 1.
  EXPECT_LE(de[size_t(N * 99 / 100)], 3.0);

  // Back: planar CMYK in the engine's convention to interleaved RGB.
  std::vector<unsigned char> planes(size_t(N) * 4);
  // The inks are turned back into the stored form, which is what a block without whiteIsZero is
  // taken to hold.
  for (SInt32 i = 0; i < N; ++i)
    for (SInt32 k = 0; k < 4; ++k) planes[size_t(k * N + i)] = static_cast<unsigned char>(255 - inks[size_t(i * 4 + k)]);
  Held toRGB(MakeCMM(kImageModeCMYKColor, kImageModeRGBColor));
  std::vector<unsigned char> back(size_t(N) * 3);
  s = Block(planes.data(), N, 1, N, 1, N, kCMYKPlanarPacking);
  d = Block(back.data(), N, 1, N * 3, 3, 1, kRGBInterleaved);
  ASSERT_EQ(0, toRGB.ptr->Convert(s, d));
  const oracle::Transform backward(lcmyk, oracle::Fmt::CMYK8, lrgb, oracle::Fmt::RGB8, 0);
  std::vector<unsigned char> refBack(size_t(N) * 3);
  // LittleCMS starts from the same ink amounts as the transform, not from its own forward result,
  // so differences of the first direction do not add to those measured here.
  backward.Run(inks.data(), refBack.data(), N);
  de = oracle::DeltaE(lrgb, oracle::Fmt::RGB8, back.data(), refBack.data(), N);
  std::sort(de.begin(), de.end());
  mean = 0;
  for (double v : de) mean += v / N;
  EXPECT_LE(mean, 1.0);
  EXPECT_LE(de[size_t(N * 99 / 100)], 3.0);
}

TEST_F(ColourTest, ProfileBytesWithoutAWorldGiveNoTransform) {
  // Bytes that are no profile, and a profile whose matrix tag is missing:
  // neither makes a colour world, so neither is answered nor cached (and so
  // never becomes an image's colour space).
  const std::vector<unsigned char> srgb = Profile(colourtest::SRGBPath());
  KELVANE_REQUIRE_TOOL(!srgb.empty(), "icc-profiles-free");
  std::vector<unsigned char> broken = srgb;
  // Walks up to twelve entries of the tag table, 12 bytes each from offset 132, and stops earlier
  // if the profile is shorter. Changing one letter of the signature hides the red matrix column
  // while all offsets and sizes stay right.
  for (size_t i = 132; i + 4 <= broken.size() && i < 132 + 12 * 12; i += 12)
    if (std::memcmp(&broken[i], "rXYZ", 4) == 0) std::memcpy(&broken[i], "rXYx", 4);
  const std::vector<unsigned char> junk(300, 0x41);
  const SInt32 before = CachedTransformCount();
  const std::vector<unsigned char>* const inputs[] = {&junk, &broken};
  for (const auto* bytes : inputs) {
    // The second round makes sure that a failed attempt left nothing behind: the same bytes must
    // be refused again, with the cache count unchanged.
    for (int round = 0; round < 2; ++round) {
      Held t(MakeCMM(bytes->data(), SInt32(bytes->size()), kImageModeRGBColor));
      EXPECT_EQ(nullptr, t.ptr);
      EXPECT_EQ(before, CachedTransformCount());
    }
  }
  // The same profile intact makes one, which is cached.
  Held good(MakeCMM(srgb.data(), SInt32(srgb.size()), kImageModeRGBColor));
  ASSERT_NE(nullptr, good.ptr);
  EXPECT_TRUE(good.ptr->Valid());
}

TEST_F(ColourTest, SharedWorldsAreMadeOnce) {
  BoinkRGBCMYKColorSyncWorld();
  const CMWorldRef first = gRGBCMYKWorld;
  ASSERT_NE(nullptr, first);
  // The second call has to find the world already made and leave the pointer alone; a new one
  // would strand the first, which other code may be using.
  BoinkRGBCMYKColorSyncWorld();
  EXPECT_EQ(first, gRGBCMYKWorld);
}

// Without a matching engine the shared CMYK-to-RGB world cannot be made:
// every attempt fails (and the next one tries again), but none reads the
// profiles from disk, so colour values converted one by one do not cost a
// profile read each.  Once an engine is there, the world is made from the
// two profiles, read once each, and kept.
TEST_F(ColourTest, SharedWorldWithoutAnEngineReadsNoProfile) {
  KELVANE_REQUIRE_TOOL(!Profile(colourtest::DefaultCMYKPath()).empty(), "libgs-common");
  // The shared world is set aside and the pointer cleared, because a world that is already there
  // would be kept and nothing would be attempted.
  const CMWorldRef kept = gCMYKRGBWorld;
  gCMYKRGBWorld = nullptr;
  RemoveEngineMatching();
  // File reads are counted from here, since earlier tests and set-up may have read profiles
  // already.
  const SInt32 before = tbtest::ColorProfileFilesRead();
  for (int i = 0; i < 3; ++i) {
    BoinkCMYKRGBColorSyncWorld();
    EXPECT_EQ(nullptr, gCMYKRGBWorld);
  }
  EXPECT_EQ(before, tbtest::ColorProfileFilesRead());
  // No failed attempt may block a later one: with the engine back, the next call makes the world
  // and the count rises by two, one for each profile.
  InstallEngineMatching();
  BoinkCMYKRGBColorSyncWorld();
  EXPECT_NE(nullptr, gCMYKRGBWorld);
  EXPECT_EQ(before + 2, tbtest::ColorProfileFilesRead());
  BoinkCMYKRGBColorSyncWorld();
  EXPECT_EQ(before + 2, tbtest::ColorProfileFilesRead());
  // The world made here is disposed of and the earlier one put back. The checks above are all
  // EXPECT, because an ASSERT would leave the test before this point with the shared pointer still
  // changed.
  if (gCMYKRGBWorld) CWDisposeColorWorld(gCMYKRGBWorld);
  gCMYKRGBWorld = kept;
}

namespace {
// The exception text of `f`, or "no exception".
template <class F>
std::string Refusal(F f) {
  try {
    f();
  } catch (const CException& e) {
    return e.what();
  }
  return "no exception";
}
}  // namespace

// The older entry points describe the buffers by pixel size and mode: each
// match equals one plain match of the same pixels through ColorSync, with a
// CMYK destination inverted into the engine's convention (interleaved and
// planar) or left as ink amounts (the remote route).
TEST_F(ColourTest, OlderInterleavedEntryPoints) {
  KELVANE_REQUIRE_TOOL(!Profile(colourtest::DefaultCMYKPath()).empty(), "libgs-common");
  constexpr SInt32 W = 9, H = 2, N = W * H;
  std::mt19937 random(5);
  std::vector<unsigned char> rgb(size_t(N) * 3);
  for (auto& v : rgb) v = static_cast<unsigned char>(random());
  const std::vector<unsigned char> inks = PlainMatch('RGB ', 'CMYK', rgb, cmRGB24Space, 24, cmCMYK32Space, 32, N);
  Held held(MakeCMM(kImageModeRGBColor, kImageModeCMYKColor));
  ASSERT_TRUE(held.ptr && held.ptr->Valid());
  // The older entry points belong to ColorSyncCMM, so the transform is cast down. Casting to a
  // reference throws if the factory made another kind, so the test cannot go on with a null
  // pointer.
  const auto& t = dynamic_cast<const ColorSyncCMM&>(*held.ptr);
  // 24-bit and 32-bit (pad byte first) RGB sources; rows with spare bytes.
  std::vector<unsigned char> rgb32(size_t(N) * 4 + 8, 0x77);
  for (SInt32 y = 0; y < H; ++y)
    for (SInt32 x = 0; x < W; ++x)
      std::memcpy(&rgb32[size_t(y * (W * 4 + 4) + x * 4 + 1)], &rgb[size_t((y * W + x) * 3)], 3);
  for (SInt32 size : {24, 32}) {
    SCOPED_TRACE(size);
    // Three spare bytes make a row of 39 bytes, which is not a multiple of the pixel size, so the
    // destination stride has to be followed as given.
    const SInt32 dstRow = W * 4 + 3;
    std::vector<unsigned char> out(size_t(dstRow * H), 0);
    const unsigned char* src = size == 24 ? rgb.data() : rgb32.data();
    const SInt32 srcRow = size == 24 ? W * 3 : W * 4 + 4;
    ASSERT_EQ(noErr, t.convertInterleaved(src, out.data(), W, H, srcRow, dstRow, size, 32, kImageModeRGBColor,
                                          kImageModeCMYKColor));
    for (SInt32 y = 0; y < H; ++y)
      for (SInt32 i = 0; i < W * 4; ++i)
        ASSERT_EQ(255 - inks[size_t(y * W * 4 + i)], out[size_t(y * dstRow + i)]) << y << " " << i;
    // The remote route leaves the ink amounts as they are, on a system
    // that sends the match to the main task as on one that does not.
    for (SInt32 system : {0x1049, 0x0922}) {
      tbtest::SetGestaltAnswer('sysv', system);
      std::vector<unsigned char> mp(size_t(dstRow * H), 0);
      ASSERT_EQ(noErr, t.convertInterleavedMP(src, mp.data(), W, H, srcRow, dstRow, size, 32, kImageModeRGBColor,
                                              kImageModeCMYKColor));
      for (SInt32 y = 0; y < H; ++y)
        for (SInt32 i = 0; i < W * 4; ++i) ASSERT_EQ(inks[size_t(y * W * 4 + i)], mp[size_t(y * dstRow + i)]);
    }
  }
  // Refusals.
  unsigned char px[16] = {0};
  EXPECT_EQ("ColorSyncCMM::convertInterleaved does not understant srcPixelSize for RGB mode", Refusal([&] {
              t.convertInterleaved(px, px, 1, 1, 4, 4, 16, 32, kImageModeRGBColor, kImageModeCMYKColor);
            }));
  EXPECT_EQ("convertInterleaved:Cannot support this source mode", Refusal([&] {
              t.convertInterleaved(px, px, 1, 1, 4, 4, 24, 32, kImageModeLabColor, kImageModeCMYKColor);
            }));
  EXPECT_EQ("convertInterleaved:Cannot support this mode", Refusal([&] {
              t.convertInterleaved(px, px, 1, 1, 4, 4, 24, 32, kImageModeRGBColor, kImageModeLabColor);
            }));
  EXPECT_EQ("convertInterleavedMP:Cannot support this source mode", Refusal([&] {
              t.convertInterleavedMP(px, px, 1, 1, 4, 4, 8, 32, kImageModeGrayScale, kImageModeCMYKColor);
            }));
  EXPECT_EQ("convertInterleavedMP:Cannot support this mode", Refusal([&] {
              t.convertInterleavedMP(px, px, 1, 1, 4, 4, 24, 32, kImageModeRGBColor, kImageModeLabColor);
            }));
  // A bitmap the world refuses (a 48-bit destination described as 24-bit
  // RGB) answers the match's error and writes nothing.
  std::vector<unsigned char> wide(size_t(N) * 6, 0x33);
  Held rgbWorld(MakeCMM(kImageModeRGBColor));
  const auto& same = dynamic_cast<const ColorSyncCMM&>(*rgbWorld.ptr);
  EXPECT_NE(noErr, same.convertInterleaved(rgb.data(), wide.data(), W, H, W * 3, W * 6, 24, 48, kImageModeRGBColor,
                                           kImageModeRGBColor));
  // The buffer is checked to its full length of six bytes a pixel, since a match that failed
  // halfway would have changed its start.
  for (unsigned char v : wide) ASSERT_EQ(0x33, v);
}

TEST_F(ColourTest, OlderPlanarEntryPoints) {
  const std::vector<unsigned char> lab = Profile("/usr/share/color/icc/ghostscript/lab.icc");
  const std::vector<unsigned char> srgb = Profile(colourtest::SRGBPath());
  KELVANE_REQUIRE_TOOL(!Profile(colourtest::DefaultCMYKPath()).empty() && !lab.empty() && !srgb.empty(),
                       "libgs-common and icc-profiles-free");
  constexpr SInt32 W = 7, H = 3, N = W * H;
  std::mt19937 random(9);
  std::vector<unsigned char> rgb(size_t(N) * 3);
  for (auto& v : rgb) v = static_cast<unsigned char>(random());
  // RGB planes (rows padded) to CMYK planes: the plain match's inks,
  // inverted into the engine's convention.
  const SInt32 row = W + 2, plane = row * H;
  std::vector<unsigned char> planes(size_t(plane) * 3), inverted(size_t(plane) * 3);
  for (SInt32 k = 0; k < 3; ++k)
    for (SInt32 y = 0; y < H; ++y)
      for (SInt32 x = 0; x < W; ++x) {
        planes[size_t(k * plane + y * row + x)] = rgb[size_t((y * W + x) * 3 + k)];
        // The complement of each sample serves as the source when the flag is 1, so both rounds
        // describe the same colours and must give the same inks.
        inverted[size_t(k * plane + y * row + x)] = static_cast<unsigned char>(255 - rgb[size_t((y * W + x) * 3 + k)]);
      }
  const std::vector<unsigned char> inks = PlainMatch('RGB ', 'CMYK', rgb, cmRGB24Space, 24, cmCMYK32Space, 32, N);
  Held toCMYK(MakeCMM(kImageModeRGBColor, kImageModeCMYKColor));
  const auto& t = dynamic_cast<const ColorSyncCMM&>(*toCMYK.ptr);
  for (UInt32 flags : {0u, 1u}) {
    std::vector<unsigned char> out(size_t(plane) * 4, 0);
    // Flag 1 says that the RGB source is inverted. It does not touch the destination: the CMYK
    // planes are expected in the stored form either way.
    ASSERT_EQ(noErr, t.convertPlanar(flags ? inverted.data() : planes.data(), out.data(), W, H, row, plane, row,
                                     plane, 24, 32, kImageModeRGBColor, kImageModeCMYKColor, flags));
    for (SInt32 k = 0; k < 4; ++k)
      for (SInt32 y = 0; y < H; ++y)
        for (SInt32 x = 0; x < W; ++x)
          ASSERT_EQ(255 - inks[size_t((y * W + x) * 4 + k)], out[size_t(k * plane + y * row + x)])
              << "flags " << flags << " plane " << k;
    // The remote-task entry writes nothing.
    std::vector<unsigned char> untouched(size_t(plane) * 4, 0x44);
    // Answering noErr with the buffer still full of 0x44 means that a caller cannot use this entry
    // to obtain pixels.
    EXPECT_EQ(noErr, t.convertPlanarMP(planes.data(), untouched.data(), W, H, row, plane, row, plane, 24, 32,
                                       kImageModeRGBColor, kImageModeCMYKColor, flags));
    for (unsigned char v : untouched) ASSERT_EQ(0x44, v);
  }
  // 48-bit RGB planes (16-bit samples) through the sRGB world to 24-bit RGB
  // planes: the high bytes, within one step.
  Held sameRGB(MakeCMM(kImageModeRGBColor));
  const auto& same = dynamic_cast<const ColorSyncCMM&>(*sameRGB.ptr);
  std::vector<unsigned char> planes16(size_t(plane) * 3 * 2);
  for (SInt32 k = 0; k < 3; ++k)
    for (SInt32 y = 0; y < H; ++y)
      for (SInt32 x = 0; x < W; ++x) {
        // Odd columns get 100 more than the byte repeated. For 200 that is 51500, or 0xC92C, whose
        // high byte is 201; rounding would give 200. The tolerance of one step below covers both
        // ways of coming down to 8 bits.
        const UInt16 v = UInt16(rgb[size_t((y * W + x) * 3 + k)] * 257 + (x & 1) * 100);
        std::memcpy(&planes16[size_t(k * plane * 2 + y * row * 2 + x * 2)], &v, 2);
      }
  std::vector<unsigned char> back(size_t(plane) * 3, 0);
  ASSERT_EQ(noErr, same.convertPlanar(planes16.data(), back.data(), W, H, row * 2, plane * 2, row, plane, 48, 24,
                                      kImageModeRGBColor, kImageModeRGBColor, 0));
  for (SInt32 k = 0; k < 3; ++k)
    for (SInt32 y = 0; y < H; ++y)
      for (SInt32 x = 0; x < W; ++x)
        ASSERT_NEAR(planes[size_t(k * plane + y * row + x)], back[size_t(k * plane + y * row + x)], 1);
  // Lab planes (a and b offset by 128, as the engine keeps them) to RGB
  // planes: LittleCMS's Lab to sRGB of the same values, RGB not inverted.
  std::vector<unsigned char> labPlanes(size_t(plane) * 3), labPixels(size_t(N) * 3);
  for (SInt32 i = 0; i < N; ++i) {
    // Lightness is drawn from 40 to 219 and a and b from 88 to 167, so both stay within 40 steps
    // of the neutral 128.
    labPixels[size_t(i * 3)] = static_cast<unsigned char>(40 + random() % 180);
    labPixels[size_t(i * 3 + 1)] = static_cast<unsigned char>(88 + random() % 80);
    labPixels[size_t(i * 3 + 2)] = static_cast<unsigned char>(88 + random() % 80);
  }
  for (SInt32 k = 0; k < 3; ++k)
    for (SInt32 y = 0; y < H; ++y)
      for (SInt32 x = 0; x < W; ++x) labPlanes[size_t(k * plane + y * row + x)] = labPixels[size_t((y * W + x) * 3 + k)];
  Held fromLab(MakeCMM(kImageModeLabColor, kImageModeRGBColor));
  ASSERT_TRUE(fromLab.ptr && fromLab.ptr->Valid());
  std::vector<unsigned char> rgbPlanes(size_t(plane) * 3, 0);
  ASSERT_EQ(noErr, dynamic_cast<const ColorSyncCMM&>(*fromLab.ptr)
                       .convertPlanar(labPlanes.data(), rgbPlanes.data(), W, H, row, plane, row, plane, 24, 24,
                                      kImageModeLabColor, kImageModeRGBColor, 0));
  std::vector<unsigned char> ours(size_t(N) * 3), ref(size_t(N) * 3);
  for (SInt32 k = 0; k < 3; ++k)
    for (SInt32 y = 0; y < H; ++y)
      for (SInt32 x = 0; x < W; ++x) ours[size_t((y * W + x) * 3 + k)] = rgbPlanes[size_t(k * plane + y * row + x)];
  const oracle::Profile llab(lab), lrgb(srgb);
  const oracle::Transform lcms(llab, oracle::Fmt::Lab8, lrgb, oracle::Fmt::RGB8, 0);
  lcms.Run(labPixels.data(), ref.data(), size_t(N));
  std::vector<double> de = oracle::DeltaE(lrgb, oracle::Fmt::RGB8, ours.data(), ref.data(), size_t(N));
  // The bound applies to the worst pixel, not to a percentile as in the larger comparison, so a
  // single sample in the wrong plane would be likely to fail it.
  EXPECT_LE(*std::max_element(de.begin(), de.end()), 3.0);
  // Refusals.
  unsigned char px[64] = {0};
  // A Lab source goes through the same size check as an RGB one, and the refusal speaks of RGB
  // mode for both.
  EXPECT_EQ("ColorSyncCMM::convertPlanar does not understant srcPixelSize for RGB mode", Refusal([&] {
              t.convertPlanar(px, px, 1, 1, 1, 1, 1, 1, 16, 32, kImageModeLabColor, kImageModeRGBColor, 0);
            }));
  EXPECT_EQ("convertPlanar:cannot support this source mode", Refusal([&] {
              t.convertPlanar(px, px, 1, 1, 1, 1, 1, 1, 8, 32, kImageModeIndexedColor, kImageModeRGBColor, 0);
            }));
  EXPECT_EQ("convertPlanar:Cannot support this destination mode", Refusal([&] {
              t.convertPlanar(px, px, 1, 1, 1, 1, 1, 1, 24, 24, kImageModeRGBColor, kImageModeLabColor, 0);
            }));
  // An empty block is an error code and not an exception: width 0 gives paramErr, so callers have
  // to look at the result as well as catch.
  EXPECT_EQ(paramErr, t.convertPlanar(px, px, 0, 1, 1, 1, 1, 1, 24, 32, kImageModeRGBColor, kImageModeCMYKColor, 0));
}

// The world procedures make a world from a space's default profile to the
// system profile or back, answer 0, and leave their outcome in the record.
TEST_F(ColourTest, WorldRemoteProcedures) {
  KELVANE_REQUIRE_TOOL(!Profile(colourtest::DefaultCMYKPath()).empty(), "libgs-common");
  // The record goes in with the space to use and comes back with the error and the world. The
  // procedure's own answer is null on success too, so it says nothing about the outcome.
  ColorSyncWorldRecord toRGB = {noErr, 'CMYK', nullptr};
  EXPECT_EQ(nullptr, CreateColorSyncWorldRemoteProcedureSrc2System(&toRGB));
  ASSERT_EQ(noErr, toRGB.error);
  ASSERT_NE(nullptr, toRGB.world);
  // No ink through CMYK to RGB is white.
  unsigned char ink[4] = {0, 0, 0, 0}, rgb[3] = {0, 0, 0};
  CMBitmap s = {reinterpret_cast<char*>(ink), 1, 1, 4, 32, cmCMYK32Space, 0, 0};
  CMBitmap d = {reinterpret_cast<char*>(rgb), 1, 1, 3, 24, cmRGB24Space, 0, 0};
  // The result starts at -1 so that noErr afterwards shows that the procedure ran and stored its
  // outcome.
  ColorSyncMatchRecord match = {s, d, toRGB.world, -1};
  tbtest::SetGestaltAnswer('sysv', 0x0922);  // through the main task
  RunColorSyncRemoteProcedure(CWMatchBitmapRemoteProcedure, &match);
  EXPECT_EQ(noErr, match.result);
  EXPECT_EQ((std::vector<int>{255, 255, 255}), std::vector<int>(rgb, rgb + 3));
  // A world handed back in a record belongs to the caller, who has to dispose of it.
  CWDisposeColorWorld(toRGB.world);
  ColorSyncWorldRecord fromRGB = {noErr, 'CMYK', nullptr};
  EXPECT_EQ(nullptr, CreateColorSyncWorldRemoteProcedureSystem2Src(&fromRGB));
  ASSERT_EQ(noErr, fromRGB.error);
  ASSERT_NE(nullptr, fromRGB.world);
  CWDisposeColorWorld(fromRGB.world);
  // A space without a default profile: its error, no world.
  ColorSyncWorldRecord none = {noErr, 'XYZ ', nullptr};
  CreateColorSyncWorldRemoteProcedureSrc2System(&none);
  EXPECT_NE(noErr, none.error);
  EXPECT_EQ(nullptr, none.world);
  // Without ColorSync nothing happens.
  ReportColorSyncAbsent();
  // The record comes back as it went in, so noErr here does not mean that a world was made.
  // Callers have to test the world itself before using it.
  ColorSyncWorldRecord absent = {noErr, 'CMYK', nullptr};
  EXPECT_EQ(nullptr, CreateColorSyncWorldRemoteProcedureSrc2System(&absent));
  EXPECT_EQ(noErr, absent.error);
  EXPECT_EQ(nullptr, absent.world);
}

}  // namespace transforms_test
