// The classic resource-file format, read and written byte for byte.  The
// Resource Manager stand-in keeps its files in this form and the resource
// compiler writes it, both through this one module.
//
// A resource file (all numbers big-endian):
//
//   header      16 bytes: offset of the data, offset of the map, length of
//               the data, length of the map (4 bytes each)
//   reserved    the bytes from 16 up to the data (240 zero bytes in files
//               made here, so that the data begins at 256)
//   data        one block per resource: its length (4 bytes), its bytes
//   map         16 bytes (a copy of the header), 4 bytes and 2 bytes
//               reserved, file attributes (2), offset of the type list from
//               the map's start (2), offset of the name list from the map's
//               start (2);
//               type list: number of types minus one (2), then per type its
//               code (4), number of resources minus one (2) and the offset
//               of its reference list from the type list's start (2);
//               reference lists: per resource its id (2), the offset of its
//               name from the name list's start (2, 0xFFFF for none), its
//               attributes (1), the offset of its data block from the data's
//               start (3) and 4 reserved bytes;
//               name list: length-prefixed names.
//
// Parse checks every offset, length and count against the bytes that are
// there; a file that does not hold together answers mapReadErr (eofErr when
// it is shorter than a header) and nothing of it is used.
//
// Serialize lays a file out the way Parse read it: the reserved bytes after
// the header, the map's reserved fields and each reference's reserved bytes
// are kept; data blocks keep their order and follow each other without gaps,
// the map follows the data; the type list begins at 28, the reference lists
// follow it in type order and the name list comes last, names in their
// former order.  A well-formed file in that layout (the layout every
// classic tool writes) therefore comes out byte for byte as it went in.
// New resources and names go after the old ones.
#pragma once

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace resfmt {

constexpr UInt32 kHeaderSize = 16;
constexpr UInt32 kNewFileDataOffset = 256;  // data offset of files made here
constexpr UInt32 kMapHeaderSize = 28;       // map fields before the type list
constexpr UInt32 kTypeEntrySize = 8;
constexpr UInt32 kReferenceSize = 12;
constexpr UInt16 kNoName = 0xFFFF;
constexpr UInt32 kMaxDataOffset = 0x00FFFFFF;  // data offsets are 3 bytes
// Attribute bit that the Resource Manager keeps in memory only.
constexpr UInt8 kChangedAttribute = 0x02;

// One resource of a parsed or assembled file.  Its bytes are not owned: they
// lie in the buffer that was parsed or in storage of whoever assembled the
// image, which must outlive every use of the image.
struct Resource {
  SInt16 id = 0;
  UInt8 attributes = 0;
  bool hasName = false;
  std::string name;  // Mac Roman bytes, at most 255
  UInt32 reserved = 0;  // the 4 reserved bytes of its reference, as read
  const UInt8* data = nullptr;
  UInt32 size = 0;
  // Keys that order the data blocks and the names when the file is written
  // (for parsed resources the offsets they had; new ones get larger keys).
  UInt64 dataOrder = 0;
  UInt64 nameOrder = 0;
  // Filled by Serialize: where the resource's bytes (after the length) now
  // lie in the output.
  UInt32 writtenOffset = 0;
};

struct Type {
  ResType type = 0;
  std::vector<Resource> resources;
};

struct Image {
  std::vector<UInt8> headerReserved = std::vector<UInt8>(kNewFileDataOffset - kHeaderSize, 0);
  // The map's first 16 bytes: a copy of the header unless the file held
  // something else there (then these bytes are written back).
  bool mapHeaderIsCopy = true;
  UInt8 mapHeader[16] = {};
  UInt32 mapNextMap = 0;  // reserved map fields, as read
  UInt16 mapFileRef = 0;
  UInt16 fileAttributes = 0;
  std::vector<Type> types;
};

// Reads a whole file.  noErr, eofErr (shorter than a header) or mapReadErr.
// Resources point into `bytes`.
OSErr Parse(const UInt8* bytes, size_t size, Image* out);

// Writes a whole file.  noErr, or addResFailed when the contents do not fit
// the format (a data block beyond 16 MB, map offsets beyond 64 KB, more
// than 32768 types or resources of a type).  Types without resources are
// left out.  Sets each resource's writtenOffset.
OSErr Serialize(Image& image, std::vector<UInt8>* out);

// The bytes of an empty resource file (286 bytes).
std::vector<UInt8> EmptyFile();

}  // namespace resfmt
