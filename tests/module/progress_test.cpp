// The progress dialog, made from the module's own resources (dialog 25000
// with its thermometer 'CNTL' 30100): the delay before it opens, the bar's
// arithmetic, tasks spread over one bar, cancelling by Command-period and by
// the Cancel button, its texts; and the controller's progress bar that the
// image engines' progress procedure moves.  Every expected bar position is
// worked out by hand from the dialog's rules.

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"

#include <string>
#include <vector>

#include "dialogs/CThermObj.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CSession.h"
#include "host/QZEntry.h"
#include "module/controller/CProgressBarObj.h"
#include "module/controller/CTaskThermObj.h"
#include "toolbox/Dialogs.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_events.h"

namespace {

// Keeps a copy of what the toolbox reports about the progress dialog and plays the user's press on
// Cancel. The text is copied into a string because the state behind the pointer belongs to the
// caller.
struct Watch {
  struct Report {
    SInt32 event;
    std::string text;
    SInt32 task, tasks;
    double fraction;
    bool cancelEnabled;
  };
  std::vector<Report> reports;
  // Stays set until a test clears it, so while it is true the hook answers a cancel to every
  // report, whatever its event.
  bool pressCancel = false;

  // Static, since the watcher is registered as a plain function with a pointer beside it; refCon
  // brings back the Watch given to TBSetProgressWatcher.
  static Boolean Hook(SInt32 event, const TBProgressState* s, void* refCon) {
    Watch* w = static_cast<Watch*>(refCon);
    w->reports.push_back({event, s->text, s->task, s->tasks, s->fraction, s->cancelEnabled != 0});
    return w->pressCancel;
  }
  size_t Count(SInt32 event) const {
    size_t n = 0;
    for (const Report& r : reports) n += r.event == event ? 1 : 0;
    return n;
  }
};

// Walks the toolbox's window list. Tests compare the result with the count taken in SetUp, so
// windows that were there before do not matter.
size_t WindowCount() {
  size_t n = 0;
  for (WindowRef w = GetWindowList(); w != nullptr; w = GetNextWindow(w)) ++n;
  return n;
}

// The module's resources are opened once for the suite. Each test starts from a reset toolbox, a
// clock at 1000 ticks, language 0 and its own empty Watch.
class ProgressTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { moduletest::OpenModuleResources(); }
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(1000);
    CSession::Instance()->SetLanguageID(0);
    TBSetProgressWatcher(&Watch::Hook, &watch);
    mWindowsBefore = WindowCount();
  }
  void TearDown() override {
    // The hook holds a bare pointer to this fixture's watch, so it has to be taken out before the
    // fixture is destroyed.
    TBSetProgressWatcher(nullptr, nullptr);
    tbtest::Reset();
  }
  Watch watch;
  size_t mWindowsBefore = 0;
};

TEST_F(ProgressTest, ADelayedDialogOpensOnlyAfterItsDelay) {
  // The arguments used here are the dialog, its first text item 2, no second text item (0), the
  // bar's item 3 and, last, the cancel item 1.
  CThermObj therm(25000, 2, 0, 3, 0, 1);
  therm.Open(30, true);
  tbtest::StepTicks(10);
  EXPECT_FALSE(therm.Progress(1, 10));
  EXPECT_FALSE(therm.IsOpen());
  tbtest::StepTicks(20);  // 30 ticks: not yet passed
  therm.Progress(1, 10);
  EXPECT_FALSE(therm.IsOpen());
  EXPECT_TRUE(watch.reports.empty());
  // 31 ticks now, one past the delay: the delay has to be exceeded, not just reached. The clock
  // alone opens nothing; the next Progress call does.
  tbtest::StepTicks(1);
  therm.Progress(2, 10);
  ASSERT_TRUE(therm.IsOpen());
  EXPECT_EQ(WindowCount(), mWindowsBefore + 1);
  ASSERT_FALSE(watch.reports.empty());
  EXPECT_EQ(watch.reports[0].event, kTBProgressOpened);
  therm.Close(false);
  EXPECT_FALSE(therm.IsOpen());
  EXPECT_EQ(WindowCount(), mWindowsBefore);
  EXPECT_EQ(watch.reports.back().event, kTBProgressClosed);
  // Closed, it does not open again by itself.
  tbtest::StepTicks(100);
  therm.Progress(3, 10);
  EXPECT_FALSE(therm.IsOpen());
}

TEST_F(ProgressTest, WorkMoreThanThreeQuartersDoneNeverOpensTheDialog) {
  struct Case {
    SInt32 current;
    bool opens;
  };
  // 10 - 10 / 4 = 8: above 8 is more than three quarters done.
  const Case cases[] = {{8, true}, {9, false}, {10, false}};
  for (const Case& c : cases) {
    CThermObj therm(25000, 2, 0, 3, 0, 1);
    therm.Open(30, true);
    // One tick past the delay, so that the share of work done is the only thing that can still
    // keep the dialog closed.
    tbtest::StepTicks(31);
    therm.Progress(c.current, 10);
    EXPECT_EQ(therm.IsOpen(), c.opens) << c.current;
    therm.Close(false);
  }
  // Without the count delay, the late open happens anyway.
  CThermObj therm(25000, 2, 0, 3, 0, 1);
  // With false the three-quarters rule no longer applies: 9 of 10 is above the limit of 8 and
  // opens the dialog all the same.
  therm.DisableCountDelay(false);
  therm.Open(30, true);
  tbtest::StepTicks(31);
  therm.Progress(9, 10);
  EXPECT_TRUE(therm.IsOpen());
}

TEST_F(ProgressTest, TheBarCountsInSixtyFourBitsUpToItsLargestMaximum) {
  CThermObj therm(25000, 2, 0, 3, 0, 1);
  // Without a delay argument the dialog opens at once, its bar at 1 of 100 until the first
  // position arrives.
  therm.Open(true);
  ASSERT_TRUE(therm.IsOpen());
  EXPECT_EQ(therm.GetBarValue(), 1);
  EXPECT_EQ(therm.GetBarMaximum(), 100);
  struct Case {
    SInt32 current, total, maximum, value;
  };
  // A total up to 32767 is the bar's maximum itself and the position its value. A larger total is
  // scaled to 32767 and the fraction dropped: 99999 x 32767 = 3276667233, beyond a signed 32-bit
  // integer, and divided by 100000 it gives 32766.
  const Case cases[] = {
      {3, 10, 10, 3},
      {50000, 100000, 32767, 16383},  // 50000 x 32767 / 100000 = 16383.5
      {99999, 100000, 32767, 32766},  // 99999 x 32767 passes 32 bits
      {100000, 100000, 32767, 32767},
  };
  for (const Case& c : cases) {
    therm.Progress(c.current, c.total);
    EXPECT_EQ(therm.GetBarMaximum(), c.maximum) << c.current << "/" << c.total;
    EXPECT_EQ(therm.GetBarValue(), c.value) << c.current << "/" << c.total;
  }
  // Work without size shows nothing and moves nothing.
  EXPECT_FALSE(therm.Progress(5, 0));
  // A total of zero or less is turned away before any division, so the bar keeps what the last
  // case above left.
  EXPECT_FALSE(therm.Progress(5, -3));
  EXPECT_EQ(therm.GetBarValue(), 32767);
  EXPECT_EQ(therm.GetBarMaximum(), 32767);
}

TEST_F(ProgressTest, ProgressTicksSkipOtherPositionsEventsIncluded) {
  CThermObj therm(25000, 2, 0, 3, 0, 1);
  // With a step of 5, positions 3 and 6 are passed over while 5 and 10 count.
  therm.SetProgressTicks(5);
  therm.Open(true);
  therm.Progress(3, 100);
  EXPECT_EQ(therm.GetBarValue(), 1);
  therm.Progress(5, 100);
  EXPECT_EQ(therm.GetBarValue(), 5);
  // Command-period waits in the queue until a position that counts.
  tbtest::ScriptKey('.', 0x2F, cmdKey);
  EXPECT_FALSE(therm.Progress(6, 100));
  EXPECT_FALSE(therm.WasCanceled());
  EXPECT_TRUE(therm.Progress(10, 100));
  EXPECT_TRUE(therm.WasCanceled());
  // The call that finds the cancel returns without moving the bar, so it still stands at 5 and not
  // at 10.
  EXPECT_EQ(therm.GetBarValue(), 5);
  // A step size of 0 or less counts every position.
  therm.SetProgressTicks(0);
  // The earlier cancel does not freeze the bar: a position that counts still moves it.
  therm.Progress(7, 100);
  EXPECT_EQ(therm.GetBarValue(), 7);
}

TEST_F(ProgressTest, CommandPeriodCancelsOnlyWithCancelAllowed) {
  {
    tbtest::ResetEventKnobs();
    CThermObj therm(25000, 2, 0, 3, 0, 1);
    therm.Open(true);
    therm.EnableCancel(false);
    tbtest::ScriptKey('.', 0x2F, cmdKey);
    EXPECT_FALSE(therm.Progress(1, 10));
    EventRecord waiting{};
    // EventAvail looks without removing, so the key that was left in the queue is still there for
    // the loop below to find.
    EXPECT_TRUE(EventAvail(keyDownMask, &waiting));
    therm.EnableCancel(true);
    // One event is looked at per call: the window's own events come first.
    bool cancelled = false;
    for (int i = 0; i < 4 && !cancelled; ++i) cancelled = therm.Progress(2 + i, 10);
    EXPECT_TRUE(cancelled);
  }
  {
    // No cancel item: no event is looked at.
    tbtest::ResetEventKnobs();
    // The last argument, the cancel item, is 0 here.
    CThermObj therm(25000, 2, 0, 3, 0, 0);
    therm.Open(true);
    tbtest::ScriptKey('.', 0x2F, cmdKey);
    EXPECT_FALSE(therm.Progress(1, 10));
    EXPECT_FALSE(therm.WasCanceled());
    EventRecord event{};
    EXPECT_TRUE(EventAvail(keyDownMask, &event));
  }
  {
    // A period without Command is dropped.
    tbtest::ResetEventKnobs();
    CThermObj therm(25000, 2, 0, 3, 0, 1);
    therm.Open(true);
    tbtest::ScriptKey('.', 0x2F, 0);
    EXPECT_FALSE(therm.Progress(1, 10));
  }
}

TEST_F(ProgressTest, AClickOnCancelCancels) {
  CThermObj therm(25000, 2, 0, 3, 0, 1);
  therm.Open(true);
  WindowRef window = therm.GetCThermDialog();
  ASSERT_NE(window, nullptr);
  Rect content{};
  GetWindowBounds(window, kWindowContentRgn, &content);
  // The Cancel button of the item list: (56, 258) to (76, 328).
  tbtest::ScriptClick(SInt16(content.left + 290), SInt16(content.top + 66));
  bool cancelled = false;
  for (int i = 0; i < 4 && !cancelled; ++i) cancelled = therm.Progress(i + 1, 10);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(therm.WasCanceled());
}

TEST_F(ProgressTest, TasksShareTheBar) {
  struct Case {
    SInt16 cancelItem;
    SInt32 tasks, stepsPerTask, totalSteps;
  };
  // 307 steps with a cancel item, 248 without, divided among the tasks.
  const Case cases[] = {{1, 4, 76, 304}, {0, 4, 62, 248}, {1, 1, 307, 307}, {1, 400, 1, 400}};
  for (const Case& c : cases) {
    CTaskThermObj therm(25000, 2, 0, 3, c.cancelItem);
    therm.SetNumberOfTasks(c.tasks);
    EXPECT_EQ(therm.GetStepsPerTask(), c.stepsPerTask) << c.tasks;
    EXPECT_EQ(therm.GetTotalSteps(), c.totalSteps) << c.tasks;
  }

  CTaskThermObj therm(25000, 2, 0, 3, 1);
  therm.SetNumberOfTasks(4);
  therm.Open(true);
  // Tasks count from 1 and the first is current from the start, so this moves on to task 2.
  EXPECT_EQ(therm.NextTask(), 0);
  EXPECT_EQ(therm.GetCurrentTask(), 2);
  therm.Progress(10, 10);  // the end of task 2: 2 x 76
  EXPECT_EQ(therm.GetBarMaximum(), 304);
  EXPECT_EQ(therm.GetBarValue(), 152);
  therm.NextTask();
  therm.Progress(1, 4);  // 76 / 4 x 1 + 76 x 2 = 171
  EXPECT_EQ(therm.GetBarValue(), 171);
  therm.NextTask();
  // One call more than there are tasks: the current task stays at the last, 4.
  therm.NextTask();
  EXPECT_EQ(therm.GetCurrentTask(), 4);
  ASSERT_FALSE(watch.reports.empty());
  EXPECT_EQ(watch.reports.back().tasks, 4);
  // The last report is from the Progress call made in task 3, and reports count tasks from 0.
  EXPECT_EQ(watch.reports.back().task, 2);

  // A cancel sticks.
  watch.pressCancel = true;
  EXPECT_TRUE(therm.Progress(2, 4));
  watch.pressCancel = false;
  // The hook no longer answers a cancel, so this true comes from what the dialog object remembers.
  EXPECT_TRUE(therm.Progress(3, 4));

  // Closing fills the bar and resets the tasks.
  therm.Close(true);
  EXPECT_EQ(therm.GetNumberOfTasks(), 1);
  EXPECT_EQ(therm.GetCurrentTask(), 1);
}

TEST_F(ProgressTest, ClosingWithFillShowsAFullBar) {
  CTaskThermObj therm(25000, 2, 0, 3, 1);
  therm.SetText(0, "Saving");
  therm.Open(true);
  therm.Progress(1, 4);
  therm.Close(true);
  ASSERT_GE(watch.reports.size(), 3u);
  // The closing report comes last, so the filled bar is the one before it. Progress had left the
  // bar at a quarter; the full fraction is the work of Close(true).
  const Watch::Report& last = watch.reports[watch.reports.size() - 2];
  EXPECT_EQ(last.event, kTBProgressMoved);
  EXPECT_DOUBLE_EQ(last.fraction, 1.0);
  EXPECT_EQ(last.text, "Saving");
  EXPECT_EQ(watch.reports.back().event, kTBProgressClosed);
  EXPECT_EQ(WindowCount(), mWindowsBefore);
}

TEST_F(ProgressTest, TextsAndTheSharedItem) {
  // Both texts name item 2, so they share it and are shown joined. Nothing is put between them,
  // which is why the second string brings its own leading space.
  CThermObj therm(25000, 2, 2, 3, 0, 1);
  therm.Open(true);
  const unsigned char first[] = {3, 'O', 'n', 'e'};
  const unsigned char second[] = {4, ' ', 't', 'w', 'o'};
  therm.SetText(kFirstThermText, first);
  therm.SetText(kSecondThermText, second);
  EXPECT_EQ(therm.GetText(kCombinedThermText), "One two");
  // Texts from the module's string list 20000 (from 1): its second entry.
  therm.SetText(kFirstThermText, 20000, 2);
  EXPECT_EQ(therm.GetText(kFirstThermText), "Show ");
}

TEST_F(ProgressTest, AMissingDialogThrowsAndOpensNothing) {
  CThermObj therm(24999, 2, 0, 3, 0, 1);
  try {
    therm.Open(true);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CThermObj::Open failed. The Dialog is Missing");
  }
  // The failed open must not leave itself registered as the open dialog.
  EXPECT_EQ(CThermObj::GetOpenDialog(), nullptr);
  EXPECT_FALSE(therm.Progress(1, 2));
  // A delayed open of the missing dialog leaves the work going.
  therm.Open(1, true);
  tbtest::StepTicks(2);
  EXPECT_FALSE(therm.Progress(1, 10));
  EXPECT_EQ(WindowCount(), mWindowsBefore);
}

TEST_F(ProgressTest, OneDialogAtATime) {
  CThermObj first(25000, 2, 0, 3, 0, 1);
  first.Open(true);
  {
    CThermObj second(25000, 2, 0, 3, 0, 1);
    // With another dialog already open this does nothing and throws nothing.
    second.Open(true);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(first.IsOpen());
  }
  // The end of the second object must leave the first one's dialog and window alone.
  EXPECT_TRUE(first.IsOpen());
  EXPECT_EQ(WindowCount(), mWindowsBefore + 1);
}

TEST_F(ProgressTest, TheProgressBarUsesDialog25000AndTheLiveBarMovesByEngineProgress) {
  // Without a live bar the procedure answers false, so an engine calling it goes on working.
  EXPECT_FALSE(CProgressBarObj::ProgressBarCallback(1, 2));
  // Declared outside the block so that they outlive the bar, whose destructor still takes its
  // procedure out of the attached engine.
  CImageEngine first, second;
  {
    CProgressBarObj bar(0, &first, "Saving");
    EXPECT_EQ(gProgressBarObj, &bar);
    CTaskThermObj* therm = bar.GetThermObj();
    EXPECT_EQ(therm->GetDialogID(), 25000);
    EXPECT_EQ(therm->GetTextItem(), 2);
    EXPECT_EQ(therm->GetThermItem(), 3);
    EXPECT_EQ(therm->GetCancelItem(), 1);
    EXPECT_TRUE(therm->IsOpen());
    EXPECT_EQ(first.GetProgressProc(), &CProgressBarObj::ProgressBarCallback);

    // Attaching the same engine again must not end with its procedure removed.
    bar.AttachImageEngine(&first);
    EXPECT_EQ(first.GetProgressProc(), &CProgressBarObj::ProgressBarCallback);
    // The bar serves one engine at a time: attaching the second clears the procedure of the first.
    bar.AttachImageEngine(&second);
    EXPECT_EQ(first.GetProgressProc(), nullptr);
    EXPECT_EQ(second.GetProgressProc(), &CProgressBarObj::ProgressBarCallback);

    // The procedure is static and gets no object; it reaches the bar through gProgressBarObj.
    EXPECT_FALSE(CProgressBarObj::ProgressBarCallback(1, 4));
    EXPECT_DOUBLE_EQ(watch.reports.back().fraction, 0.25);
    watch.pressCancel = true;
    EXPECT_TRUE(CProgressBarObj::ProgressBarCallback(2, 4));
  }
  // The bar's destructor has cleared the global, detached the second engine and closed the dialog.
  EXPECT_EQ(gProgressBarObj, nullptr);
  EXPECT_EQ(second.GetProgressProc(), nullptr);
  EXPECT_EQ(watch.reports.back().event, kTBProgressClosed);
  EXPECT_FALSE(CProgressBarObj::ProgressBarCallback(1, 2));
}

}  // namespace
