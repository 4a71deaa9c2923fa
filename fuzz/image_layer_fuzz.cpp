// CImageLayer::read: the image-layer record of the engine's stream (the
// body after its 'IL01' tag).  A record that was read names at most 24
// channels, its matte and mask keys among them and a blend mode of the
// table; written again it reads back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzEngines.h"
#include "FuzzStreams.h"
#include "channels/ie_debuggingException.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"

namespace {

// The record alone, as the engine's stream carries it after the tag.
struct Body {
  const CImageLayer& layer;
  void write(LStream& out) const { layer.writedata(out); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  kfuzz::StreamInput input(data, size);
  // An engine whose store holds no channel: the keys a record names are
  // only numbers to it.
  CImageEngine engine;
  engine.Initialise(kfuzz::SmallRGB(), 0);
  CImageLayer layer(&engine, false);
  try {
    layer.read(input.Stream());
  } catch (const CException&) {
    kfuzz::Require(layer.Channels() == 0, "a refused record changed the layer");
    return 0;
  }
  kfuzz::Require(layer.Channels() >= 0 && layer.Channels() <= CImageLayer::kMaxChannels, "too many channels");
  kfuzz::Require(size_t(layer.Channels()) * 4 <= input.Bytes().size(), "more channels than the input holds");
  auto listed = [&](SInt32 key) {
    if (key == -1) return true;
    for (SInt32 i = 0; i < layer.Channels(); ++i)
      if (layer[i] == key) return true;
    return false;
  };
  kfuzz::Require(listed(layer.GetMatteChannel()) && listed(layer.GetMaskChannel()), "matte or mask not listed");
  kfuzz::Require(layer.Mode() >= 0 && layer.Mode() <= 26, "blend mode outside the table");
  kfuzz::Require(layer.Opacity() >= 0.0 && layer.Opacity() <= 1.0, "opacity outside 0 to 1");
  (void)layer.BlendFunction(-1);
  const std::vector<uint8_t> written = kfuzz::Written(Body{layer}, input.Endian());
  CImageLayer again(&engine, false);
  kfuzz::ReadBack(again, written, input.Endian());
  kfuzz::Require(kfuzz::Written(Body{again}, input.Endian()) == written, "a written record reads back differently");
  return 0;
}
