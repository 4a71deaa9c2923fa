// Tabbed dialogs for the tests: three tab containers that keep a number as
// their state, tabbed bosses (plain and floating) on the test templates,
// and a fixture that opens them with a memory database for their state.
#pragma once

#include <string>
#include <vector>

#include "BossFixture.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/CTabbedDialogBoss.h"
#include "foundation/LHandleStream.h"

namespace dlgtest {

// A tab whose state is its prefs and then one 32-bit `value`.
template <UInt32 ID>
class TabDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = ID;
  explicit TabDialog(LStream* stream) : CDialogRef(stream) { ++sLive; }
  ~TabDialog() override { --sLive; }
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20310; }
  void Init(LStream& stream) override {
    CDialogRef::Init(stream);
    if (stream.GetLength() > 0 && !stream.AtEnd()) stream >> value;
  }
  using CDialogRef::Init;
  void InitSelf() override {
    SetPlatformWindowLimits(200, 100, 600, 400);
    SetTitle(std::string(sTitles[Index()]));
    sCurrent = this;
  }
  void DestroySelf() override {
    if (sCurrent == this) sCurrent = nullptr;
  }
  void Save(LStream& stream) override {
    CDialogRef::Save(stream);
    stream << value;
  }
  using CDialogRef::Verify;
  bool Verify() override { return sAllowLeave; }
  bool Verify(const CDialogItemRef*) override { return sAllowLeave; }

  static int Index() { return ID == 'tabA' ? 0 : ID == 'tabB' ? 1 : 2; }
  SInt32 value = 0;
  static inline const char* sTitles[3] = {"Alpha", "Beta", "Gamma"};
  static inline int sLive = 0;
  static inline TabDialog* sCurrent = nullptr;
  static inline bool sAllowLeave = true;
};
using TabA = TabDialog<'tabA'>;
using TabB = TabDialog<'tabB'>;
using TabC = TabDialog<'tabC'>;

// Tabbed bosses on the resizable template, and their torn-off tabs'
// bosses made through the registry.
template <UInt32 ID, class... Markers>
class TestTabbedBoss : public CTabbedDialogBoss, public Markers... {
public:
  static constexpr UInt32 kClassID = ID;
  explicit TestTabbedBoss(LStream* stream) : CDialogBoss(stream), CTabbedDialogBoss(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20300; }
  std::string GetBossStreamResourceName(const CDialogBoss*) override {
    const UInt32 first = UInt32(GetTabClassID(0));
    std::string name;
    for (UInt32 v : {kClassID, 0u, first}) {
      if (v == 0) {
        name += '-';
        continue;
      }
      for (int i = 3; i >= 0; --i) name += char((v >> (8 * i)) & 0xFF);
    }
    return name;
  }
  // A window made by someone else (as the host makes a host-bound boss's).
  void Adopt(OpaqueWindowPtr* window) {
    mWindow = window;
    mOwnsWindow = false;
  }
  std::vector<std::string> hooks;
  std::vector<SInt32> tabsAtLeave;  // tabs the boss had left when one left it

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override { return Get1Resource(type, SInt16(id)); }
  void TabBecameCurrent(SInt32 id) override { hooks.push_back("current " + Code(id)); }
  void TabLeft(SInt32 id) override {
    hooks.push_back("left " + Code(id));
    tabsAtLeave.push_back(GetTabCount());
  }
  void TabJoined(SInt32 id) override { hooks.push_back("joined " + Code(id)); }

private:
  static std::string Code(SInt32 id) {
    std::string s;
    for (int i = 3; i >= 0; --i) s += char((UInt32(id) >> (8 * i)) & 0xFF);
    return s;
  }
};
using TabbedBoss = TestTabbedBoss<'xbs2'>;
using PaletteBoss = TestTabbedBoss<'xbs3', CFloatingDialog>;

class TabTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    TRegistrar<TabA>::Register();
    TRegistrar<TabB>::Register();
    TRegistrar<TabC>::Register();
    TTabbedDialogBossRegistrar<TabbedBoss>::Register();
    TTabbedDialogBossRegistrar<PaletteBoss>::Register();
    TabA::sAllowLeave = TabB::sAllowLeave = TabC::sAllowLeave = true;
  }

  // The stream a boss of these tabs is made from: the first tab's class
  // id, the title, the count of further tabs and their ids.
  static LHandleStream* BossStream(const std::vector<UInt32>& tabs) {
    auto* s = new LHandleStream(LStream::kHostEndian);
    *s << tabs[0] << std::string("Tabs");
    if (tabs.size() > 1) {
      *s << SInt32(tabs.size() - 1);
      for (size_t i = 1; i < tabs.size(); ++i) *s << tabs[i];
    }
    s->SetMarker(0, LStream::kFromStart);
    return s;
  }

  // A tabbed boss of the tabs, opened from `state` (fresh when empty) and
  // tracked for clean-up while it stays registered.
  template <class Boss = TabbedBoss>
  Boss* OpenTabs(const std::vector<UInt32>& tabs, LStream* state = nullptr) {
    std::unique_ptr<LHandleStream> s(BossStream(tabs));
    auto* boss = new Boss(s.get());
    if (state)
      boss->Init(*state);
    else
      boss->Init();
    mBosses.emplace_back(boss->GetBossID(), static_cast<CDialogBoss*>(boss));
    return boss;
  }

  static std::vector<SInt32> ClassIDs(const CTabbedDialogBoss* boss) {
    std::vector<SInt32> ids;
    for (SInt32 i = 0; i < boss->GetTabCount(); ++i) ids.push_back(boss->GetTabClassID(i));
    return ids;
  }

  // The value a tab's stored state holds: its prefs, then the 32-bit value.
  static SInt32 StoredValue(const CTabbedDialogBoss* boss, UInt32 id) {
    std::unique_ptr<LStream> s(boss->GetTabPreferences(SInt32(id)));
    if (!s || s->GetLength() < 4) return -12345;
    s->SetMarker(4, LStream::kFromEnd);
    SInt32 v = 0;
    *s >> v;
    return v;
  }
};

}  // namespace dlgtest
