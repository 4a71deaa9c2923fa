// The PNG reading stream: the input is a PNG file held in a stream.
// CPNGStream reads the signature and the chunks before the image data
// through libpng; a refusal must be the stream's own exception, libpng's
// errors must come back through it (never end the process or leave an
// exception caught), and what it takes must say the size its header states
// and leave the stream within the input.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "imagefiles/Inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > 0x100000) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // never handed to the stream: the data may be empty
  LDataStream stream(bytes.data(), SInt32(size), LStream::kBigEndian);
  try {
    CPNGStream png(stream);
    kfuzz::Require(size >= 41, "taken from fewer bytes than a signature, a header and a chunk's head");
    const UInt32 width = (UInt32(data[16]) << 24) | (UInt32(data[17]) << 16) | (UInt32(data[18]) << 8) | data[19];
    const UInt32 height = (UInt32(data[20]) << 24) | (UInt32(data[21]) << 16) | (UInt32(data[22]) << 8) | data[23];
    kfuzz::Require(png.GetWidth() == width && png.GetHeight() == height, "the size is not the header's");
    kfuzz::Require(width >= 1 && height >= 1, "an image without pixels was taken");
  } catch (const CException&) {
  }
  kfuzz::Require(stream.GetMarker() <= SInt64(size), "the stream went past the input");
  kfuzz::Require(!std::current_exception(), "an exception stayed caught");
  return 0;
}
