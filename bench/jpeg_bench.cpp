// JPEG writing and reading of a 4000 x 3000 8-bit RGB image (smooth,
// photograph-like content) at quality 0.75 through CJPEGImageFile (the codec
// bridge, its temporary copy when decoding included), beside libjpeg's own
// interface on the same pixels (quality 75, baseline tables, default
// decoding), in the same run.  Rates are in megapixels per second (items
// per second / 1e6).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include "PhotoSource.h"
#include "imagefiles/CJPEGImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace {

using photosource::Image;
using photosource::kH;
using photosource::kW;
using photosource::MemoryEngine;

// Pits our codec against plain libjpeg in two pairs of benchmarks, one for writing and one for
// reading. Each case works on its own file in /tmp, named with the process ID, and unlinks it
// after its loop. WriteLibjpeg serves twice: it is the timed work of one writing case and the
// untimed preparation of both reading cases. Opening and closing the file is timed on both sides.
std::string Path(const char* name) { return "/tmp/kvjb" + std::to_string(::getpid()) + name; }

// Append mode creates a missing file but leaves an existing one intact; BM_ReadOurs relies on
// this, since its JPEG is already there when the spec is made.
CFileSpec Spec(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "ab")) std::fclose(f);
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

void WriteLibjpeg(const std::string& path) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be set before jpeg_create_compress, which can itself report errors.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, because
  // the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  const auto& image = Image();
  JSAMPROW rows[64];
  while (c.next_scanline < c.image_height) {
    // Hands over up to 64 rows at a time. The library advances next_scanline by the rows it took,
    // so the loop needs no counter of its own: 3000 rows make 46 full batches and one of 56.
    const JDIMENSION n = std::min<JDIMENSION>(64, c.image_height - c.next_scanline);
    for (JDIMENSION k = 0; k < n; ++k)
      rows[k] = const_cast<JSAMPROW>(&image[size_t(c.next_scanline + k) * kW * 3]);
    jpeg_write_scanlines(&c, rows, n);
  }
  // Finishing flushes the remaining data to the file, so it must come before fclose, which libjpeg
  // leaves to the caller.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void BM_WriteOurs(benchmark::State& state) {
  static MemoryEngine engine;
  const std::string path = Path("wo.jpg");
  Image();
  for (auto _ : state) {
    CJPEGImageFile file(Spec(path), 0.75);
    // The libjpeg side writes no profile either, so both encode just the pixels.
    file.SetEmbedProfiles(false);
    file.Create(engine);
    file.Close();
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_WriteLibjpeg(benchmark::State& state) {
  const std::string path = Path("wl.jpg");
  Image();
  for (auto _ : state) WriteLibjpeg(path);
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_ReadOurs(benchmark::State& state) {
  // Both read the same file, written by libjpeg.
  const std::string path = Path("ro.jpg");
  WriteLibjpeg(path);
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    CJPEGImageFile file(Spec(path), 0.75);
    file.Open();
    // Rows are packed at kW * 3 bytes, the same layout that BM_ReadLibjpeg fills.
    file.ReadLines(reinterpret_cast<char*>(out.data()), kW * 3, 0, kH);
    benchmark::DoNotOptimize(out.data());
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_ReadLibjpeg(benchmark::State& state) {
  const std::string path = Path("rl.jpg");
  WriteLibjpeg(path);
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    // output_height is valid once decompression has started. Each read advances output_scanline,
    // which also places the next row: row 2 starts at byte 24,000.
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &out[size_t(d.output_scanline) * kW * 3];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    benchmark::DoNotOptimize(out.data());
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

// Without UseRealTime the rates rest on the CPU time of the benchmark's thread, so waiting for the
// disk does not count.
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
