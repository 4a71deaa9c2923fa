// The payload of one PICT bits opcode (BitsRect, BitsRgn, PackBitsRect,
// PackBitsRgn, DirectBitsRect, DirectBitsRgn): its bitmap or pixel-map
// record, colour table, rectangles and transfer mode, and (for the Rgn
// forms) its mask region.  Initialise consumes the opcode's pixel data and
// works out what the picture reader needs: the part of the picture the
// image covers (its mask region, in picture coordinates) and the smallest
// pixel mode that holds it.  The pixel values themselves are not kept.
#pragma once

#include <vector>

#include "foundation/CRegion.h"
#include "pixels/CPixelInfo.h"
#include "pixels/CPaletteInfo.h"
#include "toolbox/Quickdraw.h"

class LStream;

// Source and destination rectangles and transfer mode of a bits opcode.
struct pMapBackEnd {
  Rect srcRect{};
  Rect dstRect{};
  SInt16 transferMode = 0;
  void read(LStream& in);
  void write(LStream& out) const;
};

// One row of packed data: its byte count and the stream position after the count.
struct PICTRowOffset {
  SInt32 count;
  SInt32 position;
};

class CPICTBitMap {
public:
  // Answers of Initialise beside 0.
  enum : SInt32 {
    kNoRegion = 1,        // the covered pixels gave no region, or the data was refused
    kNoOffscreen = 2,     // no one-bit image could be made
    kNoMaskOfRows = 3,    // the mask of packed rows could not be built
    kMalformed = 5        // the record or its data do not describe an image that can be read
  };

  explicit CPICTBitMap(bool packed);
  virtual ~CPICTBitMap();
  CPICTBitMap(const CPICTBitMap&) = delete;
  CPICTBitMap& operator=(const CPICTBitMap&) = delete;

  // Reads the payload after the opcode word, consumes its pixel data (and
  // the pad byte of version-2 pictures), sets the mask region and the
  // smallest mode.  hRes and vRes are the picture's (16.16).
  virtual SInt32 Initialise(LStream& in, SInt32 version, Fixed hRes, Fixed vRes);

  // Merges this image's mode into the picture's description.
  void UpdateMode(SPixelInfo& info) const;
  // The mask region scaled from hRes, vRes to 72 dpi.
  void GetMaskRegionscaledTo72dpi(Fixed hRes, Fixed vRes, CRegion& out) const;
  bool IsSecretATMCode() const { return mSecretATMCode; }
  SInt16 PackType() const { return mEffectivePackType; }
  const PixMap& GetPixMap() const { return mPixMap; }
  PixelMode GetSmallestMode() const { return mSmallestMode; }
  const SPaletteInfo& GetPalette() const { return mPalette; }
  SInt32 GetColorTableSize() const { return SInt32(mColorTable.size()); }
  const CRegion& GetMaskRegion() const { return mMaskRegion; }
  const pMapBackEnd& GetBackEnd() const { return mBackEnd; }
  const PICTRowOffset* GetOffsetTable() const { return mOffsetTable.empty() ? nullptr : mOffsetTable.data(); }
  std::vector<PICTRowOffset> ReleaseOffsetTable();
  // The region, mapped from the source rectangle onto the destination.
  void SetMaskRegion(const CRegion& region);

  // Bits per pixel and pixel bytes per row of the record.
  SInt32 BitsPerPixel() const;
  SInt32 PixelBytesPerRow() const;
  SInt32 RowBytes() const { return mPixMap.rowBytes & 0x3FFF; }
  // Whether the rows hold one bit a pixel: a one-bit pixel map, and every
  // version-1 bitmap, whatever pixel size its row bytes give it.
  bool OneBitRows() const { return mBitMapRecord || mPixMap.pixelSize == 1; }
  SInt32 Width() const { return mPixMap.bounds.right - mPixMap.bounds.left; }
  SInt32 Height() const { return mPixMap.bounds.bottom - mPixMap.bounds.top; }

protected:
  SInt32 ReadPixMap(LStream& in, Fixed hRes, Fixed vRes);
  SInt32 ReadDirectPixMap(LStream& in);
  SInt32 ReadPMap(LStream& in);
  SInt32 BuildOffsetMap(LStream& in);
  void SetUpSmallestPixelMode();
  // The record's sizes, checked against what the image can be.
  bool RecordIsUsable(const LStream& in) const;
  // Rows stored without counts.
  bool RowsAreUnpacked() const;
  // Reads the next row into `row` (RowBytes() bytes, or the pixel bytes of
  // a direct image), unpacking and cutting runs at its end.  Sets the ATM
  // flag for one-bit rows that start with the marker.
  // Answers false (nothing read past the count) when the row's count is
  // larger than any packing of the row can be.
  bool ReadRow(LStream& in, std::vector<unsigned char>& row, std::vector<unsigned char>& packed, SInt32 length,
               bool words);
  // Consumes the pixel data without decoding it.
  void SkipPixelData(LStream& in);
  // The covered pixels of one-component data (and the stream consumed).
  SInt32 MakeRegionFromPICT(LStream& in, SInt32 version);
  // The covered pixels and the smallest mode of direct data.
  SInt32 MakeRegionFromRGBPICT(LStream& in, PixelMode* mode);
  void Pad(LStream& in, SInt32 version) const;
  SInt32 WhiteIndex() const;

  std::vector<PICTRowOffset> mOffsetTable;
  SInt32 mDataStart;
  SInt32 mNextRow;
  PixelMode mSmallestMode;
  std::vector<ColorSpec> mColorTable;
  SInt16 mEffectivePackType;
  SInt16 mTransferMode;
  PixMap mPixMap;
  SPaletteInfo mPalette;
  pMapBackEnd mBackEnd;
  bool mPacked;
  // The record is a version-1 bitmap.
  bool mBitMapRecord = false;
  CRegion mMaskRegion;
  bool mSecretATMCode;
};

class CRgnPICTBitMap : public CPICTBitMap {
public:
  explicit CRgnPICTBitMap(bool packed) : CPICTBitMap(packed) {}
  SInt32 Initialise(LStream& in, SInt32 version, Fixed hRes, Fixed vRes) override;
};

class CPICTDirectBitMap : public CPICTBitMap {
public:
  CPICTDirectBitMap() : CPICTBitMap(true) {}
  SInt32 Initialise(LStream& in, SInt32 version, Fixed hRes, Fixed vRes) override;
};

class CRgnPICTDirectBitMap : public CPICTBitMap {
public:
  CRgnPICTDirectBitMap() : CPICTBitMap(true) {}
  SInt32 Initialise(LStream& in, SInt32 version, Fixed hRes, Fixed vRes) override;
};

// Reads a region record (size, bounding box, scan data, big-endian); true
// when it is a plain rectangle (size 10 or less).  A malformed record throws.
bool ReadRegion(CRegion& region, LStream& in);

// Luminance of an 8-bit red, green, blue triple, 0 to 255.
inline SInt32 PICTLuminance(SInt32 r, SInt32 g, SInt32 b) { return (4915 * r + 9667 * g + 1802 * b + 8192) >> 14; }

// One row of three 8-bit planes (red, green, blue, width bytes each) to
// one-bit pixels (set when not white); answers 1, 2 or 4 for the row.
SInt32 ConvertLineInterleavedRGB24To1Bit(const unsigned char* row, SInt32 width, unsigned char* bits);
// One row of 16-bit pixels (5-5-5, big-endian) likewise.
SInt32 ConvertLineInterleavedRGB16To1Bit(const unsigned char* row, SInt32 width, unsigned char* bits);
