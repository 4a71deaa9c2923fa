// A list of byte strings in the layout of a string-list ('STR#') resource:
// a 2-byte count in the stream's byte order, then per string a length byte
// (0 to 255) and that many bytes.  It is the record most often kept in the
// record databases.
#pragma once

#include <string>
#include <vector>

#include "foundation/LStreamable.h"
#include "foundation/Utilities.h"
#include "toolbox/MacTypes.h"

// Record type of string lists in the record databases.
constexpr UInt32 kCStringTableResType = TSysType(UInt32(0x53545223));  // 'STR#'

class CStringTable : public LStreamable {
public:
  // A string of the layout holds at most this many bytes.
  static constexpr size_t kMaxStringLength = 255;
  // The count is read as a signed 16-bit value: no more strings than this
  // can be read back.
  static constexpr size_t kMaxCount = 32767;

  CStringTable();
  CStringTable(const CStringTable& other);
  CStringTable& operator=(const CStringTable& other);
  ~CStringTable() override;

  SInt32 count() const { return SInt32(mStrings.size()); }
  // The string at `index` (from 0); an index out of range throws.
  const std::string& operator[](SInt32 index) const;
  std::string& operator[](SInt32 index);
  void append(const std::string& s) { mStrings.push_back(s); }
  void clear() { mStrings.clear(); }

  // Appends the strings of the stream to those held (callers clear the
  // table first).  A count of 0 or less reads no string.  The strings are
  // appended only when the whole list could be read.
  void read(LStream& in) override;
  // Writes the count and the strings; a string longer than 255 bytes is cut
  // to its first 255 bytes, as the platform's length-prefixed strings are.
  // A table of more strings than the layout can read back throws before
  // anything is written.
  void write(LStream& out) const override;

private:
  void CheckIndex(SInt32 index) const;

  std::vector<std::string> mStrings;
};
