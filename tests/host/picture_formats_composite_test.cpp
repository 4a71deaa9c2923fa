// Pictures of every format in a box, end to end: zpagora has the module
// composite the example layouts of examples/formats (one picture box each,
// the picture at 100 %) at the picture's own resolution and in its own
// colour mode, and the composite holds the picture as an outside program
// decodes it: ImageMagick for Windows bitmaps, Scitex CT, PICT and TIFF,
// psd-tools for Photoshop documents, Ghostscript for EPS files.  A layered
// TIFF that the module wrote is placed and composited the same way.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "common/TableRows.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace picture_formats_composite {
namespace {

std::string Example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/formats/" + name; }

// The mean difference of the picture from the composite with the picture's
// top-left pixel at (ox, oy), over the whole picture.
double MeanDifference(const outside::Raw& picture, const outside::Raw& composite, UInt32 ox, UInt32 oy) {
  if (ox + picture.width > composite.width || oy + picture.height > composite.height) return 1e9;
  double sum = 0;
  for (UInt32 y = 0; y < picture.height; ++y)
    for (UInt32 x = 0; x < picture.width; ++x) {
      const UInt8* a = picture.At(x, y);
      const UInt8* b = composite.At(ox + x, oy + y);
      for (UInt32 c = 0; c < picture.channels; ++c) sum += std::abs(int(a[c]) - int(b[c]));
    }
  return sum / (double(picture.width) * picture.height * picture.channels);
}

// The largest difference of one sample at that place.
int LargestDifference(const outside::Raw& picture, const outside::Raw& composite, UInt32 ox, UInt32 oy) {
  int largest = 0;
  for (UInt32 y = 0; y < picture.height; ++y)
    for (UInt32 x = 0; x < picture.width; ++x)
      for (UInt32 c = 0; c < picture.channels; ++c)
        largest = std::max(largest, std::abs(int(picture.At(x, y)[c]) - int(composite.At(ox + x, oy + y)[c])));
  return largest;
}

class PictureFormatsComposite : public ::testing::Test {
protected:
  // Runs zpagora composite over the layout; answers its exit status.
  int Composite(const std::string& layout, const std::string& arguments, std::string* output) {
    return hosttest::RunComposite(layout, arguments, output);
  }

  // Composites box 1 of the layout at `dpi` in `mode` ("rgb", "cmyk" or
  // "grey") and finds the picture in it: the place of the least mean
  // difference, within 20 points of the canvas's corner.  Expects that
  // difference, and the largest one there, within the tolerances.
  void PictureIsInTheComposite(const std::string& layout, const outside::Raw& picture, int dpi, const std::string& mode,
                               double meanTolerance, int largestTolerance) {
    SCOPED_TRACE(layout);
    const std::string tif = folder.Path() + "/composite.tif";
    std::string log;
    ASSERT_EQ(Composite(layout, "--boxes 1 --dpi " + std::to_string(dpi) + " --mode " + mode +
                                    " --type TIFF --out " + outside::Quote(tif),
                        &log),
              0)
        << log;
    outside::Raw composite;
    ASSERT_TRUE(outside::ImageMagick(tif, mode == "grey" ? "gray" : mode, &composite));
    ASSERT_EQ(composite.channels, picture.channels);
    double best = 1e9;
    UInt32 bx = 0, by = 0;
    const UInt32 reach = UInt32(20 * dpi / 72);
    for (UInt32 oy = 0; oy <= reach; ++oy)
      for (UInt32 ox = 0; ox <= reach; ++ox) {
        const double d = MeanDifference(picture, composite, ox, oy);
        if (d < best) {
          best = d;
          bx = ox;
          by = oy;
        }
      }
    EXPECT_LE(best, meanTolerance) << "composite " << composite.width << " x " << composite.height;
    if (best < 1e9) {
      EXPECT_LE(LargestDifference(picture, composite, bx, by), largestTolerance) << "at (" << bx << ", " << by << ")";
    }
  }

  void AsImageMagickReadsIt(const std::string& layout, const std::string& picture, int dpi, const std::string& mode) {
    KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagick(picture, mode == "grey" ? "gray" : mode, &expected));
    PictureIsInTheComposite(layout, expected, dpi, mode, kMean, kLargest);
  }

  void AsPsdToolsReadsIt(const std::string& layout, const std::string& picture, int dpi, const std::string& mode) {
    KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "psd-tools");
    KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
    std::string pilMode;
    outside::Raw expected;
    ASSERT_TRUE(outside::PsdTools(picture, &pilMode, &expected));
    PictureIsInTheComposite(layout, expected, dpi, mode, kMean, kLargest);
  }

  void AsGhostscriptDrawsIt(const std::string& layout, const std::string& picture, int dpi, const std::string& mode) {
    KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
    KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
    // A grey picture is judged by its RGB rendering (whose three samples are
    // equal): Ghostscript's grey device rounds some levels one apart.
    outside::Raw expected;
    ASSERT_TRUE(outside::Ghostscript(picture, mode == "cmyk" ? "pamcmyk32" : "ppmraw", dpi, &expected));
    if (mode == "grey") {
      outside::Raw grey = expected;
      grey.channels = 1;
      grey.bytes.clear();
      for (size_t i = 0; i < expected.bytes.size(); i += 3) grey.bytes.push_back(expected.bytes[i]);
      expected = grey;
    }
    PictureIsInTheComposite(layout, expected, dpi, mode, kMean, kLargest);
  }

  // Composites box 1 of the layout at `dpi` in RGB against zpagora's
  // drawing of the box at that resolution, as the page shows it.
  void AsThePageDrawsIt(const std::string& layout, int dpi, double meanTolerance, int largestTolerance) {
    KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
    const std::string drawn = layout + ".png";
    int status = 0;
    const std::string log = testsupport::RunCapture("ASAN_OPTIONS=detect_leaks=0 '" + std::string(ZPAGORA_EXE) +
                                                        "' render " + outside::Quote(layout) + " --box 1 --dpi " +
                                                        std::to_string(dpi) + " --out " + outside::Quote(drawn) +
                                                        " 2>&1",
                                                    &status);
    ASSERT_EQ(status, 0) << log;
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagick(drawn, "rgb", &expected));
    PictureIsInTheComposite(layout, expected, dpi, "rgb", meanTolerance, largestTolerance);
  }

  // The composite holds the picture's samples: the module reads them as
  // they are and, in the picture's own mode, converts nothing.
  static constexpr double kMean = 0.5;
  static constexpr int kLargest = 2;

  hosttest::TempFolder folder;
};

TEST_F(PictureFormatsComposite, WindowsBitmaps) {
  AsImageMagickReadsIt(Example("bmp-rgb.json"), Example("rgb.bmp"), 144, "rgb");
}

// An 8-bit run-length bitmap with a colour table: the composite shows the
// table's colours, not the indexes as grey levels.
TEST_F(PictureFormatsComposite, IndexedWindowsBitmap) {
  AsImageMagickReadsIt(Example("bmp-indexed.json"), Example("indexed.bmp"), 72, "rgb");
}

TEST_F(PictureFormatsComposite, ScitexCT) {
  AsImageMagickReadsIt(Example("sct-cmyk.json"), Example("cmyk.sct"), 144, "cmyk");
  AsImageMagickReadsIt(Example("sct-grey.json"), Example("grey.sct"), 72, "grey");
  AsImageMagickReadsIt(Example("sct-rgb.json"), Example("rgb.sct"), 72, "rgb");
}

TEST_F(PictureFormatsComposite, PhotoshopDocuments) {
  AsPsdToolsReadsIt(Example("psd-rgb.json"), Example("rgb.psd"), 144, "rgb");
  AsPsdToolsReadsIt(Example("psd-cmyk.json"), Example("cmyk.psd"), 72, "cmyk");
  AsPsdToolsReadsIt(Example("psd-grey.json"), Example("grey.psd"), 72, "grey");
}

TEST_F(PictureFormatsComposite, PICT) {
  AsImageMagickReadsIt(Example("pict-rgb.json"), Example("rgb.pict"), 72, "rgb");
  AsImageMagickReadsIt(Example("pict-indexed.json"), Example("indexed.pict"), 72, "rgb");
}

TEST_F(PictureFormatsComposite, RasterEPS) {
  AsGhostscriptDrawsIt(Example("eps-rgb.json"), Example("rgb.eps"), 144, "rgb");
  AsGhostscriptDrawsIt(Example("eps-cmyk.json"), Example("cmyk.eps"), 72, "cmyk");
  AsGhostscriptDrawsIt(Example("eps-grey.json"), Example("grey.eps"), 72, "grey");
}

// A raster EPS of 240 x 160 pixels in a box of 120 x 80 points (144 dpi),
// its data following the "%ImageData" cue without a "%%BeginBinary"
// comment, `channels` of them (3 RGB, 4 CMYK inks) in hex (encoding 2) or
// binary (1) data, the lines ended by `lineEnd`.  The samples change in
// sharp steps, which a soft or shifted rendering cannot match.
std::string EPSWithoutBeginBinary(int channels, int encoding, const std::string& lineEnd) {
  const std::string& e = lineEnd;
  const std::string read = encoding == 2 ? "readhexstring" : "readstring";
  std::string t = "%!PS-Adobe-3.0 EPSF-3.0" + e + "%%Creator: Adobe Photoshop Version 7.0" + e +
                  "%%BoundingBox: 0 0 120 80" + e + "%%EndComments" + e + "%ImageData: 240 160 8 " +
                  std::to_string(channels == 4 ? 4 : 3) + " 0 240 " + std::to_string(encoding) + " \"beginimage\"" + e;
  std::string sources;
  for (int c = 0; c < channels; ++c) {
    t += "/row" + std::to_string(c) + " 240 string def" + e;
    sources += "{currentfile row" + std::to_string(c) + " " + read + " pop} ";
  }
  t += "/beginimage { 120 80 scale 240 160 8 [240 0 0 -160 0 160] " + sources + "true " + std::to_string(channels) +
       " colorimage } bind def" + e + "beginimage" + e;
  static const char* digits = "0123456789ABCDEF";
  for (int y = 0; y < 160; ++y)
    for (int c = 0; c < channels; ++c) {
      for (int x = 0; x < 240; ++x) {
        const int v = ((x / 12) * 53 + (y / 10) * 97 + c * 71 + ((x / 4 + y / 4) % 2) * 90) & 0xFF;
        if (encoding == 2) {
          t += digits[v >> 4];
          t += digits[v & 15];
        } else {
          t += char(v);
        }
      }
      if (encoding == 2) t += e;
    }
  return t + e + "showpage" + e;
}

// The module reads such data where the cue's label line says they begin,
// at the picture's own resolution, as Ghostscript draws the file.
TEST_F(PictureFormatsComposite, RasterEPSWithoutABeginBinaryComment) {
  const struct {
    const char* name;
    int channels;
    int encoding;
    const char* lineEnd;
  } cases[] = {{"hex.eps", 3, 2, "\n"}, {"binary.eps", 3, 1, "\n"}, {"cmyk-hex-crlf.eps", 4, 2, "\r\n"},
               {"cmyk-binary-cr.eps", 4, 1, "\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string eps = folder.Path() + "/" + c.name;
    const std::string text = EPSWithoutBeginBinary(c.channels, c.encoding, c.lineEnd);
    ASSERT_EQ(text.find("%%BeginBinary"), std::string::npos);
    {
      std::ofstream(eps, std::ios::binary) << text;
    }
    hostapp::Document d = hostapp::ReadDocument(Example(c.channels == 4 ? "eps-cmyk.json" : "eps-rgb.json"));
    hostapp::Item* item = d.FindItem(1);
    ASSERT_NE(item, nullptr);
    item->bounds = hostapp::RectD{20, 20, 100, 140};
    item->picture.file = eps;
    const std::string layout = folder.Path() + "/" + c.name + ".json";
    hostapp::WriteDocument(d, layout);
    AsGhostscriptDrawsIt(layout, eps, 144, c.channels == 4 ? "cmyk" : "rgb");
  }
}

TEST_F(PictureFormatsComposite, LayeredTIFF) {
  // The module's layered TIFF of the RGB Scitex CT's layout at 72 dpi,
  // placed in a box of its own and composited again: the picture is the
  // file's composite image as ImageMagick reads it.
  const std::string layered = folder.Path() + "/layered.tif";
  std::string log;
  ASSERT_EQ(Composite(Example("sct-rgb.json"),
                      "--boxes 1 --dpi 72 --mode rgb --type TIF2 --out " + outside::Quote(layered), &log),
            0)
      << log;
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "ImageMagick");
  const std::string frames = testsupport::RunCapture("identify -format '%w %h %x %U\\n' " + outside::Quote(layered));
  UInt32 w = 0, h = 0;
  double resolution = 0;
  char unit[64] = {0};
  ASSERT_EQ(std::sscanf(frames.c_str(), "%u %u %lf %63s", &w, &h, &resolution, unit), 4) << frames;
  ASSERT_GE(std::count(frames.begin(), frames.end(), '\n'), 2) << "a composite and a layer: " << frames;
  ASSERT_STREQ(unit, "PixelsPerInch");
  ASSERT_DOUBLE_EQ(resolution, 72);
  // The layout of the Scitex CT's example with the layered TIFF in its
  // box, the box the file's size in points.
  hostapp::Document d = hostapp::ReadDocument(Example("sct-rgb.json"));
  hostapp::Item* item = d.FindItem(1);
  ASSERT_NE(item, nullptr);
  item->bounds = hostapp::RectD{20, 20, 20.0 + h, 20.0 + w};
  item->picture.file = layered;
  const std::string layout = folder.Path() + "/layered.json";
  hostapp::WriteDocument(d, layout);
  AsImageMagickReadsIt(layout, layered, 72, "rgb");
}

// TIFF pictures of forms beside the usual ones, each made by ImageMagick
// from the RGB bitmap and composited in its own mode at its own
// resolution: 16-bit inks (in one plane and in four), 32-bit and
// floating-point samples, which the module leaves to the host's drawing at
// the composite's resolution, and resolutions stated in centimetres, which
// size the picture as the host's page does (in inches, not 2.54 times
// larger).
TEST_F(PictureFormatsComposite, TIFFOfEveryForm) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  // A resolution in centimetres near a whole number of pixels an inch
  // (56.6929 a centimetre is 143.99997 dpi) is taken as that number, as the
  // page takes it: the picture is not resampled.  Lab pictures, which the colour engine does not convert, are
  // drawn by the host; its reading of Lab differs from ImageMagick's by up
  // to 5 levels on average.
  const struct {
    const char* name;
    const char* options;
    const char* mode;
    double mean;
    int largest;
  } forms[] = {
      {"inks16.tif", "-colorspace cmyk -depth 16 -density 144 -units PixelsPerInch", "cmyk", kMean, kLargest},
      {"inks16-planes.tif", "-colorspace cmyk -depth 16 -interlace plane -density 144 -units PixelsPerInch", "cmyk",
       kMean, kLargest},
      {"whole32.tif", "-depth 32 -density 144 -units PixelsPerInch", "rgb", kMean, kLargest},
      {"float32.tif", "-define quantum:format=floating-point -depth 32 -compress zip -density 144 -units PixelsPerInch",
       "rgb", kMean, kLargest},
      {"centimetres.tif", "-density 56.6929 -units PixelsPerCentimeter", "rgb", kMean, kLargest},
      {"inks-centimetres.tif", "-colorspace cmyk -density 56.6929 -units PixelsPerCentimeter", "cmyk", kMean,
       kLargest},
      {"lab.tif", "-colorspace Lab -density 144 -units PixelsPerInch", "rgb", 5, 45},
      {"lab16.tif", "-colorspace Lab -depth 16 -density 144 -units PixelsPerInch", "rgb", 5, 45},
  };
  // Each form is judged by itself: a failure or an exception ends its row
  // alone.
  for (const auto& f : forms) testsupport::JudgeRow(f.name, [&] {
    const std::string tif = folder.Path() + "/" + f.name;
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " " + f.options + " " +
                                outside::Quote(tif),
                            &status);
    ASSERT_EQ(status, 0);
    hostapp::Document d = hostapp::ReadDocument(Example("bmp-rgb.json"));
    hostapp::Item* item = d.FindItem(1);
    ASSERT_NE(item, nullptr);
    item->picture.file = tif;
    const std::string layout = folder.Path() + "/" + f.name + ".json";
    hostapp::WriteDocument(d, layout);
    outside::Raw expected;
    ASSERT_TRUE(outside::ImageMagick(tif, f.mode, &expected));
    PictureIsInTheComposite(layout, expected, 144, f.mode, f.mean, f.largest);
  });
}

// The picture at `path`, `width` x `height` pixels, resampled by numpy with
// the Mitchell cubic as the image engine weighs it
// (tests/hostapp/mitchell_reference.py) to `width` x `height` * `down`
// pixels (each row shown `down` pixels high), as RGB over white.
bool MitchellRows(const std::string& path, UInt32 width, UInt32 height, double down, const std::string& folder,
                  outside::Raw* out) {
  const std::string raw = folder + "/reference.raw";
  const UInt32 h = UInt32(std::lround(height * down));
  int status = 0;
  const std::string log = testsupport::RunCapture(
      testsupport::SystemPython() + " " +
          testsupport::ShellQuote(std::string(EXAMPLES_DIR) + "/../tests/hostapp/mitchell_reference.py") +
          " aligned " + testsupport::ShellQuote(path) + " " + testsupport::ShellQuote(raw) + " " +
          std::to_string(width) + " " + std::to_string(h) + " 0 1 0 " + std::to_string(down) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << log;
  std::ifstream in(raw, std::ios::binary);
  std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (status != 0 || bytes.size() != size_t(width) * h * 4) return false;
  out->width = width;
  out->height = h;
  out->channels = 3;
  out->bytes.clear();
  for (size_t i = 0; i < bytes.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      out->bytes.push_back(UInt8(std::lround(bytes[i + c] + 255.0 * (1.0 - bytes[i + 3] / 255.0))));
  return true;
}

// Pictures whose pixels are not as high as they are wide (RGB TIFF and
// Windows bitmap at 144 x 72 dpi, a one-bit fax of a black bar at 204 x 98
// dpi), each in a box of its size, are composited at 144 dpi as their
// pixels make square pixels at that resolution: the picture smoothly, each
// row resampled to two by numpy's Mitchell cubic (as the engine weighs it;
// the host draws the picture so), the fax's line art with hard edges, each
// row and column taken whole (ImageMagick's point filter; the module
// stretches line art's rows so).  (Read at their horizontal resolution
// alone, their rows came out too low or too high.)
TEST_F(PictureFormatsComposite, PixelsNotAsHighAsTheyAreWide) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3 with numpy and PIL");
  const struct {
    const char* name;
    std::string source;
    const char* options;
    const char* filter;  // ImageMagick's, or "" for the cubic's rows
    hostapp::RectD box;
  } forms[] = {
      {"tall-pixels.tif", outside::Quote(Example("rgb.bmp")), "-density 144x72 -units PixelsPerInch", "",
       hostapp::RectD{20, 20, 60, 50}},
      {"tall-pixels.bmp", outside::Quote(Example("rgb.bmp")), "-density 144x72 -units PixelsPerInch", "",
       hostapp::RectD{20, 20, 60, 50}},
      {"fax.tif", "-size 60x40 xc:white -fill black -draw 'rectangle 10,5 49,34'",
       "-monochrome -compress fax -density 204x98 -units PixelsPerInch", "point",
       hostapp::RectD{20, 20, 20 + 40 * 72.0 / 98, 20 + 60 * 72.0 / 204}},
  };
  for (const auto& f : forms) testsupport::JudgeRow(f.name, [&] {
    const std::string tif = folder.Path() + "/" + f.name;
    int status = 0;
    testsupport::RunCapture("convert " + f.source + " " + f.options + " " + outside::Quote(tif), &status);
    ASSERT_EQ(status, 0);
    hostapp::Document d = hostapp::ReadDocument(Example("bmp-rgb.json"));
    d.FindItem(1)->bounds = f.box;
    d.FindItem(1)->picture.file = tif;
    const std::string layout = folder.Path() + "/" + f.name + ".json";
    hostapp::WriteDocument(d, layout);
    outside::Raw expected;
    if (*f.filter == '\0') {
      outside::Raw picture;
      ASSERT_TRUE(outside::ImageMagick(tif, "rgb", &picture));
      ASSERT_TRUE(MitchellRows(tif, picture.width, picture.height, 2.0, folder.Path(), &expected));
    } else {
      const std::string square = folder.Path() + "/" + f.name + "-square.png";
      // Its resolution in inches first: ImageMagick resamples in the file's
      // own unit, and a Windows bitmap states pixels a metre.
      testsupport::RunCapture("convert " + outside::Quote(tif) + " -units PixelsPerInch -filter " + f.filter +
                                  " -resample 144 " + outside::Quote(square),
                              &status);
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(outside::ImageMagick(square, "rgb", &expected));
    }
    PictureIsInTheComposite(layout, expected, 144, "rgb", kMean, kLargest);
  });
}

// A TIFF's resolution in centimetres, or without an absolute unit, sizes
// the picture in the composite as the host's page sizes it: composited at
// the resolution the page takes it at, the composite holds the box as
// zpagora draws it, to the pixel.  56.6929 and 28.3465 a centimetre are
// 144 and 72 dpi to within 0.0002; a resolution without a unit gives only
// the pixels' aspect, and the picture is taken at 72 dpi whatever its
// number.  (Sized by another rule, the picture is resampled against the
// page, or drawn larger or smaller than its box.)
TEST_F(PictureFormatsComposite, TIFFResolutionsSizeThePictureAsThePageDoes) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffset"), "libtiff's tiffset");
  const struct {
    const char* name;
    const char* options;
    bool noUnit;  // ResolutionUnit made 1 (ImageMagick writes none such)
    int dpi;
    hostapp::RectD box;
  } forms[] = {
      {"cm144.tif", "-density 56.6929 -units PixelsPerCentimeter", false, 144, hostapp::RectD{20, 20, 40, 50}},
      {"cm72.tif", "-density 28.3465 -units PixelsPerCentimeter", false, 72, hostapp::RectD{20, 20, 60, 80}},
      {"grey-cm144.tif", "-colorspace gray -density 56.6929 -units PixelsPerCentimeter", false, 144,
       hostapp::RectD{20, 20, 40, 50}},
      {"no-unit-300.tif", "-density 300 -units PixelsPerInch", true, 72, hostapp::RectD{20, 20, 60, 80}},
      {"no-unit-144.tif", "-density 144 -units PixelsPerInch", true, 72, hostapp::RectD{20, 20, 60, 80}},
  };
  for (const auto& f : forms) testsupport::JudgeRow(f.name, [&] {
    const std::string tif = folder.Path() + "/" + f.name;
    int status = 0;
    testsupport::RunCapture("convert " + outside::Quote(Example("rgb.bmp")) + " " + f.options + " " +
                                outside::Quote(tif),
                            &status);
    ASSERT_EQ(status, 0);
    if (f.noUnit) {
      testsupport::RunCapture("tiffset -s 296 1 " + outside::Quote(tif), &status);
      ASSERT_EQ(status, 0);
    }
    hostapp::Document d = hostapp::ReadDocument(Example("bmp-rgb.json"));
    d.FindItem(1)->bounds = f.box;
    d.FindItem(1)->picture.file = tif;
    const std::string layout = folder.Path() + "/" + f.name + ".json";
    hostapp::WriteDocument(d, layout);
    AsThePageDrawsIt(layout, f.dpi, kMean, kLargest);
  });
}

}  // namespace
}  // namespace picture_formats_composite
