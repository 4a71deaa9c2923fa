#include "module/ui/Preferences.h"

#include <cmath>

#include "foundation/LStream.h"

Preferences::Preferences() = default;
Preferences::Preferences(const Preferences& other) = default;
Preferences& Preferences::operator=(const Preferences& other) {
  if (this == &other) return *this;
  mDelay = other.mDelay;
  mPixelMode = other.mPixelMode;
  mImageType = other.mImageType;
  mImageCreator = other.mImageCreator;
  mThumbNailSize = other.mThumbNailSize;
  mLocationMethod = other.mLocationMethod;
  mOutputResolution = other.mOutputResolution;
  mPreviewResolution = other.mPreviewResolution;
  mProfileName = other.mProfileName;
  mCreatorName = other.mCreatorName;
  mLocationSpec = other.mLocationSpec;
  mAntiAlias = other.mAntiAlias;
  mEmbedProfile = other.mEmbedProfile;
  mIncludeFrames = other.mIncludeFrames;
  mPreviewHiResData = other.mPreviewHiResData;
  mAutoUpdateState = other.mAutoUpdateState;
  mBuildRGBLayers = other.mBuildRGBLayers;
  return *this;
}
Preferences::~Preferences() = default;

void Preferences::SetDelay(double delay) {
  // Toward zero, within the range of the field; NaN gives 0.
  if (!(delay == delay)) mDelay = 0;
  else if (delay >= 2147483647.0) mDelay = 2147483647;
  else if (delay <= -2147483648.0) mDelay = SInt32(-2147483647 - 1);
  else mDelay = SInt32(std::trunc(delay));
}

void Preferences::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  SInt32 mode = mPixelMode;
  in >> mDelay >> mode >> mPreviewResolution >> mOutputResolution >> mProfileName >> mThumbNailSize;
  in >> mAutoUpdateState >> mAntiAlias;
  if (version > 4) in >> mEmbedProfile;
  if (version > 5) in >> mIncludeFrames;
  in >> mPreviewHiResData >> mBuildRGBLayers >> mCreatorName >> mImageCreator >> mImageType >> mLocationMethod;
  std::string path;
  in >> path;
  mPixelMode = PixelMode(mode);
  mLocationSpec.SetFullPath(path);
}

void Preferences::write(LStream& out) const {
  out << kVersion << mDelay << SInt32(mPixelMode) << mPreviewResolution << mOutputResolution << mProfileName
      << mThumbNailSize << mAutoUpdateState << mAntiAlias << mEmbedProfile << mIncludeFrames << mPreviewHiResData
      << mBuildRGBLayers << mCreatorName << mImageCreator << mImageType << mLocationMethod
      << mLocationSpec.GetFullPath();
}
