// Colour side of the QuickDraw stand-in: pixel access to bit and pixel maps
// of every depth and layout, the system colour tables, nearest-colour
// matching into indexed maps, and the arithmetic of the transfer modes.

#include <algorithm>
#include <cstring>
#include <memory>

#include "QDInternal.h"

namespace qd {

namespace {

// The 16 colours of the standard 4-bit table.
const RGBColor k4BitColors[16] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0xFC00, 0xF37D, 0x052F}, {0xFFFF, 0x648A, 0x028C},
    {0xDD6B, 0x08C2, 0x06A2}, {0xF2D7, 0x0856, 0x84EC}, {0x46E3, 0x0000, 0xA53E},
    {0x0000, 0x0000, 0xD400}, {0x0241, 0xAB54, 0xEAFF}, {0x1F21, 0xB793, 0x1431},
    {0x0000, 0x64AF, 0x11B0}, {0x5600, 0x2C9D, 0x0524}, {0x90D7, 0x7160, 0x3A34},
    {0xC000, 0xC000, 0xC000}, {0x8000, 0x8000, 0x8000}, {0x4000, 0x4000, 0x4000},
    {0x0000, 0x0000, 0x0000}};

// The standard 8-bit table: the 6×6×6 cube from white down (without its
// black corner), ramps of red, green, blue and grey in the ten levels the
// cube lacks, and black last.
void Standard8Bit(RGBColor out[256]) {
  static const UInt16 cube[6] = {0xFFFF, 0xCCCC, 0x9999, 0x6666, 0x3333, 0x0000};
  static const UInt16 ramp[10] = {0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888,
                                  0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
  int n = 0;
  // Blue varies fastest, so a cube colour sits at 36r + 6g + b. The test on n drops the 216th
  // combination, black, which would have landed at 215.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        if (n < 215) out[n++] = RGBColor{cube[r], cube[g], cube[b]};
  // The four ramps fill 215 to 254, ten entries each, which leaves 255 for black.
  for (int i = 0; i < 10; ++i) out[n++] = RGBColor{ramp[i], 0, 0};
  for (int i = 0; i < 10; ++i) out[n++] = RGBColor{0, ramp[i], 0};
  for (int i = 0; i < 10; ++i) out[n++] = RGBColor{0, 0, ramp[i]};
  for (int i = 0; i < 10; ++i) out[n++] = RGBColor{ramp[i], ramp[i], ramp[i]};
  out[n++] = RGBColor{0, 0, 0};
}

// Seeds from GetCTSeed start at 1025, clear of the small ids (1 to 40) that NewSystemCTable stores
// as seeds.
SInt32 gSeed = 1024;

// Repeats the five bits down the 16-bit word so that both ends of the range are exact: 0 stays 0,
// 31 gives 0xFFFF and 16 gives 0x8421.
UInt16 Expand5(uint32_t c5) { return UInt16((c5 << 11) | (c5 << 6) | (c5 << 1) | (c5 >> 4)); }
// The same for six bits: 63 gives 0xFFFF and 32 gives 0x8208.
UInt16 Expand6(uint32_t c6) { return UInt16((c6 << 10) | (c6 << 4) | (c6 >> 2)); }

}  // namespace

// Number of entries that can be read. ctSize holds the count less one, and the result is also
// limited to what the handle has room for, so a table that declares too much is not read past its
// end. A null or too short handle counts as empty.
int32_t TableEntries(CTabHandle t) {
  if (!t || !*t) return 0;
  Size size = GetHandleSize(reinterpret_cast<Handle>(t));
  if (size < Size(offsetof(ColorTable, ctTable))) return 0;
  int32_t declared = int32_t((*t)->ctSize) + 1;
  int32_t room = int32_t((size - Size(offsetof(ColorTable, ctTable))) / Size(sizeof(ColorSpec)));
  return std::max(0, std::min(declared, room));
}

// Colour of a pixel value, or black when the value is outside the table. If no entry carries the
// value, the entry at that position is used.
RGBColor TableColor(CTabHandle t, int32_t index) {
  int32_t n = TableEntries(t);
  if (index < 0 || index >= n) return RGBColor{0, 0, 0};
  const ColorTable* ct = *t;
  // With the top flag bit set, entries go by position and their value fields are ignored. The
  // search is also skipped when the entry at the position already names itself, the usual case.
  if (!(ct->ctFlags & 0x8000) && ct->ctTable[index].value != index) {
    // Pixel map tables name their entries by value; look the value up.
    for (int32_t i = 0; i < n; ++i)
      if (ct->ctTable[i].value == index) return ct->ctTable[i].rgb;
  }
  return ct->ctTable[index].rgb;
}

// Compares the resolved colours, not the seeds or flags, so tables that order their entries
// differently can still be equal. Two empty tables are equal as well.
bool SameColors(CTabHandle a, CTabHandle b) {
  if (a == b) return true;
  int32_t n = TableEntries(a);
  if (n != TableEntries(b)) return false;
  for (int32_t i = 0; i < n; ++i) {
    RGBColor x = TableColor(a, i), y = TableColor(b, i);
    if (x.red != y.red || x.green != y.green || x.blue != y.blue) return false;
  }
  return true;
}

// Nearest-colour search over a snapshot of a table, with a cache of recent
// answers (a picture seldom has many distinct colours).
struct ColorMatcher {
  // Copied once by the constructor, so later edits to the table do not reach an existing matcher.
  std::vector<RGBColor> entries;
  static constexpr size_t kCache = 4096;
  std::vector<uint64_t> keys;
  std::vector<int32_t> values;

  // A real key uses only 48 bits, so the all-ones filler can never be mistaken for a cached
  // colour.
  explicit ColorMatcher(CTabHandle t) : keys(kCache, ~uint64_t(0)), values(kCache, 0) {
    int32_t n = TableEntries(t);
    entries.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) entries.push_back(TableColor(t, i));
  }

  int32_t Match(const RGBColor& c) {
    if (entries.empty()) return 0;
    uint64_t key = (uint64_t(c.red) << 32) | (uint64_t(c.green) << 16) | c.blue;
    // The top 12 bits of the product pick one of the 4096 slots. Each slot holds one colour, and a
    // colliding one simply replaces it; the full key is compared, so a collision costs a new
    // search but never gives a wrong answer.
    size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 52) & (kCache - 1);
    if (keys[slot] == key) return values[slot];
    int32_t best = 0;
    uint64_t bestD = ~uint64_t(0);
    for (size_t i = 0; i < entries.size(); ++i) {
      int64_t dr = int64_t(entries[i].red) - c.red;
      int64_t dg = int64_t(entries[i].green) - c.green;
      int64_t db = int64_t(entries[i].blue) - c.blue;
      // The sum can reach about 12.9 thousand million, too much for 32 bits.
      uint64_t d = uint64_t(dr * dr + dg * dg + db * db);
      // The strict comparison keeps the lowest index when several entries are equally near.
      if (d < bestD) {
        bestD = d;
        best = int32_t(i);
        if (d == 0) break;
      }
    }
    keys[slot] = key;
    values[slot] = best;
    return best;
  }
};

// Copies the table and sets up a cache for a single lookup; for many pixels, PixelView::FromRGB
// keeps its matcher between calls.
int32_t MatchColor(CTabHandle table, const RGBColor& c) {
  ColorMatcher m(table);
  return m.Match(c);
}

// Builds a fresh table that the caller owns. Returns null both for an unknown id and when memory
// runs out.
CTabHandle NewSystemCTable(int16_t id) {
  std::vector<RGBColor> colors;
  switch (id) {
    case 1: colors = {{0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}}; break;
    case 2:
      colors = {{0xFFFF, 0xFFFF, 0xFFFF}, {0xAAAA, 0xAAAA, 0xAAAA}, {0x5555, 0x5555, 0x5555}, {0, 0, 0}};
      break;
    case 4: colors.assign(k4BitColors, k4BitColors + 16); break;
    case 8: colors.resize(256); Standard8Bit(colors.data()); break;
    case 33: case 34: case 36: case 40: {
      // Grey tables: the id less 32 is the depth. For 34, n is 4 and the levels are 65535, 43690,
      // 21845 and 0.
      int n = 1 << (id - 32);
      for (int i = 0; i < n; ++i) {
        UInt16 v = UInt16(65535 - (65535 * i) / (n - 1));
        colors.push_back(RGBColor{v, v, v});
      }
      break;
    }
    case 16: case 32: break;  // direct maps: a table without entries
    default: return nullptr;
  }
  Handle h = NewHandleClear(ColorTableSize(SInt32(colors.size())));
  if (!h) return nullptr;
  ColorTable* ct = reinterpret_cast<ColorTable*>(*h);
  ct->ctSeed = id;
  ct->ctFlags = 0;
  // A table without entries gets -1 here, which TableEntries turns back into 0.
  ct->ctSize = SInt16(int(colors.size()) - 1);
  for (size_t i = 0; i < colors.size(); ++i) {
    ct->ctTable[i].value = SInt16(i);
    ct->ctTable[i].rgb = colors[i];
  }
  return reinterpret_cast<CTabHandle>(h);
}

// ---------------------------------------------------------------------------
// Pixel views

bool PixelView::Init(const BitMap* bm) {
  // Init reads the layout once and must succeed before pixels are accessed. It borrows the map's
  // pixels and colour table and does not copy them, so both must outlive the view.
  if (!bm) return false;
  base = reinterpret_cast<uint8_t*>(bm->baseAddr);
  rowBytes = bm->rowBytes & kRowBytesMask;
  bounds = ToIRect(bm->bounds);
  direct = false;
  table = nullptr;
  depth = 1;
  // The cached matcher belongs to the previous table.
  matcher.reset();
  // The flag bit in rowBytes is what tells a PixMap from a plain BitMap; without it the fields
  // beyond the BitMap must not be read.
  if (bm->rowBytes & kPixMapRowBytesFlag) {
    const PixMap* pm = reinterpret_cast<const PixMap*>(bm);
    depth = pm->pixelSize;
    switch (depth) {
      case 1: case 2: case 4: case 8: table = pm->pmTable; break;
      case 16:
        direct = true;
        switch (pm->pixelFormat) {
          case 0: case k16BE555PixelFormat: break;
          case k16LE555PixelFormat: littleEndian16 = true; break;
          case k16BE565PixelFormat: rgb565 = true; break;
          case k16LE565PixelFormat: rgb565 = true; littleEndian16 = true; break;
          default: return false;
        }
        break;
      case 32:
        direct = true;
        switch (pm->pixelFormat) {
          // The four offsets are byte positions in memory, so Get and Set work the same on
          // processors of either byte order.
          case 0: case k32ARGBPixelFormat: aOff = 0; rOff = 1; gOff = 2; bOff = 3; break;
          case k32BGRAPixelFormat: bOff = 0; gOff = 1; rOff = 2; aOff = 3; break;
          case k32ABGRPixelFormat: aOff = 0; bOff = 1; gOff = 2; rOff = 3; break;
          case k32RGBAPixelFormat: rOff = 0; gOff = 1; bOff = 2; aOff = 3; break;
          default: return false;
        }
        break;
      default: return false;
    }
  }
  // An empty map is valid even without a base address, since it has no pixels to touch.
  if (bounds.Empty()) return true;
  if (!base) return false;
  // A row must hold its full width: 10 pixels of 4 bits need 40 bits, so 5 row bytes are enough
  // and 4 are refused. The 64-bit arithmetic keeps wide bounds from overflowing.
  int64_t bitsNeeded = (int64_t(bounds.right) - bounds.left) * depth;
  return int64_t(rowBytes) * 8 >= bitsNeeded;
}

// Takes coordinates in the map's own system and does not check them, so the caller must stay
// inside bounds.
uint32_t PixelView::Get(int32_t h, int32_t v) const {
  const uint8_t* p = base + size_t(v - bounds.top) * size_t(rowBytes);
  const uint32_t col = uint32_t(h - bounds.left);
  switch (depth) {
    // The leftmost pixel is in the highest bits: column 9 at depth 1 is byte 1, shifted right by
    // 6.
    case 1: return (p[col >> 3] >> (7 - (col & 7))) & 1;
    case 2: return (p[col >> 2] >> (6 - 2 * (col & 3))) & 3;
    case 4: return (p[col >> 1] >> (4 - 4 * (col & 1))) & 15;
    case 8: return p[col];
    case 16: {
      const uint8_t* q = p + 2 * col;
      return littleEndian16 ? uint32_t(q[0] | (q[1] << 8)) & MaxValue()
                            : uint32_t((q[0] << 8) | q[1]) & MaxValue();
    }
    default: {
      const uint8_t* q = p + 4 * col;
      // Whatever the byte layout, a 32-bit pixel comes back as 0x00RRGGBB, with its alpha dropped.
      return (uint32_t(q[rOff]) << 16) | (uint32_t(q[gOff]) << 8) | q[bOff];
    }
  }
}

// The counterpart of Get, with the same value form and the same unchecked coordinates. Below 8
// bits the byte is read, masked and written back so that neighbouring pixels survive.
void PixelView::Set(int32_t h, int32_t v, uint32_t value) {
  uint8_t* p = base + size_t(v - bounds.top) * size_t(rowBytes);
  const uint32_t col = uint32_t(h - bounds.left);
  switch (depth) {
    case 1: {
      uint8_t m = uint8_t(0x80 >> (col & 7));
      p[col >> 3] = uint8_t((value & 1) ? (p[col >> 3] | m) : (p[col >> 3] & ~m));
      break;
    }
    case 2: {
      int s = 6 - 2 * int(col & 3);
      p[col >> 2] = uint8_t((p[col >> 2] & ~(3 << s)) | ((value & 3) << s));
      break;
    }
    case 4: {
      int s = 4 - 4 * int(col & 1);
      p[col >> 1] = uint8_t((p[col >> 1] & ~(15 << s)) | ((value & 15) << s));
      break;
    }
    case 8: p[col] = uint8_t(value); break;
    case 16: {
      uint8_t* q = p + 2 * col;
      if (littleEndian16) {
        q[0] = uint8_t(value);
        q[1] = uint8_t(value >> 8);
      } else {
        q[0] = uint8_t(value >> 8);
        q[1] = uint8_t(value);
      }
      break;
    }
    default: {
      uint8_t* q = p + 4 * col;
      // Alpha is written as opaque on each store, because the value carries none.
      q[aOff] = 0xFF;
      q[rOff] = uint8_t(value >> 16);
      q[gOff] = uint8_t(value >> 8);
      q[bOff] = uint8_t(value);
      break;
    }
  }
}

// Fills columns h0 up to but not including h1 of row v. Nothing is clipped here; the span must
// already lie inside bounds.
void PixelView::Fill(int32_t h0, int32_t h1, int32_t v, uint32_t value) {
  if (h1 <= h0) return;
  uint8_t* p = base + size_t(v - bounds.top) * size_t(rowBytes);
  const uint32_t c0 = uint32_t(h0 - bounds.left), c1 = uint32_t(h1 - bounds.left);
  switch (depth) {
    case 8: std::memset(p + c0, int(value & 0xFF), size_t(c1 - c0)); return;
    case 32: {
      // One pixel's four bytes, then copies of it along the row.
      uint8_t px[4];
      px[aOff] = 0xFF;
      px[rOff] = uint8_t(value >> 16);
      px[gOff] = uint8_t(value >> 8);
      px[bOff] = uint8_t(value);
      uint8_t* q = p + 4 * size_t(c0);
      for (uint32_t c = c0; c < c1; ++c, q += 4) std::memcpy(q, px, 4);
      return;
    }
    case 1: {
      // Whole bytes in the middle, bit by bit at the ends.
      uint32_t c = c0;
      // Columns 5 to 19, for example: 5 to 7 go bit by bit, 8 to 15 as one byte, 16 to 19 bit by
      // bit. Set expects map coordinates, hence bounds.left is added back.
      for (; c < c1 && (c & 7) != 0; ++c) Set(int32_t(c) + bounds.left, v, value);
      const uint32_t wholeBytes = (c1 - c) / 8;
      if (wholeBytes > 0) {
        std::memset(p + (c >> 3), (value & 1) ? 0xFF : 0x00, wholeBytes);
        c += 8 * wholeBytes;
      }
      for (; c < c1; ++c) Set(int32_t(c) + bounds.left, v, value);
      return;
    }
    default:
      for (int32_t h = h0; h < h1; ++h) Set(h, v, value);
      return;
  }
}

RGBColor PixelView::ToRGB(uint32_t value) const {
  if (direct) {
    if (depth == 32) {
      // Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
      return RGBColor{UInt16(((value >> 16) & 0xFF) * 257), UInt16(((value >> 8) & 0xFF) * 257),
                      UInt16((value & 0xFF) * 257)};
    }
    if (rgb565) return RGBColor{Expand5((value >> 11) & 31), Expand6((value >> 5) & 63), Expand5(value & 31)};
    return RGBColor{Expand5((value >> 10) & 31), Expand5((value >> 5) & 31), Expand5(value & 31)};
  }
  if (table && TableEntries(table) > 0) return TableColor(table, int32_t(value));
  // No table: a grey ramp from white (0) to black (all ones).
  uint32_t max = MaxValue();
  // At depth 2, value 1 gives 65535 - 21845 = 43690, a light grey.
  UInt16 g = UInt16(65535 - (65535 * value) / max);
  return RGBColor{g, g, g};
}

// The inverse of ToRGB. Direct maps keep the top bits of each component without rounding, so a
// direct pixel value survives the trip through ToRGB and back.
uint32_t PixelView::FromRGB(const RGBColor& c) const {
  if (direct) {
    if (depth == 32) return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
    if (rgb565) return (uint32_t(c.red >> 11) << 11) | (uint32_t(c.green >> 10) << 5) | (c.blue >> 11);
    return (uint32_t(c.red >> 11) << 10) | (uint32_t(c.green >> 11) << 5) | (c.blue >> 11);
  }
  if (table && TableEntries(table) > 0) {
    // Built at the first lookup and kept until the next Init, so a table edited in between is
    // still matched by its old colours.
    if (!matcher) matcher = std::make_shared<ColorMatcher>(table);
    return uint32_t(matcher->Match(c));
  }
  uint32_t max = MaxValue();
  uint32_t lum = (uint32_t(c.red) * 30 + uint32_t(c.green) * 59 + uint32_t(c.blue) * 11) / 100;
  // Brightness is inverted because 0 is white, and half the divisor is added to round. At depth 2
  // a grey of 43690 gives (21845 * 3 + 32767) / 65535 = 1.
  return ((65535 - lum) * max + 32767) / 65535;
}

// ---------------------------------------------------------------------------
// Transfer modes

namespace {
inline UInt16 Lerp(uint32_t from, uint32_t to, uint32_t t) {  // t in 0..65535
  // The largest possible sum, 65535 * 65535 + 32767, just fits in 32 bits. A t of 0 gives from
  // exactly, 65535 gives to.
  return UInt16((from * (65535 - t) + to * t + 32767) / 65535);
}
// Compares only the bits above shift; a shift of 8 compares the high bytes.
inline bool Near(UInt16 a, UInt16 b, int shift) { return (a >> shift) == (b >> shift); }
}  // namespace

// Combines one source and one destination colour. When write comes back false the pixel is to be
// left alone, and the returned colour is just dst.
RGBColor ApplyMode(const ModeContext& mc, const RGBColor& src, const RGBColor& dst, bool& write) {
  write = true;
  int mode = mc.mode & ~ditherCopy;
  if (mc.mode == ditherCopy) mode = srcCopy;
  // The eight pattern modes have the same arithmetic as the source modes 8 below them.
  if (mode >= patCopy && mode <= notPatBic) mode -= 8;
  if (mode == grayishTextOr) mode = srcOr;
  if (mode >= 0 && mode <= notSrcBic) {
    RGBColor s = src;
    // Bit 2 marks the inverted variant of each of the four basic modes.
    if (mode & 4) s = RGBColor{UInt16(~s.red), UInt16(~s.green), UInt16(~s.blue)};
    // These measure ink: 65535 for a black source component, 0 for a white one. They serve as
    // mixing weights, so intermediate greys blend smoothly instead of switching.
    const uint32_t ir = 65535u - s.red, ig = 65535u - s.green, ib = 65535u - s.blue;
    switch (mode & 3) {
      case 0:
        // With colorize, black source takes the foreground colour and white the background;
        // otherwise the source is copied unchanged.
        if (!mc.colorize) return s;
        return RGBColor{Lerp(mc.bk.red, mc.fg.red, ir), Lerp(mc.bk.green, mc.fg.green, ig),
                        Lerp(mc.bk.blue, mc.fg.blue, ib)};
      case 1:
        // White source carries no ink, so the destination shows through untouched.
        if ((ir | ig | ib) == 0) { write = false; return dst; }
        return RGBColor{Lerp(dst.red, mc.fg.red, ir), Lerp(dst.green, mc.fg.green, ig),
                        Lerp(dst.blue, mc.fg.blue, ib)};
      case 2:
        if ((ir | ig | ib) == 0) { write = false; return dst; }
        // Black source flips all the destination's bits, and drawing the same source twice
        // restores it.
        return RGBColor{UInt16(dst.red ^ ir), UInt16(dst.green ^ ig), UInt16(dst.blue ^ ib)};
      default:
        if ((ir | ig | ib) == 0) { write = false; return dst; }
        // Like the case for or, but ink paints the background colour, which erases.
        return RGBColor{Lerp(dst.red, mc.bk.red, ir), Lerp(dst.green, mc.bk.green, ig),
                        Lerp(dst.blue, mc.bk.blue, ib)};
    }
  }
  // Runs f on each component. The third argument comes from the op colour and means a weight for
  // blend and a limit for the pin modes.
  auto each = [&](auto f) {
    return RGBColor{UInt16(f(src.red, dst.red, mc.op.red)), UInt16(f(src.green, dst.green, mc.op.green)),
                    UInt16(f(src.blue, dst.blue, mc.op.blue))};
  };
  switch (mode) {
    case blend:
      return each([](uint32_t s, uint32_t d, uint32_t w) { return (s * w + d * (65535 - w) + 32767) / 65535; });
    case addPin:
      // The pin is a ceiling; the 32-bit sum cannot wrap before it is compared.
      return each([](uint32_t s, uint32_t d, uint32_t p) { return std::min(s + d, p); });
    case addOver:
      // The wrapping modes wrap at 8 bits per component, as on a 32-bit map.
      return each([](uint32_t s, uint32_t d, uint32_t) { return (((s >> 8) + (d >> 8)) & 0xFF) * 257; });
    case subPin:
      return each([](uint32_t s, uint32_t d, uint32_t p) {
        // Signed, because the source may exceed the destination: 0x1000 - 0x3000 is negative and
        // so ends at the pin, which is the floor here.
        int32_t r = int32_t(d) - int32_t(s);
        return uint32_t(std::max<int32_t>(r, int32_t(p)));
      });
    case transparent:
      if (src.red == mc.bk.red && src.green == mc.bk.green && src.blue == mc.bk.blue) {
        write = false;
        return dst;
      }
      return src;
    case addMax:
      return each([](uint32_t s, uint32_t d, uint32_t) { return std::max(s, d); });
    case subOver:
      // Taking 0x20 from 0x10 wraps to 0xF0, which is widened to 0xF0F0.
      return each([](uint32_t s, uint32_t d, uint32_t) { return (((d >> 8) - (s >> 8)) & 0xFF) * 257; });
    case adMin:
      return each([](uint32_t s, uint32_t d, uint32_t) { return std::min(s, d); });
    case hilite: {
      if (src.red == 0xFFFF && src.green == 0xFFFF && src.blue == 0xFFFF) { write = false; return dst; }
      const int sh = mc.compareShift;
      // Background and highlight colours change places, so a second pass undoes the first. The
      // shift tolerates precision lost when colours are stored in the map. If the two colours are
      // near each other, the background test wins.
      if (Near(dst.red, mc.bk.red, sh) && Near(dst.green, mc.bk.green, sh) && Near(dst.blue, mc.bk.blue, sh))
        return mc.hilite;
      if (Near(dst.red, mc.hilite.red, sh) && Near(dst.green, mc.hilite.green, sh) &&
          Near(dst.blue, mc.hilite.blue, sh))
        return mc.bk;
      write = false;
      return dst;
    }
    // An unknown mode acts as a plain copy.
    default: return src;
  }
}

}  // namespace qd

// ---------------------------------------------------------------------------
// Colour-table calls

CTabHandle GetCTable(SInt16 ctID) {
  // Each call makes a new table, to be released with DisposeCTable. Failure of any kind is
  // reported as cResErr.
  CTabHandle t = qd::NewSystemCTable(ctID);
  qd::SetError(t ? QDErr(noErr) : QDErr(cResErr));
  return t;
}

void DisposeCTable(CTabHandle cTable) {
  if (cTable) DisposeHandle(reinterpret_cast<Handle>(cTable));
}

SInt32 GetCTSeed() {
  // Restarts before the signed counter could overflow; seeds may repeat after that.
  if (qd::gSeed >= 0x7FFFFFF0) qd::gSeed = 1024;
  return ++qd::gSeed;
}

void CTabChanged(CTabHandle ctab) {
  // A new seed tells holders of data derived from this table that it is out of date.
  if (ctab && *ctab) (*ctab)->ctSeed = GetCTSeed();
}

// Opens the current device's pixel map; false when there is no device or its map cannot be viewed.
static bool DeviceView(qd::PixelView& pv) {
  GDHandle gd = GetGDevice();
  return gd && *gd && pv.Init((*gd)->gdPMap);
}

// Index 0 is also the answer when there is no colour or no usable device.
SInt32 Color2Index(const RGBColor* myColor) {
  if (!myColor) return 0;
  qd::PixelView pv;
  if (!DeviceView(pv)) return 0;
  return SInt32(pv.FromRGB(*myColor));
}

void Index2Color(SInt32 index, RGBColor* aColor) {
  if (!aColor) return;
  qd::PixelView pv;
  if (!DeviceView(pv)) {
    *aColor = RGBColor{0, 0, 0};
    return;
  }
  *aColor = pv.ToRGB(uint32_t(index) & pv.MaxValue());
}

void InvertColor(RGBColor* myColor) {
  if (!myColor) return;
  myColor->red = UInt16(~myColor->red);
  myColor->green = UInt16(~myColor->green);
  myColor->blue = UInt16(~myColor->blue);
}

Boolean RealColor(const RGBColor* color) {
  if (!color) return false;
  qd::PixelView pv;
  if (!DeviceView(pv)) return false;
  if (pv.direct) return true;
  // Goes to the nearest device colour and back; the colour counts as real if the high byte of each
  // component survives. Thus 0x80FF and 0x8000 count as equal, 0x7FFF and 0x8000 do not.
  RGBColor c = pv.ToRGB(pv.FromRGB(*color));
  return (c.red >> 8) == (color->red >> 8) && (c.green >> 8) == (color->green >> 8) &&
         (c.blue >> 8) == (color->blue >> 8);
}
