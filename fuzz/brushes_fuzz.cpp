// LoadBrushList: a brush file stream (version, count, computed and sampled
// records, other kinds skipped by their size).  Refusals must be the
// system's own exceptions; a sampled brush read has a bitmap of its bounds.
#include <cstddef>
#include <cstdint>

#include "FuzzStreams.h"
#include "engine/Brushes.h"
#include "foundation/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  BrushList list;
  try {
    LoadBrushList(input.Stream(), list);
  } catch (const CException&) {
  }
  for (const auto& brush : list) {
    if (const auto* s = dynamic_cast<const SampledBrushComponent*>(brush.get())) {
      kfuzz::Require(s->Width() >= 0 && s->Height() >= 0, "a brush with negative bounds was kept");
      kfuzz::Require((s->Bitmap() != nullptr) == (s->Width() > 0 && s->Height() > 0), "bitmap and bounds disagree");
      kfuzz::Require(SInt64(s->Width()) * s->Height() <= SInt64(input.Bytes().size()) * 130,
                     "a bitmap larger than its packed input can fill");
    }
  }
  return 0;
}
