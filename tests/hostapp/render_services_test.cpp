// The host's rendering of a box's layout into images delivered tile by tile,
// and its pixel maps, called the way a module calls them: tables requested
// through the set-up record, entries converted to the slot's type.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "OutsidePictures.h"
#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "hostapp/Render.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace testdocs;
using namespace qzslot;

namespace {

constexpr SInt32 kText = 1;
constexpr SInt32 kEmpty = 2;

// What the tile callback saw: each tile's index, size and rows (R G B A).
struct Delivery {
  struct Tile {
    UInt32 index = 0;
    UInt32 width = 0;
    UInt32 height = 0;
    std::vector<UInt8> rows;
  };
  std::vector<Tile> tiles;
  VQTile* last = nullptr;
  VQXITileFuncGrpRec* tileTable = nullptr;

  static void Receive(VQTile* tile, UInt32 index, void* refcon) {
    auto* self = static_cast<Delivery*>(refcon);
    Tile t;
    t.index = index;
    QZLibSlotProc<vqtile0_width>(*self->tileTable)(tile, &t.width);
    QZLibSlotProc<vqtile1_height>(*self->tileTable)(tile, &t.height);
    for (UInt32 r = 0; r < t.height; ++r) {
      const UInt8* row = QZLibSlotProc<vqtile2_rowaddress>(*self->tileTable)(tile, r);
      if (row == nullptr) break;
      t.rows.insert(t.rows.end(), row, row + 4 * t.width);
    }
    // Past the last row there is none.
    if (QZLibSlotProc<vqtile2_rowaddress>(*self->tileTable)(tile, t.height) != nullptr) t.rows.clear();
    self->last = tile;
    self->tiles.push_back(std::move(t));
  }

  // The delivered rows as one map of bytes A R G B.
  PixelMap Stacked() const {
    PixelMap map;
    for (const Tile& t : tiles) {
      map.width = SInt32(t.width);
      map.rowBytes = 4 * map.width;
      for (size_t i = 0; i < t.rows.size(); i += 4) {
        map.bytes.insert(map.bytes.end(), {t.rows[i + 3], t.rows[i], t.rows[i + 1], t.rows[i + 2]});
      }
      map.height += SInt32(t.height);
    }
    return map;
  }
};

class RenderServices : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    Document d = Blank();
    Item text = Box(kText, ItemKind::Text, {20, 30, 80, 150}, Paint{kColorWhite, 1.0});
    text.text.story = 1;
    text.frame.width = 2;
    d.AddItem(text, 1);
    Story s;
    s.id = 1;
    s.text = u"Tiles \u2588\u2588 and rows";
    s.runs = {StyleRun{SInt32(s.text.size()), "DejaVu Sans", 16, Paint{kRed, 1.0}, 0}};
    s.boxes = {kText};
    d.stories.push_back(s);
    d.AddItem(Box(kEmpty, ItemKind::Text, {100, 10, 110, 30}), 1);  // no colour, no frame
    host->AddDocument(d);
    setup = host->SetupRecord();
    ltxic = Group(QZGroup::ltxic);
    picture = Group(QZGroup::picture);
    bitmap = Group(QZGroup::bitmap);
    images = Library<VQXIImageContainerFuncGrpRec>(QZLibraryTableID::imagecontainer);
    tiles = Library<VQXITileFuncGrpRec>(QZLibraryTableID::tile);
    delivery.tileTable = &tiles;
  }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }

  template <class Table>
  Table Library(QZLibraryTableID id) {
    Table table{};
    const QZLibraryInfo& info = QZGetLibraryInfo(id);
    EXPECT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &table, sizeof table), 0);
    return table;
  }

  // Settings with a canvas of width x height pixels.
  QZXImageInfoRef Settings(double width, double height, QZXCanvasRef* canvas) {
    QZXImageInfoRef info = nullptr;
    EXPECT_EQ(QZSlotProc<ltxic1_retaininfo>(ltxic)(&info), 0);
    EXPECT_EQ(QZSlotProc<ltxic3_getcanvas>(ltxic)(info, canvas), 0);
    EXPECT_EQ(QZSlotProc<ltxic16_setcanvaswidth>(ltxic)(*canvas, width), 0);
    EXPECT_EQ(QZSlotProc<ltxic18_setcanvasheight>(ltxic)(*canvas, height), 0);
    return info;
  }

  QZImageRef Render(SInt32 box, QZXImageInfoRef info, SInt32* answer = nullptr) {
    QZImageRef image = nullptr;
    const SInt32 a = QZSlotProc<picture92_layouttoimage>(picture)(box, info, &image);
    if (answer) *answer = a;
    return image;
  }

  PixelMap Deliver(QZImageRef image) {
    delivery.tiles.clear();
    UInt32 w = 0, h = 0;
    EXPECT_EQ(QZLibSlotProc<vqic3_width>(images)(image, &w), 0);
    EXPECT_EQ(QZLibSlotProc<vqic4_height>(images)(image, &h), 0);
    EXPECT_EQ(QZLibSlotProc<vqic10_settiledata>(images)(image, 0, 0, w, h, &Delivery::Receive, &delivery), 0);
    return delivery.Stacked();
  }

  PixelMap Expected(SInt32 box, double scale) {
    Renderer r(*host->CurrentDocument());
    return r.RenderItem(box, scale, RenderOptions{});
  }

  std::unique_ptr<QZHost> host;
  qzsetuprec setup{};
  QZFuncHandle ltxic = nullptr, picture = nullptr, bitmap = nullptr;
  VQXIImageContainerFuncGrpRec images{};
  VQXITileFuncGrpRec tiles{};
  Delivery delivery;
};

TEST_F(RenderServices, SettingsLiveUntilReleased) {
  QZXImageInfoRef info = nullptr;
  ASSERT_EQ(QZSlotProc<ltxic1_retaininfo>(ltxic)(&info), 0);
  QZXCanvasRef canvas = nullptr;
  QZXImageFlagsRef flags = nullptr;
  EXPECT_EQ(QZSlotProc<ltxic3_getcanvas>(ltxic)(info, &canvas), 0);
  EXPECT_EQ(QZSlotProc<ltxic9_getflags>(ltxic)(info, &flags), 0);
  EXPECT_NE(canvas, nullptr);
  EXPECT_NE(flags, nullptr);
  EXPECT_EQ(QZSlotProc<ltxic62_setflag>(ltxic)(flags, 1), 0);
  EXPECT_EQ(QZSlotProc<ltxic77_clearflags>(ltxic)(flags), 0);
  EXPECT_EQ(QZSlotProc<ltxic8_setimagekind>(ltxic)(info, kQZXImageKindPixels), 0);
  // Values a canvas cannot take.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(QZSlotProc<ltxic16_setcanvaswidth>(ltxic)(canvas, -1.0), -50);
  EXPECT_EQ(QZSlotProc<ltxic18_setcanvasheight>(ltxic)(canvas, 40000.0), -50);
  EXPECT_EQ(QZSlotProc<ltxic24_sethscale>(ltxic)(canvas, 0.0), -50);
  EXPECT_EQ(QZSlotProc<ltxic20_sethres>(ltxic)(canvas, nan), -50);
  EXPECT_EQ(QZSlotProc<ltxic12_setcanvasorigin>(ltxic)(canvas, nan, 0.0), -50);
  EXPECT_EQ(QZSlotProc<ltxic14_setcanvasrows>(ltxic)(canvas, 0.0, 0.0), -50);
  EXPECT_EQ(QZSlotProc<ltxic30_setbackcolor>(ltxic)(canvas, QZXColor{0x10000, 0, 7, 0, {0, 0, 0}, 0}), -50);
  // Released, nothing of it answers.
  EXPECT_EQ(QZSlotProc<ltxic2_releaseinfo>(ltxic)(info), 0);
  EXPECT_EQ(QZSlotProc<ltxic2_releaseinfo>(ltxic)(info), -50);
  EXPECT_EQ(QZSlotProc<ltxic3_getcanvas>(ltxic)(info, &canvas), -50);
  EXPECT_EQ(QZSlotProc<ltxic16_setcanvaswidth>(ltxic)(canvas, 10.0), -50);
  EXPECT_EQ(QZSlotProc<ltxic62_setflag>(ltxic)(flags, 1), -50);
  EXPECT_EQ(QZSlotProc<ltxic1_retaininfo>(ltxic)(nullptr), -50);
}

TEST_F(RenderServices, RendersTheBoxAsTheRendererDoesInSeveralTiles) {
  const PixelMap expected = Expected(kText, 2.0);
  QZXCanvasRef canvas = nullptr;
  QZXImageInfoRef info = Settings(expected.width, expected.height, &canvas);
  ASSERT_EQ(QZSlotProc<ltxic24_sethscale>(ltxic)(canvas, 2.0), 0);
  ASSERT_EQ(QZSlotProc<ltxic26_setvscale>(ltxic)(canvas, 2.0), 0);
  QZImageRef image = Render(kText, info);
  ASSERT_NE(image, nullptr);
  const PixelMap got = Deliver(image);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.height, expected.height);
  EXPECT_TRUE(got.bytes == expected.bytes);
  // Full-width tiles of 32 rows from the top down, each row R G B A.
  ASSERT_EQ(delivery.tiles.size(), size_t((expected.height + 31) / 32));
  for (size_t i = 0; i < delivery.tiles.size(); ++i) {
    EXPECT_EQ(delivery.tiles[i].index, i);
    EXPECT_EQ(delivery.tiles[i].width, UInt32(expected.width));
    EXPECT_EQ(delivery.tiles[i].height, i + 1 < delivery.tiles.size() ? 32u : UInt32(expected.height - 32 * SInt32(i)));
  }
  // A tile is gone once its callback has returned.
  UInt32 w = 0;
  EXPECT_EQ(QZLibSlotProc<vqtile0_width>(tiles)(delivery.last, &w), -50);
  EXPECT_EQ(QZLibSlotProc<vqtile2_rowaddress>(tiles)(delivery.last, 0), nullptr);
  // Resolution counts as scale: 144 dpi at scale 1 is the same rendering.
  ASSERT_EQ(QZSlotProc<ltxic24_sethscale>(ltxic)(canvas, 1.0), 0);
  ASSERT_EQ(QZSlotProc<ltxic26_setvscale>(ltxic)(canvas, 1.0), 0);
  ASSERT_EQ(QZSlotProc<ltxic20_sethres>(ltxic)(canvas, 144.0), 0);
  ASSERT_EQ(QZSlotProc<ltxic22_setvres>(ltxic)(canvas, 144.0), 0);
  QZImageRef again = Render(kText, info);
  EXPECT_TRUE(Deliver(again).bytes == expected.bytes);
  EXPECT_EQ(QZLibSlotProc<vqic1_release>(images)(image), 0);
  EXPECT_EQ(QZLibSlotProc<vqic1_release>(images)(image), -50);
  EXPECT_EQ(QZLibSlotProc<vqic3_width>(images)(image, &w), -50);
  QZLibSlotProc<vqic1_release>(images)(again);
  QZSlotProc<ltxic2_releaseinfo>(ltxic)(info);
}

TEST_F(RenderServices, CanvasOriginAndRowsPlaceABandInTheWholeRendering) {
  const PixelMap whole = Expected(kText, 1.0);
  QZXCanvasRef canvas = nullptr;
  QZXImageInfoRef info = Settings(whole.width, whole.height, &canvas);
  // The box's own top-left, given explicitly, and rows 10 to 29.
  ASSERT_EQ(QZSlotProc<ltxic12_setcanvasorigin>(ltxic)(canvas, 30.0, 20.0), 0);
  ASSERT_EQ(QZSlotProc<ltxic14_setcanvasrows>(ltxic)(canvas, 10.0, 20.0), 0);
  QZImageRef image = Render(kText, info);
  ASSERT_NE(image, nullptr);
  const PixelMap band = Deliver(image);
  ASSERT_EQ(band.height, 20);
  ASSERT_EQ(band.width, whole.width);
  for (SInt32 y = 0; y < 20; ++y)
    for (SInt32 x = 0; x < band.width; ++x) ASSERT_EQ(band.ARGB(x, y), whole.ARGB(x, y + 10)) << x << "," << y;
  QZLibSlotProc<vqic1_release>(images)(image);
  // An origin 10 points further left and up moves the box by 10 pixels.
  ASSERT_EQ(QZSlotProc<ltxic12_setcanvasorigin>(ltxic)(canvas, 20.0, 10.0), 0);
  ASSERT_EQ(QZSlotProc<ltxic14_setcanvasrows>(ltxic)(canvas, 0.0, double(whole.height)), 0);
  image = Render(kText, info);
  const PixelMap moved = Deliver(image);
  for (SInt32 y = 10; y < whole.height; ++y)
    for (SInt32 x = 10; x < whole.width; ++x) ASSERT_EQ(moved.ARGB(x, y), whole.ARGB(x - 10, y - 10)) << x << "," << y;
  QZLibSlotProc<vqic1_release>(images)(image);
  // Rows past the canvas are refused.
  ASSERT_EQ(QZSlotProc<ltxic14_setcanvasrows>(ltxic)(canvas, double(whole.height - 5), 10.0), 0);
  SInt32 answer = 0;
  EXPECT_EQ(Render(kText, info, &answer), nullptr);
  EXPECT_EQ(answer, -50);
  QZSlotProc<ltxic2_releaseinfo>(ltxic)(info);
}

TEST_F(RenderServices, TheCanvasIsPaintedWithItsBackgroundFirst) {
  struct Case {
    QZXColor colour;
    UInt32 argb;
  };
  const std::vector<Case> cases{
      {{0x10000, 0x10000, 0, 0, {0, 0, 0}, 0}, 0xFFFFFFFF},          // opaque white
      {{0x10000, 0, 0, 0, {0, 0, 0}, 0}, 0xFF000000},                // opaque black
      {{0x10000, 0, 1, 0, {0, 0, 65535}, 0}, 0xFF0000FF},            // opaque blue
      {{0, 0x10000, 0, 0, {0, 0, 0}, 0}, 0x00000000},                // nothing
  };
  for (const Case& c : cases) {
    QZXCanvasRef canvas = nullptr;
    // Rows enough for the background to be put under them on several
    // threads.
    QZXImageInfoRef info = Settings(20, 40, &canvas);
    ASSERT_EQ(QZSlotProc<ltxic30_setbackcolor>(ltxic)(canvas, c.colour), 0);
    QZImageRef image = Render(kEmpty, info);
    ASSERT_NE(image, nullptr);
    const PixelMap map = Deliver(image);
    for (SInt32 y = 0; y < map.height; ++y)
      for (SInt32 x = 0; x < map.width; ++x) ASSERT_EQ(map.ARGB(x, y), c.argb) << x << "," << y;
    QZLibSlotProc<vqic1_release>(images)(image);
    QZSlotProc<ltxic2_releaseinfo>(ltxic)(info);
  }
}

// The coverage of a box's drawing ('COVR' images): 255 where the box
// paints, 0 where it paints nothing; for a vector EPS in a box without a
// background, Ghostscript's own coverage of its drawing (white paint
// included), whatever the canvas background.  The ink images of a box
// showing the EPS over a Sky Blue background know it too: Ghostscript's
// inks where it paints, the background's inks (the same box drawn without
// its picture) where it paints nothing.  In grey, what the file paints in
// RGB is the grey of its colour by the fixed weights 0.3, 0.59 and 0.11,
// as every RGB colour of a grey rendering is, and what it paints in CMYK
// is Ghostscript's grey of those inks.
TEST_F(RenderServices, AnEPSPicturesCoverageIsGhostscriptsInEveryImageOfItsBox) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("gs"), "Ghostscript");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "the system's Python with PIL");
  const std::string eps = ::testing::TempDir() + "render-services-logo.eps";
  std::ofstream(eps) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%EndComments\n"
                        "0.12 0.30 0.75 setrgbcolor newpath 3 2 moveto 37 2 lineto 20 28 lineto closepath fill\n"
                        "1 1 1 setrgbcolor 14 6 12 6 rectfill\n"
                        "0 0 0 setrgbcolor 2 setlinewidth newpath 2 27 moveto 12 19 lineto stroke\n"
                        "0.2 0.4 0.1 0.3 setcmykcolor 28 20 8 6 rectfill\n"
                        "showpage\n%%EOF\n";
  Document& d = *host->CurrentDocument();
  constexpr SInt16 kSkyBlue = 11;
  d.colours.push_back(Colour{kSkyBlue, "Sky Blue", {135 * 257, 206 * 257, 235 * 257}, {30000, 12000, 0, 0}, false});
  Item bare = Box(0, ItemKind::Picture, {120, 10, 150, 50});
  bare.picture.file = eps;
  const SInt32 kBare = d.AddItem(bare, 1);
  Item sky = Box(0, ItemKind::Picture, {120, 60, 150, 100}, Paint{kSkyBlue, 1.0});
  sky.picture.file = eps;
  const SInt32 kSky = d.AddItem(sky, 1);
  Item background = Box(0, ItemKind::Picture, {120, 110, 150, 150}, Paint{kSkyBlue, 1.0});
  const SInt32 kBackground = d.AddItem(background, 1);
  outside::Raw drawn;
  ASSERT_TRUE(outside::GhostscriptWithCoverage(eps, 72, &drawn));
  ASSERT_EQ(drawn.width, 40u);
  ASSERT_EQ(drawn.height, 30u);
  // The tiles' bytes of the box's image of a kind, 40 x 30 pixels.
  const auto image = [&](SInt32 box, UInt32 kind, const QZXColor& canvasColour) {
    QZXCanvasRef canvas = nullptr;
    QZXImageInfoRef info = Settings(40, 30, &canvas);
    EXPECT_EQ(QZSlotProc<ltxic8_setimagekind>(ltxic)(info, kind), 0);
    EXPECT_EQ(QZSlotProc<ltxic30_setbackcolor>(ltxic)(canvas, canvasColour), 0);
    std::vector<UInt8> bytes;
    QZImageRef made = Render(box, info);
    EXPECT_NE(made, nullptr);
    if (made != nullptr) {
      Deliver(made);
      for (const Delivery::Tile& t : delivery.tiles) bytes.insert(bytes.end(), t.rows.begin(), t.rows.end());
      QZLibSlotProc<vqic1_release>(images)(made);
    }
    QZSlotProc<ltxic2_releaseinfo>(ltxic)(info);
    EXPECT_EQ(bytes.size(), size_t(40 * 30 * 4));
    return bytes;
  };
  const QZXColor kWhiteCanvas{0x10000, 0x10000, 0, 0, {0, 0, 0}, 0}, kClearCanvas{0, 0x10000, 0, 0, {0, 0, 0}, 0};
  for (const QZXColor& canvasColour : {kWhiteCanvas, kClearCanvas}) {
    const std::vector<UInt8> alone = image(kBare, kQZXImageKindCoverage, canvasColour);
    const std::vector<UInt8> full = image(kSky, kQZXImageKindCoverage, canvasColour);
    ASSERT_EQ(alone.size(), size_t(40 * 30 * 4));
    ASSERT_EQ(full.size(), alone.size());
    int wrong = 0;
    for (size_t i = 0; i < size_t(40 * 30); ++i) {
      const UInt8 a = drawn.bytes[i * 4 + 3];
      const std::vector<UInt8> want{a, a, a, 255}, all{255, 255, 255, 255};
      if (!std::equal(want.begin(), want.end(), alone.begin() + ptrdiff_t(i * 4)) && ++wrong < 5)
        ADD_FAILURE() << "coverage of pixel " << i << ": " << int(alone[i * 4]) << " where Ghostscript's is " << int(a);
      if (!std::equal(all.begin(), all.end(), full.begin() + ptrdiff_t(i * 4)) && ++wrong < 5)
        ADD_FAILURE() << "coverage of pixel " << i << " over the background: " << int(full[i * 4]);
    }
    EXPECT_EQ(wrong, 0);
  }
  const struct {
    UInt32 kind;
    const char* device;
    const char* map;
  } inks[] = {{kQZXImageKindCMYKInks, "tiff32nc", "cmyk"}, {kQZXImageKindGreyInks, "pnggray", "gray"}};
  for (const auto& k : inks) {
    SCOPED_TRACE(k.device);
    outside::Raw painted;
    ASSERT_TRUE(outside::GhostscriptRead(eps, k.device, 72, k.map, &painted));
    ASSERT_EQ(painted.bytes.size(), size_t(40 * 30) * painted.channels);
    const std::vector<UInt8> got = image(kSky, k.kind, kWhiteCanvas);
    const std::vector<UInt8> beneath = image(kBackground, k.kind, kWhiteCanvas);
    ASSERT_EQ(got.size(), size_t(40 * 30 * 4));
    ASSERT_EQ(beneath.size(), got.size());
    int wrong = 0;
    for (size_t i = 0; i < size_t(40 * 30); ++i) {
      const bool paints = drawn.bytes[i * 4 + 3] == 255;
      // The CMYK rectangle's pixels: columns 28 to 35, rows 4 to 9.
      const bool cmyk = i % 40 >= 28 && i % 40 < 36 && i / 40 >= 4 && i / 40 < 10;
      for (UInt32 c = 0; c < painted.channels; ++c) {
        int want = paints ? painted.bytes[i * painted.channels + c] : beneath[i * 4 + c];
        if (paints && !cmyk && k.kind == kQZXImageKindGreyInks) {
          const UInt8* rgb = &drawn.bytes[i * 4];
          want = int(std::lround(0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]));
        }
        if (std::abs(int(got[i * 4 + c]) - want) > 1 && ++wrong < 5)
          ADD_FAILURE() << "ink " << c << " of pixel (" << i % 40 << ", " << i / 40 << "), "
                        << (paints ? "painted" : "unpainted") << ": " << int(got[i * 4 + c]) << " where " << want
                        << " is due";
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  std::remove(eps.c_str());
}

TEST_F(RenderServices, RenderingFailuresAnswerAndMakeNoImage) {
  QZXCanvasRef canvas = nullptr;
  QZXImageInfoRef info = Settings(120, 60, &canvas);
  SInt32 answer = 0;
  // An unknown box, settings the host never gave out, no place for the image.
  EXPECT_EQ(Render(77, info, &answer), nullptr);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(Render(kText, reinterpret_cast<QZXImageInfoRef>(&answer), &answer), nullptr);
  EXPECT_EQ(answer, -50);
  EXPECT_EQ(QZSlotProc<picture92_layouttoimage>(picture)(kText, info, nullptr), -50);
  // A rendering above the test limit runs out of memory; one at it does not.
  host->Options().renderPixelLimit = 120 * 60 - 1;
  EXPECT_EQ(Render(kText, info, &answer), nullptr);
  EXPECT_EQ(answer, -108);
  host->Options().renderFailureAnswer = -7;
  EXPECT_EQ(Render(kText, info, &answer), nullptr);
  EXPECT_EQ(answer, -7);
  host->Options().renderPixelLimit = 120 * 60;
  QZImageRef image = Render(kText, info, &answer);
  EXPECT_EQ(answer, 0);
  EXPECT_NE(image, nullptr);
  QZLibSlotProc<vqic1_release>(images)(image);
  // A canvas without a size.
  QZXImageInfoRef bare = nullptr;
  QZSlotProc<ltxic1_retaininfo>(ltxic)(&bare);
  EXPECT_EQ(Render(kText, bare, &answer), nullptr);
  EXPECT_EQ(answer, -50);
  QZSlotProc<ltxic2_releaseinfo>(ltxic)(bare);
  QZSlotProc<ltxic2_releaseinfo>(ltxic)(info);
}

TEST_F(RenderServices, DeliveryChecksItsAreaAndCanStopEarly) {
  QZXCanvasRef canvas = nullptr;
  QZXImageInfoRef info = Settings(40, 100, &canvas);
  QZImageRef image = Render(kText, info);
  ASSERT_NE(image, nullptr);
  auto deliver = QZLibSlotProc<vqic10_settiledata>(images);
  EXPECT_EQ(deliver(image, 0, 0, 41, 100, &Delivery::Receive, &delivery), -50);
  EXPECT_EQ(deliver(image, 0, -1, 40, 10, &Delivery::Receive, &delivery), -50);
  EXPECT_EQ(deliver(image, 0, 0, 40, 100, nullptr, &delivery), -50);
  EXPECT_TRUE(delivery.tiles.empty());
  // A part of the image: rows 50 to 59, columns 5 to 24.
  EXPECT_EQ(deliver(image, 5, 50, 20, 10, &Delivery::Receive, &delivery), 0);
  const PixelMap part = delivery.Stacked();
  delivery.tiles.clear();
  const PixelMap all = Deliver(image);
  ASSERT_EQ(part.width, 20);
  ASSERT_EQ(part.height, 10);
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 20; ++x) ASSERT_EQ(part.ARGB(x, y), all.ARGB(x + 5, y + 50));
  // The test option stops delivery after a number of tiles.
  host->Options().tileRows = 10;
  host->Options().tileDeliveryLimit = 3;
  delivery.tiles.clear();
  EXPECT_EQ(deliver(image, 0, 0, 40, 100, &Delivery::Receive, &delivery), -1);
  EXPECT_EQ(delivery.tiles.size(), 3u);
  QZLibSlotProc<vqic1_release>(images)(image);
  QZSlotProc<ltxic2_releaseinfo>(ltxic)(info);
}

TEST_F(RenderServices, PixelMapsOfEveryKind) {
  struct Case {
    SInt16 format;
    SInt16 depth;
    SInt16 rowBytes;   // for a width of 21
    bool direct;
  };
  const std::vector<Case> cases{{kQZPixMapDirect32, 32, 84, true},
                                {kQZPixMapGrey8, 8, 24, false},
                                {kQZPixMapIndexed8, 8, 24, false},
                                {kQZPixMapBitmap1, 1, 4, false}};
  for (const Case& c : cases) {
    const Rect bounds{0, 0, 7, 21};
    SavedPixMapHandle pm = QZSlotProc<bitmap9_allocpixmap>(bitmap)(c.format, &bounds, 2, 0, 0, -1, 0);
    ASSERT_NE(pm, nullptr) << c.format;
    // QuickDraw takes the handle as a pixel map handle.
    PixMapHandle qd = reinterpret_cast<PixMapHandle>(pm);
    EXPECT_EQ((*qd)->pixelSize, c.depth);
    EXPECT_EQ(UInt16((*qd)->rowBytes), UInt16(0x8000 | c.rowBytes));
    EXPECT_EQ((*qd)->bounds.right, 21);
    EXPECT_EQ((*qd)->pixelType, c.direct ? RGBDirect : 0);
    EXPECT_NE((*qd)->pmTable, nullptr);
    EXPECT_NE(GetPixBaseAddr(qd), nullptr);
    for (SInt32 i = 0; i < c.rowBytes * 7; ++i) ASSERT_EQ(GetPixBaseAddr(qd)[i], 0);
    // Locking sets the byte at offset 68 of the record and answers the map.
    const UInt8* record = reinterpret_cast<const UInt8*>(*pm);
    EXPECT_EQ(record[68], 0);
    EXPECT_EQ(QZSlotProc<bitmap3_lock>(bitmap)(pm, 0), &(*pm)->pixmap);
    EXPECT_EQ(record[68], 1);
    EXPECT_EQ(QZSlotProc<bitmap4_unlock>(bitmap)(pm), 0);
    EXPECT_EQ(record[68], 0);
    EXPECT_EQ(QZSlotProc<bitmap2_dispose>(bitmap)(pm), 0);
    // Gone: the host no longer knows it.
    EXPECT_EQ(QZSlotProc<bitmap2_dispose>(bitmap)(pm), -50);
    EXPECT_EQ(QZSlotProc<bitmap3_lock>(bitmap)(pm, 0), nullptr);
    EXPECT_EQ(QZSlotProc<bitmap4_unlock>(bitmap)(pm), -50);
  }
}

TEST_F(RenderServices, PixelMapsThatCannotBeMade) {
  auto alloc = QZSlotProc<bitmap9_allocpixmap>(bitmap);
  const Rect empty{0, 0, 0, 10}, wide{0, 0, 2, 5000}, fine{0, 0, 100, 100};
  EXPECT_EQ(alloc(kQZPixMapDirect32, nullptr, 2, 0, 0, -1, 0), nullptr);
  EXPECT_EQ(alloc(kQZPixMapDirect32, &empty, 2, 0, 0, -1, 0), nullptr);
  EXPECT_EQ(alloc(0x1010, &fine, 2, 0, 0, -1, 0), nullptr);
  // Rows of 32-bit pixels longer than QuickDraw's 14 bits of row bytes.
  EXPECT_EQ(alloc(kQZPixMapDirect32, &wide, 2, 0, 0, -1, 0), nullptr);
  host->Options().pixmapPixelLimit = 9999;
  EXPECT_EQ(alloc(kQZPixMapDirect32, &fine, 2, 0, 0, -1, 0), nullptr);
  host->Options().pixmapPixelLimit = 10000;
  SavedPixMapHandle pm = alloc(kQZPixMapDirect32, &fine, 2, 0, 0, -1, 0);
  EXPECT_NE(pm, nullptr);
  tbtest::FailAllAllocations(true);
  EXPECT_EQ(alloc(kQZPixMapDirect32, &fine, 2, 0, 0, -1, 0), nullptr);
  tbtest::FailAllAllocations(false);
  QZSlotProc<bitmap2_dispose>(bitmap)(pm);
}

TEST_F(RenderServices, WhatTheModuleKeepsGoesWithTheHost) {
  // The handles a host frees when it goes without anything left behind ...
  const SInt32 clean = tbtest::LiveHandleCount();
  host.reset();
  const SInt32 cleanDrop = clean - tbtest::LiveHandleCount();
  // ... and with a pixel map, an image and settings the module never gave
  // back: the pixel map's handles go too.
  SetUp();
  const SInt32 before = tbtest::LiveHandleCount();
  const Rect bounds{0, 0, 10, 10};
  ASSERT_NE(QZSlotProc<bitmap9_allocpixmap>(bitmap)(kQZPixMapDirect32, &bounds, 2, 0, 0, -1, 0), nullptr);
  const SInt32 made = tbtest::LiveHandleCount() - before;
  EXPECT_GT(made, 0);
  QZXCanvasRef canvas = nullptr;
  QZXImageInfoRef info = Settings(10, 10, &canvas);
  ASSERT_NE(Render(kText, info), nullptr);
  const SInt32 left = tbtest::LiveHandleCount();
  host.reset();
  EXPECT_EQ(left - tbtest::LiveHandleCount(), cleanDrop + made);
}

}  // namespace
