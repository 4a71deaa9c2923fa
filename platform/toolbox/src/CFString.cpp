// Core Foundation strings: immutable UTF-16 text made from characters or
// from bytes in a text encoding, converted back to bytes, compared and
// case-folded.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <wctype.h>

#include "CFInternal.h"
#include "toolbox/MacRoman.h"

// Builds immutable string records from characters or encoded bytes and turns them back into bytes.
// Creation from bytes runs through FromBytes, which decodes to UTF-16, lets Adopt wrap the units
// and has KeepEightBit remember the source text. The way out runs through EncodeRange, one scalar
// at a time, with EncodeAll on top for calls that accept no loss. NextScalar joins surrogate pairs
// for both encoding and comparing. Since no call changes a finished string, a copy can share the
// record, and pointers handed out stay good while the string lives.
__CFString::~__CFString() = default;

namespace {

bool ValidLength(CFIndex n) { return n >= 0 && size_t(n) <= cfimpl::kMaxStringUnits; }

// Takes over the units without copying them and answers a record with one reference, owned by the
// caller, or null when the text is too long.
CFStringRef Adopt(std::u16string&& units) {
  if (units.size() > cfimpl::kMaxStringUnits) return nullptr;
  auto* s = new __CFString;
  s->units = std::move(units);
  return s;
}

// Remembers the 8-bit text a string was made from, for CFStringGetCStringPtr.
void KeepEightBit(__CFString* s, const UInt8* bytes, size_t count, CFStringEncoding encoding) {
  if (!cfimpl::IsAsciiCompatible(encoding)) return;
  // A zero inside would end the C string early, so such text is not kept. The count is tested
  // first because an empty input may come with a null pointer.
  if (count > 0 && std::memchr(bytes, 0, count) != nullptr) return;
  if (cfimpl::MaxBytesPerUnit(encoding) != 1) {
    // Text of a multi-byte encoding is kept only when it is plain ASCII.
    for (size_t i = 0; i < count; ++i)
      if (bytes[i] >= 0x80) return;
    // Recorded as ASCII, yet a request for the original encoding still succeeds through the
    // all-ASCII test in CFStringGetCStringPtr.
    encoding = kCFStringEncodingASCII;
  }
  // Set for empty text too, so an empty string can answer a pointer to "" rather than null.
  s->hasEightBit = true;
  s->eightBitEncoding = encoding;
  if (count > 0) s->eightBit.assign(reinterpret_cast<const char*>(bytes), count);
}

CFStringRef FromBytes(const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                      bool external) {
  if (numBytes < 0 || (numBytes > 0 && bytes == nullptr)) return nullptr;
  std::u16string units;
  // One invalid sequence fails the whole string; no partly decoded text is returned.
  if (!cfimpl::Decode(bytes, size_t(numBytes), encoding, external, &units)) return nullptr;
  CFStringRef s = Adopt(std::move(units));
  // Writing through the const reference is fine here because nobody else has seen the new record
  // yet.
  if (s != nullptr) KeepEightBit(const_cast<__CFString*>(s), bytes, size_t(numBytes), encoding);
  return s;
}

bool AllAscii(const std::u16string& units) {
  for (char16_t u : units)
    if (u >= 0x80) return false;
  return true;
}

// The Unicode scalar at units[*i], advancing *i past it; a lone surrogate is
// answered as itself.
UnicodeScalarValue NextScalar(const std::u16string& units, size_t end, size_t* i) {
  const UnicodeScalarValue u = units[*i];
  // The second half must lie before `end`, so a pair cut by the end of a range is read as a lone
  // surrogate.
  if (u >= 0xD800 && u <= 0xDBFF && *i + 1 < end) {
    const UnicodeScalarValue low = units[*i + 1];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      *i += 2;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  *i += 1;
  return u;
}

// Simple Unicode case folding through the C.UTF-8 locale's case tables
// (upper then lower, so that final sigma and the like fold with their
// letters); ASCII only if that locale is missing.
UnicodeScalarValue Fold(UnicodeScalarValue u) {
  // Created once, on the first call, and kept for the life of the process.
  static locale_t sLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? u + 0x20 : u;
  // Surrogates are not characters and have no case, so they stay as they are.
  if (sLocale == locale_t(nullptr) || (u >= 0xD800 && u <= 0xDFFF)) return u;
  // Final sigma U+03C2 goes up to U+03A3 and down to U+03C3, where the ordinary small sigma ends
  // up as well.
  return UnicodeScalarValue(towlower_l(towupper_l(wint_t(u), sLocale), sLocale));
}

// Encodes units [start, end) of a string; see CFStringGetBytes.
CFIndex EncodeRange(const std::u16string& units, size_t start, size_t end,
                    CFStringEncoding encoding, UInt8 lossByte, bool external, UInt8* buffer,
                    CFIndex maxBufLen, CFIndex* usedBufLen) {
  cfimpl::Encoder encoder(encoding);
  CFIndex used = 0;
  size_t i = start;
  if (!encoder.Valid()) {
    if (usedBufLen) *usedBufLen = 0;
    return 0;
  }
  // A null buffer means that the caller only wants the size, so the room is practically unlimited;
  // a negative buffer length counts as no room.
  const CFIndex room = buffer ? (maxBufLen < 0 ? 0 : maxBufLen) : CFIndex(0x7FFFFFFF);
  if (external && (encoding == kCFStringEncodingUTF16)) {
    // Byte-order mark in host (little-endian) order.
    if (room < 2) {
      if (usedBufLen) *usedBufLen = 0;
      return 0;
    }
    if (buffer) {
      buffer[0] = 0xFF;
      buffer[1] = 0xFE;
    }
    used = 2;
  }
  while (i < end) {
    // `next` runs ahead while `i` stays put, so a character that fails or does not fit is not
    // counted as converted.
    size_t next = i;
    const UnicodeScalarValue u = NextScalar(units, end, &next);
    UInt8 bytes[8];
    int n = encoder.Encode(u, bytes);
    if (n < 0) {
      // A zero loss byte means stop at the first character the encoding lacks. Any other value
      // stands in for the whole scalar, so a surrogate pair becomes one byte, not two.
      if (lossByte == 0) break;
      bytes[0] = lossByte;
      n = 1;
    }
    // Tested before copying, so a character is never split: the three UTF-8 bytes of U+20AC are
    // left out when only two remain.
    if (room - used < n) break;
    if (buffer) std::memcpy(buffer + used, bytes, size_t(n));
    used += n;
    i = next;
  }
  if (usedBufLen) *usedBufLen = used;
  // Answers UTF-16 units consumed, not bytes written: U+20AC in UTF-8 returns 1 with 3 bytes used,
  // and a surrogate pair returns 2.
  return CFIndex(i - start);
}

// Encodes a whole string without loss; false when a character has no form.
bool EncodeAll(CFStringRef s, CFStringEncoding encoding, std::string* out) {
  if (!cfimpl::IsKnownEncoding(encoding)) return false;
  CFIndex used = 0;
  const size_t n = s->units.size();
  // The first pass has no buffer and only measures. With no loss byte it stops at a character
  // without a form, which shows as fewer units done than the string has.
  const CFIndex done = EncodeRange(s->units, 0, n, encoding, 0, false, nullptr, 0, &used);
  if (size_t(done) != n) return false;
  out->resize(size_t(used));
  // The second pass repeats the same conversion into exactly the measured size.
  EncodeRange(s->units, 0, n, encoding, 0, false, reinterpret_cast<UInt8*>(out->data()), used,
              &used);
  return true;
}

}  // namespace

namespace cfimpl {

CFStringRef MakeStringFromUTF8(const std::string& utf8) {
  return FromBytes(reinterpret_cast<const UInt8*>(utf8.data()), CFIndex(utf8.size()),
                   kCFStringEncodingUTF8, false);
}

std::string StringToUTF8(CFStringRef s) {
  std::string out;
  if (s == nullptr) return out;
  // Works on a copy, because the string's own units must not change.
  std::u16string clean = s->units;
  for (size_t i = 0; i < clean.size(); ++i) {
    const char16_t u = clean[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 &&
        clean[i + 1] <= 0xDFFF) {
      // Steps over the second half of a valid pair, which would otherwise look like a lone
      // surrogate on the next turn.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      clean[i] = 0xFFFD;
    }
  }
  macroman::UTF16ToUTF8(clean, &out);
  return out;
}

}  // namespace cfimpl

CFTypeID CFStringGetTypeID() { return cfimpl::kStringTypeID; }

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  // The length is checked before it sizes an allocation; null characters are allowed only for an
  // empty string.
  if (!ValidLength(numChars) || (numChars > 0 && chars == nullptr)) return nullptr;
  std::u16string units(size_t(numChars), u'\0');
  for (CFIndex i = 0; i < numChars; ++i) units[size_t(i)] = char16_t(chars[i]);
  CFStringRef s = Adopt(std::move(units));
  // Only plain ASCII gets 8-bit text here, since the characters came with no encoding to record.
  if (s != nullptr && AllAscii(s->units)) {
    auto* m = const_cast<__CFString*>(s);
    std::string ascii(s->units.begin(), s->units.end());
    KeepEightBit(m, reinterpret_cast<const UInt8*>(ascii.data()), ascii.size(),
                 kCFStringEncodingASCII);
  }
  return s;
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar* chars,
                                               CFIndex numChars, CFAllocatorRef contentsDeallocator) {
  // Only kCFAllocatorNull leaves the buffer with the caller; a null deallocator is
  // kCFAllocatorDefault and frees it too. The buffer is also freed when no string could be made.
  CFStringRef s = CFStringCreateWithCharacters(alloc, chars, numChars);
  // The buffer was handed over: the copy replaces it, so it goes now.
  if (contentsDeallocator != kCFAllocatorNull && chars != nullptr)
    std::free(const_cast<UniChar*>(chars));
  return s;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  return FromBytes(bytes, numBytes, encoding, isExternalRepresentation);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) return nullptr;
  // UTF-16 text has zero bytes inside it: a C string is never UTF-16.
  if (!cfimpl::IsAsciiCompatible(encoding)) return nullptr;
  const size_t n = std::strlen(cStr);
  // Keeps the conversion to CFIndex below from overflowing.
  if (n > size_t(0x7FFFFFFF)) return nullptr;
  return FromBytes(reinterpret_cast<const UInt8*>(cStr), CFIndex(n), encoding, false);
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr,
                                            CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator) {
  CFStringRef s = CFStringCreateWithCString(alloc, cStr, encoding);
  // The same ownership rule as for characters: freed after copying, whether or not the string was
  // made.
  if (contentsDeallocator != kCFAllocatorNull && cStr != nullptr) std::free(const_cast<char*>(cStr));
  return s;
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef, ConstStr255Param pStr,
                                           CFStringEncoding encoding) {
  if (pStr == nullptr) return nullptr;
  if (!cfimpl::IsAsciiCompatible(encoding)) return nullptr;
  // Byte 0 is the length and the text starts at byte 1: 3, 'a', 'b', 'c' gives "abc".
  return FromBytes(pStr + 1, CFIndex(pStr[0]), encoding, false);
}

// Returns the same record with its count raised, so the caller owes a release just as for a new
// string.
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  if (theString == nullptr) return nullptr;
  // A constant string stays constant; any other string is shared.
  return static_cast<CFStringRef>(CFRetain(theString));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  // Negative parts are refused before the conversion to size_t. In a string of 5 units, location 3
  // with length 2 is accepted and length 3 is not.
  if (str == nullptr || range.location < 0 || range.length < 0 ||
      size_t(range.location) + size_t(range.length) > str->units.size())
    return nullptr;
  // The range counts units, so it can cut a surrogate pair. The new string keeps no 8-bit text,
  // and CFStringGetCStringPtr answers null for it.
  return Adopt(str->units.substr(size_t(range.location), size_t(range.length)));
}

CFIndex CFStringGetLength(CFStringRef theString) {
  return theString ? CFIndex(theString->units.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  if (theString == nullptr || idx < 0 || size_t(idx) >= theString->units.size()) return 0;
  return UniChar(theString->units[size_t(idx)]);
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
  if (theString == nullptr || buffer == nullptr || range.location < 0 || range.length < 0 ||
      size_t(range.location) + size_t(range.length) > theString->units.size())
    return;
  for (CFIndex i = 0; i < range.length; ++i)
    buffer[i] = UniChar(theString->units[size_t(range.location + i)]);
}

const UniChar* CFStringGetCharactersPtr(CFStringRef theString) {
  if (theString == nullptr) return nullptr;
  return reinterpret_cast<const UniChar*>(theString->units.data());
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  if (buffer == nullptr || bufferSize <= 0) return false;
  // Emptied before anything can fail, so the caller finds a valid empty string after a false
  // result.
  buffer[0] = 0;
  if (theString == nullptr) return false;
  // A C string cannot hold UTF-16 text (it has zero bytes inside).
  if (!cfimpl::IsAsciiCompatible(encoding)) return false;
  std::string bytes;
  if (!EncodeAll(theString, encoding, &bytes)) return false;
  // The terminating zero needs a byte too: "abc" takes a buffer of 4.
  if (bytes.size() + 1 > size_t(bufferSize)) return false;
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  if (theString == nullptr || !theString->hasEightBit) return nullptr;
  // The pointer is into the string's own record, so the caller must not free it or use it after
  // the string is gone.
  if (theString->eightBitEncoding == encoding) return theString->eightBit.c_str();
  // ASCII text has the same bytes in every ASCII-based encoding.
  if (AllAscii(theString->units) && cfimpl::IsAsciiCompatible(encoding))
    return theString->eightBit.c_str();
  return nullptr;
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize,
                                CFStringEncoding encoding) {
  if (buffer == nullptr || bufferSize <= 0) return false;
  buffer[0] = 0;
  if (theString == nullptr || !cfimpl::IsAsciiCompatible(encoding)) return false;
  std::string bytes;
  if (!EncodeAll(theString, encoding, &bytes)) return false;
  // One byte goes to the length, which cannot exceed 255: a buffer of 64 holds 63 characters, one
  // of 1000 holds 255.
  const size_t room = size_t(bufferSize > 256 ? 256 : bufferSize) - 1;
  if (bytes.size() > room) return false;
  buffer[0] = static_cast<unsigned char>(bytes.size());
  std::memcpy(buffer + 1, bytes.data(), bytes.size());
  return true;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen) {
  // Cleared before the range checks, so a refused call also reports zero bytes.
  if (usedBufLen) *usedBufLen = 0;
  if (theString == nullptr || range.location < 0 || range.length < 0 ||
      size_t(range.location) + size_t(range.length) > theString->units.size())
    return 0;
  return EncodeRange(theString->units, size_t(range.location),
                     size_t(range.location) + size_t(range.length), encoding, lossByte,
                     isExternalRepresentation, buffer, maxBufLen, usedBufLen);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  const int perUnit = cfimpl::MaxBytesPerUnit(encoding);
  if (perUnit == 0 || length < 0) return kCFNotFound;
  // Multiplied in 64 bits so the limit can be tested: 0x30000000 units at 3 bytes make 0x90000000,
  // which is answered as kCFNotFound.
  const SInt64 size = SInt64(length) * perUnit;
  return size > 0x7FFFFFFF ? kCFNotFound : CFIndex(size);
}

CFStringEncoding CFStringGetSystemEncoding() { return kCFStringEncodingMacRoman; }

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) {
  if (!cfimpl::IsKnownEncoding(encoding)) return false;
  // Knowing an encoding is not enough, as some need an iconv converter; building an encoder shows
  // whether it can be used.
  cfimpl::Encoder probe(encoding);
  return probe.Valid();
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
  // A null string compares as an empty one, so null and "" are equal.
  static const std::u16string kEmpty;
  const std::u16string& a = theString1 ? theString1->units : kEmpty;
  const std::u16string& b = theString2 ? theString2->units : kEmpty;
  const bool fold = (compareOptions & kCFCompareCaseInsensitive) != 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Comparing scalars instead of units puts U+1F600 after U+FF5E, although its first unit,
    // 0xD83D, is the smaller number.
    UnicodeScalarValue u = NextScalar(a, a.size(), &i);
    UnicodeScalarValue v = NextScalar(b, b.size(), &j);
    if (fold) {
      u = Fold(u);
      v = Fold(v);
    }
    if (u != v) return u < v ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  // One text is a prefix of the other here, and the longer sorts later: "abc" is greater than
  // "ab".
  if (i < a.size()) return kCFCompareGreaterThan;
  if (j < b.size()) return kCFCompareLessThan;
  return kCFCompareEqualTo;
}

CFStringRef CFStringMakeConstantString(const char* cStr) {
  if (cStr == nullptr) return nullptr;
  static std::mutex sLock;
  static auto* sTable = new std::map<std::string, CFStringRef>;  // never freed, like its strings
  // Held over both search and insertion, so two threads asking for the same text get the same
  // pointer.
  std::lock_guard<std::mutex> guard(sLock);
  auto it = sTable->find(cStr);
  if (it != sTable->end()) return it->second;
  CFStringRef s = CFStringCreateWithCString(nullptr, cStr, kCFStringEncodingUTF8);
  // Bytes that are not valid UTF-8, such as a lone 0x8E, are read as Mac Roman instead.
  if (s == nullptr) s = CFStringCreateWithCString(nullptr, cStr, kCFStringEncodingMacRoman);
  // The table keeps the pointer for good, so a caller's release must not free the string.
  cfimpl::MakeImmortal(const_cast<__CFString*>(s));
  sTable->emplace(cStr, s);
  return s;
}
