// The TIFF reader against files that libtiff, tiffcp and ImageMagick made:
// every tile must equal libtiff's own decoding of the same file.
#include <cstdio>
#include <memory>

#include "ImageFileTestSupport.h"
#include "foundation/LFileStream.h"
#include "photoshop/CTIFFImageFile.h"

namespace tiff_reader_test {

using namespace imagefiles_test;

namespace {

struct Kind {
  const char* name;
  UInt16 photometric, bits, spp;
  SInt32 extra;  // ExtraSamples value of the last sample, -1 for none
  bool palette;
};

// The rows of a base file: sample c of pixel (x, y) is Smooth(x, y, c), cut
// to the sample's size (4 and 1 bits), or Smooth * 251 + x for 16 bits in
// the processor's order (as libtiff takes and gives them).
std::vector<std::vector<unsigned char>> BaseRows(const Kind& k, UInt32 w, UInt32 h) {
  const tmsize_t rowBytes = (tmsize_t(w) * k.spp * k.bits + 7) / 8;
  std::vector<std::vector<unsigned char>> rows(h, std::vector<unsigned char>(static_cast<size_t>(rowBytes)));
  for (UInt32 y = 0; y < h; ++y) {
    std::vector<unsigned char>& row = rows[y];
    for (UInt32 x = 0; x < w; ++x) {
      for (UInt32 c = 0; c < k.spp; ++c) {
        const unsigned char v = Smooth(SInt32(x), SInt32(y), SInt32(c));
        const size_t i = size_t(x) * k.spp + c;
        switch (k.bits) {
          case 1: if (v & 1) row[i >> 3] |= UInt8(0x80 >> (i & 7)); break;
          case 4: row[i >> 1] |= UInt8((i & 1) ? (v & 15) : ((v & 15) << 4)); break;
          case 8: row[i] = v; break;
          case 16: {
            const UInt16 s = UInt16(v * 251 + x);
            std::memcpy(&row[i * 2], &s, 2);
            break;
          }
        }
      }
    }
  }
  return rows;
}

// Sample c of every pixel of a chunky row, as one row of plane c.
std::vector<unsigned char> PlaneRow(const Kind& k, const std::vector<unsigned char>& row, UInt32 w, UInt32 c) {
  std::vector<unsigned char> plane(size_t((tmsize_t(w) * k.bits + 7) / 8), 0);
  for (UInt32 x = 0; x < w; ++x) {
    const size_t i = size_t(x) * k.spp + c;
    switch (k.bits) {
      case 4: {
        const unsigned char v = (i & 1) ? (row[i >> 1] & 15) : (row[i >> 1] >> 4);
        plane[x >> 1] |= UInt8((x & 1) ? v : (v << 4));
        break;
      }
      case 8: plane[x] = row[i]; break;
      case 16: std::memcpy(&plane[size_t(x) * 2], &row[i * 2], 2); break;
    }
  }
  return plane;
}

// Writes a base file with libtiff: uncompressed, one strip per 8 rows;
// with `planar`, one plane per sample (PlanarConfiguration 2) holding the
// same samples.
bool MakeBase(const std::string& path, const Kind& k, UInt32 w, UInt32 h, bool planar = false) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (k.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (k.extra >= 0) {
    UInt16 v = UInt16(k.extra);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &v);
  }
  std::vector<UInt16> map[3];
  if (k.palette) {
    const size_t n = size_t(1) << k.bits;
    for (int c = 0; c < 3; ++c) {
      map[c].resize(n);
      for (size_t i = 0; i < n; ++i) map[c][i] = UInt16(((i * (c + 3) * 17) & 0xFF) * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  const std::vector<std::vector<unsigned char>> rows = BaseRows(k, w, h);
  bool ok = true;
  if (!planar) {
    for (UInt32 y = 0; y < h && ok; ++y) ok = TIFFWriteScanline(t, const_cast<unsigned char*>(rows[y].data()), y, 0) >= 0;
  } else {
    // Plane c: sample c of every pixel, all its rows before the next plane's.
    for (UInt32 c = 0; c < k.spp && ok; ++c) {
      for (UInt32 y = 0; y < h && ok; ++y) {
        std::vector<unsigned char> plane = PlaneRow(k, rows[y], w, c);
        ok = TIFFWriteScanline(t, plane.data(), y, UInt16(c)) >= 0;
      }
    }
  }
  TIFFClose(t);
  return ok;
}

// The base file's samples in planar tiles of tw x tl written by libtiff,
// big-endian or little-endian (tiffcp garbles planes of 16-bit samples when
// it tiles them or turns their bytes around).
bool MakeTiledPlanes(const std::string& path, const Kind& k, UInt32 w, UInt32 h, UInt32 tw, UInt32 tl, bool big) {
  TIFF* t = TIFFOpen(path.c_str(), big ? "wb" : "wl");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
  TIFFSetField(t, TIFFTAG_TILELENGTH, tl);
  if (k.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (k.extra >= 0) {
    UInt16 v = UInt16(k.extra);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &v);
  }
  const std::vector<std::vector<unsigned char>> rows = BaseRows(k, w, h);
  const size_t sample = k.bits / 8;
  bool ok = k.bits % 8 == 0;
  std::vector<unsigned char> tile(size_t(TIFFTileSize(t)));
  for (UInt32 c = 0; c < k.spp && ok; ++c)
    for (UInt32 ty = 0; ty < h && ok; ty += tl)
      for (UInt32 tx = 0; tx < w && ok; tx += tw) {
        std::fill(tile.begin(), tile.end(), 0);
        for (UInt32 y = ty; y < std::min(h, ty + tl); ++y) {
          const std::vector<unsigned char> plane = PlaneRow(k, rows[y], w, c);
          for (UInt32 x = tx; x < std::min(w, tx + tw); ++x)
            std::memcpy(&tile[(size_t(y - ty) * tw + (x - tx)) * sample], &plane[size_t(x) * sample], sample);
        }
        ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, UInt16(c)) >= 0;
      }
  TIFFClose(t);
  return ok;
}

// Reads the whole image through our reader into a tile of the file's
// description; the opacity map is returned separately.
std::unique_ptr<CTile> ReadOurs(CTIFFImageFile& file, SInt32 top, SInt32 bottom) {
  SPixelInfo info = file.info();
  info.bounds = CRect(top, 0, bottom, file.width());
  // A band's planes lie one band of rows apart (for one plane too: no
  // stride of a description may reach beyond its buffer).
  if (file.format() == CPixelInfo::kPlanar) info.planeBytes = ((info.rowBytes + 15) & ~15) * (bottom - top);
  auto tile = std::make_unique<CTile>(info, nullptr);
  file.GetTile(tile.get());
  return tile;
}

// Compares our tiles with libtiff's decoding, sample by sample: the image
// is read in bands of `band` rows (0: one band of the whole image).  The
// expectation is libtiff's decoding of `reference` when one is given (the
// chunky file a planar one was made from), else of the file itself.
void Compare(const std::string& path, const Kind& k, SInt32 band = 0, const std::string& reference = "") {
  Decoded d;
  ASSERT_TRUE(DecodeWithLibtiff(reference.empty() ? path : reference, d)) << path;
  CTIFFImageFile file(TempDir::Spec(path));
  file.Open();
  ASSERT_EQ(file.width(), SInt32(d.width));
  ASSERT_EQ(file.height(), SInt32(d.height));
  const bool alpha = k.extra == 1 || k.extra == 2;
  const SInt32 colour = k.spp - (alpha ? 1 : 0);
  ASSERT_EQ(file.GetChannelCount(), colour);
  // 16-bit samples are held at 16 bits (in the processor's order) where the
  // mode has a 16-bit form, whose description says so: grey, RGB and
  // four-ink CMYK.  Lab and CMYK with further channels hold 8 bits.
  const bool narrowed = k.bits == 16 && (k.photometric == PHOTOMETRIC_CIELAB ||
                                         (k.photometric == PHOTOMETRIC_SEPARATED && colour != 4));
  if (k.bits == 16) {
    EXPECT_EQ(file.depth(), narrowed ? 8 : 16);
    if (k.photometric == PHOTOMETRIC_MINISBLACK) {
      EXPECT_EQ(file.mode(), kImageModeGray16);
    }
    if (k.photometric == PHOTOMETRIC_RGB) {
      EXPECT_EQ(file.mode(), kImageModeRGB48);
    }
  }
  const SInt32 step = band > 0 ? band : file.height();
  std::unique_ptr<CTile> tile;
  SInt32 tileTop = 0;
  for (UInt32 y = 0; y < d.height; ++y) {
    if (!tile || SInt32(y) >= tileTop + step) {
      tileTop = SInt32(y);
      tile = ReadOurs(file, tileTop, std::min(file.height(), tileTop + step));
    }
    const SInt64 ty = SInt32(y) - tileTop;
    const unsigned char* ours = tile->buffer() + ty * tile->rowBytes();
    const unsigned char* theirs = d.rows[y].data();
    for (UInt32 x = 0; x < d.width; ++x) {
      for (UInt32 c = 0; c < k.spp; ++c) {
        const size_t i = size_t(x) * k.spp + c;
        SInt32 want = 0, got = 0;
        switch (k.bits) {
          case 1:
            want = (theirs[i >> 3] >> (7 - (i & 7))) & 1;
            got = (ours[x >> 3] >> (7 - (x & 7))) & 1;
            break;
          case 4: {
            const SInt32 v = (i & 1) ? (theirs[i >> 1] & 15) : (theirs[i >> 1] >> 4);
            want = (k.palette && c == 0) ? v : v * 17;
            break;
          }
          case 8: want = theirs[i]; break;
          case 16: {
            // libtiff hands the samples on in the processor's order.
            UInt16 v;
            std::memcpy(&v, theirs + 2 * i, 2);
            want = narrowed ? v >> 8 : v;
            break;
          }
        }
        if (k.bits == 1) {
          ASSERT_EQ(got, want) << path << " " << x << "," << y;
          continue;
        }
        if (alpha && c == UInt32(k.spp - 1)) {
          const unsigned char* map = tile->opacityMap();
          ASSERT_NE(map, nullptr);
          got = map[ty * tile->getOpacityMapRowbytes() + x];
          if (k.bits == 16 && !narrowed) want >>= 8;
        } else if (k.bits == 16 && !narrowed) {
          UInt16 s;
          std::memcpy(&s, ours + (size_t(x) * colour + c) * 2, 2);
          got = s;
        } else {
          got = ours[size_t(x) * colour + c];
        }
        ASSERT_EQ(got, want) << path << " at " << x << "," << y << " sample " << c;
      }
    }
  }
}

// Large reads of a file copy from a mapping of it: for one scope every
// read of at least `bytes` does (1: all of them, the header's too).
class MappedReads {
public:
  explicit MappedReads(SInt32 bytes) : mPrevious(LFileStream::SetMappedReadThreshold(bytes)) {}
  ~MappedReads() { LFileStream::SetMappedReadThreshold(mPrevious); }

private:
  SInt32 mPrevious;
};

// Called before each copy out of a mapping: counts them, and on the first
// one cuts the file to `cut` bytes when `cut` is not negative.
struct CopyWatch {
  std::string path;
  off_t cut = -1;
  int copies = 0;
};

void WatchCopy(void* context) {
  auto* w = static_cast<CopyWatch*>(context);
  if (++w->copies == 1 && w->cut >= 0) {
    ASSERT_EQ(::truncate(w->path.c_str(), w->cut), 0);
  }
}

class WatchScope {
public:
  explicit WatchScope(CopyWatch* w) { LFileStream::SetMappedCopyHook(WatchCopy, w); }
  ~WatchScope() { LFileStream::SetMappedCopyHook(nullptr, nullptr); }
};

const Kind kKinds[] = {
    {"grey8", 1, 8, 1, -1, false},   {"grey16", 1, 16, 1, -1, false}, {"grey4", 1, 4, 1, -1, false},
    {"bitmap", 0, 1, 1, -1, false},  {"rgb8", 2, 8, 3, -1, false},    {"rgb16", 2, 16, 3, -1, false},
    {"cmyk", 5, 8, 4, -1, false},    {"lab", 8, 8, 3, -1, false},     {"palette8", 3, 8, 1, -1, true},
    {"cmyk16", 5, 16, 4, -1, false}, {"lab16", 8, 16, 3, -1, false},  {"cmyk16spot", 5, 16, 5, 0, false},
    {"grey16alpha", 1, 16, 2, 2, false},
    {"palette4", 3, 4, 1, -1, true}, {"rgba2", 2, 8, 4, 2, false},    {"rgba1", 2, 8, 4, 1, false},
    {"rgba0", 2, 8, 4, 0, false},
};

// A copy of a file made by tiffcp: its name and tiffcp's options.
struct Variant {
  const char* name;
  std::vector<std::string> options;
};

// Writes base, recoded by tiffcp with the variant's options, to out.
void Recode(const std::string& base, const Variant& v, const std::string& out) {
  std::vector<std::string> args = {"tiffcp"};
  args.insert(args.end(), v.options.begin(), v.options.end());
  args.push_back(base);
  args.push_back(out);
  std::string text;
  ASSERT_EQ(RunTool(args, &text), 0) << text;
}

}  // namespace

class TIFFReaderKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(TIFFReaderKinds, EqualsLibtiffAcrossLayoutsAndCoders) {
  const Kind& k = GetParam();
  TempDir dir;
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 61, 37));
  Compare(base, k);
  if (!HaveTool("tiffcp")) return;
  std::vector<Variant> variants = {
      {"mm", {"-B"}},
      {"lzw", {"-c", "lzw"}},
      {"mmlzw", {"-B", "-c", "lzw"}},
      {"packbits", {"-c", "packbits"}},
      {"tiles", {"-t", "-w", "16", "-l", "16"}},
      {"onestrip", {"-s", "-r", "1000"}},
      {"deflate", {"-c", "zip"}},
  };
  // Differencing is defined for 8- and 16-bit samples.
  if (k.bits >= 8) variants.push_back({"lzwpred", {"-c", "lzw:2"}});
  for (const auto& v : variants) {
    const std::string out = dir.File(std::string(v.name) + ".tif");
    ASSERT_NO_FATAL_FAILURE(Recode(base, v, out));
    SCOPED_TRACE(v.name);
    Compare(out, k);
  }
}

// Strips and tiles larger than the bands asked for: each band gets exactly
// its rows whether the strip is read a band at a time (uncompressed) or
// decoded once for all its bands (compressed).  The width of 61 leaves rows
// of odd lengths, so the tile's padded rows differ from the file's.
TEST_P(TIFFReaderKinds, BandsOfAStripLargerThanTheBandEqualLibtiff) {
  const Kind& k = GetParam();
  TempDir dir;
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 61, 37));
  // Eight-row strips read in bands of 3 rows and of 11 (crossing strips).
  for (SInt32 band : {3, 11}) {
    SCOPED_TRACE(testing::Message() << "eight-row strips, band " << band);
    Compare(base, k, band);
  }
  if (!HaveTool("tiffcp")) return;
  std::vector<Variant> variants = {
      {"onestrip", {"-r", "1000"}},
      {"mmonestrip", {"-B", "-r", "1000"}},
      {"lzwonestrip", {"-c", "lzw", "-r", "1000"}},
      {"packbitsonestrip", {"-c", "packbits", "-r", "1000"}},
      {"tiles", {"-t", "-w", "16", "-l", "32"}},
  };
  if (k.bits >= 8) variants.push_back({"lzwpredonestrip", {"-c", "lzw:2", "-r", "1000"}});
  for (const auto& v : variants) {
    const std::string out = dir.File(std::string(v.name) + ".tif");
    ASSERT_NO_FATAL_FAILURE(Recode(base, v, out));
    for (SInt32 band : {1, 5, 16}) {
      SCOPED_TRACE(testing::Message() << v.name << ", band " << band);
      Compare(out, k, band);
    }
  }
}

// Every read copied from a mapping of the file (header, strips, tiles):
// the same pixels as libtiff's, in bands within and across strips.
TEST_P(TIFFReaderKinds, ReadFromAMappingEqualsLibtiff) {
  const Kind& k = GetParam();
  TempDir dir;
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 61, 37));
  MappedReads all(1);
  CopyWatch watch;
  WatchScope scope(&watch);
  for (SInt32 band : {0, 3, 11}) {
    SCOPED_TRACE(testing::Message() << "eight-row strips, band " << band);
    Compare(base, k, band);
  }
  EXPECT_GT(watch.copies, 0);
  if (!HaveTool("tiffcp")) return;
  const std::vector<Variant> variants = {
      {"onestrip", {"-r", "1000"}},
      {"mmonestrip", {"-B", "-r", "1000"}},
      {"lzw", {"-c", "lzw"}},
      {"tiles", {"-t", "-w", "16", "-l", "32"}},
  };
  for (const auto& v : variants) {
    const std::string out = dir.File(std::string(v.name) + ".tif");
    ASSERT_NO_FATAL_FAILURE(Recode(base, v, out));
    for (SInt32 band : {0, 5}) {
      SCOPED_TRACE(testing::Message() << v.name << ", band " << band);
      Compare(out, k, band);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TIFFReaderKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// Planar files (one plane per sample, as tiffcp -p separate writes them):
// uncompressed, LZW with and without differencing, PackBits and Deflate
// strips, big-endian, one strip per plane and uncompressed tiles give the
// pixels libtiff decodes from the chunky file they were made from, read
// whole and in bands within and across strips.
TEST(TIFFReader, PlanarFilesEqualLibtiffsChunkyDecoding) {
  if (!HaveTool("tiffcp")) return;
  const Kind kinds[] = {
      {"rgb8", 2, 8, 3, -1, false},  {"rgb16", 2, 16, 3, -1, false}, {"cmyk", 5, 8, 4, -1, false},
      {"cmyk16", 5, 16, 4, -1, false}, {"lab", 8, 8, 3, -1, false}, {"rgba2", 2, 8, 4, 2, false},
      {"rgba0", 2, 8, 4, 0, false},
  };
  // tiffcp keeps the planes of a planar file (it turns only 8-bit chunky
  // samples into planes itself): the planar file libtiff wrote is recoded.
  const std::vector<Variant> variants = {
      {"none", {"-c", "none"}},
      {"lzw", {"-c", "lzw"}},
      {"lzwpred", {"-c", "lzw:2"}},
      {"packbits", {"-c", "packbits"}},
      {"zip", {"-c", "zip"}},
      {"mmlzw", {"-B", "-c", "lzw"}},
      {"mmnone", {"-B", "-c", "none"}},
      {"onestrip", {"-c", "lzw", "-r", "1000"}},
  };
  for (const Kind& k : kinds) {
    TempDir dir;
    const std::string base = dir.File("base.tif"), planes = dir.File("planes.tif");
    ASSERT_TRUE(MakeBase(base, k, 61, 37));
    ASSERT_TRUE(MakeBase(planes, k, 61, 37, true));
    for (const Variant& v : variants) {
      SCOPED_TRACE(testing::Message() << k.name << " " << v.name);
      const std::string out = dir.File(std::string(v.name) + ".tif");
      ASSERT_NO_FATAL_FAILURE(Recode(planes, v, out));
      {
        CTIFFImageFile file(TempDir::Spec(out));
        file.Open();
        ASSERT_EQ(file.GetPlanarConfig(), 2) << "tiffcp made no planar file";
      }
      for (SInt32 band : {0, 5, 11}) {
        SCOPED_TRACE(band);
        Compare(out, k, band, base);
      }
    }
    // Planar tiles, uncompressed, in both byte orders.
    const std::string tiles = dir.File("tiles.tif"), mmtiles = dir.File("mmtiles.tif");
    ASSERT_TRUE(MakeTiledPlanes(tiles, k, 61, 37, 16, 16, false));
    ASSERT_TRUE(MakeTiledPlanes(mmtiles, k, 61, 37, 16, 16, true));
    for (const std::string& path : {tiles, mmtiles}) {
      SCOPED_TRACE(testing::Message() << k.name << " " << path);
      for (SInt32 band : {0, 5, 11}) Compare(path, k, band, base);
    }
    // 8-bit samples turned into planes by tiffcp itself.
    if (k.bits == 8) {
      const std::string out = dir.File("separate.tif");
      ASSERT_NO_FATAL_FAILURE(Recode(base, Variant{"separate", {"-p", "separate", "-c", "lzw"}}, out));
      SCOPED_TRACE(testing::Message() << k.name << " separate");
      Compare(out, k, 7, base);
    }
  }
}

// Files whose tiles are compressed are refused when they are opened, with
// a message that names the compression; their uncompressed tiles are read.
TEST(TIFFReader, CompressedTilesAreRefusedAtOpen) {
  if (!HaveTool("tiffcp")) return;
  TempDir dir;
  const Kind k = {"rgb8", 2, 8, 3, -1, false};
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 40, 20));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* named;
  };
  const Case cases[] = {
      {"lzw", {"-t", "-w", "16", "-l", "16", "-c", "lzw"}, "LZW tiles"},
      {"packbits", {"-t", "-w", "16", "-l", "16", "-c", "packbits"}, "PackBits tiles"},
      {"planarzip", {"-p", "separate", "-t", "-w", "16", "-l", "16", "-c", "zip"}, "Deflate tiles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string(c.name) + ".tif");
    ASSERT_NO_FATAL_FAILURE(Recode(base, Variant{c.name, c.options}, out));
    CTIFFImageFile file(TempDir::Spec(out));
    try {
      file.Open();
      FAIL() << "opened";
    } catch (const CException& e) {
      EXPECT_NE(std::string(e.what()).find("cannot yet read arbitrary tile with compression"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

// 16-bit grey, RGB and CMYK files of both byte orders, read whole and put
// through the pixel code's 8-bit conversion (which every 8-bit consumer of
// a 16-bit tile uses): each sample becomes the high byte of the value
// libtiff decodes.  A grey file described as 8-bit samples two bytes apart
// gave the low bytes (noise) here.
TEST(TIFFReader, SixteenBitFilesReachEightBitReadersAsTheHighBytesOfLibtiffsValues) {
  if (!HaveTool("tiffcp")) return;
  const Kind kinds[] = {
      {"grey16", 1, 16, 1, -1, false}, {"rgb16", 2, 16, 3, -1, false}, {"cmyk16", 5, 16, 4, -1, false}};
  for (const Kind& k : kinds) {
    TempDir dir;
    const std::string base = dir.File("base.tif"), mm = dir.File("mm.tif");
    ASSERT_TRUE(MakeBase(base, k, 23, 9));
    ASSERT_NO_FATAL_FAILURE(Recode(base, Variant{"mm", {"-B"}}, mm));
    for (const std::string& path : {base, mm}) {
      SCOPED_TRACE(testing::Message() << k.name << " " << path);
      Decoded d;
      ASSERT_TRUE(DecodeWithLibtiff(path, d));
      CTIFFImageFile file(TempDir::Spec(path));
      file.Open();
      std::unique_ptr<CTile> tile = ReadOurs(file, 0, file.height());
      std::unique_ptr<CTile> eight = CTile::ConvertTileTo8BitInterleaved(tile.get(), -1, false);
      ASSERT_NE(eight, nullptr);
      ASSERT_EQ(eight->colBytes(), k.spp);
      for (UInt32 y = 0; y < d.height; ++y)
        for (UInt32 x = 0; x < d.width; ++x)
          for (UInt32 c = 0; c < k.spp; ++c) {
            UInt16 v;
            std::memcpy(&v, d.rows[y].data() + (size_t(x) * k.spp + c) * 2, 2);
            ASSERT_EQ(eight->buffer()[SInt64(y) * eight->rowBytes() + SInt64(x) * k.spp + c], v >> 8)
                << x << "," << y << " sample " << c;
          }
    }
  }
}

// 4-bit grey samples scale to the full 8-bit range as libtiff's RGBA reader
// (tiff2rgba) scales them: 15 is white (255), each step 17.
TEST(TIFFReader, FourBitGreyScalesAsTiff2rgbaDoes) {
  if (!HaveTool("tiff2rgba")) return;
  TempDir dir;
  const Kind k = {"grey4", 1, 4, 1, -1, false};
  const std::string base = dir.File("base.tif"), rgba = dir.File("rgba.tif");
  ASSERT_TRUE(MakeBase(base, k, 32, 9));
  std::string text;
  ASSERT_EQ(RunTool({"tiff2rgba", "-c", "none", base, rgba}, &text), 0) << text;
  Decoded d;
  ASSERT_TRUE(DecodeWithLibtiff(rgba, d));
  ASSERT_GE(d.spp, 3);
  CTIFFImageFile file(TempDir::Spec(base));
  file.Open();
  std::unique_ptr<CTile> tile = ReadOurs(file, 0, file.height());
  bool white = false;
  for (UInt32 y = 0; y < d.height; ++y)
    for (UInt32 x = 0; x < d.width; ++x) {
      const unsigned char want = d.rows[y][size_t(x) * d.spp];
      white = white || want == 255;
      ASSERT_EQ(tile->buffer()[SInt64(y) * tile->rowBytes() + x], want) << x << "," << y;
    }
  EXPECT_TRUE(white) << "the file has no sample 15";
}

TEST(TIFFReader, ImageMagickFiles) {
  if (!HaveTool("convert")) return;
  TempDir dir;
  const Kind k = {"rgb8", 2, 8, 3, -1, false};
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 45, 30));
  for (const char* compress : {"None", "LZW", "RLE"}) {
    const std::string out = dir.File(std::string("im") + compress + ".tif");
    std::string text;
    ASSERT_EQ(RunTool({"convert", base, "-compress", compress, out}, &text), 0) << text;
    SCOPED_TRACE(compress);
    Compare(out, k);
  }
}

TEST(TIFFReader, BandInsideStripsGivesExactlyItsRows) {
  TempDir dir;
  const Kind k = {"grey8", 1, 8, 1, -1, false};
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 20, 30));
  for (const char* variant : {"raw", "lzw", "packbits"}) {
    std::string path = base;
    if (std::string(variant) != "raw") {
      if (!HaveTool("tiffcp")) return;
      path = dir.File(std::string(variant) + ".tif");
      ASSERT_EQ(RunTool({"tiffcp", "-c", variant, base, path}, nullptr), 0);
    }
    CTIFFImageFile file(TempDir::Spec(path));
    file.Open();
    EXPECT_EQ(file.GetRowsPerStrip(), 8);
    auto tile = ReadOurs(file, 5, 15);
    for (SInt32 y = 5; y < 15; ++y)
      for (SInt32 x = 0; x < 20; ++x)
        ASSERT_EQ(tile->buffer()[SInt64(y - 5) * tile->rowBytes() + x], Smooth(x, y, 0)) << variant << " " << y;
  }
}

// A TIFF's resolution is taken in pixels an inch by the one rule the host
// sizes the picture by on the page: centimetres times 2.54, as ImageMagick
// converts them; a resolution without an absolute unit is none (72); one
// within 0.05 of a whole number of pixels an inch is that number (a
// resolution per centimetre cannot hold most whole numbers an inch).
// ImageMagick's reading of each file (turned into inches) bears out the
// resolutions worked by hand; the file without a unit it states none for.
TEST(TIFFReader, ResolutionInEveryUnit) {
  if (!HaveTool("identify")) return;
  const struct {
    double value;
    UInt16 unit;
    double dpi;
  } cases[] = {
      {300, RESUNIT_CENTIMETER, 762},         {56.6929, RESUNIT_CENTIMETER, 144},
      {118.11, RESUNIT_CENTIMETER, 300},      {47.3, RESUNIT_CENTIMETER, 120.142},
      {300, RESUNIT_NONE, 72},                {143.99, RESUNIT_INCH, 144},
      {150.5, RESUNIT_INCH, 150.5},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.value) + " in unit " + std::to_string(c.unit);
    SCOPED_TRACE(label);
    const std::string path = dir.File("res.tif");
    const Kind k = {"grey8", 1, 8, 1, -1, false};
    ASSERT_TRUE(MakeBase(path, k, 4, 4));
    TIFF* t = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, c.value);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, c.value);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, c.unit);
    TIFFRewriteDirectory(t);
    TIFFClose(t);
    std::string said;
    ASSERT_EQ(RunTool({"identify", "-format", "%x %U", path}, &said), 0);
    double magick = 0;
    char unit[64] = {0};
    ASSERT_EQ(std::sscanf(said.c_str(), "%lf %63s", &magick, unit), 2) << said;
    if (c.unit == RESUNIT_CENTIMETER) {
      EXPECT_STREQ(unit, "PixelsPerCentimeter");
      EXPECT_NEAR(magick * 2.54, c.dpi, 0.05);
    } else if (c.unit == RESUNIT_INCH) {
      EXPECT_STREQ(unit, "PixelsPerInch");
      EXPECT_NEAR(magick, c.dpi, 0.05);
    } else {
      EXPECT_STREQ(unit, "Undefined");
    }
    CTIFFImageFile file(TempDir::Spec(path));
    file.Open();
    EXPECT_NEAR(file.dpi(), c.dpi, 0.0005);
  }
}

namespace {

// A small little-endian TIFF built by hand: 4 x 2 grey, one strip.
std::vector<unsigned char> HandMade(std::vector<std::array<UInt32, 4>> entries, std::vector<unsigned char> tail = {}) {
  std::vector<unsigned char> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto p16 = [&](UInt32 v) { f.push_back(UInt8(v)); f.push_back(UInt8(v >> 8)); };
  auto p32 = [&](UInt32 v) { p16(v & 0xFFFF); p16(v >> 16); };
  p16(UInt32(entries.size()));
  for (auto& e : entries) {
    p16(e[0]);
    p16(e[1]);
    p32(e[2]);
    if (e[1] == 3 && e[2] == 1) {
      p16(e[3]);
      p16(0);
    } else {
      p32(e[3]);
    }
  }
  p32(0);
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

std::string OpenMessage(const std::vector<unsigned char>& bytes) {
  TempDir dir;
  const std::string path = dir.File("hand.tif");
  WriteAll(path, bytes);
  CTIFFImageFile file(TempDir::Spec(path));
  try {
    file.Open();
    auto tile = ReadOurs(file, 0, file.height());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// What opening the hand-made file and reading rows top to bottom says when
// an E refuses them ("" when they are read).
template <class E>
std::string ReadMessage(const std::vector<unsigned char>& bytes, SInt32 top, SInt32 bottom) {
  TempDir dir;
  const std::string path = dir.File("hand.tif");
  WriteAll(path, bytes);
  CTIFFImageFile file(TempDir::Spec(path));
  try {
    file.Open();
    auto tile = ReadOurs(file, top, bottom);
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// A RATIONAL is two unsigned 32-bit numbers.  Some writers state a
// resolution as the fraction of largest numerator (tifffile writes 299.97
// dpi as 4294967295 / 14317989 and 118.11 a centimetre as 4294967295 /
// 36364129): numerators of 2^31 and more are resolutions like any other.
// Worked by hand: 4294967295 / 14317989 = 299.97000940..., within 0.05 of
// 300; 4294967295 / 36364129 = 118.11000051... a centimetre, times 2.54
// 300.0000013...; 2147483648 / 10000000 = 214.7483648 exactly.
TEST(TIFFReader, RationalsAreUnsigned) {
  const struct {
    UInt32 numerator, denominator, unit;
    double dpi;
  } cases[] = {
      {4294967295u, 14317989u, 2, 300},
      {4294967295u, 36364129u, 3, 300},
      {2147483648u, 10000000u, 2, 214.7483648},
      {3000u, 10u, 2, 300},
  };
  // Ten entries: the rationals at 8 + 2 + 10 * 12 + 4 = 134 and 142, the
  // samples at 150.
  const UInt32 data = 134;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + " / " + std::to_string(c.denominator));
    std::vector<unsigned char> tail;
    for (int twice = 0; twice < 2; ++twice)
      for (UInt32 v : {c.numerator, c.denominator})
        for (int b = 0; b < 4; ++b) tail.push_back(UInt8(v >> (8 * b)));
    for (int i = 0; i < 8; ++i) tail.push_back(UInt8(i * 30));
    const std::vector<unsigned char> bytes =
        HandMade({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                  {273, 4, 1, data + 16}, {279, 4, 1, 8}, {282, 5, 1, data}, {283, 5, 1, data + 8},
                  {296, 3, 1, c.unit}},
                 tail);
    ASSERT_EQ(bytes.size(), size_t(data + 24));
    TempDir dir;
    const std::string path = dir.File("rational.tif");
    WriteAll(path, bytes);
    CTIFFImageFile file(TempDir::Spec(path));
    file.Open();
    EXPECT_NEAR(file.dpi(), c.dpi, 1e-9);
  }
}

TEST(TIFFReader, Refusals) {
  // Data at 8 + 2 + n * 12 + 4.
  const UInt32 data = 8 + 2 + 9 * 12 + 4;
  auto file = [&](UInt32 photometric, UInt32 compression, UInt32 xres, UInt32 yres) {
    return HandMade({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, compression},
                     {262, 3, 1, photometric}, {273, 4, 1, data + 16}, {279, 4, 1, 8},
                     {282, 5, 1, xres}, {283, 5, 1, yres}},
                    {72, 0, 0, 0, 1, 0, 0, 0, 96, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  };
  EXPECT_NE(OpenMessage(file(1, 1, data, data + 8)).find("Cannot read TIFF images which have differing X and Y resolutions"),
            std::string::npos);
  EXPECT_NE(OpenMessage(file(6, 1, data, data)).find("YCC files not supported"), std::string::npos);
  EXPECT_NE(OpenMessage(file(1, 6, data, data)).find("JPEG compression not supported in TIFF"), std::string::npos);
  // TIFF/IT line work is refused when its rows are read, never answered
  // with rows left as they were.
  EXPECT_NE(OpenMessage(file(1, 32896, data, data)).find("TIFFITRLE_LW compression not supported in TIFF"),
            std::string::npos);
  // A code outside the table is refused, never answered with stale pixels.
  EXPECT_NE(OpenMessage(file(1, 7777, data, data)).find("Compression type is unhandled"), std::string::npos);
  EXPECT_EQ(OpenMessage(file(1, 1, data, data)), "");
  std::vector<unsigned char> notTiff = file(1, 1, data, data);
  notTiff[0] = 'X';
  EXPECT_NE(OpenMessage(notTiff).find("This is not a TIFF file"), std::string::npos);
  // A zero denominator is refused.
  auto zero = file(1, 1, data, data);
  zero[data + 4] = 0;
  EXPECT_NE(OpenMessage(zero).find("zero denominator"), std::string::npos);
  // Strips beyond the file are reported, not read silently.
  auto shortFile = file(1, 1, data, data);
  for (int i = 0; i < 3; ++i) shortFile.pop_back();
  EXPECT_NE(OpenMessage(shortFile).find("past the end of the file"), std::string::npos);
}

// Planar files that list fewer strips than their planes need, and planar
// TIFF/IT run lengths, are refused when they are opened.
TEST(TIFFReader, PlanarFilesWithoutTheirStripsAreRefusedAtOpen) {
  const UInt32 data = 8 + 2 + 10 * 12 + 4;
  auto planar = [&](UInt32 compression, UInt32 rowsPerStrip) {
    // 2 x 2 RGB, one strip listed.
    return HandMade({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, compression}, {262, 3, 1, 2},
                     {273, 4, 1, data}, {277, 3, 1, 3}, {278, 3, 1, rowsPerStrip}, {279, 4, 1, 12}, {284, 3, 1, 2}},
                    std::vector<unsigned char>(12, 7));
  };
  EXPECT_NE(OpenMessage(planar(1, 2)).find("planar file lists 1 strips where its 3 planes need 3"), std::string::npos);
  EXPECT_NE(OpenMessage(planar(1, 1)).find("planar file lists 1 strips where its 3 planes need 6"), std::string::npos);
  EXPECT_NE(OpenMessage(planar(32897, 2)).find("planar (one plane per sample) TIFF/IT high-resolution contone strips"),
            std::string::npos);
}

TEST(TIFFReader, StripWithoutByteCountStartingPastTheEndIsReported) {
  // No StripByteCounts: the one strip runs to the end of the file, so a
  // start beyond the file leaves it a negative length.  Plain and with the
  // predictor (which reads through the strip buffer).
  const UInt32 data = 8 + 2 + 7 * 12 + 4;
  for (UInt32 predictor : {1u, 2u}) {
    for (UInt32 start : {data + 9, data + 500, 0x80000000u}) {
      SCOPED_TRACE(testing::Message() << predictor << " " << start);
      auto bytes = HandMade({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                             {273, 4, 1, start}, {317, 3, 1, predictor}},
                            {1, 2, 3, 4, 5, 6, 7, 8});
      EXPECT_NE(OpenMessage(bytes).find("past the end of the file"), std::string::npos);
    }
    // Starting at the data, the strip is read (as differences with the
    // predictor: 1 3 6 10 | 5 11 18 26).
    auto good = HandMade({{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                          {273, 4, 1, data}, {317, 3, 1, predictor}},
                         {1, 2, 3, 4, 5, 6, 7, 8});
    TempDir dir;
    const std::string path = dir.File("good.tif");
    WriteAll(path, good);
    CTIFFImageFile file(TempDir::Spec(path));
    file.Open();
    auto tile = ReadOurs(file, 0, 2);
    const unsigned char plain[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const unsigned char summed[2][4] = {{1, 3, 6, 10}, {5, 11, 18, 26}};
    for (SInt32 y = 0; y < 2; ++y)
      for (SInt32 x = 0; x < 4; ++x)
        EXPECT_EQ(tile->buffer()[SInt64(y) * tile->rowBytes() + x], predictor == 2 ? summed[y][x] : plain[y][x]);
  }
}

TEST(TIFFReader, AStripFarLargerThanItsDataCanFillIsRefused) {
  // One LZW strip of 10000 x 7000 grey samples (70 MB) over 8 bytes of
  // data: no coding makes more than 4096 bytes of a byte, so the header is
  // damaged and no buffer for the strip is made.  The same strip over
  // enough data would be decoded (its rows beyond the data read as 0).
  // Uncompressed, with the predictor (so that rows are read a piece at a
  // time and converted), the same strip is refused alike rather than read
  // as rows of zeros.
  const UInt32 data = 8 + 2 + 9 * 12 + 4;
  for (UInt32 compression : {5u, 1u}) {
    SCOPED_TRACE(compression);
    auto bytes = HandMade({{256, 3, 1, 10000}, {257, 3, 1, 7000}, {258, 3, 1, 8}, {259, 3, 1, compression},
                           {262, 3, 1, 1}, {273, 4, 1, data}, {278, 3, 1, 7000}, {279, 4, 1, 8}, {317, 3, 1, 2}},
                          {0x80, 0, 0, 0, 0, 0, 0, 0});
    const std::string message = ReadMessage<CLoggingException>(bytes, 0, 1);
    EXPECT_NE(message.find("larger than its data can fill"), std::string::npos)
        << (message.empty() ? "the strip was decoded" : message);
  }
}

// A header declaring far more pixels than the file could fill at the
// largest expansion of any coding (4096 bytes a byte) is refused when the
// file is opened, before the engine asks for a band: 20000 x 10000 RGB
// (600 MB, past the 64 MB made whatever the data) over about 150 bytes.
// Every stored sample counts: 20000 x 10000 x 1 grey (200 MB) is refused
// alike, 4 x 2 grey over the same bytes opens.
TEST(TIFFReader, AnImageFarLargerThanItsFileIsRefusedWhenOpened) {
  const UInt32 data = 8 + 2 + 7 * 12 + 4;
  struct Case {
    UInt32 width, height, samples, photometric;
    bool refused;
  };
  const Case cases[] = {{20000, 10000, 3, 2, true}, {20000, 10000, 1, 1, true}, {4, 2, 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.samples);
    auto bytes = HandMade({{256, 3, 1, c.width}, {257, 3, 1, c.height}, {258, 3, 1, 8}, {259, 3, 1, 5},
                           {262, 3, 1, c.photometric}, {273, 4, 1, data}, {277, 3, 1, c.samples}},
                          std::vector<unsigned char>(24, 0x80));
    TempDir dir;
    const std::string path = dir.File("hand.tif");
    WriteAll(path, bytes);
    CTIFFImageFile file(TempDir::Spec(path));
    std::string message;
    try {
      file.Open();
    } catch (const CLoggingException& e) {
      message = e.what();
    }
    if (c.refused)
      EXPECT_NE(message.find("image larger than its data can fill"), std::string::npos)
          << (message.empty() ? "the file was opened" : message);
    else
      EXPECT_EQ(message, "");
  }
}

TEST(TIFFReader, NarrowTileOverCompressedFileIsRefused) {
  TempDir dir;
  const Kind k = {"grey8", 1, 8, 1, -1, false};
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 20, 10));
  if (!HaveTool("tiffcp")) return;
  const std::string lzw = dir.File("lzw.tif");
  ASSERT_EQ(RunTool({"tiffcp", "-c", "lzw", base, lzw}, nullptr), 0);
  CTIFFImageFile file(TempDir::Spec(lzw));
  file.Open();
  SPixelInfo info = file.info();
  info.bounds = CRect(0, 2, 5, 12);
  info.rowBytes = 10;
  info.planeBytes = 16 * 5;  // one plane of five 16-byte rows
  CTile tile(info, nullptr);
  try {
    file.GetTile(&tile);
    FAIL();
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("cannot yet read arbitrary tile with compression"), std::string::npos);
  }
  // Uncompressed: the rectangle is read.
  CTIFFImageFile raw(TempDir::Spec(base));
  raw.Open();
  CTile part(info, nullptr);
  raw.GetTile(&part);
  for (SInt32 y = 0; y < 5; ++y)
    for (SInt32 x = 0; x < 10; ++x) ASSERT_EQ(part.buffer()[SInt64(y) * part.rowBytes() + x], Smooth(x + 2, y, 0));
}

TEST(TIFFReader, AlphaTileCarriesTheExtraSamplesThatAreNotAlpha) {
  TempDir dir;
  // RGB with one unspecified extra sample (ExtraSamples 0): a fourth
  // channel of the file, delivered in plane 0 of the alpha tile.
  const Kind k = {"rgbx", PHOTOMETRIC_RGB, 8, 4, 0, false};
  const std::string path = dir.File("extra.tif");
  ASSERT_TRUE(MakeBase(path, k, 21, 19));
  Decoded theirs;
  ASSERT_TRUE(DecodeWithLibtiff(path, theirs));
  CTIFFImageFile file(TempDir::Spec(path));
  file.Open();
  ASSERT_EQ(file.GetChannelCount(), 4);
  for (SInt32 n = 0; n < file.GetTileCount(); ++n) {
    std::unique_ptr<CTile> alpha(file.GetAlphaTile(n));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->colBytes(), 1);
    EXPECT_EQ(alpha->planes(), 4);
    EXPECT_EQ(alpha->rowBytes(), 32);
    const SInt32 top = SInt32(alpha->bounds().top);
    for (SInt32 y = top; y < SInt32(alpha->bounds().bottom); ++y)
      for (SInt32 x = 0; x < 21; ++x)
        ASSERT_EQ(alpha->buffer()[SInt64(y - top) * alpha->rowBytes() + x], theirs.rows[size_t(y)][size_t(x) * 4 + 3])
            << x << "," << y;
  }
  // With an alpha sample (ExtraSamples 2) there is no extra channel: the
  // alpha reaches the opacity map, and the alpha tile carries nothing of it.
  const Kind rgba = {"rgba", PHOTOMETRIC_RGB, 8, 4, 2, false};
  const std::string alphaPath = dir.File("alpha.tif");
  ASSERT_TRUE(MakeBase(alphaPath, rgba, 5, 3));
  CTIFFImageFile withAlpha(TempDir::Spec(alphaPath));
  withAlpha.Open();
  EXPECT_EQ(withAlpha.GetChannelCount(), 3);
  ASSERT_GE(withAlpha.GetTileCount(), 1);
  std::unique_ptr<CTile> none(withAlpha.GetAlphaTile(0));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->planes(), 3);
}

namespace {

// A stream over bytes that claims a length beyond them: a file cut by
// another process after the reader took its length.  A read that reaches
// past the bytes fails as a file's read does, with the bytes it got.
class CutStream : public LStream {
public:
  CutStream(std::vector<unsigned char> bytes, SInt32 claimed) : LStream(kLittleEndian), mBytes(std::move(bytes)) {
    mLength = claimed;
  }
  void ReadData(void* buffer, SInt32 count) override {
    if (count < 1) return;
    const SInt64 have = std::clamp<SInt64>(SInt64(mBytes.size()) - mMarker, 0, count);
    if (have > 0) std::memcpy(buffer, mBytes.data() + mMarker, size_t(have));
    mMarker += SInt32(have);
    if (have < count) throw ReadDataException("cut", count, SInt32(have), -39);
  }
  void WriteData(const void*, SInt32 count) override { throw WriteDataException("read only", count, 0, -61); }

private:
  std::vector<unsigned char> mBytes;
};

struct CutCase {
  const char* name;
  SInt32 depth;
  SInt32 compression;
  bool alpha;
  LStream::Endian endian;
};

// Our writer puts the directory before the strips, so a file cut short
// keeps its header and loses pixel data.
std::string WriteForCutting(const TempDir& dir, const CutCase& c) {
  const std::string path = dir.File(std::string(c.name) + ".tif");
  SourceEngine source(Describe(kImageModeRGBColor, 61, 40, 3, c.depth, true));
  CTIFFImageFile file(TempDir::Spec(path));
  file.SetCompression(c.compression);
  file.SetEndian(c.endian);
  if (c.alpha) file.UseOpacityMapAsAlphaChannel();
  file.Create(source);
  file.Close();
  return path;
}

// Reads every band of 8 rows; answers the text of the first failure, or ""
// when every band was read.
std::string ReadAllBands(CTIFFImageFile& file) {
  try {
    for (SInt32 top = 0; top < file.height(); top += 8) auto tile = ReadOurs(file, top, std::min(top + 8, file.height()));
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

const CutCase kCutCases[] = {
    {"raw", 8, 1, false, LStream::kLittleEndian},    // rows straight into the band
    {"alpha", 8, 1, true, LStream::kLittleEndian},   // rows converted a piece at a time
    {"mm16", 16, 1, false, LStream::kBigEndian},     // 16-bit samples turned around
    {"lzw", 8, 5, false, LStream::kLittleEndian},    // strips decoded whole
};

}  // namespace

// A file cut while it is open (as another process may) ends the reading in
// the reader's error, never in a crash or in rows read from nowhere.
TEST(TIFFReader, AFileCutWhileOpenEndsInTheReadersError) {
  TempDir dir;
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteForCutting(dir, c);
    const std::vector<unsigned char> whole = ReadAll(path);
    {
      CTIFFImageFile intact(TempDir::Spec(path));
      intact.Open();
      EXPECT_EQ(ReadAllBands(intact), "");
      // Opened whole, then cut after the header within the first half of
      // the pixels before any band is read.
      CTIFFImageFile file(TempDir::Spec(path));
      file.Open();
      ASSERT_EQ(::truncate(path.c_str(), off_t(whole.size() / 2)), 0);
      EXPECT_NE(ReadAllBands(file), "");
    }
    // The cut falls between the reader's look at the length and its read:
    // the read itself fails, and so does the band.
    for (SInt32 keep : {SInt32(whole.size() / 2), SInt32(whole.size()) - 1}) {
      SCOPED_TRACE(keep);
      CutStream stream(std::vector<unsigned char>(whole.begin(), whole.begin() + keep), SInt32(whole.size()));
      CTIFFImageFile file(&stream);
      file.Open();
      EXPECT_NE(ReadAllBands(file), "");
    }
  }
}

// A file cut by another process while the reader copies from its mapping:
// just before the first copy after opening, to nothing (every page of the
// mapping is gone: the copy faults) and to half its length.  The reading
// ends in the stream's read error or the reader's own, never in SIGBUS.
TEST(TIFFReader, AFileCutUnderItsMappingEndsInTheReadersError) {
  TempDir dir;
  MappedReads all(1);
  for (const CutCase& c : kCutCases) {
    const std::string path = WriteForCutting(dir, c);
    const std::vector<unsigned char> whole = ReadAll(path);
    for (off_t cut : {off_t(0), off_t(whole.size() / 2)}) {
      SCOPED_TRACE(testing::Message() << c.name << ", cut to " << cut);
      ASSERT_EQ(::truncate(path.c_str(), off_t(whole.size())), 0);
      {
        std::ofstream restore(path, std::ios::binary);
        restore.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
      }
      CTIFFImageFile file(TempDir::Spec(path));
      file.Open();
      CopyWatch watch{path, cut};
      WatchScope scope(&watch);
      const std::string error = ReadAllBands(file);
      EXPECT_GE(watch.copies, 1);
      if (cut == 0) {
        // The very first pixel read finds nothing: the stream says so.
        EXPECT_EQ(error.rfind("LFileStream::ReadData() failed.", 0), 0u) << error;
      } else {
        EXPECT_NE(error, "");
      }
    }
  }
}

// Bands of a large one-strip file at the usual threshold: the whole image
// (720000 bytes) and bands of 150 rows (270000 bytes), whose tile rows are
// padded longer than the file's, are read in large pieces copied from the
// mapping, with libtiff's pixels.
TEST(TIFFReader, LargeBandsAreCopiedFromAMappingWithLibtiffsPixels) {
  if (!HaveTool("tiffcp")) return;
  TempDir dir;
  const Kind k = {"rgb8", 2, 8, 3, -1, false};
  const std::string base = dir.File("base.tif");
  ASSERT_TRUE(MakeBase(base, k, 600, 400));
  const std::string out = dir.File("onestrip.tif");
  std::string text;
  ASSERT_EQ(RunTool({"tiffcp", "-r", "1000", base, out}, &text), 0) << text;
  for (SInt32 band : {0, 150}) {
    SCOPED_TRACE(band);
    CopyWatch watch;
    WatchScope scope(&watch);
    Compare(out, k, band);
    EXPECT_GE(watch.copies, band == 0 ? 1 : 2);
  }
}

// Compressed files of 2 GB of pixels over a few bytes, whose one strip is
// not in the file: its StripOffsets entry has a type the reader does not
// know (no strip listed), or its offset is negative (past 2 GB as read),
// without byte counts.  Each is refused before any buffer for the strip is
// made (found by fuzzing).
TEST(TIFFReader, AStripNotInTheFileIsRefusedBeforeItsBuffer) {
  const UInt32 data = 8 + 2 + 7 * 12 + 4;
  struct Case {
    const char* name;
    UInt32 height;
    std::array<UInt32, 4> offsets, counts;
    const char* message;
  };
  // The unlisted strip's image (63.7 MB) is small enough to be opened over
  // any data; the other is refused when the file is opened.
  const Case cases[] = {
      {"unlisted", 2000, {273, 99, 1, data}, {279, 4, 1, 47}, "indexToNextStrip [0] >= mStripOffsets.size() [0]"},
      {"negative", 65535, {273, 4, 1, 0xFF3C0000u}, {254, 4, 1, 0}, "larger than its data can fill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = HandMade({{254, 4, 1, 0}, {256, 3, 1, 31868}, {257, 3, 1, c.height}, {258, 3, 1, 8}, {259, 3, 1, 5},
                           {262, 3, 1, 1}, c.offsets, c.counts},
                          std::vector<unsigned char>(47, 0x80));
    // The second NewSubfileType stands in for the missing byte counts.
    const std::string message = ReadMessage<CException>(bytes, 0, 4);
    EXPECT_NE(message.find(c.message), std::string::npos) << (message.empty() ? "a strip was read" : message);
  }
}

}  // namespace tiff_reader_test
