// A document saved into another folder still finds its pictures: relative
// picture names are rewritten from the new folder (through symbolic links
// as the system follows them), absolute names and saves into the same
// folder leave the names as they were, and the document in memory finds its
// pictures after the save as the file does when it is opened again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Render.h"

// In a namespace of its own, without using-directives: the test programs
// are compiled in batches, and what one file makes visible the next sees.
namespace hostapp::document_links_test {

namespace fs = std::filesystem;

class DocumentLinks : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) /
           ("links_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root / "work" / "pictures");
    // Two picture files: one beside the document, one in a folder below it.
    fs::copy_file(testdocs::ExamplePath("sun.png"), root / "work" / "sun.png");
    fs::copy_file(testdocs::ExamplePath("sky.tif"), root / "work" / "pictures" / "sky.tif");
  }
  void TearDown() override { fs::remove_all(root); }

  // A document at work/layout.json with a picture box per name.
  Document Layout(const std::vector<std::string>& names) {
    Document d = testdocs::Blank();
    // The names are the document's own, relative to its folder.
    d.file.path = (root / "work" / "layout.json").string();
    SInt32 id = 1;
    for (const std::string& name : names) {
      Item box = testdocs::Box(id++, ItemKind::Picture, {0, 0, 50, 50});
      box.picture.file = name;
      d.AddItem(box, 1);
    }
    WriteDocument(d, (root / "work" / "layout.json").string());
    return ReadDocument((root / "work" / "layout.json").string());
  }

  // True when the item's picture name, as the document resolves it, is the
  // file `expected`.
  static bool Finds(const Document& d, SInt32 id, const fs::path& expected) {
    const Item* item = d.FindItem(id);
    if (item == nullptr) return false;
    std::error_code ec;
    return fs::equivalent(d.ResolvePicturePath(item->picture.file), expected, ec) && !ec;
  }

  fs::path root;
};

TEST_F(DocumentLinks, SavedIntoAnotherFolderTheReopenedDocumentFindsItsPictures) {
  Document d = Layout({"sun.png", "pictures/sky.tif"});
  // Deeper, beside, and above the document's folder.
  for (const fs::path& folder : {root / "out" / "deeper", root / "elsewhere", root}) {
    fs::create_directories(folder);
    const std::string saved = (folder / "saved.json").string();
    Document copy = d;
    WriteDocument(copy, saved);
    const Document again = ReadDocument(saved);
    EXPECT_TRUE(Finds(again, 1, root / "work" / "sun.png")) << saved << ": " << again.FindItem(1)->picture.file;
    EXPECT_TRUE(Finds(again, 2, root / "work" / "pictures" / "sky.tif")) << saved;
    // The names stay relative, so the folders can move together.
    EXPECT_NE(again.FindItem(1)->picture.file.front(), '/');
    // The saved document in memory finds them too.
    EXPECT_TRUE(Finds(copy, 1, root / "work" / "sun.png")) << saved;
    EXPECT_TRUE(Finds(copy, 2, root / "work" / "pictures" / "sky.tif")) << saved;
  }
}

TEST_F(DocumentLinks, SavedThroughASymbolicLinkTheNamesLeadWhereTheSystemGoes) {
  Document d = Layout({"sun.png"});
  // "link" is another name of real/inner: ".." from it is real, not root.
  fs::create_directories(root / "real" / "inner");
  fs::create_directory_symlink(root / "real" / "inner", root / "link");
  const std::string saved = (root / "link" / "saved.json").string();
  WriteDocument(d, saved);
  EXPECT_TRUE(Finds(ReadDocument(saved), 1, root / "work" / "sun.png"))
      << ReadDocument(saved).FindItem(1)->picture.file;
}

TEST_F(DocumentLinks, AbsoluteNamesAndSavesIntoTheSameFolderKeepTheNames) {
  const std::string absolute = (root / "work" / "sun.png").string();
  Document d = Layout({absolute, "pictures/sky.tif", "missing.png"});
  fs::create_directories(root / "elsewhere");
  Document moved = d;
  WriteDocument(moved, (root / "elsewhere" / "saved.json").string());
  EXPECT_EQ(ReadDocument((root / "elsewhere" / "saved.json").string()).FindItem(1)->picture.file, absolute);
  // A picture that is missing keeps naming where it was.
  EXPECT_EQ(moved.FindItem(3)->picture.file, "../work/missing.png");
  // Saved again beside itself, under another name: nothing changes.
  WriteDocument(d, (root / "work" / "again.json").string());
  const Document again = ReadDocument((root / "work" / "again.json").string());
  EXPECT_EQ(again.FindItem(1)->picture.file, absolute);
  EXPECT_EQ(again.FindItem(2)->picture.file, "pictures/sky.tif");
  EXPECT_EQ(again.FindItem(3)->picture.file, "missing.png");
}

// A document never saved names its pictures from the working folder.
TEST_F(DocumentLinks, ANewDocumentsNamesStartFromTheWorkingFolder) {
  Document d = testdocs::Blank();
  Item box = testdocs::Box(1, ItemKind::Picture, {0, 0, 50, 50});
  box.picture.file = (root / "work" / "sun.png").lexically_relative(fs::current_path()).string();
  ASSERT_FALSE(box.picture.file.empty());
  ASSERT_NE(box.picture.file.front(), '/');
  d.AddItem(box, 1);
  fs::create_directories(root / "elsewhere");
  const std::string saved = (root / "elsewhere" / "saved.json").string();
  WriteDocument(d, saved);
  EXPECT_TRUE(Finds(ReadDocument(saved), 1, root / "work" / "sun.png")) << ReadDocument(saved).FindItem(1)->picture.file;
}

// The example poster saved into another folder, as the demo saves it after
// placing the composite: rendered from there, its pictures are read.
TEST_F(DocumentLinks, TheExamplePosterSavedElsewhereRendersItsPictures) {
  Document poster = ReadDocument(testdocs::ExamplePath("poster.json"));
  fs::create_directories(root / "out");
  const std::string saved = (root / "out" / "poster-placed.json").string();
  WriteDocument(poster, saved);
  const Document again = ReadDocument(saved);
  size_t pictures = 0;
  for (const auto& [id, item] : again.items) {
    if (item.kind != ItemKind::Picture || item.picture.file.empty()) continue;
    ++pictures;
    EXPECT_TRUE(fs::exists(again.ResolvePicturePath(item.picture.file))) << item.picture.file;
  }
  EXPECT_EQ(pictures, 2u);
  Renderer r(again);
  r.RenderArea(1, RectD{0, 0, again.pageHeight, again.pageWidth}, 108, 144, RenderOptions{});
  EXPECT_TRUE(r.PictureErrors().empty());
}

}  // namespace hostapp::document_links_test
