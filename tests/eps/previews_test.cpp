// Previews: a DOS EPS built at test time around a libtiff-written TIFF, an
// EPSI bitmap, an Illustrator thumbnail, the thumbnail request, and the
// high-resolution preview rendered through Ghostscript and poppler.
#include <dirent.h>
#include <tiffio.h>

#include <cstdlib>
#include <set>

#include "EPSTestSupport.h"
#include "eps/EPSHiResPreview.h"
#include "eps/EPSPreviews.h"
#include "imagefiles/CImageFile.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "toolbox/testing_cg.h"
#include "toolbox/testing_files.h"

using namespace eps_test;

namespace {

// Most significant byte first, the order in which Photoshop resources hold their numbers: Put32 of
// 156 appends 00 00 00 9C.
void Put32(std::string& s, UInt32 v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, UInt32 v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
// The DOS EPS header wants the opposite order from the two helpers above: 30 becomes 1E 00 00 00.
void PutLE32(std::string& s, UInt32 v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A Photoshop path resource: a closed square of four corner knots, in
// fractions of the image.
std::string SquarePath() {
  std::string p;
  std::string rec;
  // Every record is exactly 26 bytes: the selector, the body, then zeros. A knot's body of six
  // 32-bit numbers (24 bytes) fills it without padding, and the six records make 156 bytes.
  auto record = [&](UInt32 selector, const std::string& body) {
    std::string r;
    Put16(r, selector);
    r += body;
    r.resize(26, '\0');
    p += r;
  };
  // The path data open with the fill rule record, selector 6; the subpath and its knots follow.
  record(6, "");
  std::string count;
  // The closed subpath's knot count must equal the number of selector 1 records written below.
  Put16(count, 4);
  record(0, count);
  const double corners[4][2] = {{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}};  // (v, h)
  for (const auto& c : corners) {
    std::string body;
    // A knot holds three points: the control point before it, the anchor and the control point
    // after it. Giving all three the same place makes the sides straight. Each number is 8.24
    // fixed point, vertical first, so 0.25 becomes 4194304 (0x00400000).
    for (int k = 0; k < 3; ++k) {
      Put32(body, UInt32(c[0] * 16777216.0));
      Put32(body, UInt32(c[1] * 16777216.0));
    }
    record(1, body);
  }
  return p;
}

// A red RGB TIFF of 20 x 10 at 144 dpi carrying the path as resource 2000.
std::vector<unsigned char> RedTIFF(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 10);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // TIFFSetField takes variable arguments, so nothing converts the value: a resolution has to be
  // passed as a floating-point number.
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 144.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 144.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // A resource block is the signature, the ID, a padded Pascal name, the data size and the data.
  // The data must be padded to an even length; 156 bytes need no pad.
  std::string resource = "8BIM";
  Put16(resource, 2000);
  resource += std::string(2, '\0');  // empty name and its pad byte
  const std::string square = SquarePath();
  Put32(resource, UInt32(square.size()));
  resource += square;
  TIFFSetField(t, TIFFTAG_PHOTOSHOP, UInt32(resource.size()), resource.data());
  // The row starts as zeros, 20 pixels of three bytes, so setting every third byte to 255 leaves
  // green and blue at 0.
  std::vector<unsigned char> row(60);
  for (int x = 0; x < 20; ++x) row[size_t(x) * 3] = 255;
  for (UInt32 y = 0; y < 10; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
  // The file can be read back only after TIFFClose, which writes out the directory and whatever is
  // still buffered.
  return ReadAll(path);
}

// A DOS EPS: the 30-byte header, the TIFF, then the PostScript.
std::string DOSEPS(const std::vector<unsigned char>& tiff, const std::string& postscript, bool tiffOffsetZero = false) {
  // After the four magic bytes come three offset and length pairs: PostScript, Windows metafile
  // (absent, so zeros) and TIFF. The checksum FF FF means that there is none. Together that is 4 +
  // 24 + 2 = 30 bytes, which is why the TIFF starts at 30 and the PostScript at 30 plus the TIFF's
  // size.
  std::string f = "\xC5\xD0\xD3\xC6";
  PutLE32(f, UInt32(30 + tiff.size()));
  PutLE32(f, UInt32(postscript.size()));
  PutLE32(f, 0);
  PutLE32(f, 0);
  // Only the offset is cleared: the length and the TIFF bytes stay, so a reader that looked at the
  // length alone would still find a preview.
  PutLE32(f, tiffOffsetZero ? 0 : 30);
  PutLE32(f, UInt32(tiff.size()));
  f += "\xFF\xFF";
  f += Str(tiff);
  f += postscript;
  return f;
}

// The 10 x 5 point box has the shape of the 20 x 10 TIFF but not its pixel size, so a width of 10
// shows that the size comes from the PostScript.
const char* kVectorPS = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 5\n%%EndComments\n%%EndProlog\n"
                        "1 0 0 setrgbcolor 0 0 10 5 rectfill\n";

// The file is returned already open; an exception from Open goes straight to the calling test.
std::unique_ptr<CEPSFImageFile> OpenBase(const std::string& path) {
  auto file = std::make_unique<CEPSFImageFile>(TempDir::Spec(path));
  file->Open();
  return file;
}

// The names include "." and "..", and a folder that cannot be opened gives an empty set, so an
// empty result does not mean an empty folder.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The folder where the system makes its temporary files.
std::string TemporaryFolder() {
  CFileSpec spec;
  // The folder is found by making a real temporary file and looking where it landed. The file is
  // deleted again before returning, or it would turn up in the listings the tests compare.
  CImageFile::CreateTempFile(spec);
  const std::string path = spec.GetFullPath();
  std::string posix;
  tbfiles::SpecToPath(spec, &posix);
  std::remove(posix.c_str());
  return posix.substr(0, posix.rfind('/'));
}

}  // namespace

// At 144 dpi the TIFF's 20 x 10 pixels cover 10 x 5 points, the same area as the bounding box.
TEST(EPSPreviews, DOSEPSGivesTheTIFFsPathsResolutionAndThumbnail) {
  TempDir dir;
  const std::vector<unsigned char> tiff = RedTIFF(dir.File("p.tif"));
  const std::string path = dir.File("dos.eps");
  WriteAll(path, Bytes(DOSEPS(tiff, kVectorPS)));
  auto file = OpenBase(path);
  EXPECT_TRUE(file->HasTIFFPreview());
  EXPECT_DOUBLE_EQ(file->GetTIFFPreviewResolution(), 144.0);
  ASSERT_EQ(file->GetClippingPathCount(), 1);
  EXPECT_EQ(file->GetPreviewEngine(), nullptr);  // opened normally: no preview kept
  EXPECT_EQ(file->width(), 10);
  std::string ps;
  // The PostScript must come back without the 30 header bytes and the TIFF in front of it.
  EXPECT_EQ(file->GetPostScriptData(ps), 0);
  EXPECT_EQ(ps, kVectorPS);

  CEncapsulatedPixelEngine* thumbnail = nullptr;
  // The size asked for is a limit, not the result: the 2:1 image fits a 10 x 10 square as 10 x 5.
  // The caller owns the thumbnail, hence the unique_ptr.
  ASSERT_EQ(file->GetThumbnail(10, 10, &thumbnail), 0);
  ASSERT_NE(thumbnail, nullptr);
  std::unique_ptr<CEncapsulatedPixelEngine> owned(thumbnail);
  EXPECT_EQ(thumbnail->width(), 10);
  EXPECT_EQ(thumbnail->height(), 5);
  const std::vector<unsigned char> px = Samples(*thumbnail);
  EXPECT_EQ(px[0], 255);  // red
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  // The second header read did not add the paths again.
  EXPECT_EQ(file->GetClippingPathCount(), 1);
}

// The clipping path lives in the TIFF's Photoshop resource, so with the TIFF ignored the count
// must be 0 while the PostScript still gives the width.
TEST(EPSPreviews, DOSEPSWithoutATIFFOpens) {
  TempDir dir;
  const std::vector<unsigned char> tiff = RedTIFF(dir.File("p.tif"));
  const std::string path = dir.File("dos0.eps");
  WriteAll(path, Bytes(DOSEPS(tiff, kVectorPS, true)));
  auto file = OpenBase(path);
  EXPECT_FALSE(file->HasTIFFPreview());
  EXPECT_EQ(file->GetClippingPathCount(), 0);
  EXPECT_EQ(file->width(), 10);
}

TEST(EPSPreviews, EPSIBitmap) {
  TempDir dir;
  const std::string path = dir.File("epsi.eps");
  WriteAll(path, Bytes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 2\n%%BeginPreview: 8 2 1 2\n% FF\n% 0f\n"
                       "%%EndPreview\n%%EndComments\n"));
  auto file = OpenBase(path);
  EXPECT_EQ(file->GetPreviewKind(), CEPSFImageFile::kEPSIPreview);
  CPixelEngine* preview = file->GetPreviewEngine();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->mode(), kImageModeBitmap);
  // The one-bit preview is asked for as an eight-bit grey tile, so the engine has to expand its
  // bits. CRect takes top, left, bottom, right: 2 rows of 8 columns, each row padded to 16 bytes,
  // 32 in the plane.
  SPixelInfo grey;
  grey.dpi = 72;
  grey.bounds = CRect(0, 0, 2, 8);
  grey.loPlane = grey.hiPlane = 0;
  grey.colBytes = 1;
  grey.rowBytes = 16;
  grey.planeBytes = 32;
  grey.mode = kImageModeGrayScale;
  grey.whiteIsZero = false;
  CTile tile(grey, nullptr);
  preview->GetTile(&tile);
  // A set bit is expected as 255 and the leftmost pixel is the highest bit: 0f is 00001111, four
  // pixels of 0 and then four of 255. The two data lines also mix upper and lower case digits.
  const unsigned char expected[2][8] = {{255, 255, 255, 255, 255, 255, 255, 255}, {0, 0, 0, 0, 255, 255, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(tile.buffer()[y * tile.rowBytes() + x], expected[y][x]) << x << "," << y;
}

TEST(EPSPreviews, IllustratorThumbnail) {
  TempDir dir;
  // Palette: entry i = (i, 255 - i, 7); then "RLE" and 20 runs of 250
  // pixels of index 9, an escaped FD, and nothing more.
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += char(i);
    bytes += char(255 - i);
    bytes += char(7);
  }
  bytes += "RLE";
  // FD escapes a run, FA is its length (250) and 09 the index; 20 runs make 5000 pixels, the 100 x
  // 50 of the thumbnail line.
  for (int k = 0; k < 20; ++k) bytes += "\xFD\xFA\x09";
  std::string hex;
  static const char* digits = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The break also comes before the first byte, so it ends the %%BeginData line. Each line then
    // holds a "%" and up to 64 digits.
    if (i % 32 == 0) hex += "\n%";
    hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
    hex += digits[static_cast<unsigned char>(bytes[i]) & 15];
  }
  // The count is of hex digits, without the line breaks and "%" signs: 768 palette bytes, 3 for
  // "RLE" and 60 of runs are 831 bytes, or 1662 digits.
  const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 50\n%AI7_Thumbnail: 100 50 8\n%%BeginData: " +
                           std::to_string(bytes.size() * 2) + " Hex Bytes" + hex + "\n%%EndData\n%%EndComments\n%%EndProlog\n";
  const std::string path = dir.File("ai.eps");
  WriteAll(path, Bytes(text));
  auto file = OpenBase(path);
  ASSERT_EQ(file->GetPreviewKind(), CEPSFImageFile::kAI7Preview);
  auto* thumbnail = dynamic_cast<CIllustratorIndexedThumbnail*>(file->GetPreviewEngine());
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->width(), 100);
  // 100 x 25 has the 4:1 shape of the 200 x 50 bounding box, although the thumbnail line says 50
  // rows.
  EXPECT_EQ(thumbnail->height(), 25);
  EXPECT_EQ(thumbnail->IndexRowBytes(), 100);
  // The palette is stored entry by entry, three bytes each, so this is the second component of
  // entry 9: 255 - 9 = 246.
  EXPECT_EQ(thumbnail->Palette()[9 * 3 + 1], 246);
  // Not converted when the block's hex count disagrees.
  std::string wrong = text;
  const std::string count = "%%BeginData: " + std::to_string(bytes.size() * 2);
  // Only the number changes, from 1662 to 12. The data stay intact, and the file must still open,
  // just without a preview.
  wrong.replace(wrong.find(count), count.size(), "%%BeginData: 12");
  WriteAll(path, Bytes(wrong));
  EXPECT_EQ(OpenBase(path)->GetPreviewKind(), CEPSFImageFile::kNoPreview);
}

TEST(EPSPreviews, ThumbnailSizeChecks) {
  TempDir dir;
  const std::string path = dir.File("t.eps");
  WriteAll(path, Bytes(kVectorPS));
  auto file = OpenBase(path);
  // The pointer starts as a non-null value that must never be followed, so the null check after
  // the first call proves that GetThumbnail cleared it. The two calls also show that a bad width
  // and a bad height have different error codes.
  CEncapsulatedPixelEngine* out = reinterpret_cast<CEncapsulatedPixelEngine*>(&file);
  EXPECT_EQ(file->GetThumbnail(0, 10, &out), 6);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(file->GetThumbnail(10, -1, &out), 7);
}

// ---- High-resolution preview ----

class HiResPreview : public ::testing::Test {
protected:
  // TMPDIR has to point into the test's own folder before TemporaryFolder asks where temporary
  // files go; otherwise mTemporary would not lie below mTmp, which ExpectNoTemporaryFiles relies
  // on.
  void SetUp() override {
    tbtest::ResetPSConverter();
    mTmp = mDir.File("converter");
    ::mkdir(mTmp.c_str(), 0700);
    const char* old = std::getenv("TMPDIR");
    mOldTmp = old ? old : "";
    ::setenv("TMPDIR", mTmp.c_str(), 1);
    mTemporary = TemporaryFolder();
  }
  void TearDown() override {
    // Limits and a program name set by one test would otherwise carry over into the next.
    tbtest::ResetPSConverter();
    // An unset TMPDIR and an empty one are both remembered as "", and both end up unset.
    if (mOldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", mOldTmp.c_str(), 1);
  }
  std::unique_ptr<CEPSFImageFile> Make(const std::string& text) {
    // Each call overwrites the same hr.eps, so the disk holds only the latest text; the rectangle
    // test renders that file by name.
    const std::string path = mDir.File("hr.eps");
    WriteAll(path, Bytes(text));
    auto file = std::make_unique<CEPSFImageFile>(TempDir::Spec(path));
    file->Open();
    return file;
  }
  // Neither the system's temporary folder nor the converter's holds files.
  void ExpectNoTemporaryFiles(const std::set<std::string>& before) {
    EXPECT_EQ(Entries(mTemporary), before);
    std::set<std::string> left = Entries(mTmp);
    // The system's temporary folder may itself lie in a subfolder of mTmp, which is no leftover,
    // so the first path component below mTmp is taken out. With mTmp "/t/converter" and mTemporary
    // "/t/converter/a/b" that is "a". Without a further slash the length is huge and substr takes
    // the rest.
    left.erase(mTemporary.substr(mTmp.size() + 1, mTemporary.find('/', mTmp.size() + 1) - mTmp.size() - 1));
    EXPECT_EQ(left, (std::set<std::string>{".", ".."}));
  }
  TempDir mDir;
  std::string mTmp, mOldTmp;
  std::string mTemporary;
};

TEST_F(HiResPreview, PageSizesGiveTheBitmapSize) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  // The high-resolution box wins over the plain one and its fractions are dropped: 100.7 x 50.2
  // gives 100 x 50, not 101 x 51. Rows take four bytes a pixel, 612 x 4 = 2448.
  struct Size {
    const char* box;
    SInt32 width, height, rowBytes;
  } sizes[] = {{"%%BoundingBox: 0 0 612 792\n", 612, 792, 2448},
               {"%%BoundingBox: 0 0 101 51\n%%HiResBoundingBox: 0 0 100.7 50.2\n", 100, 50, 400}};
  for (const Size& s : sizes) {
    auto file = Make(std::string("%!PS-Adobe-3.0 EPSF-3.0\n") + s.box + "%%EndComments\n0 0 1 setrgbcolor 0 0 10 10 rectfill\n");
    std::unique_ptr<CPixelEngine> preview(file->BuildHiResPreview(kImageModeRGBColor));
    ASSERT_NE(preview, nullptr) << s.box;
    EXPECT_EQ(preview->width(), s.width);
    EXPECT_EQ(preview->height(), s.height);
    EXPECT_EQ(preview->rowBytes(), s.rowBytes);
  }
}

// Ghostscript is not required here, because null is the expected answer with or without it.
TEST_F(HiResPreview, LabIsRefusedWithoutATemporaryFile) {
  const std::set<std::string> before = Entries(mTemporary);
  auto file = Make(std::string(kVectorPS));
  EXPECT_EQ(file->BuildHiResPreview(kImageModeLabColor), nullptr);
  ExpectNoTemporaryFiles(before);
}

TEST_F(HiResPreview, FailingOrEndlessPostScriptGivesNothingAndLeavesNoFile) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::set<std::string> before = Entries(mTemporary);
  // The second program never ends by itself: it pops what it pushes, so the stack does not
  // overflow, and only the converter's limits can stop it.
  tbtest::SetPSConverterLimits(2, 64 * 1024 * 1024);
  for (const char* body : {"nosuchoperator\n", "{ 1 pop } loop\n", "(%pipe%ls) (r) file\n"}) {
    auto file = Make(std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n") + body);
    EXPECT_EQ(file->BuildHiResPreview(kImageModeRGBColor), nullptr) << body;
    // Checked after every program, so that a leftover file is blamed on the one that made it.
    ExpectNoTemporaryFiles(before);
  }
  // Without Ghostscript every conversion fails.
  tbtest::SetPSConverterProgram(mDir.File("no-such-program"));
  auto file = Make(kVectorPS);
  EXPECT_EQ(file->BuildHiResPreview(kImageModeRGBColor), nullptr);
  ExpectNoTemporaryFiles(before);
}

TEST_F(HiResPreview, RectanglesAsGhostscriptRendersThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string text =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%EndComments\n"
      "1 0 0 setrgbcolor 5 5 10 8 rectfill 0 0 1 setrgbcolor 20 10 15 15 rectfill "
      "0 0.2 0 setrgbcolor 0 25 40 5 rectfill\n";
  auto file = Make(text);
  std::unique_ptr<CPixelEngine> preview(file->BuildHiResPreview(kImageModeRGBColor));
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->width(), 40);
  ASSERT_EQ(preview->height(), 30);
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(mDir.File("hr.eps"), "ppmraw", rendered));
  ASSERT_EQ(rendered.width, 40);
  ASSERT_EQ(rendered.height, 30);
  // Taking the preview's own layout for the tile lets the loop below address samples by the tile's
  // strides, while the opacity map has a row length of its own.
  SPixelInfo info = preview->info();
  CTile tile(info, nullptr);
  preview->GetTile(&tile);
  const unsigned char* alpha = tile.opacityMap();
  ASSERT_NE(alpha, nullptr);
  SInt32 painted = 0;
  for (SInt32 y = 0; y < 30; ++y)
    for (SInt32 x = 0; x < 40; ++x) {
      const unsigned char a = alpha[y * tile.getOpacityMapRowbytes() + x];
      // Ghostscript's raster is packed: three bytes a pixel and no padding after the 40 pixels of
      // a row.
      const unsigned char* gs = &rendered.samples[size_t(y * 40 + x) * 3];
      if (a == 0) {
        // Unpainted: transparent here, white paper in Ghostscript's raster.
        EXPECT_EQ(gs[0] + gs[1] + gs[2], 3 * 255) << x << "," << y;
        continue;
      }
      ++painted;
      EXPECT_EQ(a, 255);
      for (SInt32 c = 0; c < 3; ++c)
        EXPECT_EQ(tile.buffer()[y * tile.rowBytes() + x * tile.colBytes() + c * tile.planeBytes()], gs[c])
            << x << "," << y << " channel " << c;
    }
  // The rectangles lie on whole points and do not overlap (the blue one ends at y = 25, where the
  // green one starts), so no pixel is partly covered and the areas simply add up: 80 + 225 + 200 =
  // 505.
  EXPECT_EQ(painted, 10 * 8 + 15 * 15 + 40 * 5 - 0);
}

// The file holds no preview, so the thumbnail has to come from a rendering. The 40 x 20 page fits
// the 20 x 20 limit as 20 x 10, and the blue fills the whole box, so even the first pixel is blue.
TEST_F(HiResPreview, ThumbnailOfAVectorEPSComesFromItsRendering) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::set<std::string> before = Entries(mTemporary);
  auto file = Make("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n%%EndComments\n"
                   "0 0 1 setrgbcolor 0 0 40 20 rectfill\n");
  CEncapsulatedPixelEngine* out = nullptr;
  ASSERT_EQ(file->GetThumbnail(20, 20, &out), 0);
  ASSERT_NE(out, nullptr);
  std::unique_ptr<CEncapsulatedPixelEngine> thumbnail(out);
  EXPECT_EQ(thumbnail->width(), 20);
  EXPECT_EQ(thumbnail->height(), 10);
  const std::vector<unsigned char> px = Samples(*thumbnail);
  EXPECT_EQ(px[0], 0);  // blue, as Ghostscript paints it
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 255);
  ExpectNoTemporaryFiles(before);
}
