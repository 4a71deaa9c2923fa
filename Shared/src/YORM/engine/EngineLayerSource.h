// An image engine as the layered-file writers see it: its composite, its
// layers in Photoshop form, its path resources and its patterns.
#pragma once

#include "imagefiles/PSLayerSource.h"

class CPrivateImageEngine;

class CEngineLayerSource : public IPhotoshopLayerSource {
public:
  // The engine is not owned and must outlive the source.
  explicit CEngineLayerSource(CPrivateImageEngine& engine) : mEngine(engine) {}

  const CPixelEngine& GetComposite() const override;
  // The number of layers; a stack of more layers than a layered document
  // can count is refused with CLoggingException "GetLayerCount".
  SInt16 GetLayerCount() const override;
  SInt32 ExportLayersToPhotoShop(LStream& out, TPhotoShopExportVersion version, bool flag) override;
  // The engine's path resources of the kinds the mask selects, stored in
  // the file's resource map.
  void WritePSResources(CImageFile& file, bool flag, UInt32 mask) override;
  SInt32 CountPatterns() const override;
  void ExportPatternsToPhotoshop(LStream& out) override;

private:
  CPrivateImageEngine& mEngine;
};
