#include "pixels/Ink.h"

#include "foundation/CException.h"
#include "foundation/LStream.h"

Ink::Ink() : mMode(kDisplayGreyColorMode), mValues{0, 0, 0, 0} {}

Ink::Ink(UInt16 v0, UInt16 v1, UInt16 v2, UInt16 v3, SInt32 mode) : mMode(mode), mValues{v0, v1, v2, v3} {}

Ink::~Ink() = default;

void Ink::Reset() { *this = Ink(); }

UInt16 Ink::operator[](SInt32 i) const {
  if (UInt32(i) > 3) throw CLoggingException("operator[]", "zerobasedColorIndex rangecheck error");
  return mValues[i];
}

bool Ink::operator==(const Ink& other) const {
  return mMode == other.mMode && mValues[0] == other.mValues[0] && mValues[1] == other.mValues[1] &&
         mValues[2] == other.mValues[2] && mValues[3] == other.mValues[3];
}

void Ink::write(LStream& out) const {
  out << SInt16(mMode) << mValues[0] << mValues[1] << mValues[2] << mValues[3];
}

void Ink::read(LStream& in) {
  SInt16 mode = 0;
  in >> mode >> mValues[0] >> mValues[1] >> mValues[2] >> mValues[3];
  mMode = mode;
}
