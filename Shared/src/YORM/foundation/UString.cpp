/*
 * Keeps text as a standard string and builds a separately owned length-prefixed buffer from it on
 * request.
 */
#include "foundation/UString.h"

#include <algorithm>
#include <cstring>

UBaseString::~UBaseString() = default;

UString::UString() = default;

UString::UString(const std::string& s, size_type pos, size_type n) : std::string(s, pos, n) {}

UString::UString(const unsigned char* text) {
  if (text) assign(reinterpret_cast<const char*>(text + 1), text[0]);
}

// mPStr starts empty in the copy, so no two strings share a buffer.
UString::UString(const UString& other) : std::string(other), UBaseString() {}

UString::~UString() = default;

UString& UString::operator=(const std::string& s) {
  mPStr.reset();
  std::string::operator=(s);
  return *this;
}

UString& UString::operator=(const UString& s) {
  // Self-assignment must not free a buffer that an earlier p_str() handed out.
  if (this != &s) {
    mPStr.reset();
    std::string::operator=(s);
  }
  return *this;
}

// mPStr is left alone, so `text` may be this string's own p_str() result.
UString& UString::operator=(const unsigned char* text) {
  if (text)
    assign(reinterpret_cast<const char*>(text + 1), text[0]);
  else
    clear();
  return *this;
}

StringPtr UString::p_str() const {
  // The length must fit one byte: 300 characters give n = 255 and a 256-byte buffer.
  const size_type n = std::min<size_type>(size(), 255);
  mPStr.reset();
  mPStr.reset(new unsigned char[n + 1]);
  mPStr[0] = static_cast<unsigned char>(n);
  if (n) std::memcpy(mPStr.get() + 1, data(), n);
  return mPStr.get();
}

void UString::copy(unsigned char* out) const {
  const size_type n = std::min<size_type>(size(), 255);
  out[0] = static_cast<unsigned char>(n);
  if (n) std::memcpy(out + 1, data(), n);
}
