// The writer's preview cache: which source rows and columns a preview
// keeps (worked out by hand from the 16.16 steps), and the DOS EPS files
// the writer makes with a TIFF preview, judged by libtiff, Ghostscript and
// our reader.
#include <tiffio.h>

#include "EPSTestSupport.h"

namespace previewcache_test {

using namespace eps_test;
using imagefiles_test::Describe;
using imagefiles_test::SourceEngine;

namespace {

UInt32 LE32(const std::string& s, size_t at) {
  return UInt32(static_cast<unsigned char>(s[at])) | (UInt32(static_cast<unsigned char>(s[at + 1])) << 8) |
         (UInt32(static_cast<unsigned char>(s[at + 2])) << 16) | (UInt32(static_cast<unsigned char>(s[at + 3])) << 24);
}

// Feeds a grey source whose sample at (x, y) is (y * 7 + x) & 255 and
// answers the cached rows.
std::vector<std::vector<unsigned char>> Cached(SInt32 w, SInt32 h, double dpi, CImagePreviewCache& cache) {
  cache.Init();
  std::vector<unsigned char> row(static_cast<size_t>(w));
  for (SInt32 y = 0; y < h; ++y) {
    for (SInt32 x = 0; x < w; ++x) row[size_t(x)] = static_cast<unsigned char>((y * 7 + x) & 255);
    cache.WriteLine(row.data(), w);
  }
  (void)dpi;
  std::vector<std::vector<unsigned char>> out;
  std::vector<unsigned char> r(static_cast<size_t>(cache.rowBytes()));
  for (SInt32 y = 0; y < cache.height(); ++y) {
    EXPECT_EQ(cache.ReadLines(r.data(), cache.rowBytes(), y, y), 0);
    out.emplace_back(r.begin(), r.begin() + cache.width());
  }
  return out;
}

}  // namespace

TEST(PreviewCache, ThreeHundredDpiKeepsEveryFourthRowOrSo) {
  CImagePreviewCache cache(kImageModeGrayScale, 1000, 500, 8, 300, 300, kPCPreview8Bit);
  EXPECT_EQ(cache.XStep(), 15728);
  EXPECT_EQ(cache.width(), 240);
  EXPECT_EQ(cache.height(), 120);
  const auto rows = Cached(1000, 500, 300, cache);
  ASSERT_EQ(rows.size(), 120u);
  const SInt32 kept[] = {0, 4, 8, 12, 16, 20, 25};
  for (SInt32 p = 0; p < 7; ++p) EXPECT_EQ(rows[size_t(p)][0], (kept[p] * 7) & 255) << p;
  // Column c shows source column (c x (2^24 / 15728) x 256 + 0x8000) >> 16.
  for (const SInt32 c : {1, 100, 239}) {
    const SInt32 sx = SInt32((SInt64(c) * (16777216 / 15728) * 256 + 0x8000) >> 16);
    EXPECT_EQ(rows[0][size_t(c)], sx & 255) << c;
  }
  EXPECT_EQ(CImagePreviewCache(kImageModeRGBColor, 1000, 500, 8, 300, 300, 1).rowBytes(), (4 * 240 + 31) & ~31);
}

TEST(PreviewCache, SeventyTwoDpiKeepsEverythingAndLowerRepeats) {
  CImagePreviewCache same(kImageModeGrayScale, 50, 20, 8, 72, 72, kPCPreview8Bit);
  const auto rows = Cached(50, 20, 72, same);
  ASSERT_EQ(rows.size(), 20u);
  for (SInt32 y = 0; y < 20; ++y)
    for (SInt32 x = 0; x < 50; ++x) EXPECT_EQ(rows[size_t(y)][size_t(x)], (y * 7 + x) & 255);
  // 36 dpi: every source row twice, and the last column inside the row.
  CImagePreviewCache low(kImageModeGrayScale, 100, 10, 8, 36, 36, kPCPreview8Bit);
  EXPECT_EQ(low.width(), 200);
  const auto big = Cached(100, 10, 36, low);
  ASSERT_EQ(big.size(), 20u);
  for (SInt32 y = 0; y < 20; ++y) EXPECT_EQ(big[size_t(y)][0], ((y / 2) * 7) & 255) << y;
  EXPECT_EQ(big[0][199], 99);
  EXPECT_THROW(CImagePreviewCache(kImageModeBitmap, 10, 10, 1, 72, 72, 0), CException);
}

class DOSPreviews : public ::testing::TestWithParam<SInt32> {};

TEST_P(DOSPreviews, WriterPutsATIFFBeforeThePostScript) {
  const SInt32 kind = GetParam();
  TempDir dir;
  const PixelMode mode = kind == kPCPreview8Bit ? kImageModeRGBColor : kImageModeGrayScale;
  const SInt32 n = mode == kImageModeRGBColor ? 3 : 1;
  SourceEngine source(Describe(mode, 90, 40, n, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File("dos.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetPreviewType(kind);
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  ASSERT_GT(text.size(), 30u);
  EXPECT_EQ(text.substr(0, 4), "\xC5\xD0\xD3\xC6");
  const UInt32 psOffset = LE32(text, 4), psLength = LE32(text, 8), tiffOffset = LE32(text, 20),
               tiffLength = LE32(text, 24);
  EXPECT_EQ(LE32(text, 12), 0u);
  EXPECT_EQ(LE32(text, 16), 0u);
  EXPECT_EQ(tiffOffset, 30u);
  EXPECT_EQ(psOffset, 30 + tiffLength);
  EXPECT_EQ(psOffset + psLength, text.size());
  EXPECT_EQ(text.substr(28, 2), "\xFF\xFF");
  EXPECT_EQ(text.substr(psOffset, 23), "%!PS-Adobe-3.0 EPSF-3.0");
  // The count of the data, measured where the PostScript now lies.
  const size_t start = text.find("beginimage\n", text.find("%%BeginBinary:")) + 11;
  const size_t end = text.find("\n%%EndBinary");
  EXPECT_EQ(std::stoll(text.substr(text.find("%%BeginBinary:") + 14, 11)), SInt64(end - start));

  // libtiff reads the preview: 90 x 40 at one or eight bits.
  const std::string tiffPath = dir.File("preview.tif");
  WriteAll(tiffPath, Bytes(text.substr(tiffOffset, tiffLength)));
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(tiffPath.c_str(), "r");
  ASSERT_NE(t, nullptr);
  UInt32 w = 0, h = 0;
  UInt16 bits = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFClose(t);
  EXPECT_EQ(w, 90u);
  EXPECT_EQ(h, 40u);
  EXPECT_EQ(bits, kind == kPCPreview1Bit ? 1 : 8);

  // Our reader and Ghostscript see the raster behind the preview.
  auto back = OpenEPS(path);
  EXPECT_TRUE(back->HasTIFFPreview());
  std::vector<unsigned char> expected;
  for (SInt32 y = 0; y < 40; ++y)
    for (SInt32 x = 0; x < 90; ++x)
      for (SInt32 p = 0; p < n; ++p) expected.push_back(Sample(x, y, p));
  EXPECT_EQ(Samples(*back), expected);
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  PNM rendered;
  ASSERT_TRUE(RenderWithGhostscript(path, n == 1 ? "pnmraw" : "ppmraw", rendered));
  EXPECT_EQ(rendered.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(Eps, DOSPreviews, ::testing::Values(kPCPreview1Bit, kPCPreview8Bit));

}  // namespace previewcache_test
