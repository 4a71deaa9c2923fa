// Big-endian byte building for the layer-section tests, and a layered file
// over a memory stream that reads nothing of its own.
#pragma once

#include <string>
#include <vector>

#include "foundation/LDataStream.h"
#include "photoshop/CLayeredImageFile.h"

namespace pstest {

struct Bytes {
  std::vector<unsigned char> b;
  Bytes& u8(UInt32 v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Bytes& u16(UInt32 v) { return u8(v >> 8).u8(v); }
  Bytes& u32(UInt32 v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& key(const char* k) { return u8(k[0]).u8(k[1]).u8(k[2]).u8(k[3]); }
  Bytes& raw(const std::vector<unsigned char>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& raw(const Bytes& v) { return raw(v.b); }
  Bytes& fill(size_t n, unsigned char v = 0) {
    b.insert(b.end(), n, v);
    return *this;
  }
  // A length-prefixed name padded, length byte included, to a multiple of 4.
  Bytes& name(const std::string& n) {
    u8(UInt32(n.size()));
    b.insert(b.end(), n.begin(), n.end());
    const size_t field = (n.size() + 4) & ~size_t(3);
    return fill(field - 1 - n.size());
  }
  Bytes& block(const char* k, const Bytes& body) { return key("8BIM").key(k).u32(UInt32(body.b.size())).raw(body); }
  size_t size() const { return b.size(); }
};

// One channel entry of a record: id and data length.
struct Channel {
  SInt16 id;
  UInt32 length;
};

// A layer record: rectangle, channels, blend key, opacity, clipping, flags
// and the extra data as given.
inline Bytes Record(SInt32 top, SInt32 left, SInt32 bottom, SInt32 right, const std::vector<Channel>& channels,
                    const char* blend, UInt32 opacity, UInt32 clipping, UInt32 flags, const Bytes& extra) {
  Bytes r;
  r.u32(UInt32(top)).u32(UInt32(left)).u32(UInt32(bottom)).u32(UInt32(right)).u16(UInt32(channels.size()));
  for (const auto& c : channels) r.u16(UInt16(c.id)).u32(c.length);
  r.key("8BIM").key(blend).u8(opacity).u8(clipping).u8(flags).u8(0).u32(UInt32(extra.size())).raw(extra);
  return r;
}

// Extra data: no mask, no ranges, the name, then the blocks.
inline Bytes Extra(const std::string& name, const Bytes& blocks = Bytes()) {
  Bytes e;
  e.u32(0).u32(0).name(name).raw(blocks);
  return e;
}

// A layered file over a caller's stream; the layer section is read with
// ReadLayerInfo at the stream's position.
class TestLayeredFile : public CLayeredImageFile {
public:
  explicit TestLayeredFile(LStream* s) : CLayeredImageFile(s) {}
  void ReadHeader(SPixelInfo&) override {}
  void WriteHeader() override {}
  void WriteTrailer() override {}
  void ReadLines(char*, SInt32, SInt32, SInt32) const override {}
  void ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const override {}
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
  void WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) override {}
};

// Holds the bytes and a big-endian stream over them.
struct Source {
  explicit Source(const Bytes& bytes) : data(bytes.b) {
    if (data.empty()) data.push_back(0);
    stream = std::make_unique<LDataStream>(data.data(), SInt32(bytes.b.size()), LStream::kBigEndian);
  }
  std::vector<unsigned char> data;
  std::unique_ptr<LDataStream> stream;
};

}  // namespace pstest
