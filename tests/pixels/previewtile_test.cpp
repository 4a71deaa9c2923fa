// The preview tile record: its header, block size and size setters.
#include <gtest/gtest.h>

#include <cstring>

#include "PixelEngineTestSupport.h"
#include "pixels/CPreviewTile.h"

using enginetest::ThrownText;

namespace {

SInt32 HeaderField(const CPreviewTile& tile, SInt32 offset) {
  SInt32 v;
  std::memcpy(&v, tile.Block() + offset, 4);
  return v;
}

TEST(PreviewTile, HeaderDescribesTheImage) {
  CPreviewTile tile(100, 30, 8, 3, kImageModeRGBColor);
  // Rows of whole 32-bit words: 100 bytes.
  EXPECT_EQ(tile.GetRowBytes(), 100);
  EXPECT_EQ(HeaderField(tile, 0), 0);
  EXPECT_EQ(HeaderField(tile, 4), 0);
  EXPECT_EQ(HeaderField(tile, 8), 30);
  EXPECT_EQ(HeaderField(tile, 12), 100);
  EXPECT_EQ(HeaderField(tile, 16), 8);
  EXPECT_EQ(HeaderField(tile, 20), 3);
  EXPECT_EQ(HeaderField(tile, 28), 3000);
  double dpi;
  std::memcpy(&dpi, tile.Block() + 32, 8);
  EXPECT_EQ(dpi, 72.0);
  EXPECT_EQ(HeaderField(tile, 40), kImageModeRGBColor);
  // ((3 + 3) * 3000 + 571) rounded down to 512.
  EXPECT_EQ(HeaderField(tile, 44), (18571 / 512) * 512);
  EXPECT_EQ(HeaderField(tile, 48), 0);
  EXPECT_EQ(HeaderField(tile, 52), 3 * 3000 + 56);
  EXPECT_EQ(tile.GetWidth(), 100);
  EXPECT_EQ(tile.GetHeight(), 30);
  EXPECT_EQ(tile.Planes(), tile.Block() + 56);
}

TEST(PreviewTile, RowsAreWholeWordsForEveryDepth) {
  EXPECT_EQ(CPreviewTile(7, 1, 1, 1, kImageModeBitmap).GetRowBytes(), 4);
  EXPECT_EQ(CPreviewTile(33, 1, 1, 1, kImageModeBitmap).GetRowBytes(), 8);
  EXPECT_EQ(CPreviewTile(5, 1, 8, 1, kImageModeGrayScale).GetRowBytes(), 8);
  EXPECT_EQ(CPreviewTile(5, 1, 16, 1, kImageModeGray16).GetRowBytes(), 12);
}

TEST(PreviewTile, SettersKeepTheRecordConsistent) {
  CPreviewTile tile(100, 30, 8, 3, kImageModeRGBColor);
  tile.SetWidth(50);
  EXPECT_EQ(tile.GetWidth(), 50);
  EXPECT_EQ(tile.GetRowBytes(), 52);
  EXPECT_EQ(tile.GetPlaneSize(), 52 * 30);
  EXPECT_EQ(tile.GetBytesInUse(), 3 * 52 * 30 + 56);
  tile.SetHeight(10);
  EXPECT_EQ(tile.GetHeight(), 10);
  EXPECT_EQ(tile.GetPlaneSize(), 520);
  tile.SetDepth(16);
  EXPECT_EQ(tile.GetDepth(), 16);
  tile.SetDPI(144.5);
  EXPECT_EQ(tile.GetDPI(), 144.5);
  // The planes may never outgrow the block.
  EXPECT_EQ(ThrownText([&] { tile.SetWidth(100000); }), "SetWidth:width 100000 does not fit the preview block");
  EXPECT_EQ(ThrownText([&] { tile.SetHeight(-1); }), "SetHeight:height -1 does not fit the preview block");
  EXPECT_EQ(tile.GetWidth(), 50);
}

TEST(PreviewTile, ImpossibleSizesAreRefused) {
  EXPECT_NE(ThrownText([] { CPreviewTile tile(-1, 10, 8, 1, kImageModeGrayScale); }), "");
  EXPECT_NE(ThrownText([] { CPreviewTile tile(100000, 100000, 32, 4, kImageModeRGBColor); }), "");
  CPreviewTile empty(0, 0, 8, 1, kImageModeGrayScale);
  EXPECT_EQ(empty.GetAllocatedBytes(), 512);
}

}  // namespace
