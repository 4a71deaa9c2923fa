// Rectangle reads of the channel store at 1, 8 and 16 bits, resident and
// from the disk cache, inside and reaching outside the channel, planar and
// interleaved, with the opacity fades and curves; the keyed forms; the tile
// walk and the read stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/BufferInfo.h"
#include "channels/CTileStatus.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "foundation/MemoryServices.h"

namespace {

using chantest::Bytes;
using chantest::Pattern;

// Each test makes channels with known contents, moves some to disk, reads them back and compares
// byte by byte. Many destinations are prefilled with this value, so a byte that a read must leave
// alone, such as stride padding or a place outside the channel, can be told from one that was
// written. Expected contents come from calling Pattern again with the same size and seed, so the
// two calls must stay in step.
constexpr UInt8 kUntouched = 0xCD;

// Floor division for the reference.
SInt64 FloorDiv8(SInt64 a) { return a >= 0 ? a / 8 : -((-a + 7) / 8); }

// The bytes a plain read of (top, left, width, height) puts into a
// destination of `rows` x `stride` bytes prefilled with kUntouched: row k,
// byte j comes from channel row top + k, byte floor(left * depth / 8) + j
// when that lies inside the channel.
Bytes ReferenceRead(const Bytes& channel, SInt64 rowBytes, SInt64 height, SInt64 depth, SInt64 top, SInt64 left,
                    SInt64 width, SInt64 rows, SInt64 stride) {
  // Bits are rounded up to whole bytes: 37 pixels at depth 1 take (37 + 7) / 8 = 5 bytes. The left
  // edge plays no part in this count.
  const SInt64 lineBytes = (width * depth + 7) / 8;
  Bytes out(size_t(rows * stride), kUntouched);
  // Flooring matters for a negative left edge: left -9 at depth 1 starts at byte -2, where plain
  // division would give -1 and shift the whole row by a byte. Bits within a byte are not shifted,
  // so left 5 at depth 1 starts at byte 0.
  const SInt64 first = FloorDiv8(left * depth);
  for (SInt64 k = 0; k < rows; ++k) {
    for (SInt64 j = 0; j < lineBytes; ++j) {
      const SInt64 y = top + k;
      const SInt64 b = first + j;
      // Row and byte are tested separately, because a byte index past the row's end would
      // otherwise land in the next row of the channel.
      if (y >= 0 && y < height && b >= 0 && b < rowBytes) out[size_t(k * stride + j)] = channel[size_t(y * rowBytes + b)];
    }
  }
  return out;
}

class RectReadsTest : public chantest::StoreFixture {
protected:
  // Returns the key of a channel filled with Pattern(length, seed), so a test can rebuild the
  // contents from the length and seed alone. The data is written first and moved to disk
  // afterwards. The caller deletes the channel when it is done.
  SInt32 Make(SInt32 width, SInt32 height, SInt32 depth, UInt32 seed, bool resident) {
    const SInt32 key = store->NewChannel(width, height, depth, 0, 0, 0, true, false);
    const SInt32 length = store->GetChannelSize(key);
    const Bytes data = Pattern(size_t(length), seed);
    store->WriteToChannel(key, 0, length, data.data());
    if (!resident) store->VirtualiseChannel(key);
    return key;
  }
};

// Runs 3 depths x 2 residencies x 8 rectangles x 2 strides, 96 reads in all, each on a new channel
// so that no read can change the residency the next one starts from.
TEST_F(RectReadsTest, PlainReadsMatchTheReferenceAtEveryDepth) {
  struct Rect {
    SInt32 top, left, width, height;
  };
  // Inside, whole rows, one row, and rectangles that reach past each edge.
  const Rect rects[] = {{0, 0, 37, 11}, {2, 8, 16, 5}, {3, 5, 20, 1}, {-2, 0, 37, 4},
                        {8, 30, 20, 6}, {1, -9, 20, 3}, {-5, -5, 60, 30}, {20, 0, 5, 2}};
  for (SInt32 depth : {1, 8, 16}) {
    for (bool resident : {true, false}) {
      for (const Rect& r : rects) {
        for (SInt32 strideExtra : {0, 7}) {
          const SInt32 key = Make(37, 11, depth, UInt32(depth * 31 + resident), resident);
          const SChannelCacheInfo& c = *store->FindChannel(key);
          // Must repeat the seed given to Make above, or the reference is built from other bytes
          // than the channel holds.
          const Bytes data = Pattern(size_t(c.Length()), UInt32(depth * 31 + resident));
          const SInt64 lineBytes = (SInt64(r.width) * depth + 7) / 8;
          const SInt32 stride = SInt32(lineBytes + strideExtra);
          Bytes dst(size_t(r.height * stride), kUntouched);
          // Starts at a value no read can report, so a count that was never set fails the check
          // below.
          SInt32 written = -1;
          // A stride of 0 stands for rows packed at lineBytes, and the expected count is the same
          // as if that stride had been given. The count covers the full rectangle, including rows
          // outside the channel: 37 x 11 at depth 1 gives 55 bytes packed and 11 x 12 = 132 with
          // the extra 7.
          c.GetDataFromRect(dst.data(), CRect(r.top, r.left, r.top + r.height, r.left + r.width), written,
                            strideExtra ? stride : 0, !resident);
          EXPECT_EQ(r.height * stride, written);
          EXPECT_EQ(ReferenceRead(data, c.Rowbytes(), 11, depth, r.top, r.left, r.width, r.height, stride), dst)
              << "depth " << depth << " resident " << resident << " rect " << r.top << "," << r.left << " "
              << r.width << "x" << r.height << " stride " << stride;
          EXPECT_EQ(resident, c.IsResident());  // dontLoad kept it on disk
          store->DeleteChannel(key);
        }
      }
    }
  }
}

// Here loading is allowed, so a channel that starts on disk must be resident after the read. The
// curve is attached at both depths, but 16-bit samples must come back unchanged.
TEST_F(RectReadsTest, ReadsLoadUnlessForbiddenAndUseTheCurveOnlyAt8Bits) {
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = UInt8(255 - i);
  for (SInt32 depth : {8, 16}) {
    for (bool resident : {true, false}) {
      const SInt32 key = Make(12, 4, depth, 5, resident);
      const SChannelCacheInfo& c = *store->FindChannel(key);
      const Bytes data = Pattern(size_t(c.Length()), 5);
      store->AttachCurveToChannel(key, &curve);
      // The rectangle covers the whole channel and the rows are packed, so destination and channel
      // have equal length (48 bytes at 8 bits, 96 at 16) and can be compared index by index.
      Bytes dst(size_t(c.Length()));
      SInt32 written = 0;
      c.GetDataFromRect(dst.data(), CRect(0, 0, 4, 12), written, 0, false);
      EXPECT_TRUE(c.IsResident());
      for (size_t i = 0; i < dst.size(); ++i) {
        ASSERT_EQ(depth == 8 ? UInt8(255 - data[i]) : data[i], dst[i]) << depth << " " << resident << " " << i;
      }
      store->DeleteChannel(key);
    }
  }
}

// A row of 6 pixels splits into a group of four and a tail of two, which lets one read check both
// rounding rules. Opacity 255 keeps the value and 0 gives plain white, which is 0 or 255 depending
// on whiteIsZero.
TEST_F(RectReadsTest, OpacityFadesTowardWhiteThenTheCurve) {
  struct Case {
    UInt8 v;
    UInt8 op;
    bool whiteIsZero;
    bool withCurve;
    UInt8 groups;  // the first four bytes of a 6-byte row
    UInt8 tail;    // its last two
  };
  // The curve is 255 - v and acts on the faded value: 100 at opacity 128 fades to 178, then the
  // curve gives 77. With a curve, the group bytes are truncated like the tail, so value 1 ends as
  // 255 in all six places.
  const Case cases[] = {
      {100, 128, false, false, 178, 178},  // 255 - floor(155 * 128 / 255)
      {100, 128, true, false, 50, 50},     // 100 * 128 / 255 = 50.2
      {1, 128, true, false, 1, 0},         // 0.502: rounded in the groups, truncated in the tail
      {77, 255, false, false, 77, 77},
      {77, 0, false, false, 255, 255},
      {77, 0, true, false, 0, 0},
      {100, 128, false, true, 255 - 178, 255 - 178},
      {1, 128, true, true, 255, 255},      // curve[floor(0.502)] = curve[0]
      {9, 255, true, true, 246, 246},
  };
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = UInt8(255 - i);
  for (bool resident : {true, false}) {
    for (const Case& k : cases) {
      const SInt32 key = store->NewChannel(6, 2, 8, 0, 0, 0, true, false);
      const Bytes data(12, k.v);
      store->WriteToChannel(key, 0, 12, data.data());
      if (k.withCurve) store->AttachCurveToChannel(key, &curve);
      if (!resident) store->VirtualiseChannel(key);
      for (SInt32 stride : {6, 9}) {
        Bytes dst(size_t(2 * stride), kUntouched);
        // Stride 6 is passed as 0 to cover the packed form; 9 leaves three padding bytes per row,
        // which are checked for kUntouched below.
        ASSERT_EQ(kIENoError, store->GetChannelFromRect(dst.data(), CRect(0, 0, 2, 6), stride == 6 ? 0 : stride, key,
                                                        k.whiteIsZero, k.op));
        for (int row = 0; row < 2; ++row) {
          for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(i < 4 ? k.groups : k.tail, dst[size_t(row * stride + i)])
                << int(k.v) << " op " << int(k.op) << " wiz " << k.whiteIsZero << " curve " << k.withCurve << " i " << i;
          }
          for (int i = 6; i < stride; ++i) EXPECT_EQ(kUntouched, dst[size_t(row * stride + i)]);
        }
      }
      store->DeleteChannel(key);
    }
  }
  // An unknown key is answered with a code, even when the destination is null.
  EXPECT_EQ(kIEUnknownChannel, store->GetChannelFromRect(nullptr, CRect(0, 0, 1, 1), 0, 424242, false, 255));
}

TEST_F(RectReadsTest, InterleavedReadsFillOneComponentAndSkipWhatIsOutside) {
  for (bool resident : {true, false}) {
    // Seeds 1, 2 and 3 belong to planes 0, 1 and 2; the check below relies on this when it
    // rebuilds plane p with seed p + 1.
    const SInt32 keys[3] = {Make(20, 8, 8, 1, resident), Make(20, 8, 8, 2, resident), Make(20, 8, 8, 3, resident)};
    unsigned char curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = UInt8(i ^ 0x55);
    store->AttachCurveToChannel(keys[2], &curve);
    // A buffer of 6 x 5 pixels, 4 bytes per pixel, placed at (top -1, left 16):
    // its first row and its last three columns lie outside the channel.
    Bytes buffer(size_t(5 * 6 * 4), kUntouched);
    BufferInfo info;
    // With these strides, component p of buffer pixel (x, y) sits at byte y * 24 + x * 4 + p.
    // Three planes are read into four-byte pixels, so the fourth byte of each pixel must keep its
    // prefill.
    info.top = -1;
    info.left = 16;
    info.colBytes = 4;
    info.rowBytes = 24;
    info.planeBytes = 1;
    info.buffer = buffer.data();
    info.width = 6;
    info.height = 5;
    for (SInt32 plane = 0; plane < 3; ++plane) {
      ASSERT_EQ(kIENoError, store->GetInterleavedChannelFromRect(info, plane, keys[plane]));
    }
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        for (int p = 0; p < 4; ++p) {
          const UInt8 got = buffer[size_t(y * 24 + x * 4 + p)];
          const int cy = y - 1;
          const int cx = 16 + x;
          // Buffer row 0 is channel row -1, and columns 4 and 5 are channel columns 20 and 21,
          // past the last one, 19. Each plane's read must leave these places and the other planes'
          // bytes alone.
          if (p == 3 || cy < 0 || cx >= 20) {
            EXPECT_EQ(kUntouched, got) << y << "," << x << "," << p;
          } else {
            // The size 160 is the 20 x 8 channel's length. Only plane 2 carries a curve, so only
            // its values are mapped.
            UInt8 v = Pattern(160, UInt32(p + 1))[size_t(cy * 20 + cx)];
            if (p == 2) v = curve[v];
            EXPECT_EQ(v, got) << y << "," << x << "," << p;
          }
        }
      }
    }
    // The rectangle form: rounded edges, strides given.
    Bytes two(size_t(3 * 2 * 2), kUntouched);
    // The edges round to rows 1 to 3 and columns 3 to 6 (5.5 goes up), giving 2 rows of 3 pixels.
    // The first pixel is therefore channel byte 1 * 20 + 3 = 23.
    store->FindChannel(keys[0])->GetInterleavedDataFromRect(two.data(), CRect(1.4, 2.6, 3.4, 5.5), 6, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(Pattern(160, 1)[size_t((1 + y) * 20 + 3 + x)], two[size_t(y * 6 + x * 2)]);
    }
    EXPECT_EQ(kIEUnknownChannel, store->GetInterleavedChannelFromRect(info, 0, 777));
    for (SInt32 k : keys) store->DeleteChannel(k);
  }
}

TEST_F(RectReadsTest, KeyedReadsAnswerForMissingChannelsAndSmallBuffers) {
  // The destination starts at 0, so the 255 fill for a missing channel is visible; it is cleared
  // again before each such read.
  const SInt32 key = Make(10, 10, 8, 4, true);
  Bytes dst(100, 0);
  // No channel reads as set; the code tells -1 from an unknown key.
  EXPECT_EQ(kIENoError, store->GetChannelFromRect(dst.data(), 100, CRect(0, 0, 10, 10), 10, -1));
  EXPECT_EQ(Bytes(100, 255), dst);
  std::fill(dst.begin(), dst.end(), 0);
  EXPECT_EQ(kIEUnknownChannel, store->GetChannelFromRect(dst.data(), 100, CRect(0, 0, 10, 10), 10, 99999));
  EXPECT_EQ(Bytes(100, 255), dst);
  std::fill(dst.begin(), dst.end(), 0);
  // The rectangle needs 10 x 10 = 100 bytes but the buffer is given as 40. The fill of 255 stops
  // at byte 40, and the code reports the short buffer even though key -1 alone is no error.
  EXPECT_EQ(kIETagCheckOnBufferFailed, store->GetChannelFromRect(dst.data(), 40, CRect(0, 0, 10, 10), 10, -1));
  EXPECT_EQ(Bytes(40, 255), Bytes(dst.begin(), dst.begin() + 40));
  EXPECT_EQ(Bytes(60, 0), Bytes(dst.begin() + 40, dst.end()));
  // A known channel is not read into a buffer too small for the rectangle.
  EXPECT_EQ(kIETagCheckOnBufferFailed, store->GetChannelFromRect(dst.data(), 99, CRect(0, 0, 10, 10), 10, key));
  EXPECT_EQ(Bytes(60, 0), Bytes(dst.begin() + 40, dst.end()));
  EXPECT_EQ(kIENoError, store->GetChannelFromRect(dst.data(), 100, CRect(0, 0, 10, 10), 10, key));
  EXPECT_EQ(Pattern(100, 4), dst);
  // A null destination or a size of 0 is thrown as an exception, unlike the short buffer above,
  // which only returns a code.
  EXPECT_THROW(store->GetChannelFromRect(nullptr, 100, CRect(0, 0, 1, 1), 1, key), CException);
  EXPECT_THROW(store->GetChannelFromRect(dst.data(), 0, CRect(0, 0, 1, 1), 1, key), CException);

  EXPECT_EQ(0, store->GetChannelByte(99999, 0, 0));
  // The arguments are column, then row: 3 * 10 + 7 = 37. Column 10 is outside a row of 10 and must
  // give 0, although a bare offset of 10 would reach the first byte of row 1.
  EXPECT_EQ(Pattern(100, 4)[37], store->GetChannelByte(key, 7, 3));
  EXPECT_EQ(0, store->GetChannelByte(key, 10, 0));
  EXPECT_FALSE(store->PixelOn(99999, 0, 0));
  EXPECT_EQ(nullptr, store->GetNextChannelTile(99999, *std::make_unique<CTileStatus>()));
}

TEST_F(RectReadsTest, PixelTestsAndTheStorePixel) {
  for (bool resident : {true, false}) {
    const SInt32 bits = store->NewChannel(16, 2, 1, 0, 0, kNewChannelZeroFill, true, false);
    // The leftmost pixel is the highest bit, so 0x40 sets only column 1 of row 0.
    const UInt8 row[2] = {0x40, 0x00};
    store->WriteToChannel(bits, 0, 2, row);
    const SInt32 deep = store->NewChannel(4, 1, 16, 0, 0, kNewChannelZeroFill, true, false);
    const UInt8 sample[2] = {0x00, 0x01};
    // Offset 2 is the second 16-bit sample. Its high byte is 0, so the test for a set pixel has to
    // look at both bytes.
    store->WriteToChannel(deep, 2, 2, sample);
    if (!resident) {
      store->VirtualiseChannel(bits);
      store->VirtualiseChannel(deep);
    }
    EXPECT_TRUE(store->PixelOn(bits, 1, 0));
    EXPECT_FALSE(store->PixelOn(bits, 0, 0));
    EXPECT_FALSE(store->PixelOn(bits, 9, 0));
    // Positions left of, right of and below the channel count as off.
    EXPECT_FALSE(store->PixelOn(bits, -1, 0));
    EXPECT_FALSE(store->PixelOn(bits, 16, 0));
    EXPECT_FALSE(store->PixelOn(bits, 1, 2));
    EXPECT_TRUE(store->PixelOn(deep, 1, 0));   // low byte only
    EXPECT_FALSE(store->PixelOn(deep, 0, 0));
    store->DeleteChannel(bits);
    store->DeleteChannel(deep);
  }

  // Three 8-bit channels holding 10, 20, 30 in key order.
  std::vector<SInt32> keys;
  for (int i = 0; i < 3; ++i) keys.push_back(store->NewChannel(5, 5, 8, 0, 0, kNewChannelZeroFill, true, false));
  // GetPixel puts the channels together in key order, so the values must be assigned by sorted
  // key, not by order of creation. The channels made in the loop above are deleted by then and
  // cannot take one of the three places.
  std::sort(keys.begin(), keys.end());
  for (int i = 0; i < 3; ++i) {
    const UInt8 v = UInt8(10 * (i + 1));
    // Byte 2 * 5 + 3 = 13 is column 3 of row 2, the pixel read below.
    store->WriteToChannel(keys[size_t(i)], 2 * 5 + 3, 1, &v);
  }
  EXPECT_EQ(10 * 65536 + 20 * 256 + 30, store->GetPixel(3, 2));
  EXPECT_EQ(0, store->GetPixel(0, 0));
  // Negative positions read as 0.
  const UInt8 corner = 7;
  store->WriteToChannel(keys[2], 0, 1, &corner);
  // Each negative coordinate is replaced by 0, so this reads pixel (0, 0), where the third channel
  // now holds 7 and the other two 0. PixelOn differs: it answers false for a negative column.
  EXPECT_EQ(7, store->GetPixel(-4, -1));
}

TEST_F(RectReadsTest, ChannelsReadByConsecutiveKeysStopAtTheFirstMissing) {
  // A store stream with channels under keys 3 and 4.
  store->SetBlessedCacheStreamLength(2000);
  LHandleStream stream(LStream::kBigEndian);
  // NewChannel chooses its own keys, so the channels are brought in by reading a stream, which
  // fixes them at 3 and 4. Type and order of each value must match what read expects, hence the
  // explicit SInt32 and UInt16 casts.
  stream << ScratchObj::kScratchObjVersion << false << false << SInt32(2);
  for (SInt32 key : {3, 4}) {
    stream << key << SChannelCacheInfo::kRecordTag << SInt32(20) << SInt32(5) << SInt32(4) << SInt32(8)
           << SInt32(key == 3 ? 1024 : 1536) << UInt16(0) << SInt32(0);
  }
  // Writing left the marker at the end; read has to start from the beginning.
  stream.SetMarker(0, LStream::kFromStart);
  store->read(stream);
  ASSERT_EQ(2, store->ChannelCount());
  store->WriteToChannel(3, 0, 20, Pattern(20, 3).data());
  store->WriteToChannel(4, 0, 20, Pattern(20, 4).data());
  // Room for three planes of 20 bytes. Keys 3 to 5 are asked for with both ends included, the
  // planes lie one after another, and the third stays untouched because key 5 does not exist.
  Bytes dst(60, kUntouched);
  store->GetChannelsFromRect(dst.data(), CRect(0, 0, 4, 5), 3, 5, 0, false);
  EXPECT_EQ(Pattern(20, 3), Bytes(dst.begin(), dst.begin() + 20));
  EXPECT_EQ(Pattern(20, 4), Bytes(dst.begin() + 20, dst.begin() + 40));
  EXPECT_EQ(Bytes(20, kUntouched), Bytes(dst.begin() + 40, dst.end()));
  // A failure while reading names the channel.
  store->VirtualiseChannel(4);
  // Makes the next disk read fail. The channel had to leave memory first, since a resident one
  // could be served without touching the disk.
  store->Faulty().readsBeforeFailure = 0;
  try {
    store->GetChannelsFromRect(dst.data(), CRect(0, 0, 4, 5), 4, 4, 0, true);
    FAIL();
  } catch (const CException& e) {
    EXPECT_NE(nullptr, std::strstr(e.what(), "GetChannelsFromRect:Failed @ channel index 4."));
  }
}

// The channel takes 1,000,000 bytes and is handed out in two strips: 5242 rows (524,200 bytes),
// then the remaining 4758.
TEST_F(RectReadsTest, TheTileWalkHandsOutStripsSizedToTheMemoryGranted) {
  const SInt32 key = store->NewChannel(100, 10000, 8, 0, 0, 0, false, false);
  SChannelCacheInfo& c = *store->FindChannel(key);
  // Mark every row with its number, straight into the disk area.
  Bytes row(100);
  for (SInt32 y = 0; y < 10000; ++y) {
    // The row number modulo 253 fits a byte and shows which row a strip starts at: the second
    // strip begins at row 5242, marked 182.
    std::fill(row.begin(), row.end(), UInt8(y % 253));
    c.WriteToCache(c.GetOffset() + y * 100, row.data(), 100);
  }
  CTileStatus status;
  ASSERT_EQ(kIENoError, store->GetChannelTileStatus(key, CRect(0, 0, 10000, 100), status));
  EXPECT_EQ(5242, status.vStep);
  std::vector<SInt32> heights;
  SInt32 first = 0;
  // Each strip belongs to the caller and is released with mem::free; a null pointer ends the walk.
  // The height is not returned with the strip, so the loop derives it from the strip's position in
  // the walk.
  while (unsigned char* strip = store->GetNextChannelTile(key, status)) {
    const SInt32 rows = SInt32(heights.empty() ? 5242 : 4758);
    for (SInt32 y = 0; y < rows; y += 997) EXPECT_EQ(UInt8((first + y) % 253), strip[size_t(y) * 100 + 50]);
    heights.push_back(rows);
    first += rows;
    mem::free(strip);
    // Stops the test if the walk goes on after the second strip, so a walk that never ends cannot
    // hang it.
    ASSERT_LE(heights.size(), 2u);
  }
  EXPECT_EQ(std::vector<SInt32>({5242, 4758}), heights);
  // Too little memory for a row: an empty walk.
  tbtest::FailAllAllocations(true);
  ASSERT_EQ(kIENoError, store->GetChannelTileStatus(key, CRect(0, 0, 10000, 100), status));
  tbtest::FailAllAllocations(false);
  // The step is settled when the status is set up, which is why only that call runs without
  // memory. A step of 0 keeps the walk empty even though allocations work again by the next line.
  EXPECT_EQ(0, status.vStep);
  EXPECT_EQ(nullptr, store->GetNextChannelTile(key, status));
  // A rectangle without width gives an empty walk too.
  store->GetChannelTileStatus(key, CRect(0, 0, 10, 0.2), status);
  EXPECT_EQ(nullptr, store->GetNextChannelTile(key, status));
}

TEST_F(RectReadsTest, TheReadStreamDeliversTheRectangleRowByRowAndStopsAtItsEnd) {
  for (bool resident : {true, false}) {
    const SInt32 key = Make(30, 20, 8, 6, resident);
    const Bytes data = Pattern(600, 6);
    LStream* raw = nullptr;
    ASSERT_EQ(kIENoError, store->GetChannelData(CRect(5, 4, 9, 14), key, &raw, 10, 1));
    // The caller owns the stream returned through the pointer.
    std::unique_ptr<LStream> stream(raw);
    EXPECT_EQ(40, stream->GetLength());
    Bytes rows(40);
    // The reads of 10, 17 and 13 bytes add up to the full 40. The second covers bytes 10 to 26 and
    // so crosses from row 1 into row 2 at byte 20; the third resumes inside row 2.
    stream->ReadData(rows.data(), 10);
    stream->ReadData(rows.data() + 10, 17);  // across a row's end
    stream->ReadData(rows.data() + 27, 13);
    for (int y = 0; y < 4; ++y) {
      // The first byte delivered is channel byte 5 * 30 + 4 = 154, and each later row starts 30
      // bytes further on in the channel but only 10 further in the stream.
      for (int x = 0; x < 10; ++x) EXPECT_EQ(data[size_t((5 + y) * 30 + 4 + x)], rows[size_t(y * 10 + x)]);
    }
    UInt8 more = 0;
    EXPECT_THROW(stream->ReadData(&more, 1), LStream::ReadDataException);
    try {
      stream->WriteData(&more, 1);
      FAIL();
    } catch (const LStream::WriteDataException& e) {
      EXPECT_NE(nullptr, std::strstr(e.what(), "This stream is write-protected"));
    }
    // A rectangle reaching past the channel reads 0 there.
    ASSERT_EQ(kIENoError, store->GetChannelData(CRect(18, 25, 22, 35), key, &raw, 0, 0));
    // Destroys the first stream and takes over the second. That one lives until the end of the
    // loop body, so it is destroyed after DeleteChannel has removed its channel.
    stream.reset(raw);
    Bytes edge(40);
    stream->ReadData(edge.data(), 40);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 10; ++x) {
        // Only rows 18 and 19 and columns 25 to 29 exist, so 10 of the 40 bytes come from the
        // channel. The stream still delivers the full rectangle instead of ending early.
        const bool inside = 18 + y < 20 && 25 + x < 30;
        EXPECT_EQ(inside ? data[size_t((18 + y) * 30 + 25 + x)] : 0, edge[size_t(y * 10 + x)]) << y << "," << x;
      }
    }
    store->DeleteChannel(key);
  }
  // Starts as a non-null value that is never dereferenced, to show that a failed call sets the
  // pointer to null itself.
  LStream* none = reinterpret_cast<LStream*>(1);
  EXPECT_EQ(kIEUnknownChannel, store->GetChannelData(CRect(0, 0, 1, 1), 4242, &none, 0, 0));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
