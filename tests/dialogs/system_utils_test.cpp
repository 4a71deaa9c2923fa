// Feature flags, the index quicksort, pinning, processes, the clipboard and
// the data-fork helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdlib.h>
#include <vector>

#include "dialogs/SystemUtils.h"
#include "toolbox/Events.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"
#include "toolbox/Scrap.h"
#include "toolbox/testing.h"

namespace {

// The elements the sort works on, and what it did to them.
std::vector<int> gValues;
// The tests zero these before a run they count; neither comparator resets them.
int gLessCalls = 0;
int gSwapCalls = 0;
// The sort passes indexes, not values, so both callbacks look the elements up in gValues, which
// has to be filled before each call.
bool Less(SInt32 i, SInt32 j) {
  ++gLessCalls;
  return gValues[size_t(i)] < gValues[size_t(j)];
}
void Swap(SInt32 i, SInt32 j) {
  ++gSwapCalls;
  std::swap(gValues[size_t(i)], gValues[size_t(j)]);
}

// The fixed seed repeats the same data on every run. A spread of 3 makes many duplicates, while
// 1000000 makes nearly all values differ. Two elements of -1 stand on each side of the range; the
// random values are never negative, so a stray write shows. For n = 2 the vector has 6 elements
// and only indexes 2 and 3 are sorted.
TEST(QuickSort, SortsRangesOfEverySize) {
  std::mt19937 random(3);
  for (int n : {2, 3, 15, 16, 17, 40, 500}) {
    for (int spread : {3, 1000000}) {
      gValues.assign(size_t(n) + 4, -1);
      for (int i = 2; i < n + 2; ++i) gValues[size_t(i)] = int(random() % unsigned(spread));
      std::vector<int> expected = gValues;
      std::sort(expected.begin() + 2, expected.begin() + 2 + n);
      // Both bounds are inclusive, hence n + 1 here, where std::sort above takes the end as 2 + n.
      QuickSort(2, n + 1, Less, Swap);
      EXPECT_EQ(gValues, expected) << n;  // outside the range untouched
    }
  }
}

TEST(QuickSort, EmptyRangesAndEqualElements) {
  gValues = {3, 1, 2};
  gLessCalls = gSwapCalls = 0;
  // First one element, then a last index below the first: neither may call back even once.
  QuickSort(1, 1, Less, Swap);
  QuickSort(2, 0, Less, Swap);
  EXPECT_EQ(gLessCalls, 0);
  EXPECT_EQ(gSwapCalls, 0);
  gValues.assign(300, 7);
  QuickSort(0, 299, Less, Swap);
  EXPECT_EQ(gValues, std::vector<int>(300, 7));
  // 15 elements: selection only, so already sorted ones are never swapped.
  gValues.resize(15);
  for (int i = 0; i < 15; ++i) gValues[size_t(i)] = i;
  // Cleared again because the run over 300 equal elements may have swapped.
  gSwapCalls = 0;
  QuickSort(0, 14, Less, Swap);
  EXPECT_EQ(gSwapCalls, 0);
}

// The result tells whether the value had to be changed. Both limits are allowed values: 10 stays
// as it is, while 11 becomes 10 and -1 becomes 0.
TEST(SystemUtils, PinValue) {
  short v = 10;
  EXPECT_FALSE(PinValue(0, &v, 10));
  EXPECT_EQ(v, 10);
  v = 11;
  EXPECT_TRUE(PinValue(0, &v, 10));
  EXPECT_EQ(v, 10);
  v = -1;
  EXPECT_TRUE(PinValue(0, &v, 10));
  EXPECT_EQ(v, 0);
}

TEST(SystemUtils, FeatureFlagsAndAppearance) {
  tbtest::Reset();
  tbtest::SetGestaltAnswer('sysv', 0x1049);
  tbtest::SetGestaltError('qdgx', -5551);
  // Cleared first, so the check below holds whether a failed query resets the flag or leaves it
  // alone.
  gHasQuickDrawGX = false;
  StandardGestaltInit();
  EXPECT_TRUE(gHasSystem7);
  EXPECT_FALSE(gHasQuickDrawGX);
  tbtest::SetGestaltAnswer('sysv', 0x0607);
  tbtest::SetGestaltAnswer('qdgx', 1);
  StandardGestaltInit();
  EXPECT_FALSE(gHasSystem7);
  EXPECT_TRUE(gHasQuickDrawGX);

  // Both start true, so the false expected for the first must have been written by the call.
  bool present = true, compatible = true;
  // The answer is a set of bits: bit 0 says present, bit 1 compatible. 2 sets only the second, 3
  // sets both.
  tbtest::SetGestaltAnswer('appr', 2);
  tbtest::SetGestaltAnswer('apvr', 0x0110);
  TestForAppearanceManager(present, compatible);
  EXPECT_FALSE(present);
  EXPECT_TRUE(compatible);
  // The version counts only while the present bit is set, so 0x0110 is not reported yet.
  EXPECT_EQ(GetAppearanceMgrVersion(), 0);
  tbtest::SetGestaltAnswer('appr', 3);
  EXPECT_EQ(GetAppearanceMgrVersion(), 0x0110);
  tbtest::SetGestaltError('apvr', -5551);
  EXPECT_EQ(GetAppearanceMgrVersion(), 0);
  tbtest::SetGestaltError('appr', -5551);
  TestForAppearanceManager(present, compatible);
  EXPECT_FALSE(present);
  EXPECT_FALSE(compatible);
  tbtest::Reset();
}

TEST(SystemUtils, FontsAndCheckMark) {
  // Neither -1 is a value expected below, so both outputs have to be written.
  short family = -1, size = -1;
  GetSystemFont(&family, &size);
  EXPECT_EQ(family, 0);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(GetApplicationFontID(), 3);
  EXPECT_EQ(GetApplicationFontSize(), 12);
  EXPECT_EQ(GetApplicationSmallFontSize(), 10);
  EXPECT_EQ(GetSystemFontID(), 0);
  EXPECT_EQ(GetSystemFontSize(), 12);
  // The application font is font 3: its own check mark.
  EXPECT_EQ(UInt8(GetApplicationCheckMark()), 0xC3);
}

TEST(SystemUtils, ProcessesSleepAndEvents) {
  tbtest::Reset();
  tbtest::SetProcessSignature('KVLN');
  ProcessSerialNumber psn{};
  EXPECT_EQ(FindProcess('XXXX', 'YYYY', &psn), procNotFound);
  tbtest::SetTicks(100);
  // A tick is a sixtieth of a second: 100 + 2 * 60 = 220.
  sleep(short(2));
  EXPECT_EQ(TickCount(), 220u);
  tbtest::ScriptKey('a', 0);
  EXPECT_TRUE(WaitForSomething(keyDownMask));
  EventRecord e;
  // The wait took the key press out of the queue, so none is left to find.
  EXPECT_FALSE(EventAvail(keyDownMask, &e));
  tbtest::Reset();
  tbtest::UseRealClock();
}

TEST(SystemUtils, ClipboardGetsTheBytes) {
  tbtest::Reset();
  Handle h = NewHandle(5);
  std::memcpy(*h, "hello", 5);
  EXPECT_EQ(SaveToClipboard(h, 'TEXT'), noErr);
  EXPECT_FALSE(HGetState(h) & 0x80);  // unlocked again
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetScrapByName(kScrapClipboardScrap, kScrapGetNamedScrap, &scrap), noErr);
  Size size = 0;
  ASSERT_EQ(GetScrapFlavorSize(scrap, 'TEXT', &size), noErr);
  // Fatal on a mismatch, because the buffer below holds exactly five bytes.
  ASSERT_EQ(size, 5);
  char bytes[5];
  ASSERT_EQ(GetScrapFlavorData(scrap, 'TEXT', &size, bytes), noErr);
  EXPECT_EQ(std::string(bytes, 5), "hello");
  // The handle still belongs to the caller after the copy to the clipboard.
  DisposeHandle(h);
}

class DataForkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/kvfork-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
  }
  void TearDown() override {
    // With an error code remove_all reports a failure here instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string mDir;
};

TEST_F(DataForkTest, ResourceBytesReplaceTheWholeFork) {
  FSSpec rsrc, target;
  // fnfErr is the expected answer for a new file: the spec is filled in all the same and serves to
  // create it.
  ASSERT_EQ(tbfiles::PathToSpec(mDir + "/Res.rsrc", &rsrc), fnfErr);
  FSpCreateResFile(&rsrc, 'KVLN', 'rsrc', 0);
  // Noted before the open, which makes the opened file the current one.
  const SInt16 before = CurResFile();
  const SInt16 file = FSpOpenResFile(&rsrc, fsRdWrPerm);
  ASSERT_GT(file, 0);
  Handle data = NewHandle(4);
  std::memcpy(*data, "WXYZ", 4);
  const unsigned char noName[] = {0};
  // AddResource adds to the current file, so it comes before the switch back. The handle then
  // belongs to the resource file and is not disposed of here.
  AddResource(data, 'DATA', 128, noName);
  UpdateResFile(file);
  // With another file current, the call below has to find the resource through its file argument,
  // and must leave this one current.
  UseResFile(before);

  ASSERT_EQ(tbfiles::PathToSpec(mDir + "/Target", &target), fnfErr);
  ASSERT_EQ(FSpCreate(&target, 'KVLN', 'BINA', 0), noErr);
  SInt16 fork = 0;
  ASSERT_EQ(FSpOpenDF(&target, fsRdWrPerm, &fork), noErr);
  // Ten bytes, longer than the four of the resource, so that a write without truncation would
  // leave a tail.
  SInt32 count = 10;
  ASSERT_EQ(FSWrite(fork, &count, "0123456789"), noErr);
  FSClose(fork);

  EXPECT_EQ(ResourceToDataFork('DATA', file, 128, target), noErr);
  EXPECT_EQ(CurResFile(), before);
  ASSERT_EQ(FSpOpenDF(&target, fsRdPerm, &fork), noErr);
  SInt32 eof = 0;
  GetEOF(fork, &eof);
  EXPECT_EQ(eof, 4);  // the old tail is gone
  char read[4];
  count = 4;
  FSRead(fork, &count, read);
  EXPECT_EQ(std::string(read, 4), "WXYZ");
  FSClose(fork);
  // A resource that is not there: its error, and the fork is not touched.
  EXPECT_NE(ResourceToDataFork('DATA', file, 129, target), noErr);
  EXPECT_EQ(ClearDataFork(target), noErr);
  ASSERT_EQ(FSpOpenDF(&target, fsRdPerm, &fork), noErr);
  GetEOF(fork, &eof);
  EXPECT_EQ(eof, 0);
  FSClose(fork);
  CloseResFile(file);
  FSSpec missing;
  tbfiles::PathToSpec(mDir + "/Missing", &missing);
  EXPECT_EQ(ClearDataFork(missing), fnfErr);
}

}  // namespace
