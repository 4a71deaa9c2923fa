// PNG output of bit maps, pixel maps and ports through libpng.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "QDInternal.h"
#include "toolbox/Files.h"
#include "toolbox/QDPNG.h"

namespace {

// Writes rows of 8-bit RGB.  libpng reports errors by longjmp, so nothing
// with a destructor lives in this function's frame across the png calls.
bool WriteRGB(const char* path, png_uint_32 width, png_uint_32 height, const png_byte* rgb) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  // With no error handlers given, libpng reports a failure by jumping to the buffer that setjmp
  // fills below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // The write struct may exist although the info struct does not, so it is released here too.
    png_destroy_write_struct(png ? &png : nullptr, nullptr);
    std::fclose(file);
    return false;
  }
  // setjmp answers 0 on the first pass. An error in any png call below returns here with a nonzero
  // value, and the file and both structs are released.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + size_t(y) * size_t(width) * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may show up only here.
  return std::fclose(file) == 0;
}

}  // namespace

// The other two overloads end up here.
OSErr QDWritePNG(const BitMap* bitsOrPixMap, const char* path) {
  if (!bitsOrPixMap || !path) return qdParamErr;
  qd::PixelView view;
  if (!view.Init(bitsOrPixMap) || view.bounds.Empty()) return qdParamErr;
  const qd::IRect b = view.bounds;
  const png_uint_32 width = png_uint_32(b.right - b.left);
  const png_uint_32 height = png_uint_32(b.bottom - b.top);
  std::vector<png_byte> rgb;
  // Three bytes a pixel: 640 by 480 takes 921600 bytes. A failed allocation becomes an error code
  // instead of leaving as an exception.
  try {
    rgb.resize(size_t(width) * size_t(height) * 3);
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  size_t at = 0;
  for (int32_t v = b.top; v < b.bottom; ++v)
    for (int32_t h = b.left; h < b.right; ++h) {
      const RGBColor c = view.ToRGB(view.Get(h, v));
      // Keeps the high byte of each 16-bit component, so 0xB5B5 becomes 0xB5.
      rgb[at++] = png_byte(c.red >> 8);
      rgb[at++] = png_byte(c.green >> 8);
      rgb[at++] = png_byte(c.blue >> 8);
    }
  if (!WriteRGB(path, width, height, rgb.data())) return ioErr;
  return noErr;
}

OSErr QDWritePNG(PixMapHandle pixMap, const char* path) {
  // Both levels of the handle are tested before it is dereferenced.
  if (!pixMap || !*pixMap) return qdParamErr;
  return QDWritePNG(reinterpret_cast<const BitMap*>(*pixMap), path);
}

OSErr QDWritePNG(CGrafPtr port, const char* path) {
  if (!port) return qdParamErr;
  return QDWritePNG(GetPortPixMap(port), path);
}
