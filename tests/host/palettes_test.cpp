// Palettes, their tab lists and menu check marks, the temporary command of a
// palette that lost its last tab, and the tab lists and open windows kept in
// the preference database, against host menus of the test that record the
// check marks.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "HostTestSupport.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/XDialogBoss.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/Utilities.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "hostapi/QZSlots.h"

using hosttest::RecordingObj;
using namespace qzslot;

namespace {

// Written by the set-check service below, which ignores the menu, so item numbers alone must tell
// commands apart. Reading an item that was never marked through operator[] inserts false.
std::map<SInt16, bool> gChecks;  // by menu item
// Not reset by SetUp, so item numbers go on rising from test to test and no two commands of a run
// share one.
SInt16 gNextItem = 600;

// A palette of the test: its tabs are a list it is told.
class FakePalette : public XDialogBoss, public CFloatingDialog {
public:
  // CDialogBoss is a virtual base, so it is built by this constructor; the arguments XDialogBoss
  // would hand it are ignored. Both must be given the same container and title.
  explicit FakePalette(UInt32 container = 'ctab')
      : CDialogBoss(container, "palette"), XDialogBoss(container, "palette") {}
  UInt32 GetClassID() const override { return 'xbs3'; }
  SInt32 GetDialogID() const override { return 29900; }
  bool IsTabbed() const override { return true; }
  SInt32 GetTabCount() const override { return SInt32(tabs.size()); }
  // at() throws on an index outside the list instead of reading past it.
  SInt32 GetTabClassID(SInt32 index) const override { return tabs.at(size_t(index)); }
  // Not derived from tabs: a test that changes the list must also set current when the front tab
  // changes.
  SInt32 GetCurrentTabClassID() const override { return current; }
  void SwitchIn() override { ++switchIns; }
  void SwitchOut() override { ++switchOuts; }
  std::vector<SInt32> tabs;
  SInt32 current = 0;
  int switchIns = 0;
  int switchOuts = 0;
};

// The application object after its first language.
class LaterLanguageObj : public RecordingObj {
public:
  LaterLanguageObj() { mFirstLanguage = false; }
};

// The order of the host's dialog calls, which the language change test compares as a whole.
std::vector<std::string> gDialogCalls;
SInt32 gBeginAnswer = 0;

// The object under test is reachable as obj and through the global qzobj; both name one object.
// Palettes local to a test body are destroyed before TearDown, while that object still exists, so
// their destructors can still reach it.
class Palettes : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gChecks.clear();
    // The handlers capture nothing; what they hand out or record lives in the globals above. Each
    // answers 0, except begin, whose answer a test can set.
    services.Serve<xmenu3_newcommandid>([](SInt16* item) -> SInt32 {
      *item = gNextItem++;
      return 0;
    });
    // A made-up menu reference, not null. It is only passed around: the handlers here never look
    // behind it.
    services.Serve<xmenu15_utilities>([](QZMenuRef* menu) -> SInt32 {
      *menu = reinterpret_cast<QZMenuRef>(uintptr_t(0x900));
      return 0;
    });
    services.Serve<xmenu8_setcheck>([](QZMenuRef, SInt16 item, UInt8 checked) -> SInt32 {
      gChecks[item] = checked != 0;
      return 0;
    });
    gDialogCalls.clear();
    gBeginAnswer = 0;
    services.Serve<hzcore5_begin>([](SInt32 dialog) -> SInt32 {
      gDialogCalls.push_back("begin " + std::to_string(dialog));
      return gBeginAnswer;
    });
    services.Serve<hzcore20_close>([](SInt32, SInt32, SInt32) -> SInt32 {
      gDialogCalls.push_back("close");
      return 0;
    });
    services.Serve<hzcore6_end>([]() -> SInt32 {
      gDialogCalls.push_back("end");
      return 0;
    });
    obj = new LaterLanguageObj;
    qzobj = obj;
    // Opened before it is handed over as the boss stream database, so the first save or load finds
    // it ready.
    database.Open(CDatabase::kReadWrite);
    SetBossStreamDatabase(&database);
    InstallDialogToolkitHost();
  }
  void TearDown() override {
    // Deletes the object obj points to as well, so obj must not be deleted too. The database is
    // still installed at this point, and as a member of the fixture it outlives TearDown.
    delete qzobj;
    qzobj = nullptr;
    RemoveDialogToolkitHost();
    SetBossStreamDatabase(nullptr);
  }
  TCommandID AddTab(SInt32 tabClass, const char* title) {
    return obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, title, tabClass);
  }
  // A command that cannot be found counts as unchecked, so a false answer alone does not prove
  // that the command exists.
  bool Checked(const TCommandID& id) {
    const TCommandRec* rec = obj->FindCommand(id);
    return rec != nullptr && gChecks[SInt16(rec->itemID)];
  }
  // A command without a list reads as an empty one; the two cases look alike to the caller.
  std::vector<SInt32> Tabs(const TCommandID& id) {
    const std::vector<SInt32>* list = obj->GetTabList(id);
    return list != nullptr ? *list : std::vector<SInt32>{};
  }
  // Reads the whole record 20000 of the type. The marker is set back to the start first because it
  // may stand anywhere after earlier use of the stream.
  std::vector<UInt8> Record(UInt32 type) {
    LHandleStream& record = database.GetData(TSysType(type), 20000);
    std::vector<UInt8> out(size_t(record.GetLength()));
    record.SetMarker(0, LStream::kFromStart);
    if (!out.empty()) record.ReadData(out.data(), SInt32(out.size()));
    return out;
  }

  hosttest::FakeServices services;
  RecordingObj* obj = nullptr;
  CMemoryDatabase database;
};

constexpr SInt32 kA = 'taba', kB = 'tabb', kC = 'tabc';

TEST_F(Palettes, MovingATabBetweenPalettesMovesItsListAndMark) {
  const TCommandID a = AddTab(kA, "A"), b = AddTab(kB, "B"), c = AddTab(kC, "C");
  FakePalette first, second;
  first.tabs = {kA, kB};
  first.current = kA;
  second.tabs = {kC};
  second.current = kC;
  obj->SetDialogBoss(a, &first);
  obj->SetDialogBoss(b, &first);
  obj->SetDialogBoss(c, &second);
  obj->SetTabList(a, {kA, kB});
  obj->SetTabList(b, {kA, kB});

  // B leaves the first palette ...
  first.tabs = {kA};
  // RemoveTab and AddTab are told of a change already made: the palette's own list is altered
  // before each call. Between the two calls B belongs to neither palette.
  obj->RemoveTab(&first, kB);
  // ... and joins the second as its current tab.
  second.tabs = {kC, kB};
  second.current = kB;
  obj->AddTab(&second, kB);

  EXPECT_EQ(Tabs(a), (std::vector<SInt32>{kA}));
  EXPECT_EQ(Tabs(b), (std::vector<SInt32>{kC, kB}));
  EXPECT_EQ(Tabs(c), (std::vector<SInt32>{kC, kB}));
  EXPECT_EQ(obj->GetDialogBoss(b), &second);
  // The mark follows each palette's current tab: B is now current in the second, so C, in the same
  // palette, is unmarked, while A is current in the first.
  EXPECT_TRUE(Checked(b));
  EXPECT_FALSE(Checked(c));
  EXPECT_TRUE(Checked(a));
  TCommandID doomed;
  // The first palette still holds A after B has left, so no temporary command is made.
  EXPECT_FALSE(obj->GetDoomedTabbedWindowCommand(doomed));
}

TEST_F(Palettes, ATabWithoutACommandChangesNoMark) {
  const TCommandID a = AddTab(kA, "A"), b = AddTab(kB, "B");
  FakePalette palette;
  palette.tabs = {kA, kB};
  palette.current = kB;
  obj->SetDialogBoss(a, &palette);
  obj->SetDialogBoss(b, &palette);
  obj->SetTabList(a, {kA, kB});
  obj->SetTabList(b, {kA, kB});
  // Sets a mark first, so that the call with the unknown tab has something it could wrongly clear.
  obj->ChangeTab(&palette, kB);
  ASSERT_TRUE(Checked(b));
  // 'tabz' was never made a command: nothing throws and the marks stay.
  EXPECT_NO_THROW(obj->ChangeTab(&palette, 'tabz'));
  EXPECT_TRUE(Checked(b));
  EXPECT_FALSE(Checked(a));
}

TEST_F(Palettes, TheLastTabLeavingMakesOneDoomedWindow) {
  const TCommandID a = AddTab(kA, "A");
  const SInt32 before = obj->GetNewCommandSeed().GetValue();
  FakePalette palette;
  // The palette is already empty when RemoveTab is called; that is the condition for the temporary
  // command.
  palette.tabs = {};
  obj->SetDialogBoss(a, &palette);
  obj->RemoveTab(&palette, kA);
  TCommandID doomed;
  ASSERT_TRUE(obj->GetDoomedTabbedWindowCommand(doomed));
  // The seed moves by exactly one, so a single command id was used up.
  EXPECT_EQ(obj->GetNewCommandSeed().GetValue(), before + 1);
  const TCommandRec* rec = obj->FindCommand(doomed);
  ASSERT_NE(rec, nullptr);
  // The title is a Pascal string: its length is in byte 0 and its characters start at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec->title + 1), rec->title[0]), "Doomed Window");
  int doomedCount = 0;
  for (const TCommandID& id : obj->GetCommandIDs()) {
    const TCommandRec* r = obj->FindCommand(id);
    // 13 is the length of "Doomed Window". The only other title here, "A", has length 1, so the
    // length is enough to tell them apart.
    if (r != nullptr && r->title[0] == 13) ++doomedCount;
  }
  EXPECT_EQ(doomedCount, 1);
  obj->RemoveDoomedTabbedWindowCommand();
  EXPECT_FALSE(obj->GetDoomedTabbedWindowCommand(doomed));
  EXPECT_EQ(obj->FindCommand(doomed), nullptr);
  // The tab forms a palette of its own again.
  EXPECT_EQ(Tabs(a), (std::vector<SInt32>{kA}));
}

TEST_F(Palettes, ADeletedPaletteLeavesNoCommandOrMark) {
  const TCommandID a = AddTab(kA, "A"), b = AddTab(kB, "B");
  // On the heap because deleting the palette is the step under test.
  auto* palette = new FakePalette;
  palette->tabs = {kA, kB};
  palette->current = kA;
  obj->SetDialogBoss(a, palette);
  obj->SetDialogBoss(b, palette);
  obj->AdjustMenuCheckMark(a, true);
  ASSERT_TRUE(Checked(a));
  // Nothing detaches the palette beforehand: its destruction alone must clear both commands and
  // the mark.
  delete palette;
  EXPECT_EQ(obj->GetDialogBoss(a), nullptr);
  EXPECT_EQ(obj->GetDialogBoss(b), nullptr);
  EXPECT_FALSE(Checked(a));
}

TEST_F(Palettes, PaletteStateNameAndMissingList) {
  const TCommandID a = AddTab('ctab', "A");
  FakePalette palette;
  palette.tabs = {SInt32('ctab')};
  obj->SetDialogBoss(a, &palette);
  // The name is the class ID, a hyphen and the first tab's class: 'xbs3' and 'ctab' give
  // "xbs3-ctab".
  EXPECT_EQ(obj->GetBossStreamResourceName(&palette), "xbs3-ctab");
  // A palette that no command holds, named after a class without a command.
  FakePalette stray('none');
  stray.tabs = {kC};
  try {
    obj->GetBossStreamResourceName(&stray);
    // Without this line the test would pass when no exception is thrown. A catch is used so that
    // the message can be compared too.
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "qz::GetBossStreamResourceName(): Current tab list not found.");
  }
}

TEST_F(Palettes, TabListsAndReopenListAreStoredLittleEndian) {
  const TCommandID a = AddTab(kA, "A");  // id 0
  const TCommandID b = AddTab(kB, "B");  // id 1
  // The ids are checked because the expected bytes below contain them.
  ASSERT_EQ(a.GetValue(), 0);
  ASSERT_EQ(b.GetValue(), 1);
  obj->SetTabList(b, {kC, kB});
  obj->SaveTabbedWindowList();
  // Two lists; command 0 with one tab 'taba'; command 1 with 'tabc', 'tabb'.
  const std::vector<UInt8> tabs = {2, 0, 0, 0,  0, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'a', 't',
                                   1, 0, 0, 0,  2, 0, 0, 0, 'c', 'b', 'a', 't', 'b', 'b', 'a', 't'};
  // 4 bytes of list count, then 12 for command 0 and 16 for command 1, 32 in all. Each entry is
  // id, tab count and tabs; a four-character code has its first letter in the highest byte, so
  // 'taba' is stored as a, b, a, t.
  EXPECT_EQ(Record('TBWL'), tabs);

  FakePalette palette;
  obj->SetDialogBoss(b, &palette);
  obj->SetDialogBossToReOpen(&palette);
  // The qualified name calls qz's own deinit, without virtual dispatch. It writes the reopen list,
  // here a count of 1 and command id 1, and leaves the list in memory empty.
  obj->qz::deinit();
  const std::vector<UInt8> reopen = {1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Record('ROPN'), reopen);
  EXPECT_TRUE(obj->GetReopenList().empty());
  obj->SetDialogBoss(b, nullptr);
}

// A modal dialog of the module: no palette, no tabs.
class FakeModal : public XDialogBoss, public CModalDialog {
public:
  FakeModal() : CDialogBoss('pref', "Preferences"), XDialogBoss('pref', "Preferences") {}
  UInt32 GetClassID() const override { return 'xbs1'; }
  SInt32 GetDialogID() const override { return 29800; }
};

// Saving any dialog's state writes the palettes' tab lists with it: a tab
// taken out of its palette is out of the stored lists from the next save on,
// whoever saves.
TEST_F(Palettes, SavingAnyDialogsStateWritesTheTabLists) {
  const TCommandID a = AddTab(kA, "A"), b = AddTab(kB, "B");
  FakePalette palette;
  palette.tabs = {kA, kB};
  palette.current = kA;
  obj->SetDialogBoss(a, &palette);
  obj->SetDialogBoss(b, &palette);
  obj->SetTabList(a, {kA, kB});
  obj->SetTabList(b, {kA, kB});
  // Stores both commands with two tabs each, so the shorter lists found later can only come from
  // the save of the modal dialog.
  obj->SaveTabbedWindowList();
  palette.tabs = {kA};
  obj->RemoveTab(&palette, kB);
  FakeModal modal;
  SaveBossStream(&modal);
  // Command 0 holds 'taba' alone, command 1 its own 'tabb' again.
  const std::vector<UInt8> tabs = {2, 0, 0, 0,  0, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'a', 't',
                                   1, 0, 0, 0,  1, 0, 0, 0, 'b', 'b', 'a', 't'};
  EXPECT_EQ(Record('TBWL'), tabs);
  // The one state record is the modal dialog's; removing the tab and writing the lists saved no
  // state for the palette.
  EXPECT_EQ(database.GetIDCount(TSysType(UInt32('DBOS'))), 1);
  obj->SetDialogBoss(a, nullptr);
  obj->SetDialogBoss(b, nullptr);
}

TEST_F(Palettes, OpenPalettesRestoresTheListsAndToleratesDamage) {
  const TCommandID a = AddTab(kA, "A");
  const TCommandID b = AddTab(kB, "B");
  struct Case {
    const char* what;
    std::vector<UInt8> bytes;
    std::vector<SInt32> listA, listB;
  };
  // The first record is sound: command 0 has no tabs and command 1 has 'taba'. The others claim 9
  // lists with 4 bytes left, 0x40 tabs (256 bytes) with 4 left, and a count of -1; each must leave
  // both lists as they were.
  const std::vector<Case> cases = {
      {"both lists", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'a', 't'},
       {}, {kA}},
      {"a count past the bytes", {9, 0, 0, 0, 0, 0, 0, 0}, {kA}, {kB}},
      {"a tab count past the bytes", {1, 0, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 0, 'a', 'b', 'a', 't'}, {kA}, {kB}},
      {"a negative count", {0xFF, 0xFF, 0xFF, 0xFF}, {kA}, {kB}},
  };
  for (const Case& c : cases) {
    // Set anew for each case, since the sound record changes both lists and the damaged ones are
    // judged by what remains.
    obj->SetTabList(a, {kA});
    obj->SetTabList(b, {kB});
    LByteStream stream;
    stream.WriteData(c.bytes.data(), SInt32(c.bytes.size()));
    // Writing leaves the marker at the end, so it is put back before the stream is handed over.
    stream.SetMarker(0, LStream::kFromStart);
    database.PutData(TSysType(UInt32('TBWL')), 20000, stream);
    obj->qz::openpalettes();
    EXPECT_EQ(Tabs(a), c.listA) << c.what;
    EXPECT_EQ(Tabs(b), c.listB) << c.what;
  }
}

TEST_F(Palettes, SwitchingReachesEveryOpenWindowOncePerCommand) {
  const TCommandID a = AddTab(kA, "A"), b = AddTab(kB, "B");
  FakePalette palette;
  obj->SetDialogBoss(a, &palette);
  obj->SetDialogBoss(b, &palette);
  obj->qz::switchout();
  obj->qz::switchin();
  // One palette held by two commands is called once for each of them, so one switch counts 2.
  EXPECT_EQ(palette.switchOuts, 2);
  EXPECT_EQ(palette.switchIns, 2);
  obj->SetDialogBoss(a, nullptr);
  obj->SetDialogBoss(b, nullptr);
}

TEST_F(Palettes, ALanguageChangeClosesOpenPalettesForReopening) {
  const TCommandID a = AddTab(kA, "A");
  const TCommandID b = AddTab(kB, "B");
  FakePalette first, second;
  obj->SetDialogBoss(a, &first);
  obj->SetDialogBoss(b, &second);
  // The host refuses to close the second window: it stays, and is still
  // listed for reopening.
  TCommandRec* recA = const_cast<TCommandRec*>(obj->FindCommand(a));
  TCommandRec* recB = const_cast<TCommandRec*>(obj->FindCommand(b));
  // No real host dialog was opened, so the ids are set by hand; two different ones let the call
  // log tell the windows apart.
  recA->hostDialogID = 11;
  recB->hostDialogID = 12;
  gBeginAnswer = 0;
  struct Refuse {
    static SInt32 Begin(SInt32 dialog) {
      gDialogCalls.push_back("begin " + std::to_string(dialog));
      return dialog == 12 ? -1 : 0;
    }
  };
  // Takes the place of the handler from SetUp, so that the answer can depend on the dialog: 12 is
  // refused, any other accepted.
  services.Serve<hzcore5_begin>(&Refuse::Begin);
  obj->qz::XSwitchLanguageResources(3);
  // Dialog 11 goes through begin, close and end. For 12 begin fails, so neither close nor end may
  // follow it.
  EXPECT_EQ(gDialogCalls, (std::vector<std::string>{"begin 11", "close", "end", "begin 12"}));
  EXPECT_EQ(obj->GetReopenList(), (std::vector<TCommandID>{a, b}));
  obj->SetDialogBoss(a, nullptr);
  obj->SetDialogBoss(b, nullptr);
}

}  // namespace
