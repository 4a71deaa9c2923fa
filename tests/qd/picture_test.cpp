// Pictures: the recorded byte form, playback against direct drawing (same
// size, scaled, clipped, across origin changes), pictures made and judged
// by outside tools (netpbm's ppmtopict, ImageMagick), truncated, corrupt
// and malformed pictures, opcodes skipped by their documented lengths,
// version 1 pictures and the Picture Utilities' answers.  Also the PNG
// output of worlds and bit maps, read back by netpbm.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/GraphicsWorld.h"
#include "common/OutsideTools.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPNG.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace picture_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UInt8>;
using Pixels = std::vector<UInt32>;  // 0x00RRGGBB, rows top to bottom

// Keeps Rect's own order of top, left, bottom, right: R(0, 0, 7, 260) is 7 high and 260 wide.
// SetRectRgn, used beside it below, takes left before top.
Rect R(SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) { return Rect{top, left, bottom, right}; }

// --- worlds ----------------------------------------------------------------

// A world that is made current only when asked (Use); Read answers its
// pixels through GetCPixel, as 0xRRGGBB.
struct World : testsupport::World {
  Rect bounds{};
  World(SInt16 depth, const Rect& r) : testsupport::World(depth, r, nullptr, 0, false), bounds(r) {
    EXPECT_EQ(error(), noErr);
  }
  const BitMap* Bits() const { return bits(); }
  Pixels Read() const {
    // The current port and device are put back at the end, so a world can be read while another
    // one is being drawn into.
    CGrafPtr port;
    GDHandle dev;
    GetGWorld(&port, &dev);
    Use();
    Pixels px;
    for (SInt16 v = bounds.top; v < bounds.bottom; ++v)
      for (SInt16 h = bounds.left; h < bounds.right; ++h) {
        RGBColor c;
        GetCPixel(h, v, &c);
        // Keeps the high byte of each 16-bit component, so 0x8000 becomes 0x80. The pixel at (h,
        // v) lands at index (v - top) * width + (h - left), the indexing the tests rely on.
        px.push_back((UInt32(c.red >> 8) << 16) | (UInt32(c.green >> 8) << 8) | (c.blue >> 8));
      }
    SetGWorld(port, dev);
    return px;
  }
};

// First difference of two pixel lists, for messages.
std::string FirstDifference(const Pixels& a, const Pixels& b, int width) {
  // Checked first because the loop below indexes both lists by the length of a.
  if (a.size() != b.size()) return "sizes differ";
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) {
      char buf[96];
      // The index is turned back into a position by the width: at width 220, index 225 is (5, 1).
      // The answer is relative to the top left pixel, not to the world's bounds.
      std::snprintf(buf, sizeof buf, "first difference at (%d, %d): %06X vs %06X", int(i % size_t(width)),
                    int(i / size_t(width)), a[i], b[i]);
      return buf;
    }
  return "same";
}

// --- picture bytes -----------------------------------------------------------

struct Builder {
  Bytes b;
  Builder& U8(UInt8 v) {
    b.push_back(v);
    return *this;
  }
  // High byte first, as picture data is stored, whatever the byte order of the machine running the
  // test.
  Builder& U16(UInt16 v) { return U8(UInt8(v >> 8)).U8(UInt8(v)); }
  Builder& U32(UInt32 v) { return U16(UInt16(v >> 16)).U16(UInt16(v)); }
  // The casts keep the two's complement bits, so a coordinate of -50 is written as 0xFFCE.
  Builder& Rct(const Rect& r) { return U16(UInt16(r.top)).U16(UInt16(r.left)).U16(UInt16(r.bottom)).U16(UInt16(r.right)); }
  Builder& Raw(const Bytes& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
  // Size word, frame and the version 2 opening with an extended header.
  static Builder V2(const Rect& frame) {
    Builder p;
    // The size word stays 0. Then come the frame, the version opcode 0x0011 with 0x02FF, and the
    // header opcode 0x0C00 with version 0xFFFE (-2), a reserved word and both resolutions as Fixed
    // 72.
    p.U16(0).Rct(frame).U16(0x0011).U16(0x02FF).U16(0x0C00).U16(0xFFFE).U16(0).U32(72 << 16).U32(72 << 16);
    // The source rectangle equals the frame, so the opcodes that follow are in frame coordinates.
    // With the closing reserved long the opening is 40 bytes, and the first opcode starts on an
    // even offset.
    p.Rct(frame).U32(0);
    return p;
  }
};

// Copies the bytes into a new handle of exactly their length, so the handle's size tells the
// player where the data ends. The caller disposes of it with KillPicture.
PicHandle ToPic(const Bytes& bytes) {
  Handle h = nullptr;
  EXPECT_EQ(PtrToHand(bytes.data(), &h, SInt32(bytes.size())), noErr);
  return reinterpret_cast<PicHandle>(h);
}

Bytes FromPic(PicHandle pic) {
  // The length comes from the handle, since the picture's own size word has only 16 bits and
  // cannot tell the length of a larger picture.
  const Size n = GetHandleSize(reinterpret_cast<Handle>(pic));
  return Bytes(reinterpret_cast<UInt8*>(*pic), reinterpret_cast<UInt8*>(*pic) + n);
}

// --- outside tools -----------------------------------------------------------

struct Ppm {
  int width = 0, height = 0;
  Pixels px;
};

void WritePpm(const fs::path& path, const Ppm& img) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << img.width << " " << img.height << "\n255\n";
  for (UInt32 p : img.px) {
    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    out.write(rgb, 3);
  }
}

bool ReadPpm(const fs::path& path, Ppm* img) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> img->width >> img->height >> maxval;
  // Skips the single whitespace byte that ends the header. Skipping more could swallow a first
  // pixel whose red byte happens to look like a space.
  in.get();
  // Takes only binary files with 8-bit samples. A header with a comment line fails as well,
  // because the number after it cannot be read.
  if (!in || magic != "P6" || maxval != 255) return false;
  img->px.clear();
  for (int i = 0; i < img->width * img->height; ++i) {
    unsigned char rgb[3];
    // A short file answers false with img already partly filled, so the pixels count only when the
    // result is true.
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return false;
    img->px.push_back((UInt32(rgb[0]) << 16) | (UInt32(rgb[1]) << 8) | rgb[2]);
  }
  return true;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty list, not an error; callers check for more than
  // 512 bytes before they step over the preamble.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture file is a 512-byte preamble and the picture.
void WritePictFile(const fs::path& path, const Bytes& pic) {
  std::ofstream out(path, std::ios::binary);
  const Bytes preamble(512, 0);
  out.write(reinterpret_cast<const char*>(preamble.data()), 512);
  out.write(reinterpret_cast<const char*>(pic.data()), std::streamsize(pic.size()));
}

// Gives each test a folder of its process's own and puts the port back afterwards. Tests make
// scratch worlds, draw the scene directly or record it, and compare pixels or picture bytes.
class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
    mDir = fs::temp_directory_path() / ("qd-picture-test-" + std::to_string(getpid()));
    fs::create_directories(mDir);
  }
  void TearDown() override {
    tbtest::Reset();
    // Tests leave their own worlds current when they end, so the port found at the start is
    // selected again here.
    SetGWorld(mSavedPort, mSavedDevice);
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }

  // A scene that uses every kind of drawing the recorder knows, drawn into
  // the current port.  `src8`, `src32` and `src1` are bit sources.
  static void DrawScene(const World& src8, const World& src32, const BitMap& src1) {
    // Other tests depend on this scene: GetPictInfoCountsWhatThePictureHolds counts its shapes by
    // kind, and RecordScene probes four points that its shapes cover. Adding, moving or removing a
    // drawing call can change both.
    const RGBColor black = {0, 0, 0}, red = {0xFFFF, 0, 0}, blue = {0, 0, 0xFFFF}, green = {0, 0x8000, 0};
    const RGBColor paleYellow = {0xFFFF, 0xFFFF, 0xC000};
    PenSize(2, 3);
    Rect r = R(4, 4, 30, 50);
    FrameRect(&r);
    RGBForeColor(&red);
    r = R(10, 60, 40, 110);
    PaintOval(&r);
    Pattern grey;
    GetQDGlobalsGray(&grey);
    RGBForeColor(&blue);
    r = R(44, 4, 70, 60);
    FillRoundRect(&r, 12, 8, &grey);
    RGBForeColor(&black);
    PenNormal();
    MoveTo(5, 80);
    LineTo(40, 90);  // short line
    LineTo(140, 75);  // continues from the pen, too long for a short line
    MoveTo(150, 5);
    LineTo(150, 60);
    PenSize(3, 3);
    r = R(50, 70, 90, 120);
    FrameArc(&r, 45, 200);
    RGBForeColor(&green);
    r = R(50, 125, 95, 170);
    // Angles run clockwise from the top, so 0 to 90 paints the upper right quarter of the oval.
    PaintArc(&r, 0, 90);
    PenNormal();
    // The lines that define a polygon or a region draw nothing, so neither
    // may the picture.
    RGBForeColor(&black);
    PolyHandle poly = OpenPoly();
    MoveTo(170, 10);
    LineTo(200, 40);
    LineTo(160, 45);
    LineTo(170, 10);
    ClosePoly();
    RGBForeColor(&green);
    PaintPoly(poly);
    // The polygon is gone long before playback, so the picture has to hold its own copy of the
    // points.
    KillPoly(poly);
    RGBForeColor(&black);
    RgnHandle tri = NewRgn();
    OpenRgn();
    MoveTo(205, 100);
    LineTo(218, 125);
    LineTo(200, 128);
    LineTo(205, 100);
    Rect inRgn = R(120, 190, 126, 196);
    FrameRect(&inRgn);  // part of the region's outline, drawn by nobody
    CloseRgn(tri);
    RGBForeColor(&blue);
    PaintRgn(tri);
    DisposeRgn(tri);
    RgnHandle rgn = NewRgn();
    RgnHandle two = NewRgn();
    SetRectRgn(rgn, 100, 95, 130, 115);
    SetRectRgn(two, 115, 105, 145, 125);
    // The overlapping rectangles make a stepped region of three bands: rows 95 to 105 span 100 to
    // 130, rows 105 to 115 span 100 to 145, and rows 115 to 125 span 115 to 145. A player that
    // kept only the bounding box would fill the corners too.
    UnionRgn(rgn, two, rgn);
    RGBForeColor(&red);
    PaintRgn(rgn);
    RGBForeColor(&black);
    FrameRgn(rgn);
    DisposeRgn(two);
    DisposeRgn(rgn);
    r = R(0, 0, 20, 20);
    // Overlaps the corner of the first framed rectangle, so the result depends on what is already
    // there and playback must keep the order of drawing.
    InvertRect(&r);
    RGBBackColor(&paleYellow);
    r = R(100, 4, 112, 30);
    EraseRect(&r);
    const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
    // Back to white before the bits are copied, because CopyBits colours its result with the
    // port's foreground and background.
    RGBBackColor(&white);
    // Text in two fonts, faces and sizes.
    TextFont(kFontIDSerif);
    TextSize(14);
    MoveTo(10, 125);
    // A Pascal string: the first byte is the length, 5.
    DrawString((const unsigned char*)"\x05Hello");
    TextFont(applFont);
    TextFace(bold);
    TextSize(10);
    RGBForeColor(&blue);
    // Starts where the pen stopped after the first string, so its place depends on the width of
    // that text in the other font.
    DrawString((const unsigned char*)"\x06 world");
    TextFace(normal);
    RGBForeColor(&black);
    // Bits of three kinds, one of them scaled and one through a mask region.
    Rect s = src8.bounds;
    Rect d = R(60, 180, 76, 212);
    // The source is 16 wide and 8 high and the destination 32 by 16, so each pixel is doubled both
    // ways.
    CopyBits(src8.Bits(), GetPortBitMapForCopyBits(GetQDGlobalsThePort()), &s, &d, srcCopy, nullptr);
    s = src32.bounds;
    d = R(80, 180, 96, 196);
    RgnHandle mask = NewRgn();
    // The mask is in destination coordinates and covers 180 to 192 by 80 to 92, so only the upper
    // left 12 by 12 of the 16 by 16 copy shows.
    SetRectRgn(mask, 180, 80, 192, 92);
    CopyBits(src32.Bits(), GetPortBitMapForCopyBits(GetQDGlobalsThePort()), &s, &d, srcCopy, mask);
    DisposeRgn(mask);
    s = src1.bounds;
    d = R(100, 180, 116, 196);
    CopyBits(&src1, GetPortBitMapForCopyBits(GetQDGlobalsThePort()), &s, &d, srcOr, nullptr);
    // A clip for the last shape.
    Rect clip = R(110, 150, 120, 160);
    // Cuts the 30 by 30 square painted next down to 10 by 10, which shows that the clip is
    // recorded along with the shapes.
    ClipRect(&clip);
    r = R(100, 140, 130, 170);
    PaintRect(&r);
    Rect open = R(-32767, -32767, 32767, 32767);
    // Leaves the port wide open, so the clip does not affect what is drawn after the scene.
    ClipRect(&open);
  }

  // Bit sources for the scene.
  struct Sources {
    World w8{8, R(0, 0, 8, 16)};
    World w32{32, R(0, 0, 16, 16)};
    std::vector<UInt8> bits1 = std::vector<UInt8>(16 * 2, 0);
    BitMap bm1{};
    Sources() {
      CGrafPtr port;
      GDHandle dev;
      // Filling the sources makes each world current in turn, so the caller's port is kept and put
      // back at the end.
      GetGWorld(&port, &dev);
      w8.Use();
      for (SInt16 v = 0; v < 8; ++v)
        for (SInt16 h = 0; h < 16; ++h) {
          // The largest products, 15 * 4000 = 60000 and 7 * 8000 = 56000, fit 16 bits, and blue
          // falls only to 20535, so no component wraps.
          const RGBColor c = {UInt16(h * 4000), UInt16(v * 8000), UInt16(0xFFFF - h * 3000)};
          SetCPixel(h, v, &c);
        }
      w32.Use();
      for (SInt16 v = 0; v < 16; ++v)
        for (SInt16 h = 0; h < 16; ++h) {
          // 4369 is 0x1111, so the steps 0 to 15 spread evenly from 0 to 0xFFFF.
          const RGBColor c = {UInt16(h * 4369), UInt16(v * 4369), UInt16((h ^ v) * 4369)};
          SetCPixel(h, v, &c);
        }
      for (int v = 0; v < 16; ++v) {
        // The left byte cycles through 0xF0, 0x78, 0x3C and 0x1E, a bar moving right; the right
        // byte goes 0x00, 0x11 and on to 0xFF. No two rows are alike, so a misplaced row shows.
        bits1[size_t(v * 2)] = UInt8(0xF0 >> (v % 4));
        bits1[size_t(v * 2 + 1)] = UInt8(v * 17);
      }
      // The bit map only points into bits1, so it is valid as long as this object lives and the
      // vector is not resized; a copied bm1 would still refer to these bytes.
      bm1.baseAddr = reinterpret_cast<Ptr>(bits1.data());
      bm1.rowBytes = 2;
      bm1.bounds = R(0, 0, 16, 16);
      SetGWorld(port, dev);
    }
  };

  // Records the scene into a picture in a scratch world.
  PicHandle RecordScene(const Sources& src, const Rect& frame) {
    World rec(32, frame);
    rec.Use();
    PicHandle pic = OpenPicture(&frame);
    EXPECT_NE(pic, nullptr);
    DrawScene(src.w8, src.w32, src.bm1);
    ClosePicture();
    EXPECT_EQ(QDError(), noErr);
    // The pen was hidden: shapes and text drew nothing (bits do draw).
    const Pixels after = rec.Read();
    const int width = frame.right - frame.left;
    // Point lists v before h: {25, 85} is row 25, column 85, the middle of the red oval. The index
    // assumes a frame that starts at (0, 0).
    for (const Point p : {Point{25, 85}, Point{6, 20}, Point{30, 190}, Point{120, 12}})
      EXPECT_EQ(after[size_t(p.v * width + p.h)], 0xFFFFFFu) << "recording drew at " << p.h << "," << p.v;
    // rec is destroyed on return and must not stay current. The port selected is the fixture's,
    // not the one the caller had, so callers call Use on their own world before they draw again.
    SetGWorld(mSavedPort, mSavedDevice);
    return pic;
  }

  fs::path mDir;
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
};

TEST_F(PictureTest, RecordedPictureHasTheVersion2Form) {
  const Rect frame = R(10, 20, 110, 220);
  World w(32, frame);
  w.Use();
  const SInt16 pnVisBefore = GetPortPenVisibility(w.get());
  PicHandle pic = OpenPicture(&frame);
  ASSERT_NE(pic, nullptr);
  // Recording hides the pen by one level, which is why shapes reach the picture and not the world;
  // ClosePicture must give that level back.
  EXPECT_EQ(GetPortPenVisibility(w.get()), pnVisBefore - 1);
  EXPECT_EQ(OpenPicture(&frame), nullptr) << "one picture at a time per port";
  Rect r = R(20, 30, 40, 60);
  PaintRect(&r);
  ClosePicture();
  EXPECT_EQ(GetPortPenVisibility(w.get()), pnVisBefore);
  const Bytes b = FromPic(pic);
  // 40 bytes of opening and 2 for the end opcode are the least a version 2 picture can have; the
  // checks below index into them.
  ASSERT_GE(b.size(), 42u);
  EXPECT_EQ(b.size() % 2, 0u);
  // The size word holds only the low 16 bits of the length.
  EXPECT_EQ((b[0] << 8) | b[1], int(b.size() & 0xFFFF));
  const Bytes head = {0x00, 0x0A, 0x00, 0x14, 0x00, 0x6E, 0x00, 0xDC,  // frame
                      0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE, 0x00, 0x00,
                      0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00,
                      0x00, 0x0A, 0x00, 0x14, 0x00, 0x6E, 0x00, 0xDC, 0, 0, 0, 0};
  // Leaves out the size word and compares the next 38 bytes. In them 0x0A, 0x14, 0x6E and 0xDC are
  // the frame's 10, 20, 110 and 220, and 0x48 is the resolution of 72.
  EXPECT_EQ(Bytes(b.begin() + 2, b.begin() + 40), head);
  // The last word must be the end opcode, 0x00FF.
  EXPECT_EQ(b[b.size() - 2], 0x00);
  EXPECT_EQ(b[b.size() - 1], 0xFF);
  // The paint opcode with its rectangle is in there.
  const Bytes paint = {0x00, 0x31, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00, 0x3C};
  EXPECT_NE(std::search(b.begin(), b.end(), paint.begin(), paint.end()), b.end());
  Rect bounds;
  QDGetPictureBounds(pic, &bounds);
  EXPECT_TRUE(EqualRect(&bounds, &frame));
  // Nothing was drawn while recording.
  for (UInt32 p : w.Read()) ASSERT_EQ(p, 0xFFFFFFu);
  KillPicture(pic);
}

TEST_F(PictureTest, PlaybackDrawsWhatTheRecordingSaw) {
  Sources src;
  const Rect frame = R(0, 0, 130, 220);
  World direct(32, frame);
  direct.Use();
  DrawScene(src.w8, src.w32, src.bm1);
  PicHandle pic = RecordScene(src, frame);
  World played(32, frame);
  played.Use();
  // Frame and destination are the same, so nothing is scaled and every pixel must match the direct
  // drawing.
  DrawPicture(pic, &frame);
  EXPECT_EQ(QDError(), noErr);
  const Pixels a = direct.Read(), b = played.Read();
  EXPECT_TRUE(a == b) << FirstDifference(a, b, 220);
  // The scene really drew something of each colour.
  EXPECT_NE(std::count(a.begin(), a.end(), 0xFF0000u), 0);
  EXPECT_NE(std::count(a.begin(), a.end(), 0x0000FFu), 0);
  KillPicture(pic);
}

TEST_F(PictureTest, PlaybackScalesAndMovesTheFrameOntoTheDestination) {
  // The frame lies away from the origin, so playback has to subtract its corner before it scales;
  // scaling alone would put the shapes far outside the world.
  const Rect frame = R(100, 100, 120, 120);
  World rec(32, R(0, 0, 200, 200));
  rec.Use();
  PicHandle pic = OpenPicture(&frame);
  Rect r = R(100, 100, 110, 110);
  PaintRect(&r);
  MoveTo(100, 119);
  LineTo(119, 119);
  ClosePicture();

  World w(32, R(0, 0, 50, 50));
  w.Use();
  Rect dst = R(5, 5, 45, 45);  // twice the frame's size
  DrawPicture(pic, &dst);
  ASSERT_EQ(QDError(), noErr);
  const Pixels px = w.Read();
  for (int v = 0; v < 50; ++v)
    for (int h = 0; h < 50; ++h) {
      // A coordinate x maps to 5 + (x - 100) * 2: the square's 100 to 110 becomes 5 to 25, and the
      // line's row 119 becomes 43 with a thickness of 2.
      const bool square = h >= 5 && h < 25 && v >= 5 && v < 25;
      const bool line = v >= 43 && v < 45 && h >= 5 && h < 45;  // the pen scales to 2 × 2
      EXPECT_EQ(px[size_t(v * 50 + h)], (square || line) ? 0u : 0xFFFFFFu) << h << "," << v;
    }
  KillPicture(pic);
}

// A picture recorded at 144 dpi holds its opcodes in the coordinates of
// the source rectangle its extended header gives (twice its frame, which is
// in points): drawn into its frame at 100 %, it comes out at half the size
// of its opcodes' numbers, and GetPictInfo answers that rectangle with the
// resolution.  Worked by hand: frame 10 x 20 points, source 20 x 40; a
// rectangle painted at source (10, 20)-(20, 40), the source's bottom-right
// quarter, lands on the destination's bottom-right quarter.
TEST_F(PictureTest, ExtendedHeadersMapTheirSourceRectangleOntoTheDestination) {
  const Rect frame = R(0, 0, 10, 20), source = R(0, 0, 20, 40);
  Builder p;
  p.U16(0).Rct(frame).U16(0x0011).U16(0x02FF).U16(0x0C00).U16(0xFFFE).U16(0).U32(144 << 16).U32(144 << 16);
  p.Rct(source).U32(0);
  p.U16(0x0031).Rct(R(10, 20, 20, 40));  // paintRect
  p.U16(0x00FF);
  PicHandle pic = ToPic(p.b);
  PictInfo info{};
  ASSERT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 0), noErr);
  EXPECT_EQ(info.hRes, Fixed(144 << 16));
  EXPECT_TRUE(info.sourceRect.top == 0 && info.sourceRect.left == 0 && info.sourceRect.bottom == 20 &&
              info.sourceRect.right == 40);
  // Into the frame the scale is one half, so the painted rows 10 to 20 and columns 20 to 40 land
  // on 5 to 10 and 10 to 20. Into a rectangle of the source's size they stay as they are.
  for (const Rect dst : {frame, source}) {
    const int width = dst.right, height = dst.bottom;
    World w(32, R(0, 0, SInt16(height), SInt16(width)));
    w.Use();
    DrawPicture(pic, &dst);
    ASSERT_EQ(QDError(), noErr);
    const Pixels px = w.Read();
    for (int v = 0; v < height; ++v)
      for (int h = 0; h < width; ++h) {
        const bool quarter = h >= width / 2 && v >= height / 2;
        EXPECT_EQ(px[size_t(v * width + h)], quarter ? 0u : 0xFFFFFFu) << width << ": " << h << "," << v;
      }
  }
  KillPicture(pic);
}

TEST_F(PictureTest, PlaybackStaysInsideTheDestinationAndRestoresThePort) {
  const Rect frame = R(0, 0, 20, 20);
  // A picture whose shapes reach beyond its frame, with state changes.
  Builder p = Builder::V2(frame);
  p.U16(0x001A).U16(0xFFFF).U16(0).U16(0);  // red
  p.U16(0x0007).U16(4).U16(4);              // pen size
  p.U16(0x0003).U16(kFontIDMono);           // text font
  p.U16(0x0031).Rct(R(-50, -50, 70, 70));   // paint far beyond the frame
  p.U16(0x00FF);
  PicHandle pic = ToPic(p.b);
  World w(32, R(0, 0, 60, 60));
  w.Use();
  const Rect portClip = R(0, 0, 60, 30);
  ClipRect(&portClip);
  const RGBColor fg = {0x1234, 0x5678, 0x9ABC};
  RGBForeColor(&fg);
  // The port's pen, font and colour differ from those the picture sets, 7 by 9 against 4 by 4 for
  // the pen, so any setting that leaked out of playback would show in the checks below.
  PenSize(7, 9);
  MoveTo(3, 4);
  TextFont(kFontIDSerif);
  Rect dst = R(20, 20, 40, 40);
  DrawPicture(pic, &dst);
  ASSERT_EQ(QDError(), noErr);
  const Pixels px = w.Read();
  for (int v = 0; v < 60; ++v)
    for (int h = 0; h < 60; ++h) {
      const bool in = h >= 20 && h < 30 && v >= 20 && v < 40;  // destination ∩ port clip
      EXPECT_EQ(px[size_t(v * 60 + h)], in ? 0xFF0000u : 0xFFFFFFu) << h << "," << v;
    }
  RGBColor now;
  GetForeColor(&now);
  EXPECT_EQ(now.red, fg.red);
  EXPECT_EQ(now.blue, fg.blue);
  PenState pen;
  GetPenState(&pen);
  EXPECT_EQ(pen.pnSize.h, 7);
  EXPECT_EQ(pen.pnSize.v, 9);
  EXPECT_EQ(pen.pnLoc.h, 3);
  EXPECT_EQ(pen.pnLoc.v, 4);
  EXPECT_EQ(GetPortTextFont(w.get()), kFontIDSerif);
  RgnHandle clip = NewRgn();
  GetClip(clip);
  Rect cb;
  GetRegionBounds(clip, &cb);
  EXPECT_TRUE(EqualRect(&cb, &portClip));
  DisposeRgn(clip);
  KillPicture(pic);
}

TEST_F(PictureTest, OriginChangesWhileRecordingArePlayedBack) {
  const Rect frame = R(0, 0, 40, 40);
  World direct(32, frame);
  direct.Use();
  Rect r = R(2, 2, 8, 8);
  PaintRect(&r);
  SetOrigin(-10, -12);  // local (0,0) is now pixel (10, 12)
  PaintRect(&r);
  // Read addresses pixels by the world's original bounds, so the origin goes back before the
  // pixels are read.
  SetOrigin(0, 0);

  World rec(32, frame);
  rec.Use();
  PicHandle pic = OpenPicture(&frame);
  PaintRect(&r);
  SetOrigin(-10, -12);
  PaintRect(&r);
  SetOrigin(0, 0);
  ClosePicture();

  World played(32, frame);
  played.Use();
  DrawPicture(pic, &frame);
  ASSERT_EQ(QDError(), noErr);
  const Pixels a = direct.Read(), b = played.Read();
  EXPECT_TRUE(a == b) << FirstDifference(a, b, 40);
  // The second square's corner, local (2, 2), is pixel (12, 14) after the offset of (10, 12). The
  // first square ends at 8, so black here shows that the origin change took effect.
  EXPECT_EQ(a[size_t(14 * 40 + 12)], 0u);
  KillPicture(pic);
}

// --- outside tools ------------------------------------------------------------

TEST_F(PictureTest, PlaysIndexedPicturesMadeByNetpbm) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("ppmtopict"), "netpbm's ppmtopict");
  // At most 256 colours and at least 8 pixels wide (what ppmtopict
  // accepts); one byte per pixel, so 260 pixels wide gives rows whose
  // packed length is a word rather than a byte.
  for (int width : {20, 260}) {
    SCOPED_TRACE(width);
    Ppm img;
    img.width = width;
    img.height = 7;
    for (int v = 0; v < img.height; ++v)
      for (int h = 0; h < img.width; ++h) {
        // Five reds, seven greens and, at width 260, seven blues make 5 * 7 * 7 = 245 colours. At
        // width 20 blue stays 0, which leaves 35.
        const UInt32 r = (h % 5) * 50, g = v * 36, b = (h / 40) * 40;  // 245 colours
        img.px.push_back((r << 16) | (g << 8) | b);
      }
    WritePpm(mDir / "in.ppm", img);
    ASSERT_EQ(std::system(("ppmtopict " + (mDir / "in.ppm").string() + " > " + (mDir / "in.pict").string() +
                           " 2>/dev/null")
                              .c_str()),
              0);
    const Bytes file = ReadFile(mDir / "in.pict");
    // Ends the test when the tool wrote nothing; otherwise the iterator 512 bytes in would point
    // past the end.
    ASSERT_GT(file.size(), 512u);
    PicHandle pic = ToPic(Bytes(file.begin() + 512, file.end()));
    Rect frame;
    QDGetPictureBounds(pic, &frame);
    ASSERT_EQ(frame.right - frame.left, width);
    ASSERT_EQ(frame.bottom - frame.top, 7);
    World w(32, R(0, 0, 7, SInt16(width)));
    w.Use();
    Rect dst = R(0, 0, 7, SInt16(width));
    DrawPicture(pic, &dst);
    ASSERT_EQ(QDError(), noErr);
    const Pixels got = w.Read();
    EXPECT_TRUE(got == img.px) << FirstDifference(got, img.px, width);

    PictInfo info;
    ASSERT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 0), noErr);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.depth, 8);
    EXPECT_EQ(info.pixMapCount, 1);

    // ImageMagick reads the same file to the same pixels.
    if (testsupport::UseTool("convert")) {
      ASSERT_EQ(std::system(("convert " + (mDir / "in.pict").string() + " " + (mDir / "im.ppm").string() +
                             " 2>/dev/null")
                                .c_str()),
                0);
      Ppm im;
      ASSERT_TRUE(ReadPpm(mDir / "im.ppm", &im));
      EXPECT_TRUE(im.px == got) << FirstDifference(im.px, got, width);
    }
    KillPicture(pic);
  }
}

TEST_F(PictureTest, PlaysDirectPicturesMadeByImageMagick) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick's convert");
  Ppm img;
  img.width = 90;  // 3 × 90 component bytes per row: packed rows with byte counts
  img.height = 12;
  for (int v = 0; v < img.height; ++v)
    for (int h = 0; h < img.width; ++h) {
      // The masks keep each component within a byte. Blue is constant on the left half and varied
      // on the right, so the packed rows hold both long runs and literal bytes.
      const UInt32 r = (h * 3) & 0xFF, g = (v * 21) & 0xFF, b = (h < 45) ? 0x40 : ((h * v) & 0xFF);
      img.px.push_back((r << 16) | (g << 8) | b);
    }
  WritePpm(mDir / "in.ppm", img);
  ASSERT_EQ(std::system(("convert " + (mDir / "in.ppm").string() + " " + (mDir / "in.pict").string() +
                         " 2>/dev/null")
                            .c_str()),
            0);
  const Bytes file = ReadFile(mDir / "in.pict");
  ASSERT_GT(file.size(), 512u);
  PicHandle pic = ToPic(Bytes(file.begin() + 512, file.end()));
  PictInfo info;
  ASSERT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 0), noErr);
  EXPECT_EQ(info.depth, 32);
  World w(32, R(0, 0, 12, 90));
  w.Use();
  Rect dst = R(0, 0, 12, 90);
  DrawPicture(pic, &dst);
  ASSERT_EQ(QDError(), noErr);
  const Pixels got = w.Read();
  EXPECT_TRUE(got == img.px) << FirstDifference(got, img.px, 90);
  KillPicture(pic);
}

TEST_F(PictureTest, ImageMagickReadsOurRecordedBits) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick's convert");
  // One picture per kind of bits record, each covering its frame.
  struct Case {
    SInt16 depth;
    SInt16 width;
  };
  // Packed rows store their length as a byte up to 250 row bytes and as a word above that. At 8
  // bits the widths 40 and 300 fall on either side, and so do 40 and 100 at 32 bits, with 160 and
  // 400 bytes.
  for (const Case c : {Case{8, 40}, Case{8, 300}, Case{32, 40}, Case{32, 100}, Case{1, 64}}) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.width << " wide");
    const Rect frame = R(0, 0, 9, c.width);
    World src(c.depth, frame);
    src.Use();
    for (SInt16 v = 0; v < 9; ++v)
      for (SInt16 h = 0; h < c.width; ++h) {
        const RGBColor col = {UInt16((h * 911) & 0xFFFF), UInt16(v * 7000), UInt16(h < 20 ? 0x8000 : 0x1000)};
        SetCPixel(h, v, &col);
      }
    // The expected pixels are read back from the source, because an 8-bit or 1-bit world keeps
    // only the nearest colour it has, not the one that was set.
    const Pixels expected = src.Read();
    World rec(32, frame);
    rec.Use();
    PicHandle pic = OpenPicture(&frame);
    CopyBits(src.Bits(), GetPortBitMapForCopyBits(rec.get()), &frame, &frame, srcCopy, nullptr);
    ClosePicture();
    WritePictFile(mDir / "ours.pict", FromPic(pic));
    ASSERT_EQ(std::system(("convert " + (mDir / "ours.pict").string() + " " + (mDir / "ours.ppm").string() +
                           " 2>/dev/null")
                              .c_str()),
              0);
    Ppm im;
    ASSERT_TRUE(ReadPpm(mDir / "ours.ppm", &im));
    EXPECT_EQ(im.width, c.width);
    EXPECT_TRUE(im.px == expected) << FirstDifference(im.px, expected, c.width);
    // And our own playback agrees.
    World played(32, frame);
    played.Use();
    DrawPicture(pic, &frame);
    EXPECT_EQ(played.Read(), expected);
    KillPicture(pic);
  }
}

// --- bad pictures ---------------------------------------------------------------

TEST_F(PictureTest, TruncatedPicturesStopCleanly) {
  Sources src;
  const Rect frame = R(0, 0, 130, 220);
  PicHandle pic = RecordScene(src, frame);
  const Bytes whole = FromPic(pic);
  KillPicture(pic);
  World w(32, R(0, 0, 40, 60));
  w.Use();
  Rect dst = R(0, 0, 40, 60);
  std::vector<size_t> cuts;
  // Every length below 200 is tried, which covers the opening and the first opcodes byte by byte.
  // After that every 13th length keeps the test short, and the odd step makes the cuts alternate
  // between even and odd offsets.
  for (size_t n = 0; n < std::min<size_t>(whole.size(), 200); ++n) cuts.push_back(n);
  for (size_t n = 200; n < whole.size(); n += 13) cuts.push_back(n);
  // Lacks just one byte, the second half of the end opcode: even with all the drawing present, a
  // picture without its end is an error.
  cuts.push_back(whole.size() - 1);
  for (size_t n : cuts) {
    SCOPED_TRACE(n);
    // Exactly n bytes: a read past them is caught by the address sanitizer.
    PicHandle cut = ToPic(Bytes(whole.begin(), whole.begin() + long(n)));
    DrawPicture(cut, &dst);
    EXPECT_EQ(QDError(), pictureDataErr);
    PictInfo info;
    EXPECT_EQ(GetPictInfo(cut, &info, 0, 0, systemMethod, 0), pictureDataErr);
    KillPicture(cut);
  }
  // The control: the whole picture plays without error into the same destination, so the errors
  // above come from the cuts and not from the scaling.
  PicHandle full = ToPic(whole);
  DrawPicture(full, &dst);
  EXPECT_EQ(QDError(), noErr);
  KillPicture(full);
}

TEST_F(PictureTest, CorruptPicturesNeverCrash) {
  Sources src;
  const Rect frame = R(0, 0, 130, 220);
  PicHandle pic = RecordScene(src, frame);
  const Bytes whole = FromPic(pic);
  KillPicture(pic);
  World w(32, R(0, 0, 40, 60));
  w.Use();
  Rect dst = R(0, 0, 40, 60);
  // A fixed seed gives the same sequence of numbers on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(99);
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = whole;
    const int flips = 1 + int(rng() % 4);
    // The first 12 bytes, which are the size word, the frame and the version opcode, stay intact
    // so that damage reaches the opcodes behind them. A replacement may equal the old byte, so a
    // round need not change anything.
    for (int i = 0; i < flips; ++i) bad[12 + rng() % (bad.size() - 12)] = UInt8(rng());
    PicHandle p = ToPic(bad);
    DrawPicture(p, &dst);
    const OSErr err = QDError();
    // Damage may still leave a playable picture, so success is allowed beside the two errors; what
    // counts is that nothing else comes out.
    EXPECT_TRUE(err == noErr || err == pictureDataErr || err == noMemForPictPlaybackErr) << err;
    failures += err != noErr;
    PictInfo info;
    const OSErr infoErr = GetPictInfo(p, &info, returnColorTable | recordComments | recordFontInfo, 16,
                                      systemMethod, 0);
    // The handles are the caller's to dispose of only after a successful call; after a failure
    // info is not read.
    if (infoErr == noErr) {
      DisposeCTable(info.theColorTable);
      DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
      DisposeHandle(reinterpret_cast<Handle>(info.fontHandle));
      DisposeHandle(info.fontNamesHandle);
    }
    KillPicture(p);
  }
  EXPECT_GT(failures, 0);  // the mutations did reach the checks
}

struct Malformed {
  const char* name;
  Bytes body;  // opcodes after the version 2 opening
};

TEST_F(PictureTest, MalformedRecordsAreRefused) {
  const Rect frame = R(0, 0, 20, 20);
  // Writes a packed pixel map record for opcode 0x0098: the row bytes with the high bit that marks
  // a pixel map, an 8-bit indexed header, a colour table, source and destination rectangles and a
  // mode. The caller's tail stands for the packed rows, so one wrong value can be set at a time.
  auto bits8 = [](UInt16 rowBytes, const Rect& bounds, SInt16 ctSize, const Bytes& tail) {
    Builder b;
    b.U16(0x0098).U16(UInt16(rowBytes | 0x8000)).Rct(bounds).U16(0).U16(0).U32(0).U32(72 << 16).U32(72 << 16);
    b.U16(0).U16(8).U16(1).U16(8).U32(0).U32(0).U32(0);
    b.U32(0).U16(0).U16(UInt16(ctSize));
    // ctSize is the number of entries less one. At most two entries are written whatever it says,
    // so 0x7FFF claims 32768 entries with only two there.
    for (int i = 0; i <= std::min<int>(ctSize, 1); ++i) b.U16(UInt16(i)).U16(0).U16(0).U16(0);
    b.Rct(bounds).Rct(bounds).U16(0);
    b.Raw(tail);
    return b.b;
  };
  // In each record one declared size disagrees with the data. A region needs at least 10 bytes and
  // one claims 4; 0xFFFE makes a comment length of -2; a font name claims 20 characters in a
  // record of 4 bytes. The packed byte 0xF0 is -16 and asks for 17 copies in a row of 8. The huge
  // bounds would need 32000 * 16383 bytes, over 500 million, from 64.
  const std::vector<Malformed> cases = {
      {"region smaller than its header", Builder().U16(0x0081).U16(4).U16(0).b},
      {"region longer than the picture", Builder().U16(0x0081).U16(400).Rct(frame).b},
      {"polygon smaller than its header", Builder().U16(0x0071).U16(6).U32(0).b},
      {"negative long comment", Builder().U16(0x00A1).U16(100).U16(0xFFFE).b},
      {"long comment past the end", Builder().U16(0x00A1).U16(100).U16(500).U32(0).b},
      {"reserved opcode with a huge length", Builder().U16(0x8100).U32(0x7FFFFFFF).b},
      {"reserved word length past the end", Builder().U16(0x0024).U16(0x4000).b},
      {"font name longer than its record", Builder().U16(0x002C).U16(4).U16(3).U8(20).U8('A').b},
      {"text longer than the picture", Builder().U16(0x0028).U32(0).U8(200).U8('x').b},
      {"row bytes too small for the width", bits8(8, R(0, 0, 2, 20), 1, Bytes(40, 0))},
      {"colour table bigger than the picture", bits8(8, R(0, 0, 1, 8), 0x7FFF, Bytes(8, 0))},
      {"packed row count past the end", bits8(20, R(0, 0, 1, 20), 1, Bytes{60, 0xF0, 0x00})},
      {"packed run past the row", bits8(8, R(0, 0, 1, 8), 1, Bytes{2, 0x80 | 0x70, 0x05, 0x00, 0xFF})},
      {"huge bounds with a few bytes", bits8(0x3FFF, R(0, 0, 32000, 16383), 1, Bytes(64, 0))},
      {"pixel size 3", [] {
         Builder b;
         b.U16(0x0098).U16(0x8010).Rct(R(0, 0, 1, 8)).U16(0).U16(0).U32(0).U32(0).U32(0);
         b.U16(0).U16(3).U16(1).U16(3).U32(0).U32(0).U32(0);
         return b.b;
       }()},
      {"direct bits with pixel size 8", [] {
         Builder b;
         // A direct record has no colour table and starts with a base address, here 0xFF. The
         // header that follows names three components, yet gives a pixel size of 8.
         b.U16(0x009A).U32(0xFF).U16(0x8020).Rct(R(0, 0, 1, 8)).U16(0).U16(4).U32(0).U32(0).U32(0);
         b.U16(16).U16(8).U16(3).U16(8).U32(0).U32(0).U32(0).Rct(R(0, 0, 1, 8)).Rct(R(0, 0, 1, 8)).U16(0);
         b.U8(2).U16(0);
         return b.b;
       }()},
      {"colour pattern with an unknown type", Builder().U16(0x0012).U16(7).U32(0).U32(0).b},
  };
  World w(32, frame);
  w.Use();
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    Builder p = Builder::V2(frame);
    // The end opcode follows each body, so the error must come from the record itself and not from
    // a missing end.
    p.Raw(c.body).U16(0x00FF);
    PicHandle pic = ToPic(p.b);
    DrawPicture(pic, &frame);
    EXPECT_EQ(QDError(), pictureDataErr);
    PictInfo info;
    EXPECT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 0), pictureDataErr);
    KillPicture(pic);
  }
  // Openings that are not pictures.
  for (const Bytes& head : {Bytes{0, 0, 0, 0}, Builder().U16(0).Rct(frame).U16(0x1102).b,
                            Builder().U16(0).Rct(frame).U16(0x0011).U16(0x0301).b}) {
    // The first head is too short for a size word and frame, the second has no known version after
    // its frame, and the third has the version 2 opcode with a wrong version word.
    PicHandle pic = ToPic(head);
    DrawPicture(pic, &frame);
    EXPECT_EQ(QDError(), pictureDataErr);
    KillPicture(pic);
  }
}

TEST_F(PictureTest, UnknownOpcodesAreSkippedByTheirDocumentedLengths) {
  const Rect frame = R(0, 0, 20, 20);
  Builder p = Builder::V2(frame);
  // The skipped data holds 0x0031, the paint opcode. A reader that got the length wrong would take
  // it for drawing or lose its place. Several records below use 0x31 bytes for the same purpose.
  p.U16(0x0024).U16(4).U32(0x00310000);        // reserved, word length
  p.U16(0x0017);                               // reserved, no data
  p.U16(0x0035).Rct(frame);                    // reserved rectangle opcode
  p.U16(0x003D);                               // reserved "same rectangle"
  p.U16(0x0065).Rct(frame).U32(0);             // reserved arc
  p.U16(0x006D).U32(0);                        // reserved "same arc"
  p.U16(0x0075).U16(14).Rct(frame).U32(0);     // reserved polygon
  p.U16(0x0085).U16(10).Rct(frame);            // reserved region
  p.U16(0x0092).U16(2).U16(0x0031);            // reserved bits neighbour
  p.U16(0x00A2).U16(0);                        // reserved, word length 0
  p.U16(0x00B5);                               // reserved, no data
  p.U16(0x00D0).U32(6).U16(0x31).U32(0);       // reserved, long length
  // From 0x0100 to 0x7FFF the data length is twice the opcode's high byte: 2 for 0x0100, 24 for
  // 0x0C01 and 254 for 0x7F00.
  p.U16(0x0100).U16(0x0031);                   // 2 bytes of data
  p.U16(0x0C01).Raw(Bytes(24, 0x31));          // 24 bytes of data
  p.U16(0x7F00).Raw(Bytes(254, 0x31));         // 254 bytes of data
  p.U16(0x8000);                               // no data
  // The length of 3 does not count the padding byte, which keeps the next opcode on an even
  // offset.
  p.U16(0x8100).U32(3).U8(1).U8(2).U8(3).U8(0);  // long length, odd: padded
  p.U16(0x8201).U32(4).U32(0);                 // QuickTime data, skipped
  p.U16(0x00A0).U16(130);                      // short comment
  p.U16(0x00A1).U16(131).U16(3).U8(1).U8(2).U8(3).U8(0);  // long comment, padded
  p.U16(0x0000);                               // no operation
  p.U16(0x0031).Rct(R(5, 5, 10, 10));          // paint
  p.U16(0x00FF);
  PicHandle pic = ToPic(p.b);
  World w(32, frame);
  w.Use();
  DrawPicture(pic, &frame);
  ASSERT_EQ(QDError(), noErr);
  const Pixels px = w.Read();
  for (int v = 0; v < 20; ++v)
    for (int h = 0; h < 20; ++h)
      EXPECT_EQ(px[size_t(v * 20 + h)], (h >= 5 && h < 10 && v >= 5 && v < 10) ? 0u : 0xFFFFFFu) << h << "," << v;
  PictInfo info;
  ASSERT_EQ(GetPictInfo(pic, &info, recordComments, 0, systemMethod, 0), noErr);
  // Only the real paint counts; the reserved rectangle opcodes are stepped over without being
  // counted as shapes.
  EXPECT_EQ(info.rectCount, 1);
  EXPECT_EQ(info.commentCount, 2);
  EXPECT_EQ(info.uniqueComments, 2);
  DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
  KillPicture(pic);
}

TEST_F(PictureTest, Version1PicturesPlay) {
  const Rect frame = R(0, 0, 16, 16);
  Builder p;
  // Version 1 opcodes are single bytes: 0x11 is the version opcode and 0x01 the version. Nothing
  // is aligned, so the records below follow each other directly.
  p.U16(0).Rct(frame).U8(0x11).U8(0x01);
  // A region of size 10 is only its size word and bounds, that is, a plain rectangle.
  p.U8(0x01).U16(10).Rct(frame);          // clip
  p.U8(0xA0).U16(5);                      // short comment (no padding in version 1)
  p.U8(0x31).Rct(R(0, 0, 4, 4));          // paint
  // A one-bit bit map, 16 × 2, unpacked rows (row bytes 2 < 8).
  p.U8(0x90).U16(2).Rct(R(0, 0, 2, 16)).Rct(R(0, 0, 2, 16)).Rct(R(8, 0, 10, 16)).U16(srcCopy);
  // Two rows of two bytes, the high bit leftmost. The destination puts them on rows 8 and 9 of the
  // world.
  p.U8(0xF0).U8(0x0F).U8(0xAA).U8(0x55);
  p.U8(0xFF);
  PicHandle pic = ToPic(p.b);
  World w(32, frame);
  w.Use();
  DrawPicture(pic, &frame);
  ASSERT_EQ(QDError(), noErr);
  const Pixels px = w.Read();
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[3 * 16 + 3], 0u);
  EXPECT_EQ(px[4 * 16 + 4], 0xFFFFFFu);
  for (int h = 0; h < 16; ++h) {
    const bool row0 = (h < 4) || (h >= 12);                   // 0xF0 0x0F
    const bool row1 = h < 8 ? (h % 2) == 0 : (h % 2) == 1;   // 0xAA 0x55
    EXPECT_EQ(px[size_t(8 * 16 + h)], row0 ? 0u : 0xFFFFFFu) << h;
    EXPECT_EQ(px[size_t(9 * 16 + h)], row1 ? 0u : 0xFFFFFFu) << h;
  }
  PictInfo info;
  ASSERT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 0), noErr);
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.bitMapCount, 1);
  EXPECT_EQ(info.depth, 1);
  KillPicture(pic);
}

// --- Picture Utilities -------------------------------------------------------

TEST_F(PictureTest, GetPictInfoCountsWhatThePictureHolds) {
  Sources src;
  const Rect frame = R(0, 0, 130, 220);
  World rec(32, frame);
  rec.Use();
  PicHandle pic = OpenPicture(&frame);
  // Kind 100 is recorded twice and kind 200 once, so the totals below are three comments of two
  // kinds.
  PicComment(100, 0, nullptr);
  Handle data = NewHandle(5);
  std::memcpy(*data, "hello", 5);
  PicComment(200, 5, data);
  PicComment(100, 0, nullptr);
  DisposeHandle(data);
  DrawScene(src.w8, src.w32, src.bm1);
  ClosePicture();

  PictInfo info;
  ASSERT_EQ(GetPictInfo(pic, &info, returnColorTable | recordComments | recordFontInfo, 8, popularMethod, 0),
            noErr);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.hRes, 72 << 16);
  EXPECT_EQ(info.vRes, 72 << 16);
  EXPECT_TRUE(EqualRect(&info.sourceRect, &frame));
  // The depth is that of the deepest bits in the picture, the 32-bit source, though 8-bit and
  // 1-bit ones are there too.
  EXPECT_EQ(info.depth, 32);
  EXPECT_EQ(info.rectCount, 4);  // frame, invert, erase and the clipped paint
  EXPECT_EQ(info.ovalCount, 1);
  EXPECT_EQ(info.rRectCount, 1);
  EXPECT_EQ(info.arcCount, 2);
  EXPECT_EQ(info.polyCount, 1);
  // The painted triangle, and the stepped region once painted and once framed.
  EXPECT_EQ(info.regionCount, 3);
  // The two joined lines and the vertical one. The lines that outline the polygon and the triangle
  // define shapes and are not counted.
  EXPECT_EQ(info.lineCount, 3);
  EXPECT_EQ(info.textCount, 2);
  EXPECT_EQ(info.bitMapCount, 1);
  EXPECT_EQ(info.pixMapCount, 2);
  EXPECT_EQ(info.commentCount, 3);
  EXPECT_EQ(info.uniqueComments, 2);
  ASSERT_NE(info.commentHandle, nullptr);
  ASSERT_EQ(GetHandleSize(reinterpret_cast<Handle>(info.commentHandle)), SInt32(2 * sizeof(CommentSpec)));
  EXPECT_EQ((*info.commentHandle)[0].ID, 100);
  EXPECT_EQ((*info.commentHandle)[0].count, 2);
  EXPECT_EQ((*info.commentHandle)[1].ID, 200);
  EXPECT_EQ(info.uniqueFonts, 2);
  ASSERT_NE(info.theColorTable, nullptr);
  // ctSize is one less than the number of entries, so the 8 colours asked for give 7.
  EXPECT_EQ((*info.theColorTable)->ctSize, 7);
  // Counts the colours found in the picture, so the limit of 8 on the returned table does not hold
  // it down.
  EXPECT_GT(info.uniqueColors, 8);
  DisposeCTable(info.theColorTable);
  DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
  DisposeHandle(reinterpret_cast<Handle>(info.fontHandle));
  DisposeHandle(info.fontNamesHandle);

  // Requests it refuses.
  EXPECT_EQ(GetPictInfo(pic, &info, returnPalette, 8, systemMethod, 0), pictInfoVerbErr);
  EXPECT_EQ(GetPictInfo(pic, &info, 0x100, 8, systemMethod, 0), pictInfoVerbErr);
  // A request may ask for 1 to 256 colours; 0 and 257 lie just outside.
  EXPECT_EQ(GetPictInfo(pic, &info, returnColorTable, 0, systemMethod, 0), colorsRequestedErr);
  EXPECT_EQ(GetPictInfo(pic, &info, returnColorTable, 257, systemMethod, 0), colorsRequestedErr);
  EXPECT_EQ(GetPictInfo(pic, &info, 0, 0, 7, 0), cantLoadPickMethodErr);
  EXPECT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 1), pictInfoVersionErr);
  KillPicture(pic);
}

TEST_F(PictureTest, RecordingThatRunsOutOfMemoryLeavesAnEmptyPicture) {
  const Rect frame = R(0, 0, 64, 64);
  World src(32, frame);
  src.Use();
  for (SInt16 v = 0; v < 64; ++v)
    for (SInt16 h = 0; h < 64; ++h) {
      // Neighbouring pixels differ, so packing saves little: 64 * 64 pixels of three components
      // are 12288 bytes, well over the limit of 2048 set below. The largest product, 63 * 63 * 13
      // = 51597, still fits 16 bits.
      const RGBColor c = {UInt16(h * 1021), UInt16(v * 997), UInt16((h * v) * 13)};
      SetCPixel(h, v, &c);
    }
  World rec(32, frame);
  rec.Use();
  PicHandle pic = OpenPicture(&frame);
  ASSERT_NE(pic, nullptr);
  tbtest::FailAllocationsOver(2048);  // the noisy bits need far more
  CopyBits(src.Bits(), GetPortBitMapForCopyBits(rec.get()), &frame, &frame, srcCopy, nullptr);
  // The limit covers the copy alone. It is lifted before ClosePicture and before the playback
  // world is made, so neither can fail because of it.
  tbtest::FailAllocationsOver(-1);
  ClosePicture();
  EXPECT_EQ(QDError(), memFullErr);
  Rect bounds;
  QDGetPictureBounds(pic, &bounds);
  EXPECT_TRUE(EqualRect(&bounds, &frame));
  World w(32, frame);
  w.Use();
  DrawPicture(pic, &frame);
  // The picture keeps its frame and is still well formed: it plays without error and draws
  // nothing, rather than showing half of the recording.
  EXPECT_EQ(QDError(), noErr);
  for (UInt32 p : w.Read()) ASSERT_EQ(p, 0xFFFFFFu);
  KillPicture(pic);
}

TEST_F(PictureTest, CommentsPassThroughIntoAPictureBeingRecorded) {
  const Rect frame = R(0, 0, 10, 10);
  Builder inner = Builder::V2(frame);
  // A long comment of kind 300 with two bytes of data, then a short one of kind 301. Both must
  // reach the outer picture, in this order.
  inner.U16(0x00A1).U16(300).U16(2).U8(7).U8(8).U16(0x00A0).U16(301).U16(0x00FF);
  PicHandle innerPic = ToPic(inner.b);
  World w(32, frame);
  w.Use();
  PicHandle outer = OpenPicture(&frame);
  DrawPicture(innerPic, &frame);
  ClosePicture();
  PictInfo info;
  ASSERT_EQ(GetPictInfo(outer, &info, recordComments, 0, systemMethod, 0), noErr);
  EXPECT_EQ(info.commentCount, 2);
  ASSERT_EQ(info.uniqueComments, 2);
  EXPECT_EQ((*info.commentHandle)[0].ID, 300);
  EXPECT_EQ((*info.commentHandle)[1].ID, 301);
  DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
  KillPicture(outer);
  KillPicture(innerPic);
}

TEST_F(PictureTest, KillPictureLeavesAPictureBeingRecordedAlone) {
  const Rect frame = R(0, 0, 10, 10);
  World w(32, frame);
  w.Use();
  PicHandle pic = OpenPicture(&frame);
  // While the picture is open the recorder still writes to this handle, so KillPicture must have
  // no effect; the same call after ClosePicture disposes of it.
  KillPicture(pic);
  EXPECT_TRUE(IsHandleValid(reinterpret_cast<Handle>(pic)));
  ClosePicture();
  KillPicture(pic);
  EXPECT_FALSE(IsHandleValid(reinterpret_cast<Handle>(pic)));
  Rect none;
  QDGetPictureBounds(nullptr, &none);
  EXPECT_TRUE(EmptyRect(&none));
  DrawPicture(nullptr, &frame);
  EXPECT_EQ(QDError(), pictureDataErr);
}

// --- PNG output ----------------------------------------------------------------

TEST_F(PictureTest, PngFilesHoldTheWorldsPixels) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "netpbm's pngtopnm");
  for (SInt16 depth : {1, 2, 4, 8, 16, 32}) {
    SCOPED_TRACE(depth);
    // 33 wide and 17 high. At the depths below 8 such a width does not fill its last byte, so a
    // writer that mistook the spare bits for pixels would be caught.
    const Rect r = R(-3, 5, 14, 38);  // bounds away from the origin
    World w(depth, r);
    w.Use();
    for (SInt16 v = r.top; v < r.bottom; ++v)
      for (SInt16 h = r.left; h < r.right; ++h) {
        const RGBColor c = {UInt16(h * 1900), UInt16((v + 3) * 3800), UInt16(((h + v) & 3) * 0x5555)};
        SetCPixel(h, v, &c);
      }
    // Read back from the world, so the colours a shallow depth cannot hold, and the red values
    // that wrap past 0xFFFF, are compared as they were really stored.
    const Pixels expected = w.Read();
    const fs::path png = mDir / "world.png";
    ASSERT_EQ(QDWritePNG(w.get(), png.c_str()), noErr);
    ASSERT_EQ(std::system(("pngtopnm " + png.string() + " > " + (mDir / "world.ppm").string()).c_str()), 0);
    Ppm img;
    ASSERT_TRUE(ReadPpm(mDir / "world.ppm", &img));
    EXPECT_EQ(img.width, 33);
    EXPECT_EQ(img.height, 17);
    EXPECT_TRUE(img.px == expected) << FirstDifference(img.px, expected, 33);
  }
  // A one-bit bit map: set bits black.
  UInt8 bits[2 * 3] = {0x80, 0x01, 0xFF, 0x00, 0x00, 0x00};
  BitMap bm;
  bm.baseAddr = reinterpret_cast<Ptr>(bits);
  bm.rowBytes = 2;
  bm.bounds = R(0, 0, 3, 16);
  const fs::path png = mDir / "bits.png";
  ASSERT_EQ(QDWritePNG(&bm, png.c_str()), noErr);
  ASSERT_EQ(std::system(("pngtopnm " + png.string() + " > " + (mDir / "bits.ppm").string()).c_str()), 0);
  Ppm img;
  ASSERT_TRUE(ReadPpm(mDir / "bits.ppm", &img));
  ASSERT_EQ(img.px.size(), 48u);
  // Row 0 is 0x80 0x01: only its first and last pixels, 0 and 15, are set. Row 1, from index 16,
  // is 0xFF 0x00, black on the left half and white on the right.
  EXPECT_EQ(img.px[0], 0u);
  EXPECT_EQ(img.px[1], 0xFFFFFFu);
  EXPECT_EQ(img.px[15], 0u);
  for (int h = 0; h < 8; ++h) EXPECT_EQ(img.px[size_t(16 + h)], 0u);
  for (int h = 8; h < 16; ++h) EXPECT_EQ(img.px[size_t(16 + h)], 0xFFFFFFu);
}

TEST_F(PictureTest, PngOutputRefusesWhatItCannotWrite) {
  World w(32, R(0, 0, 4, 4));
  // The cast picks the overload that takes a bit map, which a bare null would not name.
  EXPECT_EQ(QDWritePNG(static_cast<const BitMap*>(nullptr), "x.png"), qdParamErr);
  EXPECT_EQ(QDWritePNG(w.get(), nullptr), qdParamErr);
  // The folder does not exist, so the arguments are in order and the failure comes from the file
  // system: ioErr and not qdParamErr.
  EXPECT_EQ(QDWritePNG(w.get(), (mDir / "no-such-folder" / "x.png").c_str()), ioErr);
  BitMap empty = {nullptr, 2, R(0, 0, 0, 0)};
  EXPECT_EQ(QDWritePNG(&empty, (mDir / "empty.png").c_str()), qdParamErr);
}

}  // namespace

}  // namespace picture_test
