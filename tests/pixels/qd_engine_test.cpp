// The QuickDraw pixel-map engine: pixel maps of 1 to 32 bits with and
// without colour tables, their description, tiles and palettes, the
// reduction of supersampled maps, copies, and pictures drawn offscreen.
// Expected pixels are worked out here from the bytes the tests put into
// the maps and the colours the pictures draw with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace qd_engine_test {

namespace {

template <class F>
std::string ThrownText(F body, SInt32* code = nullptr) {
  try {
    body();
  } catch (const CException& e) {
    if (code) *code = e.error();
    return e.what();
  }
  return "";
}

// A pixel map of its own memory: `pixelSize` bits, w x h, rows of
// `rowBytes`, the given colour table (adopted; null for none).
struct OwnMap {
  OwnMap(SInt16 pixelSize, SInt16 w, SInt16 h, SInt32 rowBytes, CTabHandle table) : pixels(size_t(rowBytes) * size_t(h)) {
    map = NewPixMap();
    PixMap& pm = **map;
    if (pm.pmTable) DisposeCTable(pm.pmTable);
    pm.pmTable = table;
    pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    pm.rowBytes = SInt16(rowBytes | 0x8000);
    pm.bounds = Rect{0, 0, h, w};
    pm.pixelSize = pixelSize;
    pm.pixelType = pixelSize >= 16 ? RGBDirect : 0;
    pm.cmpCount = pixelSize >= 16 ? 3 : 1;
    pm.cmpSize = pixelSize == 32 ? 8 : (pixelSize == 16 ? 5 : pixelSize);
    pm.pixelFormat = 0;
    pm.hRes = pm.vRes = 72 << 16;
  }
  ~OwnMap() {
    (*map)->baseAddr = nullptr;
    DisposePixMap(map);
  }
  OwnMap(const OwnMap&) = delete;
  OwnMap& operator=(const OwnMap&) = delete;
  unsigned char* row(int y) { return pixels.data() + size_t(y) * size_t((*map)->rowBytes & 0x3FFF); }

  PixMapHandle map;
  std::vector<unsigned char> pixels;
};

// A colour table of `n` entries.
CTabHandle Table(const std::vector<RGBColor>& colours) {
  Handle h = NewHandleClear(ColorTableSize(SInt32(colours.size())));
  CTabHandle t = reinterpret_cast<CTabHandle>(h);
  (*t)->ctSize = SInt16(colours.size() - 1);
  for (size_t i = 0; i < colours.size(); ++i) {
    (*t)->ctTable[i].value = SInt16(i);
    (*t)->ctTable[i].rgb = colours[i];
  }
  return t;
}

// Every tile of the engine into one image of w x h x planes samples.
std::vector<int> Collect(const CPixelEngine& engine, SInt32 planes) {
  const SInt32 w = engine.width();
  std::vector<int> image(size_t(w) * size_t(engine.height()) * size_t(planes), -1);
  const SInt32 count = engine.GetTileCount();
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    const CRect tb = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        for (SInt32 p = 0; p < planes; ++p)
          image[(size_t(SInt32(tb.top) + y) * size_t(w) + size_t(SInt32(tb.left) + x)) * size_t(planes) + size_t(p)] =
              tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()];
  }
  return image;
}

class QDEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(QDEngineTest, OneBitMapsAreBitmaps) {
  OwnMap m(1, 20, 4, 4, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int i = 0; i < 3; ++i) m.row(y)[i] = static_cast<unsigned char>(0x5A + 17 * y + 40 * i);
  CMacPixMapEngine engine(m.map, false, false, 0, nullptr);
  EXPECT_EQ(kImageModeBitmap, engine.mode());
  EXPECT_EQ(16, engine.rowBytes());  // 3 bytes, rounded up
  EXPECT_FALSE(engine.whiteIsZero());
  engine.GetTileCount();
  std::unique_ptr<CTile> tile = engine.GetTile(0);
  for (int y = 0; y < tile->height(); ++y)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.row(y)[i], tile->buffer()[y * tile->rowBytes() + i]);

  // A white-is-zero tile gets each byte complemented.
  SPixelInfo s = engine.info();
  s.whiteIsZero = true;
  s.bounds = CRect(1, 0, 2, 20);
  CTile wiz(s, nullptr);
  engine.GetTile(&wiz);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(255 - m.row(1)[i], wiz.buffer()[i]);
}

TEST_F(QDEngineTest, TwoAndFourBitMaps) {
  for (SInt16 size : {2, 4}) {
    SCOPED_TRACE(size);
    const int perByte = 8 / size, w = 13;
    OwnMap m(size, w, 2, 8, nullptr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = (x + 3 * y) % (1 << size);
        m.row(y)[x / perByte] |= static_cast<unsigned char>(v << (8 - size * (x % perByte + 1)));
      }
    CMacPixMapEngine engine(m.map, false, false, 0, nullptr);
    EXPECT_EQ(kImageModeGrayScale, engine.mode());
    const std::vector<int> image = Collect(engine, 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ((x + 3 * y) % (1 << size), image[size_t(y * w + x)]) << x << "," << y;
  }
  // With a grey table the tiles hold the table's grey levels.
  std::vector<RGBColor> greys;
  for (int i = 0; i < 4; ++i) {
    const UInt16 v = UInt16((255 - 85 * i) * 257);
    greys.push_back(RGBColor{v, v, v});
  }
  OwnMap m(2, 4, 1, 4, Table(greys));
  m.row(0)[0] = 0x1B;  // 0, 1, 2, 3
  CMacPixMapEngine engine(m.map, false, false, 0, nullptr);
  const std::vector<int> image = Collect(engine, 1);
  EXPECT_EQ((std::vector<int>{255, 170, 85, 0}), image);
  EXPECT_EQ(0x1B, m.row(0)[0]);  // the map itself is left as it is
}

TEST_F(QDEngineTest, EightBitMapsWithGreyAndColourTables) {
  // A grey table (white first): the pixel bytes become grey levels in
  // place and the palette becomes the identity ramp.
  CTabHandle grey = GetCTable(40);
  ASSERT_NE(nullptr, grey);
  OwnMap g(8, 10, 3, 12, grey);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) g.row(y)[x] = static_cast<unsigned char>(x * 20 + y);
  CMacPixMapEngine greyEngine(g.map, false, false, 0, nullptr);
  EXPECT_EQ(kImageModeGrayScale, greyEngine.mode());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i, greyEngine.mColorTable[0][i]);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(255 - (x * 20 + y), g.row(y)[x]);
  const std::vector<int> levels = Collect(greyEngine, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(255 - (x * 20 + y), levels[size_t(y * 10 + x)]);

  // A colour table: an indexed engine whose palette holds the table's high bytes.
  std::vector<RGBColor> colours = {{0xFFFF, 0, 0}, {0, 0x8000, 0}, {0x1234, 0x5678, 0x9ABC}, {0, 0, 0}};
  OwnMap c(8, 6, 2, 8, Table(colours));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) c.row(y)[x] = static_cast<unsigned char>((x + y) % 4);
  CMacPixMapEngine indexed(c.map, false, false, 0, nullptr);
  EXPECT_EQ(kImageModeIndexedColor, indexed.mode());
  EXPECT_EQ(0x12, indexed.mColorTable[0][2]);
  EXPECT_EQ(0x56, indexed.mColorTable[1][2]);
  EXPECT_EQ(0x9A, indexed.mColorTable[2][2]);
  indexed.GetTileCount();
  std::unique_ptr<CTile> tile = indexed.GetTile(0);
  EXPECT_EQ(kImageModeIndexedColor, tile->mType);
  EXPECT_EQ(0x80, tile->mColorTable[1][1]);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(x % 4, tile->buffer()[x]);

  // A grey tile asked of the colour map holds the luminance of each index's colour.
  SPixelInfo s = indexed.info();
  s.mode = kImageModeGrayScale;
  CTile lum(s, nullptr);
  indexed.GetTile(&lum);
  const int expected[4] = {(4915 * 255 + 8192) >> 14, (9667 * 0x80 + 8192) >> 14,
                           (4915 * 0x12 + 9667 * 0x56 + 1802 * 0x9A + 8192) >> 14, 0};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(expected[x % 4], lum.buffer()[x]) << x;
  EXPECT_FALSE(isGrayScaleClut(c.map[0]->pmTable));
  EXPECT_TRUE(isGrayScaleClut(g.map[0]->pmTable));
}

TEST_F(QDEngineTest, SixteenAndThirtyTwoBitPixels) {
  OwnMap m16(16, 3, 1, 8, nullptr);
  const UInt16 values[3] = {0x7FFF, 0x7C00, 0x03E0};
  for (int x = 0; x < 3; ++x) {
    m16.row(0)[2 * x] = static_cast<unsigned char>(values[x] >> 8);
    m16.row(0)[2 * x + 1] = static_cast<unsigned char>(values[x] & 0xFF);
  }
  CMacPixMapEngine e16(m16.map, false, false, 0, nullptr);
  EXPECT_EQ(kImageModeRGBColor, e16.mode());
  EXPECT_EQ((std::vector<int>{248, 248, 248, 248, 0, 0, 0, 248, 0}), Collect(e16, 3));
  SPixelInfo s = e16.info();
  s.whiteIsZero = true;
  s.rowBytes = 16;
  CTile complemented(s, nullptr);
  e16.GetTile(&complemented);
  EXPECT_EQ(7, complemented.buffer()[0]);
  EXPECT_EQ(7, complemented.buffer()[1]);
  EXPECT_EQ(7, complemented.buffer()[2]);

  OwnMap m32(32, 1, 1, 4, nullptr);
  const unsigned char bytes[4] = {0xFF, 0x10, 0x20, 0x30};
  std::memcpy(m32.row(0), bytes, 4);
  CMacPixMapEngine big(m32.map, false, false, 0, nullptr);
  EXPECT_EQ((std::vector<int>{0x10, 0x20, 0x30}), Collect(big, 3));
  (*m32.map)->pixelFormat = k32BGRAPixelFormat;
  CMacPixMapEngine little(m32.map, false, false, 0, nullptr);
  EXPECT_EQ((std::vector<int>{0x20, 0x10, 0xFF}), Collect(little, 3));
}

// The reduction of a w x h grey image by `factor`, two passes of the
// scalers' filter with 8-bit rounding in between: the positive lobes of the
// Mitchell cubic (B = C = 1/3) stretched by the factor, output d centred on
// source position d * factor, edge samples repeated, at most 16 taps, the
// largest tap taking up the excess of the sum over 1.
std::vector<int> Reduce(const std::vector<int>& src, int w, int h, int factor) {
  auto mitchell = [](double x) {
    x = std::fabs(x);
    if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
    if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
    return 0.0;
  };
  auto pass = [&](int out, int size) {
    const double s = 1.0 / factor, centre = out / s, support = 2 / s;
    std::vector<std::pair<int, double>> taps;
    double sum = 0;
    size_t largest = 0;
    for (int j = int(std::ceil(centre - support)); j <= int(std::floor(centre + support)) && taps.size() < 16; ++j) {
      const double wgt = mitchell((j - centre) * s) * s;
      if (wgt <= 0) continue;
      taps.push_back({std::min(std::max(j, 0), size - 1), wgt});
      if (wgt > taps[largest].second) largest = taps.size() - 1;
      sum += wgt;
    }
    taps[largest].second -= sum - 1;
    return taps;
  };
  auto to8 = [](double v) { return int(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); };
  const int w2 = w / factor, h2 = h / factor;
  std::vector<int> rows(size_t(w2) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w2; ++x) {
      double v = 0;
      for (auto [i, wt] : pass(x, w)) v += wt * src[size_t(y * w + i)];
      rows[size_t(y * w2 + x)] = to8(v);
    }
  std::vector<int> out(size_t(w2) * size_t(h2));
  for (int y = 0; y < h2; ++y)
    for (int x = 0; x < w2; ++x) {
      double v = 0;
      for (auto [j, wt] : pass(y, h)) v += wt * rows[size_t(j * w2 + x)];
      out[size_t(y * w2 + x)] = to8(v);
    }
  return out;
}

TEST_F(QDEngineTest, AntiAliasingReducesTheMapInPlace) {
  // 64 x 64 grey (no table: the bytes are grey levels) reduced by 4.
  OwnMap m(8, 64, 64, 64, nullptr);
  std::vector<int> source(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int v = ((x / 8 + y / 8) % 2) ? 200 : 30;  // a chequerboard of 8-pixel squares
      m.row(y)[x] = static_cast<unsigned char>(v);
      source[size_t(y * 64 + x)] = v;
    }
  CMacPixMapEngine engine(m.map, false, true, 4.0, nullptr);
  EXPECT_EQ(16, engine.width());
  EXPECT_EQ(16, engine.height());
  // The caller's map was reduced: row bytes 16 with the pixel-map flag.
  EXPECT_EQ(UInt16(16 | 0x8000), UInt16((*m.map)->rowBytes));
  EXPECT_EQ(16, (*m.map)->bounds.right);
  EXPECT_EQ(16, (*m.map)->bounds.bottom);
  const std::vector<int> expected = Reduce(source, 64, 64, 4);
  const std::vector<int> image = Collect(engine, 1);
  for (size_t i = 0; i < image.size(); ++i) ASSERT_NEAR(expected[i], image[i], 1) << i % 16 << "," << i / 16;

  // With a copy the caller's map stays as it was; a curve maps the source
  // samples before they are weighed.
  OwnMap flat(8, 32, 32, 32, nullptr);
  std::memset(flat.pixels.data(), 100, flat.pixels.size());
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(255 - i);
  CMacPixMapEngine copied(flat.map, true, true, 2.0, curve);
  EXPECT_EQ(16, copied.width());
  EXPECT_EQ(UInt16(32 | 0x8000), UInt16((*flat.map)->rowBytes));
  for (int v : Collect(copied, 1)) ASSERT_EQ(155, v);
  for (unsigned char b : flat.pixels) ASSERT_EQ(100, b);
}

TEST_F(QDEngineTest, AntiAliasingOf32BitMapsAndRefusals) {
  OwnMap m(32, 8, 8, 32, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      unsigned char* p = m.row(y) + 4 * x;
      p[0] = 0;
      p[1] = 0x40;
      p[2] = 0x80;
      p[3] = 0xC0;
    }
  CMacPixMapEngine engine(m.map, false, true, 2.0, nullptr);
  EXPECT_EQ(4, engine.width());
  EXPECT_EQ(UInt16(16 | 0x8000), UInt16((*m.map)->rowBytes));
  const std::vector<int> image = Collect(engine, 3);
  for (size_t i = 0; i < image.size(); i += 3) {
    ASSERT_EQ(0x40, image[i]);
    ASSERT_EQ(0x80, image[i + 1]);
    ASSERT_EQ(0xC0, image[i + 2]);
  }

  // A bitmap cannot be reduced; the map is left alone.
  OwnMap bits(1, 16, 16, 2, nullptr);
  EXPECT_EQ("cannot antialias this Mac mode", ThrownText([&] { CMacPixMapEngine e(bits.map, false, true, 2.0, nullptr); }));
  EXPECT_EQ(UInt16(2 | 0x8000), UInt16((*bits.map)->rowBytes));
  // Nor can a factor below 1 enlarge a map in its own memory.
  OwnMap grey(8, 16, 16, 16, nullptr);
  EXPECT_EQ("cannot antialias by this factor", ThrownText([&] { CMacPixMapEngine e(grey.map, false, true, 0.5, nullptr); }));
}

TEST_F(QDEngineTest, ACopyThatCannotBeHadIsAMemoryError) {
  OwnMap m(32, 200, 200, 800, nullptr);
  tbtest::FailAllocationsOver(100000);
  SInt32 code = 0;
  const std::string text = ThrownText([&] { CMacPixMapEngine e(m.map, true, false, 0, nullptr); }, &code);
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ("CMacPixMapEngine cannot copy the pixel map", text);
  EXPECT_EQ(memFullErr, code);

  // With memory the copy serves the same pixels as the map.
  m.row(7)[4 * 9 + 2] = 0x99;
  CMacPixMapEngine copy(m.map, true, false, 0, nullptr);
  EXPECT_NE(GetPixBaseAddr(copy.GetPixMap()), GetPixBaseAddr(m.map));
  m.row(7)[4 * 9 + 2] = 0x11;  // the caller's pixels change; the copy's do not
  const std::vector<int> image = Collect(copy, 3);
  EXPECT_EQ(0x99, image[(7 * 200 + 9) * 3 + 1]);
}

// A picture of `frame` drawn by `draw` in a scratch world.
template <class Draw>
PicHandle Record(const Rect& frame, Draw draw) {
  GWorldPtr world = nullptr;
  EXPECT_EQ(noErr, NewGWorld(&world, 32, &frame, nullptr, nullptr, 0));
  PicHandle picture = nullptr;
  {
    CSaveGWorld saver;
    SetGWorld(world, nullptr);
    picture = OpenPicture(&frame);
    draw();
    ClosePicture();
  }
  DisposeGWorld(world);
  return picture;
}

TEST_F(QDEngineTest, PicturesAreDrawnOnTheirBackground) {
  const Rect frame{0, 0, 20, 30};
  PicHandle colour = Record(frame, [] {
    RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    Rect r{5, 10, 15, 20};
    PaintRect(&r);
  });
  ASSERT_NE(nullptr, colour);
  {
    // No background: white around the red rectangle.
    CMacPixMapEngine engine(colour, 1048576, nullptr);
    EXPECT_EQ(kImageModeRGBColor, engine.mode());
    EXPECT_EQ(30, engine.width());
    EXPECT_EQ(20, engine.height());
    const std::vector<int> image = Collect(engine, 3);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const bool in = x >= 10 && x < 20 && y >= 5 && y < 15;
        const size_t i = size_t(y * 30 + x) * 3;
        ASSERT_EQ(255, image[i]) << x << "," << y;
        ASSERT_EQ(in ? 0 : 255, image[i + 1]) << x << "," << y;
        ASSERT_EQ(in ? 0 : 255, image[i + 2]) << x << "," << y;
      }
    // The raster engine over the same picture serves the same tiles.
    CRasterPixelEngine raster(colour);
    EXPECT_EQ(image, Collect(raster, 3));
    EXPECT_EQ(3, raster.GetChannelIDCount());
  }
  {
    // A background colour shows where the picture draws nothing.
    const RGBColor blue{0, 0, 0xFFFF};
    CMacPixMapEngine engine(colour, 1048576, &blue);
    const std::vector<int> image = Collect(engine, 3);
    EXPECT_EQ((std::vector<int>{0, 0, 255}), std::vector<int>(image.begin(), image.begin() + 3));
    EXPECT_EQ((std::vector<int>{255, 0, 0}),
              std::vector<int>(image.begin() + (10 * 30 + 15) * 3, image.begin() + (10 * 30 + 15) * 3 + 3));
  }
  KillPicture(colour);

  // A picture of greys is drawn into a grey world: its levels come back.
  PicHandle greys = Record(frame, [] {
    RGBColor mid{0x8080, 0x8080, 0x8080};
    RGBForeColor(&mid);
    Rect r{0, 0, 10, 30};
    PaintRect(&r);
  });
  CMacPixMapEngine greyEngine(greys, 1048576, nullptr);
  EXPECT_EQ(kImageModeGrayScale, greyEngine.mode());
  const std::vector<int> levels = Collect(greyEngine, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_NEAR(y < 10 ? 0x80 : 255, levels[size_t(y * 30 + x)], 1) << x << "," << y;
  KillPicture(greys);
}

TEST_F(QDEngineTest, BrokenPicturesAreRefused) {
  // A frame, then opcodes that run past the end.
  Handle h = NewHandleClear(20);
  unsigned char* p = reinterpret_cast<unsigned char*>(*h);
  const unsigned char bytes[] = {0, 20, 0, 0, 0, 0, 0, 10, 0, 10, 0x00, 0x11, 0x02, 0xFF, 0x00, 0x9A, 0x00, 0x00, 0x00, 0xFF};
  std::memcpy(p, bytes, sizeof bytes);
  EXPECT_EQ("CMacPixMapEngine constructed with a bad PictureHandle",
            ThrownText([&] { CMacPixMapEngine e(reinterpret_cast<PicHandle>(h), 1048576, nullptr); }));
  DisposeHandle(h);
  EXPECT_EQ("CMacPixMapEngine constructed with a bad PictureHandle",
            ThrownText([&] { CMacPixMapEngine e(static_cast<PicHandle>(nullptr), 1048576, nullptr); }));
}

// Builds engines over an encapsulated map and a picture and lets them go.
void TakeOverAndRelease() {
  {
    // An encapsulated map: table, record and pixels become the engine's.
    EncapsulatedPixMap em;
    em.pixMap = NewPixMap();
    em.pixelHandle = NewHandleClear(4 * 6);
    em.colourTable = GetCTable(8);
    PixMap& pm = **em.pixMap;
    pm.baseAddr = *em.pixelHandle;
    pm.rowBytes = SInt16(4 | 0x8000);
    pm.bounds = Rect{0, 0, 6, 4};
    pm.pixelSize = 8;
    if (pm.pmTable) DisposeCTable(pm.pmTable);
    pm.pmTable = nullptr;
    for (int i = 0; i < 24; ++i) (*em.pixelHandle)[i] = static_cast<char>(i * 3);
    CMacPixMapEngine engine(em, 1048576, false, 0, nullptr);
    const std::vector<int> image = Collect(engine, 1);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(i * 3, image[size_t(i)]);
  }
  {
    // A picture's offscreen world goes with its engine.
    PicHandle picture = Record(Rect{0, 0, 8, 8}, [] {
      Rect r{1, 1, 4, 4};
      PaintRect(&r);
    });
    { CMacPixMapEngine engine(picture, 1048576, nullptr); }
    KillPicture(picture);
  }
}

TEST_F(QDEngineTest, EnginesGiveBackWhatTheyTookOver) {
  // The first round may leave what QuickDraw keeps for the process (its
  // devices and tables); a second round leaves nothing more.
  TakeOverAndRelease();
  const SInt32 before = tbtest::LiveHandleCount();
  TakeOverAndRelease();
  EXPECT_EQ(before, tbtest::LiveHandleCount());
}

TEST_F(QDEngineTest, RasterEngineOverAPixelMap) {
  CTabHandle grey = GetCTable(40);
  OwnMap m(8, 12, 5, 12, grey);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) m.row(y)[x] = static_cast<unsigned char>(y * 12 + x);
  CRasterPixelEngine raster(m.map, true);
  EXPECT_EQ(kImageModeGrayScale, raster.mode());
  EXPECT_EQ(1, raster.GetChannelIDCount());
  const std::vector<int> image = Collect(raster, 1);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(255 - i, image[size_t(i)]);
  // The copy was converted, not the caller's map.
  EXPECT_EQ(0, m.row(0)[0]);
}

}  // namespace

}  // namespace qd_engine_test
