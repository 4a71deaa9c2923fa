// Drawing helpers: quarter turns of offscreen worlds judged by netpbm's
// pamflip, dimming and darkening by the pixels they leave, and the region,
// polygon and text helpers by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "dialogs/DrawUtils.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDText.h"
#include "toolbox/testing.h"

namespace {

// Fixture for the tests below. Tests make offscreen worlds with MakeWorld, hand them to Keep, and
// often make one the current port; TearDown undoes all of that, so a test may return early from a
// failed ASSERT without leaving its port or a kept world behind.
class DrawUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before GetGWorld so that the saved port and device belong to the fresh
    // toolbox state that the test runs in.
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
  }
  void TearDown() override {
    // The saved port goes back first, because the current port may be one of the worlds about to
    // be disposed.
    SetGWorld(mSavedPort, mSavedDevice);
    for (GWorldPtr w : mWorlds) DisposeGWorld(w);
    tbtest::Reset();
    // Undoes SetTicks, which ZoomLeavesNothingBehind uses, so that later tests do not run on a set
    // clock.
    tbtest::UseRealClock();
  }
  GWorldPtr MakeWorld(SInt16 depth, SInt16 width, SInt16 height) {
    // Rect lists top, left, bottom, right, hence height before width.
    const Rect r{0, 0, height, width};
    GWorldPtr w = nullptr;
    EXPECT_EQ(NewGWorld(&w, depth, &r, nullptr, nullptr, 0), noErr);
    return w;
  }
  // Keeps the world for disposal at the end (after any turn replaced it).
  void Keep(GWorldPtr w) { mWorlds.push_back(w); }
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  std::vector<GWorldPtr> mWorlds;
};

// Pixel access by the pixel map's packing: rows of rowBytes, 1 and 4 bit
// pixels from the most significant end of each byte.
UInt32 PixelAt(PixMapHandle pm, SInt32 x, SInt32 y) {
  // The mask drops the top two bits of rowBytes, which are flags in a pixel map and not part of
  // the row length.
  const UInt8* row = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm)) + y * ((*pm)->rowBytes & 0x3FFF);
  switch ((*pm)->pixelSize) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 8: return row[x];
    // The low byte comes first, here and at 32 bits. SetPixelAt stores in the same order, so a
    // value written by one is read back unchanged by the other.
    case 16: return UInt32(row[2 * x]) | UInt32(row[2 * x + 1]) << 8;
    default: return UInt32(row[4 * x]) | UInt32(row[4 * x + 1]) << 8 | UInt32(row[4 * x + 2]) << 16 |
                    UInt32(row[4 * x + 3]) << 24;
  }
}

void SetPixelAt(PixMapHandle pm, SInt32 x, SInt32 y, UInt32 v) {
  UInt8* row = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm)) + y * ((*pm)->rowBytes & 0x3FFF);
  switch ((*pm)->pixelSize) {
    // Only the addressed bit changes. For x = 10 the byte is row[1] and the bit is 0x80 >> 2 =
    // 0x20. Any non-zero v sets it.
    case 1: row[x / 8] = UInt8((row[x / 8] & ~(0x80 >> x % 8)) | (v ? 0x80 >> x % 8 : 0)); break;
    // v must fit in 4 bits. A larger value at an odd x would spill into the left neighbour's half
    // of the byte.
    case 4: row[x / 2] = x % 2 ? UInt8((row[x / 2] & 0xF0) | v) : UInt8((row[x / 2] & 0x0F) | v << 4); break;
    case 8: row[x] = UInt8(v); break;
    case 16: row[2 * x] = UInt8(v); row[2 * x + 1] = UInt8(v >> 8); break;
    default:
      for (int i = 0; i < 4; ++i) row[4 * x + i] = UInt8(v >> (8 * i));
  }
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

struct Image {
  SInt32 width = 0, height = 0;
  std::vector<UInt32> pixels;
};

// pamflip on a PAM of the pixel values: one sample of (1 << depth) - 1 for
// depths to 16, four bytes for 32.
Image PamFlip(const Image& in, SInt16 depth, const char* option) {
  const std::string path = ::testing::TempDir() + "kv_rotate_in.pam";
  {
    // The inner block closes the stream, which flushes the file before pamflip opens it.
    std::ofstream f(path, std::ios::binary);
    const bool wide = depth == 32;
    f << "P7\nWIDTH " << in.width << "\nHEIGHT " << in.height << "\nDEPTH " << (wide ? 4 : 1) << "\nMAXVAL "
      << (wide ? 255 : (1u << depth) - 1) << "\nTUPLTYPE " << (wide ? "RGB_ALPHA" : "GRAYSCALE") << "\nENDHDR\n";
    for (UInt32 v : in.pixels) {
      if (wide)
        for (int i = 0; i < 4; ++i) f.put(char(v >> (8 * i)));
      else if (depth == 16)
        f.put(char(v >> 8)), f.put(char(v));
      else
        f.put(char(v));
    }
  }
  int status = 0;
  const std::string out = testsupport::RunCapture(std::string("pamflip ") + option + " " + path, &status);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0);
  Image result;
  std::istringstream s(out);
  std::string line;
  SInt32 tupleDepth = 1;
  // Stops just after the ENDHDR line, leaving the stream at the first sample byte. If pamflip
  // printed nothing, width and height stay 0, no pixels are read, and the caller's size checks
  // fail.
  while (std::getline(s, line) && line != "ENDHDR") {
    std::istringstream l(line);
    std::string key;
    l >> key;
    if (key == "WIDTH") l >> result.width;
    if (key == "HEIGHT") l >> result.height;
    if (key == "DEPTH") l >> tupleDepth;
  }
  for (SInt32 i = 0; i < result.width * result.height; ++i) {
    UInt32 v = 0;
    if (tupleDepth == 4) {
      for (int b = 0; b < 4; ++b) v |= UInt32(UInt8(s.get())) << (8 * b);
    } else if (depth == 16) {
      // Two statements, because the order of two get() calls within one expression is not fixed.
      // get() also keeps bytes that happen to be whitespace, which >> would skip.
      v = UInt32(UInt8(s.get())) << 8;
      v |= UInt8(s.get());
    } else {
      v = UInt8(s.get());
    }
    result.pixels.push_back(v);
  }
  return result;
}

TEST_F(DrawUtilsTest, QuarterTurnsMatchPamflip) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pamflip"), "netpbm's pamflip");
  // The fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(7);
  struct Turn { short angle; const char* option; };
  // 450 is one full turn plus 90, so it must match -r90.
  const Turn turns[] = {{90, "-r90"}, {180, "-r180"}, {270, "-r270"}, {450, "-r90"}};
  for (SInt16 depth : {1, 4, 8, 16, 32}) {
    // Widths 9 and 17 leave a partly used last byte in 1-bit rows, and odd widths do so at 4 bits;
    // 1 by 6 turns a single column into a row.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{9, 5}, std::pair{17, 4}, std::pair{1, 6}}) {
      for (const Turn& turn : turns) {
        GWorldPtr world = MakeWorld(depth, SInt16(w), SInt16(h));
        ASSERT_NE(world, nullptr);
        Image in{w, h, {}};
        PixMapHandle pm = GetGWorldPixMap(world);
        // Depth 32 is a separate case because shifting a 32-bit value by 32 is undefined.
        const UInt32 mask = depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
        for (SInt32 y = 0; y < h; ++y)
          for (SInt32 x = 0; x < w; ++x) {
            const UInt32 v = UInt32(random()) & mask;
            SetPixelAt(pm, x, y, v);
            in.pixels.push_back(v);
          }
        ASSERT_EQ(RotateGWorld(&world, turn.angle), noErr);
        // Kept only after the turn, since RotateGWorld may put a different world in the variable.
        Keep(world);
        const Image expected = PamFlip(in, depth, turn.option);
        // Fetched again for the same reason: the earlier handle may belong to a world that no
        // longer exists.
        pm = GetGWorldPixMap(world);
        const Rect b = (*pm)->bounds;
        ASSERT_EQ(b.right - b.left, expected.width);
        ASSERT_EQ(b.bottom - b.top, expected.height);
        ASSERT_EQ((*pm)->pixelSize, depth);
        for (SInt32 y = 0; y < expected.height; ++y)
          for (SInt32 x = 0; x < expected.width; ++x)
            ASSERT_EQ(PixelAt(pm, x, y), expected.pixels[size_t(y * expected.width + x)])
                << "depth " << depth << " " << w << "x" << h << " angle " << turn.angle << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(DrawUtilsTest, ThreeByTwoTurnsByHand) {
  // Source rows: 1 2 3 / 4 5 6.
  GWorldPtr world = MakeWorld(8, 3, 2);
  PixMapHandle pm = GetGWorldPixMap(world);
  // i % 3 is the column and i / 3 the row, so i = 4 writes 5 at column 1 of row 1.
  for (SInt32 i = 0; i < 6; ++i) SetPixelAt(pm, i % 3, i / 3, UInt32(i + 1));
  ASSERT_EQ(RotateGWorld(&world, 90), noErr);
  Keep(world);
  pm = GetGWorldPixMap(world);
  // Top row: the right column from the top (3, 6); then 2 5; then 1 4.
  const UInt32 expected[3][2] = {{3, 6}, {2, 5}, {1, 4}};
  for (SInt32 y = 0; y < 3; ++y)
    for (SInt32 x = 0; x < 2; ++x) EXPECT_EQ(PixelAt(pm, x, y), expected[y][x]);
}

TEST_F(DrawUtilsTest, AnglesThatDoNotTurnKeepTheWorld) {
  GWorldPtr world = MakeWorld(8, 3, 2);
  Keep(world);
  for (short angle : {short(-90), short(0), short(360), short(45), short(-270)}) {
    // A copy is passed, so that a replaced pointer would show up against the original.
    GWorldPtr same = world;
    EXPECT_EQ(RotateGWorld(&same, angle), noErr);
    EXPECT_EQ(same, world);
  }
}

TEST_F(DrawUtilsTest, FailedTurnLeavesTheWorld) {
  GWorldPtr world = MakeWorld(8, 30, 20);
  Keep(world);
  tbtest::FailAllAllocations(true);
  GWorldPtr same = world;
  EXPECT_NE(RotateGWorld(&same, 90), noErr);
  // Switched off before the remaining checks. The check above is an EXPECT, which does not return,
  // so this line is reached even when it fails.
  tbtest::FailAllAllocations(false);
  EXPECT_EQ(same, world);
  const Rect b = (*GetGWorldPixMap(world))->bounds;
  EXPECT_EQ(b.right, 30);
  EXPECT_EQ(b.bottom, 20);
}

TEST_F(DrawUtilsTest, DimAndDarkenChangeThePixels) {
  // One bit: black, dimmed, keeps a checkerboard: 0x55 clears the odd
  // pixels of even rows, 0xAA the even pixels of odd rows.
  GWorldPtr mono = MakeWorld(1, 8, 8);
  Keep(mono);
  SetGWorld(mono, nullptr);
  const Rect all{0, 0, 8, 8};
  PaintRect(&all);
  DimRect(&all, false);
  PixMapHandle pm = GetGWorldPixMap(mono);
  for (SInt32 y = 0; y < 8; ++y)
    for (SInt32 x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(pm, x, y), UInt32((x + y) % 2 == 0)) << x << "," << y;
  // DimRect has to leave the pen mode as it found it, or later drawing in the port would change.
  EXPECT_EQ(GetPortPenMode(mono), patCopy);

  // Colour: black dimmed on white goes half-way: 0x7F or 0x80 per channel.
  GWorldPtr colour = MakeWorld(32, 4, 4);
  Keep(colour);
  SetGWorld(colour, nullptr);
  PaintRect(&all);
  DimRect(&all, true);
  pm = GetGWorldPixMap(colour);
  const UInt32 dimmed = PixelAt(pm, 1, 1);
  // Starts at 1 to leave out the first byte in memory, which is not a colour channel.
  for (int c = 1; c < 4; ++c) {
    const UInt32 v = (dimmed >> (8 * c)) & 0xFF;
    EXPECT_GE(v, 0x7Fu);
    EXPECT_LE(v, 0x80u);
  }
  RGBColor fore;
  GetForeColor(&fore);
  EXPECT_EQ(fore, (RGBColor{0, 0, 0}));

  // Darkening white takes 0x20 off every channel.
  GWorldPtr light = MakeWorld(32, 4, 4);
  Keep(light);
  SetGWorld(light, nullptr);
  DarkenRect(&all);
  pm = GetGWorldPixMap(light);
  const UInt32 dark = PixelAt(pm, 2, 2);
  for (int c = 1; c < 4; ++c) EXPECT_EQ((dark >> (8 * c)) & 0xFF, 0xDFu) << c;
}

TEST_F(DrawUtilsTest, ZoomLeavesNothingBehind) {
  GWorldPtr world = MakeWorld(8, 100, 100);
  Keep(world);
  SetGWorld(world, nullptr);
  tbtest::SetTicks(1000);
  const Rect start{10, 10, 20, 20};
  const Rect end{40, 30, 90, 95};
  ZoomRect(&end, &start);
  // At least 17 ticks must pass on the clock set to 1000 above, so the zoom cannot finish at once.
  EXPECT_GE(TickCount(), 1017u);
  PixMapHandle pm = GetGWorldPixMap(world);
  for (SInt32 y = 0; y < 100; ++y)
    for (SInt32 x = 0; x < 100; ++x) ASSERT_EQ(PixelAt(pm, x, y), 0u) << x << "," << y;
}

TEST_F(DrawUtilsTest, XorRectAndPolygons) {
  Rect out;
  const Rect a{0, 0, 10, 10};
  const Rect b{0, 0, 10, 20};
  XorRect(&a, &b, &out);
  // The rectangles differ only in columns 10 to 20, which is itself a rectangle. In the next case
  // they overlap at a corner, and the result is the box around both.
  EXPECT_TRUE(SameRect(out, Rect{0, 10, 10, 20}));
  const Rect c{5, 5, 15, 15};
  XorRect(&a, &c, &out);
  EXPECT_TRUE(SameRect(out, Rect{0, 0, 15, 15}));

  GWorldPtr world = MakeWorld(8, 50, 50);
  Keep(world);
  SetGWorld(world, nullptr);
  PolyHandle poly = OpenPoly();
  MoveTo(10, 10);
  LineTo(20, 10);
  LineTo(20, 15);
  LineTo(10, 10);
  ClosePoly();
  ScalePoly(poly, 2 * fixed1);
  EXPECT_EQ((*poly)->polyPoints[0].h, 10);
  EXPECT_EQ((*poly)->polyPoints[0].v, 10);
  // Distances are scaled from the first point, which stays put: 10 + 2 * (20 - 10) = 30, and below
  // 10 + 2 * (15 - 10) = 20.
  EXPECT_EQ((*poly)->polyPoints[1].h, 30);
  EXPECT_EQ((*poly)->polyPoints[2].h, 30);
  EXPECT_EQ((*poly)->polyPoints[2].v, 20);
  // A half floors negative distances: 10 + floor(-5 / 2 ... ) from a point
  // left of the first.
  (*poly)->polyPoints[1].h = 5;
  ScalePoly(poly, fixed1 / 2);
  // Rounding toward zero would give 8, so this point tells the two roundings apart.
  EXPECT_EQ((*poly)->polyPoints[1].h, 7);  // 10 + floor(-2.5) = 7
  RgnHandle rgn = PolyToRegion(poly);
  ASSERT_NE(rgn, nullptr);
  // The region and the polygon are released separately; PolyToRegion leaves the polygon to its
  // caller.
  DisposeRgn(rgn);
  KillPoly(poly);
  EXPECT_EQ(PolyToRegion(nullptr), nullptr);
}

TEST_F(DrawUtilsTest, AlignedStringsMoveThePen) {
  GWorldPtr world = MakeWorld(8, 200, 50);
  Keep(world);
  SetGWorld(world, nullptr);
  // The first byte is the Pascal length and must match the text. A text starting with a hex digit
  // would be read as part of the escape.
  const unsigned char text[] = "\x05Hello";
  const SInt16 width = StringWidth(text);
  ASSERT_GT(width, 0);
  MoveTo(100, 30);
  cDrawString(text);
  Point pen;
  GetPen(&pen);
  // Centred text starts half its width left of the pen and leaves the pen at its end. For a width
  // of 31 that is 100 - 15 + 31 = 116; right-aligned text ends where the pen began.
  EXPECT_EQ(pen.h, 100 - width / 2 + width);
  MoveTo(100, 30);
  rDrawString(text);
  GetPen(&pen);
  EXPECT_EQ(pen.h, 100);
  short w = 0, h = 0;
  GetTextSize(text, 0, 12, &w, &h);
  FontInfo info;
  TextFont(0);
  TextSize(12);
  GetFontInfo(&info);
  EXPECT_EQ(h, info.ascent + info.descent);
  // The casts pick the overload taking a font number; a bare 0 could also convert to a null name
  // pointer.
  GWorldPtr textWorld = TextToGWorld(text, SInt16(0), SInt16(12), SInt16(8));
  ASSERT_NE(textWorld, nullptr);
  Keep(textWorld);
  const Rect tb = (*GetGWorldPixMap(textWorld))->bounds;
  EXPECT_EQ(tb.right, w);
  EXPECT_EQ(tb.bottom, h);
}

TEST_F(DrawUtilsTest, FontIDsByName) {
  Str255 systemName;
  GetFontName(0, systemName);
  // Starts at -1 so that the 0 checked below must have been written by GetFontID.
  short id = -1;
  EXPECT_TRUE(GetFontID(systemName, &id));
  EXPECT_EQ(id, 0);
  const unsigned char missing[] = "\x0FNo Such Font Xq";
  EXPECT_FALSE(GetFontID(missing, &id));
  EXPECT_EQ(TextToGWorld(missing, missing, 12, 8), nullptr);
}

TEST_F(DrawUtilsTest, ClipSaveAndRestore) {
  GWorldPtr world = MakeWorld(8, 50, 50);
  Keep(world);
  SetGWorld(world, nullptr);
  const Rect small{5, 5, 10, 10};
  ClipRect(&small);
  RgnHandle saved = SaveClip();
  // Shares no pixel with the saved clip, so a restore that did nothing would fail the check.
  const Rect other{0, 0, 3, 3};
  ClipRect(&other);
  RestoreClip(saved);
  RgnHandle now = NewRgn();
  GetClip(now);
  Rect b;
  GetRegionBounds(now, &b);
  EXPECT_TRUE(SameRect(b, small));
  DisposeRgn(now);
}

}  // namespace
