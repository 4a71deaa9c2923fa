/*
 * Stores a stream's bytes in one relocatable Memory Manager block that grows as it is written.
 * Reads and writes copy at the marker and then advance it through the base stream; a write past
 * the end first resizes the block through SetLength. The base's length and marker must describe
 * the present block, so code that swaps the handle resets them too. A replacement handle is
 * obtained before the old one is disposed of, so a failed allocation leaves the stream as it was.
 */
#include "foundation/LHandleStream.h"

#include <cstring>

#include "toolbox/Memory.h"

namespace {
// Pins a handle's block for the length of a copy and puts its lock state
// back afterwards, also when the copy throws.
class HandlePin {
public:
  // The state is read before HLock, so a block that was already locked is still locked after the
  // pin is gone.
  explicit HandlePin(Handle handle) : mHandle(handle), mState(HGetState(handle)) { HLock(handle); }
  ~HandlePin() { HSetState(mHandle, mState); }
  HandlePin(const HandlePin&) = delete;
  HandlePin& operator=(const HandlePin&) = delete;

private:
  Handle mHandle;
  SignedByte mState;
};
}  // namespace

// ---------------------------------------------------------------------------
// Memory Manager services of the stream

Handle LHandleStream::CreateSysHandle(SInt32 size) {
  // A negative size gives null, which the constructors turn into an exception; zero is a valid
  // size and gives a handle to an empty block.
  if (size < 0) return nullptr;
  Handle handle = NewHandleClear(size);
  if (handle && MemError() != noErr) {
    DisposeHandle(handle);
    handle = nullptr;
  }
  return handle;
}

void LHandleStream::DisposeSysHandle(Handle handle) {
  if (handle) DisposeHandle(handle);
}

SInt32 LHandleStream::GetSysHandleSize(Handle handle) { return handle ? GetHandleSize(handle) : 0; }

// ---------------------------------------------------------------------------
// LHandleStream

LHandleStream::LHandleStream(LStream::Endian format) : LStream(format), mHandle(CreateSysHandle(0)) {
  if (!mHandle)
    throw CException("LHandleStream::LHandleStream(LStream::Endian format) CreateSysHandle failed.",
                     0);
}

LHandleStream::LHandleStream(SInt32 length, LStream::Endian format)
    : LStream(format), mHandle(CreateSysHandle(length)) {
  if (!mHandle)
    throw CException(
        "LHandleStream::LHandleStream(long inLength, LStream::Endian format) CreateSysHandle "
        "failed.",
        0);
  mLength = length;
}

LHandleStream::LHandleStream(Handle handle, LStream::Endian format)
    : LStream(format), mHandle(handle) {
  if (!mHandle) {
    mHandle = CreateSysHandle(0);
    if (!mHandle)
      throw CException(
          "LHandleStream::LHandleStream(SysHandle inSysHandle, LStream::Endian format) "
          "CreateSysHandle failed.",
          0);
  }
  // The length comes from the block itself: adopting a 12-byte handle gives a stream of length 12
  // with its marker at 0.
  mLength = GetSysHandleSize(mHandle);
}

// The copy owns a block of its own and starts at marker 0, wherever the marker of the source
// stands.
LHandleStream::LHandleStream(const LHandleStream& other)
    : LStream(other.GetEndian()), LStreamable(other), mHandle(CreateSysHandle(other.GetLength())) {
  if (!mHandle)
    throw CException(
        "LHandleStream::LHandleStream(const LHandleStream &inHandleStream) CreateSysHandle "
        "failed.",
        0);
  mLength = other.GetLength();
  mEndian = other.GetEndian();
  if (mLength > 0) memcpy(*mHandle, *other.mHandle, size_t(mLength));
}

LHandleStream& LHandleStream::operator=(const LHandleStream& other) {
  // Without this test a self-assignment would dispose of its own contents and keep only the zeros
  // of the fresh block.
  if (this == &other) return *this;
  Handle fresh = CreateSysHandle(other.GetLength());
  if (!fresh) throw CException("LHandleStream::operator = () CreateSysHandle failed.", 0);
  mMarker = 0;
  mLength = other.GetLength();
  mEndian = other.GetEndian();
  DisposeSysHandle(mHandle);
  mHandle = fresh;
  if (mLength > 0) memcpy(*mHandle, *other.mHandle, size_t(mLength));
  return *this;
}

LHandleStream::~LHandleStream() { DisposeSysHandle(mHandle); }

void LHandleStream::SetSysHandle(Handle handle) {
  if (!handle) return;
  // Passing the handle already held must not dispose of it; the call then only takes up its
  // present size and rewinds.
  if (handle != mHandle) DisposeSysHandle(mHandle);
  mHandle = handle;
  mLength = GetSysHandleSize(handle);
  mMarker = 0;
}

Handle LHandleStream::DetachSysHandle() {
  Handle empty = CreateSysHandle(0);
  if (!empty) throw CException("LHandleStream::DetachSysHandle(void) CreateSysHandle failed.", 0);
  Handle detached = mHandle;
  // The stream stays usable after the hand-over, since the next write grows this empty block.
  mHandle = empty;
  mLength = 0;
  mMarker = 0;
  return detached;
}

void LHandleStream::SetLength(SInt32 length) {
  // A negative length is refused by the base before the handle is touched.
  if (length < 0) LStream::SetLength(length);
  const SInt32 oldSize = GetSysHandleSize(mHandle);
  SetHandleSize(mHandle, length);
  const OSErr err = MemError();
  // The base length has not been changed yet, so a refused resize leaves length and marker as they
  // were.
  if (err != noErr) throw CException("LHandleStream::SetLength() SetHandleSize failed.", err);
  // Bytes gained by growing are zero, never what the block held before.
  if (length > oldSize) memset(*mHandle + oldSize, 0, size_t(length - oldSize));
  LStream::SetLength(length);
}

void LHandleStream::ReadData(void* buffer, SInt32 count) {
  // A count below 1 reads nothing (a negative one would copy backwards).
  if (count < 1) return;
  const SInt32 available = GetLength() - GetMarker();
  // A read is all or nothing: asking for 8 bytes with 5 left throws with both counts, copies
  // nothing and leaves the marker.
  if (count > available)
    throw LStream::ReadDataException("LHandleStream::ReadData() failed.", count, available, 0);
  memcpy(buffer, *mHandle + GetMarker(), size_t(count));
  SetMarker(count, kFromMarker);
}

void LHandleStream::WriteData(const void* buffer, SInt32 count) {
  if (count < 1) return;
  const SInt32 available = GetLength() - GetMarker();
  // Only the part beyond the end needs room: at length 10 and marker 8, a count of 5 overwrites
  // two bytes and grows the block to 13.
  if (count > available) {
    // The end is worked out in 64 bits: a stream cannot grow past 2 GB.
    const SInt64 end = SInt64(GetMarker()) + count;
    bool grown = false;
    if (end <= INT32_MAX) {
      try {
        SetLength(SInt32(end));
        grown = true;
      } catch (const CException&) {
      }
    }
    // An end out of range and a refused resize are reported alike, before any byte is copied.
    if (!grown)
      throw LStream::WriteDataException("LHandleStream::WriteData() failed.", count, available, 0);
  }
  // The block may have moved while it grew: it is addressed afresh.
  memcpy(*mHandle + GetMarker(), buffer, size_t(count));
  SetMarker(count, kFromMarker);
}

void LHandleStream::write(LStream& out) const {
  // The numbers go out in the byte order of the target; the stored order describes only the
  // contents of the block.
  out << SInt32(1) << SInt32(GetEndian()) << mHandle;
}

void LHandleStream::read(LStream& in) {
  SInt32 version = 0, format = 0;
  in >> version >> format;
  // Starting from null makes the operator allocate a new handle, so a failed read leaves the
  // present block and byte order untouched.
  Handle handle = nullptr;
  in >> handle;  // the count is checked against the source before allocation
  SetEndian(LStream::Endian(format));
  if (handle) {
    SetSysHandle(handle);
    return;
  }
  Handle empty = CreateSysHandle(0);
  if (!empty) throw CException("LHandleStream::read(LStream &in) CreateSysHandle failed.", 0);
  DisposeSysHandle(mHandle);
  mHandle = empty;
  mLength = 0;
  mMarker = 0;
}

// ---------------------------------------------------------------------------
// LByteStream

LByteStream::LByteStream() : LHandleStream(kHostEndian) {}

LByteStream::LByteStream(SInt32 length) : LHandleStream(length, kHostEndian) {}

LByteStream::~LByteStream() = default;

void LByteStream::read(LStream& source) {
  const SInt32 count = source.GetLength() - source.GetMarker();
  SetLength(count);
  if (count > 0) {
    // The source gets a bare pointer into the block, which must not move while it is being filled.
    HandlePin pin(mHandle);
    source.ReadData(*mHandle, count);
  }
  // Growing leaves the marker where it was, so it is rewound here for the bytes to be read from
  // the start.
  SetMarker(0, kFromStart);
  SetEndian(source.GetEndian());
}

void LByteStream::write(LStream& target) const {
  const SInt32 count = GetLength();
  if (count > 0) {
    HandlePin pin(mHandle);
    target.WriteData(*mHandle, count);
  }
  // The raw bytes carry no mark of their order, so the target has to take it over to interpret
  // them.
  target.SetEndian(GetEndian());
}
