/*
 * Checks the toolbox's system services: Gestalt answers, the sysctlbyname processor query, the
 * tick clock, the date, beeps, critical sections, yields and log capture. The tests call the
 * public functions and steer their answers through tbtest, whose overrides and counters are state
 * shared by the whole process. Reset is what separates one test from the next, so the fixture
 * calls it on both sides of a test, and several tests call it midway to see the defaults return.
 * The SSE3 and date tests compare against the host's own answer instead of a fixed value.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace {

// Resetting before as well as after means a test neither inherits overrides from earlier code nor
// leaves its own behind, even when an ASSERT ends it early.
class OSUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

struct GestaltCase {
  OSType selector;
  OSErr err;
  SInt32 mask;    // bits that must be set (with err == noErr)
  SInt32 absent;  // bits that must be clear
  // The comparison is strict, so rows whose answer may be 0 use -1 here, while 0 demands a
  // positive answer.
  SInt32 above;   // the answer must be greater than this
};

TEST_F(OSUtilsTest, GestaltAnswersTheSelectorsAskedFor) {
  const GestaltCase cases[] = {
      {gestaltSystemVersion, noErr, 0, 0, 0x1039},         // 10.4 or later
      {gestaltCarbonVersion, noErr, 0, 0, 0},
      {gestaltBugFixAttrsThree, noErr, 0, 1, -1},          // not the compatibility environment
      {gestaltAppearanceVersion, noErr, 0, 0, 0x100},      // file dialogs need more than 1.0
      {gestaltAliasMgrAttr, gestaltUndefSelectorErr, 0, 0, 0},
      {gestaltPowerPCProcessorFeatures, noErr, 0, 1 << gestaltPowerPCHasVectorInstructions, -1},
      {gestaltColorMatchingAttr, noErr, 1, 0, 0},
      {gestaltColorMatchingVersion, noErr, 0, 0, 0x260},   // ColorSync 2.6.1 or later
      {gestaltVMAttr, noErr, 1, 0, 0},
      {gestaltThreadMgrAttr, noErr, 1, 0, 0},
      {0x7A7A7A7A /* 'zzzz' */, gestaltUndefSelectorErr, 0, 0, 0},
  };
  for (const GestaltCase& c : cases) {
    // A recognisable filler shows whether a failed query wrote to the answer. Its lowest bit is
    // clear, so the rows with mask 1 also fail if a successful query writes nothing.
    SInt32 response = 0x5A5A5A5A;
    OSErr err = Gestalt(c.selector, &response);
    EXPECT_EQ(c.err, err) << std::hex << c.selector;
    if (c.err != noErr) {
      EXPECT_EQ(0x5A5A5A5A, response) << "a failed query leaves the answer alone";
      continue;
    }
    EXPECT_EQ(c.mask, response & c.mask) << std::hex << c.selector;
    EXPECT_EQ(0, response & c.absent) << std::hex << c.selector;
    EXPECT_GT(response, c.above) << std::hex << c.selector;
  }
  // The system version, read as a signed 16-bit value, is a Mac OS X one.
  SInt32 version = 0;
  ASSERT_EQ(noErr, Gestalt(gestaltSystemVersion, &version));
  // The cast keeps the low 16 bits with their sign, so a version with bit 15 set would turn
  // negative and fail here.
  EXPECT_GT(SInt16(version), 0x0FFF);
}

TEST_F(OSUtilsTest, GestaltAnswersCanBeOverriddenUntilReset) {
  tbtest::SetGestaltAnswer(gestaltSystemVersion, 0x0922);
  tbtest::SetGestaltError(gestaltCarbonVersion, -1);
  tbtest::SetGestaltAnswer(gestaltAliasMgrAttr, 1);
  SInt32 r = 0;
  EXPECT_EQ(noErr, Gestalt(gestaltSystemVersion, &r));
  EXPECT_EQ(0x0922, r);
  EXPECT_EQ(-1, Gestalt(gestaltCarbonVersion, &r));
  EXPECT_EQ(noErr, Gestalt(gestaltAliasMgrAttr, &r));
  EXPECT_EQ(1, r);
  tbtest::Reset();
  EXPECT_EQ(noErr, Gestalt(gestaltSystemVersion, &r));
  EXPECT_EQ(0x1049, r);
  EXPECT_EQ(noErr, Gestalt(gestaltCarbonVersion, &r));
  EXPECT_EQ(gestaltUndefSelectorErr, Gestalt(gestaltAliasMgrAttr, &r));
}

// SSE3 as the kernel reports it ("pni" among the flags of /proc/cpuinfo).
int KernelReportsSSE3() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string w;
    // Whole words are compared, so a longer flag that merely contains these letters does not
    // count.
    while (words >> w)
      if (w == "pni") return 1;
    // The first flags line decides; later processors are not read.
    return 0;
  }
  // No flags line was found, or the file could not be opened: the caller must treat the answer as
  // unknown, not as a missing feature.
  return -1;
}

TEST_F(OSUtilsTest, SSE3QueryFollowsTheProcessor) {
  SInt32 value = -7;
  // The length goes in as the buffer's capacity and comes back as the size of the answer, so it is
  // set again before calls that need a different capacity.
  size_t len = sizeof value;
  ASSERT_EQ(0, sysctlbyname("hw.optional.sse3", &value, &len, nullptr, 0));
  EXPECT_EQ(sizeof(SInt32), len);
  const int kernel = KernelReportsSSE3();
  if (kernel >= 0) EXPECT_EQ(kernel, value);
  else EXPECT_TRUE(value == 0 || value == 1);

  // Size query, a buffer too small, an unknown name, an attempt to write.
  len = 0;
  EXPECT_EQ(0, sysctlbyname("hw.optional.sse3", nullptr, &len, nullptr, 0));
  EXPECT_EQ(sizeof(SInt32), len);
  char small[2];
  len = sizeof small;
  EXPECT_EQ(-1, sysctlbyname("hw.optional.sse3", small, &len, nullptr, 0));
  EXPECT_EQ(ENOMEM, errno);
  len = sizeof value;
  EXPECT_EQ(-1, sysctlbyname("hw.optional.avx9", &value, &len, nullptr, 0));
  EXPECT_EQ(ENOENT, errno);
  SInt32 one = 1;
  EXPECT_EQ(-1, sysctlbyname("hw.optional.sse3", &value, &len, &one, sizeof one));

  // Both values are forced in turn, so one of them differs from the real processor's answer on any
  // host.
  tbtest::SetHasSSE3(0);
  len = sizeof value;
  ASSERT_EQ(0, sysctlbyname("hw.optional.sse3", &value, &len, nullptr, 0));
  EXPECT_EQ(0, value);
  tbtest::SetHasSSE3(1);
  ASSERT_EQ(0, sysctlbyname("hw.optional.sse3", &value, &len, nullptr, 0));
  EXPECT_EQ(1, value);
}

TEST_F(OSUtilsTest, SetTicksAndStepTicks) {
  tbtest::SetTicks(1000);
  EXPECT_EQ(1000u, TickCount());
  EXPECT_EQ(1000u, TickCount()) << "a set clock stands still";
  tbtest::StepTicks(90);
  EXPECT_EQ(1090u, TickCount());

  UInt32 final = 0;
  // On a set clock the delay moves the ticks itself: 1090 + 30 = 1120.
  Delay(30, &final);
  EXPECT_EQ(1120u, final);
  EXPECT_EQ(1120u, TickCount());
  Delay(0, nullptr);
  EXPECT_EQ(1120u, TickCount());

  // The 32-bit counter wraps.
  tbtest::SetTicks(0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
  tbtest::StepTicks(0x20);
  EXPECT_EQ(0x10u, TickCount());
}

TEST_F(OSUtilsTest, RealClockAdvancesFromStartUp) {
  const UInt32 first = TickCount();
  UInt32 final = 0;
  Delay(2, &final);
  // Unsigned subtraction gives the elapsed ticks even if the counter wraps between the readings.
  EXPECT_GE(UInt32(final - first), 2u);
  EXPECT_GE(UInt32(TickCount() - first), 2u);

  // Stepping the real clock freezes it at its present value first.
  tbtest::StepTicks(600);
  const UInt32 frozen = TickCount();
  // At least 2 ticks from the delay plus the 600 stepped.
  EXPECT_GE(UInt32(frozen - first), 602u);
  EXPECT_EQ(frozen, TickCount());
  tbtest::UseRealClock();
  EXPECT_LT(UInt32(TickCount() - first), 600u) << "the real clock never stopped";
}

TEST_F(OSUtilsTest, DateTimeCountsLocalSecondsFrom1904) {
  UInt32 secs = 0;
  GetDateTime(&secs);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Midnight of 1 January 1904 to the local clock's reading.
  const SInt64 expected = SInt64(now) + local.tm_gmtoff + 2082844800;
  // The two clocks are read one after the other, so a second may turn between them.
  EXPECT_NEAR(double(UInt32(expected)), double(secs), 2.0);
  // 3660681600 less the 2082844800 seconds from 1904 to 1970 is 1577836800, the Unix time of that
  // date.
  EXPECT_GT(secs, 3660681600u) << "later than 1 January 2020";
  GetDateTime(nullptr);
}

TEST_F(OSUtilsTest, BeepsAreCounted) {
  EXPECT_EQ(0, tbtest::BeepCount());
  SysBeep(1);
  SysBeep(30);
  SysBeep(1);
  EXPECT_EQ(3, tbtest::BeepCount());
  tbtest::Reset();
  EXPECT_EQ(0, tbtest::BeepCount());
}

TEST_F(OSUtilsTest, CriticalSectionsNest) {
  EXPECT_EQ(0, ThreadCriticalDepth());
  EXPECT_EQ(noErr, ThreadBeginCritical());
  EXPECT_EQ(noErr, ThreadBeginCritical());
  EXPECT_EQ(2, ThreadCriticalDepth());
  EXPECT_EQ(noErr, ThreadEndCritical());
  EXPECT_EQ(noErr, ThreadEndCritical());
  EXPECT_EQ(0, ThreadCriticalDepth());
  // Leaving a section never entered is refused and the depth stays 0.
  EXPECT_EQ(threadProtocolErr, ThreadEndCritical());
  EXPECT_EQ(0, ThreadCriticalDepth());
}

struct HookState {
  int runs = 0;
  int releaseAfter = 0;
  bool released = false;
};

void CountingHook(void* context) {
  auto* s = static_cast<HookState*>(context);
  ++s->runs;
  // The count is raised before the comparison, so a releaseAfter of 0 never releases.
  if (s->runs == s->releaseAfter) s->released = true;
  YieldToAnyThread();  // a yield inside the hook is counted, not re-entered
}

TEST_F(OSUtilsTest, YieldsAreCountedAndRunTheHook) {
  EXPECT_EQ(noErr, YieldToAnyThread());
  EXPECT_EQ(1, tbtest::YieldCount());

  // The hook stands for another thread releasing something after 3 yields.
  HookState state;
  state.releaseAfter = 3;
  tbtest::SetYieldHook(CountingHook, &state);
  int waits = 0;
  // The bound turns a hook that never runs into a failed expectation instead of an endless loop.
  while (!state.released && waits < 100) {
    YieldToAnyThread();
    ++waits;
  }
  EXPECT_EQ(3, waits);
  EXPECT_EQ(3, state.runs);
  // One yield before the hook was set, three from the loop and three made inside the hook.
  EXPECT_EQ(1 + 3 + 3, tbtest::YieldCount());

  tbtest::SetYieldHook(nullptr, nullptr);
  YieldToAnyThread();
  EXPECT_EQ(3, state.runs);
  tbtest::Reset();
  EXPECT_EQ(0, tbtest::YieldCount());
}

TEST_F(OSUtilsTest, ResetClearsEveryKnob) {
  tbtest::CaptureSystemLog(true);
  // The text has no argument for its %s and must be stored as given, not formatted.
  SystemLog(3, "captured %s line");
  ASSERT_EQ(1u, tbtest::CapturedLog().size());
  EXPECT_EQ(3, tbtest::CapturedLog()[0].priority);
  EXPECT_EQ("captured %s line", tbtest::CapturedLog()[0].text);
  tbtest::FailAllAllocations(true);
  tbtest::SetTicks(5);
  ThreadBeginCritical();

  tbtest::Reset();
  EXPECT_TRUE(tbtest::CapturedLog().empty());
  // This succeeds only if the reset also lifted the allocation failure set above.
  Handle h = NewHandle(1);
  EXPECT_NE(nullptr, h);
  DisposeHandle(h);
  EXPECT_EQ(0, ThreadCriticalDepth());
  tbtest::CaptureSystemLog(true);  // reset turned capture off: turning it on keeps the log empty
  EXPECT_TRUE(tbtest::CapturedLog().empty());
}

}  // namespace
