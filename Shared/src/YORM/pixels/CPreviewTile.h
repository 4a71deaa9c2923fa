// CPreviewTile: a self-contained preview image record, one memory block
// holding a 56-byte header that describes a small image and the pixel
// planes that follow it.  The header's fields are in the machine's byte
// order:
//   0 top (0), 4 left (0), 8 bottom, 12 right, 16 depth, 20 channel count,
//   24 row bytes, 28 plane size, 32 resolution (double, 72), 40 PixelMode,
//   44 bytes allocated, 48 0, 52 bytes in use (channels * plane size + 56).
#pragma once

#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CPreviewTile {
public:
  enum : SInt32 { kHeaderBytes = 56 };

  // Row bytes = (width * depth + 31) / 8, the one rule of the constructor
  // and SetWidth: the bytes of a row's bits with up to three to spare.  The
  // block is ((channels + 3) * rowBytes * height + 571) rounded down to a
  // multiple of 512 bytes.
  // Sizes that are negative, or a block beyond 32 bits, throw
  // CLoggingException "CPreviewTile".
  CPreviewTile(SInt32 width, SInt32 height, SInt32 depth, SInt32 channels, PixelMode mode);
  ~CPreviewTile();
  CPreviewTile(const CPreviewTile&) = delete;
  CPreviewTile& operator=(const CPreviewTile&) = delete;

  SInt32 GetWidth() const { return Field(12) - Field(4); }
  SInt32 GetHeight() const { return Field(8) - Field(0); }
  SInt32 GetRowBytes() const { return Field(24); }
  SInt32 GetDepth() const { return Field(16); }
  SInt32 GetChannelCount() const { return Field(20); }
  SInt32 GetPlaneSize() const { return Field(28); }
  double GetDPI() const;
  PixelMode GetMode() const { return PixelMode(Field(40)); }
  SInt32 GetAllocatedBytes() const { return Field(44); }
  SInt32 GetBytesInUse() const { return Field(52); }

  // Right = left + w; row bytes by the rule above; plane size = height * row
  // bytes; bytes in use follow.  Sizes whose planes would no longer fit the
  // block are refused (CLoggingException "SetWidth").
  void SetWidth(SInt32 w);
  // Bottom = top + h; plane size = height * row bytes; bytes in use follow;
  // refused like SetWidth.
  void SetHeight(SInt32 h);
  void SetDepth(SInt32 d) { SetField(16, d); }
  void SetDPI(double dpi);

  // The header and the planes that follow it.
  const unsigned char* Block() const { return mBlock; }
  unsigned char* Planes() const { return mBlock + kHeaderBytes; }

private:
  SInt32 Field(SInt32 offset) const;
  void SetField(SInt32 offset, SInt32 value);
  // Whether channels * planeSize + 56 fits the block.
  bool Fits(SInt64 planeSize) const;
  static SInt64 RowBytesFor(SInt64 width, SInt64 depth) { return (width * depth + 31) / 8; }

  unsigned char* mBlock;
};
