// Speed of the layer effects beside libvips and ImageMagick in the same run:
//  - a drop shadow (blur 25, the tent's sigma about 10 px; distance 15 at
//    120 degrees; black; multiply; 75 %) of a 4000 x 3000 RGB layer with a
//    matte over white, rendered tile by tile, then the layer over it;
//    libvips does the same with the alpha's gaussblur (sigma 10), the
//    offset, the multiply onto white and the layer over; ImageMagick runs
//    -shadow 75x10 on the same layer (its process and file reading
//    included);
//  - the Gaussian blur of a 12-Mpx 8-bit channel at radius 14.14 (sigma 10)
//    beside vips gaussblur sigma 10.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "channels/GBlur.h"
#include "effects/EffectsSettings.h"
#include "engine/EffectBurnInCore.h"
#include "foundation/CRect.h"
#include "pixels/Ink.h"

namespace {

constexpr SInt32 kW = 4000, kH = 3000, kTile = 256;

// The layer: a flat colour over the whole image with a matte of a rounded
// blob in the middle (soft rim), and a texture so that the blur has work.
struct Scene {
  std::vector<unsigned char> matte;
  std::vector<unsigned char> colour;  // three planes
  Scene() : matte(size_t(kW) * kH), colour(size_t(kW) * kH * 3) {
    for (SInt32 y = 0; y < kH; ++y)
      for (SInt32 x = 0; x < kW; ++x) {
        const double dx = (x - kW / 2.0) / (kW * 0.35), dy = (y - kH / 2.0) / (kH * 0.35);
        const double d = std::sqrt(dx * dx + dy * dy);
        matte[size_t(y) * kW + size_t(x)] = static_cast<unsigned char>(std::clamp((1.0 - d) * 2000.0, 0.0, 255.0));
        for (SInt32 p = 0; p < 3; ++p)
          colour[size_t(p) * kW * kH + size_t(y) * kW + size_t(x)] =
              static_cast<unsigned char>((x * (p + 1) + y * (3 - p)) & 0xFF);
      }
  }
};

const Scene& TheScene() {
  static Scene scene;
  return scene;
}

void DropShadowSettings(EffectsSettings& fx) {
  fx.SetOuterShadowOpacity(75);
  fx.SetOuterShadowAngle(120);
  fx.SetOuterShadowUsersGlobalAngle(false);
  fx.SetOuterShadowDistance(15);
  fx.SetOuterShadowBlur(25);
  fx.SetOuterShadowIntensity(0);
  fx.SetOuterShadowBlendMode(kMultiplyBlend);
  fx.SetOuterShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
}

// Our drop shadow and the layer over it, tile by tile, the tiles shared out
// among `threads` threads as the engine's tile driver can render them.
void BM_DropShadow_Ours(benchmark::State& state) {
  const Scene& scene = TheScene();
  const int threads = int(state.range(0));
  EffectsSettings fx;
  DropShadowSettings(fx);
  effectburnin::EffectLayer layer;
  layer.effects = &fx;
  layer.bounds = CRect(0, 0, kH, kW);
  layer.readMatte = [&scene](unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y, const CRect& rect,
                             unsigned char) {
    const SInt32 top = SInt32(rect.top), left = SInt32(rect.left);
    const SInt32 w = SInt32(rect.right) - left;
    for (SInt32 r = top; r < SInt32(rect.bottom); ++r)
      std::copy_n(&scene.matte[size_t(r) * kW + size_t(left)], w, buffer + SInt64(y + r - top) * rowBytes + x);
    return SInt32(0);
  };
  const effectburnin::EffectEngine engine{kImageModeRGBColor, 3, 120};
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  std::vector<std::pair<SInt32, SInt32>> tiles;
  for (SInt32 top = 0; top < kH; top += kTile)
    for (SInt32 left = 0; left < kW; left += kTile) tiles.emplace_back(top, left);

  auto work = [&](std::atomic<size_t>& next) {
    std::vector<unsigned char> planes(size_t(kTile) * kTile * 3), alpha(size_t(kTile) * kTile);
    std::vector<unsigned char> mask(size_t(kTile) * kTile);
    for (size_t i = next++; i < tiles.size(); i = next++) {
      const auto [top, left] = tiles[i];
      const SInt32 w = std::min(kTile, kW - left), h = std::min(kTile, kH - top);
      BlendBufferFields tile;
      tile.top = top;
      tile.left = left;
      tile.bottom = top + h;
      tile.right = left + w;
      tile.channels = 3;
      tile.rowBytes = w;
      tile.planeBytes = w * h;
      tile.buffer = planes.data();
      std::fill(planes.begin(), planes.begin() + w * h * 3, 255);
      std::fill(alpha.begin(), alpha.begin() + w * h, 255);
      for (SInt32 y = 0; y < h; ++y)
        std::copy_n(&scene.matte[size_t(top + y) * kW + size_t(left)], w, &mask[size_t(y) * size_t(w)]);
      effectburnin::OuterShadow(engine, layer, tile, alpha.data(), mask.data(), w);
      // The layer over the shadow through its coverage.
      for (SInt32 p = 0; p < 3; ++p)
        for (SInt32 y = 0; y < h; ++y) {
          const unsigned char* c = &scene.colour[size_t(p) * kW * kH + size_t(top + y) * kW + size_t(left)];
          const unsigned char* m = &mask[size_t(y) * size_t(w)];
          unsigned char* d = &planes[size_t(p) * size_t(w) * size_t(h) + size_t(y) * size_t(w)];
          unsigned char* o = &out[size_t(p) * kW * kH + size_t(top + y) * kW + size_t(left)];
          for (SInt32 x = 0; x < w; ++x) o[x] = static_cast<unsigned char>((c[x] * m[x] + d[x] * (255 - m[x]) + 127) / 255);
        }
    }
  };
  for (auto _ : state) {
    std::atomic<size_t> next{0};
    if (threads <= 1) {
      work(next);
    } else {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) pool.emplace_back([&] { work(next); });
      for (auto& th : pool) th.join();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = double(threads);
}

// libvips: the same drop shadow and layer on `threads` threads.
void BM_DropShadow_Vips(benchmark::State& state) {
  const Scene& scene = TheScene();
  vips_concurrency_set(int(state.range(0)));
  // The layer interleaved, its matte as a one-band image.
  std::vector<unsigned char> rgb(size_t(kW) * kH * 3);
  for (size_t i = 0; i < size_t(kW) * kH; ++i)
    for (size_t p = 0; p < 3; ++p) rgb[i * 3 + p] = scene.colour[p * kW * kH + i];
  for (auto _ : state) {
    VipsImage* layer = vips_image_new_from_memory(rgb.data(), rgb.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
    VipsImage* alpha = vips_image_new_from_memory(scene.matte.data(), scene.matte.size(), kW, kH, 1, VIPS_FORMAT_UCHAR);
    VipsImage *blur = nullptr, *moved = nullptr, *a = nullptr, *shade = nullptr, *over = nullptr, *mixed = nullptr,
              *shadowed = nullptr, *result = nullptr;
    // Shadow coverage: 0.75 x gaussblur(alpha) moved by (7, 13); the
    // white background times (1 - coverage) (black multiplied in); then
    // the layer over by its alpha.
    vips_gaussblur(alpha, &blur, 10.0, "precision", VIPS_PRECISION_INTEGER, nullptr);
    vips_embed(blur, &moved, 7, 13, kW, kH, nullptr);
    const double scale = -0.75 / 255.0 * 255.0, offset = 255.0;
    vips_linear1(moved, &shade, scale, offset, nullptr);  // 255 - 0.75 blur
    vips_linear1(alpha, &a, 1.0 / 255.0, 0.0, nullptr);
    vips_multiply(layer, a, &over, nullptr);              // layer x a
    VipsImage* inverse = nullptr;
    vips_linear1(a, &inverse, -1.0, 1.0, nullptr);        // 1 - a
    vips_multiply(shade, inverse, &shadowed, nullptr);    // shadow x (1 - a)
    vips_add(over, shadowed, &mixed, nullptr);
    vips_cast_uchar(mixed, &result, nullptr);
    size_t size = 0;
    void* bytes = vips_image_write_to_memory(result, &size);
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
    for (VipsImage* im : {layer, alpha, blur, moved, a, shade, over, mixed, shadowed, result, inverse})
      if (im) g_object_unref(im);
  }
  state.counters["threads"] = double(state.range(0));
}

// The layer as raw RGBA for ImageMagick, in a temporary file that is
// unlinked as soon as it is made: convert reads it through the open
// descriptor it inherits ("fd:N", read from the start for every run), so
// nothing is left behind however the run ends.
struct RawLayerFile {
  int fd = -1;
  std::string path;  // the descriptor as ImageMagick names it
  RawLayerFile() {
    const Scene& scene = TheScene();
    char name[] = "/tmp/effects_benchXXXXXX";
    fd = mkstemp(name);
    if (fd < 0) return;
    unlink(name);
    std::vector<unsigned char> rgba(size_t(kW) * kH * 4);
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
      for (size_t p = 0; p < 3; ++p) rgba[i * 4 + p] = scene.colour[p * kW * kH + i];
      rgba[i * 4 + 3] = scene.matte[i];
    }
    size_t done = 0;
    while (done < rgba.size()) {
      const ssize_t n = ::write(fd, rgba.data() + done, rgba.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    if (done != rgba.size()) {
      close(fd);
      fd = -1;
      return;
    }
    path = "fd:" + std::to_string(fd);
  }
  ~RawLayerFile() {
    if (fd >= 0) close(fd);
  }
};

// ImageMagick's -shadow of the same layer, on one thread or all of them
// (the process start and the reading of the raw layer included).
void BM_DropShadow_ImageMagick(benchmark::State& state) {
  static RawLayerFile file;
  if (file.fd < 0) {
    state.SkipWithError("cannot write the raw layer for convert");
    return;
  }
  const std::string limit = state.range(0) == 1 ? "-limit thread 1 " : "";
  const std::string command = "convert " + limit + "-size " + std::to_string(kW) + "x" + std::to_string(kH) +
                              " -depth 8 rgba:" + file.path +
                              " \\( +clone -background black -shadow 75x10+7+13 \\) +swap -background white"
                              " -layers merge +repage rgb:/dev/null 2>/dev/null";
  for (auto _ : state) {
    if (lseek(file.fd, 0, SEEK_SET) != 0 || std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
  state.counters["threads"] = double(state.range(0));
}

void BM_GBlur_Ours(benchmark::State& state) {
  std::vector<unsigned char> channel(TheScene().matte);
  for (size_t i = 0; i < channel.size(); ++i) channel[i] = static_cast<unsigned char>(channel[i] ^ (i * 37));
  GBlur blur(14.14, CRect(0, 0, kH, kW), kW);
  for (auto _ : state) {
    benchmark::DoNotOptimize(blur.blur(channel.data(), nullptr));
  }
}

void BM_GBlur_Vips(benchmark::State& state) {
  vips_concurrency_set(int(state.range(0)));
  std::vector<unsigned char> channel(TheScene().matte);
  for (size_t i = 0; i < channel.size(); ++i) channel[i] = static_cast<unsigned char>(channel[i] ^ (i * 37));
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(channel.data(), channel.size(), kW, kH, 1, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    vips_gaussblur(in, &out, 10.0, "precision", VIPS_PRECISION_INTEGER, nullptr);
    size_t size = 0;
    void* bytes = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
    g_object_unref(out);
    g_object_unref(in);
  }
}

struct VipsStart {
  VipsStart() { VIPS_INIT("effects_bench"); }
} gVipsStart;

// The machine's hardware threads: the many-thread runs use them all, and
// every run names the count in its label.
int Cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

struct NameCores {
  NameCores() { benchmark::AddCustomContext("hardware threads", std::to_string(Cores())); }
} gNameCores;

}  // namespace

BENCHMARK(BM_DropShadow_Ours)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DropShadow_Vips)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DropShadow_ImageMagick)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GBlur_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GBlur_Vips)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
