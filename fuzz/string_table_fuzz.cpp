// CStringTable::read: a string list in either byte order.  A list that was
// read is written and read back to the same strings.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/CStringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CStringTable table;
  try {
    table.read(input.Stream());
  } catch (const CException&) {
    kfuzz::Require(table.count() == 0, "a list that failed to read kept strings");
    return 0;
  }
  kfuzz::Require(size_t(table.count()) <= CStringTable::kMaxCount, "more strings than a list can hold");
  const std::vector<uint8_t> written = kfuzz::Written(table, input.Endian());
  CStringTable again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(again.count() == table.count(), "a written list reads back with another count");
  for (SInt32 i = 0; i < table.count(); ++i)
    kfuzz::Require(again[i] == table[i], "a written list reads back with another string");
  return 0;
}
