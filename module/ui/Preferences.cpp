#include "module/ui/Preferences.h"

#include <cmath>

#include "foundation/LStream.h"
#include "module/controller/CompositeFile.h"

namespace {

// A location that names no folder: an FSSpec on no volume (mounted volumes
// have negative reference numbers; a file specification whose path cannot
// be resolved is left on volume 1 the same way).  Its full path is empty
// and it exists nowhere, so a save that is to go there asks for a folder.
CFileSpec NoLocation() {
  FSSpec spec;
  memclr(spec);
  spec.vRefNum = 1;
  return CFileSpec(spec);
}

// The image-file codes the record can hold, as they lie in memory.
bool KnownImageType(UInt32 type) {
  for (UInt32 known : {compositefile::kTIFF, compositefile::kLayeredTIFF, compositefile::kJPEG,
                       compositefile::kJPEGHigh, compositefile::kJPEGMedium, compositefile::kJPEGLow,
                       compositefile::kScitexCT, compositefile::kPICT})
    if (type == known) return true;
  return false;
}

}  // namespace

Preferences::Preferences() : mLocationSpec(NoLocation()) {}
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

namespace {

// The stored values that other code divides by or builds images from.
constexpr SInt32 kMinResolution = 18;
constexpr SInt32 kMaxResolution = 600;

bool KnownPixelMode(SInt32 mode) { return mode >= kImageModeDefault && mode <= kImageModeSpotColor; }
bool UsableResolution(SInt32 dpi) { return dpi >= kMinResolution && dpi <= kMaxResolution; }

}  // namespace

void Preferences::read(LStream& in) {
  // Read into a temporary record and take it only once the whole stream has
  // been read: a record that ends early changes nothing.  Within a whole
  // record, a resolution outside 18 to 600 dpi (0 would divide by zero), a
  // pixel mode that is not one of the known modes or a negative thumbnail
  // size goes back to its default alone; every other value is kept.
  Preferences r(*this);
  SInt32 version = 0;
  in >> version;
  SInt32 mode = r.mPixelMode;
  in >> r.mDelay >> mode >> r.mPreviewResolution >> r.mOutputResolution >> r.mProfileName >> r.mThumbNailSize;
  in >> r.mAutoUpdateState >> r.mAntiAlias;
  if (version > 4) in >> r.mEmbedProfile;
  if (version > 5) in >> r.mIncludeFrames;
  UInt32 creator = 0, type = 0;
  in >> r.mPreviewHiResData >> r.mBuildRGBLayers >> r.mCreatorName >> creator >> type >> r.mLocationMethod;
  std::string path;
  in >> path;
  // The codes are stored as four-character codes ('TIFF' is 54494646).  A
  // record written before they were stored so holds them byte-reversed: its
  // type is one of the image-file codes only when read as it lies.  Such a
  // record is taken as it was meant, and the next write stores the codes in
  // their proper form.
  const bool reversed = !KnownImageType(TSysType(type)) && KnownImageType(type);
  r.mImageCreator = reversed ? creator : TSysType(creator);
  r.mImageType = reversed ? type : TSysType(type);

  const Preferences defaults;
  r.mPixelMode = KnownPixelMode(mode) ? PixelMode(mode) : defaults.mPixelMode;
  if (!UsableResolution(r.mPreviewResolution)) r.mPreviewResolution = defaults.mPreviewResolution;
  if (!UsableResolution(r.mOutputResolution)) r.mOutputResolution = defaults.mOutputResolution;
  if (r.mThumbNailSize < 0) r.mThumbNailSize = defaults.mThumbNailSize;
  // An empty path is no location (a file specification made from it would
  // name the working folder).
  if (path.empty()) {
    r.mLocationSpec = NoLocation();
  } else {
    r.mLocationSpec.SetFullPath(path);
  }
  *this = r;
}

void Preferences::write(LStream& out) const {
  out << kVersion << mDelay << SInt32(mPixelMode) << mPreviewResolution << mOutputResolution << mProfileName
      << mThumbNailSize << mAutoUpdateState << mAntiAlias << mEmbedProfile << mIncludeFrames << mPreviewHiResData
      << mBuildRGBLayers << mCreatorName << TSysType(mImageCreator) << TSysType(mImageType) << mLocationMethod
      << mLocationSpec.GetFullPath();
}
