// Helpers of the fuzz targets of stream readers: the input as a stream in a
// chosen byte order, and round trips through the readers' own writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "toolbox/Memory.h"

namespace kfuzz {

// Input of the stream readers: the first byte chooses the byte order (bit 0:
// 0 big-endian, 1 little-endian) and, in its other bits, whatever variant a
// target offers; the bytes after it are the stream.  The stream reads a copy
// of exactly those bytes, so that a read past their end is caught.
class StreamInput {
public:
  StreamInput(const uint8_t* data, size_t size)
      : mSelector(size > 0 ? data[0] : 0),
        mBytes(size > 1 ? data + 1 : data, size > 1 ? data + size : data),
        mStream(mBytes.empty() ? nullptr : mBytes.data(), SInt32(mBytes.size()),
                (mSelector & 1) ? LStream::kLittleEndian : LStream::kBigEndian) {}
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  uint8_t Selector() const { return mSelector; }
  LStream::Endian Endian() const { return mStream.GetEndian(); }
  LDataStream& Stream() { return mStream; }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
  uint8_t mSelector;
  std::vector<uint8_t> mBytes;
  LDataStream mStream;
};

// The bytes a handle stream holds.
inline std::vector<uint8_t> StreamBytes(const LHandleStream& stream) {
  Handle h = stream.GetSysHandle();
  if (h == nullptr || *h == nullptr || stream.GetLength() <= 0) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  return std::vector<uint8_t>(p, p + stream.GetLength());
}

// Writes an object into a new stream of the given byte order and answers
// the bytes.
template <class T>
std::vector<uint8_t> Written(const T& object, LStream::Endian endian) {
  LHandleStream out(endian);
  object.write(out);
  return StreamBytes(out);
}

// Reads an object back from bytes in the given byte order; every byte must
// be consumed.
template <class T>
void ReadBack(T& object, const std::vector<uint8_t>& bytes, LStream::Endian endian) {
  std::vector<uint8_t> copy(bytes);
  LDataStream in(copy.empty() ? nullptr : copy.data(), SInt32(copy.size()), endian);
  object.read(in);
  Require(in.GetMarker() == in.GetLength(), "reading back left bytes of what was written");
}

}  // namespace kfuzz
