#include "hostapp/PictureFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "PictureInternal.h"

namespace hostapp {

namespace picture {

void CheckSize(UInt64 width, UInt64 height, const std::string& path, UInt64 maxPixels) {
  if (width == 0 || height == 0) throw PictureError(path + ": picture without pixels");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > std::min(maxPixels, kMaxPicturePixels))
    throw PictureError(path + ": picture too large");
}

void ByteView::Need(UInt64 offset, UInt64 count) const {
  if (!Has(offset, count)) Fail("cut short");
}

void ByteView::Fail(const std::string& what) const { throw PictureError(mName + ": " + what); }

std::vector<UInt8> ReadFileBytes(const std::string& path, UInt64 offset, UInt64 limit, UInt64 largest) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw PictureError("cannot open " + path);
  std::unique_ptr<FILE, int (*)(FILE*)> guard(f, std::fclose);
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) throw PictureError(path + ": not a file");
  const UInt64 size = UInt64(st.st_size);
  if (size > largest) throw PictureError(path + ": picture file too large");
  if (offset >= size) return {};
  std::vector<UInt8> bytes(size_t(std::min(limit, size - offset)));
  if (fseeko(f, off_t(offset), SEEK_SET) != 0) throw PictureError(path + ": cannot be read");
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  return bytes;
}

namespace {

// The decodings of picture files by path, and where they are written as
// the program ends (ZPAGORA_PICTURE_DECODINGS).
class DecodingCounts {
 public:
  ~DecodingCounts() {
    const char* file = std::getenv("ZPAGORA_PICTURE_DECODINGS");
    if (file == nullptr || file[0] == 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    FILE* f = std::fopen(file, "w");
    if (f == nullptr) return;
    for (const auto& [path, count] : mCounts)
      std::fprintf(f, "%llu\t%s\n", static_cast<unsigned long long>(count), path.c_str());
    std::fclose(f);
  }
  void Note(const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    ++mCounts[path];
  }
  UInt64 Count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto it = mCounts.find(path);
    return it == mCounts.end() ? 0 : it->second;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mLock);
    mCounts.clear();
  }

 private:
  std::mutex mLock;
  std::map<std::string, UInt64> mCounts;
};

DecodingCounts& Decodings() {
  static DecodingCounts counts;
  return counts;
}

}  // namespace

void NoteDecoding(const std::string& path) { Decodings().Note(path); }

}  // namespace picture

UInt64 PictureDecodings(const std::string& path) { return picture::Decodings().Count(path); }

void ResetPictureDecodings() { picture::Decodings().Reset(); }

namespace {

using picture::CheckSize;
using picture::ReadPNG;
using picture::SaneResolution;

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

// The resolution a TIFF file states, in pixels an inch, by the one rule
// every reader of the module takes it by (toolbox/PictureResolution.h): a
// resolution in centimetres converted, none (or one without a unit, which
// gives only the pixels' aspect) leaves 72.
void TIFFResolution(TIFF* tif, double* xdpi, double* ydpi) {
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) {
    *xdpi = pictureresolution::DotsPerInch(xres, unit);
    *ydpi = pictureresolution::DotsPerInch(yres, unit);
  }
}

using TIFFHandle = std::unique_ptr<TIFF, void (*)(TIFF*)>;

std::string TIFFDataProblem(const std::string& path);
std::string DecodeTIFFChunks(const std::string& path, std::shared_ptr<picture::TIFFChunks>* kept);

TIFFHandle OpenTIFF(const std::string& path) {
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tTiffMessage.clear();
  TIFFHandle tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) throw PictureError(path + ": cannot read TIFF (" + tTiffMessage + ")");
  return tif;
}

// The size and resolution of a TIFF file's first image, from its tags.
PictureImage TIFFHeader(TIFF* tif, const std::string& path) {
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  CheckSize(w, h, path);
  PictureImage img;
  img.format = "TIFF";
  img.width = w;
  img.height = h;
  TIFFResolution(tif, &img.xdpi, &img.ydpi);
  return img;
}

// What came of reading a TIFF image's samples: read, a form of samples the
// reader does not take (the file may be sound), or data that did not decode.
enum class SamplesRead { kRead, kOtherForm, kFailed };

// A tile larger than this is not read: a sound file's tiles are a few
// hundred pixels a side, and a tile's buffer is as large as its tags say.
constexpr tmsize_t kLargestTile = tmsize_t(64) << 20;

// The most bytes a strip of `stored` bytes can decode to under its
// compression: uncompressed data is what it is; two bytes of PackBits
// repeat one byte 128 times; deflate gives at most 1032 bytes a byte; a
// code of LZW, 9 bits at least, at most 4096 bytes.  Other compressions
// are given a generous bound.
UInt64 TIFFStripDecodesTo(uint16_t compression, UInt64 stored) {
  switch (compression) {
    case COMPRESSION_NONE: return stored;
    case COMPRESSION_PACKBITS: return stored * 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return stored * 1032;
    case COMPRESSION_LZW: return stored * 3641;
    default: return stored * 65536;
  }
}

// The samples of a stripped image whose samples lie in separate planes,
// strip by strip, plane after plane, as the file stores them: each strip
// decoded whole (libtiff's line reader cannot go from plane to plane row
// by row in strips of more than one row of compressed data, which it
// decodes only from a strip's start).  A strip is decoded only when its
// stored bytes can hold it, and the picture's rows are kept as the first
// plane decodes, so that a file that states more than it holds fails
// before it has cost their memory.  `put` makes one kept sample of a stored
// one, as in ReadTIFFSamples8.
template <class Put>
SamplesRead ReadTIFFPlanes(TIFF* tif, uint32_t w, uint32_t h, uint16_t samples, size_t line, size_t perLine,
                           size_t bytes, size_t kept, const Put& put, std::vector<UInt8>* out) {
  uint32_t rowsPerStrip = 0;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (rowsPerStrip == 0 || rowsPerStrip > h) rowsPerStrip = h;
  const uint32_t stripsPerPlane = (h - 1) / rowsPerStrip + 1;
  if (UInt64(TIFFNumberOfStrips(tif)) < UInt64(stripsPerPlane) * samples) return SamplesRead::kFailed;
  const size_t rowKept = size_t(w) * samples * kept;
  std::vector<UInt8> strip;
  for (uint16_t plane = 0; plane < samples; ++plane) {
    for (uint32_t s = 0; s < stripsPerPlane; ++s) {
      const uint32_t index = plane * stripsPerPlane + s;
      const uint32_t y0 = s * rowsPerStrip;
      const uint32_t rows = std::min(rowsPerStrip, h - y0);
      const UInt64 size = UInt64(line) * rows;
      int err = 0;
      const UInt64 stored = TIFFGetStrileByteCountWithErr(tif, index, &err);
      if (err != 0 || size > TIFFStripDecodesTo(compression, stored)) return SamplesRead::kFailed;
      strip.resize(size_t(size));
      if (TIFFReadEncodedStrip(tif, index, strip.data(), tmsize_t(size)) != tmsize_t(size) || !tTiffMessage.empty())
        return SamplesRead::kFailed;
      if (plane == 0) out->resize(out->size() + size_t(rows) * rowKept, 0);
      for (uint32_t r = 0; r < rows; ++r) {
        UInt8* to = &(*out)[size_t(y0 + r) * rowKept];
        const UInt8* from = &strip[size_t(r) * line];
        for (uint32_t x = 0; x < w; ++x)
          for (size_t c = 0; c < perLine; ++c)
            put(&to[(size_t(x) * samples + plane + c) * kept], &from[(size_t(x) * perLine + c) * bytes]);
      }
    }
  }
  return SamplesRead::kRead;
}

// The samples of a TIFF image, strip by strip or tile by tile, each made an
// 8-bit value (16- and 32-bit whole numbers rounded, floating-point samples
// from 0 to 1), `samples` to a pixel.  With `lab`, the samples are CIE
// L*a*b*'s and are kept as the file stores them, 8 or 16 bits each (a* and
// b* signed): libtiff converts them at their own precision.  kOtherForm
// for samples of other sizes or kinds, kFailed for data that does not
// decode or is not laid out as the tags say.
SamplesRead ReadTIFFSamples8(TIFF* tif, uint32_t w, uint32_t h, uint16_t samples, std::vector<UInt8>* out,
                             bool lab = false) {
  uint16_t bits = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  const bool whole = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32);
  const bool real = format == SAMPLEFORMAT_IEEEFP && bits == 32;
  if (!whole && !real) return SamplesRead::kOtherForm;
  if (lab && (real || bits == 32)) return SamplesRead::kOtherForm;
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) return SamplesRead::kFailed;
  const size_t bytes = bits / 8;
  const size_t perLine = planar == PLANARCONFIG_CONTIG ? samples : 1;
  const uint16_t planes = planar == PLANARCONFIG_CONTIG ? 1 : samples;
  // Bytes of one sample kept.
  const size_t kept = lab ? bytes : 1;
  const auto put = [&](UInt8* to, const UInt8* p) {
    if (lab) {
      std::memcpy(to, p, kept);
      return;
    }
    if (real) {
      float v;
      std::memcpy(&v, p, 4);
      *to = !(v > 0) ? 0 : v >= 1 ? 255 : UInt8(std::lround(v * 255.0));
    } else if (bits == 8) {
      *to = *p;
    } else if (bits == 16) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      *to = UInt8((UInt32(v) * 255 + 32767) / 65535);
    } else {
      uint32_t v;
      std::memcpy(&v, p, 4);
      *to = UInt8((UInt64(v) * 255 + 0x7FFFFFFF) / 0xFFFFFFFFu);
    }
  };
  out->clear();
  if (TIFFIsTiled(tif)) {
    // Tiles a row of tiles at a time, each tile's samples put in place in
    // a band of the picture's full width; the tiles beyond the picture's
    // right and bottom edges are left out.
    uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    if (tw == 0 || tl == 0) return SamplesRead::kFailed;
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileRow <= 0 || UInt64(tileRow) != UInt64(tw) * perLine * bytes || tileSize <= 0 ||
        UInt64(tileSize) != UInt64(tileRow) * tl || tileSize > kLargestTile)
      return SamplesRead::kFailed;
    std::vector<UInt8> tile(static_cast<size_t>(tileSize));
    const size_t rowSamples = size_t(w) * samples;
    std::vector<UInt8> band(rowSamples * std::min(tl, h) * kept);
    for (UInt64 y0 = 0; y0 < h; y0 += tl) {
      const uint32_t rows = uint32_t(std::min<UInt64>(tl, h - y0));
      for (uint16_t plane = 0; plane < planes; ++plane)
        for (UInt64 x0 = 0; x0 < w; x0 += tw) {
          if (TIFFReadTile(tif, tile.data(), uint32_t(x0), uint32_t(y0), 0, plane) < 0) return SamplesRead::kFailed;
          const uint32_t cols = uint32_t(std::min<UInt64>(tw, w - x0));
          for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t x = 0; x < cols; ++x)
              for (size_t c = 0; c < perLine; ++c)
                put(&band[(size_t(r) * rowSamples + (size_t(x0) + x) * samples + plane + c) * kept],
                    &tile[(size_t(r) * tw + x) * perLine * bytes + c * bytes]);
        }
      out->insert(out->end(), band.begin(), band.begin() + ptrdiff_t(size_t(rows) * rowSamples * kept));
    }
    return tTiffMessage.empty() ? SamplesRead::kRead : SamplesRead::kFailed;
  }
  const tmsize_t line = TIFFScanlineSize(tif);
  if (line <= 0 || UInt64(line) != UInt64(w) * perLine * bytes) return SamplesRead::kFailed;
  if (planes > 1) return ReadTIFFPlanes(tif, w, h, samples, size_t(line), perLine, bytes, kept, put, out);
  std::vector<UInt8> buffer(static_cast<size_t>(line));
  // Rows are kept as they decode, so that a file that states more rows
  // than it holds fails before it has cost their memory.
  std::vector<UInt8> row(size_t(w) * samples * kept);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint16_t plane = 0; plane < planes; ++plane) {
      if (TIFFReadScanline(tif, buffer.data(), y, plane) < 0) return SamplesRead::kFailed;
      for (uint32_t x = 0; x < w; ++x)
        for (size_t c = 0; c < perLine; ++c)
          put(&row[(size_t(x) * samples + plane + c) * kept], &buffer[(size_t(x) * perLine + c) * bytes]);
    }
    out->insert(out->end(), row.begin(), row.end());
  }
  return tTiffMessage.empty() ? SamplesRead::kRead : SamplesRead::kFailed;
}

// CIE L*a*b* made RGB as libtiff's RGBA reader makes the Lab pictures it
// takes (an sRGB display, the file's white point, D50 unless it states
// one), so that a picture reads alike in one plane or in three.
class LabToRGB {
public:
  explicit LabToRGB(TIFF* tif) {
    static const TIFFDisplay kSRGB = {{{3.2410F, -1.5374F, -0.4986F},
                                       {-0.9692F, 1.8760F, 0.0416F},
                                       {0.0556F, -0.2040F, 1.0570F}},
                                      100.0F, 100.0F, 100.0F,
                                      255, 255, 255,
                                      1.0F, 1.0F, 1.0F,
                                      2.4F, 2.4F, 2.4F};
    float* white = nullptr;
    float ref[3] = {96.42F, 100.0F, 82.49F};
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_WHITEPOINT, &white) && white != nullptr && white[1] > 0) {
      ref[1] = 100.0F;
      ref[0] = white[0] / white[1] * ref[1];
      ref[2] = (1.0F - white[0] - white[1]) / white[1] * ref[1];
    }
    mReady = TIFFCIELabToRGBInit(&mState, &kSRGB, ref) >= 0;
  }
  bool Ready() const { return mReady; }
  // An 8-bit sample: `l` 0 to 255, `a` and `b` signed.
  void Convert8(UInt8 l, UInt8 a, UInt8 b, UInt8* rgb) {
    float x = 0, y = 0, z = 0;
    TIFFCIELabToXYZ(&mState, l, int8_t(a), int8_t(b), &x, &y, &z);
    ToRGB(x, y, z, rgb);
  }
  // A 16-bit sample: `l` 0 to 65535, `a` and `b` signed 256ths; converted
  // at that precision, by the same CIE formulas as 8-bit samples.
  void Convert16(uint16_t l, int16_t a, int16_t b, UInt8* rgb) {
    const float L = float(l) * 100.0F / 65535.0F;
    float y = 0, fy = 0;
    if (L < 8.856F) {
      y = L * mState.Y0 / 903.292F;
      fy = 7.787F * (y / mState.Y0) + 16.0F / 116.0F;
    } else {
      fy = (L + 16.0F) / 116.0F;
      y = mState.Y0 * fy * fy * fy;
    }
    const auto back = [](float f, float white) {
      return f < 0.2069F ? white * (f - 0.13793F) / 7.787F : white * f * f * f;
    };
    const float x = back(float(a) / 256.0F / 500.0F + fy, mState.X0);
    const float z = back(fy - float(b) / 256.0F / 200.0F, mState.Z0);
    ToRGB(x, y, z, rgb);
  }

private:
  void ToRGB(float x, float y, float z, UInt8* rgb) {
    uint32_t r = 0, g = 0, bl = 0;
    TIFFXYZToRGB(&mState, x, y, z, &r, &g, &bl);
    rgb[0] = UInt8(std::min<uint32_t>(r, 255));
    rgb[1] = UInt8(std::min<uint32_t>(g, 255));
    rgb[2] = UInt8(std::min<uint32_t>(bl, 255));
  }

private:
  TIFFCIELabToRGB mState{};
  bool mReady = false;
};

// Which sample of a TIFF image's pixels is its transparency, and whether
// it is associated alpha: for a grey or RGB picture the first extra sample
// marked as alpha (associated or unassociated), wherever it lies among the
// extra samples; for CIE L*a*b* the first extra sample when it is marked
// so.  An extra sample of no given kind is a channel of the picture, and so
// is every extra channel of CMYK: -1, the picture is opaque.
int TIFFAlphaSample(TIFF* tif, uint16_t photometric, uint16_t colours, uint16_t spp, bool* associated) {
  *associated = false;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) || extra == nullptr) return -1;
  const bool greyOrRGB = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                         photometric == PHOTOMETRIC_RGB;
  const uint16_t looked = greyOrRGB ? extraCount : photometric == PHOTOMETRIC_CIELAB ? std::min<uint16_t>(extraCount, 1) : 0;
  for (uint16_t i = 0; i < looked && colours + i < spp; ++i) {
    if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA) {
      *associated = extra[i] == EXTRASAMPLE_ASSOCALPHA;
      return colours + i;
    }
  }
  return -1;
}

// A TIFF image libtiff's RGBA reader does not take (16-bit inks, 32-bit and
// floating-point samples, CIE L*a*b* in three planes), or a grey or RGB
// picture with transparency, read strip by strip or tile by tile: grey,
// RGB and CMYK inks made RGB as libtiff makes 8-bit inks RGB, Lab as it
// makes Lab RGB, with the transparency TIFFAlphaSample finds (straight;
// associated alpha divided out, at 8 bits).  kOtherForm for any other
// image.
SamplesRead ReadTIFFLines(TIFF* tif, PictureImage* img) {
  uint16_t photometric = 0, spp = 1, inkset = INKSET_CMYK;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return SamplesRead::kOtherForm;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  uint16_t colours = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: colours = 1; break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB: colours = 3; break;
    case PHOTOMETRIC_SEPARATED: colours = inkset == INKSET_CMYK ? 4 : 0; break;
    default: return SamplesRead::kOtherForm;
  }
  if (colours == 0 || spp < colours || spp > 32) return SamplesRead::kOtherForm;
  bool associated = false;
  const int alphaAt = TIFFAlphaSample(tif, photometric, colours, spp, &associated);
  const bool alpha = alphaAt >= 0;
  const bool lab = photometric == PHOTOMETRIC_CIELAB;
  std::unique_ptr<LabToRGB> labToRGB;
  if (lab) {
    labToRGB = std::make_unique<LabToRGB>(tif);
    if (!labToRGB->Ready()) return SamplesRead::kOtherForm;
  }
  std::vector<UInt8> samples;
  const SamplesRead read = ReadTIFFSamples8(tif, img->width, img->height, spp, &samples, lab);
  if (read != SamplesRead::kRead) return read;
  const size_t pixels = size_t(img->width) * img->height;
  img->rgba.assign(pixels * 4, 255);
  if (lab) {
    // Lab samples as the file stores them, 8 or 16 bits each.
    const size_t kept = samples.size() / (pixels * spp);
    for (size_t i = 0; i < pixels; ++i) {
      const UInt8* s = &samples[i * spp * kept];
      UInt8* p = &img->rgba[i * 4];
      if (kept == 2) {
        uint16_t v[3];
        std::memcpy(v, s, sizeof v);
        labToRGB->Convert16(v[0], int16_t(v[1]), int16_t(v[2]), p);
        if (alpha) {
          uint16_t a;
          std::memcpy(&a, s + 2 * alphaAt, 2);
          p[3] = UInt8((UInt32(a) * 255 + 32767) / 65535);
        }
      } else {
        labToRGB->Convert8(s[0], s[1], s[2], p);
        if (alpha) p[3] = s[alphaAt];
      }
      if (associated && p[3] != 0 && p[3] != 255)
        for (int c = 0; c < 3; ++c) p[c] = UInt8(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
    return SamplesRead::kRead;
  }
  for (size_t i = 0; i < pixels; ++i) {
    const UInt8* s = &samples[i * spp];
    UInt8* p = &img->rgba[i * 4];
    switch (photometric) {
      case PHOTOMETRIC_MINISBLACK: p[0] = p[1] = p[2] = s[0]; break;
      case PHOTOMETRIC_MINISWHITE: p[0] = p[1] = p[2] = UInt8(255 - s[0]); break;
      case PHOTOMETRIC_RGB: p[0] = s[0], p[1] = s[1], p[2] = s[2]; break;
      default: {
        const UInt32 k = 255 - s[3];
        for (int c = 0; c < 3; ++c) p[c] = UInt8((k * (255 - s[c])) / 255);
      }
    }
    if (alpha) {
      p[3] = s[alphaAt];
      if (associated && p[3] != 0 && p[3] != 255)
        for (int c = 0; c < 3; ++c) p[c] = UInt8(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
  }
  return SamplesRead::kRead;
}

PictureImage ReadTIFF(const std::string& path) {
  TIFFHandle tif = OpenTIFF(path);
  PictureImage img = TIFFHeader(tif.get(), path);
  const uint32_t w = img.width, h = img.height;
  // Rows as the file stores them, as the module's picture reader and the
  // line reader below take them: the Orientation tag is not applied (libtiff
  // asked for the file's own orientation leaves the rows in place).
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  // A grey or RGB picture with transparency is read from its samples, as
  // the module's picture reader serves them: libtiff's RGBA reader takes
  // only the first extra sample for alpha, multiplies unassociated alpha
  // into RGB but not into grey, leaves 16-bit grey opaque and lays the
  // tiles of grey with alpha out wrongly.  Forms the sample reader does not
  // take (fewer than 8 bits a sample) are left to libtiff.
  {
    uint16_t photometric = 0, spp = 1;
    bool associated = false;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) && photometric != PHOTOMETRIC_CIELAB &&
        TIFFAlphaSample(tif.get(), photometric, photometric == PHOTOMETRIC_RGB ? 3 : 1, spp, &associated) >= 0) {
      const SamplesRead read = ReadTIFFLines(tif.get(), &img);
      if (read == SamplesRead::kRead) return img;
      if (read == SamplesRead::kFailed)
        throw PictureError(path + ": damaged TIFF (" + (tTiffMessage.empty() ? "cannot decode its data" : tTiffMessage) +
                           ")");
    }
  }
  std::vector<uint32_t> raster(size_t(w) * h);
  picture::NoteDecoding(path);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), orientation, 0)) {
    // A form libtiff does not make RGBA of is read strip by strip or tile
    // by tile from the start.  A file that fails that way too is said in
    // libtiff's words: damaged where its data did not decode, a form the
    // host does not draw where neither reader takes its samples.
    const std::string why = tTiffMessage;
    raster = std::vector<uint32_t>();
    TIFFHandle again = OpenTIFF(path);
    picture::NoteDecoding(path);
    const SamplesRead read = ReadTIFFLines(again.get(), &img);
    if (read == SamplesRead::kRead) return img;
    if (read == SamplesRead::kFailed) {
      throw PictureError(path + ": damaged TIFF (" + (tTiffMessage.empty() ? why : tTiffMessage) + ")");
    }
    // Neither reader takes the samples: a file whose every strip or tile
    // decodes is sound, of a form the host does not draw.
    char form[1024] = {0};
    if (TIFFRGBAImageOK(again.get(), form)) {
      const std::string damage = TIFFDataProblem(path);
      if (!damage.empty()) throw PictureError(damage);
    }
    throw PictureError(path + ": TIFF of a form the host does not draw (" + (form[0] != 0 ? form : why) + ")");
  }
  img.rgba.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    img.rgba[4 * i + 0] = UInt8(TIFFGetR(p));
    img.rgba[4 * i + 1] = UInt8(TIFFGetG(p));
    img.rgba[4 * i + 2] = UInt8(TIFFGetB(p));
    img.rgba[4 * i + 3] = UInt8(TIFFGetA(p));
  }
  // libtiff's RGBA reader hands back associated (premultiplied) alpha,
  // whether the picture stores it so or unassociated (it multiplies that
  // out), taken from the first extra sample; the reader keeps straight
  // alpha, where that sample is the picture's transparency.
  uint16_t extraCount = 0, photometric = 0, spp = 1;
  uint16_t* extra = nullptr;
  const bool extras = TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0;
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  const uint16_t colours = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_CIELAB ? 3 : 1;
  bool associated = false;
  if (extras && TIFFAlphaSample(tif.get(), photometric, colours, spp, &associated) == colours) {
    for (size_t i = 0; i < raster.size(); ++i) {
      UInt8* p = &img.rgba[4 * i];
      if (p[3] != 0 && p[3] != 255)
        for (int c = 0; c < 3; ++c) p[c] = UInt8(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
  } else if (extras) {
    // An extra sample of no given kind is a channel, not transparency
    // (libtiff's RGBA reader takes it for associated alpha), and so is an
    // extra channel of CMYK: the picture is opaque.
    for (size_t i = 0; i < raster.size(); ++i) img.rgba[4 * i + 3] = 255;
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
// The decoder's warnings (data cut short or garbled, which it decodes as
// grey) are not shown; the last one of the thread is kept.
thread_local std::string tJpegWarning;
void JpegQuiet(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  tJpegWarning = text;
}

// The picture of a JPEG file as RGBA.  With `inks` given, a CMYK picture
// is kept as its inks instead: `inks` receives them (0 no ink) and the
// answer has no pixels; any other picture is then not decoded, unless
// `inksOnly` is false (its RGBA is answered).
PictureImage ReadJPEG(const std::string& path, PictureSamples* inks = nullptr, bool inksOnly = true) {
  tJpegWarning.clear();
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
  } else if (inks != nullptr && inksOnly && cinfo.jpeg_color_space != JCS_CMYK && cinfo.jpeg_color_space != JCS_YCCK) {
    // Inks were asked for and the picture has none: nothing to decode.
  } else {
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    picture::NoteDecoding(path);
    jpeg_start_decompress(&cinfo);
    img.width = cinfo.output_width;
    img.height = cinfo.output_height;
    if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
      const double k = cinfo.density_unit == 2 ? 2.54 : 1.0;
      img.xdpi = SaneResolution(cinfo.X_density * k);
      img.ydpi = SaneResolution(cinfo.Y_density * k);
    }
    const int comps = cinfo.output_components;
    const bool keepInks = inks != nullptr && comps == 4;
    if (keepInks) {
      inks->width = img.width;
      inks->height = img.height;
      inks->xdpi = img.xdpi;
      inks->ydpi = img.ydpi;
      inks->model = SampleModel::kCMYK;
      inks->format = img.format;
      inks->samples.resize(size_t(img.width) * img.height * 4);
    } else {
      img.rgba.resize(size_t(img.width) * img.height * 4);
    }
    row.resize(size_t(img.width) * size_t(comps));
    while (cinfo.output_scanline < cinfo.output_height) {
      const size_t y = cinfo.output_scanline;
      JSAMPROW rows[1] = {row.data()};
      jpeg_read_scanlines(&cinfo, rows, 1);
      if (keepInks) {
        // Adobe writes CMYK JPEG inverted: a sample is 255 minus the ink.
        UInt8* out = &inks->samples[y * img.width * 4];
        for (size_t i = 0; i < size_t(img.width) * 4; ++i) out[i] = UInt8(255 - row[i]);
        continue;
      }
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

// ---- the host's own decoders --------------------------------------------------------

std::vector<UInt8> WholeFile(const std::string& path) {
  return picture::ReadFileBytes(path, 0, picture::kMaxPictureFileBytes, picture::kMaxPictureFileBytes);
}

// An EPS file's comments, from its first bytes (and, after a DOS EPS header
// that puts the PostScript further on, from there).
EPSHeader ReadEPSHeader(const std::string& path) {
  constexpr UInt64 kHead = UInt64(1) << 20;
  std::vector<UInt8> head = picture::ReadFileBytes(path, 0, kHead, ~UInt64(0));
  if (head.size() >= 30 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 && head[3] == 0xC6) {
    const UInt32 offset = UInt32(head[4]) | (UInt32(head[5]) << 8) | (UInt32(head[6]) << 16) | (UInt32(head[7]) << 24);
    if (offset + UInt64(16) > head.size()) {
      const std::vector<UInt8> section = picture::ReadFileBytes(path, offset, kHead, ~UInt64(0));
      return ParseEPSHeader(section.data(), section.size(), path);
    }
  }
  return ParseEPSHeader(head.data(), head.size(), path);
}

[[noreturn]] void ThrowPictureProblem(const PictureProblem& problem) {
  if (problem.kind == PictureProblem::kDrawing) throw PictureDrawingError(problem.text);
  throw PictureError(problem.text);
}

// Notes on pictures the host draws all the same, not yet taken, and the
// files already noted: each picture is noted once.
std::mutex sNotesLock;
std::vector<std::string> sNotes;
std::set<std::string> sNoted;

void NotePicture(const std::string& path, const std::string& note) {
  std::lock_guard<std::mutex> lock(sNotesLock);
  if (sNoted.insert(path).second) sNotes.push_back(note);
}

// The host's drawing of an EPS file, by path, size, time of change and
// inode, and the resolution it is drawn at: what the host reads of the file
// itself (its comments; for a raster EPS whether its data hold the rows its
// comment promises; whether its data blocks hold what their comments
// promise), then Ghostscript's rendering of it.  The answer is kept, a
// drawing or why there is none, so that a picture costs one Ghostscript run
// for the job however often it is asked for: its check, the composite, the
// page.  The drawings kept take at most kKeptBytes together (the last one
// whatever its size); the failures are kept all.  One drawing at a time,
// so that two asking for one picture wait for one run.
// The most a drawing of PostScript alone is given: the resolution, and
// the pixels (64 MiB of drawing).
constexpr double kMostEPSResolution = 2400;
constexpr double kMostEPSPixels = double(UInt64(1) << 24);

PictureImage DrawEPS(const std::string& path, double resolution = 0, SampleModel inks = SampleModel::kRGB) {
  using FileKey = std::tuple<std::string, SInt64, SInt64, SInt64, SInt64>;
  using Key = std::tuple<FileKey, double, double, int>;
  struct Kept {
    Key key;
    PictureImage image;
    PictureProblem problem;  // kNone for a drawing
  };
  static std::mutex sLock;
  static std::list<Kept> sKept;
  constexpr size_t kKeptBytes = size_t(256) << 20;
  constexpr size_t kKeptFailures = 4096;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw PictureError("cannot open " + path);
  const EPSHeader header = ReadEPSHeader(path);
  PictureGeometry g = EPSGeometry(header, path);
  if (!header.raster && resolution > g.xdpi) {
    // PostScript alone has no resolution of its own: it is drawn at the
    // one asked for, as far as the host's pictures may be large (a raster
    // EPS is drawn at its raster's, which holds all there is).
    const double w = g.WidthPoints() / 72.0, h = g.HeightPoints() / 72.0;
    double r = std::min(resolution, kMostEPSResolution);
    r = std::min({r, double(kMaxPictureSide - 1) / w, double(kMaxPictureSide - 1) / h,
                  std::sqrt(double(kMostEPSPixels) / (w * h))});
    if (r > g.xdpi) g.xdpi = g.ydpi = r;
  }
  const FileKey file{path, SInt64(st.st_size), SInt64(st.st_mtim.tv_sec), SInt64(st.st_mtim.tv_nsec),
                     SInt64(st.st_ino)};
  const Key key{file, g.xdpi, g.ydpi, int(inks)};
  std::lock_guard<std::mutex> lock(sLock);
  for (auto it = sKept.begin(); it != sKept.end(); ++it)
    if (it->key == key) {
      sKept.splice(sKept.begin(), sKept, it);
      if (it->problem.kind != PictureProblem::kNone) ThrowPictureProblem(it->problem);
      return it->image;
    }
  Kept made{key, PictureImage(), PictureProblem()};
  try {
    std::string problem = picture::EPSRasterDataProblem(path);
    if (problem.empty()) problem = picture::EPSDataBlockProblem(path);
    if (!problem.empty()) throw PictureError(problem);
    made.image = picture::RenderEPS(path, g.xdpi, g.ydpi, inks);
  } catch (const picture::DrawingStoppedByTheJob&) {
    throw;  // says nothing of the file
  } catch (const PictureDrawingError& e) {
    made.problem = PictureProblem{PictureProblem::kDrawing, e.what()};
  } catch (const PictureError& e) {
    made.problem = PictureProblem{PictureProblem::kFile, e.what()};
  }
  if (made.problem.kind == PictureProblem::kNone) {
    const std::string note = picture::EPSEndNote(path);
    if (!note.empty()) NotePicture(path, note);
  }
  // What was kept of an earlier state of the file goes.
  sKept.remove_if([&](const Kept& k) {
    return std::get<0>(std::get<0>(k.key)) == path && std::get<0>(k.key) != file;
  });
  sKept.push_front(made);
  size_t bytes = 0, failures = 0;
  for (auto it = sKept.begin(); it != sKept.end();) {
    const bool failure = it->problem.kind != PictureProblem::kNone;
    bytes += it->image.rgba.size();
    failures += failure ? 1 : 0;
    const bool drop = it != sKept.begin() && (failure ? failures > kKeptFailures : bytes > kKeptBytes);
    if (drop) {
      bytes -= it->image.rgba.size();
      it = sKept.erase(it);
    } else {
      ++it;
    }
  }
  if (made.problem.kind != PictureProblem::kNone) ThrowPictureProblem(made.problem);
  return made.image;
}

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* e : extensions)
    if (ext == e) return true;
  return false;
}

UInt32 HeaderColourSpaceUnguarded(const std::string& path) {
  const UInt32 rgb = UInt32('RGB '), grey = UInt32('GRAY'), cmyk = UInt32('CMYK'), lab = UInt32('Lab ');
  switch (PictureFormatOf(path)) {
    case PictureFormat::kPhotoshop: {
      const std::vector<UInt8> head = picture::ReadFileBytes(path, 0, 26, ~UInt64(0));
      if (head.size() < 26) return 0;
      switch ((head[24] << 8) | head[25]) {
        case 0:
        case 1:
        case 8: return grey;
        case 2:
        case 3: return rgb;
        case 4: return cmyk;
        case 9: return lab;
        default: return 0;
      }
    }
    case PictureFormat::kScitexCT: {
      const std::vector<UInt8> head = picture::ReadFileBytes(path, 0, 1026, ~UInt64(0));
      if (head.size() < 1026) return 0;
      return head[1025] == 1 ? grey : head[1025] == 4 ? cmyk : rgb;
    }
    case PictureFormat::kEPS: {
      const EPSHeader e = ReadEPSHeader(path);
      if (!e.raster) return 0;
      return e.mode == 1 ? grey : e.mode == 2 ? lab : e.mode == 4 ? cmyk : rgb;
    }
    default: return 0;
  }
}

// ---- the host's decodings of picture files ------------------------------------

// The RGBA of a TIFF of 8-bit grey or RGB samples (RGB with one extra
// sample: alpha of either kind, or of none), in strips, made from its
// decoded strips exactly as libtiff's RGBA reader and ReadTIFF make it: grey
// (white-is-zero inverted) and RGB as they are, unassociated alpha
// multiplied in as libtiff does ((v * a + 127) / 255) and divided out again
// by ReadTIFF, associated alpha divided out, an alpha of no given kind made
// opaque.  False for any other form, which libtiff's reader reads.
bool TIFFImageFromChunks(const std::string& path, const picture::TIFFChunks& chunks, PictureImage* out) {
  if (chunks.tiled) return false;
  TIFFHandle tif = OpenTIFF(path);
  PictureImage img = TIFFHeader(tif.get(), path);
  uint16_t bits = 0, spp = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0,
           compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (!TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra)) extraCount = 0;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  if (bits != 8 || format != SAMPLEFORMAT_UINT || compression == COMPRESSION_JPEG ||
      compression == COMPRESSION_OJPEG || (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE))
    return false;
  if (!(grey && spp == 1 && extraCount == 0) && !(rgb && spp == 3 && extraCount == 0) &&
      !(rgb && spp == 4 && extraCount == 1 && extra != nullptr && extra[0] <= EXTRASAMPLE_UNASSALPHA))
    return false;
  const UInt16 kind = spp == 4 ? extra[0] : UInt16(0);
  uint32_t rowsPerStrip = img.height;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > img.height) rowsPerStrip = img.height;
  const UInt64 samplesInRow = planar == PLANARCONFIG_CONTIG ? spp : 1;
  const UInt64 rowBytes = UInt64(img.width) * samplesInRow;
  if (UInt64(TIFFScanlineSize64(tif.get())) != rowBytes) return false;
  const UInt32 stripsPerPlane = (img.height + rowsPerStrip - 1) / rowsPerStrip;
  const UInt32 planes = planar == PLANARCONFIG_CONTIG ? 1 : spp;
  if (UInt64(stripsPerPlane) * planes != chunks.count) return false;
  // Row `y` of plane `p`, null where the strips do not hold it.
  const auto row = [&](UInt32 y, UInt32 p) -> const UInt8* {
    const UInt32 strip = p * stripsPerPlane + y / rowsPerStrip;
    const UInt64 at = UInt64(y % rowsPerStrip) * rowBytes;
    if (strip >= chunks.count || at + rowBytes > chunks.decoded[strip]) return nullptr;
    return chunks.bytes.data() + UInt64(strip) * chunks.chunkSize + at;
  };
  img.rgba.assign(size_t(img.width) * img.height * 4, 255);
  for (UInt32 y = 0; y < img.height; ++y) {
    const UInt8* planesOf[4] = {nullptr, nullptr, nullptr, nullptr};
    for (UInt32 p = 0; p < planes; ++p)
      if ((planesOf[p] = row(y, p)) == nullptr) return false;
    UInt8* o = &img.rgba[size_t(y) * img.width * 4];
    for (UInt32 x = 0; x < img.width; ++x, o += 4) {
      UInt8 v[4] = {0, 0, 0, 255};
      for (UInt32 c = 0; c < spp; ++c)
        v[c] = planes == 1 ? planesOf[0][size_t(x) * spp + c] : planesOf[c][x];
      if (grey) {
        const UInt8 g = photometric == PHOTOMETRIC_MINISWHITE ? UInt8(255 - v[0]) : v[0];
        o[0] = o[1] = o[2] = g;
        continue;
      }
      const UInt32 a = spp == 4 ? v[3] : 255;
      for (int c = 0; c < 3; ++c) {
        UInt32 sample = v[c];
        if (kind == EXTRASAMPLE_UNASSALPHA) sample = (sample * a + 127) / 255;
        if ((kind == EXTRASAMPLE_UNASSALPHA || kind == EXTRASAMPLE_ASSOCALPHA) && a != 0 && a != 255)
          sample = std::min<UInt32>(255, (sample * 255 + a / 2) / a);
        o[c] = UInt8(sample);
      }
      o[3] = kind == EXTRASAMPLE_UNSPECIFIED ? 255 : UInt8(a);
    }
  }
  *out = std::move(img);
  return true;
}

// One decoding of a picture file, kept by the file's path, size, time of
// change and inode.  Made in one pass of the file's decoder; what the
// other readers want of it (a TIFF's RGBA, the RGBA of samples) is made
// from it when first asked for.
struct Decoding {
  using Key = std::tuple<std::string, SInt64, SInt64, SInt64, SInt64>;
  Key key;
  PictureFormat format = PictureFormat::kUnknown;
  bool imageMade = false;
  std::string refusal;  // why the decoder refused the file: its PictureError
  std::string warning;  // JPEG: the decoder's last warning
  std::shared_ptr<const PictureImage> image;
  std::shared_ptr<const PictureSamples> samples;
  std::shared_ptr<const picture::TIFFChunks> tiff;
  std::string tiffProblem;  // why a TIFF's data do not all decode

  size_t Bytes() const {
    return (image ? image->rgba.size() : 0) + (samples ? samples->samples.size() : 0) +
           (tiff ? tiff->bytes.size() : 0);
  }
};

// The decodings kept, the most recent first, and their lock (held while a
// file is decoded, so that two asking for one picture wait for one
// decoding; recursive, as a TIFF's RGBA asks for the data's check).
std::recursive_mutex sDecodingsLock;
std::list<std::shared_ptr<Decoding>> sDecodings;
constexpr size_t kKeptDecodingBytes = size_t(256) << 20;

void KeepWithinBound() {
  size_t bytes = 0;
  for (auto it = sDecodings.begin(); it != sDecodings.end();) {
    bytes += (*it)->Bytes();
    if (it != sDecodings.begin() && bytes > kKeptDecodingBytes) {
      bytes -= (*it)->Bytes();
      it = sDecodings.erase(it);
    } else {
      ++it;
    }
  }
}

// The picture of samples the host's own decoders make, as RGBA.
void MakeImage(const std::string& path, Decoding& d) {
  if (d.imageMade) return;
  d.imageMade = true;
  if (!d.refusal.empty() || d.image) return;
  try {
    if (d.format == PictureFormat::kTIFF) {
      PictureImage img;
      if (d.tiff != nullptr && TIFFImageFromChunks(path, *d.tiff, &img))
        d.image = std::make_shared<const PictureImage>(std::move(img));
      else
        d.image = std::make_shared<const PictureImage>(ReadTIFF(path));
    } else if (d.format == PictureFormat::kJPEG && d.samples != nullptr) {
      // A CMYK JPEG's colours from its inks, as the decoder makes them: the
      // file's samples (255 less the ink) multiplied by its black's.
      const PictureSamples& inks = *d.samples;
      PictureImage img;
      img.width = inks.width;
      img.height = inks.height;
      img.xdpi = inks.xdpi;
      img.ydpi = inks.ydpi;
      img.format = "JPEG";
      const size_t pixels = size_t(inks.width) * inks.height;
      img.rgba.resize(pixels * 4);
      for (size_t i = 0; i < pixels; ++i) {
        const UInt8* in = &inks.samples[i * 4];
        const int k = 255 - in[3];
        for (int c = 0; c < 3; ++c) img.rgba[4 * i + size_t(c)] = UInt8((255 - in[c]) * k / 255);
        img.rgba[4 * i + 3] = 255;
      }
      d.image = std::make_shared<const PictureImage>(std::move(img));
    } else if (d.samples != nullptr) {
      d.image = std::make_shared<const PictureImage>(SamplesToImage(*d.samples));
    }
  } catch (const PictureError& e) {
    d.refusal = e.what();
  }
  KeepWithinBound();
}

// One decoding of the file (kept by the caller or not).
std::shared_ptr<Decoding> Decode(const std::string& path, const Decoding::Key& key) {
  auto d = std::make_shared<Decoding>();
  d->key = key;
  d->format = PictureFormatOf(path);
  try {
    switch (d->format) {
      case PictureFormat::kTIFF: {
        std::shared_ptr<picture::TIFFChunks> chunks;
        d->tiffProblem = DecodeTIFFChunks(path, &chunks);
        d->tiff = std::move(chunks);
        break;
      }
      case PictureFormat::kJPEG: {
        PictureSamples inks;
        PictureImage img = ReadJPEG(path, &inks, false);
        d->warning = tJpegWarning;
        if (!inks.samples.empty())
          d->samples = std::make_shared<const PictureSamples>(std::move(inks));
        else
          d->image = std::make_shared<const PictureImage>(std::move(img));
        d->imageMade = d->image != nullptr;
        break;
      }
      case PictureFormat::kPNG:
        d->image = std::make_shared<const PictureImage>(ReadPNG(path));
        d->imageMade = true;
        break;
      case PictureFormat::kBMP:
      case PictureFormat::kScitexCT:
      case PictureFormat::kPhotoshop: {
        const std::vector<UInt8> bytes = WholeFile(path);
        picture::NoteDecoding(path);
        d->samples = std::make_shared<const PictureSamples>(
            d->format == PictureFormat::kBMP         ? DecodeBMP(bytes.data(), bytes.size(), path)
            : d->format == PictureFormat::kScitexCT ? DecodeScitexCT(bytes.data(), bytes.size(), path)
                                                     : DecodePhotoshop(bytes.data(), bytes.size(), path));
        break;
      }
      case PictureFormat::kPICT: {
        const std::vector<UInt8> bytes = WholeFile(path);
        picture::NoteDecoding(path);
        d->image = std::make_shared<const PictureImage>(DecodePICT(bytes.data(), bytes.size(), path));
        d->imageMade = true;
        break;
      }
      default: break;
    }
  } catch (const PictureError& e) {
    d->refusal = e.what();
    d->imageMade = true;
    d->samples.reset();
    d->image.reset();
  }
  return d;
}

// The decoding of the file, made when it is not kept.  Throws PictureError
// for a file that cannot be found.
std::shared_ptr<Decoding> FindDecoding(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw PictureError("cannot open " + path);
  const Decoding::Key key{path, SInt64(st.st_size), SInt64(st.st_mtim.tv_sec), SInt64(st.st_mtim.tv_nsec),
                          SInt64(st.st_ino)};
  for (auto it = sDecodings.begin(); it != sDecodings.end(); ++it)
    if ((*it)->key == key) {
      sDecodings.splice(sDecodings.begin(), sDecodings, it);
      return *it;
    }
  std::shared_ptr<Decoding> d = Decode(path, key);
  // What was kept of an earlier state of the file goes.
  sDecodings.remove_if([&](const std::shared_ptr<Decoding>& k) { return std::get<0>(k->key) == path; });
  sDecodings.push_front(d);
  KeepWithinBound();
  return d;
}

std::string TIFFDataProblem(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
  return FindDecoding(path)->tiffProblem;
}

}  // namespace

PictureFormat PictureFormatOf(const std::string& path) {
  std::vector<UInt8> m;
  try {
    m = picture::ReadFileBytes(path, 0, 2048, ~UInt64(0));
  } catch (const PictureError&) {
    return PictureFormat::kUnknown;
  }
  auto starts = [&](std::initializer_list<int> bytes) {
    if (m.size() < bytes.size()) return false;
    size_t i = 0;
    for (int b : bytes)
      if (m[i++] != UInt8(b)) return false;
    return true;
  };
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return PictureFormat::kTIFF;
  if (starts({0x89, 'P', 'N', 'G'})) return PictureFormat::kPNG;
  if (starts({0xFF, 0xD8, 0xFF})) return PictureFormat::kJPEG;
  if (starts({'8', 'B', 'P', 'S'})) return PictureFormat::kPhotoshop;
  if (starts({'%', '!'}) || starts({0xC5, 0xD0, 0xD3, 0xC6})) return PictureFormat::kEPS;
  if (LooksLikeScitexCT(m.data(), m.size())) return PictureFormat::kScitexCT;
  if (starts({'B', 'M'})) return PictureFormat::kBMP;
  if (LooksLikePICT(m.data(), m.size(), true) || LooksLikePICT(m.data(), m.size(), false))
    return PictureFormat::kPICT;
  if (HasExtension(path, {"pict", "pct"})) return PictureFormat::kPICT;
  return PictureFormat::kUnknown;
}

std::shared_ptr<const PictureImage> picture::DecodedImage(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
  const std::shared_ptr<Decoding> d = FindDecoding(path);
  MakeImage(path, *d);
  if (!d->refusal.empty()) throw PictureError(d->refusal);
  if (d->image == nullptr) throw PictureError(path + ": not a picture file the host reads");
  return d->image;
}

std::shared_ptr<const PictureSamples> picture::DecodedSamples(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
  const std::shared_ptr<Decoding> d = FindDecoding(path);
  if (!d->refusal.empty()) throw PictureError(d->refusal);
  return d->samples;
}

std::shared_ptr<const picture::TIFFChunks> picture::DecodedTIFFChunks(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
  return FindDecoding(path)->tiff;
}

namespace {

// What HasColourPixels found, by path, with the file's key.
std::mutex sColourLock;
std::map<std::string, std::pair<Decoding::Key, bool>> sColourKnown;

}  // namespace

void ForgetDecodedPictures() {
  {
    std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
    sDecodings.clear();
  }
  std::lock_guard<std::mutex> lock(sColourLock);
  sColourKnown.clear();
}

bool picture::HasColourPixels(const std::string& path) {
  using Key = Decoding::Key;
  std::mutex& sLock = sColourLock;
  std::map<std::string, std::pair<Key, bool>>& sKnown = sColourKnown;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const Key key{path, SInt64(st.st_size), SInt64(st.st_mtim.tv_sec), SInt64(st.st_mtim.tv_nsec), SInt64(st.st_ino)};
  {
    std::lock_guard<std::mutex> lock(sLock);
    const auto it = sKnown.find(path);
    if (it != sKnown.end() && it->second.first == key) return it->second.second;
  }
  bool colour = false;
  try {
    const std::shared_ptr<const PictureImage> image = DecodedImage(path);
    const size_t pixels = std::min(image->rgba.size() / 4, size_t(image->width) * image->height);
    for (size_t i = 0; i < pixels && !colour; ++i) {
      const UInt8* p = &image->rgba[4 * i];
      colour = p[0] != p[1] || p[1] != p[2];
    }
  } catch (const PictureError&) {
    colour = false;
  }
  std::lock_guard<std::mutex> lock(sLock);
  sKnown[path] = std::make_pair(key, colour);
  return colour;
}

PictureImage picture::ReadOwnDrawing(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
  const std::shared_ptr<Decoding> d = Decode(path, Decoding::Key{path, 0, 0, 0, 0});
  MakeImage(path, *d);
  if (!d->refusal.empty()) throw PictureError(d->refusal);
  if (d->image == nullptr) throw PictureError(path + ": not a picture file the host reads");
  return *d->image;
}

PictureImage picture::ReadUncheckedPictureFile(const std::string& path) {
  switch (PictureFormatOf(path)) {
    case PictureFormat::kEPS: return DrawEPS(path);
    case PictureFormat::kUnknown: break;
    default: return *DecodedImage(path);
  }
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw PictureError("cannot open " + path);
    std::fclose(f);
  }
  throw PictureError(path + ": not a picture file the host reads");
}

// Every reader of a picture's pixels goes through the host's one check of
// the file, so that every command judges a picture alike: a picture the
// check refuses is not drawn in part by one of them (a decoder passes over
// data cut short where the check does not).  The decoder goes first: what
// it refuses by itself (a picture larger than it reads, which the check
// leaves to readers that read it in parts) is refused before the check
// reads the file.
PictureImage ReadPictureFile(const std::string& path) {
  PictureImage image = picture::ReadUncheckedPictureFile(path);
  const PictureProblem problem = CheckPictureFile(path);
  if (problem.kind != PictureProblem::kNone) ThrowPictureProblem(problem);
  return image;
}

std::shared_ptr<const PictureImage> picture::CheckedImage(const std::string& path) {
  std::shared_ptr<const PictureImage> image;
  if (PictureFormatOf(path) == PictureFormat::kEPS)
    image = std::make_shared<const PictureImage>(picture::ReadUncheckedPictureFile(path));
  else if (PictureFormatOf(path) != PictureFormat::kUnknown)
    image = DecodedImage(path);
  else
    (void)picture::ReadUncheckedPictureFile(path);  // throws why not
  const PictureProblem problem = CheckPictureFile(path);
  if (problem.kind != PictureProblem::kNone) ThrowPictureProblem(problem);
  return image;
}

PictureImage ReadPictureFile(const std::string& path, double drawingResolution) {
  if (PictureFormatOf(path) != PictureFormat::kEPS) return ReadPictureFile(path);
  // The check first: an EPS file it refuses (one Ghostscript cannot draw,
  // or does not draw in time) costs no second drawing.
  const PictureProblem problem = CheckPictureFile(path);
  if (problem.kind != PictureProblem::kNone) ThrowPictureProblem(problem);
  return DrawEPS(path, drawingResolution);
}

PictureImage ReadEPSInks(const std::string& path, double drawingResolution, SampleModel inks) {
  if (PictureFormatOf(path) != PictureFormat::kEPS) throw PictureError(path + ": not an EPS file");
  const PictureProblem problem = CheckPictureFile(path);
  if (problem.kind != PictureProblem::kNone) ThrowPictureProblem(problem);
  return DrawEPS(path, drawingResolution, inks);
}

std::vector<std::string> TakePictureNotes() {
  std::lock_guard<std::mutex> lock(sNotesLock);
  std::vector<std::string> notes;
  notes.swap(sNotes);
  return notes;
}

PictureSamples ReadPictureSamples(const std::string& path) {
  const PictureFormat format = PictureFormatOf(path);
  if (format != PictureFormat::kPhotoshop && format != PictureFormat::kScitexCT && format != PictureFormat::kBMP)
    throw PictureError(path + ": not a picture the host decodes itself");
  const std::shared_ptr<const PictureSamples> samples = picture::DecodedSamples(path);
  if (samples == nullptr) throw PictureError(path + ": not a picture the host decodes itself");
  return *samples;
}

namespace {

// The inks of an 8- or 16-bit CMYK TIFF (its extra samples left out), in
// one plane or one plane a sample; false for any other TIFF.
bool ReadTIFFInks(const std::string& path, PictureSamples* out) {
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tTiffMessage.clear();
  TIFFHandle tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t photometric = 0, bits = 0, spp = 0, inkset = INKSET_CMYK, format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
      !TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    return false;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inkset);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  if (photometric != PHOTOMETRIC_SEPARATED || inkset != INKSET_CMYK || (bits != 8 && bits != 16) || spp < 4 ||
      spp > 32 || format != SAMPLEFORMAT_UINT)
    return false;
  CheckSize(w, h, path);
  PictureSamples s;
  s.width = w;
  s.height = h;
  s.model = SampleModel::kCMYK;
  s.format = "TIFF";
  TIFFResolution(tif.get(), &s.xdpi, &s.ydpi);
  // A strip that cannot be decoded leaves the picture to the other reader,
  // which says what is wrong.  Samples after the four inks (an alpha
  // channel, spot inks) are not drawn: a picture's own channels are not
  // its transparency.
  picture::NoteDecoding(path);
  if (ReadTIFFSamples8(tif.get(), w, h, spp, &s.samples) != SamplesRead::kRead) return false;
  if (spp > 4) {
    const size_t pixels = size_t(w) * h;
    for (size_t i = 0; i < pixels; ++i) std::memmove(&s.samples[i * 4], &s.samples[i * spp], 4);
    s.samples.resize(pixels * 4);
  }
  *out = std::move(s);
  return true;
}

}  // namespace

namespace {

bool ReadCMYKSamplesUnchecked(const std::string& path, PictureSamples* out) {
  switch (PictureFormatOf(path)) {
    case PictureFormat::kTIFF: return ReadTIFFInks(path, out);
    case PictureFormat::kJPEG:
    case PictureFormat::kPhotoshop:
    case PictureFormat::kScitexCT: {
      // A CMYK JPEG's inks, or the samples of the host's own decoders.
      const std::shared_ptr<const PictureSamples> samples = picture::DecodedSamples(path);
      if (samples == nullptr || samples->model != SampleModel::kCMYK || samples->samples.empty()) return false;
      *out = *samples;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// As ReadPictureFile, through the host's one check of the file.
bool ReadCMYKSamples(const std::string& path, PictureSamples* out) {
  PictureSamples inks;
  if (!ReadCMYKSamplesUnchecked(path, &inks)) {
    // Not a CMYK picture: whoever reads it next reads it through the check.
    return false;
  }
  const PictureProblem problem = CheckPictureFile(path);
  if (problem.kind != PictureProblem::kNone) ThrowPictureProblem(problem);
  *out = std::move(inks);
  return true;
}

UInt32 HeaderColourSpace(const std::string& path) {
  try {
    return HeaderColourSpaceUnguarded(path);
  } catch (const PictureError&) {
    return 0;
  }
}

// Whether every strip or tile of a TIFF file's first image decodes.  This
// asks only what the file holds, not what the whole-picture reader can turn
// into RGB: pictures the host draws only from its own preview (16-bit CMYK,
// lines wider than it takes) are sound pictures all the same.
namespace {

// The bytes of the largest strip or tile the last check of this thread
// decoded (see LargestTIFFPieceChecked).
thread_local UInt64 tLargestPieceChecked = 0;

// The most bytes `raw` bytes of data in `compression` can decode to, or 0
// when the coding sets no bound that helps (CCITT fax lines, JPEG and the
// other codings can make a piece of any size of a few bytes).
UInt64 MostDecodedBytes(uint16_t compression, UInt64 raw) {
  switch (compression) {
    case COMPRESSION_NONE: return raw;
    // Two bytes make a run of at most 128.
    case COMPRESSION_PACKBITS: return raw * 64;
    // Codes of at least 9 bits, each a string of the table's at most 4096
    // entries.
    case COMPRESSION_LZW: return raw * 8 / 9 * 4096 + 4096;
    // A match of 258 bytes takes two bits at best.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return raw * 1032 + 4096;
    default: return 0;
  }
}

// The most decoded bytes of a TIFF's strips or tiles kept for the picture's
// other readers; a larger picture is decoded for its check alone.  Pieces
// of a coding that bounds nothing are kept up to the size of one tile the
// host's reader takes.
constexpr UInt64 kMostKeptTIFFBytes = UInt64(512) << 20;

std::string DecodeTIFFChunks(const std::string& path, std::shared_ptr<picture::TIFFChunks>* kept) {
  tLargestPieceChecked = 0;
  struct stat st;
  const UInt64 fileSize = ::stat(path.c_str(), &st) == 0 ? UInt64(st.st_size) : UINT64_MAX;
  TIFFSetErrorHandler(TiffError);
  TIFFSetWarningHandler(TiffWarning);
  tTiffMessage.clear();
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tif) return path + ": cannot read TIFF (" + tTiffMessage + ")";
  TIFF* t = tif.get();
  const bool tiled = TIFFIsTiled(t) != 0;
  const tmsize_t size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  const uint32_t count = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  if (size <= 0 || count == 0) return path + ": damaged TIFF (" + (tTiffMessage.empty() ? "no image data" : tTiffMessage) + ")";
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  // A piece is decoded into a buffer of its size.  Where its coding bounds
  // what its data can make, a piece its data (the part of it in the file)
  // cannot fill is damaged, said before anything is decoded or held, and
  // one it can fill is decoded: what is held is no more than the file's
  // data can fill.  A piece of another coding is decoded up to the size in
  // which the host's reader takes a tile (strips beyond it, and every piece
  // beyond the largest the check decodes, are left to the readers, which
  // take their rows one by one).  Pieces of the same data are decoded once.
  constexpr tmsize_t kLargestChecked = tmsize_t(256) << 20;
  const bool bounded = MostDecodedBytes(compression, 1) > 0;
  if (size > kLargestChecked || (!bounded && size > kLargestTile)) return "";
  // Strips follow each other plane by plane, each of rowsPerStrip rows.
  uint32_t rowsPerStrip = 0, height = 0;
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint32_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<uint32_t>(samples, 1) : 1;
  const uint32_t stripsPerPlane = tiled ? 0 : count / planes;
  struct Piece {
    UInt64 offset, stated, needed;
  };
  std::vector<Piece> pieces(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The bytes the piece decodes to: a whole tile, or a strip's rows (the
    // last strip of a plane may hold fewer).
    UInt64 needed = UInt64(size);
    if (!tiled && rowsPerStrip > 0 && stripsPerPlane > 0) {
      const UInt64 first = UInt64(i % stripsPerPlane) * rowsPerStrip;
      if (first < height) {
        const tmsize_t rows = tmsize_t(std::min<UInt64>(rowsPerStrip, height - first));
        const tmsize_t v = TIFFVStripSize(t, uint32_t(rows));
        if (v > 0 && v < size) needed = UInt64(v);
      }
    }
    const UInt64 offset = TIFFGetStrileOffset(t, i);
    const UInt64 stated = TIFFGetStrileByteCount(t, i);
    const UInt64 raw = offset < fileSize ? std::min(stated, fileSize - offset) : 0;
    if (bounded && needed > MostDecodedBytes(compression, raw)) {
      return path + ": damaged TIFF (" + (tiled ? "tile " : "strip ") + std::to_string(i) + ": its " +
             std::to_string(raw) + " bytes of data cannot hold its " + std::to_string(needed) + " bytes)";
    }
    pieces[i] = Piece{offset, stated, needed};
  }
  // The decoded pieces are kept where they fit (each at its place, a
  // piece's size apart); else one piece's buffer serves them all in turn.
  auto chunks = std::make_shared<picture::TIFFChunks>();
  chunks->tiled = tiled;
  chunks->count = count;
  chunks->chunkSize = UInt64(size);
  bool keep = kept != nullptr && UInt64(size) * count <= (bounded ? kMostKeptTIFFBytes : UInt64(kLargestTile));
  try {
    chunks->bytes.resize(size_t(keep ? UInt64(size) * count : UInt64(size)));
    if (keep) chunks->decoded.assign(count, 0);
  } catch (const std::bad_alloc&) {
    if (!keep) return "";
    keep = false;
    try {
      chunks->bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      return "";
    }
  }
  picture::NoteDecoding(path);
  std::map<std::tuple<UInt64, UInt64, UInt64>, uint32_t> decoded;
  for (uint32_t i = 0; i < count; ++i) {
    const Piece& piece = pieces[i];
    UInt8* into = chunks->bytes.data() + (keep ? UInt64(size) * i : 0);
    const auto [same, first] = decoded.insert({{piece.offset, piece.stated, piece.needed}, i});
    if (!first) {
      // The same data as an earlier piece: its decoding again.
      if (keep) {
        const uint32_t j = same->second;
        std::memcpy(into, chunks->bytes.data() + UInt64(size) * j, size_t(chunks->decoded[j]));
        chunks->decoded[i] = chunks->decoded[j];
      }
      continue;
    }
    tLargestPieceChecked = std::max(tLargestPieceChecked, piece.needed);
    const tmsize_t got = tiled ? TIFFReadEncodedTile(t, i, into, tmsize_t(piece.needed))
                               : TIFFReadEncodedStrip(t, i, into, tmsize_t(piece.needed));
    if (got < 0 || !tTiffMessage.empty())
      return path + ": damaged TIFF (" + (tTiffMessage.empty() ? "cannot decode its data" : tTiffMessage) + ")";
    if (keep) chunks->decoded[i] = UInt64(got);
  }
  if (keep) *kept = std::move(chunks);
  return "";
}

}  // namespace

UInt64 LargestTIFFPieceChecked() { return tLargestPieceChecked; }

PictureProblem CheckPictureFile(const std::string& path) {
  using Key = std::tuple<SInt64, SInt64, SInt64, SInt64>;
  static std::mutex sLock;
  static std::map<std::string, std::pair<Key, PictureProblem>> sKnown;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return PictureProblem{PictureProblem::kFile, "cannot open " + path};
  const Key key{SInt64(st.st_size), SInt64(st.st_mtim.tv_sec), SInt64(st.st_mtim.tv_nsec), SInt64(st.st_ino)};
  {
    std::lock_guard<std::mutex> lock(sLock);
    const auto it = sKnown.find(path);
    if (it != sKnown.end() && it->second.first == key) return it->second.second;
  }
  PictureProblem problem;
  try {
    switch (PictureFormatOf(path)) {
      case PictureFormat::kEPS: {
        // The host's drawing of it, which reads the file's comments and
        // data counts first (kept with its failure for the job).
        (void)DrawEPS(path);
        break;
      }
      case PictureFormat::kTIFF: problem.text = TIFFDataProblem(path); break;
      case PictureFormat::kJPEG: {
        // The decoding kept for the picture's readers, and what the
        // decoder warned of while it decoded.
        std::string warning;
        {
          std::lock_guard<std::recursive_mutex> lock(sDecodingsLock);
          const std::shared_ptr<Decoding> d = FindDecoding(path);
          if (!d->refusal.empty()) throw PictureError(d->refusal);
          warning = d->warning;
        }
        if (!warning.empty()) problem.text = path + ": damaged JPEG (" + warning + ")";
        break;
      }
      default: (void)picture::DecodedImage(path); break;
    }
  } catch (const picture::DrawingStoppedByTheJob& e) {
    // Says nothing of the file: not kept as its answer.
    return PictureProblem{PictureProblem::kDrawing, e.what()};
  } catch (const PictureDrawingError& e) {
    problem = PictureProblem{PictureProblem::kDrawing, e.what()};
  } catch (const PictureError& e) {
    problem.text = e.what();
  } catch (const std::bad_alloc&) {
    problem.text = path + ": no memory to read the picture";
  }
  if (problem.kind == PictureProblem::kNone && !problem.text.empty()) problem.kind = PictureProblem::kFile;
  std::lock_guard<std::mutex> lock(sLock);
  sKnown[path] = std::make_pair(key, problem);
  return problem;
}

std::string PictureFileProblem(const std::string& path) { return CheckPictureFile(path).text; }

PictureGeometry ReadPictureGeometry(const std::string& path) {
  if (PictureFormatOf(path) == PictureFormat::kEPS) return EPSGeometry(ReadEPSHeader(path), path);
  // A TIFF file's size and resolution are its tags': the module reads its
  // pixels itself, forms the host does not draw included.
  PictureGeometry g;
  if (PictureFormatOf(path) == PictureFormat::kTIFF) {
    const PictureImage img = TIFFHeader(OpenTIFF(path).get(), path);
    g.width = img.width;
    g.height = img.height;
    g.xdpi = img.xdpi;
    g.ydpi = img.ydpi;
  } else {
    // The decoding the picture's readers take too.
    const std::shared_ptr<const PictureImage> img = picture::DecodedImage(path);
    g.width = img->width;
    g.height = img->height;
    g.xdpi = img->xdpi;
    g.ydpi = img->ydpi;
  }
  g.format = PictureFormatOf(path);
  return g;
}

}  // namespace hostapp
