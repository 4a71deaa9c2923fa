// The preview cache's disk cache, its line reads, the DCS plates it folds
// into its copy, and the previews of CMYK and Lab images.  Plate values are
// worked by hand from the 16.16 steps; CMYK previews are judged by
// LittleCMS (Python's ImageCms) on the same profiles, Lab lightness by
// Python's arithmetic of the CIE and sRGB curves.
#include <tiffio.h>

#include <filesystem>
#include <sstream>

#include "EPSTestSupport.h"
#include "colour/ColorTransforms.h"
#include "foundation/LHandleStream.h"
#include "pixels/CColorInfo.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"
#include "toolbox/Memory.h"

using namespace eps_test;
using imagefiles_test::Describe;
using imagefiles_test::SourceEngine;

namespace {

// A stream holding the given plate bytes, at its start.
std::unique_ptr<LHandleStream> PlateStream(const std::vector<unsigned char>& bytes) {
  auto s = std::make_unique<LHandleStream>(LStream::kBigEndian);
  if (!bytes.empty()) s->WriteData(bytes.data(), SInt32(bytes.size()));
  s->SetMarker(0, LStream::kFromStart);
  return s;
}

std::vector<unsigned char> Row(const CImagePreviewCache& cache, SInt32 y) {
  std::vector<unsigned char> r(size_t(cache.rowBytes()));
  EXPECT_EQ(cache.ReadLines(r.data(), cache.rowBytes(), y, y), 0);
  return r;
}

std::string CachePath(const CImagePreviewCache& cache) {
  std::string path;
  tbfiles::SpecToPath(cache.GetFileSpec(), &path);
  return path;
}

}  // namespace

TEST(PreviewCacheDisk, RowsLiveInATemporaryFileThatGoesWithTheCache) {
  std::string path;
  {
    CImagePreviewCache cache(kImageModeGrayScale, 40, 6, 8, 72, 72, kPCPreview8Bit);
    cache.Init();
    std::vector<unsigned char> row(40);
    for (SInt32 y = 0; y < 6; ++y) {
      for (SInt32 x = 0; x < 40; ++x) row[size_t(x)] = static_cast<unsigned char>(x * 6 + y);
      cache.WriteLine(row.data(), 40);
    }
    path = CachePath(cache);
    ASSERT_FALSE(path.empty());
    // Six rows of (40 + 31) & ~31 = 64 bytes.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(cache.CacheSize(), 6 * 64);

    // Rows 2 to 4 into wider, equal and narrower rows.
    std::vector<unsigned char> wide(3 * 80, 0xEE), same(3 * 64), narrow(3 * 16);
    ASSERT_EQ(cache.ReadLines(wide.data(), 80, 2, 4), 0);
    ASSERT_EQ(cache.ReadLines(same.data(), 64, 2, 4), 0);
    ASSERT_EQ(cache.ReadLines(narrow.data(), 16, 2, 4), 0);
    for (SInt32 r = 0; r < 3; ++r) {
      for (SInt32 x = 0; x < 40; ++x) {
        EXPECT_EQ(wide[size_t(r * 80 + x)], x * 6 + r + 2);
        EXPECT_EQ(same[size_t(r * 64 + x)], x * 6 + r + 2);
      }
      EXPECT_EQ(wide[size_t(r * 80 + 70)], 0xEE);  // beyond the cached row: untouched
      for (SInt32 x = 0; x < 16; ++x) EXPECT_EQ(narrow[size_t(r * 16 + x)], x * 6 + r + 2);
    }
    // Line numbers outside the preview throw -1.
    const SInt32 bad[][2] = {{-1, 0}, {6, 6}, {0, 6}, {3, 2}};
    for (const auto& b : bad) {
      try {
        cache.ReadLines(same.data(), 64, b[0], b[1]);
        ADD_FAILURE() << b[0] << ".." << b[1];
      } catch (const CException& e) {
        EXPECT_EQ(e.error(), -1);
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Plates at 72 dpi land byte for byte; above 72 dpi 8-bit plates are
// sampled like the rows written, 1-bit plates are averaged.
TEST(PreviewCachePlates, EightBitProcessPlatesFillTheirBytes) {
  CImagePreviewCache cache(kImageModeCMYKColor, 9, 4, 8, 72, 72, kPCPreview8Bit);
  cache.Init();
  const CColorInfo none;
  for (SInt32 p = 0; p < 4; ++p) {
    std::vector<unsigned char> plate(9 * 4);
    for (SInt32 y = 0; y < 4; ++y)
      for (SInt32 x = 0; x < 9; ++x) plate[size_t(y * 9 + x)] = static_cast<unsigned char>(p * 60 + x * 5 + y);
    auto s = PlateStream(plate);
    ASSERT_EQ(cache.WritePlate(*s, 36, 8, 9, p, none, 1), 0);
    EXPECT_EQ(s->GetMarker(), 36);
  }
  for (SInt32 y = 0; y < 4; ++y) {
    const auto r = Row(cache, y);
    for (SInt32 x = 0; x < 9; ++x)
      for (SInt32 p = 0; p < 4; ++p) EXPECT_EQ(r[size_t(x * 4 + p)], p * 60 + x * 5 + y) << x << "," << y;
  }
}

TEST(PreviewCachePlates, EightBitPlatesAreSampledAbove72Dpi) {
  // 144 dpi: x and y steps 32,768, preview column c shows plate column 2c
  // ((c x 512 x 256 + 0x8000) >> 16), row k plate row 2k.
  CImagePreviewCache cache(kImageModeGrayScale, 20, 10, 8, 144, 144, kPCPreview8Bit);
  ASSERT_EQ(cache.width(), 10);
  ASSERT_EQ(cache.height(), 5);
  std::vector<unsigned char> plate(20 * 10);
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 20; ++x) plate[size_t(y * 20 + x)] = static_cast<unsigned char>(y * 20 + x);
  auto s = PlateStream(plate);
  ASSERT_EQ(cache.WritePlate(*s, 200, 8, 20, 0, CColorInfo(), 1), 0);
  for (SInt32 k = 0; k < 5; ++k) {
    const auto r = Row(cache, k);
    for (SInt32 c = 0; c < 10; ++c) EXPECT_EQ(r[size_t(c)], 2 * k * 20 + 2 * c) << c << "," << k;
  }
}

TEST(PreviewCachePlates, OneBitPlatesCountTheirBits) {
  // 144 dpi, 20 x 10: preview row k (from 1) ends at plate row 2k, so row 0
  // averages plate rows 0 to 2, rows 1 to 3 two rows each, and row 4 the
  // last plate row alone (its end, 10, lies past the plate).
  CImagePreviewCache cache(kImageModeGrayScale, 20, 10, 8, 144, 144, kPCPreview1Bit);
  // Plate column x is set in plate row y when x < 2y (most significant bit first).
  std::vector<unsigned char> plate(3 * 10, 0);
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 20; ++x)
      if (x < 2 * y) plate[size_t(y * 3 + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
  auto s = PlateStream(plate);
  ASSERT_EQ(cache.WritePlate(*s, 30, 1, 3, 0, CColorInfo(), 1), 0);
  // Preview column c samples plate column 2c; by hand, set counts over the
  // groups {0,1,2} {3,4} {5,6} {7,8} {9}, scaled to 255 and rounded.
  const SInt32 groups[5][2] = {{0, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}};
  for (SInt32 k = 0; k < 5; ++k) {
    const auto r = Row(cache, k);
    for (SInt32 c = 0; c < 10; ++c) {
      SInt32 count = 0, n = 0;
      for (SInt32 y = groups[k][0]; y <= groups[k][1]; ++y, ++n) count += 2 * c < 2 * y ? 1 : 0;
      const SInt32 want = (count * 255 * 2 + n) / (2 * n);  // count x 255 / n, halves up
      EXPECT_EQ(r[size_t(c)], want) << "column " << c << " row " << k;
    }
  }
}

TEST(PreviewCachePlates, SpotPlatesDarkenByTheirCoverage) {
  // An RGB preview of white process plates, then a red spot plate: no
  // ink, half and full coverage across the row.
  CImagePreviewCache cache(kImageModeRGBColor, 3, 1, 8, 72, 72, kPCPreview8Bit);
  const std::vector<unsigned char> white(3, 255);
  for (SInt32 p = 0; p < 3; ++p) {
    auto s = PlateStream(white);
    ASSERT_EQ(cache.WritePlate(*s, 3, 8, 3, p, CColorInfo(), 1), 0);
  }
  auto spot = PlateStream({255, 128, 0});
  ASSERT_EQ(cache.WritePlate(*spot, 3, 8, 3, 3, CColorInfo(static_cast<unsigned char>(255), 0, 0), 1), 0);
  const auto r = Row(cache, 0);
  // xRGB pixels.  Half coverage (127 of 255) of red keeps 1 - 127/255 of
  // green and blue: 255 x 128 / 255 = 128.
  const unsigned char want[3][3] = {{255, 255, 255}, {255, 128, 128}, {255, 0, 0}};
  for (SInt32 x = 0; x < 3; ++x)
    for (SInt32 c = 0; c < 3; ++c) EXPECT_EQ(r[size_t(x * 4 + 1 + c)], want[x][c]) << x << "," << c;
}

TEST(PreviewCachePlates, WhatCannotBeFoldedIsRefused) {
  CImagePreviewCache cache(kImageModeGrayScale, 16, 4, 8, 72, 72, kPCPreview8Bit);
  const std::vector<unsigned char> bytes(64, 7);
  struct Case {
    SInt32 total, depth, rowLength, index, encoding;
  } refused[] = {
      {64, 4, 16, 0, 1},   // depth
      {64, 8, 16, 0, 2},   // hex plates
      {64, 8, 0, 0, 1},    // no row length
      {8, 8, 16, 0, 1},    // less than a row
      {64, 8, 8, 0, 1},    // rows narrower than the image
      {64, 1, 1, 0, 1},    // 8 one-bit columns for 16 pixels
      {64, 8, 16, -1, 1},  // plate index
  };
  for (const Case& c : refused) {
    auto s = PlateStream(bytes);
    EXPECT_EQ(cache.WritePlate(*s, c.total, c.depth, c.rowLength, c.index, CColorInfo(), c.encoding), -50)
        << c.total << " " << c.depth << " " << c.rowLength;
  }
  // Plate data that ends early is refused before anything is read.
  auto shortPlate = PlateStream(std::vector<unsigned char>(40, 1));
  EXPECT_THROW(cache.WritePlate(*shortPlate, 64, 8, 16, 0, CColorInfo(), 1), CException);
  EXPECT_EQ(shortPlate->GetMarker(), 0);
}

// ---- CMYK and Lab previews ----

namespace {

// The RGB of each pixel of an 8-bit palette TIFF preview.
bool PaletteTIFFPixels(const std::string& path, SInt32& w, SInt32& h, std::vector<unsigned char>& rgb) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  UInt32 tw = 0, th = 0;
  UInt16 photometric = 0, bits = 0;
  UInt16 *r = nullptr, *g = nullptr, *b = nullptr;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &th);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  if (photometric != PHOTOMETRIC_PALETTE || bits != 8 || !TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
    TIFFClose(t);
    return false;
  }
  w = SInt32(tw), h = SInt32(th);
  std::vector<unsigned char> line(size_t(TIFFScanlineSize(t)));
  rgb.clear();
  for (UInt32 y = 0; y < th; ++y) {
    TIFFReadScanline(t, line.data(), y, 0);
    for (UInt32 x = 0; x < tw; ++x) {
      const unsigned char i = line[x];
      rgb.push_back(static_cast<unsigned char>(r[i] >> 8));
      rgb.push_back(static_cast<unsigned char>(g[i] >> 8));
      rgb.push_back(static_cast<unsigned char>(b[i] >> 8));
    }
  }
  TIFFClose(t);
  return true;
}

UInt32 LE32(const std::string& s, size_t at) {
  return UInt32(static_cast<unsigned char>(s[at])) | (UInt32(static_cast<unsigned char>(s[at + 1])) << 8) |
         (UInt32(static_cast<unsigned char>(s[at + 2])) << 16) | (UInt32(static_cast<unsigned char>(s[at + 3])) << 24);
}

// Six flat CMYK colours (ink amounts) in 10 x 8 blocks, three across.
const unsigned char kInks[6][4] = {{0, 0, 0, 0},     {255, 0, 0, 0},  {0, 200, 40, 0},
                                   {30, 60, 90, 20}, {0, 0, 0, 255},  {120, 10, 220, 60}};

}  // namespace

TEST(CMYKPreviews, EightBitTIFFShowsTheColoursLittleCMSMakes) {
  const std::string python = testsupport::SystemPython();
  const std::string cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const std::string srgb = "/usr/share/color/icc/sRGB.icc";
  KELVANE_REQUIRE_TOOL(!python.empty() && std::filesystem::exists(cmykProfile) && std::filesystem::exists(srgb),
                       "python3-pil, libgs-common and icc-profiles-free");
  InstallColourManagement();
  TempDir dir;
  // Engine samples are 255 for no ink.
  SourceEngine source(Describe(kImageModeCMYKColor, 30, 16, 4, 8, false, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) {
    return static_cast<unsigned char>(255 - kInks[(y / 8) * 3 + x / 10][p]);
  };
  const std::string path = dir.File("cmyk-preview.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetPreviewType(kPCPreview8Bit);
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  ASSERT_EQ(text.substr(0, 4), "\xC5\xD0\xD3\xC6");
  const std::string tiffPath = dir.File("cmyk-preview.tif");
  WriteAll(tiffPath, Bytes(text.substr(LE32(text, 20), LE32(text, 24))));
  SInt32 w = 0, h = 0;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(PaletteTIFFPixels(tiffPath, w, h, rgb));
  ASSERT_EQ(w, 30);
  ASSERT_EQ(h, 16);

  // LittleCMS, perceptual, from the default CMYK profile to sRGB.
  std::string script = "from PIL import Image, ImageCms\nimport sys\ninks=[";
  for (const auto& ink : kInks)
    script += "(" + std::to_string(ink[0]) + "," + std::to_string(ink[1]) + "," + std::to_string(ink[2]) + "," +
              std::to_string(ink[3]) + "),";
  script += "]\nim=Image.new('CMYK',(6,1))\nim.putdata(inks)\n"
            "out=ImageCms.profileToProfile(im,sys.argv[1],sys.argv[2],renderingIntent=0,outputMode='RGB')\n"
            "print(' '.join('%d %d %d' % p for p in out.getdata()))\n";
  std::string out;
  ASSERT_EQ(RunTool({python, "-c", script, cmykProfile, srgb}, &out), 0) << out;
  std::istringstream in(out);
  int expected[6][3];
  for (auto& e : expected) in >> e[0] >> e[1] >> e[2];
  ASSERT_FALSE(in.fail()) << out;
  for (SInt32 y = 0; y < 16; ++y)
    for (SInt32 x = 0; x < 30; ++x) {
      const int* e = expected[(y / 8) * 3 + x / 10];
      for (SInt32 c = 0; c < 3; ++c)
        // Two different CMMs: LittleCMS and ours part by up to 7 levels on
        // the out-of-gamut cyan and on solid black, and by 3 elsewhere.
        ASSERT_NEAR(rgb[size_t((y * 30 + x) * 3 + c)], e[c], 8) << x << "," << y << " channel " << c;
    }
  // The PostScript behind the preview still images the CMYK data.
  auto back = OpenEPS(path);
  EXPECT_TRUE(back->HasTIFFPreview());
  EXPECT_EQ(back->mode(), kImageModeCMYKColor);
}

TEST(CMYKPreviews, NoTransformNoPreview) {
  CImagePreviewCache cache(kImageModeCMYKColor, 4, 2, 8, 72, 72, kPCPreview8Bit);
  std::vector<unsigned char> planes(4 * 4, 0);
  cache.WriteLines(planes.data(), 4, 4 * 2 / 2, 0, 1);
  cache.WriteLines(planes.data(), 4, 4 * 2 / 2, 1, 2);
  CDCSCachePixelEngine engine(&cache, nullptr, 8);
  try {
    engine.Init();
    ADD_FAILURE() << "a CMYK preview was made without a transform";
  } catch (const CException& e) {
    EXPECT_EQ(std::string(e.what()), "ConvertPrivateTileToRGB:was expecting a colour transform object");
  }
  // Through the cache the failure answers 9 and leaves no bytes.
  LHandleStream stream(LStream::kBigEndian);
  EXPECT_EQ(cache.WritePreview(nullptr, stream), 9);
  EXPECT_EQ(stream.GetLength(), 0);
}

TEST(LabPreviews, LightnessBecomesDisplayGrey) {
  const std::string python = testsupport::SystemPython();
  KELVANE_REQUIRE_TOOL(!python.empty(), "python3");
  // L* = code x 100 / 255 to luminance (CIE 1976) and through the sRGB curve.
  std::string out;
  ASSERT_EQ(RunTool({python, "-c",
                     "def g(i):\n"
                     "  L=i*100.0/255\n"
                     "  Y=((L+16)/116)**3 if L>8 else L*27/24389\n"
                     "  v=12.92*Y if Y<=0.0031308 else 1.055*Y**(1/2.4)-0.055\n"
                     "  return int(min(max(v,0),1)*255+0.5)\n"
                     "print(' '.join(str(g(i)) for i in range(256)))\n"},
                    &out),
            0)
      << out;
  std::istringstream in(out);
  std::vector<int> grey(256);
  for (int& v : grey) in >> v;
  ASSERT_FALSE(in.fail()) << out;

  // 256 x 2: L runs along the row, a and b vary and do not count.
  CImagePreviewCache cache(kImageModeLabColor, 256, 2, 8, 72, 72, kPCPreview8Bit);
  std::vector<unsigned char> planes(3 * 256);
  for (SInt32 y = 0; y < 2; ++y) {
    for (SInt32 x = 0; x < 256; ++x) {
      planes[size_t(x)] = static_cast<unsigned char>(x);
      planes[size_t(256 + x)] = static_cast<unsigned char>(x * 3 + y);
      planes[size_t(512 + x)] = static_cast<unsigned char>(255 - x);
    }
    cache.WriteLines(planes.data(), 256, 256, y, y + 1);
  }
  CDCSCachePixelEngine engine(&cache, nullptr, 8);
  engine.Init();
  EXPECT_EQ(engine.mode(), kImageModeGrayScale);
  const auto samples = Samples(engine);
  ASSERT_EQ(samples.size(), 512u);
  for (SInt32 y = 0; y < 2; ++y)
    for (SInt32 x = 0; x < 256; ++x) EXPECT_EQ(samples[size_t(y * 256 + x)], grey[size_t(x)]) << x;
}

// ---- Mac previews ----

TEST(MacPreviews, PictureOfTheCacheWhichHasNoForkToGoTo) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick (convert)");
  TempDir dir;
  for (const PixelMode mode : {kImageModeRGBColor, kImageModeGrayScale}) {
    const SInt32 n = mode == kImageModeRGBColor ? 3 : 1;
    CImagePreviewCache cache(mode, 13, 5, 8, 72, 72, 1);
    std::vector<unsigned char> planes(size_t(n) * 13);
    for (SInt32 y = 0; y < 5; ++y) {
      for (SInt32 p = 0; p < n; ++p)
        for (SInt32 x = 0; x < 13; ++x) planes[size_t(p * 13 + x)] = Sample(x, y, p);
      cache.WriteLines(planes.data(), 13, 13, y, y + 1);
    }
    LHandleStream stream(LStream::kBigEndian);
    // The picture is made, then storing it fails: result 2, nothing written.
    EXPECT_EQ(cache.WritePreview(nullptr, stream), 2);
    EXPECT_EQ(stream.GetLength(), 0);
    Handle picture = cache.GetMacPicture();
    ASSERT_NE(picture, nullptr);
    // ImageMagick reads the picture behind a 512-byte file header.
    std::vector<unsigned char> file(512, 0);
    file.insert(file.end(), reinterpret_cast<unsigned char*>(*picture),
                reinterpret_cast<unsigned char*>(*picture) + GetHandleSize(picture));
    const std::string path = dir.File(n == 3 ? "mac-rgb.pict" : "mac-grey.pict");
    WriteAll(path, file);
    std::string rgb;
    ASSERT_EQ(RunTool({"convert", "PICT:" + path, "-depth", "8", "rgb:" + dir.File("mac.rgb")}, &rgb), 0) << rgb;
    const std::vector<unsigned char> pixels = ReadAll(dir.File("mac.rgb"));
    ASSERT_EQ(pixels.size(), size_t(13 * 5 * 3));
    for (SInt32 y = 0; y < 5; ++y)
      for (SInt32 x = 0; x < 13; ++x)
        for (SInt32 c = 0; c < 3; ++c)
          ASSERT_EQ(pixels[size_t((y * 13 + x) * 3 + c)], Sample(x, y, n == 3 ? c : 0)) << x << "," << y << "," << c;
  }
}

TEST(MacPreviews, RefusedWithoutWhatTheyNeed) {
  // CMYK without a transform, and a kind outside 1 to 4.
  CImagePreviewCache cmyk(kImageModeCMYKColor, 4, 2, 8, 72, 72, 2);
  EXPECT_EQ(cmyk.WriteMacPreview(nullptr), -50);
  CImagePreviewCache odd(kImageModeRGBColor, 4, 2, 8, 72, 72, 7);
  EXPECT_EQ(odd.WriteMacPreview(nullptr), -50);
  LHandleStream stream(LStream::kBigEndian);
  EXPECT_EQ(odd.WritePreview(nullptr, stream), 2);
  // Lab has no pixel map; an empty cache gives none either.
  CImagePreviewCache lab(kImageModeLabColor, 4, 2, 8, 72, 72, 1);
  PixMap pm{};
  Handle block = nullptr;
  EXPECT_EQ(lab.CreatePixMapFromCache(pm, nullptr, block), -50);
  CImagePreviewCache empty(kImageModeRGBColor, 4, 2, 8, 72, 72, 1);
  EXPECT_EQ(empty.CreatePixMapFromCache(pm, nullptr, block), 0);
  EXPECT_EQ(block, nullptr);
}

// Without colour management there is no CMYK preview: the TIFF is left
// out and the file is the plain PostScript, which still images.
TEST(CMYKPreviews, WithoutColourManagementTheFileHasNoPreview) {
  tbtest::Reset();
  tbtest::SetGestaltError('cmta', -5551);  // ColorSync reported absent
  TempDir dir;
  SourceEngine source(Describe(kImageModeCMYKColor, 12, 6, 4, 8, false, true));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File("no-cmm.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetPreviewType(kPCPreview8Bit);
    file.Create(source);
    file.Close();
  }
  tbtest::Reset();
  const std::string text = Str(ReadAll(path));
  EXPECT_EQ(text.substr(0, 23), "%!PS-Adobe-3.0 EPSF-3.0");
  // The data count is measured in the file as it ended up.
  const size_t start = text.find("beginimage\n", text.find("%%BeginBinary:")) + 11;
  const size_t end = text.find("\n%%EndBinary");
  EXPECT_EQ(std::stoll(text.substr(text.find("%%BeginBinary:") + 14, 11)), SInt64(end - start));
  auto back = OpenEPS(path);
  EXPECT_FALSE(back->HasTIFFPreview());
  std::vector<unsigned char> want;
  for (SInt32 y = 0; y < 6; ++y)
    for (SInt32 x = 0; x < 12; ++x)
      for (SInt32 p = 0; p < 4; ++p) want.push_back(Sample(x, y, p));
  EXPECT_EQ(Samples(*back), want);
}

// One file object writing twice keeps its PC preview for the second file.
TEST(DOSPreviewsAgain, SecondFileOfOneObjectHasItsPreviewToo) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 20, 8, 1, 8, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) { return Sample(x, y, p); };
  const std::string path = dir.File("twice.eps");
  CPSEPSFImageFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.SetProducer(kRasterProducer);
  file.SetPreviewType(kPCPreview8Bit);
  for (int round = 0; round < 2; ++round) {
    file.Create(source);
    file.Close();
    const std::string text = Str(ReadAll(path));
    ASSERT_EQ(text.substr(0, 4), "\xC5\xD0\xD3\xC6") << round;
    const UInt32 psOffset = LE32(text, 4), psLength = LE32(text, 8);
    EXPECT_EQ(psOffset + psLength, text.size()) << round;
    EXPECT_EQ(text.substr(psOffset, 23), "%!PS-Adobe-3.0 EPSF-3.0") << round;
    auto back = OpenEPS(path);
    EXPECT_TRUE(back->HasTIFFPreview());
    std::vector<unsigned char> want;
    for (SInt32 y = 0; y < 8; ++y)
      for (SInt32 x = 0; x < 20; ++x) want.push_back(Sample(x, y, 0));
    EXPECT_EQ(Samples(*back), want) << round;
  }
}

// The one-bit preview of a CMYK image: converted through the default
// transform, then diffused.  A block without ink stays white; the share of
// white dots in a block follows its grey: LittleCMS takes solid black to
// about (55, 53, 53), a fifth of white, and solid cyan to about
// (0, 176, 240), half of white.
TEST(CMYKPreviews, OneBitTIFFDotsFollowTheGrey) {
  InstallColourManagement();
  TempDir dir;
  SourceEngine source(Describe(kImageModeCMYKColor, 30, 16, 4, 8, false, false));
  source.value = [](SInt32 x, SInt32 y, SInt32 p) {
    return static_cast<unsigned char>(255 - kInks[(y / 8) * 3 + x / 10][p]);
  };
  const std::string path = dir.File("cmyk-1bit.eps");
  {
    CPSEPSFImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.SetProducer(kRasterProducer);
    file.SetPreviewType(kPCPreview1Bit);
    file.Create(source);
    file.Close();
  }
  const std::string text = Str(ReadAll(path));
  ASSERT_EQ(text.substr(0, 4), "\xC5\xD0\xD3\xC6");
  const std::string tiffPath = dir.File("cmyk-1bit.tif");
  WriteAll(tiffPath, Bytes(text.substr(LE32(text, 20), LE32(text, 24))));
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(tiffPath.c_str(), "r");
  ASSERT_NE(t, nullptr);
  UInt16 bits = 0, photometric = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  ASSERT_EQ(bits, 1);
  std::vector<unsigned char> line(size_t(TIFFScanlineSize(t)));
  auto white = [&](SInt32 x) {
    const bool set = (line[size_t(x / 8)] >> (7 - x % 8)) & 1;
    return photometric == PHOTOMETRIC_MINISWHITE ? !set : set;
  };
  SInt32 whites[6] = {0, 0, 0, 0, 0, 0};
  for (UInt32 y = 0; y < 16; ++y) {
    ASSERT_EQ(TIFFReadScanline(t, line.data(), y, 0), 1);
    for (SInt32 x = 0; x < 30; ++x) whites[SInt32(y / 8) * 3 + x / 10] += white(x) ? 1 : 0;
  }
  EXPECT_EQ(whites[0], 80);  // no ink
  EXPECT_GE(whites[4], 4);   // solid black, 80 pixels
  EXPECT_LE(whites[4], 28);
  EXPECT_GE(whites[1], 28);  // solid cyan
  EXPECT_LE(whites[1], 52);
  TIFFClose(t);
}

// A grey DCS plate folded into the cache comes out as the TIFF preview
// behind the DOS EPS header, as libtiff reads it.
TEST(PreviewCachePlates, FoldedPlateBecomesTheTIFFPreview) {
  TempDir dir;
  CImagePreviewCache cache(kImageModeGrayScale, 24, 10, 8, 72, 72, kPCPreview8Bit);
  std::vector<unsigned char> plate(24 * 10);
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 24; ++x) plate[size_t(y * 24 + x)] = Sample(x, y, 0);
  auto s = PlateStream(plate);
  ASSERT_EQ(cache.WritePlate(*s, 240, 8, 24, 0, CColorInfo(), 1), 0);
  LHandleStream out(LStream::kBigEndian);
  ASSERT_EQ(cache.WritePreview(nullptr, out), 0);
  std::string bytes(size_t(out.GetLength()), '\0');
  out.SetMarker(0, LStream::kFromStart);
  out.ReadData(bytes.data(), SInt32(bytes.size()));
  ASSERT_EQ(bytes.substr(0, 4), "\xC5\xD0\xD3\xC6");
  ASSERT_EQ(LE32(bytes, 20), 30u);
  ASSERT_EQ(LE32(bytes, 24) + 30, bytes.size());
  const std::string tiffPath = dir.File("plate.tif");
  WriteAll(tiffPath, Bytes(bytes.substr(30)));
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(tiffPath.c_str(), "r");
  ASSERT_NE(t, nullptr);
  UInt32 w = 0, h = 0;
  UInt16 photometric = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  ASSERT_EQ(w, 24u);
  ASSERT_EQ(h, 10u);
  std::vector<unsigned char> line(size_t(TIFFScanlineSize(t)));
  for (UInt32 y = 0; y < 10; ++y) {
    ASSERT_EQ(TIFFReadScanline(t, line.data(), y, 0), 1);
    for (UInt32 x = 0; x < 24; ++x) {
      const unsigned char v = photometric == PHOTOMETRIC_MINISWHITE ? 255 - line[x] : line[x];
      EXPECT_EQ(v, Sample(SInt32(x), SInt32(y), 0)) << x << "," << y;
    }
  }
  TIFFClose(t);
}
