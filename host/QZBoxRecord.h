// The module's one box-record area and the protocol around it: a box's
// record is read from the host into the area, fields are read or changed,
// the record is written back when something changed, and what the read
// allocated inside the record (outline, runaround and picture handles) is
// released.  Every read is followed by exactly one release, on every path.
//
// The area is shared by all the wrappers of the host interface and is used
// within one wrapper call at a time (everything runs on the host's main
// thread), so no wrapper may hold it across a call of another wrapper that
// uses it.  CQZBoxRecord is the scope that reads and releases.
#pragma once

#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

namespace qzutil {

// The area itself.
BOX* BoxRecordArea();

// Reads the record of `box` into the area (box group slot 4 with flag 0);
// answers the host's answer (non-zero when the record was read).
SInt32 ReadBoxRecord(SInt32 box);
// Writes the area back as the record of `box`; the host's 16-bit answer (0
// on success).
SInt16 WriteBoxRecord(SInt32 box, bool redraw);
// Releases what the last read put into the area (`disposeqzbox(area, 0)`).
void ReleaseBoxRecord();

}  // namespace qzutil

// Reads a box's record into the area for the life of the scope and releases
// it at the end (also when an exception leaves the scope).  Release() ends
// it early; a second release does nothing.
class CQZBoxRecord {
public:
  explicit CQZBoxRecord(SInt32 box);
  ~CQZBoxRecord();
  CQZBoxRecord(const CQZBoxRecord&) = delete;
  CQZBoxRecord& operator=(const CQZBoxRecord&) = delete;

  BOX& operator*() const { return *qzutil::BoxRecordArea(); }
  BOX* operator->() const { return qzutil::BoxRecordArea(); }
  // The read's answer (non-zero when the host read the record).
  SInt32 ReadAnswer() const { return mAnswer; }
  // Writes the record back; the host's answer (0 on success).
  SInt16 Write(bool redraw) const { return qzutil::WriteBoxRecord(mBox, redraw); }
  void Release();

private:
  SInt32 mBox;
  SInt32 mAnswer;
  bool mHeld;
};
