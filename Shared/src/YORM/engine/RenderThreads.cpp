#include "engine/RenderThreads.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace render {

namespace {

constexpr SInt32 kMostThreads = 256;

std::atomic<SInt32> gThreadsSet{0};
thread_local bool tOnWorker = false;
thread_local bool tWholeTiles = false;

SInt32 DefaultThreads() {
  static const SInt32 threads = [] {
    if (const char* text = std::getenv("KELVANE_THREADS")) {
      char* end = nullptr;
      const int64_t n = std::strtoll(text, &end, 10);
      if (end != text && *end == 0 && n >= 1 && n <= kMostThreads) return SInt32(n);
    }
    return SInt32(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, unsigned(kMostThreads)));
  }();
  return threads;
}

// One ParallelFor: its calls are taken by index, by the caller and by any
// worker that finds it in the queue.
struct Job {
  Job(const std::function<void(SInt32)>& w, SInt32 n, SInt32 helpers)
      : work(w), count(n), helperLimit(helpers) {}
  const std::function<void(SInt32)>& work;
  const SInt32 count;
  // Workers that may join the caller on this job (the thread count of the
  // job's time, less the caller).
  const SInt32 helperLimit;
  SInt32 helpers = 0;  // under the pool's lock
  std::atomic<SInt32> next{0};
  std::mutex lock;
  std::condition_variable finished;
  SInt32 done = 0;  // under lock
  std::exception_ptr error;  // under lock

  bool Exhausted() const { return next.load() >= count; }

  // Takes calls until none is left.
  void Drain() {
    for (SInt32 i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      std::exception_ptr failure;
      try {
        work(i);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> guard(lock);
      if (failure && !error) error = failure;
      if (++done == count) finished.notify_all();
    }
  }
};

class Pool {
public:
  // Grows the pool to `workers` threads; it never shrinks.
  void Ensure(SInt32 workers) {
    const std::lock_guard<std::mutex> guard(mLock);
#if defined(M_ARENA_MAX)
    // The workers take their scratch planes from the one heap of the
    // process: a heap of its own per worker would each keep the memory of
    // the largest piece that worker composited, beside the heap the rest of
    // the work uses.
    if (mThreads.empty()) mallopt(M_ARENA_MAX, 1);
#endif
    while (SInt32(mThreads.size()) < workers) {
      mThreads.emplace_back([this] { Run(); });
      mThreads.back().detach();
    }
  }

  void Post(const std::shared_ptr<Job>& job) {
    {
      const std::lock_guard<std::mutex> guard(mLock);
      mJobs.push_back(job);
    }
    mWake.notify_all();
  }

  void Forget(const std::shared_ptr<Job>& job) {
    const std::lock_guard<std::mutex> guard(mLock);
    mJobs.erase(std::remove(mJobs.begin(), mJobs.end(), job), mJobs.end());
  }

private:
  void Run() {
    tOnWorker = true;
    std::unique_lock<std::mutex> guard(mLock);
    for (;;) {
      // Jobs whose calls are all taken leave the queue.
      mJobs.erase(std::remove_if(mJobs.begin(), mJobs.end(), [](const auto& j) { return j->Exhausted(); }),
                  mJobs.end());
      std::shared_ptr<Job> job;
      for (const auto& j : mJobs) {
        if (j->helpers < j->helperLimit) {
          job = j;
          break;
        }
      }
      if (!job) {
        mWake.wait(guard);
        continue;
      }
      ++job->helpers;
      guard.unlock();
      job->Drain();
      guard.lock();
    }
  }

  std::mutex mLock;
  std::condition_variable mWake;
  std::deque<std::shared_ptr<Job>> mJobs;
  std::vector<std::thread> mThreads;
};

// Kept for the life of the process: its workers wait on it until the end.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

SInt32 RenderThreads() {
  const SInt32 set = gThreadsSet.load();
  return set > 0 ? set : DefaultThreads();
}

void SetRenderThreads(SInt32 threads) { gThreadsSet.store(std::clamp<SInt32>(threads, 0, kMostThreads)); }

bool OnRenderWorker() { return tOnWorker; }

WholeTiles::WholeTiles() : mWas(tWholeTiles) { tWholeTiles = true; }

WholeTiles::~WholeTiles() { tWholeTiles = mWas; }

bool WholeTilesOnly() { return tWholeTiles; }

void ParallelFor(SInt32 count, const std::function<void(SInt32)>& work) {
  if (count <= 0) return;
  const SInt32 threads = RenderThreads();
  if (count == 1 || threads <= 1 || tOnWorker) {
    for (SInt32 i = 0; i < count; ++i) work(i);
    return;
  }
  Pool& pool = ThePool();
  pool.Ensure(std::min(threads, count) - 1);
  auto job = std::make_shared<Job>(work, count, std::min(threads, count) - 1);
  pool.Post(job);
  job->Drain();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> guard(job->lock);
    job->finished.wait(guard, [&] { return job->done == job->count; });
    error = job->error;
  }
  pool.Forget(job);
  if (error) std::rethrow_exception(error);
}

}  // namespace render
