// Host services of the host's TIFF reader: the TIFF information of the
// picture of a picture box, its tags, and its scan lines delivered from top
// to bottom as the module's request asks (hostapi/QZSlotsTIFF.h says what
// each service answers).  The picture file is outside data: every size is
// checked before anything is allocated, and a damaged file ends in an error
// answer, never a crash.
//
// The reader keeps one open picture per host.  Stripped pictures are read
// row by row with libtiff's scan-line reader (one reader per sample for
// pictures whose samples lie in separate planes, since their lines are
// delivered row by row); tiled pictures are read one row of tiles at a
// time into a band of rows.

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "HostImages.h"
#include "HostState.h"
#include "PictureInternal.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Memory.h"

namespace hostapp {

namespace {

// Answers of the services.
constexpr SInt16 kBadTIFF = 68;
constexpr SInt16 kParamErr = -50;
constexpr SInt16 kFileNotFound = -43;
constexpr SInt16 kIOErr = -36;
constexpr SInt16 kMemFull = -108;
constexpr SInt16 kNothingOpen = -1;

// Largest side of a picture served (lines are read one at a time, so a
// picture may be larger than the host's whole-picture reader takes), largest
// number of samples per pixel, and the most bytes kept for one band of a
// tiled picture or delivered by one read.
constexpr UInt32 kMaxSide = UInt32(1) << 20;
constexpr UInt32 kMaxSamples = 32;
constexpr UInt64 kMaxBandBytes = UInt64(256) << 20;
constexpr UInt64 kMaxReadBytes = UInt64(64) << 20;
// The most times smaller than its own size a picture is delivered.
constexpr UInt32 kMostReduction = 64;

// libtiff reports through process-wide handlers; the reader keeps the last
// message of the thread and stays quiet otherwise.
thread_local std::string tMessage;

void QuietError(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  tMessage = std::string(module ? module : "TIFF") + ": " + text;
}
void QuietWarning(const char*, const char*, va_list) {}

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t != nullptr) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenTIFF(const std::string& path) {
  TIFFSetErrorHandler(QuietError);
  TIFFSetWarningHandler(QuietWarning);
  tMessage.clear();
  return TiffPtr(TIFFOpen(path.c_str(), "r"));
}

// The open picture of a host, and its reading.
struct Session {
  SInt32 box = 0;
  std::string path;
  TiffPtr tif;
  // A picture of a format libtiff does not read (a Photoshop document's
  // composite, a Scitex CT file, a JPEG or PNG picture), decoded by the
  // host: its samples, 8 bits, interleaved (the colour samples of a pixel,
  // then its alpha when it has one), served as the rows of a stripped TIFF
  // of the same kind.  They are the host's one decoding of the file: the
  // samples its own decoders make (or a CMYK JPEG's inks), or its RGBA,
  // whose rows are taken apart as they are served.
  bool decoded = false;
  std::shared_ptr<const PictureSamples> decodedSamples;
  std::shared_ptr<const PictureImage> decodedImage;
  UInt32 decodedColours = 0;   // of the RGBA: 1 grey (its red), 3 RGB
  bool decodedAlpha = false;   // of the RGBA: its alpha follows
  // A TIFF's strips or tiles as the host decoded them once for all its
  // readers (its check among them); null when they were not kept, and
  // libtiff reads the rows.
  std::shared_ptr<const picture::TIFFChunks> chunks;
  UInt32 rowsPerStrip = 0;
  // Readers of the planes after the first of a stripped planar picture.
  std::vector<TiffPtr> planeReaders;

  // What the file holds.
  UInt32 width = 0;
  UInt32 height = 0;
  UInt16 bits = 0;
  UInt16 samples = 0;          // every sample of a pixel, extra ones included
  UInt16 extraCount = 0;
  std::vector<UInt16> extraKinds;
  UInt16 photometric = 0;
  bool hasPhotometric = false;
  UInt16 planar = PLANARCONFIG_CONTIG;
  bool hasPlanar = false;
  float xres = 0;
  float yres = 0;
  bool hasXRes = false;
  bool hasYRes = false;
  UInt16 unit = RESUNIT_INCH;
  bool hasUnit = false;
  bool tiled = false;
  UInt32 tileWidth = 0;
  UInt32 tileLength = 0;
  bool palette = false;
  std::vector<UInt16> cmap[3];
  bool cmap8 = false;          // a colour map written with 8-bit entries
  bool rowsReadable = true;    // libtiff's rows are the rows reckoned here
  UInt64 rawRowBytes = 0;      // one stored row of one plane

  // What is served: palette pictures as 8-bit RGB.
  UInt16 servedBits = 0;
  UInt16 colourSamples = 0;

  // The reading.
  bool reading = false;
  bool failed = false;
  UInt32 outBits = 8;
  bool invert = false;
  UInt32 linesPerRow = 1;
  UInt32 samplesPerLine = 1;
  UInt64 lineLength = 0;
  UInt32 linesPerRead = 1;
  UInt64 nextLine = 0;
  UInt64 totalLines = 0;
  // Each delivered line the average of `reduce` stored rows of `reduce`
  // pixels each (1: the rows as they are), as the request asks.
  UInt32 reduce = 1;
  std::vector<UInt8> fullLine;
  std::vector<UInt32> sums;
  std::vector<UInt8> raw;
  std::vector<UInt8> band;     // tiled: the rows of one row of tiles, plane after plane
  std::vector<UInt8> tileBuffer;
  UInt32 bandFirst = 0;
  UInt32 bandRows = 0;
  bool bandLoaded = false;
  Handle lines = nullptr;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (lines != nullptr) DisposeHandle(lines);
  }

  UInt32 Planes() const { return planar == PLANARCONFIG_SEPARATE ? samples : 1; }
  bool Grey() const { return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK; }
};

// The sessions by host.  Kept for the life of the process (a host's session
// ends with tiffread_end or the next gettiffinfo), reachable from here.
std::map<QZHost*, std::unique_ptr<Session>>& Sessions() {
  static auto* sessions = new std::map<QZHost*, std::unique_ptr<Session>>;
  return *sessions;
}

// The host's open picture; none once its box has left the host's documents
// (a picture that is no longer in a document is not read on).
Session* SessionOf(QZHost& h) {
  auto it = Sessions().find(&h);
  if (it == Sessions().end()) return nullptr;
  Item* item = nullptr;
  if (DocOfItem(h, it->second->box, &item) == nullptr || item->kind != ItemKind::Picture) {
    Sessions().erase(it);
    return nullptr;
  }
  return it->second.get();
}

void EndSession(QZHost& h) { Sessions().erase(&h); }

// Reads the file's description into the session; false for a picture the
// reader cannot serve.
bool Describe(Session& s) {
  TIFF* t = s.tif.get();
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) return false;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
  s.width = w;
  s.height = h;

  uint16_t bits = 0, spp = 0, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
  if (spp < 1 || spp > kMaxSamples) return false;
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT) return false;
  if (!TIFFIsCODECConfigured(compression)) return false;
  s.bits = bits;
  s.samples = spp;

  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0) {
    if (extraCount >= spp || extraKinds == nullptr) return false;
    s.extraCount = extraCount;
    s.extraKinds.assign(extraKinds, extraKinds + extraCount);
  }

  uint16_t photometric = 0;
  s.hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  s.photometric = photometric;
  uint16_t planar = PLANARCONFIG_CONTIG;
  s.hasPlanar = TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar) != 0;
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) return false;
  s.planar = planar;

  s.hasXRes = TIFFGetField(t, TIFFTAG_XRESOLUTION, &s.xres) != 0;
  s.hasYRes = TIFFGetField(t, TIFFTAG_YRESOLUTION, &s.yres) != 0;
  s.hasUnit = TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &s.unit) != 0;

  // Palette pictures are served as 8-bit RGB through their colour map.
  s.palette = s.hasPhotometric && photometric == PHOTOMETRIC_PALETTE;
  if (s.palette) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (bits > 8 || spp != 1 || !TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
    const size_t entries = size_t(1) << bits;
    s.cmap[0].assign(r, r + entries);
    s.cmap[1].assign(g, g + entries);
    s.cmap[2].assign(b, b + entries);
    s.cmap8 = true;
    for (int c = 0; c < 3; ++c)
      for (UInt16 v : s.cmap[c])
        if (v > 255) s.cmap8 = false;
  }
  s.servedBits = s.palette ? 8 : bits;
  s.colourSamples = s.palette ? 3 : UInt16(spp - s.extraCount);

  const UInt64 samplesInRow = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
  s.rawRowBytes = (UInt64(w) * samplesInRow * bits + 7) / 8;
  s.tiled = TIFFIsTiled(t) != 0;
  if (s.tiled) {
    uint32_t tw = 0, tl = 0;
    if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &tl)) return false;
    if (tw == 0 || tl == 0 || tw > kMaxSide || tl > kMaxSide) return false;
    // Tiles are copied into rows byte by byte: a tile must begin on a byte.
    if ((UInt64(tw) * samplesInRow * bits) % 8 != 0) return false;
    s.tileWidth = tw;
    s.tileLength = tl;
    const UInt64 bandBytes = UInt64(std::min(tl, h)) * s.rawRowBytes * s.Planes();
    const UInt64 tileBytes = UInt64(TIFFTileSize64(t));
    if (tileBytes == 0 || tileBytes > kMaxBandBytes || bandBytes > kMaxBandBytes) return false;
    s.rowsReadable = UInt64(TIFFTileRowSize64(t)) == (UInt64(tw) * samplesInRow * bits + 7) / 8;
  } else {
    s.rowsReadable = UInt64(TIFFScanlineSize64(t)) == s.rawRowBytes;
  }
  return true;
}

// Describes a picture decoded by the host as the TIFF it would be; a
// picture with alpha (`alpha`: each pixel's colour samples are followed by
// one alpha sample) has an unassociated alpha as its extra sample.
void DescribeSamples(Session& s, const PictureSamples& p, bool alpha = false) {
  s.decoded = true;
  s.width = p.width;
  s.height = p.height;
  s.bits = 8;
  s.samples = UInt16(p.Channels() + (alpha ? 1 : 0));
  s.extraCount = alpha ? 1 : 0;
  s.extraKinds.assign(s.extraCount, EXTRASAMPLE_UNASSALPHA);
  s.hasPhotometric = true;
  switch (p.model) {
    case SampleModel::kGrey: s.photometric = PHOTOMETRIC_MINISBLACK; break;
    case SampleModel::kRGB: s.photometric = PHOTOMETRIC_RGB; break;
    case SampleModel::kCMYK: s.photometric = PHOTOMETRIC_SEPARATED; break;
    case SampleModel::kLab: s.photometric = PHOTOMETRIC_CIELAB; break;
  }
  s.planar = PLANARCONFIG_CONTIG;
  s.hasPlanar = true;
  s.xres = float(p.xdpi);
  s.yres = float(p.ydpi);
  s.hasXRes = s.hasYRes = true;
  s.unit = RESUNIT_INCH;
  s.hasUnit = true;
  s.servedBits = 8;
  s.colourSamples = UInt16(p.Channels());
  s.rawRowBytes = UInt64(p.width) * s.samples;
  s.rowsReadable = true;
}

// Serves the samples of the host's own decoders (or a CMYK JPEG's inks).
void ServeSamples(Session& s, std::shared_ptr<const PictureSamples> p) {
  DescribeSamples(s, *p, p->samples.size() > p->Channels() * size_t(p->width) * p->height);
  if (p->samples.size() < s.rawRowBytes * p->height) throw PictureError(s.path + ": decoded to the wrong size");
  s.decodedSamples = std::move(p);
}

// A JPEG or PNG picture as the host decodes it for its own drawing (the
// full picture, at its own resolution), served as samples: grey when the
// file is a grey picture, RGB otherwise, with an alpha sample per pixel
// when some pixel is not opaque.  The rows are taken from the decoded RGBA
// as they are served, so the picture is held once.
void ServeImage(Session& s, std::shared_ptr<const PictureImage> image, const Picture& picture) {
  const size_t pixels = size_t(image->width) * image->height;
  if (image->rgba.size() != pixels * 4) throw PictureError(s.path + ": decoded to the wrong size");
  bool alpha = false, neutral = true;
  for (size_t i = 0; i < pixels && (!alpha || neutral); ++i) {
    const UInt8* p = &image->rgba[4 * i];
    if (p[3] != 255) alpha = true;
    if (p[0] != p[1] || p[1] != p[2]) neutral = false;
  }
  // A grey file decodes to equal red, green and blue.
  const bool grey = neutral && PictureColourSpace(s.path, picture) == UInt32('GRAY');
  PictureSamples shape;
  shape.width = image->width;
  shape.height = image->height;
  shape.xdpi = image->xdpi;
  shape.ydpi = image->ydpi;
  shape.format = image->format;
  shape.model = grey ? SampleModel::kGrey : SampleModel::kRGB;
  DescribeSamples(s, shape, alpha);
  s.decodedColours = grey ? 1 : 3;
  s.decodedAlpha = alpha;
  s.decodedImage = std::move(image);
}

// The alpha samples of a decoded picture put after each pixel's colour
// samples (its alpha plane then left empty).
void InterleaveAlpha(PictureSamples& p) {
  const size_t pixels = size_t(p.width) * p.height, colours = p.Channels();
  if (p.alpha.size() != pixels || p.samples.size() != pixels * colours)
    throw PictureError(p.format + ": samples do not fit the picture");
  std::vector<UInt8> both(pixels * (colours + 1));
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(&both[i * (colours + 1)], &p.samples[i * colours], colours);
    both[i * (colours + 1) + colours] = p.alpha[i];
  }
  p.samples = std::move(both);
  p.alpha = std::vector<UInt8>();
}

// A new handle of 32-bit entries; null when none can be had.
Handle EntriesHandle(const std::vector<SInt32>& entries) {
  Handle h = NewHandle(Size(entries.size() * sizeof(SInt32)));
  if (h == nullptr) return nullptr;
  if (!entries.empty()) std::memcpy(*h, entries.data(), entries.size() * sizeof(SInt32));
  return h;
}

Fixed ResolutionFixed(float r) {
  if (!(r > 0)) return 0;
  return ToFixed(std::min(double(r), 32767.0));
}

// Sample `index` of a stored row of `bits` bits per sample (smaller samples
// packed from the most significant bit; 16-bit samples in machine order).
UInt32 StoredSample(const UInt8* row, UInt64 index, UInt32 bits) {
  if (bits == 8) return row[index];
  if (bits == 16) {
    UInt16 v;
    std::memcpy(&v, row + index * 2, 2);
    return v;
  }
  const UInt64 bit = index * bits;
  const UInt32 shift = 8 - bits - UInt32(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// A sample of `from` bits as one of `to` bits (8 or 16).
UInt32 ScaleSample(UInt32 v, UInt32 from, UInt32 to) {
  if (from == to) return v;
  if (from == 16) return (v * 255 + 32767) / 65535;
  const UInt32 v8 = from == 8 ? v : v * 255 / ((1u << from) - 1);
  return to == 16 ? v8 * 257 : v8;
}

void PutSample(UInt8* line, UInt64 index, UInt32 bits, UInt32 v) {
  if (bits == 16) {
    const UInt16 w = UInt16(v);
    std::memcpy(line + index * 2, &w, 2);
  } else {
    line[index] = UInt8(v);
  }
}

// Loads the row of tiles holding `row` into the band.
bool LoadBand(Session& s, UInt32 row) {
  TIFF* t = s.tif.get();
  const UInt32 first = row / s.tileLength * s.tileLength;
  const UInt32 rows = std::min(s.tileLength, s.height - first);
  const UInt32 planes = s.Planes();
  const UInt64 samplesInRow = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
  const UInt64 tileRowBytes = UInt64(TIFFTileRowSize64(t));
  const UInt64 tileBytes = UInt64(TIFFTileSize64(t));
  s.band.assign(size_t(UInt64(rows) * s.rawRowBytes * planes), 0);
  if (s.chunks == nullptr) s.tileBuffer.assign(size_t(tileBytes), 0);
  for (UInt32 p = 0; p < planes; ++p) {
    for (UInt32 x = 0; x < s.width; x += s.tileWidth) {
      // The tile as the host decoded it once, or as libtiff reads it.
      const UInt8* tile = nullptr;
      UInt64 made = tileBytes;
      if (s.chunks != nullptr) {
        const UInt32 index = TIFFComputeTile(t, x, first, 0, UInt16(p));
        if (index >= s.chunks->count || s.chunks->chunkSize != tileBytes) return false;
        tile = s.chunks->bytes.data() + UInt64(index) * s.chunks->chunkSize;
        made = s.chunks->decoded[index];
      } else {
        if (TIFFReadTile(t, s.tileBuffer.data(), x, first, 0, UInt16(p)) < 0) return false;
        tile = s.tileBuffer.data();
      }
      const UInt64 offset = UInt64(x) * samplesInRow * s.bits / 8;
      const UInt64 bytes = std::min<UInt64>((UInt64(std::min(s.tileWidth, s.width - x)) * samplesInRow * s.bits + 7) / 8,
                                            tileRowBytes);
      for (UInt32 r = 0; r < rows; ++r) {
        if (UInt64(r + 1) * tileRowBytes > std::min(tileBytes, made)) return false;
        std::memcpy(&s.band[size_t((UInt64(p) * rows + r) * s.rawRowBytes + offset)],
                    &tile[size_t(UInt64(r) * tileRowBytes)], size_t(bytes));
      }
    }
  }
  s.bandFirst = first;
  s.bandRows = rows;
  s.bandLoaded = true;
  return true;
}

// The stored row `row` of plane `plane`; null when it cannot be read.
const UInt8* StoredRow(Session& s, UInt32 row, UInt32 plane) {
  if (s.decoded && s.decodedSamples != nullptr) return &s.decodedSamples->samples[size_t(UInt64(row) * s.rawRowBytes)];
  if (s.decoded) {
    // A row of the decoded RGBA taken apart: grey (its red) or red, green
    // and blue, then alpha when the picture has any.
    const UInt8* rgba = &s.decodedImage->rgba[size_t(UInt64(row) * s.width * 4)];
    UInt8* out = s.raw.data();
    const UInt32 step = s.decodedColours + (s.decodedAlpha ? 1 : 0);
    for (UInt32 x = 0; x < s.width; ++x, rgba += 4, out += step) {
      for (UInt32 c = 0; c < s.decodedColours; ++c) out[c] = rgba[c];
      if (s.decodedAlpha) out[s.decodedColours] = rgba[3];
    }
    return s.raw.data();
  }
  if (s.chunks != nullptr && !s.tiled) {
    // The row in the strip the host decoded once.
    const UInt32 strip = TIFFComputeStrip(s.tif.get(), row, UInt16(plane));
    if (strip >= s.chunks->count || s.rowsPerStrip == 0) return nullptr;
    const UInt64 at = UInt64(row % s.rowsPerStrip) * s.rawRowBytes;
    if (at + s.rawRowBytes > s.chunks->decoded[strip]) return nullptr;
    return s.chunks->bytes.data() + UInt64(strip) * s.chunks->chunkSize + at;
  }
  if (s.tiled) {
    if (!s.bandLoaded || row < s.bandFirst || row >= s.bandFirst + s.bandRows) {
      s.bandLoaded = false;
      if (!LoadBand(s, row)) return nullptr;
    }
    return &s.band[size_t((UInt64(plane) * s.bandRows + (row - s.bandFirst)) * s.rawRowBytes)];
  }
  TIFF* t = plane == 0 ? s.tif.get() : s.planeReaders[plane - 1].get();
  if (TIFFReadScanline(t, s.raw.data(), row, UInt16(plane)) < 0) return nullptr;
  return s.raw.data();
}

// Converts one stored row (of one plane when the picture is planar) into a
// delivered line.
void ConvertLine(const Session& s, const UInt8* stored, UInt32 plane, UInt8* line) {
  if (s.palette) {
    const UInt32 mask = (1u << s.bits) - 1;
    for (UInt32 x = 0; x < s.width; ++x) {
      const UInt32 index = StoredSample(stored, x, s.bits) & mask;
      for (UInt32 c = 0; c < 3; ++c) {
        const UInt32 entry = s.cmap[c][index];
        const UInt32 v8 = s.cmap8 ? entry : (entry * 255 + 32767) / 65535;
        PutSample(line, UInt64(x) * 3 + c, s.outBits, s.outBits == 16 ? v8 * 257 : v8);
      }
    }
    return;
  }
  // Grey samples are delivered white-is-zero, or black-is-zero when the
  // request asks for the inversion.
  const bool flipGrey = s.Grey() && ((s.photometric == PHOTOMETRIC_MINISBLACK) != s.invert);
  const UInt32 top = s.outBits == 16 ? 65535 : 255;
  const UInt32 perPixel = s.samplesPerLine;
  if (s.bits == 8 && s.outBits == 8) {
    // Bytes as they are (a grey picture's complemented when delivered the
    // other way round).
    const size_t count = size_t(s.width) * perPixel;
    if (!flipGrey) {
      std::memcpy(line, stored, count);
    } else {
      for (size_t i = 0; i < count; ++i) {
        const UInt32 channel = s.linesPerRow > 1 ? plane : UInt32(i % perPixel);
        line[i] = channel == 0 ? UInt8(255 - stored[i]) : stored[i];
      }
    }
    return;
  }
  for (UInt32 x = 0; x < s.width; ++x) {
    for (UInt32 c = 0; c < perPixel; ++c) {
      const UInt64 index = UInt64(x) * perPixel + c;
      UInt32 v = ScaleSample(StoredSample(stored, index, s.bits), s.bits, s.outBits);
      const UInt32 channel = s.linesPerRow > 1 ? plane : c;
      if (flipGrey && channel == 0) v = top - v;
      PutSample(line, index, s.outBits, v);
    }
  }
}

// ---- services -----------------------------------------------------------------

SInt16 GetTIFFInfoUnguarded(QZHost& h, SInt32 box) {
  EndSession(h);
  Item* item = nullptr;
  Document* d = DocOfItem(h, box, &item);
  if (d == nullptr || item->kind != ItemKind::Picture) return kParamErr;
  if (item->picture.file.empty()) return kFileNotFound;
  const std::string path = d->ResolvePicturePath(item->picture.file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return kFileNotFound;
  auto s = std::make_unique<Session>();
  s->box = box;
  s->path = path;
  const PictureFormat format = PictureFormatOf(path);
  if (format == PictureFormat::kPhotoshop || format == PictureFormat::kScitexCT || format == PictureFormat::kJPEG ||
      format == PictureFormat::kPNG) {
    try {
      // The host's one decoding of the file: a CMYK JPEG's inks or the
      // samples of the host's own decoders, else the picture's RGBA.
      std::shared_ptr<const PictureSamples> samples;
      if (format != PictureFormat::kPNG) samples = picture::DecodedSamples(path);
      if (format == PictureFormat::kJPEG && samples != nullptr && samples->model == SampleModel::kCMYK) {
        // A CMYK JPEG is served as its inks, as a CMYK TIFF is: the module
        // matches both with its CMYK profile.  Through the host's check,
        // as every reading of a picture's pixels.
        const PictureProblem problem = CheckPictureFile(path);
        if (problem.kind != PictureProblem::kNone) throw PictureError(problem.text);
        ServeSamples(*s, std::move(samples));
      } else if (format == PictureFormat::kJPEG || format == PictureFormat::kPNG) {
        ServeImage(*s, picture::CheckedImage(path), item->picture);
      } else {
        if (samples == nullptr) throw PictureError(path + ": not a picture the host decodes itself");
        if (!samples->alpha.empty()) {
          // A Photoshop document with transparency is served with its alpha
          // as the extra sample of each pixel.
          PictureSamples withAlpha = *samples;
          InterleaveAlpha(withAlpha);
          samples = std::make_shared<const PictureSamples>(std::move(withAlpha));
        }
        ServeSamples(*s, std::move(samples));
      }
    } catch (const PictureError& e) {
      h.Trace().Add("host.tiff(" + path + ") = not served " + e.what());
      return kBadTIFF;
    }
    Sessions()[&h] = std::move(s);
    return 0;
  }
  s->tif = OpenTIFF(path);
  if (!s->tif) return kBadTIFF;
  if (!Describe(*s)) {
    h.Trace().Add("host.tiff(" + path + ") = not served " + tMessage);
    return kBadTIFF;
  }
  // The strips or tiles as the host decoded them once for the picture's
  // check and every reader, when it kept them.
  try {
    s->chunks = picture::DecodedTIFFChunks(path);
  } catch (const PictureError&) {
    s->chunks.reset();
  }
  uint32_t rowsPerStrip = s->height;
  TIFFGetFieldDefaulted(s->tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  s->rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, s->height);
  if (s->chunks != nullptr && !s->tiled) {
    // The chunks must be the strips libtiff's scan-line reader would read.
    const UInt64 strips = UInt64(TIFFNumberOfStrips(s->tif.get()));
    if (s->chunks->tiled || s->chunks->count != strips || UInt64(TIFFScanlineSize64(s->tif.get())) != s->rawRowBytes)
      s->chunks.reset();
  } else if (s->chunks != nullptr && s->chunks->tiled != s->tiled) {
    s->chunks.reset();
  }
  Sessions()[&h] = std::move(s);
  return 0;
}

SInt32 GetTIFFTag(QZHost& h, SInt32 tag, UInt8* isHandle, QZTIFFTagValue* value) {
  Session* s = SessionOf(h);
  if (s == nullptr || isHandle == nullptr || value == nullptr) return 0;
  *isHandle = 0;
  value->value = 0;
  value->handle = nullptr;
  auto asHandle = [&](const std::vector<SInt32>& entries) -> SInt32 {
    value->handle = EntriesHandle(entries);
    if (value->handle == nullptr) return 0;
    *isHandle = 1;
    return 1;
  };
  switch (tag) {
    case TIFFTAG_IMAGEWIDTH: value->value = SInt32(s->width); return 1;
    case TIFFTAG_IMAGELENGTH: value->value = SInt32(s->height); return 1;
    case TIFFTAG_BITSPERSAMPLE: {
      const UInt32 n = UInt32(s->colourSamples) + s->extraCount;
      if (n == 1) {
        value->value = s->servedBits;
        return 1;
      }
      return asHandle(std::vector<SInt32>(n, s->servedBits));
    }
    case TIFFTAG_PHOTOMETRIC:
      if (!s->hasPhotometric) return 0;
      value->value = s->photometric;
      return 1;
    case TIFFTAG_SAMPLESPERPIXEL: value->value = s->colourSamples; return 1;
    case TIFFTAG_XRESOLUTION:
      if (!s->hasXRes) return 0;
      value->value = ResolutionFixed(s->xres);
      return 1;
    case TIFFTAG_YRESOLUTION:
      if (!s->hasYRes) return 0;
      value->value = ResolutionFixed(s->yres);
      return 1;
    case TIFFTAG_PLANARCONFIG:
      if (!s->hasPlanar) return 0;
      value->value = s->planar;
      return 1;
    case TIFFTAG_RESOLUTIONUNIT:
      if (!s->hasUnit) return 0;
      value->value = s->unit;
      return 1;
    case TIFFTAG_EXTRASAMPLES:
      if (s->extraCount == 0) return 0;
      return asHandle(std::vector<SInt32>(s->extraKinds.begin(), s->extraKinds.end()));
    default: return 0;
  }
}

SInt16 BeginReadUnguarded(QZHost& h, s_tiffreadreq* request) {
  Session* s = SessionOf(h);
  if (s == nullptr) return kNothingOpen;
  if (request == nullptr) return kParamErr;
  s->reading = false;
  // The request asks for the picture's own size, or for it a whole number
  // of times smaller each way (a number that divides both sides): each
  // delivered pixel is then the average of that many rows of that many
  // pixels, the samples of a line-art or palette picture as they are
  // delivered (8 bits).
  if (request->width < 1 || request->height < 1 || s->width % UInt32(request->width) != 0) return kParamErr;
  const UInt32 reduce = s->width / UInt32(request->width);
  if (reduce > kMostReduction || UInt64(request->height) * reduce != s->height) return kParamErr;
  if (request->samplesperpixel != s->colourSamples || request->extrasamples != s->extraCount ||
      (request->bitspersample != 8 && request->bitspersample != 16) || !s->rowsReadable)
    return kParamErr;
  s->reduce = reduce;
  s->outBits = request->bitspersample;
  s->invert = request->invert != 0;
  s->linesPerRow = s->palette ? 1 : s->Planes();
  s->samplesPerLine = s->linesPerRow > 1 ? 1 : UInt32(s->colourSamples) + s->extraCount;
  const UInt64 lineBits = std::max<UInt32>(s->servedBits, s->outBits);
  s->lineLength = (UInt64(s->width / reduce) * s->samplesPerLine * lineBits + 7) / 8;
  if (s->lineLength == 0 || s->lineLength > kMaxReadBytes) return kParamErr;
  if (reduce > 1) {
    s->fullLine.assign(size_t(UInt64(s->width) * s->samplesPerLine * (s->outBits / 8)), 0);
    s->sums.assign(size_t(UInt64(s->width / reduce) * s->samplesPerLine), 0);
  }
  const UInt64 fit = request->residualsize > 0 ? UInt64(request->residualsize) / s->lineLength : 1;
  s->linesPerRead = UInt32(std::clamp<UInt64>(fit, 1, kMaxReadBytes / s->lineLength));
  s->totalLines = UInt64(s->height / reduce) * s->linesPerRow;
  s->nextLine = 0;
  s->failed = false;
  s->bandLoaded = false;
  s->planeReaders.clear();
  if (s->decoded && s->decodedImage != nullptr) s->raw.assign(size_t(s->rawRowBytes), 0);
  if (!s->tiled && !s->decoded && s->chunks == nullptr) {
    for (UInt32 p = 1; p < s->linesPerRow; ++p) {
      TiffPtr reader = OpenTIFF(s->path);
      if (!reader) return kIOErr;
      s->planeReaders.push_back(std::move(reader));
    }
    const tmsize_t scanline = TIFFScanlineSize(s->tif.get());
    if (scanline <= 0) return kIOErr;
    s->raw.assign(size_t(std::max<UInt64>(UInt64(scanline), s->rawRowBytes)), 0);
  }
  // Rows libtiff decodes here are a decoding of the file of their own.
  if (!s->decoded && s->chunks == nullptr) picture::NoteDecoding(s->path);
  s->reading = true;
  return 0;
}

SInt16 ReadLinesUnguarded(QZHost& h, s_tiffreadbuf* record) {
  Session* s = SessionOf(h);
  if (s == nullptr || !s->reading) return kNothingOpen;
  if (record == nullptr) return kParamErr;
  if (s->failed) return kIOErr;
  const UInt64 n = std::min<UInt64>(s->linesPerRead, s->totalLines - s->nextLine);
  if (s->lines == nullptr) {
    s->lines = NewHandle(0);
    if (s->lines == nullptr) return kMemFull;
  }
  SetHandleSize(s->lines, Size(n * s->lineLength));
  if (MemError() != 0) return kMemFull;
  if (n > 0) std::memset(*s->lines, 0, size_t(n * s->lineLength));
  for (UInt64 i = 0; i < n; ++i) {
    const UInt64 line = s->nextLine + i;
    const UInt32 row = UInt32(line / s->linesPerRow);
    const UInt32 plane = UInt32(line % s->linesPerRow);
    UInt8* out = reinterpret_cast<UInt8*>(*s->lines) + i * s->lineLength;
    if (s->reduce == 1) {
      const UInt8* stored = StoredRow(*s, row, plane);
      if (stored == nullptr) {
        s->failed = true;
        h.Trace().Add("host.tiff(" + s->path + ") = read failed at row " + std::to_string(row) + " " + tMessage);
        return kIOErr;
      }
      ConvertLine(*s, stored, plane, out);
      continue;
    }
    // The average of `reduce` rows of `reduce` pixels, to the nearest.
    const UInt32 r = s->reduce;
    const UInt32 perPixel = s->samplesPerLine;
    const UInt32 columns = s->width / r;
    std::fill(s->sums.begin(), s->sums.end(), 0);
    for (UInt32 k = 0; k < r; ++k) {
      const UInt32 stored = row * r + k;
      const UInt8* from = StoredRow(*s, stored, plane);
      if (from == nullptr) {
        s->failed = true;
        h.Trace().Add("host.tiff(" + s->path + ") = read failed at row " + std::to_string(stored) + " " + tMessage);
        return kIOErr;
      }
      ConvertLine(*s, from, plane, s->fullLine.data());
      const UInt8* full = s->fullLine.data();
      UInt32* sum = s->sums.data();
      if (s->outBits == 8) {
        for (UInt32 x = 0; x < columns; ++x, sum += perPixel)
          for (UInt32 j = 0; j < r; ++j, full += perPixel)
            for (UInt32 c = 0; c < perPixel; ++c) sum[c] += full[c];
      } else {
        for (UInt32 x = 0; x < columns; ++x)
          for (UInt32 c = 0; c < perPixel; ++c) {
            UInt32 total = 0;
            for (UInt32 j = 0; j < r; ++j) {
              UInt16 v;
              std::memcpy(&v, full + (UInt64(x * r + j) * perPixel + c) * 2, 2);
              total += v;
            }
            sum[UInt64(x) * perPixel + c] += total;
          }
      }
    }
    const UInt32 count = r * r;
    for (UInt64 j = 0; j < s->sums.size(); ++j) PutSample(out, j, s->outBits, (s->sums[j] + count / 2) / count);
  }
  record->firstline = SInt32(s->nextLine);
  record->pixhndl = s->lines;
  record->scanlines = SInt32(n);
  s->nextLine += n;
  return 0;
}

// The services answer a lack of memory themselves: the host's call
// machinery would answer 0, which here means success.
SInt16 GetTIFFInfo(QZHost& h, SInt32 box, SInt32, SInt32, SInt32, SInt32) {
  try {
    return GetTIFFInfoUnguarded(h, box);
  } catch (const std::bad_alloc&) {
    EndSession(h);
    return kMemFull;
  }
}

SInt16 BeginRead(QZHost& h, s_tiffreadreq* request) {
  try {
    return BeginReadUnguarded(h, request);
  } catch (const std::bad_alloc&) {
    if (Session* s = SessionOf(h)) s->reading = false;
    return kMemFull;
  }
}

SInt16 ReadLines(QZHost& h, s_tiffreadbuf* record) {
  try {
    return ReadLinesUnguarded(h, record);
  } catch (const std::bad_alloc&) {
    if (Session* s = SessionOf(h)) s->failed = true;
    return kMemFull;
  }
}

SInt32 EndRead(QZHost& h) {
  EndSession(h);
  return 0;
}

// The file type of a picture file as four bytes in reading order: from its
// first bytes, else from its extension; "????" for a type the host does not
// know.
std::string PictureFileType(const std::string& path) {
  unsigned char head[4] = {0, 0, 0, 0};
  size_t got = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  auto starts = [&](std::initializer_list<int> bytes) {
    if (got < bytes.size()) return false;
    size_t i = 0;
    for (int b : bytes)
      if (head[i++] != UInt8(b)) return false;
    return true;
  };
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return "TIFF";
  if (starts({'B', 'M'})) return std::string("BMP\0", 4);
  if (starts({'%', 'P', 'D', 'F'})) return "PDF ";
  if (starts({0xFF, 0xD8, 0xFF})) return "JPEG";
  if (starts({0x89, 'P', 'N', 'G'})) return "PNGf";
  if (starts({'%', '!', 'P', 'S'}) || starts({0xC5, 0xD0, 0xD3, 0xC6})) return "EPSF";
  // The formats recognised further into the file.
  switch (PictureFormatOf(path)) {
    case PictureFormat::kPhotoshop: return "8BPS";
    case PictureFormat::kScitexCT: return "..CT";
    case PictureFormat::kPICT: return "PICT";
    case PictureFormat::kEPS: return "EPSF";
    default: break;
  }
  std::string ext;
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "tif" || ext == "tiff") return "TIFF";
  if (ext == "bmp") return std::string("BMP\0", 4);
  if (ext == "pdf") return "PDF ";
  if (ext == "pict" || ext == "pct") return "PICT";
  if (ext == "eps") return "EPSF";
  if (ext == "jpg" || ext == "jpeg") return "JPEG";
  if (ext == "psd") return "8BPS";
  if (ext == "sct" || ext == "ct") return "..CT";
  return "????";
}

}  // namespace

Handle NewPictureInfo(QZHost&, const Document& doc, const Picture& picture) {
  Handle h = NewHandleClear(64);
  if (h == nullptr) return nullptr;
  const std::string path = doc.ResolvePicturePath(picture.file);
  const std::string type = PictureFileType(path);
  std::memcpy(*h, type.data(), 4);
  // The colour model: a TIFF's from its photometric interpretation, a
  // Photoshop document's, a Scitex CT file's or a raster EPS's from its
  // header, others from the kind of picture.
  const char* model = picture.imageKind == 2 ? "ZGRY" : "ZRGB";
  switch (HeaderColourSpace(path)) {
    case UInt32('GRAY'): model = "ZGRY"; break;
    case UInt32('RGB '): model = "ZRGB"; break;
    case UInt32('CMYK'): model = "ZCMK"; break;
    case UInt32('Lab '): model = "ZLAB"; break;
    default: break;
  }
  if (type == "TIFF") {
    if (TiffPtr tif = OpenTIFF(path)) {
      uint16_t photometric = 0;
      if (TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
        if (photometric == PHOTOMETRIC_SEPARATED) model = "ZCMK";
        else if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) model = "ZGRY";
        else if (photometric == PHOTOMETRIC_CIELAB) model = "ZLAB";
        else model = "ZRGB";
      }
    }
  }
  std::memcpy(*h + 32, model, 4);
  return h;
}

void AddTIFFServices(ServiceTable& t) {
  using namespace qzslot;
  t.Add<tiff1_info, GetTIFFInfo>();
  t.Add<tiff2_tag, GetTIFFTag>();
  t.Add<tiff3_readbegin, BeginRead>();
  t.Add<tiff4_read, ReadLines>();
  t.Add<tiff5_readend, EndRead>();
}

}  // namespace hostapp
