// The function the module publishes to other host modules through the
// function hook: it composites boxes of a document into an image file.  The
// block the module hands the host holds the function's address (a native
// pointer).  Only plain types cross between modules: box ids as an array,
// the file as a file specification, where the image lies as plain numbers.
#pragma once

#include "hostapi/QZTypes.h"
#include "toolbox/Files.h"
#include "toolbox/MacTypes.h"

// Where the image the function wrote lies on the boxes' spread, as the
// module's own save command places it: the picture box that shows the
// image at 100 %, its pixel grid over the boxes, and the item that box goes
// just above in the spread's stacking.  A caller that places the image by
// these numbers places it where the module would, whatever the image looks
// like.
struct QZCompositePlacement {
  // The picture box (points, 16.16): the image's rectangle, its item area
  // (the boxes' page bounds) inside the canvas margin, cut where it passes
  // the pasteboard's top, left, bottom or right.
  fixedrect bounds;
  // The picture's offset in that box (points, 16.16): how far the image
  // begins above and left of the box where its top or left was cut (0 or
  // negative).
  Fixed offseth;
  Fixed offsetv;
  // The item the picture box goes just above (the page item of the image's
  // topmost layer, or the box a group or a text anchor stands for); 0 when
  // there is none, and the box goes on top of the spread.
  SInt32 reference;
  // What the rectangle is made of: the image's size (pixels) and
  // resolution (dpi), the union of the boxes' clipping bounds on the spread
  // (points, 16.16) and the canvas margin round it (whole pixels, as the
  // canvas holds them).
  SInt32 width;
  SInt32 height;
  SInt32 resolution;
  fixedrect items;
  SInt32 marginTop;
  SInt32 marginLeft;
  SInt32 marginBottom;
  SInt32 marginRight;
};

// Answers 0 when the file was written, and at once, touching nothing, for an
// empty list of boxes; kQZCompositeNothingWritten when no
// file was written (no usable box, boxes of more than one spread, a picture
// that cannot be used, a build or write failure, cancelling, a request that
// the work end): whatever was at
// the file's place is then left as it was, and the module has said why in
// its alerts (none for a cancelled or ended work).  When `placement` is not
// null and the file was written, it is filled in with where the image lies;
// otherwise it is left as it was.
typedef SInt32 (*QZCompositeBoxesProc)(const SInt32* boxes, SInt32 count, SInt16 document, UInt32 imageType,
                                      SInt32 outputResolution, SInt32 pixelMode, const FSSpec* file,
                                      QZCompositePlacement* placement);

enum : SInt32 { kQZCompositeNothingWritten = -1 };
