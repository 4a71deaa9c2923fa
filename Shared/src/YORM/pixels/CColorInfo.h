// A colour value, passed by value.  It can hold several representations of
// one colour at once: 16-bit RGB, 16-bit CMYK in stored form (65535 no ink)
// and inks of other kinds; a flag word says which are present.  The getters
// convert between RGB and CMYK on demand and keep what they computed.
//
// This is the part of the colour value that the pixel model needs (the
// display colour of channel records and its 'CL04' record); colour-book
// lookups, colour-world matching and profile handling belong with the rest
// of colour management.
#pragma once

#include <string>
#include <vector>

#include "foundation/LStreamable.h"
#include "pixels/Ink.h"
#include "toolbox/MacTypes.h"

class LStream;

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

  void SetUnicodeName(const std::wstring& name) { mUnicodeName = name; }
  void GetUnicodeName(std::wstring& name) const { name = mUnicodeName; }
  SInt32 GetICCProfileSize() const { return SInt32(mICCProfile.size()); }

  // Same flags, same components of the representations held, same inks.
  bool operator==(const CColorInfo& other) const;
  bool operator!=(const CColorInfo& other) const { return !(*this == other); }

  // 'CL04': tag, red, green, blue, cyan, magenta, yellow, black (16-bit),
  // flags, profile size, profile bytes, ink count, inks, Unicode name.
  // Reading takes 'CL02' (components as bytes, no name), 'CL03' (no name)
  // and 'CL04'; other tags throw CLoggingException "read" / "CColorInfo
  // cannot read this version".
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  void CMYKToRGB() const;

  // Conversions done by the const getters are kept in the value.
  mutable UInt16 mCMYK[4];
  mutable UInt16 mRGB[3];
  std::vector<unsigned char> mICCProfile;
  mutable UInt32 mColorFlags;
  std::wstring mUnicodeName;
  std::vector<Ink> mInks;
};
