/*
 * Keeps one static record that each read clears and refills, so a scope opened inside another
 * replaces the fields the outer one is still using.
 */
#include "host/QZBoxRecord.h"

#include <cstring>

#include "host/QZCall.h"
#include "host/QZHelpers.h"

namespace qzutil {

namespace {
BOX gBoxRecord;
}

BOX* BoxRecordArea() { return &gBoxRecord; }

SInt32 ReadBoxRecord(SInt32 box) {
  std::memset(&gBoxRecord, 0, sizeof gBoxRecord);
  return QZCall<qzslot::qzbox4_read>(&gBoxRecord, box, 0);
}

SInt16 WriteBoxRecord(SInt32 box, bool redraw) {
  return QZCall<qzslot::qzbox5_write>(&gBoxRecord, box, 0, UInt8(redraw ? 1 : 0));
}

void ReleaseBoxRecord() { disposeqzbox(&gBoxRecord, 0); }

}  // namespace qzutil

CQZBoxRecord::CQZBoxRecord(SInt32 box) : mBox(box), mAnswer(qzutil::ReadBoxRecord(box)), mHeld(true) {}

CQZBoxRecord::~CQZBoxRecord() { Release(); }

void CQZBoxRecord::Release() {
  if (!mHeld) return;
  // Cleared first, so the destructor after an early Release cannot release a later read's record.
  mHeld = false;
  qzutil::ReleaseBoxRecord();
}
