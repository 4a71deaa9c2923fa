// Radio groups, picture radios, frames with their titles, and lines.
#include "dialogs/CFrame.h"
#include "ItemsFixture.h"
#include "dialogs/CRadioButtons.h"
#include "foundation/CException.h"

namespace {

using itemtest::Log;
using RadioTest = itemtest::ItemsTest;
using FrameTest = itemtest::ItemsTest;

// A radio with a value and no control.
class PlainRadio : public CDialogItemRef {
public:
  explicit PlainRadio(CDialogRef* dialog) : CDialogItemRef(dialog, CRect(0, 0, 10, 10), "") {}
};

TEST_F(RadioTest, GroupKeepsExactlyOneRadioOn) {
  auto* a = Add<PlainRadio>(1);
  auto* b = Add<PlainRadio>(2);
  auto* c = Add<PlainRadio>(3);
  CRadioGroup group;
  group.AddRadio(a);
  group.AddRadio(b);
  group.AddRadio(c);
  EXPECT_EQ(a->GetValue(), 1);
  EXPECT_EQ(b->GetValue(), 0);
  EXPECT_EQ(c->GetValue(), 0);
  EXPECT_EQ(group.GetCurrentRadioID(), 1);
  auto* d = Add<PlainRadio>(4);
  d->SetValue(1);
  group.AddRadio(d);
  EXPECT_EQ(a->GetValue(), 0);
  EXPECT_EQ(group.GetCurrentRadioID(), 4);
  EXPECT_EQ(group.GetCount(), 4);
  // A radio's own broadcast moves the choice.
  b->BroadcastMessage(1000, b);
  EXPECT_EQ(b->GetValue(), 1);
  EXPECT_EQ(d->GetValue(), 0);
  // Choosing by id broadcasts from the chosen radio; choosing the current
  // one again broadcasts nothing.
  Log log;
  c->AddListener(&log);
  group.SetCurrentRadioID(3);
  EXPECT_EQ(c->GetValue(), 1);
  EXPECT_EQ(b->GetValue(), 0);
  EXPECT_EQ(log.messages.size(), 1u);
  group.SetCurrentRadioID(3);
  EXPECT_EQ(log.messages.size(), 1u);
  // An id no radio has turns every radio off and keeps the current one.
  group.SetCurrentRadioID(99);
  for (CDialogItemRef* r : {static_cast<CDialogItemRef*>(a), static_cast<CDialogItemRef*>(b),
                            static_cast<CDialogItemRef*>(c), static_cast<CDialogItemRef*>(d)})
    EXPECT_EQ(r->GetValue(), 0);
  EXPECT_EQ(group.GetCurrentRadioID(), 3);
  try {
    group.ListenToMessage(1000, nullptr);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Radio Button not found.");
  }
}

TEST_F(RadioTest, PictureRadioWithoutControlRestoresItsValueWhenReleasedOutside) {
  auto* radio = Add<CPictureRadioButton>(1, CRect(20, 20, 44, 44), -16480);
  ASSERT_EQ(radio->GetControl(), nullptr);
  Log log;
  radio->AddListener(&log);
  CTrackerRef t;
  Feed(t, mouseDown, 130, 130);
  EXPECT_TRUE(radio->Track(t));
  EXPECT_EQ(radio->GetValue(), 1);
  Feed(t, mouseDown, 190, 190);  // dragged out
  EXPECT_TRUE(radio->Track(t));
  EXPECT_EQ(radio->GetValue(), 0);
  Feed(t, mouseUp, 190, 190);
  EXPECT_FALSE(radio->Track(t));
  EXPECT_EQ(radio->GetValue(), 0);
  EXPECT_TRUE(log.messages.empty());
  // Pressed and released inside: on, reported once.
  Feed(t, mouseDown, 130, 130);
  radio->Track(t);
  Feed(t, mouseUp, 130, 130);
  EXPECT_TRUE(radio->Track(t));
  EXPECT_EQ(radio->GetValue(), 1);
  EXPECT_EQ(log.messages.size(), 1u);
  // A click on a radio that is on changes nothing and reports nothing.
  Feed(t, mouseDown, 130, 130);
  EXPECT_TRUE(radio->Track(t));
  Feed(t, mouseUp, 130, 130);
  EXPECT_FALSE(radio->Track(t));
  EXPECT_EQ(radio->GetValue(), 1);
  EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(FrameTest, TitleKnockOutStandsAcrossTheTopEdge) {
  auto* bare = Add<CFrame>(1, CRect(40, 20, 160, 280), kYORMFramePrimaryGroup, std::string());
  CRect knockOut;
  bare->GetKnockOutArea(knockOut);
  EXPECT_TRUE(knockOut.IsEmpty());

  auto* titled = Add<CFrame>(2, CRect(40, 20, 160, 280), kYORMFramePrimaryGroup, std::string("Size"));
  titled->GetKnockOutArea(knockOut);
  // Height h = ascent + descent of the system font; width of "Size".
  CDrawer drawer(GetWindowPort(mWindow));
  drawer.SaveGraphicState();
  drawer.SetFont(kYORMSystemFont);
  YORMFontInfo info;
  drawer.GetFontInfo(&info);
  const SInt32 h = SInt32(info.ascent + info.descent);
  const SInt32 w = drawer.GetTextWidth(std::string("Size"));
  drawer.RestoreGraphicState();
  EXPECT_EQ(knockOut, CRect(40 - (h >> 1), 20 + 5 - 2, 40 - (h >> 1) + h, 20 + 5 + w + 2));
  // A wider title area reaches further right; a narrower one changes nothing.
  titled->SetTitleArea(CRect(30, 25, 50, 200));
  titled->GetKnockOutArea(knockOut);
  EXPECT_EQ(knockOut.right, 200);
  titled->SetTitleArea(CRect(30, 25, 50, 30));
  titled->GetKnockOutArea(knockOut);
  EXPECT_EQ(knockOut.right, 20 + 5 + w + 2);
  // Moving moves a title area along; an empty one stays empty.
  titled->SetTitleArea(CRect(30, 25, 50, 200));
  titled->Move(10, 5);
  EXPECT_EQ(titled->GetTitleArea(), CRect(35, 35, 55, 210));
  bare->Move(10, 5);
  EXPECT_TRUE(bare->GetTitleArea().IsEmpty());
  // An alternate control title: that item's bounds, 2 wider on each side.
  auto* box = Add<CTextCheckBox>(3, CRect(32, 30, 48, 120), std::string("Use"), false);
  (void)box;
  bare->SetAlternateControlTitle(3);
  bare->GetKnockOutArea(knockOut);
  EXPECT_EQ(knockOut, CRect(32, 28, 48, 122));
}

TEST_F(FrameTest, FrameDrawsItsStyleOutsideTheTitle) {
  auto* frame = Add<CFrame>(1, CRect(40, 20, 160, 280), kYORMFramePlain, std::string("Size"));
  frame->Draw();
  CRect knockOut;
  frame->GetKnockOutArea(knockOut);
  CSavePort port(mWindow);
  RGBColor c;
  // The left edge is drawn; the top edge under the title is not.
  GetCPixel(20, 100, &c);
  EXPECT_EQ(c.red >> 8, 0);
  GetCPixel(SInt16(knockOut.right - 1), 40, &c);
  EXPECT_NE(c.red >> 8, 0);
  GetCPixel(SInt16(knockOut.right + 3), 40, &c);
  EXPECT_EQ(c.red >> 8, 0);
}

TEST_F(FrameTest, DisabledPlainLineIsDrawnInTheShadowColour) {
  auto* line = Add<CLine>(1, CRect(100, 20, 101, 280), kYORMPlainLine);
  line->Enable(0);
  line->Draw();
  CSavePort port(mWindow);
  RGBColor c;
  // The shadow grey, where an enabled plain line draws black.
  GetCPixel(150, 100, &c);
  EXPECT_GT(c.red >> 8, 0x40);
  EXPECT_EQ(c.red >> 8, c.green >> 8);
  EXPECT_EQ(c.red >> 8, c.blue >> 8);
  auto* enabled = Add<CLine>(3, CRect(110, 20, 111, 280), kYORMPlainLine);
  enabled->Draw();
  GetCPixel(150, 110, &c);
  EXPECT_EQ(c.red >> 8, 0);
  // A separator keeps its etched style, and must be one unit high.
  auto* separator = Add<CSeparatorLine>(2, CRect(120, 20, 121, 280));
  separator->SetLineStyle(kYORMPlainLine);
  EXPECT_EQ(separator->GetLineStyle(), kYORMEtchedLine);
  EXPECT_THROW(CSeparatorLine(mDialog.get(), CRect(120, 20, 125, 280)), CException);
}

}  // namespace
