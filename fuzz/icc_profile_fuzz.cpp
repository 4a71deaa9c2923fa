// The ICC profile model's reader: the input is an ICC profile.  It is
// opened into the tag model, and the three operations that read a profile
// in memory without the model are run over it; when the input is a lut
// tag of its own, it is read into a lookup entity.  Refusals end in the
// system's exceptions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "colour/ICCLookUp.h"
#include "colour/ICCProfile.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  if (size > (1u << 22)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  const SInt32 length = SInt32(bytes.size());
  std::string text;
  (void)CIICProfileStream::DoesProfileHaveThisTag(bytes.data(), length, 'desc');
  (void)CIICProfileStream::HasBToA0Tag(bytes.data(), length);
  CIICProfileStream::GetProfileDescriptionFromBuffer(bytes.data(), length, text);
  try {
    CIICProfileStream profile(bytes.data(), length);
    profile.Open();
    (void)profile.GetColorSpace();
    profile.GetProfileDescription(text);
  } catch (const CException&) {
  }
  if (size >= 4 && data[0] == 'm' && data[1] == 'f' && data[2] == 't') {
    try {
      LDataStream in(bytes.data(), length, LStream::kBigEndian);
      const XYZNumber white;
      LUTICCEntity lut('RGB ', 'Lab ', white, white, white, 0, 0, in, length);
      kfuzz::Require(lut.size() <= UInt32(length), "lut contents within its tag");
    } catch (const CException&) {
    }
  }
  return 0;
}
