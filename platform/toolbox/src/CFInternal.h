// Private parts of the Core Foundation stand-in: the object header every
// Core Foundation object begins with, the concrete string, URL and bundle
// records, and the text-encoding converters the string calls share.
#pragma once

#include <atomic>
#include <string>

#include "toolbox/CoreFoundation.h"

namespace cfimpl {

enum : CFTypeID { kStringTypeID = 7, kURLTypeID = 29, kBundleTypeID = 31 };

// Header of every object.  An immortal object (constant string, kept bundle)
// ignores retains and releases.
struct Object {
  explicit Object(CFTypeID type);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  CFTypeID typeID;
  std::atomic<SInt32> retainCount{1};
  bool immortal = false;
};

// Makes an object immortal and takes it out of the live count.
void MakeImmortal(Object* object);

// Longest string accepted, in UTF-16 units.
constexpr size_t kMaxStringUnits = 0x0FFFFFFF;

// ---------------------------------------------------------------------------
// Text encodings.

bool IsKnownEncoding(CFStringEncoding encoding);
// Most bytes one UTF-16 unit can need (0 for an unknown encoding).
int MaxBytesPerUnit(CFStringEncoding encoding);
// An 8-bit encoding whose bytes below 0x80 are ASCII (so an ASCII-only
// string has the same bytes in it).
bool IsAsciiCompatible(CFStringEncoding encoding);

// Decodes bytes into UTF-16 units; false when they are not valid in the
// encoding (or the encoding is unknown).
bool Decode(const UInt8* bytes, size_t count, CFStringEncoding encoding, bool external,
            std::u16string* out);

// Encodes Unicode scalars one at a time (so that the caller knows which
// character failed).  Lone surrogates are passed as scalars too: only the
// UTF-16 encodings can carry them.
class Encoder {
public:
  explicit Encoder(CFStringEncoding encoding);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  bool Valid() const { return mValid; }
  // Writes the bytes of u into out (room for 8) and answers their count, or
  // -1 when the encoding has no form for u.
  int Encode(UnicodeScalarValue u, UInt8* out);

private:
  CFStringEncoding mEncoding;
  bool mValid = false;
  void* mIconv = nullptr;  // iconv_t of the multi-byte and glibc encodings
};

}  // namespace cfimpl

struct __CFString : cfimpl::Object {
  __CFString() : Object(cfimpl::kStringTypeID) {}
  ~__CFString() override;

  std::u16string units;
  // The 8-bit text the string was made from (zero-terminated, without a zero
  // inside) and its encoding, answered by CFStringGetCStringPtr.
  bool hasEightBit = false;
  CFStringEncoding eightBitEncoding = kCFStringEncodingInvalidId;
  std::string eightBit;
};

struct __CFURL : cfimpl::Object {
  __CFURL() : Object(cfimpl::kURLTypeID) {}
  ~__CFURL() override;

  std::string path;  // absolute, normalised POSIX path, UTF-8
  bool isDirectory = false;
};

namespace cfimpl {
// A URL record for a normalised absolute path.
CFURLRef MakeURL(const std::string& path, bool isDirectory);
// A string of UTF-8 text (null when the text is not well-formed).
CFStringRef MakeStringFromUTF8(const std::string& utf8);
// The string's text as UTF-8 (lone surrogates become U+FFFD).
std::string StringToUTF8(CFStringRef s);
}  // namespace cfimpl
