// The layered image file: an image file that may carry Photoshop layers, a
// pattern block and image resources beside its composite.  The TIFF file
// derives from it.  This is the least of it that the image-file readers and
// writers need: the channel counts, the composite-matte flag, default channel
// names, the image-resource reader and the layer-block hooks.
#pragma once

#include <string>

#include "foundation/auto_data.h"
#include "imagefiles/CImageFile.h"
#include "paths/CPath.h"
#include "photoshop/CPatternContainer.h"
#include "photoshop/PSImageResources.h"

class CTile;

class CLayeredImageFile : public CImageFile, public CPatternContainer {
public:
  explicit CLayeredImageFile(const CFileSpec& spec) : CImageFile(spec) {}
  explicit CLayeredImageFile(LStream* stream) : CImageFile(stream) {}

  SInt16 GetChannelCount() const { return mChannelCount; }
  SInt32 GetPrimaryChannelCount() const { return mPrimaryChannels; }
  bool FirstAlphaInCompositeIsMatte() const { return mFirstAlphaIsMatte; }
  SInt32 GetLayerCount() const { return mLayerCount; }

  using CPixelEngine::GetChannelName;
  // Default channel names: "Channel 1", "Channel 2", ...
  void GetChannelName(SInt32 index, std::string& name) const {
    name = "Channel " + std::to_string(index + 1);
  }

  // Reads the '8BIM' records of the block of `length` bytes at `offset` into
  // the resource map; the stream's position is kept.
  void ReadResources(LStream* stream, UInt32 offset, SInt32 length) {
    ps::ReadImageResources(*stream, offset, length,
                           [this](SInt16 id, const std::string& name, SInt32 size, char* data) {
                             NewResource(id, name, size, data, true);
                           });
  }

  // The layer records are the Photoshop-documents subsystem's; here the
  // record count is noted and the block skipped.
  virtual void ReadLayerInfo(SInt32 length, SInt32 layerCount, SInt32 /*bitsPerChannel*/) {
    mLayerCount = layerCount;
    (void)length;
  }
  virtual void LoadPatterns(LStream& /*stream*/, SInt32 /*length*/) {}

  // The name of path resource 2000 + i: 0 on success.
  SInt32 GetLayeredClippingPathName(SInt32 index, std::string& name) const {
    return GetResourceName(SInt16(2000 + index), name) ? 0 : -1;
  }

  // A new path (the caller owns it) from the Photoshop path records of
  // resource 2000 + i, for the image's width and height; an empty path when
  // that resource does not exist.
  CPath* ReleaseLayeredClippingPath(SInt32 index) const {
    CPath* path = new CPath();
    SInt32 length = 0;
    auto_data<char> data(GetResource(UInt32(2000 + index), length));
    if (data.get() && length > 0)
      path->ReadPShopPath(reinterpret_cast<const unsigned char*>(data.get()), length, width(), height());
    return path;
  }

  // A caller-owned tile of the alpha samples of band n; none here.
  virtual CTile* GetAlphaTile(SInt32 /*n*/) const { return nullptr; }

protected:
  void SetChannelCount(SInt16 n) { mChannelCount = n; }
  void SetPrimaryChannelCount(SInt32 n) { mPrimaryChannels = n; }
  void SetFirstAlphaIsMatte(bool on) { mFirstAlphaIsMatte = on; }

  SInt16 mChannelCount = 0;
  SInt32 mPrimaryChannels = 0;
  bool mFirstAlphaIsMatte = false;
  SInt32 mLayerCount = 0;
};
