// The module bundle in the host stand-in, end to end: loading and
// registration, the requests of set-up and its failures, the callbacks the
// module asks for, the language and menu callbacks, handlers that fail, and
// per-item data written by a loaded module, saved with the document and read
// back after the document is opened again.  The host records every call the
// module makes (its trace) and keeps the document model the module changes.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "HostTestSupport.h"
#include "QZTestModule.h"
#include "foundation/Utilities.h"
#include "host/QZHelpers.h"
#include "host/QZSetup.h"
#include "host/QZSlugs.h"
#include "hostapi/QZGroups.h"
#include "hostapp/Document.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

using namespace hostapp;

namespace {

class Bundle : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetFolderRoot(folder.Path());
    tbtest::EchoNotifications(false);
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
  }
  void TearDown() override { host.reset(); }

  // Loads a bundle and activates it; the host opens the module's resource
  // file and has it current during activation itself.
  SInt32 LoadAndActivate(const std::string& bundle) {
    host->LoadBundle(bundle);
    return host->Activate();
  }
  SInt32 LoadKelvane() { return LoadAndActivate(KELVANE_BUNDLE); }

  size_t Count(const std::string& prefix) const { return host->Trace().Matching(prefix).size(); }
  // Position of the first trace line starting with prefix.
  size_t FirstLine(const std::string& prefix) const {
    const auto& lines = host->Trace().Lines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i;
    return SIZE_MAX;
  }
  size_t LastLine(const std::string& prefix) const {
    const auto& lines = host->Trace().Lines();
    size_t last = SIZE_MAX;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) last = i;
    return last;
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
};

TEST_F(Bundle, TheBundleExportsItsTwoEntryPoints) {
  host->LoadBundle(KELVANE_BUNDLE);
  EXPECT_NE(host->BundleSymbol("QZActivateCallback"), nullptr);
  EXPECT_NE(host->BundleSymbol("qzmain"), nullptr);
  // Nothing of the module's own is visible from outside.
  EXPECT_EQ(host->BundleSymbol("qzobj"), nullptr);
  EXPECT_EQ(host->BundleSymbol("_Z10QZCBSwitchP9qzvoidrec"), nullptr);
  EXPECT_EQ(host->BundleSymbol("_Z9initqzObjv"), nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::string(KELVANE_BUNDLE) + "/Contents/Resources/Kelvane.rsrc"));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::string(KELVANE_BUNDLE) + "/Contents/Info.plist"));
}

TEST_F(Bundle, ActivationRegistersTheModuleAndInstallsItsEntry) {
  ASSERT_EQ(LoadKelvane(), 0);
  const RegistrationRecord& reg = host->Registration();
  EXPECT_TRUE(reg.called);
  EXPECT_EQ(reg.developerID, UInt32(SInt32('DIZU')));
  EXPECT_EQ(reg.major, 5);
  EXPECT_EQ(reg.version, 0x80B60014u);
  EXPECT_EQ(reg.priorities, std::vector<SInt32>{200});
  ASSERT_EQ(host->Entries().size(), 2u);
  for (const EntryRequest& e : host->Entries()) {
    EXPECT_EQ(e.opcode, 0);
    EXPECT_EQ(e.kind, 7);
    EXPECT_EQ(e.priority, 200);
    EXPECT_EQ(reinterpret_cast<void*>(e.entry), host->BundleSymbol("qzmain"));
  }
  EXPECT_TRUE(host->Trace().Contains("host.register('DIZU', 0, 5, 0x80B60014, 0) = 1"));
  // The priority is given before the entries are installed.
  EXPECT_LT(FirstLine("host.setpriority(200)"), FirstLine("host.installentry"));
  EXPECT_EQ(tbtest::BeepCount(), 0);
}

TEST_F(Bundle, ARefusedModuleAnswersFailureWithoutBeeps) {
  host->Options().acceptModule = false;
  EXPECT_EQ(LoadKelvane(), 0x51000401);
  EXPECT_TRUE(host->Registration().called);
  EXPECT_TRUE(host->Entries().empty());
  EXPECT_EQ(tbtest::BeepCount(), 0);
  // Loading again once the host accepts works from a fresh main object.
  host->Options().acceptModule = true;
  EXPECT_EQ(host->Activate(), 0);
  EXPECT_EQ(tbtest::BeepCount(), 0);
  EXPECT_EQ(host->Entries().size(), 2u);
}

TEST_F(Bundle, TheHostActivatesWithTheModulesResourceFileCurrentAndClosesItAtUnload) {
  const SInt16 hostFile = CurResFile();
  ASSERT_EQ(LoadKelvane(), 0);
  // The module found its resource file through the file current at
  // activation; the host's own file is current again afterwards.
  const SInt16 moduleFile = host->ModuleResFile();
  EXPECT_GT(moduleFile, 0);
  EXPECT_NE(moduleFile, hostFile);
  EXPECT_EQ(CurResFile(), hostFile);
  EXPECT_EQ(host->ModuleResourcePath(), std::string(KELVANE_BUNDLE) + "/Contents/Resources/Kelvane.rsrc");
  EXPECT_TRUE(host->Trace().Contains("host.openresfile(" + host->ModuleResourcePath() + ") = 0"));
  EXPECT_EQ(tbtest::BeepCount(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  EXPECT_EQ(CurResFile(), hostFile);

  host->UnloadBundle();
  EXPECT_EQ(host->ModuleResFile(), 0);
  EXPECT_EQ(CurResFile(), hostFile);
  // Closed: opening it again opens it anew, on top of the chain.
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(std::string(KELVANE_RSRC_FILE), &spec), noErr);
  const SInt16 again = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_GT(again, 0);
  EXPECT_EQ(CurResFile(), again);
  CloseResFile(again);
  UseResFile(hostFile);
}

TEST_F(Bundle, AFileTheHostDidNotOpenStaysOpenAtUnload) {
  // A resource file someone else opened is used but left to its opener.
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(std::string(KELVANE_RSRC_FILE), &spec), noErr);
  const SInt16 before = CurResFile();
  const SInt16 mine = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_GT(mine, 0);
  UseResFile(before);
  ASSERT_EQ(LoadKelvane(), 0);
  EXPECT_EQ(host->ModuleResFile(), mine);
  host->UnloadBundle();
  // Still open: opening it again answers the same file without making it
  // current.
  EXPECT_EQ(FSpOpenResFile(&spec, fsRdPerm), mine);
  EXPECT_EQ(CurResFile(), before);
  CloseResFile(mine);
  UseResFile(before);
}

TEST_F(Bundle, TheHostGivesHookIdsBeforeSetUpThroughTheActivationEntries) {
  ASSERT_EQ(LoadKelvane(), 0);
  EXPECT_TRUE(host->PublishedFunctions().empty());
  ASSERT_EQ(host->RunSetup(), 0);
  // The module asked for its tab and dialog hook ids, then a function hook
  // id under which it published its compositing function.
  EXPECT_EQ(Count("send 364 = 0"), 1u);
  EXPECT_LT(FirstLine("send 364 = 0"), FirstLine("host.requestgroup"));
  EXPECT_EQ(Count("host.allochook(1, &"), 2u);
  EXPECT_EQ(Count("host.allochook(2, &"), 1u);
  // The host gives out 5000, 5001, 5002 in turn: tab, dialog, function.
  ASSERT_EQ(host->PublishedFunctions().size(), 1u);
  EXPECT_EQ(host->PublishedFunctions()[0].hookID, 5002);
  // The set-up installed its tab and dialog callbacks under the ids the
  // host gave out.
  const std::vector<std::pair<SInt32, SInt32>> opcodes = host->RequestedOpcodes();
  ASSERT_EQ(opcodes.size(), 16u);
  EXPECT_EQ(opcodes[14].first, 5000);
  EXPECT_EQ(opcodes[15].first, 5001);
}

TEST_F(Bundle, LoadingTheRealModuleThroughTheHostAnswersSuccess) {
  // Nothing done by hand: the host's own loading, activation and set-up.
  ASSERT_EQ(LoadKelvane(), 0);
  EXPECT_EQ(host->RunSetup(), 0);
  EXPECT_TRUE(host->SetUp());
  EXPECT_TRUE(host->Trace().Contains("send activate = 0"));
  EXPECT_EQ(Count("host.requestgroup("), 125u);
  for (const std::string& line : host->Trace().Matching("host.requestgroup("))
    EXPECT_NE(line.find(") = 0"), std::string::npos) << line;
  EXPECT_EQ(Count("send 2 = 0"), 1u);
  EXPECT_LT(FirstLine("send activate = 0"), FirstLine("send 364 = 0"));
  EXPECT_LT(LastLine("host.requestgroup("), FirstLine("send 2 = 0"));
  EXPECT_EQ(tbtest::BeepCount(), 0);
}

// The command line of the host stand-in, run on the real bundle.
TEST_F(Bundle, ZpagoraLoadsActivatesAndSetsUpTheRealModule) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string exe = ZPAGORA_EXE, bundle = KELVANE_BUNDLE, doc = std::string(EXAMPLES_DIR) + "/poster.json";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const char* argv[] = {exe.c_str(), "load", bundle.c_str(), doc.c_str(), "--trace", nullptr};
    ::execv(exe.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) text.append(buffer, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);

  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  auto first = [&](const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i;
    return SIZE_MAX;
  };
  const size_t groups = size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("host.requestgroup(", 0) == 0 && l.find(") = 0") != std::string::npos;
  }));
  EXPECT_EQ(groups, 125u);
  ASSERT_NE(first("send activate = 0"), SIZE_MAX);
  ASSERT_NE(first("activation: 0"), SIZE_MAX);
  ASSERT_NE(first("send 364 = 0"), SIZE_MAX);
  ASSERT_NE(first("send 2 = 0"), SIZE_MAX);
  EXPECT_LT(first("send activate = 0"), first("send 364 = 0"));
  EXPECT_LT(first("send 364 = 0"), first("host.requestgroup("));
  EXPECT_LT(first("host.requestgroup("), first("send 2 = 0"));
  EXPECT_NE(first("set-up: 0 (125 groups, 19 library tables)"), SIZE_MAX);
  EXPECT_NE(first("unloaded"), SIZE_MAX);
  EXPECT_EQ(text.find("exception escaped"), std::string::npos);
}

TEST_F(Bundle, SetUpRequestsEveryGroupThenTheLibrariesThenTheCallbacks) {
  ASSERT_EQ(LoadKelvane(), 0);
  ASSERT_EQ(host->RunSetup(), 0);

  const std::vector<GroupRequest>& groups = host->GroupRequests();
  ASSERT_EQ(groups.size(), 125u);  // no optional host module answered
  for (int g = 0; g < kQZGroupCount; ++g) {
    const QZGroupInfo& info = QZGetGroupInfo(QZGroup(g));
    SCOPED_TRACE(info.name);
    EXPECT_EQ(groups[size_t(g)].tagOrID, info.tag());
    EXPECT_EQ(groups[size_t(g)].group, g);
    EXPECT_EQ(groups[size_t(g)].count, info.count + 1);
    EXPECT_EQ(groups[size_t(g)].answer, 0);
  }
  EXPECT_EQ(groups[size_t(QZGroup::numstr)].count, 34);
  EXPECT_EQ(groups[size_t(QZGroup::macemulation)].count, 1);

  const std::vector<LibraryRequest>& libraries = host->LibraryRequests();
  ASSERT_EQ(libraries.size(), 19u);
  for (int t = 0; t < kQZLibraryTableCount; ++t) {
    const QZLibraryInfo& info = QZGetLibraryInfo(QZLibraryTableID(t));
    EXPECT_EQ(libraries[size_t(t)].library, info.library) << info.name;
    EXPECT_EQ(libraries[size_t(t)].index, info.index) << info.name;
    EXPECT_EQ(libraries[size_t(t)].answer, 0) << info.name;
  }
  EXPECT_EQ(libraries[1].index, 2);  // string library: 0, 2, 1
  EXPECT_EQ(libraries[2].index, 1);

  // The callbacks, installed in ascending opcode order with their
  // priorities (the menu callback at 10), each once; then the two
  // dialog-manager callbacks under the hook ids.
  std::vector<std::pair<SInt32, SInt32>> opcodes = host->RequestedOpcodes();
  ASSERT_EQ(opcodes.size(), 16u);
  const std::vector<std::pair<SInt32, SInt32>> expected = {
      {4, 200},  {5, 200},  {6, 10},   {7, 200},  {10, 200}, {11, 200},  {12, 200},
      {20, 200}, {23, 200}, {30, 200}, {32, 200}, {54, 200}, {266, 200}, {618, 200}};
  const std::vector<std::pair<SInt32, SInt32>> first(opcodes.begin(), opcodes.begin() + 14);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(opcodes[14].second, 200);
  EXPECT_EQ(opcodes[15].first, opcodes[14].first + 1);  // tab hook, then dialog hook
  for (const EntryRequest& e : host->Entries()) {
    if (e.opcode == opcodes[14].first || e.opcode == opcodes[15].first) {
      EXPECT_NE(reinterpret_cast<void*>(e.entry), host->BundleSymbol("qzmain"));
    }
  }

  // Groups, then libraries, then callbacks.
  EXPECT_LT(LastLine("host.requestgroup"), FirstLine("host.requestlibrary"));
  EXPECT_LT(LastLine("host.requestlibrary"), FirstLine("host.requestopcode"));
  // The module's name came from its resources at set-up; the optional host
  // modules were looked up (none is there).
  EXPECT_EQ(Count("host.lookuphostmodule"), 5u);
  EXPECT_TRUE(host->SetUp());
}

TEST_F(Bundle, ARefusedGroupOrLibraryTableFailsSetUpWithTheFailureCode) {
  struct Case {
    const char* name;
    UInt32 refusedTag;
    SInt32 refusal;
    int refusedTable;
    size_t groups;
    size_t libraries;
  };
  const UInt32 docTag = QZGetGroupInfo(QZGroup::doc).tag();
  const UInt32 anchTag = QZGetGroupInfo(QZGroup::anch).tag();
  const Case cases[] = {
      {"a refused group", docTag, -1, -1, size_t(QZGroup::doc) + 1, 0},
      // A host of another interface version answers the version mismatch;
      // the host hears the module's failure code all the same.
      {"another interface version", anchTag, 0x5100040F, -1, 1, 0},
      {"a refused library table", 0, -1, int(QZLibraryTableID::imagecontainer), 125, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    host->Options().refuseGroupTag = c.refusedTag;
    host->Options().refuseGroupAnswer = c.refusal;
    host->Options().refuseLibraryTable = c.refusedTable;
    ASSERT_EQ(LoadKelvane(), 0);
    EXPECT_EQ(host->RunSetup(), 0x51000401);
    EXPECT_EQ(host->GroupRequests().size(), c.groups);
    EXPECT_EQ(host->LibraryRequests().size(), c.libraries);
    // The main object's set-up never ran: no callback was asked for.
    EXPECT_TRUE(host->RequestedOpcodes().empty());
    EXPECT_EQ(Count("host.lookuphostmodule"), 0u);
    EXPECT_FALSE(host->SetUp());
  }
}

TEST_F(Bundle, TooLittleMemoryFailsSetUpWithTheMessage) {
  ASSERT_EQ(LoadKelvane(), 0);
  tbtest::SetMaxBlock(20480000);  // not more than needed
  EXPECT_EQ(host->RunSetup(), 0x51000401);
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 1u);
  EXPECT_EQ(tbtest::CapturedNotifications()[0].header, "Zelvo Orvell Error Alert");
  EXPECT_EQ(tbtest::CapturedNotifications()[0].message,
            "Kelvane requires at least 20 mb of free memory to load. Please allocate more memory to ZelvoPagora.");
  EXPECT_GE(tbtest::PurgeMemCount(), 1);
  EXPECT_EQ(host->GroupRequests().size(), 125u);
  EXPECT_TRUE(host->RequestedOpcodes().empty());
}

TEST_F(Bundle, LanguageRegistersTheErrorMessagesAndAFailingHandlerAnswersZero) {
  // A system below 7.0: the language callback fails and says so.
  tbtest::SetGestaltAnswer(0x73797376, 0x0660);  // 'sysv'
  ASSERT_EQ(LoadKelvane(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  host->Trace().Clear();

  // First while no memory can be had: the handler throws on its way, the
  // host hears 0 and nothing escapes the module.
  qzlongrec rec{};
  rec.opcode = kQZCBLanguage;
  bool delivered = false;
  tbtest::FailAllAllocations(true);
  EXPECT_EQ(host->Send(reinterpret_cast<qzvoidrec*>(&rec), &delivered), 0);
  tbtest::FailAllAllocations(false);
  EXPECT_TRUE(delivered);
  EXPECT_FALSE(host->Trace().Contains("exception escaped"));
  EXPECT_TRUE(host->Alerts().empty());

  // The next callback is dispatched as usual: the messages of the language
  // (3) are registered (entries 7, 8, then 6), the error is shown and the
  // callback fails.
  EXPECT_EQ(host->SendLanguage(3), 0x51000401);
  ASSERT_EQ(host->ErrorMessages().size(), 5u);  // and the main object's two
  EXPECT_EQ(host->ErrorMessages()[0].text, "");
  EXPECT_EQ(host->ErrorMessages()[2].text, "Kelvane benötigt die Systemversion 7.0 oder neuer.");
  ASSERT_EQ(host->Alerts().size(), 1u);
  EXPECT_EQ(host->Alerts()[0].text, "Kelvane benötigt die Systemversion 7.0 oder neuer.");
  // Every callback but shut-down is withdrawn.
  EXPECT_EQ(Count("orvell.9("), 13u);
  EXPECT_FALSE(host->Trace().Contains("orvell.9(4)"));
}

TEST_F(Bundle, CallbacksAfterSetUpReachTheModule) {
  ASSERT_EQ(LoadKelvane(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  EXPECT_EQ(host->SendLanguage(0), 0);
  // Three of the host interface, two of the main object (style name, file).
  EXPECT_EQ(host->ErrorMessages().size(), 5u);
  EXPECT_TRUE(host->Alerts().empty());

  host->Trace().Clear();
  EXPECT_EQ(host->SendMenus(), 0);
  // Seven commands: the effects dialog, two palette tabs, four dialogs;
  // each gets a menu command id from the host.
  EXPECT_EQ(Count("xmenu.3("), 7u);
  EXPECT_EQ(Count("numstr.5("), 7u);  // each title copied for the host

  const SInt16 doc = host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  Document* d = host->DocumentByID(doc);
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->items.empty());
  EXPECT_TRUE(host->SendDrawPicture(d->items.begin()->first));  // nothing suppressed
  bool delivered = false;
  EXPECT_EQ(host->SendOpcode(kQZCBIdle, &delivered), 0);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(host->SendOpcode(kQZCBClose, &delivered), 0);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(host->SendOpcode(kQZCBOpenPalettes, &delivered), 0);
  EXPECT_TRUE(delivered);

  // Shut-down comes with unloading.
  host->Trace().Clear();
  host->UnloadBundle();
  EXPECT_TRUE(host->Trace().Contains("send 4 = 0"));
  EXPECT_FALSE(host->Trace().Contains("exception escaped"));
}

// ---------------------------------------------------------------------------
// The test module: a bundle of the same host interface whose commands write
// per-item data and fail on purpose.

class TestModule : public Bundle {
protected:
  void LoadTestModule() {
    ASSERT_EQ(LoadAndActivate(QZTEST_BUNDLE), 0);
    ASSERT_EQ(host->RunSetup(), 0);
  }
};

TEST_F(TestModule, AThrowingHandlerAnswersZeroAndTheModuleCarriesOn) {
  LoadTestModule();
  EXPECT_EQ(host->Registration().developerID, kTestModuleDeveloperID);
  bool handled = true;
  EXPECT_EQ(host->SendCommand(kTestCommandThrowCException, &handled), 0);
  EXPECT_FALSE(handled);  // the handler failed before it could answer
  EXPECT_EQ(host->SendCommand(kTestCommandThrowOther, &handled), 0);
  EXPECT_FALSE(host->Trace().Contains("exception escaped"));
  EXPECT_TRUE(host->Alerts().empty());
  // The module still answers.
  const SInt16 doc = host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  host->DocumentByID(doc)->selection = {host->DocumentByID(doc)->items.begin()->first};
  EXPECT_EQ(host->SendCommand(kTestCommandWriteSlug, &handled), 0);
  EXPECT_TRUE(handled);
}

TEST_F(TestModule, PerItemDataWrittenByTheModuleSurvivesSavingAndOpening) {
  LoadTestModule();
  const std::string path = folder.Path() + "/poster.json";
  SInt16 doc = host->OpenDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  host->SaveDocument(doc, path);
  host->CloseDocument(doc);
  doc = host->OpenDocument(path);
  Document* d = host->DocumentByID(doc);
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->isNew);
  d->dirty = 0;
  const SInt32 box = d->items.begin()->first;
  d->selection = {box};

  bool handled = false;
  ASSERT_EQ(host->SendCommand(kTestCommandWriteSlug, &handled), 0);
  ASSERT_TRUE(handled);
  const UInt32 type = SlugType("EFXS");
  ASSERT_EQ(type, TSysType(kTestSlugType));
  const std::vector<UInt8> expected(std::begin(kTestSlugBytes), std::end(kTestSlugBytes));
  ASSERT_EQ(d->items.at(box).slugs.count(type), 1u);
  EXPECT_EQ(d->items.at(box).slugs.at(type), expected);
  // Storing the data did not mark the document changed.
  EXPECT_EQ(d->dirty, 0);
  EXPECT_TRUE(host->Trace().Contains("box.51("));

  host->SaveDocument(doc, path);
  host->CloseDocument(doc);
  doc = host->OpenDocument(path);
  d = host->DocumentByID(doc);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->items.at(box).slugs.count(type), 1u);
  EXPECT_EQ(d->items.at(box).slugs.at(type), expected);

  // Read back through the module's own per-item data functions, here in
  // this process over the host's services.
  qzsetupptr = const_cast<qzsetuprec*>(&host->SetupRecord());
  ASSERT_EQ(initsetuprecord(qzsetupptr, 5, 182, 0x80B60000), 0);
  ASSERT_EQ(RequestHostFunctionGroups(), 0);
  ASSERT_EQ(RequestHostLibraryTables(), 0);
  host->Trace().Clear();
  std::unique_ptr<LHandleStream> stream = qzutil::GetSlugStream(box, 0, type, LStream::kBigEndian);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->GetLength(), SInt32(expected.size()));
  std::vector<UInt8> bytes(expected.size());
  stream->ReadData(bytes.data(), SInt32(bytes.size()));
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(host->Trace().Contains("box.52("));
  EXPECT_EQ(qzutil::GetSlugStream(box, 0, SlugType("LAYR"), LStream::kBigEndian), nullptr);

  hosttest::FakeServices cleared;  // leaves this process's handles empty
  qzsetupptr = nullptr;
}

TEST_F(TestModule, HostHelpersAgainstTheHostsServices) {
  LoadTestModule();
  const SInt16 doc = host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  qzsetupptr = const_cast<qzsetuprec*>(&host->SetupRecord());
  ASSERT_EQ(initsetuprecord(qzsetupptr, 5, 182, 0x80B60000), 0);
  ASSERT_EQ(RequestHostFunctionGroups(), 0);
  ASSERT_EQ(RequestHostLibraryTables(), 0);
  host->Trace().Clear();

  EXPECT_EQ(_qzcurdoc(), doc);
  unsigned char text[256];
  val2strbuf(0, 1234, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "1234");
  SInt32 value = 0;
  EXPECT_EQ(str2valbuf(0, 0, &value, reinterpret_cast<const unsigned char*>("\x03" "567")), 1);
  EXPECT_EQ(value, 567);
  EXPECT_EQ(QZGetDispPageNum(QZCurrentDocRef(), 0, text), 5);
  EXPECT_EQ(QZGetDispPageNum(kQZNoDocRef, 1, text), 4);
  EXPECT_EQ(EMPTYPICTBOX(0), 1);
  // Every call is in the host's trace.
  EXPECT_TRUE(host->Trace().Contains("doc.10("));
  EXPECT_TRUE(host->Trace().Contains("numstr.32("));
  EXPECT_TRUE(host->Trace().Contains("numstr.33("));
  EXPECT_TRUE(host->Trace().Contains("unicodeconv.4("));
  EXPECT_TRUE(host->Trace().Contains("xerr.1(5, 0)"));

  hosttest::FakeServices cleared;
  qzsetupptr = nullptr;
}

}  // namespace
