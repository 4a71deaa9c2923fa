// The transparency of pictures as the page draws it, judged by outside
// programs: TIFFs with alpha in the forms libtiff's RGBA reader gets wrong
// (grey with alpha, 16 bits, tiles, alpha after another extra sample),
// composited over the box's background by PIL from the samples the test
// wrote; a Photoshop document whose composite holds its transparency, as
// psd-tools composites it (and as the picture reader serves it); a vector
// EPS over the box's background, as Ghostscript draws it with its coverage.

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OutsidePictures.h"
#include "TestDocs.h"
#include "TestTiffs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/PictureFile.h"
#include "hostapp/Render.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace picture_transparency_test {
using namespace hostapp;
using namespace testdocs;

namespace {

// The box background the pictures lie over: Sky Blue.
constexpr SInt16 kSkyBlue = 11;
constexpr UInt8 kSky[3] = {135, 206, 235};

Document WithSkyBlue() {
  Document d = Blank();
  d.colours.push_back(Colour{kSkyBlue, "Sky Blue", {UInt16(kSky[0] * 257), UInt16(kSky[1] * 257), UInt16(kSky[2] * 257)},
                             {30000, 12000, 0, 0}, false});
  return d;
}

// The page's drawing of `box` at 72 dpi as RGB samples.
outside::Raw PageRGB(const Document& d, SInt32 box, double scale = 1) {
  Renderer r(d);
  const PixelMap map = r.RenderItem(box, scale, RenderOptions{});
  outside::Raw out;
  out.width = UInt32(map.width);
  out.height = UInt32(map.height);
  out.channels = 3;
  for (SInt32 y = 0; y < map.height; ++y)
    for (SInt32 x = 0; x < map.width; ++x) {
      const UInt8* p = map.Pixel(x, y);
      out.bytes.insert(out.bytes.end(), {p[1], p[2], p[3]});
    }
  return out;
}

// The largest and the mean difference of two pictures' samples (256 when
// their sizes differ); the first sample that differs most is described.
struct Compared {
  int largest = 0;
  double mean = 0;
  std::string where;
};
Compared Compare(const outside::Raw& got, const outside::Raw& expected) {
  Compared c;
  if (got.width != expected.width || got.height != expected.height || got.channels != expected.channels ||
      got.bytes.size() != expected.bytes.size() || got.bytes.empty()) {
    c.largest = 256;
    c.where = "sizes differ: " + std::to_string(got.width) + "x" + std::to_string(got.height) + " against " +
              std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return c;
  }
  double sum = 0;
  for (size_t i = 0; i < got.bytes.size(); ++i) {
    const int d = std::abs(int(got.bytes[i]) - int(expected.bytes[i]));
    sum += d;
    if (d > c.largest) {
      c.largest = d;
      const size_t pixel = i / got.channels;
      c.where = "pixel (" + std::to_string(pixel % got.width) + ", " + std::to_string(pixel / got.width) + ") sample " +
                std::to_string(i % got.channels) + ": " + std::to_string(got.bytes[i]) + " against " +
                std::to_string(expected.bytes[i]);
    }
  }
  c.mean = sum / double(got.bytes.size());
  return c;
}

class PictureTransparency : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/picturetransparency-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

// ---- TIFF ----------------------------------------------------------------------------------

// The picture a TIFF written by testtiffs holds, as its file says it: RGBA,
// straight, 8 bits (16-bit samples rounded), its transparency the first
// extra sample marked as alpha, associated alpha divided out.
outside::Raw StraightPicture(const testtiffs::TiffSpec& t) {
  const bool grey = t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE;
  const UInt32 colours = grey ? 1 : 3;
  int alphaAt = -1;
  bool associated = false;
  for (size_t i = 0; i < t.extra.size(); ++i)
    if (t.extra[i] == EXTRASAMPLE_ASSOCALPHA || t.extra[i] == EXTRASAMPLE_UNASSALPHA) {
      alphaAt = int(colours + i);
      associated = t.extra[i] == EXTRASAMPLE_ASSOCALPHA;
      break;
    }
  const auto eight = [&](UInt32 x, UInt32 y, UInt32 s) {
    const UInt32 v = testtiffs::SampleAt(t, x, y, s);
    return t.bits == 16 ? (v * 255 + 32767) / 65535 : v;
  };
  outside::Raw out;
  out.width = t.width;
  out.height = t.height;
  out.channels = 4;
  for (UInt32 y = 0; y < t.height; ++y)
    for (UInt32 x = 0; x < t.width; ++x) {
      UInt32 c[3];
      for (UInt32 k = 0; k < 3; ++k) c[k] = eight(x, y, grey ? 0 : k);
      if (t.photometric == PHOTOMETRIC_MINISWHITE) c[0] = c[1] = c[2] = 255 - c[0];
      const UInt32 a = alphaAt >= 0 ? eight(x, y, UInt32(alphaAt)) : 255;
      if (associated && a != 0 && a != 255)
        for (UInt32& v : c) v = std::min<UInt32>(255, (v * 255 + a / 2) / a);
      out.bytes.insert(out.bytes.end(), {UInt8(c[0]), UInt8(c[1]), UInt8(c[2]), UInt8(a)});
    }
  return out;
}

// Grey and RGB TIFFs with transparency in a box with a Sky Blue
// background, at 72 dpi (a picture pixel to a page pixel): the page shows
// each picture as PIL's alpha compositing shows it over the background,
// within a level of rounding.
TEST_F(PictureTransparency, TIFFTransparencyIsDrawnAsTheFileSaysIt) {
  const std::string python = testsupport::SystemPython();
  KELVANE_REQUIRE_TOOL(!python.empty(), "the system's Python with PIL");
  using testtiffs::Spec;
  const auto with = [](testtiffs::TiffSpec t, std::vector<UInt16> extra) {
    t.extra = std::move(extra);
    return t;
  };
  const auto tiled = [](testtiffs::TiffSpec t) {
    t.tileWidth = 16;
    t.tileLength = 16;
    return t;
  };
  const auto planes = [](testtiffs::TiffSpec t) {
    t.planar = PLANARCONFIG_SEPARATE;
    t.compression = COMPRESSION_LZW;
    return t;
  };
  const UInt16 kUnassociated = EXTRASAMPLE_UNASSALPHA, kAssociated = EXTRASAMPLE_ASSOCALPHA,
               kUnspecified = EXTRASAMPLE_UNSPECIFIED;
  const struct {
    const char* name;
    testtiffs::TiffSpec spec;
  } cases[] = {
      {"8-bit grey, unassociated alpha", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated})},
      {"8-bit grey, associated alpha", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kAssociated})},
      {"8-bit grey white-is-zero, unassociated alpha", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISWHITE), {kUnassociated})},
      {"16-bit grey, unassociated alpha", with(Spec(23, 13, 16, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated})},
      {"16-bit grey, associated alpha", with(Spec(23, 13, 16, 2, PHOTOMETRIC_MINISBLACK), {kAssociated})},
      {"tiled 8-bit grey, unassociated alpha", tiled(with(Spec(37, 21, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated}))},
      {"tiled 16-bit grey, associated alpha", tiled(with(Spec(37, 21, 16, 2, PHOTOMETRIC_MINISBLACK), {kAssociated}))},
      {"grey, alpha in the second extra sample",
       with(Spec(23, 13, 8, 3, PHOTOMETRIC_MINISBLACK), {kUnspecified, kUnassociated})},
      {"RGB, alpha in the second extra sample", with(Spec(23, 13, 8, 5, PHOTOMETRIC_RGB), {kUnspecified, kAssociated})},
      {"tiled RGB, alpha in the second extra sample",
       tiled(with(Spec(37, 21, 8, 5, PHOTOMETRIC_RGB), {kUnspecified, kUnassociated}))},
      {"8-bit RGB, unassociated alpha", with(Spec(23, 13, 8, 4, PHOTOMETRIC_RGB), {kUnassociated})},
      {"16-bit RGB, associated alpha", with(Spec(23, 13, 16, 4, PHOTOMETRIC_RGB), {kAssociated})},
      {"grey with alpha in planes of LZW strips", planes(with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnassociated}))},
      // An extra sample of no given kind is a channel: opaque.
      {"grey with an extra sample of no kind", with(Spec(23, 13, 8, 2, PHOTOMETRIC_MINISBLACK), {kUnspecified})},
      {"RGB with two extra samples of no kind", with(Spec(23, 13, 16, 5, PHOTOMETRIC_RGB), {kUnspecified, kUnspecified})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".tif";
    ASSERT_TRUE(testtiffs::WriteTiff(file, c.spec));
    Document d = WithSkyBlue();
    Item box = Box(1, ItemKind::Picture, RectD{0, 0, double(c.spec.height), double(c.spec.width)},
                   Paint{kSkyBlue, 1.0});
    box.picture.file = file;
    d.AddItem(box, 1);
    outside::Raw expected;
    ASSERT_TRUE(outside::PillowOver(StraightPicture(c.spec), kSky[0], kSky[1], kSky[2], &expected));
    const Compared got = Compare(PageRGB(d, 1), expected);
    EXPECT_LE(got.largest, 1) << got.where << "; mean difference " << got.mean;
  }
}

// ---- Photoshop documents -------------------------------------------------------------------

void Put16(std::vector<UInt8>& b, UInt32 v) { b.insert(b.end(), {UInt8(v >> 8), UInt8(v)}); }
void Put32(std::vector<UInt8>& b, UInt32 v) { b.insert(b.end(), {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)}); }

// A Photoshop RGB document of one layer of straight RGBA `pixels`, laid out
// by hand as Photoshop writes one: a resolution resource of 72 dpi, the
// layer and mask section with the layer's four channels (transparency,
// red, green, blue) and the layer count `layerCount`, then the composite,
// raw, its colours blended with white by the transparency (each stored
// colour 255 - a (255 - c) / 255, rounded) and the transparency after them.
std::vector<UInt8> DocumentWithTransparency(UInt32 w, UInt32 h, const std::vector<UInt8>& rgba, SInt16 layerCount) {
  std::vector<UInt8> d = {'8', 'B', 'P', 'S'};
  Put16(d, 1);
  d.insert(d.end(), 6, 0);
  Put16(d, 4);  // channels
  Put32(d, h);
  Put32(d, w);
  Put16(d, 8);
  Put16(d, 3);  // RGB
  Put32(d, 0);  // no colour mode data
  std::vector<UInt8> resolution;
  Put32(resolution, 72u << 16);
  Put16(resolution, 1);
  Put16(resolution, 1);
  Put32(resolution, 72u << 16);
  Put16(resolution, 1);
  Put16(resolution, 1);
  std::vector<UInt8> block = {'8', 'B', 'I', 'M'};
  Put16(block, 1005);
  Put16(block, 0);  // empty name
  Put32(block, UInt32(resolution.size()));
  block.insert(block.end(), resolution.begin(), resolution.end());
  Put32(d, UInt32(block.size()));
  d.insert(d.end(), block.begin(), block.end());
  // The layer: its record, then its channels' data (raw).
  const size_t pixels = size_t(w) * h;
  const SInt16 ids[4] = {-1, 0, 1, 2};
  const int samples[4] = {3, 0, 1, 2};
  std::vector<UInt8> info;
  Put16(info, UInt16(layerCount));
  Put32(info, 0);
  Put32(info, 0);
  Put32(info, h);
  Put32(info, w);
  Put16(info, 4);
  for (SInt16 id : ids) {
    Put16(info, UInt16(id));
    Put32(info, UInt32(2 + pixels));
  }
  info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
  const std::vector<UInt8> extra = {0, 0, 0, 0, 0, 0, 0, 0, 5, 'L', 'a', 'y', 'e', 'r', 0, 0};
  Put32(info, UInt32(extra.size()));
  info.insert(info.end(), extra.begin(), extra.end());
  for (int s : samples) {
    Put16(info, 0);
    for (size_t i = 0; i < pixels; ++i) info.push_back(rgba[i * 4 + size_t(s)]);
  }
  if (info.size() % 2 != 0) info.push_back(0);
  std::vector<UInt8> section;
  Put32(section, UInt32(info.size()));
  section.insert(section.end(), info.begin(), info.end());
  Put32(section, 0);  // no global mask
  Put32(d, UInt32(section.size()));
  d.insert(d.end(), section.begin(), section.end());
  // The composite.
  Put16(d, 0);
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < pixels; ++i) {
      const UInt32 a = rgba[i * 4 + 3];
      d.push_back(layerCount < 0 ? UInt8(255 - (a * (255 - rgba[i * 4 + size_t(c)]) + 127) / 255)
                                 : rgba[i * 4 + size_t(c)]);
    }
  for (size_t i = 0; i < pixels; ++i) d.push_back(rgba[i * 4 + 3]);
  return d;
}

// A picture of straight RGBA: clear, partly clear and opaque pixels, their
// colours changing across the picture.
std::vector<UInt8> LogoPixels(UInt32 w, UInt32 h) {
  std::vector<UInt8> rgba;
  for (UInt32 y = 0; y < h; ++y)
    for (UInt32 x = 0; x < w; ++x) {
      const UInt8 a = x < 2 ? 0 : x >= w - 3 ? 255 : UInt8(std::min<UInt32>(255, 23 * (x - 1) + 9 * y));
      rgba.insert(rgba.end(), {UInt8(40 + 17 * x), UInt8(220 - 13 * y), UInt8((x * y * 29) & 255), a});
    }
  return rgba;
}

// A Photoshop document whose layer count is negative: its composite's
// first alpha channel is the merged transparency.  The page shows it over
// the box's Sky Blue as PIL composites psd-tools' composite (which takes
// the colours out of their blend with white); the picture reader serves it
// as RGB with an unassociated alpha sample, psd-tools' samples.  With a
// positive layer count the alpha channel is a channel of the document and
// the picture is opaque, its colours as stored.
TEST_F(PictureTransparency, APhotoshopDocumentsMergedTransparencyIsItsAlpha) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "psd-tools");
  const UInt32 w = 14, h = 9;
  const std::vector<UInt8> pixels = LogoPixels(w, h);
  for (const SInt16 layerCount : {SInt16(-1), SInt16(1)}) {
    SCOPED_TRACE("layer count " + std::to_string(layerCount));
    const std::string file = dir + "/logo" + std::to_string(layerCount) + ".psd";
    const std::vector<UInt8> bytes = DocumentWithTransparency(w, h, pixels, layerCount);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    outside::Raw picture;
    if (layerCount < 0) {
      std::string mode;
      ASSERT_TRUE(outside::PsdTools(file, &mode, &picture));
      ASSERT_EQ(mode, "RGBA");
    } else {
      picture.width = w;
      picture.height = h;
      picture.channels = 4;
      picture.bytes = pixels;
      for (size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = 255;
    }
    outside::Raw expected;
    ASSERT_TRUE(outside::PillowOver(picture, kSky[0], kSky[1], kSky[2], &expected));

    // The page.
    QZHost host;
    Document d = WithSkyBlue();
    Item box = Box(1, ItemKind::Picture, RectD{0, 0, double(h), double(w)}, Paint{kSkyBlue, 1.0});
    box.picture.file = file;
    d.AddItem(box, 1);
    const Compared page = Compare(PageRGB(d, 1), expected);
    EXPECT_LE(page.largest, 1) << page.where << "; mean difference " << page.mean;

    // The picture reader.
    const SInt16 doc = host.AddDocument(std::move(d));
    (void)doc;
    qzsetuprec setup = host.SetupRecord();
    const QZGroupInfo& info = QZGetGroupInfo(QZGroup::tiff);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle tiff = nullptr;
    ASSERT_EQ(setup.requestgroup(info.tag(), &tiff, list.data(), SInt32(list.size())), 0);
    ASSERT_EQ(QZSlotProc<qzslot::tiff1_info>(tiff)(1, 0, 0, 0, 0), 0);
    UInt8 isHandle = 0;
    QZTIFFTagValue extra{0, nullptr};
    const SInt32 hasExtra = QZSlotProc<qzslot::tiff2_tag>(tiff)(TIFFTAG_EXTRASAMPLES, &isHandle, &extra);
    const UInt32 extraCount = layerCount < 0 ? 1 : 0;
    if (layerCount < 0) {
      ASSERT_EQ(hasExtra, 1);
      ASSERT_NE(extra.handle, nullptr);
      EXPECT_EQ(GetHandleSize(extra.handle), Size(sizeof(SInt32)));
      EXPECT_EQ(reinterpret_cast<SInt32*>(*extra.handle)[0], EXTRASAMPLE_UNASSALPHA);
      DisposeHandle(extra.handle);
    } else {
      EXPECT_EQ(hasExtra, 0);
    }
    s_tiffreadreq request;
    std::memset(&request, 0, sizeof request);
    request.width = SInt32(w);
    request.height = SInt32(h);
    request.bitspersample = 8;
    request.samplesperpixel = 3;
    request.extrasamples = UInt8(extraCount);
    request.residualsize = SInt32(w * 4 * h);
    ASSERT_EQ(QZSlotProc<qzslot::tiff3_readbegin>(tiff)(&request), 0);
    outside::Raw served;
    served.width = w;
    served.height = h;
    served.channels = 3 + extraCount;
    for (int guard = 0; guard < 100; ++guard) {
      s_tiffreadbuf lines;
      std::memset(&lines, 0, sizeof lines);
      ASSERT_EQ(QZSlotProc<qzslot::tiff4_read>(tiff)(&lines), 0);
      if (lines.scanlines == 0) break;
      const UInt8* p = reinterpret_cast<const UInt8*>(*lines.pixhndl);
      served.bytes.insert(served.bytes.end(), p, p + size_t(lines.scanlines) * w * served.channels);
    }
    QZSlotProc<qzslot::tiff5_readend>(tiff)();
    outside::Raw stored = picture;
    if (layerCount > 0) {
      stored.channels = 3;
      stored.bytes.clear();
      for (size_t i = 0; i < picture.bytes.size(); i += 4)
        stored.bytes.insert(stored.bytes.end(), picture.bytes.begin() + ptrdiff_t(i), picture.bytes.begin() + ptrdiff_t(i + 3));
    }
    const Compared reader = Compare(served, stored);
    EXPECT_LE(reader.largest, 1) << reader.where;
  }
}

// ---- EPS -----------------------------------------------------------------------------------

// A vector EPS: shapes, white painted inside one, nothing painted around.
const char* const kVectorEPS =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n%%EndComments\n"
    "0.12 0.30 0.75 setrgbcolor newpath 4 3 moveto 56 3 lineto 30 38 lineto closepath fill\n"
    "1 1 1 setrgbcolor 20 9 20 8 rectfill\n"
    "0.9 0.35 0.1 setrgbcolor newpath 50 31 6 0 360 arc fill\n"
    "0 0 0 setrgbcolor 2 setlinewidth newpath 3 35 moveto 15 25 lineto stroke\n"
    "showpage\n%%EOF\n";

// A vector EPS in a box with a Sky Blue background shows the background
// where it paints nothing and its own paint, white included, elsewhere: as
// PIL composites Ghostscript's drawing with its coverage over the
// background, at 72 and at 144 dpi.
TEST_F(PictureTransparency, AVectorEPSLeavesWhatItDoesNotPaintClear) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "the system's Python with PIL");
  const std::string file = dir + "/logo.eps";
  std::ofstream(file) << kVectorEPS;
  Document d = WithSkyBlue();
  Item box = Box(1, ItemKind::Picture, RectD{0, 0, 40, 60}, Paint{kSkyBlue, 1.0});
  box.picture.file = file;
  d.AddItem(box, 1);
  for (const double dpi : {72.0, 144.0}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    outside::Raw drawn;
    ASSERT_TRUE(outside::GhostscriptWithCoverage(file, dpi, &drawn));
    size_t clear = 0, white = 0;
    for (size_t i = 0; i < drawn.bytes.size(); i += 4) {
      clear += drawn.bytes[i + 3] == 0;
      white += drawn.bytes[i + 3] == 255 && drawn.bytes[i] == 255 && drawn.bytes[i + 1] == 255 && drawn.bytes[i + 2] == 255;
    }
    ASSERT_GT(clear, 0u);
    ASSERT_GT(white, 0u);
    outside::Raw expected;
    ASSERT_TRUE(outside::PillowOver(drawn, kSky[0], kSky[1], kSky[2], &expected));
    const Compared page = Compare(PageRGB(d, 1, dpi / 72), expected);
    EXPECT_LE(page.largest, 1) << page.where << "; mean difference " << page.mean;
  }
}

}  // namespace
}  // namespace picture_transparency_test
