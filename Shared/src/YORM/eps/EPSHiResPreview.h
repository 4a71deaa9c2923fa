// The high-resolution preview of an EPS file: its PostScript converted to
// PDF and the first page drawn into an RGB bitmap with alpha, one pixel per
// point, wrapped as a pixel engine.
#pragma once

#include "pixels/CPixelEngine.h"
#include "toolbox/CoreGraphics.h"

class CBMapContextPixelEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  // Takes over buffer (from malloc).  RGB, CMYK and grey; any other mode
  // throws CLoggingException "CBMapContextPixelEngine" / "unsupported inMode".
  CBMapContextPixelEngine(unsigned char* buffer, SInt32 width, SInt32 height, SInt32 bitsPerComponent,
                          SInt32 rowBytes, PixelMode mode, CGImageAlphaInfo alpha);
  ~CBMapContextPixelEngine() override;
  CBMapContextPixelEngine(const CBMapContextPixelEngine&) = delete;
  CBMapContextPixelEngine& operator=(const CBMapContextPixelEngine&) = delete;
  // An RGB tile inside the engine gets the colour planes and an opacity map
  // from the alpha; other tiles are zeroed.
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}
  void WriteRGBData(CTile* tile, unsigned char* destination, const CRect& area) const;
  const unsigned char* Buffer() const { return mBuffer; }
  CGImageAlphaInfo GetAlphaInfo() const { return mAlpha; }

private:
  unsigned char* mBuffer;
  CGImageAlphaInfo mAlpha;
};
