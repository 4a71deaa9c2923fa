// A mouse position made a document position without a position of the
// caller's: the mouse counts where it is at the call, not where it was at
// the host's event, whatever port is current when the module asks.
//
// The document window is the host's own; where its content lies on the
// screen is read from the window manager.  At 100 % with the rulers shown, a
// pixel of the window's content is a point of the spread (the page at the
// spread's origin), so the expected positions follow from the content's
// origin; a position given by the caller for the same screen pixel must give
// the same answer.

#include <gtest/gtest.h>

#include <cstring>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZSetup.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing_events.h"

namespace {

// The host's event record as the platform lays it out.
struct EventView {
  UInt16 what;
  UInt32 message;
  UInt32 when;
  Point where;
  UInt16 modifiers;
};

Point EventWhere() {
  EventView e;
  std::memcpy(&e, _myevent, sizeof e);
  return e.where;
}

void SetEventWhere(Point p) {
  EventView e;
  std::memcpy(&e, _myevent, sizeof e);
  e.where = p;
  std::memcpy(_myevent, &e, sizeof e);
}

TEST(MouseDocumentPosition, WithoutAPositionTheMouseWhereItIsNowCounts) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  hostapp::Document d = testdocs::Blank();
  const SInt16 doc = live.Add(d);
  ASSERT_TRUE(live.Doc().view.rulers);
  ASSERT_EQ(live.Doc().view.scale, 1.0);
  WindowRef window = static_cast<WindowRef>(live.host.DocumentWindow(doc));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(qzutil::GetCurrentDocumentWindowPtr(), window);
  Rect content{0, 0, 0, 0};
  ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &content), noErr);
  // Screen pixels of the window's content (v, h).
  auto screen = [&](SInt16 v, SInt16 h) { return Point{SInt16(content.top + v), SInt16(content.left + h)}; };

  void* saved = _myevent;
  ASSERT_EQ(QZCall<qzslot::application2_event>(&_myevent), 0);
  // The host's event happened over the content's pixel (30, 50) ...
  SetEventWhere(screen(30, 50));
  // ... and the mouse has moved on since, to (60, 120).
  const Point mouse = screen(60, 120);
  tbtest::SetMouse(mouse.h, mouse.v);
  // Another window's port is current, its origin elsewhere on the screen.
  const Rect otherBounds{300, 40, 360, 140};
  WindowRef other = NewCWindow(nullptr, &otherBounds, nullptr, false, 0, kFirstWindowOfClass, false, 0);
  ASSERT_NE(other, nullptr);
  GrafPtr before = nullptr;
  GetPort(&before);
  SetPortWindowPort(other);

  fixedpoint now{-1, -1};
  EXPECT_EQ(qzutil::mousept2docpt(nullptr, &now, nullptr, false), 1);
  EXPECT_EQ(now.v, 60 * 65536);
  EXPECT_EQ(now.h, 120 * 65536);
  GrafPtr after = nullptr;
  GetPort(&after);
  EXPECT_EQ(after, GetWindowPort(other));
  EXPECT_EQ(EventWhere().v, screen(30, 50).v);  // the host's event as it was
  EXPECT_EQ(EventWhere().h, screen(30, 50).h);

  // The caller's position of the same screen pixel gives the same answer.
  Point given = mouse;
  fixedpoint same{-1, -1};
  EXPECT_EQ(qzutil::mousept2docpt(&given, &same, nullptr, false), 1);
  EXPECT_EQ(same.v, now.v);
  EXPECT_EQ(same.h, now.h);

  // Over the rulers the mouse is outside the document area: nothing.
  const Point ruler = screen(5, 5);
  tbtest::SetMouse(ruler.h, ruler.v);
  fixedpoint untouched{123, 456};
  EXPECT_EQ(qzutil::mousept2docpt(nullptr, &untouched, nullptr, false), 0);
  EXPECT_EQ(untouched.v, 123);
  EXPECT_EQ(untouched.h, 456);

  SetPort(before);
  DisposeWindow(other);
  _myevent = saved;
}

}  // namespace
