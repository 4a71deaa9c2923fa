// The progress dialog over tasks and the progress bar the controller shows:
// the delay before the dialog opens, task counts, cancelling, and the
// engine progress procedure that moves the bar.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CPrivateImageEngine.h"
#include "module/controller/CProgressBarObj.h"
#include "module/controller/CTaskThermObj.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/testing.h"

namespace {

struct Watch {
  struct Report {
    SInt32 event;
    std::string text;
    SInt32 task, tasks;
    double fraction;
    bool cancelEnabled;
  };
  std::vector<Report> reports;
  bool pressCancel = false;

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

class ProgressTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(1000);
    TBSetProgressWatcher(&Watch::Hook, &watch);
  }
  void TearDown() override { tbtest::Reset(); }
  Watch watch;
};

TEST_F(ProgressTest, ADelayedDialogOpensAtTheFirstReportAfterItsDelay) {
  CTaskThermObj therm(25000, 2, 0, 3, 1);
  therm.SetText(0, "Adding layers");
  therm.SetNumberOfTasks(4);
  therm.Open(60, true);
  EXPECT_FALSE(therm.Progress(1, 2));
  tbtest::StepTicks(59);
  therm.Progress(2, 2);
  EXPECT_TRUE(watch.reports.empty());
  tbtest::StepTicks(1);
  therm.NextTask();  // task 1 of 4 at tick 1060
  ASSERT_TRUE(therm.IsOpen());
  ASSERT_GE(watch.reports.size(), 1u);
  EXPECT_EQ(watch.reports[0].event, kTBProgressOpened);
  EXPECT_EQ(watch.reports[0].text, "Adding layers");
  EXPECT_DOUBLE_EQ(watch.reports.back().fraction, 0.25);
  therm.Progress(1, 2);  // half of the second task: 1.5 / 4
  EXPECT_DOUBLE_EQ(watch.reports.back().fraction, 0.375);
  therm.Close(true);
  ASSERT_GE(watch.reports.size(), 2u);
  EXPECT_EQ(watch.reports.back().event, kTBProgressClosed);
  EXPECT_DOUBLE_EQ(watch.reports[watch.reports.size() - 2].fraction, 1.0);
}

TEST_F(ProgressTest, WorkThatEndsWithinTheDelayOrIsMostlyDoneNeverShowsTheDialog) {
  {
    CTaskThermObj therm(25000, 2, 0, 3, 1);
    therm.Open(60, true);
    tbtest::StepTicks(59);
    therm.Progress(1, 1);
    therm.Close(true);
  }
  {
    // Past the delay at more than three quarters: stays closed.
    CTaskThermObj therm(25000, 2, 0, 3, 1);
    therm.SetNumberOfTasks(4);
    therm.Open(60, true);
    therm.NextTask();
    therm.NextTask();
    therm.NextTask();
    tbtest::StepTicks(60);
    therm.Progress(1, 2);  // 3.5 / 4
    EXPECT_FALSE(therm.IsOpen());
    tbtest::StepTicks(60);
    therm.Progress(2, 2);
    EXPECT_FALSE(therm.IsOpen());
  }
  EXPECT_TRUE(watch.reports.empty());
}

TEST_F(ProgressTest, TasksCountUpToTheirNumberAndCancelNeedsAnEnabledButton) {
  CTaskThermObj therm(25000, 2, 0, 3, 1);
  therm.SetNumberOfTasks(2);
  therm.Open(true);
  therm.NextTask();
  therm.NextTask();
  therm.NextTask();
  EXPECT_EQ(therm.GetCurrentTask(), 2);
  therm.SetNumberOfTasks(0);
  EXPECT_EQ(therm.GetNumberOfTasks(), 1);

  watch.pressCancel = true;
  therm.EnableCancel(false);
  EXPECT_FALSE(therm.Progress(1, 2));
  EXPECT_FALSE(therm.WasCanceled());
  therm.EnableCancel(true);
  EXPECT_TRUE(therm.Progress(1, 2));
  EXPECT_TRUE(therm.WasCanceled());
}

TEST_F(ProgressTest, TheProgressBarUsesDialog25000AndTheLiveBarMovesByEngineProgress) {
  EXPECT_FALSE(CProgressBarObj::ProgressBarCallback(1, 2));
  CImageEngine first, second;
  {
    CProgressBarObj bar(0, &first, "Saving");
    EXPECT_EQ(gProgressBarObj, &bar);
    CTaskThermObj* therm = bar.GetThermObj();
    EXPECT_EQ(therm->GetDialogID(), 25000);
    EXPECT_EQ(therm->GetTextItem(), 2);
    EXPECT_EQ(therm->GetProgressItem(), 3);
    EXPECT_EQ(therm->GetCancelItem(), 1);
    EXPECT_TRUE(therm->IsOpen());
    EXPECT_EQ(first.GetProgressProc(), &CProgressBarObj::ProgressBarCallback);

    // Attaching the same engine changes nothing; another takes over.
    bar.AttachImageEngine(&first);
    EXPECT_EQ(first.GetProgressProc(), &CProgressBarObj::ProgressBarCallback);
    bar.AttachImageEngine(&second);
    EXPECT_EQ(first.GetProgressProc(), nullptr);
    EXPECT_EQ(second.GetProgressProc(), &CProgressBarObj::ProgressBarCallback);

    EXPECT_FALSE(CProgressBarObj::ProgressBarCallback(1, 4));
    EXPECT_DOUBLE_EQ(watch.reports.back().fraction, 0.25);
    watch.pressCancel = true;
    EXPECT_TRUE(CProgressBarObj::ProgressBarCallback(2, 4));
  }
  EXPECT_EQ(gProgressBarObj, nullptr);
  EXPECT_EQ(second.GetProgressProc(), nullptr);
  EXPECT_EQ(watch.reports.back().event, kTBProgressClosed);
  EXPECT_FALSE(CProgressBarObj::ProgressBarCallback(1, 2));
}

}  // namespace
