// A request that the work end, made from a signal handler as the host's
// command line makes it: the first reason is kept until the test knobs are
// reset.  And the words for result codes that messages give with them.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "toolbox/Files.h"
#include "toolbox/OSUtils.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/testing.h"

namespace end_request_test {

namespace {

extern "C" void AskToEnd(int signal) { TBRequestEnd(signal); }

TEST(EndRequest, ASignalHandlerAsksAndTheFirstReasonIsKept) {
  tbtest::Reset();
  EXPECT_EQ(TBEndRequested(), 0);
  struct sigaction action, before;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &AskToEnd;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  ASSERT_EQ(raise(SIGUSR1), 0);
  ASSERT_EQ(sigaction(SIGUSR1, &before, nullptr), 0);
  EXPECT_EQ(TBEndRequested(), SIGUSR1);
  TBRequestEnd(SIGTERM);
  EXPECT_EQ(TBEndRequested(), SIGUSR1);
  // 0 is no reason.
  tbtest::Reset();
  TBRequestEnd(0);
  EXPECT_EQ(TBEndRequested(), 0);
}

TEST(StatusComments, FileAndMemoryCodesAreDescribedAndOthersAreNot) {
  const struct {
    OSStatus code;
    const char* words;
  } cases[] = {{dskFulErr, "disk full"},          {fnfErr, "file not found"},
               {afpAccessDenied, "access denied"}, {fLckdErr, "file is locked"},
               {notAFileErr, "a folder is where a file was expected"},
               {-108, "not enough memory"},        {0, ""},
               {12345, ""}};
  for (const auto& c : cases) EXPECT_STREQ(GetMacOSStatusCommentString(c.code), c.words) << c.code;
}

}  // namespace

}  // namespace end_request_test
