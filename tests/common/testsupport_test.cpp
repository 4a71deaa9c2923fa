// The shared test helpers: what a missing outside tool means in and out of
// CI, and the graphics world's pixel access against bytes set by hand.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/GraphicsWorld.h"
#include "common/OutsideTools.h"

namespace {

// Sets CI for one test and puts the previous value back.
class CIVariable {
 public:
  explicit CIVariable(const char* value) {
    if (const char* old = std::getenv("CI")) mOld = old;
    if (value)
      setenv("CI", value, 1);
    else
      unsetenv("CI");
  }
  ~CIVariable() {
    if (mOld)
      setenv("CI", mOld->c_str(), 1);
    else
      unsetenv("CI");
  }

 private:
  std::optional<std::string> mOld;
};

constexpr const char* kMissing = "kelvane-no-such-program";

void RequireMissingTool() { KELVANE_REQUIRE_TOOL(testsupport::HaveTool(kMissing), kMissing); }

TEST(OutsideTools, CIIsReadFromTheEnvironment) {
  const struct {
    const char* value;
    bool ci;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"false", false}, {"true", true}, {"1", true}};
  for (const auto& c : cases) {
    CIVariable ci(c.value);
    EXPECT_EQ(c.ci, testsupport::InCI()) << (c.value ? c.value : "(unset)");
  }
}

TEST(OutsideTools, ProgramsAreFoundOnThePath) {
  EXPECT_TRUE(testsupport::HaveTool("sh"));
  EXPECT_FALSE(testsupport::HaveTool(kMissing));
  // Names that would do more than name a program are refused.
  EXPECT_FALSE(testsupport::HaveTool("sh; false"));
  EXPECT_FALSE(testsupport::HaveTool(""));
}

TEST(OutsideTools, AMissingToolFailsInCI) {
  CIVariable ci("true");
  EXPECT_FATAL_FAILURE(RequireMissingTool(), "kelvane-no-such-program is missing");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testsupport::UseTool(kMissing)), "kelvane-no-such-program is missing");
}

TEST(OutsideTools, AMissingToolOutsideCIIsNoFailure) {
  CIVariable ci(nullptr);
  EXPECT_FALSE(testsupport::UseTool(kMissing));
  EXPECT_TRUE(testsupport::UseTool("sh"));
}

TEST(OutsideTools, RunCaptureAnswersOutputAndStatus) {
  int status = -1;
  EXPECT_EQ("a b\n", testsupport::RunCapture("echo a b", &status));
  EXPECT_EQ(0, status);
  testsupport::RunCapture("exit 3", &status);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(3, WEXITSTATUS(status));
}

TEST(GraphicsWorld, PixelAccessMatchesTheBytes) {
  const Rect bounds{10, 20, 14, 30};  // top, left, bottom, right
  {
    testsupport::World w(32, bounds);
    ASSERT_TRUE(w.ok());
    w.setRGB(21, 12, 0x123456, 0x80);
    const UInt8* p = reinterpret_cast<const UInt8*>(w.pm().baseAddr) + 2 * (w.pm().rowBytes & 0x3FFF) + 4;
    EXPECT_EQ(0x80, p[0]);
    EXPECT_EQ(0x12, p[1]);
    EXPECT_EQ(0x34, p[2]);
    EXPECT_EQ(0x56, p[3]);
    EXPECT_EQ(0x123456u, w.rgb(21, 12));
  }
  {
    testsupport::World w(2, bounds);
    ASSERT_TRUE(w.ok());
    std::memset(w.row(11), 0, 3);
    w.setIndex(22, 11, 3);  // the row's third pixel (left is 20): bits 3 and 2 of byte 0
    w.setIndex(27, 11, 2);  // the eighth: bits 1 and 0 of byte 1
    EXPECT_EQ(0x0C, w.row(11)[0]);
    EXPECT_EQ(0x02, w.row(11)[1]);
    EXPECT_EQ(3u, w.index(22, 11));
    EXPECT_EQ(0u, w.index(23, 11));
    EXPECT_EQ(2u, w.index(27, 11));
  }
}

TEST(GraphicsWorld, ThePortIsRestored) {
  CGrafPtr before = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&before, &device);
  {
    testsupport::World w(8, Rect{0, 0, 4, 4});
    CGrafPtr now = nullptr;
    GetGWorld(&now, &device);
    EXPECT_EQ(w.get(), now);
  }
  CGrafPtr after = nullptr;
  GetGWorld(&after, &device);
  EXPECT_EQ(before, after);
}

}  // namespace
