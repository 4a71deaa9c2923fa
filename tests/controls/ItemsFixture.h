// A window with an item container for the item tests, and a listener that
// records messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LListener.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace itemtest {

// Keeps the sender's value as it stood during the broadcast, because an item may change it again
// before the test looks: a picture push button is 1 while it reports and 0 afterwards.
class Log : public LListener {
public:
  void ListenToMessage(SInt32 message, void* parameter) override {
    messages.push_back(message);
    parameters.push_back(parameter);
    // The parameter is taken to be the broadcasting item. A null one adds no value, so values can
    // be shorter than messages and the indexes then no longer match.
    if (auto* item = static_cast<CDialogItemRef*>(parameter)) values.push_back(item->GetValue());
  }
  std::vector<SInt32> messages;
  std::vector<void*> parameters;
  std::vector<SInt32> values;
};

class ItemsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);
    const Rect r{100, 100, 300, 400};  // content at (100, 100), 300 x 200
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &mWindow),
              noErr);
    ShowWindow(mWindow);
    SelectWindow(mWindow);
    SetPortWindowPort(mWindow);
    mDialog = std::make_unique<CEmptyDialogRef>(mWindow);
  }
  void TearDown() override {
    // The container goes before the windows, since it was built on mWindow.
    mDialog->Destroy();
    mDialog.reset();
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  template <class Item, class... Args>
  Item* Add(SInt32 id, Args&&... args) {
    auto* item = new Item(mDialog.get(), std::forward<Args>(args)...);
    mDialog->SetItem(item, id);
    return item;
  }
  // A tracker fed a mouse record at the global point.
  static void Feed(CTrackerRef& t, EventKind what, SInt16 h, SInt16 v) {
    EventRecord e{};
    e.what = what;
    e.where.h = h;
    e.where.v = v;
    e.when = 1000;
    t(&e);
  }
  // The columns of the window's content that hold text-dark pixels in rows
  // [top, bottom).
  std::pair<int, int> InkColumns(int top, int bottom) {
    CSavePort port(mWindow);
    // Both ends stay -1 when no column holds ink, so a caller's lower-bound check on the first
    // column fails instead of passing on an empty drawing.
    int first = -1, last = -1;
    for (int h = 0; h < 300; ++h)
      for (int v = top; v < bottom; ++v) {
        RGBColor c;
        GetCPixel(SInt16(h), SInt16(v), &c);
        // All three channels must be dark, so the light grey of a button face, 0xEEEE, is not
        // taken for text.
        if (c.red < 0x6000 && c.green < 0x6000 && c.blue < 0x6000) {
          if (first < 0) first = h;
          last = h;
          break;
        }
      }
    return {first, last};
  }

  WindowRef mWindow = nullptr;
  std::unique_ptr<CEmptyDialogRef> mDialog;
};

}  // namespace itemtest
