// Host-bound tabbed bosses: their kinds and registrations, the host told of
// tabs that join, leave and become current, tabs torn off into a palette
// the host opens, and the close through the host.
#include "TabFixture.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/XTabbedDialogBoss.h"

namespace dlgtest {
namespace {

// A palette on the tests' resizable template.
class TestXPalette : public XFloatingTabbedDialogBoss {
public:
  static constexpr UInt32 kClassID = 'xbs3';
  explicit TestXPalette(LStream* stream) : CDialogBoss(stream), XFloatingTabbedDialogBoss(stream) {}
  SInt32 GetDialogID() const override { return 20300; }
  bool OwnsItsWindow() const { return mOwnsWindow; }

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override { return Get1Resource(type, SInt16(id)); }
};

// A modal tabbed dialog bound to the host, on the same template.
class TestXModalTabs : public XModalTabbedDialogBoss {
public:
  explicit TestXModalTabs(LStream* stream) : CDialogBoss(stream), XModalTabbedDialogBoss(stream) {}
  SInt32 GetDialogID() const override { return 20300; }

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override { return Get1Resource(type, SInt16(id)); }
};

class RecordingHost : public IHostBoundServices {
public:
  void TabJoined(XDialogBoss*, SInt32 id) override { log.push_back("joined " + Code(id)); }
  void TabLeft(XDialogBoss*, SInt32 id) override { log.push_back("left " + Code(id)); }
  void TabBecameCurrent(XDialogBoss*, SInt32 id) override { log.push_back("current " + Code(id)); }
  bool HandOverTornOffTab(SInt32 id) override {
    log.push_back("hand over " + Code(id));
    return takeTornOff;
  }
  void CloseHostWindow(XDialogBoss* boss) override {
    log.push_back("close");
    boss->SetCloseRequested(false);
    boss->Destroy();
  }
  void PaletteSaved() override { ++saves; }
  static std::string Code(SInt32 id) {
    std::string s;
    for (int i = 3; i >= 0; --i) s += char((UInt32(id) >> (8 * i)) & 0xFF);
    return s;
  }
  std::vector<std::string> log;
  bool takeTornOff = true;
  int saves = 0;
};

class XTabTest : public TabTest {
protected:
  void SetUp() override {
    TabTest::SetUp();
    TXTabbedDialogBossRegistrar<TestXPalette>::Register();
    SetHostBoundServices(&host);
  }
  void TearDown() override {
    TabTest::TearDown();
    SetHostBoundServices(nullptr);
  }
  // A palette in a window the "host" made.
  TestXPalette* OpenPalette(const std::vector<UInt32>& tabs) {
    const Rect bounds{100, 100, 300, 400};
    WindowRef window = nullptr;
    EXPECT_EQ(CreateNewWindow(kFloatingWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
    std::unique_ptr<LHandleStream> s(BossStream(tabs));
    auto* boss = new TestXPalette(s.get());
    boss->SetWindowRef(window);
    boss->Init();
    mBosses.emplace_back(boss->GetBossID(), static_cast<CDialogBoss*>(boss));
    return boss;
  }
  RecordingHost host;
};

TEST(XTabbedKinds, ConstantsAndMarkers) {
  EXPECT_EQ(XTabbedDialogBoss::kClassID, 0x78627330u);  // 'xbs0'
  EXPECT_EQ(XTabbedDialogBoss::kDialogID, 29800);
  EXPECT_EQ(XFloatingTabbedDialogBoss::kClassID, 0x78627333u);  // 'xbs3'
  EXPECT_EQ(XFloatingTabbedDialogBoss::kDialogID, 29900);
  LHandleStream s(LStream::kHostEndian);
  s << UInt32('tabA') << std::string("t");
  s.SetMarker(0, LStream::kFromStart);
  XModalTabbedDialogBoss modal(&s);
  EXPECT_EQ(modal.GetClassID(), 'xbs0');
  EXPECT_EQ(modal.GetDialogID(), 29800);
  EXPECT_NE(dynamic_cast<CModalDialog*>(static_cast<XDialogBoss*>(&modal)), nullptr);
  EXPECT_FALSE(modal.IsPalette());
  s.SetMarker(0, LStream::kFromStart);
  XFloatingTabbedDialogBoss palette(&s);
  EXPECT_TRUE(palette.IsPalette());
  EXPECT_FALSE(palette.OwnsWindow());
}

TEST_F(XTabTest, EveryRegistryHandsOutTheSameBoss) {
  std::unique_ptr<LHandleStream> s(BossStream({'tabA'}));
  auto* asBoss = static_cast<CDialogBoss*>(URegistrar::CreateObject('xbs3', s.get()));
  ASSERT_NE(asBoss, nullptr);
  EXPECT_EQ(asBoss->GetClassID(), 'xbs3');
  EXPECT_EQ(asBoss->GetDialogRefClassID(), UInt32('tabA'));
  delete asBoss;
  s->SetMarker(0, LStream::kFromStart);
  XDialogBoss* asHostBound = CreateXDialogBoss('xbs3', s.get());
  ASSERT_NE(asHostBound, nullptr);
  EXPECT_TRUE(asHostBound->IsPalette());
  delete asHostBound;
}

TEST_F(XTabTest, TheHostHearsOfTabChangesAndMoves) {
  TestXPalette* first = OpenPalette({'tabA', 'tabB'});
  TestXPalette* second = OpenPalette({'tabC'});
  ASSERT_NE(first->GetTabDock(), nullptr);
  EXPECT_TRUE(first->GetTabDock()->AllowsTearOff());
  // The tab part answers alike through either base.
  const XDialogBoss& hostBound = *first;
  EXPECT_EQ(hostBound.GetTabCount(), 2);
  EXPECT_EQ(hostBound.GetTabClassID(1), SInt32('tabB'));

  first->GetTabDock()->SetValue(1);
  first->ListenToMessage(kTabDockTabChanged, nullptr);
  EXPECT_EQ(first->GetCurrentTabClassID(), SInt32('tabB'));

  STabWasDragged drag{0, CPoint(0, 0), second->GetWindowRef()};
  first->ListenToMessage(kTabDockTabWasDragged, &drag);
  EXPECT_EQ(ClassIDs(second), (std::vector<SInt32>{'tabC', 'tabA'}));
  EXPECT_EQ(host.log, (std::vector<std::string>{"current tabB", "left tabA", "joined tabA"}));
  // Each saved state saved the tab lists too.
  EXPECT_GE(host.saves, 2);
}

// The tabs of a modal tabbed dialog are no commands of the host: choosing
// one tells the host of no front tab (a palette's tab, above, does).
TEST_F(XTabTest, AModalTabbedDialogsTabsAreNoHostCommands) {
  const Rect bounds{100, 100, 300, 400};
  WindowRef window = nullptr;
  ASSERT_EQ(CreateNewWindow(kMovableModalWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
  std::unique_ptr<LHandleStream> s(BossStream({'tabA', 'tabB'}));
  auto* boss = new TestXModalTabs(s.get());
  boss->SetWindowRef(window);
  boss->Init();
  mBosses.emplace_back(boss->GetBossID(), static_cast<CDialogBoss*>(boss));
  ASSERT_NE(boss->GetTabDock(), nullptr);
  boss->GetTabDock()->SetValue(1);
  boss->ListenToMessage(kTabDockTabChanged, nullptr);
  EXPECT_EQ(boss->GetCurrentTabClassID(), SInt32('tabB'));
  EXPECT_TRUE(host.log.empty());
}

TEST_F(XTabTest, ATornOffTabGoesToTheHost) {
  TestXPalette* palette = OpenPalette({'tabA', 'tabB'});
  const size_t windows = [] {
    size_t n = 0;
    for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w)) ++n;
    return n;
  }();
  STabWasDragged drag{1, CPoint(500, 300), nullptr};
  palette->ListenToMessage(kTabDockTabWasDragged, &drag);
  EXPECT_EQ(ClassIDs(palette), (std::vector<SInt32>{'tabA'}));
  EXPECT_EQ(host.log, (std::vector<std::string>{"left tabB", "hand over tabB"}));
  // The torn-off palette made its own window, and was closed once the host
  // took the tab.
  size_t after = 0;
  for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w)) ++after;
  EXPECT_EQ(after, windows);
}

TEST_F(XTabTest, UserCloseGoesThroughTheHost) {
  TestXPalette* palette = OpenPalette({'tabA'});
  palette->SetCloseRequested(true);
  palette->Destroy();
  EXPECT_EQ(host.log, (std::vector<std::string>{"close"}));
  EXPECT_EQ(palette->GetDialogRef(), nullptr);
  EXPECT_EQ(GetDialogBossFromWindow(palette->GetWindowRef()), nullptr);
  delete palette;  // as the close handling does
}

}  // namespace
}  // namespace dlgtest
