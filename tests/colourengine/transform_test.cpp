// Whole transforms of the engine against LittleCMS: both results are taken to
// Lab by LittleCMS and compared (CIE 1976 colour difference).
#include <cstdio>
#include <random>

#include "EngineTestSupport.h"
#include "ProfileBuilder.h"

namespace transform_test {

using namespace enginetest;

namespace {

struct Case {
  const char* name;
  const char* in;
  const char* out;
  int intent;
  UInt32 inFormat8, outFormat8, inFormat16, outFormat16;
  oracle::Fmt lcmsIn8, lcmsOut8, lcmsIn16, lcmsOut16;
  int inChannels, outChannels;
  bool matrixShaper;  // bound 1 everywhere; tables: mean 1, 99th percentile 3
  // Tighter bounds where the tables are read at full precision (0: none):
  // the 99th percentile at 8 bits, the largest difference at 16 bits.
  double p99Of8 = 0, maxOf16 = 0;
};

ColorXFormPacking Packing(int channels, bool wide) {
  if (channels == 4) return wide ? kCMYKInterleaved16 : kCMYKInterleaved;
  return wide ? kRGBInterleaved16 : kRGBInterleaved;
}

// Source pixels: a 17-step grid over every channel, then random pixels.
std::vector<UInt16> SourcePixels(int channels) {
  std::vector<UInt16> px;
  const int steps = 17;
  const int total = int(std::pow(steps, channels == 1 ? 1 : channels));
  for (int n = 0; n < total; ++n) {
    int r = n;
    for (int c = 0; c < (channels == 1 ? 1 : channels); ++c) {
      px.push_back(UInt16(std::min(65535, (r % steps) * 4096)));
      r /= steps;
    }
  }
  std::mt19937 rng(20261214u);
  for (int n = 0; n < 20000; ++n)
    for (int c = 0; c < channels; ++c) px.push_back(UInt16(rng() & 0xFFFF));
  return px;
}

class WholeTransform : public ::testing::TestWithParam<Case> {};

// The engine's buffers: grey is handed over as three equal samples, CMYK as
// stored values (the complement of the ink) at 8 bits through the table
// route, and as ink amounts through the general route.
void RunEngine(const Case& c, bool wide, const std::vector<UInt16>& src, size_t pixels, std::vector<UInt16>& out16,
               std::vector<UInt8>& out8, ColorXFormProfile* pin, ColorXFormProfile* pout) {
  const int inCh = c.inChannels == 1 ? 3 : c.inChannels;
  const UInt32 flags = wide ? UInt32(kXFormNoPrecalc) : 0u;
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(
      pin, wide ? c.inFormat16 : c.inFormat8, pout, wide ? c.outFormat16 : c.outFormat8, nullptr,
      icRenderingIntent(c.intent), icRenderingIntent(c.intent), flags));
  const bool tableRoute = h->GetTransformRoutine() == ColorXFormHandler::PrecalculatedXFORM;
  if (wide) {
    std::vector<UInt16> in(pixels * size_t(inCh));
    for (size_t i = 0; i < pixels; ++i)
      for (int k = 0; k < inCh; ++k) in[i * size_t(inCh) + size_t(k)] = src[i * size_t(c.inChannels) + size_t(c.inChannels == 1 ? 0 : k)];
    out16.assign(pixels * size_t(c.outChannels), 0);
    auto s = Block(in.data(), SInt32(pixels), 1, inCh, 2, Packing(inCh, true));
    auto d = Block(out16.data(), SInt32(pixels), 1, c.outChannels, 2, Packing(c.outChannels, true));
    ASSERT_EQ(0, h->Transform(s, d));
  } else {
    std::vector<UInt8> in(pixels * size_t(inCh));
    for (size_t i = 0; i < pixels; ++i)
      for (int k = 0; k < inCh; ++k) {
        UInt8 v = UInt8(src[i * size_t(c.inChannels) + size_t(c.inChannels == 1 ? 0 : k)] >> 8);
        if (inCh == 4 && tableRoute) v = UInt8(255 - v);
        in[i * size_t(inCh) + size_t(k)] = v;
      }
    out8.assign(pixels * size_t(c.outChannels), 0);
    auto s = Block(in.data(), SInt32(pixels), 1, inCh, 1, Packing(inCh, false));
    auto d = Block(out8.data(), SInt32(pixels), 1, c.outChannels, 1, Packing(c.outChannels, false));
    ASSERT_EQ(0, h->Transform(s, d));
    if (c.outChannels == 4 && tableRoute)
      for (auto& v : out8) v = UInt8(255 - v);
  }
}

void Check(const Case& c, bool wide) {
  std::vector<unsigned char> bin, bout;
  REQUIRE_PROFILE(bin, c.in);
  REQUIRE_PROFILE(bout, c.out);
  ProfilePtr pin = MakeProfile(bin), pout = MakeProfile(bout);
  oracle::Profile lin(bin), lout(bout);
  ASSERT_TRUE(lin.Valid() && lout.Valid());

  const std::vector<UInt16> src = SourcePixels(c.inChannels);
  const size_t pixels = src.size() / size_t(c.inChannels);
  std::vector<UInt16> ours16, ref16;
  std::vector<UInt8> ours8;
  RunEngine(c, wide, src, pixels, ours16, ours8, pin.get(), pout.get());
  if (::testing::Test::HasFatalFailure()) return;

  oracle::Transform ref(lin, wide ? c.lcmsIn16 : c.lcmsIn8, lout, c.lcmsOut16, c.intent);
  ASSERT_TRUE(ref.Valid());
  std::vector<double> d;
  if (wide) {
    ref16.assign(ours16.size(), 0);
    ref.Run(src.data(), ref16.data(), pixels);
    d = oracle::DeltaE(lout, c.lcmsOut16, ours16.data(), ref16.data(), pixels);
  } else {
    // The oracle's answer for the same 8-bit pixels is taken at 16 bits, so
    // that the comparison measures our error and not two roundings to 8 bits.
    std::vector<UInt8> src8(src.size());
    for (size_t i = 0; i < src.size(); ++i) src8[i] = UInt8(src[i] >> 8);
    ref16.assign(ours8.size(), 0);
    ref.Run(src8.data(), ref16.data(), pixels);
    ours16.resize(ours8.size());
    const bool v2Lab = c.lcmsOut16 == oracle::Fmt::LabV2_16;
    for (size_t i = 0; i < ours8.size(); ++i) ours16[i] = v2Lab ? UInt16(ours8[i] << 8) : UInt16(ours8[i] * 257);
    d = oracle::DeltaE(lout, c.lcmsOut16, ours16.data(), ref16.data(), pixels);
  }
  const DeltaStats s = Stats(d);
  if (std::getenv("ORACLE_DEBUG")) {
    size_t worst = size_t(std::max_element(d.begin(), d.end()) - d.begin());
    std::printf("worst %zu:", worst);
    for (int k = 0; k < c.inChannels; ++k) std::printf(" %u", unsigned(src[worst * size_t(c.inChannels) + size_t(k)]));
    std::printf(" ->");
    for (int k = 0; k < c.outChannels; ++k)
      std::printf(" %u/%u", unsigned(ours16[worst * size_t(c.outChannels) + size_t(k)]),
                  unsigned(ref16[worst * size_t(c.outChannels) + size_t(k)]));
    std::printf("\n");
  }
  std::printf("[ delta E ] %s %s: mean %.3f, 99th percentile %.3f, max %.3f over %zu pixels\n", c.name,
              wide ? "16-bit" : "8-bit", s.mean, s.p99, s.max, pixels);
  if (c.matrixShaper) {
    EXPECT_LE(s.max, 1.0) << c.name;
  } else {
    EXPECT_LE(s.mean, 1.0) << c.name;
    EXPECT_LE(s.p99, 3.0) << c.name;
  }
  if (!wide && c.p99Of8 > 0) {
    EXPECT_LE(s.p99, c.p99Of8) << c.name;
  }
  if (wide && c.maxOf16 > 0) {
    EXPECT_LE(s.max, c.maxOf16) << c.name;
  }
}

TEST_P(WholeTransform, EightBitAgreesWithLittleCMS) { Check(GetParam(), false); }
TEST_P(WholeTransform, SixteenBitAgreesWithLittleCMS) { Check(GetParam(), true); }

// 16-bit Lab leaves the engine in one encoding, version 2: every component
// of RGB through the Lab profile's tables within a quarter unit of
// LittleCMS's version 2 Lab (the black point aside: the connection space
// encodes XYZ 0 with a and b of -2).
TEST(LabEncoding, SixteenBitLabIsVersion2) {
  std::vector<unsigned char> bin, bout;
  REQUIRE_PROFILE(bin, "sRGB.icc");
  REQUIRE_PROFILE(bout, "lab.icc");
  ProfilePtr pin = MakeProfile(bin), pout = MakeProfile(bout);
  oracle::Profile lin(bin), lout(bout);
  std::vector<UInt16> rgb;
  for (int r = 0; r <= 16; ++r)
    for (int g = 0; g <= 16; ++g)
      for (int b = (r | g) ? 0 : 1; b <= 16; ++b)
        for (int v : {r, g, b}) rgb.push_back(UInt16(std::min(65535, v * 4096)));
  const size_t n = rgb.size() / 3;
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(pin.get(), kRGB16, pout.get(), kLab16, nullptr,
                                                                  icPerceptual, icPerceptual, kXFormNoPrecalc));
  std::vector<UInt16> ours(n * 3), ref(n * 3);
  ASSERT_EQ(0, h->Transform(Block(rgb.data(), SInt32(n), 1, 3, 2, kRGBInterleaved16),
                            Block(ours.data(), SInt32(n), 1, 3, 2, kRGBInterleaved16)));
  oracle::Transform t(lin, oracle::Fmt::RGB16, lout, oracle::Fmt::LabV2_16, 0);
  t.Run(rgb.data(), ref.data(), n);
  for (size_t i = 0; i < n * 3; ++i) ASSERT_NEAR(ref[i], ours[i], 64) << "pixel " << i / 3 << " component " << i % 3;
  // White is L 100 (0xFF00) with a and b of 0 (0x8000).
  const UInt16 white[3] = {65535, 65535, 65535};
  UInt16 lab[3];
  ASSERT_EQ(0, h->Transform(Block(const_cast<UInt16*>(white), 1, 1, 3, 2, kRGBInterleaved16),
                            Block(lab, 1, 1, 3, 2, kRGBInterleaved16)));
  EXPECT_NEAR(0xFF00, lab[0], 64);
  EXPECT_NEAR(0x8000, lab[1], 64);
  EXPECT_NEAR(0x8000, lab[2], 64);
}

// A grey profile whose model is a table of one input (a tone ramp in XYZ)
// converts as LittleCMS converts it.
TEST(OneInputTable, GreyThroughATableAgreesWithLittleCMS) {
  std::vector<unsigned char> srgbBytes;
  REQUIRE_PROFILE(srgbBytes, "sRGB.icc");
  ProfileBuilder b("scnr", "GRAY", "XYZ ");
  b.Tag("wtpt", ProfileBuilder::XYZ(0x0000F6D6, 0x00010000, 0x0000D32D));
  std::vector<uint8_t> lut = ProfileBuilder::Lut16Head(1, 3, 5, 2, 2);
  ProfileBuilder::Append16(lut, 0);
  ProfileBuilder::Append16(lut, 65535);
  const double d50[3] = {0.9642, 1.0, 0.8249};
  for (int i = 0; i < 5; ++i)
    for (double w : d50) ProfileBuilder::Append16(lut, uint16_t(std::lround(std::pow(i / 4.0, 2.2) * w * 32768.0)));
  for (int c = 0; c < 3; ++c) {
    ProfileBuilder::Append16(lut, 0);
    ProfileBuilder::Append16(lut, 65535);
  }
  b.Tag("A2B0", lut);
  const std::vector<unsigned char> greyBytes = b.Build();
  ProfilePtr grey = MakeProfile(greyBytes), srgb = MakeProfile(srgbBytes);
  oracle::Profile lgrey(greyBytes), lsrgb(srgbBytes);
  ASSERT_TRUE(lgrey.Valid());

  std::vector<UInt16> in, in3;
  for (int v = 0; v <= 65535; v += 257) {
    in.push_back(UInt16(v));
    for (int k = 0; k < 3; ++k) in3.push_back(UInt16(v));
  }
  const size_t n = in.size();
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(grey.get(), kGray16, srgb.get(), kRGB16, nullptr,
                                                                  icPerceptual, icPerceptual, kXFormNoPrecalc));
  std::vector<UInt16> ours(n * 3), ref(n * 3);
  ASSERT_EQ(0, h->Transform(Block(in3.data(), SInt32(n), 1, 3, 2, kRGBInterleaved16),
                            Block(ours.data(), SInt32(n), 1, 3, 2, kRGBInterleaved16)));
  oracle::Transform t(lgrey, oracle::Fmt::Gray16, lsrgb, oracle::Fmt::RGB16, 0);
  ASSERT_TRUE(t.Valid());
  t.Run(in.data(), ref.data(), n);
  const DeltaStats st = Stats(oracle::DeltaE(lsrgb, oracle::Fmt::RGB16, ours.data(), ref.data(), n));
  EXPECT_LE(st.max, 0.1);
}

const Case kCases[] = {
    {"sRGB_to_CMYK_perceptual", "sRGB.icc", "default_cmyk.icc", 0, kRGB8, kCMYK8, kRGB16, kCMYK16, oracle::Fmt::RGB8,
     oracle::Fmt::CMYK8, oracle::Fmt::RGB16, oracle::Fmt::CMYK16, 3, 4, false},
    {"sRGB_to_CMYK_relative", "sRGB.icc", "default_cmyk.icc", 1, kRGB8, kCMYK8, kRGB16, kCMYK16, oracle::Fmt::RGB8,
     oracle::Fmt::CMYK8, oracle::Fmt::RGB16, oracle::Fmt::CMYK16, 3, 4, false},
    // The profile's table and the Lab of its connection space are read to
    // 16 bits; what remains at 16 bits is trilinear against LittleCMS's
    // tetrahedral interpolation of the 9-point table, and at 8 bits the
    // 16-point precalculated table.
    {"CMYK_to_sRGB_perceptual", "default_cmyk.icc", "sRGB.icc", 0, kCMYK8, kRGB8, kCMYK16, kRGB16, oracle::Fmt::CMYK8,
     oracle::Fmt::RGB8, oracle::Fmt::CMYK16, oracle::Fmt::RGB16, 4, 3, false, 1.0, 0.6},
    {"CMYK_to_sRGB_relative", "default_cmyk.icc", "sRGB.icc", 1, kCMYK8, kRGB8, kCMYK16, kRGB16, oracle::Fmt::CMYK8,
     oracle::Fmt::RGB8, oracle::Fmt::CMYK16, oracle::Fmt::RGB16, 4, 3, false, 1.0, 0.6},
    {"sRGB_to_AdobeRGB", "sRGB.icc", "compatibleWithAdobeRGB1998.icc", 0, kRGB8, kRGB8, kRGB16, kRGB16, oracle::Fmt::RGB8,
     oracle::Fmt::RGB8, oracle::Fmt::RGB16, oracle::Fmt::RGB16, 3, 3, true},
    {"Gray_to_sRGB", "Gray.icc", "sRGB.icc", 0, kGray8, kRGB8, kGray16, kRGB16, oracle::Fmt::Gray8, oracle::Fmt::RGB8,
     oracle::Fmt::Gray16, oracle::Fmt::RGB16, 1, 3, true},
    // 16-bit Lab is the version 2 encoding (L 100 at 0xFF00, a and b 0 at
    // 0x8000); 8-bit Lab is its high byte.
    {"sRGB_to_Lab", "sRGB.icc", "lab.icc", 0, kRGB8, kLab8, kRGB16, kLab16, oracle::Fmt::RGB8, oracle::Fmt::Lab8, oracle::Fmt::RGB16,
     oracle::Fmt::LabV2_16, 3, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Profiles, WholeTransform, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace transform_test
