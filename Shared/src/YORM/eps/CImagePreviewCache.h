// The preview cache of the raster EPS writer: a 72 dpi copy of the image
// being written (nearest neighbour), kept as rows of whole pixels in a
// temporary disk cache, from which the Mac preview (a picture stored as
// 'PICT' 256 of the file's resource fork) and the PC preview (a one-bit or
// eight-bit TIFF behind a DOS EPS binary header, made through
// CDCSCachePixelEngine) are made.
// The cache can also fold the plates of a DCS file into its copy.
#pragma once

#include <memory>
#include <vector>

#include "channels/CacheableObj.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

class CColorInfo;
class CTile;
class ColorTransform;
class LStream;

// Low four bits: Mac preview kind (0 none, 1 to 4 a picture preview); bits
// 4 to 7: PC preview kind (0 none, 32 one-bit TIFF, 64 eight-bit TIFF).
typedef SInt32 TPreviewType;
enum : SInt32 { kPCPreview1Bit = 32, kPCPreview8Bit = 64 };

class CImagePreviewCache : public CacheableObj {
public:
  // Grey, RGB, Lab or CMYK; any other mode throws CException "CImagePreviewCache
  // does not support this mode" (code 0).
  CImagePreviewCache(PixelMode mode, SInt32 width, SInt32 height, SInt32 depth, double xResolution,
                     double yResolution, TPreviewType type);
  ~CImagePreviewCache() override;
  // The cache stream: a temporary file in host byte order.
  void CreateStream() override;
  // Opens the disk cache and makes the row buffer.
  void Init();
  // Planar rows: plane p of row y at data + (y - first) x rowBytes + p x planeStride.
  void WriteLines(const unsigned char* data, SInt32 rowBytes, SInt32 planeStride, SInt32 first, SInt32 end);
  void WriteLine(const unsigned char* row, SInt32 planeStride);
  // Rows lo to hi (inclusive) of the cache into rows dstRowBytes apart.
  // Line numbers outside the preview throw CException with code -1; a
  // failed fetch answers its code (0 when all went well).
  SInt32 ReadLines(unsigned char* dst, SInt32 dstRowBytes, SInt32 lo, SInt32 hi) const;
  // The Mac preview (into the current resource file; 2 when it fails) and
  // the PC preview: DOS EPS header and TIFF written at the stream's
  // position; 0, 3 for an unknown kind or 9 when the TIFF failed.
  SInt32 WritePreview(ColorTransform* transform, LStream& stream);
  // The Mac preview: the cache as a picture, stored as 'PICT' 256 of the
  // current resource file (the written file's resource fork); once stored,
  // later calls answer 0 at once.  -50 for a CMYK cache without a transform
  // or a kind outside 1 to 4; resFNotFound when only the system's map is
  // current; the storing failures of WritePICTandKillIt.
  SInt32 WriteMacPreview(ColorTransform* transform);
  // Stores a picture as 'PICT' 256 of the current resource file: an
  // existing one takes its bytes, else it is added without a name.  The
  // picture is disposed of unless it became the resource.  -50 for no
  // picture, -1 for an empty one, -61 without write permission, -115 for a
  // handle the Resource Manager refuses, or the Memory or Resource
  // Manager's code.
  SInt32 WritePICTandKillIt(Handle picture);
  bool MacPreviewWritten() const { return mMacPreviewWritten; }
  // The cache as a 72 dpi pixel map over a new block (the caller disposes
  // of `block`): 8-bit grey with a grey ramp, or 32-bit xRGB (CMYK through
  // the transform).  0 with no block for an empty cache.
  SInt32 CreatePixMapFromCache(PixMap& pixMap, ColorTransform* transform, Handle& block);
  // xRGB rows of (width x 4 + 15) & ~15 bytes made from the cached rows.
  SInt32 CreatePixMapFromHandle(ColorTransform* transform, Handle block, Handle& out, SInt32& rowBytes);
  // A copy of the picture the last WriteMacPreview made (owned by the cache).
  Handle GetMacPicture() const { return mMacPicture; }
  void WriteTIFFPreview(ColorTransform* transform, LStream& stream, SInt32 depth);
  // Writes the PostScript length (end - PostScript offset) into the header.
  void FulfillHeaderPromises(LStream& stream, SInt32 end) const;

  // Folds one plate of a DCS file into the preview: totalBytes of plate
  // rows, rowLength bytes each, read from the stream's position; depth 1
  // or 8, binary data (encoding 1) only.  Plate 0 makes the preview rows,
  // later plates update them.  Process plates (grey 0, RGB 0 to 2, CMYK 0
  // to 3) set their byte of each preview pixel; higher plates are spot
  // plates whose ink, in `colour`, darkens the preview by its coverage.
  // Answers 0, or -50 for what it cannot fold.  Plate data that ends
  // early throws the stream's exception.
  SInt32 WritePlate(LStream& plate, SInt32 totalBytes, SInt32 depth, SInt32 rowLength, SInt32 plateIndex,
                    const CColorInfo& colour, SInt32 encoding);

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
  SInt32 YStep() const { return mYStep; }
  // The first byte of a pixel that holds plane 0 (RGB rows are xRGB).
  SInt32 PlaneOffset() const { return mMode == kImageModeRGBColor ? 1 : 0; }
  // The source column that preview column c shows, held inside the row.
  SInt32 SourceColumn(SInt32 c) const;

private:
  void SpotBlend(unsigned char* pixel, SInt32 coverage, const unsigned char ink[4]) const;

  PixelMode mMode;
  SInt32 mSourceWidth, mSourceHeight, mDepth;
  TPreviewType mType;
  SInt32 mXStep, mYStep;
  SInt32 mWidth, mHeight, mPlanes, mBytesPerPixel, mRowBytes;
  SInt32 mSourceRowsSeen = 0, mPreviewRowsWritten = 0;
  bool mHeaderWritten = false;
  bool mMacPreviewWritten = false;
  SInt32 mHeaderPosition = 0;
  std::vector<unsigned char> mRow;
  Handle mMacPicture = nullptr;
  CTabHandle mGreyTable = nullptr;
};

// The cached preview as a one-plane engine of 1 or 8 bits per pixel: grey
// caches are dithered to one bit or kept; RGB caches are reduced to one bit
// or to 256 colours; CMYK caches go to RGB through the colour transform
// first; Lab caches show their lightness as grey.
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
  void ConvertPrivateTileToRGB();
  void ConvertLabPrivateTileToGrey();

  std::unique_ptr<CTile> mTile;
  ColorTransform* mTransform;
  SInt32 mPreviewDepth;
  CImagePreviewCache* mCImagePreviewCache;
};
