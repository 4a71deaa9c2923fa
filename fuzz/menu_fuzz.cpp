// The 'MENU' resource reader: every item it reports was in the input.
#include <cstddef>
#include <cstdint>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  restmpl::MenuTemplate t;
  if (restmpl::ParseMENU(data, size, &t)) {
    size_t bytes = 15 + t.title.size();
    for (const auto& item : t.items) bytes += 5 + item.text.size();
    kfuzz::Require(bytes <= size, "menu longer than its resource");
  }
  return 0;
}
