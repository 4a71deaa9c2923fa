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

#include "PhotoSource.h"
#include "imagefiles/CTIFFImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace {

using photosource::Image;
using photosource::kH;
using photosource::kW;
using photosource::MemoryEngine;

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
