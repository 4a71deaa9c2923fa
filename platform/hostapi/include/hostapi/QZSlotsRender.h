// Typed descriptors of the host services of rendering of a box's layout into images delivered tile by tile, and host pixel maps
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

}  // namespace qzslot
