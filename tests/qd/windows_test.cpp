// The headless window server: the front-to-back window list, window ports
// with pixels of their own, the update region with BeginUpdate/EndUpdate,
// and the screen composed from the visible windows, judged through netpbm.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace windows_test {

namespace fs = std::filesystem;

namespace {

Rect Box(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) { return Rect{top, left, bottom, right}; }

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string Show(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ")";
}

// The window list, front to back.
std::vector<WindowRef> List() {
  std::vector<WindowRef> out;
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) out.push_back(w);
  return out;
}

// A region made of rectangles given in (left, top, right, bottom) order.
struct Rgn {
  RgnHandle h = NewRgn();
  Rgn() = default;
  explicit Rgn(std::initializer_list<Rect> rects) {
    RgnHandle one = NewRgn();
    for (const Rect& r : rects) {
      RectRgn(one, &r);
      UnionRgn(h, one, h);
    }
    DisposeRgn(one);
  }
  ~Rgn() { DisposeRgn(h); }
  Rgn(const Rgn&) = delete;
  Rgn& operator=(const Rgn&) = delete;
};

Rect UpdateBounds(WindowRef w) {
  Rgn u;
  EXPECT_EQ(GetWindowRegion(w, kWindowUpdateRgn, u.h), noErr);
  Rect b;
  GetRegionBounds(u.h, &b);
  return b;
}

bool UpdateIs(WindowRef w, std::initializer_list<Rect> globalRects) {
  Rgn u, expected(globalRects);
  EXPECT_EQ(GetWindowRegion(w, kWindowUpdateRgn, u.h), noErr);
  return EqualRgn(u.h, expected.h);
}

// The RGB value of a window pixel at local (h, v), read from its memory.
UInt32 WindowPixel(WindowRef w, SInt16 h, SInt16 v) {
  PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
  const Rect& b = (*pm)->bounds;
  const UInt8* p = reinterpret_cast<const UInt8*>((*pm)->baseAddr) +
                   size_t(v - b.top) * size_t(GetPixRowBytes(pm)) + size_t(h - b.left) * 4;
  return (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

constexpr UInt32 kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

void Paint(WindowRef w, const Rect& localRect, const RGBColor& c) {
  CGrafPtr saved;
  GDHandle device;
  GetGWorld(&saved, &device);
  SetPortWindowPort(w);
  RGBForeColor(&c);
  PaintRect(&localRect);
  SetGWorld(saved, device);
}

struct Ppm {
  int width = 0, height = 0;
  std::vector<UInt32> px;
  UInt32 At(int h, int v) const { return px[size_t(v) * size_t(width) + size_t(h)]; }
};

// Converts a PNG with netpbm's pngtopnm and reads the binary PPM it makes.
bool ReadPngThroughNetpbm(const fs::path& png, Ppm* img) {
  const fs::path ppm = png.string() + ".ppm";
  if (std::system(("pngtopnm " + png.string() + " > " + ppm.string()).c_str()) != 0) return false;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> img->width >> img->height >> maxval;
  in.get();
  if (!in || magic != "P6" || maxval != 255 || img->width <= 0 || img->height <= 0) return false;
  std::vector<unsigned char> bytes(size_t(img->width) * size_t(img->height) * 3);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
  img->px.resize(size_t(img->width) * size_t(img->height));
  for (size_t i = 0; i < img->px.size(); ++i)
    img->px[i] = (UInt32(bytes[3 * i]) << 16) | (UInt32(bytes[3 * i + 1]) << 8) | bytes[3 * i + 2];
  return true;
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
    ASSERT_EQ(GetWindowList(), nullptr) << "a window outlived its test";
    mDir = fs::temp_directory_path() / ("qd-windows-test-" + std::to_string(getpid()));
    fs::create_directories(mDir);
  }
  void TearDown() override {
    SetGWorld(mSavedPort, mSavedDevice);
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }

  WindowRef Make(WindowClass c, const Rect& content) {
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(c, kWindowNoAttributes, &content, &w), noErr);
    return w;
  }

  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  fs::path mDir;
};

// --- the window list ------------------------------------------------------------

TEST_F(WindowsTest, ListKeepsFloatingWindowsInFrontAndFollowsSelection) {
  WindowRef a = Make(kDocumentWindowClass, Box(10, 30, 110, 130));
  WindowRef b = Make(kDocumentWindowClass, Box(20, 40, 120, 140));
  WindowRef f = Make(kFloatingWindowClass, Box(300, 30, 400, 100));
  WindowRef c = Make(kDocumentWindowClass, Box(30, 50, 130, 150));
  ASSERT_TRUE(a && b && f && c);
  // New windows go in front of their layer; a document never passes a floater.
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, c, b, a}));

  // New windows are invisible: nothing is in front yet.
  EXPECT_EQ(FrontWindow(), nullptr);
  EXPECT_EQ(FrontNonFloatingWindow(), nullptr);
  ShowWindow(b);
  EXPECT_EQ(FrontWindow(), b);
  ShowWindow(f);
  EXPECT_EQ(FrontWindow(), f);
  EXPECT_EQ(FrontNonFloatingWindow(), b);

  SelectWindow(a);
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, a, c, b}));
  EXPECT_TRUE(IsWindowHilited(a));
  SelectWindow(b);
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, b, a, c}));
  EXPECT_TRUE(IsWindowHilited(b));
  EXPECT_FALSE(IsWindowHilited(a)) << "one document window is active at a time";

  BringToFront(c);
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, c, b, a}));
  SendBehind(c, nullptr);
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, b, a, c}));
  SendBehind(b, a);
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, a, b, c}));
  SendBehind(f, c);  // a floater stays in its layer
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, a, b, c}));

  HideWindow(f);
  EXPECT_FALSE(IsWindowVisible(f));
  EXPECT_EQ(FrontWindow(), b) << "a is not visible, b is the frontmost visible window";

  DisposeWindow(a);
  EXPECT_FALSE(IsValidWindowPtr(a));
  EXPECT_EQ(List(), (std::vector<WindowRef>{f, b, c}));
  EXPECT_EQ(GetNextWindow(c), nullptr);
}

TEST_F(WindowsTest, ClassicCreationPlacesWindowsAsAsked) {
  const Rect r = Box(50, 60, 150, 160);
  const unsigned char title[] = "\x05Hello";
  WindowRef back = NewCWindow(nullptr, &r, title, false, documentProc, nullptr, true, 7);
  WindowRef front = NewCWindow(nullptr, &r, title, false, zoomDocProc, kFirstWindowOfClass, false, 8);
  WindowRef middle = NewCWindow(nullptr, &r, title, true, noGrowDocProc, front, false, -1);
  WindowRef floater = NewCWindow(nullptr, &r, title, true, floatProc, nullptr, false, 0);
  WindowRef dialog = NewCWindow(nullptr, &r, title, false, movableDBoxProc, nullptr, false, 0);
  ASSERT_TRUE(back && front && middle && floater && dialog);
  // A movable modal dialog sits in the layer above the floating windows.
  EXPECT_EQ(List(), (std::vector<WindowRef>{dialog, floater, front, middle, back}));

  WindowClass c = 0;
  const std::pair<WindowRef, WindowClass> classes[] = {{back, kDocumentWindowClass},
                                                       {floater, kFloatingWindowClass},
                                                       {dialog, kMovableModalWindowClass}};
  for (const auto& [w, expected] : classes) {
    EXPECT_EQ(GetWindowClass(w, &c), noErr);
    EXPECT_EQ(c, expected);
  }
  WindowAttributes attributes = 0;
  EXPECT_EQ(GetWindowAttributes(back, &attributes), noErr);
  EXPECT_EQ(attributes, kWindowCloseBoxAttribute | kWindowResizableAttribute);
  EXPECT_EQ(GetWindowAttributes(middle, &attributes), noErr);
  EXPECT_EQ(attributes, kWindowNoAttributes);

  // The 32-bit reference constant comes back as it went in, sign and all.
  EXPECT_EQ(SInt32(intptr_t(GetWRefCon(back))), 7);
  EXPECT_EQ(SInt32(intptr_t(GetWRefCon(middle))), -1);
  int object = 0;
  SetWRefCon(middle, &object);
  EXPECT_EQ(GetWRefCon(middle), &object);

  Str255 got;
  GetWTitle(back, got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got + 1), got[0]), "Hello");
  unsigned char longest[256];
  longest[0] = 255;
  for (int i = 1; i <= 255; ++i) longest[i] = UInt8('a' + i % 26);
  SetWTitle(back, longest);
  GetWTitle(back, got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got + 1), got[0]),
            std::string(reinterpret_cast<char*>(longest + 1), 255));
  // A visible classic window starts with all of its content to draw.
  EXPECT_TRUE(UpdateIs(middle, {r}));
  EXPECT_TRUE(UpdateIs(back, {}));
}

TEST_F(WindowsTest, RefusesWhatItCannotMake) {
  WindowRef w = reinterpret_cast<WindowRef>(1);
  const Rect good = Box(0, 0, 10, 10), empty = Box(5, 5, 5, 20), wide = Box(0, 0, 5000, 10);
  EXPECT_EQ(CreateNewWindow(99, 0, &good, &w), errUnrecognizedWindowClass);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &empty, &w), paramErr);
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wide, &w), paramErr);
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, nullptr, &w), paramErr);
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &good, nullptr), paramErr);
  EXPECT_EQ(NewCWindow(nullptr, &empty, nullptr, true, documentProc, nullptr, false, 0), nullptr);
  EXPECT_EQ(GetWindowList(), nullptr);

  // Out of memory part way: nothing is left behind (the leak checker sees it).
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    tbtest::Reset();
    tbtest::FailNthAllocation(n);
    WindowRef made = nullptr;
    const OSStatus err = CreateNewWindow(kDocumentWindowClass, 0, &good, &made);
    tbtest::Reset();
    if (err == noErr) {
      ASSERT_NE(made, nullptr);
      DisposeWindow(made);
    } else {
      EXPECT_EQ(err, memFullErr);
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(GetWindowList(), nullptr);
    }
  }

  // Calls on a window that is gone do nothing and say so.
  WindowRef gone = Make(kDocumentWindowClass, good);
  CGrafPtr gonePort = GetWindowPort(gone);
  DisposeWindow(gone);
  EXPECT_EQ(GetWindowFromPort(gonePort), nullptr);
  EXPECT_EQ(GetWindowPort(gone), nullptr);
  EXPECT_EQ(InvalWindowRect(gone, &good), errInvalidWindowPtr);
  Rect b;
  EXPECT_EQ(GetWindowBounds(gone, kWindowContentRgn, &b), errInvalidWindowPtr);
  DisposeWindow(gone);  // a second disposal is harmless
}

// --- ports, bounds and regions ----------------------------------------------------

TEST_F(WindowsTest, WindowPortsAreColourPortsOfTheirContent) {
  WindowRef w = Make(kDocumentWindowClass, Box(100, 50, 180, 110));
  ASSERT_NE(w, nullptr);
  CGrafPtr port = GetWindowPort(w);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->portKind, kQDPortKindWindow);
  EXPECT_EQ(GetWindowFromPort(port), w);
  GWorldPtr world = nullptr;
  const Rect small = Box(0, 0, 4, 4);
  ASSERT_EQ(NewGWorld(&world, 32, &small, nullptr, nullptr, 0), noErr);
  EXPECT_EQ(GetWindowFromPort(world), nullptr);
  DisposeGWorld(world);

  Rect r;
  GetWindowPortBounds(w, &r);
  EXPECT_TRUE(SameRect(r, Box(0, 0, 80, 60))) << Show(r);
  EXPECT_EQ(GetPixDepth(GetPortPixMap(port)), 32);

  // Local (0, 0) of the port is the content's top-left corner on the screen.
  SetPortWindowPort(w);
  Point p{0, 0};
  LocalToGlobal(&p);
  EXPECT_EQ(p.h, 100);
  EXPECT_EQ(p.v, 50);
  SetGWorld(mSavedPort, mSavedDevice);

  // A document window's frame: one pixel around, a 22-pixel title bar on top.
  EXPECT_EQ(GetWindowBounds(w, kWindowStructureRgn, &r), noErr);
  EXPECT_TRUE(SameRect(r, Box(99, 28, 181, 111))) << Show(r);
  Rgn title;
  EXPECT_EQ(GetWindowRegion(w, kWindowTitleBarRgn, title.h), noErr);
  GetRegionBounds(title.h, &r);
  EXPECT_TRUE(SameRect(r, Box(99, 28, 181, 49))) << Show(r);
  EXPECT_EQ(GetWindowBounds(w, kWindowUpdateRgn, &r), errWindowRegionCodeInvalid);
  EXPECT_EQ(GetWindowRegion(w, kWindowCloseBoxRgn, title.h), errWindowRegionCodeInvalid);

  // Setting the structure puts the content inside the frame.
  const Rect s = Box(200, 200, 302, 323);
  EXPECT_EQ(SetWindowBounds(w, kWindowStructureRgn, &s), noErr);
  EXPECT_EQ(GetWindowBounds(w, kWindowContentRgn, &r), noErr);
  EXPECT_TRUE(SameRect(r, Box(201, 222, 301, 322))) << Show(r);
  GetWindowPortBounds(w, &r);
  EXPECT_TRUE(SameRect(r, Box(0, 0, 100, 100))) << Show(r);
  const Rect tooSmall = Box(0, 0, 2, 10);
  EXPECT_EQ(SetWindowBounds(w, kWindowStructureRgn, &tooSmall), paramErr);
}

// --- the update region ------------------------------------------------------------

TEST_F(WindowsTest, UpdateRegionIsKeptOnTheScreenAndClippedToTheContent) {
  WindowRef w = Make(kDocumentWindowClass, Box(100, 50, 180, 110));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(UpdateIs(w, {}));
  const Rect a = Box(10, 10, 30, 20);
  EXPECT_EQ(InvalWindowRect(w, &a), noErr);
  EXPECT_TRUE(UpdateIs(w, {Box(110, 60, 130, 70)})) << Show(UpdateBounds(w));
  // A rectangle partly outside the content adds only its inside part.
  const Rect over = Box(70, -5, 200, 5);
  EXPECT_EQ(InvalWindowRect(w, &over), noErr);
  EXPECT_TRUE(UpdateIs(w, {Box(110, 60, 130, 70), Box(170, 50, 180, 55)}));
  const Rect cut = Box(20, 0, 80, 60);
  EXPECT_EQ(ValidWindowRect(w, &cut), noErr);
  EXPECT_TRUE(UpdateIs(w, {Box(110, 60, 120, 70)}));
  {
    Rgn two({Box(0, 0, 5, 5), Box(40, 40, 50, 50)});
    EXPECT_EQ(InvalWindowRgn(w, two.h), noErr);
    EXPECT_TRUE(UpdateIs(w, {Box(110, 60, 120, 70), Box(100, 50, 105, 55), Box(140, 90, 150, 100)}));
    EXPECT_EQ(ValidWindowRgn(w, two.h), noErr);
    EXPECT_TRUE(UpdateIs(w, {Box(110, 60, 120, 70)}));
  }
  EXPECT_EQ(InvalWindowRgn(w, nullptr), paramErr);
  EXPECT_EQ(ValidWindowRect(w, nullptr), paramErr);

  // The update region travels with the window.
  MoveWindow(w, 300, 200, false);
  EXPECT_TRUE(UpdateIs(w, {Box(310, 210, 320, 220)}));
  // Local coordinates follow the port's origin.
  SetPortWindowPort(w);
  SetOrigin(100, 100);
  const Rect moved = Box(100, 100, 102, 102);
  EXPECT_EQ(InvalWindowRect(w, &moved), noErr);
  EXPECT_TRUE(UpdateIs(w, {Box(310, 210, 320, 220), Box(300, 200, 302, 202)}));
  SetOrigin(0, 0);

  // Showing a hidden window asks for all of it.
  ShowWindow(w);
  EXPECT_TRUE(UpdateIs(w, {Box(300, 200, 380, 260)}));
}

TEST_F(WindowsTest, BeginUpdateLimitsDrawingToTheUpdateRegion) {
  WindowRef w = Make(kDocumentWindowClass, Box(100, 50, 140, 80));
  ASSERT_NE(w, nullptr);
  const Rect a = Box(5, 5, 15, 10), b = Box(20, 15, 25, 25);
  InvalWindowRect(w, &a);
  InvalWindowRect(w, &b);
  Rect all;
  GetWindowPortBounds(w, &all);

  BeginUpdate(w);
  EXPECT_TRUE(UpdateIs(w, {})) << "BeginUpdate takes the update region";
  Paint(w, all, RGBColor{0xFFFF, 0, 0});
  EndUpdate(w);
  for (SInt16 v = 0; v < 30; ++v)
    for (SInt16 h = 0; h < 40; ++h) {
      Point pt{v, h};
      const bool inside = PtInRect(pt, &a) || PtInRect(pt, &b);
      ASSERT_EQ(WindowPixel(w, h, v), inside ? kRed : kWhite) << h << "," << v;
    }

  // After EndUpdate the whole port draws again.
  Paint(w, all, RGBColor{0, 0, 0xFFFF});
  EXPECT_EQ(WindowPixel(w, 0, 0), kBlue);
  EXPECT_EQ(WindowPixel(w, 39, 29), kBlue);

  // An empty update draws nothing; an origin moved inside the update does
  // not leave the visible region behind.
  BeginUpdate(w);
  SetPortWindowPort(w);
  SetOrigin(-10, -10);
  Paint(w, Box(-10, -10, 30, 20), RGBColor{0, 0xFFFF, 0});
  EndUpdate(w);
  EXPECT_EQ(WindowPixel(w, -10, -10), kBlue);
  Paint(w, Box(-10, -10, 30, 20), RGBColor{0, 0xFFFF, 0});
  EXPECT_EQ(WindowPixel(w, -10, -10), kGreen);
  EXPECT_EQ(WindowPixel(w, 29, 19), kGreen);
  SetOrigin(0, 0);
}

TEST_F(WindowsTest, SizeWindowKeepsTheTopLeftPixels) {
  WindowRef w = Make(kDocumentWindowClass, Box(100, 50, 120, 60));
  ASSERT_NE(w, nullptr);
  Paint(w, Box(0, 0, 20, 10), RGBColor{0xFFFF, 0, 0});
  const Rect corner = Box(15, 5, 20, 10);
  InvalWindowRect(w, &corner);

  SizeWindow(w, 30, 8, true);
  Rect r;
  GetWindowBounds(w, kWindowContentRgn, &r);
  EXPECT_TRUE(SameRect(r, Box(100, 50, 130, 58))) << Show(r);
  GetWindowPortBounds(w, &r);
  EXPECT_TRUE(SameRect(r, Box(0, 0, 30, 8))) << Show(r);
  EXPECT_EQ(WindowPixel(w, 19, 7), kRed);
  EXPECT_EQ(WindowPixel(w, 20, 0), kWhite);
  EXPECT_EQ(WindowPixel(w, 29, 7), kWhite);
  // The cut-off part of the old update is gone; the new strip is to draw.
  EXPECT_TRUE(UpdateIs(w, {Box(115, 55, 120, 58), Box(120, 50, 130, 58)})) << Show(UpdateBounds(w));

  SizeWindow(w, 10, 4, false);
  EXPECT_TRUE(UpdateIs(w, {}));
  SizeWindow(w, 20, 10, false);
  EXPECT_TRUE(UpdateIs(w, {})) << "without fUpdate nothing is added";
  EXPECT_EQ(WindowPixel(w, 9, 3), kRed);
  EXPECT_EQ(WindowPixel(w, 10, 3), kWhite);
  EXPECT_EQ(WindowPixel(w, 9, 4), kWhite);
  SizeWindow(w, 0, 10, true);  // refused
  GetWindowPortBounds(w, &r);
  EXPECT_TRUE(SameRect(r, Box(0, 0, 20, 10))) << Show(r);

  // Drawing after the resize reaches the new pixels.
  Paint(w, Box(0, 0, 20, 10), RGBColor{0, 0, 0xFFFF});
  EXPECT_EQ(WindowPixel(w, 19, 9), kBlue);
}

// --- drawing and the screen ---------------------------------------------------------

TEST_F(WindowsTest, DrawingLandsInTheWindowsOwnPixels) {
  WindowRef w = Make(kPlainWindowClass, Box(10, 10, 30, 30));
  ASSERT_NE(w, nullptr);
  PixMapHandle screen = GetGDevicePixMap(GetMainDevice());
  const UInt32 before = *reinterpret_cast<UInt32*>((*screen)->baseAddr + 15 * GetPixRowBytes(screen) + 15 * 4);
  SetPortWindowPort(w);
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  const Rect r = Box(2, 3, 8, 6);
  PaintRect(&r);
  RGBColor got;
  GetCPixel(2, 3, &got);
  EXPECT_EQ(got.red, 0xFFFF);
  EXPECT_EQ(got.green, 0);
  EXPECT_EQ(WindowPixel(w, 7, 5), kRed);
  EXPECT_EQ(WindowPixel(w, 8, 5), kWhite);
  EXPECT_EQ(WindowPixel(w, 7, 6), kWhite);
  // The screen changes only when it is composed.
  EXPECT_EQ(*reinterpret_cast<UInt32*>((*screen)->baseAddr + 15 * GetPixRowBytes(screen) + 15 * 4), before);

  const fs::path png = mDir / "window.png";
  ASSERT_EQ(WriteWindowPNG(w, png.c_str()), noErr);
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "netpbm's pngtopnm");
  Ppm img;
  ASSERT_TRUE(ReadPngThroughNetpbm(png, &img));
  ASSERT_EQ(img.width, 20);
  ASSERT_EQ(img.height, 20);
  for (int v = 0; v < 20; ++v)
    for (int h = 0; h < 20; ++h) ASSERT_EQ(img.At(h, v), WindowPixel(w, SInt16(h), SInt16(v))) << h << "," << v;
}

TEST_F(WindowsTest, ComposedScreenShowsVisibleWindowsBackToFront) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "netpbm's pngtopnm");
  ASSERT_EQ(GetPixDepth(GetGDevicePixMap(GetMainDevice())), 32);
  WindowRef a = Make(kDocumentWindowClass, Box(40, 60, 140, 160));
  WindowRef b = Make(kDocumentWindowClass, Box(100, 120, 200, 220));
  WindowRef hidden = Make(kPlainWindowClass, Box(300, 300, 340, 340));
  ASSERT_TRUE(a && b && hidden);
  Paint(a, Box(0, 0, 100, 100), RGBColor{0xFFFF, 0, 0});
  Paint(b, Box(0, 0, 100, 100), RGBColor{0, 0, 0xFFFF});
  Paint(b, Box(10, 20, 11, 21), RGBColor{0, 0xFFFF, 0});  // one marked pixel
  Paint(hidden, Box(0, 0, 40, 40), RGBColor{0, 0xFFFF, 0});
  ShowWindow(a);
  ShowWindow(b);  // b is in front of a

  const fs::path png = mDir / "screen.png";
  ASSERT_EQ(WriteScreenPNG(png.c_str()), noErr);
  Ppm img;
  ASSERT_TRUE(ReadPngThroughNetpbm(png, &img));
  Rect screenRect = (*GetMainDevice())->gdRect;
  ASSERT_EQ(img.width, screenRect.right - screenRect.left);
  ASSERT_EQ(img.height, screenRect.bottom - screenRect.top);
  const UInt32 desktop = img.At(5, 300);  // below the menu bar, left of every window
  EXPECT_NE(desktop, kRed);
  EXPECT_NE(desktop, kBlue);
  EXPECT_EQ(img.At(40, 60), kRed);       // a's corner
  EXPECT_EQ(img.At(98, 159), kRed);      // a, just left of b's frame
  EXPECT_EQ(img.At(139, 119), 0x444444u); // b's frame line under its title bar covers a
  EXPECT_EQ(img.At(120, 140), kBlue);    // the overlap shows b
  EXPECT_EQ(img.At(110, 140), kGreen);   // b's marked pixel at its place
  EXPECT_EQ(img.At(199, 219), kBlue);
  EXPECT_EQ(img.At(320, 320), desktop) << "hidden windows are not shown";
  EXPECT_EQ(img.At(39, 100), 0x444444u);  // a's frame
  EXPECT_NE(img.At(45, 45), desktop);     // a's title bar
  EXPECT_NE(img.At(45, 45), kRed);

  // Bringing a to the front and moving b changes the picture accordingly.
  SelectWindow(a);
  MoveWindow(b, 500, 400, false);
  ASSERT_EQ(WriteScreenPNG(png.c_str()), noErr);
  ASSERT_TRUE(ReadPngThroughNetpbm(png, &img));
  EXPECT_EQ(img.At(120, 140), kRed);
  EXPECT_EQ(img.At(199, 219), desktop);
  EXPECT_EQ(img.At(510, 420), kGreen);
  EXPECT_EQ(img.At(599, 499), kBlue);
  HideWindow(a);
  ASSERT_EQ(WriteScreenPNG(png.c_str()), noErr);
  ASSERT_TRUE(ReadPngThroughNetpbm(png, &img));
  EXPECT_EQ(img.At(120, 140), desktop);
  EXPECT_EQ(WriteScreenPNG(nullptr), paramErr);
}

}  // namespace

}  // namespace windows_test
