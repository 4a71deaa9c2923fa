// The 'CURS' resource reader: accepted exactly when it has its 68 bytes.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::CursorBits b;
  kfuzz::Require(restmpl::ParseCURS(data, size, &b) == (size >= 68), "cursor accepted or refused by the wrong size");
  return 0;
}
