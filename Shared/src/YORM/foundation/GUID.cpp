/*
 * Orders and compares 16-byte identifiers; the ordering copies each into four words and lets the
 * first unequal pair decide, so equal identifiers are not less either way.
 */
#include "foundation/GUID.h"

#include <cstring>

namespace {

void Words(const GUID& id, UInt32 (&words)[4]) { std::memcpy(words, &id, sizeof(words)); }

}  // namespace

bool IsLessThanGUID(const GUID& a, const GUID& b) {
  UInt32 wa[4];
  UInt32 wb[4];
  Words(a, wa);
  Words(b, wb);
  for (int w = 0; w < 4; ++w) {
    if (wa[w] != wb[w]) return wa[w] < wb[w];
  }
  return false;
}

bool operator<(const GUID& a, const GUID& b) { return IsLessThanGUID(a, b); }

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
