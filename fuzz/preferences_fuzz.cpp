// Preferences: the 'PREF' stream of the preference file, any version.  A
// record that was read is written and read back; from then on writing and
// reading back must not change the bytes (the first read-back may settle a
// location folder that does not exist to the default folder).
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "foundation/CException.h"
#include "module/ui/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  Preferences made;
  try {
    made.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  // What was read is usable: resolutions that can be divided by, a known
  // mode, no negative thumbnail size.
  kfuzz::Require(made.GetPreviewResolution() >= 18 && made.GetPreviewResolution() <= 600, "preview resolution");
  kfuzz::Require(made.GetOutputResolution() >= 18 && made.GetOutputResolution() <= 600, "output resolution");
  kfuzz::Require(made.GetPixelMode() >= kImageModeDefault && made.GetPixelMode() <= kImageModeSpotColor, "mode");
  kfuzz::Require(made.GetThumbNailSize() >= 0, "thumbnail size");
  const std::vector<uint8_t> written = kfuzz::Written(made, input.Endian());
  Preferences again;
  kfuzz::ReadBack(again, written, input.Endian());
  const std::vector<uint8_t> settled = kfuzz::Written(again, input.Endian());
  Preferences third;
  kfuzz::ReadBack(third, settled, input.Endian());
  kfuzz::Require(kfuzz::Written(third, input.Endian()) == settled, "a written record reads back differently");
  return 0;
}
