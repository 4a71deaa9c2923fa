#include "foundation/temp_data.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "toolbox/Memory.h"

namespace mem {

namespace {

// One more attempt after temporary memory failed: compact the heap, then
// ask it for the block.
Handle HeapHandle(Size bytes) {
  Size grow = 0;
  MaxMem(&grow);
  return NewHandle(bytes);
}

Handle TempHandle(Size bytes) {
  OSErr err = noErr;
  return TempNewHandle(bytes, &err);
}

[[noreturn]] void ThrowNoMemory(SInt64 bytes) {
  char text[96];
  std::snprintf(text, sizeof(text), "no mem to create temporary %" PRId64 " byte buffer", bytes);
  throw CException(text, memFullErr);
}

}  // namespace

Handle NewScratchHandle(SInt64 requested) {
  if (requested < 0 || requested > INT32_MAX) ThrowNoMemory(requested);
  const Size bytes = static_cast<Size>(requested);
  Size grow = 0;

  Handle h = TempHandle(bytes);
  if (!h) {
    if (UInt32(bytes) < UInt32(TempMaxMem(&grow))) h = TempHandle(bytes);
    if (!h) h = HeapHandle(bytes);
  }
  if (!h) {
    // Retry only when the engines gave back at least what is wanted.
    if (UInt32(CallImageEngineToPurgeMemory(bytes)) >= UInt32(bytes)) {
      TempMaxMem(&grow);
      h = TempHandle(bytes);
      if (!h) h = HeapHandle(bytes);
    }
  }
  if (!h) ThrowNoMemory(bytes);

  HLockHi(h);
  return h;
}

void DisposeScratchHandle(Handle h) {
  if (h) DisposeHandle(h);
}

}  // namespace mem
