// Core Graphics stand-in: data providers, colour spaces and images, and the
// decoding of an image's bytes into premultiplied 8-bit ARGB.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "CoreGraphicsInternal.h"

// ---------------------------------------------------------------------------
// Reference-counted records.

struct CGDataProvider {
  // The count starts at one, so whoever creates a record already owns one reference and must
  // release it.
  std::atomic<SInt32> refs{1};
  // Decides which of the fields below are in use: a sequential provider works through `callbacks`,
  // a direct one through `data`, `size` and `releaseData`.
  bool sequential = false;
  void* info = nullptr;
  CGDataProviderCallbacks callbacks{};
  // Borrowed and not copied, so the memory must stay valid until `releaseData` runs or, without
  // that callback, until the last reference has gone.
  const UInt8* data = nullptr;
  size_t size = 0;
  CGDataProviderReleaseDataCallback releaseData = nullptr;
};

struct CGColorSpace {
  std::atomic<SInt32> refs{1};
  CGColorSpaceModel model = kCGColorSpaceModelUnknown;
  // Holds a reference of its own, given up when the indexed space is destroyed; null for the other
  // models.
  CGColorSpaceRef base = nullptr;  // indexed spaces
  std::vector<UInt8> table;        // indexed spaces: entries x base components
  size_t entries = 0;
};

struct CGImage {
  std::atomic<SInt32> refs{1};
  size_t width = 0;
  size_t height = 0;
  size_t bitsPerComponent = 0;
  size_t bitsPerPixel = 0;
  // May exceed the packed width of a row; the surplus is padding that decoding steps over.
  size_t bytesPerRow = 0;
  // The image holds one reference to its space and one to its provider, so the caller may release
  // both once the image has been created.
  CGColorSpaceRef space = nullptr;
  CGBitmapInfo bitmapInfo = 0;
  CGDataProviderRef provider = nullptr;
  bool interpolate = false;
  CGColorRenderingIntent intent = kCGRenderingIntentDefault;
};

namespace {

// An indexed space counts one component, the index itself; the size of a table entry comes from
// asking about the base space instead. Zero marks a model that cannot be drawn, which both the
// indexed-space and the image constructors refuse.
size_t ColourComponents(const CGColorSpace* space) {
  switch (space->model) {
    case kCGColorSpaceModelMonochrome: return 1;
    case kCGColorSpaceModelRGB: return 3;
    case kCGColorSpaceModelCMYK: return 4;
    case kCGColorSpaceModelIndexed: return 1;
    default: return 0;
  }
}

CGColorSpaceRef NewSpace(CGColorSpaceModel model) {
  auto* space = new (std::nothrow) CGColorSpace;
  if (space != nullptr) space->model = model;
  return space;
}

bool AlphaFirst(CGImageAlphaInfo alpha) {
  return alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst ||
         alpha == kCGImageAlphaNoneSkipFirst;
}

// Divides by 255, rounding to nearest, for products of two 8-bit values: 200 * 128 = 25600 gives
// 25727 / 255 = 100. The largest product, 255 * 255, gives 255, so the narrowing loses nothing.
UInt8 Div255(UInt32 v) { return UInt8((v + 127) / 255); }

// The colour of an entry of a space (not indexed) as 8-bit R, G, B.
void ToRGB(const CGColorSpace* space, const UInt8* c, UInt8 rgb[3]) {
  switch (space->model) {
    case kCGColorSpaceModelMonochrome: rgb[0] = rgb[1] = rgb[2] = c[0]; break;
    case kCGColorSpaceModelRGB: rgb[0] = c[0]; rgb[1] = c[1]; rgb[2] = c[2]; break;
    case kCGColorSpaceModelCMYK: {
      // Device CMYK without a profile: each ink takes its share of the
      // light that black leaves.
      const UInt32 white = 255u - c[3];
      // With cyan 55 and black 55, white is 200 and red becomes Div255(200 * 200) = 157. Full
      // black makes white 0, and so all three channels 0 whatever the inks are.
      for (int i = 0; i < 3; ++i) rgb[i] = Div255((255u - c[i]) * white);
      break;
    }
    default: rgb[0] = rgb[1] = rgb[2] = 0; break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Data providers.

CGDataProviderRef CGDataProviderCreate(void* info, const CGDataProviderCallbacks* callbacks) {
  // Reading calls these three without a further check, so they must be present here.
  // `releaseProvider` is optional and is tested when the provider is released.
  if (callbacks == nullptr || callbacks->getBytes == nullptr || callbacks->skipBytes == nullptr ||
      callbacks->rewind == nullptr)
    return nullptr;
  auto* provider = new (std::nothrow) CGDataProvider;
  if (provider == nullptr) return nullptr;
  provider->sequential = true;
  provider->info = info;
  // The table is copied by value, so the caller's structure need not outlive this call; `info` is
  // only kept as a pointer.
  provider->callbacks = *callbacks;
  return provider;
}

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release) {
  // A null pointer is accepted only for an empty provider. When null is returned the release
  // callback has not run, so the data is still the caller's to dispose of.
  if (data == nullptr && size != 0) return nullptr;
  auto* provider = new (std::nothrow) CGDataProvider;
  if (provider == nullptr) return nullptr;
  provider->info = info;
  provider->data = static_cast<const UInt8*>(data);
  provider->size = size;
  provider->releaseData = release;
  return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  if (provider != nullptr) provider->refs.fetch_add(1);
  return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
  // `fetch_sub` gives the count before the subtraction, so just the caller that takes it from 1 to
  // 0 goes on to the clean-up, even when several threads release at once.
  if (provider == nullptr || provider->refs.fetch_sub(1) != 1) return;
  if (provider->sequential) {
    if (provider->callbacks.releaseProvider != nullptr) provider->callbacks.releaseProvider(provider->info);
  } else if (provider->releaseData != nullptr) {
    // The owner gets back the same pointer and size it supplied, along with its `info`, before the
    // record goes.
    provider->releaseData(provider->info, provider->data, provider->size);
  }
  delete provider;
}

// ---------------------------------------------------------------------------
// Colour spaces.

CGColorSpaceRef CGColorSpaceCreateDeviceGray() { return NewSpace(kCGColorSpaceModelMonochrome); }
CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return NewSpace(kCGColorSpaceModelRGB); }
CGColorSpaceRef CGColorSpaceCreateDeviceCMYK() { return NewSpace(kCGColorSpaceModelCMYK); }

CGColorSpaceRef CGColorSpaceCreateIndexed(CGColorSpaceRef baseSpace, size_t lastIndex,
                                          const unsigned char* colorTable) {
  // The limit keeps the table to at most 256 entries, as many as an 8-bit index can name.
  if (baseSpace == nullptr || colorTable == nullptr || lastIndex > 255) return nullptr;
  // Refusing an indexed base keeps the chain one level deep, so ToRGB is never handed an indexed
  // space and a table entry is always a plain colour.
  if (baseSpace->model == kCGColorSpaceModelIndexed || ColourComponents(baseSpace) == 0) return nullptr;
  CGColorSpaceRef space = NewSpace(kCGColorSpaceModelIndexed);
  if (space == nullptr) return nullptr;
  space->base = CGColorSpaceRetain(baseSpace);
  space->entries = lastIndex + 1;
  // Copies the table, so the caller's array can go afterwards. A last index of 1 over RGB copies 2
  // * 3 = 6 bytes.
  space->table.assign(colorTable, colorTable + space->entries * ColourComponents(baseSpace));
  return space;
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space != nullptr) space->refs.fetch_add(1);
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space == nullptr || space->refs.fetch_sub(1) != 1) return;
  // Gives back the reference taken for an indexed space. For other models the base is null and the
  // nested call returns at once.
  CGColorSpaceRelease(space->base);
  delete space;
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
  return space == nullptr ? 0 : ColourComponents(space);
}

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
  return space == nullptr ? kCGColorSpaceModelUnknown : space->model;
}

CGColorSpaceRef CGColorSpaceGetBaseColorSpace(CGColorSpaceRef space) {
  // The result is borrowed: no reference is added, so a caller that keeps it must retain it.
  return space == nullptr ? nullptr : space->base;
}

size_t CGColorSpaceGetColorTableCount(CGColorSpaceRef space) {
  return space == nullptr ? 0 : space->entries;
}

// ---------------------------------------------------------------------------
// Images.

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* /*decode*/, bool shouldInterpolate,
                         CGColorRenderingIntent intent) {
  if (space == nullptr || provider == nullptr || width == 0 || height == 0) return nullptr;
  // The alpha setting shares `bitmapInfo` with the byte order, so it is masked out first; values
  // beyond the last known setting are refused on the next line.
  const auto alpha = CGImageAlphaInfo(bitmapInfo & kCGBitmapAlphaInfoMask);
  if (alpha > kCGImageAlphaOnly) return nullptr;
  const size_t bpc = bitsPerComponent;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return nullptr;
  const bool indexed = space->model == kCGColorSpaceModelIndexed;
  if (indexed && bpc > 8) return nullptr;
  // An alpha or skipped slot needs components of 8 or 16 bits, so the packed 1, 2 and 4-bit
  // formats carry colour or indices only.
  if (alpha != kCGImageAlphaNone && bpc < 8) return nullptr;
  if (alpha == kCGImageAlphaOnly) return nullptr;  // masks are not drawn here
  // A skipped alpha slot still takes up room in the pixel, so it counts here like a real one: RGB
  // with the first slot skipped needs 4 slots, 32 bits at 8 bits each.
  const size_t slots = ColourComponents(space) + (alpha == kCGImageAlphaNone ? 0 : 1);
  // A pixel may be wider than its slots, the spare bits coming last. Since it must be a whole
  // number of components, and each depth up to 8 divides a byte, no such component ever straddles
  // two bytes. This check also proves `bitsPerPixel` nonzero before it is used as a divisor below.
  if (slots == 0 || bitsPerPixel < slots * bpc || bitsPerPixel % bpc != 0 || bitsPerPixel > 128)
    return nullptr;
  // Rows and the whole image stay within 2^31 bytes.
  if (width > size_t(INT32_MAX) / bitsPerPixel) return nullptr;
  // The packed width is rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  if (bytesPerRow < (width * bitsPerPixel + 7) / 8) return nullptr;
  // Dividing instead of multiplying keeps the check itself from overflowing, and lets ImageBytes
  // multiply the two values freely later.
  if (bytesPerRow > size_t(INT32_MAX) / height) return nullptr;
  auto* image = new (std::nothrow) CGImage;
  if (image == nullptr) return nullptr;
  image->width = width;
  image->height = height;
  image->bitsPerComponent = bpc;
  image->bitsPerPixel = bitsPerPixel;
  image->bytesPerRow = bytesPerRow;
  image->space = CGColorSpaceRetain(space);
  image->bitmapInfo = bitmapInfo;
  image->provider = CGDataProviderRetain(provider);
  image->interpolate = shouldInterpolate;
  image->intent = intent;
  return image;
}

CGImageRef CGImageRetain(CGImageRef image) {
  if (image != nullptr) image->refs.fetch_add(1);
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (image == nullptr || image->refs.fetch_sub(1) != 1) return;
  // Drops the references taken in CGImageCreate; if either was the last one, the provider's
  // release callback or the space's destruction happens here.
  CGDataProviderRelease(image->provider);
  CGColorSpaceRelease(image->space);
  delete image;
}

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
size_t CGImageGetBitsPerComponent(CGImageRef image) { return image ? image->bitsPerComponent : 0; }
size_t CGImageGetBitsPerPixel(CGImageRef image) { return image ? image->bitsPerPixel : 0; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return image ? image->bytesPerRow : 0; }
// Like the provider getter below, this hands out the image's own reference without retaining it,
// so it is good only while something still holds the object.
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image ? image->space : nullptr; }
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  return image ? CGImageAlphaInfo(image->bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) { return image ? image->bitmapInfo : 0; }
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) { return image ? image->provider : nullptr; }
bool CGImageGetShouldInterpolate(CGImageRef image) { return image ? image->interpolate : false; }
CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image) {
  return image ? image->intent : kCGRenderingIntentDefault;
}

// ---------------------------------------------------------------------------
// Reading and decoding.

namespace tbcg {

// Takes its size from the image, not the provider: surplus data is ignored, and a shortfall stays
// zero because the buffer is cleared before anything is copied.
std::vector<UInt8> ImageBytes(CGImageRef image) {
  std::vector<UInt8> bytes;
  if (image == nullptr) return bytes;
  const size_t total = image->bytesPerRow * image->height;
  bytes.assign(total, 0);
  CGDataProvider* p = image->provider;
  if (!p->sequential) {
    std::memcpy(bytes.data(), p->data, std::min(total, p->size));
    return bytes;
  }
  // A sequential provider is read from its start, a row at a time; one that
  // gives nothing more leaves the rest zero, and an answer above what was
  // asked is taken as what was asked.
  p->callbacks.rewind(p->info);
  size_t done = 0;
  while (done < total) {
    const size_t want = std::min(image->bytesPerRow, total - done);
    // The callback may give less than a full row. `done` then advances by what arrived and the
    // next request continues from there, so rows need not line up with calls.
    const size_t got = std::min(p->callbacks.getBytes(p->info, bytes.data() + done, want), want);
    if (got == 0) break;
    done += got;
  }
  return bytes;
}

std::vector<UInt8> ProviderBytes(CGDataProviderRef p, size_t limit, bool* complete) {
  std::vector<UInt8> bytes;
  if (complete) *complete = true;
  if (p == nullptr) return bytes;
  if (!p->sequential) {
    // A direct provider knows its size, so completeness is a plain comparison with the limit.
    bytes.assign(p->data, p->data + std::min(p->size, limit));
    if (complete) *complete = p->size <= limit;
    return bytes;
  }
  p->callbacks.rewind(p->info);
  // The length of a sequential provider is not known beforehand, so its bytes pass through a fixed
  // buffer and are appended piece by piece.
  std::vector<UInt8> piece(65536);
  for (;;) {
    const size_t got = std::min(p->callbacks.getBytes(p->info, piece.data(), piece.size()), piece.size());
    if (got == 0) break;
    // With a limit of 100000, the second full piece would make 131072, so only 34464 bytes of it
    // are kept and `complete` turns false. Data that ends exactly at the limit stays complete,
    // because the loop reads once more and gets zero.
    if (bytes.size() + got > limit) {
      bytes.insert(bytes.end(), piece.begin(), piece.begin() + SInt64(limit - bytes.size()));
      if (complete) *complete = false;
      break;
    }
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + SInt64(got));
  }
  return bytes;
}

// Returns a pointer into the provider's own data, so it must not be used after the image has let
// the provider go. The two outputs are reset first, which leaves them consistent on every early
// return.
const UInt8* DirectPixels(CGImageRef image, DirectLayout& layout, size_t& rowBytes) {
  layout = DirectLayout::kNotDirect;
  rowBytes = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (image == nullptr || image->space == nullptr || image->provider == nullptr) return nullptr;
  if (image->space->model != kCGColorSpaceModelRGB) return nullptr;
  if (image->bitsPerComponent != 8 || image->bitsPerPixel != 32) return nullptr;
  const CGDataProvider* p = image->provider;
  if (p->sequential || p->data == nullptr) return nullptr;
  const size_t w = image->width, h = image->height, stride = image->bytesPerRow;
  // Comparing `stride / 4` with the width avoids a multiplication that could overflow, and it
  // makes the stride nonzero for the division on the next line.
  if (w == 0 || h == 0 || stride % 4 != 0 || stride / 4 < w || stride > size_t(INT32_MAX)) return nullptr;
  // Each row must be present in full: 40 bytes at a stride of 16 hold 2 rows, so a height of 3 is
  // refused and left to the general decode, which fills with zero.
  if (w > size_t(INT32_MAX) || h > size_t(INT32_MAX) || h > p->size / stride) return nullptr;
  // An aligned base together with a stride divisible by 4 puts every pixel on a 4-byte boundary.
  if (reinterpret_cast<uintptr_t>(p->data) % 4 != 0) return nullptr;
  const auto alpha = CGImageAlphaInfo(image->bitmapInfo & kCGBitmapAlphaInfoMask);
  // Bytes lie in slot order, except in 32-bit little-endian words; a word
  // read on this (little-endian) host has its last byte on top.
  const bool little32 = (image->bitmapInfo & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
  if (alpha == kCGImageAlphaNoneSkipFirst) {
    layout = little32 ? DirectLayout::kXRGB : DirectLayout::kBGRX;  // bytes B G R X / X R G B
  } else if (alpha == kCGImageAlphaNoneSkipLast) {
    layout = little32 ? DirectLayout::kRGBX : DirectLayout::kXBGR;  // bytes X B G R / R G B X
  } else {
    return nullptr;
  }
  rowBytes = stride;
  return p->data;
#else
  (void)image;
  return nullptr;
#endif
}

// Writes rows packed at the image's width, dropping any padding of the source. `argb` must have
// room for width x height words; both pointers are checked before the first write.
bool DecodeDirectARGB(CGImageRef image, UInt32* argb) {
  DirectLayout layout;
  size_t rowBytes = 0;
  const UInt8* pixels = DirectPixels(image, layout, rowBytes);
  if (pixels == nullptr || argb == nullptr) return false;
  const size_t w = image->width, h = image->height;
  // Each word as the host reads it, turned into A R G B with A = 255: the
  // colours of an opaque RGB pixel, as the general decode gives them.
  auto rows = [&](auto toARGB) {
    for (size_t y = 0; y < h; ++y) {
      const UInt8* row = pixels + y * rowBytes;
      UInt32* out = argb + y * w;
      for (size_t x = 0; x < w; ++x) {
        UInt32 word;
        // Copying the four bytes reads the word without breaking the language's aliasing rules.
        std::memcpy(&word, row + 4 * x, 4);
        out[x] = 0xFF000000u | toARGB(word);
      }
    }
  };
  switch (layout) {
    // Bytes X R G B of 00 11 22 33 read as the word 0x33221100; swapping gives 0x00112233, and the
    // mask clears whatever the unused slot held.
    case DirectLayout::kBGRX: rows([](UInt32 v) { return __builtin_bswap32(v) & 0xFFFFFFu; }); break;
    case DirectLayout::kXRGB: rows([](UInt32 v) { return v & 0xFFFFFFu; }); break;
    case DirectLayout::kXBGR:
      // Bytes R G B X of 11 22 33 00 read as 0x00332211; red and blue trade places around green to
      // give 0x112233.
      rows([](UInt32 v) { return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu); });
      break;
    case DirectLayout::kRGBX: rows([](UInt32 v) { return v >> 8; }); break;
    case DirectLayout::kNotDirect: return false;
  }
  return true;
}

// Works on a copy of the bytes and takes each pixel through the same steps: split into slots, pick
// out colour and alpha, convert to RGB, premultiply, pack. Only a null image fails; missing data
// decodes as zero samples.
bool DecodeARGB(CGImageRef image, std::vector<UInt32>& argb) {
  if (image == nullptr) return false;
  const std::vector<UInt8> bytes = ImageBytes(image);
  const size_t w = image->width;
  const size_t h = image->height;
  argb.assign(w * h, 0);
  const CGColorSpace* space = image->space;
  // The space that ToRGB converts from: the base for an indexed image, since the table holds base
  // colours, or else the image's own.
  const CGColorSpace* colourSpace = space->model == kCGColorSpaceModelIndexed ? space->base : space;
  const auto alpha = CGImageAlphaInfo(image->bitmapInfo & kCGBitmapAlphaInfoMask);
  const size_t bpc = image->bitsPerComponent;
  const size_t bpp = image->bitsPerPixel;
  const size_t nColour = ColourComponents(space);
  const bool hasAlphaSlot = alpha != kCGImageAlphaNone;
  const bool first = AlphaFirst(alpha);
  // A skipped slot still shifts the colours when it comes first, but its value is ignored and the
  // pixel stays opaque.
  const bool usesAlpha = hasAlphaSlot && alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
  const bool premultiplied = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast;
  const UInt32 order = image->bitmapInfo & kCGBitmapByteOrderMask;
  const bool little16 = bpc == 16 && order == kCGBitmapByteOrder16Little;
  const bool little32 = bpc == 8 && bpp == 32 && order == kCGBitmapByteOrder32Little;
  const UInt32 maxValue = (1u << bpc) - 1;

  for (size_t y = 0; y < h; ++y) {
    const UInt8* row = bytes.data() + y * image->bytesPerRow;
    for (size_t x = 0; x < w; ++x) {
      // The slots of the pixel as 8-bit values (indices stay raw).
      UInt8 slot[16];
      const size_t slots = nColour + (hasAlphaSlot ? 1 : 0);
      UInt8 word[4];
      if (little32) {
        // Undoes the little-endian word so the slots come in their logical order: bytes B G R A in
        // memory become A R G B. Creation allows at most four 8-bit slots in 32 bits, so `word`
        // covers them all.
        for (int i = 0; i < 4; ++i) word[i] = row[x * 4 + size_t(3 - i)];
      }
      for (size_t s = 0; s < slots; ++s) {
        const size_t bit = x * bpp + s * bpc;
        UInt32 v;
        if (bpc == 16) {
          const UInt8* b = row + bit / 8;
          v = little16 ? UInt32(b[0] | (b[1] << 8)) : UInt32((b[0] << 8) | b[1]);
          // Scales to 8 bits with rounding: 0x8000 gives 128 and 0xFFFF gives 255. The largest
          // intermediate value fits easily in 32 bits.
          v = (v * 255u + 32767u) / 65535u;
        } else if (bpc == 8) {
          v = little32 ? word[s] : row[bit / 8];
        } else {
          // Components are packed from the top bit down. At 4 bits, pixel 0 shifts by 4 for the
          // high half of the byte and pixel 1 by 0 for the low half.
          v = (row[bit / 8] >> (8 - bpc - bit % 8)) & maxValue;
          // Stretches the range to 0..255, so a 4-bit 3 becomes 3 * 255 / 15 = 51. An index must
          // not be stretched, as it is a position in the table.
          if (space->model != kCGColorSpaceModelIndexed) v = v * 255u / maxValue;
        }
        slot[s] = UInt8(v);
      }
      const UInt8* colour = slot + (hasAlphaSlot && first ? 1 : 0);
      UInt32 a = 255;
      if (usesAlpha) a = slot[first ? 0 : nColour];
      UInt8 rgb[3];
      if (space->model == kCGColorSpaceModelIndexed) {
        const size_t index = colour[0];
        // Pixel data can name an entry past the end of a short table, such as 200 in a table of
        // 16; the test prevents a read outside it and gives black.
        if (index < space->entries) {
          ToRGB(colourSpace, space->table.data() + index * ColourComponents(colourSpace), rgb);
        } else {
          rgb[0] = rgb[1] = rgb[2] = 0;
        }
      } else {
        ToRGB(colourSpace, colour, rgb);
      }
      UInt32 r = rgb[0], g = rgb[1], b = rgb[2];
      if (premultiplied) {
        // No premultiplied colour may exceed its alpha, so data that breaks this is clamped
        // instead of passed on.
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
      } else if (a != 255) {
        // Straight colours are scaled by alpha here: 200 at alpha 128 becomes 100. An alpha of 255
        // would change nothing, so that case is skipped.
        r = Div255(r * a);
        g = Div255(g * a);
        b = Div255(b * a);
      }
      argb[y * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

}  // namespace tbcg
