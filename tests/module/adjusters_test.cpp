// The colour and shade adjusters against the host stand-in's model: what
// the document holds while they live, and that it compares equal to its
// saved form after they end, also when the work between throws.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "PageEngineFixture.h"
#include "module/pageitems/Adjusters.h"
#include "module/pageitems/PictureCoverage.h"
#include "toolbox/testing.h"

using namespace moduletest;

namespace {

enum : SInt16 { kHSB = 20, kCMYK = 21, kLab = 22, kOther = 23, kMultiInk = 24 };

class AdjusterTest : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    Document& d = live.Doc();
    auto add = [&](SInt16 id, const char* name, ColourModel model, UInt16 c0, UInt16 c1, UInt16 c2, UInt16 c3) {
      Colour c;
      c.id = id;
      c.name = name;
      c.model = model;
      c.rgb[0] = 1000;
      c.rgb[1] = 2000;
      c.rgb[2] = 3000;
      if (model == ColourModel::CMYK) {
        c.cmyk[0] = c0;
        c.cmyk[1] = c1;
        c.cmyk[2] = c2;
        c.cmyk[3] = c3;
      } else if (model != ColourModel::RGB) {
        c.components[0] = c0;
        c.components[1] = c1;
        c.components[2] = c2;
        c.components[3] = c3;
      }
      d.colours.push_back(c);
    };
    add(kHSB, "Hue", ColourModel::HSB, 1000, 30000, 40000, 0);
    add(kCMYK, "Ink", ColourModel::CMYK, 100, 200, 300, 400);
    add(kLab, "Lab", ColourModel::Lab, 30000, 20000, 50000, 0);
    add(kOther, "Other", ColourModel::Other, 5, 6, 7, 8);
    add(kMultiInk, "Multi", ColourModel::RGB, 0, 0, 0, 0);
    d.colours.back().inkKind = 2;
    // The headline: runs at 0.5, 1.0 and 0.25; frame at 0.5 with a gap at
    // 0.75.
    Story& story = d.stories[0];
    StyleRun tail = story.runs[1];
    story.runs[1].length = 100;
    story.runs[1].paint.shade = 0.5;
    tail.length -= 100;
    tail.paint.shade = 0.25;
    story.runs.push_back(tail);
    Item& head = ItemOf(kPosterHeadline);
    head.frame.width = 4;
    head.frame.paint = Paint{kColorBlack, 0.5};
    head.frame.style = 3;
    head.frame.gap = Paint{9, 0.75};
    saved = FormatDocument(live.Doc());
  }
  const Colour& ColourOf(SInt16 id) { return *live.Doc().FindColour(id); }
  std::vector<double> RunShades() {
    std::vector<double> out;
    for (const StyleRun& r : live.Doc().stories[0].runs) out.push_back(r.paint.shade);
    return out;
  }
  static bool IsWhite(const Colour& c) { return c.rgb[0] == 65535 && c.rgb[1] == 65535 && c.rgb[2] == 65535; }

  std::string saved;
};

TEST_F(AdjusterTest, EveryColourButTheKeptOnesIsWhite) {
  {
    CColorAdjuster adjuster(0);
    for (const Colour& c : live.Doc().colours) {
      if (c.id == 8) {
        EXPECT_EQ(0, c.rgb[0]) << "the registration colour keeps its value";
        continue;
      }
      EXPECT_TRUE(IsWhite(c)) << c.name;
    }
    EXPECT_EQ(ColourModel::HSB, ColourOf(kHSB).model);
    EXPECT_EQ((std::vector<UInt16>{0, 0, 65535}),
              (std::vector<UInt16>{ColourOf(kHSB).components[0], ColourOf(kHSB).components[1],
                                   ColourOf(kHSB).components[2]}));
    EXPECT_EQ(ColourModel::CMYK, ColourOf(kCMYK).model);
    EXPECT_EQ(0, ColourOf(kCMYK).cmyk[3]);
    EXPECT_EQ(65535, ColourOf(kLab).components[0]);
    EXPECT_EQ(0x8000, ColourOf(kLab).components[1]);
    EXPECT_EQ(ColourModel::RGB, ColourOf(kOther).model) << "another model becomes RGB";
    EXPECT_EQ(1, ColourOf(kMultiInk).inkKind) << "a multi-ink colour becomes one ink";
    adjuster.SetBlack(kCMYK);
    adjuster.SetBlack(kLab);
    adjuster.SetBlack(9);
    EXPECT_EQ((std::vector<UInt16>{65535, 65535, 65535, 65535}),
              (std::vector<UInt16>{ColourOf(kCMYK).cmyk[0], ColourOf(kCMYK).cmyk[1], ColourOf(kCMYK).cmyk[2],
                                   ColourOf(kCMYK).cmyk[3]}));
    EXPECT_EQ(0, ColourOf(kLab).components[0]);
    EXPECT_EQ(0x8000, ColourOf(kLab).components[2]);
    EXPECT_EQ(0, ColourOf(9).rgb[0]);
    // A colour the host does not know is skipped.
    EXPECT_EQ(0, adjuster.SetBlack(77));
  }
  EXPECT_EQ(saved, FormatDocument(live.Doc()));
}

TEST_F(AdjusterTest, KeepsTheGivenColour) {
  {
    CColorAdjuster adjuster(9);
    EXPECT_FALSE(IsWhite(ColourOf(9)));
    EXPECT_TRUE(IsWhite(ColourOf(1)));
  }
  EXPECT_EQ(saved, FormatDocument(live.Doc()));
}

TEST_F(AdjusterTest, ShadesStandOutAndComeBack) {
  {
    // Components at 0.5 become 1.0, every other component 0.0.
    CShadeAdjuster shades(CPageItem(kPosterHeadline), 0.5, false);
    EXPECT_EQ((std::vector<double>{0, 1, 0}), RunShades());
    EXPECT_EQ(1.0, ItemOf(kPosterHeadline).frame.paint.shade);
    EXPECT_EQ(0.0, ItemOf(kPosterHeadline).frame.gap.shade);
  }
  EXPECT_EQ(saved, FormatDocument(live.Doc()));
  {
    // Everything at full strength: parts at 1.0 are left alone.
    CShadeAdjuster shades(CPageItem(kPosterHeadline), 1.0, true);
    // (The host joins runs that came to look alike.)
    for (double shade : RunShades()) EXPECT_EQ(1.0, shade);
    EXPECT_EQ(1.0, ItemOf(kPosterHeadline).frame.paint.shade);
    EXPECT_EQ(1.0, ItemOf(kPosterHeadline).frame.gap.shade);
  }
  EXPECT_EQ(saved, FormatDocument(live.Doc()));
}

TEST_F(AdjusterTest, TheShadeRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(CShadeAdjuster::NewShade(1.0, 1.0, true).has_value());
  EXPECT_FALSE(CShadeAdjuster::NewShade(1.0, 1.0, false).has_value());
  EXPECT_EQ(0.0, CShadeAdjuster::NewShade(0.5, 0.5, true).value());
  EXPECT_EQ(1.0, CShadeAdjuster::NewShade(0.5, 0.5, false).value());
  EXPECT_EQ(1.0, CShadeAdjuster::NewShade(0.3, 0.5, true).value());
  EXPECT_EQ(0.0, CShadeAdjuster::NewShade(0.3, 0.5, false).value());
  // A NaN shade counts as different, also from itself.
  EXPECT_EQ(0.0, CShadeAdjuster::NewShade(nan, nan, false).value());
  EXPECT_EQ(1.0, CShadeAdjuster::NewShade(nan, 1.0, true).value());
}

TEST_F(AdjusterTest, TheDocumentIsRestoredWhenTheWorkThrows) {
  try {
    CColorAdjuster colours(0);
    colours.SetBlack(1);
    CShadeAdjuster shades(CPageItem(kPosterHeadline), 1.0, true);
    throw std::runtime_error("failed in between");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(saved, FormatDocument(live.Doc()));
}

TEST_F(AdjusterTest, FailedMattesAndContentsLeaveTheDocumentAsItWas) {
  // A box anchored in the headline's text is hidden while the text is
  // rendered, and shown again on every path.
  Item anchored = testdocs::Box(50, ItemKind::Picture, RectD{0, 0, 10, 10}, Paint{kColorBlack, 1});
  anchored.anchored = 1;
  live.Doc().AddItem(anchored, 1);
  live.Doc().stories[0].anchors.push_back(Anchor{20, 50, kPosterHeadline});
  saved = FormatDocument(live.Doc());
  auto e = MakeEngine();
  bool sawFailure = false;
  for (SInt32 n = 1; n < 600; n += 11) {
    tbtest::FailNthAllocation(n);
    std::unique_ptr<CPixelEngine> matte(e->CreateImageMatte(CPageItem(kPosterHeadline)));
    bool real = true;
    std::unique_ptr<CImageEngine> content(e->CreateImage(CPageItem(kPosterHeadline), real));
    tbtest::FailNthAllocation(0);
    sawFailure = sawFailure || matte == nullptr || content == nullptr;
    EXPECT_FALSE(e->IsGroupBuilding());
    ASSERT_EQ(saved, FormatDocument(live.Doc())) << n;
  }
  EXPECT_TRUE(sawFailure);
  // And a group, whose flag is cleared again.
  for (SInt32 n = 1; n < 300; n += 13) {
    tbtest::FailNthAllocation(n);
    std::unique_ptr<CPixelEngine> matte;
    try {
      matte.reset(e->CreateImageMatte(CPageItem(kPosterGroup)));
    } catch (...) {
    }
    tbtest::FailNthAllocation(0);
    EXPECT_FALSE(e->IsGroupBuilding()) << n;
    ASSERT_EQ(saved, FormatDocument(live.Doc())) << n;
  }
}

}  // namespace

TEST_F(AdjusterTest, ItemsOffTheFixedGridStayWhereTheyAreAfterTheAdjustersEnd) {
  // The box record holds the outline in 16.16 points: a write of another
  // field (a background given and taken back, a shade raised and lowered)
  // must leave the outline as the document held it, not moved onto that
  // grid (a few millionths of a point, which a later drawing shows as a
  // level or two at the box's anti-aliased edges).
  Item box = testdocs::Box(51, ItemKind::Picture,
                           RectD{191.12347869547483, 150.30903936234378, 337.0644064614321, 258.4541444934455});
  box.frame.width = 3;
  box.frame.paint = Paint{kColorBlack, 1};
  box.shape = Shape::Rounded;
  box.cornerRadius = 7.123456789012345;
  box.runaround.outsets[1] = 2.718281828459045;
  Item line = testdocs::Box(52, ItemKind::Line, RectD{});
  line.shape = Shape::Line;
  line.start = PointD{20.333333333333332, 40.1};
  line.end = PointD{120.66666666666667, 90.7};
  line.frame.width = 2;
  line.frame.paint = Paint{kColorBlack, 0.5};
  live.Doc().AddItem(box, 1);
  live.Doc().AddItem(line, 1);
  saved = FormatDocument(live.Doc());
  {
    CPictureBackgroundGiven given(CPageItem(51));
    CBackgroundFullShade full(CPageItem(51));
    CFrameLeftOut frame(CPageItem(51));
  }
  {
    CShadeAdjuster shades(CPageItem(52), 1.0, true);
    CFrameLeftOut frame(CPageItem(52));
  }
  EXPECT_EQ(saved, FormatDocument(live.Doc()));
}
