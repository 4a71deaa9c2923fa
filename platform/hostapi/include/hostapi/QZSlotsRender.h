// Typed descriptors of the host services of rendering of a box's layout into
// images delivered tile by tile, and host pixel maps (included by QZSlots.h
// after its macros).
#pragma once

// An image of the host's graphics library (an image container); the module
// releases what it is given with image-container slot 1.
struct QZImageContainerRec;
typedef QZImageContainerRec* QZImageRef;

namespace qzslot {

}  // namespace qzslot
