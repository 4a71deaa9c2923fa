// Shots of scripted sessions, decoded by netpbm's pngtopnm into RGB pixels
// that tests measure.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/OutsideTools.h"
#include "toolbox/MacTypes.h"

namespace hosttest {

// An RGB picture decoded by pngtopnm.
struct ShotPicture {
  SInt32 width = 0;
  SInt32 height = 0;
  std::vector<UInt8> rgb;

  const UInt8* At(SInt32 x, SInt32 y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
  bool Is(SInt32 x, SInt32 y, UInt8 r, UInt8 g, UInt8 b) const {
    const UInt8* p = At(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
  }
  bool IsBlack(SInt32 x, SInt32 y) const {
    const UInt8* p = At(x, y);
    return p[0] < 16 && p[1] < 16 && p[2] < 16;
  }
  bool Same(SInt32 x, SInt32 y, const ShotPicture& other, SInt32 ox, SInt32 oy) const {
    return Difference(x, y, other, ox, oy) == 0;
  }
  // The sum of the absolute differences of the three samples.
  SInt32 Difference(SInt32 x, SInt32 y, const ShotPicture& other, SInt32 ox, SInt32 oy) const {
    const UInt8* a = At(x, y);
    const UInt8* b = other.At(ox, oy);
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  }
};

// Reads a binary PPM (P6, maxval 255, comments allowed in the header).
inline bool ReadPPM(const std::string& bytes, ShotPicture& out) {
  size_t i = 0;
  auto token = [&]() -> std::string {
    while (i < bytes.size()) {
      if (bytes[i] == '#') {
        while (i < bytes.size() && bytes[i] != '\n') ++i;
      } else if (std::isspace(static_cast<unsigned char>(bytes[i]))) {
        ++i;
      } else {
        break;
      }
    }
    std::string t;
    while (i < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[i]))) t.push_back(bytes[i++]);
    return t;
  };
  if (token() != "P6") return false;
  const SInt32 w = std::atoi(token().c_str()), h = std::atoi(token().c_str()), max = std::atoi(token().c_str());
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || max != 255) return false;
  ++i;  // the single white space after the header
  const size_t size = size_t(w) * size_t(h) * 3;
  if (bytes.size() < i + size) return false;
  out.width = w;
  out.height = h;
  out.rgb.assign(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + size));
  return true;
}

// Decodes a PNG shot; a shot that does not decode fails the test.
inline ShotPicture DecodeShot(const std::string& png) {
  int status = 0;
  const std::string ppm = testsupport::RunCapture("pngtopnm '" + png + "' 2>/dev/null", &status);
  ShotPicture p;
  EXPECT_TRUE(status == 0 && ReadPPM(ppm, p)) << png;
  return p;
}

}  // namespace hosttest
