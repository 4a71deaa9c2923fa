// CHueSettings::read (the hue layer's stream form, selector bit 1 clear) or
// CHueSettings::ReadPhotoshopSettings (a Photoshop hue block body, bit 1
// set).  Settings that were read are within their ranges (they validate),
// make tables without faults, and written and read back stay the same.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "adjustments/HueSaturation.h"
#include "foundation/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  CHueSettings settings;
  try {
    if (input.Selector() & 2) settings.ReadPhotoshopSettings(input.Stream());
    else settings.read(input.Stream());
  } catch (const CException&) {
    return 0;
  }
  try {
    settings.Validate();
  } catch (const CException&) {
    kfuzz::Require(false, "settings read from outside do not validate");
  }
  HSBColorizer tables(&settings);
  kfuzz::Require(tables.IsReady(), "tables not made");
  for (SInt32 i = 0; i < hue::kCircle; ++i)
    kfuzz::Require(tables.HueTable()[i] >= 0 && tables.HueTable()[i] < hue::kCircle, "hue entry off the circle");
  if (settings.GetVersion() != 1 && settings.GetVersion() != 2) return 0;
  const auto written = kfuzz::Written(settings, input.Endian());
  CHueSettings again;
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(again == settings, "settings read back differently");
  return 0;
}
