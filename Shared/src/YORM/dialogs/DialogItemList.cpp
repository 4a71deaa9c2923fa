/*
 * Decodes big-endian resource bytes into plain structures without reading past the given size.
 * Each reader checks the fixed part first and then the variable text whose length that part holds.
 */
#include "dialogs/DialogItemList.h"

namespace dialogitems {

namespace {

// Joins two bytes, high one first, and reads them as signed: FF FE gives -2.
SInt16 Word(const UInt8* p) { return static_cast<SInt16>(static_cast<UInt16>((p[0] << 8) | p[1])); }

bool HasResourceID(UInt8 type) {
  return type == kControlItem || type == kIconItem || type == kPictureItem;
}

}  // namespace

std::vector<ItemEntry> ReadItemList(const UInt8* data, size_t size, bool* complete) {
  std::vector<ItemEntry> entries;
  if (complete != nullptr) *complete = false;
  if (data == nullptr || size < 2) return entries;
  // Widened to 32 bits so that a stored 32767 can become 32768 entries.
  const SInt32 count = SInt32(Word(data)) + 1;  // -1: an empty list
  if (count <= 0) {
    if (complete != nullptr) *complete = count == 0;
    return entries;
  }
  size_t offset = 2;
  for (SInt32 i = 0; i < count; ++i) {
    // The pad byte after odd data can put the offset one past the end, where the unsigned
    // subtraction would wrap; hence the first test.
    if (offset > size || size - offset < 14) return entries;
    const UInt8* e = data + offset;
    const size_t n = e[13];
    if (size - offset - 14 < n) return entries;
    ItemEntry entry;
    entry.top = Word(e + 4);
    entry.left = Word(e + 6);
    entry.bottom = Word(e + 8);
    entry.right = Word(e + 10);
    entry.type = static_cast<UInt8>(e[12] & 0x7F);
    entry.text.assign(reinterpret_cast<const char*>(e + 14), n);
    if (HasResourceID(entry.type)) {
      if (n < 2) return entries;
      entry.resourceID = Word(e + 14);
    }
    entries.push_back(std::move(entry));
    // Data is padded to an even length: n = 3 advances by 14 + 3 + 1 = 18.
    offset = NextEntryOffset(offset, n);
  }
  if (complete != nullptr) *complete = true;
  return entries;
}

bool ReadControlTemplate(const UInt8* data, size_t size, ControlFields& out) {
  if (data == nullptr || size < 23) return false;
  const size_t length = data[22];
  if (size - 23 < length) return false;
  out.value = Word(data + 8);
  out.maximum = Word(data + 12);
  out.minimum = Word(data + 14);
  out.procID = Word(data + 16);
  out.title.assign(reinterpret_cast<const char*>(data + 23), length);
  return true;
}

bool ReadDialogBounds(const UInt8* data, size_t size, SInt16& top, SInt16& left, SInt16& bottom,
                      SInt16& right) {
  if (data == nullptr || size < 8) return false;
  top = Word(data);
  left = Word(data + 2);
  bottom = Word(data + 4);
  right = Word(data + 6);
  return true;
}

}  // namespace dialogitems
