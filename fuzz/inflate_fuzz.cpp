// The inflate stream: the input is a zlib region inside a stream.  The
// first byte chooses the size of the pieces it is read in; the rest is the
// region, framed by bytes before and after it.  Every read must end, deliver
// no more than asked, and leave the caller's stream position alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "imagefiles/Inflater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size < 1 || size > 0x100000) return 0;
  const SInt32 piece = 1 + data[0] * 37;
  std::vector<uint8_t> bytes(16, 0xAB);
  bytes.insert(bytes.end(), data + 1, data + size);
  bytes.insert(bytes.end(), 16, 0xCD);
  LDataStream stream(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  Inflater inflater(&stream, SInt32(size - 1), 16);
  std::vector<unsigned char> out(static_cast<size_t>(piece));
  SInt64 total = 0;
  // At most 64 MiB of output per input.
  while (total < (SInt64(64) << 20)) {
    stream.SetMarker(3, LStream::kFromStart);
    const SInt32 got = inflater.Read(out.data(), piece);
    kfuzz::Require(got >= 0 && got <= piece, "a read delivered more than asked");
    kfuzz::Require(stream.GetMarker() == 3, "the inflater moved the caller's position");
    total += got;
    if (got < piece) break;
  }
  return 0;
}
