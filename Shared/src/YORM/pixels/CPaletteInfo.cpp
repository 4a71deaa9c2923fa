/*
 * Holds a palette as 256-entry tables, a mode that says how many of them count, a validity bit for
 * each index and an optional transparency index. Comparison looks only at the tables the mode uses
 * and the entries marked valid, and CPaletteInfo relies on it to replace its palette only when the
 * two differ. Streams begin with a version that decides which fields follow, so write, downsave
 * and read must agree on field order; CPaletteInfo puts a version of its own in front.
 */
#include "pixels/CPaletteInfo.h"

#include <bit>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace {

constexpr SInt32 kPaletteVersion = 3;
constexpr UInt32 kHolderVersion = 1;

// The validity set as 32 bytes: byte k holds indexes 8k to 8k + 7, least
// significant bit first (the little-endian memory image of the 8 words).
void PackValidity(const UInt32 (&valid)[8], unsigned char (&bytes)[32]) {
  // Shifting instead of copying memory keeps the stream the same on any byte order. Index 77 is
  // bit 13 of word 2, which lands in byte 9 as bit 5.
  for (int k = 0; k < 32; ++k) bytes[k] = static_cast<unsigned char>(valid[k / 4] >> (8 * (k % 4)));
}

void UnpackValidity(const unsigned char (&bytes)[32], UInt32 (&valid)[8]) {
  for (int w = 0; w < 8; ++w) {
    valid[w] = UInt32(bytes[4 * w]) | (UInt32(bytes[4 * w + 1]) << 8) |
               (UInt32(bytes[4 * w + 2]) << 16) | (UInt32(bytes[4 * w + 3]) << 24);
  }
}

}  // namespace

bool LUTEqual(const unsigned char (&a)[256], const unsigned char (&b)[256]) {
  return std::memcmp(a, b, 256) == 0;
}

bool LUTEqual2(const unsigned char (&a)[256], const unsigned char (&b)[256], const UInt32* valid) {
  for (int i = 0; i < 256; ++i) {
    // The upper three bits of the index pick the word and the lower five the bit: index 37 is bit
    // 5 of word 1. Entries with a clear bit may differ freely.
    if ((valid[i >> 5] & (1u << (i & 31))) && a[i] != b[i]) return false;
  }
  return true;
}

// SPaletteInfo

SPaletteInfo::SPaletteInfo() : mType(kImageModeGrayScale), mTransparencyIndex(-1) {
  std::memset(mColorTable, 0, sizeof mColorTable);
  for (UInt32& word : mValid) word = 0xFFFFFFFFu;
}

SPaletteInfo::SPaletteInfo(const SPaletteInfo& other) : LStreamable(other) { *this = other; }

SPaletteInfo& SPaletteInfo::operator=(const SPaletteInfo& other) {
  if (this != &other) {
    std::memcpy(mColorTable, other.mColorTable, sizeof mColorTable);
    mType = other.mType;
    std::memcpy(mValid, other.mValid, sizeof mValid);
    mTransparencyIndex = other.mTransparencyIndex;
  }
  return *this;
}

SPaletteInfo::~SPaletteInfo() = default;

void SPaletteInfo::SetIndexValid(unsigned char index, bool valid) {
  const UInt32 bit = 1u << (index & 31);
  if (valid) {
    mValid[index >> 5] |= bit;
  } else {
    mValid[index >> 5] &= ~bit;
  }
}

bool SPaletteInfo::IsIndexValid(unsigned char index) const {
  return (mValid[index >> 5] & (1u << (index & 31))) != 0;
}

void SPaletteInfo::Invalidate() {
  for (UInt32& word : mValid) word = 0;
}

SInt32 SPaletteInfo::GetValidIndexCount() const {
  SInt32 count = 0;
  for (UInt32 word : mValid) count += std::popcount(word);
  return count;
}

bool SPaletteInfo::GetTransparencyIndex(unsigned char& index) const {
  // The index is written even when there is none: -1 comes out as 255, so callers must test the
  // result before using it.
  index = static_cast<unsigned char>(mTransparencyIndex & 0xFF);
  return IsTransparencyIndexValid();
}

SInt32 SPaletteInfo::TableCount(SInt32 type) {
  switch (type) {
    case kImageModeGrayScale:
    case kImageModeGray16: return 1;
    case kImageModeIndexedColor:
    case kImageModeRGBColor:
    case kImageModeRGB48: return 3;
    case kImageModeCMYKColor:
    case kImageModeMultitone: return 4;
    // An unknown mode has no tables, which operator!= turns into an exception.
    default: return 0;
  }
}

bool SPaletteInfo::operator!=(const SPaletteInfo& other) const {
  if (mType != other.mType) return true;
  // The validity sets are compared first, so from here on this palette's set speaks for both.
  if (std::memcmp(mValid, other.mValid, sizeof mValid) != 0) return true;
  const SInt32 tables = TableCount(mType);
  if (tables == 0) throw CLoggingException("operator!=", "unknown palette mode for SPaletteInfo");
  // With every index valid, a plain memory comparison gives the same answer as the entry-by-entry
  // test.
  const bool allValid = GetValidIndexCount() == 256;
  for (SInt32 t = 0; t < tables; ++t) {
    const bool equal = allValid ? LUTEqual(mColorTable[t], other.mColorTable[t])
                                : LUTEqual2(mColorTable[t], other.mColorTable[t], mValid);
    if (!equal) return true;
  }
  return false;
}

void SPaletteInfo::write(LStream& out) const { downsave(out, kPaletteVersion); }

void SPaletteInfo::downsave(LStream& out, SInt32 version) const {
  // The check precedes all output, so an unknown version leaves the stream untouched.
  if (version != 2 && version != 3) {
    LOGPROC("Called for an unknown version.");
    return;
  }
  unsigned char validity[32];
  PackValidity(mValid, validity);
  // Writes the version asked for, not the current one, so that read later expects exactly the
  // fields that follow; version 2 ends after the validity bytes.
  out << version << mType;
  out.WriteData(mColorTable, sizeof mColorTable);
  out.WriteData(validity, sizeof validity);
  if (version == 3) out << mTransparencyIndex;
}

void SPaletteInfo::read(LStream& in) {
  SInt32 version = 0;
  in >> version;
  // Rejected before any member is changed.
  if (version < 1 || version > 3) throw CLoggingException("read", "reading stream");
  in >> mType;
  in.ReadData(mColorTable, sizeof mColorTable);
  if (version >= 2) {
    unsigned char validity[32];
    in.ReadData(validity, sizeof validity);
    UnpackValidity(validity, mValid);
  }
  if (version == 3) {
    in >> mTransparencyIndex;
  } else {
    mTransparencyIndex = -1;
  }
}

// CPaletteInfo

CPaletteInfo::CPaletteInfo() : SPaletteInfo() {
  mType = kImageModeGrayScale;
  // The default is an identity ramp in table 0, the only table a grey palette uses: index 128 maps
  // to 128.
  for (int i = 0; i < 256; ++i) mColorTable[0][i] = static_cast<unsigned char>(i);
}

CPaletteInfo::~CPaletteInfo() = default;

bool CPaletteInfo::SetColorPalette(const SPaletteInfo& palette) {
  // Answers whether the palette was replaced; a palette that compares equal is not copied.
  if (!(*this != palette)) return false;
  SPaletteInfo::operator=(palette);
  return true;
}

void CPaletteInfo::write(LStream& out) const {
  // This number covers only the wrapper; the palette behind it carries its own, so the two formats
  // can be versioned separately.
  out << kHolderVersion;
  SPaletteInfo::write(out);
}

void CPaletteInfo::read(LStream& in) {
  UInt32 version = 0;
  in >> version;
  if (version != kHolderVersion) throw CLoggingException("read", "version check failed");
  SPaletteInfo::read(in);
}
