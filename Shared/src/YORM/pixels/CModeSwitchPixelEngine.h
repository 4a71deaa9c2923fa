// CModeSwitchPixelEngine: an RGB pixel engine presented as a greyscale one.
// Each tile is fetched from the source in RGB and turned into grey with
// fixed luminance weights (4915, 9667 and 1802 out of 16384); channels
// beyond the three colour channels (alpha and spot channels) are carried
// over unchanged.  Only RGB to greyscale is served.
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"

class CTile;

class CModeSwitchPixelEngine : public CPixelEngine {
public:
  // Presents `source` in `mode` and owns it from then on.  A target other
  // than kImageModeGrayScale throws CException "Unsupported switch" (code:
  // the mode asked for), a source that is not RGB the same with code 2; in
  // both cases the source stays the caller's.
  CModeSwitchPixelEngine(CPixelEngine* source, PixelMode mode);
  ~CModeSwitchPixelEngine() override;

  using CPixelEngine::GetTile;
  // Fills a grey tile; a tile of another mode is left unwritten (a line on
  // standard output says so).
  void GetTile(CTile* tile) const override;
  // Writes "Unimplemented" to standard output and nothing else.
  void SetTileContent(CTile& tile) override;

  const CPixelEngine* GetSource() const { return mSource.get(); }

private:
  std::unique_ptr<CPixelEngine> mSource;
};

// Converts an RGB tile into a grey one: the opacity map is copied, the
// grey row goes to destination plane 0 and source planes 3 + k to
// destination planes 1 + k, over the smaller of the two tiles' sizes.
void RGBTileToGrayScale(const CTile* source, CTile* destination);

// The row converters, by the source's layout.  Planar: R, G, B in planes
// 0, 1, 2.  Interleaved: bytes 0, 1, 2 of pixels `sourceColBytes` apart.
// Line-interleaved: each image row is `sourcePlanes` lines of
// sourceRowBytes bytes.
void RGBPlanarToGrayscale(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                          SInt32 sourcePlaneBytes, SInt32 sourcePlanes, unsigned char* destination,
                          SInt32 destinationRowBytes, SInt32 destinationPlaneBytes);
void RGBInterleavedToGrayscale(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                               SInt32 sourceColBytes, SInt32 sourcePlanes, unsigned char* destination,
                               SInt32 destinationRowBytes, SInt32 destinationPlaneBytes);
void RGBLineInterleavedToGrayscale(SInt32 width, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                                   SInt32 sourcePlanes, unsigned char* destination, SInt32 destinationRowBytes,
                                   SInt32 destinationPlaneBytes);
