// A standard byte string that also hands itself to the platform as a
// length-prefixed string (a length byte and at most 255 bytes).  Text is
// single-byte (Mac Roman); longer text is cut at 255 bytes in that form.
#pragma once

#include <memory>
#include <string>

#include "toolbox/MacTypes.h"

class UBaseString {
public:
  virtual ~UBaseString();
};

class UString : public std::string, private UBaseString {
public:
  UString();
  // The substring of s from pos, at most n characters (npos: to the end).
  UString(const std::string& s, size_type pos = 0, size_type n = npos);
  // The bytes of a length-prefixed string (null gives the empty string).
  UString(const unsigned char* text);
  // Copies the text only.
  UString(const UString& other);
  ~UString() override;

  // Drop the length-prefixed buffer and take the text.
  UString& operator=(const std::string& s);
  UString& operator=(const UString& s);
  // Takes the length-prefixed string's bytes.
  UString& operator=(const unsigned char* text);

  // A fresh length-prefixed copy of the text (the first 255 bytes at most),
  // valid until the next call, an assignment from a string, or destruction.
  StringPtr p_str() const;
  StringPtr GetSysString() const { return p_str(); }
  // Writes the same length-prefixed form into a caller's 256-byte buffer.
  void copy(unsigned char* out) const;

private:
  mutable std::unique_ptr<unsigned char[]> mPStr;
};
