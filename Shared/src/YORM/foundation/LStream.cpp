/*
 * Turns typed values into bytes and back on top of ReadData and WriteData, which derived streams
 * override. Numbers pass through ReadSwapped and WriteSwapped, which reverse their bytes for a
 * big-endian stream. String objects and handles are stored as a 32-bit count and their contents,
 * and a count that is read is checked against the bytes left before memory is set aside. The base
 * versions of the positioned calls, like PeekData, work by moving the one shared marker, so they
 * must not overlap with other use of the same stream.
 */
#include "foundation/LStream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "toolbox/Memory.h"

// ---------------------------------------------------------------------------
// Stream exceptions

namespace {
std::string WithCounts(const std::string& text, SInt32 requested, SInt32 available) {
  return text + " Bytes requested: " + std::to_string(requested) + " Bytes available: " +
         std::to_string(available);
}

// A count that cannot be shown as a 32-bit number is reported as the largest one.
SInt32 ClampCount(SInt64 count) {
  if (count > INT32_MAX) return INT32_MAX;
  if (count < INT32_MIN) return INT32_MIN;
  return SInt32(count);
}
}  // namespace

// The counts are kept as numbers besides being put in the text, so that a handler such as the one
// in PeekData can pass them on.
LStream::Exception::Exception(const std::string& text, SInt32 requested, SInt32 available,
                              SInt32 code)
    : CException(WithCounts(text, requested, available), code),
      mBytesRequested(requested),
      mBytesAvailable(available) {}
LStream::Exception::~Exception() = default;

LStream::ReadDataException::ReadDataException(const std::string& text, SInt32 requested,
                                              SInt32 available, SInt32 code)
    : Exception(text, requested, available, code) {}
LStream::ReadDataException::~ReadDataException() = default;

LStream::WriteDataException::WriteDataException(const std::string& text, SInt32 requested,
                                                SInt32 available, SInt32 code)
    : Exception(text, requested, available, code) {}
LStream::WriteDataException::~WriteDataException() = default;

LStream::PeekDataException::PeekDataException(const std::string& text, SInt32 requested,
                                              SInt32 available, SInt32 code)
    : Exception(text, requested, available, code) {}
LStream::PeekDataException::~PeekDataException() = default;

// ---------------------------------------------------------------------------
// LStreamable

LStreamable::~LStreamable() = default;

// The virtual read lets the object's own class decide its stored form; returning the stream allows
// chaining.
LStream& operator>>(LStream& stream, LStreamable& object) {
  object.read(stream);
  return stream;
}

LStream& operator<<(LStream& stream, const LStreamable& object) {
  object.write(stream);
  return stream;
}

// ---------------------------------------------------------------------------
// LStream

LStream::LStream(Endian format)
    : mLength(0), mMarker(0), mEndian(format == kHostEndian ? kLittleEndian : format) {}

LStream::~LStream() = default;

SInt32 LStream::GetMarker() const { return mMarker; }

SInt32 LStream::GetLength() const { return mLength; }

void LStream::SetMarker(SInt32 offset, Offset from) {
  // Worked out in 64 bits so that an offset far outside the stream is
  // reported as it is instead of wrapping around into range.
  SInt64 mark;
  switch (from) {
    case kFromStart: mark = offset; break;
    // The offset counts back from the end: at length 10, offset 3 gives mark 7, while a negative
    // offset lands past the end and throws.
    case kFromEnd: mark = SInt64(GetLength()) - offset; break;
    case kFromMarker: mark = SInt64(GetMarker()) + offset; break;
    default: mark = GetMarker(); break;
  }
  const SInt32 length = GetLength();
  // A mark equal to the length is allowed, being the place where the next write appends. A refused
  // mark leaves the marker unchanged.
  if (mark < 0 || mark > length) {
    char text[128];
    snprintf(text, sizeof text, "LStream::SetMarker() failed. Attempted mark %" PRId64
             ". Stream length %" PRId32, mark, length);
    throw CException(text, 0);
  }
  mMarker = SInt32(mark);
}

void LStream::SetLength(SInt32 length) {
  // A negative length would leave the stream in a state where its length
  // cannot describe any contents; it is refused and nothing changes.
  if (length < 0) throw CException("LStream::SetLength() failed.", 0);
  const SInt32 oldLength = GetLength();
  mLength = length;
  // Any cut puts the marker at the new end, even if it stood before it: at length 10 and marker 2,
  // a cut to 4 gives marker 4. Growing leaves the marker alone.
  if (oldLength > length) {
    try {
      SetMarker(length, kFromStart);
    } catch (const CException&) {
      throw CException("LStream::SetLength() failed.", 0);
    }
  }
}

void LStream::ReadDataAt(SInt32 position, void* buffer, SInt32 count) {
  if (count < 1) return;
  // The saver must be built before the marker moves; it puts the marker back on return and also
  // when the read throws.
  LStreamMarkSaver saver(this);
  SetMarker(position, kFromStart);
  ReadData(buffer, count);
}

void LStream::WriteDataAt(SInt32 position, const void* buffer, SInt32 count) {
  if (count < 1) return;
  LStreamMarkSaver saver(this);
  // The base SetMarker refuses a position beyond the end, so a write may extend the stream from
  // its end but cannot leave a gap.
  SetMarker(position, kFromStart);
  WriteData(buffer, count);
}

void LStream::ZeroDataAt(SInt32 position, SInt32 count) {
  if (count < 1) return;
  // Zeroing must not lengthen the stream, so the whole range is checked before the first write.
  // The sum is made in 64 bits because two large 32-bit values could overflow.
  if (position < 0 || SInt64(position) + count > SInt64(GetLength())) {
    throw WriteDataException("LStream::ZeroDataAt() lies outside the stream.", count, 0, 0);
  }
  // One buffer of at most 1 MB serves the whole range: 2.5 MB go out as 1 MB, 1 MB and 0.5 MB.
  const std::vector<char> zeros(size_t(std::min<SInt32>(count, SInt32(1) << 20)), 0);
  for (SInt32 done = 0; done < count;) {
    const SInt32 n = std::min<SInt32>(SInt32(zeros.size()), count - done);
    WriteDataAt(position + done, zeros.data(), n);
    done += n;
  }
}

void LStream::PeekData(void* buffer, SInt32 count) {
  const SInt32 marker = GetMarker();
  try {
    ReadData(buffer, count);
  } catch (const ReadDataException& e) {
    // The marker is put back before the failure is recast as a peek failure with the same counts.
    SetMarker(marker, kFromStart);
    throw PeekDataException("LStream::PeekData() failed.", e.GetBytesRequested(),
                            e.GetBytesAvailable(), 0);
  }
  SetMarker(marker, kFromStart);
}

void LStream::CheckReadable(SInt64 bytes, const char* what) {
  const SInt64 available = SInt64(GetLength()) - GetMarker();
  // The count is 64 bits wide so that callers can pass a product that would not fit in 32; a
  // negative one is refused too.
  if (bytes < 0 || bytes > available) {
    throw ReadDataException(std::string(what) + " failed. Count beyond the end of the stream.",
                            ClampCount(bytes), ClampCount(available), 0);
  }
}

void LStream::ReadSwapped(void* value, SInt32 size) {
  ReadData(value, size);
  // Values in memory are taken to be little-endian, so only a big-endian stream needs the
  // reversal. Its bytes 00 00 01 02 become 02 01 00 00 in memory, which is 258.
  if (mEndian == kBigEndian) {
    auto* bytes = static_cast<unsigned char*>(value);
    for (SInt32 i = 0, j = size - 1; i < j; ++i, --j) std::swap(bytes[i], bytes[j]);
  }
}

void LStream::WriteSwapped(const void* value, SInt32 size) {
  if (mEndian == kBigEndian) {
    // Eight bytes hold the widest value passed here, a 64-bit integer or a double; a larger size
    // would overrun the array. The reversal is done in this copy because the caller's value is
    // const.
    unsigned char bytes[8];
    const auto* source = static_cast<const unsigned char*>(value);
    for (SInt32 i = 0; i < size; ++i) bytes[i] = source[size - 1 - i];
    WriteData(bytes, size);
  } else {
    WriteData(value, size);
  }
}

// --- reads -----------------------------------------------------------------

LStream& LStream::operator>>(char& value) {
  ReadData(&value, 1);
  return *this;
}

LStream& LStream::operator>>(signed char& value) {
  ReadData(&value, 1);
  return *this;
}

LStream& LStream::operator>>(unsigned char& value) {
  ReadData(&value, 1);
  return *this;
}

LStream& LStream::operator>>(bool& value) {
  // The byte is read apart from the bool, since a bool may hold only 0 or 1 while any nonzero byte
  // counts as true.
  unsigned char byte = 0;
  ReadData(&byte, 1);
  value = byte != 0;
  return *this;
}

LStream& LStream::operator>>(SInt16& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(UInt16& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(SInt32& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(UInt32& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(SInt64& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(UInt64& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(float& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(double& value) {
  ReadSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator>>(std::string& value) {
  // Clearing first means that a failed read leaves an empty string, not the old text.
  value.clear();
  SInt32 count = 0;
  *this >> count;
  if (count <= 0) return *this;
  // The count comes from outside: it must fit what is left before any
  // memory is set aside for it.
  CheckReadable(count, "LStream::operator >> (std::string &outString)");
  std::vector<char> buffer(static_cast<size_t>(count));
  ReadData(buffer.data(), count);
  // The size is given explicitly, so zero bytes inside the text survive.
  value.assign(buffer.data(), buffer.size());
  return *this;
}

LStream& LStream::operator>>(std::wstring& value) {
  value.clear();
  SInt32 count = 0;
  *this >> count;
  if (count <= 0) return *this;
  // The count is in characters, not bytes. With a 4-byte wchar_t, a count of 1,073,741,824 makes 4
  // GB, which only the 64-bit product can show.
  const SInt64 bytes = SInt64(count) * SInt64(sizeof(wchar_t));
  CheckReadable(bytes, "LStream::operator >> (std::wstring &outString)");
  std::vector<wchar_t> buffer(static_cast<size_t>(count));
  // Narrowing is sound here because the check has bounded the bytes by a 32-bit stream length.
  // Only the count follows the stream's byte order; the characters are copied as they lie in
  // memory.
  ReadData(buffer.data(), SInt32(bytes));
  value.assign(buffer.data(), buffer.size());
  return *this;
}

LStream& LStream::operator>>(Handle& handle) {
  SInt32 count = 0;
  *this >> count;
  // A negative count throws here, whereas the strings take it as empty; zero passes and gives an
  // empty handle.
  CheckReadable(count, "LStream::operator >> (SysHandle &outSysHandle)");
  // Tells who owns the handle on failure: one allocated here is disposed of again, one passed in
  // is resized in place and remains the caller's.
  const bool created = handle == nullptr;
  if (!created) {
    SetHandleSize(handle, count);
    const OSErr err = MemError();
    if (err != noErr)
      throw CException("LStream::operator >> (SysHandle &outSysHandle) - SetHandleSize failed.",
                       err);
  } else {
    Handle fresh = NewHandleClear(count);
    const OSErr err = MemError();
    if (fresh == nullptr || err != noErr) {
      if (fresh) DisposeHandle(fresh);
      // Should the allocation give null without an error code, memFullErr stands in, so the
      // exception does not carry code 0.
      throw CException("LStream::operator >> (SysHandle &outSysHandle) - NewHandleClear failed.",
                       err != noErr ? err : SInt32(memFullErr));
    }
    handle = fresh;
  }
  const SignedByte state = HGetState(handle);
  // ReadData gets a bare pointer into the block, so the block must stay put until it returns.
  HLock(handle);
  try {
    ReadData(*handle, count);
  } catch (...) {
    // A handle made here is not handed out half-filled.
    if (created) {
      DisposeHandle(handle);
      handle = nullptr;
    } else {
      // The caller's handle gets its lock state back but keeps the new size, and may be partly
      // filled.
      HSetState(handle, state);
    }
    throw;
  }
  HSetState(handle, state);
  return *this;
}

// --- writes ----------------------------------------------------------------

LStream& LStream::operator<<(char value) {
  WriteData(&value, 1);
  return *this;
}

LStream& LStream::operator<<(signed char value) {
  WriteData(&value, 1);
  return *this;
}

LStream& LStream::operator<<(unsigned char value) {
  WriteData(&value, 1);
  return *this;
}

LStream& LStream::operator<<(bool value) {
  const unsigned char byte = value ? 1 : 0;
  WriteData(&byte, 1);
  return *this;
}

LStream& LStream::operator<<(SInt16 value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(UInt16 value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(SInt32 value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(UInt32 value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(SInt64 value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(UInt64 value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(float value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(double value) {
  WriteSwapped(&value, sizeof value);
  return *this;
}

LStream& LStream::operator<<(const std::string& value) {
  // Refused before the count is written, so that no count without its text is left in the stream.
  if (value.size() > size_t(INT32_MAX)) throw WriteDataException(
      "LStream::operator << (const std::string &inString) failed.", INT32_MAX, 0, 0);
  const SInt32 count = SInt32(value.size());
  *this << count;
  if (count != 0) WriteData(value.data(), count);
  return *this;
}

LStream& LStream::operator<<(const std::wstring& value) {
  // Dividing the limit by the character size ensures that the byte count computed below fits in 32
  // bits.
  if (value.size() > size_t(INT32_MAX) / sizeof(wchar_t)) throw WriteDataException(
      "LStream::operator << (const std::wstring &inString) failed.", INT32_MAX, 0, 0);
  const SInt32 count = SInt32(value.size());
  *this << count;
  if (count != 0) WriteData(value.data(), SInt32(count * sizeof(wchar_t)));
  return *this;
}

LStream& LStream::operator<<(const char* value) {
  if (value == nullptr) value = "";
  // The terminator is written too and no count precedes it: "abc" takes 4 bytes, and null takes
  // one zero byte like an empty string.
  const size_t length = strlen(value) + 1;
  if (length > size_t(INT32_MAX)) throw WriteDataException(
      "LStream::operator << (const char *inString) failed.", INT32_MAX, 0, 0);
  WriteData(value, SInt32(length));
  return *this;
}

LStream& LStream::operator<<(Handle const& handle) {
  // A null handle is stored as count 0, just like an empty one, so the difference is lost on
  // reading back.
  const SInt32 count = handle ? GetHandleSize(handle) : 0;
  *this << count;
  if (count > 0) {
    const SignedByte state = HGetState(handle);
    // The lock keeps the pointer valid should the target's WriteData allocate memory; both ways
    // out below restore the earlier state.
    HLock(handle);
    try {
      WriteData(*handle, count);
    } catch (...) {
      HSetState(handle, state);
      throw;
    }
    HSetState(handle, state);
  }
  return *this;
}

// ---------------------------------------------------------------------------
// LStreamMarkSaver

LStreamMarkSaver::LStreamMarkSaver(LStream* stream)
    : mStream(stream), mMarker(stream ? stream->GetMarker() : 0) {}

// Only the marker is restored, not the length or the contents, and the stream must outlive the
// saver. A saver made on null does nothing.
LStreamMarkSaver::~LStreamMarkSaver() {
  if (!mStream) return;
  // A destructor must not throw: should the stream have shrunk below the
  // saved marker, the marker stays where it is.
  try {
    mStream->SetMarker(mMarker, LStream::kFromStart);
  } catch (...) {
  }
}
