// Keys reach a tabbed dialog's target while an item of a click is still
// being tracked (a modal tabbed dialog opened by a double click runs inside
// that click's tracking).
#include "TabFixture.h"
#include "dialogs/CTrackerRef.h"
#include "toolbox/Events.h"

namespace dlgtest {
namespace {

// An item that can be the target and writes down what reaches it.
class KeyCatcher : public CDialogItemRef {
public:
  using CDialogItemRef::CDialogItemRef;
  bool AllowBeTarget() override { return true; }
  bool Track(CTrackerRef& tracker) override {
    if (tracker.IsKeyStroke()) keys.push_back(char(tracker.GetEvent().message & charCodeMask));
    else ++clicks;
    return true;
  }
  std::string keys;
  int clicks = 0;
};

EventRecord Key(char c) {
  EventRecord e{};
  e.what = keyDown;
  e.message = UInt32(UInt8(c));
  return e;
}

TEST_F(TabTest, KeysReachTheTargetWhileAnotherClicksItemIsTracked) {
  auto* boss = OpenTabs({'tabA', 'tabB'});
  CDialogRef* tab = boss->GetDialogRef();
  ASSERT_NE(tab, nullptr);
  auto* catcher = new KeyCatcher(tab, CRect(10, 10, 60, 30), "");
  tab->SetItem(catcher, 50);
  tab->SetTarget(catcher, false);
  ASSERT_EQ(tab->GetTarget(), catcher);

  // The item a click is still following (the one whose double click
  // opened the dialog runs its tracking around the dialog's).
  auto* tracked = new KeyCatcher(tab, CRect(100, 10, 150, 30), "");
  tab->SetItem(tracked, 51);
  const EventRecord six = Key('6'), zero = Key('0');
  CTrackerRef tracker(six);
  tracker.mTrackedItem = tracked;
  EXPECT_TRUE(boss->Track(tracker));
  tracker(&zero);
  EXPECT_TRUE(boss->Track(tracker));
  EXPECT_EQ(catcher->keys, "60");
  EXPECT_TRUE(tracked->keys.empty());
  EXPECT_EQ(tracked->clicks, 0);
}

}  // namespace
}  // namespace dlgtest
