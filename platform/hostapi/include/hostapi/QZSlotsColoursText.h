// Typed descriptors of the host services of colours, text, strings, menus, alerts and host dialog controls
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

}  // namespace qzslot
