// The engine's layers in Photoshop form: the records bottom first, then the
// channel data of each layer in the same order, the channel lengths
// patched into the records as the data is written.
#include <vector>

#include "engine/CPrivateImageEngine.h"
#include "foundation/LStream.h"

SInt32 CPrivateImageEngine::ExportLayersToPhotoShop(LStream& out, TPhotoShopExportVersion version, bool flag) const {
  const SInt32 start = out.GetMarker();
  std::vector<SInt32> infoPositions;
  infoPositions.reserve(mLayers.size());
  SInt32 index = 0;
  for (const CLayer* layer : mLayers) infoPositions.push_back(layer->ExportToPhotoShop(out, index++, version, flag));
  size_t i = 0;
  for (const CLayer* layer : mLayers) layer->ExportChannelsToPhotoShop(out, infoPositions[i++], version);
  return out.GetMarker() - start;
}
