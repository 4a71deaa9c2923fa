// Regions of the QuickDraw stand-in.  Region handles hold the classic
// region record in host byte order (see Quickdraw.h); every operation reads
// the handle into bands (rows with equal spans), works on the bands and
// writes the canonical result back, so any two equal regions have equal
// blocks.

#include <algorithm>
#include <cstring>

#include "QDInternal.h"
#include "toolbox/EdgeSteps.h"

namespace qd {

namespace {

// Closes the x list of each row and then the whole data; read as a signed 16-bit word it widens to
// 32767, so the int32_t comparisons in ReadRgn match it.
constexpr int32_t kEnd = 0x7FFF;

// Each operation gives false when both inputs are false. CombineSpans relies on that to start
// outside, and BandRegion::Combine to skip rows where neither region has spans.
bool Eval(RgnOp op, bool a, bool b) {
  switch (op) {
    case RgnOp::Union: return a || b;
    case RgnOp::Sect: return a && b;
    case RgnOp::Diff: return a && !b;
    case RgnOp::Xor: return a != b;
  }
  return false;
}

// Symmetric difference of two sorted boundary lists.
std::vector<int32_t> SymDiff(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> out;
  out.reserve(a.size() + b.size());
  // A boundary present in both lists cancels, which is the exclusive or of the two span sets: {10,
  // 20} with {20, 30} gives {10, 30}. The same step turns a row into its inversions and back
  // again.
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Rounds toward minus infinity, where C++ division truncates toward zero: -7 / 2 gives -3 with a
// remainder, so q drops to -4. Map needs this so that points left of or above the source rectangle
// round in the same direction as those inside it.
int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  if ((n % d) != 0 && n < 0) --q;
  return q;
}

// Saturates at half the int32_t range, so the sum of two clamped values still fits in 32 bits.
int32_t Clamp32(int64_t v) {
  if (v < INT32_MIN / 2) return INT32_MIN / 2;
  if (v > INT32_MAX / 2) return INT32_MAX / 2;
  return int32_t(v);
}

}  // namespace

// Sweeps both sorted lists from left to right, tracking whether x is inside a and inside b, and
// records a boundary where the result of op changes. For {0, 10} Diff {5, 15}, the result turns on
// at 0 and off at 5, and stays off at 10 and 15, giving {0, 5}.
std::vector<int32_t> CombineSpans(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                                  RgnOp op) {
  std::vector<int32_t> out;
  size_t i = 0, j = 0;
  bool ina = false, inb = false, inr = false;
  while (i < a.size() || j < b.size()) {
    int32_t x;
    if (j >= b.size() || (i < a.size() && a[i] < b[j]))
      x = a[i];
    else
      x = b[j];
    // Boundaries equal to x are consumed from both lists before op is evaluated. For {0, 10} Union
    // {10, 20}, a ends and b begins in one step, so the result stays on and the output is {0, 20}
    // with no seam at 10.
    while (i < a.size() && a[i] == x) { ina = !ina; ++i; }
    while (j < b.size() && b[j] == x) { inb = !inb; ++j; }
    bool r = Eval(op, ina, inb);
    if (r != inr) {
      out.push_back(x);
      inr = r;
    }
  }
  return out;
}

BandRegion BandRegion::FromRect(const IRect& r) {
  BandRegion out;
  if (!r.Empty()) out.bands.push_back(Band{r.top, r.bottom, {r.left, r.right}});
  return out;
}

// Takes top and bottom from the first and last band and left and right from the ends of each x
// list, so it depends on bands running downward and on no band having an empty list. An empty
// region returns a default IRect.
IRect BandRegion::Bounds() const {
  IRect r;
  if (bands.empty()) return r;
  r.top = bands.front().top;
  r.bottom = bands.back().bottom;
  r.left = INT32_MAX;
  r.right = INT32_MIN;
  for (const Band& b : bands) {
    r.left = std::min(r.left, b.x.front());
    r.right = std::max(r.right, b.x.back());
  }
  return r;
}

// Shifts in 32 bits without range checks; clipping to the 16-bit plane is left to WriteRgn. A
// uniform shift keeps the order of bands and boundaries.
void BandRegion::Offset(int32_t dh, int32_t dv) {
  for (Band& b : bands) {
    b.top += dv;
    b.bottom += dv;
    for (int32_t& x : b.x) x += dh;
  }
}

// Finds the first band whose bottom lies below v, then counts the boundaries at or left of h; an
// odd count means inside. Spans are half open: with x = {10, 20}, h = 10 counts one and is inside,
// h = 20 counts two and is outside.
bool BandRegion::Contains(int32_t h, int32_t v) const {
  auto it = std::upper_bound(bands.begin(), bands.end(), v,
                             [](int32_t vv, const Band& b) { return vv < b.bottom; });
  if (it == bands.end() || v < it->top) return false;
  auto xi = std::upper_bound(it->x.begin(), it->x.end(), h);
  return ((xi - it->x.begin()) & 1) != 0;
}

// Both tests are strict, so a rectangle that merely touches an edge does not intersect. The early
// break relies on bands being in downward order.
bool BandRegion::IntersectsRect(const IRect& r) const {
  if (r.Empty()) return false;
  for (const Band& b : bands) {
    if (b.bottom <= r.top) continue;
    if (b.top >= r.bottom) break;
    for (size_t i = 0; i + 1 < b.x.size(); i += 2)
      if (b.x[i] < r.right && b.x[i + 1] > r.left) return true;
  }
  return false;
}

// Comparing band by band amounts to comparing areas because Append joins touching bands with equal
// spans, leaving one way to split a given area into bands.
bool BandRegion::operator==(const BandRegion& o) const {
  if (bands.size() != o.bands.size()) return false;
  for (size_t i = 0; i < bands.size(); ++i) {
    if (bands[i].top != o.bands[i].top || bands[i].bottom != o.bands[i].bottom ||
        bands[i].x != o.bands[i].x)
      return false;
  }
  return true;
}

// Callers must add bands from top to bottom. Rows without height or spans are dropped, and a band
// that continues the previous one with the same spans extends it: 0-5 {10, 20} followed by 5-9
// {10, 20} is stored as 0-9.
void BandRegion::Append(int32_t top, int32_t bottom, std::vector<int32_t> x) {
  if (top >= bottom || x.empty()) return;
  if (!bands.empty() && bands.back().bottom == top && bands.back().x == x) {
    bands.back().bottom = bottom;
    return;
  }
  bands.push_back(Band{top, bottom, std::move(x)});
}

// Cuts the plane at each top and bottom of either region. Between two neighbouring cuts neither
// region changes, so one CombineSpans call settles the whole slab. Rows 0-10 and 5-15 give cuts 0,
// 5, 10, 15: first a alone, then both, then b alone.
BandRegion BandRegion::Combine(const BandRegion& a, const BandRegion& b, RgnOp op) {
  // Quick answers that keep the work proportional to the inputs.
  if (a.Empty() || b.Empty()) {
    switch (op) {
      case RgnOp::Sect: return BandRegion();
      case RgnOp::Diff: return a;
      case RgnOp::Union:
      // When both are empty this returns b, which is the right empty answer too.
      case RgnOp::Xor: return a.Empty() ? b : a;
    }
  }
  std::vector<int32_t> ys;
  ys.reserve(2 * (a.bands.size() + b.bands.size()));
  for (const Band& x : a.bands) { ys.push_back(x.top); ys.push_back(x.bottom); }
  for (const Band& x : b.bands) { ys.push_back(x.top); ys.push_back(x.bottom); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  BandRegion out;
  static const std::vector<int32_t> kNone;
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    // y0 rises with each pass, so ia and ib move forward without a rescan of earlier bands.
    int32_t y0 = ys[k], y1 = ys[k + 1];
    while (ia < a.bands.size() && a.bands[ia].bottom <= y0) ++ia;
    while (ib < b.bands.size() && b.bands[ib].bottom <= y0) ++ib;
    // A band that starts below y0 does not cover this slab yet, so kNone stands in for it. kNone
    // is static so that the reference has a lasting object to bind to.
    const std::vector<int32_t>& ax =
        (ia < a.bands.size() && a.bands[ia].top <= y0) ? a.bands[ia].x : kNone;
    const std::vector<int32_t>& bx =
        (ib < b.bands.size() && b.bands[ib].top <= y0) ? b.bands[ib].x : kNone;
    if (ax.empty() && bx.empty()) continue;
    out.Append(y0, y1, CombineSpans(ax, bx, op));
  }
  return out;
}

// Moves both ends of each span by d: positive shrinks, negative grows. With {0, 10, 14, 18}, d = 3
// gives {3, 7} and drops the second span, whose ends cross at 17 and 15; d = -2 gives {-2, 12} and
// {12, 20}, which merge into {-2, 20}.
BandRegion BandRegion::InsetH(int32_t d) const {
  if (d == 0) return *this;
  BandRegion out;
  for (const Band& b : bands) {
    std::vector<int32_t> x;
    for (size_t i = 0; i + 1 < b.x.size(); i += 2) {
      int64_t l = int64_t(b.x[i]) + d, r = int64_t(b.x[i + 1]) - d;
      if (l >= r) continue;
      if (!x.empty() && l <= x.back()) {
        x.back() = std::max(x.back(), Clamp32(r));  // grown spans that meet merge
      } else {
        x.push_back(Clamp32(l));
        x.push_back(Clamp32(r));
      }
    }
    out.Append(b.top, b.bottom, std::move(x));
  }
  return out;
}

// The vertical counterpart of InsetH. A band 0-10 with d = 1 uses a window of n = 3 rows: erosion
// keeps rows 0-8, and the closing Offset by 1 recentres them to 1-9.
BandRegion BandRegion::InsetV(int32_t d) const {
  if (d == 0 || Empty()) return *this;
  const bool erode = d > 0;
  int64_t e = erode ? int64_t(d) : -int64_t(d);
  IRect bb = Bounds();
  int64_t height = int64_t(bb.bottom) - bb.top;
  // A window taller than the whole region cannot fit inside it, so nothing would survive.
  if (erode && 2 * e + 1 > height) return BandRegion();
  if (!erode && e > 0x20000) e = 0x20000;  // beyond any 16-bit plane
  // n consecutive rows: erosion keeps y when rows y .. y+n-1 are all in the
  // region (shifting up); dilation takes y when any of y-n+1 .. y is
  // (shifting down).  Built by doubling.
  const int64_t n = 2 * e + 1;
  const RgnOp op = erode ? RgnOp::Sect : RgnOp::Union;
  const int32_t sign = erode ? -1 : 1;
  BandRegion acc, pow = *this;
  int64_t accLen = 0, powLen = 1;
  // Walks the binary digits of n. pow covers a window of powLen rows and acc one of accLen rows.
  // For n = 3, acc takes the one-row window, pow doubles to two rows, and acc then joins it for
  // three. This needs about log2(n) rounds of Combine rather than n.
  for (int64_t rest = n; rest > 0; rest >>= 1) {
    if (rest & 1) {
      if (accLen == 0) {
        acc = pow;
      } else {
        BandRegion shifted = pow;
        // Shifting by accLen places pow's window right after the rows acc already covers, so the
        // two add up without a gap.
        shifted.Offset(0, int32_t(sign * accLen));
        acc = Combine(acc, shifted, op);
      }
      accLen += powLen;
    }
    // No digits remain, so another doubling of pow would go unused.
    if ((rest >> 1) == 0) break;
    BandRegion shifted = pow;
    shifted.Offset(0, int32_t(sign * powLen));
    pow = Combine(pow, shifted, op);
    powLen *= 2;
  }
  // The window was built to one side of each row; moving back by e centres the change on the
  // original edges.
  acc.Offset(0, int32_t(-sign * e));
  return acc;
}

// Scales each edge about the source origin and rounds down. From a source 10 wide at 0 to a
// destination 5 wide at 0, x = 7 becomes 3. Parts outside src are scaled as well, not clipped. If
// either rectangle has no width or height, the region comes back unchanged.
BandRegion BandRegion::Map(const IRect& src, const IRect& dst) const {
  int64_t sw = int64_t(src.right) - src.left, sh = int64_t(src.bottom) - src.top;
  int64_t dw = int64_t(dst.right) - dst.left, dh = int64_t(dst.bottom) - dst.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return *this;
  auto mh = [&](int32_t x) { return Clamp32(dst.left + FloorDiv((int64_t(x) - src.left) * dw, sw)); };
  auto mv = [&](int32_t y) { return Clamp32(dst.top + FloorDiv((int64_t(y) - src.top) * dh, sh)); };
  BandRegion out;
  for (const Band& b : bands) {
    int32_t t = mv(b.top), bo = mv(b.bottom);
    // Shrinking can put two edges on the same coordinate; such bands and spans vanish. The mapping
    // does not reverse order, so the remaining bands still reach Append from top to bottom.
    if (t >= bo) continue;
    std::vector<int32_t> x;
    for (size_t i = 0; i + 1 < b.x.size(); i += 2) {
      int32_t l = mh(b.x[i]), r = mh(b.x[i + 1]);
      if (l >= r) continue;
      if (!x.empty() && l <= x.back()) {
        x.back() = std::max(x.back(), r);
      } else {
        x.push_back(l);
        x.push_back(r);
      }
    }
    out.Append(t, bo, std::move(x));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The classic block

BandRegion ReadRgn(RgnHandle rgn) {
  Handle h = reinterpret_cast<Handle>(rgn);
  BandRegion out;
  if (!h || !*h) return out;
  Size size = GetHandleSize(h);
  if (size < Size(sizeof(MacRegion))) return out;
  const MacRegion* head = reinterpret_cast<const MacRegion*>(*h);
  // A block without row data is a plain rectangle, or an empty region, described completely by its
  // bounding box.
  if (head->rgnSize <= 10 || size == 10) {
    return BandRegion::FromRect(ToIRect(head->rgnBBox));
  }
  // rgnSize has 16 bits, and WriteRgn stores 0x7FFF when the real size is that or more; then the
  // handle's own size sets the limit. Otherwise the smaller of the two keeps reads inside the
  // block.
  Size limit = head->rgnSize < 0x7FFF ? std::min<Size>(head->rgnSize, size) : size;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(*h);
  Size pos = 10;
  auto next = [&](int32_t& value) -> bool {
    if (pos + 2 > limit) return false;
    int16_t v;
    std::memcpy(&v, base + pos, 2);
    pos += 2;
    value = v;
    return true;
  };
  std::vector<int32_t> cur, line;
  int32_t prevV = 0;
  bool havePrev = false;
  // Each row is a v, its x inversions and kEnd; cur holds the spans in force below the last row
  // read. Rows 0: 10 20, 5: 20 30, 9: 10 30 decode to bands 0-5 {10, 20} and 5-9 {10, 30}, and the
  // last row empties cur. Running out of data or values out of order gives an empty region.
  for (;;) {
    int32_t v;
    if (!next(v)) return BandRegion();
    if (v == kEnd) break;
    if (havePrev && v <= prevV) return BandRegion();
    line.clear();
    for (;;) {
      int32_t x;
      if (!next(x)) return BandRegion();
      if (x == kEnd) break;
      if (!line.empty() && x <= line.back()) return BandRegion();
      line.push_back(x);
    }
    // An odd number of inversions would leave a span without a right edge.
    if (line.size() & 1) return BandRegion();
    // The band must be added before cur is toggled, since cur still describes the rows from prevV
    // to v.
    if (havePrev) out.Append(prevV, v, cur);
    cur = SymDiff(cur, line);
    prevV = v;
    havePrev = true;
  }
  if (!cur.empty()) return BandRegion();  // the last row never closes
  return out;
}

namespace {

struct Line {
  int32_t v;
  std::vector<int32_t> x;
};

std::vector<Line> InversionLines(const BandRegion& r) {
  std::vector<Line> lines;
  static const std::vector<int32_t> kNone;
  const std::vector<int32_t>* prev = &kNone;
  int32_t prevBottom = INT32_MIN;
  for (const Band& b : r.bands) {
    if (b.top != prevBottom && !prev->empty()) {
      lines.push_back(Line{prevBottom, *prev});
      prev = &kNone;
    }
    std::vector<int32_t> d = SymDiff(*prev, b.x);
    if (!d.empty()) lines.push_back(Line{b.top, std::move(d)});
    prev = &b.x;
    prevBottom = b.bottom;
  }
  if (!prev->empty()) lines.push_back(Line{prevBottom, *prev});
  return lines;
}

}  // namespace

// Clips to what the format can hold, sizes the handle, then writes the header and rows. It returns
// false for a null handle or when the handle cannot be given the needed size.
bool WriteRgn(RgnHandle rgn, const BandRegion& in) {
  Handle h = reinterpret_cast<Handle>(rgn);
  if (!h) return false;
  const BandRegion* r = &in;
  BandRegion clamped;
  IRect bb = in.Bounds();
  // Clipping by intersection, before the casts to SInt16, keeps large coordinates from wrapping
  // round to the other side of the plane.
  if (!in.Empty() && (bb.left < -32768 || bb.top < -32768 || bb.right > 32767 || bb.bottom > 32767)) {
    clamped = BandRegion::Combine(in, BandRegion::FromRect(IRect{-32768, -32768, 32767, 32767}),
                                  RgnOp::Sect);
    r = &clamped;
  }
  // A rectangle is stored as its bounding box with no lists, so it may keep an edge at 32767.
  if (!r->Empty() && !r->IsRect()) {
    IRect b2 = r->Bounds();
    if (b2.right > 32766 || b2.bottom > 32766) {
      // 0x7FFF ends lists in the data, so no coordinate of it may be 32767.
      clamped = BandRegion::Combine(*r, BandRegion::FromRect(IRect{-32768, -32768, 32766, 32766}),
                                    RgnOp::Sect);
      r = &clamped;
    }
  }
  MacRegion head{};
  std::vector<Line> lines;
  Size size = 10;
  if (!r->Empty()) {
    IRect b = r->Bounds();
    head.rgnBBox = Rect{SInt16(b.top), SInt16(b.left), SInt16(b.bottom), SInt16(b.right)};
    if (!r->IsRect()) {
      lines = InversionLines(*r);
      // Ten header bytes plus the closing kEnd; each line then takes two bytes for v, two for its
      // kEnd and two per inversion. Three lines of two inversions make 12 + 3 * 8 = 36 bytes.
      int64_t total = 10 + 2;
      for (const Line& l : lines) total += 4 + 2 * int64_t(l.x.size());
      if (total > 0x7FFFFFF0) {
        total = 10;
        lines.clear();
        head = MacRegion{};
        SetError(rgnOverflowErr);
      }
      size = Size(total);
    }
  }
  head.rgnSize = UInt16(size <= 0x7FFF ? size : 0x7FFF);
  if (GetHandleSize(h) != size) {
    SetHandleSize(h, size);
    if (MemError() != noErr || GetHandleSize(h) != size) {
      // If the block cannot take the new size, it is cut back to a well-formed empty region, so
      // that no header is left describing rows that are not there.
      SetHandleSize(h, 10);
      if (GetHandleSize(h) < 10) return false;
      MacRegion empty{};
      empty.rgnSize = 10;
      std::memcpy(*h, &empty, sizeof empty);
      SetError(rgnOverflowErr);
      return false;
    }
  }
  // The pointer is taken after SetHandleSize, which may move the block.
  uint8_t* p = reinterpret_cast<uint8_t*>(*h);
  std::memcpy(p, &head, sizeof head);
  Size pos = 10;
  auto put = [&](int32_t v) {
    int16_t s = int16_t(v);
    std::memcpy(p + pos, &s, 2);
    pos += 2;
  };
  if (!lines.empty()) {
    for (const Line& l : lines) {
      put(l.v);
      for (int32_t x : l.x) put(x);
      put(kEnd);
    }
    put(kEnd);
  }
  return true;
}

// Builds a region from unordered toggles: sorted by v and then h, equal points cancel in pairs,
// and each remaining row flips cur as in ReadRgn. Nothing is emitted after the last row, so an
// unclosed figure ends there.
BandRegion FromInversionPoints(std::vector<InversionPoint> pts) {
  std::sort(pts.begin(), pts.end(), [](const InversionPoint& a, const InversionPoint& b) {
    return a.v != b.v ? a.v < b.v : a.h < b.h;
  });
  BandRegion out;
  std::vector<int32_t> cur, line;
  size_t i = 0;
  bool havePrev = false;
  int32_t prevV = 0;
  while (i < pts.size()) {
    int32_t v = pts[i].v;
    line.clear();
    while (i < pts.size() && pts[i].v == v) {
      int32_t h = pts[i].h;
      size_t n = 0;
      while (i < pts.size() && pts[i].v == v && pts[i].h == h) { ++n; ++i; }
      if (n & 1) line.push_back(h);  // pairs cancel
    }
    // A row whose points cancelled out changes nothing, so prevV stays and the current band runs
    // on through it.
    if (line.empty()) continue;
    if (havePrev) {
      std::vector<int32_t> spans = cur;
      // An unpaired last boundary would open a span with no right edge. It is dropped from this
      // copy alone; cur keeps it, because a later row may pair it.
      if (spans.size() & 1) spans.pop_back();
      out.Append(prevV, v, std::move(spans));
    }
    cur = SymDiff(cur, line);
    prevV = v;
    havePrev = true;
  }
  return out;
}

// Appends to out without clearing it, so several shapes can gather in one list. Parts that
// coincide cancel later in FromInversionPoints.
void ToInversionPoints(const BandRegion& r, std::vector<InversionPoint>& out) {
  for (const Line& l : InversionLines(r))
    for (int32_t x : l.x) out.push_back(InversionPoint{l.v, x});
}

void AddEdge(std::vector<InversionPoint>& out, int32_t h1, int32_t v1, int32_t h2, int32_t v2,
             const IRect& window) {
  // Toggling the half rows [x, ...) of rows v to end - 1 is an inversion at
  // v and another at end, those between cancelling: two points per step.
  ForEachEdgeStep(h1, v1, h2, v2, window.top, window.left, window.bottom, window.right,
                  [&out](int32_t v, int32_t end, int32_t x) {
                    out.push_back(InversionPoint{v, x});
                    out.push_back(InversionPoint{end, x});
                  });
}

// The modulo joins the last point back to the first. Because edges toggle, an area enclosed twice
// is outside again, which is the even-odd rule.
BandRegion PolygonRegion(const std::vector<Point>& pts, const IRect& window) {
  std::vector<InversionPoint> inv;
  if (window.Empty()) return BandRegion();
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % pts.size()];
    AddEdge(inv, a.h, a.v, b.h, b.v, window);
  }
  return FromInversionPoints(std::move(inv));
}

// Subtracts the inset shape from the shape itself: a 100 by 100 square with a 2 by 2 pen loses its
// inner 96 by 96. When the pen is too thick for any interior to remain, the frame is the whole
// shape.
BandRegion FrameOf(const BandRegion& shape, Point penSize) {
  if (penSize.h <= 0 || penSize.v <= 0) return BandRegion();
  BandRegion inner = shape.InsetH(penSize.h).InsetV(penSize.v);
  return BandRegion::Combine(shape, inner, RgnOp::Diff);
}

}  // namespace qd

using qd::BandRegion;
using qd::IRect;
using qd::ReadRgn;
using qd::RgnOp;
using qd::WriteRgn;

// ---------------------------------------------------------------------------
// The region calls

RgnHandle NewRgn() {
  Handle h = NewHandleClear(10);
  if (!h) {
    qd::SetError(MemError() ? MemError() : OSErr(memFullErr));
    return nullptr;
  }
  // NewHandleClear has zeroed the bounding box, so setting the size completes a valid empty
  // region.
  reinterpret_cast<MacRegion*>(*h)->rgnSize = 10;
  qd::SetError(noErr);
  return reinterpret_cast<RgnHandle>(h);
}

void DisposeRgn(RgnHandle rgn) {
  if (rgn) DisposeHandle(reinterpret_cast<Handle>(rgn));
}

// Decodes and encodes again instead of copying bytes, so the destination is canonical even where
// the source is not; a source that does not decode copies as empty.
void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn) {
  if (!srcRgn || !dstRgn || srcRgn == dstRgn) return;
  WriteRgn(dstRgn, ReadRgn(srcRgn));
}

void SetEmptyRgn(RgnHandle rgn) {
  if (rgn) WriteRgn(rgn, BandRegion());
}

void SetRectRgn(RgnHandle rgn, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
  if (rgn) WriteRgn(rgn, BandRegion::FromRect(IRect{left, top, right, bottom}));
}

void RectRgn(RgnHandle rgn, const Rect* r) {
  if (rgn && r) SetRectRgn(rgn, r->left, r->top, r->right, r->bottom);
}

// The shift happens in 32 bits, so an edge cannot wrap: a rectangle with its right side at 32760
// moved by 20 reaches 32780, and WriteRgn clips it to 32767.
void OffsetRgn(RgnHandle rgn, SInt16 dh, SInt16 dv) {
  if (!rgn || (dh == 0 && dv == 0)) return;
  BandRegion r = ReadRgn(rgn);
  r.Offset(dh, dv);
  WriteRgn(rgn, r);
}

void InsetRgn(RgnHandle rgn, SInt16 dh, SInt16 dv) {
  if (!rgn) return;
  WriteRgn(rgn, ReadRgn(rgn).InsetH(dh).InsetV(dv));
}

// Both sources are decoded in full before dst is written, so dst may be the same handle as a or b.
static void Combine(RgnHandle a, RgnHandle b, RgnHandle dst, RgnOp op) {
  if (!a || !b || !dst) return;
  WriteRgn(dst, BandRegion::Combine(ReadRgn(a), ReadRgn(b), op));
}

void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  Combine(srcRgnA, srcRgnB, dstRgn, RgnOp::Sect);
}
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  Combine(srcRgnA, srcRgnB, dstRgn, RgnOp::Union);
}
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  Combine(srcRgnA, srcRgnB, dstRgn, RgnOp::Diff);
}
void XorRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  Combine(srcRgnA, srcRgnB, dstRgn, RgnOp::Xor);
}

Boolean RectInRgn(const Rect* r, RgnHandle rgn) {
  if (!r || !rgn) return false;
  return ReadRgn(rgn).IntersectsRect(qd::ToIRect(*r));
}

Boolean PtInRgn(Point pt, RgnHandle rgn) {
  if (!rgn) return false;
  return ReadRgn(rgn).Contains(pt.h, pt.v);
}

// Two null handles count as equal, a null and a real one do not. Comparing decoded bands lets
// differently encoded blocks of the same area match.
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB) {
  if (!rgnA || !rgnB) return rgnA == rgnB;
  return ReadRgn(rgnA) == ReadRgn(rgnB);
}

Boolean EmptyRgn(RgnHandle rgn) { return !rgn || ReadRgn(rgn).Empty(); }

void MapRgn(RgnHandle rgn, const Rect* srcRect, const Rect* dstRect) {
  if (!rgn || !srcRect || !dstRect) return;
  WriteRgn(rgn, ReadRgn(rgn).Map(qd::ToIRect(*srcRect), qd::ToIRect(*dstRect)));
}

// Works from the decoded bands rather than the stored box. The result is zero for a null or empty
// region, and the casts fit because decoded coordinates began as 16-bit values.
Rect* GetRegionBounds(RgnHandle region, Rect* bounds) {
  if (!bounds) return bounds;
  *bounds = Rect{0, 0, 0, 0};
  if (!region) return bounds;
  IRect b = ReadRgn(region).Bounds();
  *bounds = Rect{SInt16(b.top), SInt16(b.left), SInt16(b.bottom), SInt16(b.right)};
  return bounds;
}

Boolean IsRegionRectangular(RgnHandle region) {
  if (!region) return false;
  return ReadRgn(region).IsRect();
}

// Makes a region of the set bits in a one-bit image. Each row is scanned into spans and passed to
// Append as a band one row high, so runs of identical rows collapse into one band.
OSStatus BitMapToRegion(RgnHandle region, const BitMap* bMap) {
  if (!region || !bMap) return qdParamErr;
  int depth = 1;
  if (bMap->rowBytes & kPixMapRowBytesFlag) depth = reinterpret_cast<const PixMap*>(bMap)->pixelSize;
  if (depth != 1) {
    qd::SetError(pixMapTooDeepErr);
    return pixMapTooDeepErr;
  }
  const int32_t rowBytes = bMap->rowBytes & kRowBytesMask;
  const IRect b = qd::ToIRect(bMap->bounds);
  BandRegion out;
  if (!b.Empty()) {
    const int32_t width = b.right - b.left;
    if (!bMap->baseAddr || rowBytes * 8 < width) {
      qd::SetError(qdParamErr);
      return qdParamErr;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(bMap->baseAddr);
    for (int32_t row = 0; row < b.bottom - b.top; ++row) {
      const uint8_t* p = base + size_t(row) * size_t(rowBytes);
      std::vector<int32_t> x;
      bool in = false;
      for (int32_t c = 0; c < width; ++c) {
        uint8_t byte = p[c >> 3];
        // A byte matching the current state holds no boundary. Adding 7 and then the loop's own
        // increment moves to the next byte, which is why this is tried at byte starts only.
        if (byte == 0 && !in && (c & 7) == 0) { c += 7; continue; }  // skip white bytes
        if (byte == 0xFF && in && (c & 7) == 0) { c += 7; continue; }  // skip black bytes
        // The highest bit is the leftmost pixel: 0x3C in the first byte has pixels 2 to 5 set,
        // giving boundaries 2 and 6 from the left edge.
        bool bit = (byte >> (7 - (c & 7))) & 1;
        if (bit != in) {
          x.push_back(b.left + c);
          in = bit;
        }
      }
      // A run still open at the end of the row is closed at the right bound, which also covers a
      // skipped black byte reaching past width.
      if (in) x.push_back(b.right);
      out.Append(b.top + row, b.top + row + 1, std::move(x));
    }
  }
  if (!WriteRgn(region, out)) return rgnOverflowErr;
  qd::SetError(noErr);
  return noErr;
}

OSStatus RgnToHandle(RgnHandle region, Handle flattenedRgnDataHdl) {
  if (!region || !flattenedRgnDataHdl) return qdParamErr;
  // Canonical form first, then the same block in big-endian bytes.
  RgnHandle tmp = NewRgn();
  if (!tmp) return memFullErr;
  WriteRgn(tmp, ReadRgn(region));
  Handle th = reinterpret_cast<Handle>(tmp);
  Size size = GetHandleSize(th);
  if (size > 0x7FFF) {
    DisposeRgn(tmp);
    return rgnTooBigErr;
  }
  SetHandleSize(flattenedRgnDataHdl, size);
  if (MemError() != noErr) {
    OSErr err = MemError();
    DisposeRgn(tmp);
    return err;
  }
  // Both pointers are read after the last resize, since sizing one handle may move the other's
  // block.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(*th);
  uint8_t* d = reinterpret_cast<uint8_t*>(*flattenedRgnDataHdl);
  // The block consists of 16-bit words throughout, so header and rows convert alike. Loading w
  // natively and storing its high byte first gives big-endian output on either host order.
  for (Size i = 0; i + 1 < size; i += 2) {
    uint16_t w;
    std::memcpy(&w, s + i, 2);
    d[i] = uint8_t(w >> 8);
    d[i + 1] = uint8_t(w);
  }
  DisposeRgn(tmp);
  return noErr;
}

OSStatus HandleToRgn(Handle oldRegion, RgnHandle region) {
  if (!oldRegion || !*oldRegion || !region) return qdParamErr;
  Size size = GetHandleSize(oldRegion);
  if (size < 10 || (size & 1)) {
    SetEmptyRgn(region);
    return qdParamErr;
  }
  const uint8_t* s = reinterpret_cast<const uint8_t*>(*oldRegion);
  // The size word is big-endian. It may be smaller than the handle, in which case the extra bytes
  // are ignored, but not larger.
  uint16_t declared = uint16_t((s[0] << 8) | s[1]);
  if (declared < 10 || declared > size) {
    SetEmptyRgn(region);
    return qdParamErr;
  }
  Handle tmp = NewHandle(declared);
  if (!tmp) return memFullErr;
  s = reinterpret_cast<const uint8_t*>(*oldRegion);  // NewHandle may move unlocked blocks
  uint8_t* d = reinterpret_cast<uint8_t*>(*tmp);
  for (Size i = 0; i + 1 < declared; i += 2) {
    uint16_t w = uint16_t((s[i] << 8) | s[i + 1]);
    std::memcpy(d + i, &w, 2);
  }
  BandRegion r = ReadRgn(reinterpret_cast<RgnHandle>(tmp));
  // A block that claims data but does not decode is malformed.
  bool ok = declared == 10 || !r.Empty();
  DisposeHandle(tmp);
  if (!ok) {
    SetEmptyRgn(region);
    return qdParamErr;
  }
  WriteRgn(region, r);
  return noErr;
}

// Calls proc once to begin, once per rectangle from top to bottom and left to right within a band,
// and once to end. An error from the first call returns at once; an error from a rectangle stops
// the walk, but the closing call is still made and the error returned. The region is decoded
// beforehand, so the walk uses its own copy.
OSStatus QDRegionToRects(RgnHandle rgn, SInt32 /*dir*/, RegionToRectsUPP proc, void* userData) {
  if (!rgn || !proc) return qdParamErr;
  BandRegion r = ReadRgn(rgn);
  OSStatus st = proc(kQDRegionToRectsMsgInit, rgn, nullptr, userData);
  if (st != noErr) return st;
  for (const qd::Band& b : r.bands) {
    for (size_t i = 0; i + 1 < b.x.size(); i += 2) {
      Rect rc{SInt16(b.top), SInt16(b.x[i]), SInt16(b.bottom), SInt16(b.x[i + 1])};
      st = proc(kQDRegionToRectsMsgParse, rgn, &rc, userData);
      if (st != noErr) break;
    }
    if (st != noErr) break;
  }
  proc(kQDRegionToRectsMsgTerminate, rgn, nullptr, userData);
  return st;
}

// ---------------------------------------------------------------------------
// Recording regions

void OpenRgn() {
  GrafPtr port = qd::CurrentPort();
  // A second call while recording is ignored, so the points gathered so far are kept and HidePen
  // is called once for the ShowPen in CloseRgn.
  if (port->rgnSave) return;
  port->rgnSave = new QDRegionRecorder;
  HidePen();
}

// Ends the recording begun by OpenRgn, restores the pen and turns the points into a region. A null
// dstRgn discards the recording; without an open recording nothing happens. The recorder is owned
// here once it is detached from the port.
void CloseRgn(RgnHandle dstRgn) {
  GrafPtr port = qd::CurrentPort();
  QDRegionRecorder* rec = port->rgnSave;
  if (!rec) return;
  port->rgnSave = nullptr;
  ShowPen();
  if (dstRgn) WriteRgn(dstRgn, qd::FromInversionPoints(std::move(rec->points)));
  delete rec;
}

// Adds a line to the open recording as inversion points; without one it does nothing. The region
// takes shape when CloseRgn sorts and pairs the points.
void qd::RecordRegionLine(GrafPtr port, Point from, Point to) {
  if (port && port->rgnSave) AddEdge(port->rgnSave->points, from.h, from.v, to.h, to.v);
}
