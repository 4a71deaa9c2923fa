// Internals shared by the QuickDraw stand-in's sources: the band form of
// regions, reading and writing region handles, pixel access to bit and pixel
// maps, colour conversion and matching, and the drawing globals.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"

namespace qd {

// ---------------------------------------------------------------------------
// Regions as bands

// A rectangle in 32-bit coordinates (intermediate results may leave the
// 16-bit range; they are brought back when a region is stored).
struct IRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return left >= right || top >= bottom; }
};
inline IRect ToIRect(const Rect& r) { return IRect{r.left, r.top, r.right, r.bottom}; }
// A window that holds every coordinate a shape can have.
inline constexpr IRect kWholePlane{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};

// One band: the rows top..bottom-1 all hold the same spans, given as sorted
// boundaries x0 < x1 < x2 < ... where [x0, x1), [x2, x3), ... are inside.
struct Band {
  int32_t top;
  int32_t bottom;
  std::vector<int32_t> x;
};

enum class RgnOp { Union, Sect, Diff, Xor };

// A region as a list of bands in canonical form: bands sorted top to bottom,
// not overlapping, none empty, and no two touching bands with the same
// spans (so equal regions have equal band lists).
class BandRegion {
 public:
  std::vector<Band> bands;

  bool Empty() const { return bands.empty(); }
  static BandRegion FromRect(const IRect& r);
  IRect Bounds() const;
  bool IsRect() const { return bands.size() == 1 && bands[0].x.size() == 2; }
  void Offset(int32_t dh, int32_t dv);
  bool Contains(int32_t h, int32_t v) const;
  bool IntersectsRect(const IRect& r) const;
  bool operator==(const BandRegion& o) const;

  // Appends a band below the last one, merging it with the last when they
  // touch and hold the same spans; empty span lists and empty bands are dropped.
  void Append(int32_t top, int32_t bottom, std::vector<int32_t> x);

  static BandRegion Combine(const BandRegion& a, const BandRegion& b, RgnOp op);
  // Erodes (d > 0) or dilates (d < 0) by d pixels on each side.
  BandRegion InsetH(int32_t d) const;
  BandRegion InsetV(int32_t d) const;
  // Maps coordinates from src onto dst (as MapPt), dropping bands and spans
  // that shrink to nothing.
  BandRegion Map(const IRect& src, const IRect& dst) const;
};

// Combines two sorted boundary lists by a boolean operation.
std::vector<int32_t> CombineSpans(const std::vector<int32_t>& a, const std::vector<int32_t>& b,
                                  RgnOp op);

// Reads a region handle (any well-formed classic block in host order; a
// malformed or null one reads as empty).
BandRegion ReadRgn(RgnHandle rgn);
// Stores a region into a handle (clamping to the 16-bit plane).  Answers
// false (and leaves the region empty) when the handle cannot grow.
bool WriteRgn(RgnHandle rgn, const BandRegion& r);

// Builds a region from inversion points (v, h) given in any order: points
// that occur twice cancel.  An odd boundary left on a row is ignored.
struct InversionPoint {
  int32_t v, h;
};
BandRegion FromInversionPoints(std::vector<InversionPoint> pts);
// The inversion points of a region (appended to `out`).
void ToInversionPoints(const BandRegion& r, std::vector<InversionPoint>& out);

// Adds the inversion points of a straight edge from (h1, v1) to (h2, v2)
// under the outline rule of regions and polygons: the edge crosses row v
// (for v between the end points' rows) where it passes the row's centre,
// and the boundary lies at the nearest pixel edge (halves to the left).
// The crossing toggles the rest of that row, so the edge adds the points
// (v, x) and (v + 1, x) of every row it crosses, or for a run of rows
// crossed at the same x, the points of the run's first row and of the row
// after it (those between cancel); a closed outline's points decode to the
// area it encloses by the even-odd rule.  The points added are at most two
// per column the edge steps through, however many rows it spans.
// With a window, only the rows inside it are added and the boundaries are
// held to its columns (a toggle left of the window toggles the whole row
// inside it), which decodes to the same area inside the window.
void AddEdge(std::vector<InversionPoint>& out, int32_t h1, int32_t v1, int32_t h2, int32_t v2,
             const IRect& window = kWholePlane);

// Shapes as bands.  A shape drawn into a port is only ever seen through the
// port's clip, so the builders take a window (normally the bounding box of
// the drawing clip) and answer the shape cut to it: their work follows the
// rows and spans inside the window, not the shape's whole extent (which may
// span the 16-bit plane).  Inside the window the pixels are exactly those of
// the whole shape.  kWholePlane (above) asks for the whole shape.
BandRegion OvalRegion(const IRect& r, const IRect& window = kWholePlane);
BandRegion RoundRectRegion(const IRect& r, int32_t ovalWidth, int32_t ovalHeight,
                           const IRect& window = kWholePlane);
// The pixels of `shape` (an oval's bands, cut to a window or not) that lie
// in the wedge of the arc; the work follows the pixels of `shape`.
BandRegion ArcRegion(const BandRegion& shape, const IRect& r, int32_t startAngle, int32_t arcAngle);
BandRegion PolygonRegion(const std::vector<Point>& pts,
                         const IRect& window = kWholePlane);  // closed, even-odd
BandRegion LineRegion(Point from, Point to, Point penSize, const IRect& window = kWholePlane);
// The frame of a shape: the shape minus the shape inset by the pen.
BandRegion FrameOf(const BandRegion& shape, Point penSize);

// The open region of OpenRgn: the inversion points recorded so far.
}  // namespace qd

struct QDRegionRecorder {
  std::vector<qd::InversionPoint> points;
  bool overflow = false;
};

namespace qd {

// ---------------------------------------------------------------------------
// Pixel access

struct ColorMatcher;  // cache of nearest-colour lookups for one table

// A bit map or pixel map as the drawing code sees it.
struct PixelView {
  uint8_t* base = nullptr;
  int32_t rowBytes = 0;
  IRect bounds;            // local coordinates of the pixels
  int depth = 1;           // 1, 2, 4, 8, 16, 32
  bool direct = false;
  // Direct formats: byte offsets of the components within a 32-bit pixel,
  // or the 16-bit layout.
  int rOff = 1, gOff = 2, bOff = 3, aOff = 0;
  bool littleEndian16 = false;
  bool rgb565 = false;
  CTabHandle table = nullptr;  // indexed maps (may be null: grey ramp assumed)
  mutable std::shared_ptr<ColorMatcher> matcher;  // built on the first match

  // Sets the view up from a BitMap or a PixMap (rowBytes bit 15); false
  // when the map cannot be drawn (no memory, bad depth, bad row bytes).
  bool Init(const BitMap* bm);
  bool Init(PixMapHandle pm) { return pm && *pm && Init(reinterpret_cast<const BitMap*>(*pm)); }

  // Raw pixel value at local (h, v), which must lie in bounds.  Direct
  // pixels read as 0x00RRGGBB (32) or 0RRRRRGGGGGBBBBB (16).
  uint32_t Get(int32_t h, int32_t v) const;
  void Set(int32_t h, int32_t v, uint32_t value);
  // Sets pixels [h0, h1) of row v to the raw value, as Set does one by one.
  void Fill(int32_t h0, int32_t h1, int32_t v, uint32_t value);
  uint32_t MaxValue() const { return direct ? (depth == 32 ? 0xFFFFFFu : 0x7FFFu) : ((1u << depth) - 1); }

  RGBColor ToRGB(uint32_t value) const;
  uint32_t FromRGB(const RGBColor& c) const;  // matching for indexed maps
  // Inverse of a raw value: complement of the index, or of R, G and B.
  uint32_t Invert(uint32_t value) const { return direct ? (~value & MaxValue()) : (~value & MaxValue()); }
};

// Colour tables.
int32_t MatchColor(CTabHandle table, const RGBColor& c);
bool SameColors(CTabHandle a, CTabHandle b);
CTabHandle NewSystemCTable(int16_t id);  // null when unknown
int32_t TableEntries(CTabHandle t);      // ctSize + 1 checked against the block size
RGBColor TableColor(CTabHandle t, int32_t index);

// ---------------------------------------------------------------------------
// Globals

GrafPtr CurrentPort();  // never null: a screen port stands in before SetPort
void SetCurrentPort(GrafPtr port);
// The screen's own port: the current port when no other is, and the
// Window Manager's port.
GrafPtr ScreenPort();
// Open ports: OpenCPort and NewGWorld register a port record, CloseCPort
// and DisposeGWorld forget it.  IsOpenPort also knows the screen's port.
void RegisterPort(GrafPtr port);
void ForgetPort(GrafPtr port);
bool IsOpenPort(GrafPtr port);
// A device that exists: one of the screens' or a live graphics world's own.
bool IsKnownDevice(GDHandle gd);
bool IsWorldDevice(GDHandle gd);  // GWorld.cpp
void SetError(QDErr err);
GDHandle MainDevice();
void InitPortRecord(GrafPtr port, PixMapHandle pm, GDHandle device, const Rect& portRect);
RGBColor ClassicColor(int32_t color);
// True (once) when the highlight bit of the highlight mode is clear: the
// inversion about to happen is a highlight.  Sets the bit again.
bool TakeHiliteMode();

// Drawing clip of a port as bands: visRgn ∩ clipRgn ∩ pixel map bounds.
BandRegion DrawingClip(GrafPtr port);
// Paints bands with a pattern in a pattern mode (see qd::PaintShape).
void PaintBands(GrafPtr port, const BandRegion& shape, const Pattern& pat, int16_t mode);
void InvertBands(GrafPtr port, const BandRegion& shape);

// Applies a transfer mode to one pixel, in RGB.  `ink` is the source's
// darkness per component (0 white ... 65535 black) for the boolean modes.
struct ModeContext {
  int16_t mode = srcCopy;
  RGBColor fg{0, 0, 0}, bk{0xFFFF, 0xFFFF, 0xFFFF}, op{0, 0, 0}, hilite{0, 0, 0};
  bool colorize = false;  // fg not black or bk not white
  int compareShift = 8;   // precision of the hilite mode's colour comparison
};
RGBColor ApplyMode(const ModeContext& mc, const RGBColor& src, const RGBColor& dst, bool& write);

}  // namespace qd
