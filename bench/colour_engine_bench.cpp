// The colour engine against LittleCMS on 12 Mpx: sRGB RGB8 to the default
// CMYK profile's CMYK8 and back, one thread, the same pixels for both.
// Before timing, the engine's results are checked against LittleCMS's exact
// answer (CIE 1976 colour difference: mean at most 1, 99th percentile at
// most 3); a run that misses the bound reports an error instead of a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "Oracle.h"
#include "colour/engine/ColorXFormHandler.h"

namespace {

constexpr size_t kPixels = 12u * 1000u * 1000u;

// An unreadable file comes back as an empty vector, which the Fixture constructor tests for.
std::vector<unsigned char> Bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
  // The raw bytes stay in the fixture because the LittleCMS side opens its own profiles from them
  // in each benchmark. Being declared before the profile pointers, they are also ready when the
  // constructor body creates the engine's profiles.
  std::vector<unsigned char> srgbBytes = Bytes("/usr/share/color/icc/sRGB.icc");
  std::vector<unsigned char> cmykBytes = Bytes("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  ColorXFormProfile* srgb = nullptr;
  ColorXFormProfile* cmyk = nullptr;
  std::vector<UInt8> rgb, cmykPixels;
  // Becomes true only at the end of the constructor. While it is false the pixel buffers are empty
  // and the profile pointers null, so each benchmark tests it before touching anything else.
  bool ok = false;

  Fixture() {
    if (srgbBytes.empty() || cmykBytes.empty()) return;
    srgb = CreateColorXFormProfile(srgbBytes.data(), SInt32(srgbBytes.size()));
    cmyk = CreateColorXFormProfile(cmykBytes.data(), SInt32(cmykBytes.size()));
    std::mt19937 rng(12u);
    rgb.resize(kPixels * 3);
    for (auto& v : rgb) v = UInt8(rng());
    cmykPixels.resize(kPixels * 4);
    for (auto& v : cmykPixels) v = UInt8(rng());
    ok = true;
  }
  // The destructor body runs before the members are destroyed, so the profile bytes still exist
  // while the engine's profiles are being released.
  ~Fixture() {
    DestroyProfile(srgb);
    DestroyProfile(cmyk);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

// Describes the pixels as a single interleaved row: colBytes steps from pixel to pixel, and a
// planeBytes of 1 steps from channel to channel within a pixel. The longest row, 12,000,000 CMYK
// pixels, is 48,000,000 bytes, which fits in SInt32.
ColorXFormParamBlock Block(void* data, size_t pixels, int channels, ColorXFormPacking packing) {
  ColorXFormParamBlock b;
  b.buffer = static_cast<unsigned char*>(data);
  b.width = SInt32(pixels);
  b.height = 1;
  b.colBytes = channels;
  b.rowBytes = SInt32(pixels) * channels;
  b.planeBytes = 1;
  b.packing = packing;
  // Ink amounts on both sides, as LittleCMS takes them.
  b.whiteIsZero = true;
  return b;
}

// Accuracy on the first 200,000 pixels: the engine's 8-bit result against
// LittleCMS's exact 16-bit answer, both to Lab by LittleCMS.
bool CheckAccuracy(benchmark::State& state, bool toCMYK) {
  // Runs before the timed loop, so its cost is not in the reported time. Google Benchmark may call
  // a benchmark function several times while it settles the iteration count, and the check is
  // repeated on each call.
  Fixture& f = F();
  const size_t n = 200000;
  oracle::Profile ps(f.srgbBytes), pc(f.cmykBytes);
  oracle::Transform exact(toCMYK ? ps : pc, toCMYK ? oracle::Fmt::RGB8 : oracle::Fmt::CMYK8, toCMYK ? pc : ps,
                          toCMYK ? oracle::Fmt::CMYK16 : oracle::Fmt::RGB16, 0, true);
  const int outCh = toCMYK ? 4 : 3;
  std::vector<uint16_t> ref(n * size_t(outCh)), ours16(n * size_t(outCh));
  std::vector<UInt8> ours(n * size_t(outCh));
  const void* src = toCMYK ? static_cast<const void*>(f.rgb.data()) : f.cmykPixels.data();
  exact.Run(src, ref.data(), n);
  // The profiles and their format words swap together with the direction: 0x40019 goes with sRGB
  // and 0x60021 with CMYK, on whichever side each stands. The benchmarks build their handlers with
  // the same arguments, so the check covers the configuration that is timed.
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(
      toCMYK ? f.srgb : f.cmyk, toCMYK ? 0x40019u : 0x60021u, toCMYK ? f.cmyk : f.srgb, toCMYK ? 0x60021u : 0x40019u,
      nullptr, icPerceptual, icPerceptual, 0));
  // Block takes a writable pointer for either side, hence the const_cast on the source.
  h->Transform(Block(const_cast<void*>(src), n, toCMYK ? 3 : 4, toCMYK ? kRGBInterleaved : kCMYKInterleaved),
               Block(ours.data(), n, outCh, toCMYK ? kCMYKInterleaved : kRGBInterleaved));
  for (size_t i = 0; i < ours.size(); ++i) {
    UInt8 v = ours[i];
    if (toCMYK) v = UInt8(255 - v);  // the engine writes CMYK in stored form
    // Multiplying by 257 widens 8 bits to 16 with both ends exact: 0 stays 0 and 255 becomes
    // 65535. A stored CMYK byte of 0 is first turned into 255, then 65535, which is full ink on
    // the reference's scale.
    ours16[i] = uint16_t(v * 257);
  }
  // Both buffers are in the destination space, so one profile and one format serve for the two.
  std::vector<double> d = oracle::DeltaE(toCMYK ? pc : ps, toCMYK ? oracle::Fmt::CMYK16 : oracle::Fmt::RGB16,
                                         ours16.data(), ref.data(), n);
  double sum = 0;
  for (double v : d) sum += v;
  std::sort(d.begin(), d.end());
  // The index relies on the ascending sort above: 200,000 x 0.99 gives element 198,000, with 1,999
  // values after it.
  const double mean = sum / double(n), p99 = d[size_t(double(n) * 0.99)];
  state.counters["dE_mean"] = mean;
  state.counters["dE_p99"] = p99;
  if (mean > 1.0 || p99 > 3.0) {
    state.SkipWithError("engine outside the accuracy bound");
    return false;
  }
  return true;
}

void EngineRGBToCMYK(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ok) return state.SkipWithError("profiles missing (icc-profiles-free, libgs-common)");
  // A failed check has already recorded its error in the state, so returning before the loop is
  // enough to skip the timing.
  if (!CheckAccuracy(state, true)) return;
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(f.srgb, 0x40019u, f.cmyk, 0x60021u, nullptr,
                                                                  icPerceptual, icPerceptual, 0));
  // Allocated and zero-filled before the loop, so the timed passes do not pay for the allocation.
  std::vector<UInt8> out(kPixels * 4);
  const auto src = Block(f.rgb.data(), kPixels, 3, kRGBInterleaved);
  const auto dst = Block(out.data(), kPixels, 4, kCMYKInterleaved);
  for (auto _ : state) {
    h->Transform(src, dst);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void LittleCMSRGBToCMYK(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ok) return state.SkipWithError("profiles missing");
  oracle::Profile ps(f.srgbBytes), pc(f.cmykBytes);
  // The timed LittleCMS transform writes 8-bit output like the engine, unlike the 16-bit reference
  // in CheckAccuracy. It is also built outside the loop, so only the conversion is measured.
  oracle::Transform t(ps, oracle::Fmt::RGB8, pc, oracle::Fmt::CMYK8, 0, false);
  std::vector<UInt8> out(kPixels * 4);
  for (auto _ : state) {
    t.Run(f.rgb.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void EngineCMYKToRGB(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ok) return state.SkipWithError("profiles missing (icc-profiles-free, libgs-common)");
  if (!CheckAccuracy(state, false)) return;
  // The reverse direction: source and destination trade places, and the output needs three bytes
  // per pixel instead of four.
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(f.cmyk, 0x60021u, f.srgb, 0x40019u, nullptr,
                                                                  icPerceptual, icPerceptual, 0));
  std::vector<UInt8> out(kPixels * 3);
  const auto src = Block(f.cmykPixels.data(), kPixels, 4, kCMYKInterleaved);
  const auto dst = Block(out.data(), kPixels, 3, kRGBInterleaved);
  for (auto _ : state) {
    h->Transform(src, dst);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void LittleCMSCMYKToRGB(benchmark::State& state) {
  Fixture& f = F();
  if (!f.ok) return state.SkipWithError("profiles missing");
  oracle::Profile ps(f.srgbBytes), pc(f.cmykBytes);
  oracle::Transform t(pc, oracle::Fmt::CMYK8, ps, oracle::Fmt::RGB8, 0, false);
  std::vector<UInt8> out(kPixels * 3);
  for (auto _ : state) {
    // Reads the same fixture pixels as EngineCMYKToRGB, so the two rates compare directly.
    t.Run(f.cmykPixels.data(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

// Engine and LittleCMS are registered in pairs by direction, all timed by wall clock so that their
// Mpx/s figures share one basis.
BENCHMARK(EngineRGBToCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LittleCMSRGBToCMYK)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineCMYKToRGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LittleCMSCMYKToRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
