// Fork calls of the File Manager stand-in: open through an FSRef, size,
// positioned reads, close; the data fork and the resource fork open.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/FileForks.h"
#include "toolbox/testing.h"

namespace fs = std::filesystem;

class FileForksTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvforks-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = fs::canonical(tmpl).string();
    mPath = mDir + "/data.bin";
    std::ofstream out(mPath, std::ios::binary);
    for (int i = 0; i < 300; ++i) out.put(char(i & 0xFF));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  FSRef Ref(const std::string& path) {
    FSRef ref;
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    return ref;
  }
  std::string mDir, mPath;
};

TEST_F(FileForksTest, DataForkOpensReadsAtPositionsAndCloses) {
  const FSRef ref = Ref(mPath);
  HFSUniStr255 dataFork;
  ASSERT_EQ(noErr, FSGetDataForkName(&dataFork));
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&ref, dataFork.length, dataFork.unicode, fsRdPerm, &fork));
  SInt64 size = 0;
  ASSERT_EQ(noErr, FSGetForkSize(fork, &size));
  EXPECT_EQ(300, size);

  UInt8 bytes[8] = {};
  ByteCount got = 0;
  ASSERT_EQ(noErr, FSReadFork(fork, fsFromStart, 260, 4, bytes, &got));
  EXPECT_EQ(4u, got);
  EXPECT_EQ(260 & 0xFF, bytes[0]);
  EXPECT_EQ(263 & 0xFF, bytes[3]);
  SInt64 mark = 0;
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(264, mark);
  // From the mark, and from the end.
  ASSERT_EQ(noErr, FSReadFork(fork, fsFromMark, 2, 1, bytes, &got));
  EXPECT_EQ(266 & 0xFF, bytes[0]);
  ASSERT_EQ(noErr, FSReadFork(fork, fsFromLEOF, -1, 1, bytes, &got));
  EXPECT_EQ(299 & 0xFF, bytes[0]);
  // A read past the end gives what there is and says so.
  EXPECT_EQ(eofErr, FSReadFork(fork, fsFromStart, 296, 8, bytes, &got));
  EXPECT_EQ(4u, got);
  EXPECT_EQ(296 & 0xFF, bytes[0]);
  // Positions beyond 32 bits and before the start.
  EXPECT_EQ(posErr, FSReadFork(fork, fsFromStart, SInt64(1) << 33, 1, bytes, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(posErr, FSReadFork(fork, fsFromStart, -5, 1, bytes, &got));
  EXPECT_EQ(paramErr, FSReadFork(fork, fsFromStart, 0, 4, nullptr, &got));
  EXPECT_EQ(noErr, FSCloseFork(fork));
  EXPECT_EQ(rfNumErr, FSCloseFork(fork));
  EXPECT_EQ(rfNumErr, FSGetForkSize(fork, &size));
}

TEST_F(FileForksTest, OtherForksAndMissingFilesAreRefused) {
  const FSRef ref = Ref(mPath);
  HFSUniStr255 resourceFork;
  ASSERT_EQ(noErr, FSGetResourceForkName(&resourceFork));
  FSIORefNum fork = 0;
  // The resource fork opens (empty: the file has no companion); a fork of
  // any other name does not.
  ASSERT_EQ(noErr, FSOpenFork(&ref, resourceFork.length, resourceFork.unicode, fsRdPerm, &fork));
  SInt64 size = -1;
  EXPECT_EQ(noErr, FSGetForkSize(fork, &size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(noErr, FSCloseFork(fork));
  const UniChar other[] = {'D', 'A', 'T', 'A'};
  EXPECT_EQ(errFSForkNotFound, FSOpenFork(&ref, 4, other, fsRdPerm, &fork));
  EXPECT_EQ(paramErr, FSOpenFork(nullptr, 0, nullptr, fsRdPerm, &fork));
  EXPECT_EQ(paramErr, FSOpenFork(&ref, 3, nullptr, fsRdPerm, &fork));
  ASSERT_EQ(0, remove(mPath.c_str()));
  EXPECT_NE(noErr, FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork));
}

TEST_F(FileForksTest, ReadForkMarkFollowsTheLastByteRead) {
  const FSRef ref = Ref(mPath);
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork));
  UInt8 bytes[16] = {};
  ByteCount got = 99;
  SInt64 mark = -1;
  // At the mark (its offset is not used), then at a mark-relative offset
  // backwards.
  ASSERT_EQ(noErr, FSReadFork(fork, fsFromStart, 10, 3, bytes, &got));
  ASSERT_EQ(noErr, FSReadFork(fork, fsAtMark, 100, 2, bytes, &got));
  EXPECT_EQ(13, bytes[0]);
  EXPECT_EQ(14, bytes[1]);
  ASSERT_EQ(noErr, FSReadFork(fork, fsFromMark, -5, 1, bytes, &got));
  EXPECT_EQ(10, bytes[0]);
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(11, mark);
  // A short read at the end leaves the mark at the end.
  EXPECT_EQ(eofErr, FSReadFork(fork, fsFromLEOF, -3, 16, bytes, &got));
  EXPECT_EQ(3u, got);
  EXPECT_EQ(297 & 0xFF, bytes[0]);
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(300, mark);
  // At the end exactly: nothing to read.
  ASSERT_EQ(noErr, FSSetForkPosition(fork, fsFromStart, 5));
  EXPECT_EQ(eofErr, FSReadFork(fork, fsFromStart, 300, 1, bytes, &got));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(300, mark);
  // Beyond the end: eofErr, nothing read, the mark at the end.
  ASSERT_EQ(noErr, FSSetForkPosition(fork, fsFromStart, 5));
  EXPECT_EQ(eofErr, FSReadFork(fork, fsFromStart, 310, 1, bytes, &got));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(300, mark);
  // A position before the start moves nothing.
  ASSERT_EQ(noErr, FSSetForkPosition(fork, fsFromStart, 7));
  EXPECT_EQ(posErr, FSReadFork(fork, fsFromMark, -8, 1, bytes, &got));
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(7, mark);
  // A read of nothing positions the mark.
  ASSERT_EQ(noErr, FSReadFork(fork, fsFromStart, 42, 0, nullptr, &got));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(noErr, FSGetForkPosition(fork, &mark));
  EXPECT_EQ(42, mark);
  EXPECT_EQ(noErr, FSCloseFork(fork));
  EXPECT_EQ(rfNumErr, FSReadFork(fork, fsFromStart, 0, 1, bytes, &got));
}

TEST_F(FileForksTest, ReadForkAtLeavesTheMarkAlone) {
  SInt16 ref = 0;
  FSSpec spec;
  ASSERT_EQ(noErr, tbfiles::PathToSpec(mPath, &spec));
  ASSERT_EQ(noErr, FSpOpenDF(&spec, fsRdPerm, &ref));
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 17));
  UInt8 bytes[8] = {};
  SInt32 count = 4;
  ASSERT_EQ(noErr, tbfiles::ReadForkAt(ref, 200, &count, bytes));
  EXPECT_EQ(4, count);
  EXPECT_EQ(200, bytes[0]);
  EXPECT_EQ(203, bytes[3]);
  count = 8;
  EXPECT_EQ(eofErr, tbfiles::ReadForkAt(ref, 298, &count, bytes));
  EXPECT_EQ(2, count);
  EXPECT_EQ(298 & 0xFF, bytes[0]);
  EXPECT_EQ(299 & 0xFF, bytes[1]);
  count = 1;
  EXPECT_EQ(eofErr, tbfiles::ReadForkAt(ref, 400, &count, bytes));
  EXPECT_EQ(0, count);
  count = 1;
  EXPECT_EQ(posErr, tbfiles::ReadForkAt(ref, -1, &count, bytes));
  count = -1;
  EXPECT_EQ(paramErr, tbfiles::ReadForkAt(ref, 0, &count, bytes));
  SInt32 mark = -1;
  ASSERT_EQ(noErr, GetFPos(ref, &mark));
  EXPECT_EQ(17, mark);
  ASSERT_EQ(noErr, FSClose(ref));
  count = 1;
  EXPECT_EQ(rfNumErr, tbfiles::ReadForkAt(ref, 0, &count, bytes));
}

// Positional writes and zero ranges, read back with the C++ library: the
// bytes land where asked, the mark stays, a write past the end grows the
// file, and the errors of the File Manager come back for what cannot be.
TEST_F(FileForksTest, WriteForkAtAndZeroForkRange) {
  auto fileBytes = [this] {
    std::ifstream in(mPath, std::ios::binary);
    return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::vector<UInt8> expected = fileBytes();
  ASSERT_EQ(300u, expected.size());
  FSSpec spec;
  ASSERT_EQ(noErr, tbfiles::PathToSpec(mPath, &spec));
  SInt16 ref = 0;
  ASSERT_EQ(noErr, FSpOpenDF(&spec, fsRdWrPerm, &ref));
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 17));
  const UInt8 some[5] = {9, 8, 7, 6, 5};
  SInt32 count = 5;
  ASSERT_EQ(noErr, tbfiles::WriteForkAt(ref, 100, &count, some));
  EXPECT_EQ(5, count);
  std::copy(some, some + 5, expected.begin() + 100);
  // Past the end: the file grows, and its length says so at once.
  count = 5;
  ASSERT_EQ(noErr, tbfiles::WriteForkAt(ref, 310, &count, some));
  expected.resize(315, 0);
  std::copy(some, some + 5, expected.begin() + 310);
  SInt32 eof = 0;
  ASSERT_EQ(noErr, GetEOF(ref, &eof));
  EXPECT_EQ(315, eof);
  // Zeros over a range that held bytes, and one long enough for a hole.
  ASSERT_EQ(noErr, tbfiles::ZeroForkRange(ref, 3, 10));
  std::fill(expected.begin() + 3, expected.begin() + 13, 0);
  EXPECT_EQ(eofErr, tbfiles::ZeroForkRange(ref, 310, 6));
  EXPECT_EQ(posErr, tbfiles::ZeroForkRange(ref, -1, 2));
  count = 1;
  EXPECT_EQ(posErr, tbfiles::WriteForkAt(ref, -1, &count, some));
  SInt32 mark = -1;
  ASSERT_EQ(noErr, GetFPos(ref, &mark));
  EXPECT_EQ(17, mark);
  ASSERT_EQ(noErr, FSClose(ref));
  EXPECT_EQ(expected, fileBytes());

  // A long range on a bigger file: every byte reads 0, its neighbours keep theirs.
  {
    std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 300000; ++i) out.put(char(0x5A));
  }
  ASSERT_EQ(noErr, FSpOpenDF(&spec, fsRdWrPerm, &ref));
  ASSERT_EQ(noErr, tbfiles::ZeroForkRange(ref, 1001, 200000));
  ASSERT_EQ(noErr, FSClose(ref));
  const std::vector<UInt8> big = fileBytes();
  ASSERT_EQ(300000u, big.size());
  for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ((i >= 1001 && i < 201001) ? 0 : 0x5A, big[i]) << "byte " << i;

  // Read-only forks take neither; closed ones are unknown.
  ASSERT_EQ(noErr, FSpOpenDF(&spec, fsRdPerm, &ref));
  count = 1;
  EXPECT_EQ(wrPermErr, tbfiles::WriteForkAt(ref, 0, &count, some));
  EXPECT_EQ(wrPermErr, tbfiles::ZeroForkRange(ref, 0, 1));
  ASSERT_EQ(noErr, FSClose(ref));
  count = 1;
  EXPECT_EQ(rfNumErr, tbfiles::WriteForkAt(ref, 0, &count, some));
  EXPECT_EQ(rfNumErr, tbfiles::ZeroForkRange(ref, 0, 1));
}

// Threads read one open fork at positions of their own while another moves
// the mark and reads through it: every read sees the file's bytes.
TEST_F(FileForksTest, ThreadsReadOneForkAtOnce) {
  std::string bigPath = mDir + "/big.bin";
  constexpr SInt32 kBig = 1 << 20;
  {
    std::ofstream out(bigPath, std::ios::binary);
    for (SInt32 i = 0; i < kBig; ++i) out.put(char((i * 7 + (i >> 8)) & 0xFF));
  }
  auto expected = [](SInt64 i) { return UInt8((i * 7 + (i >> 8)) & 0xFF); };
  const FSRef ref = Ref(bigPath);
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork));
  std::vector<int> bad(5, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1234u + unsigned(t));
      std::vector<UInt8> buffer(70000);
      for (int k = 0; k < 300; ++k) {
        const SInt64 at = SInt64(random() % unsigned(kBig - 70000));
        const SInt32 n = SInt32(1 + random() % 70000u);
        SInt32 count = n;
        OSErr err;
        if (t == 4) {
          // The mark's reader: position and read under the tables as one.
          ByteCount got = 0;
          err = FSReadFork(fork, fsFromStart, at, ByteCount(n), buffer.data(), &got);
          count = SInt32(got);
        } else {
          err = tbfiles::ReadForkAt(fork, at, &count, buffer.data());
        }
        if (err != noErr || count != n) {
          ++bad[size_t(t)];
          continue;
        }
        for (SInt32 i = 0; i < n; ++i)
          if (buffer[size_t(i)] != expected(at + i)) {
            ++bad[size_t(t)];
            break;
          }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 5; ++t) EXPECT_EQ(0, bad[size_t(t)]) << "thread " << t;
  EXPECT_EQ(noErr, FSCloseFork(fork));
}
