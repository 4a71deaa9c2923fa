// The dialog toolkit's start-up queries and the file reference look-up that
// the loading entry needs.  They belong with the dialog toolkit; they live
// here until the toolkit's own library carries them.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

// Set by StandardGestaltInit: the system version query succeeded and
// answered 0x0700 or more.
extern bool gHasSystem7;

// Runs the toolkit's system queries and sets its process-wide flags; never
// throws.
void StandardGestaltInit();

// Sets *refNum to 0, reads the file's catalogue information and, on
// success, sets *refNum to the reference number under which the file is open
// (0 when it is not open).  Answers the File Manager's result.
SInt16 ReferenceFromFSSpec(FSSpec* spec, SInt16* refNum);
