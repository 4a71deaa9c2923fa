// Thumbnails: the size rule, sampling, the mode paths and the result codes.
#include <memory>

#include "ImageFileTestSupport.h"
#include "imagefiles/Thumbnails.h"
#include "pixels/CEncapsulatedPixelEngine.h"

using namespace imagefiles_test;

TEST(Thumbnails, RGBSourceScalesIntoTheLimitsKeepingProportions) {
  SourceEngine source(Describe(kImageModeRGBColor, 1000, 500, 3, 8, true));
  CEncapsulatedPixelEngine* result = nullptr;
  ASSERT_EQ(thumbnails::PrepareRequiredThumbnail(&source, 100, 100, &result), kThumbnailDone);
  std::unique_ptr<CEncapsulatedPixelEngine> thumb(result);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->width(), 100);
  EXPECT_EQ(thumb->height(), 50);
  EXPECT_EQ(thumb->rowBytes(), 112);
  // Nearest neighbour with steps of 10 source pixels: thumbnail (x, y) is
  // source (10 x, 10 y).
  SPixelInfo info = thumb->info();
  CTile tile(info, nullptr);
  CPixelEngine::GetTile(thumb.get(), &tile);
  for (SInt32 y = 0; y < 50; y += 7)
    for (SInt32 x = 0; x < 100; x += 9)
      for (SInt32 c = 0; c < 3; ++c)
        ASSERT_EQ(tile.buffer()[SInt64(y) * tile.rowBytes() + x + SInt64(c) * tile.planeBytes()],
                  Smooth(10 * x, 10 * y, c))
            << x << "," << y;
}

TEST(Thumbnails, ResultCodes) {
  CEncapsulatedPixelEngine* result = reinterpret_cast<CEncapsulatedPixelEngine*>(1);
  EXPECT_EQ(thumbnails::PrepareRequiredThumbnail(nullptr, 10, 10, &result), kThumbnailNoSource);
  EXPECT_EQ(result, nullptr);
  SourceEngine cmyk(Describe(kImageModeCMYKColor, 20, 20, 4, 8, true));
  EXPECT_EQ(thumbnails::PrepareRequiredThumbnail(&cmyk, 10, 10, &result), kThumbnailCMYK);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(thumbnails::CheckThumbnailSize(0, 10), kThumbnailNoTiles);
  EXPECT_EQ(thumbnails::CheckThumbnailSize(10, 0), kThumbnailBadHeight);
  EXPECT_EQ(thumbnails::CheckThumbnailSize(1, 1), kThumbnailDone);
  // Limits of 0 still give a thumbnail of at least one pixel.
  SourceEngine rgb(Describe(kImageModeRGBColor, 30, 3, 3, 8, true));
  ASSERT_EQ(thumbnails::PrepareRequiredThumbnail(&rgb, 0, 0, &result), kThumbnailDone);
  std::unique_ptr<CEncapsulatedPixelEngine> thumb(result);
  EXPECT_GE(thumb->width(), 1);
  EXPECT_GE(thumb->height(), 1);
}

TEST(Thumbnails, WhiteIsZeroBitmapGivesBlackForSetBits) {
  SourceEngine bitmap(Describe(kImageModeBitmap, 16, 8, 1, 1, false, true));
  bitmap.value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(x & 1); };
  CEncapsulatedPixelEngine* result = nullptr;
  ASSERT_EQ(thumbnails::PrepareRequiredThumbnail(&bitmap, 16, 8, &result), kThumbnailDone);
  std::unique_ptr<CEncapsulatedPixelEngine> thumb(result);
  CTile tile(thumb->info(), nullptr);
  CPixelEngine::GetTile(thumb.get(), &tile);
  EXPECT_EQ(tile.buffer()[0], 255);  // clear bit: white
  EXPECT_EQ(tile.buffer()[1], 0);    // set bit: black
}

TEST(Thumbnails, ASourceThatFailsPartWayLeavesNothingBehind) {
  // The source throws at row 40: the failure passes on, and the thumbnail's
  // buffer is freed (the leak checker of the sanitizer build would report it).
  SourceEngine source(Describe(kImageModeRGBColor, 100, 100, 3, 8, true));
  source.failAtRow = 40;
  CEncapsulatedPixelEngine* result = nullptr;
  EXPECT_THROW(thumbnails::PrepareRequiredThumbnail(&source, 50, 50, &result), CException);
  EXPECT_EQ(result, nullptr);
}
