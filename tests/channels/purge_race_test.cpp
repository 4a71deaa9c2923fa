// A channel brought into memory on one thread while another changes it:
// the block read from the disk area is installed only when nothing wrote
// the area meanwhile.  The interleavings are forced through the test
// stream's hooks (a read or a write stops until the test lets it go), so
// each test takes the same path on every run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/ChannelHistogram.h"
#include "channels/ChannelScaling.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "channels/channelProc.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LHandleStream.h"
#include "pixels/LongRect.h"

namespace {

using chantest::Bytes;
using chantest::Pattern;

constexpr SInt32 kRaceWidth = 64;
constexpr SInt32 kRaceHeight = 32;
constexpr SInt32 kRaceBytes = kRaceWidth * kRaceHeight;

class PurgeRaceTest : public chantest::StoreFixture {
protected:
  void TearDown() override {
    store->Faulty().beforeWrite = nullptr;
    store->Faulty().afterReadAt = nullptr;
    chantest::StoreFixture::TearDown();
  }
  // An 8-bit channel on disk holding Pattern(kRaceBytes, seed).
  SInt32 OnDisk(UInt32 seed) {
    const SInt32 key = store->NewChannel(kRaceWidth, kRaceHeight, 8, 0, 0, 0, false, false);
    const Bytes data = Pattern(size_t(kRaceBytes), seed);
    EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, kRaceBytes, data.data()));
    EXPECT_FALSE(store->FindChannel(key)->IsResident());
    return key;
  }
  SChannelCacheInfo& C(SInt32 key) { return *store->FindChannel(key); }
};

// Sets the memory budget of channel blocks for one scope.
struct RaceBudget {
  explicit RaceBudget(SInt64 bytes) { SChannelCacheInfo::SetResidentBudget(bytes); }
  ~RaceBudget() { SChannelCacheInfo::SetResidentBudget(0); }
  RaceBudget(const RaceBudget&) = delete;
  RaceBudget& operator=(const RaceBudget&) = delete;
};

// A one-shot stop for the first call of a hook that matches: the thread
// that makes it says so (reached) and, when told to wait, waits until the
// test lets it go (release).  Later calls pass straight through.
class RaceStop {
public:
  explicit RaceStop(bool waits) : mWaits(waits) {}
  void Hit() {
    if (mHit.exchange(true)) return;
    mReached.count_down();
    if (mWaits) mRelease.wait();
  }
  void AwaitReached() { mReached.wait(); }
  void Release() { mRelease.count_down(); }

private:
  bool mWaits;
  std::atomic<bool> mHit{false};
  std::latch mReached{1};
  std::latch mRelease{1};
};

// Fault: a reader reads the disk area; meanwhile the channel is brought in
// by another thread, changed in memory and moved out again (its new bytes
// written to the area on the way out, or before by the store's record
// write, which leaves the block clean).  The first reader's block, read
// before the change, must not become the channel's.
TEST_F(PurgeRaceTest, ABlockReadBeforeAChangeThatWasMovedOutIsNotInstalled) {
  for (const bool recordWritten : {false, true}) {
    SCOPED_TRACE(recordWritten ? "record written, then moved out" : "moved out");
    const SInt32 key = OnDisk(1);
    SChannelCacheInfo& c = C(key);
    const SInt32 area = c.GetOffset();
    const Bytes changed = Pattern(size_t(kRaceBytes), 2);

    RaceStop readerStop(true);
    store->Faulty().afterReadAt = [&](SInt32 position, SInt32 count) {
      if (position == area && count == kRaceBytes) readerStop.Hit();
    };
    std::thread reader([&] { c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory); });
    readerStop.AwaitReached();
    // The reader holds the old bytes.  This thread brings the channel in,
    // changes it and moves it out.
    EXPECT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
    EXPECT_TRUE(c.IsResident());
    EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, kRaceBytes, changed.data()));
    EXPECT_TRUE(c.IsDirty());
    if (recordWritten) {
      LHandleStream record(LStream::kHostEndian);
      c.write(record);
      EXPECT_FALSE(c.IsDirty());
      EXPECT_EQ(changed, FileBytes(area, kRaceBytes));
    }
    EXPECT_EQ(kRaceBytes, c.Virtualise());
    EXPECT_EQ(changed, FileBytes(area, kRaceBytes));
    readerStop.Release();
    reader.join();
    store->Faulty().afterReadAt = nullptr;

    // Wherever the channel is now, it reads as changed.
    EXPECT_EQ(changed, ChannelBytes(key));
    // A later change made in memory and written out keeps the earlier one.
    ASSERT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge));
    const Bytes head = Pattern(10, 3);
    EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, 10, head.data()));
    EXPECT_EQ(kRaceBytes, c.Virtualise());
    Bytes expected = changed;
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(expected, FileBytes(area, kRaceBytes));
    EXPECT_EQ(expected, ChannelBytes(key));
    EXPECT_EQ(kIENoError, store->DeleteChannel(key));
  }
}

// The writes of a channel on disk, each changing every byte of it to the
// bytes of Pattern(kRaceBytes, 5) (the fill: to 0x5A).
struct RaceWriter {
  const char* name;
  std::function<void(SChannelCacheInfo&, const Bytes&)> write;
  bool fill;
};

std::vector<RaceWriter> RaceWriters() {
  return {
      {"bytes", [](SChannelCacheInfo& c, const Bytes& b) { c.write(0, SInt32(b.size()), b.data()); }, false},
      {"rect",
       [](SChannelCacheInfo& c, const Bytes& b) {
         c.SetDataFromRect(b.data(), kRaceWidth, LongRect(0, 0, kRaceHeight, kRaceWidth), 0, false);
       },
       false},
      {"interleaved",
       [](SChannelCacheInfo& c, const Bytes& b) {
         // Two samples per pixel; the channel takes the first.
         Bytes pairs(b.size() * 2, 0xEE);
         for (size_t i = 0; i < b.size(); ++i) pairs[2 * i] = b[i];
         c.SetDataFromInterleaveRect(pairs.data(), kRaceWidth * 2, 2, LongRect(0, 0, kRaceHeight, kRaceWidth), false);
       },
       false},
      {"fill", [](SChannelCacheInfo& c, const Bytes&) { c.FillChannelBytes(0, kRaceBytes, 0x5A); }, true},
  };
}

// Fault: a writer finds the channel on disk and is about to write its area
// when a reader reads the area and brings the channel in.  The block holds
// the old bytes and the writer's land on disk only.  A reader that may do
// without the block leaves the channel on disk.
TEST_F(PurgeRaceTest, AReaderDoesNotInstallABlockWhileAWriterIsWritingTheArea) {
  for (const RaceWriter& w : RaceWriters()) {
    SCOPED_TRACE(w.name);
    const SInt32 key = OnDisk(4);
    SChannelCacheInfo& c = C(key);
    const SInt32 area = c.GetOffset();
    const Bytes changed = w.fill ? Bytes(size_t(kRaceBytes), 0x5A) : Pattern(size_t(kRaceBytes), 5);

    RaceStop writerStop(true);
    store->Faulty().beforeWrite = [&](SInt32 position, SInt32) {
      if (position == area) writerStop.Hit();
    };
    std::thread writer([&] { w.write(c, changed); });
    writerStop.AwaitReached();
    // The writer found no block and waits before its first write.
    c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory);
    writerStop.Release();
    writer.join();
    store->Faulty().beforeWrite = nullptr;

    EXPECT_EQ(changed, ChannelBytes(key));
    // Brought in now, the channel holds the written bytes.
    EXPECT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
    EXPECT_TRUE(c.IsResident());
    EXPECT_EQ(changed, ChannelBytes(key));
    EXPECT_EQ(kIENoError, store->DeleteChannel(key));
  }
}

// The same for a reader that cannot do without the block: it waits for the
// writer and then reads the area with the writer's bytes.
TEST_F(PurgeRaceTest, AReaderThatNeedsTheBlockWaitsForTheWriterOfTheArea) {
  const SInt32 key = OnDisk(6);
  SChannelCacheInfo& c = C(key);
  const SInt32 area = c.GetOffset();
  const Bytes changed = Pattern(size_t(kRaceBytes), 7);

  RaceStop writerStop(true);
  RaceStop readerRead(false);
  store->Faulty().beforeWrite = [&](SInt32 position, SInt32) {
    if (position == area) writerStop.Hit();
  };
  std::thread writer([&] { EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, kRaceBytes, changed.data())); });
  writerStop.AwaitReached();
  // The reader reads the old bytes while the writer waits; only then does
  // the writer go on.
  store->Faulty().afterReadAt = [&](SInt32 position, SInt32 count) {
    if (position == area && count == kRaceBytes) readerRead.Hit();
  };
  std::atomic<bool> broughtIn{false};
  std::thread reader([&] { broughtIn = c.UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge); });
  readerRead.AwaitReached();
  writerStop.Release();
  writer.join();
  reader.join();
  store->Faulty().beforeWrite = nullptr;
  store->Faulty().afterReadAt = nullptr;

  EXPECT_TRUE(broughtIn.load());
  EXPECT_TRUE(c.IsResident());
  EXPECT_EQ(changed, ChannelBytes(key));
  // The area holds the writer's bytes as well.
  EXPECT_EQ(changed, FileBytes(area, kRaceBytes));
}

// A channel on disk clipped by itself: the clip brings its mask (the
// channel) into memory while the procedure works on a copy of the disk
// area.  The clipped bytes must not end up behind a block of the old ones.
TEST_F(PurgeRaceTest, AChannelOnDiskClippedByItselfReadsClipped) {
  const SInt32 key = OnDisk(8);
  SChannelCacheInfo& c = C(key);
  Bytes before = Pattern(size_t(kRaceBytes), 8);
  for (size_t i = 0; i < before.size(); i += 7) before[i] = 0;
  EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, kRaceBytes, before.data()));
  ASSERT_FALSE(c.IsResident());
  {
    // No room in the budget: the procedure runs on a copy of the area, and
    // only the mask (which cannot do without its block) is brought in.
    const RaceBudget budget(SChannelCacheInfo::ResidentBytesEverywhere() + 100);
    EXPECT_EQ(kIENoError, store->ClipChannel(key, key, false));
  }
  // Where the mask is 0 the channel becomes white (255); elsewhere it stays.
  Bytes expected = before;
  for (auto& b : expected) {
    if (b == 0) b = 255;
  }
  EXPECT_EQ(expected, ChannelBytes(key));
  c.Virtualise();
  EXPECT_EQ(expected, FileBytes(c.GetOffset(), kRaceBytes));
}

// Inverts the bytes and notes whether the channel counted as dirty while
// the procedure changed its block.
class DirtyWhileChangedProc : public channelProc {
public:
  explicit DirtyWhileChangedProc(const SChannelCacheInfo& channel) : mChannel(channel) {}
  void operator()(SInt32, SInt32& length, unsigned char* data) const override {
    for (SInt32 i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(255 - data[i]);
    dirtyWhileChanged = mChannel.IsDirty();
  }
  mutable bool dirtyWhileChanged = false;

private:
  const SChannelCacheInfo& mChannel;
};

// A clean block changed by a writer is dirty before the writer lets it go:
// a purge on another thread at any moment after the change writes it out
// instead of dropping it.
TEST_F(PurgeRaceTest, AChangedBlockIsDirtyBeforeTheWriterLetsItGo) {
  const SInt32 key = OnDisk(9);
  SChannelCacheInfo& c = C(key);
  ASSERT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  ASSERT_FALSE(c.IsDirty());
  DirtyWhileChangedProc invert(c);
  c.Process(invert);
  EXPECT_TRUE(invert.dirtyWhileChanged);
  Bytes expected = Pattern(size_t(kRaceBytes), 9);
  for (auto& b : expected) b = static_cast<unsigned char>(255 - b);
  EXPECT_EQ(kRaceBytes, c.Virtualise());
  EXPECT_EQ(expected, FileBytes(c.GetOffset(), kRaceBytes));
}

// A thread that is writing a channel's disk area and then asks for the
// channel in memory does not wait for its own write to end: it is told no,
// as when memory is short, and the channel stays on disk.
TEST_F(PurgeRaceTest, AWriterOfTheAreaAskingForTheBlockIsToldNoInsteadOfWaitingForItself) {
  const SInt32 key = OnDisk(10);
  SChannelCacheInfo& c = C(key);
  {
    const SChannelCacheInfo::ResidentBytes writing(c, SChannelCacheInfo::Access::kWrite);
    ASSERT_EQ(nullptr, writing.address());
    EXPECT_FALSE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge));
    EXPECT_FALSE(c.IsResident());
  }
  EXPECT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge));
  EXPECT_EQ(Pattern(size_t(kRaceBytes), 10), ChannelBytes(key));
}

// Seeded: one thread writes a channel row by row (through the byte, rect
// and fill writes, several rounds), while two others bring it in, move it
// out and purge it at random.  Whatever the interleaving, the channel ends
// with the last round's bytes, in memory and on disk.
TEST_F(PurgeRaceTest, AChannelWrittenWhileOthersMoveItInAndOutEndsWithTheLastBytes) {
  const SInt32 key = OnDisk(20);
  SChannelCacheInfo& c = C(key);
  constexpr int kRounds = 6;
  std::atomic<bool> stop{false};
  auto mover = [&](UInt32 seed) {
    std::mt19937 random(seed);
    while (!stop.load()) {
      switch (random() % 4) {
        case 0: c.Virtualise(); break;
        case 1: c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory); break;
        case 2: c.UnVirtualise(SChannelCacheInfo::kUnVirtualisePurge); break;
        default: store->Purge(kRaceBytes, false); break;
      }
    }
  };
  std::thread first(mover, 31), second(mover, 32);
  for (int round = 0; round < kRounds; ++round) {
    const Bytes rows = Pattern(size_t(kRaceBytes), 21 + UInt32(round));
    for (SInt32 y = 0; y < kRaceHeight; ++y) {
      const unsigned char* row = &rows[size_t(y) * kRaceWidth];
      switch ((y + round) % 3) {
        case 0: c.write(y * kRaceWidth, kRaceWidth, row); break;
        case 1: c.SetDataFromRect(row, kRaceWidth, LongRect(y, 0, y + 1, kRaceWidth), 0, false); break;
        default: {
          // The row as a fill of its first byte, then its bytes.
          c.FillChannelBytes(y * kRaceWidth, kRaceWidth, row[0]);
          c.write(y * kRaceWidth + 1, kRaceWidth - 1, row + 1);
          break;
        }
      }
    }
  }
  stop = true;
  first.join();
  second.join();
  const Bytes last = Pattern(size_t(kRaceBytes), 21 + UInt32(kRounds - 1));
  EXPECT_EQ(last, ChannelBytes(key));
  c.Virtualise();
  EXPECT_EQ(last, FileBytes(c.GetOffset(), kRaceBytes));
}

}  // namespace

namespace {

// A blur needs its channel in memory; another thread sends the channel out
// over and over meanwhile.  Each blur still works on the channel's block
// (brought in again when it was sent out before it was held), so the bytes
// end as the same blurs give with no other thread about.
TEST_F(PurgeRaceTest, BlursOfAChannelSentOutMeanwhileAllLand) {
  constexpr int kBlurs = 150;
  const Bytes start = Pattern(size_t(kRaceBytes), 77);
  auto make = [&] {
    const SInt32 key = store->NewChannel(kRaceWidth, kRaceHeight, 8, 0, 0, 0, true, false);
    EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, kRaceBytes, start.data()));
    return key;
  };
  auto bytesOf = [&](SInt32 key) {
    Bytes out(static_cast<size_t>(kRaceBytes));
    SInt32 written = 0;
    C(key).GetDataFromRect(out.data(), CRect(0, 0, kRaceHeight, kRaceWidth), written, 0, true);
    return out;
  };
  const SInt32 alone = make();
  for (int i = 0; i < kBlurs; ++i) ASSERT_EQ(kIENoError, store->BlurChannel(alone, 1.5));
  ASSERT_NE(start, bytesOf(alone)) << "the blurs changed nothing";

  const SInt32 raced = make();
  std::atomic<bool> done{false};
  std::thread purger([&] {
    while (!done.load()) store->VirtualiseChannel(raced);
  });
  for (int i = 0; i < kBlurs; ++i) EXPECT_EQ(kIENoError, store->BlurChannel(raced, 1.5));
  done.store(true);
  purger.join();
  EXPECT_EQ(bytesOf(alone), bytesOf(raced));
}

}  // namespace

namespace {

// The geometry of a channel (canvas changes, rectangle moves, scaling,
// transforms) changes on this thread while another purges the store over
// and over and asks it what it holds, as an allocation anywhere may start
// the purge.  The purge leaves a channel alone while it is changed and
// finds its new block and dimensions in place afterwards, so every change
// lands whole: the bytes end as the same changes give with no other thread
// about, and the store's count of what it holds agrees with its channels.
TEST_F(PurgeRaceTest, GeometryChangesWhileAnotherThreadPurgesLandWhole) {
  const auto change = [&](SInt32 key) {
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(kIENoError, store->SetChannelSize(key, C(key).Width() + 10, C(key).Height() + 6, char(7), 4));
      ASSERT_EQ(kIENoError, store->ScaleChannel(key, 1.5, 0.75, box_filter, 0.5, nullptr));
      ASSERT_EQ(kIENoError, store->TransformChannel(key, CMatrix(0, 1, -1, 0, 0, 0)));
      const CRect old(0, 0, C(key).Height(), C(key).Width());
      ASSERT_EQ(kIENoError, store->SetChannelSize(key, old, CRect(3, -2, old.bottom - 4, old.right + 5), 9, nullptr));
      ASSERT_EQ(kIENoError, store->ScaleChannel(key, 0.6, 1.3, Mitchell_filter, 2.0, nullptr));
    }
  };
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "made in memory" : "made on disk");
    const auto make = [&] {
      const SInt32 key = store->NewChannel(kRaceWidth, kRaceHeight, 8, 0, 0, 0, inMemory, false);
      const Bytes start = Pattern(size_t(kRaceBytes), 60);
      EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, kRaceBytes, start.data()));
      return key;
    };
    const SInt32 alone = make();
    change(alone);
    const SInt32 raced = make();
    std::atomic<bool> done{false};
    std::thread purger([&] {
      while (!done.load()) {
        store->Purge(1 << 30, false);
        store->BytesInMemory();
        store->BytesInHeap();
        store->PurgeSystemHandles();
      }
    });
    change(raced);
    done.store(true);
    purger.join();
    EXPECT_EQ(C(alone).Width(), C(raced).Width());
    EXPECT_EQ(C(alone).Height(), C(raced).Height());
    EXPECT_EQ(ChannelBytes(alone), ChannelBytes(raced));
    SInt32 held = 0;
    for (const SInt32 key : {alone, raced}) held += C(key).IsResident() ? C(key).Length() : 0;
    EXPECT_EQ(held, store->BytesInMemory());
    EXPECT_EQ(kIENoError, store->DeleteChannel(alone));
    EXPECT_EQ(kIENoError, store->DeleteChannel(raced));
  }
}

// A change of a channel's geometry is refused while a reader holds the
// channel's block: the reader's address would otherwise point into a block
// the change frees.  The channel is left as it was.
TEST_F(PurgeRaceTest, AGeometryChangeIsRefusedWhileAReaderHoldsTheBlock) {
  const SInt32 key = OnDisk(70);
  SChannelCacheInfo& c = C(key);
  ASSERT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  const SChannelCacheInfo::ResidentBytes reading(c);
  ASSERT_NE(nullptr, reading.address());
  const std::vector<std::pair<const char*, std::function<SInt32()>>> changes = {
      {"canvas", [&] { return store->SetChannelSize(key, kRaceWidth + 4, kRaceHeight, char(0), 4); }},
      {"move", [&] { return store->SetChannelSize(key, CRect(0, 0, kRaceHeight, kRaceWidth), CRect(1, 1, 20, 20), 0, nullptr); }},
      {"scale", [&] { return store->ScaleChannel(key, 2.0, 1.0, box_filter, 0.5, nullptr); }},
      {"transform", [&] { return store->TransformChannel(key, CMatrix(0, 1, -1, 0, 0, 0)); }},
  };
  for (const auto& [name, run] : changes) {
    SCOPED_TRACE(name);
    try {
      run();
      ADD_FAILURE() << "the change went ahead under a reader";
    } catch (const CException& e) {
      EXPECT_NE(nullptr, std::strstr(e.what(), "lockedInMem")) << e.what();
    }
    EXPECT_EQ(kRaceWidth, c.Width());
    EXPECT_EQ(kRaceHeight, c.Height());
    EXPECT_TRUE(c.IsResident());
    EXPECT_EQ(0, std::memcmp(Pattern(size_t(kRaceBytes), 70).data(), reading.address(), size_t(kRaceBytes)));
  }
}

// While a channel's geometry is being changed (here: while the change reads
// the old rows from the disk area), a reader on another thread is refused
// instead of reading dimensions and an area that are about to change.
TEST_F(PurgeRaceTest, AReaderOnAnotherThreadIsRefusedWhileTheGeometryChanges) {
  const SInt32 key = OnDisk(71);
  SChannelCacheInfo& c = C(key);
  const SInt32 area = c.GetOffset();
  std::atomic<bool> tried{false};
  std::string refusal;
  store->Faulty().afterReadAt = [&](SInt32 position, SInt32) {
    if (position < area || position >= area + kRaceBytes || tried.exchange(true)) return;
    std::thread reader([&] {
      unsigned char bytes[16];
      try {
        c.ReadChannelBytes(0, 16, bytes);
      } catch (const CException& e) {
        refusal = e.what();
      }
    });
    reader.join();
  };
  // No room in memory: the new canvas is built on disk from the old rows.
  {
    const RaceBudget budget(SChannelCacheInfo::ResidentBytesEverywhere() + 100);
    EXPECT_EQ(kIENoError, store->SetChannelSize(key, kRaceWidth + 2, kRaceHeight + 2, char(0x11), 4));
  }
  store->Faulty().afterReadAt = nullptr;
  ASSERT_TRUE(tried.load()) << "the change read no row from the disk area";
  EXPECT_NE(std::string::npos, refusal.find("being changed on another thread")) << refusal;
  // The change itself landed: the old bytes one row and column in.
  const Bytes old = Pattern(size_t(kRaceBytes), 71);
  const Bytes now = ChannelBytes(key);
  ASSERT_EQ(size_t((kRaceWidth + 2) * (kRaceHeight + 2)), now.size());
  EXPECT_EQ(0x11, now[0]);
  EXPECT_EQ(old[0], now[size_t(kRaceWidth + 2 + 1)]);
}

}  // namespace

namespace {

// Different channels may be written on different threads at once (an
// import writes its planes so): each write forgets the store's cached
// histogram of its channel, and a histogram asked for afterwards counts the
// last bytes written.
TEST_F(PurgeRaceTest, ChannelsWrittenOnTheirOwnThreadsForgetTheirHistograms) {
  constexpr int kWriters = 3, kRounds = 40;
  std::vector<SInt32> keys;
  for (int i = 0; i < kWriters; ++i) {
    keys.push_back(OnDisk(80 + UInt32(i)));
    ASSERT_NE(nullptr, store->GetChannelHistogram(keys.back()));
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        const Bytes bytes = Pattern(size_t(kRaceBytes), 100 + UInt32(i * kRounds + round));
        EXPECT_EQ(kIENoError, store->WriteToChannel(keys[size_t(i)], 0, kRaceBytes, bytes.data()));
      }
    });
  }
  for (auto& w : writers) w.join();
  for (int i = 0; i < kWriters; ++i) {
    const Bytes last = Pattern(size_t(kRaceBytes), 100 + UInt32(i * kRounds + kRounds - 1));
    SInt32 counts[256] = {};
    for (const UInt8 b : last) ++counts[b];
    const ChannelHistogram* histogram = store->GetChannelHistogram(keys[size_t(i)]);
    ASSERT_NE(nullptr, histogram);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(counts[v], SInt32(histogram->mCounts[v])) << "channel " << i << ", value " << v;
  }
}

}  // namespace
