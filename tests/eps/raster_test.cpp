// Photoshop raster EPS data: one image written at test time in every
// encoding the reader takes, read back as tiles and compared with the
// source samples and with what Ghostscript renders of the same file; the
// combinations the reader refuses; damaged and truncated data.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "EPSTestSupport.h"
#include "toolbox/testing_files.h"

namespace raster_test {

using namespace eps_test;

namespace {

constexpr SInt32 kW = 37, kH = 23;

SInt32 Channels(SInt32 mode) { return mode == 1 ? 1 : mode == 4 ? 4 : 3; }

// The source samples interleaved by pixel (as Samples() gives them).
std::vector<unsigned char> Source(SInt32 mode) {
  const SInt32 c = Channels(mode);
  std::vector<unsigned char> out;
  for (SInt32 y = 0; y < kH; ++y)
    for (SInt32 x = 0; x < kW; ++x)
      for (SInt32 p = 0; p < c; ++p) out.push_back(Sample(x, y, p));
  return out;
}

// The data in file order for a block size of the width: each row holds the
// channels' rows one after the other.
std::vector<unsigned char> RowInterleaved(SInt32 mode, SInt32 blockSize = kW) {
  const SInt32 c = Channels(mode);
  std::vector<unsigned char> out;
  for (SInt32 y = 0; y < kH; ++y)
    for (SInt32 p = 0; p < c; ++p)
      for (SInt32 x = 0; x < blockSize; ++x) out.push_back(x < kW ? Sample(x, y, p) : 0xEE);
  return out;
}

// Hex digits with spaces inside the lines and a "%" leading every line.
std::string HexText(const std::vector<unsigned char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string t = "%";
  for (size_t i = 0; i < bytes.size(); ++i) {
    t += digits[bytes[i] >> 4];
    t += digits[bytes[i] & 15];
    if (i % 2 == 1) t += ' ';
    if (i % 30 == 29) t += "\n%";
  }
  return t;
}

std::string Device(SInt32 mode) { return mode == 1 ? "pnmraw" : mode == 4 ? "pamcmyk32" : "ppmraw"; }

std::string Write(const TempDir& dir, const std::string& name, const RasterEPS& eps) {
  const std::string path = dir.File(name);
  WriteAll(path, Bytes(eps.Text()));
  return path;
}

// libjpeg's JPEG of the source (grey or RGB) and libjpeg's decoding of it.
std::vector<unsigned char> EncodeJPEG(SInt32 mode, std::vector<unsigned char>& decoded) {
  const SInt32 c = Channels(mode);
  const std::vector<unsigned char> src = Source(mode);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // The JPEG goes to a memory stream through libjpeg's stdio destination.
  char* mem = nullptr;
  size_t size = 0;
  std::FILE* sink = ::open_memstream(&mem, &size);
  jpeg_stdio_dest(&cinfo, sink);
  cinfo.image_width = kW;
  cinfo.image_height = kH;
  cinfo.input_components = c;
  cinfo.in_color_space = c == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&src[size_t(cinfo.next_scanline) * kW * c]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::fclose(sink);
  std::vector<unsigned char> jpeg(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);

  jpeg_decompress_struct dinfo{};
  dinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&dinfo);
  jpeg_mem_src(&dinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&dinfo, TRUE);
  jpeg_start_decompress(&dinfo);
  decoded.assign(size_t(kW) * kH * c, 0);
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW row = &decoded[size_t(dinfo.output_scanline) * kW * c];
    jpeg_read_scanlines(&dinfo, &row, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
  return jpeg;
}

struct Case {
  const char* name;
  SInt32 mode;
  SInt32 encoding;
};

}  // namespace

class RasterEncodings : public ::testing::TestWithParam<Case> {};

TEST_P(RasterEncodings, TilesEqualTheSourceAndGhostscript) {
  const Case c = GetParam();
  TempDir dir;
  RasterEPS eps;
  eps.width = kW;
  eps.height = kH;
  eps.mode = c.mode;
  eps.blockSize = kW;
  eps.encoding = c.encoding;
  const std::vector<unsigned char> rows = RowInterleaved(c.mode);
  if (c.encoding == 1) {
    eps.data = Str(rows);
  } else if (c.encoding == 2) {
    eps.data = HexText(rows);
  } else {
    eps.data = PythonA85(rows, dir.File(""));
    KELVANE_REQUIRE_TOOL(!eps.data.empty(), "python3 (base64.a85encode)");
  }
  const std::string path = Write(dir, std::string(c.name) + ".eps", eps);
  auto file = OpenEPS(path);
  ASSERT_EQ(file->width(), kW);
  ASSERT_EQ(file->height(), kH);
  ASSERT_EQ(file->planes(), Channels(c.mode));
  EXPECT_EQ(Samples(*file), Source(c.mode));

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, Device(c.mode), rendered));
  ASSERT_EQ(rendered.width, kW);
  ASSERT_EQ(rendered.height, kH);
  ASSERT_EQ(rendered.channels, Channels(c.mode));
  EXPECT_EQ(Samples(*file), rendered.samples);
}

INSTANTIATE_TEST_SUITE_P(Eps, RasterEncodings,
                         ::testing::Values(Case{"GreyBinary", 1, 1}, Case{"RGBBinary", 3, 1},
                                           Case{"CMYKBinary", 4, 1}, Case{"GreyHex", 1, 2}, Case{"RGBHex", 3, 2},
                                           Case{"CMYKHex", 4, 2}, Case{"GreyASCII85", 1, 7},
                                           Case{"RGBASCII85", 3, 7}, Case{"CMYKASCII85", 4, 7}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(RasterEPS, JPEGInASCII85IsLibjpegsDecoding) {
  for (const SInt32 mode : {1, 3}) {
    for (const SInt32 encoding : {5, 6}) {
      TempDir dir;
      std::vector<unsigned char> expected;
      const std::vector<unsigned char> jpeg = EncodeJPEG(mode, expected);
      RasterEPS eps;
      eps.width = kW;
      eps.height = kH;
      eps.mode = mode;
      eps.blockSize = kW;
      eps.encoding = encoding;
      eps.data = PythonA85(jpeg, dir.File(""));
      KELVANE_REQUIRE_TOOL(!eps.data.empty(), "python3 (base64.a85encode)");
      auto file = OpenEPS(Write(dir, "jpeg.eps", eps));
      EXPECT_EQ(Samples(*file), expected) << "mode " << mode << ", encoding " << encoding;
    }
  }
}

TEST(RasterEPS, JPEGWithoutAGoodLengthThrows) {
  TempDir dir;
  RasterEPS eps;
  eps.width = kW;
  eps.height = kH;
  eps.mode = 3;
  eps.blockSize = kW;
  eps.encoding = 6;
  eps.data = "not ascii85 of a jpeg~>";
  eps.binaryLength = 0;
  auto file = OpenEPS(Write(dir, "jpeg.eps", eps));
  try {
    Samples(*file);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "ReadJPEGEncodedHeader could not get a good length for JPEG binary data");
  }
  // A good length over data that is no JPEG: no image, and the tile says so.
  eps.binaryLength = -1;
  file = OpenEPS(Write(dir, "jpeg2.eps", eps));
  try {
    Samples(*file);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "ReadJPEGEncodedTile cannot operate without a valid CJPEGImageFile");
  }
}

TEST(RasterEPS, OneChannelBinaryWithABlockLargerThanTheWidth) {
  TempDir dir;
  RasterEPS eps;
  eps.width = kW;
  eps.height = kH;
  eps.mode = 1;
  eps.blockSize = kW + 11;
  eps.encoding = 1;
  eps.data = Str(RowInterleaved(1, kW + 11));
  auto file = OpenEPS(Write(dir, "wide.eps", eps));
  // Rows start B bytes apart; the bytes after the width are never shown.
  EXPECT_EQ(Samples(*file), Source(1));
}

TEST(RasterEPS, RefusedCombinationsThrowTheirTexts) {
  struct Refused {
    SInt32 mode, encoding, blockSize;
    const char* text;
  } cases[] = {
      {3, 1, kW + 3, "ReadToPlanarTile:GetBlockSize() != GetStateWidth() but GetStateMode() not handled"},
      {1, 2, kW + 3, "ReadToPlanarTile:GetBlockSize() != GetStateWidth()"},
      {3, 2, kW + 3, "ReadToPlanarTile:GetBlockSize() != GetStateWidth()"},
      // A block shorter than a row: each row would run into the next one,
      // or end in bytes no row holds.
      {1, 1, kW - 5, "ReadToPlanarTile:a block of 32 bytes cannot hold a row of 37 bytes"},
      {1, 7, kW - 5, "ReadToPlanarTile:a block of 32 bytes cannot hold a row of 37 bytes"},
      {1, 7, 1, "ReadToPlanarTile:a block of 1 bytes cannot hold a row of 37 bytes"},
      // An encoding the reader does not know, in either layout.
      {3, 4, kW, "ReadToPlanarTile:data encoding 4 is not read"},
      {1, 3, kW, "ReadToPlanarTile:data encoding 3 is not read"},
      {3, 4, 1, "ReadLines:data encoding 4 is not read"},
  };
  for (const Refused& r : cases) {
    TempDir dir;
    RasterEPS eps;
    eps.width = kW;
    eps.height = kH;
    eps.mode = r.mode;
    eps.blockSize = r.blockSize;
    eps.encoding = r.encoding;
    eps.data = std::string(size_t(kH * Channels(r.mode) * r.blockSize * 2), '0');
    auto file = OpenEPS(Write(dir, "refused.eps", eps));
    try {
      Samples(*file);
      ADD_FAILURE() << r.text << ": no exception";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
  }
}

TEST(RasterEPS, TruncatedBinaryDataThrowsTheStreamsException) {
  TempDir dir;
  RasterEPS eps;
  eps.width = kW;
  eps.height = kH;
  eps.mode = 3;
  eps.blockSize = kW;
  eps.encoding = 1;
  eps.data = Str(RowInterleaved(3)).substr(0, size_t(kW * 3 * 5));
  const std::string path = dir.File("short.eps");
  std::string text = eps.Text();
  text = text.substr(0, text.find("%%EndBinary") - 1);
  WriteAll(path, Bytes(text));
  auto file = OpenEPS(path);
  EXPECT_THROW(Samples(*file, kH), CException);
}

TEST(RasterEPS, ShortHexDataAreRefusedAndAMissingTemporaryFileFailsTheTile) {
  TempDir dir;
  RasterEPS eps;
  eps.width = kW;
  eps.height = kH;
  eps.mode = 1;
  eps.blockSize = kW;
  eps.encoding = 2;
  std::vector<unsigned char> rows = RowInterleaved(1);
  rows.resize(size_t(kW) * 4);
  eps.data = HexText(rows);
  // The file ends with the data: the hex digits of later text would count.
  const std::string path = dir.File("hex.eps");
  std::string text = eps.Text();
  WriteAll(path, Bytes(text.substr(0, text.find("%%EndBinary") - 1)));
  // Four of the cue's rows: the file is cut short, not an image whose
  // missing rows read as zeros.
  try {
    OpenEPS(path);
    ADD_FAILURE() << "opened";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("the hex raster data end after " + std::to_string(4 * kW) + " of the " +
                                         std::to_string(kW * kH) + " bytes"),
              std::string::npos)
        << e.what();
  }
  // So are data cut in the middle of a row, and a header that promises
  // more rows than the whole data hold (the text after them holds a few
  // hex digits: "%%EndBinary", "showpage").
  {
    RasterEPS whole = eps;
    whole.data = HexText(RowInterleaved(1));
    const std::string full = whole.Text();
    WriteAll(dir.File("whole.eps"), Bytes(full));
    EXPECT_EQ(Samples(*OpenEPS(dir.File("whole.eps"))), Source(1));
    const size_t dataStart = full.find("beginimage\n", full.find("%%BeginBinary")) + 11;
    WriteAll(dir.File("cut.eps"), Bytes(full.substr(0, dataStart + whole.data.size() * 9 / 10)));
    EXPECT_THROW(OpenEPS(dir.File("cut.eps")), CException);
    RasterEPS taller = whole;
    taller.height = kH + 2;
    WriteAll(dir.File("taller.eps"), Bytes(taller.Text()));
    EXPECT_THROW(OpenEPS(dir.File("taller.eps")), CException);
  }
  // No temporary folder: the hex data cannot be converted, and every tile
  // fails with the reader's exception instead of reading as blank.
  const std::string blocker = dir.File("not-a-folder");
  WriteAll(blocker, Bytes("x"));
  const std::string root = tbtest::FolderRoot();
  tbtest::SetFolderRoot(blocker);
  std::unique_ptr<CPSEPSFImageFile> file;
  try {
    file = OpenEPS(path);
  } catch (...) {
    tbtest::SetFolderRoot(root);
    throw;
  }
  tbtest::SetFolderRoot(root);
  try {
    Samples(*file);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "ReadLineInterleavedHexTile:No temporary output file to write out to");
  }
}

TEST(RasterEPS, DataOffsetsBeyondTheFileAreRefused) {
  TempDir dir;
  RasterEPS eps;
  eps.width = 40000;
  eps.height = 40000;
  eps.mode = 1;
  eps.blockSize = 40000;
  eps.encoding = 1;
  eps.data = "tiny";
  auto file = OpenEPS(Write(dir, "huge.eps", eps));
  file->SetMaximumTileHeight(1);
  // A row far past the end of the file: an exception, not a huge read.
  SPixelInfo band = file->info();
  band.bounds = CRect(39990, 0, 39991, 40000);
  band.planeBytes = band.rowBytes;
  CTile tile(band, nullptr);
  ASSERT_EQ(tile.width(), 40000);
  EXPECT_THROW(file->GetTile(&tile), CException);
}

}  // namespace raster_test
