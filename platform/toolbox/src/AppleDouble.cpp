// The AppleDouble header file: its entry table read and checked, whole
// companions read and laid out again.

#include "toolbox/AppleDouble.h"

#include <algorithm>
#include <cstring>

#include "toolbox/ByteOrder.h"
#include "toolbox/Files.h"

namespace appledouble {

// Works out where the entry table ends from the header alone; 0 means this is no usable header.
// With two entries the result is 26 + 2 * 12 = 50. It may lie beyond size, so the caller has to
// compare the two.
size_t TableEnd(const UInt8* bytes, size_t size) {
  if (bytes == nullptr || size < kHeaderSize) return 0;
  if (bigendian::Get32(bytes) != kMagic || bigendian::Get32(bytes + 4) != kVersion) return 0;
  const UInt32 count = bigendian::Get16(bytes + 24);
  if (count > kMaxEntries) return 0;
  return size_t(kHeaderSize) + size_t(count) * kEntrySize;
}

// The bytes may be just the beginning of a file whose full length is fileSize. Too few bytes give
// eofErr, while bad contents give ioErr. The result is emptied first and filled only once the
// whole table has passed.
OSErr ParseTable(const UInt8* bytes, size_t size, UInt64 fileSize, std::vector<EntryRef>* entries) {
  entries->clear();
  if (bytes == nullptr || size < kHeaderSize) return eofErr;
  if (size > fileSize) size = size_t(fileSize);
  if (size < kHeaderSize) return eofErr;
  const size_t tableEnd = TableEnd(bytes, size);
  if (tableEnd == 0) return ioErr;
  if (tableEnd > size) return eofErr;
  const UInt32 count = bigendian::Get16(bytes + 24);
  std::vector<EntryRef> table;
  table.reserve(count);
  for (UInt32 i = 0; i < count; ++i) {
    const UInt8* p = bytes + kHeaderSize + size_t(i) * kEntrySize;
    EntryRef e;
    e.id = bigendian::Get32(p);
    e.offset = bigendian::Get32(p + 4);
    e.length = bigendian::Get32(p + 8);
    // Id 0 and repeated ids are refused, so in a parsed file File::Find has at most one match.
    if (e.id == 0) return ioErr;
    for (const EntryRef& seen : table)
      if (seen.id == e.id) return ioErr;
    // An entry with no data may point anywhere inside the file; one with
    // data lies after the table and inside the file.
    if (e.length > 0 && UInt64(e.offset) < tableEnd) return ioErr;
    // Added in 64 bits, since offset 0xFFFFFFFF plus length 2 would wrap to 1 and pass.
    if (UInt64(e.offset) + e.length > fileSize) return ioErr;
    table.push_back(e);
  }
  // No two entries share bytes: a write to one would change the other.
  std::vector<EntryRef> byOffset;
  for (const EntryRef& e : table)
    if (e.length > 0) byOffset.push_back(e);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const EntryRef& a, const EntryRef& b) { return a.offset < b.offset; });
  // Once sorted, comparing neighbours is enough. Data at 50 with length 32 may be followed by data
  // at 82, but not at 81.
  for (size_t i = 1; i < byOffset.size(); ++i)
    if (UInt64(byOffset[i - 1].offset) + byOffset[i - 1].length > byOffset[i].offset) return ioErr;
  entries->swap(table);
  return noErr;
}

Entry* File::Find(UInt32 id) {
  for (Entry& e : entries)
    if (e.id == id) return &e;
  return nullptr;
}

const Entry* File::Find(UInt32 id) const {
  for (const Entry& e : entries)
    if (e.id == id) return &e;
  return nullptr;
}

// Copies each entry's data, so the File doesn't depend on the buffer afterwards. On failure it is
// left without entries.
OSErr Parse(const UInt8* bytes, size_t size, File* out) {
  out->entries.clear();
  std::vector<EntryRef> table;
  const OSErr err = ParseTable(bytes, size, size, &table);
  if (err != noErr) return err;
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (const EntryRef& r : table) {
    Entry e;
    e.id = r.id;
    if (r.length > 0) e.bytes.assign(bytes + r.offset, bytes + r.offset + r.length);
    entries.push_back(std::move(e));
  }
  out->entries.swap(entries);
  return noErr;
}

// Returns false, with out empty, for too many entries or a total that 32-bit offsets can't hold.
// With the resource fork at the end, its length can change without moving other data; layout tells
// where the fork and its length field are.
bool Serialize(const File& file, std::vector<UInt8>* out, Layout* layout) {
  out->clear();
  if (layout != nullptr) *layout = Layout();
  if (file.entries.size() > kMaxEntries) return false;
  // The resource fork last, the others in their order.
  std::vector<const Entry*> order;
  const Entry* fork = nullptr;
  for (const Entry& e : file.entries) {
    if (e.id == kResourceForkID && fork == nullptr)
      fork = &e;
    else
      order.push_back(&e);
  }
  if (fork != nullptr) order.push_back(fork);
  UInt64 offset = UInt64(kHeaderSize) + UInt64(order.size()) * kEntrySize;
  UInt64 total = offset;
  for (const Entry* e : order) total += e->bytes.size();
  if (total > 0xFFFFFFFFull) return false;
  out->reserve(size_t(total));
  bigendian::Append32(*out, kMagic);
  bigendian::Append32(*out, kVersion);
  out->insert(out->end(), 16, UInt8(0));
  bigendian::Append16(*out, UInt16(order.size()));
  for (size_t i = 0; i < order.size(); ++i) {
    const Entry* e = order[i];
    bigendian::Append32(*out, e->id);
    bigendian::Append32(*out, UInt32(offset));
    bigendian::Append32(*out, UInt32(e->bytes.size()));
    if (e == fork && layout != nullptr) {
      layout->resourceForkOffset = UInt32(offset);
      // The length comes after the 4-byte id and 4-byte offset. For the second entry that is 26 +
      // 12 + 8 = 46.
      layout->resourceForkLengthField = UInt32(kHeaderSize + i * kEntrySize + 8);
    }
    offset += e->bytes.size();
  }
  for (const Entry* e : order) out->insert(out->end(), e->bytes.begin(), e->bytes.end());
  return true;
}

// Needs 16 readable bytes. The vertical position is stored before the horizontal one.
FinderFields ReadFinderFields(const UInt8* info16) {
  FinderFields f;
  f.type = bigendian::Get32(info16);
  f.creator = bigendian::Get32(info16 + 4);
  f.flags = bigendian::Get16(info16 + 8);
  f.v = bigendian::GetS16(info16 + 10);
  f.h = bigendian::GetS16(info16 + 12);
  f.folder = bigendian::GetS16(info16 + 14);
  return f;
}

// Mirrors ReadFinderFields offset for offset; a change to one needs the same change in the other.
void WriteFinderFields(const FinderFields& fields, UInt8* info16) {
  bigendian::Put32(info16, fields.type);
  bigendian::Put32(info16 + 4, fields.creator);
  bigendian::Put16(info16 + 8, fields.flags);
  bigendian::Put16(info16 + 10, UInt16(fields.v));
  bigendian::Put16(info16 + 12, UInt16(fields.h));
  bigendian::Put16(info16 + 14, UInt16(fields.folder));
}

}  // namespace appledouble
