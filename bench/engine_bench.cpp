// Resampling speed of the image engine beside libvips in the same run:
// OutputTile (the engine's output at another size) and CImageScaler (the
// fixed-point scaler) on a 4000 x 3000 RGB image by 0.5 and by 2, against
// vips_resize with its Mitchell kernel on one thread; and adding a 12-Mpx
// RGB source as a layer against copying the same bytes.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "pixels/CImageScaler.h"
#include "pixels/CTile.h"

namespace {

// Times four kinds of work on the same synthetic planar image, which Planes builds once and later
// calls share. The two resampling cases on our side differ in what they exercise: OutputTile goes
// through a whole engine holding one layer, while the scaler works on bare buffers. The libvips
// case first interleaves the planes. The last two cases form a pair, counting the same 36,000,000
// bytes per iteration, so their rates compare directly.
constexpr int kWidth = 4000, kHeight = 3000;

// Three planes of 12,000,000 bytes lie one after the other without row padding, so plane p starts
// at p * kWidth * kHeight. Each byte is bits 24 to 31 of its index times a constant, which gives
// the same content in each run.
const std::vector<unsigned char>& Planes() {
  static const std::vector<unsigned char> planes = [] {
    std::vector<unsigned char> v(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    return v;
  }();
  return planes;
}

// Rows take their stride from calcRowBytes, so a tile's row can be longer than w, unlike the rows
// in Planes. CRect takes top, left, bottom, right: a 2000 x 220 band at top 1280 has its bottom at
// 1500.
SPixelInfo Info(PixelMode mode, SInt32 planes, SInt32 w, SInt32 h, double top = 0, double left = 0) {
  SPixelInfo s;
  s.bounds = CRect(top, left, top + h, left + w);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = 1;
  s.rowBytes = calcRowBytes(w);
  s.planeBytes = s.rowBytes * h;
  s.mode = mode;
  s.whiteIsZero = false;
  return s;
}

// The layer must be in the engine before its ID is made current, and its three channels are then
// filled straight from the planes.
struct EngineFixture {
  EngineFixture() {
    engine.Initialise(Info(kImageModeRGBColor, 3, kWidth, kHeight), 0);
    auto* layer = new CImageLayer(&engine, CRect(0, 0, kHeight, kWidth), kNormalBlend, false);
    engine.AddLayer(layer, -1);
    engine.SetCurrentLayer(layer->GetLayerID());
    for (int p = 0; p < 3; ++p) {
      engine.ChannelStore().WriteToChannel((*layer)[p], 0, kWidth * kHeight,
                                           Planes().data() + size_t(p) * kWidth * kHeight);
    }
  }
  CImageEngine engine;
};

EngineFixture& Engine() {
  static EngineFixture fixture;
  return fixture;
}

void BM_OutputTile(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const SInt32 ow = SInt32(kWidth * scale), oh = SInt32(kHeight * scale);
  // Fetched before the loop, so that building the engine and filling its layer stay out of the
  // timing.
  EngineFixture& f = Engine();
  const SInt32 bandHeight = 256;
  for (auto _ : state) {
    for (SInt32 y = 0; y < oh; y += bandHeight) {
      // The last band is cut to what is left: at 50 the output is 2000 x 1500, giving five bands
      // of 256 rows and one of 220.
      const SInt32 h = std::min(bandHeight, oh - y);
      CTile tile(Info(kImageModeRGBColor, 3, ow, h, y, 0), nullptr);
      f.engine.OutputTile(tile, scale, scale);
      benchmark::DoNotOptimize(tile.buffer());
    }
  }
  state.SetItemsProcessed(state.iterations() * SInt64(ow) * oh);
}
BENCHMARK(BM_OutputTile)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageScaler(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const SInt32 ow = SInt32(kWidth * scale), oh = SInt32(kHeight * scale);
  CImageScaler scaler(scale, scale, 8, ow, oh, kWidth, kHeight, nullptr);
  scaler.Initialise();
  // The horizontal pass runs first, so the middle buffer has the new width but still the old
  // height: at 50 it is 2000 x 3000 per plane, and the output 2000 x 1500.
  std::vector<unsigned char> mid(size_t(ow) * kHeight * 3), out(size_t(ow) * oh * 3);
  for (auto _ : state) {
    scaler.xscalelines(Planes().data(), mid.data(), ow, kHeight, kWidth, kWidth * kHeight, ow, ow * kHeight, 3);
    scaler.yscalelines(mid.data(), out.data(), ow, oh, ow, ow * kHeight, ow, ow * oh, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * SInt64(ow) * oh);
}
BENCHMARK(BM_ImageScaler)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsResize(benchmark::State& state) {
  static bool started = [] {
    VIPS_INIT("engine_bench");
    vips_concurrency_set(1);
    // With no operation cache, a repeated resize is computed again instead of being answered from
    // an earlier iteration.
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
  const double scale = state.range(0) / 100.0;
  // The same planes interleaved, as vips keeps them.
  static std::vector<unsigned char> rgb = [] {
    std::vector<unsigned char> v(size_t(kWidth) * kHeight * 3);
    // Pixel i of plane p goes to byte i * 3 + p: for i = 1 and p = 2, byte 5 comes from plane byte
    // 24,000,001.
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
      for (int p = 0; p < 3; ++p) v[i * 3 + size_t(p)] = Planes()[size_t(p) * kWidth * kHeight + i];
    return v;
  }();
  SInt64 pixels = 0;
  for (auto _ : state) {
    // libvips does not copy this memory, so the buffer must outlive the image; being static, it
    // does.
    VipsImage* in = vips_image_new_from_memory(rgb.data(), rgb.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_MITCHELL, nullptr) != 0) {
      state.SkipWithError("vips_resize failed");
      g_object_unref(in);
      break;
    }
    size_t size = 0;
    // vips_resize only sets up the pipeline; writing to memory makes it compute the pixels, so
    // this call belongs in the timed loop.
    void* bytes = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(bytes);
    pixels = SInt64(out->Xsize) * out->Ysize;
    g_free(bytes);
    g_object_unref(out);
    g_object_unref(in);
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_VipsResize)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 12-Mpx RGB source added as a layer, beside copying the same bytes.
class MemorySource : public CPixelEngine {
public:
  MemorySource() : CPixelEngine(Info(kImageModeRGBColor, 3, kWidth, kHeight), 0) {
    SetMatrix(CMatrix(kWidth, 0, 0, kHeight, 0, 0));
  }
  // Copies row by row because the tile's stride may exceed its width. Nothing is clipped: the
  // bounds must lie inside the image and the tile must hold three planes. Plane 1, row 10, column
  // 5 is read from 12,000,000 + 40,000 + 5.
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    for (SInt32 p = 0; p < 3; ++p)
      for (SInt32 y = 0; y < tile->height(); ++y) {
        std::memcpy(tile->buffer() + p * tile->planeBytes() + y * tile->rowBytes(),
                    Planes().data() + size_t(p) * kWidth * kHeight + size_t(b.top + y) * kWidth + size_t(b.left),
                    size_t(tile->width()));
      }
  }
  void SetTileContent(CTile&) override {}
};

void BM_AddLayerFromSource(benchmark::State& state) {
  MemorySource source;
  for (auto _ : state) {
    // A new engine for each iteration keeps layers from piling up; its setup and destruction are
    // therefore part of the measured time.
    CImageEngine engine;
    engine.Initialise(Info(kImageModeRGBColor, 3, kWidth, kHeight), 0);
    CMatrix identity;
    benchmark::DoNotOptimize(engine.AddLayer(&source, identity, 0, nullptr));
  }
  state.SetBytesProcessed(state.iterations() * SInt64(kWidth) * kHeight * 3);
}
BENCHMARK(BM_AddLayerFromSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopySameBytes(benchmark::State& state) {
  // Allocated and zeroed before the loop, so the timing covers the copy and not the first touch of
  // the memory.
  std::vector<unsigned char> copy(Planes().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), Planes().data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * SInt64(copy.size()));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
