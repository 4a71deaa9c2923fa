// The slider bar: the mapping of values to positions, limits, constrained
// neighbours, the drag and its messages, the parameter errors and the look
// of a slider.  Expected positions and values are worked out by hand from
// the mapping: position = first + trunc(steps x (v - min) / values + 0.5)
// and value = min + trunc(values x (p - first) / steps + 0.5), where the
// range holds `values` values and the positions `steps` steps.
#include <functional>
#include <string>
#include <vector>

#include "ItemsFixture.h"
#include "dialogs/CSliderBar.h"
#include "foundation/CException.h"

namespace {

using itemtest::Log;

class SliderBarTest : public itemtest::ItemsTest {
protected:
  // A bar whose slider area is 100 points wide (positions 0 to 99), with
  // ticks so that the area is 5 points lower than the bounds: bounds
  // (top 20, left 10, bottom 40, right 120), area left 15, triangles from
  // y 27 to 33.
  CSliderBar* HundredPointBar(SInt32 ticks = 2, SInt32 minimum = 0, SInt32 maximum = 100) {
    return Add<CSliderBar>(1, CRect(20, 10, 40, 120), ticks, minimum, maximum);
  }
  // Feeds the tracker a mouse record at the local point (window content
  // starts at global (100, 100)) and hands it to the bar.
  static bool Send(CSliderBar* bar, CTrackerRef& t, EventKind what, SInt32 localH, SInt32 localV) {
    Feed(t, what, SInt16(localH + 100), SInt16(localV + 100));
    return bar->Track(t);
  }
  // The local x of a position on the hundred-point bar.
  static SInt16 X(SInt32 position) { return SInt16(15 + position); }
};

TEST_F(SliderBarTest, ValuesAndPositionsMapByCountsOfSteps) {
  auto* bar = HundredPointBar();
  CSliderControl* s = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 0));
  struct Case {
    SInt32 value;
    SInt32 position;
  };
  // 100 positions, 101 values: trunc(100 v / 101 + 0.5).
  const Case toPosition[] = {
      {50, 50},   // 49.50 + 0.5
      {1, 1},     // 0.99 + 0.5
      {99, 98},   // 98.02 + 0.5
      {0, 0},     // the minimum is the first position
      {100, 99},  // the maximum is the last
      {-7, 0},    // below the range
      {250, 99},  // above it
  };
  for (const Case& c : toPosition)
    EXPECT_EQ(s->ValueToPosition(c.value), c.position) << "value " << c.value;
  // trunc(101 p / 100 + 0.5).
  const Case toValue[] = {
      {100, 99},  // the last position is the maximum
      {1, 1},     // 1.01 + 0.5
      {51, 50},   // 50.5 + 0.5
      {61, 60},   // 60.6 + 0.5
      {0, 0},
  };
  for (const Case& c : toValue)
    EXPECT_EQ(s->PositionToValue(c.position), c.value) << "position " << c.position;

  s->SetValue(50);
  EXPECT_EQ(s->GetPosition(), 50);
  s->SetPosition(99);
  EXPECT_EQ(s->GetValue(), 100);
  s->SetPosition(1);
  EXPECT_EQ(s->GetValue(), 1);
}

TEST_F(SliderBarTest, BarOfWidth111WithTwoTicksHasOneValuePerPosition) {
  auto* bar = Add<CSliderBar>(1, CRect(20, 10, 40, 121), 2);
  SInt32 minimum = -1, maximum = -1;
  bar->GetRange(minimum, maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 100);
  // With ticks the area is 5 points lower than the bounds and 5 points
  // narrower on each side: 101 points, positions 0 to 100.
  CRect area;
  bar->GetSliderBarBounds(area);
  EXPECT_EQ(area, CRect(25, 15, 45, 116));
}

TEST_F(SliderBarTest, SingleValueRangeSitsAtTheFirstPosition) {
  auto* bar = HundredPointBar(2, 5, 5);
  CSliderControl* s = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 9));
  EXPECT_EQ(s->GetValue(), 5);
  EXPECT_EQ(s->GetPosition(), 0);
  for (SInt32 p : {0, 1, 50, 98, 99}) EXPECT_EQ(s->PositionToValue(p), 5) << p;
}

TEST_F(SliderBarTest, LimitsPullValuesBackAndStopTheDrag) {
  auto* bar = HundredPointBar();
  CSliderControl* s = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 10));
  s->SetLowerLimit(20);
  EXPECT_EQ(s->GetValue(), 20);
  s->SetUpperLimit(80);
  s->SetValue(95);
  EXPECT_EQ(s->GetValue(), 80);
  // Limits never leave the range.
  s->SetLowerLimit(-40);
  EXPECT_EQ(s->GetLowerLimit(), 0);
  s->SetLowerLimit(20);

  // Dragged to the far right, the slider stops at the upper limit's
  // position, trunc(100 x 80 / 101 + 0.5) = 79; to the far left at the
  // lower limit's, trunc(100 x 20 / 101 + 0.5) = 20.
  s->SetValue(50);
  CTrackerRef t;
  EXPECT_TRUE(Send(bar, t, mouseDown, X(50), 30));
  EXPECT_TRUE(Send(bar, t, mouseDown, 190, 30));
  EXPECT_EQ(s->GetPosition(), 79);
  EXPECT_EQ(s->GetValue(), 80);
  EXPECT_TRUE(Send(bar, t, mouseDown, 1, 30));
  EXPECT_EQ(s->GetPosition(), 20);
  EXPECT_EQ(s->GetValue(), 20);
  EXPECT_TRUE(Send(bar, t, mouseUp, 1, 30));
}

TEST_F(SliderBarTest, DragThatStaysPutSendsOnlyTheRelease) {
  auto* bar = HundredPointBar();
  CSliderControl* s = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 50));
  Log log;
  bar->AddListener(&log);
  CTrackerRef t;
  // On the slider's own position; then down one point (same position).
  EXPECT_TRUE(Send(bar, t, mouseDown, X(50), 30));
  EXPECT_EQ(bar->GetTrackSlider(), 0);
  EXPECT_TRUE(Send(bar, t, mouseDown, X(50), 31));
  EXPECT_TRUE(Send(bar, t, mouseUp, X(50), 31));
  EXPECT_EQ(log.messages, std::vector<SInt32>{1001});
  EXPECT_EQ(log.parameters.front(), static_cast<void*>(bar));
  EXPECT_EQ(bar->GetTrackSlider(), -1);
  EXPECT_EQ(s->GetValue(), 50);

  // Moving to position 60 gives value trunc(101 x 60 / 100 + 0.5) = 61,
  // whose position is trunc(100 x 61 / 101 + 0.5) = 60: one 1000, then
  // the release.
  log.messages.clear();
  CTrackerRef u;
  Send(bar, u, mouseDown, X(50), 30);
  Send(bar, u, mouseDown, X(60), 30);
  // Position 61: value trunc(101 x 61 / 100 + 0.5) = 62, whose position is
  // trunc(100 x 62 / 101 + 0.5) = 61.
  Send(bar, u, mouseDown, X(61), 30);
  Send(bar, u, mouseUp, X(61), 30);
  EXPECT_EQ(log.messages, (std::vector<SInt32>{1000, 1000, 1001}));
  EXPECT_EQ(s->GetValue(), 62);
  EXPECT_EQ(s->GetPosition(), 61);

  // Changes made by calls broadcast nothing.
  log.messages.clear();
  s->SetValue(10);
  bar->SetRange(0, 50);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(SliderBarTest, ClickPicksTheSliderUnderItOrTheNearestOne) {
  auto* bar = HundredPointBar();
  bar->AddSlider(CSliderControl::kControlShadeSolid, 20);  // position 20
  bar->AddSlider(CSliderControl::kControlShadeSolid, 61);  // position 60
  ASSERT_EQ(bar->GetSliderControl(0)->GetPosition(), 20);
  ASSERT_EQ(bar->GetSliderControl(1)->GetPosition(), 60);
  // Above the triangles (y 21): by position.  40 is as near to both: the
  // earlier one; 41 is nearer the second.
  EXPECT_EQ(bar->GetSliderFromPoint(CPoint(X(40), 21)), 0);
  EXPECT_EQ(bar->GetSliderFromPoint(CPoint(X(41), 21)), 1);
  // Inside the second triangle (x 70 to 81, y 27 to 33).
  EXPECT_EQ(bar->GetSliderFromPoint(CPoint(X(56), 30)), 1);
  // Positions from points are held inside the area.
  EXPECT_EQ(bar->GetPositionFromPoint(CPoint(0, 30)), 0);
  EXPECT_EQ(bar->GetPositionFromPoint(CPoint(300, 30)), 99);
}

TEST_F(SliderBarTest, BarWithoutSlidersIgnoresTheMouse) {
  auto* bar = HundredPointBar();
  Log log;
  bar->AddListener(&log);
  CTrackerRef t;
  EXPECT_FALSE(Send(bar, t, mouseDown, 50, 30));
  EXPECT_FALSE(Send(bar, t, mouseDown, 60, 30));
  EXPECT_EQ(bar->GetSliderFromPoint(CPoint(50, 30)), -1);
  // A press outside the bounds is not taken either.
  bar->AddSlider(CSliderControl::kControlShadeSolid, 50);
  CTrackerRef u;
  EXPECT_FALSE(Send(bar, u, mouseDown, 50, 80));
  // Nor anything by a disabled bar.
  bar->Enable(0);
  CTrackerRef v;
  EXPECT_FALSE(Send(bar, v, mouseDown, X(50), 30));
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(SliderBarTest, HeldSliderStaysBetweenItsNeighbours) {
  auto* bar = HundredPointBar();
  bar->AddSlider(CSliderControl::kControlShadeSolid, 20);  // position 20
  CSliderControl* m = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 50));
  bar->AddSlider(CSliderControl::kControlShadeSolid, 80);  // position 79
  m->ConstrainToSurroundingSliders(0, 2, true);
  ASSERT_TRUE(m->IsConstrainedBySurroundingSliders());
  // Between its neighbours the slider's range spans positions 20 to 79:
  // 20 + trunc(60 x 50 / 101 + 0.5) = 50.
  m->SetValue(50);
  EXPECT_EQ(m->GetPosition(), 50);
  EXPECT_EQ(m->GetLowerPosition(), 20);
  EXPECT_EQ(m->GetUpperPosition(), 79);

  CTrackerRef t;
  Send(bar, t, mouseDown, X(50), 30);
  ASSERT_EQ(bar->GetTrackSlider(), 1);
  Send(bar, t, mouseDown, 195, 30);  // far beyond the right neighbour
  EXPECT_EQ(m->GetPosition(), 79);
  EXPECT_EQ(m->GetValue(), 100);
  Send(bar, t, mouseDown, 1, 30);  // far beyond the left one
  EXPECT_EQ(m->GetPosition(), 20);
  EXPECT_EQ(m->GetValue(), 0);
  Send(bar, t, mouseUp, 1, 30);

  // Unconstrained again, its neighbours are the nearest sliders by
  // position and its positions the whole area.
  m->ConstrainToSurroundingSliders(0, 7, true);
  EXPECT_FALSE(m->IsConstrainedBySurroundingSliders());
  EXPECT_EQ(m->GetUpperPosition(), 99);
}

// Four sliders, the middle two each held between its neighbours; each
// middle one in turn is dragged past the other, point by point.
TEST_F(SliderBarTest, TwoHeldSlidersNeverPassEachOther) {
  for (const bool dragFirst : {true, false}) {
    SCOPED_TRACE(dragFirst ? "first dragged right" : "second dragged left");
    auto* bar = Add<CSliderBar>(dragFirst ? 1 : 2, CRect(20, 10, 40, 120), 2, 0, 100);
    bar->AddSlider(CSliderControl::kControlShadeSolid, 0);
    CSliderControl* a = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 30));
    CSliderControl* b = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 60));
    bar->AddSlider(CSliderControl::kControlShadeSolid, 100);
    a->ConstrainToSurroundingSliders(0, 2, true);
    b->ConstrainToSurroundingSliders(1, 3, true);
    a->SetValue(a->GetValue());
    b->SetValue(b->GetValue());
    auto ordered = [&]() {
      SInt32 previous = -1;
      for (SInt32 i = 0; i < bar->GetSliderCount(); ++i) {
        const SInt32 p = bar->GetSliderControl(i)->GetPosition();
        if (p < previous) return false;
        previous = p;
      }
      return true;
    };
    ASSERT_TRUE(ordered());
    // Apart at the start: a pressed on its triangle is a, b on its is b.
    ASSERT_GT(b->GetPosition() - a->GetPosition(), 11);
    CSliderControl* dragged = dragFirst ? a : b;
    CTrackerRef t;
    SInt32 h = X(dragged->GetPosition());
    Send(bar, t, mouseDown, h, 30);
    ASSERT_EQ(bar->GetTrackSlider(), dragFirst ? 1 : 2);
    for (SInt32 step = 0; step < 30; ++step) {
      h += dragFirst ? 7 : -7;
      Send(bar, t, mouseDown, h, 30);
      EXPECT_TRUE(ordered()) << "dragged to " << h;
      EXPECT_LE(a->GetPosition(), b->GetPosition()) << "dragged to " << h;
    }
    Send(bar, t, mouseUp, h, 30);
    EXPECT_TRUE(ordered());
  }
}

TEST_F(SliderBarTest, DeletedNeighbourIsForgotten) {
  auto* bar = HundredPointBar();
  bar->AddSlider(CSliderControl::kControlShadeSolid, 20);
  CSliderControl* m = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 50));
  bar->AddSlider(CSliderControl::kControlShadeSolid, 80);
  m->ConstrainToSurroundingSliders(0, 2, true);
  bar->DeleteSlider(2);
  ASSERT_EQ(bar->GetSliderCount(), 2);
  // The slider's next neighbour is gone: its last position is the area's.
  EXPECT_EQ(m->GetUpperPosition(), 99);
  EXPECT_EQ(m->GetNextSlider(), m);
  m->SetValue(100);
  EXPECT_EQ(m->GetPosition(), 99);
  EXPECT_EQ(bar->GetSliderIndex(m), 1);
}

TEST_F(SliderBarTest, RangeOfAHiddenBarReachesOnlyNewSliders) {
  auto* bar = HundredPointBar();
  CSliderControl* old = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 90));
  bar->Hide();
  bar->SetRange(0, 50);
  SInt32 minimum = 0, maximum = 0;
  old->GetRange(minimum, maximum);
  EXPECT_EQ(maximum, 100);
  EXPECT_EQ(old->GetValue(), 90);
  CSliderControl* added = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 90));
  added->GetRange(minimum, maximum);
  EXPECT_EQ(maximum, 50);
  EXPECT_EQ(added->GetValue(), 50);

  // Shown, the range reaches every slider: 90 is brought to 50, the last
  // position.
  bar->Show();
  bar->SetRange(0, 50);
  old->GetRange(minimum, maximum);
  EXPECT_EQ(maximum, 50);
  EXPECT_EQ(old->GetValue(), 50);
  EXPECT_EQ(old->GetPosition(), 99);
}

TEST_F(SliderBarTest, ParameterErrorsThrowMinus50AndChangeNothing) {
  auto* bar = HundredPointBar();
  CSliderControl* s = bar->GetSliderControl(bar->AddSlider(CSliderControl::kControlShadeSolid, 40));
  CSliderBar other(mDialog.get(), CRect(60, 10, 80, 120), 2, 0, 100);
  const SInt32 foreign = other.AddSlider(CSliderControl::kControlShadeSolid, 10);
  CSliderControl* stranger = other.GetSliderControl(foreign);

  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"CSliderControl::CSliderControl - Invalid parameter",
       [] { CSliderControl(nullptr, 0, CSliderControl::kControlShadeSolid); }},
      {"CSliderControl::SetRange - Going from greater to less is not supported.",
       [&] { s->SetRange(10, 9); }},
      {"CSliderControl::SetRange - Going from greater to less is not supported.",
       [&] { bar->SetRange(10, 9); }},
      {"CSliderBar::GetSliderControl - The index is out of range.",
       [&] { bar->GetSliderControl(1); }},
      {"CSliderBar::GetSliderControl - The index is out of range.",
       [&] { bar->GetSliderControl(-1); }},
      {"CSliderBar::GetSliderIndex - The slider is not in the slider bar.",
       [&] { bar->GetSliderIndex(stranger); }},
      {"CSliderBar::DeleteSliderControl - The slider is not in the slider bar.",
       [&] { bar->DeleteSliderControl(stranger); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception: " << c.message;
    } catch (const CException& e) {
      EXPECT_EQ(e.error(), -50) << c.message;
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  SInt32 minimum = 0, maximum = 0;
  s->GetRange(minimum, maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 100);
  bar->GetRange(minimum, maximum);
  EXPECT_EQ(maximum, 100);
  EXPECT_EQ(s->GetValue(), 40);
  EXPECT_EQ(bar->GetSliderCount(), 1);
  EXPECT_EQ(other.GetSliderCount(), 1);
}

// The solid slider: six rows from the base, each one shorter at both ends.
// At value 50 on a bar without ticks (bounds left 10, top 20) the triangle
// spans x 60 to 70 and y 22 to 27, the apex at (65, 22).
TEST_F(SliderBarTest, SolidSliderIsSixRowsUpToTheApex) {
  auto* bar = HundredPointBar(0);
  bar->AddSlider(CSliderControl::kControlShadeSolid, 50);
  bar->Draw();
  CSavePort port(mWindow);
  auto dark = [](SInt16 h, SInt16 v) {
    RGBColor c;
    GetCPixel(h, v, &c);
    return c.red < 0x6000 && c.green < 0x6000 && c.blue < 0x6000;
  };
  for (SInt16 k = 0; k < 6; ++k) {
    const SInt16 v = SInt16(27 - k);
    for (SInt16 h = SInt16(60 + k); h <= 70 - k; ++h) EXPECT_TRUE(dark(h, v)) << h << "," << v;
    EXPECT_FALSE(dark(SInt16(59 + k), v)) << "left of row " << v;
    EXPECT_FALSE(dark(SInt16(71 - k), v)) << "right of row " << v;
  }
  EXPECT_FALSE(dark(65, 21));
  EXPECT_FALSE(dark(65, 28));
}

}  // namespace

namespace {

// Hollow, hatched and theme sliders over a grey ground: the outline is three
// 45-degree lines and the base, the hollow one fills four white rows
// inside, the hatched one draws three short strokes.  At value 50 on a bar
// without ticks the triangle is A (60, 27), B (70, 27), apex C (65, 22).
class SliderLookTest : public itemtest::ItemsTest {
protected:
  enum Ink { kDark, kWhite, kGround };
  Ink InkAt(SInt16 h, SInt16 v) {
    CSavePort port(mWindow);
    RGBColor c;
    GetCPixel(h, v, &c);
    if (c.red < 0x6000 && c.green < 0x6000 && c.blue < 0x6000) return kDark;
    if (c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF) return kWhite;
    return kGround;
  }
  void PaintGround() {
    CSavePort port(mWindow);
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    const Rect r{15, 50, 35, 80};
    PaintRect(&r);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
  }
};

TEST_F(SliderLookTest, OutlinedShades) {
  struct Pixel {
    SInt16 h, v;
  };
  // The outline: A to C, C to B, B to A.
  const std::vector<Pixel> outline = {{60, 27}, {61, 26}, {62, 25}, {63, 24}, {64, 23}, {65, 22},
                                      {66, 23}, {67, 24}, {68, 25}, {69, 26}, {70, 27}, {65, 27}};
  // Inside the outline, rows 23 to 26.
  std::vector<Pixel> inside;
  for (SInt16 v = 23; v <= 26; ++v)
    for (SInt16 h = SInt16(60 + (27 - v) + 1); h <= 70 - (27 - v) - 1; ++h) inside.push_back({h, v});
  // The hatched strokes: (63, 26)-(65, 24), (65, 26)-(66, 25), (67, 26).
  const std::vector<Pixel> strokes = {{63, 26}, {64, 25}, {65, 24}, {65, 26}, {66, 25}, {67, 26}};
  auto isStroke = [&](const Pixel& p) {
    for (const Pixel& s : strokes)
      if (s.h == p.h && s.v == p.v) return true;
    return false;
  };

  SInt32 id = 0;
  for (const auto shade : {CSliderControl::kControlShadeHollow, CSliderControl::kControlShadeHatched,
                           CSliderControl::kControlShadeTheme}) {
    SCOPED_TRACE(testing::Message() << "shade " << SInt32(shade));
    auto* bar = Add<CSliderBar>(++id, CRect(20, 10, 40, 120), 0, 0, 100);
    bar->AddSlider(shade, 50);
    PaintGround();
    bar->Draw();
    for (const Pixel& p : outline) EXPECT_EQ(InkAt(p.h, p.v), kDark) << p.h << "," << p.v;
    // The theme's round button fills the inside in its own way; its
    // outline is drawn in the button frame's black.
    for (const Pixel& p : inside) {
      if (shade == CSliderControl::kControlShadeTheme) break;
      const Ink expected = shade == CSliderControl::kControlShadeHollow
                               ? kWhite
                               : (isStroke(p) ? kDark : kGround);
      EXPECT_EQ(InkAt(p.h, p.v), expected) << p.h << "," << p.v;
    }
    // Nothing beside the triangle.
    EXPECT_EQ(InkAt(59, 27), kGround);
    EXPECT_EQ(InkAt(71, 27), kGround);
    EXPECT_EQ(InkAt(65, 21), kGround);
    bar->Hide();
  }
}

// Three ticks on a bar 111 wide (left 10, right 121): at x 14 and 116, and
// between them at 15 + trunc(101 / 2) = 65, each from y 20 down to 25; the
// bar's line at y 25 from x 15 to 115.  Etched: a shadow line, a light one
// beside it.
TEST_F(SliderLookTest, TicksAndLineAreEtched) {
  auto* bar = Add<CSliderBar>(1, CRect(20, 10, 40, 121), 3, 0, 100);
  {
    CSavePort port(mWindow);
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    const Rect r{15, 5, 45, 130};
    PaintRect(&r);
  }
  bar->Draw();
  CSavePort port(mWindow);
  auto level = [](SInt16 h, SInt16 v) {
    RGBColor c;
    GetCPixel(h, v, &c);
    return SInt32(c.red) + c.green + c.blue;
  };
  // The grey as stored in the window, read left of the bar.
  const SInt32 ground = level(7, 22);
  ASSERT_LT(ground, 3 * 0x9000);
  EXPECT_EQ(level(13, 22), ground);
  EXPECT_EQ(level(40, 22), ground);
  for (SInt16 x : {14, 65, 116}) {
    EXPECT_NE(level(x, 22), ground) << "tick at " << x;
    EXPECT_NE(level(SInt16(x + 1), 22), ground) << "light side of " << x;
    EXPECT_LT(level(x, 22), level(SInt16(x + 1), 22)) << "tick at " << x;
  }
  EXPECT_NE(level(50, 25), ground);
  EXPECT_LT(level(50, 25), level(50, 26));
  EXPECT_EQ(level(50, 30), ground);
}

}  // namespace

namespace {

using SliderDeleteTest = itemtest::ItemsTest;

// The slider being dragged is deleted by a listener of its first move: the
// drag ends instead of reaching for a slider that is gone.
TEST_F(SliderDeleteTest, DeletingTheDraggedSliderEndsTheDrag) {
  auto* bar = Add<CSliderBar>(1, CRect(20, 10, 40, 120), 2, 0, 100);
  bar->AddSlider(CSliderControl::kControlShadeSolid, 20);
  bar->AddSlider(CSliderControl::kControlShadeSolid, 50);
  class Deleter : public LListener {
  public:
    explicit Deleter(CSliderBar* bar) : mBar(bar) {}
    void ListenToMessage(SInt32 message, void*) override {
      if (message == 1000 && mBar->GetSliderCount() == 2) mBar->DeleteSlider(1);
    }
    CSliderBar* mBar;
  } deleter(bar);
  bar->AddListener(&deleter);
  CTrackerRef t;
  auto send = [&](EventKind what, SInt16 h) {
    Feed(t, what, SInt16(h + 100), 130);
    return bar->Track(t);
  };
  EXPECT_TRUE(send(mouseDown, 65));  // on the second slider
  EXPECT_TRUE(send(mouseDown, 75));  // moved: the listener deletes it
  ASSERT_EQ(bar->GetSliderCount(), 1);
  EXPECT_EQ(bar->GetTrackSlider(), -1);
  EXPECT_FALSE(send(mouseDown, 85));
  EXPECT_EQ(bar->GetSliderControl(0)->GetValue(), 20);
  EXPECT_TRUE(send(mouseUp, 85));
  bar->RemoveListener(&deleter);
}

}  // namespace
