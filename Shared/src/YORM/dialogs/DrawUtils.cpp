/*
 * Draws by changing the current port's pen, colours, font and clip, mostly under scope guards that
 * put them back. The dimming and darkening functions pass a small paint callback to two shared
 * templates, so the rectangle, region and polygon variants differ just in their final call. The
 * offscreen makers measure first, allocate a world of that size, make it current under a saved
 * world, lock its pixels, draw, and hand the world to the caller. Rotation works the same way but
 * copies pixel by pixel and swaps the caller's world after the new one is filled.
 */
#include "dialogs/DrawUtils.h"

#include <cstddef>
#include <cstring>

#include "dialogs/WindowUtils.h"
#include "foundation/CRect.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDText.h"
#include "toolbox/TextUtils.h"

namespace {

constexpr Pattern kGrey = {{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}};
enum : SInt16 { kSrcBic = 3, kPatXor = 10, kBlend = 32, kSubPin = 35 };

// The guards are set up before the callback runs and undo the changes when the function ends, so
// the callback needs to do nothing but paint. The colour guard sits inside the colour branch
// because the other branch leaves the colours alone.
template <typename Paint>
void Dim(bool colour, Paint paint) {
  const CSavePort savePort;
  const CSavePen savePen;
  if (colour) {
    const CSaveColor saveColor;
    const RGBColor half{0x8000, 0x8000, 0x8000};
    // Blend mode takes its weights from the port's OpColor, so it has to be set before painting.
    // With half weight and the background as paint colour, a black pixel on a white background
    // ends near 0x8000 in each channel.
    OpColor(&half);
    RGBColor back;
    GetBackColor(&back);
    RGBForeColor(&back);
    PenMode(kBlend);
    paint();
  } else {
    PenPat(&kGrey);
    PenMode(kSrcBic);
    paint();
  }
}

// The subPin mode subtracts the foreground colour and does not go below OpColor, so one value
// serves as both amount and floor. A channel of 0x9000 becomes 0x7000, while 0x3000 stops at
// 0x2000 instead of falling to 0x1000.
template <typename Paint>
void Darken(Paint paint) {
  const CSavePen savePen;
  const CSaveColor saveColor;
  const RGBColor dark{0x2000, 0x2000, 0x2000};
  RGBForeColor(&dark);
  OpColor(&dark);
  PenMode(kSubPin);
  paint();
}

}  // namespace

void DimRect(const Rect* r, bool colour) {
  Dim(colour, [r] { PaintRect(r); });
}
void DimRegion(RgnHandle rgn, bool colour) {
  Dim(colour, [rgn] { PaintRgn(rgn); });
}
void DimPoly(PolyHandle poly, bool colour) {
  Dim(colour, [poly] { PaintPoly(poly); });
}
void DarkenRect(const Rect* r) {
  Darken([r] { PaintRect(r); });
}
void DarkenRegion(RgnHandle rgn) {
  Darken([rgn] { PaintRgn(rgn); });
}

// The colour path is left to PlotCIcon. The one-bit path points a bitmap at the icon's own data
// and copies it without applying the mask. A null or emptied handle draws nothing.
void DrawCIcon(CIconHandle icon, const Rect* r, bool oneBit) {
  if (icon == nullptr || *icon == nullptr) return;
  if (!oneBit) {
    PlotCIcon(r, icon);
    return;
  }
  // The bitmap below points into the handle's block, so the block must not move while StdBits
  // runs. The earlier state is saved so that a handle the caller had locked stays locked
  // afterwards.
  const SInt8 state = HGetState(reinterpret_cast<Handle>(icon));
  HLock(reinterpret_cast<Handle>(icon));
  // The one-bit image follows the mask's rows in the icon's data.
  const CIcon& ci = **icon;
  // A 32 by 32 icon with 4 bytes a row has 4 * 32 = 128 mask bytes, so its one-bit image starts
  // 128 bytes into the data and both together need 256. If the block holds less, nothing is drawn.
  const SInt32 maskBytes = SInt32(ci.iconMask.rowBytes) * (SInt32(ci.iconMask.bounds.bottom) - ci.iconMask.bounds.top);
  const SInt32 bwBytes = SInt32(ci.iconBMap.rowBytes) * (SInt32(ci.iconBMap.bounds.bottom) - ci.iconBMap.bounds.top);
  const SInt32 have = GetHandleSize(reinterpret_cast<Handle>(icon)) - SInt32(offsetof(CIcon, iconMaskData));
  if (ci.iconBMap.rowBytes > 0 && maskBytes >= 0 && bwBytes > 0 && maskBytes + bwBytes <= have) {
    // A copy of the bitmap record is changed, so the base address stored in the icon stays as it
    // was.
    BitMap bits = ci.iconBMap;
    bits.baseAddr = reinterpret_cast<Ptr>(const_cast<SInt16*>(ci.iconMaskData)) + maskBytes;
    StdBits(&bits, &bits.bounds, r, srcCopy, nullptr);
  }
  HSetState(reinterpret_cast<Handle>(icon), state);
}

// Each edge moves by a whole number of pixels per frame: an edge going from 20 to 180 moves (180 -
// 20) / 16 = 10 each time. The division drops the remainder, so a distance of 100 gives steps of
// 6.
void ZoomRect(const Rect* end, const Rect* start) {
  const SInt32 dTop = (SInt32(end->top) - start->top) / 16;
  const SInt32 dLeft = (SInt32(end->left) - start->left) / 16;
  const SInt32 dBottom = (SInt32(end->bottom) - start->bottom) / 16;
  const SInt32 dRight = (SInt32(end->right) - start->right) / 16;
  PenMode(kPatXor);
  PenPat(&kGrey);
  FrameRect(start);
  Rect previous = *start;
  Rect current = *start;
  for (SInt32 i = 0; i <= 16; ++i) {
    current = Rect{SInt16(start->top + i * dTop), SInt16(start->left + i * dLeft),
                   SInt16(start->bottom + i * dBottom), SInt16(start->right + i * dRight)};
    // Waits for the tick count to change so that each outline stays visible on a fast machine;
    // Delay gives up the time instead of spinning.
    const UInt32 now = TickCount();
    while (TickCount() == now) {
      UInt32 ignored = 0;
      Delay(1, &ignored);
    }
    // In XOR mode a second drawing of the same outline removes it. The new outline goes up before
    // the previous one is taken away, and the call after the loop removes the last one, so these
    // calls must stay paired.
    FrameRect(&current);
    FrameRect(&previous);
    previous = current;
  }
  FrameRect(&current);
  // This resets the pen to its defaults and does not bring back the caller's pen, so a caller with
  // its own pen settings must set them again.
  PenNormal();
}

// For a = (0, 0, 10, 10) and b = (0, 0, 10, 20), in top, left, bottom, right order, the result is
// (0, 10, 10, 20). Equal rectangles give an empty one, and so does a failed region allocation,
// because the output is cleared first.
void XorRect(const Rect* a, const Rect* b, Rect* out) {
  RgnHandle ra = NewRgn();
  RgnHandle rb = NewRgn();
  RgnHandle rx = NewRgn();
  *out = Rect{0, 0, 0, 0};
  if (ra != nullptr && rb != nullptr && rx != nullptr) {
    RectRgn(ra, a);
    RectRgn(rb, b);
    XorRgn(ra, rb, rx);
    GetRegionBounds(rx, out);
  }
  if (ra != nullptr) DisposeRgn(ra);
  if (rb != nullptr) DisposeRgn(rb);
  if (rx != nullptr) DisposeRgn(rx);
}

RgnHandle PolyToRegion(PolyHandle poly) {
  if (poly == nullptr || *poly == nullptr) return nullptr;
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) return nullptr;
  // While a region is open QuickDraw records the framed lines instead of showing them. CloseRgn
  // stores the result in a region that must already exist, which is why it is allocated first.
  OpenRgn();
  FramePoly(poly);
  CloseRgn(rgn);
  return rgn;
}

namespace {

// The number of points the record holds, within the handle's size.
SInt32 PolyPointCount(PolyHandle poly) {
  // A polygon record starts with a 2-byte size and an 8-byte bounding box, followed by 4-byte
  // points: a size of 30 means (30 - 10) / 4 = 5 points. Clamping to the handle's size keeps a
  // wrong size field from leading past the block.
  const SInt32 handleSize = GetHandleSize(reinterpret_cast<Handle>(poly));
  SInt32 recordSize = (*poly)->polySize;
  if (recordSize > handleSize) recordSize = handleSize;
  if (recordSize < 10) return 0;
  return (recordSize - 10) / 4;
}

}  // namespace

void ScalePoly(PolyHandle poly, Fixed factor) {
  if (poly == nullptr || *poly == nullptr) return;
  const SInt32 n = PolyPointCount(poly);
  if (n < 2) return;
  // This pointer goes into an unlocked handle, so nothing that can move memory may be called
  // before the loop ends.
  Point* points = (*poly)->polyPoints;
  const Point first = points[0];
  // The factor is 16.16 fixed point. With 0x18000 (1.5), a coordinate of 10 and a first coordinate
  // of 4, the distance 6 becomes 9 and the result is 13. Flooring shows on negative distances: -3
  // at factor 0.5 gives -2. The product needs 64 bits.
  auto scale = [factor](SInt32 c, SInt32 c0) {
    // FixMul of the distance as a Fixed, its integer part floored.
    const int64_t product = (int64_t(c - c0) * 65536 * factor) >> 16;
    return SInt16(c0 + SInt32(product >> 16));
  };
  for (SInt32 i = 1; i < n; ++i) {
    points[i].h = scale(points[i].h, first.h);
    points[i].v = scale(points[i].v, first.v);
  }
}

RgnHandle SaveClip() {
  RgnHandle rgn = NewRgn();
  if (rgn != nullptr) GetClip(rgn);
  return rgn;
}

// Takes over the region from SaveClip and disposes it, so each saved clip can be restored once. A
// null from a failed save leaves the clip alone.
void RestoreClip(RgnHandle saved) {
  if (saved == nullptr) return;
  SetClip(saved);
  DisposeRgn(saved);
}

void cDrawString(ConstStr255Param text) {
  // Moves the pen left by half the width in the port's current font, so the font must be set
  // beforehand. A width of 15 moves it by 7.
  Move(SInt16(-SInt32(StringWidth(text)) / 2), 0);
  DrawString(text);
}

void rDrawString(ConstStr255Param text) {
  Move(SInt16(-StringWidth(text)), 0);
  DrawString(text);
}

void cDrawChar(SInt16 ch) {
  Move(SInt16(-SInt32(CharWidth(ch)) / 2), 0);
  DrawChar(ch);
}

void rDrawChar(SInt16 ch) {
  Move(SInt16(-CharWidth(ch)), 0);
  DrawChar(ch);
}

// GetFNum answers 0 both for an unknown name and for the system font, so a zero is settled by
// comparing the name with that of font 0, ignoring case and accents. The id is written even when
// the answer is false.
bool GetFontID(ConstStr255Param name, short* id) {
  SInt16 number = 0;
  GetFNum(name, &number);
  *id = number;
  if (number != 0) return true;
  Str255 systemName{};
  GetFontName(0, systemName);
  return EqualString(name, systemName, false, false);
}

bool UseTempMemory() { return false; }

namespace {

GWorldFlags WorldFlags() { return UseTempMemory() ? useTempMem : 0; }

}  // namespace

GWorldPtr PictToGWorld(PicHandle picture, SInt16 depth, double scale) {
  if (picture == nullptr) return nullptr;
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  CRect bounds(frame);
  // The frame is moved to the origin before scaling, so that a picture whose frame starts
  // elsewhere still fills its world from the top-left corner.
  bounds.Offset(-bounds.left, -bounds.top);
  bounds.Scale(scale, scale);
  const Rect r = bounds;
  const CSaveGWorld saveWorld;
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, depth, &r, nullptr, nullptr, WorldFlags()) != noErr || world == nullptr) return nullptr;
  SetGWorld(world, nullptr);
  PixMapHandle pixels = GetGWorldPixMap(world);
  LockPixels(pixels);
  // A new world's pixels start out undefined, so they are cleared before the picture is drawn.
  EraseRect(&r);
  DrawPicture(picture, &r);
  UnlockPixels(pixels);
  return world;
}

// The height is ascent plus descent without the leading. Both measures depend on the font and size
// set here, which the guard takes back afterwards.
void GetTextSize(ConstStr255Param text, SInt16 font, SInt16 size, short* width, short* height) {
  const CSaveFont saveFont;
  TextFont(font);
  TextSize(size);
  FontInfo info{};
  GetFontInfo(&info);
  *height = SInt16(info.ascent + info.descent);
  *width = StringWidth(text);
}

GWorldPtr TextToGWorld(ConstStr255Param text, SInt16 font, SInt16 size, SInt16 depth) {
  short width = 0, height = 0;
  GetTextSize(text, font, size, &width, &height);
  const Rect r{0, 0, height, width};
  const CSaveGWorld saveWorld;
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, depth, &r, nullptr, nullptr, WorldFlags()) != noErr || world == nullptr) return nullptr;
  SetGWorld(world, nullptr);
  PixMapHandle pixels = GetGWorldPixMap(world);
  LockPixels(pixels);
  EraseRect(&r);
  // The new world has its own text settings, so the font and size used for measuring must be set
  // again here.
  TextFont(font);
  TextSize(size);
  FontInfo info{};
  GetFontInfo(&info);
  // Text is drawn from its baseline: with an ascent of 12 and a descent of 3 the world is 15 high
  // and the baseline at 12 leaves room for both.
  MoveTo(0, info.ascent);
  DrawString(text);
  UnlockPixels(pixels);
  return world;
}

GWorldPtr TextToGWorld(ConstStr255Param text, ConstStr255Param fontName, SInt16 size, SInt16 depth) {
  short font = 0;
  if (!GetFontID(fontName, &font)) return nullptr;
  return TextToGWorld(text, font, size, depth);
}

// ---------------------------------------------------------------------------
// Quarter turns

namespace {

// One pixel map's pixels, addressed by (x, y) from its top-left corner.
struct PixelRows {
  // The struct does not own the pixels; the address is good only while the pixel map stays locked.
  UInt8* base;
  SInt32 rowBytes;
  SInt16 depth;

  UInt32 Get(SInt32 x, SInt32 y) const {
    const UInt8* row = base + size_t(y) * size_t(rowBytes);
    switch (depth) {
      // The leftmost pixel is the highest bit: x = 10 lies in byte 1, shifted down by 7 - 2 = 5.
      // At 4 bits an even x takes the high half of the byte and an odd x the low half.
      case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
      case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
      case 8: return row[x];
      case 16: {
        UInt16 v;
        std::memcpy(&v, row + size_t(x) * 2, 2);
        return v;
      }
      case 32: {
        UInt32 v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        return v;
      }
      default: return 0;
    }
  }

  void Set(SInt32 x, SInt32 y, UInt32 value) const {
    UInt8* row = base + size_t(y) * size_t(rowBytes);
    switch (depth) {
      case 1: {
        // Packed depths share a byte between pixels, so Set changes the bits of one pixel and
        // keeps its neighbours.
        const UInt8 mask = UInt8(0x80u >> (x & 7));
        row[x >> 3] = value ? UInt8(row[x >> 3] | mask) : UInt8(row[x >> 3] & ~mask);
        break;
      }
      case 4: {
        UInt8& b = row[x >> 1];
        b = (x & 1) ? UInt8((b & 0xF0u) | (value & 0x0Fu)) : UInt8((b & 0x0Fu) | ((value & 0x0Fu) << 4));
        break;
      }
      case 8: row[x] = UInt8(value); break;
      case 16: {
        const UInt16 v = UInt16(value);
        std::memcpy(row + size_t(x) * 2, &v, 2);
        break;
      }
      case 32: std::memcpy(row + size_t(x) * 4, &value, 4); break;
      default: break;
    }
  }
};

PixelRows RowsOf(PixMapHandle pm) {
  // The top bits of rowBytes hold flags, and leaving them in would give a wrong row length.
  return PixelRows{reinterpret_cast<UInt8*>(GetPixBaseAddr(pm)), SInt32((*pm)->rowBytes & kRowBytesMask),
                   (*pm)->pixelSize};
}

}  // namespace

OSErr RotateGWorld(GWorldPtr* world, short angle) {
  // 450 is treated as 90. Negative angles keep their sign under %, so -90 matches none of the
  // three turns and leaves the world alone.
  const int turn = angle % 360;
  if (turn != 90 && turn != 180 && turn != 270) return noErr;
  if (world == nullptr || *world == nullptr) return paramErr;
  PixMapHandle source = GetGWorldPixMap(*world);
  if (source == nullptr || *source == nullptr) return paramErr;
  const Rect bounds = (*source)->bounds;
  const SInt32 width = SInt32(bounds.right) - bounds.left;
  const SInt32 height = SInt32(bounds.bottom) - bounds.top;
  const SInt16 depth = (*source)->pixelSize;
  Rect turned = bounds;
  RotateRect(turned, angle);

  const CSaveGWorld saveWorld;
  GWorldPtr result = nullptr;
  const QDErr err = NewGWorld(&result, depth, &turned, nullptr, nullptr, WorldFlags());
  if (err != noErr) return err;
  if (result == nullptr) return memFullErr;
  SetGWorld(result, nullptr);
  PixMapHandle target = GetGWorldPixMap(result);
  LockPixels(source);
  LockPixels(target);
  // The addresses are read after both pixel maps are locked, since locking may change where the
  // pixels lie.
  const PixelRows from = RowsOf(source);
  const PixelRows to = RowsOf(target);
  const bool copies = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
  const SInt32 outWidth = SInt32(turned.right) - turned.left;
  const SInt32 outHeight = SInt32(turned.bottom) - turned.top;
  if (copies && from.base != nullptr && to.base != nullptr) {
    // Walks the target and looks up the source pixel for each place, so every target pixel is
    // written once. For a source 4 wide and 2 high turned by 90, target (0, 0) reads source (3,
    // 0), the top-right corner, and target (1, 3) reads (0, 1).
    for (SInt32 y = 0; y < outHeight; ++y) {
      for (SInt32 x = 0; x < outWidth; ++x) {
        SInt32 sx = 0, sy = 0;
        if (turn == 180) {
          sx = width - 1 - x;
          sy = height - 1 - y;
        } else if (turn == 90) {
          sx = width - 1 - y;
          sy = x;
        } else {
          sx = y;
          sy = height - 1 - x;
        }
        to.Set(x, y, from.Get(sx, sy));
      }
    }
  }
  UnlockPixels(target);
  UnlockPixels(source);
  // The old world goes away after the copy is done, so other pointers to it are dead once this
  // returns.
  DisposeGWorld(*world);
  *world = result;
  return noErr;
}

bool operator==(const Point& a, const Point& b) { return a.v == b.v && a.h == b.h; }
bool operator!=(const Point& a, const Point& b) { return !(a == b); }
// The comparison is exact over 16 bits a channel: 0x8000 and 0x8001 count as different colours.
bool operator==(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
bool operator!=(const RGBColor& a, const RGBColor& b) { return !(a == b); }
