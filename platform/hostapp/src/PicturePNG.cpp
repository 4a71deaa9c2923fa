// PNG picture files, read with libpng's row reader and drawn with the
// sample values the file stores.
//
// Every colour type and depth is expanded by libpng to samples of 8 or 16
// bits: palette indexes to their colours, grey of 1, 2 or 4 bits to 8 bits,
// a transparent colour (tRNS) or the palette's transparencies to an alpha
// channel.  The reader takes the rows of an interlaced file pass by pass
// and puts each pixel in its place itself.  Each sample is then brought to
// 8 bits, 16-bit samples by rounding (v * 255 / 65535 to the nearest);
// alpha never goes through a gamma, PNG's alpha being a plain fraction.
//
// Colour chunks are honoured only where the file has one:
// - none: the samples are drawn as stored (they are taken as screen
//   values, as those of every other picture file the host reads);
// - sRGB, or an ICC profile (iCCP): the stored samples are values of that
//   space and are drawn as stored (the host matches no profile embedded in
//   a picture, of a PNG as of a TIFF or JPEG); a gamma chunk beside them is
//   not applied, as they override it;
// - gAMA alone: a gamma within 5 % of the screen's 1/2.2 (how writers mark
//   sRGB values) draws the samples as stored; any other gamma decodes the
//   colour samples to light by it (light = sample ^ (1 / gamma)) and
//   encodes that light for the screen with the sRGB curve, from the 16 bits
//   of a 16-bit file.  A gamma of 1 thus marks linear light, drawn as
//   ImageMagick draws it.
//
// The file is outside data: its size is checked against the host's limits
// before any pixel is made, libpng's own limits stand, the chunks the host
// does not use are passed over undecoded (text chunks are never inflated),
// and a damaged file ends in PictureError with libpng's reason.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include "PictureInternal.h"

namespace hostapp::picture {

namespace {

// libpng's error callback must not return: the reason is kept and the read
// jumps back into the step of the reader that was running.
struct PNGReason {
  char text[200] = {0};
};

void PNGReaderFails(png_structp png, png_const_charp message) {
  auto* reason = static_cast<PNGReason*>(png_get_error_ptr(png));
  if (reason != nullptr) std::snprintf(reason->text, sizeof reason->text, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void PNGReaderWarns(png_structp, png_const_charp) {}

// The 8-bit screen value of a colour sample of `top` + 1 levels, decoded to
// light by the file's gamma and encoded with the sRGB curve.
UInt8 PNGScreenValue(UInt32 sample, UInt32 top, double fileGamma) {
  const double light = std::pow(double(sample) / top, 1.0 / fileGamma);
  const double encoded = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
  return UInt8(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

// What the header chunks say, once libpng's expansion is set.
struct PNGLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool interlaced = false;
  int depth = 0;      // of the expanded samples: 8 or 16
  int channels = 0;   // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  size_t rowBytes = 0;
  bool hasResolution = false;
  double xdpi = 72;
  double ydpi = 72;
  double gamma = 0;   // the file gamma to draw by; 0 for the stored values
};

// One PNG file open for reading.  Each step that calls libpng sets its own
// jump and answers false with the reason kept; nothing in those steps owns
// memory of its own, so a jump out of libpng leaves nothing behind.
class PNGFileReader {
 public:
  explicit PNGFileReader(const std::string& path) : mPath(path) {
    mFile = std::fopen(path.c_str(), "rb");
    if (mFile == nullptr) throw PictureError("cannot open " + path);
    mPNG = png_create_read_struct(PNG_LIBPNG_VER_STRING, &mReason, PNGReaderFails, PNGReaderWarns);
    mInfo = mPNG != nullptr ? png_create_info_struct(mPNG) : nullptr;
    if (mInfo == nullptr) {
      png_destroy_read_struct(&mPNG, nullptr, nullptr);
      std::fclose(mFile);
      throw PictureError(path + ": cannot read PNG (no memory)");
    }
  }
  ~PNGFileReader() {
    png_destroy_read_struct(&mPNG, &mInfo, nullptr);
    std::fclose(mFile);
  }
  PNGFileReader(const PNGFileReader&) = delete;
  PNGFileReader& operator=(const PNGFileReader&) = delete;

  // The signature and the chunks up to the image data.
  bool ReadHeader(PNGLayout* layout);
  // libpng's expansion set and its row layout taken.
  bool Expand(PNGLayout* layout);
  // Every row of every pass into `rgba` (width * height * 4 bytes), through
  // `row` (layout.rowBytes) and `colours` (the 8-bit value of each colour
  // sample: 256 entries for 8-bit samples, 65536 for 16-bit ones).
  bool ReadPixels(const PNGLayout& layout, UInt8* row, const UInt8* colours, UInt8* rgba);

  const char* Reason() const { return mReason.text; }

 private:
  std::string mPath;
  FILE* mFile = nullptr;
  png_structp mPNG = nullptr;
  png_infop mInfo = nullptr;
  PNGReason mReason;
};

bool PNGFileReader::ReadHeader(PNGLayout* layout) {
  if (setjmp(png_jmpbuf(mPNG))) return false;
  png_init_io(mPNG, mFile);
  // Only the chunks the drawing needs are read: the colour chunks and the
  // resolution (the palette and its transparency are always read).
  static const png_byte kUsedChunks[] = {'g', 'A', 'M', 'A', '\0', 's', 'R', 'G', 'B', '\0', 'i', 'C',
                                         'C', 'P', '\0', 'p', 'H', 'Y', 's', '\0'};
  png_set_keep_unknown_chunks(mPNG, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(mPNG, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsedChunks, int(sizeof kUsedChunks / 5));
  png_read_info(mPNG, mInfo);
  layout->width = png_get_image_width(mPNG, mInfo);
  layout->height = png_get_image_height(mPNG, mInfo);
  layout->interlaced = png_get_interlace_type(mPNG, mInfo) == PNG_INTERLACE_ADAM7;
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  if (png_get_pHYs(mPNG, mInfo, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
    layout->hasResolution = true;
    layout->xdpi = rx * 0.0254;
    layout->ydpi = ry * 0.0254;
  }
  // libpng answers a gamma from a gAMA chunk of a sane value, and also
  // from an sRGB chunk: the named spaces are asked for first.
  const bool namedSpace = png_get_valid(mPNG, mInfo, PNG_INFO_sRGB) || png_get_valid(mPNG, mInfo, PNG_INFO_iCCP);
  png_fixed_point gamma = 0;
  if (!namedSpace && png_get_gAMA_fixed(mPNG, mInfo, &gamma) && gamma > 0) {
    const double g = gamma / 100000.0;
    // Within 5 % of 1/2.2: sRGB values.
    if (std::fabs(g * 2.2 - 1.0) > 0.05) layout->gamma = g;
  }
  return true;
}

bool PNGFileReader::Expand(PNGLayout* layout) {
  if (setjmp(png_jmpbuf(mPNG))) return false;
  png_set_expand(mPNG);
  png_read_update_info(mPNG, mInfo);
  layout->depth = png_get_bit_depth(mPNG, mInfo);
  layout->channels = png_get_channels(mPNG, mInfo);
  layout->rowBytes = png_get_rowbytes(mPNG, mInfo);
  return true;
}

bool PNGFileReader::ReadPixels(const PNGLayout& layout, UInt8* row, const UInt8* colours, UInt8* rgba) {
  if (setjmp(png_jmpbuf(mPNG))) return false;
  const size_t width = layout.width;
  const size_t sampleBytes = size_t(layout.depth / 8);
  const size_t pixelBytes = sampleBytes * size_t(layout.channels);
  const bool alpha = layout.channels == 2 || layout.channels == 4;
  const size_t colourCount = size_t(alpha ? layout.channels - 1 : layout.channels);
  // Without libpng's interlace handling each pass comes as a small picture
  // of its own, its rows one after another; passes without pixels are left
  // out, by libpng as here.
  const int passes = layout.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const png_uint_32 columns = layout.interlaced ? PNG_PASS_COLS(layout.width, pass) : layout.width;
    const png_uint_32 rows = layout.interlaced ? PNG_PASS_ROWS(layout.height, pass) : layout.height;
    if (columns == 0 || rows == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(mPNG, row, nullptr);
      const size_t y = layout.interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
      for (png_uint_32 c = 0; c < columns; ++c) {
        const size_t x = layout.interlaced ? PNG_COL_FROM_PASS_COL(c, pass) : c;
        const UInt8* in = row + size_t(c) * pixelBytes;
        UInt8* out = rgba + (y * width + x) * 4;
        UInt32 samples[4];
        for (int k = 0; k < layout.channels; ++k)
          samples[k] = sampleBytes == 2 ? (UInt32(in[2 * k]) << 8) | in[2 * k + 1] : in[k];
        for (size_t k = 0; k < 3; ++k) out[k] = colours[samples[colourCount == 1 ? 0 : k]];
        if (!alpha) out[3] = 255;
        else if (sampleBytes == 2) out[3] = UInt8((samples[colourCount] + 128) / 257);
        else out[3] = UInt8(samples[colourCount]);
      }
    }
  }
  return true;
}

}  // namespace

PictureImage ReadPNG(const std::string& path) {
  PNGFileReader reader(path);
  PNGLayout layout;
  if (!reader.ReadHeader(&layout)) throw PictureError(path + ": cannot read PNG (" + reader.Reason() + ")");
  CheckSize(layout.width, layout.height, path);
  if (!reader.Expand(&layout)) throw PictureError(path + ": damaged PNG (" + reader.Reason() + ")");
  const bool known = (layout.depth == 8 || layout.depth == 16) && layout.channels >= 1 && layout.channels <= 4 &&
                     layout.rowBytes == size_t(layout.width) * size_t(layout.channels) * size_t(layout.depth / 8);
  if (!known) throw PictureError(path + ": damaged PNG (samples of no kind the host draws)");
  // The 8-bit value of every colour sample.
  const UInt32 top = layout.depth == 16 ? 65535 : 255;
  std::vector<UInt8> colours(size_t(top) + 1);
  for (UInt32 v = 0; v <= top; ++v)
    colours[v] = layout.gamma > 0 ? PNGScreenValue(v, top, layout.gamma) : UInt8(top == 255 ? v : (v + 128) / 257);
  PictureImage img;
  img.format = "PNG";
  img.width = layout.width;
  img.height = layout.height;
  if (layout.hasResolution) {
    img.xdpi = SaneResolution(layout.xdpi);
    img.ydpi = SaneResolution(layout.ydpi);
  }
  img.rgba.resize(size_t(layout.width) * layout.height * 4);
  std::vector<UInt8> row(layout.rowBytes);
  NoteDecoding(path);
  if (!reader.ReadPixels(layout, row.data(), colours.data(), img.rgba.data()))
    throw PictureError(path + ": damaged PNG (" + reader.Reason() + ")");
  return img;
}

}  // namespace hostapp::picture
