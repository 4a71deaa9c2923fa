// Core Graphics stand-in: opaque 8-bit RGB images whose bytes lie in a
// direct provider are drawn from their bytes as they lie.  Each drawing is
// compared byte for byte with the same image read through a sequential
// provider, which always takes the general decode, and at 1:1 with the
// colours placed by hand.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolbox/CoreGraphics.h"

namespace {

// Bytes handed out in pieces from a block the test owns.
struct Sequential {
  const std::vector<UInt8>* bytes = nullptr;
  size_t position = 0;
  static size_t Get(void* info, void* buffer, size_t count) {
    auto* self = static_cast<Sequential*>(info);
    const size_t n = std::min({count, size_t(5), self->bytes->size() - self->position});
    std::memcpy(buffer, self->bytes->data() + self->position, n);
    self->position += n;
    return n;
  }
  static void Skip(void* info, size_t count) { static_cast<Sequential*>(info)->position += count; }
  static void Rewind(void* info) { static_cast<Sequential*>(info)->position = 0; }
  static void Release(void*) {}
};

// A 32-bit X, R, G, B context over its own memory, filled with one byte.
struct Canvas {
  size_t w, h;
  std::vector<UInt8> bytes;
  CGContextRef context = nullptr;
  Canvas(size_t width, size_t height) : w(width), h(height), bytes(width * height * 4, 0x5A) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    context = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, space, kCGImageAlphaNoneSkipFirst);
    CGColorSpaceRelease(space);
  }
  ~Canvas() { CGContextRelease(context); }
  UInt32 at(size_t x, size_t y) const {
    const UInt8* p = bytes.data() + (y * w + x) * 4;
    return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
  }
};

struct Layout {
  const char* name;
  CGBitmapInfo info;
  int r, g, b;  // byte offsets of the colours within a pixel
};

TEST(CoreGraphicsDirectTest, OpaqueImagesReadInPlaceDrawAsTheDecodeDoes) {
  const Layout layouts[] = {
      {"skip first", kCGImageAlphaNoneSkipFirst, 1, 2, 3},
      {"skip first, little 32", kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, 2, 1, 0},
      {"skip last", kCGImageAlphaNoneSkipLast, 0, 1, 2},
      {"skip last, little 32", kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, 3, 2, 1},
  };
  struct Target {
    CGRect rect;
    CGFloat alpha;
    bool clip;
  };
  const Target targets[] = {
      {CGRectMake(0, 0, 7, 5), 1.0, false},    // 1:1
      {CGRectMake(3, 2, 7, 5), 1.0, true},     // offset, clipped
      {CGRectMake(0, 0, 14, 10), 1.0, false},  // twice the size
      {CGRectMake(1, 1, 4, 3), 1.0, false},    // shrunk
      {CGRectMake(0, 0, 11, 7), 0.5, false},   // odd scale, half alpha
  };
  const size_t w = 7, h = 5, rowBytes = 36;  // rows padded past the 28 bytes of pixels
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  for (const Layout& l : layouts) {
    // Every pixel a different colour; the unused byte is never 255 so
    // that reading it as alpha would show.
    std::vector<UInt8> bytes(rowBytes * h, 0x11);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        UInt8* p = &bytes[y * rowBytes + x * 4];
        p[l.r] = UInt8(x * 37 + y * 11 + 3);
        p[l.g] = UInt8(x * 5 + y * 71 + 100);
        p[l.b] = UInt8(255 - x * 29 - y * 13);
      }
    for (bool interpolate : {false, true}) {
      std::vector<UInt8> block(bytes);
      CGDataProviderRef direct = CGDataProviderCreateWithData(nullptr, block.data(), block.size(), nullptr);
      Sequential seq{&bytes, 0};
      const CGDataProviderCallbacks callbacks = {&Sequential::Get, &Sequential::Skip, &Sequential::Rewind,
                                                 &Sequential::Release};
      CGDataProviderRef sequential = CGDataProviderCreate(&seq, &callbacks);
      CGImageRef fast = CGImageCreate(w, h, 8, 32, rowBytes, rgb, l.info, direct, nullptr, interpolate,
                                      kCGRenderingIntentDefault);
      CGImageRef general = CGImageCreate(w, h, 8, 32, rowBytes, rgb, l.info, sequential, nullptr, interpolate,
                                         kCGRenderingIntentDefault);
      ASSERT_NE(fast, nullptr);
      ASSERT_NE(general, nullptr);
      for (const Target& t : targets) {
        Canvas a(12, 9), b(12, 9);
        for (Canvas* c : {&a, &b}) {
          if (t.clip) CGContextClipToRect(c->context, CGRectMake(4, 3, 5, 4));
          CGContextSetAlpha(c->context, t.alpha);
        }
        CGContextDrawImage(a.context, t.rect, fast);
        CGContextDrawImage(b.context, t.rect, general);
        // The first pixel that differs, if any.
        size_t first = 0;
        while (first < a.bytes.size() && a.bytes[first] == b.bytes[first]) ++first;
        EXPECT_EQ(first, a.bytes.size()) << l.name << ", interpolate " << interpolate << ", " << t.rect.size.width
                                         << " x " << t.rect.size.height << ": pixel " << first / 4 << " is "
                                         << std::hex << a.at(first / 4 % a.w, first / 4 / a.w) << " against "
                                         << b.at(first / 4 % b.w, first / 4 / b.w);
        if (t.rect.size.width == 7 && !t.clip && t.alpha == 1.0) {
          // 1:1 at the bottom-left corner of a 9-row canvas: image row y is
          // canvas row 4 + y.
          for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
              const UInt8* p = &bytes[y * rowBytes + x * 4];
              EXPECT_EQ(a.at(x, 4 + y), (UInt32(p[l.r]) << 16) | (UInt32(p[l.g]) << 8) | p[l.b])
                  << l.name << " " << x << "," << y;
            }
        }
      }
      CGImageRelease(fast);
      CGImageRelease(general);
      CGDataProviderRelease(direct);
      CGDataProviderRelease(sequential);
    }
  }
  CGColorSpaceRelease(rgb);
}

}  // namespace
