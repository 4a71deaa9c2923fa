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
#include "toolbox/OSUtils.h"
#include "toolbox/QDOffscreen.h"

namespace {

// Ends the scan where a length or a record cannot be followed; what was
// gathered until then stands.
struct EndOfScan {};

SInt16 Clamp16(SInt64 v) { return SInt16(std::max<SInt64>(-32768, std::min<SInt64>(32767, v))); }

// A scratch port for region recording, made current while it lives; the
// previous port comes back at the end.
class ScratchPort {
public:
  ScratchPort() {
    GetGWorld(&mSavedPort, &mSavedDevice);
    const Rect r = {0, 0, 1, 1};
    if (NewGWorld(&mWorld, 1, &r, nullptr, nullptr, 0) == noErr && mWorld) SetGWorld(mWorld, nullptr);
  }
  ~ScratchPort() {
    SetGWorld(mSavedPort, mSavedDevice);
    if (mWorld) DisposeGWorld(mWorld);
  }
  bool Usable() const { return mWorld != nullptr; }

private:
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  GWorldPtr mWorld = nullptr;
};

// A part of the picture's plane: rows top to bottom (exclusive), columns
// left to right.  Empty when either range is.
struct PlaneWindow {
  SInt32 top, left, bottom, right;
  bool Empty() const { return bottom <= top || right <= left; }
  PlaneWindow Sect(const PlaneWindow& o) const {
    return {std::max(top, o.top), std::max(left, o.left), std::min(bottom, o.bottom), std::min(right, o.right)};
  }
  CRect AsRect() const { return CRect(top, left, bottom, right); }
};

// Rounds n / d up, d > 0.
SInt64 CeilQuotient(SInt64 n, SInt64 d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

// The rows of the edge from a to b that lie inside the window, as [first,
// last); none for a horizontal edge.
void PolygonEdgeRows(const Point& a, const Point& b, const PlaneWindow& w, SInt32& first, SInt32& last) {
  first = std::max<SInt32>(std::min(a.v, b.v), w.top);
  last = std::min<SInt32>(std::max(a.v, b.v), w.bottom);
  if (a.v == b.v || last < first) last = first;
}

// The rows of a closed outline that lie inside the window: the work of
// recording it there.
SInt64 PolygonOutlineRows(const std::vector<Point>& pts, const PlaneWindow& w) {
  SInt64 rows = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    SInt32 first, last;
    PolygonEdgeRows(pts[i], pts[(i + 1) % pts.size()], w, first, last);
    rows += last - first;
  }
  return rows;
}

// Records, into the region open on the current port, the closed outline
// through `pts` as far as it lies in the window's rows: the area recorded is
// the area the whole outline encloses, cut to the window.
//
// A region's outline is decoded row by row: an edge crosses each row it
// spans where it passes the row's centre, the crossing taken at the nearest
// pixel edge (halves to the left), and each crossing toggles the rest of
// its row.  Rows are thus independent of each other, and a crossing left of
// the window toggles the window's whole row.  So each edge gives, for each
// row of the window it spans, a one-row vertical step at its crossing,
// held to the window's columns; steps of neighbouring rows at the same
// column are recorded as one line.  The work follows the window, however
// far the outline reaches.
void RecordPolygonOutline(const std::vector<Point>& pts, const PlaneWindow& w) {
  for (size_t i = 0; i < pts.size(); ++i) {
    Point a = pts[i], b = pts[(i + 1) % pts.size()];
    SInt32 first, last;
    PolygonEdgeRows(a, b, w, first, last);
    if (first >= last) continue;
    if (a.v > b.v) std::swap(a, b);
    const SInt64 dv = SInt64(b.v) - a.v, dh = SInt64(b.h) - a.h;
    auto column = [&](SInt32 v) {
      const SInt64 n = 2 * SInt64(a.h) * dv + (2 * (SInt64(v) - a.v) + 1) * dh - dv;
      return SInt16(std::clamp<SInt64>(CeilQuotient(n, 2 * dv), w.left, w.right));
    };
    SInt32 from = first;
    SInt16 x = column(first);
    for (SInt32 v = first + 1; v <= last; ++v) {
      const SInt16 next = v < last ? column(v) : x;
      if (v < last && next == x) continue;
      MoveTo(x, SInt16(from));
      LineTo(x, SInt16(v));
      from = v;
      x = next;
    }
  }
}

// The first column of row i of the oval inscribed in a w x h rectangle:
// a pixel belongs to the oval when its centre lies inside the ellipse,
// ((2c + 1 - w) / w)^2 + ((2i + 1 - h) / h)^2 <= 1, decided in integers.
// (w + 1) / 2 or more when the row holds no pixel.
SInt64 OvalRowInset(SInt64 w, SInt64 h, SInt64 i) {
  using Wide = unsigned __int128;
  const Wide w2 = Wide(w) * Wide(w), h2 = Wide(h) * Wide(h), whole = w2 * h2;
  const SInt64 dy = 2 * i + 1 - h;
  const Wide used = Wide(dy * dy) * w2;
  if (used > whole) return (w + 1) / 2;
  const Wide room = whole - used;  // (2c + 1 - w)^2 h^2 <= room
  auto inside = [&](SInt64 c) {
    const SInt64 dx = 2 * c + 1 - w;
    return Wide(dx * dx) * h2 <= room;
  };
  // An estimate from the floating-point root, then settled exactly.
  SInt64 c = SInt64(std::floor((double(w) - double(w) * std::sqrt(double(room) / double(whole)) - 1) / 2));
  c = std::clamp<SInt64>(c, 0, (w + 1) / 2);
  while (c > 0 && inside(c - 1)) --c;
  while (c < (w + 1) / 2 && !inside(c)) ++c;
  return c;
}

// Records, into the region open on the current port, the area of the oval
// inscribed in `r` as far as it lies in the window: for each row, the two
// crossings that bound its span (held to the window's columns), rows of the
// same span recorded together.  The work follows the window's rows.
void RecordOvalArea(const Rect& r, const PlaneWindow& w) {
  const SInt64 width = SInt64(r.right) - r.left, height = SInt64(r.bottom) - r.top;
  if (width <= 0 || height <= 0 || w.Empty()) return;
  const SInt32 first = std::max<SInt32>(r.top, w.top), last = std::min<SInt32>(r.bottom, w.bottom);
  SInt32 from = first, spanLeft = 0, spanRight = 0;
  auto flush = [&](SInt32 to) {
    if (spanLeft >= spanRight || to <= from) return;
    MoveTo(SInt16(spanLeft), SInt16(from));
    LineTo(SInt16(spanLeft), SInt16(to));
    MoveTo(SInt16(spanRight), SInt16(from));
    LineTo(SInt16(spanRight), SInt16(to));
  };
  for (SInt32 v = first; v < last; ++v) {
    const SInt64 inset = OvalRowInset(width, height, SInt64(v) - r.top);
    SInt32 left = 0, right = 0;
    if (2 * inset < width) {
      left = SInt32(std::max<SInt64>(r.left + inset, w.left));
      right = SInt32(std::min<SInt64>(r.right - inset, w.right));
    }
    if (left >= right) left = right = 0;
    if (left == spanLeft && right == spanRight) continue;
    flush(v);
    from = v;
    spanLeft = left;
    spanRight = right;
  }
  flush(last);
}

}  // namespace

CPictFile::CPictFile() : CImageFile() { InitDefaults(); }

CPictFile::CPictFile(const CFileSpec& spec) : CImageFile(spec) { InitDefaults(); }

CPictFile::CPictFile(LStream* stream) : CImageFile(stream) { InitDefaults(); }

CPictFile::~CPictFile() { clear(); }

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
  // The frame is given at 72 dpi and the opcodes draw at the picture's
  // resolution: the frame there, rounded outwards.
  {
    const double h = mHRes / double(0x00480000), v = mVRes / double(0x00480000);
    auto at = [](double value, bool up) {
      const double r = up ? std::ceil(value) : std::floor(value);
      return SInt32(std::clamp(r, -32768.0, 32767.0));
    };
    mFrameTop = at(top * v, false);
    mFrameLeft = at(left * h, false);
    mFrameBottom = at(bottom * v, true);
    mFrameRight = at(right * h, true);
  }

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
  if (adopted.mode == kImageModeRGBColor) adopted.hiPlane = adopted.loPlane + 2;
  CPixelInfo::Initialize(adopted);
  if (!mProfile.empty()) {
    SetCMM(nullptr);
    ColorTransform* t = MakeCMM(mProfile.data(), SInt32(mProfile.size()), mode());
    if (t && !SetCMM(t)) t->Release();
  }
}

void CPictFile::UpdatePixelInfo(SPixelInfo& info) const {
  const bool grey = mForeground.red == mForeground.green && mForeground.green == mForeground.blue;
  const bool extreme = mForeground.red == 0 || mForeground.red == 0xFFFF;
  const SInt32 m = info.mode;
  if (m > 2) return;
  if (!grey) {
    info.mode = kImageModeRGBColor;
    return;
  }
  if (m == 0 || m == 1) info.mode = extreme ? kImageModeBitmap : kImageModeGrayScale;
}

void CPictFile::AddShape(const CRegion& shape) {
  if (mReplace) {
    mContentRegion = shape;
    mReplace = false;
  } else {
    mContentRegion += shape;
  }
}

void CPictFile::EraseRectangle(const CRect& r) {
  if (mBackground.red == 0xFFFF && mBackground.green == 0xFFFF && mBackground.blue == 0xFFFF) {
    mContentRegion -= CRegion(r);
  } else {
    PaintRectangle(r);
  }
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
  CRegion oval;
  {
    ScratchPort port;
    if (port.Usable()) {
      RgnHandle rgn = NewRgn();
      OpenRgn();
      if (opcode == 0x0050) {
        // A framed oval's outline records its area; only what lies in the
        // picture's frame is recorded, so that an oval as large as the
        // plane costs no more than the frame's rows.
        RecordOvalArea(r, PlaneWindow{mFrameTop, mFrameLeft, mFrameBottom, mFrameRight});
      } else {
        PaintOval(&r);
      }
      CloseRgn(rgn);
      oval = CRegion(rgn);
      DisposeRgn(rgn);
    }
  }
  AddShape(oval);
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

  // Only what lies in the picture's frame, and in the clip region when
  // there is one, is kept: the outline is recorded in that window alone, so
  // that a polygon reaching across the whole plane costs no more than its
  // rows inside the frame.
  const PlaneWindow frameWindow = {mFrameTop, mFrameLeft, mFrameBottom, mFrameRight};
  PlaneWindow window = frameWindow;
  if (!mClipRegion.IsEmpty()) {
    Rect clip;
    GetRegionBounds(mClipRegion, &clip);
    window = window.Sect({clip.top, clip.left, clip.bottom, clip.right});
  }
  PlaneWindow outline = window;
  bool record = !window.Empty();
  if (framed) {
    // The pen's ring is placed by its own bounds, so it is made whole: over
    // the bounds of the points, where all of it lies.  Mapped onto the
    // record's box and moved by the pen, nothing of it shows when the moved
    // box misses the window.
    outline = PlaneWindow{points[0].v, points[0].h, points[0].v, points[0].h};
    for (const Point& p : points) {
      outline.top = std::min<SInt32>(outline.top, p.v);
      outline.left = std::min<SInt32>(outline.left, p.h);
      outline.bottom = std::max<SInt32>(outline.bottom, p.v);
      outline.right = std::max<SInt32>(outline.right, p.h);
    }
    const PlaneWindow moved = {SInt32(box.top) + mPenHeight, SInt32(box.left) - mPenWidth,
                               SInt32(box.bottom) + mPenHeight, SInt32(box.right) - mPenWidth};
    if (box.right > box.left && box.bottom > box.top) record = record && !moved.Sect(window).Empty();
    // A ring whose rows reach far beyond the frame cannot be made at the
    // cost of the frame: such a polygon is dropped, as one whose region
    // cannot be made.
    const SInt64 frameRows = std::max<SInt64>(SInt64(frameWindow.bottom) - frameWindow.top, 0);
    if (record && PolygonOutlineRows(points, outline) > SInt64(n) * s * (2 * frameRows + 64)) return;
  }
  CRegion polygon;
  if (record) {
    ScratchPort port;
    if (!port.Usable()) return;
    RgnHandle rgn = NewRgn();
    OpenRgn();
    RecordPolygonOutline(points, outline);
    CloseRgn(rgn);
    polygon = CRegion(rgn);
    DisposeRgn(rgn);
  }
  if (framed && !polygon.IsEmpty()) {
    // The ring the pen draws, mapped back onto the record's box.
    CRegion inner(polygon);
    InsetRgn(inner, Clamp16(SInt64(s) * mPenWidth), Clamp16(SInt64(s) * mPenHeight));
    polygon -= inner;
    Rect own;
    GetRegionBounds(polygon, &own);
    if (own.right > own.left && own.bottom > own.top && box.right > box.left && box.bottom > box.top)
      MapRgn(polygon, &own, &box);
    OffsetRgn(polygon, SInt16(-mPenWidth), mPenHeight);
    polygon &= CRegion(window.AsRect());
  }
  // Limited to the clip region (a picture without a clip opcode has none).
  if (!mClipRegion.IsEmpty()) polygon &= mClipRegion;
  AddShape(polygon);
}

void CPictFile::ReadRegionShape(LStream& in, SInt16 opcode) {
  CRegion region;
  ReadRegion(region, in);
  if (mReplace) {
    mContentRegion = region;
    mReplace = false;
    return;
  }
  const bool whiteBackground =
      mBackground.red == 0xFFFF && mBackground.green == 0xFFFF && mBackground.blue == 0xFFFF;
  switch (opcode) {
    case 0x0081:
    case 0x0084: mContentRegion += region; break;
    case 0x0082:
      if (whiteBackground) {
        mContentRegion -= region;
      } else {
        mContentRegion += region;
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
      } else if (op == 0x0002 || op == 0x0009 || op == 0x0010 || (op >= 0x0035 && op <= 0x0037)) {
        Skip(in, 8);
      } else if (op == 0x0003 || op == 0x0004 || op == 0x0005 || op == 0x0008 || op == 0x000D || op == 0x0015 ||
                 op == 0x0016 || op == 0x00A0) {
        Skip(in, 2);
      } else if (op == 0x0006 || op == 0x000B || op == 0x000C || op == 0x000E || op == 0x000F ||
                 (op >= 0x0068 && op <= 0x006C)) {
        Skip(in, 4);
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
        UpdatePixelInfo(info);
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
        UpdatePixelInfo(info);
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
        UpdatePixelInfo(info);
        ReadPolygon(in, opcode);
      } else if (op >= 0x0080 && op <= 0x0084) {
        UpdatePixelInfo(info);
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
  out = mContentRegion;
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
