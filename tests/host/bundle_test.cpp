// The module bundle in the host stand-in, end to end: loading and
// registration, the requests of set-up and its failures, the callbacks the
// module asks for, the language and menu callbacks, handlers that fail, and
// per-item data written by a loaded module, saved with the document and read
// back after the document is opened again.  The host records every call the
// module makes (its trace) and keeps the document model the module changes.

#include <gtest/gtest.h>

#include <algorithm>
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

using hosttest::FourCC;
using namespace hostapp;

namespace {

// Hook ids the test gives when the host does not send the host-hooks
// callback to the module itself.
std::vector<Handle> gPublished;
SInt32 TestAllocHook(SInt32, SInt32* id) {
  static SInt32 next = 6001;
  *id = next++;
  return 0;
}
SInt32 TestInstallFunction(SInt32, Handle function, SInt16, SInt16) {
  gPublished.push_back(function);
  return 0;
}

class Bundle : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetFolderRoot(folder.Path());
    tbtest::EchoNotifications(false);
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
  }
  void TearDown() override {
    host.reset();
    for (Handle h : gPublished) DisposeHandle(h);
    gPublished.clear();
    for (SInt16 ref : openResFiles) CloseResFile(ref);
  }

  // Loads a bundle and activates it the way the host loads a module: with
  // the module's resource file open and current.
  SInt32 LoadAndActivate(const std::string& bundle, const std::string& rsrcName) {
    host->LoadBundle(bundle);
    return ActivateWithResources(rsrcName);
  }
  SInt32 ActivateWithResources(const std::string& rsrcName) {
    FSSpec spec;
    if (tbfiles::PathToSpec(host->BundlePath() + "/Contents/Resources/" + rsrcName, &spec) != noErr) return -1;
    const SInt16 before = CurResFile();
    const SInt16 ref = FSpOpenResFile(&spec, 1);
    if (ref > 0 && std::find(openResFiles.begin(), openResFiles.end(), ref) == openResFiles.end())
      openResFiles.push_back(ref);
    if (ref > 0) UseResFile(ref);
    const SInt32 answer = host->Activate();
    UseResFile(before);
    return answer;
  }
  SInt32 LoadKelvane() { return LoadAndActivate(KELVANE_BUNDLE, "Kelvane.rsrc"); }

  // The host-hooks callback, before set-up, as the host sends it to every
  // module; sent by hand through the module's entry when this host does not.
  void GiveHooks() {
    host->SendHooks();
    if (!host->PublishedFunctions().empty()) return;
    ASSERT_FALSE(host->Entries().empty());
    qzhooksrec rec{};
    rec.opcode = kQZCBAddHooks;
    rec.allochook = TestAllocHook;
    rec.allocfunctionhook = TestAllocHook;
    rec.installfunction = TestInstallFunction;
    ASSERT_EQ(host->Entries()[0].entry(reinterpret_cast<qzvoidrec*>(&rec)), 0);
  }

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
  std::vector<SInt16> openResFiles;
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
  EXPECT_EQ(reg.developerID, UInt32(FourCC("DIZU")));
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
  EXPECT_EQ(ActivateWithResources("Kelvane.rsrc"), 0);
  EXPECT_EQ(tbtest::BeepCount(), 0);
  EXPECT_EQ(host->Entries().size(), 2u);
}

TEST_F(Bundle, SetUpRequestsEveryGroupThenTheLibrariesThenTheCallbacks) {
  ASSERT_EQ(LoadKelvane(), 0);
  GiveHooks();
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
    GiveHooks();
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
  GiveHooks();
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
  GiveHooks();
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
  ASSERT_EQ(host->ErrorMessages().size(), 3u);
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
  GiveHooks();
  ASSERT_EQ(host->RunSetup(), 0);
  EXPECT_EQ(host->SendLanguage(0), 0);
  EXPECT_EQ(host->ErrorMessages().size(), 3u);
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
    ASSERT_EQ(LoadAndActivate(QZTEST_BUNDLE, "QZTestModule.rsrc"), 0);
    GiveHooks();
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
