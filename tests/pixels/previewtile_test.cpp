// The preview tile record: its header, block size and size setters.
#include <gtest/gtest.h>

#include <cstring>

#include "PixelEngineTestSupport.h"
#include "pixels/CPreviewTile.h"

using enginetest::ThrownText;

namespace {

// Copies four bytes out of the raw block, in the machine's own byte order, so the test pins the
// offsets of the header rather than trusting the getters.
SInt32 HeaderField(const CPreviewTile& tile, SInt32 offset) {
  SInt32 v;
  std::memcpy(&v, tile.Block() + offset, 4);
  return v;
}

TEST(PreviewTile, HeaderDescribesTheImage) {
  CPreviewTile tile(100, 30, 8, 3, kImageModeRGBColor);
  // Row bytes (100 * 8 + 31) / 8 = 103.
  EXPECT_EQ(tile.GetRowBytes(), 103);
  EXPECT_EQ(HeaderField(tile, 0), 0);
  EXPECT_EQ(HeaderField(tile, 4), 0);
  EXPECT_EQ(HeaderField(tile, 8), 30);
  EXPECT_EQ(HeaderField(tile, 12), 100);
  EXPECT_EQ(HeaderField(tile, 16), 8);
  EXPECT_EQ(HeaderField(tile, 20), 3);
  EXPECT_EQ(HeaderField(tile, 24), 103);
  // Bytes in one plane: 103 * 30 = 3090. The offsets of the later planes and the bytes in use
  // build on this figure.
  EXPECT_EQ(HeaderField(tile, 28), 3090);
  double dpi;
  std::memcpy(&dpi, tile.Block() + 32, 8);
  EXPECT_EQ(dpi, 72.0);
  EXPECT_EQ(HeaderField(tile, 40), kImageModeRGBColor);
  // ((3 + 3) * 3090 + 571) = 19111, rounded down to 512: 18944.
  EXPECT_EQ(HeaderField(tile, 44), 18944);
  EXPECT_EQ(HeaderField(tile, 48), 0);
  // Bytes in use are the planes plus the 56-byte header, 9270 + 56 = 9326, well below the 18944
  // allocated. The setters can change sizes within that margin.
  EXPECT_EQ(HeaderField(tile, 52), 3 * 3090 + 56);
  EXPECT_EQ(tile.GetWidth(), 100);
  EXPECT_EQ(tile.GetHeight(), 30);
  EXPECT_EQ(tile.Planes(), tile.Block() + 56);
}

TEST(PreviewTile, ConstructorAndSetWidthShareOneRowRule) {
  // (width * depth + 31) / 8, worked by hand: (7 + 31) / 8 = 4, (33 + 31) /
  // 8 = 8, (40 + 31) / 8 = 8, (80 + 31) / 8 = 13.
  const struct {
    SInt32 width, depth, rowBytes;
    PixelMode mode;
  } cases[] = {{7, 1, 4, kImageModeBitmap}, {33, 1, 8, kImageModeBitmap}, {5, 8, 8, kImageModeGrayScale},
               {5, 16, 13, kImageModeGray16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(CPreviewTile(c.width, 1, c.depth, 1, c.mode).GetRowBytes(), c.rowBytes);
    // The same width set later on a larger record gives the same rows.
    CPreviewTile wide(64, 1, c.depth, 1, c.mode);
    // Starts from width 64 because a setter works inside the block it already has; shrinking is
    // sure to fit.
    wide.SetWidth(c.width);
    EXPECT_EQ(wide.GetRowBytes(), c.rowBytes);
  }
}

TEST(PreviewTile, SettersKeepTheRecordConsistent) {
  CPreviewTile tile(100, 30, 8, 3, kImageModeRGBColor);
  tile.SetWidth(50);
  EXPECT_EQ(tile.GetWidth(), 50);
  // (50 * 8 + 31) / 8 = 53.
  EXPECT_EQ(tile.GetRowBytes(), 53);
  // A new width must also refresh the plane size, 53 * 30 = 1590, and the bytes in use, 3 * 1590 +
  // 56 = 4826.
  EXPECT_EQ(tile.GetPlaneSize(), 53 * 30);
  EXPECT_EQ(tile.GetBytesInUse(), 3 * 53 * 30 + 56);
  tile.SetHeight(10);
  EXPECT_EQ(tile.GetHeight(), 10);
  EXPECT_EQ(tile.GetPlaneSize(), 530);
  tile.SetDepth(16);
  EXPECT_EQ(tile.GetDepth(), 16);
  tile.SetDPI(144.5);
  EXPECT_EQ(tile.GetDPI(), 144.5);
  // The planes may never outgrow the block.
  EXPECT_EQ(ThrownText([&] { tile.SetWidth(100000); }), "SetWidth:width 100000 does not fit the preview block");
  EXPECT_EQ(ThrownText([&] { tile.SetHeight(-1); }), "SetHeight:height -1 does not fit the preview block");
  // The refused width of 100000 was not stored, so the check comes before the header is changed.
  EXPECT_EQ(tile.GetWidth(), 50);
}

// ThrownText gives an empty string when nothing is thrown, so a non-empty one proves the refusal.
// The second tile would need rows of 400003 bytes, about 40 billion bytes a plane, far beyond 32
// bits.
TEST(PreviewTile, ImpossibleSizesAreRefused) {
  EXPECT_NE(ThrownText([] { CPreviewTile tile(-1, 10, 8, 1, kImageModeGrayScale); }), "");
  EXPECT_NE(ThrownText([] { CPreviewTile tile(100000, 100000, 32, 4, kImageModeRGBColor); }), "");
  CPreviewTile empty(0, 0, 8, 1, kImageModeGrayScale);
  // With no plane bytes the sum is just 571, which rounds down to 512 and still holds the 56-byte
  // header.
  EXPECT_EQ(empty.GetAllocatedBytes(), 512);
}

}  // namespace
