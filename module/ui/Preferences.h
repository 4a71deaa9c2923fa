// The module's preferences record: resolutions and pixel mode of the effect
// image, its colour profile, update behaviour, layer-building options, the
// thumbnail size, and where and in which file type composite images are
// saved.  The main object keeps one and stores it in the preference
// database as record 'PREF' 20000 (the stream below, version 6).
#pragma once

#include <string>

#include "foundation/CFileSpec.h"
#include "foundation/LStreamable.h"
#include "foundation/Utilities.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class Preferences : public LStreamable {
public:
  // The version `write` stores.
  static constexpr SInt32 kVersion = 6;

  Preferences();
  Preferences(const Preferences& other);
  Preferences& operator=(const Preferences& other);
  ~Preferences() override;

  // Ticks between a change and the automatic update.
  SInt32 GetDelay() const { return mDelay; }
  void SetDelay(double delay);
  PixelMode GetPixelMode() const { return mPixelMode; }
  void SetPixelMode(PixelMode mode) { mPixelMode = mode; }
  UInt32 GetImageType() const { return mImageType; }
  void SetImageType(UInt32 type) { mImageType = type; }
  UInt32 GetImageCreator() const { return mImageCreator; }
  void SetImageCreator(UInt32 creator) { mImageCreator = creator; }
  SInt32 GetThumbNailSize() const { return mThumbNailSize; }
  void SetThumbNailSize(SInt32 size) { mThumbNailSize = size; }
  // 2: the folder of the location spec; 3: the front document's folder;
  // any other: ask.
  SInt32 GetLocationMethod() const { return mLocationMethod; }
  void SetLocationMethod(SInt32 method) { mLocationMethod = method; }
  // Dots per inch of the saved image and of the live image.
  SInt32 GetOutputResolution() const { return mOutputResolution; }
  void SetOutputResolution(SInt32 dpi) { mOutputResolution = dpi; }
  SInt32 GetPreviewResolution() const { return mPreviewResolution; }
  void SetPreviewResolution(SInt32 dpi) { mPreviewResolution = dpi; }
  const std::string& GetProfileName() const { return mProfileName; }
  void SetProfileName(const std::string& name) { mProfileName = name; }
  const std::string& GetCreatorName() const { return mCreatorName; }
  void SetCreatorName(const std::string& name) { mCreatorName = name; }
  const CFileSpec& GetLocationSpec() const { return mLocationSpec; }
  void SetLocationSpec(const CFileSpec& spec) { mLocationSpec = spec; }
  bool GetAntiAlias() const { return mAntiAlias; }
  void SetAntiAlias(bool on) { mAntiAlias = on; }
  bool GetEmbedProfile() const { return mEmbedProfile; }
  void SetEmbedProfile(bool on) { mEmbedProfile = on; }
  bool GetIncludeFrames() const { return mIncludeFrames; }
  void SetIncludeFrames(bool on) { mIncludeFrames = on; }
  bool GetPreviewHiResData() const { return mPreviewHiResData; }
  void SetPreviewHiResData(bool on) { mPreviewHiResData = on; }
  bool GetAutoUpdateState() const { return mAutoUpdateState; }
  void SetAutoUpdateState(bool on) { mAutoUpdateState = on; }
  bool GetBuildRGBLayers() const { return mBuildRGBLayers; }
  void SetBuildRGBLayers(bool on) { mBuildRGBLayers = on; }

  // Any version: items a version lacks keep their present values; a later
  // version reads as version 6.  The image creator and type are stored as
  // four-character codes; a record that holds them byte-reversed (as this
  // record once stored them) is recognised by its image type and read as
  // meant.  An empty location path gives no location.
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  SInt32 mDelay = 90;
  PixelMode mPixelMode = kImageModeCMYKColor;
  // Codes as they lie in memory (TSysType), like the per-box data codes;
  // the stream holds them as four-character codes.
  UInt32 mImageType = TSysType(UInt32('TIFF'));
  UInt32 mImageCreator = TSysType(UInt32('8BIM'));
  SInt32 mThumbNailSize = 85;
  SInt32 mLocationMethod = 1;
  SInt32 mOutputResolution = 216;
  SInt32 mPreviewResolution = 72;
  std::string mProfileName;
  std::string mCreatorName = "Adobe Photoshop";
  // None until a folder is chosen: a specification that names nothing.
  CFileSpec mLocationSpec;
  bool mAntiAlias = false;
  bool mEmbedProfile = true;
  bool mIncludeFrames = true;
  bool mPreviewHiResData = false;
  bool mAutoUpdateState = true;
  bool mBuildRGBLayers = false;
};
