// Recording pictures: OpenPicture installs a recorder in the current port;
// every drawing call tells it what it draws, and the recorder appends the
// version 2 opcodes for it, preceded by the opcodes of whatever port state
// (clip, pen, patterns, colours, text settings) changed since it last
// recorded that state.  The picture grows in its handle as it is recorded.

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "QDInternal.h"
#include "toolbox/ByteOrder.h"
#include "toolbox/Memory.h"
#include "toolbox/PackBits.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"

using namespace qdpict;

namespace {

// Fixed is 16.16 here, so this is 0x00480000; it fills the header's resolutions and stands in for
// a pixel map whose own resolution is zero or negative.
constexpr Fixed k72dpi = 72 << 16;

// Compares the eight pattern bytes only, which are also the only bytes PatternOut writes.
bool SamePattern(const Pattern& a, const Pattern& b) { return std::memcmp(a.pat, b.pat, 8) == 0; }
bool SameColor(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The state a picture's playback starts with; the recorder writes only what
// differs from it.
struct RecordedState {
  // These defaults have to agree with what a player assumes before the first opcode. If one
  // differed, a port that happened to match the wrong value would record nothing and play back
  // with another setting.
  Point pnSize = {1, 1};
  SInt16 pnMode = patCopy;
  Pattern pnPat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  Pattern fillPat = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  Pattern bkPat = {{0, 0, 0, 0, 0, 0, 0, 0}};
  RGBColor fg = {0, 0, 0};
  RGBColor bk = {0xFFFF, 0xFFFF, 0xFFFF};
  RGBColor op = {0, 0, 0};
  RGBColor hilite = {0xB5B5, 0xD5D5, 0xFFFF};
  SInt16 txFont = 0;
  Style txFace = 0;
  SInt16 txSize = 0;
  SInt16 txMode = srcOr;
  Fixed spExtra = 0;
  SInt16 chExtra = 0;
  // Point lists v before h, so this holds the oval height first and then the width, the order
  // OnRRect uses when it stores a new size.
  Point ovalSize = {0, 0};
};

// Each drawing hook runs its work inside Guard, first brings the recorded port state up to date
// through Sync, and then appends its own opcode and data. All output goes through Bytes, which
// does nothing once mFailed is set, so steps need not test each write. The recorder borrows the
// picture handle and owns only mClip.
class PictureRecorder final : public QDPictureRecorder {
 public:
  // The capacity starts at zero, so the first write makes Reserve size the handle. A failure here
  // isn't reported by the constructor: it stays in mFailed until Finish deals with it. The header
  // comes to 40 bytes in all.
  PictureRecorder(PicHandle pic, const Rect& frame) : mPic(reinterpret_cast<Handle>(pic)) {
    U16(0);  // size, stored at the end
    RectOut(frame);
    U16(kOpVersion);
    U16(kOpVersion2);
    U16(kOpHeader);
    U16(0xFFFE);  // extended version 2 header
    U16(0);
    U32(UInt32(k72dpi));
    U32(UInt32(k72dpi));
    RectOut(frame);
    U32(0);
    mFrame = frame;
  }

  ~PictureRecorder() override {
    if (mClip) DisposeRgn(mClip);
  }

  PicHandle Pic() const { return reinterpret_cast<PicHandle>(mPic); }

  // Ends the picture; answers noErr or memFullErr (the handle then holds an
  // empty picture of the frame).
  OSErr Finish() {
    U16(kOpEndPic);
    if (!mFailed) {
      SetHandleSize(mPic, Size(mUsed));
      if (MemError() != noErr) mFailed = true;
    }
    if (mFailed) {
      // Fall back to the smallest valid picture of the frame.
      mUsed = 0;
      // The flag has to be cleared before the fallback is written, or Bytes would drop every byte
      // of it.
      mFailed = false;
      // Reads the real size back from the handle, since a failed resize may leave mCapacity out of
      // step. If at least the 16 bytes of the empty picture are there already, writing it needs no
      // new memory.
      mCapacity = size_t(GetHandleSize(mPic));
      const Rect frame = mFrame;
      U16(0);
      RectOut(frame);
      U16(kOpVersion);
      U16(kOpVersion2);
      U16(kOpEndPic);
      if (mFailed) return memFullErr;
      SetHandleSize(mPic, Size(mUsed));
      Patch16(0, UInt16(mUsed));
      return memFullErr;
    }
    // The size word has 16 bits, so a longer picture keeps only the low part: 70000 bytes are
    // stored as 4464. The handle's own size gives the full length.
    Patch16(0, UInt16(mUsed & 0xFFFF));
    return noErr;
  }

  // Picks the shortest of four forms. A line that starts where the last one ended leaves out its
  // start, and one whose offsets both fit a signed byte stores two bytes in place of an end point.
  // The opcodes and data take 4, 6, 8 or 10 bytes, all even, so no Align is needed.
  void OnLine(GrafPtr port, Point from, Point to) override {
    if (Defining(port)) return;
    Guard([&] {
      Sync(port);
      // Widened to 32 bits before subtracting, since two 16-bit coordinates can lie up to 65535
      // apart. From h 10, v 10 to h 15, v 7 gives dh 5 and dv -3, stored as the bytes 0x05 and
      // 0xFD.
      const SInt32 dh = SInt32(to.h) - from.h, dv = SInt32(to.v) - from.v;
      const bool small = dh >= -128 && dh <= 127 && dv >= -128 && dv <= 127;
      const bool continues = mHavePen && from.h == mPen.h && from.v == mPen.v;
      if (continues && small) {
        U16(kOpShortLineFrom);
        U8(UInt8(SInt8(dh)));
        U8(UInt8(SInt8(dv)));
      } else if (continues) {
        U16(kOpLineFrom);
        PointOut(to);
      } else if (small) {
        U16(kOpShortLine);
        PointOut(from);
        U8(UInt8(SInt8(dh)));
        U8(UInt8(SInt8(dv)));
      } else {
        U16(kOpLine);
        PointOut(from);
        PointOut(to);
      }
      mPen = to;
      mHavePen = true;
    });
  }

  void OnRect(GrafPtr port, GrafVerb verb, const Rect& r) override {
    if (Defining(port)) return;
    Guard([&] {
      SyncFor(port, verb);
      // The verb is added to the frame opcode, so the verb values must run in the same order as
      // the opcodes of the shape: a verb of 1 gives the opcode right after the frame one. The
      // other shapes rely on the same layout.
      U16(UInt16(kOpFrameRect + verb));
      RectOut(r);
    });
  }

  void OnRRect(GrafPtr port, GrafVerb verb, const Rect& r, SInt16 ovalWidth, SInt16 ovalHeight) override {
    if (Defining(port)) return;
    Guard([&] {
      SyncFor(port, verb);
      // The round rectangle opcode carries only the rectangle, so the corner size must be recorded
      // before it. It is written height first and only when it differs from the last one recorded.
      if (mState.ovalSize.h != ovalWidth || mState.ovalSize.v != ovalHeight) {
        U16(kOpOvSize);
        U16(UInt16(ovalHeight));
        U16(UInt16(ovalWidth));
        mState.ovalSize = {ovalHeight, ovalWidth};
      }
      U16(UInt16(kOpFrameRRect + verb));
      RectOut(r);
    });
  }

  void OnOval(GrafPtr port, GrafVerb verb, const Rect& r) override {
    if (Defining(port)) return;
    Guard([&] {
      SyncFor(port, verb);
      U16(UInt16(kOpFrameOval + verb));
      RectOut(r);
    });
  }

  void OnArc(GrafPtr port, GrafVerb verb, const Rect& r, SInt16 startAngle, SInt16 arcAngle) override {
    if (Defining(port)) return;
    Guard([&] {
      SyncFor(port, verb);
      U16(UInt16(kOpFrameArc + verb));
      RectOut(r);
      U16(UInt16(startAngle));
      U16(UInt16(arcAngle));
    });
  }

  void OnPoly(GrafPtr port, GrafVerb verb, PolyHandle poly) override {
    if (!poly || !*poly || Defining(port)) return;
    Guard([&] {
      // Only the points the handle really holds are recorded.
      const Size have = GetHandleSize(reinterpret_cast<Handle>(poly));
      const PolyPtr p = *poly;
      // A polygon's size word counts itself, the bounding box and the points: 10 bytes plus 4 for
      // each point, so a size of 26 means 4 points.
      SInt32 n = (SInt32(UInt16(p->polySize)) - 10) / 4;
      const SInt32 room = (have - SInt32(offsetof(Polygon, polyPoints))) / SInt32(sizeof(Point));
      n = std::clamp<SInt32>(n, 0, std::max<SInt32>(0, room));
      // Keeps the size word written below within a positive 16-bit value: the limit is 8189
      // points, which makes 32766 bytes.
      n = std::min<SInt32>(n, (32767 - 10) / 4);
      SyncFor(port, verb);
      U16(UInt16(kOpFramePoly + verb));
      U16(UInt16(10 + 4 * n));
      RectOut(p->polyBBox);
      for (SInt32 i = 0; i < n; ++i) PointOut(p->polyPoints[i]);
    });
  }

  void OnRgn(GrafPtr port, GrafVerb verb, RgnHandle rgn) override {
    if (!rgn || Defining(port)) return;
    Guard([&] {
      SyncFor(port, verb);
      U16(UInt16(kOpFrameRgn + verb));
      RegionOut(rgn);
    });
  }

  void OnBits(GrafPtr port, const BitMap* srcBits, const Rect& srcRect, const Rect& dstRect,
              SInt16 mode, RgnHandle maskRgn) override {
    // Defining isn't tested here, unlike in the shape, line and text hooks, so bits are recorded
    // even while a region or polygon is open.
    if (!srcBits) return;
    Guard([&] {
      Sync(port);
      RecordBits(srcBits, srcRect, dstRect, mode, maskRgn);
    });
  }

  // Draws nothing, so it skips Sync and leaves pending state changes for the next drawing call.
  void OnComment(GrafPtr /*port*/, SInt16 kind, SInt16 dataSize, Handle data) override {
    Guard([&] {
      SInt32 size = dataSize;
      // A caller may claim more bytes than the handle holds; the smaller count is used for both
      // the length word and the copy. A missing handle or a count of zero or less ends up as a
      // short comment, which has no data.
      if (data && *data) size = std::min<SInt32>(size, GetHandleSize(data));
      if (!data || !*data || size <= 0) {
        U16(kOpShortComment);
        U16(UInt16(kind));
        return;
      }
      U16(kOpLongComment);
      U16(UInt16(kind));
      U16(UInt16(size));
      Bytes(reinterpret_cast<const UInt8*>(*data), size_t(size));
      // The length word gives the unpadded count; the pad byte after odd data only keeps the next
      // opcode on an even offset.
      Align();
    });
  }

  void OnText(GrafPtr port, Point pen, const char* text, SInt16 byteCount) override {
    if (!text || byteCount <= 0 || Defining(port)) return;
    Guard([&] {
      Sync(port);
      // The text state follows the general state and must precede the text opcode, because a
      // player applies opcodes in the order it meets them.
      SyncText(port);
      // LongText carries at most 255 bytes: longer text continues in pieces,
      // each placed where the previous one ended.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
      size_t left = size_t(byteCount);
      Point at = pen;
      qdfont::TextStyle style;
      style.font = port->txFont;
      style.face = Style(port->txFace);
      style.size = port->txSize;
      style.spExtra = port->spExtra;
      style.chExtra = port->chExtra;
      while (left > 0) {
        // 600 bytes, for example, are recorded as pieces of 255, 255 and 90.
        const size_t n = std::min<size_t>(left, 255);
        U16(kOpLongText);
        PointOut(at);
        U8(UInt8(n));
        Bytes(p, n);
        Align();
        // The piece is measured with the port's own font, face, size and extra spacing, the same
        // settings SyncText has just recorded, so that the next piece starts where playback should
        // end this one.
        const SInt64 w = qdfont::RunWidth(style, p, n);
        // The width is in 16.16 fixed point; adding 0x8000 rounds it to the nearest pixel, so 10.5
        // becomes 11. The sum is clamped so that a very long run stops at the edge of the
        // coordinate range instead of wrapping round.
        at.h = SInt16(std::clamp<SInt64>(at.h + ((w + 0x8000) >> 16), -32768, 32767));
        p += n;
        left -= n;
      }
    });
  }

  void OnOriginChange(GrafPtr /*port*/, SInt16 dh, SInt16 dv) override {
    Guard([&] {
      // The running total lets Sync move the picture frame into the port's current coordinates
      // before it cuts the clip.
      mOriginH += dh;
      mOriginV += dv;
      U16(kOpOrigin);
      U16(UInt16(dh));
      U16(UInt16(dv));
      // The stored pen position belongs to the old coordinates, so the next line has to state its
      // start in full.
      mHavePen = false;
    });
  }

 private:
  // While a polygon or region is being defined the pen is hidden for its
  // sake: lines, shapes and text then only define it and draw nothing, so
  // the picture must not draw them either.  (Bits and comments still go in.)
  static bool Defining(GrafPtr port) { return port->polySave || port->rgnSave; }

  // Runs one recording step; a failure to grow marks the picture failed
  // (no exception leaves the recorder: it runs inside drawing calls).
  template <class F>
  void Guard(F&& step) {
    if (mFailed) return;
    try {
      step();
    } catch (const std::bad_alloc&) {
      mFailed = true;
    }
  }

  // --- byte output -------------------------------------------------------

  void Reserve(size_t more) {
    if (mFailed) return;
    if (mUsed + more <= mCapacity) return;
    // Doubling keeps the number of resizes small as the picture grows a few bytes at a time. With
    // 256 bytes in hand and 250 used, a request for 10 grows the handle to 512.
    size_t want = std::max<size_t>(mCapacity * 2, mUsed + more);
    want = std::max<size_t>(want, 256);
    if (want > size_t(0x7FFFFFFF)) {
      mFailed = true;
      return;
    }
    SetHandleSize(mPic, Size(want));
    if (MemError() != noErr) {
      mFailed = true;
      return;
    }
    mCapacity = want;
  }
  void Bytes(const UInt8* p, size_t n) {
    Reserve(n);
    if (mFailed || n == 0) return;
    // The handle is dereferenced only after Reserve, which may have moved its block. A pointer
    // into the picture must not be kept across a write.
    std::memcpy(*mPic + mUsed, p, n);
    mUsed += n;
  }
  void U8(UInt8 v) { Bytes(&v, 1); }
  void U16(UInt16 v) {
    UInt8 b[2];
    bigendian::Put16(b, v);
    Bytes(b, 2);
  }
  void U32(UInt32 v) {
    UInt8 b[4];
    bigendian::Put32(b, v);
    Bytes(b, 4);
  }
  void RectOut(const Rect& r) {
    U16(UInt16(r.top));
    U16(UInt16(r.left));
    U16(UInt16(r.bottom));
    U16(UInt16(r.right));
  }
  void PointOut(Point p) {
    U16(UInt16(p.v));
    U16(UInt16(p.h));
  }
  void PatternOut(const Pattern& p) { Bytes(p.pat, 8); }
  void ColorOut(const RGBColor& c) {
    U16(c.red);
    U16(c.green);
    U16(c.blue);
  }
  void Align() {
    // Opcodes of version 2 pictures start on even offsets, so data that can have an odd length
    // must be followed by this call.
    if (mUsed & 1) U8(0);
  }
  // Overwrites two bytes that were already written, high byte first, without moving mUsed; an
  // offset past the used part is ignored.
  void Patch16(size_t at, UInt16 v) {
    if (at + 2 > mUsed) return;
    (*mPic)[at] = char(v >> 8);
    (*mPic)[at + 1] = char(v & 0xFF);
  }

  // A region in the classic big-endian form; a region too big for it is
  // recorded as its bounding box.
  void RegionOut(RgnHandle rgn) {
    Handle flat = NewHandle(0);
    if (!flat) {
      mFailed = true;
      return;
    }
    if (RgnToHandle(rgn, flat) == noErr && GetHandleSize(flat) >= 10) {
      // Bytes may resize the picture handle while it is reading from this one, so the block is
      // locked to keep the source pointer valid during the copy.
      HLock(flat);
      Bytes(reinterpret_cast<const UInt8*>(*flat), size_t(GetHandleSize(flat)));
      HUnlock(flat);
    } else {
      Rect box;
      GetRegionBounds(rgn, &box);
      // A rectangular region is just its size word, 10, followed by its bounds.
      U16(10);
      RectOut(box);
    }
    DisposeHandle(flat);
  }

  // --- state -------------------------------------------------------------

  void SyncFor(GrafPtr port, GrafVerb /*verb*/) { Sync(port); }

  // Compares each port setting with the one last recorded and writes an opcode only on a
  // difference, copying the new value into mState with it. The two must stay paired: storing
  // without writing would make later drawings play back with stale settings.
  void Sync(GrafPtr port) {
    // Clip region, cut to the frame: playback never draws outside the
    // frame, and readers of pictures expect a clip inside it rather than
    // the port's "everything".
    if (port->clipRgn) {
      RgnHandle clip = NewRgn();
      if (!clip) {
        mFailed = true;
        return;
      }
      Rect frame = mFrame;
      // mFrame keeps the coordinates in force when the picture was opened. After an origin change
      // of 10 in h, a frame from 0 to 100 becomes 10 to 110, which matches the port's clip region
      // again.
      OffsetRect(&frame, SInt16(std::clamp<SInt32>(mOriginH, -32767, 32767)),
                 SInt16(std::clamp<SInt32>(mOriginV, -32767, 32767)));
      RectRgn(clip, &frame);
      SectRgn(clip, port->clipRgn, clip);
      // With no clip recorded yet the first drawing call always writes one. The new region then
      // passes to mClip and the old one is disposed of; an equal region is thrown away instead.
      if (!mClip || !EqualRgn(mClip, clip)) {
        if (mClip) DisposeRgn(mClip);
        mClip = clip;
        U16(kOpClip);
        RegionOut(mClip);
      } else {
        DisposeRgn(clip);
      }
    }
    if (port->pnSize.h != mState.pnSize.h || port->pnSize.v != mState.pnSize.v) {
      U16(kOpPnSize);
      PointOut(port->pnSize);
      mState.pnSize = port->pnSize;
    }
    if (port->pnMode != mState.pnMode) {
      U16(kOpPnMode);
      U16(UInt16(port->pnMode));
      mState.pnMode = port->pnMode;
    }
    if (!SamePattern(port->pnPat, mState.pnPat)) {
      U16(kOpPnPat);
      PatternOut(port->pnPat);
      mState.pnPat = port->pnPat;
    }
    if (!SamePattern(port->fillPat, mState.fillPat)) {
      U16(kOpFillPat);
      PatternOut(port->fillPat);
      mState.fillPat = port->fillPat;
    }
    if (!SamePattern(port->bkPat, mState.bkPat)) {
      U16(kOpBkPat);
      PatternOut(port->bkPat);
      mState.bkPat = port->bkPat;
    }
    if (!SameColor(port->rgbFgColor, mState.fg)) {
      U16(kOpRGBFgCol);
      ColorOut(port->rgbFgColor);
      mState.fg = port->rgbFgColor;
    }
    if (!SameColor(port->rgbBkColor, mState.bk)) {
      U16(kOpRGBBkCol);
      ColorOut(port->rgbBkColor);
      mState.bk = port->rgbBkColor;
    }
    if (!SameColor(port->rgbOpColor, mState.op)) {
      U16(kOpOpColor);
      ColorOut(port->rgbOpColor);
      mState.op = port->rgbOpColor;
    }
    if (!SameColor(port->rgbHiliteColor, mState.hilite)) {
      U16(kOpHiliteColor);
      ColorOut(port->rgbHiliteColor);
      mState.hilite = port->rgbHiliteColor;
    }
  }

  void SyncText(GrafPtr port) {
    // The second test matters for font 0: it equals the starting state, so no font opcode is
    // needed, but its name still has to be recorded once.
    if (port->txFont != mState.txFont || !mNamedFonts.count(port->txFont)) {
      // The font's name goes with its number, so that a player can find
      // the same font under another number.
      if (!mNamedFonts.count(port->txFont)) {
        const std::string name = qdfont::FontName(port->txFont);
        if (!name.empty()) {
          const size_t n = std::min<size_t>(name.size(), 255);
          U16(kOpFontName);
          // The length covers the font number (2 bytes), the name's length byte and the name
          // itself, but not the padding: a name of 6 letters gives 9, and Align then adds one
          // byte.
          U16(UInt16(2 + 1 + n));
          U16(UInt16(port->txFont));
          U8(UInt8(n));
          Bytes(reinterpret_cast<const UInt8*>(name.data()), n);
          Align();
        }
        // Entered even when the name is empty, so that a font without a name isn't looked up again
        // for each piece of text.
        mNamedFonts.insert(port->txFont);
      }
      if (port->txFont != mState.txFont) {
        U16(kOpTxFont);
        U16(UInt16(port->txFont));
        mState.txFont = port->txFont;
      }
    }
    if (Style(port->txFace) != mState.txFace) {
      // The face is a single byte, so it needs padding, unlike the other text settings.
      U16(kOpTxFace);
      U8(Style(port->txFace));
      Align();
      mState.txFace = Style(port->txFace);
    }
    if (port->txSize != mState.txSize) {
      U16(kOpTxSize);
      U16(UInt16(port->txSize));
      mState.txSize = port->txSize;
    }
    if (port->txMode != mState.txMode) {
      U16(kOpTxMode);
      U16(UInt16(port->txMode));
      mState.txMode = port->txMode;
    }
    if (port->spExtra != mState.spExtra) {
      U16(kOpSpExtra);
      U32(UInt32(port->spExtra));
      mState.spExtra = port->spExtra;
    }
    if (port->chExtra != mState.chExtra) {
      U16(kOpChExtra);
      U16(UInt16(port->chExtra));
      mState.chExtra = port->chExtra;
    }
  }

  // --- bits --------------------------------------------------------------

  void RecordBits(const BitMap* srcBits, const Rect& srcRect, const Rect& dstRect, SInt16 mode,
                  RgnHandle maskRgn) {
    qd::PixelView view;
    if (!view.Init(srcBits)) return;
    // The high bits of rowBytes tell a pixel map from a plain bit map; RecordStrip treats the
    // pointer as a PixMap only when this flag is set.
    const bool isPixMap = (UInt16(srcBits->rowBytes) & kPixMapRowBytesFlag) != 0;
    // Only the part of the source rectangle that lies in the source is
    // recorded, with the destination cut to match.
    Rect section;
    // With no overlap there is nothing to draw, so no bits opcode is written.
    if (!SectRect(&srcRect, &srcBits->bounds, &section)) return;
    const SInt32 depth = view.depth;
    const SInt32 width = SInt32(section.right) - section.left;
    // Row bytes of one record must stay under 0x4000: wide sources are
    // recorded in strips.
    SInt32 stripWidth = ((0x3FFE * 8) / depth) & ~SInt32(15);
    if (stripWidth <= 0) stripWidth = 16;
    for (SInt32 x0 = 0; x0 < width; x0 += stripWidth) {
      Rect part = section;
      part.left = SInt16(section.left + x0);
      part.right = SInt16(std::min<SInt32>(section.right, SInt32(part.left) + stripWidth));
      Rect dst = part;
      // Maps through the full source and destination rectangles, not the cut ones, so scaling
      // stays the same in every strip. If a source of 0 to 100 goes to 0 to 200 but the map ends
      // at 50, the part 0 to 50 lands on 0 to 100.
      MapRect(&dst, &srcRect, &dstRect);
      RecordStrip(view, isPixMap, srcBits, part, dst, mode, maskRgn);
      if (mFailed) return;
    }
  }

  // Writes one complete opcode: map header, source and destination rectangles, mode, optional mask
  // region, then the rows. The part serves both as the bounds of the recorded map and as its
  // source rectangle, because only those pixels are stored.
  void RecordStrip(const qd::PixelView& view, bool isPixMap, const BitMap* srcBits, const Rect& part,
                   const Rect& dst, SInt16 mode, RgnHandle maskRgn) {
    const SInt32 w = SInt32(part.right) - part.left;
    const SInt32 h = SInt32(part.bottom) - part.top;
    const SInt32 depth = view.depth;
    const bool masked = maskRgn != nullptr;
    const PixMap* pm = isPixMap ? reinterpret_cast<const PixMap*>(srcBits) : nullptr;
    const Fixed hRes = pm && pm->hRes > 0 ? pm->hRes : k72dpi;
    const Fixed vRes = pm && pm->vRes > 0 ? pm->vRes : k72dpi;

    std::vector<UInt8> row;
    std::vector<UInt8> packed;
    if (view.direct) {
      const bool deep = depth == 32;
      const SInt32 rowBytes = w * (deep ? 4 : 2);
      // Rows under 8 bytes are stored unpacked, which means a single pixel at 32 bits or up to
      // three at 16 bits. Longer rows are packed, by component at 32 bits and by whole words at 16
      // bits.
      const SInt16 packType = rowBytes < 8 ? 1 : (deep ? 4 : 3);
      U16(masked ? kOpDirectBitsRgn : kOpDirectBitsRect);
      U32(0x000000FF);
      U16(UInt16(rowBytes | kPixMapRowBytesFlag));
      RectOut(part);
      U16(0);  // pmVersion
      U16(UInt16(packType));
      U32(0);  // packSize
      U32(UInt32(hRes));
      U32(UInt32(vRes));
      U16(RGBDirect);
      U16(UInt16(deep ? 32 : 16));
      // Three components even at 32 bits: the fourth byte of a pixel isn't recorded. Unpacked rows
      // hold zero there, and packed rows leave it out, which makes them 3 bytes per pixel before
      // packing while rowBytes still counts 4.
      U16(3);
      U16(UInt16(deep ? 8 : 5));
      U32(0);
      U32(0);
      U32(0);
      RectOut(part);
      RectOut(dst);
      U16(UInt16(mode));
      if (masked) RegionOut(maskRgn);
      for (SInt32 y = 0; y < h && !mFailed; ++y) {
        const SInt32 v = part.top + y;
        if (packType == 1) {
          row.assign(size_t(rowBytes), 0);
          for (SInt32 x = 0; x < w; ++x) {
            const UInt32 px = DirectValue(view, part.left + x, v);
            if (deep) {
              row[size_t(4 * x + 1)] = UInt8(px >> 16);
              row[size_t(4 * x + 2)] = UInt8(px >> 8);
              row[size_t(4 * x + 3)] = UInt8(px);
            } else {
              row[size_t(2 * x)] = UInt8(px >> 8);
              row[size_t(2 * x + 1)] = UInt8(px);
            }
          }
          Bytes(row.data(), row.size());
          continue;
        }
        size_t n;
        if (deep) {
          // Components in planes: all reds, then greens, then blues.
          row.assign(size_t(3 * w), 0);
          for (SInt32 x = 0; x < w; ++x) {
            const UInt32 px = view.Get(part.left + x, v);
            row[size_t(x)] = UInt8(px >> 16);
            row[size_t(w + x)] = UInt8(px >> 8);
            row[size_t(2 * w + x)] = UInt8(px);
          }
          packed.resize(packbits::MaxPackedSize(row.size()));
          n = packbits::Pack(row.data(), row.size(), packed.data());
        } else {
          row.assign(size_t(2 * w), 0);
          for (SInt32 x = 0; x < w; ++x) {
            const UInt32 px = DirectValue(view, part.left + x, v);
            row[size_t(2 * x)] = UInt8(px >> 8);
            row[size_t(2 * x + 1)] = UInt8(px);
          }
          packed.resize(packbits::MaxPackedWordsSize(size_t(w)));
          n = packbits::PackWords(row.data(), size_t(w), packed.data());
        }
        // The width of the count depends on rowBytes as written in the header, not on the packed
        // length, because that is what a reader has to go by.
        RowCount(rowBytes, n);
        Bytes(packed.data(), n);
      }
      Align();
      return;
    }

    // Indexed data: bit maps (one bit, no table) and indexed pixel maps.
    const SInt32 rowBytes = ((w * depth + 15) / 16) * 2;
    const bool pack = rowBytes >= 8;
    UInt16 op = pack ? kOpPackBitsRect : kOpBitsRect;
    // Relies on the region form of each opcode being numbered one above its rectangle form.
    if (masked) op = UInt16(op + 1);
    U16(op);
    if (isPixMap) {
      U16(UInt16(rowBytes | kPixMapRowBytesFlag));
      RectOut(part);
      U16(0);
      U16(0);
      U32(0);
      U32(UInt32(hRes));
      U32(UInt32(vRes));
      U16(0);
      U16(UInt16(depth));
      U16(1);
      U16(UInt16(depth));
      U32(0);
      U32(0);
      U32(0);
      // The colour table: the map's own, or the system table of its depth.
      CTabHandle table = view.table;
      CTabHandle owned = nullptr;
      // A table fetched here belongs to this function and is disposed of below; the map's own
      // table is only borrowed.
      if (!table) table = owned = GetCTable(SInt16(depth));
      const SInt32 entries = table ? qd::TableEntries(table) : 0;
      U32(table ? UInt32((*table)->ctSeed) : 0);
      U16(0);
      // The count is stored less one, so a table of 256 entries is written as 255.
      U16(UInt16(entries - 1));
      // Entry i is written as the colour of pixel value i.
      for (SInt32 i = 0; i < entries; ++i) {
        U16(UInt16(i));
        ColorOut(qd::TableColor(table, i));
      }
      if (owned) DisposeCTable(owned);
    } else {
      U16(UInt16(rowBytes));
      RectOut(part);
    }
    RectOut(part);
    RectOut(dst);
    U16(UInt16(mode));
    if (masked) RegionOut(maskRgn);
    for (SInt32 y = 0; y < h && !mFailed; ++y) {
      const SInt32 v = part.top + y;
      row.assign(size_t(rowBytes), 0);
      for (SInt32 x = 0; x < w; ++x) {
        const UInt32 px = view.Get(part.left + x, v);
        const SInt32 bit = x * depth;
        // Pixels fill each byte from its high end. At 2 bits, pixel 3 starts at bit 6 of its byte
        // and is shifted by 8 - 2 - 6 = 0, into the lowest two bits.
        row[size_t(bit >> 3)] |= UInt8(px << (8 - depth - (bit & 7)));
      }
      if (!pack) {
        Bytes(row.data(), row.size());
        continue;
      }
      packed.resize(packbits::MaxPackedSize(row.size()));
      const size_t n = packbits::Pack(row.data(), row.size(), packed.data());
      RowCount(rowBytes, n);
      Bytes(packed.data(), n);
    }
    Align();
  }

  // A direct pixel as pictures store it: 0x00RRGGBB at 32 bits, a
  // big-endian x-5-5-5 word at 16 bits (whatever the map's own layout).
  static UInt32 DirectValue(const qd::PixelView& view, SInt32 h, SInt32 v) {
    const UInt32 raw = view.Get(h, v);
    if (view.depth == 32) return raw;
    const RGBColor c = view.ToRGB(raw);
    // Each 16-bit component keeps its top five bits, so pure red, 0xFFFF, becomes 31 and the word
    // 0x7C00.
    return (UInt32(c.red >> 11) << 10) | (UInt32(c.green >> 11) << 5) | UInt32(c.blue >> 11);
  }

  // The byte count in front of a packed row: a byte while rows are at most
  // 250 bytes, a word beyond.
  void RowCount(SInt32 rowBytes, size_t n) {
    // PackBits adds at most one byte for every 128, so a row of 250 bytes packs to no more than
    // 252 and its count still fits a byte.
    if (rowBytes > 250)
      U16(UInt16(n));
    else
      U8(UInt8(n));
  }

  // Borrowed from OpenPicture, whose caller gets the same handle and keeps it after the recorder
  // is gone.
  Handle mPic;
  size_t mUsed = 0;
  // The handle's current size, which runs ahead of mUsed until Finish trims it.
  size_t mCapacity = 0;
  bool mFailed = false;
  Rect mFrame = {0, 0, 0, 0};
  RecordedState mState;
  RgnHandle mClip = nullptr;  // the clip last recorded; none before the first
  SInt32 mOriginH = 0;        // origin changes since the picture was opened
  SInt32 mOriginV = 0;
  Point mPen = {0, 0};        // where the last recorded line ended
  bool mHavePen = false;
  // Fonts whose names have been dealt with, so each name goes into the picture at most once.
  std::set<SInt16> mNamedFonts;
};

GrafPtr Current() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

}  // namespace

PicHandle OpenPicture(const Rect* picFrame) {
  GrafPtr port = Current();
  // A port records one picture at a time; opening a second is refused and leaves the first
  // untouched.
  if (!port || !picFrame || port->picRecorder) {
    qd::SetError(qdParamErr);
    return nullptr;
  }
  Handle h = NewHandle(0);
  if (!h) {
    qd::SetError(memFullErr);
    return nullptr;
  }
  PictureRecorder* rec = nullptr;
  try {
    rec = new PictureRecorder(reinterpret_cast<PicHandle>(h), *picFrame);
  } catch (const std::bad_alloc&) {
    rec = nullptr;
  }
  if (!rec) {
    DisposeHandle(h);
    qd::SetError(memFullErr);
    return nullptr;
  }
  port->picRecorder = rec;
  port->picSave = h;
  // Hides the pen so that drawing goes into the picture and not onto the port; ClosePicture undoes
  // it with ShowPen, so the two calls must stay paired.
  HidePen();
  qd::SetError(noErr);
  return reinterpret_cast<PicHandle>(h);
}

void ClosePicture() {
  GrafPtr port = Current();
  if (!port || !port->picRecorder) return;
  PictureRecorder* rec = dynamic_cast<PictureRecorder*>(port->picRecorder);
  // The recorder is detached before it is finished and deleted, so that no drawing call can reach
  // it afterwards. Clearing picSave also lets KillPicture accept the handle from then on.
  port->picRecorder = nullptr;
  port->picSave = nullptr;
  ShowPen();
  if (!rec) return;
  // An error here still leaves the caller with a handle to dispose of; it is reported through the
  // QuickDraw error.
  const OSErr err = rec->Finish();
  delete rec;
  qd::SetError(err);
}

void PicComment(SInt16 kind, SInt16 dataSize, Handle dataHandle) {
  GrafPtr port = Current();
  // Without an open picture the comment is dropped silently.
  if (port && port->picRecorder) port->picRecorder->OnComment(port, kind, dataSize, dataHandle);
}

void KillPicture(PicHandle myPicture) {
  if (!myPicture) return;
  // A picture still being recorded belongs to its port until ClosePicture.
  GrafPtr port = Current();
  if (port && port->picSave == reinterpret_cast<Handle>(myPicture)) return;
  DisposeHandle(reinterpret_cast<Handle>(myPicture));
}

Rect* QDGetPictureBounds(PicHandle picH, Rect* outRect) {
  if (!outRect) return outRect;
  *outRect = Rect{0, 0, 0, 0};
  // The size word and the frame take the first 10 bytes; a shorter or missing picture answers the
  // empty rectangle set above.
  if (!picH || !*picH || GetHandleSize(reinterpret_cast<Handle>(picH)) < 10) return outRect;
  const UInt8* p = reinterpret_cast<const UInt8*>(*picH);
  // Joins two big-endian bytes and keeps the sign, so 0xFF 0xF6 reads as -10. The frame starts at
  // offset 2, after the size word.
  auto s16 = [&](int at) { return SInt16(UInt16((p[at] << 8) | p[at + 1])); };
  outRect->top = s16(2);
  outRect->left = s16(4);
  outRect->bottom = s16(6);
  outRect->right = s16(8);
  return outRect;
}
