// Pictures found faulty by fuzzing: a region the scan of a picture must
// refuse as drawing does, and GetPictInfo leaving nothing behind when it
// runs out of memory.

#include <gtest/gtest.h>

#include <vector>

#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

using Bytes = std::vector<UInt8>;

// Appends picture data in big-endian order; each call returns the builder, so a run of opcodes and
// operands can be chained in the order they are stored.
struct Builder {
  Bytes b;
  Builder& U8(UInt8 v) {
    b.push_back(v);
    return *this;
  }
  Builder& U16(UInt16 v) { return U8(UInt8(v >> 8)).U8(UInt8(v)); }
  Builder& U32(UInt32 v) { return U16(UInt16(v >> 16)).U16(UInt16(v)); }
  // Stored as top, left, bottom, right, the field order of a Rect; the casts keep negative
  // coordinates as their two's complement words.
  Builder& Rct(const Rect& r) {
    return U16(UInt16(r.top)).U16(UInt16(r.left)).U16(UInt16(r.bottom)).U16(UInt16(r.right));
  }
};

// Copies the bytes into a new handle, which the caller releases with KillPicture.
PicHandle ToPic(const Bytes& bytes) {
  Handle h = nullptr;
  EXPECT_EQ(PtrToHand(bytes.data(), &h, SInt32(bytes.size())), noErr);
  return reinterpret_cast<PicHandle>(h);
}

class FuzzFixPicture : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// A version 2 picture whose only opcode sets a clip region with the given
// size word and bytes after the bounds.
PicHandle ClipPicture(const Rect& frame, UInt16 size, const Bytes& scan) {
  Builder p;
  // Picture size word and frame, version opcode and version 2, then the extended header opcode
  // with its 72 dpi resolutions as 16.16 fixed point (72 << 16 is 0x00480000).
  p.U16(0).Rct(frame).U16(0x0011).U16(0x02FF).U16(0x0C00).U16(0xFFFE).U16(0).U32(72 << 16).U32(72 << 16);
  p.Rct(frame).U32(0);
  // The size word is written as given, not derived from `scan`. It counts itself and the bounds, 2
  // + 8 = 10 bytes, so 10 means a plain rectangle and anything more claims scan data.
  p.U16(0x0001).U16(size).Rct(frame);
  for (UInt8 x : scan) p.U8(x);
  p.U16(0x00FF);
  return ToPic(p.b);
}

TEST_F(FuzzFixPicture, ScanRefusesTheRegionsThatDrawingRefuses) {
  const Rect frame{0, 0, 20, 30};
  GWorldPtr gw = nullptr;
  ASSERT_EQ(NewGWorld(&gw, 32, &frame, nullptr, nullptr, 0), noErr);
  SetGWorld(gw, nullptr);
  struct Case {
    const char* name;
    UInt16 size;
    Bytes scan;
    OSErr expected;
  };
  // Sizes match the bytes supplied: 10 + 4 = 14 and 10 + 3 = 13. The second case opens a scan line
  // at v = 5 with one coordinate, 2, and never reaches the 0x7FFF that ends a line or a region.
  const std::vector<Case> cases = {
      {"rectangular region", 10, {}, noErr},
      {"scan lines without an end", 14, {0x00, 0x05, 0x00, 0x02}, pictureDataErr},
      {"odd size with garbage", 13, {0x23, 0x00, 0x3A}, pictureDataErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicHandle pic = ClipPicture(frame, c.size, c.scan);
    DrawPicture(pic, &frame);
    EXPECT_EQ(QDError(), c.expected);
    // An empty destination only scans the picture; the answer is the same.
    const Rect empty{5, 5, 5, 5};
    DrawPicture(pic, &empty);
    EXPECT_EQ(QDError(), c.expected);
    PictInfo info;
    EXPECT_EQ(GetPictInfo(pic, &info, 0, 0, systemMethod, 0), c.expected);
    KillPicture(pic);
  }
  DisposeGWorld(gw);
}

TEST_F(FuzzFixPicture, GetPictInfoOutOfMemoryLeavesNoHandles) {
  const Rect frame{0, 0, 40, 60};
  GWorldPtr gw = nullptr;
  ASSERT_EQ(NewGWorld(&gw, 32, &frame, nullptr, nullptr, 0), noErr);
  SetGWorld(gw, nullptr);
  PicHandle pic = OpenPicture(&frame);
  // Records a comment, a colour and some text, so that each kind of information asked for below
  // has something to collect.
  PicComment(100, 0, nullptr);
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  const Rect box{2, 2, 10, 10};
  PaintRect(&box);
  TextFont(0);
  MoveTo(5, 20);
  const unsigned char text[] = {2, 'a', 'b'};
  DrawString(text);
  ClosePicture();
  ASSERT_NE(pic, nullptr);

  const SInt16 verb = returnColorTable | recordComments | recordFontInfo;
  bool succeeded = false;
  int failures = 0;
  // Fails the first allocation, then the second, and so on, until a call gets through. If the call
  // needed five, n = 1 to 5 would fail and n = 6 succeed; the bound of 40 stops a call that never
  // does.
  for (SInt32 n = 1; n <= 40 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    const SInt32 live = tbtest::LiveHandleCount();
    PictInfo info;
    tbtest::FailNthAllocation(n);
    const OSErr err = GetPictInfo(pic, &info, verb, 8, systemMethod, 0);
    // Disarms the failure, which is still pending when the call made fewer than n allocations.
    tbtest::FailNthAllocation(0);
    if (err == noErr) {
      succeeded = true;
      EXPECT_NE(info.theColorTable, nullptr);
      EXPECT_NE(info.commentHandle, nullptr);
      EXPECT_NE(info.fontHandle, nullptr);
      EXPECT_NE(info.fontNamesHandle, nullptr);
      EXPECT_GT(GetHandleSize(info.fontNamesHandle), 0);
      DisposeHandle(reinterpret_cast<Handle>(info.theColorTable));
      DisposeHandle(reinterpret_cast<Handle>(info.commentHandle));
      DisposeHandle(reinterpret_cast<Handle>(info.fontHandle));
      DisposeHandle(info.fontNamesHandle);
    } else {
      // Failures during the walk itself answer the walk's own error.
      if (err == memFullErr) ++failures;
      // `info` starts uninitialized, so these nulls must have been stored by the failed call.
      EXPECT_EQ(info.theColorTable, nullptr);
      EXPECT_EQ(info.commentHandle, nullptr);
      EXPECT_EQ(info.fontHandle, nullptr);
      EXPECT_EQ(info.fontNamesHandle, nullptr);
    }
    // Holds on both paths: after success the test has disposed of the four handles itself.
    EXPECT_EQ(tbtest::LiveHandleCount(), live);
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GE(failures, 4);  // colour table, comments, font specs, names and their growth
  KillPicture(pic);
  DisposeGWorld(gw);
}

}  // namespace
