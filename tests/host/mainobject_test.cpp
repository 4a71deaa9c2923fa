// The module's main object through the host stand-in: the memory check at
// set-up, the key chord at the first language callback and the
// preferences written at shut-down, and the published compositing block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "hostapi/QZPublished.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace hostapp;

namespace {

class MainObject : public ::testing::Test {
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
    tbtest::Reset();
  }
  // Every file under the folder root, as bytes.
  std::vector<std::vector<char>> AllFiles() {
    std::vector<std::vector<char>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.Path())) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
  static std::string Bytes(std::initializer_list<UInt32> longs, bool bigEndian) {
    std::string s;
    for (UInt32 v : longs)
      for (int i = 0; i < 4; ++i) s += char(bigEndian ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
    return s;
  }
  bool SomeFileHolds(const std::string& bytes) {
    for (const auto& f : AllFiles())
      if (std::search(f.begin(), f.end(), bytes.begin(), bytes.end()) != f.end()) return true;
    return false;
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
};

TEST_F(MainObject, OneByteMoreThanTheLimitPassesTheMemoryCheck) {
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  tbtest::SetMaxBlock(20480001);
  EXPECT_EQ(host->RunSetup(), 0);
  EXPECT_TRUE(tbtest::CapturedNotifications().empty());
  EXPECT_FALSE(host->RequestedOpcodes().empty());
}

TEST_F(MainObject, CommandAndControlAtTheFirstLanguageCallbackGive300DpiWrittenAtShutDown) {
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  tbtest::SetKeyDown(55, true);  // Command
  tbtest::SetKeyDown(59, true);  // Control
  ASSERT_EQ(host->SendLanguage(0), 0);
  tbtest::SetKeyDown(55, false);
  tbtest::SetKeyDown(59, false);
  host->UnloadBundle();
  // Record 'PREF' 20000, version 6: delay 90, CMYK, preview and output
  // resolution 300 (0x12C), in whichever byte order the database keeps.
  const std::initializer_list<UInt32> head = {6, 90, 5, 300, 300};
  EXPECT_TRUE(SomeFileHolds(Bytes(head, true)) || SomeFileHolds(Bytes(head, false)));
}

TEST_F(MainObject, EitherKeyAloneKeepsTheStoredResolutions) {
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  tbtest::SetKeyDown(55, true);  // Command only
  ASSERT_EQ(host->SendLanguage(0), 0);
  host->UnloadBundle();
  const std::initializer_list<UInt32> defaults = {6, 90, 5, 72, 216};
  EXPECT_TRUE(SomeFileHolds(Bytes(defaults, true)) || SomeFileHolds(Bytes(defaults, false)));
}

TEST_F(MainObject, ThePublishedBlockHoldsANativePointerToTheCompositingFunction) {
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  ASSERT_EQ(host->PublishedFunctions().size(), 1u);
  const QZHost::PublishedFunction& f = host->PublishedFunctions()[0];
  ASSERT_NE(f.function, nullptr);
  EXPECT_EQ(GetHandleSize(f.function), Size(sizeof(void*)));
  EXPECT_EQ(f.a, 2);
  EXPECT_EQ(f.b, 0);
  QZCompositeBoxesProc proc = nullptr;
  std::memcpy(&proc, *f.function, sizeof(proc));
  ASSERT_NE(proc, nullptr);

  // Nothing to composite: answered 0 at once, and no file.
  const std::string path = folder.Path() + "/none.tif";
  FSSpec spec;
  const OSErr made = tbfiles::PathToSpec(path, &spec);
  ASSERT_TRUE(made == noErr || made == fnfErr) << made;
  EXPECT_EQ(proc(nullptr, 0, 1, 0x46464954, 300, 4, &spec, nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Only ids that name no box: failure, and a file that was there stays
  // as it was.
  { std::ofstream(path) << "stale"; }
  const SInt32 bad[] = {99991, 99992};
  const SInt16 doc = host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  EXPECT_EQ(proc(bad, 2, doc, 0x46464954, 300, 4, &spec, nullptr), kQZCompositeNothingWritten);
  std::ifstream kept(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "stale");
}

// The published function through its block, after set-up and the first
// language callback.
QZCompositeBoxesProc PublishedProc(QZHost& host) {
  EXPECT_EQ(host.PublishedFunctions().size(), 1u);
  if (host.PublishedFunctions().empty()) return nullptr;
  QZCompositeBoxesProc proc = nullptr;
  std::memcpy(&proc, *host.PublishedFunctions()[0].function, sizeof(proc));
  return proc;
}

TEST_F(MainObject, ABoxTheHostCannotRenderMakesTheCompositeFailWithNothingWritten) {
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  ASSERT_EQ(host->SendLanguage(0), 0);
  QZCompositeBoxesProc proc = PublishedProc(*host);
  ASSERT_NE(proc, nullptr);
  const SInt16 doc = host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  const SInt32 boxes[] = {1, 2};
  const std::string good = folder.Path() + "/both.tif", bad = folder.Path() + "/one.tif";
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(good, &spec), fnfErr);
  // Both boxes render: the file is written.
  EXPECT_EQ(proc(boxes, 2, doc, 0x46464954, 36, 4, &spec, nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(good));
  EXPECT_TRUE(tbtest::CapturedNotifications().empty());
  // The text box's layout cannot be rendered: the module reports it, and
  // the composite of the sky alone is not taken for the one asked for.
  host->Options().failRenderingOfBox = 2;
  ASSERT_EQ(tbfiles::PathToSpec(bad, &spec), fnfErr);
  EXPECT_EQ(proc(boxes, 2, doc, 0x46464954, 36, 4, &spec, nullptr), kQZCompositeNothingWritten);
  host->Options().failRenderingOfBox = 0;
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_FALSE(tbtest::CapturedNotifications().empty());
}

TEST_F(MainObject, TheColourCommandAndItsEditSaveReachTheColourComparison) {
  // Command 215 (the host's colour dialog) has the module copy the colour
  // database; the dialog's edit-save (kind 3) has it walk the colours and
  // dispose of the copy.  Another kind, or a save without a copy, reads no
  // colour.
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  host->SendLanguage(0);
  const SInt16 doc = host->AddDocument(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json"));
  host->SetCurrentDocument(doc);
  auto editSave = [&](SInt32 kind) {
    qzlongrec rec{};
    rec.opcode = kQZCBEditSave;
    rec.value = kind;
    host->Send(reinterpret_cast<qzvoidrec*>(&rec));
  };
  auto called = [&](const std::string& call) { return host->Trace().Contains(call + "("); };

  host->Trace().Clear();
  editSave(3);
  EXPECT_FALSE(called("color.41"));  // no copy yet
  host->SendCommand(215);
  EXPECT_TRUE(called("color.35"));
  host->Trace().Clear();
  editSave(2);
  EXPECT_FALSE(called("color.41"));
  editSave(3);
  EXPECT_TRUE(called("color.41"));
  EXPECT_TRUE(called("color.34"));
  // The copy is gone: a second save reads nothing.
  host->Trace().Clear();
  editSave(3);
  EXPECT_FALSE(called("color.41"));
}

}  // namespace
