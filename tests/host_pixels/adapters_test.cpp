// The host box adapters: how the page-region adapter chooses the host
// rendering, how both take over an inner engine's description, and the
// picture adapter against the host stand-in's own drawing of the picture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostPixelsSupport.h"
#include "LiveHost.h"
#include "common/PixelDescriptions.h"
#include "foundation/CException.h"
#include "host/QZCall.h"
#include "hostapp/PictureFile.h"
#include "host/pixels/CZVGPixelEngine.h"
#include "host/pixels/MPageToPictPixelEngine.h"
#include "pixels/CColorInfo.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/SChannelInfo.h"

using namespace hostpixtest;
using namespace qzslot;

namespace {

// ---- choosing the host rendering --------------------------------------------------

// A page-region adapter that records what it is asked to render.
class RecordingPageEngine : public CPageToPictPixelEngine {
public:
  // Holds the arguments of one InitializeInternally call. The area is kept as a bare pointer
  // because the test compares its address, while the rectangle is copied, since the adapter may
  // pass one of its own that is gone once Init returns.
  struct Call {
    SInt32 box;
    fixedrect* area;
    Fixed scale;
    SInt32 flags;
    PixelMode mode;
    double factor;
    SInt32 reserved;
    SInt16 format;
    std::optional<Rect> rect;
    bool antiAlias;
    const unsigned char* curve;
    bool curveAsIs;
  };
  // Stays empty until InitializeInternally runs, so has_value() also tells whether Init got as far
  // as asking for a rendering.
  std::optional<Call> call;

  // Takes the place of the real rendering step: Init does its checks and scaling, then ends up
  // here, and the tests read what it worked out from `call`. A null rectangle is recorded as
  // nullopt.
  SInt32 InitializeInternally(SInt32 box, fixedrect* area, Fixed scale, SInt32 flags, PixelMode mode, double factor,
                              SInt32 reserved, SInt16 format, Rect* rect, bool antiAlias, const unsigned char* curve,
                              bool curveAsIs) override {
    call = Call{box,     area, scale, flags,     mode, factor, reserved, format, rect ? std::optional<Rect>(*rect) : std::nullopt,
                antiAlias, curve, curveAsIs};
    // An arbitrary answer that Init has to hand back to its caller unchanged.
    return 7;
  }
  using CPixelEngine::GetTile;
  // The tile methods do nothing because these tests look at the arguments and never at pixels. The
  // using line keeps the base class's other GetTile overloads from being hidden by this one.
  void GetTile(CTile*) const override {}
  void SetTileContent(CTile&) override {}
};

// Rect is a plain C struct with no operator==, so the four edges are compared one by one.
bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Runs Init once per row and compares what reaches the recorder. Supersampling shows in four
// places together: flag 0x10000, the antiAlias argument, the scale and the rectangle.
TEST(PageAdapterInit, ChoosesFormatFlagsAndSupersamplingByMode) {
  struct Case {
    PixelMode mode;
    // The factor passed to Init; `antiAliased` below is the yes or no that should come out of it.
    double antiAlias;
    bool withRect;
    SInt16 format;
    SInt32 flags;
    bool antiAliased;
    Rect rect;
    Fixed scale;
  };
  const Rect given{0, 0, 100, 200};
  // Flag 0x1 is expected for the indexed and RGB rows whatever the factor, and 0x10000 is added to
  // it when supersampling. The RGB row with factor 3 therefore has 0x10001, a scale of 1.5 * 3 =
  // 4.5, which is 0x48000 in 16.16, and a 100 by 200 rectangle grown to 300 by 600.
  const std::vector<Case> cases{
      // Grey with a factor of 2: rectangle and scale doubled, flag 0x10000.
      {kImageModeGrayScale, 2.0, true, 0x1208, 0x10000, true, {0, 0, 200, 400}, 0x30000},
      // A factor of 1 changes nothing.
      {kImageModeGrayScale, 1.0, true, 0x1208, 0, false, {0, 0, 100, 200}, 0x18000},
      // Bitmap and indexed images are never supersampled.
      {kImageModeBitmap, 2.0, true, 0x1081, 0, false, {0, 0, 100, 200}, 0x18000},
      {kImageModeIndexedColor, 2.0, true, 0x1088, 0x1, false, {0, 0, 100, 200}, 0x18000},
      {kImageModeRGBColor, 1.0, true, 0x1060, 0x1, false, {0, 0, 100, 200}, 0x18000},
      {kImageModeRGBColor, 3.0, true, 0x1060, 0x10001, true, {0, 0, 300, 600}, 0x48000},
      // Without a rectangle only the scale grows.
      {kImageModeRGBColor, 2.0, false, 0x1060, 0x10001, true, {}, 0x30000},
  };
  // Just the address matters here: the test checks that this pointer is passed through, not what
  // the table holds.
  unsigned char curve[256] = {};
  for (const Case& c : cases) {
    RecordingPageEngine engine;
    fixedrect area{0, 0, 100 << 16, 200 << 16};
    // A fresh copy for each row, because Init takes a non-const pointer and the comparison with
    // `given` further down must notice a write through it.
    Rect rect = given;
    const SInt32 answer = engine.Init(42, &area, 0x18000, c.withRect ? &rect : nullptr, 0, c.mode, c.antiAlias, 9, curve);
    EXPECT_EQ(answer, 7);
    ASSERT_TRUE(engine.call.has_value());
    const RecordingPageEngine::Call& got = *engine.call;
    EXPECT_EQ(got.box, 42);
    EXPECT_EQ(got.area, &area);
    EXPECT_EQ(got.format, c.format) << c.mode;
    EXPECT_EQ(got.flags, c.flags) << c.mode << " " << c.antiAlias;
    EXPECT_EQ(got.antiAlias, c.antiAliased);
    EXPECT_EQ(got.scale, c.scale) << c.mode << " " << c.antiAlias;
    EXPECT_EQ(got.factor, c.antiAlias);  // handed on even when not used
    EXPECT_EQ(got.mode, c.mode);
    EXPECT_EQ(got.reserved, 9);
    EXPECT_EQ(got.curve, curve);
    EXPECT_TRUE(got.curveAsIs);
    if (c.withRect) {
      ASSERT_TRUE(got.rect.has_value());
      EXPECT_TRUE(SameRect(*got.rect, c.rect)) << got.rect->bottom << "," << got.rect->right;
      EXPECT_TRUE(SameRect(rect, given)) << "the caller's rectangle is left alone";
    } else {
      EXPECT_FALSE(got.rect.has_value());
    }
  }
}

// The size grows, not the coordinates: 50 by 50 times 1.5 is 75 by 75, so bottom is 10 + 75 = 85
// and right is 20 + 75 = 95. Multiplying the edges themselves would move the top to 15.
TEST(PageAdapterInit, SupersamplingKeepsTheTopLeftCorner) {
  RecordingPageEngine engine;
  Rect rect{10, 20, 60, 70};
  engine.Init(1, nullptr, 0x10000, &rect, 0, kImageModeGrayScale, 1.5, 0, nullptr);
  ASSERT_TRUE(engine.call && engine.call->rect);
  EXPECT_TRUE(SameRect(*engine.call->rect, Rect{10, 20, 85, 95}));
}

// Refusal has to come before InitializeInternally, which the empty `call` proves, so a failed Init
// never starts a rendering.
TEST(PageAdapterInit, UnsupportedModesAndFactorsThrowBeforeRendering) {
  for (PixelMode mode : {kImageModeCMYKColor, kImageModeLabColor, kImageModeMultichannel, kImageModeDefault}) {
    RecordingPageEngine engine;
    try {
      engine.Init(1, nullptr, 0x10000, nullptr, 0, mode, 1.0, 0, nullptr);
      ADD_FAILURE() << "no exception for mode " << mode;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "Init:mode unsupported.");
    }
    EXPECT_FALSE(engine.call.has_value());
  }
  // A rectangle that would leave QuickDraw's range, or a factor beyond any
  // 16.16 value, is refused too.
  RecordingPageEngine engine;
  // Doubling the height of 20000 gives 40000, more than the 32767 a 16-bit QuickDraw coordinate
  // can hold.
  Rect rect{0, 0, 20000, 100};
  EXPECT_THROW(engine.Init(1, nullptr, 0x10000, &rect, 0, kImageModeGrayScale, 2.0, 0, nullptr), CException);
  // With no rectangle to overflow, the scale alone must cause the refusal: 1.0 times 1e9 is far
  // above the 16.16 limit of just under 32768.
  EXPECT_THROW(engine.Init(1, nullptr, 0x10000, nullptr, 0, kImageModeRGBColor, 1e9, 0, nullptr), CException);
  EXPECT_FALSE(engine.call.has_value());
}

// The same refusal seen through the factory with a live host: the exception must pass through
// CreatePixelEngine, and the trace must show neither of the two host services named below.
TEST(PageAdapterFactory, UnsupportedModeReachesTheCallerAndNothingIsRendered) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  live.Add(TextDocument());
  // The area is the text box's own bounds, 60 by 120 points, and the pixel rectangle matches it at
  // scale 1.0, so the mode is the one argument left to object to.
  fixedrect area = ToFixedRect({20, 30, 80, 150});
  Rect pixels{0, 0, 60, 120};
  EXPECT_THROW(CreatePixelEngine(kTextBox, &area, 0x10000, &pixels, 0, kImageModeCMYKColor, 1.0, 0, nullptr),
               CException);
  EXPECT_TRUE(live.Calls("picture.92").empty());
  EXPECT_TRUE(live.Calls("ltxic.1").empty());
}

// ---- taking over a description ----------------------------------------------------

// A source engine of a given description (grey and indexed ones with a
// palette of their own).
class DescribedEngine : public CPixelEngine {
public:
  // The palette is read back after Initialize, so fields not touched here keep their values. The
  // first table then becomes a falling ramp, entry 0 being 255 and entry 255 being 0, which a
  // rising grey ramp cannot be mistaken for. 123456 is a recognisable memory allowance that the
  // tests look for after the takeover.
  explicit DescribedEngine(const SPixelInfo& s) {
    Initialize(s, 123456);
    SPaletteInfo palette;
    GetColorPalette(palette);
    for (int i = 0; i < 256; ++i) palette.mColorTable[0][i] = static_cast<unsigned char>(255 - i);
    SetColorPalette(palette);
  }
  using CPixelEngine::GetTile;
  void GetTile(CTile*) const override {}
  void SetTileContent(CTile&) override {}
};

// Adds nothing but empty tile methods, so that CZVGPixelEngine::Init can be tested on its own with
// a source engine and no host.
class TakingOver : public CZVGPixelEngine {
public:
  using CPixelEngine::GetTile;
  void GetTile(CTile*) const override {}
  void SetTileContent(CTile&) override {}
};

// Width and height differ so that swapping them would show, and the resolution is set explicitly
// so that its takeover can be checked.
SPixelInfo Describe(PixelMode mode, SInt32 planes, SInt32 width = 40, SInt32 height = 25) {
  SPixelInfo s = testsupport::Planar(mode, planes, width, height);
  s.dpi = 150;
  return s;
}

// Gives an empty string for a missing channel, so a wrong index shows up as a failed comparison
// instead of a null dereference.
std::string ChannelName(const CPixelEngine& e, SInt32 i) {
  const SChannelInfo* c = e.GetIndexedChanInfo(i);
  return c ? c->GetNameString() : "";
}

// The number of channels follows the mode and not the plane count: the multichannel source has
// three planes, yet the engine is expected to list no channels.
TEST(TakeOver, PresentsTheSourcesDescriptionAndChannels) {
  struct Case {
    PixelMode mode;
    SInt32 planes;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {kImageModeGrayScale, 1, {"Base"}},
      {kImageModeBitmap, 1, {"Base"}},
      {kImageModeIndexedColor, 1, {"Base"}},
      {kImageModeRGBColor, 3, {"Red", "Green", "Blue"}},
      {kImageModeCMYKColor, 4, {"Cyan", "Magenta", "Yellow", "Black"}},
      {kImageModeMultichannel, 3, {}},
  };
  for (const Case& c : cases) {
    DescribedEngine source(Describe(c.mode, c.planes));
    TakingOver engine;
    engine.Init(&source);
    EXPECT_EQ(engine.mode(), c.mode);
    EXPECT_EQ(engine.width(), 40);
    EXPECT_EQ(engine.height(), 25);
    EXPECT_EQ(engine.dpi(), 150);
    EXPECT_EQ(engine.planes(), c.planes);
    EXPECT_EQ(engine.rowBytes(), source.rowBytes());
    EXPECT_EQ(engine.GetMemoryAllowance(), 123456);
    // The unit square maps onto the image.
    EXPECT_EQ(engine.GetScaledBounds().Width(), 40);
    EXPECT_EQ(engine.GetScaledBounds().Height(), 25);
    EXPECT_EQ(engine.GetMaximumTileHeight(), 25);
    // Fatal on a mismatch, because the loop below uses the expected count to index the engine's
    // channels.
    ASSERT_EQ(engine.GetChannelInfoCount(), SInt32(c.names.size())) << c.mode;
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(ChannelName(engine, SInt32(i)), c.names[i]);
  }
}

// Channel i must be full in its own component and zero in the others: channel 0 of the CMYK engine
// reads 255, 0, 0, 0, and channel 1 of the RGB engine reads 0, 255, 0.
TEST(TakeOver, ChannelColoursFollowTheMode) {
  DescribedEngine cmykSource(Describe(kImageModeCMYKColor, 4));
  TakingOver cmyk;
  cmyk.Init(&cmykSource);
  for (SInt32 i = 0; i < 4; ++i) {
    unsigned char ink[4];
    cmyk.GetIndexedChanInfo(i)->GetColor().GetCMYK(ink[0], ink[1], ink[2], ink[3], true);
    for (SInt32 k = 0; k < 4; ++k) EXPECT_EQ(ink[k], k == i ? 255 : 0) << i << "," << k;
  }
  DescribedEngine rgbSource(Describe(kImageModeRGBColor, 3));
  TakingOver rgb;
  rgb.Init(&rgbSource);
  for (SInt32 i = 0; i < 3; ++i) {
    unsigned char v[3];
    rgb.GetIndexedChanInfo(i)->GetColor().GetRGB(v[0], v[1], v[2]);
    for (SInt32 k = 0; k < 3; ++k) EXPECT_EQ(v[k], k == i ? 255 : 0) << i << "," << k;
  }
}

TEST(TakeOver, GreyAndIndexedImagesTakeTheSourcesPalette) {
  for (PixelMode mode : {kImageModeGrayScale, kImageModeIndexedColor}) {
    DescribedEngine source(Describe(mode, 1));
    TakingOver engine;
    engine.Init(&source);
    SPaletteInfo mine, theirs;
    engine.GetColorPalette(mine);
    source.GetColorPalette(theirs);
    EXPECT_FALSE(mine != theirs) << mode;
    // Equality alone would also hold for two identical default palettes; 255 in entry 0 shows that
    // the falling ramp set by DescribedEngine has arrived.
    EXPECT_EQ(mine.mColorTable[0][0], 255);
  }
}

TEST(TakeOver, LabIsNotSupportedAndANullSourceChangesNothing) {
  DescribedEngine lab(Describe(kImageModeLabColor, 3));
  TakingOver engine;
  try {
    engine.Init(&lab);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CRasterPixelEngine::Init this mode is not supported");
    EXPECT_EQ(e.error(), -1);
  }
  TakingOver untouched;
  untouched.Init(nullptr);
  // A width of 1 and no channels is the state of an engine that has not taken anything over.
  EXPECT_EQ(untouched.width(), 1);
  EXPECT_EQ(untouched.GetChannelInfoCount(), 0);
}

// ---- the picture adapter ---------------------------------------------------------

class PictureAdapter : public ::testing::Test {
protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs against a
  // host that did not start.
  void SetUp() override { ASSERT_TRUE(live.SetUp()); }
  // Counts the calls in the trace since it was last cleared, so a test that counts per step has to
  // clear the trace first.
  size_t Count(const std::string& service) { return live.Calls(service).size(); }

  // The factory answers with an engine even when there is nothing to draw: a 1 by 1 grey one
  // without channels or picture data. Callers therefore tell the case by the data handle, not by a
  // null pointer.
  static void ExpectEmpty(const CPagoraPicPixelEngine& engine) {
    EXPECT_EQ(engine.width(), 1);
    EXPECT_EQ(engine.height(), 1);
    EXPECT_EQ(engine.mode(), kImageModeGrayScale);
    EXPECT_EQ(engine.GetChannelInfoCount(), 0);
    EXPECT_EQ(engine.GetDataHandle(), nullptr);
  }

  // A fixture member outlives the locals of the test body, so engines still held at the end of a
  // test release their box record while the host is there.
  hosttest::LiveHost live;
};

TEST_F(PictureAdapter, ReadsThePictureTheHostDraws) {
  {
    // The sky, 200 x 150 pixels at 72 dpi: the host draws its pixels as
    // they are.
    live.Add(PictureDocument("sky.tif", {10, 10, 110, 160}, Paint{testdocs::kRed, 0.5}));
    std::unique_ptr<CPagoraPicPixelEngine> engine = CreatePixelEngine(kPictureBox);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->GetDataHandle(), nullptr);
    const PictureImage picture = ReadPictureFile(testdocs::ExamplePath("sky.tif"));
    // The sizes are fatal checks because the loop below indexes both images with the engine's
    // dimensions.
    ASSERT_EQ(engine->width(), SInt32(picture.width));
    ASSERT_EQ(engine->height(), SInt32(picture.height));
    ASSERT_EQ(engine->mode(), kImageModeRGBColor);
    ASSERT_EQ(engine->GetChannelInfoCount(), 3);
    const EnginePixels got = ReadEngine(*engine);
    // The file's pixels are four bytes wide and the engine's three planes, hence the factor 4; the
    // fourth byte is not compared.
    for (SInt32 y = 0; y < got.height; ++y)
      for (SInt32 x = 0; x < got.width; ++x)
        for (SInt32 p = 0; p < 3; ++p)
          ASSERT_EQ(got.At(x, y, p), picture.rgba[(size_t(y) * picture.width + size_t(x)) * 4 + size_t(p)])
              << x << "," << y << " plane " << p;
    // The next document uses the same box number, so this one is closed first. The engine goes at
    // the closing brace, after its document.
    live.host.CloseDocument(live.host.CurrentDocumentID());
  }
  // The sun, 120 x 120 pixels at 144 dpi, is drawn at its size in points,
  // 60 x 60 at 72 dpi; its middle is the disc's fill (255, 200, 40).
  live.Add(PictureDocument("sun.png", {10, 10, 110, 160}, Paint{testdocs::kRed, 0.5}));
  std::unique_ptr<CPagoraPicPixelEngine> engine = CreatePixelEngine(kPictureBox);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->GetDataHandle(), nullptr);
  ASSERT_EQ(engine->width(), 60);
  ASSERT_EQ(engine->height(), 60);
  EXPECT_DOUBLE_EQ(engine->dpi(), 72);
  const EnginePixels got = ReadEngine(*engine);
  EXPECT_EQ(got.At(30, 30, 0), 255);
  EXPECT_EQ(got.At(30, 30, 1), 200);
  EXPECT_EQ(got.At(30, 30, 2), 40);
  live.host.CloseDocument(live.host.CurrentDocumentID());
}

// Covers three ways to have no picture: a picture box without a file, a text box, and a number
// that no box has. The caller sees the same empty engine for all three.
TEST_F(PictureAdapter, BoxesWithoutAPictureGiveAnEmptyEngine) {
  Document d = PictureDocument("sky.tif", {10, 10, 110, 160}, Paint{testdocs::kRed, 1.0});
  d.items[kPictureBox].picture.file.clear();  // an empty picture box
  Item text = testdocs::Box(3, ItemKind::Text, {120, 10, 150, 100}, Paint{kColorWhite, 1.0});
  d.AddItem(text, 1);
  live.Add(d);
  for (SInt32 box : {kPictureBox, 3, 999}) {
    // Cleared for each box so that the counts below belong to this engine alone.
    live.host.Trace().Clear();
    std::unique_ptr<CPagoraPicPixelEngine> engine = CreatePixelEngine(box);
    ASSERT_NE(engine, nullptr);
    ExpectEmpty(*engine);
    // The record read for the box is released with the engine.
    const size_t reads = Count("qzbox.4");
    EXPECT_EQ(reads, 1u);
    engine.reset();
    // Read after the reset because the engine's destructor does the release. Box 999 is looked up
    // too, but yields no record, so there is nothing to give back.
    EXPECT_EQ(Count("qzbox.2"), box == 999 ? 0u : 1u) << box;
  }
}

TEST_F(PictureAdapter, TheRecordIsKeptUntilTheEngineGoes) {
  live.Add(PictureDocument("sky.tif", {10, 10, 110, 160}, Paint{testdocs::kRed, 0.25}));
  std::unique_ptr<CPagoraPicPixelEngine> engine = CreatePixelEngine(kPictureBox);
  ASSERT_NE(engine->GetBoxRecord(), nullptr);
  EXPECT_EQ(engine->GetBoxRecord()->color, testdocs::kRed);
  // The shade comes back as 16.16: 0.25 * 65536 = 16384, or 0x4000.
  EXPECT_EQ(engine->GetBoxShade(), 0x4000);
  EXPECT_FALSE(engine->IsNoneColor());
  EXPECT_FALSE(engine->BoxColorIsWhite());
  EXPECT_EQ(Count("qzbox.2"), 0u);
  engine.reset();
  EXPECT_EQ(Count("qzbox.2"), 1u);
}

TEST_F(PictureAdapter, BackgroundIsWhiteUnlessTheBoxColourShows) {
  // A grey picture of its own for the case of content without colour.
  const std::string grey = "/tmp/host_pixels_grey_" + std::to_string(getpid()) + ".png";
  {
    // Four bytes per pixel with alpha first, so a row takes 12 * 4 = 48 bytes. Giving red, green
    // and blue the same value makes the image free of colour.
    PixelMap map;
    map.width = 12;
    map.height = 8;
    map.rowBytes = 48;
    map.bytes.assign(48 * 8, 0);
    for (size_t i = 0; i < map.bytes.size(); i += 4) {
      map.bytes[i] = 255;
      map.bytes[i + 1] = map.bytes[i + 2] = map.bytes[i + 3] = UInt8(i % 200);
    }
    ASSERT_TRUE(WritePNG(map, grey));
  }
  struct Case {
    const char* name;
    std::string file;
    Paint background;
    UInt8 imageKind;
    bool white;
  };
  const std::string sky = testdocs::ExamplePath("sky.tif");
  // The image kind is set by hand on the item, so the first six rows can share the sky file
  // whatever their names say. With kind 0 the content decides: the coloured sky lets the box
  // colour through in the first row, while the grey file in the last row gives white.
  const std::vector<Case> cases{
      {"box colour", sky, {testdocs::kRed, 0.5}, 0, false},
      {"grey picture in a coloured box", sky, {testdocs::kRed, 0.5}, 2, false},
      {"no colour", sky, {kColorNone, 1.0}, 0, true},
      {"line art", sky, {testdocs::kRed, 0.5}, 1, true},
      {"shade 0", sky, {testdocs::kRed, 0.0}, 0, true},
      {"white box", sky, {kColorWhite, 1.0}, 0, true},
      {"colourless content of unknown kind", grey, {testdocs::kRed, 0.5}, 0, true},
  };
  for (const Case& c : cases) {
    Document d = PictureDocument("sky.tif", {10, 10, 110, 160}, c.background);
    d.items[kPictureBox].picture.file = c.file;
    d.items[kPictureBox].picture.imageKind = c.imageKind;
    live.Add(d);
    std::unique_ptr<CPagoraPicPixelEngine> engine = CreatePixelEngine(kPictureBox);
    // The factory returns the base type, but the inner engine and the chosen background belong to
    // the derived class. A null engine also gives null here, so the next check covers both cases.
    auto* mac = dynamic_cast<MPagoraPicPixelEngine*>(engine.get());
    ASSERT_NE(mac, nullptr);
    ASSERT_NE(mac->GetInnerEngine(), nullptr) << c.name;
    const RGBColor bg = mac->GetChosenBackground();
    if (c.white) {
      EXPECT_TRUE(bg.red == 65535 && bg.green == 65535 && bg.blue == 65535) << c.name;
    } else {
      RGBColor expected{0, 0, 0};
      // The host itself is asked for the shaded colour, with 0.5 passed as 32768, so the test does
      // not repeat the host's tint arithmetic. The service answers nonzero when it succeeds.
      ASSERT_NE(QZCall<color60_rgb>(static_cast<colordbrec**>(nullptr), c.background.color,
                                    Fixed(c.background.shade * 65536), &expected),
                0);
      EXPECT_TRUE(bg.red == expected.red && bg.green == expected.green && bg.blue == expected.blue) << c.name;
      // Rules out an expected colour that is itself white, which would let a wrongly chosen white
      // background pass.
      EXPECT_FALSE(bg.red == 65535 && bg.green == 65535 && bg.blue == 65535) << c.name;
    }
    live.host.CloseDocument(live.host.CurrentDocumentID());
  }
  // Removed after the loop because the last case still reads it.
  std::remove(grey.c_str());
}

}  // namespace
