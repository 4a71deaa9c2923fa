/*
 * Holds one progress callback and one pending request to end, both process-wide; callers report
 * through the first and poll the second.
 */
#include "toolbox/ProgressWatch.h"

#include <atomic>

namespace {
TBProgressWatcher gWatcher = nullptr;
void* gRefCon = nullptr;
// Set from signal handlers: a lock-free atomic is safe there.
std::atomic<SInt32> gEndRequest{0};
static_assert(std::atomic<SInt32>::is_always_lock_free);
}  // namespace

void TBSetProgressWatcher(TBProgressWatcher watcher, void* refCon) {
  gWatcher = watcher;
  gRefCon = refCon;
}

Boolean TBReportProgress(SInt32 event, const TBProgressState* state) {
  if (gWatcher == nullptr || state == nullptr) return false;
  return gWatcher(event, state, gRefCon);
}

void TBRequestEnd(SInt32 reason) {
  SInt32 none = 0;
  // Only the first non-zero reason sticks: with 2 stored, a later 3 fails the exchange until
  // ClearEndRequest stores 0.
  if (reason != 0) gEndRequest.compare_exchange_strong(none, reason);
}

SInt32 TBEndRequested() { return gEndRequest.load(); }

namespace tbtest {
void ClearEndRequest() { gEndRequest.store(0); }
}  // namespace tbtest
