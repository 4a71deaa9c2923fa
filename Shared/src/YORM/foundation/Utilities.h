// Small free helpers used all over the toolkit: the byte order of
// four-character codes, rounding of doubles, zero-filling of plain records,
// the (silent) debug loggers, the system beep and the length of a
// length-prefixed string.
#pragma once

#include <cstring>
#include <type_traits>

#include "toolbox/MacTypes.h"

// Answers the 32-bit code with its four bytes in reverse order.  On this
// little-endian machine the bytes of the result, as they lie in memory, spell
// the code's four characters in reading order; the record databases key
// their records by codes passed through this.  Applying it twice gives the
// code back.
template <class T>
constexpr T TSysType(T code) {
  static_assert(std::is_integral_v<T> && sizeof(T) == 4, "TSysType takes a 32-bit code");
  const UInt32 v = static_cast<UInt32>(code);
  return static_cast<T>((v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24));
}

// Rounds half away from zero: x + 0.5 truncated toward zero for x >= 0,
// x - 0.5 truncated toward zero otherwise.  Values beyond the 32-bit range
// answer the nearest limit and NaN answers 0, so that no input reaches an
// undefined conversion.
constexpr SInt32 tolong(double x) {
  if (x != x) return 0;
  const double r = (x >= 0) ? x + 0.5 : x - 0.5;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<SInt32>(r);
}

// Fills a whole plain record with zero bytes.
template <class T>
inline void memclr(T& record) {
  static_assert(std::is_trivially_copyable_v<T>, "memclr clears plain records only");
  std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

// The debug loggers.  They are called with printf-style formats at many
// places and deliberately do nothing: the arguments are not even looked at.
// The compiler still checks each format against its arguments, so that a
// logger that one day writes does not read past what it was given.
__attribute__((format(printf, 1, 2))) inline void LOGPROC(const char* /*format*/, ...) {}
template <class... Args>
inline void LOG(Args&&...) {}

// One system beep.
void Beep();

// The length byte of a length-prefixed string (0 to 255).
inline SInt16 StrLength(const unsigned char* s) { return s ? s[0] : 0; }
