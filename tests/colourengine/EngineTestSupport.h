// Shared helpers of the engine tests: Debian's profiles, our engine's
// profiles and handlers, LittleCMS as the oracle, and colour differences.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Oracle.h"
#include "colour/engine/ColorXFormHandler.h"

namespace enginetest {

// Ghostscript's profiles live in their own folder.
inline const char* ProfileDir(const std::string& name) {
  if (name.rfind("default_", 0) == 0 || name == "lab.icc") return "/usr/share/color/icc/ghostscript/";
  return "/usr/share/color/icc/";
}

inline std::string ProfilePath(const std::string& name) { return std::string(ProfileDir(name)) + name; }

// The bytes of an installed profile.  Under CI a missing profile is a
// failure; elsewhere the test is skipped with the package to install.
inline std::vector<unsigned char> ProfileBytes(const std::string& name) {
  std::ifstream in(ProfilePath(name), std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#define REQUIRE_PROFILE(bytes, name)                                                                   \
  do {                                                                                                 \
    bytes = enginetest::ProfileBytes(name);                                                            \
    if (bytes.empty()) {                                                                               \
      const char* ci = std::getenv("CI");                                                              \
      if (ci && std::string(ci) == "true") FAIL() << "missing profile " << name << " (scripts/setup)"; \
      GTEST_SKIP() << "profile " << name << " not installed (icc-profiles-free, libgs-common)";        \
    }                                                                                                  \
  } while (0)

struct ProfileDeleter {
  void operator()(ColorXFormProfile* p) const { DestroyProfile(p); }
};
using ProfilePtr = std::unique_ptr<ColorXFormProfile, ProfileDeleter>;

inline ProfilePtr MakeProfile(const std::vector<unsigned char>& bytes) {
  return ProfilePtr(CreateColorXFormProfile(bytes.data(), SInt32(bytes.size())));
}

// Pixel format words of the engine.
constexpr UInt32 FormatWord(UInt32 notation, UInt32 channels, UInt32 bytes) {
  return (notation << 16) | (channels << 3) | bytes;
}
constexpr UInt32 kGray8 = FormatWord(3, 1, 1), kGray16 = FormatWord(3, 1, 2);
constexpr UInt32 kRGB8 = FormatWord(4, 3, 1), kRGB16 = FormatWord(4, 3, 2);
constexpr UInt32 kCMYK8 = FormatWord(6, 4, 1), kCMYK16 = FormatWord(6, 4, 2);
constexpr UInt32 kLab8 = FormatWord(10, 3, 1), kLab16 = FormatWord(10, 3, 2);

// An interleaved block over `data`: `channels` samples of `bytes` bytes per pixel.
inline ColorXFormParamBlock Block(void* data, SInt32 width, SInt32 height, int channels, int bytes,
                                  ColorXFormPacking packing) {
  ColorXFormParamBlock b;
  b.buffer = static_cast<unsigned char*>(data);
  b.width = width;
  b.height = height;
  b.colBytes = channels * bytes;
  b.rowBytes = width * channels * bytes;
  b.planeBytes = bytes;
  b.packing = packing;
  return b;
}

struct DeltaStats {
  double mean = 0, p99 = 0, max = 0;
};

inline DeltaStats Stats(std::vector<double> d) {
  DeltaStats s;
  if (d.empty()) return s;
  double sum = 0;
  for (double v : d) sum += v;
  s.mean = sum / double(d.size());
  std::sort(d.begin(), d.end());
  s.p99 = d[std::min(d.size() - 1, size_t(double(d.size()) * 0.99))];
  s.max = d.back();
  return s;
}

}  // namespace enginetest
