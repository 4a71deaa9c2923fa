// The 'ALRT' resource reader: bounds, item list id, stages and the optional position.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::AlertTemplate t;
  if (restmpl::ParseALRT(data, size, &t))
    kfuzz::Require(size >= (t.hasPosition ? 14u : 12u), "alert template longer than its resource");
  return 0;
}
