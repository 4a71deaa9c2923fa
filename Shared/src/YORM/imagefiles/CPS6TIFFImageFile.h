// The layered TIFF: an ordinary TIFF of the composite that also carries the
// engine's Photoshop layers in tag 37724 and its image resources in tag
// 34377.  Files here have no resource fork, so the Finder thumbnail, icons
// and preview note are not stored.
#pragma once

#include <vector>

#include "imagefiles/CTIFFImageFile.h"
#include "photoshop/PSLayerSource.h"

class CPS6TIFFImageFile : public CTIFFImageFile {
public:
  CPS6TIFFImageFile(const CFileSpec& spec, IPhotoshopLayerSource* engine);
  ~CPS6TIFFImageFile() override;

  // Writes the bound engine (the argument is not used); nothing without one.
  void Create(const CPixelEngine& source) override;
  void CreateLayeredTIFF(IPhotoshopLayerSource* engine);
  SInt32 WriteExtraTags(std::vector<SInt32>& slots) override;
  void CashExtraPromises(const std::vector<SInt32>& slots) override;
  // Writes the 37724 block at the stream's position.
  void WriteLayerTag(bool flag);

  // The resource kinds the engine is asked for: every bit but 0x10 and 0x100.
  static constexpr UInt32 kResourceMask = UInt32(-273);

private:
  SInt32 mLayerTagSlot;
  IPhotoshopLayerSource* mEngine;
  bool mExportFlag;
};
