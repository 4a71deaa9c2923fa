// CPath::ReadPShopPath: Photoshop path records (26 bytes each) for an image
// whose width and height the selector byte picks (bits 0 to 2) from sizes
// that include the edges: 1, 0, negative and the largest.  The path read is
// written as records again; for a real image size the written records read
// back into as many contours as the path has contours with segments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "paths/CPath.h"

namespace {

struct ImageSize {
  SInt32 width;
  SInt32 height;
};

constexpr ImageSize kSizes[8] = {
    {100, 100}, {200, 100}, {1, 1}, {30000, 20000}, {0, 0}, {-7, 5}, {0x7FFFFFFF, 0x7FFFFFFF}, {3, 0x40000000},
};

SInt32 ContoursWithSegments(const CPath& path) {
  SInt32 n = 0;
  for (SInt32 i = 0; i < path.GetNumContours(); ++i)
    if (path.GetContourSegmentCount(i) > 0) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1) return 0;
  const ImageSize image = kSizes[data[0] & 7];
  // The records are read from a copy of exactly their size.
  const size_t length = size - 1;
  std::unique_ptr<unsigned char[]> records(new unsigned char[length]);
  std::copy(data + 1, data + size, records.get());

  CPath path;
  path.ReadPShopPath(records.get(), SInt32(length), image.width, image.height);

  std::string written;
  SInt32 writtenLength = -1;
  path.WritePShopPath(writtenLength, image.width, image.height, written);
  kfuzz::Require(writtenLength >= 0 && size_t(writtenLength) == written.size(), "the written length is not the bytes written");
  kfuzz::Require(written.size() % 26 == 0, "written records are not whole 26-byte records");
  if (image.width > 0 && image.height > 0) {
    CPath again;
    again.ReadPShopPath(reinterpret_cast<const unsigned char*>(written.data()), SInt32(written.size()), image.width,
                        image.height);
    kfuzz::Require(again.GetNumContours() == ContoursWithSegments(path),
                   "written records read back into another number of contours");
  }
  return 0;
}
