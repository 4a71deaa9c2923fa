// Windows BMP files (device-independent bitmaps) as image files.  The
// reader takes 1-, 2-, 4- and 8-bit palette images (uncompressed, RLE8 and
// RLE4), 16-, 24- and 32-bit RGB images (uncompressed and with bit-field
// masks), bottom-up and top-down rows, and every info-header size from the
// 12-byte core header to the 124-byte fifth version.  Palette images whose
// colours are all grey read as grey, the others as indexed; RGB images as
// interleaved red, green, blue.  The writer (which nothing in the system
// reaches) writes bitmap, grey, indexed and RGB images uncompressed.
#pragma once

#include <map>
#include <vector>

#include "foundation/LDataStream.h"
#include "imagefiles/CImageFile.h"

// The format logic over a stream, a pixel description and a palette that
// belong to its owner.
class CBMPImage {
public:
  CBMPImage(LStream& stream, CPixelInfo& info, SPaletteInfo& palette);
  virtual ~CBMPImage();

  // The largest width and height the reader takes.
  static constexpr SInt32 kMaxWidth = 10000;
  static constexpr SInt64 kMaxHeight = 100000;

  // The info header (after the 14-byte file header), colour table and
  // masks.  info receives the description.
  virtual void ReadHeader(SPixelInfo& info);
  // Rows of one-plane images (palette and RLE) and of RGB images.
  virtual void ReadLines(char* data, SInt32 step, SInt32 first, SInt32 end) const;
  virtual void ReadLines(char* data, SInt32 step, SInt32 first, SInt32 end, SInt32, SInt32) const;

  // 40-byte info header and colour table for the owner's image.
  void WriteInfoHeader(LStream& out, SInt32 tableEntries) const;
  void WriteRows(const char* data, SInt32 step, SInt32 first, SInt32 end, bool planar, SInt64 planeStep) const;

  SInt32 BitCount() const { return mBitCount; }
  SInt32 Compression() const { return mCompression; }
  SInt32 ColorCount() const { return mColorCount; }
  bool TopDown() const { return mTopDown; }
  SInt64 RowLength() const;
  void SetDataOffset(SInt32 offset) {
    mDataOffset = offset;
    mRLECheckpoints.clear();
  }
  SInt32 DataOffset() const { return mDataOffset; }
  UInt32 RedMask() const { return mRedMask; }
  // Where the pixels of a bitmap held in memory start: right after the
  // info header, the masks and the colour table (stream position).
  SInt32 PackedDataOffset() const { return mPackedDataOffset; }

protected:
  void ReadUncompressed(unsigned char* data, SInt32 step, SInt32 first, SInt32 end) const;
  void ReadRLE(unsigned char* data, SInt32 step, SInt32 first, SInt32 end, bool four) const;
  void MapGrey(unsigned char* data, SInt32 step, SInt32 first, SInt32 end) const;

  LStream* mStream;
  SInt32 mDataOffset;
  SInt32 mFileSize;
  SInt32 mColorCount;
  CPixelInfo* mPixelInfo;
  SPaletteInfo* mPaletteInfo;
  SInt32 mHeaderSize;
  SInt32 mWidth;
  SInt64 mHeight;
  SInt32 mBitCount;
  SInt32 mCompression;
  UInt32 mRedMask, mGreenMask, mBlueMask;
  unsigned char mFillByte;
  bool mTopDown;
  // The colours of the table (blue, green, red as read) and whether every
  // one of them is grey.
  std::vector<unsigned char> mTable;
  bool mGrey;
  // Where the run-length decoder stands: the stream position and the next
  // row of the file (counted from the bottom), carried from band to band.
  mutable SInt32 mRLEPosition;
  mutable SInt64 mRLERow;
  mutable bool mRLEEnded;
  // Where bands decoded so far ended: rows done (from the bottom) to the
  // stream position of the next row.  A band below the decoder's place
  // starts again from the nearest of them instead of from the bottom, so
  // that bands read top first cost no more than bands read bottom first.
  mutable std::map<SInt64, SInt32> mRLECheckpoints;
  SInt32 mPackedDataOffset = 0;
};

class CBMPImageFile : public CImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  explicit CBMPImageFile(const CFileSpec& spec);
  // A BMP held in a caller's stream (not owned).
  explicit CBMPImageFile(LStream* stream);
  ~CBMPImageFile() override;

  // Throws CLoggingException "ReadHeader" with "This is not a BMP file" when
  // the file does not start with "BM", and the header refusals of CBMPImage.
  void ReadHeader(SPixelInfo& info) override;
  // Tile 0 is the bottom band, so that run-length data is met in file order.
  CRect GetTileBounds(SInt32 n) const override;
  void GetTile(CTile* tile) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;

  void WriteHeader() override;
  void WriteTrailer() override {}
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  // The 14-byte file header and the 40-byte info header as held.
  void SetPreferences(LStream& in) override;
  void GetPreferences(LStream& out) override;

private:
  CBMPImage mImage;
  unsigned char mFileHeader[14];
  unsigned char mInfoHeader[40];
};

// A device-independent bitmap held in memory: the info header, its masks or
// colour table, then the pixels, little-endian as in a file.
struct tagBITMAPINFOHEADER {
  UInt32 biSize;
  SInt32 biWidth;
  SInt32 biHeight;
  UInt16 biPlanes;
  UInt16 biBitCount;
  UInt32 biCompression;
  UInt32 biSizeImage;
  SInt32 biXPelsPerMeter;
  SInt32 biYPelsPerMeter;
  UInt32 biClrUsed;
  UInt32 biClrImportant;
};
static_assert(sizeof(tagBITMAPINFOHEADER) == 40, "the info header is 40 bytes");

struct tagRGBQUAD {
  UInt8 rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct tagBITMAPINFO {
  tagBITMAPINFOHEADER bmiHeader;
  tagRGBQUAD bmiColors[1];
};

namespace bmpdetail {
// The memory stream comes to life before the engine's base that reads it.
struct DIBStream {
  DIBStream(void* memory, SInt32 bytes) : mDIB(memory, bytes, LStream::kLittleEndian) {}
  LDataStream mDIB;
};
}  // namespace bmpdetail

// A pixel engine over a device-independent bitmap in memory.  Its header is
// read as a file's info header is; its rows are served bottom band first,
// as a BMP file's are.  `bytes` is the size of the memory the bitmap may
// occupy: nothing is read or written outside it.  Grey, indexed and RGB
// images are served; uncompressed bottom-up bitmaps of 8 bits (indexed, or
// grey with a ramp table) and of 24 bits also take tiles written back.
class CBMPEngine : private bmpdetail::DIBStream, public CImageStream {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  // Throws the header refusals of CBMPImage, and CLoggingException
  // "pixelInfo.mode %d not handled!" for a mode it does not serve.
  CBMPEngine(tagBITMAPINFO* dib, SInt32 bytes);
  ~CBMPEngine() override;

  void ReadHeader(SPixelInfo& info) override;
  void WriteHeader() override {}
  void WriteTrailer() override {}
  CRect GetTileBounds(SInt32 n) const override;
  void GetTile(CTile* tile) const override;
  // Throws "Incorrect pixel width [%d]" for a tile of another width and
  // "Cannot write tile with requested format" for another layout or a
  // bitmap whose stored rows cannot take it.
  void SetTileContent(CTile& tile) override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;

private:
  bool Writable() const;

  CBMPImage mImage;
};
