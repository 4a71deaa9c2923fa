/*
 * Collects, orders and redraws page items as handles of 32-bit box ids. Text chains, group nesting
 * and a spread's stacking order are read from the host link by link, and these walks keep a set of
 * ids already met so that circular links end them. Lists are grown one id at a time, and their
 * length is taken from the handle's size. Functions that return a handle give it to the caller to
 * dispose of, and null stands for no list. Group expansion is one shared walk, used with or
 * without anchored items and a record of the groups met.
 */
#include "host/QZBoxLists.h"

#include <set>
#include <utility>
#include <vector>

#include "foundation/DrawingGuards.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "toolbox/Memory.h"

namespace qzutil {

namespace {

// A set never holds more ids than a 16-bit count can name.
constexpr SInt32 kMaxIds = 32767;
// Anchor opcodes take this many characters of a story's text.
constexpr SInt32 kAnchorLength = 3;

Handle AsHandle(SInt32** ids) { return reinterpret_cast<Handle>(ids); }
SInt32** AsIds(Handle h) { return reinterpret_cast<SInt32**>(h); }

// The number of ids a handle really holds.
SInt32 HeldIds(SInt32** ids) {
  // A null list counts as empty, so loops bounded by this result need no null test of their own. A
  // partial id at the end is dropped: 10 bytes hold 2 ids.
  if (ids == nullptr || *ids == nullptr) return 0;
  const Size size = GetHandleSize(AsHandle(ids));
  return size <= 0 ? 0 : SInt32(size / Size(sizeof(SInt32)));
}

// Appends one id; false when the handle could not grow.
bool Append(SInt32** ids, SInt32 id) { return PtrAndHand(&id, AsHandle(ids), SInt32(sizeof id)) == noErr; }

SInt32** NewIds() { return AsIds(NewHandle(0)); }

void DisposeIds(SInt32** ids) {
  if (ids != nullptr) DisposeHandle(AsHandle(ids));
}

bool IsTextBox(SInt32 box) { return QZCall<qzslot::info3_istext>(box) != 0; }
bool IsGroup(SInt32 box) { return QZCall<qzslot::info4_isgroup>(box) != 0; }
SInt32 NextInChain(SInt32 box) { return QZCall<qzslot::qzbox10_nextlink>(box); }
SInt32 PreviousInChain(SInt32 box) { return QZCall<qzslot::qzbox9_prevlink>(box); }

void Invalidate(SInt32 box) { QZCall<qzslot::box1_invalidate>(box, 2, 1); }

// The boxes of a linked chain from its first box, in reading order.  The
// walk ends where the links come back to a box already met.
std::vector<SInt32> ChainOf(SInt32 box) {
  std::vector<SInt32> chain;
  std::set<SInt32> seen;
  // With links 5, 6, 7 and back to 6, the second insertion of 6 fails and the chain is 5, 6, 7.
  for (SInt32 b = getfirstboxinchain(box); b != 0 && seen.insert(b).second; b = NextInChain(b)) {
    chain.push_back(b);
    // The limit keeps the chain's length within the 16-bit counts and positions returned by the
    // callers.
    if (SInt32(chain.size()) >= kMaxIds) break;
  }
  return chain;
}

// The items of an anchored text box's story that are anchored in that box
// (anchor state 1), in text order.
void AppendAnchoredItems(SInt32 box, SInt32** ids, SInt16* count) {
  Handle story = nullptr;
  SInt32 position = 0, further = 0, length = 0;
  QZCall<qzslot::getsettext1_story>(box, &story, &position, &further, &length);
  if (story == nullptr) return;
  // The line records move the position to the box's first line.
  Handle lines = NewHandle(0);
  if (lines != nullptr) {
    SInt32 item = box;
    fixedpoint origin{0, 0};
    qzgetlos(&item, &position, 0, &origin, reinterpret_cast<losrec***>(&lines));
    // The call was given the handle's address and may have changed it, so it is tested again
    // before disposal.
    if (lines != nullptr) DisposeHandle(lines);
  }
  while (*count < kMaxIds) {
    const SInt32 from = position;
    // A position that moves backwards or leaves the text ends the search, so the loop cannot go
    // over the same text again.
    if (findopcode(story, &position, 1, 1, nullptr, length) == 0 || position < 0 || position < from ||
        position >= length)
      break;
    const SInt32 anchored = QZCall<qzslot::anch4_anchoreditem>(story, position, box);
    // The first item that does not belong to this box ends the walk; it is not skipped.
    if (anchored == 0 || getanchorstate(anchored) != 1 || QZCall<qzslot::anch1_textbox>(anchored) != box) break;
    if (!Append(ids, anchored)) break;
    ++*count;
    // Steps over the opcode just handled: one found at 40 makes the next search start at 43.
    position += kAnchorLength;
  }
}

// The walk shared by search4moregroups and moreboxesandgroups: every group
// id is replaced by its direct members, appended at the end so that nested
// groups are expanded as they are reached.
void ExpandGroups(SInt32** ids, SInt16* count, SInt32** groups, bool anchored) {
  if (ids == nullptr || count == nullptr) return;
  SInt32 n = *count;
  if (n < 0) n = 0;
  // The caller's count is cut to what the handle holds, so the walk does not start with ids that
  // are not there.
  if (n > HeldIds(ids)) n = HeldIds(ids);
  SInt16 c = SInt16(n);
  // A group is expanded once: met again (a host whose groups contain
  // themselves), it is only taken out.
  std::set<SInt32> expanded;
  // The end of the walk moves while it runs. For G, A where G holds B and C, G is removed and B
  // and C are appended, giving A, B, C. The index steps back once, so A is looked at next, and the
  // appended members get their turn later.
  for (SInt32 index = 0; index < c; ++index) {
    const SInt32 id = (*ids)[index];
    if (IsGroup(id)) {
      // A group id that cannot be taken out is left where it is.
      if (MungerDelete(reinterpret_cast<char**>(ids), index * SInt32(sizeof(SInt32)), SInt32(sizeof(SInt32))) < 0)
        continue;
      --index;
      --c;
      if (!expanded.insert(id).second) continue;
      if (groups != nullptr) Append(groups, id);
      SInt16 members = 0;
      Handle list = boxesingroup(id, &members);
      if (list == nullptr) continue;
      SInt32** memberIds = AsIds(list);
      // The host's member count is not relied on alone; reading also stops at the end of the
      // handle.
      const SInt32 held = HeldIds(memberIds);
      for (SInt32 m = 0; m < members && m < held && c < kMaxIds; ++m) {
        if (!Append(ids, (*memberIds)[m])) break;
        ++c;
      }
      DisposeHandle(list);
    } else if (anchored && IsTextBox(id)) {
      // Items appended here are reached by the same walk, so an anchored group or text box is
      // expanded in its turn.
      AppendAnchoredItems(id, ids, &c);
    }
  }
  *count = c;
}

}  // namespace

// ---- text chains --------------------------------------------------------------

bool islinkedtextbox(SInt32 box) {
  return box != 0 && IsTextBox(box) && (NextInChain(box) != 0 || PreviousInChain(box) != 0);
}

SInt32 getfirstboxinchain(SInt32 box) {
  if (!islinkedtextbox(box)) return box;
  std::set<SInt32> seen{box};
  SInt32 first = box;
  // In a ring 5, 6, 7 asked from 5, the walk goes back to 7 and 6 and stops on meeting 5, so 6
  // counts as the first box.
  for (SInt32 b = PreviousInChain(box); b != 0 && seen.insert(b).second; b = PreviousInChain(b)) first = b;
  return first;
}

SInt32** getboxesinchain(SInt32 box) {
  // Null means either an unlinked box or a lack of memory; a partial chain is not returned.
  if (!islinkedtextbox(box)) return nullptr;
  SInt32** ids = NewIds();
  if (ids == nullptr) return nullptr;
  for (SInt32 b : ChainOf(box)) {
    if (!Append(ids, b)) {
      DisposeIds(ids);
      return nullptr;
    }
  }
  return ids;
}

// Also true for a box that is not linked at all.
bool islastboxinchain(SInt32 box) { return !(islinkedtextbox(box) && NextInChain(box) != 0); }

SInt16 countboxesinchain(SInt32 box) {
  if (!islinkedtextbox(box)) return 0;
  return SInt16(ChainOf(box).size());
}

// Positions count from 1, which leaves 0 to mean that the box has no place in a chain.
SInt16 getboxeschainposition(SInt32 box) {
  if (!islinkedtextbox(box)) return 0;
  const std::vector<SInt32> chain = ChainOf(box);
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i] == box) return SInt16(i + 1);
  return 0;
}

// ---- groups -------------------------------------------------------------------

SInt32 getmaingrpbox(SInt32 box) {
  // Climbs from container to container. A box outside groups is its own answer.
  if (box == 0) return 0;
  std::set<SInt32> seen{box};
  SInt32 outer = box;
  for (SInt32 g = QZCall<qzslot::info13_groupof>(box); g != 0 && seen.insert(g).second;
       g = QZCall<qzslot::info13_groupof>(g))
    outer = g;
  return outer;
}

namespace {

// The first item of a group's spread, walking from `start` with `step`,
// whose containing group leads up to the group's outermost group.
template <class Step>
SInt32 FindMemberOf(SInt32 group, SInt32 start, Step step) {
  const SInt32 main = getmaingrpbox(group);
  std::set<SInt32> seen;
  for (SInt32 item = start; item != 0 && seen.insert(item).second; item = step(item)) {
    // The test for a container keeps out the outermost group itself, which would otherwise match
    // because it is its own outermost group.
    if (QZCall<qzslot::info13_groupof>(item) != 0 && getmaingrpbox(item) == main) return item;
  }
  return 0;
}

SInt16 SpreadOfItem(SInt32 box) {
  pagenumdata record{};
  QZCall<qzslot::qzbox7_pagerec>(box, 0, &record);
  return record.spread;
}

}  // namespace

SInt32 getfirstboxingroup(SInt32 box) {
  if (!IsGroup(box)) return box;
  const SInt16 spread = SpreadOfItem(box);
  return FindMemberOf(box, firstbox(spread, 1), [](SInt32 item) { return QZCall<qzslot::box8_nextbox>(item, 1); });
}

SInt32 getlastboxingroup(SInt32 box) {
  if (!IsGroup(box)) return box;
  const SInt16 spread = SpreadOfItem(box);
  // The same search as for the first box, but from the other end of the spread and backwards.
  return FindMemberOf(box, QZCall<qzslot::box7_lastbox>(0, spread),
                      [](SInt32 item) { return QZCall<qzslot::box9_prevbox>(item, 1); });
}

// A group yields its members with nested groups resolved. A plain box yields a list of one if
// single is set, otherwise null. The count is 0 whenever null is returned.
SInt32** getboxesfromgroups(SInt32 box, SInt16* count, bool single) {
  if (count != nullptr) *count = 0;
  if (box == 0 || count == nullptr) return nullptr;
  if (IsGroup(box)) {
    Handle members = boxesingroup(box, count);
    if (members == nullptr) return nullptr;
    search4moregroups(AsIds(members), count);
    if (*count <= 0) {
      DisposeHandle(members);
      *count = 0;
      return nullptr;
    }
    return AsIds(members);
  }
  if (!single) return nullptr;
  SInt32** ids = NewIds();
  if (ids == nullptr) return nullptr;
  if (!Append(ids, box)) {
    DisposeIds(ids);
    return nullptr;
  }
  *count = 1;
  return ids;
}

void search4moregroups(SInt32** ids, SInt16* count) { ExpandGroups(ids, count, nullptr, false); }

SInt32** getboxesandgroups(SInt32** ids, SInt16* count, bool anchored) {
  if (count != nullptr) *count = 0;
  if (ids == nullptr || count == nullptr || HeldIds(ids) < 1) return nullptr;
  Handle members = boxesingroup((*ids)[0], count);
  if (members == nullptr) return nullptr;
  // The caller's list serves as input and output: its first id names the group to open, and the
  // nested groups found are appended to it.
  moreboxesandgroups(AsIds(members), count, ids, anchored);
  if (*count <= 0) {
    DisposeHandle(members);
    *count = 0;
    return nullptr;
  }
  return AsIds(members);
}

void moreboxesandgroups(SInt32** ids, SInt16* count, SInt32** groups, bool anchored) {
  ExpandGroups(ids, count, groups, anchored);
}

// Adds to count and sets position only when the box is met, so the caller must pass both as 0.
// Both stay unchanged if there is no current document or the spread is 0.
void getitemsstackposition(SInt32 box, SInt16 spread, bool all, SInt16& position, SInt16& count) {
  CSavePort port;
  CQZSaveCurDoc document;
  if (mysetcurdoc() < 0 || spread == 0) return;
  // A group is located by its first member in the stack.
  if (IsGroup(box)) box = getfirstboxingroup(box);
  const SInt16 flag = all ? 1 : 0;
  std::set<SInt32> seen;
  for (SInt32 item = firstbox(spread, flag); item != 0 && seen.insert(item).second;
       item = QZCall<qzslot::box8_nextbox>(item, flag)) {
    if (!all && getanchorstate(item) == 2) continue;
    if (count == 32767) break;
    ++count;
    if (item == box) position = count;
  }
}

SInt32 getitemsstackposition(SInt32 box, SInt16 spread, bool all) {
  SInt16 position = 0, count = 0;
  getitemsstackposition(box, spread, all, position, count);
  // The count goes in the upper 16 bits and the position in the lower: position 3 of 5 gives 5 *
  // 65536 + 3 = 327683.
  return SInt32(UInt32(UInt16(count)) * 65536u + UInt32(UInt16(position)));
}

// ---- box-id handles -------------------------------------------------------------

bool containsbox(SInt32 box, SInt32** ids) {
  const SInt32 n = HeldIds(ids);
  for (SInt32 i = 0; i < n; ++i)
    if ((*ids)[i] == box) return true;
  return false;
}

// The first occurrence of an id keeps its place: 4, 7, 4, 9 becomes 4, 7, 9.
void removeduplicateboxids(SInt32** ids) {
  if (ids == nullptr) return;
  SInt32** unique = NewIds();
  if (unique == nullptr) return;
  const SInt32 n = HeldIds(ids);
  for (SInt32 i = 0; i < n; ++i) {
    const SInt32 id = (*ids)[i];
    if (containsbox(id, unique)) continue;
    if (!Append(unique, id)) {
      // A partial copy would lose ids: the handle stays as it was.
      DisposeIds(unique);
      return;
    }
  }
  QZCall<qzslot::memory1_copyhandle>(AsHandle(unique), AsHandle(ids));
  DisposeIds(unique);
}

// Puts the ids into the stacking order of the first id's spread by swapping. For 9, 4, 7 on a
// spread stacked 4, 7, 9, the steps are 4, 9, 7 and then 4, 7, 9. The walk stops at the last slot,
// since the id left over belongs there. Ids not met on that spread end up behind those that were.
void sortboxes(SInt32** ids) {
  const SInt32 n = HeldIds(ids);
  if (n == 0) return;
  SInt32 slot = 0;
  const SInt16 spread = getspread((*ids)[0]);
  std::set<SInt32> seen;
  for (SInt32 item = firstbox(spread, 0); item != 0 && slot < n - 1 && seen.insert(item).second;
       item = QZCall<qzslot::box8_nextbox>(item, 0)) {
    for (SInt32 j = slot; j < n; ++j) {
      if ((*ids)[j] != item) continue;
      std::swap((*ids)[j], (*ids)[slot]);
      ++slot;
      break;
    }
  }
}

void invalallboxes(SInt32** ids) {
  const SInt32 n = HeldIds(ids);
  for (SInt32 i = 0; i < n; ++i) Invalidate((*ids)[i]);
}

// With keep, the caller gets a handle to dispose of; without it, the result is null and the work
// is just the redrawing, if asked for.
SInt32** invalallboxes(SInt32 box, bool keep, bool redraw) {
  SInt16 count = 0;
  SInt32** list = getboxesfromgroups(box, &count, true);
  if (list == nullptr) return nullptr;
  if (redraw) invalallboxes(list);
  if (!keep) {
    invalallcoveredtboxes(list, false, redraw);
    DisposeIds(list);
    return nullptr;
  }
  SInt32** covered = invalallcoveredtboxes(list, true, redraw);
  if (covered == nullptr) return list;
  // The covered text boxes first, then the boxes of the list.
  const SInt32 n = HeldIds(list);
  for (SInt32 i = 0; i < n; ++i) {
    if (!Append(covered, (*list)[i])) {
      DisposeIds(covered);
      // Without memory for the joined list, the boxes alone are returned, without the covered text
      // boxes.
      return list;
    }
  }
  DisposeIds(list);
  return covered;
}

SInt32** findcoveredtextboxes(SInt32 box) {
  fixedrect bounds{0, 0, 0, 0};
  QZCall<qzslot::box64_bbox>(box, &bounds, 1, 0);
  SInt32** covered = nullptr;
  std::set<SInt32> seen{box};
  for (SInt32 item = QZCall<qzslot::box8_nextbox>(box, 0); item != 0 && seen.insert(item).second;
       item = QZCall<qzslot::box8_nextbox>(item, 0)) {
    if (!IsTextBox(item)) continue;
    fixedrect itemBounds{0, 0, 0, 0};
    QZCall<qzslot::box64_bbox>(item, &itemBounds, 1, 0);
    fixedrect common{0, 0, 0, 0};
    if (QZCall<qzslot::fixedrect7_intersect>(&bounds, &itemBounds, &common) == 0) continue;
    // Made at the first hit, so a box that covers no text gives null and not an empty handle.
    if (covered == nullptr) covered = NewIds();
    if (covered == nullptr || !Append(covered, item)) break;
  }
  return covered;
}

void invalallcoveredtboxes(SInt32 box) {
  SInt32** covered = findcoveredtextboxes(box);
  invalallboxes(covered);
  DisposeIds(covered);
}

// A text box covered by two of the ids is listed twice. With keep, finding nothing gives an empty
// handle, so null then means that the handle could not be made.
SInt32** invalallcoveredtboxes(SInt32** ids, bool keep, bool redraw) {
  SInt32** all = NewIds();
  if (all == nullptr) return nullptr;
  const SInt32 n = HeldIds(ids);
  for (SInt32 i = 0; i < n; ++i) {
    SInt32** covered = findcoveredtextboxes((*ids)[i]);
    const SInt32 m = HeldIds(covered);
    for (SInt32 j = 0; j < m; ++j) {
      const SInt32 text = (*covered)[j];
      if (redraw) Invalidate(text);
      Append(all, text);
    }
    DisposeIds(covered);
  }
  if (keep) return all;
  DisposeIds(all);
  return nullptr;
}

SInt32 MungerDelete(char** h, SInt32 offset, SInt32 length) {
  static const char kNothing = 0;
  // A null search pointer makes Munger take the given length at the offset as its target. The
  // replacement must be a non-null pointer of length 0 to delete; with null, Munger would just
  // report the position.
  return Munger(h, offset, nullptr, length, &kNothing, 0);
}

}  // namespace qzutil
