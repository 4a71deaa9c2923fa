/*
 * Gives styles their identity and streams it with their name. A default-made style draws a fresh
 * id from the clock, the tick count and a shared counter; copies keep the id they were made from
 * until AssignNewID replaces it.
 */
#include "module/styles/CStyle.h"

#include <ctime>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "toolbox/OSUtils.h"

// Set before any constructor runs, so ids made by static objects elsewhere can already use it.
SInt32 CStyleID::StyleIDCounter = 0;

CStyleID::CStyleID() {
  // Seconds as a signed 32-bit number in the high word; the sums below are
  // 64-bit unsigned, so the additions carry into the high word.
  const SInt32 seconds = SInt32(UInt32(UInt64(std::time(nullptr))));
  UInt64 value = UInt64(UInt32(seconds)) << 32;
  value += UInt64(TickCount());
  // Separates ids made within the same tick: seconds 2, ticks 5 and counter 3 give
  // 0x0000000200000008.
  value += UInt64(SInt64(StyleIDCounter));
  mValue = value;
  // Added as unsigned, so the counter wraps after its largest value instead of overflowing.
  StyleIDCounter = SInt32(UInt32(StyleIDCounter) + 1u);
}

CStyleID::CStyleID(SInt32 value) : mValue(UInt64(SInt64(value))) {}

CStyleID::CStyleID(const CStyleID& other) : LStreamable(other), mValue(other.mValue) {}

CStyleID& CStyleID::operator=(const CStyleID& other) {
  mValue = other.mValue;
  return *this;
}

CStyleID::~CStyleID() = default;

void CStyleID::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  if (version != 1) throw CException("Unexpected version number -- CStyleID::read()", 0);
  UInt64 value = 0;
  in >> value;
  mValue = value;
}

void CStyleID::write(LStream& out) const {
  out << SInt32(1);
  out << mValue;
}

CStyle::CStyle() = default;

CStyle::CStyle(const CStyle& other) : LStreamable(other), mName(other.mName), mID(other.mID) {}

CStyle& CStyle::operator=(const CStyle& other) {
  if (this != &other) {
    mName = other.mName;
    mID = other.mID;
  }
  return *this;
}

CStyle::~CStyle() = default;

void CStyle::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  if (version != 1) throw CException("Unexpected version number -- CStyle::read()", 0);
  // Starting from -1 avoids the default constructor, which would use up a counter value.
  CStyleID id(-1);
  id.read(in);
  std::string name;
  in >> name;
  // Stored only once everything has been read, so a failed read leaves the style unchanged.
  mID = id;
  mName = name;
}

void CStyle::write(LStream& out) const {
  out << SInt32(1);
  mID.write(out);
  out << mName;
}

std::string CStyle::GetDescription() const { return "Description Not Available"; }

CStyleID CStyle::AssignNewID() {
  mID = CStyleID();
  return mID;
}
