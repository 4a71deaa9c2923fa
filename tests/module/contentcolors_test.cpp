// Colours used by the text of page items.

#include <gtest/gtest.h>

#include "PageItemFixture.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/ContentColors.h"

using namespace moduletest;

namespace {

// Collects the colour and shade pairs used by a page item's text and steps through them, expecting
// distinct pairs in ascending order, by colour and then shade. Items that are not text boxes, and
// a text box with an empty story, must give none.
class ContentColorsTest : public PageItemTest {};

TEST_F(ContentColorsTest, TextRunsInAscendingOrder) {
  // Runs in colour 3 at 50 % and at 100 %, and colour 0 at 20 %.
  live.Doc().colours.push_back(Colour{3, "Three", {0, 0, 65535}, {65535, 65535, 0, 0}, false});
  Story& story = live.Doc().stories[0];
  story.text = u"aaabbbcccddd";
  StyleRun r1{3};
  r1.paint = Paint{3, 1.0};
  StyleRun r2{3};
  r2.paint = Paint{0, 0.2};
  StyleRun r3{3};
  r3.paint = Paint{3, 0.5};
  StyleRun r4{3};
  r4.paint = Paint{3, 1.0};
  story.runs = {r1, r2, r3, r4};
  live.Doc().Validate();

  TContentColors colors;
  GetContentColorsUsedByItem(CPageItem(kText), colors);
  std::vector<std::pair<SInt16, SInt32>> taken;
  SInt16 color = -1;
  SInt32 shade = -1;
  while (GetNextContentColor(colors, color, shade)) taken.emplace_back(color, shade);
  // Four runs give three pairs because r1 and r4 are equal; 0.5 becomes 32768, yet colour 0 comes
  // back at 65536 despite its 0.2.
  EXPECT_EQ(taken, (std::vector<std::pair<SInt16, SInt32>>{{0, 65536}, {3, 32768}, {3, 65536}}));
  // Running out leaves the last pair in both arguments.
  EXPECT_FALSE(GetNextContentColor(colors, color, shade));
  EXPECT_EQ(color, 3);
  EXPECT_EQ(shade, 65536);
}

TEST_F(ContentColorsTest, OtherItemsUseNone) {
  // Filled beforehand, so the first pass shows that old entries are dropped.
  TContentColors colors{{5, 1}};
  for (SInt32 id : {SInt32(kPicture), SInt32(kLine), SInt32(kGroup), SInt32(999)}) {
    GetContentColorsUsedByItem(CPageItem(id), colors);
    EXPECT_TRUE(colors.empty()) << id;
  }
  live.Doc().stories[0].text.clear();
  live.Doc().stories[0].runs = {StyleRun{0}};
  GetContentColorsUsedByItem(CPageItem(kText), colors);
  EXPECT_TRUE(colors.empty());
}

}  // namespace
