// The set-up record, the module's copy of it, and the requests of the 125
// function groups and the 19 library tables, against a set-up record of the
// test's own that records every request.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HostTestSupport.h"
#include "host/QZCall.h"
#include "host/QZSetup.h"

namespace {

struct GroupCall {
  UInt32 tag;
  std::vector<SInt32> list;
  SInt32 count;
  QZFuncHandle* handle;
};
struct LibraryCall {
  UInt32 library;
  SInt32 version;
  SInt32 index;
  void* table;
  SInt32 size;
};

std::vector<GroupCall> gGroupCalls;
std::vector<LibraryCall> gLibraryCalls;
// Requests answered with gRefusal from this one on (by position, from 0).
size_t gRefuseGroupAt = SIZE_MAX;
size_t gRefuseLibraryAt = SIZE_MAX;
SInt32 gRefusal = -1;
// A table every granted group gets: slot k answers k.
QZHostProc gTable[512];
QZHostProc* gMaster = gTable;

// A procedure of the type of numstr's slot 33 (string to value) that
// answers K: the module calls the slot through that type.
template <int K, class Sig>
struct Answer;
template <int K, class R, class... A>
struct Answer<K, R(A...)> {
  static R Call(A...) { return R(K); }
};
template <int K>
const QZHostProc kStringToValueAnswering = reinterpret_cast<QZHostProc>(&Answer<K, qzslot::numstr33_str2val::Sig>::Call);

SInt32 RecordGroup(UInt32 tag, QZFuncHandle* handle, const SInt32* list, SInt32 count) {
  GroupCall call{tag, {}, count, handle};
  if (list != nullptr && count > 0) call.list.assign(list, list + count);
  gGroupCalls.push_back(call);
  if (gGroupCalls.size() - 1 >= gRefuseGroupAt) return gRefusal;
  *handle = &gMaster;
  return 0;
}

SInt32 RecordLibrary(UInt32 library, SInt32 version, SInt32 index, void* table, SInt32 size) {
  gLibraryCalls.push_back(LibraryCall{library, version, index, table, size});
  if (gLibraryCalls.size() - 1 >= gRefuseLibraryAt) return gRefusal;
  std::memset(table, 0, size_t(size));
  return 0;
}

class SetupRecord : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gGroupCalls.clear();
    gLibraryCalls.clear();
    gRefuseGroupAt = SIZE_MAX;
    gRefuseLibraryAt = SIZE_MAX;
    gRefusal = -1;
    gTable[10] = kStringToValueAnswering<10>;
    gTable[33] = kStringToValueAnswering<33>;
    std::memset(&record, 0, sizeof record);
    record.opcode = kQZCBSetup;
    record.requestgroup = RecordGroup;
    record.requestlibrary = RecordLibrary;
    qzsetupptr = &record;
  }
  void TearDown() override { qzsetupptr = nullptr; }

  hosttest::FakeServices services;  // empties every handle before and after
  qzsetuprec record;
};

TEST_F(SetupRecord, TheCopyIsKeptOnlyForTheModulesInterfaceVersion) {
  ASSERT_EQ(initsetuprecord(&record, 5, 182, 0x80B60000), 0);
  EXPECT_EQ(std::memcmp(&qzsetupvar, &record, sizeof record), 0);

  // A different version answers 0x5100040F and leaves the copy alone.
  qzsetuprec other = record;
  other.requestgroup = nullptr;
  for (auto [major, minor, version] : {std::tuple<SInt32, SInt32, UInt32>{4, 182, 0x80B60000},
                                       {5, 183, 0x80B60000},
                                       {5, 182, 0x80B70000}}) {
    EXPECT_EQ(initsetuprecord(&other, major, minor, version), 0x5100040F);
    EXPECT_EQ(qzsetupvar.requestgroup, &RecordGroup);
  }
}

TEST_F(SetupRecord, AllGroupsAreRequestedInTheirOrderWithTagsAndLists) {
  ASSERT_EQ(initsetuprecord(&record, 5, 182, 0x80B60000), 0);
  // Group requests go through the copy, not through the host's record.
  record.requestgroup = nullptr;
  ASSERT_EQ(RequestHostFunctionGroups(), 0);
  ASSERT_EQ(gGroupCalls.size(), 125u);

  SInt32 total = 0;
  std::map<UInt32, int> versions;
  for (int g = 0; g < kQZGroupCount; ++g) {
    const QZGroupInfo& info = QZGetGroupInfo(QZGroup(g));
    const GroupCall& call = gGroupCalls[size_t(g)];
    SCOPED_TRACE(info.name);
    EXPECT_EQ(call.tag, info.tag());
    EXPECT_EQ(call.handle, QZGroupHandleAddress(QZGroup(g)));
    ASSERT_EQ(call.count, info.count + 1);  // the tag counts
    ASSERT_EQ(call.list.size(), size_t(info.count + 1));
    EXPECT_EQ(call.list[0], 0x46470000);
    for (int k = 0; k < info.count; ++k) EXPECT_EQ(call.list[size_t(k + 1)], info.ordinals[k]);
    total += info.count;
    ++versions[call.tag & 0xFF];
    // Every handle is filled.
    EXPECT_EQ(*QZGroupHandleAddress(QZGroup(g)), &gMaster);
  }
  EXPECT_EQ(total, 3868);
  EXPECT_EQ(versions, (std::map<UInt32, int>{{182, 70}, {183, 19}, {184, 12}, {185, 2}, {186, 5},
                                              {187, 7}, {188, 3}, {189, 4}, {192, 2}, {194, 1}}));

  // Rows of the fixed lists.
  auto listOf = [](QZGroup g) { return gGroupCalls[size_t(g)].list; };
  std::vector<SInt32> anch{0x46470000};
  for (SInt32 o = 128; o <= 139; ++o) anch.push_back(o);
  EXPECT_EQ(listOf(QZGroup::anch), anch);
  EXPECT_EQ(listOf(QZGroup::macemulation), std::vector<SInt32>{0x46470000});
  EXPECT_EQ(listOf(QZGroup::xod), std::vector<SInt32>{0x46470000});
  EXPECT_EQ(gGroupCalls[size_t(QZGroup::numstr)].count, 34);
  EXPECT_EQ(listOf(QZGroup::numstr).back(), 3508);
  EXPECT_EQ(listOf(QZGroup::info), (std::vector<SInt32>{0x46470000, 760, 762, 763, 764, 765, 766, 767, 768, 769,
                                                         770, 771, 772, 773, 3013, 3012}));
  EXPECT_EQ(listOf(QZGroup::polylingual), (std::vector<SInt32>{0x46470000, 2490}));
  EXPECT_EQ(gGroupCalls[size_t(QZGroup::box)].tag & 0xFF, 189u);
  EXPECT_EQ(gGroupCalls[size_t(QZGroup::project)].tag & 0xFF, 194u);

  // Slot k of a group is entry k of its table: numstr's last slot, 33.
  EXPECT_EQ(QZGetSlot(qznumstr_funchndl, 33), kStringToValueAnswering<33>);
  EXPECT_EQ(QZCall<qzslot::numstr33_str2val>(nullptr, nullptr, SInt16(0), SInt16(0), UInt8(0), nullptr), 33);
}

TEST_F(SetupRecord, TheFirstRefusedGroupEndsTheRequests) {
  ASSERT_EQ(initsetuprecord(&record, 5, 182, 0x80B60000), 0);
  gRefuseGroupAt = size_t(QZGroup::doc);
  gRefusal = 0x5100040F;
  EXPECT_EQ(RequestHostFunctionGroups(), 0x5100040F);
  EXPECT_EQ(gGroupCalls.size(), size_t(QZGroup::doc) + 1);
  // The groups before keep their handles; the rest stay empty.
  EXPECT_NE(qzbox_funchndl, nullptr);
  EXPECT_EQ(qzdoc_funchndl, nullptr);
  EXPECT_EQ(qzwrbcomponent_funchndl, nullptr);
}

TEST_F(SetupRecord, LibraryTablesAreRequestedInTheirOrderThroughTheHostsRecord) {
  ASSERT_EQ(RequestHostLibraryTables(), 0);
  ASSERT_EQ(gLibraryCalls.size(), 19u);
  const UInt32 kString = 0x5A565354, kUnicode = 0x58554E49, kGraphics = 0x56515849;
  const std::vector<std::pair<UInt32, SInt32>> expected = {
      {kString, 0},   {kString, 2},   {kString, 1},   {kUnicode, 0},  {kUnicode, 1},
      {kUnicode, 2},  {kUnicode, 3},  {kGraphics, 0}, {kGraphics, 1}, {kGraphics, 2},
      {kGraphics, 3}, {kGraphics, 4}, {kGraphics, 5}, {kGraphics, 6}, {kGraphics, 7},
      {kGraphics, 8}, {kGraphics, 9}, {kGraphics, 10}, {kGraphics, 11}};
  // Table sizes in 32-bit words of the host's records.
  const SInt32 words[] = {12, 32, 21, 9, 32, 2, 14, 41, 13, 14, 2, 5, 1, 45, 6, 20, 7, 5, 3};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gLibraryCalls[i].library, expected[i].first);
    EXPECT_EQ(gLibraryCalls[i].index, expected[i].second);
    EXPECT_EQ(gLibraryCalls[i].version, 1);
    EXPECT_EQ(gLibraryCalls[i].size, SInt32(words[i] * sizeof(void*)));
  }
  EXPECT_EQ(gLibraryCalls[2].table, &gZVAccessorStringFuncGrpRec);
  EXPECT_EQ(gLibraryCalls[3].table, &gXUnicodeConvFuncGrpRec);

  gLibraryCalls.clear();
  gRefuseLibraryAt = 4;
  EXPECT_EQ(RequestHostLibraryTables(), -1);
  EXPECT_EQ(gLibraryCalls.size(), 5u);
}

TEST_F(SetupRecord, AServiceSetUpHasNotProvidedAnswersNeutrallyInsteadOfJumpingToNull) {
  // No group is set up: nothing is called, the out-argument is untouched.
  SInt16 doc = 77;
  EXPECT_EQ(QZCall<qzslot::doc10_curdoc>(&doc), 0);
  EXPECT_EQ(doc, 77);
  EXPECT_FALSE(QZHasService<qzslot::doc10_curdoc>());
}

}  // namespace

// ---------------------------------------------------------------------------
// The set-up callback of the application object in the host stand-in.

#include "LiveHost.h"
#include "dialogs/EventDispatcher.h"
#include "host/qzObj.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing_cf.h"

namespace {

class SetUpCallback : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::EchoNotifications(false);
    tbtest::ClearCapturedNotifications();
    // The module's strings come from its resource file.
    if (initialqzresfnum <= 0) {
      FSSpec spec;
      ASSERT_EQ(tbfiles::PathToSpec(KELVANE_RSRC_FILE, &spec), noErr);
      const SInt16 before = CurResFile();
      const SInt16 ref = FSpOpenResFile(&spec, 1);
      ASSERT_GT(ref, 0);
      UseResFile(before);
      initialqzresfnum = ref;
    }
    obj = std::make_unique<hosttest::RecordingObj>();
    qzobj = obj.get();
    obj->XSetLanguage(0);
  }
  void TearDown() override {
    // The application object takes its dispatcher with it.
    obj.reset();
    qzobj = nullptr;
  }

  hosttest::LiveHost live;
  std::unique_ptr<hosttest::RecordingObj> obj;
};

TEST_F(SetUpCallback, MakesTheEventDispatcherOrFailsWithoutOne) {
  ASSERT_EQ(gEventDispatcher, nullptr);
  ASSERT_EQ(EventDispatcher::Instance(), nullptr);
  EXPECT_NE(obj->setup(qzsetupptr), 0x51000401);
  ASSERT_NE(gEventDispatcher, nullptr);
  EXPECT_EQ(EventDispatcher::Instance(), gEventDispatcher);
  obj.reset();
  EXPECT_EQ(gEventDispatcher, nullptr);
  EXPECT_EQ(EventDispatcher::Instance(), nullptr);

  // A dispatcher of someone else's is there: the module cannot make its
  // own, and set-up fails without an alert of its own.
  EventDispatcher foreign;
  obj = std::make_unique<hosttest::RecordingObj>();
  qzobj = obj.get();
  obj->XSetLanguage(0);
  EXPECT_EQ(obj->setup(qzsetupptr), 0x51000401);
  EXPECT_EQ(gEventDispatcher, nullptr);
  EXPECT_EQ(EventDispatcher::Instance(), &foreign);
  EXPECT_TRUE(tbtest::CapturedNotifications().empty());
  obj.reset();
  qzobj = nullptr;
}

}  // namespace
