#include "host/QZDocuments.h"

#include "host/QZCall.h"
#include "host/qzObj.h"

namespace qzutil {

SInt16 mygetcurdoc() {
  SInt16 doc = -1;
  QZCall<qzslot::doc10_curdoc>(&doc);
  return doc;
}

QZWindowRef GetCurrentDocumentWindowPtr() {
  QZWindowRef window = nullptr;
  if (QZCall<qzslot::doc12_docwindow>(&window) != 0) return nullptr;
  return window;
}

QZWindowRef GetDocWindowRef() { return GetCurrentDocumentWindowPtr(); }

SInt32 yorm_qzget_curbox(SInt32* box) {
  if (box == nullptr) return -1;
  *box = 0;
  if (mygetcurdoc() == -1 || GetCurrentDocumentWindowPtr() == nullptr) return -1;
  QZCall<qzslot::box20_curbox>(box);
  return 0;
}

bool IsWebDoc() {
  const SInt16 doc = mygetcurdoc();
  if (doc == -1) return false;
  // Slot 28 of the web module's first group answers for a document id.
  typedef SInt32 (*IsWebDocProc)(SInt16 doc);
  const IsWebDocProc proc = reinterpret_cast<IsWebDocProc>(QZGetSlot(gWebFunc1Hndl, 28));
  if (proc == nullptr) return false;
  return (UInt32(proc(doc)) & 0xFFu) != 0;
}

}  // namespace qzutil
