// A file stream whose data operations go through the C standard library
// instead of the File Manager, for caches that append and re-read large
// amounts of data (the EPS preview cache makes one through its own
// CreateStream).  Its file is created with type 'TEMP' and creator 'yorm'.
// Failures of reads and writes, short ones included, are thrown like those
// of every other stream.  It is reference counted (the creator holds the
// first reference).
#pragma once

#include <cstdio>

#include "foundation/IUnknown.h"
#include "foundation/LFileStream.h"
#include "foundation/TUnknown.h"
#include "toolbox/MacTypes.h"

class LCacheStream : public LFileStream, public TUnknown<IUnknown> {
public:
  static constexpr UInt32 kCreator = 'yorm';
  static constexpr UInt32 kType = 'TEMP';

  explicit LCacheStream(LStream::Endian format);
  LCacheStream(const CFileSpec& spec, LStream::Endian format);
  // Closes the file; never throws.
  ~LCacheStream() override;

  // Deletes any file the FSSpec names, creates it with type 'TEMP' and
  // creator 'yorm' and opens it for reading and writing.  A full disk throws
  // CLoggingException ("Create", "Disk full"), a missing volume ("Create",
  // "nsvErr"), any other error CException with that error code.
  void Create() override;
  // Opens the file: read-only for permission 0, else read-write (made when
  // missing).  Failure throws CLoggingException ("Open", "Could not open
  // file %s. ERRNO= %li").
  void Open(LFileStream::permission perm) override;
  void Close() override;
  bool IsOpen() const override { return mTempFile != nullptr; }

  // -1 when not open.
  SInt32 GetMarker() const override;
  // Nothing when not open; a position the file cannot take throws.
  void SetMarker(SInt32 offset, LStream::Offset from) override;
  // -1 when not open.
  SInt32 GetLength() const override;
  // Extends a shorter file with zero bytes; never shortens.
  void SetLength(SInt32 length) override;
  // A stream that is not open, or that holds fewer bytes than asked, throws
  // ReadDataException.
  void ReadData(void* buffer, SInt32 count) override;
  // A null buffer throws WriteDataException ("inBuffer == NULL", -50); a
  // stream that is not open or a short write throws WriteDataException.
  void WriteData(const void* buffer, SInt32 count) override;

  // Positional calls: the marker stays where it is.  Reads go to the file
  // at the position after the library's pending writes are handed to it, so
  // several threads may read at once beside any use of the marker; fewer
  // bytes than asked, a negative position or a closed stream throw
  // ReadDataException.  A write hands the pending writes over first and
  // drops what the library has read ahead, so that later reads through the
  // marker see it; it throws WriteDataException like WriteData, and for a
  // negative position or one past 2 GB.  ZeroDataAt writes zeros, inside
  // the stream only.
  void ReadDataAt(SInt32 position, void* buffer, SInt32 count) override;
  bool ReadsAtConcurrently() const override { return true; }
  void WriteDataAt(SInt32 position, const void* buffer, SInt32 count) override;
  void ZeroDataAt(SInt32 position, SInt32 count) override;

private:
  // The C library needs a positioning call between a read and a write.
  void SwitchDirection();

  std::FILE* mTempFile;
};
