// Where a picture lands, worked out by hand for each way it can be placed
// in its box: its offset, unequal scales, a turn, a skew, the box's flips
// and all at once.  The host's map of the picture onto the spread (the one
// it draws with) and the picture's matrix as the module's picture view
// reads it from the host (the same map, on the page: one point right and
// down) must both carry the picture's corners there.  The composites'
// tests compare the module with the host's drawing, which uses this same
// map; here the map has expectations of its own.
//
// The picture box runs from (10, 10) to (110, 60) on the spread (centre
// (60, 35)); its picture is a TIFF of 9 x 7 pixels at 72 dpi, 9 x 7 points
// at 100 %.  The host places a picture point p at the box's corner plus
// the offset, after scaling, skewing and turning it about the picture's
// corner: a turn is counter-clockwise on a page whose y axis points down
// (the picture's top edge turns to point up the page), a positive skew
// leans the picture's top to the right of its bottom; then the box's flips
// mirror the result about the box's centre.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "PageItemFixture.h"
#include "hostapp/Render.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/IPicturePageItem.h"

namespace picturemaptest {
namespace {

using moduletest::kPicture;
using namespace hostapp;

struct Placement {
  const char* name;
  double scaleX = 1, scaleY = 1;
  double offsetX = 5, offsetY = 3;
  double angle = 0, skew = 0;
  bool flipH = false, flipV = false;
  // Where the picture's corners (0, 0), (9, 0) and (0, 7) land on the
  // spread, by hand.
  PointD corner, right, bottom;
};

// sin 30 = 1/2, cos 30 = 0.8660254; tan 45 = 1.
const Placement kPlacements[] = {
    // The corner at the box's corner plus the offset, (15, 13); the
    // picture's edges as long as the picture.
    {.name = "offset", .corner = {15, 13}, .right = {24, 13}, .bottom = {15, 20}},
    // 200 % across, 50 % down: the top edge 18 points long, the left 3.5.
    {.name = "unequal scales", .scaleX = 2, .scaleY = 0.5, .corner = {15, 13}, .right = {33, 13}, .bottom = {15, 16.5}},
    // Turned a quarter: the top edge, 9 points, points up the page, the
    // left edge, 7 points, to the right.
    {.name = "turned a quarter", .angle = 90, .corner = {15, 13}, .right = {15, 4}, .bottom = {22, 13}},
    // At 200 % turned 30 degrees: the top edge, 18 points, rises by
    // 18 sin 30 = 9 over 18 cos 30 = 15.588457; the left edge, 14 points,
    // leans right by 14 sin 30 = 7 over 14 cos 30 = 12.124356.
    {.name = "turned 30 degrees at 200 %",
     .scaleX = 2,
     .scaleY = 2,
     .angle = 30,
     .corner = {15, 13},
     .right = {30.588457, 4},
     .bottom = {22, 25.124356}},
    // Skewed 45 degrees: the bottom edge 7 points (tan 45 times the
    // height) left of the top.
    {.name = "skewed 45 degrees", .skew = 45, .corner = {15, 13}, .right = {24, 13}, .bottom = {8, 20}},
    // Mirrored about x = 60: x becomes 120 - x.
    {.name = "box flipped left to right", .flipH = true, .corner = {105, 13}, .right = {96, 13}, .bottom = {105, 20}},
    // Mirrored about y = 35: y becomes 70 - y.
    {.name = "box flipped top to bottom", .flipV = true, .corner = {15, 57}, .right = {24, 57}, .bottom = {15, 50}},
    // All at once: the top edge, 18 points, turned to point up from
    // (15, 13) to (15, -5); the left edge, 3.5 points, to the right, to
    // (18.5, 13); then mirrored about x = 60.
    {.name = "unequal scales, turned a quarter, box flipped left to right",
     .scaleX = 2,
     .scaleY = 0.5,
     .angle = 90,
     .flipH = true,
     .corner = {105, 13},
     .right = {105, -5},
     .bottom = {101.5, 13}},
};

class PictureMap : public moduletest::PageItemTest {
protected:
  void Place(const Placement& p) {
    testtiffs::TiffSpec t;
    t.xres = t.yres = 72;
    const std::string path = folder.Path() + "/p.tif";
    ASSERT_TRUE(testtiffs::WriteTiff(path, t));
    Item& box = ItemOf(kPicture);
    box.picture.file = path;
    box.picture.scaleX = p.scaleX;
    box.picture.scaleY = p.scaleY;
    box.picture.offsetX = p.offsetX;
    box.picture.offsetY = p.offsetY;
    box.picture.angle = p.angle;
    box.picture.skew = p.skew;
    box.flipH = p.flipH;
    box.flipV = p.flipV;
  }

  hosttest::TempFolder folder;
  const CPageItem mItem{kPicture};
};

TEST_F(PictureMap, CarriesTheCornersWhereTheyAreWorkedOutByHand) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.name);
    ASSERT_NO_FATAL_FAILURE(Place(p));
    // The host's own map, on the spread.
    const Affine host = PictureToSpread(ItemOf(kPicture));
    const PointD corners[3] = {{0, 0}, {9, 0}, {0, 7}};
    const PointD wanted[3] = {p.corner, p.right, p.bottom};
    for (int k = 0; k < 3; ++k) {
      const PointD got = host.Apply(corners[k]);
      EXPECT_NEAR(got.x, wanted[k].x, 1e-6) << "corner " << k;
      EXPECT_NEAR(got.y, wanted[k].y, 1e-6) << "corner " << k;
    }
    // The module's picture matrix, read through the picture view: on the
    // page, one point right of and below the spread, in the host's 16.16
    // fixed point.
    std::unique_ptr<IPicturePageItem> view = mItem.GetIPicturePageItem();
    ASSERT_NE(view, nullptr);
    std::unique_ptr<CMatrix> m = view->GetMatrix();
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 3; ++k) {
      CPoint q(corners[k].x, corners[k].y);
      m->Transform(q);
      EXPECT_NEAR(q.x, wanted[k].x + 1, 1e-3) << "corner " << k;
      EXPECT_NEAR(q.y, wanted[k].y + 1, 1e-3) << "corner " << k;
    }
    view.reset();
    ExpectReleased();
  }
}

}  // namespace
}  // namespace picturemaptest
