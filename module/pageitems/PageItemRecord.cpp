/*
 * Turns doubles into clamped fixed-point values, and ties reading, writing back and disposing of a
 * caller-owned box record to one object's lifetime.
 */
#include "module/pageitems/PageItemRecord.h"

#include <cmath>
#include <cstring>

#include "host/QZCall.h"
#include "host/QZHelpers.h"

namespace pageitems {


Fixed DoubleToFixed(double d) {
  const double v = std::trunc(d * 65536.0);
  // NaN alone differs from itself; it would pass both range tests below and reach an undefined
  // cast.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return Fixed(-2147483647 - 1);
  return Fixed(v);
}

CLocalBoxRecord::CLocalBoxRecord(BOX& area, SInt32 box) : mArea(area), mBox(box), mHeld(true) {
  std::memset(&mArea, 0, sizeof mArea);
  QZCall<qzslot::qzbox4_read>(&mArea, box, 0);
}

CLocalBoxRecord::~CLocalBoxRecord() { Release(); }

SInt16 CLocalBoxRecord::Write(bool redraw) const {
  return QZCall<qzslot::qzbox5_write>(&mArea, mBox, 0, UInt8(redraw ? 1 : 0));
}

void CLocalBoxRecord::Release() {
  if (!mHeld) return;
  // Cleared first, so the destructor skips the disposal after an explicit Release.
  mHeld = false;
  disposeqzbox(&mArea, 0);
}

}  // namespace pageitems
