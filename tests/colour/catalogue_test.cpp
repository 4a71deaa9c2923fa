// Profile catalogues over a stand-in profile folder of profiles made here:
// hash order, the lists that modes share, the CMYK rule, files that are no
// profiles, names found only by themselves, and the default profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ColourTestSupport.h"
#include "colour/ProfileCatalog.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "toolbox/Files.h"

namespace catalogue_test {

using colourtest::ColourTest;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

void Put32(std::vector<unsigned char>& p, size_t at, UInt32 v) {
  if (p.size() < at + 4) p.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) p[at + size_t(i)] = UInt8(v >> (24 - 8 * i));
}

// A profile of `space` whose description is `name`, with the extra tags
// listed (each an empty lut16 table).
std::vector<unsigned char> MadeProfile(UInt32 space, const std::string& name, std::vector<UInt32> extra = {}) {
  std::vector<unsigned char> p(128, 0);
  Put32(p, 12, 'prtr');
  Put32(p, 16, space);
  Put32(p, 20, 'Lab ');
  Put32(p, 36, 'acsp');
  const UInt32 count = UInt32(1 + extra.size());
  Put32(p, 128, count);
  size_t at = 132 + 12 * count;
  Put32(p, 132, 'desc');
  Put32(p, 136, UInt32(at));
  Put32(p, 140, UInt32(12 + name.size() + 1));
  std::vector<unsigned char> data;
  Put32(data, 0, 'desc');
  Put32(data, 4, 0);
  Put32(data, 8, UInt32(name.size() + 1));
  data.insert(data.end(), name.begin(), name.end());
  data.push_back(0);
  for (size_t i = 0; i < extra.size(); ++i) {
    const size_t tagAt = at + data.size();
    Put32(p, 144 + 12 * i, extra[i]);
    Put32(p, 148 + 12 * i, UInt32(tagAt));
    Put32(p, 152 + 12 * i, 52);
    std::vector<unsigned char> lut(52, 0);  // a lut16 of no entries
    Put32(lut, 0, 'mft2');
    data.insert(data.end(), lut.begin(), lut.end());
  }
  p.resize(at);
  p.insert(p.end(), data.begin(), data.end());
  Put32(p, 0, UInt32(p.size()));
  return p;
}

void Write(const fs::path& path, const std::vector<unsigned char>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> Names(const CProfileCatalog& c) {
  std::vector<std::string> out;
  for (SInt32 i = 0; i < c.size(); ++i) {
    std::string n;
    c.GetProfileNameByIndex(i, n);
    out.push_back(n);
  }
  return out;
}

class CatalogueTest : public ColourTest {
protected:
  void SetUp() override {
    ColourTest::SetUp();
    mRoot = fs::temp_directory_path() / ("kelvane-catalogue-" + std::to_string(::getpid()));
    fs::remove_all(mRoot);
    Write(mRoot / "c.icc", MadeProfile('RGB ', "C"));
    Write(mRoot / "ba.icc", MadeProfile('RGB ', "BA"));
    Write(mRoot / "sub" / "a.icc", MadeProfile('RGB ', "A"));
    Write(mRoot / "sub" / "b.icc", MadeProfile('RGB ', "B"));
    Write(mRoot / "sub" / "b-again.icc", MadeProfile('RGB ', "B"));
    Write(mRoot / "cmyk-one-way.icc", MadeProfile('CMYK', "One way", {'A2B0'}));
    Write(mRoot / "cmyk-both.icc", MadeProfile('CMYK', "Both ways", {'A2B1', 'B2A2'}));
    Write(mRoot / "grey.icc", MadeProfile('GRAY', "Grey"));
    std::vector<unsigned char> header(128, 0);
    Put32(header, 0, 128);
    Put32(header, 16, 'RGB ');
    Put32(header, 36, 'acsp');
    Write(mRoot / "header-only.icc", header);
    Write(mRoot / "notes.txt", std::vector<unsigned char>{'n', 'o'});
    fs::create_directory_symlink(mRoot, mRoot / "sub" / "loop");
    tbtest::SetColorProfileRoot(mRoot.string());
  }
  void TearDown() override {
    tbtest::SetColorProfileRoot("");
    // Lists of later tests are built from the system's folders again.
    for (PixelMode m : {kImageModeDefault, kImageModeGrayScale, kImageModeRGBColor, kImageModeCMYKColor,
                        kImageModeLabColor})
      CProfileCatalog(m, nullptr, true);
    fs::remove_all(mRoot);
    ColourTest::TearDown();
  }
  fs::path mRoot;
};

}  // namespace

TEST_F(CatalogueTest, NamesInHashOrderAndSharedLists) {
  EXPECT_EQ(67u, ProfileNameHash("C"));
  EXPECT_EQ(395u, ProfileNameHash("BA"));
  EXPECT_EQ(4294967273u, ProfileNameHash(std::string(1, char(0xE9))));
  const CProfileCatalog rgb(kImageModeRGBColor, nullptr, true);
  // A 65, B 66, C 67, BA 395; the second "B" replaced the first; the file of
  // a bare header, the text file and the CMYK and grey profiles are not here.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "BA"}), Names(rgb));
  // Indexed and RGB 48 share the list: a profile added now is not seen.
  Write(mRoot / "late.icc", MadeProfile('RGB ', "Late"));
  EXPECT_EQ(Names(rgb), Names(CProfileCatalog(kImageModeIndexedColor, nullptr, false)));
  EXPECT_EQ(Names(rgb), Names(CProfileCatalog(kImageModeRGB48, nullptr, false)));
  EXPECT_EQ(5, CProfileCatalog(kImageModeRGB48, nullptr, true).size());
  std::string name;
  try {
    rgb.GetProfileNameByIndex(rgb.size(), name);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_THAT(e.what(), HasSubstr("index [5] out of range[0:5]"));
  }
}

TEST_F(CatalogueTest, CMYKProfilesNeedBothTables) {
  const CProfileCatalog cmyk(kImageModeCMYKColor, nullptr, true);
  EXPECT_EQ((std::vector<std::string>{"Both ways"}), Names(cmyk));
  EXPECT_EQ((std::vector<std::string>{"Grey"}), Names(CProfileCatalog(kImageModeGrayScale, nullptr, true)));
  EXPECT_EQ(0, CProfileCatalog(kImageModeLabColor, nullptr, true).size());
  EXPECT_EQ(0, CMonitorProfileCatalog(nullptr, true).size());
}

TEST_F(CatalogueTest, BytesByNameOnlyForTheStoredName) {
  const CProfileCatalog rgb(kImageModeRGBColor, nullptr, true);
  char* bytes = nullptr;
  SInt32 size = 0;
  rgb.GetProfileByName("BA", &bytes, size);
  ASSERT_NE(nullptr, bytes);
  const std::vector<unsigned char> expected = MadeProfile('RGB ', "BA");
  EXPECT_EQ(expected, std::vector<unsigned char>(bytes, bytes + size));
  mem::free(bytes);
  // A name that hashes as "BA" does.
  const std::string alike = {char(64), char(75)};  // 5 * 64 + 75 = 395
  ASSERT_EQ(ProfileNameHash("BA"), ProfileNameHash(alike));
  rgb.GetProfileByName(alike, &bytes, size);
  EXPECT_EQ(nullptr, bytes);
  EXPECT_EQ(0, size);
  rgb.GetProfileByName("nothing", &bytes, size);
  EXPECT_EQ(nullptr, bytes);
}

TEST_F(CatalogueTest, UnsupportedModesAndTheDefault) {
  try {
    CProfileCatalog bitmap(kImageModeBitmap, nullptr, false);
    ADD_FAILURE();
  } catch (const CProfileModeException& e) {
    EXPECT_STREQ(" CProfileCollection failed because the image mode is not supported", e.what());
  }
  // The default RGB profile of the folder is its sRGB.icc.
  const std::vector<unsigned char> srgb = MadeProfile('RGB ', "Folder sRGB");
  Write(mRoot / "sRGB.icc", srgb);
  const CProfileCatalog rgb(kImageModeRGBColor, nullptr, true);
  std::string name;
  rgb.GetDefaultProfile(name);
  EXPECT_EQ("Folder sRGB", name);
  char* bytes = nullptr;
  SInt32 size = 0;
  rgb.GetProfileByName(name, &bytes, size);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(SInt32(srgb.size()), size);
  mem::free(bytes);
  // An older ColorSync gives no default name.
  tbtest::SetGestaltAnswer('cmtc', 0x250);
  name = "x";
  rgb.GetDefaultProfile(name);
  EXPECT_EQ("", name);
  EXPECT_THROW(iccColourSpaceToPixelMode('YCC '), CException);
  EXPECT_EQ(kImageModeHexachrome, iccColourSpaceToPixelMode('MCH6'));
}

TEST_F(CatalogueTest, FolderScanOfAnOlderColorSync) {
  // The scan itself, over the stand-in folder: it ends although a link leads
  // back into the folder, and skips the 128-byte file.
  FSSpec spec;
  ASSERT_EQ(noErr, tbfiles::PathToSpec((mRoot / "c.icc").string(), &spec));
  MacProfileModeCollection rgb(kImageModeRGBColor);
  rgb.ScanDirectory(spec.vRefNum, spec.parID);
  std::vector<std::string> names;
  for (SInt32 i = 0; i < rgb.size(); ++i) {
    std::string n;
    rgb.GetProfileNameByIndex(i, n);
    names.push_back(n);
  }
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "BA"}), names);
  MacProfileModeCollection cmyk(kImageModeCMYKColor);
  cmyk.ScanDirectory(spec.vRefNum, spec.parID);
  EXPECT_EQ(2, cmyk.size());  // the scan does not ask for both tables
}

namespace {

// Makes `alias` an alias file of `target` (its path as the data fork, the
// alias bit in its Finder flags).
void MakeAlias(const fs::path& alias, const fs::path& target) {
  const std::string text = target.string();
  Write(alias, std::vector<unsigned char>(text.begin(), text.end()));
  FSSpec spec;
  ASSERT_EQ(noErr, tbfiles::PathToSpec(alias.string(), &spec));
  FInfo info{};
  FSpGetFInfo(&spec, &info);
  info.fdFlags = UInt16(info.fdFlags | kIsAlias);
  ASSERT_EQ(noErr, FSpSetFInfo(&spec, &info));
}

}  // namespace

TEST_F(CatalogueTest, FolderScanFollowsAliases) {
  const fs::path far = mRoot.string() + "-far";
  fs::remove_all(far);
  Write(far / "far.icc", MadeProfile('RGB ', "Far"));
  Write(far / "folder" / "near.icc", MadeProfile('RGB ', "Near"));
  Write(far / "folder" / "grey.icc", MadeProfile('GRAY', "Far grey"));
  MakeAlias(mRoot / "far alias", far / "far.icc");
  MakeAlias(mRoot / "folder alias", far / "folder");
  MakeAlias(mRoot / "chain", mRoot / "far alias");           // an alias of an alias
  MakeAlias(mRoot / "broken", far / "gone.icc");             // cannot be resolved
  MakeAlias(mRoot / "circle 1", mRoot / "circle 2");         // a chain in a circle
  MakeAlias(mRoot / "circle 2", mRoot / "circle 1");
  MakeAlias(mRoot / "sub" / "back", mRoot);                  // leads back to the top
  MakeAlias(far / "folder" / "home", mRoot / "sub");         // and into a folder scanned already
  FSSpec spec;
  ASSERT_EQ(noErr, tbfiles::PathToSpec((mRoot / "c.icc").string(), &spec));
  MacProfileModeCollection rgb(kImageModeRGBColor);
  rgb.ScanDirectory(spec.vRefNum, spec.parID);
  std::vector<std::string> names;
  for (SInt32 i = 0; i < rgb.size(); ++i) {
    std::string n;
    rgb.GetProfileNameByIndex(i, n);
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"A", "B", "BA", "C", "Far", "Near"}), names);
  MacProfileModeCollection grey(kImageModeGrayScale);
  grey.ScanDirectory(spec.vRefNum, spec.parID);
  EXPECT_EQ(2, grey.size());  // "Grey" and, through the folder alias, "Far grey"
  fs::remove_all(far);
}

}  // namespace catalogue_test
