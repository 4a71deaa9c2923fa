// The TIFF file as a tiled pixel engine: reads the first image directory of
// a TIFF (strips uncompressed, LZW, PackBits, Deflate and TIFF/IT HC; tiles
// uncompressed) and writes any pixel engine as a single-image TIFF
// (uncompressed, LZW with or without horizontal differencing, PackBits).
//
// The tiles it hands out: planar files (one plane per sample) come out as
// chunky rows like every other file.  16-bit grey, RGB and four-ink CMYK
// keep 16-bit samples (two bytes each, in the processor's order whatever
// the file's order, as every 16-bit buffer of the system holds them); Lab
// and CMYK with further channels, which the system holds at 8 bits, get
// each sample's high byte.  4-bit grey and colour samples become bytes
// scaled to 0..255 (v x 17); 4-bit indexes stay.  Files whose pixels are
// not read (compressed tiles, planar TIFF/IT run lengths) are refused when
// opened; TIFF/IT line-work bands are refused when read.
#pragma once

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "photoshop/CLayeredImageFile.h"

class Inflater;

// The TIFF/IT values of a file.
struct TIFFIT {
  UInt32 mInkSet = 0;
  SInt32 mRasterPadding = 1;
  SInt32 mBitsPerRunLength = 8;
  SInt32 mBitsPerExtendedRunLength = 16;
  SInt32 mColourTableEntries = 0;
  unsigned char mDotRangeLow = 0;
  unsigned char mDotRangeHigh = 255;
  unsigned char mHCUsageBit1 = 0;
  unsigned char mHCUsageBit0 = 0;
  unsigned char mHCUsageBit2 = 0;
  unsigned char mImageColourValue = 0;
  unsigned char mBackgroundColourValue = 0;
  unsigned char mPixelIntensityLow = 0;
  unsigned char mPixelIntensityHigh = 255;
  unsigned char mTransparencyIndicator = 0;
  unsigned char mImageColourIndicator = 0;
  unsigned char mBackgroundColourIndicator = 0;
  std::vector<unsigned char> mColourTable;
  char mColourSequence[64] = {};
  char mColourCharacterization[64] = {};
};

// The encoder state of one LZW strip.
struct LZWEncodingState {
  SInt32 nbits = 9;
  SInt32 maxcode = 511;
  SInt32 freeEntry = 258;
  SInt32 pendingBits = 0;
  UInt32 accumulator = 0;
  SInt32 pendingCode = -1;
  void Reset() { *this = LZWEncodingState(); }
};

class CTIFFImageFile : public CLayeredImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  explicit CTIFFImageFile(const CFileSpec& spec);
  explicit CTIFFImageFile(LStream* stream);
  ~CTIFFImageFile() override;

  // ---- Reading ----
  void ReadHeader(SPixelInfo& info) override;
  void GetTile(CTile* tile) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  // The extra samples of band n that are not alpha (the channels beyond the
  // mode's primaries), one plane each, in a planar tile the caller owns.
  CTile* GetAlphaTile(SInt32 n) const override;

  // A bit set describing the TIFF file of `spec` from its first directory,
  // without reading it as an image: bit 0 a TIFF, bit 2 big-endian ("MM"),
  // the compression in bits 3 to 13 and 26, and one bit for each of the
  // tags that matter to a reader.  A file that is not a TIFF answers 0.
  static UInt32 GetTIFFCharacteristics(const CFileSpec& spec);

  // The clipping paths of the file: its Photoshop path resources (2000 and
  // up), read when the header is.  An index outside the list throws from
  // GetClippingPath and ReleaseClippingPath; the name of one answers false.
  SInt32 GetClippingPathCount() const override { return SInt32(mClippingPaths.size()); }
  CPath* GetClippingPath(SInt32 index) const override;
  // Hands the path over to the caller; the entry keeps its name and no path.
  CPath* ReleaseClippingPath(SInt32 index) const override;
  SInt32 GetClippingPathName(SInt32 index, std::string& name) const override;

  // ---- Writing ----
  void Create(const CPixelEngine& source) override;
  void WriteHeader() override;
  void WriteTrailer() override;
  void SetTileContent(CTile& tile) override;
  // A band is written from its tile to the file and nothing else.
  bool WritesTilesAside() const override { return true; }
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  void SetPreferences(LStream& in) override;
  void GetPreferences(LStream& out) override;
  void SetEndian(LStream::Endian endian) { mEndian = endian; }
  // Writes each tile's opacity map as an associated-alpha sample.
  void UseOpacityMapAsAlphaChannel() { mOpacityMapAsAlpha = true; }
  void SetCompression(SInt32 compression) { mCompression = compression; }
  void SetPredictor(SInt32 predictor) { mPredictor = predictor; }

  // Hooks of the layered writer: extra entries after the standard ones and
  // their deferred data.
  virtual void CashExtraPromises(const std::vector<SInt32>& slots);
  virtual SInt32 WriteExtraTags(std::vector<SInt32>& slots);

  // ---- What the header said ----
  SInt32 GetCompression() const { return mCompression; }
  SInt32 GetPhotometric() const { return mPhotometric; }
  SInt32 GetPlanarConfig() const { return mPlanarConfig; }
  SInt32 GetPredictor() const { return mPredictor; }
  SInt32 GetRowsPerStrip() const { return mRowsPerStrip; }
  SInt32 GetAlphaCount() const { return mAlphaCount; }
  LStream::Endian GetEndian() const { return mEndian; }
  const std::vector<SInt32>& GetBitsPerSample() const { return mBitsPerSample; }
  const std::vector<unsigned char>& GetExtraSamples() const { return mExtraSamples; }
  const std::vector<SInt64>& GetStripOffsets() const { return mStripOffsets; }
  const std::vector<SInt64>& GetStripByteCounts() const { return mStripByteCounts; }
  const TIFFIT& GetTIFFIT() const { return mTIFFIT; }

  // ---- Coders (also used directly by tests and the fuzz targets) ----
  // LZW-decodes src into at most dstLength bytes; answers the bytes made.
  // Corrupt codes end the strip; a strip without its end code ends at its
  // last complete code.
  static SInt64 LZWDecode(const unsigned char* src, SInt64 srcLength, unsigned char* dst, SInt64 dstLength);
  // PackBits-decodes src into at most dstLength bytes; answers the bytes made.
  static SInt64 PackBitsDecode(const unsigned char* src, SInt64 srcLength, unsigned char* dst, SInt64 dstLength);
  // Decodes up to `rows` TIFF/IT HC lines of width pixels into rows of
  // width x planes samples; answers the lines decoded.
  static SInt32 HCDecodeLines(const unsigned char* src, SInt64 srcLength, unsigned char* dst, SInt32 rows,
                              SInt32 width, SInt32 planes, SInt32 bits);
  // PackBits-encodes one row, appending to out.
  static void PackBitsEncodeRow(const unsigned char* row, SInt32 length, std::vector<unsigned char>& out);
  // Horizontal differencing of rows of `length` bytes and its undoing, on
  // 8-bit samples with `stride` samples per pixel.
  static void DifferenceRow(unsigned char* row, SInt32 length, SInt32 stride);
  static void UndoDifferenceRow(unsigned char* row, SInt32 length, SInt32 stride);

  // The LZW writer of the current strip: reset, code bytes, flush.  The
  // code bytes are appended to out; Flush answers how many it appended.
  void ResetLZWWriter() const;
  void LZWCompress(const unsigned char* bytes, SInt32 count, std::vector<unsigned char>& out) const;
  SInt32 FlushLZW(std::vector<unsigned char>& out) const;

private:
  struct Entry {
    UInt16 tag;
    UInt16 type;
    UInt32 count;
    UInt32 value;
    unsigned char raw[4];
  };
  void Init();
  void ReadNextTag(const Entry& e, SPixelInfo& info);
  std::vector<SInt64> ReadValues(const Entry& e, SInt64 maxCount) const;
  double LoadRational(UInt32 offset) const;
  void ReadColorMap(const Entry& e);
  void ReadICCProfile(const Entry& e, PixelMode mode);
  void ReadExtraSamples(const Entry& e);
  void ReadDotRange(const Entry& e);
  bool ReadPhotoShopLayerTag(UInt32 offset, UInt32 count);
  void ReadTIFFITText(const Entry& e, char (&text)[64]);

  // Stored (L) and decoded row lengths of the file.
  SInt64 StoredRowLength() const;
  SInt32 SamplesPerPixel() const { return mChannelCount + mAlphaCount; }
  // Decodes strip s into rows of L bytes (zero-filled where the data ends);
  // answers the number of rows in the strip.
  SInt32 DecodeStrip(SInt32 s, std::vector<unsigned char>& rows) const;
  // The same for a strip of inStrip rows of rowLength bytes whose pixels
  // hold `samples` samples (a plane's strip holds one).
  SInt32 DecodeStrip(SInt32 s, SInt32 inStrip, SInt64 rowLength, SInt32 samples,
                     std::vector<unsigned char>& rows) const;
  // The same into the caller's `capacity` bytes (at least the strip's rows);
  // answers the number of rows in the strip.
  SInt32 DecodeStripInto(SInt32 s, unsigned char* rows, SInt64 capacity) const;
  SInt32 DecodeStripInto(SInt32 s, SInt32 inStrip, SInt64 rowLength, SInt32 samples, unsigned char* rows,
                         SInt64 capacity) const;
  // The rows strip s holds (0 for a strip outside the image).
  SInt32 RowsInStrip(SInt32 s) const;
  // `count` bytes of the file from `offset`, from a window of the file read
  // ahead in one piece (strips lie one after another, so one read serves
  // many of them).  Throws when they are not all in the file.
  const unsigned char* FileBytes(SInt64 offset, SInt64 count, SInt32 strip) const;
  void ForgetReadAhead() const {
    mReadAheadStart = -1;
    mReadAheadLength = 0;
    mCachedStrip = -1;
    mPlanarStripRow = -1;
  }
  // The decoded rows of strip s, decoded once while the bands that follow
  // take their rows from it.
  const unsigned char* StripRows(SInt32 s) const;
  // The bytes of uncompressed strip s of inStrip rows of L bytes that are
  // read: its byte count cut to its rows.  Throws unless they lie in the
  // file.
  SInt64 RawStripBytes(SInt32 s, SInt32 inStrip, SInt64 L) const;
  // Rows first..first + count - 1 of uncompressed strip s (inStrip rows of
  // L bytes), read from the file into `rows`; the part the strip does not
  // hold is zero.
  void ReadRawStripRows(SInt32 s, SInt32 first, SInt32 count, SInt32 inStrip, SInt64 L, unsigned char* rows) const;
  // Undoes horizontal differencing on one stored row of L bytes whose
  // pixels hold spp samples.
  void UndoPredictor(unsigned char* row, SInt64 L, SInt32 spp) const;
  // Planar files (PlanarConfiguration 2 with several samples): the strips
  // of one plane, one plane's row length, and the chunky row made of one
  // row of each plane.
  bool IsPlanar() const { return mPlanarConfig == 2 && SamplesPerPixel() > 1; }
  SInt32 StripsPerPlane() const;
  SInt64 PlaneRowLength() const;
  void InterleavePlanes(const unsigned char* const* planes, unsigned char* chunky) const;
  // Rows y..end - 1 (within one row of tiles) of one plane's tiles into rows
  // of rowLength bytes.
  void ReadTileRows(SInt32 plane, SInt32 samples, SInt32 y, SInt32 end, unsigned char* rows, SInt64 rowLength,
                    std::vector<unsigned char>& block) const;
  template <typename Sink>
  void ForEachTiledRow(SInt32 top, SInt32 bottom, Sink&& sink) const;
  template <typename Sink>
  void ForEachPlanarRow(SInt32 top, SInt32 bottom, Sink&& sink) const;
  // Reads the stored rows top..bottom and hands each to `sink` (row, y).
  template <typename Sink>
  void ForEachStoredRow(SInt32 top, SInt32 bottom, Sink&& sink) const;
  // Converts one stored row into the tile's row (and its alpha into the
  // opacity map row when one is given).
  void ConvertRow(const unsigned char* stored, unsigned char* dst, unsigned char* alpha) const;
  void ReadRows(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, unsigned char* alpha,
                SInt32 alphaRowBytes) const;

  // Writer.
  SInt32 WriteTags(std::vector<SInt32>& slots);
  void WriteTag(UInt16 tag, UInt16 type, UInt32 count, UInt32 value);
  void CashPromises(std::vector<SInt32>& slots);
  void HonourOffset(SInt32 position);
  void WriteTileWithOpacity(CTile& tile);
  void WriteChunkyRows(const unsigned char* rows, SInt32 stride, SInt32 top, SInt32 count);
  SInt64 WrittenRowLength() const;

  SInt32 mStripOffsetsEntry;
  SInt32 mStripByteCountsEntry;
  SInt32 mTileWidth;
  SInt32 mTileLength;
  double mXResolution;
  double mYResolution;
  LStream::Endian mEndian;
  SInt32 mResolutionUnit;
  SInt32 mCompression;
  SInt32 mPhotometric;
  SInt32 mPlanarConfig;
  std::vector<SInt32> mBitsPerSample;
  SInt32 mRowsPerStrip;
  std::vector<SInt64> mStripOffsets;
  std::vector<SInt64> mStripByteCounts;
  std::vector<SInt64> mTileOffsets;
  std::vector<SInt64> mTileByteCounts;
  SInt32 mPredictor;
  mutable std::unique_ptr<LZWEncodingState> mLZWEncodingState;
  // The LZW encoder's table: a slot's key and code side by side, so that a
  // probe that hits reads one place.
  struct LZWSlot {
    SInt32 key;
    SInt32 code;
  };
  mutable std::vector<LZWSlot> mLZWHash;
  // The LZW encoder's output of one call before it joins the caller's bytes.
  mutable std::vector<unsigned char> mLZWOut;
  SInt32 mAlphaCount;
  std::vector<unsigned char> mExtraSamples;
  SInt32 mClipPathCount;
  SInt32 mClipPathOffset;
  SInt32 mXClipPathUnits;
  SInt32 mYClipPathUnits;
  mutable std::unique_ptr<Inflater> mInflater;
  TIFFIT mTIFFIT;
  bool mOpacityMapAsAlpha;
  // Reader: the bits per sample the rows are stored in (first value).
  SInt32 mStoredBits;
  // Reader: 16-bit samples handed on as their high byte (modes the system
  // holds at 8 bits only).
  bool mNarrow16;
  // Reader: whether the file's 16-bit samples are in the processor's order.
  bool InHostOrder() const {
    return (mEndian == LStream::kBigEndian) == (std::endian::native == std::endian::big);
  }
  // A named clipping path of the file; the path is held by one reference.
  struct TIFFClippingPath {
    TIFFClippingPath(std::string name, CPath* path) : mPathName(std::move(name)), mPath(path) {}
    ~TIFFClippingPath() {
      if (mPath) mPath->Release();
    }
    TIFFClippingPath(const TIFFClippingPath&) = delete;
    TIFFClippingPath& operator=(const TIFFClippingPath&) = delete;
    std::string mPathName;
    CPath* mPath;
  };
  mutable std::vector<std::unique_ptr<TIFFClippingPath>> mClippingPaths;
  // Walks the ClipPath data (tag 343) to check it; keeps nothing of it.
  void ReadClippingPath();
  // The clipping paths of the Photoshop path resources.
  void LoadClippingPaths();
  // Reader: the window of the file read ahead, and where it starts.
  mutable std::vector<unsigned char> mReadAhead;
  mutable SInt64 mReadAheadStart = -1;
  mutable SInt64 mReadAheadLength = 0;
  // Reader: a strip decoded whole when the caller's rows cannot take it.
  mutable std::vector<unsigned char> mStripRows;
  // The strip whose decoded rows mStripRows holds; -1 when none.
  mutable SInt32 mCachedStrip = -1;
  // Reader of planar files: rows of each plane, and the strip row whose
  // decoded strips they hold (-1 when none).
  mutable std::vector<std::vector<unsigned char>> mPlaneRows;
  mutable SInt32 mPlanarStripRow = -1;
  // Writer: bytes of the current LZW strip flushed so far.
  std::vector<unsigned char> mScratch;
  // Writer: a planar band's rows made chunky.
  std::vector<unsigned char> mChunky;
  // Writer: strip bytes gathered for the end of the file, so that images
  // arriving a row at a time reach the file in large writes.
  std::vector<unsigned char> mPendingOut;
  void QueueOut(const unsigned char* data, SInt64 bytes);
  void FlushOut();
  SInt64 WrittenLength() const;
};
