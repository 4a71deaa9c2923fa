// The registry of memory purgers.  When an allocation cannot be met, the
// memory services ask the registered purgers (the image engines, which move
// channel data to their disk caches) to give memory back.  The image engine
// registers its purge function when it comes up; without one, nothing can
// be purged and the answer is 0.
#pragma once

#include "toolbox/MacTypes.h"

// Frees memory for a request of `bytes` (counting heap bytes only when
// `inHeap` is set) and answers how many bytes it freed.
typedef SInt32 (*MemoryPurgeProc)(SInt32 bytes, bool inHeap);

class CPurgeRegistry {
public:
  // Adds a purger; registering one twice keeps one entry.  Null is ignored.
  static void Register(MemoryPurgeProc proc);
  // Removes a purger; one that is not registered is ignored.
  static void Unregister(MemoryPurgeProc proc);
  static bool IsRegistered(MemoryPurgeProc proc);

  // Asks the purgers in the order they registered, each for what is still
  // wanted, until `bytes` are freed or every purger was asked.  Answers the
  // bytes freed in all (answers below 0 count as nothing; the sum stops at
  // the largest 32-bit value).  A purger may register or unregister purgers
  // while it runs: one removed meanwhile is not asked, one added is asked on
  // the next purge.
  static SInt32 PurgeMemory(SInt32 bytes, bool inHeap);
};
