#include "photoshop/PSImageResources.h"

#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"

namespace ps {

namespace {

class EndianSaver {
public:
  explicit EndianSaver(LStream& s) : mStream(s), mEndian(s.GetEndian()) {}
  ~EndianSaver() { mStream.SetEndian(mEndian); }
  EndianSaver(const EndianSaver&) = delete;
  EndianSaver& operator=(const EndianSaver&) = delete;

private:
  LStream& mStream;
  LStream::Endian mEndian;
};

}  // namespace

void ReadImageResources(LStream& stream, UInt32 offset, SInt32 length, const ImageResourceSink& sink) {
  if (length <= 0) return;
  LStreamMarkSaver marker(&stream);
  EndianSaver endian(stream);
  stream.SetEndian(LStream::kBigEndian);
  const SInt64 start = offset;
  const SInt64 end = start + length;
  if (end > stream.GetLength()) throw CLoggingException("ReadImageResources", "resource block runs past the end of the file");
  stream.SetMarker(SInt32(start), LStream::kFromStart);
  // Each record takes at least 12 bytes, so the walk always moves on.
  while (SInt64(stream.GetMarker()) + 12 <= end) {
    UInt32 signature = 0;
    stream >> signature;
    if (signature != '8BIM') throw CLoggingException("ReadImageResources", "bad resource signature");
    SInt16 id = 0;
    unsigned char nameLength = 0;
    stream >> id >> nameLength;
    std::string name(nameLength, '\0');
    const SInt32 nameField = (nameLength | 1);  // with the length byte: even
    if (SInt64(stream.GetMarker()) + nameField + 4 > end)
      throw CLoggingException("ReadImageResources", "resource name runs past the block");
    if (nameLength) stream.ReadData(name.data(), nameLength);
    if ((nameLength & 1) == 0) stream.SetMarker(1, LStream::kFromMarker);
    SInt32 size = 0;
    stream >> size;
    if (size < 0 || SInt64(stream.GetMarker()) + size > end)
      throw CLoggingException("ReadImageResources", "resource data runs past the block");
    char* data = reinterpret_cast<char*>(mem::alloc(size));
    try {
      if (size > 0) stream.ReadData(data, size);
    } catch (...) {
      mem::free(data);
      throw;
    }
    sink(id, name, size, data);
    if ((size & 1) && SInt64(stream.GetMarker()) < end) stream.SetMarker(1, LStream::kFromMarker);
  }
}

}  // namespace ps
