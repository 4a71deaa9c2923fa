// CPagoraPicturePixelEngine: the full-resolution image of the picture in a
// host picture box, read as a pixel engine.  The host parses the picture's
// file itself: the engine asks the host's TIFF reader for the image's tags,
// describes itself from them and pulls scan lines from the reader as tiles
// are asked for, top to bottom.  Windows BMP pictures, which the host does
// not read, are opened with the module's own BMP reader (installed by the
// image-file layer through SetBMPEngineFactory) and served from it.
//
// Tiles are whole rows of the image and must be asked for in order, top to
// bottom, each once: the host delivers the scan lines sequentially.  A tile
// the host cannot deliver is filled as far as it can be (with mid-grey 0x80
// when the read fails) and GetTile then throws, so that no partial tile
// passes for the picture.
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CFileSpec;

class CPagoraPicturePixelEngine : public CPixelEngine {
public:
  // Answers of Initialise.
  enum {
    kNoError = 0,
    kNotAPictureBox = 1,
    kWrongFileType = 2,
    kBoxIsEmpty = 3,
    kImageIsMissing = 4,
    kNoPictureInfo = 5,
    kNoDiskFile = 6,
    kNotParseable = 7,
    kTIFFInfoFailed = 8,
    kNoImageWidth = 9,
    kNoImageHeight = 10,
    kNoBitsPerSample = 11,
    kNoSamplesPerPixel = 12,
    kYCCNotSupported = 13,
    kReadBeginFailed = 14,
    kTIFFITPlanarNotSupported = 15,
    kTransparencyMaskNotSupported = 16,
    kNoPhotometric = 17,
    kUnknownPhotometric = 18,
    kTIFFInfoProblem = 19,
    kPlanarConfigUnrecognised = 20,
    kNoReadableImage = 22,
    kUnknownError = 23
  };

  // The bytes of residual scan lines the engine keeps between tiles at most
  // (a picture whose lines are longer keeps one line).
  static constexpr SInt32 kResidualBufferBytes = 131072;

  // Makes a pixel engine over a BMP file, opened and described; null (or an
  // exception) when the file cannot be opened.
  typedef std::unique_ptr<CPixelEngine> (*BMPEngineFactory)(const CFileSpec& file);
  // The BMP reader; the image-file layer's CBMPImageFile is installed from
  // the start (DefaultBMPEngineFactory).  Null removes it: a BMP picture
  // then answers kNoReadableImage.
  static void SetBMPEngineFactory(BMPEngineFactory factory);
  static BMPEngineFactory DefaultBMPEngineFactory();
  static BMPEngineFactory GetBMPEngineFactory();

  // An empty engine; `eightBitCMYK` asks for 16-bit CMYK pictures to be read
  // at 8 bits per sample.
  explicit CPagoraPicturePixelEngine(bool eightBitCMYK);
  // Ends the host's reading when it was started; never throws.
  ~CPagoraPicturePixelEngine() override;
  CPagoraPicturePixelEngine(const CPagoraPicturePixelEngine&) = delete;
  CPagoraPicturePixelEngine& operator=(const CPagoraPicturePixelEngine&) = delete;

  // The pixels an inch of the picture's own points (at 100 %) that the
  // engine's user draws it with; 0 (the start) for the picture's own.  A
  // picture of a resolution a whole number of times higher is then read
  // with that many times fewer pixels each way (see DescribeFromTags).
  // Set before Initialise.
  void SetResolutionWanted(double pixelsPerInch) { mWantedResolution = pixelsPerInch > 0 ? pixelsPerInch : 0; }
  // How many times fewer pixels each way than the picture's own the engine
  // holds: 1 for the picture's own pixels.
  SInt32 Reduction() const { return mReduction; }
  // The most times fewer.
  static constexpr SInt32 kMostReduction = 64;

  // Describes the engine from the picture of a picture box and starts the
  // host's reader (or opens the BMP reader): 0 on success, else one of the
  // codes above.  The engine may be used only after 0.
  SInt32 Initialise(SInt32 box);
  // Describes the engine from the host's TIFF information of the picture of
  // `box` and starts the reader: 0 or an error code.
  SInt32 ReadImageTags(SInt32 box);
  // 7 (kNotParseable) when the four bytes of `type` read "PDF " in memory,
  // else 0.
  static SInt32 FileTypeIsParseable(UInt32 type);

  using CPixelEngine::GetTile;
  using CPixelEngine::GetTileCount;
  // Tiles are whole rows, at most one buffer of lines high (one row when
  // tiles are one line high).
  SInt32 GetTileCount() const override;
  // Fills the tile from the BMP reader or from the host's reader.
  void GetTile(CTile* tile) const override;
  // Pictures are read only: does nothing.
  void SetTileContent(CTile& tile) override;

  // What the engine found (for its callers and tests).
  SInt32 LineBytes() const { return mLineBytes; }
  SInt32 LinesPerBuffer() const { return mLinesPerBuffer; }
  SInt32 ResidualBufferSize() const { return mResidualBufferSize; }
  SInt32 ResidualScanLineCount() const { return mResidualScanLineCount; }
  bool OneLineTiles() const { return mOneLineTiles; }
  bool CMYK16To8() const { return mCMYK16to8; }
  bool IsTIFFIT() const { return mTIFFIT; }
  bool IsReading() const { return mReading; }
  bool HasBMPEngine() const { return mBMPEngine != nullptr; }
  // The plane of the picture's transparency: the first extra sample its
  // file marks as alpha (associated or unassociated) in a grey or RGB
  // picture; -1 when it has none.  Its tiles then carry that plane as
  // their opacity map too, their colour samples straight (associated alpha
  // divided out), and the plane stays one of the picture's channels.  An
  // extra sample of unspecified kind, and every extra channel of CMYK, is
  // a channel alone.
  SInt32 TransparencyPlane() const { return mTransparencyPlane; }
  bool TransparencyIsAssociated() const { return mAssociatedAlpha; }

private:
  // ReadImageTags once the host's TIFF information is open; ends it on
  // failure.  With `mayReduce`, a picture of a higher resolution than
  // wanted is asked of the host with fewer pixels.
  SInt32 DescribeFromTags(SInt32 box, bool mayReduce);
  // Ends the host's reading when it was started.
  void EndReading();
  // Copies delivered line `index` of the tile's lines into the tile.
  void PlaceLine(CTile* tile, SInt32 index, const unsigned char* line) const;
  // Gives a filled tile the picture's transparency as its opacity map and
  // straight colour samples.
  void ApplyTransparency(CTile* tile) const;

  std::unique_ptr<CPixelEngine> mBMPEngine;
  // Lines delivered beyond the rows of the tile being filled, waiting in
  // order from mResidualFirst.
  mutable std::unique_ptr<unsigned char[]> mResidualScanLineBuffer;
  mutable SInt32 mResidualScanLineCount;
  mutable SInt32 mResidualFirst;
  SInt32 mResidualBufferSize;
  SInt32 mLinesPerBuffer;
  SInt32 mLineBytes;
  // Lines of one row: 1 for interleaved pictures, the number of samples for
  // planar ones (their rows come one line per sample).
  SInt32 mLinesPerRow;
  // The next image row the host's lines belong to, and whether lines were
  // lost (delivered with no room to keep them), which puts later tiles out
  // of step with the picture.
  mutable SInt32 mNextRow;
  mutable bool mLinesLost;
  bool mTIFFIT;
  SInt32 mTransparencyPlane = -1;
  double mWantedResolution = 0;
  SInt32 mReduction = 1;
  bool mAssociatedAlpha = false;
  bool mReading;
  bool mOneLineTiles;
  bool mCMYK16to8;
  bool mEightBitCMYK;
};
