// CPixelInfo::read and CPixelInfo::ReadStored: a 'CPX1' pixel description in
// either byte order (selector bit 1 chooses ReadStored).  A description that
// read is consistent and survives a round trip; one taken as stored is
// checked for consistency and derived again from its plain description.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "pixels/CPixelInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CPixelInfo info;
  if (input.Selector() & 2) {
    try {
      CPixelInfo::ReadStored(input.Stream(), info);
    } catch (const CException&) {
      return 0;
    }
    const bool consistent = info.IsConsistent();
    CPixelInfo derived;
    try {
      derived.Initialize(info.info());
    } catch (const CException&) {
      // A description that is refused says why; a consistent one never is.
      kfuzz::Require(!consistent, "a consistent description is refused");
      return 0;
    }
    if (consistent)
      kfuzz::Require(derived.depth() == info.depth() && derived.format() == info.format() &&
                         derived.bytes() == info.bytes() && derived.rowBytes() == info.rowBytes(),
                     "a consistent description derives other fields");
    return 0;
  }
  try {
    info.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  kfuzz::Require(info.IsConsistent(), "a description was read that is not consistent");
  const std::vector<uint8_t> written = kfuzz::Written(info, input.Endian());
  CPixelInfo again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written description reads back differently");
  return 0;
}
