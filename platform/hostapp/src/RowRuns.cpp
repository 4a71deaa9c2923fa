#include "RowRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace hostapp {

namespace {

constexpr int kMostThreads = 256;
// Runs shorter than this are not worth a thread of their own.
constexpr SInt32 kFewestRowsPerRun = 16;

}  // namespace

int RenderingThreads(int asked) {
  if (asked >= 1) return std::min(asked, kMostThreads);
  static const int fallback = [] {
    if (const char* text = std::getenv("KELVANE_THREADS")) {
      char* end = nullptr;
      const int64_t n = std::strtoll(text, &end, 10);
      if (end != text && *end == 0 && n >= 1 && n <= kMostThreads) return int(n);
    }
    return int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, unsigned(kMostThreads)));
  }();
  return fallback;
}

void ForRowRuns(SInt32 rows, int threads, const std::function<void(SInt32, SInt32)>& work) {
  if (rows <= 0) return;
  const SInt32 runs = SInt32(std::clamp<SInt64>(std::min<SInt64>(threads, rows / kFewestRowsPerRun), 1, kMostThreads));
  if (runs == 1) {
    work(0, rows);
    return;
  }
  std::mutex lock;
  std::exception_ptr failure;
  auto run = [&](SInt32 k) {
    // Run k covers [rows * k / runs, rows * (k + 1) / runs).
    const SInt32 first = SInt32(SInt64(rows) * k / runs), end = SInt32(SInt64(rows) * (k + 1) / runs);
    try {
      work(first, end - first);
    } catch (...) {
      const std::lock_guard<std::mutex> guard(lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(runs - 1));
  for (SInt32 k = 1; k < runs; ++k) {
    try {
      helpers.emplace_back(run, k);
    } catch (const std::system_error&) {
      // No thread to be had: the run is done here instead.
      run(k);
    }
  }
  run(0);
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace hostapp
