// The text view's attributes against the host stand-in's model and trace:
// character attributes of the selection with their codes, the baseline
// shift through a read and a write-back, paragraph attributes and rules,
// the box's text settings, characters, paragraph bounds, and fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PageItemFixture.h"
#include "host/QZDocuments.h"
#include "hostapi/QZGroupHandles.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/ITextPageItem.h"
#include "toolbox/Memory.h"

namespace moduletest {
namespace {

class TextAttributesTest : public PageItemTest {
protected:
  void SetUp() override {
    PageItemTest::SetUp();
    mItem = std::make_unique<CZVGPageItem>(kText);
    mView = mItem->GetITextPageItem();
    ASSERT_NE(nullptr, mView);
    mText = dynamic_cast<CZVGTextPageItem*>(mView.get());
    ASSERT_NE(nullptr, mText);
  }
  Story& StoryOf() { return *live.Doc().FindStory(1); }
  void Select(SInt32 start, SInt32 end) {
    StoryOf().selStart = start;
    StoryOf().selEnd = end;
    live.host.Trace().Clear();
  }
  std::vector<std::string> Lines(const std::string& service) { return live.Calls(service); }

  std::unique_ptr<CZVGPageItem> mItem;
  std::unique_ptr<ITextPageItem> mView;
  CZVGTextPageItem* mText = nullptr;
};

TEST_F(TextAttributesTest, CharacterGettersReadTheSelection) {
  // "Hello" is 12 pt red at 50 %, " world" 18 pt black.
  struct Case {
    SInt32 start, end;
    double size, shade;
    UInt16 red;
  } cases[] = {
      {0, 5, 12, 0.5, 65535},
      {6, 11, 18, 1.0, 0},
      {3, 3, 12, 0.5, 65535},    // an insertion point: the character before it
      {5, 11, 18, 1.0, 0},       // the first character of the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Select(c.start, c.end);
    EXPECT_EQ(c.size, mView->GetTextSize());
    EXPECT_EQ(c.shade, mView->GetTextShade());
    EXPECT_EQ(c.red, static_cast<const RGBColor&>(mView->GetTextColor()).red);
    EXPECT_EQ(1.0, mView->GetTextHScale());
    EXPECT_EQ(1.0, mView->GetTextVScale());
    EXPECT_EQ(0.0, mView->GetTextBaseshift());
    // The insertion-point flag goes with every query.
    const auto calls = Lines("getsettext.13");
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(std::string::npos, calls.front().find(c.start == c.end ? ", 1) =" : ", 0) ="));
  }
}

TEST_F(TextAttributesTest, ComparedSettersWriteOnlyChangesWithTheirCodes) {
  struct Case {
    const char* what;
    std::function<SInt16(ITextPageItem&, bool)> set;
    const char* redrawCall;
    const char* plainCall;
  } cases[] = {
      {"shade", [](ITextPageItem& v, bool r) { return v.SetTextShade(1.0, r); }, "(ptr, -7, 65536)",
       "(ptr, -107, 65536)"},
      {"size", [](ITextPageItem& v, bool r) { return v.SetTextSize(14.5, r); }, "(ptr, -3, 950272)",
       "(ptr, -103, 950272)"},
      {"kern", [](ITextPageItem& v, bool r) { return v.SetTextKern(-2.0, r); }, "(ptr, -8, -131072)",
       "(ptr, -108, -131072)"},
      {"track", [](ITextPageItem& v, bool r) { return v.SetTextTrack(5.0, r); }, "(ptr, -9, 327680)",
       "(ptr, -109, 327680)"},
      {"hscale", [](ITextPageItem& v, bool r) { return v.SetTextHScale(0.75, r); }, "(ptr, -4, 49152)",
       "(ptr, -104, 49152)"},
      {"vscale", [](ITextPageItem& v, bool r) { return v.SetTextVScale(1.5, r); }, "(ptr, -13, 98304)",
       "(ptr, -113, 98304)"},
  };
  for (const Case& c : cases) {
    for (bool redraw : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (redraw ? " redraw" : " plain"));
      SetUp();  // a fresh document
      Select(0, 5);
      EXPECT_EQ(0, c.set(*mView, redraw));
      const auto sets = Lines("getsettext.15");
      ASSERT_EQ(1u, sets.size());
      EXPECT_NE(std::string::npos, sets[0].find(redraw ? c.redrawCall : c.plainCall)) << sets[0];
      // No text refresh for these; the page item is invalidated.
      EXPECT_EQ(0u, Lines("text.4").size());
      EXPECT_EQ(1u, Lines("box.1").size());
      // The same value again writes nothing.
      live.host.Trace().Clear();
      EXPECT_EQ(0, c.set(*mView, redraw));
      EXPECT_EQ(0u, Lines("getsettext.15").size());
    }
  }
  // The last document's first run took the last case's scale.
  EXPECT_EQ(1.5, StoryOf().runs[0].scale);
  EXPECT_TRUE(StoryOf().runs[0].scaleVertical);
}

TEST_F(TextAttributesTest, ShadeWritesTheRunsOfTheSelectionOnly) {
  Select(2, 4);
  mView->SetTextShade(1.0, true);
  // "He", "ll" at 100 %, "o" and " world" as they were.
  const auto& runs = StoryOf().runs;
  ASSERT_EQ(4u, runs.size());
  EXPECT_EQ((std::vector<SInt32>{2, 2, 1, 6}), (std::vector<SInt32>{runs[0].length, runs[1].length,
                                                                      runs[2].length, runs[3].length}));
  EXPECT_EQ(0.5, runs[0].paint.shade);
  EXPECT_EQ(1.0, runs[1].paint.shade);
  EXPECT_EQ(0.5, runs[2].paint.shade);
  // With invalidation off the page item is left alone.
  mText->SetInvalidateState(false);
  Select(0, 1);
  mView->SetTextShade(0.25, false);
  EXPECT_EQ(0u, Lines("box.1").size());
  EXPECT_EQ(0.25, StoryOf().runs[0].paint.shade);
}

TEST_F(TextAttributesTest, BaselineShiftKeepsItsSignThroughAReadAndAWriteBack) {
  Select(0, 5);
  EXPECT_EQ(0, mView->SetTextBaseshift(3.0, true));
  const auto sets = Lines("getsettext.15");
  ASSERT_EQ(1u, sets.size());
  EXPECT_NE(std::string::npos, sets[0].find("(ptr, -10, 196608)")) << sets[0];
  EXPECT_EQ(3.0, StoryOf().runs[0].baseline);
  EXPECT_EQ(3.0, mView->GetTextBaseshift());

  std::vector<TStyleRun> runs;
  mView->GetStyleRuns(runs, 0, 5);
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(3.0, runs[0].baselineShift);
  // Shift the run down, then write the record read before back.
  mView->SetTextBaseshift(-2.0, false);
  EXPECT_EQ(-2.0, StoryOf().runs[0].baseline);
  live.host.Trace().Clear();
  mView->SetStyleAttributes(runs[0], false);
  EXPECT_EQ(3.0, StoryOf().runs[0].baseline);
  EXPECT_EQ(3.0, mView->GetTextBaseshift());
  // Colour first (no comparison), then each attribute.
  const auto writes = Lines("getsettext.15");
  ASSERT_FALSE(writes.empty());
  EXPECT_NE(std::string::npos, writes[0].find("(ptr, -105, 10)")) << writes[0];
}

TEST_F(TextAttributesTest, FontFaceAndScaleAreSetWithoutComparison) {
  Select(0, 5);
  const SInt32 font = mView->GetTextFont();
  EXPECT_GE(font, 1000);
  mView->SetTextFont(font, true);
  mView->SetTextFace(0, false);
  ASSERT_EQ(2u, Lines("getsettext.15").size());
  EXPECT_NE(std::string::npos, Lines("getsettext.15")[0].find("(ptr, -101, " + std::to_string(font) + ")"));
  EXPECT_NE(std::string::npos, Lines("getsettext.15")[1].find("(ptr, -102, 0)"));
  // A text refresh only with redraw.
  EXPECT_EQ(1u, Lines("text.4").size());
  // The scale goes in the direction the record has.
  StoryOf().runs[0].scaleVertical = true;
  StoryOf().runs[0].scale = 1.25;
  live.host.Trace().Clear();
  EXPECT_EQ(1.25, mView->GetTextScale());
  EXPECT_EQ(1.0, mView->GetTextHScale());
  mView->SetTextScale(1.25, false);
  ASSERT_EQ(1u, Lines("getsettext.15").size());
  EXPECT_NE(std::string::npos, Lines("getsettext.15")[0].find("(ptr, -113, 81920)"));
  StoryOf().runs[0].scaleVertical = false;
  live.host.Trace().Clear();
  // The same two codes whatever the redraw request.
  mView->SetTextScale(0.5, true);
  EXPECT_NE(std::string::npos, Lines("getsettext.15")[0].find("(ptr, -104, 32768)"));
  EXPECT_EQ(0.5, StoryOf().runs[0].scale);
}

TEST_F(TextAttributesTest, ParagraphAttributesAndLeading) {
  StoryOf().text = u"ab\rcd\ref";
  StoryOf().runs = {StyleRun{8}};
  Select(4, 4);
  bool autoLeading = false;
  EXPECT_EQ(0.0, mView->GetParaLeading(&autoLeading));
  EXPECT_TRUE(autoLeading);
  EXPECT_EQ(0, mView->SetParaLeading(14.25, false, true));
  SInt32 current = 0;
  qzutil::yorm_qzget_curbox(&current);
  EXPECT_EQ(kText, current);  // the box was selected first
  EXPECT_EQ(1u, Lines("text.4").size());
  const ParaFormat& second = StoryOf().paragraphs.at(1);
  EXPECT_FALSE(second.autoLeading);
  EXPECT_EQ(14.25, second.leading);
  EXPECT_EQ(0u, StoryOf().paragraphs.count(0));
  // The same leading (compared at three decimals) writes nothing.
  live.host.Trace().Clear();
  mView->SetParaLeading(14.25, false, true);
  EXPECT_EQ(0u, Lines("getsettext.20").size());
  // A negative leading turns auto leading on.
  mView->SetParaLeading(-1.0, false, false);
  EXPECT_TRUE(StoryOf().paragraphs.at(1).autoLeading);

  struct Case {
    SInt32 selector;
    std::function<SInt16()> set;
    std::function<double()> get;
    double expected;
  } cases[] = {
      {30, [&] { return mView->SetParaSpaceBefore(6, true); }, [&] { return mView->GetParaSpaceBefore(); }, 6},
      {31, [&] { return mView->SetParaSpaceAfter(3.5, true); }, [&] { return mView->GetParaSpaceAfter(); }, 3.5},
      {26, [&] { return mView->SetParaLeftIndent(9, true); }, [&] { return mView->GetParaLeftIndent(); }, 9},
      {28, [&] { return mView->SetParaRightIndent(4, true); }, [&] { return mView->GetParaRightIndent(); }, 4},
      {27, [&] { return mView->SetParaFirstIndent(-2, true); }, [&] { return mView->GetParaFirstIndent(); }, -2},
      {19, [&] { return mView->SetParaDropCapLines(3, true); }, [&] { return double(mView->GetParaDropCapLines()); }, 3},
      {20, [&] { return mView->SetParaDropCapChars(1, true); }, [&] { return double(mView->GetParaDropCapChars()); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    live.host.Trace().Clear();
    EXPECT_EQ(0, c.set());
    ASSERT_EQ(1u, Lines("getsettext.20").size());
    EXPECT_EQ(c.expected, c.get());
    live.host.Trace().Clear();
    c.set();
    EXPECT_EQ(0u, Lines("getsettext.20").size());
  }
  // Only the selected paragraph changed.
  EXPECT_EQ(6.0, StoryOf().paragraphs.at(1).spaceBefore);
  EXPECT_EQ(0u, StoryOf().paragraphs.count(2));

  // Paragraph runs carry the formats: three paragraphs, the middle one
  // with its own.
  std::vector<TParaRun> runs;
  mView->GetParaRuns(runs, -1, -1);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ(9.0, runs[1].leftIndent);
  EXPECT_EQ(0.0, runs[0].leftIndent);
  EXPECT_EQ(3, runs[1].start);
  EXPECT_EQ(6, runs[1].end);
}

TEST_F(TextAttributesTest, Rules) {
  Select(0, 0);
  // With the rule off its setters change nothing.
  EXPECT_EQ(0, mView->SetRuleAboveShade(0.5, true));
  EXPECT_EQ(0, mView->SetRuleAboveWeight(4, true));
  EXPECT_EQ(0, mView->SetRuleAboveStyle(2, true));
  EXPECT_EQ(0, mView->SetRuleAbovePosition(3, true, true));
  EXPECT_EQ(0u, Lines("getsettext.20").size());
  EXPECT_FALSE(mView->GetRuleAboveEnabled());

  // Give the paragraph odd rule values, then turn the rule on with reset.
  ParaFormat f;
  f.above.left = 7;
  f.above.right = 8;
  f.above.position = 9;
  f.above.positionFlag = true;
  f.above.weight = 3;
  StoryOf().paragraphs[0] = f;
  live.host.Trace().Clear();
  mView->SetRuleAboveEnabled(true, false, true);
  EXPECT_EQ(0u, Lines("text.4").size());
  const ParaRule& above = StoryOf().paragraphs.at(0).above;
  EXPECT_TRUE(above.on);
  EXPECT_EQ(0.0, above.left);
  EXPECT_EQ(0.0, above.right);
  EXPECT_EQ(0.0, above.position);
  EXPECT_FALSE(above.positionFlag);
  EXPECT_EQ(1.0, above.weight);
  // Turning it on again does nothing.
  live.host.Trace().Clear();
  mView->SetRuleAboveEnabled(true, true, true);
  EXPECT_EQ(0u, Lines("getsettext.20").size());

  mView->SetRuleAboveShade(0.5, true);
  EXPECT_EQ(0.5, mView->GetRuleAboveShade());
  EXPECT_EQ(1u, Lines("text.4").size());
  mView->SetRuleAbovePosition(2.5, true, false);
  bool flag = false;
  EXPECT_EQ(2.5, mView->GetRuleAbovePosition(&flag));
  EXPECT_TRUE(flag);
  mView->SetRuleAboveStyle(4, false);
  EXPECT_EQ(4, mView->GetRuleAboveStyle());

  // The rule below has its own selectors.
  EXPECT_FALSE(mView->GetRuleBelowEnabled());
  mView->SetRuleBelowEnabled(true, true, false);
  mView->SetRuleBelowWeight(2, false);
  mView->SetRuleBelowLeft(1.5, false);
  mView->SetRuleBelowRight(2.5, false);
  EXPECT_TRUE(StoryOf().paragraphs.at(0).below.on);
  EXPECT_EQ(2.0, StoryOf().paragraphs.at(0).below.weight);
  EXPECT_EQ(1.5, mView->GetRuleBelowLeft());
  EXPECT_EQ(2.5, mView->GetRuleBelowRight());
  EXPECT_EQ(0.5, StoryOf().paragraphs.at(0).above.shade);
  // Rule setters neither select the box nor invalidate.
  EXPECT_EQ(0u, Lines("box.14").size());
  EXPECT_EQ(0u, Lines("box.1").size());
}

TEST_F(TextAttributesTest, TextSettingsOfTheBoxRecord) {
  TextFrame& t = ItemOf(kText).text;
  t.textFlags = 0x41;
  live.host.Trace().Clear();
  EXPECT_EQ(3, mView->GetFirstBaselineMinimum());
  struct Case {
    SInt16 set;
    UInt8 flags;
  } cases[] = {{1, 0x49}, {2, 0x59}, {3, 0x41}, {2, 0x59}};
  for (const Case& c : cases) {
    EXPECT_EQ(0, mView->SetFirstBaselineMinimum(c.set, true));
    EXPECT_EQ(c.flags, t.textFlags);
    EXPECT_EQ(c.set, mView->GetFirstBaselineMinimum());
  }
  // Bits that already read 2: nothing written.
  live.host.Trace().Clear();
  EXPECT_EQ(0, mView->SetFirstBaselineMinimum(2, true));
  EXPECT_EQ(0u, Lines("qzbox.5").size());
  // A value without an encoding leaves the record alone.
  EXPECT_EQ(0, mView->SetFirstBaselineMinimum(4, true));
  EXPECT_EQ(0x59, t.textFlags);
  EXPECT_EQ(0u, Lines("qzbox.5").size());

  mView->SetFirstBaselineOffset(7.5, false);
  mView->SetVerticalAlignType(2, false);
  mView->SetVerticalAlignInterParaMax(4.25, false);
  mView->SetSkew(10, false);
  mView->SetAngle(30, false);
  EXPECT_EQ(7.5, t.firstBaseline);
  EXPECT_EQ(2, t.valign);
  EXPECT_EQ(4.25, t.valignMax);
  EXPECT_EQ(10.0, t.skew);
  EXPECT_EQ(30.0, t.angle);
  EXPECT_EQ(7.5, mView->GetFirstBaselineOffset());
  EXPECT_EQ(2, mView->GetVerticalAlignType());
  EXPECT_EQ(4.25, mView->GetVerticalAlignInterParaMax());
  EXPECT_EQ(10.0, mView->GetSkew());
  EXPECT_EQ(30.0, mView->GetAngle());
  live.host.Trace().Clear();
  EXPECT_EQ(0, mView->SetAngle(30, true));
  EXPECT_EQ(0, mView->SetSkew(10, true));
  EXPECT_EQ(0u, Lines("qzbox.5").size());
  ExpectReleased();

  EXPECT_FALSE(mView->GetFlipHorizontal());
  EXPECT_FALSE(mView->GetFlipVertical());
  EXPECT_EQ(0, mView->SetFlipHorizontal(true, true));
  EXPECT_FALSE(ItemOf(kText).flipH);
}

TEST_F(TextAttributesTest, CharactersSelectionAndParagraphBounds) {
  StoryOf().text = u"ab\rcd\ref";
  StoryOf().runs = {StyleRun{8}};
  struct Case {
    SInt32 selStart, selEnd, start, end;
  } cases[] = {
      {4, 4, 3, 5},   // inside "cd": from after the first return to the second
      {0, 0, 0, 2},
      {3, 4, 3, 5},
      {7, 7, 6, 8},   // the last paragraph has no ending character
      {8, 8, 6, 8},
  };
  for (const Case& c : cases) {
    Select(c.selStart, c.selEnd);
    SInt32 start = -1, end = -1;
    mView->GetParagraphBounds(start, end);
    EXPECT_EQ(c.start, start) << c.selStart;
    EXPECT_EQ(c.end, end) << c.selStart;
  }

  unsigned char out[3] = {0, 0, 0};
  EXPECT_TRUE(mView->GetCharacters(3, 2, out));
  EXPECT_EQ(0, std::memcmp(out, "cd", 2));
  EXPECT_TRUE(mView->SetCharacters(6, 2, reinterpret_cast<const unsigned char*>("gh")));
  EXPECT_EQ(u"ab\rcd\rgh", StoryOf().text);

  mView->SetSelection(3, 5, false);
  SInt32 s = 0, e = 0;
  mView->GetSelection(s, e);
  EXPECT_EQ(3, s);
  EXPECT_EQ(5, e);

  // An empty range removes nothing and keeps the selection.
  live.host.Trace().Clear();
  mView->RemoveCharacters(4, 4);
  EXPECT_TRUE(live.host.Trace().Lines().empty());
  EXPECT_EQ(3, StoryOf().selStart);
  mView->RemoveCharacters(0, 3);
  EXPECT_EQ(u"cd\rgh", StoryOf().text);
  EXPECT_EQ(0, StoryOf().selStart);
  EXPECT_EQ(0, StoryOf().selEnd);
  EXPECT_EQ(5, StoryOf().runs[0].length);

  EXPECT_EQ(0, mView->GetFirstCharPosition());
  EXPECT_EQ(5, mView->GetLastCharPosition());
  StoryOf().text.clear();
  StoryOf().runs = {StyleRun{0}};
  EXPECT_EQ(0, mView->GetLastCharPosition());
}

// ---- fitting ------------------------------------------------------------------

// A line layout of the text box: the text needs `gArea` square points, so at
// an inner width w it is gArea / w high.  The last record marks whether the
// text overflows the box or ends with room left; the one before gives where
// the text ends.
const Document* gDoc = nullptr;
double gArea = 0;

SInt16 FakeLines(SInt32* box, SInt32* first, UInt8, fixedpoint*, Handle lines) {
  const Item* item = gDoc->FindItem(*box);
  *first = 0;
  const double w = item->bounds.Width() - item->text.insets[1] - item->text.insets[3];
  const double h = item->bounds.Height() - item->text.insets[0] - item->text.insets[2] - 2 * item->frame.width;
  const double need = w > 0 ? gArea / w : 1e9;
  losrec recs[2];
  std::memset(recs, 0, sizeof recs);
  const SInt32 end = SInt32(std::lround(std::min(need, 30000.0) * 65536.0));
  std::memcpy(reinterpret_cast<char*>(&recs[0]) + 48, &end, 4);
  const SInt32 mark = need > h + 1e-9 ? 0x7CCCCCCC : 0x7DDDDDDD;
  std::memcpy(reinterpret_cast<char*>(&recs[1]) + 24, &mark, 4);
  losrec*** where = reinterpret_cast<losrec***>(lines);
  Handle handle = reinterpret_cast<Handle>(*where);
  if (handle == nullptr) handle = NewHandle(0);
  SetHandleSize(handle, sizeof recs);
  std::memcpy(*handle, recs, sizeof recs);
  *where = reinterpret_cast<losrec**>(handle);
  return 0;
}

class FitTest : public TextAttributesTest {
protected:
  void SetUp() override {
    TextAttributesTest::SetUp();
    gDoc = &live.Doc();
    QZHostProc* table = *qzgetsettext_funchndl;
    mSaved = table[23];
    table[23] = reinterpret_cast<QZHostProc>(&FakeLines);
  }
  void TearDown() override {
    (*qzgetsettext_funchndl)[23] = mSaved;
    gDoc = nullptr;
  }
  QZHostProc mSaved = nullptr;
};

TEST_F(FitTest, HeightModesFitTheTextExactly) {
  // The box is 200 x 50 with insets of 10: inner 180 x 30.
  struct Case {
    SInt32 mode;
    double need;   // inner height the text needs
  } cases[] = {{3, 20}, {1, 20}, {3, 100}, {1, 250}, {3, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.need));
    SetUp();  // a fresh document
    const RectD before = ItemOf(kText).bounds;
    gArea = c.need * 180.0;
    mView->Fit(c.mode, false);
    const RectD after = ItemOf(kText).bounds;
    EXPECT_NEAR(c.need + 20.0, after.Height(), 1e-3);
    EXPECT_EQ(before.Width(), after.Width());
    EXPECT_EQ(before.left, after.left);
    if (c.mode == 3) EXPECT_NEAR(before.top, after.top, 1e-3);
    else EXPECT_NEAR(before.bottom, after.bottom, 1e-3);
    TearDown();
  }
}

TEST_F(FitTest, WidthModesEndWithinHalfAPoint) {
  // The text needs 180 x 30 of inner area at the box's height: 5400 square
  // points, fitting in an inner width of 180 at 30 high.  Start wider.
  for (SInt32 mode : {2, 4}) {
    SCOPED_TRACE(mode);
    SetUp();  // a fresh document
    const RectD before = ItemOf(kText).bounds;
    gArea = 30.0 * 120.0;   // fits at an inner width of 120 and more
    mView->Fit(mode, false);
    const RectD after = ItemOf(kText).bounds;
    const double innerWidth = after.Width() - 20.0;
    EXPECT_GE(innerWidth, 120.0 - 1e-6);
    EXPECT_LE(innerWidth, 120.5 + 1e-6);
    EXPECT_EQ(before.Height(), after.Height());
    if (mode == 4) EXPECT_NEAR(before.left, after.left, 1e-3);
    else EXPECT_NEAR(before.right, after.right, 1e-3);
    TearDown();
  }
}

TEST_F(FitTest, EveryModeEndsAndStaysOnThePage) {
  // Modes without a resize end and leave the box as it was.
  for (SInt32 mode : {0, 5, -1, 99}) {
    gArea = 1000.0 * 180.0;
    const RectD before = ItemOf(kText).bounds;
    mView->Fit(mode, false);
    EXPECT_EQ(before.Height(), ItemOf(kText).bounds.Height()) << mode;
    EXPECT_EQ(before.top, ItemOf(kText).bounds.top) << mode;
  }
  // Text that cannot fit on the 200-point page: the box grows to the
  // page's bottom edge (within half a point) and no further.
  gArea = 1000.0 * 180.0;
  mView->Fit(3, true);
  const RectD after = ItemOf(kText).bounds;
  EXPECT_LE(after.bottom, 200.0 + 0.5 + 1e-6);
  EXPECT_GE(after.bottom, 200.0 - 0.25);
  EXPECT_NEAR(70.0, after.top, 1e-3);
}

}  // namespace
}  // namespace moduletest

namespace moduletest {
namespace {

TEST_F(TextAttributesTest, SavedSelectionComesBack) {
  Select(2, 7);
  {
    CZVGSaveTextSelection saved(kText);
    EXPECT_EQ(2, saved.Start());
    EXPECT_EQ(7, saved.End());
    // Cleared with redraw, then set back without.
    const auto sets = Lines("getsettext.10");
    ASSERT_EQ(2u, sets.size());
    EXPECT_NE(std::string::npos, sets[0].find("(ptr, 0, 0, 1)"));
    EXPECT_NE(std::string::npos, sets[1].find("(ptr, 2, 7, 0)"));
    saved.Set(4, 5, true);
    EXPECT_EQ(4, StoryOf().selStart);
    EXPECT_EQ(2, saved.Start());
  }
  EXPECT_EQ(2, StoryOf().selStart);
  EXPECT_EQ(7, StoryOf().selEnd);
  // A box that is not a text box: nothing is asked or changed.
  live.host.Trace().Clear();
  {
    CZVGSaveTextSelection none(kPicture);
    EXPECT_EQ(0, none.Start());
  }
  EXPECT_EQ(0u, Lines("getsettext.10").size());
}

}  // namespace
}  // namespace moduletest
