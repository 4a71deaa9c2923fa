// Saved window placement: the 22-byte 'wloc' record, placing a window that
// was never placed, and bringing back one saved off every screen.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/WindowPlacement.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace {

// Gives each test a freshly reset toolbox and an open in-memory database, so records saved by one
// test are not there for the next. Windows come from MakeWindow and need no disposal in the tests,
// since TearDown sweeps the whole window list.
class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    database.Open(CDatabase::kReadWrite);
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
  }
  WindowRef MakeWindow(const Rect& content) {
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &content, &w), noErr);
    ShowWindow(w);
    return w;
  }
  static std::string Hex(const LHandleStream& s) {
    Handle h = s.GetSysHandle();
    std::string out;
    char buf[4];
    for (SInt32 i = 0; i < GetHandleSize(h); ++i) {
      // The cast to UInt8 keeps a byte such as 0xFF from being sign-extended and printed as eight
      // digits. Each byte gives two characters, so byte n starts at character 2n.
      snprintf(buf, sizeof buf, "%02X", UInt8((*h)[i]));
      out += buf;
    }
    return out;
  }
  CMemoryDatabase database;
};

TEST_F(WindowPlacementTest, RecordBytes) {
  // A visible window at (40, 60), 200 x 80.
  WDialogRef ref(MakeWindow(Rect{60, 40, 140, 240}));
  wlocObj placement(ref, 20000);
  placement.SetWindowVisibleState(true);
  // The object was given no origin or size, so the 60, 40, 80 and 200 in the bytes below come from
  // the window itself.
  placement.SaveWindowPosition(database);
  LHandleStream big(LStream::kBigEndian);
  placement.write(big);
  // 4 version bytes, two single bytes and eight 16-bit words make 22. Vertical comes before
  // horizontal: 003C is 60 and 0028 is 40, then at the end 0050 is the height 80 and 00C8 the
  // width 200.
  EXPECT_EQ(Hex(big), "00000001" "01" "00" "003C" "0028" "0064" "0064" "0064" "0064" "0050" "00C8");
  EXPECT_TRUE(database.Exists(TSysType(UInt32('wloc')), 20000));
  // Any version is read; coordinates beyond 16 bits are kept to 16.
  big.SetMarker(0, LStream::kFromStart);
  big << SInt32(7);
  // Writing the 7 left the marker after the version, so without this rewind the read would start
  // four bytes into the record.
  big.SetMarker(0, LStream::kFromStart);
  wlocObj other(30000);
  other.read(big);
  SInt32 h = 0, v = 0;
  other.GetCurrentWindowOrigin(h, v);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(v, 60);
  EXPECT_TRUE(other.IsWindowVisible());
  other.SetCurrentWindowOrigin(70000, -1);
  LHandleStream wide(LStream::kBigEndian);
  other.write(wide);
  // Twelve characters skip the version and the two single bytes; the next eight are the origin's
  // two words.
  EXPECT_EQ(Hex(wide).substr(12, 8), "FFFF" "1170");  // y -1, x 70000 - 65536
}

TEST_F(WindowPlacementTest, FirstUsePlacesByTheFractions) {
  WindowRef w = MakeWindow(Rect{5, 5, 85, 205});
  WDialogRef ref(w);
  wlocObj placement(ref, 20001);
  // Nothing is stored under 20001 yet, so this takes the first-use path and ignores the window's
  // own (5, 5).
  placement.RestoreWindowPosition(database);
  // The main screen below the menu bar twice over: (46, 0, 768, 1024);
  // half of 824 is 412, a quarter of 642 is 160.5, rounded up.
  Rect r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 412);
  EXPECT_EQ(r.top, 46 + 161);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 80);
  SInt32 h = 0, v = 0;
  placement.GetCurrentWindowOrigin(h, v);
  EXPECT_EQ(h, 412);
  EXPECT_EQ(v, 207);
  EXPECT_TRUE(placement.IsWindowPreferedOrigin());
  EXPECT_TRUE(placement.IsWindowPreferedSize());
  // Moved by the user and closed: the record holds the new place.
  MoveWindow(w, 300, 200, false);
  placement.SaveWindowPosition(database);
  wlocObj again(ref, 20001);
  // The window is moved away first, so that 300 and 200 can only come from the record.
  MoveWindow(w, 10, 400, false);
  again.RestoreWindowPosition(database);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);
}

TEST_F(WindowPlacementTest, OffScreenRecordComesBack) {
  WindowRef w = MakeWindow(Rect{100, 100, 180, 300});
  WDialogRef ref(w);
  wlocObj placement(ref, 20002);
  placement.SetCurrentWindowOrigin(3000, 500);
  placement.SetCurrentWindowSize(200, 80);
  // Stored directly, because SaveWindowPosition would replace the off-screen origin with the
  // window's real one.
  database.PutData(TSysType(UInt32('wloc')), 20002, placement);
  wlocObj restored(ref, 20002);
  restored.RestoreWindowPosition(database);
  EXPECT_TRUE(IsWindowOnDesktop(w));
  SInt32 h = 0, v = 0;
  restored.GetCurrentWindowOrigin(h, v);
  Rect r;
  GetWindowRect(w, &r);
  EXPECT_EQ(h, r.left);
  EXPECT_EQ(v, r.top);
  EXPECT_LT(h, 1024);
  // A window touching no screen would answer 32767 here, so 32 also shows that it lies on the main
  // screen.
  EXPECT_EQ(GetMinWindowDepth(w), 32);
}

TEST_F(WindowPlacementTest, ZoomAndTheMissingWindow) {
  WindowRef w = MakeWindow(Rect{100, 100, 180, 300});
  WDialogRef ref(w);
  wlocObj placement(ref, 1);
  placement.SetCurrentWindowOrigin(100, 100);
  placement.SetCurrentWindowSize(200, 80);
  placement.SetPreferedWindowOrigin(50, 60);
  placement.SetPreferedWindowSize(300, 250);
  placement.Zoom();
  EXPECT_TRUE(placement.IsWindowZoomed());
  Rect r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right - r.left, 300);
  // Zoom toggles: the first call must leave the current origin and size alone for this one to
  // return to them.
  placement.Zoom();
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 80);
  EXPECT_FALSE(placement.IsWindowZoomed());
  placement.Size(150, 90);
  SInt32 width = 0, height = 0;
  placement.GetWindowSize(width, height);
  EXPECT_EQ(width, 150);
  EXPECT_EQ(height, 90);

  wlocObj none(2);
  EXPECT_THROW(none.Show(), CException);
  EXPECT_THROW(none.RestoreWindowPosition(database), CException);
  CRect frame(1, 2, 3, 4);
  EXPECT_THROW(none.GetWindowFrameSize(frame), CException);
  // The rectangle went in with non-zero sides, so the call clears it before it throws.
  EXPECT_EQ(frame.right, 0);
}

}  // namespace
