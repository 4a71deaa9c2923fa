// The header at the start of the channel store's disk-cache file:
//
//   offset  size  content
//   0       8     the tag kScratchBenedictum as an unsigned 64-bit number
//   8       4     byte length of a saved engine block, 0 when none
//   12      4     its position in 512-byte units, 0xFFFFFFFF when none
//   16      496   reserved: kept as read, zero in a new file
//
// all through the stream's byte order (the cache writes it big-endian).  The
// header region is 516 bytes; its last 4 bytes carry nothing.
#pragma once

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

// The eight bytes "salve me" as they lie in memory on this little-endian
// processor, read as one 64-bit number.  Written big-endian, the file holds
// them in reverse order: 65 6D 20 65 76 6C 61 73.
constexpr UInt64 kScratchBenedictum = 0x656D2065766C6173ull;

class scratchHeader : public LStreamable {
public:
  static constexpr SInt32 kRecordLength = 512;
  static constexpr SInt32 kRegionLength = 516;
  static constexpr SInt32 kReservedLength = 496;
  static constexpr UInt32 kNoBlock = 0xFFFFFFFFu;

  // The tag, no block, header length 0, reserved bytes zero.
  scratchHeader();
  ~scratchHeader() override;

  void read(LStream& in) override;
  void write(LStream& out) const override;

  bool Validate() const { return mTag == kScratchBenedictum; }
  UInt32 GetBlockOffset() const { return mBlockOffset; }
  SInt32 GetHeaderLength() const { return mHeaderLength; }
  void SetBlockOffset(UInt32 offset) { mBlockOffset = offset; }
  void SetHeaderLength(SInt32 length) { mHeaderLength = length; }

private:
  UInt64 mTag;
  SInt32 mHeaderLength;
  UInt32 mBlockOffset;
  unsigned char mReserved[kReservedLength];
};
