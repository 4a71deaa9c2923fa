// What a written image file shows the Finder with: resources of its
// resource fork (a preview picture, the icons made from it, the 'pnot'
// note that names the preview) and the custom-icon flag of its Finder
// information; and the thumbnail picture of a pixel engine.  The raster EPS
// writer and the layered TIFF writer store them.
#pragma once

#include "toolbox/Files.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Resources.h"

class CPixelEngine;

namespace imagefiles {

// The id of the icons ('icl8', 'ICN#') a file carries for the Finder.
constexpr ResID kCustomIconID = -16455;
// The size of the 'pnot' record.
constexpr SInt32 kPreviewNoteSize = 12;

// Opens the file's resource fork for reading and writing and makes it the
// current resource file; a file that has none is given one (the Resource
// Manager never writes over a file's data; a file made here gets the creator
// and type).  kResFileNotOpened with the Resource Manager's code in err when
// it cannot be had.
ResFileRefNum OpenResourceForkForWriting(const FSSpec& spec, OSType creator, OSType fileType, OSErr* err);

// Stores data as the resource of that type and id of the current resource
// file: an existing one is resized to the data's size, takes its bytes and
// is marked changed (the handle is then disposed of); otherwise the handle
// is added as a new resource without a name.  Answers the Resource or
// Memory Manager's code; the handle is disposed of on failure too.
OSErr PutResource(Handle data, ResType type, ResID id);

// The preview note 'pnot' 0 (big-endian): the current date and time, version
// 0, 'PICT' and the picture's id.  An existing note shorter than 12 bytes is
// grown; its first 12 bytes are overwritten.
OSErr PutPreviewNote(ResID pictureID);

// The icons of a picture: 'icl8' and 'ICN#' kCustomIconID (MakeICL8ResHandle,
// MakeICONResHandle).  An icon its builder cannot make is skipped; answers
// the first failure to store one.
OSErr PutIcons(PicHandle picture);

// Sets the custom-icon flag (0x0400) of the file's Finder information.
OSErr MarkCustomIcon(const FSSpec& spec);

// A picture of the source sampled (nearest neighbour) into width x height
// pixels of 32-bit RGB: grey, indexed, bitmap and RGB sources as they are,
// CMYK through the source's colour transform (without one, the inks
// subtracted from white), others by their first channel as grey.  Null when
// the sizes are below 1 or no memory can be had.  The caller owns it.
PicHandle MakeThumbnailPicture(const CPixelEngine& source, SInt32 width, SInt32 height);

}  // namespace imagefiles
