// The host stand-in's services behind the text view and colour edits,
// called as a module calls them: what they refuse (leaving the model as it
// was), run formats split and joined, characters removed, and copies of
// colour lists.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace testdocs;

namespace {

class TextAttributeServices : public ::testing::Test {
protected:
  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }
  template <class S, class... A>
  auto Call(A... args) {
    return QZSlotProc<S>(Group(S::group))(args...);
  }
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    setup = host->SetupRecord();
    Document d = Blank();
    Item box = Box(1, ItemKind::Text, RectD{10, 10, 100, 200});
    box.text.story = 1;
    d.AddItem(box, 1);
    Story s;
    s.id = 1;
    s.text = u"ab\rcd\ref";
    s.runs = {StyleRun{8}};
    s.boxes = {1};
    d.stories.push_back(s);
    d.Validate();
    host->AddDocument(d);
    SInt32 a = 0, b = 0, n = 0;
    ASSERT_EQ(0, Call<qzslot::getsettext1_story>(SInt32(1), &text, &a, &b, &n));
  }

  Story& StoryOf() { return *host->CurrentDocument()->FindStory(1); }

  std::unique_ptr<QZHost> host;
  qzsetuprec setup{};
  Handle text = nullptr;
};

TEST_F(TextAttributeServices, CharacterAttributesRefuseBadValuesAndSplitRuns) {
  using qzslot::getsettext10_setselection;
  using qzslot::getsettext15_setcharattr;
  ASSERT_EQ(0, Call<getsettext10_setselection>(text, SInt32(1), SInt32(4), UInt8(0)));
  const Story before = StoryOf();
  struct Case {
    SInt16 code;
    SInt32 value;
  } refused[] = {
      {-5, 999},              // no such colour
      {-7, 0x10001},          // shade above 100 %
      {-3, 0},                // size 0
      {-101, 1},              // no such font
      {-4, 0},                // scale 0
      {-200, 0},              // no such attribute
  };
  for (const Case& c : refused) {
    EXPECT_EQ(-50, Call<getsettext15_setcharattr>(text, c.code, c.value)) << c.code;
    EXPECT_TRUE(StoryOf() == before) << c.code;
  }
  EXPECT_EQ(0, Call<getsettext15_setcharattr>(text, SInt16(-107), SInt32(0x8000)));
  ASSERT_EQ(3u, StoryOf().runs.size());
  EXPECT_EQ(1, StoryOf().runs[0].length);
  EXPECT_EQ(3, StoryOf().runs[1].length);
  EXPECT_EQ(0.5, StoryOf().runs[1].paint.shade);
  // Setting it back joins the runs again.
  EXPECT_EQ(0, Call<getsettext15_setcharattr>(text, SInt16(-7), SInt32(0x10000)));
  EXPECT_EQ(1u, StoryOf().runs.size());
  EXPECT_EQ(8, StoryOf().runs[0].length);
  // The selection is kept inside the story.
  ASSERT_EQ(0, Call<getsettext10_setselection>(text, SInt32(-5), SInt32(100), UInt8(1)));
  EXPECT_EQ(0, StoryOf().selStart);
  EXPECT_EQ(8, StoryOf().selEnd);
}

TEST_F(TextAttributeServices, ParagraphFormatsBySelector) {
  using qzslot::getsettext19_getparafmt;
  using qzslot::getsettext20_setparafmt;
  // Selectors apply to every paragraph from the start's to the end's.
  EXPECT_EQ(0, Call<getsettext20_setparafmt>(text, SInt32(1), SInt32(4), SInt32(30), SInt32(6 << 16),
                                             static_cast<paraspec*>(nullptr)));
  EXPECT_EQ(6.0, StoryOf().paragraphs.at(0).spaceBefore);
  EXPECT_EQ(6.0, StoryOf().paragraphs.at(1).spaceBefore);
  EXPECT_EQ(0u, StoryOf().paragraphs.count(2));
  SInt32 value = 0;
  EXPECT_EQ(0, Call<getsettext19_getparafmt>(text, SInt32(4), SInt32(4), SInt32(30), static_cast<paraattrib*>(nullptr),
                                             &value));
  EXPECT_EQ(6 << 16, value);
  // Unknown selectors and values out of range change nothing.
  const Story before = StoryOf();
  EXPECT_EQ(-50, Call<getsettext20_setparafmt>(text, SInt32(0), SInt32(0), SInt32(99), SInt32(1),
                                               static_cast<paraspec*>(nullptr)));
  EXPECT_EQ(-50, Call<getsettext20_setparafmt>(text, SInt32(0), SInt32(8), SInt32(35), SInt32(0x20000),
                                               static_cast<paraspec*>(nullptr)));
  EXPECT_TRUE(StoryOf() == before);
  // Back to the default format: the paragraph is no longer listed.
  EXPECT_EQ(0, Call<getsettext20_setparafmt>(text, SInt32(0), SInt32(0), SInt32(30), SInt32(0),
                                             static_cast<paraspec*>(nullptr)));
  EXPECT_EQ(0u, StoryOf().paragraphs.count(0));
}

TEST_F(TextAttributeServices, CharactersAndTheirRemoval) {
  using qzslot::hidden1_charat;
  using qzslot::hidden3_delete;
  EXPECT_EQ(13, Call<hidden1_charat>(text, SInt32(2)));
  EXPECT_EQ(0, Call<hidden1_charat>(text, SInt32(8)));
  EXPECT_EQ(0, Call<hidden1_charat>(text, SInt32(-1)));
  const Story before = StoryOf();
  EXPECT_EQ(-50, Call<hidden3_delete>(text, SInt32(-1), SInt32(2)));
  EXPECT_EQ(-50, Call<hidden3_delete>(text, SInt32(4), SInt32(9)));
  EXPECT_EQ(-50, Call<hidden3_delete>(text, SInt32(4), SInt32(3)));
  EXPECT_TRUE(StoryOf() == before);
  StoryOf().selStart = 5;
  StoryOf().selEnd = 7;
  EXPECT_EQ(0, Call<hidden3_delete>(text, SInt32(2), SInt32(6)));
  EXPECT_EQ(u"abef", StoryOf().text);
  EXPECT_EQ(4, StoryOf().runs[0].length);
  EXPECT_EQ(2, StoryOf().selStart);
  EXPECT_EQ(3, StoryOf().selEnd);
}

TEST_F(TextAttributeServices, ColourListCopiesAreKeptUntilDisposed) {
  using qzslot::color34_dispose;
  using qzslot::color35_duplicate;
  using qzslot::cx2_convert;
  colordbrec** copy = nullptr;
  ASSERT_EQ(0, Call<color35_duplicate>(static_cast<colordbrec**>(nullptr), SInt32(0), &copy));
  ASSERT_NE(nullptr, copy);
  // The document's red changes; the copy keeps the red it had.
  for (Colour& c : host->CurrentDocument()->colours)
    if (c.id == kRed) c.rgb[1] = 0x8000;
  const UInt32 rgb = QZSlugType("ZRGB"), none = QZSlugType("VNON");
  QZColourValues now{}, then{};
  ASSERT_EQ(0, Call<cx2_convert>(static_cast<colordbrec**>(nullptr), kRed, rgb, none, &now, Fixed(0x10000), SInt32(0)));
  ASSERT_EQ(0, Call<cx2_convert>(copy, kRed, rgb, none, &then, Fixed(0x10000), SInt32(0)));
  EXPECT_EQ((std::vector<UInt16>{65535, 0x8000, 0}), (std::vector<UInt16>{now.components[0], now.components[1], now.components[2]}));
  EXPECT_EQ((std::vector<UInt16>{65535, 0, 0}), (std::vector<UInt16>{then.components[0], then.components[1], then.components[2]}));
  // At 50 % the colour lies half way to white.
  ASSERT_EQ(0, Call<cx2_convert>(copy, kRed, rgb, none, &then, Fixed(0x8000), SInt32(0)));
  EXPECT_EQ(32768, then.components[1]);
  EXPECT_EQ(0, Call<color34_dispose>(copy));
  EXPECT_EQ(-50, Call<color34_dispose>(copy));
  EXPECT_EQ(-1, Call<cx2_convert>(copy, kRed, rgb, none, &then, Fixed(0x10000), SInt32(0)));
  // A module that never disposes of its copies is refused more after a while.
  SInt32 made = 0;
  for (int i = 0; i < 100; ++i)
    if (Call<color35_duplicate>(static_cast<colordbrec**>(nullptr), SInt32(0), &copy) == 0) ++made;
  EXPECT_LT(made, 100);
}

}  // namespace
