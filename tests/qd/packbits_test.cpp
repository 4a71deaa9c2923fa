// PackBits and UnpackBits: the documented example, round trips over data
// that stresses run boundaries, the word form, and unpacking of bad data
// that must stop at the edges of the buffers it is given.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "toolbox/PackBits.h"

namespace {

using Bytes = std::vector<UInt8>;

Bytes PackClassic(const Bytes& in) {
  Bytes out(in.size() + (in.size() + 126) / 127 + 1, 0xEE);
  Ptr src = reinterpret_cast<Ptr>(const_cast<UInt8*>(in.data()));
  Ptr dst = reinterpret_cast<Ptr>(out.data());
  PackBits(&src, &dst, SInt16(in.size()));
  EXPECT_EQ(src, reinterpret_cast<Ptr>(const_cast<UInt8*>(in.data())) + in.size());
  out.resize(size_t(dst - reinterpret_cast<Ptr>(out.data())));
  return out;
}

// The example of the format's documentation: 24 bytes packed into 15.
const Bytes kUnpacked = {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                         0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
const Bytes kPacked = {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA,
                       0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA};

TEST(PackBits, DocumentedExamplePacksAndUnpacksExactly) {
  EXPECT_EQ(PackClassic(kUnpacked), kPacked);

  Bytes out(kUnpacked.size());
  Ptr src = reinterpret_cast<Ptr>(const_cast<UInt8*>(kPacked.data()));
  Ptr dst = reinterpret_cast<Ptr>(out.data());
  UnpackBits(&src, &dst, SInt16(out.size()));
  EXPECT_EQ(out, kUnpacked);
  EXPECT_EQ(src - reinterpret_cast<Ptr>(const_cast<UInt8*>(kPacked.data())), SInt32(kPacked.size()));
  EXPECT_EQ(dst - reinterpret_cast<Ptr>(out.data()), SInt32(out.size()));
}

TEST(PackBits, ClassicCallsAdvanceAcrossConsecutiveRows) {
  // Two rows packed back to back and unpacked one row at a time, as picture
  // rows are.
  Bytes rowA(40, 7), rowB(40);
  for (size_t i = 0; i < rowB.size(); ++i) rowB[i] = UInt8(i * 13);
  Bytes packed(200);
  Ptr dst = reinterpret_cast<Ptr>(packed.data());
  Ptr src = reinterpret_cast<Ptr>(rowA.data());
  PackBits(&src, &dst, 40);
  src = reinterpret_cast<Ptr>(rowB.data());
  PackBits(&src, &dst, 40);

  Bytes a(40), b(40);
  Ptr in = reinterpret_cast<Ptr>(packed.data());
  Ptr outA = reinterpret_cast<Ptr>(a.data());
  UnpackBits(&in, &outA, 40);
  Ptr outB = reinterpret_cast<Ptr>(b.data());
  UnpackBits(&in, &outB, 40);
  EXPECT_EQ(a, rowA);
  EXPECT_EQ(b, rowB);
  EXPECT_EQ(in, dst);
}

TEST(PackBits, RoundTripsAndStaysWithinWorstCase) {
  std::mt19937 rng(1234);
  std::vector<Bytes> cases;
  for (size_t n : {1u, 2u, 3u, 127u, 128u, 129u, 130u, 255u, 256u, 257u, 1000u}) {
    cases.push_back(Bytes(n, 0x55));                 // one long run
    Bytes lit(n);
    for (size_t i = 0; i < n; ++i) lit[i] = UInt8(i);  // no runs at all
    cases.push_back(lit);
    Bytes pairs(n);
    for (size_t i = 0; i < n; ++i) pairs[i] = UInt8(i / 2);  // runs of two only
    cases.push_back(pairs);
    Bytes rnd(n);
    for (auto& b : rnd) b = UInt8(rng() % 3);  // short runs of a few values
    cases.push_back(rnd);
  }
  for (const Bytes& in : cases) {
    SCOPED_TRACE(in.size());
    Bytes packed(packbits::MaxPackedSize(in.size()));
    const size_t n = packbits::Pack(in.data(), in.size(), packed.data());
    EXPECT_LE(n, packbits::MaxPackedSize(in.size()));
    // Never worse than the classic bound either.
    EXPECT_LE(n, in.size() + (in.size() + 126) / 127);
    Bytes out(in.size());
    size_t consumed = 0;
    ASSERT_TRUE(packbits::Unpack(packed.data(), n, out.data(), out.size(), &consumed));
    EXPECT_EQ(consumed, n);
    EXPECT_EQ(out, in);
  }
}

TEST(PackBits, LongRunsSplitAt128) {
  const Bytes in(300, 0x11);
  Bytes packed(packbits::MaxPackedSize(in.size()));
  const size_t n = packbits::Pack(in.data(), in.size(), packed.data());
  // 128 + 128 + 44: three repeat runs of two bytes each.
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(packed[0], 0x81);  // 1 - 128
  EXPECT_EQ(packed[2], 0x81);
  EXPECT_EQ(packed[4], UInt8(1 - 44));
}

TEST(PackBits, WordFormRoundTripsAndCountsWords) {
  // 16-bit pixels: a run of one word value, then distinct words.
  Bytes in;
  for (int i = 0; i < 5; ++i) in.insert(in.end(), {0x7C, 0x00});
  for (int i = 0; i < 3; ++i) in.insert(in.end(), {UInt8(i), 0x1F});
  Bytes packed(packbits::MaxPackedWordsSize(8));
  const size_t n = packbits::PackWords(in.data(), 8, packed.data());
  const Bytes expected = {0xFC, 0x7C, 0x00, 0x02, 0x00, 0x1F, 0x01, 0x1F, 0x02, 0x1F};
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + n), expected);
  Bytes out(16);
  ASSERT_TRUE(packbits::UnpackWords(packed.data(), n, out.data(), 8));
  EXPECT_EQ(out, in);
}

struct BadCase {
  const char* name;
  Bytes packed;
  size_t dstLen;
  size_t consumed;  // where unpacking stopped
};

TEST(PackBits, BoundedUnpackRefusesDataThatDoesNotFit) {
  const std::vector<BadCase> cases = {
      {"literal runs past the source", {0x05, 1, 2, 3}, 6, 0},
      {"repeat without its byte", {0xFE}, 3, 0},
      {"empty source", {}, 1, 0},
      {"literal longer than the room", {0x03, 1, 2, 3, 4}, 2, 0},
      {"repeat longer than the room", {0xF0, 9}, 4, 0},
      {"second run overflows", {0x00, 1, 0xFD, 2}, 3, 2},
      {"only no-operation bytes", {0x80, 0x80, 0x80}, 1, 3},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly sized buffers: any overrun is caught by the address sanitizer.
    std::vector<UInt8> src(c.packed);
    std::vector<UInt8> dst(c.dstLen);
    size_t consumed = 99;
    EXPECT_FALSE(packbits::Unpack(src.data(), src.size(), dst.data(), dst.size(), &consumed));
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(PackBits, NoOperationBytesAreSkipped) {
  const Bytes packed = {0x80, 0x01, 'a', 'b', 0x80, 0xFF, 'c'};
  Bytes out(4);
  size_t consumed = 0;
  ASSERT_TRUE(packbits::Unpack(packed.data(), packed.size(), out.data(), out.size(), &consumed));
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 'c'}));
  EXPECT_EQ(consumed, packed.size());
}

TEST(PackBits, ClassicUnpackCutsARunAtTheRequestedLength) {
  // A repeat of 10 into a 4-byte row: the row gets 4 bytes, nothing beyond
  // (the buffer is exactly 4 bytes, so an overrun would be caught), and the
  // source moves past the whole run.
  const Bytes packed = {0xF7, 0x42, 0x00, 0x99};
  Bytes out(4);
  Ptr src = reinterpret_cast<Ptr>(const_cast<UInt8*>(packed.data()));
  Ptr dst = reinterpret_cast<Ptr>(out.data());
  UnpackBits(&src, &dst, 4);
  EXPECT_EQ(out, Bytes(4, 0x42));
  EXPECT_EQ(src - reinterpret_cast<Ptr>(const_cast<UInt8*>(packed.data())), 2);
  EXPECT_EQ(dst - reinterpret_cast<Ptr>(out.data()), 4);
}

TEST(PackBits, ClassicCallsIgnoreEmptyAndNegativeCounts) {
  UInt8 byte = 0x12;
  Ptr src = reinterpret_cast<Ptr>(&byte);
  Ptr dst = reinterpret_cast<Ptr>(&byte);
  PackBits(&src, &dst, 0);
  UnpackBits(&src, &dst, -5);
  EXPECT_EQ(src, reinterpret_cast<Ptr>(&byte));
  EXPECT_EQ(dst, reinterpret_cast<Ptr>(&byte));
  EXPECT_EQ(byte, 0x12);
}

}  // namespace
