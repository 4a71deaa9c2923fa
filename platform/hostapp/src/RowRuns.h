// Row-independent pixel loops of the host's rendering (resampling a
// picture, unpremultiplying a surface, putting pixels over a background)
// shared out among threads as runs of rows.  Only pixel memory is touched
// on the extra threads: cairo drawing, the document and every call to the
// module stay on the caller's thread.
#pragma once

#include <functional>

#include "toolbox/MacTypes.h"

namespace hostapp {

// The threads the host renders with: `asked` when 1 or more, else the
// environment's KELVANE_THREADS when it holds a number from 1 to 256, else
// the machine's hardware threads.
int RenderingThreads(int asked);

// Runs work(first, count) over consecutive runs of rows that together cover
// [0, rows) exactly once, on up to `threads` threads (the caller's among
// them), and returns when every run is done.  The first exception a run
// threw is thrown again once all have ended.  Few rows or one thread run
// everything as one run on the caller's thread.
void ForRowRuns(SInt32 rows, int threads, const std::function<void(SInt32 first, SInt32 count)>& work);

}  // namespace hostapp
