// Row builders and compressors of the picture writer, against bytes worked
// out by hand, and a decoder written here that checks that every packed row
// unpacks to its source.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "display/PictPackers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The buffer is sized from the packer's own bound, then cut to the length it returns, so comparing
// the result checks the length as well as the bytes.
Bytes PackWords(const std::vector<UInt16>& words) {
  Bytes out(size_t(display::PackType2Bound(SInt32(words.size()))) + 1, 0xEE);
  out.resize(size_t(display::packtype2(words.data(), out.data(), SInt32(words.size()))));
  return out;
}

// Decodes packed groups of `size`-byte elements; fails the test on a flag 128.
Bytes Unpack(const Bytes& packed, size_t size) {
  Bytes out;
  size_t i = 0;
  while (i < packed.size()) {
    // A flag below 128 is followed by flag + 1 literal elements. One above 128 is followed by a
    // single element to repeat 257 - flag times: 0xFD is 253, so four copies.
    const unsigned char f = packed[i++];
    EXPECT_NE(f, 128);
    if (f < 128) {
      const size_t n = (size_t(f) + 1) * size;
      EXPECT_LE(i + n, packed.size());
      // EXPECT_LE does not stop the test, so the end is clamped here to keep a truncated group
      // from reading past the packed bytes. The index may then pass the end, which ends the loop.
      out.insert(out.end(), packed.begin() + std::ptrdiff_t(i), packed.begin() + std::ptrdiff_t(std::min(i + n, packed.size())));
      i += n;
    } else {
      for (int k = 0; k < 257 - f; ++k)
        for (size_t b = 0; b < size && i + b < packed.size(); ++b) out.push_back(packed[i + b]);
      i += size;
    }
  }
  return out;
}

// The packer stores each word high byte first, so the source words are laid out the same way
// before they are compared with unpacked bytes.
Bytes BigEndian(const std::vector<UInt16>& words) {
  Bytes b;
  for (UInt16 w : words) {
    b.push_back(static_cast<unsigned char>(w >> 8));
    b.push_back(static_cast<unsigned char>(w));
  }
  return b;
}

TEST(PackersTest, PackType2Examples) {
  // Three equal words make a run, but two do not: 5, 5, 6 stays one literal group of three (flag
  // 0x02), while 1, 1, 1 becomes flag 0xFE and one word, with 2, 3 in a literal group after it.
  struct Case {
    std::vector<UInt16> words;
    Bytes expected;
  } cases[] = {
      {{1, 2, 3, 4}, {0x03, 0, 1, 0, 2, 0, 3, 0, 4}},
      {{5, 5, 5, 5}, {0xFD, 0, 5}},
      {{5, 5, 6}, {0x02, 0, 5, 0, 5, 0, 6}},
      {{1, 1, 1, 2, 3}, {0xFE, 0, 1, 0x01, 0, 2, 0, 3}},
      {{1, 2, 2, 2}, {0x00, 0, 1, 0xFE, 0, 2}},
      {{0x1234}, {0x00, 0x12, 0x34}},
  };
  for (const Case& c : cases) EXPECT_EQ(PackWords(c.words), c.expected);
  EXPECT_EQ(display::packtype2(nullptr, nullptr, 0), 0);
  // 131 equal words: a 128-copy group, then 3 copies.
  EXPECT_EQ(PackWords(std::vector<UInt16>(131, 7)), (Bytes{0x81, 0, 7, 0xFE, 0, 7}));
  // A literal group holds at most 128 words.
  std::vector<UInt16> ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = UInt16(i);
  // The 200 distinct words split into 128 and 72. The first group takes 1 + 2 x 128 = 257 bytes,
  // so the second flag is at index 257 and holds 72 - 1 = 71.
  const Bytes packed = PackWords(ramp);
  EXPECT_EQ(packed[0], 127);
  EXPECT_EQ(packed[257], 71);
}

TEST(PackersTest, PackedRowsDecodeToTheirSource) {
  // The fixed seed gives the same rows on each run, so a failing trial can be repeated.
  std::mt19937 random(5);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<UInt16> words(size_t(1 + random() % 400));
    // A few small values, with 9 favoured, mix short runs with literals; rows of up to 400
    // elements can also pass the 128-element limit of a group.
    for (UInt16& w : words) w = UInt16(random() % 3 == 0 ? 9 : random() % 4);
    EXPECT_EQ(Unpack(PackWords(words), 2), BigEndian(words));
    Bytes bytes(size_t(1 + random() % 400));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() % 3);
    Bytes out(size_t(display::PackBytesBound(SInt32(bytes.size()))));
    out.resize(size_t(display::packbytes(bytes.data(), out.data(), SInt32(bytes.size()))));
    EXPECT_EQ(Unpack(out, 1), bytes);
  }
}

TEST(PackersTest, Pack3BitsCountsAndRunsAcrossComponents) {
  // Red 1, 2, 3, 3 then green 3, 3, 4, 5 then blue 6, 7, 8, 9; planes 10 apart.
  Bytes planes(30, 0);
  const unsigned char red[] = {1, 2, 3, 3}, green[] = {3, 3, 4, 5}, blue[] = {6, 7, 8, 9};
  for (int i = 0; i < 4; ++i) {
    planes[size_t(i)] = red[i];
    planes[size_t(10 + i)] = green[i];
    planes[size_t(20 + i)] = blue[i];
  }
  Bytes out(64, 0xEE);
  // The three components are packed as one sequence without the gaps between planes: 1, 2, 3, 3,
  // 3, 3, 4 to 9. The 3s ending red and starting green thus join into one run of four. The leading
  // 12 counts the packed bytes after it: 3 + 2 + 7.
  const SInt32 size = display::pack3bits(planes.data(), out.data(), 10, 16, 4);
  out.resize(size_t(size));
  EXPECT_EQ(out, (Bytes{12, 0x01, 1, 2, 0xFD, 3, 0x05, 4, 5, 6, 7, 8, 9}));
  // Width 62 (row bytes 248): a byte count; width 63 (252): a word count.
  for (SInt32 width : {62, 63}) {
    Bytes row(size_t(3 * width));
    // At most 189 bytes, so no value repeats and the row packs into literal groups only.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i);
    Bytes rec(size_t(3 * width + 16));
    const SInt32 n = display::pack3bits(row.data(), rec.data(), width, 4 * width, width);
    if (width == 62) {
      // The count leaves out its own size, one byte here and two in the other branch, where the
      // high byte comes first.
      EXPECT_EQ(rec[0], n - 1);
      EXPECT_EQ(Unpack(Bytes(rec.begin() + 1, rec.begin() + n), 1), row);
    } else {
      EXPECT_EQ((rec[0] << 8) | rec[1], n - 2);
      EXPECT_EQ(Unpack(Bytes(rec.begin() + 2, rec.begin() + n), 1), row);
    }
  }
}

TEST(PackersTest, LineBuildersHonourTheMask) {
  // Two pixels, planar (plane 8 apart) and interleaved (4 bytes a pixel).
  const unsigned char planar[] = {0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0xF8, 7, 0, 0, 0, 0, 0, 0, 0x10, 0x20};
  const unsigned char inter[] = {0xFF, 0xF8, 0x10, 0, 0x80, 7, 0x20, 0};
  // The mask's top bit is red, the next green, the next blue. With all three, pixel 0 is 31 << 10
  // | 31 << 5 | 2 = 0x7FE2, from 0xFF, 0xF8 and 0x10 each shifted right by 3.
  struct Case {
    UInt32 mask;
    UInt16 words[2];
  } cases[] = {
      {0xE0000000u, {0x7FE2, 0x4004}},
      {0x40000000u, {0x03E0, 0x0000}},
      {0x80000000u, {0x7C00, 0x4000}},
      {0x20000000u, {0x0002, 0x0004}},
  };
  for (const Case& c : cases) {
    // The 0xAAAA fill shows that a hidden component is written as zero bits, not left as it was.
    UInt16 a[2] = {0xAAAA, 0xAAAA}, b[2] = {0xAAAA, 0xAAAA};
    display::PackR5G5B5Line(2, planar, 8, 1, a, c.mask);
    // Components are 1 byte apart and pixels 4, so the fourth byte of each pixel is skipped.
    display::PackR5G5B5Line(2, inter, 1, 4, b, c.mask);
    EXPECT_EQ(a[0], c.words[0]) << std::hex << c.mask;
    EXPECT_EQ(a[1], c.words[1]) << std::hex << c.mask;
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[1], a[1]);
  }
  const unsigned char white[] = {255, 255, 255};
  UInt16 w = 0;
  display::PackR5G5B5Line(1, white, 1, 3, &w, 0xE0000000u);
  EXPECT_EQ(w, 0x7FFF);
  const unsigned char seven[] = {7, 7, 7};
  // Components are truncated, not rounded: 7 >> 3 = 0. The word still holds 0x7FFF from the call
  // before, so it must be overwritten.
  display::PackR5G5B5Line(1, seven, 1, 3, &w, 0xE0000000u);
  EXPECT_EQ(w, 0);

  Bytes rgb(6, 0xAA);
  // 0xA0000000 shows red and blue. Green keeps its place in each output triple as a zero.
  display::Pack8BitRGBLine(2, planar, 8, 1, rgb.data(), 0xA0000000u);
  EXPECT_EQ(rgb, (Bytes{0xFF, 0, 0x10, 0x80, 0, 0x20}));
  Bytes rows(6, 0xAA);
  // The output is grouped by component, both reds, then both greens, then both blues, even though
  // the source is interleaved.
  display::PackRGBLineInterleaved(2, inter, 1, 4, rows.data(), 0x80000000u);
  EXPECT_EQ(rows, (Bytes{0xFF, 0x80, 0, 0, 0, 0}));
  // Only extra channels visible, or n = 0: nothing written.
  Bytes untouched(6, 0xAA);
  // This bit is the fourth channel. With no colour channel visible the row is left untouched,
  // whereas above a hidden component was zeroed because another colour was visible.
  display::Pack8BitRGBLine(2, planar, 8, 1, untouched.data(), 0x10000000u);
  display::PackRGBLineInterleaved(0, planar, 8, 1, untouched.data(), 0xE0000000u);
  EXPECT_EQ(untouched, Bytes(6, 0xAA));
}

}  // namespace
