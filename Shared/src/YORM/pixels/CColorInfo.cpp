#include "pixels/CColorInfo.h"

#include <algorithm>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "pixels/ColourModel.h"

namespace {

// The flag of each ink kind that a value keeps as an ink.
UInt32 FlagOfKeptInk(SInt32 mode) {
  switch (mode) {
    case kDisplayHSBColorMode: return CColorInfo::kHSBFlag;
    case kDisplayPantoneColorMode: return CColorInfo::kPantoneFlag;
    case kDisplayFocoltoneColorMode: return CColorInfo::kFocoltoneFlag;
    case kDisplayTrumatchColorMode: return CColorInfo::kTrumatchFlag;
    case kDisplayToyo88ColorMode: return CColorInfo::kToyo88Flag;
    case kDisplayLabColorMode: return CColorInfo::kLabFlag;
    case kDisplayHKSColorMode: return CColorInfo::kHKSFlag;
    case kDisplayDICColorMode: return CColorInfo::kDICFlag;
    case kDisplayANPA: return CColorInfo::kANPAFlag;
    case kDisplayPantonePastelCoated: return CColorInfo::kPantonePastelFlag;
    case kDisplayPantoneMetalicCoated: return CColorInfo::kPantoneMetallicFlag;
    default: return 0;
  }
}

}  // namespace

CColorInfo::CColorInfo() : mCMYK{0, 0, 0, 65535}, mRGB{0, 0, 0}, mColorFlags(kRGBFlag | kCMYKFlag) {}

CColorInfo::CColorInfo(unsigned char c, unsigned char m, unsigned char y, unsigned char k, bool complement)
    : mCMYK{0, 0, 0, 65535}, mRGB{0, 0, 0}, mColorFlags(0) {
  SetCMYK(c, m, y, k, complement);
}

CColorInfo::CColorInfo(unsigned char r, unsigned char g, unsigned char b)
    : mCMYK{0, 0, 0, 65535}, mRGB{0, 0, 0}, mColorFlags(0) {
  SetRGB(r, g, b);
}

CColorInfo::CColorInfo(unsigned char grey) : mCMYK{0, 0, 0, 65535}, mRGB{0, 0, 0}, mColorFlags(0) {
  SetNewGrey(grey);
}

CColorInfo::~CColorInfo() = default;

SInt32 CColorInfo::mode() const {
  const UInt32 f = mColorFlags;
  if (f == 0) return kDisplayUndefinedColorMode;
  if (f & kInkListFlag) return kDisplayInkListEntry;
  if (f & kPantoneFlag) return kDisplayPantoneColorMode;
  if (f & kFocoltoneFlag) return kDisplayFocoltoneColorMode;
  if (f & kTrumatchFlag) return kDisplayTrumatchColorMode;
  if (f & kToyo88Flag) return kDisplayToyo88ColorMode;
  if (f & kDICFlag) return kDisplayDICColorMode;
  if (f & kPantoneMetallicFlag) return kDisplayPantoneMetalicCoated;
  if (f & kPantonePastelFlag) return kDisplayPantonePastelCoated;
  if (f & kLabFlag) return kDisplayLabColorMode;
  if (f & kANPAFlag) return kDisplayANPA;
  if (f & kHKSFlag) return kDisplayHKSColorMode;
  if (f & kCMYKFlag) return kDisplayCMYKColorMode;
  if (f & kRGBFlag) return kDisplayRGBColorMode;
  if (f & kHSBFlag) return kDisplayHSBColorMode;
  return kDisplayUndefinedColorMode;
}

void CColorInfo::SetRGB(unsigned char r, unsigned char g, unsigned char b) {
  SetRGB(UInt16(r * 257), UInt16(g * 257), UInt16(b * 257));
}

void CColorInfo::SetRGB(UInt16 r, UInt16 g, UInt16 b) {
  mRGB[0] = r;
  mRGB[1] = g;
  mRGB[2] = b;
  mColorFlags |= kRGBFlag;
}

void CColorInfo::SetCMYK(unsigned char c, unsigned char m, unsigned char y, unsigned char k, bool complement) {
  SetCMYK(UInt16(c * 257), UInt16(m * 257), UInt16(y * 257), UInt16(k * 257), complement);
}

void CColorInfo::SetCMYK(UInt16 c, UInt16 m, UInt16 y, UInt16 k, bool complement) {
  const UInt16 values[4] = {c, m, y, k};
  for (int i = 0; i < 4; ++i) mCMYK[i] = complement ? UInt16(65535 - values[i]) : values[i];
  mColorFlags |= kCMYKFlag;
}

void CColorInfo::SetGrey(unsigned char grey) { SetRGB(grey, grey, grey); }

void CColorInfo::SetNewRGB(unsigned char r, unsigned char g, unsigned char b) {
  mColorFlags = 0;
  mInks.clear();
  SetRGB(r, g, b);
}

void CColorInfo::SetNewRGB(UInt16 r, UInt16 g, UInt16 b) {
  mColorFlags = 0;
  mInks.clear();
  SetRGB(r, g, b);
}

void CColorInfo::SetNewCMYK(unsigned char c, unsigned char m, unsigned char y, unsigned char k,
                            bool complement) {
  mColorFlags = 0;
  mInks.clear();
  SetCMYK(c, m, y, k, complement);
}

void CColorInfo::SetNewCMYK(UInt16 c, UInt16 m, UInt16 y, UInt16 k, bool complement) {
  mColorFlags = 0;
  mInks.clear();
  SetCMYK(c, m, y, k, complement);
}

void CColorInfo::SetNewGrey(unsigned char grey) {
  mColorFlags = 0;
  mInks.clear();
  SetGrey(grey);
}

void CColorInfo::SetInk(const Ink& ink) {
  mColorFlags = 0;
  mInks.clear();
  AddInk(ink);
}

void CColorInfo::AddInk(const Ink& ink) {
  const SInt32 mode = ink.GetMode();
  switch (mode) {
    case kDisplayRGBColorMode: SetRGB(ink.mValues[0], ink.mValues[1], ink.mValues[2]); return;
    case kDisplayCMYKColorMode:
      SetCMYK(ink.mValues[0], ink.mValues[1], ink.mValues[2], ink.mValues[3], false);
      return;
    case kDisplayGreyColorMode: {
      const UInt16 v = UInt16(ink.mValues[0] >> 8);
      SetRGB(v, v, v);
      return;
    }
    case kDisplayInkListEntry:
      mInks.push_back(ink);
      mColorFlags |= kInkListFlag;
      return;
    default: break;
  }
  const UInt32 flag = FlagOfKeptInk(mode);
  if (flag != 0) {
    if (!(mColorFlags & flag)) {
      mColorFlags |= flag;
      mInks.push_back(ink);
    } else {
      auto it = std::find_if(mInks.begin(), mInks.end(), [mode](const Ink& i) { return i.GetMode() == mode; });
      if (it != mInks.end()) *it = ink;
    }
    return;
  }
  switch (mode) {
    case kDisplayWideCMYK: throw CLoggingException("AddInk", "kDisplayWideCMYK not handled");
    case kDisplayTotalInkSpace: throw CLoggingException("AddInk", "kDisplayTotalInkSpace not handled");
    case kDisplayMonitorRGBSpace: throw CLoggingException("AddInk", "kDisplayMonitorRGBSpace not handled");
    case kDisplayDuotoneSpace: throw CLoggingException("AddInk", "kDisplayDuotoneSpace not handled");
    case kDisplayUndefinedColorMode:
      throw CLoggingException("AddInk", "kDisplayUndefinedColorMode not handled");
    default: throw CLoggingException("AddInk", "unhandled mode[%li].", static_cast<long>(mode));
  }
}

void CColorInfo::CMYKToRGB() const {
  if (mCMYK[3] == 0) {
    mRGB[0] = mRGB[1] = mRGB[2] = 0;
  } else {
    // Ink amounts from the stored form; full black generation.
    const int k = 255 - (mCMYK[3] >> 8);
    for (int i = 0; i < 3; ++i) {
      const int ink = 255 - (mCMYK[i] >> 8);
      mRGB[i] = UInt16((255 - std::min(255, ink + k)) * 257);
    }
  }
  mColorFlags |= kRGBFlag;
}

void CColorInfo::GetRGB(UInt16& r, UInt16& g, UInt16& b) const {
  if (mColorFlags & kRGBFlag) {
    // as held
  } else if (mColorFlags & kHSBFlag) {
    bool found = false;
    for (const Ink& ink : mInks) {
      if (ink.GetMode() != kDisplayHSBColorMode) continue;
      unsigned char rr, gg, bb;
      pixels::HSBtoRGB(ink.mValues[0] / 65536.0, ink.mValues[1] / 65536.0, ink.mValues[2] / 65536.0, rr, gg,
                       bb);
      mRGB[0] = UInt16(rr * 257);
      mRGB[1] = UInt16(gg * 257);
      mRGB[2] = UInt16(bb * 257);
      found = true;
    }
    if (!found) return;
    mColorFlags |= kRGBFlag;
  } else if (mColorFlags & kCMYKFlag) {
    CMYKToRGB();
  } else {
    return;
  }
  r = mRGB[0];
  g = mRGB[1];
  b = mRGB[2];
}

void CColorInfo::GetRGB(unsigned char& r, unsigned char& g, unsigned char& b) const {
  UInt16 r16 = 0, g16 = 0, b16 = 0;
  GetRGB(r16, g16, b16);
  r = static_cast<unsigned char>(r16 >> 8);
  g = static_cast<unsigned char>(g16 >> 8);
  b = static_cast<unsigned char>(b16 >> 8);
}

unsigned char CColorInfo::GetGreyScaleValue() const {
  unsigned char r, g, b;
  GetRGB(r, g, b);
  return static_cast<unsigned char>((r * 4915 + g * 9667 + b * 1802 + 8192) >> 14);
}

void CColorInfo::GetCMYK(UInt16& c, UInt16& m, UInt16& y, UInt16& k, bool complement) const {
  if (mColorFlags & kCMYKFlag) {
    c = mCMYK[0];
    m = mCMYK[1];
    y = mCMYK[2];
    k = mCMYK[3];
  } else {
    unsigned char r, g, b;
    GetRGB(r, g, b);
    c = UInt16(r * 257);
    m = UInt16(g * 257);
    y = UInt16(b * 257);
    k = 65535;
  }
  if (complement) {
    c = UInt16(65535 - c);
    m = UInt16(65535 - m);
    y = UInt16(65535 - y);
    k = UInt16(65535 - k);
  }
}

void CColorInfo::GetCMYK(unsigned char& c, unsigned char& m, unsigned char& y, unsigned char& k,
                         bool complement) const {
  if (mColorFlags & kCMYKFlag) {
    c = static_cast<unsigned char>(mCMYK[0] >> 8);
    m = static_cast<unsigned char>(mCMYK[1] >> 8);
    y = static_cast<unsigned char>(mCMYK[2] >> 8);
    k = static_cast<unsigned char>(mCMYK[3] >> 8);
  } else {
    // Full black generation with complete under-colour removal, in the
    // 255-means-no-ink convention.
    unsigned char r, g, b;
    GetRGB(r, g, b);
    const int mx = std::max({int(r), int(g), int(b)});
    c = static_cast<unsigned char>(r + 255 - mx);
    m = static_cast<unsigned char>(g + 255 - mx);
    y = static_cast<unsigned char>(b + 255 - mx);
    k = static_cast<unsigned char>(mx);
  }
  if (complement) {
    c = static_cast<unsigned char>(255 - c);
    m = static_cast<unsigned char>(255 - m);
    y = static_cast<unsigned char>(255 - y);
    k = static_cast<unsigned char>(255 - k);
  }
}

bool CColorInfo::operator==(const CColorInfo& other) const {
  if (mColorFlags != other.mColorFlags) return false;
  if ((mColorFlags & kRGBFlag) && !std::equal(mRGB, mRGB + 3, other.mRGB)) return false;
  if ((mColorFlags & kCMYKFlag) && !std::equal(mCMYK, mCMYK + 4, other.mCMYK)) return false;
  for (const Ink& ink : mInks) {
    const SInt32 mode = ink.GetMode();
    auto it = std::find_if(other.mInks.begin(), other.mInks.end(),
                           [mode](const Ink& i) { return i.GetMode() == mode; });
    if (it != other.mInks.end() && *it != ink) return false;
  }
  return true;
}

void CColorInfo::write(LStream& out) const {
  out << kTagCL04 << mRGB[0] << mRGB[1] << mRGB[2] << mCMYK[0] << mCMYK[1] << mCMYK[2] << mCMYK[3];
  out << mColorFlags << SInt32(mICCProfile.size());
  if (!mICCProfile.empty()) out.WriteData(mICCProfile.data(), SInt32(mICCProfile.size()));
  out << SInt32(mInks.size());
  for (const Ink& ink : mInks) ink.write(out);
  out << mUnicodeName;
}

void CColorInfo::read(LStream& in) {
  mICCProfile.clear();
  UInt32 tag = 0;
  in >> tag;
  if (tag < kTagCL02 || tag > kTagCL04) throw CLoggingException("read", "CColorInfo cannot read this version");
  if (tag == kTagCL02) {
    unsigned char bytes[7];
    for (unsigned char& b : bytes) in >> b;
    for (int i = 0; i < 3; ++i) mRGB[i] = UInt16((bytes[i] << 8) | bytes[i]);
    for (int i = 0; i < 4; ++i) mCMYK[i] = UInt16((bytes[3 + i] << 8) | bytes[3 + i]);
  } else {
    in >> mRGB[0] >> mRGB[1] >> mRGB[2] >> mCMYK[0] >> mCMYK[1] >> mCMYK[2] >> mCMYK[3];
  }
  SInt32 profileSize = 0;
  in >> mColorFlags >> profileSize;
  if (profileSize > 0) {
    // A profile that cannot be had or read is dropped; reading goes on.
    try {
      in.CheckReadable(profileSize, "CColorInfo::read profile");
      mICCProfile.resize(size_t(profileSize));
      in.ReadData(mICCProfile.data(), profileSize);
    } catch (const std::exception&) {
      mICCProfile.clear();
    }
  }
  SInt32 inkCount = 0;
  in >> inkCount;
  mInks.clear();
  if (inkCount > 0) {
    // Ten bytes an ink: refuse a count the stream cannot hold before
    // making room for it.
    in.CheckReadable(SInt64(inkCount) * 10, "CColorInfo::read inks");
    for (SInt32 i = 0; i < inkCount; ++i) {
      Ink ink;
      ink.read(in);
      mInks.push_back(ink);
    }
  }
  if (tag == kTagCL04) in >> mUnicodeName;
}
