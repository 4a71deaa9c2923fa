// A 4000 x 3000 8-bit RGB engine drawn into a window at scales 1, 0.5 and
// 2, through Core Graphics bitmaps and through CopyBits, beside a
// memcpy-bound ceiling measured in the same run.
//
// Rates are engine pixels per second.  The ceiling is the memcpy rate
// (bytes read plus bytes written per second) over the bytes the path must
// move per engine pixel: the engine's tile (3 bytes written by the fetch,
// read by the conversion), the display buffer (4 written, 4 read) and the
// window's pixels (4 x scale^2 written).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "display/DisplayConversions.h"
#include "display/ScreenDrawing.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"

namespace {

constexpr SInt32 kWidth = 4000, kHeight = 3000;

// An RGB engine over planar memory; a tile fetch copies its rows.
class MemoryEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  explicit MemoryEngine(const SPixelInfo& s) : CPixelEngine(s, 64 * 1024 * 1024), mPlanes(size_t(3) * kWidth * kHeight) {
    SetMatrix(CMatrix(s.bounds.Width(), 0, 0, s.bounds.Height(), 0, 0));
    for (size_t i = 0; i < mPlanes.size(); ++i) mPlanes[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    const SInt32 x0 = SInt32(b.left), y0 = SInt32(b.top);
    for (SInt32 p = 0; p < 3 && p < tile->planes(); ++p) {
      for (SInt32 y = 0; y < tile->height(); ++y) {
        std::memcpy(tile->buffer() + SInt64(p) * tile->planeBytes() + SInt64(y) * tile->rowBytes(),
                    &mPlanes[size_t(p) * kWidth * kHeight + size_t(y0 + y) * kWidth + size_t(x0)],
                    size_t(tile->width()));
      }
    }
  }
  void SetTileContent(CTile&) override {}

private:
  std::vector<unsigned char> mPlanes;
};

SPixelInfo Description() {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, kHeight, kWidth);
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 1;
  s.rowBytes = calcRowBytes(kWidth);
  s.planeBytes = s.rowBytes * kHeight;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  return s;
}

// Bytes per second of memcpy (read plus write) over a 64 MB block.
double MemcpyBandwidth() {
  static double bandwidth = 0;
  if (bandwidth > 0) return bandwidth;
  const size_t n = size_t(64) << 20;
  std::vector<unsigned char> a(n, 1), b(n, 2);
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, 2.0 * double(n) / s);
  }
  return bandwidth = best;
}

void Draw(benchmark::State& state, bool copyBits) {
  const double scale = double(state.range(0)) / 100.0;
  display::InstallScreenDrawing();
  MemoryEngine engine(Description());
  engine.SetMinimumTileWidth(kWidth);
  // Windows above 16383 row bytes cannot be made: at scale 2 the window
  // shows the top-left quarter of the drawing and the rest is clipped.
  const SInt32 dw = std::min<SInt32>(SInt32(kWidth * scale), kWidth);
  const SInt32 dh = std::min<SInt32>(SInt32(kHeight * scale), kHeight);
  GWorldPtr world = nullptr;
  Rect bounds{0, 0, SInt16(dh), SInt16(dw)};
  if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr) {
    state.SkipWithError("no window");
    return;
  }
  SetPort(world);
  const CRect dest(0, 0, kHeight * scale, kWidth * scale);
  for (auto _ : state) {
    if (copyBits) {
      for (SInt32 i = 0; i < engine.GetTileCount(); ++i) {
        auto tile = engine.GetTile(i);
        const CRect r = display::TileDestination(tile->bounds(), engine.bounds(), dest);
        display::DrawTile(engine, world, tile.get(), r, false, display::kDisplayUseCopyBits);
      }
    } else {
      engine.Draw(world, dest, nullptr);
    }
  }
  DisposeGWorld(world);
  const double pixels = double(kWidth) * kHeight;
  state.SetItemsProcessed(SInt64(state.iterations()) * SInt64(pixels));
  const double bytesPerPixel = 3 + 3 + 4 + 4 + 4 * std::min(scale * scale, double(dw) * dh / pixels);
  state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ceiling Mpx/s"] = MemcpyBandwidth() / bytesPerPixel / 1e6;
}

void BM_DrawCoreGraphics(benchmark::State& state) { Draw(state, false); }
void BM_DrawCopyBits(benchmark::State& state) { Draw(state, true); }

BENCHMARK(BM_DrawCoreGraphics)->Arg(100)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawCopyBits)->Arg(100)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
