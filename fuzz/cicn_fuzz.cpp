// The 'cicn' resource reader: mask, one-bit image, colour table and pixels all inside the input.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::ColorIconTemplate t;
  if (restmpl::ParseCicn(data, size, &t)) kfuzz::CheckColorIcon(t, size);
  return 0;
}
