// Host services the page items of the module use beyond the box records:
// the blend record of a box, further kind tests, the stop of the downward
// walk, bringing a box up to date, making it current, the menu refresh and
// the inverse of a box's matrix.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "HostState.h"

namespace hostapp {

namespace {

using qzslot::QZBlendRec;

constexpr SInt32 kNotFound = -1;
constexpr SInt32 kParamErr = -50;

// Boxes and the page are one point apart (the host's page coordinates).
constexpr double kPageShift = 1.0;

void BlendToRecord(const Blend& b, QZBlendRec* r) {
  std::memset(r, 0, sizeof *r);
  r->tag = b.tag;
  r->style = b.style;
  r->variant = b.variant;
  r->word8 = b.word8;
  r->angle = ToFixed(b.angle);
  r->long14 = b.long14;
  r->shade = ToFixed(b.shade);
  r->fixed22 = ToFixed(b.fixed22);
  r->color = b.color;
  r->word28 = b.word28;
  std::memcpy(r->host, b.host.data(), sizeof r->host);
}

Blend RecordToBlend(const Document& d, const QZBlendRec& r) {
  Blend b;
  b.tag = r.tag;
  b.style = r.style;
  b.variant = r.variant;
  b.word8 = r.word8;
  b.angle = FromFixed(r.angle);
  b.long14 = r.long14;
  b.shade = std::clamp(FromFixed(r.shade), 0.0, 1.0);
  b.fixed22 = FromFixed(r.fixed22);
  // A colour the document does not have becomes black, as for the other
  // colours of a record.
  b.color = d.FindColour(r.color) ? r.color : SInt16(kColorBlack);
  b.word28 = r.word28;
  std::memcpy(b.host.data(), r.host, sizeof r.host);
  return b;
}

SInt32 GetBlend(QZHost& h, SInt32 box, QZBlendRec* rec) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr || rec == nullptr) return kParamErr;
  if (!item->blend) return kNotFound;
  BlendToRecord(*item->blend, rec);
  return 0;
}

SInt32 SetBlend(QZHost& h, SInt32 box, const QZBlendRec* rec) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) return kNotFound;
  if (item->kind == ItemKind::Line || item->kind == ItemKind::Group) return kParamErr;
  std::optional<Blend> next;
  if (rec != nullptr) next = RecordToBlend(*d, *rec);
  if (next != item->blend) {
    item->blend = next;
    d->MarkChanged(3);
  }
  return 0;
}

// No module of this host makes boxes of its own.
SInt32 IsUserBox(QZHost&, SInt32) { return 0; }

// A box without content: a picture box that holds no picture.
SInt32 IsGraphicBox(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr) return 0;
  return (item->kind == ItemKind::Picture && item->picture.file.empty()) ? 1 : 0;
}

// The walk down never stops early here: every item may be passed.
SInt32 StopBackward(QZHost&, SInt32) { return 0; }

SInt32 UpdateBox(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  return DocOfItem(h, box, &item) == nullptr ? kNotFound : 0;
}

SInt32 MakeCurrent(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  SInt16 doc = -1;
  Document* d = DocOfItem(h, box, &item, &doc);
  if (d == nullptr) return kNotFound;
  if (doc != h.CurrentDocumentID()) h.SetCurrentDocument(doc);
  d->selection = {box};
  return 0;
}

SInt32 RefreshMenus(QZHost&, SInt32) { return 0; }

std::map<std::tuple<const QZHost*, SInt32>, xform>& Inverses() {
  static std::map<std::tuple<const QZHost*, SInt32>, xform> inverses;
  return inverses;
}

xform* InverseBoxMatrix(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr) return nullptr;
  // The box's matrix in page coordinates, as geometry13 hands it out.
  const Affine m = Affine{1, 0, 0, 1, -kPageShift, -kPageShift}.Then(ItemMatrix(*item)).Then(
      Affine{1, 0, 0, 1, kPageShift, kPageShift});
  const double det = m.a * m.d - m.b * m.c;
  if (!(std::fabs(det) > 1e-12)) return nullptr;
  Affine inv;
  inv.a = m.d / det;
  inv.b = -m.b / det;
  inv.c = -m.c / det;
  inv.d = m.a / det;
  inv.tx = -(inv.a * m.tx + inv.c * m.ty);
  inv.ty = -(inv.b * m.tx + inv.d * m.ty);
  xform& x = Inverses()[std::make_tuple(&h, box)];
  x = xform{kQZXformGeneral, ToFixed(inv.a), ToFixed(inv.b), ToFixed(inv.c), ToFixed(inv.d), ToFixed(inv.tx),
            ToFixed(inv.ty)};
  return &x;
}

// The item behind a picture view.
Item* ViewItem(QZHost& h, PictureViewRef view, Document** doc) {
  // Picture views are references of this kind (as the picture services
  // hand them out).
  constexpr int kPictureViewKind = 8;
  const RefKey* key = h.state().FindRef(view);
  if (key == nullptr || key->kind != kPictureViewKind) return nullptr;
  Item* item = nullptr;
  *doc = DocOfItem(h, key->item, &item);
  return *doc ? item : nullptr;
}

template <class Get>
SInt32 GetColourOf(QZHost& h, PictureViewRef view, SInt16* out, Get get) {
  Document* d = nullptr;
  Item* item = ViewItem(h, view, &d);
  if (item == nullptr || out == nullptr) return kNotFound;
  *out = get(*item).color;
  return 0;
}

template <class Get>
SInt32 SetColourOf(QZHost& h, PictureViewRef view, SInt16 color, Get get) {
  Document* d = nullptr;
  Item* item = ViewItem(h, view, &d);
  if (item == nullptr || d->FindColour(color) == nullptr) return kNotFound;
  if (get(*item).color != color) {
    get(*item).color = color;
    d->MarkChanged(3);
  }
  return 0;
}

template <class Get>
SInt32 GetShadeOf(QZHost& h, PictureViewRef view, Fixed* out, Get get) {
  Document* d = nullptr;
  Item* item = ViewItem(h, view, &d);
  if (item == nullptr || out == nullptr) return kNotFound;
  *out = ToFixed(get(*item));
  return 0;
}

template <class Get>
SInt32 SetShadeOf(QZHost& h, PictureViewRef view, Fixed shade, Get get) {
  Document* d = nullptr;
  Item* item = ViewItem(h, view, &d);
  if (item == nullptr) return kNotFound;
  const double value = std::clamp(FromFixed(shade), 0.0, 1.0);
  if (get(*item) != value) {
    get(*item) = value;
    d->MarkChanged(3);
  }
  return 0;
}

Paint& PicturePaint(Item& i) { return i.picture.paint; }
Paint& Background(Item& i) { return i.background; }
double& PictureShade(Item& i) { return i.picture.paint.shade; }
double& BackgroundShade(Item& i) { return i.background.shade; }

SInt32 PicColour(QZHost& h, PictureViewRef v, SInt16* out) { return GetColourOf(h, v, out, PicturePaint); }
SInt32 SetPicColour(QZHost& h, PictureViewRef v, SInt16 c) { return SetColourOf(h, v, c, PicturePaint); }
SInt32 PicShade(QZHost& h, PictureViewRef v, Fixed* out) { return GetShadeOf(h, v, out, PictureShade); }
SInt32 SetPicShade(QZHost& h, PictureViewRef v, Fixed s) { return SetShadeOf(h, v, s, PictureShade); }
SInt32 BgColour(QZHost& h, PictureViewRef v, SInt16* out) { return GetColourOf(h, v, out, Background); }
SInt32 SetBgColour(QZHost& h, PictureViewRef v, SInt16 c) { return SetColourOf(h, v, c, Background); }
SInt32 BgShade(QZHost& h, PictureViewRef v, Fixed* out) { return GetShadeOf(h, v, out, BackgroundShade); }
SInt32 SetBgShade(QZHost& h, PictureViewRef v, Fixed s) { return SetShadeOf(h, v, s, BackgroundShade); }
// Backgrounds of this host are opaque.
SInt32 BgOpacity(QZHost& h, PictureViewRef v, Fixed* out) {
  Document* d = nullptr;
  if (ViewItem(h, v, &d) == nullptr || out == nullptr) return kNotFound;
  *out = 0x10000;
  return 0;
}
SInt32 SetBgOpacity(QZHost& h, PictureViewRef v, Fixed) {
  Document* d = nullptr;
  return ViewItem(h, v, &d) == nullptr ? kNotFound : 0;
}

}  // namespace

void AddPageItemServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<boxfields1_getblend, GetBlend>();
  t.Add<boxfields2_setblend, SetBlend>();
  t.Add<info8_isuserbox, IsUserBox>();
  t.Add<info9_isgraphicbox, IsGraphicBox>();
  t.Add<info14_stopbackward, StopBackward>();
  t.Add<qzbox20_updatebox, UpdateBox>();
  t.Add<box3_makecurrent, MakeCurrent>();
  t.Add<menu3_refresh, RefreshMenus>();
  t.Add<geometry14_inverseboxmatrix, InverseBoxMatrix>();
  t.Add<picture140_color, PicColour>();
  t.Add<picture141_setcolor, SetPicColour>();
  t.Add<picture142_shade, PicShade>();
  t.Add<picture143_setshade, SetPicShade>();
  t.Add<picture144_bgcolor, BgColour>();
  t.Add<picture145_setbgcolor, SetBgColour>();
  t.Add<picture146_bgshade, BgShade>();
  t.Add<picture147_setbgshade, SetBgShade>();
  t.Add<picture148_bgopacity, BgOpacity>();
  t.Add<picture149_setbgopacity, SetBgOpacity>();
}

}  // namespace hostapp
