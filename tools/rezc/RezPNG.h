// PNG pictures for the resource compiler's icons and cursors, read through
// libpng as 8-bit RGBA.
#pragma once

#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace rezc {

struct RGBAImage {
  UInt32 width = 0;
  UInt32 height = 0;
  std::vector<UInt8> pixels;  // width * height * 4: red, green, blue, alpha
};

// Reads a PNG file of at most `maxSide` pixels a side.  False with a
// message (the file cannot be read, is no PNG, or is too large).
bool ReadPNG(const std::string& path, UInt32 maxSide, RGBAImage* out, std::string* error);

}  // namespace rezc
