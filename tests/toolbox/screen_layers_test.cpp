// The composed screen follows the window list: where windows of different
// layers overlap, the screen shows the content of the one in front (help
// tags, then modal dialogs, then floating windows, then documents), and a
// click there finds that same window, whatever order the windows were made,
// selected or brought forward in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/MacWindows.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

struct Placed {
  WindowClass windowClass;
  Rect content;  // global
  RGBColor colour;
  WindowRef window = nullptr;
};

Rect Box(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) { return Rect{top, left, bottom, right}; }

bool Inside(const Rect& r, SInt16 h, SInt16 v) { return h >= r.left && h < r.right && v >= r.top && v < r.bottom; }

// Whether (h, v) lies outside `r` but within `margin` of it: on a frame or
// title bar perhaps, which this test does not judge.
bool NearOutside(const Rect& r, SInt16 h, SInt16 v, SInt16 margin) {
  if (Inside(r, h, v)) return false;
  return h >= r.left - margin && h < r.right + margin && v >= r.top - margin && v < r.bottom + margin;
}

class ScreenLayers : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    for (Placed& p : windows)
      if (p.window) DisposeWindow(p.window);
    tbtest::Reset();
  }
  std::vector<Placed> windows;
};

// The screen's pixel at (h, v) as 8-bit red, green and blue.
void ScreenPixel(SInt16 h, SInt16 v, UInt8 rgb[3]) {
  PixMapHandle pm = GetGDevicePixMap(GetMainDevice());
  const PixMap& m = **pm;
  const SInt32 rowBytes = m.rowBytes & 0x3FFF;
  const UInt8* p = reinterpret_cast<const UInt8*>(m.baseAddr) + size_t(v - m.bounds.top) * size_t(rowBytes) +
                   size_t(h - m.bounds.left) * 4;
  // 32-bit pixels hold X, R, G, B in memory.
  rgb[0] = p[1];
  rgb[1] = p[2];
  rgb[2] = p[3];
}

TEST_F(ScreenLayers, TheScreenShowsAndAClickFindsTheWindowInFront) {
  // Front to back by their layers; made back to front of that order would
  // prove nothing, so they are made front first.
  windows = {
      {kHelpWindowClass, Box(560, 300, 700, 340), RGBColor{0x1111, 0xEEEE, 0x1111}},
      {kMovableModalWindowClass, Box(300, 250, 650, 550), RGBColor{0xEEEE, 0x1111, 0x1111}},
      {kFloatingWindowClass, Box(450, 150, 750, 450), RGBColor{0x1111, 0x1111, 0xEEEE}},
      {kDocumentWindowClass, Box(100, 100, 600, 500), RGBColor{0xEEEE, 0xEEEE, 0x1111}},
  };
  for (Placed& p : windows) {
    ASSERT_EQ(CreateNewWindow(p.windowClass, kWindowNoAttributes, &p.content, &p.window), noErr);
    ShowWindow(p.window);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(p.window);
    Rect all;
    GetPortBounds(GetWindowPort(p.window), &all);
    RGBForeColor(&p.colour);
    PaintRect(&all);
    SetPort(saved);
  }
  // Asking to bring the document and the palette forward changes nothing
  // across layers.
  SelectWindow(windows[3].window);
  BringToFront(windows[2].window);
  BringToFront(windows[3].window);

  ComposeScreen();
  const Rect screen = (**GetMainDevice()).gdRect;
  SInt32 judged = 0, overlapped = 0, wrongPixels = 0, wrongHits = 0;
  std::string first;
  for (SInt16 v = 40; v < screen.bottom; v = SInt16(v + 7)) {
    for (SInt16 h = 0; h < screen.right; h = SInt16(h + 7)) {
      bool skip = false;
      for (const Placed& p : windows) skip = skip || NearOutside(p.content, h, v, 25);
      if (skip) continue;
      const Placed* front = nullptr;
      SInt32 under = 0;
      for (const Placed& p : windows)
        if (Inside(p.content, h, v)) {
          if (front == nullptr) front = &p;
          ++under;
        }
      overlapped += under > 1;
      ++judged;
      UInt8 rgb[3];
      ScreenPixel(h, v, rgb);
      WindowRef hit = nullptr;
      const WindowPartCode part = FindWindow(Point{v, h}, &hit);
      auto note = [&](const char* what) {
        if (first.empty()) first = std::string(what) + " at " + std::to_string(h) + ", " + std::to_string(v);
      };
      if (front == nullptr) {
        if (part != inDesk || hit != nullptr) {
          ++wrongHits;
          note("a window found on the desktop");
        }
        continue;
      }
      const RGBColor& c = front->colour;
      if (rgb[0] != c.red >> 8 || rgb[1] != c.green >> 8 || rgb[2] != c.blue >> 8) {
        ++wrongPixels;
        note("another window's pixel");
      }
      if (part != inContent || hit != front->window) {
        ++wrongHits;
        note("another window found");
      }
    }
  }
  EXPECT_EQ(wrongPixels, 0) << "points whose screen pixel is not the front window's; first: " << first;
  EXPECT_EQ(wrongHits, 0) << "points where a click does not find the front window; first: " << first;
  EXPECT_GT(judged, 1000);
  EXPECT_GT(overlapped, 500) << "points where two or more windows overlap";
}

}  // namespace
