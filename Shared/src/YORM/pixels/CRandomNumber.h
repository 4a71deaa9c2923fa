// A self-contained instance of the 4.3BSD random() additive feedback
// generator (seeded by the linear congruence 1103515245 x + 12345), with
// its own state: the same seed gives the same sequence on every platform,
// independently of the C library's generator.
//
// The state is a table of 32-bit words preceded by one marker word that
// holds the type and the rear position (type + 5 * rear) while the table is
// not in use.  Words are kept in the processor's native order.
#pragma once

#include "toolbox/MacTypes.h"

class CRandomNumber {
public:
  enum { kMaxTypes = 5 };

  // Type 3 (degree 31, separation 3) over the generator's published initial
  // table, front at word 3 and rear at word 0.  The argument does not seed
  // it (SRandom does).
  explicit CRandomNumber(UInt32 seed = 1);
  CRandomNumber(const CRandomNumber&) = delete;
  CRandomNumber& operator=(const CRandomNumber&) = delete;

  // The next 31-bit number.
  SInt32 Random();
  // Seeds the current state table.
  void SRandom(UInt32 seed);
  // Uses `buffer` (length bytes, at least 8) as the state from now on: the
  // type follows from the length (below 32 bytes type 0, below 64 type 1,
  // below 128 type 2, below 256 type 3, else type 4), the table is seeded
  // and the buffer's first word receives the type and position.  Answers the
  // marker word of the previous state (to hand back to SetState), or null
  // for a length below 8, which changes nothing else.
  char* InitState(UInt32 seed, char* buffer, SInt32 length);
  // Resumes a state made by InitState: type from the buffer's first word
  // (applied when it is 0 to 4), rear position, table after it.  The caller
  // keeps the buffer alive (and of the size its type needs) while it is in
  // use.  Answers the previous state's marker word.
  char* SetState(char* buffer);

  SInt32 GetType() const { return mType; }

private:
  UInt32 Word(SInt32 index) const;
  void SetWord(SInt32 index, UInt32 value);
  void SaveMarker();

  // Marker word followed by the 31 words of the type-3 table.
  UInt32 mOwnTable[32];
  // Address of state word 0 (the marker word lies just before it).
  unsigned char* mState;
  SInt32 mType;
  SInt32 mDegree;
  SInt32 mSeparation;
  SInt32 mFront;
  SInt32 mRear;
};
