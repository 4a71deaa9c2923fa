// Scitex CT (continuous tone) files: a fixed-position header of ASCII
// numbers and lines of byte-per-sample separations (grey, RGB or CMYK), each
// separation padded to an even length.  CScitexImageFile reads and writes
// the header; CScitexCTImageFile the continuous-tone rows; CScitexLWImageFile
// is the line-work variant, whose pixel data is not supported.
#pragma once

#include "imagefiles/CImageFile.h"

class CScitexImageFile : public CImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  explicit CScitexImageFile(const CFileSpec& spec);
  ~CScitexImageFile() override;

  // Offsets of the header and of the first line of pixel data.
  static constexpr SInt32 kHeaderOffset = 1024;
  static constexpr SInt32 kDataOffset = 2048;
  // The largest width or height the reader takes.
  static constexpr SInt64 kMaxDimension = 1000000;

  // Reads the header into info and adopts it.  Refused (CLoggingException
  // "ReadHeader"): units other than 0 (millimetres) and 1 (inches),
  // separation counts other than 1, 3 and 4, widths and heights outside 1
  // to kMaxDimension, pixel data whose offsets pass 32 bits, and a width in
  // units that gives no positive resolution.
  void ReadHeader(SPixelInfo& info) override;
  // Writes the 2048-byte header for a grey, RGB or CMYK image of 8 bits per
  // sample; other modes are refused (CLoggingException "WriteHeader").
  void WriteHeader() override;
  void WriteTrailer() override {}
  // Reads a band of whole rows; other tiles are refused.
  void GetTile(CTile* tile) const override;

  // The number formats of the header, into a buffer of at least 15 bytes
  // (12 and 14 characters and a terminating zero).
  static void LongToScitexLong(SInt32 value, char* out);
  static void FloatToScitexFloat(double value, char* out);

protected:
  // Length of one separation of a line (the width made even) and of a line.
  SInt64 SeparationLength() const;
  SInt64 LineLength() const;
};

class CScitexCTImageFile : public CScitexImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  explicit CScitexCTImageFile(const CFileSpec& spec);
  ~CScitexCTImageFile() override;

  // Planar rows: plane p of row y at buffer + (p * (bottom - top) + y - top) * rowBytes.
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  // Interleaved rows (an image written from an interleaved engine): sample p
  // of pixel x of row y at buffer + (y - top) * rowBytes + x * colBytes + p.
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) const override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom) override;

private:
  // Checks a row range and plane range against the image.
  void CheckRange(SInt32 top, SInt32 bottom, SInt32 firstPlane, SInt32 lastPlane, const char* function) const;
};

class CScitexLWImageFile : public CScitexImageFile {
public:
  using CPixelEngine::GetTile;
  using CImageStream::ReadLines;
  using CImageStream::WriteLines;

  explicit CScitexLWImageFile(const CFileSpec& spec);
  ~CScitexLWImageFile() override;

  // Line-work data is not supported: both send a line to the system log and
  // leave the rows as they are.
  void ReadLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                 SInt32 lastPlane) const override;
  void WriteLines(char* buffer, SInt32 rowBytes, SInt32 top, SInt32 bottom, SInt32 firstPlane,
                  SInt32 lastPlane) override;
  void ReadLines(char*, SInt32, SInt32, SInt32) const override {}
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
};
