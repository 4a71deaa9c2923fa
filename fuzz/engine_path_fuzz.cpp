// CPrivateImageEngine::CIEPath::read: the engine's path record ('PT01',
// name, shown flag, 'VPTH' and a path stream, or 0) in either byte order.
// A record that was read is written, read back and written again to the
// same bytes; a refused record must still be whole enough to write.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "engine/CIEPath.h"
#include "foundation/CException.h"
#include "paths/CPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CPrivateImageEngine::CIEPath record;
  try {
    record.read(input.Stream());
  } catch (const CException&) {
    // What a refused read leaves behind is written like any record.
    (void)kfuzz::Written(record, input.Endian());
    return 0;
  }
  const std::vector<uint8_t> written = kfuzz::Written(record, input.Endian());
  std::vector<uint8_t> copy(written);
  LDataStream in(copy.empty() ? nullptr : copy.data(), SInt32(copy.size()), input.Endian());
  CPrivateImageEngine::CIEPath again;
  again.read(in);
  kfuzz::Require(in.GetMarker() == in.GetLength(), "reading back left bytes of what was written");
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written record reads back differently");
  kfuzz::Require(again.GetName() == record.GetName() && again.IsVisible() == record.IsVisible() &&
                     (again.GetPath() == nullptr) == (record.GetPath() == nullptr),
                 "a record read back has another name, flag or path");
  // Scaling a read path is what the engine does with it next; segments the
  // geometry does not know (the stream allows them) are refused with the
  // system's exception.
  try {
    record.Scale(0.5, 2.0);
  } catch (const CException&) {
  }
  return 0;
}
