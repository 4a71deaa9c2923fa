// The application object's command registry, menus, strings and error
// messages, and the callback object's set-up, language, menu, command,
// opcode and hook handling, against host services of the test that log what
// the module asks of them.

#include <gtest/gtest.h>

#include <cstring>

#include "HostTestSupport.h"
#include "foundation/CException.h"
#include "foundation/COrvellSession.h"
#include "foundation/CSession.h"
#include "host/QZEntry.h"
#include "host/QZMoreSlots.h"
#include "host/ToolkitStartup.h"
#include "toolbox/Memory.h"
#include "foundation/CStringTable.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"

namespace registry_test {

using hosttest::RecordingObj;
using namespace qzslot;

namespace {

std::vector<std::string> gLog;
SInt16 gNextItem = 500;
SInt32 gToolIDAnswers = 0;  // tool id requests answered 0 before one is given
SInt32 gTitleLength = 5;
std::map<SInt16, std::string> gMessages;

QZMenuRef FakeMenu(uintptr_t n) { return reinterpret_cast<QZMenuRef>(n); }
std::string MenuName(QZMenuRef m) { return std::to_string(reinterpret_cast<uintptr_t>(m)); }
std::string Pascal(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

void ServeMenus(hosttest::FakeServices& s) {
  s.Serve<xmenu3_newcommandid>([](SInt16* item) -> SInt32 {
    *item = gNextItem++;
    gLog.push_back("newcommandid " + std::to_string(*item));
    return 0;
  });
  s.Serve<xmenu4_additem>([](QZMenuRef m, SInt16 item, const unsigned char* title) -> SInt32 {
    gLog.push_back("additem " + MenuName(m) + " " + std::to_string(item) + " " + Pascal(title));
    return 0;
  });
  s.Serve<xmenu5_addseparator>([](QZMenuRef m, SInt16 item) -> SInt32 {
    gLog.push_back("separator " + MenuName(m) + " " + std::to_string(item));
    return 0;
  });
  s.Serve<xmenu1_newmenu>([](QZMenuRef* m) -> SInt32 {
    *m = FakeMenu(900);
    gLog.push_back("newmenu");
    return 0;
  });
  s.Serve<xmenu12_setmenuid>([](QZMenuRef m, SInt16 id) -> SInt32 {
    gLog.push_back("menuid " + MenuName(m) + " " + std::to_string(id));
    return 0;
  });
  s.Serve<xmenu14_attachsub>([](QZMenuRef m, SInt16 item, QZMenuRef sub) -> SInt32 {
    gLog.push_back("attach " + MenuName(m) + " " + std::to_string(item) + " " + MenuName(sub));
    return 0;
  });
  s.Serve<xmenu10_enable>([](QZMenuRef m, SInt16 item) -> SInt32 {
    gLog.push_back("enable " + MenuName(m) + " " + std::to_string(item));
    return 0;
  });
  s.Serve<xmenu11_disable>([](QZMenuRef m, SInt16 item) -> SInt32 {
    gLog.push_back("disable " + MenuName(m) + " " + std::to_string(item));
    return 0;
  });
  s.Serve<xmenu30_settext>([](QZMenuRef m, SInt16 item, const unsigned char* t) -> SInt32 {
    gLog.push_back("settext " + MenuName(m) + " " + std::to_string(item) + " " + Pascal(t));
    return 0;
  });
  s.Serve<xmenu7_gettextlength>([](QZMenuRef, SInt16, SInt32* length) -> SInt32 {
    *length = gTitleLength;
    return 0;
  });
  s.Serve<xmenu6_gettext>([](QZMenuRef, SInt16, char* buffer, SInt32 size) -> SInt32 {
    gLog.push_back("gettext " + std::to_string(size));
    // Fills the whole buffer it is given, without a terminating zero.
    std::memset(buffer, 'T', size_t(size));
    return 0;
  });
  s.Serve<xmenu8_setcheck>([](QZMenuRef, SInt16 item, UInt8 on) -> SInt32 {
    gLog.push_back("check " + std::to_string(item) + " " + std::to_string(on));
    return 0;
  });
  s.Serve<numstr5_pcopy>([](unsigned char* dst, const unsigned char* src) -> SInt32 {
    std::memcpy(dst, src, size_t(src[0]) + 1);
    return 0;
  });
  // The host's Window menu, reached through the menu it handed out.
  s.Serve<qzmoreslots::menu14_hostmenu>([](QZMenuRef system, QZMenuRef* menu) -> SInt32 {
    *menu = system;
    return 0;
  });
  s.Serve<qzmoreslots::xmenu21_item>([](QZMenuRef* menu) -> SInt32 {
    *menu = FakeMenu(44);
    return 0;
  });
  s.Serve<orvell36_toolid>([](UInt32 developer, SInt32, SInt16 icon, SInt32) -> SInt32 {
    gLog.push_back("toolid " + std::to_string(developer & 0xFF) + " " + std::to_string(icon));
    if (gToolIDAnswers > 0) {
      --gToolIDAnswers;
      return 0;
    }
    return gToolIDAnswers == 0 ? 77 : 0;
  });
  s.Serve<orvell9_removeopcode>([](SInt32 opcode) -> SInt32 {
    gLog.push_back("removeopcode " + std::to_string(opcode));
    return 0;
  });
  s.Serve<error18_register>([](StringPtr text) -> SInt16 {
    const SInt16 number = SInt16(gMessages.size() + 1);
    gMessages[number] = Pascal(text);
    DisposePtr(reinterpret_cast<Ptr>(text));  // the test's host keeps no block
    return number;
  });
  s.Serve<error14_showmessage>([](SInt16 number) -> SInt32 {
    gLog.push_back("showmessage " + gMessages[number]);
    return 0;
  });
  s.Serve<application29_menusfull>([]() -> SInt32 {
    gLog.push_back("menusfull");
    return 0;
  });
}

std::vector<std::string> Log() {
  std::vector<std::string> l = gLog;
  gLog.clear();
  return l;
}

class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gLog.clear();
    gMessages.clear();
    gNextItem = 500;
    gToolIDAnswers = 0;
    gTitleLength = 5;
    ServeMenus(services);
    gwindowmenu = FakeMenu(76);
    obj = std::make_unique<RecordingObj>();
  }
  void TearDown() override {
    obj.reset();
    gwindowmenu = nullptr;
  }

  hosttest::FakeServices services;
  std::unique_ptr<RecordingObj> obj;
};

class TestTool : public toolObj {
public:
  static int live;
  TestTool() { ++live; }
  ~TestTool() override { --live; }
};
int TestTool::live = 0;
toolObj* MakeTool(short) { return new TestTool; }

TEST_F(Registry, IdsCountFromZeroAndEveryKindGetsItsRecord) {
  EXPECT_EQ(obj->GetNewCommandSeed(), TCommandID(0));
  const TCommandID a = obj->XAddWindowCommand(kItemMenuID, "Effects…", SInt32('ebos'), 29800, 0);
  const TCommandID b = obj->XAddWindowCommand(SInt32('xbs1'), SInt32('name'), 3);
  const TCommandID c = obj->XAddActionCommand(kItemMenuID, "Act");
  const TCommandID d = obj->XAddPseudoCommand();
  const TCommandID e = obj->XAddTabbedPaletteCommand(kViewMenuID, "Kelvane Layers", SInt32('ctab'));
  EXPECT_EQ((std::vector<SInt32>{a.GetValue(), b.GetValue(), c.GetValue(), d.GetValue(), e.GetValue()}),
            (std::vector<SInt32>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"newcommandid 500", "newcommandid 501", "newcommandid 502",
                                              "newcommandid 503", "newcommandid 504"}));

  const TCommandRec* win = obj->FindCommand(a);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->kind, kWindowCommand);
  EXPECT_TRUE(win->enabled);
  EXPECT_EQ(win->menu, FakeMenu(44));
  EXPECT_EQ(win->menuID, 5);
  EXPECT_EQ(win->windowType, 2);  // 0 becomes a modal dialog
  EXPECT_EQ(obj->GetWindowType(b), 2);  // 3 too, without a menu
  EXPECT_EQ(obj->FindCommand(b)->menu, nullptr);
  EXPECT_EQ(obj->FindCommand(b)->itemID, 501);
  EXPECT_EQ(obj->GetBossID(a), SInt32(SInt32('ebos')));
  EXPECT_EQ(obj->GetClassID(a), 29800);

  // A palette tab of the View menu goes to the Window menu.
  const TCommandRec* tab = obj->FindCommand(e);
  EXPECT_EQ(tab->menu, FakeMenu(76));
  EXPECT_EQ(tab->menuID, 10);
  EXPECT_EQ(tab->bossClass, SInt32(SInt32('xbs3')));
  EXPECT_EQ(tab->windowType, 1);
  EXPECT_EQ(*obj->GetTabList(e), std::vector<SInt32>{SInt32('ctab')});
  std::string title;
  obj->XGetMenuTitle(e, title);
  EXPECT_EQ(title, "Kelvane Layers");

  EXPECT_EQ(obj->GetCommandID(SInt32('ctab')), e);
  EXPECT_EQ(obj->GetDialogBossCommandID(SInt32('xbs1'), SInt32('name')), b);
  EXPECT_TRUE(obj->GetCommandID(SInt32('none')).IsNull());
  EXPECT_EQ(obj->GetDialogBoss(SInt32('ctab')), nullptr);
}

TEST_F(Registry, UnknownCommandsThrowWithTheirOwnTexts) {
  const TCommandID unknown(42);
  auto text = [](auto&& f) {
    try {
      f();
    } catch (const CException& e) {
      EXPECT_EQ(e.error(), 0);
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(text([&] { obj->GetClassID(unknown); }), "GetClassID(): TCommandID not found.");
  EXPECT_EQ(text([&] { obj->GetDialogRefClassID(unknown); }), "GetDialogRefClassID(): TCommandID not found.");
  EXPECT_EQ(text([&] { obj->GetCommandType(unknown); }), "GetCommandType(): TCommandID not found.");
  EXPECT_EQ(text([&] { obj->GetWindowType(unknown); }), "GetWindowType(): TCommandID not found.");
  EXPECT_EQ(obj->GetBossID(unknown), 0);

  // Asking whether an unknown command is enabled leaves a record behind.
  EXPECT_FALSE(obj->XGetCommandEnable(unknown));
  EXPECT_EQ(obj->GetCommandType(unknown), 0);
  EXPECT_EQ(obj->GetNewCommandSeed(), TCommandID(1));
}

TEST_F(Registry, TitlesEnablingAndCheckMarksReachTheHostOnlyForMenuItems) {
  const TCommandID item = obj->XAddActionCommand(kItemMenuID, "Act");
  const TCommandID bare = obj->XAddPseudoCommand();
  Log();
  obj->XSetCommandTitle(item, "Renamed");
  obj->XSetCommandTitle(bare, "Nothing");
  obj->XSetCommandEnable(item, false);
  obj->XSetCommandEnable(item, true);
  obj->XSetCommandEnable(bare, false);
  obj->XSetCommandChecked(item, true);
  EXPECT_EQ(Log(), (std::vector<std::string>{"settext 44 500 Renamed", "disable 44 500", "enable 44 500",
                                              "check 500 1"}));
  EXPECT_FALSE(obj->XGetCommandEnable(bare));
  std::string stored;
  obj->XGetMenuTitle(item, stored);
  EXPECT_EQ(stored, "Act");  // the host's text changed, not the stored title

  // The item's text is read into a buffer of its length + 1, and a host that
  // fills the buffer to its end still gives a terminated text.
  std::string text;
  EXPECT_TRUE(obj->XGetCommandTitle(item, text));
  EXPECT_EQ(text, "TTTTT");
  EXPECT_EQ(Log(), std::vector<std::string>{"gettext 6"});
  gTitleLength = -20;  // nonsense from the host
  EXPECT_TRUE(obj->XGetCommandTitle(item, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(obj->XGetCommandTitle(bare, text));
}

TEST_F(Registry, ToolCommandsAskTheHostForAToolIdUnderTheToolCounter) {
  short toolID = 0;
  gToolIDAnswers = 2;  // two refusals, then 77
  const TCommandID tool = obj->XAddToolCommand(128, MakeTool, &toolID);
  EXPECT_EQ(toolID, 77);
  EXPECT_EQ(Log(), (std::vector<std::string>{"toolid 1 128", "toolid 2 128", "toolid 3 128"}));
  EXPECT_EQ(TestTool::live, 1);
  EXPECT_TRUE(obj->mHasTools);
  EXPECT_EQ(obj->GetCommandType(tool), kToolCommand);
  EXPECT_EQ(obj->GetBossID(tool), (77 << 16) | 128);
  // The same icon again: the same command and tool id, no new tool.
  toolID = 0;
  EXPECT_EQ(obj->XAddToolCommand(128, MakeTool, &toolID), tool);
  EXPECT_EQ(toolID, 77);
  EXPECT_EQ(TestTool::live, 1);

  // A host that refuses many times before it gives one: the module goes on
  // asking, the tool counter wrapping round its byte.
  gToolIDAnswers = 300;
  EXPECT_NO_THROW(obj->XAddToolCommand(130, MakeTool, &toolID));
  const std::vector<std::string> asked = Log();
  ASSERT_EQ(asked.size(), 301u);
  EXPECT_EQ(asked[252], "toolid 0 130");  // counter 3 before, 255 tries later it wraps to 0
  EXPECT_EQ(toolID, 77);
  EXPECT_EQ(TestTool::live, 2);

  // A host that never gives a tool id: its ids are 16-bit numbers, so after
  // 65,535 refusals it has none to give and the registration fails instead
  // of asking for ever.
  gToolIDAnswers = -1;
  EXPECT_THROW(obj->XAddToolCommand(129, MakeTool, &toolID), CException);
  EXPECT_EQ(Log().size(), 65535u);
  EXPECT_EQ(TestTool::live, 2);
  obj.reset();
  EXPECT_EQ(TestTool::live, 0);
}

TEST_F(Registry, AToolCommandKeepsItsColourIconFromTheModulesResources) {
  // The module's resource file stays open for the rest of the process, as
  // the session keeps it.
  FSSpec file;
  ASSERT_EQ(tbfiles::PathToSpec(KELVANE_RSRC_FILE, &file), noErr);
  const SInt16 before = CurResFile();
  const SInt16 ref = FSpOpenResFile(&file, 1);
  ASSERT_GT(ref, 0);
  // The icon's resource read once beforehand: the count below then holds
  // only what the commands make.
  CIconHandle read = GetCIcon(20100);
  ASSERT_NE(read, nullptr);
  DisposeCIcon(read);
  const SInt32 handles = tbtest::LiveHandleCount();
  short toolID = 0;
  // 'cicn' 20100 is one of the palette's icons; 128 is no icon of the module.
  const TCommandID eye = obj->XAddToolCommand(20100, MakeTool, &toolID);
  const TCommandID none = obj->XAddToolCommand(128, MakeTool, &toolID);
  UseResFile(before);
  ASSERT_NE(obj->FindCommand(eye), nullptr);
  CIconHandle icon = obj->FindCommand(eye)->icon;
  ASSERT_NE(icon, nullptr);
  const Rect& bounds = (*icon)->iconPMap.bounds;
  EXPECT_GT(bounds.right - bounds.left, 0);
  EXPECT_GT(bounds.bottom - bounds.top, 0);
  EXPECT_EQ(obj->FindCommand(none)->icon, nullptr);
  EXPECT_EQ(tbtest::LiveHandleCount(), handles + 1);
  // The icon goes with its command.
  obj.reset();
  EXPECT_EQ(tbtest::LiveHandleCount(), handles);
}

TEST_F(Registry, TheMenusCallbackRebuildsTheRegistryAndAddsTheMenuItems) {
  short toolID = 0;
  obj->XAddActionCommand(kItemMenuID, "Old 0");
  obj->XAddActionCommand(kItemMenuID, "Old 1");
  const TCommandID tool = obj->XAddToolCommand(128, MakeTool, &toolID);
  ASSERT_EQ(tool, TCommandID(2));
  obj->registerCommands = [](RecordingObj& o) {
    o.XAddActionCommand(kItemMenuID, "First");
    o.XAddActionCommand(kItemMenuID, "-");
    o.XAddWindowCommand(SInt32('xbs1'), SInt32('pref'), 3);
    ZVGMenuID sub(0);
    o.XAddHierMenu(kItemMenuID, "Sub", 7, sub);
    o.XAddHierMenu(kItemMenuID, "-", 8, sub);
  };
  Log();
  qzvoidrec rec{6, 0};
  EXPECT_EQ(obj->addmenuitems(&rec), 0);

  // The tool command survives with its id; the new commands take the free
  // ids from the number of commands on, never the tool's.
  const std::vector<TCommandID> ids = obj->GetCommandIDs();
  EXPECT_EQ(ids, (std::vector<TCommandID>{TCommandID(1), TCommandID(2), TCommandID(3), TCommandID(4),
                                          TCommandID(5), TCommandID(6)}));
  EXPECT_EQ(obj->GetCommandType(TCommandID(2)), kToolCommand);
  EXPECT_EQ(TestTool::live, 1);

  const std::vector<std::string> log = Log();
  const std::vector<std::string> items(log.begin() + 5, log.end());
  // The submenu gets its menu id, the one its command holds, before it is
  // attached.
  const std::string menuID = "menuid 900 " + std::to_string(obj->GetBossID(TCommandID(5)));
  EXPECT_EQ(items, (std::vector<std::string>{"additem 44 502 First", "separator 44 503",
                                              "additem 44 505 Sub", "newmenu", menuID, "attach 44 505 900",
                                              "separator 44 506"}));
  EXPECT_EQ(obj->calls, std::vector<std::string>{"requestcommands"});
  // Hierarchical menus hold their submenu's host id (from 10000 on).
  EXPECT_GE(obj->GetBossID(TCommandID(5)), 10000);
}

TEST_F(Registry, DisabledCommandsBeepInsteadOfRunning) {
  const TCommandID c = obj->XAddActionCommand(kItemMenuID, "Act");
  const UInt16 item = obj->FindCommand(c)->itemID;
  EXPECT_TRUE(obj->handlecommand(item));
  obj->XSetCommandEnable(c, false);
  EXPECT_FALSE(obj->handlecommand(item));
  EXPECT_EQ(tbtest::BeepCount(), 1);
  EXPECT_FALSE(obj->handlecommand(UInt16(item + 100)));
  EXPECT_EQ(obj->calls, std::vector<std::string>{"process 0"});
}

TEST_F(Registry, MenuIdsComeFromOneCounterAndRunningOutIsReported) {
  const SInt16 first = obj->XGetNewMenuID(1);
  EXPECT_EQ(obj->XGetNewMenuID(2), SInt16(first + 1));
  EXPECT_EQ(obj->XGetNewMenuID(1), first);  // kept for its local id
  // Take ids until the counter reaches -1.
  SInt16 id = 0;
  SInt16 local = 3;
  for (int n = 0; n < 70000 && id != -1; ++n) id = obj->XGetNewMenuID(local++);
  ASSERT_EQ(id, -1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"showmessage  was unable to install all of it's menus.",
                                              "menusfull"}));
}

TEST_F(Registry, StringListsAreReadOnceAndFollowTheLanguage) {
  // The module's resources, found through the resource file that was
  // current when the module was loaded.
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(hosttest::BuiltResourceFile(), &spec), noErr);
  const SInt16 before = CurResFile();
  const SInt16 ref = FSpOpenResFile(&spec, 1);
  ASSERT_GT(ref, 0);
  UseResFile(before);
  initialqzresfnum = ref;
  obj->XSetLanguage(0);

  EXPECT_EQ(obj->GetStringByIndex(20000, 0), "Kelvane");
  // The list is held: taking it out of the session database changes nothing
  // until another list is read.
  CSession::Instance()->GetSessionDatabase()->DeleteData(kCStringTableResType, 20000);
  EXPECT_EQ(obj->GetStringByIndex(20000, 0), "Kelvane");
  EXPECT_EQ(obj->GetStringByIndex(20200, 1), "Preview");
  EXPECT_THROW(obj->GetStringByIndex(20000, 0), CException);
  // The failed read leaves the list marked as read and empty.
  EXPECT_THROW(obj->GetStringByIndex(20000, 0), CException);
  EXPECT_THROW(obj->GetStringByIndex(20200, 99), CException);

  // A language builds the session database again, with its own lists.
  obj->XSetLanguage(3);
  EXPECT_EQ(obj->XGetLanguage(), 3);
  EXPECT_EQ(CSession::Instance()->GetLanguageID(), 3);
  EXPECT_EQ(obj->GetStringByIndex(20200, 0), "Ebenen");
  EXPECT_EQ(obj->XSetErrorMessage(20100, 9, 10), 1);
  EXPECT_EQ(gMessages[1].substr(0, 20), "Ein Stil mit diesem ");
  EXPECT_NE(gMessages[1].find("Die Datei"), std::string::npos);  // index2 follows
  obj->XSetLanguage(0);
  EXPECT_EQ(obj->GetStringByIndex(20200, 0), "Layers");

  // The session keeps the file open for the rest of the process.
  initialqzresfnum = 0;
}

TEST_F(Registry, OpcodesAreAppendedOnceAndWithdrawn) {
  static std::vector<std::string> installs;
  installs.clear();
  qzsetuprec rec{};
  rec.requestopcode = [](SInt32 op, QZCallbackProc, SInt32 kind, SInt32 prio, SInt32) -> SInt32 {
    installs.push_back(std::to_string(op) + "/" + std::to_string(prio) + "/" + std::to_string(kind));
    return 0;
  };
  qzsetupptr = &rec;
  EXPECT_EQ(obj->XAppendOpcode(10, 200), 0);
  EXPECT_EQ(obj->XAppendOpcode(10, 200), 0);  // unchanged: the host hears nothing
  EXPECT_EQ(obj->XAppendOpcode(10, 100), 0);  // withdrawn, then installed again
  EXPECT_EQ(installs, (std::vector<std::string>{"10/200/7", "10/100/7"}));
  EXPECT_EQ(Log(), std::vector<std::string>{"removeopcode 10"});

  obj->RequestOpcode(4, 200);
  obj->RequestOpcode(5, 200);
  obj->XRemoveAllOpcodes();
  EXPECT_EQ(Log(), (std::vector<std::string>{"removeopcode 5", "removeopcode 10"}));
  EXPECT_EQ(obj->GetOpcodeTable().size(), 3u);  // the table is kept

  // A module with tools keeps its idle callback.
  installs.clear();
  obj->mHasTools = true;
  obj->XRemoveAllOpcodes();
  EXPECT_EQ(Log(), (std::vector<std::string>{"removeopcode 5", "removeopcode 10"}));
  EXPECT_EQ(installs, std::vector<std::string>{"10/200/7"});

  EXPECT_THROW(obj->AddWindowTab(163, 1, nullptr), CException);
  try {
    obj->AddWindowTab(999, 1, nullptr);
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Trying to add tab to unknown window");
  }
  installs.clear();
  obj->AddWindowTab(161, 1, nullptr);
  EXPECT_EQ(installs, std::vector<std::string>{"161/200/7"});
  qzsetupptr = nullptr;
}

TEST_F(Registry, HostHooksGiveTheHookIdsAndTakeThePublishedFunction) {
  static std::vector<std::string> calls;
  calls.clear();
  qzhooksrec rec{};
  rec.opcode = 364;
  rec.allochook = [](SInt32 kind, SInt32* id) -> SInt32 {
    static SInt32 next = 30;
    *id = next++;
    calls.push_back("alloc " + std::to_string(kind) + " " + std::to_string(*id));
    return 0;
  };
  rec.allocfunctionhook = rec.allochook;
  rec.installfunction = [](SInt32 hook, Handle f, SInt16 a, SInt16 b) -> SInt32 {
    calls.push_back("install " + std::to_string(hook) + " " + std::to_string(GetHandleSize(f)) + " " +
                    std::to_string(a) + " " + std::to_string(b));
    DisposeHandle(f);
    return 0;
  };
  EXPECT_EQ(obj->qzaddqzhooks(&rec), 0);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3], "install " + std::to_string(obj->GetFunctionHookID()) + " 4 0 0");
  EXPECT_EQ(obj->GetTabHookID() + 1, obj->GetDialogHookID());

  // A refused hook is the handler's answer at once.
  rec.allochook = [](SInt32, SInt32*) -> SInt32 { return -9; };
  EXPECT_EQ(obj->qzaddqzhooks(&rec), -9);
}

}  // namespace

}  // namespace registry_test
