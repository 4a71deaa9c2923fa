// The 'DITL' resource reader: every item it reports, with its data, was in the input.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "UIResourceFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<restmpl::DialogItemTemplate> items;
  if (restmpl::ParseDITL(data, size, &items)) {
    size_t bytes = 2;
    for (const auto& item : items) {
      bytes += 14 + item.data.size();
      kfuzz::Require(item.text.size() <= item.data.size(), "item text longer than its data");
    }
    kfuzz::Require(bytes <= size, "item list longer than its resource");
  }
  return 0;
}
