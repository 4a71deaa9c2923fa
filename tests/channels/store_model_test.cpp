// The channel store's model: keys, creation and its refusals, duplication
// and deletion, accessors, direct byte writes, curves, new dimensions and
// capacity, the dropping of cached histograms when a channel changes, and
// re-initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"

namespace {

using chantest::Bytes;
using chantest::Pattern;

class StoreModelTest : public chantest::StoreFixture {};

TEST_F(StoreModelTest, KeysAreUniqueAndNeverMeanNoChannel) {
  std::set<SInt32> keys;
  for (int i = 0; i < 200; ++i) {
    // Alternates between channels made in memory and channels made on disk, so both kinds draw
    // from the same supply of keys.
    const SInt32 key = store->NewChannel(1, 1, 8, 0, 0, 0, i % 2 == 0, false);
    EXPECT_NE(0, key);
    EXPECT_NE(-1, key);
    EXPECT_TRUE(keys.insert(key).second);
  }
  const SInt32 copy = store->DuplicateChannel(*keys.begin());
  EXPECT_EQ(0u, keys.count(copy));
  EXPECT_NE(0, copy);
  // 0 is the answer for a source that does not exist, which is why no real key may be 0.
  EXPECT_EQ(0, store->DuplicateChannel(-1));
  // 200 channels and one copy. The failed duplication must not leave a record behind.
  EXPECT_EQ(201, store->ChannelCount());
}

TEST_F(StoreModelTest, ImpossibleChannelsAreRefusedAndLeaveTheStoreAsItWas) {
  store->NewChannel(5, 5, 8, 0, 0, 0, false, false);
  // A copy of the area table, not a reference, so the comparison after the refusals is made
  // against the earlier state.
  const auto areas = store->ScratchAreas();
  const SInt64 length = FileLength();
  struct Case {
    SInt32 width, height, depth;
    const char* text;
  };
  const Case cases[] = {{-1, 5, 8, "Init:Illegal width on channel dimension"},
                        {5, -1, 8, "Init:Illegal height on channel dimension"},
                        {5, 5, 0, "Init:Illegal depth on channel dimension"},
                        {5, 5, 4, "Init:Illegal depth on channel dimension"},
                        {5, 5, 32, "Init:Illegal depth on channel dimension"}};
  for (const Case& k : cases) {
    try {
      store->NewChannel(k.width, k.height, k.depth, 0, 0, 0, true, false);
      // Records the failure and goes on, so one case that is wrongly accepted does not hide the
      // others.
      ADD_FAILURE() << k.text;
    } catch (const CException& e) {
      EXPECT_STREQ(k.text, e.what());
    }
  }
  EXPECT_EQ(1, store->ChannelCount());
  EXPECT_EQ(areas, store->ScratchAreas());
  EXPECT_EQ(length, FileLength());
  // A store whose cache was never opened cannot make channels.
  {
    chantest::TestStore closed;
    EXPECT_THROW(closed.NewChannel(1, 1, 8, 0, 0, 0, true, false), CException);
    EXPECT_EQ(0, closed.ChannelCount());
  }
}

TEST_F(StoreModelTest, AccessorsAnswerForUnknownKeys) {
  const SInt32 key = store->NewChannel(33, 7, 16, 0, 0, 0, false, false);
  EXPECT_EQ(33, store->GetChannelWidth(key));
  EXPECT_EQ(7, store->GetChannelHeight(key));
  EXPECT_EQ(16, store->GetChannelDepth(key));
  // 33 samples of 2 bytes in 7 rows: 66 * 7 = 462.
  EXPECT_EQ(462, store->GetChannelSize(key));
  EXPECT_EQ(462, store->ChannelSize(key));
  EXPECT_EQ(1024, store->GetChannelPositionInStream(key));
  // The store holds a single channel here, so the next number cannot belong to another one.
  const SInt32 unknown = key + 1;
  EXPECT_EQ(0, store->GetChannelWidth(unknown));
  EXPECT_EQ(0, store->GetChannelHeight(unknown));
  EXPECT_EQ(0, store->GetChannelDepth(unknown));
  EXPECT_EQ(0, store->GetChannelSize(unknown));
  EXPECT_EQ(-1, store->GetChannelPositionInStream(unknown));
  EXPECT_EQ(nullptr, store->GetChannel(unknown));
  EXPECT_EQ(kIEUnknownChannel, store->GetChannel(unknown, nullptr));
  // With a null second argument the result still tells a known key from an unknown one.
  EXPECT_EQ(kIENoError, store->GetChannel(key, nullptr));
  EXPECT_EQ(kIEUnknownChannel, store->DeleteChannel(unknown));
  EXPECT_EQ(kIEUnknownChannel, store->WriteToChannel(unknown, 0, 1, Bytes(1).data()));
  EXPECT_EQ(kIEUnknownChannel, store->AdjustChannelDimensions(unknown, 2, 2));
  EXPECT_FALSE(store->FetchedFromCache());
}

TEST_F(StoreModelTest, CurvesAttachAndUnknownKeysAreListed) {
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = UInt8(i * 7);
  EXPECT_EQ(kIEUnknownChannel, store->AttachCurveToChannel(5, &curve));  // empty store
  std::vector<SInt32> keys = {store->NewChannel(2, 2, 8, 0, 0, 0, true, false),
                              store->NewChannel(2, 2, 8, 0, 0, 0, true, false)};
  // The message lists the keys in ascending order, and the order in which they were handed out
  // need not be the same.
  std::sort(keys.begin(), keys.end());
  // One above the larger key is free. With channels in the store an unknown key throws and lists
  // them, while the empty store above just returned a code.
  const SInt32 unknown = keys[1] + 1;
  try {
    store->AttachCurveToChannel(unknown, &curve);
    FAIL();
  } catch (const CException& e) {
    const std::string expected = "ScratchObj::AttachCurveToChannel unknown channelKey. Keys stored:-," +
                                 std::to_string(keys[0]) + "," + std::to_string(keys[1]);
    EXPECT_EQ(expected, e.what());
    EXPECT_EQ(0, e.error());
  }
  ASSERT_EQ(kIENoError, store->AttachCurveToChannel(keys[0], &curve));
  ASSERT_NE(nullptr, store->FindChannel(keys[0])->Curve());
  EXPECT_EQ(0, std::memcmp(curve, store->FindChannel(keys[0])->Curve(), 256));
  // Passing null takes the curve off again.
  ASSERT_EQ(kIENoError, store->AttachCurveToChannel(keys[0], nullptr));
  EXPECT_EQ(nullptr, store->FindChannel(keys[0])->Curve());
}

TEST_F(StoreModelTest, DirectWritesStopAtTheChannelsEnd) {
  for (bool resident : {true, false}) {
    const SInt32 key = store->NewChannel(10, 4, 8, 0, 0, 0, resident, false);
    if (resident) {
      // Moving the channel to disk and loading it back clears its dirty mark. Without this the
      // check at the end could not show that the write itself had set it.
      store->VirtualiseChannel(key);
      store->FindChannel(key)->UnVirtualise(0);
      ASSERT_FALSE(store->FindChannel(key)->IsDirty());
    }
    const Bytes data = Pattern(11, 4);
    try {
      // 30 + 11 passes the end of the 40 bytes by one, the delta in the message. The write is
      // refused as a whole, so the ten bytes that would fit are not written either.
      store->WriteToChannel(key, 30, 11, data.data());
      FAIL();
    } catch (const CException& e) {
      EXPECT_STREQ("write:channel o/flow.mChannelLength 40:offset 30: srcdataLength 11:delta 1", e.what());
    }
    EXPECT_EQ(Bytes(40, 0xFF), ChannelBytes(key));
    EXPECT_EQ(kIENoError, store->WriteToChannel(key, -3, 2, data.data()));  // writes nothing
    EXPECT_EQ(Bytes(40, 0xFF), ChannelBytes(key));
    // 30 + 10 = 40 ends exactly at the channel's end and is allowed.
    ASSERT_EQ(kIENoError, store->WriteToChannel(key, 30, 10, data.data()));
    Bytes expected(40, 0xFF);
    std::copy(data.begin(), data.begin() + 10, expected.begin() + 30);
    EXPECT_EQ(expected, ChannelBytes(key));
    EXPECT_EQ(resident, store->FindChannel(key)->IsResident());
    // In memory the write leaves a block that still has to be saved. On disk it goes to the file
    // without loading the channel, so nothing is left dirty.
    EXPECT_EQ(resident, store->FindChannel(key)->IsDirty());
    store->DeleteChannel(key);
  }
}

TEST_F(StoreModelTest, DuplicatesCopyTheBytesAndDeletionFreesTheArea) {
  for (bool resident : {true, false}) {
    const SInt32 key = store->NewChannel(9, 5, 16, 0, 0, 1, true, false);
    const Bytes data = Pattern(90, 21);
    store->WriteToChannel(key, 0, 90, data.data());
    if (!resident) store->VirtualiseChannel(key);
    const SInt32 copy = store->DuplicateChannel(key);
    const SChannelCacheInfo& c = *store->FindChannel(copy);
    EXPECT_EQ(9, c.Width());
    EXPECT_EQ(5, c.Height());
    EXPECT_EQ(16, c.Depth());
    EXPECT_EQ(1u, c.Flags());
    // The copy is in memory even when its source is on disk.
    EXPECT_TRUE(c.IsResident());
    EXPECT_EQ(data, ChannelBytes(copy));
    // The copy is its own: changing it leaves the original alone.
    const Bytes zero(90, 0);
    store->WriteToChannel(copy, 0, 90, zero.data());
    EXPECT_EQ(data, ChannelBytes(key));
    // A deleted resident, dirty channel loses its bytes and its area.
    const SInt32 offset = c.GetOffset();
    ASSERT_EQ(kIENoError, store->DeleteChannel(copy));
    EXPECT_EQ(0u, store->ScratchAreas().count(offset));
    EXPECT_EQ(nullptr, store->FindChannel(copy));
    store->DeleteChannel(key);
  }
}

TEST_F(StoreModelTest, NewDimensionsKeepASmallerChannelsAreaAndMoveALargerOne) {
  const SInt32 key = store->NewChannel(20, 10, 8, 0, 0, 0, true, false);
  const SInt32 offset = store->GetChannelPositionInStream(key);
  // 10 x 10 needs 100 of the 200 bytes reserved at first, so the channel can stay where it is.
  ASSERT_EQ(kIENoError, store->AdjustChannelDimensions(key, 10, 10));
  EXPECT_EQ(offset, store->GetChannelPositionInStream(key));
  EXPECT_EQ(100, store->GetChannelSize(key));
  EXPECT_EQ(10, store->FindChannel(key)->Rowbytes());
  EXPECT_FALSE(store->FindChannel(key)->IsResident());  // the content was dropped

  // 900 bytes no longer fit the area of the first 200, so the channel has to move.
  ASSERT_EQ(kIENoError, store->AdjustChannelDimensions(key, 30, 30));
  const SInt32 moved = store->GetChannelPositionInStream(key);
  EXPECT_NE(offset, moved);
  EXPECT_EQ(900, store->GetChannelSize(key));
  EXPECT_EQ(1u, store->ScratchAreas().count(offset));  // the old area stays recorded
  EXPECT_LE(900, store->ScratchAreas().at(moved));
  // The new area holds the whole channel.
  const Bytes data = Pattern(900, 2);
  store->WriteToChannel(key, 0, 900, data.data());
  EXPECT_EQ(data, ChannelBytes(key));

  for (const auto& dims : {std::make_pair(0, 10), std::make_pair(10, 0), std::make_pair(-1, 5)}) {
    try {
      store->AdjustChannelDimensions(key, dims.first, dims.second);
      ADD_FAILURE();
    } catch (const CException& e) {
      EXPECT_STREQ("SetSize:called with illegal dimensions", e.what());
    }
  }
  // The refused calls must not have changed the size on their way to the exception.
  EXPECT_EQ(900, store->GetChannelSize(key));
  // A pinned block cannot grow under its user.
  SChannelCacheInfo& c = *store->FindChannel(key);
  ASSERT_TRUE(c.UnVirtualise(0));
  // The block must be in memory before it is pinned. 40 x 40 would need 1600 bytes and force it to
  // grow, so the call throws and leaves size and residency as they were.
  c.lock(true);
  EXPECT_THROW(store->AdjustChannelDimensions(key, 40, 40), CException);
  EXPECT_EQ(900, store->GetChannelSize(key));
  EXPECT_TRUE(c.IsResident());
  c.lock(false);
}

TEST_F(StoreModelTest, ResizeKeepsTheBytesAndMakesRoomOnDisk) {
  for (bool resident : {true, false}) {
    const SInt32 key = store->NewChannel(10, 10, 8, 0, 0, 0, true, false);
    // With the space behind the first channel taken, its area cannot simply be extended, and the
    // larger one has to be elsewhere.
    const SInt32 blocker = store->NewChannel(10, 1, 8, 0, 0, 0, false, false);  // right after it
    const Bytes data = Pattern(100, 8);
    store->WriteToChannel(key, 0, 100, data.data());
    if (!resident) store->VirtualiseChannel(key);
    SChannelCacheInfo& c = *store->FindChannel(key);
    const SInt32 offset = c.GetOffset();
    // False here for a channel in memory and for one on disk. The last part of the test shows the
    // other answer, true, when the block had to leave memory.
    EXPECT_FALSE(c.Resize(1000));
    EXPECT_EQ(resident, c.IsResident());
    // The disk area can hold the new length; the old one was let go.
    EXPECT_NE(offset, c.GetOffset());
    EXPECT_LE(1000, store->ScratchAreas().at(c.GetOffset()));
    EXPECT_EQ(0u, store->ScratchAreas().count(offset));
    // The first 100 bytes are still the channel's.
    Bytes first(100);
    c.ReadChannelBytes(0, 100, first.data());
    EXPECT_EQ(data, first);
    if (!resident) {
      EXPECT_EQ(data, FileBytes(c.GetOffset(), 100));
    }
    store->DeleteChannel(key);
    store->DeleteChannel(blocker);
  }
  // Without memory to grow the block the channel moves to disk.
  const SInt32 key = store->NewChannel(10, 10, 8, 0, 0, 0, true, false);
  store->WriteToChannel(key, 0, 100, Pattern(100, 9).data());
  tbtest::FailAllAllocations(true);
  EXPECT_TRUE(store->FindChannel(key)->Resize(5000));
  // Lifted before the checks, so that they run with memory available again.
  tbtest::FailAllAllocations(false);
  EXPECT_FALSE(store->FindChannel(key)->IsResident());
  EXPECT_EQ(Pattern(100, 9), FileBytes(store->GetChannelPositionInStream(key), 100));
}

TEST_F(StoreModelTest, CachedHistogramsAreDroppedWhenTheirChannelChanges) {
  const SInt32 key = store->NewChannel(16, 8, 8, 0, 0, 0, true, false);
  // A control that no change touches. Its histogram must survive, which shows that the store drops
  // one channel's entry and not the whole cache.
  const SInt32 other = store->NewChannel(16, 8, 8, 0, 0, 0, true, false);
  const Bytes src = Pattern(128, 1);
  SPixelInfo info;
  info.bounds = CRect(0, 0, 2, 2);
  CTile tile(info, nullptr);
  unsigned char curve[256] = {};
  struct Change {
    const char* name;
    std::function<void()> run;
  };
  // The order matters: new dimensions drop the channel's content, and the deletion must come last
  // because the key is dead afterwards. GetChannel belongs to the list too, so merely asking for
  // the channel's pointer drops the histogram.
  const std::vector<Change> changes = {
      {"WriteToChannel", [&] { store->WriteToChannel(key, 0, 4, src.data()); }},
      {"SetChannelFromRect", [&] { store->SetChannelFromRect(src.data(), 16, 128, CRect(0, 0, 2, 2), key, false); }},
      {"SetChannelFromInterleaveRect",
       [&] { store->SetChannelFromInterleaveRect(src.data(), 16, 1, CRect(0, 0, 2, 2), key, false); }},
      {"SetChannelFromTile", [&] { store->SetChannelFromTile(tile, key, kPixelBooleanXor); }},
      {"SetPixel", [&] { store->SetPixel(key, 3, 3); }},
      {"GetChannel", [&] { store->GetChannel(key); }},
      {"ApplyCurveToScratchChannel", [&] { store->ApplyCurveToScratchChannel(key, &curve); }},
      {"write on the record", [&] { store->FindChannel(key)->write(0, 1, src.data()); }},
      {"AdjustChannelDimensions", [&] { store->AdjustChannelDimensions(key, 16, 8); }},
      {"DeleteChannel", [&] { store->DeleteChannel(key); }},
  };
  for (const Change& change : changes) {
    // Cached anew before each change, since the one before it has just dropped the entry.
    // Otherwise the later cases would pass without testing anything.
    store->CacheHistogram(key);
    store->CacheHistogram(other);
    change.run();
    EXPECT_FALSE(store->HasHistogram(key)) << change.name;
    EXPECT_TRUE(store->HasHistogram(other)) << change.name;
  }
  // Reads and moves to disk leave histograms alone.
  store->CacheHistogram(other);
  Bytes out(128);
  store->GetChannelFromRect(out.data(), 128, CRect(0, 0, 8, 16), 16, other);
  store->VirtualiseChannel(other);
  EXPECT_TRUE(store->HasHistogram(other));
  store->ClearChannelHistogramCache();
  EXPECT_FALSE(store->HasHistogram(other));
}

TEST_F(StoreModelTest, CurvesApplyToEveryByteWhereverTheChannelIs) {
  unsigned char curve[256];
  // The curve mirrors the scale, so a byte that was skipped or treated twice keeps its old value
  // and is noticed: v and 255 - v are never equal for whole numbers.
  for (int i = 0; i < 256; ++i) curve[i] = UInt8(255 - i);
  for (bool resident : {true, false}) {
    const SInt32 key = store->NewChannel(300, 3, 8, 0, 0, 0, true, false);
    const Bytes data = Pattern(900, 12);
    store->WriteToChannel(key, 0, 900, data.data());
    if (!resident) store->VirtualiseChannel(key);
    ASSERT_EQ(kIENoError, store->ApplyCurveToScratchChannel(key, &curve));
    Bytes expected = data;
    for (auto& v : expected) v = UInt8(255 - v);
    EXPECT_EQ(expected, ChannelBytes(key));
    // Applying a curve leaves the channel where it was, so one on disk does not stay in memory
    // afterwards.
    EXPECT_EQ(resident, store->FindChannel(key)->IsResident());
    store->DeleteChannel(key);
  }
  // The loop has deleted its channels, so the store is empty and any key is unknown.
  EXPECT_EQ(kIEUnknownChannel, store->ApplyCurveToScratchChannel(4242, &curve));
}

TEST_F(StoreModelTest, InitializingAgainEmptiesTheStore) {
  store->NewChannel(10, 10, 8, 0, 0, 0, false, false);
  store->NewChannel(10, 10, 8, 0, 0, 0, true, false);
  // One channel is on disk and one in memory at this point, and both must go together with their
  // areas.
  store->Initialize();
  EXPECT_EQ(0, store->ChannelCount());
  EXPECT_TRUE(store->ScratchAreas().empty());
  // The store has to be usable at once after the second initialisation, and a new channel on disk
  // reads as 0xFF throughout.
  const SInt32 key = store->NewChannel(10, 10, 8, 0, 0, 0, false, false);
  EXPECT_EQ(Bytes(100, 0xFF), ChannelBytes(key));
}

}  // namespace
