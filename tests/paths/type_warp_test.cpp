// Type warp settings: ranges, the 36-byte stream record, and taking the
// settings from a warp descriptor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/TInterfacePtr.h"
#include "paths/TypeWarp.h"
#include "toolbox/testing.h"

namespace {

class TypeWarps : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  // The reader is shared by all WarpReferenceObj objects. Left installed, it would reach later
  // tests, and the one below that expects a throw without a reader could fail.
  void TearDown() override { WarpReferenceObj::SetDescriptorReader(nullptr); }
};

TEST_F(TypeWarps, SettingsAreHeldToTheirRange) {
  TypeWarp w;
  EXPECT_TRUE(w.SetBend(150));
  EXPECT_EQ(w.GetBend(), 100);
  // The setter returns whether the stored value changed, judged after limiting: 120 becomes 100,
  // which is already there.
  EXPECT_FALSE(w.SetBend(120));
  EXPECT_TRUE(w.SetVerticalDistortion(-250));
  EXPECT_EQ(w.GetVerticalDistortion(), -100);
  EXPECT_TRUE(w.SetHorizontalDistortion(12.5));
  EXPECT_FALSE(w.SetHorizontalDistortion(12.5));
  // NaN is passed through and not forced to either limit.
  EXPECT_TRUE(std::isnan(w.keepInRange(NAN)));
}

TEST_F(TypeWarps, StreamRecord) {
  TypeWarp w;
  LHandleStream s(LStream::kBigEndian);
  w.write(s);
  // Four bytes each for version, style and orientation, then 24 for the three distortion settings.
  // The check is fatal because the loop below indexes all 36 bytes.
  ASSERT_EQ(s.GetLength(), 36);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(*s.GetSysHandle());
  EXPECT_EQ(std::memcmp(b, "WRP1", 4), 0);
  for (int i = 4; i < 36; ++i) EXPECT_EQ(b[i], 0) << i;

  TypeWarp a;
  a.SetStyle(7);
  a.SetOrientation(kWarpVertical);
  a.SetBend(-35.5);
  a.SetHorizontalDistortion(10);
  a.SetVerticalDistortion(20);
  LHandleStream t(LStream::kBigEndian);
  a.write(t);
  const uint8_t* tb = reinterpret_cast<const uint8_t*>(*t.GetSysHandle());
  // Style fills bytes 4 to 7 and orientation 8 to 11; in big-endian order a small value shows up
  // in the last byte of each.
  EXPECT_EQ(tb[7], 7);
  EXPECT_EQ(tb[11], 1);
  // Writing leaves the marker at the end, so it must go back before the record can be read.
  t.SetMarker(0, LStream::kFromStart);
  TypeWarp back;
  back.read(t);
  EXPECT_EQ(back.GetStyle(), 7);
  EXPECT_EQ(back.GetOrientation(), kWarpVertical);
  EXPECT_EQ(back.GetBend(), -35.5);
  EXPECT_EQ(back.GetHorizontalDistortion(), 10);
  EXPECT_EQ(back.GetVerticalDistortion(), 20);
}

TEST_F(TypeWarps, WrongVersionThrows) {
  tbtest::CaptureSystemLog(true);
  uint8_t bytes[36] = {'W', 'R', 'P', '2'};
  LDataStream in(bytes, 36, LStream::kBigEndian);
  TypeWarp w;
  w.SetBend(5);
  try {
    w.read(in);
    FAIL();
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "read:version check failed. mVersion = [1465012274], kCurrentTypeWarpVersion = [1465012273]");
  }
  // The version is stored before it is checked, and the throw comes before any setting is read:
  // the object reports the rejected 'WRP2' but keeps its bend of 5.
  EXPECT_EQ(w.GetVersion(), 0x57525032u);
  EXPECT_EQ(w.GetBend(), 5);
}

TEST_F(TypeWarps, DescriptorSettings) {
  WarpReferenceObj ref;
  EXPECT_EQ(ref.GetVersion(), 1);
  WarpDescriptorValues only;
  only.hasChildren = only.hasWarp = true;
  only.bend = 35.5;
  // Values that carry a warp need a target, so SetWarp has to come before ApplyWarpValues.
  EXPECT_THROW(ref.ApplyWarpValues(only), CLoggingException);

  TInterfacePtr<TypeWarp> warp(new TypeWarp());
  warp->SetStyle(3);
  ref.SetWarp(warp.get());
  ref.ApplyWarpValues(only);
  EXPECT_EQ(warp->GetBend(), 35.5);
  // Fields the descriptor left unset don't touch the warp, so style 3 stays.
  EXPECT_EQ(warp->GetStyle(), 3);
  EXPECT_EQ(warp->GetOrientation(), kWarpHorizontal);

  WarpDescriptorValues all;
  all.hasChildren = all.hasWarp = true;
  all.style = 9;
  all.horizontal = -500;
  all.vertical = 42;
  all.rotation = 'Vrtc';
  ref.ApplyWarpValues(all);
  EXPECT_EQ(warp->GetStyle(), 9);
  // Descriptor values pass through the same limits as the setters: -500 becomes -100.
  EXPECT_EQ(warp->GetHorizontalDistortion(), -100);
  EXPECT_EQ(warp->GetVerticalDistortion(), 42);
  EXPECT_EQ(warp->GetOrientation(), kWarpVertical);
  all.rotation = 'Hrzn';
  ref.ApplyWarpValues(all);
  EXPECT_EQ(warp->GetOrientation(), kWarpHorizontal);

  WarpDescriptorValues noWarp;
  noWarp.hasChildren = true;
  noWarp.bend = 1;
  ref.ApplyWarpValues(noWarp);
  // Without hasWarp the bend of 1 is ignored. 35.5 dates from the first call, since the values
  // applied in between set no bend.
  EXPECT_EQ(warp->GetBend(), 35.5);
}

WarpDescriptorValues ReadTestDescriptor(LStream& in) {
  SInt32 marker = 0;
  in >> marker;  // this test's stand-in descriptor: one long, the bend
  WarpDescriptorValues v;
  v.hasChildren = v.hasWarp = true;
  v.bend = marker;
  return v;
}

TEST_F(TypeWarps, ReadingThroughTheDescriptorReader) {
  // Ten bytes: a two-byte version (2), four bytes consumed before the installed reader is called,
  // and the four that ReadTestDescriptor takes as the bend (60).
  uint8_t bytes[] = {0, 2, 0, 0, 0, 9, 0, 0, 0, 60};
  {
    LDataStream in(bytes, sizeof(bytes), LStream::kBigEndian);
    WarpReferenceObj ref;
    EXPECT_THROW(ref.read(in), CException);  // no reader installed
  }
  WarpReferenceObj::SetDescriptorReader(ReadTestDescriptor);
  // A fresh stream, because the failed read may have moved the marker of the first one.
  LDataStream in(bytes, sizeof(bytes), LStream::kBigEndian);
  WarpReferenceObj ref;
  TInterfacePtr<TypeWarp> warp(new TypeWarp());
  // Must precede read, which applies the descriptor's values to this warp.
  ref.SetWarp(warp.get());
  ref.read(in);
  EXPECT_EQ(ref.GetVersion(), 2);
  EXPECT_EQ(warp->GetBend(), 60);
  EXPECT_EQ(in.GetMarker(), 10);
  LHandleStream out(LStream::kBigEndian);
  ref.write(out);
  // write puts nothing in the stream, even after a successful read.
  EXPECT_EQ(out.GetLength(), 0);
}

}  // namespace
