// Core Graphics stand-in: images pulled through their providers, colour
// spaces, and drawing (flipped coordinates, clipping, clearing, alpha,
// scaling) into bitmap contexts.  Expected colours are worked out by hand
// from the definitions of the spaces and of source-over compositing.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "toolbox/CoreGraphics.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace coregraphics_test {

namespace {

// Releases what a test made.
struct Image {
  CGImageRef image = nullptr;
  ~Image() { CGImageRelease(image); }
};

CGImageRef MakeImage(const std::vector<UInt8>& bytes, size_t w, size_t h, size_t bpc, size_t bpp, size_t rowBytes,
                     CGColorSpaceRef space, CGBitmapInfo info) {
  // The provider copies nothing: the bytes stay with a static store per call.
  auto* copy = new std::vector<UInt8>(bytes);
  CGDataProviderRef provider = CGDataProviderCreateWithData(
      copy, copy->data(), copy->size(), [](void* info, const void*, size_t) { delete static_cast<std::vector<UInt8>*>(info); });
  CGImageRef image = CGImageCreate(w, h, bpc, bpp, rowBytes, space, info, provider, nullptr, false,
                                   kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  return image;
}

// A 32-bit X, R, G, B bitmap context over its own memory, filled with one colour.
struct Canvas {
  size_t w, h;
  std::vector<UInt8> bytes;
  CGContextRef context = nullptr;
  Canvas(size_t width, size_t height, UInt32 rgb) : w(width), h(height), bytes(width * height * 4) {
    for (size_t i = 0; i < w * h; ++i) {
      bytes[i * 4 + 0] = 0;
      bytes[i * 4 + 1] = UInt8(rgb >> 16);
      bytes[i * 4 + 2] = UInt8(rgb >> 8);
      bytes[i * 4 + 3] = UInt8(rgb);
    }
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    context = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, space, kCGImageAlphaNoneSkipFirst);
    CGColorSpaceRelease(space);
  }
  ~Canvas() { CGContextRelease(context); }
  // 0xRRGGBB of the pixel at column x of row y (rows from the top).
  UInt32 at(size_t x, size_t y) const {
    const UInt8* p = bytes.data() + (y * w + x) * 4;
    return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
  }
};

}  // namespace

TEST(CoreGraphicsTest, ColourSpacesDecodeToTheirRGB) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  const UInt8 table[] = {10, 20, 30, 200, 100, 50};
  CGColorSpaceRef indexed = CGColorSpaceCreateIndexed(rgb, 1, table);
  ASSERT_NE(nullptr, indexed);
  EXPECT_EQ(kCGColorSpaceModelIndexed, CGColorSpaceGetModel(indexed));
  EXPECT_EQ(2u, CGColorSpaceGetColorTableCount(indexed));
  EXPECT_EQ(rgb, CGColorSpaceGetBaseColorSpace(indexed));
  EXPECT_EQ(nullptr, CGColorSpaceCreateIndexed(indexed, 1, table));  // no index of an index
  EXPECT_EQ(nullptr, CGColorSpaceCreateIndexed(rgb, 256, table));

  struct Case {
    const char* name;
    CGColorSpaceRef space;
    size_t bpc, bpp;
    CGBitmapInfo info;
    std::vector<UInt8> bytes;  // one row
    std::vector<std::array<UInt8, 4>> rgba;
  };
  const Case cases[] = {
      // Index 1 then 0; index 2 is past the table: black.
      {"indexed", indexed, 8, 8, kCGImageAlphaNone, {1, 0, 2}, {{200, 100, 50, 255}, {10, 20, 30, 255}, {0, 0, 0, 255}}},
      // 0x8000 of 65535 is 127.5 of 255: rounds to 128.
      {"grey16", grey, 16, 16, kCGImageAlphaNone, {0x80, 0x00, 0xFF, 0xFF}, {{128, 128, 128, 255}, {255, 255, 255, 255}}},
      {"grey16little", grey, 16, 16, kCGImageAlphaNone | kCGBitmapByteOrder16Little, {0x00, 0x80}, {{128, 128, 128, 255}}},
      // 1-bit grey: 1 is white.
      {"grey1", grey, 1, 1, kCGImageAlphaNone, {0xA0}, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      // No ink is white; full cyan leaves green and blue; half black leaves
      // 255 x 127 / 255 = 127.
      {"cmyk", cmyk, 8, 32, kCGImageAlphaNone, {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 128},
       {{255, 255, 255, 255}, {0, 255, 255, 255}, {127, 127, 127, 255}}},
      // X, R, G, B and B, G, R, X words.
      {"xrgb", rgb, 8, 32, kCGImageAlphaNoneSkipFirst, {9, 1, 2, 3}, {{1, 2, 3, 255}}},
      {"bgrx", rgb, 8, 32, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, {3, 2, 1, 9}, {{1, 2, 3, 255}}},
      // Grey with alpha last, opaque.
      {"greyalpha", grey, 8, 16, kCGImageAlphaLast, {77, 255}, {{77, 77, 77, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image{MakeImage(c.bytes, c.rgba.size(), 1, c.bpc, c.bpp, c.bytes.size(), c.space, c.info)};
    ASSERT_NE(nullptr, image.image);
    const std::vector<UInt8> rgba = tbtest::CGImageRGBA(image.image);
    ASSERT_EQ(c.rgba.size() * 4, rgba.size());
    for (size_t i = 0; i < c.rgba.size(); ++i)
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(c.rgba[i][k], rgba[i * 4 + k]) << "pixel " << i << " component " << k;
  }
  CGColorSpaceRelease(indexed);
  CGColorSpaceRelease(cmyk);
  CGColorSpaceRelease(grey);
  CGColorSpaceRelease(rgb);
}

TEST(CoreGraphicsTest, ImageCreateRefusesWhatItCannotRead) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  std::vector<UInt8> bytes(64);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
  struct Case {
    const char* name;
    size_t w, h, bpc, bpp, rowBytes;
    CGColorSpaceRef space;
    CGBitmapInfo info;
    CGDataProviderRef provider;
  };
  const Case cases[] = {
      {"row bytes short", 4, 2, 8, 32, 15, rgb, kCGImageAlphaNoneSkipFirst, provider},
      {"three bits", 4, 2, 3, 12, 16, rgb, kCGImageAlphaNone, provider},
      {"pixel too small", 4, 2, 8, 24, 16, rgb, kCGImageAlphaNoneSkipFirst, provider},
      {"no provider", 4, 2, 8, 32, 16, rgb, kCGImageAlphaNoneSkipFirst, nullptr},
      {"no space", 4, 2, 8, 32, 16, nullptr, kCGImageAlphaNoneSkipFirst, provider},
      {"empty", 0, 2, 8, 32, 16, rgb, kCGImageAlphaNoneSkipFirst, provider},
      {"rows beyond 2 GB", 4, size_t(1) << 30, 8, 32, 16, rgb, kCGImageAlphaNoneSkipFirst, provider},
      {"row beyond 2 GB", size_t(1) << 29, 1, 8, 32, size_t(1) << 31, rgb, kCGImageAlphaNoneSkipFirst, provider},
      {"alpha info 9", 4, 2, 8, 32, 16, rgb, 9, provider},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nullptr, CGImageCreate(c.w, c.h, c.bpc, c.bpp, c.rowBytes, c.space, c.info, c.provider, nullptr,
                                     false, kCGRenderingIntentDefault))
        << c.name;
  }
  // The same parameters, put right, make an image that keeps them.
  Image image{CGImageCreate(4, 2, 8, 32, 16, rgb, kCGImageAlphaPremultipliedFirst, provider, nullptr, true,
                            kCGRenderingIntentPerceptual)};
  ASSERT_NE(nullptr, image.image);
  EXPECT_EQ(4u, CGImageGetWidth(image.image));
  EXPECT_EQ(2u, CGImageGetHeight(image.image));
  EXPECT_EQ(8u, CGImageGetBitsPerComponent(image.image));
  EXPECT_EQ(32u, CGImageGetBitsPerPixel(image.image));
  EXPECT_EQ(16u, CGImageGetBytesPerRow(image.image));
  EXPECT_EQ(kCGImageAlphaPremultipliedFirst, CGImageGetAlphaInfo(image.image));
  EXPECT_EQ(rgb, CGImageGetColorSpace(image.image));
  EXPECT_EQ(provider, CGImageGetDataProvider(image.image));
  EXPECT_TRUE(CGImageGetShouldInterpolate(image.image));
  EXPECT_EQ(kCGRenderingIntentPerceptual, CGImageGetRenderingIntent(image.image));
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(rgb);
}

namespace {

// A sequential source of bytes 0, 1, 2, ... that counts what it is asked
// and may claim more than it gave.
struct Counting {
  size_t position = 0;
  size_t limit = 0;
  int rewinds = 0;
  int released = 0;
  size_t overclaim = 0;
  static size_t Get(void* info, void* buffer, size_t count) {
    auto* self = static_cast<Counting*>(info);
    const size_t n = std::min(count, self->limit - std::min(self->limit, self->position));
    for (size_t i = 0; i < n; ++i) static_cast<UInt8*>(buffer)[i] = UInt8(self->position + i);
    self->position += n;
    return n == 0 ? 0 : n + self->overclaim;
  }
  static void Skip(void* info, size_t count) { static_cast<Counting*>(info)->position += count; }
  static void Rewind(void* info) {
    static_cast<Counting*>(info)->position = 0;
    ++static_cast<Counting*>(info)->rewinds;
  }
  static void Release(void* info) { ++static_cast<Counting*>(info)->released; }
};

}  // namespace

TEST(CoreGraphicsTest, SequentialProviderIsRewoundAndBounded) {
  const CGDataProviderCallbacks callbacks = {&Counting::Get, &Counting::Skip, &Counting::Rewind, &Counting::Release};
  CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
  Counting source;
  source.limit = 10;  // of the 12 bytes of a 4 x 3 image
  CGDataProviderRef provider = CGDataProviderCreate(&source, &callbacks);
  ASSERT_NE(nullptr, provider);
  const CGDataProviderCallbacks incomplete = {&Counting::Get, nullptr, &Counting::Rewind, nullptr};
  EXPECT_EQ(nullptr, CGDataProviderCreate(&source, &incomplete));
  CGImageRef image = CGImageCreate(4, 3, 8, 8, 4, grey, kCGImageAlphaNone, provider, nullptr, false,
                                   kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(0, source.released);  // the image holds the provider
  source.position = 5;
  std::vector<UInt8> bytes = tbtest::CGImageProviderBytes(image);
  EXPECT_EQ(1, source.rewinds);
  EXPECT_EQ((std::vector<UInt8>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}), bytes);  // short: the rest is zero
  // A provider that claims more than it was asked for is taken at its word
  // only up to what was asked.
  source.limit = 100;
  source.overclaim = 1000;
  bytes = tbtest::CGImageProviderBytes(image);
  EXPECT_EQ(2, source.rewinds);
  EXPECT_EQ((std::vector<UInt8>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), bytes);
  CGImageRelease(image);
  EXPECT_EQ(1, source.released);
  CGColorSpaceRelease(grey);
}

TEST(CoreGraphicsTest, DrawingIsFlippedClippedAndComposited) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // Opaque red, and red at half alpha (not premultiplied).
  Image red{MakeImage({255, 255, 0, 0}, 1, 1, 8, 32, 4, rgb, kCGImageAlphaFirst)};
  Image halfRed{MakeImage({255, 0, 0, 128}, 1, 1, 8, 32, 4, rgb, kCGImageAlphaLast)};
  ASSERT_NE(nullptr, red.image);
  ASSERT_NE(nullptr, halfRed.image);
  {
    // (0, 0, 1, 1) is the bottom-left pixel: column 0 of the last row.
    Canvas canvas(4, 4, 0xFFFFFF);
    ASSERT_NE(nullptr, canvas.context);
    CGContextDrawImage(canvas.context, CGRectMake(0, 0, 1, 1), red.image);
    EXPECT_EQ(0xFF0000u, canvas.at(0, 3));
    EXPECT_EQ(0xFFFFFFu, canvas.at(0, 0));
  }
  {
    // Half red over white: red 128 + 255 x 127 / 255 = 255, green and blue
    // 255 x 127 / 255 = 127.  A global alpha of one half over opaque red
    // gives the same.
    Canvas canvas(2, 1, 0xFFFFFF);
    CGContextDrawImage(canvas.context, CGRectMake(0, 0, 1, 1), halfRed.image);
    CGContextSetAlpha(canvas.context, 0.5);
    CGContextDrawImage(canvas.context, CGRectMake(1, 0, 1, 1), red.image);
    EXPECT_EQ(0xFF7F7Fu, canvas.at(0, 0));
    EXPECT_EQ(0xFF7F7Fu, canvas.at(1, 0));
    // Alpha 0 draws nothing; values above 1 count as 1.
    CGContextSetAlpha(canvas.context, 0.0);
    CGContextDrawImage(canvas.context, CGRectMake(0, 0, 2, 1), red.image);
    EXPECT_EQ(0xFF7F7Fu, canvas.at(0, 0));
    CGContextSetAlpha(canvas.context, 7.0);
    CGContextDrawImage(canvas.context, CGRectMake(0, 0, 2, 1), red.image);
    EXPECT_EQ(0xFF0000u, canvas.at(1, 0));
  }
  {
    // The clip keeps the drawing to the top-right quarter; clearing inside
    // a saved clip, then restoring, clears within the clip only.
    Canvas canvas(4, 4, 0x00FF00);
    CGContextSaveGState(canvas.context);
    CGContextClipToRect(canvas.context, CGRectMake(2, 2, 2, 2));
    CGContextDrawImage(canvas.context, CGRectMake(0, 0, 4, 4), red.image);
    CGContextClearRect(canvas.context, CGRectMake(3, 3, 5, 5));
    CGContextRestoreGState(canvas.context);
    for (size_t y = 0; y < 4; ++y) {
      for (size_t x = 0; x < 4; ++x) {
        UInt32 expected = x >= 2 && y < 2 ? 0xFF0000 : 0x00FF00;
        if (x == 3 && y == 0) expected = 0;  // cleared: black in a context without alpha
        EXPECT_EQ(expected, canvas.at(x, y)) << x << ", " << y;
      }
    }
    CGContextClearRect(canvas.context, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(0u, canvas.at(0, 3));
  }
  {
    // A 2 x 1 image drawn into 4 x 2 pixels: each pixel covers a 2 x 2 block.
    Image pair{MakeImage({0, 1, 2, 3, 0, 4, 5, 6}, 2, 1, 8, 32, 8, rgb, kCGImageAlphaNoneSkipFirst)};
    Canvas canvas(4, 2, 0);
    CGContextDrawImage(canvas.context, CGRectMake(0, 0, 4, 2), pair.image);
    for (size_t y = 0; y < 2; ++y)
      for (size_t x = 0; x < 4; ++x) EXPECT_EQ(x < 2 ? 0x010203u : 0x040506u, canvas.at(x, y)) << x << ", " << y;
  }
  CGColorSpaceRelease(rgb);
}

TEST(CoreGraphicsTest, ContextsRefuseWhatTheyCannotDrawInto) {
  std::vector<UInt8> memory(64 * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
  EXPECT_EQ(nullptr, CGBitmapContextCreate(nullptr, 8, 8, 8, 32, rgb, kCGImageAlphaNoneSkipFirst));
  EXPECT_EQ(nullptr, CGBitmapContextCreate(memory.data(), 8, 8, 8, 31, rgb, kCGImageAlphaNoneSkipFirst));
  EXPECT_EQ(nullptr, CGBitmapContextCreate(memory.data(), 8, 8, 16, 64, rgb, kCGImageAlphaNoneSkipFirst));
  EXPECT_EQ(nullptr, CGBitmapContextCreate(memory.data(), 8, 8, 8, 32, grey, kCGImageAlphaNone));
  EXPECT_EQ(nullptr, CGBitmapContextCreate(memory.data(), 8, 8, 8, 32, rgb, kCGImageAlphaLast));
  CGContextRef context = CGBitmapContextCreate(memory.data(), 8, 8, 8, 32, rgb, kCGImageAlphaPremultipliedFirst);
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(memory.data(), CGBitmapContextGetData(context));
  EXPECT_EQ(8u, CGBitmapContextGetWidth(context));
  EXPECT_EQ(32u, CGBitmapContextGetBytesPerRow(context));
  CGContextRelease(context);
  CGContextRef none = reinterpret_cast<CGContextRef>(1);
  EXPECT_EQ(paramErr, CreateCGContextForPort(nullptr, &none));
  EXPECT_EQ(nullptr, none);
  CGColorSpaceRelease(grey);
  CGColorSpaceRelease(rgb);
}

}  // namespace coregraphics_test
