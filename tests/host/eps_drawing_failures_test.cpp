// EPS pictures the host cannot draw, through zpagora's main job: the host
// draws an EPS picture with Ghostscript, and a picture Ghostscript cannot
// draw (a PostScript EPS cut short, one Ghostscript rejects outright, a
// vector EPS cut short, a raster EPS whose PostScript fails while its data
// are whole) is a damaged picture: the job names it, exits 1 and leaves the
// file that was at --out.  When Ghostscript is missing (an empty PATH),
// does not finish in its time (a stand-in "gs" that never ends, the time
// cut to a second), is stopped by a signal or ends well having drawn
// nothing, the host says so, and no message calls the picture damaged.
// A picture costs one Ghostscript run for the whole job, whether it draws
// or not (counted by stand-ins for "gs"); a Ghostscript that never ends is
// ended with everything it started, also when the job is ended by a signal,
// and one that ends leaving a child has the child ended.  Every command
// ended by a signal while Ghostscript draws says so and leaves no file of
// its own; Ghostscript's drawing left by a job killed outright goes at the
// next start.
// An EPS that declares itself conforming and does not end with its %%EOF
// line is drawn and said to be probably cut.  `zpagora render` draws a
// picture the composite refuses as its placeholder and names it in the
// composite's words.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

  // The shell words that run zpagora with the environment assignments
  // `env` and the arguments `words`, its error stream into `err`.
  std::string ZpagoraCommand(const std::string& env, const std::string& words, const std::string& err) {
    return "ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=" +
           ShellQuote(std::string(EXAMPLES_DIR) + "/../tests/lsan.supp") + " TMPDIR=" +
           ShellQuote(folder.Path() + "/system") + " " + env + " " + ShellQuote(ZPAGORA_EXE) + " " + words + " 2>" +
           ShellQuote(err);
  }

  // zpagora with the environment assignments `env` and the arguments `words`.
  DrawingOutcome Zpagora(const std::string& env, const std::string& words) {
    const std::string err = folder.Path() + "/stderr.txt";
    int status = 0;
    DrawingOutcome r;
    r.out = testsupport::RunCapture(ZpagoraCommand(env, words, err), &status);
    r.err = ReadFileBytes(err);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  // zpagora composite of box 1 at 72 dpi into Target(), with the
  // environment assignments `env` and the further arguments `more`.
  DrawingOutcome Composite(const std::string& layout, const std::string& env = "", const std::string& more = "") {
    return Zpagora(env, "composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) +
                            " --boxes 1 --dpi 72 --out " + ShellQuote(Target()) + " " + more);
  }

  // zpagora render of the layout's first page into Page().
  DrawingOutcome RenderPage(const std::string& layout, const std::string& env = "") {
    return Zpagora(env, "render " + ShellQuote(layout) + " --page 1 --out " + ShellQuote(Page()));
  }
  std::string Page() const { return folder.Path() + "/page.png"; }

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

  // A folder holding a stand-in "gs" that notes each run in `runs` ("run",
  // with `resolution` the resolution asked for after it: "run -r144x144")
  // and runs the real Ghostscript; empty when there is none.
  std::string CountingGhostscript(const std::string& runs, bool resolution = false) {
    const std::string real = testsupport::RunCapture("command -v gs");
    if (real.empty()) return std::string();
    const std::string note = resolution ? "r=; for a in \"$@\"; do case $a in -r*) r=\" $a\";; esac; done\n"
                                          "echo \"run$r\" >> " + ShellQuote(runs)
                                        : "echo run >> " + ShellQuote(runs);
    return FakeGhostscript(note + "\nexec " + ShellQuote(real.substr(0, real.find('\n'))) + " \"$@\"");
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

  // A stand-in gs that never ends (see below).
  std::string NeverEndingGhostscript(const std::string& runs, const std::string& pids);

  // The folder the program's TMPDIR names, and the regular files under it
  // but for the module's preferences, which outlive a job by design.
  std::string System() const { return folder.Path() + "/system"; }
  std::string Chewable() const {
    return System() + "/kelvane-" + std::to_string(geteuid()) + "/Temporary Items/Cleanup At Startup";
  }
  std::vector<std::string> TemporaryFiles() const {
    const std::string preferences = System() + "/kelvane-" + std::to_string(geteuid()) + "/Preferences/";
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(System()))
      if (!e.is_directory() && e.path().string().rfind(preferences, 0) != 0) files.push_back(e.path().string());
    return files;
  }

  // zpagora started with the arguments `words`, no shell between (see
  // hosttest::StartProgram), TMPDIR at System() and the assignments `env`.
  hosttest::StartedProgram Start(const std::vector<std::string>& words, const std::vector<std::string>& env) {
    std::vector<std::string> argv{ZPAGORA_EXE};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<std::string> environment{"TMPDIR=" + System(), "ASAN_OPTIONS=detect_leaks=1",
                                         "LSAN_OPTIONS=suppressions=" + std::string(EXAMPLES_DIR) + "/../tests/lsan.supp"};
    environment.insert(environment.end(), env.begin(), env.end());
    return hosttest::StartProgram(argv, environment, folder.Path() + "/started-out.txt",
                                  folder.Path() + "/started-err.txt");
  }
  // Waits until the file holds something (a stand-in noted its start), at
  // most about a minute; answers whether it does.
  static bool Noted(const std::string& path) {
    for (int i = 0; i < 1200; ++i) {
      if (!ReadFileBytes(path).empty()) return true;
      usleep(50000);
    }
    return false;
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
      EXPECT_NE(said.find("The picture \"cut.eps\" of box 1 cannot be read: the file is damaged or incomplete; " +
                          page + " shows a placeholder for it (" + Pictures() + "/cut.eps: damaged EPS"),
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
      // Ended well, its output file left as the host made it (empty).
      {"Ghostscript drawing nothing", "PATH=" + ShellQuote(FakeGhostscript("exit 0", "idle-gs")),
       "cannot be drawn: Ghostscript ended without an error but drew nothing"},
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

// A picture that draws is drawn once for the job at each resolution it is
// shown at: a raster EPS at its raster's (one run for the check, the
// composite, the placed page and the page), PostScript alone at each
// resolution a drawing asks for (the page's and the module's finer one),
// never twice at one.
TEST_F(EPSDrawingFailures, APictureThatRendersIsRenderedOnceForTheWholeJob) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string runs = folder.Path() + "/runs.txt";
  const std::string fake = CountingGhostscript(runs, true);
  ASSERT_FALSE(fake.empty());
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"vector.eps", std::string(kVectorEPS)},
                                    {"raster.eps", GreyRasterEPS("")}}) {
    SCOPED_TRACE(name);
    fs::remove(runs);
    const DrawingOutcome r = Composite(Layout(name, bytes), "PATH=" + ShellQuote(fake) + ":\"$PATH\"",
                                       "--place --page-png " + ShellQuote(folder.Path() + "/page.png"));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("page.png: page"), std::string::npos) << r.out;
    std::istringstream lines(ReadFileBytes(runs));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), line), 0) << line << " twice";
      seen.push_back(line);
    }
    if (name == "raster.eps") {
      EXPECT_EQ(seen.size(), 1u);
    } else {
      EXPECT_GE(seen.size(), 1u);
      EXPECT_LE(seen.size(), 2u);
    }
  }
}


// Whether the process is running: a zombie, dead but not yet reaped by
// whoever it was left to, is not.
bool Running(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

// Waits until none of the processes whose ids are listed in the file runs,
// at most about `seconds` (they were killed: the kill is delivered as the
// system schedules them); answers those still running.
std::vector<pid_t> StillRunning(const std::string& listing, int seconds = 20) {
  std::vector<pid_t> pids;
  std::istringstream words(ReadFileBytes(listing));
  for (long long pid = 0; words >> pid;)
    if (pid > 1) pids.push_back(pid_t(pid));
  for (int i = 0; i < seconds * 20; ++i) {
    if (std::none_of(pids.begin(), pids.end(), Running)) return {};
    usleep(50000);
  }
  std::vector<pid_t> running;
  std::copy_if(pids.begin(), pids.end(), std::back_inserter(running), Running);
  for (pid_t pid : running) kill(pid, SIGKILL);  // none left behind by the test
  return running;
}

// A stand-in gs that never ends: it notes its run, starts two children
// that wait far beyond the job, notes its own process id and theirs, and
// waits for them.
std::string EPSDrawingFailures::NeverEndingGhostscript(const std::string& runs, const std::string& pids) {
  return FakeGhostscript("echo run >> " + ShellQuote(runs) + "\n/bin/sleep 600 &\nfirst=$!\n/bin/sleep 600 &\necho $$ $first $! >> " +
                             ShellQuote(pids) + "\nwait",
                         "never-ending-gs");
}

// A Ghostscript that never finishes holds the job once for its time, not
// once for each use of the picture (its check, the composite, the placed
// page, the page's PNG; the page's drawing): the failure is kept with the
// picture for the job.  The run is ended with everything it started.
TEST_F(EPSDrawingFailures, AGhostscriptThatNeverEndsIsRunOnceAndEndedWithWhatItStarted) {
  const std::string runs = folder.Path() + "/runs.txt", pids = folder.Path() + "/pids.txt";
  const std::string env = "ZPAGORA_TEST_GS_SECONDS=2 PATH=" + ShellQuote(NeverEndingGhostscript(runs, pids)) +
                          ":\"$PATH\"";
  const std::string layout = Layout("vector.eps", kVectorEPS);
  const std::string said = Pictures() + "/vector.eps: cannot be drawn: Ghostscript did not finish drawing it within 2 seconds";
  const struct {
    const char* name;
    std::string words;
  } jobs[] = {
      {"composite", "composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) +
                        " --boxes 1 --dpi 72 --out " + ShellQuote(Target()) + " --place --page-png " +
                        ShellQuote(Page())},
      {"render", "render " + ShellQuote(layout) + " --page 1 --out " + ShellQuote(Page())},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    fs::remove(runs);
    fs::remove(pids);
    const DrawingOutcome r = Zpagora(env, job.words);
    EXPECT_EQ(ReadFileBytes(runs), "run\n");
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.exit, std::string(job.name) == "render" ? 0 : 1) << r.err;
    EXPECT_FALSE(ReadFileBytes(pids).empty());
    EXPECT_EQ(StillRunning(pids), std::vector<pid_t>());
  }
}

// A job ended by a signal while Ghostscript draws ends Ghostscript and
// what it started with it, and ends with 128 + the signal.
TEST_F(EPSDrawingFailures, AJobEndedByASignalEndsGhostscriptWithIt) {
  const std::string runs = folder.Path() + "/runs.txt", pids = folder.Path() + "/pids.txt";
  // A limit far beyond the job's signal.
  const std::string env = "ZPAGORA_TEST_GS_SECONDS=30 PATH=" + ShellQuote(NeverEndingGhostscript(runs, pids)) +
                          ":\"$PATH\"";
  const std::string layout = Layout("vector.eps", kVectorEPS);
  const std::string jobs[] = {
      "composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) + " --boxes 1 --dpi 72 --out " +
          ShellQuote(Target()),
      "render " + ShellQuote(layout) + " --page 1 --out " + ShellQuote(Page()),
  };
  for (const std::string& words : jobs) {
    SCOPED_TRACE(words);
    fs::remove(runs);
    fs::remove(pids);
    // The job in the background; once the stand-in has started its child,
    // the job is sent SIGTERM; its exit status is written out.
    const std::string script = ZpagoraCommand(env, words, folder.Path() + "/stderr.txt") + " & job=$!; i=0; while [ ! -s " +
                               ShellQuote(pids) + " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; kill -TERM $job; wait $job; echo $?";
    // (The shell's own word on the job it saw killed goes nowhere.)
    const std::string status = testsupport::RunCapture("sh -c " + ShellQuote(script) + " 2>/dev/null");
    EXPECT_EQ(status, "143\n");
    EXPECT_EQ(ReadFileBytes(runs), "run\n");
    EXPECT_FALSE(ReadFileBytes(pids).empty());
    EXPECT_EQ(StillRunning(pids), std::vector<pid_t>());
  }
}

// A picture that cannot be drawn costs one Ghostscript run for the whole job
// as a sound one does (counted by a stand-in "gs" that runs the real one):
// the host's check and the module's reading of the picture ask for it again
// and again and are answered with what the first run came to, in the same
// words.  Ghostscript that ends without an error having drawn nothing
// (PostScript that shows no page) leaves the host without a drawing: the
// picture is one that cannot be drawn here, not a damaged one.
TEST_F(EPSDrawingFailures, APictureThatCannotBeDrawnIsTriedOnceForTheWholeJob) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string runs = folder.Path() + "/runs.txt";
  const std::string fake = CountingGhostscript(runs);
  ASSERT_FALSE(fake.empty());
  const std::string drawsNothing = "%!PS\n%%BoundingBox: 0 0 100 80\n0 0 moveto 100 0 lineto 100 80 lineto closepath fill\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* host;    // what the host says, when it says something
    const char* module;  // what the composite's refusal says
  } cases[] = {
      {"rejected.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 80\n%%EndComments\nnosuchoperator\nshowpage\n",
       "", "cannot be read: the file is damaged or incomplete"},
      {"draws-nothing.eps", drawsNothing, "cannot be drawn: Ghostscript ended without an error but drew nothing",
       "is not of a type that can be read or drawn here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What Ghostscript does with the file: the rejected one fails, the
    // other ends well with no page written.
    const std::string file = Pictures() + "/check-" + c.name, drawn = folder.Path() + "/drawn.png";
    std::ofstream(file, std::ios::binary) << c.bytes;
    int status = 0;
    testsupport::RunCapture("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -sOutputFile=" +
                                ShellQuote(drawn) + " " + ShellQuote(file) + " >/dev/null 2>&1",
                            &status);
    EXPECT_EQ(status == 0, std::string(c.name) == "draws-nothing.eps");
    if (status == 0) EXPECT_TRUE(!fs::exists(drawn) || fs::file_size(drawn) == 0);
    fs::remove(drawn);
    fs::remove(runs);
    std::ofstream(Target()) << "OLD";
    const DrawingOutcome r = Composite(Layout(c.name, c.bytes), "PATH=" + ShellQuote(fake) + ":\"$PATH\"",
                                       "--place --page-png " + ShellQuote(Page()));
    EXPECT_EQ(ReadFileBytes(runs), "run\n");
    Refused(r, c.name);
    EXPECT_NE(r.err.find(std::string("The picture \"") + c.name + "\" of box 1 " + c.module), std::string::npos) << r.err;
    if (*c.host != 0) {
      EXPECT_NE(r.err.find(Pictures() + "/" + c.name + ": " + c.host), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    }
    // The page of the document alone: its drawing of box 1 is one run too.
    fs::remove(runs);
    const DrawingOutcome page = RenderPage(Layout(c.name, c.bytes), "PATH=" + ShellQuote(fake) + ":\"$PATH\"");
    EXPECT_EQ(page.exit, 0) << page.err;
    EXPECT_EQ(ReadFileBytes(runs), "run\n");
  }
}

// A vector EPS of fifty bars, one drawing line each, whole.
std::string BarsEPS(const std::string& lineEnd = "\n", const std::string& after = "\n") {
  std::string t = "%!PS-Adobe-3.0 EPSF-3.0" + lineEnd + "%%BoundingBox: 0 0 100 100" + lineEnd + "%%EndComments" + lineEnd;
  for (int i = 0; i < 50; ++i)
    t += std::to_string(i * 2) + " 100 div 0.4 0.8 setrgbcolor 0 " + std::to_string(i * 2) + " 100 2 rectfill" + lineEnd;
  return t + "showpage" + lineEnd + "%%EOF" + after;
}

// A grey raster drawn by PostScript's image operator from hex data, one row
// a line, without any count of its data: 40 rows of 40 pixels.
std::string HexRasterEPS() {
  std::string t =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 40\n%%EndComments\n/row 40 string def\n40 40 scale\n"
      "40 40 8 [40 0 0 -40 0 40] { currentfile row readhexstring pop } image\n";
  const char* const digits = "0123456789ABCDEF";
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int v = (x * 6 + y) & 0xFF;
      t += digits[v >> 4];
      t += digits[v & 15];
    }
    t += "\n";
  }
  return t + "showpage\n%%EOF\n";
}

// The text cut at the end of the line that holds its byte at `share` of
// its length: PostScript cut there draws as far as it goes.
std::string CutAtALine(const std::string& text, double share) {
  return text.substr(0, text.find('\n', size_t(double(text.size()) * share)) + 1);
}

// A DOS EPS file: its 30-byte header, the PostScript section, then a TIFF
// preview (the example sky).
std::string DOSEPS(const std::string& postScript) {
  const std::string tiff = ReadFileBytes(std::string(EXAMPLES_DIR) + "/sky.tif");
  std::string t(30, '\0');
  const auto put = [&](size_t at, UInt32 v) {
    for (int i = 0; i < 4; ++i) t[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  t[0] = char(0xC5), t[1] = char(0xD0), t[2] = char(0xD3), t[3] = char(0xC6);
  put(4, 30);
  put(8, UInt32(postScript.size()));
  put(20, UInt32(30 + postScript.size()));
  put(24, UInt32(tiff.size()));
  t[28] = t[29] = char(0xFF);
  return t + postScript + tiff;
}

// An EPS file that declares itself conforming and does not end with its
// %%EOF line is probably cut short where nothing in it can tell: it is
// drawn as far as it goes, and the composite and the rendered page each
// say once that it may be cut, naming it.  Whole files (after their %%EOF
// line a CR LF, a Control-D; a DOS EPS with its preview after the
// PostScript) and files that do not declare themselves EPS say nothing.
TEST_F(EPSDrawingFailures, AConformingEPSWithoutItsEOFLineIsSaidToBeCutAndDrawn) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  // PostScript that does not declare itself EPS, without an %%EOF line.
  const std::string bars = BarsEPS();
  const std::string plain = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n" +
                            bars.substr(bars.find("0 100 div"), bars.find("%%EOF") - bars.find("0 100 div"));
  const struct {
    const char* name;
    std::string bytes;
    bool cut;
  } cases[] = {
      {"bars-cut.eps", CutAtALine(BarsEPS(), 0.6), true},
      {"raster-cut.eps", CutAtALine(HexRasterEPS(), 0.6), true},
      {"dos-cut.eps", DOSEPS(CutAtALine(BarsEPS(), 0.6)), true},
      {"bars.eps", BarsEPS(), false},
      {"bars-crlf.eps", BarsEPS("\r\n", "\r\n\x04"), false},
      {"raster.eps", HexRasterEPS(), false},
      {"dos.eps", DOSEPS(BarsEPS()), false},
      {"not-eps.ps", plain, false},
  };
  // Every case a picture box of one layout (the example's box 1 copied,
  // its picture the case's file, laid out in a grid), so that one
  // composite of them all and one drawing of the page judge every case:
  // each note names its picture by its path.
  hostapp::Document d = hostapp::ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  const hostapp::Item sky = *d.FindItem(1);
  std::string boxes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Ghostscript draws each without a complaint.
    const std::string file = Pictures() + "/check-" + c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    int status = 0;
    testsupport::RunCapture("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=nullpage " + ShellQuote(file) +
                                " >/dev/null 2>&1",
                            &status);
    EXPECT_EQ(status, 0);
    std::ofstream(Pictures() + "/" + c.name, std::ios::binary) << c.bytes;
    hostapp::Item box = sky;
    box.id = SInt32(11 + i);
    const double top = 300 + 130.0 * double(i / 4), left = 10 + 105.0 * double(i % 4);
    box.bounds = hostapp::RectD{top, left, top + 100, left + 100};
    box.picture.file = Pictures() + "/" + c.name;
    d.items[box.id] = box;
    d.spreads[0].items.push_back(box.id);
    boxes += (i == 0 ? "" : ",") + std::to_string(box.id);
  }
  const std::string layout = folder.Path() + "/cases.json";
  hostapp::WriteDocument(d, layout);
  const auto times = [&](const std::string& said, const std::string& name) {
    const std::string note = Pictures() + "/" + name +
                             ": this EPS file declares itself conforming but does not end with its %%EOF line: it may be "
                             "cut short, and is drawn as far as it goes";
    size_t n = 0;
    for (size_t at = said.find(note); at != std::string::npos; at = said.find(note, at + 1)) ++n;
    return n;
  };
  const DrawingOutcome r = Zpagora("", "composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) +
                                           " --boxes " + boxes + " --dpi 72 --out " + ShellQuote(Target()) +
                                           " --place --page-png " + ShellQuote(Page()));
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find(Target() + ": written"), std::string::npos) << r.out;
  const DrawingOutcome page = RenderPage(layout);
  EXPECT_EQ(page.exit, 0) << page.err;
  EXPECT_EQ(page.err.find("placeholder"), std::string::npos) << page.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(times(r.err, c.name), c.cut ? 1u : 0u) << r.err;
    EXPECT_EQ(times(page.err, c.name), c.cut ? 1u : 0u) << page.err;
  }
}

// zpagora render judges a picture as the composite does, through the host's
// one check of it: a picture the composite refuses is the placeholder on the
// rendered page, named in the words of the composite's refusal.
TEST_F(EPSDrawingFailures, RenderAndTheSessionNameAPictureTheyCannotDrawInTheCompositesWords) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick convert");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string sky = SkyEPS();
  ASSERT_GT(sky.size(), 1000u);
  const size_t data = sky.find("\n", sky.find("%%BeginData:")) + 1;
  const size_t lineEnd = sky.find("\n", data + (sky.find("%%EndData") - data) / 2) + 1;
  int status = 0;
  const std::string jpeg = Pictures() + "/sky.jpg";
  testsupport::RunCapture("convert " + ShellQuote(std::string(EXAMPLES_DIR) + "/sky.tif") + " -quality 90 " +
                              ShellQuote(jpeg) + " 2>&1",
                          &status);
  ASSERT_EQ(status, 0);
  const std::string sun = ReadFileBytes(std::string(EXAMPLES_DIR) + "/sun.png");
  const struct {
    const char* name;
    std::string bytes;  // none: the file is missing
    std::string env;
  } cases[] = {
      {"cut-at-a-line.eps", sky.substr(0, lineEnd), ""},
      {"cut.jpg", ReadFileBytes(jpeg).substr(0, ReadFileBytes(jpeg).size() / 2), ""},
      {"cut.png", sun.substr(0, sun.size() / 2), ""},
      {"vector.eps", kVectorEPS, "PATH="},
      {"missing.png", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string layout = Layout(c.name, c.bytes);
    if (c.bytes.empty()) fs::remove(Pictures() + "/" + c.name);
    std::ofstream(Target()) << "OLD";
    const DrawingOutcome r = Composite(layout, c.env);
    Refused(r, c.name);
    // The composite's words, from "The picture" to its end.
    const size_t from = r.err.find(std::string("The picture \"") + c.name + "\" of box 1 ");
    ASSERT_NE(from, std::string::npos) << r.err;
    const std::string words = r.err.substr(from, r.err.find(". No image was made.", from) - from);
    const DrawingOutcome page = RenderPage(layout, c.env);
    EXPECT_EQ(page.exit, 0) << page.err;
    EXPECT_NE(page.out.find("page.png: 432 x 576 pixels"), std::string::npos) << page.out;
    EXPECT_NE(page.err.find(words + "; " + Page() + " shows a placeholder for it ("), std::string::npos)
        << words << "\n"
        << page.err;
    // A scripted session of the user interface, whose page shows the box,
    // says it alike.
    const std::string script = folder.Path() + "/shot.script";
    std::ofstream(script) << "select 1\nshot 01-page\n";
    const DrawingOutcome session =
        Zpagora(c.env, "ui " + ShellQuote(layout) + " --script " + ShellQuote(script) + " --shots " +
                           ShellQuote(folder.Path() + "/shots") + " --bundle " + ShellQuote(KELVANE_BUNDLE));
    EXPECT_EQ(session.exit, 0) << session.err;
    EXPECT_NE(session.err.find(words + "; the session's page shows a placeholder for it ("), std::string::npos)
        << words << "\n"
        << session.err;
  }
}

// Every command ends alike on SIGINT, SIGTERM and SIGHUP while
// Ghostscript draws one of its pictures (a stand-in that never ends): it
// ends Ghostscript, says which signal ended it, exits with 128 + the
// signal by itself, and leaves no file of its own in the temporary folder
// (Ghostscript's drawing included) and no output.
TEST_F(EPSDrawingFailures, EveryCommandEndedByASignalWhileGhostscriptDrawsSaysSoAndLeavesNoFile) {
  const std::string runs = folder.Path() + "/runs.txt", pids = folder.Path() + "/pids.txt";
  const std::string gs = NeverEndingGhostscript(runs, pids);
  const std::vector<std::string> env{"ZPAGORA_TEST_GS_SECONDS=60", "PATH=" + gs + ":" + std::getenv("PATH")};
  const std::string layout = Layout("vector.eps", kVectorEPS);
  // The session makes its shots folder, two folders deep (and removes
  // them when it ends before its first shot); one that was there stays.
  const std::string script = folder.Path() + "/shot.script", shots = folder.Path() + "/made/shots";
  const std::string existing = folder.Path() + "/existing";
  fs::create_directory(existing);
  std::ofstream(script) << "select 1\nshot 01-page\n";
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string output;
    std::string gone;  // a folder the job made, gone with it
  } jobs[] = {
      {"composite", {"composite", layout, "--bundle", KELVANE_BUNDLE, "--boxes", "1", "--dpi", "72", "--out", Target()},
       Target(), ""},
      {"render", {"render", layout, "--page", "1", "--out", Page()}, Page(), ""},
      {"ui", {"ui", layout, "--script", script, "--shots", shots, "--bundle", KELVANE_BUNDLE}, shots + "/01-page.png",
       folder.Path() + "/made"},
      {"ui into a folder that was there",
       {"ui", layout, "--script", script, "--shots", existing, "--bundle", KELVANE_BUNDLE}, existing + "/01-page.png",
       ""},
  };
  // The system's names of the signals.
  const struct {
    int signal;
    const char* said;
  } signals[] = {{SIGINT, "zpagora: ended by signal 2 (Interrupt)\n"},
                 {SIGTERM, "zpagora: ended by signal 15 (Terminated)\n"},
                 {SIGHUP, "zpagora: ended by signal 1 (Hangup)\n"}};
  for (const auto& job : jobs) {
    for (const auto& s : signals) {
      SCOPED_TRACE(std::string(job.name) + " " + s.said);
      fs::remove(runs);
      fs::remove(pids);
      // Each row from a clean temporary folder, whatever an earlier one left.
      for (const std::string& f : TemporaryFiles()) fs::remove(f);
      const hosttest::StartedProgram run = Start(job.words, env);
      ASSERT_GT(run.pid, 0);
      const bool started = Noted(pids);
      kill(run.pid, s.signal);
      const hosttest::ProgramEnd r = hosttest::WaitForProgram(run);
      ASSERT_TRUE(started);
      EXPECT_TRUE(r.exited) << "killed by signal " << r.killedBy;
      EXPECT_EQ(r.status, 128 + s.signal) << r.err;
      EXPECT_NE(r.err.find(s.said), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(job.output));
      if (!job.gone.empty()) EXPECT_FALSE(fs::exists(job.gone)) << "the empty folder it made";
      EXPECT_TRUE(fs::is_directory(existing));
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
      EXPECT_EQ(StillRunning(pids), std::vector<pid_t>());
    }
  }
}

// A job killed outright removes nothing: Ghostscript's drawing under way
// lies among the temporary items, which the next program's start empties.
TEST_F(EPSDrawingFailures, TheDrawingOfAJobKilledOutrightGoesAtTheNextStart) {
  const std::string runs = folder.Path() + "/runs.txt", pids = folder.Path() + "/pids.txt";
  const std::string gs = NeverEndingGhostscript(runs, pids);
  const hosttest::StartedProgram job =
      Start({"render", Layout("vector.eps", kVectorEPS), "--page", "1", "--out", Page()},
            {"ZPAGORA_TEST_GS_SECONDS=60", "PATH=" + gs + ":" + std::getenv("PATH")});
  ASSERT_GT(job.pid, 0);
  const bool started = Noted(pids);
  kill(job.pid, SIGKILL);
  const hosttest::ProgramEnd killed = hosttest::WaitForProgram(job);
  ASSERT_TRUE(started);
  EXPECT_EQ(killed.killedBy, SIGKILL);
  // The stand-in, a process group of its own, outlives the job killed
  // outright: the test ends it.
  std::istringstream leader(ReadFileBytes(pids));
  int group = 0;
  ASSERT_TRUE(leader >> group);
  kill(-pid_t(group), SIGKILL);
  EXPECT_EQ(StillRunning(pids), std::vector<pid_t>());
  std::vector<std::string> left = TemporaryFiles();
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_EQ(fs::path(left[0]).parent_path(), fs::path(Chewable()));
  EXPECT_EQ(fs::path(left[0]).filename().string().rfind("zpagora-eps-", 0), 0u) << left[0];
  // The next start, a page without an EPS picture.
  const DrawingOutcome next =
      Zpagora("", "render " + ShellQuote(std::string(EXAMPLES_DIR) + "/poster.json") + " --page 1 --out " +
                      ShellQuote(folder.Path() + "/next.png"));
  EXPECT_EQ(next.exit, 0) << next.err;
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

// A Ghostscript that draws and ends by itself, leaving a child it started
// running (a stand-in that starts a child that waits far beyond the job and
// writes its drawing), has the child ended with it once it has ended: the
// run's whole process group goes, not Ghostscript's own process only.
TEST_F(EPSDrawingFailures, AGhostscriptThatEndsLeavingAChildHasTheChildEnded) {
  const std::string pids = folder.Path() + "/pids.txt";
  const std::string gs = FakeGhostscript(
      "/bin/sleep 600 &\necho $! >> " + ShellQuote(pids) +
          "\nfor a in \"$@\"; do case $a in -sOutputFile=*) cp " + ShellQuote(std::string(EXAMPLES_DIR) + "/sun.png") +
          " \"${a#-sOutputFile=}\";; esac; done\nexit 0",
      "child-leaving-gs");
  const std::string env = "PATH=" + ShellQuote(gs) + ":\"$PATH\"";
  const std::string layout = Layout("vector.eps", kVectorEPS);
  for (const char* job : {"composite", "render"}) {
    SCOPED_TRACE(job);
    fs::remove(pids);
    const DrawingOutcome r = std::string(job) == "render" ? RenderPage(layout, env) : Composite(layout, env);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err.find("cannot be drawn"), std::string::npos) << r.err;
    EXPECT_FALSE(ReadFileBytes(pids).empty());
    EXPECT_EQ(StillRunning(pids), std::vector<pid_t>());
  }
}

}  // namespace eps_drawing_failures_test
