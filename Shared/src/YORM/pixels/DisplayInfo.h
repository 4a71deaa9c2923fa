// How a channel is shown: its ink, whether it is a spot channel and its
// opacity in percent.  Image files store these records beside their alpha
// and spot channels; pixel engines fill them from their channel records.
#pragma once

#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class DisplayInfo {
public:
  enum : UInt16 { kSpotFlag = 0x2 };

  // Default ink, opacity 100, no flags.
  DisplayInfo();

  void ResetToDefault();
  Ink& GetInk() { return mInk; }
  const Ink& GetInk() const { return mInk; }
  void SetSpot(bool spot);
  bool IsSpot() const { return (mFlags & kSpotFlag) != 0; }
  // 0 to 100; larger values are refused (answers false, nothing changes).
  bool SetOpacity(unsigned char opacity);
  unsigned char GetOpacity() const { return mOpacity; }
  UInt16 GetFlags() const { return mFlags; }

private:
  Ink mInk;
  unsigned char mOpacity;
  UInt16 mFlags;
};
