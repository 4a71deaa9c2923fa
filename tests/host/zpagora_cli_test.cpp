// zpagora's command line as a user meets it: options are read through one
// table per command, malformed values are refused with the accepted ones
// named, options that would have no effect are refused, --help answers 0;
// every failure of the main job over an existing file leaves the file and
// says why (unknown boxes, a read-only folder, a folder as --out or as the
// layout, a file size limit, a module that cannot set up, a resolution the
// disk cache cannot hold, a missing or damaged picture); SIGINT and SIGTERM
// while the file is written end the job with 128 + the signal and leave
// nothing behind; the start empties the temporary items' "Cleanup At
// Startup"; a layered TIFF leaves no stray companion.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace zpagora_cli_test {

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFileBytes;
using testsupport::ShellQuote;

struct Outcome {
  int exit = -1;  // the exit status; -1 when the program did not exit
  std::string out, err;
};

// How a program run without a shell between ended, as waitpid tells it.
using DirectOutcome = hosttest::ProgramEnd;

class ZpagoraCommandLine : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(Out());
    fs::create_directory(System());
  }
  std::string Out() const { return folder.Path() + "/out"; }
  std::string OutFile(const std::string& name) const { return Out() + "/" + name; }
  // The folder the program's TMPDIR names: its system folders live there.
  std::string System() const { return folder.Path() + "/system"; }
  std::string Chewable() const {
    return System() + "/kelvane-" + std::to_string(geteuid()) + "/Temporary Items/Cleanup At Startup";
  }
  static std::string Poster() { return std::string(EXAMPLES_DIR) + "/poster.json"; }

  // Runs zpagora with the arguments (words of the shell), after `before`
  // (shell commands: a limit), with the environment assignments `env` and
  // through `wrapper` (a program that runs it).
  Outcome Zpagora(const std::string& arguments, const std::string& env = "", const std::string& before = "",
                  const std::string& wrapper = "") {
    const std::string err = folder.Path() + "/stderr.txt";
    const std::string command = before + " ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=" +
                                ShellQuote(std::string(EXAMPLES_DIR) + "/../tests/lsan.supp") +
                                " TMPDIR=" + ShellQuote(System()) + " " + env + " " + wrapper + " " +
                                ShellQuote(ZPAGORA_EXE) + " " + arguments + " 2>" + ShellQuote(err);
    int status = 0;
    Outcome r;
    r.out = testsupport::RunCapture(command, &status);
    r.err = ReadFileBytes(err);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  Outcome Composite(const std::string& arguments, const std::string& env = "", const std::string& before = "",
                    const std::string& layout = Poster(), const std::string& wrapper = "") {
    return Zpagora("composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) + " " + arguments, env,
                   before, wrapper);
  }
  // Runs zpagora itself, no shell between (fork and exec), so that how it
  // ended is its own: in `folder` when given, with the environment
  // assignments `env` and, when `fileSizeLimit` is given, that limit on the
  // files it writes (SIGXFSZ ignored, as a full disk would fail a write).
  DirectOutcome Direct(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {},
                       const std::string& workingFolder = "", rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::vector<std::string> words{ZPAGORA_EXE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment{"TMPDIR=" + System(), "ASAN_OPTIONS=detect_leaks=1",
                                         "LSAN_OPTIONS=suppressions=" + std::string(EXAMPLES_DIR) + "/../tests/lsan.supp"};
    environment.insert(environment.end(), env.begin(), env.end());
    return hosttest::WaitForProgram(hosttest::StartProgram(words, environment, folder.Path() + "/direct-out.txt",
                                                          folder.Path() + "/direct-err.txt", workingFolder,
                                                          fileSizeLimit));
  }
  std::vector<std::string> CompositeWords(const std::string& layout, std::vector<std::string> arguments) const {
    std::vector<std::string> words{"composite", layout, "--bundle", KELVANE_BUNDLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  }
  // The poster and its pictures copied into the folder `name` of the test's.
  std::string PosterCopy(const std::string& name) const {
    const std::string to = folder.Path() + "/" + name;
    std::filesystem::create_directory(to);
    for (const char* f : {"poster.json", "sky.tif", "sun.png"})
      std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/" + f, to + "/" + f);
    return to;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Out())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  size_t ChewableFiles() const {
    size_t n = 0;
    if (fs::exists(Chewable()))
      for (const auto& e : fs::recursive_directory_iterator(Chewable())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  hosttest::TempFolder folder;
};

TEST_F(ZpagoraCommandLine, MalformedOptionsAreRefusedWithWhatIsAccepted) {
  const std::string out = " --out " + ShellQuote(OutFile("x.tif"));
  const std::string composite = "composite " + ShellQuote(Poster()) + " --boxes 1";
  const std::string render = "render " + ShellQuote(Poster());
  const struct {
    std::string arguments;
    const char* said;
  } cases[] = {
      {composite + out + " --type ABCD",
       "--type takes one of TIFF, TIF2, JPEG, JPGH, JPGM, JPGL, PICT, ..CT, not \"ABCD\""},
      {composite + out + " --type tiff",
       "--type takes one of TIFF, TIF2, JPEG, JPGH, JPGM, JPGL, PICT, ..CT, not \"tiff\""},
      {composite + out + " --dpi 72abc", "--dpi takes a whole number from 1 to 4800, not \"72abc\""},
      {composite + out + " --dpi 72.9", "--dpi takes a whole number from 1 to 4800, not \"72.9\""},
      {composite + out + " --dpi 0", "--dpi takes a whole number from 1 to 4800, not \"0\""},
      {composite + out + " --dpi 4801", "--dpi takes a whole number from 1 to 4800, not \"4801\""},
      {composite + out + " --dpi -72", "--dpi takes a whole number from 1 to 4800, not \"-72\""},
      {composite + out + " --mode rgba", "--mode takes one of rgb, cmyk, grey, gray, not \"rgba\""},
      {"composite " + ShellQuote(Poster()) + " --boxes 1,x" + out,
       "--boxes takes a whole number from 1 to 2147483647, not \"x\""},
      {"composite " + ShellQuote(Poster()) + " --boxes 1," + out, "--boxes takes box ids separated by commas"},
      {composite + out + " --page-png p.png", "--page-png has no effect without --place"},
      {composite + out + " --save s.json", "--save has no effect without --place"},
      {composite + out + " --out y.tif", "--out is given twice"},
      {composite + out + " --dpi", "--dpi needs a value (N)"},
      {composite + out + " --bogus", "unknown option --bogus"},
      {composite, "composite needs --out FILE"},
      {"composite " + ShellQuote(Poster()) + out, "composite needs --boxes ID[,ID...]"},
      {composite + out + " --type PICT --mode cmyk", "--type PICT takes --mode rgb or grey"},
      {render + " --box 1 --dpi 72abc --out r.png", "--dpi takes a number above 0 and at most 4800, not \"72abc\""},
      {render + " --box 1 --bands 0 --out r.png", "--bands takes a whole number from 1 to 4096, not \"0\""},
      {render + " --box 1 --page 1 --out r.png", "render takes either --box or --page"},
      {"load " + ShellQuote(KELVANE_BUNDLE) + " " + ShellQuote(Poster()) + " --tracer", "unknown option --tracer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = Zpagora(c.arguments);
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find(std::string("zpagora: ") + c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zpagora --help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(Names().empty());
}

TEST_F(ZpagoraCommandLine, HelpAnswersZeroWithTheUsageOnItsOutput) {
  for (const std::string& arguments : {std::string("--help"), std::string("-h"), std::string("help"),
                                       "composite " + ShellQuote(Poster()) + " --help"}) {
    SCOPED_TRACE(arguments);
    const Outcome r = Zpagora(arguments);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out.rfind("usage: zpagora open DOC\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--type TIFF|TIF2|JPEG|JPGH|JPGM|JPGL|PICT|..CT"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // Without a command the usage is the answer to a mistake.
  const Outcome none = Zpagora("");
  EXPECT_EQ(none.exit, 2);
  EXPECT_NE(none.err.find("usage: zpagora"), std::string::npos);
}

TEST_F(ZpagoraCommandLine, EveryFailureOverAnExistingFileLeavesItAndSaysWhy) {
  const std::string target = OutFile("poster.tif");
  const std::string out = " --out " + ShellQuote(target);
  fs::create_directory(folder.Path() + "/layout-folder");
  fs::create_directory(folder.Path() + "/read-only-system");
  const struct {
    const char* name;
    std::string arguments, env, before, layout;
    std::vector<const char*> said;
  } cases[] = {
      {"a box that is not in the layout", "--boxes 99" + out, "", "", Poster(),
       {"has no box 99: it is left out", "none of the boxes is in"}},
      {"a file size limit the file passes", "--boxes 1,2 --dpi 150" + out, "", "ulimit -f 64;", Poster(),
       {"The disk is full", "this process may write no file larger than", "bytes (ulimit -f)", "poster.tif: no image was written"}},
      {"a layout that is a folder", "--boxes 1" + out, "", "", folder.Path() + "/layout-folder",
       {"layout-folder is a folder, not a document"}},
      {"a resolution whose layers the disk cache cannot hold", "--boxes 1,2,5,6 --dpi 4800" + out, "", "", Poster(),
       {"At 4800 dpi the layers of these boxes need about", "more than the 2 GB an image can keep there",
        "The highest resolution for them is about", "poster.tif: no image was written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "OLD";
    const Outcome r = Composite(c.arguments, c.env, c.before, c.layout);
    EXPECT_EQ(r.exit, 1) << r.err;
    for (const char* said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFileBytes(target) == "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
  }
  // --out naming a folder is refused before the job.
  fs::create_directory(OutFile("folder.tif"));
  const Outcome r = Composite("--boxes 1 --out " + ShellQuote(OutFile("folder.tif")));
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("folder.tif is a folder; --out names the image file to write"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(OutFile("folder.tif")));
}

// Where the program runs as root, a folder's permissions hold it only
// without the capabilities that pass them by: setpriv runs it so.
std::string WithoutOverride() {
  return geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search,-fowner" : "";
}

TEST_F(ZpagoraCommandLine, AReadOnlyFolderOrSystemFolderIsNamedWithTheSystemsError) {
  KELVANE_REQUIRE_TOOL(geteuid() != 0 || testsupport::HaveTool("setpriv"), "setpriv");
  const std::string target = OutFile("poster.tif");
  std::ofstream(target) << "OLD";
  fs::permissions(Out(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  Outcome r = Composite("--boxes 1 --dpi 36 --out " + ShellQuote(target), "", "", Poster(), WithoutOverride());
  fs::permissions(Out(), fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.err.find("-5000: access denied"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("poster.tif: no image was written"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(target) == "OLD");
  EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
  // A TMPDIR the module cannot keep its folders in.
  const std::string readOnly = folder.Path() + "/read-only-tmp";
  fs::create_directory(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  r = Composite("--boxes 1 --dpi 36 --out " + ShellQuote(target), "TMPDIR=" + ShellQuote(readOnly), "", Poster(),
                WithoutOverride());
  fs::permissions(readOnly, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_NE(r.err.find("the module did not set up: its preferences folder cannot be made under " + readOnly),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("-5000: access denied; TMPDIR sets where it goes"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(target) == "OLD");
}

TEST_F(ZpagoraCommandLine, ASignalWhileTheFileIsWrittenEndsTheJobAndLeavesNothing) {
  const std::string target = OutFile("poster.tif");
  const struct {
    int signal;
    int exit;
    const char* said;
  } cases[] = {{2, 130, "ended by signal 2 (Interrupt)"}, {15, 143, "ended by signal 15 (Terminated)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    std::ofstream(target) << "OLD";
    // The disk cache is in use from the start (a channel memory of 1 MiB);
    // the job signals itself while the saving reports its progress.  The
    // program is run without a shell, which would answer 128 + the signal
    // also for a program the signal killed: it must end by its own handler.
    const DirectOutcome r =
        Direct(CompositeWords(Poster(), {"--boxes", "1,2,5,6", "--dpi", "150", "--out", target}),
               {"KELVANE_CHANNEL_MEMORY=1", "ZPAGORA_TEST_SIGNAL=" + std::to_string(c.signal) + " Saving"});
    EXPECT_TRUE(r.exited) << "ended by signal " << r.killedBy;
    EXPECT_EQ(r.status, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("poster.tif: no image was written"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFileBytes(target) == "OLD");
    EXPECT_EQ(Names(), std::vector<std::string>{"poster.tif"});
    EXPECT_EQ(ChewableFiles(), 0u);
  }
}

// A group is composited as one layer of its members: a list naming a group
// and one of its members as well, in either order, is refused before any
// work (the module is not loaded: none of its alerts), each such box named
// with its group, and none of the outputs is written.
TEST_F(ZpagoraCommandLine, AGroupListedWithOneOfItsMembersIsRefusedBeforeAnyWork) {
  const std::string outputs = " --dpi 72 --type TIF2 --out " + ShellQuote(OutFile("c.tif")) + " --preview " +
                              ShellQuote(OutFile("c.png")) + " --place --page-png " + ShellQuote(OutFile("p.png"));
  const struct {
    const char* boxes;
    bool nested;  // in the poster with the groups below
    const char* said;
  } cases[] = {
      {"7,5", false, "box 5 is a member of group 7: "},
      {"5,7", false, "box 5 is a member of group 7: "},
      {"1,6,7", false, "box 6 is a member of group 7: "},
      {"6,7,5", false, "box 6 is a member of group 7 and box 5 is a member of group 7: "},
      {"5,8", true, "box 5 is a member of group 8: "},
      {"8,7", true, "box 7 is a member of group 8: "},
  };
  // The poster with the sky 1 and the group 7 in a group 8 of their own.
  const std::string nested = PosterCopy("nested") + "/poster.json";
  hostapp::Document d = hostapp::ReadDocument(nested);
  hostapp::Item outer = d.items.at(7);
  outer.id = 8;
  outer.members = {1, 7};
  d.AddItem(outer, 1);
  hostapp::WriteDocument(d, nested);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes);
    // Each row from an empty output folder, whatever an earlier one wrote.
    for (const std::string& name : Names()) fs::remove(OutFile(name));
    const Outcome r = Composite(std::string("--boxes ") + c.boxes + outputs, "", "", c.nested ? nested : Poster());
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("zpagora: ") + c.said +
                         "a group is composited as one layer with its members, so name either the group or its "
                         "members; no image was written\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Alert"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Names(), std::vector<std::string>());
  }
}

TEST_F(ZpagoraCommandLine, TheStartEmptiesCleanupAtStartup) {
  // What a job killed outright leaves: disk caches in the chewable items.
  fs::create_directories(Chewable());
  fs::permissions(System() + "/kelvane-" + std::to_string(geteuid()), fs::perms::owner_all,
                  fs::perm_options::replace);
  std::ofstream(Chewable() + "/YORM 1A2B-3") << std::string(4096, 'x');
  std::ofstream(Chewable() + "/YORM 1A2B-4") << std::string(4096, 'x');
  ASSERT_EQ(ChewableFiles(), 2u);
  const Outcome r = Composite("--boxes 1 --dpi 36 --out " + ShellQuote(OutFile("poster.tif")));
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ChewableFiles(), 0u);
}

TEST_F(ZpagoraCommandLine, AMissingOrDamagedPictureIsNamedAndTheJobFails) {
  const std::string pictures = folder.Path() + "/pictures";
  fs::create_directory(pictures);
  fs::copy_file(std::string(EXAMPLES_DIR) + "/sky.tif", pictures + "/sky.tif");
  const std::string sun = ReadFileBytes(std::string(EXAMPLES_DIR) + "/sun.png");
  // The poster with its pictures in the test's folder.
  std::string layout = ReadFileBytes(Poster());
  for (const char* name : {"sky.tif", "sun.png"}) {
    const std::string from = std::string("\"") + name + "\"";
    layout.replace(layout.find(from), from.size(), "\"" + pictures + "/" + name + "\"");
  }
  const std::string layoutFile = folder.Path() + "/poster.json";
  std::ofstream(layoutFile) << layout;
  const std::string target = OutFile("poster.tif");
  const struct {
    const char* name;
    std::string bytes;  // of sun.png; none when empty and `missing`
    bool missing;
    const char* said;
  } cases[] = {
      {"missing", "", true, "The picture \"sun.png\" of box 5 is missing"},
      {"cut short", sun.substr(0, sun.size() / 2), false,
       "The picture \"sun.png\" of box 5 cannot be read: the file is damaged or incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pictures + "/sun.png");
    if (!c.missing) std::ofstream(pictures + "/sun.png", std::ios::binary) << c.bytes;
    std::ofstream(target) << "OLD";
    const Outcome r = Composite("--boxes 1,5 --dpi 36 --out " + ShellQuote(target), "", "", layoutFile);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFileBytes(target) == "OLD");
  }
}

TEST_F(ZpagoraCommandLine, ASignalOnceTheFileIsInPlaceLeavesItWritten) {
  // The job signals itself when the module's progress dialog closes: the
  // file has been moved into its place by then.
  const std::string target = OutFile("poster.tif"), preview = OutFile("poster.png");
  const struct {
    const char* name;
    std::vector<std::string> more;
    int exit;
    const char* said;
  } cases[] = {
      {"nothing asked after the file", {}, 0, "zpagora: signal 15 (Terminated) came when the work was done"},
      {"a preview asked after it", {"--preview", preview}, 143,
       "ended by signal 15 (Terminated); written before it: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "OLD";
    std::vector<std::string> words{"--boxes", "1,5", "--dpi", "36", "--out", target};
    words.insert(words.end(), c.more.begin(), c.more.end());
    const DirectOutcome r = Direct(CompositeWords(Poster(), words), {"ZPAGORA_TEST_SIGNAL=15 (closed)"});
    EXPECT_TRUE(r.exited) << "ended by signal " << r.killedBy;
    EXPECT_EQ(r.status, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(target + ": written at 36 dpi"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("no image was written"), std::string::npos) << r.err;
    // The new image is there, whole: a TIFF that libtiff's tiffinfo reads.
    const std::string head = ReadFileBytes(target).substr(0, 4);
    EXPECT_TRUE(head == std::string("II*\0", 4) || head == std::string("MM\0*", 4)) << head;
    if (testsupport::UseTool("tiffinfo")) {
      int status = 0;
      testsupport::RunCapture("tiffinfo -D " + ShellQuote(target) + " >/dev/null 2>&1", &status);
      EXPECT_EQ(status, 0);
    }
    // The step after the file was not made.
    EXPECT_FALSE(fs::exists(preview));
  }
}

TEST_F(ZpagoraCommandLine, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnyWork) {
  // The poster and its pictures in a folder of their own, and other names
  // of the same files: a link to the layout, a folder reached through "..".
  const std::string doc = PosterCopy("poster");
  fs::create_symlink(doc + "/poster.json", folder.Path() + "/layout-link.json");
  fs::create_directory(doc + "/sub");
  const struct {
    const char* name;
    std::vector<std::string> words;  // run in the poster's folder
    const char* said;
  } cases[] = {
      {"--out is a picture of the document", {"--out", "./sky.tif", "--place"},
       "--out ./sky.tif is the picture of box 1 ("},
      {"--out is the layout, through a link", {"--out", folder.Path() + "/layout-link.json"},
       "is the layout (poster.json)"},
      {"--preview is --out", {"--out", "out.tif", "--preview", "sub/../out.tif"},
       "--preview sub/../out.tif is the file that --out names (out.tif)"},
      {"--page-png is a picture", {"--out", "out.tif", "--place", "--page-png", doc + "/sun.png"},
       "is the picture of box 5 ("},
      {"--save is the layout", {"--out", "out.tif", "--place", "--save", "poster.json"},
       "--save poster.json is the layout (poster.json)"},
  };
  const std::vector<std::string> files{"poster.json", "sky.tif", "sun.png"};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(ReadFileBytes(doc + "/" + f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words{"--boxes", "1,2,5,6", "--dpi", "36"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const DirectOutcome r = Direct(CompositeWords("poster.json", words), {}, doc);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadFileBytes(doc + "/" + files[i]) == before[i]) << files[i];
    EXPECT_FALSE(fs::exists(doc + "/out.tif"));
    EXPECT_TRUE(fs::is_empty(doc + "/sub"));
  }
  // The host's own rendering, too, never writes over the pictures it draws.
  const DirectOutcome r = Direct({"render", "poster.json", "--page", "1", "--out", "sky.tif"}, {}, doc);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("--out sky.tif is the picture of box 1"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(doc + "/sky.tif") == before[1]);
  // Distinct files are no trouble.
  const DirectOutcome fine = Direct(
      CompositeWords("poster.json", {"--boxes", "1,2,5,6", "--dpi", "36", "--out", "out.tif", "--preview", "out.png"}),
      {}, doc);
  EXPECT_EQ(fine.status, 0) << fine.err;
}

TEST_F(ZpagoraCommandLine, ARelativeOutPlacedFromAnotherFolderIsFoundByThePageAndTheSavedDocument) {
  const std::string doc = PosterCopy("poster");
  const std::string work = folder.Path() + "/work";
  fs::create_directory(work);
  const DirectOutcome r =
      Direct(CompositeWords(doc + "/poster.json", {"--boxes", "1,2,5,6", "--dpi", "36", "--out", "out.tif", "--place",
                                                   "--save", "saved.json"}),
             {}, work);
  ASSERT_EQ(r.status, 0) << r.err;
  // The placed box links the file that was written, whoever reads the
  // saved document and from wherever.
  const hostapp::Document original = hostapp::ReadDocument(doc + "/poster.json");
  const hostapp::Document saved = hostapp::ReadDocument(work + "/saved.json");
  SInt32 placed = 0;
  for (const auto& [id, item] : saved.items)
    if (original.items.count(id) == 0) placed = id;
  ASSERT_NE(placed, 0);
  const std::string link = saved.ResolvePicturePath(saved.items.at(placed).picture.file);
  struct stat linked, written;
  ASSERT_EQ(::stat(link.c_str(), &linked), 0) << link;
  ASSERT_EQ(::stat((work + "/out.tif").c_str(), &written), 0);
  EXPECT_EQ(linked.st_ino, written.st_ino) << link;
  EXPECT_EQ(linked.st_dev, written.st_dev);
  // The saved document reopened elsewhere draws the picture in the box: its
  // rendering at the picture's resolution is the written image, as
  // ImageMagick reads it (where the link is missing the host draws a grey
  // crossed placeholder instead).
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const DirectOutcome shown = Direct({"render", work + "/saved.json", "--box", std::to_string(placed), "--dpi", "36",
                                      "--out", folder.Path() + "/box.png"},
                                     {}, "/");
  ASSERT_EQ(shown.status, 0) << shown.err;
  int status = 0;
  const std::string metric = testsupport::RunCapture("compare -metric MAE " + ShellQuote(folder.Path() + "/box.png") +
                                                         " " + ShellQuote(work + "/out.tif") + " null: 2>&1",
                                                     &status);
  // The mean difference as a share of the range, in parentheses.
  const size_t open = metric.find('(');
  ASSERT_NE(open, std::string::npos) << metric;
  EXPECT_LT(std::atof(metric.c_str() + open + 1), 0.02) << metric;
}

TEST_F(ZpagoraCommandLine, NamesOutsideTheMacCharacterSet) {
  // A picture whose name the Mac character set cannot spell is composited
  // as the same picture under a plain name is.
  const std::string doc = PosterCopy("poster");
  const std::string odd = "soleil \xE2\x98\x80 \xC3\x9F.png";  // soleil, a sun, sharp s
  fs::copy_file(doc + "/sun.png", doc + "/" + odd);
  std::string layout = ReadFileBytes(doc + "/poster.json");
  layout.replace(layout.find("\"sun.png\""), 9, "\"" + odd + "\"");
  std::ofstream(doc + "/odd.json") << layout;
  const DirectOutcome plain =
      Direct(CompositeWords(doc + "/poster.json", {"--boxes", "1,5", "--dpi", "36", "--out", OutFile("plain.tif")}));
  ASSERT_EQ(plain.status, 0) << plain.err;
  const DirectOutcome named =
      Direct(CompositeWords(doc + "/odd.json", {"--boxes", "1,5", "--dpi", "36", "--out", OutFile("named.tif")}));
  EXPECT_EQ(named.status, 0) << named.err;
  if (testsupport::UseTool("compare")) {
    int status = 0;
    const std::string metric = testsupport::RunCapture("compare -metric AE " + ShellQuote(OutFile("plain.tif")) + " " +
                                                           ShellQuote(OutFile("named.tif")) + " null: 2>&1",
                                                       &status);
    EXPECT_EQ(metric, "0") << metric;
  }
  // A new file the save cannot name is refused before any work, with the
  // name and why; a name of the Mac character set is written.
  const struct {
    std::string name;
    const char* reason;
  } refused[] = {
      {"sortie \xE2\x98\x80.tif", "its name holds \xE2\x98\x80, outside the Mac character set (Mac Roman)"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.tif",
       "its name holds \xE6\x97\xA5 \xE6\x9C\xAC \xE8\xAA\x9E, outside the Mac character set (Mac Roman)"},
      {std::string(60, 'n') + ".tif", "its name is 64 characters long, and a file's name has at most 63"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const DirectOutcome r =
        Direct(CompositeWords(Poster(), {"--boxes", "1", "--dpi", "36", "--out", OutFile(c.name)}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("zpagora: cannot name the file " + OutFile(c.name) + ": " + c.reason), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(OutFile(c.name)));
  }
  const std::string cafe = "caf\xC3\xA9 \xC3\x9F.tif";
  const DirectOutcome r = Direct(CompositeWords(Poster(), {"--boxes", "1", "--dpi", "36", "--out", OutFile(cafe)}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(OutFile(cafe)));
  EXPECT_EQ(ChewableFiles(), 0u);
}

TEST_F(ZpagoraCommandLine, TheFileSizeLimitIsNamedOnlyWhereAWritePassedIt) {
  const std::string doc = PosterCopy("poster");
  std::string layout = ReadFileBytes(doc + "/poster.json");
  layout.replace(layout.find("\"sun.png\""), 9, "\"gone.png\"");
  std::ofstream(doc + "/missing.json") << layout;
  const std::string target = OutFile("poster.tif");
  const struct {
    const char* name;
    std::string layout;
    rlim_t limit;
    bool limitNamed;
    const char* said;
  } cases[] = {
      {"a limit the work passes", doc + "/poster.json", 32768, true, "The disk is full"},
      {"a missing picture under a limit no write reaches", doc + "/missing.json", rlim_t(256) << 20, false,
       "is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "OLD";
    const DirectOutcome r =
        Direct(CompositeWords(c.layout, {"--boxes", "1,2,5,6", "--dpi", "150", "--out", target}), {}, "", c.limit);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.killedBy;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("this process may write no file larger than " + std::to_string(c.limit) +
                         " bytes (ulimit -f)") != std::string::npos,
              c.limitNamed)
        << r.err;
    EXPECT_NE(r.err.find("poster.tif: no image was written"), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFileBytes(target) == "OLD");
  }
}

TEST_F(ZpagoraCommandLine, ALayeredTIFFLeavesNoStrayCompanion) {
  const Outcome r = Composite("--boxes 1,5 --dpi 36 --type TIF2 --out " + ShellQuote(OutFile("layers.tif")));
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"._layers.tif", "layers.tif"}));
}

}  // namespace

}  // namespace zpagora_cli_test
