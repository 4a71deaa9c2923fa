// Whole transforms of the engine against LittleCMS: both results are taken to
// Lab by LittleCMS and compared (CIE 1976 colour difference).
#include <cstdio>
#include <random>

#include "EngineTestSupport.h"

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
    for (size_t i = 0; i < ours8.size(); ++i) ours16[i] = UInt16(ours8[i] * 257);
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
}

TEST_P(WholeTransform, EightBitAgreesWithLittleCMS) { Check(GetParam(), false); }
TEST_P(WholeTransform, SixteenBitAgreesWithLittleCMS) { Check(GetParam(), true); }

const Case kCases[] = {
    {"sRGB_to_CMYK_perceptual", "sRGB.icc", "default_cmyk.icc", 0, kRGB8, kCMYK8, kRGB16, kCMYK16, oracle::Fmt::RGB8,
     oracle::Fmt::CMYK8, oracle::Fmt::RGB16, oracle::Fmt::CMYK16, 3, 4, false},
    {"sRGB_to_CMYK_relative", "sRGB.icc", "default_cmyk.icc", 1, kRGB8, kCMYK8, kRGB16, kCMYK16, oracle::Fmt::RGB8,
     oracle::Fmt::CMYK8, oracle::Fmt::RGB16, oracle::Fmt::CMYK16, 3, 4, false},
    {"CMYK_to_sRGB_perceptual", "default_cmyk.icc", "sRGB.icc", 0, kCMYK8, kRGB8, kCMYK16, kRGB16, oracle::Fmt::CMYK8,
     oracle::Fmt::RGB8, oracle::Fmt::CMYK16, oracle::Fmt::RGB16, 4, 3, false},
    {"CMYK_to_sRGB_relative", "default_cmyk.icc", "sRGB.icc", 1, kCMYK8, kRGB8, kCMYK16, kRGB16, oracle::Fmt::CMYK8,
     oracle::Fmt::RGB8, oracle::Fmt::CMYK16, oracle::Fmt::RGB16, 4, 3, false},
    {"sRGB_to_AdobeRGB", "sRGB.icc", "compatibleWithAdobeRGB1998.icc", 0, kRGB8, kRGB8, kRGB16, kRGB16, oracle::Fmt::RGB8,
     oracle::Fmt::RGB8, oracle::Fmt::RGB16, oracle::Fmt::RGB16, 3, 3, true},
    {"Gray_to_sRGB", "Gray.icc", "sRGB.icc", 0, kGray8, kRGB8, kGray16, kRGB16, oracle::Fmt::Gray8, oracle::Fmt::RGB8,
     oracle::Fmt::Gray16, oracle::Fmt::RGB16, 1, 3, true},
    {"sRGB_to_Lab", "sRGB.icc", "lab.icc", 0, kRGB8, kLab8, kRGB16, kLab16, oracle::Fmt::RGB8, oracle::Fmt::Lab8, oracle::Fmt::RGB16,
     oracle::Fmt::Lab16, 3, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Profiles, WholeTransform, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
