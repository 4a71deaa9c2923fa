// The encapsulated pixel engine: the in-memory copy of another engine (its
// store laid out plane by plane with an opacity plane), its tiles, and its
// stream with the checks of what a stream may claim.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "StreamBytes.h"
#include "foundation/LHandleStream.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace encapsulated_engine_test {

using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Pattern;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

class EncapsulatedEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// A tile of `engine`'s format over `bounds`, planar, white-is-zero as asked.
std::unique_ptr<CTile> TileOver(const CPixelEngine& engine, const CRect& bounds, bool whiteIsZero = false) {
  SPixelInfo s = engine.info();
  s.bounds = bounds;
  const SInt32 w = SInt32(bounds.Width()), h = SInt32(bounds.Height());
  const SInt32 sampleBytes = engine.depth() == 16 ? 2 : 1;
  s.colBytes = sampleBytes;
  s.rowBytes = engine.depth() == 1 ? calcRowBytes((w + 7) / 8) : calcRowBytes(w * sampleBytes);
  s.planeBytes = s.rowBytes * h;
  s.whiteIsZero = whiteIsZero;
  return std::unique_ptr<CTile>(new CTile(s, nullptr));
}

unsigned char At(const CTile& tile, SInt32 x, SInt32 y, SInt32 p) {
  return tile.buffer()[SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() + SInt64(p) * tile.planeBytes()];
}

TEST_F(EncapsulatedEngineTest, CopyOfAnRGBEngineLaysOutItsStore) {
  // Planar and interleaved sources give the same store.
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved);
    TestEngine source(interleaved ? Interleaved(kImageModeRGBColor, 3, 100, 20) : Planar(kImageModeRGBColor, 3, 100, 20));
    std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
    EXPECT_EQ(112, copy->GetStoreRowBytes());
    EXPECT_EQ(8960, copy->GetStoreSize());
    EXPECT_FALSE(copy->whiteIsZero());
    const unsigned char* store = copy->GetStore();
    for (SInt32 p = 0; p < 3; ++p)
      for (SInt32 y = 0; y < 20; ++y)
        for (SInt32 x = 0; x < 100; ++x) ASSERT_EQ(Pattern(x, y, p), store[p * 2240 + y * 112 + x]) << x << "," << y;
    // Tiles without opacity are stored opaque.
    for (SInt32 y = 0; y < 20; ++y)
      for (SInt32 x = 0; x < 100; ++x) ASSERT_EQ(255, store[3 * 2240 + y * 112 + x]);
    // The guard after the opacity plane.
    EXPECT_EQ(0xBA, store[8960]);
    EXPECT_EQ(0xDB, store[8961]);
    EXPECT_EQ(0xEA, store[8962]);
    EXPECT_EQ(0xD1, store[8963]);

    // The copy's own tiles come back with the source's samples.
    const SInt32 n = copy->GetTileCount();
    for (SInt32 i = 0; i < n; ++i) {
      std::unique_ptr<CTile> tile = copy->GetTile(i);
      const CRect b = tile->bounds();
      ASSERT_NE(nullptr, tile->opacityMap());
      for (SInt32 y = 0; y < tile->height(); ++y)
        for (SInt32 x = 0; x < tile->width(); ++x)
          for (SInt32 p = 0; p < 3; ++p)
            ASSERT_EQ(Pattern(SInt32(b.left) + x, SInt32(b.top) + y, p), At(*tile, x, y, p));
    }
  }
}

TEST_F(EncapsulatedEngineTest, WhiteIsZeroSourcesAreStoredComplemented) {
  SPixelInfo s = Planar(kImageModeGrayScale, 1, 30, 6);
  s.whiteIsZero = true;
  TestEngine source(s);
  source.value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(x * 8); };
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  EXPECT_FALSE(copy->whiteIsZero());
  copy->GetTileCount();
  std::unique_ptr<CTile> tile = copy->GetTile(0);
  // Source 0 (white in a white-is-zero image) comes back as 255.
  EXPECT_EQ(255, At(*tile, 0, 0, 0));
  for (SInt32 x = 0; x < 30; ++x) EXPECT_EQ(255 - x * 8, At(*tile, x, 0, 0));
}

TEST_F(EncapsulatedEngineTest, TilesOfOtherFormatsAndMissingStores) {
  TestEngine source(Planar(kImageModeGrayScale, 1, 16, 4));
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  // Another mode: untouched.
  SPixelInfo rgb = Planar(kImageModeRGBColor, 3, 16, 4);
  CTile other(rgb, nullptr);
  std::memset(other.buffer(), 0x5A, size_t(other.bytes()));
  copy->GetTile(&other);
  for (SInt32 i = 0; i < other.bytes(); ++i) ASSERT_EQ(0x5A, other.buffer()[i]);
  EXPECT_EQ(nullptr, other.opacityMap());

  // No store: zeros.
  CEncapsulatedPixelEngine empty;
  SPixelInfo grey = Planar(kImageModeGrayScale, 1, 1, 1);
  CTile tile(grey, nullptr);
  std::memset(tile.buffer(), 0x77, size_t(tile.bytes()));
  empty.GetTile(&tile);
  for (SInt32 i = 0; i < tile.bytes(); ++i) ASSERT_EQ(0, tile.buffer()[i]);
}

TEST_F(EncapsulatedEngineTest, TilesCoverOnlyTheirOwnPixels) {
  TestEngine source(Planar(kImageModeGrayScale, 1, 40, 10));
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  // A tile straddling the engine's right and bottom edges: the covered part
  // lands at its own place in the tile, the rest is left alone.
  std::unique_ptr<CTile> tile = TileOver(*copy, CRect(6, 30, 16, 50));
  std::memset(tile->buffer(), 0x11, size_t(tile->bytes()));
  copy->GetTile(tile.get());
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 20; ++x) {
      const bool inside = 30 + x < 40 && 6 + y < 10;
      ASSERT_EQ(inside ? Pattern(30 + x, 6 + y, 0) : 0x11, At(*tile, x, y, 0)) << x << "," << y;
    }

  // Storing a partial tile changes exactly the pixels it covers.
  std::unique_ptr<CTile> patch = TileOver(*copy, CRect(2, 5, 4, 8));
  std::memset(patch->buffer(), 0xEE, size_t(patch->bytes()));
  copy->SetTileContent(*patch);
  std::unique_ptr<CTile> all = TileOver(*copy, CRect(0, 0, 10, 40));
  copy->GetTile(all.get());
  for (SInt32 y = 0; y < 10; ++y)
    for (SInt32 x = 0; x < 40; ++x) {
      const bool patched = x >= 5 && x < 8 && y >= 2 && y < 4;
      ASSERT_EQ(patched ? 0xEE : Pattern(x, y, 0), At(*all, x, y, 0)) << x << "," << y;
    }
}

TEST_F(EncapsulatedEngineTest, SixteenBitSamplesAndTheirOpacity) {
  TestEngine source(Planar(kImageModeGray16, 1, 8, 2, 2));
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  ASSERT_EQ(16, copy->depth());
  // Two tiles side by side with their own opacity: each column keeps its
  // own opacity byte whatever column its tile starts at.
  std::unique_ptr<CTile> left = TileOver(*copy, CRect(0, 0, 2, 4), true);
  std::unique_ptr<CTile> right = TileOver(*copy, CRect(0, 4, 2, 8), true);
  for (CTile* t : {left.get(), right.get()}) {
    unsigned char* map = t->makeOpacityMap(false);
    for (SInt32 y = 0; y < 2; ++y)
      for (SInt32 x = 0; x < 4; ++x) {
        const SInt32 column = SInt32(t->bounds().left) + x;
        map[y * t->getOpacityMapRowbytes() + x] = static_cast<unsigned char>(10 * column + y);
        const UInt16 v = static_cast<UInt16>(1000 * column + y);
        std::memcpy(t->buffer() + y * t->rowBytes() + 2 * x, &v, 2);
      }
  }
  copy->SetTileContent(*left);
  copy->SetTileContent(*right);
  std::unique_ptr<CTile> all = TileOver(*copy, CRect(0, 0, 2, 8));
  copy->GetTile(all.get());
  for (SInt32 y = 0; y < 2; ++y)
    for (SInt32 x = 0; x < 8; ++x) {
      UInt16 v;
      std::memcpy(&v, all->buffer() + y * all->rowBytes() + 2 * x, 2);
      // Stored complemented (white-is-zero tiles), read back as stored.
      EXPECT_EQ(65535 - (1000 * x + y), v) << x << "," << y;
      EXPECT_EQ(10 * x + y, all->opacityMap()[y * all->getOpacityMapRowbytes() + x]) << x << "," << y;
    }
}

TEST_F(EncapsulatedEngineTest, OneBitImagesCopyTheirBits) {
  TestEngine source(Describe(kImageModeBitmap, 0, 0, 1, 16, 16 * 5, 13, 5));
  source.value = [](SInt32 x, SInt32 y, SInt32) { return static_cast<unsigned char>((x * 3 + y) % 5 == 0); };
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  std::unique_ptr<CTile> tile = TileOver(*copy, CRect(0, 0, 5, 13));
  copy->GetTile(tile.get());
  for (SInt32 y = 0; y < 5; ++y)
    for (SInt32 x = 0; x < 13; ++x) {
      const int bit = (tile->buffer()[y * tile->rowBytes() + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ((x * 3 + y) % 5 == 0 ? 1 : 0, bit) << x << "," << y;
    }
}

TEST_F(EncapsulatedEngineTest, StreamCarriesTheStore) {
  TestEngine source(Planar(kImageModeRGBColor, 3, 100, 20));
  std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
  LHandleStream out(LStream::kBigEndian);
  copy->write(out);
  const std::vector<unsigned char> bytes = pixtest::Contents(out);
  ASSERT_GT(bytes.size(), size_t(8960 + 12));
  const size_t tail = bytes.size() - 8960 - 12;
  const std::vector<unsigned char> header(bytes.begin() + std::ptrdiff_t(tail), bytes.begin() + std::ptrdiff_t(tail) + 12);
  EXPECT_EQ(pixtest::Bytes().u32(0x10000).u32(8960).u32(112).get(), header);
  EXPECT_EQ(0, std::memcmp(bytes.data() + tail + 12, copy->GetStore(), 8960));

  LHandleStream in(LStream::kBigEndian);
  pixtest::Load(in, bytes);
  CEncapsulatedPixelEngine back;
  back.read(in);
  EXPECT_EQ(in.GetLength(), in.GetMarker());
  EXPECT_EQ(8960, back.GetStoreSize());
  EXPECT_EQ(0, std::memcmp(back.GetStore(), copy->GetStore(), 8960));
  back.GetTileCount();
  std::unique_ptr<CTile> tile = back.GetTile(0);
  const CRect b = tile->bounds();
  for (SInt32 x = 0; x < tile->width(); ++x) EXPECT_EQ(Pattern(x, SInt32(b.top), 1), At(*tile, x, 0, 1));
}

class EncapsulatedStreamErrors : public EncapsulatedEngineTest {
protected:
  void SetUp() override {
    EncapsulatedEngineTest::SetUp();
    TestEngine source(Planar(kImageModeGrayScale, 1, 10, 4));
    std::unique_ptr<CEncapsulatedPixelEngine> copy(CreateCEncapsulatedPixelEngine(source));
    LHandleStream out(LStream::kBigEndian);
    copy->write(out);
    bytes = pixtest::Contents(out);
    // 10 x 4 grey: rows of calcRowBytes(10) = 32 bytes (16 is a power of
    // two), two planes of 128.
    tail = bytes.size() - 256 - 12;
  }
  // The stream with its version, length and row bytes replaced, and
  // `data` after them.
  std::vector<unsigned char> With(UInt32 version, SInt32 length, SInt32 rowBytes,
                                  const std::vector<unsigned char>& data) const {
    std::vector<unsigned char> b(bytes.begin(), bytes.begin() + std::ptrdiff_t(tail));
    return pixtest::Bytes().append(b).u32(version).u32(UInt32(length)).u32(UInt32(rowBytes)).append(data).get();
  }
  // Reads the stream into the engine (allocations above `limit` bytes
  // failing while it reads, when limit is not negative).
  std::string ReadText(const std::vector<unsigned char>& stream, CEncapsulatedPixelEngine& engine,
                       SInt32* marker = nullptr, SInt64 limit = -1) {
    LHandleStream in(LStream::kBigEndian);
    pixtest::Load(in, stream);
    tbtest::FailAllocationsOver(limit);
    const std::string text = ThrownText([&] { engine.read(in); });
    tbtest::FailAllocationsOver(-1);
    if (marker) *marker = in.GetMarker();
    return text;
  }
  std::vector<unsigned char> bytes;
  size_t tail = 0;
};

TEST_F(EncapsulatedStreamErrors, VersionAndLengthAreChecked) {
  const std::vector<unsigned char> data(256, 0x42);
  CEncapsulatedPixelEngine engine;
  EXPECT_EQ("read:versionTag != kEncapsulatedPixelEngineVersion", ReadText(With(0x10001, 256, 32, data), engine));
  EXPECT_EQ("read:dataLength  < 0", ReadText(With(0x10000, -1, 32, data), engine));

  // A length of 0 reads nothing more and leaves no store.
  CEncapsulatedPixelEngine fresh;
  SInt32 marker = 0;
  const std::vector<unsigned char> noData = With(0x10000, 0, 32, {});
  EXPECT_EQ("", ReadText(noData, fresh, &marker));
  EXPECT_EQ(SInt32(noData.size()), marker);
  EXPECT_EQ(nullptr, fresh.GetStore());

  // The right length reads the store.
  CEncapsulatedPixelEngine good;
  EXPECT_EQ("", ReadText(With(0x10000, 256, 32, data), good));
  ASSERT_NE(nullptr, good.GetStore());
  EXPECT_EQ(0x42, good.GetStore()[255]);
}

TEST_F(EncapsulatedStreamErrors, StoresThatDoNotFitTheDescriptionAreRefused) {
  // Length or row bytes other than the description's: the bytes are
  // skipped, the stream stays in step, and the engine keeps no store.
  struct Case {
    SInt32 length, rowBytes;
  } cases[] = {{128, 32}, {256, 16}, {512, 64}, {255, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::vector<unsigned char> stream = With(0x10000, c.length, c.rowBytes, std::vector<unsigned char>(size_t(c.length), 1));
    CEncapsulatedPixelEngine engine;
    SInt32 marker = 0;
    EXPECT_NE(std::string::npos, ReadText(stream, engine, &marker).find("do not fit the description"));
    EXPECT_EQ(SInt32(stream.size()), marker);
    EXPECT_EQ(nullptr, engine.GetStore());
    EXPECT_EQ(0, engine.GetStoreSize());
  }
  // A length beyond the stream is refused before any memory is set aside.
  CEncapsulatedPixelEngine engine;
  const SInt64 before = tbtest::AllocationCount();
  EXPECT_NE("", ReadText(With(0x10000, 0x7FFFFF00, 32, {}), engine));
  EXPECT_LT(tbtest::AllocationCount() - before, 50);
  EXPECT_EQ(nullptr, engine.GetStore());
}

TEST_F(EncapsulatedStreamErrors, AFailedAllocationIsReported) {
  const std::vector<unsigned char> stream = With(0x10000, 256, 32, std::vector<unsigned char>(256, 3));
  CEncapsulatedPixelEngine engine;
  SInt32 marker = 0;
  const std::string text = ReadText(stream, engine, &marker, 200);
  EXPECT_EQ("read:insufficient resources to allocate 256 bytes of memory.", text);
  EXPECT_EQ(SInt32(stream.size()), marker);
  EXPECT_EQ(nullptr, engine.GetStore());

  // Init reports its own failure the same way.
  TestEngine source(Planar(kImageModeGrayScale, 1, 100, 100));
  CEncapsulatedPixelEngine big;
  tbtest::FailAllocationsOver(10000);
  const std::string init = ThrownText([&] { big.Init(source); });
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ("Init:insufficient resources to allocate 22400 bytes of memory.", init);
  EXPECT_EQ(0, big.GetStoreSize());
}

}  // namespace

namespace {

// The inputs that once let samples of an engine read from a stream share
// bytes (kept with the fuzz corpus): each is now refused when its pixel
// description is read, before any store is made.
TEST(EncapsulatedEngineFindings, DescriptionsWhoseSamplesShareBytesAreRefused) {
  const char* const names[] = {
      "crash-interleaved-planes-alias",          "crash-planes-11-apart-in-3-byte-columns",
      "crash-last-pixel-spills-into-next-row",   "crash-one-plane-column-bytes-0",
      "crash-plane-bytes-300-million",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The source tree is the test data folder's grandparent.
    std::string root = KELVANE_TEST_DATA;
    const std::string data = "/tests/data";
    ASSERT_EQ(data, root.substr(root.size() - data.size()));
    root.erase(root.size() - data.size());
    const std::string path = root + "/fuzz/corpus/encapsulated_engine/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    // The first byte chooses the byte order (0: big-endian); the stream
    // follows.
    ASSERT_GT(bytes.size(), 1u);
    ASSERT_EQ(0, bytes[0]);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, std::vector<unsigned char>(bytes.begin() + 1, bytes.end()));
    CEncapsulatedPixelEngine engine;
    EXPECT_EQ("read:pixel description inconsistent", ThrownText([&] { engine.read(stream); }));
    EXPECT_EQ(nullptr, engine.GetStore());
  }
}

}  // namespace

}  // namespace encapsulated_engine_test
