// Reading pictures: the header, one scan of the opcodes, the content region
// and clipping path, the smallest mode and the embedded profile.
#include "imagefiles/CPictFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/Utilities.h"
#include "imagefiles/CPICTBitMap.h"
#include "pixels/ColorTransform.h"
#include "toolbox/EdgeSteps.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDOffscreen.h"

namespace {

// Ends the scan where a length or a record cannot be followed; what was
// gathered until then stands.
struct EndOfScan {};

SInt16 Clamp16(SInt64 v) { return SInt16(std::max<SInt64>(-32768, std::min<SInt64>(32767, v))); }

// Makes a scan's scratch world (kept for the scan: one world serves every
// shape) the current port while it lives; the previous port comes back at
// the end.  Not usable when the world cannot be made.
class ScratchPort {
public:
  explicit ScratchPort(GWorldPtr& world) {
    GetGWorld(&mSavedPort, &mSavedDevice);
    const Rect r = {0, 0, 1, 1};
    if (world == nullptr && (NewGWorld(&world, 1, &r, nullptr, nullptr, 0) != noErr || world == nullptr))
      world = nullptr;
    mUsable = world != nullptr;
    if (mUsable) SetGWorld(world, nullptr);
  }
  ~ScratchPort() { SetGWorld(mSavedPort, mSavedDevice); }
  bool Usable() const { return mUsable; }

private:
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  bool mUsable = false;
};

// A part of the picture's plane: rows top to bottom (exclusive), columns
// left to right.  Empty when either range is.
struct PlaneWindow {
  SInt32 top, left, bottom, right;
  bool Empty() const { return bottom <= top || right <= left; }
  PlaneWindow Sect(const PlaneWindow& o) const {
    return {std::max(top, o.top), std::max(left, o.left), std::min(bottom, o.bottom), std::min(right, o.right)};
  }
};

// Holds every coordinate a shape of the picture can have.
constexpr PlaneWindow kWholePlane = {-65536, -65536, 65536, 65536};

// The rows of the edge from a to b that lie inside the window, as [first,
// last); none for a horizontal edge.
void PolygonEdgeRows(const Point& a, const Point& b, const PlaneWindow& w, SInt32& first, SInt32& last) {
  first = std::max<SInt32>(std::min(a.v, b.v), w.top);
  last = std::min<SInt32>(std::max(a.v, b.v), w.bottom);
  if (a.v == b.v || last < first) last = first;
}

// Work of region operations is counted in bytes of region data: what the
// inversion points of a recording and the bands of a region take in memory,
// and what a region's record takes.  Estimates are upper bounds.

// The work of recording the closed outline through `pts` inside the window
// and decoding it.  An edge toggles its rows at one column per run of rows,
// and a run ends only where the edge steps to another column, so each edge
// adds at most two inversion points (8 bytes each) per row, per column it
// steps through and per column of the window, whichever is fewest.  The
// decoded region has a band (some 48 bytes) at most where points lie and
// at most one per row, and its bands hold no more boundaries (4 bytes each)
// than the edges cross rows, nor than the widest row has edges.
SInt64 OutlineWork(const std::vector<Point>& pts, const PlaneWindow& w) {
  SInt64 points = 0, rows = 0;
  SInt32 top = w.bottom, bottom = w.top;
  std::vector<std::pair<SInt32, SInt32>> events;  // (row, +1 or -1)
  events.reserve(2 * pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % pts.size()];
    SInt32 first, last;
    PolygonEdgeRows(a, b, w, first, last);
    if (first >= last) continue;
    const SInt64 columns = std::min<SInt64>(std::abs(SInt64(b.h) - a.h), SInt64(w.right) - w.left) + 1;
    points += 2 * std::min<SInt64>(SInt64(last) - first, columns);
    rows += SInt64(last) - first;
    top = std::min(top, first);
    bottom = std::max(bottom, last);
    events.emplace_back(first, 1);
    events.emplace_back(last, -1);
  }
  if (points == 0) return 12;
  // The most edges any row crosses: ends are taken before starts on a row.
  std::sort(events.begin(), events.end());
  SInt64 crossing = 0, widest = 0;
  for (const auto& e : events) widest = std::max(widest, crossing += e.second);
  const SInt64 bands = std::min<SInt64>(points / 2, SInt64(bottom) - top);
  return 12 + 8 * points + 48 * bands + 4 * std::min(rows, bands * widest);
}

// The work of the oval inscribed in r: each half has at most as many spans
// as it has rows or as the oval has columns; a band holds two boundaries
// and begins a line of at most four points in the record.
SInt64 OvalWork(const Rect& r) {
  const SInt64 w = SInt64(r.right) - r.left, h = SInt64(r.bottom) - r.top;
  if (w <= 0 || h <= 0) return 12;
  const SInt64 bands = 2 * std::min((h + 1) / 2, (w + 1) / 2 + 1) + 1;
  return 12 + 24 * bands;
}

// Records, into the region open on the current port, the closed outline
// through `pts` as far as it lies in the window's rows: the area recorded is
// the area the whole outline encloses, cut to the window.  `onStep()` is
// called before each step is recorded.
//
// Rows of a region's outline are decoded independently of each other, and a
// crossing left of the window toggles the window's whole row: so each edge
// is recorded as its steps through the window (toolbox/EdgeSteps.h), one
// vertical line a step, and the work follows the columns it steps through
// in the window, however far the outline reaches.
template <class OnStep>
void RecordPolygonOutline(const std::vector<Point>& pts, const PlaneWindow& w, OnStep&& onStep) {
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % pts.size()];
    qd::ForEachEdgeStep(a.h, a.v, b.h, b.v, w.top, w.left, w.bottom, w.right,
                        [&onStep](SInt32 v, SInt32 end, SInt32 x) {
                          onStep();
                          MoveTo(SInt16(x), SInt16(v));
                          LineTo(SInt16(x), SInt16(end));
                        });
  }
}

// A recorded step of an outline: its two inversion points.
constexpr SInt64 kStepWork = 16;

// The bytes a region's data takes.
SInt64 StoredBytes(const CRegion& region) {
  return SInt64(GetHandleSize(reinterpret_cast<Handle>(static_cast<RgnHandle>(region))));
}

// A region's bounding box, read from the head of its record (all zero for
// the empty region); reading it costs nothing, whatever the region's size.
Rect HeadBounds(const CRegion& region) {
  const RgnHandle rgn = region;
  const MacRegion* head = rgn ? *reinterpret_cast<MacRegion* const*>(rgn) : nullptr;
  if (head == nullptr || StoredBytes(region) < SInt64(sizeof(MacRegion))) return Rect{0, 0, 0, 0};
  return head->rgnBBox;
}

bool NoArea(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The smallest rectangle holding both rectangles (either may be empty).
Rect JoinRects(const Rect& a, const Rect& b) {
  if (NoArea(a)) return b;
  if (NoArea(b)) return a;
  return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
              std::max(a.right, b.right)};
}

CRegion RectRegion(const Rect& r) {
  return NoArea(r) ? CRegion() : CRegion(CRect(r.top, r.left, r.bottom, r.right));
}

// Region work the scan may do, in bytes of region data: a base that any
// ordinary picture stays well within, and a share for each byte of the
// picture's data, so that the scan's cost follows what the picture holds,
// never the frame, resolution or reach its fields state.
constexpr SInt64 kBaseRegionWork = 768 * 1024;
constexpr SInt64 kRegionWorkPerByte = 128;

}  // namespace

CPictFile::CPictFile() : CImageFile() { InitDefaults(); }

CPictFile::CPictFile(const CFileSpec& spec) : CImageFile(spec) { InitDefaults(); }

CPictFile::CPictFile(LStream* stream) : CImageFile(stream) { InitDefaults(); }

CPictFile::~CPictFile() {
  clear();
  if (mScratchWorld) DisposeGWorld(mScratchWorld);
}

void CPictFile::InitDefaults() {
  mReplace = false;
  mQuickTime = false;
  mPenHeight = mPenWidth = 1;
  mCurrentV = mCurrentH = 0;
  mForeground = {0, 0, 0};
  mBackground = {0xFFFF, 0xFFFF, 0xFFFF};
  mHRes = mVRes = 0x00480000;
  mPackType = 0;
  mTransferMode = 0;
  mRowLength = 0;
  mVisibleLength = 0;
  mVersion1 = false;
}

void CPictFile::clear() { mBitMaps.clear(); }

void CPictFile::ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const {
  throw CException("CPictFile::ReadLines not yet supported", -1);
}

void CPictFile::ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const {
  ReadLines(buffer, rowBytes, top, bottom, 0, planes() - 1);
}

void CPictFile::Open() {
  SPixelInfo info;
  // A picture file opens past its 512-byte preamble; a stream is read where
  // it stands.
  if (mOwnsFile) {
    mFileStream->Open(0);
    mFileStream->SetMarker(512, LStream::kFromStart);
  }
  ReadHeader(info);
  SetMatrix(CMatrix(double(width()), 0, 0, double(height()), 0, 0));
}

void CPictFile::Skip(LStream& in, SInt64 count) {
  if (count < 0) throw EndOfScan();
  in.CheckReadable(count, "picture opcode data");
  in.SetMarker(SInt32(in.GetMarker() + count), LStream::kFromStart);
}

void CPictFile::ReadHeader(SPixelInfo& info) {
  if (mStream == nullptr) throw CLoggingException("ReadHeader", "no stream to read");
  LStream& in = *mStream;
  in.SetEndian(LStream::kBigEndian);
  mPictureStart = in.GetMarker();
  SInt16 size, top, left, bottom, right;
  UInt16 versionWord;
  in >> size >> top >> left >> bottom >> right >> versionWord;
  (void)size;
  info.bounds = CRect(top, left, bottom, right);
  info.dpi = 72.0;
  info.loPlane = info.hiPlane = 0;
  info.colBytes = 1;
  info.mode = PixelMode(0);
  info.whiteIsZero = true;
  info.rowBytes = 0;
  info.planeBytes = 1;
  SPixelInfo headerCopy = info;
  SInt16 version = 0;
  if (versionWord == 0x1101) {
    version = 1;
  } else if (versionWord == 0x0011) {
    UInt16 ignored, word;
    in >> ignored >> word;
    if (word == 0x0C00) {
      SInt16 headerVersion, reserved;
      in >> headerVersion >> reserved;
      if (headerVersion == -2) {
        in >> mHRes >> mVRes;
        Skip(in, 12);
      } else if (headerVersion == -1) {
        SInt32 frame[4];
        in >> frame[0] >> frame[1] >> frame[2] >> frame[3];
        Skip(in, 4);
      } else {
        Skip(in, 20);
      }
    }
    version = 2;
  } else {
    throw CException("Do not support this version of the PICT file format yet", -1);
  }
  // Resolutions that give no usable scale are taken as 72 dpi.
  if (mHRes <= 0) mHRes = 0x00480000;
  if (mVRes <= 0) mVRes = 0x00480000;
  const SInt32 result = ScanOpCodes(version, info);
  if (result == 0) {
    if (mBitMaps.empty()) {
      CRegion content;
      GetContentRegionAt72dpi(content);
      SetClippingPath(content);
    } else {
      RebuildClippingPathAndMode(headerCopy);
      const SInt32 before = info.mode, after = headerCopy.mode;
      if ((after == 1 && before == 0) || (after == 2 && before <= 1) || (after == 3 && before <= 2) ||
          (after == 4 && before <= 3))
        info = headerCopy;
    }
  }
  if (info.mode == 0) info.mode = kImageModeBitmap;
  const SInt32 frameWidth = SInt32(right) - left;
  const SInt32 frameHeight = SInt32(bottom) - top;
  if (frameWidth < 1 || frameHeight < 1)
    throw CLoggingException("ReadHeader", "picture frame of %d x %d", int(frameWidth), int(frameHeight));
  info.bounds = CRect(0, 0, frameHeight, frameWidth);
  if (info.mode == kImageModeBitmap) {
    info.rowBytes = (frameWidth + 7) >> 3;
    info.colBytes = 0;
  } else {
    info.rowBytes = frameWidth * info.colBytes;
  }
  info.rowBytes = (info.rowBytes + 15) & ~15;
  info.planeBytes = 1;
  // A bitmap's pixels are packed bits: one column byte describes them.
  SPixelInfo adopted = info;
  if (adopted.mode == kImageModeBitmap) adopted.colBytes = 1;
  CPixelInfo::Initialize(adopted);
  if (!mProfile.empty()) {
    SetCMM(nullptr);
    ColorTransform* t = MakeCMM(mProfile.data(), SInt32(mProfile.size()), mode());
    if (t && !SetCMM(t)) t->Release();
  }
}

void CPictFile::UpdatePixelInfo(SPixelInfo& info, const RGBColor& colour) {
  const bool grey = colour.red == colour.green && colour.green == colour.blue;
  const bool extreme = colour.red == 0 || colour.red == 0xFFFF;
  const SInt32 m = info.mode;
  if (m > 2) return;
  if (!grey) {
    // RGB pixels: three planes, interleaved, as a direct-colour bitmap and
    // a QuickTime image describe them.
    info.mode = kImageModeRGBColor;
    info.hiPlane = info.loPlane + 2;
    info.colBytes = 3;
    info.whiteIsZero = false;
    return;
  }
  if (m == 0 || m == 1) info.mode = extreme ? kImageModeBitmap : kImageModeGrayScale;
}

void CPictFile::AddShape(const CRegion& shape) { AddShape(std::make_unique<CRegion>(shape)); }

void CPictFile::AddShape(std::unique_ptr<CRegion> shape) {
  if (mReplace) {
    ReplaceContent(std::move(shape));
    mReplace = false;
  } else {
    UniteContent(std::move(shape));
  }
}

void CPictFile::EraseRectangle(const CRect& r) {
  if (mBackground.red == 0xFFFF && mBackground.green == 0xFFFF && mBackground.blue == 0xFFFF) {
    SubtractContent(CRegion(r));
  } else {
    PaintRectangle(r);
  }
}

// ---- The content region and the scan's region work ----
//
// Every region the scan makes, every subtraction from the content region
// and every union of shapes into it is counted against the region work the
// picture's bytes allow.  Within that the content region is exact.  Once
// an operation would pass it, the content region is held from then on as
// the rectangle that bounds everything drawn: shapes add their bounds, and
// a subtraction leaves the bounds of what remains.  Shapes wait in a batch
// and are united in pairs when the region is next needed, so that many
// small shapes cost their own size, not the content region's each.

bool CPictFile::AffordRegionWork(SInt64 bytes) const {
  if (mCoarseContent) return false;
  if (bytes <= mRegionBudget - mRegionWork) {
    mRegionWork += bytes;
    return true;
  }
  HoldContentAsBounds();
  return false;
}

void CPictFile::CountRegionWork(SInt64 bytes) const {
  mRegionWorkDone += bytes;
  if (mRegionWorkStop >= 0 && mRegionWorkDone > mRegionWorkStop)
    throw CException("The picture's region work passed its stop", -1);
}

void CPictFile::CountRegionMade(const CRegion& region) const { CountRegionWork(StoredBytes(region)); }

void CPictFile::HoldContentAsBounds() const {
  Rect bounds = HeadBounds(mContentRegion);
  for (const auto& shape : mPendingShapes) bounds = JoinRects(bounds, HeadBounds(*shape));
  mPendingShapes.clear();
  mContentRegion = RectRegion(bounds);
  mCoarseContent = true;
}

void CPictFile::ReplaceContent(std::unique_ptr<CRegion> shape) {
  mPendingShapes.clear();
  mContentRegion = mCoarseContent ? RectRegion(HeadBounds(*shape)) : *shape;
}

void CPictFile::UniteContent(std::unique_ptr<CRegion> shape) {
  const Rect bounds = HeadBounds(*shape);
  if (NoArea(bounds)) return;
  if (mCoarseContent)
    mContentRegion = RectRegion(JoinRects(HeadBounds(mContentRegion), bounds));
  else
    mPendingShapes.push_back(std::move(shape));
}

void CPictFile::SubtractContent(const CRegion& shape) {
  if (NoArea(HeadBounds(shape))) return;
  FlushContent();
  if (NoArea(HeadBounds(mContentRegion))) return;
  AffordRegionWork(2 * (StoredBytes(mContentRegion) + StoredBytes(shape)));
  mContentRegion -= shape;
  CountRegionMade(mContentRegion);
  if (mCoarseContent) mContentRegion = RectRegion(HeadBounds(mContentRegion));
}

void CPictFile::FlushContent() const {
  if (mPendingShapes.empty()) return;
  // United in pairs, level by level, the content region first; each union
  // counts what it makes (what it was made from has been counted).
  std::vector<std::unique_ptr<CRegion>> level;
  level.reserve(mPendingShapes.size() + 1);
  level.push_back(std::make_unique<CRegion>(mContentRegion));
  for (auto& shape : mPendingShapes) level.push_back(std::move(shape));
  mPendingShapes.clear();
  while (level.size() > 1) {
    size_t kept = 0;
    for (size_t i = 0; i < level.size(); i += 2) {
      if (i + 1 < level.size()) {
        *level[i] += *level[i + 1];
        level[i + 1].reset();
        CountRegionMade(*level[i]);
        if (!AffordRegionWork(StoredBytes(*level[i]))) {
          // Past the budget: the bounds of all there is.
          Rect bounds = HeadBounds(mContentRegion);
          for (const auto& r : level)
            if (r) bounds = JoinRects(bounds, HeadBounds(*r));
          mContentRegion = RectRegion(bounds);
          return;
        }
      }
      level[kept++] = std::move(level[i]);
    }
    level.resize(kept);
  }
  mContentRegion = *level.front();
}

const CRegion& CPictFile::GetContentRegion() const {
  FlushContent();
  return mContentRegion;
}

void CPictFile::RenderLine(SInt32 startV, SInt32 startH, SInt32 endV, SInt32 endH) {
  // The rectangle that both end points and the pen cover, whichever way
  // the line runs.
  const SInt32 left = std::min(startH, endH);
  const SInt32 right = std::max(startH, endH) + mPenWidth - 1;
  const SInt32 top = std::min(startV, endV);
  const SInt32 bottom = std::max(startV, endV) + mPenHeight;
  if (right <= left || bottom <= top) return;
  AddShape(CRegion(CRect(Clamp16(top), Clamp16(left), Clamp16(bottom), Clamp16(right))));
}

void CPictFile::ReadOval(LStream& in, SInt16 opcode) {
  Rect r;
  in >> r.top >> r.left >> r.bottom >> r.right;
  // Region recording takes the outline of framed shapes only: a painted
  // oval records nothing.
  auto oval = std::make_unique<CRegion>();
  if (opcode == 0x0050 && !NoArea(r)) {
    if (!AffordRegionWork(OvalWork(r))) {
      *oval = RectRegion(r);
    } else {
      ScratchPort port(mScratchWorld);
      if (port.Usable()) {
        OpenRgn();
        FrameOval(&r);
        CloseRgn(*oval);
        CountRegionMade(*oval);
      }
    }
  }
  AddShape(std::move(oval));
}

void CPictFile::ReadPolygon(LStream& in, SInt16 opcode) {
  UInt16 size = 0;
  in >> size;
  if (size < 10 || size > 0x7FFF) {
    // A record too short for its head (or of a negative size) has no polygon.
    Skip(in, size >= 2 && size <= 0x7FFF ? SInt64(size) - 2 : 0);
    if (size < 2 || size > 0x7FFF) throw EndOfScan();
    return;
  }
  in.CheckReadable(SInt64(size) - 2, "polygon record");
  Rect box;
  in >> box.top >> box.left >> box.bottom >> box.right;
  const SInt32 n = (size - 10) / 4;
  std::vector<Point> points(static_cast<size_t>(n));
  for (auto& p : points) in >> p.v >> p.h;
  Skip(in, (size - 10) % 4);
  if (n == 0) return;
  const bool framed = opcode == 0x0070;
  const bool small = box.top >= -8192 && box.top <= 8191 && box.left >= -8192 && box.left <= 8191 &&
                     box.bottom >= -8192 && box.bottom <= 8191 && box.right >= -8192 && box.right <= 8191;
  const SInt32 s = framed && small ? 4 : 1;
  for (auto& p : points) {
    p.v = Clamp16(SInt64(p.v) * s);
    p.h = Clamp16(SInt64(p.h) * s);
  }

  // The region is limited to the clip region once the picture has set one
  // (nothing of it lies in an empty one); a picture without a clip opcode
  // does not limit its polygons, whose whole areas it draws.  A painted
  // polygon is recorded inside the clip's bounds alone, which gives the
  // same pixels there; a framed polygon's ring is placed by its own
  // bounds, so its whole outline is recorded.
  const Rect clip = HeadBounds(mClipRegion);
  if (mClipSet && NoArea(clip)) {
    AddShape(std::make_unique<CRegion>());
    return;
  }
  const bool clipped = mClipSet;
  const PlaneWindow outline = clipped && !framed ? PlaneWindow{clip.top, clip.left, clip.bottom, clip.right}
                                                 : kWholePlane;
  // A ring's region is made, inset, subtracted, mapped and moved: some five
  // times the outline's work.
  SInt64 work = OutlineWork(points, outline) * (framed ? 5 : 1);
  if (clipped) work += 2 * StoredBytes(mClipRegion);
  auto polygon = std::make_unique<CRegion>();
  if (!AffordRegionWork(work)) {
    // Only the bounds count: those of the points, or for a ring, those of
    // the record's box moved by the pen; inside the clip's bounds.
    Rect b = {points[0].v, points[0].h, points[0].v, points[0].h};
    for (const Point& p : points)
      b = {std::min(b.top, p.v), std::min(b.left, p.h), std::max(b.bottom, p.v), std::max(b.right, p.h)};
    if (framed) {
      if (!NoArea(box)) b = box;
      b = {Clamp16(SInt64(b.top) + mPenHeight), Clamp16(SInt64(b.left) - mPenWidth),
           Clamp16(SInt64(b.bottom) + mPenHeight), Clamp16(SInt64(b.right) - mPenWidth)};
    }
    if (clipped)
      b = {std::max(b.top, clip.top), std::max(b.left, clip.left), std::min(b.bottom, clip.bottom),
           std::min(b.right, clip.right)};
    *polygon = RectRegion(b);
    AddShape(std::move(polygon));
    return;
  }
  {
    ScratchPort port(mScratchWorld);
    if (!port.Usable()) return;
    OpenRgn();
    try {
      RecordPolygonOutline(points, outline, [this] { CountRegionWork(kStepWork); });
    } catch (...) {
      CloseRgn(nullptr);
      throw;
    }
    CloseRgn(*polygon);
  }
  CountRegionMade(*polygon);
  if (framed && !NoArea(HeadBounds(*polygon))) {
    // The ring the pen draws, mapped back onto the record's box.
    CRegion inner(*polygon);
    InsetRgn(inner, Clamp16(SInt64(s) * mPenWidth), Clamp16(SInt64(s) * mPenHeight));
    *polygon -= inner;
    const Rect own = HeadBounds(*polygon);
    if (!NoArea(own) && !NoArea(box)) MapRgn(*polygon, &own, &box);
    OffsetRgn(*polygon, SInt16(-mPenWidth), mPenHeight);
    CountRegionMade(*polygon);
  }
  if (clipped) {
    *polygon &= mClipRegion;
    CountRegionMade(*polygon);
  }
  AddShape(std::move(polygon));
}

void CPictFile::ReadRegionShape(LStream& in, SInt16 opcode) {
  auto region = std::make_unique<CRegion>();
  ReadRegion(*region, in);
  CountRegionMade(*region);
  // A region read costs what it takes.
  if (!AffordRegionWork(2 * StoredBytes(*region))) *region = RectRegion(HeadBounds(*region));
  if (mReplace) {
    ReplaceContent(std::move(region));
    mReplace = false;
    return;
  }
  const bool whiteBackground =
      mBackground.red == 0xFFFF && mBackground.green == 0xFFFF && mBackground.blue == 0xFFFF;
  switch (opcode) {
    case 0x0081:
    case 0x0084: UniteContent(std::move(region)); break;
    case 0x0082:
      if (whiteBackground) {
        SubtractContent(*region);
      } else {
        UniteContent(std::move(region));
      }
      break;
    case 0x0080: SysBeep(1); break;
    default: break;
  }
}

void CPictFile::ReadProfileInfo(SInt32 size) {
  LStream& in = *mStream;
  SInt32 selector = 0;
  in >> selector;
  if (selector == 0) {
    mProfile.clear();
  } else if (selector != 1) {
    return;
  }
  const SInt32 n = size - 4;
  if (n <= 0) return;
  in.CheckReadable(n, "profile comment");
  const size_t at = mProfile.size();
  mProfile.resize(at + size_t(n));
  in.ReadData(mProfile.data() + at, n);
}

void CPictFile::ReadComment(SInt32 kind, SInt32 size) {
  // Only the ColorSync profile comment carries what the reader keeps.
  if (kind == 224) ReadProfileInfo(size);
}

void CPictFile::ReadLongComment(LStream& in, SInt16 version) {
  SInt16 kind = 0, size = 0;
  in >> kind >> size;
  if (size < 0) throw EndOfScan();
  const SInt32 mark = in.GetMarker();
  try {
    ReadComment(kind, size);
  } catch (...) {
    // A comment that cannot be read is passed over.
  }
  in.SetMarker(mark, LStream::kFromStart);
  SInt32 length = size;
  if (version == 2) length = (length + 1) & ~1;
  Skip(in, length);
}

void CPictFile::UpdateBitMapMode(CPICTBitMap* bitmap, SPixelInfo& info) { bitmap->UpdateMode(info); }

void CZVGPictFile::UpdateBitMapMode(CPICTBitMap* bitmap, SPixelInfo& info) {
  if (info.mode == kImageModeBitmap && !IsQuickTimeImage()) return;
  bitmap->UpdateMode(info);
}

SInt32 CPictFile::ScanOpCodes(SInt16 version, SPixelInfo& info) {
  LStream& in = *mStream;
  // The region work the scan may do follows the bytes the picture has.
  mRegionWork = 0;
  mRegionWorkDone = 0;
  mRegionBudget = kBaseRegionWork + kRegionWorkPerByte * std::max<SInt64>(0, SInt64(in.GetLength()) - mPictureStart);
  auto rect = [&in]() {
    SInt16 t, l, b, r;
    in >> t >> l >> b >> r;
    return CRect(t, l, b, r);
  };
  try {
    for (;;) {
      SInt16 opcode;
      if (version == 1) {
        unsigned char b;
        in >> b;
        opcode = b;
      } else {
        // Opcodes of version-2 pictures are word-aligned.
        if ((in.GetMarker() - mPictureStart) & 1) Skip(in, 1);
        in >> opcode;
      }
      const UInt16 op = UInt16(opcode);
      if (op == 0x0000 || op == 0x0011 || op == 0x00FF) return 0;
      if (op == 0x0001) {
        if (mClipRegion.IsEmpty()) mReplace = true;
        ReadRegion(mClipRegion, in);
        mClipSet = true;
      } else if (op == 0x0002 || op == 0x0009 || op == 0x0010 || (op >= 0x0035 && op <= 0x0037)) {
        Skip(in, 8);
      } else if (op == 0x0003 || op == 0x0004 || op == 0x0005 || op == 0x0008 || op == 0x000D || op == 0x0015 ||
                 op == 0x0016 || op == 0x00A0) {
        Skip(in, 2);
      } else if (op == 0x0006 || op == 0x000B || op == 0x000C || (op >= 0x0068 && op <= 0x006C)) {
        Skip(in, 4);
      } else if (op == 0x000E || op == 0x000F) {
        // The classic foreground and background colours draw as the RGB
        // colours do: QuickDraw gives the colour a classic value stands for.
        SInt32 value = 0;
        in >> value;
        RGBColor colour = {0, 0, 0};
        ScratchPort port(mScratchWorld);
        if (port.Usable()) {
          ForeColor(value);
          GetForeColor(&colour);
        }
        (op == 0x000E ? mForeground : mBackground) = colour;
      } else if (op == 0x0007) {
        in >> mPenHeight >> mPenWidth;
      } else if (op == 0x000A) {
        Skip(in, 8);
      } else if (op >= 0x0012 && op <= 0x0014) {
        // Pixel pattern: type, old pattern, then a pixel map or an RGB colour.
        SInt16 type = 0;
        in >> type;
        Skip(in, 8);
        if (type == 1) {
          SInt16 rowBytes, t, l, b, r, pmVersion, packType;
          in >> rowBytes >> t >> l >> b >> r >> pmVersion >> packType;
          Skip(in, 4 + 4 + 4 + 2 + 2 + 2 + 2 + 4 + 4 + 4);
          SInt32 seed;
          SInt16 flags, ctSize;
          in >> seed >> flags >> ctSize;
          if (ctSize < -1 || ctSize > 255) throw EndOfScan();
          Skip(in, (SInt64(ctSize) + 1) * 8);
          if (packType == 0) Skip(in, SInt64(rowBytes & 0x3FFF) * std::max<SInt32>(0, SInt32(b) - t));
        } else if (type == 2) {
          Skip(in, 6);
        }
      } else if (op == 0x001A) {
        in >> mForeground.red >> mForeground.green >> mForeground.blue;
      } else if (op == 0x001B) {
        in >> mBackground.red >> mBackground.green >> mBackground.blue;
      } else if (op == 0x001C || op == 0x001E || (op >= 0x0038 && op <= 0x003F) || (op >= 0x0058 && op <= 0x005C) ||
                 (op >= 0x0078 && op <= 0x007C) || (op >= 0x0088 && op <= 0x008F)) {
        // Nothing to read.
      } else if (op == 0x001D || op == 0x001F) {
        Skip(in, 6);
      } else if (op >= 0x0020 && op <= 0x0023) {
        UpdatePixelInfo(info);
        SInt32 startV = mCurrentV, startH = mCurrentH, endV, endH;
        if (op == 0x0020 || op == 0x0022) {
          SInt16 v, h;
          in >> v >> h;
          startV = v;
          startH = h;
        }
        if (op == 0x0020 || op == 0x0021) {
          SInt16 v, h;
          in >> v >> h;
          endV = v;
          endH = h;
        } else {
          signed char dh, dv;
          in >> dh >> dv;
          endV = startV + dv;
          endH = startH + dh;
        }
        RenderLine(startV, startH, endV, endH);
        mCurrentV = endV;
        mCurrentH = endH;
      } else if ((op >= 0x0024 && op <= 0x0027) || op == 0x002F) {
        UInt16 n;
        in >> n;
        Skip(in, n);
      } else if (op >= 0x0028 && op <= 0x002B) {
        UpdatePixelInfo(info);
        if (op == 0x0028) Skip(in, 4);
        if (op == 0x0029 || op == 0x002A) Skip(in, 1);
        if (op == 0x002B) Skip(in, 2);
        unsigned char n;
        in >> n;
        Skip(in, op == 0x0028 || op == 0x002B ? (n | 1) : ((n + 1) & ~1));
      } else if (op == 0x002C) {
        SInt16 length, id;
        unsigned char n;
        in >> length >> id >> n;
        std::string name(size_t(n), '\0');
        in.CheckReadable(n | 1, "font name");
        in.ReadData(name.data(), n);
        Skip(in, (n | 1) - n);
        SetCurrentFontName(id, name);
      } else if (op == 0x002D) {
        Skip(in, 10);
      } else if (op == 0x002E) {
        SInt16 n;
        in >> n;
        if (n > 0) Skip(in, n);
      } else if (op >= 0x0030 && op <= 0x0034) {
        UpdatePixelInfo(info, op == 0x0032 ? mBackground : mForeground);
        const CRect r = rect();
        switch (op) {
          case 0x0030: FrameRectangle(r); break;
          case 0x0031: PaintRectangle(r); break;
          case 0x0032: EraseRectangle(r); break;
          case 0x0033: InvertRectangle(r); break;
          default: FillRectangle(r); break;
        }
      } else if (op >= 0x0050 && op <= 0x0054) {
        ReadOval(in, opcode);
      } else if (op >= 0x0060 && op <= 0x0064) {
        UpdatePixelInfo(info, op == 0x0062 ? mBackground : mForeground);
        const CRect r = rect();
        SInt16 start, arc;
        in >> start >> arc;
        switch (op) {
          case 0x0060: FrameArcShape(r, start, arc); break;
          case 0x0061: PaintArcShape(r, start, arc); break;
          case 0x0062: EraseArcShape(r, start, arc); break;
          case 0x0063: InvertArcShape(r, start, arc); break;
          default: FillArcShape(r, start, arc); break;
        }
      } else if (op >= 0x0070 && op <= 0x0074) {
        UpdatePixelInfo(info, op == 0x0072 ? mBackground : mForeground);
        ReadPolygon(in, opcode);
      } else if (op >= 0x0080 && op <= 0x0084) {
        UpdatePixelInfo(info, op == 0x0082 ? mBackground : mForeground);
        ReadRegionShape(in, opcode);
      } else if (op >= 0x0085 && op <= 0x0087) {
        SInt16 n;
        in >> n;
        if (n < 2) return 0;
        Skip(in, n - 2);
      } else if ((op >= 0x0090 && op <= 0x0091) || (op >= 0x0098 && op <= 0x009B)) {
        std::unique_ptr<CPICTBitMap> bitmap;
        switch (op) {
          case 0x0090: bitmap = std::make_unique<CPICTBitMap>(false); break;
          case 0x0091: bitmap = std::make_unique<CRgnPICTBitMap>(false); break;
          case 0x0098: bitmap = std::make_unique<CPICTBitMap>(true); break;
          case 0x0099: bitmap = std::make_unique<CRgnPICTBitMap>(true); break;
          case 0x009A: bitmap = std::make_unique<CPICTDirectBitMap>(); break;
          default: bitmap = std::make_unique<CRgnPICTDirectBitMap>(); break;
        }
        const SInt32 result = bitmap->Initialise(in, version, mHRes, mVRes);
        if (result != 0) return result;
        if (op == 0x0098 && bitmap->IsSecretATMCode()) continue;
        mBitMaps.push_back(std::move(bitmap));
      } else if (op == 0x00A1) {
        ReadLongComment(in, version);
      } else if (op == 0x8100) {
        SInt32 n;
        in >> n;
        if (n < 0) return 0;
        Skip(in, n);
      } else if (op == 0x8200 || op == 0x8201) {
        SInt32 n;
        in >> n;
        if (n < 0) return 0;
        Skip(in, n);
        mQuickTime = true;
        info.mode = kImageModeRGBColor;
        info.hiPlane = info.loPlane + 2;
        info.colBytes = 3;
        info.whiteIsZero = false;
        info.dpi = 72.0;
      } else {
        // Any opcode not handled ends the scan; what was gathered stands.
        return 0;
      }
    }
  } catch (const EndOfScan&) {
    return 0;
  }
}

void CPictFile::GetContentRegionAt72dpi(CRegion& out) const {
  out = GetContentRegion();
  if (out.IsEmpty() || (mHRes == 0x00480000 && mVRes == 0x00480000)) return;
  Rect box;
  GetRegionBounds(out, &box);
  const double h = mHRes / 65536.0, v = mVRes / 65536.0;
  auto scale = [](SInt32 value, double res) { return Clamp16(SInt64(std::round(value * 72.0 / res))); };
  Rect target = {scale(box.top, v), scale(box.left, h), scale(box.bottom, v), scale(box.right, h)};
  if (target.right <= target.left || target.bottom <= target.top) {
    out = CRegion();
    return;
  }
  MapRgn(out, &box, &target);
}

void CPictFile::RebuildClippingPathAndMode(SPixelInfo& headerCopy) {
  const CRect frame = headerCopy.bounds;
  const Rect box = {Clamp16(SInt64(frame.top)), Clamp16(SInt64(frame.left)), Clamp16(SInt64(frame.bottom)),
                    Clamp16(SInt64(frame.right))};
  if (box.right <= box.left || box.bottom <= box.top) return;
  // The bitmaps' masks, limited to the frame, and the content region.
  CRegion masks;
  for (auto& bitmap : mBitMaps) {
    CRegion mask;
    bitmap->GetMaskRegionscaledTo72dpi(mHRes, mVRes, mask);
    masks += mask;
    UpdateBitMapMode(bitmap.get(), headerCopy);
  }
  masks &= CRegion(CRect(box.top, box.left, box.bottom, box.right));
  CRegion content;
  GetContentRegionAt72dpi(content);
  masks += content;
  SetClippingPath(masks);
}
