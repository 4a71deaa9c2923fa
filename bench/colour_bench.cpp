// Colour transforms through ColorSync against LittleCMS on 12 Mpx of planar
// pixels: sRGB RGB to the default CMYK profile and back, one thread, the
// same buffers for both.  ColorSyncCMM::Convert does the whole job its
// callers ask of it (planes in, planes out, CMYK in the engine's
// convention); LittleCMS converts the same planes with cmsDoTransformLineStride.
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "colour/ColorTransforms.h"
#include "pixels/ColorTransform.h"

namespace {

// Planar CMYK with 0 for full ink, as the engine keeps it.
constexpr cmsUInt32Number kCMYK8ReversedPlanar =
    COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | FLAVOR_SH(1) | PLANAR_SH(1);

constexpr SInt32 kWidth = 4000, kHeight = 3000;
// One 8-bit plane without row padding takes 4000 x 3000 = 12,000,000 bytes, so this is both the
// pixel count and the distance from one plane to the next.
constexpr size_t kPlane = size_t(kWidth) * size_t(kHeight);

// A file that cannot be opened gives an empty vector, not an error; the failure shows up later,
// when Run or RunLcms looks at its transform.
std::vector<unsigned char> Bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
  std::vector<unsigned char> rgb = std::vector<unsigned char>(kPlane * 3);
  std::vector<unsigned char> cmyk = std::vector<unsigned char>(kPlane * 4);
  // Sized for four planes so that either direction can write here; the CMYK to RGB runs fill only
  // the first three.
  std::vector<unsigned char> out = std::vector<unsigned char>(kPlane * 4);
  ColorTransform* toCMYK = nullptr;
  ColorTransform* toRGB = nullptr;
  cmsHTRANSFORM lcmsToCMYK = nullptr, lcmsToRGB = nullptr;
  Fixture() {
    InstallColourManagement();
    // The seed is fixed and mt19937 is fully specified by the standard, so every run converts the
    // same pixels. The cast keeps the low 8 bits of each 32-bit draw.
    std::mt19937 rng(12u);
    for (auto& v : rgb) v = static_cast<unsigned char>(rng());
    for (auto& v : cmyk) v = static_cast<unsigned char>(rng());
    toCMYK = MakeCMM(kImageModeRGBColor, kImageModeCMYKColor);
    toRGB = MakeCMM(kImageModeCMYKColor, kImageModeRGBColor);
    const std::vector<unsigned char> s = Bytes("/usr/share/color/icc/sRGB.icc");
    const std::vector<unsigned char> c = Bytes("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    cmsHPROFILE ps = cmsOpenProfileFromMem(s.data(), cmsUInt32Number(s.size()));
    cmsHPROFILE pc = cmsOpenProfileFromMem(c.data(), cmsUInt32Number(c.size()));
    // The engine's convention: CMYK planes hold 255 for no ink.
    lcmsToCMYK = cmsCreateTransform(ps, TYPE_RGB_8_PLANAR, pc, kCMYK8ReversedPlanar, INTENT_PERCEPTUAL, 0);
    lcmsToRGB = cmsCreateTransform(pc, kCMYK8ReversedPlanar, ps, TYPE_RGB_8_PLANAR, INTENT_PERCEPTUAL, 0);
    // A LittleCMS transform does not need its profiles once it has been created, so they can be
    // closed here while the transforms live on.
    cmsCloseProfile(ps);
    cmsCloseProfile(pc);
  }
};

// The fixture is built on the first call and then shared by all four benchmarks. They call F()
// while preparing the arguments of Run or RunLcms, so loading profiles and filling buffers stay
// out of the timed loops.
Fixture& F() {
  static Fixture f;
  return f;
}

// Describes a full-size planar image over memory the caller owns: samples 1 byte apart, rows 4000
// bytes apart, planes 12,000,000 bytes apart. The buffer must hold as many planes as the packing
// implies.
ColorXFormParamBlock Planes(unsigned char* data, ColorXFormPacking packing) {
  ColorXFormParamBlock b;
  b.buffer = data;
  b.width = kWidth;
  b.height = kHeight;
  b.rowBytes = kWidth;
  b.colBytes = 1;
  b.planeBytes = SInt32(kPlane);
  b.packing = packing;
  return b;
}

void Run(benchmark::State& state, const ColorTransform* t, unsigned char* in, ColorXFormPacking inPacking,
         ColorXFormPacking outPacking) {
  if (!t || !t->Valid()) {
    state.SkipWithError("no colour world (profiles missing?)");
    return;
  }
  for (auto _ : state) {
    const ColorXFormParamBlock s = Planes(in, inPacking);
    ColorXFormParamBlock d = Planes(F().out.data(), outPacking);
    // DoNotOptimize keeps the returned result alive, and ClobberMemory makes the compiler treat
    // the pixels written as observed, so the work cannot be dropped.
    benchmark::DoNotOptimize(t->Convert(s, d));
    benchmark::ClobberMemory();
  }
  // A kIsRate counter is divided by the elapsed time, so 10 iterations taking 2 s report 120 / 2 =
  // 60 Mpx/s.
  state.counters["Mpx/s"] = benchmark::Counter(double(kPlane) * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void RunLcms(benchmark::State& state, cmsHTRANSFORM t, const unsigned char* in, int inChannels, int outChannels) {
  if (!t) {
    state.SkipWithError("LittleCMS could not make the transform");
    return;
  }
  for (auto _ : state) {
    // The strides match those in Planes: 4000 bytes per line and 12,000,000 per plane, on both
    // sides. The number of planes comes from the formats given when the transform was created.
    cmsDoTransformLineStride(t, in, F().out.data(), kWidth, kHeight, kWidth, kWidth, cmsUInt32Number(kPlane),
                             cmsUInt32Number(kPlane));
    benchmark::ClobberMemory();
  }
  (void)inChannels;
  (void)outChannels;
  state.counters["Mpx/s"] = benchmark::Counter(double(kPlane) * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_ColorSyncCMM_RGBToCMYK(benchmark::State& state) {
  Run(state, F().toCMYK, F().rgb.data(), kRGBPlanarPacking, kCMYKPlanarPacking);
}
void BM_LittleCMS_RGBToCMYK(benchmark::State& state) { RunLcms(state, F().lcmsToCMYK, F().rgb.data(), 3, 4); }
void BM_ColorSyncCMM_CMYKToRGB(benchmark::State& state) {
  Run(state, F().toRGB, F().cmyk.data(), kCMYKPlanarPacking, kRGBPlanarPacking);
}
void BM_LittleCMS_CMYKToRGB(benchmark::State& state) { RunLcms(state, F().lcmsToRGB, F().cmyk.data(), 4, 3); }

// UseRealTime bases both the iteration count and the Mpx/s rate on wall-clock time, not CPU time.
BENCHMARK(BM_ColorSyncCMM_RGBToCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LittleCMS_RGBToCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorSyncCMM_CMYKToRGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LittleCMS_CMYKToRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
