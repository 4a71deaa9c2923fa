// The 'CNTL' resource reader: a template it accepts holds its title.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::ControlTemplate t;
  if (restmpl::ParseCNTL(data, size, &t))
    kfuzz::Require(size >= 23 + t.title.size(), "control template longer than its resource");
  return 0;
}
