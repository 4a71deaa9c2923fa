// Playing pictures back (DrawPicture) and answering questions about them
// (GetPictInfo).  One reader walks the opcodes for both: when drawing, each
// opcode is carried out in the current port with its coordinates mapped
// from the picture's frame onto the destination rectangle; when scanning,
// the opcodes are only counted.
//
// The picture is outside data.  Every read is checked against the bytes
// the handle holds; a count or size that does not fit ends the walk with
// pictureDataErr.  Pixel data is decoded into buffers whose size is bounded
// by what the remaining bytes can expand to, so a small picture cannot ask
// for a huge allocation.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "QDInternal.h"
#include "toolbox/Memory.h"
#include "toolbox/PackBits.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"

using namespace qdpict;

namespace {

// DrawPicture and GetPictInfo both lock the picture's block with PictureBytes, build a Player over
// it and call Run once. Run reads the header, saves and resets the port when drawing, then takes
// opcodes from the Reader until the end opcode or an exception. Handlers consume an opcode's data
// whether or not they draw, so both uses stay in step with the bytes. Opcodes that set state
// change the port or Player members that later opcodes rely on. When scanning, results gather in a
// Scan, from which GetPictInfo builds the caller's handles.
constexpr Fixed k72dpi = 72 << 16;

// Thrown on malformed data; caught where the walk began.
struct BadPicture {};

// Bounds-checked big-endian reader over the picture's bytes.
class Reader {
 public:
  // The bytes are borrowed, not copied, so the block has to stay locked for as long as the reader
  // is used.
  Reader(const UInt8* data, size_t size) : mData(data), mSize(size) {}

  size_t Pos() const { return mPos; }
  size_t Left() const { return mSize - mPos; }
  // Compares n with the bytes left instead of adding it to mPos, which could overflow for a huge
  // n. mPos never passes mSize, so the subtraction cannot wrap.
  void Need(size_t n) const {
    if (n > mSize - mPos) throw BadPicture();
  }
  UInt8 U8() {
    Need(1);
    return mData[mPos++];
  }
  UInt16 U16() {
    Need(2);
    const UInt16 v = UInt16((mData[mPos] << 8) | mData[mPos + 1]);
    mPos += 2;
    return v;
  }
  SInt16 S16() { return SInt16(U16()); }
  // The high word is read in a statement of its own, because the order of two U16 calls within one
  // expression would not be fixed.
  UInt32 U32() {
    const UInt32 hi = U16();
    return (hi << 16) | U16();
  }
  // Pictures store top before left and, in points, v before h. Reading one field per statement
  // keeps that order.
  Rect RectIn() {
    Rect r;
    r.top = S16();
    r.left = S16();
    r.bottom = S16();
    r.right = S16();
    return r;
  }
  Point PointIn() {
    Point p;
    p.v = S16();
    p.h = S16();
    return p;
  }
  RGBColor ColorIn() {
    RGBColor c;
    c.red = U16();
    c.green = U16();
    c.blue = U16();
    return c;
  }
  Pattern PatternIn() {
    Pattern p;
    std::memcpy(p.pat, Take(8), 8);
    return p;
  }
  // Answers a pointer into the picture itself, valid while the block is locked. The position moves
  // only after the check, so a failed read leaves it where it was.
  const UInt8* Take(size_t n) {
    Need(n);
    const UInt8* p = mData + mPos;
    mPos += n;
    return p;
  }
  void Skip(size_t n) { Take(n); }
  // Goes back to an earlier position (only to re-read the version).
  void Rewind(size_t at) {
    if (at <= mPos) mPos = at;
  }
  // Opcodes of version 2 pictures start at even offsets.
  void Align() {
    // At the very end an odd position stays put: a missing pad byte is no error in itself, and the
    // next read throws.
    if ((mPos & 1) && mPos < mSize) ++mPos;
  }

 private:
  const UInt8* mData;
  size_t mSize;
  size_t mPos = 0;
};

// Handles made during the walk, disposed of when it ends.
struct RgnOwner {
  // Null means that nothing is owned.
  RgnHandle rgn = nullptr;
  RgnOwner() = default;
  explicit RgnOwner(RgnHandle r) : rgn(r) {}
  ~RgnOwner() {
    if (rgn) DisposeRgn(rgn);
  }
  RgnOwner(const RgnOwner&) = delete;
  RgnOwner& operator=(const RgnOwner&) = delete;
  // Takes ownership of r and disposes of the region held until now, so r must not be that same
  // region.
  void Reset(RgnHandle r) {
    if (rgn) DisposeRgn(rgn);
    rgn = r;
  }
};

// The same ownership for plain handles. Setting h to null gives the handle up without disposing of
// it, which is how the polygon opcode moves one owner's handle to another.
struct HandleOwner {
  Handle h = nullptr;
  HandleOwner() = default;
  explicit HandleOwner(Handle x) : h(x) {}
  ~HandleOwner() {
    if (h) DisposeHandle(h);
  }
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  void Reset(Handle x) {
    if (h) DisposeHandle(h);
    h = x;
  }
};

// Unpacks one packed row of `unit`-byte units into dst (capacity `cap`
// bytes).  Runs past the capacity are cut, so nothing is written beyond
// it; answers the bytes produced.  Bad runs (data missing) throw.
size_t UnpackRow(const UInt8* src, size_t n, UInt8* dst, size_t cap, size_t unit) {
  size_t in = 0, out = 0;
  while (in < n && out < cap) {
    // The flag is signed. 0 to 127 is followed by flag + 1 literal units, -1 to -127 by one unit
    // to be written 1 - flag times, and -128 does nothing. With 2-byte units, a flag of 2 copies 6
    // bytes, and a flag of -3 writes its unit 4 times, 8 bytes in all.
    const SInt8 flag = SInt8(src[in++]);
    if (flag == -128) continue;
    if (flag >= 0) {
      const size_t bytes = (size_t(flag) + 1) * unit;
      // The whole run has to be present in the source, even when only part of it fits into dst.
      if (bytes > n - in) throw BadPicture();
      const size_t take = std::min(bytes, cap - out);
      std::memcpy(dst + out, src + in, take);
      in += bytes;
      out += take;
    } else {
      const size_t count = size_t(1 - flag);
      if (unit > n - in) throw BadPicture();
      for (size_t k = 0; k < count && out < cap; ++k) {
        const size_t take = std::min(unit, cap - out);
        std::memcpy(dst + out, src + in, take);
        out += take;
      }
      in += unit;
    }
  }
  // The callers compare this with the bytes a row's pixels need and refuse the picture when it is
  // less.
  return out;
}

// Colour statistics of GetPictInfo.
struct ColorCounter {
  std::map<UInt64, UInt64> counts;
  bool full = false;
  void Add(const RGBColor& c, UInt64 n = 1) {
    // Packs the colour into 48 bits with red on top. GetPictInfo unpacks the same layout, and
    // finds black as 0 and white as 48 set bits.
    const UInt64 key = (UInt64(c.red) << 32) | (UInt64(c.green) << 16) | c.blue;
    auto it = counts.find(key);
    if (it != counts.end()) {
      it->second += n;
      return;
    }
    // Colours already in the map go on counting after 262144 entries; only new ones are turned
    // away, so uniqueColors cannot exceed that number.
    if (counts.size() >= (1u << 18)) {  // enough to rank; stop growing
      full = true;
      return;
    }
    counts.emplace(key, n);
  }
};

// What the walk found, for GetPictInfo.
struct Scan {
  PictInfo info = {};
  ColorCounter colors;
  std::map<SInt16, SInt16> comments;  // kind -> count
  struct FontUse {
    std::string name;
    // One bit for each size from 0 to 127, spread over four words; DrawTextOp sets them.
    UInt32 sizes[4] = {0, 0, 0, 0};
    SInt16 style = 0;
  };
  std::map<SInt16, FontUse> fonts;
  // Stays 0 when the picture holds no bits; GetPictInfo then answers a depth of 1.
  SInt16 maxDepth = 0;
};

class Player {
 public:
  // Drawing player (port != null) or scanner (scan != null).
  Player(const UInt8* data, size_t size, GrafPtr port, const Rect* dst, Scan* scan)
      : mIn(data, size), mPort(port), mScan(scan) {
    if (dst) mDst = *dst;
  }

  // Handlers throw from any depth, and the exceptions become error codes here. What was drawn
  // before a bad opcode stays in the port.
  OSErr Run() {
    try {
      Header();
      if (mPort) BeginDrawing();
      while (Step()) {
      }
    } catch (const BadPicture&) {
      mError = pictureDataErr;
    } catch (const std::bad_alloc&) {
      mError = noMemForPictPlaybackErr;
    }
    // Reached after errors too, so that the port gets its state back however the walk ended.
    if (mPort && mDrawing) EndDrawing();
    return mError;
  }

  SInt16 Version() const { return mVersion; }
  const Rect& Frame() const { return mFrame; }
  Fixed HRes() const { return mHRes; }
  Fixed VRes() const { return mVRes; }

 private:
  // --- header ------------------------------------------------------------

  void Header() {
    mIn.U16();  // size word: the handle's size is what counts
    mFrame = mIn.RectIn();
    // Version 1: the bytes 0x11 0x01.  Version 2: the words 0x0011 0x02FF
    // (possibly after no-operation words).
    mIn.Need(2);
    const size_t at = mIn.Pos();
    // Both forms are told apart by their first byte. A version 2 opcode is a big-endian word, so
    // 0x0011 starts with a 0 byte and fails this test.
    if (mIn.U8() == 0x11) {
      const UInt8 v = mIn.U8();
      if (v != 0x01) throw BadPicture();
      mVersion = 1;
      return;
    }
    // Back to the word form.
    mIn.Rewind(at);
    // A picture that holds only no-operation words runs out of bytes here, and the read throws.
    UInt16 w = mIn.U16();
    while (w == kOpNop) w = mIn.U16();
    if (w != kOpVersion) throw BadPicture();
    if (mIn.U16() != kOpVersion2) throw BadPicture();
    mVersion = 2;
  }

 private:
  // --- drawing state -----------------------------------------------------

  void BeginDrawing() {
    // An empty frame gives no scale to map by. The walk still goes through the opcodes, so
    // malformed data is reported, but Drawing() stays false and nothing reaches the port.
    if (EmptyRect(&mFrame) || EmptyRect(&mDst)) {
      mDrawEnabled = false;
    }
    // Save what playback changes.
    GetPenState(&mSavedPen);
    GetForeColor(&mSavedFg);
    GetBackColor(&mSavedBk);
    mSavedOp = mPort->rgbOpColor;
    mSavedHilite = mPort->rgbHiliteColor;
    mSavedBkPat = mPort->bkPat;
    mSavedFillPat = mPort->fillPat;
    mSavedFont = mPort->txFont;
    mSavedFace = mPort->txFace;
    mSavedSize = mPort->txSize;
    mSavedMode = mPort->txMode;
    mSavedSpExtra = mPort->spExtra;
    mSavedChExtra = mPort->chExtra;
    mSavedClip.Reset(NewRgn());
    mBaseClip.Reset(NewRgn());
    mWorkClip.Reset(NewRgn());
    if (!mSavedClip.rgn || !mBaseClip.rgn || !mWorkClip.rgn) throw std::bad_alloc();
    // Set only once the three regions exist, and before the first change to the port. If an
    // allocation above fails, Run skips EndDrawing, and there is nothing to put back.
    mDrawing = true;
    GetClip(mSavedClip.rgn);
    // Everything the picture draws stays inside the destination and the
    // port's clip.
    RectRgn(mBaseClip.rgn, &mDst);
    // mBaseClip stays fixed from here on. Each clip opcode is intersected with it, so a picture
    // can narrow its clip and widen it again, but not beyond this area.
    SectRgn(mBaseClip.rgn, mSavedClip.rgn, mBaseClip.rgn);
    SetClip(mBaseClip.rgn);
    // The state a picture starts with; the pen and the text size scale
    // with the picture even when the picture never sets them.
    PenNormal();
    // With a 100 by 100 frame drawn into 300 by 200, the starting pen is 3 wide and 2 high.
    const Point pen = MapSize(Point{1, 1});
    PenSize(pen.h, pen.v);
    const RGBColor black = {0, 0, 0}, white = {0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    OpColor(&black);
    const RGBColor hilite = {0xB5B5, 0xD5D5, 0xFFFF};
    HiliteColor(&hilite);
    const Pattern whitePat = {{0, 0, 0, 0, 0, 0, 0, 0}};
    BackPat(&whitePat);
    // The fill pattern is kept in the player rather than in the port, because the Fill calls take
    // it as an argument.
    std::memset(mFillPat.pat, 0xFF, 8);
    mPort->txFont = 0;
    mPort->txFace = 0;
    mPort->txSize = ScaledTextSize(0);
    mPort->txMode = srcOr;
    mPort->spExtra = 0;
    mPort->chExtra = 0;
  }

  // Mirrors the saving in BeginDrawing. A port field that a new opcode handler changes needs a
  // line in both, or the change outlives the picture.
  void EndDrawing() {
    SetClip(mSavedClip.rgn);
    SetPenState(&mSavedPen);
    RGBForeColor(&mSavedFg);
    RGBBackColor(&mSavedBk);
    OpColor(&mSavedOp);
    HiliteColor(&mSavedHilite);
    BackPat(&mSavedBkPat);
    mPort->fillPat = mSavedFillPat;
    mPort->txFont = mSavedFont;
    mPort->txFace = mSavedFace;
    mPort->txSize = mSavedSize;
    mPort->txMode = mSavedMode;
    mPort->spExtra = mSavedSpExtra;
    mPort->chExtra = mSavedChExtra;
    mDrawing = false;
  }

  // Handlers ask this before they touch the port. It is false for a scan, and for a drawing whose
  // frame or destination was empty at the start.
  bool Drawing() const { return mPort && mDrawing && mDrawEnabled; }

  // Picture coordinates to port coordinates.
  Point MapP(Point p) const {
    // The origin is taken off in 32 bits and the result clamped, so it cannot wrap when it goes
    // back into 16. With an origin of 10, a frame from 0 to 100 and a destination from 0 to 200, h
    // = 50 becomes 40 and maps to 80.
    p.h = SInt16(std::clamp<SInt32>(SInt32(p.h) - mOriginH, -32767, 32767));
    p.v = SInt16(std::clamp<SInt32>(SInt32(p.v) - mOriginV, -32767, 32767));
    MapPt(&p, &mFrame, &mDst);
    return p;
  }
  Rect MapR(const Rect& r) const {
    // Maps two corners rather than a corner and a size, so rectangles that share an edge in the
    // picture still share it after rounding.
    const Point a = MapP(Point{r.top, r.left}), b = MapP(Point{r.bottom, r.right});
    return Rect{a.v, a.h, b.v, b.h};
  }
  // Sizes (pen, oval) scale with the frame, keeping at least 1.
  Point MapSize(Point s) const {
    if (s.h <= 0 && s.v <= 0) return s;
    Point out = s;
    ScalePt(&out, &mFrame, &mDst);
    // ScalePt lifts a side to at least 1. A side that was zero or negative is set to 0 again, or a
    // pen without width would begin to draw.
    if (s.h <= 0) out.h = 0;
    if (s.v <= 0) out.v = 0;
    return out;
  }
  void MapRegion(RgnHandle rgn) const {
    // The shift comes before the mapping, as in MapP, because the frame is given in coordinates
    // from which the origin has already been taken.
    if (mOriginH || mOriginV)
      OffsetRgn(rgn, SInt16(std::clamp<SInt32>(-mOriginH, -32767, 32767)),
                SInt16(std::clamp<SInt32>(-mOriginV, -32767, 32767)));
    MapRgn(rgn, &mFrame, &mDst);
  }

  // --- reading shapes ----------------------------------------------------

  // A region record (size word counting itself, bounds, scan lines) as a
  // new region, or null in scan mode.
  RgnHandle ReadRegion() {
    const UInt16 size = mIn.U16();
    // The least a region can be: the 2-byte size word and 8 bytes of bounds.
    if (size < 10) throw BadPicture();
    // Checked before the allocation, so a size that the picture cannot back allocates nothing.
    mIn.Need(size_t(size) - 2);
    // The region is built and checked in scan mode too, so that a picture
    // whose region drawing would refuse is refused by the scan as well.
    HandleOwner flat(NewHandle(size));
    if (!flat.h) throw std::bad_alloc();
    (*flat.h)[0] = char(size >> 8);
    (*flat.h)[1] = char(size & 0xFF);
    // The size word has already been consumed, so it is written again in front in big-endian order
    // and the other bytes are copied as they stand. HandleToRgn then sees the complete flat
    // record.
    std::memcpy(*flat.h + 2, mIn.Take(size_t(size) - 2), size_t(size) - 2);
    RgnHandle rgn = NewRgn();
    if (!rgn) throw std::bad_alloc();
    // The new region has no owner object, so each early way out disposes of it by hand. The caller
    // takes over the one that is returned.
    if (HandleToRgn(flat.h, rgn) != noErr) {
      DisposeRgn(rgn);
      throw BadPicture();
    }
    if (!Drawing()) {
      DisposeRgn(rgn);
      return nullptr;
    }
    return rgn;
  }

  // A polygon record as a new polygon in host order (mapped), or null in
  // scan mode.
  PolyHandle ReadPolygon() {
    const UInt16 size = mIn.U16();
    if (size < 10 || size > 0x7FFF) throw BadPicture();  // the size is a signed word
    mIn.Need(size_t(size) - 2);
    const Rect box = mIn.RectIn();
    // After the size word and the bounds each point takes 4 bytes. A size of 24 gives 3 points and
    // 2 bytes over, and those must be skipped too for the next opcode to be found.
    const size_t n = (size_t(size) - 10) / 4;
    const size_t rest = (size_t(size) - 10) % 4;
    if (!Drawing()) {
      mIn.Skip(n * 4 + rest);
      return nullptr;
    }
    // Room for one point is made even when n is 0.
    Handle h = NewHandle(Size(offsetof(Polygon, polyPoints) + std::max<size_t>(n, 1) * sizeof(Point)));
    if (!h) throw std::bad_alloc();
    // Nothing allocates memory while this pointer is in use. The check above covers every byte
    // read in this block, so no read can throw and lose the handle, which has no owner yet.
    PolyPtr p = reinterpret_cast<PolyPtr>(*h);
    p->polySize = SInt16(10 + 4 * n);
    p->polyBBox = box;
    for (size_t i = 0; i < n; ++i) p->polyPoints[i] = mIn.PointIn();
    mIn.Skip(rest);
    PolyHandle poly = reinterpret_cast<PolyHandle>(h);
    if (mOriginH || mOriginV)
      OffsetPoly(poly, SInt16(std::clamp<SInt32>(-mOriginH, -32767, 32767)),
                 SInt16(std::clamp<SInt32>(-mOriginV, -32767, 32767)));
    MapPoly(poly, &mFrame, &mDst);
    return poly;
  }

  // --- one opcode --------------------------------------------------------

  bool Step() {
    // Version 1 opcodes are single bytes without padding. In version 2, data of odd length leaves
    // the position odd until this call.
    if (mVersion == 2) mIn.Align();
    const UInt16 op = mVersion == 1 ? mIn.U8() : mIn.U16();
    // Handled before Do, where the end opcode would fall through to SkipUnknown and be refused as
    // malformed.
    if (op == kOpEndPic) return false;
    Do(op);
    return true;
  }

  void Count(SInt32 PictInfo::*field) {
    if (mScan) ++(mScan->info.*field);
  }
  void NoteColor() {
    // Adds one use of the foreground colour for each drawing opcode, however large the shape is.
    // mFg is kept up to date in a scan as well, where there is no port to ask.
    if (mScan) mScan->colors.Add(mFg);
  }

  // Each case has to consume exactly its opcode's data, because nothing else marks where the next
  // opcode starts. One byte too many or too few turns the rest of the picture into nonsense.
  void Do(UInt16 op) {
    switch (op) {
      case kOpNop:
      case kOpHiliteMode:
      case kOpDefHilite:
        return;
      case kOpClip: {
        RgnOwner r(ReadRegion());
        if (r.rgn && Drawing()) {
          // Picture clips are often "everything": cut them to the frame
          // before mapping, then to the destination and the port's clip.
          RgnOwner frame(NewRgn());
          if (!frame.rgn) throw std::bad_alloc();
          // The region is still in recorded coordinates, so the frame is moved by the origin to
          // match it, and MapRegion takes the origin off again. With an origin of 20, a frame from
          // 0 to 100 cuts the region to 20 to 120.
          Rect f = mFrame;
          OffsetRect(&f, SInt16(std::clamp<SInt32>(mOriginH, -32767, 32767)),
                     SInt16(std::clamp<SInt32>(mOriginV, -32767, 32767)));
          RectRgn(frame.rgn, &f);
          SectRgn(r.rgn, frame.rgn, r.rgn);
          MapRegion(r.rgn);
          SectRgn(r.rgn, mBaseClip.rgn, mWorkClip.rgn);
          SetClip(mWorkClip.rgn);
        }
        return;
      }
      case kOpBkPat: {
        const Pattern p = mIn.PatternIn();
        if (Drawing()) BackPat(&p);
        return;
      }
      case kOpTxFont: {
        SInt16 f = mIn.S16();
        // mTxFont keeps the picture's own number, which is the key to the font names and to the
        // scan. The port gets the translated number, if a font name opcode has supplied one before
        // this point.
        mTxFont = f;
        auto it = mFontMap.find(f);
        if (it != mFontMap.end()) f = it->second;
        if (Drawing()) mPort->txFont = f;
        return;
      }
      case kOpTxFace: {
        mTxFace = mIn.U8();
        if (Drawing()) mPort->txFace = mTxFace;
        return;
      }
      case kOpTxMode: {
        const SInt16 m = mIn.S16();
        if (Drawing()) mPort->txMode = m;
        return;
      }
      case kOpSpExtra: {
        const Fixed x = Fixed(mIn.U32());
        if (Drawing()) mPort->spExtra = x;
        return;
      }
      case kOpPnSize: {
        const Point s = mIn.PointIn();
        if (Drawing()) {
          const Point m = MapSize(s);
          PenSize(m.h, m.v);
        }
        return;
      }
      case kOpPnMode: {
        const SInt16 m = mIn.S16();
        if (Drawing()) PenMode(m);
        return;
      }
      case kOpPnPat: {
        const Pattern p = mIn.PatternIn();
        if (Drawing()) PenPat(&p);
        return;
      }
      case kOpFillPat:
        // Stored whether or not the player draws; the fill verbs pass it on.
        mFillPat = mIn.PatternIn();
        return;
      case kOpOvSize:
        mOvalSize = mIn.PointIn();
        return;
      case kOpOrigin: {
        // The declarators of one declaration are evaluated from left to right, so dh is read
        // before dv. The line cases below rely on the same rule.
        const SInt16 dh = mIn.S16(), dv = mIn.S16();
        // Origins add up: two opcodes of 10 each shift what follows by 20.
        mOriginH += dh;
        mOriginV += dv;
        return;
      }
      case kOpTxSize: {
        // The recorded size is kept for the scan; only the port gets the scaled one.
        mTxSize = mIn.S16();
        if (Drawing()) mPort->txSize = ScaledTextSize(mTxSize);
        return;
      }
      case kOpFgColor: {
        const SInt32 c = SInt32(mIn.U32());
        mFg = qd::ClassicColor(c);
        if (Drawing()) ForeColor(c);
        return;
      }
      case kOpBkColor: {
        const SInt32 c = SInt32(mIn.U32());
        if (Drawing()) BackColor(c);
        // A background colour is credited once each time it is set, while a foreground colour is
        // credited for each thing drawn with it.
        if (mScan) mScan->colors.Add(qd::ClassicColor(c));
        return;
      }
      case kOpTxRatio:
        mIn.Skip(8);
        return;
      case kOpVersion:
        // A version opcode inside the picture: its data (0x02FF in version
        // 2 pictures) is skipped.
        mIn.Skip(mVersion == 1 ? 1 : 2);
        return;
      case kOpBkPixPat:
      case kOpPnPixPat:
      case kOpFillPixPat: {
        const Pattern p = ReadPixPat();
        // A fill pattern belongs to the player and is stored in a scan too; the other two go
        // straight into the port.
        if (op == kOpFillPixPat) {
          mFillPat = p;
        } else if (Drawing()) {
          if (op == kOpBkPixPat)
            BackPat(&p);
          else
            PenPat(&p);
        }
        return;
      }
      case kOpPnLocHFrac:
        mIn.Skip(2);
        return;
      case kOpChExtra: {
        const SInt16 x = mIn.S16();
        if (Drawing()) mPort->chExtra = x;
        return;
      }
      case kOpRGBFgCol: {
        mFg = mIn.ColorIn();
        if (Drawing()) RGBForeColor(&mFg);
        return;
      }
      case kOpRGBBkCol: {
        const RGBColor c = mIn.ColorIn();
        if (Drawing()) RGBBackColor(&c);
        if (mScan) mScan->colors.Add(c);
        return;
      }
      case kOpHiliteColor: {
        const RGBColor c = mIn.ColorIn();
        if (Drawing()) HiliteColor(&c);
        return;
      }
      case kOpOpColor: {
        const RGBColor c = mIn.ColorIn();
        if (Drawing()) OpColor(&c);
        return;
      }
      case kOpLine: {
        const Point a = mIn.PointIn(), b = mIn.PointIn();
        DrawLine(a, b);
        return;
      }
      case kOpLineFrom: {
        const Point b = mIn.PointIn();
        DrawLine(mPen, b);
        return;
      }
      case kOpShortLine: {
        const Point a = mIn.PointIn();
        // The offsets are signed bytes, so the end lies -128 to 127 away from the start on each
        // axis. Here the horizontal value comes first, unlike in a point.
        const SInt8 dh = SInt8(mIn.U8()), dv = SInt8(mIn.U8());
        DrawLine(a, Point{SInt16(a.v + dv), SInt16(a.h + dh)});
        return;
      }
      case kOpShortLineFrom: {
        const SInt8 dh = SInt8(mIn.U8()), dv = SInt8(mIn.U8());
        DrawLine(mPen, Point{SInt16(mPen.v + dv), SInt16(mPen.h + dh)});
        return;
      }
      case kOpLongText: {
        mTextLoc = mIn.PointIn();
        DrawTextOp();
        return;
      }
      case kOpDHText:
        // Text offsets are unsigned bytes, so they move right or down by 0 to 255. They count from
        // where the previous text started, since drawing text does not advance mTextLoc.
        mTextLoc.h = SInt16(mTextLoc.h + mIn.U8());
        DrawTextOp();
        return;
      case kOpDVText:
        mTextLoc.v = SInt16(mTextLoc.v + mIn.U8());
        DrawTextOp();
        return;
      case kOpDHDVText:
        mTextLoc.h = SInt16(mTextLoc.h + mIn.U8());
        mTextLoc.v = SInt16(mTextLoc.v + mIn.U8());
        DrawTextOp();
        return;
      case kOpFontName: {
        const UInt16 len = mIn.U16();
        mIn.Need(len);
        // The end is fixed before the fields are read, so bytes that follow the name within the
        // stated length are skipped.
        const size_t end = mIn.Pos() + len;
        if (len < 3) throw BadPicture();
        const SInt16 id = mIn.S16();
        const UInt8 n = mIn.U8();
        // The font number takes 2 bytes and the name's length byte 1, so a name of 6 characters
        // needs a length of at least 9.
        if (size_t(n) + 3 > len) throw BadPicture();
        const std::string name(reinterpret_cast<const char*>(mIn.Take(n)), n);
        mIn.Skip(end - mIn.Pos());
        SInt16 ours = 0;
        // Only a name that FontNumber resolves gets a translation. The name itself is kept either
        // way, for the scan's list of fonts.
        if (qdfont::FontNumber(name, &ours)) mFontMap[id] = ours;
        mFontNames[id] = name;
        return;
      }
      case kOpShortComment: {
        const SInt16 kind = mIn.S16();
        Comment(kind, nullptr, 0);
        return;
      }
      case kOpLongComment: {
        const SInt16 kind = mIn.S16();
        const SInt16 size = mIn.S16();
        if (size < 0) throw BadPicture();
        const UInt8* data = mIn.Take(size_t(size));
        Comment(kind, data, size_t(size));
        return;
      }
      case kOpBitsRect:
      case kOpBitsRgn:
      case kOpPackBitsRect:
      case kOpPackBitsRgn:
      case kOpDirectBitsRect:
      case kOpDirectBitsRgn:
        Bits(op);
        return;
      case kOpHeader:
        HeaderOp();
        return;
      default:
        break;
    }
    // Shapes are decoded from the bits of the opcode instead of being listed one by one.
    if (op >= 0x0030 && op <= 0x008F) {
      Shape(op);
      return;
    }
    SkipUnknown(op);
  }

  void SkipUnknown(UInt16 op) {
    const OpcodeLength len = LengthOf(op);
    switch (len.kind) {
      case LengthKind::kFixed:
        mIn.Skip(len.fixed);
        return;
      case LengthKind::kWordLength:
        // Reading the count moves past it first, so exactly the bytes it counts are skipped. The
        // 4-byte form below works the same way.
        mIn.Skip(mIn.U16());
        return;
      case LengthKind::kLongLength:
        mIn.Skip(mIn.U32());
        return;
      case LengthKind::kRegion:
      case LengthKind::kPolygon: {
        // Reserved region and polygon opcodes: a size word counting itself.
        const UInt16 size = mIn.U16();
        if (size < 10) throw BadPicture();
        mIn.Skip(size_t(size) - 2);
        return;
      }
      default:
        // Every other kind is read by its own opcode above.
        throw BadPicture();
    }
  }

  void HeaderOp() {
    // Both branches consume 24 bytes in all: 2 + 2 + 8 + 8 + 4 for the extended form, and 2 + 22
    // for the other.
    const SInt16 version = mIn.S16();
    if (version == -2) {
      // An extended header: the picture was recorded at its resolution,
      // its opcodes in the coordinates of the source rectangle given here;
      // the frame is that rectangle at 72 dpi.  The opcodes are mapped from
      // the source rectangle onto the destination.
      mIn.Skip(2);
      const Fixed h = Fixed(mIn.U32()), v = Fixed(mIn.U32());
      // A zero or negative resolution is ignored, which leaves the 72 dpi set at the start.
      if (h > 0) mHRes = h;
      if (v > 0) mVRes = v;
      const Rect source = mIn.RectIn();
      // An empty rectangle could not be mapped from, so the frame of the picture's own header is
      // kept in that case.
      if (!EmptyRect(&source)) mFrame = source;
      mIn.Skip(4);
    } else {
      mIn.Skip(22);
    }
  }

  SInt16 ScaledTextSize(SInt16 size) const {
    const SInt32 s = qdfont::EffectiveSize(size);
    const SInt32 fh = SInt32(mFrame.bottom) - mFrame.top, dh = SInt32(mDst.bottom) - mDst.top;
    // Without a vertical change of scale the recorded size passes through as it is, including 0.
    if (fh <= 0 || dh <= 0 || fh == dh) return size;
    // Text follows the vertical scale only. Half the frame height is added to round to the nearest
    // size: 9 in a frame 100 high drawn 150 high gives (1350 + 50) / 100 = 14.
    const SInt32 scaled = SInt32((SInt64(s) * dh + fh / 2) / fh);
    return SInt16(std::clamp<SInt32>(scaled, 1, qdfont::kMaxTextSize));
  }

  void DrawLine(Point a, Point b) {
    Count(&PictInfo::lineCount);
    NoteColor();
    // Kept in recorded coordinates and also when nothing is drawn, because the "from" forms of the
    // next line start here.
    mPen = b;
    if (!Drawing()) return;
    const Point ma = MapP(a), mb = MapP(b);
    MoveTo(ma.h, ma.v);
    LineTo(mb.h, mb.v);
  }

  void DrawTextOp() {
    // The text opcodes set mTextLoc first and then come here. What remains of their data is a
    // count byte and the characters.
    const UInt8 n = mIn.U8();
    const UInt8* text = mIn.Take(n);
    Count(&PictInfo::textCount);
    NoteColor();
    if (mScan) {
      // The entry is created when text is drawn, so a font that is only selected does not appear
      // in the list.
      Scan::FontUse& use = mScan->fonts[mTxFont];
      auto named = mFontNames.find(mTxFont);
      if (named != mFontNames.end()) use.name = named->second;
      const SInt32 size = std::clamp<SInt32>(mTxSize, 0, 127);
      // Size 12 sets bit 12 of word 0 and size 40 sets bit 8 of word 1. Sizes above 127 share the
      // last bit.
      use.sizes[size / 32] |= 1u << (size % 32);
      use.style = SInt16(use.style | mTxFace);
    }
    if (!Drawing() || n == 0) return;
    const Point at = MapP(mTextLoc);
    MoveTo(at.h, at.v);
    DrawText(text, 0, n);
  }

  void Shape(UInt16 op) {
    // The low byte splits into three parts: 0x59 is family 0x50, an oval, with the "same" bit 0x08
    // set and verb 1.
    const UInt16 family = op & 0xF0;  // 0x30 rect ... 0x80 region
    const bool same = (op & 0x08) != 0;
    const SInt16 verb = SInt16(op & 0x07);
    if (verb > kQDGrafVerbFill) {
      // Reserved neighbours: skip their documented data.
      SkipUnknown(op);
      return;
    }
    switch (family) {
      case 0x30:
      case 0x40:
      case 0x50: {
        // Rectangles, round rectangles, ovals and arcs share mLastRect, so a "same" opcode may
        // reuse the rectangle of another family. It is kept as recorded and mapped at each use, so
        // it follows a change of origin in between.
        if (!same) mLastRect = mIn.RectIn();
        Count(family == 0x30 ? &PictInfo::rectCount : family == 0x40 ? &PictInfo::rRectCount : &PictInfo::ovalCount);
        NoteColor();
        if (!Drawing()) return;
        const Rect r = MapR(mLastRect);
        if (family == 0x30) {
          switch (verb) {
            case kQDGrafVerbFrame: FrameRect(&r); break;
            case kQDGrafVerbPaint: PaintRect(&r); break;
            case kQDGrafVerbErase: EraseRect(&r); break;
            case kQDGrafVerbInvert: InvertRect(&r); break;
            default: FillRect(&r, &mFillPat); break;
          }
        } else if (family == 0x40) {
          // The corner size scales with the frame just as the pen does.
          const Point ov = MapSize(Point{mOvalSize.v, mOvalSize.h});
          switch (verb) {
            case kQDGrafVerbFrame: FrameRoundRect(&r, ov.h, ov.v); break;
            case kQDGrafVerbPaint: PaintRoundRect(&r, ov.h, ov.v); break;
            case kQDGrafVerbErase: EraseRoundRect(&r, ov.h, ov.v); break;
            case kQDGrafVerbInvert: InvertRoundRect(&r, ov.h, ov.v); break;
            default: FillRoundRect(&r, ov.h, ov.v, &mFillPat); break;
          }
        } else {
          switch (verb) {
            case kQDGrafVerbFrame: FrameOval(&r); break;
            case kQDGrafVerbPaint: PaintOval(&r); break;
            case kQDGrafVerbErase: EraseOval(&r); break;
            case kQDGrafVerbInvert: InvertOval(&r); break;
            default: FillOval(&r, &mFillPat); break;
          }
        }
        return;
      }
      case 0x60: {
        if (!same) mLastRect = mIn.RectIn();
        // The "same" forms leave out only the rectangle; the angles are present in both and are
        // passed on unmapped.
        const SInt16 start = mIn.S16(), arc = mIn.S16();
        Count(&PictInfo::arcCount);
        NoteColor();
        if (!Drawing()) return;
        const Rect r = MapR(mLastRect);
        switch (verb) {
          case kQDGrafVerbFrame: FrameArc(&r, start, arc); break;
          case kQDGrafVerbPaint: PaintArc(&r, start, arc); break;
          case kQDGrafVerbErase: EraseArc(&r, start, arc); break;
          case kQDGrafVerbInvert: InvertArc(&r, start, arc); break;
          default: FillArc(&r, start, arc, &mFillPat); break;
        }
        return;
      }
      case 0x70: {
        if (!same) {
          // Reset disposes of the previous polygon, and clearing poly.h keeps the local owner from
          // disposing of the new one. The polygon is stored already mapped, so unlike mLastRect it
          // does not follow a later change of origin.
          HandleOwner poly(reinterpret_cast<Handle>(ReadPolygon()));
          mLastPoly.Reset(poly.h);
          poly.h = nullptr;
        }
        Count(&PictInfo::polyCount);
        NoteColor();
        // mLastPoly is empty when a "same" opcode comes before any polygon; it is then counted but
        // draws nothing.
        if (!Drawing() || !mLastPoly.h) return;
        PolyHandle p = reinterpret_cast<PolyHandle>(mLastPoly.h);
        switch (verb) {
          case kQDGrafVerbFrame: FramePoly(p); break;
          case kQDGrafVerbPaint: PaintPoly(p); break;
          case kQDGrafVerbErase: ErasePoly(p); break;
          case kQDGrafVerbInvert: InvertPoly(p); break;
          default: FillPoly(p, &mFillPat); break;
        }
        return;
      }
      default: {  // 0x80 regions
        if (!same) {
          // Mapped once, when it is read. A "same" opcode uses the stored region as it is, since
          // mapping it again would scale it twice.
          RgnHandle r = ReadRegion();
          if (r) MapRegion(r);
          mLastRgn.Reset(r);
        }
        Count(&PictInfo::regionCount);
        NoteColor();
        if (!Drawing() || !mLastRgn.rgn) return;
        switch (verb) {
          case kQDGrafVerbFrame: FrameRgn(mLastRgn.rgn); break;
          case kQDGrafVerbPaint: PaintRgn(mLastRgn.rgn); break;
          case kQDGrafVerbErase: EraseRgn(mLastRgn.rgn); break;
          case kQDGrafVerbInvert: InvertRgn(mLastRgn.rgn); break;
          default: FillRgn(mLastRgn.rgn, &mFillPat); break;
        }
        return;
      }
    }
  }

  void Comment(SInt16 kind, const UInt8* data, size_t size) {
    if (mScan) {
      ++mScan->info.commentCount;
      SInt16& c = mScan->comments[kind];
      // Stops at 32767 instead of wrapping to a negative count.
      if (c < 0x7FFF) ++c;
    }
    // A picture played into a port that is itself recording passes its
    // comments on.
    if (!Drawing() || !mPort->picRecorder) return;
    // Stays null for a comment without data. Otherwise the copy is disposed of on return, after
    // PicComment has been called with it.
    HandleOwner h;
    if (data && size > 0) {
      h.Reset(NewHandle(Size(size)));
      if (!h.h) throw std::bad_alloc();
      std::memcpy(*h.h, data, size);
    }
    PicComment(kind, SInt16(size), h.h);
  }

  // --- pixel patterns ----------------------------------------------------

  // A pixel pattern: its one-bit form is what the stand-in draws with.
  Pattern ReadPixPat() {
    const UInt16 type = mIn.U16();
    // Each of the three types starts with the 8-byte one-bit pattern. The rest is read only to
    // reach the end of the opcode's data.
    const Pattern old = mIn.PatternIn();
    if (type == 1) {
      // Colour pattern: pixel map (without base address), colour table,
      // pixel data, all read past.
      const UInt16 rb = mIn.U16();
      const Rect bounds = mIn.RectIn();
      mIn.Skip(2 + 2 + 4 + 4 + 4 + 2);  // version, pack type, pack size, resolutions, pixel type
      const SInt16 pixelSize = mIn.S16();
      mIn.Skip(2 + 2 + 4 + 4 + 4);  // component count and size, plane bytes, table, reserved
      SkipColorTable();
      const size_t rowBytes = rb & kRowBytesMask;
      const SInt32 h = SInt32(bounds.bottom) - bounds.top;
      if (h < 0 || pixelSize <= 0) throw BadPicture();
      for (SInt32 y = 0; y < h; ++y) {
        // Rows of fewer than 8 bytes are stored unpacked. Longer ones start with the count of
        // their packed bytes: one byte for up to 250 row bytes, a word above that.
        if (rowBytes < 8) {
          mIn.Skip(rowBytes);
        } else {
          const size_t n = rowBytes > 250 ? mIn.U16() : mIn.U8();
          mIn.Skip(n);
        }
      }
    } else if (type == 2) {
      mIn.Skip(6);  // dither pattern: RGB colour
    } else if (type != 0) {
      throw BadPicture();
    }
    return old;
  }

  void SkipColorTable() {
    mIn.Skip(4 + 2);
    const SInt16 size = mIn.S16();
    if (size < -1) throw BadPicture();
    // The size word holds the number of entries less 1. For an empty table it is -1, and adding 1
    // in size_t wraps round to 0. Each entry is a 2-byte value and a 6-byte colour.
    mIn.Skip((size_t(size) + 1) * 8);
  }

  // --- bits --------------------------------------------------------------

  struct Source {
    // The map's base address points into this buffer and pmTable at the handle in table. The
    // Source must outlive the CopyBits call, and the vector must not be resized once its address
    // has been taken.
    std::vector<UInt8> pixels;
    PixMap pm = {};
    BitMap bm = {};
    bool isPixMap = false;
    HandleOwner table;
    const BitMap* Map() const {
      // The flag bit in the row bytes tells the receiver which of the two records it has been
      // given.
      return isPixMap ? reinterpret_cast<const BitMap*>(&pm) : &bm;
    }
  };

  void Bits(UInt16 op) {
    const bool direct = op == kOpDirectBitsRect || op == kOpDirectBitsRgn;
    const bool withRgn = op == kOpBitsRgn || op == kOpPackBitsRgn || op == kOpDirectBitsRgn;
    const bool packedOp = op != kOpBitsRect && op != kOpBitsRgn;
    if (direct) mIn.U32();  // base address
    const UInt16 rb = mIn.U16();
    // Bit maps and indexed pixel maps share the same opcodes, and only the flag in the row bytes
    // tells them apart. The direct opcodes always hold a pixel map.
    const bool isPixMap = direct || (rb & kPixMapRowBytesFlag) != 0;
    const size_t rowBytes = rb & kRowBytesMask;
    const Rect bounds = mIn.RectIn();
    SInt16 packType = 0, pixelSize = 1, cmpCount = 1;
    Fixed hRes = k72dpi, vRes = k72dpi;
    std::vector<ColorSpec> colors;
    bool deviceTable = false;
    if (isPixMap) {
      mIn.U16();  // pmVersion
      packType = mIn.S16();
      mIn.U32();  // packSize
      hRes = Fixed(mIn.U32());
      vRes = Fixed(mIn.U32());
      mIn.U16();  // pixelType
      pixelSize = mIn.S16();
      cmpCount = mIn.S16();
      mIn.U16();  // cmpSize
      mIn.Skip(12);
      if (!direct) {
        mIn.U32();
        // The top flag bit marks a table whose entries go by position, so that their value fields
        // are ignored later on.
        deviceTable = (mIn.U16() & 0x8000) != 0;
        const SInt16 size = mIn.S16();
        if (size < 0) throw BadPicture();
        const size_t n = size_t(size) + 1;
        // Checked before the vector grows. The largest count, 32768 entries, must be backed by
        // 262144 bytes of picture.
        mIn.Need(n * 8);
        colors.resize(n);
        for (size_t i = 0; i < n; ++i) {
          colors[i].value = mIn.S16();
          colors[i].rgb = mIn.ColorIn();
        }
      }
    }
    const Rect srcRect = mIn.RectIn();
    const Rect dstRect = mIn.RectIn();
    const SInt16 mode = mIn.S16();
    RgnOwner mask;
    if (withRgn) {
      // The mask stands between the transfer mode and the pixels, so it is read even when it is
      // not used. It is mapped to port coordinates, like the destination rectangle.
      mask.Reset(ReadRegion());
      if (mask.rgn) MapRegion(mask.rgn);
    }

    // Check the geometry before any pixel is read.
    const SInt32 width = SInt32(bounds.right) - bounds.left;
    const SInt32 height = SInt32(bounds.bottom) - bounds.top;
    // Zero is allowed: such a map consumes its data and draws nothing.
    if (width < 0 || height < 0) throw BadPicture();
    if (direct) {
      if (pixelSize != 16 && pixelSize != 32) throw BadPicture();
      if (pixelSize == 32 && cmpCount != 3 && cmpCount != 4) throw BadPicture();
    } else if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8) {
      throw BadPicture();
    }
    // A row has to hold all its pixels: 100 pixels of 4 bits need at least 50 row bytes. The
    // copies below and ScanColors index by width and rely on this.
    if (rowBytes * 8 < size_t(width) * size_t(pixelSize)) throw BadPicture();
    if (mScan) {
      if (isPixMap)
        ++mScan->info.pixMapCount;
      else
        ++mScan->info.bitMapCount;
      mScan->maxDepth = std::max<SInt16>(mScan->maxDepth, pixelSize);
    }

    // Decoded rows: indexed maps keep their row bytes; direct maps become
    // 2 or 4 bytes per pixel.
    const size_t outRowBytes =
        direct ? (pixelSize == 16 ? size_t(width) * 2 : size_t(width) * 4) : rowBytes;
    const size_t outSize = outRowBytes * size_t(height);
    // Rows are unpacked when the opcode says so, when they are under 8 bytes, or when a direct map
    // has pack type 1 or 2. Type 2 leaves out the first byte of each 32-bit pixel and so takes 3
    // bytes a pixel.
    const bool rawRows = !packedOp || rowBytes < 8 || (direct && (packType == 1 || packType == 2));
    // What the rest of the picture can hold: raw rows one for one, packed
    // rows at most 128 bytes for every 2 they take.
    if (rawRows) {
      const size_t perRow = direct && packType == 2 ? size_t(width) * 3 : rowBytes;
      mIn.Need(perRow * size_t(height));
    } else if (outSize / 128 > mIn.Left() + 1) {
      // With 1000 bytes left, a map of 1048576 bytes is refused here, since 1048576 / 128 = 8192
      // is more than 1001.
      throw BadPicture();
    }
    if (direct && packType != 0 && packType != 1 && packType != 2 && packType != (pixelSize == 16 ? 3 : 4))
      throw BadPicture();

    Source src;
    // The zero fill also supplies the first byte of each 32-bit pixel, which the loops for pack
    // type 2 and for packed rows do not write.
    src.pixels.assign(outSize, 0);
    // Scratch space for one unpacked row of component planes, at most 4 planes of width bytes
    // each.
    std::vector<UInt8> row(std::max<size_t>(rowBytes, size_t(width) * 4) + 4);
    // Rows of no bytes (zero row bytes or width) leave the pixel buffer
    // empty, without storage to copy into: they copy nothing.
    auto copyRow = [](UInt8* to, const UInt8* from, size_t n) {
      if (n > 0) std::memcpy(to, from, n);
    };
    for (SInt32 y = 0; y < height; ++y) {
      UInt8* out = src.pixels.data() + size_t(y) * outRowBytes;
      if (!direct) {
        if (rawRows) {
          copyRow(out, mIn.Take(rowBytes), rowBytes);
        } else {
          const size_t n = rowBytes > 250 ? mIn.U16() : mIn.U8();
          const UInt8* packed = mIn.Take(n);
          // Only the bytes that hold pixels must be there, rounded up: 10 pixels of 1 bit need 2.
          // Padding that the packed data leaves out stays zero.
          if (UnpackRow(packed, n, out, rowBytes, 1) < (size_t(width) * size_t(pixelSize) + 7) / 8)
            throw BadPicture();
        }
        continue;
      }
      if (pixelSize == 16) {
        if (rawRows) {
          // Takes the full recorded row, padding included, but keeps only the pixels.
          copyRow(out, mIn.Take(rowBytes), size_t(width) * 2);
        } else {
          const size_t n = rowBytes > 250 ? mIn.U16() : mIn.U8();
          const UInt8* packed = mIn.Take(n);
          // Packed in units of 2 bytes, so that a run repeats whole pixels and not single bytes.
          if (UnpackRow(packed, n, out, size_t(width) * 2, 2) < size_t(width) * 2) throw BadPicture();
        }
        continue;
      }
      // 32 bits: rows become A R G B.
      if (rawRows && packType == 2) {
        const UInt8* p = mIn.Take(size_t(width) * 3);
        for (SInt32 x = 0; x < width; ++x) {
          out[4 * x + 1] = p[3 * x];
          out[4 * x + 2] = p[3 * x + 1];
          out[4 * x + 3] = p[3 * x + 2];
        }
      } else if (rawRows) {
        copyRow(out, mIn.Take(rowBytes), size_t(width) * 4);
      } else {
        const size_t n = rowBytes > 250 ? mIn.U16() : mIn.U8();
        const UInt8* packed = mIn.Take(n);
        const size_t planes = size_t(cmpCount);
        const size_t need = planes * size_t(width);
        if (UnpackRow(packed, n, row.data(), need, 1) < need) throw BadPicture();
        const size_t first = planes == 4 ? 1 : 0;  // alpha plane first when present
        for (SInt32 x = 0; x < width; ++x) {
          // The planes lie one after another. For a width of 100 and 4 planes, red starts at 100,
          // green at 200 and blue at 300; with 3 planes red starts at 0.
          out[4 * x + 1] = row[(first + 0) * size_t(width) + size_t(x)];
          out[4 * x + 2] = row[(first + 1) * size_t(width) + size_t(x)];
          out[4 * x + 3] = row[(first + 2) * size_t(width) + size_t(x)];
        }
      }
    }
    if (mVersion == 2) mIn.Align();

    if (mScan) {
      // A scan stops here, after the whole of the pixel data has been consumed.
      ScanColors(src.pixels, outRowBytes, width, height, direct, pixelSize, colors, deviceTable);
      return;
    }
    if (!Drawing() || width == 0 || height == 0) return;

    // The source map over the decoded rows.
    if (!isPixMap) {
      src.bm.baseAddr = reinterpret_cast<Ptr>(src.pixels.data());
      src.bm.rowBytes = SInt16(rowBytes);
      src.bm.bounds = bounds;
    } else {
      src.isPixMap = true;
      PixMap& pm = src.pm;
      pm.baseAddr = reinterpret_cast<Ptr>(src.pixels.data());
      // Uses the row bytes of the decoded buffer. For direct maps these can differ from the
      // recorded ones, because padding is dropped.
      pm.rowBytes = SInt16(outRowBytes | kPixMapRowBytesFlag);
      pm.bounds = bounds;
      pm.hRes = hRes;
      pm.vRes = vRes;
      if (direct) {
        pm.pixelType = RGBDirect;
        pm.pixelSize = pixelSize;
        // Three components even when the data held four, because the first byte of a 32-bit pixel
        // is not counted as one.
        pm.cmpCount = 3;
        pm.cmpSize = pixelSize == 16 ? 5 : 8;
        pm.pixelFormat = pixelSize == 16 ? k16BE555PixelFormat : k32ARGBPixelFormat;
        src.table.Reset(reinterpret_cast<Handle>(GetCTable(pixelSize)));
      } else {
        pm.pixelType = 0;
        pm.pixelSize = pixelSize;
        pm.cmpCount = 1;
        pm.cmpSize = pixelSize;
        pm.pixelFormat = 0;
        src.table.Reset(reinterpret_cast<Handle>(MakeTable(colors, deviceTable, pixelSize)));
      }
      pm.pmTable = reinterpret_cast<CTabHandle>(src.table.h);
    }
    const BitMap* dstBits = GetPortBitMapForCopyBits(mPort);
    if (!dstBits) return;
    const Rect mapped = MapR(dstRect);
    // srcRect stays in the coordinates of the source bounds. Only the destination is mapped, and
    // CopyBits scales between the two.
    CopyBits(src.Map(), dstBits, &srcRect, &mapped, mode, mask.rgn);
  }

  // A colour table whose entry i is the colour of pixel value i.
  static CTabHandle MakeTable(const std::vector<ColorSpec>& colors, bool device, SInt16 depth) {
    const SInt32 n = 1 << depth;
    // The table gets all 2^depth entries, 16 for a depth of 4, so that each pixel value has one.
    // Those the picture does not list stay black from the clearing.
    Handle h = NewHandleClear(ColorTableSize(n));
    if (!h) throw std::bad_alloc();
    CTabPtr t = reinterpret_cast<CTabPtr>(*h);
    t->ctSeed = GetCTSeed();
    t->ctFlags = 0;
    t->ctSize = SInt16(n - 1);
    for (SInt32 i = 0; i < n; ++i) t->ctTable[i].value = SInt16(i);
    for (size_t i = 0; i < colors.size(); ++i) {
      const SInt32 value = device ? SInt32(i) : colors[i].value;
      // Entries with a value outside the table are ignored, and of two entries with the same value
      // the later one wins.
      if (value >= 0 && value < n) t->ctTable[value].rgb = colors[i].rgb;
    }
    return reinterpret_cast<CTabHandle>(h);
  }

  void ScanColors(const std::vector<UInt8>& px, size_t rowBytes, SInt32 width, SInt32 height, bool direct,
                  SInt16 depth, const std::vector<ColorSpec>& colors, bool device) {
    if (!direct) {
      // Count the pixels of each value, then credit their colours.
      std::vector<UInt64> uses(size_t(1) << depth, 0);
      for (SInt32 y = 0; y < height; ++y)
        for (SInt32 x = 0; x < width; ++x) {
          // The leftmost pixel sits in the highest bits of a byte. At depth 2, pixel 5 starts at
          // bit 10, which is byte 1, and is shifted down by 8 - 2 - 2 = 4 before masking.
          const SInt32 bit = x * depth;
          const UInt8 b = px[size_t(y) * rowBytes + size_t(bit >> 3)];
          const UInt32 v = (b >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
          ++uses[v];
        }
      // Only a plain bit map arrives without colours, since an indexed pixel map has at least one
      // table entry.
      if (colors.empty()) {
        // A bit map: black and white.
        mScan->colors.Add(RGBColor{0xFFFF, 0xFFFF, 0xFFFF}, uses[0]);
        mScan->colors.Add(RGBColor{0, 0, 0}, uses[1]);
        return;
      }
      for (size_t i = 0; i < colors.size(); ++i) {
        const SInt32 value = device ? SInt32(i) : colors[i].value;
        // Table entries that no pixel uses are left out, so they do not count among the unique
        // colours.
        if (value >= 0 && size_t(value) < uses.size() && uses[size_t(value)])
          mScan->colors.Add(colors[i].rgb, uses[size_t(value)]);
      }
      return;
    }
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x) {
        const UInt8* p = &px[size_t(y) * rowBytes + size_t(x) * (depth == 16 ? 2 : 4)];
        RGBColor c;
        if (depth == 16) {
          const UInt32 w = (UInt32(p[0]) << 8) | p[1];
          const UInt32 r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
          // Widens 5 bits to the full 16-bit range: 31 gives 65535 and 16 gives 33824.
          c = RGBColor{UInt16(r * 0xFFFF / 31), UInt16(g * 0xFFFF / 31), UInt16(b * 0xFFFF / 31)};
        } else {
          // Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
          c = RGBColor{UInt16(p[1] * 257), UInt16(p[2] * 257), UInt16(p[3] * 257)};
        }
        mScan->colors.Add(c);
      }
  }

  Reader mIn;
  GrafPtr mPort;
  Scan* mScan;
  Rect mDst = {0, 0, 0, 0};
  Rect mFrame = {0, 0, 0, 0};
  // Header sets this before the first opcode; Step uses it to choose between byte and word
  // opcodes.
  SInt16 mVersion = 2;
  Fixed mHRes = k72dpi, mVRes = k72dpi;
  OSErr mError = noErr;
  // True between the saving of the port's state and its return.
  bool mDrawing = false;
  // Cleared for an empty frame or destination, and not set again.
  bool mDrawEnabled = true;

  // Picture state.
  SInt32 mOriginH = 0, mOriginV = 0;
  // The end of the last line, as recorded, before the origin and the mapping.
  Point mPen = {0, 0};
  Point mTextLoc = {0, 0};
  Point mOvalSize = {0, 0};
  Rect mLastRect = {0, 0, 0, 0};
  Pattern mFillPat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  RGBColor mFg = {0, 0, 0};
  SInt16 mTxFont = 0, mTxSize = 0;
  UInt8 mTxFace = 0;
  std::map<SInt16, SInt16> mFontMap;          // picture font number -> ours
  std::map<SInt16, std::string> mFontNames;   // picture font number -> name
  // This region and the polygon below are already in port coordinates; both stay null in a scan.
  RgnOwner mLastRgn;
  HandleOwner mLastPoly;

  // Port state saved for the playback.
  PenState mSavedPen = {};
  RGBColor mSavedFg = {}, mSavedBk = {}, mSavedOp = {}, mSavedHilite = {};
  Pattern mSavedBkPat = {}, mSavedFillPat = {};
  SInt16 mSavedFont = 0, mSavedSize = 0, mSavedMode = 0, mSavedChExtra = 0;
  StyleField mSavedFace = 0;
  Fixed mSavedSpExtra = 0;
  // In order: the caller's clip, the fixed outer limit, and a work region for the clip opcode.
  RgnOwner mSavedClip, mBaseClip, mWorkClip;
};

// Locks a picture's block for the walk and puts its state back after.
class PictureBytes {
 public:
  explicit PictureBytes(PicHandle pic) : mHandle(reinterpret_cast<Handle>(pic)) {
    // A null or emptied handle leaves mData null, which both callers test through Data().
    if (!mHandle || !*mHandle) return;
    mState = HGetState(mHandle);
    // Playback allocates handles, and that could move an unlocked block while the Reader still
    // points into it.
    HLock(mHandle);
    mData = reinterpret_cast<const UInt8*>(*mHandle);
    mSize = size_t(std::max<SInt32>(0, GetHandleSize(mHandle)));
  }
  ~PictureBytes() {
    // mData is set only after the state was fetched, so a handle that was never locked is not
    // touched.
    if (mData) HSetState(mHandle, mState);
  }
  PictureBytes(const PictureBytes&) = delete;
  PictureBytes& operator=(const PictureBytes&) = delete;
  const UInt8* Data() const { return mData; }
  size_t Length() const { return mSize; }

 private:
  Handle mHandle;
  SignedByte mState = 0;
  const UInt8* mData = nullptr;
  size_t mSize = 0;
};

GrafPtr Current() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

}  // namespace

// Has no result of its own: the outcome goes to SetError, including noErr after success.
void DrawPicture(PicHandle myPicture, const Rect* dstRect) {
  GrafPtr port = Current();
  if (!port || !dstRect) {
    qd::SetError(qdParamErr);
    return;
  }
  PictureBytes bytes(myPicture);
  if (!bytes.Data()) {
    qd::SetError(pictureDataErr);
    return;
  }
  // With a port and no scan the player draws. GetPictInfo passes the reverse.
  Player player(bytes.Data(), bytes.Length(), port, dstRect, nullptr);
  qd::SetError(player.Run());
}

OSErr GetPictInfo(PicHandle thePictHandle, PictInfo* thePictInfo, SInt16 verb, SInt16 colorsRequested,
                  SInt16 colorPickMethod, SInt16 version) {
  if (!thePictInfo) return qdParamErr;
  // Cleared before the other checks, so an error found up to the end of the walk leaves zeros and
  // null handles with the caller.
  std::memset(thePictInfo, 0, sizeof(PictInfo));
  if (version != 0) return pictInfoVersionErr;
  const SInt16 knownVerbs = returnColorTable | returnPalette | recordComments | recordFontInfo |
                            suppressBlackAndWhite;
  // returnPalette is a known verb but is refused with the same error as an unknown one.
  if ((verb & ~knownVerbs) != 0 || (verb & returnPalette)) return pictInfoVerbErr;
  if (colorPickMethod < systemMethod || colorPickMethod > medianMethod) return cantLoadPickMethodErr;
  // The number of colours matters only when a table is asked for; otherwise any value passes.
  if ((verb & returnColorTable) && (colorsRequested < 1 || colorsRequested > 256))
    return colorsRequestedErr;
  PictureBytes bytes(thePictHandle);
  if (!bytes.Data()) return pictureDataErr;

  Scan scan;
  OSErr err;
  Rect frame;
  SInt16 pictVersion;
  Fixed hRes, vRes;
  {
    // The block ends the player, and with it the handles it holds, before any results are
    // allocated.
    Player player(bytes.Data(), bytes.Length(), nullptr, nullptr, &scan);
      err = player.Run();
    frame = player.Frame();
    pictVersion = player.Version();
    hRes = player.HRes();
    vRes = player.VRes();
  }
  if (err != noErr) return err;

  PictInfo& info = *thePictInfo;
  // Copies the counters first. The fields below are then set from the player and from the sizes of
  // the maps.
  info = scan.info;
  info.version = pictVersion;
  info.sourceRect = frame;
  info.hRes = hRes;
  info.vRes = vRes;
  info.depth = scan.maxDepth > 0 ? scan.maxDepth : 1;
  info.uniqueColors = SInt32(scan.colors.counts.size());
  info.uniqueComments = SInt32(scan.comments.size());
  info.uniqueFonts = SInt32(scan.fonts.size());

  // On memFullErr, what was already made for the caller is disposed of:
  // the caller gets nothing to release on failure.
  auto fail = [&info]() -> OSErr {
    if (info.theColorTable) DisposeHandle(reinterpret_cast<Handle>(info.theColorTable));
    if (info.commentHandle) DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
    if (info.fontHandle) DisposeHandle(reinterpret_cast<Handle>(info.fontHandle));
    if (info.fontNamesHandle) DisposeHandle(info.fontNamesHandle);
    info.theColorTable = nullptr;
    info.commentHandle = nullptr;
    info.fontHandle = nullptr;
    info.fontNamesHandle = nullptr;
    return memFullErr;
  };
  try {
    if (verb & returnColorTable) {
      std::vector<std::pair<UInt64, UInt64>> ranked(scan.colors.counts.begin(), scan.colors.counts.end());
      if (verb & suppressBlackAndWhite)
        ranked.erase(std::remove_if(ranked.begin(), ranked.end(),
                                    [](const auto& e) {
                                      return e.first == 0 || e.first == 0xFFFFFFFFFFFFull;
                                    }),
                     ranked.end());
      // The entries come from the map in ascending key order, and a stable sort keeps that order
      // among equal counts, so the same picture gives the same table each time.
      std::stable_sort(ranked.begin(), ranked.end(),
                       [](const auto& a, const auto& b) { return a.second > b.second; });
      // Asking for 256 colours when 10 were found gives 10 entries and a ctSize of 9. The table
      // has one entry even when none are left; it then stays black from the clearing.
      const SInt32 n = std::max<SInt32>(1, std::min<SInt32>(colorsRequested, SInt32(ranked.size())));
      Handle h = NewHandleClear(ColorTableSize(n));
      if (!h) return fail();
      CTabPtr t = reinterpret_cast<CTabPtr>(*h);
      t->ctSeed = GetCTSeed();
      t->ctFlags = 0;
      t->ctSize = SInt16(n - 1);
      for (SInt32 i = 0; i < n && size_t(i) < ranked.size(); ++i) {
        // Takes the key apart again: the casts to 16 bits cut off the components above.
        const UInt64 key = ranked[size_t(i)].first;
        t->ctTable[i].value = SInt16(i);
        t->ctTable[i].rgb = RGBColor{UInt16(key >> 32), UInt16(key >> 16), UInt16(key)};
      }
      info.theColorTable = reinterpret_cast<CTabHandle>(h);
    }
    if (verb & recordComments) {
      const SInt32 n = SInt32(scan.comments.size());
      // Allocated for at least one record and then cut to the true size, so that an empty list
      // yields a valid handle of 0 bytes.
      Handle h = NewHandleClear(Size(std::max<SInt32>(n, 1) * SInt32(sizeof(CommentSpec))));
      if (!h) return fail();
      SetHandleSize(h, Size(n * SInt32(sizeof(CommentSpec))));
      // Dereferenced only after the resize, which may move the block.
      CommentSpec* specs = reinterpret_cast<CommentSpec*>(*h);
      SInt32 i = 0;
      // The map yields the comments sorted by kind.
      for (const auto& [kind, count] : scan.comments) specs[i++] = CommentSpec{count, kind};
      info.commentHandle = reinterpret_cast<CommentSpecHandle>(h);
    }
    if (verb & recordFontInfo) {
      const SInt32 n = SInt32(scan.fonts.size());
      Handle specsH = NewHandleClear(Size(std::max<SInt32>(n, 1) * SInt32(sizeof(FontSpec))));
      Handle names = NewHandle(0);
      // Neither handle is in info yet, so fail() does not know of them and they are disposed of
      // here.
      if (!specsH || !names) {
        if (specsH) DisposeHandle(specsH);
        if (names) DisposeHandle(names);
        return fail();
      }
      SetHandleSize(specsH, Size(n * SInt32(sizeof(FontSpec))));
      SInt32 i = 0;
      for (const auto& [id, use] : scan.fonts) {
        FontSpec spec = {};
        spec.pictFontID = id;
        // Starts as the picture's own number, which serves when no name was recorded for it.
        SInt16 ours = id;
        if (!use.name.empty()) qdfont::FontNumber(use.name, &ours);
        spec.sysFontID = ours;
        for (int k = 0; k < 4; ++k) spec.size[k] = SInt32(use.sizes[k]);
        spec.style = use.style;
        // Taken before the name is appended, so it marks the name's length byte. Names of 6
        // letters each start at 0, 7 and 14.
        spec.nameOffset = GetHandleSize(names);
        const std::string name = use.name.empty() ? qdfont::FontName(id) : use.name;
        // Names are stored with one length byte in front, so they are cut at 255 bytes.
        const UInt8 len = UInt8(std::min<size_t>(name.size(), 255));
        if (PtrAndHand(&len, names, 1) != noErr || PtrAndHand(name.data(), names, len) != noErr) {
          DisposeHandle(specsH);
          DisposeHandle(names);
          return fail();
        }
        // The handle is dereferenced anew for each record, because growing the names handle may
        // have moved this block.
        reinterpret_cast<FontSpec*>(*specsH)[i++] = spec;
      }
      // Handed to info only when all records and names are complete; until then the loop itself
      // cleans up after a failed append.
      info.fontHandle = reinterpret_cast<FontSpecHandle>(specsH);
      info.fontNamesHandle = names;
    }
  } catch (const std::bad_alloc&) {
    return fail();
  }
  return noErr;
}
