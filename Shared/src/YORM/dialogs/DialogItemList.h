// Readers of the resources a dialog's items are made from: the bounds of a
// window template ('DLOG'), the entries of an item list ('DITL') and the
// fields of a control template ('CNTL') that the items use.  Every count,
// length and offset is checked against the resource's size: an item list
// ends at its first entry that does not fit, and a template too short for
// its fields counts as missing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace dialogitems {

// Item types of an item list entry (the low 7 bits of its type byte).
enum : UInt8 {
  kUserItem = 0,
  kButtonItem = 4,
  kCheckBoxItem = 5,
  kRadioButtonItem = 6,
  kControlItem = 7,
  kStaticTextItem = 8,
  kEditTextItem = 16,
  kIconItem = 32,
  kPictureItem = 64,
};

struct ItemEntry {
  SInt16 top = 0, left = 0, bottom = 0, right = 0;  // window-local
  UInt8 type = 0;          // bit 7 (disabled) cleared
  std::string text;        // the n data bytes, byte for byte
  SInt16 resourceID = 0;   // the first two data bytes, for control, icon and picture entries
};

// The entries of an item list, in order, up to the first that does not fit
// in the resource (a control, icon or picture entry needs a resource id).
// `complete` (when given) tells whether every counted entry was read.
std::vector<ItemEntry> ReadItemList(const UInt8* data, size_t size, bool* complete = nullptr);

// The offset of the entry after the one at `offset` whose data length is n.
constexpr size_t NextEntryOffset(size_t offset, size_t n) { return offset + 14 + n + (n & 1); }

struct ControlFields {
  SInt16 value = 0;
  SInt16 maximum = 0;
  SInt16 minimum = 0;
  SInt16 procID = 0;
  std::string title;
};

// The control template's fields; false when the resource is too short for
// them (or for its title).
bool ReadControlTemplate(const UInt8* data, size_t size, ControlFields& out);

// The window template's bounds rectangle; false when the resource holds
// fewer than its 8 bytes.
bool ReadDialogBounds(const UInt8* data, size_t size, SInt16& top, SInt16& left, SInt16& bottom,
                      SInt16& right);

}  // namespace dialogitems
