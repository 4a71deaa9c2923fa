// Test helpers: big-endian byte strings built by hand, and the bytes a
// stream holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"

namespace psbytes {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

struct ByteWriter {
  Bytes b;
  ByteWriter& U8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  ByteWriter& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  ByteWriter& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  ByteWriter& C(const char (&s)[5]) { return U32(FourCC(s)); }
  ByteWriter& D(double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    return U32(uint32_t(bits >> 32)).U32(uint32_t(bits));
  }
  ByteWriter& Raw(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // A key: 0 and a code, or a name's length and bytes.
  ByteWriter& Key(const char (&s)[5]) { return U32(0).C(s); }
  ByteWriter& Name(const std::string& s) { return U32(uint32_t(s.size())).Raw(s); }
  // An empty class name as Photoshop writes it: count 1 and one 0 unit.
  ByteWriter& EmptyClass() { return U32(1).U16(0); }
  ByteWriter& Append(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

inline Bytes StreamBytes(LHandleStream& s) {
  Bytes out(size_t(s.GetLength()));
  const SInt32 mark = s.GetMarker();
  s.SetMarker(0, LStream::kFromStart);
  if (!out.empty()) s.ReadData(out.data(), SInt32(out.size()));
  s.SetMarker(mark, LStream::kFromStart);
  return out;
}

// A big-endian stream over a copy of the bytes.
struct Input {
  explicit Input(const Bytes& bytes) : data(bytes), stream(data.data(), SInt32(data.size()), LStream::kBigEndian) {}
  Bytes data;
  LDataStream stream;
};

}  // namespace psbytes
