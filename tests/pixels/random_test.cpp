/*
 * Checks CRandomNumber against an independent model by running both through the same calls and
 * comparing the numbers they return. The model keeps its position as pointers into a state buffer,
 * and each buffer carries a marker word from which a later call can restore that position. The
 * Draw overloads advance the generator they are given, so both sides must be drawn equally often
 * or later comparisons fall out of step. The tests cover the built-in table, seeding, the choice
 * of type by buffer length, refusal of short buffers and switching between buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixels/CRandomNumber.h"

namespace {

// A reference of the 4.3BSD random(3) family written from the published
// algorithm: additive feedback over a table of 32-bit words whose zeroth
// element (before `state`) keeps the type and rear position, seeded by the
// linear congruence 1103515245 x + 12345 and cycled 10 * degree times.
// Arithmetic is done in unsigned 32 bits, as the 32-bit longs of the
// original wrapped.
class ReferenceRandom {
public:
  ReferenceRandom() {
    static const UInt32 randtbl[32] = {
        3,          0x9a319039, 0x32d9c024, 0x9b663182, 0x5da1f342, 0xde3b81e0, 0xdf0a6fb5, 0xf103bc02,
        0x48f340fb, 0x7449e56b, 0xbeb1dbb0, 0xab5c5918, 0x946554fd, 0x8c2e680f, 0xeb3d799f, 0xb11ee0b7,
        0x2d436b86, 0xda672e2a, 0x1588ca88, 0xe369735d, 0x904f35f7, 0xd7158fd6, 0x6fa6f051, 0x616e6b96,
        0xac94efdc, 0x36413f93, 0xc622c298, 0xf5a42ab8, 0x8a88d77b, 0xf5ad9d0e, 0x8999220b, 0x27fb47b9};
    std::memcpy(table, randtbl, sizeof table);
    state = &table[1];
    fptr = &state[3];
    rptr = &state[0];
    endPtr = &state[31];
    randType = 3;
    randDeg = 31;
    randSep = 3;
  }

  void srandom(UInt32 x) {
    // Type 0 uses this word alone, so seeding ends here for it.
    state[0] = x;
    if (randType != 0) {
      for (int i = 1; i < randDeg; i++) state[i] = 1103515245u * state[i - 1] + 12345u;
      fptr = &state[randSep];
      rptr = &state[0];
      // For degree 31 this discards 310 values, ten full turns of the table, which brings rptr
      // back to state[0].
      for (int i = 0; i < 10 * randDeg; i++) random();
    }
  }

  SInt32 random() {
    UInt32 i;
    if (randType == 0) {
      i = state[0] = (state[0] * 1103515245u + 12345u) & 0x7fffffff;
    } else {
      *fptr += *rptr;
      // The lowest bit is dropped, so the result stays within 0 to 0x7fffffff and is never
      // negative as SInt32.
      i = (*fptr >> 1) & 0x7fffffff;
      // The pointers stay randSep words apart, so at most one of them wraps per call.
      if (++fptr >= endPtr) {
        fptr = state;
        ++rptr;
      } else if (++rptr >= endPtr) {
        rptr = state;
      }
    }
    return SInt32(i);
  }

  // The caller's buffer as 32-bit words.
  UInt32* initstate(UInt32 seed, UInt32* argState, int n) {
    UInt32* ostate = &state[-1];
    // Records the outgoing position before anything changes: type 3 with its rear at word 17 gives
    // 5 * 17 + 3 = 88. This happens even when the new buffer is then refused.
    state[-1] = randType == 0 ? 0 : UInt32(5 * (rptr - state) + randType);
    if (n < 8) return nullptr;
    static const int degrees[5] = {0, 7, 15, 31, 63}, seps[5] = {0, 3, 1, 3, 1};
    // n counts bytes, and each threshold holds the marker plus the degree's words: 32 bytes are 8
    // words, one marker and 7 of state.
    randType = n < 32 ? 0 : n < 64 ? 1 : n < 128 ? 2 : n < 256 ? 3 : 4;
    randDeg = degrees[randType];
    randSep = seps[randType];
    state = &argState[1];
    endPtr = &state[randDeg];
    // Seeding steps the generator through state, endPtr, randDeg and randSep, so all four must
    // already describe the new buffer.
    srandom(seed);
    state[-1] = randType == 0 ? 0 : UInt32(5 * (rptr - state) + randType);
    return ostate;
  }

  UInt32* setstate(UInt32* argState) {
    UInt32* ostate = &state[-1];
    // Written before argState is read, so passing the buffer already in use still finds a current
    // marker.
    state[-1] = randType == 0 ? 0 : UInt32(5 * (rptr - state) + randType);
    static const int degrees[5] = {0, 7, 15, 31, 63}, seps[5] = {0, 3, 1, 3, 1};
    // Undoes the packing: 88 gives type 3 and rear 17, which puts the front at (17 + 3) % 31 = 20.
    const int type = int(argState[0] % 5), rear = int(argState[0] / 5);
    randType = type;
    randDeg = degrees[type];
    randSep = seps[type];
    state = &argState[1];
    if (randType != 0) {
      rptr = &state[rear];
      fptr = &state[(rear + randSep) % randDeg];
    }
    endPtr = &state[randDeg];
    return ostate;
  }

private:
  UInt32 table[32];
  // Points one word past the marker, either in table or in a buffer the caller must keep alive
  // while it is in use.
  UInt32* state;
  UInt32* fptr;
  UInt32* rptr;
  UInt32* endPtr;
  int randType, randDeg, randSep;
};

std::vector<SInt32> Draw(CRandomNumber& r, int n) {
  std::vector<SInt32> v;
  for (int i = 0; i < n; ++i) v.push_back(r.Random());
  return v;
}

std::vector<SInt32> Draw(ReferenceRandom& r, int n) {
  std::vector<SInt32> v;
  for (int i = 0; i < n; ++i) v.push_back(r.random());
  return v;
}

TEST(CRandomNumber, UnseededSequenceIsThePublishedTables) {
  CRandomNumber generator(12345);  // the argument does not seed it
  const std::vector<SInt32> first = Draw(generator, 5);
  EXPECT_EQ((std::vector<SInt32>{2078917053, 143302914, 1027100827, 1953210302, 755253631}), first);
  ReferenceRandom reference;
  // Skips the five values already taken from the generator, so that both continue from the sixth.
  reference.random(), reference.random(), reference.random(), reference.random(), reference.random();
  EXPECT_EQ(Draw(reference, 2000), Draw(generator, 2000));
}

TEST(CRandomNumber, TheTableIsWhatSeedingOneLeaves) {
  CRandomNumber fresh;
  CRandomNumber seeded;
  seeded.SRandom(1);
  EXPECT_EQ(Draw(fresh, 500), Draw(seeded, 500));
}

TEST(CRandomNumber, SeedsMatchTheReference) {
  // The last two seeds have the top bit set, which checks that seeding works on the full 32 bits.
  for (UInt32 seed : {0u, 2u, 42u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    CRandomNumber generator;
    ReferenceRandom reference;
    generator.SRandom(seed);
    reference.srandom(seed);
    EXPECT_EQ(Draw(reference, 1000), Draw(generator, 1000)) << seed;
  }
  CRandomNumber a, b;
  a.SRandom(99);
  b.SRandom(99);
  EXPECT_EQ(Draw(a, 100), Draw(b, 100));
}

TEST(CRandomNumber, InitStateChoosesTheTypeByLength) {
  // Each pair holds the shortest length of a type and one at or near its longest.
  const struct {
    int bytes, type;
  } cases[] = {{8, 0}, {31, 0}, {32, 1}, {63, 1}, {64, 2}, {127, 2}, {128, 3}, {255, 3}, {256, 4}, {300, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // 80 words are 320 bytes, more than the longest case. The unused tail stays zero in the model,
    // so a stray write there would show in the comparison.
    std::vector<UInt32> ours(80, 0), theirs(80, 0);
    CRandomNumber generator;
    ReferenceRandom reference;
    ASSERT_NE(nullptr, generator.InitState(7, reinterpret_cast<char*>(ours.data()), c.bytes));
    ASSERT_NE(nullptr, reference.initstate(7, theirs.data(), c.bytes));
    EXPECT_EQ(c.type, generator.GetType());
    EXPECT_EQ(theirs, ours) << "the same state words and marker";
    EXPECT_EQ(Draw(reference, 700), Draw(generator, 700));
  }
}

TEST(CRandomNumber, TooSmallAStateIsRefused) {
  CRandomNumber generator;
  char buffer[7] = {};
  EXPECT_EQ(nullptr, generator.InitState(5, buffer, 7));
  EXPECT_EQ(3, generator.GetType());
  ReferenceRandom reference;
  // The refused call must leave the unseeded sequence at its start.
  EXPECT_EQ(Draw(reference, 50), Draw(generator, 50));
}

TEST(CRandomNumber, SetStateResumesAnEarlierGenerator) {
  CRandomNumber generator;
  ReferenceRandom reference;
  generator.SRandom(11);
  reference.srandom(11);
  EXPECT_EQ(Draw(reference, 17), Draw(generator, 17));

  std::vector<UInt32> ours(64, 0), theirs(64, 0);
  // Only 64 bytes are offered, 16 of the 64 words, which selects type 2 with degree 15.
  char* savedOurs = generator.InitState(3, reinterpret_cast<char*>(ours.data()), 64);
  UInt32* savedTheirs = reference.initstate(3, theirs.data(), 64);
  EXPECT_EQ(Draw(reference, 9), Draw(generator, 9));

  // Back to the first generator, where it stopped.
  char* secondOurs = generator.SetState(savedOurs);
  UInt32* secondTheirs = reference.setstate(savedTheirs);
  EXPECT_EQ(3, generator.GetType());
  EXPECT_EQ(Draw(reference, 40), Draw(generator, 40));

  // And to the second one, through the marker word it left.
  EXPECT_EQ(reinterpret_cast<char*>(ours.data()), secondOurs);
  generator.SetState(secondOurs);
  reference.setstate(secondTheirs);
  EXPECT_EQ(2, generator.GetType());
  EXPECT_EQ(Draw(reference, 40), Draw(generator, 40));
}

TEST(CRandomNumber, TypeZeroIsTheLinearCongruence) {
  // The fill pattern makes any word that seeding touches stand out.
  std::vector<UInt32> words(4, 0xAAAAAAAAu);
  CRandomNumber generator;
  generator.InitState(1, reinterpret_cast<char*>(words.data()), 16);
  ASSERT_EQ(0, generator.GetType());
  generator.SRandom(5);
  EXPECT_EQ(5u, words[1]);
  EXPECT_EQ(0xAAAAAAAAu, words[2]) << "only word 0 is seeded";
  UInt32 x = 5;
  for (int i = 0; i < 20; ++i) {
    // The first step from 5 gives 5517588570, which is 1222621274 after masking to 31 bits.
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    EXPECT_EQ(SInt32(x), generator.Random());
  }
}

}  // namespace
