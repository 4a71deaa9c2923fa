// Helpers of the pixel tests: build expected stream bytes by hand
// (big-endian) and get the bytes a handle stream holds.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "foundation/LHandleStream.h"
#include "toolbox/MacTypes.h"

namespace pixtest {

class Bytes {
public:
  Bytes& u8(unsigned v) {
    mBytes.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8((v >> 8) & 0xFF).u8(v & 0xFF); }
  Bytes& u32(UInt32 v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& f64(double d) {
    UInt64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return u32(UInt32(bits >> 32)).u32(UInt32(bits));
  }
  Bytes& raw(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    mBytes.insert(mBytes.end(), b, b + n);
    return *this;
  }
  Bytes& fill(unsigned char v, size_t n) {
    mBytes.insert(mBytes.end(), n, v);
    return *this;
  }
  Bytes& str(const std::string& s) {
    u32(UInt32(s.size()));
    return raw(s.data(), s.size());
  }
  // A wide string as streams write it: count, then 4-byte characters as
  // they lie in memory.
  Bytes& wstr(const std::wstring& s) {
    u32(UInt32(s.size()));
    return raw(s.data(), s.size() * sizeof(wchar_t));
  }
  Bytes& append(const std::vector<unsigned char>& more) {
    mBytes.insert(mBytes.end(), more.begin(), more.end());
    return *this;
  }
  const std::vector<unsigned char>& get() const { return mBytes; }
  size_t size() const { return mBytes.size(); }

private:
  std::vector<unsigned char> mBytes;
};

inline std::vector<unsigned char> Contents(const LHandleStream& stream) {
  Handle h = stream.GetSysHandle();
  const auto* p = reinterpret_cast<const unsigned char*>(*h);
  return std::vector<unsigned char>(p, p + stream.GetLength());
}

// A big-endian stream holding the given bytes, marker at 0.
inline void Load(LHandleStream& stream, const std::vector<unsigned char>& bytes) {
  stream.SetLength(0);
  stream.SetMarker(0, LStream::kFromStart);
  if (!bytes.empty()) stream.WriteData(bytes.data(), SInt32(bytes.size()));
  stream.SetMarker(0, LStream::kFromStart);
}

}  // namespace pixtest
