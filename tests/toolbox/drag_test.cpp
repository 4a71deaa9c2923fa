// The Drag Manager: a drag between two windows reaches one tracking handler
// and one receive handler in the order the script makes, with its flavours
// and their flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/Drag.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"

namespace {

// Runs drags through the toolbox's Drag Manager with scripted mouse input and checks what the
// handlers saw. Each test queues its moves and the release before it calls TrackDrag, which plays
// them out and returns the drop's result. Tracker and Receiver get a pointer to a Log as their
// refCon and write into it, so the first test can compare the order of calls, the flavour flags
// and the data afterwards. The second test covers a refused drop, data supplied on demand and a
// drop outside both windows.
class DragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
    // Rect fields run top, left, bottom, right: a spans 100 to 300 across and b 400 to 600,
    // leaving a gap between them.
    const Rect ra{100, 100, 300, 300}, rb{100, 400, 300, 600};
    CreateNewWindow(kDocumentWindowClass, 0, &ra, &a);
    CreateNewWindow(kDocumentWindowClass, 0, &rb, &b);
    ShowWindow(a);
    ShowWindow(b);
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  WindowRef a = nullptr, b = nullptr;
};

struct Log {
  std::vector<std::string> lines;
  WindowRef a = nullptr, b = nullptr;
  FlavorFlags thisFlags = 0, acceptFlags = 0;
  std::string thisData;
  std::string Name(WindowRef w) const { return w == a ? "A" : w == b ? "B" : "?"; }
};

OSErr Tracker(DragTrackingMessage m, WindowRef w, void* refCon, DragRef) {
  auto* log = static_cast<Log*>(refCon);
  // Tracking messages count from 1 (enter handler) to 5 (leave handler), so the empty string only
  // fills index 0.
  static const char* names[] = {"", "enter handler", "enter window", "in window", "leave window", "leave handler"};
  log->lines.push_back(std::string(names[m]) + " " + log->Name(w));
  return noErr;
}

OSErr Receiver(WindowRef w, void* refCon, DragRef drag) {
  auto* log = static_cast<Log*>(refCon);
  log->lines.push_back("receive " + log->Name(w));
  DragItemRef item = 0;
  GetDragItemReferenceNumber(drag, 1, &item);
  GetFlavorFlags(drag, item, 'THIS', &log->thisFlags);
  GetFlavorFlags(drag, item, 'ACPT', &log->acceptFlags);
  char buffer[16] = {};
  // On the way in n is the buffer's capacity, on the way out the number of bytes delivered; the
  // flavour has no terminator, so the string is built from n.
  Size n = sizeof buffer;
  GetFlavorData(drag, item, 'THIS', buffer, &n, 0);
  log->thisData.assign(buffer, size_t(n));
  return noErr;
}

TEST_F(DragTest, DragBetweenTwoWindows) {
  Log log;
  log.a = a;
  log.b = b;
  // A null window installs the handler for every window, which is why one log gets lines for both
  // A and B.
  ASSERT_EQ(InstallTrackingHandler(Tracker, nullptr, &log), noErr);
  ASSERT_EQ(InstallReceiveHandler(Receiver, nullptr, &log), noErr);
  EXPECT_EQ(InstallTrackingHandler(Tracker, nullptr, &log), duplicateHandlerErr);
  DragRef drag = nullptr;
  ASSERT_EQ(NewDrag(&drag), noErr);
  ASSERT_EQ(AddDragItemFlavor(drag, 0, 'THIS', "task", 4, flavorSenderOnly), noErr);
  const UInt8 accepts = 1;
  ASSERT_EQ(AddDragItemFlavor(drag, 0, 'ACPT', &accepts, 1, flavorSenderOnly | flavorNotSaved), noErr);
  // The same type on the same item is refused even though the flags differ.
  EXPECT_EQ(AddDragItemFlavor(drag, 0, 'ACPT', &accepts, 1, 0), duplicateFlavorErr);

  tbtest::SetMouse(150, 150);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(200, 150);
  tbtest::ScriptMoveMouse(450, 150);
  tbtest::ScriptMoveMouse(460, 160);
  tbtest::ScriptMouseUp();
  EventRecord down{};
  down.what = mouseDown;
  down.where = Point{150, 150};
  RgnHandle outline = NewRgn();
  const Rect r{140, 140, 160, 160};
  RectRgn(outline, &r);
  EXPECT_EQ(TrackDrag(drag, &down, outline), noErr);
  // Each window gets two "in window" lines, matching the positions 150 and 200 across in A, then
  // 450 and 460 in B.
  const std::vector<std::string> expected = {
      "enter handler A", "enter window A", "in window A", "in window A", "leave window A", "enter window B",
      "in window B",     "in window B",    "leave window B", "leave handler B", "receive B"};
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(log.thisFlags, flavorSenderOnly);
  EXPECT_EQ(log.acceptFlags, flavorSenderOnly | flavorNotSaved);
  EXPECT_EQ(log.thisData, "task");
  DragAttributes attributes = 0;
  GetDragAttributes(drag, &attributes);
  EXPECT_TRUE(attributes & kDragHasLeftSenderWindow);
  DisposeRgn(outline);
  DisposeDrag(drag);
}

TEST_F(DragTest, RefusedDropAndPromisedFlavour) {
  Log log;
  log.a = a;
  log.b = b;
  InstallReceiveHandler([](WindowRef, void*, DragRef) -> OSErr { return dragNotAcceptedErr; }, b, &log);
  DragRef drag = nullptr;
  NewDrag(&drag);
  // Null data makes this a promise: the send proc below supplies the four bytes once something
  // asks for them.
  AddDragItemFlavor(drag, 7, 'TEXT', nullptr, 0, 0);
  SetDragSendProc(
      drag,
      [](FlavorType type, void*, DragItemRef item, DragRef d) -> OSErr {
        return SetDragItemFlavorData(d, item, type, "kept", 4, 0);
      },
      nullptr);
  Size n = 0;
  EXPECT_EQ(GetFlavorDataSize(drag, 7, 'TEXT', &n), noErr);
  EXPECT_EQ(n, 4);
  // Item 8 was never added, so the error names the item; item 7 exists but lacks 'PICT', so the
  // next one names the flavour.
  EXPECT_EQ(GetFlavorDataSize(drag, 8, 'TEXT', &n), badDragItemErr);
  EXPECT_EQ(GetFlavorDataSize(drag, 7, 'PICT', &n), badDragFlavorErr);
  tbtest::SetMouse(150, 150);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(450, 150);
  tbtest::ScriptMouseUp();
  EventRecord down{};
  down.what = mouseDown;
  down.where = Point{150, 150};
  EXPECT_EQ(TrackDrag(drag, &down, nullptr), dragNotAcceptedErr);
  // Dropped on the desktop: nobody to receive it.
  tbtest::SetButton(true);
  // The point (900, 700) lies right of and below both windows, so the refusing handler on b is not
  // involved and the result differs.
  tbtest::ScriptMoveMouse(900, 700);
  tbtest::ScriptMouseUp();
  EXPECT_EQ(TrackDrag(drag, &down, nullptr), userCanceledErr);
  DisposeDrag(drag);
}

}  // namespace
