// Hides the visible boxes anchored in a text box's text and shows them
// again when it goes, on every path out of the scope: the text box's own
// matte and content must not hold them.
#pragma once

#include <vector>

#include "host/QZColourTables.h"
#include "module/pageitems/CZVGPageItem.h"

class CHiddenAnchors {
public:
  explicit CHiddenAnchors(SInt32 box) : mBoxes(qzutil::GetVisibleAnchoredBoxes(box)) {
    for (SInt32 id : mBoxes) CPageItem(id).SetVisibleState(false, false);
  }
  ~CHiddenAnchors() {
    for (SInt32 id : mBoxes) CPageItem(id).SetVisibleState(true, false);
  }
  CHiddenAnchors(const CHiddenAnchors&) = delete;
  CHiddenAnchors& operator=(const CHiddenAnchors&) = delete;

private:
  std::vector<SInt32> mBoxes;
};
