// Text encodings of the Core Foundation strings: decoding 8-bit and UTF
// bytes into UTF-16 units, and encoding Unicode characters one at a time.
// The choice of converter for each encoding is explained in
// toolbox/CoreFoundation.h.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "CFInternal.h"
#include "UTFCoding.h"
#include "toolbox/MacRoman.h"

namespace cfimpl {
namespace {

// The tables below were made from the vendor's public mapping tables of the
// Mac OS text encodings (bytes 0x00 to 0x7F are ASCII in all of them).

// Mac Greek: Unicode characters of the bytes 0x80 to 0xFF.
constexpr std::array<UniChar, 128> kMacGreek = {
    0x00C4, 0x00B9, 0x00B2, 0x00C9, 0x00B3, 0x00D6, 0x00DC, 0x0385,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x0384, 0x00A8, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00A3, 0x2122, 0x00EE, 0x00EF, 0x2022, 0x00BD,  // 90
    0x2030, 0x00F4, 0x00F6, 0x00A6, 0x20AC, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x0393, 0x0394, 0x0398, 0x039B, 0x039E, 0x03A0, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x03A3, 0x03AA, 0x00A7, 0x2260, 0x00B0, 0x00B7,  // A8
    0x0391, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x0392, 0x0395, 0x0396,  // B0
    0x0397, 0x0399, 0x039A, 0x039C, 0x03A6, 0x03AB, 0x03A8, 0x03A9,  // B8
    0x03AC, 0x039D, 0x00AC, 0x039F, 0x03A1, 0x2248, 0x03A4, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x03A5, 0x03A7, 0x0386, 0x0388, 0x0153,  // C8
    0x2013, 0x2015, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x0389,  // D0
    0x038A, 0x038C, 0x038E, 0x03AD, 0x03AE, 0x03AF, 0x03CC, 0x038F,  // D8
    0x03CD, 0x03B1, 0x03B2, 0x03C8, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // E0
    0x03B7, 0x03B9, 0x03BE, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,  // E8
    0x03C0, 0x03CE, 0x03C1, 0x03C3, 0x03C4, 0x03B8, 0x03C9, 0x03C2,  // F0
    0x03C7, 0x03C5, 0x03B6, 0x03CA, 0x03CB, 0x0390, 0x03B0, 0x00AD,  // F8
};

// Mac Turkish: Unicode characters of the bytes 0x80 to 0xFF.
constexpr std::array<UniChar, 128> kMacTurkish = {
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
    0x00FF, 0x0178, 0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0xF8A0, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Mac Croatian: Unicode characters of the bytes 0x80 to 0xFF.
constexpr std::array<UniChar, 128> kMacCroatian = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x0160, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x017D, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x2206, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x0161, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x017E, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0106, 0x00AB,  // C0
    0x010C, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x0110, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0xF8FF, 0x00A9, 0x2044, 0x20AC, 0x2039, 0x203A, 0x00C6, 0x00BB,  // D8
    0x2013, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x0107, 0x00C1,  // E0
    0x010D, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0x0111, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x03C0, 0x00CB, 0x02DA, 0x00B8, 0x00CA, 0x00E6, 0x02C7,  // F8
};

// Mac Cyrillic: Unicode characters of the bytes 0x80 to 0xFF.
constexpr std::array<UniChar, 128> kMacCyrillic = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x2020, 0x00B0, 0x0490, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x0406,  // A0
    0x00AE, 0x00A9, 0x2122, 0x0402, 0x0452, 0x2260, 0x0403, 0x0453,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x0456, 0x00B5, 0x0491, 0x0408,  // B0
    0x0404, 0x0454, 0x0407, 0x0457, 0x0409, 0x0459, 0x040A, 0x045A,  // B8
    0x0458, 0x0405, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x040B, 0x045B, 0x040C, 0x045C, 0x0455,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x201E,  // D0
    0x040E, 0x045E, 0x040F, 0x045F, 0x2116, 0x0401, 0x0451, 0x044F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x20AC,  // F8
};

// The table of a single-byte encoding converted through a table, or null.
const std::array<UniChar, 128>* TableOf(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacGreek: return &kMacGreek;
    case kCFStringEncodingMacTurkish: return &kMacTurkish;
    case kCFStringEncodingMacCroatian: return &kMacCroatian;
    case kCFStringEncodingMacCyrillic: return &kMacCyrillic;
    default: return nullptr;
  }
}

// The glibc iconv name of an encoding converted through iconv, or null.
const char* IconvNameOf(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingWindowsLatin1: return "CP1252";
    case kCFStringEncodingMacCentralEurRoman: return "MAC-CENTRALEUROPE";
    case kCFStringEncodingMacJapanese: return "CP932";
    case kCFStringEncodingMacKorean: return "CP949";
    default: return nullptr;
  }
}

bool IsUTF16(CFStringEncoding encoding) {
  return encoding == kCFStringEncodingUTF16 || encoding == kCFStringEncodingUTF16BE ||
         encoding == kCFStringEncodingUTF16LE;
}

bool DecodeUTF8(const UInt8* b, size_t n, std::u16string* out) {
  size_t i = 0;
  // A byte-order mark at the start is not part of the text.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
  while (i < n) {
    UnicodeScalarValue value;
    if (!utfcoding::DecodeUTF8(b, n, &i, &value)) return false;
    utfcoding::AppendUTF16(value, out);
  }
  return true;
}

bool DecodeUTF16(const UInt8* b, size_t n, CFStringEncoding encoding, bool external,
                 std::u16string* out) {
  if (n % 2 != 0) return false;
  bool bigEndian = encoding == kCFStringEncodingUTF16BE;
  size_t i = 0;
  if (encoding == kCFStringEncodingUTF16) {
    // Host order (little-endian here); an external representation names its
    // order with a byte-order mark and is big-endian without one.
    bigEndian = external;
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
      bigEndian = b[0] == 0xFE;
      i = 2;
    }
  }
  for (; i < n; i += 2)
    out->push_back(bigEndian ? char16_t((b[i] << 8) | b[i + 1]) : char16_t(b[i] | (b[i + 1] << 8)));
  return true;
}

// Converts with iconv into UTF-16LE and reassembles the units.
bool DecodeIconv(const UInt8* bytes, size_t count, const char* name, std::u16string* out) {
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Every encoding here gives at most one unit per input byte.
  std::vector<char> buffer(2 * count + 16);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  size_t inLeft = count;
  char* outPtr = buffer.data();
  size_t outLeft = buffer.size();
  const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  bool ok = r != size_t(-1) && inLeft == 0;
  if (ok) {
    // A stateful encoding could still hold a shift sequence; flush it.
    ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != size_t(-1);
  }
  iconv_close(cd);
  if (!ok) return false;
  const size_t produced = buffer.size() - outLeft;
  for (size_t i = 0; i + 1 < produced; i += 2) {
    out->push_back(char16_t(static_cast<unsigned char>(buffer[i]) |
                            (static_cast<unsigned char>(buffer[i + 1]) << 8)));
  }
  return true;
}

}  // namespace

bool IsKnownEncoding(CFStringEncoding encoding) { return MaxBytesPerUnit(encoding) > 0; }

int MaxBytesPerUnit(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingASCII:
    case kCFStringEncodingWindowsLatin1:
    case kCFStringEncodingMacCentralEurRoman:
    case kCFStringEncodingMacGreek:
    case kCFStringEncodingMacTurkish:
    case kCFStringEncodingMacCroatian:
    case kCFStringEncodingMacCyrillic:
      return 1;
    case kCFStringEncodingMacJapanese:
    case kCFStringEncodingMacKorean:
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
      return 2;
    case kCFStringEncodingUTF8:
      return 3;  // a surrogate pair (two units) needs 4
    default:
      return 0;
  }
}

bool IsAsciiCompatible(CFStringEncoding encoding) {
  return IsKnownEncoding(encoding) && !IsUTF16(encoding);
}

bool Decode(const UInt8* bytes, size_t count, CFStringEncoding encoding, bool external,
            std::u16string* out) {
  out->clear();
  if (count > 0 && bytes == nullptr) return false;
  if (encoding == kCFStringEncodingUTF8) return DecodeUTF8(bytes, count, out);
  if (IsUTF16(encoding)) return DecodeUTF16(bytes, count, encoding, external, out);
  if (encoding == kCFStringEncodingMacRoman) {
    out->reserve(count);
    for (size_t i = 0; i < count; ++i) out->push_back(char16_t(macroman::ToUnicode(bytes[i])));
    return true;
  }
  if (encoding == kCFStringEncodingASCII) {
    out->reserve(count);
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] >= 0x80) return false;
      out->push_back(char16_t(bytes[i]));
    }
    return true;
  }
  if (const auto* table = TableOf(encoding)) {
    out->reserve(count);
    for (size_t i = 0; i < count; ++i)
      out->push_back(bytes[i] < 0x80 ? char16_t(bytes[i]) : char16_t((*table)[bytes[i] - 0x80]));
    return true;
  }
  if (const char* name = IconvNameOf(encoding)) return DecodeIconv(bytes, count, name, out);
  return false;
}

Encoder::Encoder(CFStringEncoding encoding) : mEncoding(encoding) {
  if (!IsKnownEncoding(encoding)) return;
  if (const char* name = IconvNameOf(encoding)) {
    iconv_t cd = iconv_open(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    mIconv = cd;
  }
  mValid = true;
}

Encoder::~Encoder() {
  if (mIconv != nullptr) iconv_close(static_cast<iconv_t>(mIconv));
}

int Encoder::Encode(UnicodeScalarValue u, UInt8* out) {
  if (!mValid || u > 0x10FFFF) return -1;
  const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
  switch (mEncoding) {
    case kCFStringEncodingUTF8:
      if (surrogate) return -1;
      return utfcoding::EncodeUTF8(u, out);
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
      const bool big = mEncoding == kCFStringEncodingUTF16BE;
      std::u16string units;
      utfcoding::AppendUTF16(u, &units);
      int n = 0;
      for (char16_t unit : units) {
        out[n++] = UInt8(big ? unit >> 8 : unit & 0xFF);
        out[n++] = UInt8(big ? unit & 0xFF : unit >> 8);
      }
      return n;
    }
    default:
      break;
  }
  if (surrogate) return -1;
  if (mEncoding == kCFStringEncodingASCII) {
    if (u >= 0x80) return -1;
    out[0] = UInt8(u);
    return 1;
  }
  if (mEncoding == kCFStringEncodingMacRoman) {
    const int c = macroman::FromUnicode(u);
    if (c < 0) return -1;
    out[0] = UInt8(c);
    return 1;
  }
  if (const auto* table = TableOf(mEncoding)) {
    if (u < 0x80) {
      out[0] = UInt8(u);
      return 1;
    }
    for (size_t i = 0; i < table->size(); ++i) {
      if ((*table)[i] == u) {
        out[0] = UInt8(0x80 + i);
        return 1;
      }
    }
    return -1;
  }
  if (mIconv == nullptr) return -1;
  if (u == 0) {
    out[0] = 0;  // every encoding here keeps the zero byte
    return 1;
  }
  std::u16string units;
  utfcoding::AppendUTF16(u, &units);
  char in[4];
  size_t inLeft = 0;
  for (char16_t unit : units) {
    in[inLeft++] = char(unit & 0xFF);
    in[inLeft++] = char(unit >> 8);
  }
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = 8;
  iconv_t cd = static_cast<iconv_t>(mIconv);
  const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (r == size_t(-1) || inLeft != 0 || r != 0) {
    // A failed or substituted character: start the next one from a clean state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return -1;
  }
  return int(8 - outLeft);
}

}  // namespace cfimpl
