// Conversion between Mac Roman, the single-byte text of the Toolbox, and
// Unicode (UTF-8 and UTF-16).  Bytes below 0x80 are ASCII; the upper half
// follows the Mac OS Roman table (0xDB is the euro sign, 0xF0 the private-use
// character U+F8FF).
#pragma once

#include <string>
#include <string_view>

#include "toolbox/MacTypes.h"

namespace macroman {

// The Unicode character of one Mac Roman byte.
UniChar ToUnicode(unsigned char c);
// The Mac Roman byte of a Unicode character, or -1 when it has none.
int FromUnicode(UnicodeScalarValue u);

// Mac Roman bytes to UTF-8 (every byte has a character, so this never fails).
std::string ToUTF8(std::string_view macRoman);
std::string ToUTF8(const unsigned char* bytes, size_t count);
// UTF-8 to Mac Roman.  Answers false (and leaves *out unspecified) when the
// text is not well-formed UTF-8 or holds a character Mac Roman lacks.
bool FromUTF8(std::string_view utf8, std::string* out);

// UTF-8 to UTF-16 and back; false on malformed input (or, for ToUTF16, more
// than maxUnits code units).
bool UTF8ToUTF16(std::string_view utf8, std::u16string* out, size_t maxUnits);
bool UTF16ToUTF8(std::u16string_view utf16, std::string* out);

}  // namespace macroman
