/*
 * Keeps one process-wide list of purge functions and asks them in turn for memory, passing each
 * only the remainder that earlier ones did not free.
 */
#include "foundation/PurgeRegistry.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Built on first use, so a purger can register even during static initialisation.
std::vector<MemoryPurgeProc>& Purgers() {
  static std::vector<MemoryPurgeProc> sPurgers;
  return sPurgers;
}

}  // namespace

void CPurgeRegistry::Register(MemoryPurgeProc proc) {
  if (!proc || IsRegistered(proc)) return;
  Purgers().push_back(proc);
}

void CPurgeRegistry::Unregister(MemoryPurgeProc proc) {
  auto& purgers = Purgers();
  purgers.erase(std::remove(purgers.begin(), purgers.end(), proc), purgers.end());
}

bool CPurgeRegistry::IsRegistered(MemoryPurgeProc proc) {
  const auto& purgers = Purgers();
  return std::find(purgers.begin(), purgers.end(), proc) != purgers.end();
}

SInt32 CPurgeRegistry::PurgeMemory(SInt32 bytes, bool inHeap) {
  // The list may change while a purger runs; walk a copy and skip those
  // removed meanwhile.
  const std::vector<MemoryPurgeProc> snapshot = Purgers();
  SInt64 freed = 0;
  for (MemoryPurgeProc proc : snapshot) {
    // A request of 0 or less stops here before any purger runs. For 100 bytes, a first answer of
    // 30 makes the next request 70.
    if (freed >= bytes) break;
    if (!IsRegistered(proc)) continue;
    const SInt32 answer = proc(static_cast<SInt32>(bytes - freed), inHeap);
    if (answer > 0) freed += answer;
  }
  return static_cast<SInt32>(std::min<SInt64>(freed, INT32_MAX));
}
