// The toolkit's small text services: case-insensitive comparison and
// replacement, trimming of length-prefixed strings, file-name extensions,
// printf-style formatting, and the conversion between four-character type
// codes and their text.  Text is single-byte (Mac Roman); the case rules are
// those of toupper and tolower on single bytes.
#pragma once

#include <string>

#include "toolbox/MacTypes.h"

namespace util {

// Comparison.
bool NoCaseEq(char a, char b);
bool NoCaseEq(const std::string& a, const std::string& b);
bool NoCaseLess(const std::string& a, const std::string& b);
// Natural order: leading numbers compare by value, names with a number
// before names without.
bool SmartLessThan(const std::string& a, const std::string& b);

// Case and replacement.
std::string toupper(std::string& s);
std::string toupper(const std::string& s);
// Replaces every occurrence of `find` (without regard to case); the search
// goes on after each inserted replacement, so a replacement that contains
// `find` is not replaced again.  An empty `find` changes nothing.
void ReplaceAll(std::string& s, std::string find, std::string replacement);
// Replace or erase the first occurrence (without regard to case) and answer
// whether there was one.
bool FindReplace(std::string& s, const char* find, const char* replacement);
bool FindReplace(std::string& s, const std::string& find, const std::string& replacement);
bool EraseSubstring(std::string& s, const char* find);
bool EraseSubstring(std::string& s, const std::string& find);
std::string& Capitalize(std::string& s);
std::string& LowerCase(std::string& s);
std::string& UpperCase(std::string& s);

// Length-prefixed strings, changed in place with their length byte.
void StripLeadingBlanks(unsigned char* s);
void StripTrailingBlanks(unsigned char* s);
void StripBlanks(unsigned char* s);
void StripCharacter(unsigned char* s, unsigned char c);
void StripCharacter(std::string& s, unsigned char c);

// The one to four characters after the last dot of a file name, without
// the dot; "" when there is none.
std::string ExtractExtension(const std::string& name);

// Formatting.  FormatString cuts its result at 511 characters.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Entry `index` (counting from 1) of the string list resource 'STR#'
// `listId` found through the resource chain; "" when the list or the entry
// is missing.
std::string GetStringResource(SInt16 listId, SInt16 index);
std::string GetCurrentTimeString(const char* format);
// A byte count as "<n> B", "<n> K" or "<x.y> MB".
std::string MemToString(UInt32 bytes);

// Type codes: the code's bytes from the most significant, zero bytes left
// out; and back, the text right-aligned in the code.
void ResTypeToString(UInt32 code, std::string& out);
std::string ResTypeToString(UInt32 code);
void StringToResType(std::string text, UInt32& code);
UInt32 StringToResType(const std::string& text);

// Plain byte buffers.
void cstrextract(const char* src, char* dst, SInt32 first, SInt32 count);
// Bytes before the first carriage return, line feed or 0xFF byte, or before end.
SInt32 LineLen(const char* p, const char* end);
// p moved to the line break (which is not skipped).
const char* SkipLine(const char* p, const char* end);
const char* SkipWhiteSpace(const char* p, const char* end);
// The byte written by two hexadecimal digits, high digit first.
unsigned char HexStr2Char(const unsigned char* p);

}  // namespace util

// A comparison object for case-insensitive searches.
class nocase_eq {
public:
  explicit nocase_eq(const std::string& s) : mString(s) {}
  bool operator()(char a, char b) const { return util::NoCaseEq(a, b); }

private:
  std::string mString;
};
