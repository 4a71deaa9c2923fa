/*
 * Keeps the record of one image channel: its names, colour, opacity, optional display curve and
 * three solidity tables, and supplies default channel names. The record owns its tables as raw
 * buffers, so construction starts them at null, copying duplicates them and destruction frees
 * them. BuildRGBSpotGamma derives the tables from the colour and opacity held at that moment, so
 * it has to be called again after either changes. Streaming leaves the tables out, and stores a
 * length with each record so that a reader can step over fields it does not know.
 */
#include "pixels/SChannelInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"

namespace {

constexpr SInt32 kLUTBytes = 256 * sizeof(UInt16);

// The format must take exactly one SInt32. The longest text made here, "channel -2147483648", fits
// the buffer easily.
std::string Numbered(const char* format, SInt32 n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

UInt16* NewLUT() { return reinterpret_cast<UInt16*>(mem::alloc(kLUTBytes)); }

// Null gives null, so a record without tables copies to one without tables.
UInt16* CopyLUT(const UInt16* source) {
  if (!source) return nullptr;
  UInt16* copy = NewLUT();
  std::memcpy(copy, source, kLUTBytes);
  return copy;
}

}  // namespace

void GetDefaultChannelName(std::string& name, PixelMode mode, SInt32 index) {
  static const char* const kRGB[] = {"Red", "Green", "Blue"};
  static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char* const kHSL[] = {"Hue", "Saturation", "Lightness"};
  static const char* const kHSB[] = {"Hue", "Saturation", "Brightness"};
  static const char* const kLab[] = {"Luminance", "a - chrominance", "b - chrominance"};

  const char* const* primaries = nullptr;
  SInt32 count = 0;
  switch (mode) {
    case kImageModeBitmap:
    case kImageModeGrayScale:
    case kImageModeIndexedColor:
    case kImageModeMultitone:
    case kImageModeGray16:
      name = index == 0 ? std::string("Base") : Numbered("Alpha %" PRId32, index);
      return;
    case kImageModeRGBColor:
    case kImageModeRGB48: primaries = kRGB, count = 3; break;
    case kImageModeCMYKColor: primaries = kCMYK, count = 4; break;
    case kImageModeHSLColor: primaries = kHSL, count = 3; break;
    case kImageModeHSBColor: primaries = kHSB, count = 3; break;
    case kImageModeLabColor: primaries = kLab, count = 3; break;
    default:
      // The addition is done unsigned because the largest index would overflow a signed sum.
      name = Numbered("channel %" PRId32, SInt32(UInt32(index) + 1u));
      return;
  }
  if (index >= 0 && index < count) {
    name = primaries[index];
  } else {
    // Alpha channels are counted from 1 after the primaries.
    name = Numbered("Alpha %" PRId32, SInt32(UInt32(index) - UInt32(count - 1)));
  }
}

SChannelInfo::SChannelInfo()
    : mID(),
      mName(),
      mUnicodeName(),
      mColor(0, 0, 0, 255, true),
      mOpacity(1.0),
      mAlphaIndex(-1),
      mRedLUT(nullptr),
      mGreenLUT(nullptr),
      mBlueLUT(nullptr),
      mSpot(false),
      mCurveValid(false) {
  std::memset(mCurve, 0, sizeof mCurve);
}

SChannelInfo::SChannelInfo(bool spot) : SChannelInfo() { mSpot = spot; }

SChannelInfo::SChannelInfo(ChannelID id, PixelMode mode, SInt32 index) : SChannelInfo() {
  mID = id;
  GetDefaultChannelName(mName, mode, index);
}

SChannelInfo::SChannelInfo(const char* name, const CColorInfo& colour, double opacity) : SChannelInfo() {
  if (name) mName = name;
  mColor = colour;
  mOpacity = opacity;
}

SChannelInfo::SChannelInfo(LStream& in) : SChannelInfo() {
  mColor = CColorInfo();
  read(in);
}

// The default constructor has to run first: CopyFrom frees the tables already held, so the
// pointers must be null by then.
SChannelInfo::SChannelInfo(const SChannelInfo& other) : SChannelInfo() { CopyFrom(other); }

SChannelInfo& SChannelInfo::operator=(const SChannelInfo& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

SChannelInfo::~SChannelInfo() { RemoveSpotGamma(); }

void SChannelInfo::CopyFrom(const SChannelInfo& other) {
  // Copy the tables first so that a failed allocation leaves this record
  // as it was.
  UInt16* red = CopyLUT(other.mRedLUT);
  // Declared outside the try block and null from the start, so the handler can release whichever
  // copies were made.
  UInt16* green = nullptr;
  UInt16* blue = nullptr;
  try {
    green = CopyLUT(other.mGreenLUT);
    blue = CopyLUT(other.mBlueLUT);
  } catch (...) {
    mem::free(red);
    mem::free(green);
    throw;
  }
  RemoveSpotGamma();
  mRedLUT = red;
  mGreenLUT = green;
  mBlueLUT = blue;
  mID = other.mID;
  mName = other.mName;
  mUnicodeName = other.mUnicodeName;
  mColor = other.mColor;
  // Without a valid curve the old bytes stay in mCurve, but the cleared flag makes GetCurve answer
  // null.
  if (other.mCurveValid) std::memcpy(mCurve, other.mCurve, sizeof mCurve);
  mCurveValid = other.mCurveValid;
  mOpacity = other.mOpacity;
  mAlphaIndex = other.mAlphaIndex;
  mSpot = other.mSpot;
}

void SChannelInfo::SetUnicodeName(const UniChar* units, SInt32 count) {
  mUnicodeName.clear();
  // A null pointer or a count of 0 or less leaves the name empty. A surrogate pair becomes two
  // wide characters.
  for (SInt32 i = 0; units && i < count; ++i) mUnicodeName.push_back(wchar_t(units[i]));
}

void SChannelInfo::SetOpacity(double opacity) {
  if (opacity < 0.0) opacity = 0.0;
  if (opacity > 1.0) opacity = 1.0;
  mOpacity = opacity;
}

bool SChannelInfo::SetCurve(const unsigned char (*curve)[256]) {
  if (!curve) return false;
  // The flag is tested first because InvalCurve leaves the bytes in place: setting the same curve
  // again after it must count as a change.
  if (mCurveValid && std::memcmp(mCurve, *curve, sizeof mCurve) == 0) return false;
  std::memcpy(mCurve, *curve, sizeof mCurve);
  mCurveValid = true;
  return true;
}

void SChannelInfo::RemoveSpotGamma() {
  mem::free(mRedLUT);
  mem::free(mGreenLUT);
  mem::free(mBlueLUT);
  // BuildRGBSpotGamma allocates only where a pointer is null, and the destructor frees again, so
  // no stale pointer may remain.
  mRedLUT = mGreenLUT = mBlueLUT = nullptr;
}

// Existing tables are refilled in place, so pointers obtained from the solidity getters stay valid
// across a rebuild. A non-null gamma must have 256 entries.
void SChannelInfo::BuildRGBSpotGamma(const UInt16* gamma) {
  if (!mRedLUT) mRedLUT = NewLUT();
  if (!mGreenLUT) mGreenLUT = NewLUT();
  if (!mBlueLUT) mBlueLUT = NewLUT();

  UInt16 rgb[3] = {0, 0, 0};
  mColor.GetRGB(rgb[0], rgb[1], rgb[2]);
  UInt16* const tables[3] = {mRedLUT, mGreenLUT, mBlueLUT};

  // At full opacity, or without a gamma table, every entry is simply the colour's component.
  if (mOpacity == 1.0 || !gamma) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 256; ++i) tables[c][i] = rgb[c];
    }
    return;
  }
  // The opacity in units of 1/32768; an opacity read from outside data may
  // lie beyond 0 to 1 (or be no number), and is taken within that range.
  const double opacity = mOpacity >= 0.0 ? std::min(mOpacity, 1.0) : 0.0;
  // Opacity 0.5 gives 4194304 >> 8 = 16384, and 1.0 gives 32768.
  const SInt64 o = SInt64(opacity * 8388608.0) >> 8;
  for (int c = 0; c < 3; ++c) {
    const SInt64 C = rgb[c];
    for (int i = 0; i < 256; ++i) {
      // Scales the component by gamma / 32768, then moves the result back towards the full
      // component by the opacity; adding 16384 rounds to nearest. With C = 40000, gamma 16384 and
      // o = 16384, t is 20000 and the entry 30000. The products can exceed 32 bits, hence SInt64.
      const SInt64 t = (C * gamma[i] + 16384) >> 15;
      tables[c][i] = UInt16(t + (((C - t) * o + 16384) >> 15));
    }
  }
}

void SChannelInfo::write(LStream& out) const {
  out << kTagCI03;
  const SInt32 lengthAt = out.GetMarker();
  // Holds the place of the length, which is known only once the variable-sized fields are written.
  out << SInt32(0);
  out << mName;
  mColor.write(out);
  out << mOpacity << mAlphaIndex << mSpot << mCurveValid;
  if (mCurveValid) out.WriteData(mCurve, sizeof mCurve);
  out << mUnicodeName;
  const SInt32 end = out.GetMarker();
  out.SetMarker(lengthAt, LStream::kFromStart);
  // Counted from the length field itself, as read expects: a field at 104 and a record ending at
  // 400 store 296. The marker then returns to the end so that later output follows the record.
  out << SInt32(end - lengthAt);
  out.SetMarker(end, LStream::kFromStart);
}

void SChannelInfo::read(LStream& in) {
  UInt32 tag = 0;
  in >> tag;
  if (tag == kTagCI02) {
    in >> mName;
    mColor.read(in);
    in >> mOpacity >> mAlphaIndex >> mSpot >> mCurveValid;
    // The curve bytes are present only when the flag just read is set, mirroring write.
    if (mCurveValid) in.ReadData(mCurve, sizeof mCurve);
    return;
  }
  if (tag < kTagCI03 || tag > kTagLastReadable) {
    throw CLoggingException("read", "version [%" PRIu32 "] 0x%X not supported", tag, unsigned(tag));
  }
  const SInt32 lengthAt = in.GetMarker();
  SInt32 length = 0;
  in >> length;
  in >> mName;
  mColor.read(in);
  in >> mOpacity >> mAlphaIndex >> mSpot >> mCurveValid;
  if (mCurveValid) in.ReadData(mCurve, sizeof mCurve);
  in >> mUnicodeName;
  // The stored length decides where the record ends, so that later
  // versions can append fields; it must cover what was read and lie within
  // the stream.
  const SInt64 end = SInt64(lengthAt) + length;
  // The sum is 64-bit so that a huge stored length cannot wrap past this test. A zero or negative
  // length ends before the current marker and is rejected too.
  if (end < in.GetMarker() || end > in.GetLength()) {
    throw CLoggingException("read", "channel record length [%" PRId32 "] inconsistent", length);
  }
  in.SetMarker(SInt32(end), LStream::kFromStart);
}
