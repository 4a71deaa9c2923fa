// Raster EPS files the writer makes with its own creator line (none, or
// the computer's owner name) read back through the raster reader as the
// image that was written, with and without a PC preview in front; a file
// whose raster the reader cannot place is refused instead of read as an
// image of zeros.
#include "EPSTestSupport.h"
#include "pixels/CEncapsulatedPixelEngine.h"

using namespace eps_test;
using imagefiles_test::Describe;
using imagefiles_test::SourceEngine;

struct OwnCase {
  const char* name;
  PixelMode mode;
  SInt32 encoding;
  const char* producer;
  TPreviewType preview;
};

namespace {

SInt32 OwnColours(PixelMode m) { return m == kImageModeGrayScale ? 1 : m == kImageModeRGBColor ? 3 : 4; }

// The samples the source holds, interleaved by pixel, rows from the top.
std::vector<unsigned char> OwnSourceSamples(SInt32 w, SInt32 h, SInt32 planes) {
  std::vector<unsigned char> out;
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 p = 0; p < planes; ++p) out.push_back(Sample(x, y, p));
  return out;
}

}  // namespace

class OwnRasterEPS : public ::testing::TestWithParam<OwnCase> {};

TEST_P(OwnRasterEPS, ReadsBackAsWritten) {
  const OwnCase c = GetParam();
  TempDir dir;
  const SInt32 n = OwnColours(c.mode), w = 37, h = 11;
  SourceEngine source(Describe(c.mode, w, h, n, 8, false, c.mode == kImageModeCMYKColor));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File(std::string(c.name) + ".eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(c.producer);
    file.SetDataEncoding(TDataEncoding(c.encoding));
    file.SetPreviewType(c.preview);
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  ASSERT_NE(text.find(std::string("%%Creator: ") + c.producer + "\n"), std::string::npos);
  auto back = OpenEPS(path);
  ASSERT_EQ(back->width(), w);
  ASSERT_EQ(back->height(), h);
  ASSERT_EQ(back->planes(), n);
  EXPECT_EQ(back->mode(), c.mode);
  EXPECT_EQ(Samples(*back), OwnSourceSamples(w, h, n));
}

INSTANTIATE_TEST_SUITE_P(
    Eps, OwnRasterEPS,
    ::testing::Values(OwnCase{"GreyHexNoCreator", kImageModeGrayScale, 2, "", 0},
                      OwnCase{"RGBBinaryOwner", kImageModeRGBColor, 1, "Studio Mac", 0},
                      OwnCase{"CMYKHexOwner", kImageModeCMYKColor, 2, "Studio Mac", 0},
                      OwnCase{"RGBHexNoCreatorPCPreview", kImageModeRGBColor, 2, "", kPCPreview8Bit},
                      OwnCase{"GreyBinaryOwnerPCPreview", kImageModeGrayScale, 1, "Studio Mac", kPCPreview1Bit},
                      // A file of the image editor's reads as before.
                      OwnCase{"RGBHexEditor", kImageModeRGBColor, 2, kRasterProducer, 0}),
    [](const ::testing::TestParamInfo<OwnCase>& i) { return std::string(i.param.name); });

// Files the raster reader cannot place refuse to open: no raster cue at
// all, or a cue whose data has no start, under any creator.
TEST(OwnRasterEPSRefusals, FilesWithoutAPlaceableRasterDoNotOpen) {
  struct Refused {
    const char* name;
    std::string text;
  };
  RasterEPS cut;
  cut.width = 4;
  cut.height = 3;
  cut.blockSize = 4;
  cut.data = std::string(12, '\x40');
  cut.beginBinary = false;
  cut.photoshopCreator = false;
  // No comment says where the data start, and no line calls the label.
  auto withoutStart = [](std::string text) {
    const size_t call = text.find("\nbeginimage\n");
    return call == std::string::npos ? text : text.erase(call + 1, 11);
  };
  const std::string cutText = withoutStart(cut.Text());
  cut.photoshopCreator = true;
  const Refused cases[] = {
      {"vector", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Studio Mac\n%%BoundingBox: 0 0 128 96\n%%EndComments\n"
                 "%%BeginProlog\n%%EndProlog\n0 0 128 96 rectfill\nshowpage\n"},
      {"vector of the editor", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n"
                               "%%BoundingBox: 0 0 128 96\n%%EndComments\n0 0 128 96 rectfill\nshowpage\n"},
      {"cue after PostScript", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Studio Mac\n%%BoundingBox: 0 0 4 3\n"
                               "%%EndComments\n%%BeginProlog\n%%EndProlog\n0 0 4 3 rectfill\n"
                               "%ImageData: 4 3 8 1 0 4 1 \"beginimage\"\n%%BeginBinary: 12\nbeginimage\n"
                               "@@@@@@@@@@@@\n%%EndBinary\n"},
      {"cue without a data start", cutText},
      {"cue without a data start, editor", withoutStart(cut.Text())},
  };
  TempDir dir;
  for (const Refused& r : cases) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.File("refused.eps");
    WriteAll(path, Bytes(r.text));
    CPSEPSFImageFile file(TempDir::Spec(path));
    EXPECT_THROW(file.Open(), CException);
  }
}

// A vector EPS is still described by its bounding box for the previews:
// only the raster reader refuses it.
TEST(OwnRasterEPSRefusals, TheHeaderReaderStillDescribesAVectorFile) {
  TempDir dir;
  const std::string path = dir.File("vector.eps");
  WriteAll(path, Bytes("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Studio Mac\n%%BoundingBox: 0 0 128 96\n%%EndComments\n"
                       "%%BeginProlog\n%%EndProlog\n0 0 128 96 rectfill\nshowpage\n"));
  CEPSFImageFile file(TempDir::Spec(path));
  file.Open();
  EXPECT_EQ(file.width(), 128);
  EXPECT_EQ(file.height(), 96);
}

// A file that does not name the image editor, whose header comments run
// on past the first piece the header scan reads: the cue after its prolog
// comments is found there, and its raster read.
TEST(OwnRasterEPSHeader, TheCueIsFoundPastThePieceScanned) {
  RasterEPS raster;
  raster.width = 4;
  raster.height = 3;
  raster.blockSize = 4;
  raster.photoshopCreator = false;
  for (int i = 0; i < 12; ++i) raster.data += char(i * 20 + 1);
  const std::string text = raster.Text();
  std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Studio Mac\n%%BoundingBox: 0 0 4 3\n%%EndComments\n"
                     "%%BeginProlog\n";
  // Comment lines up to a few bytes before the end of the first 8,192.
  const std::string end = "%%EndProlog\n";
  while (head.size() + 40 + end.size() < 8192 - 3) head += "% a comment line of the prolog, forty.\n";
  head += std::string(8192 - 3 - end.size() - head.size() - 1, '%') + "\n";
  head += end;
  ASSERT_EQ(head.size(), size_t(8192 - 3));
  head += "%%BeginSetup\n%%EndSetup\n";
  TempDir dir;
  const std::string path = dir.File("long.eps");
  WriteAll(path, Bytes(head + text.substr(text.find("%ImageData:"))));
  auto back = OpenEPS(path);
  ASSERT_EQ(back->width(), 4);
  EXPECT_EQ(Samples(*back), std::vector<unsigned char>(raster.data.begin(), raster.data.end()));
}

// A thumbnail taken from an opened file reads the header again for its
// previews only: the raster read before stays as it was (for the image
// editor's files as for any other).
TEST(OwnRasterEPSThumbnail, TilesAfterAThumbnailAreTheImage) {
  TempDir dir;
  const SInt32 w = 20, h = 9;
  SourceEngine source(Describe(kImageModeRGBColor, w, h, 3, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File("thumbnail.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetDataEncoding(kHexEncoding);
    file.SetPreviewType(kPCPreview8Bit);
    file.Create(source);
    file.Close();
  }
  auto back = OpenEPS(path);
  CEncapsulatedPixelEngine* thumbnail = nullptr;
  ASSERT_EQ(back->GetThumbnail(8, 8, &thumbnail), 0);
  std::unique_ptr<CEncapsulatedPixelEngine> owned(thumbnail);
  EXPECT_EQ(Samples(*back), OwnSourceSamples(w, h, 3));
}
