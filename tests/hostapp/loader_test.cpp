// The host stand-in against a module bundle: loading, activation, set-up
// with its group and library requests, callbacks by opcode, the trace, the
// toolbox shared between host and module, per-item data written by the
// module and kept in the saved document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "FakeModule.h"
#include "TestDocs.h"
#include "hostapi/QZGroups.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

using namespace hostapp;
using namespace testdocs;

namespace {

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    doc = host->AddDocument(ReadDocument(ExamplePath("poster.json")));
  }
  void TearDown() override {
    // The log lives in the bundle: only while it is loaded.
    if (host->BundleLoaded() && log && log->sharedHandle && IsHandleValid(log->sharedHandle))
      DisposeHandle(log->sharedHandle);
    host.reset();
  }

  void Load() {
    host->LoadBundle(FAKE_BUNDLE);
    log = reinterpret_cast<FakeModuleLog* (*)()>(host->BundleSymbol("FakeModuleGetLog"))();
    behaviour = reinterpret_cast<FakeModuleBehaviour* (*)()>(host->BundleSymbol("FakeModuleGetBehaviour"))();
    ASSERT_NE(log, nullptr);
    ASSERT_NE(behaviour, nullptr);
  }

  void LoadAndSetUp() {
    Load();
    ASSERT_EQ(host->Activate(), 0);
    ASSERT_EQ(host->RunSetup(), 0);
  }

  std::unique_ptr<QZHost> host;
  SInt16 doc = -1;
  FakeModuleLog* log = nullptr;
  FakeModuleBehaviour* behaviour = nullptr;
};

TEST_F(Loader, RefusesFoldersThatAreNotBundles) {
  EXPECT_THROW(host->LoadBundle("/nonexistent.bundle"), HostError);
  EXPECT_THROW(host->LoadBundle(EXAMPLES_DIR), HostError);  // no Contents/MacOS executable
  EXPECT_FALSE(host->BundleLoaded());
}

// An executable name in Info.plist that is not one plain file name in
// Contents/MacOS is refused, by the host and by the bundle services alike;
// a library lies beside MacOS where a "../" name would reach it.
TEST_F(Loader, RefusesExecutableNamesThatAreNotPlainFileNames) {
  char pattern[] = "/tmp/loader-bundle-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string bundle = root + "/Odd.bundle";
  ASSERT_TRUE(std::filesystem::create_directories(bundle + "/Contents/MacOS"));
  std::filesystem::copy_file(FAKE_BUNDLE "/Contents/MacOS/FakeModule.so", bundle + "/Contents/Outside.so");
  const std::string names[] = {"../Outside.so", "..", ".", std::string("Outside\0.so", 11), "Out\nside.so",
                               " ../Outside.so "};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    {
      std::ofstream plist(bundle + "/Contents/Info.plist", std::ios::binary | std::ios::trunc);
      plist << "<plist><dict><key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>";
    }
    try {
      host->LoadBundle(bundle);
      ADD_FAILURE() << "the bundle was loaded";
    } catch (const HostError& e) {
      EXPECT_STREQ("the bundle's Info.plist names an executable that is not a plain file name", e.what());
    }
    EXPECT_FALSE(host->BundleLoaded());
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(bundle.data()),
                                                           CFIndex(bundle.size()), true);
    ASSERT_NE(url, nullptr);
    CFBundleRef b = CFBundleCreate(nullptr, url);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(nullptr, CFBundleCopyExecutableURL(b));
    CFRelease(b);
    CFRelease(url);
  }
  std::filesystem::remove_all(root);
}

TEST_F(Loader, ActivationRegistersTheModuleAndInstallsItsEntry) {
  Load();
  EXPECT_EQ(host->Activate(), 0);
  EXPECT_EQ(log->activations, 1);
  EXPECT_EQ(log->hostVersion, 0x06500000u);
  EXPECT_EQ(log->registered, 1);
  const RegistrationRecord& reg = host->Registration();
  EXPECT_TRUE(reg.called);
  EXPECT_EQ(reg.developerID, 0x46414B45u);
  EXPECT_EQ(reg.major, 5);
  EXPECT_EQ(reg.version, 0x80B60014u);
  EXPECT_EQ(reg.priorities, (std::vector<SInt32>{200}));
  ASSERT_EQ(host->Entries().size(), 2u);  // through both installing functions
  EXPECT_EQ(host->Entries()[0].opcode, 0);
  EXPECT_EQ(host->Entries()[0].kind, 7);
  EXPECT_TRUE(host->Trace().Contains("host.register('FAKE', 0, 5, 0x80B60014, 0) = 1"));
  EXPECT_TRUE(host->Trace().Contains("send activate = 0"));
}

TEST_F(Loader, HostThatRefusesTheModuleGetsTheFailureAnswer) {
  host->Options().acceptModule = false;
  Load();
  EXPECT_EQ(host->Activate(), 0x51000401);
  EXPECT_EQ(log->registered, 0);
  EXPECT_TRUE(host->Entries().empty());
}

TEST_F(Loader, ToolboxIsOneInstanceForHostAndModule) {
  const SInt32 before = tbtest::LiveHandleCount();
  Load();
  ASSERT_EQ(host->Activate(), 0);
  // The handle the module made is a handle of the host's Memory Manager.
  ASSERT_NE(log->sharedHandle, nullptr);
  EXPECT_TRUE(IsHandleValid(log->sharedHandle));
  EXPECT_EQ(GetHandleSize(log->sharedHandle), 16);
  EXPECT_EQ(UInt8((*log->sharedHandle)[15]), 0xAB);
  EXPECT_EQ(tbtest::LiveHandleCount(), before + 1);
  DisposeHandle(log->sharedHandle);
  EXPECT_FALSE(IsHandleValid(log->sharedHandle));
  log->sharedHandle = nullptr;
}

TEST_F(Loader, SetUpServesEveryGroupAndLibraryRequest) {
  LoadAndSetUp();
  EXPECT_EQ(log->setupAnswer, 0);
  EXPECT_EQ(log->groupsRequested, 10);
  const auto& groups = host->GroupRequests();
  ASSERT_EQ(groups.size(), 10u);
  for (const GroupRequest& g : groups) {
    EXPECT_EQ(g.answer, 0);
    ASSERT_GE(g.group, 0);
    EXPECT_EQ(g.count, QZGetGroupInfo(QZGroup(g.group)).count + 1);
    EXPECT_EQ(g.tagOrID, QZGetGroupInfo(QZGroup(g.group)).tag());
  }
  EXPECT_EQ(groups[0].group, int(QZGroup::doc));
  EXPECT_EQ(groups[0].count, 117);
  EXPECT_EQ(groups[5].count, 34);  // numstr: 33 ordinals and the tag
  EXPECT_EQ(groups[9].count, 1);   // macemulation: the tag alone
  ASSERT_EQ(host->LibraryRequests().size(), 2u);
  EXPECT_EQ(host->LibraryRequests()[0].index, 1);
  EXPECT_EQ(host->LibraryRequests()[0].answer, 0);
  // Opcodes asked for, menus at priority 10.
  const auto opcodes = host->RequestedOpcodes();
  EXPECT_EQ(opcodes.size(), 12u);
  EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), std::make_pair(SInt32(6), SInt32(10))), opcodes.end());
  EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), std::make_pair(SInt32(10), SInt32(200))), opcodes.end());
  EXPECT_FALSE(host->Trace().Matching("host.requestgroup(").empty());
}

TEST_F(Loader, SetUpIsPrecededOnceByTheHostHooksToTheActivationEntry) {
  Load();
  ASSERT_EQ(host->Activate(), 0);
  // The module asked for no opcode yet: the hooks reach the entry it
  // installed at activation, once, before set-up.
  ASSERT_EQ(host->RunSetup(), 0);
  ASSERT_GE(log->opcodeCount, 2);
  EXPECT_EQ(log->opcodes[0], kQZCBAddHooks);
  EXPECT_EQ(log->opcodes[1], kQZCBSetup);
  EXPECT_EQ(host->Trace().Matching("send 364 = 0").size(), 1u);
  // Set-up again: the module had its hooks already.
  ASSERT_EQ(host->RunSetup(), 0);
  EXPECT_EQ(std::count(log->opcodes, log->opcodes + log->opcodeCount, kQZCBAddHooks), 1);
  // A module activated anew hears them again: through its activation entry
  // and through the other entry it asked for them with at set-up.
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  EXPECT_EQ(std::count(log->opcodes, log->opcodes + log->opcodeCount, kQZCBAddHooks), 1 + 2);
}

TEST_F(Loader, ABundleWithoutResourcesIsActivatedWithTheHostsFileCurrent) {
  const SInt16 before = CurResFile();
  Load();
  EXPECT_TRUE(host->Trace().Contains(" (no resources)"));
  ASSERT_EQ(host->Activate(), 0);
  EXPECT_EQ(host->ModuleResFile(), 0);
  EXPECT_EQ(CurResFile(), before);
}

TEST_F(Loader, RefusedGroupStopsTheSetUp) {
  host->Options().refuseGroupTag = QZGetGroupInfo(QZGroup::utility).tag();
  host->Options().refuseGroupAnswer = 0x5100040F;
  Load();
  ASSERT_EQ(host->Activate(), 0);
  EXPECT_EQ(host->RunSetup(), 0x51000401);
  EXPECT_FALSE(host->SetUp());
  EXPECT_EQ(log->firstGroupFailure, 0x5100040F);
  EXPECT_EQ(log->groupsRequested, 4);  // doc, box, qzbox, then utility refused
  EXPECT_TRUE(host->LibraryRequests().empty());
}

TEST_F(Loader, RefusedLibraryTableStopsTheSetUp) {
  host->Options().refuseLibraryTable = int(QZLibraryTableID::unicodeconv);
  Load();
  ASSERT_EQ(host->Activate(), 0);
  EXPECT_EQ(host->RunSetup(), 0x51000401);
  ASSERT_EQ(host->LibraryRequests().size(), 2u);
  EXPECT_NE(host->LibraryRequests()[1].answer, 0);
}

TEST_F(Loader, CallbacksReachTheModuleByOpcodeAndAnswersAreReported) {
  LoadAndSetUp();
  behaviour->handledCommand = 4321;
  behaviour->skipPictureBox = 5;
  bool delivered = false;
  EXPECT_EQ(host->SendOpcode(kQZCBIdle, &delivered), 0);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(log->idleCount, 1);
  // The module saw the host's current document and selection.
  EXPECT_EQ(log->docAtIdle, doc);
  EXPECT_EQ(log->curBoxAtIdle, 1);
  // An opcode the module never asked for is not sent.
  host->SendOpcode(kQZCBColorStuff, &delivered);
  EXPECT_FALSE(delivered);
  bool handled = false;
  host->SendCommand(4321, &handled);
  EXPECT_TRUE(handled);
  host->SendCommand(1, &handled);
  EXPECT_FALSE(handled);
  EXPECT_FALSE(host->SendDrawPicture(5));
  EXPECT_TRUE(host->SendDrawPicture(1));
  const std::vector<SInt32> seen(log->opcodes, log->opcodes + log->opcodeCount);
  EXPECT_EQ(seen, (std::vector<SInt32>{kQZCBAddHooks, kQZCBSetup, kQZCBIdle, kQZCBCommand, kQZCBCommand, kQZCBDrawPicture,
                                       kQZCBDrawPicture}));
  EXPECT_TRUE(host->Trace().Contains("send 10 = 0"));
  EXPECT_TRUE(host->Trace().Contains("send 266 = 0 result 1358955531"));  // 0x5100040B
  host->UnloadBundle();
  EXPECT_FALSE(host->BundleLoaded());
}

TEST_F(Loader, HostServiceCallsAreTracedWithArgumentsAndAnswers) {
  LoadAndSetUp();
  host->Trace().Clear();
  host->SendOpcode(kQZCBIdle);
  const std::string docLine = "doc.10(&" + std::to_string(doc) + ") = 0";
  EXPECT_TRUE(host->Trace().Contains(docLine)) << docLine;
  EXPECT_TRUE(host->Trace().Contains("box.20(&1) = 0"));
  // A slot no service implements answers 0 and says so.
  EXPECT_EQ(log->neutralAnswer, 0);
  EXPECT_TRUE(host->Trace().Contains("doc.57() = 0 neutral"));
  // The page name travelled through a host string and the Unicode table.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(log->pageName + 1), log->pageName[0]), "1");
  EXPECT_TRUE(host->Trace().Contains("accessorstring.3(ptr) = 0"));
}

TEST_F(Loader, ExceptionLeavingTheModuleDoesNotReachTheHost) {
  LoadAndSetUp();
  behaviour->throwFromIdle = 1;
  EXPECT_EQ(host->SendOpcode(kQZCBIdle), 0);
  EXPECT_TRUE(host->Trace().Contains("send 10 = exception escaped the module"));
  behaviour->throwFromIdle = 0;
  EXPECT_EQ(host->SendOpcode(kQZCBIdle), 0);
  EXPECT_EQ(log->idleCount, 2);
}

TEST_F(Loader, PerItemDataWrittenByTheModuleIsSavedAndReadBack) {
  LoadAndSetUp();
  const UInt8 bytes[8] = {0, 1, 0x7F, 0x80, 0xFE, 0xFF, 0x45, 0x46};
  behaviour->writeSlugAtIdle = 1;
  std::memcpy(behaviour->slugBytes, bytes, sizeof bytes);
  host->CurrentDocument()->dirty = 0;
  host->SendOpcode(kQZCBIdle);
  EXPECT_EQ(log->slugWriteAnswer, 0);
  EXPECT_EQ(log->slugReadAnswer, 0);
  EXPECT_EQ(log->slugReadSize, 8);
  const Item* box = host->CurrentDocument()->FindItem(1);
  ASSERT_EQ(box->slugs.count(SlugType("EFXS")), 1u);
  EXPECT_EQ(box->slugs.at(SlugType("EFXS")), std::vector<UInt8>(bytes, bytes + 8));
  // The host counts the write as a small change.
  EXPECT_EQ(host->CurrentDocument()->dirty, 1);
  const std::string path = "/tmp/hostapp_loader_" + std::to_string(getpid()) + ".json";
  host->SaveDocument(doc, path);
  const Document back = ReadDocument(path);
  EXPECT_EQ(back.FindItem(1)->slugs.at(SlugType("EFXS")), std::vector<UInt8>(bytes, bytes + 8));
  std::remove(path.c_str());
}

TEST_F(Loader, ShutDownIsSentWhenTheModuleIsUnloaded) {
  LoadAndSetUp();
  FakeModuleLog* kept = log;
  const SInt32 before = kept->shutdowns;
  host->CloseDocument(doc);
  EXPECT_EQ(kept->opcodes[kept->opcodeCount - 1], kQZCBClose);
  EXPECT_EQ(host->CurrentDocumentID(), -1);
  // The log lives in the bundle: read it before the host unloads it.
  host->SendOpcode(kQZCBShutdown);
  EXPECT_EQ(kept->shutdowns, before + 1);
  if (log->sharedHandle) DisposeHandle(log->sharedHandle);
  log = nullptr;
  host->UnloadBundle();
  EXPECT_TRUE(host->Trace().Contains("host.unload() = 0"));
}

}  // namespace
