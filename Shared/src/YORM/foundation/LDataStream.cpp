/*
 * Keeps a stream's bytes in one memory block and moves them with memcpy, while length, marker and
 * byte order live in the LStream base. The mOwnsBuffer flag decides whether DropBuffer frees the
 * block and whether SetLength may grow it. Reads and writes check the whole count against what is
 * left after the marker before copying, so a refused transfer moves no bytes.
 */
#include "foundation/LDataStream.h"

#include <cstring>

#include "toolbox/Memory.h"

LDataStream::LDataStream(LStream::Endian format)
    : LStream(format), mBuffer(nullptr), mOwnsBuffer(true) {}

LDataStream::LDataStream(SInt32 length, LStream::Endian format)
    : LStream(format), mBuffer(nullptr), mOwnsBuffer(true) {
  // Growing the empty owned buffer allocates it, zero-filled.
  SetLength(length);
}

LDataStream::LDataStream(void* buffer, SInt32 length, LStream::Endian format)
    : LStream(format), mBuffer(static_cast<char*>(buffer)), mOwnsBuffer(false) {
  // Set directly, because SetLength refuses to grow a buffer that is not owned.
  mLength = length < 0 ? 0 : length;
}

LDataStream::LDataStream(const LDataStream& other)
    : LStream(other.GetEndian()), LStreamable(other), mBuffer(nullptr), mOwnsBuffer(true) {
  CopyFrom(other);
  // The byte order is copied as it is stored (the constructor would turn
  // host order into little-endian).
  mEndian = other.GetEndian();
}

LDataStream& LDataStream::operator=(const LDataStream& other) {
  if (this == &other) return *this;
  // The copy is made in a stream of its own first, so that a failed
  // allocation leaves this stream as it was.
  LDataStream copy(other);
  DropBuffer();
  mBuffer = copy.mBuffer;
  mOwnsBuffer = true;
  mLength = copy.mLength;
  mMarker = 0;
  mEndian = other.GetEndian();
  // The block now belongs to this stream; clearing the pointer keeps the destructor of the
  // temporary from freeing it.
  copy.mBuffer = nullptr;
  copy.mLength = 0;
  return *this;
}

LDataStream::~LDataStream() { DropBuffer(); }

void LDataStream::CopyFrom(const LDataStream& other) {
  SetLength(other.GetLength());
  if (mLength > 0 && other.mBuffer) memcpy(mBuffer, other.mBuffer, size_t(mLength));
  mMarker = 0;
}

// Leaves mLength and mOwnsBuffer alone, so a caller must set whatever no longer fits the new
// block.
void LDataStream::DropBuffer() {
  if (mOwnsBuffer && mBuffer) DisposePtr(mBuffer);
  mBuffer = nullptr;
}

void LDataStream::SetBuffer(void* buffer, SInt32 length) {
  DropBuffer();
  mBuffer = static_cast<char*>(buffer);
  mOwnsBuffer = false;
  mLength = length < 0 ? 0 : length;
}

void* LDataStream::GetBuffer() const { return mBuffer; }

// Shrinking keeps the block; growing always moves to a new zeroed one and copies only the current
// length. Going from 10 bytes to 4 and then to 8 therefore keeps 4 bytes and gives 4 zeros.
void LDataStream::SetLength(SInt32 length) {
  if (length <= GetLength()) {
    LStream::SetLength(length);
    return;
  }
  if (!mOwnsBuffer) throw CException("LDataStream::SetLength() failed.", 0);
  char* grown = NewPtrClear(length);
  if (grown == nullptr || MemError() != noErr) {
    if (grown) DisposePtr(grown);
    throw CException("LDataStream::SetLength() failed. Could not re-allocate memory.",
                     memFullErr);
  }
  const SInt32 oldLength = GetLength();
  if (oldLength > 0 && mBuffer) memcpy(grown, mBuffer, size_t(oldLength));
  // The old block goes only after its bytes are copied, so a failed allocation above leaves the
  // stream unchanged.
  DropBuffer();
  mBuffer = grown;
  LStream::SetLength(length);
}

void LDataStream::ReadData(void* buffer, SInt32 count) {
  // A count below 1 reads nothing (a negative one would copy backwards).
  if (count < 1) return;
  // With length 10 and marker 8, 2 bytes are available, so a count of 3 throws and the marker
  // stays at 8.
  const SInt32 available = GetLength() - GetMarker();
  if (count > available)
    throw LStream::ReadDataException("LDataStream::ReadData() failed.", count, available, 0);
  memcpy(buffer, mBuffer + GetMarker(), size_t(count));
  SetMarker(count, kFromMarker);
}

void LDataStream::WriteData(const void* buffer, SInt32 count) {
  if (count < 1) return;
  const SInt32 available = GetLength() - GetMarker();
  if (count > available)
    throw LStream::WriteDataException("LDataStream::WriteData() failed.", count, available, 0);
  memcpy(mBuffer + GetMarker(), buffer, size_t(count));
  SetMarker(count, kFromMarker);
}

// Writes the block from its start, wherever the marker stands.
void LDataStream::write(LStream& out) const {
  const SInt32 length = LStream::GetLength();
  out << SInt32(1) << SInt32(GetEndian()) << length;
  if (length > 0) out.WriteData(mBuffer, length);
}

void LDataStream::read(LStream& in) {
  SInt32 version = 0, format = 0, size = 0;
  in >> version >> format >> size;
  // The size comes from the source: it must be there before it is allocated.
  in.CheckReadable(size, "LDataStream::read(LStream &in)");
  char* bytes = nullptr;
  if (size > 0) {
    // No clearing is needed, since ReadData must fill the whole block or throw.
    bytes = NewPtr(size);
    if (bytes == nullptr || MemError() != noErr) {
      if (bytes) DisposePtr(bytes);
      throw CException("LDataStream::SetLength() failed. Could not re-allocate memory.",
                       memFullErr);
    }
    try {
      in.ReadData(bytes, size);
    } catch (...) {
      DisposePtr(bytes);
      throw;
    }
  }
  // Nothing of this stream changes until the source has delivered all bytes; a size of 0 leaves it
  // with a null buffer that it owns and can grow.
  DropBuffer();
  mBuffer = bytes;
  mOwnsBuffer = true;
  mLength = size;
  mMarker = 0;
  SetEndian(LStream::Endian(format));
}
