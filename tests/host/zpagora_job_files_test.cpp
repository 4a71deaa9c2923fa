// The files zpagora's main job writes besides --out itself: --out's
// companion ("._NAME", which the image's companion takes the place of, or
// which goes with the file that was there), the temporary file the image is
// written to beside --out and that file's companion, and the temporary
// file of a saved document.  Each is refused before any work when it is one
// of the job's inputs or another output, by the same file comparison as the
// outputs named on the command line (another name of the same file is found
// too), and nothing in the folder changes.  The companions of the inputs
// are inputs too.  The temporary file is named as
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

  // Every file of the poster's folder (links as they are) and its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Doc()))
      if (e.is_regular_file() || e.is_symlink())
        files[fs::relative(e.path(), Doc()).string()] =
            e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : ReadFileBytes(e.path().string());
    return files;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files()) names.push_back(name);
    return names;
  }

  hosttest::TempFolder folder;
};

}  // namespace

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
  EXPECT_EQ(ReadFileBytes(Doc() + "/~0-o.tif"), "not a temporary file");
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

TEST_F(ZpagoraJobFiles, EveryLayerOfTheLayeredTIFFLiesInTheImage) {
  // The sun alone (its layer is the bottom one, of the canvas's size at its
  // box's corner) and with the blue box above it: ImageMagick lists the
  // composite and then each layer with its geometry.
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
