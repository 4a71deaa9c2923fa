// The AppleDouble header file (RFC 1740, version 2): how a volume without
// forks keeps what does not fit a plain file (the resource fork, the Finder
// information) in a companion file "._name" beside the file "name".  The
// File Manager stand-in keeps every file's resource fork and a copy of its
// Finder information this way (toolbox/Files.h); this module reads and lays
// out the companion's bytes.
//
// Layout (all numbers big-endian):
//
//   magic       4 bytes, 0x00051607
//   version     4 bytes, 0x00020000
//   filler      16 bytes (zero in files made here; not read)
//   count       2 bytes, the number of entries
//   entries     12 bytes each: id, offset of the entry's data from the
//               file's start, length of its data (4 bytes each)
//   data        the entries' data, anywhere after the entry table
//
// Entry 2 is the resource fork, entry 9 the Finder information: 32 bytes,
// the FInfo record (type, creator, flags, location, folder) and the FXInfo
// record.  Entries of other kinds are kept as they are.
//
// A companion is outside data: Parse and ParseTable check every count,
// offset and length against the bytes that are there.
#pragma once

#include <cstddef>
#include <vector>

#include "toolbox/MacTypes.h"

namespace appledouble {

constexpr UInt32 kMagic = 0x00051607;
constexpr UInt32 kVersion = 0x00020000;
constexpr UInt32 kHeaderSize = 26;   // magic, version, filler, count
constexpr UInt32 kEntrySize = 12;    // id, offset, length
constexpr UInt32 kResourceForkID = 2;
constexpr UInt32 kFinderInfoID = 9;
constexpr UInt32 kFinderInfoSize = 32;
// More entries than any companion has; a table longer than this is refused.
constexpr UInt32 kMaxEntries = 1024;

// One entry of the table as the file holds it.
struct EntryRef {
  UInt32 id = 0;
  UInt32 offset = 0;
  UInt32 length = 0;
};

// The bytes of the header and its entry table: the number of bytes the
// table ends at (26 + 12 x count), or 0 when fewer than 26 bytes are given,
// the magic or version differs, or the count exceeds kMaxEntries.
size_t TableEnd(const UInt8* bytes, size_t size);

// Reads the entry table from the first `size` bytes of a companion of
// `fileSize` bytes.  Answers noErr, eofErr when the bytes end inside the
// header or the table, or ioErr for a file that is not an AppleDouble file
// of version 2 or whose entries do not hold together: an id of 0, an id
// listed twice, data that begins inside the table, ends beyond the file or
// overlaps another entry's.
OSErr ParseTable(const UInt8* bytes, size_t size, UInt64 fileSize, std::vector<EntryRef>* entries);

// One entry with its data.
struct Entry {
  UInt32 id = 0;
  std::vector<UInt8> bytes;
};

// A whole companion.
struct File {
  std::vector<Entry> entries;  // in the order of the file's table
  Entry* Find(UInt32 id);
  const Entry* Find(UInt32 id) const;
};

// Reads a whole companion (ParseTable's checks and answers).
OSErr Parse(const UInt8* bytes, size_t size, File* out);

// Where Serialize put the resource fork: its data's offset and the offset of
// its length field in the table (both 0 when there is no resource fork).
struct Layout {
  UInt32 resourceForkOffset = 0;
  UInt32 resourceForkLengthField = 0;
};

// Lays a companion out: zero filler, the entries in their order except the
// resource fork, which comes last in the table and last in the file (so
// that it can grow at the end), each entry's data following the previous
// one's without gaps.  Answers false when the result would not fit 32-bit
// offsets.
bool Serialize(const File& file, std::vector<UInt8>* out, Layout* layout = nullptr);

// The Finder information of 32 bytes: FInfo fields read from and written
// to its first 16 bytes (type, creator, flags, location v and h, folder).
struct FinderFields {
  OSType type = 0;
  OSType creator = 0;
  UInt16 flags = 0;
  SInt16 v = 0;
  SInt16 h = 0;
  SInt16 folder = 0;
};
FinderFields ReadFinderFields(const UInt8* info16);
void WriteFinderFields(const FinderFields& fields, UInt8* info16);

}  // namespace appledouble
