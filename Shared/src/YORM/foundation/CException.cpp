#include "foundation/CException.h"

#include <syslog.h>

#include "toolbox/OSUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CException::CException() : mCode(0) {}

CException::CException(const char* text, SInt32 code) : mCode(code), mText(text ? text : "") {}

CException::CException(const std::string& text, SInt32 code) : mCode(code), mText(text) {}

CException::CException(const CException& other) : std::exception(other), mCode(other.mCode), mText(other.mText) {}

CException& CException::operator=(const CException& other) {
  if (this != &other) {
    mCode = other.mCode;
    mText = other.mText;
  }
  return *this;
}

CException::~CException() = default;

const char* CException::what() const noexcept { return mText.c_str(); }

CLoggingException::CLoggingException(const char* function, const char* format, ...) {
  // The text is built in a 2048-byte buffer: name, colon, formatted message,
  // each cut so that the terminating zero still fits.
  char buffer[2048];
  size_t used = 0;
  if (function) {
    used = strnlen(function, sizeof(buffer) - 1);
    memcpy(buffer, function, used);
  }
  buffer[used] = 0;
  if (used < sizeof(buffer) - 1) {
    buffer[used++] = ':';
    buffer[used] = 0;
    if (format) {
      va_list args;
      va_start(args, format);
      vsnprintf(buffer + used, sizeof(buffer) - used, format, args);
      va_end(args);
    }
  }
  // The finished text is logged as a plain argument, never as a format.
  SystemLog(LOG_ERR, buffer);
  mText = buffer;
  mCode = 0;
}

CLoggingException::~CLoggingException() = default;
