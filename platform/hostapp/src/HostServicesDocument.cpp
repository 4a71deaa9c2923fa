// Host services over documents and their views: the current document, its
// modified state, view scale and scroll, rulers, spreads, pages and master
// pages, print settings.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "HostState.h"
#include "toolbox/MacWindows.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNoDocErr = -1;
// Size of the document window's content area, pixels.
constexpr SInt16 kWindowWidth = 1024;
constexpr SInt16 kWindowHeight = 768;


// ---- doc ------------------------------------------------------------------

SInt32 SetDirty(QZHost& h, DocRef ref, SInt32 level) {
  // The document is looked up before the level is judged, so an unknown reference gives kNoDocErr
  // even with a bad level. Levels 1 and 3 are the two that are passed on to MarkChanged; 0 is
  // refused here, and clearing the state is left to MarkClean.
  Document* d = DocOfRef(h, ref);
  if (d == nullptr) return kNoDocErr;
  if (level != 1 && level != 3) return kParamErr;
  d->MarkChanged(UInt8(level));
  return 0;
}

SInt32 CurDoc(QZHost& h, SInt16* doc) {
  if (doc == nullptr) return kParamErr;
  *doc = h.CurrentDocumentID();
  return 0;
}

SInt32 DocCount(QZHost& h) { return SInt32(h.DocumentIDs().size()); }

SInt32 DocWindow(QZHost& h, QZWindowRef* window) {
  if (window == nullptr) return kParamErr;
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNoDocErr;
  *window = h.DocumentWindow(h.CurrentDocumentID());
  return *window != nullptr ? 0 : kNoDocErr;
}

SInt32 DirtyFlag(QZHost& h, DocRef ref, UInt8* level) {
  Document* d = DocOfRef(h, ref);
  // When both are missing the document wins: kNoDocErr for an unknown document, kParamErr for a
  // null output with a known one. The readers below that use this same test leave the caller's
  // variable untouched when it fails.
  if (d == nullptr || level == nullptr) return d ? kParamErr : kNoDocErr;
  *level = d->dirty;
  return 0;
}

SInt32 NewFlag(QZHost& h, DocRef ref, UInt8* isNew) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || isNew == nullptr) return d ? kParamErr : kNoDocErr;
  *isNew = d->isNew ? 1 : 0;
  return 0;
}

SInt32 DoubleSided(QZHost& h, DocRef ref, UInt8* out) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  *out = d->doubleSided ? 1 : 0;
  return 0;
}

SInt32 SpreadOrigin(QZHost& h, DocRef ref, fixedpoint* origin) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || origin == nullptr) return d ? kParamErr : kNoDocErr;
  *origin = fixedpoint{0, 0};
  return 0;
}

// The origin of the view's current page within its spread. Pages of a spread lie side by side, so
// the horizontal part alone varies: with pages 612 points wide, place 0 gives 0 and place 1 gives
// 612. fixedpoint lists the vertical part first.
SInt32 PageOrigin(QZHost& h, DocRef ref, fixedpoint* origin) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || origin == nullptr) return d ? kParamErr : kNoDocErr;
  int spread = 1, place = 0;
  d->PageLocation(d->view.currentPage, &spread, &place);
  *origin = fixedpoint{0, ToFixed(place * d->pageWidth)};
  return 0;
}

SInt32 IsPrintDoc(QZHost& h, DocRef ref, UInt8* out) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  *out = 1;  // every document of the stand-in is a print layout
  return 0;
}

SInt32 IsLibrary(QZHost& h, DocRef ref, UInt8* out) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  *out = d->isLibrary ? 1 : 0;
  return 0;
}

// Hands out a value-initialised record, the same for any open document; docID serves only to tell
// whether the document exists.
SInt32 Settings(QZHost& h, SInt16 docID, QZDocSettings* settings) {
  if (settings == nullptr) return kParamErr;
  if (h.DocumentByID(docID) == nullptr) return kNoDocErr;
  *settings = QZDocSettings{};
  return 0;
}

DocRef RefOfID(QZHost& h, SInt16 docID) {
  return h.DocumentByID(docID) ? QZHost::RefOfDocument(docID) : kQZNoDocRef;
}

SInt32 CurPage(QZHost& h, QZViewRef view, SInt16* page) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || page == nullptr) return d ? kParamErr : kNoDocErr;
  *page = d->view.currentPage;
  return 0;
}

// The content area has one fixed size for any document: top 0, left 0, bottom 768, right 1024.
// ScrollMax works from the same two constants, so a window of another size changes both answers.
SInt32 ContRect(QZHost& h, QZViewRef view, Rect* rect) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || rect == nullptr) return d ? kParamErr : kNoDocErr;
  *rect = Rect{0, 0, kWindowHeight, kWindowWidth};
  return 0;
}

SInt32 ViewOf(QZHost& h, DocRef ref, QZViewRef* view) {
  SInt16 id = -1;
  Document* d = DocOfRef(h, ref, &id);
  if (d == nullptr || view == nullptr) return d ? kParamErr : kNoDocErr;
  *view = QZHost::ViewOfDocument(id);
  return 0;
}

SInt32 ScalePrep(QZHost& h, DocRef ref, SInt32* value) {
  if (DocOfRef(h, ref) == nullptr) return kNoDocErr;
  if (value) *value = 0;
  return 0;
}

// ---- getsetdoc ----------------------------------------------------------------

SInt32 ZeroOrigin(QZHost& h, QZViewRef view) { return DocOfView(h, view) ? 0 : kNoDocErr; }

SInt32 SetCurDoc(QZHost& h, SInt16 docID) {
  if (h.DocumentByID(docID) == nullptr) return kNoDocErr;
  h.SetCurrentDocument(docID);
  return 0;
}

// Works on the current document and takes no reference. The level is written directly; SetDirty
// cannot be used for this, as it refuses 0.
SInt32 MarkClean(QZHost& h) {
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNoDocErr;
  d->dirty = 0;
  return 0;
}

// ---- docdisplay, docmeasure, screen ---------------------------------------------

SInt32 SetScale(QZHost& h, QZViewRef view, Fixed scale, SInt16, const Rect*) {
  Document* d = DocOfView(h, view);
  if (d == nullptr) return kNoDocErr;
  // From 10 % to 800 %.
  if (scale < 0x1999 || scale > 0x80000) return kParamErr;
  // The view keeps the scale as a plain factor: 0x10000 becomes 1.0, or 100 %. ScrollMax and the
  // scaled bounds of items multiply by it. The scroll position is not touched here; Scroll clamps
  // it to the new range at its next call.
  d->view.scale = FromFixed(scale);
  return 0;
}

SInt32 GetShowMaster(QZHost& h, QZViewRef view, UInt8* show) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || show == nullptr) return d ? kParamErr : kNoDocErr;
  *show = d->view.showMaster ? 1 : 0;
  return 0;
}

SInt32 SetShowMaster(QZHost& h, QZViewRef view, UInt8 show) {
  Document* d = DocOfView(h, view);
  if (d == nullptr) return kNoDocErr;
  d->view.showMaster = show != 0;
  // currentSpread numbers a document spread or a master spread, depending on showMaster. With
  // document spread 5 current and 2 master spreads, 5 would name no master, so it falls back to 1.
  // A number that also names a master is kept.
  if (d->view.showMaster && size_t(d->view.currentSpread) > d->masters.size()) d->view.currentSpread = 1;
  return 0;
}

SInt32 GetRuler(QZHost& h, QZViewRef view, UInt8* shown) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || shown == nullptr) return d ? kParamErr : kNoDocErr;
  *shown = d->view.rulers ? 1 : 0;
  return 0;
}

SInt32 GetScale(QZHost& h, QZViewRef view, Fixed* scale) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || scale == nullptr) return d ? kParamErr : kNoDocErr;
  *scale = ToFixed(d->view.scale);
  return 0;
}

// The largest scroll position: the spreads stacked, at the view's scale,
// less the window.
void ScrollMax(const Document& d, SInt16* h, SInt32* v) {
  // Starts at 1 so that a document without spreads still counts one page width. Spreads may differ
  // in length, and the longest one decides how far the view can go sideways.
  size_t widest = 1;
  for (const Spread& s : d.spreads) widest = std::max(widest, s.pages.size());
  // At scale 1, two pages of 612 points side by side give 1224, less 1024 leaves 200 to scroll.
  // Three spreads of 792 points give 2376, less 768 leaves 1608. When the contents fit the window
  // the difference is negative and becomes 0; the upper limits keep the casts within SInt16 and
  // SInt32.
  const double width = double(widest) * d.pageWidth * d.view.scale;
  const double height = double(d.spreads.size()) * d.pageHeight * d.view.scale;
  *h = SInt16(std::clamp(width - kWindowWidth, 0.0, 32767.0));
  *v = SInt32(std::clamp(height - kWindowHeight, 0.0, 2147483647.0));
}

SInt32 ScrollVal(QZHost& h, QZViewRef view, SInt16* x, SInt32* y) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || x == nullptr || y == nullptr) return d ? kParamErr : kNoDocErr;
  *x = d->view.scrollH;
  *y = d->view.scrollV;
  return 0;
}

SInt32 ScrollMaxOf(QZHost& h, QZViewRef view, SInt16* x, SInt32* y) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || x == nullptr || y == nullptr) return d ? kParamErr : kNoDocErr;
  ScrollMax(*d, x, y);
  return 0;
}

SInt32 Scroll(QZHost& h, QZViewRef view, SInt16 dx, SInt32 dy, UInt8* moved) {
  Document* d = DocOfView(h, view);
  if (d == nullptr) return kNoDocErr;
  SInt16 maxH = 0;
  SInt32 maxV = 0;
  ScrollMax(*d, &maxH, &maxV);
  const SInt16 oldH = d->view.scrollH;
  const SInt32 oldV = d->view.scrollV;
  // Scrolling the contents by (dx, dy) moves them right and down: the view's
  // position goes back by the same amounts.
  d->view.scrollH = SInt16(std::clamp<SInt64>(SInt64(oldH) - dx, 0, maxH));
  // The subtraction is done in 64 bits, because taking away the lowest SInt32 would overflow in
  // 32. From position 50, a dy of 20 gives 30, and a dy of 80 stops at 0.
  d->view.scrollV = SInt32(std::clamp<SInt64>(SInt64(oldV) - dy, 0, maxV));
  if (moved) *moved = (oldH != d->view.scrollH || oldV != d->view.scrollV) ? 1 : 0;
  return 0;
}

// The host's frontmost window: the front visible window below the floating
// layer (a document window, or a dialog the host runs in front of the
// documents).  Palettes float above that layer and are not counted; with no
// visible window of the layer the current document's window answers.
SInt32 Frontmost(QZHost& h, QZWindowRef* window) {
  if (window == nullptr) return kParamErr;
  if (WindowRef front = FrontNonFloatingWindow()) {
    *window = front;
    return 0;
  }
  *window = h.CurrentDocument() != nullptr ? h.DocumentWindow(h.CurrentDocumentID()) : nullptr;
  return 0;
}

SInt32 DoHandles(QZHost& h, QZViewRef view, SInt32, const QZBoxHandleRec*, UInt8) {
  return DocOfView(h, view) ? 0 : kNoDocErr;
}

// ---- spread -----------------------------------------------------------------

SInt32 CurBoxOrigin(QZHost& h, QZViewRef view) { return DocOfView(h, view) ? 0 : kNoDocErr; }

SInt32 SetSpreadOrigin(QZHost& h, QZViewRef view, SInt16 spread) {
  Document* d = DocOfView(h, view);
  if (d == nullptr) return kNoDocErr;
  // SpreadAt takes master spreads as negative numbers, while currentSpread keeps the positive
  // number and showMaster holds the kind. With masters shown, spread 2 is looked up as -2 and
  // stored as 2.
  if (d->SpreadAt(d->view.showMaster ? -spread : spread) == nullptr) return kParamErr;
  d->view.currentSpread = spread;
  return 0;
}

// The page of the current spread under a horizontal spread position.
int PlaceAt(const Document& d, double x) {
  const Spread* s = d.SpreadAt(d.view.currentSpread);
  const int pages = s ? int(s->pages.size()) : 1;
  // With pages 612 wide, x 700 falls on place 1 of a two-page spread and is held to place 0 on a
  // single page. A negative x goes to the first page, so a position off the spread is taken with
  // its nearest page.
  return std::clamp(int(std::floor(x / d.pageWidth)), 0, pages - 1);
}

SInt32 Spread2Page(QZHost& h, DocRef ref, SInt32* x, SInt32* y) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || x == nullptr || y == nullptr) return d ? kParamErr : kNoDocErr;
  // The pages lie side by side, so x alone changes: on a two-page spread with pages 612 wide, 700
  // becomes 88 on the second page. y must be given but is left as it is.
  const int place = PlaceAt(*d, FromFixed(*x));
  *x = ToFixed(FromFixed(*x) - place * d->pageWidth);
  return 0;
}

// The way back from Spread2Page, with the page taken from the caller's record and not from the
// position: place 1 turns 88 into 700 again. A negative place counts as the first page.
SInt32 Page2Spread(QZHost& h, DocRef ref, pagenumdata* page, SInt32* x, SInt32* y) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || page == nullptr || x == nullptr || y == nullptr) return d ? kParamErr : kNoDocErr;
  *x = ToFixed(FromFixed(*x) + std::max<int>(page->place, 0) * d->pageWidth);
  return 0;
}

SInt32 Rect2Page(QZHost& h, DocRef ref, fixedrect* rect) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || rect == nullptr) return d ? kParamErr : kNoDocErr;
  const double shift = PlaceAt(*d, FromFixed(rect->left)) * d->pageWidth;
  rect->left = ToFixed(FromFixed(rect->left) - shift);
  rect->right = ToFixed(FromFixed(rect->right) - shift);
  return 0;
}

// ---- page ---------------------------------------------------------------------

SInt32 SpreadBox(QZHost& h, DocRef ref, SInt16 spread, SInt32* box) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || box == nullptr) return d ? kParamErr : kNoDocErr;
  // 0 needs its own test, as it would pass the comparison with the count and yield kSpreadItemBase
  // itself, an id for which SpreadOfSpreadItem finds no spread. For a valid number, base plus
  // number is what that function undoes.
  if (spread < 1 || size_t(spread) > d->spreads.size()) return kParamErr;
  *box = kSpreadItemBase + spread;
  return 0;
}

SInt32 GotoPage(QZHost& h, QZViewRef view, SInt16 page) {
  Document* d = DocOfView(h, view);
  if (d == nullptr) return kNoDocErr;
  int spread = 0, place = 0;
  if (!d->PageLocation(page, &spread, &place)) return kParamErr;
  d->view.currentPage = page;
  d->view.currentSpread = SInt16(spread);
  d->view.showMaster = false;
  return 0;
}

void FillPageRecord(const Document& d, int spread, int place, pagenumdata* out) {
  const Spread* s = d.SpreadAt(spread);
  *out = pagenumdata{};
  out->spread = SInt16(spread);
  out->place = SInt16(place);
  out->pages = SInt16(s ? s->pages.size() : 0);
  out->page = SInt16(d.PageNumber(spread, place));
  out->master = (s && place >= 0 && size_t(place) < s->pages.size()) ? s->pages[size_t(place)].master : 0;
}

SInt32 MousePage(QZHost& h, QZViewRef view, pagenumdata* out) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  const PointD m = h.state().mouse;
  const Spread* s = d->SpreadAt(d->view.currentSpread);
  const int pages = s ? int(s->pages.size()) : 0;
  const int place = int(std::floor(m.x / d->pageWidth));
  // The record first describes the page nearest the mouse; the page number alone is then replaced
  // when the mouse lies off the spread. With two pages 612 wide, x 1300 gives place 1 and page
  // kQZOffPageRight. Left or above is tested first and wins over right or below.
  FillPageRecord(*d, d->view.currentSpread, std::clamp(place, 0, std::max(pages - 1, 0)), out);
  if (m.x < 0 || m.y < 0) out->page = kQZOffPageLeft;
  else if (place >= pages || m.y > d->pageHeight) out->page = kQZOffPageRight;
  return 0;
}

std::u16string Units(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string MasterName(int master) {
  // 1 gives A-Master A and 2 gives B-Master B. The clamp keeps the letter between A and Z, so a
  // number above 26 gets Z.
  const char letter = char('A' + std::clamp(master - 1, 0, 25));
  return std::string(1, letter) + "-Master " + std::string(1, letter);
}

SInt32 PageName(QZHost& h, DocRef ref, SInt16 page, QZStringRef* name) {
  Document* d = DocOfRef(h, ref);
  // This service answers with codes of its own: 4 for no document, 5 for a page out of range and 6
  // for a null output.
  if (d == nullptr) return 4;
  if (name == nullptr) return 6;
  if (page < 1) return 5;
  const int masters = d->MasterPageCount();
  std::string text;
  if (page <= masters) {
    // Master pages come first, named after their spread.
    int n = 0;
    // n grows to the number of the last page of the spread just counted. With two master spreads
    // of 2 pages, page 3 is past 2 but within 4 and is named B-Master B; page 5 is then document
    // page 1. A found name ends the loop.
    for (size_t s = 0; s < d->masters.size() && text.empty(); ++s) {
      n += int(d->masters[s].pages.size());
      if (page <= n) text = MasterName(int(s) + 1);
    }
  } else if (page - masters <= d->PageCount()) {
    text = std::to_string(page - masters);
  } else {
    return 5;
  }
  *name = NewHostString(h, Units(text));
  return 0;
}

SInt32 PageNumData(QZHost& h, QZViewRef view, SInt16 page, SInt16, pagenumdata* out) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  if (d->view.showMaster) {
    // While master pages are shown, pages count the master pages.
    int n = page;
    // Below 1 the place would come out negative. n is the position still to be counted off: with
    // two master spreads of 2 pages, page 3 becomes 1 after the first and gives spread 2, place 0.
    // A page past the last master falls out of the loop and is refused, with the output untouched.
    if (n < 1) return kParamErr;
    for (size_t s = 0; s < d->masters.size(); ++s) {
      const int pages = int(d->masters[s].pages.size());
      if (n <= pages) {
        *out = pagenumdata{};
        out->spread = SInt16(s + 1);
        out->place = SInt16(n - 1);
        out->pages = SInt16(pages);
        out->page = page;
        return 0;
      }
      n -= pages;
    }
    return kParamErr;
  }
  int spread = 0, place = 0;
  if (!d->PageLocation(page, &spread, &place)) return kParamErr;
  FillPageRecord(*d, spread, place, out);
  return 0;
}

// ---- print, prefs, master ---------------------------------------------------------

SInt32 GetPrintInfo(QZHost& h, UInt16* flags) {
  if (flags == nullptr) return kParamErr;
  *flags = h.state().printInfo;
  return 0;
}

// The flags belong to the host's state and not to a document, so switching documents keeps them.
SInt32 SetPrintInfo(QZHost& h, UInt16 flags) {
  h.state().printInfo = flags;
  return 0;
}

SInt32 SpinePos(QZHost& h, DocRef ref, SInt8* position) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || position == nullptr) return d ? kParamErr : kNoDocErr;
  *position = d->doubleSided ? 1 : 0;
  return 0;
}

SInt32 DispDefSpread(QZHost& h, QZViewRef view, SInt16* spread) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || spread == nullptr) return d ? kParamErr : kNoDocErr;
  *spread = d->view.currentSpread;
  return 0;
}

SInt32 SpreadRuler(QZHost& h, DocRef ref, UInt8* out) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  *out = d->view.spreadRulers ? 1 : 0;
  return 0;
}

SInt32 MasterFullName(QZHost& h, DocRef ref, SInt16 master, unsigned char* name) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || name == nullptr) return d ? kParamErr : kNoDocErr;
  if (master < 1 || size_t(master) > d->masters.size()) return kParamErr;
  UTF8ToPascal(MasterName(master), name, 64);
  return 0;
}

SInt32 MasterSpreadCount(QZHost& h, DocRef ref, SInt16* count) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || count == nullptr) return d ? kParamErr : kNoDocErr;
  *count = SInt16(d->masters.size());
  return 0;
}

SInt32 MasterPageCount(QZHost& h, DocRef ref) {
  Document* d = DocOfRef(h, ref);
  return d ? d->MasterPageCount() : 0;
}

SInt32 GotoMaster(QZHost& h, QZViewRef view, SInt16 master) {
  Document* d = DocOfView(h, view);
  if (d == nullptr) return kNoDocErr;
  if (master == 0) {
    d->view.showMaster = false;
    int spread = 1, place = 0;
    // While masters were shown currentSpread held a master's number, so the document spread is
    // found again from the current page, which GotoMaster leaves alone.
    if (d->PageLocation(d->view.currentPage, &spread, &place)) d->view.currentSpread = SInt16(spread);
    return 0;
  }
  if (master < 0 || size_t(master) > d->masters.size()) return kParamErr;
  d->view.showMaster = true;
  d->view.currentSpread = master;
  return 0;
}

}  // namespace

// Binds each slot to its function through template arguments, so the functions carry no state:
// what lasts between calls sits in QZHost, its documents and their views. A new service needs its
// function above and one line here. Slot names come from the qzslot namespace.
void AddDocumentServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<doc3_setdirty, SetDirty>();
  t.Add<doc8_doccount, DocCount>();
  t.Add<doc10_curdoc, CurDoc>();
  t.Add<doc12_docwindow, DocWindow>();
  t.Add<doc25_dirtyflag, DirtyFlag>();
  t.Add<doc26_newflag, NewFlag>();
  t.Add<doc38_doublesided, DoubleSided>();
  t.Add<doc42_spreadorigin, SpreadOrigin>();
  t.Add<doc44_pageorigin, PageOrigin>();
  t.Add<doc76_isprintdoc, IsPrintDoc>();
  t.Add<doc77_islibrary, IsLibrary>();
  t.Add<doc81_settings, Settings>();
  t.Add<doc83_docref, RefOfID>();
  t.Add<doc96_curpage, CurPage>();
  t.Add<doc97_contrect, ContRect>();
  t.Add<doc104_view, ViewOf>();
  t.Add<doc106_scaleprep, ScalePrep>();
  t.Add<getsetdoc1_zeroorigin, ZeroOrigin>();
  t.Add<getsetdoc2_setcurdoc, SetCurDoc>();
  t.Add<getsetdoc9_markclean, MarkClean>();
  t.Add<docdisplay1_setscale, SetScale>();
  t.Add<docdisplay14_getshowmaster, GetShowMaster>();
  t.Add<docdisplay15_setshowmaster, SetShowMaster>();
  t.Add<docdisplay20_getruler, GetRuler>();
  t.Add<docdisplay22_getscale, GetScale>();
  t.Add<docmeasure9_scrollval, ScrollVal>();
  t.Add<docmeasure11_scrollmax, ScrollMaxOf>();
  t.Add<screen2_scroll, Scroll>();
  t.Add<screen6_frontmost, Frontmost>();
  t.Add<screen26_dohandles, DoHandles>();
  t.Add<spread1_curboxorigin, CurBoxOrigin>();
  t.Add<spread2_setorigin, SetSpreadOrigin>();
  t.Add<spread4_sprd2pg, Spread2Page>();
  t.Add<spread8_pg2sprd, Page2Spread>();
  t.Add<spread10_rect2page, Rect2Page>();
  t.Add<page6_spreadbox, SpreadBox>();
  t.Add<page10_gotopage, GotoPage>();
  t.Add<page16_mousepage, MousePage>();
  t.Add<page21_pagename, PageName>();
  t.Add<page22_pagenumdata, PageNumData>();
  t.Add<print13_getprintinfo, GetPrintInfo>();
  t.Add<print14_setprintinfo, SetPrintInfo>();
  t.Add<print17_spinepos, SpinePos>();
  t.Add<print87_dispdefspread, DispDefSpread>();
  t.Add<prefs46_spreadruler, SpreadRuler>();
  t.Add<master1_fullname, MasterFullName>();
  t.Add<master4_spreadcount, MasterSpreadCount>();
  t.Add<master5_pagecount, MasterPageCount>();
  t.Add<master12_gotomaster, GotoMaster>();
}

}  // namespace hostapp
