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
  // Read into a copy: a record that ends early changes nothing.  The stored
  // pixel mode and resolutions come from outside: a mode other than grey,
  // RGB and CMYK, or a resolution below 1, keeps the value held before.
  Preferences r(*this);
  SInt32 version = 0;
  in >> version;
  SInt32 mode = r.mPixelMode;
  SInt32 preview = r.mPreviewResolution, output = r.mOutputResolution;
  in >> r.mDelay >> mode >> preview >> output >> r.mProfileName >> r.mThumbNailSize;
  in >> r.mAutoUpdateState >> r.mAntiAlias;
  if (version > 4) in >> r.mEmbedProfile;
  if (version > 5) in >> r.mIncludeFrames;
  in >> r.mPreviewHiResData >> r.mBuildRGBLayers >> r.mCreatorName >> r.mImageCreator >> r.mImageType >>
      r.mLocationMethod;
  std::string path;
  in >> path;
  if (mode == kImageModeGrayScale || mode == kImageModeRGBColor || mode == kImageModeCMYKColor)
    r.mPixelMode = PixelMode(mode);
  if (preview >= 1) r.mPreviewResolution = preview;
  if (output >= 1) r.mOutputResolution = output;
  r.mLocationSpec.SetFullPath(path);
  *this = r;
}

void Preferences::write(LStream& out) const {
  out << kVersion << mDelay << SInt32(mPixelMode) << mPreviewResolution << mOutputResolution << mProfileName
      << mThumbNailSize << mAutoUpdateState << mAntiAlias << mEmbedProfile << mIncludeFrames << mPreviewHiResData
      << mBuildRGBLayers << mCreatorName << mImageCreator << mImageType << mLocationMethod
      << mLocationSpec.GetFullPath();
}
