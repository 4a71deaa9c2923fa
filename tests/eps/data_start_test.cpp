// Where the raster data of an "%ImageData" cue begin: after a
// "%%BeginBinary" comment, the next line; without one (every hex file of
// some writers, binary files written without it), the line that holds the
// cue's quoted label alone, where a PostScript interpreter calls the
// procedure that reads the data.  Grey, RGB and CMYK files in binary and hex
// data, with LF, CR and CR LF line ends, a label of another name with lines
// that are not the call before it, and a DOS EPS header in front, read as
// the source samples and as Ghostscript draws the same file.  A cue whose
// label line is not in the file is refused, never read from another place.
#include "EPSTestSupport.h"

using namespace eps_test;

namespace {

constexpr SInt32 kStartW = 29, kStartH = 13;

SInt32 StartChannels(SInt32 mode) { return mode == 1 ? 1 : mode == 4 ? 4 : 3; }

// The samples interleaved by pixel (as Samples() gives them); sharp steps
// every few pixels, so that data read a byte or a row off cannot pass.
unsigned char StartSample(SInt32 x, SInt32 y, SInt32 c) {
  return static_cast<unsigned char>(((x / 3) * 37 + (y / 2) * 91 + c * 53 + ((x + y) % 5) * 17) & 0xFF);
}

std::vector<unsigned char> StartSource(SInt32 mode) {
  std::vector<unsigned char> out;
  for (SInt32 y = 0; y < kStartH; ++y)
    for (SInt32 x = 0; x < kStartW; ++x)
      for (SInt32 p = 0; p < StartChannels(mode); ++p) out.push_back(StartSample(x, y, p));
  return out;
}

// The data in file order, each row holding the channels' rows one after
// the other (a block size of the width).
std::string StartData(SInt32 mode, SInt32 encoding, const std::string& lineEnd) {
  std::string bytes;
  for (SInt32 y = 0; y < kStartH; ++y)
    for (SInt32 p = 0; p < StartChannels(mode); ++p)
      for (SInt32 x = 0; x < kStartW; ++x) bytes += char(StartSample(x, y, p));
  if (encoding == 1) return bytes;
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
    hex += digits[static_cast<unsigned char>(bytes[i]) & 15];
    if (i % 32 == 31) hex += lineEnd;
  }
  return hex;
}

// A DOS EPS header in front of the PostScript, which a few bytes of
// another section follow.
std::string WithDOSHeader(const std::string& postscript) {
  auto le32 = [](std::string& s, UInt32 v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  std::string f = "\xC5\xD0\xD3\xC6";
  le32(f, 30);
  le32(f, UInt32(postscript.size()));
  le32(f, 0);
  le32(f, 0);
  le32(f, 0);
  le32(f, 0);
  f += "\xFF\xFF";
  return f + postscript + std::string(16, '\x01');
}

struct StartCase {
  const char* name;
  SInt32 mode;
  SInt32 encoding;
  bool beginBinary;
  const char* lineEnd;
  bool otherLabel;
  bool dos;
};

RasterEPS StartFile(const StartCase& c) {
  RasterEPS eps;
  eps.width = kStartW;
  eps.height = kStartH;
  eps.mode = c.mode;
  eps.blockSize = kStartW;
  eps.encoding = c.encoding;
  eps.beginBinary = c.beginBinary;
  eps.lineEnd = c.lineEnd;
  eps.data = StartData(c.mode, c.encoding, c.lineEnd);
  if (c.otherLabel) {
    // Lines that name the label without being its call alone.
    eps.label = "readraster";
    const std::string e = c.lineEnd;
    eps.extraPostScript = "/readrasterdone false def" + e + "% readraster" + e + "(readraster) pop" + e +
                          "  /readraster2 { } def" + e;
  }
  return eps;
}

}  // namespace

class RasterDataStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(RasterDataStart, TheDataAreReadWhereTheCueSaysTheyBegin) {
  const StartCase c = GetParam();
  TempDir dir;
  const RasterEPS eps = StartFile(c);
  const std::string text = eps.Text();
  ASSERT_EQ(text.find("%%BeginBinary") != std::string::npos, c.beginBinary);
  const std::string path = dir.File(std::string(c.name) + ".eps");
  WriteAll(path, Bytes(c.dos ? WithDOSHeader(text) : text));
  auto file = OpenEPS(path);
  ASSERT_EQ(file->width(), kStartW);
  ASSERT_EQ(file->height(), kStartH);
  ASSERT_EQ(file->planes(), StartChannels(c.mode));
  EXPECT_DOUBLE_EQ(file->dpi(), 72);
  EXPECT_EQ(Samples(*file), StartSource(c.mode));

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, c.mode == 1 ? "pnmraw" : c.mode == 4 ? "pamcmyk32" : "ppmraw", rendered));
  ASSERT_EQ(rendered.width, kStartW);
  ASSERT_EQ(rendered.height, kStartH);
  EXPECT_EQ(Samples(*file), rendered.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Eps, RasterDataStart,
    ::testing::Values(StartCase{"GreyHex", 1, 2, false, "\n", false, false},
                      StartCase{"RGBHex", 3, 2, false, "\n", false, false},
                      StartCase{"CMYKHex", 4, 2, false, "\n", false, false},
                      StartCase{"GreyBinary", 1, 1, false, "\n", false, false},
                      StartCase{"RGBBinary", 3, 1, false, "\n", false, false},
                      StartCase{"CMYKBinary", 4, 1, false, "\n", false, false},
                      StartCase{"RGBHexCR", 3, 2, false, "\r", false, false},
                      StartCase{"RGBHexCRLF", 3, 2, false, "\r\n", false, false},
                      StartCase{"RGBBinaryCR", 3, 1, false, "\r", false, false},
                      StartCase{"CMYKBinaryCRLF", 4, 1, false, "\r\n", false, false},
                      StartCase{"RGBHexOtherLabel", 3, 2, false, "\n", true, false},
                      StartCase{"GreyBinaryOtherLabelCRLF", 1, 1, false, "\r\n", true, false},
                      StartCase{"RGBBinaryDOSHeader", 3, 1, false, "\n", false, true},
                      StartCase{"GreyHexDOSHeaderCRLF", 1, 2, false, "\r\n", false, true},
                      // With the comment, as before.
                      StartCase{"RGBHexBeginBinary", 3, 2, true, "\n", false, false},
                      StartCase{"RGBBinaryBeginBinaryCRLF", 3, 1, true, "\r\n", false, false}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// A label line that is not in the file, or only inside other lines: the
// data have no start, and the file is refused.
TEST(RasterDataStartRefusals, ACueWhoseLabelLineIsNotInTheFileIsRefused) {
  const StartCase base{"refused", 3, 2, false, "\n", false, false};
  const RasterEPS eps = StartFile(base);
  const std::string text = eps.Text();
  const size_t call = text.find("\nbeginimage\n");
  ASSERT_NE(call, std::string::npos);
  auto replaced = [&](const std::string& line) {
    return text.substr(0, call + 1) + line + text.substr(call + 1 + std::string("beginimage\n").size());
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no label line", replaced("")},
      {"the label in a comment", replaced("% beginimage\n")},
      {"the label with more on its line", replaced("beginimage pop\n")},
      {"the label in a longer name", replaced("beginimages\n")},
      {"a cue whose label has no closing quote",
       [&] {
         std::string t = text;
         const size_t q = t.find("\"beginimage\"");
         return t.replace(q, 12, "\"beginimage");
       }()},
  };
  TempDir dir;
  for (const auto& r : cases) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.File("refused.eps");
    WriteAll(path, Bytes(r.text));
    CPSEPSFImageFile file(TempDir::Spec(path));
    try {
      file.Open();
      ADD_FAILURE() << "opened";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "ReadHeader:the raster data of the ImageData cue has no start");
    }
  }
}

// The scan reads the file in pieces of 8,192 bytes: a label line cut by
// the end of one piece is read whole with the next; the rest of a line
// longer than a piece, in the next piece, is no line of its own, even where
// it reads like the label.
TEST(RasterDataStartRefusals, LinesAcrossThePiecesOfTheScanAreReadWhole) {
  TempDir dir;
  for (SInt32 shift = -6; shift <= 6; ++shift) {
    SCOPED_TRACE(shift);
    RasterEPS eps = StartFile(StartCase{"pieces", 1, 1, false, "\n", false, false});
    const std::string head = eps.Text();
    const size_t before = head.find("\nbeginimage\n") + 1;
    // Padding lines put the label line across the 8,192nd byte.
    const size_t target = size_t(8192 - 5 + shift);
    std::string pad;
    while (before + pad.size() + 40 < target) pad += "% a comment line of padding, forty.\n";
    pad += std::string(target - before - pad.size() - 1, '%') + "\n";
    eps.extraPostScript = pad;
    ASSERT_EQ(eps.Text().find("\nbeginimage\n") + 1, target);
    WriteAll(dir.File("label.eps"), Bytes(eps.Text()));
    EXPECT_EQ(Samples(*OpenEPS(dir.File("label.eps"))), StartSource(1));
  }
  // A line of PostScript and a comment line, each longer than a piece; the
  // comment's second piece holds the label alone.
  RasterEPS eps = StartFile(StartCase{"pieces", 1, 1, false, "\n", false, false});
  eps.extraPostScript = "(" + std::string(9000, 'x') + ") pop\n% " + std::string(8190, 'x') + "beginimage\n";
  WriteAll(dir.File("long.eps"), Bytes(eps.Text()));
  EXPECT_EQ(Samples(*OpenEPS(dir.File("long.eps"))), StartSource(1));
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(dir.File("long.eps"), "pnmraw", rendered));
  EXPECT_EQ(rendered.samples, StartSource(1));
}
