// Copying files with both forks, touching folders and launching
// applications and documents, over a temporary folder.  File contents and
// dates are checked through the POSIX side, independently of the File
// Manager stand-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dialogs/FileUtils.h"
#include "toolbox/Processes.h"
#include "toolbox/testing.h"
#include "toolbox/testing_files.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a temporary folder of its own, and the Toolbox state and the list of launches
// are cleared before and after it. Names are given relative to that folder. File makes a file and
// answers its spec, Spec names an item that need not exist, and Read fetches the bytes to compare.
class FileLaunchTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ClearLaunches();
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kvfl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not report failures by throwing, so clean-up cannot
    // turn into a test failure.
    fs::remove_all(mDir, ec);
    tbtest::ClearLaunches();
    tbtest::Reset();
  }
  FSSpec File(const std::string& rel, const std::string& bytes, OSType type, OSType creator) {
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/" + rel, &spec);
    // FSpCreate takes the creator before the type, the reverse of this helper. It must come before
    // the stream: it makes the file with its type and creator, and the stream then fills in the
    // data.
    EXPECT_EQ(FSpCreate(&spec, creator, type, 0), noErr);
    std::ofstream(mDir + "/" + rel, std::ios::binary) << bytes;
    return spec;
  }
  FSSpec Spec(const std::string& rel) {
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/" + rel, &spec);
    return spec;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(mDir + "/" + rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string mDir;
};

TEST_F(FileLaunchTest, CopyFileCopiesBothForksAndFinderInformation) {
  // Exactly one buffer's worth of bytes, and a short file.
  std::string big(65536, '\0');
  // The pattern runs through all 256 byte values before it repeats (3, 10, 17 and so on, with 255
  // followed by 6), so lost, shifted or zeroed bytes show up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7 + 3) & 0xFF);
  const FSSpec source = File("big.dat", big, 'BINA', 'KVLN');
  FSSpec target = Spec("copy.dat");
  ASSERT_EQ(CopyFile(&source, &target), noErr);
  EXPECT_EQ(Read("copy.dat"), big);
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&target, &info), noErr);
  EXPECT_EQ(info.fdType, OSType('BINA'));
  EXPECT_EQ(info.fdCreator, OSType('KVLN'));
  // Its resource fork opens, empty as every fork here.
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenRF(&target, fsRdPerm, &ref), noErr);
  // Starts at a value that no fork can have, so the 0 below must come from GetEOF.
  SInt32 length = -1;
  EXPECT_EQ(GetEOF(ref, &length), noErr);
  EXPECT_EQ(length, 0);
  FSClose(ref);

  const FSSpec small = File("small.txt", "abc", 'TEXT', 'ttxt');
  FSSpec smallCopy = Spec("small copy.txt");
  ASSERT_EQ(CopyFile(&small, &smallCopy), noErr);
  EXPECT_EQ(Read("small copy.txt"), "abc");
  // Onto itself: nothing happens.
  EXPECT_EQ(CopyFile(&small, &small), noErr);
  // Opening the target for writing first would have emptied the source, as both are the same file.
  EXPECT_EQ(Read("small.txt"), "abc");
}

TEST_F(FileLaunchTest, TouchFolderSetsItsDateToNow) {
  fs::create_directory(mDir + "/sub");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(mDir + "/sub", old);
  FSSpec contents = Spec("sub");
  // Turns the spec from one that names the folder into one for its contents, with the folder's own
  // id in parID. TouchFolder works from that id.
  ASSERT_EQ(DescendFolder(&contents, false), noErr);
  ASSERT_EQ(TouchFolder(contents), noErr);
  const auto after = fs::last_write_time(mDir + "/sub");
  // The date only has to lie within about the last day, so coarse time stamps or a slow run do not
  // matter.
  EXPECT_GT(after, old + std::chrono::hours(24 * 399));
  // A folder that is not there.
  FSSpec gone = contents;
  gone.parID = 0x7FFFFFF0;
  EXPECT_NE(TouchFolder(gone), noErr);
}

TEST_F(FileLaunchTest, AnApplicationIsLaunched) {
  FSSpec app = File("Viewer", "", 'APPL', 'KVAP');
  ASSERT_EQ(LaunchFSSpec(&app), noErr);
  ASSERT_EQ(tbtest::Launches().size(), 1u);
  const tbtest::LaunchRecord& launch = tbtest::Launches()[0];
  EXPECT_EQ(launch.application, mDir + "/Viewer");
  EXPECT_EQ(launch.controlFlags, 0x4800);
  EXPECT_FALSE(launch.hasParameters);
}

TEST_F(FileLaunchTest, ADocumentOpensWithItsCreatorsApplication) {
  const FSSpec app = File("Viewer", "", 'APPL', 'KVAP');
  // Creators are looked up among the registered applications. Without this entry the document
  // below would have nothing to open it.
  tbtest::AddDesktopApplication(app, 'KVAP');
  FSSpec doc = File("picture.tif", "II*", 'TIFF', 'KVAP');
  ASSERT_EQ(LaunchFSSpec(&doc), noErr);
  ASSERT_EQ(tbtest::Launches().size(), 1u);
  const tbtest::LaunchRecord& launch = tbtest::Launches()[0];
  // The application is what gets launched. The document travels in the launch parameters, as an
  // open documents event.
  EXPECT_EQ(launch.application, mDir + "/Viewer");
  EXPECT_TRUE(launch.hasParameters);
  EXPECT_EQ(launch.eventClass, AEEventClass('aevt'));
  EXPECT_EQ(launch.eventID, AEEventID('odoc'));
}

TEST_F(FileLaunchTest, ADocumentWithoutApplicationOrFileIsNotFound) {
  // No application is registered for this creator, so an existing document answers the same error
  // as a missing file.
  FSSpec doc = File("orphan.dat", "x", 'BINA', 'NONE');
  EXPECT_EQ(LaunchFSSpec(&doc), fnfErr);
  FSSpec missing = Spec("missing.dat");
  EXPECT_EQ(LaunchFSSpec(&missing), fnfErr);
  EXPECT_EQ(LaunchFSSpec(nullptr), paramErr);
  EXPECT_TRUE(tbtest::Launches().empty());
}

}  // namespace
