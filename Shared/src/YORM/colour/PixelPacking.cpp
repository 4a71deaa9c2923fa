/*
 * Copies image samples between planar and interleaved layouts, optionally inverting them or
 * blanking channels. convertPixelFormat is the general 8-bit routine: row, plane and column
 * strides describe both sides, and inverted rows go to InvertRow, which picks a word-at-a-time
 * loop where the source allows it. The swizzle functions share Swizzle for 16-bit samples, and the
 * remaining functions handle fixed 8-bit layouts. No buffer size is passed in, so the caller must
 * make sure that the strides and dimensions stay inside both buffers.
 */
#include "colour/PixelPacking.h"

#include <cstring>

namespace {

// Eight source bytes in a row (source column stride 1, source 4-aligned),
// inverted, to a destination of column stride 4: two words per step.
void alignedsrc1srccolbytes4dstcolbytes(const unsigned char* s, unsigned char* d, SInt32 width) {
  SInt32 x = 0;
  for (; x + 8 <= width; x += 8) {
    UInt32 w[2];
    std::memcpy(w, s + x, 8);
    // Flipping all bits of a byte equals subtracting it from 255 (0x12 becomes 0xED, 18 becomes
    // 237), and no borrow crosses between bytes, so a whole word can be inverted at once.
    w[0] = ~w[0];
    w[1] = ~w[1];
    unsigned char bytes[8];
    std::memcpy(bytes, w, 8);  // memory order, whatever the byte order
    // Only every fourth destination byte is written; the three between belong to other channels
    // and keep their values.
    for (int i = 0; i < 8; ++i) d[SInt64(x + i) * 4] = bytes[i];
  }
  // Finishes what the eight-byte steps left: for width 10, columns 8 and 9.
  for (; x < width; ++x) d[SInt64(x) * 4] = static_cast<unsigned char>(255 - s[x]);
}

// The same for any other destination column stride: one word per step.
void alignedsrc1srccolbytes(const unsigned char* s, unsigned char* d, SInt32 width, SInt32 dstColBytes) {
  SInt32 x = 0;
  for (; x + 4 <= width; x += 4) {
    UInt32 w;
    std::memcpy(&w, s + x, 4);
    w = ~w;
    unsigned char bytes[4];
    std::memcpy(bytes, &w, 4);
    for (int i = 0; i < 4; ++i) d[SInt64(x + i) * dstColBytes] = bytes[i];
  }
  for (; x < width; ++x) d[SInt64(x) * dstColBytes] = static_cast<unsigned char>(255 - s[x]);
}

// Every branch gives the same bytes and differs only in how it reads them. The tests run in this
// order because the word loops need consecutive source bytes at a 4-aligned address.
void InvertRow(const unsigned char* s, unsigned char* d, SInt32 width, SInt32 srcColBytes, SInt32 dstColBytes) {
  // Short rows gain nothing from word steps; a width of zero or less writes nothing.
  if (width <= 4) {
    for (SInt32 x = 0; x < width; ++x)
      d[SInt64(x) * dstColBytes] = static_cast<unsigned char>(255 - s[SInt64(x) * srcColBytes]);
    return;
  }
  if (srcColBytes != 1) {
    SInt32 x = 0;
    for (; x + 4 <= width; x += 4)
      for (int i = 0; i < 4; ++i)
        d[SInt64(x + i) * dstColBytes] = static_cast<unsigned char>(255 - s[SInt64(x + i) * srcColBytes]);
    for (; x < width; ++x) d[SInt64(x) * dstColBytes] = static_cast<unsigned char>(255 - s[SInt64(x) * srcColBytes]);
    return;
  }
  if ((reinterpret_cast<UInt64>(s) & 3) != 0) {
    SInt32 x = 0;
    for (; x + 4 <= width; x += 4)
      for (int i = 0; i < 4; ++i) d[SInt64(x + i) * dstColBytes] = static_cast<unsigned char>(255 - s[x + i]);
    for (; x < width; ++x) d[SInt64(x) * dstColBytes] = static_cast<unsigned char>(255 - s[x]);
    return;
  }
  if (dstColBytes == 4)
    alignedsrc1srccolbytes4dstcolbytes(s, d, width);
  else
    alignedsrc1srccolbytes(s, d, width, dstColBytes);
}

}  // namespace

// An interleaved side is described by a plane stride of 1 and a column stride equal to the channel
// count. With dstPlaneBytes 1 and dstColBytes 4, plane 2 of column 3 lands at byte 2 + 12 = 14 of
// its row.
void convertPixelFormat(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                        SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 srcPlaneBytes, SInt32 dstPlaneBytes,
                        SInt32 srcColBytes, SInt32 dstColBytes, UInt32 channelMask, SInt32 planes, bool invert) {
  UInt32 mask = channelMask;
  // Shifting once per plane keeps the current plane's flag in the top bit. Mask 0xA0000000 shows
  // planes 0 and 2 and blanks plane 1; planes past the 32nd find no bit and are blanked.
  for (SInt32 k = 0; k < planes; ++k, mask <<= 1) {
    const bool visible = (mask & 0x80000000u) != 0;
    for (SInt32 y = 0; y < height; ++y) {
      const unsigned char* s = src + SInt64(k) * srcPlaneBytes + SInt64(y) * srcRowBytes;
      unsigned char* d = dst + SInt64(k) * dstPlaneBytes + SInt64(y) * dstRowBytes;
      // A hidden plane becomes 0 even when inverting, not 255.
      if (!visible) {
        for (SInt32 x = 0; x < width; ++x) d[SInt64(x) * dstColBytes] = 0;
      } else if (invert) {
        InvertRow(s, d, width, srcColBytes, dstColBytes);
      } else {
        for (SInt32 x = 0; x < width; ++x) d[SInt64(x) * dstColBytes] = s[SInt64(x) * srcColBytes];
      }
    }
  }
}

namespace {
// Gathers 16-bit planar samples into interleaved pixels. Strides are in bytes, so sample positions
// are doubled: with 3 channels, channel 1 of pixel 2 goes to byte (2 * 3 + 1) * 2 = 14.
void Swizzle(int channels, const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
             SInt32 srcRowBytes, SInt32 planeBytes, UInt32 channelMask, SInt32 dstRowBytes, bool invert) {
  const UInt32 used = channels == 4 ? 0xF0000000u : 0xE0000000u;
  // With no channel selected, three channels leave the destination untouched. Four channels with
  // inversion clear whole rows, including any bytes after the last pixel; without inversion they
  // go through the loop, which writes zeros to the pixels only.
  if ((channelMask & used) == 0) {
    if (channels == 3) return;
    if (invert) {
      // The test keeps a negative height or stride from turning into a huge size_t.
      if (height > 0 && dstRowBytes > 0) std::memset(dst, 0, size_t(height) * size_t(dstRowBytes));
      return;
    }
  }
  for (SInt32 y = 0; y < height; ++y) {
    unsigned char* d = dst + SInt64(y) * dstRowBytes;
    for (SInt32 x = 0; x < width; ++x)
      for (int k = 0; k < channels; ++k) {
        UInt16 v = 0;
        if (channelMask & (0x80000000u >> k)) {
          // memcpy allows samples at odd addresses. The bytes keep their order, and since 65535 -
          // v flips every bit, the inversion is right for either byte order.
          std::memcpy(&v, src + SInt64(y) * srcRowBytes + SInt64(k) * planeBytes + SInt64(x) * 2, 2);
          if (invert) v = UInt16(65535 - v);
        }
        std::memcpy(d + (SInt64(x) * channels + k) * 2, &v, 2);
      }
  }
}
}  // namespace

void swizzle3Channels(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                      SInt32 srcRowBytes, SInt32 planeBytes, UInt32 channelMask, SInt32 dstRowBytes, bool invert) {
  Swizzle(3, src, dst, width, height, srcRowBytes, planeBytes, channelMask, dstRowBytes, invert);
}

void swizzle4Channels(const unsigned char* src, unsigned char* dst, SInt32 width, SInt32 height,
                      SInt32 srcRowBytes, SInt32 planeBytes, UInt32 channelMask, SInt32 dstRowBytes, bool invert) {
  Swizzle(4, src, dst, width, height, srcRowBytes, planeBytes, channelMask, dstRowBytes, invert);
}

// Source columns are one byte apart within a plane. There is no channel mask here: every channel
// is copied.
void planarToInterleaved(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 width,
                         SInt32 height, unsigned char* dst, SInt32 dstRowBytes, SInt32 channels, bool invert) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x)
      for (SInt32 k = 0; k < channels; ++k) {
        const unsigned char v = src[SInt64(y) * srcRowBytes + SInt64(k) * srcPlaneBytes + x];
        dst[SInt64(y) * dstRowBytes + SInt64(x) * channels + k] = invert ? static_cast<unsigned char>(255 - v) : v;
      }
}

// The reverse of planarToInterleaved: with the same invert flag on both, a round trip restores
// each sample, as 255 - (255 - v) is v.
void interleavedToPlanar(const unsigned char* src, SInt32 srcRowBytes, SInt32 width, SInt32 height,
                         unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 channels, bool invert) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x)
      for (SInt32 k = 0; k < channels; ++k) {
        const unsigned char v = src[SInt64(y) * srcRowBytes + SInt64(x) * channels + k];
        dst[SInt64(y) * dstRowBytes + SInt64(k) * dstPlaneBytes + x] = invert ? static_cast<unsigned char>(255 - v) : v;
      }
}

void planarLabToInterleaved(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, SInt32 width,
                            SInt32 height, unsigned char* dst, SInt32 dstRowBytes) {
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char* s = src + SInt64(y) * srcRowBytes + x;
      unsigned char* d = dst + SInt64(y) * dstRowBytes + SInt64(x) * 3;
      d[0] = s[0];
      // Moves the a and b samples between the form centred on 128 and the signed-byte form, modulo
      // 256: 128 becomes 0, 255 becomes 127 and 0 becomes 128, the byte pattern of -128. L is
      // copied as it is.
      d[1] = static_cast<unsigned char>(s[srcPlaneBytes] - 128);
      d[2] = static_cast<unsigned char>(s[2 * SInt64(srcPlaneBytes)] - 128);
    }
}
