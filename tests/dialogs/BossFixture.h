// Test dialogs: containers and bosses registered under test class ids,
// whose templates come from tests/data/dialogs/boss.r, with a memory
// database for their saved state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestResources.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/URegistrar.h"
#include "foundation/CMemoryDatabase.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace dlgtest {

// A container of 300 x 200 exactly, on template 20100.
class NameDialog : public CDialogRef {
public:
  // The key under which SetUp registers the class. A boss is given this id, not an object, and its
  // Init fails if the class was not registered first.
  static constexpr UInt32 kClassID = 'name';
  explicit NameDialog(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20100; }
  void InitSelf() override { SetPlatformWindowLimits(300, 200, 300, 200); }
  using CDialogRef::Verify;
  bool Verify() override {
    ++verifyCalls;
    return allowClose;
  }
  // Static because the container is made from its class id, so a test can choose the answer
  // without holding the object. Both values outlive a test, and SetUp puts them back.
  static inline bool allowClose = true;
  static inline int verifyCalls = 0;
};

// A resizable container on template 20300: 200..600 wide, 100..400 high.
class SizableDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'sizd';
  explicit SizableDialog(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20300; }
  void InitSelf() override { SetPlatformWindowLimits(200, 100, 600, 400); }
};

// Bosses take their templates from the open test resource file.
template <class Base>
class TestBossOf : public Base {
public:
  using Base::Base;
  // The ids are fields so that one boss class can stand for several kinds. They must be set before
  // Init, as Open does.
  UInt32 GetClassID() const override { return classID; }
  SInt32 GetDialogID() const override { return dialogID; }
  UInt32 classID = 'xbs1';
  SInt32 dialogID = 20100;

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override {
    // Get1Resource searches only the current resource file, so the file opened by SetUp must still
    // be current when a boss loads its template.
    return Get1Resource(type, static_cast<SInt16>(id));
  }
};

class PlainBoss : public TestBossOf<CDialogBoss> {
public:
  using TestBossOf::TestBossOf;
};

// Differs from PlainBoss only in its extra base class, as does FloatingModalBoss below.
class ModalBoss : public TestBossOf<CDialogBoss>, public CModalDialog {
public:
  using TestBossOf::TestBossOf;
};

class FloatingModalBoss : public TestBossOf<CDialogBoss>, public CModalDialog, public CFloatingDialog {
public:
  using TestBossOf::TestBossOf;
};

// An item that records what reached it.
class ProbeItem : public CDialogItemRef {
public:
  ProbeItem(CDialogRef* dialog, const CRect& bounds, bool targetable = false)
      : CDialogItemRef(dialog, bounds, ""), mTargetable(targetable) {}
  bool AllowBeTarget() override { return mTargetable; }
  bool Track(CTrackerRef& tracker) override {
    tracks.push_back(tracker.GetEvent().what);
    return trackAnswer;
  }
  void Draw() override {
    ++draws;
    // The counter is shared by all probes and is not reset between tests, so only comparisons mean
    // something: of two probes, the one with the higher drawOrder drew last. 0 means not drawn
    // yet.
    drawOrder = ++sDrawCounter;
  }
  static inline int sDrawCounter = 0;
  int drawOrder = 0;
  std::vector<EventKind> tracks;
  bool trackAnswer = false;
  int draws = 0;

private:
  bool mTargetable;
};

// Records the messages it hears.
class MessageLog : public LListener {
public:
  // The two vectors grow together, so the same index gives a message and its parameter. Only the
  // pointer is kept; what it points to may be gone by the time a test looks.
  void ListenToMessage(SInt32 message, void* parameter) override {
    messages.push_back(message);
    parameters.push_back(parameter);
  }
  std::vector<SInt32> messages;
  std::vector<void*> parameters;
};

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);
    // The resource file, the database and the registered classes must all be in place before Open
    // runs.
    mResources = std::make_unique<OpenResources>("dialogs/boss.r");
    mDatabase.Open(CDatabase::kReadWrite);
    SetBossStreamDatabase(&mDatabase);
    TRegistrar<NameDialog>::Register();
    TRegistrar<SizableDialog>::Register();
    NameDialog::allowClose = true;
    NameDialog::verifyCalls = 0;
  }
  void TearDown() override {
    for (auto [id, boss] : mBosses) {
      // A test may already have closed and deleted this boss, so the pointer is only compared with
      // what the dispatcher has under the id, and followed only if they match.
      if (EventDispatcher::FindDialogBossByID(id) == boss) {
        boss->Destroy();
        delete boss;
      }
    }
    mDispatcher.reset();
    // Cleared after the bosses are gone and before mDatabase, a member, is destroyed.
    SetBossStreamDatabase(nullptr);
    mResources.reset();
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }

  // A boss of the kind made, opened (invisible), and tracked for clean-up
  // while it stays registered.
  template <class Boss>
  Boss* Open(UInt32 containerID = NameDialog::kClassID, UInt32 bossID = 'xbs1',
             SInt32 dialogID = 20100) {
    auto* boss = new Boss(containerID, "Title");
    boss->classID = bossID;
    boss->dialogID = dialogID;
    boss->Init();
    // The id is stored beside the pointer because TearDown cannot ask a deleted boss for it.
    mBosses.emplace_back(boss->GetBossID(), boss);
    return boss;
  }
  // The dispatcher is made only for tests that call this; otherwise mDispatcher stays null.
  void StartDispatcher() { mDispatcher = std::make_unique<EventDispatcher>(); }

  std::unique_ptr<OpenResources> mResources;
  CMemoryDatabase mDatabase;
  std::vector<std::pair<UInt32, CDialogBoss*>> mBosses;
  std::unique_ptr<EventDispatcher> mDispatcher;
};

}  // namespace dlgtest
