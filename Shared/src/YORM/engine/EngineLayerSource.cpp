/*
 * Passes the layered-file writers' requests on to the engine it refers to. It keeps no copy of
 * what the engine answers, so a result reflects the engine at the moment of the call.
 */
#include "engine/EngineLayerSource.h"

#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"

const CPixelEngine& CEngineLayerSource::GetComposite() const { return mEngine; }

SInt16 CEngineLayerSource::GetLayerCount() const {
  const SInt32 count = mEngine.GetLayerCount();
  // 32767 is the largest SInt16; 32768 would come out of the cast below as a negative count.
  if (count > 32767) throw CLoggingException("GetLayerCount", "%d layers are more than a layered document holds", int(count));
  return SInt16(count);
}

SInt32 CEngineLayerSource::ExportLayersToPhotoShop(LStream& out, TPhotoShopExportVersion version, bool flag) {
  return mEngine.ExportLayersToPhotoShop(out, version, flag);
}

void CEngineLayerSource::WritePSResources(CImageFile& file, bool flag, UInt32 mask) {
  mEngine.WritePSResources(&file, flag, mask);
}

SInt32 CEngineLayerSource::CountPatterns() const { return mEngine.CPatternContainer::CountPatterns(); }

void CEngineLayerSource::ExportPatternsToPhotoshop(LStream& out) {
  mEngine.CPatternContainer::ExportPatternsToPhotoshop(out);
}
