// The offscreen drawer: buffers made from sizes, pixel maps and pictures,
// copies to ports (with and without a mask), scrolling in place, and quarter
// and half turns checked against netpbm's pamflip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/GraphicsWorld.h"
#include "common/OutsideTools.h"
#include "dialogs/COffscreenDrawer.h"
#include "foundation/CException.h"
#include "toolbox/Memory.h"
#include "toolbox/CoreGraphics.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/testing.h"

namespace {

class OffscreenDrawerTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

PixMap& PM(const COffscreenDrawer& d) { return **d.GetPixMap(); }
SInt32 RowBytes(const COffscreenDrawer& d) { return PM(d).rowBytes & 0x3FFF; }
UInt8* Row(const COffscreenDrawer& d, int v) {
  return reinterpret_cast<UInt8*>(PM(d).baseAddr) + ptrdiff_t(v) * RowBytes(d);
}
UInt32 RGBAt(const COffscreenDrawer& d, int h, int v) {
  const UInt8* p = Row(d, v) + 4 * h;
  return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}
void SetRGBAt(COffscreenDrawer& d, int h, int v, UInt32 c) {
  UInt8* p = Row(d, v) + 4 * h;
  p[0] = 0xFF;
  p[1] = UInt8(c >> 16);
  p[2] = UInt8(c >> 8);
  p[3] = UInt8(c);
}

// ---------------------------------------------------------------------------
// netpbm

struct Netpbm {
  std::string magic;
  int width = 0, height = 0, maxval = 1;
  std::string data;
};

// Reads a raw (binary) netpbm image: magic, width, height and (except for
// P4) maxval, separated by white space, then one white-space byte.
Netpbm ParseNetpbm(const std::string& bytes) {
  Netpbm out;
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    const size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  out.magic = token();
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  if (out.magic != "P4") out.maxval = std::atoi(token().c_str());
  ++at;
  if (at <= bytes.size()) out.data = bytes.substr(at);
  return out;
}

// Runs `pamflip <how>` on the image and answers its output.
Netpbm Pamflip(const std::string& image, const std::string& how) {
  char path[] = "/tmp/kelvane-pamflip-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  {
    std::ofstream f(path, std::ios::binary);
    f.write(image.data(), std::streamsize(image.size()));
  }
  int status = 0;
  const std::string out = testsupport::RunCapture("pamflip " + how + " " + path, &status);
  std::remove(path);
  ::close(fd);
  EXPECT_EQ(status, 0);
  return ParseNetpbm(out);
}

std::string Header(const char* magic, int w, int h, int maxval) {
  std::ostringstream s;
  s << magic << "\n" << w << " " << h << "\n";
  if (maxval > 0) s << maxval << "\n";
  return s.str();
}

// What pamflip is asked for each of our angles: 90 turns counter-clockwise,
// 270 clockwise.
const char* PamflipFor(int degrees) { return degrees == 90 ? "-r90" : degrees == 180 ? "-r180" : "-r270"; }

// ---------------------------------------------------------------------------
// Turning raw pixels

// A 3 x 2 image of 8-bit pixels turned by each angle, worked out by hand:
//   source  row 0: 1 2 3
//           row 1: 4 5 6
TEST_F(OffscreenDrawerTest, RotateSelfTurnsASmallImageByHand) {
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  const UInt8 src[2][3] = {{1, 2, 3}, {4, 5, 6}};
  struct Case {
    SInt32 degrees;
    int w, h;
    std::vector<UInt8> expected;  // rows of w
  };
  const Case cases[] = {
      // 90: the right column becomes the top row.
      {90, 2, 3, {3, 6, 2, 5, 1, 4}},
      {-270, 2, 3, {}},  // negative remainders write nothing
      // 180: mirrored both ways.
      {180, 3, 2, {6, 5, 4, 3, 2, 1}},
      {540, 3, 2, {6, 5, 4, 3, 2, 1}},
      // 270: the left column, read from the bottom, becomes the top row.
      {270, 2, 3, {4, 1, 5, 2, 6, 3}},
      {45, 3, 2, {}},
  };
  for (const Case& c : cases) {
    std::vector<UInt8> dst(size_t(c.w * c.h), 0xEE);
    drawer.RotateSelf(&src[0][0], dst.data(), 3, 2, 3, c.w, c.h, c.w, 8, c.degrees);
    if (c.expected.empty())
      EXPECT_EQ(dst, std::vector<UInt8>(dst.size(), 0xEE)) << c.degrees;
    else
      EXPECT_EQ(dst, c.expected) << c.degrees;
  }
  // A 2-bit image is not turned.
  std::vector<UInt8> dst(4, 0xEE);
  drawer.RotateSelf(&src[0][0], dst.data(), 3, 2, 3, 2, 2, 2, 2, 90);
  EXPECT_EQ(dst, std::vector<UInt8>(4, 0xEE));
}

// Rows stored bottom-up (negative row bytes) turn the other way.
TEST_F(OffscreenDrawerTest, RotateSelfBottomUpRows) {
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  const UInt8 image[2][3] = {{4, 5, 6}, {1, 2, 3}};  // row 0 is image[1]
  std::vector<UInt8> dst(6, 0);
  // 90 becomes 270 on rows read upwards from the last row in memory.
  drawer.RotateSelf(&image[1][0], dst.data(), 3, 2, -3, 2, 3, 2, 8, 90);
  // Logical source rows: (1 2 3), (4 5 6); turned by 270: 4 1 / 5 2 / 6 3.
  EXPECT_EQ(dst, (std::vector<UInt8>{4, 1, 5, 2, 6, 3}));
}

// A 4-bit image of odd width turned by 90: row 0 is the source's last
// column, the last row its column 0, and the spare low nibble is kept.
TEST_F(OffscreenDrawerTest, RotateSelfFourBitOddWidthKeepsTheSpareNibble) {
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  // 2 x 3 source: rows (1 2), (3 4), (5 6), nibbles packed high first.
  const UInt8 src[3] = {0x12, 0x34, 0x56};
  // Turned by 90 it is 3 wide and 2 high: row 0 = column 1 (2 4 6), row 1 =
  // column 0 (1 3 5); two bytes a row, the last low nibble untouched (F).
  UInt8 dst[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  drawer.RotateSelf(src, dst, 2, 3, 1, 3, 2, 2, 4, 90);
  EXPECT_EQ(dst[0], 0x24);
  EXPECT_EQ(dst[1], 0x6F);
  EXPECT_EQ(dst[2], 0x13);
  EXPECT_EQ(dst[3], 0x5F);
}

// The 1-bit half turn of an odd width: the last pixel of a source row is
// the first of the destination row.
TEST_F(OffscreenDrawerTest, RotateSelfOneBitHalfTurn) {
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  // 11 pixels: 1000 0000 001 (first and last set) and 0100 0000 000.
  const UInt8 src[2][2] = {{0x80, 0x20}, {0x40, 0x00}};
  UInt8 dst[2][2] = {{0xAA, 0xAA}, {0xAA, 0xAA}};
  drawer.RotateSelf(&src[0][0], &dst[0][0], 11, 2, 2, 11, 2, 2, 1, 180);
  // Row 0 = source row 1 mirrored: pixel 9 set -> 0000 0000 010.
  EXPECT_EQ(dst[0][0], 0x00);
  EXPECT_EQ(dst[0][1] & 0xE0, 0x40);
  // Row 1 = source row 0 mirrored: pixels 0 and 10 set.
  EXPECT_EQ(dst[1][0], 0x80);
  EXPECT_EQ(dst[1][1] & 0xE0, 0x20);
}

// Every depth and angle against pamflip: a random image in netpbm form is
// turned by pamflip and by RotateSelf, and the pixels compared.
TEST_F(OffscreenDrawerTest, RotateSelfMatchesPamflipAtEveryDepth) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pamflip"), "pamflip (netpbm)");
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  std::mt19937 random(1234);
  const int W = 13, H = 7;
  for (const int depth : {1, 4, 8, 16, 24, 32}) {
    // Our packed rows, padded to 4 bytes.
    const int srcRowBytes = ((W * depth + 31) / 32) * 4;
    std::vector<UInt8> src(size_t(srcRowBytes * H), 0);
    for (UInt8& b : src) b = UInt8(random());
    // The same pixels as netpbm: P4 (1 bit, set = black), P5 with maxval 15
    // (4 bits), 255 (8), 65535 (16, big-endian samples), P6 (24: R G B),
    // and 32 bits as P6 of their last three bytes.
    std::string image;
    if (depth == 1) {
      image = Header("P4", W, H, 0);
      for (int y = 0; y < H; ++y) {
        std::string row(size_t((W + 7) / 8), '\0');
        for (int x = 0; x < W; ++x)
          if ((src[size_t(y * srcRowBytes + x / 8)] >> (7 - x % 8)) & 1) row[size_t(x / 8)] |= char(0x80 >> (x % 8));
        image += row;
      }
    } else if (depth == 4) {
      image = Header("P5", W, H, 15);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const UInt8 b = src[size_t(y * srcRowBytes + x / 2)];
          image += char(x % 2 ? (b & 0x0F) : (b >> 4));
        }
    } else if (depth == 8 || depth == 16) {
      image = Header("P5", W, H, depth == 8 ? 255 : 65535);
      for (int y = 0; y < H; ++y)
        image.append(reinterpret_cast<const char*>(&src[size_t(y * srcRowBytes)]), size_t(W * depth / 8));
    } else {
      image = Header("P6", W, H, 255);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const UInt8* p = &src[size_t(y * srcRowBytes + x * depth / 8)];
          if (depth == 32) ++p;
          image.append(reinterpret_cast<const char*>(p), 3);
        }
    }
    for (const int degrees : {90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << depth << " bits, " << degrees << " degrees");
      const Netpbm turned = Pamflip(image, PamflipFor(degrees));
      const int dw = degrees == 180 ? W : H, dh = degrees == 180 ? H : W;
      ASSERT_EQ(turned.width, dw);
      ASSERT_EQ(turned.height, dh);
      const int dstRowBytes = ((dw * depth + 31) / 32) * 4;
      std::vector<UInt8> dst(size_t(dstRowBytes * dh), 0);
      drawer.RotateSelf(src.data(), dst.data(), W, H, srcRowBytes, dw, dh, dstRowBytes, depth, degrees);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          const UInt8* ours = &dst[size_t(y * dstRowBytes)];
          std::string want, got;
          if (depth == 1) {
            want = char((turned.data[size_t(y * ((dw + 7) / 8) + x / 8)] >> (7 - x % 8)) & 1);
            got = char((ours[x / 8] >> (7 - x % 8)) & 1);
          } else if (depth == 4) {
            want = turned.data.substr(size_t(y * dw + x), 1);
            got = char(x % 2 ? (ours[x / 2] & 0x0F) : (ours[x / 2] >> 4));
          } else if (depth == 8 || depth == 16) {
            const size_t n = size_t(depth / 8);
            want = turned.data.substr(size_t(y * dw + x) * n, n);
            got.assign(reinterpret_cast<const char*>(ours + x * int(n)), n);
          } else {
            want = turned.data.substr(size_t(y * dw + x) * 3, 3);
            got.assign(reinterpret_cast<const char*>(ours + x * depth / 8 + (depth == 32 ? 1 : 0)), 3);
          }
          ASSERT_EQ(got, want) << "at " << x << ", " << y;
        }
    }
  }
}

// ---------------------------------------------------------------------------
// Turning the buffer

TEST_F(OffscreenDrawerTest, RotateTurnsTheBufferLikePamflip) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pamflip"), "pamflip (netpbm)");
  std::mt19937 random(99);
  const int W = 9, H = 5;
  for (const int degrees : {90, 180, 270, -90 + 360 * 2}) {
    COffscreenDrawer drawer(W, H, COffscreenDrawer::kDefaultPixelMode, false);
    std::string image = Header("P6", W, H, 255);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const UInt32 c = UInt32(random()) & 0xFFFFFF;
        SetRGBAt(drawer, x, y, c);
        image += char(c >> 16);
        image += char(c >> 8);
        image += char(c);
      }
    const int reduced = degrees % 360;
    drawer.Rotate(degrees);
    const Netpbm turned = Pamflip(image, PamflipFor(reduced));
    ASSERT_EQ(drawer.GetWidth(), turned.width) << degrees;
    ASSERT_EQ(drawer.GetHeight(), turned.height) << degrees;
    ASSERT_EQ(PM(drawer).bounds.right - PM(drawer).bounds.left, turned.width);
    ASSERT_EQ(PM(drawer).bounds.bottom - PM(drawer).bounds.top, turned.height);
    for (int y = 0; y < turned.height; ++y)
      for (int x = 0; x < turned.width; ++x) {
        const UInt8* p = reinterpret_cast<const UInt8*>(&turned.data[size_t((y * turned.width + x) * 3)]);
        const UInt32 want = (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2];
        ASSERT_EQ(RGBAt(drawer, x, y), want) << degrees << " at " << x << ", " << y;
      }
  }
}

TEST_F(OffscreenDrawerTest, WholeTurnsAndOtherAnglesChangeNothing) {
  COffscreenDrawer drawer(3, 2, COffscreenDrawer::kDefaultPixelMode, false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) SetRGBAt(drawer, x, y, UInt32(0x010203 * (1 + x + 3 * y)));
  GWorldPtr world = drawer.GetGWorld();
  for (const SInt32 degrees : {0, 360, -360, 720, 45, -90, -180}) {
    const SInt64 before = tbtest::AllocationCount();
    drawer.Rotate(degrees);
    EXPECT_EQ(tbtest::AllocationCount(), before) << degrees;
    EXPECT_EQ(drawer.GetWidth(), 3);
    EXPECT_EQ(drawer.GetHeight(), 2);
    EXPECT_EQ(drawer.GetGWorld(), world);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(RGBAt(drawer, x, y), UInt32(0x010203 * (1 + x + 3 * y)));
  }
}

TEST_F(OffscreenDrawerTest, ARotateThatCannotAllocateThrowsAndKeepsTheBuffer) {
  COffscreenDrawer drawer(3, 2, COffscreenDrawer::kDefaultPixelMode, false);
  SetRGBAt(drawer, 0, 0, 0x123456);
  tbtest::FailAllAllocations(true);
  try {
    drawer.Rotate(90);
    FAIL() << "turned without memory";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Memory failure in COffscreenDrawer::Rotate");
    EXPECT_NE(e.error(), 0);
  }
  tbtest::FailAllAllocations(false);
  EXPECT_EQ(drawer.GetWidth(), 3);
  EXPECT_EQ(drawer.GetHeight(), 2);
  EXPECT_EQ(RGBAt(drawer, 0, 0), 0x123456u);
}

// ---------------------------------------------------------------------------
// Making buffers

TEST_F(OffscreenDrawerTest, SizeConstructorMakesAWhite32BitBuffer) {
  COffscreenDrawer drawer(7, 3, COffscreenDrawer::kDefaultPixelMode, false);
  EXPECT_EQ(PM(drawer).pixelSize, 32);
  EXPECT_EQ(drawer.GetTransferMode(), 64);
  const Rect b = PM(drawer).bounds;
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.bottom, 3);
  EXPECT_EQ(b.right, 7);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(RGBAt(drawer, x, y), 0xFFFFFFu);
  EXPECT_EQ(drawer.GetSavedStateCount(), 0u);
  EXPECT_EQ(drawer.GetLockCount(), 0);
}

TEST_F(OffscreenDrawerTest, AFailedWorldThrows) {
  tbtest::FailAllAllocations(true);
  try {
    COffscreenDrawer drawer(50, 50, COffscreenDrawer::kDefaultPixelMode, false);
    FAIL() << "made a buffer without memory";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Memory failure in COffscreenDrawer::COffscreenDrawer");
    EXPECT_NE(e.error(), 0);
  }
  tbtest::FailAllAllocations(false);
  EXPECT_THROW(COffscreenDrawer(-1, 5, COffscreenDrawer::kDefaultPixelMode, false), CException);
}

// A pixel map whose bounds are not at the origin gives a buffer of its size
// at the origin, with its pixels.
TEST_F(OffscreenDrawerTest, PixMapConstructorMovesTheBoundsToTheOrigin) {
  const Rect bounds{10, 20, 14, 26};  // 6 x 4
  testsupport::World source(32, bounds, nullptr, 0, false);
  ASSERT_TRUE(source.ok());
  for (int v = 10; v < 14; ++v)
    for (int h = 20; h < 26; ++h) source.setRGB(h, v, UInt32((h * 7 + v * 13) * 0x010101) & 0xFFFFFF);
  COffscreenDrawer drawer(GetGWorldPixMap(source.get()), false);
  EXPECT_EQ(drawer.GetWidth(), 6);
  EXPECT_EQ(drawer.GetHeight(), 4);
  const Rect b = PM(drawer).bounds;
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.bottom, 4);
  EXPECT_EQ(b.right, 6);
  for (int v = 10; v < 14; ++v)
    for (int h = 20; h < 26; ++h)
      EXPECT_EQ(RGBAt(drawer, h - 20, v - 10), UInt32((h * 7 + v * 13) * 0x010101) & 0xFFFFFF);
}

// A picture of a red rectangle in a frame not at the origin: the buffer is
// the frame's size, white but for the rectangle moved with the frame.
TEST_F(OffscreenDrawerTest, PictureConstructorDrawsThePictureAtTheOrigin) {
  testsupport::World port(32, Rect{0, 0, 100, 100});
  ASSERT_TRUE(port.ok());
  const Rect frame{10, 20, 40, 60};  // 40 wide, 30 high
  PicHandle picture = OpenPicture(&frame);
  ASSERT_NE(picture, nullptr);
  const RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  const Rect box{15, 25, 25, 45};
  PaintRect(&box);
  ClosePicture();
  {
    COffscreenDrawer drawer(picture, false);
    EXPECT_EQ(drawer.GetWidth(), 40);
    EXPECT_EQ(drawer.GetHeight(), 30);
    ASSERT_EQ(PM(drawer).pixelSize, 32);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 5 && x < 25 && y >= 5 && y < 15;
        ASSERT_EQ(RGBAt(drawer, x, y), inside ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
      }
  }
  KillPicture(picture);
  // A picture that is not one: refused before any world is made.
  Handle junk = NewHandleClear(12);
  try {
    COffscreenDrawer drawer(reinterpret_cast<PicHandle>(junk), false);
    FAIL() << "drew a picture that is not one";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "GetPictInfo failure in COffscreenDrawer::COffscreenDrawer");
  }
  DisposeHandle(junk);
}

// A Core Graphics image is drawn upright: its first row is the buffer's top
// row; a size given cuts the buffer to whole pixels.
TEST_F(OffscreenDrawerTest, ImageConstructorDrawsTheImageUpright) {
  // 3 x 2 pixels, X R G B.
  const UInt8 pixels[2][12] = {{0, 0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90},
                               {0, 0xA0, 0xB0, 0xC0, 0, 0xD0, 0xE0, 0xF0, 0, 0x01, 0x02, 0x03}};
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, sizeof(pixels), nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(3, 2, 8, 32, 12, space, kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                                   kCGRenderingIntentDefault);
  ASSERT_NE(image, nullptr);
  {
    COffscreenDrawer drawer(image, nullptr);
    EXPECT_EQ(drawer.GetWidth(), 3);
    EXPECT_EQ(drawer.GetHeight(), 2);
    EXPECT_EQ(drawer.GetTransferMode(), 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const UInt8* p = &pixels[y][x * 4];
        EXPECT_EQ(RGBAt(drawer, x, y), (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]) << x << "," << y;
      }
  }
  {
    const CGSize size{6.7, 4.2};
    COffscreenDrawer drawer(image, &size);
    EXPECT_EQ(drawer.GetWidth(), 6);
    EXPECT_EQ(drawer.GetHeight(), 4);
  }
  CGImageRelease(image);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
}

// ---------------------------------------------------------------------------
// Copies, scrolling and masks

// Offset(0, 10) on a 100 x 50 buffer: the content moves 10 down and the
// stale strip is the top 10 rows.
TEST_F(OffscreenDrawerTest, OffsetScrollsAndNamesTheUncoveredStrip) {
  COffscreenDrawer drawer(100, 50, COffscreenDrawer::kDefaultPixelMode, false);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) SetRGBAt(drawer, x, y, UInt32(y * 5) << 8 | UInt32(x));
  CRegion uncovered;
  drawer.Offset(0, 10, &uncovered);
  CRect r;
  uncovered.GetBoundsRect(r);
  EXPECT_EQ(r, CRect(0, 0, 10, 100));
  EXPECT_FALSE(uncovered.Contains(CPoint(5, 10)));
  for (int y = 10; y < 50; ++y)
    for (int x = 0; x < 100; x += 9) ASSERT_EQ(RGBAt(drawer, x, y), UInt32((y - 10) * 5) << 8 | UInt32(x)) << y;
  // Sideways and up: the strip is on the right and at the bottom.
  drawer.Offset(-20, -5, &uncovered);
  CRegion expected(CRect(0, 80, 50, 100));
  expected += CRegion(CRect(45, 0, 50, 100));
  CRegion difference(uncovered);
  difference ^= expected;
  EXPECT_TRUE(difference.IsEmpty());
  EXPECT_EQ(drawer.GetSavedStateCount(), 0u);
}

TEST_F(OffscreenDrawerTest, DrawCopiesToAPortAtAPoint) {
  COffscreenDrawer drawer(4, 3, COffscreenDrawer::kDefaultPixelMode, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetRGBAt(drawer, x, y, 0x102030 + UInt32(x * 16 + y));
  testsupport::World target(32, Rect{0, 0, 20, 20}, nullptr, 0, false);
  ASSERT_TRUE(target.ok());
  for (int v = 0; v < 20; ++v)
    for (int h = 0; h < 20; ++h) target.setRGB(h, v, 0x777777);
  drawer.Draw(target.get(), 5, 8);
  for (int v = 0; v < 20; ++v)
    for (int h = 0; h < 20; ++h) {
      const bool inside = h >= 5 && h < 9 && v >= 8 && v < 11;
      EXPECT_EQ(target.rgb(h, v), inside ? 0x102030 + UInt32((h - 5) * 16 + (v - 8)) : 0x777777u) << h << "," << v;
    }
}

// With a mask attached, only the pixels the mask allows are copied (black
// mask pixels copy, white ones leave the port as it was).
TEST_F(OffscreenDrawerTest, DrawThroughAMaskCopiesOnlyWhereTheMaskAllows) {
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  COffscreenDrawer mask(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SetRGBAt(drawer, x, y, 0xFF0000);
      SetRGBAt(mask, x, y, (x + y) % 2 ? 0x000000 : 0xFFFFFF);
    }
  drawer.AttachMask(&mask);
  testsupport::World target(32, Rect{0, 0, 10, 10}, nullptr, 0, false);
  ASSERT_TRUE(target.ok());
  for (int v = 0; v < 10; ++v)
    for (int h = 0; h < 10; ++h) target.setRGB(h, v, 0x0000FF);
  drawer.Draw(target.get(), 2, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(target.rgb(x + 2, y + 3), (x + y) % 2 ? 0xFF0000u : 0x0000FFu) << x << "," << y;
  EXPECT_EQ(target.rgb(0, 0), 0x0000FFu);
}

// Nested saves lock the pixels once; the last restore unlocks them.
TEST_F(OffscreenDrawerTest, SavesCountTheirLocks) {
  COffscreenDrawer drawer(4, 4, COffscreenDrawer::kDefaultPixelMode, false);
  PixMapHandle pm = drawer.GetPixMap();
  EXPECT_EQ(GetPixelsState(pm) & pixelsLocked, 0u);
  drawer.SaveGraphicState();
  drawer.SaveGraphicState();
  EXPECT_EQ(drawer.GetLockCount(), 2);
  EXPECT_NE(GetPixelsState(pm) & pixelsLocked, 0u);
  drawer.RestoreGraphicState();
  EXPECT_NE(GetPixelsState(pm) & pixelsLocked, 0u);
  drawer.RestoreGraphicState();
  EXPECT_EQ(drawer.GetLockCount(), 0);
  EXPECT_EQ(GetPixelsState(pm) & pixelsLocked, 0u);
  EXPECT_THROW(drawer.RestoreGraphicState(), CException);
  EXPECT_EQ(drawer.GetLockCount(), 0);
}

}  // namespace
