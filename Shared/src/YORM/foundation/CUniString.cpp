/*
 * Wraps one owned Core Foundation string and converts between it and 8-bit text. Constructors map
 * the named encoding to a host encoding and let Core Foundation decode the text; a null mString
 * stands for no string, which copying, comparing and converting all accept. Outgoing text is
 * encoded afresh on each call into a buffer of the object, and the length-prefixed form is built
 * from the zero-terminated one. These buffers are mutable, so even const conversions change the
 * object, and two threads must not convert the same one at once.
 */
#include "foundation/CUniString.h"

#include <cstring>

#include "foundation/CException.h"

CUniString::CUniString() : mString(nullptr) {}

// CFStringCreateCopy does not take null, hence the test. The result is a reference of this
// object's own, released in the destructor; the text buffers are not carried over.
CUniString::CUniString(const CUniString& other)
    : mString(other.mString ? CFStringCreateCopy(nullptr, other.mString) : nullptr) {}

CUniString::CUniString(__CFString const* const& string)
    : mString(string ? CFStringCreateCopy(nullptr, string) : nullptr) {}

// A count of 0 gives an empty string, not a missing one: IsEmpty answers true for both, but
// operator== tells them apart.
CUniString::CUniString(const unsigned short* characters, SInt32 count)
    : mString(CFStringCreateWithCharacters(nullptr, characters, count)) {}

CUniString::CUniString(const char* bytes, SInt32 length, Encoding encoding) : mString(nullptr) {
  FromBytes(reinterpret_cast<const UInt8*>(bytes), length, encoding);
}

CUniString::CUniString(const unsigned char* bytes, SInt32 length, Encoding encoding)
    : mString(nullptr) {
  FromBytes(bytes, length, encoding);
}

CUniString::CUniString(const char* text, Encoding encoding) : mString(nullptr) {
  FromCString(text, encoding);
}

CUniString::CUniString(const unsigned char* text, Encoding encoding) : mString(nullptr) {
  FromCString(reinterpret_cast<const char*>(text), encoding);
}

CUniString::CUniString(const std::string& text, Encoding encoding) : mString(nullptr) {
  // The text ends at its first zero byte, even when the std::string goes on after it.
  FromCString(text.c_str(), encoding);
}

// Called from constructors only: mString is overwritten without a release, so it must still be
// null. An unsupported encoding throws before there is anything to release.
void CUniString::FromBytes(const UInt8* bytes, SInt32 length, Encoding encoding) {
  const CFStringEncoding host = ToHostEncoding(encoding);
  mString = CFStringCreateWithBytes(nullptr, bytes, length, host, false);
}

void CUniString::FromCString(const char* text, Encoding encoding) {
  // The encoding is mapped before the null test, so an unsupported value throws even when there is
  // no text.
  const CFStringEncoding host = ToHostEncoding(encoding);
  mString = text ? CFStringCreateWithCString(nullptr, text, host) : nullptr;
}

CUniString& CUniString::operator=(const CUniString& other) {
  if (this != &other) {
    // Both buffers hold text of the old string, so pointers handed out earlier end here.
    // Self-assignment skips this and leaves them valid.
    mCString.reset();
    mPString.reset();
    CFStringRef old = mString;
    mString = other.mString ? CFStringCreateCopy(nullptr, other.mString) : nullptr;
    if (old) CFRelease(old);
  }
  return *this;
}

CUniString::~CUniString() {
  if (mString) CFRelease(mString);
}

CUniString CUniString::FromAscii(const char* text) { return CUniString(text, kEncodingAscii); }
CUniString CUniString::FromAscii(const unsigned char* text) { return CUniString(text, kEncodingAscii); }
// The forms with a length go through FromBytes, which counts bytes and does not stop at a zero
// byte as the zero-terminated forms do.
CUniString CUniString::FromAscii(const char* text, int length) {
  return CUniString(text, SInt32(length), kEncodingAscii);
}
CUniString CUniString::FromAscii(const unsigned char* text, int length) {
  return CUniString(text, SInt32(length), kEncodingAscii);
}
// The local single-byte text of this system is Mac Roman.
CUniString CUniString::FromLocal(const char* text) { return FromMacintosh(text); }
CUniString CUniString::FromLocal(const unsigned char* text) { return FromMacintosh(text); }
CUniString CUniString::FromLocal(const char* text, int length) { return FromMacintosh(text, length); }
CUniString CUniString::FromLocal(const unsigned char* text, int length) { return FromMacintosh(text, length); }
CUniString CUniString::FromMacintosh(const char* text) { return CUniString(text, kEncodingMacintosh); }
CUniString CUniString::FromMacintosh(const unsigned char* text) {
  return CUniString(text, kEncodingMacintosh);
}
CUniString CUniString::FromMacintosh(const char* text, int length) {
  return CUniString(text, SInt32(length), kEncodingMacintosh);
}
CUniString CUniString::FromMacintosh(const unsigned char* text, int length) {
  return CUniString(text, SInt32(length), kEncodingMacintosh);
}
CUniString CUniString::FromWindows(const char* text) { return CUniString(text, kEncodingWindows); }
CUniString CUniString::FromWindows(const unsigned char* text) {
  return CUniString(text, kEncodingWindows);
}
CUniString CUniString::FromWindows(const char* text, int length) {
  return CUniString(text, SInt32(length), kEncodingWindows);
}
CUniString CUniString::FromWindows(const unsigned char* text, int length) {
  return CUniString(text, SInt32(length), kEncodingWindows);
}

bool CUniString::IsEmpty() const { return mString == nullptr || CFStringGetLength(mString) == 0; }

bool CUniString::operator==(const CUniString& other) const {
  // With one side missing, the pointers match only if both are null. This also keeps null away
  // from CFStringCompare.
  if (mString == nullptr || other.mString == nullptr) return mString == other.mString;
  return CFStringCompare(mString, other.mString, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}

const char* CUniString::EncodeStringTo(Encoding encoding) const {
  mCString.reset();
  const CFStringEncoding host = ToHostEncoding(encoding);
  if (mString != nullptr) {
    const CFIndex length = CFStringGetLength(mString);
    const CFIndex most = CFStringGetMaximumSizeForEncoding(length, host);
    // Core Foundation answers a negative size when the result would be too large. That case, and
    // one beyond the 32-bit range, falls through to the single zero byte below.
    if (most >= 0 && most < 0x7FFFFFFF) {
      const CFIndex size = most + 1;
      std::unique_ptr<char[]> buffer(new char[size_t(size)]());
      if (!CFStringGetCString(mString, buffer.get(), size, host)) {
        // A character the encoding lacks: keep the rest readable and put a
        // question mark in its place.
        CFIndex used = 0;
        CFStringGetBytes(mString, CFRangeMake(0, length), host, '?', false,
                         reinterpret_cast<UInt8*>(buffer.get()), most, &used);
        // At most `most` bytes were written, so the terminator fits: with most = 5 the buffer has
        // 6 bytes and the last possible index is 5.
        buffer[size_t(used)] = 0;
      }
      mCString = std::move(buffer);
    }
  }
  if (!mCString) mCString.reset(new char[1]());
  return mCString.get();
}

// ASCII, Japanese and Korean reach the throw although EncodeStringTo accepts them. The throw comes
// before any encoding, so an earlier zero-terminated buffer survives it.
const char* CUniString::GetCString(Encoding encoding) const {
  switch (encoding) {
    case kEncodingDefault:
    case kEncodingMacintosh:
      return ToMacintosh();
    case kEncodingWindows:
      return ToWindows();
    case kEncodingCentralEurRoman:
      return ToCentralEurRoman();
    case kEncodingGreek:
      return ToGreek();
    default:
      throw CException(
          "CUniString::GetCString() only supports Macintosh, Windows, Greek and Central European "
          "encoding and is not intendend for any other encodings.",
          SInt32(encoding));
  }
}

const unsigned char* CUniString::GetPascalString(Encoding encoding) const {
  mPString.reset();
  const char* text = GetCString(encoding);
  // strlen stops at the first zero, so a zero character inside the string ends the result there.
  // With 300 bytes of text, n becomes 255 and the buffer takes 256 bytes, the length byte
  // included.
  size_t n = std::strlen(text);
  if (n > 255) n = 255;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[n + 1]);
  buffer[0] = static_cast<unsigned char>(n);
  std::memcpy(buffer.get() + 1, text, n);
  mPString = std::move(buffer);
  return mPString.get();
}

CFStringEncoding CUniString::ToHostEncoding(Encoding encoding) {
  switch (encoding) {
    case kEncodingDefault: return kCFStringEncodingMacRoman;
    case kEncodingAscii: return kCFStringEncodingASCII;
    case kEncodingMacintosh: return kCFStringEncodingMacRoman;
    case kEncodingWindows: return kCFStringEncodingWindowsLatin1;
    case kEncodingJapanese: return kCFStringEncodingMacJapanese;
    case kEncodingKorean: return kCFStringEncodingMacKorean;
    case kEncodingCentralEurRoman: return kCFStringEncodingMacCentralEurRoman;
    case kEncodingGreek: return kCFStringEncodingMacGreek;
  }
  // Reached only by a value cast into the enum. Without a default case, a compiler can warn when a
  // new enumerator is left out of the switch.
  throw CException("CUniString::ToHostEncoding() inEncoding not supported", SInt32(encoding));
}

// Not a full inverse of ToHostEncoding: Windows Latin 1 and ASCII answer kEncodingDefault, which
// maps back to Mac Roman.
CUniString::Encoding CUniString::FromHostEncoding(UInt32 textEncoding) {
  switch (textEncoding) {
    case kCFStringEncodingMacJapanese: return kEncodingJapanese;
    case kCFStringEncodingMacKorean: return kEncodingKorean;
    case kCFStringEncodingMacGreek: return kEncodingGreek;
    case kCFStringEncodingMacCentralEurRoman: return kEncodingCentralEurRoman;
    default: return kEncodingDefault;
  }
}
