// A rectangle of four 32-bit edges with a 64-bit sort key, the key of the
// tile cache of every pixel engine.  The key's high word is (left << 16) |
// (top & 0xFFFF), its low word (right << 16) | (bottom & 0xFFFF): each edge
// contributes its low 16 bits.
#pragma once

#include "toolbox/MacTypes.h"

struct LongRect {
  SInt32 top;
  SInt32 left;
  SInt32 bottom;
  SInt32 right;
  UInt64 key;

  LongRect() : top(0), left(0), bottom(0), right(0), key(0) {}
  LongRect(SInt32 inTop, SInt32 inLeft, SInt32 inBottom, SInt32 inRight)
      : top(inTop), left(inLeft), bottom(inBottom), right(inRight), key(0) {
    MakeKey();
  }
  // Fills the key from the four edges.
  void MakeKey() {
    const UInt32 high = (UInt32(left) << 16) | (UInt32(top) & 0xFFFFu);
    const UInt32 low = (UInt32(right) << 16) | (UInt32(bottom) & 0xFFFFu);
    key = (UInt64(high) << 32) | low;
  }
  // Orders by the key as an unsigned number, high word first.
  bool operator<(const LongRect& other) const { return key < other.key; }
};
