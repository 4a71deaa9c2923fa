// The host services behind the group slots, called the way a module calls
// them: tables requested through the set-up record, entries converted to the
// slot's type.  Checked against the document model and the trace.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace testdocs;

namespace {

// Every test starts with a new host that has the poster open and tracing switched on. A test
// fetches a table with Group or Library, picks the entry through a slot type and calls it as a
// module would. It then compares the answer with the document model reached through Doc(), or with
// the host's alerts, menus or trace.
class Services : public ::testing::Test {
 protected:
  // The order matters. The toolbox is reset before the host is built on it, and ref and view are
  // both derived from the id that AddDocument gives back, so the poster must be added before
  // either is asked for.
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    doc = host->AddDocument(ReadDocument(ExamplePath("poster.json")));
    ref = QZHost::RefOfDocument(doc);
    view = QZHost::ViewOfDocument(doc);
    setup = host->SetupRecord();
  }

  // Asks for the complete table of a group. The list is the tag followed by all the group's
  // ordinals in their own order, so slot k stands at entry k of the table and QZSlotProc can find
  // it from the slot type alone.
  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A refused
    // request therefore reports the group's name and the test carries on with a null handle.
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }

  // Unlike a group, which comes back as a handle, a library table is filled into a record of the
  // caller's. The request names the library, the version, the table's index and the record's exact
  // size, and the filled record is returned by value.
  template <class Table>
  Table Library(QZLibraryTableID id) {
    Table table{};
    const QZLibraryInfo& info = QZGetLibraryInfo(id);
    EXPECT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &table, sizeof table), 0);
    return table;
  }

  // The document is looked up again at each call, so the answer follows doc when a test replaces
  // the open document. It dereferences the result, so it may only be used while doc names an open
  // document.
  Document& Doc() { return *host->DocumentByID(doc); }

  // The poster again in place of the open document, with a second spread
  // of one page holding box 20 alone.
  void OpenPosterWithASecondSpread() {
    // The first document is closed before the second is added, and doc and ref are set again,
    // because both named the closed one.
    host->CloseDocument(doc);
    doc = host->AddDocument(PosterWithASecondSpread());
    ref = QZHost::RefOfDocument(doc);
  }

  std::unique_ptr<QZHost> host;
  // The host's id of the open document. The value -1 stands for no document: the current-document
  // slot writes it when nothing is open, and the reference slot answers it with kQZNoDocRef.
  SInt16 doc = -1;
  DocRef ref = 0;
  QZViewRef view = 0;
  // The record a module gets at set-up. Its requestgroup, requestlibrary and lookuphostmodule
  // entries are how the tests get at everything else.
  qzsetuprec setup{};
};

// Starts from a request that is right in every part and spoils one part per case, so a refusal can
// only come from that part. The correct forms follow at the end, to show that the same list is
// otherwise accepted.
TEST_F(Services, RequestListsAreChecked) {
  const QZGroupInfo& info = QZGetGroupInfo(QZGroup::numstr);
  std::vector<SInt32> list{kQZRequestListTag};
  list.insert(list.end(), info.ordinals, info.ordinals + info.count);
  QZFuncHandle handle = nullptr;
  struct Case {
    const char* name;
    UInt32 tag;
    std::vector<SInt32> list;
    // The count handed to the host, kept apart from list.size() so that a case can state a false
    // one.
    SInt32 count;
  };
  std::vector<SInt32> wrongTag = list;
  wrongTag[0] = 0x12345678;
  std::vector<SInt32> foreign = list;
  // The wrong ordinal stands at entry 3, behind two good ones, so a host that checked only the tag
  // or the first ordinal would be caught.
  foreign[3] = QZGetGroupInfo(QZGroup::doc).ordinals[0];  // an ordinal of another group
  std::vector<SInt32> unknown = list;
  unknown[5] = 4700;
  // The count beyond the group claims one entry more than the vector holds, so the host has to
  // refuse on the count alone, before it reads that far. Adding 1 to the tag asks for the next
  // version of the same group.
  const Case cases[] = {
      {"list without its tag", info.tag(), wrongTag, SInt32(list.size())},
      {"ordinal of another group", info.tag(), foreign, SInt32(list.size())},
      {"ordinal no group has", info.tag(), unknown, SInt32(list.size())},
      {"count beyond the group", info.tag(), list, SInt32(list.size()) + 1},
      {"count of zero", info.tag(), list, 0},
      {"unknown group code", 0x585858B6, list, SInt32(list.size())},
      {"newer version than the host's", info.tag() + 1, list, SInt32(list.size())},
  };
  // One handle serves all the cases and begins as null. Finding it still null after each case
  // shows that a refused request writes nothing through the pointer.
  for (const Case& c : cases) {
    EXPECT_NE(setup.requestgroup(c.tag, &handle, c.list.data(), c.count), 0) << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
  }
  EXPECT_NE(setup.requestgroup(info.tag(), nullptr, list.data(), SInt32(list.size())), 0);
  // A shorter list is fine: the table holds the functions asked for.
  EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), 3), 0);
  ASSERT_NE(handle, nullptr);
  // A count of 3 means the tag and two ordinals. The table still has three entries, because entry
  // 0 answers to the tag, and that keeps table positions equal to list positions.
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(handle)), Size(3 * sizeof(QZHostProc)));
  // Groups by id: the host's own ids are 1 to 125.
  QZFuncHandle byID = nullptr;
  // A group may also be requested by its id in place of its tag. The enumerators count from 0 and
  // the ids from 1, hence the added 1.
  EXPECT_EQ(setup.requestgroup(UInt32(QZGroup::numstr) + 1, &byID, list.data(), SInt32(list.size())), 0);
  EXPECT_NE(byID, nullptr);
  EXPECT_EQ(QZTotalOrdinalCount(), 3868);
}

TEST_F(Services, SlotKIsTheFunctionOfTheKthOrdinalOfTheList) {
  // A list in another order gets its functions in that order.
  const QZGroupInfo& info = QZGetGroupInfo(QZGroup::doc);
  // Slots are numbered from 1 and the ordinals array from 0, so slot 83 is ordinals[82]. Here it
  // is the first ordinal of the list and must come back as entry 1, with slot 10 as entry 2.
  std::vector<SInt32> list{kQZRequestListTag, info.ordinals[82], info.ordinals[9]};  // slots 83 and 10
  QZFuncHandle handle = nullptr;
  ASSERT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), 3), 0);
  // The entry is cast by hand because QZSlotProc looks for a slot at its own number, which holds
  // only for a table requested with the group's full list in order.
  const DocRef r = reinterpret_cast<qzslot::doc83_docref::Proc>((*handle)[1])(doc);
  EXPECT_EQ(r, ref);
  SInt16 id = -1;
  EXPECT_EQ(reinterpret_cast<qzslot::doc10_curdoc::Proc>((*handle)[2])(&id), 0);
  EXPECT_EQ(id, doc);
}

TEST_F(Services, HostModulesAndLibraries) {
  SInt32 first = 0, code = 0;
  EXPECT_NE(setup.lookuphostmodule(0x43534D20, &first), 0);  // no such module by default
  host->Options().hostModules.push_back(HostModuleStandIn{0x43534D20, 900, 5, 77, 8});
  EXPECT_EQ(setup.lookuphostmodule(0x43534D20, &first), 0);
  EXPECT_EQ(first, 900);
  EXPECT_EQ(setup.hostmodulecode(0x43534D20, &code), 0);
  EXPECT_EQ(code, 77);
  QZFuncHandle group = nullptr;
  // Groups of a host module are asked for by id with no list at all, whereas a count of zero is
  // refused for the host's own groups.
  EXPECT_EQ(setup.requestgroup(904, &group, nullptr, 0), 0);
  EXPECT_EQ(setup.requestgroup(905, &group, nullptr, 0), -1);
  // Library tables must be asked for with their exact size.
  ZVAccessorStringFuncGrpRec table{};
  const QZLibraryInfo& info = QZGetLibraryInfo(QZLibraryTableID::accessorstring);
  EXPECT_NE(setup.requestlibrary(info.library, 1, info.index, &table, sizeof table - 8), 0);
  EXPECT_NE(setup.requestlibrary(info.library, 2, info.index, &table, sizeof table), 0);
  EXPECT_EQ(setup.requestlibrary(info.library, 1, info.index, &table, sizeof table), 0);
  // A successful request must leave no gap: a null entry would crash the module that calls it.
  for (QZHostProc p : table.slot) EXPECT_NE(p, nullptr);
}

TEST_F(Services, CurrentDocumentReferenceAndView) {
  QZFuncHandle docs = Group(QZGroup::doc);
  SInt16 id = -1;
  QZSlotProc<qzslot::doc10_curdoc>(docs)(&id);
  EXPECT_EQ(id, doc);
  EXPECT_EQ(QZSlotProc<qzslot::doc83_docref>(docs)(doc), ref);
  EXPECT_EQ(QZSlotProc<qzslot::doc83_docref>(docs)(-1), kQZNoDocRef);
  QZViewRef v = 0;
  EXPECT_EQ(QZSlotProc<qzslot::doc104_view>(docs)(ref, &v), 0);
  EXPECT_EQ(v, view);
  EXPECT_NE(QZSlotProc<qzslot::doc104_view>(docs)(kQZNoDocRef, &v), 0);
  host->CloseDocument(doc);
  // The 99 shows that the slot really writes -1 after the close; without it, a slot that wrote
  // nothing would leave the old document id in place.
  id = 99;
  QZSlotProc<qzslot::doc10_curdoc>(docs)(&id);
  EXPECT_EQ(id, -1);
  QZWindowRef window = nullptr;
  EXPECT_NE(QZSlotProc<qzslot::doc12_docwindow>(docs)(&window), 0);
  EXPECT_EQ(window, nullptr);
}

// The modified state is a level and not a flag. Level 1 can rise to 3, a later 1 leaves it at 3,
// and 2 is refused as a level. Only the mark-clean slot in this test brings it back to 0.
TEST_F(Services, ModifiedStateLevels) {
  QZFuncHandle docs = Group(QZGroup::doc);
  QZFuncHandle getset = Group(QZGroup::getsetdoc);
  // Both start at 9, a value the slots are not expected to give, so a slot that answers 0 without
  // writing its result would fail the checks.
  UInt8 level = 9, isNew = 9;
  EXPECT_EQ(QZSlotProc<qzslot::doc25_dirtyflag>(docs)(ref, &level), 0);
  EXPECT_EQ(level, 0);
  QZSlotProc<qzslot::doc26_newflag>(docs)(ref, &isNew);
  EXPECT_EQ(isNew, 0);
  QZSlotProc<qzslot::doc3_setdirty>(docs)(ref, 1);
  QZSlotProc<qzslot::doc25_dirtyflag>(docs)(ref, &level);
  EXPECT_EQ(level, 1);
  QZSlotProc<qzslot::doc3_setdirty>(docs)(ref, 3);
  QZSlotProc<qzslot::doc3_setdirty>(docs)(ref, 1);  // never lowers
  QZSlotProc<qzslot::doc25_dirtyflag>(docs)(ref, &level);
  EXPECT_EQ(level, 3);
  EXPECT_NE(QZSlotProc<qzslot::doc3_setdirty>(docs)(ref, 2), 0);
  QZSlotProc<qzslot::getsetdoc9_markclean>(getset)();
  EXPECT_EQ(Doc().dirty, 0);
}

// Takes one record through its whole life: read, change, write back, release. The write copies the
// fields into the model, and the release frees the handles made by the read, so each successful
// read needs its own release.
TEST_F(Services, BoxRecordReadWriteAndRelease) {
  QZFuncHandle qzbox = Group(QZGroup::qzbox);
  BOX record;
  // Counted after the group table was fetched, so that the table's own handle is part of the
  // starting figure and only the record's handles make a difference.
  const SInt32 handlesBefore = tbtest::LiveHandleCount();
  // The read answers 1 for a box that was found and 0 for one that was not. The write below
  // answers 0 for success, so the two must not be tested alike.
  ASSERT_EQ(QZSlotProc<qzslot::qzbox4_read>(qzbox)(&record, 1, 0), 1);
  EXPECT_EQ(record.boxtype, kQZBoxTypePicture);
  EXPECT_EQ(record.shapekind, kQZShapeRectangle);
  // Lengths in the record are 16.16 fixed-point numbers: 48 points are 48 << 16, and a scale of
  // 100 % is 0x10000. The picture's bounds further down are plain whole points.
  EXPECT_EQ(record.outline.bounds.top, 48 << 16);
  EXPECT_EQ(record.outline.bounds.right, 236 << 16);
  EXPECT_EQ(record.frame.width, 2 << 16);
  EXPECT_TRUE(record.flags & kQZBoxTransparent);
  EXPECT_EQ(record.picture.scaleh, 0x10000);
  EXPECT_EQ(record.picture.bounds.right, 200);  // the picture's size, points
  EXPECT_GT(tbtest::LiveHandleCount(), handlesBefore);  // the read made handles
  // Change the record and write it back.
  record.flags = UInt8((record.flags | kQZBoxLocked) & ~kQZBoxTransparent);
  record.color = kColorWhite;
  // In fixed point 0x8000 is one half, which the model must show as a shade of 0.5. In the same
  // way the scale 0x18000 is 1 + 0x8000/0x10000, or 1.5.
  record.shade = 0x8000;
  record.angle = 15 << 16;
  record.picture.offseth = 10 << 16;
  record.picture.scalev = 0x18000;
  EXPECT_EQ(QZSlotProc<qzslot::qzbox5_write>(qzbox)(&record, 1, 0, 1), 0);
  QZSlotProc<qzslot::qzbox2_dispose>(qzbox)(&record, 0);
  EXPECT_EQ(tbtest::LiveHandleCount(), handlesBefore);  // the release freed them
  const Item& item = *Doc().FindItem(1);
  EXPECT_TRUE(item.locked);
  EXPECT_EQ(item.background, (Paint{kColorWhite, 0.5}));
  EXPECT_EQ(item.angle, 15);
  EXPECT_EQ(item.picture.offsetX, 10);
  EXPECT_EQ(item.picture.scaleY, 1.5);
  // Writing a box record also marks the document modified, at the highest level used in these
  // tests.
  EXPECT_EQ(Doc().dirty, 3);
  // A record that would make no sound box is refused and changes nothing.
  ASSERT_EQ(QZSlotProc<qzslot::qzbox4_read>(qzbox)(&record, 1, 0), 1);
  // A bottom equal to the top gives a box without height. The flags are cleared as well, so if the
  // write were applied even in part, the lock set earlier would be gone and the check after it
  // would fail.
  record.outline.bounds.bottom = record.outline.bounds.top;
  record.flags = 0;
  EXPECT_NE(QZSlotProc<qzslot::qzbox5_write>(qzbox)(&record, 1, 0, 0), 0);
  QZSlotProc<qzslot::qzbox2_dispose>(qzbox)(&record, 0);
  EXPECT_TRUE(Doc().FindItem(1)->locked);
  // Unknown boxes: nothing read, nothing written.
  BOX untouched{};
  untouched.id = 1234;
  EXPECT_EQ(QZSlotProc<qzslot::qzbox4_read>(qzbox)(&untouched, 999, 0), 0);
  EXPECT_EQ(untouched.id, 1234);
  EXPECT_NE(QZSlotProc<qzslot::qzbox5_write>(qzbox)(&untouched, 999, 0, 0), 0);
}

// The model keeps insets as top, left, bottom, right, but the record has right before bottom, so
// entries 2 and 3 change places in both directions. The four values differ so that any mix-up
// shows.
TEST_F(Services, TextBoxRecordKeepsInsetsInTheHostsOrder) {
  Doc().items[2].text.insets[0] = 1;  // top
  Doc().items[2].text.insets[1] = 2;  // left
  Doc().items[2].text.insets[2] = 3;  // bottom
  Doc().items[2].text.insets[3] = 4;  // right
  QZFuncHandle qzbox = Group(QZGroup::qzbox);
  BOX record;
  ASSERT_EQ(QZSlotProc<qzslot::qzbox4_read>(qzbox)(&record, 2, 0), 1);
  // Top, left, right, bottom.
  EXPECT_EQ(record.text.insets[0], 1 << 16);
  EXPECT_EQ(record.text.insets[1], 2 << 16);
  EXPECT_EQ(record.text.insets[2], 4 << 16);
  EXPECT_EQ(record.text.insets[3], 3 << 16);
  EXPECT_EQ(record.text.insetsdiffer, 1);
  EXPECT_TRUE(record.textflags & kQZTextInsetsDiffer);
  // Entry 3 of the record is the bottom inset, so after the write the 5 must appear in entry 2 of
  // the model.
  record.text.insets[3] = 5 << 16;
  EXPECT_EQ(QZSlotProc<qzslot::qzbox5_write>(qzbox)(&record, 2, 0, 0), 0);
  QZSlotProc<qzslot::qzbox2_dispose>(qzbox)(&record, 0);
  EXPECT_EQ(Doc().items[2].text.insets[2], 5);
}

// A box has three separate collections, and a page and the document have one each. A collection is
// named by a number, with 0 for none, and every write, read and removal goes through that number.
TEST_F(Services, SlugCollectionsByKindAndOwnership) {
  QZFuncHandle box = Group(QZGroup::box);
  QZFuncHandle docs = Group(QZGroup::doc);
  (void)docs;
  const UInt32 type = SlugType("LAYR");
  const QZSlugCollection main = QZSlotProc<qzslot::box60_boxcollection>(box)(1);
  const QZSlugCollection second = QZSlotProc<qzslot::box61_boxcollection2>(box)(1);
  const QZSlugCollection item = QZSlotProc<qzslot::box57_itemcollection>(box)(1);
  const QZSlugCollection page = QZSlotProc<qzslot::box84_pagecollection>(box)(ref, 2);  // after the master page
  const QZSlugCollection whole = QZSlotProc<qzslot::box58_doccollection>(box)(ref);
  for (QZSlugCollection c : {main, second, item, page, whole}) EXPECT_NE(c, 0);
  EXPECT_EQ(QZSlotProc<qzslot::box60_boxcollection>(box)(1), main);  // the same number each time
  EXPECT_EQ(QZSlotProc<qzslot::box60_boxcollection>(box)(999), 0);
  EXPECT_EQ(QZSlotProc<qzslot::box57_itemcollection>(box)(0), 0);
  EXPECT_EQ(QZSlotProc<qzslot::box84_pagecollection>(box)(ref, 9), 0);

  // One handle written to several collections; each keeps its own copy.
  Handle data = NewHandle(3);
  std::memcpy(*data, "abc", 3);
  for (QZSlugCollection c : {main, second, item, page, whole})
    EXPECT_EQ(QZSlotProc<qzslot::box51_setslug>(box)(c, type, data), 0);
  // The handle is disposed of before the model is examined, so blocks that merely pointed into it
  // could not pass the comparisons that follow.
  DisposeHandle(data);
  const std::vector<UInt8> abc{'a', 'b', 'c'};
  EXPECT_EQ(Doc().items[1].slugs.at(type), abc);
  EXPECT_EQ(Doc().items[1].slugs2.at(type), abc);
  EXPECT_EQ(Doc().items[1].itemSlugs.at(type), abc);
  // The slot counted the master page and was given page 2. The model's list of pages leaves
  // masters out, so the same page is the first one there.
  EXPECT_EQ(Doc().spreads[0].pages[0].slugs.at(type), abc);
  EXPECT_EQ(Doc().slugs.at(type), abc);

  // A read gives a new handle the caller owns.
  Handle back = nullptr;
  EXPECT_EQ(QZSlotProc<qzslot::box52_getslug>(box)(main, type, &back), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(GetHandleSize(back), 3);
  DisposeHandle(back);
  // An absent type answers non-zero and leaves the handle as it was.
  back = nullptr;
  EXPECT_NE(QZSlotProc<qzslot::box52_getslug>(box)(main, SlugType("NONE"), &back), 0);
  EXPECT_EQ(back, nullptr);
  // A null handle removes the block.
  EXPECT_EQ(QZSlotProc<qzslot::box51_setslug>(box)(main, type, nullptr), 0);
  EXPECT_EQ(Doc().items[1].slugs.count(type), 0u);
  // A handle the Memory Manager never made is refused.
  char fake[16] = {0};
  // A pointer to a pointer has the shape of a handle, so its type gives nothing away. The host has
  // to ask whether the Memory Manager made it before reading a size.
  char* master = fake;
  EXPECT_NE(QZSlotProc<qzslot::box51_setslug>(box)(main, type, &master), 0);
  // A collection of a removed item answers not found.
  Doc().RemoveItem(1);
  // The collection number was obtained while the box existed and is still held here. The host must
  // look up the item at each call and not rely on the number having been good once.
  EXPECT_NE(QZSlotProc<qzslot::box51_setslug>(box)(main, type, nullptr), 0);
}

TEST_F(Services, CurrentBoxSelectionAndGroups) {
  QZFuncHandle box = Group(QZGroup::box);
  QZFuncHandle info = Group(QZGroup::info);
  QZFuncHandle group = Group(QZGroup::group);
  SInt32 current = -1;
  QZSlotProc<qzslot::box20_curbox>(box)(&current);
  EXPECT_EQ(current, 1);
  Doc().selection = {1, 2};
  // With two items selected, the current box is a number that stands for the whole selection. The
  // info slot recognises it as multiple, and the members slot accepts it just as it accepts the
  // real group 7.
  QZSlotProc<qzslot::box20_curbox>(box)(&current);
  EXPECT_EQ(QZSlotProc<qzslot::info5_ismultiple>(info)(current), 1);
  Handle members = nullptr;
  SInt16 count = 0;
  // The members come as a new handle holding an array of SInt32 ids, with the count given
  // separately. The caller disposes of it, which is why each call here is followed by
  // DisposeHandle.
  ASSERT_EQ(QZSlotProc<qzslot::group9_members>(group)(current, &members, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(reinterpret_cast<SInt32*>(*members)[1], 2);
  DisposeHandle(members);
  ASSERT_EQ(QZSlotProc<qzslot::group9_members>(group)(7, &members, &count), 0);
  EXPECT_EQ(count, 2);
  DisposeHandle(members);
  EXPECT_EQ(QZSlotProc<qzslot::info4_isgroup>(info)(7), 1);
  EXPECT_EQ(QZSlotProc<qzslot::info13_groupof>(info)(5), 7);
  EXPECT_EQ(QZSlotProc<qzslot::info3_istext>(info)(2), 1);
  EXPECT_EQ(QZSlotProc<qzslot::info7_ispicture>(info)(2), 0);
  // Selecting box 0 clears the selection, after which the current box is 0 too.
  EXPECT_EQ(QZSlotProc<qzslot::box14_select>(box)(0), 0);
  QZSlotProc<qzslot::box20_curbox>(box)(&current);
  EXPECT_EQ(current, 0);
  // Stacking order: the first item of the spread, top-level or not.
  SInt32 first = 0;
  QZSlotProc<qzslot::box6_firstbox>(box)(ref, 1, 1, &first);
  EXPECT_EQ(first, 1);
}

// A box installed from a new record goes just above its stacking
// reference, on the reference's spread: the host's next box of the
// reference (every item counted) is the new box.  Without a reference, or
// with one that names no item of a spread, it goes on top of the current
// spread.  The poster's spread stacks 1 to 7 (the group 7 holds 5 and 6);
// a second spread holds box 20.
TEST_F(Services, AnInstalledBoxGoesJustAboveItsStackingReference) {
  struct Case {
    const char* name;
    SInt32 reference;
    int spread;                   // where the new box lands
    // The id of the new box is not known beforehand, so 0 marks its place and is replaced once the
    // host has given the id. For the bottom box, {1, 0, 2, ...} means just above box 1 and below
    // box 2.
    std::vector<SInt32> stacking; // that spread's items afterwards, 0 the new box
  };
  const Case cases[] = {
      {"no reference", 0, 1, {1, 2, 3, 4, 5, 6, 7, 0}},
      {"a reference that names no item", 999, 1, {1, 2, 3, 4, 5, 6, 7, 0}},
      {"the bottom box", 1, 1, {1, 0, 2, 3, 4, 5, 6, 7}},
      {"a box in the middle", 3, 1, {1, 2, 3, 0, 4, 5, 6, 7}},
      {"a member of a group", 5, 1, {1, 2, 3, 4, 5, 0, 6, 7}},
      {"the topmost item", 7, 1, {1, 2, 3, 4, 5, 6, 7, 0}},
      {"a box of another spread", 20, 2, {20, 0}},
  };
  QZFuncHandle qzbox = Group(QZGroup::qzbox);
  QZFuncHandle box = Group(QZGroup::box);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The poster is opened afresh for each case, because a box left over from the case before
    // would alter the stacking.
    OpenPosterWithASecondSpread();
    BOX* record = nullptr;
    ASSERT_EQ(QZSlotProc<qzslot::qzbox3_newbox>(qzbox)(ref, kQZBoxTypePicture, kQZShapeRectangle, &record), 0);
    ASSERT_NE(record, nullptr);
    record->outline.bounds = fixedrect{100 << 16, 100 << 16, 200 << 16, 200 << 16};
    SInt32 placed = 0;
    EXPECT_EQ(QZSlotProc<qzslot::box24_install>(box)(ref, record, 1, k.reference, 0, &placed), 0);
    // The contents of the record are released first and the block itself afterwards, since the
    // release has to read the record to find what it holds.
    QZSlotProc<qzslot::qzbox2_dispose>(qzbox)(record, 1);
    DisposePtr(reinterpret_cast<Ptr>(record));
    // Has to stop the test: 0 is the mark in the expected list, so replacing it with a placed id
    // of 0 would leave a list that can never match.
    ASSERT_NE(placed, 0);
    std::vector<SInt32> want = k.stacking;
    std::replace(want.begin(), want.end(), 0, placed);
    EXPECT_EQ(Doc().SpreadOf(placed), k.spread);
    EXPECT_EQ(Doc().StackingOrder(k.spread), want);
    // Asked only where the reference names an item. For 0 and 999 there is no box whose next one
    // could be compared.
    if (Doc().FindItem(k.reference) != nullptr) EXPECT_EQ(QZSlotProc<qzslot::box8_nextbox>(box)(k.reference, 1), placed);
  }
}

// The host's selection holds the items of one spread: adding an item of
// another spread to it is refused and leaves it as it was; items of the
// selection's spread are added.
TEST_F(Services, TheSelectionHoldsTheItemsOfOneSpread) {
  OpenPosterWithASecondSpread();
  QZFuncHandle group = Group(QZGroup::group);
  Doc().selection = {1};
  EXPECT_NE(QZSlotProc<qzslot::group16_add>(group)(0, 20, 1), 0);
  EXPECT_EQ(Doc().selection, std::vector<SInt32>{1});
  EXPECT_EQ(QZSlotProc<qzslot::group16_add>(group)(0, 3, 1), 0);
  EXPECT_EQ(Doc().selection, (std::vector<SInt32>{1, 3}));
  Doc().selection = {20};
  // The same rule the other way round, with the selection on the second spread and the refused
  // item on the first, so the check cannot depend on which spread is current or comes first.
  EXPECT_NE(QZSlotProc<qzslot::group16_add>(group)(0, 5, 1), 0);
  EXPECT_EQ(Doc().selection, std::vector<SInt32>{20});
}

TEST_F(Services, PagesAndMasterPagesHaveTheirNames) {
  QZFuncHandle page = Group(QZGroup::page);
  QZFuncHandle master = Group(QZGroup::master);
  auto str = Library<ZVAccessorStringFuncGrpRec>(QZLibraryTableID::accessorstring);
  // Gives the page's name, or the error number as text, so that names and failures can be compared
  // in the same way. The characters are copied out before the string is released, and narrowing
  // them to char is enough because the expected names are plain ASCII.
  auto name = [&](SInt16 n) {
    QZStringRef s = nullptr;
    const SInt32 answer = QZSlotProc<qzslot::page21_pagename>(page)(ref, n, &s);
    if (answer != 0) return "error " + std::to_string(answer);
    SInt32 length = 0;
    const UniChar* chars = nullptr;
    QZLibSlotProc<qzslot::str13_length>(str)(s, &length);
    QZLibSlotProc<qzslot::str15_chars>(str)(s, &chars);
    std::string out(chars, chars + length);
    EXPECT_EQ(QZLibSlotProc<qzslot::str3_release>(str)(s), 0);
    return out;
  };
  EXPECT_EQ(QZSlotProc<qzslot::master5_pagecount>(master)(ref), 1);
  EXPECT_EQ(name(1), "A-Master A");  // master pages come first
  EXPECT_EQ(name(2), "1");
  // The poster has one master page and one page, so the valid numbers are 1 and 2. Both 3 and 0
  // must fail.
  EXPECT_EQ(name(3), "error 5");
  EXPECT_EQ(name(0), "error 5");
  unsigned char full[256];
  EXPECT_EQ(QZSlotProc<qzslot::master1_fullname>(master)(ref, 1, full), 0);
  // The full name is a Pascal string: the first byte is the length and the text follows without a
  // terminator. The 256 bytes hold the longest one possible.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full + 1), full[0]), "A-Master A");
  pagenumdata pn{};
  EXPECT_EQ(QZSlotProc<qzslot::page22_pagenumdata>(page)(view, 1, 0, &pn), 0);
  EXPECT_EQ(pn.spread, 1);
  EXPECT_EQ(pn.page, 1);
  EXPECT_EQ(pn.master, 1);
}

TEST_F(Services, BoxPageRecordsMarkItemsOffThePages) {
  QZFuncHandle qzbox = Group(QZGroup::qzbox);
  // Bounds run top, left, bottom, right, so this box spans -200 to -100 across and lies wholly
  // left of the page. The slot still succeeds and reports the side in place of a page number.
  Item off = Box(50, ItemKind::Picture, {10, -200, 60, -100});
  Doc().AddItem(off, 1);
  pagenumdata pn{};
  EXPECT_EQ(QZSlotProc<qzslot::qzbox7_pagerec>(qzbox)(1, 0, &pn), 0);
  EXPECT_EQ(pn.page, 1);
  EXPECT_EQ(QZSlotProc<qzslot::qzbox7_pagerec>(qzbox)(50, 0, &pn), 0);
  EXPECT_EQ(pn.page, kQZOffPageLeft);
}

TEST_F(Services, StringsNeverOverrunTheCallersBuffer) {
  auto str = Library<ZVAccessorStringFuncGrpRec>(QZLibraryTableID::accessorstring);
  auto conv = Library<XUnicodeConvFuncGrpRec>(QZLibraryTableID::unicodeconv);
  std::vector<UInt8> text(300, 'x');
  text[0] = 0x8E;  // é in Mac Roman
  QZStringRef s = nullptr;
  ASSERT_EQ(QZLibSlotProc<qzslot::str19_make>(str)(text.data(), 0, SInt32(text.size()), &s), 0);
  SInt32 length = 0;
  const UniChar* chars = nullptr;
  QZLibSlotProc<qzslot::str13_length>(str)(s, &length);
  QZLibSlotProc<qzslot::str15_chars>(str)(s, &chars);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(chars[0], 0x00E9);
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // The capacity goes in as the room available, terminator included, and comes out as the bytes
  // written without it. Of 300 characters, 9 fit in a capacity of 10, the zero goes to index 9,
  // and index 10 must keep its mark.
  SInt32 capacity = 10;
  UInt8 lossy = 0;
  ASSERT_EQ(QZLibSlotProc<qzslot::uconv4_tobytes>(conv)(length, chars, &capacity, buffer, &lossy, 1), 0);
  EXPECT_EQ(capacity, 9);
  EXPECT_EQ(buffer[9], 0);
  EXPECT_EQ(buffer[10], '#');  // nothing beyond the capacity
  EXPECT_EQ(UInt8(buffer[0]), 0x8E);
  EXPECT_EQ(lossy, 1);  // cut
  // With no room even for the terminator, the call has to fail, since it could not leave a valid
  // string behind.
  capacity = 0;
  EXPECT_NE(QZLibSlotProc<qzslot::uconv4_tobytes>(conv)(length, chars, &capacity, buffer, &lossy, 1), 0);
  EXPECT_EQ(QZLibSlotProc<qzslot::str3_release>(str)(s), 0);
  EXPECT_NE(QZLibSlotProc<qzslot::str3_release>(str)(s), 0);  // released already
}

TEST_F(Services, NumbersAsTextBothWays) {
  QZFuncHandle numstr = Group(QZGroup::numstr);
  auto str = Library<ZVAccessorStringFuncGrpRec>(QZLibraryTableID::accessorstring);
  struct Case {
    SInt32 value;
    SInt16 units;
    const char* text;
  };
  // Values with a unit are 16.16 points: 0x18000 is 1.5 points, and 72 << 16 is 72 points, or one
  // inch. Unit 0 is a plain whole number. Each text is read back with the same unit and must give
  // exactly the starting value.
  const Case cases[] = {{42, 0, "42"}, {-7, 0, "-7"}, {0x18000, 1, "1.5pt"}, {72 << 16, 2, "1\""}, {0, 3, "0mm"}};
  for (const Case& c : cases) {
    QZStringRef s = nullptr;
    UInt8 ok = 0;
    ASSERT_EQ(QZSlotProc<qzslot::numstr32_val2str>(numstr)(c.value, &s, c.units, 0, &ok), 0);
    EXPECT_EQ(ok, 1);
    SInt32 length = 0;
    const UniChar* chars = nullptr;
    QZLibSlotProc<qzslot::str13_length>(str)(s, &length);
    QZLibSlotProc<qzslot::str15_chars>(str)(s, &chars);
    EXPECT_EQ(std::string(chars, chars + length), c.text);
    SInt32 back = 0;
    ok = 0;
    QZSlotProc<qzslot::numstr33_str2val>(numstr)(s, &back, c.units, 0, 0, &ok);
    EXPECT_EQ(ok, 1) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
    QZLibSlotProc<qzslot::str3_release>(str)(s);
  }
  // Digits followed by a letter are refused as a whole and not read as 12. The value set to 5
  // shows that a failed conversion leaves the caller's number alone.
  const UInt8 junk[] = {'1', '2', 'x'};
  QZStringRef s = nullptr;
  QZLibSlotProc<qzslot::str19_make>(str)(junk, 0, 3, &s);
  SInt32 value = 5;
  UInt8 ok = 1;
  QZSlotProc<qzslot::numstr33_str2val>(numstr)(s, &value, 0, 0, 0, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(value, 5);
  QZLibSlotProc<qzslot::str3_release>(str)(s);
}

TEST_F(Services, StoryTextRunsAndAttributes) {
  QZFuncHandle getset = Group(QZGroup::getsettext);
  QZFuncHandle text = Group(QZGroup::text);
  Handle story = nullptr;
  SInt32 start = -1, end = -1, length = 0;
  ASSERT_EQ(QZSlotProc<qzslot::getsettext1_story>(getset)(3, &story, &start, &end, &length), 0);
  EXPECT_EQ(length, SInt32(Doc().stories[0].text.size()));
  Handle again = nullptr;
  // The three position results are optional: null pointers are accepted when only the story is
  // wanted.
  QZSlotProc<qzslot::getsettext1_story>(getset)(2, &again, nullptr, nullptr, nullptr);
  EXPECT_EQ(again, story);  // both boxes show the same story
  UInt16 units[6];
  ASSERT_EQ(QZSlotProc<qzslot::text73_getchars>(text)(story, 0, 6, units), 0);
  EXPECT_EQ(std::u16string(units, units + 6), u"Summer");
  // Starting 2 before the end and asking for 6 runs 4 characters too far. The request is refused
  // outright and not shortened to the 2 that exist.
  EXPECT_NE(QZSlotProc<qzslot::text73_getchars>(text)(story, length - 2, 6, units), 0);  // past the end
  EXPECT_NE(QZSlotProc<qzslot::text73_getchars>(text)(story, -1, 2, units), 0);
  const UInt16 winter[6] = {'W', 'i', 'n', 't', 'e', 'r'};
  ASSERT_EQ(QZSlotProc<qzslot::text74_putchars>(text)(story, 0, 6, winter, nullptr), 0);
  EXPECT_EQ(Doc().stories[0].text.substr(0, 6), u"Winter");
  txtrec** runs = nullptr;
  UInt32 count = 0;
  // The runs arrive in a handle the caller owns. Each holds a length and an attribute number, and
  // the number has to be passed to the next slot to get the actual size, colour and face, so the
  // handle is disposed of only after that call.
  ASSERT_EQ(QZSlotProc<qzslot::getsettext26_styleruns>(getset)(story, &count, &runs), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ((*runs)[0].length, 14);
  EXPECT_NE((*runs)[0].attrib, (*runs)[1].attrib);
  txtattrib attributes;
  SInt16 value = -1;
  ASSERT_EQ(QZSlotProc<qzslot::getsettext29_tattribs>(getset)(story, (*runs)[0].attrib, &attributes, &value), 0);
  EXPECT_EQ(attributes.size, 22 << 16);
  EXPECT_EQ(attributes.color, 9);  // Sun Orange
  EXPECT_EQ(attributes.face, kQZFaceBold);
  DisposeHandle(reinterpret_cast<Handle>(runs));
  // A handle that is no text handle gets nothing.
  Handle stranger = NewHandle(8);
  EXPECT_NE(QZSlotProc<qzslot::text73_getchars>(text)(stranger, 0, 1, units), 0);
  DisposeHandle(stranger);
}

TEST_F(Services, HostMenusFilledByTheModule) {
  QZFuncHandle xmenu = Group(QZGroup::xmenu);
  QZMenuRef menu = nullptr;
  ASSERT_EQ(QZSlotProc<qzslot::xmenu1_newmenu>(xmenu)(&menu), 0);
  SInt16 item = 0;
  QZSlotProc<qzslot::xmenu3_newcommandid>(xmenu)(&item);
  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one piece, the E and both f's of Effects would become part of the length byte.
  const unsigned char title[] = "\x07" "Effects";
  EXPECT_EQ(QZSlotProc<qzslot::xmenu4_additem>(xmenu)(menu, item, title), 0);
  EXPECT_EQ(QZSlotProc<qzslot::xmenu5_addseparator>(xmenu)(menu, SInt16(item + 1)), 0);
  QZSlotProc<qzslot::xmenu11_disable>(xmenu)(menu, item);
  SInt32 length = 0;
  QZSlotProc<qzslot::xmenu7_gettextlength>(xmenu)(menu, item, &length);
  EXPECT_EQ(length, 7);
  // Four bytes hold three characters and the terminating zero, hence "Eff" out of a title of 7.
  char buffer[4];
  QZSlotProc<qzslot::xmenu6_gettext>(xmenu)(menu, item, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Eff");  // cut to the buffer
  const auto* items = host->MenuItems(menu);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].title, "Effects");
  EXPECT_FALSE((*items)[0].enabled);
  EXPECT_TRUE((*items)[1].separator);
  // The address of a local variable, not of a menu the host made. The host has to compare it with
  // its own menus and must not follow the pointer to find out.
  QZMenuRef stranger = reinterpret_cast<QZMenuRef>(&length);
  EXPECT_NE(QZSlotProc<qzslot::xmenu4_additem>(xmenu)(stranger, 1, title), 0);
  // A menu id given by the module, refused for a menu that is none.
  EXPECT_EQ(host->HostMenuID(menu), 0);
  EXPECT_EQ(QZSlotProc<qzslot::xmenu12_setmenuid>(xmenu)(menu, 10004), 0);
  EXPECT_EQ(host->HostMenuID(menu), 10004);
  EXPECT_NE(QZSlotProc<qzslot::xmenu12_setmenuid>(xmenu)(stranger, 10005), 0);
  EXPECT_EQ(QZSlotProc<qzslot::xmenu2_disposemenu>(xmenu)(menu), 0);
  EXPECT_FALSE(host->IsMenu(menu));
}

TEST_F(Services, ErrorMessagesAndThePendingError) {
  QZFuncHandle error = Group(QZGroup::error);
  QZFuncHandle xerr = Group(QZGroup::xerr);
  const char* text = "Something failed";
  // The message is a Pascal string in a Memory Manager block: one length byte and 16 characters,
  // 17 bytes in all. The host can therefore compare the stated length with the size of the block.
  Ptr block = NewPtr(SInt32(std::strlen(text) + 1));
  block[0] = char(std::strlen(text));
  std::memcpy(block + 1, text, std::strlen(text));
  const SInt16 number = QZSlotProc<qzslot::error18_register>(error)(reinterpret_cast<StringPtr>(block));
  EXPECT_GT(number, 0);
  EXPECT_EQ(QZSlotProc<qzslot::error14_showmessage>(error)(number), 0);
  ASSERT_EQ(host->Alerts().size(), 1u);
  EXPECT_EQ(host->Alerts()[0].text, text);
  // A number nobody registered shows nothing; a system result code (a
  // negative number) shows the host's own alert for it.
  EXPECT_NE(QZSlotProc<qzslot::error14_showmessage>(error)(SInt16(number + 50)), 0);
  EXPECT_EQ(host->Alerts().size(), 1u);
  EXPECT_EQ(QZSlotProc<qzslot::error14_showmessage>(error)(-43), 0);
  ASSERT_EQ(host->Alerts().size(), 2u);
  EXPECT_EQ(host->Alerts()[1].number, -43);
  EXPECT_NE(host->Alerts()[1].text.find("(-43)"), std::string::npos);
  // A text longer than its block is refused.
  Ptr small = NewPtr(4);
  // The length byte claims 100 characters in a block of 4 bytes. The answer 0 means that no
  // message number was given out.
  small[0] = 100;
  EXPECT_EQ(QZSlotProc<qzslot::error18_register>(error)(reinterpret_cast<StringPtr>(small)), 0);
  DisposePtr(small);
  QZSlotProc<qzslot::xerr1_seterror>(xerr)(6, 0);
  EXPECT_EQ(QZSlotProc<qzslot::xerr2_geterror>(xerr)(), 6);
}

TEST_F(Services, ContentRegionAtTheViewScale) {
  QZFuncHandle screen = Group(QZGroup::screen);
  QZFuncHandle display = Group(QZGroup::docdisplay);
  EXPECT_EQ(QZSlotProc<qzslot::docdisplay1_setscale>(display)(view, 0x20000, 1, nullptr), 0);
  // The scale 0x100000 is 16.0, or 1600 %. The region measured next also shows that the refused
  // call left the earlier 200 % in force.
  EXPECT_NE(QZSlotProc<qzslot::docdisplay1_setscale>(display)(view, 0x100000, 1, nullptr), 0);  // beyond 800 %
  RgnHandle region = NewRgn();
  EXPECT_EQ(QZSlotProc<qzslot::screen27_contrgn>(screen)(view, 1, region), 0);
  Rect box;
  GetRegionBounds(region, &box);
  // Box 1 has its top at 48 and its right edge at 236 points. At a scale of 2 these become 96 and
  // 472.
  EXPECT_EQ(box.top, 96);
  EXPECT_EQ(box.left, 72);
  EXPECT_EQ(box.right, 472);
  DisposeRgn(region);
}

TEST_F(Services, CallsAreTracedAndNeverThrow) {
  QZFuncHandle docs = Group(QZGroup::doc);
  host->Trace().Clear();
  UInt8 flag = 7;
  QZSlotProc<qzslot::doc25_dirtyflag>(docs)(ref, &flag);
  // A trace line shows an output argument by the value behind it after the call: the flag went in
  // as 7 and is traced as &0. A null output pointer is traced as null, and the call answers -50
  // where it might have crashed.
  EXPECT_TRUE(host->Trace().Contains("doc.25(" + std::to_string(ref) + ", &0) = 0"));
  QZSlotProc<qzslot::doc25_dirtyflag>(docs)(ref, nullptr);
  EXPECT_TRUE(host->Trace().Contains("doc.25(" + std::to_string(ref) + ", null) = -50"));
}

}  // namespace

namespace {

TEST_F(Services, HostMenusAreTheMenusOfTheMenusCallback) {
  const QZFuncHandle xmenu = Group(QZGroup::xmenu);
  const QZFuncHandle menu = Group(QZGroup::menu);
  // Each slot has its own function type, so the slots cannot share one column of the table.
  // Lambdas without captures convert to a single plain pointer type and hide the difference.
  const struct {
    QZMenuRef (*get)(QZFuncHandle);
    const char* title;
  } cases[] = {
      {[](QZFuncHandle h) { QZMenuRef m = nullptr; QZSlotProc<qzslot::xmenu15_utilities>(h)(&m); return m; }, "Utilities"},
      {[](QZFuncHandle h) { QZMenuRef m = nullptr; QZSlotProc<qzslot::xmenu16_style>(h)(&m); return m; }, "Style"},
      {[](QZFuncHandle h) { QZMenuRef m = nullptr; QZSlotProc<qzslot::xmenu19_file>(h)(&m); return m; }, "File"},
      {[](QZFuncHandle h) { QZMenuRef m = nullptr; QZSlotProc<qzslot::xmenu25_typestyle>(h)(&m); return m; }, "Text Style"},
      {[](QZFuncHandle h) { QZMenuRef m = nullptr; QZSlotProc<qzslot::xmenu26_color>(h)(&m); return m; }, "Colour"},
      {[](QZFuncHandle h) { QZMenuRef m = nullptr; QZSlotProc<qzslot::xmenu28_typesize>(h)(&m); return m; }, "Size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const QZMenuRef m = c.get(xmenu);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, host->StandardMenu(c.title));
  }
  EXPECT_EQ(QZSlotProc<qzslot::xmenu15_utilities>(xmenu)(nullptr), -50);
  // A menu handed out is its own host menu; anything else has none.
  QZMenuRef out = reinterpret_cast<QZMenuRef>(1);
  EXPECT_EQ(QZSlotProc<qzslot::menu14_hostmenu>(menu)(host->StandardMenu("Window"), &out), 0);
  EXPECT_EQ(out, host->StandardMenu("Window"));
  EXPECT_NE(QZSlotProc<qzslot::menu14_hostmenu>(menu)(nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Services, FileReferencesFindOpenAndSetInfoOfRealFiles) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  const std::string folder = "/tmp/hostapp_files_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Target.dat";
  { std::ofstream(path) << "data"; }
  FSSpec target;
  ASSERT_EQ(tbfiles::PathToSpec(path, &target), noErr);

  const QZFuncHandle file = Group(QZGroup::file);
  // Find: the reference points at the file, whose data fork is opened.
  QZFileRef ref = 0;
  ASSERT_EQ(QZSlotProc<qzslot::file44_newref>(file)(&ref), 0);
  ASSERT_NE(ref, 0);
  FSSpec spec;
  EXPECT_EQ(QZSlotProc<qzslot::file52_tospec>(file)(ref, &spec), -43);  // empty yet
  SInt16 refNum = 0;
  // One call does two things: it opens the data fork and gives back its number, and it points the
  // existing reference at the file. The fork is the caller's to close and the reference is
  // released separately.
  ASSERT_EQ(QZSlotProc<qzslot::file22_find>(file)(target.vRefNum, target.parID, target.name, fsRdPerm, &refNum, ref), 0);
  ASSERT_NE(refNum, 0);
  char bytes[4];
  SInt32 count = 4;
  EXPECT_EQ(FSRead(refNum, &count, bytes), noErr);
  EXPECT_EQ(std::string(bytes, 4), "data");
  EXPECT_EQ(FSClose(refNum), noErr);
  ASSERT_EQ(QZSlotProc<qzslot::file52_tospec>(file)(ref, &spec), 0);
  EXPECT_EQ(spec.vRefNum, target.vRefNum);
  EXPECT_EQ(spec.parID, target.parID);
  EXPECT_EQ(std::memcmp(spec.name, target.name, target.name[0] + 1u), 0);
  EXPECT_EQ(QZSlotProc<qzslot::file45_release>(file)(ref), 0);
  EXPECT_EQ(QZSlotProc<qzslot::file45_release>(file)(ref), -50);  // released already
  EXPECT_EQ(QZSlotProc<qzslot::file52_tospec>(file)(ref, &spec), -50);

  // A missing file is not found and nothing is opened.
  ASSERT_EQ(QZSlotProc<qzslot::file44_newref>(file)(&ref), 0);
  // Set to 7 so that the 0 expected below proves the host cleared it; a caller must not be left
  // with a number that looks like an open file.
  refNum = 7;
  EXPECT_EQ(QZSlotProc<qzslot::file22_find>(file)(target.vRefNum, target.parID,
                                                  reinterpret_cast<const unsigned char*>("\x07" "Missing"),
                                                  fsRdPerm, &refNum, ref),
            -43);
  EXPECT_EQ(refNum, 0);
  QZSlotProc<qzslot::file45_release>(file)(ref);

  // Set-info: Finder type and creator, and the modification date.
  std::string name(reinterpret_cast<const char*>(target.name + 1), target.name[0]);
  ASSERT_EQ(QZSlotProc<qzslot::file43_makeref>(file)(target.vRefNum, target.parID, name.c_str(), 0, 0, 0, &ref), 0);
  FInfo info{};
  info.fdType = 'TEST';
  info.fdCreator = 'KLVN';
  SInt32 modified = 0;
  GetDateTime(reinterpret_cast<UInt32*>(&modified));
  // Toolbox dates count seconds from 1904 in 32 unsigned bits, and today's values no longer fit a
  // signed number. The subtraction is therefore done unsigned, and the result is compared as
  // unsigned further down.
  modified = SInt32(UInt32(modified) - 86400u);  // a day ago
  ASSERT_EQ(QZSlotProc<qzslot::file3_setinfo>(file)(ref, nullptr, &modified, &info), 0);
  QZSlotProc<qzslot::file45_release>(file)(ref);
  FInfo back{};
  ASSERT_EQ(FSpGetFInfo(&target, &back), noErr);
  EXPECT_EQ(back.fdType, info.fdType);
  EXPECT_EQ(back.fdCreator, info.fdCreator);
  CInfoPBRec pb{};
  Str255 pname;
  // The catalogue call takes the name through a pointer, so the Pascal string is copied whole,
  // length byte included, into a buffer of its own. The name field is shorter than a Str255 and
  // fits.
  std::memcpy(pname, target.name, sizeof target.name);
  pb.hFileInfo.ioNamePtr = pname;
  pb.hFileInfo.ioVRefNum = target.vRefNum;
  pb.hFileInfo.ioDirID = target.parID;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  EXPECT_EQ(pb.hFileInfo.ioFlMdDat, UInt32(modified));
  // A missing file gets no reference.
  ref = 0;
  EXPECT_EQ(QZSlotProc<qzslot::file43_makeref>(file)(target.vRefNum, target.parID, "Missing", 0, 0, 0, &ref), -43);
  EXPECT_EQ(ref, 0);
  std::filesystem::remove_all(folder);
}

TEST_F(Services, ATabNeedsAHookIdTheHostGaveOut) {
  // No module has had the host hooks: no hook id is valid yet.
  const QZFuncHandle tabs = Group(QZGroup::hzctltab);
  int tabObject = 0;
  // The id 5000 looks plausible and -1 does not, yet both must be refused alike, since validity
  // depends on what the host has handed out and not on the range of the number.
  EXPECT_EQ(QZSlotProc<qzslot::hzctltab6_addtab>(tabs)(9, 5000, &tabObject, 0), -50);
  EXPECT_EQ(QZSlotProc<qzslot::hzctltab6_addtab>(tabs)(9, -1, &tabObject, 0), -50);
  EXPECT_TRUE(host->Trace().Contains("hzctltab.6(9, 5000, ptr, 0) = -50"));
}

}  // namespace
