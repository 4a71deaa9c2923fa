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
#include "PictScanPictures.h"

namespace {

using pictscanpictures::Ovals;
using pictscanpictures::Picture;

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
