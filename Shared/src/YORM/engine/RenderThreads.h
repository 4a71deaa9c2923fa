// The worker threads of the tile renderer.  A large tile is composited as
// strips of rows, each strip on its own scratch planes, and the strips are
// shared out among a pool of threads and the caller's own.  The pool is
// made on first use and kept until the code that holds it goes: when the
// program ends, or when the module bundle that links it is unloaded, its
// workers are stopped and waited for, so that none is left running (or
// waiting to run) code that is no longer there.
#pragma once

#include <functional>

#include "toolbox/MacTypes.h"

namespace render {

// The threads a tile is composited on (the caller's included): the value
// set last, else the environment's KELVANE_THREADS when it holds a number
// from 1 to 256, else the machine's hardware threads.  1 keeps all the work
// on the caller's thread.
SInt32 RenderThreads();
// Sets the thread count; 0 or less goes back to the default above.
void SetRenderThreads(SInt32 threads);

// Runs work(i) for every i in [0, count) on the pool and on the caller's
// thread, and returns when every call has returned.  The first exception
// any call threw is thrown again on the caller's thread once all are done
// (the calls after it still run).  A call made from inside a pool worker,
// or with one thread, runs everything in order on the caller's thread.
void ParallelFor(SInt32 count, const std::function<void(SInt32)>& work);

// Whether the calling thread is one of the pool's workers.
bool OnRenderWorker();

// While one lives, the tiles the calling thread renders are composited in
// one piece each, on that thread alone: a layer that watches what it is
// given (a sampler) sees every tile it was asked for whole, one at a time.
class WholeTiles {
public:
  WholeTiles();
  ~WholeTiles();
  WholeTiles(const WholeTiles&) = delete;
  WholeTiles& operator=(const WholeTiles&) = delete;

private:
  bool mWas;
};

// Whether a WholeTiles lives on the calling thread.
bool WholeTilesOnly();

}  // namespace render
