// Picture files of picture boxes, read with libtiff, libjpeg and libpng into
// 8-bit RGBA pixels.  The file is outside data: sizes are checked before any
// allocation and a damaged file ends in PictureError, never a crash.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace hostapp {

class PictureError : public std::runtime_error {
 public:
  explicit PictureError(const std::string& what) : std::runtime_error(what) {}
};

// Largest picture read: each side and the pixel count.
constexpr UInt32 kMaxPictureSide = 30000;
constexpr UInt64 kMaxPicturePixels = UInt64(1) << 27;

struct PictureImage {
  UInt32 width = 0;
  UInt32 height = 0;
  double xdpi = 72;               // resolution the file states, 72 without one
  double ydpi = 72;
  std::vector<UInt8> rgba;        // width * height * 4 bytes, straight (not premultiplied) alpha
  std::string format;             // "TIFF", "JPEG" or "PNG"

  // Size in points at 100 %.
  double WidthPoints() const { return width * 72.0 / xdpi; }
  double HeightPoints() const { return height * 72.0 / ydpi; }
};

// Reads a TIFF, JPEG or PNG file (recognised by its first bytes).
PictureImage ReadPictureFile(const std::string& path);

}  // namespace hostapp
