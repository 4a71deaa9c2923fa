// The EPS header scan and the detection tests: hand-made headers whose
// expected values are read off the comments themselves, ImageMagick's EPS
// output against Ghostscript's bounding box.
#include <syslog.h>

#include <algorithm>

#include "EPSTestSupport.h"
#include "foundation/MemoryServices.h"
#include "toolbox/testing.h"

using namespace eps_test;

namespace {

std::unique_ptr<CEPSFImageFile> Scan(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("h.eps");
  WriteAll(path, Bytes(text));
  auto file = std::make_unique<CEPSFImageFile>(TempDir::Spec(path));
  file->Open();
  return file;
}

std::string ThrowText(const TempDir& dir, const std::string& text) {
  try {
    Scan(dir, text);
  } catch (const CException& e) {
    return e.what();
  }
  return "no exception";
}

const char* kHead = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Photoshop Version 7.0\n%%BoundingBox: 0 0 100 50\n";

}  // namespace

TEST(EPSHeader, PhotoshopCueDescribesTheRaster) {
  TempDir dir;
  std::string text = kHead;
  text += "%ImageData: 100 50 8 3 0 100 2 \"beginimage\"\n%%BeginBinary: 10000\nbeginimage\n";
  text += std::string(100 * 50 * 3 * 2, 'A');
  auto file = Scan(dir, text);
  EXPECT_TRUE(file->IsPhotoshopEPSF());
  EXPECT_EQ(file->width(), 100);
  EXPECT_EQ(file->height(), 50);
  EXPECT_EQ(file->mode(), kImageModeRGBColor);
  EXPECT_EQ(file->planes(), 3);
  EXPECT_EQ(file->format(), CPixelInfo::kPlanar);  // channels interleaved by row
  EXPECT_EQ(file->GetDataEncoding(), 2);
  EXPECT_EQ(file->GetStateChannelCount(), 3);
  EXPECT_EQ(file->GetDataStartSignal(), "beginimage");
  EXPECT_EQ(file->GetLengthOfBinaryData(), 10000);
  EXPECT_DOUBLE_EQ(file->dpi(), 72.0);
  EXPECT_EQ(file->GetVersion(), 3 << 16);
  // The data start right after the label line.
  EXPECT_EQ(file->GetDatabaseOffset(), SInt32(text.find("beginimage\n") + 11));
}

TEST(EPSHeader, CueRefusals) {
  TempDir dir;
  const std::string six = std::string(kHead) + "%ImageData: 100 50 8 3 0 100\n%%BeginBinary: 1\nx\n";
  EXPECT_EQ(ThrowText(dir, six), "ParseImageDataCue:didn't get all the numbers");
  const std::string mode5 =
      std::string(kHead) + "%ImageData: 100 50 8 5 0 100 1 \"go\"\n%%BeginBinary: 1\ngo\nxxxx\n";
  EXPECT_EQ(ThrowText(dir, mode5), "ReadHeader:No matching mode in thie EPSF file for image engine");
  EXPECT_EQ(ThrowText(dir, "GIF89a not an eps file"), "ReadHeader:This is not an EPS file");
  // A cue whose data start is never given fails instead of reading from
  // the start of the file.
  const std::string open = std::string(kHead) + "%ImageData: 10 5 8 1 0 10 1 \"go\"\n%%EndComments\n";
  EXPECT_EQ(ThrowText(dir, open), "ReadHeader:the raster data of the ImageData cue has no start");
  // One that ends its header at EndPreview still opens.
  const std::string preview =
      std::string(kHead) + "%ImageData: 10 5 8 1 0 10 1 \"go\"\n%%EndPreview\n" + std::string(50, 'x');
  auto file = Scan(dir, preview);
  EXPECT_EQ(file->width(), 10);
  EXPECT_EQ(file->GetDatabaseOffset(), SInt32(preview.find("%%EndPreview\n") + 13));
}

TEST(EPSHeader, BoundingBoxes) {
  TempDir dir;
  tbtest::CaptureSystemLog(true);
  tbtest::ClearCapturedLog();
  auto file = Scan(dir, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 30 40\n%%BoundingBox: 0 0 612.5 792\n%%EndProlog\n");
  CRect box;
  file->GetBoundingBox(box);
  EXPECT_EQ(box, CRect(0, 0, 40, 612));  // top := bottom value, ..., the old top kept
  const auto& log = tbtest::CapturedLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const tbtest::LogLine& l) {
    return l.priority == LOG_ERR && l.text.find("mEPSHeaderState bounding box scanning failed") != std::string::npos;
  }));
  tbtest::ClearCapturedLog();
  // (atend) leaves the box empty (and no trailer gives one: the file is
  // refused); a later box replaces it.
  WriteAll(dir.File("h.eps"), Bytes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndProlog\n"));
  file = std::make_unique<CEPSFImageFile>(TempDir::Spec(dir.File("h.eps")));
  EXPECT_THROW(file->Open(), CLoggingException);
  file->GetBoundingBox(box);
  EXPECT_EQ(box, CRect(0, 0, 0, 0));
  EXPECT_FALSE(tbtest::CapturedLog().empty());
  WriteAll(dir.File("h.eps"),
           Bytes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%BoundingBox: 0x10 -5 010 8\n%%EndProlog\n"));
  file = std::make_unique<CEPSFImageFile>(TempDir::Spec(dir.File("h.eps")));
  // Right (8) left of left (16): no picture.
  EXPECT_THROW(file->Open(), CLoggingException);
  file->GetBoundingBox(box);
  EXPECT_EQ(box, CRect(-5, 16, 8, 8));  // hexadecimal and octal as %i reads them
  tbtest::CaptureSystemLog(false);
}

// An EPS file needs only its bounding box: one without "%%EndProlog" (or
// with its box in the trailer) is described by the box, as Ghostscript
// crops it; one without any box is refused, never opened as a 1 x 1 image.
TEST(EPSHeader, WithoutEndPrologTheBoundingBoxDescribesTheFile) {
  TempDir dir;
  const std::string minimal =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 25\n%%EndComments\n0 setgray 0 0 40 25 rectfill\nshowpage\n%%EOF\n";
  auto file = Scan(dir, minimal);
  EXPECT_EQ(file->width(), 40);
  EXPECT_EQ(file->height(), 25);
  EXPECT_EQ(file->mode(), kImageModeGrayScale);
  EXPECT_FALSE(file->IsPhotoshopEPSF());

  // The box in the trailer, with and without the prolog's end.
  const std::string trailer = "%%Trailer\n%%BoundingBox: 10 20 40 45\n%%EOF\n";
  const std::string body = "0 setgray 10 20 30 25 rectfill\nshowpage\n";
  for (const std::string& prolog : {std::string(), std::string("%%BeginProlog\n%%EndProlog\n")}) {
    SCOPED_TRACE(prolog);
    file = Scan(dir, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n" + prolog + body + trailer);
    EXPECT_EQ(file->width(), 30);
    EXPECT_EQ(file->height(), 25);
  }

  EXPECT_EQ(ThrowText(dir, "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: nobody\n0 0 moveto\nshowpage\n"),
            "ReadHeader:no usable bounding box (0 x 0 points)");

  // Ghostscript's page, cropped to the box, and the box of the ink the
  // trailer's box encloses.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string path = dir.File("gs.eps");
  WriteAll(path, Bytes(minimal));
  PNM page;
  ASSERT_TRUE(RenderWithGhostscript(path, "pgmraw", page));
  EXPECT_EQ(Scan(dir, minimal)->width(), page.width);
  EXPECT_EQ(Scan(dir, minimal)->height(), page.height);
  const std::string deferred = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n" + body + trailer;
  WriteAll(path, Bytes(deferred));
  SInt32 ink[4];
  ASSERT_TRUE(GhostscriptBoundingBox(path, ink));
  // The bbox device rounds the ink outwards by at most a point a side.
  EXPECT_NEAR(Scan(dir, deferred)->width(), ink[2] - ink[0], 2);
  EXPECT_NEAR(Scan(dir, deferred)->height(), ink[3] - ink[1], 2);
}

TEST(EPSHeader, AnOutsideWritersEPSScansToGhostscriptsBox) {
  // Debian's ImageMagick policy forbids writing EPS, so Ghostscript's own
  // EPS writer makes the file; its bbox device is the judge.
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  TempDir dir;
  const std::string ps = dir.File("in.ps");
  WriteAll(ps, Bytes("%!PS\n1 0 0 setrgbcolor 10 20 moveto 40 0 rlineto 0 25 rlineto -40 0 rlineto fill showpage\n"));
  const std::string path = dir.File("out.eps");
  std::string log;
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=eps2write", "-sOutputFile=" + path, ps},
                    &log),
            0)
      << log;
  auto file = std::make_unique<CEPSFImageFile>(TempDir::Spec(path));
  file->Open();
  SInt32 gsBox[4];
  ASSERT_TRUE(GhostscriptBoundingBox(path, gsBox));
  CRect box;
  file->GetBoundingBox(box);
  // The bbox device rounds the ink outwards by at most a point.
  EXPECT_NEAR(box.left, gsBox[0], 1);
  EXPECT_NEAR(box.top, gsBox[1], 1);
  EXPECT_NEAR(box.right, gsBox[2], 1);
  EXPECT_NEAR(box.bottom, gsBox[3], 1);
  EXPECT_EQ(file->width(), 40);
  EXPECT_EQ(file->height(), 25);
  // The box form ImageMagick writes ("-0 -0 w h") reads as zeros.
  file = Scan(dir, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: -0 -0 30 20\n%%EndProlog\n");
  file->GetBoundingBox(box);
  EXPECT_EQ(box, CRect(0, 0, 20, 30));
  EXPECT_EQ(file->width(), 30);
  EXPECT_EQ(file->height(), 20);
}

TEST(EPSHeader, KeywordsAcrossTheChunkBoundary) {
  TempDir dir;
  // Place "%%BoundingBox:" so that the chunk of 8,192 bytes ends inside it,
  // then a Title whose text is cut by the boundary.
  for (const SInt32 cut : {3, 8}) {
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: me\n";
    const std::string filler = "% " + std::string(70, 'f') + "\n";
    while (text.size() + filler.size() < size_t(8192 - cut)) text += filler;
    text += std::string(size_t(8192 - cut) - text.size(), ' ');
    text += "%%BoundingBox: 1 2 33 44\n%%EndProlog\n";
    auto file = Scan(dir, text);
    CRect box;
    file->GetBoundingBox(box);
    EXPECT_EQ(box, CRect(2, 1, 44, 33)) << cut;
    EXPECT_EQ(file->width(), 32);
    EXPECT_EQ(file->height(), 42);
  }
}

TEST(EPSHeader, CRLFLineEndsPutTheDataAfterTheLineFeed) {
  TempDir dir;
  RasterEPS eps;
  eps.width = 4;
  eps.height = 2;
  eps.blockSize = 4;
  eps.lineEnd = "\r\n";
  eps.data = "\x0a\x01\x02\x03\x04\x05\x06\x07";
  const std::string text = eps.Text();
  const std::string path = dir.File("crlf.eps");
  WriteAll(path, Bytes(text));
  auto file = OpenEPS(path);
  EXPECT_EQ(file->GetDatabaseOffset(), SInt32(text.find("beginimage\r\n") + 12));
  EXPECT_EQ(Samples(*file), Bytes(eps.data));
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, "pnmraw", rendered));
  EXPECT_EQ(rendered.samples, Bytes(eps.data));
}

TEST(EPSHeader, PhotoshopResourcesKeepTheDeclaredCount) {
  TempDir dir;
  // One resource: '8BIM', id 1005, empty name (+ pad), size 4, data.
  const std::string hex = "3842494D03ED000000000004DEADBEEF";
  std::string text = kHead;
  text += "%BeginPhotoshop: 16\n% " + hex + "\n% 3842494D07D0\n%EndPhotoshop\n";
  text += "%ImageData: 2 2 8 1 0 2 1 \"go\"\n%%BeginBinary: 4\ngo\nabcd\n";
  auto file = Scan(dir, text);
  SInt32 size = 0;
  char* data = file->GetResource(1005, size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, size_t(size)), "\xDE\xAD\xBE\xEF");
  mem::free(data);
  EXPECT_FALSE(file->ResourceExists(2000));  // the bytes beyond the count are dropped

  text = kHead;
  text += "%BeginPhotoshop: 16\n% 3842494E03ED000000000004DEADBEEF\n%EndPhotoshop\n";
  text += "%ImageData: 2 2 8 1 0 2 1 \"go\"\n%%BeginBinary: 4\ngo\nabcd\n";
  EXPECT_EQ(ThrowText(dir, text), "ReadHeader:bad resource");
  text = kHead;
  text += "%BeginPhotoshop: 0\n% 3842\n";
  EXPECT_EQ(ThrowText(dir, text), "ReadPShopResourceScanline:Called when no mPhotoShopResource");
}

TEST(EPSHeader, DocumentListsAndComments) {
  TempDir dir;
  auto file = Scan(dir,
                   "%!PS-Adobe-3.0 EPSF-2.1\n%%+ before any list\n%%Title: My (picture)\n%%For: someone\n"
                   "%%DocumentFonts: Times-Roman\n%%+ Helvetica\n%%DocumentProcSets: Adobe_Illustrator\n"
                   "%%Pages: 3\n%%LanguageLevel: 2\n%%CropBox: 1.5 2 3 4\n%%BoundingBox: 0 0 10 10\n%%EndProlog\n"
                   "%%DocumentFonts: NotRead\n");
  std::string s;
  file->GetIndexedFont(0, s);
  EXPECT_EQ(s, "Times-Roman");
  file->GetIndexedFont(1, s);
  EXPECT_EQ(s, "Helvetica");
  file->GetIndexedFont(2, s);
  EXPECT_EQ(s, "");
  file->GetIndexedProcSet(0, s);
  EXPECT_EQ(s, "Adobe_Illustrator");
  EXPECT_EQ(file->GetListSize(CEPSFImageFile::kFonts), 2);
  EXPECT_EQ(file->GetTitle(), "My (picture)");
  EXPECT_EQ(file->GetHeaderState()->mFor, "someone");
  EXPECT_EQ(file->GetHeaderState()->mPages, 3);
  EXPECT_EQ(file->GetHeaderState()->mLanguageLevel, 2);
  EXPECT_EQ(file->GetVersion(), (2 << 16) | 1);
  CRect crop;
  file->GetCropBox(crop);
  EXPECT_EQ(crop, CRect(2, 1.5, 4, 3));
  EXPECT_FALSE(file->IsPhotoshopEPSF());
  EXPECT_EQ(file->mode(), kImageModeGrayScale);
  EXPECT_EQ(file->width(), 10);
}

TEST(EPSHeader, BadInputEndsCleanly) {
  TempDir dir;
  // A line far longer than a chunk in every phase: the scan ends.
  const std::string longLine(40000, 'A');
  EXPECT_NO_THROW(Scan(dir, std::string(kHead) + "%BeginPhotoshop: 14\n% 3842494D03ED000000000002ABCD" +
                               std::string(40000, 'Z') + "\n"));
  EXPECT_NO_THROW(Scan(dir, std::string(kHead) + "%%BeginICCProfile\n%" + longLine + "\n"));
  EXPECT_NO_THROW(Scan(dir, std::string(kHead) + "%ImageData: 1 1 8 1 0 1 1 \"x\"\n%%BeginBinary: 1\n" + longLine));
  EXPECT_EQ(ThrowText(dir, std::string(kHead) + "%%" + std::string(200, 'K') + "\n"),
            "ParseHeaderChunk:localbuffer overflow [0]");
  // A comment's text longer than its buffer is cut, not overrun.
  auto file = Scan(dir, "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: " + std::string(5000, 'T') + "\n%%BoundingBox: 0 0 1 1\n%%EndProlog\n");
  EXPECT_EQ(file->GetTitle(), std::string(120, 'T'));
  // A resource block larger than the file could hold is refused before
  // anything is allocated.
  EXPECT_THROW(Scan(dir, std::string(kHead) + "%BeginPhotoshop: 2000000000\n"), CException);
  // DOS headers pointing outside the file.
  std::string dos(30, '\0');
  dos[0] = char(0xC5), dos[1] = char(0xD0), dos[2] = char(0xD3), dos[3] = char(0xC6);
  dos[4] = char(0xFF), dos[5] = char(0xFF), dos[6] = char(0xFF), dos[7] = char(0x7F);
  EXPECT_THROW(Scan(dir, dos), CException);
}

// ---- Detection ----

TEST(EPSDetection, IsEPSFFileAndContentTypes) {
  TempDir dir;
  struct Probe {
    std::string text;
    bool eps;
    SInt32 content;
  } probes[] = {
      {"%!P", false, 0},
      {"%!ps-adobe-3.0", false, 0},
      {"%!PS-Adobe-3.0 EPSF-3.0\n", true, 0},
      {std::string("\xC5\xD0\xD3\xC6", 4), true, 0},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 1 3 0 2 1 \"a\"\n", true, 1},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 8 3 0 10 1 \"a\"\n", true, 4},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 8 2 0 10 1 \"a\"\n", true, 6},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 8 4 0 10 1 \"a\"\n", true, 5},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 8 1 0 10 1 \"a\"\n", true, 2},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 8 3 0 10 \"a\"\n", true, 0},
      {"%!PS-Adobe-3.0\n%ImageData: 10 10 8 9 0 10 1 \"a\"\n", true, 0},
  };
  for (const Probe& p : probes) {
    const std::string path = dir.File("d.eps");
    WriteAll(path, Bytes(p.text));
    EXPECT_EQ(CPSEPSFImageFile::IsEPSFFile(TempDir::Spec(path)), p.eps) << p.text;
    EXPECT_EQ(CPSEPSFImageFile::GetEPSFContentType(TempDir::Spec(path)), p.content) << p.text;
  }
  EXPECT_FALSE(CPSEPSFImageFile::IsEPSFFile(TempDir::Spec(dir.File("missing.eps"))));
  EXPECT_EQ(CPSEPSFImageFile::GetEPSFContentType(TempDir::Spec(dir.File("missing.eps"))), 0);
}

TEST(EPSDetection, IsEPSFRasterFile) {
  TempDir dir;
  const std::string path = dir.File("r.eps");
  bool raster = true;
  auto probe = [&](const std::string& text) {
    WriteAll(path, Bytes(text));
    raster = true;
    return CPSEPSFImageFile::IsEPSFRasterFile(TempDir::Spec(path), raster);
  };
  EXPECT_EQ(probe(std::string(3000, ' ') + "%!PS\n%ImageData: 1"), 5);
  EXPECT_FALSE(raster);
  EXPECT_EQ(probe("%!PS-Adobe\n%ImageData: 1 1 8 1 0 1 1 \"x\"\n"), 0);
  EXPECT_TRUE(raster);
  EXPECT_EQ(probe("%ImageData before %!PS-Adobe\n"), 0);
  EXPECT_FALSE(raster);
  // Far beyond the first chunk, and straddling two chunks of 16,384 bytes.
  for (const size_t at : {size_t(40000), size_t(16384 - 4), size_t(16384 - 5 + 16374)}) {
    std::string text = "%!PS-Adobe-3.0\n";
    text += std::string(at - text.size(), 'x');
    text += "%ImageData: 1 1 8 1 0 1 1 \"x\"\n";
    EXPECT_EQ(probe(text), 0);
    EXPECT_TRUE(raster) << at;
  }
  EXPECT_EQ(probe(""), 4);
  EXPECT_EQ(CPSEPSFImageFile::IsEPSFRasterFile(TempDir::Spec(dir.File("missing.eps")), raster), 6);
}

TEST(EPSDetection, OutputResolution) {
  TempDir dir;
  RasterEPS eps;
  eps.width = 4;
  eps.height = 2;
  eps.blockSize = 4;
  eps.data = "abcdefgh";
  const std::string path = dir.File("res.eps");
  std::string text = eps.Text();
  text.replace(text.find("0 0 4 2\n"), 8, "0 0 2 1\n");  // 144 dpi
  WriteAll(path, Bytes(text));
  auto file = OpenEPS(path);
  EXPECT_DOUBLE_EQ(file->GetOutputXResolution(), 144.0);
  file->SetOutputXResolution(0.5);
  EXPECT_DOUBLE_EQ(file->GetOutputXResolution(), 144.0);
  file->SetOutputXResolution(300);
  EXPECT_DOUBLE_EQ(file->GetOutputXResolution(), 300.0);
  EXPECT_DOUBLE_EQ(file->GetOutputYResolution(), 144.0);
  try {
    LDataStream s(LStream::kBigEndian);
    file->SetPreferences(s);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CPSEPSFImageFile::SetPreferences needs to be overridden.");
    EXPECT_EQ(e.error(), -1);
  }
}

TEST(EPSHeader, ICCProfileBlockBecomesTheColourTransform) {
  const std::string profilePath = "/usr/share/color/icc/ghostscript/default_rgb.icc";
  const std::vector<unsigned char> profile = ReadAll(profilePath);
  KELVANE_REQUIRE_TOOL(!profile.empty(), "Ghostscript's ICC profiles");
  std::string hex;
  static const char* digits = "0123456789ABCDEF";
  for (size_t i = 0; i < profile.size(); ++i) {
    if (i % 32 == 0) hex += (i ? "\n% " : "% ");
    hex += digits[profile[i] >> 4];
    hex += digits[profile[i] & 15];
  }
  TempDir dir;
  std::string text = kHead;
  text += "%%BeginICCProfile: (Photoshop Profile) -1 Hex\n" + hex + "\n%%EndICCProfile\n";
  text += "%ImageData: 2 1 8 3 0 2 1 \"go\"\n%%BeginBinary: 6\ngo\nabcdef\n";
  auto file = Scan(dir, text);
  EXPECT_EQ(Bytes(file->GetICCProfileBytes()), profile);
  EXPECT_NE(file->GetCMM(), nullptr);
}
