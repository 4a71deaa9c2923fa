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
#include "photoshop/PSResourceRecords.h"

class CColorInfo;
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
  // the resource map (the first record of an id wins); the stream's
  // position is kept.
  void ReadResources(LStream* stream, UInt32 offset, SInt32 length) {
    ps::ImageFileResources store(*this);
    ps::ReadResources(*stream, offset, length, store);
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

  // ==== Image-resource getters (bodies in photoshop/PSResourceGetters.cpp) ====
  // Each reads one resource of the store; absent resources give defaults.
  ps::ResourceContext GetResourceContext() const;
  double GetResolution() const;
  virtual void GetWidthHeightMeasurementUnits(ps::TUnitOfMeasurement& width, ps::TUnitOfMeasurement& height);
  SInt32 GetGlobalAngle() const;
  SInt32 GetGlobalAltitude() const;
  SInt32 GetColorSamplerCount() const;
  void GetWorkflowURL(std::wstring& url) const;
  bool GetCaption(std::string& caption) const;
  SInt32 GetBackgroundColor(CColorInfo& colour) const;
  SInt32 GetSizeOfICCProfile() const;
  bool GetICCProfile(unsigned char** data, SInt32& size) const;
  SInt32 GetSliceCount() const;
  void GetSliceResName(std::wstring& name) const;
  bool GetSliceByIndex(Slice& slice, SInt32 index) const;
  GuideInfoObj* GetGridAndGuidesInfo() const;
  SInt32 GetTotalClippingPathCount() const;
  virtual SInt32 GetClippingPathName(SInt32 index, std::string& name) const;
  virtual CPath* ReleaseClippingPath(SInt32 index) const;
  CPath* GetWorkingPath() const;
  virtual void GetNameOfCurrentClippingPath(std::string& name) const;
  void GetResourceChannelName(SInt32 index, std::string& name) const;
  using CPixelEngine::GetChannelUnicodeName;
  void GetChannelUnicodeName(SInt32 index, CUniString& name) const;
  bool GetChannelDisplayColour(SInt32 index, CColorInfo& colour, double& opacity) const;
  void LoadTxt2Data(LStream& /*stream*/, SInt32 /*length*/) {}
  // The matte-named flag and the scaling factor that the getters use; the
  // layer-record reader sets them.
  bool MatteNamed() const { return mMatteNamed; }
  void SetMatteNamed(bool on) { mMatteNamed = on; }
  void SetScalingFactor(double f) { mScalingFactor = f; }
  double GetScalingFactor() const { return mScalingFactor; }
  // ==== end of the image-resource getters ====

protected:
  void SetChannelCount(SInt16 n) { mChannelCount = n; }
  void SetPrimaryChannelCount(SInt32 n) { mPrimaryChannels = n; }
  void SetFirstAlphaIsMatte(bool on) { mFirstAlphaIsMatte = on; }

  SInt16 mChannelCount = 0;
  SInt32 mPrimaryChannels = 0;
  bool mFirstAlphaIsMatte = false;
  SInt32 mLayerCount = 0;
  // ==== image-resource getters' state ====
  bool mMatteNamed = false;
  double mScalingFactor = 1.0;
};
