// The readers a dialog's items are made from, chosen by the first byte: an
// item list ('DITL': every entry read lies inside the input, one after the
// other by its data length, and a complete list holds all it counts), a
// control template ('CNTL': the title lies inside the input) or a window
// template's bounds ('DLOG').
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dialogs/DialogItemList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 3;
  const UInt8* body = data + 1;
  const size_t length = size - 1;
  if (selector == 0) {
    bool complete = false;
    const auto entries = dialogitems::ReadItemList(body, length, &complete);
    size_t offset = 2;
    for (const auto& e : entries) {
      kfuzz::Require(offset + 14 + e.text.size() <= length, "entry beyond the item list");
      kfuzz::Require((e.type & 0x80) == 0, "disabled bit kept in the type");
      offset = dialogitems::NextEntryOffset(offset, e.text.size());
    }
    if (complete && length >= 2) {
      const int32_t counted = int32_t(int16_t(uint16_t((body[0] << 8) | body[1]))) + 1;
      kfuzz::Require(counted < 0 ? entries.empty() : entries.size() == size_t(counted),
                     "a complete list holds what it counts");
    }
  } else if (selector == 1) {
    dialogitems::ControlFields fields;
    if (dialogitems::ReadControlTemplate(body, length, fields))
      kfuzz::Require(23 + fields.title.size() <= length, "title beyond the control template");
  } else {
    SInt16 t = 0, l = 0, b = 0, r = 0;
    kfuzz::Require(dialogitems::ReadDialogBounds(body, length, t, l, b, r) == (length >= 8),
                   "bounds read from fewer than 8 bytes");
  }
  return 0;
}
