// The 'crsr' resource reader: the header, and the colour image only where its offsets point inside the input.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::ColorCursorTemplate t;
  if (restmpl::ParseCrsr(data, size, &t)) {
    kfuzz::Require(size >= 96, "colour cursor shorter than its header accepted");
    kfuzz::Require(!t.hasColor || t.pixels.size() == 256, "colour cursor image not 16 x 16");
  }
  return 0;
}
