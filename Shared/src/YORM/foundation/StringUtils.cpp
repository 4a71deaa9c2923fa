/*
 * Compares, searches, trims and converts single-byte text held in std::string, in length-prefixed
 * buffers or in plain byte ranges. Case-insensitive equality and ordering both fold bytes through
 * UpperSigned, and the replace and erase functions find their match through FindNoCase, which
 * rests on the same equality. The length-prefixed functions work in place and write the length
 * byte last, after the text has been moved. No state is kept here between calls.
 */
#include "foundation/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "toolbox/Resources.h"

namespace util {

namespace {

// toupper of a character taken as a signed byte.  Bytes of 0x80 and above
// are negative here and stay as they are (what toupper does with them in the
// C locale), without handing toupper a value it is not defined for.
int UpperSigned(char ch) {
  const int v = static_cast<signed char>(ch);
  return v >= 0 ? std::toupper(v) : v;
}

char UpperChar(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }
char LowerChar(char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); }

// Position of the first occurrence of `find` at or after `from`, without
// regard to case; npos when there is none.  An empty `find` is never found.
std::string::size_type FindNoCase(const std::string& s, const std::string& find, std::string::size_type from) {
  // An empty pattern would match at once in std::search, and ReplaceAll with an empty replacement
  // would then never advance. The test of `from` keeps the start iterator below from passing the
  // end.
  if (find.empty() || from >= s.size()) return std::string::npos;
  auto it = std::search(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), find.begin(), find.end(),
                        nocase_eq(find));
  if (it == s.end()) return std::string::npos;
  return static_cast<std::string::size_type>(it - s.begin());
}

// Length of the leading number of s (an optional minus sign and at least
// one decimal digit); 0 when s does not start with one.
std::string::size_type LeadingNumberLength(const std::string& s) {
  std::string::size_type i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  // Marks where digits must begin, so a minus alone does not count: "-" ends with i and digits
  // both 1 and answers 0, while "-12a" answers 3.
  const std::string::size_type digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i > digits ? i : 0;
}

}  // namespace

bool NoCaseEq(char a, char b) { return UpperSigned(a) == UpperSigned(b); }

bool NoCaseEq(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i)
    if (!NoCaseEq(a[i], b[i])) return false;
  return true;
}

// Bytes of 0x80 and above fold to negative values and so sort before ASCII. When one string is a
// prefix of the other the shorter comes first: "ab" is less than "ABC".
bool NoCaseLess(const std::string& a, const std::string& b) {
  const std::string::size_type n = std::min(a.size(), b.size());
  for (std::string::size_type i = 0; i < n; ++i) {
    const int ca = UpperSigned(a[i]);
    const int cb = UpperSigned(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

bool SmartLessThan(const std::string& a, const std::string& b) {
  if (a.empty()) return true;
  if (b.empty()) return false;
  const std::string::size_type la = LeadingNumberLength(a);
  const std::string::size_type lb = LeadingNumberLength(b);
  // Comparing by value puts "2 b" before "10 a" (2 < 10), where a comparison of characters would
  // put "10 a" first.
  if (la && lb) {
    // Read in 64 bits so that long digit runs compare without overflow.
    const long long na = std::strtoll(a.c_str(), nullptr, 10);
    const long long nb = std::strtoll(b.c_str(), nullptr, 10);
    if (na != nb) return na < nb;
    // Equal numbers: compare what follows the character after each number.
    const std::string restA = la + 1 < a.size() ? a.substr(la + 1) : std::string();
    // The bounds test keeps substr from throwing: for "12", lb + 1 is 3, beyond the size of 2.
    const std::string restB = lb + 1 < b.size() ? b.substr(lb + 1) : std::string();
    return NoCaseLess(restA, restB);
  }
  if (la) return true;
  if (lb) return false;
  return NoCaseLess(a, b);
}

// A non-const string selects this overload, which changes the argument and also returns a copy of
// it; the const overload leaves its argument alone.
std::string toupper(std::string& s) {
  std::transform(s.begin(), s.end(), s.begin(), UpperChar);
  return s;
}

std::string toupper(const std::string& s) {
  std::string copy(s);
  std::transform(copy.begin(), copy.end(), copy.begin(), UpperChar);
  return copy;
}

// The strings are taken by value, so they stay intact while s changes, even when a caller passes s
// itself as one of them.
void ReplaceAll(std::string& s, std::string find, std::string replacement) {
  std::string::size_type pos = 0;
  while (pos < s.size()) {
    const std::string::size_type at = FindNoCase(s, find, pos);
    if (at == std::string::npos) break;
    s.replace(at, find.size(), replacement);
    // Replacing "a" by "aa" in "ba" matches at 1, gives "baa" and moves pos to 3, which ends the
    // loop.
    pos = at + replacement.size();
  }
}

bool FindReplace(std::string& s, const char* find, const char* replacement) {
  // A null `find` becomes empty and so answers false; a null `replacement` erases the match. The
  // explicit std::string arguments select the other overload instead of calling this one again.
  return FindReplace(s, std::string(find ? find : ""), std::string(replacement ? replacement : ""));
}

bool FindReplace(std::string& s, const std::string& find, const std::string& replacement) {
  const std::string::size_type at = FindNoCase(s, find, 0);
  if (at == std::string::npos) return false;
  s.replace(at, find.size(), replacement);
  return true;
}

bool EraseSubstring(std::string& s, const char* find) { return EraseSubstring(s, std::string(find ? find : "")); }

bool EraseSubstring(std::string& s, const std::string& find) {
  const std::string::size_type at = FindNoCase(s, find, 0);
  if (at == std::string::npos) return false;
  s.erase(at, find.size());
  return true;
}

std::string& Capitalize(std::string& s) {
  if (!s.empty()) s[0] = UpperChar(s[0]);
  return s;
}

std::string& LowerCase(std::string& s) {
  std::transform(s.begin(), s.end(), s.begin(), LowerChar);
  return s;
}

std::string& UpperCase(std::string& s) {
  std::transform(s.begin(), s.end(), s.begin(), UpperChar);
  return s;
}

void StripLeadingBlanks(unsigned char* s) {
  if (!s) return;
  const unsigned len = s[0];
  unsigned k = 0;
  while (k < len && s[1 + k] == ' ') ++k;
  if (k == 0) return;
  // The ranges overlap, hence memmove. With length 5 and text "  abc", k is 2, three bytes move
  // down and the length becomes 3.
  std::memmove(s + 1, s + 1 + k, len - k);
  s[0] = static_cast<unsigned char>(len - k);
}

// Text starts at s[1], so s[len] is the last character; a string of blanks only ends with length
// 0.
void StripTrailingBlanks(unsigned char* s) {
  if (!s) return;
  unsigned len = s[0];
  while (len > 0 && s[len] == ' ') --len;
  s[0] = static_cast<unsigned char>(len);
}

// Trimming the end first leaves fewer bytes for the second step to move, and none when the string
// is all blanks.
void StripBlanks(unsigned char* s) {
  StripTrailingBlanks(s);
  StripLeadingBlanks(s);
}

void StripCharacter(unsigned char* s, unsigned char c) {
  if (!s) return;
  const unsigned len = s[0];
  unsigned out = 0;
  // `out` stays below i until the write, so no unread byte is overwritten. Stripping '-' from
  // length 3, "a-b", gives length 2, "ab".
  for (unsigned i = 1; i <= len; ++i)
    if (s[i] != c) s[++out] = s[i];
  s[0] = static_cast<unsigned char>(out);
}

void StripCharacter(std::string& s, unsigned char c) {
  s.erase(std::remove(s.begin(), s.end(), static_cast<char>(c)), s.end());
}

// For "name.txt" the size is 8 and the dot is found at back = 4, giving "txt". In "a.jpeg2" the
// dot is 6 from the end, out of reach, and the answer is empty.
std::string ExtractExtension(const std::string& name) {
  const std::string::size_type n = name.size();
  // A dot 2, 3, 4 or 5 characters before the end, the nearest first.
  for (std::string::size_type back = 2; back <= 5; ++back)
    if (n >= back && name[n - back] == '.') return name.substr(n - back + 1);
  return std::string();
}

std::string FormatString(const char* format, ...) {
  // At most 511 characters: a longer result is cut, never written past the buffer.
  char buffer[512];
  buffer[0] = 0;
  if (!format) return std::string();
  va_list args;
  va_start(args, format);
  // n is the length the full result would need, so it may exceed 511; only its sign is used, and
  // the copy below stops at the terminator.
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer);
}

std::string GetStringResource(SInt16 listId, SInt16 index) {
  // GetIndString leaves an empty string for a missing list or entry.
  Str255 text;
  text[0] = 0;
  GetIndString(text, listId, index);
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::string GetCurrentTimeString(const char* format) {
  if (!format) return std::string();
  char buffer[512];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return std::string();
  // strftime answers 0 when the result does not fit and leaves the buffer's contents unspecified,
  // so the string is built from n and not from a terminator.
  const std::size_t n = std::strftime(buffer, sizeof(buffer), format, &local);
  return std::string(buffer, n);
}

// Kilobytes are truncated and megabytes rounded to one decimal: 1536 gives "1 K", 1048575 gives
// "1023 K" and 1572864 gives "1.5 MB".
std::string MemToString(UInt32 bytes) {
  char buffer[64];
  if (bytes < 1024) {
    std::snprintf(buffer, sizeof(buffer), "%u B", static_cast<unsigned>(bytes));
    return buffer;
  }
  if (bytes < 1048576) {
    std::snprintf(buffer, sizeof(buffer), "%u K", static_cast<unsigned>(bytes / 1024));
    return buffer;
  }
  std::snprintf(buffer, sizeof(buffer), "%.1f", bytes / 1048576.0);
  std::string text(buffer);
  // "2.0" becomes "2".
  if (text.size() >= 2 && text.back() == '0') text.erase(text.size() - 2);
  return text + " MB";
}

void ResTypeToString(UInt32 code, std::string& out) {
  out.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char ch = static_cast<char>((code >> shift) & 0xFF);
    // Skipping zero bytes lets a short code make the round trip: 0x00414243 gives "ABC", which
    // StringToResType turns back into 0x00414243. A zero between characters is lost: 0x41004200
    // comes back as 0x00004142.
    if (ch) out += ch;
  }
}

std::string ResTypeToString(UInt32 code) {
  std::string out;
  ResTypeToString(code, out);
  return out;
}

void StringToResType(std::string text, UInt32& code) {
  if (text.size() > 4) text.resize(4);
  code = 0;
  // The cast stops a byte of 0x80 or above from being sign-extended, which would set all the
  // higher bits of the code.
  for (char ch : text) code = (code << 8) | static_cast<unsigned char>(ch);
}

UInt32 StringToResType(const std::string& text) {
  UInt32 code = 0;
  StringToResType(text, code);
  return code;
}

// Copies exactly `count` bytes and adds no terminator; the caller must provide that much room in
// dst and that many bytes from src + first.
void cstrextract(const char* src, char* dst, SInt32 first, SInt32 count) {
  if (!src || !dst || count <= 0) return;
  std::memcpy(dst, src + first, static_cast<std::size_t>(count));
}

SInt32 LineLen(const char* p, const char* end) {
  const char* q = p;
  while (q < end && *q != 13 && *q != 10 && static_cast<unsigned char>(*q) != 0xFF) ++q;
  return static_cast<SInt32>(q - p);
}

// Stops on the break itself, where another call would not move; a loop over lines has to step past
// it.
const char* SkipLine(const char* p, const char* end) { return p + LineLen(p, end); }

// isspace accepts 13 and 10, so this also crosses line breaks and blank lines.
const char* SkipWhiteSpace(const char* p, const char* end) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

unsigned char HexStr2Char(const unsigned char* p) {
  auto digit = [](unsigned char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    // 55 is 'A' - 10, so 'F' (70) gives 15 and "2f" gives 2 * 16 + 15 = 47. Both characters must
    // be hexadecimal digits.
    return std::toupper(ch) - 55;
  };
  return static_cast<unsigned char>((digit(p[0]) * 16 + digit(p[1])) & 0xFF);
}

}  // namespace util
