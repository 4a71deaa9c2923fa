// The module's palette tabs on windows of their own over a live host: a tab
// on a visible window, the preview tab made on a given window, window-local
// clicks, and a fixture with the main object and its controller over a
// document.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "ModuleTestSupport.h"
#include "foundation/CSession.h"
#include "foundation/LHandleStream.h"
#include "host/QZEntry.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/PreviewTabDialog.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace moduletest {

// A tab on a visible window of its own (no boss: the fly-out menu and the
// host's notifications are left out).
template <class Tab>
struct TabWindow {
  explicit TabWindow(SInt16 width = 240, SInt16 height = 260) {
    Rect r{60, 60, SInt16(60 + height), SInt16(60 + width)};
    const unsigned char title[] = "\x07Palette";
    window = NewCWindow(nullptr, &r, title, true, 0, reinterpret_cast<WindowRef>(-1), false, 0);
    tab = std::make_unique<Tab>(window);
  }
  ~TabWindow() {
    if (tab != nullptr && initialised) tab->Destroy();
    tab.reset();
    if (window != nullptr) DisposeWindow(window);
  }
  TabWindow(const TabWindow&) = delete;
  TabWindow& operator=(const TabWindow&) = delete;
  void Init() {
    tab->Init();
    initialised = true;
  }
  WindowRef window = nullptr;
  std::unique_ptr<Tab> tab;
  bool initialised = false;
};

// The window as a boss hands it to its container: its address in 8 bytes.
inline std::unique_ptr<LStream> WindowStream(WindowRef window) {
  auto stream = std::make_unique<LHandleStream>(LStream::kHostEndian);
  const SInt64 value = static_cast<SInt64>(reinterpret_cast<uintptr_t>(window));
  stream->WriteData(&value, sizeof value);
  stream->SetMarker(0, LStream::kFromStart);
  return stream;
}

// PreviewTabDialog is made from a stream only; this one takes the window.
class WindowPreviewTab : public PreviewTabDialog {
public:
  explicit WindowPreviewTab(WindowRef window) : PreviewTabDialog(WindowStream(window).get()) {}
};

// A mouse-down (or double click) at a window-local point.
inline EventRecord Click(WindowRef window, double x, double y, EventModifiers modifiers = 0) {
  Rect bounds;
  GetWindowBounds(window, kWindowContentRgn, &bounds);
  EventRecord e{};
  e.what = mouseDown;
  e.where.h = SInt16(bounds.left + x);
  e.where.v = SInt16(bounds.top + y);
  e.modifiers = modifiers;
  e.when = TickCount();
  return e;
}

// A live host and the module's resources; the main object comes with
// StartModule (or StartWithPoster), over the document given.
class PaletteFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() { OpenModuleResources(); }
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::SetTicks(10000);
    CSession::Instance()->SetLanguageID(0);
  }
  void TearDown() override {
    obj.reset();
    gPreviewScale = 0;
    gScrollRatio = CPoint();
  }
  // The main object with its controller, over the document.
  void StartModule(hostapp::Document doc) {
    live.Add(std::move(doc));
    obj = std::make_unique<KelvaneObj>();
    obj->XPreFlight();
    ASSERT_NE(controller(), nullptr);
  }
  void StartWithPoster() { StartModule(hostapp::ReadDocument(testdocs::ExamplePath("poster.json"))); }
  CPageItemIEController* controller() const { return obj->GetPageItemIEController(); }
  // The layer of the box, added and chosen alone.
  void ChooseLayer(SInt32 box) {
    controller()->AddMultipleLayers({box});
    const CLayerID id = controller()->Find(box)->GetLayerID();
    controller()->SetActiveLayers({id});
  }
  // Opens the boss in a window of its own beside the palette's, as the main
  // object's effects dialog; the boss goes with CloseEffectsDialog.
  void OpenEffectsDialog(EffectsDialogBoss* boss) {
    const Rect bounds{60, 400, 60 + 460, 400 + 420};
    WindowRef dialogWindow = nullptr;
    const OSStatus made =
        CreateNewWindow(kMovableModalWindowClass, kWindowStandardHandlerAttribute, &bounds, &dialogWindow);
    if (made != noErr) delete boss;
    ASSERT_EQ(made, noErr);
    boss->SetWindowRef(dialogWindow);
    boss->Init();
    obj->SetDialogBoss(obj->GetEffectsCommand(), boss);
  }
  void CloseEffectsDialog(EffectsDialogBoss* boss) {
    obj->SetDialogBoss(obj->GetEffectsCommand(), nullptr);
    boss->Destroy();
    delete boss;
  }

  hosttest::LiveHost live;
  std::unique_ptr<KelvaneObj> obj;
};

}  // namespace moduletest
