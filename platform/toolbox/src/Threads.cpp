// Thread Manager stand-in.  One thread runs, so a critical section only
// nests and a yield only counts (and runs the test hook, which stands for
// the work other threads would do meanwhile).
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace {

SInt32 gCriticalDepth = 0;
SInt32 gYields = 0;
void (*gYieldHook)(void*) = nullptr;
void* gYieldContext = nullptr;
bool gInYieldHook = false;

}  // namespace

OSErr ThreadBeginCritical() {
  ++gCriticalDepth;
  return noErr;
}

// Leaving a critical section that was never entered is refused with the
// Thread Manager's protocol error; the depth stays at 0.
OSErr ThreadEndCritical() {
  if (gCriticalDepth <= 0) return threadProtocolErr;
  --gCriticalDepth;
  return noErr;
}

// Counts the yield and runs the test hook, which stands for the work of the
// other threads.  A yield made from within the hook is counted but does not
// run the hook again.
OSErr YieldToAnyThread() {
  ++gYields;
  if (gYieldHook && !gInYieldHook) {
    gInYieldHook = true;
    gYieldHook(gYieldContext);
    gInYieldHook = false;
  }
  return noErr;
}

SInt32 ThreadCriticalDepth() { return gCriticalDepth; }

namespace tbtest {

void ResetThreadKnobs() {
  gCriticalDepth = 0;
  gYields = 0;
  gYieldHook = nullptr;
  gYieldContext = nullptr;
  gInYieldHook = false;
}

SInt32 YieldCount() { return gYields; }

void SetYieldHook(void (*hook)(void* context), void* context) {
  gYieldHook = hook;
  gYieldContext = context;
}

}  // namespace tbtest
