// Resource file helpers over two resource files made for each test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>

#include "DialogFixture.h"
#include "dialogs/ResourceFileUtils.h"
#include "dialogs/StringUtils.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

using dlgtest::PStr;
using dlgtest::Text;

// Gives each test two empty resource files in a fresh temporary directory, with src as the current
// file. Tests rely on that starting point when they check that a helper has put the current file
// back.
class ResourceFileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvresfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
    // Taken before either file is opened, because opening a resource file makes it the current
    // one; TearDown returns to this value.
    mBefore = CurResFile();
    src = Open("Source.rsrc");
    dst = Open("Destination.rsrc");
    UseResFile(src);
  }
  void TearDown() override {
    // Both files are closed before their directory is removed. The error_code form of remove_all
    // reports a failure through ec, so cleaning up does not throw.
    CloseResFile(src);
    CloseResFile(dst);
    UseResFile(mBefore);
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
    tbtest::Reset();
  }
  SInt16 Open(const char* name) {
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/" + name, &spec);
    FSpCreateResFile(&spec, 'KVLN', 'rsrc', 0);
    const SInt16 f = FSpOpenResFile(&spec, fsRdWrPerm);
    EXPECT_GT(f, 0);
    return f;
  }
  // Adds (type, id, name) holding `bytes` to `file`.
  void Add(SInt16 file, OSType type, short id, const char* name, const std::string& bytes,
           ResAttributes attrs = 0) {
    // AddResource puts the handle into the current file, so `file` is made current for the call
    // and the earlier one restored afterwards. From then on the handle belongs to the resource
    // map, which is why it is not disposed here.
    const SInt16 current = CurResFile();
    UseResFile(file);
    Handle h = NewHandle(SInt32(bytes.size()));
    memcpy(*h, bytes.data(), bytes.size());
    AddResource(h, type, id, PStr(name));
    if (attrs) SetResAttrs(h, attrs);
    WriteResource(h);
    UseResFile(current);
  }
  std::string Bytes(SInt16 file, OSType type, short id) {
    const SInt16 current = CurResFile();
    UseResFile(file);
    Handle h = Get1Resource(type, id);
    std::string out = h ? std::string(*h, size_t(GetHandleSize(h))) : "<none>";
    UseResFile(current);
    return out;
  }
  std::string mDir;
  SInt16 mBefore = 0, src = 0, dst = 0;
};

TEST_F(ResourceFileUtilsTest, CopyMoveAndReplace) {
  Add(src, 'DATA', 128, "first", "one", resPurgeable);
  Add(src, 'DATA', 129, "second", "two");
  Add(dst, 'DATA', 300, "old", "xx");
  EXPECT_EQ(CountAllResources(src), 2);
  // A null name selects the source by id 128; 300 is the id in the destination, already taken by
  // "old". The final true lets the copy replace it, and the count of 1 below shows that nothing
  // was left beside it.
  EXPECT_EQ(Copy1Resource('DATA', 'DATA', nullptr, 128, 300, src, dst, true), noErr);
  EXPECT_EQ(CurResFile(), src);
  EXPECT_EQ(Bytes(dst, 'DATA', 300), "one");
  Str255 name;
  EXPECT_TRUE(GetResourceName('DATA', 300, dst, name));
  EXPECT_EQ(Text(name), "first");
  UseResFile(dst);
  EXPECT_EQ(Count1Resources('DATA'), 1);
  EXPECT_EQ(GetResAttrs(Get1Resource('DATA', 300)) & resPurgeable, resPurgeable);
  UseResFile(src);
  EXPECT_EQ(Move1Resource('DATA', 'TEXT', 129, 5, src, dst, false), noErr);
  EXPECT_EQ(Bytes(dst, 'TEXT', 5), "two");
  EXPECT_EQ(Bytes(src, 'DATA', 129), "two");  // the source stays
  EXPECT_EQ(Copy1Resource('DATA', 'DATA', nullptr, 999, 1, src, dst, false), resNotFound);
  // With a name given, the resource is found by that name: id 0 matches nothing in src, yet the
  // bytes of 129 arrive under id 7.
  EXPECT_EQ(Copy1Resource('DATA', 'DATA', PStr("second"), 0, 7, src, dst, false), noErr);
  EXPECT_EQ(Bytes(dst, 'DATA', 7), "two");
}

TEST_F(ResourceFileUtilsTest, CopyAllAndConvert) {
  // A type with no resources counts as success, not as resNotFound.
  EXPECT_EQ(CopyResources('NONE', src, dst, false, false), noErr);
  EXPECT_EQ(CountAllResources(dst), 0);
  Add(src, 'DATA', 1, "a", "1");
  Add(src, 'DATA', 2, "b", "2");
  Add(src, 'DATA', 3, "c", "3");
  EXPECT_EQ(CopyResources('DATA', src, dst, false, false), noErr);
  EXPECT_EQ(Bytes(dst, 'DATA', 2), "2");
  EXPECT_EQ(ConvertAllResources('DATA', 'ATAD', src, dst, true), noErr);
  EXPECT_EQ(Bytes(dst, 'ATAD', 3), "3");
  // Three DATA copies and three ATAD conversions make 6; deleting all DATA leaves 3, and deleting
  // one ATAD leaves 2.
  EXPECT_EQ(CountAllResources(dst), 6);
  EXPECT_EQ(DeleteAllResources('DATA', dst), noErr);
  EXPECT_EQ(CountAllResources(dst), 3);
  EXPECT_EQ(Delete1Resource('ATAD', 1, dst), noErr);
  EXPECT_EQ(Delete1Resource('ATAD', 1, dst), resNotFound);
  EXPECT_EQ(CountAllResources(dst), 2);
  EXPECT_EQ(CurResFile(), src);
}

TEST_F(ResourceFileUtilsTest, IdsNamesAndLists) {
  Add(src, 'DATA', 128, "a", "x");
  Add(src, 'DATA', 130, "b", "x");
  Add(src, 'DATA', 500, "c", "x");
  // The answer is one above the highest id used within the range, so the gap at 129 is passed
  // over; 500 lies outside the range and does not count.
  EXPECT_EQ(SequentialUnique1IDRange(src, 'DATA', 128, 200), 131);
  EXPECT_EQ(SequentialUnique1IDRange(src, 'DATA', 1000, 2000), 1000);
  // The highest of the range in use: the lowest free id, never past it.
  EXPECT_EQ(SequentialUnique1IDRange(src, 'DATA', 128, 130), 129);
  EXPECT_EQ(SequentialUnique1IDRange(src, 'DATA', 130, 130), 0);
  EXPECT_EQ(Unique1IDRange(src, 'DATA', 129, 129), 129);
  EXPECT_EQ(Unique1IDRange(src, 'DATA', 130, 130), 0);  // full
  // 129 and 131 are the free ids of this range, and the test accepts either, so it does not fix
  // how the id is picked.
  const short any = Unique1IDRange(src, 'DATA', 128, 131);
  EXPECT_TRUE(any == 129 || any == 131);
  EXPECT_TRUE(ResourceIDInUse(130, 'DATA', src));
  EXPECT_FALSE(ResourceIDInUse(131, 'DATA', src));
  EXPECT_EQ(ResourceNameInUse(PStr("b"), 'DATA', src), 130);
  EXPECT_EQ(ResourceNameInUse(PStr("zz"), 'DATA', src), 0);
  EXPECT_TRUE(SetResourceName('DATA', 130, src, PStr("renamed")));
  EXPECT_FALSE(SetResourceName('DATA', 131, src, PStr("x")));
  Str255 name;
  EXPECT_TRUE(GetResourceName('DATA', 130, src, name));
  EXPECT_EQ(Text(name), "renamed");
  EXPECT_EQ(SwitchResourceID('DATA', 500, 501, src), noErr);
  EXPECT_TRUE(ResourceIDInUse(501, 'DATA', src));
  Handle list = nullptr;
  short count = 0;
  // GetResourceNameList is given no file number, so src has to be current before the call.
  UseResFile(src);
  EXPECT_EQ(GetResourceNameList(&list, 'DATA', &count), noErr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ResourceNameSort(list, count), noErr);
  // The list is packed Pascal strings with no count in front. The literals are split because a and
  // c are hex digits and would otherwise be read as part of the \x01 escape.
  EXPECT_EQ(std::string(*list, size_t(GetHandleSize(list))), std::string("\x01" "a\x01" "c\x07renamed"));
  DisposeHandle(list);
  Handle made = CreateResource('ZERO', src, 9, 4);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Bytes(src, 'ZERO', 9), std::string(4, '\0'));
}

TEST_F(ResourceFileUtilsTest, StringListEntries) {
  UseResFile(src);
  EXPECT_EQ(SetIndString(PStr("two"), 400, 2), noErr);
  // Setting entry 2 of a list that does not exist creates it and fills entry 1 with an empty
  // string: a count word, a zero length, then 3 and "two". The explicit 7 is needed because the
  // literal contains zero bytes.
  EXPECT_EQ(Bytes(src, 'STR#', 400), std::string("\x00\x02\x00\x03two", 7));
  EXPECT_EQ(SetIndString(PStr("four"), 400, 4), noErr);
  EXPECT_EQ(CountIndString(short(400)), 4);
  Str255 entry;
  GetIndString(entry, 400, 3);
  EXPECT_EQ(entry[0], 0);
  GetIndString(entry, 400, 4);
  EXPECT_EQ(Text(entry), "four");
  // This form, which takes a resource id, overwrites the entry and keeps the count at 4; the form
  // that takes a Handle inserts instead.
  EXPECT_EQ(SetIndString(PStr("TWO!"), 400, 2), noErr);  // replaces
  GetIndString(entry, 400, 2);
  EXPECT_EQ(Text(entry), "TWO!");
  EXPECT_EQ(CountIndString(short(400)), 4);
}

}  // namespace
