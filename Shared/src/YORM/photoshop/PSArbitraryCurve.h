// An arbitrary-map record of a Photoshop document: two 16-bit values, a
// 32-bit value, a count n and n lookup tables of 256 bytes.  Nothing of the
// system makes one; it reads and writes itself.
#pragma once

#include <vector>

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class arbitraryCurve : public LStreamable {
public:
  arbitraryCurve() = default;
  ~arbitraryCurve() override;

  // Replaces the tables held.  A negative count, or more tables than the
  // stream holds, throws CLoggingException "read" before anything is
  // allocated; the record then keeps what it held.
  void read(LStream& in) override;
  // Without tables: CLoggingException "write" / "called when arbitraryMap
  // has not been initialised".
  void write(LStream& out) const override;

  SInt16 first = 0;
  SInt16 second = 0;
  SInt32 third = 0;
  std::vector<std::vector<unsigned char>> tables;
};
