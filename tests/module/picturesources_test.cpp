// The picture sources of a picture box on the main road: untyped files typed
// by their name's suffix, a grey picture shown negative, an RGB picture in
// a CMYK image, the line-art test, the picture's shape and the fallback of a
// large picture region.  Pictures are small TIFFs written with libtiff whose
// samples the tests know; expectations are worked out by hand from the
// rules of the picture sources.  EPS pictures the EPS reader does not read,
// drawn by the host, are judged against Ghostscript's drawing of the file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "../hostapp/OutsidePictures.h"
#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "PageEngineFixture.h"
#include "RasterEPSForms.h"
#include "eps/CPSEPSFImageFile.h"
#include "host/ZVGShape.h"
#include "imagefiles/CPictFile.h"
#include "imagefiles/CScitexImageFile.h"
#include "module/pageitems/IPicturePageItem.h"
#include "photoshop/CTIFFImageFile.h"
#include "toolbox/Files.h"
#include "toolbox/Quickdraw.h"

namespace moduletest {
namespace {

class PictureSources : public PageEngineTest {
protected:
  std::string File(const std::string& name) const { return folder.Path() + "/" + name; }
  // A file of some bytes, with a Finder type when one is given.
  CFileSpec Write(const std::string& name, UInt32 type) {
    std::ofstream(File(name), std::ios::binary) << "some bytes";
    FSSpec spec;
    tbfiles::PathToSpec(File(name), &spec);
    CFileSpec file(spec);
    if (type != 0) file.SetFileType(type);
    return file;
  }
  // The poster's picture box showing a TIFF of the test's, 9 x 7 pixels at
  // 72 dpi, over a white background, in black at full strength.
  void ShowTiff(const testtiffs::TiffSpec& spec, UInt8 imageKind) {
    ASSERT_TRUE(testtiffs::WriteTiff(File("picture.tif"), spec));
    Item& box = ItemOf(kPosterPicture);
    box.picture.file = File("picture.tif");
    box.picture.imageKind = imageKind;
    box.picture.paint = Paint{kColorBlack, 1.0};
    box.picture.scaleX = box.picture.scaleY = 1.0;
    box.picture.angle = box.picture.skew = 0;
    box.background = Paint{kColorWhite, 1.0};
  }
  static testtiffs::TiffSpec Grey() {
    testtiffs::TiffSpec t;
    t.samples = 1;
    t.photometric = PHOTOMETRIC_MINISBLACK;
    t.xres = t.yres = 72;
    return t;
  }
  // The picture of the poster's picture box, read at full resolution (the
  // host's picture reader) by an engine of the mode.
  std::unique_ptr<CImageEngine> Picture(PixelMode mode) {
    auto e = MakeEngine(72, mode);
    e->SetPreviewMode(false);
    bool real = false;
    std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real));
    EXPECT_TRUE(real);
    return image;
  }

  hosttest::TempFolder folder;
};

TEST_F(PictureSources, UntypedFilesAreTypedByTheirNamesSuffix) {
  struct Case {
    const char* name;
    UInt32 type;
    const char* reader;  // "tiff", "scitex", "pict" or "" for none
  };
  const Case cases[] = {
      {"a.tif", 0, "tiff"},        {"B.TIF", 0, "tiff"},    {"c.sct", 0, "scitex"},
      {"d.SCT", 0, "scitex"},      {"e.xyz", 0, ""},        {"f", 0, ""},
      // A type the file has wins over its suffix.
      {"g.sct", 'TIFF', "tiff"},   {"h.tif", '..CT', "scitex"}, {"i.tif", 'PICT', "pict"},
      {"j.tif", 'ZZZZ', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CImageFile> file(CPageItemImageEngine::GetImageFileObject(Write(c.name, c.type)));
    const std::string reader = c.reader;
    EXPECT_EQ(file != nullptr, !reader.empty());
    EXPECT_EQ(dynamic_cast<CTIFFImageFile*>(file.get()) != nullptr, reader == "tiff");
    EXPECT_EQ(dynamic_cast<CScitexCTImageFile*>(file.get()) != nullptr, reader == "scitex");
    EXPECT_EQ(dynamic_cast<CPictFile*>(file.get()) != nullptr, reader == "pict");
  }
}

// A grey picture in black on white shows its own samples; shown negative
// without a contrast curve it gets the inverting curve 255 - k: every
// sample of its image is 255 minus the positive one.
TEST_F(PictureSources, AGreyPictureShownNegativeWithoutACurveIsInverted) {
  const testtiffs::TiffSpec grey = Grey();
  ASSERT_NO_FATAL_FAILURE(ShowTiff(grey, 2));
  std::unique_ptr<CImageEngine> positive = Picture(kImageModeGrayScale);
  ASSERT_NE(positive, nullptr);
  ASSERT_EQ(positive->width(), 9);
  ASSERT_EQ(positive->height(), 7);
  ItemOf(kPosterPicture).picture.negative = true;
  std::unique_ptr<CImageEngine> negative = Picture(kImageModeGrayScale);
  ASSERT_NE(negative, nullptr);
  ASSERT_EQ(negative->whiteIsZero(), positive->whiteIsZero());
  const std::vector<UInt8> p = Samples(*positive), n = Samples(*negative);
  ASSERT_EQ(p.size(), 63u);
  ASSERT_EQ(n.size(), 63u);
  // The samples as light (0 black), read either way the engine keeps them.
  const bool ink = positive->whiteIsZero();
  for (UInt32 y = 0; y < 7; ++y)
    for (UInt32 x = 0; x < 9; ++x) {
      const size_t i = size_t(y) * 9 + x;
      const int light = ink ? 255 - int(p[i]) : int(p[i]);
      EXPECT_NEAR(light, int(testtiffs::SampleAt(grey, x, y, 0)), 1) << x << "," << y;
      EXPECT_NEAR(int(n[i]), 255 - int(p[i]), 1) << i;
    }
  // The picture's samples differ from pixel to pixel: the relation is not
  // that of two flat images.
  EXPECT_NE(p.front(), p.back());
  // A curve of its own wins over the inverting one: a constant curve gives
  // a flat image, negative or not.
  ItemOf(kPosterPicture).picture.contrast.assign(256, 200);
  for (const bool shownNegative : {true, false}) {
    ItemOf(kPosterPicture).picture.negative = shownNegative;
    std::unique_ptr<CImageEngine> flat = Picture(kImageModeGrayScale);
    ASSERT_NE(flat, nullptr);
    const std::vector<UInt8> f = Samples(*flat);
    for (UInt8 v : f) EXPECT_EQ(v, f.front()) << shownNegative;
  }
}

// An RGB picture for a CMYK image comes back in CMYK: the picture as a layer
// over a fill of host colour 0 (white, no ink), which is removed again, so
// the image has one layer.
TEST_F(PictureSources, AnRGBPictureInACMYKImageComesBackInCMYK) {
  testtiffs::TiffSpec rgb;
  rgb.xres = rgb.yres = 72;
  ASSERT_NO_FATAL_FAILURE(ShowTiff(rgb, 0));
  std::unique_ptr<CImageEngine> image = Picture(kImageModeCMYKColor);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->mode(), kImageModeCMYKColor);
  EXPECT_EQ(image->GetLayerCount(), 1);
  EXPECT_EQ(image->width(), 9);
  EXPECT_EQ(image->height(), 7);
}

TEST_F(PictureSources, LineArtIsTheHostsImageKindOrAOneBitPicture) {
  auto e = MakeEngine();
  // The kind the host keeps decides: 1 is line art, 2 (grey) is not.
  testtiffs::TiffSpec grey = Grey();
  ASSERT_NO_FATAL_FAILURE(ShowTiff(grey, 1));
  EXPECT_TRUE(e->IsPictureLineArt(CPageItem(kPosterPicture)));
  ItemOf(kPosterPicture).picture.imageKind = 2;
  EXPECT_FALSE(e->IsPictureLineArt(CPageItem(kPosterPicture)));
  // Without a kind the host's picture of the box is read: the stand-in's
  // pictures are direct-colour ones, never bitmaps.
  ItemOf(kPosterPicture).picture.imageKind = 0;
  EXPECT_FALSE(e->IsPictureLineArt(CPageItem(kPosterPicture)));
  // Boxes that are no picture boxes are never line art.
  EXPECT_FALSE(e->IsPictureLineArt(CPageItem(kPosterHeadline)));
}

// A picture with its information (a TIFF here) has the shape of its frame
// at 100 %, at (0, 0), whatever its scale: the picture's matrix, which
// places the shape in the box, scales it.  Line art has none.
TEST_F(PictureSources, APicturesShapeIsItsFrameAtFullSize) {
  auto e = MakeEngine();
  ASSERT_NO_FATAL_FAILURE(ShowTiff(Grey(), 2));
  ItemOf(kPosterPicture).picture.scaleX = 0.5;
  ItemOf(kPosterPicture).picture.scaleY = 2.0;
  for (const bool frameOnly : {false, true}) {
    std::unique_ptr<ZVGShape> shape(e->GetPictureShape(kPosterPicture, frameOnly));
    ASSERT_NE(shape, nullptr);
    const CRect b = shape->bbox();
    // 9 x 7 points at 72 dpi.
    EXPECT_NEAR(b.left, 0, 1e-3);
    EXPECT_NEAR(b.top, 0, 1e-3);
    EXPECT_NEAR(b.Width(), 9, 1e-3);
    EXPECT_NEAR(b.Height(), 7, 1e-3);
  }
  ItemOf(kPosterPicture).picture.imageKind = 1;
  EXPECT_EQ(e->GetPictureShape(kPosterPicture, false), nullptr);
  // A box without a picture has no shape.
  EXPECT_EQ(e->GetPictureShape(kPosterHeadline, false), nullptr);
}

// A picture region of more than 100,000 bytes stands back for the frame;
// one below it is the shape itself.
TEST_F(PictureSources, ARegionOfMoreThan100000BytesGivesWayToTheFrame) {
  // Diagonal stripes two pixels wide, each row one pixel on from the one
  // above: every row of the region differs from the last at every stripe
  // edge, so its data grow with its size.  Pixel (x, y) is inside when
  // (x + y) mod 4 is 0 or 1: the columns of x mod 4 = j meet the rows of
  // y mod 4 = m for the pairs whose sum mod 4 is 0 or 1.
  auto Stripes = [](SInt16 size) {
    auto lines = [size](int phase, bool columns) {
      RgnHandle all = NewRgn(), one = NewRgn();
      for (SInt16 i = SInt16(phase); i < size; i = SInt16(i + 4)) {
        const Rect r = columns ? Rect{0, i, size, SInt16(i + 1)} : Rect{i, 0, SInt16(i + 1), size};
        RectRgn(one, &r);
        UnionRgn(all, one, all);
      }
      DisposeRgn(one);
      return all;
    };
    RgnHandle stripes = NewRgn(), cell = NewRgn();
    for (int j = 0; j < 4; ++j)
      for (int m = 0; m < 4; ++m) {
        if ((j + m) % 4 > 1) continue;
        RgnHandle c = lines(j, true), r = lines(m, false);
        SectRgn(c, r, cell);
        UnionRgn(stripes, cell, stripes);
        DisposeRgn(c);
        DisposeRgn(r);
      }
    DisposeRgn(cell);
    return stripes;
  };
  const fixedrect frame{0, 0, 50 << 16, 80 << 16};
  RgnHandle small = Stripes(20);
  ASSERT_LE(GetHandleSize(reinterpret_cast<Handle>(small)), 100000);
  ZVGShape fromSmall;
  CPageItemImageEngine::SetPictureShape(fromSmall, small, frame);
  EXPECT_EQ(fromSmall.bbox(), CRect(0, 0, 20, 20));  // the region's own bounds
  DisposeRgn(small);

  RgnHandle large = Stripes(240);
  ASSERT_GT(GetHandleSize(reinterpret_cast<Handle>(large)), 100000);
  ZVGShape fromLarge;
  CPageItemImageEngine::SetPictureShape(fromLarge, large, frame);
  EXPECT_EQ(fromLarge.bbox(), CRect(0, 0, 50, 80));
  DisposeRgn(large);

  ZVGShape none;
  CPageItemImageEngine::SetPictureShape(none, nullptr, frame);
  EXPECT_EQ(none.bbox(), CRect(0, 0, 50, 80));
}

// EPS pictures that the EPS reader does not read (here channels
// interleaved per pixel, block size 1, which the reader refuses when its
// tiles are read, and an EPS without raster data) come as the host draws
// them over the picture's extent on the item's canvas at the engine's
// resolution - Ghostscript's drawing of the file, not the host's 72 dpi
// screen picture - already placed, and real data at that resolution.  A
// raster the reader does read still comes in its own pixels.
class EPSHostDrawn : public PageEngineTest {
protected:
  // The poster's picture box, 120 x 80 points, showing the file at 100 %
  // without frame, on white.
  std::string Show(const std::string& name, const std::string& bytes) {
    const std::string path = folder.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    Item& box = ItemOf(kPosterPicture);
    box.bounds = RectD{20, 20, 100, 140};
    box.frame.width = 0;
    box.background = Paint{kColorWhite, 1.0};
    box.picture.file = path;
    box.picture.imageKind = 0;
    box.picture.scaleX = box.picture.scaleY = 1.0;
    box.picture.offsetX = box.picture.offsetY = 0;
    box.picture.angle = box.picture.skew = 0;
    return path;
  }
  static rasterepsforms::Form RGB(int blockSize) {
    rasterepsforms::Form f;
    f.channels = 3;
    f.encoding = 1;
    f.blockSize = blockSize;
    return f;
  }
  std::unique_ptr<CPageItemImageEngine> Engine() {
    auto e = MakeEngine(144, kImageModeRGBColor);
    e->SetPreviewMode(false);
    return e;
  }
  hosttest::TempFolder folder;
};

TEST_F(EPSHostDrawn, ARasterTheReaderRefusesIsTheHostsDrawingOnTheCanvas) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  const std::string eps = Show("pixels.eps", rasterepsforms::Text(RGB(1)));
  auto e = Engine();
  // A caller that cannot place a drawing on the canvas gets no picture
  // (and never the screen picture in its place).
  bool real = false;
  EXPECT_EQ(e->GetImage(CPageItem(kPosterPicture), real), nullptr);

  CRect onCanvas;
  real = false;
  std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real, &onCanvas));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(real);
  // The picture's 120 x 80 points at 2 pixels a point.
  EXPECT_EQ(onCanvas.Width(), 240);
  EXPECT_EQ(onCanvas.Height(), 160);
  ASSERT_EQ(image->width(), 240);
  ASSERT_EQ(image->height(), 160);
  EXPECT_DOUBLE_EQ(image->dpi(), 144);
  ASSERT_EQ(image->mode(), kImageModeRGBColor);

  // Its pixels are Ghostscript's drawing of the file at 144 dpi.
  outside::Raw expected;
  ASSERT_TRUE(outside::Ghostscript(eps, "ppmraw", 144, &expected));
  ASSERT_EQ(expected.width, 240u);
  ASSERT_EQ(expected.height, 160u);
  const std::vector<UInt8> samples = Samples(*image);  // plane by plane
  ASSERT_EQ(samples.size(), size_t(240) * 160 * 3);
  double sum = 0;
  int largest = 0;
  for (UInt32 p = 0; p < 3; ++p)
    for (UInt32 y = 0; y < 160; ++y)
      for (UInt32 x = 0; x < 240; ++x) {
        const int d = std::abs(int(samples[(size_t(p) * 160 + y) * 240 + x]) - int(expected.At(x, y)[p]));
        sum += d;
        largest = std::max(largest, d);
      }
  EXPECT_LE(sum / double(samples.size()), 0.5);
  EXPECT_LE(largest, 2);

  // The item's content holds real data at the engine's resolution: a save
  // at this resolution need not make it again.
  real = false;
  std::unique_ptr<CImageEngine> content(e->CreateImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(real);
}

TEST_F(EPSHostDrawn, AnEPSWithoutRasterDataIsDrawnByTheHostToo) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  Show("vector.eps",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 120 80\n%%EndComments\n"
       "0 0 1 setrgbcolor 10 10 60 40 rectfill showpage\n");
  auto e = Engine();
  CRect onCanvas;
  bool real = false;
  std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real, &onCanvas));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(real);
  EXPECT_EQ(onCanvas.Width(), 240);
  EXPECT_EQ(onCanvas.Height(), 160);
  real = false;
  std::unique_ptr<CImageEngine> content(e->CreateImage(CPageItem(kPosterPicture), real));
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(real);
}

TEST_F(EPSHostDrawn, ARasterTheReaderReadsComesInItsOwnPixels) {
  Show("rows.eps", rasterepsforms::Text(RGB(rasterepsforms::kWidth)));
  auto e = Engine();
  CRect onCanvas;
  bool real = false;
  std::unique_ptr<CImageEngine> image(e->GetImage(CPageItem(kPosterPicture), real, &onCanvas));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(real);
  EXPECT_TRUE(onCanvas.IsEmpty());
  ASSERT_EQ(image->width(), 240);
  ASSERT_EQ(image->height(), 160);
  // The file's samples, as the reader reads them.
  const std::vector<UInt8> samples = Samples(*image);
  for (UInt32 p = 0; p < 3; ++p)
    for (UInt32 y = 0; y < 160; y += 7)
      for (UInt32 x = 0; x < 240; x += 5)
        ASSERT_EQ(samples[(size_t(p) * 160 + y) * 240 + x], rasterepsforms::Sample(int(x), int(y), int(p)))
            << x << "," << y << "," << p;
}

}  // namespace
}  // namespace moduletest
