// Throughput of the blend kernels on 12 Mpx (4096 x 3072) in Mpx/s, beside
// pixman's OVER (the ceiling) and pixman's own operator for the modes it
// has, single-threaded, in the same run.  Layer kernels on 3 and 4 planes
// with the update flag on and off; effect-colour kernels on 3 planes.
// Each kernel also reports xOVER, its rate over pixman OVER's in this run
// (when OVER ran).  The layer kernels with wide (AVX2) bodies run on the
// vector unit in use and, where the processor has the wide bodies, once
// more on the SSE2 bodies (".../sse2").
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "BlendCalcs/BlendCalcs.h"
#include "BlendCalcs/VectorBodies.h"

namespace {

// Benchmarks are registered by name during static initialisation, before main, from two tables
// that pair a mode name with its kernel. Each run builds fresh random planes, times only the
// kernel calls with a Stopwatch, then reports its rate. The runs are linked by gOverRate: the
// pixman OVER run stores its rate there, and runs that come later divide by it. That is why OVER
// is registered first, since the library runs benchmarks in registration order by default. The
// layer runs also switch the process-wide vector unit and put it back when they end.
constexpr int kWidth = 4096, kHeight = 3072;
// 4096 x 3072 is 12,582,912 pixels, which still fits the int32_t plane step given to the kernels.
// The product is widened to 64 bits before it is multiplied.
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;

// Planar test data: each colour plane is kPixels bytes and follows the previous one directly.
// Alpha starts at zero, so a benchmark that needs coverage must fill it before its first pass.
struct Planes {
  std::vector<uint8_t> src, dst, mask, alpha;
  explicit Planes(int channels)
      : src(size_t(kPixels) * size_t(channels)), dst(size_t(kPixels) * size_t(channels)), mask(size_t(kPixels)),
        alpha(size_t(kPixels)) {
    // The fixed seed gives every run the same bytes. src, dst and mask draw from one sequence in
    // that order, so reordering the loops changes the data.
    std::mt19937 rng(7);
    for (auto& v : src) v = uint8_t(rng());
    for (auto& v : dst) v = uint8_t(rng());
    // Mostly full coverage with soft edges, as a layer's matte is.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i % 64) < 56 ? 255 : uint8_t(rng());
  }
};

// Mpx/s of pixman OVER in this run, 0 until it has run.
double gOverRate = 0;

// kIsRate makes the library divide the total by its own measured time, CPU time by default. The
// xOVER ratio uses the Stopwatch's wall time instead, so it need not equal the quotient of two
// printed Mpx/s values.
void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The timed calls of one benchmark, in seconds, for its ratio to OVER.
struct Stopwatch {
  // Summed over all passes of one run; whatever happens between Time calls is left out.
  double seconds = 0;
  template <class Fn>
  void Time(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Call this after the loop, with one Time call per iteration. For example, 10 passes in 0.05 s
  // give 125.8 Mpx / 0.05 s, about 2517 Mpx/s. Zero elapsed time gives 0 rather than a division by
  // zero.
  double Rate(const benchmark::State& state) const {
    return seconds > 0 ? double(kPixels) * double(state.iterations()) / 1e6 / seconds : 0;
  }
};

// When a filter leaves OVER out, gOverRate stays 0 and the counter is omitted.
void SetRatio(benchmark::State& state, const Stopwatch& watch) {
  if (gOverRate > 0) state.counters["xOVER"] = watch.Rate(state) / gOverRate;
}

void BM_Layer(benchmark::State& state, LayerBlendProc proc, int channels, bool update, PixelMode mode,
              blendcalc::VectorUnit unit) {
  // The unit is global state and BM_Effect doesn't select one, so without the restore at the end
  // an SSE2 run would slow down the benchmarks after it.
  const blendcalc::VectorUnit previous = blendcalc::ActiveVectorUnit();
  blendcalc::SelectVectorUnit(unit);
  Planes p(channels);
  std::fill(p.alpha.begin(), p.alpha.end(), update ? 128 : 255);
  BlendInfo s, d;
  // Source and destination get the same geometry and share one alpha plane; only their colour
  // buffers differ.
  for (BlendInfo* r : {&s, &d}) {
    r->top = r->left = 0;
    r->bottom = kHeight;
    r->right = kWidth;
    r->width = kWidth;
    r->height = kHeight;
    r->channels = channels;
    r->rowBytes = kWidth;
    r->planeBytes = int32_t(kPixels);
    r->alpha = p.alpha.data();
    // CRect takes top, left, bottom, right, so height comes before width.
    r->alphaBounds = CRect(0, 0, kHeight, kWidth);
    r->opacity = 255;
    r->visibleChannels = 0xFFFFFFFFu;
    r->mode = mode;
  }
  s.buffer = p.src.data();
  d.buffer = p.dst.data();
  // With the update flag the kernel raises the accumulated alpha; it is set
  // back outside the timing before every pass, so each pass blends over the
  // same half-transparent composite instead of an opaque one.
  const std::vector<uint8_t> alpha0 = p.alpha;
  Stopwatch watch;
  for (auto _ : state) {
    if (update) {
      state.PauseTiming();
      std::copy(alpha0.begin(), alpha0.end(), p.alpha.begin());
      state.ResumeTiming();
    }
    watch.Time([&] {
      proc(s, d, p.mask.data(), update);
      // Makes the compiler treat the written pixels as observed, so the stores can't be dropped or
      // moved out of the timed call.
      benchmark::ClobberMemory();
    });
  }
  SetRate(state);
  SetRatio(state, watch);
  blendcalc::SelectVectorUnit(previous);
}

void BM_Effect(benchmark::State& state, EffectBlendProc proc) {
  Planes p(3);
  std::fill(p.alpha.begin(), p.alpha.end(), 255);
  unsigned char colour[4] = {200, 90, 30, 0};
  Stopwatch watch;
  for (auto _ : state) {
    watch.Time([&] {
      proc(kWidth, kHeight, p.mask.data(), kWidth, p.dst.data(), kWidth, int32_t(kPixels), 200, 3, colour,
           p.alpha.data(), nullptr, 0, 0);
      benchmark::ClobberMemory();
    });
  }
  SetRate(state);
  SetRatio(state, watch);
}

void BM_Pixman(benchmark::State& state, pixman_op_t op) {
  std::vector<uint32_t> src(static_cast<size_t>(kPixels)), dst(static_cast<size_t>(kPixels));
  std::mt19937 rng(7);
  // The top byte of a8r8g8b8 is alpha, so the OR makes each pixel opaque and keeps its random
  // colour: 0x12345678 becomes 0xFF345678.
  for (auto& v : src) v = rng() | 0xFF000000u;
  for (auto& v : dst) v = rng() | 0xFF000000u;
  // The image uses the vector's memory directly, so the vector must outlive it. The stride is in
  // bytes, 16384 a row.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src.data(), kWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  Stopwatch watch;
  for (auto _ : state) {
    watch.Time([&] {
      pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
      benchmark::ClobberMemory();
    });
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  SetRate(state);
  // The library may call this several times while it settles the iteration count; the last call's
  // rate is the one kept.
  if (op == PIXMAN_OP_OVER) gOverRate = watch.Rate(state);
  else SetRatio(state, watch);
}

struct LayerMode {
  const char* name;
  LayerBlendProc proc;
  // Operators are non-negative, so -1 can't clash with one and simply suppresses the pixman run.
  int pixman;  // pixman operator, or -1
};

const LayerMode kLayerModes[] = {
    {"normal", blendmodes::normal, PIXMAN_OP_OVER},
    {"darken", blendmodes::darken, PIXMAN_OP_DARKEN},
    {"lighten", blendmodes::lighten, PIXMAN_OP_LIGHTEN},
    {"hue", blendmodes::hue, PIXMAN_OP_HSL_HUE},
    {"saturation", blendmodes::saturation, PIXMAN_OP_HSL_SATURATION},
    {"colour", blendmodes::colour, PIXMAN_OP_HSL_COLOR},
    {"luminosity", blendmodes::luminosity, PIXMAN_OP_HSL_LUMINOSITY},
    {"multiply", blendmodes::multiply, PIXMAN_OP_MULTIPLY},
    {"screen", blendmodes::screen, PIXMAN_OP_SCREEN},
    {"dissolve", blendmodes::dissolve, -1},
    {"overlay", blendmodes::overlay, PIXMAN_OP_OVERLAY},
    {"hardlight", blendmodes::hardlight, PIXMAN_OP_HARD_LIGHT},
    {"softlight", blendmodes::softlight, PIXMAN_OP_SOFT_LIGHT},
    {"colordodge", blendmodes::colordodge, PIXMAN_OP_COLOR_DODGE},
    {"colorburn", blendmodes::colorburn, PIXMAN_OP_COLOR_BURN},
    {"difference", blendmodes::difference, PIXMAN_OP_DIFFERENCE},
    {"exclusion", blendmodes::exclusion, PIXMAN_OP_EXCLUSION},
    {"add", blendmodes::add, -1},
    {"subtract", blendmodes::subtract, -1},
    {"linearlight", blendmodes::linearlight, -1},
    {"pinlight", blendmodes::pinlight, -1},
    {"vividlight", blendmodes::vividlight, -1},
    {"linearburn", blendmodes::linearburn, -1},
    {"lineardodge", blendmodes::lineardodge, -1},
    {"hardmix", blendmodes::hardmix, -1},
};

const struct {
  const char* name;
  EffectBlendProc proc;
} kEffectModes[] = {
    {"normal", fxblendmodes::normal},         {"darken", fxblendmodes::darken},
    {"lighten", fxblendmodes::lighten},       {"hue", fxblendmodes::hue},
    {"saturation", fxblendmodes::saturation}, {"colour", fxblendmodes::colour},
    {"luminosity", fxblendmodes::luminosity}, {"multiply", fxblendmodes::multiply},
    {"screen", fxblendmodes::screen},         {"overlay", fxblendmodes::overlay},
    {"hardlight", fxblendmodes::hardlight},   {"softlight", fxblendmodes::softlight},
    {"colordodge", fxblendmodes::colordodge}, {"colorburn", fxblendmodes::colorburn},
    {"difference", fxblendmodes::difference}, {"exclusion", fxblendmodes::exclusion},
    {"linearburn", fxblendmodes::linearburn}, {"lineardodge", fxblendmodes::lineardodge},
    {"linearlight", fxblendmodes::linearlight}, {"pinlight", fxblendmodes::pinlight},
    {"vividlight", fxblendmodes::vividlight},
};

int Register() {
  InitCalcs();
  benchmark::RegisterBenchmark("pixman/OVER", BM_Pixman, PIXMAN_OP_OVER)->Unit(benchmark::kMillisecond);
  for (const LayerMode& m : kLayerModes) {
    // OVER is skipped because it is already registered above, under its own name.
    if (m.pixman >= 0 && m.pixman != PIXMAN_OP_OVER)
      benchmark::RegisterBenchmark((std::string("pixman/") + m.name).c_str(), BM_Pixman, pixman_op_t(m.pixman))
          ->Unit(benchmark::kMillisecond);
    // The kernels with wide bodies run on both vector units.
    const LayerBlendProc wideProcs[] = {blendmodes::normal,     blendmodes::darken,     blendmodes::lighten,
                                        blendmodes::multiply,   blendmodes::screen,     blendmodes::difference,
                                        blendmodes::exclusion,  blendmodes::add,        blendmodes::subtract,
                                        blendmodes::pinlight,   blendmodes::linearburn, blendmodes::lineardodge,
                                        blendmodes::hardmix,    blendmodes::linearlight, blendmodes::overlay,
                                        blendmodes::hardlight,  blendmodes::colorburn,  blendmodes::colordodge,
                                        blendmodes::vividlight, blendmodes::softlight,  blendmodes::dissolve,
                                        blendmodes::hue,        blendmodes::saturation, blendmodes::colour,
                                        blendmodes::luminosity};
    // Matched by function pointer, so a mode added to the table gets its SSE2 run only if its
    // kernel is listed here too.
    const bool wide = std::find(std::begin(wideProcs), std::end(wideProcs), m.proc) != std::end(wideProcs);
    std::vector<blendcalc::VectorUnit> units = {blendcalc::ActiveVectorUnit()};
    // If SSE2 is already the active unit, a second entry would only repeat the same run.
    if (wide && units[0] != blendcalc::VectorUnit::kSSE2) units.push_back(blendcalc::VectorUnit::kSSE2);
    for (int channels : {3, 4})
      for (bool update : {false, true})
        for (blendcalc::VectorUnit unit : units) {
          const PixelMode mode = channels == 3 ? kImageModeRGBColor : kImageModeCMYKColor;
          // Only the second unit gets a suffix, which keeps names distinct, as in
          // "layer/multiply/4ch/update/sse2". Each mode yields 4 runs per unit.
          const std::string name = std::string("layer/") + m.name + "/" + std::to_string(channels) + "ch" +
                                   (update ? "/update" : "") + (unit != units[0] ? "/sse2" : "");
          benchmark::RegisterBenchmark(name.c_str(), BM_Layer, m.proc, channels, update, mode, unit)
              ->Unit(benchmark::kMillisecond);
        }
  }
  for (const auto& m : kEffectModes)
    benchmark::RegisterBenchmark((std::string("effect/") + m.name + "/3ch").c_str(), BM_Effect, m.proc)
        ->Unit(benchmark::kMillisecond);
  return 0;
}
// Must stay below both tables: objects in one source file are initialised in order of definition,
// and Register reads the tables.
const int kRegistered = Register();

}  // namespace
