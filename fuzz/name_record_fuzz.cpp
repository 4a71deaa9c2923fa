// The layer name handed to the name dialog: record 'name' 20000 of the
// preference file, a string (32-bit length, then the bytes).  A record that
// reads holds no more bytes than the input, and what it writes reads back
// to the same name.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "module/ui/CNameDialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CNameRecord record;
  try {
    record.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(record.GetName().size() + 4 <= input.Bytes().size(), "a name longer than its record");
  const std::vector<uint8_t> written = kfuzz::Written(record, input.Endian());
  kfuzz::Require(written.size() == record.GetName().size() + 4, "the written record's size");
  CNameRecord again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(again.GetName() == record.GetName(), "read back differently");
  return 0;
}
