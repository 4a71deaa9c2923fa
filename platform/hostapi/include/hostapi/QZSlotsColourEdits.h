// Typed descriptors of the host services behind colour edits: copies of a
// document's colour database and the call made before colours are compared
// (included by QZSlots.h after its macros).
#pragma once

namespace qzslot {

// A copy of a colour database (null: the current document's) into
// *destination, a database the caller disposes of; 0 on success.
QZ_SLOT(color35_duplicate, color, 35, SInt32(colordbrec** source, SInt32 zero, colordbrec*** destination))
// Disposes of a copy made by color35_duplicate.
QZ_SLOT(color34_dispose, color, 34, SInt32(colordbrec** db))
// Called with a zeroed long before the colours are compared.
QZ_SLOT(om3_prepare, om, 3, SInt32(SInt32* value))

}  // namespace qzslot
