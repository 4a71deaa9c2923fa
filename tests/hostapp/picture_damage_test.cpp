// Pictures the host cannot read: an empty file, or one cut short (its
// pixels incomplete), of every format the host reads (TIFF, PNG, JPEG,
// Windows bitmap, Scitex CT, Photoshop, PICT, and EPS, which it draws with
// Ghostscript) is reported with the reader's reason, where a whole file is
// not; and the picture-state service answers such a picture as one whose
// state it cannot tell (8), until the file is whole again.  The whole
// pictures are the examples; a JPEG and an EPS of the sky are made by
// ImageMagick.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <array>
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

namespace {

// A little-endian TIFF of one 8-bit grey image, laid out by hand: its
// strips (or, with `tile`, its tiles of tile x tile pixels) `pieces` in
// number, every one of them the same `data` after the directory.
std::vector<char> HandTIFF(UInt32 width, UInt32 height, UInt32 tile, UInt16 compression, UInt32 pieces,
                           const std::vector<char>& data) {
  std::vector<std::array<UInt32, 4>> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                                                {259, 3, 1, compression}, {262, 3, 1, 1}, {277, 3, 1, 1}};
  if (tile > 0) {
    entries.push_back({322, 4, 1, tile});
    entries.push_back({323, 4, 1, tile});
  } else {
    entries.push_back({278, 4, 1, (height + pieces - 1) / pieces});
  }
  const UInt32 offsetsTag = tile > 0 ? 324 : 273, countsTag = tile > 0 ? 325 : 279;
  // The directory, the two arrays (when there is more than one piece),
  // then the data.
  const UInt32 n = UInt32(entries.size()) + 2;
  const UInt32 arrays = 8 + 2 + 12 * n + 4;
  const UInt32 at = pieces > 1 ? arrays + 8 * pieces : arrays;
  entries.push_back({offsetsTag, 4, pieces, pieces > 1 ? arrays : at});
  entries.push_back({countsTag, 4, pieces, pieces > 1 ? arrays + 4 * pieces : UInt32(data.size())});
  std::vector<char> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto p16 = [&](UInt32 v) { f.push_back(char(v & 0xFF)); f.push_back(char((v >> 8) & 0xFF)); };
  auto p32 = [&](UInt32 v) { p16(v & 0xFFFF); p16(v >> 16); };
  p16(n);
  for (const auto& e : entries) {
    p16(e[0]);
    p16(e[1]);
    p32(e[2]);
    if (e[1] == 3) {
      p16(e[3]);
      p16(0);
    } else {
      p32(e[3]);
    }
  }
  p32(0);
  if (pieces > 1) {
    for (UInt32 i = 0; i < pieces; ++i) p32(at);
    for (UInt32 i = 0; i < pieces; ++i) p32(UInt32(data.size()));
  }
  EXPECT_EQ(f.size(), size_t(at));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

}  // namespace

// A file of a few hundred bytes that states strips or tiles of up to 256
// MiB is damaged where their data cannot make them (stored, PackBits, LZW
// and Deflate data make at most 1, 64, about 3,640 and 1,032 times their
// bytes), said without a buffer for them and without decoding them; a
// sound file's pieces are each decoded into a buffer of their size.
TEST_F(PictureDamage, PiecesTheirDataCannotMakeAreDamagedWithoutABufferForThem) {
  const struct {
    const char* name;
    UInt32 width, height, tile;
    UInt16 compression;
    UInt32 pieces;
    std::vector<char> data;
    const char* said;
  } cases[] = {
      {"stored tiles of 256 MiB", 16384, 16384, 16384, 1, 1, std::vector<char>(8, 0),
       "tile 0: its 8 bytes of data cannot hold its 268435456 bytes"},
      {"PackBits tiles of 64 MiB", 8192, 8192 * 8, 8192, 32773, 8, std::vector<char>(400, char(0x81)),
       "tile 0: its 400 bytes of data cannot hold its 67108864 bytes"},
      {"LZW strips of 64 MiB", 8192, 8192 * 200, 0, 5, 200, std::vector<char>(1000, char(0x80)),
       "strip 0: its 1000 bytes of data cannot hold its 67108864 bytes"},
      {"Deflate tiles of 16 MiB", 4096, 4096 * 200, 4096, 8, 200, std::vector<char>(64, 0x78),
       "tile 0: its 64 bytes of data cannot hold its 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/hostile-" + std::to_string(&c - cases) + ".tif";
    const std::vector<char> bytes = HandTIFF(c.width, c.height, c.tile, c.compression, c.pieces, c.data);
    WriteBytes(path, bytes, bytes.size());
    EXPECT_LT(bytes.size(), 4096u);
    EXPECT_EQ(PictureFileProblem(path), path + ": damaged TIFF (" + c.said + ")");
    EXPECT_EQ(LargestTIFFPieceChecked(), 0u);
  }
  // The same layouts whole, written by libtiff: every piece decodes, each
  // into a buffer of its own size.
  const struct {
    const char* name;
    UInt32 width, height, tile;
    UInt16 compression;
    UInt64 piece;
  } sound[] = {{"stored tiles", 64, 48, 32, COMPRESSION_NONE, 32 * 32},
               {"PackBits tiles", 64, 48, 16, COMPRESSION_PACKBITS, 16 * 16},
               {"LZW strips", 40, 30, 0, COMPRESSION_LZW, 40 * 8},
               {"Deflate tiles", 64, 64, 32, COMPRESSION_ADOBE_DEFLATE, 32 * 32}};
  for (const auto& c : sound) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/sound-" + std::to_string(&c - sound) + ".tif";
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    std::vector<UInt8> pixels(size_t(c.width) * c.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = UInt8(i * 7 + i / 13);
    bool ok = true;
    if (c.tile > 0) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tile);
      TIFFSetField(t, TIFFTAG_TILELENGTH, c.tile);
      std::vector<UInt8> piece(size_t(c.tile) * c.tile);
      for (UInt32 y0 = 0; y0 < c.height; y0 += c.tile)
        for (UInt32 x0 = 0; x0 < c.width; x0 += c.tile) {
          for (UInt32 y = 0; y < c.tile; ++y)
            for (UInt32 x = 0; x < c.tile; ++x)
              piece[size_t(y) * c.tile + x] = y0 + y < c.height && x0 + x < c.width
                                                  ? pixels[size_t(y0 + y) * c.width + x0 + x]
                                                  : 0;
          ok = ok && TIFFWriteTile(t, piece.data(), x0, y0, 0, 0) >= 0;
        }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
      for (UInt32 y = 0; y < c.height; ++y) ok = ok && TIFFWriteScanline(t, &pixels[size_t(y) * c.width], y, 0) >= 0;
    }
    TIFFClose(t);
    ASSERT_TRUE(ok);
    EXPECT_EQ(PictureFileProblem(path), "");
    EXPECT_EQ(LargestTIFFPieceChecked(), c.piece);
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
