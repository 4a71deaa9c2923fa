// A byte stream over a plain buffer of fixed size: its own (zero-filled,
// freed with the stream) or a caller's (never freed, never grown).
#pragma once

#include "foundation/LStream.h"
#include "foundation/LStreamable.h"

class LDataStream : public LStream, public LStreamable {
public:
  explicit LDataStream(LStream::Endian format);
  // An owned, zero-filled buffer of `length` bytes.
  LDataStream(SInt32 length, LStream::Endian format);
  // The caller's buffer; the stream does not own it.
  LDataStream(void* buffer, SInt32 length, LStream::Endian format);
  // An owned copy of the other stream's bytes, same byte order, marker 0.
  LDataStream(const LDataStream& other);
  LDataStream& operator=(const LDataStream& other);
  ~LDataStream() override;

  void SetLength(SInt32 length) override;
  void ReadData(void* buffer, SInt32 count) override;
  void WriteData(const void* buffer, SInt32 count) override;

  // Drops the present buffer (freeing it when owned) and uses the caller's
  // buffer and length without owning them; the marker is not moved.
  virtual void SetBuffer(void* buffer, SInt32 length);
  virtual void* GetBuffer() const;

  // Streamed form: SInt32 version 1, SInt32 byte order, SInt32 size n, then
  // the n bytes unconverted.
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  void DropBuffer();
  // Makes this stream an owned copy of `other`'s bytes.
  void CopyFrom(const LDataStream& other);

  char* mBuffer;
  bool mOwnsBuffer;
};
