// Bitmaps held in memory (a file's bytes after its 14-byte file header)
// served as pixel engines: decoded as bmptopnm decodes the same bitmap as a
// file, refused where the header or the memory is wrong, and written back
// where the stored rows can take the tile.
#include <memory>

#include "ImageFileTestSupport.h"
#include "common/OutsideTools.h"
#include "imagefiles/CBMPImageFile.h"

using namespace imagefiles_test;

namespace {

void Put16(std::vector<unsigned char>& b, UInt32 v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& b, UInt32 v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A packed bitmap: 40-byte info header, colour table, data.
std::vector<unsigned char> MakeDIB(SInt32 w, SInt32 h, UInt16 bits, UInt32 compression,
                                   const std::vector<UInt32>& table, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> d;
  Put32(d, 40);
  Put32(d, UInt32(w));
  Put32(d, UInt32(h));
  Put16(d, 1);
  Put16(d, bits);
  Put32(d, compression);
  Put32(d, UInt32(data.size()));
  Put32(d, 2835);
  Put32(d, 2835);
  Put32(d, UInt32(table.size()));
  Put32(d, 0);
  for (UInt32 c : table) Put32(d, c);
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

// The same bitmap as a file.
std::vector<unsigned char> AsFile(const std::vector<unsigned char>& dib, UInt32 tableBytes) {
  std::vector<unsigned char> f = {'B', 'M'};
  Put32(f, UInt32(14 + dib.size()));
  Put32(f, 0);
  Put32(f, 14 + 40 + tableBytes);
  f.insert(f.end(), dib.begin(), dib.end());
  return f;
}

tagBITMAPINFO* Info(std::vector<unsigned char>& dib) { return reinterpret_cast<tagBITMAPINFO*>(dib.data()); }

// Red, green, blue per pixel, top row first, read tile by tile in index order.
std::vector<unsigned char> Decode(CPixelEngine& engine, SInt32 band = 0) {
  if (band > 0) engine.SetMaximumTileHeight(band);
  const SInt32 w = engine.width(), h = engine.height();
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  SPaletteInfo palette;
  engine.GetColorPalette(palette);
  const SInt32 n = engine.GetTileCount();
  for (SInt32 i = 0; i < n; ++i) {
    auto tile = engine.GetTile(i);
    const SInt32 top = SInt32(tile->bounds().top);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) {
        const unsigned char* p = tile->buffer() + SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes();
        unsigned char* o = &rgb[size_t(((top + y) * w + x) * 3)];
        if (engine.mode() == kImageModeRGBColor) std::memcpy(o, p, 3);
        else if (engine.mode() == kImageModeGrayScale) o[0] = o[1] = o[2] = p[0];
        else
          for (SInt32 c = 0; c < 3; ++c) o[c] = palette.mColorTable[c][p[0]];
      }
  }
  return rgb;
}

std::vector<unsigned char> Bmptopnm(const TempDir& dir, const std::vector<unsigned char>& file) {
  const std::string path = dir.File("dib.bmp"), ppm = dir.File("dib.ppm");
  WriteAll(path, file);
  std::string out;
  EXPECT_EQ(RunTool({"sh", "-c", "bmptopnm '" + path + "' | pamdepth 255 | ppmtoppm > '" + ppm + "'"}, &out), 0)
      << out;
  const std::vector<unsigned char> b = ReadAll(ppm);
  // P6, width, height, 255 and one white space: the pixels follow the fourth field.
  size_t at = 0;
  for (int field = 0; field < 4 && at < b.size(); ++field) {
    while (at < b.size() && std::isspace(b[at])) ++at;
    while (at < b.size() && !std::isspace(b[at])) ++at;
  }
  return std::vector<unsigned char>(b.begin() + std::ptrdiff_t(std::min(at + 1, b.size())), b.end());
}

}  // namespace

TEST(BMPEngine, BitmapsInMemoryDecodeAsBmptopnmDoes) {
  KELVANE_REQUIRE_TOOL(HaveTool("bmptopnm"), "netpbm's bmptopnm");
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<unsigned char> dib;
    UInt32 tableBytes;
    PixelMode mode;
  };
  std::vector<Case> cases;
  {
    // 24 bits, 5 x 3: rows of 16 bytes.
    std::vector<unsigned char> d;
    for (SInt32 y = 0; y < 3; ++y) {
      for (SInt32 x = 0; x < 5; ++x)
        for (SInt32 c = 0; c < 3; ++c) d.push_back(static_cast<unsigned char>(Smooth(x, y, c)));
      d.push_back(0);
    }
    cases.push_back({"24 bits", MakeDIB(5, 3, 24, 0, {}, d), 0, kImageModeRGBColor});
  }
  {
    // 8 bits indexed, 3 x 2 (rows padded to 4).
    std::vector<UInt32> table = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<unsigned char> d = {0, 1, 2, 0, 3, 2, 1, 0};
    cases.push_back({"8 bits indexed", MakeDIB(3, 2, 8, 0, table, d), 16, kImageModeIndexedColor});
  }
  {
    // 4 bits with a grey table of 16 entries.
    std::vector<UInt32> table;
    for (UInt32 i = 0; i < 16; ++i) table.push_back(i * 17 * 0x010101);
    std::vector<unsigned char> d = {0x01, 0x23, 0, 0, 0xFE, 0xDC, 0, 0};
    cases.push_back({"4 bits grey", MakeDIB(4, 2, 4, 0, table, d), 64, kImageModeGrayScale});
  }
  {
    // RLE8 of three rows with an odd literal.
    std::vector<UInt32> table = {0x000000, 0x808080, 0xFFFFFF};
    std::vector<unsigned char> d = {2, 1, 0, 3, 2, 1, 2, 0, 1, 0, 0, 0, 6, 2, 0, 0, 3, 1, 3, 2, 0, 1};
    cases.push_back({"RLE8", MakeDIB(6, 3, 8, 1, table, d), 12, kImageModeGrayScale});
  }
  for (auto& c : cases) {
    const std::vector<unsigned char> expected = Bmptopnm(dir, AsFile(c.dib, c.tableBytes));
    for (SInt32 band : {0, 1}) {
      std::vector<unsigned char> dib = c.dib;
      CBMPEngine engine(Info(dib), SInt32(dib.size()));
      EXPECT_EQ(c.mode, engine.mode()) << c.name;
      EXPECT_EQ(expected, Decode(engine, band)) << c.name << " band " << band;
    }
  }
}

TEST(BMPEngine, RefusesBadHeadersAndShortMemory) {
  std::vector<unsigned char> d(16 * 3, 7);
  std::vector<unsigned char> wide = MakeDIB(10001, 1, 24, 0, {}, d);
  auto open = [](tagBITMAPINFO* info, SInt32 bytes) { CBMPEngine engine(info, bytes); };
  EXPECT_THROW(open(Info(wide), SInt32(wide.size())), CException);
  // Rows the memory does not hold.
  std::vector<unsigned char> ok = MakeDIB(5, 3, 24, 0, {}, d);
  EXPECT_NO_THROW(open(Info(ok), SInt32(ok.size())));
  EXPECT_THROW(open(Info(ok), SInt32(ok.size()) - 1), CException);
  // A header cut short, and none at all.
  EXPECT_THROW(open(Info(ok), 30), std::exception);
  EXPECT_THROW(open(nullptr, 100), CException);
}

TEST(BMPEngine, TilesWrittenBackIntoTheStoredRows) {
  // 24 bits, 2 x 2, bottom row first: rows of 8 bytes.
  std::vector<unsigned char> d(16, 0);
  std::vector<unsigned char> dib = MakeDIB(2, 2, 24, 0, {}, d);
  CBMPEngine engine(Info(dib), SInt32(dib.size()));
  // Top row: (1, 2, 3), (4, 5, 6); bottom row: (7, 8, 9), (10, 11, 12).
  const SInt32 tiles = engine.GetTileCount();
  for (SInt32 i = 0; i < tiles; ++i) {
    auto tile = engine.GetTile(i);
    const SInt32 top = SInt32(tile->bounds().top);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < 2; ++x)
        for (SInt32 c = 0; c < 3; ++c)
          tile->buffer()[SInt64(y) * tile->rowBytes() + x * 3 + c] =
              static_cast<unsigned char>(1 + c + 3 * x + 6 * (top + y));
    engine.SetTileContent(*tile);
  }
  // Stored bottom row first, blue, green, red, padded to 8 bytes.
  const std::vector<unsigned char> stored(dib.begin() + 40, dib.end());
  EXPECT_EQ((std::vector<unsigned char>{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}), stored);
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), Decode(engine));

  // A tile of another width, and a bitmap whose rows cannot take tiles.
  SPixelInfo narrow = engine.info();
  narrow.bounds = CRect(0, 0, 2, 1);
  narrow.rowBytes = 3;
  CTile other(narrow, nullptr);
  try {
    engine.SetTileContent(other);
    ADD_FAILURE() << "a narrower tile was taken";
  } catch (const CException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Incorrect pixel width [1]"));
  }
  std::vector<unsigned char> rle = MakeDIB(2, 1, 8, 1, {0, 0xFFFFFF}, {2, 1, 0, 1});
  CBMPEngine runs(Info(rle), SInt32(rle.size()));
  ASSERT_GE(runs.GetTileCount(), 1);
  auto runTile = runs.GetTile(0);
  try {
    runs.SetTileContent(*runTile);
    ADD_FAILURE() << "run-length rows were overwritten";
  } catch (const CException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Cannot write tile with requested format"));
  }
}
