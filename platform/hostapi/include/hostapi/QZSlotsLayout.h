// Typed descriptors of the host services of pages, spreads, stacking order, groups, text chains and anchored items
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

}  // namespace qzslot
