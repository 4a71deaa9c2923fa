// Pixel engines over the small previews an EPS file can carry: the EPSI
// hex bitmap and the Illustrator thumbnail (indices and a 256-colour
// palette).  The TIFF preview of a DOS EPS file is a CTIFFImageFile.
#pragma once

#include "pixels/CPaletteInfo.h"
#include "pixels/CPixelEngine.h"

class CEPSIPreview : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  // Takes over buffer (from malloc): height rows of rowBytes.  Depth 1 is a
  // bitmap, 2, 4 and 8 indexed colour; any other depth throws
  // CLoggingException "CEPSIPreview" / "depth(n) not supported".
  CEPSIPreview(SInt32 width, SInt32 height, SInt32 depth, SInt32 rowBytes, unsigned char* buffer);
  ~CEPSIPreview() override;
  CEPSIPreview(const CEPSIPreview&) = delete;
  CEPSIPreview& operator=(const CEPSIPreview&) = delete;
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}
  const unsigned char* Buffer() const { return mBuffer; }
  SInt32 BufferRowBytes() const { return mBufferRowBytes; }

private:
  unsigned char* mBuffer;
  SInt32 mBufferRowBytes;
  SInt32 mPreviewDepth;
};

class CIllustratorIndexedThumbnail : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  // Takes over indices (from malloc), rows rowBytes apart; the palette is
  // 768 bytes of red, green, blue triples.
  CIllustratorIndexedThumbnail(SInt32 width, SInt32 height, SInt32 rowBytes, const unsigned char* palette,
                               unsigned char* indices);
  ~CIllustratorIndexedThumbnail() override;
  CIllustratorIndexedThumbnail(const CIllustratorIndexedThumbnail&) = delete;
  CIllustratorIndexedThumbnail& operator=(const CIllustratorIndexedThumbnail&) = delete;
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}
  SInt32 IndexRowBytes() const { return mIndexRowBytes; }
  const unsigned char* Palette() const { return mPalette; }

private:
  unsigned char* mIndices;
  SInt32 mIndexRowBytes;
  unsigned char mPalette[768];
};
