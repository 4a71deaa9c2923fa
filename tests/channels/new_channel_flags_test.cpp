// The starting content of a new channel by its creation flags, residency
// and depth: the 0xFF fill, zeros with kNewChannelZeroFill, and zeros for a
// channel whose creator writes it whole (kNewChannelWrittenByCaller), in
// memory and on disk alike.  That flag is not kept among the channel's
// flags.  Both memory models.
#include <gtest/gtest.h>

#include <vector>

#include "ChannelTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "foundation/MemoryServices.h"

namespace {

using chantest::Bytes;

struct FlagCase {
  const char* name;
  TNewChannelFlags flags;
  bool inMemory;
  UInt8 expected;          // every byte of the new channel
  TNewChannelFlags kept;   // Flags() afterwards
};

const FlagCase kCases[] = {
    {"plain, resident", 0, true, 0xFF, 0},
    {"plain, on disk", 0, false, 0xFF, 0},
    {"flags 5, resident", 5, true, 0xFF, 5},
    {"zero fill, resident", kNewChannelZeroFill, true, 0x00, kNewChannelZeroFill},
    {"zero fill, on disk", kNewChannelZeroFill, false, 0x00, kNewChannelZeroFill},
    {"written by caller, resident", kNewChannelWrittenByCaller, true, 0x00, 0},
    {"written by caller, on disk", kNewChannelWrittenByCaller, false, 0x00, 0},
    {"written by caller and 1, resident", kNewChannelWrittenByCaller | 1u, true, 0x00, 1},
};

class NewChannelFlagsTest : public chantest::StoreFixture,
                            public ::testing::WithParamInterface<SInt32> {
protected:
  void SetUp() override {
    mem::SetMemoryModelForTesting(GetParam());
    chantest::StoreFixture::SetUp();
  }
  void TearDown() override {
    // Blocks go back under the model they were made in.
    chantest::StoreFixture::TearDown();
    mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
  }
};

TEST_P(NewChannelFlagsTest, StartingContentByFlagsResidencyAndDepth) {
  struct Shape {
    SInt32 width, height, depth, length;
  };
  // Lengths by hand: 8-bit rows are the width, 16-bit rows twice it, 1-bit
  // rows the width in whole bytes.
  const Shape shapes[] = {{37, 11, 8, 407}, {9, 5, 16, 90}, {13, 3, 1, 6}};
  for (const FlagCase& c : kCases) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << c.name << ", depth " << s.depth);
      // A block of the same size full of other bytes, freed just before, so
      // that reused memory would show through.
      {
        bool temporary = false;
        void* junk = mem::GetNewHandle(s.length, temporary, true);
        ASSERT_NE(nullptr, junk);
        mem::Memset(junk, 0x5A);
        mem::DisposeVHandle(junk);
      }
      const SInt32 key = store->NewChannel(s.width, s.height, s.depth, 0, 0, c.flags, c.inMemory, true);
      ASSERT_NE(0, key);
      SChannelCacheInfo* info = store->FindChannel(key);
      ASSERT_NE(nullptr, info);
      EXPECT_EQ(c.inMemory, info->IsResident());
      EXPECT_EQ(c.kept, info->Flags());
      ASSERT_EQ(s.length, info->Length());
      const Bytes bytes = ChannelBytes(key);
      ASSERT_EQ(size_t(s.length), bytes.size());
      for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(c.expected, bytes[i]) << "byte " << i;
      EXPECT_EQ(0, store->DeleteChannel(key));
    }
  }
}

TEST_P(NewChannelFlagsTest, WrittenByCallerChannelHoldsWhatIsWrittenAndSurvivesAPurge) {
  const SInt32 key = store->NewChannel(20, 7, 8, 0, 0, kNewChannelWrittenByCaller, true, true);
  ASSERT_NE(0, key);
  Bytes pattern = chantest::Pattern(140, 9);
  ASSERT_EQ(kIENoError, store->WriteToChannel(key, 0, 140, pattern.data()));
  SChannelCacheInfo* info = store->FindChannel(key);
  ASSERT_NE(nullptr, info);
  EXPECT_TRUE(info->IsDirty());
  // Moved to the disk cache and brought back: the written bytes, not zeros.
  info->Virtualise();
  EXPECT_FALSE(info->IsResident());
  EXPECT_EQ(pattern, ChannelBytes(key));
  EXPECT_EQ(pattern, ChannelBytes(key, true));
}

// A large zero channel on disk is made by dropping its area's storage, not
// by writing zeros: in an area another channel held before (full of its
// 0xFF and a pattern), every byte still reads 0, and nothing around the area
// changes.
TEST_P(NewChannelFlagsTest, ZeroChannelOnDiskOverAnAreaUsedBefore) {
  const SInt32 width = 400, height = 300, length = width * height;  // past the size that drops storage
  for (const TNewChannelFlags flags : {TNewChannelFlags(kNewChannelZeroFill), TNewChannelFlags(kNewChannelWrittenByCaller)}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    const SInt32 before = store->NewChannel(7, 5, 8, 0, 0, 0, false, true);
    const SInt32 old = store->NewChannel(width, height, 8, 0, 0, 0, false, true);
    const SInt32 after = store->NewChannel(9, 3, 8, 0, 0, 0, false, true);
    ASSERT_TRUE(before != 0 && old != 0 && after != 0);
    const Bytes pattern = chantest::Pattern(size_t(length), 3);
    ASSERT_EQ(kIENoError, store->WriteToChannel(old, 0, length, pattern.data()));
    const SInt32 oldOffset = store->FindChannel(old)->GetOffset();
    ASSERT_EQ(0, store->DeleteChannel(old));
    // A little smaller than the freed area, so that it fits in the gap.
    const SInt32 key = store->NewChannel(width, height - 1, 8, 0, 0, flags, false, true);
    ASSERT_NE(0, key);
    SChannelCacheInfo* info = store->FindChannel(key);
    ASSERT_FALSE(info->IsResident());
    ASSERT_EQ(oldOffset, info->GetOffset()) << "the new channel was meant to take the freed area";
    const Bytes bytes = ChannelBytes(key);
    ASSERT_EQ(size_t(length - width), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(0, bytes[i]) << "byte " << i;
    EXPECT_EQ(Bytes(35, 0xFF), ChannelBytes(before));
    EXPECT_EQ(Bytes(27, 0xFF), ChannelBytes(after));
    for (const SInt32 k : {before, after, key}) EXPECT_EQ(0, store->DeleteChannel(k));
  }
}

INSTANTIATE_TEST_SUITE_P(Models, NewChannelFlagsTest,
                         ::testing::Values(SInt32(mem::kMemoryModelHeap), SInt32(mem::kMemoryModelHandle)),
                         [](const testing::TestParamInfo<SInt32>& info) {
                           return info.param == mem::kMemoryModelHeap ? std::string("Heap") : std::string("Handle");
                         });

}  // namespace
