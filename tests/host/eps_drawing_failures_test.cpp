// EPS pictures the host cannot draw, through zpagora's main job: the host
// draws an EPS picture with Ghostscript, and a picture Ghostscript cannot
// draw (a PostScript EPS cut short, one Ghostscript rejects outright, a
// vector EPS cut short, a raster EPS whose PostScript fails while its data
// are whole) is a damaged picture: the job names it, exits 1 and leaves the
// file that was at --out.  When Ghostscript is missing (an empty PATH),
// does not finish in its time (a stand-in "gs" that never ends, the time
// cut to a second) or is stopped by a signal, the host says so, and no
// message calls the picture damaged.  A picture that renders costs one Ghostscript run for the whole
// job, the picture's check, the composite and the placed page together
// (counted by a stand-in "gs" that runs the real one).  `zpagora render`
// draws such a picture as its placeholder and says so.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace eps_drawing_failures_test {

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFileBytes;
using testsupport::ShellQuote;

struct DrawingOutcome {
  int exit = -1;
  std::string out, err;
};

// A vector EPS that draws a blue box with a procedure of its own.
const char* const kVectorEPS =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 80\n%%EndComments\n"
    "/box { 0 0 moveto 100 0 lineto 100 80 lineto 0 80 lineto closepath fill } def\n"
    "0.2 0.4 0.8 setrgbcolor box\nshowpage\n";

// A grey raster EPS of 40 x 30 pixels as the image editor writes it, its
// data whole; `before` is PostScript run before the data are read.
std::string GreyRasterEPS(const std::string& before) {
  std::string t =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n%%BoundingBox: 0 0 40 30\n%%EndComments\n"
      "%ImageData: 40 30 8 1 0 40 1 \"beginimage\"\n/s 40 string def\n" +
      before +
      "/beginimage { 40 30 scale 40 30 8 [40 0 0 -30 0 30] { currentfile s readstring pop } image } bind def\n"
      "%%BeginBinary: 1200\nbeginimage\n";
  for (int i = 0; i < 1200; ++i) t += char((i * 7) & 0xFF);
  return t + "\n%%EndBinary\nshowpage\n";
}

class EPSDrawingFailures : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(Pictures());
    fs::create_directory(folder.Path() + "/system");
  }
  std::string Pictures() const { return folder.Path() + "/pictures"; }
  std::string Target() const { return folder.Path() + "/cut.tif"; }

  // The example sky picture as a PostScript EPS, written by ImageMagick
  // as whole.eps in the pictures' folder.
  std::string SkyEPS() {
    const std::string path = Pictures() + "/whole.eps";
    if (!fs::exists(path)) {
      int status = 0;
      const std::string said = testsupport::RunCapture("cd " + ShellQuote(Pictures()) + " && convert " +
                                                           ShellQuote(std::string(EXAMPLES_DIR) + "/sky.tif") +
                                                           " -compress none eps2:whole.eps 2>&1",
                                                       &status);
      EXPECT_EQ(status, 0) << said;
    }
    return ReadFileBytes(path);
  }

  // The poster with `bytes` as box 1's picture, named `name`; answers the
  // layout's path.
  std::string Layout(const std::string& name, const std::string& bytes) {
    const std::string picture = Pictures() + "/" + name;
    std::ofstream(picture, std::ios::binary) << bytes;
    hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
    d.FindItem(1)->picture.file = picture;
    const std::string layout = folder.Path() + "/" + name + ".json";
    hostapp::WriteDocument(d, layout);
    return layout;
  }

  // zpagora composite of box 1 at 72 dpi into Target(), with the
  // environment assignments `env` and the further arguments `more`.
  DrawingOutcome Composite(const std::string& layout, const std::string& env = "", const std::string& more = "") {
    const std::string err = folder.Path() + "/stderr.txt";
    const std::string command = "ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=" +
                                ShellQuote(std::string(EXAMPLES_DIR) + "/../tests/lsan.supp") +
                                " TMPDIR=" + ShellQuote(folder.Path() + "/system") + " " + env + " " +
                                ShellQuote(ZPAGORA_EXE) + " composite " + ShellQuote(layout) + " --bundle " +
                                ShellQuote(KELVANE_BUNDLE) + " --boxes 1 --dpi 72 --out " + ShellQuote(Target()) + " " +
                                more + " 2>" + ShellQuote(err);
    int status = 0;
    DrawingOutcome r;
    r.out = testsupport::RunCapture(command, &status);
    r.err = ReadFileBytes(err);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  // A folder of its own (named `name`) holding a program named gs made of
  // the shell script `body`.
  std::string FakeGhostscript(const std::string& body, const std::string& name = "fake-gs") {
    const std::string dir = folder.Path() + "/" + name;
    fs::create_directories(dir);
    const std::string gs = dir + "/gs";
    std::ofstream(gs) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(gs, fs::perms::owner_all);
    return dir;
  }

  // The job was refused over the picture `name` of box 1: exit 1, the
  // picture named, the output as it was, nothing said written.
  void Refused(const DrawingOutcome& r, const std::string& name) {
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("The picture \"" + name + "\" of box 1 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Target() + ": no image was written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFileBytes(Target()) == "OLD");
  }

  hosttest::TempFolder folder;
};

}  // namespace

TEST_F(EPSDrawingFailures, APictureGhostscriptCannotDrawIsNamedAsDamaged) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick convert");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string sky = SkyEPS();
  ASSERT_GT(sky.size(), 1000u);
  const std::string vector = kVectorEPS;
  // Where the sky's data lines begin and end: a cut at a line end leaves
  // data that Ghostscript draws as far as they go, without a complaint;
  // the data's count in their comment says that they end early.
  const size_t data = sky.find("\n", sky.find("%%BeginData:")) + 1;
  const size_t lineEnd = sky.find("\n", data + (sky.find("%%EndData") - data) / 2) + 1;
  const struct {
    const char* name;
    std::string bytes;
    bool ghostscriptFails;
  } cases[] = {
      {"cut.eps", sky.substr(0, sky.size() * 6 / 10), true},
      {"cut-at-a-line.eps", sky.substr(0, lineEnd), false},
      {"rejected.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 80\n%%EndComments\nnosuchoperator\nshowpage\n",
       true},
      {"vector-cut.eps", vector.substr(0, vector.find("closepath")), true},
      {"raster-failing.eps", GreyRasterEPS("nosuchoperator\n"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What Ghostscript says of the file.
    int status = 0;
    const std::string file = Pictures() + "/check-" + c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    testsupport::RunCapture(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + ShellQuote(file) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status != 0, c.ghostscriptFails);
    const std::string layout = Layout(c.name, c.bytes);
    std::ofstream(Target()) << "OLD";
    const DrawingOutcome r = Composite(layout);
    Refused(r, c.name);
    EXPECT_NE(r.err.find("cannot be read: the file is damaged or incomplete"), std::string::npos) << r.err;
  }
  // The whole pictures composite.
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"whole.eps", sky}, {"vector.eps", vector},
                                    {"raster.eps", GreyRasterEPS("")}}) {
    SCOPED_TRACE(name);
    std::ofstream(Target()) << "OLD";
    const DrawingOutcome r = Composite(Layout(name, bytes));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find(Target() + ": written"), std::string::npos) << r.out;
  }
}

// The host's own drawing of a page shows a picture it cannot draw as the
// crossed placeholder, as a layout's page does, and says which picture it
// is; a page whose pictures all draw says nothing of them.
TEST_F(EPSDrawingFailures, TheRenderedPageSaysWhichPictureItCouldNotDraw) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick convert");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string sky = SkyEPS();
  ASSERT_GT(sky.size(), 1000u);
  const struct {
    const char* name;
    std::string bytes;
    bool drawn;
  } cases[] = {{"whole.eps", sky, true}, {"cut.eps", sky.substr(0, sky.size() * 6 / 10), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string layout = Layout(c.name, c.bytes), page = folder.Path() + "/page.png";
    const std::string err = folder.Path() + "/stderr.txt";
    int status = 0;
    const std::string out = testsupport::RunCapture(
        "ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=" +
            ShellQuote(std::string(EXAMPLES_DIR) + "/../tests/lsan.supp") + " TMPDIR=" +
            ShellQuote(folder.Path() + "/system") + " " + ShellQuote(ZPAGORA_EXE) + " render " + ShellQuote(layout) +
            " --page 1 --out " + ShellQuote(page) + " 2>" + ShellQuote(err),
        &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileBytes(err);
    EXPECT_NE(out.find("page.png: 432 x 576 pixels"), std::string::npos) << out;
    const std::string said = ReadFileBytes(err);
    if (c.drawn) {
      EXPECT_EQ(said.find("placeholder"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find("a placeholder stands for a picture that cannot be drawn: " + Pictures() + "/cut.eps"),
                std::string::npos)
          << said;
    }
  }
}

TEST_F(EPSDrawingFailures, GhostscriptMissingOrTooSlowIsSaidAsSuch) {
  const struct {
    const char* name;
    std::string env;  // for the job
    const char* said;
  } cases[] = {
      {"no Ghostscript",
       "PATH=", "cannot be drawn: Ghostscript (gs), which draws EPS pictures, was not found on the PATH"},
      {"Ghostscript too slow", "ZPAGORA_TEST_GS_SECONDS=1 PATH=" + ShellQuote(FakeGhostscript("exec /bin/sleep 600")),
       "cannot be drawn: Ghostscript did not finish drawing it within 1 second"},
      // Stopped from outside (the job's own end signal reaches it too):
      // nothing is known of the file.
      {"Ghostscript stopped", "PATH=" + ShellQuote(FakeGhostscript("kill -TERM $$", "stopped-gs")),
       "cannot be drawn: Ghostscript was stopped by signal 15 while it drew it"},
  };
  const std::string vector = kVectorEPS;
  for (const auto& c : cases) {
    for (const auto& [name, bytes] :
         {std::pair<std::string, std::string>{"vector.eps", vector}, {"raster.eps", GreyRasterEPS("")}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + name);
      std::ofstream(Target()) << "OLD";
      const DrawingOutcome r = Composite(Layout(name, bytes), c.env);
      Refused(r, name);
      EXPECT_NE(r.err.find(Pictures() + "/" + name + ": " + c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    }
  }
}

TEST_F(EPSDrawingFailures, APictureThatRendersIsRenderedOnceForTheWholeJob) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string real = testsupport::RunCapture("command -v gs");
  ASSERT_FALSE(real.empty());
  const std::string runs = folder.Path() + "/runs.txt";
  const std::string fake = FakeGhostscript("echo run >> " + ShellQuote(runs) + "\nexec " +
                                           ShellQuote(real.substr(0, real.find('\n'))) + " \"$@\"");
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"vector.eps", std::string(kVectorEPS)},
                                    {"raster.eps", GreyRasterEPS("")}}) {
    SCOPED_TRACE(name);
    fs::remove(runs);
    const DrawingOutcome r = Composite(Layout(name, bytes), "PATH=" + ShellQuote(fake) + ":\"$PATH\"",
                                       "--place --page-png " + ShellQuote(folder.Path() + "/page.png"));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("page.png: page"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(runs), "run\n");
  }
}

}  // namespace eps_drawing_failures_test
