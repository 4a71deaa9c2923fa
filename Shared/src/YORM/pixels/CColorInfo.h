// A colour value, passed by value.  It can hold several representations of
// one colour at once: 16-bit RGB, 16-bit CMYK in stored form (65535 no ink)
// and inks of other kinds; a flag word says which are present.  The getters
// convert between RGB and CMYK on demand and keep what they computed.
//
// The value lives with the pixel model, which stores it in channel records
// and fills engines with it; the colour books, the shared CMYK-to-RGB colour
// world and the Lab formula belong to colour management, which installs
// them here at start-up (SetColourValueHooks).  Without them no key is found
// and CMYK converts to RGB by its formula.
#pragma once

#include <string>
#include <vector>

#include "foundation/LStreamable.h"
#include "pixels/Ink.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class LStream;

class CRGBColor;

// The colour books that spot inks are looked up in.
enum TColourBook : SInt32 {
  kBookPantoneSwopCoated,
  kBookPantoneSwopUnCoated,
  kBookPantoneProcess,
  kBookPantonePastelCoated,
  kBookANPA,
  kBookPantoneMetallicCoated,
  kBookFocoltone,
  kBookDIC,
  kBookTruMatch
};

// What colour management lends the colour value.
struct ColourValueHooks {
  // The four numbers of `key` (first six bytes compared) in a book: C, M,
  // Y, K ink fractions, or L (0 to 1), a, b (about -1 to 1) and 0 for the
  // Lab books.  False when the book does not hold the key.
  bool (*findInBook)(SInt32 book, const unsigned char key[8], double numbers[4], bool* lab);
  // One pixel of ink amounts (0 none) through the shared CMYK-to-RGB colour
  // world; false when there is no world or the match fails.
  bool (*matchCMYKToRGB)(const unsigned char inks[4], unsigned char rgb[3]);
  // Lab bytes (L * 255 / 100, a and b offset by 128) to 8-bit RGB.
  void (*labToRGB)(unsigned char L, unsigned char a, unsigned char b, unsigned char rgb[3]);
};
// Installs the hooks (copied); null takes them out.
void SetColourValueHooks(const ColourValueHooks* hooks);

// Short-name classes of spot colours.
enum TColorClass : SInt32 {
  kUndefinedColorClass = 0,
  kRGBColorClass = 1,
  kCMYKColorClass = 2,
  kHSBColorClass = 3,
  kPantoneCoatedClass = 4,
  kPantoneUncoatedClass = 5,
  kPantoneProcessClass = 6,
  kPantonePClass = 7,
  kFocoltoneClass = 8,
  kTrumatchClass = 9,
  kToyo88Class = 10,
  kLABClass = 11,
  kDICClass = 12,
  kANPAClass = 13,
  kHKSClass = 14,
  kPantoneMetallicClass = 15
};

class CColorInfo : public LStreamable {
public:
  // Flag bits of the representations held.
  enum : UInt32 {
    kRGBFlag = 0x1,
    kHSBFlag = 0x2,
    kCMYKFlag = 0x4,
    kPantoneFlag = 0x8,
    kFocoltoneFlag = 0x10,
    kTrumatchFlag = 0x20,
    kToyo88Flag = 0x40,
    kLabFlag = 0x80,
    kHKSFlag = 0x400,
    kDICFlag = 0x800,
    kPantoneMetallicFlag = 0x1000,
    kANPAFlag = 0x2000,
    kPantonePastelFlag = 0x4000,
    kInkListFlag = 0x10000
  };
  static constexpr UInt32 kTagCL02 = 0x434C3032;
  static constexpr UInt32 kTagCL03 = 0x434C3033;
  static constexpr UInt32 kTagCL04 = 0x434C3034;

  // Black: CMYK (0, 0, 0, 65535) stored, RGB (0, 0, 0), flags RGB and CMYK.
  CColorInfo();
  // CMYK only: each byte times 257, complemented when `complement` is true
  // (the caller passes ink amounts).
  CColorInfo(unsigned char c, unsigned char m, unsigned char y, unsigned char k, bool complement);
  // RGB only: each byte times 257.
  CColorInfo(unsigned char r, unsigned char g, unsigned char b);
  // A grey: RGB with three equal components.
  explicit CColorInfo(unsigned char grey);
  // No representation, then SetInk.
  explicit CColorInfo(const Ink& ink);
  CColorInfo(const CColorInfo& other) = default;
  CColorInfo& operator=(const CColorInfo& other) = default;
  ~CColorInfo() override;

  // The kind of the value as a TColorMode (-1 without any flag).
  SInt32 mode() const;
  UInt32 GetColorFlags() const { return mColorFlags; }

  void SetRGB(unsigned char r, unsigned char g, unsigned char b);
  void SetRGB(UInt16 r, UInt16 g, UInt16 b);
  void SetCMYK(unsigned char c, unsigned char m, unsigned char y, unsigned char k, bool complement);
  void SetCMYK(UInt16 c, UInt16 m, UInt16 y, UInt16 k, bool complement);
  void SetGrey(unsigned char grey);
  void SetNewRGB(unsigned char r, unsigned char g, unsigned char b);
  void SetNewRGB(UInt16 r, UInt16 g, UInt16 b);
  void SetNewCMYK(unsigned char c, unsigned char m, unsigned char y, unsigned char k, bool complement);
  void SetNewCMYK(UInt16 c, UInt16 m, UInt16 y, UInt16 k, bool complement);
  void SetNewGrey(unsigned char grey);
  // Fractions 0 to 1: trunc(v * 65535) kept to 16 bits.
  void SetCMYK(double c, double m, double y, double k, bool complement);
  void SetNewCMYK(double c, double m, double y, double k, bool complement);
  // A Lab ink of mode 7 with the bytes in the low halves of its values.
  void SetLab(unsigned char L, unsigned char a, unsigned char b);
  void SetNewLab(unsigned char L, unsigned char a, unsigned char b);
  // A copy of the bytes; null or an empty size leaves no profile.
  void SetICCProfile(const void* bytes, SInt32 size);
  // Drops every representation, then AddInk.
  void SetInk(const Ink& ink);
  // RGB, CMYK and grey inks set those components; HSB, Lab and the spot
  // kinds are kept (one per kind, a later one replaces it); ink-list
  // entries accumulate.  Other modes throw CLoggingException "AddInk".
  void AddInk(const Ink& ink);
  const std::vector<Ink>& GetInks() const { return mInks; }

  // 16-bit RGB: the RGB components; else from HSB; else converted from
  // CMYK (and kept).  A value with none of these leaves the outputs alone.
  void GetRGB(UInt16& r, UInt16& g, UInt16& b) const;
  // The high bytes of the 16-bit RGB, black when there is none.
  void GetRGB(unsigned char& r, unsigned char& g, unsigned char& b) const;
  // (R * 4915 + G * 9667 + B * 1802 + 8192) >> 14 of the 8-bit RGB.
  unsigned char GetGreyScaleValue() const;
  // 16-bit CMYK in stored form, or ink amounts when `complement` is true.
  void GetCMYK(UInt16& c, UInt16& m, UInt16& y, UInt16& k, bool complement) const;
  void GetCMYK(unsigned char& c, unsigned char& m, unsigned char& y, unsigned char& k,
               bool complement) const;
  CRGBColor GetRGB() const;
  // Values 0 to 2 of the first Lab ink (times 257, or their low bytes);
  // the outputs are left alone without one.
  void GetLab(UInt16& L, UInt16& a, UInt16& b) const;
  void GetLab(unsigned char& L, unsigned char& a, unsigned char& b) const;
  // The value as one ink for an image mode (RGB, CMYK or default).
  void GetInk(Ink& ink, PixelMode mode) const;
  // The short name of a spot colour and its class (throws for none).
  TColorClass GetShortName(std::string& name) const;
  void GetLongName(std::string& name) const { name.clear(); }
  // A new copy of the profile bytes (delete[] by the caller), or null.
  unsigned char* GetICCProfile(SInt32& size) const;

  // Colour-book lookups of a key of eight bytes; on success they fill the
  // CMYK and RGB components.
  bool ConvertPantone(const char* key) const;
  bool ConvertFocoltone(const char* key) const;
  bool ConvertDIC(const char* key) const;
  bool ConvertTrueMatch(const char* key) const;
  bool ConvertPastelCoated(const char* key) const;
  bool ConvertANPA(const char* key) const;
  bool ConvertPantoneMetalicCoated(const char* key) const;

  void SetUnicodeName(const std::wstring& name) { mUnicodeName = name; }
  void GetUnicodeName(std::wstring& name) const { name = mUnicodeName; }
  SInt32 GetICCProfileSize() const { return SInt32(mICCProfile.size()); }

  // Same flags, same components of the representations held, same inks.
  bool operator==(const CColorInfo& other) const;
  bool operator!=(const CColorInfo& other) const { return !(*this == other); }
  // Same flags only; then the RGB key, the CMYK bytes, or the first pair of
  // inks of one mode decide.
  bool operator<(const CColorInfo& other) const;

  // 'CL04': tag, red, green, blue, cyan, magenta, yellow, black (16-bit),
  // flags, profile size, profile bytes, ink count, inks, Unicode name.
  // Reading takes 'CL02' (components as bytes, no name), 'CL03' (no name)
  // and 'CL04'; other tags throw CLoggingException "read" / "CColorInfo
  // cannot read this version".
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'CL03' or 'CL04'; any other version writes nothing.
  void downsave(LStream& out, UInt32 version) const;

private:
  void CMYKToRGB() const;
  bool Spottie(const char* key, SInt32 book) const;
  const Ink* FirstInk(SInt32 mode) const;
  bool LookUpFirst(SInt32 mode) const;
  void WriteBody(LStream& out, bool withName) const;

  // Conversions done by the const getters are kept in the value.
  mutable UInt16 mCMYK[4];
  mutable UInt16 mRGB[3];
  std::vector<unsigned char> mICCProfile;
  mutable UInt32 mColorFlags;
  std::wstring mUnicodeName;
  std::vector<Ink> mInks;
};
