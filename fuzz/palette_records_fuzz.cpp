// The palettes' preference records: the tab lists ('TBWL') and the windows
// to reopen ('ROPN'), by selector bit 0.  Every list read fits the bytes of
// the record; a list the record cannot hold is refused, not allocated.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "host/QZPaletteRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1 || size > (1u << 20)) return 0;
  const bool reopen = (data[0] & 1) != 0;
  LByteStream record;
  if (size > 1) record.WriteData(data + 1, SInt32(size - 1));
  const size_t bytes = size - 1;
  try {
    if (reopen) {
      std::vector<TCommandID> ids;
      qzutil::ReadReopenList(record, ids);
      kfuzz::Require(ids.size() * 4 <= bytes, "more command ids than the record holds");
    } else {
      std::map<TCommandID, std::vector<SInt32>> lists;
      qzutil::ReadTabbedWindowList(record, lists);
      size_t values = 0;
      for (const auto& entry : lists) values += 2 + entry.second.size();
      kfuzz::Require(values * 4 <= bytes, "more tab lists than the record holds");
    }
  } catch (const CException&) {
    return 0;
  }
  return 0;
}
