// The Photoshop layer block of tag 37724: the input is the block.  It is
// placed in a small TIFF (1 x 1 grey) of the byte order chosen by the
// selector byte as the data of tag 37724 and the file opened; the block's
// walk must end within the block, with an answer or one of the system's own
// exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "photoshop/CTIFFImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1 || size > 0x100000) return 0;
  const bool big = (data[0] & 1) == 0;
  const uint8_t* block = data + 1;
  const UInt32 length = UInt32(size - 1);
  std::vector<uint8_t> f;
  auto p16 = [&](UInt32 v) {
    if (big) { f.push_back(UInt8(v >> 8)); f.push_back(UInt8(v)); } else { f.push_back(UInt8(v)); f.push_back(UInt8(v >> 8)); }
  };
  auto p32 = [&](UInt32 v) {
    if (big) { p16(v >> 16); p16(v & 0xFFFF); } else { p16(v & 0xFFFF); p16(v >> 16); }
  };
  f.push_back(big ? 'M' : 'I');
  f.push_back(big ? 'M' : 'I');
  p16(42);
  p32(8);
  const UInt32 entries = 7;
  const UInt32 dataAt = 8 + 2 + entries * 12 + 4;
  p16(entries);
  auto shortEntry = [&](UInt32 tag, UInt32 value) { p16(tag); p16(3); p32(1); p16(value); p16(0); };
  shortEntry(256, 1);
  shortEntry(257, 1);
  shortEntry(258, 8);
  shortEntry(262, 1);
  p16(273); p16(4); p32(1); p32(dataAt);
  p16(279); p16(4); p32(1); p32(1);
  p16(37724); p16(7); p32(length); p32(dataAt + 1);
  p32(0);
  f.push_back(0x80);  // the one pixel
  f.insert(f.end(), block, block + length);
  LDataStream stream(f.data(), SInt32(f.size()), LStream::kBigEndian);
  CTIFFImageFile file(&stream);
  try {
    file.Open();
  } catch (const CException&) {
  }
  kfuzz::Require(file.GetLayerCount() >= 0, "a negative layer count was kept");
  return 0;
}
