// Moving pixel data between raster EPS files and memory.
//
// The data writers put pixel bytes into PostScript text in one encoding
// (binary as they are, hexadecimal in lines of 64 digits; the two JPEG
// encodings are placeholders that write nothing).  The ASCII85 decoders take
// ASCII85 text back to bytes: CASCII85Decoder decodes a whole data section
// once into an anonymous temporary file and serves tiles from it;
// DecodeAscii85 appends the bytes of a text to a string.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/IUnknown.h"
#include "foundation/TUnknown.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class LStream;
class CTile;

// How raster data is written after the "%ImageData:" cue.
enum TDataEncoding : SInt32 {
  kBinaryEncoding = 1,
  kHexEncoding = 2,
  kASCII85JPEGEncoding = 5,
  kJPEGEncoding = 6,
  kASCII85Encoding = 7
};

class IPSDataWriter : public IUnknown {
public:
  virtual UInt32 BytesWritten() const = 0;
  virtual void WriteData(const char* data, UInt32 count) = 0;
  virtual ~IPSDataWriter() = default;
};

class CPSDataWriter : public TUnknown<IPSDataWriter> {
public:
  CPSDataWriter(LStream* stream, PixelMode mode, bool flag);
  UInt32 BytesWritten() const override { return mBytesWritten; }
  UInt32 TotalWritten() const { return mTotalWritten; }

protected:
  PixelMode mMode;
  LStream* mStream;  // not owned
  UInt32 mBytesWritten;
  UInt32 mTotalWritten;
  bool mFlag;
};

class BinaryPSDataWriter : public CPSDataWriter {
public:
  using CPSDataWriter::CPSDataWriter;
  void WriteData(const char* data, UInt32 count) override;
};

// Two upper-case digits a byte, a line feed after every 64th digit the
// writer has written (the line position carries over between calls).
class HexPSDataWriter : public CPSDataWriter {
public:
  using CPSDataWriter::CPSDataWriter;
  void WriteData(const char* data, UInt32 count) override;

private:
  void Flush(const char* digits, UInt32 count);
  UInt32 mLinePosition = 0;
};

class ASCII85JPEGEncodingWriter : public CPSDataWriter {
public:
  using CPSDataWriter::CPSDataWriter;
  void WriteData(const char*, UInt32) override {}
};

class JPEGDataWriter : public CPSDataWriter {
public:
  using CPSDataWriter::CPSDataWriter;
  void WriteData(const char* data, UInt32 count) override;
};

// A new writer (reference count 1, the caller's) for encodings 1, 2, 5 and
// 6; null for any other encoding.
IPSDataWriter* CreateEncoder(TDataEncoding encoding, LStream* out, PixelMode mode, bool flag);

// The ASCII85 group rules as a byte-at-a-time machine: "!" to "u" are
// digits, five make four bytes; "z" at a group start is four zero bytes;
// "z" inside a group or "~" ends the data ("~" completes a final group of 2
// to 4 digits); every other byte is skipped.
class Ascii85Machine {
public:
  // Feeds one byte; the bytes it completes go to out (at most 4), their
  // number to produced.  Answers false once the data has ended.
  bool Feed(unsigned char c, unsigned char out[4], SInt32& produced);
  bool Ended() const { return mEnded; }

private:
  UInt32 mValue = 0;
  SInt32 mDigits = 0;
  bool mEnded = false;
};

// Decodes length bytes of ASCII85 text and appends the bytes to out.
void DecodeAscii85(std::string& out, const unsigned char* text, SInt32 length);

class CASCII85Decoder : public TUnknown<IUnknown> {
public:
  CASCII85Decoder();
  ~CASCII85Decoder() override;
  CASCII85Decoder(const CASCII85Decoder&) = delete;
  CASCII85Decoder& operator=(const CASCII85Decoder&) = delete;

  // Decodes the text from dataOffset to the end of the stream into the
  // temporary file and records the row geometry: a row is channels x
  // blockSize bytes (height and depth are not used).
  void Init(LStream* stream, SInt32 dataOffset, SInt32 width, SInt32 height, SInt32 channels, SInt32 depth,
            SInt32 blockSize);
  // Rows of the tile from the decoded data, plane p from byte p x block
  // size of the row; rows beyond the decoded data are zero.
  void GetTile(CTile* tile) const;
  // Rows of pixel-interleaved data (block size 1): sample p of pixel x at
  // byte x x channels + p of the row; planes first to last of each pixel go
  // to buffer + (y - top) x rowBytes + x x colBytes + (p - first).
  void ReadInterleavedRows(char* buffer, SInt32 rowBytes, SInt32 colBytes, SInt32 top, SInt32 bottom,
                           SInt32 firstPlane, SInt32 lastPlane) const;
  SInt64 GetDecodedLength() const { return mDecodedLength; }
  bool HasFile() const { return mFile != nullptr; }

private:
  // Reads count bytes at offset of the decoded data; bytes beyond its end
  // are zero.
  void ReadDecoded(SInt64 offset, unsigned char* out, SInt64 count) const;

  std::FILE* mFile;
  SInt64 mDecodedLength;
  SInt32 mChannels;
  SInt32 mWidth;
  SInt32 mBlockSize;
  SInt64 mRowSize;
};
