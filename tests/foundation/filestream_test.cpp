// The file stream on real files in a temporary folder: opening, creating,
// closing and deleting with the File Manager's error texts, the marker and
// length of the open file, reads and writes, and stored forms on disk.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/LFileStream.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace filestream_test {

namespace {

using Bytes = std::vector<UInt8>;

// A type and creator put on a file before Create replaces it; the later check for kUnknownType
// then shows that neither survived.
constexpr OSType kTEXT = 'TEXT';
constexpr OSType kTool = 'ZVG3';

// Gives each test a new folder of its own, which is also the main volume while the test runs. The
// toolbox state is reset before and after, so volume settings and log capture from one test do not
// reach the next.
class FileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // mkdtemp writes the chosen name over the X's in place, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelvane-filestream-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    // The temporary folder is the main volume, so full paths are short and known.
    tbtest::SetVolumeRoot(mDir);
    // The volume name is the first part of every full path the tests expect, as in "Test
    // Disk:Folder:Locked".
    tbtest::SetVolumeName("Test Disk");
  }
  void TearDown() override {
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }

  // Turns a name inside the test folder into a File Manager specifier. fnfErr is accepted because
  // tests of Create and of missing files need a specifier for a file that does not exist yet;
  // another error fails the test but still returns the spec, as EXPECT does not stop it.
  FSSpec Spec(const std::string& name) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Posix(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return spec;
  }

  // Writes through the C++ library, so the starting bytes do not depend on the stream under test.
  // An existing file is truncated first, and the file is closed on return.
  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Posix(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Reads the whole file without the stream under test. Callers close their stream first, so they
  // compare what closing left on disk. A file that cannot be opened gives an empty result, the
  // same as an empty file does.
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(Posix(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string mDir;
};

// The exception chooses its text by code: a listed code replaces the text passed in, any other
// keeps it. error() returns the code unchanged in both cases.
TEST(FileStreamExceptionTest, KnownCodesGetTheirSentenceOthersKeepTheText) {
  struct Case {
    SInt32 code;
    const char* text;
  };
  const Case known[] = {
      {-19, "Cannot complete this operation, read error."},
      {-33, "Cannot complete this operation. The directory is full."},
      {-34, "Cannot complete this operation. The disk is full."},
      {-35, "Could not find the partion/disk/server this file is on."},
      {-36, "Cannot complete this operation, io error."},
      {-38, "Cannot complete this operation. The file is not open."},
      {-39, "Cannot complete this operation. The end-of-file has been reached."},
      {-42, "Too many files open to perform this task"},
      {-43, "File not found"},
      {-44, "Diskette is write protected"},
      {-45, "Cannot complete this operation. File is locked."},
      {-47, "Cannot complete this operation. The file is busy."},
      {-49, "Cannot complete this operation. The file is already open for read/writing."},
      {-5000, "Insufficient access privileges for operation."},
  };
  for (const Case& c : known) {
    LFileStream::Exception e("the given text", c.code);
    EXPECT_STREQ(c.text, e.what()) << c.code;
    EXPECT_EQ(c.code, e.error());
  }
  // These codes lie between and around the listed ones, so a table entry that is off by one or
  // matched as a range would show here.
  for (SInt32 code : {0, -37, -40, -41, -46, -48, -50, -108, 1}) {
    LFileStream::Exception e("the given text", code);
    EXPECT_STREQ("the given text", e.what()) << code;
    EXPECT_EQ(code, e.error());
  }
  // A file-stream exception is one of the family.
  try {
    // Caught through the base class, what() must still give the replaced sentence and not the "x"
    // passed in.
    throw LFileStream::Exception("x", -43);
  } catch (const CException& e) {
    EXPECT_STREQ("File not found", e.what());
  }
}

// Only Open and Create reach the disk. Until then the reference is -1, and kHostEndian has already
// been resolved to a definite order, which this test expects to be little-endian.
TEST_F(FileStreamTest, ConstructionTouchesNoFile) {
  LFileStream s(Spec("never"), LStream::kHostEndian);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(-1, s.GetSysFileReference());
  EXPECT_EQ(LStream::kLittleEndian, s.GetEndian());
  EXPECT_FALSE(std::filesystem::exists(Posix("never")));
}

TEST_F(FileStreamTest, OpenMissingFileThrowsFileNotFound) {
  LFileStream s(Spec("missing"), LStream::kBigEndian);
  // Permission 0 asks for reading and 1 for read-write; neither creates the file. A failed Open
  // leaves the stream closed, so the second round starts from the same state as the first.
  for (LFileStream::permission p : {0, 1}) {
    try {
      s.Open(p);
      ADD_FAILURE() << "no exception";
    } catch (const LFileStream::Exception& e) {
      EXPECT_STREQ("File not found", e.what());
      EXPECT_EQ(-43, e.error());
    }
    EXPECT_FALSE(s.IsOpen());
  }
}

// notAFileErr and permErr have no sentence in the exception's table, so the text composed by Open
// is kept and the path in it can be checked. A folder's path ends in a colon, a file's does not.
TEST_F(FileStreamTest, OpenFailureWithAnUnlistedCodeNamesTheFullPath) {
  std::filesystem::create_directory(Posix("Folder"));
  LFileStream folder(Spec("Folder"), LStream::kBigEndian);
  try {
    folder.Open(0);
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_EQ(notAFileErr, e.error());
    EXPECT_STREQ("LFileStream::Open() failed: \"Test Disk:Folder:\"", e.what());
  }
  EXPECT_FALSE(folder.IsOpen());

  // A locked file opened for writing.
  WriteFile("Folder/Locked", {1});
  const FSSpec locked = Spec("Folder/Locked");
  // The lock is set through the File Manager, and the specifier is kept so that the same file can
  // be unlocked at the end.
  ASSERT_EQ(noErr, FSpSetFLock(&locked));
  LFileStream s(locked, LStream::kBigEndian);
  try {
    s.Open(1);
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_EQ(permErr, e.error());
    EXPECT_STREQ("LFileStream::Open() failed: \"Test Disk:Folder:Locked\"", e.what());
  }
  // The refused Open left nothing behind: the same stream object can be opened again with a lesser
  // permission.
  s.Open(0);  // reading is allowed
  EXPECT_TRUE(s.IsOpen());
  s.Close();
  ASSERT_EQ(noErr, FSpRstFLock(&locked));
}

// A file has at most one writer at a time, even within one process. The first stream stays open to
// the end of the test, so the second request for permission 1 meets it and gets -49, which is in
// the table and so carries no path.
TEST_F(FileStreamTest, SecondWriterIsRefusedWithTheTableSentence) {
  WriteFile("shared", {1, 2});
  LFileStream first(Spec("shared"), LStream::kBigEndian);
  first.Open(1);
  LFileStream second(Spec("shared"), LStream::kBigEndian);
  try {
    second.Open(1);
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_EQ(-49, e.error());
    EXPECT_STREQ("Cannot complete this operation. The file is already open for read/writing.",
                 e.what());
  }
  EXPECT_FALSE(second.IsOpen());
}

// Create does not reuse the old file's contents or its type and creator: four bytes and TEXT go
// in, length 0 and kUnknownType come out. The stream is left open for writing, which the four-byte
// SInt32 proves by bringing the length to 4.
TEST_F(FileStreamTest, CreateReplacesAnExistingFileByAnEmptyOpenOne) {
  WriteFile("doc", {1, 2, 3, 4});
  const FSSpec spec = Spec("doc");
  FInfo info{};
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
  info.fdType = kTEXT;
  info.fdCreator = kTool;
  ASSERT_EQ(noErr, FSpSetFInfo(&spec, &info));

  LFileStream s(spec, LStream::kBigEndian);
  s.Create();
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(0, s.GetLength());
  // The information is fetched again through the same specifier, which still names the file after
  // it was replaced.
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
  EXPECT_EQ(OSType(kUnknownType), info.fdType);
  EXPECT_EQ(OSType(kUnknownType), info.fdCreator);
  s << SInt32(1);  // opened read-write
  EXPECT_EQ(4, s.GetLength());

  // Creating again while open starts over with an empty file.
  s.Create();
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(0, s.GetLength());
  s.Close();
  EXPECT_EQ(Bytes(), ReadFile("doc"));
}

TEST_F(FileStreamTest, CreateInAFolderThatIsGoneFails) {
  std::filesystem::create_directory(Posix("Gone"));
  // The specifier has to be made while the folder still exists; the folder is removed afterwards,
  // so that Create is what meets the missing directory.
  const FSSpec spec = Spec("Gone/file");
  std::filesystem::remove(Posix("Gone"));
  LFileStream s(spec, LStream::kBigEndian);
  try {
    s.Create();
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_EQ(dirNFErr, e.error());
    // The folders of the file no longer exist, so its full path is empty.
    EXPECT_STREQ("LFileStream::Create() failed: \"\"", e.what());
  }
  EXPECT_FALSE(s.IsOpen());
}

// Open on an open stream ignores the permission it is given. The marker goes from 4 back to 0, the
// reference stays the same, and the stream keeps the read-write access of the first Open.
TEST_F(FileStreamTest, OpenOnAnOpenStreamOnlyRewinds) {
  WriteFile("data", {1, 2, 3, 4, 5});
  LFileStream s(Spec("data"), LStream::kBigEndian);
  s.Open(1);
  const SInt16 reference = s.GetSysFileReference();
  s.SetMarker(4, LStream::kFromStart);
  s.Open(0);
  EXPECT_EQ(reference, s.GetSysFileReference());
  EXPECT_EQ(0, s.GetMarker());
  // The byte lands at offset 0 and replaces the 1, which shows both the rewind and the kept write
  // access.
  s << UInt8(9);  // still read-write
  s.Close();
  EXPECT_EQ((Bytes{9, 2, 3, 4, 5}), ReadFile("data"));
}

// From the end, the offset is taken by its size alone: in a file of 20 bytes, 10 and -10 both give
// 20 - 10 = 10. From the marker the sign counts, so 3 moves it from 10 to 13.
TEST_F(FileStreamTest, MarkerFromTheEndCountsBackWhateverTheSign) {
  WriteFile("twenty", Bytes(20, 0));
  LFileStream s(Spec("twenty"), LStream::kBigEndian);
  s.Open(0);
  EXPECT_EQ(20, s.GetLength());
  s.SetMarker(10, LStream::kFromEnd);
  EXPECT_EQ(10, s.GetMarker());
  // Moved away first, so that the 10 expected next cannot be left over from the previous call.
  s.SetMarker(0, LStream::kFromStart);
  s.SetMarker(-10, LStream::kFromEnd);
  EXPECT_EQ(10, s.GetMarker());
  s.SetMarker(3, LStream::kFromMarker);
  EXPECT_EQ(13, s.GetMarker());
  // Before the start: refused, the marker stays.
  EXPECT_THROW(s.SetMarker(-2147483647 - 1, LStream::kFromMarker), CLoggingException);
  // 13 plus the smallest SInt32 is far below 0, and a refused move must not change the marker.
  EXPECT_EQ(13, s.GetMarker());
}

TEST_F(FileStreamTest, MarkerErrorsAreLoggingExceptions) {
  // Capture has to be on before the first error, because the test counts the log entries at the
  // end.
  tbtest::CaptureSystemLog(true);
  WriteFile("five", Bytes(5, 0));
  LFileStream s(Spec("five"), LStream::kBigEndian);
  s.Open(0);
  try {
    s.SetMarker(6, LStream::kFromStart);
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("SetMarker:failed. Error -39", e.what());
  }
  try {
    s.SetMarker(-1, LStream::kFromStart);
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("SetMarker:failed. Error -40", e.what());
  }
  try {
    // An offset kind outside the named ones is refused with a text of its own, without an error
    // number.
    s.SetMarker(0, LStream::Offset(3));
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("SetMarker:unknown LStream::Offset.", e.what());
  }
  const auto& log = tbtest::CapturedLog();
  // Three failures give three entries in the order they were thrown. This is an ASSERT because the
  // lines after it index into the log.
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("SetMarker:failed. Error -39", log[0].text);
  EXPECT_EQ("SetMarker:unknown LStream::Offset.", log[2].text);
}

// With 11 bytes and the marker at 8, a request for 8 finds 11 - 8 = 3. Unlike
// LFileStream::Exception, the read exception keeps its own text with both counts even though -39
// has a sentence in the table.
TEST_F(FileStreamTest, ReadPastTheEndOfFile) {
  WriteFile("eleven", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  LFileStream s(Spec("eleven"), LStream::kBigEndian);
  s.Open(0);
  s.SetMarker(8, LStream::kFromStart);
  UInt8 buffer[8] = {};
  try {
    s.ReadData(buffer, 8);
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(8, e.GetBytesRequested());
    EXPECT_EQ(3, e.GetBytesAvailable());
    EXPECT_EQ(-39, e.error());
    EXPECT_STREQ("LFileStream::ReadData() failed. Bytes requested: 8 Bytes available: 3", e.what());
  }
  // PeekData turns it into its own exception and puts the marker back.
  s.SetMarker(8, LStream::kFromStart);
  try {
    s.PeekData(buffer, 8);
    FAIL() << "no exception";
  } catch (const LStream::PeekDataException& e) {
    EXPECT_STREQ("LStream::PeekData() failed. Bytes requested: 8 Bytes available: 3", e.what());
  }
  EXPECT_EQ(8, s.GetMarker());
  // Exactly the three remaining bytes can be peeked; the limit is the end of the file and not one
  // before it.
  s.PeekData(buffer, 3);
  EXPECT_EQ((Bytes{8, 9, 10}), Bytes(buffer, buffer + 3));
  EXPECT_EQ(8, s.GetMarker());
}

// ReadDataAt takes its position as an argument and neither uses nor moves the marker, whether it
// succeeds or fails. The marker is put at 3, away from each position read, so that a mix-up of the
// two would show.
TEST_F(FileStreamTest, ReadAtAPositionLeavesTheMarkerAlone) {
  WriteFile("eleven", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  LFileStream s(Spec("eleven"), LStream::kBigEndian);
  EXPECT_TRUE(s.ReadsAtConcurrently());
  UInt8 buffer[8] = {};
  // Closed: the File Manager's error, nothing read.
  try {
    s.ReadDataAt(0, buffer, 2);
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(rfNumErr, e.error());
    EXPECT_EQ(0, e.GetBytesAvailable());
  }
  s.Open(0);
  s.SetMarker(3, LStream::kFromStart);
  s.ReadDataAt(6, buffer, 4);
  EXPECT_EQ((Bytes{6, 7, 8, 9}), Bytes(buffer, buffer + 4));
  EXPECT_EQ(3, s.GetMarker());
  try {
    // From position 8 only 11 - 8 = 3 bytes exist. The available count is worked out from the
    // position passed in; from the marker at 3 it would be 8.
    s.ReadDataAt(8, buffer, 8);
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(8, e.GetBytesRequested());
    EXPECT_EQ(3, e.GetBytesAvailable());
    EXPECT_EQ(eofErr, e.error());
    EXPECT_STREQ("LFileStream::ReadDataAt() failed. Bytes requested: 8 Bytes available: 3", e.what());
  }
  EXPECT_EQ(3, s.GetMarker());
  // The marker's next read is where it was.
  s.ReadData(buffer, 2);
  EXPECT_EQ((Bytes{3, 4}), Bytes(buffer, buffer + 2));
}

// Counts of zero or less return before the File Manager is asked. Otherwise this stream, which was
// never opened, would fail with rfNumErr.
TEST_F(FileStreamTest, ZeroCountsDoNothingEvenOnAClosedStream) {
  LFileStream s(Spec("nothing"), LStream::kBigEndian);
  char c = 0;
  s.ReadData(&c, 0);
  s.WriteData(&c, 0);
  s.ReadData(&c, -4);
  EXPECT_FALSE(s.IsOpen());
}

// Every call on a closed stream ends in rfNumErr, which has no sentence in the table, so the text
// names the method that failed.
TEST_F(FileStreamTest, ClosedStreamReportsTheFileManagerError) {
  LFileStream s(Spec("closed"), LStream::kBigEndian);
  try {
    s.GetMarker();
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_STREQ("LFileStream::GetMarker() failed.", e.what());
    EXPECT_EQ(rfNumErr, e.error());
  }
  try {
    s.GetLength();
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_STREQ("LFileStream::GetLength() failed.", e.what());
  }
  // A failed write whose available count cannot be worked out carries the
  // text and code of that failure.
  try {
    // Building the write exception needs the available count, and so GetLength, which fails too on
    // a closed stream. Its text and code are reported instead, with both counts 0 although four
    // bytes were to be written.
    s << SInt32(5);
    FAIL() << "no exception";
  } catch (const LStream::WriteDataException& e) {
    EXPECT_STREQ("LFileStream::GetLength() failed. Bytes requested: 0 Bytes available: 0",
                 e.what());
    EXPECT_EQ(rfNumErr, e.error());
  }
  try {
    SInt32 v;
    // A read differs from a write here: it carries the File Manager's code with zero bytes
    // available.
    s >> v;
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(rfNumErr, e.error());
    EXPECT_EQ(0, e.GetBytesAvailable());
  }
}

// Available for a write means what lies between marker and end: 6 - 2 = 4 bytes, though none of
// them may be written. The final comparison shows that both refusals left the file as it was.
TEST_F(FileStreamTest, ReadOnlyStreamRefusesWritesAndLength) {
  WriteFile("ro", {1, 2, 3, 4, 5, 6});
  LFileStream s(Spec("ro"), LStream::kBigEndian);
  s.Open(0);
  s.SetMarker(2, LStream::kFromStart);
  try {
    s << SInt16(7);
    FAIL() << "no exception";
  } catch (const LStream::WriteDataException& e) {
    EXPECT_STREQ("LFileStream::WriteData() failed. Bytes requested: 2 Bytes available: 4",
                 e.what());
    EXPECT_EQ(wrPermErr, e.error());
  }
  try {
    s.SetLength(2);
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_STREQ("LFileStream::SetLength() failed.", e.what());
    EXPECT_EQ(wrPermErr, e.error());
  }
  s.Close();
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), ReadFile("ro"));
}

// Shortening from 8 bytes to 3 pulls the marker back from 8 to 3; lengthening to 5 leaves it
// there. The two new bytes read as zero, so the old 4 and 5 do not come back, and the refused
// length of -1 changes nothing.
TEST_F(FileStreamTest, SetLengthTruncatesAndExtendsTheFile) {
  LFileStream s(Spec("len"), LStream::kBigEndian);
  s.Create();
  s << SInt32(0x01020304) << SInt32(0x05060708);
  s.SetLength(3);
  EXPECT_EQ(3, s.GetLength());
  EXPECT_EQ(3, s.GetMarker());
  s.SetLength(5);
  EXPECT_EQ(5, s.GetLength());
  EXPECT_EQ(3, s.GetMarker());
  try {
    s.SetLength(-1);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(paramErr, e.error());
  }
  s.Close();
  EXPECT_EQ((Bytes{1, 2, 3, 0, 0}), ReadFile("len"));
}

// Each value has a fixed form: a std::string is a four-byte count and its characters, a C string
// its characters and a closing zero without a count, a double eight bytes. That makes 4 + 2 + 6 +
// 3 + 8 = 23 bytes. The stream's order turns numbers and counts round but leaves characters alone.
TEST_F(FileStreamTest, TypedFormsOnDiskInBothByteOrders) {
  struct Case {
    LStream::Endian order;
    Bytes bytes;
  };
  const Case cases[] = {
      {LStream::kBigEndian,
       {0x00, 0x00, 0x01, 0x02, 0x12, 0x34, 0, 0, 0, 2, 'h', 'i', 'o', 'k', 0, 0x3F, 0xF0, 0, 0, 0,
        0, 0, 0}},
      {LStream::kLittleEndian,
       {0x02, 0x01, 0x00, 0x00, 0x34, 0x12, 2, 0, 0, 0, 'h', 'i', 'o', 'k', 0, 0, 0, 0, 0, 0, 0,
        0xF0, 0x3F}},
  };
  for (const Case& c : cases) {
    {
      // Both rounds use the same file name; Create empties the file, so no bytes of the big-endian
      // round remain in the second.
      LFileStream s(Spec("typed"), c.order);
      s.Create();
      s << SInt32(258) << SInt16(0x1234) << std::string("hi") << "ok" << 1.0;
    }  // the destructor closes the file
    EXPECT_EQ(c.bytes, ReadFile("typed"));

    LFileStream in(Spec("typed"), c.order);
    in.Open(0);
    SInt32 l = 0;
    SInt16 sh = 0;
    std::string str;
    // The C string has no count in front, so it is read back as single characters. zero starts at
    // 1 to show that the closing zero was really read.
    char o = 0, k = 0, zero = 1;
    double d = 0;
    in >> l >> sh >> str >> o >> k >> zero >> d;
    EXPECT_EQ(258, l);
    EXPECT_EQ(0x1234, sh);
    EXPECT_EQ("hi", str);
    EXPECT_EQ('o', o);
    EXPECT_EQ('k', k);
    EXPECT_EQ(0, zero);
    EXPECT_EQ(1.0, d);
    EXPECT_TRUE(in.AtEnd());
  }
}

// The first four bytes are a count of 0x7FFFFFFF with only three bytes behind it. The count must
// be held against what is left in the file before memory is taken for it, or a damaged file could
// ask for two gigabytes.
TEST_F(FileStreamTest, CorruptCountsInAFileAreRefusedBeforeAllocation) {
  WriteFile("corrupt", {0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
  LFileStream s(Spec("corrupt"), LStream::kBigEndian);
  s.Open(0);
  std::string str;
  EXPECT_THROW(s >> str, LStream::ReadDataException);
  s.SetMarker(0, LStream::kFromStart);
  std::wstring wide;
  EXPECT_THROW(s >> wide, LStream::ReadDataException);
  s.SetMarker(0, LStream::kFromStart);
  Handle h = nullptr;
  // Taken just before the read, so that an unchanged number afterwards proves no Handle was
  // allocated, not even one freed again on failure.
  const SInt64 allocations = tbtest::AllocationCount();
  try {
    s >> h;
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(0x7FFFFFFF, e.GetBytesRequested());
    EXPECT_EQ(3, e.GetBytesAvailable());
  }
  EXPECT_EQ(allocations, tbtest::AllocationCount());
  EXPECT_EQ(nullptr, h);
}

// A record keeps its own byte order inside a file of another order. The header is written in the
// file's big-endian order, while the 13 bytes of content (4 for the number, 4 for the count, 5 for
// "layer") stay little-endian.
TEST_F(FileStreamTest, HandleStreamRecordsThroughAFile) {
  LHandleStream record(LStream::kLittleEndian);
  record << SInt32(42) << std::string("layer");
  {
    LFileStream out(Spec("records"), LStream::kBigEndian);
    out.Create();
    out << record;
    // The byte stream copies the rest of a file raw.
    out.SetMarker(0, LStream::kFromStart);
    LByteStream raw;
    out >> raw;
    // The raw copy began at marker 0, so it holds the whole file, header included, and takes the
    // file's order rather than the record's.
    EXPECT_EQ(out.GetLength(), raw.GetLength());
    EXPECT_EQ(LStream::kBigEndian, raw.GetEndian());
  }
  const Bytes disk = ReadFile("records");
  ASSERT_EQ(12u + 13u, disk.size());
  // Three big-endian SInt32 values make up the 12-byte header; the last is the length of the
  // content, 13.
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 13}), Bytes(disk.begin(), disk.begin() + 12));

  LFileStream in(Spec("records"), LStream::kBigEndian);
  in.Open(0);
  // Built with the opposite order on purpose: reading the record must switch it to little-endian,
  // or 42 and the string's count would come out reversed.
  LHandleStream back(LStream::kBigEndian);
  in >> back;
  EXPECT_EQ(LStream::kLittleEndian, back.GetEndian());
  SInt32 v = 0;
  std::string name;
  back >> v >> name;
  EXPECT_EQ(42, v);
  EXPECT_EQ("layer", name);
}

// Setting a specifier for the same file leaves the stream open; one for a different file closes it
// without opening the new one.
TEST_F(FileStreamTest, SetSpecifierKeepsAnEqualFileOpenAndClosesForAnother) {
  WriteFile("One", {1});
  WriteFile("two", {2});
  LFileStream s(Spec("One"), LStream::kBigEndian);
  s.Open(0);
  s.SetSpecifier(Spec("One"));
  EXPECT_TRUE(s.IsOpen());
  // name is a Pascal string whose byte 0 holds the length, so index 1 is the first letter.
  FSSpec upper = Spec("One");
  upper.name[1] = 'o';  // names are compared without case
  s.SetSpecifier(upper);
  EXPECT_TRUE(s.IsOpen());

  // Remembered before the change, because afterwards the stream no longer knows it and the test
  // could not ask whether it was closed.
  const SInt16 reference = s.GetSysFileReference();
  s.SetSpecifier(Spec("two"));
  EXPECT_FALSE(s.IsOpen());
  // The old reference was closed.
  SInt32 position;
  EXPECT_EQ(rfNumErr, GetFPos(reference, &position));
  CFileSpec current;
  s.GetSpecifier(current);
  // Four bytes are compared: the length byte 3 and the letters of "two".
  EXPECT_EQ(0, memcmp(static_cast<const FSSpec&>(current).name, "\x03two", 4));
  EXPECT_EQ("Test Disk:two", current.GetFullPath());
  s.Open(0);
  UInt8 b = 0;
  s >> b;
  EXPECT_EQ(2, b);
}

// Passing a reference hands over ownership. The stream uses the already open file without calling
// Open and closes it in its destructor, so the caller must not close it as well.
TEST_F(FileStreamTest, SetSpecifierWithAnOpenReferenceAdoptsIt) {
  WriteFile("adopt", {7, 8});
  const FSSpec spec = Spec("adopt");
  SInt16 reference = 0;
  ASSERT_EQ(noErr, FSpOpenDF(&spec, fsRdPerm, &reference));
  {
    LFileStream s(spec, LStream::kBigEndian);
    s.SetSpecifier(spec, reference);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(reference, s.GetSysFileReference());
    UInt8 b = 0;
    s.SetMarker(1, LStream::kFromStart);
    s >> b;
    EXPECT_EQ(8, b);
  }  // closed as the stream's own
  SInt32 position;
  EXPECT_EQ(rfNumErr, GetFPos(reference, &position));
}

// Delete works on an open stream, closing it before the file goes. A second Delete finds no file,
// and fnfErr is a listed code, so its sentence replaces the text.
TEST_F(FileStreamTest, DeleteClosesAndRemovesTheFile) {
  LFileStream s(Spec("temp"), LStream::kBigEndian);
  s.Create();
  s << SInt32(1);
  s.Delete();
  EXPECT_FALSE(s.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(Posix("temp")));
  try {
    s.Delete();
    FAIL() << "no exception";
  } catch (const LFileStream::Exception& e) {
    EXPECT_EQ(fnfErr, e.error());
    EXPECT_STREQ("File not found", e.what());
  }
}

TEST_F(FileStreamTest, DestructorClosesTheFile) {
  WriteFile("busy", {1});
  // Declared outside the block so that it outlives the stream and can be tested after the
  // destructor has run.
  SInt16 reference;
  {
    LFileStream s(Spec("busy"), LStream::kBigEndian);
    s.Open(1);
    reference = s.GetSysFileReference();
  }
  SInt32 position;
  EXPECT_EQ(rfNumErr, GetFPos(reference, &position));
  LFileStream again(Spec("busy"), LStream::kBigEndian);
  // A write reference left open would make this fail with -49, as a second writer does.
  again.Open(1);  // no other writer remains
  EXPECT_TRUE(again.IsOpen());
}

}  // namespace

}  // namespace filestream_test
