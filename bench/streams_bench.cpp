// Throughput of the byte streams: typed writes and reads of longs and
// doubles in both byte orders, the forms every stored record goes through.
#include <benchmark/benchmark.h>

#include "foundation/LHandleStream.h"

namespace {

void BM_WriteLongs(benchmark::State& state) {
  const auto order = LStream::Endian(state.range(0));
  for (auto _ : state) {
    LHandleStream s(0, order);
    for (SInt32 i = 0; i < 4096; ++i) s << i;
    benchmark::DoNotOptimize(s.GetLength());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 4);
}
BENCHMARK(BM_WriteLongs)->Arg(LStream::kBigEndian)->Arg(LStream::kLittleEndian);

void BM_ReadDoubles(benchmark::State& state) {
  const auto order = LStream::Endian(state.range(0));
  LHandleStream s(0, order);
  for (SInt32 i = 0; i < 4096; ++i) s << double(i) * 0.5;
  for (auto _ : state) {
    s.SetMarker(0, LStream::kFromStart);
    double sum = 0, v = 0;
    for (SInt32 i = 0; i < 4096; ++i) {
      s >> v;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 8);
}
BENCHMARK(BM_ReadDoubles)->Arg(LStream::kBigEndian)->Arg(LStream::kLittleEndian);

}  // namespace
