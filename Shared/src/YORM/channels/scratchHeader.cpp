/*
 * Moves the header between memory and a stream; read and write take the same four fields in the
 * same order, so the two must change together.
 */
#include "channels/scratchHeader.h"

#include <cstring>

#include "foundation/LStream.h"

scratchHeader::scratchHeader() : mTag(kScratchBenedictum), mHeaderLength(0), mBlockOffset(kNoBlock) {
  std::memset(mReserved, 0, sizeof(mReserved));
}

scratchHeader::~scratchHeader() = default;

// A wrong tag is stored without complaint; Validate() tells afterwards.
void scratchHeader::read(LStream& in) {
  in >> mTag;
  in >> mHeaderLength;
  in >> mBlockOffset;
  in.ReadData(mReserved, kReservedLength);
}

void scratchHeader::write(LStream& out) const {
  out << mTag;
  out << mHeaderLength;
  out << mBlockOffset;
  out.WriteData(mReserved, kReservedLength);
}
