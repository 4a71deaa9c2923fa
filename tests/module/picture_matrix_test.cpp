// The picture's matrix as the picture view reads it from the host: the
// picture at 100 % onto the page where the host draws it, its scale and the
// box's own transform included.  Expected points are worked out by hand
// from the box, the picture and the host's conventions (pages one point
// right of and below the spread; a box turns counter-clockwise about its
// centre on a page whose y axis points down).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "PageItemFixture.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/IPicturePageItem.h"

namespace moduletest {
namespace {

class PictureMatrixTest : public PageItemTest {
protected:
  // The picture box (10, 10) to (110, 60) shows a TIFF of 9 x 7 pixels at
  // 72 dpi (9 x 7 points) at the scale and offset, the box turned by
  // `boxAngle` degrees.
  void ShowPicture(double sx, double sy, double ox, double oy, double boxAngle) {
    testtiffs::TiffSpec t;
    t.xres = t.yres = 72;
    const std::string path = folder.Path() + "/p.tif";
    ASSERT_TRUE(testtiffs::WriteTiff(path, t));
    Item& box = ItemOf(kPicture);
    box.angle = boxAngle;
    box.picture.file = path;
    box.picture.scaleX = sx;
    box.picture.scaleY = sy;
    box.picture.offsetX = ox;
    box.picture.offsetY = oy;
  }

  hosttest::TempFolder folder;
  const CPageItem mItem{kPicture};
};

// At 200 % by 50 %, 5 and 3 points from the corner of a box turned a
// quarter: the picture's corner (0, 0) lies at (15, 13) on the spread
// before the turn, (-45, -22) from the box's centre (60, 35); turned, at
// (-22, 45) from it: (38, 80), on the page (39, 81).  Its corner (9, 0),
// 18 points to the right at 200 %, at (33, 13), turns to (38, 62): on the
// page (39, 63).
TEST_F(PictureMatrixTest, ThePictureAtFullSizeLandsWhereTheHostDrawsIt) {
  ASSERT_NO_FATAL_FAILURE(ShowPicture(2, 0.5, 5, 3, 90));
  std::unique_ptr<IPicturePageItem> view = mItem.GetIPicturePageItem();
  ASSERT_NE(view, nullptr);
  std::unique_ptr<CMatrix> m = view->GetMatrix();
  ASSERT_NE(m, nullptr);
  CPoint corner(0, 0), right(9, 0), bottom(0, 7);
  m->Transform(corner);
  m->Transform(right);
  m->Transform(bottom);
  constexpr double kFixed = 1e-3;  // the host's matrix is 16.16 fixed point
  EXPECT_NEAR(corner.x, 39, kFixed);
  EXPECT_NEAR(corner.y, 81, kFixed);
  EXPECT_NEAR(right.x, 39, kFixed);
  EXPECT_NEAR(right.y, 63, kFixed);
  // Its corner (0, 7), 3.5 points down at 50 %, at (15, 16.5), is
  // (-45, -18.5) from the centre; turned, (-18.5, 45): (41.5, 80) on the
  // spread, (42.5, 81) on the page.
  EXPECT_NEAR(bottom.x, 42.5, kFixed);
  EXPECT_NEAR(bottom.y, 81, kFixed);
  // The picture's bounds through its matrix are those three corners' (and
  // the fourth's) bounding box.
  const CRect placed = view->GetBoundingBox(true);
  EXPECT_NEAR(placed.left, 39, kFixed);
  EXPECT_NEAR(placed.right, 42.5, kFixed);
  EXPECT_NEAR(placed.top, 63, kFixed);
  EXPECT_NEAR(placed.bottom, 81, kFixed);
  ExpectReleased();
}

// The host moved the picture by its offset within the box: in a box turned
// a quarter the offset (5, 3) turns with the box, to (3, -5) on the page.
TEST_F(PictureMatrixTest, TheTranslationTurnsWithTheBox) {
  ASSERT_NO_FATAL_FAILURE(ShowPicture(1, 1, 5, 3, 90));
  std::unique_ptr<IPicturePageItem> view = mItem.GetIPicturePageItem();
  const auto* zvg = dynamic_cast<const CZVGPicturePageItem*>(view.get());
  ASSERT_NE(zvg, nullptr);
  const CPoint t = zvg->GetXYTranslation();
  EXPECT_NEAR(t.x, 3, 1e-3);
  EXPECT_NEAR(t.y, -5, 1e-3);
  ExpectReleased();
}

}  // namespace
}  // namespace moduletest
