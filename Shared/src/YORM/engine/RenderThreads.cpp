#include "engine/RenderThreads.h"

#include <malloc.h>
#include <unistd.h>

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
  // Grows the pool to `workers` threads; it never shrinks.  False once the
  // pool has stopped: the work then runs on the caller's thread.
  bool Ensure(SInt32 workers) {
    const std::lock_guard<std::mutex> guard(mLock);
    if (mStopped) return false;
#if defined(M_ARENA_MAX)
    // The workers take their scratch planes from the one heap of the
    // process: a heap of its own per worker would each keep the memory of
    // the largest piece that worker composited, beside the heap the rest of
    // the work uses.
    if (mThreads.empty()) mallopt(M_ARENA_MAX, 1);
#endif
    while (SInt32(mThreads.size()) < workers) mThreads.emplace_back([this] { Run(); });
    return true;
  }

  // Ends every worker and waits until each has left its loop; answers
  // whether it did.  Called when the code of the pool goes away (the
  // program's end, the unloading of the bundle that links it), when no
  // work is under way.
  bool Stop() {
    // A child made by fork has none of the parent's workers (and may find
    // the lock as a worker held it at the fork): nothing to stop there.
    if (getpid() != mProcess) return false;
    std::vector<std::thread> workers;
    {
      const std::lock_guard<std::mutex> guard(mLock);
      mStopped = true;
      workers.swap(mThreads);
    }
    mWake.notify_all();
    for (std::thread& t : workers)
      if (t.joinable()) t.join();
    return true;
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
      if (mStopped) return;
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
  bool mStopped = false;  // under mLock
  const pid_t mProcess = getpid();  // the process whose workers these are
};

// Made on first use; it goes with the code that holds it (below).
std::mutex gRenderPoolMaking;
std::atomic<Pool*> gRenderPool{nullptr};
bool gRenderPoolGone = false;  // under gRenderPoolMaking
// A pool whose workers were another process's (a child made by fork): kept.
Pool* gForkedPool = nullptr;

// The pool, or null once it has gone.
Pool* ThePool() {
  if (Pool* pool = gRenderPool.load()) return pool;
  const std::lock_guard<std::mutex> guard(gRenderPoolMaking);
  Pool* pool = gRenderPool.load();
  if (pool == nullptr && !gRenderPoolGone) {
    pool = new Pool;
    gRenderPool.store(pool);
  }
  return pool;
}

// Destroyed with the static objects of the code that holds the pool: at
// the program's end, or when a bundle that links this file is unloaded.
// Workers left waiting then would run code that is no longer mapped the
// next time they woke, and one still leaving its last job as the code
// goes would crash at once.  Work asked for after this runs on the
// caller's thread.
struct StopPoolWithTheCode {
  ~StopPoolWithTheCode() {
    Pool* pool = nullptr;
    {
      const std::lock_guard<std::mutex> guard(gRenderPoolMaking);
      gRenderPoolGone = true;
      pool = gRenderPool.exchange(nullptr);
    }
    if (pool == nullptr) return;
    if (pool->Stop()) delete pool;
    else gForkedPool = pool;
  }
} gStopPoolWithTheCode;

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
  Pool* found = ThePool();
  if (found == nullptr || !found->Ensure(std::min(threads, count) - 1)) {
    for (SInt32 i = 0; i < count; ++i) work(i);
    return;
  }
  Pool& pool = *found;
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
