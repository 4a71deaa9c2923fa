// The resource-file format module: a file that Parse accepts holds no more
// resources than it has room for references, is written by Serialize (or
// refused with addResFailed), the written file parses to the same
// resources, and writing it again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/Resources.h"

namespace {

void RequireSameResources(const resfmt::Image& a, const resfmt::Image& b) {
  kfuzz::Require(a.types.size() == b.types.size(), "type count changed by a round trip");
  for (size_t t = 0; t < a.types.size(); ++t) {
    const resfmt::Type& x = a.types[t];
    const resfmt::Type& y = b.types[t];
    kfuzz::Require(x.type == y.type, "type order changed by a round trip");
    kfuzz::Require(x.resources.size() == y.resources.size(), "resource count changed by a round trip");
    for (size_t r = 0; r < x.resources.size(); ++r) {
      const resfmt::Resource& p = x.resources[r];
      const resfmt::Resource& q = y.resources[r];
      kfuzz::Require(p.id == q.id, "resource id changed by a round trip");
      kfuzz::Require(UInt8(p.attributes & ~resfmt::kChangedAttribute) == q.attributes,
                     "resource attributes changed by a round trip");
      kfuzz::Require(p.hasName == q.hasName && p.name == q.name, "resource name changed by a round trip");
      kfuzz::Require(p.reserved == q.reserved, "reserved reference bytes changed by a round trip");
      kfuzz::Require(p.size == q.size, "resource size changed by a round trip");
      kfuzz::Require(p.size == 0 || std::memcmp(p.data, q.data, p.size) == 0,
                     "resource data changed by a round trip");
    }
  }
  kfuzz::Require(a.headerReserved == b.headerReserved, "reserved header bytes changed by a round trip");
  kfuzz::Require(a.fileAttributes == b.fileAttributes, "file attributes changed by a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resfmt::Image image;
  const OSErr err = resfmt::Parse(data, size, &image);
  if (size < resfmt::kHeaderSize) {
    kfuzz::Require(err == eofErr, "a file shorter than a header must answer eofErr");
    return 0;
  }
  if (err != noErr) {
    kfuzz::Require(err == mapReadErr, "a damaged file must answer mapReadErr");
    return 0;
  }

  // Every resource has a reference of its own in the map: a file cannot
  // describe more resources than its size holds references.
  size_t total = 0;
  for (const resfmt::Type& t : image.types) total += t.resources.size();
  kfuzz::Require(total <= size / resfmt::kReferenceSize, "more resources parsed than the file holds references");

  std::vector<UInt8> written;
  const OSErr writeErr = resfmt::Serialize(image, &written);
  if (writeErr != noErr) {
    kfuzz::Require(writeErr == addResFailed, "a parsed file must be written or refused with addResFailed");
    return 0;
  }
  resfmt::Image again;
  kfuzz::Require(resfmt::Parse(written.data(), written.size(), &again) == noErr,
                 "a written file must parse");
  RequireSameResources(image, again);
  std::vector<UInt8> rewritten;
  kfuzz::Require(resfmt::Serialize(again, &rewritten) == noErr, "a written file must be written again");
  kfuzz::Require(rewritten == written, "writing a written file must give the same bytes");
  return 0;
}
