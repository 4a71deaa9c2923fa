// The TIFF writer installed as the tile-dump writer: a tile with an opacity
// map lands on the desktop as RGB with associated alpha.
#include "ImageFileTestSupport.h"
#include "photoshop/TIFFTileDump.h"
#include "pixels/CTilePixelEngine.h"
#include "toolbox/testing.h"

using namespace imagefiles_test;

// Paints a small interleaved RGB tile and its opacity map with known values, dumps it under a
// temporary folder root, then decodes the file and checks its samples and its alpha tag.
TEST(TileDump, WritesTheTileWithItsOpacityAsAlpha) {
  TempDir dir;
  tbtest::Reset();
  tbtest::SetFolderRoot(dir.File("root"));
  InstallTIFFTileDumpWriter();
  CTile tile(Describe(kImageModeRGBColor, 9, 5, 3, 8, true), nullptr);
  unsigned char* map = tile.makeOpacityMap(true);
  for (SInt32 y = 0; y < 5; ++y) {
    for (SInt32 x = 0; x < 9; ++x) {
      for (SInt32 c = 0; c < 3; ++c) tile.buffer()[SInt64(y) * tile.rowBytes() + x * 3 + c] = Smooth(x, y, c);
      // Opacity peaks at 8 * 30 = 240, so it fits a byte and differs in each column.
      map[SInt64(y) * tile.getOpacityMapRowbytes() + x] = static_cast<unsigned char>(x * 30);
    }
  }
  DumpTile("dumped", &tile, 0);
  // Uninstalled before the first assertion, since a failing ASSERT returns at once.
  SetTileDumpWriter(nullptr);
  std::string out;
  RunTool({"sh", "-c", "find '" + dir.File("root") + "' -name 'dumped.tif'"}, &out);
  ASSERT_FALSE(out.empty());
  const std::string path = out.substr(0, out.find('\n'));
  Decoded d;
  ASSERT_TRUE(DecodeWithLibtiff(path, d));
  ASSERT_EQ(d.spp, 4);
  for (SInt32 y = 0; y < 5; ++y) {
    for (SInt32 x = 0; x < 9; ++x) {
      // Colour must come back unmultiplied: column 0 has alpha 0 but keeps its Smooth values.
      for (SInt32 c = 0; c < 3; ++c) ASSERT_EQ(d.rows[size_t(y)][size_t(x) * 4 + size_t(c)], Smooth(x, y, c));
      ASSERT_EQ(d.rows[size_t(y)][size_t(x) * 4 + 3], x * 30);
    }
  }
  TIFF* t = TIFFOpen(path.c_str(), "r");
  UInt16 count = 0;
  UInt16* values = nullptr;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &values));
  ASSERT_EQ(count, 1);
  // libtiff owns this array, so it is read before TIFFClose.
  EXPECT_EQ(values[0], EXTRASAMPLE_ASSOCALPHA);
  TIFFClose(t);
  tbtest::Reset();
}
