// Compositing speed: a 4000 x 3000 stack of three RGB layers (an opaque
// bottom layer and two layers with mattes and user masks) in normal mode,
// rendered tile by tile through the engine's tile driver on 1 and N threads
// (feeding the engine's scaled preview as it goes), beside libvips
// composite (the same layers as RGBA with the masks applied, concurrency 1
// and N) and pixman's OVER with a8 masks, in the same run.  Counters give
// megapixels per second.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "channels/SChannelCacheInfo.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/RenderThreads.h"
#include "foundation/CMatrix.h"
#include "pixels/CTile.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kTile = 256;

unsigned char Noise(size_t i, unsigned salt) { return static_cast<unsigned char>(((i + salt) * 2654435761u) >> 24); }

// Planes of layer n: 3 colour planes and (n > 0) a matte and a user mask;
// `alpha` is the two multiplied (rounded), which the peers take as their
// layers' coverage.
struct Data {
  std::vector<unsigned char> colour[3];
  std::vector<unsigned char> matte[3];
  std::vector<unsigned char> mask[3];
  std::vector<unsigned char> alpha[3];
  Data() {
    const size_t n = size_t(kWidth) * kHeight;
    for (int l = 0; l < 3; ++l) {
      colour[l].resize(n * 3);
      for (size_t i = 0; i < colour[l].size(); ++i) colour[l][i] = Noise(i, 977u * l);
      if (l > 0) {
        matte[l].resize(n);
        for (size_t i = 0; i < n; ++i) {
          const size_t x = i % kWidth, y = i / kWidth;
          // Soft shapes: opaque, transparent and graded areas.
          matte[l][i] = static_cast<unsigned char>(((x / 7 + y / 5 + 40 * l) % 300) > 255 ? 0 : ((x / 7 + y / 5 + 40 * l) % 300));
        }
        // A user mask: a horizontal ramp with an opaque band.
        mask[l].resize(n);
        alpha[l].resize(n);
        for (size_t i = 0; i < n; ++i) {
          const size_t x = i % kWidth;
          mask[l][i] = static_cast<unsigned char>((x / 3 + 90 * l) % 400 > 255 ? 255 : (x / 3 + 90 * l) % 400);
          alpha[l][i] = static_cast<unsigned char>((unsigned(matte[l][i]) * mask[l][i] + 127) / 255);
        }
      }
    }
  }
};

const Data& TheData() {
  static const Data d;
  return d;
}

SPixelInfo Info(SInt32 w, SInt32 h, double top = 0, double left = 0) {
  SPixelInfo s;
  s.bounds = CRect(top, left, top + h, left + w);
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 1;
  s.rowBytes = calcRowBytes(w);
  s.planeBytes = s.rowBytes * h;
  s.mode = kImageModeRGBColor;
  s.whiteIsZero = false;
  return s;
}

struct Stack {
  Stack() {
    // The compositing is measured from channels in memory: the store's
    // budget is raised above the stack's 180 MB.
    SChannelCacheInfo::SetResidentBudget(SInt64(1) << 30);
    engine.ChannelStore().Initialize();
    engine.CPixelEngine::Initialize(Info(kWidth, kHeight), 0);
    CMatrix m;
    m.Scale(kWidth, kHeight);
    engine.SetMatrix(m);
    const Data& d = TheData();
    const SInt32 n = kWidth * kHeight;
    for (int l = 0; l < 3; ++l) {
      auto* layer = new CImageLayer(&engine, CRect(0, 0, kHeight, kWidth), 0, false);
      engine.AddLayer(layer, -1);
      for (int p = 0; p < 3; ++p) engine.ChannelStore().WriteToChannel((*layer)[p], 0, n, d.colour[l].data() + size_t(p) * n);
      if (l > 0) {
        engine.ChannelStore().WriteToChannel(layer->MakeMatteChannel(255), 0, n, d.matte[l].data());
        layer->ReplaceMask(nullptr);
        layer->ShowUserMask(true);
        engine.ChannelStore().WriteToChannel(layer->GetMaskChannel(), 0, n, d.mask[l].data());
      }
    }
    // As every engine made from a picture: the canvas is known, so each
    // rendered tile also feeds the scaled preview.
    engine.CPrivateImageEngine::SetPreviewCanvasSize(kWidth, kHeight);
  }
  CImageEngine engine;
};

Stack& TheStack() {
  static Stack s;
  return s;
}

std::vector<CRect> Tiles() {
  std::vector<CRect> t;
  for (int y = 0; y < kHeight; y += kTile)
    for (int x = 0; x < kWidth; x += kTile) t.emplace_back(y, x, std::min(y + kTile, kHeight), std::min(x + kTile, kWidth));
  return t;
}

void Render(const CPrivateImageEngine& e, const std::vector<CRect>& tiles, int threads) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < tiles.size(); i = next++) {
      auto tile = std::make_unique<CTile>(
          Info(SInt32(tiles[i].Width()), SInt32(tiles[i].Height()), tiles[i].top, tiles[i].left), nullptr);
      e.GetTile(tile.get());
      benchmark::DoNotOptimize(tile->buffer());
    }
  };
  if (threads <= 1) {
    work();
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
}

void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_EngineComposite(benchmark::State& state) {
  // The tiles are shared out among the benchmark's threads, each tile
  // rendered on the thread that took it.
  render::SetRenderThreads(1);
  Stack& s = TheStack();
  const auto tiles = Tiles();
  for (auto _ : state) Render(s.engine, tiles, int(state.range(0)));
  SetRate(state);
}

// libvips: the layers as RGBA (matte times user mask as alpha), composited
// OVER.
struct VipsLayers {
  VipsLayers() {
    if (VIPS_INIT("compositing_bench")) throw std::runtime_error("vips init failed");
    const Data& d = TheData();
    const size_t n = size_t(kWidth) * kHeight;
    for (int l = 0; l < 3; ++l) {
      rgba[l].resize(n * 4);
      for (size_t i = 0; i < n; ++i) {
        for (int p = 0; p < 3; ++p) rgba[l][i * 4 + size_t(p)] = d.colour[l][size_t(p) * n + i];
        rgba[l][i * 4 + 3] = l == 0 ? 255 : d.alpha[l][i];
      }
    }
  }
  std::vector<unsigned char> rgba[3];
};

void BM_VipsComposite(benchmark::State& state) {
  static VipsLayers layers;
  vips_concurrency_set(int(state.range(0)));
  for (auto _ : state) {
    VipsImage* in[3];
    for (int l = 0; l < 3; ++l)
      in[l] = vips_image_new_from_memory(layers.rgba[l].data(), layers.rgba[l].size(), kWidth, kHeight, 4,
                                         VIPS_FORMAT_UCHAR);
    for (auto* i : in) i->Type = VIPS_INTERPRETATION_sRGB;
    int modes[2] = {VIPS_BLEND_MODE_OVER, VIPS_BLEND_MODE_OVER};
    VipsImage* out = nullptr;
    if (vips_composite(in, &out, 3, modes, nullptr)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    VipsImage* cast = nullptr;
    if (out && vips_cast_uchar(out, &cast, nullptr) == 0) {
      size_t size = 0;
      void* mem = vips_image_write_to_memory(cast, &size);
      benchmark::DoNotOptimize(mem);
      g_free(mem);
      g_object_unref(cast);
    }
    if (out) g_object_unref(out);
    for (auto* i : in) g_object_unref(i);
  }
  SetRate(state);
}

void BM_PixmanOver(benchmark::State& state) {
  const Data& d = TheData();
  const size_t n = size_t(kWidth) * kHeight;
  std::vector<uint32_t> src[3];
  for (int l = 0; l < 3; ++l) {
    src[l].resize(n);
    for (size_t i = 0; i < n; ++i)
      src[l][i] = 0xFF000000u | (uint32_t(d.colour[l][i]) << 16) | (uint32_t(d.colour[l][n + i]) << 8) |
                  d.colour[l][2 * n + i];
  }
  std::vector<uint32_t> dst(n);
  for (auto _ : state) {
    std::fill(dst.begin(), dst.end(), 0xFFFFFFFFu);
    pixman_image_t* dimg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
    for (int l = 0; l < 3; ++l) {
      pixman_image_t* simg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src[l].data(), kWidth * 4);
      pixman_image_t* mimg =
          l == 0 ? nullptr
                 : pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight,
                                            reinterpret_cast<uint32_t*>(const_cast<unsigned char*>(d.alpha[l].data())),
                                            kWidth);
      pixman_image_composite32(PIXMAN_OP_OVER, simg, mimg, dimg, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
      pixman_image_unref(simg);
      if (mimg) pixman_image_unref(mimg);
    }
    pixman_image_unref(dimg);
    benchmark::DoNotOptimize(dst.data());
  }
  SetRate(state);
}

int Cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// The many-thread runs use every hardware thread; the output names them.
struct NameCores {
  NameCores() { benchmark::AddCustomContext("hardware threads", std::to_string(Cores())); }
} gNameCores;

}  // namespace

BENCHMARK(BM_EngineComposite)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsComposite)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond)->UseRealTime();
