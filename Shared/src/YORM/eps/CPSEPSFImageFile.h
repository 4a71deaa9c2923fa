// EPS and DCS files carrying raster data in the Photoshop manner: a
// "%ImageData:" cue in the header, then the pixels in binary, hex, ASCII85
// or JPEG-in-ASCII85 form.  The detection tests that the module core runs
// on picture files live here too.
#pragma once

#include <memory>
#include <string>

#include "eps/CEPSFImageFile.h"
#include "eps/CImagePreviewCache.h"
#include "eps/PSDataCoders.h"
#include "foundation/LFileStream.h"
#include "foundation/TInterfacePtr.h"
#include "toolbox/Resources.h"

class CJPEGImageFile;

class CPSEPSFImageFile : public CEPSFImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  explicit CPSEPSFImageFile(const CFileSpec& spec);
  ~CPSEPSFImageFile() override;

  // ---- Detection (never throw for the file forms) ----
  // At least 4 bytes beginning "%!PS" or the DOS EPS signature; the
  // stream's position is kept.
  static bool IsEPSFFile(LStream& stream);
  static bool IsEPSFFile(const CFileSpec& spec);
  // Samples the file for a "%ImageData" comment after its "%!PS": 0 with
  // the flag set as found, or 2 (no memory), 4 (nothing read), 5 (no
  // "%!PS" in the first 2,046 bytes), 6 (the file cannot be opened).
  static SInt32 IsEPSFRasterFile(const CFileSpec& spec, bool& isRaster);
  // The "%ImageData:" cue's kind: 0 none, 1 one bit per sample, 2 one
  // channel, 6 Lab, 4 RGB, 5 CMYK.
  static SInt32 GetEPSFContentType(LStream& stream);
  static SInt32 GetEPSFContentType(const CFileSpec& spec);

  // Refuses (CLoggingException) a file whose header describes no raster it
  // can read, or whose hex data hold fewer bytes than its cue promises.
  void ReadHeader(SPixelInfo& info) override;
  void GetTile(CTile* tile) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;

  SInt32 GetDataEncoding() const { return mDataEncoding; }
  void SetDataEncoding(TDataEncoding encoding) { mDataEncoding = encoding; }
  double GetOutputXResolution() const { return mOutputXResolution == -1 ? dpi() : mOutputXResolution; }
  double GetOutputYResolution() const { return mOutputYResolution == -1 ? dpi() : mOutputYResolution; }
  void SetOutputXResolution(double r);
  void SetOutputYResolution(double r);
  void SetPreferences(LStream& in) override;
  void GetPreferences(LStream& out) override;

  // ---- Writing (through CImageFile::Create) ----
  // Grey, RGB and CMYK images of 8 bits per sample with planar pixels, in
  // binary or hex data; anything else is refused here (CLoggingException
  // "WriteHeader"), so that every file written images what it holds.
  void WriteHeader() override;
  void WriteTrailer() override;
  // Planar rows: plane p of row y at buffer + (p x (bottom - top) + y - top) x rowBytes.
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  void WriteLines(char*, SInt32, SInt32, SInt32) override;
  void SetProducer(const std::string& producer) { mProducer = producer; }
  void SetCreationDate(const std::string& date) { mCreationDateText = date; }
  const std::string& GetProducer() const { return mProducer; }
  const std::string& GetCreationDate() const { return mCreationDateText; }
  // Write a grey pad channel after the colour channels (on by default).
  void SetPadFlag(bool on) { mPadFlag = on ? 1 : 0; }
  static const char* GetEncodingString(SInt32 encoding);
  // Previews built while the rows are written.  A PC preview (kinds 32 and
  // 64) sends the PostScript to a temporary file, so that the DOS EPS
  // header and the TIFF can come first; a Mac preview (kinds 1 to 4) goes
  // into the file's resource fork with the Finder's icons and preview note,
  // and gives the file the custom-icon flag.
  void SetPreviewType(TPreviewType type);
  TPreviewType GetPreviewType() const { return mPreviewType; }
  SInt32 GetPCPreviewType() const { return mPreviewType & 0xF0; }
  bool GetBuildPreviewInline() const { return mBuildPreviewInline; }
  void SetBuildPreviewInline(bool on) { mBuildPreviewInline = on; }
  const CImagePreviewCache* GetPreviewCache() const { return mPreviewCache.get(); }
  CImagePreviewCache* GetPreviewCache() { return mPreviewCache.get(); }
  // Fills an empty creation date and producer and gives the file the
  // Finder type 'EPSF' and creator '8BIM'.
  void PostInitCheck();
  // ICC profile written as the header's profile comment (a copy is kept).
  void SetICCProfile(const void* bytes, SInt32 size);
  // XMP packet written as the header's metadata block.
  void SetMetadata(const std::string& packet) { mMetadata = packet; }
  // Writes the metadata block of `packet` wrapped in the pdfmarks that
  // make it the document's metadata stream when the file is distilled;
  // the trailer attaches it to the image.  Only while the file is written.
  void WriteXMLSlug(const std::string& packet);
  // Closes and deletes the temporary PostScript file; never throws.
  void DeleteTemporaryFile();
  // The previews of the cache: a Mac preview opens the file's resource
  // fork (made when missing), stores 'PICT' 256, the icons and the preview
  // note (EmbedMacPreviews) and sets the custom-icon flag; a PC preview
  // goes into the data fork.  0, or the first failure's code.
  SInt32 WritePreviewResources(ColorTransform* transform);
  // The icons 'icl8' and 'ICN#' -16455 of the resource file's 'PICT' 256 and
  // the preview note 'pnot' 0 naming it; rfNumErr for no file, resNotFound
  // without the picture.
  SInt32 EmbedMacPreviews(ResFileRefNum resourceFile);

protected:
  // Hooks of the writer.  The bounding box may be computed from another
  // size; custom-colour lines (the text after "%%CMYKCustomColor: " and
  // "%%RGBCustomColor: ", counted) may be supplied; the plate's bits per
  // sample and block size.
  virtual void UpdateHeaderBoundingWidth(SInt32& width, SInt32& height);
  virtual void WriteCustomColors(SInt32& cmykCount, std::string& cmykColours, SInt32& rgbCount,
                                 std::string& rgbColours);
  virtual void GatherPlates();
  virtual void WritePlateInfo(SInt32& bitsPerSample, SInt32& blockSize);
  virtual void WritePreview();
  virtual void EndHeader();
  virtual void WriteICCProfile();
  virtual void WriteResources();
  virtual void CloseEPSEnvironment();
  virtual void CloseImageDictionary();
  virtual void CloseImageEnvironment();
  void WriteMetadataString(const std::string& packet);
  void OpenPDFMarkNamespace();
  void EndBinary();
  LStream* OutputStream() const { return mOutputStream ? mOutputStream : mStream; }

protected:
  void ReadToPlanarTile(CTile* tile) const;
  void ReadGreyscaleBlocks(CTile* tile) const;
  void ReadBitmapBlocks(CTile* tile) const;
  void ReadLineInterleavedBlocks(CTile* tile) const;
  void ReadJPEGEncodedHeader() const;
  void ReadJPEGEncodedTile(CTile* tile) const;
  void EnsureASCII85Decoder() const;
  void CheckHexDataComplete() const;

  SInt32 mDataEncoding;
  mutable std::unique_ptr<CJPEGImageFile> mJPEGImageFile;
  mutable std::string mJPEGBytes;
  mutable CASCII85Decoder* mASCII85Decoder;
  double mOutputXResolution;
  double mOutputYResolution;
  // The pixel description came from the "%ImageData:" cue.
  bool mRasterDescribed;

  // Writer state.
  void WriteText(const std::string& text);
  void WriteHexComment(const std::string& bytes);
  IPSDataWriter* mPSDataWriter = nullptr;
  // Where the PostScript goes: the file's own stream (null) or the
  // temporary stream while a PC preview is pending.
  LStream* mOutputStream = nullptr;
  std::unique_ptr<LFileStream> mTemporaryStream;
  std::string mProducer;
  std::string mCreationDateText;
  std::string mICCProfileToWrite;
  std::string mMetadata;
  SInt32 mBlockSizeWritten = -1;
  SInt32 mPadFlag = 1;
  SInt32 mBinaryPromise = -1;
  SInt32 mWriterState = 0;
  // Where the temporary stream's bytes begin in the file once gathered.
  SInt32 mGatheredAt = 0;
  TPreviewType mPreviewType = 0;
  bool mBuildPreviewInline = true;
  bool mWriting = false;
  std::unique_ptr<CImagePreviewCache> mPreviewCache;
};
