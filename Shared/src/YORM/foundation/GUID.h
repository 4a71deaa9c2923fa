// Interface identifiers: 16-byte values that name the interfaces of the
// reference-counted objects.  Interfaces are kept in maps ordered by
// IsLessThanGUID.
#pragma once

#include "toolbox/MacTypes.h"

struct GUID {
  UInt32 Data1;
  UInt16 Data2;
  UInt16 Data3;
  UInt8 Data4[8];
};
static_assert(sizeof(GUID) == 16, "an interface identifier is 16 bytes");

// The order of identifiers: the 16 bytes are read as four unsigned 32-bit
// words in memory order, each in host byte order, and compared word by word.
// (So the order is not that of the bytes taken one at a time.)
bool IsLessThanGUID(const GUID& a, const GUID& b);
bool operator<(const GUID& a, const GUID& b);
bool operator==(const GUID& a, const GUID& b);
