// Tabbed dialog bosses: tabs made one at a time, their stored states, the
// saved stream and its restoration, adding, removing and moving tabs.
#include <cstring>

#include "TabFixture.h"
#include "foundation/CException.h"

namespace dlgtest {
namespace {

constexpr UInt32 kDBOS = 0x534F4244;  // 'DBOS' as the database keys it

// Reads the leading fields of a saved tabbed stream (host order, written
// by hand here from the stream's layout, not by the code under test).
struct SavedHead {
  SInt32 version = 0;
  SInt32 currentTab = -1;
  double bounds[4] = {0, 0, 0, 0};
};

SavedHead ReadHead(LStream& s) {
  SavedHead h;
  s.SetMarker(0, LStream::kFromStart);
  s >> h.version >> h.currentTab;
  for (double& d : h.bounds) s >> d;
  return h;
}

TEST_F(TabTest, OnlyTheCurrentTabExistsAndEveryTabHasAStripTab) {
  auto* boss = OpenTabs({'tabA', 'tabB', 'tabC'});
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabA', 'tabB', 'tabC'}));
  EXPECT_EQ(TabA::sLive + TabB::sLive + TabC::sLive, 1);
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabA'));
  ASSERT_NE(boss->GetTabDock(), nullptr);
  EXPECT_EQ(boss->GetTabDock()->GetTabCount(), 3);
  EXPECT_EQ(boss->GetTabDock()->GetValue(), 0);
  EXPECT_EQ(boss->GetTabTitle(0), "Alpha");
  EXPECT_EQ(boss->GetTabTitle(1), "Beta");
  EXPECT_EQ(boss->GetTabTitle(2), "Gamma");
  EXPECT_EQ(boss->GetTabTitle(3), "");
  // The strip is item 1000 of the private container.
  EXPECT_EQ(boss->GetPrivateDialogRef()->GetItem(1000), boss->GetTabDock());
  // The window is the tab's size (its default 100 x 100 made 200 x 100 by
  // its limits) with the strip's bottom, 20, added.
  CRect content;
  boss->GetContentBoundsRect(content);
  EXPECT_EQ(content.Width(), 200);
  EXPECT_EQ(content.Height(), 120);
  // Every tab keeps the state its container wrote (value 0 when made).
  for (UInt32 id : {'tabA', 'tabB', 'tabC'}) EXPECT_EQ(StoredValue(boss, id), 0);
  EXPECT_EQ(boss->GetTabPreferences('none'), nullptr);
}

// A boss whose window another owner made opens its tabs in that window.
TEST_F(TabTest, ABossOpensItsTabsInAnAdoptedWindow) {
  const Rect bounds{100, 100, 300, 400};
  const unsigned char title[] = {4, 'h', 'o', 's', 't'};
  WindowRef window = NewCWindow(nullptr, &bounds, title, false, 8, reinterpret_cast<WindowRef>(-1), true, 0);
  ASSERT_NE(window, nullptr);
  std::unique_ptr<LHandleStream> s(BossStream({'tabA', 'tabB'}));
  auto* boss = new TabbedBoss(s.get());
  boss->Adopt(window);
  boss->Init();
  mBosses.emplace_back(boss->GetBossID(), static_cast<CDialogBoss*>(boss));
  EXPECT_EQ(boss->GetWindowRef(), window);
  EXPECT_EQ(GetDialogBossFromWindow(window), static_cast<CDialogBoss*>(boss));
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabA', 'tabB'}));
  ASSERT_NE(TabA::sCurrent, nullptr);
  EXPECT_EQ(TabA::sCurrent->GetWindowRef(), window);
}

TEST_F(TabTest, ChangingTabsKeepsEachTabsState) {
  auto* boss = OpenTabs({'tabA', 'tabB', 'tabC'});
  ASSERT_NE(TabA::sCurrent, nullptr);
  TabA::sCurrent->value = 11;
  boss->ChangeTab(1);
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabB'));
  EXPECT_EQ(TabA::sLive, 0);
  ASSERT_NE(TabB::sCurrent, nullptr);
  TabB::sCurrent->value = 22;
  // The leaving tab's state was stored when it left.
  EXPECT_EQ(StoredValue(boss, 'tabA'), 11);
  // The current tab's preferences are its live state.
  EXPECT_EQ(StoredValue(boss, 'tabB'), 22);
  boss->ChangeTabByClassID('tabA');
  ASSERT_NE(TabA::sCurrent, nullptr);
  EXPECT_EQ(TabA::sCurrent->value, 11);
  EXPECT_EQ(boss->GetTabDock()->GetValue(), 0);
  // To the current tab: nothing is remade.
  TabA* same = TabA::sCurrent;
  boss->ChangeTab(0);
  EXPECT_EQ(TabA::sCurrent, same);
  try {
    boss->ChangeTabByClassID('none');
    FAIL() << "changed to a tab nobody has";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CTabbedDialogBoss::ChangeTabByClassID(): classID not found");
    EXPECT_EQ(e.error(), 0);
  }
}

// The saved stream: 7200, the tabbed prefs, the boss prefs, tab 0's state,
// the count, the ids and every tab's state; restoring it brings back the
// current tab and every tab's state.
TEST_F(TabTest, SaveAndRestoreTheCurrentTabAndEveryState) {
  auto* boss = OpenTabs({'tabA', 'tabB', 'tabC'});
  TabA::sCurrent->value = 101;
  boss->ChangeTab(1);
  TabB::sCurrent->value = 202;
  boss->ChangeTab(2);
  TabC::sCurrent->value = 303;
  LHandleStream saved(LStream::kHostEndian);
  boss->Save(saved);
  const SavedHead head = ReadHead(saved);
  EXPECT_EQ(head.version, 7200);
  EXPECT_EQ(head.currentTab, 2);
  // The count and the ids follow tab 0's state: find them by their bytes.
  std::vector<UInt8> bytes(size_t(saved.GetLength()));
  saved.SetMarker(0, LStream::kFromStart);
  saved.ReadData(bytes.data(), SInt32(bytes.size()));
  // Host order is little-endian: 3, 'tabA', 'tabB', 'tabC'.
  const UInt8 list[16] = {3, 0, 0, 0, 'A', 'b', 'a', 't', 'B', 'b', 'a', 't', 'C', 'b', 'a', 't'};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), list, list + 16), bytes.end());
  // The last long of the stream is tab C's value.
  SInt32 last = 0;
  std::memcpy(&last, &bytes[bytes.size() - 4], 4);
  EXPECT_EQ(last, 303);
  const UInt32 id = boss->GetBossID();
  boss->Destroy();
  delete boss;
  mBosses.erase(std::remove_if(mBosses.begin(), mBosses.end(), [&](auto& e) { return e.first == id; }),
                mBosses.end());

  saved.SetMarker(0, LStream::kFromStart);
  auto* again = OpenTabs({'tabA'}, &saved);
  EXPECT_EQ(ClassIDs(again), (std::vector<SInt32>{'tabA', 'tabB', 'tabC'}));
  EXPECT_EQ(again->GetCurrentTabClassID(), SInt32('tabC'));
  EXPECT_EQ(again->GetTabDock()->GetValue(), 2);
  ASSERT_NE(TabC::sCurrent, nullptr);
  EXPECT_EQ(TabC::sCurrent->value, 303);
  EXPECT_EQ(StoredValue(again, 'tabA'), 101);
  EXPECT_EQ(StoredValue(again, 'tabB'), 202);
}

// Through the preference database: the palette's 'DBOS' record, named after
// the boss and its first tab, brings back the current tab and every state.
TEST_F(TabTest, APalettesRecordRestoresItsTabs) {
  auto* boss = OpenTabs<PaletteBoss>({'tabA', 'tabB'});
  TabA::sCurrent->value = 31;
  boss->ChangeTab(1);
  TabB::sCurrent->value = 32;
  SaveBossStream(boss);
  ASSERT_TRUE(mDatabase.Exists(kDBOS, 20000));
  // The record starts with its name, "xbs3-tabA".
  LHandleStream& record = mDatabase.GetData(kDBOS, 20000);
  record.SetMarker(0, LStream::kFromStart);
  std::string name;
  record >> name;
  EXPECT_EQ(name, "xbs3-tabA");
  std::unique_ptr<LDataStream> state(RestoreBossStream(boss));
  ASSERT_NE(state, nullptr);
  const UInt32 id = boss->GetBossID();
  boss->Destroy();
  delete boss;
  mBosses.erase(std::remove_if(mBosses.begin(), mBosses.end(), [&](auto& e) { return e.first == id; }),
                mBosses.end());
  auto* again = OpenTabs<PaletteBoss>({'tabA', 'tabB'}, state.get());
  EXPECT_EQ(again->GetCurrentTabClassID(), SInt32('tabB'));
  ASSERT_NE(TabB::sCurrent, nullptr);
  EXPECT_EQ(TabB::sCurrent->value, 32);
  EXPECT_EQ(StoredValue(again, 'tabA'), 31);
}

TEST_F(TabTest, AOneTabStreamReadsItsStateAfterTheBossPrefs) {
  auto* boss = OpenTabs({'tabA'});
  TabA::sCurrent->value = 77;
  boss->Size(340, 260);
  LHandleStream saved(LStream::kHostEndian);
  boss->Save(saved);
  CRect before;
  boss->GetContentBoundsRect(before);
  boss->Destroy();
  const UInt32 id = boss->GetBossID();
  delete boss;
  mBosses.erase(std::remove_if(mBosses.begin(), mBosses.end(), [&](auto& e) { return e.first == id; }),
                mBosses.end());
  saved.SetMarker(0, LStream::kFromStart);
  auto* again = OpenTabs({'tabA'}, &saved);
  EXPECT_EQ(again->GetTabCount(), 1);
  ASSERT_NE(TabA::sCurrent, nullptr);
  EXPECT_EQ(TabA::sCurrent->value, 77);
  CRect after;
  again->GetContentBoundsRect(after);
  EXPECT_EQ(after.Width(), before.Width());
  EXPECT_EQ(after.Height(), before.Height());
}

// A stream that does not start with 7200 (a plain boss's, or damaged ones)
// starts every tab fresh; a count beyond the bytes left or a current tab
// beyond the count never reads outside the stream.
TEST_F(TabTest, StaleOrDamagedStreamsStartFresh) {
  struct Case {
    const char* name;
    std::function<void(LStream&)> write;
    bool emptied;
    std::vector<SInt32> tabs;
  };
  const Case cases[] = {
      {"not 7200", [](LStream& s) { s << SInt32(7100) << SInt32(2) << 1.0 << 2.0 << 3.0 << 4.0; }, true,
       {'tabA', 'tabB'}},
      {"truncated head", [](LStream& s) { s << SInt32(7200) << SInt32(1) << 5.0; }, true,
       {'tabA', 'tabB'}},
      {"huge count",
       [](LStream& s) {
         s << SInt32(7200) << SInt32(0) << 0.0 << 0.0 << 0.0 << 0.0;
         CDialogBossPrefs().write(s);
         DialogRefPrefs().write(s);
         s << SInt32(5) << SInt32(0x7FFFFFFF) << SInt32('tabB');
       },
       false, {'tabA', 'tabB'}},
      {"current tab past the count",
       [](LStream& s) {
         s << SInt32(7200) << SInt32(9) << 0.0 << 0.0 << 0.0 << 0.0;
         CDialogBossPrefs().write(s);
       },
       // Nothing after the boss prefs: a stream of one tab.
       false, {'tabA'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LHandleStream s(LStream::kHostEndian);
    c.write(s);
    s.SetMarker(0, LStream::kFromStart);
    auto* boss = OpenTabs({'tabA', 'tabB'}, &s);
    if (c.emptied) {
      EXPECT_EQ(s.GetLength(), 0);
    }
    EXPECT_EQ(ClassIDs(boss), c.tabs);
    EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabA'));
    EXPECT_EQ(StoredValue(boss, 'tabA'), 0);
    EXPECT_EQ(boss->GetTabDock()->GetValue(), 0);
  }
}

// The stream a boss is made from names its further tabs; a count beyond the
// bytes left is refused before anything is read or reserved.
TEST_F(TabTest, ABossStreamWithMoreTabsThanBytesIsRefused) {
  for (const SInt32 count : {3, 0x40000000, -1}) {
    LHandleStream s(LStream::kHostEndian);
    s << UInt32('tabA') << std::string("Tabs") << count << UInt32('tabB') << UInt32('tabC');
    s.SetMarker(0, LStream::kFromStart);
    EXPECT_THROW(TabbedBoss boss(&s), CException) << count;
  }
  LHandleStream s(LStream::kHostEndian);
  s << UInt32('tabA') << std::string("Tabs") << SInt32(2) << UInt32('tabB') << UInt32('tabC');
  s.SetMarker(0, LStream::kFromStart);
  TabbedBoss boss(&s);
  EXPECT_EQ(boss.GetTabCount(), 3);
}

TEST_F(TabTest, RemovingTabs) {
  auto* boss = OpenTabs({'tabA', 'tabB', 'tabC'});
  boss->ChangeTab(2);
  TabC::sCurrent->value = 9;
  // Left of the current one: the same tab stays shown and selected.
  boss->RemoveTab(0);
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabB', 'tabC'}));
  EXPECT_EQ(boss->GetTabbedPrefs().mCurrentTab, 1);
  EXPECT_EQ(boss->GetTabDock()->GetValue(), 1);
  ASSERT_NE(TabC::sCurrent, nullptr);
  EXPECT_EQ(TabC::sCurrent->value, 9);
  // The current (last) one: the new last tab is shown.
  boss->RemoveTab(1);
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabB'}));
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabB'));
  EXPECT_NE(TabB::sCurrent, nullptr);
  // The only one: nothing is left installed, the value is -1.
  boss->RemoveTab(0);
  EXPECT_EQ(boss->GetTabCount(), 0);
  EXPECT_EQ(boss->GetTabbedPrefs().mCurrentTab, -1);
  EXPECT_EQ(boss->GetTabDock()->GetValue(), -1);
  EXPECT_EQ(boss->GetDialogRef(), nullptr);
  EXPECT_EQ(TabA::sLive + TabB::sLive + TabC::sLive, 0);
  // The next Track closes the boss.
  const UInt32 id = boss->GetBossID();
  EventRecord e{};
  e.what = nullEvent;
  CTrackerRef tracker(e);
  EXPECT_FALSE(boss->Track(tracker));
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
}

TEST_F(TabTest, AddTabWithAnEmptyStateStoresTheNewContainersState) {
  auto* boss = OpenTabs({'tabA'});
  TabA::sCurrent->value = 5;
  boss->AddTab('tabC');
  EXPECT_EQ(ClassIDs(boss), (std::vector<SInt32>{'tabA', 'tabC'}));
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabC'));
  EXPECT_EQ(boss->GetTabbedPrefs().mCurrentTab, 1);
  EXPECT_EQ(boss->GetTabTitle(1), "Gamma");
  const auto& info = boss->GetDialogRefInfoList()[1];
  ASSERT_TRUE(info.mPreferences != nullptr);
  EXPECT_GT(info.mPreferences->GetLength(), 4);
  EXPECT_EQ(info.mMinSize, CPoint(200, 100));
  EXPECT_EQ(info.mMaxSize, CPoint(600, 400));
  // Adding does not refresh the tab that was current.
  EXPECT_EQ(StoredValue(boss, 'tabA'), 0);
  // With a state: the new tab's container reads it.
  LHandleStream state(LStream::kHostEndian);
  DialogRefPrefs prefs;
  prefs.mTitle = "Beta";
  prefs.write(state);
  state << SInt32(42);
  boss->AddTab('tabB', state);
  ASSERT_NE(TabB::sCurrent, nullptr);
  EXPECT_EQ(TabB::sCurrent->value, 42);
}

// The window while showing a tab: the content less the strip's allowance,
// clamped to the tab's limits, plus the allowance.
TEST_F(TabTest, ContentBoundsFollowTheTabsLimits) {
  auto* boss = OpenTabs({'tabA'});
  boss->Move(100, 120);
  boss->Size(640, 60);  // wider than 600, shorter than 100 + 19
  CRect r;
  boss->GetContentBoundsRect(r, 0);
  CRect c;
  boss->GetContentBoundsRect(c);
  const double allowance = 20 - (-1) - 1;  // strip height less 1
  EXPECT_EQ(r.left, c.left);
  EXPECT_EQ(r.top, c.top);
  EXPECT_EQ(r.Width(), std::clamp(c.Width(), 200.0, 600.0));
  EXPECT_EQ(r.Height(), std::clamp(c.Height() - allowance, 100.0, 400.0) + allowance);
  EXPECT_EQ(boss->GetMinHeight(), 100 + 20);
  EXPECT_EQ(boss->GetMaxHeight(), 400 + 20);
}

// Size steps apply to the tab's part of the window, below the strip: with a
// step of 10, 125 high is 20 for the strip and 105 cut to 100.
TEST_F(TabTest, SizeStepsLeaveTheStripOut) {
  auto* boss = OpenTabs({'tabA'});
  TabA::sCurrent->SetVerticalIncrement(10);
  TabA::sCurrent->SetHorizontalIncrement(10);
  boss->Size(305, 125);
  CRect c;
  boss->GetContentBoundsRect(c);
  EXPECT_EQ(c.Width(), 300);
  EXPECT_EQ(c.Height(), 120);
  SInt32 w = 307, h = 139;
  boss->IncrementDimensions(w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 130);  // 20 + (119 cut to 110)
}

TEST_F(TabTest, CollapsingIsForFloatingBossesOnly) {
  auto* plain = OpenTabs({'tabA'});
  plain->Collapse(true);
  EXPECT_FALSE(plain->IsCollapsed());
  CRect c;
  plain->GetContentBoundsRect(c);
  EXPECT_EQ(c.Height(), 120);

  auto* palette = OpenTabs<PaletteBoss>({'tabA', 'tabB'});
  WindowAttributes attributes = 0;
  GetWindowAttributes(palette->GetWindowRef(), &attributes);
  const bool resizable = (attributes & kWindowResizableAttribute) != 0;
  palette->Collapse(true);
  EXPECT_TRUE(palette->IsCollapsed());
  palette->GetContentBoundsRect(c);
  EXPECT_EQ(c.Height(), 21 + (-1));  // the strip's height (-1 to 20) plus its top
  GetWindowAttributes(palette->GetWindowRef(), &attributes);
  EXPECT_EQ(attributes & kWindowResizableAttribute, 0u);
  palette->Collapse(false);
  EXPECT_FALSE(palette->IsCollapsed());
  GetWindowAttributes(palette->GetWindowRef(), &attributes);
  EXPECT_EQ((attributes & kWindowResizableAttribute) != 0, resizable);
  palette->GetContentBoundsRect(c);
  EXPECT_GT(c.Height(), 100);
}

// ---------------------------------------------------------------------------
// Tabs dragged between windows (the strip's message 4072)

// Palettes (A, B) and (C): moving B onto the second gives (A) and (C, B),
// with B current there and its state carried along.
TEST_F(TabTest, MovingATabToAnotherPalette) {
  auto* first = OpenTabs<PaletteBoss>({'tabA', 'tabB'});
  auto* second = OpenTabs<PaletteBoss>({'tabC'});
  first->ChangeTab(1);
  TabB::sCurrent->value = 64;
  STabWasDragged dragged{1, CPoint(400, 300), second->GetWindowRef()};
  first->ListenToMessage(kTabDockTabWasDragged, &dragged);
  EXPECT_EQ(ClassIDs(first), (std::vector<SInt32>{'tabA'}));
  EXPECT_EQ(ClassIDs(second), (std::vector<SInt32>{'tabC', 'tabB'}));
  EXPECT_EQ(second->GetCurrentTabClassID(), SInt32('tabB'));
  EXPECT_EQ(first->GetCurrentTabClassID(), SInt32('tabA'));
  ASSERT_NE(TabB::sCurrent, nullptr);
  EXPECT_EQ(TabB::sCurrent->value, 64);
  EXPECT_EQ(first->hooks, (std::vector<std::string>{"left tabB"}));
  EXPECT_EQ(second->hooks, (std::vector<std::string>{"joined tabB"}));
  // Both palettes' states are saved under their names.
  EXPECT_TRUE(mDatabase.Exists(kDBOS, 20000));
  EXPECT_TRUE(mDatabase.Exists(kDBOS, 20001));
}

// The only tab of a palette dragged onto another: the source's saved state
// is deleted, and the source closes at its next Track.
TEST_F(TabTest, MovingTheOnlyTabClosesTheSource) {
  auto* first = OpenTabs<PaletteBoss>({'tabA'});
  auto* second = OpenTabs<PaletteBoss>({'tabC'});
  SaveBossStream(first);
  ASSERT_TRUE(mDatabase.Exists(kDBOS, 20000));
  STabWasDragged dragged{0, CPoint(400, 300), second->GetWindowRef()};
  first->ListenToMessage(kTabDockTabWasDragged, &dragged);
  EXPECT_EQ(first->GetTabCount(), 0);
  EXPECT_EQ(ClassIDs(second), (std::vector<SInt32>{'tabC', 'tabA'}));
  // The host hears of the leaving tab once, when the palette has none left
  // (it keeps the closing palette's window under a command of its own).
  EXPECT_EQ(first->hooks, (std::vector<std::string>{"left tabA"}));
  EXPECT_EQ(first->tabsAtLeave, (std::vector<SInt32>{0}));
  const UInt32 id = first->GetBossID();
  EventRecord e{};
  CTrackerRef tracker(e);
  first->Track(tracker);
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
  // Only the target's state is stored now.
  std::unique_ptr<LDataStream> restored(RestoreBossStream(second));
  EXPECT_NE(restored, nullptr);
}

// A tab dropped where no strip takes it becomes a palette of its own at the
// drop point, with the source's content size and the tab's state.
TEST_F(TabTest, TearingATabOffMakesAPaletteOfItsOwn) {
  auto* first = OpenTabs<PaletteBoss>({'tabA', 'tabB', 'tabC'});
  first->ChangeTab(1);
  TabB::sCurrent->value = 8;
  first->ChangeTab(0);
  CRect content;
  first->GetContentBoundsRect(content);
  STabWasDragged dragged{1, CPoint(500, 320), nullptr};
  first->ListenToMessage(kTabDockTabWasDragged, &dragged);
  EXPECT_EQ(ClassIDs(first), (std::vector<SInt32>{'tabA', 'tabC'}));
  // The new palette is the boss of the window at the drop point.
  WindowRef window = nullptr;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) {
    CDialogBoss* b = GetDialogBossFromWindow(w);
    if (b && b != static_cast<CDialogBoss*>(first)) window = w;
  }
  ASSERT_NE(window, nullptr);
  auto* torn = dynamic_cast<PaletteBoss*>(GetDialogBossFromWindow(window));
  ASSERT_NE(torn, nullptr);
  mBosses.emplace_back(torn->GetBossID(), static_cast<CDialogBoss*>(torn));
  EXPECT_EQ(ClassIDs(torn), (std::vector<SInt32>{'tabB'}));
  ASSERT_NE(TabB::sCurrent, nullptr);
  EXPECT_EQ(TabB::sCurrent->value, 8);
  CRect tornContent;
  torn->GetContentBoundsRect(tornContent);
  EXPECT_EQ(tornContent.left, 500);
  EXPECT_EQ(tornContent.top, 320);
  EXPECT_EQ(tornContent.Width(), content.Width());
  EXPECT_EQ(tornContent.Height(), content.Height());
  EXPECT_EQ(first->hooks, (std::vector<std::string>{"left tabB"}));
}

}  // namespace
}  // namespace dlgtest
