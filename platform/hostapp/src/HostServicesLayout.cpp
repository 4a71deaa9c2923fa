// Host services of pages, spreads, stacking order, groups, text chains and anchored items.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostState.h"
#include "hostapp/Render.h"
#include "toolbox/Memory.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNoDocErr = -1;
constexpr SInt32 kNotFound = -1;
// The opcode of an anchored item in a story's text.
constexpr SInt16 kAnchorOpcode = 1;


// The spread number the model uses for spread `spread` as the view counts
// it: master spreads while the view shows master pages.
int ViewSpread(const Document& d, int spread) { return d.view.showMaster ? -spread : spread; }

// ---- pages and spreads ------------------------------------------------------------

SInt32 PageCount(QZHost& h, DocRef ref, SInt16* count) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || count == nullptr) return d ? kParamErr : kNoDocErr;
  *count = SInt16(std::min(d->PageCount(), 32767));
  return 0;
}

SInt32 SpreadCount(QZHost& h, DocRef ref, SInt16* count) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || count == nullptr) return d ? kParamErr : kNoDocErr;
  *count = SInt16(std::min<size_t>(d->spreads.size(), 32767));
  return 0;
}

// The record of an absolute page: master pages come first, then the
// document's pages.  Master spreads are numbered from 1 like document
// spreads; the record's page number of a master page is its absolute number.
SInt32 PageRecordOf(QZHost& h, DocRef ref, SInt16 page, pagenumdata* out) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || out == nullptr) return d ? kParamErr : kNoDocErr;
  if (page < 1) return kParamErr;
  int n = page;
  for (size_t s = 0; s < d->masters.size(); ++s) {
    const int pages = int(d->masters[s].pages.size());
    if (n <= pages) {
      *out = pagenumdata{};
      out->spread = SInt16(s + 1);
      out->place = SInt16(n - 1);
      out->pages = SInt16(pages);
      out->page = page;
      out->master = 0;
      return 0;
    }
    n -= pages;
  }
  int spread = 0, place = 0;
  if (!d->PageLocation(n, &spread, &place)) return kParamErr;
  const Spread& s = d->spreads[size_t(spread - 1)];
  *out = pagenumdata{};
  out->spread = SInt16(spread);
  out->place = SInt16(place);
  out->pages = SInt16(s.pages.size());
  out->page = SInt16(n);
  out->master = s.pages[size_t(place)].master;
  return 0;
}

SInt32 PlacePage(QZHost& h, DocRef ref, const pagenumdata* page, fixedrect* r) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || page == nullptr || r == nullptr) return d ? kParamErr : kNoDocErr;
  if (page->place < 0 || page->place >= 16) return kParamErr;
  const Fixed shift = ToFixed(page->place * d->pageWidth);
  r->left = Fixed(UInt32(r->left) + UInt32(shift));
  r->right = Fixed(UInt32(r->right) + UInt32(shift));
  return 0;
}

// The widest spread of the view's kind, in points.
double SpreadWidth(const Document& d) {
  size_t widest = 1;
  for (const Spread& s : d.view.showMaster ? d.masters : d.spreads) widest = std::max(widest, s.pages.size());
  return double(widest) * d.pageWidth;
}

template <int kWhat>
SInt32 Measure(QZHost& h, DocRef ref, Fixed* value) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || value == nullptr) return d ? kParamErr : kNoDocErr;
  switch (kWhat) {
    case 1: *value = ToFixed(SpreadWidth(*d)); break;
    case 2: *value = ToFixed(d->pageHeight); break;
    case 3: *value = ToFixed(d->pageWidth); break;
    default: *value = ToFixed(d->pageHeight); break;
  }
  return 0;
}

// ---- item order ---------------------------------------------------------------------

// Whether a walk with `flag` visits the item: flag 0 passes over group
// members.
bool Visits(const Document& d, SInt32 id, SInt16 flag) { return flag != 0 || d.GroupOf(id) == 0; }

SInt32 Step(QZHost& h, SInt32 item, SInt16 flag, int direction) {
  Item* it = nullptr;
  Document* d = DocOfItem(h, item, &it);
  if (d == nullptr) return 0;
  const Spread* s = d->SpreadAt(d->SpreadOf(item));
  if (s == nullptr) return 0;
  const auto at = std::find(s->items.begin(), s->items.end(), item);
  if (at == s->items.end()) return 0;
  SInt64 i = SInt64(at - s->items.begin());
  for (i += direction; i >= 0 && i < SInt64(s->items.size()); i += direction) {
    const SInt32 id = s->items[size_t(i)];
    if (Visits(*d, id, flag)) return id;
  }
  return 0;
}

SInt32 NextBox(QZHost& h, SInt32 item, SInt16 flag) { return Step(h, item, flag, +1); }
SInt32 PrevBox(QZHost& h, SInt32 item, SInt16 flag) { return Step(h, item, flag, -1); }

SInt32 LastBox(QZHost& h, SInt32, SInt16 spread) {
  Document* d = h.CurrentDocument();
  if (d == nullptr) return 0;
  const Spread* s = d->SpreadAt(ViewSpread(*d, spread));
  return (s == nullptr || s->items.empty()) ? 0 : s->items.back();
}

// Invalidating an item on screen: the headless host has nothing to redraw
// until the view is rendered again, so the call is only checked and traced.
SInt32 Invalidate(QZHost& h, SInt32 box, SInt16, SInt16) {
  Item* item = nullptr;
  return DocOfItem(h, box, &item) ? 0 : kNotFound;
}

// ---- memory -------------------------------------------------------------------------

SInt32 CopyHandle(QZHost&, Handle from, Handle to) {
  if (from == nullptr || to == nullptr || !IsHandleValid(from) || !IsHandleValid(to)) return kParamErr;
  if (from == to) return 0;
  const Size size = GetHandleSize(from);
  if (size < 0 || (size > 0 && *from == nullptr)) return kParamErr;
  SetHandleSize(to, size);
  if (MemError() != noErr) return MemError();
  if (size > 0) std::memcpy(*to, *from, size_t(size));
  return 0;
}

// ---- anchored items ---------------------------------------------------------------

// The story behind a text handle the host gave out.
const Story* StoryOfText(QZHost& h, Handle text) {
  auto it = h.state().texts.find(text);
  if (it == h.state().texts.end() || it->second.story == 0) return nullptr;
  const Document* d = h.DocumentByID(it->second.doc);
  return d ? d->FindStory(it->second.story) : nullptr;
}

// The text box showing an anchored item's anchor: the box the anchor names,
// else the box whose share of the story's flowed text holds it, else the
// story's first box.
SInt32 AnchorTextBox(QZHost& h, SInt32 item) {
  Item* it = nullptr;
  Document* d = DocOfItem(h, item, &it);
  if (d == nullptr || it->anchored == 0) return 0;
  const Story* story = nullptr;
  const Anchor* anchor = d->AnchorOf(item, &story);
  if (anchor == nullptr) return 0;
  if (anchor->box == 0) {
    Renderer renderer(*d);
    for (const Renderer::TextSpan& span : renderer.FlowStory(story->id))
      if (anchor->at >= span.first && anchor->at < span.end) return span.box;
  }
  return Document::AnchorBox(*story, *anchor);
}

SInt32 AnchoredItem(QZHost& h, Handle text, SInt32 position, SInt32 box) {
  const Story* s = StoryOfText(h, text);
  if (s == nullptr) return 0;
  if (box != 0 && std::find(s->boxes.begin(), s->boxes.end(), box) == s->boxes.end()) return 0;
  for (const Anchor& a : s->anchors)
    if (position >= a.at && SInt64(position) < SInt64(a.at) + 3) return a.item;
  return 0;
}

// Finds the next hidden opcode of a story's text at or after *pos and before
// `limit`: *pos receives its offset, or -1 when there is none.  The
// stand-in's stories hold anchors (opcode 1) and nothing else.
SInt32 FindOpcode(QZHost& h, Handle text, SInt32* pos, SInt32 limit, SInt32, SInt32*, SInt16 code, SInt32,
                  UInt8* found) {
  if (found) *found = 0;
  const Story* s = StoryOfText(h, text);
  if (s == nullptr) return kNotFound;
  if (pos == nullptr) return kParamErr;
  const SInt64 end = std::min<SInt64>(limit, SInt64(s->text.size()));
  const SInt32 from = std::max<SInt32>(*pos, 0);
  *pos = -1;
  if (code != kAnchorOpcode) return 0;
  for (const Anchor& a : s->anchors) {
    if (a.at < from || a.at >= end) continue;
    *pos = a.at;
    if (found) *found = 1;
    break;
  }
  return 0;
}

}  // namespace

void AddLayoutServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<page9_pagecount, PageCount>();
  t.Add<page20_pagerecord, PageRecordOf>();
  t.Add<spread3_spreadcount, SpreadCount>();
  t.Add<spread9_placepage, PlacePage>();
  t.Add<docmeasure1_spreadwidth, Measure<1>>();
  t.Add<docmeasure2_spreadheight, Measure<2>>();
  t.Add<docmeasure3_pagewidth, Measure<3>>();
  t.Add<docmeasure4_pageheight, Measure<4>>();
  t.Add<box1_invalidate, Invalidate>();
  t.Add<box7_lastbox, LastBox>();
  t.Add<box8_nextbox, NextBox>();
  t.Add<box9_prevbox, PrevBox>();
  t.Add<memory1_copyhandle, CopyHandle>();
  t.Add<anch1_textbox, AnchorTextBox>();
  t.Add<anch4_anchoreditem, AnchoredItem>();
  // Registered after the text services: this search knows the anchors.
  t.Add<hidden6_findopcode, FindOpcode>();
}

}  // namespace hostapp
