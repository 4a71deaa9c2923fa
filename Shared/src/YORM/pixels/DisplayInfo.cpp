/*
 * Copies, resets, edits and streams a channel's display record; copying and assigning zero the pad
 * byte, while read keeps the one it finds, so that write gives the same record back.
 */
#include "pixels/DisplayInfo.h"

#include "foundation/LStream.h"
#include "foundation/Utilities.h"

DisplayInfo::DisplayInfo() : mInk(), mOpacity(0), mKind(0), mPad(0) {}

DisplayInfo::DisplayInfo(const DisplayInfo& other)
    : LStreamable(other), mInk(other.mInk), mOpacity(other.mOpacity), mKind(other.mKind), mPad(0) {}

DisplayInfo& DisplayInfo::operator=(const DisplayInfo& other) {
  if (this != &other) {
    mInk = other.mInk;
    mOpacity = other.mOpacity;
    mKind = other.mKind;
    mPad = 0;
  }
  return *this;
}

DisplayInfo::~DisplayInfo() = default;

void DisplayInfo::read(LStream& in) {
  // The record is read whole before anything changes, so that a stream that
  // ends inside it leaves this one as it was.
  Ink ink;
  ink.read(in);
  UInt16 opacity = 0;
  UInt8 kind = 0, pad = 0;
  in >> opacity >> kind >> pad;
  mInk = ink;
  mOpacity = opacity;
  mKind = kind;
  mPad = pad;
}

void DisplayInfo::write(LStream& out) const {
  mInk.write(out);
  out << mOpacity << mKind << mPad;
}

void DisplayInfo::ResetToDefault() {
  mInk.Reset();
  // Opacity is in percent, so 100 is fully opaque; the pad byte is not touched here.
  mOpacity = 100;
  mKind = 0;
}

void DisplayInfo::SetSpot(bool spot) {
  // The bit is cleared first and set again only on request, so one path serves both cases: kind
  // 0x07 becomes 0x05, then 0x07 again when spot is true.
  mKind = static_cast<UInt8>(mKind & ~kSpotFlag);
  if (spot) mKind = static_cast<UInt8>(mKind | kSpotFlag);
}

void DisplayInfo::SetOpacity(unsigned char opacity) {
  if (opacity > 100) {
    LOGPROC("Attempt to set opacity to illegal value [%d]", int(opacity));
    return;
  }
  mOpacity = opacity;
}
