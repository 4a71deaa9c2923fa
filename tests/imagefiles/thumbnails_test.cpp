// Thumbnails: the size rule, sampling, the mode paths and the result codes;
// the thumbnail engine's stream form and the channel display record.
#include <memory>

#include "ImageFileTestSupport.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "imagefiles/Thumbnails.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/DisplayInfo.h"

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

namespace {

std::vector<unsigned char> Bytes(LHandleStream& s) {
  std::vector<unsigned char> b(size_t(s.GetLength()));
  s.SetMarker(0, LStream::kFromStart);
  if (!b.empty()) s.ReadData(b.data(), SInt32(b.size()));
  return b;
}

// A 5 x 3 engine of 3 planes of 16-byte rows, alpha plane after them:
// sample p at (x, y) is 40 p + 8 y + x, alpha 200 + x.
CRGBAPixelEngine* SmallRGBA() {
  const SInt32 R = 16, Q = 48;
  auto* buffer = static_cast<unsigned char*>(std::calloc(4 * Q, 1));
  for (SInt32 p = 0; p < 4; ++p)
    for (SInt32 y = 0; y < 3; ++y)
      for (SInt32 x = 0; x < 5; ++x)
        buffer[p * Q + y * R + x] = static_cast<unsigned char>(p == 3 ? 200 + x : 40 * p + 8 * y + x);
  return new CRGBAPixelEngine(buffer, 4 * Q, 5, 3, R, Q, 3);
}

}  // namespace

// The engine's stream: the engine stream, then version 65536, the length
// and the bytes.  Read back, the engine gives the same tiles; a stream
// without pixels keeps the buffer the engine had; a wrong version, a
// negative length and pixels that do not fit the description are refused.
TEST(RGBAEngine, StreamFormReadsBackAndRefusesWhatDoesNotFit) {
  std::unique_ptr<CRGBAPixelEngine> engine(SmallRGBA());
  LHandleStream out(LStream::kBigEndian);
  engine->write(out);
  const std::vector<unsigned char> bytes = Bytes(out);
  // Version and length follow the engine stream; the buffer ends it.
  LHandleStream engineOnly(LStream::kBigEndian);
  engine->CPixelEngine::write(engineOnly);
  const size_t at = size_t(engineOnly.GetLength());
  ASSERT_EQ(bytes.size(), at + 8 + 192);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 8)),
            (std::vector<unsigned char>{0, 1, 0, 0, 0, 0, 0, 192}));

  CRGBAPixelEngine back(nullptr, 0, 1, 1, 16, 16, 3);
  std::vector<unsigned char> copy = bytes;
  LDataStream in(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  back.read(in);
  EXPECT_EQ(in.GetMarker(), in.GetLength());
  ASSERT_EQ(back.width(), 5);
  ASSERT_EQ(back.height(), 3);
  CTile tile(back.info(), nullptr);
  back.GetTile(&tile);
  ASSERT_NE(tile.opacityMap(), nullptr);
  for (SInt32 y = 0; y < 3; ++y)
    for (SInt32 x = 0; x < 5; ++x) {
      for (SInt32 p = 0; p < 3; ++p)
        ASSERT_EQ(tile.buffer()[SInt64(p) * tile.planeBytes() + SInt64(y) * tile.rowBytes() + x], 40 * p + 8 * y + x);
      ASSERT_EQ(tile.opacityMap()[SInt64(y) * tile.getOpacityMapRowbytes() + x], 200 + x);
    }

  auto message = [&](std::vector<unsigned char> b) -> std::string {
    CRGBAPixelEngine target(nullptr, 0, 1, 1, 16, 16, 3);
    LDataStream s(b.data(), SInt32(b.size()), LStream::kBigEndian);
    try {
      target.read(s);
    } catch (const CException& e) {
      return e.what();
    }
    return "";
  };
  auto patched = [&](size_t offset, std::vector<unsigned char> with) {
    std::vector<unsigned char> b = bytes;
    std::copy(with.begin(), with.end(), b.begin() + std::ptrdiff_t(offset));
    return b;
  };
  EXPECT_EQ(message(patched(at, {0, 1, 0, 1})), "read:versionTag != kCRGBPixelEngineVersion");
  EXPECT_EQ(message(patched(at + 4, {0xFF, 0xFF, 0xFF, 0xFF})), "read:dataLength  < 0");
  // 100 bytes cannot hold three planes and the alpha plane of 48 bytes.
  std::vector<unsigned char> shortBuffer = patched(at + 4, {0, 0, 0, 100});
  shortBuffer.resize(at + 8 + 100);
  EXPECT_NE(message(shortBuffer).find("do not fit"), std::string::npos);
  // A length beyond the stream is refused before any buffer is made.
  std::vector<unsigned char> huge = patched(at + 4, {0x7F, 0, 0, 0});
  EXPECT_NE(message(huge), "");

  // Length 0: the buffer the engine had stays.
  std::unique_ptr<CRGBAPixelEngine> keeper(SmallRGBA());
  const unsigned char* before = keeper->GetBuffer();
  std::vector<unsigned char> empty = patched(at + 4, {0, 0, 0, 0});
  empty.resize(at + 8);
  LDataStream e(empty.data(), SInt32(empty.size()), LStream::kBigEndian);
  keeper->read(e);
  EXPECT_EQ(keeper->GetBuffer(), before);
  EXPECT_EQ(keeper->GetBufferSize(), 192);
}

// A tile outside the engine and a tile of another mode come back as zeros.
TEST(RGBAEngine, TilesOutsideOrOfAnotherModeAreZero) {
  std::unique_ptr<CRGBAPixelEngine> engine(SmallRGBA());
  SPixelInfo outside = engine->info();
  outside.bounds = CRect(10, 10, 13, 15);
  CTile far(outside, nullptr);
  std::memset(far.buffer(), 0x55, size_t(far.bytes()));
  engine->GetTile(&far);
  for (SInt32 i = 0; i < far.bytes(); ++i) ASSERT_EQ(far.buffer()[i], 0) << i;
  SPixelInfo grey = engine->info();
  grey.mode = kImageModeGrayScale;
  grey.hiPlane = 0;
  CTile other(grey, nullptr);
  std::memset(other.buffer(), 0x55, size_t(other.bytes()));
  engine->GetTile(&other);
  for (SInt32 i = 0; i < other.bytes(); ++i) ASSERT_EQ(other.buffer()[i], 0) << i;
}

// A channel's display record: a fresh one is opacity 0 and kind 0, the
// default opacity 100; opacities above 100 are not taken; the spot bit
// leaves the kind's other bits.  Its stream is the ink (mode and four
// values), the opacity as 16 bits, the kind and a pad byte; a copy's pad
// byte is 0.
TEST(DisplayInfoRecord, DefaultsOpacityKindAndStreamForm) {
  DisplayInfo info;
  EXPECT_EQ(info.GetOpacity(), 0);
  EXPECT_FALSE(info.IsSpot());
  info.ResetToDefault();
  EXPECT_EQ(info.GetOpacity(), 100);
  info.SetOpacity(37);
  info.SetOpacity(101);
  EXPECT_EQ(info.GetOpacity(), 37);
  info.SetOpacity(100);
  EXPECT_EQ(info.GetOpacity(), 100);
  info.SetOpacity(0);
  EXPECT_EQ(info.GetOpacity(), 0);

  // Ink mode 2 (CMYK) with values 1, 2, 3, 4; opacity 55; kind 0x03; pad 7.
  std::vector<unsigned char> bytes = {0, 2, 0, 1, 0, 2, 0, 3, 0, 4, 0, 55, 0x03, 7};
  LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  info.read(in);
  EXPECT_EQ(in.GetMarker(), 14);
  EXPECT_EQ(info.GetInk().GetMode(), 2);
  EXPECT_EQ(info.GetInk()[3], 4);
  EXPECT_EQ(info.GetOpacity(), 55);
  EXPECT_TRUE(info.IsSpot());
  info.SetSpot(false);
  EXPECT_FALSE(info.IsSpot());
  EXPECT_EQ(info.GetFlags(), 0x01);
  info.SetSpot(true);
  LHandleStream out(LStream::kBigEndian);
  info.write(out);
  EXPECT_EQ(Bytes(out), bytes);

  const DisplayInfo copy(info);
  LHandleStream copied(LStream::kBigEndian);
  copy.write(copied);
  std::vector<unsigned char> want = bytes;
  want[13] = 0;
  EXPECT_EQ(Bytes(copied), want);
}
