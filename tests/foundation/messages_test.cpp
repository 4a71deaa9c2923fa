// Broadcaster/listener messaging and idle tasks, with handlers that change
// the lists while a message or an idle pass is under way (AddressSanitizer
// catches any use of a destroyed listener or task).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LBroadcaster.h"
#include "foundation/LListener.h"
#include "foundation/LPeriodical.h"

namespace {

// Messages heard, as "<name>:<message>", in order, shared by all listeners
// of a test.
using Log = std::vector<std::string>;

// Listener that logs what it hears and then runs an optional action, through which a test changes
// the lists in the middle of a broadcast. The log is borrowed and must outlive the recorder, so
// the tests declare it first.
class Recorder : public LListener {
 public:
  Recorder(std::string name, Log* log) : mName(std::move(name)), mLog(log) {}
  void ListenToMessage(SInt32 message, void* parameter) override {
    mLog->push_back(mName + ":" + std::to_string(message));
    mLastParameter = parameter;
    if (mAction) mAction(message);
  }
  // Runs after the message is logged.
  std::function<void(SInt32)> mAction;
  // Stays null until a message arrives. The pointer is kept as it came, so a test can compare
  // addresses.
  void* mLastParameter = nullptr;

 private:
  std::string mName;
  Log* mLog;
};

TEST(MessagesTest, ListenersHearInOrderOnceEachWithTheParameter) {
  Log log;
  LBroadcaster b;
  Recorder one("one", &log), two("two", &log), three("three", &log);
  // Messages follow the order of adding, not of construction, which is why two is added first.
  b.AddListener(&two);
  b.AddListener(&one);
  b.AddListener(&two);  // already there
  b.AddListener(&three);
  ASSERT_EQ(3u, b.GetListeners().size());
  // Adding twice must not double the link on the listener's side either.
  ASSERT_EQ(1u, two.GetBroadcasters().size());
  int payload = 5;
  b.BroadcastMessage(42, &payload);
  EXPECT_EQ((Log{"two:42", "one:42", "three:42"}), log);
  EXPECT_EQ(&payload, one.mLastParameter);
}

TEST(MessagesTest, FlagsSilenceWithoutDetaching) {
  Log log;
  LBroadcaster b;
  Recorder one("one", &log), two("two", &log);
  b.AddListener(&one);
  b.AddListener(&two);
  // Only a flag changes: the listener keeps its place in the list and is heard in the old order
  // once it starts again.
  one.StopListening();
  b.BroadcastMessage(1, nullptr);
  EXPECT_EQ((Log{"two:1"}), log);
  EXPECT_TRUE(b.HasListener(&one));
  one.StartListening();
  b.StopBroadcasting();
  // A message sent while the broadcaster is silent is dropped and not saved up, so 2 does not
  // appear after the restart.
  b.BroadcastMessage(2, nullptr);
  EXPECT_EQ(1u, log.size());
  b.StartBroadcasting();
  b.BroadcastMessage(3, nullptr);
  EXPECT_EQ((Log{"two:1", "one:3", "two:3"}), log);
}

TEST(MessagesTest, RemovingAndAddingDuringABroadcast) {
  Log log;
  LBroadcaster b;
  Recorder a("a", &log), bee("b", &log), c("c", &log);
  b.AddListener(&a);
  b.AddListener(&bee);
  // Changes the list while BroadcastMessage is walking it. A removal takes effect at once, an
  // addition from the next message on.
  a.mAction = [&](SInt32 message) {
    if (message == 1) {
      b.RemoveListener(&bee);  // later in the list: must not hear this message
      b.AddListener(&c);       // hears only the next message
    }
  };
  b.BroadcastMessage(1, nullptr);
  EXPECT_EQ((Log{"a:1"}), log);
  EXPECT_TRUE(bee.GetBroadcasters().empty());
  b.BroadcastMessage(2, nullptr);
  EXPECT_EQ((Log{"a:1", "a:2", "c:2"}), log);
}

TEST(MessagesTest, ListenerDestroyedByAnEarlierHandlerIsSkipped) {
  Log log;
  LBroadcaster b;
  Recorder first("first", &log);
  auto victim = std::make_unique<Recorder>("victim", &log);
  Recorder last("last", &log);
  b.AddListener(&first);
  b.AddListener(victim.get());
  b.AddListener(&last);
  // The handler destroys the listener that is next in turn. Its destructor must detach it from the
  // running broadcast, or the broadcaster would call a dead object.
  first.mAction = [&](SInt32) { victim.reset(); };
  b.BroadcastMessage(7, nullptr);
  EXPECT_EQ((Log{"first:7", "last:7"}), log);
  EXPECT_EQ(2u, b.GetListeners().size());
}

TEST(MessagesTest, HandlersMayBroadcastAgain) {
  Log log;
  LBroadcaster b;
  Recorder one("one", &log), two("two", &log);
  b.AddListener(&one);
  b.AddListener(&two);
  one.mAction = [&](SInt32 message) {
    // Without the test for message 1 the handler would answer its own message 2 and recurse
    // without end.
    if (message == 1) b.BroadcastMessage(2, nullptr);
  };
  b.BroadcastMessage(1, nullptr);
  // The inner broadcast runs to its end inside the handler of one, so two hears 2 before it hears
  // 1.
  EXPECT_EQ((Log{"one:1", "one:2", "two:2", "two:1"}), log);
}

TEST(MessagesTest, DestructionDetachesBothSides) {
  Log log;
  Recorder shared("shared", &log);
  // Held by pointer so that the test can destroy the broadcaster while its listener is still
  // alive.
  auto keep = std::make_unique<LBroadcaster>();
  {
    LBroadcaster gone;
    gone.AddListener(&shared);
    keep->AddListener(&shared);
    EXPECT_EQ(2u, shared.GetBroadcasters().size());
  }
  // The broadcaster that left its scope removed itself from the listener, which would otherwise
  // keep a dangling pointer.
  ASSERT_EQ(1u, shared.GetBroadcasters().size());
  EXPECT_EQ(keep.get(), shared.GetBroadcasters()[0]);

  LBroadcaster other;
  {
    Recorder temporary("temporary", &log);
    keep->AddListener(&temporary);
    other.AddListener(&temporary);
  }
  // The destroyed listener left both broadcasters, and shared is still attached to this one.
  EXPECT_EQ(1u, keep->GetListeners().size());
  EXPECT_TRUE(other.GetListeners().empty());
  keep.reset();
  EXPECT_TRUE(shared.GetBroadcasters().empty());
}

TEST(MessagesTest, CopiesAreAttachedToNobody) {
  Log log;
  LBroadcaster b;
  // Both flags are switched off first because a new object starts switched on: the copies below
  // can be off only by taking over the flag.
  b.StopBroadcasting();
  Recorder r("r", &log);
  r.StopListening();
  b.AddListener(&r);
  LBroadcaster bCopy(b);
  Recorder rCopy(r);
  EXPECT_TRUE(bCopy.GetListeners().empty());
  EXPECT_FALSE(bCopy.IsBroadcasting());
  EXPECT_TRUE(rCopy.GetBroadcasters().empty());
  EXPECT_FALSE(rCopy.IsListening());
  EXPECT_EQ(1u, b.GetListeners().size());
  // Assignment copies the flag only: each keeps its own attachments.
  LBroadcaster fresh;
  fresh = b;
  EXPECT_TRUE(fresh.GetListeners().empty());
  // The listener still knows only b. Had assignment copied the list, fresh would count as a second
  // broadcaster.
  EXPECT_EQ(1u, r.GetBroadcasters().size());
}

// ---------------------------------------------------------------------------
// Idle tasks.

// The tracker is never looked at here: any object's address stands in.
const CTrackerRef& Tracker() {
  static const int sStandIn = 0;
  return *reinterpret_cast<const CTrackerRef*>(&sStandIn);
}

// Idle task that logs its name and then runs an optional action, as Recorder does for messages.
class Task : public LPeriodical {
 public:
  Task(std::string name, Log* log) : mName(std::move(name)), mLog(log) {}
  void SpendTime(const CTrackerRef& tracker) override {
    mLog->push_back(mName);
    mTracker = &tracker;
    if (mAction) mAction();
  }
  std::function<void()> mAction;
  const CTrackerRef* mTracker = nullptr;

 private:
  std::string mName;
  Log* mLog;
};

// A task that destroys itself at the end of its slice (made with new).
class SelfDestroyingTask : public Task {
 public:
  using Task::Task;
  // The object is gone when this returns, so the pass must not touch the task after its slice.
  // Such a task must not live on the stack or be deleted by its test.
  void SpendTime(const CTrackerRef& tracker) override {
    Task::SpendTime(tracker);
    delete this;
  }
};

// The queue is static and shared between tests. A task left in it would get slices in the next
// one, so both ends check that it is empty.
class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LPeriodical::IdlerQueue().empty()); }
  void TearDown() override { EXPECT_TRUE(LPeriodical::IdlerQueue().empty()); }
};

TEST_F(IdleTest, EachIdlingTaskGetsOneSliceInQueueOrder) {
  Log log;
  Task a("a", &log), b("b", &log), c("c", &log);
  // Starting b before a shows that the queue follows the order of StartIdling. The second start
  // below neither moves nor doubles b.
  b.StartIdling();
  a.StartIdling();
  b.StartIdling();  // already idling
  EXPECT_EQ(2u, LPeriodical::IdlerQueue().size());
  EXPECT_TRUE(a.IsIdling());
  EXPECT_FALSE(c.IsIdling());
  LPeriodical::DevoteTimeToIdlers(Tracker());
  EXPECT_EQ((Log{"b", "a"}), log);
  EXPECT_EQ(&Tracker(), a.mTracker);
  a.StopIdling();
  b.StopIdling();
  b.StopIdling();  // not idling: nothing
}

TEST_F(IdleTest, TasksMayLeaveJoinOrDieDuringAPass) {
  Log log;
  Task first("first", &log), stopper("stopper", &log), after("after", &log);
  // A plain pointer with no delete in the test, since the task destroys itself during the first
  // pass.
  auto* suicidal = new SelfDestroyingTask("suicidal", &log);
  auto victim = std::make_unique<Task>("victim", &log);
  Task late("late", &log);
  first.StartIdling();
  stopper.StartIdling();
  suicidal->StartIdling();
  victim->StartIdling();
  after.StartIdling();
  stopper.mAction = [&] { stopper.StopIdling(); };
  // Destroys the task after it and starts another one, then itself.
  suicidal->mAction = [&] {
    // The victim is next in the queue and has to be skipped, so its name is missing from the log.
    victim.reset();
    late.StartIdling();
  };
  LPeriodical::DevoteTimeToIdlers(Tracker());
  // A task that starts during a pass still gets a slice in that same pass, unlike a listener added
  // during a broadcast, which waits for the next message.
  EXPECT_EQ((Log{"first", "stopper", "suicidal", "after", "late"}), log);
  EXPECT_EQ(3u, LPeriodical::IdlerQueue().size());  // first, after, late
  log.clear();
  LPeriodical::DevoteTimeToIdlers(Tracker());
  EXPECT_EQ((Log{"first", "after", "late"}), log);
  first.StopIdling();
  after.StopIdling();
  late.StopIdling();
}

TEST_F(IdleTest, NestedPassesKeepTheirPlaces) {
  Log log;
  Task outer("outer", &log), inner("inner", &log), last("last", &log);
  outer.StartIdling();
  inner.StartIdling();
  last.StartIdling();
  bool nested = false;
  outer.mAction = [&] {
    // Stops the inner pass from starting another one when it reaches outer again.
    if (nested) return;
    nested = true;
    LPeriodical::DevoteTimeToIdlers(Tracker());  // removes inner along the way
  };
  inner.mAction = [&] { inner.StopIdling(); };
  LPeriodical::DevoteTimeToIdlers(Tracker());
  // The inner pass logs outer, inner and last from the front. The outer pass then goes on behind
  // outer: inner has left the queue, so last comes next and gets a second slice.
  EXPECT_EQ((Log{"outer", "outer", "inner", "last", "last"}), log);
  outer.StopIdling();
  last.StopIdling();
}

TEST_F(IdleTest, DestructionStopsIdlingAndCopiesDoNotIdle) {
  Log log;
  {
    Task t("t", &log);
    t.StartIdling();
    // Copying an idling task must not put the copy in the queue, which still holds one entry.
    Task copy(t);
    EXPECT_FALSE(copy.IsIdling());
    EXPECT_EQ(1u, LPeriodical::IdlerQueue().size());
  }
  EXPECT_TRUE(LPeriodical::IdlerQueue().empty());
  LPeriodical::DevoteTimeToIdlers(Tracker());
  EXPECT_TRUE(log.empty());
}

}  // namespace
