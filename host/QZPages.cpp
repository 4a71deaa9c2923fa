#include "host/QZPages.h"

#include <cstring>
#include <set>
#include <vector>

#include "foundation/DrawingGuards.h"
#include "host/QZBoxLists.h"
#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"

namespace qzutil {

namespace {

// The page entries of a spread box's record: a 16-bit page count, then one
// entry per page at a stride of 100 bytes whose signed byte at 38 (counted
// from the start of the data) is above 0 when the page starts a section.
constexpr Size kPageEntryStride = 100;
constexpr Size kSectionFlagOffset = 38;
// Position values above this are no pages.
constexpr SInt16 kLastPageValue = 2000;

bool HaveDocument() { return mygetcurdoc() >= 0; }

bool ShowsMasters() {
  UInt8 show = 0;
  qzget_showmaster(&show);
  return show != 0;
}

// The number the host's page services add before a document page: the
// master pages while the view shows document pages, nothing in master
// mode.  False when the host cannot say.
bool MasterOffset(DocRef doc, SInt16* offset) {
  *offset = 0;
  if (ShowsMasters()) return true;
  const SInt32 masters = QZCall<qzslot::master5_pagecount>(doc);
  if (masters < 0 || masters > 32767) return false;
  *offset = SInt16(masters);
  return true;
}

// The host's page record of a page (the master offset added in document
// mode); false when the host gave none.
bool PageRecord(SInt16 page, pagenumdata* record) {
  const DocRef doc = QZCurrentDocRef();
  SInt16 offset = 0;
  if (!MasterOffset(doc, &offset)) return false;
  const SInt32 absolute = SInt32(page) + offset;
  if (absolute < -32768 || absolute > 32767) return false;
  *record = pagenumdata{};
  return QZCall<qzslot::page20_pagerecord>(doc, SInt16(absolute), record) == 0;
}

// The page entries of a spread, read from its spread box's record: the
// number of pages and each page's section flag.  Empty without a spread box
// or when the record carries no entries.
std::vector<bool> SectionFlags(SInt16 spread) {
  std::vector<bool> flags;
  const SInt32 box = getsprdbox(spread);
  if (box == 0) return flags;
  CQZBoxRecord record(box);
  Handle entries = record->info;
  if (entries == nullptr || *entries == nullptr) return flags;
  const Size size = GetHandleSize(entries);
  if (size < 2) return flags;
  const UInt8* data = reinterpret_cast<const UInt8*>(*entries);
  SInt16 count = 0;
  std::memcpy(&count, data, sizeof count);
  for (SInt16 i = 0; i < count; ++i) {
    // Only entries that are really there are read; a page whose entry is
    // missing does not start a section.
    const Size at = kSectionFlagOffset + kPageEntryStride * i;
    flags.push_back(at < size && SInt8(data[at]) > 0);
  }
  return flags;
}

// The page count at the start of a spread box's page entries.
SInt16 PageCountOfSpreadBox(SInt16 spread) {
  const SInt32 box = getsprdbox(spread);
  if (box == 0) return 0;
  CQZBoxRecord record(box);
  Handle entries = record->info;
  if (entries == nullptr || *entries == nullptr || GetHandleSize(entries) < 2) return 0;
  SInt16 count = 0;
  std::memcpy(&count, *entries, sizeof count);
  return count < 0 ? 0 : count;
}

}  // namespace

// ---- pages and spreads --------------------------------------------------------

SInt16 getpage() {
  if (!HaveDocument()) return 0;
  SInt16 page = 0;
  QZGetCurPage(QZCurrentDocRef(), &page);
  return page;
}

SInt16 getpage(SInt32 box) {
  if (!HaveDocument()) return 0;
  pagenumdata record{};
  QZCall<qzslot::qzbox7_pagerec>(box, 0, &record);
  return record.page;
}

SInt16 getspread(SInt16 page) {
  if (!HaveDocument()) return 0;
  if (page == 0) page = getpage();
  pagenumdata record{};
  if (!PageRecord(page, &record) || record.pages > kLastPageValue) return 0;
  return record.spread;
}

SInt16 getspread(SInt32 box) {
  if (!HaveDocument()) return 0;
  if (box == 0) yorm_qzget_curbox(&box);
  if (box == 0) return getspread(SInt16(0));
  pagenumdata record{};
  QZCall<qzslot::qzbox7_pagerec>(box, 0, &record);
  return record.spread;
}

SInt16 getnumberofpages() {
  if (!HaveDocument()) return 0;
  const DocRef doc = QZCurrentDocRef();
  if (ShowsMasters()) {
    const SInt32 masters = QZCall<qzslot::master5_pagecount>(doc);
    return (masters < 0 || masters > 32767) ? 0 : SInt16(masters);
  }
  SInt16 count = 0;
  QZCall<qzslot::page9_pagecount>(doc, &count);
  return count;
}

SInt16 getnumberofspreads() {
  if (!HaveDocument()) return 0;
  const DocRef doc = QZCurrentDocRef();
  SInt16 count = 0;
  if (ShowsMasters()) QZCall<qzslot::master4_spreadcount>(doc, &count);
  else QZCall<qzslot::spread3_spreadcount>(doc, &count);
  return count;
}

SInt16 getpagesonspread(SInt16 spread) {
  if (!HaveDocument()) return 0;
  return PageCountOfSpreadBox(spread);
}

SInt16 firstpageonspread(SInt16 spread) {
  if (!HaveDocument() || spread > getnumberofspreads()) return 0;
  const SInt16 pages = getnumberofpages();
  for (SInt16 p = 1; p <= pages && p > 0; ++p) {
    pagenumdata record{};
    if (qzseq2page(p, 0, &record) != 0) continue;
    if (record.spread == spread) return record.page;
  }
  return 0;
}

SInt16 lastpageonspread(SInt16 spread) {
  if (!HaveDocument() || spread > getnumberofspreads()) return 0;
  const SInt16 first = firstpageonspread(spread);
  // A spread none of whose pages was found has no last page either.
  if (first == 0) return 0;
  const SInt32 last = SInt32(first) + getpagesonspread(spread) - 1;
  return last < first ? first : SInt16(last);
}

SInt16 nextpageonspread(SInt16 page) {
  if (page < 1 || page >= getnumberofpages()) return 0;
  const SInt16 spread = getspread(page);
  return (spread != 0 && getspread(SInt16(page + 1)) == spread) ? SInt16(page + 1) : SInt16(0);
}

SInt16 previouspageonspread(SInt16 page) {
  if (page <= 1) return 0;
  const SInt16 spread = getspread(page);
  return (spread != 0 && getspread(SInt16(page - 1)) == spread) ? SInt16(page - 1) : SInt16(0);
}

SInt32 ispagepartofspread(SInt16 page) {
  CSavePort port;
  CQZSaveCurDoc document;
  if (mysetcurdoc() < 0) return 0;
  const SInt16 pages = getpagesonspread(getspread(page));
  if (pages < 2) return 0;
  pagenumdata record{};
  qzseq2page(page, 0, &record);
  return SInt32(UInt32(UInt16(pages)) * 65536u + UInt32(SInt32(record.pages)) + 1u);
}

SInt16 getmaxpagesperspread() {
  if (!HaveDocument()) return 0;
  const SInt16 pages = getnumberofpages();
  SInt16 largest = 0;
  for (SInt16 p = 1; p <= pages && p > 0; ++p) {
    pagenumdata record{};
    if (!PageRecord(p, &record)) continue;
    if (record.place > largest) largest = record.place;
  }
  return SInt16(largest + 1);
}

bool isdocdoublesided() {
  UInt8 doubleSided = 0;
  return qzget_docdoublesided(&doubleSided) == 0 && doubleSided != 0;
}

bool ispageleftofspine(SInt16 page) {
  SInt8 spine = 0;
  qzget_spinepos(&spine);
  if (spine == 0) return false;
  pagenumdata record{};
  qzseq2page(page, 0, &record);
  return record.place < spine;
}

void getpagename(SInt16 page, unsigned char* name) {
  if (name == nullptr) return;
  if (ShowsMasters()) {
    // Page names are asked of the document view; the switch of the view
    // must not mark the document changed.
    CQZPreserveDirtyState dirty;
    qzset_showmaster(0);
    getdisppagenum(page, name);
    qzset_showmaster(1);
    return;
  }
  getdisppagenum(page, name);
}

SInt16 getmasterpageindex(const unsigned char* name) {
  if (name == nullptr) return -1;
  const SInt16 masters = nummastersprds();
  for (SInt16 i = 2; i <= masters && i > 0; ++i) {
    unsigned char full[256] = {0};
    getfullmastername(i, full);
    if (full[0] == name[0] && std::memcmp(full + 1, name + 1, full[0]) == 0) return SInt16(i - 2);
  }
  return -1;
}

// ---- sizes and rectangles -----------------------------------------------------

bool getpagesize(fixedpoint* size) {
  if (size == nullptr) return false;
  *size = fixedpoint{0, 0};
  const DocRef doc = QZCurrentDocRef();
  const SInt32 width = QZCall<qzslot::docmeasure3_pagewidth>(doc, &size->h);
  const SInt32 height = QZCall<qzslot::docmeasure4_pageheight>(doc, &size->v);
  return width == 0 && height == 0;
}

bool getpagesize(CPoint& size) {
  fixedpoint fixedSize{0, 0};
  if (!getpagesize(&fixedSize)) return false;
  size = CPoint(Fix2X(fixedSize.h), Fix2X(fixedSize.v));
  return true;
}

bool getspreadsize(fixedpoint* size) {
  if (size == nullptr) return false;
  *size = fixedpoint{0, 0};
  const DocRef doc = QZCurrentDocRef();
  const SInt32 width = QZCall<qzslot::docmeasure1_spreadwidth>(doc, &size->h);
  const SInt32 height = QZCall<qzslot::docmeasure2_spreadheight>(doc, &size->v);
  if (width != 0 || height != 0) return false;
  // The host's spread size has 2.5 points of margin each way.
  constexpr UInt32 kMargin = 0x28000;
  size->h = Fixed(UInt32(size->h) - kMargin);
  size->v = Fixed(UInt32(size->v) - kMargin);
  return true;
}

bool get1spreadsize(SInt16 spread, fixedpoint* size) {
  if (size == nullptr) return false;
  *size = fixedpoint{0, 0};
  if (!HaveDocument()) return false;
  if (spread == 0) return getspreadsize(size);
  const SInt16 pages = getpagesonspread(spread);
  fixedpoint page{0, 0};
  getpagesize(&page);
  size->h = FixMul(Fixed(UInt32(UInt16(pages)) << 16), page.h);
  size->v = page.v;
  return true;
}

bool getpagefrect(SInt16 page, fixedrect* r) {
  if (r == nullptr) return false;
  fixedpoint size{0, 0};
  if (!getpagesize(&size)) return false;
  *r = fixedrect{0, 0, size.v, size.h};
  pagenumdata record{};
  if (!PageRecord(page, &record)) return false;
  return QZCall<qzslot::spread9_placepage>(QZCurrentDocRef(), &record, r) == 0;
}

bool getpasteboardrect(fixedrect* r) {
  if (r == nullptr) return false;
  *r = fixedrect{0, 0, 0, 0};
  QZCall<qzslot::fixedrect1_set>(r, 0, 0, 0, 0);
  fixedpoint size{0, 0};
  if (!getspreadsize(&size)) return false;
  r->bottom = size.v;
  r->right = size.h;
  return true;
}

// ---- navigation and the boxes of a spread ---------------------------------------

SInt16 gotospread(SInt16 spread) {
  if (ShowsMasters()) return SInt16(gotomaster(SInt16(spread - 2)));
  const SInt16 pages = getnumberofpages();
  for (SInt16 p = 1; p <= pages && p > 0; ++p) {
    if (getspread(p) == spread) return SInt16(gotopage(p));
  }
  return pages;
}

bool safegotopage(SInt16 page, bool redraw) {
  CSavePort port;
  CQZSaveCurDoc document;
  if (mysetcurdoc() < 0 || ShowsMasters()) return false;
  SelectCurrentDocument();
  const bool shown = gotopage(page) != 0;
  if (redraw) {
    // The window's controls are its scroll bars and grow box along the right
    // and bottom edges of its port: that area is drawn again.
    WindowRef window = static_cast<WindowRef>(GetCurrentDocumentWindowPtr());
    if (window != nullptr && IsValidWindowPtr(window)) {
      Rect r;
      GetWindowPortBounds(window, &r);
      const Rect right = {r.top, SInt16(r.right - 15), r.bottom, r.right};
      const Rect bottom = {SInt16(r.bottom - 15), r.left, r.bottom, r.right};
      InvalWindowRect(window, &right);
      InvalWindowRect(window, &bottom);
    }
  }
  return shown;
}

SInt16 getnextsectionstart(SInt16 page) {
  if (!HaveDocument()) return 0;
  const SInt32 pages = getnumberofpages();
  SInt32 counter = 1;
  while (counter <= pages) {
    const std::vector<bool> flags = SectionFlags(getspread(SInt16(counter)));
    if (flags.empty()) {
      // A page whose spread has no spread box is passed over.
      ++counter;
      continue;
    }
    for (bool starts : flags) {
      if (starts && counter > page) return SInt16(counter);
      ++counter;
    }
  }
  return 0;
}

SInt16 getprevsectionstart(SInt16 page) {
  if (!HaveDocument()) return 0;
  SInt32 counter = getnumberofpages();
  while (counter >= 1) {
    const std::vector<bool> flags = SectionFlags(getspread(SInt16(counter)));
    if (flags.empty()) {
      --counter;
      continue;
    }
    for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
      if (*it && counter < page) return SInt16(counter);
      --counter;
    }
  }
  // No section starts before the page: the document's first page begins
  // it, unless the page is that first page.
  return page == 1 ? 0 : 1;
}

SInt16 itemsonspread(SInt16 spread, bool all, bool offPage) {
  CSavePort port;
  CQZSaveCurDoc document;
  if (mysetcurdoc() < 0 || spread == 0) return 0;
  const SInt16 flag = all ? 1 : 0;
  SInt32 count = 0;
  std::set<SInt32> seen;
  for (SInt32 box = firstbox(spread, flag); box != 0; box = QZCall<qzslot::box8_nextbox>(box, flag)) {
    // An item order that comes back on itself ends the walk.
    if (!seen.insert(box).second) break;
    if (!offPage) {
      pagenumdata record{};
      QZCall<qzslot::qzbox7_pagerec>(box, 0, &record);
      if (record.page > kLastPageValue) continue;
    }
    if (!all && getanchorstate(box) == 2) continue;
    ++count;
  }
  return count > 32767 ? SInt16(32767) : SInt16(count);
}

void selectallitemsonspread(SInt16 spread) {
  if (!HaveDocument() || spread <= 0) return;
  QZCall<qzslot::box21_anchorvalue>(0);
  std::set<SInt32> ids;
  std::set<SInt32> seen;
  for (SInt32 box = firstbox(spread, 1); box != 0; box = QZCall<qzslot::box8_nextbox>(box, 1)) {
    if (!seen.insert(box).second) break;
    if (QZCall<qzslot::info13_groupof>(box) != 0) ids.insert(getmaingrpbox(box));
    else ids.insert(box);
  }
  if (ids.size() == 1) {
    QZCall<qzslot::box21_anchorvalue>(*ids.begin());
  } else if (ids.size() > 1) {
    QZCall<qzslot::group5_beginselect>(getsprdbox(spread));
    SInt32 last = *ids.rbegin();
    for (SInt32 id : ids) addtogroup(id, SInt16(id == last ? 1 : 0));
  }
}

}  // namespace qzutil
