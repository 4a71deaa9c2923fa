// TIFF clipping paths (Photoshop path resources and the ClipPath tag) and
// the characteristics probe, on files written by libtiff.
#include <tiffio.h>

#include <cmath>
#include <string>
#include <vector>

#include "ImageFileTestSupport.h"
#include "paths/CPath.h"
#include "photoshop/CTIFFImageFile.h"

using namespace imagefiles_test;

namespace {

void Put32(std::vector<unsigned char>& b, UInt32 v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(UInt8(v >> s));
}
void Put16(std::vector<unsigned char>& b, UInt32 v) {
  b.push_back(UInt8(v >> 8));
  b.push_back(UInt8(v));
}

// One 26-byte Photoshop path record: a selector and up to three points
// (y, x) as 8.24 fractions of the image's height and width.
void Record(std::vector<unsigned char>& b, UInt16 selector, std::vector<std::pair<double, double>> points = {},
            UInt16 count = 0) {
  const size_t start = b.size();
  Put16(b, selector);
  if (selector == 0 || selector == 3) Put16(b, count);
  for (auto [y, x] : points) {
    Put32(b, UInt32(SInt32(std::lround(y * 16777216.0))));
    Put32(b, UInt32(SInt32(std::lround(x * 16777216.0))));
  }
  b.resize(start + 26, 0);
}

// A closed rectangle from (left, top) to (right, bottom), as fractions.
std::vector<unsigned char> RectanglePath(double top, double left, double bottom, double right) {
  std::vector<unsigned char> b;
  Record(b, 6);
  Record(b, 8);
  Record(b, 0, {}, 4);
  for (auto [y, x] : std::vector<std::pair<double, double>>{{top, left}, {top, right}, {bottom, right}, {bottom, left}})
    Record(b, 2, {{y, x}, {y, x}, {y, x}});
  return b;
}

// One '8BIM' image resource: id, Pascal name padded to even, size, data
// padded to even.
void Resource(std::vector<unsigned char>& block, UInt16 id, const std::string& name,
              const std::vector<unsigned char>& data) {
  for (char c : std::string("8BIM")) block.push_back(UInt8(c));
  Put16(block, id);
  block.push_back(UInt8(name.size()));
  for (char c : name) block.push_back(UInt8(c));
  if ((name.size() + 1) % 2) block.push_back(0);
  Put32(block, UInt32(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  if (data.size() % 2) block.push_back(0);
}

// A 100 x 50 grey file in the given byte order and compression, with the
// resource block and ClipPath data given (either may be empty).
void WriteFile(const std::string& path, bool bigEndian, UInt16 compression, const std::vector<unsigned char>& resources,
               const std::vector<unsigned char>& clipPath = {}) {
  TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 50);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 50);
  if (!resources.empty()) TIFFSetField(t, TIFFTAG_PHOTOSHOP, UInt32(resources.size()), resources.data());
  if (!clipPath.empty()) {
    TIFFSetField(t, TIFFTAG_CLIPPATH, UInt32(clipPath.size()), clipPath.data());
    TIFFSetField(t, TIFFTAG_XCLIPPATHUNITS, 100);
    TIFFSetField(t, TIFFTAG_YCLIPPATHUNITS, 50);
  }
  std::vector<unsigned char> row(100, 128);
  for (UInt32 y = 0; y < 50; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
}

}  // namespace

TEST(TIFFClippingPaths, PathResourcesBecomeNamedPathsAtTheImageSize) {
  TempDir dir;
  const std::string path = dir.File("paths.tif");
  std::vector<unsigned char> block;
  Resource(block, 1005, "", std::vector<unsigned char>(16, 0));
  Resource(block, 2000, "Outline", RectanglePath(0.2, 0.25, 0.6, 0.75));
  Resource(block, 2001, "Inner", RectanglePath(0.5, 0.5, 1.0, 1.0));
  WriteFile(path, true, COMPRESSION_NONE, block);
  CTIFFImageFile file(TempDir::Spec(path));
  file.Open();
  ASSERT_EQ(file.GetClippingPathCount(), 2);
  std::string name;
  EXPECT_EQ(0, file.GetClippingPathName(0, name));
  EXPECT_EQ(name, "Outline");
  EXPECT_EQ(0, file.GetClippingPathName(1, name));
  EXPECT_EQ(name, "Inner");
  EXPECT_EQ(3, file.GetClippingPathName(2, name));  // kIEBadParameter
  EXPECT_EQ(name, "");
  // Fractions of 100 x 50: x 25 to 75, y 10 to 30; and x 50 to 100, y 25 to 50.
  CRect r;
  file.GetClippingPath(0)->Bounds(r);
  EXPECT_NEAR(r.left, 25, 1e-4);
  EXPECT_NEAR(r.right, 75, 1e-4);
  EXPECT_NEAR(r.top, 10, 1e-4);
  EXPECT_NEAR(r.bottom, 30, 1e-4);
  CPath* released = file.ReleaseClippingPath(1);
  ASSERT_NE(released, nullptr);
  released->Bounds(r);
  EXPECT_NEAR(r.left, 50, 1e-4);
  EXPECT_NEAR(r.bottom, 50, 1e-4);
  released->Release();
  // Released once: the entry keeps its name and no path.
  EXPECT_EQ(file.ReleaseClippingPath(1), nullptr);
  EXPECT_EQ(0, file.GetClippingPathName(1, name));
  EXPECT_EQ(name, "Inner");
  for (SInt32 bad : {-1, 2}) {
    EXPECT_THROW(file.GetClippingPath(bad), std::exception);
    EXPECT_THROW(file.ReleaseClippingPath(bad), std::exception);
  }
}

TEST(TIFFClippingPaths, ClipPathTagIsCheckedNotKept) {
  TempDir dir;
  // Header: two 16-bit values and ten bytes; then one block of type 8
  // (16-bit operands) holding a move (3, two operands) and a close (0).
  std::vector<unsigned char> good(16, 0);
  for (unsigned char b : {0, 8, 0, 6, 3, 0, 10, 0, 20, 0}) good.push_back(b);
  const std::string okPath = dir.File("clip.tif");
  WriteFile(okPath, false, COMPRESSION_NONE, {}, good);
  CTIFFImageFile ok(TempDir::Spec(okPath));
  EXPECT_NO_THROW(ok.Open());
  EXPECT_EQ(ok.GetClippingPathCount(), 0);

  std::vector<unsigned char> bad = good;
  bad[17] = 7;  // an operand type that is neither bytes, 16 nor 32 bits
  const std::string badPath = dir.File("badclip.tif");
  WriteFile(badPath, false, COMPRESSION_NONE, {}, bad);
  CTIFFImageFile refused(TempDir::Spec(badPath));
  try {
    refused.Open();
    ADD_FAILURE() << "a wrong operand type was accepted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Wrong data type when reading clipping path"), std::string::npos) << e.what();
  }

  // A block whose length runs past the data ends in an error, not a read
  // beyond it.
  std::vector<unsigned char> cut = good;
  cut[19] = 200;
  const std::string cutPath = dir.File("cutclip.tif");
  WriteFile(cutPath, false, COMPRESSION_NONE, {}, cut);
  CTIFFImageFile shortData(TempDir::Spec(cutPath));
  EXPECT_THROW(shortData.Open(), std::exception);
}

TEST(TIFFCharacteristics, BitsFromTheFirstDirectory) {
  TempDir dir;
  std::vector<unsigned char> block;
  Resource(block, 1005, "", std::vector<unsigned char>(16, 0));
  struct Case {
    const char* name;
    bool big;
    UInt16 compression;
    bool resources;
    UInt32 expected;
  } cases[] = {
      // bit 0 TIFF, 2 "MM", 3 uncompressed, 7 LZW, 8 Deflate, 9 PackBits,
      // 17 Photoshop resources.
      {"ii-none.tif", false, COMPRESSION_NONE, false, 1u | (1u << 3)},
      {"mm-lzw.tif", true, COMPRESSION_LZW, true, 1u | (1u << 2) | (1u << 7) | (1u << 17)},
      {"ii-zip.tif", false, COMPRESSION_ADOBE_DEFLATE, false, 1u | (1u << 8)},
      {"mm-packbits.tif", true, COMPRESSION_PACKBITS, true, 1u | (1u << 2) | (1u << 9) | (1u << 17)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFile(path, c.big, c.compression, c.resources ? block : std::vector<unsigned char>{});
    EXPECT_EQ(CTIFFImageFile::GetTIFFCharacteristics(TempDir::Spec(path)), c.expected) << c.name;
  }
  const std::string notTiff = dir.File("not.tif");
  WriteAll(notTiff, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  EXPECT_EQ(CTIFFImageFile::GetTIFFCharacteristics(TempDir::Spec(notTiff)), 0u);
  EXPECT_EQ(CTIFFImageFile::GetTIFFCharacteristics(TempDir::Spec(dir.File("missing.tif"))), 0u);
}
