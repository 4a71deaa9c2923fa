// The 'dlgx' resource reader: version and flags.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::DialogExtension x;
  if (restmpl::ParseDlgx(data, size, &x)) kfuzz::Require(size >= 6, "dialog extension shorter than 6 bytes");
  return 0;
}
