// The preview cache of the raster EPS writer: a 72 dpi copy of the image
// being written (nearest neighbour), kept as rows of whole pixels, from
// which the PC preview (a one-bit or eight-bit TIFF behind a DOS EPS
// binary header) is made through CDCSCachePixelEngine.
#pragma once

#include <memory>
#include <vector>

#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CTile;
class ColorTransform;
class LStream;

// Low four bits: Mac preview kind (0 none, 1 to 4 a picture preview); bits
// 4 to 7: PC preview kind (0 none, 32 one-bit TIFF, 64 eight-bit TIFF).
typedef SInt32 TPreviewType;
enum : SInt32 { kPCPreview1Bit = 32, kPCPreview8Bit = 64 };

class CImagePreviewCache {
public:
  // Grey, RGB, Lab or CMYK; any other mode throws CException "CImagePreviewCache
  // does not support this mode" (code 0).
  CImagePreviewCache(PixelMode mode, SInt32 width, SInt32 height, SInt32 depth, double xResolution,
                     double yResolution, TPreviewType type);
  void Init();
  // Planar rows: plane p of row y at data + (y - first) x rowBytes + p x planeStride.
  void WriteLines(const unsigned char* data, SInt32 rowBytes, SInt32 planeStride, SInt32 first, SInt32 end);
  void WriteLine(const unsigned char* row, SInt32 planeStride);
  // Rows lo to hi (inclusive) of the cache; 0, or -1 for rows outside it.
  SInt32 ReadLines(unsigned char* dst, SInt32 dstRowBytes, SInt32 lo, SInt32 hi) const;
  // The PC preview: DOS EPS header and TIFF written at the stream's
  // position; 0, 3 for an unknown kind or 9 when the TIFF failed.
  SInt32 WritePreview(ColorTransform* transform, LStream& stream);
  void WriteTIFFPreview(ColorTransform* transform, LStream& stream, SInt32 depth);
  // Writes the PostScript length (end - PostScript offset) into the header.
  void FulfillHeaderPromises(LStream& stream, SInt32 end) const;

  PixelMode GetMode() const { return mMode; }
  SInt32 width() const { return mWidth; }
  SInt32 height() const { return mHeight; }
  SInt32 depth() const { return mDepth; }
  SInt32 planes() const { return mPlanes; }
  SInt32 rowBytes() const { return mRowBytes; }
  SInt32 colBytes() const { return mPlanes; }
  SInt32 bytesPerPixel() const { return mBytesPerPixel; }
  SInt32 GetMacPreviewType() const { return mType & 0x0F; }
  SInt32 GetPCPreviewType() const { return mType & 0xF0; }
  SInt32 RowsWritten() const { return mPreviewRowsWritten; }
  SInt32 XStep() const { return mXStep; }

private:
  PixelMode mMode;
  SInt32 mSourceWidth, mSourceHeight, mDepth;
  TPreviewType mType;
  SInt32 mXStep, mYStep;
  SInt32 mWidth, mHeight, mPlanes, mBytesPerPixel, mRowBytes;
  SInt32 mSourceRowsSeen = 0, mPreviewRowsWritten = 0;
  bool mHeaderWritten = false;
  SInt32 mHeaderPosition = 0;
  std::vector<unsigned char> mRow;
  std::vector<unsigned char> mCache;
};

// The cached preview as a one-plane engine of 1 or 8 bits per pixel.
class CDCSCachePixelEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  // Depth 1 or 8, else CException "CDCSCachePixelEngine supports only 1 and 8 bit depths".
  CDCSCachePixelEngine(CImagePreviewCache* cache, ColorTransform* transform, SInt32 depth);
  ~CDCSCachePixelEngine() override;
  // Loads the cache into one tile and reduces it to the engine's depth.
  void Init();
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}

private:
  std::unique_ptr<CTile> mTile;
  ColorTransform* mTransform;
  SInt32 mPreviewDepth;
  CImagePreviewCache* mCImagePreviewCache;
};
