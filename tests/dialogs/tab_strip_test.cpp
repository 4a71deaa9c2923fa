// The tab strip: layout of the tabs, selection by clicks, presses refused by
// the current tab, and tabs dragged between windows through the Drag
// Manager with a scripted mouse.
#include <cstdio>

#include "TabFixture.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing_events.h"

namespace dlgtest {
namespace {

class TabStripTest : public TabTest {
protected:
  // A visible tabbed boss whose content's top-left corner is (left, top).
  template <class Boss = PaletteBoss>
  Boss* Place(const std::vector<UInt32>& tabs, SInt16 left, SInt16 top) {
    auto* boss = OpenTabs<Boss>(tabs);
    boss->Move(left, top);
    boss->Show();
    return boss;
  }
  static CRect TabBounds(CTabDock* dock, SInt32 i) {
    CRect r;
    dock->GetTabInfo(i).mShape->GetBoundsRect(r);
    return r;
  }
  // The global centre of tab i's visible part.
  static Point TabCentre(CTabbedDialogBoss* boss, SInt32 i) {
    CRect r;
    boss->GetTabDock()->GetTabInfo(i).mVisible->GetBoundsRect(r);
    CPoint p(r.left + 4, (r.top + r.bottom) / 2);
    boss->GetTabDock()->LocalToScreenPoint(p);
    return Point{SInt16(p.y), SInt16(p.x)};
  }
  static EventRecord Down(Point where, UInt16 modifiers = 0) {
    EventRecord e{};
    e.what = mouseDown;
    e.where = where;
    e.when = TickCount();
    e.modifiers = modifiers;
    return e;
  }
  // Presses the strip at `where` with the button held (the script plays
  // the rest).
  static bool Press(CTabbedDialogBoss* boss, Point where) {
    tbtest::SetMouse(where.h, where.v);
    tbtest::SetButton(true);
    CTrackerRef tracker(Down(where));
    return boss->GetTabDock()->Track(tracker);
  }
};

// Titles that fit: every tab is built 5 from the strip's left and then, but
// the first, shifted by its left neighbour's right edge less (overlap 0 +
// margin 5).  The strip's left is -1, so neighbours share one column.
TEST_F(TabStripTest, TabsThatFitFollowEachOther) {
  auto* boss = OpenTabs({'tabA', 'tabB', 'tabC'});
  boss->Size(500, 200);
  CTabDock* dock = boss->GetTabDock();
  const CRect strip = dock->GetBounds();
  EXPECT_EQ(strip.left, -1);
  EXPECT_EQ(TabBounds(dock, 0).left, strip.left + 5);
  for (SInt32 i = 1; i < 3; ++i)
    EXPECT_EQ(TabBounds(dock, i).left, (strip.left + 5) + (TabBounds(dock, i - 1).right - (0 + 5))) << i;
  for (SInt32 i = 1; i < 3; ++i) EXPECT_EQ(TabBounds(dock, i).left, TabBounds(dock, i - 1).right - 1) << i;
  for (SInt32 i = 0; i < 3; ++i) {
    EXPECT_EQ(TabBounds(dock, i).bottom, strip.bottom);
    EXPECT_EQ(TabBounds(dock, i).Height(), dock->GetTabHeight());
  }
  // The selected tab (0) is whole; its right neighbour loses what 0 covers.
  CRect visible;
  dock->GetTabInfo(0).mVisible->GetBoundsRect(visible);
  EXPECT_EQ(visible, TabBounds(dock, 0));
  CRegion overlap(*dock->GetTabInfo(1).mVisible);
  overlap &= *dock->GetTabInfo(0).mShape;
  EXPECT_TRUE(overlap.IsEmpty());
}

// Tabs that do not fit overlap by the excess over the unselected widths
// shared among count - 1 gaps, and by at least 5.
TEST_F(TabStripTest, TabsThatDoNotFitOverlap) {
  auto* boss = OpenTabs({'tabA', 'tabB', 'tabC'});
  CTabDock* dock = boss->GetTabDock();
  for (int i = 0; i < 2; ++i) dock->AddTab("A much longer title " + std::to_string(i));
  dock->SetValue(0);
  std::vector<SInt32> widths;
  for (SInt32 i = 0; i < dock->GetTabCount(); ++i) widths.push_back(SInt32(TabBounds(dock, i).Width()));
  SInt32 others = 0;
  for (size_t i = 1; i < widths.size(); ++i) others += widths[i];
  for (const SInt32 excess : {60, 10}) {
    // A strip whose room left after the selected tab and both margins is
    // the other tabs' widths less the excess.
    const SInt32 room = others - excess;
    const SInt32 stripWidth = room + widths[0] + 5 + 5;
    dock->Size(stripWidth, SInt32(dock->GetBounds().Height()));
    const SInt32 overlap = std::max(excess / 4, 5);  // 60 / 4 = 15; 10 / 4 = 2 becomes 5
    const double built = dock->GetBounds().left + 5;
    for (SInt32 i = 1; i < dock->GetTabCount(); ++i)
      EXPECT_EQ(TabBounds(dock, i).left, built + TabBounds(dock, i - 1).right - (overlap + 5))
          << excess << " tab " << i;
    // Overlapped so, the tabs end within the strip, short of its right
    // margin by no more than what the whole-number division dropped.
    const double end = TabBounds(dock, dock->GetTabCount() - 1).right;
    EXPECT_LE(end, dock->GetBounds().right - 5) << excess;
    if (excess / 4 > 4) {
      EXPECT_GE(end, dock->GetBounds().right - 5 - 4 - 4) << excess;
    }
  }
}

// The classic look (before Mac OS X): a strip 17 high, slanted tabs that
// overlap by 5 even when they fit, drawn with a look of the strip's own.
TEST_F(TabStripTest, TheClassicLookOverlapsByFive) {
  tbtest::SetGestaltAnswer('sysv', 0x0922);
  auto* boss = Place({'tabA', 'tabB', 'tabC'}, 80, 90);
  boss->Size(500, 200);
  CTabDock* dock = boss->GetTabDock();
  EXPECT_EQ(dock->GetBounds().bottom, 17);
  // Built 5 from the strip's left (-1), each shifted by its neighbour's
  // right edge less (overlap 5 + margin 5).
  for (SInt32 i = 1; i < 3; ++i)
    EXPECT_EQ(TabBounds(dock, i).left, (dock->GetBounds().left + 5) + TabBounds(dock, i - 1).right - 10) << i;
  // The right edge slants: the top-right corner is a tab height short of
  // the bottom-right one.
  const CRect r = TabBounds(dock, 0);
  EXPECT_TRUE(dock->GetTabInfo(0).mShape->Contains(CPoint(r.right - 2, r.bottom - 1)));
  EXPECT_FALSE(dock->GetTabInfo(0).mShape->Contains(CPoint(r.right - 2, r.top)));
  {
    CSavePort port(boss->GetWindowRef());
    boss->Draw();
  }
  const std::string path = testing::TempDir() + "tab_strip_classic.png";
  EXPECT_EQ(WriteWindowPNG(boss->GetWindowRef(), path.c_str()), noErr);
}

TEST_F(TabStripTest, RemovingTabsKeepsTheSelection) {
  auto* boss = OpenTabs({'tabA'});
  CTabDock* dock = boss->GetTabDock();
  dock->AddTab("x");
  dock->AddTab("y");
  dock->AddTab("z");
  EXPECT_EQ(dock->GetValue(), 3);  // a new tab is selected
  dock->SetValue(2);
  dock->RemoveTab(0);  // left of the selected one
  EXPECT_EQ(dock->GetValue(), 1);
  EXPECT_EQ(dock->GetTabTitle(1), "y");
  dock->RemoveTab(2);  // right of it
  EXPECT_EQ(dock->GetValue(), 1);
  dock->RemoveTab(1);  // the selected last tab: the new last one
  EXPECT_EQ(dock->GetValue(), 0);
  dock->RemoveTab(0);
  EXPECT_EQ(dock->GetValue(), -1);
  dock->SetTabTitle(0, "none");
  EXPECT_EQ(dock->GetTabTitle(0), "");
}

// A click on another tab selects it and the boss shows it; a click the
// current tab refuses changes nothing and sends nothing.
TEST_F(TabStripTest, ClicksSelectTabsUnlessTheCurrentTabRefuses) {
  auto* boss = Place({'tabA', 'tabB', 'tabC'}, 200, 150);
  MessageLog log;
  boss->GetTabDock()->AddListener(&log);
  const Point b = TabCentre(boss, 1);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(Press(boss, b));
  EXPECT_EQ(boss->GetTabDock()->GetValue(), 1);
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabB'));
  EXPECT_EQ(log.messages, (std::vector<SInt32>{4071}));
  EXPECT_EQ(boss->hooks, (std::vector<std::string>{"current tabB"}));

  TabB::sAllowLeave = false;
  log.messages.clear();
  tbtest::ScriptMouseUp();
  EXPECT_FALSE(Press(boss, TabCentre(boss, 2)));
  EXPECT_EQ(boss->GetTabDock()->GetValue(), 1);
  EXPECT_TRUE(log.messages.empty());
  // Off every tab: not the strip's.
  CPoint outside(boss->GetTabDock()->GetBounds().right - 2, 5);
  boss->GetTabDock()->LocalToScreenPoint(outside);
  EXPECT_FALSE(Press(boss, Point{SInt16(outside.y), SInt16(outside.x)}));
}

// Without tearing off, a press is tracked like a button: released outside
// the tab it changes nothing; the strip refuses dropped tabs too.
TEST_F(TabStripTest, WithoutTearOffAPressIsAButton) {
  auto* boss = Place({'tabA', 'tabB'}, 200, 150);
  CTabDock* dock = boss->GetTabDock();
  dock->AllowTearOffTabs(false);
  const Point b = TabCentre(boss, 1);
  EXPECT_TRUE(Press(boss, b));
  EXPECT_TRUE(dock->IsTracking());
  EXPECT_EQ(dock->GetValue(), 0);
  // Up far away: nothing.
  EventRecord up{};
  up.what = mouseUp;
  up.where = Point{SInt16(b.v + 200), b.h};
  CTrackerRef tracker(up);
  EXPECT_TRUE(dock->Track(tracker));
  EXPECT_FALSE(dock->IsTracking());
  EXPECT_EQ(dock->GetValue(), 0);
  // Down and up on the tab: selected.
  EXPECT_TRUE(Press(boss, b));
  up.where = b;
  CTrackerRef release(up);
  EXPECT_TRUE(dock->Track(release));
  EXPECT_EQ(dock->GetValue(), 1);
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabB'));
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  const UInt32 id = 1;
  ASSERT_EQ(AddDragItemFlavor(drag, 0, 'DkTb', &id, 4, flavorSenderOnly), noErr);
  EXPECT_FALSE(dock->ItemIsAcceptable(drag, 0));
  DisposeDrag(drag);
}

// A release whose message throws (a boss failing to change its tab) still
// ends the press: the strip tracks it no more and the capture is released,
// so the next click is a press of its own.
TEST_F(TabStripTest, APressEndsWhenWhatItsReleaseSetsOffThrows) {
  auto* boss = Place({'tabA', 'tabB'}, 200, 150);
  CTabDock* dock = boss->GetTabDock();
  dock->AllowTearOffTabs(false);
  struct Throws : LListener {
    void ListenToMessage(SInt32 message, void*) override {
      if (message == kTabDockTabChanged) throw CException("the change failed", 0);
    }
  } throws;
  dock->AddListener(&throws);
  const Point b = TabCentre(boss, 1);
  EXPECT_TRUE(Press(boss, b));
  ASSERT_TRUE(dock->IsTracking());
  EventRecord up{};
  up.what = mouseUp;
  up.where = b;
  CTrackerRef release(up);
  release.MouseCapture();
  EXPECT_THROW(dock->Track(release), CException);
  EXPECT_FALSE(dock->IsTracking());
  EXPECT_EQ(release.GetMouseState(), 2);
  dock->RemoveListener(&throws);
}

// Palettes (A, B) and (C): B dragged by the mouse onto the second palette.
TEST_F(TabStripTest, DraggingATabOntoAnotherPalette) {
  auto* first = Place({'tabA', 'tabB'}, 100, 100);
  auto* second = Place({'tabC'}, 500, 100);
  const Point b = TabCentre(first, 1);
  tbtest::ScriptMoveMouse(b.h + 10, b.v + 10);
  tbtest::ScriptCall([&] {
    // In flight: over an accepting strip the outline is the tab with its
    // pane (the content's size), elsewhere the frame of the window the tab
    // would become (the structure's size: the title bar above).
    CTabDock* dock = first->GetTabDock();
    CRect content, structure;
    first->GetContentBoundsRect(content, 1);
    first->GetStructureBoundsRect(structure, 1);
    CRect tab, window;
    dock->CalcDragRegion(CPoint(300, 300), true).GetBoundsRect(tab);
    dock->CalcDragRegion(CPoint(300, 300), false).GetBoundsRect(window);
    EXPECT_EQ(tab.Width(), content.Width());
    // The strip's band is cut off but for the tab's ear, which rises a tab
    // height above the strip's bottom (20).
    EXPECT_EQ(tab.Height(), content.Height() - (20 - dock->GetTabHeight()));
    EXPECT_EQ(window.Width(), structure.Width());
    EXPECT_EQ(window.Height(), structure.Height());
    EXPECT_LT(window.top, tab.top);
  });
  tbtest::ScriptMoveMouse(560, 160);
  tbtest::ScriptMoveMouse(580, 170);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(Press(first, b));
  EXPECT_EQ(ClassIDs(first), (std::vector<SInt32>{'tabA'}));
  EXPECT_EQ(ClassIDs(second), (std::vector<SInt32>{'tabC', 'tabB'}));
  EXPECT_EQ(second->GetCurrentTabClassID(), SInt32('tabB'));
  EXPECT_EQ(first->hooks, (std::vector<std::string>{"left tabB"}));
  EXPECT_EQ(second->hooks, (std::vector<std::string>{"joined tabB"}));
}

// The only tab dragged onto empty screen moves the window so that the
// grabbed point stays under the mouse.
TEST_F(TabStripTest, DraggingTheOnlyTabOntoEmptyScreenMovesTheWindow) {
  auto* boss = Place({'tabA'}, 100, 100);
  const Point a = TabCentre(boss, 0);
  tbtest::ScriptMoveMouse(a.h + 30, a.v + 20);
  tbtest::ScriptMoveMouse(a.h + 300, a.v + 250);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(Press(boss, a));
  CRect content;
  boss->GetContentBoundsRect(content);
  EXPECT_EQ(content.left, 100 + 300);
  EXPECT_EQ(content.top, 100 + 250);
  EXPECT_EQ(boss->GetTabCount(), 1);
}

// A tab dragged onto empty screen becomes a palette of its own there.
TEST_F(TabStripTest, TearingATabOffWithTheMouse) {
  auto* boss = Place({'tabA', 'tabB'}, 100, 100);
  const Point b = TabCentre(boss, 1);
  tbtest::ScriptMoveMouse(b.h + 30, b.v + 20);
  tbtest::ScriptMoveMouse(b.h + 400, b.v + 300);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(Press(boss, b));
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabA'}));
  PaletteBoss* torn = nullptr;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w))
    if (auto* p = dynamic_cast<PaletteBoss*>(GetDialogBossFromWindow(w)); p && p != boss) torn = p;
  ASSERT_NE(torn, nullptr);
  mBosses.emplace_back(torn->GetBossID(), static_cast<CDialogBoss*>(torn));
  EXPECT_EQ(ClassIDs(torn), (std::vector<SInt32>{'tabB'}));
  // The grabbed point of the tab stays under the mouse: the new content's
  // corner moved by the drag's distance from the old one.
  CRect content;
  torn->GetContentBoundsRect(content);
  EXPECT_EQ(content.left, 100 + 400);
  EXPECT_EQ(content.top, 100 + 300);
}

// A press on the strip's own window ends without a change; a press that
// does not move becomes a click after the pause on the event clock.
TEST_F(TabStripTest, ADropOnTheOwnWindowChangesNothing) {
  auto* boss = Place({'tabA', 'tabB'}, 100, 100);
  MessageLog log;
  boss->GetTabDock()->AddListener(&log);
  const Point a = TabCentre(boss, 0);
  tbtest::ScriptMoveMouse(a.h + 40, a.v + 60);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(Press(boss, a));
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabA', 'tabB'}));
  EXPECT_TRUE(log.messages.empty());
  CRect content;
  boss->GetContentBoundsRect(content);
  EXPECT_EQ(content.left, 100);
  // Held still past the pause, then dropped on its own window: a click.
  tbtest::ScriptWait(40 * 1000);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(Press(boss, TabCentre(boss, 1)));
  EXPECT_EQ(boss->GetTabDock()->GetValue(), 1);
  EXPECT_EQ(log.messages, (std::vector<SInt32>{4071}));
}

// A double click on a tab collapses a floating window; a click on a tab of
// a collapsed window expands it.
TEST_F(TabStripTest, DoubleClickCollapsesAndAClickExpands) {
  auto* boss = Place({'tabA', 'tabB'}, 100, 100);
  const Point a = TabCentre(boss, 0);
  tbtest::SetMouse(a.h, a.v);
  CTrackerRef tracker;
  EventRecord first = Down(a);
  tracker(&first);
  EventRecord up = first;
  up.what = mouseUp;
  tracker(&up);
  EventRecord second = Down(a);
  second.when = first.when + 1;
  tracker(&second);
  ASSERT_TRUE(tracker.IsDoubleClick());
  tbtest::SetButton(true);
  tbtest::ScriptMouseUp();
  boss->GetTabDock()->Track(tracker);
  EXPECT_TRUE(boss->IsCollapsed());
  tbtest::SetButton(true);
  tbtest::ScriptMouseUp();
  Press(boss, TabCentre(boss, 0));
  EXPECT_FALSE(boss->IsCollapsed());
}

// A double click in the title bar folds a palette to its strip and opens
// it again; zooming a folded palette opens it first.
TEST_F(TabStripTest, DoubleClickInTheTitleBarAndZoom) {
  auto* boss = Place({'tabA', 'tabB'}, 100, 100);
  auto doubleClick = [&] {
    const Point title{90, 150};
    CTrackerRef tracker;
    EventRecord first = Down(title);
    tracker(&first);
    EventRecord up = first;
    up.what = mouseUp;
    tracker(&up);
    EventRecord second = Down(title);
    second.when = first.when + 1;
    tracker(&second);
    EXPECT_TRUE(tracker.IsDoubleClick());
    boss->Drag(tracker);
    EXPECT_FALSE(tracker.IsDoubleClick());  // taken
  };
  doubleClick();
  EXPECT_TRUE(boss->IsCollapsed());
  doubleClick();
  EXPECT_FALSE(boss->IsCollapsed());
  doubleClick();
  ASSERT_TRUE(boss->IsCollapsed());
  boss->Zoom();
  EXPECT_FALSE(boss->IsCollapsed());
}

// The drop highlight is a band 2 pixels wide inside the content below the
// strip; taking it away redraws what was under it.
TEST_F(TabStripTest, TheDropHighlightIsATwoPixelBand) {
  auto* boss = Place({'tabA'}, 100, 100);
  {
    CSavePort port(boss->GetWindowRef());
    boss->Draw();
  }
  // The window as an update leaves it: the band's area in the background.
  boss->DrawHilitedWindow(false);
  const PixMap& pm = **GetPortPixMap(GetWindowPort(boss->GetWindowRef()));
  auto pixel = [&](int h, int v) {
    const UInt8* p = reinterpret_cast<const UInt8*>(pm.baseAddr) + ptrdiff_t(v) * (pm.rowBytes & 0x3FFF) + 4 * h;
    return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
  };
  CRect content;
  boss->GetContentBoundsRect(content);
  const int w = int(content.Width()), h = int(content.Height());
  const UInt32 before = pixel(w / 2, h / 2);
  const UInt32 edge = pixel(0, h - 1);
  const UInt32 inside = pixel(2, h - 3);
  boss->DrawHilitedWindow(true);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, h - 1}, {1, h - 2}, {w - 1, 30}, {w / 2, 20}}) {
    EXPECT_NE(pixel(x, y), before) << x << "," << y;
  }
  EXPECT_EQ(pixel(2, h - 3), inside);  // just inside the band: untouched
  EXPECT_EQ(pixel(w / 2, h / 2), before);
  boss->DrawHilitedWindow(false);
  EXPECT_EQ(pixel(0, h - 1), edge);
  EXPECT_EQ(pixel(w / 2, 20), before);
}

// Pictures of two palettes for a person to look at: tabs, the selected one
// in front, the strip over the content.
TEST_F(TabStripTest, Shots) {
  auto* first = Place({'tabA', 'tabB', 'tabC'}, 60, 80);
  first->ChangeTab(1);
  auto* second = Place({'tabC'}, 420, 80);
  // No event loop runs here: the windows are drawn as an update would.
  for (CTabbedDialogBoss* boss : {static_cast<CTabbedDialogBoss*>(first), static_cast<CTabbedDialogBoss*>(second)}) {
    CSavePort port(boss->GetWindowRef());
    boss->Draw();
  }
  const std::string path = testing::TempDir() + "tab_strips.png";
  ASSERT_EQ(WriteScreenPNG(path.c_str()), noErr);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(signature[1], 'P');
  EXPECT_EQ(signature[2], 'N');
  EXPECT_EQ(signature[3], 'G');
}

}  // namespace
}  // namespace dlgtest
