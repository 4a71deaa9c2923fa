// TIFF writing and reading of a 4000 x 3000 8-bit RGB image (smooth,
// photograph-like content), uncompressed and LZW, beside libtiff's strip
// functions on the same pixels with the same rows per strip, in the same
// run.  Rates are in megapixels per second (items per second / 1e6).
// Our writer takes its pixels from a pixel engine, band by band; libtiff is
// measured both on the image in memory and fed from the same bands.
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

// libtiff fed as our writer is: the pixels arrive in the engine's bands
// of 64 rows (a copy out of the image per band) and go to libtiff's
// scanline interface, which fills the strips as they come (a single strip
// cannot be appended to through the strip functions).  Both writers then
// pay the same for the source.
void WriteLibtiffFromBands(const std::string& path, SInt32 compression) {
  static MemoryEngine engine;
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
  const SInt32 bands = engine.GetTileCount();
  for (SInt32 i = 0; i < bands; ++i) {
    std::unique_ptr<CTile> band = engine.GetTile(i);
    const SInt32 top = SInt32(band->bounds().top), rows = band->height();
    for (SInt32 y = 0; y < rows; ++y)
      TIFFWriteScanline(t, band->buffer() + SInt64(y) * band->rowBytes(), UInt32(top + y), 0);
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

void BM_WriteLibtiffFromBands(benchmark::State& state) {
  const std::string path = Path("wb.tif");
  Image();
  for (auto _ : state) WriteLibtiffFromBands(path, SInt32(state.range(0)));
  // The strips appended band by band hold the image.
  TIFF* t = TIFFOpen(path.c_str(), "r");
  std::vector<unsigned char> back(size_t(kW) * kH * 3);
  tmsize_t at = 0;
  for (tstrip_t s = 0; t && s < TIFFNumberOfStrips(t); ++s)
    at += TIFFReadEncodedStrip(t, s, back.data() + at, tmsize_t(back.size()) - at);
  if (t) TIFFClose(t);
  if (std::memcmp(back.data(), Image().data(), back.size()) != 0) state.SkipWithError("libtiff's file differs");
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
BENCHMARK(BM_WriteLibtiffFromBands)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOurs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiff)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
