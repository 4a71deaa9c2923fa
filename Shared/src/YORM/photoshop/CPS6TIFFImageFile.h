// The layered TIFF: an ordinary TIFF of the composite that also carries the
// engine's Photoshop layers in tag 37724 and its image resources in tag
// 34377, and in its resource fork a thumbnail picture ('PICT' 20100), the
// icons made from it ('icl8' and 'ICN#' -16455) and the preview note
// ('pnot' 0), with the custom-icon flag set, so that the Finder shows it.
#pragma once

#include <vector>

#include "imagefiles/PSLayerSource.h"
#include "photoshop/CTIFFImageFile.h"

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
  // The thumbnail frame of an image: the longer side 112, the other in
  // proportion (rounded down).
  static void ThumbnailFrame(SInt32 width, SInt32 height, SInt32& frameWidth, SInt32& frameHeight);
  // The thumbnail, icons and preview note in the file's resource fork (made
  // when missing), and the custom-icon flag; true when the note was stored
  // and the flag set.  Best effort: nothing is thrown.
  bool WriteFinderPreview(const CPixelEngine& composite);

  // The resource kinds the engine is asked for: every bit but 0x10 and 0x100.
  static constexpr UInt32 kResourceMask = UInt32(-273);

private:
  SInt32 mLayerTagSlot;
  IPhotoshopLayerSource* mEngine;
  bool mExportFlag;
};
