// The host's picture reader serves JPEG and PNG pictures whole, as the TIFF
// each would be: the module asks it for the pictures it prints, so they
// reach the module at their own resolution and not as the screen shows
// them.  Tags and lines are judged against ImageMagick's reading of the
// same files (tests/data/pictures, and variants ImageMagick makes of them:
// grey, with an alpha channel, cut short; 16-bit and interlaced PNGs
// written by png_table.py).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OutsidePictures.h"
#include "PNGTable.h"
#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace picture_reader_decoded_test {
using namespace hostapp;
using namespace testdocs;

namespace {

std::string TestPicture(const std::string& name) { return std::string(KELVANE_TEST_DATA) + "/pictures/" + name; }

class DecodedPictureReader : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/decodedreader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    host = std::make_unique<QZHost>();
    doc = host->AddDocument(Blank());
    setup = host->SetupRecord();
    tiff = Group(QZGroup::tiff);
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

  // A new picture box showing the file; answers its id.
  SInt32 BoxShowing(const std::string& path) {
    Item item = Box(next, ItemKind::Picture, RectD{10, 10, 110, 160});
    item.picture.file = path;
    host->DocumentByID(doc)->AddItem(item, 1);
    return next++;
  }

  // A variant of a test picture made by ImageMagick with `options`.
  std::string Variant(const std::string& picture, const std::string& options, const std::string& name) {
    const std::string out = dir + "/" + name;
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(TestPicture(picture)) + " " + options + " " +
                                outside::Quote(out) + " 2>&1",
                            &status);
    EXPECT_EQ(status, 0) << options;
    return out;
  }

  // The value of a tag (the first entry of a handle), or -1 when absent.
  SInt32 Tag(SInt32 number, SInt32* entries = nullptr) {
    UInt8 isHandle = 0;
    QZTIFFTagValue v{0, nullptr};
    const SInt32 present = QZSlotProc<qzslot::tiff2_tag>(tiff)(number, &isHandle, &v);
    SInt32 value = v.value;
    if (entries != nullptr) *entries = present ? 1 : 0;
    if (isHandle && v.handle != nullptr) {
      value = reinterpret_cast<SInt32*>(*v.handle)[0];
      if (entries != nullptr) *entries = SInt32(GetHandleSize(v.handle) / Size(sizeof(SInt32)));
      DisposeHandle(v.handle);
    }
    return present ? value : -1;
  }

  // Every line of the open picture, asked for as the module asks for them
  // (8 bits, room for a few lines at a time), as samples of `channels`.
  outside::Raw Lines(UInt32 width, UInt32 height, UInt32 colours, UInt32 extra) {
    s_tiffreadreq request;
    std::memset(&request, 0, sizeof request);
    request.width = SInt32(width);
    request.height = SInt32(height);
    request.bitspersample = 8;
    request.samplesperpixel = UInt8(colours);
    request.extrasamples = UInt8(extra);
    request.invert = 1;  // grey black-is-zero, as PNG and JPEG hold it
    request.residualsize = SInt32(width * (colours + extra) * 5);
    outside::Raw served;
    served.width = width;
    served.height = height;
    served.channels = colours + extra;
    EXPECT_EQ(QZSlotProc<qzslot::tiff3_readbegin>(tiff)(&request), 0);
    for (int guard = 0; guard < 1000; ++guard) {
      s_tiffreadbuf lines;
      std::memset(&lines, 0, sizeof lines);
      if (QZSlotProc<qzslot::tiff4_read>(tiff)(&lines) != 0) {
        ADD_FAILURE() << "a read failed";
        break;
      }
      if (lines.scanlines == 0) break;
      const UInt8* p = reinterpret_cast<const UInt8*>(*lines.pixhndl);
      served.bytes.insert(served.bytes.end(), p, p + size_t(lines.scanlines) * width * served.channels);
    }
    return served;
  }

  // How many samples of the two differ by more than `tolerance`.
  static size_t Differences(const outside::Raw& a, const outside::Raw& b, int tolerance) {
    if (a.bytes.size() != b.bytes.size()) return size_t(-1);
    size_t n = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) n += std::abs(int(a.bytes[i]) - int(b.bytes[i])) > tolerance;
    return n;
  }

  std::string dir;
  std::unique_ptr<QZHost> host;
  SInt16 doc = -1;
  qzsetuprec setup{};
  QZFuncHandle tiff = nullptr;
  SInt32 next = 1;
};

// Colour and grey pictures of both formats: their size, kind and resolution
// in the tags, and their samples in the lines, as ImageMagick decodes them
// (libjpeg on both sides: JPEG samples may differ by one where the two
// decoders round differently).
TEST_F(DecodedPictureReader, JPEGAndPNGPicturesAreServedWhole) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const struct {
    const char* what;
    std::string path;
    SInt32 photometric;
    UInt32 colours;
    const char* map;
    double dpi;
    int tolerance;
  } cases[] = {
      {"RGB JPEG", TestPicture("placement.jpg"), 2, 3, "rgb", 144, 1},
      {"RGB PNG", TestPicture("placement.png"), 2, 3, "rgb", 144, 0},
      {"grey JPEG", Variant("placement.jpg", "-colorspace Gray -quality 95", "grey.jpg"), 1, 1, "gray", 144, 1},
      {"grey PNG", Variant("placement.png", "-colorspace Gray -type Grayscale", "grey.png"), 1, 1, "gray", 144, 0},
      {"detail JPEG", TestPicture("detail.jpg"), 2, 3, "rgb", 288, 1},
      {"detail PNG", TestPicture("detail.png"), 2, 3, "rgb", 288, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagick(c.path, c.map, &expected));
    ASSERT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(BoxShowing(c.path), 0, 0, 0, 0), 0);
    EXPECT_EQ(Tag(256), SInt32(expected.width));
    EXPECT_EQ(Tag(257), SInt32(expected.height));
    EXPECT_EQ(Tag(258), 8);
    EXPECT_EQ(Tag(262), c.photometric);
    EXPECT_EQ(Tag(277), SInt32(c.colours));
    EXPECT_EQ(Tag(338), -1);
    // The resolution in 16.16 dots per inch (a PNG states it per metre:
    // within 0.01 dpi).
    EXPECT_NEAR(Tag(282) / 65536.0, c.dpi, 0.01);
    EXPECT_NEAR(Tag(283) / 65536.0, c.dpi, 0.01);
    const outside::Raw served = Lines(expected.width, expected.height, c.colours, 0);
    EXPECT_EQ(Differences(served, expected, c.tolerance), 0u);
    EXPECT_EQ(QZSlotProc<qzslot::tiff5_readend>(tiff)(), 0);
  }
}

// A PNG with transparency is served with its alpha as an extra sample
// (unassociated alpha, 2), as a TIFF with alpha is.
TEST_F(DecodedPictureReader, APNGsAlphaIsItsExtraSample) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string path =
      Variant("placement.png", "-alpha set -channel A -evaluate set 40% +channel", "alpha.png");
  outside::Raw expected;
  ASSERT_TRUE(outside::ImageMagick(path, "rgba", &expected));
  ASSERT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(BoxShowing(path), 0, 0, 0, 0), 0);
  SInt32 entries = 0;
  EXPECT_EQ(Tag(338, &entries), 2);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(Tag(277), 3);
  const outside::Raw served = Lines(expected.width, expected.height, 3, 1);
  EXPECT_EQ(Differences(served, expected, 0), 0u);
}

// 16-bit and interlaced PNG pictures are served with the samples their
// files hold, 16 bits rounded to 8, as ImageMagick reads the files at 16
// bits (rounded here): an RGB picture, an interlaced grey one and an
// interlaced grey one with alpha, written by png_table.py.
TEST_F(DecodedPictureReader, SixteenBitAndInterlacedPNGsAreServedAsTheirFilesHoldThem) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("numpy"), "python3-numpy");
  const struct {
    const char* spec;
    SInt32 photometric;
    UInt32 colours;
    UInt32 extra;
  } cases[] = {
      {"rgb16,rgb,16,0,-", 2, 3, 0},
      {"grey16-interlaced,grey,16,1,-", 1, 1, 0},
      {"greyalpha16-interlaced,greyalpha,16,1,-", 1, 1, 1},
  };
  std::vector<std::string> specs;
  for (const auto& c : cases) specs.push_back(c.spec);
  std::string said;
  ASSERT_TRUE(pngtable::Write(dir, specs, &said)) << said;
  for (const auto& c : cases) {
    const std::string path = dir + "/" + pngtable::Name(c.spec) + ".png";
    SCOPED_TRACE(path);
    outside::Raw rgba;
    ASSERT_TRUE(outside::ImageMagickRounded(path, "rgba", &rgba));
    // The samples served: the colours (grey is the red of ImageMagick's
    // RGB), then the alpha.
    outside::Raw expected = rgba;
    expected.channels = c.colours + c.extra;
    expected.bytes.clear();
    for (size_t i = 0; i < rgba.bytes.size(); i += 4) {
      for (UInt32 k = 0; k < c.colours; ++k) expected.bytes.push_back(rgba.bytes[i + k]);
      if (c.extra) expected.bytes.push_back(rgba.bytes[i + 3]);
    }
    ASSERT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(BoxShowing(path), 0, 0, 0, 0), 0);
    EXPECT_EQ(Tag(256), SInt32(expected.width));
    EXPECT_EQ(Tag(257), SInt32(expected.height));
    EXPECT_EQ(Tag(258), 8);
    EXPECT_EQ(Tag(262), c.photometric);
    EXPECT_EQ(Tag(277), SInt32(c.colours));
    EXPECT_EQ(Tag(338), c.extra ? 2 : -1);
    const outside::Raw served = Lines(expected.width, expected.height, c.colours, c.extra);
    EXPECT_EQ(Differences(served, expected, 0), 0u);
    EXPECT_EQ(QZSlotProc<qzslot::tiff5_readend>(tiff)(), 0);
  }
}

// A JPEG or PNG file that ends within its header is no picture the reader
// serves: 68, and nothing is left open.
TEST_F(DecodedPictureReader, DamagedFilesAreNotServed) {
  for (const char* name : {"placement.jpg", "placement.png"}) {
    SCOPED_TRACE(name);
    const std::string bytes = outside::ReadAll(TestPicture(name));
    const std::string path = dir + "/short-" + name;
    std::ofstream(path, std::ios::binary) << bytes.substr(0, 30);
    EXPECT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(BoxShowing(path), 0, 0, 0, 0), 68);
    EXPECT_EQ(Tag(256), -1);
  }
}

}  // namespace
}  // namespace picture_reader_decoded_test
