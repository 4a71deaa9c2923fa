// The PICT scan over pictures whose polygons or framed ovals reach across
// the whole plane from a small frame (as hostile pictures do), beside a
// picture of the same size whose polygons lie inside its frame: the scan's
// cost follows the picture's size, not the plane the shapes reach nor the
// frame and resolution its header states.  The pictures of the scan's
// corpus that once took long (regress-*) are scanned too, one benchmark
// each, named after the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/LDataStream.h"
#include "imagefiles/CPictFile.h"

namespace {

struct PictBytes {
  std::vector<unsigned char> b;
  void w16(SInt32 v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
  }
  void rect(SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(t);
    w16(l);
    w16(bo);
    w16(r);
  }
};

// The head of a 50 x 60 picture at 72 dpi with a clip of its frame.
void Head(PictBytes& p) {
  p.w16(0);
  p.rect(0, 0, 50, 60);
  p.w16(0x0011);
  p.w16(0x02FF);
  p.w16(0x0C00);
  p.w16(0xFFFE);
  p.w16(0);
  p.w16(72);
  p.w16(0);
  p.w16(72);
  p.w16(0);
  p.rect(0, 0, 50, 60);
  p.w16(0);
  p.w16(0);
  p.w16(0x0001);
  p.w16(10);
  p.rect(0, 0, 50, 60);
}

// A 50 x 60 picture at 72 dpi with a clip of its frame and `polygons` paint
// polygons of `points` points each: zigzags across the whole plane, or
// inside the frame.
std::vector<unsigned char> Picture(int polygons, int points, bool planeWide) {
  PictBytes p;
  Head(p);
  for (int k = 0; k < polygons; ++k) {
    p.w16(0x0071);
    p.w16(10 + 4 * points);
    if (planeWide)
      p.rect(-32000, -30000, 32000, 30000);
    else
      p.rect(0, 0, 50, 60);
    for (int i = 0; i < points; ++i) {
      if (planeWide) {
        p.w16((i & 1) ? 32000 - 37 * i - k : -32000 + 53 * i + k);
        p.w16(-30000 + (60000 / points) * i + k);
      } else {
        p.w16((i & 1) ? 49 - (i + k) % 7 : (i + k) % 7);
        p.w16((60 * i) / points);
      }
    }
  }
  p.w16(0x00FF);
  return p.b;
}

// The same picture with `ovals` framed ovals as large as the plane.
std::vector<unsigned char> Ovals(int ovals) {
  PictBytes p;
  Head(p);
  for (int k = 0; k < ovals; ++k) {
    p.w16(0x0050);
    p.rect(-32000 + k, -32000, 32000 - k, 32000);
  }
  p.w16(0x00FF);
  return p.b;
}

void ScanBytes(benchmark::State& state, std::vector<unsigned char> bytes) {
  for (auto _ : state) {
    LDataStream stream(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
    CPictFile file(&stream);
    SPixelInfo info;
    file.ReadHeader(info);
    benchmark::DoNotOptimize(file.GetContentRegion().IsEmpty());
  }
  state.SetBytesProcessed(state.iterations() * SInt64(bytes.size()));
  state.counters["bytes"] = double(bytes.size());
}

// About 300 bytes (one polygon of 55 points) or 59 KB (256 of them).
void BM_ScanPlaneWidePolygons(benchmark::State& state) { ScanBytes(state, Picture(int(state.range(0)), 55, true)); }
void BM_ScanPolygonsInsideTheFrame(benchmark::State& state) {
  ScanBytes(state, Picture(int(state.range(0)), 55, false));
}
// 10 bytes an oval.
void BM_ScanPlaneWideOvals(benchmark::State& state) { ScanBytes(state, Ovals(int(state.range(0)))); }

BENCHMARK(BM_ScanPlaneWidePolygons)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPolygonsInsideTheFrame)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPlaneWideOvals)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// One benchmark per regression input of the corpus.
const bool gCorpusRegistered = [] {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(PICT_SCAN_CORPUS, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("regress-", 0) == 0) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::RegisterBenchmark(("BM_ScanCorpus/" + file.filename().string()).c_str(),
                                 [bytes](benchmark::State& state) { ScanBytes(state, bytes); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
