// Scitex CT files: the small RGB file byte for byte (worked out by hand from
// the format's layout), read back, ImageMagick's SCT reader on our files,
// hand-made headers for the resolution rule and for the refusals.
#include <memory>

#include "ImageFileTestSupport.h"
#include "imagefiles/CScitexImageFile.h"
#include "pixels/SChannelInfo.h"

using namespace imagefiles_test;

namespace {

void WriteScitex(const std::string& path, SourceEngine& source) {
  CScitexCTImageFile file(TempDir::Spec(path));
  file.SetEmbedProfiles(false);
  file.Create(source);
  file.Close();
}

// A header as a writer of the format lays it out, with the given fields.
std::vector<unsigned char> Header(unsigned char units, unsigned char separations, const char* widthUnits,
                                  const char* heightPixels, const char* widthPixels) {
  std::vector<unsigned char> f(2048, 0);
  std::memset(f.data(), ' ', 80);
  f[80] = 'C';
  f[81] = 'T';
  f[1024] = units;
  f[1025] = separations;
  std::memcpy(&f[1028], "+.10000000E+01", 14);
  std::memcpy(&f[1042], widthUnits, 14);
  std::memcpy(&f[1056], heightPixels, 12);
  std::memcpy(&f[1068], widthPixels, 12);
  return f;
}

std::unique_ptr<CScitexCTImageFile> OpenFile(const std::string& path) {
  auto file = std::make_unique<CScitexCTImageFile>(TempDir::Spec(path));
  file->Open();
  return file;
}

// Every sample of an opened file, plane by plane, as the engine's tiles give them.
std::vector<unsigned char> Samples(CPixelEngine& engine) {
  std::vector<unsigned char> out;
  const SInt32 n = engine.GetTileCount();
  std::vector<std::unique_ptr<CTile>> tiles;
  for (SInt32 i = 0; i < n; ++i) tiles.push_back(engine.GetTile(i));
  for (SInt32 p = 0; p < engine.planes(); ++p)
    for (auto& t : tiles)
      for (SInt32 y = 0; y < t->height(); ++y)
        for (SInt32 x = 0; x < t->width(); ++x)
          out.push_back(t->buffer()[SInt64(y) * t->rowBytes() + SInt64(x) * t->colBytes() + SInt64(p) * t->planeBytes()]);
  return out;
}

}  // namespace

TEST(ScitexCT, SmallRGBFileByteForByte) {
  TempDir dir;
  const std::string path = dir.File("small.sct");
  SourceEngine source(Describe(kImageModeRGBColor, 3, 2, 3, 8, false));
  WriteScitex(path, source);
  const auto f = ReadAll(path);
  ASSERT_EQ(f.size(), 2072u);
  for (size_t i = 0; i < 80; ++i) ASSERT_EQ(f[i], ' ') << i;
  EXPECT_EQ(f[80], 'C');
  EXPECT_EQ(f[81], 'T');
  for (size_t i = 82; i < 1024; ++i) ASSERT_EQ(f[i], 0) << i;
  const unsigned char fields[] = {1, 3, 0, 7};
  EXPECT_EQ(0, std::memcmp(&f[1024], fields, 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[1028]), 14), "+.27777778E-01");  // 2/72 inch
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[1042]), 14), "+.41666667E-01");  // 3/72 inch
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[1056]), 12), "+00000000002");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[1068]), 12), "+00000000003");
  for (size_t i = 1080; i < 2048; ++i) ASSERT_EQ(f[i], 0) << i;
  // Two lines of three separations of 3 samples and a pad byte.
  for (SInt32 y = 0; y < 2; ++y)
    for (SInt32 p = 0; p < 3; ++p) {
      const size_t at = 2048 + size_t(y) * 12 + size_t(p) * 4;
      for (SInt32 x = 0; x < 3; ++x) EXPECT_EQ(f[at + size_t(x)], Smooth(x, y, p)) << y << p << x;
      EXPECT_EQ(f[at + 3], 0);
    }

  auto file = OpenFile(path);
  EXPECT_EQ(file->width(), 3);
  EXPECT_EQ(file->height(), 2);
  EXPECT_EQ(file->mode(), kImageModeRGBColor);
  EXPECT_NEAR(file->dpi(), 72.0, 1e-5);
  ASSERT_EQ(file->GetChannelInfoCount(), 3);
  const char* names[] = {"Red", "Green", "Blue"};
  for (SInt32 i = 0; i < 3; ++i) {
    std::string expected;
    GetDefaultChannelName(expected, kImageModeRGBColor, i);
    EXPECT_EQ(expected, names[i]);
    EXPECT_STREQ(file->GetIndexedChanInfo(i)->GetName(), names[i]);
  }
  const auto s = Samples(*file);
  size_t k = 0;
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < 2; ++y)
      for (SInt32 x = 0; x < 3; ++x) EXPECT_EQ(s[k++], Smooth(x, y, p));
}

TEST(ScitexCT, NumberFormats) {
  char text[16];
  const struct {
    double value;
    const char* text;
  } floats[] = {{2.5, "+.25000000E+01"}, {0.24, "+.24000000E+00"}, {1.0, "+.10000000E+01"},
                {12.5, "+.12500000E+02"}, {2.0 / 72, "+.27777778E-01"}};
  for (const auto& c : floats) {
    CScitexImageFile::FloatToScitexFloat(c.value, text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
  CScitexImageFile::LongToScitexLong(1000, text);
  EXPECT_STREQ(text, "+00000001000");
}

TEST(ScitexCT, ModesLayoutsAndImageMagick) {
  // Grey, RGB and CMYK, odd and even widths, planar and interleaved sources,
  // each read back by us and by ImageMagick's SCT reader.
  struct Case {
    PixelMode mode;
    SInt32 planes, w, h;
    bool interleaved;
    UInt16 mask;
  } cases[] = {{kImageModeGrayScale, 1, 7, 5, false, 8},
               {kImageModeRGBColor, 3, 10, 4, true, 7},
               {kImageModeRGBColor, 3, 33, 9, false, 7},
               {kImageModeCMYKColor, 4, 5, 3, false, 15},
               {kImageModeCMYKColor, 4, 6, 2, true, 15}};
  TempDir dir;
  const bool magick = HaveTool("convert");
  for (const auto& c : cases) {
    const std::string path = dir.File("case.sct");
    // CMYK engines hold ink amounts (white is zero); the file holds their
    // complements, which is how ImageMagick reads a CT file's CMYK.
    const bool inks = c.mode == kImageModeCMYKColor;
    SourceEngine source(Describe(c.mode, c.w, c.h, c.planes, 8, c.interleaved, inks));
    source.value = [](SInt32 x, SInt32 y, SInt32 p) { return static_cast<unsigned char>(x * 37 + y * 11 + p * 71); };
    WriteScitex(path, source);
    const auto f = ReadAll(path);
    const size_t w2 = size_t(c.w + 1) & ~size_t(1);
    ASSERT_EQ(f.size(), 2048 + w2 * size_t(c.planes) * size_t(c.h));
    EXPECT_EQ(f[1025], c.planes);
    EXPECT_EQ((f[1026] << 8) | f[1027], c.mask);
    auto file = OpenFile(path);
    EXPECT_EQ(file->mode(), c.mode);
    const auto s = Samples(*file);
    size_t k = 0;
    for (SInt32 p = 0; p < c.planes; ++p)
      for (SInt32 y = 0; y < c.h; ++y)
        for (SInt32 x = 0; x < c.w; ++x)
          ASSERT_EQ(s[k++], inks ? 255 - source.value(x, y, p) : source.value(x, y, p)) << c.w << " " << x << y << p;
    if (!magick) continue;
    // ImageMagick writes the image as raw samples in its own order; CMYK
    // comes out as CMYK.
    const std::string kind = c.planes == 1 ? "gray" : c.planes == 3 ? "rgb" : "cmyk";
    const std::string raw = dir.File("case.raw");
    std::string out;
    ASSERT_EQ(RunTool({"convert", "sct:" + path, "-depth", "8", kind + ":" + raw}, &out), 0) << out;
    const auto r = ReadAll(raw);
    ASSERT_EQ(r.size(), size_t(c.w) * size_t(c.h) * size_t(c.planes)) << out;
    k = 0;
    for (SInt32 y = 0; y < c.h; ++y)
      for (SInt32 x = 0; x < c.w; ++x)
        for (SInt32 p = 0; p < c.planes; ++p) EXPECT_EQ(r[k++], source.value(x, y, p)) << kind << x << y << p;
  }
}

TEST(ScitexCT, ResolutionFromMillimetresAndInches) {
  TempDir dir;
  const std::string path = dir.File("mm.sct");
  auto f = Header(0, 1, "+.25400000E+02", "+00000000002", "+00000000300");
  f.resize(2048 + 300 * 2, 9);
  WriteAll(path, f);
  auto file = OpenFile(path);
  EXPECT_NEAR(file->dpi(), 300.0, 1e-9);
  EXPECT_EQ(file->mode(), kImageModeGrayScale);
  EXPECT_EQ(file->width(), 300);

  f = Header(1, 4, "+.20000000E+01", "+00000000001", "+00000000300");
  f.resize(2048 + 300 * 4, 9);
  WriteAll(path, f);
  file = OpenFile(path);
  EXPECT_NEAR(file->dpi(), 150.0, 1e-9);
  EXPECT_EQ(file->mode(), kImageModeCMYKColor);
}

TEST(ScitexCT, RefusedHeadersAndModes) {
  TempDir dir;
  const std::string path = dir.File("bad.sct");
  const struct {
    unsigned char units, separations;
    const char *widthUnits, *height, *width;
  } bad[] = {
      {2, 3, "+.10000000E+01", "+00000000002", "+00000000003"},   // units
      {1, 2, "+.10000000E+01", "+00000000002", "+00000000003"},   // separations
      {1, 5, "+.10000000E+01", "+00000000002", "+00000000003"},
      {1, 0, "+.10000000E+01", "+00000000002", "+00000000003"},
      {1, 3, "+.10000000E+01", "+00000000000", "+00000000003"},   // height 0
      {1, 3, "+.10000000E+01", "-00000000002", "+00000000003"},   // negative
      {1, 3, "+.10000000E+01", "+00000000002", "+99999999999"},   // beyond 32 bits
      {1, 3, "+.10000000E+01", "+00000800000", "+00000800000"},   // data beyond 2 GB
      {1, 3, "+.00000000E+00", "+00000000002", "+00000000003"},   // no resolution
  };
  for (const auto& b : bad) {
    WriteAll(path, Header(b.units, b.separations, b.widthUnits, b.height, b.width));
    CScitexCTImageFile file(TempDir::Spec(path));
    EXPECT_THROW(file.Open(), CException) << int(b.units) << " " << int(b.separations) << " " << b.height << " "
                                          << b.width;
  }
  // A header cut short is the stream's read failure.
  WriteAll(path, std::vector<unsigned char>(1030, 0));
  CScitexCTImageFile cut(TempDir::Spec(path));
  EXPECT_THROW(cut.Open(), CException);

  // Modes the format cannot hold are refused before any row is written.
  SourceEngine lab(Describe(kImageModeLabColor, 4, 4, 3, 8, false));
  CScitexCTImageFile out(TempDir::Spec(dir.File("lab.sct")));
  EXPECT_THROW(out.Create(lab), CException);
}
