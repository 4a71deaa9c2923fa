// The module's preferences record: what the page-item image and its
// controller read of it.  The preferences dialog and the record's stored
// form join it with the effects user interface.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

class Preferences {
public:
  Preferences() = default;

  // Ticks between a change and the automatic update.
  UInt32 GetDelay() const { return mDelay; }
  bool GetAntiAlias() const { return mAntiAlias; }
  bool GetIncludeFrames() const { return mIncludeFrames; }
  bool GetEmbedProfile() const { return mEmbedProfile; }
  SInt32 GetPixelMode() const { return mPixelMode; }
  std::string GetProfileName() const { return mProfileName; }
  void SetProfileName(const std::string& name) { mProfileName = name; }
  UInt32 GetImageType() const { return mImageType; }
  UInt32 GetImageCreator() const { return mImageCreator; }
  // Dots per inch of the saved image and of the preview.
  double GetOutputResolution() const { return mOutputResolution; }
  void SetOutputResolution(double dpi) { mOutputResolution = dpi; }
  double GetPreviewResolution() const { return mPreviewResolution; }
  void SetPreviewResolution(double dpi) { mPreviewResolution = dpi; }

private:
  UInt32 mDelay = 90;
  bool mAntiAlias = true;
  bool mIncludeFrames = true;
  bool mEmbedProfile = true;
  SInt32 mPixelMode = 3;  // RGB
  std::string mProfileName;
  UInt32 mImageType = 'TIFF';
  UInt32 mImageCreator = '8BIM';
  double mOutputResolution = 216;
  double mPreviewResolution = 72;
};
