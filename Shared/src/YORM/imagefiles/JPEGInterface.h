// The JPEG codec bridge: a reference-counted object behind IJPEGInterface
// that reads a JPEG header (the marker scanner of CJPEGInterface) and codes
// rows through libjpeg (PublicJPEGInterface).  libjpeg is reached through a
// few plain functions over two context records whose error handler records
// libjpeg's error and leaves the failing libjpeg call (setjmp/longjmp in
// each plain function), so that a libjpeg error never ends the process and
// is always reported by the function that met it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/CFileSpec.h"
#include "foundation/TUnknown.h"
#include "pixels/CPixelInfo.h"
#include "toolbox/MacTypes.h"

class LStream;
class LHandleStream;
struct JPEGCompressionContext;
struct JPEGDecompressionContext;

// Answers of the plain functions beside 0 (done).
enum : int {
  kJPEGLibraryError = 1,       // libjpeg reported an error (code in the context)
  kJPEGBadColourType = 2,      // start: an unknown colour type / header: not an image
  kJPEGNoMoreRows = 3,         // more rows asked for than the image has
  kJPEGCorruptData = 4,        // libjpeg warned of corrupt data while decoding
  kJPEGFileWriteError = 5,     // encoding: a write to the file failed (error number given back)
  kJPEGNoFile = -998,          // start of decoding without a file
  kJPEGTablesOnly = -1000      // the data holds tables and no image
};

// The plain functions over libjpeg.  Decoding:
//   jpegstartdecompress reads the header from `file` and starts decoding;
//   on success *out holds the new context, otherwise *out is null.
int jpegstartdecompress(std::FILE* file, JPEGDecompressionContext** out);
//   jpegreadlines decodes the next `count` rows, row k at rows + k * rowBytes
//   (each row needs output width x components bytes).
int jpegreadlines(JPEGDecompressionContext* context, char* rows, SInt32 rowBytes, SInt32 count);
//   jpegenddecompress finishes (or abandons, when rows are left) decoding,
//   frees the context and answers whether libjpeg reported an error.
int jpegenddecompress(JPEGDecompressionContext* context);
// Encoding (colour type 0 grey, 1 RGB, 2 CMYK; quality 0 to 1).  Where a
// write to the file fails, the functions answer kJPEGFileWriteError and put
// the system's error number of the write in *writeErrno (when given).
int jpegstartcompress(JPEGCompressionContext** out, std::FILE* file, SInt32 width, SInt32 height, char colourType,
                      double resolution, double quality, const char* app13Data, SInt32 app13Length,
                      const void* iccData, SInt32 iccLength, int* writeErrno = nullptr);
//   rows go to libjpeg in batches of at most 64
int jpegwritelines(JPEGCompressionContext* context, const void* rows, SInt32 rowBytes, SInt32 count,
                   int* writeErrno = nullptr);
int jpegendcompress(JPEGCompressionContext* context, int* writeErrno = nullptr);
// The libjpeg message code recorded in a context (0 when none).
SInt32 jpegdecompresserror(const JPEGDecompressionContext* context);
// For the tests: called with the size of every batch jpegwritelines hands
// to libjpeg (null: none).
void SetJPEGBatchObserver(void (*observer)(SInt32 rows));

// The largest ICC profile that fits in the 255 APP2 chunks a JPEG can hold.
constexpr SInt64 kMaxJPEGProfileBytes = SInt64(255) * 65519;

class IJPEGInterface : public IUnknown {
public:
  virtual void ReadHeader(SPixelInfo& info) = 0;
  virtual void WriteHeader() = 0;
  virtual void WriteTrailer() = 0;
  virtual void ReadLines(char* rows, SInt32 rowBytes, SInt32 top, SInt32 bottom) const = 0;
  virtual void WriteLines(const char* rows, SInt32 rowBytes, SInt32 top, SInt32 bottom) const = 0;
  virtual ~IJPEGInterface() = default;
};

class CJPEGInterface : public TUnknown<IJPEGInterface> {
public:
  // A writing bridge for an image of `info` written to the file at `path`.
  CJPEGInterface(const SPixelInfo& info, const char* path);
  // A reading bridge over a stream.
  explicit CJPEGInterface(LStream* stream);
  ~CJPEGInterface() override;

  // Prepares decoding, then scans the markers up to the start of scan into
  // info: the frame's size and components, the JFIF resolution and the ICC
  // profile of the APP2 chunks.  A stream that ends before the start of
  // scan throws the stream's exception; a frame that is neither baseline
  // nor extended nor progressive, a marker shorter than its length field and
  // a component count other than 1, 3 and 4 are refused.
  void ReadHeader(SPixelInfo& info) override;

  // The profile gathered from the APP2 chunks (empty when none).
  const std::string& GetCollectedProfile() const { return mICCProfile; }

protected:
  virtual void PrivateReadHeader() {}
  virtual void ReadAPP2Marker(const unsigned char* data, SInt32 length);
  virtual void ReadAPP0Marker(SPixelInfo& info, const unsigned char* data, SInt32 length);
  virtual void ReadDimensions(SPixelInfo& info, const unsigned char* data, SInt32 length);
  // One marker segment: the answer of the header scan for its code.
  SInt32 ReadBlock(SPixelInfo& info, SInt32 length, unsigned char code);

  LStream* mJPEGStream;
  std::string mFilePath;
  SPixelInfo mHeaderInfo;
  std::string mICCProfile;
  bool mHaveFrame;
};

class PublicJPEGInterface : public CJPEGInterface {
public:
  PublicJPEGInterface(const SPixelInfo& info, const char* path, double quality);
  explicit PublicJPEGInterface(LStream* stream);
  ~PublicJPEGInterface() override;

  void ReadHeader(SPixelInfo& info) override;
  void WriteHeader() override;
  // Finishes the compression and closes the file; throws when libjpeg or
  // the file reported an error, so that an incomplete file is never taken
  // for a written one.
  void WriteTrailer() override;
  void ReadLines(char* rows, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void WriteLines(const char* rows, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;

  void SetPSMarkerData(const char* data, SInt32 length);
  void SetICCData(const unsigned char* data, SInt32 length);
  // The next row the decoder delivers.
  SInt32 NextRow() const { return mNextRow; }

protected:
  // Copies the stream into a private temporary file and starts decoding it.
  void PrivateReadHeader() override;

private:
  void WriteInterleaved(const unsigned char* rows, SInt32 rowBytes, SInt32 count, SInt32 k) const;
  // Hands rows to libjpeg; a failed write of the file throws its cause.
  void WriteRows(const void* rows, SInt32 rowBytes, SInt32 count) const;
  [[noreturn]] static void ThrowWriteFailure(int writeErrno);
  void RemoveTempFile();

  CFileSpec mTempFileSpec;
  std::FILE* mStdioFile;
  std::string mTempFilePath;
  double mJPEGQuality;
  std::string mICCData;
  std::string mPSMarkerData;
  mutable JPEGDecompressionContext* mDecompressContext;
  mutable JPEGCompressionContext* mCompressContext;
  mutable SInt32 mNextRow;
};

// Factories: the bridge has one reference, which the caller releases.
IJPEGInterface* CreateCompressionBridge(const SPixelInfo& info, const char* path, const char* psData,
                                        SInt32 psLength, const unsigned char* iccData, SInt32 iccLength,
                                        double quality);
IJPEGInterface* CreateDecompressionBridge(LStream& stream);
