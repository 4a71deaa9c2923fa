// Sets of boxes: the members of groups, the boxes of linked text chains, the
// text boxes a box covers, stacking order.  A set is a Memory Manager handle
// of consecutive 32-bit box ids (count = handle size / 4); a function that
// answers a handle gives it to the caller, who disposes of it.  None of these
// functions throws; a handle that cannot be made gives null or no change.
#pragma once

#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

namespace qzutil {

// ---- text chains --------------------------------------------------------------
bool islinkedtextbox(SInt32 box);
SInt32 getfirstboxinchain(SInt32 box);
// The chain's boxes from its first, or null for a box that is not linked.
SInt32** getboxesinchain(SInt32 box);
bool islastboxinchain(SInt32 box);
SInt16 countboxesinchain(SInt32 box);
// The position (from 1) of the box in its chain; 0 when not linked.
SInt16 getboxeschainposition(SInt32 box);

// ---- groups -------------------------------------------------------------------
// The outermost group around a box (the box itself when in no group).
SInt32 getmaingrpbox(SInt32 box);
SInt32 getfirstboxingroup(SInt32 box);
SInt32 getlastboxingroup(SInt32 box);
// The members of a group, nested groups expanded; with `single` a box that
// is not a group gives a handle of its own id.
SInt32** getboxesfromgroups(SInt32 box, SInt16* count, bool single);
// Replaces every group id of the handle by its members, recursively.
void search4moregroups(SInt32** ids, SInt16* count);
// The members of the group named by the first id of `ids`, expanded; the
// ids of the groups met are appended to `ids`.
SInt32** getboxesandgroups(SInt32** ids, SInt16* count, bool anchored);
// As search4moregroups, recording expanded groups in `groups` (when given)
// and, with `anchored`, adding the items anchored in text boxes' text.
void moreboxesandgroups(SInt32** ids, SInt16* count, SInt32** groups, bool anchored);
// The stacking position of a box among the items of a spread: adds to the
// counters given.
void getitemsstackposition(SInt32 box, SInt16 spread, bool all, SInt16& position, SInt16& count);
// count * 65536 + position, both counted from 0.
SInt32 getitemsstackposition(SInt32 box, SInt16 spread, bool all);

// ---- box-id handles -------------------------------------------------------------
bool containsbox(SInt32 box, SInt32** ids);
// Keeps the first of each id, in order.
void removeduplicateboxids(SInt32** ids);
// Into the spread's item order (the spread of the first id).
void sortboxes(SInt32** ids);
void invalallboxes(SInt32** ids);
SInt32** invalallboxes(SInt32 box, bool keep, bool redraw);
// The text boxes after `box` in its spread's item order whose bounds meet
// its bounds; null when there are none.
SInt32** findcoveredtextboxes(SInt32 box);
void invalallcoveredtboxes(SInt32 box);
SInt32** invalallcoveredtboxes(SInt32** ids, bool keep, bool redraw);
// Deletes `length` bytes at `offset` from h; the Munger answer.
SInt32 MungerDelete(char** h, SInt32 offset, SInt32 length);

}  // namespace qzutil
