// The "%ImageData:" cue's numbers against what an image can be: a cue that
// states no image is refused as a bad header (the file does not open), and
// nothing is derived from its numbers first.
#include "EPSTestSupport.h"

using namespace eps_test;

namespace {

// The message the file's opening ends with, or "opened".
std::string OpenText(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("cue.eps");
  WriteAll(path, Bytes(text));
  CEPSFImageFile file(TempDir::Spec(path));
  try {
    file.Open();
  } catch (const CException& e) {
    return e.what();
  }
  return "opened";
}

std::string Cue(const std::string& numbers) {
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n%%BoundingBox: 0 0 10 5\n"
         "%ImageData: " +
         numbers + " \"go\"\n%%BeginBinary: 50\ngo\n" + std::string(64, 'x');
}

}  // namespace

TEST(EPSCueLimits, NumbersNoImageCanHaveAreRefused) {
  TempDir dir;
  struct Case {
    const char* numbers;
    const char* text;
  };
  // Digits run into letters end a number there; a number is held at 2^31 - 1.
  const Case cases[] = {
      {"10 5 8 1 2147483647 10 1", "ParseImageDataCue:2147483647 pad channels and block size 10 not supported"},
      {"10 5 8 1 99999999999 10 1", "ParseImageDataCue:2147483647 pad channels and block size 10 not supported"},
      {"10 5 8 1 57 10 1", "ParseImageDataCue:57 pad channels and block size 10 not supported"},
      {"10 5 8 1 0 0 1", "ParseImageDataCue:0 pad channels and block size 0 not supported"},
      {"0 5 8 1 0 10 1", "ParseImageDataCue:image size 0 x 5 not supported"},
      {"10 1000001 8 1 0 10 1", "ParseImageDataCue:image size 10 x 1000001 not supported"},
      {"2147483647 5 8 1 0 10 1", "ParseImageDataCue:image size 2147483647 x 5 not supported"},
      {"10 5 16 1 0 10 1", "ParseImageDataCue:depth 16 not supported"},
      {"10 5 0 1 0 10 1", "ParseImageDataCue:depth 0 not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenText(dir, Cue(c.numbers)), c.text) << c.numbers;
  // The edges of what an image can be still open: 56 pad channels, and a
  // side of a million pixels (whose size then decides).
  EXPECT_EQ(OpenText(dir, Cue("10 5 8 1 56 10 1")), "opened");
  EXPECT_EQ(OpenText(dir, Cue("1 5 1 1 0 1 1")), "opened");
}

// The file the fuzzer found: a header of 40 bytes whose cue states
// 5860697818 pad channels (held at 2^31 - 1), with the digits of the last
// three numbers run into letters.
TEST(EPSCueLimits, TheFuzzersCueIsRefusedBeforeTheChannelsAreCounted) {
  TempDir dir;
  EXPECT_EQ(OpenText(dir, "%!PSt\n%ImageData:7 1 8 1 5860697818A2A2e"),
            "ParseImageDataCue:2147483647 pad channels and block size 2 not supported");
}
