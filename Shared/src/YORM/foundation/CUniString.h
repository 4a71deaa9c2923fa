// The system's Unicode text value: an immutable Core Foundation string made
// from 8-bit text in one of a few named encodings, from UTF-16 units or from
// another Core Foundation string.  It hands out zero-terminated and
// length-prefixed 8-bit forms in those encodings; each lives in a buffer of
// the object and stays valid until the next conversion of the same kind or
// the object's end.
#pragma once

#include <memory>
#include <string>

#include "toolbox/CoreFoundation.h"
#include "toolbox/MacTypes.h"

class CUniString {
public:
  enum Encoding : SInt32 {
    kEncodingDefault = 0,          // treated as Macintosh
    kEncodingAscii = 1,
    kEncodingMacintosh = 2,        // also the local encoding
    kEncodingWindows = 3,          // Windows Latin 1
    kEncodingJapanese = 4,         // Mac Japanese
    kEncodingKorean = 5,           // Mac Korean
    kEncodingCentralEurRoman = 6,  // Mac Central European Roman
    kEncodingGreek = 7,            // Mac Greek
  };

  // No string.
  CUniString();
  // Share the other's string (a copy of an immutable string).
  CUniString(const CUniString& other);
  CUniString(__CFString const* const& string);
  // From `count` UTF-16 units.
  CUniString(const unsigned short* characters, SInt32 count);
  // From `length` bytes in the encoding.
  CUniString(const char* bytes, SInt32 length, Encoding encoding);
  CUniString(const unsigned char* bytes, SInt32 length, Encoding encoding);
  // From zero-terminated text (null gives no string).
  CUniString(const char* text, Encoding encoding);
  CUniString(const unsigned char* text, Encoding encoding);
  CUniString(const std::string& text, Encoding encoding);
  // Every constructor with an encoding throws (ToHostEncoding) for a value
  // that is not one of the eight.  Bytes that are not valid in the encoding
  // give no string.

  CUniString& operator=(const CUniString& other);
  virtual ~CUniString();

  static CUniString FromAscii(const char* text);
  static CUniString FromAscii(const unsigned char* text);
  static CUniString FromAscii(const char* text, int length);
  static CUniString FromAscii(const unsigned char* text, int length);
  static CUniString FromLocal(const char* text);
  static CUniString FromLocal(const unsigned char* text);
  static CUniString FromLocal(const char* text, int length);
  static CUniString FromLocal(const unsigned char* text, int length);
  static CUniString FromMacintosh(const char* text);
  static CUniString FromMacintosh(const unsigned char* text);
  static CUniString FromMacintosh(const char* text, int length);
  static CUniString FromMacintosh(const unsigned char* text, int length);
  static CUniString FromWindows(const char* text);
  static CUniString FromWindows(const unsigned char* text);
  static CUniString FromWindows(const char* text, int length);
  static CUniString FromWindows(const unsigned char* text, int length);

  // The held string (null for none); the object keeps owning it.
  operator __CFString const* const&() const { return mString; }
  operator __CFString const* const*() const { return &mString; }

  // True when there is no string or it has no characters.
  bool IsEmpty() const;
  // Equal when both have no string, or both have one and they compare equal
  // ignoring case.
  bool operator==(const CUniString& other) const;
  bool operator!=(const CUniString& other) const { return !(*this == other); }

  // The zero-terminated 8-bit text in the encoding (a single zero byte when
  // there is no string).  A character the encoding cannot hold becomes '?'.
  const char* EncodeStringTo(Encoding encoding) const;
  const char* ToBuffer(Encoding encoding) const { return EncodeStringTo(encoding); }
  const char* ToAscii() const { return EncodeStringTo(kEncodingAscii); }
  const char* ToLocal() const { return EncodeStringTo(kEncodingMacintosh); }
  const char* ToMacintosh() const { return EncodeStringTo(kEncodingMacintosh); }
  const char* ToWindows() const { return EncodeStringTo(kEncodingWindows); }
  const char* ToCentralEurRoman() const { return EncodeStringTo(kEncodingCentralEurRoman); }
  const char* ToGreek() const { return EncodeStringTo(kEncodingGreek); }
  // The same for the Macintosh (0 and 2), Windows, Central European and
  // Greek encodings only; any other value throws CException with the value
  // as code.
  const char* GetCString(Encoding encoding) const;
  // A length byte and at most 255 bytes of GetCString(encoding), without a
  // terminator.  Also replaces the zero-terminated buffer.
  const unsigned char* GetPascalString(Encoding encoding) const;

  // The Core Foundation encoding of an encoding; any other value throws
  // CException("CUniString::ToHostEncoding() inEncoding not supported", value).
  static CFStringEncoding ToHostEncoding(Encoding encoding);
  // The encoding of a Mac text encoding: Japanese, Korean, Greek and Central
  // European have their own; every other one answers kEncodingDefault.
  static Encoding FromHostEncoding(UInt32 textEncoding);

private:
  void FromBytes(const UInt8* bytes, SInt32 length, Encoding encoding);
  void FromCString(const char* text, Encoding encoding);

  CFStringRef mString;
  mutable std::unique_ptr<char[]> mCString;
  mutable std::unique_ptr<unsigned char[]> mPString;
};
