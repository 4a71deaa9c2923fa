// Builds small profiles byte by byte for the tests: a 128-byte header, the
// tag table and the tags' bytes, all big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

// Tags and raw entries are only collected until Build() lays them out, so they can be added in any
// order relative to each other. The static helpers produce tag bodies to hand to Tag().
class ProfileBuilder {
public:
  // Each string must hold at least four characters, because Put4 reads exactly four; short
  // signatures are padded with spaces, as in "XYZ ". Header fields not set here stay zero.
  ProfileBuilder(const char* cls, const char* space, const char* pcs, uint32_t intent = 0) {
    bytes_.assign(128, 0);
    Put4(12, cls);
    Put4(16, space);
    Put4(20, pcs);
    Put4(36, "acsp");
    Put32(64, intent);
    Put32(68, 0x0000F6D6);  // D50 illuminant
    Put32(72, 0x00010000);
    Put32(76, 0x0000D32D);
  }
  // Adds a tag whose bytes follow the tag table.
  void Tag(const char* sig, std::vector<uint8_t> data) { tags_.emplace_back(Sig(sig), std::move(data)); }
  // Adds a table entry with an explicit offset and size (for bad tables).
  void RawEntry(const char* sig, uint32_t offset, uint32_t size) { raw_.push_back({Sig(sig), offset, size}); }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out = bytes_;
    const uint32_t count = uint32_t(tags_.size() + raw_.size());
    Append32(out, count);
    // Tag data starts after the header, the count and all table entries, raw ones included. With
    // two entries that is 128 + 4 + 24 = 156.
    uint32_t offset = 128 + 4 + 12 * count;
    std::vector<uint8_t> data;
    for (const auto& t : tags_) {
      Append32(out, t.first);
      Append32(out, offset + uint32_t(data.size()));
      // The size is recorded without the padding added below. A one-entry curve is listed as 14
      // bytes but takes up 16, which keeps the next tag on a multiple of four.
      Append32(out, uint32_t(t.second.size()));
      data.insert(data.end(), t.second.begin(), t.second.end());
      while (data.size() % 4) data.push_back(0);
    }
    // Raw entries are written exactly as given, with no check that they point inside the profile.
    for (const auto& r : raw_) {
      Append32(out, r.sig);
      Append32(out, r.offset);
      Append32(out, r.size);
    }
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t size = uint32_t(out.size());
    // The total size belongs in the first four bytes but is known only now, so it is patched in
    // last.
    out[0] = uint8_t(size >> 24);
    out[1] = uint8_t(size >> 16);
    out[2] = uint8_t(size >> 8);
    out[3] = uint8_t(size);
    return out;
  }

  // Going through uint8_t keeps a character above 127 from being sign-extended over the other
  // bytes. "RGB " gives 0x52474220.
  static uint32_t Sig(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
  }
  static void Append32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
  }
  static void Append16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
  }
  // No entries gives a 12-byte tag with a count of 0, which stands for the identity curve. A
  // single entry is read as a gamma in 8.8 fixed point, so 0x0200 means 2.0.
  static std::vector<uint8_t> Curv(const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> v;
    Append32(v, Sig("curv"));
    Append32(v, 0);
    Append32(v, uint32_t(entries.size()));
    for (uint16_t e : entries) Append16(v, e);
    return v;
  }
  // The values are signed 16.16 fixed point, so 0x10000 is 1.0; the casts keep the bit pattern of
  // negative ones.
  static std::vector<uint8_t> XYZ(int32_t x, int32_t y, int32_t z) {
    std::vector<uint8_t> v;
    Append32(v, Sig("XYZ "));
    Append32(v, 0);
    Append32(v, uint32_t(x));
    Append32(v, uint32_t(y));
    Append32(v, uint32_t(z));
    return v;
  }
  // A lut16 head: type, reserved, channel counts, grid points, identity
  // matrix and the two curve entry counts; the caller appends the rest.
  static std::vector<uint8_t> Lut16Head(uint8_t in, uint8_t out, uint8_t points, uint16_t n, uint16_t m) {
    std::vector<uint8_t> v;
    Append32(v, Sig("mft2"));
    Append32(v, 0);
    v.push_back(in);
    v.push_back(out);
    v.push_back(points);
    v.push_back(0);
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, and 0x10000 is 1.0 in 16.16 fixed
    // point.
    for (int i = 0; i < 9; ++i) Append32(v, (i % 4 == 0) ? 0x10000u : 0u);
    Append16(v, n);
    Append16(v, m);
    return v;
  }

private:
  struct Raw {
    uint32_t sig, offset, size;
  };
  void Put4(size_t at, const char* s) {
    for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(s[i]);
  }
  // Overwrites bytes that already exist, unlike Append32, so the header must have been sized
  // first.
  void Put32(size_t at, uint32_t x) {
    bytes_[at] = uint8_t(x >> 24);
    bytes_[at + 1] = uint8_t(x >> 16);
    bytes_[at + 2] = uint8_t(x >> 8);
    bytes_[at + 3] = uint8_t(x);
  }
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tags_;
  std::vector<Raw> raw_;
};

}  // namespace enginetest
