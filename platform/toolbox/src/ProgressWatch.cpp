#include "toolbox/ProgressWatch.h"

namespace {
TBProgressWatcher gWatcher = nullptr;
void* gRefCon = nullptr;
}  // namespace

void TBSetProgressWatcher(TBProgressWatcher watcher, void* refCon) {
  gWatcher = watcher;
  gRefCon = refCon;
}

Boolean TBReportProgress(SInt32 event, const TBProgressState* state) {
  if (gWatcher == nullptr || state == nullptr) return false;
  return gWatcher(event, state, gRefCon);
}
