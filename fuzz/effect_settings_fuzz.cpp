// CEffectSettings: the per-box 'EFXS' stream (read, selector bit 1 clear)
// and the old 'EFCT' entry (the LByteStream constructor, bit 1 set).  A
// record that was read is written and read back; from then on writing and
// reading back must not change the bytes (the first read-back may add the
// effects whose sizes the stream carries to a set that lacked them).
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "module/styles/CEffectSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CEffectSettings* made = nullptr;
  try {
    if (input.Selector() & 2) {
      LByteStream raw;
      if (!input.Bytes().empty()) raw.WriteData(input.Bytes().data(), SInt32(input.Bytes().size()));
      raw.SetMarker(0, LStream::kFromStart);
      made = new CEffectSettings(raw);
    } else {
      made = new CEffectSettings;
      made->read(input.Stream());
    }
  } catch (const CException&) {
    delete made;
    return 0;
  }
  const std::vector<uint8_t> written = kfuzz::Written(*made, input.Endian());
  CEffectSettings again;
  kfuzz::ReadBack(again, written, input.Endian());
  const std::vector<uint8_t> settled = kfuzz::Written(again, input.Endian());
  CEffectSettings third;
  kfuzz::ReadBack(third, settled, input.Endian());
  kfuzz::Require(kfuzz::Written(third, input.Endian()) == settled, "a written record reads back differently");
  delete made;
  return 0;
}
