// The TIFF writer: the main road's file byte for byte, then a table of
// image kinds each read back by libtiff, tiffinfo and ImageMagick.
#include <tiffio.h>

#include <memory>

#include "ImageFileTestSupport.h"
#include "engine/EngineIdentifiers.h"
#include "imagefiles/CScitexImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/ColorTransform.h"

namespace tiff_writer_test {

using namespace imagefiles_test;

namespace {

UInt16 LE16(const std::vector<unsigned char>& b, size_t at) { return UInt16(b[at] | (b[at + 1] << 8)); }
UInt32 LE32(const std::vector<unsigned char>& b, size_t at) {
  return UInt32(b[at]) | (UInt32(b[at + 1]) << 8) | (UInt32(b[at + 2]) << 16) | (UInt32(b[at + 3]) << 24);
}

struct Entry {
  UInt16 tag, type;
  UInt32 count, value;
};

std::vector<Entry> Entries(const std::vector<unsigned char>& f) {
  std::vector<Entry> out;
  const UInt32 ifd = LE32(f, 4);
  const UInt16 n = LE16(f, ifd);
  for (UInt16 i = 0; i < n; ++i) {
    const size_t at = ifd + 2 + size_t(i) * 12;
    out.push_back({LE16(f, at), LE16(f, at + 2), LE32(f, at + 4), LE32(f, at + 8)});
  }
  return out;
}

const Entry* Find(const std::vector<Entry>& es, UInt16 tag) {
  for (const auto& e : es)
    if (e.tag == tag) return &e;
  return nullptr;
}

void Write(const std::string& path, SourceEngine& source, SInt32 compression = 1, SInt32 predictor = 1) {
  CTIFFImageFile file(TempDir::Spec(path));
  file.SetCompression(compression);
  file.SetPredictor(predictor);
  file.Create(source);
  file.Close();
}

}  // namespace

TEST(TIFFWriter, MainRoadFileByteForByte) {
  TempDir dir;
  const std::string path = dir.File("main.tif");
  SourceEngine source(Describe(kImageModeRGBColor, 100, 50, 3, 8, true));
  Write(path, source);
  const auto f = ReadAll(path);
  ASSERT_EQ(f.size(), 15204u);
  const unsigned char head[] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(f.data(), head, 8));
  const auto es = Entries(f);
  const UInt16 order[] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 284, 296};
  ASSERT_EQ(es.size(), 14u);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(es[i].tag, order[i]) << i;
  EXPECT_EQ(LE32(f, 178), 0u);  // no next directory
  EXPECT_EQ(Find(es, 282)->value, 182u);
  EXPECT_EQ(Find(es, 283)->value, 190u);
  EXPECT_EQ(LE32(f, 182), 4718592u);
  EXPECT_EQ(LE32(f, 186), 65536u);
  EXPECT_EQ(LE32(f, 190), 4718592u);
  const Entry* bps = Find(es, 258);
  EXPECT_EQ(bps->count, 3u);
  EXPECT_EQ(bps->value, 198u);
  EXPECT_EQ(LE16(f, 198), 8);
  EXPECT_EQ(LE16(f, 202), 8);
  const Entry* so = Find(es, 273);
  EXPECT_EQ(so->type, 4);
  EXPECT_EQ(so->count, 1u);
  EXPECT_EQ(so->value, 204u);
  const Entry* sbc = Find(es, 279);
  EXPECT_EQ(sbc->type, 3);
  EXPECT_EQ(sbc->value, 15000u);
  EXPECT_EQ(Find(es, 284)->value, 1u);
  EXPECT_EQ(Find(es, 296)->value, 2u);
  // The strip is the source's rows as they are.
  for (SInt32 y = 0; y < 50; ++y)
    for (SInt32 x = 0; x < 100; ++x)
      for (SInt32 c = 0; c < 3; ++c) ASSERT_EQ(f[204 + size_t(y) * 300 + size_t(x) * 3 + size_t(c)], Smooth(x, y, c));

  if (HaveTool("tiffdump")) {
    std::string out;
    ASSERT_EQ(RunTool({"tiffdump", path}, &out), 0);
    EXPECT_NE(out.find("StripOffsets (273) LONG (4) 1<204>"), std::string::npos) << out;
    EXPECT_NE(out.find("StripByteCounts (279) SHORT (3) 1<15000>"), std::string::npos) << out;
    EXPECT_NE(out.find("XResolution (282) RATIONAL (5) 1<72>"), std::string::npos) << out;
    EXPECT_NE(out.find("BitsPerSample (258) SHORT (3) 3<8 8 8>"), std::string::npos) << out;
  }
  Decoded d;
  ASSERT_TRUE(DecodeWithLibtiff(path, d));
  ASSERT_EQ(d.width, 100u);
  ASSERT_EQ(d.height, 50u);
  for (SInt32 y = 0; y < 50; ++y)
    for (SInt32 x = 0; x < 100; ++x)
      for (SInt32 c = 0; c < 3; ++c) ASSERT_EQ(d.rows[size_t(y)][size_t(x) * 3 + size_t(c)], Smooth(x, y, c));
}

namespace {

struct WriterCase {
  const char* name;
  PixelMode mode;
  SInt32 w, h, planes, depth;
  bool interleaved, whiteIsZero;
  SInt32 compression, predictor;
  UInt16 photometric;
};

// The value libtiff should decode for sample c at (x, y) of a case.
unsigned char Expected(const WriterCase& k, SInt32 x, SInt32 y, SInt32 c) {
  unsigned char v = Smooth(x, y, c);
  if (k.mode == kImageModeCMYKColor && !k.whiteIsZero) v = static_cast<unsigned char>(255 - v);
  return v;
}

}  // namespace

class TIFFWriterCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(TIFFWriterCases, ReadBackByLibtiffAndTools) {
  const WriterCase& k = GetParam();
  TempDir dir;
  const std::string path = dir.File(std::string(k.name) + ".tif");
  SourceEngine source(Describe(k.mode, k.w, k.h, k.planes, k.depth, k.interleaved, k.whiteIsZero));
  if (k.mode == kImageModeIndexedColor) {
    SPaletteInfo palette;
    palette.mType = 4;
    for (int i = 0; i < 256; ++i) {
      palette.mColorTable[0][i] = static_cast<unsigned char>(i);
      palette.mColorTable[1][i] = static_cast<unsigned char>(255 - i);
      palette.mColorTable[2][i] = static_cast<unsigned char>(i * 7);
    }
    source.SetColorPalette(palette);
  }
  Write(path, source, k.compression, k.predictor);
  const auto f = ReadAll(path);
  const auto es = Entries(f);
  ASSERT_NE(Find(es, 262), nullptr);
  EXPECT_EQ(Find(es, 262)->value, k.photometric);
  EXPECT_EQ(Find(es, 277)->value, UInt32(k.planes));
  if (k.planes == 1) {
    EXPECT_EQ(Find(es, 284), nullptr);
    EXPECT_EQ(Find(es, 258)->count, 1u);
    EXPECT_EQ(Find(es, 258)->value, UInt32(k.depth));
  }
  if (k.planes == 2) {
    EXPECT_EQ(Find(es, 258)->value, UInt32(k.depth) | (UInt32(k.depth) << 16));
    ASSERT_NE(Find(es, 338), nullptr);
    EXPECT_EQ(Find(es, 338)->count, 1u);
    EXPECT_EQ(Find(es, 338)->value, 0u);
  }
  const UInt16 sizeType = (k.w >= 32768) ? 4 : 3;
  EXPECT_EQ(Find(es, 256)->type, sizeType);
  EXPECT_EQ(Find(es, 257)->type, (k.h >= 32768) ? 4 : 3);
  EXPECT_EQ(Find(es, 278)->type, (k.h >= 32768) ? 4 : 3);
  if (k.mode == kImageModeIndexedColor) {
    const Entry* map = Find(es, 320);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, 768u);
    EXPECT_EQ(LE16(f, map->value + 2 * 10), 10 * 257);                  // red 10
    EXPECT_EQ(LE16(f, map->value + 2 * (256 + 10)), (255 - 10) * 257);  // green 10
  }
  if ((k.compression == 5 || k.compression == 32773) && k.interleaved) {
    // Row bytes 3008: three rows per strip for both coders.
    EXPECT_EQ(Find(es, 278)->value, 3u);
    EXPECT_EQ(Find(es, 273)->count, UInt32((k.h + 2) / 3));
  }

  Decoded d;
  ASSERT_TRUE(DecodeWithLibtiff(path, d));
  ASSERT_EQ(d.width, UInt32(k.w));
  ASSERT_EQ(d.height, UInt32(k.h));
  for (SInt32 y = 0; y < k.h; ++y) {
    for (SInt32 x = 0; x < k.w; ++x) {
      for (SInt32 c = 0; c < k.planes; ++c) {
        unsigned char got;
        if (k.depth == 1) {
          got = (d.rows[size_t(y)][size_t(x >> 3)] >> (7 - (x & 7))) & 1;
          ASSERT_EQ(got, Smooth(x, y, 0) & 1) << k.name << " " << x << "," << y;
        } else {
          got = d.rows[size_t(y)][size_t(x) * size_t(k.planes) + size_t(c)];
          ASSERT_EQ(got, Expected(k, x, y, c)) << k.name << " " << x << "," << y << "," << c;
        }
      }
    }
  }
  if (k.w * k.h <= 2000000) {
    if (HaveTool("tiffinfo")) {
      std::string out;
      EXPECT_EQ(RunTool({"tiffinfo", "-D", path}, &out), 0) << out;
      EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
      EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }
    // ImageMagick's policy here caps a side at 16000 pixels.
    if (k.w <= 16000 && k.h <= 16000 && HaveTool("identify")) {
      std::string out;
      EXPECT_EQ(RunTool({"identify", "-regard-warnings", path}, &out), 0) << out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TIFFWriterCases,
    ::testing::Values(
        WriterCase{"grey", kImageModeGrayScale, 64, 20, 1, 8, false, false, 1, 1, 1},
        WriterCase{"greyspot", kImageModeGrayScale, 40, 12, 2, 8, false, false, 1, 1, 1},
        WriterCase{"indexed", kImageModeIndexedColor, 30, 10, 1, 8, false, false, 1, 1, 3},
        WriterCase{"wide", kImageModeGrayScale, 40000, 2, 1, 8, false, false, 1, 1, 1},
        WriterCase{"high", kImageModeGrayScale, 2, 40000, 1, 8, false, false, 1, 1, 1},
        WriterCase{"cmyk", kImageModeCMYKColor, 20, 9, 4, 8, true, false, 1, 1, 5},
        WriterCase{"bitmap", kImageModeBitmap, 37, 11, 1, 1, false, true, 1, 1, 0},
        WriterCase{"lzw", kImageModeRGBColor, 1002, 10, 3, 8, true, false, 5, 1, 2},
        WriterCase{"lzwpred", kImageModeRGBColor, 1002, 10, 3, 8, true, false, 5, 2, 2},
        // Planar sources (a Scitex CT file's bands) are written as chunky
        // rows: their differences are taken a whole pixel apart.
        WriterCase{"lzwpredplanar", kImageModeRGBColor, 1002, 10, 3, 8, false, false, 5, 2, 2},
        WriterCase{"lzwpredplanarcmyk", kImageModeCMYKColor, 301, 7, 4, 8, false, false, 5, 2, 5},
        WriterCase{"packbits", kImageModeRGBColor, 1002, 10, 3, 8, true, false, 32773, 1, 2}),
    [](const ::testing::TestParamInfo<WriterCase>& i) { return std::string(i.param.name); });

namespace {

// A source whose tiles carry an opacity map: opacity Smooth(x, y, 7).
class OpaqueSource : public SourceEngine {
public:
  using SourceEngine::GetTile;
  explicit OpaqueSource(const SPixelInfo& s) : SourceEngine(s) {}
  void GetTile(CTile* tile) const override {
    SourceEngine::GetTile(tile);
    unsigned char* map = tile->makeOpacityMap(false);
    const CRect b = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        map[SInt64(y) * tile->getOpacityMapRowbytes() + x] = Smooth(SInt32(b.left) + x, SInt32(b.top) + y, 7);
  }
};

}  // namespace

// The opacity written as an alpha sample beside the colour samples, coded
// with LZW and differenced: every sample's difference is taken against the
// same sample of the pixel before, alpha included, so libtiff decodes
// colour and alpha as they were, from interleaved and planar sources alike.
TEST(TIFFWriter, OpacityAsAlphaWithThePredictorReadsBackInLibtiff) {
  TempDir dir;
  const SInt32 w = 45, h = 13;
  for (bool interleaved : {true, false}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "planar");
    const std::string path = dir.File(interleaved ? "inter.tif" : "planar.tif");
    OpaqueSource source(Describe(kImageModeRGBColor, w, h, 3, 8, interleaved));
    {
      CTIFFImageFile file(TempDir::Spec(path));
      file.SetCompression(5);
      file.SetPredictor(2);
      file.UseOpacityMapAsAlphaChannel();
      file.Create(source);
      file.Close();
    }
    Decoded d;
    ASSERT_TRUE(DecodeWithLibtiff(path, d));
    ASSERT_EQ(d.spp, 4);
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x)
        for (SInt32 c = 0; c < 4; ++c)
          ASSERT_EQ(d.rows[size_t(y)][size_t(x) * 4 + size_t(c)], Smooth(x, y, c == 3 ? 7 : c))
              << x << "," << y << "," << c;
  }
}

TEST(TIFFWriter, EmbeddedProfileFollowsTheOtherDataWithoutPadding) {
  TempDir dir;
  const std::string path = dir.File("profile.tif");
  SourceEngine source(Describe(kImageModeRGBColor, 10, 4, 3, 8, true));
  // A profile of 3144 bytes: a header naming its size and colour space,
  // then a recognisable body.
  std::vector<unsigned char> profile(3144);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<unsigned char>(i * 13);
  profile[0] = 0; profile[1] = 0; profile[2] = 0x0C; profile[3] = 0x48;
  std::memcpy(&profile[16], "RGB ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  ColorTransform* t = MakeCMM(profile.data(), SInt32(profile.size()), kImageModeRGBColor);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(source.SetCMM(t));
  Write(path, source);
  const auto f = ReadAll(path);
  const auto es = Entries(f);
  const Entry* icc = Find(es, 34675);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(icc->type, 7);
  EXPECT_EQ(icc->count, 3144u);
  // Resolutions (16 bytes) and BitsPerSample (6 bytes) come first, then the
  // profile with no alignment byte.
  EXPECT_EQ(icc->value, Find(es, 258)->value + 6);
  ASSERT_LE(icc->value + 3144, f.size());
  EXPECT_EQ(0, std::memcmp(f.data() + icc->value, profile.data(), 3144));
  EXPECT_EQ(Find(es, 273)->value, icc->value + 3144);
}

namespace {

// A transform that carries no profile and converts nothing.
class ProfilelessTransform : public ColorTransform {
public:
  explicit ProfilelessTransform(PixelMode mode) : ColorTransform(mode) {}
  bool Valid() const override { return true; }
  SInt32 Convert(const ColorXFormParamBlock&, ColorXFormParamBlock&) const override { return 0; }
};

}  // namespace

TEST(TIFFWriter, TransformWithoutProfileEmbedsTheDefaultProfileOfItsSpace) {
  TempDir dir;
  struct Case {
    PixelMode mode;
    SInt32 planes;
    const char* profile;
  } cases[] = {{kImageModeRGBColor, 3, "/usr/share/color/icc/sRGB.icc"},
               {kImageModeGrayScale, 1, "/usr/share/color/icc/ghostscript/default_gray.icc"},
               {kImageModeCMYKColor, 4, "/usr/share/color/icc/ghostscript/default_cmyk.icc"}};
  for (const Case& c : cases) {
    const std::vector<unsigned char> expected = ReadAll(c.profile);
    ASSERT_GT(expected.size(), 128u) << c.profile << " (icc-profiles-free, libgs-common)";
    const std::string path = dir.File("default.tif");
    SourceEngine source(Describe(c.mode, 6, 3, c.planes, 8, true));
    ASSERT_TRUE(source.SetCMM(new ProfilelessTransform(c.mode)));
    Write(path, source);
    // libtiff finds the profile's bytes in tag 34675.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t count = 0;
    void* data = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_ICCPROFILE, &count, &data), 1) << c.profile;
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + count),
              expected)
        << c.profile;
    TIFFClose(t);
  }
  // Without embedding, the file carries no profile.
  const std::string plain = dir.File("plain.tif");
  SourceEngine source(Describe(kImageModeRGBColor, 6, 3, 3, 8, true));
  ASSERT_TRUE(source.SetCMM(new ProfilelessTransform(kImageModeRGBColor)));
  CTIFFImageFile file(TempDir::Spec(plain));
  file.SetEmbedProfiles(false);
  file.Create(source);
  file.Close();
  EXPECT_EQ(Find(Entries(ReadAll(plain)), 34675), nullptr);
}

TEST(TIFFWriter, BandOfAnotherWidthIsRefused) {
  TempDir dir;
  CTIFFImageFile file(TempDir::Spec(dir.File("w.tif")));
  SourceEngine source(Describe(kImageModeGrayScale, 100, 10, 1, 8, false));
  static_cast<CPixelInfo&>(file) = static_cast<const CPixelInfo&>(source);
  CTile tile(Describe(kImageModeGrayScale, 99, 10, 1, 8, false), nullptr);
  try {
    file.SetTileContent(tile);
    FAIL() << "a narrower band was taken";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("strange pixel width (rectwidth = 99, width = 100"), std::string::npos)
        << e.what();
  }
}

TEST(TIFFWriter, FailedSourceLeavesNoFileAndIsReported) {
  TempDir dir;
  const std::string path = dir.File("fail.tif");
  SourceEngine source(Describe(kImageModeGrayScale, 50, 40, 1, 8, false));
  source.SetMaximumTileHeight(8);
  source.failAtRow = 20;
  CTIFFImageFile file(TempDir::Spec(path));
  EXPECT_THROW(file.Create(source), CException);
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the partial file was left behind";
}

// A band whose write fails (here on the writing thread, while the next band
// is being fetched) fails the whole file: the failure is reported and the
// partial file removed; the bands before it were written in order.
class FailingBandFile : public CTIFFImageFile {
public:
  using CTIFFImageFile::CTIFFImageFile;
  SInt32 failAtBand = -1;
  std::vector<SInt32> tops;
  void SetTileContent(CTile& tile) override {
    if (SInt32(tops.size()) == failAtBand) throw CException("the disk is full", dskFulErr);
    tops.push_back(tolong(tile.bounds().top));
    CTIFFImageFile::SetTileContent(tile);
  }
};

TEST(TIFFWriter, FailedBandWriteLeavesNoFileAndIsReported) {
  TempDir dir;
  const std::string path = dir.File("band.tif");
  SourceEngine source(Describe(kImageModeGrayScale, 50, 40, 1, 8, false));
  source.SetMaximumTileHeight(8);
  FailingBandFile file(TempDir::Spec(path));
  file.failAtBand = 3;
  EXPECT_THROW(file.Create(source), CException);
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the partial file was left behind";
  // Written aside, the source's bands of 8 rows come as halves of 4, top
  // down; the source's own limit is as it was afterwards.
  ASSERT_EQ(3u, file.tops.size());
  EXPECT_EQ(0, file.tops[0]);
  EXPECT_EQ(4, file.tops[1]);
  EXPECT_EQ(8, file.tops[2]);
  EXPECT_EQ(8, source.GetMaximumTileHeight());
}

namespace {

// A progress procedure that cancels at its n-th call (counted over the
// calls since the last reset).
SInt32 gProgressCalls = 0;
SInt32 gCancelAt = 0;
bool CancelAtCall(SInt32, SInt32) { return ++gProgressCalls >= gCancelAt; }

}  // namespace

// A cancel from the progress procedure is a failure: Create throws the
// cancel, and no file is left, whether it comes before the first band or
// after some bands were written.
TEST(TIFFWriter, ACancelLeavesNoFileAndEndsInTheCancel) {
  TempDir dir;
  for (SInt32 at : {1, 3}) {
    SCOPED_TRACE(at);
    const std::string path = dir.File("cancel.tif");
    SourceEngine source(Describe(kImageModeGrayScale, 50, 40, 1, 8, false));
    source.SetMaximumTileHeight(8);
    CTIFFImageFile file(TempDir::Spec(path));
    gProgressCalls = 0;
    gCancelAt = at;
    file.SetProgressProc(CancelAtCall);
    EXPECT_THROW(file.Create(source), userCancelledException);
    file.Close();
    EXPECT_EQ(gProgressCalls, at);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the cancelled file was left behind";
  }
}

TEST(TIFFWriter, StreamBasedFileCannotBeCreated) {
  LDataStream stream(LStream::kBigEndian);
  CTIFFImageFile file(&stream);
  SourceEngine source(Describe(kImageModeGrayScale, 5, 5, 1, 8, false));
  try {
    file.Create(source);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Stream is not a file");
  }
  EXPECT_EQ(stream.GetLength(), 0);
}

// The framework's own answers: Delete of a file of its own closes it and
// says it cannot delete; a file of the caller's stream is the caller's, and
// Delete leaves it alone; formats without preferences say so.
TEST(ImageFileFramework, DeleteAndPreferencesOfTheBase) {
  TempDir dir;
  const std::string path = dir.File("d.sct");
  {
    SourceEngine source(Describe(kImageModeGrayScale, 5, 5, 1, 8, false));
    CScitexCTImageFile file(TempDir::Spec(path));
    file.SetEmbedProfiles(false);
    file.Create(source);
    try {
      file.Delete();
      FAIL() << "Delete answered";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "how do I delete files?");
      EXPECT_EQ(e.error(), 0);
    }
    LDataStream prefs(LStream::kBigEndian);
    try {
      file.SetPreferences(prefs);
      FAIL();
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "CImageFile::SetPreferences needs to be overridden.");
    }
    try {
      file.GetPreferences(prefs);
      FAIL();
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "CImageFile::GetPreferences needs to be overridden.");
    }
  }
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  LDataStream stream(LStream::kBigEndian);
  CTIFFImageFile onStream(&stream);
  EXPECT_NO_THROW(onStream.Delete());
}

namespace {

// 16-bit samples whose two bytes differ, so that a byte order gone wrong
// shows: sample c at (x, y).
UInt16 Wide(SInt32 x, SInt32 y, SInt32 c) { return UInt16(x * 517 + y * 31 + c * 4099 + 0x0102); }

class WideEngine : public SourceEngine {
public:
  using SourceEngine::GetTile;
  explicit WideEngine(const SPixelInfo& s) : SourceEngine(s) {}
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y) {
      unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
      for (SInt32 x = 0; x < tile->width(); ++x)
        for (SInt32 c = 0; c < 3; ++c) {
          const UInt16 v = Wide(SInt32(b.left) + x, SInt32(b.top) + y, c);
          std::memcpy(row + SInt64(x) * 6 + c * 2, &v, 2);
        }
    }
  }
};

}  // namespace

// Bands whose rows are longer than the file's (33 pixels: 198 bytes of
// samples in padded rows) are gathered into strips; 16-bit samples are
// turned around for big-endian files.  libtiff decodes every file to the
// source's values.
TEST(TIFFWriter, SixteenBitSamplesInBothByteOrdersFromPaddedRows) {
  TempDir dir;
  const SInt32 w = 33, h = 21;
  struct Case {
    const char* name;
    LStream::Endian endian;
    SInt32 compression, predictor;
  };
  const Case cases[] = {
      {"iiraw", LStream::kLittleEndian, 1, 1}, {"mmraw", LStream::kBigEndian, 1, 1},
      {"iilzw", LStream::kLittleEndian, 5, 1}, {"mmlzw", LStream::kBigEndian, 5, 1},
      {"mmpackbits", LStream::kBigEndian, 32773, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".tif");
    WideEngine source(Describe(kImageModeRGB48, w, h, 3, 16, true));
    {
      CTIFFImageFile file(TempDir::Spec(path));
      file.SetCompression(c.compression);
      file.SetPredictor(c.predictor);
      file.SetEndian(c.endian);
      file.Create(source);
      file.Close();
    }
    const auto f = ReadAll(path);
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0], c.endian == LStream::kBigEndian ? 'M' : 'I');
    Decoded d;
    ASSERT_TRUE(DecodeWithLibtiff(path, d));
    ASSERT_EQ(d.width, UInt32(w));
    ASSERT_EQ(d.height, UInt32(h));
    ASSERT_EQ(d.bits, 16);
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x)
        for (SInt32 s = 0; s < 3; ++s) {
          UInt16 got;
          std::memcpy(&got, d.rows[size_t(y)].data() + (size_t(x) * 3 + size_t(s)) * 2, 2);
          ASSERT_EQ(got, Wide(x, y, s)) << x << "," << y << "," << s;
        }
  }
  // 8-bit rows of odd length (99 bytes in rows of 112), uncompressed.
  const std::string path = dir.File("odd8.tif");
  SourceEngine source(Describe(kImageModeRGBColor, w, h, 3, 8, true));
  Write(path, source);
  Decoded d;
  ASSERT_TRUE(DecodeWithLibtiff(path, d));
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 s = 0; s < 3; ++s) ASSERT_EQ(d.rows[size_t(y)][size_t(x) * 3 + size_t(s)], Smooth(x, y, s));
}

// 16-bit grey from the processor's order into files of both byte orders:
// libtiff decodes the source's values, and our reader gives them back.
TEST(TIFFWriter, SixteenBitGreyInBothByteOrdersReadsBack) {
  TempDir dir;
  for (LStream::Endian endian : {LStream::kLittleEndian, LStream::kBigEndian}) {
    SCOPED_TRACE(endian == LStream::kBigEndian ? "MM" : "II");
    const std::string path = dir.File("grey16.tif");
    SourceEngine source(Describe(kImageModeGray16, 29, 7, 1, 16, false));
    {
      CTIFFImageFile file(TempDir::Spec(path));
      file.SetEndian(endian);
      file.Create(source);
      file.Close();
    }
    Decoded d;
    ASSERT_TRUE(DecodeWithLibtiff(path, d));
    ASSERT_EQ(d.bits, 16);
    ASSERT_EQ(d.spp, 1);
    CTIFFImageFile back(TempDir::Spec(path));
    back.Open();
    EXPECT_EQ(back.mode(), kImageModeGray16);
    SPixelInfo info = back.info();
    CTile tile(info, nullptr);
    back.GetTile(&tile);
    for (SInt32 y = 0; y < 7; ++y)
      for (SInt32 x = 0; x < 29; ++x) {
        UInt16 theirs, ours;
        std::memcpy(&theirs, d.rows[size_t(y)].data() + size_t(x) * 2, 2);
        std::memcpy(&ours, tile.buffer() + SInt64(y) * tile.rowBytes() + SInt64(x) * 2, 2);
        ASSERT_EQ(theirs, UInt16(Smooth(x, y, 0) * 257)) << x << "," << y;
        ASSERT_EQ(ours, theirs) << x << "," << y;
      }
  }
}

// Planar bands of 8- and 16-bit samples become chunky rows: libtiff decodes
// every sample of the source, in both byte orders, for three, four and five
// planes.
TEST(TIFFWriter, PlanarBandsOfEveryDepthAndPlaneCountReadBackInLibtiff) {
  TempDir dir;
  struct Case {
    PixelMode mode;
    SInt32 planes, depth;
  };
  const Case cases[] = {{kImageModeRGBColor, 3, 8},  {kImageModeCMYKColor, 4, 8}, {kImageModeCMYKColor, 5, 8},
                        {kImageModeRGB48, 3, 16}};
  // Widths around the sixteen pixels the writer may take at a time.
  for (const Case& c : cases)
    for (SInt32 w : {15, 16, 37})
    for (LStream::Endian endian : {LStream::kLittleEndian, LStream::kBigEndian}) {
      SCOPED_TRACE(testing::Message() << c.planes << " planes of " << c.depth << " bits, width " << w << ", "
                                      << (endian == LStream::kBigEndian ? "MM" : "II"));
      const std::string path = dir.File("planar.tif");
      SourceEngine source(Describe(c.mode, w, 11, c.planes, c.depth, false, c.mode == kImageModeCMYKColor));
      source.SetMaximumTileHeight(4);
      {
        CTIFFImageFile file(TempDir::Spec(path));
        file.SetEndian(endian);
        file.Create(source);
        file.Close();
      }
      Decoded d;
      ASSERT_TRUE(DecodeWithLibtiff(path, d));
      ASSERT_EQ(d.spp, c.planes);
      ASSERT_EQ(d.width, UInt32(w));
      for (SInt32 y = 0; y < 11; ++y)
        for (SInt32 x = 0; x < w; ++x)
          for (SInt32 p = 0; p < c.planes; ++p) {
            const size_t i = size_t(x) * size_t(c.planes) + size_t(p);
            UInt32 got = d.rows[size_t(y)][i];
            if (c.depth == 16) {
              UInt16 v;
              std::memcpy(&v, d.rows[size_t(y)].data() + 2 * i, 2);
              got = v;
            }
            const UInt32 want = c.depth == 16 ? UInt32(Smooth(x, y, p)) * 257 : Smooth(x, y, p);
            ASSERT_EQ(got, want) << x << "," << y << " plane " << p;
          }
    }
}

}  // namespace tiff_writer_test
