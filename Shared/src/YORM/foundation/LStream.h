// The abstract byte stream through which every stored form of the system is
// read and written.  A stream has a length, a marker (the position of the
// next read or write) and a byte order.  The typed operators give each
// integer, floating-point, Boolean, string and handle type one fixed form:
//
//   char, unsigned char, signed char, bool   1 byte (any non-zero byte reads as true)
//   short, unsigned short                    2 bytes
//   SInt32, UInt32 (the platform's "long")   4 bytes
//   float                                    4 bytes, IEEE single
//   SInt64, UInt64                           8 bytes, one unit
//   double                                   8 bytes, IEEE double, one unit
//   std::string                              SInt32 count n, then the n bytes
//   std::wstring                             SInt32 count n, then n characters of
//                                            4 bytes each, never byte-reversed
//   const char* (write only)                 the bytes and the terminating zero
//   Handle                                   SInt32 count n, then the block's n bytes
//
// Multi-byte values are byte-reversed between memory and stream when the
// stream is big-endian (byte order 0); every other byte order reads and
// writes them as they lie in memory on this little-endian processor.
#pragma once

#include <string>

#include "foundation/CException.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

static_assert(sizeof(wchar_t) == 4, "wide strings are streamed as 4-byte characters");

class LStream {
public:
  // Byte order of a stream.  The constructor stores host order as
  // little-endian; SetEndian stores whatever it is given.
  enum Endian : SInt32 { kBigEndian = 0, kLittleEndian = 1, kHostEndian = 2 };
  // Origin of SetMarker.
  enum Offset : SInt32 { kFromStart = 0, kFromEnd = 1, kFromMarker = 2 };

  // A stream failure carrying the byte counts asked for and left.  Its text
  // is the given text followed by " Bytes requested: <n> Bytes available: <m>".
  class Exception : public CException {
  public:
    Exception(const std::string& text, SInt32 requested, SInt32 available, SInt32 code);
    ~Exception() override;
    SInt32 GetBytesRequested() const { return mBytesRequested; }
    SInt32 GetBytesAvailable() const { return mBytesAvailable; }

  protected:
    SInt32 mBytesRequested;
    SInt32 mBytesAvailable;
  };
  class ReadDataException : public Exception {
  public:
    ReadDataException(const std::string& text, SInt32 requested, SInt32 available, SInt32 code);
    ~ReadDataException() override;
  };
  class WriteDataException : public Exception {
  public:
    WriteDataException(const std::string& text, SInt32 requested, SInt32 available, SInt32 code);
    ~WriteDataException() override;
  };
  class PeekDataException : public Exception {
  public:
    PeekDataException(const std::string& text, SInt32 requested, SInt32 available, SInt32 code);
    ~PeekDataException() override;
  };

  explicit LStream(Endian format);
  LStream(const LStream&) = default;
  // Copies length, marker and byte order.
  LStream& operator=(const LStream&) = default;
  virtual ~LStream();

  virtual SInt32 GetMarker() const;
  virtual void SetMarker(SInt32 offset, Offset from);
  virtual SInt32 GetLength() const;
  virtual void SetLength(SInt32 length);
  // Copies `count` bytes from the marker into `buffer` and advances the
  // marker, or throws ReadDataException when fewer bytes are left.
  virtual void ReadData(void* buffer, SInt32 count) = 0;
  // Writes `count` bytes at the marker and advances it; a stream that cannot
  // take them throws WriteDataException.
  virtual void WriteData(const void* buffer, SInt32 count) = 0;
  // Reads like ReadData but leaves the marker where it was; a read past the
  // end throws PeekDataException.
  virtual void PeekData(void* buffer, SInt32 count);
  // Copies `count` bytes at `position` (counted from the start) into
  // `buffer`, or throws ReadDataException when fewer bytes are there.  This
  // one moves the marker there, reads and puts the marker back, so the
  // caller keeps other users of the stream out meanwhile; a stream whose
  // ReadsAtConcurrently() answers true reads without the marker, and such
  // reads may run on several threads at once beside any use of the marker.
  virtual void ReadDataAt(SInt32 position, void* buffer, SInt32 count);
  virtual bool ReadsAtConcurrently() const { return false; }
  // Writes `count` bytes at `position` like WriteData, leaving the marker
  // where it was; the caller keeps other users of the stream out meanwhile.
  virtual void WriteDataAt(SInt32 position, const void* buffer, SInt32 count);
  // Makes `count` bytes at `position`, inside the stream, hold zeros.  This
  // one writes them; a stream that can drop the storage under them instead
  // does so.
  virtual void ZeroDataAt(SInt32 position, SInt32 count);

  bool AtEnd() const { return GetMarker() >= GetLength(); }
  Endian GetEndian() const { return mEndian; }
  void SetEndian(Endian format) { mEndian = format; }

  // Typed reads.
  LStream& operator>>(char& value);
  LStream& operator>>(signed char& value);
  LStream& operator>>(unsigned char& value);
  LStream& operator>>(bool& value);
  LStream& operator>>(SInt16& value);
  LStream& operator>>(UInt16& value);
  LStream& operator>>(SInt32& value);
  LStream& operator>>(UInt32& value);
  LStream& operator>>(SInt64& value);
  LStream& operator>>(UInt64& value);
  LStream& operator>>(float& value);
  LStream& operator>>(double& value);
  LStream& operator>>(std::string& value);
  LStream& operator>>(std::wstring& value);
  // Reads a counted block into `handle`: an existing handle is resized, a
  // null one is created (and then owned by the caller).
  LStream& operator>>(Handle& handle);

  // Typed writes.
  LStream& operator<<(char value);
  LStream& operator<<(signed char value);
  LStream& operator<<(unsigned char value);
  LStream& operator<<(bool value);
  LStream& operator<<(SInt16 value);
  LStream& operator<<(UInt16 value);
  LStream& operator<<(SInt32 value);
  LStream& operator<<(UInt32 value);
  LStream& operator<<(SInt64 value);
  LStream& operator<<(UInt64 value);
  LStream& operator<<(float value);
  LStream& operator<<(double value);
  LStream& operator<<(const std::string& value);
  LStream& operator<<(const std::wstring& value);
  LStream& operator<<(const char* value);
  LStream& operator<<(Handle const& handle);
  // Any other pointer would silently stream as a bool; refuse it at compile time.
  LStream& operator<<(const void*) = delete;

  // Throws ReadDataException (its text names `what`) unless `bytes` more
  // bytes can be read from the marker.  A reader calls it with a count read
  // from the stream before it sets aside any memory for that count, so that
  // a corrupt count fails cleanly instead of asking for gigabytes.
  void CheckReadable(SInt64 bytes, const char* what);

protected:
  SInt32 mLength;
  SInt32 mMarker;
  Endian mEndian;

private:
  void ReadSwapped(void* value, SInt32 size);
  void WriteSwapped(const void* value, SInt32 size);
};

// Restores a stream's marker (counted from the start) when the scope ends,
// also when it ends by an exception.
class LStreamMarkSaver {
public:
  explicit LStreamMarkSaver(LStream* stream);
  ~LStreamMarkSaver();
  LStreamMarkSaver(const LStreamMarkSaver&) = delete;
  LStreamMarkSaver& operator=(const LStreamMarkSaver&) = delete;

private:
  LStream* mStream;
  SInt32 mMarker;
};
