// An update pass of the page-item controller that waits for the user gives
// way to the user's input: after its deadline it stops before handling an
// item while the mouse button is down, while a mouse-down, mouse-up,
// key-down, key-up or auto-key event waits, and while a menu is open (a
// menu of the menu bar, a pop-up and the layer list's contextual menu in
// the palette, each held open by a click with the button up); it goes on
// when none of these holds, other kinds of waiting events included.  The
// user is played by the toolbox stand-in's input script; a step of it that
// calls the pass while a menu is open stands for an idle call that comes
// while the menu is tracked.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "PaletteFixture.h"
#include "dialogs/CTrackerRef.h"
#include "foundation/LListener.h"
#include "module/controller/CPageItemIEController.h"
#include "module/ui/CShadowListBox.h"
#include "module/ui/CreateTabDialog.h"
#include "toolbox/Events.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"

namespace controller_user_input_test {
namespace {

using namespace moduletest;

// The controller's messages, and the boxes listed as changed (101002).
class PassMessages : public LListener {
public:
  void ListenToMessage(SInt32 message, void* data) override {
    messages.push_back(message);
    if (message == 101002 && data != nullptr) changed = *static_cast<std::vector<SInt32>*>(data);
  }
  std::vector<SInt32> messages;
  std::vector<SInt32> changed;
};

// What one pass did.
struct PassResult {
  bool ran = false;
  std::vector<SInt32> messages;
  std::vector<SInt32> changed;
  bool stillPending = false;
  UInt32 ticksAtPass = 0;
  UInt32 deadlineAfter = 0;
};

// Runs DoPendingUpdates(true) on the controller and says what it did.
PassResult RunPass(CPageItemIEController& c) {
  PassMessages heard;
  c.AddListener(&heard);
  PassResult r;
  r.ticksAtPass = TickCount();
  c.DoPendingUpdates(true);
  c.RemoveListener(&heard);
  r.ran = true;
  r.messages = heard.messages;
  r.changed = heard.changed;
  r.stillPending = c.AreUpdatesPending() != nullptr;
  r.deadlineAfter = c.GetUpdateTime();
  return r;
}

// A pass that gave way: only the begin and end of an update, the item still
// marked, and a new deadline a delay (90 ticks) from the moment it stopped.
void ExpectGaveWay(const PassResult& r) {
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.messages, (std::vector<SInt32>{101010, 101012}));
  EXPECT_TRUE(r.stillPending);
  EXPECT_EQ(r.deadlineAfter, r.ticksAtPass + 90);
}

// A pass that went on: the moved item listed as changed, nothing pending.
void ExpectWentOn(const PassResult& r, SInt32 box) {
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.changed, std::vector<SInt32>{box});
  ASSERT_GE(r.messages.size(), 3u);
  EXPECT_EQ(r.messages.front(), 101010);
  EXPECT_EQ(r.messages.back(), 101012);
  EXPECT_FALSE(r.stillPending);
}

const unsigned char kMenuTitle[] = "\x04Mode";
const unsigned char kMenuItems[] = "\x0FNormal;Multiply";

// Runs `pass` from the input script while a pop-up menu, opened by a click
// that is over, waits for the next click (the button up, no event waiting):
// the mouse is away from the menu, and the click that closes it chooses
// nothing.
void WhileAPopUpIsOpen(const std::function<void()>& pass) {
  MenuRef menu = NewMenu(300, kMenuTitle);
  AppendMenu(menu, kMenuItems);
  tbtest::SetMouse(500, 500);
  tbtest::ScriptCall(pass);
  tbtest::ScriptWait(10);
  tbtest::ScriptClick(600, 600);
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), 0);
  DisposeMenu(menu);
}

// The same with a menu of the menu bar, opened by a click on its title
// (the first title, 10 pixels from the left of the bar).
void WhileAMenuOfTheBarIsOpen(const std::function<void()>& pass) {
  MenuRef menu = NewMenu(301, kMenuTitle);
  AppendMenu(menu, kMenuItems);
  InsertMenu(menu, 0);
  tbtest::SetMouse(15, 10);
  tbtest::ScriptCall([&] {
    MenuTrackingData open{};
    EXPECT_EQ(GetMenuTrackingData(nullptr, &open), noErr);
    EXPECT_EQ(open.menu, menu) << "another menu is first in the bar";
    pass();
  });
  tbtest::ScriptWait(10);
  tbtest::ScriptClick(600, 600);
  EXPECT_EQ(MenuSelect(Point{10, 15}), 0);
  DisposeMenu(menu);
}

class UserInput : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(10000);
  }
  // A controller with the body text box, moved since its layer was made
  // and marked, past the deadline: a pass that goes on lists the box as
  // changed.
  std::unique_ptr<CPageItemIEController> MovedBody() {
    auto c = std::make_unique<CPageItemIEController>(true);
    c->AddMultipleLayers({kPosterBody});
    ItemOf(kPosterBody).bounds.left += 10;
    ItemOf(kPosterBody).bounds.right += 10;
    c->SetPendingUpdates(true);
    tbtest::StepTicks(91);
    return c;
  }
};

TEST_F(UserInput, APassGivesWayToTheButtonToWaitingInputAndToAnOpenMenuAndGoesOnOtherwise) {
  const std::function<void(const std::function<void()>&)> atOnce = [](const std::function<void()>& pass) {
    pass();
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void(const std::function<void()>&)> during;
    bool givesWay;
  };
  auto post = [](EventKind kind) { return [kind] { PostEvent(kind, 0); }; };
  const Case cases[] = {
      {"nothing", [] {}, atOnce, false},
      // A press held while the mouse moves, the user then resting: the
      // button stays down for the whole pass.
      {"the button held down",
       [] {
         tbtest::SetButton(true);
         tbtest::ScriptMoveMouse(300, 300);
         tbtest::ScriptWait(600);
       },
       atOnce, true},
      {"a mouse-down waiting", post(mouseDown), atOnce, true},
      {"a mouse-up waiting", post(mouseUp), atOnce, true},
      {"a key-down waiting", post(keyDown), atOnce, true},
      {"a key-up waiting", post(keyUp), atOnce, true},
      {"an auto-key waiting", post(autoKey), atOnce, true},
      {"an activate event waiting", post(activateEvt), atOnce, false},
      {"an update event waiting", post(updateEvt), atOnce, false},
      {"a pop-up menu open", [] {}, WhileAPopUpIsOpen, true},
      {"a menu of the menu bar open", [] {}, WhileAMenuOfTheBarIsOpen, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::unique_ptr<CPageItemIEController> c = MovedBody();
    k.arrange();
    PassResult r;
    k.during([&] { r = RunPass(*c); });
    if (k.givesWay)
      ExpectGaveWay(r);
    else
      ExpectWentOn(r, kPosterBody);
    tbtest::ResetEventKnobs();
    // With the user gone, the next pass after the new deadline goes on.
    if (k.givesWay) {
      tbtest::StepTicks(91);
      ExpectWentOn(RunPass(*c), kPosterBody);
    }
  }
}

// The layer list's contextual menu in the palette, held open by a
// control-click: while it is open the tracking data name menu 22300, and a
// pass of the module's controller gives way; once it is closed, no menu is
// reported and the pass goes on.
class ContextualMenuInput : public PaletteFixture {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PaletteFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartWithPoster());
  }
};

TEST_F(ContextualMenuInput, APassGivesWayWhileTheLayerListsContextualMenuIsOpen) {
  controller()->AddMultipleLayers({kPosterPicture, kPosterPanel});
  TabWindow<CreateTabDialog> w;
  w.Init();
  CShadowListBox* list = w.tab->GetListBox();
  ASSERT_EQ(list->GetEntryCount(), 2);
  auto* row = dynamic_cast<CShadowListEntry*>(list->GetEntry(1));
  ASSERT_NE(row, nullptr);
  CRect a;
  row->GetAdjustedBoundsRect(a);

  live.Doc().FindItem(kPosterPicture)->bounds.left += 10;
  live.Doc().FindItem(kPosterPicture)->bounds.right += 10;
  controller()->SetPendingUpdates(true);
  tbtest::StepTicks(91);

  MenuTrackingData open{};
  OSStatus status = 1;
  PassResult r;
  tbtest::SetMouse(700, 700);
  tbtest::ScriptCall([&] {
    status = GetMenuTrackingData(nullptr, &open);
    r = RunPass(*controller());
  });
  tbtest::ScriptWait(10);
  tbtest::ScriptClick(750, 750);
  CTrackerRef click(Click(w.window, a.right - 20, (a.top + a.bottom) / 2, controlKey));
  ASSERT_TRUE(click.IsContextualMenu());
  EXPECT_TRUE(w.tab->Track(click));
  ASSERT_EQ(status, noErr);
  ASSERT_NE(open.menu, nullptr);
  EXPECT_EQ(GetMenuID(open.menu), 22300);
  ExpectGaveWay(r);

  MenuTrackingData after{};
  EXPECT_EQ(GetMenuTrackingData(nullptr, &after), menuNotFoundErr);
  // The host's event loop takes the mouse-up of the click that closed it.
  FlushEvents(everyEvent, 0);
  tbtest::StepTicks(91);
  ExpectWentOn(RunPass(*controller()), kPosterPicture);
}

}  // namespace
}  // namespace controller_user_input_test
