// Test knobs of the Core Graphics stand-in.

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "CoreGraphicsInternal.h"
#include "toolbox/Files.h"
#include "toolbox/testing_cg.h"

namespace tbtest {

std::vector<UInt8> CGImageProviderBytes(CGImageRef image) { return tbcg::ImageBytes(image); }

// Undoes the premultiplying of DecodeARGB and stores R, G, B, A as separate bytes, rows packed. A
// null image gives an empty vector.
std::vector<UInt8> CGImageRGBA(CGImageRef image) {
  std::vector<UInt32> argb;
  std::vector<UInt8> rgba;
  if (!tbcg::DecodeARGB(image, argb)) return rgba;
  rgba.resize(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    const UInt32 a = argb[i] >> 24;
    for (int c = 0; c < 3; ++c) {
      const UInt32 v = (argb[i] >> (16 - 8 * c)) & 0xFF;
      // Divides the alpha back out with rounding: 100 at alpha 128 gives 25564 / 128 = 199, so low
      // alphas may not restore the exact source value. Alpha 0 has no colour to recover and would
      // divide by zero, so it gives 0.
      rgba[i * 4 + size_t(c)] = a == 0 ? 0 : UInt8(std::min<UInt32>(255, (v * 255 + a / 2) / a));
    }
    rgba[i * 4 + 3] = UInt8(a);
  }
  return rgba;
}

OSErr WriteCGImagePNG(CGImageRef image, const std::string& path) {
  if (image == nullptr || path.empty()) return paramErr;
  const std::vector<UInt8> rgba = CGImageRGBA(image);
  const size_t w = CGImageGetWidth(image);
  const size_t h = CGImageGetHeight(image);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return ioErr;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Changed after `setjmp`, so it must be volatile to keep a defined value when libpng jumps back
  // on an error.
  volatile OSErr result = ioErr;
  // A libpng error returns here with a nonzero value, skipping the body and leaving `ioErr` in
  // place for the clean-up below.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (size_t y = 0; y < h; ++y) png_write_row(png, rgba.data() + y * w * 4);
    png_write_end(png, nullptr);
    result = noErr;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  // Buffered data may reach the disk only at this point, so a failed close overrides an earlier
  // success.
  if (std::fclose(file) != 0) result = ioErr;
  return result;
}

}  // namespace tbtest
