// The disk-cache file of the channel store: its 516-byte header and Finder
// information, the placement and reuse of channel areas, the 2 GB limit,
// given files and their checks, the saved engine block, the holder's fetch
// codes, and the standard-library cache stream.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ChannelTestSupport.h"
#include "channels/CHeaderStream.h"
#include "channels/CacheableObj.h"
#include "channels/LCacheStream.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Files.h"

namespace {

using chantest::Bytes;
using chantest::TestStore;
using chantest::Xattr;

// Channels of `n` bytes: one row of n 8-bit samples.
SInt32 NewBytes(ScratchObj& store, SInt32 n, bool inMemory = false) {
  // The sixth argument holds the flags; 0 gives the 0xFF fill. With inMemory false the fill is in
  // the file as soon as the call returns, which the length and content checks below rely on.
  return store.NewChannel(n, 1, 8, 0, 0, 0, inMemory, false);
}

class CacheFileTest : public chantest::StoreFixture {
protected:
  // A file in the test's folder with the given bytes and Finder info
  // ("" leaves the attribute unset).
  CFileSpec MakeFile(const std::string& name, const Bytes& bytes, const std::string& type,
                     const std::string& creator) {
    const std::string path = mDir + "/" + name;
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the attributes are set or a store opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    // Four bytes are stored whatever the length of the string, so a code that is not empty must
    // have four characters.
    if (!type.empty()) setxattr(path.c_str(), "user.finder.type", type.data(), 4, 0);
    if (!creator.empty()) setxattr(path.c_str(), "user.finder.creator", creator.data(), 4, 0);
    return SpecOf(name);
  }
  // The file need not exist: the tests also use this to name one that a store is about to make.
  CFileSpec SpecOf(const std::string& name) const {
    FSSpec fs{};
    tbfiles::PathToSpec(mDir + "/" + name, &fs);
    return CFileSpec(fs);
  }
};

TEST_F(CacheFileTest, NewCacheFileHasTheHeaderAndTheFinderInformation) {
  const Bytes file = FileBytes();
  ASSERT_EQ(516u, file.size());
  const Bytes tag = {0x65, 0x6D, 0x20, 0x65, 0x76, 0x6C, 0x61, 0x73};
  EXPECT_EQ(tag, Bytes(file.begin(), file.begin() + 8));
  // Read backwards, the tag spells the phrase.
  EXPECT_EQ("salve me", std::string(file.rbegin() + 508, file.rbegin() + 516));
  // The block length is 0 and its position is -1, which together mean that no engine block has
  // been saved. With the tag and 500 zero bytes this makes up the 516.
  EXPECT_EQ(Bytes({0, 0, 0, 0}), Bytes(file.begin() + 8, file.begin() + 12));
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF, 0xFF}), Bytes(file.begin() + 12, file.begin() + 16));
  EXPECT_EQ(Bytes(500, 0), Bytes(file.begin() + 16, file.end()));

  EXPECT_EQ("TEMP", Xattr(CachePath(), "user.finder.type"));
  EXPECT_EQ("ZVG3", Xattr(CachePath(), "user.finder.creator"));
  EXPECT_NE(std::string::npos, CachePath().find(mDir + "/folders/"));
  // Validity is about the saved engine block, while blessing is about the tag, so a new file is
  // blessed without having a valid header.
  EXPECT_FALSE(store->HeaderIsValid());
  EXPECT_TRUE(store->IsCacheBlessed());
}

TEST_F(CacheFileTest, TemporaryFileGoesWithTheStoreAndEachStoreHasItsOwn) {
  const std::string path = CachePath();
  TestStore other;
  other.Initialize();
  EXPECT_NE(path, CachePath(other));
  // Destroying the store is what removes its temporary file; the second store, still alive, must
  // keep its own.
  store.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(CachePath(other)));
}

TEST_F(CacheFileTest, ChannelsArePlacedAtMultiplesOf512AfterTheHeader) {
  const SInt32 a = NewBytes(*store, 700);
  const SInt32 b = NewBytes(*store, 100);
  EXPECT_EQ(1024, store->GetChannelPositionInStream(a));
  EXPECT_EQ(2048, store->GetChannelPositionInStream(b));  // 1024 + 700 rounded up
  // Only the start of an area is rounded. The file ends with the last byte in use, 2048 + 100.
  EXPECT_EQ(2148, FileLength());
  // The areas hold the initial fill, 0xFF (0 with the zero-fill flag).
  EXPECT_EQ(Bytes(700, 0xFF), FileBytes(1024, 700));
  const SInt32 z = store->NewChannel(10, 10, 8, 0, 0, kNewChannelZeroFill, false, false);
  // The end at 2148 rounds up to 2560, which is 5 * 512.
  EXPECT_EQ(2560, store->GetChannelPositionInStream(z));
  EXPECT_EQ(Bytes(100, 0x00), FileBytes(2560, 100));
  const auto& areas = store->ScratchAreas();
  EXPECT_EQ(3u, areas.size());
  // The table is keyed by offset and holds the exact length, not the rounded one.
  EXPECT_EQ(700, areas.at(1024));
  EXPECT_EQ(100, areas.at(2048));
}

TEST_F(CacheFileTest, GapsAreTakenOnlyWhenStrictlyLargerThanTheRoundedNeed) {
  const SInt32 a = NewBytes(*store, 512);   // 1024
  const SInt32 b = NewBytes(*store, 1024);  // 1536
  const SInt32 c = NewBytes(*store, 512);   // 2560
  ASSERT_EQ(1536, store->GetChannelPositionInStream(b));
  ASSERT_EQ(2560, store->GetChannelPositionInStream(c));
  ASSERT_EQ(kIENoError, store->DeleteChannel(b));  // a gap of 1024 bytes at 1536

  struct Case {
    SInt32 length;
    SInt64 expected;
  };
  // A need of 513..1024 rounds to 1024, not less than the gap: no slot.
  const Case cases[] = {{1, 1536}, {512, 1536}, {513, -1}, {1024, -1}};
  for (const Case& k : cases) {
    // Asking for a slot reserves nothing, so the cases can run one after another against the same
    // gap.
    EXPECT_EQ(k.expected, store->FindSlotInCacheFile(k.length)) << k.length;
  }
  const SInt32 small = NewBytes(*store, 512);
  EXPECT_EQ(1536, store->GetChannelPositionInStream(small));
  // After the small channel 512 bytes are left at 2048. A length of 600 needs 1024, so the channel
  // goes behind the last area, which ends at 3072.
  const SInt32 big = NewBytes(*store, 600);
  EXPECT_EQ(3072, store->GetChannelPositionInStream(big));
  (void)a;
  (void)c;
}

TEST_F(CacheFileTest, NothingWithBytesIsPlacedAt512WhileTheFirstAreaStartsAt1024) {
  NewBytes(*store, 100);  // 1024
  // The search starts at 512, so there is a gap of 512 bytes before the first area. One byte
  // already rounds to 512, which is not strictly less.
  EXPECT_EQ(-1, store->FindSlotInCacheFile(1));
  // A length of zero rounds to zero, which is less than the 512 bytes of the gap, so the empty
  // channel is the one that lands there.
  const SInt32 empty = store->NewChannel(0, 0, 8, 0, 0, 0, true, false);
  EXPECT_EQ(512, store->GetChannelPositionInStream(empty));
  EXPECT_EQ(0, store->GetChannelSize(empty));
  // An area without bytes is not entered: it can shadow no other area.
  EXPECT_EQ(1u, store->ScratchAreas().size());
}

TEST_F(CacheFileTest, AnEmptyChannelNeverReleasesTheAreaOfAnotherAtItsOffset) {
  const SInt32 a = NewBytes(*store, 600);                             // 1024
  NewBytes(*store, 10);                                               // 2048
  const SInt32 empty = store->NewChannel(0, 0, 8, 0, 0, 0, false, false);  // 512
  ASSERT_EQ(512, store->GetChannelPositionInStream(empty));
  // Deleting this one opens a gap from 512 to 2048, since the empty channel at 512 holds no bytes.
  // The next channel therefore gets the same offset as the empty one.
  store->DeleteChannel(a);
  const SInt32 real = NewBytes(*store, 512);
  ASSERT_EQ(512, store->GetChannelPositionInStream(real));
  store->DeleteChannel(empty);
  // Two channels now share the offset 512. Deleting the empty one must leave the entry of the real
  // one; if it were released, the next channel would be placed over live bytes.
  EXPECT_EQ(512, store->ScratchAreas().at(512));
  const SInt32 next = NewBytes(*store, 512);
  EXPECT_EQ(1024, store->GetChannelPositionInStream(next));
}

TEST_F(CacheFileTest, FreedAreasAreReusedWithFreshContent) {
  const SInt32 a = store->NewChannel(70, 10, 8, 0, 0, 0, true, false);
  const Bytes data = chantest::Pattern(700, 1);
  ASSERT_EQ(kIENoError, store->WriteToChannel(a, 0, 700, data.data()));
  // The return value is the number of bytes moved out of memory, and only now does the file hold
  // the pattern.
  ASSERT_EQ(700, store->VirtualiseChannel(a));
  ASSERT_EQ(data, FileBytes(1024, 700));
  const SInt32 keep = NewBytes(*store, 10);  // holds the end of the file
  ASSERT_EQ(2048, store->GetChannelPositionInStream(keep));
  const SInt64 length = FileLength();

  // The freed space from 512 to 2048 takes the new channel at 512, over
  // the old channel's bytes; the file does not grow.
  ASSERT_EQ(kIENoError, store->DeleteChannel(a));
  const SInt32 again = store->NewChannel(70, 10, 8, 0, 0, 0, false, false);
  EXPECT_EQ(512, store->GetChannelPositionInStream(again));
  EXPECT_EQ(length, FileLength());
  EXPECT_EQ(Bytes(700, 0xFF), ChannelBytes(again));
  // The new area covers 512 to 1212 and so runs over the old pattern from 1024 on. The fill must
  // reach the file, or the old bytes would show through.
  EXPECT_EQ(Bytes(700, 0xFF), FileBytes(512, 700));
}

TEST_F(CacheFileTest, AStoreRestoredFromItsFileAppendsEveryNewArea) {
  NewBytes(*store, 100);                     // 1024
  const SInt32 b = NewBytes(*store, 600);    // 1536
  NewBytes(*store, 100);                     // 2560
  store->DeleteChannel(b);
  // The deleted channel leaves 1024 bytes at 1536, and 100 rounds to 512, so the gap is offered at
  // first.
  EXPECT_EQ(1536, store->FindSlotInCacheFile(100));
  store->SetFetchedFromCache(true);
  // The flag alone turns the search off; the gap is still there. NewChannel then appends at 3072,
  // the end at 2660 rounded up.
  EXPECT_EQ(-1, store->FindSlotInCacheFile(100));
  EXPECT_EQ(3072, store->GetChannelPositionInStream(NewBytes(*store, 100)));
}

TEST_F(CacheFileTest, TheFileNeverPassesTwoGigabytes) {
  // A sparse file of 0x7FFFFE00 bytes: one more area of 511 bytes ends at
  // exactly 2,147,483,647; one more byte after that does not fit.  (Areas
  // are appended, as in a store restored from its file.)
  store->SetFetchedFromCache(true);
  // The length passed here leaves out the 516 header bytes, so they are subtracted to get a file
  // of exactly 0x7FFFFE00. That is a multiple of 512, so the next area starts right there.
  store->SetBlessedCacheStreamLength(0x7FFFFE00u - 516u);
  ASSERT_EQ(0x7FFFFE00, FileLength());
  const SInt32 last = store->NewChannel(511, 1, 8, 0, 0, 0, false, false);
  EXPECT_EQ(0x7FFFFE00, store->GetChannelPositionInStream(last));
  EXPECT_EQ(0x7FFFFFFF, FileLength());
  EXPECT_EQ(Bytes(511, 0xFF), FileBytes(0x7FFFFE00, 511));

  // The count is taken before the failing call to show that a channel without a place leaves no
  // entry behind.
  const SInt32 before = store->ChannelCount();
  try {
    store->NewChannel(1, 1, 8, 0, 0, 0, false, false);
    FAIL() << "a channel beyond 2 GB was placed";
  } catch (const CException& e) {
    EXPECT_NE(nullptr, std::strstr(e.what(), "greater than 2Gb maximum"));
  }
  EXPECT_EQ(before, store->ChannelCount());
  EXPECT_EQ(0x7FFFFFFF, FileLength());
  // So does a channel whose area would need to move.
  EXPECT_THROW(store->AdjustChannelDimensions(last, 1024, 1), CException);
  // The header is added to this length, so 0x7FFFFFFF plus 516 passes the limit although the
  // argument itself does not.
  EXPECT_THROW(store->SetBlessedCacheStreamLength(0x7FFFFFFFu), CException);
}

TEST_F(CacheFileTest, ChannelsOfMoreThanTwoGigabytesAreRefusedBeforePlacement) {
  const SInt64 length = FileLength();
  // 65536 * 40000 is 2,621,440,000, more than a signed 32-bit number holds, so the size has to be
  // worked out in 64 bits before it is compared.
  EXPECT_THROW(store->NewChannel(65536, 40000, 8, 0, 0, 0, false, false), CException);
  // The width alone is within the limit here. At two bytes a sample the size is 4,294,967,294,
  // which would wrap to -2 in 32 bits.
  EXPECT_THROW(store->NewChannel(0x7FFFFFFF, 1, 16, 0, 0, 0, false, false), CException);
  EXPECT_EQ(0, store->ChannelCount());
  EXPECT_EQ(length, FileLength());
}

TEST_F(CacheFileTest, RecordingAndReleasingAreas) {
  // With no area recorded the answer is 24. Further down, with areas present but none starting at
  // the given offset, it is 23.
  EXPECT_EQ(24, store->ReleaseScratchArea(1024));
  store->RecordScratchArea(1024, 600);
  EXPECT_THROW(store->RecordScratchArea(1536, 10), CException);  // shares [1536, 1624)
  EXPECT_THROW(store->RecordScratchArea(512, 513), CException);  // reaches 1024
  store->RecordScratchArea(512, 512);                            // touches only
  // The first area ends at 1024 + 600 = 1624, so this one starts right behind it. Offsets recorded
  // directly need not be multiples of 512.
  store->RecordScratchArea(1624, 10);
  try {
    // The range from 1000 to 1100 crosses the border at 1024 and shares bytes with the areas on
    // both sides of it.
    store->RecordScratchArea(1000, 100);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ("overlap!!!!", e.what());
    EXPECT_EQ(-1, e.error());
  }
  EXPECT_EQ(23, store->ReleaseScratchArea(2048));
  EXPECT_EQ(0, store->ReleaseScratchArea(1024));
  // The areas at 512 and 1624 are left, so none of the refused ones was entered.
  EXPECT_EQ(2u, store->ScratchAreas().size());
}

TEST_F(CacheFileTest, SetBlessedCacheStreamLengthNeverCutsAnAreaOff) {
  const SInt32 a = NewBytes(*store, 5000);
  ASSERT_EQ(1024, store->GetChannelPositionInStream(a));
  // 10 plus the header would be 526 bytes, but the channel ends at 1024 + 5000 = 6024, and that
  // end wins.
  store->SetBlessedCacheStreamLength(10);
  EXPECT_EQ(6024, FileLength());
  store->SetBlessedCacheStreamLength(10000);
  EXPECT_EQ(10516, FileLength());
}

TEST_F(CacheFileTest, GivenFilesAreBlessedOrRefusedAndKept) {
  // A short file gets a fresh header.
  const CFileSpec shortFile = MakeFile("short", Bytes(10, 0x33), "TEMP", "ZVG3");
  {
    TestStore s;
    // Ten bytes are fewer than a header, so there is no tag to check and the file is brought to
    // 516 bytes.
    s.Initialize(shortFile);
    EXPECT_EQ(516, SInt64(std::filesystem::file_size(mDir + "/short")));
    const SInt32 k = s.NewChannel(4, 4, 8, 0, 0, 0, false, false);
    EXPECT_EQ(1024, s.GetChannelPositionInStream(k));
  }
  EXPECT_TRUE(std::filesystem::exists(mDir + "/short"));  // not ours to delete

  // A file of 600 bytes with another tag is refused.
  const CFileSpec foreign = MakeFile("foreign", Bytes(600, 0x41), "TEMP", "ZVG3");
  {
    TestStore s;
    try {
      // Type and creator are right here, so the refusal comes from the tag. The file is longer
      // than a header, so it is not taken for a new one.
      s.Initialize(foreign);
      FAIL() << "a file without the tag was accepted";
    } catch (const CException& e) {
      EXPECT_STREQ("Initialize:Bless:scratch file is of unknown format or has been corrupted.", e.what());
    }
    EXPECT_FALSE(s.IsOpened());
  }
  EXPECT_TRUE(std::filesystem::exists(mDir + "/foreign"));

  struct Case {
    const char* type;
    const char* creator;
    const char* text;
  };
  // The last case lacks both attributes and gets the creator text, so the creator is checked
  // before the type.
  const Case refused[] = {
      {"TEMP", "8BIM", "Attempt to instantiate cache file from unrecognised creator"},
      {"TEXT", "ZVG3", "Attempt to instantiate cache file from unrecognised file type"},
      {"", "", "Attempt to instantiate cache file from unrecognised creator"},
  };
  int n = 0;
  for (const Case& k : refused) {
    const std::string name = "refused" + std::to_string(n++);
    const CFileSpec spec = MakeFile(name, Bytes(10, 0), k.type, k.creator);
    // Each file is ten bytes long, a length accepted above, so only the codes can cause the
    // refusal.
    TestStore s;
    try {
      s.Initialize(spec);
      FAIL() << name;
    } catch (const CException& e) {
      EXPECT_STREQ(k.text, e.what());
      EXPECT_EQ(-43, e.error());
    }
  }

  // A missing file is made, with the cache's type and creator.
  {
    TestStore s;
    s.Initialize(SpecOf("fresh"));
    EXPECT_EQ("TEMP", Xattr(mDir + "/fresh", "user.finder.type"));
    EXPECT_EQ("ZVG3", Xattr(mDir + "/fresh", "user.finder.creator"));
    EXPECT_EQ(516, SInt64(std::filesystem::file_size(mDir + "/fresh")));
  }
}

TEST_F(CacheFileTest, TheSavedEngineBlockIsKeptAndFoundAgain) {
  const CFileSpec spec = SpecOf("engine");
  Bytes saved;
  SInt32 blockStart = 0;
  {
    // The first store lives in this block only, so it has let go of the file before the second one
    // opens it below.
    TestStore s;
    s.Initialize(spec);
    const SInt32 a = s.NewChannel(100, 1, 8, 0, 0, 0, false, false);  // 1024
    CHeaderStream header(&s);
    const Bytes state = chantest::Pattern(1500, 7);
    header.WriteData(state.data(), SInt32(state.size()));
    header.Save();
    // The stream puts these four bytes ahead of the data by itself, so the block is 4 + 1500 =
    // 1504 bytes long.
    saved = Bytes({'C', 'B', 'Z', 'A'});
    saved.insert(saved.end(), state.begin(), state.end());
    EXPECT_TRUE(s.HeaderIsValid());
    // The channel ends at 1124, which rounds up to 1536. The header stores this as block number 3
    // and not as an offset in bytes.
    blockStart = 1536;
    // The block lies at the end of the file, its position and length in the
    // header (big-endian).
    std::ifstream in(mDir + "/engine", std::ios::binary);
    // A separate stream reads the header while the store is still open, so Save must already have
    // brought it to the file.
    Bytes head(16);
    in.read(reinterpret_cast<char*>(head.data()), 16);
    EXPECT_EQ(Bytes({0, 0, 0x05, 0xE0, 0, 0, 0, 3}), Bytes(head.begin() + 8, head.end()));  // 1504 bytes at 3 * 512
    // No channel is placed over the block, even where the areas leave a gap.
    s.DeleteChannel(a);
    // 1200 bytes do not fit between 512 and 1536, so a placement that looked only at the areas
    // would run into the block.
    const SInt32 b = s.NewChannel(1200, 1, 8, 0, 0, 0, false, false);
    const SInt64 at = s.GetChannelPositionInStream(b);
    EXPECT_TRUE(at + 1200 <= blockStart || at >= blockStart + 1504) << at;
    // A shorter block is written in place.
    CHeaderStream shorter(&s);
    // Nothing was added to this stream, so its block is just the four opening bytes, and the
    // length in the header must shrink to 4 with it.
    shorter.Save();
    LHandleStream back(LStream::kBigEndian);
    ASSERT_TRUE(s.GetHeader(back));
    EXPECT_EQ(4, back.GetLength());
    // A longer one again goes to the end.
    CHeaderStream longer(&s);
    longer.WriteData(state.data(), SInt32(state.size()));
    longer.Save();
  }
  TestStore s;
  s.Initialize(spec);
  ASSERT_TRUE(s.HeaderIsValid());
  LHandleStream block(LStream::kBigEndian);
  ASSERT_TRUE(s.GetHeader(block));
  ASSERT_EQ(SInt32(saved.size()), block.GetLength());
  // The system handle points to the pointer to the bytes, hence the dereference.
  EXPECT_EQ(0, std::memcmp(saved.data(), *block.GetSysHandle(), saved.size()));
}

TEST_F(CacheFileTest, AHeaderBlockOutsideTheFileIsNoBlock) {
  // The file has the full 516 bytes on purpose: a shorter one would get a fresh header and lose
  // the fields under test.
  Bytes file(516, 0);
  const Bytes tag = {0x65, 0x6D, 0x20, 0x65, 0x76, 0x6C, 0x61, 0x73};
  std::copy(tag.begin(), tag.end(), file.begin());
  // 1,000,000 bytes at block 2: far beyond the file's 516 bytes.
  const Bytes fields = {0x00, 0x0F, 0x42, 0x40, 0, 0, 0, 2};
  std::copy(fields.begin(), fields.end(), file.begin() + 8);
  const CFileSpec spec = MakeFile("liar", file, "TEMP", "ZVG3");
  TestStore s;
  s.Initialize(spec);
  // A bad block does not make the file unusable. The store opens it, and GetHeader answers false
  // and leaves the stream empty.
  EXPECT_TRUE(s.IsCacheBlessed());
  EXPECT_FALSE(s.HeaderIsValid());
  LHandleStream block(LStream::kBigEndian);
  EXPECT_FALSE(s.GetHeader(block));
  EXPECT_EQ(0, block.GetLength());
}

TEST(CacheableObjTest, FetchCodesAreAnsweredInTheirOrder) {
  tbtest::Reset();
  // mkdtemp writes the name it picks into this array, so it must be writable, and afterwards it
  // holds the real path.
  char pattern[] = "/tmp/kelvane-cacheable-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  tbtest::SetFolderRoot(std::string(pattern) + "/folders");
  {
    CacheableObj cache;
    char out[16] = {};
    EXPECT_EQ(28, cache.FetchFromCache(out, -1, 0));   // never opened, negative, count 0: the last
    // Of the two faults in the call above, the zero count decided. With a count of 1 the negative
    // offset is what remains.
    EXPECT_EQ(27, cache.FetchFromCache(out, -1, 1));
    EXPECT_EQ(29, cache.FetchFromCache(out, 0, 1));    // beyond the size, never opened
    std::string text = "hello, cache";
    cache.FlushToDiskCache(text);
    EXPECT_EQ(12, cache.CacheSize());
    // Offset 7 plus 5 bytes ends exactly at the size of 12 and is allowed; offset 8 would end at
    // 13 and is refused.
    EXPECT_EQ(0, cache.FetchFromCache(out, 7, 5));
    EXPECT_EQ("cache", std::string(out, 5));
    EXPECT_EQ(29, cache.FetchFromCache(out, 8, 5));
    EXPECT_EQ(28, cache.FetchFromCache(out, 3, 0));
    // Appends keep their place: a fetch in between does not move them.
    std::string more = "!";
    cache.FlushToDiskCache(more);
    // The append landed at 12 although the last successful fetch had ended elsewhere, which makes
    // 13 bytes in all.
    EXPECT_EQ(0, cache.FetchFromCache(out, 0, 13));
    EXPECT_EQ("hello, cache!", std::string(out, 13));
  }
  // The cache is gone with the block above, so its file is closed before the folder is removed.
  tbtest::Reset();
  std::filesystem::remove_all(pattern);
}

class CacheStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-cachestream-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
  }
  void TearDown() override {
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }
  CFileSpec Spec(const std::string& name) const {
    FSSpec fs{};
    tbfiles::PathToSpec(mDir + "/" + name, &fs);
    return CFileSpec(fs);
  }
  std::string mDir;
};

TEST_F(CacheStreamTest, CreatesItsFileAndReadsBackWhatItWrote) {
  // The stream is made with new and given up through Release at the end, never with delete; the 0
  // it returns there says that no reference is left.
  LCacheStream* stream = new LCacheStream(Spec("preview"), LStream::kBigEndian);
  stream->Create();
  EXPECT_EQ("TEMP", Xattr(mDir + "/preview", "user.finder.type"));
  EXPECT_EQ("yorm", Xattr(mDir + "/preview", "user.finder.creator"));
  *stream << UInt32(0x01020304) << SInt16(-2);
  // Four bytes and two bytes were written, and the marker stands behind them, so it must go back
  // to 0 before reading.
  EXPECT_EQ(6, stream->GetLength());
  EXPECT_EQ(6, stream->GetMarker());
  stream->SetMarker(0, LStream::kFromStart);
  UInt32 a = 0;
  SInt16 b = 0;
  *stream >> a >> b;
  EXPECT_EQ(0x01020304u, a);
  EXPECT_EQ(-2, b);
  // Interleaved reads and writes at positions.
  stream->SetMarker(2, LStream::kFromStart);
  // This replaces the third and fourth byte, so 01 02 03 04 becomes 01 02 x y. The order is the
  // big-endian one chosen for the stream.
  stream->WriteData("xy", 2);
  stream->SetMarker(0, LStream::kFromStart);
  char four[4];
  stream->ReadData(four, 4);
  EXPECT_EQ(0, std::memcmp(four, "\x01\x02xy", 4));

  stream->SetLength(100);
  EXPECT_EQ(100, stream->GetLength());
  stream->SetLength(3);  // never shortens
  EXPECT_EQ(100, stream->GetLength());
  EXPECT_EQ(0, stream->Release());
}

TEST_F(CacheStreamTest, ShortReadsAndWritesOnAClosedStreamThrow) {
  LCacheStream stream(Spec("short"), LStream::kHostEndian);
  char buffer[8] = {};
  // No file is open yet. Reading and writing throw, while the two queries below answer -1 instead.
  EXPECT_THROW(stream.ReadData(buffer, 4), LStream::ReadDataException);
  EXPECT_THROW(stream.WriteData(buffer, 4), LStream::WriteDataException);
  EXPECT_EQ(-1, stream.GetMarker());
  EXPECT_EQ(-1, stream.GetLength());
  stream.Create();
  stream.WriteData("abc", 3);
  stream.SetMarker(1, LStream::kFromStart);
  try {
    stream.ReadData(buffer, 8);
    FAIL() << "a short read passed";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(8, e.GetBytesRequested());
    // The marker is at 1 in a file of 3 bytes, so 2 of the 8 requested bytes are there.
    EXPECT_EQ(2, e.GetBytesAvailable());
  }
  try {
    // The stream is open for writing at this point, so the exception comes from the null buffer.
    stream.WriteData(nullptr, 4);
    FAIL();
  } catch (const LStream::WriteDataException& e) {
    EXPECT_EQ(-50, e.error());
  }
  // The writing stream closes before another one opens the same file for reading.
  stream.Close();
  LCacheStream reader(Spec("short"), LStream::kHostEndian);
  reader.Open(0);
  EXPECT_THROW(reader.WriteData("z", 1), LStream::WriteDataException);  // read-only
  LCacheStream missing(Spec("absent"), LStream::kHostEndian);
  // Open does not make a missing file, which is what Create is for, and the stream stays closed
  // after the failure.
  EXPECT_THROW(missing.Open(0), CException);
  EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
