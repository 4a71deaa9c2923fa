// The ink record of a multitone engine (count, ink descriptions, curve
// replacement, the mode and record checks) and the byte-curve mapping.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "LayerTestSupport.h"
#include "engine/Multitone.h"
#include "pixels/DuotoneInfo.h"

using enginetest::RecordingEngine;
using enginetest::ThrownText;

namespace {

// Two inks with distinct names and curves (curve bytes k + 10 i).
DuotoneInfo TwoInks() {
  DuotoneInfo d;
  d.SetInkCount(2);
  d.SetInk(0, Ink(0, 0, 0, 65535, kDisplayCMYKColorMode), "Black");
  d.SetInk(1, Ink(65535, 0, 32768, 0, kDisplayCMYKColorMode), "Teal 301");
  for (SInt32 i = 0; i < 2; ++i) {
    unsigned char curve[DuotoneInfo::kCurveBytes];
    // Ink 0 holds the bytes 0 to 27 and ink 1 the bytes 10 to 37, so a curve taken from the wrong
    // ink is noticed.
    for (int k = 0; k < DuotoneInfo::kCurveBytes; ++k) curve[k] = static_cast<unsigned char>(k + 10 * i);
    d.SetInkCurve(i, curve);
  }
  return d;
}

}  // namespace

TEST(Multitone, InkCountAndRecordChecks) {
  RecordingEngine multitone(kImageModeMultitone, 1, 8, 8);
  // With the right mode but no record, the count answers 0 while reading an ink or setting a curve
  // throws. In the grey engine further down even the count throws, because the mode is checked as
  // well.
  EXPECT_EQ(0, multitone.GetMultitoneInkCount()) << "no record: no inks";
  MultitoneInkInfo info;
  EXPECT_EQ("GetMultitoneInkInfo:No duotone info", ThrownText([&] { multitone.GetMultitoneInkInfo(info, 0); }));
  const SInt16 curve[14] = {};
  EXPECT_EQ("PrivateSetMultitoneInkCurves:No duotone info",
            ThrownText([&] { multitone.SetMultitoneInkCurves(curve, 0); }));

  RecordingEngine grey(kImageModeGrayScale, 1, 8, 8);
  EXPECT_EQ("GetMultitoneInkCount:Called GetMultitoneInkCount when not in duotone mode",
            ThrownText([&] { grey.GetMultitoneInkCount(); }));
  EXPECT_EQ("GetMultitoneInkInfo:not in duotone mode", ThrownText([&] { grey.GetMultitoneInkInfo(info, 0); }));
  EXPECT_EQ("PrivateSetDuotoneInfo:not in duotone mode", ThrownText([&] { grey.SetDuotoneInfo(TwoInks()); }));
}

TEST(Multitone, InksAreDescribedAndTheirCurvesReplaced) {
  RecordingEngine engine(kImageModeMultitone, 1, 8, 8);
  // An engine without a record takes the one it is given.
  engine.SetDuotoneInfo(TwoInks());
  ASSERT_EQ(2, engine.GetMultitoneInkCount());

  MultitoneInkInfo info;
  engine.GetMultitoneInkInfo(info, 1);
  EXPECT_EQ("Teal 301", info.name);
  unsigned char bytes[28];
  // The record was filled byte by byte, while the curve is handed out as 16-bit values. Comparing
  // the raw 28 bytes keeps the check independent of byte order.
  std::memcpy(bytes, info.curve, 28);
  for (int k = 0; k < 28; ++k) EXPECT_EQ(k + 10, bytes[k]);
  Ink ink;
  info.colour.GetInk(ink, kImageModeCMYKColor);
  EXPECT_EQ(Ink(65535, 0, 32768, 0, kDisplayCMYKColorMode), ink);

  // Indexes outside the ink count change neither the output nor the record.
  MultitoneInkInfo untouched;
  untouched.name = "keep";
  untouched.curve[0] = 77;
  // 2 is the first index past the two inks. None of these calls reports an error, so the caller's
  // preset values are how an ignored call is recognised.
  for (SInt32 index : {-1, 2, 4}) {
    engine.GetMultitoneInkInfo(untouched, index);
    EXPECT_EQ("keep", untouched.name);
    EXPECT_EQ(77, untouched.curve[0]);
  }

  SInt16 curve[14];
  for (int k = 0; k < 14; ++k) curve[k] = SInt16(1000 * k - 3);
  // Only the first call names an existing ink. If -1 were clamped to 0 instead of ignored, the
  // check of ink 0 at the end would fail.
  engine.SetMultitoneInkCurves(curve, 1);
  engine.SetMultitoneInkCurves(curve, 2);
  engine.SetMultitoneInkCurves(curve, -1);
  MultitoneInkInfo after;
  engine.GetMultitoneInkInfo(after, 1);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(1000 * k - 3, after.curve[k]);
  engine.GetMultitoneInkInfo(after, 0);
  EXPECT_EQ("Black", after.name);
  std::memcpy(bytes, after.curve, 28);
  for (int k = 0; k < 28; ++k) EXPECT_EQ(k, bytes[k]) << "ink 0 keeps its curve";
}

TEST(ByteCurve, MapsRowsOfTheWidthOnly) {
  unsigned char invert[256];
  for (int i = 0; i < 256; ++i) invert[i] = static_cast<unsigned char>(255 - i);
  unsigned char buffer[4 * 8];
  for (int i = 0; i < 32; ++i) buffer[i] = static_cast<unsigned char>(i * 5);
  ApplyCurveToBuffer(buffer, 3, 4, 8, invert, buffer + sizeof buffer);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // The old value is worked out again from its position, as the buffer has been overwritten.
      // It can never equal its own inverse, because 255 is odd.
      const int before = (y * 8 + x) * 5;
      EXPECT_EQ(x < 3 ? 255 - before : before, buffer[y * 8 + x]) << x << "," << y;
    }
}

TEST(ByteCurveDeathTest, IdentityIsSkippedOnlyAbove256Pixels) {
  unsigned char identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<unsigned char>(i);
  // A read-only page shows whether the mapping wrote: 17 x 16 pixels with
  // the identity return at once, 16 x 16 still map (and so fault here).
  const SInt64 page = static_cast<SInt64>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, p);
  unsigned char* buffer = static_cast<unsigned char*>(p);
  for (int i = 0; i < 17 * 16; ++i) buffer[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(0, mprotect(p, size_t(page), PROT_READ));
  // 272 pixels are above the limit. A write here would fault in the test process itself, so
  // returning at all proves that the buffer was left alone.
  ApplyCurveToBuffer(buffer, 17, 16, 17, identity, buffer + 17 * 16);
  EXPECT_EQ(255, buffer[255]);
  // Exactly 256 pixels are not above the limit. Storing an identical value still faults on a
  // read-only page, and the death test runs the call in a child process, so this one goes on to
  // unmap the page.
  EXPECT_DEATH(ApplyCurveToBuffer(buffer, 16, 16, 16, identity, buffer + 256), "");
  munmap(p, size_t(page));
}
