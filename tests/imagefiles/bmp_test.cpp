// BMP files: files written by ppmtobmp and ImageMagick, and hand-made ones
// where no tool writes the variant, decode to what bmptopnm (or, for
// ImageMagick's run-length files, ImageMagick) gives; the header rules and
// refusals; files our writer makes read back by bmptopnm.
#include <memory>

#include "ImageFileTestSupport.h"
#include "common/OutsideTools.h"
#include "imagefiles/CBMPImageFile.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/CPictFile.h"
#include "imagefiles/CScitexImageFile.h"
#include "photoshop/CTIFFImageFile.h"

namespace bmp_test {

using namespace imagefiles_test;

namespace {

struct RGBImage {
  SInt32 w = 0, h = 0;
  std::vector<unsigned char> rgb;
};

void Put16(std::vector<unsigned char>& b, UInt32 v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& b, UInt32 v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A BMP file: file header, info header of `headerSize` bytes (40 or more;
// masks at its offset 40 when given), `extra` bytes after the header
// (masks of a 40-byte header), colour table (blue, green, red, 0), data.
std::vector<unsigned char> MakeBMP(SInt32 w, SInt32 h, UInt16 bits, UInt32 compression,
                                   const std::vector<UInt32>& table, const std::vector<unsigned char>& data,
                                   UInt32 headerSize = 40, const std::vector<UInt32>& masks = {},
                                   SInt32 xppm = 2835) {
  std::vector<unsigned char> info;
  Put32(info, headerSize);
  Put32(info, UInt32(w));
  Put32(info, UInt32(h));
  Put16(info, 1);
  Put16(info, bits);
  Put32(info, compression);
  Put32(info, UInt32(data.size()));
  Put32(info, UInt32(xppm));
  Put32(info, UInt32(xppm));
  Put32(info, UInt32(table.size()));
  Put32(info, 0);
  for (UInt32 m : masks) Put32(info, m);
  while (info.size() < headerSize) info.push_back(0);
  std::vector<unsigned char> colours;
  for (UInt32 c : table) Put32(colours, c);
  const UInt32 offBits = UInt32(14 + info.size() + colours.size());
  std::vector<unsigned char> f = {'B', 'M'};
  Put32(f, offBits + UInt32(data.size()));
  Put32(f, 0);
  Put32(f, offBits);
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), colours.begin(), colours.end());
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Our reading as red, green, blue per pixel; `band` rows per tile.
RGBImage Decode(CBMPImageFile& file, SInt32 band = 0) {
  if (band > 0) file.SetMaximumTileHeight(band);
  RGBImage im{file.width(), file.height(), std::vector<unsigned char>(size_t(file.width() * file.height() * 3))};
  SPaletteInfo palette;
  file.GetColorPalette(palette);
  const SInt32 n = file.GetTileCount();
  for (SInt32 i = 0; i < n; ++i) {
    auto tile = file.GetTile(i);
    const SInt32 top = SInt32(tile->bounds().top);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) {
        const unsigned char* p = tile->buffer() + SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes();
        unsigned char* o = &im.rgb[size_t(((top + y) * im.w + x) * 3)];
        if (file.mode() == kImageModeRGBColor) {
          std::memcpy(o, p, 3);
        } else if (file.mode() == kImageModeGrayScale) {
          o[0] = o[1] = o[2] = p[0];
        } else {
          for (SInt32 c = 0; c < 3; ++c) o[c] = palette.mColorTable[c][p[0]];
        }
      }
  }
  return im;
}

RGBImage ReadPPM(const std::vector<unsigned char>& b) {
  RGBImage im;
  size_t at = 0;
  auto field = [&]() {
    while (at < b.size() && std::isspace(b[at])) ++at;
    std::string s;
    while (at < b.size() && !std::isspace(b[at])) s.push_back(char(b[at++]));
    return s;
  };
  if (field() != "P6") return im;
  im.w = std::stoi(field());
  im.h = std::stoi(field());
  field();
  ++at;
  im.rgb.assign(b.begin() + std::ptrdiff_t(at), b.end());
  return im;
}

// bmptopnm's decoding, as PPM.
RGBImage Bmptopnm(const TempDir& dir, const std::string& path) {
  std::string out;
  const std::string ppm = dir.File("oracle.ppm");
  EXPECT_EQ(RunTool({"sh", "-c", "bmptopnm '" + path + "' | pamdepth 255 | ppmtoppm > '" + ppm + "'"}, &out), 0) << out;
  return ReadPPM(ReadAll(ppm));
}

RGBImage Magick(const TempDir& dir, const std::string& path) {
  std::string out;
  EXPECT_EQ(RunTool({"convert", "bmp:" + path, "-depth", "8", "ppm:" + dir.File("magick.ppm")}, &out), 0) << out;
  return ReadPPM(ReadAll(dir.File("magick.ppm")));
}

std::unique_ptr<CBMPImageFile> OpenBMP(const std::string& path) {
  auto file = std::make_unique<CBMPImageFile>(TempDir::Spec(path));
  file->Open();
  return file;
}

void WritePPM(const std::string& path, SInt32 w, SInt32 h, const std::function<UInt32(SInt32, SInt32)>& pixel) {
  std::string head = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  std::vector<unsigned char> b(head.begin(), head.end());
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      const UInt32 p = pixel(x, y);
      b.push_back(static_cast<unsigned char>(p >> 16));
      b.push_back(static_cast<unsigned char>(p >> 8));
      b.push_back(static_cast<unsigned char>(p));
    }
  WriteAll(path, b);
}

}  // namespace

TEST(BMPFiles, ToolFilesDecodeAsBmptopnmDoes) {
  KELVANE_REQUIRE_TOOL(HaveTool("ppmtobmp") && HaveTool("bmptopnm") && HaveTool("convert"),
                       "netpbm's ppmtobmp and bmptopnm, and ImageMagick");
  TempDir dir;
  const struct {
    const char* name;
    std::function<UInt32(SInt32, SInt32)> pixel;
    std::vector<std::string> command;  // {in} and {out} replaced
    PixelMode mode;
  } cases[] = {
      {"1 bit", [](SInt32 x, SInt32 y) { return (x * y + x) % 3 ? 0xFFFFFFu : 0u; },
       {"ppmtobmp", "-bpp", "1", "{in}"}, kImageModeGrayScale},
      {"4 bits colour", [](SInt32 x, SInt32 y) { return UInt32((x % 4) * 0x400000 + (y % 3) * 0x5000 + 0x30); },
       {"ppmtobmp", "-bpp", "4", "{in}"}, kImageModeIndexedColor},
      {"8 bits grey", [](SInt32 x, SInt32 y) { return UInt32((x * 7 + y * 3) % 200) * 0x010101; },
       {"ppmtobmp", "-bpp", "8", "{in}"}, kImageModeGrayScale},
      {"24 bits", [](SInt32 x, SInt32 y) { return UInt32(x * 9) << 16 | UInt32(y * 11) << 8 | UInt32(x + y); },
       {"ppmtobmp", "-bpp", "24", "{in}"}, kImageModeRGBColor},
      {"OS/2 core header", [](SInt32 x, SInt32 y) { return UInt32(x * 9) << 16 | UInt32(y * 11) << 8 | 7u; },
       {"ppmtobmp", "-os2", "-bpp", "24", "{in}"}, kImageModeRGBColor},
      {"ImageMagick V5 header 24 bits",
       [](SInt32 x, SInt32 y) { return UInt32(x * 5) << 16 | UInt32(y * 13) << 8 | UInt32(x * y); },
       {"convert", "{in}", "-type", "TrueColor", "BMP:{out}"}, kImageModeRGBColor},
      {"ImageMagick V4 header", [](SInt32 x, SInt32 y) { return UInt32(x * 5) << 16 | UInt32(y * 13) << 8 | 9u; },
       {"convert", "{in}", "-type", "TrueColor", "-define", "bmp:format=bmp4", "BMP:{out}"}, kImageModeRGBColor},
      {"ImageMagick 565 bit fields", [](SInt32 x, SInt32 y) { return UInt32(x * 8) << 16 | UInt32(y * 4) << 8 | 0x18u; },
       {"convert", "{in}", "-define", "bmp:subtype=RGB565", "BMP:{out}"}, kImageModeRGBColor},
      {"ImageMagick 8-bit palette", [](SInt32 x, SInt32) { return UInt32(x % 5) * 0x330011u; },
       {"convert", "{in}", "-type", "Palette", "BMP3:{out}"}, kImageModeIndexedColor},
  };
  for (const auto& c : cases) {
    const std::string in = dir.File("in.ppm"), path = dir.File("case.bmp");
    WritePPM(in, 23, 9, c.pixel);
    std::vector<std::string> args;
    bool toFile = false;
    for (const auto& a : c.command) {
      std::string s = a;
      if (s == "{in}") s = in;
      if (s.find("{out}") != std::string::npos) {
        s.replace(s.find("{out}"), 5, path);
        toFile = true;
      }
      args.push_back(s);
    }
    std::string out;
    if (toFile) {
      ASSERT_EQ(RunTool(args, &out), 0) << out;
    } else {
      std::string command;
      for (const auto& a : args) command += "'" + a + "' ";
      ASSERT_EQ(RunTool({"sh", "-c", command + "> '" + path + "'"}, &out), 0) << out;
    }
    // bmptopnm truncates 5- and 6-bit fields when it widens them;
    // ImageMagick repeats their top bits, as we do.
    const bool fields = std::string(c.name).find("bit fields") != std::string::npos;
    const RGBImage expected = fields ? Magick(dir, path) : Bmptopnm(dir, path);
    auto file = OpenBMP(path);
    EXPECT_EQ(file->mode(), c.mode) << c.name;
    const RGBImage got = Decode(*file, 4);
    EXPECT_EQ(got.w, expected.w) << c.name;
    EXPECT_TRUE(got.rgb == expected.rgb) << c.name;
  }
  // ImageMagick's RLE8 files (whose runs bmptopnm refuses when they pass a
  // row's end) are judged by ImageMagick's own reading.
  const std::string in = dir.File("in.ppm"), path = dir.File("rle.bmp");
  WritePPM(in, 31, 12, [](SInt32 x, SInt32 y) { return UInt32((x / 4 + y / 3) % 6) * 0x2A1100u; });
  std::string out;
  ASSERT_EQ(RunTool({"convert", in, "-type", "Palette", "-compress", "RLE", "BMP3:" + path}, &out), 0) << out;
  const auto bytes = ReadAll(path);
  ASSERT_EQ(bytes[30], 1) << "an RLE8 file";
  const RGBImage expected = Magick(dir, path);
  auto file = OpenBMP(path);
  EXPECT_TRUE(Decode(*file, 5).rgb == expected.rgb);
}

TEST(BMPFiles, HandMadeVariants) {
  KELVANE_REQUIRE_TOOL(HaveTool("bmptopnm"), "netpbm's bmptopnm");
  TempDir dir;
  const std::string path = dir.File("h.bmp");
  struct Case {
    const char* name;
    std::vector<unsigned char> file;
    PixelMode mode;
  };
  std::vector<Case> cases;
  {
    // 16 bits, 5-5-5, 2 x 2: 0x7FFF, 0x0421 / 0x7C00, 0x001F (bottom row first).
    std::vector<unsigned char> d;
    for (UInt32 v : {0x7C00u, 0x001Fu, 0x7FFFu, 0x0421u}) Put16(d, v);
    cases.push_back({"16 bits", MakeBMP(2, 2, 16, 0, {}, d), kImageModeRGBColor});
  }
  {
    // 32 bits, top-down (negative height).
    std::vector<unsigned char> d;
    for (SInt32 i = 0; i < 6; ++i) Put32(d, UInt32(i * 0x102030 + 0x0A0B0C));
    cases.push_back({"32 bits top-down", MakeBMP(3, -2, 32, 0, {}, d), kImageModeRGBColor});
  }
  {
    // 24 bits, 5 wide: rows of 16 bytes.
    std::vector<unsigned char> d;
    for (SInt32 y = 0; y < 2; ++y) {
      for (SInt32 x = 0; x < 5; ++x)
        for (SInt32 c = 0; c < 3; ++c) d.push_back(static_cast<unsigned char>(10 * (c + 1) + x + y * 50));
      d.push_back(0);
    }
    cases.push_back({"24 bits padded", MakeBMP(5, 2, 24, 0, {}, d), kImageModeRGBColor});
  }
  {
    // Bit fields in a 40-byte header: the masks follow it, then the data.
    std::vector<unsigned char> d;
    for (UInt32 v : {0xF800u, 0x07E0u, 0x001Fu, 0xFFFFu}) Put16(d, v);
    cases.push_back({"bit fields after a 40-byte header",
                     MakeBMP(2, 2, 16, 3, {}, d, 40, {}), kImageModeRGBColor});
    // MakeBMP puts masks inside the header; here they go after it.
    auto& f = cases.back().file;
    std::vector<unsigned char> masks;
    for (UInt32 m : {0xF800u, 0x07E0u, 0x001Fu}) Put32(masks, m);
    f.insert(f.begin() + 54, masks.begin(), masks.end());
    const UInt32 off = 54 + 12;
    f[10] = static_cast<unsigned char>(off);
    f[2] = static_cast<unsigned char>(f.size());
  }
  {
    // 32-bit bit fields inside a V5 header.
    std::vector<unsigned char> d;
    for (UInt32 v : {0x00112233u, 0x00445566u, 0x00778899u, 0x00AABBCCu}) Put32(d, v);
    cases.push_back({"V5 bit fields", MakeBMP(2, 2, 32, 3, {}, d, 124, {0xFF0000, 0xFF00, 0xFF}),
                     kImageModeRGBColor});
  }
  {
    // 1 bit whose colour 0 is white: read as the colours it holds.
    std::vector<unsigned char> d = {0xA0, 0, 0, 0, 0x50, 0, 0, 0};
    cases.push_back({"1 bit, colour 0 white", MakeBMP(4, 2, 1, 0, {0xFFFFFF, 0x000000}, d), kImageModeGrayScale});
  }
  {
    // 4 bits with a grey table of 16 entries.
    std::vector<UInt32> table;
    for (UInt32 i = 0; i < 16; ++i) table.push_back(i * 17 * 0x010101);
    std::vector<unsigned char> d = {0x01, 0x23, 0, 0, 0xFE, 0xDC, 0, 0};
    cases.push_back({"4 bits grey", MakeBMP(4, 2, 4, 0, table, d), kImageModeGrayScale});
  }
  {
    // RLE4: a run, a literal of 3 (padded), a run; then a run of a row.
    std::vector<UInt32> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<unsigned char> d = {4, 0x12, 0, 3, 0x34, 0x10, 1, 0x40, 0, 0, 8, 0x44, 0, 0, 0, 1};
    cases.push_back({"RLE4", MakeBMP(8, 2, 4, 2, table, d), kImageModeIndexedColor});
  }
  {
    // RLE8 with a literal of odd length (padded).
    std::vector<UInt32> table = {0x000000, 0x808080, 0xFFFFFF};
    std::vector<unsigned char> d = {2, 1, 0, 3, 2, 1, 2, 0, 1, 0, 0, 0, 6, 2, 0, 0, 0, 1};
    cases.push_back({"RLE8", MakeBMP(6, 2, 8, 1, table, d), kImageModeGrayScale});
  }
  for (const auto& c : cases) {
    WriteAll(path, c.file);
    RGBImage expected;
    if (std::string(c.name) == "bit fields after a 40-byte header") {
      // No tool reads masks after a 40-byte header: by hand, top row first.
      expected = {2, 2, {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}};
    } else {
      expected = Bmptopnm(dir, path);
    }
    auto file = OpenBMP(path);
    EXPECT_EQ(file->mode(), c.mode) << c.name;
    const RGBImage got = Decode(*file);
    EXPECT_TRUE(got.rgb == expected.rgb) << c.name;
  }
  // The 16-bit values by hand: 0x7FFF is white, 0x0421 is 8, 8, 8.
  WriteAll(path, cases[0].file);
  auto file = OpenBMP(path);
  const RGBImage got = Decode(*file);
  EXPECT_EQ((std::vector<unsigned char>(got.rgb.begin(), got.rgb.begin() + 6)),
            (std::vector<unsigned char>{255, 255, 255, 8, 8, 8}));
}

TEST(BMPFiles, RunLengthBandsAndRefusals) {
  TempDir dir;
  const std::string path = dir.File("r.bmp");
  // RLE8 of 7 rows, 9 wide, with a run that passes the row's end (cut).
  std::vector<unsigned char> d;
  for (SInt32 y = 0; y < 7; ++y) {
    d.insert(d.end(), {3, static_cast<unsigned char>(y), 0, 4, 1, 2, 3, 4, 20, 5, 0, 0});
  }
  d.insert(d.end(), {0, 1});
  std::vector<UInt32> table;
  for (UInt32 i = 0; i < 8; ++i) table.push_back(i * 0x100000 + 0x40);
  WriteAll(path, MakeBMP(9, 7, 8, 1, table, d));
  auto whole = OpenBMP(path);
  const RGBImage one = Decode(*whole, 7);
  auto banded = OpenBMP(path);
  const RGBImage bands = Decode(*banded, 2);
  EXPECT_TRUE(one.rgb == bands.rgb);
  // Bands asked for from the top down (as the host's picture engine asks)
  // give the same rows.
  auto topDown = OpenBMP(path);
  topDown->SetMaximumTileHeight(3);
  const SInt32 tiles = topDown->GetTileCount();
  SPaletteInfo palette;
  topDown->GetColorPalette(palette);
  for (SInt32 i = tiles - 1; i >= 0; --i) {
    auto tile = topDown->GetTile(i);
    const SInt32 top = SInt32(tile->bounds().top);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < 9; ++x)
        EXPECT_EQ(palette.mColorTable[0][tile->buffer()[SInt64(y) * tile->rowBytes() + x]],
                  one.rgb[size_t(((top + y) * 9 + x) * 3)]);
  }
  // Row y: 3 pixels of y, 1 2 3 4, then 5 cut at the row's end (2 pixels).
  for (SInt32 y = 0; y < 7; ++y) {
    const SInt32 row = 6 - y;  // stored bottom row first
    const unsigned char v = static_cast<unsigned char>(y);
    const unsigned char want[9] = {v, v, v, 1, 2, 3, 4, 5, 5};
    for (SInt32 x = 0; x < 9; ++x) EXPECT_EQ(one.rgb[size_t((row * 9 + x) * 3)], (want[x] * 0x10) & 0xFF) << x << y;
  }

  // A delta that moves down a row.
  WriteAll(path, MakeBMP(4, 2, 8, 1, table, {0, 2, 1, 1, 0, 1}));
  auto delta = OpenBMP(path);
  try {
    Decode(*delta);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CBMPImageFile::Unknown RLE8 (Delta)");
  }

  const struct {
    const char* name;
    std::vector<unsigned char> file;
  } bad[] = {
      {"not BM", [] { auto f = MakeBMP(2, 2, 24, 0, {}, std::vector<unsigned char>(16)); f[0] = 'X'; return f; }()},
      {"width 10001", MakeBMP(10001, 1, 8, 0, {0}, std::vector<unsigned char>(10004))},
      {"header size 1001", MakeBMP(2, 2, 24, 0, {}, std::vector<unsigned char>(16), 1001)},
      {"height 0", MakeBMP(2, 0, 24, 0, {}, {})},
      {"height beyond", MakeBMP(2, -2000000000, 24, 0, {}, std::vector<unsigned char>(16))},
      {"3 bits", MakeBMP(2, 2, 3, 0, {}, std::vector<unsigned char>(16))},
      {"table of 300", MakeBMP(2, 2, 8, 0, std::vector<UInt32>(300), std::vector<unsigned char>(16))},
      {"cut short", [] { auto f = MakeBMP(2, 2, 8, 0, std::vector<UInt32>(256), {}); f.resize(100); return f; }()},
  };
  for (const auto& b : bad) {
    WriteAll(path, b.file);
    CBMPImageFile file(TempDir::Spec(path));
    EXPECT_THROW(file.Open(), CException) << b.name;
  }
  {
    auto f = MakeBMP(2, 2, 24, 0, {}, std::vector<unsigned char>(16));
    f[0] = 'X';
    WriteAll(path, f);
    CBMPImageFile file(TempDir::Spec(path));
    try {
      file.Open();
      ADD_FAILURE();
    } catch (const CException& e) {
      EXPECT_NE(std::string(e.what()).find("This is not a BMP file"), std::string::npos) << e.what();
    }
  }
  // Width 10000 and header size 1000 are taken; resolutions.
  WriteAll(path, MakeBMP(10000, 1, 8, 0, {0}, std::vector<unsigned char>(10000), 1000));
  EXPECT_NO_THROW(OpenBMP(path));
  for (const auto& [ppm, dpi] : std::vector<std::pair<SInt32, double>>{{2835, 72}, {11811, 300}, {0, 72}}) {
    WriteAll(path, MakeBMP(2, 2, 24, 0, {}, std::vector<unsigned char>(16), 40, {}, ppm));
    EXPECT_EQ(OpenBMP(path)->dpi(), dpi) << ppm;
  }
}

TEST(BMPFiles, WrittenFilesReadByBmptopnm) {
  KELVANE_REQUIRE_TOOL(HaveTool("bmptopnm"), "netpbm's bmptopnm");
  TempDir dir;
  const struct {
    PixelMode mode;
    SInt32 planes, depth;
    bool interleaved;
  } cases[] = {{kImageModeRGBColor, 3, 8, true},
               {kImageModeRGBColor, 3, 8, false},
               {kImageModeGrayScale, 1, 8, false},
               {kImageModeBitmap, 1, 1, false}};
  for (const auto& c : cases) {
    SourceEngine source(Describe(c.mode, 13, 5, c.planes, c.depth, c.interleaved));
    const std::string path = dir.File("w.bmp");
    {
      CBMPImageFile file(TempDir::Spec(path));
      file.SetEmbedProfiles(false);
      file.Create(source);
      file.Close();
    }
    const auto f = ReadAll(path);
    const UInt32 size = UInt32(f[2] | f[3] << 8 | f[4] << 16 | f[5] << 24);
    EXPECT_EQ(size, f.size());
    const RGBImage got = Bmptopnm(dir, path);
    ASSERT_EQ(got.w, 13);
    SInt32 wrong = 0;
    for (SInt32 y = 0; y < 5; ++y)
      for (SInt32 x = 0; x < 13; ++x)
        for (SInt32 p = 0; p < 3; ++p) {
          unsigned char want;
          if (c.mode == kImageModeBitmap) {
            want = (source.value(x, y, 0) & 1) ? 255 : 0;  // a set source bit is white
          } else {
            want = source.value(x, y, c.planes == 1 ? 0 : p);
          }
          if (got.rgb[size_t((y * 13 + x) * 3 + p)] != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << c.mode << " " << c.interleaved;
    // And by ourselves.
    auto file = OpenBMP(path);
    EXPECT_TRUE(Decode(*file).rgb == got.rgb);
  }
}

namespace {

// An outside tool's decoding of a written file as PPM: ImageMagick for PICT
// and Scitex CT, djpeg for JPEG.
RGBImage ToolDecoding(const TempDir& dir, const std::string& path, const std::string& kind) {
  std::string out;
  const std::string ppm = dir.File("written.ppm");
  if (kind == "jpg") {
    // A grey file decodes to PGM: ppmtoppm makes it PPM.
    EXPECT_EQ(RunTool({"sh", "-c", "djpeg -pnm '" + path + "' | ppmtoppm > '" + ppm + "'"}, &out), 0) << out;
  } else {
    EXPECT_EQ(RunTool({"convert", kind + ":" + path, "-depth", "8", "ppm:" + ppm}, &out), 0) << out;
  }
  return ReadPPM(ReadAll(ppm));
}

// libtiff's decoding of an RGB or grey TIFF as RGB.
RGBImage TiffDecoding(const std::string& path) {
  Decoded d;
  RGBImage im;
  EXPECT_TRUE(DecodeWithLibtiff(path, d));
  im.w = SInt32(d.width);
  im.h = SInt32(d.height);
  for (UInt32 y = 0; y < d.height; ++y)
    for (UInt32 x = 0; x < d.width; ++x)
      for (SInt32 c = 0; c < 3; ++c) im.rgb.push_back(d.rows[y][size_t(x) * d.spp + (d.spp == 1 ? 0 : size_t(c))]);
  return im;
}

// The largest difference of two images' samples, and the mean one.
std::pair<SInt32, double> Difference(const RGBImage& a, const RGBImage& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return {256, 256.0};
  SInt32 most = 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const SInt32 d = std::abs(SInt32(a.rgb[i]) - SInt32(b.rgb[i]));
    most = std::max(most, d);
    sum += d;
  }
  return {most, sum / double(a.rgb.size())};
}

}  // namespace

// A BMP file hands out its bands bottom first.  Written back as TIFF, PICT,
// Scitex CT and JPEG, its rows stay where they are: each written file, as
// its outside reader decodes it, is the picture bmptopnm or ImageMagick
// decodes from the BMP file (JPEG within its coding error), for a 24-bit
// file and a run-length grey one read in bands of 4 rows.
TEST(BMPFiles, WrittenBackInOtherFormatsTheRowsStayInPlace) {
  KELVANE_REQUIRE_TOOL(HaveTool("ppmtobmp") && HaveTool("bmptopnm") && HaveTool("convert") && HaveTool("djpeg"),
                       "netpbm's ppmtobmp and bmptopnm, ImageMagick and djpeg");
  TempDir dir;
  const std::string in = dir.File("in.ppm"), rgb = dir.File("rgb.bmp"), rle = dir.File("rle.bmp");
  // Smooth enough for JPEG, with rows that differ from top to bottom.
  WritePPM(in, 37, 22, [](SInt32 x, SInt32 y) { return UInt32(y * 11) << 16 | UInt32(x * 6) << 8 | UInt32(x + y * 4); });
  std::string out;
  ASSERT_EQ(RunTool({"sh", "-c", "ppmtobmp -bpp 24 '" + in + "' > '" + rgb + "'"}, &out), 0) << out;
  // Run-length grey: 16 grey levels in runs, 22 rows.
  {
    std::vector<UInt32> table;
    for (UInt32 i = 0; i < 256; ++i) table.push_back(i * 0x010101u);
    std::vector<unsigned char> d;
    for (SInt32 y = 0; y < 22; ++y) {
      const unsigned char v = static_cast<unsigned char>(y * 11);
      d.insert(d.end(), {10, v, 0, 3, static_cast<unsigned char>(200 - y), 7, 9, 0, 24, static_cast<unsigned char>(255 - v), 0, 0});
    }
    d.insert(d.end(), {0, 1});
    WriteAll(rle, MakeBMP(37, 22, 8, 1, table, d));
  }
  const struct {
    const char* name;
    std::string path;
    RGBImage expected;
  } sources[] = {{"24 bits", rgb, Bmptopnm(dir, rgb)}, {"RLE8 grey", rle, Magick(dir, rle)}};
  for (const auto& src : sources) {
    ASSERT_EQ(src.expected.w, 37) << src.name;
    for (const char* kind : {"tif", "pict", "sct", "jpg"}) {
      SCOPED_TRACE(testing::Message() << src.name << " as " << kind);
      const std::string path = dir.File(std::string("back.") + kind);
      {
        auto bmp = OpenBMP(src.path);
        bmp->SetMaximumTileHeight(4);
        ASSERT_GT(bmp->GetTileCount(), 4);
        std::unique_ptr<CImageFile> file;
        const std::string k = kind;
        if (k == "tif") file = std::make_unique<CTIFFImageFile>(TempDir::Spec(path));
        else if (k == "pict") file = std::make_unique<CPictFile>(TempDir::Spec(path));
        else if (k == "sct") file = std::make_unique<CScitexCTImageFile>(TempDir::Spec(path));
        else file = std::make_unique<CJPEGImageFile>(TempDir::Spec(path), 1.0);
        file->SetEmbedProfiles(false);
        file->Create(*bmp);
        file->Close();
      }
      const RGBImage got = std::string(kind) == "tif" ? TiffDecoding(path) : ToolDecoding(dir, path, kind);
      ASSERT_EQ(got.w, 37);
      ASSERT_EQ(got.h, 22);
      const auto [most, mean] = Difference(got, src.expected);
      if (std::string(kind) == "jpg") {
        EXPECT_LT(mean, 2.0) << "largest difference " << most;
      } else {
        EXPECT_EQ(most, 0) << "mean difference " << mean;
      }
    }
  }
}

}  // namespace bmp_test
