#include "toolbox/MacRoman.h"

#include <array>

namespace macroman {
namespace {

// Unicode characters of the Mac Roman bytes 0x80 to 0xFF.
constexpr std::array<UniChar, 128> kUpperHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

void AppendUTF8(UnicodeScalarValue u, std::string* out) {
  if (u < 0x80) {
    out->push_back(char(u));
  } else if (u < 0x800) {
    out->push_back(char(0xC0 | (u >> 6)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(char(0xE0 | (u >> 12)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (u >> 18)));
    out->push_back(char(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  }
}

// Decodes one character of well-formed UTF-8 at text[*pos]; false on an
// invalid, overlong, truncated or surrogate sequence.
bool NextScalar(std::string_view text, size_t* pos, UnicodeScalarValue* u) {
  const size_t n = text.size();
  size_t i = *pos;
  const unsigned char b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *u = b0;
    *pos = i + 1;
    return true;
  }
  size_t extra;
  UnicodeScalarValue value, minimum;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1; value = b0 & 0x1F; minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2; value = b0 & 0x0F; minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3; value = b0 & 0x07; minimum = 0x10000;
  } else {
    return false;
  }
  if (n - i - 1 < extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *u = value;
  *pos = i + 1 + extra;
  return true;
}

}  // namespace

UniChar ToUnicode(unsigned char c) {
  return c < 0x80 ? UniChar(c) : kUpperHalf[c - 0x80];
}

int FromUnicode(UnicodeScalarValue u) {
  if (u < 0x80) return int(u);
  for (size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == u) return int(0x80 + i);
  }
  return -1;
}

std::string ToUTF8(const unsigned char* bytes, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) AppendUTF8(ToUnicode(bytes[i]), &out);
  return out;
}

std::string ToUTF8(std::string_view macRoman) {
  return ToUTF8(reinterpret_cast<const unsigned char*>(macRoman.data()), macRoman.size());
}

bool FromUTF8(std::string_view utf8, std::string* out) {
  out->clear();
  size_t pos = 0;
  while (pos < utf8.size()) {
    UnicodeScalarValue u;
    if (!NextScalar(utf8, &pos, &u)) return false;
    const int c = FromUnicode(u);
    if (c < 0) return false;
    out->push_back(char(c));
  }
  return true;
}

bool UTF8ToUTF16(std::string_view utf8, std::u16string* out, size_t maxUnits) {
  out->clear();
  size_t pos = 0;
  while (pos < utf8.size()) {
    UnicodeScalarValue u;
    if (!NextScalar(utf8, &pos, &u)) return false;
    if (u >= 0x10000) {
      u -= 0x10000;
      out->push_back(char16_t(0xD800 + (u >> 10)));
      out->push_back(char16_t(0xDC00 + (u & 0x3FF)));
    } else {
      out->push_back(char16_t(u));
    }
    if (out->size() > maxUnits) return false;
  }
  return true;
}

bool UTF16ToUTF8(std::u16string_view utf16, std::string* out) {
  out->clear();
  for (size_t i = 0; i < utf16.size(); ++i) {
    UnicodeScalarValue u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= utf16.size()) return false;
      const UnicodeScalarValue low = utf16[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
    AppendUTF8(u, out);
  }
  return true;
}

}  // namespace macroman
