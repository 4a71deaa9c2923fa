// Typed descriptors of the host services of fixed-point geometry, box geometry and pictures in boxes
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

}  // namespace qzslot
