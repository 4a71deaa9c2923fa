// The whole-channel procedures (invert, shade, fill, copy, clip, histogram)
// against plain reference code, on channels of every depth held in memory
// and on disk, with the runner's refusals and the histogram cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "ChannelOpsTestSupport.h"
#include "channels/ChannelHistogram.h"
#include "channels/ChannelScaling.h"
#include "channels/ConvolutionFilter.h"
#include "channels/channelProc.h"
#include "foundation/CMatrix.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "toolbox/testing.h"

namespace {

using chantest::Bytes;
using opstest::MakeChannel;
using opstest::RandomBytes;

struct Shape {
  SInt32 width, height, depth;
};
const Shape kShapes[] = {{37, 11, 8}, {29, 7, 16}, {45, 9, 1}};

class ProceduresTest : public chantest::StoreFixture {
protected:
  // A channel of the shape holding random bytes; moved to the disk cache
  // when asked.
  SInt32 Make(const Shape& s, UInt32 seed, bool onDisk, Bytes* bytes) {
    const size_t n = size_t((s.width * s.depth + 7) / 8) * size_t(s.height);
    *bytes = RandomBytes(n, seed);
    const SInt32 key = MakeChannel(*store, s.width, s.height, s.depth, *bytes);
    if (onDisk) store->VirtualiseChannel(key);
    return key;
  }
  // Only buffers up to `length` + 3 bytes can be had: a channel of
  // `length` bytes cannot be brought into memory (its block needs a 4-byte
  // prefix), while a plain heap buffer of its length still can.
  static void OnlyPlainBuffersOf(SInt32 length) { tbtest::FailAllocationsOver(length + 3); }
};

// The procedure runner gives every procedure the same bytes whether the
// channel is in memory, is brought back from disk, or stays on disk.
TEST_F(ProceduresTest, InvertAndShadeMatchTheReferenceWhereverTheChannelIs) {
  for (const Shape& s : kShapes) {
    for (int where = 0; where < 3; ++where) {
      SCOPED_TRACE(testing::Message() << "depth " << s.depth << " where " << where);
      Bytes original;
      const SInt32 key = Make(s, UInt32(s.depth * 10 + where), where > 0, &original);
      const SInt32 length = store->GetChannelSize(key);
      if (where == 2) OnlyPlainBuffersOf(length);

      ASSERT_EQ(0, store->InvertChannel(key));
      Bytes expected(original);
      for (auto& b : expected) b = UInt8(255 - b);
      EXPECT_EQ(expected, ChannelBytes(key));

      ASSERT_EQ(0, store->ShadeChannel(key, 0.37));
      for (auto& b : expected) b = UInt8((255 - SInt32(std::trunc((255 - b) * 0.37))) & 0xFF);
      EXPECT_EQ(expected, ChannelBytes(key));

      // Invert twice gives the channel back exactly.
      ASSERT_EQ(0, store->InvertChannel(key));
      ASSERT_EQ(0, store->InvertChannel(key));
      EXPECT_EQ(expected, ChannelBytes(key));

      SChannelCacheInfo* c = store->FindChannel(key);
      if (where == 2) {
        // Worked on its disk area, which stays the current copy.
        EXPECT_FALSE(c->IsResident());
        tbtest::FailAllocationsOver(-1);
      } else {
        EXPECT_TRUE(c->IsResident());
        EXPECT_TRUE(c->IsDirty());
      }
      // Whatever path it took, the bytes survive a trip to disk.
      store->VirtualiseChannel(key);
      EXPECT_EQ(expected, ChannelBytes(key));
    }
  }
}

TEST_F(ProceduresTest, ShadeFactorsOutsideTheRangeAndAtItsEnds) {
  Bytes original;
  const SInt32 key = Make({16, 4, 8}, 5, false, &original);
  EXPECT_EQ(0, store->ShadeChannel(key, 1.0));
  EXPECT_EQ(original, ChannelBytes(key));
  for (double bad : {1.5, -0.25, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(kIEBadParameter, store->ShadeChannel(key, bad));
    EXPECT_EQ(original, ChannelBytes(key));
  }
  EXPECT_EQ(kIEUnknownChannel, store->ShadeChannel(-5, 0.5));

  // 100 at 0.5 moves to 178; 255 stays; 0.0 makes everything white.
  const Bytes probe = {100, 255, 0, 254};
  const SInt32 small = MakeChannel(*store, 4, 1, 8, probe);
  ASSERT_EQ(0, store->ShadeChannel(small, 0.5));
  EXPECT_EQ((Bytes{178, 255, 128, 255}), ChannelBytes(small));
  ASSERT_EQ(0, store->ShadeChannel(small, 0.0));
  EXPECT_EQ((Bytes{255, 255, 255, 255}), ChannelBytes(small));
}

TEST_F(ProceduresTest, FillSetsTheRectangleAtEveryDepth) {
  struct Case {
    Shape shape;
    privateRect r;
    UInt16 value;
    bool onDisk;
  };
  const Case cases[] = {
      {{20, 6, 8}, {0, 0, 6, 20}, 0x1234, false},     // whole channel, low byte
      {{20, 6, 8}, {0, 3, 4, 11}, 77, false},         // from the top, part of the width
      {{20, 6, 8}, {2, 5, 5, 30}, 9, false},          // lower rows, cut at the right edge
      {{13, 5, 16}, {0, 2, 5, 9}, 0xBEEF, false},     // 16-bit samples
      {{21, 4, 1}, {0, 3, 3, 18}, 0, false},          // bits set on whatever the value
      {{400, 300, 8}, {-2, -3, 310, 420}, 0x100, true},  // more than the whole, zeros, on disk
      {{400, 300, 8}, {0, 0, 300, 400}, 200, true},      // the whole, on disk
      {{400, 300, 8}, {0, 0, 299, 400}, 0, true},        // all but the last row, on disk
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << k.shape.depth << ", " << k.shape.width << " x " << k.shape.height);
    Bytes expected;
    const SInt32 key = Make(k.shape, 9, k.onDisk, &expected);
    const SInt32 rowBytes = (k.shape.width * k.shape.depth + 7) / 8;
    for (SInt32 y = std::max(k.r.top, 0); y < std::min(k.r.bottom, k.shape.height); ++y) {
      for (SInt32 x = std::max(k.r.left, 0); x < std::min(k.r.right, k.shape.width); ++x) {
        UInt8* row = expected.data() + y * rowBytes;
        if (k.shape.depth == 8) row[x] = UInt8(k.value & 0xFF);
        if (k.shape.depth == 16) std::memcpy(row + 2 * x, &k.value, 2);
        if (k.shape.depth == 1) row[x >> 3] |= UInt8(0x80 >> (x & 7));
      }
    }
    ASSERT_EQ(0, store->FillChannelRect(key, k.r, k.value));
    EXPECT_EQ(expected, ChannelBytes(key));
  }
  EXPECT_EQ(kIEUnknownChannel, store->FillChannelRect(-1, privateRect{0, 0, 1, 1}, 0));
}

TEST_F(ProceduresTest, CopyTakesTheSourcesBytesAndLeavesTheRestOfALongerTarget) {
  const Bytes source = RandomBytes(100, 1);
  const Bytes target = RandomBytes(150, 2);
  const SInt32 from = MakeChannel(*store, 100, 1, 8, source);
  const SInt32 to = MakeChannel(*store, 150, 1, 8, target);
  // The source on disk, the target in memory.
  store->VirtualiseChannel(from);
  ASSERT_EQ(0, store->CopyChannel(from, to));
  Bytes expected(source);
  expected.insert(expected.end(), target.begin() + 100, target.end());
  EXPECT_EQ(expected, ChannelBytes(to));
  EXPECT_EQ(source, ChannelBytes(from));

  // A longer source into a shorter target: only the target's bytes.
  ASSERT_EQ(0, store->CopyChannel(to, from));
  EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 100), ChannelBytes(from));

  EXPECT_EQ(0, store->CopyChannel(to, to));
  EXPECT_EQ(kIEUnknownChannel, store->CopyChannel(to, -1));
  EXPECT_EQ(kIEUnknownChannel, store->CopyChannel(-1, to));
}

TEST_F(ProceduresTest, ClipWhitensWhereTheMaskIsEmpty) {
  for (const Shape& s : kShapes) {
    for (bool whiteIsZero : {false, true}) {
      SCOPED_TRACE(testing::Message() << "depth " << s.depth << " whiteIsZero " << whiteIsZero);
      Bytes data;
      Bytes mask;
      const SInt32 key = Make(s, 21, false, &data);
      const SInt32 maskKey = Make(s, 22, true, &mask);
      // Plenty of empty samples in the mask.
      for (size_t i = 0; i < mask.size(); i += 3) mask[i] = 0;
      store->WriteToChannel(maskKey, 0, SInt32(mask.size()), mask.data());
      store->VirtualiseChannel(maskKey);

      Bytes expected(data);
      const UInt8 white = whiteIsZero ? 0 : 255;
      for (size_t i = 0; i < expected.size(); ++i) {
        if (s.depth == 8 && mask[i] == 0) expected[i] = white;
        if (s.depth == 1) expected[i] = UInt8(data[i] & mask[i]);
      }
      if (s.depth == 16) {
        for (size_t i = 0; i + 1 < expected.size(); i += 2) {
          if (mask[i] == 0 && mask[i + 1] == 0) expected[i] = expected[i + 1] = white;
        }
      }
      ASSERT_EQ(0, store->ClipChannel(key, maskKey, whiteIsZero));
      EXPECT_EQ(expected, ChannelBytes(key));
      // The mask was read, not changed.
      EXPECT_EQ(mask, ChannelBytes(maskKey));
      EXPECT_FALSE(store->FindChannel(maskKey)->IsDirty());
    }
  }
}

TEST_F(ProceduresTest, ClipReadsNoFurtherThanAShorterMask) {
  const Bytes data = RandomBytes(64, 3);
  const SInt32 key = MakeChannel(*store, 64, 1, 8, data);
  const SInt32 maskKey = MakeChannel(*store, 16, 1, 8, Bytes(16, 0));
  ASSERT_EQ(0, store->ClipChannel(key, maskKey, false));
  Bytes expected(data);
  std::fill(expected.begin(), expected.begin() + 16, 255);
  EXPECT_EQ(expected, ChannelBytes(key));
  // A mask that is not in the store clips nothing.
  ASSERT_EQ(0, store->ClipChannel(key, -7, false));
  EXPECT_EQ(expected, ChannelBytes(key));
}

TEST_F(ProceduresTest, HistogramsCountBytesAndAreDroppedWhenTheChannelChanges) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << "depth " << s.depth);
    Bytes bytes;
    const SInt32 key = Make(s, 31, true, &bytes);
    SInt32 expected[256] = {};
    for (UInt8 b : bytes) ++expected[b];
    ChannelHistogram* h = store->GetChannelHistogram(key);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(h->mCounts)));
    EXPECT_EQ(h, store->GetChannelHistogram(key));
    // Counting changed nothing: the channel on disk stays clean.
    EXPECT_FALSE(store->FindChannel(key)->IsDirty());

    // Each way of changing the channel drops the cached histogram, and the
    // next one counts the new bytes.
    const std::function<void()> changes[] = {
        [&] { store->InvertChannel(key); },
        [&] { store->ShadeChannel(key, 0.5); },
        [&] { store->FillChannelRect(key, privateRect{0, 0, 1, 3}, 200); },
        [&] {
          const UInt8 b = 42;
          store->WriteToChannel(key, 0, 1, &b);
        },
        [&] {
          unsigned char curve[256];
          for (int i = 0; i < 256; ++i) curve[i] = UInt8(255 - i / 2);
          store->ApplyCurveToScratchChannel(key, &curve);
        },
    };
    for (const auto& change : changes) {
      store->GetChannelHistogram(key);
      ASSERT_TRUE(store->HasHistogram(key));
      change();
      EXPECT_FALSE(store->HasHistogram(key));
      const Bytes now = ChannelBytes(key);
      SInt32 counts[256] = {};
      for (UInt8 b : now) ++counts[b];
      h = store->GetChannelHistogram(key);
      EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(h->mCounts)));
    }
  }
  EXPECT_EQ(nullptr, store->GetChannelHistogram(-1));
}

TEST_F(ProceduresTest, EveryOperationThatChangesAChannelDropsItsHistogram) {
  TInterfacePtr<CPath> path(new CPath());
  path->MoveTo(1, 1);
  path->LineTo(9, 1);
  path->LineTo(5, 7);
  path->CloseSubPath();
  path->EndPath();
  ConvolutionFilter filter(5);
  filter.SetAll(0);
  const SInt32 other = MakeChannel(*store, 12, 8, 8, RandomBytes(96, 70));
  const std::pair<const char*, std::function<void(SInt32)>> operations[] = {
      {"scale", [&](SInt32 k) { store->ScaleChannel(k, 1.5, 0.5, box_filter, 0.5, nullptr); }},
      {"canvas", [&](SInt32 k) { store->SetChannelSize(k, 14, 9, char(0), 4); }},
      {"move", [&](SInt32 k) { store->SetChannelSize(k, CRect(0, 0, 8, 12), CRect(2, 2, 10, 14), 0, nullptr); }},
      {"transform", [&](SInt32 k) { store->TransformChannel(k, CMatrix(0, 1, -1, 0, 0, 0)); }},
      {"path", [&](SInt32 k) { store->RecreateChannelFromPath(k, path.get()); }},
      {"blur", [&](SInt32 k) { store->BlurChannel(k, 1.0); }},
      {"convolve", [&](SInt32 k) { store->Convolve(k, filter); }},
      {"clip", [&](SInt32 k) { store->ClipChannel(k, other, false); }},
      {"seed fill", [&](SInt32 k) { store->SeedFill(CRect(0, 0, 8, 12), other, k, 3, 3, 255); }},
  };
  for (const auto& [name, operation] : operations) {
    const SInt32 key = MakeChannel(*store, 12, 8, 8, Bytes(96, 0));
    store->GetChannelHistogram(key);
    ASSERT_TRUE(store->HasHistogram(key)) << name;
    operation(key);
    EXPECT_FALSE(store->HasHistogram(key)) << name;
    const Bytes now = ChannelBytes(key);
    SInt32 counts[256] = {};
    for (UInt8 b : now) ++counts[b];
    const ChannelHistogram* h = store->GetChannelHistogram(key);
    EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(h->mCounts))) << name;
  }
}

TEST_F(ProceduresTest, ACopyDropsTheTargetsHistogramOnly) {
  const SInt32 a = MakeChannel(*store, 8, 1, 8, Bytes(8, 1));
  const SInt32 b = MakeChannel(*store, 8, 1, 8, Bytes(8, 2));
  store->GetChannelHistogram(a);
  store->GetChannelHistogram(b);
  ASSERT_EQ(0, store->CopyChannel(a, b));
  EXPECT_TRUE(store->HasHistogram(a));
  EXPECT_FALSE(store->HasHistogram(b));
  EXPECT_EQ(8, store->GetChannelHistogram(b)->mCounts[1]);
}

TEST_F(ProceduresTest, AChannelOnDiskWithoutMemoryForItIsRefusedAndKept) {
  Bytes original;
  const SInt32 key = Make({300, 200, 8}, 41, true, &original);
  tbtest::FailAllocationsOver(1000);
  EXPECT_EQ("Process:insufficient memory to process this channel",
            opstest::ThrownText([&] { store->InvertChannel(key); }));
  tbtest::FailAllocationsOver(-1);
  EXPECT_FALSE(store->FindChannel(key)->IsResident());
  EXPECT_EQ(original, ChannelBytes(key));
}

TEST_F(ProceduresTest, ZeroLengthChannelsAndUnknownKeys) {
  const SInt32 empty = store->NewChannel(0, 0, 8, 0, 0, 0, true, false);
  EXPECT_EQ(0, store->InvertChannel(empty));
  EXPECT_EQ(0, store->ShadeChannel(empty, 0.5));
  EXPECT_EQ(0, store->GetChannelHistogram(empty)->mCounts[0]);
  EXPECT_EQ(kIEUnknownChannel, store->InvertChannel(-1));
  EXPECT_EQ(kIEUnknownChannel, store->ClipChannel(-1, empty, true));
}

TEST_F(ProceduresTest, InvertScratchInvertsTheStoredKeysOfARange) {
  std::vector<SInt32> keys;
  std::vector<Bytes> bytes;
  for (UInt32 i = 0; i < 4; ++i) {
    bytes.push_back(RandomBytes(10, 50 + i));
    keys.push_back(MakeChannel(*store, 10, 1, 8, bytes.back()));
  }
  std::vector<SInt32> sorted(keys);
  std::sort(sorted.begin(), sorted.end());
  // The range of the middle two keys.
  store->InvertScratch(sorted[1], sorted[2]);
  for (size_t i = 0; i < keys.size(); ++i) {
    Bytes expected(bytes[i]);
    if (keys[i] == sorted[1] || keys[i] == sorted[2]) {
      for (auto& b : expected) b = UInt8(255 - b);
    }
    EXPECT_EQ(expected, ChannelBytes(keys[i]));
  }
  // The widest range finishes at once and inverts every channel.
  store->InvertScratch(std::numeric_limits<SInt32>::min(), std::numeric_limits<SInt32>::max());
  store->InvertScratch(5, 4);  // empty: nothing
  for (size_t i = 0; i < keys.size(); ++i) {
    Bytes expected(bytes[i]);
    if (keys[i] != sorted[1] && keys[i] != sorted[2]) {
      for (auto& b : expected) b = UInt8(255 - b);
    }
    EXPECT_EQ(expected, ChannelBytes(keys[i]));
  }
}

}  // namespace
