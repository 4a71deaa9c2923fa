// The duotone ink set: DuotoneInfo::read (a stream record in either byte
// order) or, with selector bit 1, the Photoshop duotone block.  A record
// that was read answers for every ink slot and survives a round trip.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "pixels/DuotoneInfo.h"

namespace {

void Ask(const DuotoneInfo& d) {
  kfuzz::Require(d.GetInkCount() >= 0 && d.GetInkCount() <= DuotoneInfo::kMaxInks, "an ink count out of range");
  for (SInt32 i = 0; i < DuotoneInfo::kMaxInks; ++i) {
    (void)d.GetInk(i);
    kfuzz::Require(d.GetInkName(i).size() < size_t(DuotoneInfo::kNameBytes), "an ink name longer than its field");
    (void)d.GetInkCurve(i);
  }
  for (SInt32 i = 0; i < DuotoneInfo::kOverprints; ++i) (void)d.GetOverprint(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  std::unique_ptr<DuotoneInfo> duotone;
  try {
    if (input.Selector() & 2) {
      const std::vector<uint8_t>& block = input.Bytes();
      // The block is read from a copy of exactly its size.
      std::unique_ptr<char[]> exact(new char[block.size()]);
      std::copy(block.begin(), block.end(), exact.get());
      duotone = std::make_unique<DuotoneInfo>(exact.get(), SInt32(block.size()));
    } else {
      duotone = std::make_unique<DuotoneInfo>();
      duotone->read(input.Stream());
    }
  } catch (const CException&) {
    return 0;
  }
  Ask(*duotone);
  const std::vector<uint8_t> written = kfuzz::Written(*duotone, input.Endian());
  DuotoneInfo again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written duotone record reads back differently");
  return 0;
}
