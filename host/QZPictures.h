// Pictures in picture boxes: where a box's picture comes from (its file and
// the file's state), how it is scaled, offset and coloured in the box, a
// QuickDraw picture of it, importing a picture file into a box, and changes
// of scale, shade and colour.  They work through the host's picture, file
// and import services and through the picture fields of the box record.
//
// Missing boxes, pictures, views or files give false, null, 0 or the status
// codes below; nothing here throws except the file specification operations.
#pragma once

#include "foundation/CFileSpec.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "hostapi/QZSlots.h"
#include "hostapi/QZTypes.h"
#include "toolbox/QDPictures.h"

// States of a box's picture file as getimagestatus answers them.
enum : SInt16 {
  kQZImageStatusOK = 30000,            // the file is there and current
  kQZImageStatusMissing = 30001,       // the file cannot be found
  kQZImageStatusModified = 30002,      // the file changed since it was imported
  kQZImageStatusWrongType = 30003,     // the file is not of a type the host reads
  kQZImageStatusEmpty = 30004,         // no picture, or a state the module does not know
  kQZImageStatusNoDiskFile = 30005,    // the picture has no file of its own
  kQZImageStatusProblem = 30006,       // the host cannot tell the file's state
};

namespace qzutil {

// Whether a picture box holds a picture; its type (byte 388) into *type when
// type is given.
bool containspicture(SInt32 box, SInt16* type);
// The file of the box's picture: by its link record, else by its view.
bool getimagespecfrombox(SInt32 box, CFileSpec& spec);
bool GetImageSpecFromPictureViewRef(PictureViewRef view, CFileSpec& spec);
// The state of the box's picture file (kQZImage...); spec receives the file
// when it can be found.
SInt16 getimagestatus(SInt32 box, CFileSpec& spec, bool flag);
// The host's file type of the box's picture, 0 without one.
SInt32 getimagefiletype(SInt32 box);
// The colour space of the box's picture as the host reports it into *space;
// the host's answer.
SInt32 GetPictureColorSpace(SInt32 box, UInt32* space);
// Replaces *pic (disposing of a picture already there) by a QuickDraw
// picture of the box's picture, null when there is none; answers the
// release of the host's image container.
SInt32 GetPicHandleFromBox(SInt32 box, PicHandle* pic);
// Imports the file into the current box through the host's import filter;
// -108 when the request cannot be allocated.
SInt16 ImportTextPicture(const CFileSpec& spec);
// Imports the file into box again (the current box), keeping the picture's
// settings when keep is true.
SInt16 reimportpicture(const CFileSpec& spec, SInt32 box, bool keep);
// The size of the picture in 16.16 points, scaled by the picture's scale
// when scaled is true; false when the picture is absent.
bool getpicturesize(SInt32 box, SInt32* width, SInt32* height, bool scaled);
// The picture's scale (16.16, 1.0 = 100 %); an absent picture gives zeros
// and false unless always is true.
bool getpicturescale(SInt32 box, SInt32* h, SInt32* v, bool always);
// The same as doubles (1.0 = 100 %); false at once when the record cannot
// be read.
bool getpicturescale(SInt32 box, CPoint& scale, bool always);
// With the second factor pair.
bool getpicturescale(SInt32 box, CPoint& scale, CPoint& second, bool always);
bool getpicturescale(SInt32 box, fixedpoint* scale, fixedpoint* second, bool always);
// The picture's bounds (all zero without a picture) into r; true with a
// picture.
bool getpicturerect(SInt32 box, fixedrect* r);
// Changes the picture's scale by (h, v) or, with absolute, to (h, v); the
// answer of the last write, -1 for an absent picture, 0 for a box that is
// not a picture box or holds none.
SInt16 setpicturescale(SInt32 box, SInt32 h, SInt32 v, bool absolute);
void getpictureshade(SInt32 box, SInt32* shade);
void setpictureshade(SInt32 box, SInt32 shade);
void getpicturecolor(SInt32 box, SInt16* color);
void setpicturecolor(SInt32 box, SInt16 color);
// The frame that a raster of width x height pixels at resolution (pixels per
// inch) takes in the box at the picture's position and scale.
void makepicframe(SInt32 box, SInt32 width, SInt32 height, SInt32 resolution, fixedrect* r);
void makepicframe(SInt32 box, SInt32 width, SInt32 height, double resolution, CRect& r);
// The polygon of r placed through the box's picture and box transforms and
// moved to the origin; the caller disposes of it.  Null when the host makes
// none.
fixedpolygon** makepicturepoly(fixedrect& r, SInt32 box);
// r becomes the bounds of makepicturepoly(r, box) moved to the origin.
void makepicturebbox(fixedrect& r, SInt32 box);

}  // namespace qzutil
