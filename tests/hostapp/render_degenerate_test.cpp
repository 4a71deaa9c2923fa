// Shapes with nothing inside them do not stop the rendering: an oval of no
// width once left cairo unable to draw, and every item after it vanished
// from the page without a word.

#include <gtest/gtest.h>

#include "TestDocs.h"
#include "hostapp/Render.h"

// In a namespace of its own, without using-directives: the test programs
// are compiled in batches, and what one file makes visible the next sees.
namespace hostapp::render_degenerate_test {

TEST(RenderDegenerate, AnOvalWithoutWidthOrHeightLeavesTheItemsAfterItDrawn) {
  for (const RectD& flat : {RectD{10, 10, 60, 10}, RectD{10, 10, 10, 60}}) {
    Document d = testdocs::Blank();
    Item oval = testdocs::Box(1, ItemKind::Picture, flat, Paint{kColorBlack, 1.0});
    oval.shape = Shape::Oval;
    d.AddItem(oval, 1);
    d.AddItem(testdocs::Box(2, ItemKind::Picture, {100, 100, 150, 200}, Paint{testdocs::kRed, 1.0}), 1);
    Renderer r(d);
    const RectD page{0, 0, 200, 300};
    PixelMap map;
    ASSERT_NO_THROW(map = r.RenderArea(1, page, 300, 200, RenderOptions{}));
    // The red box after it, and the white page around both.
    EXPECT_EQ(map.ARGB(150, 125), 0xFFFF0000u);
    EXPECT_EQ(map.ARGB(250, 20), 0xFFFFFFFFu);
  }
}

}  // namespace hostapp::render_degenerate_test
