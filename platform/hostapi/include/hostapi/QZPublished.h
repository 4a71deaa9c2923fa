// The function the module publishes to other host modules through the
// function hook: it composites boxes of a document into an image file.  The
// block the module hands the host holds the function's address (a native
// pointer).  Only plain types cross between modules: box ids as an array,
// the file as a file specification.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

// Answers 0 when the file was written, and at once, touching nothing, for an
// empty list of boxes; kQZCompositeNothingWritten when no
// file was written (no usable box, boxes of more than one spread, a picture
// that cannot be used, a build or write failure, cancelling, a request that
// the work end): whatever was at
// the file's place is then left as it was, and the module has said why in
// its alerts (none for a cancelled or ended work).
typedef SInt32 (*QZCompositeBoxesProc)(const SInt32* boxes, SInt32 count, SInt16 document, UInt32 imageType,
                                      SInt32 outputResolution, SInt32 pixelMode, const FSSpec* file);

enum : SInt32 { kQZCompositeNothingWritten = -1 };
