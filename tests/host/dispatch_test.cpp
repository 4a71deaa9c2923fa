// The callback entry and the dispatch by opcode, run in this process on a
// main object that records its handlers: the print-job filter, the print
// state, the records handlers answer in, the resource-file guard, the
// catch-all, and set-up and shut-down through the dispatch.

#include <gtest/gtest.h>

#include <cstring>

#include "HostTestSupport.h"
#include "host/QZEntry.h"
#include "host/QZSetup.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"

using hosttest::RecordingObj;

namespace {

// The tests pass callback records to qzmain as the host does, with a RecordingObj installed as the
// main object, then compare the handler calls it noted and the fields written back into the
// records. Send serves callbacks that need only an opcode and two values; the others fill a record
// of their own type. The print state and the nesting depth belong to the process, not to the
// fixture, so SetUp resets the print state and the test that raises the depth must bring it back
// to 0.
class Dispatch : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    obj = new RecordingObj;
    qzobj = obj;
    ResetPrintState();
  }
  void TearDown() override {
    // The shut-down callback deletes the main object and clears qzobj, so the global decides here
    // whether there is still something to delete.
    if (qzobj != nullptr) {
      delete qzobj;
      qzobj = nullptr;
    }
  }

  // The record is local and only qzmain's result is returned, so a test that checks fields written
  // back must build its own record.
  SInt32 Send(SInt32 opcode, SInt32 value = 0, SInt32 value2 = 0) {
    qzlongrec rec{};
    rec.opcode = opcode;
    rec.value = value;
    rec.value2 = value2;
    return qzmain(reinterpret_cast<qzvoidrec*>(&rec));
  }
  // The print state lives as long as the process: no signatures, no print
  // job.
  void ResetPrintState() {
    // The order matters: opcode 28 is heeded only between 53 and 283, so a print job is opened to
    // have the signature answer taken afresh, then ended. The calls this causes are dropped from
    // the record.
    Send(53);
    qzshortflagrec sig{};
    sig.opcode = 28;
    qzmain(reinterpret_cast<qzvoidrec*>(&sig));
    Send(283);
    obj->calls.clear();
  }
  // Reading the calls also empties them, so each check sees only what happened since the one
  // before.
  std::vector<std::string> Calls() {
    std::vector<std::string> c = obj->calls;
    obj->calls.clear();
    return c;
  }

  hosttest::FakeServices services;
  RecordingObj* obj = nullptr;
};

TEST_F(Dispatch, OpcodesOutsideTheTableReachTheUnhandledHandler) {
  EXPECT_EQ(Send(907), 0);
  EXPECT_EQ(Send(23), 0);  // asked for by the main object, yet not in the table
  EXPECT_EQ(Send(-5), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"unhandle 907", "unhandle 23", "unhandle -5"}));
  // Basic box definitions share one handler.
  for (SInt32 op : {108, 109, 110, 112, 113, 114, 115, 124, 131, 160, 169}) Send(op);
  EXPECT_EQ(Calls().size(), 11u);
}

TEST_F(Dispatch, SignatureIsAskedOnlyBetweenInitPrintAndTheEndOfThePrintJob) {
  qzshortflagrec sig{};
  sig.opcode = 28;
  // 0x5555 is neither 0 nor 1, so finding it unchanged proves that the field was not written.
  sig.flag = 0x5555;
  EXPECT_EQ(qzmain(reinterpret_cast<qzvoidrec*>(&sig)), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(sig.flag, 0x5555);

  Send(53);
  obj->signatureAnswer = true;
  qzmain(reinterpret_cast<qzvoidrec*>(&sig));
  // The answer replaces 0x5555, so this callback, unlike those that respect a flag already set,
  // does not need a clear field.
  EXPECT_EQ(sig.flag, 1);
  // Page 3 in the low half, colour 7 in the high half; signatures add one.
  Send(150, (7 << 16) | 3);
  // The value 99 is ignored: the end of a page repeats the page and colour kept from its start,
  // hence "endpage 4 7".
  Send(151, 99);
  // Page 12 is passed on without the one that signatures add, and the 5 in the high half is not
  // used: the colour stays 7 from the page start.
  Send(154, (5 << 16) | 12);
  Send(155);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"initprint", "signature", "startpage 4 7", "endpage 4 7",
                                                "substartpage 12 7", "subendpage 12 7"}));
  Send(283);
  Calls();
  sig.flag = 0x5555;
  qzmain(reinterpret_cast<qzvoidrec*>(&sig));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(sig.flag, 0x5555);
}

TEST_F(Dispatch, HandlersAnswerOnlyThroughFlagsStillClear) {
  qzbyteflagrec del{};
  del.opcode = 43;
  del.value = 1234;
  // A flag that is already non-zero counts as answered, so the handler is not called and the 2
  // stays.
  del.flag = 2;
  qzmain(reinterpret_cast<qzvoidrec*>(&del));
  EXPECT_TRUE(Calls().empty());
  del.flag = 0;
  qzmain(reinterpret_cast<qzvoidrec*>(&del));
  EXPECT_EQ(del.flag, 1);

  qzshortflagrec change{};
  change.opcode = 68;
  change.value = 77;
  change.flag = 256;  // non-zero in its high byte only
  qzmain(reinterpret_cast<qzvoidrec*>(&change));
  EXPECT_EQ(change.flag, 256);
  change.flag = 0;
  qzmain(reinterpret_cast<qzvoidrec*>(&change));
  EXPECT_EQ(change.flag, 1);

  // This record holds a pointer to the flag byte, so the answer lands in abortFlag and not in the
  // record.
  UInt8 abortFlag = 3;
  qzabortprintrec abort{};
  abort.opcode = 93;
  abort.flag = &abortFlag;
  qzmain(reinterpret_cast<qzvoidrec*>(&abort));
  EXPECT_EQ(abortFlag, 3);
  abortFlag = 0;
  qzmain(reinterpret_cast<qzvoidrec*>(&abort));
  EXPECT_EQ(abortFlag, 1);
  abort.flag = nullptr;  // no flag byte: nothing is asked
  EXPECT_EQ(qzmain(reinterpret_cast<qzvoidrec*>(&abort)), 0);

  // The plate also goes through a pointer: the handler is given 4 and its answer, 9, is written
  // back to the variable.
  SInt16 plate = 4;
  qzplaterec setplate{};
  setplate.opcode = 48;
  setplate.plate = &plate;
  qzmain(reinterpret_cast<qzvoidrec*>(&setplate));
  EXPECT_EQ(plate, 9);

  qzlongrec copy{};
  copy.opcode = 44;
  copy.value = 10;
  copy.value2 = 20;
  copy.half1 = -3;
  copy.half2 = 4;
  qzmain(reinterpret_cast<qzvoidrec*>(&copy));
  // Opcodes 52 and 105 end in the same handler, which is told whether the deletion is plain or
  // undoable.
  Send(52, 31);
  Send(105, 32);
  qzbyteflagrec ps{};
  ps.opcode = 145;
  ps.value = 5;
  // Here the flag is input and does not hold the handler back: any such non-zero byte arrives as
  // 1, as in "ps_comments 5 1".
  ps.flag = 2;
  qzmain(reinterpret_cast<qzvoidrec*>(&ps));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"deleteitem 1234", "changeitem 77", "abortprint", "setplate 4",
                                                "boxcopy 10 20 -3 4", "deletebox 31 plain",
                                                "deletebox 32 undoable", "ps_comments 5 1"}));
}

TEST_F(Dispatch, PreCommandHooksComeFirstAndCanStopTheRegisteredCommands) {
  qzhandlecommandrec cmd{};
  cmd.opcode = 618;
  cmd.command = 2701;
  obj->preNewAnswer = true;
  qzmain(reinterpret_cast<qzvoidrec*>(&cmd));
  // The hook's true answer marks the command as handled, and no "xhandle 2701" follows in the
  // record.
  EXPECT_EQ(cmd.handled, 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"prenew"});

  // 207 is no edit command: the general hook, then the registered commands.
  cmd = qzhandlecommandrec{};
  cmd.opcode = 618;
  cmd.command = 207;
  qzmain(reinterpret_cast<qzvoidrec*>(&cmd));
  EXPECT_EQ(cmd.handled, 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"xhandle 207"});

  // Command 101 reaches the same hook as 2701. Even with the hook answering false, no xhandle call
  // is recorded for it.
  cmd.command = 101;
  obj->preNewAnswer = false;
  qzmain(reinterpret_cast<qzvoidrec*>(&cmd));
  EXPECT_EQ(Calls(), std::vector<std::string>{"prenew"});
}

TEST_F(Dispatch, NestedPrintJobsDropPrintCallbacksWhenTheMainObjectCountsThem) {
  // The base does not count: nothing is dropped.
  Send(799);
  Send(799);
  Send(53);
  Send(150, 2);
  // The page stays 2 because the reset left signatures off, and the colour is 0 because the high
  // half of the value is empty.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"unhandle 799", "unhandle 799", "initprint", "startpage 2 0"}));

  obj->skipNested = true;
  Send(799);  // depth 1: still dispatched
  Send(799);  // depth 2: counted, then dropped itself
  EXPECT_EQ(Send(150, 3), 0);
  EXPECT_EQ(Send(151), 0);
  Send(10);   // not a print opcode
  Send(799);  // depth 3, dropped
  // Of the calls since skipNested was set, only the first 799 and the idle callback got through.
  // The depth is raised before it is tested, so the 799 that makes it 2 is already dropped.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"unhandle 799", "idle"}));
  // The depth is lowered before it is tested: 3 becomes 2 and this call is dropped, then 2 becomes
  // 1 and the next is dispatched.
  Send(801);  // depth 2: dropped
  Send(801);  // depth 1: dispatched again
  Send(150, 6);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"unhandle 801", "startpage 6 0"}));
  Send(801);  // back to 0 for the other tests
  // The job opened by opcode 53 above was never ended, so the print state is reset as well.
  ResetPrintState();
}

TEST_F(Dispatch, AThrowingHandlerAnswersZeroAndTheNextCallbackIsDispatched) {
  obj->idleThrows = true;
  EXPECT_EQ(Send(10), 0);
  obj->idleThrows = false;
  obj->idleThrowsOther = true;
  EXPECT_EQ(Send(10), 0);
  obj->idleThrowsOther = false;
  EXPECT_EQ(Send(10), 0);
  // The handler notes its call before it throws, so all three callbacks appear although two of
  // them failed.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"idle", "idle", "idle"}));
}

TEST_F(Dispatch, TheModulesResourceFileIsCurrentDuringEveryCallback) {
  hosttest::TempFolder folder;
  FSSpec spec;
  // The file does not exist yet, hence fnfErr; the spec is filled in all the same and is used to
  // create it.
  ASSERT_EQ(tbfiles::PathToSpec(folder.Path() + "/Module.rsrc", &spec), fnfErr);
  FSpCreateResFile(&spec, 'RSED', 'rsrc', 0);
  const SInt16 before = CurResFile();
  const SInt16 module = FSpOpenResFile(&spec, 1);
  ASSERT_GT(module, 0);
  // Opening a resource file makes it the current one, so the earlier file is selected again.
  // Otherwise the test could not tell whether the dispatch switches files.
  UseResFile(before);
  myqzresfnum = module;

  obj->idleThrows = true;
  Send(10);
  EXPECT_EQ(obj->resFileInIdle, module);
  EXPECT_EQ(CurResFile(), before);  // put back even when the handler threw

  CloseResFile(module);
  // The number is cleared once the file is closed, so that later callbacks do not try to select a
  // closed file.
  myqzresfnum = 0;
}

TEST_F(Dispatch, ShutDownDeletesTheMainObjectAfterItsShutDownWork) {
  EXPECT_EQ(Send(4), 0);
  EXPECT_EQ(qzobj, nullptr);
  // The dispatch has already deleted the object, so this pointer must not be used again; TearDown
  // finds qzobj null and deletes nothing.
  obj = nullptr;
  // Without a main object callbacks are answered 0, set-up fails.
  EXPECT_EQ(Send(10), 0);
  EXPECT_EQ(Send(2), 0x51000401);
}

TEST_F(Dispatch, SetUpFailsBeforeTheMainObjectsSetUpWhenTheHostRefusesAGroup) {
  // The counter is static because a lambda converts to a plain function pointer only if it
  // captures nothing. It is set to 0 separately so that a repeated run in the same process starts
  // afresh.
  static int groupCalls = 0;
  groupCalls = 0;
  qzsetuprec rec{};
  rec.opcode = 2;
  rec.requestgroup = [](UInt32, QZFuncHandle*, const SInt32*, SInt32) -> SInt32 {
    // The host refuses the third group it is asked for, as a host of another
    // interface version would.
    return ++groupCalls == 3 ? SInt32(0x5100040F) : 0;
  };
  rec.requestopcode = [](SInt32, QZCallbackProc, SInt32, SInt32, SInt32) -> SInt32 {
    ADD_FAILURE() << "the main object's set-up ran";
    return 0;
  };
  EXPECT_EQ(qzmain(reinterpret_cast<qzvoidrec*>(&rec)), 0x51000401);
  // Set-up stops at the first refusal: no group is asked for after the third.
  EXPECT_EQ(groupCalls, 3);
  EXPECT_EQ(qzsetupptr, &rec);
  // The global still points to the local record after the failure, so it is cleared before the
  // record goes out of scope.
  qzsetupptr = nullptr;
}

TEST_F(Dispatch, MenusCallbackKeepsTheHostsMenus) {
  qzmenusrec rec{};
  rec.opcode = 6;
  // The menu references are just numbers, different for each field, so two menus stored the wrong
  // way round would show up. They must not be dereferenced.
  auto fake = [](uintptr_t n) { return reinterpret_cast<QZMenuRef>(n); };
  rec.utilities = fake(8);
  rec.textface = fake(12);
  rec.view = fake(16);
  rec.page = fake(20);
  rec.style = fake(24);
  rec.textstyle = fake(28);
  rec.color = fake(32);
  rec.shade = fake(36);
  rec.typesize = fake(40);
  rec.item = fake(44);
  rec.picturestyle = fake(48);
  rec.linestyle = fake(52);
  rec.newmenu = fake(56);
  rec.edit = fake(60);
  rec.file = fake(64);
  rec.font = fake(68);
  rec.size = fake(72);
  rec.window = fake(76);
  rec.help = fake(80);
  rec.exportmenu = fake(84);
  EXPECT_EQ(qzmain(reinterpret_cast<qzvoidrec*>(&rec)), 0);
  // Sixteen of the twenty menus are compared; style, font, size and help are filled in but not
  // checked. This array and the offsets below must keep the same order.
  const QZMenuRef stored[] = {gutilitiesmenu, gtextfacemenu, gviewmenu,     gpagemenu,         gtextstylemenu,
                              gcolormenu,     gshademenu,    gtypesizemenu, gitemmenu,         gpicturestylemenu,
                              glinestylemenu, gnewmenu,      geditmenu,     gfilemenu,         gwindowmenu,
                              gexportmenu};
  const uintptr_t offsets[] = {8, 12, 16, 20, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 76, 84};
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(stored[i], fake(offsets[i])) << offsets[i];
  EXPECT_EQ(Calls(), std::vector<std::string>{"requestcommands"});
}

TEST_F(Dispatch, ColourQueryAnswersInItsSelectorField) {
  qzlongrec rec{};
  rec.opcode = 17;
  rec.value = 0;
  rec.value2 = 12;
  rec.half1 = 4;
  qzmain(reinterpret_cast<qzvoidrec*>(&rec));
  EXPECT_EQ(rec.value, 1);
  // The first answer overwrote the selector with 1, so it must be set back to 0 before the record
  // is used again.
  rec.value = 0;
  rec.half1 = 5;
  qzmain(reinterpret_cast<qzvoidrec*>(&rec));
  EXPECT_EQ(rec.value, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"iscolorused 4 12", "iscolorused 5 12"}));
}

TEST_F(Dispatch, PictureUsageDefaultSetsItsMoreInformationByte) {
  qzpicusagerec rec{};
  rec.opcode = 333;
  qzmain(reinterpret_cast<qzvoidrec*>(&rec));
  EXPECT_EQ(rec.moreinfo, 1);
  // The byte is also checked by its position, because the record's layout is shared with the host:
  // a field added or resized before moreinfo would pass the check by name but fail here.
  EXPECT_EQ(reinterpret_cast<UInt8*>(&rec)[531], 1);
}

}  // namespace
