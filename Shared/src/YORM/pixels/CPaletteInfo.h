// Colour tables of pixel buffers.  SPaletteInfo holds four component tables
// of 256 entries, the mode in which the entries are given, a set of valid
// indexes and a transparency index.  CPaletteInfo is its streamable holder
// and the second base of every tile and pixel engine.
#pragma once

#include "foundation/LStreamable.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class LStream;

// True when all 256 bytes of the two tables are equal.
bool LUTEqual(const unsigned char (&a)[256], const unsigned char (&b)[256]);
// True when a[i] equals b[i] for every index i marked in the 256-bit
// validity set (bit i & 31 of word i >> 5).
bool LUTEqual2(const unsigned char (&a)[256], const unsigned char (&b)[256], const UInt32* valid);

class SPaletteInfo : public LStreamable {
public:
  // Every index valid, no transparency index, type grey and the tables zero.
  SPaletteInfo();
  SPaletteInfo(const SPaletteInfo& other);
  SPaletteInfo& operator=(const SPaletteInfo& other);
  ~SPaletteInfo() override;

  // Version 3: 32-bit version, type, 1024 table bytes, 32 validity bytes
  // (byte k holds indexes 8k to 8k + 7, least significant bit first),
  // 32-bit transparency index.  Reading also takes version 2 (no
  // transparency index; it becomes -1) and version 1 (type and table only;
  // the validity set stays, the transparency index becomes -1); any other
  // version throws CLoggingException "read" / "reading stream".
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // Writes version 2 or 3; any other version writes nothing.
  void downsave(LStream& out, SInt32 version) const;

  // Palettes differ in type, validity set, or a counted table entry of a
  // valid index.  The transparency index is not compared.  A type with no
  // known table count throws CLoggingException "operator!=" / "unknown
  // palette mode for SPaletteInfo".
  bool operator!=(const SPaletteInfo& other) const;

  void SetIndexValid(unsigned char index, bool valid);
  bool IsIndexValid(unsigned char index) const;
  void Invalidate();
  SInt32 GetValidIndexCount() const;
  void SetTransparencyIndex(unsigned char index) { mTransparencyIndex = index; }
  bool IsTransparencyIndexValid() const { return mTransparencyIndex >= 0; }
  // Hands out the low byte of the stored index; answers whether it is valid.
  bool GetTransparencyIndex(unsigned char& index) const;

  // Number of component tables that the palette type counts: 1 for grey and
  // 16-bit grey, 3 for indexed, RGB and 48-bit RGB, 4 for CMYK and
  // multitone, 0 for any other type.
  static SInt32 TableCount(SInt32 type);

  // The four component tables: component 0 of every index, then component
  // 1 and so on (red, green, blue for RGB types).
  unsigned char mColorTable[4][256];
  // The PixelMode in which the entries are given.
  SInt32 mType;
  // Bit (i mod 32) of word (i div 32) is set when index i is valid.
  UInt32 mValid[8];
  // The index shown as transparent, -1 when none.
  SInt32 mTransparencyIndex;
};

class CPaletteInfo : public SPaletteInfo {
public:
  // Type grey with the identity ramp in table 0.
  CPaletteInfo();
  CPaletteInfo(const CPaletteInfo& other) = default;
  CPaletteInfo& operator=(const CPaletteInfo& other) = default;
  ~CPaletteInfo() override;

  void GetColorPalette(SPaletteInfo& out) const { out = *this; }
  // Replaces the palette only when it differs; answers whether it did.
  bool SetColorPalette(const SPaletteInfo& palette);

  // Unsigned 32-bit 1, then the version-3 palette record.  Reading requires
  // the 1 first, else CLoggingException "read" / "version check failed".
  void read(LStream& in) override;
  void write(LStream& out) const override;
};
