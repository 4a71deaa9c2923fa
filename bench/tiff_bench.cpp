// TIFF writing and reading of a 4000 x 3000 8-bit RGB image (smooth,
// photograph-like content), uncompressed and LZW, beside libtiff's strip
// functions on the same pixels with the same rows per strip, in the same
// run.  Rates are in megapixels per second (items per second / 1e6).
// Our writer takes its pixels from a pixel engine, band by band; libtiff is
// measured both on the image in memory and fed from the same bands, each
// writer once over the same file again and again and once making a new file
// each time.  Our reader is measured on the whole image in one call and band
// by band as the image engines read; libtiff reads the whole image from its
// mapping of the file, from read() ("m"), and band by band by scanlines.
// Uncompressed writing from planar bands (the engines' composites), ours
// beside libtiff fed the same bands, which the caller must make chunky for
// it pixel by pixel.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "PhotoSource.h"
#include "foundation/LFileStream.h"
#include "photoshop/CTIFFImageFile.h"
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

// The image as three planes (red, green, blue; kW x kH bytes each), made
// once.
const std::vector<unsigned char>& Planes() {
  static const std::vector<unsigned char> planes = [] {
    const auto& image = Image();
    std::vector<unsigned char> v(size_t(kW) * kH * 3);
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
      for (size_t p = 0; p < 3; ++p) v[p * size_t(kW) * kH + i] = image[i * 3 + p];
    return v;
  }();
  return planes;
}

// The same image handed out in planar bands of 64 rows (one plane of rows
// after the other), as the image engines hand out their composites: each
// band is copied out of the planes held in memory.
class PlanarMemoryEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  PlanarMemoryEngine() : CPixelEngine(Planar(), 64 << 20) {
    SetMatrix(CMatrix(kW, 0, 0, kH, 0, 0));
    SetMaximumTileHeight(64);
    SetMinimumTileHeight(64);
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    const auto& planes = Planes();
    const SInt32 w = tile->width();
    for (SInt32 p = 0; p < 3; ++p)
      for (SInt32 y = SInt32(b.top); y < SInt32(b.bottom); ++y)
        std::memcpy(tile->buffer() + SInt64(p) * tile->planeBytes() + SInt64(y - SInt32(b.top)) * tile->rowBytes(),
                    &planes[size_t(p) * size_t(kW) * kH + size_t(y) * kW + size_t(b.left)], size_t(w));
  }
  void SetTileContent(CTile&) override {}

private:
  static SPixelInfo Planar() {
    SPixelInfo s = photosource::Description();
    s.colBytes = 1;
    s.rowBytes = kW;
    s.planeBytes = kW * kH;
    return s;
  }
};

void WriteOurs(const std::string& path, SInt32 compression, bool planar = false) {
  static MemoryEngine engine;
  static PlanarMemoryEngine planes;
  CTIFFImageFile file(Spec(path));
  file.SetCompression(compression);
  if (planar) {
    file.Create(planes);
  } else {
    file.Create(engine);
  }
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
// of 64 rows (a copy out of the image per band), and go to libtiff's strip
// functions with the same rows per strip.  Uncompressed, the bands are
// appended to the one strip (TIFFWriteRawStrip appends to the strip it last
// wrote); LZW strips of 3 rows are gathered from the bands and coded by
// TIFFWriteEncodedStrip.  Both writers then pay the same for the source.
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
  const tmsize_t rowLength = tmsize_t(kW) * 3;
  // Rows gathered into a strip (not needed when bands are appended whole).
  std::vector<unsigned char> strip;
  SInt32 inStrip = 0;
  tstrip_t s = 0;
  for (SInt32 i = 0; i < bands; ++i) {
    std::unique_ptr<CTile> band = engine.GetTile(i);
    const SInt32 rows = band->height();
    if (compression == COMPRESSION_NONE && band->rowBytes() == rowLength) {
      TIFFWriteRawStrip(t, 0, band->buffer(), tmsize_t(rows) * rowLength);
      continue;
    }
    if (strip.empty()) strip.resize(size_t(rps) * size_t(rowLength));
    for (SInt32 y = 0; y < rows; ++y) {
      std::memcpy(strip.data() + size_t(inStrip) * size_t(rowLength),
                  band->buffer() + SInt64(y) * band->rowBytes(), size_t(rowLength));
      if (++inStrip == rps) {
        TIFFWriteEncodedStrip(t, s++, strip.data(), tmsize_t(inStrip) * rowLength);
        inStrip = 0;
      }
    }
  }
  if (inStrip > 0) TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(inStrip) * rowLength);
  TIFFClose(t);
}

// libtiff fed the planar bands our writer gets (the same source, bands of
// 64 rows, one plane after the other): libtiff takes chunky rows for a
// chunky file, so each band is made chunky (pixel by pixel, into a buffer
// kept from band to band) and appended to the one strip, as above.
void WriteLibtiffFromPlanarBands(const std::string& path) {
  static PlanarMemoryEngine engine;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kH);
  std::vector<unsigned char> chunky;
  const SInt32 bands = engine.GetTileCount();
  for (SInt32 i = 0; i < bands; ++i) {
    std::unique_ptr<CTile> band = engine.GetTile(i);
    const SInt32 rows = band->height();
    chunky.resize(size_t(rows) * kW * 3);
    for (SInt32 y = 0; y < rows; ++y) {
      unsigned char* out = chunky.data() + size_t(y) * kW * 3;
      const unsigned char* r = band->buffer() + SInt64(y) * band->rowBytes();
      const unsigned char* g = r + band->planeBytes();
      const unsigned char* b = g + band->planeBytes();
      for (SInt32 x = 0; x < kW; ++x, out += 3) {
        out[0] = r[x];
        out[1] = g[x];
        out[2] = b[x];
      }
    }
    TIFFWriteRawStrip(t, 0, chunky.data(), tmsize_t(chunky.size()));
  }
  TIFFClose(t);
}

// Whether libtiff decodes the file at path to the image.
bool HoldsTheImage(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::vector<unsigned char> back(size_t(kW) * kH * 3);
  tmsize_t at = 0;
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(t, s, back.data() + at, tmsize_t(back.size()) - at);
    if (n < 0) break;
    at += n;
  }
  TIFFClose(t);
  return at == tmsize_t(back.size()) && std::memcmp(back.data(), Image().data(), back.size()) == 0;
}

void BM_WriteOurs(benchmark::State& state) {
  const std::string path = Path("wo.tif");
  Image();
  for (auto _ : state) WriteOurs(path, SInt32(state.range(0)));
  if (!HoldsTheImage(path)) state.SkipWithError("our file differs");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

// Our writer fed planar bands: it writes them as chunky rows.  (The bands'
// making, a copy out of the planes in memory, is part of the time, as it
// is for libtiff fed the same bands below.)
void BM_WriteOursPlanar(benchmark::State& state) {
  const std::string path = Path("wp.tif");
  Image();
  Planes();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    WriteOurs(path, SInt32(state.range(0)), true);
  }
  if (!HoldsTheImage(path)) state.SkipWithError("our file differs");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_WriteLibtiffFromPlanarBands(benchmark::State& state) {
  const std::string path = Path("wq.tif");
  Image();
  Planes();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    WriteLibtiffFromPlanarBands(path);
  }
  if (!HoldsTheImage(path)) state.SkipWithError("libtiff's file differs");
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
  if (!HoldsTheImage(path)) state.SkipWithError("libtiff's file differs");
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

// Our reader as the image engines use it: the file as a pixel engine,
// read band by band (bands of 64 rows) into tiles of its own description.
void BM_ReadOursBands(benchmark::State& state) {
  const std::string path = Path("rb.tif");
  WriteLibtiff(path, SInt32(state.range(0)));
  // Reads every band; when `out` is given, the bands are put together there.
  auto read = [&](unsigned char* out) {
    CTIFFImageFile file(Spec(path));
    file.Open();
    file.SetMaximumTileHeight(64);
    const SInt32 bands = file.GetTileCount();
    for (SInt32 i = 0; i < bands; ++i) {
      std::unique_ptr<CTile> band = file.GetTile(i);
      benchmark::DoNotOptimize(band->buffer());
      if (!out) continue;
      const SInt32 top = SInt32(band->bounds().top);
      for (SInt32 y = 0; y < band->height(); ++y)
        std::memcpy(out + (size_t(top + y) * kW) * 3, band->buffer() + SInt64(y) * band->rowBytes(), size_t(kW) * 3);
    }
  };
  for (auto _ : state) read(nullptr);
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  read(out.data());
  if (std::memcmp(out.data(), Image().data(), out.size()) != 0) state.SkipWithError("pixels differ");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

// Our reader with every read a plain read (no mapping of the file), shown
// beside the reads above as libtiff's unmapped reading is beside its own.
void BM_ReadOursUnmapped(benchmark::State& state) {
  const SInt32 previous = LFileStream::SetMappedReadThreshold(INT32_MAX);
  BM_ReadOurs(state);
  LFileStream::SetMappedReadThreshold(previous);
}

void BM_ReadOursBandsUnmapped(benchmark::State& state) {
  const SInt32 previous = LFileStream::SetMappedReadThreshold(INT32_MAX);
  BM_ReadOursBands(state);
  LFileStream::SetMappedReadThreshold(previous);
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

// The product writes its composites under new names: the same writers,
// each iteration making a new file (the previous one is removed outside
// the timing).
void BM_WriteOursNewFile(benchmark::State& state) {
  const std::string path = Path("wn.tif");
  Image();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    WriteOurs(path, SInt32(state.range(0)));
  }
  if (!HoldsTheImage(path)) state.SkipWithError("our file differs");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_WriteLibtiffNewFile(benchmark::State& state) {
  const std::string path = Path("wm.tif");
  Image();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    WriteLibtiff(path, SInt32(state.range(0)));
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

void BM_WriteLibtiffFromBandsNewFile(benchmark::State& state) {
  const std::string path = Path("wc.tif");
  Image();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    WriteLibtiffFromBands(path, SInt32(state.range(0)));
  }
  if (!HoldsTheImage(path)) state.SkipWithError("libtiff's file differs");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

// libtiff read as the bands above are: 64 rows at a time into one band's
// buffer, by its scanline functions (rows of a strip in order).
void BM_ReadLibtiffBands(benchmark::State& state) {
  const std::string path = Path("rc.tif");
  WriteLibtiff(path, SInt32(state.range(0)));
  std::vector<unsigned char> band(size_t(kW) * 3 * 64);
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  auto read = [&](unsigned char* whole) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    for (SInt32 top = 0; top < kH; top += 64) {
      const SInt32 rows = std::min(64, kH - top);
      for (SInt32 y = 0; y < rows; ++y)
        TIFFReadScanline(t, band.data() + size_t(y) * kW * 3, UInt32(top + y), 0);
      benchmark::DoNotOptimize(band.data());
      if (whole) std::memcpy(whole + size_t(top) * kW * 3, band.data(), size_t(rows) * kW * 3);
    }
    TIFFClose(t);
  };
  for (auto _ : state) read(nullptr);
  read(out.data());
  if (std::memcmp(out.data(), Image().data(), out.size()) != 0) state.SkipWithError("pixels differ");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

// libtiff reading through read() instead of a mapping of the file ("m"):
// the way our reader reads, shown beside it.
void BM_ReadLibtiffUnmapped(benchmark::State& state) {
  const std::string path = Path("ru.tif");
  WriteLibtiff(path, SInt32(state.range(0)));
  std::vector<unsigned char> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "rm");
    const tstrip_t strips = TIFFNumberOfStrips(t);
    tmsize_t at = 0;
    for (tstrip_t s = 0; s < strips; ++s) at += TIFFReadEncodedStrip(t, s, out.data() + at, tmsize_t(out.size()) - at);
    TIFFClose(t);
    benchmark::DoNotOptimize(out.data());
  }
  if (std::memcmp(out.data(), Image().data(), out.size()) != 0) state.SkipWithError("pixels differ");
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * SInt64(kW) * kH);
}

BENCHMARK(BM_WriteOurs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiff)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiffFromBands)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOurs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOursUnmapped)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiff)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOursBands)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOursBandsUnmapped)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiffBands)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibtiffUnmapped)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOursNewFile)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiffNewFile)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiffFromBandsNewFile)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOursPlanar)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibtiffFromPlanarBands)->Unit(benchmark::kMillisecond);

}  // namespace
