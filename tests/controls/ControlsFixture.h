// Fixtures of the edit field, pop-up, tool-tip and item-list tests: the
// test resource file opened as the current one, a floating and a modal
// test boss on its templates, key and mouse records for trackers, and a
// listener that records what the items broadcast.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../dialogs/TestResources.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/URegistrar.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/LListener.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"
#include "toolbox/Resources.h"
#include "toolbox/Scrap.h"
#include "toolbox/testing.h"

namespace ctltest {

// Records the messages it hears, with the user-typing state and the item
// value during each broadcast.
class Recorder : public LListener {
public:
  void ListenToMessage(SInt32 message, void* parameter) override {
    messages.push_back(message);
    parameters.push_back(parameter);
  }
  std::vector<SInt32> messages;
  std::vector<void*> parameters;
};

// A container whose items come from its item list (dialog 21000 unless
// set otherwise).
class ListDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'ctdl';
  explicit ListDialog(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return sDialogID; }
  static inline SInt32 sDialogID = 21000;
};

template <class Base>
class TestBossOf : public Base {
public:
  using Base::Base;
  UInt32 GetClassID() const override { return 'ctbs'; }
  SInt32 GetDialogID() const override { return sBossDialogID; }
  static inline SInt32 sBossDialogID = 21000;

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override {
    return Get1Resource(type, static_cast<SInt16>(id));
  }
};

class FloatingBoss : public TestBossOf<CDialogBoss>, public CFloatingDialog {
public:
  using TestBossOf::TestBossOf;
};

class ModalBoss : public TestBossOf<CDialogBoss>, public CModalDialog {
public:
  using TestBossOf::TestBossOf;
};

class ResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);
    mResources = std::make_unique<dlgtest::OpenResources>(ResourceSource());
    mDatabase.Open(CDatabase::kReadWrite);
    SetBossStreamDatabase(&mDatabase);
    TRegistrar<ListDialog>::Register();
    ListDialog::sDialogID = 21000;
    TestBossOf<CDialogBoss>::sBossDialogID = 21000;
  }
  // The resource source of the test, under tests/data.
  virtual const char* ResourceSource() const { return "controls/edit_popup.r"; }
  void TearDown() override {
    for (auto [id, boss] : mBosses) {
      if (EventDispatcher::FindDialogBossByID(id) == boss) {
        boss->Destroy();
        delete boss;
      }
    }
    mBosses.clear();
    SetBossStreamDatabase(nullptr);
    mResources.reset();
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    ClearMenuBar();
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  template <class Boss>
  Boss* Open() {
    auto owned = std::make_unique<Boss>(ListDialog::kClassID, "Fields");
    owned->Init();
    Boss* boss = owned.release();
    mBosses.emplace_back(boss->GetBossID(), boss);
    return boss;
  }

  // A key-down record for the tracker.
  static void Key(CTrackerRef& t, UInt8 charCode, UInt8 keyCode = 0, EventModifiers modifiers = 0) {
    EventRecord e{};
    e.what = keyDown;
    e.message = UInt32(charCode) | (UInt32(keyCode) << 8);
    e.modifiers = modifiers;
    e.when = 1000;
    t(&e);
  }
  static void Mouse(CTrackerRef& t, EventKind what, SInt16 h, SInt16 v) {
    EventRecord e{};
    e.what = what;
    e.where.h = h;
    e.where.v = v;
    e.when = 1000;
    t(&e);
  }

  std::unique_ptr<dlgtest::OpenResources> mResources;
  CMemoryDatabase mDatabase;
  std::vector<std::pair<UInt32, CDialogBoss*>> mBosses;
};

// The clipboard's 'TEXT' flavour, empty when it has none.
inline std::string ClipboardText() {
  ScrapRef scrap = nullptr;
  if (GetScrapByName(kScrapClipboardScrap, kScrapGetNamedScrap, &scrap) != noErr) return {};
  ::Size size = 0;
  if (GetScrapFlavorSize(scrap, 'TEXT', &size) != noErr || size <= 0) return {};
  std::string text(size_t(size), '\0');
  GetScrapFlavorData(scrap, 'TEXT', &size, text.data());
  text.resize(size_t(size));
  return text;
}

inline void SetClipboardText(const std::string& text) {
  ScrapRef scrap = nullptr;
  GetScrapByName(kScrapClipboardScrap, kScrapClearNamedScrap, &scrap);
  PutScrapFlavor(scrap, 'TEXT', kScrapFlavorMaskNone, ::Size(text.size()), text.data());
}

}  // namespace ctltest
