// Typed descriptors of the host services of the host's TIFF reader
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

}  // namespace qzslot
