/*
 * Exercises CTile, an image tile made of a pixel description, a 16-byte aligned pixel buffer, a
 * palette mode and an optional opacity map. Each test builds a tile from a description giving
 * mode, planes, strides and bounds, acts on it, and reads the raw buffer or map back through the
 * tile's own strides. The stream tests compose records by hand and follow them with a sentinel
 * word, which shows whether a read stopped exactly at the record's end. Failure tests arm the
 * toolbox allocator's global state, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StreamBytes.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "common/PixelDescriptions.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace tile_test {

using pixtest::Bytes;

namespace {

using testsupport::Describe;

// Passes the row length unpadded and lets the tile pad it. Later tests therefore expect 16-byte
// rows: a 4 x 2 tile has 2 rows of 16, so 32 bytes and not 8.
SPixelInfo Grey(SInt32 w, SInt32 h, double top = 0, double left = 0) {
  return Describe(kImageModeGrayScale, 0, 0, 1, w, w * h, w, h, top, left);
}

// An empty result means that no CException was thrown, so a test can expect success by comparing
// with the empty string. Exceptions of other types are not caught here and fail the test through
// the framework.
template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

class TileTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  // Needed as well as the reset in SetUp, because a test may end with allocation failure still
  // armed, as NoMemoryForStorageThrowsTheTileError does.
  void TearDown() override { tbtest::Reset(); }
};

// ---- Storage ----

TEST_F(TileTest, OwnStorageIsAlignedAndHoldsBytes) {
  // Three planes of 64 bytes each: a row of 10 is padded to 16, and 4 rows make 64, which gives
  // the 192 bytes expected below.
  CTile tile(Describe(kImageModeRGBColor, 0, 2, 1, 10, 64, 10, 4), nullptr);
  ASSERT_NE(nullptr, tile.buffer());
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(tile.buffer()) % 16);
  EXPECT_EQ(192, tile.bytes());
  EXPECT_FALSE(tile.IsCallersBuffer());
  std::memset(tile.buffer(), 0xA5, 192);  // the whole buffer is ours (ASan checks)
  EXPECT_EQ(nullptr, tile.opacityMap());
  EXPECT_EQ(kImageModeGrayScale, tile.mType) << "a new tile has the default palette";
}

TEST_F(TileTest, LentStorageIsUsedAndNeverReleased) {
  // Sixteen bytes for each of the 4 padded rows make 64, and the alignment matches what the tile
  // gives its own storage. The inner scope ends the tile's life before the array is read again, so
  // a destructor that disturbed lent memory could show up here.
  alignas(16) unsigned char lent[64];
  std::memset(lent, 7, sizeof lent);
  {
    CTile tile(Grey(4, 4), lent);
    EXPECT_TRUE(tile.IsCallersBuffer());
    EXPECT_EQ(lent, tile.buffer());
    tile.buffer()[3] = 9;
  }
  EXPECT_EQ(9, lent[3]);
}

TEST_F(TileTest, NoMemoryForStorageThrowsTheTileError) {
  // Armed before the tile is constructed, so the storage request fails inside the constructor. The
  // exception has to carry both the tile's own text and the memFullErr code.
  tbtest::FailAllAllocations(true);
  try {
    CTile tile(Grey(8, 8), nullptr);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("Insufficient memory to create a tile.", e.what());
    EXPECT_EQ(memFullErr, e.error());
  }
}

TEST_F(TileTest, NoTileOfADescriptionBeyondThirtyTwoBits) {
  const SPixelInfo huge = Describe(kImageModeCMYKColor, 0, 3, 1, 40000, 1, 40000, 40000);
  // No allocation failure is armed here, yet the message is the same as for exhausted memory, so a
  // caller sees one kind of error for both cases.
  EXPECT_EQ("Insufficient memory to create a tile.", ThrownText([&] { CTile tile(huge, nullptr); }));
}

TEST_F(TileTest, StridesUnderWhichSamplesShareBytesAreRefused) {
  // Row bytes 0 (every row on the first) with pixels 3 bytes apart in a
  // single plane: rows overlap and the pixels reach past the buffer.  No
  // tile is made of the description, and the reason is given.
  SPixelInfo flat = Grey(10, 4);
  flat.rowBytes = 0;
  flat.colBytes = 3;
  try {
    // A constructor that wrongly succeeds must be reported from inside the try block, with the
    // byte count it arrived at. The check on the message looks for a fragment, so the rest of the
    // wording may change.
    CTile tile(flat, nullptr);
    ADD_FAILURE() << "a tile of " << tile.bytes() << " bytes was made";
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("samples overlap"), std::string::npos) << e.what();
  }
}

TEST_F(TileTest, WriteCopiesOnlyWithinTheBuffer) {
  CTile tile(Grey(4, 2), nullptr);  // rowBytes 16, bytes 32
  std::memset(tile.buffer(), 0, 32);
  std::vector<unsigned char> source(40, 0x11);
  // Offset 30 plus 2 bytes ends exactly at 32, the last write that fits.
  tile.Write(30, 2, source.data());
  EXPECT_EQ(0x11, tile.buffer()[31]);
  // A different fill value makes a stray copy visible. The four calls that follow are each ignored
  // without an exception: 33 bytes exceed the buffer, 31 + 2 ends at 33, the offset is negative,
  // and the source is null.
  source.assign(40, 0x22);
  tile.Write(0, 33, source.data());
  tile.Write(31, 2, source.data());
  tile.Write(-1, 2, source.data());
  tile.Write(0, 4, nullptr);
  EXPECT_EQ(0, tile.buffer()[0]);
  EXPECT_EQ(0x11, tile.buffer()[31]);
}

// ---- Opacity map ----

TEST_F(TileTest, OpacityMapGeometryFollowsTheLayout) {
  // The map holds one byte per pixel, whatever the sample size or number of planes. Its rows are a
  // multiple of 16 and its size is rows times row bytes plus 15, so 10 x 3 grey gives 16 * 3 + 15
  // = 63. The 1 x 1 case comes to 31 by that rule but expects 32, so there is a lower limit. The
  // 40 wide planar case shows that the map keeps the tile's row bytes of 48.
  const struct {
    const char* name;
    SPixelInfo s;
    SInt32 rowBytes;
    UInt32 size;
  } cases[] = {
      {"grey 10x3", Grey(10, 3), 16, 16 * 3 + 15},
      {"grey 1x1", Grey(1, 1), 16, 32},
      {"planar RGB: one plane", Describe(kImageModeRGBColor, 0, 2, 1, 10, 64, 10, 4), 16, 64 + 15},
      {"interleaved RGB, width 20", Describe(kImageModeRGBColor, 0, 2, 3, 60, 1, 20, 2), 32, 32 * 2 + 15},
      {"bitmap", Describe(kImageModeBitmap, 0, 0, 1, 2, 2, 12, 3), 16, 48 + 15},
      {"grey 16", Describe(kImageModeGray16, 0, 0, 2, 40, 40, 20, 2), 32, 64 + 15},
      {"CMYK 16-bit interleaved", Describe(kImageModeCMYKColor, 0, 3, 8, 40, 2, 5, 2), 16, 32 + 15},
      {"planar RGB 40 wide: one plane", Describe(kImageModeRGBColor, 0, 2, 1, 48, 96, 40, 2), 48, 96 + 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTile tile(c.s, nullptr);
    unsigned char* map = tile.makeOpacityMap(true);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(map) % 16);
    EXPECT_EQ(c.rowBytes, tile.getOpacityMapRowbytes());
    EXPECT_EQ(c.size, tile.getOpacityMapSize());
    // The fill covers the 15 extra bytes and the row padding too, not just the bytes that belong
    // to pixels.
    for (UInt32 i = 0; i < tile.getOpacityMapSize(); ++i) ASSERT_EQ(255, map[i]);
  }
}

TEST_F(TileTest, ExistingMapIsAnsweredUnchanged) {
  CTile tile(Grey(10, 3), nullptr);
  unsigned char* map = tile.makeOpacityMap(false);
  // The argument chooses the fill of a newly made map, 255 for true and 0 for false. When a map
  // exists the same pointer comes back and the argument has no effect, so byte 5 is still 0.
  EXPECT_EQ(map, tile.makeOpacityMap(true));
  EXPECT_EQ(0, map[5]);
  std::memset(map, 9, tile.getOpacityMapSize());
  tile.clearOpacityMap();
  EXPECT_EQ(0, map[tile.getOpacityMapSize() - 1]);
}

TEST_F(TileTest, CopyOpacityMapCopiesRowsBetweenLayouts) {
  // A planar tile whose map rows are 48 bytes apart and an interleaved tile
  // of the same bounds whose map rows are 32 bytes apart.
  CTile planar(Describe(kImageModeGrayScale, 0, 0, 1, 48, 48, 20, 3, 5, 5), nullptr);
  // Both tiles are 20 pixels wide. The grey tile has one byte per pixel, so its map takes over the
  // row bytes of 48, while the interleaved one rounds the width of 20 up to 32. Copying the map as
  // one block would shift the second and third rows.
  CTile interleaved(Describe(kImageModeRGBColor, 0, 2, 3, 60, 1, 20, 3, 5, 5), nullptr);
  unsigned char* from = planar.makeOpacityMap(false);
  ASSERT_EQ(48, planar.getOpacityMapRowbytes());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) from[y * 48 + x] = static_cast<unsigned char>(y * 20 + x);
  // The target has no map yet, so the copy has to create one in the target's own layout. The
  // values y * 20 + x are unique up to 59, so a misplaced row or column is noticed.
  interleaved.copyOpacityMap(planar);
  const unsigned char* to = interleaved.opacityMap();
  ASSERT_NE(nullptr, to);
  ASSERT_EQ(32, interleaved.getOpacityMapRowbytes());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(y * 20 + x, to[y * 32 + x]) << x << "," << y;
}

TEST_F(TileTest, CopyOpacityMapRefusals) {
  CTile source(Grey(4, 4), nullptr);
  // Same size but one row further down, so only the position differs. The bounds are compared only
  // once the source has a map: the first call returns quietly, the second throws and leaves the
  // target without a map.
  CTile target(Grey(4, 4, 1, 0), nullptr);
  target.copyOpacityMap(source);
  EXPECT_EQ(nullptr, target.opacityMap()) << "a source without map copies nothing";
  source.makeOpacityMap(true);
  EXPECT_EQ("copyOpacityMap:bounds of tiles different!", ThrownText([&] { target.copyOpacityMap(source); }));
  EXPECT_EQ(nullptr, target.opacityMap());
}

TEST_F(TileTest, AlphaFromPaletteIndex) {
  CTile indexed(Describe(kImageModeIndexedColor, 0, 0, 1, 5, 15, 5, 3), nullptr);
  // For these sizes x + y runs from 0 to 6, so the remainder is 0 only at the top left pixel.
  // Together with the pixel set below, exactly two pixels carry index 7 and should become
  // transparent.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) indexed.buffer()[y * 16 + x] = static_cast<unsigned char>((x + y) % 8 == 0 ? 7 : x);
  indexed.buffer()[1 * 16 + 4] = 7;
  indexed.CreateAlphaChannelFromPalette(7);
  const unsigned char* map = indexed.opacityMap();
  ASSERT_NE(nullptr, map);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool transparent = indexed.buffer()[y * 16 + x] == 7;
      EXPECT_EQ(transparent ? 0 : 255, map[y * indexed.getOpacityMapRowbytes() + x]) << x << "," << y;
    }

  CTile rgb(Describe(kImageModeRGBColor, 0, 2, 1, 5, 48, 5, 3), nullptr);
  std::memset(rgb.buffer(), 7, size_t(rgb.bytes()));
  // The buffer is full of the matching value, so it is the mode that decides: outside indexed
  // colour the call makes no map.
  rgb.CreateAlphaChannelFromPalette(7);
  EXPECT_EQ(nullptr, rgb.opacityMap());
}

// ---- Copying ----

TEST_F(TileTest, CopyConstructorTakesDescriptionAndMapButNotPaletteOrPixels) {
  CTile source(Describe(kImageModeRGBColor, 0, 2, 1, 10, 64, 10, 4, 2, 3), nullptr);
  source.mType = kImageModeRGBColor;
  source.SetVisibleChannels(0x40000000u);
  unsigned char* map = source.makeOpacityMap(false);
  // Index 17 is the second pixel of the second row, since map rows are 16 bytes. Changing the
  // single byte shows that the contents were copied and not just a fresh map made.
  map[17] = 200;
  // The copy keeps the visible channels but starts with the default palette mode, unlike
  // assignment, which carries the palette over.
  CTile copy(source, nullptr);
  EXPECT_EQ(source.bounds(), copy.bounds());
  EXPECT_EQ(0x40000000u, copy.visibleChannels());
  EXPECT_EQ(kImageModeGrayScale, copy.mType);
  ASSERT_NE(nullptr, copy.opacityMap());
  EXPECT_NE(source.opacityMap(), copy.opacityMap());
  EXPECT_EQ(200, copy.opacityMap()[17]);
  EXPECT_NE(source.buffer(), copy.buffer());
}

TEST_F(TileTest, AssignmentCopiesPixelsAndPalette) {
  CTile source(Grey(4, 2), nullptr);
  for (int i = 0; i < 32; ++i) source.buffer()[i] = static_cast<unsigned char>(i);
  source.mType = kImageModeIndexedColor;
  CTile target(Describe(kImageModeRGBColor, 0, 2, 1, 10, 64, 10, 4), nullptr);
  target.makeOpacityMap(true);
  // The target shrinks from 192 to 32 bytes, so it needs new storage. Its old map was laid out for
  // a 10 x 4 tile and must not survive beside the new description.
  target = source;
  EXPECT_EQ(32, target.bytes());
  EXPECT_EQ(kImageModeIndexedColor, target.mType);
  EXPECT_NE(source.buffer(), target.buffer());
  EXPECT_EQ(0, std::memcmp(source.buffer(), target.buffer(), 32));
  EXPECT_EQ(nullptr, target.opacityMap()) << "making new storage drops the map";
}

TEST_F(TileTest, AssignmentFromATileWithoutPixelsKeepsOnlyAMatchingMap) {
  CTile empty(Grey(10, 3), nullptr);
  // Leaves the description in place and drops the pixels, so the assignments below have a 10 x 3
  // description to take over but nothing to copy.
  empty.Clear();
  ASSERT_FALSE(empty.HasBuffer());

  CTile same(Grey(10, 3), nullptr);
  same.makeOpacityMap(true);
  same = empty;
  EXPECT_FALSE(same.HasBuffer());
  EXPECT_NE(nullptr, same.opacityMap()) << "the map fits the new description";

  // A map made for a smaller tile would be too short for the new one.
  CTile smaller(Grey(2, 2), nullptr);
  smaller.makeOpacityMap(true);
  smaller = empty;
  EXPECT_EQ(nullptr, smaller.opacityMap());
  CTile full(Grey(10, 3), nullptr);
  full.makeOpacityMap(true);
  smaller.copyOpacityMap(full);  // would write past a stale map
  EXPECT_EQ(16 * 3 + 15, SInt32(smaller.getOpacityMapSize()));
}

// ---- Pixel operations ----

TEST_F(TileTest, BlendWhitesGrey) {
  CTile tile(Grey(3, 1), nullptr);
  std::memset(tile.buffer(), 0, 16);
  tile.buffer()[2] = 100;
  unsigned char* map = tile.makeOpacityMap(false);
  map[0] = 0;
  map[1] = 255;
  map[2] = 128;
  tile.BlendWhites();
  EXPECT_EQ(255, tile.buffer()[0]);
  EXPECT_EQ(0, tile.buffer()[1]);
  // For sample 100 with opacity 128 the distance from white is 155; 155 * 128 / 255 rounds down to
  // 77, so the result is 178. Opacity 0 gives pure white and 255 leaves the sample as it was.
  EXPECT_EQ(255 - (155 * 128) / 255, tile.buffer()[2]);
  CTile zero(Grey(1, 1), nullptr);
  zero.buffer()[0] = 0;
  zero.makeOpacityMap(false)[0] = 128;
  zero.BlendWhites();
  EXPECT_EQ(127, zero.buffer()[0]);
}

// Every sample value against every opacity, in a planar two-plane tile
// whose rows are wider than the image: each sample becomes
// 255 - (255 - v) * a / 255, rounded down; the padding is left alone.
TEST_F(TileTest, BlendWhitesPlanarEightBitEveryValueAndOpacity) {
  // With 256 columns and 256 rows, x runs through the sample values and y through the opacities,
  // so one tile covers each pair. The last 16 bytes of a 272-byte row are padding.
  const int w = 256, h = 256, rb = 272;
  CTile tile(Describe(kImageModeRGBColor, 0, 2, 1, rb, rb * h, w, h), nullptr);
  ASSERT_EQ(3, tile.planes());
  unsigned char* map = tile.makeOpacityMap(false);
  const SInt32 mapRb = tile.getOpacityMapRowbytes();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) map[y * mapRb + x] = (unsigned char)y;
    for (int c = 0; c < 3; ++c) {
      unsigned char* row = tile.buffer() + c * tile.planeBytes() + y * rb;
      // The shift of 85 per plane gives the planes different contents, so mixing up planes
      // produces wrong values instead of passing unnoticed.
      for (int x = 0; x < w; ++x) row[x] = (unsigned char)((x + 85 * c) & 255);
      for (int x = w; x < rb; ++x) row[x] = 7;
    }
  }
  tile.BlendWhites();
  int wrong = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = tile.buffer() + c * tile.planeBytes() + y * rb;
      for (int x = 0; x < w; ++x) {
        const int v = (x + 85 * c) & 255;
        const int want = 255 - (255 - v) * y / 255;
        // The counter is raised for each mismatch, but only the first five are printed, which
        // keeps the log readable when the formula breaks as a whole.
        if (row[x] != want && wrong++ < 5) ADD_FAILURE() << "v " << v << " a " << y << ": " << int(row[x]);
      }
      for (int x = w; x < rb; ++x)
        if (row[x] != 7 && wrong++ < 5) ADD_FAILURE() << "padding at x " << x << " y " << y << " changed";
    }
  EXPECT_EQ(0, wrong);
}

TEST_F(TileTest, BlendWhitesAddressesEveryLayoutByItsStrides) {
  const int w = 6, h = 2;
  // Pixel (x, y) has opacity 255 when x is even, 0 when odd.
  auto check = [&](CTile& tile, int channels) {
    // Samples are found by adding row, plane and column strides, the one formula that serves both
    // planar and interleaved tiles. The tile's accessors are used, not the numbers passed in,
    // because the tile may pad its rows.
    unsigned char* map = tile.makeOpacityMap(false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) map[y * tile.getOpacityMapRowbytes() + x] = x % 2 ? 0 : 255;
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < channels; ++c)
        for (int x = 0; x < w; ++x)
          tile.buffer()[y * tile.rowBytes() + c * tile.planeBytes() + x * tile.colBytes()] = 10;
    tile.BlendWhites();
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < channels; ++c)
        for (int x = 0; x < w; ++x)
          EXPECT_EQ(x % 2 ? 255 : 10, tile.buffer()[y * tile.rowBytes() + c * tile.planeBytes() + x * tile.colBytes()])
              << "x " << x << " y " << y << " c " << c;
  };
  {
    SCOPED_TRACE("planar RGB");
    CTile tile(Describe(kImageModeRGBColor, 0, 2, 1, 16, 32, w, h), nullptr);
    check(tile, 3);
  }
  {
    SCOPED_TRACE("interleaved RGB");
    CTile tile(Describe(kImageModeRGBColor, 0, 2, 3, 18, 1, w, h), nullptr);
    check(tile, 3);
  }
  {
    SCOPED_TRACE("interleaved CMYK");
    CTile tile(Describe(kImageModeCMYKColor, 0, 3, 4, 24, 1, w, h), nullptr);
    check(tile, 4);
  }
  {
    SCOPED_TRACE("16-bit CMYK blends whole samples");
    CTile tile(Describe(kImageModeCMYKColor, 0, 3, 8, 48, 2, w, h), nullptr);
    unsigned char* map = tile.makeOpacityMap(false);
    map[1] = 0;
    map[0] = 255;
    const UInt16 v = 1000;
    std::memcpy(tile.buffer(), &v, 2);
    // Pixels are 8 bytes apart, four samples of 2 bytes, so offset 8 is the first sample of the
    // second pixel, whose opacity is 0. White is 65535 for these samples.
    std::memcpy(tile.buffer() + 8, &v, 2);
    tile.BlendWhites();
    UInt16 kept, blended;
    std::memcpy(&kept, tile.buffer(), 2);
    std::memcpy(&blended, tile.buffer() + 8, 2);
    EXPECT_EQ(1000, kept);
    EXPECT_EQ(65535, blended);
  }
}

TEST_F(TileTest, BlendWhitesRefusesDuotoneAndLabAndLeavesOtherModes) {
  CTile duotone(Describe(kImageModeMultitone, 0, 1, 1, 4, 16, 4, 1), nullptr);
  std::memset(duotone.buffer(), 3, 32);
  duotone.makeOpacityMap(false);
  // The map is all zero, which would turn each sample white if blending began. The 3 that remains
  // shows that the refusal comes before any pixel is changed.
  EXPECT_EQ("CTile::BlendWhites needs finishing for duotone tiles", ThrownText([&] { duotone.BlendWhites(); }));
  EXPECT_EQ(3, duotone.buffer()[0]);
  CTile lab(Describe(kImageModeLabColor, 0, 2, 1, 4, 16, 4, 1), nullptr);
  lab.makeOpacityMap(false);
  EXPECT_EQ("CTile::BlendWhites needs finishing for Lab tiles", ThrownText([&] { lab.BlendWhites(); }));
  CTile indexed(Describe(kImageModeIndexedColor, 0, 0, 1, 4, 16, 4, 1), nullptr);
  std::memset(indexed.buffer(), 3, 16);
  indexed.makeOpacityMap(false);
  // Indexed samples are left alone without an exception, although the map says fully transparent.
  // A tile without a map is likewise unchanged, as the last case shows.
  indexed.BlendWhites();
  EXPECT_EQ(3, indexed.buffer()[0]);
  CTile noMap(Grey(4, 1), nullptr);
  std::memset(noMap.buffer(), 3, 16);
  noMap.BlendWhites();
  EXPECT_EQ(3, noMap.buffer()[0]);
}

TEST_F(TileTest, CheckerPatternByMode) {
  {
    CTile grey(Grey(16, 16), nullptr);
    // The first three numbers are one colour, the next three the other, and the last is the square
    // size. In grey the top left square takes the second colour, whereas the RGB and CMYK cases
    // below begin with the first.
    grey.SetCheckerPattern(255, 255, 255, 204, 204, 204, 8);
    EXPECT_EQ(204, grey.buffer()[0]);
    EXPECT_EQ(255, grey.buffer()[8]);
    EXPECT_EQ(255, grey.buffer()[8 * 16]);
    EXPECT_EQ(204, grey.buffer()[8 * 16 + 8]);
  }
  {
    CTile bitmap(Describe(kImageModeBitmap, 0, 0, 1, 2, 2, 16, 2), nullptr);
    std::memset(bitmap.buffer(), 0, size_t(bitmap.bytes()));
    bitmap.SetCheckerPattern(255, 255, 255, 204, 204, 204, 8);
    // Each byte holds eight pixels, so bytes 0 and 1 belong to neighbouring squares. Both come out
    // as 0xFF, so a bitmap gets one solid value and no visible pattern.
    EXPECT_EQ(0xFF, bitmap.buffer()[0]);
    EXPECT_EQ(0xFF, bitmap.buffer()[1]);
    EXPECT_EQ(0xFF, bitmap.buffer()[16 + 1]);
  }
  {
    CTile rgb(Describe(kImageModeRGBColor, 0, 2, 1, 16, 16 * 16, 16, 16), nullptr);
    rgb.SetCheckerPattern(10, 20, 30, 40, 50, 60, 4);
    EXPECT_EQ(10, rgb.buffer()[0]);
    // Offset 2 * 256 selects the third plane, 16 rows of 16 bytes each, and 4 the first column of
    // the next square: the third component of the second colour.
    EXPECT_EQ(60, rgb.buffer()[2 * 256 + 4]);
  }
  {
    // Pure red: no cyan ink, full magenta and yellow ink (255 is no ink).
    CTile cmyk(Describe(kImageModeCMYKColor, 0, 3, 4, 64, 1, 16, 1), nullptr);
    cmyk.SetCheckerPattern(255, 0, 0, 0, 0, 0, 8);
    EXPECT_EQ((std::vector<int>{255, 0, 0, 255}),
              (std::vector<int>{cmyk.buffer()[0], cmyk.buffer()[1], cmyk.buffer()[2], cmyk.buffer()[3]}));
    // Byte 32 is pixel 8, the start of the second square. Black is made with the fourth ink alone,
    // and the other three stay at 255.
    EXPECT_EQ((std::vector<int>{255, 255, 255, 0}), (std::vector<int>{cmyk.buffer()[32], cmyk.buffer()[33],
                                                                      cmyk.buffer()[34], cmyk.buffer()[35]}));
  }
  {
    // Fractional bounds: exactly the tile's rows and columns are filled.
    SPixelInfo s = Grey(5, 3);
    // The height of 2.6 has to count as 3 rows and the width of 5 as 5 columns. Column 5 is
    // padding and must keep the 0xEE fill, while column 4 of the last row is still painted.
    s.bounds = CRect(0.4, 0.4, 2.6 + 0.4, 5.4);
    CTile odd(s, nullptr);
    ASSERT_EQ(3, odd.height());
    std::memset(odd.buffer(), 0xEE, size_t(odd.bytes()));
    odd.SetCheckerPattern(1, 1, 1, 2, 2, 2, 4);
    EXPECT_EQ(2, odd.buffer()[0]);
    EXPECT_EQ(1, odd.buffer()[2 * 16 + 4]);
    EXPECT_EQ(0xEE, odd.buffer()[2 * 16 + 5]);
  }
}

// ---- Stream ----

std::vector<unsigned char> DescriptionAndPalette(const CTile& tile) {
  // The qualified calls write just the two base parts. A plain write would produce the whole tile
  // record, including the blocks that the tests want to spell out themselves.
  LHandleStream head(LStream::kBigEndian);
  tile.CPixelInfo::write(head);
  tile.CPaletteInfo::write(head);
  return pixtest::Contents(head);
}

TEST_F(TileTest, StreamByteForByte) {
  CTile tile(Grey(3, 2), nullptr);
  for (int i = 0; i < 32; ++i) tile.buffer()[i] = static_cast<unsigned char>(i + 1);
  unsigned char* map = tile.makeOpacityMap(false);
  ASSERT_EQ(47u, tile.getOpacityMapSize());
  for (UInt32 i = 0; i < 47; ++i) map[i] = static_cast<unsigned char>(0x80 + i);

  LHandleStream stream(LStream::kBigEndian);
  tile.write(stream);
  Bytes expected;
  // After the description and palette come a tag, the pixel length and the pixels, then a second
  // tag, the map size, the map row bytes and the map. The map's 47 bytes are 2 rows of 16 plus the
  // 15 extra ones, and these are stored too.
  expected.append(DescriptionAndPalette(tile)).u32(0x54424F4B).u32(32);
  for (int i = 0; i < 32; ++i) expected.u8(unsigned(i + 1));
  expected.u32(0x544F704B).u32(47).u32(16);
  for (int i = 0; i < 47; ++i) expected.u8(unsigned(0x80 + i));
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));

  stream.SetMarker(0, LStream::kFromStart);
  CTile back;
  back.read(stream);
  EXPECT_EQ(stream.GetLength(), stream.GetMarker());
  EXPECT_EQ(tile.bounds(), back.bounds());
  ASSERT_TRUE(back.HasBuffer());
  EXPECT_EQ(0, std::memcmp(tile.buffer(), back.buffer(), 32));
  ASSERT_NE(nullptr, back.opacityMap());
  EXPECT_EQ(0, std::memcmp(tile.opacityMap(), back.opacityMap(), 47));
}

TEST_F(TileTest, StreamWithoutPixelsOrMap) {
  CTile tile(Grey(3, 2), nullptr);
  tile.Clear();
  LHandleStream stream(LStream::kBigEndian);
  tile.write(stream);
  Bytes expected;
  // An absent block is written as its tag and a length of zero. For the map the row bytes word is
  // left out as well, so a reader must not expect it when the size is zero.
  expected.append(DescriptionAndPalette(tile)).u32(0x54424F4B).u32(0).u32(0x544F704B).u32(0);
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));
  stream.SetMarker(0, LStream::kFromStart);
  CTile back;
  back.read(stream);
  EXPECT_FALSE(back.HasBuffer());
  EXPECT_EQ(nullptr, back.opacityMap());
  EXPECT_EQ(3, back.width());
}

// A tile record with the given blocks after the description and palette of
// a 3 x 2 grey tile, followed by a sentinel word.
std::vector<unsigned char> Record(const std::vector<unsigned char>& head, UInt32 dataTag, SInt32 dataLength,
                                  UInt32 mapTag, SInt32 mapSize, SInt32 mapRowBytes) {
  Bytes b;
  b.append(head).u32(dataTag).u32(UInt32(dataLength));
  // A negative length is written as a length word with no bytes after it, which lets a test state
  // an illegal length without having to supply data.
  if (dataLength > 0) b.fill(0x33, size_t(dataLength));
  b.u32(mapTag).u32(UInt32(mapSize));
  if (mapSize > 0) b.u32(UInt32(mapRowBytes)).fill(0x44, size_t(mapSize));
  b.u32(0xCAFEF00D);
  return b.get();
}

// Reads the word right after the record. It matches only if the read consumed the refused blocks
// as well as the accepted ones.
void ExpectSentinelNext(LHandleStream& stream) {
  UInt32 sentinel = 0;
  stream >> sentinel;
  EXPECT_EQ(0xCAFEF00Du, sentinel) << "the stream is not in step";
}

TEST_F(TileTest, ReadRefusesBlocksThatDoNotFitAndStaysInStep) {
  CTile model(Grey(3, 2), nullptr);
  const std::vector<unsigned char> head = DescriptionAndPalette(model);
  const UInt32 TBOK = 0x54424F4B, TOpK = 0x544F704B;
  const struct {
    const char* name;
    SInt32 dataLength, mapSize, mapRowBytes;
    const char* message;
    bool pixels, map;
  } cases[] = {
      {"data longer than the tile", 64, 47, 16, "read:tile data of 64 bytes does not fit a 32-byte tile", false,
       true},
      {"data shorter than the tile", 16, 0, 0, "read:tile data of 16 bytes does not fit a 32-byte tile", false,
       false},
      {"map larger than the tile's", 32, 200, 16, "read:opacity map of 200 bytes does not fit the tile", true,
       false},
      {"map of other row bytes", 32, 47, 32, "read:opacity map of 47 bytes does not fit the tile", true, false},
      {"smaller map", 32, 20, 16, "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, TBOK, c.dataLength, TOpK, c.mapSize, c.mapRowBytes));
    CTile back;
    EXPECT_EQ(c.message, ThrownText([&] { back.read(stream); }));
    ExpectSentinelNext(stream);
    // The description is taken over even when a block is refused, so the tile has its new width
    // but may lack pixels or a map.
    EXPECT_EQ(3, back.width());
    EXPECT_EQ(c.pixels, back.HasBuffer());
    if (c.pixels) {
      EXPECT_EQ(0x33, back.buffer()[31]);
    }
    EXPECT_EQ(c.map, back.opacityMap() != nullptr);
    if (c.map && back.opacityMap()) {
      EXPECT_EQ(0x44, back.opacityMap()[0]);
      EXPECT_EQ(0x44, back.opacityMap()[19]);
    }
  }
}

TEST_F(TileTest, ReadRefusesDescriptionsThatDoNotDescribeTheirBuffer) {
  // Strides that reach past the buffer: pixels 100 bytes apart in a
  // 32-byte buffer (the derived fields agree with the description).
  // Such a description is refused when it is made, so its record is
  // written here by hand: the grey 3 x 2 record with column bytes 100 (at
  // offset 72: tag, five derived fields, resolution, bounds, two planes).
  std::vector<unsigned char> head = DescriptionAndPalette(CTile(Grey(3, 2), nullptr));
  ASSERT_EQ(0x00, head[72]);
  ASSERT_EQ(0x01, head[75]);
  // The word is big-endian, so its last byte carries the small value and the column step goes from
  // 1 to 100. The third pixel would then lie at byte 200 of a 32-byte buffer.
  head[75] = 100;
  {
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, 0x54424F4B, 32, 0x544F704B, 47, 16));
    CTile back;
    // Copies only the description part of the tile. Unlike a block that does not fit, an
    // inconsistent description must leave the tile's previous bounds and byte count in place.
    const CPixelInfo before = back;
    EXPECT_EQ("read:tile description inconsistent", ThrownText([&] { back.read(stream); }));
    ExpectSentinelNext(stream);
    EXPECT_FALSE(back.HasBuffer());
    EXPECT_EQ(before.bounds(), back.bounds());
    EXPECT_EQ(before.bytes(), back.bytes());
  }
  {
    // A buffer size the description does not give (bytes at offset 16).
    head = DescriptionAndPalette(CTile(Grey(3, 2), nullptr));
    // Changes the high byte of the stored size, turning 32 into 0x7F000020. Both blocks are empty,
    // so nothing but the description can cause the refusal.
    head[16] = 0x7F;
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, 0x54424F4B, 0, 0x544F704B, 0, 0));
    CTile back;
    EXPECT_EQ("read:tile description inconsistent", ThrownText([&] { back.read(stream); }));
    ExpectSentinelNext(stream);
  }
}

TEST_F(TileTest, ReadErrorsOfTagsAndLengths) {
  CTile model(Grey(3, 2), nullptr);
  const std::vector<unsigned char> head = DescriptionAndPalette(model);
  {
    LHandleStream stream(LStream::kBigEndian);
    // The tag differs from the valid one in its last digit. These three cases check the message
    // alone and, unlike the size refusals, make no demand on where the stream stands afterwards.
    pixtest::Load(stream, Record(head, 0x54424F4C, 32, 0x544F704B, 0, 0));
    CTile back;
    EXPECT_EQ("read:kValidTileDataTag check failed", ThrownText([&] { back.read(stream); }));
  }
  {
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, 0x54424F4B, 32, 0x544F704C, 0, 0));
    CTile back;
    EXPECT_EQ("read:kValidTileOpMapTag check failed", ThrownText([&] { back.read(stream); }));
  }
  {
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, 0x54424F4B, -1, 0x544F704B, 0, 0));
    CTile back;
    EXPECT_EQ("read:tile data length [-1] illegal", ThrownText([&] { back.read(stream); }));
  }
  {
    // Data cut short: the stream's exception, before any buffer is made.
    std::vector<unsigned char> cut = Record(head, 0x54424F4B, 32, 0x544F704B, 0, 0);
    // Keeps the tag and length words, 8 bytes, and 10 of the 32 announced pixel bytes.
    cut.resize(head.size() + 8 + 10);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, cut);
    CTile back;
    const SInt64 allocations = tbtest::AllocationCount();
    EXPECT_THROW(back.read(stream), LStream::ReadDataException);
    // An unchanged count shows that the announced length alone does not cause an allocation; the
    // bytes must have arrived first.
    EXPECT_EQ(allocations, tbtest::AllocationCount());
    EXPECT_FALSE(back.HasBuffer());
  }
}

TEST_F(TileTest, ReadWithoutMemory) {
  CTile model(Grey(3, 2), nullptr);
  const std::vector<unsigned char> head = DescriptionAndPalette(model);
  {
    // No pixel storage: the tile memory error, the stream past the record.
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, 0x54424F4B, 32, 0x544F704B, 47, 16));
    CTile back;
    // Armed only after the tile and the stream contents exist, so the failure falls on the read
    // itself, and switched off again before the sentinel is read.
    tbtest::FailAllAllocations(true);
    EXPECT_EQ("Insufficient memory to create a tile.", ThrownText([&] { back.read(stream); }));
    tbtest::FailAllAllocations(false);
    ExpectSentinelNext(stream);
  }
  {
    // No map: the map block is skipped, the pixels are kept.
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, Record(head, 0x54424F4B, 32, 0x544F704B, 47, 16));
    CTile back;
    // The first allocation of the read is the pixel storage and the second the map. A missing map
    // is tolerated without an exception, whereas missing pixel storage is an error.
    tbtest::FailNthAllocation(2);
    EXPECT_NO_THROW(back.read(stream));
    ExpectSentinelNext(stream);
    EXPECT_TRUE(back.HasBuffer());
    EXPECT_EQ(nullptr, back.opacityMap());
  }
}

TEST_F(TileTest, ReadReplacesWhatTheTileHeld) {
  CTile big(Describe(kImageModeRGBColor, 0, 2, 3, 60, 1, 20, 5), nullptr);
  big.makeOpacityMap(true);
  CTile small(Grey(3, 2), nullptr);
  std::memset(small.buffer(), 5, 32);
  LHandleStream stream(LStream::kBigEndian);
  small.write(stream);
  stream.SetMarker(0, LStream::kFromStart);
  // The larger tile already holds pixels and a map, and the record has no map. The old map has to
  // go, since it was laid out for 20 x 5 pixels.
  big.read(stream);
  EXPECT_EQ(3, big.width());
  EXPECT_EQ(32, big.bytes());
  EXPECT_EQ(nullptr, big.opacityMap());
  EXPECT_EQ(5, big.buffer()[31]);
}

}  // namespace

}  // namespace tile_test
