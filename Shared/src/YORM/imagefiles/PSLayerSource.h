// What the image-file writers need of an image engine that holds Photoshop
// layers: its composite, its layer count, the export of its layer records
// and channel data, its image resources and its patterns.  The image engine
// implements it; the layered TIFF writer calls it.
#pragma once

#include "effects/EffectTypes.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CImageFile;
class CPixelEngine;
class LStream;

// The version of the layer export (TPhotoShopExportVersion) is the one
// type that the effect set and the channel store export with.

class IPhotoshopLayerSource {
public:
  virtual ~IPhotoshopLayerSource() = default;
  // The composite image that the file shows.
  virtual const CPixelEngine& GetComposite() const = 0;
  virtual SInt16 GetLayerCount() const = 0;
  // Writes the layer records and then their channel data at the stream's
  // position, in the stream's byte order; answers the bytes written.
  virtual SInt32 ExportLayersToPhotoShop(LStream& out, TPhotoShopExportVersion version, bool flag) = 0;
  // Adds the engine's image resources of the kinds selected by the mask to
  // the file's resource map.
  virtual void WritePSResources(CImageFile& file, bool flag, UInt32 mask) = 0;
  // Patterns: a count and the pattern container's own '8BIM' 'Patt' record.
  virtual SInt32 CountPatterns() const { return 0; }
  virtual void ExportPatternsToPhotoshop(LStream& /*out*/) {}
};

// The Photoshop resolution record (image resource 1005), 16 bytes.
struct ResolutionInfo : public LStreamable {
  SInt32 hRes = 72 << 16;  // 16.16
  SInt16 hResUnit = 1;
  SInt16 widthUnit = 1;
  SInt32 vRes = 72 << 16;
  SInt16 vResUnit = 1;
  SInt16 heightUnit = 1;
  void read(LStream& in) override;
  void write(LStream& out) const override;
};
