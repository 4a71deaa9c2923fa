// The pixel engine stream ('PE02', also read as 'PE01'): its bytes, round
// trips, the optional chequerboard block and the read errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "StreamBytes.h"
#include "foundation/LHandleStream.h"
#include "pixels/ColorTransform.h"
#include "pixels/DuotoneInfo.h"
#include "toolbox/testing.h"

namespace enginestream_test {

using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;
using pixtest::Bytes;
using pixtest::Contents;
using pixtest::Load;

namespace {

// The bytes a streamable record writes on its own.
template <class T>
std::vector<unsigned char> RecordBytes(const T& record) {
  // Big-endian is fixed here so that the bytes do not depend on the host, which a byte-for-byte
  // comparison needs.
  LHandleStream stream(LStream::kBigEndian);
  record.write(stream);
  return Contents(stream);
}

// Returns a plain vector, so that a test can damage single bytes and feed them to another engine
// through Load.
std::vector<unsigned char> EngineBytes(const CPixelEngine& engine) {
  LHandleStream stream(LStream::kBigEndian);
  engine.write(stream);
  return Contents(stream);
}

class EngineStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // Set after Reset, so that the limit holds for the test about to run; TearDown resets again so
    // that it does not outlive the test.
    tbtest::SetMaxBlock(64 * 1024 * 1024);
  }
  void TearDown() override { tbtest::Reset(); }

  // An RGB engine with a curve, a matrix, tile settings and three records.
  std::unique_ptr<TestEngine> Populated() {
    auto engine = std::make_unique<TestEngine>(Planar(kImageModeRGBColor, 3, 40, 30));
    // An image of 40 x 30 in tiles of at most 16 x 10 needs 3 columns (40 / 16 rounded up) and 3
    // rows, which gives the 9 export tiles the tests below expect.
    engine->SetMaximumTileWidth(16);
    engine->SetMaximumTileHeight(10);
    engine->GetTileCount();
    unsigned char curve[256];
    // Inverts the samples, so 0 becomes 255 and 255 becomes 0. No entry maps to itself, so an
    // identity curve cannot be mistaken for this one.
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(255 - i);
    engine->SetTransferCurves(&curve, true);
    engine->AddChannelRecord("Alpha 1", CColorInfo(10, 20, 30), 0.5, false, -1);
    engine->AddChannelRecord("Spot", CColorInfo(200, 100, 0), 0.75, true, -1);
    engine->AddChannelRecord("Alpha 2", CColorInfo(1, 2, 3), 1.0, false, -1);
    // A single marked palette entry, looked up again after the round trip to show that the colour
    // table travelled with the engine.
    engine->mColorTable[2][7] = 70;
    return engine;
  }
};

// Builds the stream a second time by hand, field by field, and compares whole buffers. A field
// added, dropped or moved in the writer must be changed here and also in the offsets that later
// tests add up from the same layout.
TEST_F(EngineStreamTest, WrittenBytesFollowTheLayout) {
  std::unique_ptr<TestEngine> engine = Populated();
  engine->SetSupportsMultipleLayers();

  Bytes expected;
  expected.u32('PE02');
  // Copies of the engine's bases, so that their own writers run.
  expected.append(RecordBytes(CPixelInfo(static_cast<const CPixelInfo&>(*engine))));
  expected.append(RecordBytes(CPaletteInfo(static_cast<const CPaletteInfo&>(*engine))));
  expected.append(RecordBytes(engine->GetExportInfo()));
  // Width comes before height, each as minimum then maximum: 1 to 16 across and 1 to 10 down, the
  // maxima being those set in Populated.
  expected.u32(1).u32(16).u32(1).u32(10);  // tile limits
  expected.u32(9).u32(16).u32(10);        // export count, width, height
  // Three records were added, so the counter stands at 3. It is the last of nine longs, a position
  // the round trip test relies on.
  expected.u32(0).u32(3);                 // allowance, channel-id counter
  // Another name for the same buffer, not a copy: what is appended from here on is part of the
  // final comparison.
  Bytes& tail = expected;
  tail.u32(256);
  for (int i = 0; i < 256; ++i) tail.u8(255 - i);
  // Populated sets no matrix itself, and the engine's scales by the image size: a is the width 40
  // and d the height 30. The bounds that follow run top, left, bottom, right, so there 30 comes
  // before 40.
  tail.f64(40).f64(0).f64(0).f64(30).f64(0).f64(0);  // matrix a b c d tx ty
  tail.f64(0).f64(0).f64(30).f64(40);              // scaled bounds
  tail.u32(3).u32('CV01');
  // The count stands before the list tag; the records follow the tag back to back in index order.
  for (SInt32 i = 0; i < 3; ++i) tail.append(RecordBytes(*engine->GetIndexedChanInfo(i)));
  tail.u32(0x43505246).u32(0);  // 'CPRF', no profile
  tail.u32(0);                  // no duotone information
  tail.u8(0).u8(0).u8(1);       // drawing, colourised, multiple layers

  EXPECT_EQ(EngineBytes(*engine), expected.get());
}

TEST_F(EngineStreamTest, RoundTripKeepsEverythingButTheIds) {
  std::unique_ptr<TestEngine> source = Populated();
  LHandleStream stream(LStream::kBigEndian);
  source->write(stream);
  // Writing left the marker behind the last byte, so the stream must be rewound before it can be
  // read.
  stream.SetMarker(0, LStream::kFromStart);

  // Differs from the source in mode, planes and size, so that a value the read failed to replace
  // shows up as a mismatch.
  TestEngine target(Planar(kImageModeGrayScale, 1, 2, 2));
  target.read(stream);
  // The read has to use up the stream exactly; stopping early or late would misplace whatever
  // follows an engine.
  EXPECT_EQ(stream.GetMarker(), stream.GetLength());
  EXPECT_EQ(target.bounds(), source->bounds());
  EXPECT_EQ(target.mode(), kImageModeRGBColor);
  EXPECT_EQ(target.rowBytes(), source->rowBytes());
  EXPECT_EQ(target.mColorTable[2][7], 70);
  EXPECT_EQ(target.GetMaximumTileWidth(), 16);
  EXPECT_EQ(target.GetMaximumTileHeight(), 10);
  EXPECT_EQ(target.GetExportTileCount(), 9);
  EXPECT_TRUE(target.GetMatrix() == source->GetMatrix());
  EXPECT_EQ(target.GetScaledBounds(), source->GetScaledBounds());
  unsigned char curve[256];
  ASSERT_TRUE(target.GetTransferCurves(curve));
  EXPECT_EQ(curve[0], 255);
  ASSERT_EQ(target.GetChannelInfoCount(), 3);
  for (SInt32 i = 0; i < 3; ++i) {
    const SChannelInfo* a = source->GetIndexedChanInfo(i);
    const SChannelInfo* b = target.GetIndexedChanInfo(i);
    EXPECT_EQ(a->GetNameString(), b->GetNameString());
    EXPECT_TRUE(a->GetColor() == b->GetColor());
    EXPECT_EQ(a->Opacity(), b->Opacity());
    EXPECT_EQ(a->IsSpot(), b->IsSpot());
    // Ids are not taken from the stream: each record read draws a new one from the counter, so the
    // two engines never agree on them.
    EXPECT_NE(a->GetID(), b->GetID());
  }
  EXPECT_NE(target.GetIndexedChanInfo(1)->RedSolidityLUT(), nullptr);
  // Written again, the stream is the same but for the channel-id counter
  // (the records read drew three more ids).
  std::vector<unsigned char> again = EngineBytes(target);
  std::vector<unsigned char> first = Contents(stream);
  // The marker, the two descriptions and the palette end at 4 + 88 + 1072 + 88 = 1252. Eight longs
  // (32 bytes) precede the counter, which puts it at 1284.
  const size_t counterAt = 4 + 88 + 1072 + 88 + 32;
  ASSERT_EQ(again.size(), first.size());
  // The low byte comes last in big-endian order. The target took the counter 3 from the stream and
  // then drew three ids, hence 6.
  EXPECT_EQ(again[counterAt + 3], 6);
  // Blanks the four counter bytes in both buffers, so that the comparison covers every other byte.
  std::fill(again.begin() + std::ptrdiff_t(counterAt), again.begin() + std::ptrdiff_t(counterAt) + 4, 0);
  std::fill(first.begin() + std::ptrdiff_t(counterAt), first.begin() + std::ptrdiff_t(counterAt) + 4, 0);
  EXPECT_EQ(again, first);
}

TEST_F(EngineStreamTest, AbsentCurveKeepsTheReadersCurve) {
  TestEngine plain(Planar(kImageModeGrayScale, 1, 4, 4));
  std::vector<unsigned char> bytes = EngineBytes(plain);
  // Curve length 0 and no curve bytes: 'PE02', two descriptions, palette,
  // nine longs, then the length.
  const size_t curveAt = 4 + 88 + 1072 + 88 + 36;
  // Guards the iterators of the next check, which would otherwise run past the end of a stream
  // that came out too short.
  ASSERT_GT(bytes.size(), curveAt + 4);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + std::ptrdiff_t(curveAt), bytes.begin() + std::ptrdiff_t(curveAt) + 4),
            (std::vector<unsigned char>{0, 0, 0, 0}));

  TestEngine reader(Planar(kImageModeGrayScale, 1, 4, 4));
  unsigned char curve[256];
  // A curve the stream does not contain: i / 3 sends 99 to 33, where an identity curve would give
  // 99. Finding 33 after the read shows that a length of 0 left the reader's curve alone.
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i / 3);
  reader.SetTransferCurves(&curve, true);
  LHandleStream stream(LStream::kBigEndian);
  Load(stream, bytes);
  reader.read(stream);
  unsigned char out[256];
  ASSERT_TRUE(reader.GetTransferCurves(out));
  EXPECT_EQ(out[99], 33);
}

// A transform with or without profile bytes.
class ProfileTransform : public ColorTransform {
public:
  using ColorTransform::ColorTransform;
  // Never valid and never converting: the transform serves only to carry profile bytes. SetCMM is
  // still expected to accept it.
  bool Valid() const override { return false; }
  SInt32 Convert(const ColorXFormParamBlock&, ColorXFormParamBlock&) const override { return -1; }
};

TEST_F(EngineStreamTest, ProfileOfTheColourTransform) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 4));
  const std::vector<unsigned char> withoutTransform = EngineBytes(engine);
  ASSERT_TRUE(engine.SetCMM(new ProfileTransform(kImageModeRGBColor)));
  EXPECT_EQ(EngineBytes(engine), withoutTransform) << "a transform without profile writes a length of 0";

  const unsigned char profile[] = {'p', 'r', 'o', 'f', 'i', 'l', 'e'};
  ASSERT_TRUE(engine.SetCMM(new ProfileTransform(profile, 7, kImageModeRGBColor)));
  const std::vector<unsigned char> bytes = EngineBytes(engine);
  // The length word is written even without a profile, so only the 7 profile bytes are added.
  ASSERT_EQ(bytes.size(), withoutTransform.size() + 7);
  // Counted back from the end of the shorter stream: 3 flags, 4 bytes of duotone word and 4 of
  // length, so this is where the length starts. The check below begins 4 bytes earlier at the
  // marker and spans 4 + 4 + 7 = 15 bytes.
  const size_t at = withoutTransform.size() - 3 - 4 - 4;  // before flags, duotone word and length
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + std::ptrdiff_t(at) - 4, bytes.begin() + std::ptrdiff_t(at) + 11),
            (Bytes().u32(0x43505246).u32(7).raw(profile, 7).get()));

  TestEngine reader(Planar(kImageModeRGBColor, 3, 4, 4));
  LHandleStream stream(LStream::kBigEndian);
  Load(stream, bytes);
  reader.read(stream);
  // The reader was given no transform, so the one found here was made by the read from the profile
  // bytes.
  ASSERT_NE(reader.GetCMM(), nullptr);
  ASSERT_EQ(reader.GetCMM()->GetProfileSize(), 7);
  EXPECT_EQ(0, std::memcmp(reader.GetCMM()->GetProfile(), profile, 7));
  EXPECT_EQ(reader.GetCMM()->GetInColorSpace(), kImageModeRGBColor);
}

TEST_F(EngineStreamTest, OlderVersionWithoutTheLastFlag) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  std::vector<unsigned char> bytes = EngineBytes(engine);
  bytes[3] = '1';    // 'PE01'
  bytes.pop_back();  // no multiple-layers flag
  TestEngine reader(Planar(kImageModeGrayScale, 1, 4, 4));
  // Set beforehand because the older stream says nothing about it: a read that cleared the flag,
  // or took a byte from beyond the end, would fail the checks below.
  reader.SetSupportsMultipleLayers();
  LHandleStream stream(LStream::kBigEndian);
  Load(stream, bytes);
  reader.read(stream);
  EXPECT_EQ(stream.GetMarker(), SInt32(bytes.size()));
  EXPECT_TRUE(reader.SupportsMultipleLayers());
}

TEST_F(EngineStreamTest, ChequerboardBlockAndTrailingBytes) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  const std::vector<unsigned char> bytes = EngineBytes(engine);

  // Other bytes after the engine are left for the next reader.
  std::vector<unsigned char> other = bytes;
  // Four bytes are as many as a block tag has, so the reader can look at them, find no
  // chequerboard tag and must put the marker back to the end of the engine.
  other.insert(other.end(), {'X', 'Y', 'Z', 'W'});
  TestEngine reader(Planar(kImageModeGrayScale, 1, 4, 4));
  LHandleStream stream(LStream::kBigEndian);
  Load(stream, other);
  reader.read(stream);
  EXPECT_EQ(stream.GetMarker(), SInt32(bytes.size()));

  // A chequerboard block is applied.
  std::vector<unsigned char> chequer = bytes;
  // The block is 14 bytes: the tag, the size as a long, then red, green and blue of the first
  // colour and of the alternate one.
  const std::vector<unsigned char> block = Bytes().raw("CHQR", 4).u32(4).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).get();
  chequer.insert(chequer.end(), block.begin(), block.end());
  Load(stream, chequer);
  reader.read(stream);
  EXPECT_EQ(reader.GetCheckerboardSize(), 4);
  unsigned char r, g, b;
  reader.GetCheckerboardColor(r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));
  reader.GetAltCheckerboardColor(r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{4, 5, 6}));

  // A block cut short is swallowed: the engine has been read.
  std::vector<unsigned char> cut = bytes;
  // Nine bytes hold the tag, the size and only the first red value, so the data runs out within
  // the colours.
  cut.insert(cut.end(), block.begin(), block.begin() + 9);
  Load(stream, cut);
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "");
}

TEST_F(EngineStreamTest, UnknownVersionLeavesTheEngineUnchanged) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 8, 8));
  std::vector<unsigned char> bytes = EngineBytes(engine);
  bytes[3] = '3';
  TestEngine reader(Planar(kImageModeGrayScale, 1, 4, 4));
  reader.AddChannelRecord("kept", CColorInfo(0, 0, 0), 1.0, false, -1);
  LHandleStream stream(LStream::kBigEndian);
  Load(stream, bytes);
  // The version is checked before anything is replaced, which is why the mode and the record of
  // the reader survive.
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "read:version control bad: expected 'PE02', got 'PE03'");
  EXPECT_EQ(reader.mode(), kImageModeGrayScale);
  EXPECT_EQ(reader.GetChannelInfoCount(), 1);
}

TEST_F(EngineStreamTest, DuotoneInformation) {
  TestEngine engine(Planar(kImageModeMultitone, 1, 4, 4));
  engine.GiveDuotone(new DuotoneInfo());
  DuotoneInfo two;
  two.SetInkCount(2);
  engine.SetDuotoneInfo(two);
  const std::vector<unsigned char> bytes = EngineBytes(engine);

  // Given no duotone information of its own, so the tone count of 2 can only come from the stream.
  TestEngine reader(Planar(kImageModeMultitone, 1, 4, 4));
  LHandleStream stream(LStream::kBigEndian);
  Load(stream, bytes);
  reader.read(stream);
  EXPECT_EQ(reader.GetMultitoneToneCount(), 2);

  // A stream without duotone information keeps the reader's.
  TestEngine plain(Planar(kImageModeMultitone, 1, 4, 4));
  Load(stream, EngineBytes(plain));
  reader.read(stream);
  EXPECT_EQ(reader.GetMultitoneToneCount(), 2);
}

// The byte offset of the record-list tag in a stream of an engine without
// curve and records.
size_t ListTagOffset() { return 4 + 88 + 1072 + 88 + 36 + 4 + 48 + 32 + 4; }

TEST_F(EngineStreamTest, ReadErrors) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  const std::vector<unsigned char> bytes = EngineBytes(engine);
  // After the nine longs come the curve length 0 (4), the matrix (48), the scaled bounds (32) and
  // the record count (4), which puts the tag at 1376.
  const size_t listTag = ListTagOffset();
  ASSERT_EQ(std::vector<unsigned char>(bytes.begin() + std::ptrdiff_t(listTag), bytes.begin() + std::ptrdiff_t(listTag) + 4),
            (std::vector<unsigned char>{'C', 'V', '0', '1'}));

  LHandleStream stream(LStream::kBigEndian);
  TestEngine reader(Planar(kImageModeGrayScale, 1, 4, 4));
  reader.AddChannelRecord("gone", CColorInfo(0, 0, 0), 1.0, false, -1);

  // Each case starts again from the undamaged bytes and spoils one field, so the message belongs
  // to that field alone.
  std::vector<unsigned char> badList = bytes;
  badList[listTag + 3] = '2';
  Load(stream, badList);
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "read:channel version check failed");
  EXPECT_EQ(reader.GetChannelInfoCount(), 0) << "the records are removed before the tag is checked";

  std::vector<unsigned char> badProfile = bytes;
  badProfile[listTag + 4] = 'X';
  Load(stream, badProfile);
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "read:bad profile marker");

  std::vector<unsigned char> badDuotone = bytes;
  // Past the list tag (4) and the profile marker and length (8) lies the duotone word; its low
  // byte turns 0 into 1, which is not accepted.
  badDuotone[listTag + 4 + 8 + 3] = 1;
  Load(stream, badDuotone);
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "read:Duotone flag in incoming stream looks wrong");

  // A curve of another length than 256 is not an engine's.
  std::vector<unsigned char> badCurve = bytes;
  // Walks back from the tag over count, bounds, matrix and length word; the low byte makes the
  // length 12.
  badCurve[listTag - 4 - 32 - 48 - 4 + 3] = 12;
  Load(stream, badCurve);
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "read:transfer curve length [12] not supported");
}

TEST_F(EngineStreamTest, CountsBeyondTheDataEndCleanly) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  const std::vector<unsigned char> bytes = EngineBytes(engine);
  const size_t listTag = ListTagOffset();
  LHandleStream stream(LStream::kBigEndian);
  TestEngine reader(Planar(kImageModeGrayScale, 1, 4, 4));

  // A huge record count: the records run out of data.
  std::vector<unsigned char> manyRecords = bytes;
  // The count becomes 0x00FF0000, that is 16711680 records, while only a few bytes follow. Which
  // error ends the read is left open.
  manyRecords[listTag - 4] = 0x00;
  manyRecords[listTag - 3] = 0xFF;
  Load(stream, manyRecords);
  EXPECT_NE(ThrownText([&] { reader.read(stream); }), "");

  // A negative record count reads none.
  std::vector<unsigned char> negative = bytes;
  // The top byte sets the sign: 0xFF000000 is -16777216 as a signed long.
  negative[listTag - 4] = 0xFF;
  Load(stream, negative);
  EXPECT_EQ(ThrownText([&] { reader.read(stream); }), "");
  EXPECT_EQ(reader.GetChannelInfoCount(), 0);

  // A profile longer than the stream fails before anything is set aside.
  std::vector<unsigned char> longProfile = bytes;
  // The length word follows the 4-byte list tag and the 4-byte profile marker; it now asks for
  // 0x7F000000 bytes.
  longProfile[listTag + 8] = 0x7F;
  Load(stream, longProfile);
  const SInt64 before = tbtest::AllocationCount();
  EXPECT_NE(ThrownText([&] { reader.read(stream); }), "");
  EXPECT_LT(tbtest::AllocationCount() - before, 100);
}

TEST_F(EngineStreamTest, WritingMismatchedRecordsFails) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  engine.AddChannelRecord("a", CColorInfo(0, 0, 0), 1.0, false, -1);
  // Order hands out the engine's own list, so changing an entry in place makes it disagree with
  // the record it stands for. It is put back at the end, before the engine is destroyed.
  engine.Order()[0] += 1;
  LHandleStream stream(LStream::kBigEndian);
  EXPECT_EQ(ThrownText([&] { engine.write(stream); }), "write:channel information does not matchup");
  engine.Order()[0] -= 1;
}

}  // namespace

}  // namespace enginestream_test
