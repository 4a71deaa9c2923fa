// Lengths and positions of open data forks: one file open through several
// paths, written, cut and grown through one and positioned and read through
// another, and changed by plain POSIX calls behind the paths' backs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace fs = std::filesystem;

namespace {

class FileLengthsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvlengths-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = fs::canonical(tmpl).string();
  }
  void TearDown() override {
    for (SInt16 ref : mOpen) FSClose(ref);
    std::error_code ec;
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string P(const std::string& rel) const { return mDir + "/" + rel; }
  // Opens the data fork of an existing file with `permission`.
  SInt16 Open(const std::string& rel, SInt8 permission) {
    FSSpec spec{};
    EXPECT_EQ(noErr, tbfiles::PathToSpec(P(rel), &spec));
    SInt16 ref = 0;
    EXPECT_EQ(noErr, FSpOpenDF(&spec, permission, &ref));
    if (ref != 0) mOpen.push_back(ref);
    return ref;
  }
  void Make(const std::string& rel, const std::string& text) { std::ofstream(P(rel), std::ios::binary) << text; }
  std::vector<SInt16> mOpen;
  std::string mDir;
};

SInt32 Eof(SInt16 ref) {
  SInt32 eof = -1;
  EXPECT_EQ(noErr, GetEOF(ref, &eof));
  return eof;
}

SInt32 Mark(SInt16 ref) {
  SInt32 mark = -1;
  EXPECT_EQ(noErr, GetFPos(ref, &mark));
  return mark;
}

// Writes `text` at the path's mark; every byte must go.
void Write(SInt16 ref, const std::string& text) {
  SInt32 count = SInt32(text.size());
  EXPECT_EQ(noErr, FSWrite(ref, &count, text.data()));
  EXPECT_EQ(SInt32(text.size()), count);
}

// Reads up to `wanted` bytes at the mark: the result code and the bytes.
std::pair<OSErr, std::string> Read(SInt16 ref, SInt32 wanted) {
  std::string buffer(size_t(wanted), '\0');
  SInt32 count = wanted;
  const OSErr err = FSRead(ref, &count, buffer.data());
  buffer.resize(size_t(count < 0 ? 0 : count));
  return {err, buffer};
}

// A write through one path is seen by a reading path of the same file at
// once: its length, positions up to the new end, and the new bytes; a cut
// through the writer ends the reader's file too.
TEST_F(FileLengthsTest, ASecondPathSeesTheFirstPathsWritesAndCuts) {
  Make("two", "0123456789");
  const SInt16 writer = Open("two", fsRdWrPerm);
  const SInt16 reader = Open("two", fsRdPerm);
  ASSERT_NE(0, writer);
  ASSERT_NE(0, reader);
  EXPECT_EQ(10, Eof(reader));

  // Growing: 10 bytes, then 6 more at the end.
  ASSERT_EQ(noErr, SetFPos(writer, fsFromLEOF, 0));
  Write(writer, "abcdef");
  EXPECT_EQ(noErr, SetFPos(reader, fsFromStart, 16));
  EXPECT_EQ(16, Eof(writer));
  EXPECT_EQ(16, Eof(reader));
  EXPECT_EQ(noErr, SetFPos(reader, fsFromStart, 12));
  EXPECT_EQ((std::pair<OSErr, std::string>{noErr, "cdef"}), Read(reader, 4));
  EXPECT_EQ(eofErr, SetFPos(reader, fsFromStart, 17));
  EXPECT_EQ(16, Mark(reader));

  // The reader's mark stands beyond the end after a cut to 8 made through
  // the writer: SetFPos there says eofErr and puts the mark at the end; a
  // read from the end reads nothing.
  ASSERT_EQ(noErr, SetFPos(reader, fsFromStart, 12));
  EXPECT_EQ(noErr, SetEOF(writer, 8));
  EXPECT_EQ(eofErr, SetFPos(reader, fsFromStart, 12));
  EXPECT_EQ(8, Mark(reader));
  EXPECT_EQ(8, Eof(reader));
  EXPECT_EQ((std::pair<OSErr, std::string>{eofErr, ""}), Read(reader, 1));
  EXPECT_EQ(eofErr, SetFPos(reader, fsFromMark, 1));
  EXPECT_EQ(noErr, SetFPos(reader, fsFromLEOF, -3));
  EXPECT_EQ((std::pair<OSErr, std::string>{eofErr, "567"}), Read(reader, 5));

  // Growing through SetEOF: zeros up to the new end, reachable from both.
  EXPECT_EQ(noErr, SetEOF(writer, 11));
  EXPECT_EQ(noErr, SetFPos(reader, fsFromStart, 11));
  EXPECT_EQ(eofErr, SetFPos(reader, fsFromStart, 12));
  EXPECT_EQ(11, Mark(reader));
  ASSERT_EQ(noErr, SetFPos(reader, fsFromStart, 7));
  EXPECT_EQ((std::pair<OSErr, std::string>{noErr, std::string("7\0\0\0", 4)}), Read(reader, 4));

  // A path closed and opened again still shares the file's length with the
  // one left open.
  ASSERT_EQ(noErr, FSClose(reader));
  mOpen.pop_back();
  const SInt16 again = Open("two", fsRdPerm);
  ASSERT_NE(0, again);
  ASSERT_EQ(noErr, SetFPos(writer, fsFromStart, 11));
  Write(writer, "XY");
  EXPECT_EQ(noErr, SetFPos(again, fsFromStart, 13));
  EXPECT_EQ(13, Eof(again));
}

// Two shared writers of one file take turns at its end: each write grows
// the file the other positions in.
TEST_F(FileLengthsTest, SharedWritersGrowTheSameFile) {
  Make("shared", "");
  const SInt16 a = Open("shared", fsRdWrShPerm);
  const SInt16 b = Open("shared", fsRdWrShPerm);
  ASSERT_NE(0, a);
  ASSERT_NE(0, b);
  Write(a, "aaaa");
  EXPECT_EQ(eofErr, SetFPos(b, fsFromStart, 5));
  EXPECT_EQ(4, Mark(b));
  Write(b, "bb");
  EXPECT_EQ(6, Eof(a));
  // a's mark is 4: positioned at the new end and written further.
  EXPECT_EQ(noErr, SetFPos(a, fsFromMark, 2));
  Write(a, "c");
  EXPECT_EQ(noErr, SetFPos(b, fsFromStart, 7));
  EXPECT_EQ(eofErr, SetFPos(b, fsFromMark, 1));
  // Cutting through b leaves a's mark where it was, beyond the end.
  EXPECT_EQ(noErr, SetEOF(b, 2));
  EXPECT_EQ(7, Mark(a));
  EXPECT_EQ(eofErr, SetFPos(a, fsAtMark, 0));
  EXPECT_EQ(2, Mark(a));
  Write(a, "z");
  std::ifstream in(P("shared"), std::ios::binary);
  EXPECT_EQ("aaz", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// One path: a write past the end grows the file to where the write ended,
// a cut moves the mark back and a read past the new end delivers what is
// left with eofErr.
TEST_F(FileLengthsTest, OnePathGrowsAndCuts) {
  Make("one", "0123456789");
  const SInt16 ref = Open("one", fsRdWrPerm);
  ASSERT_NE(0, ref);
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 8));
  Write(ref, "abcdefgh");
  EXPECT_EQ(16, Eof(ref));
  EXPECT_EQ(16, Mark(ref));
  EXPECT_EQ(noErr, SetFPos(ref, fsFromLEOF, -16));
  EXPECT_EQ(eofErr, SetFPos(ref, fsFromStart, 17));
  EXPECT_EQ(16, Mark(ref));

  EXPECT_EQ(noErr, SetEOF(ref, 6));
  EXPECT_EQ(6, Mark(ref));
  EXPECT_EQ(eofErr, SetFPos(ref, fsFromStart, 7));
  EXPECT_EQ(6, Mark(ref));
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 4));
  EXPECT_EQ((std::pair<OSErr, std::string>{eofErr, "45"}), Read(ref, 10));
  EXPECT_EQ(6, Mark(ref));
  EXPECT_EQ(posErr, SetFPos(ref, fsFromMark, -7));
  EXPECT_EQ(6, Mark(ref));
  // Cut to nothing: only the start is a position.
  EXPECT_EQ(noErr, SetEOF(ref, 0));
  EXPECT_EQ(noErr, SetFPos(ref, fsFromStart, 0));
  EXPECT_EQ(eofErr, SetFPos(ref, fsFromStart, 1));
  EXPECT_EQ(0, Mark(ref));
}

// The file changed by POSIX calls of another hand while a path is open:
// what the path reports of its length is the file's as it is now; positions
// the file has grown to are reachable; once the path has looked at a cut
// file's length, or met its end by reading, positions beyond the cut are
// not.
TEST_F(FileLengthsTest, AFileChangedBehindThePathsBack) {
  Make("posix", "0123456789");
  const SInt16 ref = Open("posix", fsRdPerm);
  ASSERT_NE(0, ref);
  EXPECT_EQ(10, Eof(ref));

  // Grown to 14 by a plain write.
  const int fd = ::open(P("posix").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, ::write(fd, "wxyz", 4));
  EXPECT_EQ(noErr, SetFPos(ref, fsFromStart, 14));
  EXPECT_EQ(eofErr, SetFPos(ref, fsFromStart, 15));
  EXPECT_EQ(14, Mark(ref));
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 12));
  EXPECT_EQ((std::pair<OSErr, std::string>{noErr, "yz"}), Read(ref, 2));
  ASSERT_EQ(4, ::write(fd, "WXYZ", 4));
  EXPECT_EQ(noErr, SetFPos(ref, fsFromLEOF, -1));
  EXPECT_EQ(17, Mark(ref));
  EXPECT_EQ(18, Eof(ref));

  // Cut to 5: GetEOF says so at once, and positions beyond it end at it.
  ASSERT_EQ(0, ::ftruncate(fd, 5));
  EXPECT_EQ(5, Eof(ref));
  EXPECT_EQ(eofErr, SetFPos(ref, fsFromStart, 6));
  EXPECT_EQ(5, Mark(ref));

  // Grown again to 9, then cut to 3 with the mark at 4: the read finds the
  // end (nothing read, eofErr) and the path knows it from then on.
  ASSERT_EQ(4, ::write(fd, "5678", 4));
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 4));
  ASSERT_EQ(0, ::ftruncate(fd, 3));
  EXPECT_EQ((std::pair<OSErr, std::string>{eofErr, ""}), Read(ref, 2));
  EXPECT_EQ(eofErr, SetFPos(ref, fsFromStart, 4));
  EXPECT_EQ(3, Mark(ref));
  // Counted from the end: the end as it is now.
  ASSERT_EQ(0, ::ftruncate(fd, 2));
  EXPECT_EQ(noErr, SetFPos(ref, fsFromLEOF, -1));
  EXPECT_EQ(1, Mark(ref));
  EXPECT_EQ((std::pair<OSErr, std::string>{eofErr, "1"}), Read(ref, 4));
  ::close(fd);
}

}  // namespace
