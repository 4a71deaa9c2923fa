// The 'DLOG' resource reader: a template it accepts holds its title.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::DialogTemplate t;
  if (restmpl::ParseDLOG(data, size, &t))
    kfuzz::Require(size >= 21 + t.title.size(), "dialog template longer than its resource");
  return 0;
}
