// Byte streams over a Memory Manager handle.  LHandleStream grows its handle
// while it is written; it is the record type of the record databases and the
// form in which per-item data is exchanged with the host, so its streamed
// form is a stored format.  LByteStream carries raw bytes from one stream to
// another together with the byte order in which they were written.
#pragma once

#include "foundation/LStream.h"
#include "foundation/LStreamable.h"

class LHandleStream : public LStream, public LStreamable {
public:
  explicit LHandleStream(LStream::Endian format);
  // A zero-filled handle of `length` bytes.
  LHandleStream(SInt32 length, LStream::Endian format);
  // Adopts `handle` (the stream disposes of it); null makes a new empty one.
  LHandleStream(Handle handle, LStream::Endian format);
  LHandleStream(const LHandleStream& other);
  LHandleStream& operator=(const LHandleStream& other);
  ~LHandleStream() override;

  void SetLength(SInt32 length) override;
  void ReadData(void* buffer, SInt32 count) override;
  void WriteData(const void* buffer, SInt32 count) override;

  // Streamed form: SInt32 version 1, SInt32 byte order, then the handle as
  // a counted block (SInt32 size and the bytes).
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // The handle, still owned by the stream.
  Handle GetSysHandle() const { return mHandle; }
  // Adopts a non-null handle (disposing of the present one): length is its
  // size, marker 0.  A null handle is ignored.
  void SetSysHandle(Handle handle);
  // Hands the handle to the caller and keeps a new empty one.
  Handle DetachSysHandle();

  static Handle CreateSysHandle(SInt32 size);
  static void DisposeSysHandle(Handle handle);
  static SInt32 GetSysHandleSize(Handle handle);

protected:
  Handle mHandle;
};

// A handle stream in host order whose streamed form is its bytes alone.
class LByteStream : public LHandleStream {
public:
  LByteStream();
  explicit LByteStream(SInt32 length);
  ~LByteStream() override;

  // Takes every byte from the source's marker to its end, raw, and the
  // source's byte order.
  void read(LStream& source) override;
  // Writes all its bytes, raw, at the target's marker, then gives the
  // target its own byte order.
  void write(LStream& target) const override;
};
