// The raster EPS writer: header lines worked out by hand from the image's
// size and resolution, the byte count of the data measured in the file,
// and every file rendered by Ghostscript (bounding box and raster) and read
// back by our reader.
#include "EPSTestSupport.h"
#include "foundation/MemoryServices.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

namespace writer_test {

using namespace eps_test;
using imagefiles_test::Describe;
using imagefiles_test::SourceEngine;

namespace {

// Samples per pixel of a source: 1 for grey, 3 for RGB. Any other mode counts as 4, so a new mode
// besides CMYK needs its own case here.
SInt32 Colours(PixelMode m) { return m == kImageModeGrayScale ? 1 : m == kImageModeRGBColor ? 3 : 4; }

// Writes the source with the given settings and returns the whole file as text, read only after
// Close. The settings go in before Create. A dpi of 72 leaves the output resolution untouched, so
// such calls test the writer's own default.
std::string WriteEPS(const std::string& path, SourceEngine& source, SInt32 encoding, double dpi = 72,
                     bool pad = true) {
  CPSEPSFImageFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.SetProducer(kRasterProducer);
  file.SetDataEncoding(TDataEncoding(encoding));
  file.SetPadFlag(pad);
  if (dpi != 72) {
    file.SetOutputXResolution(dpi);
    file.SetOutputYResolution(dpi);
  }
  file.Create(source);
  file.Close();
  return Str(ReadAll(path));
}

std::vector<unsigned char> SourceSamples(const SourceEngine& s) {
  std::vector<unsigned char> out;
  for (SInt32 y = 0; y < s.height(); ++y)
    for (SInt32 x = 0; x < s.width(); ++x)
      for (SInt32 p = 0; p < s.planes(); ++p) out.push_back(s.value(x, y, p));
  return out;
}

// An empty result means that the text was not found; the RGB check in CueAndProcessColours relies
// on that.
std::string Line(const std::string& text, const std::string& start) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return std::string();
  return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

TEST(EPSWriter, BoundingBoxesFromSizeAndResolution) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 600, 300, 1, 8, false));
  const std::string text = WriteEPS(dir.File("a.eps"), source, 2, 300);
  // At 300 dpi, 600 pixels are 600 * 72 / 300 = 144 points wide and 300 pixels are 72 points high.
  EXPECT_EQ(Line(text, "%%BoundingBox:"), "%%BoundingBox: 0 0 144 72");
  EXPECT_EQ(Line(text, "%%HiResBoundingBox:"), "%%HiResBoundingBox: 0 0 144.000000 72.000000");
  EXPECT_EQ(Line(text, "%%DocumentProcessColors:"), "%%DocumentProcessColors: Black");
  auto back = OpenEPS(dir.File("a.eps"));
  EXPECT_DOUBLE_EQ(back->dpi(), 300.0);
  EXPECT_EQ(Samples(*back, 64), SourceSamples(source));

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  SInt32 box[4];
  ASSERT_TRUE(GhostscriptBoundingBox(dir.File("a.eps"), box));
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 0);
  EXPECT_EQ(box[2], 144);
  EXPECT_EQ(box[3], 72);
  // At 300 dpi Ghostscript's raster is the image itself.
  std::string log;
  const std::string pnm = dir.File("a.pnm");
  // 144 points at 300 dpi make 600 device pixels, one for each sample, so the raster can be
  // compared exactly. At 72 dpi it would be only 144 by 72.
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r300", "-sDEVICE=pnmraw",
                     "-sOutputFile=" + pnm, dir.File("a.eps")},
                    &log),
            0)
      << log;
  PNM rendered;
  ASSERT_TRUE(ReadPNM(pnm, rendered));
  ASSERT_EQ(rendered.width, 600);
  ASSERT_EQ(rendered.height, 300);
  EXPECT_EQ(rendered.samples, SourceSamples(source));
}

TEST(EPSWriter, CueAndProcessColours) {
  TempDir dir;
  SourceEngine grey(Describe(kImageModeGrayScale, 100, 50, 1, 8, false));
  // The cue lists width, height, bits per sample, colour planes, pad planes, bytes in one plane's
  // row, encoding and label. Grey has 0 pad planes although WriteEPS asks for a pad by default;
  // the CMYK cue below has 4 planes and 1 pad.
  EXPECT_EQ(Line(WriteEPS(dir.File("g.eps"), grey, 2), "%ImageData:"), "%ImageData: 100 50 8 1 0 100 2 \"beginimage\"");
  SourceEngine cmyk(Describe(kImageModeCMYKColor, 10, 5, 4, 8, false, true));
  const std::string c = WriteEPS(dir.File("c.eps"), cmyk, 1);
  EXPECT_EQ(Line(c, "%%DocumentProcessColors:"), "%%DocumentProcessColors: Cyan Magenta Yellow Black");
  EXPECT_EQ(Line(c, "%ImageData:"), "%ImageData: 10 5 8 4 1 10 1 \"beginimage\"");
  SourceEngine rgb(Describe(kImageModeRGBColor, 10, 5, 3, 8, false));
  EXPECT_EQ(Line(WriteEPS(dir.File("r.eps"), rgb, 2), "%%DocumentProcessColors:"), "");
}

TEST(EPSWriter, PhotoshopResourcesAndTheBinaryCount) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeRGBColor, 33, 7, 3, 8, false));
  const std::string path = dir.File("res.eps");
  CPSEPSFImageFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.SetProducer(kRasterProducer);
  // One resource of 1,234 bytes in all: 12 bytes of record and 1,222 of data.
  char* data = reinterpret_cast<char*>(mem::alloc(1222));
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so the
  // resource holds zeros, line feeds and high bytes that handling it as text would damage.
  for (int i = 0; i < 1222; ++i) data[i] = char(i * 7);
  file.NewResource(1060, "", 1222, data, true);
  file.Create(source);
  file.Close();
  const std::string text = Str(ReadAll(path));
  EXPECT_EQ(Line(text, "%BeginPhotoshop:"), "%BeginPhotoshop: 1234");
  // The count is the bytes from the end of the label line to the line feed
  // before "%%EndBinary".
  const std::string begin = Line(text, "%%BeginBinary:");
  const size_t start = text.find("beginimage\n", text.find("%%BeginBinary:")) + 11;
  const size_t end = text.find("\n%%EndBinary");
  EXPECT_EQ(std::stoll(begin.substr(14)), SInt64(end - start));
  EXPECT_EQ(begin.size(), std::string("%%BeginBinary:").size() + 11);
  auto back = OpenEPS(path);
  SInt32 size = 0;
  char* got = back->GetResource(1060, size);
  ASSERT_EQ(size, 1222);
  EXPECT_EQ(std::memcmp(got, data, 1222), 0);
  // GetResource hands back a block of its own that the caller has to free.
  mem::free(got);
}

struct WriteCase {
  const char* name;
  PixelMode mode;
  SInt32 encoding;
  bool pad;
};

class EPSWriterImages : public ::testing::TestWithParam<WriteCase> {};

TEST_P(EPSWriterImages, GhostscriptAndOurReaderSeeTheSource) {
  const WriteCase c = GetParam();
  TempDir dir;
  const SInt32 n = Colours(c.mode);
  SourceEngine source(Describe(c.mode, 45, 19, n, 8, false, c.mode == kImageModeCMYKColor));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File(std::string(c.name) + ".eps");
  WriteEPS(path, source, c.encoding, 72, c.pad);
  auto back = OpenEPS(path);
  // The pad is not a plane of the image: the reader has to report n planes even where the file
  // holds n + 1 blocks for each row.
  ASSERT_EQ(back->planes(), n);
  EXPECT_EQ(Samples(*back), SourceSamples(source));

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  double box[4];
  ASSERT_TRUE(GhostscriptHiResBoundingBox(path, box));
  EXPECT_NEAR(box[0], 0, 0.01);
  EXPECT_NEAR(box[1], 0, 0.01);
  EXPECT_NEAR(box[2], 45, 0.01);
  EXPECT_NEAR(box[3], 19, 0.01);
  PNM rendered;
  // The device has as many channels as the source, so its raster can equal the samples without a
  // colour conversion.
  ASSERT_TRUE(RenderWithGhostscript(path, n == 1 ? "pnmraw" : n == 3 ? "ppmraw" : "pamcmyk32", rendered));
  EXPECT_EQ(rendered.samples, SourceSamples(source));
}

// GoogleTest appends the case names to the test's name, so they have to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Eps, EPSWriterImages,
                         ::testing::Values(WriteCase{"GreyHex", kImageModeGrayScale, 2, true},
                                           WriteCase{"GreyBinary", kImageModeGrayScale, 1, true},
                                           WriteCase{"RGBHexPad", kImageModeRGBColor, 2, true},
                                           WriteCase{"RGBBinary", kImageModeRGBColor, 1, false},
                                           WriteCase{"CMYKHexPad", kImageModeCMYKColor, 2, true},
                                           WriteCase{"CMYKBinaryPad", kImageModeCMYKColor, 1, true}),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

// The header names the file (not its folders), says how the data is
// written in the words the writer uses for its encodings, and credits the
// producer it was given, by default the computer's owner name where the
// system has one.
TEST(EPSWriter, TitleDataAndCreatorLines) {
  TempDir dir;
  SourceEngine grey(Describe(kImageModeGrayScale, 6, 3, 1, 8, false));
  const std::string path = dir.File("a picture.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetDataEncoding(kHexEncoding);
    file.Create(grey);
    file.Close();
  }
  std::string text = Str(ReadAll(path));
  EXPECT_EQ(Line(text, "%%Title:"), "%%Title: a picture.eps");
  EXPECT_EQ(Line(text, "%%DocumentData:"), "%%DocumentData: Ascii");
  // Neither SetProducer nor PostInitCheck was called on this writer, so only the label and its
  // blank remain.
  EXPECT_EQ(Line(text, "%%Creator:"), "%%Creator: ");
  text = WriteEPS(path, grey, kBinaryEncoding);
  EXPECT_EQ(Line(text, "%%DocumentData:"), "%%DocumentData: Binary");
  EXPECT_EQ(Line(text, "%%Creator:"), std::string("%%Creator: ") + kRasterProducer);
  EXPECT_STREQ(CPSEPSFImageFile::GetEncodingString(kJPEGEncoding), "JPEG");

  // The owner name, the system's string -16096.
  const ResFileRefNum saved = CurResFile();
  // AddResource adds to the current resource file, so the system file is made current first and
  // the saved one is restored at the end.
  UseResFile(kSystemResFile);
  static const unsigned char kOwner[] = "\x0a" "Studio Mac";
  // A 'STR ' resource is a Pascal string: a length byte of 10 and the ten characters of "Studio
  // Mac", 11 bytes in all. The literal's closing zero is not copied.
  Handle owner = NewHandle(11);
  std::memcpy(*owner, kOwner, 11);
  AddResource(owner, 'STR ', -16096, nullptr);
  ASSERT_EQ(ResError(), noErr);
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    // No producer is set here, so PostInitCheck has to fetch the owner name, and before Create,
    // which writes the Creator line.
    file.PostInitCheck();
    EXPECT_EQ(file.GetProducer(), "Studio Mac");
    file.Create(grey);
    file.Close();
  }
  // RemoveResource takes the handle out of the resource map before DisposeHandle frees it; the
  // other order would leave the map pointing at freed memory. Removal also keeps the owner name
  // out of later tests.
  RemoveResource(owner);
  DisposeHandle(owner);
  UseResFile(saved);
  EXPECT_EQ(Line(Str(ReadAll(path)), "%%Creator:"), "%%Creator: Studio Mac");
}

TEST(EPSWriter, PadGreyOfWhiteIsWhite) {
  TempDir dir;
  SourceEngine white(Describe(kImageModeRGBColor, 4, 1, 3, 8, false));
  white.value = [](SInt32, SInt32, SInt32) { return static_cast<unsigned char>(255); };
  const std::string text = WriteEPS(dir.File("w.eps"), white, 2);
  const size_t start = text.find("beginimage\n", text.find("%%BeginBinary:")) + 11;
  // The 32 digits are 16 bytes: four pixels in each of the R, G, B and pad blocks. The grey of
  // white is (255 * 16384 + 8192) / 16384 = 255; weights with a smaller sum could give 254 and an
  // E among the digits.
  EXPECT_EQ(text.substr(start, 32), std::string(32, 'F'));  // four blocks of four bytes, grey 255 too
}

TEST(EPSWriter, WhatCannotBeImagedIsRefused) {
  TempDir dir;
  // The rows cover encodings 5 and 6, Lab, 16-bit grey, a one-bit bitmap and interleaved RGB. The
  // last differs from an RGB source that is written elsewhere in these tests only by its size and
  // the interleaving.
  struct Refused {
    PixelMode mode;
    SInt32 planes, depth, encoding;
    bool interleaved;
  } cases[] = {
      {kImageModeRGBColor, 3, 8, 5, false},  {kImageModeRGBColor, 3, 8, 6, false},
      {kImageModeLabColor, 3, 8, 2, false},  {kImageModeGray16, 1, 16, 2, false},
      {kImageModeBitmap, 1, 1, 2, false},    {kImageModeRGBColor, 3, 8, 2, true},
  };
  for (const Refused& r : cases) {
    SourceEngine source(Describe(r.mode, 8, 4, r.planes, r.depth, r.interleaved));
    CPSEPSFImageFile file(TempDir::Spec(dir.File("x.eps")));
    file.SetEmbedProfiles(false);
    file.SetDataEncoding(TDataEncoding(r.encoding));
    try {
      file.Create(source);
      ADD_FAILURE() << "mode " << r.mode << " encoding " << r.encoding << " was written";
    } catch (const CException& e) {
      // Calling rfind with position 0 tests for a prefix, so the refusal has to come from
      // WriteHeader while the rest of the message is free to vary.
      EXPECT_EQ(std::string(e.what()).rfind("WriteHeader:", 0), 0u) << e.what();
    }
  }
}

}  // namespace writer_test
