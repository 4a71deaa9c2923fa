// Encapsulated PostScript files as image files.  The reader never runs
// PostScript: it scans the document-structuring comments and the comments
// that Photoshop, Illustrator and the EPSI and DOS EPS conventions put into
// the file, and turns them into a pixel description, a colour transform,
// Photoshop image resources with clipping paths, document lists and
// previews.  CPSEPSFImageFile (a subclass) reads the raster data that
// follows Photoshop's "%ImageData:" cue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/CImageFile.h"
#include "toolbox/MacTypes.h"

class CPath;
class CEncapsulatedPixelEngine;
class CTIFFImageFile;

// Colour mode of the "%ImageData:" cue.
enum TEPSColourMode : SInt32 { kEPSBitmapOrGrey = 1, kEPSLab = 2, kEPSRGB = 3, kEPSCMYK = 4 };

namespace HashFunc {
// The keyword hash: h := (h << 4) + c over signed chars, folding the top
// four bits back in, all in 32 bits.
SInt32 hash(const char* text, SInt32 length);
}  // namespace HashFunc

namespace epsfnamespace {
// Splits text into at most maxCount runs of non-space characters (each cut
// to its first 80 characters) and stores each run's hash; answers the count.
SInt32 TokeniseBuffer(SInt32* hashes, SInt32 maxCount, const char* text, SInt32 length);
}  // namespace epsfnamespace

// What the header scan has learnt so far.
class EPSHeaderState {
public:
  enum Phase : SInt32 {
    kComments = 1,
    kResourceData = 2,
    kImageDataCue = 3,
    kDataStartLabel = 4,
    kICCProfileData = 5,
    kFinishedAtPreview = 6,
    kFinishedAtProlog = 7,
    kFinishedAtLabel = 8
  };

  bool HeaderFound() const { return mHeaderFound; }
  void SetHeaderFound(bool on) { mHeaderFound = on; }
  bool IsAdobeEPSF() const { return mAdobe; }
  void SetIsAdobeEPSF(bool on) { mAdobe = on; }
  bool IsPhotoShopEPSF() const { return mPhotoshop; }
  void SetIsPhotoShopEPSF(bool on) { mPhotoshop = on; }
  SInt32 GetVersion() const { return mVersion; }
  void SetVersion(SInt32 v) { mVersion = v; }
  SInt32 GetPhase() const { return mPhase; }
  void SetPhase(SInt32 p) { mPhase = p; }
  SInt32 GetPSResourceMarker() const { return mResourceMarker; }
  SInt32 IncrementPhotoshopResourceMarker() { return mResourceMarker++; }
  void ResetPSResourceMarker() { mResourceMarker = 0; }
  SInt32 GetHexFileOffset() const { return mHexFileOffset; }
  void SetHexFileOffset(SInt32 o) { mHexFileOffset = o; }

  // What a cue may state: sides of 1 to kMaxSide pixels, depth 1 or 8, at
  // most kMaxPadChannels pad channels, a block size of at least 1 (the
  // cue's parser refuses anything else).
  static constexpr SInt32 kMaxSide = 1000000;
  static constexpr SInt32 kMaxPadChannels = 56;
  // Takes the seven numbers of a cue: columns, rows, depth, mode, pad
  // channels, block size, encoding.
  void Reset(const SInt32 numbers[7]);
  bool HasCue() const { return mHasCue; }

  // The box's sides, held within 32 bits whatever the corners are.
  SInt32 BoundingBoxWidth() const { return Side(mBoundingBox[0], mBoundingBox[2]); }
  SInt32 BoundingBoxHeight() const { return Side(mBoundingBox[1], mBoundingBox[3]); }
  static SInt32 Side(SInt32 from, SInt32 to) {
    const SInt64 d = SInt64(to) - SInt64(from);
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : SInt32(d);
  }

  SInt32 mWidth = 0, mHeight = 0, mDepth = 0, mPadChannels = 0, mBlockSize = 0, mChannelCount = 0;
  SInt32 mMode = 0;
  SInt32 mDataEncoding = 1;
  SInt32 mBoundingBox[4] = {0, 0, 0, 0};  // left, bottom, right, top
  float mHiResBoundingBox[4] = {0, 0, 0, 0};
  float mCropBox[4] = {0, 0, 0, 0};
  float mCropMarksBox[4] = {0, 0, 0, 0};
  SInt32 mPages = 0;
  SInt32 mLanguageLevel = -1;
  std::string mFor;
  // The label line ended in a carriage return (data then starts after a
  // line feed that follows it).
  bool mLabelEndedInCR = false;

private:
  bool mHeaderFound = false;
  bool mAdobe = false;
  bool mPhotoshop = false;
  bool mHasCue = false;
  SInt32 mVersion = 0;
  SInt32 mPhase = kComments;
  SInt32 mResourceMarker = 0;
  SInt32 mHexFileOffset = -1;
};

class CEPSFImageFile : public CImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  // The document lists, one per list comment.
  enum ListKind : SInt32 {
    kFonts, kNeededFonts, kSuppliedFonts, kNeededFeatures, kSuppliedFeatures, kNeededResources,
    kSuppliedResources, kCustomColors, kNeededFiles, kSuppliedFiles, kProcSets, kNeededProcSets,
    kSuppliedProcSets, kListCount
  };
  // Preview kinds.
  enum : SInt32 { kNoPreview = 0, kAI7Preview = 1, kEPSIPreview = 2, kTIFFPreview = 3, kDefaultThumbnail = 4 };
  // Read sizes of the header scan and the bytes kept of one comment.
  static constexpr SInt32 kChunkSize = 8192;
  static constexpr SInt32 kKeywordBuffer = 126;
  static constexpr SInt32 kCommentText = 120;
  static constexpr SInt32 kLabelSize = 32;

  explicit CEPSFImageFile(const CFileSpec& spec);
  ~CEPSFImageFile() override;
  CEPSFImageFile(const CEPSFImageFile&) = delete;
  CEPSFImageFile& operator=(const CEPSFImageFile&) = delete;

  // The header scan.  Throws CLoggingException ("ReadHeader") for a file
  // that is not EPS ("This is not an EPS file"), an unknown cue mode ("No
  // matching mode in thie EPSF file for image engine"), a bad resource block
  // ("bad resource"), a Photoshop cue whose data start was never found, and
  // the scan's own refusals.
  void ReadHeader(SPixelInfo& info) override;
  void WriteHeader() override {}
  void WriteTrailer() override {}
  // The base reader has no raster: rows read as zero bytes.
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
  void WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) override {}

  // Clipping paths gathered from the TIFF preview or the path resources.
  CPath* GetClippingPath(SInt32 index) const override;
  SInt32 GetClippingPathCount() const override { return SInt32(mClippingPaths.size()); }
  void GetNameOfCurrentClippingPath(std::string& name) const override { name.clear(); }
  void SetClippingPathName(SInt32, std::string&) override {}
  SInt32 GetClippingPathName(SInt32 index, std::string& name) const override;
  CPath* ReleaseClippingPath(SInt32 index) const override;

  bool IsPhotoshopEPSF() const;
  static bool IsPhotoshopEPSF(const CFileSpec& spec);
  SInt32 GetVersion() const;
  void GetBoundingBox(CRect& box) const;
  void GetCropBox(CRect& box) const;
  void GetCropMarksBox(CRect& box) const;
  const EPSHeaderState* GetHeaderState() const { return mEPSHeaderState.get(); }

  SInt32 GetStateWidth() const;
  SInt32 GetStateDepth() const;
  SInt32 GetStateMode() const;
  SInt32 GetStateChannelCount() const;
  SInt32 GetStatePadChannels() const;
  SInt32 GetBlockSize() const;
  SInt32 GetDataEncoding() const;
  SInt32 GetStateHexFileOffset() const;
  void SetStateHexFileOffset(SInt32 offset) const;
  SInt32 GetDatabaseOffset() const { return mDatabaseOffset; }
  SInt32 GetLengthOfBinaryData() const { return mLengthOfBinaryData; }
  const std::string& GetTitle() const { return mTitle; }
  const std::string& GetCreationDate() const { return mCreationDate; }
  const std::string& GetICCProfileBytes() const { return mICCProfile; }
  const std::string& GetDataStartSignal() const { return mDataStartSignal; }

  void GetIndexedFont(SInt32 i, std::string& s) const { GetIndexed(kFonts, i, s); }
  void GetIndexedNeededFont(SInt32 i, std::string& s) const { GetIndexed(kNeededFonts, i, s); }
  void GetIndexedSuppliedFont(SInt32 i, std::string& s) const { GetIndexed(kSuppliedFonts, i, s); }
  void GetIndexedNeededFeature(SInt32 i, std::string& s) const { GetIndexed(kNeededFeatures, i, s); }
  void GetIndexedSuppliedFeature(SInt32 i, std::string& s) const { GetIndexed(kSuppliedFeatures, i, s); }
  void GetIndexedNeededResource(SInt32 i, std::string& s) const { GetIndexed(kNeededResources, i, s); }
  void GetIndexedSuppliedResource(SInt32 i, std::string& s) const { GetIndexed(kSuppliedResources, i, s); }
  void GetIndexedCustomColor(SInt32 i, std::string& s) const { GetIndexed(kCustomColors, i, s); }
  void GetIndexedNeededFile(SInt32 i, std::string& s) const { GetIndexed(kNeededFiles, i, s); }
  void GetIndexedSuppliedFile(SInt32 i, std::string& s) const { GetIndexed(kSuppliedFiles, i, s); }
  void GetIndexedProcSet(SInt32 i, std::string& s) const { GetIndexed(kProcSets, i, s); }
  void GetIndexedNeededProcSet(SInt32 i, std::string& s) const { GetIndexed(kNeededProcSets, i, s); }
  void GetIndexedSuppliedProcSet(SInt32 i, std::string& s) const { GetIndexed(kSuppliedProcSets, i, s); }
  SInt32 GetListSize(ListKind kind) const { return SInt32(mLists[kind].size()); }

  // The PostScript section appended to text: 0, or 2 (a read failed) or 10.
  SInt32 GetPostScriptData(std::string& text);

  // ---- Previews ----
  bool HasTIFFPreview() const { return mTIFFPreviewResolution != -1; }
  double GetTIFFPreviewResolution() const { return mTIFFPreviewResolution; }
  SInt32 GetPreviewKind() const { return mPreviewKind; }
  // The preview engine kept by the scan (null when none); the file owns it.
  CPixelEngine* GetPreviewEngine() const { return mPreviewEngine.get(); }
  const std::string& GetIllustratorThumbnailBytes() const { return mIllustrator7Thumbnail; }
  // A thumbnail of hsize x vsize: 0 and the engine in out, or an error code
  // (6 and 7 for sizes below 1).  Previews are tried in turn: the TIFF
  // preview, the file's own preview picture, a rendering of the PostScript.
  SInt32 GetThumbnail(SInt32 hsize, SInt32 vsize, CEncapsulatedPixelEngine** out);

  // ---- High-resolution preview ----
  static bool CanBuildHiResPreview();
  // The first page of the PostScript rendered at one pixel per point, as an
  // RGB engine with alpha (the caller owns it); null on any failure.
  CPixelEngine* BuildHiResPreview(PixelMode mode);

protected:
  // Builds the pixel description; the raster subclass refines it.
  void ReadTIFFPreview(SInt32 offset, SInt32 length);
  void BuildHexEncodingBinary();
  void ReadLineInterleavedHexTile(CTile* tile) const;

  std::unique_ptr<EPSHeaderState> mEPSHeaderState;
  SInt32 mDatabaseOffset;
  std::string mICCProfile;
  std::string mDataStartSignal;
  std::string mTitle;
  std::string mCreationDate;
  SInt32 mPreviewKind;
  std::unique_ptr<CPixelEngine> mPreviewEngine;
  CFileSpec mPreviewFile;
  bool mDeletePreviewFile;
  double mTIFFPreviewResolution;
  mutable std::vector<CPath*> mClippingPaths;
  SInt32 mLengthOfBinaryData;
  std::vector<unsigned char> mPhotoShopResource;
  SInt32 mPhotoShopResourceCount;
  std::string mIllustrator7Thumbnail;
  std::string mHexTempPath;
  std::FILE* mHexTempFile;
  SInt32 mPSOffset;
  SInt32 mPSLength;
  bool mThumbnailOnly;
  bool mParseHeader;
  bool mTIFFPathsTaken;
  std::vector<std::string> mLists[kListCount];
  SInt32 mCurrentList;
  std::map<SInt32, SInt32> mKeywords;
  // The label of the last cue in full (empty when it had none, or no
  // closing quote), and whether the scan stopped inside a line longer than
  // a chunk (the next chunk then starts in the middle of that line).
  std::string mCueLabel;
  bool mLineGoesOn = false;
  // End of the chunk being scanned (for the handlers that read on).
  const unsigned char* mChunkEnd = nullptr;
  // The chunk being scanned: its first byte and that byte's file offset.
  const unsigned char* mChunkStart = nullptr;
  SInt32 mChunkPosition = 0;

private:
  friend struct EPSConversionCallbacks;
  // The tag every converter callback checks on its info pointer.
  static constexpr UInt32 kCallbackTag = 0x45505346;  // 'EPSF'
  UInt32 mCallbackTag = kCallbackTag;
  std::string mHiResTempPath;
  std::FILE* mHiResTempFile = nullptr;
  bool ParseHeaderChunk(SPixelInfo& info, const unsigned char*& cursor, SInt32& length, bool lastChunk);
  void GetDCSComment(const unsigned char*& cursor, const unsigned char* end, SInt32 hash);
  void ParseImageDataCue(const char* text, SInt32 length);
  // Whether the scan looks for the line that starts the data: a cue was
  // read and no "BeginBinary" comment has come since.
  bool AwaitingDataStartLine() const;
  // Whether the line (its end excluded) holds the cue's label alone, blanks
  // around it aside.
  bool IsDataStartLine(const unsigned char* line, const unsigned char* lineEnd) const;
  void UpdateLengthOfBinaryData(const char* text);
  void MatchDataStartLabel(const char* line, SInt32 length);
  void ReadPShopResourceScanline(const char* line, SInt32 length);
  void ReadICCScanline(const char* line, SInt32 length);
  void BeginPreview(const char* text, const unsigned char*& cursor, const unsigned char* end);
  void GatherAI7Thumbnail(const char* text, const unsigned char*& cursor, const unsigned char* end);
  void ConvertAI7Thumbnail(SInt32 width, SInt32 height, SInt32 boxWidth, SInt32 boxHeight, SInt32 depth);
  void DocumentList(ListKind kind, const char* text);
  void GetIndexed(ListKind kind, SInt32 index, std::string& s) const;
  void SetPixelDescription(SPixelInfo& info);
  // Whether an "ImageData" cue comes in the comment lines that follow
  // `from` (a position in the chunk being scanned), before the first line
  // of PostScript: where a file that does not name the image editor as its
  // creator describes its raster after the comments that end other files'
  // headers.
  bool RasterCueFollows(const unsigned char* from) const;
  // Takes the bounding box from the trailer's comment, when it gives four numbers.
  void ReadTrailerBoundingBox();
  void WalkPhotoshopResources();
  void ReadClippingPathResources();
  void DropPreviewEngine();
};
