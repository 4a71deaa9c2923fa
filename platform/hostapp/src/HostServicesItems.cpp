// Host services over page items: box records read, written and released,
// stacking order, selection, groups, pictures, colours and the collections
// of per-item data (slugs).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "HostImages.h"
#include "HostShapes.h"
#include "HostState.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Quickdraw.h"

namespace hostapp {

namespace {

constexpr SInt32 kParamErr = -50;
constexpr SInt32 kNotFound = -1;


UInt8 ShapeCode(const Item& item) {
  switch (item.shape) {
    case Shape::Rectangle: return kQZShapeRectangle;
    case Shape::Rounded: return kQZShapeRounded;
    case Shape::Oval: return kQZShapeOval;
    case Shape::Polygon: return kQZShapePolygon;
    case Shape::Bezier: return kQZShapeBezier;
    // A line counts as orthogonal only when its ends agree exactly in x or y: (10, 20) to (90, 20)
    // does, while (10, 20) to (90, 20.5) is a straight line. The code follows the geometry, so
    // moving one end can change it.
    case Shape::Line: return item.start.x == item.end.x || item.start.y == item.end.y ? kQZShapeOrthogonalLine
                                                                                      : kQZShapeStraightLine;
    case Shape::BezierLine: return kQZShapeBezierLine;
  }
  return kQZShapeRectangle;
}

UInt8 BoxType(const Item& item) {
  switch (item.kind) {
    case ItemKind::Picture: return kQZBoxTypePicture;
    case ItemKind::Text: return kQZBoxTypeText;
    case ItemKind::Line: return kQZBoxTypeNone;
    case ItemKind::Group: return kQZBoxTypeGroup;
  }
  return kQZBoxTypeNone;
}

// The shape record of a polygon or Bezier item's outline: its points in
// spread coordinates, before the item's matrix (HostShapes.h).
// The outline a record carries for polygon and Bezier items is in the host's
// page coordinates, one point right of and below spread coordinates, as the
// other outlines and bounds the host answers.
Handle NewShapeHandle(const Item& item) {
  HostShape outline = RecordOutline(item);
  // 0x10000 is 1.0 in 16.16: a point at (10, 20) is recorded at (11, 21).
  OffsetShape(outline, 0x10000, 0x10000);
  return NewShapeRecord(outline);
}

// Serves both records of a box. As runaround it also allocates an empty path handle, which then
// belongs to the record and is released by DisposeRecord. As clipping record it says through its
// mode whether the picture is cut to its box, which RecordToItem reads back as a mode other than
// 0.
void FillRunaround(const Runaround& r, bool clip, bool clipToBox, runaroundinfo* out) {
  *out = runaroundinfo{};
  out->mode = clip ? (clipToBox ? kQZClipItem : 0) : r.mode;
  out->edge = r.outsideOnly ? 0 : 1;
  out->invert = r.invert ? 1 : 0;
  out->outsets = fixedrect{ToFixed(r.outsets[0]), ToFixed(r.outsets[1]), ToFixed(r.outsets[2]), ToFixed(r.outsets[3])};
  out->flags = r.restrictToBox ? 0 : kQZRunaroundNotRestricted;
  // The documents hold no clipping paths of their own: a picture box's
  // clipping record carries none (a null path), as a box without a path
  // does; an empty shape there would clip the whole picture away.
  out->path = clip ? nullptr : NewHandleClear(Size(sizeof(tag_shape)));
}

// Size of a picture file in points (cached by path); false when it cannot be
// read.
bool PictureSize(QZHost& h, const Document& d, const Picture& pic, double* w, double* hgt) {
  // One cache per thread, so no lock is needed. A size is read once per path and kept for the life
  // of the thread; a failed read is not kept, so a picture that appears later is found at the next
  // call.
  static thread_local std::map<std::string, std::pair<double, double>> sSizes;
  if (pic.file.empty()) return false;
  const std::string path = d.ResolvePicturePath(pic.file);
  auto it = sSizes.find(path);
  if (it == sSizes.end()) {
    try {
      const PictureGeometry g = ReadPictureGeometry(path);
      it = sSizes.emplace(path, std::make_pair(g.WidthPoints(), g.HeightPoints())).first;
    } catch (const PictureError& e) {
      h.Trace().Add("host.picture(" + path + ") = " + e.what());
      return false;
    }
  }
  *w = it->second.first;
  *hgt = it->second.second;
  return true;
}

constexpr size_t kPageEntriesHeader = 2;
constexpr size_t kPageEntrySize = 100;
// Counted from the start of an entry, and the entries begin after the 2-byte header: the first
// page's flag is byte 38 of the data, the second page's byte 138.
constexpr size_t kSectionFlagInEntry = 36;

// Fills just the fields a spread has, so the caller must clear the record and set its id first, as
// ReadRecord does. The bounds run from the spread's corner over its pages side by side: two pages
// of 612 points give a right edge of 1224.
void SpreadToRecord(const Document& d, int spread, BOX* r) {
  const Spread* s = d.SpreadAt(spread);
  const size_t pages = s ? s->pages.size() : 0;
  r->boxtype = kQZBoxTypeSpread;
  r->shapekind = kQZShapeRectangle;
  r->outline.bounds = fixedrect{0, 0, ToFixed(d.pageHeight), ToFixed(double(pages) * d.pageWidth)};
  r->shade = 0x10000;
  r->matrix.kind = kQZXformGeneral;
  r->matrix.a = r->matrix.d = 0x10000;
  // The page entries of the spread: the number of pages, then one entry of
  // 100 bytes per page (its position record first, 2 bytes in; the byte
  // 38 bytes into the data is above 0 when the page starts a section).
  r->info = NewHandleClear(Size(kPageEntriesHeader + std::max<size_t>(pages, 1) * kPageEntrySize));
  if (r->info != nullptr) {
    UInt8* data = reinterpret_cast<UInt8*>(*r->info);
    const SInt16 count = SInt16(pages);
    std::memcpy(data, &count, sizeof count);
    for (size_t p = 0; p < pages; ++p) {
      UInt8* entry = data + kPageEntriesHeader + p * kPageEntrySize;
      pagenumdata e{};
      e.spread = SInt16(spread);
      e.place = SInt16(p);
      e.pages = SInt16(pages);
      e.page = SInt16(d.PageNumber(spread, int(p)));
      e.master = s->pages[p].master;
      // Copied as bytes because the entries start 2 bytes into the data and need not be aligned
      // for the record type.
      std::memcpy(entry, &e, sizeof e);
      entry[kSectionFlagInEntry] = s->pages[p].sectionStart ? 1 : 0;
    }
  }
}

// Fills a record from an item; RecordToItem is the way back, and a field packed here must be
// unpacked there. The record is cleared without releasing handles an earlier read left in it, so
// those must go through DisposeRecord before. The new record owns the runaround path, the shape
// handle of a polygon or Bezier outline, and the picture's info.
void ItemToRecord(QZHost& h, const Document& d, const Item& item, BOX* r) {
  *r = BOX{};
  r->id = item.id;
  // No colour is not written as a colour: the record gets a flag here and colour 0 further down,
  // and PaintColour turns the flag back into kColorNone. The frame and its gap do the same with
  // their own flags.
  if (item.background.color == kColorNone) r->flags |= kQZBoxTransparent;
  if (item.locked) r->flags |= kQZBoxLocked;
  if (item.note) r->flags |= kQZBoxNote;
  if (item.suppressPrint) r->flags |= kQZBoxNoPrint;
  r->angle = ToFixed(item.angle);
  r->skew = ToFixed(item.skew);
  r->anchored = item.anchored;
  // Just the two anchor bits are taken from the item, so that a stray bit does not pass for
  // another flag of this byte. The horizontal flip shares it, while the vertical one sits in
  // flags39.
  r->flags38 = UInt8(item.anchorFlags & (kQZAnchorKind | kQZAnchorAligned));
  if (item.flipH) r->flags38 |= kQZFlipHorizontal;
  if (item.flipV) r->flags39 |= kQZFlipVertical;
  if (item.tablePart != kTableNone) r->flags39 |= kQZTablePart;
  if (item.tablePart == kTableCell) r->tablelink = item.table != 0 ? item.table : item.id;
  r->boxtype = BoxType(item);
  r->shapekind = ShapeCode(item);
  r->frame.width = ToFixed(item.frame.width);
  if (item.frame.paint.color == kColorNone) r->frame.flags |= kQZFrameColorNone;
  if (item.frame.gap.color == kColorNone) r->frame.flags |= kQZFrameGapNone;
  r->frame.style = item.frame.style;
  r->frame.flags = UInt8(r->frame.flags | ((item.frame.caps & 0x0F) << 2));
  r->frame.shade = ToFixed(item.frame.paint.shade);
  r->frame.color = item.frame.paint.color == kColorNone ? 0 : item.frame.paint.color;
  r->frame.gapshade = ToFixed(item.frame.gap.shade);
  r->frame.gapcolor = item.frame.gap.color == kColorNone ? 0 : item.frame.gap.color;
  FillRunaround(item.runaround, false, false, &r->runaround);
  switch (item.shape) {
    case Shape::Line:
      r->outline.line.start = fixedpoint{ToFixed(item.start.y), ToFixed(item.start.x)};
      r->outline.line.end = fixedpoint{ToFixed(item.end.y), ToFixed(item.end.x)};
      break;
    case Shape::Polygon:
    case Shape::Bezier:
    case Shape::BezierLine:
      r->outline.shape = reinterpret_cast<QZShapeHandle>(NewShapeHandle(item));
      break;
    default: {
      // A group's rectangle is worked out by VisualBounds and not read from the bounds of the
      // group item.
      const RectD b = item.kind == ItemKind::Group ? d.VisualBounds(item.id) : item.bounds;
      r->outline.bounds = fixedrect{ToFixed(b.top), ToFixed(b.left), ToFixed(b.bottom), ToFixed(b.right)};
    }
  }
  // The record holds the diameter, so a radius of 6 is written as 12. The next field has its sign
  // turned, and RecordToItem undoes both.
  r->cornerdiameter = ToFixed(2 * item.cornerRadius);
  r->anchoroffset = ToFixed(-item.anchorOffset);
  r->shade = ToFixed(item.background.shade);
  r->color = item.background.color == kColorNone ? 0 : item.background.color;
  // Worked out from the item by ItemMatrix. RecordToItem does not read it, so a module that
  // changes the matrix in a record does not move the item.
  const Affine m = ItemMatrix(item);
  r->matrix = xform{kQZXformGeneral, ToFixed(m.a), ToFixed(m.b), ToFixed(m.c), ToFixed(m.d), ToFixed(m.tx), ToFixed(m.ty)};
  if (item.kind == ItemKind::Picture) {
    const Picture& p = item.picture;
    if (p.greeked) r->picflags |= kQZPictureGreeked;
    if (p.suppressPrint) r->picflags |= kQZPictureNoPrint;
    r->imagekind = p.file.empty() ? p.imageKind : RecordedPictureKind(d.ResolvePicturePath(p.file), p);
    double w = 0, ht = 0;
    if (PictureSize(h, d, p, &w, &ht)) {
      // Whole points, held to 1 through 32767: a picture 0.3 points high gets 1 and not an empty
      // rectangle, and a huge one does not overflow SInt16.
      r->picture.bounds = Rect{0, 0, SInt16(std::clamp(std::lround(ht), 1L, 32767L)),
                               SInt16(std::clamp(std::lround(w), 1L, 32767L))};
    }
    // The picture's information comes with every picture whose file is
    // there, also one the host cannot draw itself.
    if (!p.file.empty() && access(d.ResolvePicturePath(p.file).c_str(), R_OK) == 0) r->info = NewPictureInfo(h, d, p);
    // The information carries the picture's bounds at byte 10.
    if (r->info != nullptr && w > 0 && ht > 0) {
      const fixedrect bounds{0, 0, ToFixed(ht), ToFixed(w)};
      std::memcpy(*r->info + 10, &bounds, sizeof bounds);
    }
    r->picture.color = p.paint.color == kColorNone ? 0 : p.paint.color;
    r->picture.shade = ToFixed(p.paint.shade);
    r->picture.angle = ToFixed(p.angle);
    r->picture.skew = ToFixed(p.skew);
    r->picture.offseth = ToFixed(p.offsetX);
    r->picture.offsetv = ToFixed(p.offsetY);
    r->picture.scaleh = ToFixed(p.scaleX);
    r->picture.scalev = ToFixed(p.scaleY);
    r->picture.factorh = r->picture.factorv = 0x10000;
  }
  if (item.kind == ItemKind::Text) {
    const TextFrame& t = item.text;
    // The record keeps them in the order top, left, right, bottom.
    r->text.insets[0] = ToFixed(t.insets[0]);
    r->text.insets[1] = ToFixed(t.insets[1]);
    // Items keep bottom at index 2 and right at index 3, hence the crossed indices.
    r->text.insets[2] = ToFixed(t.insets[3]);
    r->text.insets[3] = ToFixed(t.insets[2]);
    const bool differ = !(t.insets[0] == t.insets[1] && t.insets[1] == t.insets[2] && t.insets[2] == t.insets[3]);
    if (differ) r->textflags |= kQZTextInsetsDiffer;
    r->text.insetsdiffer = differ ? 1 : 0;
    r->text.valign = t.valign;
    r->text.angle = ToFixed(t.angle);
    r->text.skew = ToFixed(t.skew);
    r->text.columns = t.columns;
    r->text.gutter = ToFixed(t.gutter);
    r->text.flags392 = t.textFlags;
    r->text.valignmax = ToFixed(t.valignMax);
    r->text.firstbaseline = ToFixed(t.firstBaseline);
  }
  FillRunaround(item.runaround, true, item.picture.clipToBox, &r->clip);
}

bool FiniteFixedRect(const fixedrect& f) { return f.bottom > f.top && f.right > f.left; }

SInt16 PaintColour(const Document& d, SInt16 color, bool none) {
  if (none) return kColorNone;
  return d.FindColour(color) ? color : SInt16(kColorBlack);
}

// A number of the record: the item's own value where the record holds it
// as the item's record gave it (a 16.16 number cannot hold every value the
// document does, and a field the module left alone keeps its value whole),
// else the record's.
//
// A value a record changes is set aside, by the item and the field, so that
// a record that later sets the field back to it (a module that draws a box
// at full strength for a while and then gives its shade back) brings back
// the value whole, not its 16.16 neighbour.
class KeptValues {
public:
  KeptValues(const Document& d, SInt32 id) : mDocument(&d), mID(id) {}

  // Take a shade of 1/3, which is 21845 in 16.16. A record with 21845 returns the stored 1/3
  // itself. A record with 0x10000 sets 1/3 aside and returns 1.0. A later 21845 matches what was
  // set aside, so the full 1/3 comes back and its entry is dropped.
  double operator()(double stored, Fixed f, double low, double high) {
    // The order of the calls is what numbers the fields, and the count goes up even when the value
    // is unchanged. A call added, dropped or moved in RecordToItem shifts the numbers after it.
    const int field = mField++;
    if (ToFixed(stored) == f) return stored;
    std::lock_guard<std::mutex> lock(Lock());
    auto& aside = SetAside();
    const auto key = std::make_tuple(mDocument, mID, field);
    const auto it = aside.find(key);
    if (it != aside.end() && ToFixed(it->second) == f) {
      const double back = it->second;
      aside.erase(it);
      return back;
    }
    // The first value is the one that stays set aside: when a field goes from 1/3 to 1.0 and then
    // to 0.5, the 1/3 can still come back.
    if (it == aside.end()) aside.emplace(key, stored);
    // The limits apply to a value from the record; a stored or set-aside value returns as it is.
    return std::clamp(FromFixed(f), low, high);
  }

private:
  using Key = std::tuple<const Document*, SInt32, int>;
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::map<Key, double>& SetAside() {
    static std::map<Key, double> aside;
    return aside;
  }

  const Document* mDocument;
  SInt32 mID;
  int mField = 0;
};

// Applies the fields a module may change; false (nothing changed) when the
// result would not be a sound item.
bool RecordToItem(Document& d, Item& item, const BOX& r) {
  // The changes go into a copy that replaces the item at the very end, so a return of false
  // halfway leaves the item as it was.
  Item next = item;
  KeptValues Kept(d, item.id);
  next.background.color = PaintColour(d, r.color, (r.flags & kQZBoxTransparent) != 0);
  next.background.shade = Kept(item.background.shade, r.shade, 0.0, 1.0);
  next.locked = (r.flags & kQZBoxLocked) != 0;
  next.note = (r.flags & kQZBoxNote) != 0;
  next.suppressPrint = (r.flags & kQZBoxNoPrint) != 0;
  next.angle = Kept(item.angle, r.angle, -360.0, 360.0);
  next.skew = Kept(item.skew, r.skew, -75.0, 75.0);
  next.anchored = r.anchored;
  next.anchorFlags = UInt8(r.flags38 & (kQZAnchorKind | kQZAnchorAligned));
  next.flipH = (r.flags38 & kQZFlipHorizontal) != 0;
  next.flipV = (r.flags39 & kQZFlipVertical) != 0;
  next.frame.width = Kept(item.frame.width, r.frame.width, 0.0, 1000.0);
  next.frame.paint = Paint{PaintColour(d, r.frame.color, (r.frame.flags & kQZFrameColorNone) != 0),
                           Kept(item.frame.paint.shade, r.frame.shade, 0.0, 1.0)};
  next.frame.style = r.frame.style;
  next.frame.caps = UInt8((r.frame.flags >> 2) & 0x0F);
  next.frame.gap = Paint{PaintColour(d, r.frame.gapcolor, (r.frame.flags & kQZFrameGapNone) != 0),
                         Kept(item.frame.gap.shade, r.frame.gapshade, 0.0, 1.0)};
  next.runaround.mode = r.runaround.mode;
  next.runaround.outsideOnly = r.runaround.edge == 0;
  next.runaround.invert = r.runaround.invert != 0;
  next.runaround.restrictToBox = (r.runaround.flags & kQZRunaroundNotRestricted) == 0;
  const fixedrect& o = r.runaround.outsets;
  constexpr double kFixedMost = 32768.0;
  next.runaround.outsets[0] = Kept(item.runaround.outsets[0], o.top, -kFixedMost, kFixedMost);
  next.runaround.outsets[1] = Kept(item.runaround.outsets[1], o.left, -kFixedMost, kFixedMost);
  next.runaround.outsets[2] = Kept(item.runaround.outsets[2], o.bottom, -kFixedMost, kFixedMost);
  next.runaround.outsets[3] = Kept(item.runaround.outsets[3], o.right, -kFixedMost, kFixedMost);
  // The outline as the record gives it, each coordinate kept whole where the
  // record holds it unchanged: a write of another field (a colour set aside
  // and given back) leaves the item where it was, not on the 16.16 grid.
  const bool isLine = item.shape == Shape::Line;
  // Groups are left out even when their shape is a rectangle, because their record carries
  // VisualBounds and not bounds of their own.
  const bool isRectangular = (item.shape == Shape::Rectangle || item.shape == Shape::Rounded ||
                              item.shape == Shape::Oval) &&
                             item.kind != ItemKind::Group;
  // Lines fill it as x, y, x, y and rectangles as top, left, bottom, right. Both use up four field
  // numbers of KeptValues, while other outlines use none.
  double outline[4] = {0, 0, 0, 0};
  if (isLine) {
    outline[0] = Kept(item.start.x, r.outline.line.start.h, -kFixedMost, kFixedMost);
    outline[1] = Kept(item.start.y, r.outline.line.start.v, -kFixedMost, kFixedMost);
    outline[2] = Kept(item.end.x, r.outline.line.end.h, -kFixedMost, kFixedMost);
    outline[3] = Kept(item.end.y, r.outline.line.end.v, -kFixedMost, kFixedMost);
  } else if (isRectangular) {
    if (!FiniteFixedRect(r.outline.bounds)) return false;
    outline[0] = Kept(item.bounds.top, r.outline.bounds.top, -kFixedMost, kFixedMost);
    outline[1] = Kept(item.bounds.left, r.outline.bounds.left, -kFixedMost, kFixedMost);
    outline[2] = Kept(item.bounds.bottom, r.outline.bounds.bottom, -kFixedMost, kFixedMost);
    outline[3] = Kept(item.bounds.right, r.outline.bounds.right, -kFixedMost, kFixedMost);
  }
  switch (item.shape) {
    case Shape::Line:
      next.start = PointD{outline[0], outline[1]};
      next.end = PointD{outline[2], outline[3]};
      break;
    case Shape::Rectangle:
    case Shape::Rounded:
    case Shape::Oval:
      if (isRectangular) {
        next.bounds = RectD{outline[0], outline[1], outline[2], outline[3]};
        // The rectangular kinds may change into each other.
        if (r.shapekind == kQZShapeRectangle) next.shape = Shape::Rectangle;
        else if (r.shapekind == kQZShapeRounded) next.shape = Shape::Rounded;
        else if (r.shapekind == kQZShapeOval) next.shape = Shape::Oval;
      }
      break;
    case Shape::Polygon:
    case Shape::Bezier:
      // A polygon or Bezier box may become a rectangular box of the given
      // rectangle; its outline itself changes through the shape group.
      if (r.shapekind == kQZShapeRectangle || r.shapekind == kQZShapeRounded || r.shapekind == kQZShapeOval) {
        if (!FiniteFixedRect(r.outline.bounds)) return false;
        next.bounds = RectD{FromFixed(r.outline.bounds.top), FromFixed(r.outline.bounds.left),
                            FromFixed(r.outline.bounds.bottom), FromFixed(r.outline.bounds.right)};
        next.points.clear();
        next.shape = r.shapekind == kQZShapeRectangle ? Shape::Rectangle
                     : r.shapekind == kQZShapeRounded ? Shape::Rounded
                                                       : Shape::Oval;
      }
      break;
    default:
      break;  // outlines held in shape records change through the shape group
  }
  // Compared as a diameter, the way the record holds it, then halved: the limit of 20000 means a
  // radius of up to 10000.
  next.cornerRadius = Kept(item.cornerRadius * 2, r.cornerdiameter, 0.0, 20000.0) / 2;
  next.anchorOffset = -Kept(-item.anchorOffset, r.anchoroffset, -32767.0, 32767.0);
  if (item.kind == ItemKind::Picture) {
    Picture& p = next.picture;
    p.greeked = (r.picflags & kQZPictureGreeked) != 0;
    p.suppressPrint = (r.picflags & kQZPictureNoPrint) != 0;
    p.imageKind = r.imagekind <= 2 ? r.imagekind : 0;
    const Picture& was = item.picture;
    p.paint = Paint{PaintColour(d, r.picture.color, false), Kept(was.paint.shade, r.picture.shade, 0.0, 1.0)};
    p.angle = Kept(was.angle, r.picture.angle, -360.0, 360.0);
    p.skew = Kept(was.skew, r.picture.skew, -75.0, 75.0);
    p.offsetX = Kept(was.offsetX, r.picture.offseth, -32768.0, 32768.0);
    p.offsetY = Kept(was.offsetY, r.picture.offsetv, -32768.0, 32768.0);
    // A scale of 0 or below refuses the whole record, where the angle and offsets above are
    // clamped. A record from NewRecord passes, because its scales start at 1.0.
    if (r.picture.scaleh <= 0 || r.picture.scalev <= 0) return false;
    p.scaleX = Kept(was.scaleX, r.picture.scaleh, 0.0, 100.0);
    p.scaleY = Kept(was.scaleY, r.picture.scalev, 0.0, 100.0);
    p.clipToBox = r.clip.mode != 0;
  }
  if (item.kind == ItemKind::Text) {
    TextFrame& t = next.text;
    const double in[4] = {FromFixed(r.text.insets[0]), FromFixed(r.text.insets[1]), FromFixed(r.text.insets[2]),
                          FromFixed(r.text.insets[3])};
    // A single inset below 0 or above 1000 refuses the whole record. The text values are taken
    // straight from the record, without KeptValues, so they use no field numbers.
    for (double v : in)
      if (v < 0 || v > 1000) return false;
    t.insets[0] = in[0];
    t.insets[1] = in[1];
    t.insets[3] = in[2];
    t.insets[2] = in[3];
    t.valign = r.text.valign <= 3 ? r.text.valign : 0;
    t.angle = std::clamp(FromFixed(r.text.angle), -360.0, 360.0);
    t.skew = std::clamp(FromFixed(r.text.skew), -75.0, 75.0);
    t.columns = UInt8(std::clamp<int>(r.text.columns, 1, 30));
    t.gutter = std::clamp(FromFixed(r.text.gutter), 0.0, 288.0);
    t.textFlags = r.text.flags392;
    t.valignMax = std::clamp(FromFixed(r.text.valignmax), 0.0, 1000.0);
    t.firstBaseline = std::clamp(FromFixed(r.text.firstbaseline), 0.0, 1000.0);
  }
  item = next;
  return true;
}

// The spread number of a spread item, or 0.
int SpreadOfSpreadItem(const Document& d, SInt32 box) {
  // Undoes SpreadBox: kSpreadItemBase + 2 is spread 2 if the document has two spreads or more. The
  // base itself and ids beyond the last spread give 0.
  if (box > kSpreadItemBase && box <= kSpreadItemBase + SInt32(d.spreads.size())) return box - kSpreadItemBase;
  return 0;
}

// Takes the handle by reference and clears it, so a second release of the same record finds null
// and does nothing.
void DisposeIfValid(Handle& h) {
  if (h != nullptr && IsHandleValid(h)) DisposeHandle(h);
  h = nullptr;
}

// ---- qzbox ----------------------------------------------------------------------

SInt32 DisposeRecord(QZHost&, BOX* r, SInt16) {
  if (r == nullptr) return kParamErr;
  // ItemToRecord puts a handle into outline.shape for these shapes and no others; for a rectangle
  // or a straight line the outline holds coordinates, which must not be treated as a handle.
  if (r->shapekind == kQZShapePolygon || r->shapekind == kQZShapeBezier || r->shapekind == kQZShapeBezierLine) {
    Handle shape = reinterpret_cast<Handle>(r->outline.shape);
    DisposeIfValid(shape);
    r->outline.shape = nullptr;
  }
  DisposeIfValid(r->runaround.path);
  DisposeIfValid(r->clip.path);
  DisposeIfValid(r->info);
  return 0;
}

// Makes a record for the caller to fill in. The caller owns the memory, which comes from
// NewPtrClear. The reference may be kQZNoDocRef, but any other must name a known document.
SInt32 NewRecord(QZHost& h, DocRef ref, SInt32 kind, SInt16 shape, BOX** out) {
  if (out == nullptr) return kParamErr;
  if (ref != kQZNoDocRef && DocOfRef(h, ref) == nullptr) return kNotFound;
  Ptr p = NewPtrClear(Size(sizeof(BOX)));
  if (p == nullptr) return -108;
  BOX* r = reinterpret_cast<BOX*>(p);
  *r = BOX{};
  r->boxtype = UInt8(std::clamp<SInt32>(kind, 0, 5));
  r->shapekind = (shape > 0 && shape <= 11) ? UInt8(shape) : UInt8(kQZShapeRectangle);
  r->flags = kQZBoxTransparent;
  r->shade = 0x10000;
  r->frame.shade = r->frame.gapshade = 0x10000;
  r->frame.color = kColorBlack;
  // Not left at the cleared 0, since RecordToItem refuses a picture scale of 0.
  r->picture.scaleh = r->picture.scalev = 0x10000;
  r->matrix.kind = kQZXformGeneral;
  r->matrix.a = r->matrix.d = 0x10000;
  *out = r;
  return 0;
}

// Answers 1 when the record was filled and 0 when not, unlike the services around it that answer 0
// for success. An ordinary item is tried first, then a spread's own item, which has an id but no
// Item behind it.
SInt32 ReadRecord(QZHost& h, BOX* r, SInt32 box, SInt32) {
  if (r == nullptr) return 0;
  Item* item = nullptr;
  if (Document* d = DocOfItem(h, box, &item)) {
    ItemToRecord(h, *d, *item, r);
    return 1;
  }
  const SInt16 docID = h.DocumentOfItem(box);
  if (Document* d = h.DocumentByID(docID)) {
    if (const int spread = SpreadOfSpreadItem(*d, box)) {
      *r = BOX{};
      r->id = box;
      SpreadToRecord(*d, spread, r);
      return 1;
    }
  }
  return 0;
}

SInt16 WriteRecord(QZHost& h, BOX* r, SInt32 box, SInt32, UInt8) {
  if (r == nullptr) return SInt16(kParamErr);
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) return SInt16(kNotFound);
  // The document is marked as changed only after the record has been accepted. ReadRecord also
  // answers for a spread's own item, but there is no such branch here, so a spread cannot be
  // written.
  if (!RecordToItem(*d, *item, *r)) return SInt16(kParamErr);
  d->MarkChanged(3);
  return 0;
}

SInt32 PageRecord(QZHost& h, SInt32 box, SInt32, pagenumdata* out) {
  if (out == nullptr) return kParamErr;
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) {
    const SInt16 docID = h.DocumentOfItem(box);
    Document* doc = h.DocumentByID(docID);
    const int spread = doc ? SpreadOfSpreadItem(*doc, box) : 0;
    if (spread == 0) return kNotFound;
    *out = pagenumdata{};
    out->spread = SInt16(spread);
    out->page = SInt16(doc->PageNumber(spread, 0));
    return 0;
  }
  const int spread = d->SpreadOf(box);
  const Spread* s = d->SpreadAt(spread);
  // The centre of the visual bounds decides the page: with pages 612 wide, a box from 500 to 800
  // has its centre at 650 and lies on place 1, though it starts on the first page.
  const RectD b = d->VisualBounds(box);
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  const int pages = s ? int(s->pages.size()) : 0;
  const int place = int(std::floor(cx / d->pageWidth));
  *out = pagenumdata{};
  // A master item lies on no spread of the document: while the master pages
  // are not shown its record's spread is 0; shown, the master spread's
  // number as the master view counts them.
  out->spread = SInt16(spread < 0 && !d->view.showMaster ? 0 : std::abs(spread));
  // Clamped to the spread, so an item beside it still gets the nearest place and that page's
  // master; the page field below is what tells that the item lies off the page.
  out->place = SInt16(std::clamp(place, 0, std::max(pages - 1, 0)));
  out->pages = SInt16(pages);
  // The order matters: a master item has page 0 wherever it lies, and left or above is tested
  // before right or below.
  if (spread < 0) out->page = 0;  // on a master spread
  else if (cx < 0 || place < 0 || cy < 0) out->page = kQZOffPageLeft;
  else if (place >= pages || cy > d->pageHeight) out->page = kQZOffPageRight;
  else out->page = SInt16(d->PageNumber(spread, place));
  out->master = (s && out->place < pages) ? s->pages[size_t(out->place)].master : 0;
  return 0;
}

SInt32 ShapeCodeOf(QZHost& h, SInt32 box, SInt32* shape) {
  if (shape == nullptr) return kParamErr;
  Item* item = nullptr;
  if (DocOfItem(h, box, &item) == nullptr) return kNotFound;
  *shape = ShapeCode(*item);
  return 0;
}

// Walks the chain of boxes of a story. For boxes 5, 8, 9, a step of -1 from 8 gives 5, and +1 from
// 9 gives 0, which is also the answer for an item that is not text or has no story. The index is
// signed so that -1 can be caught.
SInt32 Link(QZHost& h, SInt32 box, int step) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr || item->kind != ItemKind::Text) return 0;
  const Story* s = d->StoryOfBox(box);
  if (s == nullptr) return 0;
  auto it = std::find(s->boxes.begin(), s->boxes.end(), box);
  const SInt64 i = SInt64(it - s->boxes.begin()) + step;
  return (i >= 0 && i < SInt64(s->boxes.size())) ? s->boxes[size_t(i)] : 0;
}

SInt32 PrevLink(QZHost& h, SInt32 box) { return Link(h, box, -1); }
SInt32 NextLink(QZHost& h, SInt32 box) { return Link(h, box, +1); }

SInt32 MoveBox(QZHost& h, SInt32 box, SInt32 x, SInt32 y, SInt16) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) return kNotFound;
  // The given item's own lock is what counts; members of a group move with it whatever theirs
  // says.
  if (item->locked) return kParamErr;
  // Moves the item by (x, y).
  const double dx = FromFixed(x), dy = FromFixed(y);
  // A work list instead of recursion: members are added as their group is handled, so groups
  // inside groups are reached too.
  std::vector<SInt32> todo{box};
  while (!todo.empty()) {
    Item* it = d->FindItem(todo.back());
    todo.pop_back();
    if (it == nullptr) continue;
    // Bounds, line ends and points are moved whichever of them the shape uses, so they stay
    // together. For a path point, in and out move along with the anchor, which keeps the curve's
    // form.
    it->bounds = RectD{it->bounds.top + dy, it->bounds.left + dx, it->bounds.bottom + dy, it->bounds.right + dx};
    it->start = PointD{it->start.x + dx, it->start.y + dy};
    it->end = PointD{it->end.x + dx, it->end.y + dy};
    for (PathPoint& p : it->points) {
      for (PointD* q : {&p.in, &p.anchor, &p.out}) *q = PointD{q->x + dx, q->y + dy};
    }
    todo.insert(todo.end(), it->members.begin(), it->members.end());
  }
  d->MarkChanged(3);
  return 0;
}

DocRef BoxDoc(QZHost& h, SInt32 box) {
  const SInt16 id = h.DocumentOfItem(box);
  return id < 0 ? kQZNoDocRef : QZHost::RefOfDocument(id);
}

// ---- box ----------------------------------------------------------------------

SInt32 FirstBox(QZHost& h, DocRef ref, SInt16 spread, SInt16 kind, SInt32* box) {
  Document* d = DocOfRef(h, ref);
  if (d == nullptr || box == nullptr) return d ? kParamErr : kNotFound;
  const Spread* s = d->SpreadAt(d->view.showMaster ? -spread : spread);
  if (s == nullptr) return kParamErr;
  *box = 0;
  for (SInt32 id : s->items) {
    // With kind 0 a box inside a group is passed over, so the first item outside any group
    // answers; another kind takes the first item there is. An empty spread gives 0 with success.
    if (kind == 0 && d->GroupOf(id) != 0) continue;
    *box = id;
    break;
  }
  return 0;
}

SInt32 DeleteBox(QZHost& h, SInt32 box, UInt8) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) return kNotFound;
  d->RemoveItem(box);
  d->MarkChanged(3);
  return 0;
}

// Replaces the selection of the current document; an unknown id leaves it as it was. The select
// anchor is not updated here, whereas AnchorValue deals with both.
SInt32 Select(QZHost& h, SInt32 box) {
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNotFound;
  if (box == 0) {
    d->selection.clear();
    return 0;
  }
  if (d->FindItem(box) == nullptr) return kNotFound;
  d->selection = {box};
  return 0;
}

// Gives out the address of the host's own anchor, so a write through it changes the state at once
// but not the selection.
SInt32* SelectAnchor(QZHost& h) { return &h.state().selectAnchor; }

SInt32 CurBox(QZHost& h, SInt32* box) {
  if (box == nullptr) return kParamErr;
  Document* d = h.CurrentDocument();
  *box = 0;
  if (d == nullptr) return kNotFound;
  if (d->selection.size() == 1) *box = d->selection[0];
  else if (d->selection.size() > 1) *box = kMultipleSelectionID;
  return 0;
}

// Makes `value` the anchor of the selection: 0 selects nothing, an item
// outside the selection becomes the one selected item, an item already
// selected keeps the selection as it is.
SInt32 AnchorValue(QZHost& h, SInt32 value) {
  // Stored before the id is checked, so the anchor holds the value even when the call then answers
  // kNotFound.
  h.state().selectAnchor = value;
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNotFound;
  if (value == 0) {
    d->selection.clear();
    return 0;
  }
  if (value == kMultipleSelectionID) return 0;
  if (d->FindItem(value) == nullptr) return kNotFound;
  if (std::find(d->selection.begin(), d->selection.end(), value) == d->selection.end()) d->selection = {value};
  return 0;
}

// Installs a new box from a record.  It goes just above the stacking
// reference, on the reference's spread, so that the host's next box of the
// reference answers it; without a reference (0, or an id that names no
// item on a spread of the document) on top of the current spread.
SInt32 Install(QZHost& h, DocRef ref, BOX* r, SInt16, SInt32 reference, SInt16, SInt32* box) {
  Document* d = ref == kQZNoDocRef ? h.CurrentDocument() : DocOfRef(h, ref);
  if (d == nullptr) return kNotFound;
  if (r == nullptr || box == nullptr) return kParamErr;
  Item item;
  const bool line = r->shapekind == kQZShapeStraightLine || r->shapekind == kQZShapeOrthogonalLine;
  // The item starts as a line, a text box or a picture box, and a record of another type makes a
  // picture box. RecordToItem goes by the item's kind and shape to decide which record fields
  // apply, so both must be set before it runs.
  item.kind = line ? ItemKind::Line : r->boxtype == kQZBoxTypeText ? ItemKind::Text : ItemKind::Picture;
  item.shape = line ? Shape::Line : Shape::Rectangle;
  if (!line) {
    if (!FiniteFixedRect(r->outline.bounds)) return kParamErr;
    // Any sound rectangle would do, since RecordToItem puts the record's bounds in its place.
    item.bounds = RectD{1, 1, 2, 2};
  }
  if (!RecordToItem(*d, item, *r)) return kParamErr;
  const int current = d->view.showMaster ? -d->view.currentSpread : d->view.currentSpread;
  int spread = d->SpreadAt(current) ? current : 1;
  SInt32 above = 0;
  // SpreadOf giving 0 leaves the spread chosen above and no item for the new box to go over. A
  // reference on a master spread gives a negative number, so the new box lands on that master.
  if (const int of = reference != 0 ? d->SpreadOf(reference) : 0; of != 0) {
    spread = of;
    above = reference;
  }
  *box = d->AddItem(std::move(item), spread, above);
  d->MarkChanged(3);
  return 0;
}

SInt32 Valid(QZHost& h, SInt32 box) {
  if (box == kMultipleSelectionID) {
    Document* d = h.CurrentDocument();
    return (d && d->selection.size() > 1) ? 1 : 0;
  }
  return h.DocumentOfItem(box) >= 0 ? 1 : 0;
}

// Follows a reference to its data anew at each call, so a document or item that can no longer be
// found gives null. The pointer leads into the document itself and should be used within the same
// service call, not kept.
SlugMap* CollectionMap(QZHost& h, QZSlugCollection collection) {
  const RefKey* key = h.state().FindRef(collection);
  if (key == nullptr) return nullptr;
  Document* d = h.DocumentByID(key->doc);
  if (d == nullptr) return nullptr;
  switch (key->kind) {
    case kCollectionDocument: return &d->slugs;
    case kCollectionPage: {
      // Master pages come first.
      int page = key->item;
      // Pages are counted off master by master. With two master spreads of 2 pages, page 3 is the
      // first page of the second, and page 5 has 1 left over, the first document page.
      for (Spread& s : d->masters) {
        if (page <= int(s.pages.size())) return &s.pages[size_t(page - 1)].slugs;
        page -= int(s.pages.size());
      }
      int spread = 0, place = 0;
      if (!d->PageLocation(page, &spread, &place)) return nullptr;
      return &d->spreads[size_t(spread - 1)].pages[size_t(place)].slugs;
    }
    default: break;
  }
  Item* item = d->FindItem(key->item);
  if (item == nullptr) return nullptr;
  switch (key->kind) {
    case kCollectionMain: return &item->slugs;
    case kCollectionSecond: return &item->slugs2;
    case kCollectionItem: return &item->itemSlugs;
    case kCollectionPicture: return &item->pictureSlugs;
    default: return nullptr;
  }
}

SInt32 SetSlug(QZHost& h, QZSlugCollection collection, UInt32 type, Handle data) {
  SlugMap* map = CollectionMap(h, collection);
  if (map == nullptr) return kNotFound;
  // A null handle deletes the entry, while a handle of size 0 stores an empty one that GetSlug
  // still finds. The bytes are copied, so the caller keeps its handle.
  if (data == nullptr) {
    map->erase(type);
  } else {
    if (!IsHandleValid(data)) return kParamErr;
    const Size size = GetHandleSize(data);
    if (size < 0 || (*data == nullptr && size > 0)) return kParamErr;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*data);
    (*map)[type] = std::vector<UInt8>(bytes, bytes + size);
  }
  // The host counts a data change as a small change of the document.
  if (Document* d = h.DocumentByID(h.state().FindRef(collection)->doc)) d->MarkChanged(1);
  return 0;
}

SInt32 GetSlug(QZHost& h, QZSlugCollection collection, UInt32 type, Handle* data) {
  if (data == nullptr) return kParamErr;
  SlugMap* map = CollectionMap(h, collection);
  if (map == nullptr) return kNotFound;
  auto it = map->find(type);
  if (it == map->end()) return kNotFound;
  // The caller gets a new handle of its own; changing it has no effect on the stored bytes until
  // SetSlug puts them back.
  Handle copy = NewHandle(Size(it->second.size()));
  if (copy == nullptr) return -108;
  if (!it->second.empty()) std::memcpy(*copy, it->second.data(), it->second.size());
  *data = copy;
  return 0;
}

// The reference stands for the key of document, kind and item, not for the data; CollectionMap
// resolves it later. 0 means there is no such item.
QZSlugCollection ItemCollection(QZHost& h, SInt32 box, int kind) {
  Item* item = nullptr;
  SInt16 doc = -1;
  if (DocOfItem(h, box, &item, &doc) == nullptr) return 0;
  return h.state().RefFor(RefKey{doc, kind, box});
}

QZSlugCollection Collection6(QZHost& h, SInt32 item) { return ItemCollection(h, item, kCollectionItem); }
QZSlugCollection Collection0(QZHost& h, SInt32 box) { return ItemCollection(h, box, kCollectionMain); }
QZSlugCollection Collection1(QZHost& h, SInt32 box) { return ItemCollection(h, box, kCollectionSecond); }

QZSlugCollection DocCollection(QZHost& h, DocRef ref) {
  SInt16 doc = -1;
  if (DocOfRef(h, ref, &doc) == nullptr) return 0;
  return h.state().RefFor(RefKey{doc, kCollectionDocument, 0});
}

QZSlugCollection PageCollection(QZHost& h, DocRef ref, SInt16 page) {
  SInt16 doc = -1;
  Document* d = DocOfRef(h, ref, &doc);
  // The page counts the master pages first, and the lower limit here is what lets CollectionMap
  // subtract 1 from the number without going below 0.
  if (d == nullptr || page < 1 || page > d->MasterPageCount() + d->PageCount()) return 0;
  return h.state().RefFor(RefKey{doc, kCollectionPage, page});
}

// The item's visual bounds at the view's scale, in window pixels.
bool ScaledBounds(QZHost& h, QZViewRef view, SInt32 box, Rect* rect) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || d->FindItem(box) == nullptr) return false;
  const RectD b = d->VisualBounds(box);
  const double s = d->view.scale;
  auto clamp16 = [](double v) { return SInt16(std::clamp(v, -32767.0, 32767.0)); };
  // Rounded outward so the pixels cover the whole item: at scale 1.5, left 10.2 is 15.3 and
  // becomes 15, right 20.4 is 30.6 and becomes 31. The scroll position is then taken off.
  rect->top = clamp16(std::floor(b.top * s) - d->view.scrollV);
  rect->left = clamp16(std::floor(b.left * s) - d->view.scrollH);
  rect->bottom = clamp16(std::ceil(b.bottom * s) - d->view.scrollV);
  rect->right = clamp16(std::ceil(b.right * s) - d->view.scrollH);
  return true;
}

SInt32 ScaledBBox(QZHost& h, QZViewRef view, SInt32 box, Rect* rect, UInt8, SInt16) {
  if (rect == nullptr) return kParamErr;
  return ScaledBounds(h, view, box, rect) ? 0 : kNotFound;
}

SInt32 ContentRegion(QZHost& h, QZViewRef view, SInt32 box, RgnHandle region) {
  if (region == nullptr || !IsHandleValid(reinterpret_cast<Handle>(region))) return kParamErr;
  Rect r;
  if (!ScaledBounds(h, view, box, &r)) return kNotFound;
  RectRgn(region, &r);
  return 0;
}

SInt32 GotoBox(QZHost& h, QZViewRef view, SInt32 box, SInt32, SInt32* result) {
  Document* d = DocOfView(h, view);
  if (d == nullptr || d->FindItem(box) == nullptr) return kNotFound;
  const int spread = d->SpreadOf(box);
  // The sign of the spread is split off: -2 shows master spread 2, and 2 shows document spread 2.
  // The current page and the scroll position stay as they are.
  d->view.showMaster = spread < 0;
  d->view.currentSpread = SInt16(std::abs(spread));
  if (result) *result = 0;
  return 0;
}

// ---- info, group ------------------------------------------------------------------

SInt32 KindIs(QZHost& h, SInt32 box, ItemKind kind) {
  Item* item = nullptr;
  return (DocOfItem(h, box, &item) && item->kind == kind) ? 1 : 0;
}

SInt32 IsText(QZHost& h, SInt32 box) { return KindIs(h, box, ItemKind::Text); }
SInt32 IsGroup(QZHost& h, SInt32 box) { return KindIs(h, box, ItemKind::Group); }
SInt32 IsPicture(QZHost& h, SInt32 box) { return KindIs(h, box, ItemKind::Picture); }

SInt32 IsMultiple(QZHost& h, SInt32 box) {
  Document* d = h.CurrentDocument();
  return (box == kMultipleSelectionID && d && d->selection.size() > 1) ? 1 : 0;
}

SInt32 GroupOf(QZHost& h, SInt32 box) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  return d ? d->GroupOf(box) : 0;
}

// Nothing to compute: a group's rectangle is worked out whenever its record is read.
SInt32 Recalc(QZHost& h, SInt32 group, SInt32) { return KindIs(h, group, ItemKind::Group) ? 0 : kNotFound; }

SInt32 BeginSelect(QZHost& h, SInt32) {
  Document* d = h.CurrentDocument();
  if (d == nullptr) return kNotFound;
  d->selection.clear();
  return 0;
}

SInt32 Members(QZHost& h, SInt32 group, Handle* members, SInt16* count) {
  if (members == nullptr || count == nullptr) return kParamErr;
  std::vector<SInt32> ids;
  // The id for several items stands for the selection, which must then hold at least two; any
  // other id must name a group. The caller owns the handle returned.
  if (group == kMultipleSelectionID) {
    Document* d = h.CurrentDocument();
    if (d == nullptr || d->selection.size() < 2) return kNotFound;
    ids = d->selection;
  } else {
    Item* item = nullptr;
    if (DocOfItem(h, group, &item) == nullptr || item->kind != ItemKind::Group) return kNotFound;
    ids = item->members;
  }
  Handle list = NewHandle(Size(ids.size() * sizeof(SInt32)));
  if (list == nullptr) return -108;
  if (!ids.empty()) std::memcpy(*list, ids.data(), ids.size() * sizeof(SInt32));
  *members = list;
  *count = SInt16(std::min<size_t>(ids.size(), 32767));
  return 0;
}

SInt32 AddToSelection(QZHost& h, SInt32, SInt32 box, SInt16) {
  Document* d = h.CurrentDocument();
  if (d == nullptr || d->FindItem(box) == nullptr) return kNotFound;
  // The selection holds the items of one spread: an item of another is
  // not added.
  std::vector<SInt32> grown = d->selection;
  // Works on a copy, so a refused item leaves the selection as it was. A box already selected is
  // not added a second time, and the call goes on.
  if (std::find(grown.begin(), grown.end(), box) == grown.end()) grown.push_back(box);
  if (!d->SelectionProblem(grown).empty()) return kNotFound;
  d->selection = std::move(grown);
  // The anchor follows the selection: the one item, or the id standing for
  // several.
  h.state().selectAnchor = d->selection.size() > 1 ? kMultipleSelectionID : box;
  return 0;
}

// ---- picture, colour -------------------------------------------------------------

SInt32 Position(QZHost& h, SInt32 box, SInt16 how, SInt32) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr || item->kind != ItemKind::Picture) return kNotFound;
  double w = 0, ht = 0;
  if (!PictureSize(h, *d, item->picture, &w, &ht)) return kNotFound;
  Picture& p = item->picture;
  const RectD& b = item->bounds;
  // The two scales are set apart, so the picture may be stretched: 400 by 400 points in a box of
  // 200 by 100 gives 0.5 and 0.25. The lower limit keeps them above 0, which RecordToItem
  // requires.
  if (how == 2) {
    // 2: fit to the box; 0 and 1 keep the scale.
    p.scaleX = std::clamp(b.Width() / w, 0.001, 100.0);
    p.scaleY = std::clamp(b.Height() / ht, 0.001, 100.0);
  }
  // Centred in the box.
  p.offsetX = (b.Width() - w * p.scaleX) / 2;
  // At a scale of 0.25 a 400 by 400 picture takes 100 by 100, so in a box of 200 by 100 the
  // offsets are 50 and 0. A picture larger than its box gets negative offsets.
  p.offsetY = (b.Height() - ht * p.scaleY) / 2;
  d->MarkChanged(3);
  return 0;
}

// Recomputes the clipping path of a box from a runaround record: for a
// picture box the record's mode says whether the picture is clipped to the
// box.
SInt16 UpdatePath(QZHost& h, SInt32 box, runaroundinfo* info, UInt8, SInt16, SInt32) {
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr) return SInt16(kNotFound);
  if (info == nullptr) return SInt16(kParamErr);
  if (item->kind == ItemKind::Picture) {
    const bool clip = info->mode != 0;
    // The document is marked only when the setting really changes; for items other than pictures
    // the call succeeds and does nothing.
    if (item->picture.clipToBox != clip) {
      item->picture.clipToBox = clip;
      d->MarkChanged(3);
    }
  }
  return 0;
}

// Picture views share the reference table with the slug collections, so this kind must differ from
// the kCollection values.
constexpr int kPictureViewKind = 8;

SInt32 ViewID(QZHost& h, PictureViewRef view, SInt32* id) {
  const RefKey* key = h.state().FindRef(view);
  if (key == nullptr || key->kind != kPictureViewKind || id == nullptr) return kNotFound;
  *id = key->item;
  return 0;
}

QZSlugCollection ViewCollection(QZHost& h, PictureViewRef view) {
  const RefKey* key = h.state().FindRef(view);
  if (key == nullptr || key->kind != kPictureViewKind) return 0;
  const RefKey k{key->doc, kCollectionPicture, key->item};
  return h.state().RefFor(k);
}

SInt32 BoxView(QZHost& h, SInt32 box, PictureViewRef* view) {
  if (view == nullptr) return kParamErr;
  Item* item = nullptr;
  SInt16 doc = -1;
  if (DocOfItem(h, box, &item, &doc) == nullptr || item->kind != ItemKind::Picture || item->picture.file.empty())
    return kNotFound;
  *view = h.state().RefFor(RefKey{doc, kPictureViewKind, box});
  return 0;
}

SInt32 IsEmpty(QZHost& h, PictureViewRef view, SInt32* empty) {
  if (empty == nullptr) return kParamErr;
  const RefKey* key = h.state().FindRef(view);
  Document* d = key ? h.DocumentByID(key->doc) : nullptr;
  const Item* item = d ? d->FindItem(key->item) : nullptr;
  *empty = (item == nullptr || item->picture.file.empty()) ? 1 : 0;
  return 0;
}

SInt32 NewColour(QZHost& h, colordbrec**, SInt32, SInt32* id) {
  Document* d = h.CurrentDocument();
  if (d == nullptr || id == nullptr) return kNotFound;
  SInt16 next = 0;
  // One above the highest id in use: ids 0, 1 and 5 give 6, and gaps are not filled. An empty list
  // gives 0.
  for (const Colour& c : d->colours) next = std::max<SInt16>(next, SInt16(c.id + 1));
  Colour c;
  c.id = next;
  c.name = "New Colour " + std::to_string(next);
  d->colours.push_back(c);
  *id = next;
  d->MarkChanged(1);
  return 0;
}

}  // namespace

// As in AddDocumentServices, slot and function are fixed at compile time. Some services work as a
// set: NewRecord, ReadRecord and WriteRecord go with DisposeRecord, and the collection services
// give the references that SetSlug and GetSlug take.
void AddItemServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<qzbox2_dispose, DisposeRecord>();
  t.Add<qzbox3_newbox, NewRecord>();
  t.Add<qzbox4_read, ReadRecord>();
  t.Add<qzbox5_write, WriteRecord>();
  t.Add<qzbox7_pagerec, PageRecord>();
  t.Add<qzbox8_shapecode, ShapeCodeOf>();
  t.Add<qzbox9_prevlink, PrevLink>();
  t.Add<qzbox10_nextlink, NextLink>();
  t.Add<qzbox12_movebox, MoveBox>();
  t.Add<qzbox16_boxdoc, BoxDoc>();
  t.Add<box6_firstbox, FirstBox>();
  t.Add<box10_deletebox, DeleteBox>();
  t.Add<box14_select, Select>();
  t.Add<box19_selectanchor, SelectAnchor>();
  t.Add<box20_curbox, CurBox>();
  t.Add<box21_anchorvalue, AnchorValue>();
  t.Add<box24_install, Install>();
  t.Add<box25_valid, Valid>();
  t.Add<box51_setslug, SetSlug>();
  t.Add<box52_getslug, GetSlug>();
  t.Add<box57_itemcollection, Collection6>();
  t.Add<box58_doccollection, DocCollection>();
  t.Add<box60_boxcollection, Collection0>();
  t.Add<box61_boxcollection2, Collection1>();
  t.Add<box70_scaledbbox, ScaledBBox>();
  t.Add<box71_gotobox, GotoBox>();
  t.Add<box84_pagecollection, PageCollection>();
  t.Add<screen27_contrgn, ContentRegion>();
  t.Add<info3_istext, IsText>();
  t.Add<info4_isgroup, IsGroup>();
  t.Add<info5_ismultiple, IsMultiple>();
  t.Add<info7_ispicture, IsPicture>();
  t.Add<info13_groupof, GroupOf>();
  t.Add<group3_recalc, Recalc>();
  t.Add<group5_beginselect, BeginSelect>();
  t.Add<group9_members, Members>();
  t.Add<group16_add, AddToSelection>();
  t.Add<picture4_position, Position>();
  t.Add<picture67_updatepath, UpdatePath>();
  t.Add<picture79_viewid, ViewID>();
  t.Add<picture88_viewcollection, ViewCollection>();
  t.Add<picture89_boxview, BoxView>();
  t.Add<picture128_isempty, IsEmpty>();
  t.Add<color47_new, NewColour>();
}

}  // namespace hostapp
