/*
 * Works on the model of a document: the geometry of its items, lookups by id, adding and removing
 * items, and the consistency check of the whole. Items live in one map keyed by id, while spreads,
 * groups, stories, anchors and the selection refer to them by id alone, so a change to the map has
 * to be matched in each of those lists. AddItem and RemoveItem keep them in step, and Validate
 * throws DocumentError at the first reference or value that does not fit. For geometry,
 * OutlinePoints gives an item's untransformed outline, ItemMatrix carries it onto the spread, and
 * VisualBounds boxes the result. Spreads are numbered from 1 and masters from -1 downwards, with 0
 * for none.
 */
#include "hostapp/Document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace hostapp {

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Point on a cubic Bezier segment.
PointD Cubic(const PointD& p0, const PointD& p1, const PointD& p2, const PointD& p3, double t) {
  // The four weights sum to 1, so t = 0 gives p0 and t = 1 gives p3. At t = 0.5 they are 1/8, 3/8,
  // 3/8 and 1/8.
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Needs at least one point, since the first one seeds all four sides; OutlinePoints gives at least
// one for every shape. RectD is filled in the order top, left, bottom, right, so y comes before x
// here.
RectD BoundsOf(const std::vector<PointD>& points) {
  RectD r{points[0].y, points[0].x, points[0].y, points[0].x};
  for (const PointD& p : points) {
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.top = std::min(r.top, p.y);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

// An empty rectangle counts as nothing rather than as a place. BoundsOfItem starts a group from
// RectD{}, and without these two tests that start would be merged in as if it were a member's
// area.
RectD Union(const RectD& a, const RectD& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
          std::max(a.right, b.right)};
}

}  // namespace

// Groups nest; the depth limit keeps a malformed model from recursing without
// end (Validate refuses cycles anyway).
static RectD BoundsOfItem(const Document& doc, SInt32 id, int depth) {
  const Item* item = doc.FindItem(id);
  // An unknown id and a group nested too deep both answer an empty rectangle, which Union then
  // passes over, so the rest of the group still gets its bounds.
  if (item == nullptr || depth > 64) return RectD{};
  // A group's own bounds field is not read: its area is worked out afresh from its members, each
  // already carrying its own transform.
  if (item->kind == ItemKind::Group) {
    RectD r{};
    for (SInt32 m : item->members) r = Union(r, BoundsOfItem(doc, m, depth + 1));
    return r;
  }
  const Affine m = ItemMatrix(*item);
  std::vector<PointD> pts = OutlinePoints(*item);
  // The points are transformed before they are boxed. Boxing first and turning the box would give
  // too large an area for a rotated oval or polygon.
  for (PointD& p : pts) p = m.Apply(p);
  RectD r = BoundsOf(pts);
  if (item->kind == ItemKind::Line) {
    // A line's outline has no thickness, so half its frame width is added on every side. A line
    // from (10, 20) to (110, 20) with width 4 covers x 8 to 112 and y 18 to 22. A negative width
    // counts as 0.
    const double half = std::max(item->frame.width, 0.0) / 2;
    r = {r.top - half, r.left - half, r.bottom + half, r.right + half};
  }
  return r;
}

// Composes two maps in which x' = a*x + c*y + tx and y' = b*x + d*y + ty. The order matters:
// moving by -50 and then mirroring x takes 60 to -10, while mirroring first and then moving takes
// it to -110.
Affine Affine::Then(const Affine& n) const {
  // Apply *this first, then n.
  Affine r;
  r.a = n.a * a + n.c * b;
  r.b = n.b * a + n.d * b;
  r.c = n.a * c + n.c * d;
  r.d = n.b * c + n.d * d;
  r.tx = n.a * tx + n.c * ty + n.tx;
  r.ty = n.b * tx + n.d * ty + n.ty;
  return r;
}

// The item's transform about the centre of its bounds: centre to the origin, flips, skew,
// rotation, then back. The steps do not commute; a flip placed after the rotation, for example,
// would reverse the direction of the angle. With the centre at x = 50, a horizontal flip takes x =
// 60 to 10, to -10, and back to 40.
Affine ItemMatrix(const Item& item) {
  // Lines and groups stay as they are: a line is given by points already on the spread, and a
  // group's members each have their own matrix.
  if (item.kind == ItemKind::Line || item.kind == ItemKind::Group) return Affine{};
  const double cx = (item.bounds.left + item.bounds.right) / 2;
  const double cy = (item.bounds.top + item.bounds.bottom) / 2;
  Affine m{1, 0, 0, 1, -cx, -cy};
  if (item.flipH) m = m.Then(Affine{-1, 0, 0, 1, 0, 0});
  if (item.flipV) m = m.Then(Affine{1, 0, 0, -1, 0, 0});
  // The clamp keeps the tangent finite and moderate, as it grows without bound towards 90 degrees.
  // At a skew of 45 the tangent is 1, so a point 10 above the centre moves 10 to the right.
  if (item.skew != 0) {
    // Positive skew leans the top to the right (y grows downwards).
    const double t = std::tan(std::clamp(item.skew, -75.0, 75.0) * kDegrees);
    m = m.Then(Affine{1, 0, -t, 1, 0, 0});
  }
  // At 90 degrees cs is 0 and sn is 1, so (1, 0) goes to (0, -1): a point right of the centre ends
  // above it.
  if (item.angle != 0) {
    const double r = item.angle * kDegrees;
    const double cs = std::cos(r), sn = std::sin(r);
    // Counter-clockwise on a page whose y axis points down.
    m = m.Then(Affine{cs, -sn, sn, cs, 0, 0});
  }
  return m.Then(Affine{1, 0, 0, 1, cx, cy});
}

// The outline as straight pieces, before ItemMatrix is applied. The choice goes by the item's
// shape, not its kind. Closed outlines do not repeat their first point at the end, so whoever
// draws one has to close it.
std::vector<PointD> OutlinePoints(const Item& item) {
  std::vector<PointD> out;
  const RectD& b = item.bounds;
  switch (item.shape) {
    case Shape::Line:
    case Shape::BezierLine:
      // A Bezier line needs two points to make a segment; with fewer it falls back to the straight
      // line from start to end.
      if (item.shape == Shape::BezierLine && item.points.size() >= 2) break;
      out = {item.start, item.end};
      return out;
    case Shape::Oval: {
      const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
      const double rx = b.Width() / 2, ry = b.Height() / 2;
      // One point every 5 degrees, starting at the right end. The steps land on 0, 90, 180 and 270
      // degrees, so the bounds of an unrotated oval reach its true edges.
      for (int i = 0; i < 72; ++i) {
        const double t = i * 5 * kDegrees;
        out.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
      }
      return out;
    }
    case Shape::Polygon:
    case Shape::Bezier:
      break;
    case Shape::Rectangle:
    case Shape::Rounded:
      out = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
      return out;
  }
  // Polygons, Bezier boxes and Bezier lines.
  const size_t n = item.points.size();
  // A path shape that has no points yet is outlined by its bounds, which also keeps the list
  // non-empty for BoundsOf.
  if (n == 0) {
    out = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
    return out;
  }
  const bool closed = item.shape != Shape::BezierLine;
  for (size_t i = 0; i < n; ++i) {
    // An open path has no segment after its last point, so that anchor is added alone. A closed
    // one wraps round to point 0 through the modulo below.
    if (!closed && i + 1 == n) {
      out.push_back(item.points[i].anchor);
      break;
    }
    const PathPoint& p = item.points[i];
    const PathPoint& q = item.points[(i + 1) % n];
    // Polygons have straight sides, so the anchors suffice and the control points are ignored.
    if (item.shape == Shape::Polygon) {
      out.push_back(p.anchor);
      continue;
    }
    // Samples run from t = 0 to 15/16; t = 1 is left out because the next segment starts there.
    // Three points give 48 samples for a closed Bezier box and 33 for a Bezier line, its last
    // anchor included.
    for (int s = 0; s < 16; ++s) out.push_back(Cubic(p.anchor, p.out, q.in, q.anchor, s / 16.0));
  }
  return out;
}

// Starts with one master spread and one spread, each holding a page, because Validate refuses a
// document without spreads and a spread without pages.
Document::Document() : colours(StandardColours()) {
  masters.push_back(Spread{{Page{0, {}, false}}, {}});
  spreads.push_back(Spread{{Page{1, {}, false}}, {}});
}

// Each entry holds its colour as red, green, blue and then as cyan, magenta, yellow, black, with
// 65535 as full strength. Registration looks like Black in the first form but is full strength in
// all four inks.
std::vector<Colour> Document::StandardColours() {
  std::vector<Colour> list;
  list.push_back(Colour{kColorWhite, "White", {65535, 65535, 65535}, {0, 0, 0, 0}, false});
  list.push_back(Colour{kColorBlack, "Black", {0, 0, 0}, {0, 0, 0, 65535}, false});
  list.push_back(Colour{kColorRegistration, "Registration", {0, 0, 0}, {65535, 65535, 65535, 65535}, false});
  list.push_back(Colour{kColorCyan, "Cyan", {0, 40606, 57311}, {65535, 0, 0, 0}, false});
  list.push_back(Colour{kColorMagenta, "Magenta", {58853, 0, 32125}, {0, 65535, 0, 0}, false});
  list.push_back(Colour{kColorYellow, "Yellow", {65535, 60652, 0}, {0, 0, 65535, 0}, false});
  return list;
}

Item* Document::FindItem(SInt32 id) {
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

const Item* Document::FindItem(SInt32 id) const {
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

const Colour* Document::FindColour(SInt16 id) const {
  for (const Colour& c : colours)
    if (c.id == id) return &c;
  return nullptr;
}

// Answers the first colour of that name. Validate keeps colour ids unique but does not compare
// names.
const Colour* Document::FindColour(const std::string& n) const {
  for (const Colour& c : colours)
    if (c.name == n) return &c;
  return nullptr;
}

Story* Document::FindStory(SInt32 id) {
  for (Story& s : stories)
    if (s.id == id) return &s;
  return nullptr;
}

const Story* Document::FindStory(SInt32 id) const {
  for (const Story& s : stories)
    if (s.id == id) return &s;
  return nullptr;
}

// Searches the spreads' own lists, as an item does not record where it stands. Answers 1 for the
// first spread, -1 for the first master spread and 0 for an item on neither.
int Document::SpreadOf(SInt32 id) const {
  for (size_t s = 0; s < spreads.size(); ++s) {
    const auto& list = spreads[s].items;
    if (std::find(list.begin(), list.end(), id) != list.end()) return int(s) + 1;
  }
  for (size_t s = 0; s < masters.size(); ++s) {
    const auto& list = masters[s].items;
    if (std::find(list.begin(), list.end(), id) != list.end()) return -int(s) - 1;
  }
  return 0;
}

// Answers a message instead of throwing, so that a selection can be tried before it is made;
// Validate turns the same message into an error. An empty selection has no problem.
std::string Document::SelectionProblem(const std::vector<SInt32>& ids) const {
  auto where = [](int spread) {
    return spread < 0 ? "master spread " + std::to_string(-spread) : "spread " + std::to_string(spread);
  };
  const int first = ids.empty() ? 0 : SpreadOf(ids.front());
  for (SInt32 id : ids) {
    const int spread = SpreadOf(id);
    if (spread == 0) return "item " + std::to_string(id) + " stands on no spread";
    if (spread != first)
      return "the selection's items lie on different spreads (item " + std::to_string(ids.front()) + " on " +
             where(first) + " and item " + std::to_string(id) + " on " + where(spread) +
             "): a selection holds the items of one spread";
  }
  return std::string();
}

// The reverse of SpreadOf's numbering: 1 is spreads[0], -1 is masters[0], and 0 or a number past
// either end gives null.
const Spread* Document::SpreadAt(int number) const {
  if (number >= 1 && size_t(number) <= spreads.size()) return &spreads[size_t(number - 1)];
  if (number <= -1 && size_t(-number) <= masters.size()) return &masters[size_t(-number - 1)];
  return nullptr;
}

Spread* Document::SpreadAt(int number) {
  return const_cast<Spread*>(static_cast<const Document*>(this)->SpreadAt(number));
}

// Answers the group that holds the item directly, not the outermost one, or 0. Validate admits an
// item to one group at most and no id below 1, so the answer is unambiguous.
SInt32 Document::GroupOf(SInt32 id) const {
  for (const auto& [gid, item] : items) {
    if (item.kind != ItemKind::Group) continue;
    if (std::find(item.members.begin(), item.members.end(), id) != item.members.end()) return gid;
  }
  return 0;
}

const Story* Document::StoryOfBox(SInt32 box) const {
  for (const Story& s : stories)
    if (std::find(s.boxes.begin(), s.boxes.end(), box) != s.boxes.end()) return &s;
  return nullptr;
}

// Sets `story` only when an anchor is found; it may be null when the caller needs just the anchor.
const Anchor* Document::AnchorOf(SInt32 item, const Story** story) const {
  for (const Story& s : stories) {
    for (const Anchor& a : s.anchors) {
      if (a.item != item) continue;
      if (story) *story = &s;
      return &a;
    }
  }
  return nullptr;
}

// An anchor box of 0 stands for the story's first box, the state RemoveItem leaves when the
// anchor's box is deleted. The answer is 0 when the story has no boxes.
SInt32 Document::AnchorBox(const Story& story, const Anchor& anchor) {
  if (anchor.box != 0) return anchor.box;
  return story.boxes.empty() ? 0 : story.boxes.front();
}

int Document::PageCount() const {
  int n = 0;
  for (const Spread& s : spreads) n += int(s.pages.size());
  return n;
}

int Document::MasterPageCount() const {
  int n = 0;
  for (const Spread& s : masters) n += int(s.pages.size());
  return n;
}

// Pages count from 1 through the spreads in order, while `place` counts from 0 within its spread.
// With spreads of 1, 2 and 2 pages, spread 3 at place 1 is page 1 + 2 + 1 + 1 = 5. Masters have no
// page numbers and give 0.
int Document::PageNumber(int spread, int place) const {
  if (spread < 1 || size_t(spread) > spreads.size()) return 0;
  if (place < 0 || size_t(place) >= spreads[size_t(spread - 1)].pages.size()) return 0;
  int n = 0;
  for (int s = 1; s < spread; ++s) n += int(spreads[size_t(s - 1)].pages.size());
  return n + place + 1;
}

// The inverse of PageNumber. With spreads of 1, 2 and 2 pages, page 5 passes the spreads starting
// at pages 1 and 2 and falls in the one starting at 4: spread 3, place 1. The outputs are left
// alone when it answers false.
bool Document::PageLocation(int page, int* spread, int* place) const {
  if (page < 1) return false;
  int first = 1;
  for (size_t s = 0; s < spreads.size(); ++s) {
    const int count = int(spreads[s].pages.size());
    if (page < first + count) {
      *spread = int(s) + 1;
      *place = page - first;
      return true;
    }
    first += count;
  }
  return false;
}

// A copy of the list, lowest item first, as AddItem puts an item after the one it is to stand
// above.
std::vector<SInt32> Document::StackingOrder(int spread) const {
  const Spread* s = SpreadAt(spread);
  return s ? s->items : std::vector<SInt32>{};
}

RectD Document::VisualBounds(SInt32 id) const { return BoundsOfItem(*this, id, 0); }

// The map is ordered by id, so its last key is the largest. Gaps below it are not filled, but the
// id of a removed last item is given out again.
SInt32 Document::NextItemID() const {
  SInt32 next = 1;
  if (!items.empty()) next = items.rbegin()->first + 1;
  return std::max<SInt32>(next, 1);
}

// Adds the item to the map and to one spread's list together. An id of 0 asks for a fresh one.
// `above` is the item it goes directly over; 0, or an item not on that spread, puts it on top.
// With the list 5, 7, 9 and `above` 7, the place is 2 and the list becomes 5, 7, new, 9.
SInt32 Document::AddItem(Item item, int spread, SInt32 above) {
  Spread* s = SpreadAt(spread);
  if (s == nullptr) throw DocumentError("no spread " + std::to_string(spread));
  if (item.id == 0) item.id = NextItemID();
  if (item.id <= 0 || items.count(item.id) != 0)
    throw DocumentError("item id " + std::to_string(item.id) + " is taken");
  const SInt32 id = item.id;
  const auto at = above != 0 ? std::find(s->items.begin(), s->items.end(), above) : s->items.end();
  // Kept as an index because the reserve below may move the list and leave the iterator `at`
  // dangling.
  const size_t place = at == s->items.end() ? s->items.size() : size_t(at - s->items.begin()) + 1;
  s->items.reserve(s->items.size() + 1);  // the insertion below cannot fail then
  // The map comes before the list: should this throw, the spread does not name an item that does
  // not exist.
  items.emplace(id, std::move(item));
  s->items.insert(s->items.begin() + std::ptrdiff_t(place), id);
  return id;
}

// Removes the item, its members if it is a group, and each reference to it. An unknown id is
// ignored.
void Document::RemoveItem(SInt32 id) {
  Item* item = FindItem(id);
  if (item == nullptr) return;
  // A copy, because each nested call takes its id out of this very group's member list while the
  // loop runs.
  const std::vector<SInt32> members = item->members;
  for (SInt32 m : members) RemoveItem(m);
  const SInt32 group = GroupOf(id);
  if (group != 0) {
    auto& list = items[group].members;
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
  }
  for (Spread& s : spreads) s.items.erase(std::remove(s.items.begin(), s.items.end(), id), s.items.end());
  for (Spread& s : masters) s.items.erase(std::remove(s.items.begin(), s.items.end(), id), s.items.end());
  for (Story& st : stories) {
    st.boxes.erase(std::remove(st.boxes.begin(), st.boxes.end(), id), st.boxes.end());
    // An anchor of the item goes with it; one shown in the box falls back
    // to the story's first box.
    st.anchors.erase(std::remove_if(st.anchors.begin(), st.anchors.end(), [id](const Anchor& a) { return a.item == id; }),
                     st.anchors.end());
    for (Anchor& a : st.anchors)
      if (a.box == id) a.box = 0;
  }
  selection.erase(std::remove(selection.begin(), selection.end(), id), selection.end());
  // Comes last, since the steps above still look the item up through its group and its lists.
  items.erase(id);
}

// Raises the document's change state without lowering it: 3 or more sets 3, while 1 or 2 sets 1 on
// an unchanged document. Level 0 does nothing.
void Document::MarkChanged(UInt8 level) {
  if (level >= 3) dirty = 3;
  else if (level >= 1 && dirty == 0) dirty = 1;
}

// Stops at the first problem by throwing. The order counts: colour ids are gathered before any
// paint is checked, and places before groups are compared, so later checks can build on earlier
// ones.
void Document::Validate() const {
  auto fail = [](const std::string& what) { throw DocumentError(what); };
  // Written as the negation of the accepted range so that NaN is refused too, as it fails every
  // comparison. The upper limit comes to 34560 points. The other range checks below take the same
  // form for the same reason.
  if (!(pageWidth > 0 && pageWidth <= 48 * 72 * 10) || !(pageHeight > 0 && pageHeight <= 48 * 72 * 10))
    fail("page size out of range");
  if (spreads.empty()) fail("a document needs at least one spread");
  std::set<SInt16> colourIDs;
  for (const Colour& c : colours) {
    if (!colourIDs.insert(c.id).second) fail("colour id " + std::to_string(c.id) + " appears twice");
  }
  auto checkPaint = [&](const Paint& p, const std::string& where) {
    if (p.color != kColorNone && colourIDs.count(p.color) == 0)
      fail(where + ": unknown colour " + std::to_string(p.color));
    if (!(p.shade >= 0 && p.shade <= 1)) fail(where + ": shade outside 0 to 1");
  };
  // Every item stands on exactly one spread.
  std::map<SInt32, int> placed;
  auto place = [&](const std::vector<Spread>& list, int sign) {
    for (size_t s = 0; s < list.size(); ++s) {
      if (list[s].pages.empty()) fail("a spread without pages");
      if (list[s].pages.size() > 16) fail("more than 16 pages on a spread");
      for (SInt32 id : list[s].items) {
        if (items.count(id) == 0) fail("spread lists unknown item " + std::to_string(id));
        // Masters are stored with a negative sign, so spread 1 and master spread 1 stay distinct
        // when members are compared with their group. The emplace also fails for an id listed
        // twice on one spread.
        if (!placed.emplace(id, sign * (int(s) + 1)).second)
          fail("item " + std::to_string(id) + " stands on two spreads");
      }
    }
  };
  place(spreads, 1);
  place(masters, -1);
  std::map<SInt32, SInt32> parent;
  for (const auto& [id, item] : items) {
    const std::string where = "item " + std::to_string(id);
    if (id <= 0 || item.id != id) fail(where + ": bad id");
    if (placed.count(id) == 0) fail(where + " stands on no spread");
    checkPaint(item.background, where);
    checkPaint(item.frame.paint, where);
    checkPaint(item.frame.gap, where);
    if (!(item.frame.width >= 0 && item.frame.width <= 1000)) fail(where + ": frame width out of range");
    if (!std::isfinite(item.angle) || !std::isfinite(item.skew)) fail(where + ": bad angle");
    if (item.kind != ItemKind::Line && item.kind != ItemKind::Group && item.bounds.Empty())
      fail(where + ": empty bounds");
    if (item.kind == ItemKind::Group) {
      if (item.members.empty()) fail(where + ": a group without members");
      for (SInt32 m : item.members) {
        if (m == id || items.count(m) == 0) fail(where + ": bad member " + std::to_string(m));
        // Records each member's one group; that single parent is what lets the nesting check below
        // follow one path upwards.
        if (!parent.emplace(m, id).second) fail("item " + std::to_string(m) + " is in two groups");
        if (placed[m] != placed[id]) fail(where + ": member on another spread");
      }
    } else if (!item.members.empty()) {
      fail(where + ": only groups have members");
    }
    if (item.kind == ItemKind::Picture) {
      if (!(item.picture.scaleX > 0 && item.picture.scaleX <= 100) ||
          !(item.picture.scaleY > 0 && item.picture.scaleY <= 100))
        fail(where + ": picture scale out of range");
      checkPaint(item.picture.paint, where);
    }
    if ((item.shape == Shape::Polygon || item.shape == Shape::Bezier) && item.points.size() < 3)
      fail(where + ": an outline needs three points");
  }
  // Group nesting must end.
  for (const auto& entry : parent) {
    SInt32 at = entry.first;
    for (size_t steps = 0; parent.count(at) != 0; ++steps) {
      // A path without a cycle cannot climb more steps than there are items. If group 4 holds 5
      // and 5 holds 4, the climb goes round between them until the count passes the number of
      // items.
      if (steps > items.size()) fail("groups nest in a cycle");
      at = parent.at(at);
    }
  }
  std::set<SInt32> storyIDs, textBoxes;
  for (const Story& s : stories) {
    const std::string where = "story " + std::to_string(s.id);
    if (!storyIDs.insert(s.id).second) fail(where + " appears twice");
    SInt64 total = 0;
    for (const StyleRun& r : s.runs) {
      if (r.length < 0) fail(where + ": negative run length");
      if (!(r.size > 0 && r.size <= 1000)) fail(where + ": font size out of range");
      checkPaint(r.paint, where);
      total += r.length;
    }
    // The run lengths have to add up to the text's length exactly, so each unit of text has one
    // style and no run reaches past the end.
    if (total != SInt64(s.text.size())) fail(where + ": runs do not cover the text");
    for (SInt32 b : s.boxes) {
      const Item* box = FindItem(b);
      if (box == nullptr || box->kind != ItemKind::Text) fail(where + ": bad text box " + std::to_string(b));
      if (!textBoxes.insert(b).second) fail("text box " + std::to_string(b) + " is in two stories");
      // The link is held at both ends: the story lists the box and the box names the story, and
      // the two have to agree.
      if (box->text.story != s.id) fail(where + ": box " + std::to_string(b) + " names another story");
    }
  }
  // Anchors: each names an anchored item once, lies inside the text (three
  // characters each, in ascending order) and shows in a box of its story.
  std::set<SInt32> anchoredItems;
  for (const Story& s : stories) {
    const std::string where = "story " + std::to_string(s.id);
    SInt64 next = 0;
    for (const Anchor& a : s.anchors) {
      const Item* item = FindItem(a.item);
      if (item == nullptr || item->anchored == 0) fail(where + ": anchor of an item that is not anchored");
      if (!anchoredItems.insert(a.item).second) fail("item " + std::to_string(a.item) + " is anchored twice");
      // After an anchor at 5 the next may start at 8 at the earliest, and in a text of 10 units
      // the last possible start is 7. The sum is made in 64 bits so that a huge position cannot
      // wrap round and pass.
      if (a.at < next || SInt64(a.at) + 3 > SInt64(s.text.size())) fail(where + ": anchor outside the text or out of order");
      next = SInt64(a.at) + 3;
      if (a.box != 0 && std::find(s.boxes.begin(), s.boxes.end(), a.box) == s.boxes.end())
        fail(where + ": anchor in a box of another story");
    }
  }
  for (const auto& [id, item] : items) {
    if (item.kind == ItemKind::Text && item.text.story != 0 && storyIDs.count(item.text.story) == 0)
      fail("item " + std::to_string(id) + ": unknown story");
  }
  for (SInt32 id : selection)
    if (items.count(id) == 0) fail("selection names unknown item " + std::to_string(id));
  if (const std::string problem = SelectionProblem(selection); !problem.empty()) fail(problem);
}

// The casts to UInt8 stop a character above 0x7F from being sign-extended over the other bytes.
// "TIFF" becomes 0x46464954.
UInt32 SlugType(const char code[4]) {
  // Bytes in memory spell the code: the first character is the low byte.
  return UInt32(UInt8(code[0])) | (UInt32(UInt8(code[1])) << 8) | (UInt32(UInt8(code[2])) << 16) |
         (UInt32(UInt8(code[3])) << 24);
}

// The four characters when all are printable ASCII; one that is not turns the whole value into
// hex, so 1 gives "0x00000001".
std::string SlugTypeName(UInt32 type) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = (type >> (8 * i)) & 0xFF;
    if (c < 0x20 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", type);
      return hex;
    }
    text.push_back(char(c));
  }
  return text;
}

// Reads four printable characters, or "0x" and exactly eight hex digits: "TIFF" and "0x46464954"
// give the same value. Four characters that begin with "0x" are refused. `type` is written only on
// success.
bool ParseSlugType(const std::string& text, UInt32* type) {
  if (text.size() == 4 && text.rfind("0x", 0) != 0) {
    for (char c : text)
      if (c < 0x20 || c > 0x7E) return false;
    *type = SlugType(text.data());
    return true;
  }
  if (text.size() == 10 && text.rfind("0x", 0) == 0) {
    UInt32 v = 0;
    for (size_t i = 2; i < 10; ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = (v << 4) | UInt32(d);
    }
    *type = v;
    return true;
  }
  return false;
}

}  // namespace hostapp

namespace hostapp {

// A relative picture path is taken from the document's own folder, not the working directory:
// "pics/a.tif" in "/jobs/one.json" becomes "/jobs/pics/a.tif". Absolute and empty paths come back
// unchanged, as does any path when the document's has no folder part.
std::string Document::ResolvePicturePath(const std::string& picture) const {
  if (picture.empty() || picture[0] == '/') return picture;
  const std::string& doc = file.path;
  const size_t slash = doc.rfind('/');
  if (slash == std::string::npos) return picture;
  return doc.substr(0, slash + 1) + picture;
}

}  // namespace hostapp
