// Where a composite of page boxes is placed on their spread.
//
// The module lays its canvas out from the boxes' clipping bounds with
// margins of its own for their effects (an outer shadow reaches further on
// its side), so only the module knows where the image's corner lies.  Its
// compositing function hands that back (QZCompositePlacement): the picture
// box as the module's own save command installs it, the picture's offset
// where the box was cut at the pasteboard, and the item it goes just above.
// The host places the picture by those numbers; nothing is guessed from
// what the image looks like.
#pragma once

#include <string>

#include "hostapi/QZPublished.h"
#include "hostapp/Document.h"

namespace zpagora {

// Adds a picture box showing the composite at 100 %, linked by `link`, on
// `spread` where `where` lays it: its rectangle, the picture's offset in it,
// and just above the item `where` names in the spread's stacking (on top of
// the spread when that names none of its items).  Answers its id.  Throws
// a HostError when the rectangle is empty: the module placed the image
// nowhere.
SInt32 PlaceComposite(hostapp::Document& d, int spread, const std::string& link, const QZCompositePlacement& where);

// The placement in words, for the job's report: the boxes' bounds and the
// canvas margin round them, where the picture box lies.
std::string PlacementWords(const QZCompositePlacement& where);

}  // namespace zpagora
