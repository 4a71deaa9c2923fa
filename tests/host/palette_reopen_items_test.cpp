// A palette open when the host quits comes back at the next start: its
// command is kept in ('ROPN', 20000), the tabs it held in ('TBWL', 20000),
// its own state in the 'DBOS' record named after its class and first tab.
// Also the localised lookup at language 3 with and without a localised copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "LiveHost.h"
#include "PaletteTemplates.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/URegistrar.h"
#include "dialogs/XDialogBoss.h"
#include "dialogs/XTabbedDialogBoss.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CSession.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/QZSetup.h"
#include "hostapi/QZSlots.h"
#include "foundation/COrvellSession.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"

using hosttest::RecordingObj;

namespace {


template <UInt32 ID>
using ReopenTab = hosttest::TemplateTab<ID>;
using TabOne = ReopenTab<'rt01'>;
using TabTwo = ReopenTab<'rt02'>;

using ReopenPalette = hosttest::TemplatePalette;

// The recording application object, whose commands also run.
class ReopeningObj : public RecordingObj {
public:
  void XProcessCommand(const TCommandID& id) override {
    RecordingObj::XProcessCommand(id);
    qz::XProcessCommand(id);
  }
};

class PaletteReopen : public hosttest::TemplatePaletteTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    ASSERT_NO_FATAL_FAILURE(Start<ReopeningObj>());
    TRegistrar<TabOne>::Register();
    TRegistrar<TabTwo>::Register();
    TXTabbedDialogBossRegistrar<ReopenPalette>::Register();
  }

  XDialogBoss* Boss(const TCommandID& id) { return obj->GetDialogBoss(id); }

  // The names that begin the saved 'DBOS' records (little-endian length).
  std::vector<std::string> SavedStateNames() {
    std::vector<std::string> names;
    const UInt32 type = TSysType(UInt32('DBOS'));
    for (SInt32 id = 20000; id < 20010; ++id) {
      if (!database.Exists(type, id)) continue;
      LHandleStream& record = database.GetData(type, id);
      std::vector<UInt8> bytes(size_t(record.GetLength()));
      record.SetMarker(0, LStream::kFromStart);
      if (!bytes.empty()) record.ReadData(bytes.data(), SInt32(bytes.size()));
      if (bytes.size() < 4) continue;
      const UInt32 length = UInt32(bytes[0]) | UInt32(bytes[1]) << 8 | UInt32(bytes[2]) << 16 | UInt32(bytes[3]) << 24;
      if (length > bytes.size() - 4) continue;
      names.emplace_back(reinterpret_cast<const char*>(bytes.data() + 4), length);
    }
    return names;
  }
};

TEST_F(PaletteReopen, APaletteOpenAtQuitComesBackWithItsTabs) {
  const TCommandID one = obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, "One", 'rt01');
  const TCommandID two = obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, "Two", 'rt02');
  for (const TCommandID& id : {one, two}) ASSERT_NO_FATAL_FAILURE(hosttest::AddMenuItem(*obj, id));
  // Two palettes; the second's tab joins the first.
  obj->qz::XProcessCommand(one);
  obj->qz::XProcessCommand(two);
  XDialogBoss* palette = Boss(one);
  ASSERT_NE(palette, nullptr);
  auto* tabbed = dynamic_cast<CTabbedDialogBoss*>(Boss(two));
  ASSERT_NE(tabbed, nullptr);
  STabWasDragged drag{0, CPoint(0, 0), palette->GetWindowRef()};
  tabbed->ListenToMessage(kTabDockTabWasDragged, &drag);
  for (int i = 0; i < 5 && live.host.ModuleWindows().size() > 1; ++i) RunCurrentEventLoop(0.01);
  ASSERT_EQ(live.host.ModuleWindows().size(), 1u);
  ASSERT_EQ(palette->GetTabCount(), 2);
  obj->SaveTabbedWindowList();

  // The host quits with the palette open: the command is kept for
  // reopening and written at the end; the palette's state is saved under
  // its class and first tab.
  obj->SetShuttingDown(true);
  live.host.CloseModuleWindows();
  EXPECT_EQ(Boss(one), nullptr);
  ASSERT_EQ(obj->GetReopenList(), std::vector<TCommandID>{one});
  obj->qz::deinit();
  obj->SetShuttingDown(false);
  // ('ROPN', 20000): one command, id 0, little-endian.
  {
    LHandleStream& record = database.GetData(TSysType(UInt32('ROPN')), 20000);
    std::vector<UInt8> bytes(size_t(record.GetLength()));
    record.SetMarker(0, LStream::kFromStart);
    if (!bytes.empty()) record.ReadData(bytes.data(), SInt32(bytes.size()));
    ASSERT_EQ(one.GetValue(), 0);
    EXPECT_EQ(bytes, (std::vector<UInt8>{1, 0, 0, 0, 0, 0, 0, 0}));
  }
  const std::vector<std::string> names = SavedStateNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "xbs3-rt01"), names.end());

  // The next start: the lists as registration leaves them, then the saved
  // lists and windows.
  obj->SetTabList(one, {SInt32('rt01')});
  obj->SetTabList(two, {SInt32('rt02')});
  obj->calls.clear();
  obj->qz::openpalettes();
  EXPECT_EQ(obj->calls, std::vector<std::string>{"process 0"});
  XDialogBoss* again = Boss(one);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Boss(two), again);
  EXPECT_EQ(again->GetTabCount(), 2);
  EXPECT_EQ(again->GetTabClassID(0), SInt32('rt01'));
  EXPECT_EQ(again->GetTabClassID(1), SInt32('rt02'));
  EXPECT_EQ(live.host.ModuleWindows().size(), 1u);
}

// At language 3, a resource with a localised copy is found as id + 3; one
// without (the palette's 'DLOG' 20000) is found under its own id.
TEST(LocalizedLookup, LanguageThreeTakesTheCopyOrTheBaseResource) {
  tbtest::Reset();
  const SInt16 before = CurResFile();
  ASSERT_NO_FATAL_FAILURE(hosttest::OpenBuiltResources());
  CSession* session = CSession::Instance();
  session->SetLanguageID(3);
  const auto* orvell = dynamic_cast<const COrvellSession*>(session);
  ASSERT_NE(orvell, nullptr);

  struct Case {
    UInt32 type;
    SInt32 id, found;
  };
  const Case cases[] = {{'STR#', 20000, 20003}, {'DLOG', 20000, 20000}};
  for (const Case& c : cases) {
    SInt32 id = c.id;
    const SInt16 found = ResourceUtils::FindLocalizedResourceRefContaining(c.type, id);
    // The module's file, which the session opened for its database.
    ASSERT_NE(orvell->GetResourceFileDatabase(), nullptr);
    EXPECT_EQ(found, orvell->GetResourceFileDatabase()->GetResFileRef()) << c.id;
    EXPECT_EQ(id, c.found);
    EXPECT_EQ(CurResFile(), before);
  }
  session->SetLanguageID(0);
  initialqzresfnum = 0;
}

}  // namespace
