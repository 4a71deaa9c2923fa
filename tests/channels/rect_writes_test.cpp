// Rectangle writes of the channel store at 1, 8 and 16 bits, into resident
// channels and straight into the disk cache: planar (optionally
// complemented), interleaved, boolean tile writes and single pixels, with
// rectangles inside, cut at the channel's edges, outside, and passing its
// end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"

namespace {

using chantest::Bytes;
using chantest::Pattern;

class RectWritesTest : public chantest::StoreFixture {
protected:
  // A channel holding a pattern, resident or on disk.
  SInt32 Make(SInt32 width, SInt32 height, SInt32 depth, bool resident, UInt32 seed = 1) {
    const SInt32 key = store->NewChannel(width, height, depth, 0, 0, 0, true, false);
    const SInt32 length = store->GetChannelSize(key);
    store->WriteToChannel(key, 0, length, Pattern(size_t(length), seed).data());
    if (!resident) store->VirtualiseChannel(key);
    return key;
  }
  // The channel's bytes, read without loading it; checks that the write
  // left its residency alone.
  Bytes After(SInt32 key, bool resident) {
    EXPECT_EQ(resident, store->FindChannel(key)->IsResident());
    if (resident) {
      EXPECT_TRUE(store->FindChannel(key)->IsDirty());
    }
    return ChannelBytes(key);
  }
  // Expected bytes: `base` with rows [row0, row0 + rows) bytes [byte0,
  // byte0 + n) taken from src (rows srcStride apart), complemented on request.
  static Bytes Patched(Bytes base, SInt32 rowBytes, SInt32 row0, SInt32 rows, SInt32 byte0, SInt32 n,
                       const UInt8* src, SInt32 srcStride, bool invert = false) {
    for (SInt32 k = 0; k < rows; ++k) {
      for (SInt32 i = 0; i < n; ++i) {
        const UInt8 v = src[k * srcStride + i];
        base[size_t((row0 + k) * rowBytes + byte0 + i)] = invert ? UInt8(255 - v) : v;
      }
    }
    return base;
  }
};

TEST_F(RectWritesTest, PlanarWritesLandInsideAndAreCutAtTheRightAndBottom) {
  struct Case {
    const char* name;
    SInt32 top, left, bottom, right;  // the rectangle
    SInt32 srcStride;
    SInt32 row0, rows, byte0, n;      // where it lands in the 10 x 6 channel
    SInt32 srcRow0, srcByte0;         // where it starts in the source
  };
  const Case cases[] = {
      {"inside", 1, 2, 3, 6, 4, 1, 2, 2, 4, 0, 0},
      {"whole rows", 0, 0, 6, 10, 10, 0, 6, 0, 10, 0, 0},
      {"cut at the right", 0, 7, 2, 12, 5, 0, 2, 7, 3, 0, 0},
      {"cut at the right, channel's stride", 2, 7, 4, 12, 10, 2, 2, 7, 3, 0, 0},
      {"from row 0 past the bottom", 0, 0, 9, 10, 10, 0, 6, 0, 10, 0, 0},
      {"above and left of the channel", -1, -2, 2, 3, 5, 0, 2, 0, 3, 1, 2},
  };
  const Bytes src = Pattern(200, 77);
  for (bool resident : {true, false}) {
    for (bool invert : {false, true}) {
      for (const Case& k : cases) {
        const SInt32 key = Make(10, 6, 8, resident);
        const Bytes before = ChannelBytes(key);
        EXPECT_EQ(kIENoError, store->SetChannelFromRect(src.data(), k.srcStride, 200,
                                                        CRect(k.top, k.left, k.bottom, k.right), key, invert));
        const Bytes expected = Patched(before, 10, k.row0, k.rows, k.byte0, k.n,
                                       src.data() + k.srcRow0 * k.srcStride + k.srcByte0, k.srcStride, invert);
        EXPECT_EQ(expected, After(key, resident)) << k.name << " resident " << resident << " invert " << invert;
        store->DeleteChannel(key);
      }
    }
  }
}

TEST_F(RectWritesTest, WritesOutsideChangeNothingAndWritesPastTheEndAreRefused) {
  const Bytes src = Pattern(200, 3);
  for (bool resident : {true, false}) {
    const SInt32 key = Make(10, 6, 8, resident);
    SChannelCacheInfo& c = *store->FindChannel(key);
    const Bytes before = ChannelBytes(key);
    // Wholly outside: below, right of, left of and above the channel.
    for (const CRect& r : {CRect(7, 0, 9, 10), CRect(0, 11, 2, 20), CRect(0, -8, 2, -1), CRect(-5, 0, -1, 10)}) {
      EXPECT_EQ(kIENoError, store->SetChannelFromRect(src.data(), 10, 200, r, key, false));
      EXPECT_EQ(0, c.SetDataFromRect(src.data(), 10, LongRect(SInt32(r.top), SInt32(r.left), SInt32(r.bottom),
                                                              SInt32(r.right)), 0, false));
    }
    EXPECT_EQ(before, ChannelBytes(key));
    // Starting at row 2 and reaching below: refused by all three writes.
    try {
      store->SetChannelFromRect(src.data(), 10, 200, CRect(2, 0, 9, 10), key, false);
      FAIL() << "a write past the channel's end passed";
    } catch (const CException& e) {
      EXPECT_STREQ("SetDataFromRect:Internal channel data overflow error", e.what());
    }
    EXPECT_EQ(kIEIncomingDataOverflowsChannelSize,
              store->SetChannelFromInterleaveRect(src.data(), 10, 1, CRect(2, 0, 9, 10), key, false));
    SPixelInfo info;
    info.bounds = CRect(2, 0, 9, 10);
    info.rowBytes = 16;
    CTile tall(info, nullptr);
    EXPECT_EQ(kIEBadParameter, store->SetChannelFromTile(tall, key, kPixelBooleanReplace));
    EXPECT_EQ(before, ChannelBytes(key));
    EXPECT_EQ(kIEUnknownChannel, store->SetChannelFromRect(src.data(), 10, 200, CRect(0, 0, 1, 1), 4242, false));
    store->DeleteChannel(key);
  }
}

// A rectangle that starts on the bottom or the right edge is not outside
// (only one starting beyond them is): it is sized like any other.  On the
// 10 x 6 channel, rows 6..7 are 2 rows from byte 60 that end at byte 80,
// past the channel's 60 bytes: refused by all three writes.  Rows 6..6 are
// no rows.  Columns 10..13 are no columns: rows 1..2 end at byte
// 20 + 10 + 0 = 30, inside, and nothing is written; the planar write still
// counts its rows times the source stride (2 x 10).
TEST_F(RectWritesTest, RectanglesStartingOnTheBottomOrRightEdgeAreSizedNotSkipped) {
  const Bytes src = Pattern(200, 5);
  for (bool resident : {true, false}) {
    const SInt32 key = Make(10, 6, 8, resident);
    SChannelCacheInfo& c = *store->FindChannel(key);
    const Bytes before = ChannelBytes(key);

    const CRect below(6, 0, 8, 10);
    try {
      store->SetChannelFromRect(src.data(), 10, 200, below, key, false);
      FAIL() << "a write from the bottom edge past the channel's end passed";
    } catch (const CException& e) {
      EXPECT_STREQ("SetDataFromRect:Internal channel data overflow error", e.what());
    }
    EXPECT_EQ(kIEIncomingDataOverflowsChannelSize,
              store->SetChannelFromInterleaveRect(src.data(), 10, 1, below, key, false));
    SPixelInfo info;
    info.bounds = below;
    info.rowBytes = 16;
    CTile belowTile(info, nullptr);
    EXPECT_EQ(kIEBadParameter, store->SetChannelFromTile(belowTile, key, kPixelBooleanReplace));
    EXPECT_EQ(0, c.SetDataFromRect(src.data(), 10, LongRect(6, 0, 6, 10), 0, false));

    const CRect right(1, 10, 3, 14);
    EXPECT_EQ(20, c.SetDataFromRect(src.data(), 10, LongRect(1, 10, 3, 14), 0, false));
    EXPECT_EQ(kIENoError, store->SetChannelFromRect(src.data(), 10, 200, right, key, true));
    EXPECT_EQ(kIENoError, store->SetChannelFromInterleaveRect(src.data(), 10, 1, right, key, false));
    info.bounds = right;
    CTile rightTile(info, nullptr);
    std::memset(rightTile.buffer(), 0xFF, size_t(rightTile.bytes()));
    EXPECT_EQ(kIENoError, store->SetChannelFromTile(rightTile, key, kPixelBooleanReplace));

    EXPECT_EQ(before, ChannelBytes(key));
    EXPECT_EQ(resident, store->FindChannel(key)->IsResident());
    store->DeleteChannel(key);
  }
}

TEST_F(RectWritesTest, OneAndSixteenBitWritesMoveWholeBytes) {
  const Bytes src = Pattern(64, 9);
  for (bool resident : {true, false}) {
    // 1 bit, 20 pixels: 3 bytes a row.  Columns 8..16 are bytes 1..2.
    const SInt32 bits = Make(20, 4, 1, resident);
    Bytes before = ChannelBytes(bits);
    store->SetChannelFromRect(src.data(), 2, 64, CRect(1, 8, 3, 17), bits, false);
    EXPECT_EQ(Patched(before, 3, 1, 2, 1, 2, src.data(), 2), After(bits, resident));
    // 16 bits, 5 pixels: 10 bytes a row.  Columns 1..2 are bytes 2..5.
    const SInt32 deep = Make(5, 3, 16, resident);
    before = ChannelBytes(deep);
    store->SetChannelFromRect(src.data(), 4, 64, CRect(1, 1, 3, 3), deep, true);
    EXPECT_EQ(Patched(before, 10, 1, 2, 2, 4, src.data(), 4, true), After(deep, resident));
    // Reaching past the right edge of a 16-bit channel is cut there.
    before = ChannelBytes(deep);
    store->SetChannelFromRect(src.data(), 12, 64, CRect(0, 3, 1, 9), deep, false);
    EXPECT_EQ(Patched(before, 10, 0, 1, 6, 4, src.data(), 12), After(deep, resident));
    store->DeleteChannel(bits);
    store->DeleteChannel(deep);
  }
}

TEST_F(RectWritesTest, ALongComplementedRowReachesTheDiskWhole) {
  const SInt32 key = Make(3000, 2, 8, false);
  const Bytes src = Pattern(6000, 12);
  const Bytes before = ChannelBytes(key);
  store->SetChannelFromRect(src.data(), 3000, 6000, CRect(1, 0, 2, 3000), key, true);
  EXPECT_EQ(Patched(before, 3000, 1, 1, 0, 3000, src.data(), 3000, true), After(key, false));
}

TEST_F(RectWritesTest, InterleavedWritesTakeOneComponent) {
  // An RGBA buffer of 1,300 pixels a row: longer than the staging buffer.
  const SInt32 width = 1300;
  const Bytes rgba = Pattern(size_t(width) * 4 * 3, 21);
  for (bool resident : {true, false}) {
    for (bool invert : {false, true}) {
      const SInt32 key = Make(width, 5, 8, resident);
      Bytes expected = ChannelBytes(key);
      ASSERT_EQ(kIENoError, store->SetChannelFromInterleaveRect(rgba.data() + 2, width * 4, 4,
                                                                CRect(1, 0, 4, width), key, invert));
      for (SInt32 y = 0; y < 3; ++y) {
        for (SInt32 x = 0; x < width; ++x) {
          const UInt8 v = rgba[size_t(y * width * 4 + x * 4 + 2)];
          expected[size_t((1 + y) * width + x)] = invert ? UInt8(~v) : v;
        }
      }
      EXPECT_EQ(expected, After(key, resident)) << resident << invert;
      store->DeleteChannel(key);
    }
  }
}

TEST_F(RectWritesTest, TileWritesCombineWithTheBooleanOperations) {
  struct Case {
    SInt32 op;
    UInt8 result;
  };
  const Case cases[] = {{kPixelBooleanOr, 0xFF}, {kPixelBooleanXor, 0xF0}, {kPixelBooleanAnd, 0x0F},
                        {kPixelBooleanNotAnd, 0xF0}, {kPixelBooleanAndNot, 0x00}, {kPixelBooleanReplace, 0xFF},
                        {9, 0x0F}};
  SPixelInfo info;
  info.bounds = CRect(1, 2, 3, 7);  // rows 1..2, columns 2..6
  std::unique_ptr<CTile> tile(new CTile(info, nullptr));
  for (SInt32 y = 0; y < 2; ++y) std::memset(tile->buffer() + y * tile->rowBytes(), 0xFF, 5);
  for (bool resident : {true, false}) {
    for (const Case& k : cases) {
      const SInt32 key = store->NewChannel(8, 4, 8, 0, 0, 0, true, false);
      const Bytes fill(32, 0x0F);
      store->WriteToChannel(key, 0, 32, fill.data());
      if (!resident) store->VirtualiseChannel(key);
      ASSERT_EQ(kIENoError, store->SetChannelFromTile(*tile, key, TPixelBooleanOperation(k.op)));
      Bytes expected = fill;
      for (SInt32 y = 1; y < 3; ++y) {
        for (SInt32 x = 2; x < 7; ++x) expected[size_t(y * 8 + x)] = k.result;
      }
      EXPECT_EQ(expected, ChannelBytes(key)) << "op " << k.op << " resident " << resident;
      EXPECT_EQ(resident, store->FindChannel(key)->IsResident());
      store->DeleteChannel(key);
    }
  }
}

TEST_F(RectWritesTest, TileBytesGoThroughThePaletteAndLongRowsThroughChunks) {
  SPixelInfo info;
  info.bounds = CRect(0, 0, 2, 2500);
  info.rowBytes = 2512;
  std::unique_ptr<CTile> tile(new CTile(info, nullptr));
  const Bytes src = Pattern(5000, 33);
  for (SInt32 y = 0; y < 2; ++y) std::memcpy(tile->buffer() + y * tile->rowBytes(), src.data() + y * 2500, 2500);
  for (int i = 0; i < 256; ++i) tile->mColorTable[0][i] = UInt8(i / 2);
  for (bool resident : {true, false}) {
    const SInt32 key = Make(2500, 3, 8, resident);
    Bytes expected = ChannelBytes(key);
    ASSERT_EQ(kIENoError, store->SetChannelFromTile(*tile, key, kPixelBooleanXor));
    for (size_t i = 0; i < 5000; ++i) expected[i] = UInt8(expected[i] ^ (src[i] / 2));
    EXPECT_EQ(expected, After(key, resident));
    store->DeleteChannel(key);
  }
  // A tile whose rows do not reach as far as a 16-bit channel's needs is
  // refused instead of being read past its buffer.
  const SInt32 deep = Make(2500, 2, 16, true);
  const Bytes before = ChannelBytes(deep);
  EXPECT_EQ(kIEBadParameter, store->SetChannelFromTile(*tile, deep, kPixelBooleanReplace));
  EXPECT_EQ(before, ChannelBytes(deep));
}

TEST_F(RectWritesTest, PixelsAreSetOnceAndSurviveAMoveToDisk) {
  for (bool resident : {true, false}) {
    // The pixel set brings a channel into memory when it can: without
    // memory it works on the disk area.
    auto set = [&](SInt32 key, SInt32 x, SInt32 y) {
      tbtest::FailAllAllocations(!resident);
      store->SetPixel(key, x, y);
      tbtest::FailAllAllocations(false);
      EXPECT_EQ(resident, store->FindChannel(key)->IsResident());
    };
    const SInt32 bits = store->NewChannel(16, 3, 1, 0, 0, kNewChannelZeroFill, true, false);
    if (!resident) store->VirtualiseChannel(bits);
    set(bits, 9, 1);
    set(bits, 9, 1);
    set(bits, -1, 1);
    set(bits, 16, 1);
    set(bits, 0, 3);
    Bytes expected(6, 0);
    expected[3] = 0x40;
    EXPECT_EQ(expected, ChannelBytes(bits));
    store->VirtualiseChannel(bits);
    EXPECT_TRUE(store->PixelOn(bits, 9, 1));
    EXPECT_FALSE(store->PixelOn(bits, 8, 1));

    const SInt32 grey = store->NewChannel(4, 2, 8, 0, 0, kNewChannelZeroFill, true, false);
    const SInt32 deep = store->NewChannel(4, 2, 16, 0, 0, kNewChannelZeroFill, true, false);
    if (!resident) {
      store->VirtualiseChannel(grey);
      store->VirtualiseChannel(deep);
    }
    set(grey, 3, 1);
    set(deep, 1, 0);
    Bytes g(8, 0);
    g[7] = 0xFF;
    EXPECT_EQ(g, ChannelBytes(grey));
    Bytes d(16, 0);
    d[2] = d[3] = 0xFF;
    EXPECT_EQ(d, ChannelBytes(deep));
    // A pixel already on is not written again.
    if (!resident) {
      store->Faulty().writeCalls = 0;
      set(grey, 3, 1);
      EXPECT_EQ(0, store->Faulty().writeCalls);
    }
    // A sample that is on but not full becomes 255 in memory and on disk alike.
    const UInt8 seven = 7;
    store->WriteToChannel(grey, 0, 1, &seven);
    set(grey, 0, 0);
    EXPECT_EQ(0xFF, ChannelBytes(grey)[0]);
    store->DeleteChannel(bits);
    store->DeleteChannel(grey);
    store->DeleteChannel(deep);
  }
  store->SetPixel(4242, 0, 0);  // an unknown key does nothing
}

}  // namespace
