// Transform set-up: which route each pair of profiles and flags takes, the
// refusals, alarm codes and the formatters chosen by format word; and the
// pixel routines' handling of masks, polarity and packings.
#include <cstring>

#include "EngineTestSupport.h"
#include "ProfileBuilder.h"
#include "toolbox/testing.h"

namespace setup_test {

using namespace enginetest;

namespace {

class Setup : public ::testing::Test {
protected:
  void SetUp() override {
    std::vector<unsigned char> b;
    REQUIRE_PROFILE(b, "sRGB.icc");
    srgb = MakeProfile(b);
    srgbBytes = b;
    REQUIRE_PROFILE(b, "compatibleWithAdobeRGB1998.icc");
    adobe = MakeProfile(b);
    REQUIRE_PROFILE(b, "default_cmyk.icc");
    cmyk = MakeProfile(b);
    cmykBytes = b;
    REQUIRE_PROFILE(b, "Gray.icc");
    gray = MakeProfile(b);
  }
  std::unique_ptr<ColorXFormHandler> Make(ColorXFormProfile* in, UInt32 fin, ColorXFormProfile* out, UInt32 fout,
                                          UInt32 flags, int intent = 0, ColorXFormProfile* proof = nullptr) {
    return std::unique_ptr<ColorXFormHandler>(cmsCreateProofingTransform(
        in, fin, out, fout, proof, icRenderingIntent(intent), icRenderingIntent(intent), flags));
  }
  ProfilePtr srgb, adobe, cmyk, gray;
  std::vector<unsigned char> srgbBytes, cmykBytes;
};

using Routine = ColorXFormHandler::TransformRoutine;

TEST_F(Setup, Routes) {
  struct Route {
    const char* what;
    ColorXFormProfile* in;
    UInt32 fin;
    ColorXFormProfile* out;
    UInt32 fout;
    UInt32 flags;
    int intent;
    Routine routine;
    bool table;
    UInt32 flagsAfter;  // bits that must be set after set-up
  };
  const Route routes[] = {
      {"null", srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0x0200, 0, ColorXFormHandler::NULLXFORM, false, 0},
      {"RGB to RGB shortcut", srgb.get(), kRGB8, adobe.get(), kRGB8, 0, 0, ColorXFormHandler::MatrixHandlerXFORM,
       false, 0x0100},
      {"shortcut with compensation: a 33-point table", srgb.get(), kRGB8, adobe.get(), kRGB8, 0x2000, 0,
       ColorXFormHandler::PrecalculatedXFORM, true, 0x2000},
      {"absolute intent: matrix stages, no shortcut", srgb.get(), kRGB8, adobe.get(), kRGB8, 0x0100, 3,
       ColorXFormHandler::NormalXFORM, false, 0x0100},
      {"3 to 4 table", srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0, 0, ColorXFormHandler::PrecalculatedXFORM, true, 0},
      {"4 to 3 table", cmyk.get(), kCMYK8, srgb.get(), kRGB8, 0, 0, ColorXFormHandler::PrecalculatedXFORM, true, 0},
      {"no precalculation", srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0x0100, 1, ColorXFormHandler::NormalXFORM, false,
       0x0100},
      {"grey input: never precalculated", gray.get(), kGray8, srgb.get(), kRGB8, 0, 0, ColorXFormHandler::NormalXFORM,
       false, 0x0100},
      {"CMYK to CMYK: no table for the pair, the pipeline", cmyk.get(), kCMYK8, cmyk.get(), kCMYK8, 0, 0,
       ColorXFormHandler::NormalXFORM, false, 0},
  };
  for (const auto& r : routes) {
    auto h = Make(r.in, r.fin, r.out, r.fout, r.flags, r.intent);
    EXPECT_EQ(r.routine, h->GetTransformRoutine()) << r.what;
    EXPECT_EQ(r.table, h->GetLookUpTableByKey(kPrecalculatedTable) != nullptr) << r.what;
    EXPECT_EQ(r.flagsAfter, h->GetFlags() & r.flagsAfter) << r.what;
  }
  // The pair without a table converts (here: no ink stays no ink, written
  // as ink amounts by the pipeline).
  auto cc = Make(cmyk.get(), kCMYK8, cmyk.get(), kCMYK8, 0);
  UInt8 none[4] = {0, 0, 0, 0}, back[4] = {9, 9, 9, 9};
  ASSERT_EQ(0, cc->Transform(Block(none, 1, 1, 4, 1, kCMYKInterleaved), Block(back, 1, 1, 4, 1, kCMYKInterleaved)));
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), std::vector<int>(back, back + 4));
  // The 33-point table of the RGB pair.
  auto t = Make(srgb.get(), kRGB8, adobe.get(), kRGB8, 0x2000);
  EXPECT_EQ(33, t->GetLookUpTableByKey(kPrecalculatedTable)->GridPoints());
  auto c = Make(cmyk.get(), kCMYK8, srgb.get(), kRGB8, 0);
  EXPECT_EQ(16, c->GetLookUpTableByKey(kPrecalculatedTable)->GridPoints());
  EXPECT_EQ(4, c->GetLookUpTableByKey(kPrecalculatedTable)->InputChannels());
  // Absolute colorimetric through matrix stages uses absolute phases.
  auto abs = Make(srgb.get(), kRGB8, adobe.get(), kRGB8, 0x0100, 3);
  EXPECT_TRUE(abs->GetInputMatrixStage() && abs->GetOutputMatrixStage());
}

TEST_F(Setup, NullTransformLeavesTheDestination) {
  auto h = Make(srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0x0200);
  UInt8 src[3] = {1, 2, 3}, dst[4] = {9, 9, 9, 9};
  ASSERT_EQ(0, h->Transform(Block(src, 1, 1, 3, 1, kRGBInterleaved), Block(dst, 1, 1, 4, 1, kCMYKInterleaved)));
  for (UInt8 v : dst) EXPECT_EQ(9, v);
}

TEST_F(Setup, DeviceLink) {
  std::vector<unsigned char> link = cmykBytes;
  memcpy(&link[12], "link", 4);
  ProfilePtr l = MakeProfile(link);
  auto h = Make(l.get(), kCMYK8, nullptr, kRGB8, 0);
  EXPECT_EQ(ColorXFormHandler::PrecalculatedXFORM, h->GetTransformRoutine());
  EXPECT_EQ(l->GetLUT(EngineSig("A2B0")), h->GetLookUpTableByKey(kPrecalculatedTable));
  EXPECT_EQ(0, h->GetInputPhase());
  try {
    Make(l.get(), kRGB8, nullptr, kRGB8, 0);
    FAIL();
  } catch (const CMismatchedColorSpaceException& e) {
    EXPECT_STREQ("ColorXFormHandler::Initialise/DeviceLink profile mismatch: Colour space mismatch A:[RGB }, B:[CMYK]",
                 e.what());
  }
}

TEST_F(Setup, Refusals) {
  try {
    Make(srgb.get(), kGray8, cmyk.get(), kCMYK8, 0);
    FAIL();
  } catch (const CMismatchedColorSpaceException& e) {
    EXPECT_STREQ("ColorXFormHandler::Initialise/Input profile mismatch: Colour space mismatch A:[GRAY}, B:[RGB ]",
                 e.what());
  }
  try {
    Make(srgb.get(), kRGB8, cmyk.get(), kRGB8, 0);
    FAIL();
  } catch (const CMismatchedColorSpaceException& e) {
    EXPECT_STREQ("ColorXFormHandler::Initialise/Output profile mismatch: Colour space mismatch A:[RGB }, B:[CMYK]",
                 e.what());
  }
  try {
    Make(srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0, 0, adobe.get());
    FAIL();
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("Initialise:Sorry, the proof profile has not previewing capabilities", e.what());
  }
  // A set-up that stops with a status (here: an output profile without one
  // of its colorants) is reported, not handed out half built.
  std::vector<unsigned char> broken = srgbBytes;
  for (size_t i = 132; i + 4 < 132 + 12 * 12; i += 12)
    if (memcmp(&broken[i], "gXYZ", 4) == 0) memcpy(&broken[i], "gXYx", 4);
  ProfilePtr noGreen = MakeProfile(broken);
  try {
    Make(cmyk.get(), kCMYK8, noGreen.get(), kRGB8, 0);
    FAIL();
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("cmsCreateProofingTransform:transform set-up failed with status 2", e.what());
  }
  // An input format the formatters cannot read.
  EXPECT_THROW(Make(srgb.get(), FormatWord(4, 3, 3), cmyk.get(), kCMYK8, 0), CLoggingException);
}

// White/black compensation pins the table's white and black nodes to the
// output's defaults; it needs an 8-bit table between RGB, CMYK or Lab, and
// is refused with one message for everything else.
TEST_F(Setup, WhiteBlackCompensation) {
  const struct {
    ColorXFormProfile* in;
    UInt32 fin;
    ColorXFormProfile* out;
    UInt32 fout;
  } refused[] = {
      {srgb.get(), kRGB16, cmyk.get(), kCMYK16},
      {srgb.get(), kRGB8, cmyk.get(), kCMYK16},
      {cmyk.get(), kCMYK16, srgb.get(), kRGB8},
      {gray.get(), kGray8, srgb.get(), kRGB8},
      {srgb.get(), kRGB8, gray.get(), kGray8},
  };
  for (const auto& r : refused) {
    try {
      Make(r.in, r.fin, r.out, r.fout, 0x2000);
      ADD_FAILURE() << std::hex << r.fin << " -> " << r.fout;
    } catch (const CLoggingException& e) {
      EXPECT_STREQ("Initialise:Black/White compensation needs 8-bit RGB, CMYK or Lab formats on both sides", e.what());
    }
  }
  // 8-bit RGB to CMYK: white gives no ink, black gives full black ink only
  // (the CMYK defaults), written in stored form (255 for no ink).
  auto h = Make(srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0x2000);
  UInt8 rgb[6] = {255, 255, 255, 0, 0, 0}, out[8];
  ASSERT_EQ(0, h->Transform(Block(rgb, 2, 1, 3, 1, kRGBInterleaved), Block(out, 2, 1, 4, 1, kCMYKInterleaved)));
  EXPECT_EQ((std::vector<int>{255, 255, 255, 255, 255, 255, 255, 0}), std::vector<int>(out, out + 8));
  // CMYK to RGB: no ink gives white, full black ink alone gives black.
  auto back = Make(cmyk.get(), kCMYK8, srgb.get(), kRGB8, 0x2000);
  UInt8 inks[8] = {0, 0, 0, 0, 0, 0, 0, 255}, rgbOut[6];
  ColorXFormParamBlock sb = Block(inks, 2, 1, 4, 1, kCMYKInterleaved);
  sb.whiteIsZero = true;
  ASSERT_EQ(0, back->Transform(sb, Block(rgbOut, 2, 1, 3, 1, kRGBInterleaved)));
  EXPECT_EQ((std::vector<int>{255, 255, 255, 0, 0, 0}), std::vector<int>(rgbOut, rgbOut + 6));
}

TEST_F(Setup, AlarmCodesAndDefaults) {
  auto h = Make(srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0x0100);
  h->cmsSetAlarmCodes(255, 0, 128);
  SInt32 r, g, b;
  h->cmsGetAlarmCodes(&r, &g, &b);
  EXPECT_EQ(255, r);
  EXPECT_EQ(0, g);
  EXPECT_EQ(128, b);
  const UInt16 *white, *black;
  SInt32 n;
  ASSERT_TRUE(h->GetWhiteBlackValues(EngineSig("CMYK"), &white, &black, &n));
  EXPECT_EQ(4, n);
  EXPECT_EQ(65535, black[3]);
  EXPECT_EQ(0, white[0] + white[1] + white[2] + white[3]);
  ASSERT_TRUE(h->GetWhiteBlackValues(EngineSig("Lab "), &white, &black, &n));
  EXPECT_EQ(0xFF00, white[0]);
  EXPECT_FALSE(h->GetWhiteBlackValues(EngineSig("GRAY"), &white, &black, &n));
  EXPECT_EQ(65535, h->GetWhiteValues(EngineSig("GRAY"))[0]);
}

TEST_F(Setup, MatrixRouteReadsMaskedChannelsAtTheirPlanes) {
  auto h = Make(srgb.get(), kRGB8, srgb.get(), kRGB8, 0);
  ASSERT_EQ(ColorXFormHandler::MatrixHandlerXFORM, h->GetTransformRoutine());
  // Planar source: channel k at k x 16; only channels 0 and 2 present.
  UInt8 src[48] = {};
  src[0] = 200;
  src[16] = 77;  // channel 1, masked off
  src[32] = 100;
  ColorXFormParamBlock s = Block(src, 1, 1, 1, 1, kRGBPlanarPacking);
  s.planeBytes = 16;
  s.channelMask = 0xA0000000u;
  UInt8 dst[3] = {};
  ColorXFormParamBlock d = Block(dst, 1, 1, 3, 1, kBGRInterleaved);
  ASSERT_EQ(0, h->Transform(s, d));
  // sRGB to itself: what went in comes out, in result order.
  EXPECT_NEAR(200, dst[0], 1);
  EXPECT_EQ(0, dst[1]);
  EXPECT_NEAR(100, dst[2], 1);
}

TEST_F(Setup, TableRoutesMasksAndPolarity) {
  auto toCMYK = Make(srgb.get(), kRGB8, cmyk.get(), kCMYK8, 0);
  auto toRGB = Make(cmyk.get(), kCMYK8, srgb.get(), kRGB8, 0);
  auto general = Make(cmyk.get(), kCMYK8, srgb.get(), kRGB8, 0x0100);
  // Blank CMYK (255 in stored form with whiteIsZero false) is white.
  UInt8 blank[4] = {255, 255, 255, 255}, rgb[3] = {};
  ASSERT_EQ(0, toRGB->Transform(Block(blank, 1, 1, 4, 1, kCMYKInterleaved), Block(rgb, 1, 1, 3, 1, kRGBInterleaved)));
  EXPECT_EQ(255, rgb[0]);
  EXPECT_EQ(255, rgb[1]);
  EXPECT_EQ(255, rgb[2]);
  // The same blank as ink amounts through the general route.
  UInt8 none[4] = {0, 0, 0, 0};
  ASSERT_EQ(0, general->Transform(Block(none, 1, 1, 4, 1, kCMYKInterleaved), Block(rgb, 1, 1, 3, 1, kRGBInterleaved)));
  EXPECT_EQ(255, rgb[0]);
  EXPECT_EQ(255, rgb[2]);
  // RGB white gives no ink: stored CMYK bytes of 255.
  UInt8 white[3] = {255, 255, 255}, ink[4] = {};
  ASSERT_EQ(0, toCMYK->Transform(Block(white, 1, 1, 3, 1, kRGBInterleaved), Block(ink, 1, 1, 4, 1, kCMYKInterleaved)));
  for (UInt8 v : ink) EXPECT_GE(v, 250);
  // Only channel 0 present: (v, 0, 0) is converted, as the full pixel would be.
  UInt8 red[3] = {200, 50, 60}, full[3] = {200, 0, 0};
  UInt8 a[4] = {}, b[4] = {};
  ColorXFormParamBlock s = Block(red, 1, 1, 3, 1, kRGBInterleaved);
  s.channelMask = 0x80000000u;
  ASSERT_EQ(0, toCMYK->Transform(s, Block(a, 1, 1, 4, 1, kCMYKInterleaved)));
  ASSERT_EQ(0, toCMYK->Transform(Block(full, 1, 1, 3, 1, kRGBInterleaved), Block(b, 1, 1, 4, 1, kCMYKInterleaved)));
  EXPECT_EQ(0, memcmp(a, b, 4));
  // Blue first: bytes 2, 1, 0 of the destination take R, G, B.
  UInt8 bgr[3] = {};
  ASSERT_EQ(0, toRGB->Transform(Block(blank, 1, 1, 4, 1, kCMYKInterleaved), Block(bgr, 1, 1, 3, 1, kBGRInterleaved)));
  EXPECT_EQ(255, bgr[0]);
  // A 16-bit source with an 8-bit destination writes one byte per channel.
  auto wide = Make(srgb.get(), kRGB16, cmyk.get(), kCMYK8, 0x0100);
  UInt16 src16[3] = {65535, 65535, 65535};
  UInt8 out8[8];
  memset(out8, 0xAB, sizeof out8);
  ASSERT_EQ(0, wide->Transform(Block(src16, 1, 1, 3, 2, kRGBInterleaved16), Block(out8, 1, 1, 4, 1, kCMYKInterleaved)));
  EXPECT_EQ(0xAB, out8[4]);
}

TEST(Formatters, ChosenByFormatWord) {
  struct Row {
    UInt32 word;
    _cmsFIXFN unroll;
    _cmsFIXFN pack;
  };
  const Row rows[] = {
      {0x4001A, Unroll3Words, Pack3Words},
      {0x4001A | 0x400, Unroll3WordsSwap, Pack3WordsSwap},
      {0x4001A | 0xC00, Unroll3WordsSwapBigEndian, Pack3WordsSwapBigEndian},
      {0x4001A | 0x800, Unroll3WordsBigEndian, Pack3WordsBigEndian},
      {0x60022, Unroll4Words, Pack4Words},
      {kRGB8, Unroll3Bytes, Pack3Bytes},
      {kRGB8 | 0x400, Unroll3BytesSwap, Pack3BytesSwap},
      {kCMYK8 | 0x400, Unroll4BytesSwap, Pack4BytesSwap},
      {kGray8, Unroll1Byte, Pack1Byte},
      {kGray16 | 0x800, Unroll1WordBigEndian, Pack1WordBigEndian},
      {kGray8 | (1 << 7), Unroll2Byte, Pack1ByteAndSkip1},
      {kRGB8 | (1 << 7), Unroll4Bytes, Pack3BytesAndSkip1},
      {kRGB8 | 0x1000, UnrollPlanarBytes, Pack3Bytes},
      {kRGB16 | 0x1800, UnrollPlanarWordsBigEndian, Pack3WordsBigEndian},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.unroll, IdentifyInputFormat(r.word)) << std::hex << r.word;
    EXPECT_EQ(r.pack, DecideOutputUnpackingProcedure(r.word)) << std::hex << r.word;
  }
  EXPECT_EQ(PackNBytes, DecideOutputUnpackingProcedure(FormatWord(0, 8, 1)));
  EXPECT_EQ(Pack6WordsSwap, DecideOutputUnpackingProcedure(FormatWord(0, 6, 2) | 0x400));

  // Refused output words answer null and log one line each.
  tbtest::Reset();
  tbtest::CaptureSystemLog(true);
  for (UInt32 word : {FormatWord(4, 2, 1), FormatWord(4, 5, 2), FormatWord(4, 3, 1) | (2 << 7),
                      FormatWord(6, 4, 1) | (1 << 7), FormatWord(4, 3, 3)})
    EXPECT_EQ(nullptr, DecideOutputUnpackingProcedure(word)) << std::hex << word;
  const auto& log = tbtest::CapturedLog();
  ASSERT_EQ(5u, log.size());
  EXPECT_EQ("DecideOutputUnpackingProcedure:Unknown output format", log[0].text);
  EXPECT_EQ(3, log[0].priority);
  tbtest::Reset();

  try {
    IdentifyInputFormat(kGray8 | (2 << 7));
    FAIL();
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("IdentifyInputFormat:depth of dwInput unsupported colbytes for interleaved", e.what());
  }
  EXPECT_EQ(Unroll2Word, IdentifyInputFormat(FormatWord(4, 2, 2)));
  EXPECT_THROW(IdentifyInputFormat(FormatWord(4, 3, 4) | 0x1000), CLoggingException);
}

TEST(Formatters, BytesAndValues) {
  _cmsFIXINFO info;
  UInt16 v[6] = {0x12FF, 0xABCD, 0x0100, 0x8000, 0x0001, 0xFFFF};
  unsigned char px[12] = {};
  EXPECT_EQ(px + 3, Pack3Bytes(&info, v, px));
  EXPECT_EQ(0x12, px[0]);  // high byte, not rounded
  EXPECT_EQ(0xAB, px[1]);
  EXPECT_EQ(px + 6, Pack6BytesSwap(&info, v, px));
  EXPECT_EQ(0x80, px[0]);  // values 3, 0, 1, 2, 4, 5
  EXPECT_EQ(0x12, px[1]);
  EXPECT_EQ(px + 6, Pack3WordsBigEndian(&info, v, px));
  EXPECT_EQ(0x12, px[0]);
  EXPECT_EQ(0xFF, px[1]);
  unsigned char in[4] = {1, 2, 3, 4};
  UInt16 out[4];
  EXPECT_EQ(in + 4, Unroll4BytesSwap(&info, out, in));
  EXPECT_EQ(0x0404, out[0]);
  EXPECT_EQ(0x0303, out[1]);
  EXPECT_EQ(0x0202, out[2]);
  EXPECT_EQ(0x0101, out[3]);
  // Planar: channel k at k x stride.
  info.inputFormat = kRGB8 | 0x1000;
  info.inputStride = 5;
  unsigned char planes[11] = {10, 0, 0, 0, 0, 20, 0, 0, 0, 0, 30};
  EXPECT_EQ(planes + 1, UnrollPlanarBytes(&info, out, planes));
  EXPECT_EQ(20 * 257, out[1]);
  EXPECT_EQ(30 * 257, out[2]);
}

}  // namespace

namespace {

// Whole buffers (the table route's kernels) and single pixels (the per-pixel
// lookup) agree within one unit, for both table directions.
TEST_F(Setup, WholeBuffersAgreeWithSinglePixels) {
  struct Dir {
    ColorXFormProfile* in;
    UInt32 fin;
    ColorXFormProfile* out;
    UInt32 fout;
    int inCh, outCh;
    ColorXFormPacking pin, pout;
  };
  const Dir dirs[] = {{srgb.get(), kRGB8, cmyk.get(), kCMYK8, 3, 4, kRGBInterleaved, kCMYKInterleaved},
                      {cmyk.get(), kCMYK8, srgb.get(), kRGB8, 4, 3, kCMYKInterleaved, kRGBInterleaved},
                      {srgb.get(), kRGB8, adobe.get(), kRGB8, 3, 3, kRGBInterleaved, kRGBInterleaved}};
  for (const auto& d : dirs) {
    auto h = Make(d.in, d.fin, d.out, d.fout, d.inCh == 3 && d.outCh == 3 ? 0x2000 : 0);
    ASSERT_EQ(ColorXFormHandler::PrecalculatedXFORM, h->GetTransformRoutine());
    const int n = 5000;
    std::vector<UInt8> src(size_t(n * d.inCh)), whole(size_t(n * d.outCh)), single(size_t(n * d.outCh));
    unsigned state = 99;
    for (auto& v : src) v = UInt8((state = state * 1103515245u + 12345u) >> 16);
    ASSERT_EQ(0, h->Transform(Block(src.data(), n, 1, d.inCh, 1, d.pin), Block(whole.data(), n, 1, d.outCh, 1, d.pout)));
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(0, h->Transform(Block(&src[size_t(i * d.inCh)], 1, 1, d.inCh, 1, d.pin),
                                Block(&single[size_t(i * d.outCh)], 1, 1, d.outCh, 1, d.pout)));
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(single[i], whole[i], 1) << "value " << i;
  }
}

}  // namespace

}  // namespace setup_test
