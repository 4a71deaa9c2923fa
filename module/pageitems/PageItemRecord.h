// The scratch box record of one adapter unit and the scope that reads a
// box's record into it and releases it on every path.
#pragma once

#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

namespace pageitems {

// A double to fixed point (to a double: the toolbox's Fix2X): times 65536,
// truncated toward zero, as the host's fields are written (values beyond the
// 32-bit range are held at its ends instead of overflowing).
Fixed DoubleToFixed(double d);

// Reads the record of `box` into `area` for the life of the scope and
// releases it (the host's release with flag 0) when the scope ends.
class CLocalBoxRecord {
public:
  CLocalBoxRecord(BOX& area, SInt32 box);
  ~CLocalBoxRecord();
  CLocalBoxRecord(const CLocalBoxRecord&) = delete;
  CLocalBoxRecord& operator=(const CLocalBoxRecord&) = delete;

  BOX& operator*() const { return mArea; }
  BOX* operator->() const { return &mArea; }
  // Writes the record back with the redraw request; the host's answer.
  SInt16 Write(bool redraw) const;
  // Releases now; a second release does nothing.
  void Release();

private:
  BOX& mArea;
  SInt32 mBox;
  bool mHeld;
};

}  // namespace pageitems
