// One rule for every shape of a picture: its area goes into the content
// region wherever it lies, inside the picture's frame or not (only the
// bitmaps' masks are cut to the frame, when the clipping path is made);
// polygons alone are limited to the clip region.  Expectations are worked
// by hand from the shapes, or pixel by pixel from the pixel rules: a
// pixel is inside an oval when its centre lies in the inscribed ellipse.
// A picture whose shapes would need more region work than its bytes allow
// holds, from then on, the rectangle that bounds everything drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/CRegion.h"
#include "foundation/LDataStream.h"
#include "imagefiles/CPictFile.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace pictcontentrule {

// A version-2 picture at `dpi`, built opcode by opcode (big-endian).
struct Picture {
  std::vector<unsigned char> b;
  void w16(SInt32 v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
  }
  void w32(UInt32 v) {
    w16(SInt32(v >> 16));
    w16(SInt32(v & 0xFFFF));
  }
  void rect(SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(t);
    w16(l);
    w16(bo);
    w16(r);
  }
  Picture(SInt32 t, SInt32 l, SInt32 bo, SInt32 r, UInt32 dpi) {
    w16(0);
    rect(t, l, bo, r);
    w16(0x0011);
    w16(0x02FF);
    w16(0x0C00);
    w32(0xFFFE0000);
    w32(dpi << 16);
    w32(dpi << 16);
    rect(t, l, bo, r);
    w32(0);
  }
  void shape(SInt32 opcode, SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(opcode);
    rect(t, l, bo, r);
  }
  // A polygon through the corners of a rectangle, its box the rectangle.
  void square(SInt32 opcode, SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(opcode);
    w16(10 + 4 * 4);
    rect(t, l, bo, r);
    const SInt32 pts[4][2] = {{t, l}, {t, r}, {bo, r}, {bo, l}};
    for (const auto& p : pts) {
      w16(p[0]);
      w16(p[1]);
    }
  }
  // A region opcode with a rectangular region.
  void region(SInt32 opcode, SInt32 t, SInt32 l, SInt32 bo, SInt32 r) {
    w16(opcode);
    w16(10);
    rect(t, l, bo, r);
  }
  void line(SInt32 v1, SInt32 h1, SInt32 v2, SInt32 h2) {
    w16(0x0020);
    rect(v1, h1, v2, h2);
  }
  std::vector<unsigned char> end() {
    w16(0x00FF);
    return b;
  }
};

struct Scanned {
  CRegion content, clip;
};

Scanned Scan(std::vector<unsigned char> bytes) {
  LDataStream stream(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  CPictFile file(&stream);
  SPixelInfo info;
  file.ReadHeader(info);
  return {CRegion(file.GetContentRegion()), CRegion(file.GetClippingRegion())};
}

CRegion RectRgn(SInt32 t, SInt32 l, SInt32 b, SInt32 r) { return CRegion(CRect(t, l, b, r)); }

bool InOval(int c, int v, const Rect& r) {
  using Wide = __int128;
  const Wide w = r.right - r.left, h = r.bottom - r.top;
  if (c < r.left || c >= r.right || v < r.top || v >= r.bottom) return false;
  const Wide x = 2 * (c - r.left) + 1 - w, y = 2 * (v - r.top) + 1 - h;
  return x * x * h * h + y * y * w * w <= w * w * h * h;
}

// The first pixel of the box (one pixel around the oval's rectangle) where
// the region and the oval differ, or "" when they agree everywhere.
std::string DiffersFromOval(const CRegion& region, const Rect& oval) {
  Rect bounds;
  GetRegionBounds(region, &bounds);
  if (bounds.top < oval.top || bounds.left < oval.left || bounds.bottom > oval.bottom || bounds.right > oval.right)
    return "the region reaches beyond the oval's rectangle";
  // Row by row: the rectangles of the region marked into one row buffer.
  struct Rows {
    Rect box;
    std::vector<std::vector<char>> in;
  } rows{oval, std::vector<std::vector<char>>(size_t(oval.bottom - oval.top),
                                              std::vector<char>(size_t(oval.right - oval.left), 0))};
  auto proc = [](UInt16 message, RgnHandle, const Rect* r, void* data) -> OSStatus {
    if (message != kQDRegionToRectsMsgParse) return noErr;
    Rows* rs = static_cast<Rows*>(data);
    for (int v = r->top; v < r->bottom; ++v)
      for (int h = r->left; h < r->right; ++h) rs->in[size_t(v - rs->box.top)][size_t(h - rs->box.left)] = 1;
    return noErr;
  };
  EXPECT_EQ(noErr, QDRegionToRects(region, kQDParseRegionFromTopLeft, proc, &rows));
  for (int v = oval.top; v < oval.bottom; ++v)
    for (int h = oval.left; h < oval.right; ++h)
      if ((rows.in[size_t(v - oval.top)][size_t(h - oval.left)] != 0) != InOval(h, v, oval))
        return "pixel (" + std::to_string(h) + ", " + std::to_string(v) + ")";
  return "";
}

class PictContentRule : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// A square at 150, 150, 200, 200 beside a frame of 0, 0, 100, 100, drawn
// by each kind of shape: all of it is content, at 72 dpi the clipping path
// too; at 144 dpi the clipping path is the square halved (75, 75, 100, 100).
TEST_F(PictContentRule, ShapesOutsideTheFrameStayInTheContentRegion) {
  struct Case {
    const char* what;
    void (*draw)(Picture&);
    CRegion content;
  };
  const Case cases[] = {
      {"paint rectangle", [](Picture& p) { p.shape(0x0031, 150, 150, 200, 200); }, RectRgn(150, 150, 200, 200)},
      {"frame rectangle", [](Picture& p) { p.shape(0x0030, 150, 150, 200, 200); }, RectRgn(150, 150, 200, 200)},
      // The pixels whose centres lie inside the square: columns and rows
      // 150 to 199.
      {"paint polygon", [](Picture& p) { p.square(0x0071, 150, 150, 200, 200); }, RectRgn(150, 150, 200, 200)},
      {"invert polygon", [](Picture& p) { p.square(0x0073, 150, 150, 200, 200); }, RectRgn(150, 150, 200, 200)},
      {"paint region", [](Picture& p) { p.region(0x0081, 150, 150, 200, 200); }, RectRgn(150, 150, 200, 200)},
      // A line from (160, 150) to (160, 200) with a 1 x 1 pen: left 150,
      // top 160, right 200 + 1 - 1, bottom 161.
      {"line", [](Picture& p) { p.line(160, 150, 160, 200); }, RectRgn(160, 150, 161, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture at72(0, 0, 100, 100, 72);
    c.draw(at72);
    const Scanned s = Scan(at72.end());
    EXPECT_TRUE(EqualRgn(s.content, c.content));
    EXPECT_TRUE(EqualRgn(s.clip, c.content));
  }
  for (const Case& c : {cases[0], cases[2]}) {
    SCOPED_TRACE(std::string(c.what) + " at 144 dpi");
    Picture at144(0, 0, 100, 100, 144);
    c.draw(at144);
    const Scanned s = Scan(at144.end());
    EXPECT_TRUE(EqualRgn(s.content, c.content));
    EXPECT_TRUE(EqualRgn(s.clip, RectRgn(75, 75, 100, 100)));
  }
}

TEST_F(PictContentRule, AFramedOvalOutsideTheFrameIsItsWholeArea) {
  Picture p(0, 0, 100, 100, 72);
  p.shape(0x0050, 150, 150, 200, 230);
  const Scanned s = Scan(p.end());
  ASSERT_FALSE(s.content.IsEmpty());
  EXPECT_EQ(DiffersFromOval(s.content, Rect{150, 150, 200, 230}), "");
  EXPECT_TRUE(EqualRgn(s.clip, s.content));
}

// The clip region limits polygons alone: with an L-shaped clip over the
// frame the polygon beside the frame gives nothing and the one across the
// L's corner gives its part inside the L; the rectangle still counts.
TEST_F(PictContentRule, TheClipRegionLimitsPolygonsAlone) {
  Picture p(0, 0, 100, 100, 72);
  // The L: rows 0 to 49 of columns 0 to 99, rows 50 to 99 of columns 0 to 49.
  p.w16(0x0001);
  p.w16(36);
  p.rect(0, 0, 100, 100);
  for (SInt32 word : {0, 0, 100, 0x7FFF, 50, 50, 100, 0x7FFF, 100, 0, 50, 0x7FFF, 0x7FFF}) p.w16(word);
  p.shape(0x0031, 10, 10, 20, 20);  // replaces the content (first shape after the clip)
  p.square(0x0071, 150, 150, 200, 200);
  p.square(0x0071, 40, 40, 90, 90);
  p.shape(0x0031, 150, 250, 200, 300);
  const Scanned s = Scan(p.end());
  CRegion expected = RectRgn(10, 10, 20, 20);
  expected += RectRgn(40, 40, 50, 90);
  expected += RectRgn(50, 40, 90, 50);
  expected += RectRgn(150, 250, 200, 300);
  EXPECT_TRUE(EqualRgn(s.content, expected));
}

// A picture that never sets its clip region draws its polygons whole: the
// polygon adds its area as every other shape does.  Once the picture has
// set its clip region, an empty one included, a polygon adds what lies in
// it: nothing in an empty one, and a polygon that comes first after the
// clip (which replaces what was gathered) leaves the content empty, for
// the rectangle after it to add to.
TEST_F(PictContentRule, PolygonsAreLimitedByAClipThePictureSetsAndByNoneOtherwise) {
  const CRegion rectangle = RectRgn(10, 10, 20, 20), square = RectRgn(40, 40, 90, 90);
  CRegion both(rectangle);
  both += square;
  const struct {
    const char* what;
    bool emptyClip;
    bool polygonFirst;
    CRegion content;
  } cases[] = {
      {"no clip, rectangle then polygon", false, false, both},
      {"no clip, polygon then rectangle", false, true, both},
      {"an empty clip, rectangle then polygon", true, false, rectangle},
      {"an empty clip, polygon then rectangle", true, true, rectangle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Picture p(0, 0, 100, 100, 72);
    if (c.emptyClip) {
      p.w16(0x0001);
      p.w16(10);
      p.rect(0, 0, 0, 0);
    }
    if (c.polygonFirst) p.square(0x0071, 40, 40, 90, 90);
    p.shape(0x0031, 10, 10, 20, 20);
    if (!c.polygonFirst) p.square(0x0071, 40, 40, 90, 90);
    EXPECT_TRUE(EqualRgn(Scan(p.end()).content, c.content));
  }
}

// The picture of 342 framed ovals of its own frame (60 x 12594), as a
// legitimate peer of the hostile pictures of that frame: its content
// region is the oval, pixel for pixel.
TEST_F(PictContentRule, ThePeerPictureOfTallOvalsHoldsItsOval) {
  const std::string path =
      std::string(KELVANE_TEST_DATA) + "/../../fuzz/corpus/pict_scan/regress-peer-ovals-in-frame-12594-x8";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Scanned s = Scan(bytes);
  ASSERT_FALSE(s.content.IsEmpty());
  EXPECT_EQ(DiffersFromOval(s.content, Rect{0, 0, 12594, 60}), "");
  EXPECT_TRUE(EqualRgn(s.clip, s.content));
}

// A framed oval as large as the plane in a picture of a few bytes needs
// far more region work than the picture's bytes allow: from there on the
// content region is the rectangle bounding everything drawn, whatever
// comes after; a subtraction leaves the bounds of what remains.
TEST_F(PictContentRule, BeyondWhatItsBytesAllowAPictureHoldsTheBoundsOfItsShapes) {
  {
    Picture p(0, 0, 50, 60, 72);
    p.shape(0x0031, 5, 5, 20, 30);
    p.shape(0x0050, -30000, -30000, 30000, 30000);
    p.shape(0x0031, 31000, 31000, 31010, 31020);
    p.square(0x0071, 100, 100, 120, 130);
    const Scanned s = Scan(p.end());
    EXPECT_TRUE(EqualRgn(s.content, RectRgn(-30000, -30000, 31010, 31020)));
    EXPECT_TRUE(EqualRgn(s.clip, s.content));
    // The same shapes without the oval are exact.
    Picture q(0, 0, 50, 60, 72);
    q.shape(0x0031, 5, 5, 20, 30);
    q.shape(0x0031, 31000, 31000, 31010, 31020);
    q.square(0x0071, 100, 100, 120, 130);
    CRegion exact = RectRgn(5, 5, 20, 30);
    exact += RectRgn(31000, 31000, 31010, 31020);
    exact += RectRgn(100, 100, 120, 130);
    EXPECT_TRUE(EqualRgn(Scan(q.end()).content, exact));
  }
  {
    // Erasing (on the white background) the upper half of those bounds.
    Picture p(0, 0, 50, 60, 72);
    p.shape(0x0050, -30000, -30000, 30000, 30000);
    p.shape(0x0031, 31000, 31000, 31010, 31020);
    p.shape(0x0032, -30000, -30000, 0, 32000);
    EXPECT_TRUE(EqualRgn(Scan(p.end()).content, RectRgn(0, -30000, 31010, 31020)));
  }
  {
    // A painted polygon reaching across the plane, without a clip: the
    // bounds of its points.
    Picture p(0, 0, 50, 60, 72);
    p.w16(0x0071);
    p.w16(10 + 4 * 6);
    p.rect(-32000, -31000, 32000, 31000);
    const SInt32 pts[6][2] = {{-32000, -31000}, {32000, -30000}, {-31000, 0}, {31000, 100}, {-30000, 31000},
                              {30000, 30500}};
    for (const auto& pt : pts) {
      p.w16(pt[0]);
      p.w16(pt[1]);
    }
    EXPECT_TRUE(EqualRgn(Scan(p.end()).content, RectRgn(-32000, -31000, 32000, 31000)));
  }
}

}  // namespace pictcontentrule
