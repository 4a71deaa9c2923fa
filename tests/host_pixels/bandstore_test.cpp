// The band store: bands of host pixel maps stacked in a temporary file and
// read back as one pixel map.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "HostPixelsSupport.h"
#include "LiveHost.h"
#include "foundation/CException.h"
#include "host/QZCall.h"
#include "host/pixels/HostBoxRendering.h"
#include "pixels/CMacPixMapEngine.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

using namespace hostpixtest;
using namespace qzslot;

namespace {

// Each test feeds 32-bit host pixel maps to a TempPixMapStream, then checks the file, the header
// and the pixels that come back. Band() writes the column and the running row number into every
// pixel, so a misplaced, repeated or lost row shows up as a wrong value. AddBand leaves its band
// with the caller: the fixture records each map in made and disposes of it in TearDown, while the
// live host is still there. A stream stores bands only after Initialise(), and
// ReleasePixMapHandle() ends the sequence by handing the stacked map to the caller.
class BandStore : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(live.SetUp()); }
  void TearDown() override {
    for (SavedPixMapHandle pm : made) DisposeSavedPixMap(pm);
  }

  // A host pixel map whose pixel (x, y) holds bytes (255, x, y + first, 7).
  SavedPixMapHandle Band(SInt32 width, SInt32 height, SInt32 first) {
    // Rect is ordered top, left, bottom, right, so height comes before width.
    Rect bounds{0, 0, SInt16(height), SInt16(width)};
    SavedPixMapHandle pm = QZCall<bitmap9_allocpixmap>(kQZPixMapDirect32, &bounds, SInt16(2), SInt32(0), SInt32(0),
                                                       SInt16(-1), SInt32(0));
    EXPECT_NE(pm, nullptr);
    if (pm == nullptr) return nullptr;
    made.push_back(pm);
    PixMap& p = (*pm)->pixmap;
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x) {
        // The top two bits of rowBytes are flags, so the mask leaves the stride alone. The stride
        // may exceed 4 * width, which is why rows are stepped by it.
        UInt8* b = reinterpret_cast<UInt8*>(p.baseAddr) + SInt64(y) * (p.rowBytes & 0x3FFF) + 4 * x;
        b[0] = 255;
        b[1] = UInt8(x);
        b[2] = UInt8(y + first);
        b[3] = 7;
      }
    return pm;
  }

  static SInt32 FileLength(const FSSpec& spec) {
    SInt16 ref = -1;
    // -1 means the file could not be opened, which keeps a missing file distinct from an empty
    // one, whose length is 0.
    if (FSpOpenDF(&spec, fsRdPerm, &ref) != noErr) return -1;
    SInt32 length = -1;
    GetEOF(ref, &length);
    FSClose(ref);
    return length;
  }

  hosttest::LiveHost live;
  std::vector<SavedPixMapHandle> made;
};

TEST_F(BandStore, StacksBandsInATemporaryFileAndReadsThemBackWhole) {
  FSSpec file{};
  EncapsulatedPixMap out;
  CTabHandle firstTable = nullptr;
  {
    TempPixMapStream stream;
    // The spec is copied out because the stream is already destroyed when the file's absence is
    // checked below.
    file = stream.File();
    stream.Initialise();
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&file, &info), noErr);
    EXPECT_EQ(info.fdType, OSType(0x54454D50));     // 'TEMP'
    EXPECT_EQ(info.fdCreator, OSType(0x52555A45));  // 'RUZE'
    SInt32 first = 0;
    for (SInt32 rows : {3, 4, 5}) {
      SavedPixMapHandle band = Band(9, rows, first);
      if (firstTable == nullptr) firstTable = (*band)->pixmap.pmTable;
      stream.AddBand(band);
      // Rows are numbered across bands: with 3, 4 and 5 rows the bands start at 0, 3 and 7, so row
      // 8 of the stack is row 1 of the third band and holds 1 + 7 = 8.
      first += rows;
    }
    EXPECT_EQ(stream.BandCount(), 3);
    // Rows back to back, no header.
    const SInt32 rowBytes = (*made[0])->pixmap.rowBytes & 0x3FFF;
    EXPECT_EQ(FileLength(file), 12 * rowBytes);
    EXPECT_EQ(stream.Header().bounds.bottom, 12);
    EXPECT_EQ(stream.Header().baseAddr, nullptr);
    // The stream keeps its own copy of the first band's colour table.
    ASSERT_NE(stream.Header().pmTable, nullptr);
    EXPECT_NE(stream.Header().pmTable, firstTable);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(stream.Header().pmTable)),
              GetHandleSize(reinterpret_cast<Handle>(firstTable)));

    // Zero means success here; the test without an open file expects a nonzero answer and an empty
    // out.
    ASSERT_EQ(stream.ReleasePixMapHandle(out), 0);
    ASSERT_NE(out.pixMap, nullptr);
    EXPECT_NE(out.colourTable, nullptr);
    EXPECT_EQ(stream.Header().pmTable, nullptr);  // handed over
  }
  // The file goes with the stream; what was handed out stays.
  FInfo gone{};
  EXPECT_EQ(FSpGetFInfo(&file, &gone), fnfErr);
  const PixMap& p = **out.pixMap;
  EXPECT_EQ(p.bounds.bottom, 12);
  EXPECT_EQ(p.bounds.right, 9);
  for (SInt32 y = 0; y < 12; ++y)
    for (SInt32 x = 0; x < 9; ++x) {
      const UInt8* b = reinterpret_cast<const UInt8*>(p.baseAddr) + SInt64(y) * (p.rowBytes & 0x3FFF) + 4 * x;
      ASSERT_EQ(b[1], x);
      ASSERT_EQ(b[2], y) << x << "," << y;
      ASSERT_EQ(b[3], 7);
    }
  // An engine takes the stacked map over (and frees it).
  CMacPixMapEngine engine(out, 0, false, 1.0, nullptr);
  const EnginePixels px = ReadEngine(engine);
  EXPECT_EQ(px.height, 12);
  // The engine's planes leave out the leading 255 byte, so plane 1 is b[2], the row number.
  EXPECT_EQ(px.At(5, 10, 1), 10);
}

TEST_F(BandStore, BandsAreLockedForTheCopyOnlyWhenTheHostHasNot) {
  TempPixMapStream stream;
  stream.Initialise();
  SavedPixMapHandle band = Band(4, 2, 0);
  // Clearing the trace drops the calls made while the band was allocated, so the counts below
  // belong to AddBand alone.
  live.host.Trace().Clear();
  stream.AddBand(band);
  EXPECT_EQ(live.Calls("bitmap.3").size(), 1u);
  EXPECT_EQ(live.Calls("bitmap.4").size(), 1u);
  EXPECT_EQ((*band)->locked, 0);
  // A band the caller has locked must come back still locked; an unlock inside AddBand would undo
  // the caller's lock.
  QZCall<bitmap3_lock>(band, SInt32(0));
  live.host.Trace().Clear();
  stream.AddBand(Band(4, 2, 2));
  stream.AddBand(band);
  EXPECT_EQ(live.Calls("bitmap.3").size(), 1u);  // the unlocked second band only
  EXPECT_EQ((*band)->locked, 1);
}

TEST_F(BandStore, WithoutAnOpenFileOnlyTheBandsAreCounted) {
  TempPixMapStream stream;
  stream.AddBand(Band(4, 2, 0));
  // A null band raises the count too, as nothing is read from a band while no file is open.
  stream.AddBand(nullptr);
  EXPECT_EQ(stream.BandCount(), 2);
  EncapsulatedPixMap out;
  EXPECT_NE(stream.ReleasePixMapHandle(out), 0);
  EXPECT_EQ(out.pixMap, nullptr);
}

TEST_F(BandStore, ABandWithoutRowsIsRefused) {
  TempPixMapStream stream;
  stream.Initialise();
  Handle record = NewHandleClear(sizeof(savedpixmap));
  ASSERT_NE(record, nullptr);
  savedpixmap* rec = reinterpret_cast<savedpixmap*>(*record);
  // Top and bottom are both 5, so the height is 5 - 5 = 0 although the width is 10.
  rec->pixmap.bounds = Rect{5, 0, 5, 10};
  try {
    stream.AddBand(reinterpret_cast<SavedPixMapHandle>(record));
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "AddBand:inHeight < 1 [0]");
  }
  EXPECT_EQ(stream.BandCount(), 0);
  // This record is a plain handle that never entered made, so TearDown does not free it.
  DisposeHandle(record);
}

TEST_F(BandStore, AColourTableThatCannotBeCopiedIsAMemoryError) {
  TempPixMapStream stream;
  stream.Initialise();
  SavedPixMapHandle band = Band(6, 3, 0);
  // With the band locked beforehand, AddBand has no locking to do before it copies the colour
  // table.
  QZCall<bitmap3_lock>(band, SInt32(0));
  tbtest::FailNthAllocation(1);
  try {
    stream.AddBand(band);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.error(), memFullErr);
  }
  // Failure injection is switched off before the stream is used again.
  tbtest::FailNthAllocation(0);
  // Nothing of the band was stored.
  EXPECT_EQ(stream.BandCount(), 0);
  EXPECT_EQ(FileLength(stream.File()), 0);
  // The next attempt stores it.
  stream.Initialise();
  stream.AddBand(band);
  EXPECT_EQ(stream.BandCount(), 1);
}

TEST_F(BandStore, BandsMustContinueTheFirstOne) {
  TempPixMapStream stream;
  stream.Initialise();
  stream.AddBand(Band(8, 2, 0));
  // The first band fixed the width at 8, so one 9 pixels wide is refused and the count stays at 1.
  EXPECT_THROW(stream.AddBand(Band(9, 2, 2)), CException);
  EXPECT_EQ(stream.BandCount(), 1);
  // A fresh start forgets the earlier bands and truncates the file.
  stream.Initialise();
  EXPECT_EQ(stream.BandCount(), 0);
  EXPECT_EQ(FileLength(stream.File()), 0);
  stream.AddBand(Band(9, 2, 0));
  EXPECT_EQ(stream.Header().bounds.right, 9);
}

TEST_F(BandStore, AntiAliasingScalesTheStackDown) {
  TempPixMapStream stream;
  stream.Initialise();
  // A flat colour stays that colour at half the size.
  for (int b = 0; b < 2; ++b) {
    SavedPixMapHandle band = Band(8, 4, 0);
    PixMap& p = (*band)->pixmap;
    for (SInt32 y = 0; y < 4; ++y)
      for (SInt32 x = 0; x < 8; ++x) {
        UInt8* px = reinterpret_cast<UInt8*>(p.baseAddr) + SInt64(y) * (p.rowBytes & 0x3FFF) + 4 * x;
        px[0] = 255;
        px[1] = 200;
        px[2] = 100;
        px[3] = 50;
      }
    stream.AddBand(band);
  }
  // Both refused calls must leave the stack intact, because the RGB call after them still reduces
  // all of it.
  EXPECT_THROW(stream.AntiAlias(kImageModeCMYKColor, 2.0, nullptr), CException);
  EXPECT_THROW(stream.AntiAlias(kImageModeGrayScale, 2.0, nullptr), CException);  // the stack is 32-bit
  stream.AntiAlias(kImageModeRGBColor, 2.0, nullptr);
  EXPECT_EQ(stream.Header().bounds.right, 4);
  // Two bands of 4 rows make 8, halved to 4; the width goes from 8 to 4.
  EXPECT_EQ(stream.Header().bounds.bottom, 4);
  // Four pixels of 4 bytes give 16, and the high bit marks the record as a PixMap. The casts keep
  // the sign of the 16-bit field out of the comparison.
  EXPECT_EQ(UInt16(stream.Header().rowBytes), UInt16(0x8000 | 16));
  EncapsulatedPixMap out;
  ASSERT_EQ(stream.ReleasePixMapHandle(out), 0);
  const PixMap& p = **out.pixMap;
  for (SInt32 y = 0; y < 4; ++y)
    for (SInt32 x = 0; x < 4; ++x) {
      const UInt8* px = reinterpret_cast<const UInt8*>(p.baseAddr) + SInt64(y) * 16 + 4 * x;
      EXPECT_EQ(px[1], 200);
      EXPECT_EQ(px[2], 100);
      EXPECT_EQ(px[3], 50);
    }
  // No engine takes this map over, so the test lets go of it itself.
  out.clear();
}

}  // namespace
