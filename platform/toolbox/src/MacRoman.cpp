/*
 * Converts text between Mac Roman, UTF-8 and UTF-16, one character at a time. Bytes below 0x80
 * keep their value; the rest go through one 128-entry table, indexed directly when decoding and
 * searched when encoding. Decoding Mac Roman cannot fail. The converters that return bool clear
 * their output first and stop at the first bad input, so after false the output holds only part of
 * the text.
 */
#include "toolbox/MacRoman.h"

#include <array>

#include "UTFCoding.h"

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
  UInt8 bytes[4];
  const int n = utfcoding::EncodeUTF8(u, bytes);
  out->append(reinterpret_cast<const char*>(bytes), size_t(n));
}

// Decodes one character of well-formed UTF-8 at text[*pos]; false on an
// invalid, overlong, truncated or surrogate sequence.
bool NextScalar(std::string_view text, size_t* pos, UnicodeScalarValue* u) {
  return utfcoding::DecodeUTF8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), pos, u);
}

}  // namespace

// The table starts at byte 0x80: 0x8A reads entry 10, which is U+00E4.
UniChar ToUnicode(unsigned char c) {
  return c < 0x80 ? UniChar(c) : kUpperHalf[c - 0x80];
}

// Searches the table from its start, so U+20AC is found at entry 0x5B and gives 0xDB. The result
// is an int so that -1, for a character Mac Roman lacks, stays apart from the byte values.
int FromUnicode(UnicodeScalarValue u) {
  if (u < 0x80) return int(u);
  for (size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == u) return int(0x80 + i);
  }
  return -1;
}

std::string ToUTF8(const unsigned char* bytes, size_t count) {
  std::string out;
  // A lower bound only: characters of the upper half take two or three bytes in UTF-8.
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
    // Well-formed text fails too when a character has no Mac Roman byte; nothing is substituted.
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
    utfcoding::AppendUTF16(u, out);
    // Tested after the append, so on failure the output may already be longer than maxUnits.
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
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
