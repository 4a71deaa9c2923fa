// The 'ICON' resource reader: accepted exactly when it has its 128 bytes.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::IconBits b;
  kfuzz::Require(restmpl::ParseICON(data, size, &b) == (size >= 128), "icon accepted or refused by the wrong size");
  return 0;
}
