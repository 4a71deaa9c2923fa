// The host's own decoders of picture files that no library on the system
// reads for it: Windows bitmaps, Scitex CT, the composite image of Photoshop
// documents, and the comments of EPS files.  Each works on the whole file in
// memory through a ByteView, so every read is checked against the bytes
// that are there; sizes are checked against the picture limits before
// anything is allocated.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PictureInternal.h"

namespace hostapp {

using picture::ByteView;
using picture::CheckSize;
using picture::SaneResolution;

namespace {

// ---- Windows bitmaps ------------------------------------------------------------------

enum : UInt32 { kBIRGB = 0, kBIRLE8 = 1, kBIRLE4 = 2, kBIBitFields = 3, kBIAlphaBitFields = 6 };

// One channel of a packed pixel through its mask, as 8 bits: a channel of
// fewer bits has them repeated downwards (5 bits abcde give abcdeabc), as
// the bitmaps' readers commonly widen them; of more, the top 8 are kept.
struct MaskChannel {
  UInt32 mask = 0;
  int shift = 0;
  int bits = 0;

  explicit MaskChannel(UInt32 m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    for (UInt32 v = m >> shift; v != 0; v >>= 1) ++bits;
  }
  UInt8 Of(UInt32 pixel) const {
    if (bits == 0) return 0;
    const UInt32 v = (pixel & mask) >> shift;
    if (bits >= 8) return UInt8(v >> (bits - 8));
    UInt32 out = 0;
    for (int filled = 0; filled < 8; filled += bits) out |= (v << (8 - bits)) >> filled;
    return UInt8(out);
  }
};

struct BGR {
  UInt8 r = 0, g = 0, b = 0;
};

PictureSamples DecodeBMPUnguarded(const ByteView& in, UInt64 maxPixels) {
  if (in.Size() < 26 || in.U8(0) != 'B' || in.U8(1) != 'M') in.Fail("not a Windows bitmap");
  const UInt32 dataOffset = in.LE32(10);
  const UInt32 headerSize = in.LE32(14);
  SInt64 width = 0, height = 0;
  UInt32 bits = 0, compression = kBIRGB, colours = 0;
  SInt32 xPerMetre = 0, yPerMetre = 0;
  size_t entryBytes = 4;
  if (headerSize == 12) {
    // The core header of the first bitmaps: 16-bit sizes, 3-byte palette.
    width = in.LE16(18);
    height = SInt16(in.LE16(20));
    bits = in.LE16(24);
    entryBytes = 3;
  } else if (headerSize >= 16 && headerSize <= 1024) {
    width = SInt32(in.LE32(18));
    height = SInt32(in.LE32(22));
    bits = in.LE16(28);
    if (headerSize >= 20) compression = in.LE32(30);
    if (headerSize >= 32) {
      xPerMetre = SInt32(in.LE32(38));
      yPerMetre = SInt32(in.LE32(42));
    }
    if (headerSize >= 36) colours = in.LE32(46);
    // Compression 3 of the 64-byte header is Huffman coding, not bit fields.
    if (headerSize == 64 && compression == kBIBitFields) in.Fail("Huffman-coded bitmaps are not read");
  } else {
    in.Fail("unknown bitmap header of " + std::to_string(headerSize) + " bytes");
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) in.Fail("bitmap without pixels");
  CheckSize(UInt64(width), UInt64(height), in.Name(), maxPixels);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    in.Fail("bitmap of " + std::to_string(bits) + " bits per pixel");
  const bool rle = compression == kBIRLE8 || compression == kBIRLE4;
  const bool fields = compression == kBIBitFields || compression == kBIAlphaBitFields;
  if (compression == kBIRLE8 && bits != 8) in.Fail("RLE8 bitmap of another depth");
  if (compression == kBIRLE4 && bits != 4) in.Fail("RLE4 bitmap of another depth");
  if (fields && bits != 16 && bits != 32) in.Fail("bit fields in a bitmap of " + std::to_string(bits) + " bits");
  if (compression != kBIRGB && !rle && !fields) in.Fail("bitmap compression " + std::to_string(compression));
  if (rle && topDown) in.Fail("top-down bitmap with run-length data");

  // The masks of packed pixels: in the header from the 52-byte header on,
  // else right after the 40-byte header.
  UInt32 masks[3] = {0, 0, 0};
  UInt64 after = 14 + UInt64(headerSize);
  if (fields) {
    const UInt64 at = headerSize >= 52 ? 14 + 40 : after;
    for (int i = 0; i < 3; ++i) masks[i] = in.LE32(at + 4 * UInt64(i));
    if (headerSize < 52) after += compression == kBIAlphaBitFields ? 16 : 12;
  } else if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]);

  std::vector<BGR> palette;
  if (bits <= 8) {
    UInt64 count = colours != 0 ? colours : (UInt64(1) << bits);
    count = std::min<UInt64>(count, UInt64(1) << bits);
    if (!in.Has(after, count * entryBytes)) in.Fail("bitmap palette cut short");
    palette.resize(size_t(count));
    for (UInt64 i = 0; i < count; ++i) {
      const UInt64 at = after + i * entryBytes;
      palette[size_t(i)] = BGR{in.U8(at + 2), in.U8(at + 1), in.U8(at)};
    }
  }

  PictureSamples out;
  out.format = "BMP";
  out.width = UInt32(width);
  out.height = UInt32(height);
  out.model = SampleModel::kRGB;
  if (xPerMetre > 0) out.xdpi = SaneResolution(xPerMetre * 0.0254);
  if (yPerMetre > 0) out.ydpi = SaneResolution(yPerMetre * 0.0254);
  out.samples.assign(size_t(width) * size_t(height) * 3, 0);
  auto put = [&](UInt64 x, UInt64 fileRow, BGR c) {
    const UInt64 y = topDown ? fileRow : UInt64(height) - 1 - fileRow;
    UInt8* p = &out.samples[size_t((y * UInt64(width) + x) * 3)];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  };
  // An index beyond the palette shows as black.
  auto indexed = [&](UInt32 index) { return index < palette.size() ? palette[index] : BGR{}; };
  if (dataOffset >= in.Size()) in.Fail("bitmap without pixel data");

  if (rle) {
    // Runs and escapes, rows from the bottom; pixels no run reaches keep
    // colour 0 of the palette.
    const BGR first = indexed(0);
    for (UInt64 y = 0; y < UInt64(height); ++y)
      for (UInt64 x = 0; x < UInt64(width); ++x) put(x, y, first);
    UInt64 pos = dataOffset, x = 0, y = 0;
    const bool four = compression == kBIRLE4;
    auto plot = [&](UInt32 index) {
      if (x < UInt64(width) && y < UInt64(height)) put(x, y, indexed(index));
      ++x;
    };
    // Data that end before the end-of-bitmap escape while rows are left
    // (a file cut short) make a damaged bitmap, not one of colour 0.
    while (y < UInt64(height)) {
      if (!in.Has(pos, 2)) in.Fail("run-length bitmap data cut short");
      const UInt8 count = in.U8(pos), value = in.U8(pos + 1);
      pos += 2;
      if (count > 0) {
        for (UInt32 i = 0; i < count && x < UInt64(width); ++i) plot(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        continue;
      }
      if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (!in.Has(pos, 2)) in.Fail("run-length bitmap data cut short");
        x += in.U8(pos);
        y += in.U8(pos + 1);
        pos += 2;
      } else {
        // Absolute run of `value` pixels, padded to an even byte count.
        const UInt64 bytes = four ? (UInt64(value) + 1) / 2 : value;
        if (!in.Has(pos, bytes)) in.Fail("run-length bitmap data cut short");
        for (UInt32 i = 0; i < value; ++i) {
          const UInt8 b = in.U8(pos + (four ? i / 2 : i));
          plot(four ? ((i & 1) ? b & 0x0F : b >> 4) : b);
        }
        pos += bytes + (bytes & 1);
      }
    }
    return out;
  }

  const UInt64 rowBytes = (UInt64(width) * bits + 31) / 32 * 4;
  if (!in.Has(dataOffset, rowBytes * UInt64(height))) in.Fail("bitmap pixel data cut short");
  for (UInt64 row = 0; row < UInt64(height); ++row) {
    const UInt8* p = in.Data() + dataOffset + row * rowBytes;
    for (UInt64 x = 0; x < UInt64(width); ++x) {
      switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
          const UInt64 bit = x * bits;
          const UInt32 index = (p[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          put(x, row, indexed(index));
          break;
        }
        case 16: {
          const UInt32 v = UInt32(p[2 * x] | (p[2 * x + 1] << 8));
          put(x, row, BGR{red.Of(v), green.Of(v), blue.Of(v)});
          break;
        }
        case 24: put(x, row, BGR{p[3 * x + 2], p[3 * x + 1], p[3 * x]}); break;
        default: {
          const UInt8* q = p + 4 * x;
          const UInt32 v = UInt32(q[0]) | (UInt32(q[1]) << 8) | (UInt32(q[2]) << 16) | (UInt32(q[3]) << 24);
          put(x, row, BGR{red.Of(v), green.Of(v), blue.Of(v)});
        }
      }
    }
  }
  return out;
}

// ---- Scitex CT ----------------------------------------------------------------------------

constexpr UInt64 kScitexDataStart = 2048;

// A number of the header: ASCII of a fixed width, read as C reads it.
double ScitexNumber(const ByteView& in, UInt64 offset, size_t width) {
  in.Need(offset, width);
  char text[16] = {0};
  std::memcpy(text, in.Data() + offset, std::min<size_t>(width, sizeof text - 1));
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return 0;
  return v;
}

PictureSamples DecodeScitexUnguarded(const ByteView& in, UInt64 maxPixels) {
  if (!LooksLikeScitexCT(in.Data(), in.Size())) in.Fail("not a Scitex CT file");
  in.Need(0, kScitexDataStart);
  const UInt8 units = in.U8(1024);
  const UInt8 separations = in.U8(1025);
  const double heightUnits = ScitexNumber(in, 1028, 14);
  const double widthUnits = ScitexNumber(in, 1042, 14);
  const double rows = ScitexNumber(in, 1056, 12);
  const double columns = ScitexNumber(in, 1068, 12);
  if (!(rows >= 1 && columns >= 1 && rows <= kMaxPictureSide && columns <= kMaxPictureSide))
    in.Fail("Scitex CT file without a usable size");
  const UInt32 width = UInt32(columns), height = UInt32(rows);
  CheckSize(width, height, in.Name(), maxPixels);
  // Each separation of a line is padded to an even length.
  const UInt64 evenWidth = (UInt64(width) + 1) & ~UInt64(1);
  const UInt64 lineBytes = evenWidth * separations;
  if (!in.Has(kScitexDataStart, lineBytes * height)) in.Fail("Scitex CT pixel data cut short");

  PictureSamples out;
  out.format = "SCT";
  out.width = width;
  out.height = height;
  out.model = separations == 1 ? SampleModel::kGrey : separations == 3 ? SampleModel::kRGB : SampleModel::kCMYK;
  // The header gives the picture's size in inches or millimetres.
  const double perUnit = units == 0 ? 25.4 : 1.0;
  if (widthUnits > 0) out.xdpi = SaneResolution(width * perUnit / widthUnits);
  if (heightUnits > 0) out.ydpi = SaneResolution(height * perUnit / heightUnits);
  out.samples.resize(size_t(width) * height * separations);
  for (UInt64 y = 0; y < height; ++y) {
    const UInt8* line = in.Data() + kScitexDataStart + y * lineBytes;
    for (UInt64 s = 0; s < separations; ++s) {
      const UInt8* from = line + s * evenWidth;
      UInt8* to = &out.samples[size_t(y * width * separations + s)];
      for (UInt64 x = 0; x < width; ++x) {
        // CMYK separations store 255 for no ink.
        to[x * separations] = out.model == SampleModel::kCMYK ? UInt8(255 - from[x]) : from[x];
      }
    }
  }
  return out;
}

// ---- Photoshop documents ----------------------------------------------------------------

enum : UInt16 {
  kPSDBitmap = 0,
  kPSDGrey = 1,
  kPSDIndexed = 2,
  kPSDRGB = 3,
  kPSDCMYK = 4,
  kPSDMultichannel = 7,
  kPSDDuotone = 8,
  kPSDLab = 9,
};
constexpr UInt16 kResolutionInfo = 0x03ED;
constexpr UInt32 kMaxPSDChannels = 56;

// Unpacks one PackBits row into `out`: true when it fills exactly `size`
// bytes (what it would put beyond is dropped, and false answered).
bool UnpackRow(const UInt8* in, size_t length, UInt8* out, size_t size) {
  size_t i = 0, o = 0;
  while (i < length && o < size) {
    const SInt8 n = SInt8(in[i++]);
    if (n >= 0) {
      const size_t count = size_t(n) + 1;
      if (count > length - i || count > size - o) return false;
      std::memcpy(out + o, in + i, count);
      o += count;
      i += count;
    } else if (n != -128) {
      if (i >= length) return false;
      const size_t count = size_t(1 - n);
      if (count > size - o) return false;
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
  return o == size;
}

PictureSamples DecodePhotoshopUnguarded(const ByteView& in, UInt64 maxPixels) {
  if (in.Size() < 26 || std::memcmp(in.Data(), "8BPS", 4) != 0) in.Fail("not a Photoshop document");
  const UInt16 version = in.BE16(4);
  if (version == 2) in.Fail("large Photoshop documents are not read");
  if (version != 1) in.Fail("Photoshop document of version " + std::to_string(version));
  const UInt32 channels = in.BE16(12);
  const UInt32 height = in.BE32(14);
  const UInt32 width = in.BE32(18);
  const UInt32 depth = in.BE16(22);
  const UInt16 mode = in.BE16(24);
  if (channels < 1 || channels > kMaxPSDChannels) in.Fail("Photoshop document of " + std::to_string(channels) + " channels");
  CheckSize(width, height, in.Name(), maxPixels);
  if (depth != 1 && depth != 8 && depth != 16) in.Fail("Photoshop document of " + std::to_string(depth) + " bits");
  UInt32 needed = 0;
  SampleModel model = SampleModel::kGrey;
  switch (mode) {
    case kPSDBitmap:
      if (depth != 1) in.Fail("bitmap document of more than one bit");
      needed = 1;
      break;
    case kPSDGrey:
    case kPSDDuotone: needed = 1; break;
    case kPSDIndexed:
      if (depth != 8) in.Fail("indexed document of another depth than 8");
      needed = 1;
      model = SampleModel::kRGB;
      break;
    case kPSDRGB:
      needed = 3;
      model = SampleModel::kRGB;
      break;
    case kPSDCMYK:
      needed = 4;
      model = SampleModel::kCMYK;
      break;
    case kPSDLab:
      needed = 3;
      model = SampleModel::kLab;
      break;
    default: in.Fail("Photoshop colour mode " + std::to_string(mode) + " is not read");
  }
  if (depth == 1 && mode != kPSDBitmap) in.Fail("one-bit document that is not a bitmap");
  if (channels < needed) in.Fail("Photoshop document without its colour channels");

  // Colour mode data: the palette of an indexed document.
  UInt64 pos = 26;
  const UInt32 modeDataLength = in.BE32(pos);
  pos += 4;
  in.Need(pos, modeDataLength);
  std::vector<UInt8> palette;
  if (mode == kPSDIndexed) {
    if (modeDataLength < 768) in.Fail("indexed document without its palette");
    palette.assign(in.Data() + pos, in.Data() + pos + 768);
  }
  pos += modeDataLength;

  // Image resources: the resolution.
  PictureSamples out;
  out.format = "PSD";
  out.width = width;
  out.height = height;
  out.model = model;
  const UInt32 resourcesLength = in.BE32(pos);
  pos += 4;
  in.Need(pos, resourcesLength);
  const UInt64 resourcesEnd = pos + resourcesLength;
  UInt64 r = pos;
  while (r + 12 <= resourcesEnd) {
    const UInt16 id = in.BE16(r + 4);
    const UInt64 nameBytes = (UInt64(in.U8(r + 6)) + 2) & ~UInt64(1);  // length byte, name, even
    const UInt64 sizeAt = r + 6 + nameBytes;
    if (sizeAt + 4 > resourcesEnd) break;
    const UInt32 size = in.BE32(sizeAt);
    const UInt64 dataAt = sizeAt + 4;
    if (size > resourcesEnd - dataAt) break;
    if (id == kResolutionInfo && size >= 16) {
      out.xdpi = SaneResolution(in.BE32(dataAt) / 65536.0);
      out.ydpi = SaneResolution(in.BE32(dataAt + 8) / 65536.0);
    }
    r = dataAt + ((UInt64(size) + 1) & ~UInt64(1));
  }
  pos = resourcesEnd;

  // The layers are passed over: the composite follows them.  A negative
  // layer count says that the first alpha channel of the composite holds
  // the merged result's transparency.
  const UInt32 layersLength = in.BE32(pos);
  pos += 4;
  in.Need(pos, layersLength);
  bool mergedTransparency = false;
  if (layersLength >= 6) {
    const UInt32 layerInfoLength = in.BE32(pos);
    if (layerInfoLength >= 2 && layerInfoLength <= layersLength - 4) mergedTransparency = SInt16(in.BE16(pos + 4)) < 0;
  }
  pos += layersLength;
  // The transparency is kept for grey (duotone shown as grey) and RGB
  // documents, whose composite can show it: the channel after the colour
  // channels.  In the other modes the channels beyond the colours draw
  // nothing.
  const bool transparency = mergedTransparency && channels > needed && depth != 1 &&
                            (mode == kPSDGrey || mode == kPSDDuotone || mode == kPSDRGB);
  const UInt32 decoded = needed + (transparency ? 1 : 0);

  const UInt16 compression = in.BE16(pos);
  pos += 2;
  const UInt64 rowBytes = (UInt64(width) * depth + 7) / 8;
  const UInt64 planeBytes = rowBytes * height;
  // Before the planes are made, the data must be able to fill them: raw
  // data is there whole; a run-length row gives at most 128 bytes for each
  // 2 of its own; deflated data at most 1032 bytes for each byte.
  if (compression == 0) {
    in.Need(pos, planeBytes * decoded);
  } else if (compression == 1) {
    const UInt64 rowsInTable = UInt64(channels) * height;
    in.Need(pos, rowsInTable * 2);
    UInt64 packed = 0;
    for (UInt64 i = 0; i < UInt64(decoded) * height; ++i) packed += in.BE16(pos + 2 * i);
    if (packed * 64 < planeBytes * decoded || !in.Has(pos + rowsInTable * 2, packed))
      in.Fail("Photoshop composite cut short");
  } else if (compression == 2 || compression == 3) {
    if ((UInt64(in.Size()) - pos) * 1032 < planeBytes * decoded) in.Fail("Photoshop composite cut short");
  }
  // The planes of the colour channels, as stored.
  std::vector<UInt8> planes(size_t(planeBytes * decoded), 0);
  switch (compression) {
    case 0: std::memcpy(planes.data(), in.Data() + pos, planes.size()); break;
    case 1: {
      // A table of the packed length of every row of every channel, then
      // the rows; each row must unpack to the row's bytes.
      const UInt64 rowsInTable = UInt64(channels) * height;
      UInt64 data = pos + rowsInTable * 2;
      for (UInt64 c = 0; c < decoded; ++c) {
        for (UInt64 y = 0; y < height; ++y) {
          const UInt32 length = in.BE16(pos + 2 * (c * height + y));
          in.Need(data, length);
          if (!UnpackRow(in.Data() + data, length, &planes[size_t(c * planeBytes + y * rowBytes)], size_t(rowBytes)))
            in.Fail("damaged run-length row in the Photoshop composite");
          data += length;
        }
      }
      break;
    }
    case 2:
    case 3: {
      // Deflated channels, one after another, each until its stream ends;
      // with prediction each row holds differences from the sample before.
      if (pos > in.Size()) in.Fail("Photoshop composite cut short");
      z_stream z;
      std::memset(&z, 0, sizeof z);
      if (inflateInit(&z) != Z_OK) in.Fail("no memory for the composite");
      UInt64 at = pos;
      bool ok = true;
      for (UInt64 c = 0; c < decoded && ok; ++c) {
        if (c > 0) inflateReset(&z);
        z.next_in = const_cast<Bytef*>(in.Data() + at);
        z.avail_in = uInt(std::min<UInt64>(in.Size() - at, 0x7FFFFFFF));
        z.next_out = &planes[size_t(c * planeBytes)];
        z.avail_out = uInt(planeBytes);
        const int e = inflate(&z, Z_FINISH);
        ok = e == Z_STREAM_END && z.avail_out == 0;
        at = UInt64(z.next_in - in.Data());
      }
      inflateEnd(&z);
      if (!ok) in.Fail("damaged deflated composite");
      if (compression == 3) {
        for (UInt64 c = 0; c < decoded; ++c)
          for (UInt64 y = 0; y < height; ++y) {
            UInt8* row = &planes[size_t(c * planeBytes + y * rowBytes)];
            if (depth == 8) {
              for (UInt64 x = 1; x < width; ++x) row[x] = UInt8(row[x] + row[x - 1]);
            } else if (depth == 16) {
              for (UInt64 x = 1; x < width; ++x) {
                const UInt16 v = UInt16(((row[2 * x] << 8) | row[2 * x + 1]) + ((row[2 * x - 2] << 8) | row[2 * x - 1]));
                row[2 * x] = UInt8(v >> 8);
                row[2 * x + 1] = UInt8(v);
              }
            }
          }
      }
      break;
    }
    default: in.Fail("Photoshop composite compression " + std::to_string(compression));
  }

  // Samples of the model, 8 bits each.
  auto sample = [&](UInt64 c, UInt64 x, UInt64 y) -> UInt8 {
    const UInt8* row = &planes[size_t(c * planeBytes + y * rowBytes)];
    if (depth == 8) return row[x];
    if (depth == 16) return UInt8((((UInt32(row[2 * x]) << 8) | row[2 * x + 1]) * 255 + 32767) / 65535);
    return (row[x / 8] >> (7 - x % 8)) & 1;
  };
  const UInt32 n = out.Channels();
  out.samples.resize(size_t(width) * height * n);
  if (transparency) out.alpha.resize(size_t(width) * height);
  for (UInt64 y = 0; y < height; ++y)
    for (UInt64 x = 0; x < width; ++x) {
      UInt8* p = &out.samples[size_t((y * width + x) * n)];
      switch (mode) {
        case kPSDBitmap: p[0] = sample(0, x, y) ? 0 : 255; break;  // a set bit is black
        case kPSDIndexed: {
          const UInt8 i = sample(0, x, y);
          p[0] = palette[i];
          p[1] = palette[256 + size_t(i)];
          p[2] = palette[512 + size_t(i)];
          break;
        }
        case kPSDCMYK:
          // Photoshop stores 255 for no ink.
          for (UInt32 c = 0; c < 4; ++c) p[c] = UInt8(255 - sample(c, x, y));
          break;
        case kPSDLab:
          // a and b stored with 128 for 0, served as signed bytes.
          p[0] = sample(0, x, y);
          p[1] = UInt8(sample(1, x, y) ^ 0x80);
          p[2] = UInt8(sample(2, x, y) ^ 0x80);
          break;
        default:
          for (UInt32 c = 0; c < n; ++c) p[c] = sample(c, x, y);
      }
      if (transparency) {
        // The composite's colours are stored blended with white by their
        // transparency, as readers that ignore it show them: the colours
        // are taken out of that blend (a stored s of alpha a is
        // 255 - a (255 - c) / 255), so that the picture keeps straight
        // colours; a clear pixel keeps what it stores.
        const UInt32 a = sample(needed, x, y);
        out.alpha[size_t(y * width + x)] = UInt8(a);
        if (a != 0 && a != 255)
          for (UInt32 c = 0; c < n; ++c) {
            const SInt32 v = (SInt32(p[c]) + SInt32(a) - 255) * 255;
            p[c] = UInt8(std::clamp<SInt32>((v + SInt32(a) / 2) / SInt32(a), 0, 255));
          }
      }
    }
  return out;
}

// ---- EPS ------------------------------------------------------------------------------

// How far into the PostScript the comments are looked for.
constexpr size_t kEPSScanBytes = size_t(1) << 20;

bool StartsWith(const UInt8* p, size_t n, const char* text) {
  const size_t k = std::strlen(text);
  return n >= k && std::memcmp(p, text, k) == 0;
}

// Up to `count` numbers of a comment's text; answers how many were read.
int CommentNumbers(const UInt8* p, size_t n, double* values, int count) {
  char text[256];
  const size_t k = std::min(n, sizeof text - 1);
  std::memcpy(text, p, k);
  text[k] = 0;
  const char* s = text;
  int got = 0;
  while (got < count) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) break;
    values[got++] = v;
    s = end;
  }
  return got;
}

// Seven unsigned decimal numbers of an "%ImageData:" comment.
int ImageDataNumbers(const UInt8* p, size_t n, UInt64* values) {
  int got = 0;
  size_t i = 0;
  while (got < 7 && i < n) {
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    if (i >= n || p[i] < '0' || p[i] > '9') break;
    UInt64 v = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      v = std::min<UInt64>(v * 10 + UInt64(p[i] - '0'), UInt64(1) << 40);
      ++i;
    }
    values[got++] = v;
  }
  return got;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------

bool LooksLikeScitexCT(const UInt8* data, size_t size) {
  if (data == nullptr || size < 1026 || data[80] != 'C' || data[81] != 'T') return false;
  const UInt8 units = data[1024], separations = data[1025];
  return units <= 1 && (separations == 1 || separations == 3 || separations == 4);
}

bool LooksLikePICT(const UInt8* data, size_t size, bool withPreamble) {
  const size_t at = (withPreamble ? 512 : 0) + 10;
  if (data == nullptr || size < at + 4) return false;
  const UInt8* p = data + at;
  // Version 1 pictures start with the version opcode and 1; version 2
  // pictures with the version opcode's word and 02FF.
  const bool v2 = p[0] == 0x00 && p[1] == 0x11 && p[2] == 0x02 && p[3] == 0xFF;
  const bool v1 = p[0] == 0x11 && p[1] == 0x01;
  return v2 || (withPreamble && v1);
}

PictureSamples DecodeBMP(const UInt8* data, size_t size, const std::string& name, UInt64 maxPixels) {
  return DecodeBMPUnguarded(ByteView(data, size, name), maxPixels);
}

PictureSamples DecodeScitexCT(const UInt8* data, size_t size, const std::string& name, UInt64 maxPixels) {
  return DecodeScitexUnguarded(ByteView(data, size, name), maxPixels);
}

PictureSamples DecodePhotoshop(const UInt8* data, size_t size, const std::string& name, UInt64 maxPixels) {
  return DecodePhotoshopUnguarded(ByteView(data, size, name), maxPixels);
}

namespace {

UInt8 Gamma(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return UInt8(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// CIELab (D50) to sRGB: to XYZ, adapted to D65 (Bradford), then the sRGB
// matrix and curve.
void LabToRGB(UInt8 l8, UInt8 a8, UInt8 b8, UInt8* rgb) {
  const double L = l8 * 100.0 / 255.0, a = SInt8(a8), b = SInt8(b8);
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  auto inverse = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  const double X = 0.9642 * inverse(fx), Y = inverse(fy), Z = 0.8249 * inverse(fz);
  const double X65 = 0.9555766 * X - 0.0230393 * Y + 0.0631636 * Z;
  const double Y65 = -0.0282895 * X + 1.0099416 * Y + 0.0210077 * Z;
  const double Z65 = 0.0122982 * X - 0.0204830 * Y + 1.3299098 * Z;
  rgb[0] = Gamma(3.2404542 * X65 - 1.5371385 * Y65 - 0.4985314 * Z65);
  rgb[1] = Gamma(-0.9692660 * X65 + 1.8760108 * Y65 + 0.0415560 * Z65);
  rgb[2] = Gamma(0.0556434 * X65 - 0.2040259 * Y65 + 1.0572252 * Z65);
}

}  // namespace

PictureImage SamplesToImage(const PictureSamples& s) {
  PictureImage img;
  img.width = s.width;
  img.height = s.height;
  img.xdpi = s.xdpi;
  img.ydpi = s.ydpi;
  img.format = s.format;
  const size_t n = size_t(s.width) * s.height;
  const UInt32 channels = s.Channels();
  if (s.samples.size() != n * channels || (!s.alpha.empty() && s.alpha.size() != n))
    throw PictureError(s.format + ": samples do not fit the picture");
  img.rgba.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const UInt8* p = &s.samples[i * channels];
    UInt8* o = &img.rgba[i * 4];
    switch (s.model) {
      case SampleModel::kGrey: o[0] = o[1] = o[2] = p[0]; break;
      case SampleModel::kRGB:
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        break;
      case SampleModel::kCMYK: {
        const UInt32 white = 255 - p[3];
        for (int c = 0; c < 3; ++c) o[c] = UInt8(((255 - p[c]) * white + 127) / 255);
        break;
      }
      case SampleModel::kLab: LabToRGB(p[0], p[1], p[2], o); break;
    }
    o[3] = s.alpha.empty() ? 255 : s.alpha[i];
  }
  return img;
}

EPSHeader ParseEPSHeader(const UInt8* data, size_t size, const std::string& name) {
  const ByteView in(data, size, name);
  size_t start = 0, end = size;
  if (size >= 4 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6) {
    // A DOS EPS header: the PostScript section's offset and length.  The
    // section may run past the bytes given (a file's first bytes).
    const UInt32 offset = in.LE32(4), length = in.LE32(8);
    if (offset < 30 || offset > size) in.Fail("DOS EPS header points outside the file");
    start = offset;
    end = size_t(std::min<UInt64>(UInt64(offset) + length, size));
  }
  if (!StartsWith(data + start, end - start, "%!")) in.Fail("not an EPS file");
  end = std::min(end, start + kEPSScanBytes);

  EPSHeader h;
  size_t i = start;
  while (i < end) {
    size_t j = i;
    while (j < end && data[j] != '\r' && data[j] != '\n') ++j;
    const UInt8* line = data + i;
    const size_t n = j - i;
    if (n > 0 && line[0] == '%') {
      if (!h.hasBoundingBox && StartsWith(line, n, "%%BoundingBox:")) {
        double v[4];
        if (CommentNumbers(line + 14, n - 14, v, 4) == 4) {
          h.hasBoundingBox = true;
          h.left = v[0];
          h.bottom = v[1];
          h.right = v[2];
          h.top = v[3];
        }
      } else if (!h.raster && StartsWith(line, n, "%ImageData:")) {
        UInt64 v[7];
        if (ImageDataNumbers(line + 11, n - 11, v) == 7 && v[0] >= 1 && v[1] >= 1 && v[0] <= kMaxPictureSide &&
            v[1] <= kMaxPictureSide) {
          h.raster = true;
          h.columns = UInt32(v[0]);
          h.rows = UInt32(v[1]);
          h.depth = UInt32(std::min<UInt64>(v[2], 64));
          h.mode = UInt32(std::min<UInt64>(v[3], 64));
        }
      } else if (StartsWith(line, n, "%%BeginBinary")) {
        break;  // binary data follows: no comments in it
      }
    }
    if (h.hasBoundingBox && h.raster) break;
    i = j + 1;
  }
  return h;
}

PictureGeometry EPSGeometry(const EPSHeader& h, const std::string& name) {
  const double w = h.right - h.left, ht = h.top - h.bottom;
  if (!h.hasBoundingBox || !(w > 0) || !(ht > 0) || w > kMaxPictureSide || ht > kMaxPictureSide)
    throw PictureError(name + ": EPS file without a usable bounding box");
  PictureGeometry g;
  g.format = PictureFormat::kEPS;
  if (h.raster) {
    // The raster fills the bounding box.
    g.width = h.columns;
    g.height = h.rows;
    g.xdpi = 72.0 * h.columns / w;
    g.ydpi = 72.0 * h.rows / ht;
    if (!(g.xdpi >= 1 && g.xdpi <= 10000 && g.ydpi >= 1 && g.ydpi <= 10000))
      throw PictureError(name + ": EPS raster does not fit its bounding box");
  } else {
    g.width = UInt32(std::ceil(w));
    g.height = UInt32(std::ceil(ht));
  }
  CheckSize(g.width, g.height, name);
  return g;
}

}  // namespace hostapp
