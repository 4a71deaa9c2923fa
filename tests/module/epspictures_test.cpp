// Raster EPS pictures: the picture sources hand Photoshop-style raster EPS
// files to the EPS reader (by Finder type, by the ".eps" suffix, or as
// 'TEXT' files that are EPS) and leave other files alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "eps/CPSEPSFImageFile.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace epspictures_test {

namespace {

// A grey raster EPS of 4 x 3 pixels whose samples are 10, 20, ... 120.
std::string RasterEPS() {
  std::string data;
  for (int i = 1; i <= 12; ++i) data += char(i * 10);
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n%%BoundingBox: 0 0 4 3\n"
         "%%EndComments\n%ImageData: 4 3 8 1 0 4 1 \"beginimage\"\n%%BeginBinary: 12\nbeginimage\n" +
         data + "\n%%EndBinary\n";
}

class EPSPictures : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvepsXXXXXX";
    mDir = ::mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + mDir + "'").c_str()); }
  CFileSpec Write(const std::string& name, const std::string& bytes, UInt32 type) {
    const std::string path = mDir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    FSSpec spec;
    tbfiles::PathToSpec(path, &spec);
    CFileSpec file(spec);
    if (type != 0) file.SetFileType(type);
    return file;
  }
  std::string mDir;
};

}  // namespace

TEST_F(EPSPictures, RasterEPSFilesAreReadByTheEPSReader) {
  for (const auto& [name, type] : {std::pair<std::string, UInt32>{"a.eps", 0}, {"b", 'EPSF'}, {"c", 'TEXT'}}) {
    const CFileSpec spec = Write(name, RasterEPS(), type);
    bool raster = false;
    ASSERT_EQ(CPSEPSFImageFile::IsEPSFRasterFile(spec, raster), 0);
    EXPECT_TRUE(raster);
    std::unique_ptr<CImageFile> file(CPageItemImageEngine::GetImageFileObject(spec));
    ASSERT_NE(file, nullptr) << name;
    ASSERT_NE(dynamic_cast<CPSEPSFImageFile*>(file.get()), nullptr);
    file->Open();
    ASSERT_EQ(file->width(), 4);
    ASSERT_EQ(file->height(), 3);
    file->SetMaximumTileHeight(3);
    ASSERT_EQ(file->GetTileCount(), 1);
    std::unique_ptr<CTile> tile = file->GetTile(0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(tile->buffer()[y * tile->rowBytes() + x], (y * 4 + x + 1) * 10);
  }
}

TEST_F(EPSPictures, OtherFilesAreLeftAlone) {
  // A 'TEXT' file that is no EPS gets no reader.
  EXPECT_EQ(CPageItemImageEngine::GetImageFileObject(Write("t", "plain text, no PostScript", 'TEXT')), nullptr);
  // A vector EPS is no raster file: the host renders it.
  const CFileSpec vector = Write("v.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 3\n0 0 4 3 rectfill\n", 0);
  bool raster = true;
  EXPECT_EQ(CPSEPSFImageFile::IsEPSFRasterFile(vector, raster), 0);
  EXPECT_FALSE(raster);
}

}  // namespace epspictures_test
