// The exception family of the system.  Every failure is thrown by value as a
// CException (or a type derived from it) carrying a message and a 32-bit code.
#pragma once

#include <exception>
#include <string>

#include "toolbox/MacTypes.h"

class CException : public std::exception {
public:
  CException();
  CException(const char* text, SInt32 code);
  CException(const std::string& text, SInt32 code);
  CException(const CException& other);
  CException& operator=(const CException& other);
  ~CException() override;

  const char* what() const noexcept override;
  SInt32 error() const { return mCode; }

protected:
  SInt32 mCode;
  std::string mText;
};

// An exception whose text is "<function>:<formatted message>", at most 2047
// characters, also written to the system log at error priority.
class CLoggingException : public CException {
public:
  CLoggingException(const char* function, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  ~CLoggingException() override;
};
