// The ColorSync stand-in running on the engine: a world from two profile
// references matches bitmaps of every space the colour transforms use, with
// the result of the engine called directly on the same pixels.
#include <cstring>
#include <random>

#include "EngineTestSupport.h"
#include "colour/engine/ColorSyncMatching.h"
#include "toolbox/ColorSync.h"
#include "toolbox/testing.h"

namespace colorsync_match_test {

using namespace enginetest;

namespace {

// The array reference accepts only literals of four characters plus the terminator, so a signature
// of the wrong length does not compile.
constexpr OSType FourCC(const char (&c)[5]) { return EngineSig(c); }

// Describes one end of a match twice: as the bitmap the matching call sees (space, pixelSize,
// lead) and as the plain samples the engine takes when called directly (format, channels, wide).
// CheckPair() builds bitmaps from the first view, and Direct() uses the second.
struct Side {
  UInt32 space;
  SInt32 pixelSize;
  OSType profile;   // default profile of this colour space
  UInt32 format;    // the engine's format word for the same samples
  int channels;     // samples the engine reads or writes
  int lead;         // alpha bytes before the samples
  bool wide;
};

const Side sideRGB24{cmRGB24Space, 24, FourCC("RGB "), kRGB8, 3, 0, false};
const Side sideRGB32{cmRGB32Space, 32, FourCC("RGB "), kRGB8, 3, 1, false};
const Side sideRGB48{cmRGB48Space, 48, FourCC("RGB "), kRGB16, 3, 0, true};
// The bitmap packs three 5-bit samples into 16 bits, but the engine's format is 8-bit RGB because
// the samples are widened before they reach it. That is also why wide is false.
const Side sideRGB16b{cmRGB16Space, 16, FourCC("RGB "), kRGB8, 3, 0, false};
const Side sideCMYK32{cmCMYK32Space, 32, FourCC("CMYK"), kCMYK8, 4, 0, false};
const Side sideCMYK64{cmCMYK64Space, 64, FourCC("CMYK"), kCMYK16, 4, 0, true};
const Side sideGray8{cmGray8Space, 8, FourCC("GRAY"), kGray8, 1, 0, false};
const Side sideLab24{cmLab24Space, 24, FourCC("Lab "), kLab8, 3, 0, false};
const Side sideLab32{cmLab32Space, 32, FourCC("Lab "), kLab8, 3, 1, false};
const Side sideLab48{cmLab48Space, 48, FourCC("Lab "), kLab16, 3, 0, true};

// Every test starts from a reset toolbox with the engine installed as the matching method. The
// CMYK profile is used as a probe for whether the default profiles are present, before anything is
// installed.
class EngineColorSync : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    CMProfileRef probe = nullptr;
    if (CMGetDefaultProfileBySpace(FourCC("CMYK"), &probe) != noErr) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "default profiles missing (scripts/setup)";
      GTEST_SKIP() << "default profiles not installed (icc-profiles-free, libgs-common)";
    }
    CMCloseProfile(probe);
    InstallEngineMatching();
  }
  // Also runs when SetUp skipped or failed, and after a test that removed the engine itself, so
  // removal has to cope with nothing being installed.
  void TearDown() override { RemoveEngineMatching(); }
};

// Flattening delivers the profile in pieces through a callback. The lambda captures nothing, so
// that it can serve as a plain function pointer, and it reaches the spool through refCon instead.
std::vector<UInt8> ProfileBytesOf(CMProfileRef p) {
  struct Spool {
    std::vector<UInt8> bytes;
  } spool;
  CMFlattenProfile(
      p, 0,
      [](SInt32 command, SInt32* size, void* data, void* refCon) -> OSErr {
        // Only write commands carry profile data; the others are acknowledged without action.
        // Pieces are appended in the order they arrive.
        if (command == cmWriteSpool)
          static_cast<Spool*>(refCon)->bytes.insert(static_cast<Spool*>(refCon)->bytes.end(), static_cast<UInt8*>(data),
                                                    static_cast<UInt8*>(data) + *size);
        return noErr;
      },
      &spool, nullptr);
  return spool.bytes;
}

// The engine called directly on the samples of `src` (already in the
// engine's layout: 8- or 16-bit interleaved, CMYK as ink amounts).
std::vector<UInt16> Direct(const std::vector<UInt8>& inBytes, const std::vector<UInt8>& outBytes, const Side& s,
                           const Side& d, const std::vector<UInt16>& samples, int pixels) {
  // The transform is created from these two profiles, which stay alive until the function returns.
  ProfilePtr pin = MakeProfile(inBytes), pout = MakeProfile(outBytes);
  // The source profile's own rendering intent is used for both intent arguments, so the comparison
  // holds only while a colour world picks its intent the same way.
  const SInt32 intent = pin->GetRenderingIntent();
  // The flag asks for no precalculated table as soon as one side has 16-bit samples. An 8-bit pair
  // is left to the engine's default.
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(
      pin.get(), s.format, pout.get(), d.format, nullptr, icRenderingIntent(intent), icRenderingIntent(intent),
      (s.wide || d.wide) ? UInt32(kXFormNoPrecalc) : 0u));
  // The route actually taken is read back from the handler, because it decides below whether 8-bit
  // CMYK output has to be inverted.
  const bool table = h->GetTransformRoutine() == ColorXFormHandler::PrecalculatedXFORM;
  // Grey travels as three samples per pixel here, so a one-channel side needs buffers and a
  // packing for three.
  const int sc = s.channels == 1 ? 3 : s.channels, dc = d.channels == 1 ? 3 : d.channels;
  auto pack = [](int ch, bool wide) {
    return ch == 4 ? (wide ? kCMYKInterleaved16 : kCMYKInterleaved) : (wide ? kRGBInterleaved16 : kRGBInterleaved);
  };
  // Each side in its own sample size; CMYK as ink amounts on the way in,
  // and out of the table route (which writes it in stored form) inverted.
  std::vector<UInt8> in(size_t(pixels * sc * (s.wide ? 2 : 1))), out(size_t(pixels * dc * (d.wide ? 2 : 1)));
  for (int i = 0; i < pixels * sc; ++i) {
    if (s.wide)
      memcpy(&in[size_t(2 * i)], &samples[size_t(i)], 2);
    else
      in[size_t(i)] = UInt8(samples[size_t(i)]);
  }
  auto sb = Block(in.data(), pixels, 1, sc, s.wide ? 2 : 1, pack(sc, s.wide));
  // Tells the engine that 0 in the source means no ink. It is set on the source block only; the
  // destination's CMYK form is dealt with after the transform.
  sb.whiteIsZero = true;
  auto db = Block(out.data(), pixels, 1, dc, d.wide ? 2 : 1, pack(dc, d.wide));
  EXPECT_EQ(0, h->Transform(sb, db));
  std::vector<UInt16> result(size_t(pixels * dc));
  for (int i = 0; i < pixels * dc; ++i) {
    // The table route's 8-bit CMYK is turned back into ink amounts, so a stored 200 becomes 55 and
    // a stored 255 becomes no ink. Other output is taken as it is.
    if (d.wide)
      memcpy(&result[size_t(i)], &out[size_t(2 * i)], 2);
    else
      result[size_t(i)] = (dc == 4 && table) ? UInt16(255 - out[size_t(i)]) : out[size_t(i)];
  }
  return result;
}

// Fills a random bitmap of space s, matches it through a colour world into space d, and requires
// each sample to equal what Direct() gives for the same pixels. Equality is exact, with no
// tolerance, so both paths must take the same route through the engine.
void CheckPair(const Side& s, const Side& d) {
  SCOPED_TRACE(testing::Message() << std::hex << s.space << " -> " << d.space);
  CMProfileRef ps = nullptr, pd = nullptr;
  ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(s.profile, &ps));
  ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(d.profile, &pd));
  CMWorldRef world = nullptr;
  ASSERT_EQ(noErr, NCWNewColorWorld(&world, ps, pd));

  const int width = 23, height = 7, pixels = width * height;
  // The seed depends only on the two spaces, so a failing pair gets the same pixels on every run.
  std::mt19937 rng(s.space * 31u + d.space);
  // Source samples as the engine reads them (grey replicated, 5-bit widened).
  const int sc = s.channels == 1 ? 3 : s.channels;
  std::vector<UInt16> samples(size_t(pixels * sc));
  const int sBytes = s.pixelSize / 8;
  // Five spare bytes per row make rowBytes differ from width times pixel size. For 24-bit RGB a
  // row is 23 * 3 + 5 = 74 bytes, and code that ignored rowBytes would read the 0xEE filler from
  // the second row on.
  const SInt32 srcRow = width * sBytes + 5;
  std::vector<UInt8> srcImage(size_t(srcRow * height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      UInt8* px = &srcImage[size_t(y * srcRow + x * sBytes)];
      UInt16* v = &samples[size_t((y * width + x) * sc)];
      if (s.space == cmRGB16Space) {
        // The top bit stays clear, leaving 15 bits of colour, and the word is stored high byte
        // first.
        const UInt16 w = UInt16(rng() & 0x7FFF);
        px[0] = UInt8(w >> 8);
        px[1] = UInt8(w);
        for (int k = 0; k < 3; ++k) {
          const int c = (w >> (10 - 5 * k)) & 31;
          // Repeating the top bits at the bottom stretches 5 bits over the full 8-bit range: 31
          // becomes 255 and 16 becomes 132.
          v[k] = UInt16((c << 3) | (c >> 2));
        }
      } else if (s.space == cmGray8Space) {
        px[0] = UInt8(rng());
        // The one grey byte is repeated three times, because Direct() feeds grey to the engine as
        // three equal samples.
        v[0] = v[1] = v[2] = px[0];
      } else {
        for (int k = 0; k < s.channels; ++k) {
          if (s.wide) {
            const UInt16 w = UInt16(rng());
            // The odd row length puts some 16-bit samples at odd addresses, so they are copied
            // bytewise rather than through a UInt16 pointer. The value keeps the machine's own
            // byte order.
            memcpy(px + s.lead + 2 * k, &w, 2);
            v[k] = w;
          } else {
            px[s.lead + k] = UInt8(rng());
            v[k] = px[s.lead + k];
          }
        }
      }
    }
  const int dBytes = d.pixelSize / 8;
  const SInt32 dstRow = width * dBytes + 3;
  // The filler shows up later wherever the match did not write, both in alpha bytes and in the
  // spare bytes at the row's end.
  std::vector<UInt8> dstImage(size_t(dstRow * height), 0x5A);
  CMBitmap sb{reinterpret_cast<char*>(srcImage.data()), width, height, srcRow, s.pixelSize, s.space, 0, 0};
  CMBitmap db{reinterpret_cast<char*>(dstImage.data()), width, height, dstRow, d.pixelSize, d.space, 0, 0};
  ASSERT_EQ(noErr, CWMatchBitmap(world, &sb, nullptr, nullptr, &db));

  // The expected values come from the same two profiles, flattened to bytes and opened again by
  // the engine itself.
  const std::vector<UInt16> want =
      Direct(ProfileBytesOf(ps), ProfileBytesOf(pd), s, d, samples, pixels);
  const int dc = d.channels == 1 ? 3 : d.channels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const UInt8* px = &dstImage[size_t(y * dstRow + x * dBytes)];
      const UInt16* w = &want[size_t((y * width + x) * dc)];
      if (d.space == cmRGB16Space) {
        const UInt16 got = UInt16((px[0] << 8) | px[1]);
        // Packing drops the low three bits of each 8-bit sample, so 255 becomes 31 and 132 becomes
        // 16, the reverse of the widening done for the source.
        const UInt16 expect = UInt16(((w[0] >> 3) << 10) | ((w[1] >> 3) << 5) | (w[2] >> 3));
        ASSERT_EQ(expect, got) << x << "," << y;
      } else if (d.space == cmGray8Space) {
        // Grey output has three samples per pixel in want, and the first is the one the bitmap
        // must hold.
        ASSERT_EQ(w[0], px[0]) << x << "," << y;
      } else {
        for (int k = 0; k < d.channels; ++k) {
          // For wide samples this first value is a placeholder that the copy on the next line
          // replaces in full.
          UInt16 got = px[d.lead + k];
          if (d.wide) memcpy(&got, px + d.lead + 2 * k, 2);
          ASSERT_EQ(w[k], got) << x << "," << y << " channel " << k;
        }
        if (d.lead) {
          ASSERT_EQ(0x5A, px[0]) << "the alpha byte is left alone";
        }
      }
    }
  // Bytes past each row are left alone.
  ASSERT_EQ(0x5A, dstImage[size_t(dstRow - 1)]);
  CWDisposeColorWorld(world);
  CMCloseProfile(ps);
  CMCloseProfile(pd);
}

TEST_F(EngineColorSync, EverySpaceMatchesTheEngine) {
  // Each of the ten layouts occurs both as a source and as a destination. Lab32 to RGB48 and Lab48
  // to RGB24 also mix sample sizes, which makes Direct() ask for no table although one side is
  // 8-bit.
  const std::pair<Side, Side> pairs[] = {
      {sideRGB24, sideCMYK32}, {sideRGB32, sideCMYK32}, {sideCMYK32, sideRGB24}, {sideCMYK32, sideRGB32}, {sideRGB48, sideCMYK64},
      {sideCMYK64, sideRGB48}, {sideRGB16b, sideCMYK32}, {sideCMYK32, sideRGB16b}, {sideGray8, sideRGB24}, {sideRGB24, sideGray8},
      {sideLab24, sideRGB24},  {sideRGB24, sideLab24},  {sideRGB24, sideLab32},  {sideLab32, sideRGB48}, {sideRGB48, sideLab48},
      {sideLab48, sideRGB24},
  };
  // A fatal assertion leaves only CheckPair(), so the remaining pairs are still tried, and the
  // trace message tells which pair failed.
  for (const auto& p : pairs) CheckPair(p.first, p.second);
}

// A blank pixel (no ink at all) becomes the white of the destination's
// space: Lab 100, 0, 0 (8-bit 255, 128, 128; 16-bit 0xFF00, 0x8000,
// 0x8000), RGB 255, grey 255, CMYK no ink; whether one pixel is matched or
// a whole buffer (which takes the table's wide kernels).
TEST_F(EngineColorSync, ABlankPixelBecomesTheDestinationsWhite) {
  // The white field lists the expected samples of one destination pixel, in channel order and in
  // the destination's own sample size.
  struct Case {
    Side s, d;
    std::vector<UInt16> white;
  };
  const Case cases[] = {
      {sideCMYK32, sideLab24, {255, 128, 128}},          {sideCMYK32, sideRGB24, {255, 255, 255}},
      {sideCMYK32, sideGray8, {255}},                     {sideCMYK64, sideLab48, {0xFF00, 0x8000, 0x8000}},
      {sideCMYK64, sideRGB48, {65535, 65535, 65535}},     {sideCMYK64, sideCMYK64, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.s.space << " -> " << c.d.space);
    CMProfileRef ps = nullptr, pd = nullptr;
    ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(c.s.profile, &ps));
    ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(c.d.profile, &pd));
    CMWorldRef world = nullptr;
    ASSERT_EQ(noErr, NCWNewColorWorld(&world, ps, pd));
    for (SInt32 width : {1, 80}) {
      // Blank pixels; in the wide buffer the first pixel carries half cyan.
      const int sBytes = c.s.pixelSize / 8, dBytes = c.d.pixelSize / 8;
      std::vector<UInt8> src(size_t(width * sBytes), 0), dst(size_t(width * dBytes), 0x5A);
      // Sets the last byte of the first cyan sample: index 0 for 8-bit CMYK, index 1 for 16-bit,
      // where it is the high byte on a little-endian machine and gives 0x8000. The wide buffer is
      // therefore not one uniform colour.
      if (width > 1) src[size_t(sBytes / 4) - 1] = 0x80;
      CMBitmap sb{reinterpret_cast<char*>(src.data()), width, 1, width * sBytes, c.s.pixelSize, c.s.space, 0, 0};
      CMBitmap db{reinterpret_cast<char*>(dst.data()), width, 1, width * dBytes, c.d.pixelSize, c.d.space, 0, 0};
      ASSERT_EQ(noErr, CWMatchBitmap(world, &sb, nullptr, nullptr, &db));
      // The inked first pixel of the wide buffer is skipped, as it is not expected to come out
      // white.
      for (SInt32 x = (width > 1 ? 1 : 0); x < width; ++x)
        for (size_t k = 0; k < c.white.size(); ++k) {
          UInt16 got = dst[size_t(x * dBytes) + k];
          if (c.d.wide) memcpy(&got, &dst[size_t(x * dBytes) + 2 * k], 2);
          ASSERT_EQ(c.white[k], got) << "pixel " << x << " channel " << k << " of " << width;
        }
    }
    CWDisposeColorWorld(world);
    CMCloseProfile(ps);
    CMCloseProfile(pd);
  }
}

TEST_F(EngineColorSync, WorldsAndRefusals) {
  CMProfileRef rgb = nullptr, cmyk = nullptr;
  ASSERT_EQ(noErr, CMGetSystemProfile(&rgb));
  ASSERT_EQ(noErr, CMGetDefaultProfileBySpace(FourCC("CMYK"), &cmyk));
  CMWorldRef world = nullptr;
  ASSERT_EQ(noErr, NCWNewColorWorld(&world, rgb, cmyk));
  // A bitmap of the wrong space for the world's profiles, a bad pixel size,
  // different sizes: refused, the destination untouched.
  std::vector<UInt8> src(12, 100), dst(16, 7);
  // The bitmap is consistent in itself, four 8-bit pixels in a row of four bytes, so only its
  // space is at odds with the RGB source profile.
  CMBitmap grey{reinterpret_cast<char*>(src.data()), 4, 1, 4, 8, cmGray8Space, 0, 0};
  CMBitmap out{reinterpret_cast<char*>(dst.data()), 4, 1, 16, 32, cmCMYK32Space, 0, 0};
  EXPECT_NE(noErr, CWMatchBitmap(world, &grey, nullptr, nullptr, &out));
  // The space calls for 24 bits per pixel while the bitmap claims 16, and the error must name the
  // source map.
  CMBitmap odd{reinterpret_cast<char*>(src.data()), 4, 1, 12, 16, cmRGB24Space, 0, 0};
  EXPECT_EQ(cmInvalidSrcMap, CWMatchBitmap(world, &odd, nullptr, nullptr, &out));
  CMBitmap rgbBm{reinterpret_cast<char*>(src.data()), 4, 1, 12, 24, cmRGB24Space, 0, 0};
  // Two by two has the same four pixels and 16 bytes as the valid destination, so comparing pixel
  // counts or buffer sizes would not catch it; width and height have to be compared.
  CMBitmap wide{reinterpret_cast<char*>(dst.data()), 2, 2, 8, 32, cmCMYK32Space, 0, 0};
  EXPECT_EQ(cmInvalidDstMap, CWMatchBitmap(world, &rgbBm, nullptr, nullptr, &wide));
  for (UInt8 v : dst) EXPECT_EQ(7, v);
  // In place: RGB to RGB through an sRGB-to-sRGB world keeps the pixels.
  CMWorldRef same = nullptr;
  ASSERT_EQ(noErr, NCWNewColorWorld(&same, rgb, rgb));
  std::vector<UInt8> px = {10, 200, 30, 255, 255, 255, 0, 0, 0, 128, 64, 32};
  const std::vector<UInt8> before = px;
  CMBitmap inPlace{reinterpret_cast<char*>(px.data()), 4, 1, 12, 24, cmRGB24Space, 0, 0};
  // A null destination makes the match write back into the source bitmap. One step of difference
  // is allowed per sample, since the pixels still pass through a conversion.
  ASSERT_EQ(noErr, CWMatchBitmap(same, &inPlace, nullptr, nullptr, nullptr));
  for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(before[i], px[i], 1) << i;
  CWDisposeColorWorld(same);
  CWDisposeColorWorld(world);
  // A profile the engine cannot set up makes no world.
  std::vector<UInt8> bad = ProfileBytesOf(rgb);
  // The tag table begins at 132, after the 128-byte header and the 4-byte count, with 12 bytes per
  // entry. Renaming the red colorant's entry hides that tag while offsets and sizes stay valid, so
  // the profile still opens and only making the world fails. At most the first 12 entries are
  // searched.
  for (size_t i = 132; i + 4 <= 132 + 12 * 12 && i + 4 <= bad.size(); i += 12)
    if (memcmp(&bad[i], "rXYZ", 4) == 0) memcpy(&bad[i], "rXYx", 4);
  CMProfileLocation loc;
  memset(&loc, 0, sizeof loc);
  loc.locType = cmPtrBasedProfile;
  // The location points at the bytes in bad, which stays in scope until after the profile is
  // closed.
  loc.u.ptrLoc.p = reinterpret_cast<Ptr>(bad.data());
  CMProfileRef broken = nullptr;
  ASSERT_EQ(noErr, CMOpenProfile(&broken, &loc));
  // Starts as a non-null value so that the null found afterwards proves the failed call cleared
  // it.
  CMWorldRef none = reinterpret_cast<CMWorldRef>(1);
  EXPECT_NE(noErr, NCWNewColorWorld(&none, cmyk, broken));
  EXPECT_EQ(nullptr, none);
  CMCloseProfile(broken);
  // Without the engine no world is made.
  RemoveEngineMatching();
  // Both profiles are still open and made a world earlier in this test, so the missing engine is
  // the only thing left to cause the error.
  EXPECT_EQ(cmMethodNotFound, NCWNewColorWorld(&none, rgb, cmyk));
  CMCloseProfile(rgb);
  CMCloseProfile(cmyk);
}

}  // namespace

}  // namespace colorsync_match_test
