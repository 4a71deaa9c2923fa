// The file preview reader: documents written by ImageMagick, previewed on
// the background task, against psd-tools' decoding of the composite
// point-sampled by numpy; and files the reader must refuse.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/OutsideTools.h"
#include "engine/FilePreview.h"
#include "toolbox/PackBits.h"
#include "toolbox/testing.h"

namespace {

std::string TempDir() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/kelvane-preview-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  return dir;
}

CFileSpec SpecFor(const std::string& path) {
  FSRef ref;
  Boolean isDir = false;
  // The path must name an existing file, since a reference cannot be made to a missing one. A
  // failure is reported here, but the function still returns a spec.
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isDir)) << path;
  return CFileSpec(ref);
}

std::vector<UInt8> ReadAll(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error, so callers find out through
  // the size or contents.
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<UInt8>& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a reader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Waits until the reader has finished every row, or has stopped on an error
// (a guard against a hang, not a measure of speed).
bool WaitForPreview(const MFilePreviewService& service) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    // The percentage alone is not enough: a service without a task also reports 100, so the header
    // must have been read as well.
    if (service.Thread() != nullptr && service.Thread()->HeaderReady() && service.PercentageComplete() == 100)
      return true;
    // The duotone text is the one message that does not end the wait; with it set, the loop goes
    // on until the rows are complete.
    if (service.Thread() != nullptr && !service.Thread()->ErrorText().empty() &&
        service.Thread()->ErrorText() != "Duotone files not supported")
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// One document to generate and what its preview should report. The component count includes alpha,
// so grey and indexed have 2, RGB 4 and CMYK 5.
struct Document {
  const char* name;
  const char* options;  // ImageMagick's, between the plasma and the depth
  SInt32 depth;
  const char* compression;  // ImageMagick's
  SInt32 width;
  SInt32 height;
  CGColorSpaceModel model;
  size_t components;
};

}  // namespace

class FilePreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    mDir = TempDir();
    ASSERT_FALSE(mDir.empty());
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, so the name may be empty here.
    if (!mDir.empty()) testsupport::RunCapture("rm -rf '" + mDir + "'");
  }
  std::string mDir;
};

TEST_F(FilePreviewTest, PreviewOfImageMagickDocumentsMatchesPointSampledComposite) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  // Wide and tall, smaller and larger than the preview, every mode and depth
  // raw and packed.
  const Document documents[] = {
      {"grey8raw", "-colorspace Gray", 8, "none", 301, 97, kCGColorSpaceModelMonochrome, 2},
      {"grey8rle", "-colorspace Gray", 8, "RLE", 45, 70, kCGColorSpaceModelMonochrome, 2},
      {"grey16raw", "-colorspace Gray", 16, "none", 60, 200, kCGColorSpaceModelMonochrome, 2},
      {"grey16rle", "-colorspace Gray", 16, "RLE", 250, 31, kCGColorSpaceModelMonochrome, 2},
      {"rgb8raw", "-colorspace sRGB", 8, "none", 37, 23, kCGColorSpaceModelRGB, 4},
      {"rgb8rle", "-colorspace sRGB", 8, "RLE", 190, 190, kCGColorSpaceModelRGB, 4},
      {"rgb16raw", "-colorspace sRGB", 16, "none", 129, 300, kCGColorSpaceModelRGB, 4},
      {"rgb16rle", "-colorspace sRGB", 16, "RLE", 400, 130, kCGColorSpaceModelRGB, 4},
      {"cmyk8raw", "-colorspace CMYK", 8, "none", 64, 40, kCGColorSpaceModelCMYK, 5},
      {"cmyk8rle", "-colorspace CMYK", 8, "RLE", 33, 150, kCGColorSpaceModelCMYK, 5},
      {"cmyk16raw", "-colorspace CMYK", 16, "none", 140, 141, kCGColorSpaceModelCMYK, 5},
      {"cmyk16rle", "-colorspace CMYK", 16, "RLE", 210, 90, kCGColorSpaceModelCMYK, 5},
      // Palette images, and images whose transparency is the composite's
      // extra channel (a negative layer count).
      {"indexed8raw", "-colors 16 -type Palette", 8, "none", 77, 51, kCGColorSpaceModelIndexed, 2},
      {"indexed8rle", "-colors 40 -type Palette", 8, "RLE", 51, 77, kCGColorSpaceModelIndexed, 2},
      {"alpha16rle", "\\( +clone -fx r \\) -alpha off -compose CopyOpacity -composite", 16, "RLE",
       90, 60, kCGColorSpaceModelRGB, 4},
      {"alpha8raw", "\\( +clone -fx g \\) -alpha off -compose CopyOpacity -composite", 8, "none",
       60, 90, kCGColorSpaceModelRGB, 4},
  };
  // All the previews are started before the first is waited for, so requests pile up behind each
  // other. Holding the services by pointer keeps each at a fixed address while the vector grows.
  std::vector<std::unique_ptr<MFilePreviewService>> services;
  for (const Document& d : documents) {
    const std::string psd = mDir + "/" + d.name + ".psd";
    int status = 0;
    // The fixed seed makes the plasma image repeatable, and the error output is joined to the
    // normal output so that a failed command shows its message.
    const std::string command = "convert -seed 7 -size " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                                " plasma:fractal " + d.options + " -depth " +
                                std::to_string(d.depth) + " -compress " + d.compression + " '" + psd + "' 2>&1";
    const std::string said = testsupport::RunCapture(command, &status);
    ASSERT_EQ(0, status) << said;
    services.push_back(std::make_unique<MFilePreviewService>());
    ASSERT_EQ(0, services.back()->Init(SpecFor(psd))) << d.name;
  }
  for (size_t i = 0; i < services.size(); ++i) {
    const Document& d = documents[i];
    SCOPED_TRACE(d.name);
    MFilePreviewService& service = *services[i];
    ASSERT_TRUE(WaitForPreview(service)) << service.Thread()->ErrorText();
    EXPECT_EQ(100, service.PercentageComplete());
    EXPECT_EQ(d.depth, service.Thread()->GetDepth());
    EXPECT_EQ(d.width, service.Thread()->GetPixelInfo().width());
    EXPECT_EQ(d.height, service.Thread()->GetPixelInfo().height());
    // The first letter tells the two settings apart: RLE must be read as compression 1 and none as
    // 0.
    EXPECT_EQ(d.compression[0] == 'R' ? 1 : 0, service.Thread()->GetCompression());
    // Searching backwards from position 0 finds the word just at the start of the name, so this is
    // a test for the prefix.
    EXPECT_EQ(std::string(d.name).rfind("alpha", 0) == 0, service.Thread()->HasMergedAlpha());

    CGImageRef image = service.GetImageRef();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(image, service.GetImageRef());  // made once
    // The image as the Core Graphics stand-in recorded it.
    EXPECT_EQ(128u, CGImageGetWidth(image));
    EXPECT_EQ(128u, CGImageGetHeight(image));
    EXPECT_EQ(8u, CGImageGetBitsPerComponent(image));
    // The components are interleaved at one byte each: an RGB preview has 4 x 8 = 32 bits a pixel
    // and 128 x 4 = 512 bytes a row.
    EXPECT_EQ(8 * d.components, CGImageGetBitsPerPixel(image));
    EXPECT_EQ(128 * d.components, CGImageGetBytesPerRow(image));
    EXPECT_EQ(kCGImageAlphaLast, CGImageGetAlphaInfo(image));
    EXPECT_EQ(d.model, CGColorSpaceGetModel(CGImageGetColorSpace(image)));
    EXPECT_TRUE(CGImageGetShouldInterpolate(image));

    const std::string psd = mDir + "/" + d.name + ".psd";
    const std::string expectedPath = mDir + "/" + d.name + ".bin";
    int status = 0;
    const std::string said = testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_ENGINE_TEST_DIR
                                                     "/file_preview_reference.py '" + psd + "' '" + expectedPath +
                                                     "' 2>&1",
                                                     &status);
    ASSERT_EQ(0, status) << said;
    std::vector<UInt8> expected = ReadAll(expectedPath);
    const std::vector<UInt8> actual = tbtest::CGImageProviderBytes(image);
    if (d.model == kCGColorSpaceModelIndexed) {
      // For indexed documents the reference appends the palette, 256 entries of 3 bytes, after the
      // pixels. The size must be checked before the last 768 bytes are taken, and the palette is
      // cut off before the pixels are compared.
      ASSERT_EQ(actual.size() + 768, expected.size());
      const UInt8* palette = service.Thread()->GetPalette();
      EXPECT_TRUE(std::equal(expected.end() - 768, expected.end(), palette)) << "palette";
      expected.resize(actual.size());
    }
    // The loop below indexes both vectors with one counter, so unequal sizes have to stop the test
    // here.
    ASSERT_EQ(expected.size(), actual.size());
    size_t differ = 0, firstDiff = 0;
    // The count goes up on a mismatch only, and the value before the increment is tested, so
    // firstDiff keeps the first differing byte while differ counts them all.
    for (size_t k = 0; k < actual.size(); ++k)
      if (actual[k] != expected[k] && differ++ == 0) firstDiff = k;
    // The row is the byte offset divided by the row size: byte 1000 of an RGB preview is in row
    // 1000 / 512 = 1.
    EXPECT_EQ(0u, differ) << "first at byte " << firstDiff << " (row " << firstDiff / (128 * d.components)
                          << "): " << int(actual[firstDiff]) << " vs " << int(expected[firstDiff]);
    // Counting from 0, number 4 is rgb8raw. The file goes into the test's directory and is removed
    // with it; what is checked is that the write succeeds.
    if (i == 4) {
      EXPECT_EQ(noErr, tbtest::WriteCGImagePNG(image, mDir + "/look.png"));
    }
  }
}

namespace {

// Numbers in the format are big-endian: 296 is 0x0128 and is written as 01 28. Bits above the
// lowest 16 are dropped.
void Put16(std::vector<UInt8>& out, UInt32 v) {
  out.push_back(UInt8(v >> 8));
  out.push_back(UInt8(v));
}
void Put32(std::vector<UInt8>& out, UInt32 v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// A bitmap document (one bit a pixel, set bits black), raw or packed, made
// by hand: ImageMagick writes no bitmap documents.
std::vector<UInt8> BitmapDocument(UInt32 width, UInt32 height, bool packed) {
  // The header takes 26 bytes in a fixed order: signature, version, six reserved zero bytes,
  // channel count, height, width, depth and colour mode. Height comes before width, which is easy
  // to swap by mistake.
  std::vector<UInt8> out{'8', 'B', 'P', 'S'};
  Put16(out, 1);
  out.insert(out.end(), 6, 0);
  Put16(out, 1);
  Put32(out, height);
  Put32(out, width);
  Put16(out, 1);
  Put16(out, 0);
  Put32(out, 0);  // colour mode data
  Put32(out, 0);  // image resources
  Put32(out, 0);  // layers
  // This word opens the composite and tells the reader whether plain rows follow, or a table of
  // row lengths and then packed rows.
  Put16(out, packed ? 1 : 0);
  // Rows are padded to whole bytes: 88 pixels take 11 bytes, and 89 would take 12.
  const size_t rowBytes = (width + 7) / 8;
  std::vector<std::vector<UInt8>> rows;
  for (UInt32 y = 0; y < height; ++y) {
    std::vector<UInt8> row(rowBytes);
    // The leftmost pixel is the highest bit of its byte. In row 0, x = 10 gives 100 % 7 = 2, so
    // bit 0x80 >> 2 = 0x20 is set in byte 1. Since the pattern also shifts with y, a row read from
    // the wrong place would usually show.
    for (UInt32 x = 0; x < width; ++x)
      if ((x * x + 3 * y) % 7 < 3) row[x / 8] |= UInt8(0x80 >> (x % 8));
    rows.push_back(row);
  }
  if (!packed) {
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
  }
  // The packed rows are held back because the lengths of all rows must stand in the file before
  // the first packed byte.
  std::vector<std::vector<UInt8>> packedRows;
  for (const auto& row : rows) {
    // Packing can make a row longer than it was, so the buffer starts at the largest possible size
    // and is then cut to the length really used.
    std::vector<UInt8> p(packbits::MaxPackedSize(row.size()));
    p.resize(packbits::Pack(row.data(), row.size(), p.data()));
    packedRows.push_back(p);
    Put16(out, UInt32(p.size()));
  }
  for (const auto& p : packedRows) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST_F(FilePreviewTest, BitmapDocumentsGiveBlackAndWhiteIndices) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  // The two passes also differ in shape: the packed document is 88 by 150 and higher than wide,
  // the raw one 296 by 41 and wider than high.
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "raw");
    const std::string psd = mDir + (packed ? "/bitmap-rle.psd" : "/bitmap-raw.psd");
    // Widths are whole bytes: psd-tools sizes packed 1-bit rows by rounding
    // the width down to bytes.
    WriteAll(psd, BitmapDocument(packed ? 88 : 296, packed ? 150 : 41, packed));
    MFilePreviewService service;
    ASSERT_EQ(0, service.Init(SpecFor(psd)));
    ASSERT_TRUE(WaitForPreview(service)) << service.Thread()->ErrorText();
    CGImageRef image = service.GetImageRef();
    ASSERT_NE(nullptr, image);
    // A bitmap preview has one component and no alpha, unlike the indexed documents above, which
    // carry an alpha byte beside the index.
    EXPECT_EQ(8u, CGImageGetBitsPerPixel(image));
    EXPECT_EQ(128u, CGImageGetBytesPerRow(image));
    EXPECT_EQ(kCGImageAlphaNone, CGImageGetAlphaInfo(image));
    CGColorSpaceRef space = CGImageGetColorSpace(image);
    EXPECT_EQ(kCGColorSpaceModelIndexed, CGColorSpaceGetModel(space));
    EXPECT_EQ(2u, CGColorSpaceGetColorTableCount(space));
    int status = 0;
    const std::string expectedPath = psd + ".bin";
    const std::string said = testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_ENGINE_TEST_DIR
                                                     "/file_preview_reference.py '" + psd + "' '" + expectedPath +
                                                     "' 2>&1",
                                                     &status);
    ASSERT_EQ(0, status) << said;
    EXPECT_EQ(ReadAll(expectedPath), tbtest::CGImageProviderBytes(image));
    // Index 0 draws black, index 1 white.
    const std::vector<UInt8> rgba = tbtest::CGImageRGBA(image);
    const std::vector<UInt8> indices = tbtest::CGImageProviderBytes(image);
    // Each pixel takes four bytes in the RGBA copy, so i * 4 is its red byte, which must be 0 for
    // index 0 and 255 otherwise.
    for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(indices[i] ? 255 : 0, rgba[i * 4]) << i;
  }
}

TEST_F(FilePreviewTest, ProviderGivesOnlyPublishedRowsAndStopsAtTheEnd) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string psd = mDir + "/g.psd";
  int status = 0;
  testsupport::RunCapture("convert -size 64x32 'xc:gray(100)' -colorspace Gray -depth 8 -compress RLE '" + psd + "'", &status);
  ASSERT_EQ(0, status);
  // Read on this thread, step by step, without the background task.
  MFilePreviewReadTask request(SpecFor(psd), nullptr, 128, 128, 128, 5);
  // Filling with 7 makes the clearing visible: a row that must read 0 later has really been
  // written to.
  std::vector<UInt8> buffer(5 * 128 * 128, 7);
  request.mBuffer = buffer.data();
  MFilePreviewThread reader;
  ASSERT_TRUE(reader.ReadFileHeader(&request)) << reader.ErrorText();
  // 64 x 32 is wider than high: 64 rows centred, from row 32.
  EXPECT_EQ(32, reader.FirstRow());
  EXPECT_EQ(0, reader.PercentageComplete());
  // Each call completes one preview row, so 16 calls starting at row 32 publish the rows up to,
  // but not including, row 48.
  for (int r = 0; r < 16; ++r) ASSERT_TRUE(reader.ReadLines());
  EXPECT_EQ(25, reader.PercentageComplete());  // ceil(16 * 100 / 64)
  EXPECT_EQ(48, reader.PublishedEndRow());
  // Scale 2: file column j lands on preview column (j x 131072 + 32768) >> 16
  // = 2j, so a published row holds grey 100 in the even columns and nothing
  // in the odd ones, alpha 255 across; unpublished rows are cleared.
  for (int x = 0; x < 128; ++x) {
    // Row 40 is among the published rows, and row 60 lies past the published end. The alpha of
    // this grey document is the second plane, so it starts 128 x 128 bytes into the buffer.
    EXPECT_EQ(x % 2 == 0 ? 100 : 0, buffer[size_t(40 * 128 + x)]) << x;
    EXPECT_EQ(255, buffer[size_t(128 * 128 + 40 * 128 + x)]) << x;
    EXPECT_EQ(0, buffer[size_t(60 * 128 + x)]) << x;
  }
  // 48 rows are left, but 64 calls are made. The last 16 must still answer true and must not push
  // the percentage past 100.
  for (int r = 16; r < 80; ++r) ASSERT_TRUE(reader.ReadLines());
  EXPECT_TRUE(reader.RowsDone());
  EXPECT_EQ(100, reader.PercentageComplete());
}

TEST_F(FilePreviewTest, BadFilesEndWithTheirTexts) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string good = mDir + "/good.psd";
  int status = 0;
  testsupport::RunCapture("convert -size 40x30 xc:red -depth 8 -compress RLE '" + good + "'", &status);
  ASSERT_EQ(0, status);
  const std::vector<UInt8> bytes = ReadAll(good);
  // The cases below patch single bytes of this file, so it has to be long enough for them.
  ASSERT_GT(bytes.size(), 200u);

  struct Case {
    const char* name;
    std::vector<UInt8> bytes;
    const char* text;
  };
  std::vector<Case> cases;
  // Five bytes are shorter than the header, and together with the empty file this shows that a
  // short read gets the same text as a wrong signature.
  cases.push_back({"text", std::vector<UInt8>{'h', 'e', 'l', 'l', 'o'}, "not a photoshop file"});
  std::vector<UInt8> version = bytes;
  // The version is the two bytes at offset 4, high byte first. Changing the second gives 0 2, the
  // pair quoted in the message.
  version[5] = 2;
  cases.push_back({"version", version, "odd version. 0 2"});
  std::vector<UInt8> mode = bytes;
  // Offset 25 is the low byte of the colour mode, the last field of the header.
  mode[25] = 12;
  cases.push_back({"mode", mode, "odd colorMode [12]"});
  std::vector<UInt8> empty;
  cases.push_back({"empty", empty, "not a photoshop file"});
  // The composite's table of row lengths needs 2 x 30 x 3 bytes: a file cut
  // inside it is refused before the table is read or allocated.
  std::vector<UInt8> cut = bytes;
  // The last 100 bytes of the file hold packed rows only when the table is
  // whole; cutting to just past the compression word leaves a table that
  // does not fit.
  {
    // Find the compression word: walk the sections as the format lays them.
    size_t p = 26;
    auto be32 = [&](size_t at) {
      // The bytes are widened before shifting, because a byte moved up by 24 places could overflow
      // a signed int.
      return size_t((UInt32(cut[at]) << 24) | (UInt32(cut[at + 1]) << 16) | (UInt32(cut[at + 2]) << 8) | cut[at + 3]);
    };
    // Each of the three sections, colour mode data, image resources and layers, starts with a
    // length that does not count its own four bytes. The length is read at the old p before p
    // moves on.
    p += 4 + be32(p);
    p += 4 + be32(p);
    p += 4 + be32(p);
    ASSERT_EQ(1, (cut[p] << 8) | cut[p + 1]);
    // Keeps the compression word and 10 of the table's 180 bytes, so the file ends inside the
    // table. The expected error, -39, is the end-of-file code.
    cut.resize(p + 2 + 10);
  }
  cases.push_back({"table", cut, "FSReadFork failed to read the offset table. Error -39"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = mDir + "/" + c.name + ".psd";
    WriteAll(path, c.bytes);
    std::vector<UInt8> buffer(5 * 128 * 128);
    MFilePreviewReadTask request(SpecFor(path), buffer.data(), 128, 128, 128, 5);
    MFilePreviewThread reader;
    EXPECT_FALSE(reader.ReadFileHeader(&request));
    EXPECT_EQ(c.text, reader.ErrorText());
    // A refused file must also leave the header marked as not ready, since WaitForPreview and
    // similar callers look at that before using the sizes.
    EXPECT_FALSE(reader.HeaderReady());
  }

  // A missing file: the fork cannot be opened.
  {
    FSSpec spec;
    FSRef dirRef;
    Boolean isDir = false;
    // SpecFor cannot be used for a file that does not exist, so the spec is put together from the
    // directory: its volume number, its node id and the file's name.
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(mDir.c_str()), &dirRef, &isDir));
    FSSpec dirSpec;
    ASSERT_EQ(noErr, FSGetCatalogInfo(&dirRef, 0, nullptr, nullptr, &dirSpec, nullptr));
    FSCatalogInfo info;
    ASSERT_EQ(noErr, FSGetCatalogInfo(&dirRef, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
    // The name is a Pascal string, with its length in front: 0x0b is 11, the number of characters
    // in missing.psd.
    const unsigned char name[] = "\x0bmissing.psd";
    // Here fnfErr is the wanted answer: the directory was found and the spec is filled in,
    // although no such file exists yet. Opening it then fails with the same code, -43.
    ASSERT_EQ(fnfErr, FSMakeFSSpec(dirSpec.vRefNum, SInt32(info.nodeID), name, &spec));
    std::vector<UInt8> buffer(5 * 128 * 128);
    MFilePreviewReadTask request(spec, buffer.data(), 128, 128, 128, 5);
    MFilePreviewThread reader;
    EXPECT_FALSE(reader.ReadFileHeader(&request));
    EXPECT_EQ("FSOpenFork failed. Error -43", reader.ErrorText());
  }
}

TEST_F(FilePreviewTest, ServiceWithoutTaskAndModesWithoutColourSpace) {
  MFilePreviewService service;
  // Without a task there is nothing to wait for, so the service reports 100, yet it has no image
  // to give.
  EXPECT_EQ(100, service.PercentageComplete());
  EXPECT_EQ(nullptr, service.GetImageRef());
  CFilePreviewService base;
  // The base class refuses Init with 8, where the working service above answers 0, and it too
  // reports 100 afterwards.
  EXPECT_EQ(8, base.Init(CFileSpec()));
  EXPECT_EQ(100, base.PercentageComplete());
}
