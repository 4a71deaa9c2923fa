// The host decodes a picture file once for all who ask for its pixels: its
// check, its picture container and the QuickDraw picture of it, its picture
// reader's lines (read twice, as the content and the matte of a box read
// them), its size, and the whole picture a drawing takes all come from one
// pass of the file's decoder, as the host's count of decodings by file
// shows.  What they are given is what the decoders make: a TIFF's colours
// made from its decoded strips are libtiff's RGBA reader's (straight alpha
// as the host keeps it), byte for byte.  And the picture reader serves a
// picture a whole number of times smaller each way when asked so, each
// pixel the average of the pixels it stands for.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OutsidePictures.h"
#include "TestDocs.h"
#include "TestTiffs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "toolbox/Memory.h"
#include "toolbox/QDPictures.h"
#include "toolbox/testing.h"

namespace picture_decodings_test {
using namespace hostapp;
using namespace testdocs;

namespace {

std::string TestPicture(const std::string& name) { return std::string(KELVANE_TEST_DATA) + "/pictures/" + name; }

class OneDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/picturedecodings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    host = std::make_unique<QZHost>();
    doc = host->AddDocument(Blank());
    setup = host->SetupRecord();
    tiff = Group(QZGroup::tiff);
    pictures = Group(QZGroup::picture);
    xvr = Group(QZGroup::xvr);
    const QZLibraryInfo& info = QZGetLibraryInfo(QZLibraryTableID::imagecontainer);
    ASSERT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &images, sizeof images), 0);
  }
  void TearDown() override {
    QZSlotProc<qzslot::tiff5_readend>(tiff)();
    host.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }

  SInt32 BoxShowing(const std::string& path) {
    Item item = Box(next, ItemKind::Picture, RectD{10, 10, 110, 160});
    item.picture.file = path;
    host->DocumentByID(doc)->AddItem(item, 1);
    return next++;
  }

  // A copy of a file of its own (a file the host has not seen: its
  // decodings start from none).
  std::string Fresh(const std::string& from, const std::string& name) {
    const std::string to = dir + "/" + name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }

  // Every line of the box's picture as the module reads it, at `reduce`
  // times fewer pixels each way (the height asked for `tallerBy` rows
  // more); the read's begin answer in `begun`.
  outside::Raw Lines(SInt32 box, UInt32 reduce, SInt16* begun = nullptr, UInt32 tallerBy = 0) {
    outside::Raw served;
    EXPECT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(box, 0, 0, 0, 0), 0);
    UInt8 isHandle = 0;
    QZTIFFTagValue v{0, nullptr};
    QZSlotProc<qzslot::tiff2_tag>(tiff)(256, &isHandle, &v);
    const UInt32 width = UInt32(v.value);
    QZSlotProc<qzslot::tiff2_tag>(tiff)(257, &isHandle, &v);
    const UInt32 height = UInt32(v.value);
    QZSlotProc<qzslot::tiff2_tag>(tiff)(277, &isHandle, &v);
    const UInt32 colours = UInt32(v.value);
    UInt32 extra = 0;
    if (QZSlotProc<qzslot::tiff2_tag>(tiff)(338, &isHandle, &v) != 0) {
      extra = isHandle && v.handle != nullptr ? UInt32(GetHandleSize(v.handle) / Size(sizeof(SInt32))) : 1;
      if (isHandle && v.handle != nullptr) DisposeHandle(v.handle);
    }
    s_tiffreadreq request;
    std::memset(&request, 0, sizeof request);
    request.width = SInt32(width / reduce);
    request.height = SInt32(height / reduce + tallerBy);
    request.bitspersample = 8;
    request.samplesperpixel = UInt8(colours);
    request.extrasamples = UInt8(extra);
    request.invert = 1;
    request.residualsize = SInt32(width * (colours + extra) * 4);
    served.width = width / reduce;
    served.height = height / reduce;
    served.channels = colours + extra;
    const SInt16 answer = QZSlotProc<qzslot::tiff3_readbegin>(tiff)(&request);
    if (begun != nullptr) *begun = answer;
    if (answer != 0) {
      QZSlotProc<qzslot::tiff5_readend>(tiff)();
      return served;
    }
    for (int guard = 0; guard < 100000; ++guard) {
      s_tiffreadbuf lines;
      std::memset(&lines, 0, sizeof lines);
      if (QZSlotProc<qzslot::tiff4_read>(tiff)(&lines) != 0) {
        ADD_FAILURE() << "a read failed";
        break;
      }
      if (lines.scanlines == 0) break;
      const UInt8* p = reinterpret_cast<const UInt8*>(*lines.pixhndl);
      served.bytes.insert(served.bytes.end(), p, p + size_t(lines.scanlines) * served.width * served.channels);
    }
    QZSlotProc<qzslot::tiff5_readend>(tiff)();
    return served;
  }

  // The QuickDraw picture of the box's picture, as the module takes it.
  void ScreenPicture(SInt32 box) {
    PictureViewRef view = 0;
    QZSlotProc<qzslot::picture89_boxview>(pictures)(box, &view);
    QZImageRef container = nullptr;
    ASSERT_EQ(QZSlotProc<qzslot::picture131_container>(pictures)(view, &container), 0);
    PicHandle pic = nullptr;
    ASSERT_EQ(QZSlotProc<qzslot::xvr8_picture>(xvr)(container, &pic), 0);
    ASSERT_NE(pic, nullptr);
    KillPicture(pic);
    QZLibSlotProc<qzslot::vqic1_release>(images)(container);
  }

  std::string dir;
  std::unique_ptr<QZHost> host;
  SInt16 doc = -1;
  qzsetuprec setup{};
  QZFuncHandle tiff = nullptr, pictures = nullptr, xvr = nullptr;
  VQXIImageContainerFuncGrpRec images{};
  SInt32 next = 1;
};

// A JPEG, a CMYK JPEG, a PNG with transparency and an LZW TIFF: the check,
// the picture container and its QuickDraw picture, two readings of every
// line, the size and the whole picture come from one decoding of the file.
TEST_F(OneDecoding, APictureIsDecodedOnceForAllItsReaders) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  testtiffs::TiffSpec t;
  t.width = 120;
  t.height = 90;
  t.compression = COMPRESSION_LZW;
  t.xres = 144;
  ASSERT_TRUE(testtiffs::WriteTiff(dir + "/lzw.tif", t));
  int status = 0;
  testsupport::RunCapture("convert " + outside::Quote(TestPicture("placement.jpg")) + " -colorspace CMYK " +
                              outside::Quote(dir + "/cmyk.jpg") + " 2>&1",
                          &status);
  ASSERT_EQ(status, 0);
  testsupport::RunCapture("convert " + outside::Quote(TestPicture("placement.png")) +
                              " -alpha set -channel A -evaluate set 40% +channel " +
                              outside::Quote(dir + "/alpha.png") + " 2>&1",
                          &status);
  ASSERT_EQ(status, 0);
  const std::string cases[] = {Fresh(TestPicture("placement.jpg"), "rgb.jpg"), dir + "/cmyk.jpg",
                               dir + "/alpha.png", dir + "/lzw.tif"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    ResetPictureDecodings();
    const SInt32 box = BoxShowing(path);
    EXPECT_EQ(QZSlotProc<qzslot::picture6_status>(pictures)(box, 1), 0);
    ScreenPicture(box);
    EXPECT_FALSE(Lines(box, 1).bytes.empty());
    EXPECT_FALSE(Lines(box, 1).bytes.empty());
    EXPECT_GT(ReadPictureGeometry(path).width, 0u);
    EXPECT_FALSE(ReadPictureFile(path).rgba.empty());
    EXPECT_TRUE(CheckPictureFile(path).text.empty());
    EXPECT_EQ(hostapp::PictureDecodings(path), 1u);
  }
}

// The colours of TIFFs of 8-bit grey and RGB samples in strips, in one
// plane and in planes, with alpha of either kind and of none: as libtiff's
// RGBA reader makes them, unassociated alpha multiplied in by it and every
// alpha divided out again as the host keeps it (straight), an alpha of no
// given kind opaque.  The alpha picture holds every pair of sample and
// alpha.
TEST_F(OneDecoding, ATIFFsColoursFromItsDecodedStripsAreLibtiffs) {
  struct Case {
    const char* name;
    UInt16 photometric, samples, planar, compression;
    std::vector<UInt16> extra;
  };
  const Case cases[] = {
      {"grey", PHOTOMETRIC_MINISBLACK, 1, PLANARCONFIG_CONTIG, COMPRESSION_LZW, {}},
      {"grey-white-is-zero", PHOTOMETRIC_MINISWHITE, 1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, {}},
      {"rgb", PHOTOMETRIC_RGB, 3, PLANARCONFIG_CONTIG, COMPRESSION_LZW, {}},
      {"rgb-planes", PHOTOMETRIC_RGB, 3, PLANARCONFIG_SEPARATE, COMPRESSION_PACKBITS, {}},
      {"rgba-unassociated", PHOTOMETRIC_RGB, 4, PLANARCONFIG_CONTIG, COMPRESSION_LZW, {EXTRASAMPLE_UNASSALPHA}},
      {"rgba-associated", PHOTOMETRIC_RGB, 4, PLANARCONFIG_CONTIG, COMPRESSION_NONE, {EXTRASAMPLE_ASSOCALPHA}},
      {"rgba-unassociated-planes", PHOTOMETRIC_RGB, 4, PLANARCONFIG_SEPARATE, COMPRESSION_NONE,
       {EXTRASAMPLE_UNASSALPHA}},
      {"rgb-extra-channel", PHOTOMETRIC_RGB, 4, PLANARCONFIG_CONTIG, COMPRESSION_NONE, {EXTRASAMPLE_UNSPECIFIED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".tif";
    // 256 x 256 pixels: sample x of every colour, alpha y.
    {
      TIFF* out = TIFFOpen(path.c_str(), "w");
      ASSERT_NE(out, nullptr);
      TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 256);
      TIFFSetField(out, TIFFTAG_IMAGELENGTH, 256);
      TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, c.samples);
      TIFFSetField(out, TIFFTAG_PHOTOMETRIC, c.photometric);
      TIFFSetField(out, TIFFTAG_PLANARCONFIG, c.planar);
      TIFFSetField(out, TIFFTAG_COMPRESSION, c.compression);
      TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
      if (!c.extra.empty()) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, UInt16(c.extra.size()), c.extra.data());
      const bool separate = c.planar == PLANARCONFIG_SEPARATE;
      std::vector<UInt8> row(size_t(TIFFScanlineSize(out)));
      for (UInt16 p = 0; p < (separate ? c.samples : 1); ++p)
        for (UInt32 y = 0; y < 256; ++y) {
          for (UInt32 x = 0; x < 256; ++x)
            for (UInt16 s = 0; s < (separate ? 1 : c.samples); ++s) {
              const UInt16 sample = separate ? p : s;
              // Colours differ a little so that each plane is its own.
              const UInt8 v = sample == 3 ? UInt8(y) : UInt8((x + 37 * sample) & 255);
              row[separate ? x : x * c.samples + s] = v;
            }
          ASSERT_GE(TIFFWriteScanline(out, row.data(), y, p), 0);
        }
      TIFFClose(out);
    }
    // libtiff's reading of it: RGBA with alpha associated, made straight.
    std::vector<UInt8> expected(size_t(256) * 256 * 4);
    {
      TIFF* in = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(in, nullptr);
      std::vector<uint32_t> raster(size_t(256) * 256);
      ASSERT_TRUE(TIFFReadRGBAImageOriented(in, 256, 256, raster.data(), ORIENTATION_TOPLEFT, 0));
      TIFFClose(in);
      const bool alpha = !c.extra.empty() && c.extra[0] != EXTRASAMPLE_UNSPECIFIED;
      for (size_t i = 0; i < raster.size(); ++i) {
        UInt8* e = &expected[4 * i];
        e[0] = UInt8(TIFFGetR(raster[i]));
        e[1] = UInt8(TIFFGetG(raster[i]));
        e[2] = UInt8(TIFFGetB(raster[i]));
        e[3] = alpha ? UInt8(TIFFGetA(raster[i])) : 255;
        if (alpha && e[3] != 0 && e[3] != 255)
          for (int k = 0; k < 3; ++k) e[k] = UInt8(std::min(255, (e[k] * 255 + e[3] / 2) / e[3]));
      }
    }
    ResetPictureDecodings();
    const PictureImage image = ReadPictureFile(path);
    ASSERT_EQ(image.width, 256u);
    ASSERT_EQ(image.height, 256u);
    size_t wrong = 0, first = size_t(-1);
    for (size_t i = 0; i < expected.size(); ++i)
      if (image.rgba[i] != expected[i]) {
        if (wrong++ == 0) first = i;
      }
    EXPECT_EQ(wrong, 0u) << "first at pixel " << first / 4 << " sample " << first % 4 << ": "
                         << int(first < expected.size() ? image.rgba[first] : 0) << " for "
                         << int(first < expected.size() ? expected[first] : 0);
    // Read once: the check's decoding of the strips gave the colours.
    EXPECT_EQ(hostapp::PictureDecodings(path), 1u);
  }
}

// Lines asked for 2 and 4 times smaller each way: each pixel the average,
// to the nearest, of the pixels it stands for in the file as libtiff and
// ImageMagick decode it (a JPEG's samples may differ by one where two
// decoders round differently); a size that is not the picture's divided
// alike each way is refused.
TEST_F(OneDecoding, LinesAskedForSmallerAreAveragesOfThePixelsTheyStandFor) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  testtiffs::TiffSpec rgb;
  rgb.width = 96;
  rgb.height = 64;
  rgb.compression = COMPRESSION_LZW;
  ASSERT_TRUE(testtiffs::WriteTiff(dir + "/rgb.tif", rgb));
  testtiffs::TiffSpec grey = rgb;
  grey.samples = 1;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  grey.planar = PLANARCONFIG_CONTIG;
  ASSERT_TRUE(testtiffs::WriteTiff(dir + "/grey.tif", grey));
  const std::string jpeg = Fresh(TestPicture("placement.jpg"), "photo.jpg");
  const struct {
    std::string path;
    const char* map;
    int tolerance;
  } cases[] = {{dir + "/rgb.tif", "rgb", 0}, {dir + "/grey.tif", "gray", 0}, {jpeg, "rgb", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    outside::Raw whole;
    ASSERT_TRUE(outside::ImageMagick(c.path, c.map, &whole));
    const SInt32 box = BoxShowing(c.path);
    for (UInt32 d : {2u, 4u}) {
      SCOPED_TRACE(d);
      if (whole.width % d != 0 || whole.height % d != 0) continue;
      const outside::Raw served = Lines(box, d);
      ASSERT_EQ(served.bytes.size(), size_t(whole.width / d) * (whole.height / d) * whole.channels);
      int largest = 0;
      for (UInt32 y = 0; y < whole.height / d; ++y)
        for (UInt32 x = 0; x < whole.width / d; ++x)
          for (UInt32 k = 0; k < whole.channels; ++k) {
            UInt32 sum = 0;
            for (UInt32 j = 0; j < d; ++j)
              for (UInt32 i = 0; i < d; ++i) sum += whole.At(x * d + i, y * d + j)[k];
            const int average = int((sum + d * d / 2) / (d * d));
            largest = std::max(largest, std::abs(average - int(served.At(x, y)[k])));
          }
      EXPECT_LE(largest, c.tolerance);
    }
    // A height that is not the width's share of the picture's.
    SInt16 begun = 0;
    (void)Lines(box, 2, &begun, 1);
    EXPECT_NE(begun, 0);
  }
}

}  // namespace
}  // namespace picture_decodings_test
