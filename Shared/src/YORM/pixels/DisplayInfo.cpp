#include "pixels/DisplayInfo.h"

DisplayInfo::DisplayInfo() : mInk(), mOpacity(100), mFlags(0) {}

void DisplayInfo::ResetToDefault() {
  mInk.Reset();
  mOpacity = 100;
  mFlags = 0;
}

void DisplayInfo::SetSpot(bool spot) {
  if (spot) {
    mFlags = UInt16(mFlags | kSpotFlag);
  } else {
    mFlags = UInt16(mFlags & ~kSpotFlag);
  }
}

bool DisplayInfo::SetOpacity(unsigned char opacity) {
  if (opacity > 100) return false;
  mOpacity = opacity;
  return true;
}
