/*
 * Streams the blend-if ranges of a layer and turns them into lookup tables. Reading passes down
 * from the range to its channels to their quadruples, four bytes at a time, and writing mirrors
 * it. The tables and default flags are derived from the channels and are not streamed, so reading
 * recomputes both. Code that changes the public channels directly must call BuildLookUpTables and
 * UpdateDefaults itself.
 */
#include "photoshop/PSLayerRecords.h"

#include <cstring>

#include "foundation/LStream.h"

BlendDomain::~BlendDomain() = default;

void BlendDomain::read(LStream& in) {
  unsigned char b[4];
  in.ReadData(b, 4);
  blackLow = b[0];
  blackHigh = b[1];
  whiteLow = b[2];
  whiteHigh = b[3];
}

void BlendDomain::write(LStream& out) const {
  const unsigned char b[4] = {blackLow, blackHigh, whiteLow, whiteHigh};
  out.WriteData(b, 4);
}

BlendChan::~BlendChan() = default;

void BlendChan::read(LStream& in) {
  source.read(in);
  destination.read(in);
}

void BlendChan::write(LStream& out) const {
  source.write(out);
  destination.write(out);
}

// The flags and quadruples have their default values from the class; only the tables lack an
// initializer and must be filled here.
BlendingRange::BlendingRange() { BuildLookUpTables(); }

BlendingRange::BlendingRange(const BlendingRange& other) : LStreamable(other) { *this = other; }

BlendingRange& BlendingRange::operator=(const BlendingRange& other) {
  if (this != &other) {
    for (SInt32 i = 0; i < kChannels; ++i) channels[i] = other.channels[i];
    mColourChannelsDefault = other.mColourChannelsDefault;
    mCompositeDefault = other.mCompositeDefault;
  }
  // The tables are not copied above, so they are rebuilt from the channels; on self-assignment
  // this merely repeats the work.
  BuildLookUpTables();
  return *this;
}

BlendingRange::~BlendingRange() = default;

void BlendingRange::read(LStream& in) {
  // Read into a copy first so that a short stream leaves the ranges whole.
  BlendChan read[kChannels];
  for (auto& c : read) c.read(in);
  for (SInt32 i = 0; i < kChannels; ++i) channels[i] = read[i];
  BuildLookUpTables();
  UpdateDefaults();
}

void BlendingRange::write(LStream& out) const {
  for (const auto& c : channels) c.write(out);
}

void BlendingRange::UpdateDefaults() {
  mCompositeDefault = channels[kComposite].IsDefaultState();
  mColourChannelsDefault = true;
  // Starts at 1 because channel 0 is the composite, which has its own flag.
  for (SInt32 i = 1; i < kChannels; ++i) {
    if (!channels[i].IsDefaultState()) mColourChannelsDefault = false;
  }
}

void BlendingRange::BuildLookUpTables() {
  for (SInt32 i = 0; i < kChannels; ++i) {
    const BlendDomain& s = channels[i].source;
    const BlendDomain& d = channels[i].destination;
    // Channel i owns tables 2i (source) and 2i + 1 (destination), the layout SourceTable and
    // DestinationTable index by; channel 3 uses 6 and 7.
    calcBlendingRange(s.blackLow, s.blackHigh, s.whiteLow, s.whiteHigh, mTables[i * 2]);
    calcBlendingRange(d.blackLow, d.blackHigh, d.whiteLow, d.whiteHigh, mTables[i * 2 + 1]);
  }
}

void calcBlendingRange(SInt32 blackLow, SInt32 blackHigh, SInt32 whiteLow, SInt32 whiteHigh, unsigned char* table) {
  // The quadruple is bytes; anything else is brought into 0 ... 255 so that
  // every index below stays inside the table.
  auto clampByte = [](SInt32 v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  const SInt32 a = clampByte(blackLow), b = clampByte(blackHigh), c = clampByte(whiteLow), d = clampByte(whiteHigh);
  std::memset(table, 0, 256);
  // With a = 200 and d = 100, end becomes 356, and the mask in the loop fills 200 to 255 and then
  // 0 to 100.
  const SInt32 end = d >= a ? d : d + 256;
  for (SInt32 i = a; i <= end; ++i) table[i & 255] = 255;
  if (a < b) {
    const UInt32 n = UInt32(b - a), step = 65536u / n;
    for (UInt32 j = 0; j < n; ++j) {
      // Fixed-point ramp with 65536 as one. For a = 0, b = 4 the step is 16384, giving 63, 127,
      // 191, 255. Level b is left out, as the band fill already set it.
      table[UInt32(a) + j] = static_cast<unsigned char>((UInt32(table[UInt32(a) + j]) * ((j + 1) * step)) >> 16);
    }
  }
  if (c < d) {
    const UInt32 n = UInt32(d - c), step = 65536u / n;
    // Includes d itself, so the ramp ends at 0: c = 251, d = 255 gives 255, 191, 127, 63, 0.
    // Multiplying the existing entry lets this ramp combine with the upward one where they
    // overlap.
    for (UInt32 k = 0; k <= n; ++k) {
      table[UInt32(c) + k] = static_cast<unsigned char>((UInt32(table[UInt32(c) + k]) * (65536u - k * step)) >> 16);
    }
  }
}
