/*
 * Keeps a growable list of byte strings and moves it to and from a stream as a count followed by
 * length-prefixed entries. Reading collects the incoming strings in a local list and appends them
 * in one step, so a throw part-way leaves the table as it was. Both index operators share one
 * range check.
 */
#include "foundation/CStringTable.h"

#include <algorithm>

#include "foundation/CException.h"
#include "foundation/LStream.h"

CStringTable::CStringTable() = default;

CStringTable::CStringTable(const CStringTable& other)
    : LStreamable(other), mStrings(other.mStrings) {}

CStringTable& CStringTable::operator=(const CStringTable& other) {
  if (this != &other) mStrings = other.mStrings;
  return *this;
}

CStringTable::~CStringTable() = default;

void CStringTable::CheckIndex(SInt32 index) const {
  if (index < 0 || size_t(index) >= mStrings.size())
    throw CException("CStringTable::operator [] - index [" + std::to_string(index) +
                         "] out of range [" + std::to_string(mStrings.size()) + "]",
                     0);
}

const std::string& CStringTable::operator[](SInt32 index) const {
  CheckIndex(index);
  return mStrings[size_t(index)];
}

std::string& CStringTable::operator[](SInt32 index) {
  CheckIndex(index);
  return mStrings[size_t(index)];
}

void CStringTable::read(LStream& in) {
  SInt16 n = 0;
  in >> n;
  // The count is signed, so a stored 0xFFFF reads as -1 and ends here with the table unchanged.
  if (n <= 0) return;
  // Every string takes at least its length byte: a count that the stream
  // cannot hold fails here, before anything is set aside for it.
  in.CheckReadable(n, "CStringTable::read()");
  std::vector<std::string> strings;
  strings.reserve(size_t(n));
  for (SInt16 i = 0; i < n; ++i) {
    UInt8 length = 0;
    in >> length;
    // A length byte of 200 with only 50 bytes left throws here, before room is made for the
    // string.
    in.CheckReadable(length, "CStringTable::read()");
    std::string s(length, '\0');
    in.ReadData(s.data(), length);
    strings.push_back(std::move(s));
  }
  mStrings.insert(mStrings.end(), std::make_move_iterator(strings.begin()),
                  std::make_move_iterator(strings.end()));
}

void CStringTable::write(LStream& out) const {
  if (mStrings.size() > kMaxCount)
    throw CException("CStringTable::write() - too many strings [" +
                         std::to_string(mStrings.size()) + "] for a string list",
                     0);
  out << UInt16(mStrings.size());
  for (const std::string& s : mStrings) {
    // A 300-byte string goes out as length byte 255 and its first 255 bytes; uncut, UInt8(300)
    // would store 44 and the lengths would no longer match the data.
    const size_t length = std::min(s.size(), kMaxStringLength);
    out << UInt8(length);
    out.WriteData(s.data(), SInt32(length));
  }
}
