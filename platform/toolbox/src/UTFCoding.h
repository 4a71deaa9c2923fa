// UTF-8 and UTF-16 coding of single Unicode scalar values, shared by the
// Mac Roman converter and the text encodings of Core Foundation strings.
#pragma once

#include <cstddef>
#include <string>

#include "toolbox/MacTypes.h"

namespace utfcoding {

// Decodes the well-formed UTF-8 character at b[*pos] (*pos < n) and moves
// *pos past it; false on an invalid, overlong, truncated or surrogate
// sequence or one beyond U+10FFFF.
inline bool DecodeUTF8(const unsigned char* b, size_t n, size_t* pos, UnicodeScalarValue* u) {
  const size_t i = *pos;
  const unsigned char b0 = b[i];
  if (b0 < 0x80) {
    *u = b0;
    *pos = i + 1;
    return true;
  }
  size_t extra;
  UnicodeScalarValue value, minimum;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1; value = b0 & 0x1Fu; minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2; value = b0 & 0x0Fu; minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3; value = b0 & 0x07u; minimum = 0x10000;
  } else {
    return false;
  }
  if (n - i - 1 < extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) return false;
    value = (value << 6) | (b[i + k] & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *u = value;
  *pos = i + 1 + extra;
  return true;
}

// Writes u (at most U+10FFFF) as 1 to 4 UTF-8 bytes; answers how many.
inline int EncodeUTF8(UnicodeScalarValue u, UInt8 out[4]) {
  if (u < 0x80) {
    out[0] = UInt8(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = UInt8(0xC0 | (u >> 6));
    out[1] = UInt8(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = UInt8(0xE0 | (u >> 12));
    out[1] = UInt8(0x80 | ((u >> 6) & 0x3F));
    out[2] = UInt8(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = UInt8(0xF0 | (u >> 18));
  out[1] = UInt8(0x80 | ((u >> 12) & 0x3F));
  out[2] = UInt8(0x80 | ((u >> 6) & 0x3F));
  out[3] = UInt8(0x80 | (u & 0x3F));
  return 4;
}

// Appends u (at most U+10FFFF) as one UTF-16 unit or a surrogate pair.
inline void AppendUTF16(UnicodeScalarValue u, std::u16string* out) {
  if (u >= 0x10000) {
    u -= 0x10000;
    out->push_back(char16_t(0xD800 + (u >> 10)));
    out->push_back(char16_t(0xDC00 + (u & 0x3FF)));
  } else {
    out->push_back(char16_t(u));
  }
}

}  // namespace utfcoding
