#include "host/QZBoxes.h"

#include <cstring>

#include "host/QZBoxLists.h"
#include "host/QZBoxRecord.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZHelpers.h"
#include "host/ZVGShape.h"
#include "toolbox/Memory.h"

namespace qzutil {

namespace {

// Whether the host says the box is a group.
bool IsGroupBox(SInt32 box) { return QZCall<qzslot::info4_isgroup>(box) != 0; }

// Reads the record of `box`, lets `change` alter it and writes it back when
// the host read it; a record the host did not read is never written back
// (it would overwrite the box with an empty record).  Answers the write's
// answer, or -1 when the record was not read.
template <class Change>
SInt16 ChangeRecord(SInt32 box, bool redraw, Change change) {
  CQZBoxRecord record(box);
  if (record.ReadAnswer() == 0) return -1;
  change(*record);
  return record.Write(redraw);
}

// A flag bit of a byte of the record.
template <class Field>
bool RecordFlag(SInt32 box, Field field, UInt8 bit) {
  CQZBoxRecord record(box);
  return (field(*record) & bit) != 0;
}

void SetBit(UInt8& byte, UInt8 bit, bool on) {
  if (on) byte = UInt8(byte | bit);
  else byte = UInt8(byte & ~bit);
}

}  // namespace

bool getframeinfo(SInt32 box, frameinfo& f) {
  if (IsGroupBox(box)) return false;
  CQZBoxRecord record(box);
  // A box the host could not describe has no frame record.
  if (record.ReadAnswer() == 0) return false;
  std::memcpy(&f, &record->frame, sizeof(frameinfo));
  return true;
}

SInt16 setframeinfo(SInt32 box, frameinfo& f, bool redraw) {
  if (IsGroupBox(box)) return 0;
  return ChangeRecord(box, redraw, [&](BOX& r) { std::memcpy(&r.frame, &f, sizeof(frameinfo)); });
}

SInt32 getframeweight(SInt32 box) {
  frameinfo f{};
  if (!getframeinfo(box, f)) return 0;
  return f.width;
}

bool istransparent(SInt32 box) {
  return RecordFlag(box, [](const BOX& r) { return r.flags; }, kQZBoxTransparent);
}

void settransparent(SInt32 box, bool on, bool redraw) {
  ChangeRecord(box, redraw, [&](BOX& r) { SetBit(r.flags, kQZBoxTransparent, on); });
}

void getitemshade(SInt32 box, SInt32* shade) {
  CQZBoxRecord record(box);
  if (shade != nullptr) *shade = record->shade;
}

void getitemcolor(SInt32 box, SInt16* color) {
  CQZBoxRecord record(box);
  if (color != nullptr) *color = record->color;
}

SInt16 mygetboxtype(SInt32 box) {
  if (mygetcurdoc() < 0 || box == 0) return 0x7FFF;
  CQZBoxRecord record(box);
  return record->boxtype;
}

SInt16 mycurboxtype() {
  SInt32 box = 0;
  yorm_qzget_curbox(&box);
  return mygetboxtype(box);
}

UInt8 getitemshape(SInt32 box) {
  if (box == 0) return 0;
  SInt32 shape = 0;
  QZCall<qzslot::qzbox8_shapecode>(box, &shape);
  return UInt8(UInt32(shape) & 0xFFu);
}

bool isline(SInt32 box) {
  const UInt8 shape = getitemshape(box);
  return shape == kQZShapeStraightLine || shape == kQZShapeOrthogonalLine || shape == kQZShapeBezierLine;
}

bool ispolygonbox(SInt32) { return false; }

bool istextonpath(SInt32 box) {
  if (!isline(box)) return false;
  CQZBoxRecord record(box);
  return record->boxtype == kQZBoxTypeTextPath;
}

bool ismultselect(SInt32 box) { return (UInt32(QZCall<qzslot::info5_ismultiple>(box)) & 0xFFu) != 0; }

bool isimageclippedtobox(SInt32 box) {
  if (box == 0 || QZCall<qzslot::info7_ispicture>(box) == 0) return true;
  CQZBoxRecord record(box);
  // Clipped unless the clipping mode is off while the flag that frees the
  // picture from the box is set.
  return record->clip.mode == kQZClipItem || (record->clip.flags & kQZRunaroundNotRestricted) == 0;
}

bool containstext(SInt32 box) {
  if (QZCall<qzslot::info3_istext>(box) == 0) return false;
  Handle text = nullptr;
  SInt32 start = 0, end = 0, length = 0;
  QZCall<qzslot::getsettext1_story>(box, &text, &start, &end, &length);
  return length != 0;
}

bool istextoverflow(SInt32 box) {
  if (QZCall<qzslot::info3_istext>(box) == 0) return false;
  Handle lines = NewHandle(0);
  if (lines == nullptr) return false;
  SInt32 item = box;
  SInt32 offset = 0;
  fixedpoint origin{0, 0};
  qzgetlos(&item, &offset, 0, &origin, reinterpret_cast<losrec***>(&lines));
  // The host may have made the handle anew.
  if (lines == nullptr) return false;
  bool overflow = false;
  const Size size = GetHandleSize(lines);
  const Size complete = size / Size(sizeof(losrec));
  if (complete > 0 && *lines != nullptr) {
    losrec last;
    std::memcpy(&last, *lines + (complete - 1) * Size(sizeof(losrec)), sizeof last);
    overflow = last.overflow == kQZLineOverflow;
  }
  DisposeHandle(lines);
  return overflow;
}

SInt16 getanchorstate(SInt32 box) {
  CQZBoxRecord record(box);
  if (record->anchored == 0) return 0;
  return (record->flags38 & kQZAnchorKind) != 0 ? 2 : 1;
}

bool isboxlocked(SInt32 box) {
  return RecordFlag(box, [](const BOX& r) { return r.flags; }, kQZBoxLocked);
}

bool isnotebox(SInt32 box) {
  return RecordFlag(box, [](const BOX& r) { return r.flags; }, kQZBoxNote);
}

bool isgreeked(SInt32 box) {
  return RecordFlag(box, [](const BOX& r) { return r.picflags; }, kQZPictureGreeked);
}

void setgreekstate(SInt32 box, bool on) {
  ChangeRecord(box, false, [&](BOX& r) { SetBit(r.picflags, kQZPictureGreeked, on); });
}

void getitemangle(SInt32 box, SInt32* angle) {
  CQZBoxRecord record(box);
  if (angle != nullptr) *angle = record->angle;
}

void setlockstate(SInt32 box, bool lock) {
  ChangeRecord(box, false, [&](BOX& r) { SetBit(r.flags, kQZBoxLocked, lock); });

  if (IsGroupBox(box)) {
    // A group passes the lock on to every member box, nested groups
    // expanded.
    SInt16 count = 0;
    SInt32** members = getboxesfromgroups(box, &count, false);
    if (members == nullptr) return;
    const SInt32 held = SInt32(GetHandleSize(reinterpret_cast<Handle>(members)) / Size(sizeof(SInt32)));
    for (SInt32 i = 0; i < count && i < held; ++i) setlockstate((*members)[i], lock);
    DisposeHandle(reinterpret_cast<Handle>(members));
    // Each member marked the groups around it by the members not yet done;
    // the group itself ends as asked.
    ChangeRecord(box, false, [&](BOX& r) { SetBit(r.flags, kQZBoxLocked, lock); });
    return;
  }

  // The group around the box counts as locked while any of its members is.
  const SInt32 group = QZCall<qzslot::info13_groupof>(box);
  if (group == 0) return;
  SInt16 count = 0;
  Handle members = boxesingroup(group, &count);
  bool anyLocked = false;
  if (members != nullptr) {
    SInt32** ids = reinterpret_cast<SInt32**>(members);
    search4moregroups(ids, &count);
    const SInt32 held = SInt32(GetHandleSize(members) / Size(sizeof(SInt32)));
    for (SInt32 i = 0; i < count && i < held && !anyLocked; ++i) anyLocked = isboxlocked((*ids)[i]);
    DisposeHandle(members);
  }
  ChangeRecord(group, false, [&](BOX& r) { SetBit(r.flags, kQZBoxLocked, anyLocked); });
}

SInt16 UpdateClipPath(SInt32 box, bool redraw) {
  runaroundinfo clip;
  {
    CQZBoxRecord record(box);
    std::memcpy(&clip, &record->clip, sizeof clip);
  }
  // The copy's path handle went with the release; the host recomputes it.
  clip.path = nullptr;
  return qz_UpdatePath(box, &clip, 1, SInt16(redraw ? 1 : 0));
}

void getshape(SInt32 box, ZVGShape& shape, bool noFrame) {
  Fixed frame = 0;
  if (!noFrame) {
    frameinfo f{};
    if (getframeinfo(box, f)) frame = f.width;
  }
  QZShapeAnswer answer = QZCall<qzslot::shape88_boxshape>(box, frame, 2);
  if (answer.shape == nullptr) return;
  shape = answer.shape;
  QZCall<qzslot::shape60_dispose>(&answer.shape);
  // The host's outlines lie one point right of and below spread
  // coordinates.
  shape.Offset(SInt32(0xFFFF0000u), SInt32(0xFFFF0000u));
}

}  // namespace qzutil
