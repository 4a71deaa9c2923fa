// Small TIFF pictures written with libtiff for the tests of the host's TIFF
// reader and of the picture reader engine: every sample follows SampleAt, so
// a test knows what each delivered sample must be.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolbox/MacTypes.h"

namespace testtiffs {

// Builds TIFF files for tests out of computed samples, and rewrites existing ones in another
// layout. A TiffSpec describes the file; WriteTiff sets its tags, asks SampleAt for the value at a
// place and has PutBits pack it into a row or tile buffer that libtiff then writes. Because
// SampleAt depends on nothing but the spec and the position, a test can call it again later with
// the same spec to get the expected value. RelayTiff does not use the spec: it reads a whole
// picture into memory and copies its stored bytes.
struct TiffSpec {
  UInt32 width = 9;
  UInt32 height = 7;
  UInt16 bits = 8;
  UInt16 samples = 3;  // every sample, extra ones included
  UInt16 photometric = PHOTOMETRIC_RGB;
  UInt16 planar = PLANARCONFIG_CONTIG;
  // One EXTRASAMPLE_ value for a sample beyond the colour ones; these are counted in `samples`
  // too, so CMYK with alpha has samples 5 and one entry here. Left empty, no tag is written.
  std::vector<UInt16> extra;
  UInt32 rowsPerStrip = 2;
  UInt32 tileWidth = 0;  // tiled when set
  // Read only when tileWidth is set, and must then be above zero, since the tile loop advances by
  // it. TIFF wants both tile sizes to be multiples of 16.
  UInt32 tileLength = 0;
  UInt16 compression = COMPRESSION_NONE;
  float xres = 0;  // none when 0
  // Read only when xres is set; 0 then means the same as xres.
  float yres = 0;
  UInt16 unit = RESUNIT_INCH;
  UInt16 sampleFormat = SAMPLEFORMAT_UINT;
};

// The sample written at (x, y) of sample s.
inline UInt32 SampleAt(const TiffSpec& t, UInt32 x, UInt32 y, UInt32 s) {
  // The added constants keep the factors from being zero in the first column, row or sample.
  // Unsigned overflow wraps, so the result is the same on any platform with a 32-bit UInt32.
  UInt32 v = (x + 1) * 2654435761u ^ (y + 3) * 40503u ^ (s + 7) * 977u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return t.bits == 16 ? (v & 0xFFFF) : (v & ((1u << t.bits) - 1));
}

// The palette entry (16-bit) of component c of index i.
inline UInt16 PaletteEntry(UInt32 i, UInt32 c) { return UInt16((i * 4111u + c * 20000u + 1234u) & 0xFFFF); }

// `index` counts samples from the start of the row, not pixels. `v` must already fit in `bits`, as
// SampleAt's mask ensures for the small depths, or it would spill into its neighbours.
inline void PutBits(UInt8* row, UInt64 index, UInt32 bits, UInt32 v) {
  if (bits == 8) {
    row[index] = UInt8(v);
  } else if (bits == 16) {
    // Stored in the machine's byte order, which libtiff expects in its buffers.
    const UInt16 w = UInt16(v);
    std::memcpy(row + index * 2, &w, 2);
  } else if (bits < 8) {
    // Small samples fill a byte from its high end. With 4 bits, index 3 starts at bit 12, so byte
    // 1 is shifted by 8 - 4 - 4 = 0 and takes the low half. The OR needs a row cleared beforehand,
    // and a sample must not cross a byte, which holds for 1, 2 and 4 bits.
    const UInt64 bit = index * bits;
    row[bit / 8] |= UInt8(v << (8 - bits - bit % 8));
  }
  // Other sizes are written as zeros: only the reader's refusal matters.
}

inline bool WriteTiff(const std::string& path, const TiffSpec& t) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.sampleFormat);
  if (t.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  // TIFF's default subsampling is 2 x 2, which shares chroma between pixels; 1 x 1 gives each
  // pixel its own samples, as the loops below assume.
  if (t.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  if (!t.extra.empty()) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, UInt16(t.extra.size()), t.extra.data());
  if (t.xres > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, t.xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, t.yres > 0 ? t.yres : t.xres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, t.unit);
  }
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    // The colour map needs an entry for each possible index in each of three channels: 4-bit
    // samples give 16 entries per channel. libtiff copies the arrays, so they may go at the end of
    // this block.
    const UInt32 n = 1u << t.bits;
    std::vector<UInt16> map[3];
    for (UInt32 c = 0; c < 3; ++c)
      for (UInt32 i = 0; i < n; ++i) map[c].push_back(PaletteEntry(i, c));
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // Four samples make one plane of four values per pixel, or four planes of one value per pixel.
  const bool separate = t.planar == PLANARCONFIG_SEPARATE;
  const UInt32 planes = separate ? t.samples : 1;
  const UInt32 perPixel = separate ? 1 : t.samples;
  bool ok = true;
  if (t.tileWidth > 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tileWidth);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tileLength);
    // Both sizes follow from the tags, so they can be asked for only once the depth, samples,
    // layout and tile size are set.
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    std::vector<UInt8> buffer(size_t(TIFFTileSize(tif)));
    for (UInt32 p = 0; p < planes && ok; ++p)
      for (UInt32 ty = 0; ty < t.height && ok; ty += t.tileLength)
        for (UInt32 tx = 0; tx < t.width && ok; tx += t.tileWidth) {
          // Clears the bits PutBits will OR into, and leaves zeros in the part of an edge tile
          // outside the picture: a 9 x 7 picture in a 16 x 16 tile leaves columns 9 to 15 and rows
          // 7 to 15 empty.
          std::fill(buffer.begin(), buffer.end(), 0);
          for (UInt32 r = 0; r < t.tileLength; ++r)
            for (UInt32 c = 0; c < t.tileWidth; ++c) {
              const UInt32 x = tx + c, y = ty + r;
              if (x >= t.width || y >= t.height) continue;
              // In separate planes this runs once and the plane number picks the sample, so both
              // layouts hold the same values.
              for (UInt32 s = 0; s < perPixel; ++s)
                PutBits(&buffer[size_t(r * tileRow)], UInt64(c) * perPixel + s, t.bits,
                        SampleAt(t, x, y, separate ? p : s));
            }
          ok = TIFFWriteTile(tif, buffer.data(), tx, ty, 0, UInt16(p)) >= 0;
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
    std::vector<UInt8> row(size_t(TIFFScanlineSize(tif)));
    // Planes go outermost so that the rows of a plane are written from top to bottom, the order
    // compressed strips need.
    for (UInt32 p = 0; p < planes && ok; ++p)
      for (UInt32 y = 0; y < t.height && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (UInt32 x = 0; x < t.width; ++x)
          for (UInt32 s = 0; s < perPixel; ++s)
            PutBits(row.data(), UInt64(x) * perPixel + s, t.bits, SampleAt(t, x, y, separate ? p : s));
        ok = TIFFWriteScanline(tif, row.data(), y, UInt16(p)) >= 0;
      }
  }
  TIFFClose(tif);
  return ok;
}

// Writes the picture of `from` (samples of 8, 16 or 32 bits, in one plane,
// uncompressed or not) to `to` with `compression` (none by default), with
// `planar` layout and in tiles of tileWidth x tileLength (strips of 8 rows
// when 0), its colour model, white point, sample format, extra samples and
// resolution kept: libtiff's own tiffcp lays out only 8-bit samples in
// planes.
inline bool RelayTiff(const std::string& from, const std::string& to, UInt16 planar, UInt32 tileWidth = 0,
                      UInt32 tileLength = 0, UInt16 compression = COMPRESSION_NONE) {
  TIFF* in = TIFFOpen(from.c_str(), "r");
  if (in == nullptr) return false;
  UInt32 w = 0, h = 0;
  UInt16 bits = 8, spp = 1, photometric = 0, format = SAMPLEFORMAT_UINT, inPlanar = PLANARCONFIG_CONTIG,
         inkset = INKSET_CMYK, unit = RESUNIT_INCH, extraCount = 0;
  // Points into memory owned by `in`, as `white` does below, so `in` must stay open until the
  // extra samples have been handed to `out`.
  UInt16* extra = nullptr;
  float xres = 0, yres = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &inPlanar);
  TIFFGetFieldDefaulted(in, TIFFTAG_INKSET, &inkset);
  TIFFGetFieldDefaulted(in, TIFFTAG_RESOLUTIONUNIT, &unit);
  const bool hasRes = TIFFGetField(in, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(in, TIFFTAG_YRESOLUTION, &yres);
  TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  float* white = nullptr;
  float whitePoint[2] = {0, 0};
  const bool hasWhite = TIFFGetField(in, TIFFTAG_WHITEPOINT, &white) && white != nullptr;
  if (hasWhite) whitePoint[0] = white[0], whitePoint[1] = white[1];
  const size_t bytes = bits / 8;
  std::vector<UInt8> pixels;
  // Limited to whole-byte samples in one plane of strips, so that a sample can be found by plain
  // byte arithmetic.
  bool ok = w > 0 && h > 0 && inPlanar == PLANARCONFIG_CONTIG && !TIFFIsTiled(in) && (bits == 8 || bits == 16 || bits == 32);
  if (ok) {
    const size_t rowBytes = size_t(w) * spp * bytes;
    // Confirms that libtiff's rows are packed as that arithmetic assumes: 9 pixels of four 16-bit
    // samples must take 72 bytes.
    ok = TIFFScanlineSize(in) == tmsize_t(rowBytes);
    pixels.resize(rowBytes * h);
    for (UInt32 y = 0; y < h && ok; ++y) ok = TIFFReadScanline(in, &pixels[rowBytes * y], y, 0) >= 0;
  }
  // The source is read in full first, so a source that is refused leaves no output file.
  TIFF* out = ok ? TIFFOpen(to.c_str(), "w") : nullptr;
  if (out == nullptr) {
    TIFFClose(in);
    return false;
  }
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(out, TIFFTAG_INKSET, inkset);
  if (extraCount > 0) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
  if (hasWhite) TIFFSetField(out, TIFFTAG_WHITEPOINT, whitePoint);
  if (hasRes) {
    TIFFSetField(out, TIFFTAG_XRESOLUTION, xres);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, yres);
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
  }
  TIFFClose(in);
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const UInt32 planes = separate ? spp : 1;
  const UInt32 perPixel = separate ? 1 : spp;
  // Sample s of pixel (x, y), its bytes as stored.
  const auto sample = [&](UInt32 x, UInt32 y, UInt32 s) { return &pixels[((size_t(y) * w + x) * spp + s) * bytes]; };
  if (tileWidth > 0) {
    TIFFSetField(out, TIFFTAG_TILEWIDTH, tileWidth);
    TIFFSetField(out, TIFFTAG_TILELENGTH, tileLength);
    std::vector<UInt8> tile(size_t(TIFFTileSize(out)));
    for (UInt32 p = 0; p < planes && ok; ++p)
      for (UInt32 ty = 0; ty < h && ok; ty += tileLength)
        for (UInt32 tx = 0; tx < w && ok; tx += tileWidth) {
          std::fill(tile.begin(), tile.end(), 0);
          // Stops at the picture's edges; the rest of the tile keeps its zeros.
          for (UInt32 r = 0; r < tileLength && ty + r < h; ++r)
            for (UInt32 c = 0; c < tileWidth && tx + c < w; ++c)
              for (UInt32 s = 0; s < perPixel; ++s)
                std::memcpy(&tile[((size_t(r) * tileWidth + c) * perPixel + s) * bytes],
                            sample(tx + c, ty + r, separate ? p : s), bytes);
          ok = TIFFWriteTile(out, tile.data(), tx, ty, 0, UInt16(p)) >= 0;
        }
  } else {
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 8);
    // Needs no clearing between rows, since the copies below fill it completely: 9 pixels of four
    // 16-bit samples take 72 bytes in one plane and 18 in separate ones.
    std::vector<UInt8> row(size_t(w) * perPixel * bytes);
    for (UInt32 p = 0; p < planes && ok; ++p)
      for (UInt32 y = 0; y < h && ok; ++y) {
        for (UInt32 x = 0; x < w; ++x)
          for (UInt32 s = 0; s < perPixel; ++s)
            std::memcpy(&row[(size_t(x) * perPixel + s) * bytes], sample(x, y, separate ? p : s), bytes);
        ok = TIFFWriteScanline(out, row.data(), y, UInt16(p)) >= 0;
      }
  }
  TIFFClose(out);
  return ok;
}

// A stripped picture of w x h pixels, eight rows to a strip.
inline TiffSpec Spec(UInt32 w, UInt32 h, UInt16 bits, UInt16 samples, UInt16 photometric) {
  // Fields not set here keep their defaults, so a caller wanting alpha, planes or tiles changes
  // the result before writing it.
  TiffSpec t;
  t.width = w;
  t.height = h;
  t.bits = bits;
  t.samples = samples;
  t.photometric = photometric;
  t.rowsPerStrip = 8;
  return t;
}

}  // namespace testtiffs
