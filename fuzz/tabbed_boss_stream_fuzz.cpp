// The saved state of a tabbed dialog (the 'DBOS' record after its name):
// version 7200, the tabbed prefs, the boss prefs, tab 0's state, the tab
// count, the class ids and every tab's state, read by
// CTabbedDialogBoss::Init(LStream&) in the byte order of selector bit 0.
// Whatever the input, the boss opens with one strip tab per tab record, a
// current tab inside the list, and a saved state that opens again with the
// same tabs and current tab (saved in host order, as boss streams are).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzStreams.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/CTabbedDialogBoss.h"
#include "dialogs/URegistrar.h"
#include "foundation/CException.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"

namespace {

// The window template of every dialog here: a 300 x 200 document window.
Handle Template() {
  static Handle dlog = [] {
    const uint8_t bytes[] = {0, 0, 0, 0, 0, 200, 1, 44,  // bounds
                             0, 8,                        // document window
                             0, 0, 1, 0,                  // invisible, close box
                             0, 0, 0, 0,                  // reference constant
                             0, 0,                        // item list
                             1, 'F', 0};                  // title, word-aligned
    Handle h = NewHandle(sizeof(bytes));
    std::memcpy(*h, bytes, sizeof(bytes));
    return h;
  }();
  return dlog;
}

template <UInt32 ID>
class FuzzTab : public CDialogRef {
public:
  static constexpr UInt32 kClassID = ID;
  explicit FuzzTab(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 128; }
  void InitSelf() override { SetPlatformWindowLimits(100, 50, 800, 600); }
};

class FuzzBoss : public CTabbedDialogBoss {
public:
  static constexpr UInt32 kClassID = 'fzbs';
  explicit FuzzBoss(LStream* stream) : CDialogBoss(stream), CTabbedDialogBoss(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 128; }

protected:
  Handle LoadTemplate(UInt32 type, SInt32) const override { return type == 'DLOG' ? Template() : nullptr; }
};

void Register() {
  static const bool done = [] {
    TRegistrar<FuzzTab<'fzt1'>>::Register();
    TRegistrar<FuzzTab<'fzt2'>>::Register();
    TRegistrar<FuzzTab<'fzt3'>>::Register();
    TTabbedDialogBossRegistrar<FuzzBoss>::Register();
    return true;
  }();
  (void)done;
}

// A boss of tabs fzt1 and fzt2 opened from the state; null when it refused.
std::unique_ptr<FuzzBoss> Open(LStream& state) {
  LHandleStream made(LStream::kHostEndian);
  made << UInt32('fzt1') << std::string("F") << SInt32(1) << UInt32('fzt2');
  made.SetMarker(0, LStream::kFromStart);
  auto boss = std::make_unique<FuzzBoss>(&made);
  try {
    boss->Init(state);
  } catch (const CException&) {
    boss->Destroy();
    return nullptr;
  }
  return boss;
}

void Check(FuzzBoss& boss) {
  CTabDock* dock = boss.GetTabDock();
  kfuzz::Require(dock != nullptr, "a tabbed boss opened without its strip");
  kfuzz::Require(dock->GetTabCount() == boss.GetTabCount(), "strip tabs and tab records differ");
  const SInt32 current = boss.GetTabbedPrefs().mCurrentTab;
  if (boss.GetTabCount() > 0)
    kfuzz::Require(current >= 0 && current < boss.GetTabCount() && dock->GetValue() == current,
                   "the current tab lies outside the tabs");
  for (SInt32 i = 0; i < boss.GetTabCount(); ++i) {
    const SInt32 id = boss.GetTabClassID(i);
    kfuzz::Require(id == SInt32('fzt1') || id == SInt32('fzt2') || id == SInt32('fzt3'),
                   "a tab of a class that cannot be made");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kfuzz::BeginInput();
  Register();
  kfuzz::StreamInput input(data, size);
  std::unique_ptr<FuzzBoss> boss = Open(input.Stream());
  if (!boss) return 0;
  Check(*boss);
  // Saved as the boss streams are saved: in host order, the order in which
  // the boss keeps its other tabs' states.
  LHandleStream saved(LStream::kHostEndian);
  boss->Save(saved);
  std::vector<SInt32> tabs;
  for (SInt32 i = 0; i < boss->GetTabCount(); ++i) tabs.push_back(boss->GetTabClassID(i));
  const SInt32 current = boss->GetTabbedPrefs().mCurrentTab;
  boss->Destroy();
  boss.reset();

  saved.SetMarker(0, LStream::kFromStart);
  std::unique_ptr<FuzzBoss> again = Open(saved);
  kfuzz::Require(again != nullptr, "a saved tabbed state does not open");
  Check(*again);
  std::vector<SInt32> reopened;
  for (SInt32 i = 0; i < again->GetTabCount(); ++i) reopened.push_back(again->GetTabClassID(i));
  // (A state whose tabs were all of classes that cannot be made opened
  // with none; saved so, it opens fresh.)
  if (!tabs.empty()) {
    kfuzz::Require(reopened == tabs, "a saved tabbed state opens with other tabs");
    kfuzz::Require(again->GetTabbedPrefs().mCurrentTab == current, "a saved tabbed state opens on another tab");
  }
  again->Destroy();
  return 0;
}
