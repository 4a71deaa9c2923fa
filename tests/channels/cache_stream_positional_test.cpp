// The standard-library cache stream's positional reads, writes and zero
// fills: they reach the file's bytes without moving the marker, see bytes
// still waiting in the library's buffer, are seen by later reads through
// the marker, refuse what lies outside the file, and reads run on several
// threads at once beside a user of the marker.  The file's bytes are read
// back past the stream, with an ifstream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  std::vector<unsigned char> FileBytes(const std::string& name) const {
    std::ifstream in(mDir + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  LCacheStream stream(Spec("shared"), LStream::kBigEndian);
  ASSERT_TRUE(stream.ReadsAtConcurrently());
  stream.Create();
  const std::vector<unsigned char> expected = Pattern();
  stream.WriteData(expected.data(), kSize);
  stream.SetMarker(0, LStream::kFromStart);

  std::atomic<int> wrong{0}, thrown{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::vector<unsigned char> buffer(4096);
      for (int i = 0; i < 400; ++i) {
        const SInt32 at = SInt32((i * 7919 + t * 104729) % (kSize - 4096));
        const SInt32 n = 1 + (i * 37 + t) % 4096;
        try {
          stream.ReadDataAt(at, buffer.data(), n);
        } catch (...) {
          ++thrown;
          continue;
        }
        if (std::memcmp(buffer.data(), expected.data() + at, size_t(n)) != 0) ++wrong;
      }
    });
  }
  // Meanwhile this thread reads the whole file through the marker, in
  // pieces, and finds each where it left off.
  std::vector<unsigned char> sequential(static_cast<size_t>(kSize));
  for (int pass = 0; pass < 8; ++pass) {
    stream.SetMarker(0, LStream::kFromStart);
    for (SInt32 done = 0; done < kSize; done += 1024) {
      ASSERT_EQ(done, stream.GetMarker());
      stream.ReadData(sequential.data() + done, 1024);
    }
    ASSERT_EQ(expected, sequential) << pass;
  }
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(0, thrown.load());
  EXPECT_EQ(0, wrong.load());
}

}  // namespace cachestreampositional
