// The page as one layer made of several boxes shows it, where other boxes
// lie between them in the stacking: a group's layer stands where its
// topmost member lies, and a composite placed back into the layout goes
// just above the topmost composited box, so the boxes between lie under
// them all.
#pragma once

#include <set>
#include <vector>

#include "hostapp/Document.h"

namespace hosttest {

// Moves the composited boxes `boxes` (the members of a group for the
// group) in the first spread's stacking to just below the topmost of
// them, in their own order.
inline void GatherAtTopmost(hostapp::Document& d, const std::vector<SInt32>& boxes) {
  std::set<SInt32> wanted;
  for (SInt32 id : boxes) {
    wanted.insert(id);
    if (const hostapp::Item* item = d.FindItem(id)) wanted.insert(item->members.begin(), item->members.end());
  }
  const auto gathers = [&](SInt32 id) {
    return wanted.count(id) != 0 && d.FindItem(id)->kind != hostapp::ItemKind::Group;
  };
  std::vector<SInt32>& items = d.spreads[0].items;
  std::vector<SInt32> gathered, out;
  for (SInt32 id : items)
    if (gathers(id)) gathered.push_back(id);
  for (SInt32 id : items) {
    if (!gathers(id)) out.push_back(id);
    else if (id == gathered.back()) out.insert(out.end(), gathered.begin(), gathered.end());
  }
  items = out;
}

}  // namespace hosttest
