// Reads a text file line by line.  A line ends at a carriage return, a line
// feed, or a carriage return followed by a line feed (also when the two lie
// in different fills of the buffer); the last line needs no line end.  The
// file is read through a buffer of at most 65,536 bytes, so a line may be
// longer than the buffer.
#pragma once

#include <memory>
#include <string>

#include "foundation/CFileSpec.h"
#include "foundation/LFileStream.h"
#include "toolbox/MacTypes.h"

class CReadLine {
public:
  // Opens the file read-only and reads the first buffer; a file that cannot
  // be opened throws LFileStream::Exception.
  explicit CReadLine(const CFileSpec& file);
  virtual ~CReadLine();

  // The characters up to the next line end, without it.  Answers false,
  // leaving line empty, when no data is left.
  bool GetNextLine(std::string& line);

  CReadLine(const CReadLine&) = delete;
  CReadLine& operator=(const CReadLine&) = delete;

private:
  // When the buffer is used up and file data remains, reads the next piece
  // into it and answers true.
  bool FillDataBuffer();

  std::unique_ptr<unsigned char[]> mBuffer;
  std::unique_ptr<LFileStream> mStream;
  SInt32 mBufferCount;    // bytes in the buffer
  SInt32 mFileRemaining;  // bytes of the file not yet read
  SInt32 mPosition;       // read position in the buffer
};
