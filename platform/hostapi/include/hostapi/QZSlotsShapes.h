// Typed descriptors of the host services of shapes, documents, windows, view, tool modes, cursor and undo
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

}  // namespace qzslot
