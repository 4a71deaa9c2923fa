/*
 * Checks the pixel description from end to end: the small arithmetic helpers first, then the
 * fields CPixelInfo derives from a plain SPixelInfo, the descriptions it refuses, its setters, and
 * the stream records of both types. Descriptions mostly come from Describe or PlanarRGB, and
 * expected sizes and masks are literals worked out apart from the class. Record tests compare
 * against bytes assembled by CPX1, so a matching mistake in write and read cannot hide.
 * ExpectSameInfo is the common yardstick for copies, round trips and failed updates that must
 * leave the object unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "StreamBytes.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "common/PixelDescriptions.h"
#include "pixels/CPixelInfo.h"
#include "pixels/LongRect.h"
#include "pixels/PixelMode.h"

using pixtest::Bytes;

namespace {

using testsupport::Describe;

// Compares derived fields as well as given ones, since a copy or a failed update could keep the
// geometry and still lose the mask or primary count. EXPECT rather than ASSERT lets one run report
// each field that differs.
void ExpectSameInfo(const CPixelInfo& a, const CPixelInfo& b) {
  EXPECT_EQ(a.depth(), b.depth());
  EXPECT_EQ(a.format(), b.format());
  EXPECT_EQ(a.visibleChannels(), b.visibleChannels());
  EXPECT_EQ(a.bytes(), b.bytes());
  EXPECT_EQ(a.primaryChannelCount(), b.primaryChannelCount());
  EXPECT_EQ(a.dpi(), b.dpi());
  EXPECT_EQ(a.bounds(), b.bounds());
  EXPECT_EQ(a.loPlane(), b.loPlane());
  EXPECT_EQ(a.hiPlane(), b.hiPlane());
  EXPECT_EQ(a.colBytes(), b.colBytes());
  EXPECT_EQ(a.rowBytes(), b.rowBytes());
  EXPECT_EQ(a.planeBytes(), b.planeBytes());
  EXPECT_EQ(a.mode(), b.mode());
  EXPECT_EQ(a.whiteIsZero(), b.whiteIsZero());
}

// The result is the next multiple of 16, plus another 16 if that multiple is zero or a power of
// two. So 17 goes to 32 and then 48, while 33 goes straight to 48 and stays. -5 rounds to 0 and so
// ends at 16.
TEST(CalcRowBytes, RoundsUpAndAvoidsPowersOfTwo) {
  const struct {
    SInt32 in, out;
  } cases[] = {{0, 16}, {1, 32}, {15, 32}, {16, 32}, {17, 48}, {33, 48}, {48, 48}, {64, 80},
               {100, 112}, {128, 144}, {256, 272}, {-5, 16}};
  for (const auto& c : cases) EXPECT_EQ(c.out, calcRowBytes(c.in)) << c.in;
}

TEST(PrimaryCount, TableThenZeroOutsideIt) {
  // Indexed by mode number. A zero inside the table is a real entry, so a caller cannot tell it
  // from the answer for a mode outside the table.
  const SInt32 expected[15] = {0, 1, 1, 1, 3, 4, 3, 3, 0, 1, 3, 1, 3, 6, 0};
  for (SInt32 mode = 0; mode < 15; ++mode) EXPECT_EQ(expected[mode], getPrimaryCount(mode)) << mode;
  // Modes the description accepts but the table does not cover, and modes
  // out of range, have no primaries.
  for (SInt32 mode : {15, 16, 30, 59, 60, 1000, -1, std::numeric_limits<SInt32>::min()}) {
    // Negative modes matter because the argument is signed: a check of the upper bound alone would
    // index before the table.
    EXPECT_EQ(0, getPrimaryCount(mode)) << mode;
  }
}

TEST(CountChannels, CountsSetBits) {
  EXPECT_EQ(3, countChannels(SInt32(0xE0000000u)));
  EXPECT_EQ(0, countChannels(0));
  // -1 has all 32 bits set, the sign bit included. A loop that shifts a signed value right until
  // it reaches zero would never end here.
  EXPECT_EQ(32, countChannels(-1));
  EXPECT_EQ(1, countChannels(1));
}

// From the highest 16 bits down, the key holds left, top, right, bottom, which is not the
// constructor's order of top, left, bottom, right. A single unsigned compare of keys then gives
// the ordering.
TEST(LongRect, KeyPacksTheLow16BitsOfEachEdge) {
  const LongRect r(1, 2, 3, 4);  // top, left, bottom, right
  EXPECT_EQ((UInt64((2u << 16) | 1u) << 32) | ((4u << 16) | 3u), r.key);
  const LongRect negative(-1, -2, 0x12345, 7);
  // Each edge is cut to 16 bits: left -2 becomes 0xFFFE, top -1 becomes 0xFFFF, and bottom 0x12345
  // loses its leading 1. Rectangles whose edges differ by a multiple of 65536 therefore share a
  // key.
  EXPECT_EQ((UInt64(0xFFFEFFFFu) << 32) | ((7u << 16) | 0x2345u), negative.key);
  // Ordered by left, then top, then right, then bottom, as unsigned numbers.
  EXPECT_TRUE(LongRect(9, 1, 10, 2) < LongRect(0, 2, 1, 3));
  // Left is 2 on both sides, so top decides, 0 against 1, although the bottoms are ordered the
  // other way.
  EXPECT_TRUE(LongRect(0, 2, 1, 3) < LongRect(1, 2, 0, 3));
  // As an unsigned 16-bit number -5 is 0xFFFB, so a negative left sorts after a positive one.
  EXPECT_TRUE(LongRect(0, 5, 0, 0) < LongRect(0, -5, 0, 0));
  EXPECT_FALSE(LongRect(0, 2, 1, 3) < LongRect(0, 2, 1, 3));
}

TEST(CPixelInfo, DefaultIsOneGreyPixel) {
  CPixelInfo info;
  EXPECT_EQ(72.0, info.dpi());
  EXPECT_EQ(CRect(0, 0, 1, 1), info.bounds());
  EXPECT_EQ(1, info.width());
  EXPECT_EQ(1, info.height());
  EXPECT_EQ(0, info.loPlane());
  EXPECT_EQ(0, info.hiPlane());
  EXPECT_EQ(1, info.colBytes());
  // One grey byte needs a single byte, but the row is padded to 16, and with one row and one plane
  // the buffer size is also 16.
  EXPECT_EQ(16, info.rowBytes());
  EXPECT_EQ(1, info.planeBytes());
  EXPECT_EQ(kImageModeGrayScale, info.mode());
  EXPECT_TRUE(info.whiteIsZero());
  EXPECT_EQ(8, info.depth());
  EXPECT_EQ(CPixelInfo::kPlanar, info.format());
  EXPECT_EQ(16, info.bytes());
  EXPECT_EQ(1, info.primaryChannelCount());
  EXPECT_EQ(0x80000000u, info.visibleChannels());
}

// The fields from mode to height are what goes into Describe; those from depth to mask are what
// CPixelInfo must derive from them.
struct DerivedCase {
  const char* name;
  PixelMode mode;
  SInt32 lo, hi, colBytes, rowBytes, planeBytes;
  double width, height;
  SInt32 depth, format, outRowBytes, bytes, primaries;
  UInt32 mask;
};

// Row bytes round up to a multiple of 16 without the power-of-two step of calcRowBytes, so 16
// stays 16 and 17 becomes 32. Planar buffers take row bytes * height * planes: 16 * 4 * 3 = 192
// for the 10x4 RGB. Interleaved rows already hold all planes, so the same image with 30-byte rows
// takes 32 * 4 = 128.
TEST(CPixelInfo, DerivedFieldsOverModesAndLayouts) {
  const DerivedCase cases[] = {
      {"grey rowBytes 1", kImageModeGrayScale, 0, 0, 1, 1, 1, 1, 1, 8, 0, 16, 16, 1, 0x80000000u},
      {"grey rowBytes 16 stays", kImageModeGrayScale, 0, 0, 1, 16, 16, 16, 2, 8, 0, 16, 32, 1, 0x80000000u},
      {"grey rowBytes 17", kImageModeGrayScale, 0, 0, 1, 17, 17, 17, 2, 8, 0, 32, 64, 1, 0x80000000u},
      {"planar RGB 10x4", kImageModeRGBColor, 0, 2, 1, 10, 64, 10, 4, 8, 0, 16, 192, 3, 0xE0000000u},
      {"interleaved RGB", kImageModeRGBColor, 0, 2, 3, 30, 1, 10, 4, 8, 1, 32, 128, 3, 0xE0000000u},
      {"interleaved RGB + alpha", kImageModeRGBColor, 0, 3, 4, 40, 1, 10, 4, 8, 1, 48, 192, 3, 0xE0000000u},
      {"CMYK 16-bit interleaved", kImageModeCMYKColor, 0, 3, 8, 40, 2, 5, 2, 16, 1, 48, 96, 4, 0xF0000000u},
      {"CMYK 8-bit interleaved", kImageModeCMYKColor, 0, 3, 4, 20, 1, 5, 2, 8, 1, 32, 64, 4, 0xF0000000u},
      {"CMYK planar", kImageModeCMYKColor, 0, 3, 1, 5, 32, 5, 2, 8, 0, 16, 128, 4, 0xF0000000u},
      {"CMYK 16-bit planar", kImageModeCMYKColor, 0, 3, 2, 10, 32, 5, 2, 16, 0, 16, 128, 4, 0xF0000000u},
      {"single plane, colBytes 3", kImageModeGrayScale, 0, 0, 3, 30, 1, 10, 1, 8, 0, 32, 32, 1, 0x80000000u},
      {"multichannel 0..4", kImageModeMultichannel, 0, 4, 1, 8, 32, 8, 2, 8, 0, 16, 160, 0, 0xF8000000u},
      {"multichannel 0..31", kImageModeMultichannel, 0, 31, 1, 8, 16, 8, 1, 8, 0, 16, 512, 0, 0xFFFFFFFFu},
      {"bitmap", kImageModeBitmap, 0, 0, 1, 2, 2, 12, 3, 1, 0, 16, 48, 1, 0x80000000u},
      {"grey 16", kImageModeGray16, 0, 0, 2, 20, 20, 10, 3, 16, 0, 32, 96, 1, 0x80000000u},
      {"RGB48 interleaved", kImageModeRGB48, 0, 2, 6, 60, 2, 10, 1, 16, 1, 64, 64, 3, 0xE0000000u},
      {"RGB48 planar", kImageModeRGB48, 0, 2, 2, 20, 32, 10, 1, 16, 0, 32, 96, 3, 0xE0000000u},
      {"Lab planar", kImageModeLabColor, 0, 2, 1, 4, 64, 4, 4, 8, 0, 16, 192, 3, 0xE0000000u},
      {"hexachrome", kImageModeHexachrome, 0, 5, 1, 4, 16, 4, 1, 8, 0, 16, 96, 6, 0xFC000000u},
      {"spot colour 0..1", kImageModeSpotColor, 0, 1, 1, 4, 16, 4, 1, 8, 0, 16, 32, 0, 0xC0000000u},
      {"default mode", kImageModeDefault, 0, 0, 1, 4, 16, 4, 1, 8, 0, 16, 16, 0, 0x80000000u},
      {"mode 15 beyond the table", PixelMode(15), 0, 1, 1, 4, 16, 4, 1, 8, 0, 16, 32, 0, 0xC0000000u},
      {"mode 59", PixelMode(59), 0, 2, 1, 4, 16, 4, 1, 8, 0, 16, 48, 0, 0xE0000000u},
      {"planes 2..3 interleaved", kImageModeMultichannel, 2, 3, 2, 8, 1, 4, 1, 8, 1, 16, 16, 0, 0xF0000000u},
      {"half-pixel width rounds up", kImageModeGrayScale, 0, 0, 1, 1, 1, 0.5, 1, 8, 0, 16, 16, 1, 0x80000000u},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CPixelInfo info(Describe(c.mode, c.lo, c.hi, c.colBytes, c.rowBytes, c.planeBytes, c.width, c.height));
    EXPECT_EQ(c.mode, info.mode());
    EXPECT_EQ(c.depth, info.depth());
    EXPECT_EQ(c.format, info.format());
    EXPECT_EQ(c.outRowBytes, info.rowBytes());
    EXPECT_EQ(c.bytes, info.bytes());
    EXPECT_EQ(c.primaries, info.primaryChannelCount());
    // The mask sets the top hi + 1 bits, counted from channel 0 and not from the first plane:
    // planes 2..3 give 0xF0000000, four bits, although planes() is 2.
    EXPECT_EQ(c.mask, info.visibleChannels());
    EXPECT_EQ(c.hi - c.lo + 1, info.planes());
    EXPECT_TRUE(info.IsConsistent());
  }
}

TEST(CPixelInfo, RefusedDescriptionsSayWhyAndLeaveEverythingAsItWas) {
  // Every way a description comes in (Initialize, assignment, operator(),
  // the constructor) throws the reason; the object keeps what it had.
  const SPixelInfo good = Describe(kImageModeRGBColor, 0, 2, 3, 30, 1, 10, 4);
  // Sizes are rounded to whole pixels before they are judged, so a width of 0.4 is reported as 0.
  // Samples overlap when two land on one byte: with columns 7 apart and planes 1 apart, the third
  // pixel uses bytes 14 to 16, and byte 16 starts the next row. A 129-pixel 1-bit row needs 17
  // bytes and has 16. For the span of 148, the last sample lies at 2 * 64 + 16 + 3 = 147, past a
  // buffer of 16 * 2 * 3 = 96.
  struct Refused {
    const char* name;
    SPixelInfo s;
    const char* reason;  // a part of the exception's text
  } cases[] = {
      {"zero width", Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 0.4, 4), "width < 1 [0]"},
      {"zero height", Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 4, 0.49), "height < 1 [0]"},
      {"negative width", Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, -3, 4), "width < 1 [-3]"},
      {"negative mode", Describe(PixelMode(-1), 0, 0, 1, 16, 16, 4, 4), "mode < 0 [-1]"},
      {"mode 60", Describe(PixelMode(60), 0, 0, 1, 16, 16, 4, 4), "mode illegal [60]"},
      {"negative first plane", Describe(kImageModeGrayScale, -1, 0, 1, 16, 16, 4, 4), "planes [-1:0]"},
      {"no plane", Describe(kImageModeGrayScale, 2, 1, 1, 16, 16, 4, 4), "planes [2:1]"},
      {"negative row bytes", Describe(kImageModeGrayScale, 0, 0, 1, -16, 16, 4, 4), "negative stride"},
      {"row bytes beyond 32 bits", Describe(kImageModeGrayScale, 0, 0, 1, 0x7FFFFFFF, 16, 4, 4), "too large"},
      // Strides under which two samples share bytes, or a sample lies
      // beyond the buffer the sizes imply.
      {"interleaved planes 0 bytes apart", Describe(kImageModeRGBColor, 0, 2, 3, 16, 0, 3, 2), "samples overlap"},
      {"planes 11 bytes apart, columns 3", Describe(kImageModeRGBColor, 0, 2, 3, 16, 11, 2, 2), "samples overlap"},
      {"a row's last pixel spills into the next row", Describe(kImageModeRGBColor, 0, 2, 7, 16, 1, 3, 2),
       "samples overlap"},
      {"one plane, column bytes 0", Describe(kImageModeGrayScale, 0, 0, 0, 16, 16, 4, 2), "samples overlap"},
      {"16-bit samples one byte apart", Describe(kImageModeGray16, 0, 0, 1, 16, 16, 4, 1), "samples overlap"},
      {"planar planes overlap the next plane's rows", Describe(kImageModeRGBColor, 0, 2, 1, 16, 16, 4, 2),
       "samples overlap"},
      // Three planes one byte apart with one-byte columns: the description
      // a picture's colour drawing once gave.
      {"three planes one byte apart, columns 1", Describe(kImageModeRGBColor, 0, 2, 1, 64, 1, 50, 40),
       "samples overlap"},
      {"planar planes beyond the buffer", Describe(kImageModeRGBColor, 0, 2, 1, 16, 64, 4, 2), "samples span 148"},
      {"interleaved planes beyond the buffer", Describe(kImageModeRGBColor, 0, 2, 3, 16, 16, 2, 2),
       "samples overlap"},
      {"unused plane bytes near 300 million", Describe(kImageModeGrayScale, 0, 0, 1, 16, 300000000, 6, 1),
       "passes the buffer"},
      {"interleaved plane bytes near 300 million", Describe(kImageModeRGBColor, 0, 2, 3, 32, 300000000, 6, 1),
       "passes the buffer"},
      {"1-bit row longer than its row bytes", Describe(kImageModeBitmap, 0, 0, 1, 16, 32, 129, 2), "samples overlap"},
  };
  // Runs one way of supplying a description and expects a CException naming both Initialize and
  // the reason. Assignment, operator() and the constructor must give the same text as Initialize
  // itself, so a new route that reports differently fails here.
  const auto refuses = [](const char* reason, const std::function<void()>& step) {
    try {
      step();
      ADD_FAILURE() << "accepted";
    } catch (const CException& e) {
      EXPECT_NE(std::string(e.what()).find("Initialize"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // Refusal returns the reason as text without throwing; an empty string means the description
    // is accepted, as the check after the loop shows.
    EXPECT_NE(CPixelInfo::Refusal(c.s).find(c.reason), std::string::npos) << CPixelInfo::Refusal(c.s);
    CPixelInfo info(good);
    // The mask derived for this RGB description would be 0xE0000000. Setting another one makes a
    // failed update visible if it recomputes the mask before it throws.
    info.SetVisibleChannels(0x40000000u);
    const CPixelInfo before = info;
    refuses(c.reason, [&] { info.Initialize(c.s); });
    ExpectSameInfo(before, info);
    refuses(c.reason, [&] { info = c.s; });
    ExpectSameInfo(before, info);
    refuses(c.reason, [&] { info(c.s); });
    ExpectSameInfo(before, info);
    refuses(c.reason, [&] { const CPixelInfo made(c.s); });
  }
  EXPECT_EQ(CPixelInfo::Refusal(good), "");
}

// The first image needs 160000 * 40000 = 6,400,000,000 bytes, more than a signed 32-bit count can
// hold. The size is pinned at 0x7FFFFFFF instead of wrapping, and the consistency check must
// accept that pinned value. Code that allocates from bytes() has to know that the maximum may
// stand for more.
TEST(CPixelInfo, SizesBeyondThirtyTwoBitsKeepTheLargestValue) {
  // An engine may describe an image larger than any one buffer.
  const CPixelInfo huge(Describe(kImageModeCMYKColor, 0, 3, 4, 160000, 1, 40000, 40000));
  EXPECT_EQ(40000, huge.width());
  EXPECT_EQ(0x7FFFFFFF, huge.bytes());
  EXPECT_TRUE(huge.IsConsistent());
  const CPixelInfo planes(Describe(kImageModeMultichannel, 0, 2000000000, 1, 16, 64, 4, 4));
  EXPECT_EQ(2000000000, planes.hiPlane());
  EXPECT_EQ(0x7FFFFFFF, planes.bytes());
}

// The accepted range includes 1 and excludes 1,000,000. A value outside it, NaN among them, is
// ignored without an exception and the former resolution stays.
TEST(CPixelInfo, ResolutionAcceptsOnlySensibleValues) {
  CPixelInfo info;
  for (double bad : {0.5, 1e6, 0.0, -72.0, std::nan("")}) {
    info.dpi(bad);
    EXPECT_EQ(72.0, info.dpi()) << bad;
  }
  info.dpi(1.0);
  EXPECT_EQ(1.0, info.dpi());
  info.dpi(999999.5);
  EXPECT_EQ(999999.5, info.dpi());
}

TEST(CPixelInfo, OriginMovesTheBoundsKeepingTheSize) {
  CPixelInfo info(Describe(kImageModeGrayScale, 0, 0, 1, 16, 16, 10, 5));
  info.origin(CPoint(7, -3));
  // CRect lists top, left, bottom, right, while the point gives the horizontal position first. The
  // top becomes -3 and the left 7, then height 5 and width 10 give bottom 2 and right 17.
  EXPECT_EQ(CRect(-3, 7, 2, 17), info.bounds());
  EXPECT_EQ(10, info.width());
  EXPECT_EQ(5, info.height());
}

TEST(CPixelInfo, CopyKeepsFieldsWithoutRecomputing) {
  CPixelInfo info(Describe(kImageModeRGBColor, 0, 2, 1, 16, 64, 10, 4));
  // Both values differ from what an RGB description derives, 0xE0000000 and 3, so a copy that
  // recomputed them would fail the comparison.
  info.SetVisibleChannels(0x20000000u);
  info.SetPrimaryChannelCount(0);
  const CPixelInfo copy(info);
  ExpectSameInfo(info, copy);
  const SPixelInfo plain = info;
  EXPECT_EQ(16, plain.rowBytes);
  EXPECT_EQ(kImageModeRGBColor, plain.mode);
}

// The 'CPX1' record of a description, built by hand.
Bytes CPX1(UInt32 tag, SInt32 depth, SInt32 format, UInt32 mask, SInt32 bytes, SInt32 primaries, double dpi,
           const CRect& r, SInt32 lo, SInt32 hi, SInt32 cb, SInt32 rb, SInt32 pb, unsigned mode, unsigned white) {
  // The fields come to 24 + 40 + 20 + 4 = 88 bytes: six 32-bit words, five doubles, five 32-bit
  // words and two 16-bit ones. The order of the calls is the layout of the record, so it must
  // change together with read and write.
  Bytes b;
  b.u32(tag).u32(UInt32(depth)).u32(UInt32(format)).u32(mask).u32(UInt32(bytes)).u32(UInt32(primaries));
  b.f64(dpi).f64(r.top).f64(r.left).f64(r.bottom).f64(r.right);
  b.u32(UInt32(lo)).u32(UInt32(hi)).u32(UInt32(cb)).u32(UInt32(rb)).u32(UInt32(pb)).u16(mode).u16(white);
  return b;
}

// Bounds from (2, 3) to (6, 13) keep the 10 by 4 size but move the origin off zero, so swapped or
// dropped edges show up. Row bytes are left at 10 on purpose: CPixelInfo rounds them to 16, the
// plain record does not.
SPixelInfo PlanarRGB() {
  SPixelInfo s = Describe(kImageModeRGBColor, 0, 2, 1, 10, 64, 10, 4);
  s.dpi = 150;
  s.bounds = CRect(2, 3, 6, 13);
  return s;
}

TEST(CPixelInfoStream, WritesTheRecordByteForByte) {
  const CPixelInfo info(PlanarRGB());
  LHandleStream stream(LStream::kBigEndian);
  info.write(stream);
  const Bytes expected =
      CPX1(0x43505831, 8, 0, 0xE0000000u, 192, 3, 150, CRect(2, 3, 6, 13), 0, 2, 1, 16, 64, 4, 0);
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));
  EXPECT_EQ(88u, expected.size());
}

TEST(CPixelInfoStream, RoundTripsEveryFieldAndAFreelySetMask) {
  CPixelInfo info(PlanarRGB());
  // Neither value is what the description would derive or default to, so they survive only if they
  // are really stored and read.
  info.SetVisibleChannels(0x12345678u);
  info.SetWhiteIsZero(true);
  LHandleStream stream(LStream::kBigEndian);
  info.write(stream);
  stream.SetMarker(0, LStream::kFromStart);
  CPixelInfo back;
  back.read(stream);
  ExpectSameInfo(info, back);
  EXPECT_EQ(stream.GetLength(), stream.GetMarker());
}

TEST(CPixelInfoStream, PrimaryCountAndMaskAreTheOwnersAndReadAsStored) {
  // An engine drops its primary count and shows the channels it likes.
  const Bytes record =
      CPX1(0x43505831, 8, 0, 0x0000F000u, 192, 0, 150, CRect(2, 3, 6, 13), 0, 2, 1, 16, 64, 4, 0);
  LHandleStream stream(LStream::kBigEndian);
  pixtest::Load(stream, record.get());
  CPixelInfo back;
  back.read(stream);
  // Mode 4 would derive three primaries. The stored 0 wins, and read does not count the difference
  // as an inconsistency.
  EXPECT_EQ(0, back.primaryChannelCount());
  EXPECT_EQ(0x0000F000u, back.visibleChannels());
  EXPECT_EQ(192, back.bytes());
}

TEST(CPixelInfoStream, ModeIsSignExtendedAndAnyNonZeroFlagIsTrue) {
  const Bytes record =
      CPX1(0x43505831, 8, 0, 0x80000000u, 16, 0, 72, CRect(0, 0, 1, 1), 0, 0, 1, 16, 1, 0xFFFF, 7);
  LHandleStream stream(LStream::kBigEndian);
  pixtest::Load(stream, record.get());
  CPixelInfo stored;
  // ReadStored fills the object without judging it, which lets the test look at a mode that fails
  // the consistency check. The 16-bit 0xFFFF must widen to -1, not 65535.
  CPixelInfo::ReadStored(stream, stored);
  EXPECT_EQ(-1, SInt32(stored.mode()));
  EXPECT_TRUE(stored.whiteIsZero());
  // A negative mode is no description the system makes.
  EXPECT_FALSE(stored.IsConsistent());
}

TEST(CPixelInfoStream, WrongTagThrowsAfterTheFixedFields) {
  const Bytes record =
      CPX1(0x43505832, 8, 0, 0xE0000000u, 192, 3, 150, CRect(2, 3, 6, 13), 0, 2, 1, 16, 64, 4, 0);
  LHandleStream stream(LStream::kBigEndian);
  pixtest::Load(stream, record.get());
  CPixelInfo info;
  const CPixelInfo before = info;
  try {
    info.read(stream);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("read:version check failed", e.what());
  }
  ExpectSameInfo(before, info);
  // Six 32-bit words, 6 * 4 = 24 bytes, are consumed before the tag is judged. The resolution and
  // all that follows stay unread, so the stream is left inside the record.
  EXPECT_EQ(24, stream.GetMarker());
}

TEST(CPixelInfoStream, InconsistentRecordsAreRefusedWhole) {
  // The planar RGB description with one derived field altered at a time.
  struct Corruption {
    // Each row keeps the other fields in agreement, so that the named fault is the one that
    // counts. Unrounded rows of 10 come with 10 * 4 * 3 = 120 bytes, and mode 60 comes with no
    // primaries. With planes 70 apart, the last sample lies at 2 * 70 + 3 * 16 + 9 = 197, beyond
    // the 192 bytes.
    const char* name;
    SInt32 depth, format, bytes, primaries, rowBytes, planeBytes;
    unsigned mode;
  } cases[] = {
      {"short buffer", 8, 0, 100, 3, 16, 64, 4},
      {"long buffer", 8, 0, 4096, 3, 16, 64, 4},
      {"depth 16", 16, 0, 192, 3, 16, 64, 4},
      {"interleaved", 8, 1, 64, 3, 16, 64, 4},
      {"row bytes not rounded", 8, 0, 120, 3, 10, 64, 4},
      {"mode 60", 8, 0, 192, 0, 16, 64, 60},
      {"negative plane bytes", 8, 0, 192, 3, 16, -64, 4},
      {"planes overlapping the next plane's rows", 8, 0, 192, 3, 16, 16, 4},
      {"planes beyond the buffer", 8, 0, 192, 3, 16, 70, 4},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes record = CPX1(0x43505831, c.depth, c.format, 0xE0000000u, c.bytes, c.primaries, 150,
                              CRect(2, 3, 6, 13), 0, 2, 1, c.rowBytes, c.planeBytes, c.mode, 0);
    LHandleStream stream(LStream::kBigEndian);
    pixtest::Load(stream, record.get());
    CPixelInfo info;
    const CPixelInfo before = info;
    try {
      info.read(stream);
      FAIL() << "no exception";
    } catch (const CException& e) {
      EXPECT_STREQ("read:pixel description inconsistent", e.what());
    }
    // The record is checked before the target is touched, so a refused read leaves the default
    // description in place.
    ExpectSameInfo(before, info);
    // The record was consumed: the stream stays in step.
    EXPECT_EQ(88, stream.GetMarker());
  }
}

TEST(CPixelInfoStream, TruncatedRecordPassesTheStreamsException) {
  const CPixelInfo info(PlanarRGB());
  LHandleStream stream(LStream::kBigEndian);
  info.write(stream);
  // Cutting at 80 of 88 bytes keeps everything up to the row bytes and drops the plane bytes, mode
  // and flag. The tag is good, so the failure comes from the stream in the middle of the record.
  stream.SetLength(80);
  stream.SetMarker(0, LStream::kFromStart);
  CPixelInfo back;
  EXPECT_THROW(back.read(stream), LStream::ReadDataException);
}

// The plain record opens with the resolution and holds only the given fields, 40 + 20 + 4 = 64
// bytes. Nothing is derived on the way, so row bytes stay 10 in the stream and after reading.
TEST(SPixelInfoStream, RecordHasNoVersionWord) {
  SPixelInfo s = PlanarRGB();
  s.whiteIsZero = true;
  LHandleStream stream(LStream::kBigEndian);
  s.write(stream);
  Bytes expected;
  expected.f64(150).f64(2).f64(3).f64(6).f64(13).u32(0).u32(2).u32(1).u32(10).u32(64).u16(4).u16(1);
  EXPECT_EQ(expected.get(), pixtest::Contents(stream));
  stream.SetMarker(0, LStream::kFromStart);
  SPixelInfo back;
  back.read(stream);
  EXPECT_EQ(s.bounds, back.bounds);
  EXPECT_EQ(10, back.rowBytes);
  EXPECT_TRUE(back.whiteIsZero);
}

}  // namespace
