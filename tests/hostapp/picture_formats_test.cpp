// The host's reading of picture files of every format it imports, judged by
// outside programs: Windows bitmaps, Scitex CT and PICT against
// ImageMagick, Photoshop documents against psd-tools, EPS files against the
// raster they carry and the sizes their comments give by hand; damaged
// files of each kind end in PictureError; and the host's services answer
// for each kind (type, colour space, bounds, the picture reader's tags and
// lines).

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OutsidePictures.h"
#include "common/TableRows.h"
#include "TestTiffs.h"
#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "common/GraphicsWorld.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

// The tests live in a namespace of their own, so that their helpers meet
// no other test file's when sources are compiled together.
namespace picture_formats_test {
using namespace hostapp;
using namespace testdocs;

namespace {

std::string Example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/formats/" + name; }

std::vector<UInt8> Bytes(const std::string& path) {
  const std::string s = outside::ReadAll(path);
  return std::vector<UInt8>(s.begin(), s.end());
}

void WriteBytes(const std::string& path, const std::vector<UInt8>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The host's picture as samples of `channels` (1 grey, 3 RGB, 4 CMYK inks).
outside::Raw HostRaw(const std::string& path, UInt32 channels) {
  outside::Raw r;
  r.channels = channels;
  if (channels == 4) {
    const PictureSamples s = ReadPictureSamples(path);
    r.width = s.width;
    r.height = s.height;
    if (s.model == SampleModel::kCMYK) r.bytes = s.samples;
    return r;
  }
  const PictureImage img = ReadPictureFile(path);
  r.width = img.width;
  r.height = img.height;
  for (size_t i = 0; i < size_t(img.width) * img.height; ++i)
    for (UInt32 c = 0; c < channels; ++c) r.bytes.push_back(img.rgba[4 * i + c]);
  return r;
}

// How many samples differ by more than `tolerance`; the first is described.
size_t Differences(const outside::Raw& a, const outside::Raw& b, int tolerance, std::string* first) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.bytes.size() != b.bytes.size()) {
    *first = "sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + "x" +
             std::to_string(a.channels) + " against " + std::to_string(b.width) + "x" + std::to_string(b.height) +
             "x" + std::to_string(b.channels);
    return size_t(-1);
  }
  size_t n = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (std::abs(int(a.bytes[i]) - int(b.bytes[i])) <= tolerance) continue;
    if (n++ == 0) {
      const size_t pixel = i / a.channels;
      *first = "pixel (" + std::to_string(pixel % a.width) + ", " + std::to_string(pixel / a.width) + ") channel " +
               std::to_string(i % a.channels) + ": " + std::to_string(a.bytes[i]) + " against " +
               std::to_string(b.bytes[i]);
    }
  }
  return n;
}

// How far the host's drawing of a Lab picture (libtiff's Lab conversion,
// for an sRGB display) may lie from ImageMagick's: on average, and at most.
constexpr double kLabMean = 5;
constexpr int kLabLargest = 45;

class PictureFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/pictureformats-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Checks the host's picture against ImageMagick's reading of it: the same
  // samples and, where the file states one, the same resolution.
  void SameAsImageMagick(const std::string& path, const std::string& map, bool statesResolution = true) {
    SCOPED_TRACE(path);
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagick(path, map, &expected));
    const outside::Raw got = HostRaw(path, expected.channels);
    std::string first;
    EXPECT_EQ(Differences(got, expected, 0, &first), 0u) << first;
    double x = 0, y = 0;
    if (statesResolution && outside::ImageMagickResolution(path, &x, &y) && x > 0 && y > 0) {
      const PictureGeometry g = ReadPictureGeometry(path);
      EXPECT_NEAR(g.xdpi, x, 0.05);
      EXPECT_NEAR(g.ydpi, y, 0.05);
    }
  }

  std::string dir;
};

// ---- pictures as the outside programs read them ------------------------------------------

TEST_F(PictureFormats, ExamplePicturesReadAsImageMagickReadsThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const struct {
    const char* file;
    const char* map;
  } cases[] = {
      {"rgb.bmp", "rgb"},  {"indexed.bmp", "rgb"},  {"rgb.sct", "rgb"},       {"grey.sct", "gray"},
      {"cmyk.sct", "cmyk"}, {"rgb.pict", "rgb"},    {"indexed.pict", "rgb"},
  };
  for (const auto& c : cases) SameAsImageMagick(Example(c.file), c.map);
  // The size each states, in points: 60 x 40 pixels at 144 dpi are 30 x 20.
  const PictureGeometry g = ReadPictureGeometry(Example("cmyk.sct"));
  EXPECT_EQ(g.format, PictureFormat::kScitexCT);
  EXPECT_DOUBLE_EQ(g.WidthPoints(), 30);
  EXPECT_DOUBLE_EQ(g.HeightPoints(), 20);
}

TEST_F(PictureFormats, WindowsBitmapsOfEveryDepthAndHeader) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string source = Example("rgb.bmp");
  const struct {
    const char* name;
    const char* options;
    bool statesResolution;
  } variants[] = {
      {"1-bit", "-type Bilevel bmp3:", true},
      {"4-bit", "-colors 12 -type Palette bmp3:", true},
      {"8-bit RLE8", "-colors 12 -type Palette -compress RLE bmp3:", true},
      {"16-bit 565", "-define bmp:subtype=RGB565 bmp:", true},
      {"16-bit 555", "-define bmp:subtype=RGB555 bmp:", true},
      {"32-bit bit fields", "-alpha on -define bmp:subtype=ARGB8888 bmp:", true},
      {"core header", "bmp2:", false},
  };
  int index = 0;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string file = dir + "/variant" + std::to_string(index++) + ".bmp";
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(source) + " " + v.options + outside::Quote(file), &status);
    ASSERT_EQ(status, 0);
    SameAsImageMagick(file, "rgb", v.statesResolution);
    // The core header has no resolution fields: 72 dpi.
    if (!v.statesResolution) {
      EXPECT_DOUBLE_EQ(ReadPictureGeometry(file).xdpi, 72);
    }
  }

  // Rows stored from the top (a negative height): the same picture as the
  // bottom-up original.
  std::vector<UInt8> bytes = Bytes(source);
  const UInt32 offset = bytes[10] | (bytes[11] << 8), width = 60, height = 40, row = (width * 3 + 3) / 4 * 4;
  std::vector<UInt8> flipped = bytes;
  for (UInt32 y = 0; y < height; ++y)
    std::memcpy(&flipped[offset + y * row], &bytes[offset + (height - 1 - y) * row], row);
  const SInt32 negative = -SInt32(height);
  std::memcpy(&flipped[22], &negative, 4);
  const PictureSamples up = DecodeBMP(bytes.data(), bytes.size(), "bottom-up");
  const PictureSamples down = DecodeBMP(flipped.data(), flipped.size(), "top-down");
  EXPECT_EQ(down.samples, up.samples);

  // RLE4, by hand: a 4 x 2 bitmap of three colours.  The bottom row is one
  // run of four alternating 1 and 2; the top row an absolute run of three
  // (2, 1, 2), after which the end of the bitmap leaves its last pixel at
  // colour 0.
  std::vector<UInt8> rle4 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0,  // file header, data at 66
                             40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 4, 0, 2, 0, 0, 0,  // 4 x 2, 4 bits, RLE4
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0,   // black, red, blue (B G R x)
                             4, 0x12, 0, 0,                             // run of 4, end of line
                             0, 3, 0x21, 0x20,                          // absolute 2, 1, 2
                             0, 1};                                     // end of bitmap
  const PictureSamples s = DecodeBMP(rle4.data(), rle4.size(), "rle4");
  const std::vector<UInt8> expected = {0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0,       // top: blue red blue black
                                       255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255};    // bottom: red blue red blue
  EXPECT_EQ(s.samples, expected);
}

// TIFF forms libtiff's RGBA reader does not take, read line by line:
// 32-bit and floating-point samples as ImageMagick reads them (at 16 bits,
// rounded to 8), and the inks of 16-bit CMYK (in one plane and in four)
// and of CMYK with an alpha channel, which the host's ink drawing takes,
// rounded to 8 bits as the module's reading of 16-bit inks rounds them.
TEST_F(PictureFormats, TIFFFormsBesideTheRGBAReader) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  // ImageMagick writes every picture in one plane and in strips: the forms
  // in planes or tiles are its file laid out again (`relaid`), compressed
  // or not.
  const UInt16 kPlanes = PLANARCONFIG_SEPARATE;
  const struct {
    const char* name;
    const char* options;
    const char* map;
    UInt16 relaid = 0;  // the layout, when relaid
    UInt32 tileWidth = 0;
    UInt32 tileLength = 0;
    UInt16 compression = COMPRESSION_NONE;  // of the relaid file
  } forms[] = {
      {"whole32.tif", "-depth 32", "rgb"},
      {"float32.tif", "-define quantum:format=floating-point -depth 32 -compress zip", "rgb"},
      {"grey-float32.tif", "-colorspace gray -define quantum:format=floating-point -depth 32 -compress zip", "gray"},
      {"inks16.tif", "-colorspace cmyk -depth 16", "cmyk"},
      {"inks16-planes.tif", "-colorspace cmyk -depth 16", "cmyk", kPlanes},
      {"inks-alpha.tif", "-alpha set -colorspace cmyk", "cmyk"},
      // In tiles, which libtiff reads only tile by tile, of a size the
      // picture is no multiple of.
      {"tiled-whole32.tif", "-depth 32", "rgb", PLANARCONFIG_CONTIG, 32, 16},
      {"tiled-float32.tif", "-define quantum:format=floating-point -depth 32 -compress zip", "rgb",
       PLANARCONFIG_CONTIG, 32, 16},
      {"tiled-grey-float32.tif", "-colorspace gray -define quantum:format=floating-point -depth 32 -compress zip",
       "gray", PLANARCONFIG_CONTIG, 16, 32},
      {"tiled-inks16.tif", "-colorspace cmyk -depth 16", "cmyk", PLANARCONFIG_CONTIG, 32, 16},
      {"tiled-inks16-planes.tif", "-colorspace cmyk -depth 16", "cmyk", kPlanes, 32, 16},
      {"tiled-inks-alpha.tif", "-alpha set -colorspace cmyk -depth 16", "cmyk", PLANARCONFIG_CONTIG, 16, 16},
      // In planes of compressed strips of several rows, which the line
      // reader cannot read row by row plane after plane.
      {"inks16-planes-lzw.tif", "-colorspace cmyk -depth 16", "cmyk", kPlanes, 0, 0, COMPRESSION_LZW},
      {"inks-planes-deflate.tif", "-colorspace cmyk", "cmyk", kPlanes, 0, 0, COMPRESSION_ADOBE_DEFLATE},
      {"whole32-planes-deflate.tif", "-depth 32", "rgb", kPlanes, 0, 0, COMPRESSION_ADOBE_DEFLATE},
      {"float32-planes-lzw.tif", "-define quantum:format=floating-point -depth 32 -compress zip", "rgb", kPlanes, 0,
       0, COMPRESSION_LZW},
  };
  // Each form is judged by itself: a failure or an exception ends its row
  // alone.
  for (const auto& f : forms) testsupport::JudgeRow(f.name, [&] {
    const std::string file = dir + "/" + f.name;
    const std::string written = f.relaid != 0 ? file + "-strips.tif" : file;
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " " + f.options + " " +
                                outside::Quote(written),
                            &status);
    ASSERT_EQ(status, 0);
    if (f.relaid != 0)
      ASSERT_TRUE(testtiffs::RelayTiff(written, file, f.relaid, f.tileWidth, f.tileLength, f.compression));
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagickRounded(file, f.map, &expected));
    outside::Raw got;
    got.channels = expected.channels;
    if (expected.channels == 4) {
      PictureSamples inks;
      ASSERT_TRUE(ReadCMYKSamples(file, &inks));
      got.width = inks.width;
      got.height = inks.height;
      got.bytes = inks.samples;
    } else {
      got = HostRaw(file, expected.channels);
    }
    std::string first;
    EXPECT_EQ(Differences(got, expected, 0, &first), 0u) << first;
    if (expected.channels == 4) {
      // Drawn as well: the inks made RGB as ImageMagick makes them, within
      // one level (the host makes RGB of the inks rounded to 8 bits).
      outside::Raw rgb;
      ASSERT_TRUE(outside::ImageMagickRounded(file, "rgb", &rgb));
      outside::Raw drawn;
      ASSERT_NO_THROW(drawn = HostRaw(file, 3));
      EXPECT_EQ(Differences(drawn, rgb, 1, &first), 0u) << first;
    }
  });
}

// CIE L*a*b* in three planes (which libtiff's RGBA reader does not take),
// in strips and in tiles, at 8 and 16 bits: drawn exactly as libtiff's RGBA
// reader draws the same picture in one plane, and as ImageMagick makes the
// Lab RGB, within the few levels by which libtiff's Lab conversion and
// ImageMagick's differ.
TEST_F(PictureFormats, LabInThreePlanesIsDrawnAsInOne) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const struct {
    const char* name;
    const char* depth;
    UInt32 tileWidth;
    UInt32 tileLength;
    UInt16 compression = COMPRESSION_NONE;
  } forms[] = {
      {"lab-planes.tif", "8", 0, 0},
      {"lab-planes-tiled.tif", "8", 32, 16},
      {"lab16-planes.tif", "16", 0, 0},
      {"lab16-planes-tiled.tif", "16", 16, 32},
      // Compressed strips of eight rows.
      {"lab-planes-lzw.tif", "8", 0, 0, COMPRESSION_LZW},
      {"lab16-planes-deflate.tif", "16", 0, 0, COMPRESSION_ADOBE_DEFLATE},
  };
  for (const auto& f : forms) testsupport::JudgeRow(f.name, [&] {
    // ImageMagick's Lab picture in one plane, drawn through libtiff's RGBA
    // reader, and the same samples in three planes.
    const std::string inOnePlane = dir + "/" + f.name + "-one-plane.tif";
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " -colorspace Lab -depth " + f.depth +
                                " " + outside::Quote(inOnePlane),
                            &status);
    ASSERT_EQ(status, 0);
    const std::string file = dir + "/" + f.name;
    ASSERT_TRUE(
        testtiffs::RelayTiff(inOnePlane, file, PLANARCONFIG_SEPARATE, f.tileWidth, f.tileLength, f.compression));
    outside::Raw drawn;
    ASSERT_NO_THROW(drawn = HostRaw(file, 3));
    outside::Raw one;
    ASSERT_NO_THROW(one = HostRaw(inOnePlane, 3));
    std::string first;
    EXPECT_EQ(Differences(drawn, one, 0, &first), 0u) << first;
    outside::Raw magick;
    ASSERT_TRUE(outside::ImageMagick(file, "rgb", &magick));
    ASSERT_EQ(drawn.bytes.size(), magick.bytes.size());
    double sum = 0;
    int largest = 0;
    for (size_t i = 0; i < drawn.bytes.size(); ++i) {
      const int d = std::abs(int(drawn.bytes[i]) - int(magick.bytes[i]));
      sum += d;
      largest = std::max(largest, d);
    }
    EXPECT_LE(sum / double(drawn.bytes.size()), kLabMean);
    EXPECT_LE(largest, kLabLargest);
  });
}

// A TIFF of a form the host does not draw (16-bit colour indexes, which
// neither libtiff's RGBA reader nor the host's own takes) is named as
// such, not as a damaged file.
TEST_F(PictureFormats, ATIFFFormNotDrawnIsNamedSoNotDamaged) {
  testtiffs::TiffSpec spec;
  spec.bits = 16;
  spec.samples = 1;
  spec.photometric = PHOTOMETRIC_PALETTE;
  const std::string file = dir + "/palette16.tif";
  ASSERT_TRUE(testtiffs::WriteTiff(file, spec));
  std::string said;
  try {
    (void)ReadPictureFile(file);
  } catch (const PictureError& e) {
    said = e.what();
  }
  EXPECT_NE(said.find("palette16.tif: TIFF of a form the host does not draw ("), std::string::npos) << said;
  EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
}

// A TIFF's Orientation tag is not applied: the host draws the rows as the
// file stores them, as the module's picture reader takes them for the
// composite (and as ImageMagick reads them without -auto-orient).
TEST_F(PictureFormats, TIFFRowsAreDrawnAsStoredWhateverTheirOrientationTag) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  for (const char* orientation : {"top-right", "bottom-right", "bottom-left", "left-top", "right-bottom"}) {
    SCOPED_TRACE(orientation);
    const std::string file = dir + "/" + orientation + ".tif";
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " -orient " + orientation + " " +
                                outside::Quote(file),
                            &status);
    ASSERT_EQ(status, 0);
    SameAsImageMagick(file, "rgb");
  }
}

TEST_F(PictureFormats, PhotoshopCompositesAsPsdToolsReadsThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "psd-tools");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  // ImageMagick's indexed and bitmap documents beside the examples (an RGB
  // one from ImageMagick with a layer and a raw composite, CMYK and grey
  // ones from psd-tools with run-length composites).
  const std::string indexed = dir + "/indexed.psd", bitmap = dir + "/bitmap.psd";
  int status = 0;
  testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " -colors 20 -type Palette " +
                              outside::Quote(indexed),
                          &status);
  ASSERT_EQ(status, 0);
  testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " -type Bilevel " + outside::Quote(bitmap),
                          &status);
  ASSERT_EQ(status, 0);
  const struct {
    std::string path;
    double dpi;  // stated by the document's resolution resource, 72 without one
  } cases[] = {{Example("rgb.psd"), 144}, {Example("cmyk.psd"), 72}, {Example("grey.psd"), 72},
               {indexed, 144}, {bitmap, 144}};  // the last two keep the bitmap's 144 dpi
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string mode;
    outside::Raw expected;
    ASSERT_TRUE(outside::PsdTools(c.path, &mode, &expected));
    const std::vector<UInt8> bytes = Bytes(c.path);
    const PictureSamples s = DecodePhotoshop(bytes.data(), bytes.size(), c.path);
    outside::Raw got;
    got.width = s.width;
    got.height = s.height;
    got.channels = s.Channels();
    got.bytes = s.samples;
    std::string first;
    EXPECT_EQ(Differences(got, expected, 0, &first), 0u) << mode << ": " << first;
    EXPECT_DOUBLE_EQ(s.xdpi, c.dpi);
    EXPECT_DOUBLE_EQ(s.ydpi, c.dpi);
  }
}

// A grey Photoshop document of 3 x 2 pixels with a deflated composite,
// written here: `compression` 2 (plain) or 3 (differences), `depth` 8 or 16.
std::vector<UInt8> DeflatedDocument(UInt16 compression, UInt16 depth, const std::vector<UInt8>& stored) {
  std::vector<UInt8> d = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,  // version 1, 1 channel
                          0, 0, 0, 2, 0, 0, 0, 3, 0, UInt8(depth), 0, 1,        // 2 rows, 3 columns, grey
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // no mode data, resources, layers
                          0, UInt8(compression)};
  uLongf size = compressBound(uLong(stored.size()));
  std::vector<UInt8> packed(size);
  EXPECT_EQ(compress(packed.data(), &size, stored.data(), uLong(stored.size())), Z_OK);
  d.insert(d.end(), packed.begin(), packed.begin() + std::ptrdiff_t(size));
  return d;
}

TEST_F(PictureFormats, DeflatedPhotoshopComposites) {
  // Plain: the rows as they are.
  const std::vector<UInt8> plain = DeflatedDocument(2, 8, {10, 20, 30, 200, 100, 0});
  EXPECT_EQ(DecodePhotoshop(plain.data(), plain.size(), "plain").samples, (std::vector<UInt8>{10, 20, 30, 200, 100, 0}));
  // With differences, 16 bits: each row's samples add up from its first;
  // 8 bits are (v * 255 + 32767) / 65535 of the sums.  Row 0: 0x1000,
  // +0x1000, +0x2000 = 4096, 8192, 16384; row 1: 0xFFFF, -1 (0xFFFF
  // wraps), -0x7FFE = 65535, 65534, 32768.
  const std::vector<UInt8> deltas = DeflatedDocument(
      3, 16, {0x10, 0x00, 0x10, 0x00, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x02});
  EXPECT_EQ(DecodePhotoshop(deltas.data(), deltas.size(), "deltas").samples,
            (std::vector<UInt8>{16, 32, 64, 255, 255, 128}));
}

// The raster an EPS example carries: after its label line, each row one
// block of 60 bytes per channel.
outside::Raw EPSRaster(const std::string& path, UInt32 channels) {
  const std::string s = outside::ReadAll(path);
  const size_t at = s.find("\nbeginimage\n", s.find("%%BeginBinary"));
  outside::Raw r;
  r.width = 60;
  r.height = 40;
  r.channels = channels;
  if (at == std::string::npos || at + 12 + 60 * 40 * channels > s.size()) return r;
  const UInt8* data = reinterpret_cast<const UInt8*>(s.data()) + at + 12;
  for (UInt32 y = 0; y < 40; ++y)
    for (UInt32 x = 0; x < 60; ++x)
      for (UInt32 c = 0; c < channels; ++c) r.bytes.push_back(data[(y * channels + c) * 60 + x]);
  return r;
}

TEST_F(PictureFormats, EPSFilesAreSizedFromTheirCommentsAndDrawnByGhostscript) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  // rgb.eps: "%%BoundingBox: 0 0 30 20" and "%ImageData: 60 40 8 3 ...":
  // 60 x 40 pixels fill 30 x 20 points, 144 dpi.
  const struct {
    const char* file;
    double dpi;
    UInt32 channels;
  } cases[] = {{"rgb.eps", 144, 3}, {"grey.eps", 72, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const PictureGeometry g = ReadPictureGeometry(Example(c.file));
    EXPECT_EQ(g.format, PictureFormat::kEPS);
    EXPECT_EQ(g.width, 60u);
    EXPECT_EQ(g.height, 40u);
    EXPECT_DOUBLE_EQ(g.xdpi, c.dpi);
    EXPECT_DOUBLE_EQ(g.ydpi, c.dpi);
    // Drawn at that resolution, the rendering is the raster itself.
    const outside::Raw got = HostRaw(Example(c.file), c.channels);
    std::string first;
    EXPECT_EQ(Differences(got, EPSRaster(Example(c.file), c.channels), 0, &first), 0u) << first;
  }

  // The same PostScript behind a DOS EPS header (with no preview): sized
  // and drawn alike.
  const std::vector<UInt8> ps = Bytes(Example("grey.eps"));
  std::vector<UInt8> dos(30, 0);
  dos[0] = 0xC5;
  dos[1] = 0xD0;
  dos[2] = 0xD3;
  dos[3] = 0xC6;
  dos[4] = 30;
  const UInt32 length = UInt32(ps.size());
  std::memcpy(&dos[8], &length, 4);
  dos[28] = dos[29] = 0xFF;
  dos.insert(dos.end(), ps.begin(), ps.end());
  const std::string wrapped = dir + "/dos.eps";
  WriteBytes(wrapped, dos);
  EXPECT_EQ(PictureFormatOf(wrapped), PictureFormat::kEPS);
  const PictureGeometry g = ReadPictureGeometry(wrapped);
  EXPECT_EQ(g.width, 60u);
  EXPECT_DOUBLE_EQ(g.xdpi, 72);
  std::string first;
  EXPECT_EQ(Differences(HostRaw(wrapped, 1), EPSRaster(Example("grey.eps"), 1), 0, &first), 0u) << first;

  // An EPS without raster data is its bounding box at 72 dpi; the first
  // box that holds four numbers counts.  The black rectangle fills the
  // box's lower-left quarter: 50 x 25 points of 100 x 50.
  const std::string vector = dir + "/vector.eps";
  std::ofstream(vector) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%BoundingBox: 10 20 110 70\n"
                           "%%EndComments\n0 setgray 10 20 50 25 rectfill\nshowpage\n%%EOF\n";
  const PictureGeometry v = ReadPictureGeometry(vector);
  EXPECT_EQ(v.width, 100u);
  EXPECT_EQ(v.height, 50u);
  EXPECT_DOUBLE_EQ(v.xdpi, 72);
  const PictureImage drawn = ReadPictureFile(vector);
  ASSERT_EQ(drawn.width, 100u);
  ASSERT_EQ(drawn.height, 50u);
  auto red = [&](UInt32 x, UInt32 y) { return drawn.rgba[(size_t(y) * 100 + x) * 4]; };
  EXPECT_EQ(red(10, 40), 0);     // lower left: black
  EXPECT_EQ(red(75, 40), 255);   // lower right: white
  EXPECT_EQ(red(10, 10), 255);   // upper left: white
}

// ---- damaged files -----------------------------------------------------------------------

TEST_F(PictureFormats, DamagedFilesEndInPictureError) {
  const std::vector<UInt8> bmp = Bytes(Example("rgb.bmp"));
  const std::vector<UInt8> sct = Bytes(Example("cmyk.sct"));
  const std::vector<UInt8> psd = Bytes(Example("grey.psd"));
  const std::vector<UInt8> pict = Bytes(Example("rgb.pict"));
  auto patched = [](std::vector<UInt8> b, size_t at, std::vector<UInt8> with) {
    if (at + with.size() > b.size()) b.resize(at + with.size());
    std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(at));
    return b;
  };
  auto cut = [](std::vector<UInt8> b, size_t size) {
    b.resize(std::min(size, b.size()));
    return b;
  };
  // Where the composite's compression word lies: after the header and the
  // three sections that each start with their length.
  size_t composite = 26;
  for (int section = 0; section < 3; ++section)
    composite += 4 + ((size_t(psd[composite]) << 24) | (size_t(psd[composite + 1]) << 16) |
                      (size_t(psd[composite + 2]) << 8) | psd[composite + 3]);
  // Grey documents laid out by hand: 10000 x 10000 pixels whose run-length
  // rows are all empty, or whose deflated data is 100 bytes (neither can
  // fill its picture, and neither may make it); and 3 x 2 pixels whose first
  // row's run asks for more bytes than the row has.
  auto grey = [](UInt32 side, UInt16 compression, std::vector<UInt8> data) {
    std::vector<UInt8> d = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                            UInt8(side >> 24), UInt8(side >> 16), UInt8(side >> 8), UInt8(side),
                            UInt8(side >> 24), UInt8(side >> 16), UInt8(side >> 8), UInt8(side),
                            0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, UInt8(compression)};
    d.insert(d.end(), data.begin(), data.end());
    return d;
  };
  std::vector<UInt8> overrun = grey(3, 1, {0, 2, 0, 2, 0x01, 10, 0x02, 1, 2, 3});
  overrun[17] = 2;  // 2 rows of 3
  // A version 2 picture whose header opcode is cut short.
  std::vector<UInt8> garbage(512, 0);
  garbage.insert(garbage.end(), {0, 40, 0, 0, 0, 0, 0, 10, 0, 10, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE, 0});
  // The example's run-length bitmap, which decodes whole; its last row ends
  // with an end of line, then the end-of-bitmap escape, which it can do
  // without.
  const std::vector<UInt8> rle = Bytes(Example("indexed.bmp"));
  ASSERT_EQ(rle[30], 1);  // RLE8
  ASSERT_EQ(rle[rle.size() - 2], 0);
  ASSERT_EQ(rle[rle.size() - 1], 1);
  EXPECT_NO_THROW(DecodeBMP(rle.data(), rle.size(), "whole"));
  EXPECT_NO_THROW(DecodeBMP(rle.data(), rle.size() - 2, "without its end-of-bitmap escape"));
  enum Kind { kBMP, kSCT, kPSD, kPICT, kEPS };
  const struct {
    const char* name;
    Kind kind;
    std::vector<UInt8> bytes;
  } cases[] = {
      {"bitmap cut in its pixels", kBMP, cut(bmp, bmp.size() - 100)},
      {"bitmap of 100000 x 100000 pixels", kBMP, patched(bmp, 18, {0xA0, 0x86, 1, 0, 0xA0, 0x86, 1, 0})},
      {"bitmap of 0 pixels wide", kBMP, patched(bmp, 18, {0, 0, 0, 0})},
      {"bitmap of 7 bits per pixel", kBMP, patched(bmp, 28, {7, 0})},
      {"bitmap header of 1000000 bytes", kBMP, patched(bmp, 14, {0x40, 0x42, 0x0F, 0})},
      {"bitmap data beyond the file", kBMP, patched(bmp, 10, {0xFF, 0xFF, 0, 0})},
      {"bitmap palette beyond the file", kBMP, cut(patched(bmp, 28, {8, 0, 0, 0, 0, 0}), 60)},
      {"run-length bitmap cut at half", kBMP, cut(rle, rle.size() / 2)},
      {"run-length bitmap cut at 90 %", kBMP, cut(rle, rle.size() * 9 / 10)},
      {"run-length bitmap cut before its last row's end", kBMP, cut(rle, rle.size() - 4)},
      {"Scitex CT cut in its pixels", kSCT, cut(sct, sct.size() - 1)},
      {"Scitex CT of 0 rows", kSCT, patched(sct, 1056, std::vector<UInt8>(12, '0'))},
      {"Scitex CT of a billion columns", kSCT, patched(sct, 1068, {'+', '0', '1', '0', '0', '0', '0', '0', '0', '0', '0', '0'})},
      {"Scitex CT of 2 separations", kSCT, patched(sct, 1025, {2})},
      {"Scitex CT without its header", kSCT, cut(sct, 1500)},
      {"Photoshop document of 0 channels", kPSD, patched(psd, 12, {0, 0})},
      {"Photoshop document of 100000 rows", kPSD, patched(psd, 14, {0, 1, 0x86, 0xA0})},
      {"Photoshop document of 32 bits", kPSD, patched(psd, 22, {0, 32})},
      {"Photoshop document in multichannel mode", kPSD, patched(psd, 24, {0, 7})},
      {"Photoshop document of version 3", kPSD, patched(psd, 4, {0, 3})},
      {"Photoshop resources beyond the file", kPSD, patched(psd, 30, {0x7F, 0xFF, 0xFF, 0xFF})},
      {"Photoshop composite cut short", kPSD, cut(psd, psd.size() - 30)},
      {"Photoshop composite of compression 9", kPSD, patched(psd, composite, {0, 9})},
      {"Photoshop run-length rows that cannot fill 10000 x 10000", kPSD, grey(10000, 1, std::vector<UInt8>(20000, 0))},
      {"Photoshop deflated data that cannot fill 10000 x 10000", kPSD, grey(10000, 2, std::vector<UInt8>(100, 0x78))},
      {"Photoshop run-length row running past its bytes", kPSD, overrun},
      {"PICT whose header is cut short", kPICT, garbage},
      {"PICT cut short", kPICT, cut(pict, 600)},
      {"PICT with an empty frame", kPICT, patched(pict, 514, {0, 0, 0, 0, 0, 0, 0, 0})},
      {"EPS without %!", kEPS, {'%', 'P', 'S', '\n'}},
      {"EPS without a bounding box", kEPS, {'%', '!', 'P', 'S', '\n'}},
      {"DOS EPS pointing beyond the file", kEPS, patched(std::vector<UInt8>(40, 0), 0, {0xC5, 0xD0, 0xD3, 0xC6, 0xFF, 0, 0, 0, 10})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UInt8* p = c.bytes.data();
    const size_t n = c.bytes.size();
    switch (c.kind) {
      case kBMP: EXPECT_THROW(DecodeBMP(p, n, c.name), PictureError); break;
      case kSCT: EXPECT_THROW(DecodeScitexCT(p, n, c.name), PictureError); break;
      case kPSD: EXPECT_THROW(DecodePhotoshop(p, n, c.name), PictureError); break;
      case kPICT: EXPECT_THROW(DecodePICT(p, n, c.name), PictureError); break;
      case kEPS: EXPECT_THROW(EPSGeometry(ParseEPSHeader(p, n, c.name), c.name), PictureError); break;
    }
  }
  // A run-length bitmap whose runs and moves reach past its rows and
  // columns draws what lies inside and ends.
  std::vector<UInt8> wild = Bytes(Example("indexed.bmp"));
  const UInt32 offset = wild[10] | (wild[11] << 8);
  wild.resize(offset);
  for (int i = 0; i < 50; ++i) wild.insert(wild.end(), {255, 1, 0, 2, 255, 255});
  const PictureSamples s = DecodeBMP(wild.data(), wild.size(), "wild");
  EXPECT_EQ(s.samples.size(), 60u * 40u * 3u);
}

// ---- the host's services over pictures of every format ----------------------------------

class PictureFormatServices : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    Document d = Blank();
    SInt32 id = 1;
    for (const char* file : kFiles) {
      Item item = Box(id++, ItemKind::Picture, RectD{10, 10, 110, 160});
      item.picture.file = Example(file);
      d.AddItem(item, 1);
    }
    doc = host->AddDocument(std::move(d));
    setup = host->SetupRecord();
  }
  void TearDown() override {
    QZFuncHandle tiff = Group(QZGroup::tiff);
    QZSlotProc<qzslot::tiff5_readend>(tiff)();
    host.reset();
  }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }
  template <class S>
  typename S::Proc Slot() {
    return QZSlotProc<S>(Group(S::group));
  }
  // The box of a file of kFiles.
  static SInt32 BoxOf(const std::string& file) {
    for (size_t i = 0; i < sizeof kFiles / sizeof kFiles[0]; ++i)
      if (file == kFiles[i]) return SInt32(i) + 1;
    return 0;
  }

  static constexpr const char* kFiles[] = {"rgb.bmp", "cmyk.sct", "grey.sct", "rgb.psd", "cmyk.psd",
                                           "grey.psd", "rgb.pict", "rgb.eps", "cmyk.eps", "grey.eps"};
  Document& Doc() { return *host->DocumentByID(doc); }

  std::unique_ptr<QZHost> host;
  SInt16 doc = -1;
  qzsetuprec setup{};
};

TEST_F(PictureFormatServices, TypesColourSpacesAndBoundsOfEveryFormat) {
  auto view = Slot<qzslot::picture89_boxview>();
  auto type = Slot<qzslot::picture133_filetype>();
  auto space = Slot<qzslot::picture102_colorspace>();
  auto state = Slot<qzslot::picture6_status>();
  QZFuncHandle qzbox = Group(QZGroup::qzbox);
  // Types as the host names them, colour spaces as the files state them,
  // and the picture's size in points: pixels at the file's resolution (the
  // examples are 60 x 40 pixels; the Scitex CT, Photoshop RGB, bitmap and
  // RGB EPS at 144 dpi).
  const struct {
    const char* file;
    const char* type;
    UInt32 space;
    double width, height;
  } cases[] = {
      {"rgb.bmp", "BMPf", UInt32('RGB '), 30, 20},  {"cmyk.sct", "..CT", UInt32('CMYK'), 30, 20},
      {"grey.sct", "..CT", UInt32('GRAY'), 60, 40}, {"rgb.psd", "8BPS", UInt32('RGB '), 30, 20},
      {"cmyk.psd", "8BPS", UInt32('CMYK'), 60, 40}, {"grey.psd", "8BPS", UInt32('GRAY'), 60, 40},
      {"rgb.pict", "PICT", UInt32('RGB '), 60, 40}, {"rgb.eps", "EPSF", UInt32('RGB '), 30, 20},
      {"cmyk.eps", "EPSF", UInt32('CMYK'), 60, 40}, {"grey.eps", "EPSF", UInt32('GRAY'), 60, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const SInt32 box = BoxOf(c.file);
    PictureViewRef ref = 0;
    view(box, &ref);
    ASSERT_NE(ref, 0);
    UInt32 t = 0, sp = 0;
    EXPECT_EQ(type(ref, &t), 0);
    const UInt32 expected = (UInt32(UInt8(c.type[0])) << 24) | (UInt32(UInt8(c.type[1])) << 16) |
                            (UInt32(UInt8(c.type[2])) << 8) | UInt32(UInt8(c.type[3]));
    EXPECT_EQ(t, expected);
    EXPECT_EQ(space(ref, &sp), 0);
    EXPECT_EQ(sp, c.space);
    EXPECT_EQ(state(box, 1), 0);
    // The box record: the bounds as a QuickDraw rectangle and, in the
    // picture's information, its type in reading order and its bounds as a
    // fixed-point rectangle at byte 10.
    BOX record{};
    ASSERT_EQ(QZSlotProc<qzslot::qzbox4_read>(qzbox)(&record, box, 1), 1);
    EXPECT_EQ(record.picture.bounds.right, SInt16(c.width));
    EXPECT_EQ(record.picture.bounds.bottom, SInt16(c.height));
    ASSERT_NE(record.info, nullptr);
    ASSERT_GE(GetHandleSize(record.info), Size(26));
    // (A bitmap's information names it "BMP" and a zero byte.)
    const std::string named = std::string(c.file) == "rgb.bmp" ? std::string("BMP\0", 4) : std::string(c.type, 4);
    EXPECT_EQ(std::string(*record.info, 4), named);
    fixedrect bounds;
    std::memcpy(&bounds, *record.info + 10, sizeof bounds);
    EXPECT_EQ(bounds.right, Fixed(c.width * 65536));
    EXPECT_EQ(bounds.bottom, Fixed(c.height * 65536));
    QZSlotProc<qzslot::qzbox2_dispose>(qzbox)(&record, 0);
  }
}

TEST_F(PictureFormatServices, ThePictureReaderServesScitexCTAndPhotoshopComposites) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "psd-tools");
  QZFuncHandle tiff = Group(QZGroup::tiff);
  auto tag = [&](SInt32 number) {
    UInt8 isHandle = 0;
    QZTIFFTagValue v{0, nullptr};
    const SInt32 present = QZSlotProc<qzslot::tiff2_tag>(tiff)(number, &isHandle, &v);
    SInt32 value = v.value;
    if (isHandle && v.handle != nullptr) {
      value = reinterpret_cast<SInt32*>(*v.handle)[0];
      DisposeHandle(v.handle);
    }
    return present ? value : -1;
  };
  // Each is served as the TIFF of its kind would be (grey as black-is-zero,
  // CMYK as inks), with its resolution in dots per inch; its lines, asked
  // for as the module asks for them, hold the samples that ImageMagick
  // (Scitex CT) or psd-tools (Photoshop) read.
  const struct {
    const char* file;
    SInt32 photometric;
    SInt32 samples;
    double dpi;
    bool psd;
    const char* map;
  } cases[] = {
      {"cmyk.sct", 5, 4, 144, false, "cmyk"}, {"grey.sct", 1, 1, 72, false, "gray"},
      {"rgb.psd", 2, 3, 144, true, "rgb"},    {"cmyk.psd", 5, 4, 72, true, "cmyk"},
      {"grey.psd", 1, 1, 72, true, "gray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(BoxOf(c.file), 0, 0, 0, 0), 0);
    EXPECT_EQ(tag(256), 60);
    EXPECT_EQ(tag(257), 40);
    EXPECT_EQ(tag(258), 8);
    EXPECT_EQ(tag(262), c.photometric);
    EXPECT_EQ(tag(277), c.samples);
    EXPECT_EQ(tag(282), Fixed(c.dpi * 65536));
    EXPECT_EQ(tag(283), Fixed(c.dpi * 65536));
    EXPECT_EQ(tag(296), 2);  // inches
    EXPECT_EQ(tag(338), -1);
    s_tiffreadreq request;
    std::memset(&request, 0, sizeof request);
    request.width = 60;
    request.height = 40;
    request.bitspersample = 8;
    request.samplesperpixel = UInt8(c.samples);
    request.invert = 1;  // grey black-is-zero, as the file holds it
    request.residualsize = 60 * 4 * 7;
    ASSERT_EQ(QZSlotProc<qzslot::tiff3_readbegin>(tiff)(&request), 0);
    outside::Raw served;
    served.width = 60;
    served.height = 40;
    served.channels = UInt32(c.samples);
    for (int guard = 0; guard < 100; ++guard) {
      s_tiffreadbuf lines;
      std::memset(&lines, 0, sizeof lines);
      ASSERT_EQ(QZSlotProc<qzslot::tiff4_read>(tiff)(&lines), 0);
      if (lines.scanlines == 0) break;
      const UInt8* p = reinterpret_cast<const UInt8*>(*lines.pixhndl);
      served.bytes.insert(served.bytes.end(), p, p + size_t(lines.scanlines) * 60 * c.samples);
    }
    outside::Raw expected;
    std::string mode;
    if (c.psd) {
      ASSERT_TRUE(outside::PsdTools(Example(c.file), &mode, &expected));
    } else {
      ASSERT_TRUE(outside::ImageMagick(Example(c.file), c.map, &expected));
    }
    std::string first;
    EXPECT_EQ(Differences(served, expected, 0, &first), 0u) << first;
    EXPECT_EQ(QZSlotProc<qzslot::tiff5_readend>(tiff)(), 0);
  }
  // Windows bitmaps are the module's to read: the reader answers that it
  // reads no TIFF there.
  EXPECT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(BoxOf("rgb.bmp"), 0, 0, 0, 0), 68);
}

TEST_F(PictureFormatServices, TheScreenPictureOfAPictureIsFramedInPoints) {
  // The bitmap's 60 x 40 pixels at 144 dpi: its container holds the pixels,
  // its QuickDraw picture is framed 30 x 20 points and, drawn into that
  // frame, shows the dark block of pixels 36 to 49 and rows 8 to 17 in
  // points 18 to 24 and 4 to 8.
  PictureViewRef ref = 0;
  Slot<qzslot::picture89_boxview>()(BoxOf("rgb.bmp"), &ref);
  QZImageRef image = nullptr;
  ASSERT_EQ(Slot<qzslot::picture131_container>()(ref, &image), 0);
  ASSERT_NE(image, nullptr);
  VQXIImageContainerFuncGrpRec table{};
  const QZLibraryInfo& info = QZGetLibraryInfo(qzslot::vqic3_width::table);
  ASSERT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &table, sizeof table), 0);
  UInt32 width = 0, height = 0;
  QZLibSlotProc<qzslot::vqic3_width>(table)(image, &width);
  QZLibSlotProc<qzslot::vqic4_height>(table)(image, &height);
  EXPECT_EQ(width, 60u);
  EXPECT_EQ(height, 40u);
  PicHandle pic = nullptr;
  ASSERT_EQ(Slot<qzslot::xvr8_picture>()(image, &pic), 0);
  ASSERT_NE(pic, nullptr);
  Rect frame;
  QDGetPictureBounds(pic, &frame);
  EXPECT_EQ(frame.right, 30);
  EXPECT_EQ(frame.bottom, 20);
  const std::vector<UInt32> played = testsupport::PlayPicture(pic, frame);
  ASSERT_EQ(played.size(), 30u * 20u);
  EXPECT_EQ(played[6 * 30 + 20], 0x141E78u);  // (20, 30, 120)
  KillPicture(pic);
  QZLibSlotProc<qzslot::vqic1_release>(table)(image);
}

TEST_F(PictureFormatServices, EveryFormatImportsIntoTheCurrentBox) {
  auto import = Slot<qzslot::filter9_import>();
  Doc().selection = {1};
  for (const char* file : {"cmyk.sct", "grey.psd", "rgb.pict", "rgb.eps", "indexed.bmp"}) {
    SCOPED_TRACE(file);
    FSSpec spec;
    ASSERT_EQ(tbfiles::PathToSpec(Example(file), &spec), noErr);
    const std::string name(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    Handle request = NewHandleClear(Size(sizeof(QZImportRequest) + 1 + name.size()));
    const QZImportRequest head{1, spec.vRefNum, spec.parID};
    std::memcpy(*request, &head, sizeof head);
    (*request)[sizeof head] = char(name.size());
    std::memcpy(*request + sizeof head + 1, name.data(), name.size());
    EXPECT_EQ(import(request, 0), 0);
    DisposeHandle(request);
    EXPECT_EQ(std::filesystem::path(Doc().FindItem(1)->picture.file), std::filesystem::path(Example(file)));
  }
}

}  // namespace
}  // namespace picture_formats_test
