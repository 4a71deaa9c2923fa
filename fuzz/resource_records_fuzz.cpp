// The small records of the image-resource writer read from a stream:
// halftone screens, transfer functions and the two print-flag records,
// chosen by the selector's bits 1 and 2.  What was read is written; the
// written record must read back the same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "engine/PSResourceWriter.h"
#include "foundation/CException.h"

namespace {

template <class T>
void RoundTrip(kfuzz::StreamInput& input) {
  T record;
  try {
    record.read(input.Stream());
  } catch (const CException&) {
    return;
  }
  const std::vector<uint8_t> written = kfuzz::Written(record, input.Endian());
  T again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(again, input.Endian()) == written, "a written record reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  switch ((input.Selector() >> 1) & 3) {
    case 0: RoundTrip<halftoneScreen>(input); break;
    case 1: RoundTrip<transferFunction>(input); break;
    case 2: RoundTrip<PSPrinterFlags>(input); break;
    default: RoundTrip<printerFlags>(input); break;
  }
  return 0;
}
