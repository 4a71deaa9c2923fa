// A list box in the items' test window, with helpers that click rows and
// type keys through the list's Track the way the container hands events on.
#pragma once

#include <string>
#include <vector>

#include "ItemsFixture.h"
#include "dialogs/CListBox.h"
#include "dialogs/CListEntry.h"
#include "toolbox/Events.h"

namespace listtest {

// Records the messages and, for each, whether the list reported a double
// click while it was broadcast.
class ListLog : public LListener {
public:
  explicit ListLog(CListBox* list) : mList(list) {}
  void ListenToMessage(SInt32 message, void* parameter) override {
    messages.push_back(message);
    parameters.push_back(parameter);
    doubleClicks.push_back(mList->GetDoubleClick());
  }
  SInt32 Count(SInt32 message) const {
    SInt32 n = 0;
    for (SInt32 m : messages) n += m == message ? 1 : 0;
    return n;
  }
  std::vector<SInt32> messages;
  std::vector<void*> parameters;
  std::vector<bool> doubleClicks;

private:
  CListBox* mList;
};

class ListTest : public itemtest::ItemsTest {
protected:
  // The window's content starts at global (100, 100).  The list's bounds
  // (10, 10)-(150, 110) in the window: with the 3-pixel frame inset the view
  // is (13, 13)-(136, 107), 94 pixels high, the scroll bar (136, 13)-(147, 107).
  static constexpr SInt16 kOrigin = 100;
  static constexpr SInt32 kViewTop = 13;
  static constexpr SInt32 kViewLeft = 13;

  void SetUp() override {
    itemtest::ItemsTest::SetUp();
    mList = Add<CListBox>(1, CRect(10, 10, 110, 150));
  }

  CListEntry* AddRow(const std::string& text) {
    auto* e = new CListEntry(mList, text);
    mList->AddEntry(e, false);
    return e;
  }
  void AddRows(const std::vector<std::string>& texts) {
    for (const auto& t : texts) AddRow(t);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (SInt32 i = 1; i <= mList->GetEntryCount(); ++i) out.push_back(mList->GetEntry(i)->GetText());
    return out;
  }
  std::vector<SInt32> Selected() const {
    std::vector<SInt32> out;
    for (SInt32 i = 1; i <= mList->GetEntryCount(); ++i)
      if (mList->GetEntry(i)->IsSelected()) out.push_back(i);
    return out;
  }
  // Global vertical centre of shown row `row` while the list is at the top.
  static SInt16 RowV(SInt32 row) {
    return static_cast<SInt16>(kOrigin + kViewTop + (row - 1) * 16 + 8);
  }
  static SInt16 TextH() { return static_cast<SInt16>(kOrigin + 60); }

  void Send(EventKind what, SInt16 h, SInt16 v, EventModifiers mods = 0, UInt32 message = 0) {
    EventRecord e{};
    e.what = what;
    e.where.h = h;
    e.where.v = v;
    e.modifiers = mods;
    e.message = message;
    e.when = mWhen;
    mWhen += mStep;
    mTracker(&e);
    mList->Track(mTracker);
  }
  // Press and release at a point (in the window's global coordinates).
  void ClickAt(SInt16 h, SInt16 v, EventModifiers mods = 0) {
    Send(mouseDown, h, v, mods);
    Send(mouseUp, h, v, mods);
  }
  void ClickRow(SInt32 row, EventModifiers mods = 0) { ClickAt(TextH(), RowV(row), mods); }
  // The typed prefix of type-ahead lives from test to test; the clock is
  // moved far beyond every earlier test's so that the first key starts anew.
  static void StartTypeAhead() {
    static UInt32 next = 0;
    next += 60 * 60 * 60;
    tbtest::SetTicks(600 + next);
  }
  void Key(UInt8 c, EventModifiers mods = 0, UInt8 keyCode = 0) {
    Send(keyDown, 0, 0, mods, UInt32(c) | (UInt32(keyCode) << 8));
  }

  CListBox* mList = nullptr;
  CTrackerRef mTracker;
  UInt32 mWhen = 10000;
  // Ticks between two events: far apart, so clicks do not pair up.
  UInt32 mStep = 100;
};

}  // namespace listtest
