/*
 * Reads and writes typed data blocks that the host attaches to boxes, pages, documents and picture
 * views. Box, page and document calls pass through GetSlugCollection, which turns an item and kind
 * into a collection, and then through getslug or setslug. Picture views have no kind, so their
 * functions ask the host for the view's collection directly. Reads wrap the new handle in a stream
 * that owns it, and stream writes run under a CQZPreserveDirtyState guard.
 */
#include "host/QZSlugs.h"

#include <new>

#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "toolbox/Memory.h"

using namespace qzslot;

QZSlugCollection GetSlugCollection(SInt32 item, SInt16 kind) {
  switch (kind) {
    case 0:
    case 1:
    case 3:
      if (item == 0) QZCall<box20_curbox>(&item);
      // Kinds 0 and 3 share one collection, so a block written under one is found under the other;
      // kind 1 has its own.
      return kind == 1 ? QZCall<box61_boxcollection2>(item) : QZCall<box60_boxcollection>(item);
    case 2:
      // Only the low 16 bits name the page: item 0x00010002 means page 2.
      return QZGetPageSlugCollection(QZCurrentDocRef(), SInt16(UInt16(UInt32(item) & 0xFFFFu)));
    case 4:
      return QZCall<box58_doccollection>(QZCurrentDocRef());
    case 6:
      return QZCall<box57_itemcollection>(item);
    default:
      return 0;
  }
}

Handle getslug(SInt32 item, SInt16 kind, UInt32 type) {
  // Starts null, so a call that hands out no handle reads as an absent block.
  Handle data = nullptr;
  QZCall<box52_getslug>(GetSlugCollection(item, kind), type, &data);
  return data;
}

SInt32 setslug(SInt32 item, SInt16 kind, UInt32 type, Handle data) {
  return QZCall<utility21_filter>(QZCall<box51_setslug>(GetSlugCollection(item, kind), type, data));
}

namespace {

// For the box kinds (0 and 1): item 0 becomes the current box, and the item
// must be a valid box.  Other kinds pass.
bool ResolveBox(SInt32& item, SInt16 kind) {
  // The unsigned comparison lets negative kinds pass too: -1 becomes 65535. Kind 3 also passes,
  // and its item 0 is resolved later by GetSlugCollection.
  if (UInt16(kind) >= 2) return true;
  if (item == 0) qzutil::yorm_qzget_curbox(&item);
  // The host's answer is a one-byte Boolean, so the upper bytes are masked off: 0x100 counts as
  // false.
  return (UInt32(QZCall<box25_valid>(item)) & 0xFFu) != 0;
}

// A stream that adopts the handle; the handle is disposed of when no stream
// could be made.
std::unique_ptr<LHandleStream> StreamOver(Handle data, LStream::Endian order) {
  // Until the constructor has finished, the handle has no other owner, so a throw from new must
  // dispose of it here before going on to the caller.
  LHandleStream* stream = nullptr;
  try {
    stream = new LHandleStream(data, order);
  } catch (...) {
    DisposeHandle(data);
    throw;
  }
  return std::unique_ptr<LHandleStream>(stream);
}

// The picture view of a valid picture box (box 0: the current box), or 0.
PictureViewRef PictureViewOfBox(SInt32 box) {
  if (box == 0) qzutil::yorm_qzget_curbox(&box);
  // Validity is tested first, so that the picture question is put only for a valid box.
  if ((UInt32(QZCall<box25_valid>(box)) & 0xFFu) == 0) return 0;
  if ((UInt32(QZCall<info7_ispicture>(box)) & 0xFFu) == 0) return 0;
  PictureViewRef view = 0;
  QZCall<picture89_boxview>(box, &view);
  return view;
}

}  // namespace

namespace qzutil {

std::unique_ptr<LHandleStream> GetSlugStream(SInt32 item, SInt16 kind, UInt32 type, LStream::Endian order) {
  // ResolveBox changes item in place, so getslug below works on the very box that was checked.
  if (!ResolveBox(item, kind)) return nullptr;
  Handle data = getslug(item, kind, type);
  if (data == nullptr) return nullptr;
  return StreamOver(data, order);
}

void SetSlugStream(SInt32 item, SInt16 kind, UInt32 type, LHandleStream& stream) {
  if (!ResolveBox(item, kind)) return;
  // Must be declared before the write and live to the end of the function, so that it spans
  // setslug.
  CQZPreserveDirtyState preserve;
  setslug(item, kind, type, stream.GetSysHandle());
}

std::unique_ptr<LHandleStream> GetPictureViewSlugStream(QZPictureView view, UInt32 type, LStream::Endian order) {
  const QZSlugCollection collection = QZCall<picture88_viewcollection>(view.ref);
  if (collection == 0) return nullptr;
  Handle data = nullptr;
  const SInt32 answer = QZCall<box52_getslug>(collection, type, &data);
  if (answer != 0) {
    // A failed read is an absent block; anything it handed out is ours.
    if (data != nullptr) DisposeHandle(data);
    return nullptr;
  }
  if (data == nullptr) return nullptr;
  return StreamOver(data, order);
}

std::unique_ptr<LHandleStream> GetPictureViewSlugStream(SInt32 box, UInt32 type, LStream::Endian order) {
  const PictureViewRef view = PictureViewOfBox(box);
  if (view == 0) return nullptr;
  return GetPictureViewSlugStream(QZPictureView{view}, type, order);
}

void SetPictureViewSlugStream(QZPictureView view, UInt32 type, LHandleStream& stream) {
  CQZPreserveDirtyState preserve;
  const QZSlugCollection collection = QZCall<picture88_viewcollection>(view.ref);
  if (collection != 0) QZCall<box51_setslug>(collection, type, stream.GetSysHandle());
}

void SetPictureViewSlugStream(SInt32 box, UInt32 type, LHandleStream& stream) {
  const PictureViewRef view = PictureViewOfBox(box);
  if (view == 0) return;
  SetPictureViewSlugStream(QZPictureView{view}, type, stream);
}

// Unlike the stream functions, box 0 does not mean the current box here; it answers -1.
SInt32 GetPictureViewUIDFromBoxID(SInt32 box) {
  if (box == 0) return -1;
  PictureViewRef view = 0;
  QZCall<picture89_boxview>(box, &view);
  if (view == 0) return -1;
  SInt32 id = -1;
  QZCall<picture79_viewid>(view, &id);
  return id;
}

}  // namespace qzutil
