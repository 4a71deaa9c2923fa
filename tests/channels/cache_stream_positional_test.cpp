// The standard-library cache stream's positional reads, writes and zero
// fills: they reach the file's bytes without moving the marker, see bytes
// still waiting in the library's buffer, are seen by later reads through
// the marker, refuse what lies outside the file, and reads run on several
// threads at once beside a user of the marker (threads that never end fail
// the test after a bounded wait).  The file's bytes are read
// back past the stream, with an ifstream, never more of them than a test
// writes: a write that should have been refused may have left a file of
// 2 GB, which must fail the test, not keep it reading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/LCacheStream.h"
#include "foundation/CFileSpec.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace cachestreampositional {

constexpr SInt32 kSize = 64 * 1024;

unsigned char PatternByte(SInt32 i) { return static_cast<unsigned char>((i * 131 + (i >> 8)) & 0xFF); }

std::vector<unsigned char> Pattern() {
  std::vector<unsigned char> v(static_cast<size_t>(kSize));
  for (SInt32 i = 0; i < kSize; ++i) v[size_t(i)] = PatternByte(i);
  return v;
}

class CacheStreamPositional : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    mDir = ::testing::TempDir() + "/cache-stream-positional";
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir);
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
  // The file's first bytes, at most one more than the largest file a test
  // writes (so that a longer file differs from what is expected).
  std::vector<unsigned char> FileBytes(const std::string& name) const {
    std::ifstream in(mDir + "/" + name, std::ios::binary);
    std::vector<unsigned char> bytes(size_t(kSize) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
  }
  std::string mDir;
};

TEST_F(CacheStreamPositional, ReadsWritesAndZerosAtPositionsKeepTheMarker) {
  LCacheStream stream(Spec("cache"), LStream::kBigEndian);
  stream.Create();
  std::vector<unsigned char> expected = Pattern();
  // Written through the marker: some of it may still wait in the library's
  // buffer when the positional read comes.
  stream.WriteData(expected.data(), kSize - 10);
  stream.WriteData(expected.data() + kSize - 10, 10);
  unsigned char got[64];
  stream.ReadDataAt(kSize - 64, got, 64);
  EXPECT_EQ(0, std::memcmp(got, expected.data() + kSize - 64, 64));
  EXPECT_EQ(kSize, stream.GetMarker());
  stream.SetMarker(100, LStream::kFromStart);
  stream.ReadDataAt(kSize - 64, got, 64);
  EXPECT_EQ(0, std::memcmp(got, expected.data() + kSize - 64, 64));
  EXPECT_EQ(100, stream.GetMarker());

  // A read through the marker fills the library's buffer past 2000; a
  // positional write there must show in the next read through the marker.
  stream.SetMarker(1990, LStream::kFromStart);
  stream.ReadData(got, 4);
  stream.WriteDataAt(2000, "ABCDEFGH", 8);
  std::memcpy(expected.data() + 2000, "ABCDEFGH", 8);
  EXPECT_EQ(1994, stream.GetMarker());
  stream.ReadData(got, 16);
  EXPECT_EQ(0, std::memcmp(got, expected.data() + 1994, 16));

  // A write through the marker after a positional one does not put the
  // older bytes back.
  stream.SetMarker(5000, LStream::kFromStart);
  stream.WriteData("wxyz", 4);
  stream.WriteDataAt(5002, "12", 2);
  stream.WriteData("++", 2);
  std::memcpy(expected.data() + 5000, "wx12++", 6);

  stream.ZeroDataAt(30000, 5000);
  std::fill(expected.begin() + 30000, expected.begin() + 35000, 0);
  EXPECT_EQ(5006, stream.GetMarker());
  EXPECT_EQ(kSize, stream.GetLength());

  // Everything, read at positions and then past the stream.
  std::vector<unsigned char> all(static_cast<size_t>(kSize));
  stream.ReadDataAt(0, all.data(), kSize);
  EXPECT_EQ(expected, all);
  stream.Close();
  EXPECT_EQ(expected, FileBytes("cache"));
}

TEST_F(CacheStreamPositional, WhatLiesOutsideTheFileIsRefused) {
  LCacheStream stream(Spec("edges"), LStream::kBigEndian);
  char buffer[32] = {};
  EXPECT_THROW(stream.ReadDataAt(0, buffer, 4), LStream::ReadDataException);
  EXPECT_THROW(stream.WriteDataAt(0, "ab", 2), LStream::WriteDataException);
  stream.Create();
  stream.WriteData("0123456789", 10);
  try {
    stream.ReadDataAt(6, buffer, 8);
    FAIL() << "a read past the end passed";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(8, e.GetBytesRequested());
    EXPECT_EQ(4, e.GetBytesAvailable());
    EXPECT_EQ(eofErr, e.error());
  }
  EXPECT_THROW(stream.ReadDataAt(-1, buffer, 2), LStream::ReadDataException);
  EXPECT_THROW(stream.WriteDataAt(-3, "ab", 2), LStream::WriteDataException);
  EXPECT_THROW(stream.WriteDataAt(0x7FFFFFFF - 1, "abcd", 4), LStream::WriteDataException);
  EXPECT_THROW(stream.ZeroDataAt(8, 3), LStream::WriteDataException);
  // What was refused changed nothing.
  EXPECT_EQ(10, stream.GetLength());
  try {
    stream.WriteDataAt(0, nullptr, 2);
    FAIL();
  } catch (const LStream::WriteDataException& e) {
    EXPECT_EQ(-50, e.error());
  }
  // A write at a position past the end extends the file.
  stream.WriteDataAt(12, "xy", 2);
  EXPECT_EQ(14, stream.GetLength());
  EXPECT_EQ(10, stream.GetMarker());
  stream.Close();
  const std::vector<unsigned char> file = FileBytes("edges");
  EXPECT_EQ(std::string("0123456789\0\0xy", 14), std::string(file.begin(), file.end()));

  // Read-only: positional reads work, writes are refused.
  LCacheStream reader(Spec("edges"), LStream::kBigEndian);
  reader.Open(0);
  reader.ReadDataAt(3, buffer, 4);
  EXPECT_EQ("3456", std::string(buffer, 4));
  EXPECT_THROW(reader.WriteDataAt(0, "z", 1), LStream::WriteDataException);
}

TEST_F(CacheStreamPositional, SeveralThreadsReadAtOnceBesideTheMarker) {
  // Everything the threads share lives as long as the last of them, so that
  // the test can give up on threads that never end and fail instead of
  // waiting for them.
  struct Shared {
    explicit Shared(const CFileSpec& spec) : stream(spec, LStream::kBigEndian) {}
    LCacheStream stream;
    std::vector<unsigned char> expected = Pattern();
    std::atomic<bool> go{false};
    std::atomic<int> readersLeft{4}, wrong{0}, thrown{0};
    std::string markerFailure;  // written by the marker's thread only
    std::mutex lock;
    std::condition_variable done;
    int finished = 0;
    void Finish() {
      const std::lock_guard<std::mutex> hold(lock);
      ++finished;
      done.notify_all();
    }
  };
  const auto shared = std::make_shared<Shared>(Spec("shared"));
  LCacheStream& stream = shared->stream;
  ASSERT_TRUE(stream.ReadsAtConcurrently());
  stream.Create();
  stream.WriteData(shared->expected.data(), kSize);
  stream.SetMarker(0, LStream::kFromStart);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([shared, t] {
      while (!shared->go) std::this_thread::yield();
      std::vector<unsigned char> buffer(4096);
      for (int i = 0; i < 400; ++i) {
        const SInt32 at = SInt32((i * 7919 + t * 104729) % (kSize - 4096));
        const SInt32 n = 1 + (i * 37 + t) % 4096;
        try {
          shared->stream.ReadDataAt(at, buffer.data(), n);
        } catch (...) {
          ++shared->thrown;
          continue;
        }
        if (std::memcmp(buffer.data(), shared->expected.data() + at, size_t(n)) != 0) ++shared->wrong;
      }
      --shared->readersLeft;
      shared->Finish();
    });
  }
  // Meanwhile another thread reads the whole file through the marker, in
  // pieces, and finds each where it left off, for as long as the readers
  // run (at least 8 times).
  threads.emplace_back([shared] {
    while (!shared->go) std::this_thread::yield();
    std::vector<unsigned char> sequential(static_cast<size_t>(kSize));
    try {
      for (int pass = 0; shared->markerFailure.empty() && (pass < 8 || shared->readersLeft > 0); ++pass) {
        shared->stream.SetMarker(0, LStream::kFromStart);
        for (SInt32 piece = 0; piece < kSize; piece += 1024) {
          const SInt32 marker = shared->stream.GetMarker();
          if (marker != piece) {
            shared->markerFailure = "pass " + std::to_string(pass) + ": the marker moved from " +
                                    std::to_string(piece) + " to " + std::to_string(marker);
            break;
          }
          shared->stream.ReadData(sequential.data() + piece, 1024);
        }
        if (shared->markerFailure.empty() && sequential != shared->expected)
          shared->markerFailure = "pass " + std::to_string(pass) + ": other bytes through the marker";
      }
    } catch (const std::exception& e) {
      shared->markerFailure = std::string("a read through the marker threw: ") + e.what();
    }
    shared->Finish();
  });

  // The reads take a fraction of a second; threads that have not ended
  // after half a minute are stuck (a lock never released, a read that
  // never returns): the test fails and leaves them.
  shared->go = true;
  bool ended = false;
  {
    std::unique_lock<std::mutex> hold(shared->lock);
    ended = shared->done.wait_for(hold, std::chrono::seconds(30), [&] { return shared->finished == 5; });
  }
  for (std::thread& t : threads) {
    if (ended) {
      t.join();
    } else {
      t.detach();
    }
  }
  ASSERT_TRUE(ended) << "the reads did not end within 30 s";
  EXPECT_EQ("", shared->markerFailure);
  EXPECT_EQ(0, shared->thrown.load());
  EXPECT_EQ(0, shared->wrong.load());
}

}  // namespace cachestreampositional
