// TIFF writing and reading of a 4000 x 3000 8-bit RGB image (smooth,
// photograph-like content), uncompressed and LZW, beside libtiff's strip
// functions on the same pixels with the same rows per strip, in the same
// run.  Rates are in megapixels per second (items per second / 1e6).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "foundation/CMatrix.h"
#include "imagefiles/CTIFFImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace {

constexpr SInt32 kW = 4000, kH = 3000;

const std::vector<unsigned char>& Image() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> v(size_t(kW) * kH * 3);
    for (SInt32 y = 0; y < kH; ++y) {
      for (SInt32 x = 0; x < kW; ++x) {
        const double fx = x / double(kW), fy = y / double(kH);
        const double shade = 0.5 + 0.25 * std::sin(fx * 9.0 + fy * 4.0) + 0.2 * std::cos(fy * 13.0 - fx * 3.0);
        const UInt32 grain = (UInt32(x) * 2654435761u ^ UInt32(y) * 40503u) >> 29;  // slight sensor noise
        unsigned char* p = &v[(size_t(y) * kW + size_t(x)) * 3];
        p[0] = static_cast<unsigned char>(std::min(255.0, 255 * shade * (0.8 + 0.2 * fx)) + grain * 0);
        p[1] = static_cast<unsigned char>(std::min(255.0, 220 * shade) + (grain & 1));
        p[2] = static_cast<unsigned char>(std::min(255.0, 255 * (1 - shade) * (0.6 + 0.4 * fy)));
      }
    }
    return v;
  }();
  return image;
}

SPixelInfo Description() {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, kH, kW);
  s.mode = kImageModeRGBColor;
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 3;
  s.rowBytes = kW * 3;
  s.planeBytes = 1;
  s.whiteIsZero = false;
  return s;
}

// The image as a pixel engine of full-width bands.
class MemoryEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  MemoryEngine() : CPixelEngine(Description(), 64 << 20) {
    SetMatrix(CMatrix(kW, 0, 0, kH, 0, 0));
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    const auto& image = Image();
    for (SInt32 y = SInt32(b.top); y < SInt32(b.bottom); ++y)
      std::memcpy(tile->buffer() + SInt64(y - SInt32(b.top)) * tile->rowBytes(),
                  &image[(size_t(y) * kW + size_t(b.left)) * 3], size_t(tile->width()) * 3);
  }
  void SetTileContent(CTile&) override {}
};

// File names stay within the 31 characters a file record holds.
std::string Path(const char* name) { return "/tmp/kvtb" + std::to_string(::getpid()) + name; }

CFileSpec Spec(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

void WriteOurs(const std::string& path, SInt32 compression) {
  static MemoryEngine engine;
  CTIFFImageFile file(Spec(path));
  file.SetCompression(compression);
  file.Create(engine);
  file.Close();
}

SInt32 RowsPerStrip(SInt32 compression) {
  // The same rows per strip as our writer uses.
  return compression == 5 ? std::min(kH, (kW * 3 + 8191) / (kW * 3)) : kH;
}

void WriteLibtiff(const std::string& path, SInt32 compression) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  const SInt32 rps = RowsPerStrip(compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  const auto& image = Image();
  for (SInt32 s = 0, y = 0; y < kH; ++s, y += rps) {
    const SInt32 rows = std::min(rps, kH - y);
    TIFFWriteEncodedStrip(t, UInt32(s), const_cast<unsigned char*>(&image[size_t(y) * kW * 3]),
                          tmsize_t(rows) * kW * 3);
  }
  TIFFClose(t);
}

void BM_WriteOurs(benchmark::State& state) {
  const std::string path = Path("wo.tif");
  Image();
  for (auto _ : state) WriteOurs(path, SInt32(state.range(0)));
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_WriteLibtiff(benchmark::State& state) {
  const std::string path = Path("wl.tif");
  Image();
  for (auto _ : state) WriteLibtiff(path, SInt32(state.range(0)));
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_ReadOurs(benchmark::State& state) {
  // Both readers read the same file, written by libtiff.
  const std::string path = Path("ro.tif");
  WriteLibtiff(path, SInt32(state.range(0)));
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    CTIFFImageFile file(Spec(path));
    file.Open();
    file.ReadLines(reinterpret_cast<char*>(out.data()), kW * 3, 0, kH);
    benchmark::DoNotOptimize(out.data());
  }
  if (std::memcmp(out.data(), Image().data(), out.size()) != 0) state.SkipWithError("pixels differ");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_ReadLibtiff(benchmark::State& state) {
  const std::string path = Path("rl.tif");
  WriteLibtiff(path, SInt32(state.range(0)));
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    const tstrip_t strips = TIFFNumberOfStrips(t);
    tmsize_t at = 0;
    for (tstrip_t s = 0; s < strips; ++s) at += TIFFReadEncodedStrip(t, s, out.data() + at, tmsize_t(out.size()) - at);
    TIFFClose(t);
    benchmark::DoNotOptimize(out.data());
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

BENCHMARK(BM_WriteOurs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiff)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOurs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiff)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
