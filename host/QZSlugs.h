// Per-item data: the typed data blocks (slugs) the host keeps beside boxes,
// pages, documents and picture views and saves with the document.  This is
// the one place where the access protocol is fixed:
//
// - a collection is found for an item and a kind (0, 1 and 3: a box, 0 for
//   the current box; 2: a page of the current document; 4: the current
//   document; 6: an item, 0 passed on; 5 and every other kind: none);
// - a block's type is the integer whose bytes in memory spell its code, so
//   "EFXS" is passed as 0x53584645 (TSysType of 'EFXS');
// - a block read from the host is a new handle the caller owns (a stream made
//   over it disposes of it); a block written is copied by the host and stays
//   the caller's; writing a null handle removes the block;
// - writing never changes the document's modified state by itself.
#pragma once

#include <memory>

#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "hostapi/QZTypes.h"
#include "toolbox/MacTypes.h"

// The collection of (item, kind), or 0.
QZSlugCollection GetSlugCollection(SInt32 item, SInt16 kind);
// A new handle holding the block of that type (the caller owns it), or null.
Handle getslug(SInt32 item, SInt16 kind, UInt32 type);
// Stores a copy of the block (null removes it); answers the host's filtered
// result, 0 on success.
SInt32 setslug(SInt32 item, SInt16 kind, UInt32 type, Handle data);

// The picture shown in a picture box, as the per-item data functions take it
// (a distinct type, so that the view forms and the box forms stay apart).
struct QZPictureView {
  PictureViewRef ref;
};

namespace qzutil {

// The block as a stream in the given byte order (the caller owns it and the
// handle goes with it), or null when the item has no such block, or when a
// box kind (0, 1) names no valid box.
std::unique_ptr<LHandleStream> GetSlugStream(SInt32 item, SInt16 kind, UInt32 type,
                                             LStream::Endian order);
// Stores the stream's bytes as the block; the document's modified state is
// left as it was.  An invalid box gets nothing.
void SetSlugStream(SInt32 item, SInt16 kind, UInt32 type, LHandleStream& stream);

std::unique_ptr<LHandleStream> GetPictureViewSlugStream(QZPictureView view, UInt32 type,
                                                        LStream::Endian order);
// Box 0 is the current box; a box that is not a valid picture box gives null.
std::unique_ptr<LHandleStream> GetPictureViewSlugStream(SInt32 box, UInt32 type, LStream::Endian order);
void SetPictureViewSlugStream(QZPictureView view, UInt32 type, LHandleStream& stream);
void SetPictureViewSlugStream(SInt32 box, UInt32 type, LHandleStream& stream);
// The id of the box's picture view, -1 when there is none.
SInt32 GetPictureViewUIDFromBoxID(SInt32 box);

}  // namespace qzutil
