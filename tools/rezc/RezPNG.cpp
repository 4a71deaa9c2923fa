#include "RezPNG.h"

#include <png.h>
#include <sys/stat.h>

namespace rezc {

namespace {
constexpr off_t kMaxPNGFileSize = 64 * 1024 * 1024;
}  // namespace

bool ReadPNG(const std::string& path, UInt32 maxSide, RGBAImage* out, std::string* error) {
  // Only a plain file of a picture's size is read (never a device or a pipe,
  // which could keep the compiler waiting).
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPNGFileSize) {
    *error = "'" + path + "' is not a PNG file that can be read";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read the PNG file '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  // The size is known before any pixel is decoded.
  if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) {
    *error = "the PNG file '" + path + "' is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " pixels; at most " + std::to_string(maxSide) + " a side are taken";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  RGBAImage result;
  result.width = image.width;
  result.height = image.height;
  result.pixels.resize(size_t(PNG_IMAGE_SIZE(image)));
  if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
    *error = "cannot decode the PNG file '" + path + "': " + image.message;
    png_image_free(&image);
    return false;
  }
  png_image_free(&image);
  *out = std::move(result);
  return true;
}

}  // namespace rezc
