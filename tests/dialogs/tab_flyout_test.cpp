// A tabbed boss shows its current tab's fly-out pop-up as item 1001 of its
// own items, at the right end of the tab strip, while the tab keeps it: the
// pop-up goes back to its tab when the tab goes, whichever way the boss
// ends, and each pop-up is deleted once, by its tab.
#include <memory>

#include "TabFixture.h"
#include "TestResources.h"
#include "dialogs/CPopUpMenu.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"

namespace dlgtest {
namespace {

constexpr SInt32 kFlyOutItem = 1001;
constexpr SInt32 kFlyOutMenu = 20330;

// A fly-out pop-up that counts the live ones.
class CountedFlyOut : public CFlyOutPopUp {
public:
  CountedFlyOut(CDialogRef* dialog, SInt32 menuID) : CFlyOutPopUp(dialog, menuID) { ++sLive; }
  ~CountedFlyOut() override { --sLive; }
  static inline int sLive = 0;
};

// The resource file that holds the tabs' menu.
SInt16 gMenuFile = 0;

// A tab that makes its fly-out pop-up as it comes up and deletes it as it
// goes, as the module's palette tabs do.
template <UInt32 ID>
class FlyOutTab : public CDialogRef {
public:
  static constexpr UInt32 kClassID = ID;
  explicit FlyOutTab(LStream* stream) : CDialogRef(stream) {}
  ~FlyOutTab() override { Release(); }
  UInt32 GetClassID() const override { return ID; }
  SInt32 GetDialogID() const override { return 20310; }
  void InitSelf() override {
    SetPlatformWindowLimits(200, 100, 600, 400);
    SetTitle(ID == 'fly1' ? "One" : "Two");
    CSaveResFile keep;
    UseResFile(gMenuFile);
    SetFlyOutMenu(new CountedFlyOut(this, kFlyOutMenu));
  }
  void DestroySelf() override { Release(); }

private:
  void Release() {
    CFlyOutPopUp* menu = mFlyOutMenu;
    mFlyOutMenu = nullptr;
    delete menu;
  }
};
using FlyOne = FlyOutTab<'fly1'>;
using FlyTwo = FlyOutTab<'fly2'>;

class TabFlyOutTest : public TabTest {
protected:
  void SetUp() override {
    TabTest::SetUp();
    const SInt16 bossFile = CurResFile();
    mMenus = std::make_unique<OpenResources>("dialogs/flyout.r");
    gMenuFile = CurResFile();
    UseResFile(bossFile);
    TRegistrar<FlyOne>::Register();
    TRegistrar<FlyTwo>::Register();
    CountedFlyOut::sLive = 0;
  }
  void TearDown() override {
    TabTest::TearDown();
    mMenus.reset();
    // Every pop-up made was deleted, once (a second deletion would stop
    // the sanitised run).
    EXPECT_EQ(CountedFlyOut::sLive, 0);
  }
  std::unique_ptr<OpenResources> mMenus;
};

TEST_F(TabFlyOutTest, TheCurrentTabsPopUpSitsAtTheEndOfTheStrip) {
  auto* boss = OpenTabs({'fly1', 'fly2'});
  CFlyOutPopUp* menu = boss->GetDialogRef()->GetFlyOutMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(boss->GetPrivateDialogRef()->GetItem(kFlyOutItem), static_cast<CDialogItemRef*>(menu));
  // Only the current tab exists, with its pop-up; the other tab's, made
  // while the boss was built, went with that tab.
  EXPECT_EQ(CountedFlyOut::sLive, 1);
  // The strip leaves room for it: as wide as the window plus one, less a
  // scroll bar's width; the pop-up, a scroll bar wide, starts where the
  // strip ends, one pixel above the content.
  SInt32 m = 0;
  GetThemeMetric(kThemeMetricScrollBarWidth, &m);
  CRect content;
  boss->GetContentBoundsRect(content);
  const CRect strip = boss->GetTabDock()->GetBounds();
  EXPECT_EQ(strip.Width(), content.Width() + 1 - m);
  const CRect f = static_cast<CDialogItemRef*>(menu)->GetBounds();
  EXPECT_EQ(f.left, strip.right);
  EXPECT_EQ(f.top, -1);
  EXPECT_EQ(f.Width(), m);
  EXPECT_EQ(f.Height(), strip.Height());

  // Another tab brings its own pop-up; the first went with its tab.
  boss->ChangeTab(1);
  CFlyOutPopUp* second = boss->GetDialogRef()->GetFlyOutMenu();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(boss->GetPrivateDialogRef()->GetItem(kFlyOutItem), static_cast<CDialogItemRef*>(second));
  EXPECT_EQ(CountedFlyOut::sLive, 1);
}

// However the boss ends, each pop-up is deleted once and the boss's items
// keep none that is gone.
TEST_F(TabFlyOutTest, EveryWayTheBossEndsDeletesThePopUpOnce) {
  {
    auto* boss = OpenTabs({'fly1', 'fly2'});
    boss->Destroy();
    delete boss;
    EXPECT_EQ(CountedFlyOut::sLive, 0);
  }
  {
    // Deleted without Destroy.
    auto* boss = OpenTabs({'fly1', 'fly2'});
    delete boss;
    EXPECT_EQ(CountedFlyOut::sLive, 0);
  }
  {
    // The tab goes first, through the base boss's teardown, while the
    // boss's own items still list its pop-up.
    auto* boss = OpenTabs({'fly1'});
    CDialogRef* tab = boss->GetDialogRef();
    tab->Destroy();
    boss->SetDialogRef(nullptr);
    delete tab;
    EXPECT_EQ(CountedFlyOut::sLive, 0);
    EXPECT_EQ(boss->GetPrivateDialogRef()->GetItem(kFlyOutItem), nullptr);
    delete boss;
  }
}

}  // namespace
}  // namespace dlgtest
