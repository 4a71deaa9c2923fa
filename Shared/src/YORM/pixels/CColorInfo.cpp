/*
 * Holds one colour in several forms at once: 16-bit RGB, 16-bit CMYK and a list of inks, with bits
 * in mColorFlags telling which are valid. SetRGB, SetCMYK, SetLab and AddInk put a form beside
 * those already there, while the SetNew functions and SetInk empty the flags and inks first. The
 * getters are const but act as a cache: a missing form may be derived through gValueHooks or plain
 * arithmetic, stored and flagged. A form derived once is reused, and is not refreshed when another
 * form is set later. CMYK is stored complemented, so 65535 means no ink and 0 means full ink.
 */
#include "pixels/CColorInfo.h"

#include <algorithm>
#include <map>
#include <new>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/CRGBColor.h"
#include "foundation/Utilities.h"
#include "pixels/ColourModel.h"

namespace {

// Shared by all values. With a null entry, CMYKToRGB falls back to arithmetic and Spottie fails
// its lookup.
ColourValueHooks gValueHooks = {nullptr, nullptr, nullptr};

// The flag of each ink kind that a value keeps as an ink.
UInt32 FlagOfKeptInk(SInt32 mode) {
  // Zero means that the mode is not kept as a single ink. RGB, CMYK, grey and ink-list modes end
  // there too, since AddInk deals with them before it asks.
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

// Black in both forms: the stored CMYK has full cyan, magenta and yellow and no black ink, which
// CMYKToRGB also turns into RGB 0, 0, 0.
CColorInfo::CColorInfo() : mCMYK{0, 0, 0, 65535}, mRGB{0, 0, 0}, mColorFlags(kRGBFlag | kCMYKFlag) {}

// The flags start at zero so that SetCMYK leaves CMYK as the one valid form; the RGB zeros are
// placeholders until CMYKToRGB fills them.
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

CColorInfo::CColorInfo(const Ink& ink) : mCMYK{0, 0, 0, 65535}, mRGB{0, 0, 0}, mColorFlags(0) { SetInk(ink); }

CColorInfo::~CColorInfo() = default;

void SetColourValueHooks(const ColourValueHooks* hooks) {
  // The struct is copied, so the caller's need not outlive the call; null removes the hooks.
  // Values that have already cached a conversion keep it, because their flags still mark it as
  // valid.
  gValueHooks = hooks ? *hooks : ColourValueHooks{nullptr, nullptr, nullptr};
}

// A value may hold several forms, so the order of the tests decides which one it reports. Ink
// lists and spot inks come before CMYK and RGB, so a Pantone value stays Pantone after its RGB has
// been derived.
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
  // HSB comes after RGB, so an HSB value reports RGB once GetRGB has converted it.
  if (f & kHSBFlag) return kDisplayHSBColorMode;
  return kDisplayUndefinedColorMode;
}

void CColorInfo::SetRGB(unsigned char r, unsigned char g, unsigned char b) {
  // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
  // 32896; shifting right by 8 gives the byte back exactly.
  SetRGB(UInt16(r * 257), UInt16(g * 257), UInt16(b * 257));
}

void CColorInfo::SetRGB(UInt16 r, UInt16 g, UInt16 b) {
  mRGB[0] = r;
  mRGB[1] = g;
  mRGB[2] = b;
  // The flag is added to those present, so a CMYK form or inks already held stay valid and
  // unchanged. Use SetNewRGB to replace the colour.
  mColorFlags |= kRGBFlag;
}

void CColorInfo::SetCMYK(unsigned char c, unsigned char m, unsigned char y, unsigned char k, bool complement) {
  SetCMYK(UInt16(c * 257), UInt16(m * 257), UInt16(y * 257), UInt16(k * 257), complement);
}

void CColorInfo::SetCMYK(UInt16 c, UInt16 m, UInt16 y, UInt16 k, bool complement) {
  const UInt16 values[4] = {c, m, y, k};
  // Pass complement as true when the arguments are ink amounts: full ink, 65535, is then stored as
  // 0. With false they are taken as already in the stored form.
  for (int i = 0; i < 4; ++i) mCMYK[i] = complement ? UInt16(65535 - values[i]) : values[i];
  mColorFlags |= kCMYKFlag;
}

void CColorInfo::SetCMYK(double c, double m, double y, double k, bool complement) {
  // trunc(v * 65535) kept to its low 16 bits (inputs 0 to 1).
  auto to16 = [](double v) { return UInt16(UInt32(SInt64(v * 65535.0)) & 0xFFFFu); };
  SetCMYK(to16(c), to16(m), to16(y), to16(k), complement);
}

void CColorInfo::SetGrey(unsigned char grey) { SetRGB(grey, grey, grey); }

void CColorInfo::SetNewRGB(unsigned char r, unsigned char g, unsigned char b) {
  // Clearing the flags is enough to retire the old CMYK numbers, which stay in mCMYK but are no
  // longer read as valid. The ICC profile and the name are left alone.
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

void CColorInfo::SetNewCMYK(double c, double m, double y, double k, bool complement) {
  mColorFlags = 0;
  mInks.clear();
  SetCMYK(c, m, y, k, complement);
}

void CColorInfo::SetNewGrey(unsigned char grey) {
  mColorFlags = 0;
  mInks.clear();
  SetGrey(grey);
}

void CColorInfo::SetLab(unsigned char L, unsigned char a, unsigned char b) {
  const Ink lab(L, a, b, 0, kDisplayLabColorMode);
  // A value keeps one Lab ink at most by this route: a second call overwrites the first Lab ink in
  // place, so its position in mInks, which GetShortName looks at for other kinds, does not move.
  if (mColorFlags & kLabFlag) {
    auto it = std::find_if(mInks.begin(), mInks.end(), [](const Ink& i) { return i.GetMode() == kDisplayLabColorMode; });
    if (it != mInks.end()) *it = lab;
  } else {
    mInks.push_back(lab);
    mColorFlags |= kLabFlag;
  }
}

void CColorInfo::SetNewLab(unsigned char L, unsigned char a, unsigned char b) {
  mColorFlags = 0;
  mInks.clear();
  SetLab(L, a, b);
}

// Null bytes or a size of zero or less just remove the profile. Running out of memory also leaves
// the value without one, and the caller is not told.
void CColorInfo::SetICCProfile(const void* bytes, SInt32 size) {
  mICCProfile.clear();
  if (!bytes || size <= 0) return;
  try {
    const auto* p = static_cast<const unsigned char*>(bytes);
    mICCProfile.assign(p, p + size);
  } catch (const std::bad_alloc&) {
    mICCProfile.clear();
  }
}

// The caller owns the returned array and must release it with delete[]. Null with size 0 means
// either that there is no profile or that the copy could not be allocated.
unsigned char* CColorInfo::GetICCProfile(SInt32& size) const {
  size = 0;
  if (mICCProfile.empty()) return nullptr;
  unsigned char* copy = new (std::nothrow) unsigned char[mICCProfile.size()];
  if (!copy) return nullptr;
  std::copy(mICCProfile.begin(), mICCProfile.end(), copy);
  // The size is set last, so it stays 0 on both early returns.
  size = SInt32(mICCProfile.size());
  return copy;
}

// The ink must not be an element of this value's own mInks, since the list is emptied before the
// ink is read. If AddInk throws for the mode, the value is left with no valid form.
void CColorInfo::SetInk(const Ink& ink) {
  mColorFlags = 0;
  mInks.clear();
  AddInk(ink);
}

// Sorts the ink by mode into one of three places: the RGB or CMYK components, the ink list without
// limit, or a single slot per kept kind. Other modes throw before anything is changed.
void CColorInfo::AddInk(const Ink& ink) {
  const SInt32 mode = ink.GetMode();
  switch (mode) {
    case kDisplayRGBColorMode: SetRGB(ink.mValues[0], ink.mValues[1], ink.mValues[2]); return;
    case kDisplayCMYKColorMode:
      // Ink values of this mode are already in the stored, complemented form, as GetInk hands them
      // out, so they must not be inverted here.
      SetCMYK(ink.mValues[0], ink.mValues[1], ink.mValues[2], ink.mValues[3], false);
      return;
    case kDisplayGreyColorMode:
      // A grey ink carries a 16-bit grey: it becomes the three 16-bit
      // components as it is.
      SetRGB(ink.mValues[0], ink.mValues[0], ink.mValues[0]);
      return;
    case kDisplayInkListEntry:
      // Entries are appended even when the flag is set, so several can coexist; operator== relies
      // on their order.
      mInks.push_back(ink);
      mColorFlags |= kInkListFlag;
      return;
    default: break;
  }
  const UInt32 flag = FlagOfKeptInk(mode);
  if (flag != 0) {
    // The flag doubles as the sign that an ink of this mode is in mInks, so the two must change
    // together. A second ink of the mode replaces the first instead of joining it.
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
    default: throw CLoggingException("AddInk", "unhandled mode[%d].", int(mode));
  }
}

const Ink* CColorInfo::FirstInk(SInt32 mode) const {
  for (const Ink& ink : mInks)
    if (ink.GetMode() == mode) return &ink;
  return nullptr;
}

// Fills mRGB from mCMYK without checking kCMYKFlag, so the caller makes sure that mCMYK holds
// something meaningful.
void CColorInfo::CMYKToRGB() const {
  // Stored 0 is full black ink: the result is black whatever the other inks are, and the matching
  // hook is not asked.
  if (mCMYK[3] == 0) {
    mRGB[0] = mRGB[1] = mRGB[2] = 0;
    mColorFlags |= kRGBFlag;
    return;
  }
  unsigned char inks[4];
  // Turns the stored form into 8-bit ink amounts, for the hook as well as for the fallback: stored
  // 65535 gives 0 and stored 0 gives 255.
  for (int i = 0; i < 4; ++i) inks[i] = static_cast<unsigned char>(255 - (mCMYK[i] >> 8));
  unsigned char rgb[3];
  if (gValueHooks.matchCMYKToRGB && gValueHooks.matchCMYKToRGB(inks, rgb)) {
    for (int i = 0; i < 3; ++i) mRGB[i] = UInt16(rgb[i] * 257);
  } else {
    // Black is added to each ink and the sum held to 255. With magenta 127 and black 63 the green
    // is 255 - 190 = 65, while red and blue, without cyan or yellow, are 255 - 63 = 192.
    for (int i = 0; i < 3; ++i) mRGB[i] = UInt16((255 - std::min(255, inks[i] + inks[3])) * 257);
  }
  mColorFlags |= kRGBFlag;
}

// Looks the key up in one book through the hook and caches both RGB and CMYK from the answer. Each
// path that returns false does so before a member is written, so the forms held before survive a
// failed lookup.
bool CColorInfo::Spottie(const char* key, SInt32 book) const {
  double n[4];
  bool lab = false;
  if (!gValueHooks.findInBook ||
      !gValueHooks.findInBook(book, reinterpret_cast<const unsigned char*>(key), n, &lab))
    return false;
  // The detour through a signed integer gives negative input a defined result, since converting a
  // negative double straight to an unsigned type is undefined for values of -1 or less.
  auto lowByte = [](double v) { return static_cast<unsigned char>(UInt32(SInt64(v)) & 0xFF); };
  if (!lab) {
    // The four numbers are ink amounts as fractions: 0.5 gives 127.5, cut to 127, and is stored
    // complemented as 128 * 257 = 32896. Negative amounts count as no ink.
    for (int i = 0; i < 4; ++i) {
      const double f = n[i] * 255.0;
      const unsigned char a = f > 0.0 ? lowByte(f) : 0;
      mCMYK[i] = UInt16((255 - a) * 257);
    }
    mColorFlags |= kCMYKFlag;
    // Must follow the loop, because it derives the RGB from the mCMYK just written.
    CMYKToRGB();
    return true;
  }
  if (!gValueHooks.labToRGB) return false;
  // L is scaled from 0 to 255, while a and b are centred on 128: 0.0 gives 128 and -0.5 gives 64.
  const unsigned char L = lowByte(255.0 * n[0]), a = lowByte(n[1] * 128.0 + 128.0), b = lowByte(n[2] * 128.0 + 128.0);
  unsigned char rgb[3];
  gValueHooks.labToRGB(L, a, b, rgb);
  for (int i = 0; i < 3; ++i) mRGB[i] = UInt16(rgb[i] * 257);
  mColorFlags |= kRGBFlag;
  unsigned char cmyk[4];
  // A Lab entry has no ink amounts of its own, so its CMYK is derived from the RGB and is already
  // in stored form when it comes back.
  pixels::RGBToStoredCMYK(rgb[0], rgb[1], rgb[2], cmyk);
  for (int i = 0; i < 4; ++i) mCMYK[i] = UInt16(cmyk[i] * 257);
  mColorFlags |= kCMYKFlag;
  return true;
}

bool CColorInfo::ConvertPantone(const char* key) const {
  // The sixth character of the key picks the book, so the key must be at least that long. Other
  // letters give no lookup, and the cached forms stay as they were.
  switch (key[5]) {
    case 'C': return Spottie(key, kBookPantoneSwopCoated);
    case 'S': return Spottie(key, kBookPantoneProcess);
    case 'U': return Spottie(key, kBookPantoneSwopUnCoated);
    default: return false;
  }
}
bool CColorInfo::ConvertFocoltone(const char* key) const { return Spottie(key, kBookFocoltone); }
bool CColorInfo::ConvertDIC(const char* key) const { return Spottie(key, kBookDIC); }
bool CColorInfo::ConvertTrueMatch(const char* key) const { return Spottie(key, kBookTruMatch); }
bool CColorInfo::ConvertPastelCoated(const char* key) const { return Spottie(key, kBookPantonePastelCoated); }
bool CColorInfo::ConvertANPA(const char* key) const { return Spottie(key, kBookANPA); }
bool CColorInfo::ConvertPantoneMetalicCoated(const char* key) const {
  return Spottie(key, kBookPantoneMetallicCoated);
}

// Looks the first ink of a spot kind up in its book; answers whether the
// value held such an ink.
bool CColorInfo::LookUpFirst(SInt32 mode) const {
  const Ink* ink = FirstInk(mode);
  if (!ink) return false;
  unsigned char key[8];
  SpecialInkToString(*ink, key);
  const char* k = reinterpret_cast<const char*>(key);
  // The results of the Convert functions are dropped: true tells the caller that an ink was there,
  // not that the book knew it. After a failed lookup mRGB and mCMYK hold what they held before.
  switch (mode) {
    case kDisplayPantoneColorMode: ConvertPantone(k); break;
    case kDisplayTrumatchColorMode: ConvertTrueMatch(k); break;
    case kDisplayDICColorMode: ConvertDIC(k); break;
    case kDisplayFocoltoneColorMode: ConvertFocoltone(k); break;
    case kDisplayPantoneMetalicCoated: ConvertPantoneMetalicCoated(k); break;
    case kDisplayPantonePastelCoated: ConvertPastelCoated(k); break;
    case kDisplayANPA: ConvertANPA(k); break;
    default: break;
  }
  return true;
}

// Answers from the first form available in the order RGB, HSB, Pantone, CMYK, and caches a
// successful conversion so that later calls take the first branch. This writes to members although
// the method is const, so reading one value from two threads needs a lock.
void CColorInfo::GetRGB(UInt16& r, UInt16& g, UInt16& b) const {
  if (mColorFlags & kRGBFlag) {
    // as held
  } else if (mColorFlags & kHSBFlag) {
    bool found = false;
    // Runs through the whole list without a break, so the last HSB ink decides if there are
    // several.
    for (const Ink& ink : mInks) {
      if (ink.GetMode() != kDisplayHSBColorMode) continue;
      unsigned char rr, gg, bb;
      // Dividing by 65536 maps 32768 to 0.5 and keeps the largest component, 65535, just below 1.
      pixels::HSBtoRGB(ink.mValues[0] / 65536.0, ink.mValues[1] / 65536.0, ink.mValues[2] / 65536.0, rr, gg, bb);
      mRGB[0] = UInt16(rr * 257);
      mRGB[1] = UInt16(gg * 257);
      mRGB[2] = UInt16(bb * 257);
      found = true;
    }
    if (!found) return;
    mColorFlags |= kRGBFlag;
  } else if (mColorFlags & kPantoneFlag) {
    // White is the answer when the flag is set but no Pantone ink is in the list; otherwise the
    // lines at the end overwrite it.
    r = g = b = 65535;
    if (!FirstInk(kDisplayPantoneColorMode)) return;
    LookUpFirst(kDisplayPantoneColorMode);
  } else if (mColorFlags & kCMYKFlag) {
    CMYKToRGB();
  } else {
    // The arguments are left untouched here, so callers must set them beforehand, as both other
    // forms of GetRGB do.
    return;
  }
  r = mRGB[0];
  g = mRGB[1];
  b = mRGB[2];
}

void CColorInfo::GetRGB(unsigned char& r, unsigned char& g, unsigned char& b) const {
  // A value without RGB, HSB, Pantone or CMYK reads as black.
  UInt16 r16 = 0, g16 = 0, b16 = 0;
  GetRGB(r16, g16, b16);
  r = static_cast<unsigned char>(r16 >> 8);
  g = static_cast<unsigned char>(g16 >> 8);
  b = static_cast<unsigned char>(b16 >> 8);
}

CRGBColor CColorInfo::GetRGB() const {
  UInt16 r = 0, g = 0, b = 0;
  GetRGB(r, g, b);
  return CRGBColor(r, g, b);
}

unsigned char CColorInfo::GetGreyScaleValue() const {
  unsigned char r, g, b;
  GetRGB(r, g, b);
  // The weights add up to 16384, which is 2 to the 14th, so white stays 255, and 8192 rounds to
  // nearest. Pure red gives (255 * 4915 + 8192) >> 14 = 76.
  return static_cast<unsigned char>((r * 4915 + g * 9667 + b * 1802 + 8192) >> 14);
}

// With complement false the result is in stored form, where 65535 is no ink; with true it is ink
// amounts. Held CMYK comes first, then a book lookup for a spot ink, then RGB.
void CColorInfo::GetCMYK(UInt16& c, UInt16& m, UInt16& y, UInt16& k, bool complement) const {
  static const SInt32 kOrder[] = {kDisplayPantoneColorMode,     kDisplayTrumatchColorMode,
                                  kDisplayDICColorMode,         kDisplayFocoltoneColorMode,
                                  kDisplayPantoneMetalicCoated, kDisplayPantonePastelCoated,
                                  kDisplayANPA};
  if (mColorFlags & kCMYKFlag) {
    c = mCMYK[0], m = mCMYK[1], y = mCMYK[2], k = mCMYK[3];
  } else if (mColorFlags & (kPantoneFlag | kTrumatchFlag | kDICFlag | kFocoltoneFlag | kPantoneMetallicFlag |
                            kPantonePastelFlag | kANPAFlag)) {
    c = m = y = k = 0;
    // The first flagged kind in kOrder settles the result, and later kinds are not tried even if
    // no ink of that kind is found, in which case the zeros stay.
    for (SInt32 mode : kOrder) {
      if (!(mColorFlags & FlagOfKeptInk(mode))) continue;
      if (LookUpFirst(mode)) c = mCMYK[0], m = mCMYK[1], y = mCMYK[2], k = mCMYK[3];
      break;
    }
  } else {
    unsigned char r, g, b;
    GetRGB(r, g, b);
    // In the complemented form red stands directly for cyan, green for magenta and blue for
    // yellow, with no black ink. This result is not stored in mCMYK, so the value does not become
    // a CMYK value.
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
  static const SInt32 kOrder[] = {kDisplayPantoneColorMode,     kDisplayTrumatchColorMode,
                                  kDisplayDICColorMode,         kDisplayFocoltoneColorMode,
                                  kDisplayPantoneMetalicCoated, kDisplayANPA,
                                  kDisplayPantonePastelCoated};
  if (mColorFlags & kCMYKFlag) {
    c = static_cast<unsigned char>(mCMYK[0] >> 8);
    m = static_cast<unsigned char>(mCMYK[1] >> 8);
    y = static_cast<unsigned char>(mCMYK[2] >> 8);
    k = static_cast<unsigned char>(mCMYK[3] >> 8);
  } else if (mColorFlags & (kPantoneFlag | kTrumatchFlag | kDICFlag | kFocoltoneFlag | kPantoneMetallicFlag |
                            kPantonePastelFlag | kANPAFlag)) {
    c = m = y = k = 0;
    for (SInt32 mode : kOrder) {
      if (!(mColorFlags & FlagOfKeptInk(mode))) continue;
      if (LookUpFirst(mode)) {
        c = static_cast<unsigned char>(mCMYK[0] >> 8);
        m = static_cast<unsigned char>(mCMYK[1] >> 8);
        y = static_cast<unsigned char>(mCMYK[2] >> 8);
        k = static_cast<unsigned char>(mCMYK[3] >> 8);
      }
      break;
    }
  } else {
    unsigned char r, g, b;
    GetRGB(r, g, b);
    unsigned char out[4];
    // Here the split into four inks is left to RGBToStoredCMYK, whereas the 16-bit form passes
    // red, green and blue through and adds no black. The result is again not cached.
    pixels::RGBToStoredCMYK(r, g, b, out);
    c = out[0], m = out[1], y = out[2], k = out[3];
  }
  if (complement) {
    c = static_cast<unsigned char>(255 - c);
    m = static_cast<unsigned char>(255 - m);
    y = static_cast<unsigned char>(255 - y);
    k = static_cast<unsigned char>(255 - k);
  }
}

void CColorInfo::GetLab(UInt16& L, UInt16& a, UInt16& b) const {
  // Without a Lab ink the arguments keep their values, so the caller has to initialise them; no
  // other form is converted to Lab.
  if (!(mColorFlags & kLabFlag)) return;
  const Ink* ink = FirstInk(kDisplayLabColorMode);
  if (!ink) return;
  // Lab inks hold byte-sized numbers, unlike RGB and CMYK inks, so they are widened here: 128
  // becomes 32896.
  L = UInt16(ink->mValues[0] * 257);
  a = UInt16(ink->mValues[1] * 257);
  b = UInt16(ink->mValues[2] * 257);
}

void CColorInfo::GetLab(unsigned char& L, unsigned char& a, unsigned char& b) const {
  if (!(mColorFlags & kLabFlag)) return;
  const Ink* ink = FirstInk(kDisplayLabColorMode);
  if (!ink) return;
  L = static_cast<unsigned char>(ink->mValues[0] & 0xFF);
  a = static_cast<unsigned char>(ink->mValues[1] & 0xFF);
  b = static_cast<unsigned char>(ink->mValues[2] & 0xFF);
}

// Converts nothing: the requested mode is served if that form is valid, otherwise CMYK, then RGB,
// then a kept ink. A caller asking for RGB may thus receive a CMYK ink and must look at the ink's
// mode.
void CColorInfo::GetInk(Ink& ink, PixelMode mode) const {
  if (mode == kImageModeRGBColor && (mColorFlags & kRGBFlag)) {
    ink = Ink(mRGB[0], mRGB[1], mRGB[2], 0, kDisplayRGBColorMode);
    return;
  }
  if (mode == kImageModeCMYKColor && (mColorFlags & kCMYKFlag)) {
    ink = Ink(mCMYK[0], mCMYK[1], mCMYK[2], mCMYK[3], kDisplayCMYKColorMode);
    return;
  }
  // Stays the answer when nothing below matches. AddInk throws for this mode, so such an ink
  // cannot simply be handed on to another value.
  ink = Ink(0, 0, 0, 0, kDisplayUndefinedColorMode);
  if (mColorFlags & kCMYKFlag) {
    ink = Ink(mCMYK[0], mCMYK[1], mCMYK[2], mCMYK[3], kDisplayCMYKColorMode);
    return;
  }
  if (mColorFlags & kRGBFlag) {
    ink = Ink(mRGB[0], mRGB[1], mRGB[2], 0, kDisplayRGBColorMode);
    return;
  }
  static const SInt32 kOrder[] = {kDisplayHSBColorMode,          kDisplayPantoneColorMode,
                                  kDisplayFocoltoneColorMode,    kDisplayTrumatchColorMode,
                                  kDisplayToyo88ColorMode,       kDisplayPantoneMetalicCoated,
                                  kDisplayPantonePastelCoated,   kDisplayLabColorMode,
                                  kDisplayHKSColorMode};
  for (SInt32 m : kOrder) {
    if (!(mColorFlags & FlagOfKeptInk(m))) continue;
    // The first flagged kind ends the search, whether or not its ink was found.
    if (const Ink* found = FirstInk(m)) ink = *found;
    return;
  }
}

// The flags are tested in a fixed order of their own, different from that of mode(), and the first
// one set decides. If its ink is not where it is expected, the class stays undefined and lower
// flags are not consulted.
TColorClass CColorInfo::GetShortName(std::string& name) const {
  name.clear();
  const Ink* first = mInks.empty() ? nullptr : &mInks.front();
  auto firstIs = [&](SInt32 mode) { return first && first->GetMode() == mode; };
  TColorClass c = kUndefinedColorClass;
  const Ink* ink = nullptr;
  const UInt32 f = mColorFlags;
  if (f & kDICFlag) {
    if (firstIs(kDisplayDICColorMode)) c = kDICClass, ink = first;
  } else if (f & kHKSFlag) {
    if (firstIs(kDisplayHKSColorMode)) c = kHKSClass, ink = first;
  } else if (f & kToyo88Flag) {
    if (firstIs(kDisplayToyo88ColorMode)) c = kToyo88Class, ink = first;
  } else if (f & kTrumatchFlag) {
    if (firstIs(kDisplayTrumatchColorMode)) c = kTrumatchClass, ink = first;
  } else if (f & kANPAFlag) {
    if (firstIs(kDisplayANPA)) c = kANPAClass, ink = first;
  } else if (f & kFocoltoneFlag) {
    if (firstIs(kDisplayFocoltoneColorMode)) c = kFocoltoneClass, ink = first;
  } else if (f & kPantoneFlag) {
    // Pantone is searched for anywhere in the list, while the other spot kinds count only as its
    // first ink. The low byte of the third value is a letter that selects the class.
    if ((ink = FirstInk(kDisplayPantoneColorMode)) != nullptr) {
      switch (ink->mValues[2] & 0xFF) {
        case 'C': c = kPantoneCoatedClass; break;
        case 'U': c = kPantoneUncoatedClass; break;
        case 'S': c = kPantoneProcessClass; break;
        case 'P': c = kPantonePClass; break;
        default: c = kUndefinedColorClass; break;
      }
    }
  } else if (f & kPantoneMetallicFlag) {
    if (firstIs(kDisplayPantoneMetalicCoated)) c = kPantoneMetallicClass, ink = first;
  } else if (f & kCMYKFlag) {
    c = kCMYKColorClass;
  } else if (f & kLabFlag) {
    c = kLABClass;
  } else if (f & kHSBFlag) {
    c = kHSBColorClass;
  } else if (f & kRGBFlag) {
    c = kRGBColorClass;
  }
  // A default ink stands in for classes without a spot ink and for a Pantone ink with an unknown
  // letter, so that ExpandKey can be called in every case.
  const Ink none;
  (ink && c != kUndefinedColorClass ? *ink : none).ExpandKey(name, c);
  return c;
}

bool CColorInfo::operator==(const CColorInfo& other) const {
  // The flags must match exactly, including those a getter has added by caching a conversion. The
  // ICC profile and the name take no part in the comparison.
  if (mColorFlags != other.mColorFlags) return false;
  if ((mColorFlags & kRGBFlag) && !std::equal(mRGB, mRGB + 3, other.mRGB)) return false;
  if ((mColorFlags & kCMYKFlag) && !std::equal(mCMYK, mCMYK + 4, other.mCMYK)) return false;
  // Each ink is compared with the ink of the same mode and the same rank
  // among that mode's inks in the other value (the first with the first,
  // the second with the second: ink lists hold several of one mode); an ink
  // the other value has no counterpart for is skipped.
  if (mInks.empty()) return true;
  std::map<SInt32, std::vector<const Ink*>> theirs;
  for (const Ink& ink : other.mInks) theirs[ink.GetMode()].push_back(&ink);
  std::map<SInt32, size_t> rank;
  for (const Ink& ink : mInks) {
    // A new map entry starts at 0, so the first ink of a mode gets rank 0 and the next rank 1,
    // whatever inks of other modes lie between them.
    const size_t r = rank[ink.GetMode()]++;
    const auto it = theirs.find(ink.GetMode());
    if (it != theirs.end() && r < it->second.size() && *it->second[r] != ink) return false;
  }
  return true;
}

bool CColorInfo::operator<(const CColorInfo& other) const {
  // Values with different flags answer false both ways, so neither sorts before the other.
  if (mColorFlags != other.mColorFlags) return false;
  if (mColorFlags & kRGBFlag) {
    // 11 bits of red, 11 of green and 10 of blue, packed without overlap.
    auto key = [](const UInt16* v) { return (UInt32(v[0] >> 5) << 21) | (UInt32(v[1] >> 5) << 10) | UInt32(v[2] >> 6); };
    return key(mRGB) < key(other.mRGB);
  }
  if (mColorFlags & kCMYKFlag) {
    // Packs the high byte of each component, cyan highest, so values that differ just in the low
    // bytes compare as neither less nor greater.
    auto key = [](const UInt16* v) {
      return (UInt32(v[0] >> 8) << 24) | (UInt32(v[1] >> 8) << 16) | (UInt32(v[2] >> 8) << 8) | UInt32(v[3] >> 8);
    };
    return key(mCMYK) < key(other.mCMYK);
  }
  // The first ink that has a counterpart of the same mode in the other value decides alone; later
  // inks are not looked at.
  for (const Ink& ink : mInks)
    if (const Ink* match = other.FirstInk(ink.GetMode())) return ink < *match;
  return false;
}

// The order of the fields is the stream format and must stay in step with read(). Components are
// written even if their flags are off, and cached conversions are saved along with their flags.
void CColorInfo::WriteBody(LStream& out, bool withName) const {
  out << mRGB[0] << mRGB[1] << mRGB[2] << mCMYK[0] << mCMYK[1] << mCMYK[2] << mCMYK[3];
  out << mColorFlags << SInt32(mICCProfile.size());
  if (!mICCProfile.empty()) out.WriteData(mICCProfile.data(), SInt32(mICCProfile.size()));
  out << SInt32(mInks.size());
  for (const Ink& ink : mInks) ink.write(out);
  if (withName) out << mUnicodeName;
}

void CColorInfo::write(LStream& out) const {
  out << kTagCL04;
  WriteBody(out, true);
}

// The older layout differs from the current one just by its tag and the absent name. For another
// version nothing is written, not even the tag, so a reader would find no colour at this place.
void CColorInfo::downsave(LStream& out, UInt32 version) const {
  if (version != kTagCL03 && version != kTagCL04) {
    LOGPROC("Called for an unknown version.");
    return;
  }
  out << version;
  WriteBody(out, version == kTagCL04);
}

void CColorInfo::read(LStream& in) {
  mICCProfile.clear();
  // A tag outside the known range throws before the components, flags or inks are touched, though
  // the old profile is already gone.
  UInt32 tag = 0;
  in >> tag;
  if (tag < kTagCL02 || tag > kTagCL04) throw CLoggingException("read", "CColorInfo cannot read this version");
  if (tag == kTagCL02) {
    // The oldest layout has one byte per component, RGB first and then CMYK. Repeating the byte
    // equals multiplying by 257, so 0x80 becomes 0x8080. From the flags onwards the layouts are
    // read alike.
    unsigned char bytes[7];
    for (unsigned char& b : bytes) in >> b;
    for (int i = 0; i < 3; ++i) mRGB[i] = UInt16((bytes[i] << 8) | bytes[i]);
    for (int i = 0; i < 4; ++i) mCMYK[i] = UInt16((bytes[3 + i] << 8) | bytes[3 + i]);
  } else {
    in >> mRGB[0] >> mRGB[1] >> mRGB[2] >> mCMYK[0] >> mCMYK[1] >> mCMYK[2] >> mCMYK[3];
  }
  SInt32 profileSize = 0;
  in >> mColorFlags >> profileSize;
  // A size of zero or less is taken as no profile, and no bytes are consumed for it.
  if (profileSize > 0) {
    // The stream must hold the profile; one that cannot be kept is skipped
    // by its size, so that the inks and the name are read from their place.
    in.CheckReadable(profileSize, "CColorInfo::read profile");
    try {
      mICCProfile.resize(size_t(profileSize));
      in.ReadData(mICCProfile.data(), profileSize);
    } catch (const std::bad_alloc&) {
      mICCProfile.clear();
      in.SetMarker(profileSize, LStream::kFromMarker);
    }
  }
  SInt32 inkCount = 0;
  in >> inkCount;
  mInks.clear();
  // The count is widened to 64 bits before it is multiplied, since anything above 214748364 times
  // ten would overflow 32 bits. A negative count reads as no inks.
  if (inkCount > 0) {
    // Ten bytes an ink: a count the stream cannot hold is refused before
    // room is made for it.
    in.CheckReadable(SInt64(inkCount) * 10, "CColorInfo::read inks");
    for (SInt32 i = 0; i < inkCount; ++i) {
      Ink ink;
      ink.read(in);
      mInks.push_back(ink);
    }
  }
  // The name ends the record in this layout alone; trying to read it from an older one would
  // consume bytes of whatever follows.
  if (tag == kTagCL04) in >> mUnicodeName;
}
