// JPEG files: files made by cjpeg (and, for CMYK, by libjpeg itself) decode
// to what djpeg (libjpeg) gives; our files carry cjpeg's quantisation tables
// for the same quality, the resolution resource exiftool reads, the ICC
// chunks of the embedding rule; libjpeg's failures end in exceptions, never
// in a crash, garbage rows or a file taken for saved.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <dirent.h>

#include <map>
#include <memory>
#include <set>

#include "ImageFileTestSupport.h"
#include "common/OutsideTools.h"
#include "imagefiles/CJPEGImageFile.h"
#include "imagefiles/JPEGInterface.h"
#include "pixels/ColorTransform.h"

using namespace imagefiles_test;

namespace {

struct Image {
  SInt32 w = 0, h = 0, c = 0;
  std::vector<unsigned char> pixels;  // interleaved
};

// A PGM (1 component) or PPM (3) of smooth values, for cjpeg.
Image MakeImage(SInt32 w, SInt32 h, SInt32 c) {
  Image im{w, h, c, {}};
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x)
      for (SInt32 p = 0; p < c; ++p) im.pixels.push_back(Smooth(x, y, p));
  return im;
}

void WritePNM(const std::string& path, const Image& im) {
  const std::string head = std::string(im.c == 1 ? "P5" : "P6") + " " + std::to_string(im.w) + " " +
                           std::to_string(im.h) + " 255\n";
  std::vector<unsigned char> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), im.pixels.begin(), im.pixels.end());
  WriteAll(path, bytes);
}

// A binary PNM (as djpeg writes it): header of four fields, then samples.
Image ReadPNM(const std::string& path) {
  const auto b = ReadAll(path);
  Image im;
  size_t at = 0;
  auto field = [&]() {
    while (at < b.size() && std::isspace(b[at])) ++at;
    std::string s;
    while (at < b.size() && !std::isspace(b[at])) s.push_back(char(b[at++]));
    return s;
  };
  const std::string magic = field();
  im.c = magic == "P5" ? 1 : 3;
  im.w = std::stoi(field());
  im.h = std::stoi(field());
  field();
  ++at;
  im.pixels.assign(b.begin() + std::ptrdiff_t(at), b.end());
  return im;
}

// Every row of an opened file, as interleaved samples.
Image Decode(CJPEGImageFile& file) {
  Image im{file.width(), file.height(), file.planes(), {}};
  const SInt32 n = file.GetTileCount();
  for (SInt32 i = 0; i < n; ++i) {
    auto tile = file.GetTile(i);
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        for (SInt32 p = 0; p < im.c; ++p)
          im.pixels.push_back(tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() +
                                             SInt64(p) * (im.c == 1 ? 0 : 1)]);
  }
  return im;
}

// The segments of a JPEG file up to the start of scan: code and data.
std::vector<std::pair<int, std::vector<unsigned char>>> Segments(const std::vector<unsigned char>& f) {
  std::vector<std::pair<int, std::vector<unsigned char>>> out;
  size_t at = 2;
  while (at + 4 <= f.size() && f[at] == 0xFF) {
    const int code = f[at + 1];
    const size_t length = size_t(f[at + 2] << 8 | f[at + 3]);
    out.push_back({code, std::vector<unsigned char>(f.begin() + std::ptrdiff_t(at + 4),
                                                    f.begin() + std::ptrdiff_t(at + 2 + length))});
    if (code == 0xDA) break;
    at += 2 + length;
  }
  return out;
}

// The quantisation tables of a file, by table number.
std::map<int, std::vector<unsigned char>> Tables(const std::vector<unsigned char>& f) {
  std::map<int, std::vector<unsigned char>> out;
  for (const auto& [code, data] : Segments(f)) {
    if (code != 0xDB) continue;
    for (size_t at = 0; at + 65 <= data.size(); at += 65)
      out[data[at] & 15] = std::vector<unsigned char>(data.begin() + std::ptrdiff_t(at + 1),
                                                      data.begin() + std::ptrdiff_t(at + 65));
  }
  return out;
}

// A CMYK JPEG written by libjpeg itself (with its Adobe segment).
void WriteCMYKWithLibjpeg(const std::string& path, const Image& im) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(im.w);
  c.image_height = JDIMENSION(im.h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  for (SInt32 y = 0; y < im.h; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(im.pixels.data() + SInt64(y) * im.w * 4);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// A file decoded by libjpeg itself, with its default settings.
Image DecodeWithLibjpeg(const std::string& path) {
  Image im;
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return im;
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  im.w = SInt32(d.output_width);
  im.h = SInt32(d.output_height);
  im.c = d.output_components;
  im.pixels.resize(size_t(im.w) * size_t(im.h) * size_t(im.c));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = im.pixels.data() + size_t(d.output_scanline) * size_t(im.w) * size_t(im.c);
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return im;
}

void Save(const std::string& path, SourceEngine& source, double quality, bool embed = false) {
  CJPEGImageFile file(TempDir::Spec(path), quality);
  file.SetEmbedProfiles(embed);
  file.Create(source);
  file.Close();
}

std::set<std::string> TempFiles(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) out.insert(e->d_name);
    ::closedir(d);
  }
  return out;
}

}  // namespace

TEST(JPEGFiles, CjpegFilesDecodeAsDjpegDoes) {
  KELVANE_REQUIRE_TOOL(HaveTool("cjpeg") && HaveTool("djpeg"), "cjpeg and djpeg (libjpeg-turbo-progs)");
  TempDir dir;
  struct Case {
    SInt32 c;
    std::vector<std::string> options;
    int units, density;
    double dpi;
  } cases[] = {{1, {"-grayscale"}, 0, 1, 72},
               {3, {}, 1, 300, 300},
               {3, {"-quality", "95", "-progressive"}, 2, 118, 299.72},
               {3, {"-optimize", "-restart", "1"}, 1, 96, 96}};
  for (const auto& c : cases) {
    const Image im = MakeImage(37, 21, c.c);
    WritePNM(dir.File("in.pnm"), im);
    std::vector<std::string> args = {"cjpeg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-outfile", dir.File("in.jpg"), dir.File("in.pnm")});
    std::string out;
    ASSERT_EQ(RunTool(args, &out), 0) << out;
    // The JFIF segment's units and density, set in place.
    auto bytes = ReadAll(dir.File("in.jpg"));
    ASSERT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
    bytes[13] = static_cast<unsigned char>(c.units);
    bytes[14] = static_cast<unsigned char>(c.density >> 8);
    bytes[15] = static_cast<unsigned char>(c.density);
    WriteAll(dir.File("in.jpg"), bytes);
    ASSERT_EQ(RunTool({"djpeg", "-pnm", "-outfile", dir.File("out.pnm"), dir.File("in.jpg")}, &out), 0) << out;
    const Image expected = ReadPNM(dir.File("out.pnm"));

    CJPEGImageFile file(TempDir::Spec(dir.File("in.jpg")), 0.75);
    file.Open();
    EXPECT_EQ(file.mode(), c.c == 1 ? kImageModeGrayScale : kImageModeRGBColor);
    EXPECT_NEAR(file.dpi(), c.dpi, 1e-9);
    EXPECT_EQ(file.GetChannelInfoCount(), c.c);
    if (c.c == 1) {
      EXPECT_EQ(file.planeBytes(), file.rowBytes() * file.height());
    }
    file.SetMaximumTileHeight(8);
    const Image got = Decode(file);
    EXPECT_EQ(got.w, expected.w);
    EXPECT_EQ(got.h, expected.h);
    EXPECT_TRUE(got.pixels == expected.pixels) << c.c << " " << c.options.size();
  }
}

TEST(JPEGFiles, CMYKFileWithAdobeSegmentAndMemoryForm) {
  TempDir dir;
  Image im = MakeImage(19, 13, 4);
  WriteCMYKWithLibjpeg(dir.File("cmyk.jpg"), im);
  const Image expected = DecodeWithLibjpeg(dir.File("cmyk.jpg"));
  ASSERT_EQ(expected.c, 4);
  auto bytes = ReadAll(dir.File("cmyk.jpg"));
  CJPEGImageFile file(bytes.data(), SInt32(bytes.size()), 0.75);
  file.Open();
  EXPECT_EQ(file.mode(), kImageModeCMYKColor);
  EXPECT_EQ(file.colBytes(), 4);
  EXPECT_FALSE(file.whiteIsZero());
  EXPECT_TRUE(Decode(file).pixels == expected.pixels);
}

TEST(JPEGFiles, WrittenFilesCarryCjpegsTablesAndReadBack) {
  KELVANE_REQUIRE_TOOL(HaveTool("cjpeg"), "cjpeg (libjpeg-turbo-progs)");
  TempDir dir;
  WritePNM(dir.File("ref.ppm"), MakeImage(16, 16, 3));
  for (const auto& [quality, percent] : std::vector<std::pair<double, int>>{{0.1, 10}, {0.5, 50}, {0.75, 75}, {1.0, 100}}) {
    SourceEngine source(Describe(kImageModeRGBColor, 40, 30, 3, 8, true));
    Save(dir.File("ours.jpg"), source, quality);
    std::string out;
    ASSERT_EQ(RunTool({"cjpeg", "-baseline", "-quality", std::to_string(percent), "-outfile", dir.File("ref.jpg"),
                       dir.File("ref.ppm")},
                      &out),
              0)
        << out;
    const auto ours = Tables(ReadAll(dir.File("ours.jpg")));
    const auto ref = Tables(ReadAll(dir.File("ref.jpg")));
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_TRUE(ours == ref) << percent;
  }
  // A quality above 1 is 1.
  EXPECT_EQ(CJPEGImageFile(TempDir::Spec(dir.File("q.jpg")), 3).GetWriteQuality(), 1.0);
  EXPECT_EQ(CJPEGImageFile(TempDir::Spec(dir.File("q.jpg")), -2).GetWriteQuality(), 0.0);
}

TEST(JPEGFiles, WrittenModesDecodeCloseToTheSource) {
  // Grey, RGB (planar and interleaved) and CMYK at quality 1: libjpeg's
  // decoding of our file stays within a few levels of the source.
  TempDir dir;
  struct Case {
    PixelMode mode;
    SInt32 planes;
    bool interleaved;
  } cases[] = {{kImageModeGrayScale, 1, false},
               {kImageModeRGBColor, 3, true},
               {kImageModeRGBColor, 3, false},
               {kImageModeCMYKColor, 4, true}};
  for (const auto& c : cases) {
    SourceEngine source(Describe(c.mode, 48, 40, c.planes, 8, c.interleaved));
    source.value = [](SInt32 x, SInt32 y, SInt32 p) { return static_cast<unsigned char>(60 + x + y + p * 20); };
    source.SetMaximumTileHeight(7);
    Save(dir.File("m.jpg"), source, 1.0);
    const Image got = DecodeWithLibjpeg(dir.File("m.jpg"));
    ASSERT_EQ(got.c, c.planes);
    int worst = 0;
    for (SInt32 y = 0; y < 40; ++y)
      for (SInt32 x = 0; x < 48; ++x)
        for (SInt32 p = 0; p < c.planes; ++p)
          worst = std::max(worst, std::abs(int(got.pixels[size_t((y * 48 + x) * c.planes + p)]) -
                                           int(source.value(x, y, p))));
    EXPECT_LE(worst, 3) << c.mode << " " << c.interleaved;
    // Our own reader gives libjpeg's decoding.
    CJPEGImageFile file(TempDir::Spec(dir.File("m.jpg")), 0.75);
    file.Open();
    EXPECT_TRUE(Decode(file).pixels == got.pixels);
    const auto segments = Segments(ReadAll(dir.File("m.jpg")));
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments[0].first, 0xE0);  // JFIF for every mode, CMYK included
    if (c.mode == kImageModeCMYKColor) {
      EXPECT_EQ(segments[1].first, 0xEE);
    }
  }
  // Other modes are refused.
  SourceEngine lab(Describe(kImageModeLabColor, 8, 8, 3, 8, true));
  CJPEGImageFile bad(TempDir::Spec(dir.File("lab.jpg")), 0.75);
  EXPECT_THROW(bad.Create(lab), CException);
}

TEST(JPEGFiles, ResolutionResourceInAPP13) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeRGBColor, 8, 8, 3, 8, true));
  Save(dir.File("r.jpg"), source, 0.75);
  const auto f = ReadAll(dir.File("r.jpg"));
  const auto segments = Segments(f);
  const std::vector<unsigned char>* app13 = nullptr;
  for (const auto& s : segments)
    if (s.first == 0xED) app13 = &s.second;
  ASSERT_NE(app13, nullptr);
  // "Photoshop 3.0\0", '8BIM', 1005, empty name (two bytes), size 16, then
  // 72 dpi in 16.16 (0x00480000), units 1, 1 twice.
  const unsigned char expected[42] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                      '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                                      0, 0x48, 0, 0, 0, 1, 0, 1, 0, 0x48, 0, 0, 0, 1, 0, 1};
  ASSERT_EQ(app13->size(), 42u);
  EXPECT_EQ(0, std::memcmp(app13->data(), expected, 42));
  // The JFIF segment says 72 dots per inch.
  EXPECT_EQ(segments[0].second[7], 1);
  EXPECT_EQ(segments[0].second[8] << 8 | segments[0].second[9], 72);
  if (HaveTool("exiftool")) {
    std::string out;
    ASSERT_EQ(RunTool({"exiftool", "-a", "-G1", "-Photoshop:XResolution", "-Photoshop:YResolution",
                       dir.File("r.jpg")},
                      &out),
              0)
        << out;
    EXPECT_NE(out.find("[Photoshop]     X Resolution                    : 72"), std::string::npos) << out;
    EXPECT_NE(out.find("[Photoshop]     Y Resolution                    : 72"), std::string::npos) << out;
  }
}

TEST(JPEGFiles, ProfileChunksAndTheProfileReadBack) {
  TempDir dir;
  for (const SInt32 size : {65519, 65520, 300}) {
    std::vector<unsigned char> profile(static_cast<size_t>(size));
    for (SInt32 i = 0; i < size; ++i) profile[size_t(i)] = static_cast<unsigned char>(i * 7 + i / 251);
    SourceEngine source(Describe(kImageModeRGBColor, 8, 8, 3, 8, true));
    ColorTransform* t = MakeCMM(profile.data(), size, kImageModeRGBColor);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(source.SetCMM(t));
    Save(dir.File("p.jpg"), source, 0.75, true);
    std::vector<std::vector<unsigned char>> chunks;
    for (const auto& s : Segments(ReadAll(dir.File("p.jpg"))))
      if (s.first == 0xE2) chunks.push_back(s.second);
    const size_t count = size_t(size + 65518) / 65519;
    ASSERT_EQ(chunks.size(), count) << size;
    std::vector<unsigned char> joined;
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::string(chunks[i].begin(), chunks[i].begin() + 12), std::string("ICC_PROFILE\0", 12));
      EXPECT_EQ(chunks[i][12], i + 1);
      EXPECT_EQ(chunks[i][13], count);
      joined.insert(joined.end(), chunks[i].begin() + 14, chunks[i].end());
    }
    if (size == 65520) {
      EXPECT_EQ(chunks[1].size(), 15u);  // the second holds 1 byte
    }
    EXPECT_TRUE(joined == profile);
    // Read back, the profile becomes the image's colour transform.
    CJPEGImageFile file(TempDir::Spec(dir.File("p.jpg")), 0.75);
    file.Open();
    ASSERT_NE(file.GetCMM(), nullptr);
    ASSERT_TRUE(file.GetCMM()->HasProfile());
    EXPECT_EQ(file.GetCMM()->GetProfileSize(), size);
    EXPECT_EQ(0, std::memcmp(file.GetCMM()->GetProfile(), profile.data(), size_t(size)));
  }
}

TEST(JPEGFiles, ChunksAreJoinedInFileOrder) {
  // Two APP2 chunks stored 2 first, then 1: joined as they stand.
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 8, 8, 1, 8, false));
  Save(dir.File("g.jpg"), source, 0.75);
  auto f = ReadAll(dir.File("g.jpg"));
  auto chunk = [](unsigned char seq, const std::string& bytes) {
    std::vector<unsigned char> s = {0xFF, 0xE2, 0, static_cast<unsigned char>(16 + bytes.size())};
    const std::string head("ICC_PROFILE\0", 12);
    s.insert(s.end(), head.begin(), head.end());
    s.push_back(seq);
    s.push_back(2);
    s.insert(s.end(), bytes.begin(), bytes.end());
    return s;
  };
  const auto second = chunk(2, "world"), first = chunk(1, "hello ");
  f.insert(f.begin() + 2, first.begin(), first.end());
  f.insert(f.begin() + 2, second.begin(), second.end());
  WriteAll(dir.File("g.jpg"), f);
  CJPEGImageFile file(TempDir::Spec(dir.File("g.jpg")), 0.75);
  file.Open();
  EXPECT_EQ(file.GetEmbeddedProfile(), "worldhello ");
}

TEST(JPEGFiles, BatchesOf64Rows) {
  static std::vector<SInt32> batches;
  batches.clear();
  SetJPEGBatchObserver([](SInt32 rows) { batches.push_back(rows); });
  TempDir dir;
  std::FILE* f = std::fopen(dir.File("b.jpg").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  JPEGCompressionContext* context = nullptr;
  ASSERT_EQ(jpegstartcompress(&context, f, 10, 150, 0, 72, 0.75, nullptr, 0, nullptr, 0), 0);
  std::vector<unsigned char> rows(10 * 150, 128);
  EXPECT_EQ(jpegwritelines(context, rows.data(), 10, 150), 0);
  EXPECT_EQ(jpegendcompress(context), 0);
  std::fclose(f);
  SetJPEGBatchObserver(nullptr);
  EXPECT_EQ(batches, (std::vector<SInt32>{64, 64, 22}));
  EXPECT_EQ(DecodeWithLibjpeg(dir.File("b.jpg")).h, 150);
}

TEST(JPEGFiles, LibjpegFailuresAreReportedNotFatal) {
  // No file: -998 and no context.
  JPEGDecompressionContext* context = reinterpret_cast<JPEGDecompressionContext*>(&context);
  EXPECT_EQ(jpegstartdecompress(nullptr, &context), -998);
  EXPECT_EQ(context, nullptr);

  TempDir dir;
  SourceEngine source(Describe(kImageModeRGBColor, 64, 64, 3, 8, true));
  Save(dir.File("good.jpg"), source, 0.75);
  const auto good = ReadAll(dir.File("good.jpg"));

  // Not a JPEG at all: libjpeg cannot start; the scan finds no frame.
  std::vector<unsigned char> junk(200, 0x41);
  CJPEGImageFile notJPEG(junk.data(), SInt32(junk.size()), 0.75);
  EXPECT_THROW(notJPEG.Open(), CException);

  // Cut in the middle of the entropy-coded data: the header opens, the rows
  // are refused instead of being filled with made-up data.
  std::vector<unsigned char> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  CJPEGImageFile truncated(cut.data(), SInt32(cut.size()), 0.75);
  truncated.Open();
  EXPECT_THROW(Decode(truncated), CException);

  // Entropy-coded data overwritten with a marker code in the middle.
  std::vector<unsigned char> corrupt = good;
  for (size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) corrupt[i] = i % 2 ? 0xD3 : 0xFF;
  CJPEGImageFile damaged(corrupt.data(), SInt32(corrupt.size()), 0.75);
  damaged.Open();
  EXPECT_THROW(Decode(damaged), CException);

  // A frame libjpeg does not decode (lossless) is refused at once.
  std::vector<unsigned char> lossless = good;
  for (size_t i = 2; i + 1 < lossless.size(); ++i)
    if (lossless[i] == 0xFF && lossless[i + 1] == 0xC0) {
      lossless[i + 1] = 0xC3;
      break;
    }
  CJPEGImageFile sof3(lossless.data(), SInt32(lossless.size()), 0.75);
  EXPECT_THROW(sof3.Open(), CException);

  // Rows cannot be decoded twice: a tile above the next row is refused.
  CJPEGImageFile again(const_cast<unsigned char*>(good.data()), SInt32(good.size()), 0.75);
  again.Open();
  again.SetMaximumTileHeight(16);
  ASSERT_GE(again.GetTileCount(), 2);
  again.GetTile(1);  // rows 0 to 15 are skipped to reach it
  EXPECT_THROW(again.GetTile(0), CException);
  // A tile narrower than the image is refused before any row is written.
  SPixelInfo narrow = again.info();
  narrow.bounds = CRect(32, 0, 40, 10);
  CTile part(narrow, nullptr);
  EXPECT_THROW(again.GetTile(&part), CException);
}

TEST(JPEGFiles, WriteFailuresAreNeverSaved) {
  SPixelInfo info = Describe(kImageModeRGBColor, 16, 16, 3, 8, true);
  std::vector<unsigned char> rows(16 * 16 * 3, 77);
  // The output cannot be opened: the header says so, with the File
  // Manager's code for the cause, and no row is taken.
  TempDir dir;
  WriteAll(dir.File("plain"), {1, 2, 3});
  const struct {
    std::string path;
    OSErr cause;
  } unopenable[] = {
      {"/nonexistent-folder/x.jpg", fnfErr},  // a folder that is not there
      {dir.File(""), notAFileErr},            // a folder where the file would go
      {dir.File("plain/x.jpg"), dirNFErr},    // a file where a folder would be
  };
  IJPEGInterface* bridge = nullptr;
  for (const auto& c : unopenable) {
    SCOPED_TRACE(c.path);
    bridge = CreateCompressionBridge(info, c.path.c_str(), nullptr, 0, nullptr, 0, 0.75);
    try {
      bridge->WriteHeader();
      ADD_FAILURE() << "a header without a file";
    } catch (const CException& e) {
      EXPECT_EQ(e.error(), c.cause) << e.what();
      EXPECT_EQ(std::string(e.what()), "The JPEG file could not be opened.");
    }
    EXPECT_THROW(bridge->WriteLines(reinterpret_cast<const char*>(rows.data()), 48, 0, 16), CException);
    bridge->Release();
  }
  // A device that takes no bytes (a full disk): libjpeg's write error or the
  // file's close is reported, by the rows or at the latest by the trailer,
  // as the disk being full, not as a failure of the compression.
  bridge = CreateCompressionBridge(info, "/dev/full", nullptr, 0, nullptr, 0, 0.75);
  bool failed = false;
  try {
    bridge->WriteHeader();
    bridge->WriteLines(reinterpret_cast<const char*>(rows.data()), 48, 0, 16);
    bridge->WriteTrailer();
  } catch (const CException& e) {
    failed = true;
    EXPECT_EQ(e.error(), dskFulErr) << e.what();
  }
  EXPECT_TRUE(failed);
  bridge->Release();
  // Rows enough to fill libjpeg's output buffer fail in the rows, the same.
  SPixelInfo large = Describe(kImageModeRGBColor, 256, 256, 3, 8, true);
  std::vector<unsigned char> noise(256 * 256 * 3);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  bridge = CreateCompressionBridge(large, "/dev/full", nullptr, 0, nullptr, 0, 1.0);
  bridge->WriteHeader();
  try {
    bridge->WriteLines(reinterpret_cast<const char*>(noise.data()), 256 * 3, 0, 256);
    ADD_FAILURE() << "the rows went to a full device";
  } catch (const CException& e) {
    EXPECT_EQ(e.error(), dskFulErr) << e.what();
  }
  bridge->Release();
}

TEST(JPEGFiles, TheTemporaryCopyIsRemoved) {
  TempDir dir;
  SourceEngine source(Describe(kImageModeGrayScale, 20, 20, 1, 8, false));
  Save(dir.File("t.jpg"), source, 0.75);
  CFileSpec probe;
  CImageFile::CreateTempFile(probe);
  std::string path;
  ASSERT_EQ(tbfiles::SpecToPath(probe, &path), noErr);
  ::unlink(path.c_str());
  const std::string folder = path.substr(0, path.rfind('/'));
  const auto before = TempFiles(folder);
  {
    CJPEGImageFile file(TempDir::Spec(dir.File("t.jpg")), 0.75);
    file.Open();
    EXPECT_GT(TempFiles(folder).size(), before.size()) << "the copy exists while the file is read";
    Decode(file);
  }
  EXPECT_EQ(TempFiles(folder), before);
  {
    // A failed opening removes it too.
    std::vector<unsigned char> junk(100, 0xFF);
    CJPEGImageFile file(junk.data(), SInt32(junk.size()), 0.75);
    EXPECT_THROW(file.Open(), CException);
  }
  EXPECT_EQ(TempFiles(folder), before);
}
