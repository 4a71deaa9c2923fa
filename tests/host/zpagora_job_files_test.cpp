// The files zpagora's main job writes besides --out itself: --out's
// companion ("._NAME", which the image's companion takes the place of, or
// which goes with the file that was there), the temporary file the image is
// written to beside --out and that file's companion, and the temporary
// file of a saved document.  Each is refused before any work when it is one
// of the job's inputs or another output, by the same file comparison as the
// outputs named on the command line (another name of the same file is found
// too), and nothing in the folder changes.  The companions of the inputs
// are inputs too.  Every output is written through its links, and so a
// link, one to a file not yet made included, is followed to its end before
// the files are compared: a link onto another output, onto --out's
// companion or onto an input is refused with nothing changed, and --out
// or --save through a link writes the file at the link's end (the image's
// temporary file beside it), the link staying.  Boxes of more than one
// spread are refused before any work, each named with its spread.  A
// scripted session's shots and saved documents are checked the same way.  The
// temporary file is named as
// the README says: a job killed while it writes leaves "~0-NAME".  A layered
// TIFF written by the job has every layer inside the image, as ImageMagick
// reads its layers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace zpagora_job_files_test {

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFileBytes;
using testsupport::ShellQuote;

struct JobRun {
  int status = -1;  // the exit status, 128 + the signal for one that ended it
  std::string out, err;
};

class ZpagoraJobFiles : public ::testing::Test {
protected:
  // The poster and its pictures in the folder "doc".
  void SetUp() override {
    fs::create_directory(Doc());
    for (const char* f : {"poster.json", "sky.tif", "sun.png"})
      fs::copy_file(std::string(EXAMPLES_DIR) + "/" + f, Doc() + "/" + f);
  }
  std::string Doc() const { return folder.Path() + "/doc"; }

  // A copy of the poster, as `layout` in the folder, whose sky picture is
  // the file `picture` (a copy of sky.tif).
  void PosterWithSkyAs(const std::string& layout, const std::string& picture) const {
    std::string text = ReadFileBytes(Doc() + "/poster.json");
    text.replace(text.find("\"sky.tif\""), 9, "\"" + picture + "\"");
    std::ofstream(Doc() + "/" + layout) << text;
    fs::copy_file(Doc() + "/sky.tif", Doc() + "/" + picture, fs::copy_options::overwrite_existing);
  }

  // Runs zpagora in the poster's folder with the shell words `arguments`.
  JobRun Run(const std::string& arguments, const std::string& env = "") const {
    const std::string err = folder.Path() + "/stderr.txt";
    const std::string command = "cd " + ShellQuote(Doc()) +
                                " && ASAN_OPTIONS=detect_leaks=0 TMPDIR=" + ShellQuote(folder.Path()) + " " + env +
                                " " + ShellQuote(ZPAGORA_EXE) + " " + arguments + " 2>" + ShellQuote(err);
    JobRun r;
    int status = 0;
    r.out = testsupport::RunCapture(command, &status);
    r.err = ReadFileBytes(err);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return r;
  }
  std::string Composite(const std::string& layout, const std::string& arguments) const {
    return "composite " + ShellQuote(layout) + " --bundle " + ShellQuote(KELVANE_BUNDLE) +
           " --boxes 1,2,5,6 --dpi 36 " + arguments;
  }

  // Every file of the poster's folder (links as they are, named by their
  // own names) and its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Doc()))
      if (e.is_symlink() || e.is_regular_file())
        files[e.path().lexically_relative(Doc()).string()] =
            e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : ReadFileBytes(e.path().string());
    return files;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files()) names.push_back(name);
    return names;
  }

  // A link `name` in the poster's folder to `target`.
  void Link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, Doc() + "/" + name);
  }

  // Runs zpagora with `arguments` once the links (target, name) are made:
  // refused with exit status 1 and `said` on the error stream, nothing
  // written, moved or removed.  The links and whatever the run made go
  // after, so that the next run begins as this one did.
  void RefusedWithNothingChanged(const std::vector<std::pair<std::string, std::string>>& links,
                                 const std::string& arguments, const std::string& said) const {
    for (const auto& [target, name] : links) Link(target, name);
    const std::map<std::string, std::string> before = Files();
    const JobRun r = Run(arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Files() == before) << ::testing::PrintToString(Names());
    for (const auto& [name, bytes] : Files())
      if (before.count(name) == 0) fs::remove(Doc() + "/" + name);
    for (const auto& [target, name] : links) fs::remove(Doc() + "/" + name);
  }

  hosttest::TempFolder folder;
};

// The poster as `layout`, with its boxes 5 and 6 and their group 7 moved to
// a second spread of one page, and a copy of the rule (box 4) as box 8 on
// the master page.
void WriteTwoSpreads(const std::string& doc, const std::string& layout) {
  hostapp::Document d = hostapp::ReadDocument(doc + "/poster.json");
  std::vector<SInt32>& first = d.spreads.at(0).items;
  const std::vector<SInt32> moved{5, 6, 7};
  for (SInt32 id : moved) first.erase(std::remove(first.begin(), first.end(), id), first.end());
  hostapp::Spread second;
  second.pages.push_back(hostapp::Page{});
  second.items = moved;
  d.spreads.push_back(second);
  hostapp::Item rule = d.items.at(4);
  rule.id = 8;
  d.AddItem(rule, -1);
  hostapp::WriteDocument(d, doc + "/" + layout);
}

}  // namespace

TEST_F(ZpagoraJobFiles, BoxesOfTwoSpreadsAreRefusedEachNamedWithItsSpread) {
  WriteTwoSpreads(Doc(), "two.json");
  // As `zpagora open` lists them.
  const JobRun listed = Run("open two.json");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("master spread 1: 1 page\n  item 8: line"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("spread 2: 1 page (2)\n  item 7: group"), std::string::npos) << listed.out;
  const std::string outputs = " --dpi 72 --out c.tif --preview c.png --place --page-png p.png --save s.json";
  const struct {
    const char* boxes;
    const char* said;
  } cases[] = {
      {"1,5", "the boxes lie on different spreads (box 1 on spread 1 and box 5 on spread 2)"},
      {"5,1", "the boxes lie on different spreads (box 5 on spread 2 and box 1 on spread 1)"},
      // A group and its members lie on the group's spread.
      {"7,2,1", "(box 7 on spread 2 and boxes 2 and 1 on spread 1)"},
      {"1,2,6,5", "(boxes 1 and 2 on spread 1 and boxes 6 and 5 on spread 2)"},
      // A box of the master page lies on the master spread, as `open` lists
      // it, not on a page that follows the master.
      {"1,8", "(box 1 on spread 1 and box 8 on master spread 1)"},
      {"8,5,2", "(box 8 on master spread 1, box 5 on spread 2 and box 2 on spread 1)"},
      // An id of no box is left out, as ever, and not counted.
      {"1,99,5", "(box 1 on spread 1 and box 5 on spread 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes);
    // Each row is judged against the folder as it was just before it, so
    // that a row that writes something fails alone.
    const std::map<std::string, std::string> rowBefore = Files();
    const JobRun r = Run("composite two.json --bundle " + ShellQuote(KELVANE_BUNDLE) + " --boxes " + c.boxes + outputs);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a composite is made of the boxes of one spread; no image was written"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Files() == rowBefore) << ::testing::PrintToString(Names());
  }
  // The boxes of a master page alone are composited and placed there; the
  // host draws a page without its master page's boxes, so a page drawn
  // would not show the composite: --page-png is refused before any work.
  const std::string master = "composite two.json --bundle " + ShellQuote(KELVANE_BUNDLE) + " --boxes 8 --dpi 72";
  const std::map<std::string, std::string> before = Files();
  const JobRun unseen = Run(master + " --out m.tif --place --page-png m.png");
  EXPECT_EQ(unseen.status, 1) << unseen.err;
  EXPECT_NE(unseen.err.find("--page-png draws a page of the document, which shows none of the boxes of its master "
                            "page, and the boxes lie on master spread 1; no image was written"),
            std::string::npos)
      << unseen.err;
  EXPECT_TRUE(Files() == before) << ::testing::PrintToString(Names());
  const JobRun onMaster = Run(master + " --out m.tif --place --save m.json");
  EXPECT_EQ(onMaster.status, 0) << onMaster.err;
  const hostapp::Document withMaster = hostapp::ReadDocument(Doc() + "/m.json");
  EXPECT_EQ(withMaster.masters.at(0).items.size(), 2u);
  EXPECT_EQ(withMaster.spreads, hostapp::ReadDocument(Doc() + "/two.json").spreads);
  // The boxes of the second spread alone are composited, and the image is
  // placed on that spread: the page drawn is page 2.
  const JobRun second = Run("composite two.json --bundle " + ShellQuote(KELVANE_BUNDLE) + " --boxes 5,6" + outputs);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("p.png: page 2"), std::string::npos) << second.out;
  const hostapp::Document saved = hostapp::ReadDocument(Doc() + "/s.json");
  EXPECT_EQ(saved.spreads.at(1).items.size(), 4u);
  EXPECT_EQ(saved.spreads.at(0).items, hostapp::ReadDocument(Doc() + "/two.json").spreads.at(0).items);
}

TEST_F(ZpagoraJobFiles, AnOutputIsFollowedThroughEveryLinkBeforeTheFilesAreCompared) {
  fs::create_directories(Doc() + "/sub/deep");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // target, name
    std::string arguments;
    std::string said;
  } cases[] = {
      {"--preview a link to --out, not yet made", {{"o.tif", "prev.png"}},
       Composite("poster.json", "--out o.tif --preview prev.png"),
       "--preview prev.png is the file that --out names (o.tif): each output needs a file of its own"},
      {"--page-png a link to --out", {{"o.tif", "pg.png"}},
       Composite("poster.json", "--out o.tif --place --page-png pg.png"),
       "--page-png pg.png is the file that --out names (o.tif)"},
      {"--preview a link to the layered TIFF's companion", {{"._o.tif", "c.png"}},
       Composite("poster.json", "--type TIF2 --out o.tif --preview c.png"),
       "--preview c.png is --out's companion (._o.tif)"},
      {"--preview through a link to a missing folder", {{"nodir", "dl"}},
       Composite("poster.json", "--out o.tif --preview dl/../o.tif"),
       "--preview dl/../o.tif cannot be written: the folder " + fs::canonical(Doc()).string() +
           "/nodir does not exist"},
      {"--page-png in a link to a missing folder", {{"nodir", "dl"}},
       Composite("poster.json", "--out o.tif --preview o.png --place --page-png dl/p.png"),
       "--page-png dl/p.png cannot be written: the folder " + fs::canonical(Doc()).string() +
           "/nodir does not exist"},
      {"--save a link to --out", {{"o.tif", "s.json"}},
       Composite("poster.json", "--out o.tif --place --save s.json"),
       "--save s.json is the file that --out names (o.tif)"},
      {"the saved document's temporary file a link to --out", {{"o.tif", "s.json.tmp"}},
       Composite("poster.json", "--out o.tif --place --save s.json"),
       "--save's temporary file s.json.tmp is the file that --out names (o.tif)"},
      {"the saved document's temporary file beside the end of --save's link",
       {{"sub/s.json", "s.json"}, {"../o.tif", "sub/s.json.tmp"}},
       Composite("poster.json", "--out o.tif --place --save s.json"),
       "--save's temporary file sub/s.json.tmp is the file that --out names (o.tif)"},
      {"a chain of links, one relative to its own folder", {{"sub/l2.png", "l1.png"}, {"../o.tif", "sub/l2.png"}},
       Composite("poster.json", "--out o.tif --preview l1.png"),
       "--preview l1.png is the file that --out names (o.tif)"},
      {"\"..\" after a link goes up from where the link leads", {{"sub/deep", "dd"}},
       Composite("poster.json", "--out sub/o.tif --preview dd/../o.tif"),
       "--preview dd/../o.tif is the file that --out names (sub/o.tif)"},
      {"--out a link to the layout's companion, not there", {{"._poster.json", "o.tif"}},
       Composite("poster.json", "--out o.tif"),
       "--out o.tif is the layout's companion (._poster.json): the job never writes over what it reads"},
      {"--out's companion beside the end of its link", {{"sub/o.tif", "o.tif"}, {"../sky.tif", "sub/._o.tif"}},
       Composite("poster.json", "--type TIF2 --out o.tif"),
       "--out's companion sub/._o.tif is the picture of box 1 (sky.tif)"},
      {"--out links in a loop", {{"loop-b.tif", "loop-a.tif"}, {"loop-a.tif", "loop-b.tif"}},
       Composite("poster.json", "--out loop-a.tif"),
       "cannot write loop-a.tif: its links go round in a loop"},
      {"--preview links in a loop", {{"loop-b.png", "loop-a.png"}, {"loop-a.png", "loop-b.png"}},
       Composite("poster.json", "--out o.tif --preview loop-a.png"),
       "--preview loop-a.png cannot be written: its links go round in a loop"},
      {"--out the companion of the file the layout's link leads to", {{"poster.json", "lp.json"}},
       Composite("lp.json", "--out ._poster.json"),
       "--out ._poster.json is the layout's companion (._poster.json): the job never writes over what it reads"},
      {"render --out a link to the layout's companion", {{"._poster.json", "r.png"}},
       "render poster.json --page 1 --out r.png",
       "--out r.png is the layout's companion (._poster.json): the job never writes over what it reads"},
      {"render --out a link to a picture's companion, not there", {{"._sun.png", "r.png"}},
       "render poster.json --page 1 --out r.png", "--out r.png is the picture of box 5's companion (._sun.png)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefusedWithNothingChanged(c.links, c.arguments, c.said);
  }
}

// The files of a scripted session (its shots and saved documents, and each
// saved document's temporary file) are checked as the main job's outputs
// are: a name whose links lead onto a file the session reads (a picture,
// the layout's companion, the script) or onto another of its files is
// refused before the session plays, nothing in the folder changed.  Shots
// and saved documents are written through their links, the links staying.
TEST_F(ZpagoraJobFiles, TheFilesOfAScriptedSessionAreCheckedAsTheJobsAre) {
  const std::string script = folder.Path() + "/s.script";
  std::ofstream(script) << "shot one\nsave kept\nshot two\n";
  fs::create_directories(Doc() + "/sh");
  const std::string ui = "ui poster.json --script " + ShellQuote(script) + " --shots sh";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // target, name
    std::string said;
  } cases[] = {
      {"a shot a link to a picture", {{"../sun.png", "sh/one.png"}},
       "the shot sh/one.png is the picture of box 5 (sun.png): the job never writes over what it reads"},
      {"a shot a link to the layout's companion, not there", {{"../._poster.json", "sh/two.png"}},
       "the shot sh/two.png is the layout's companion (._poster.json)"},
      {"a shot a link to the script", {{script, "sh/one.png"}},
       "the shot sh/one.png is the script (" + script + ")"},
      {"a saved document a link to the layout", {{"../poster.json", "sh/kept.json"}},
       "the saved document sh/kept.json is the layout (poster.json)"},
      {"a saved document's temporary file a link to a picture", {{"../sky.tif", "sh/kept.json.tmp"}},
       "temporary file " + fs::canonical(Doc()).string() + "/sh/kept.json.tmp is the picture of box 1 (sky.tif)"},
      {"two shots one file", {{"one.png", "sh/two.png"}},
       "the shot sh/two.png is the shot (sh/one.png): each output needs a file of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefusedWithNothingChanged(c.links, ui, c.said);
  }
  // Through links to files not yet made in another folder: written there.
  fs::create_directory(Doc() + "/sub");
  Link("../sub/one.png", "sh/one.png");
  Link("../sub/kept.json", "sh/kept.json");
  const JobRun r = Run(ui);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"poster.json", "sh/kept.json", "sh/one.png", "sh/two.png",
                                               "sky.tif", "sub/kept.json", "sub/one.png", "sun.png"}));
  EXPECT_TRUE(fs::is_symlink(Doc() + "/sh/one.png"));
  EXPECT_TRUE(fs::is_symlink(Doc() + "/sh/kept.json"));
  EXPECT_EQ(ReadFileBytes(Doc() + "/sub/one.png").substr(1, 3), "PNG");
  // The document saved there finds its pictures from its own folder.
  const hostapp::Document saved = hostapp::ReadDocument(Doc() + "/sub/kept.json");
  EXPECT_EQ(saved.items.at(1).picture.file, "../sky.tif");
  EXPECT_TRUE(fs::exists(saved.ResolvePicturePath(saved.items.at(1).picture.file)));
}

TEST_F(ZpagoraJobFiles, OutAndSaveAreWrittenThroughTheirLinks) {
  // --out and --save are links to files not yet made in a folder of their
  // own: the image and the document are written there, beside them their
  // temporary files (none left), and the links stay.
  fs::create_directory(Doc() + "/sub");
  Link("sub/o.tif", "o.tif");
  Link("sub/s.json", "s.json");
  const JobRun r = Run(Composite("poster.json", "--type TIF2 --out o.tif --place --save s.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(Doc() + "/o.tif"));
  EXPECT_TRUE(fs::is_symlink(Doc() + "/s.json"));
  std::vector<std::string> names = Names();
  EXPECT_EQ(names, (std::vector<std::string>{"o.tif", "poster.json", "s.json", "sky.tif", "sub/._o.tif", "sub/o.tif",
                                             "sub/s.json", "sun.png"}));
  EXPECT_EQ(ReadFileBytes(Doc() + "/sub/o.tif").substr(0, 4), std::string("II*\0", 4));
  // The document saved finds the picture placed from its own folder.
  const hostapp::Document saved = hostapp::ReadDocument(Doc() + "/sub/s.json");
  const hostapp::Item& placed = saved.items.rbegin()->second;
  EXPECT_EQ(placed.picture.file, "../o.tif");
  EXPECT_TRUE(fs::exists(saved.ResolvePicturePath(placed.picture.file)));
  // The temporary file's companion beside the end of --out's link is
  // compared with the inputs: a picture of that name is refused.
  PosterWithSkyAs("temporary.json", "sub/._~0-o2.tif");
  Link("sub/o2.tif", "o2.tif");
  const std::map<std::string, std::string> before = Files();
  const JobRun refused = Run(Composite("temporary.json", "--out o2.tif"));
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("--out's temporary file's companion sub/._~0-o2.tif is the picture of box 1 "
                             "(sub/._~0-o2.tif)"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(Files() == before) << ::testing::PrintToString(Names());
}

TEST_F(ZpagoraJobFiles, TheCompanionAndTheTemporaryFilesAreOutputsToo) {
  PosterWithSkyAs("dotted.json", "._o.tif");
  PosterWithSkyAs("temporary.json", "._~0-o.tif");
  PosterWithSkyAs("saved-temporary.json", "saved.json.tmp");
  fs::copy_file(Doc() + "/poster.json", Doc() + "/._p.tif");
  fs::create_directory(Doc() + "/sub");
  fs::create_directory_symlink(".", Doc() + "/here");
  const struct {
    const char* name;
    std::string arguments;
    const char* said;
  } cases[] = {
      {"a picture is --out's companion (layered TIFF)", Composite("dotted.json", "--type TIF2 --out o.tif"),
       "--out's companion ._o.tif is the picture of box 1 (._o.tif): the job never writes over what it reads"},
      {"a picture is --out's companion (plain TIFF)", Composite("dotted.json", "--type TIFF --out o.tif"),
       "--out's companion ._o.tif is the picture of box 1 (._o.tif)"},
      {"a picture is --out's companion (JPEG)", Composite("dotted.json", "--type JPEG --out o.tif"),
       "--out's companion ._o.tif is the picture of box 1 (._o.tif)"},
      {"--out through \"..\"", Composite("dotted.json", "--type TIF2 --out sub/../o.tif"),
       "--out's companion sub/../._o.tif is the picture of box 1 (._o.tif)"},
      {"--out through a link", Composite("dotted.json", "--type TIF2 --out here/o.tif"),
       "--out's companion here/._o.tif is the picture of box 1 (._o.tif)"},
      {"--preview is --out's companion", Composite("poster.json", "--type TIF2 --out o.tif --preview ._o.tif"),
       "--preview ._o.tif is --out's companion (._o.tif): each output needs a file of its own"},
      {"the layout is --out's companion", Composite("._p.tif", "--type TIF2 --out p.tif"),
       "--out's companion ._p.tif is the layout (._p.tif)"},
      {"a picture is the temporary file's companion", Composite("temporary.json", "--out o.tif"),
       "--out's temporary file's companion ._~0-o.tif is the picture of box 1 (._~0-o.tif)"},
      {"a picture is the saved document's temporary file",
       Composite("saved-temporary.json", "--out o.tif --place --save saved.json"),
       "--save's temporary file saved.json.tmp is the picture of box 1 (saved.json.tmp)"},
      // An input's companion holds its resource fork and Finder
      // information: the job writes over it no more than over the file.
      {"--preview is a picture's companion", Composite("poster.json", "--out o.tif --preview ._sky.tif"),
       "--preview ._sky.tif is the picture of box 1's companion (._sky.tif): the job never writes over what it "
       "reads"},
      {"--out is the layout's companion", Composite("poster.json", "--out ._poster.json"),
       "--out ._poster.json is the layout's companion (._poster.json)"},
      {"--page-png is a picture's companion through a link",
       Composite("poster.json", "--out o.tif --place --page-png here/._sun.png"),
       "--page-png here/._sun.png is the picture of box 5's companion (._sun.png)"},
      {"--page-png is the saved document's temporary file",
       Composite("poster.json", "--out o.tif --place --page-png saved.json.tmp --save saved.json"),
       "--save's temporary file saved.json.tmp is the file that --page-png names (saved.json.tmp)"},
  };
  const std::map<std::string, std::string> before = Files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobRun r = Run(c.arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Nothing written, nothing moved, nothing removed.
    EXPECT_TRUE(Files() == before) << ::testing::PrintToString(Names());
  }
  // The host's rendering writes no companion: its --out is compared as it is.
  const JobRun render = Run("render dotted.json --page 1 --out here/._o.tif");
  EXPECT_EQ(render.status, 1) << render.err;
  EXPECT_NE(render.err.find("--out here/._o.tif is the picture of box 1 (._o.tif)"), std::string::npos) << render.err;
  EXPECT_TRUE(Files() == before);
  const JobRun companion = Run("render poster.json --page 1 --out ._sky.tif");
  EXPECT_EQ(companion.status, 1) << companion.err;
  EXPECT_NE(companion.err.find("--out ._sky.tif is the picture of box 1's companion (._sky.tif)"), std::string::npos)
      << companion.err;
  EXPECT_TRUE(Files() == before);
  // Files of those names that are no input are no trouble: the job writes
  // --out and its companion (an AppleDouble file), and takes the next free
  // temporary name.
  std::ofstream(Doc() + "/~0-o.tif") << "not a temporary file";
  const JobRun fine = Run(Composite("poster.json", "--type TIF2 --out o.tif --preview o.png"));
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_TRUE(fs::exists(Doc() + "/o.tif"));
  EXPECT_EQ(ReadFileBytes(Doc() + "/._o.tif").substr(0, 4), std::string("\x00\x05\x16\x07", 4));
  // Said by its size and first bytes: an image written over it would fill
  // the log with the whole file.
  const std::string kept = ReadFileBytes(Doc() + "/~0-o.tif");
  EXPECT_TRUE(kept == "not a temporary file")
      << "~0-o.tif holds " << kept.size() << " bytes, beginning " << ::testing::PrintToString(kept.substr(0, 8));
}

TEST_F(ZpagoraJobFiles, AJobKilledWhileItWritesLeavesTheTemporaryFileTheReadmeNames) {
  // Killed outright while the image is written: the temporary file stays,
  // under the name the README gives (the next free one when that is taken).
  fs::create_directory(Doc() + "/out");
  const std::string job = "composite poster.json --bundle " + ShellQuote(KELVANE_BUNDLE) +
                          " --boxes 1,2,5,6 --dpi 150 --out out/poster.tif";
  const std::string kill = "KELVANE_CHANNEL_MEMORY=1 ZPAGORA_TEST_SIGNAL='9 Saving'";
  const JobRun first = Run(job, kill);
  EXPECT_EQ(first.status, 128 + 9) << first.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Doc() + "/out")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"~0-poster.tif"});
  const JobRun second = Run(job, kill);
  EXPECT_EQ(second.status, 128 + 9) << second.err;
  left.clear();
  for (const auto& e : fs::directory_iterator(Doc() + "/out")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"~0-poster.tif", "~1-poster.tif"}));
}

TEST_F(ZpagoraJobFiles, ALinkToNothingHoldsTheTemporaryName) {
  // "~0-o.tif" is a link that leads nowhere: the image cannot be made
  // there, so the job takes the next name, and the link stays as it was.
  Link("nowhere.tif", "~0-o.tif");
  const JobRun r = Run(Composite("poster.json", "--out o.tif"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(Doc() + "/o.tif").substr(0, 4), std::string("II*\0", 4));
  EXPECT_TRUE(fs::is_symlink(Doc() + "/~0-o.tif"));
  EXPECT_EQ(fs::read_symlink(Doc() + "/~0-o.tif").string(), "nowhere.tif");
  EXPECT_FALSE(fs::exists(Doc() + "/nowhere.tif"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"o.tif", "poster.json", "sky.tif", "sun.png", "~0-o.tif"}));
}

TEST_F(ZpagoraJobFiles, EveryLayerOfTheLayeredTIFFLiesInTheImage) {
  // The sun alone (its layer is the bottom one, which is the canvas) and
  // with the blue box above it: ImageMagick lists the composite and then
  // each layer with its geometry.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "ImageMagick");
  for (const char* boxes : {"5", "5,6", "1,2,5,6"}) {
    SCOPED_TRACE(boxes);
    const std::string out = std::string("layers-") + boxes + ".tif";
    const JobRun r = Run("composite poster.json --bundle " + ShellQuote(KELVANE_BUNDLE) + " --boxes " + boxes +
                         " --dpi 36 --type TIF2 --out " + ShellQuote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    int status = 0;
    const std::string listed = testsupport::RunCapture(
        "identify -format '%w %h %X %Y\\n' " + ShellQuote(Doc() + "/" + out) + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << listed;
    std::istringstream in(listed);
    std::vector<std::vector<std::int64_t>> images;
    for (std::string row; std::getline(in, row);) {
      std::istringstream fields(row);
      std::int64_t w = 0, h = 0, x = 0, y = 0;
      fields >> w >> h >> x >> y;
      images.push_back({w, h, x, y});
    }
    ASSERT_GE(images.size(), 2u) << listed;
    const std::int64_t width = images[0][0], height = images[0][1];
    // The bottom layer is the canvas's rectangle, at its corner.
    EXPECT_EQ(images[1], (std::vector<std::int64_t>{width, height, 0, 0})) << listed;
    for (size_t n = 1; n < images.size(); ++n) {
      SCOPED_TRACE("layer " + std::to_string(n - 1));
      const auto& l = images[n];
      EXPECT_GE(l[2], 0);
      EXPECT_GE(l[3], 0);
      EXPECT_LE(l[2] + l[0], width) << listed;
      EXPECT_LE(l[3] + l[1], height) << listed;
    }
  }
}

}  // namespace zpagora_job_files_test
