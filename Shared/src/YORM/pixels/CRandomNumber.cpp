/*
 * Produces pseudo-random numbers by adding two words of a circular table, or by a plain linear
 * congruence when the state is a single word (type 0). Random advances a front and a rear position
 * that stay a fixed distance apart; SRandom refills the table and resets both. InitState and
 * SetState switch to a caller's buffer, first saving the rear position in the marker word of the
 * state being left, so that it can be resumed.
 */
#include "pixels/CRandomNumber.h"

#include <cstring>

namespace {

constexpr SInt32 kDegrees[CRandomNumber::kMaxTypes] = {0, 7, 15, 31, 63};
constexpr SInt32 kSeparations[CRandomNumber::kMaxTypes] = {0, 3, 1, 3, 1};
// Smallest state buffer (in bytes) of each type after type 0.
constexpr SInt32 kBreaks[CRandomNumber::kMaxTypes] = {8, 32, 64, 128, 256};

// The published table of type 3: the state left by seeding 1 into a type-3
// generator.
constexpr UInt32 kInitialTable[31] = {
    0x9a319039, 0x32d9c024, 0x9b663182, 0x5da1f342, 0xde3b81e0, 0xdf0a6fb5, 0xf103bc02, 0x48f340fb,
    0x7449e56b, 0xbeb1dbb0, 0xab5c5918, 0x946554fd, 0x8c2e680f, 0xeb3d799f, 0xb11ee0b7, 0x2d436b86,
    0xda672e2a, 0x1588ca88, 0xe369735d, 0x904f35f7, 0xd7158fd6, 0x6fa6f051, 0x616e6b96, 0xac94efdc,
    0x36413f93, 0xc622c298, 0xf5a42ab8, 0x8a88d77b, 0xf5ad9d0e, 0x8999220b, 0x27fb47b9};

constexpr UInt32 kMultiplier = 1103515245u;
constexpr UInt32 kIncrement = 12345u;

}  // namespace

CRandomNumber::CRandomNumber(UInt32 /*seed*/)
    : mState(reinterpret_cast<unsigned char*>(&mOwnTable[1])),
      mType(3),
      mDegree(kDegrees[3]),
      mSeparation(kSeparations[3]),
      mFront(kSeparations[3]),
      mRear(0) {
  // The marker of type 3 with the rear at word 0: 5 * 0 + 3.
  mOwnTable[0] = 3;
  std::memcpy(&mOwnTable[1], kInitialTable, sizeof kInitialTable);
}

UInt32 CRandomNumber::Word(SInt32 index) const {
  UInt32 v;
  std::memcpy(&v, mState + 4 * index, sizeof v);
  return v;
}

void CRandomNumber::SetWord(SInt32 index, UInt32 value) { std::memcpy(mState + 4 * index, &value, sizeof value); }

SInt32 CRandomNumber::Random() {
  if (mType == 0) {
    const UInt32 v = (Word(0) * kMultiplier + kIncrement) & 0x7FFFFFFFu;
    SetWord(0, v);
    return SInt32(v);
  }
  const UInt32 sum = Word(mFront) + Word(mRear);
  SetWord(mFront, sum);
  // The least random bit is dropped.
  const SInt32 result = SInt32((sum >> 1) & 0x7FFFFFFFu);
  // Front and rear lie mSeparation words apart and cannot wrap in the same call, so the rear is
  // checked only when the front did not wrap. After seeding type 3, the 28th call takes the front
  // from 30 to 0 and the rear to 28.
  if (++mFront >= mDegree) {
    mFront = 0;
    ++mRear;
  } else if (++mRear >= mDegree) {
    mRear = 0;
  }
  return result;
}

void CRandomNumber::SRandom(UInt32 seed) {
  SetWord(0, seed);
  if (mType == 0) return;
  for (SInt32 i = 1; i < mDegree; ++i) SetWord(i, kMultiplier * Word(i - 1) + kIncrement);
  mFront = mSeparation;
  mRear = 0;
  for (SInt32 i = 0; i < 10 * mDegree; ++i) Random();
}

void CRandomNumber::SaveMarker() {
  // Type 3 with the rear at 7 gives 38, which SetState splits into 38 % 5 = 3 and 38 / 5 = 7. The
  // front is not stored, since it follows from the rear and the separation.
  const UInt32 marker = mType == 0 ? 0u : UInt32(kMaxTypes * mRear + mType);
  std::memcpy(mState - 4, &marker, sizeof marker);
}

char* CRandomNumber::InitState(UInt32 seed, char* buffer, SInt32 length) {
  char* const previous = reinterpret_cast<char*>(mState - 4);
  SaveMarker();
  if (!buffer || length < kBreaks[0]) return nullptr;
  // Starts at the largest type for lengths that pass every test. A length of 100 first fails at t
  // = 3 (below 128) and gets type 2.
  SInt32 type = kMaxTypes - 1;
  for (SInt32 t = 1; t < kMaxTypes; ++t) {
    if (length < kBreaks[t]) {
      type = t - 1;
      break;
    }
  }
  mType = type;
  mDegree = kDegrees[type];
  mSeparation = kSeparations[type];
  mState = reinterpret_cast<unsigned char*>(buffer) + 4;
  SRandom(seed);
  SaveMarker();
  return previous;
}

char* CRandomNumber::SetState(char* buffer) {
  char* const previous = reinterpret_cast<char*>(mState - 4);
  SaveMarker();
  if (!buffer) return previous;
  SInt32 marker;
  std::memcpy(&marker, buffer, sizeof marker);
  const SInt32 type = marker % kMaxTypes;
  SInt32 rear = marker / kMaxTypes;
  if (type >= 0 && type < kMaxTypes) {
    mType = type;
    mDegree = kDegrees[type];
    mSeparation = kSeparations[type];
  }
  mState = reinterpret_cast<unsigned char*>(buffer) + 4;
  if (mType != 0) {
    // A marker that names no word of the table leaves the rear at word 0
    // rather than outside it.
    if (rear < 0 || rear >= mDegree) rear = 0;
    mRear = rear;
    mFront = (rear + mSeparation) % mDegree;
  }
  return previous;
}
