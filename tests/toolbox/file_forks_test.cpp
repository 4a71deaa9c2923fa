// Fork calls of the File Manager stand-in: open through an FSRef, size,
// positioned reads, close; the data fork and the resource fork open.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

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
