// Pictures the host cannot read: an empty file, or one cut short (its
// pixels incomplete), of every format the host reads (TIFF, PNG, JPEG,
// Windows bitmap, Scitex CT, Photoshop, PICT, and EPS, which it draws with
// Ghostscript) is reported with the reader's reason, where a whole file is
// not; and the picture-state service answers such a picture as one whose
// state it cannot tell (8), until the file is whole again.  The whole
// pictures are the examples; a JPEG and an EPS of the sky are made by
// ImageMagick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "common/OutsideTools.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "toolbox/testing.h"

namespace picture_damage_test {

using namespace hostapp;
using namespace testdocs;
namespace fs = std::filesystem;

namespace {

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes, size_t count) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(count));
}

class PictureDamage : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/picturedamage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // The example pictures, copied into the test's folder, and a JPEG of the sky.
  std::vector<std::string> Wholes() {
    std::vector<std::string> files;
    const std::string examples = EXAMPLES_DIR;
    for (const std::string& f : {examples + "/sky.tif", examples + "/sun.png", examples + "/formats/rgb.bmp",
                                 examples + "/formats/rgb.sct", examples + "/formats/rgb.psd",
                                 examples + "/formats/rgb.pict"}) {
      const std::string copy = dir + "/" + fs::path(f).filename().string();
      fs::copy_file(f, copy);
      files.push_back(copy);
    }
    const std::string jpeg = dir + "/sky.jpg";
    int status = 0;
    const std::string out =
        testsupport::RunCapture("convert '" + examples + "/sky.tif' -quality 90 '" + jpeg + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    files.push_back(jpeg);
    // A PostScript EPS of the sky, which the host draws with Ghostscript.
    const std::string eps = dir + "/sky.eps";
    const std::string said =
        testsupport::RunCapture("convert '" + examples + "/sky.tif' -compress none 'eps2:" + eps + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    files.push_back(eps);
    return files;
  }
  std::string dir;
};

TEST_F(PictureDamage, AFileEmptyOrCutShortIsReportedWithTheReadersReason) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick convert");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  for (const std::string& whole : Wholes()) {
    SCOPED_TRACE(whole);
    EXPECT_EQ(PictureFileProblem(whole), "");
    const std::vector<char> bytes = Bytes(whole);
    ASSERT_GT(bytes.size(), 64u);
    const struct {
      const char* name;
      size_t keep;
    } cuts[] = {{"empty", 0}, {"cut to its first bytes", 16}, {"cut in half", bytes.size() / 2},
                {"its last tenth missing", bytes.size() * 9 / 10}};
    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.name);
      const std::string damaged = dir + "/damaged" + fs::path(whole).extension().string();
      WriteBytes(damaged, bytes, cut.keep);
      EXPECT_NE(PictureFileProblem(damaged), "");
      fs::remove(damaged);
    }
  }
}

// Every reading of a picture's pixels goes through the check: a file the
// check refuses is never read in part (libjpeg decodes a JPEG cut short
// with grey for what is missing), and the check's words are the reader's
// where the decoder itself passes over the damage.
TEST_F(PictureDamage, TheReaderRefusesEveryFileTheCheckRefuses) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick convert");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  for (const std::string& whole : Wholes()) {
    SCOPED_TRACE(whole);
    EXPECT_NO_THROW(ReadPictureFile(whole));
    const std::vector<char> bytes = Bytes(whole);
    for (const size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10}) {
      SCOPED_TRACE(keep);
      const std::string damaged = dir + "/damaged-" + std::to_string(keep) + fs::path(whole).extension().string();
      WriteBytes(damaged, bytes, keep);
      const std::string problem = PictureFileProblem(damaged);
      ASSERT_NE(problem, "");
      try {
        (void)ReadPictureFile(damaged);
        ADD_FAILURE() << "read in part: " << problem;
      } catch (const PictureError& e) {
        // The reader's own refusal, or the check's words.
        EXPECT_EQ(std::string(e.what()).rfind(damaged + ": ", 0) == 0 || std::string(e.what()) == problem, true)
            << e.what();
      }
      fs::remove(damaged);
    }
  }
}

TEST_F(PictureDamage, TheStateServiceTellsAPictureItCannotReadUntilTheFileIsWholeAgain) {
  const std::string picture = dir + "/sun.png";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/sun.png", picture);
  const std::vector<char> bytes = Bytes(picture);
  QZHost host;
  host.Trace().Enable(true);
  Document d = Blank();
  Item box = Box(1, ItemKind::Picture, RectD{10, 20, 60, 120});
  box.picture.file = picture;
  d.AddItem(box, 1);
  host.AddDocument(d);
  qzsetuprec setup = host.SetupRecord();
  const QZGroupInfo& info = QZGetGroupInfo(qzslot::picture6_status::group);
  std::vector<SInt32> list{kQZRequestListTag};
  list.insert(list.end(), info.ordinals, info.ordinals + info.count);
  QZFuncHandle handle = nullptr;
  ASSERT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0);
  const auto state = QZSlotProc<qzslot::picture6_status>(handle);

  EXPECT_EQ(state(1, 1), 0);
  WriteBytes(picture, bytes, bytes.size() / 3);
  EXPECT_EQ(state(1, 1), 8);
  EXPECT_TRUE(host.Trace().Contains("host.picture(" + picture + ")"));
  WriteBytes(picture, bytes, bytes.size());
  EXPECT_EQ(state(1, 1), 0);
  fs::remove(picture);
  EXPECT_EQ(state(1, 1), 1);
}

}  // namespace

}  // namespace picture_damage_test
