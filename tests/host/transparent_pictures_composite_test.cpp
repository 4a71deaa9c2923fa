// Pictures with transparency end to end, as a user composites them: PNG
// alpha (RGBA and grey + alpha, 8 and 16 bits), PNG tRNS (palette
// transparencies, grey and RGB key colours), TIFF alpha (associated and
// unassociated, 8 and 16 bits), and a TIFF whose extra sample is of no given
// kind, which is a channel and draws opaque.  Each picture (a red disc, a
// ring of blue at half opacity round it, clear elsewhere; made by
// transparent_pictures.py with PIL and ImageMagick) lies in a box with a
// yellow background, and in a box without one over a blue box.  The page the
// host draws (`zpagora render`) and the module's composite of the boxes
// must both be PIL's alpha compositing of the picture over what lies under
// it (a grey picture the document calls grey: its ink, darkness times
// opacity, over it); turned and enlarged, the composite must be the page.
// In CMYK and grey composites the picture's colours are mixed with the
// background's by the picture's opacity.  A box without a background takes
// the shape its picture shows: its outer shadow is the shadow of an oval box
// of the disc's size and colour; its layer in a layered TIFF holds the
// picture's opacity as its transparency (psd-tools); placed on the page it
// is the page as drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../hostapp/OutsidePictures.h"
#include "../hostapp/PNGTable.h"
#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "hostapp/DocumentFile.h"

namespace transparent_pictures_composite {
namespace {

using namespace hostapp;

constexpr double kDpi = 144;
constexpr SInt16 kYellow = 30, kBlue = 31, kDiscRed = 32;
constexpr UInt32 kSide = 40;  // pixels of every picture, 20 pt at 144 dpi

// How the picture shows over what lies under it.
enum class Shows { kOver, kInk };

struct PictureCase {
  const char* file;
  UInt8 kind;  // the document's picture kind: 0 colour, 2 grey (drawn as ink)
  Shows shows;
  bool transparent;  // the file marks samples as transparency
};
const PictureCase kPictures[] = {
    {"rgba8.png", 0, Shows::kOver, true},
    {"rgba16.png", 0, Shows::kOver, true},
    {"la8.png", 0, Shows::kOver, true},
    {"la16.png", 2, Shows::kInk, true},
    {"palette.png", 0, Shows::kOver, true},
    {"greykey.png", 2, Shows::kInk, true},
    {"rgbkey.png", 0, Shows::kOver, true},
    {"rgba-unassociated.tif", 0, Shows::kOver, true},
    {"rgba-associated.tif", 0, Shows::kOver, true},
    {"rgba16-unassociated.tif", 0, Shows::kOver, true},
    {"rgba16-associated.tif", 0, Shows::kOver, true},
    {"rgba-unspecified.tif", 0, Shows::kOver, false},
};
constexpr size_t kRows = std::size(kPictures);

// Ids and places (points) of row i's boxes: the picture over yellow, the
// blue box, the picture without a background over it.
SInt32 WithBackground(size_t i) { return SInt32(100 + i); }
SInt32 BlueBeneath(size_t i) { return SInt32(200 + i); }
SInt32 WithoutBackground(size_t i) { return SInt32(300 + i); }
double RowTop(size_t i) { return 10 + 26.0 * double(i); }
constexpr double kLeftA = 10, kLeftB = 40;
// The reference boxes of the CMYK and grey composites: flat yellow, flat
// blue and the opaque picture of the disc's and the ring's colours.
constexpr SInt32 kFlatYellow = 400, kFlatBlue = 401, kSolid = 402;
double ReferenceTop() { return RowTop(kRows); }
// The turned and enlarged pictures: over yellow, and without a background
// over a blue box.
constexpr SInt32 kTurnedA = 500, kTurnedBlue = 501, kTurnedB = 502;
// Their opaque twins, 160 pt to the right: the picture as PIL composites it
// over yellow, and over blue, turned and enlarged alike.
constexpr SInt32 kTwinA = 503, kTwinBlue = 504, kTwinB = 505;
constexpr double kTwinShift = 160;

std::string Q(const std::string& s) { return outside::Quote(s); }

// One image's pixels, every reading of them checked: a pixel outside the
// image (a composite placed or sized wrongly, a picture of another size)
// fails the row being judged with the pixel and the image named, once a
// row, and reads as samples of 0, so that the row is judged to its end
// and the next row is judged as well.
class Pixels {
 public:
  Pixels(const outside::Raw& raw, std::string name) : raw_(raw), name_(std::move(name)) {}
  UInt32 Width() const { return raw_.width; }
  UInt32 Height() const { return raw_.height; }
  UInt32 Channels() const { return raw_.channels; }
  bool Inside(SInt64 x, SInt64 y) const {
    return x >= 0 && y >= 0 && x < SInt64(raw_.width) && y < SInt64(raw_.height) &&
           (size_t(y) * raw_.width + size_t(x) + 1) * raw_.channels <= raw_.bytes.size();
  }
  const UInt8* At(SInt64 x, SInt64 y) const {
    if (Inside(x, y)) return raw_.At(UInt32(x), UInt32(y));
    if (!missed_) {
      missed_ = true;
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") lies outside " << name_ << " (" << raw_.width << " x "
                    << raw_.height << ", " << raw_.channels << " channels, " << raw_.bytes.size() << " bytes)";
    }
    return kNothing;
  }
  // The next row reports its own first pixel outside the image.
  void NextRow() const { missed_ = false; }

 private:
  static constexpr UInt8 kNothing[8] = {};
  const outside::Raw& raw_;
  std::string name_;
  mutable bool missed_ = false;
};

Item PictureBox(SInt32 id, const RectD& r, Paint background, const std::string& file, UInt8 kind) {
  Item box = testdocs::Box(id, ItemKind::Picture, r, background);
  box.picture.file = file;
  box.picture.imageKind = kind;
  return box;
}

int Render(const std::string& layout, const std::string& out, std::string* said) {
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions='") + EXAMPLES_DIR +
                              "/../tests/lsan.supp' '" + ZPAGORA_EXE + "' render " + Q(layout) +
                              " --page 1 --dpi 144 --out " + Q(out) + " 2>&1";
  int status = 0;
  *said = testsupport::RunCapture(command, &status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BoxList(const std::vector<SInt32>& ids) {
  std::string s;
  for (SInt32 id : ids) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

class TransparentPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = new hosttest::TempFolder();
    made = false;
    if (!pngtable::HavePythonModule("PIL") || !pngtable::HavePythonModule("numpy") ||
        !testsupport::HaveTool("convert"))
      return;
    int status = 0;
    said = testsupport::RunCapture(testsupport::SystemPython() + " " +
                                       Q(std::string(EXAMPLES_DIR) + "/../tests/host/transparent_pictures.py") + " " +
                                       Q(shared->Path()) + " 2>&1",
                                   &status);
    if (status != 0) return;
    layout = shared->Path() + "/table.json";
    Document table = Table();
    WriteDocument(table, layout);
    page = shared->Path() + "/page.png";
    if (Render(layout, page, &said) != 0) return;
    std::vector<SInt32> all;
    for (size_t i = 0; i < kRows; ++i) all.insert(all.end(), {WithBackground(i), BlueBeneath(i), WithoutBackground(i)});
    all.insert(all.end(),
               {kFlatYellow, kFlatBlue, kSolid, kTurnedA, kTurnedBlue, kTurnedB, kTwinA, kTwinBlue, kTwinB});
    boxes = all;
    // Each composite placed back on the page, the document saved: the
    // placed picture tells where the module put the composite.
    for (const char* mode : {"rgb", "cmyk", "grey"}) {
      const std::string out = shared->Path() + "/composite-" + mode + ".tif";
      const std::string saved = shared->Path() + "/placed-" + mode + ".json";
      std::string extra = std::string(mode) == "rgb" ? " --page-png " + Q(shared->Path() + "/placed.png") : "";
      if (hosttest::RunComposite(layout, "--boxes " + BoxList(all) + " --dpi 144 --mode " + mode + " --out " + Q(out) +
                                             " --place --save " + Q(saved) + extra,
                                 &said) != 0)
        return;
      composites[mode] = out;
      placedDocuments[mode] = saved;
    }
    made = true;
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
    composites.clear();
    placedDocuments.clear();
  }

  static std::string Picture(const std::string& name) { return shared->Path() + "/" + name; }

  static Document Base() {
    Document d = testdocs::Blank();
    d.pageWidth = 340;
    d.pageHeight = 420;
    d.colours.push_back(Colour{kYellow, "Test Yellow", {65535, 60652, 0}, {0, 0, 65535, 0}, false});
    d.colours.push_back(Colour{kBlue, "Test Blue", {0, 0, 65535}, {65535, 65535, 0, 0}, false});
    d.colours.push_back(Colour{kDiscRed, "Disc Red", {220 * 257, 30 * 257, 20 * 257}, {0, 60000, 60000, 0}, false});
    return d;
  }

  static Document Table() {
    Document d = Base();
    for (size_t i = 0; i < kRows; ++i) {
      const PictureCase& p = kPictures[i];
      const double top = RowTop(i);
      d.AddItem(PictureBox(WithBackground(i), RectD{top, kLeftA, top + 20, kLeftA + 20}, Paint{kYellow, 1.0},
                           Picture(p.file), p.kind),
                1);
      d.AddItem(testdocs::Box(BlueBeneath(i), ItemKind::Picture, RectD{top - 3, kLeftB - 3, top + 23, kLeftB + 23},
                              Paint{kBlue, 1.0}),
                1);
      d.AddItem(PictureBox(WithoutBackground(i), RectD{top, kLeftB, top + 20, kLeftB + 20}, Paint{kColorNone, 1.0},
                           Picture(p.file), p.kind),
                1);
    }
    const double top = ReferenceTop();
    d.AddItem(testdocs::Box(kFlatYellow, ItemKind::Picture, RectD{top, 10, top + 10, 20}, Paint{kYellow, 1.0}), 1);
    d.AddItem(testdocs::Box(kFlatBlue, ItemKind::Picture, RectD{top, 25, top + 10, 35}, Paint{kBlue, 1.0}), 1);
    d.AddItem(PictureBox(kSolid, RectD{top, 40, top + 20, 60}, Paint{kColorWhite, 1.0}, Picture("solid.tif"), 0), 1);
    // Turned by 30 degrees, the picture at 200 %, and the opaque twins.
    const double turnedTop = top + 40;
    const auto turned = [&](SInt32 id, double left, Paint background, const std::string& file) {
      Item box = PictureBox(id, RectD{turnedTop, left, turnedTop + 40, left + 40}, background, Picture(file), 0);
      box.angle = 30;
      box.picture.scaleX = box.picture.scaleY = 2.0;
      d.AddItem(box, 1);
    };
    turned(kTurnedA, 20, Paint{kYellow, 1.0}, "rgba8.png");
    turned(kTwinA, 20 + kTwinShift, Paint{kYellow, 1.0}, "rgba8.png.over-yellow.png");
    for (const auto& [blue, id, shift, file] :
         {std::tuple<SInt32, SInt32, double, const char*>{kTurnedBlue, kTurnedB, 0.0, "rgba8.png"},
          {kTwinBlue, kTwinB, kTwinShift, "rgba8.png.over-blue.png"}}) {
      d.AddItem(testdocs::Box(blue, ItemKind::Picture, RectD{turnedTop - 12, 78 + shift, turnedTop + 52, 142 + shift},
                              Paint{kBlue, 1.0}),
                1);
      turned(id, 90 + shift, Paint{kColorNone, 1.0}, file);
    }
    return d;
  }

  // The composite's pixel (0, 0) on the page, in pixels at 144 dpi: where
  // the picture placed from it begins, as the saved document holds it.
  // The page as drawn, the RGB composite, and where the composite lies on
  // the page.
  static bool PageAndComposite(outside::Raw* drawn, outside::Raw* composite, SInt32* ox, SInt32* oy) {
    if (!outside::ImageMagick(page, "rgb", drawn) || !outside::ImageMagick(composites["rgb"], "rgb", composite))
      return false;
    Origin("rgb", ox, oy);
    return true;
  }
  static void Origin(const std::string& mode, SInt32* ox, SInt32* oy) {
    PlacedOrigin(placedDocuments[mode], composites[mode], ox, oy);
  }
  static void PlacedOrigin(const std::string& saved, const std::string& image, SInt32* ox, SInt32* oy) {
    const Document d = ReadDocument(saved);
    const std::string name = std::filesystem::path(image).filename().string();
    for (const auto& [id, item] : d.items) {
      if (item.picture.file.empty() || std::filesystem::path(item.picture.file).filename().string() != name) continue;
      *ox = SInt32(std::lround((item.bounds.left + item.picture.offsetX) * kDpi / 72));
      *oy = SInt32(std::lround((item.bounds.top + item.picture.offsetY) * kDpi / 72));
      return;
    }
    ADD_FAILURE() << "no placed picture of " << name << " in " << saved;
  }

  static hosttest::TempFolder* shared;
  static bool made;
  static std::string said, layout, page;
  static std::vector<SInt32> boxes;
  static std::map<std::string, std::string> composites, placedDocuments;
  hosttest::TempFolder folder;
};

hosttest::TempFolder* TransparentPictures::shared = nullptr;
bool TransparentPictures::made = false;
std::string TransparentPictures::said, TransparentPictures::layout, TransparentPictures::page;
std::vector<SInt32> TransparentPictures::boxes;
std::map<std::string, std::string> TransparentPictures::composites, TransparentPictures::placedDocuments;

#define REQUIRE_TOOLS()                                                                            \
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");                           \
  KELVANE_REQUIRE_TOOL(pngtable::HavePythonModule("PIL") && pngtable::HavePythonModule("numpy"), \
                       "python3-pil and python3-numpy");                                           \
  ASSERT_TRUE(made) << "the pictures, the page or the composites could not be made: " << said

// The largest difference of a channel between `image` at (x0 + x, y0 + y)
// and `expected` at (x, y), over every pixel of `expected`.
// A pixel of `expected` off `image` counts as a difference of 1000.
int LargestDifference(const outside::Raw& image, SInt32 x0, SInt32 y0, const outside::Raw& expected, std::string* where) {
  const Pixels want(expected, "the expected picture"), got(image, "the image");
  if (image.channels < expected.channels) {
    *where = "the image has " + std::to_string(image.channels) + " channels for " +
             std::to_string(expected.channels);
    return 1000;
  }
  int largest = 0;
  for (UInt32 y = 0; y < expected.height; ++y)
    for (UInt32 x = 0; x < expected.width; ++x)
      for (UInt32 c = 0; c < expected.channels; ++c) {
        const SInt64 px = SInt64(x0) + x, py = SInt64(y0) + y;
        const int at = got.Inside(px, py) ? got.At(px, py)[c] : -1000;
        const int d = std::abs(at - int(want.At(x, y)[c]));
        if (d > largest) {
          largest = d;
          std::ostringstream s;
          s << "pixel (" << x << ", " << y << ") channel " << c << ": " << at << " for " << int(want.At(x, y)[c]);
          *where = s.str();
        }
      }
  return largest;
}

TEST_F(TransparentPictures, PageAndCompositeAreThePictureOverWhatLiesUnderIt) {
  REQUIRE_TOOLS();
  outside::Raw drawn, composite;
  SInt32 ox = 0, oy = 0;
  ASSERT_TRUE(PageAndComposite(&drawn, &composite, &ox, &oy));
  for (size_t i = 0; i < kRows; ++i) {
    const PictureCase& p = kPictures[i];
    SCOPED_TRACE(p.file);
    const std::string how = p.shows == Shows::kInk ? ".ink-over-" : ".over-";
    for (const auto& [background, left] : {std::pair<std::string, double>{"yellow", kLeftA}, {"blue", kLeftB}}) {
      SCOPED_TRACE("over " + background);
      outside::Raw expected;
      ASSERT_TRUE(outside::ImageMagick(Picture(std::string(p.file) + how + background + ".png"), "rgb", &expected));
      const SInt32 x = SInt32(left * kDpi / 72), y = SInt32(RowTop(i) * kDpi / 72);
      std::string where;
      EXPECT_LE(LargestDifference(drawn, x, y, expected, &where), 2) << "the host's page: " << where;
      EXPECT_LE(LargestDifference(composite, x - ox, y - oy, expected, &where), 2) << "the composite: " << where;
    }
  }
}

TEST_F(TransparentPictures, TurnedAndEnlargedTheCompositeIsThePage) {
  REQUIRE_TOOLS();
  outside::Raw drawnRaw, compositeRaw;
  SInt32 ox = 0, oy = 0;
  ASSERT_TRUE(PageAndComposite(&drawnRaw, &compositeRaw, &ox, &oy));
  const Pixels drawn(drawnRaw, "the page"), composite(compositeRaw, "the composite");
  const Document d = Table();
  for (SInt32 id : {kTurnedA, kTurnedB}) {
    SCOPED_TRACE(id);
    drawn.NextRow();
    composite.NextRow();
    // The picture's pixels within the circle the turned box holds (its
    // radius 40 pixels less two): the disc, the ring and the clear corners
    // round them, where what lies under the box shows.
    const RectD v = d.VisualBounds(id);
    const double cx = (v.left + v.right) * kDpi / 144, cy = (v.top + v.bottom) * kDpi / 144;
    const SInt32 shift = SInt32(kTwinShift * kDpi / 72);
    double fromPage = 0, fromTwin = 0, n = 0;
    int far = 0;
    for (SInt32 y = SInt32(cy) - 40; y <= SInt32(cy) + 40; ++y)
      for (SInt32 x = SInt32(cx) - 40; x <= SInt32(cx) + 40; ++x) {
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > 38) continue;
        for (int c = 0; c < 3; ++c) {
          const int got = composite.At(SInt64(x) - ox, SInt64(y) - oy)[c];
          fromPage += std::abs(int(drawn.At(x, y)[c]) - got);
          const int diff = std::abs(int(composite.At(SInt64(x) + shift - ox, SInt64(y) - oy)[c]) - got);
          fromTwin += diff;
          n += 1;
          if (diff > 32) ++far;
        }
      }
    // The module resamples a turned picture otherwise than the page's
    // drawing does (opaque pictures alike: nearest samples turned, then
    // enlarged smoothly, where the page interpolates once): the page is a
    // second opinion against gross faults (a clear area drawn black is off
    // by a hundred levels and more).
    EXPECT_LE(fromPage / n, 5.0) << "mean difference of the composite from the page";
    // Against the opaque twin the transparency alone differs, and little
    // when colours are resampled weighted by their opacity (2.4 and 2.6
    // when the colour under clear pixels bleeds into the ring's edges).
    EXPECT_LE(fromTwin / n, 1.75) << "mean difference of the composite from its opaque twin";
    EXPECT_LE(far, int(n / 200)) << "samples off their twin's by more than 32 levels";
  }
  // Round a turned picture in a box without a background, opaque or not,
  // the blue beneath meets the picture's colours: nothing light shows
  // (the white under the layer's resampled edge made a light seam).
  for (SInt32 id : {kTurnedB, kTwinB}) {
    SCOPED_TRACE(id);
    composite.NextRow();
    const RectD v = d.VisualBounds(id);
    int light = 0;
    for (SInt32 y = SInt32(v.top * 2) - 2; y < SInt32(v.bottom * 2) + 2; ++y)
      for (SInt32 x = SInt32(v.left * 2) - 2; x < SInt32(v.right * 2) + 2; ++x) {
        const UInt8* px = composite.At(SInt64(x) - ox, SInt64(y) - oy);
        if (px[0] >= 160 && px[1] >= 160 && px[2] >= 160) ++light;
      }
    EXPECT_EQ(light, 0) << "light pixels round the turned picture";
  }
}

// In CMYK and grey the picture's colours are its opaque colours (as an
// opaque picture of them converts) mixed with what lies under it by the
// picture's opacity.
TEST_F(TransparentPictures, CMYKAndGreyCompositesMixByThePicturesOpacity) {
  REQUIRE_TOOLS();
  for (const std::string mode : {"cmyk", "grey"}) {
    SCOPED_TRACE(mode);
    outside::Raw compositeRaw;
    ASSERT_TRUE(outside::ImageMagick(composites[mode], mode == "cmyk" ? "cmyk" : "gray", &compositeRaw));
    const Pixels composite(compositeRaw, "the " + mode + " composite");
    SInt32 ox = 0, oy = 0;
    Origin(mode, &ox, &oy);
    const auto at = [&](double xPoints, double yPoints) {
      return composite.At(SInt64(xPoints * 2) - ox, SInt64(yPoints * 2) - oy);
    };
    const UInt32 channels = composite.Channels();
    ASSERT_LE(channels, 4u);
    const double rtop = ReferenceTop();
    const UInt8* yellow = at(15, rtop + 5);
    const UInt8* blue = at(30, rtop + 5);
    const UInt8* disc = at(50, rtop + 5);
    const UInt8* ring = at(50, rtop + 15);
    for (size_t i = 0; i < kRows; ++i) {
      const PictureCase& p = kPictures[i];
      if (p.shows != Shows::kOver || !p.transparent || std::string(p.file) == "la8.png") continue;
      SCOPED_TRACE(p.file);
      outside::Raw rgbaRaw;
      ASSERT_TRUE(outside::Pillow(Picture(p.file), "RGBA", &rgbaRaw));
      const Pixels rgba(rgbaRaw, std::string("Pillow's reading of ") + p.file);
      for (const auto& [under, left] : {std::pair<const UInt8*, double>{yellow, kLeftA}, {blue, kLeftB}}) {
        composite.NextRow();
        rgba.NextRow();
        int largest = 0;
        for (UInt32 y = 0; y < kSide; ++y)
          for (UInt32 x = 0; x < kSide; ++x) {
            const UInt8* px = rgba.At(x, y);
            const int a = px[3];
            // The picture's colour: the disc's red, the ring's blue, or
            // nothing where it is clear.
            const UInt8* colour = px[0] > 128 ? disc : ring;
            const UInt8* got =
                composite.At(SInt64(left * 2) + x - ox, SInt64(RowTop(i) * 2) + y - oy);
            for (UInt32 c = 0; c < channels; ++c) {
              const double expected = (a * colour[c] + (255 - a) * under[c]) / 255.0;
              largest = std::max(largest, int(std::lround(std::fabs(got[c] - expected))));
            }
          }
        EXPECT_LE(largest, 3) << (left == kLeftA ? "over its yellow background" : "over the blue box");
      }
    }
  }
}

// The layered TIFF: the layer of a box without a background holds the
// picture's colours where it shows and its opacity as the layer's
// transparency, as ImageMagick reads the layer.
TEST_F(TransparentPictures, TheLayeredTIFFsLayerHoldsThePicturesOpacity) {
  REQUIRE_TOOLS();
  const std::string out = folder.Path() + "/layers.tif", saved = folder.Path() + "/layers.json";
  std::string output;
  ASSERT_EQ(hosttest::RunComposite(layout, "--boxes " + std::to_string(WithoutBackground(0)) +
                                               " --dpi 144 --type TIF2 --out " + Q(out) + " --place --save " + Q(saved),
                                   &output),
            0)
      << output;
  SInt32 ox = 0, oy = 0;
  PlacedOrigin(saved, out, &ox, &oy);
  // The one layer, as ImageMagick reads it from the document in the TIFF,
  // with where it lies on the canvas.
  int status = 0;
  const std::string frames = testsupport::RunCapture("identify -format '%X %Y\\n' " + Q(out) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << frames;
  std::istringstream in(frames);
  SInt32 lx = 0, ly = 0;
  ASSERT_TRUE(in >> lx >> ly >> lx >> ly) << frames;  // the composite's frame, then the layer's
  testsupport::RunCapture("convert " + Q(out) + " -delete 0 +adjoin " + Q(folder.Path() + "/layer-%d.png") + " 2>&1",
                          &status);
  ASSERT_EQ(status, 0);
  outside::Raw layerRaw, rgbaRaw;
  ASSERT_TRUE(outside::Pillow(folder.Path() + "/layer-0.png", "RGBA", &layerRaw));
  ASSERT_TRUE(outside::Pillow(Picture("rgba8.png"), "RGBA", &rgbaRaw));
  const Pixels layer(layerRaw, "the layer"), rgba(rgbaRaw, "Pillow's reading of rgba8.png");
  // The picture's pixel (x, y) lies on the page at the box's corner, on the
  // canvas at that less the canvas's corner, in the layer less the layer's.
  const SInt32 bx = SInt32(kLeftB * kDpi / 72) - ox - lx, by = SInt32(RowTop(0) * kDpi / 72) - oy - ly;
  int alphaOff = 0, colourOff = 0;
  for (UInt32 y = 0; y < kSide; ++y)
    for (UInt32 x = 0; x < kSide; ++x) {
      const UInt8* px = rgba.At(x, y);
      const UInt8* got = layer.At(SInt64(bx) + x, SInt64(by) + y);
      alphaOff = std::max(alphaOff, std::abs(got[3] - px[3]));
      if (px[3] > 0)
        for (int c = 0; c < 3; ++c) colourOff = std::max(colourOff, std::abs(got[c] - px[c]));
    }
  EXPECT_LE(alphaOff, 2) << "the layer's transparency against the picture's alpha";
  EXPECT_LE(colourOff, 3) << "the layer's colours where the picture shows";
}

// A box without a background takes the shape its picture shows: the outer
// shadow of the disc picture is that of an oval box of the disc's size and
// colour with the same effects.
TEST_F(TransparentPictures, TheShadowOfABoxWithoutBackgroundFollowsItsPicture) {
  REQUIRE_TOOLS();
  const Document poster = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  const Item* shadowed = poster.FindItem(1);  // the sky picture: a dark outer shadow
  ASSERT_NE(shadowed, nullptr);
  ASSERT_FALSE(shadowed->slugs.empty());
  const RectD box{40, 40, 60, 60};
  Document logo = Base();
  Item picture = PictureBox(1, box, Paint{kColorNone, 1.0}, Picture("disc.png"), 0);
  picture.slugs = shadowed->slugs;
  logo.AddItem(picture, 1);
  // The disc: pixels 9 to 30 of 40 each way (radius 11 about 19.5).
  Document oval = Base();
  Item disc = testdocs::Box(1, ItemKind::Picture, RectD{44.5, 44.5, 55.5, 55.5}, Paint{kDiscRed, 1.0});
  disc.shape = Shape::Oval;
  disc.slugs = shadowed->slugs;
  oval.AddItem(disc, 1);
  outside::Raw images[2];
  SInt32 ox[2] = {0, 0}, oy[2] = {0, 0};
  int k = 0;
  for (Document* d : {&logo, &oval}) {
    const std::string path = folder.Path() + "/shadow" + std::to_string(k) + ".json";
    WriteDocument(*d, path);
    const std::string out = folder.Path() + "/shadow" + std::to_string(k) + ".tif";
    const std::string saved = folder.Path() + "/shadow-placed" + std::to_string(k) + ".json";
    std::string output;
    ASSERT_EQ(hosttest::RunComposite(path, "--boxes 1 --dpi 144 --out " + Q(out) + " --place --save " + Q(saved), &output),
              0)
        << output;
    ASSERT_TRUE(outside::ImageMagick(out, "rgb", &images[k]));
    PlacedOrigin(saved, out, &ox[k], &oy[k]);
    ++k;
  }
  // Page pixel (x, y) of each composite, white beyond its canvas; the
  // oval's moved by (dx, dy): its smooth edge is drawn from the oval's
  // outline, the disc's from pixel centres, which may put the two a pixel
  // apart, so the two are compared where they agree best within a pixel.
  const auto at = [&](int i, SInt32 x, SInt32 y, int c, SInt32 dx = 0, SInt32 dy = 0) {
    const SInt64 X = SInt64(x) - ox[i] + dx, Y = SInt64(y) - oy[i] + dy;
    const Pixels image(images[i], "composite " + std::to_string(i));
    return image.Inside(X, Y) ? int(image.At(X, Y)[c]) : 255;
  };
  const SInt32 left = std::min(ox[0], ox[1]) - 1, top = std::min(oy[0], oy[1]) - 1;
  const SInt32 right = std::max(ox[0] + SInt32(images[0].width), ox[1] + SInt32(images[1].width)) + 1;
  const SInt32 bottom = std::max(oy[0] + SInt32(images[0].height), oy[1] + SInt32(images[1].height)) + 1;
  double best = 1e18;
  int largest = 0;
  std::string where;
  for (SInt32 dy = -1; dy <= 1; ++dy)
    for (SInt32 dx = -1; dx <= 1; ++dx) {
      double sum = 0, n = 0;
      int most = 0;
      std::string at_;
      for (SInt32 y = top; y < bottom; ++y)
        for (SInt32 x = left; x < right; ++x)
          for (int c = 0; c < 3; ++c) {
            const int d = std::abs(at(0, x, y, c) - at(1, x, y, c, dx, dy));
            sum += d;
            n += 1;
            // The largest difference is taken in the shadow alone, beyond
            // the disc (radius 11 pixels about the box's centre, page pixel
            // (100, 100)) and its edge.
            if (d > most && std::hypot(x + 0.5 - 100, y + 0.5 - 100) > 13) {
              most = d;
              at_ = "page pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                    ": " + std::to_string(at(0, x, y, c)) + " for " + std::to_string(at(1, x, y, c, dx, dy));
            }
          }
      if (sum / n < best) {
        best = sum / n;
        largest = most;
        where = at_ + ", the oval moved by (" + std::to_string(dx) + ", " + std::to_string(dy) + ")";
      }
    }
  EXPECT_LE(best, 1.0) << "mean difference of the two layers with their shadows";
  EXPECT_LE(largest, 12) << "largest difference in the shadow, " << where;
}

// Placed on the page, the composite of a picture without a background over
// a blue box is the page as the host draws it.
TEST_F(TransparentPictures, PlacedOnThePageTheCompositeIsThePage) {
  REQUIRE_TOOLS();
  const std::string placed = folder.Path() + "/placed.png";
  std::string output;
  ASSERT_EQ(hosttest::RunComposite(layout, "--boxes " + BoxList({BlueBeneath(0), WithoutBackground(0)}) +
                                               " --dpi 144 --out " + Q(folder.Path() + "/placed.tif") +
                                               " --place --page-png " + Q(placed),
                                   &output),
            0)
      << output;
  EXPECT_EQ(output.find("centred"), std::string::npos) << output;
  outside::Raw drawnRaw, afterRaw;
  ASSERT_TRUE(outside::ImageMagick(page, "rgb", &drawnRaw));
  ASSERT_TRUE(outside::ImageMagick(placed, "rgb", &afterRaw));
  ASSERT_EQ(drawnRaw.width, afterRaw.width);
  ASSERT_EQ(drawnRaw.height, afterRaw.height);
  const Pixels drawn(drawnRaw, "the page"), after(afterRaw, "the page with the composite placed");
  const Document d = Table();
  const RectD v = d.VisualBounds(BlueBeneath(0));
  int largest = 0;
  for (SInt32 y = SInt32(v.top * 2); y < SInt32(v.bottom * 2); ++y)
    for (SInt32 x = SInt32(v.left * 2); x < SInt32(v.right * 2); ++x)
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(drawn.At(x, y)[c]) - int(after.At(x, y)[c])));
  EXPECT_LE(largest, 2);
}

}  // namespace
}  // namespace transparent_pictures_composite
