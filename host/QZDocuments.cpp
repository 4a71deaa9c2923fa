#include "host/QZDocuments.h"

#include <cstring>
#include <optional>

#include "foundation/CFileSpec.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/DrawingGuards.h"
#include "host/QZCall.h"
#include "host/QZGeometry.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "host/qzObj.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"

namespace {

// Width of the scroll bars and of the rulers of a document window, pixels.
constexpr SInt16 kScrollBarWidth = 15;
constexpr SInt16 kRulerWidth = 15;

SInt32 Filter(SInt32 code) { return QZCall<qzslot::utility21_filter>(code); }

// A window the window server knows: only such a window has a port.
WindowRef LiveWindow(QZWindowRef window) {
  WindowRef w = static_cast<WindowRef>(window);
  return (w != nullptr && IsValidWindowPtr(w)) ? w : nullptr;
}

// The host's event record as the platform lays it out; the module reads and
// changes only the position.
struct HostEventRecord {
  UInt16 what;
  UInt32 message;
  UInt32 when;
  Point where;
  UInt16 modifiers;
};

// The file an open file's reference number names: volume, parent folder and
// name from the File Manager's file-control-block query, the name copied
// with the host's string copy.  Answers the File Manager's result; spec is
// untouched on failure.
OSErr FSSpecFromReference(FSSpec* spec, SInt16 refNum) {
  if (spec == nullptr) return paramErr;
  FCBPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  Str255 name;
  name[0] = 0;
  pb.ioNamePtr = name;
  pb.ioRefNum = refNum;
  pb.ioFCBIndx = 0;
  const OSErr err = PBGetFCBInfoSync(&pb);
  if (err != noErr) return err;
  spec->vRefNum = pb.ioFCBVRefNum;
  spec->parID = pb.ioFCBParID;
  // The name of a file specification holds at most 63 characters.
  if (name[0] > 63) name[0] = 63;
  QZCall<qzslot::numstr5_pcopy>(spec->name, name);
  return noErr;
}

}  // namespace

namespace qzutil {

// ---------------------------------------------------------------------------
// Current document, box and window.

SInt16 mygetcurdoc() {
  SInt16 doc = -1;
  QZCall<qzslot::doc10_curdoc>(&doc);
  return doc;
}

SInt16 mysetcurdoc() {
  const SInt16 doc = mygetcurdoc();
  if (doc == -1 && GetCurrentDocumentWindowPtr() != nullptr) return 0;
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

void SelectCurrentDocument() {
  QZWindowRef window = GetCurrentDocumentWindowPtr();
  SInt32 value = -1;
  QZCall<qzslot::project23_windowdoc>(window, 0, &value);
  if (value == -1) return;
  const SInt16 doc = QZCall<qzslot::doc87_docofvalue>(value);
  if (doc == -1) return;
  QZCall<qzslot::getsetdoc2_setcurdoc>(doc);
}

SInt16 GetDocumentID(const CFileSpec& spec) {
  CQZSaveCurDoc keep;
  // The host ends the list with -1; a host that never does is not followed
  // past the last index a document id can have.
  for (SInt32 i = 0; i <= 0x7FFF; ++i) {
    const SInt16 doc = QZCall<qzslot::getsetdoc10_nthdoc>(SInt16(i));
    if (doc == -1) return -1;
    if (doc == cbid() || isalib(doc) != 0) continue;
    QZCall<qzslot::getsetdoc2_setcurdoc>(doc);
    CFileSpec file;
    if (getdocumentspec(file) && file == spec) return doc;
  }
  return -1;
}

SInt16 GetDocFromWindow(QZWindowRef window) {
  CSavePort port;
  CQZSaveCurDoc keep;
  for (SInt32 i = 0; i <= 0x7FFF; ++i) {
    const SInt16 doc = QZCall<qzslot::getsetdoc10_nthdoc>(SInt16(i));
    if (doc == -1) return -1;
    QZCall<qzslot::getsetdoc2_setcurdoc>(doc);
    if (GetDocWindowRef() == window) return doc;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Document file and properties.

bool getdocumentspec(CFileSpec& spec) {
  UInt8 isNew = 0;
  qzget_newflag(&isNew);
  if (isNew != 0) {
    spec = CFileSpec();
    return false;
  }
  SInt16 refNum = 0;
  FSSpec file;
  std::memset(&file, 0, sizeof file);
  // A document whose file the host cannot name has no specification: that
  // is not reported as success.
  if (QZCall<qzslot::file10_docrefnum>(&refNum) != 0 || FSSpecFromReference(&file, refNum) != noErr) {
    spec = CFileSpec();
    return false;
  }
  spec = CFileSpec(file);
  return true;
}

UInt32 getmoddate(const CFileSpec& spec) {
  const FSSpec& file = spec;
  unsigned char name[64];
  std::memcpy(name, file.name, sizeof name);
  if (name[0] > 63) name[0] = 63;
  UInt32 date = 0;
  QZCall<qzslot::file2_getinfo>(file.vRefNum, file.parID, name, nullptr, &date, nullptr, 0);
  return date;
}

bool setmoddate(const CFileSpec& spec, SInt32 date) {
  const FSSpec& file = spec;
  return setfileinfo(file.vRefNum, file.parID, file.name, nullptr, &date, nullptr) == 0;
}

bool GetZelvoPreferencesFolderSpec(CFileSpec& spec) {
  QZFileRef ref = 0;
  QZCall<qzslot::file44_newref>(&ref);
  FSSpec folder;
  std::memset(&folder, 0, sizeof folder);
  bool found = false;
  if (QZCall<qzslot::doc64_prefsfolder>(ref) == 0 && QZCall<qzslot::file52_tospec>(ref, &folder) == 0) {
    spec = CFileSpec(folder);
    found = true;
  }
  QZCall<qzslot::file45_release>(ref);
  return found;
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

bool IsPrintDoc() {
  if (mygetcurdoc() == -1) return false;
  UInt8 isPrint = 0;
  QZCall<qzslot::doc76_isprintdoc>(QZCurrentDocRef(), &isPrint);
  return isPrint != 0;
}

void GetZVGPostScriptDictName(std::string& name) {
  name.clear();
  UInt32 version = 0;
  if (QZCall<qzslot::system7_hostversion>(&version) == 0) return;
  const UInt32 major = version >> 24;
  const UInt32 minor = (version >> 20) & 0x0Fu;
  const UInt32 bugfix = (version >> 16) & 0x0Fu;
  name = "ZelvoPagora_" + std::to_string(major) + "." + std::to_string(minor);
  if (bugfix != 0) name += std::to_string(bugfix);
}

// ---------------------------------------------------------------------------
// View and display.

SInt32 yorm_qzget_docscale(Fixed* scale) { return qzget_docscale(scale); }

SInt32 yorm_qzset_docscale(Fixed scale) { return qzset_docscale(scale); }

SInt32 qzget_scrlxyval(SInt16* h, SInt32* v) {
  if (mygetcurdoc() == -1) return 0;
  return Filter(QZGetScrollXYVal(QZCurrentDocRef(), h, v));
}

SInt32 qzget_scrlxymax(SInt16* h, SInt32* v) {
  if (mygetcurdoc() == -1) return 0;
  return Filter(QZGetScrollXYMax(QZCurrentDocRef(), h, v));
}

void getcurrentdocscroll(xpscrlpnt* value, xpscrlpnt* max, SInt16* spread, SInt16* shift) {
  xpscrlpnt largest{0, 0};
  qzget_scrlxymax(&largest.h, &largest.v);
  if (max != nullptr) *max = largest;
  if (value != nullptr) qzget_scrlxyval(&value->h, &value->v);
  if (shift != nullptr) {
    SInt16 n = 0;
    while (n < 31 && (largest.v >> n) > 0x7FFF) ++n;
    *shift = n;
  }
  if (spread != nullptr) *spread = getspread(SInt16(0));
}

Fixed qzget_viewmax() { return 0x80000; }

bool inmasterpagemode() {
  if (mygetcurdoc() == -1) return false;
  UInt8 show = 0;
  if (Filter(QZGetShowMaster(QZCurrentDocRef(), &show)) != 0) return false;
  return show != 0;
}

SInt32 SetWindowWithKeyboardFocus(QZWindowRef window) { return QZCall<qzslot::screen17_setfocus>(window); }

QZWindowRef GetWindowWithKeyboardFocus() {
  QZWindowRef window = nullptr;
  QZCall<qzslot::screen16_focuswindow>(&window);
  return window;
}

void DisableDocumentDrawing() {}

void EnableDocumentDrawing(bool) {}

void getrulerorigin(SInt32& h, SInt32& v) {
  UInt8 spreadRulers = 0;
  qzget_docspreadruler(&spreadRulers);
  fixedpoint origin{0, 0};
  if (spreadRulers != 0)
    qzget_spreadorigin(&origin);
  else
    qzget_pageorigin(&origin);
  h = origin.h;
  v = origin.v;
}

void addorigin2point(fixedpoint* p) {
  if (p == nullptr) return;
  SInt32 h = 0, v = 0;
  getrulerorigin(h, v);
  p->h = SInt32(UInt32(p->h) - UInt32(h));
  p->v = SInt32(UInt32(p->v) - UInt32(v));
}

bool isRulerActive(QZWindowRef window) {
  std::optional<CSavePort> port;
  if (WindowRef w = LiveWindow(window)) port.emplace(w);
  UInt8 shown = 0;
  qzget_ruler(&shown);
  return shown != 0;
}

bool shrinkdocport(QZWindowRef window, Rect* r) {
  if (r == nullptr) return false;
  WindowRef w = LiveWindow(window);
  if (w == nullptr) {
    // No port, no document area.
    *r = Rect{0, 0, 0, 0};
    return false;
  }
  GetWindowPortBounds(w, r);
  r->bottom = SInt16(r->bottom - kScrollBarWidth);
  r->right = SInt16(r->right - kScrollBarWidth);
  const bool rulers = isRulerActive(window);
  if (rulers) {
    r->top = SInt16(r->top + kRulerWidth);
    r->left = SInt16(r->left + kRulerWidth);
  }
  return rulers;
}

void invalboxonscreen(QZWindowRef window, SInt32 box) {
  WindowRef w = LiveWindow(window);
  if (w == nullptr) return;
  CSavePort port(w);
  CSaveClip clip;
  Rect area{0, 0, 0, 0};
  shrinkdocport(GetCurrentDocumentWindowPtr(), &area);
  ClipRect(&area);
  RgnHandle region = getscreenregionforitem(box);
  if (region == nullptr) return;
  InvalWindowRgn(w, region);
  DisposeRgn(region);
}

SInt16 mousept2docpt(Point* pt, fixedpoint* docpt, pagenumdata* page, bool spreadToPage) {
  CSavePort port;
  // The host's event record gets the position for the time of the call and
  // its own back on every way out.  The record lies wherever the host keeps
  // it, so it is read and written by bytes.
  struct EventPosition {
    void* record;
    Point saved{0, 0};
    explicit EventPosition(void* r) : record(r) {
      if (record != nullptr) saved = Get();
    }
    ~EventPosition() { Set(saved); }
    Point Get() const {
      HostEventRecord e;
      std::memcpy(&e, record, sizeof e);
      return e.where;
    }
    void Set(Point p) const {
      if (record == nullptr) return;
      HostEventRecord e;
      std::memcpy(&e, record, sizeof e);
      e.where = p;
      std::memcpy(record, &e, sizeof e);
    }
  } event(_myevent);
  // Without a position of the caller's, the mouse's position now, which may
  // have moved since the host's event: asked in the current port and made
  // global again.
  Point where{0, 0};
  if (pt != nullptr) {
    where = *pt;
  } else {
    GetMouse(&where);
    LocalToGlobal(&where);
  }
  event.Set(where);

  QZWindowRef docWindow = GetCurrentDocumentWindowPtr();
  WindowRef w = LiveWindow(docWindow);
  if (w == nullptr) return 0;
  SetPortWindowPort(w);
  curboxsprdorigin();
  struct ZeroOrigin {
    ~ZeroOrigin() { setzeroorigin(); }
  } zeroOrigin;
  GlobalToLocal(&where);

  Rect area{0, 0, 0, 0};
  shrinkdocport(docWindow, &area);
  if (!CRect(area).Contains(CPoint(where))) return 0;

  pagenumdata record;
  std::memset(&record, 0, sizeof record);
  qzmousepage(&record);
  struct GivePage {
    pagenumdata* page;
    const pagenumdata& record;
    ~GivePage() {
      if (page != nullptr) *page = record;
    }
  } givePage{page, record};
  if (record.spread > getnumberofspreads()) return 0;

  const SInt16 spread = record.spread;
  setsprdorigin(spread);
  // The local position as 16.16, its sign kept.
  fixedpoint p{SInt32(UInt32(SInt32(where.v)) << 16), SInt32(UInt32(SInt32(where.h)) << 16)};
  QZCall<qzslot::geometry22_window2spread>(&p, &p);
  p.v = SInt32(UInt32(p.v) - 0x10000u);
  p.h = SInt32(UInt32(p.h) - 0x10000u);
  if (spreadToPage) rulersprd2pg(&p.h, &p.v);
  addorigin2point(&p);

  if (record.page == kQZOffPageLeft) {
    SInt16 last = lastpageonspread(spread);
    UInt8 doubleSided = 0;
    if (inmasterpagemode() && qzget_docdoublesided(&doubleSided) == 0 && doubleSided != 0 &&
        last == firstpageonspread(spread))
      ++last;
    fixedrect pageRect{0, 0, 0, 0};
    if (getpagefrect(last, &pageRect) && p.h >= pageRect.left) {
      record.page = kQZOffPageRight;
      record.master = kQZOffPageRight;
    }
  }
  if (docpt != nullptr) *docpt = p;
  return spread;
}

}  // namespace qzutil
