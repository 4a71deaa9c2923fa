// Single properties of a host box, read from (and where they change, written
// back into) the box's record through the module's one box-record area:
// type and shape kind, frame, colour and shade, transparency, lock, note,
// greeking, anchoring, angle, clipping path and outline.  None of these
// functions throws; a missing box gives the neutral answer.
#pragma once

#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

class ZVGShape;

namespace qzutil {

// The frame record of a box; false (f untouched) for a group.
bool getframeinfo(SInt32 box, frameinfo& f);
// Replaces the frame record and writes the record back with `redraw`; the
// write's answer (0 on success), 0 for a group.
SInt16 setframeinfo(SInt32 box, frameinfo& f, bool redraw);
// The frame width (16.16 points), 0 when the box has no frame record.
SInt32 getframeweight(SInt32 box);
bool istransparent(SInt32 box);
void settransparent(SInt32 box, bool on, bool redraw);
void getitemshade(SInt32 box, SInt32* shade);
void getitemcolor(SInt32 box, SInt16* color);
// The box type; 0x7FFF without a document or for box 0.
SInt16 mygetboxtype(SInt32 box);
SInt16 mycurboxtype();
// The host's shape code of the box (low byte); 0 for box 0.
UInt8 getitemshape(SInt32 box);
// Lines: shape codes 1, 2 and 4.
bool isline(SInt32 box);
bool ispolygonbox(SInt32 box);
// A line carrying text.
bool istextonpath(SInt32 box);
// Whether the id stands for a multiple selection.
bool ismultselect(SInt32 box);
// Whether a picture box clips its picture to the box (true for anything
// that is not a picture box).
bool isimageclippedtobox(SInt32 box);
// Whether a text box holds text.
bool containstext(SInt32 box);
// Whether a text box's text overflows it.
bool istextoverflow(SInt32 box);
// 0 free, 1 anchored, 2 anchored as a character of the text.
SInt16 getanchorstate(SInt32 box);
bool isboxlocked(SInt32 box);
bool isnotebox(SInt32 box);
bool isgreeked(SInt32 box);
void setgreekstate(SInt32 box, bool on);
void getitemangle(SInt32 box, SInt32* angle);
// Locks or unlocks a box; a group passes the value on to all its members,
// and the group around a box is marked locked while any member is locked.
void setlockstate(SInt32 box, bool lock);
// Recomputes the box's clipping path from its runaround record.
SInt16 UpdateClipPath(SInt32 box, bool redraw);
// The outline of the box as a host shape (without its frame when `noFrame`).
void getshape(SInt32 box, ZVGShape& shape, bool noFrame);

}  // namespace qzutil
