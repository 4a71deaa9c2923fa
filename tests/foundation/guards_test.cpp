#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/BackgroundTask.h"
#include "foundation/CException.h"
#include "foundation/COwnedObject.h"
#include "foundation/CPreemptiveThread.h"
#include "foundation/CriticalState.h"
#include "foundation/protectedValue.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace guards_test {

namespace {

class GuardsTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    EXPECT_EQ(0, ThreadCriticalDepth());  // every scope left its critical section
    tbtest::Reset();
  }
};

// What the yield hook does while a claim waits: after `releaseAfter` yields
// the holder lets go of the object.
struct Holder {
  COwnedObject* object = nullptr;
  UInt32 tag = kOwnerDraw;
  SInt32 releaseAfter = -1;  // never
  SInt32 yields = 0;
  std::vector<SInt32> depths;  // critical depth seen at each yield
};

void HolderYield(void* context) {
  auto* holder = static_cast<Holder*>(context);
  holder->depths.push_back(ThreadCriticalDepth());
  if (++holder->yields == holder->releaseAfter) {
    EXPECT_TRUE(holder->object->ChangeOwnerShip(holder->tag, kOwnerNone, 0));
  }
}

}  // namespace

TEST_F(GuardsTest, CriticalStatesNest) {
  {
    CriticalState outer;
    EXPECT_EQ(1, ThreadCriticalDepth());
    {
      CriticalState inner;
      EXPECT_EQ(2, ThreadCriticalDepth());
    }
    EXPECT_EQ(1, ThreadCriticalDepth());
  }
  EXPECT_EQ(0, ThreadCriticalDepth());
}

TEST_F(GuardsTest, OwnerTagsAreFourCharacterCodes) {
  EXPECT_EQ(UInt32('N') << 24 | UInt32('O') << 16 | UInt32('W') << 8 | UInt32('N'), UInt32(kOwnerNone));
  EXPECT_EQ(UInt32('S') << 24 | UInt32('E') << 16 | UInt32('L') << 8 | UInt32('F'), UInt32(kOwnerSelf));
  EXPECT_EQ(UInt32('D') << 24 | UInt32('R') << 16 | UInt32('A') << 8 | UInt32('W'), UInt32(kOwnerDraw));
}

TEST_F(GuardsTest, OwnedObjectClaimsWithoutContention) {
  struct Case {
    UInt32 owner, from, to;
    SInt32 tries;
    bool ok;
    UInt32 after;
    SInt32 yields;
  };
  const Case cases[] = {
      {kOwnerNone, kOwnerSelf, kOwnerSelf, 100, true, kOwnerSelf, 0},  // free: claimed at once
      {kOwnerSelf, kOwnerSelf, kOwnerSelf, 100, true, kOwnerSelf, 0},  // already the first tag
      {kOwnerSelf, kOwnerSelf, kOwnerNone, 0, true, kOwnerNone, 0},    // release
      {kOwnerDraw, kOwnerSelf, kOwnerNone, 0, false, kOwnerDraw, 1},   // release by the wrong tag
      {kOwnerDraw, kOwnerSelf, kOwnerSelf, 100, false, kOwnerDraw, 101},
      {kOwnerDraw, kOwnerSelf, kOwnerSelf, -1, false, kOwnerDraw, 0},  // negative: no wait at all
      {kOwnerNone, kOwnerSelf, kOwnerSelf, -1, true, kOwnerSelf, 0},
  };
  for (const Case& c : cases) {
    COwnedObject object;
    EXPECT_FALSE(object.Locked());
    EXPECT_EQ(UInt32(kOwnerNone), object.GetOwner());
    if (c.owner != kOwnerNone) {
      ASSERT_TRUE(object.ChangeOwnerShip(kOwnerNone, c.owner, 0));
    }
    tbtest::Reset();
    EXPECT_EQ(c.ok, object.ChangeOwnerShip(c.from, c.to, c.tries)) << std::hex << c.owner << " " << c.to;
    EXPECT_EQ(c.after, object.GetOwner());
    EXPECT_EQ(c.after != kOwnerNone, object.Locked());
    EXPECT_EQ(c.yields, tbtest::YieldCount()) << std::hex << c.owner << " tries " << std::dec << c.tries;
  }
}

TEST_F(GuardsTest, OwnedObjectWaitsForTheHolderToLetGo) {
  for (SInt32 releaseAfter : {1, 3, 101}) {
    tbtest::Reset();
    COwnedObject object;
    ASSERT_TRUE(object.ChangeOwnerShip(kOwnerNone, kOwnerDraw, 0));
    Holder holder;
    holder.object = &object;
    holder.releaseAfter = releaseAfter;
    tbtest::SetYieldHook(&HolderYield, &holder);

    EXPECT_TRUE(object.ChangeOwnerShip(kOwnerSelf, kOwnerSelf, 100));
    EXPECT_EQ(UInt32(kOwnerSelf), object.GetOwner());
    EXPECT_EQ(releaseAfter, tbtest::YieldCount());
    // Each yield happened outside the critical section, so the holder could run.
    for (SInt32 depth : holder.depths) EXPECT_EQ(0, depth);
  }
}

TEST_F(GuardsTest, OwnedObjectGivesUpWhenTheHolderLetsGoTooLate) {
  COwnedObject object;
  ASSERT_TRUE(object.ChangeOwnerShip(kOwnerNone, kOwnerDraw, 0));
  Holder holder;
  holder.object = &object;
  holder.releaseAfter = 5;  // one yield too late for 3 tries (4 yields)
  tbtest::SetYieldHook(&HolderYield, &holder);
  EXPECT_FALSE(object.ChangeOwnerShip(kOwnerSelf, kOwnerSelf, 3));
  EXPECT_EQ(4, tbtest::YieldCount());
  EXPECT_EQ(UInt32(kOwnerDraw), object.GetOwner());
}

TEST_F(GuardsTest, OwnedObjectClaimDoesNotTakeAnotherAgentsHold) {
  // While the claim waits, the holder hands the object to a third tag instead
  // of freeing it: the claim keeps waiting and gives up.
  struct Handover {
    static void Yield(void* context) {
      auto* object = static_cast<COwnedObject*>(context);
      if (object->GetOwner() == kOwnerDraw) object->ChangeOwnerShip(kOwnerDraw, 0x54455354 /* 'TEST' */, 0);
    }
  };
  COwnedObject object;
  ASSERT_TRUE(object.ChangeOwnerShip(kOwnerNone, kOwnerDraw, 0));
  tbtest::SetYieldHook(&Handover::Yield, &object);
  EXPECT_FALSE(object.ChangeOwnerShip(kOwnerSelf, kOwnerSelf, 10));
  EXPECT_EQ(0x54455354u, object.GetOwner());
}

TEST_F(GuardsTest, ProtectedValueStoresChanges) {
  protectedValue value;
  EXPECT_EQ(0, value.GetValue());
  EXPECT_TRUE(value.SetValue(0));
  EXPECT_TRUE(value.SetValue(-17));
  EXPECT_EQ(-17, value.GetValue());
  EXPECT_TRUE(value.SetValue(INT32_MAX));
  EXPECT_EQ(INT32_MAX, value.GetValue());
}

// ---------------------------------------------------------------------------
// Background tasks.

namespace {

struct TaskLog {
  int deleted = 0;
};

class CCountedTask : public IPreemptiveTask {
public:
  CCountedTask(TaskLog* log, UInt32 id) : mLog(log), mID(id) {}
  ~CCountedTask() override { ++mLog->deleted; }
  UInt32 ID() const override { return mID; }

private:
  TaskLog* mLog;
  UInt32 mID;
};

// A holder whose background task takes messages until told to stop, and
// which lets the test read what was posted to it.
class CTestThread : public CPreemptiveThread {
public:
  enum : UInt32 { kStop = 0x53544F50 /* 'STOP' */ };

  CTestThread() { mEntry = &CTestThread::Worker; }

  OSStatus TakeMessage(UInt32& message, void*& p1, void*& p2) {
    return WaitForMessage(kWaitImmediate, message, p1, p2);
  }

  // Filled by the background task.
  std::vector<UInt32> received;
  OSStatus lastWait = 1;

private:
  static OSStatus Worker(void* parameter) {
    auto* self = static_cast<CTestThread*>(parameter);
    for (;;) {
      UInt32 message = 0;
      void* p1 = nullptr;
      void* p2 = nullptr;
      self->lastWait = self->WaitForMessage(kWaitForever, message, p1, p2);
      if (self->lastWait != noErr) return self->lastWait;
      self->received.push_back(message);
      if (message == kStop) return 7;
    }
  }
};

}  // namespace

class BackgroundTaskTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  TaskLog log;
};

TEST_F(BackgroundTaskTest, AddTaskKeepsAtMost31AndPostsWhenAsked) {
  CTestThread holder;
  ASSERT_EQ(noErr, holder.CreateSuspended());  // queues exist; the default task ends at once
  std::vector<CCountedTask*> tasks;
  for (UInt32 i = 0; i < 32; ++i) tasks.push_back(new CCountedTask(&log, i));

  holder.AddTask(100, tasks[0], true);
  // A task already kept: neither kept again nor posted.
  holder.AddTask(999, tasks[0], true);
  EXPECT_EQ(1, holder.TaskCount());
  for (UInt32 i = 1; i < 31; ++i) holder.AddTask(100 + i, tasks[i], false);
  EXPECT_EQ(31, holder.TaskCount());

  // The 32nd is not kept, but it is still posted.
  holder.AddTask(555, tasks[31], true);
  EXPECT_EQ(31, holder.TaskCount());
  EXPECT_FALSE(holder.HoldsTask(tasks[31]));

  UInt32 message = 0;
  void* p1 = nullptr;
  void* p2 = &log;
  ASSERT_EQ(noErr, holder.TakeMessage(message, p1, p2));
  EXPECT_EQ(100u, message);
  EXPECT_EQ(tasks[0], p1);
  EXPECT_EQ(nullptr, p2);
  ASSERT_EQ(noErr, holder.TakeMessage(message, p1, p2));
  EXPECT_EQ(555u, message);
  EXPECT_EQ(tasks[31], p1);
  EXPECT_EQ(CPreemptiveThread::kQueueTimeoutErr, holder.TakeMessage(message, p1, p2));

  delete tasks[31];
  EXPECT_EQ(1, log.deleted);
}

TEST_F(BackgroundTaskTest, ReleaseTransferAndDestructionOfKeptTasks) {
  auto* a = new CCountedTask(&log, 1);
  auto* b = new CCountedTask(&log, 2);
  auto* stray = new CCountedTask(&log, 3);
  {
    CPreemptiveThread first;
    first.AddTask(0, a, false);
    first.AddTask(0, b, false);
    first.ReleaseTask(stray);  // not kept: nothing changes
    first.ReleaseTask(nullptr);
    EXPECT_EQ(2, first.TaskCount());
    {
      CPreemptiveThread second;
      second.TransferTask(&first, b);
      EXPECT_EQ(1, first.TaskCount());
      EXPECT_FALSE(first.HoldsTask(b));
      EXPECT_TRUE(second.HoldsTask(b));
    }
    EXPECT_EQ(1, log.deleted);  // the second holder deleted b

    first.ReleaseTask(a);  // given back, not deleted
    EXPECT_EQ(0, first.TaskCount());
    first.AddTask(0, stray, false);
  }
  EXPECT_EQ(2, log.deleted);  // the first holder deleted the stray task, not a
  delete a;
  EXPECT_EQ(3, log.deleted);
}

TEST_F(BackgroundTaskTest, TransferToAFullHolderLeavesTheTaskWhereItWas) {
  CPreemptiveThread full;
  for (UInt32 i = 0; i < 31; ++i) full.AddTask(0, new CCountedTask(&log, i), false);
  CPreemptiveThread other;
  auto* task = new CCountedTask(&log, 99);
  other.AddTask(0, task, false);
  full.TransferTask(&other, task);
  EXPECT_TRUE(other.HoldsTask(task));
  EXPECT_FALSE(full.HoldsTask(task));
  full.ClearTasks();
  EXPECT_EQ(31, log.deleted);
  EXPECT_EQ(0, full.TaskCount());
}

TEST_F(BackgroundTaskTest, QueueReserveRefusesNegativeCounts) {
  CPreemptiveThread holder;
  ASSERT_EQ(noErr, holder.CreateSuspended());
  try {
    holder.SetQueueReserve(-1);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_EQ(0, e.error());
    EXPECT_STREQ("CPreemptiveThread::SetQueueReserve reserveNumber < 1", e.what());
  }
  EXPECT_EQ(noErr, holder.SetQueueReserve(0));
  EXPECT_EQ(noErr, holder.SetQueueReserve(16));
}

TEST_F(BackgroundTaskTest, WithoutQueuesNothingIsPosted) {
  CPreemptiveThread holder;
  EXPECT_EQ(CPreemptiveThread::kInvalidIDErr, holder.QueueMessage(1, nullptr, nullptr));
  EXPECT_EQ(noErr, holder.WaitTillFinished());
  EXPECT_EQ(noErr, holder.Close());
  EXPECT_EQ(noErr, holder.Suspend());
  EXPECT_EQ(noErr, holder.Resume());
}

TEST_F(BackgroundTaskTest, TaskRunsItsMessagesAndEnds) {
  CTestThread holder;
  ASSERT_EQ(noErr, holder.Create());
  EXPECT_EQ(CPreemptiveThread::kTaskExistsErr, holder.Create());
  ASSERT_EQ(noErr, holder.QueueMessage(0x574F524B /* 'WORK' */, nullptr, nullptr));
  ASSERT_EQ(noErr, holder.QueueMessage(CTestThread::kStop, nullptr, nullptr));
  EXPECT_EQ(noErr, holder.WaitTillFinished());
  EXPECT_EQ((std::vector<UInt32>{0x574F524B, CTestThread::kStop}), holder.received);
  // The task has ended by itself and its termination message was taken:
  // closing does not wait for another.
  EXPECT_EQ(noErr, holder.Close());
  EXPECT_EQ(noErr, holder.Close());
  // The holder can start a new task after closing.
  ASSERT_EQ(noErr, holder.CreateSuspended());
  EXPECT_EQ(noErr, holder.Close());
}

TEST_F(BackgroundTaskTest, CloseEndsATaskThatIsStillWaiting) {
  CTestThread holder;
  ASSERT_EQ(noErr, holder.Create());
  EXPECT_EQ(noErr, holder.Close());  // the task waits for messages forever
  EXPECT_EQ(CPreemptiveThread::kTaskAbortedErr, holder.lastWait);
  EXPECT_TRUE(holder.received.empty());
}

}  // namespace guards_test
