// Reading and writing the classic resource-file format (see
// toolbox/ResourceFormat.h for the layout).  Every number read from a file
// is checked against the bytes that are there before it is used; counts are
// bounded by the size of the map, so nothing is allocated beyond what the
// file's size allows.
#include "toolbox/ResourceFormat.h"

#include <algorithm>
#include <cstring>

#include "toolbox/ByteOrder.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"

namespace resfmt {
namespace {

using bigendian::Get16;
using bigendian::Get24;
using bigendian::Get32;

void Put16(std::vector<UInt8>& v, UInt16 x) { bigendian::Append16(v, x); }
// Stores the low 24 bits, high byte first; bits above them are lost, so callers must keep x in
// range. 0x012345 becomes 01 23 45.
void Put24(std::vector<UInt8>& v, UInt32 x) {
  v.push_back(UInt8(x >> 16));
  bigendian::Append16(v, UInt16(x));
}
void Put32(std::vector<UInt8>& v, UInt32 x) { bigendian::Append32(v, x); }
// Overwrites four bytes already in the vector, which Serialize uses to fill in the header once the
// sizes are known. at + 4 must not exceed the vector's size.
void Set32(std::vector<UInt8>& v, size_t at, UInt32 x) { bigendian::Put32(&v[at], x); }

// Number of entries from a stored "count minus one": -1 means none; other
// negative values do not describe a list.
bool CountFromStored(UInt16 stored, UInt32* count) {
  // Read as signed, 0xFFFF is -1 and gives 0 entries, 2 gives 3, and 0x7FFF gives the largest
  // count, 32768; 0x8000 is refused.
  const SInt16 s = SInt16(stored);
  if (s < -1) return false;
  *count = UInt32(SInt32(s) + 1);
  return true;
}

}  // namespace

// Checks the header, then the map, then each type and reference, and fills a local Image that
// reaches *out on success alone. Resource data is not copied: each res.data points into bytes, so
// that buffer must outlive the image.
OSErr Parse(const UInt8* bytes, size_t size, Image* out) {
  if (out == nullptr || (bytes == nullptr && size != 0)) return paramErr;
  if (size < kHeaderSize) return eofErr;
  const UInt64 fileSize = size;
  const UInt32 dataOffset = Get32(bytes);
  const UInt32 mapOffset = Get32(bytes + 4);
  const UInt32 dataLength = Get32(bytes + 8);
  const UInt32 mapLength = Get32(bytes + 12);
  // The sums are made in 64 bits, because two 32-bit values could wrap and pass the test.
  if (dataOffset < kHeaderSize || UInt64(dataOffset) + dataLength > fileSize) return mapReadErr;
  if (mapOffset < kHeaderSize || UInt64(mapOffset) + mapLength > fileSize) return mapReadErr;
  // The extra two bytes are the type count, which follows the map header even when there are no
  // types.
  if (mapLength < kMapHeaderSize + 2) return mapReadErr;

  const UInt8* map = bytes + mapOffset;
  const UInt8* data = bytes + dataOffset;
  const UInt32 typeListOffset = Get16(map + 24);
  const UInt32 nameListOffset = Get16(map + 26);
  // The name list may start exactly at the map's end, which is how a file without names looks.
  if (UInt64(typeListOffset) + 2 > mapLength || nameListOffset > mapLength) return mapReadErr;

  Image image;
  image.headerReserved.assign(bytes + kHeaderSize, bytes + dataOffset);
  // Records whether the map starts with a copy of the file header, so Serialize can decide between
  // writing a fresh copy and restoring the stored bytes.
  image.mapHeaderIsCopy = std::memcmp(map, bytes, kHeaderSize) == 0;
  std::memcpy(image.mapHeader, map, kHeaderSize);
  image.mapNextMap = Get32(map + 16);
  image.mapFileRef = Get16(map + 20);
  image.fileAttributes = Get16(map + 22);

  const UInt8* typeList = map + typeListOffset;
  UInt32 typeCount;
  if (!CountFromStored(Get16(typeList), &typeCount)) return mapReadErr;
  if (UInt64(typeListOffset) + 2 + UInt64(typeCount) * kTypeEntrySize > mapLength) return mapReadErr;

  // Each reference belongs to one type: the reference lists must lie apart
  // from each other, so the references in all cannot take more room than
  // the map has.  Lists that overlap would make every type that points at
  // them hold the same resources again.
  {
    struct Span {
      UInt64 start;
      UInt64 end;
    };
    std::vector<Span> spans;
    spans.reserve(typeCount);
    UInt64 referenceCount = 0;
    for (UInt32 t = 0; t < typeCount; ++t) {
      const UInt8* entry = typeList + 2 + t * kTypeEntrySize;
      UInt32 refCount;
      if (!CountFromStored(Get16(entry + 4), &refCount)) return mapReadErr;
      // An empty list takes no room, so its offset cannot clash with another list.
      if (refCount == 0) continue;
      referenceCount += refCount;
      // Reference list offsets count from the start of the type list, not from the start of the
      // map.
      const UInt64 start = UInt64(typeListOffset) + Get16(entry + 6);
      spans.push_back(Span{start, start + UInt64(refCount) * kReferenceSize});
    }
    if (referenceCount * kReferenceSize > mapLength) return mapReadErr;
    // Once sorted by start, comparing neighbours is enough: if each list begins at or after the
    // end of the one before, no two lists overlap.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i].start < spans[i - 1].end) return mapReadErr;
  }

  for (UInt32 t = 0; t < typeCount; ++t) {
    const UInt8* entry = typeList + 2 + t * kTypeEntrySize;
    const ResType type = Get32(entry);
    UInt32 refCount;
    if (!CountFromStored(Get16(entry + 4), &refCount)) return mapReadErr;
    const UInt32 refListOffset = Get16(entry + 6);
    const UInt64 refListStart = UInt64(typeListOffset) + refListOffset;
    if (refListStart + UInt64(refCount) * kReferenceSize > mapLength) return mapReadErr;

    // A type listed twice is read as one list.
    auto found = std::find_if(image.types.begin(), image.types.end(),
                              [type](const Type& x) { return x.type == type; });
    if (found == image.types.end()) {
      image.types.push_back(Type{type, {}});
      found = image.types.end() - 1;
    }
    for (UInt32 r = 0; r < refCount; ++r) {
      const UInt8* ref = map + refListStart + UInt64(r) * kReferenceSize;
      Resource res;
      res.id = SInt16(Get16(ref));
      const UInt16 nameOffset = Get16(ref + 2);
      res.attributes = ref[4];
      const UInt32 blockOffset = Get24(ref + 5);
      res.reserved = Get32(ref + 8);
      if (nameOffset != kNoName) {
        const UInt64 at = UInt64(nameListOffset) + nameOffset;
        // The length byte must lie inside the map before it is read; the second check then covers
        // the characters it announces.
        if (at + 1 > mapLength) return mapReadErr;
        const UInt32 length = map[at];
        if (at + 1 + length > mapLength) return mapReadErr;
        res.hasName = true;
        res.name.assign(reinterpret_cast<const char*>(map + at + 1), length);
        // The name and data offsets are kept as sort keys, so Serialize can write names and blocks
        // back in the order they had here.
        res.nameOrder = nameOffset;
      } else {
        res.nameOrder = 0;
      }
      // Each data block starts with a four-byte length, which must fit before it can be read and
      // used to check the rest.
      if (UInt64(blockOffset) + 4 > dataLength) return mapReadErr;
      const UInt32 blockSize = Get32(data + blockOffset);
      if (UInt64(blockOffset) + 4 + blockSize > dataLength) return mapReadErr;
      res.data = data + blockOffset + 4;
      res.size = blockSize;
      res.dataOrder = blockOffset;
      found->resources.push_back(std::move(res));
    }
    // A type left without resources is taken out again. The iterator is still valid, as the loop
    // above adds to the type's own list and not to image.types.
    if (found->resources.empty()) image.types.erase(found);
  }
  *out = std::move(image);
  return noErr;
}

// Builds the file in one buffer: a zeroed header, the reserved bytes, the data blocks and the map,
// with the header filled in last. The image is not const because each resource gets its
// writtenOffset, even if a later limit makes the call fail; *out changes on success alone.
OSErr Serialize(Image& image, std::vector<UInt8>* out) {
  if (out == nullptr) return paramErr;
  const UInt64 dataOffset64 = UInt64(kHeaderSize) + image.headerReserved.size();
  if (dataOffset64 > 0x7FFFFFFF) return addResFailed;
  const UInt32 dataOffset = UInt32(dataOffset64);

  // Types that still hold resources, in their order.
  std::vector<Type*> types;
  UInt64 total = 0;
  for (Type& t : image.types) {
    if (t.resources.empty()) continue;
    // Counts are stored minus one and read back as signed, so 32768, stored as 0x7FFF, is the most
    // one list can hold.
    if (t.resources.size() > 32768) return addResFailed;
    types.push_back(&t);
    total += t.resources.size();
  }
  if (types.size() > 32768) return addResFailed;

  // Every resource, for ordering the data blocks and the names.
  std::vector<Resource*> all;
  all.reserve(size_t(total));
  for (Type* t : types)
    for (Resource& r : t->resources) all.push_back(&r);

  std::vector<UInt8> file(image.headerReserved.size() + kHeaderSize, 0);
  std::copy(image.headerReserved.begin(), image.headerReserved.end(), file.begin() + kHeaderSize);

  // Data blocks, back to back in their order.
  std::vector<Resource*> byData = all;
  // A stable sort keeps resources with the same dataOrder in list order, so the output does not
  // vary between runs.
  std::stable_sort(byData.begin(), byData.end(),
                   [](const Resource* a, const Resource* b) { return a->dataOrder < b->dataOrder; });
  std::vector<UInt32> blockOffsets(all.size());
  UInt64 dataLength = 0;
  for (Resource* r : byData) {
    // dataLength is the offset at which this block will start, and the map stores that offset in
    // 24 bits.
    if (dataLength > kMaxDataOffset) return addResFailed;
    if (r->size > 0 && r->data == nullptr) return paramErr;
    if (dataLength + 4 + r->size > 0x7FFFFFFF - UInt64(dataOffset)) return addResFailed;
    // Counts from the start of the file to the first data byte, past the length word. With data at
    // 256, a first block of 10 bytes gets 260 and the next 274; their offsets in the map become 0
    // and 14.
    r->writtenOffset = UInt32(dataOffset + dataLength + 4);
    Put32(file, r->size);
    file.insert(file.end(), r->data, r->data + r->size);
    dataLength += 4 + UInt64(r->size);
  }
  // Remember each block's offset from the data's start by resource.
  for (size_t i = 0; i < all.size(); ++i) blockOffsets[i] = all[i]->writtenOffset - 4 - dataOffset;

  // Names, in their order.
  std::vector<size_t> named;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->hasName) named.push_back(i);
  std::stable_sort(named.begin(), named.end(), [&all](size_t a, size_t b) {
    return all[a]->nameOrder < all[b]->nameOrder;
  });
  std::vector<UInt16> nameOffsets(all.size(), kNoName);
  std::vector<UInt8> names;
  for (size_t i : named) {
    const std::string& name = all[i]->name;
    if (name.size() > 255) return addResFailed;
    // An offset equal to kNoName would read back as no name, so the last usable start is one below
    // it. Names are a length byte plus characters: "ab" and then "c" start at 0 and 3.
    if (names.size() >= kNoName) return addResFailed;
    nameOffsets[i] = UInt16(names.size());
    names.push_back(UInt8(name.size()));
    names.insert(names.end(), name.begin(), name.end());
  }

  // The map.
  const UInt64 typeListSize = 2 + UInt64(types.size()) * kTypeEntrySize;
  const UInt64 refListsSize = total * kReferenceSize;
  const UInt64 nameListOffset = kMapHeaderSize + typeListSize + refListsSize;
  // The offset is stored in 16 bits. This check also covers the reference list offsets written
  // below, because those lists end where the names begin.
  if (nameListOffset > 0xFFFF) return addResFailed;
  const UInt64 mapLength = nameListOffset + names.size();
  const UInt64 mapOffset = dataOffset + dataLength;
  if (mapOffset + mapLength > 0x7FFFFFFF) return addResFailed;

  const size_t mapStart = file.size();
  file.resize(mapStart + kHeaderSize, 0);  // header copy, filled below
  Put32(file, image.mapNextMap);
  Put16(file, image.mapFileRef);
  Put16(file, image.fileAttributes);
  Put16(file, UInt16(kMapHeaderSize));
  Put16(file, UInt16(nameListOffset));
  Put16(file, UInt16(types.size() - 1));  // 0xFFFF for none
  // The first reference list follows directly after the type entries, measured from the type list
  // as Parse expects.
  UInt64 refListOffset = typeListSize;
  for (Type* t : types) {
    Put32(file, t->type);
    Put16(file, UInt16(t->resources.size() - 1));
    Put16(file, UInt16(refListOffset));
    refListOffset += UInt64(t->resources.size()) * kReferenceSize;
  }
  // index advances in the same nested order in which all was filled, so it picks the matching
  // entries of nameOffsets and blockOffsets. Changing either loop alone would give resources each
  // other's names and data.
  size_t index = 0;
  for (Type* t : types) {
    for (Resource& r : t->resources) {
      Put16(file, UInt16(r.id));
      Put16(file, nameOffsets[index]);
      file.push_back(UInt8(r.attributes & ~kChangedAttribute));
      Put24(file, blockOffsets[index]);
      Put32(file, r.reserved);
      ++index;
    }
  }
  file.insert(file.end(), names.begin(), names.end());

  Set32(file, 0, dataOffset);
  Set32(file, 4, UInt32(mapOffset));
  Set32(file, 8, UInt32(dataLength));
  Set32(file, 12, UInt32(mapLength));
  // This must follow the Set32 calls, or the copy in the map would hold the zeros the header began
  // with.
  if (image.mapHeaderIsCopy) {
    std::copy(file.begin(), file.begin() + kHeaderSize, file.begin() + mapStart);
  } else {
    std::copy(image.mapHeader, image.mapHeader + kHeaderSize, file.begin() + mapStart);
  }
  *out = std::move(file);
  return noErr;
}

// An image without types still yields a header and a map, whose type count is stored as 0xFFFF and
// which Parse reads as no types.
std::vector<UInt8> EmptyFile() {
  Image image;
  std::vector<UInt8> bytes;
  Serialize(image, &bytes);
  return bytes;
}

}  // namespace resfmt
