// Thumbnails of pixel engines: a planar RGB engine with an alpha plane over
// one buffer, and the thumbnail builder that samples any engine down to it.
#pragma once

#include "pixels/CPixelEngine.h"
#include "toolbox/QDPictures.h"

class CEncapsulatedPixelEngine;

// Thumbnail result codes.
enum : SInt32 {
  kThumbnailDone = 0,
  kThumbnailCMYK = 1,
  kThumbnailNoSource = 3,
  kThumbnailNoOffscreen = 4,
  kThumbnailNoBuffer = 5,
  kThumbnailNoTiles = 6,
  kThumbnailBadHeight = 7,
  kThumbnailBadPalette = 11
};

// Planar 8-bit RGB over a malloc buffer (owned) of n planes, plane bytes
// apart; the plane after the last one is the alpha of every tile.
//
// Stream form: the engine stream, then the version 65536, the buffer's
// length and its bytes.
class CRGBAPixelEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  static constexpr SInt32 kCRGBPixelEngineVersion = 65536;

  CRGBAPixelEngine(unsigned char* buffer, SInt32 bufferSize, SInt32 width, SInt32 height, SInt32 rowBytes,
                   SInt32 planeBytes, SInt32 planes);
  ~CRGBAPixelEngine() override;
  CRGBAPixelEngine(const CRGBAPixelEngine&) = delete;
  CRGBAPixelEngine& operator=(const CRGBAPixelEngine&) = delete;
  // A stream with no pixels keeps the buffer the engine had; one whose
  // pixels do not fit the description read before them is refused.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}
  const unsigned char* GetBuffer() const { return mBuffer; }

private:
  // True when the buffer holds every sample of the description's planes
  // and of the alpha plane after them.
  bool BufferFits() const;

  unsigned char* mBuffer;
  SInt32 mBufferSize;  // the length of mBuffer
public:
  SInt32 GetBufferSize() const { return mBufferSize; }
  SInt32 mPlanes;
};

namespace thumbnails {

// A thumbnail of the source within maxWidth x maxHeight, proportions kept;
// the caller owns the result.
SInt32 PrepareRequiredThumbnail(CPixelEngine* source, SInt32 maxWidth, SInt32 maxHeight,
                                CEncapsulatedPixelEngine** result);
// The argument checks of a file's thumbnail: 6 for a width below 1, 7 for
// a height below 1, else 0 (files here carry no preview pictures).
SInt32 CheckThumbnailSize(SInt32 width, SInt32 height);

}  // namespace thumbnails

// Icon data of a picture for a file written with icons: the picture fitted
// into 32 x 32 from the top-left corner, proportions kept, and framed.
// 256 bytes of 1-bit icon rows then mask rows, or 1024 bytes of 8-bit
// pixels in the standard colour table; null when no offscreen or handle
// can be made.  The caller owns the handle.
Handle MakeICONResHandle(PicHandle picture);
Handle MakeICL8ResHandle(PicHandle picture);
