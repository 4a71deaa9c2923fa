#include "hostapp/PictureFile.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace hostapp {

namespace {

void CheckSize(UInt64 width, UInt64 height, const std::string& path) {
  if (width == 0 || height == 0) throw PictureError(path + ": picture without pixels");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    throw PictureError(path + ": picture too large");
}

double SaneResolution(double dpi) {
  if (!(dpi >= 1 && dpi <= 10000)) return 72;
  // Resolutions stored per metre cannot hold whole numbers of dots per inch
  // (144 dpi is 5669 per metre, 143.99 dpi): those near one are taken as it.
  const double whole = std::round(dpi);
  return std::fabs(dpi - whole) < 0.05 ? whole : dpi;
}

// ---- TIFF -------------------------------------------------------------------

// libtiff reports through process-wide handlers; the reader keeps the last
// message of the thread and stays quiet otherwise.
thread_local std::string tTiffMessage;

void TiffError(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  tTiffMessage = std::string(module ? module : "TIFF") + ": " + text;
}
void TiffWarning(const char*, const char*, va_list) {}

PictureImage ReadTIFF(const std::string& path) {
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tTiffMessage.clear();
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) throw PictureError(path + ": cannot read TIFF (" + tTiffMessage + ")");
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  CheckSize(w, h, path);
  PictureImage img;
  img.format = "TIFF";
  img.width = w;
  img.height = h;
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres)) {
    const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    if (unit != RESUNIT_NONE) {
      img.xdpi = SaneResolution(xres * k);
      img.ydpi = SaneResolution(yres * k);
    }
  }
  std::vector<uint32_t> raster(size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    throw PictureError(path + ": damaged TIFF (" + tTiffMessage + ")");
  img.rgba.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    img.rgba[4 * i + 0] = UInt8(TIFFGetR(p));
    img.rgba[4 * i + 1] = UInt8(TIFFGetG(p));
    img.rgba[4 * i + 2] = UInt8(TIFFGetB(p));
    img.rgba[4 * i + 3] = UInt8(TIFFGetA(p));
  }
  // libtiff hands back associated (premultiplied) alpha for pictures that
  // store it; the reader keeps straight alpha.
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
      extra[0] == EXTRASAMPLE_ASSOCALPHA) {
    for (size_t i = 0; i < raster.size(); ++i) {
      UInt8* p = &img.rgba[4 * i];
      if (p[3] != 0 && p[3] != 255)
        for (int c = 0; c < 3; ++c) p[c] = UInt8(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
  }
  return img;
}

// ---- PNG --------------------------------------------------------------------

PictureImage ReadPNG(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw PictureError(path + ": cannot read PNG (" + image.message + ")");
  std::unique_ptr<png_image, void (*)(png_imagep)> guard(&image, png_image_free);
  CheckSize(image.width, image.height, path);
  image.format = PNG_FORMAT_RGBA;
  PictureImage img;
  img.format = "PNG";
  img.width = image.width;
  img.height = image.height;
  img.rgba.resize(size_t(image.width) * image.height * 4);
  if (!png_image_finish_read(&image, nullptr, img.rgba.data(), 0, nullptr))
    throw PictureError(path + ": damaged PNG (" + image.message + ")");
  // The simplified reader does not give the pHYs chunk: read it with the
  // chunk reader.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png && info && !setjmp(png_jmpbuf(png))) {
      png_init_io(png, f);
      png_read_info(png, info);
      png_uint_32 rx = 0, ry = 0;
      int unit = 0;
      if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        img.xdpi = SaneResolution(rx * 0.0254);
        img.ydpi = SaneResolution(ry * 0.0254);
      }
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(f);
  }
  return img;
}

// ---- JPEG -------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr cinfo) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void JpegQuiet(j_common_ptr, int) {}

PictureImage ReadJPEG(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw PictureError("cannot open " + path);
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegExit;
  err.mgr.emit_message = JpegQuiet;
  err.message[0] = 0;
  // Everything the decoder allocates is released before a longjmp leaves
  // this frame; the C++ objects live outside it.
  PictureImage img;
  img.format = "JPEG";
  std::vector<UInt8> row;
  volatile bool tooLarge = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    throw PictureError(path + ": damaged JPEG (" + err.message + ")");
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxPictureSide ||
      cinfo.image_height > kMaxPictureSide ||
      UInt64(cinfo.image_width) * cinfo.image_height > kMaxPicturePixels) {
    tooLarge = true;
  } else {
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    img.width = cinfo.output_width;
    img.height = cinfo.output_height;
    if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
      const double k = cinfo.density_unit == 2 ? 2.54 : 1.0;
      img.xdpi = SaneResolution(cinfo.X_density * k);
      img.ydpi = SaneResolution(cinfo.Y_density * k);
    }
    const int comps = cinfo.output_components;
    img.rgba.resize(size_t(img.width) * img.height * 4);
    row.resize(size_t(img.width) * size_t(comps));
    while (cinfo.output_scanline < cinfo.output_height) {
      const size_t y = cinfo.output_scanline;
      JSAMPROW rows[1] = {row.data()};
      jpeg_read_scanlines(&cinfo, rows, 1);
      UInt8* out = &img.rgba[y * img.width * 4];
      for (size_t x = 0; x < img.width; ++x) {
        const UInt8* in = &row[x * size_t(comps)];
        if (comps == 4) {
          // Adobe writes CMYK JPEG inverted: a sample is 255 minus the ink.
          const int k = in[3];
          out[4 * x + 0] = UInt8(in[0] * k / 255);
          out[4 * x + 1] = UInt8(in[1] * k / 255);
          out[4 * x + 2] = UInt8(in[2] * k / 255);
        } else {
          out[4 * x + 0] = in[0];
          out[4 * x + 1] = in[comps > 1 ? 1 : 0];
          out[4 * x + 2] = in[comps > 2 ? 2 : 0];
        }
        out[4 * x + 3] = 255;
      }
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  if (tooLarge) CheckSize(0, 0, path + " (too large)");
  return img;
}

}  // namespace

PictureImage ReadPictureFile(const std::string& path) {
  unsigned char magic[8] = {0};
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw PictureError("cannot open " + path);
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n < 4) throw PictureError(path + ": not a picture file");
  }
  if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
      (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42))
    return ReadTIFF(path);
  if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return ReadPNG(path);
  if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return ReadJPEG(path);
  throw PictureError(path + ": not a TIFF, JPEG or PNG file");
}

}  // namespace hostapp
