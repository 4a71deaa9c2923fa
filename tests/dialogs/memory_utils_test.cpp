// Memory blocks, handles and version records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>

#include "dialogs/MemoryUtils.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace memory_utils_test {

namespace {

// Checks block fills, flips and compares byte by byte, handle copies and disposal by content and
// live handle count, and version records as text, packed bytes and 'vers' resources. The handle
// tests reset the toolbox before and after each test, since its failure switches and memory
// figures are shared state. Packed bytes go through ParseVers into a VersRec; GetVers and SetVers
// do the same work on a temporary resource file, which has to be the current one. Pascal strings
// are compared as std::string, with the length taken from byte 0.
std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST(MemoryBlocks, FillClearFlipCompare) {
  alignas(4) UInt8 buffer[48];
  // The buffer is 4-aligned, so the offsets try each alignment within a word, and the counts cover
  // nothing, less than a word, one word and odd remainders. The furthest write, offset 3 and count
  // 40, ends at byte 42 and leaves bytes 43 to 47 to show an overrun.
  for (SInt32 offset : {0, 1, 2, 3}) {
    for (SInt32 count : {0, 1, 3, 4, 7, 33, 40}) {
      std::memset(buffer, 0xEE, sizeof buffer);
      BlockFill(buffer + offset, 0x5A, count);
      for (SInt32 i = 0; i < 48; ++i)
        ASSERT_EQ(buffer[i], i >= offset && i < offset + count ? 0x5A : 0xEE) << offset << " " << count << " " << i;
      // A flip complements each bit, so 0x5A becomes 0xA5 and a second flip brings it back.
      BlockFlip(buffer + offset, count);
      for (SInt32 i = offset; i < offset + count; ++i) ASSERT_EQ(buffer[i], 0xA5);
      BlockFlip(buffer + offset, count);
      for (SInt32 i = offset; i < offset + count; ++i) ASSERT_EQ(buffer[i], 0x5A);
      BlockClear(buffer + offset, count);
      for (SInt32 i = 0; i < 48; ++i)
        ASSERT_EQ(buffer[i], i >= offset && i < offset + count ? 0 : 0xEE);
    }
  }
  UInt8 a[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  UInt8 b[11];
  std::memcpy(b, a, 11);
  EXPECT_TRUE(BlockCompare(a, b, 11));
  // One bit differs at index i, so comparing 11 bytes fails while comparing i bytes stops just
  // before it. At i = 0 nothing is compared, which counts as equal.
  for (int i = 0; i < 11; ++i) {
    b[i] ^= 1;
    EXPECT_FALSE(BlockCompare(a, b, 11)) << i;
    EXPECT_TRUE(BlockCompare(a, b, i));  // up to the difference
    b[i] ^= 1;
  }
}

class HandleUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
  // Makes a handle holding exactly the string's bytes, with no terminator. The caller has to
  // dispose of it.
  static Handle Bytes(const std::string& s) {
    Handle h = NewHandle(SInt32(s.size()));
    if (!s.empty()) std::memcpy(*h, s.data(), s.size());
    return h;
  }
};

TEST_F(HandleUtilsTest, CopiesAndAppends) {
  Handle src = Bytes("abcdef");
  Handle dst = Bytes("x");
  // Locked beforehand so that a copy which merely unlocked the source when done would be noticed.
  HLock(src);
  yorm_HandToXHand(src, dst);
  EXPECT_EQ(std::string(*dst, size_t(GetHandleSize(dst))), "abcdef");
  EXPECT_TRUE(HGetState(src) & kHandleLockedMask);  // the state put back
  HUnlock(src);
  // The third argument caps the bytes copied, and the target shrinks from 6 bytes to 3 to fit.
  EXPECT_EQ(yorm_HandToXHand(src, dst, 3), noErr);
  EXPECT_EQ(std::string(*dst, size_t(GetHandleSize(dst))), "abc");
  EXPECT_EQ(yorm_HandToXHand(src, dst, 99), noErr);  // no more than the source holds
  EXPECT_EQ(GetHandleSize(dst), 6);
  EXPECT_FALSE(HGetState(src) & kHandleLockedMask);
  EXPECT_EQ(SafeHandAndHand(src, dst), noErr);
  EXPECT_EQ(std::string(*dst, size_t(GetHandleSize(dst))), "abcdefabcdef");
  DisposeHandle(src);
  DisposeHandle(dst);
}

TEST_F(HandleUtilsTest, EqualHandles) {
  Handle empty = NewHandle(0);
  Handle a = Bytes("abc"), b = Bytes("abc"), c = Bytes("abd"), d = Bytes("ab");
  EXPECT_TRUE(EqualHandle(nullptr, nullptr));
  // A null handle and a handle of size 0 count as equal; null against real content does not.
  EXPECT_TRUE(EqualHandle(nullptr, empty));
  EXPECT_TRUE(EqualHandle(a, b));
  EXPECT_FALSE(EqualHandle(a, c));
  EXPECT_FALSE(EqualHandle(a, d));
  EXPECT_FALSE(EqualHandle(a, nullptr));
  for (Handle h : {empty, a, b, c, d}) DisposeHandle(h);
}

TEST_F(HandleUtilsTest, TemporaryMemoryAndDisposal) {
  Handle h = Bytes("payload");
  // Counted while the payload exists, so a move that makes a new handle must also free the old one
  // to keep this number.
  const SInt32 live = tbtest::LiveHandleCount();
  tbtest::FailTempAllocations(true);
  // When temporary memory cannot be had, the same handle comes back and remains usable.
  EXPECT_EQ(MoveHandleToTempMemory(h), h);
  tbtest::FailTempAllocations(false);
  Handle moved = MoveHandleToTempMemory(h);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::string(*moved, 7), "payload");
  EXPECT_EQ(tbtest::LiveHandleCount(), live);
  EXPECT_FALSE(IsResHandle(moved));
  EXPECT_FALSE(IsResHandle(nullptr));
  SmartDisposeHandle(moved);
  EXPECT_EQ(tbtest::LiveHandleCount(), live - 1);
  SmartDisposeHandle(nullptr);
  tbtest::SetFreeMem(12345);
  tbtest::SetMaxMem(6789);
  EXPECT_EQ(MemAvail(false), 12345);
  EXPECT_EQ(MemAvail(true), 6789);
}

TEST_F(HandleUtilsTest, RemoveMenuClearsTheReference) {
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x04 escape.
  MenuRef menu = NewMenu(300, reinterpret_cast<ConstStr255Param>("\x04" "Edit"));
  InsertMenu(menu, 0);
  ASSERT_NE(GetMenuHandle(300), nullptr);
  RemoveMenu(menu);
  EXPECT_EQ(menu, nullptr);
  EXPECT_EQ(GetMenuHandle(300), nullptr);
  RemoveMenu(menu);  // nothing for null
}

TEST(Versions, StringsOfVersions) {
  struct Case { NumVersion v; const char* text; };
  // The second byte holds the minor version in its high four bits and the bug fix in its low four:
  // 0x23 gives 2.3, and 0xF0 gives 15 with the zero bug fix left out. A final version shows no
  // stage or build, even with build 9.
  const Case cases[] = {{{1, 0x23, betaStage, 4}, "1.2.3b4"},
                        {{2, 0x00, finalStage, 0}, "2.0"},
                        {{3, 0x10, finalStage, 9}, "3.1"},
                        {{10, 0x05, developStage, 12}, "10.0.5d12"},
                        {{0, 0xF0, alphaStage, 0}, "0.15a0"}};
  for (const Case& c : cases) {
    VersRec r{};
    r.numericVersion = c.v;
    Str255 out;
    GetVersionString(&r, out);
    EXPECT_EQ(Text(out), c.text);
  }
}

TEST(Versions, ParseChecksEveryPart) {
  // Four version bytes, a two-byte country code with the high byte first, then two Pascal strings:
  // the short one fills bytes 6 to 9, the long one 10 to 14. Length 10 thus ends exactly after the
  // short version, 9 and 14 each lose a last letter, and 6 lacks even the first length byte.
  const UInt8 good[] = {1, 0x23, 0x60, 4, 0, 2, 3, '1', '.', '2', 4, 'l', 'o', 'n', 'g'};
  VersRec r;
  ASSERT_TRUE(ParseVers(good, sizeof good, &r));
  EXPECT_EQ(r.numericVersion.minorAndBugRev, 0x23);
  EXPECT_EQ(r.countryCode, 2);
  EXPECT_EQ(Text(r.shortVersion), "1.2");
  EXPECT_EQ(Text(r.reserved), "long");
  EXPECT_TRUE(ParseVers(good, 10, &r));  // no long version
  EXPECT_EQ(r.reserved[0], 0);
  EXPECT_FALSE(ParseVers(good, 9, &r));   // short version cut
  EXPECT_FALSE(ParseVers(good, 14, &r));  // long version cut
  EXPECT_FALSE(ParseVers(good, 6, &r));
}

class VersFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvvers-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/V.rsrc", &spec);
    FSpCreateResFile(&spec, 'KVLN', 'rsrc', 0);
    // Read before opening, because FSpOpenResFile makes the new file current; TearDown puts this
    // one back.
    mBefore = CurResFile();
    mFile = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_GT(mFile, 0);
  }
  void TearDown() override {
    CloseResFile(mFile);
    UseResFile(mBefore);
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string mDir;
  SInt16 mBefore = 0, mFile = 0;
};

TEST_F(VersFileTest, ReadWriteAndMissing) {
  const UInt8 bytes[] = {1, 0x23, 0x60, 4, 0, 0, 3, '1', '.', '2', 0};
  Handle h = NewHandle(sizeof bytes);
  std::memcpy(*h, bytes, sizeof bytes);
  const unsigned char noName[] = {0};
  // From here the resource file owns the handle, so the test must not dispose of it.
  AddResource(h, 'vers', 1, noName);
  VersRec r;
  ASSERT_EQ(GetVers(1, &r), noErr);
  EXPECT_EQ(Text(r.shortVersion), "1.2");
  EXPECT_EQ(GetVers(2, &r), resNotFound);
  // SetVers replaces an existing record and does not add a missing one.
  EXPECT_EQ(SetVers(2, &r), resNotFound);
  r.numericVersion.majorRev = 7;
  // Six bytes: the length and five letters. The packed record grows from 11 bytes to 16, so the
  // write has to resize it.
  std::memcpy(r.reserved, "\x05" "seven", 6);
  EXPECT_EQ(SetVers(1, &r), noErr);
  VersRec again;
  ASSERT_EQ(GetVers(1, &again), noErr);
  EXPECT_EQ(again.numericVersion.majorRev, 7);
  EXPECT_EQ(Text(again.reserved), "seven");
  // Cut short: read as no record.
  Handle cut = NewHandle(8);
  // The short version claims 9 characters but only one follows.
  std::memcpy(*cut, "\x01\x00\x80\x00\x00\x00\x09x", 8);
  AddResource(cut, 'vers', 3, noName);
  EXPECT_EQ(GetVers(3, &r), resNotFound);
}

TEST(Printer, NoClassicDriverAnswersTheFailingStep) {
  tbtest::Reset();
  FSSpec driver{};
  Str255 name;
  // A length other than 0 beforehand shows that the failing call empties the name.
  name[0] = 9;
  EXPECT_EQ(GetCurrentPrinter(&driver, name, nullptr, nullptr), fnfErr);
  EXPECT_EQ(name[0], 0);
}

}  // namespace

}  // namespace memory_utils_test
