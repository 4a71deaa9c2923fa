// The colour engine's profile reader: the input is an ICC profile.  It is
// read into an engine profile; when that succeeds, a transform from it to an
// RGB matrix profile made here is set up (through the general route and,
// where its channels allow, a precalculated table) and a few pixels of every
// value pattern are converted.  Refusals end in the system's exceptions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "colour/engine/ColorXFormHandler.h"

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// A matrix-shaper RGB display profile with sRGB-like colorants and gamma 2.2.
std::vector<uint8_t> OutputProfile() {
  struct Tag {
    const char* sig;
    std::vector<uint8_t> data;
  };
  auto xyz = [](int32_t x, int32_t y, int32_t z) {
    std::vector<uint8_t> v = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    Put32(v, uint32_t(x));
    Put32(v, uint32_t(y));
    Put32(v, uint32_t(z));
    return v;
  };
  const std::vector<uint8_t> gamma = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33};
  const Tag tags[] = {{"rXYZ", xyz(0x6FA2, 0x38F5, 0x0390)}, {"gXYZ", xyz(0x6299, 0xB785, 0x18DA)},
                      {"bXYZ", xyz(0x24A0, 0x0F84, 0xB6CF)}, {"wtpt", xyz(0xF6D6, 0x10000, 0xD32D)},
                      {"rTRC", gamma},                       {"gTRC", gamma},
                      {"bTRC", gamma}};
  std::vector<uint8_t> out(128, 0);
  memcpy(&out[12], "mntrRGB XYZ ", 12);
  memcpy(&out[36], "acsp", 4);
  const size_t n = sizeof tags / sizeof tags[0];
  Put32(out, uint32_t(n));
  uint32_t offset = uint32_t(128 + 4 + 12 * n);
  std::vector<uint8_t> data;
  for (const auto& t : tags) {
    Put32(out, (uint32_t(uint8_t(t.sig[0])) << 24) | (uint32_t(uint8_t(t.sig[1])) << 16) |
                   (uint32_t(uint8_t(t.sig[2])) << 8) | uint32_t(uint8_t(t.sig[3])));
    Put32(out, offset + uint32_t(data.size()));
    Put32(out, uint32_t(t.data.size()));
    data.insert(data.end(), t.data.begin(), t.data.end());
    while (data.size() % 4) data.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

struct ProfileDeleter {
  void operator()(ColorXFormProfile* p) const { DestroyProfile(p); }
};

// The format word of a profile's data colour space, 8 bits per sample.
bool FormatFor(UInt32 space, UInt32& word, int& channels) {
  switch (space) {
    case EngineSig("GRAY"): word = (3u << 16) | (1u << 3) | 1u; channels = 3; return true;
    case EngineSig("RGB "): word = (4u << 16) | (3u << 3) | 1u; channels = 3; return true;
    case EngineSig("CMYK"): word = (6u << 16) | (4u << 3) | 1u; channels = 4; return true;
    case EngineSig("Lab "): word = (10u << 16) | (3u << 3) | 1u; channels = 3; return true;
    default: return false;
  }
}

void Convert(ColorXFormProfile* in, ColorXFormProfile* out, UInt32 word, int channels, UInt32 flags) {
  std::unique_ptr<ColorXFormHandler> h(cmsCreateProofingTransform(in, word, out, (4u << 16) | (3u << 3) | 1u,
                                                                  nullptr, icPerceptual, icPerceptual, flags));
  // A few pixels: corners, middles and a ramp, as one row.
  const int pixels = 80;
  std::vector<uint8_t> src(size_t(pixels * channels)), dst(size_t(pixels * 3));
  for (int i = 0; i < pixels; ++i)
    for (int k = 0; k < channels; ++k) src[size_t(i * channels + k)] = uint8_t((i * 37 + k * 101) * (i % 3 ? 1 : 255));
  ColorXFormParamBlock s, d;
  s.buffer = src.data();
  s.width = pixels;
  s.height = 1;
  s.colBytes = channels;
  s.rowBytes = pixels * channels;
  s.planeBytes = 1;
  s.packing = channels == 4 ? kCMYKInterleaved : kRGBInterleaved;
  d.buffer = dst.data();
  d.width = pixels;
  d.height = 1;
  d.colBytes = 3;
  d.rowBytes = pixels * 3;
  d.planeBytes = 1;
  d.packing = kRGBInterleaved;
  h->Transform(s, d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  static const std::vector<uint8_t> outBytes = OutputProfile();
  static std::unique_ptr<ColorXFormProfile, ProfileDeleter> out(
      CreateColorXFormProfile(outBytes.data(), SInt32(outBytes.size())));
  if (size > (1u << 24)) return 0;
  std::unique_ptr<ColorXFormProfile, ProfileDeleter> in;
  try {
    in.reset(CreateColorXFormProfile(data, SInt32(size)));
  } catch (const CException&) {
    return 0;
  }
  UInt32 word;
  int channels;
  if (!FormatFor(in->GetColorSpace(), word, channels)) return 0;
  for (UInt32 flags : {UInt32(kXFormNoPrecalc), 0u}) {
    try {
      Convert(in.get(), out.get(), word, channels, flags);
    } catch (const CException&) {
    }
  }
  return 0;
}
