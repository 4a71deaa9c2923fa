// Dialog framework cases worked out by hand: where a boss without a saved
// position first appears, children of unknown classes, when a boss counts
// as asked to close, the content tracking loop of a boss that closes while
// the button is still down, and a file touch that fails half-way.
#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include "BossFixture.h"
#include "dialogs/DialogHost.h"
#include "dialogs/FileUtils.h"
#include "foundation/CException.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Navigation.h"
#include "toolbox/OSUtils.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing_events.h"

namespace fs = std::filesystem;

namespace dlgtest {
namespace {

// R(x) of a 16.16 product: the nearest integer, halves up.
SInt32 RoundFixedProduct(SInt32 whole, SInt32 fraction) {
  const int64_t product = int64_t(whole) * fraction;
  return SInt32((product + 0x8000) >> 16);
}

class PlacementTest : public DialogTest {};

// A boss whose saved left and top are both 0 is placed by the centring
// helper with one half across and 6553/65536 down, inside the main screen
// below the menu bar taken twice (each time with one pixel more).
TEST_F(PlacementTest, AFreshBossStandsHalfAcrossAndATenthDown) {
  auto* boss = Open<PlainBoss>();
  ASSERT_EQ(boss->GetPrefs().mLeft, 0);
  ASSERT_EQ(boss->GetPrefs().mTop, 0);
  boss->Show();

  const Rect screen = (**GetMainDevice()).gdRect;
  const SInt32 menuBar = GetMBarHeight();
  const SInt32 areaTop = screen.top + 2 * (menuBar + 1);
  const SInt32 areaWidth = screen.right - screen.left;
  const SInt32 areaHeight = screen.bottom - areaTop;
  // The container is exactly 300 x 200.
  const SInt32 left = screen.left + RoundFixedProduct(areaWidth - 300, 0x8000);
  const SInt32 top = areaTop + RoundFixedProduct(areaHeight - 200, 0x1999);

  CRect content;
  boss->GetContentBoundsRect(content);
  EXPECT_EQ(content, CRect(top, left, top + 200, left + 300));
  // On the 1024 x 768 stand-in screen with its 22-pixel menu bar: 362 across
  // and 46 + R(522 x 0x1999) = 46 + 52 down, well above the centre (307).
  if (areaWidth == 1024 && areaHeight == 722) {
    EXPECT_EQ(content, CRect(98, 362, 298, 662));
  }
}

// ---------------------------------------------------------------------------
// Child bosses

// A boss class of the registry, made from the stream a parent writes.
class ChildBoss : public TestBossOf<CDialogBoss> {
public:
  static constexpr UInt32 kClassID = 'chld';
  explicit ChildBoss(LStream* stream) : TestBossOf(stream) { sLastID = GetBossID(); }
  static inline UInt32 sLastID = 0;
};

size_t WindowCount() {
  size_t n = 0;
  for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w)) ++n;
  return n;
}

// A child of a boss class the registry does not know throws the
// registration text; a child whose container class is unknown throws too,
// and neither its window nor its registration stays behind.
class ChildTest : public DialogTest {};

TEST_F(ChildTest, UnknownChildClassesThrowAndLeaveNothing) {
  auto* parent = Open<PlainBoss>();
  const size_t windows = WindowCount();
  try {
    parent->OpenChildDialogBoss('zzzz', NameDialog::kClassID);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CDialogBoss could not create classID 'zzzz'... did you forget to register it in InitDialogs?");
  }
  EXPECT_EQ(WindowCount(), windows);

  TRegistrar<ChildBoss>::Register();
  ChildBoss::sLastID = 0;
  try {
    parent->OpenChildDialogBoss(ChildBoss::kClassID, 'abcd');
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CDialogBoss could not create classID 'abcd'... did you forget to register it in InitDialogs?");
  }
  ASSERT_NE(ChildBoss::sLastID, 0u);
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(ChildBoss::sLastID), nullptr);
  EXPECT_EQ(WindowCount(), windows);

  // A known container: the child opens, shown, with the parent as its parent.
  CDialogBoss* child = parent->OpenChildDialogBoss(ChildBoss::kClassID, NameDialog::kClassID);
  ASSERT_NE(child, nullptr);
  mBosses.emplace_back(child->GetBossID(), child);
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(child->GetBossID()), child);
  EXPECT_EQ(child->GetParentDialogBoss(), parent);
  EXPECT_TRUE(IsWindowVisible(child->GetWindowRef()));
}

// ---------------------------------------------------------------------------
// Close requests

class CloseRequestTest : public DialogTest {
protected:
  PlainBoss* Shown() {
    PlainBoss* boss = Open<PlainBoss>();
    boss->Move(100, 100);
    boss->Show();
    SelectWindow(boss->GetWindowRef());
    return boss;
  }
};

// Every allocation on the way to the request fails in turn: whenever no
// request went out, neither the boss nor its container counts as closing,
// so a later close is not blocked; once one went out, both do.
TEST_F(CloseRequestTest, ABossIsMarkedOnlyWhenItsRequestWentOut) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  CDialogRef* dialog = boss->GetDialogRef();
  NameDialog::allowClose = false;  // requests that arrive are refused
  int failed = 0;
  bool sent = false;
  for (SInt32 n = 1; n <= 64 && !sent; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(tbae::PendingCount(), 0u);
    tbtest::FailNthAllocation(n);
    dialog->Close(false);
    tbtest::FailNthAllocation(0);
    sent = tbae::PendingCount() == 1;
    EXPECT_EQ(boss->IsCloseRequested(), sent);
    EXPECT_EQ(dialog->IsWindowClosing(), sent);
    if (!sent) ++failed;
  }
  ASSERT_TRUE(sent) << "no request went out within 64 allocations";
  EXPECT_GT(failed, 0);
  // The request that went out is refused: the boss stays, unmarked.
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(boss->GetBossID()), boss);
  EXPECT_FALSE(boss->IsCloseRequested());
}

// ---------------------------------------------------------------------------
// The content tracking loop

// An item that asks its dialog to close on its second track, while the
// button is still held; the request is handled by the event loop that the
// tracking loop runs between tracks.
class ClosingItem : public CDialogItemRef {
public:
  ClosingItem(CDialogRef* dialog, const CRect& bounds) : CDialogItemRef(dialog, bounds, "") {}
  ~ClosingItem() override { ++sDeleted; }
  bool Track(CTrackerRef&) override {
    ++sTracks;
    if (sTracks == 2) GetDialogRef()->Close(true);
    return true;
  }
  static inline int sTracks = 0;
  static inline int sDeleted = 0;
};

// Puts a ClosingItem at (10, 10, 50, 90) in the boss's dialog and scripts a
// press on it at (30, 20) in the window that the user holds long after the
// boss has gone; answers the mouse-down that starts the press.
EventRecord PressOnClosingItem(PlainBoss* boss) {
  ClosingItem::sTracks = 0;
  ClosingItem::sDeleted = 0;
  boss->GetDialogRef()->SetItem(new ClosingItem(boss->GetDialogRef(), CRect(10, 10, 50, 90)), 1);
  tbtest::SetMouse(130, 120);
  tbtest::SetButton(true);
  for (int i = 0; i < 20; ++i) tbtest::ScriptWait(600);
  tbtest::ScriptMouseUp();
  EventRecord down{};
  down.what = mouseDown;
  down.where.h = 130;
  down.where.v = 120;
  down.when = TickCount();
  return down;
}

TEST_F(CloseRequestTest, TheTrackingLoopStopsWhenItsBossHasClosed) {
  StartDispatcher();
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  PlainBoss* boss = Shown();
  const UInt32 id = boss->GetBossID();
  EventRecord down = PressOnClosingItem(boss);
  // The event arrives with a port of the caller's current, one that
  // outlives the dialog.
  GWorldPtr caller = nullptr;
  const Rect unit{0, 0, 1, 1};
  ASSERT_EQ(NewGWorld(&caller, 32, &unit, nullptr, nullptr, 0), noErr);
  SetGWorld(caller, nullptr);
  EventDispatcher::EventHook(&down);
  tbtest::SetButton(false);
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(caller);
  // The boss went during the loop; its item was tracked twice (the press
  // and the first round), then never again: no round and no built
  // mouse-up reached the deleted boss.
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
  EXPECT_EQ(ClosingItem::sDeleted, 1);
  EXPECT_EQ(ClosingItem::sTracks, 2);
}

// The press arrives while the dialog's own window port is current; the item
// closes the dialog during the tracking loop, so the window and its port are
// gone when the router's port guard ends.  The guard must not make the freed
// port current again: the Window Manager's port stands in.
TEST_F(CloseRequestTest, ThePortOfAClosedDialogIsNotMadeCurrentAgain) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  WindowRef window = boss->GetWindowRef();
  SetPortWindowPort(window);
  EventRecord down = PressOnClosingItem(boss);
  EventDispatcher::EventHook(&down);
  tbtest::SetButton(false);
  ASSERT_EQ(ClosingItem::sDeleted, 1);
  ASSERT_FALSE(IsValidWindowPtr(window));
  GrafPtr now = nullptr;
  GetPort(&now);
  EXPECT_NE(static_cast<void*>(now), static_cast<void*>(window));
  EXPECT_TRUE(IsValidPort(now));
  CGrafPtr screen = nullptr;
  GetCWMgrPort(&screen);
  EXPECT_EQ(now, screen);
}

// ---------------------------------------------------------------------------
// Touching a file

class TouchTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvtouch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string mDir;
};

// The copy into the new entry needs a 64 KB buffer; when it cannot be had,
// the touch answers the memory error and the file keeps its name, its
// contents and its Finder information, with no other entry left behind.
TEST_F(TouchTest, AFailedTouchPutsTheOriginalBack) {
  FSSpec spec;
  tbfiles::PathToSpec(mDir + "/Notes", &spec);
  ASSERT_EQ(FSpCreate(&spec, 'ABCD', 'DATA', 0), noErr);
  std::ofstream(mDir + "/Notes", std::ios::binary) << "original contents";
  tbtest::FailAllocationsOver(60000);
  EXPECT_EQ(TouchFile(&spec), memFullErr);
  tbtest::FailAllocationsOver(-1);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(mDir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Notes"});
  std::ifstream in(mDir + "/Notes", std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "original contents");
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(info.fdType, OSType('DATA'));
  EXPECT_EQ(info.fdCreator, OSType('ABCD'));
}

}  // namespace
}  // namespace dlgtest
