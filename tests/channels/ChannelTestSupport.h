// Fixtures shared by the channel-store tests: a store over a cache file in
// a temporary folder of the test's own, a file stream whose reads and
// writes can be made to fail, a purge hook that purges the test's store, and
// readers of the cache file that go straight to the file system.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/ScratchObj.h"
#include "foundation/LFileStream.h"
#include "foundation/PurgeRegistry.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace chantest {

using Bytes = std::vector<UInt8>;

// A file stream that fails its reads or writes on request: after the given
// number of further successful calls (0: the next one fails; -1: never).
class FaultyFileStream : public LFileStream {
public:
  FaultyFileStream() : LFileStream(LStream::kHostEndian) {}

  SInt32 writesBeforeFailure = -1;
  SInt32 readsBeforeFailure = -1;
  // Calls that moved bytes, counted since the last reset of the counters.
  SInt32 readCalls = 0;
  SInt32 writeCalls = 0;
  // Hooks that let a test stop a thread at a chosen point (set them before
  // the threads start, clear them after they end): called before a write
  // moves its bytes (with its position; through the marker or positional,
  // zero fills too), and after a positional read has put its bytes in the
  // caller's buffer.
  std::function<void(SInt32 position, SInt32 count)> beforeWrite;
  std::function<void(SInt32 position, SInt32 count)> afterReadAt;

  void WriteData(const void* buffer, SInt32 count) override {
    if (count > 0 && beforeWrite) beforeWrite(GetMarker(), count);
    if (count > 0 && writesBeforeFailure == 0) {
      throw LStream::WriteDataException("injected write failure", count, 0, dskFulErr);
    }
    if (count > 0 && writesBeforeFailure > 0) --writesBeforeFailure;
    if (count > 0) ++writeCalls;
    LFileStream::WriteData(buffer, count);
  }
  void ReadData(void* buffer, SInt32 count) override {
    if (count > 0 && readsBeforeFailure == 0) {
      throw LStream::ReadDataException("injected read failure", count, 0, ioErr);
    }
    if (count > 0 && readsBeforeFailure > 0) --readsBeforeFailure;
    if (count > 0) ++readCalls;
    LFileStream::ReadData(buffer, count);
  }
  // Positional reads (those of several threads at once) fail and count
  // alike; the counters are kept under a lock of their own, the read is not.
  void ReadDataAt(SInt32 position, void* buffer, SInt32 count) override {
    if (count > 0) {
      const std::lock_guard<std::mutex> guard(mCounters);
      if (readsBeforeFailure == 0) throw LStream::ReadDataException("injected read failure", count, 0, ioErr);
      if (readsBeforeFailure > 0) --readsBeforeFailure;
      ++readCalls;
    }
    LFileStream::ReadDataAt(position, buffer, count);
    if (count > 0 && afterReadAt) afterReadAt(position, count);
  }

  // Positional writes and zero fills fail and count as writes do.
  void WriteDataAt(SInt32 position, const void* buffer, SInt32 count) override {
    if (count > 0 && beforeWrite) beforeWrite(position, count);
    CountWrite(count);
    LFileStream::WriteDataAt(position, buffer, count);
  }
  void ZeroDataAt(SInt32 position, SInt32 count) override {
    if (count > 0 && beforeWrite) beforeWrite(position, count);
    CountWrite(count);
    LFileStream::ZeroDataAt(position, count);
  }

private:
  void CountWrite(SInt32 count) {
    if (count <= 0) return;
    const std::lock_guard<std::mutex> guard(mCounters);
    if (writesBeforeFailure == 0) throw LStream::WriteDataException("injected write failure", count, 0, dskFulErr);
    if (writesBeforeFailure > 0) --writesBeforeFailure;
    ++writeCalls;
  }

  std::mutex mCounters;
};

// The store with its protected parts opened up for the tests.
class TestStore : public ScratchObj {
public:
  TestStore() : ScratchObj(true) {}
  using ScratchObj::mHistogramCache;
  using ScratchObj::SetFetchedFromCache;

  void CreateStream() override {
    if (!mCacheStream) mCacheStream = new FaultyFileStream();
  }
  FaultyFileStream& Faulty() { return *static_cast<FaultyFileStream*>(mCacheStream); }
  // Puts a histogram in the cache as GetChannelHistogram would.
  void CacheHistogram(SInt32 key) { mHistogramCache[key] = std::make_unique<ChannelHistogram>(key); }
  bool HasHistogram(SInt32 key) const { return mHistogramCache.count(key) != 0; }
};

// The purge hook of the tests: purges the one store that is set.
inline TestStore*& PurgeTarget() {
  static TestStore* target = nullptr;
  return target;
}
inline SInt32& PurgeCalls() {
  static SInt32 calls = 0;
  return calls;
}
inline SInt32 PurgeTestStore(SInt32 bytes, bool inHeap) {
  ++PurgeCalls();
  return PurgeTarget() ? PurgeTarget()->Purge(bytes, inHeap) : 0;
}

class StoreFixture : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-channels-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetFolderRoot(mDir + "/folders");
    PurgeTarget() = nullptr;
    PurgeCalls() = 0;
    store = std::make_unique<TestStore>();
    store->Initialize();
  }
  void TearDown() override {
    CPurgeRegistry::Unregister(&PurgeTestStore);
    PurgeTarget() = nullptr;
    store.reset();
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  // The POSIX path of a store's cache file.
  static std::string CachePath(const ScratchObj& s) {
    std::string path;
    tbfiles::SpecToPath(static_cast<const FSSpec&>(s.GetFileSpec()), &path);
    return path;
  }
  std::string CachePath() const { return CachePath(*store); }

  // The cache file's bytes, read from the file system.
  Bytes FileBytes() const {
    std::ifstream in(CachePath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // `length` bytes of the cache file at `offset`, from the file system
  // (fewer when the file ends first).
  Bytes FileBytes(SInt64 offset, SInt64 length) const {
    std::ifstream in(CachePath(), std::ios::binary);
    in.seekg(std::streamoff(offset));
    Bytes out(size_t(length), 0);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(length));
    out.resize(size_t(in.gcount()));
    return out;
  }
  SInt64 FileLength() const { return SInt64(std::filesystem::file_size(CachePath())); }

  // Every byte of a channel, through the store's plain read (without making
  // it resident).
  Bytes ChannelBytes(SInt32 key, bool load = false) const {
    SChannelCacheInfo* c = store->FindChannel(key);
    if (!c) return {};
    Bytes out(size_t(c->Length()), 0);
    SInt32 written = 0;
    c->GetDataFromRect(out.data(), CRect(0, 0, c->Height(), c->Width()), written, 0, !load);
    return out;
  }

  void UsePurgeHook() {
    PurgeTarget() = store.get();
    CPurgeRegistry::Register(&PurgeTestStore);
  }

  std::string mDir;
  std::unique_ptr<TestStore> store;
};

// An extended attribute of a file as text, "" when it has none.
inline std::string Xattr(const std::string& path, const char* name) {
  char buffer[64];
  const ssize_t n = getxattr(path.c_str(), name, buffer, sizeof(buffer));
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// A pattern of `n` bytes that differs from byte to byte and from seed to seed.
inline Bytes Pattern(size_t n, UInt32 seed) {
  Bytes b(n);
  UInt32 x = seed * 2654435761u + 12345u;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = UInt8(x >> 16);
  }
  return b;
}

}  // namespace chantest
