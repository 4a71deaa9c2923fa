// Large reads of the file stream copy from a mapping of the file.  The
// bytes must be the file's wherever the read falls; a file cut by another
// process while it is mapped must end in the stream's read error, as a
// plain read of a short file does, never in SIGBUS; and SIGBUS that is not
// from such a copy must still reach whatever handled it before.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/LFileStream.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace {

using Bytes = std::vector<UInt8>;

constexpr SInt32 kDefaultThreshold = 256 * 1024;

// Byte i of the test files: a sequence that does not repeat within a page
// or a copy piece, so a byte from the wrong place shows.
UInt8 ByteAt(SInt64 i) { return UInt8((i * 131 + (i >> 9) * 7 + (i >> 17)) & 0xFF); }

Bytes Pattern(SInt64 n) {
  Bytes b(static_cast<size_t>(n));
  for (SInt64 i = 0; i < n; ++i) b[size_t(i)] = ByteAt(i);
  return b;
}

// Sets the mapped-read threshold for one scope.
class ThresholdScope {
public:
  explicit ThresholdScope(SInt32 bytes) : mPrevious(LFileStream::SetMappedReadThreshold(bytes)) {}
  ~ThresholdScope() { LFileStream::SetMappedReadThreshold(mPrevious); }

private:
  SInt32 mPrevious;
};

// The hook cuts the file to `length` bytes on the `when`-th copy (counted
// from 1), as another process could between the stream's look at the
// file's length and its copy; every call is counted.
struct Cut {
  std::string path;
  off_t length = 0;
  int when = 1;
  int calls = 0;
};

void CutFile(void* context) {
  auto* cut = static_cast<Cut*>(context);
  if (++cut->calls == cut->when) {
    ASSERT_EQ(0, ::truncate(cut->path.c_str(), cut->length));
  }
}

class HookScope {
public:
  explicit HookScope(Cut* cut) { LFileStream::SetMappedCopyHook(CutFile, cut); }
  ~HookScope() { LFileStream::SetMappedCopyHook(nullptr, nullptr); }
};

class MappedFileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-mapped-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
  }
  void TearDown() override {
    LFileStream::SetMappedCopyHook(nullptr, nullptr);
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }

  CFileSpec Spec(const std::string& name) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Posix(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return CFileSpec(spec);
  }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Posix(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::string mDir;
};

// Reads at and around the threshold, across pages and copy pieces, up to
// the last byte of the file; each equals the file's bytes and leaves the
// marker just past them.
TEST_F(MappedFileStreamTest, ReadsEqualTheFileWhereverTheyFall) {
  const SInt64 length = 3 * 1024 * 1024 + 4093;
  const Bytes file = Pattern(length);
  WriteFile("big", file);
  struct Case {
    SInt32 position, count;
  };
  const Case cases[] = {
      {0, kDefaultThreshold},                         // the smallest mapped read
      {0, kDefaultThreshold - 1},                     // the largest plain one
      {1, 1000003},                                   // unaligned, over several pieces
      {4095, 262145},                                 // from the last byte of a page
      {SInt32(length) - 300000, 300000},              // ending on the file's last byte
      {0, SInt32(length)},                            // the whole file
      {2 * 1024 * 1024 + 17, 700001},                 // after the others, mapping reused
  };
  LFileStream s(Spec("big"), LStream::kBigEndian);
  s.Open(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " + " << c.count);
    Bytes got(size_t(c.count), 0xEE);
    s.SetMarker(c.position, LStream::kFromStart);
    s.ReadData(got.data(), c.count);
    EXPECT_EQ(c.position + c.count, s.GetMarker());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + c.position));
  }
}

// A large read past the end is reported as every read past the end is:
// the bytes that are there, then the File Manager's end-of-file error.
TEST_F(MappedFileStreamTest, LargeReadPastTheEndIsTheStreamsReadError) {
  const SInt64 length = 600000;
  const Bytes file = Pattern(length);
  WriteFile("short", file);
  LFileStream s(Spec("short"), LStream::kBigEndian);
  s.Open(0);
  s.SetMarker(100000, LStream::kFromStart);
  Bytes got(600000);
  try {
    s.ReadData(got.data(), 600000);
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(600000, e.GetBytesRequested());
    EXPECT_EQ(500000, e.GetBytesAvailable());
    EXPECT_EQ(eofErr, e.error());
  }
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 500000, file.begin() + 100000));
}

// The file is cut just before the copy, after the stream found it long
// enough: to nothing, to a page boundary inside the read (the pages past it
// fault), and inside a page of the read (no fault: the mapping shows zeros
// there).  Each read ends in the end-of-file error with exactly the bytes
// before the cut, which are the file's; reads of what is left then work.
TEST_F(MappedFileStreamTest, AFileCutJustBeforeTheCopyEndsInTheReadError) {
  const SInt64 length = 2 * 1024 * 1024;
  const Bytes file = Pattern(length);
  const SInt32 position = 65536 + 100;
  const SInt32 count = 1500000;
  struct Case {
    const char* name;
    off_t cut;
  };
  const Case cases[] = {
      {"to nothing", 0},
      {"before the read", 4096},
      {"at a page boundary within the read", 7 * 65536},
      {"within a page of the read", 7 * 65536 + 1234},
      {"one byte short of the read's end", position + count - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("cut", file);
    LFileStream s(Spec("cut"), LStream::kBigEndian);
    s.Open(0);
    // A first large read maps the file whole.
    Bytes first(300000);
    s.ReadData(first.data(), SInt32(first.size()));
    ASSERT_TRUE(std::equal(first.begin(), first.end(), file.begin()));
    Cut cut{Posix("cut"), c.cut};
    HookScope hook(&cut);
    Bytes got(size_t(count), 0xEE);
    s.SetMarker(position, LStream::kFromStart);
    const SInt32 before = std::max<SInt32>(0, SInt32(c.cut) - position);
    try {
      s.ReadData(got.data(), count);
      FAIL() << "no exception";
    } catch (const LStream::ReadDataException& e) {
      EXPECT_EQ(count, e.GetBytesRequested());
      EXPECT_EQ(before, e.GetBytesAvailable());
      EXPECT_EQ(eofErr, e.error());
    }
    EXPECT_EQ(1, cut.calls);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + before, file.begin() + position));
    // What is left of the file reads as before (mapped anew).
    if (c.cut >= kDefaultThreshold) {
      Bytes again(static_cast<size_t>(kDefaultThreshold));
      s.SetMarker(SInt32(c.cut) - kDefaultThreshold, LStream::kFromStart);
      s.ReadData(again.data(), kDefaultThreshold);
      EXPECT_TRUE(std::equal(again.begin(), again.end(), file.begin() + (c.cut - kDefaultThreshold)));
    }
  }
}

// A file cut between two reads while mapped (no hook): the second read is
// refused by the length check, the first one was whole.
TEST_F(MappedFileStreamTest, AFileCutBetweenTwoReadsEndsInTheReadError) {
  const Bytes file = Pattern(1024 * 1024);
  WriteFile("two", file);
  LFileStream s(Spec("two"), LStream::kBigEndian);
  s.Open(0);
  Bytes got(400000);
  s.ReadData(got.data(), 400000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin()));
  ASSERT_EQ(0, ::truncate(Posix("two").c_str(), 500000));
  EXPECT_THROW(s.ReadData(got.data(), 400000), LStream::ReadDataException);
}

// Small reads never take the mapped path (the hook is not called); a
// threshold lowered to one byte sends every read there, with the same bytes.
TEST_F(MappedFileStreamTest, TheThresholdChoosesThePath) {
  const Bytes file = Pattern(5000);
  WriteFile("small", file);
  Cut never{Posix("small"), 5000, 1000000};
  HookScope hook(&never);
  LFileStream s(Spec("small"), LStream::kBigEndian);
  s.Open(0);
  Bytes got(4999);
  s.ReadData(got.data(), 4999);
  EXPECT_EQ(0, never.calls);
  ThresholdScope low(1);
  s.SetMarker(1, LStream::kFromStart);
  s.ReadData(got.data(), 4999);
  EXPECT_EQ(1, never.calls);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + 1));
  UInt8 one = 0;
  s.SetMarker(4321, LStream::kFromStart);
  s.ReadData(&one, 1);
  EXPECT_EQ(2, never.calls);
  EXPECT_EQ(ByteAt(4321), one);
}

// ---------------------------------------------------------------------------
// The handler and those before it.  Each case runs in a fresh process (the
// threadsafe death-test style starts the test binary anew), so that the
// stream's handler is installed there over the one the case puts first.

volatile sig_atomic_t gTestHandlerRan = 0;
volatile sig_atomic_t gTestHandlerInfo = 0;

void PlainTestHandler(int) { gTestHandlerRan = 1; }
void InfoTestHandler(int, siginfo_t* info, void*) {
  gTestHandlerRan = 1;
  gTestHandlerInfo = info != nullptr && info->si_code == SI_TKILL ? 1 : 0;
}

void Install(int flags, void (*plain)(int), void (*info)(int, siginfo_t*, void*)) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  sigemptyset(&a.sa_mask);
  a.sa_flags = flags;
  if (info != nullptr) {
    a.sa_sigaction = info;
  } else {
    a.sa_handler = plain;
  }
  if (sigaction(SIGBUS, &a, nullptr) != 0) _exit(3);
}

// One mapped read of a fresh file, which installs the stream's handler;
// exits the process when it does not read the file's bytes.
void MappedRead(const std::string& dir) {
  const std::string path = dir + "/first";
  const Bytes file = Pattern(300000);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  FSSpec spec{};
  if (tbfiles::PathToSpec(path, &spec) != noErr) _exit(4);
  Cut count{path, 300000, 1000000};
  LFileStream::SetMappedCopyHook(CutFile, &count);
  LFileStream s{CFileSpec(spec), LStream::kBigEndian};
  s.Open(0);
  Bytes got(file.size());
  s.ReadData(got.data(), SInt32(got.size()));
  LFileStream::SetMappedCopyHook(nullptr, nullptr);
  if (got != file || count.calls != 1) _exit(5);
}

// The child process works in the parent's folder (named in the
// environment it inherits), which the parent removes.
constexpr const char* kDirVariable = "KELVANE_MAPPED_TEST_DIR";

class MappedFileStreamDeathTest : public ::testing::Test {
protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = getenv(kDirVariable)) {
      mDir = inherited;
      return;
    }
    char pattern[] = "/tmp/kelvane-mapped-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    mOwnsDir = true;
    setenv(kDirVariable, mDir.c_str(), 1);
  }
  void TearDown() override {
    if (!mOwnsDir) return;
    unsetenv(kDirVariable);
    std::filesystem::remove_all(mDir);
  }

  std::string mDir;
  bool mOwnsDir = false;
};

// The bodies run in the child processes.
[[noreturn]] void SentToAHandlerWithInformation(const std::string& dir) {
  Install(SA_SIGINFO, nullptr, InfoTestHandler);
  MappedRead(dir);
  raise(SIGBUS);
  _exit(gTestHandlerRan && gTestHandlerInfo ? 0 : 1);
}

[[noreturn]] void SentToAPlainHandler(const std::string& dir) {
  Install(0, PlainTestHandler, nullptr);
  MappedRead(dir);
  raise(SIGBUS);
  _exit(gTestHandlerRan ? 0 : 1);
}

[[noreturn]] void SentWithTheDefaultAction(const std::string& dir) {
  Install(0, SIG_DFL, nullptr);
  MappedRead(dir);
  raise(SIGBUS);
  _exit(0);
}

// A real fault on a mapping of the child's own: a page past the end of a
// file cut after it was mapped.
[[noreturn]] void FaultWithTheDefaultAction(const std::string& dir) {
  Install(0, SIG_DFL, nullptr);
  MappedRead(dir);
  const std::string path = dir + "/mine";
  { std::ofstream(path, std::ios::binary) << std::string(3 * 4096, 'x'); }
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) _exit(6);
  void* map = mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fileno(f), 0);
  if (map == MAP_FAILED) _exit(7);
  if (::truncate(path.c_str(), 0) != 0) _exit(8);
  const volatile char* p = static_cast<const volatile char*>(map);
  _exit(p[2 * 4096] == 'x' ? 0 : 9);
}

[[noreturn]] void ReadAfterAnotherHandlerTookOver(const std::string& dir) {
  MappedRead(dir);
  Install(0, PlainTestHandler, nullptr);
  const std::string path = dir + "/second";
  const Bytes file = Pattern(400000);
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 400000); }
  FSSpec spec{};
  if (tbfiles::PathToSpec(path, &spec) != noErr) _exit(4);
  Cut cut{path, 0, 1};
  LFileStream::SetMappedCopyHook(CutFile, &cut);
  LFileStream s{CFileSpec(spec), LStream::kBigEndian};
  s.Open(0);
  Bytes got(file.size());
  s.ReadData(got.data(), SInt32(got.size()));
  _exit(got == file && cut.calls == 0 && !gTestHandlerRan ? 0 : 1);
}

TEST_F(MappedFileStreamDeathTest, ASignalNotFromACopyReachesTheHandlerBefore) {
  // A handler that takes the signal's information, and one that does not.
  EXPECT_EXIT(SentToAHandlerWithInformation(mDir), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(SentToAPlainHandler(mDir), ::testing::ExitedWithCode(0), "");
}

// Sent, or a real fault outside any copy of the stream: either ends the
// process by SIGBUS, as if the stream had never installed anything.
TEST_F(MappedFileStreamDeathTest, WithoutAHandlerBeforeSIGBUSKeepsItsDefaultAction) {
  EXPECT_EXIT(SentWithTheDefaultAction(mDir), ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(FaultWithTheDefaultAction(mDir), ::testing::KilledBySignal(SIGBUS), "");
}

// A handler put over the stream's after it was installed: large reads no
// longer copy from a mapping (the hook is not called) but still read the
// file.
TEST_F(MappedFileStreamDeathTest, NoMappedCopyOnceAnotherHandlerTookOver) {
  EXPECT_EXIT(ReadAfterAnotherHandlerTookOver(mDir), ::testing::ExitedWithCode(0), "");
}

}  // namespace
