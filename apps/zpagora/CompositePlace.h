// Where a composite of page boxes lies on their spread.
//
// The module writes the composite of a list of boxes as an image file on a
// canvas that holds the boxes with margins for their effects; the margins
// are the module's own (an outer shadow reaches further on its side), so
// the host cannot work out from the boxes alone where the image's corner
// lies.  It finds it in the image instead: it draws one composited box
// alone at the image's resolution and looks for the whole-pixel place at
// which that drawing matches the image best.
#pragma once

#include <string>
#include <vector>

#include "hostapp/Document.h"
#include "hostapp/PictureFile.h"

namespace zpagora {

struct CompositePlace {
  bool found = false;      // false: no clear match; the caller places otherwise
  SInt32 box = 0;          // the box matched
  SInt32 x = 0, y = 0;     // where the box's clipping bounds begin in the image (pixels)
  double left = 0;         // the image's top-left corner on the spread (points)
  double top = 0;
  std::string why;         // with found false: why no box matched
};

// Finds where `image` (the composite of `boxes`, which lie on `spread`, at
// the resolution the image states) lies on the spread.  The boxes are tried
// from the top of the page's stacking order down (the topmost composited
// box is covered by none of the others); the first that matches clearly
// places the image.  The module lays its canvas out from the boxes'
// clipping bounds (their bounds grown by a point each way): the union of
// those begins at a whole pixel, its margin in, and each box's layer at the
// pixel nearest to where its bounds fall on that grid; so where one box
// lies in the image gives the margin, and the image's corner lies that
// many pixels above and left of the union.  A box matches clearly when it draws enough pixels and
// its best place is better, by a margin, than every place two or more
// pixels away from it.
CompositePlace FindCompositePlace(const hostapp::Document& d, int spread, const std::vector<SInt32>& boxes,
                                  const hostapp::PictureImage& image);

// The item on `spread` that the picture placed over the composite of
// `boxes` goes just above, as the module installs it: the topmost of the
// boxes in the spread's stacking order (a group stands for its members, an
// item anchored in text for the text box showing it), so that the boxes
// the page draws above them stay above the picture and the boxes between
// and below them lie under it.  0 when none of them is stacked on the
// spread.
SInt32 PlaceReference(const hostapp::Document& d, int spread, const std::vector<SInt32>& boxes);

}  // namespace zpagora
