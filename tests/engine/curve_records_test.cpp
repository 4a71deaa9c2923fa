// The curves record in both of its kinds (curves and lookup tables), its
// curves and points, the stand-alone curves-file layout and the counted list
// of curves; the photo filter's getters and the selective-colour plates.
// Every expected byte and table entry is worked out by hand from the record
// layouts: a straight two-knot curve truncates, a single knot is constant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "adjustments/AdjustmentSettings.h"
#include "engine/CAdjustmentLayer.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"

namespace curve_records_test {

using enginetest::RecordingEngine;
using enginetest::ThrownText;

namespace {

using Bytes = std::vector<unsigned char>;

struct Writer {
  Bytes b;
  Writer& u8(UInt32 v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Writer& u16(UInt32 v) { return u8(v >> 8).u8(v); }
  Writer& u32(UInt32 v) { return u16(v >> 16).u16(v & 0xFFFF); }
  // A 256-entry table whose entry i is f(i).
  template <typename F>
  Writer& table(F f) {
    for (int i = 0; i < 256; ++i) u8(UInt32(f(i)));
    return *this;
  }
  // A curve: count, then (output, input) pairs.
  Writer& curve(const std::vector<std::pair<int, int>>& points) {
    u16(UInt32(points.size()));
    for (const auto& p : points) u16(UInt32(p.first)).u16(UInt32(p.second));
    return *this;
  }
};

Bytes All(LHandleStream& s) {
  Bytes b(static_cast<size_t>(s.GetLength()));
  s.SetMarker(0, LStream::kFromStart);
  if (!b.empty()) s.ReadData(b.data(), SInt32(b.size()));
  return b;
}

template <typename R>
Bytes Written(const R& record) {
  LHandleStream out(LStream::kBigEndian);
  record.write(out);
  return All(out);
}

// Reads `record` from `bytes` and answers where the reader stopped.
template <typename R>
SInt32 ReadFrom(R& record, Bytes bytes) {
  LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  record.read(in);
  return in.GetMarker();
}

std::vector<int> TableOf(const CurveMap& map, SInt32 slot) {
  const unsigned char* t = map.GetTable(slot);
  return std::vector<int>(t, t + 256);
}

template <typename F>
std::vector<int> Expected(F f) {
  std::vector<int> v(256);
  for (int i = 0; i < 256; ++i) v[i] = f(i);
  return v;
}

int Same(int i) { return i; }

}  // namespace

TEST(CurveRecords, CurvesKindBuildsTablesFromItsCurvesAndIdentityElsewhere) {
  // Mask 3: slot 0 a straight line from (0, 0) to (200, 100), slot 1 a
  // single knot (output 128 at input 64).
  Writer w;
  w.u8(0).u16(1).u32(3).curve({{0, 0}, {100, 200}}).curve({{128, 64}});
  CurveMap map;
  EXPECT_EQ(ReadFrom(map, w.b), SInt32(w.b.size()));
  EXPECT_EQ(map.GetKind(), CurveMap::kCurvesKind);
  EXPECT_EQ(map.GetVersion(), 1);
  EXPECT_EQ(map.GetChannelMapping(), 3u);
  // A straight line truncates (x / 2 up to the last knot), then stays flat.
  EXPECT_EQ(TableOf(map, 0), Expected([](int x) { return x <= 200 ? x / 2 : 100; }));
  EXPECT_EQ(TableOf(map, 1), Expected([](int) { return 128; }));
  for (SInt32 slot = 2; slot < CurveMap::kSlots; ++slot) EXPECT_EQ(TableOf(map, slot), Expected(Same)) << slot;
  EXPECT_TRUE(map.hasCurve(0));
  EXPECT_FALSE(map.hasCurve(2));
  ASSERT_EQ(map.GetPoints(1).size(), 1u);
  EXPECT_EQ(map.GetPoints(1)[0], ioVals(128, 64));
}

TEST(CurveRecords, PointsAreKeptAndWrittenInRisingInputOrder) {
  Writer w;
  w.u8(0).u16(1).u32(1).curve({{255, 255}, {200, 128}, {0, 0}});
  CurveMap map;
  ReadFrom(map, w.b);
  Writer sorted;
  sorted.u8(0).u16(1).u32(1).curve({{0, 0}, {200, 128}, {255, 255}});
  EXPECT_EQ(Written(map), sorted.b);

  PSCurve curve;
  curve.AddPoint(50, 90);
  curve.AddPoint(10, 20);
  curve.AddPoint(70, 40);
  const std::vector<ioVals> want = {ioVals(10, 20), ioVals(70, 40), ioVals(50, 90)};
  EXPECT_EQ(curve.GetPoints(), want);
  EXPECT_EQ(curve.exportByteCount(), 14);
  EXPECT_FALSE(curve.IsLinear());
  EXPECT_TRUE(PSCurve().IsLinear());
}

TEST(CurveRecords, LinearCurvesAreNotWritten) {
  // An identity curve in slot 0 and a raising one in slot 3: only slot 3 is
  // named by the mapping written; a map of identity curves alone writes its
  // seven-byte header with mapping 0.
  CurveMap map;
  map.SetCurve(0, {{0, 0}, {255, 255}});
  EXPECT_EQ(Written(map), (Writer().u8(0).u16(1).u32(0).b));
  map.SetCurve(3, {{0, 0}, {255, 128}});
  EXPECT_EQ(map.GetChannelMapping(), 9u);
  EXPECT_EQ(map.OptimiseChannelMapping(), 8u);
  EXPECT_EQ(Written(map), (Writer().u8(0).u16(1).u32(8).curve({{0, 0}, {255, 128}}).b));
  // A default map is undefined and writes its header alone.
  EXPECT_EQ(Written(CurveMap()), (Writer().u8(2).u16(1).u32(0).b));
}

TEST(CurveRecords, LookupKindFillsTheSlotsOfItsMaskInOrder) {
  // Mask 5: the first table fills slot 0, the second slot 2.
  Writer w;
  w.u8(1).u16(1).u32(5).table([](int i) { return 255 - i; }).table([](int i) { return i / 2; });
  CurveMap map;
  EXPECT_EQ(ReadFrom(map, w.b), 7 + 512);
  EXPECT_EQ(map.GetKind(), CurveMap::kLookupKind);
  EXPECT_EQ(TableOf(map, 0), Expected([](int i) { return 255 - i; }));
  EXPECT_EQ(TableOf(map, 2), Expected([](int i) { return i / 2; }));
  for (SInt32 slot : {1, 3, 4}) EXPECT_EQ(TableOf(map, slot), Expected(Same)) << slot;
  // Written back in the form read, byte for byte.
  EXPECT_EQ(Written(map), w.b);
  // A copy keeps the tables.
  const CurveMap copy(map);
  EXPECT_EQ(TableOf(copy, 2), Expected([](int i) { return i / 2; }));
  EXPECT_TRUE(copy == map);
  EXPECT_EQ(ThrownText([&] { map.GetPoints(0); }), "GetPoints:failed (this is not a curve but a look-up!");
  EXPECT_EQ(ThrownText([&] { map.OptimiseChannelMapping(); }),
            "OptimiseChannelMapping:failed because map is out of sync with curve array");
}

TEST(CurveRecords, LookupTablesPastTheFifthSlotAreReadAndDropped) {
  // Mask 0x82: slot 1 and bit 7; both tables are read, the second unused,
  // and the map writes back only the present slot.
  Writer w;
  w.u8(1).u16(1).u32(0x82).table([](int i) { return i ^ 0x0F; }).table([](int) { return 7; });
  Writer trailer = w;
  trailer.u32(0xDEADBEEF);
  CurveMap map;
  EXPECT_EQ(ReadFrom(map, trailer.b), 7 + 512);
  EXPECT_EQ(TableOf(map, 1), Expected([](int i) { return i ^ 0x0F; }));
  for (SInt32 slot : {0, 2, 3, 4}) EXPECT_EQ(TableOf(map, slot), Expected(Same)) << slot;
  EXPECT_EQ(Written(map), (Writer().u8(1).u16(1).u32(2).table([](int i) { return i ^ 0x0F; }).b));
}

TEST(CurveRecords, OtherKindsKeepTheHeaderAndLeaveTheMapUndefined) {
  Writer w;
  w.u8(7).u16(4).u32(3).u16(2);
  CurveMap map;
  EXPECT_EQ(ReadFrom(map, w.b), 7);
  EXPECT_EQ(map.GetKind(), CurveMap::kUndefinedKind);
  EXPECT_EQ(map.GetVersion(), 4);
  EXPECT_EQ(map.GetChannelMapping(), 3u);
  // Its mask names slots without curves; it is written as a header with
  // mapping 0, not refused.
  EXPECT_EQ(Written(map), (Writer().u8(2).u16(4).u32(0).b));
}

TEST(CurveRecords, BadInputEndsInAnException) {
  struct Case {
    const char* what;
    Bytes body;
  } cases[] = {
      {"a header cut short", Writer().u8(0).u16(1).u16(0).b},
      {"a curve count beyond the body", Writer().u8(0).u16(1).u32(1).u16(19).u16(0).u16(0).b},
      {"a curve of 300 points", Writer().u8(0).u16(1).u32(1).u16(300).b},
      {"a table cut short", Writer().u8(1).u16(1).u32(1).u8(1).u8(2).b},
      {"32 tables announced, one given", Writer().u8(1).u16(1).u32(0xFFFFFFFF).table(Same).b},
  };
  for (const Case& c : cases) {
    CurveMap map;
    EXPECT_THROW(ReadFrom(map, c.body), CException) << c.what;
  }
  // A count of 0 or less reads no point.
  for (UInt32 count : {0u, 0xFFFDu}) {
    CurveMap map;
    Writer w;
    w.u8(0).u16(1).u32(1).u16(count);
    EXPECT_EQ(ReadFrom(map, w.b), 9) << count;
    EXPECT_TRUE(map.GetPoints(0).empty());
    EXPECT_EQ(TableOf(map, 0), Expected(Same));
  }
}

TEST(CurveRecords, SlotOperationsAndTheirRefusals) {
  CurveMap map;
  EXPECT_EQ(ThrownText([&] { map.DeleteCurve(5); }), "DeleteCurve:index out of range");
  EXPECT_EQ(ThrownText([&] { map.ReplaceCurve(-1, new PSCurve()); }), "DeleteCurve:index out of range");
  EXPECT_EQ(ThrownText([&] { map.GetPoints(0); }), "GetPoints:failed (this is not a curve but a look-up!");
  auto* curve = new PSCurve();
  curve->AddPoint(128, 64);
  map.ReplaceCurve(4, curve);
  EXPECT_EQ(map.GetKind(), CurveMap::kCurvesKind);
  EXPECT_EQ(map.GetChannelMapping(), 0x10u);
  EXPECT_EQ(ThrownText([&] { map.GetPoints(3); }), "GetPoints:failed (bad index)");
  map.BuildLookupfromCurves();
  EXPECT_EQ(TableOf(map, 4), Expected([](int) { return 128; }));
  // A copy gets its own curves and builds its tables.
  CurveMap copy;
  copy = map;
  map.DeleteCurve(4);
  EXPECT_EQ(map.GetChannelMapping(), 0u);
  EXPECT_EQ(copy.GetPoints(4).size(), 1u);
  EXPECT_EQ(TableOf(copy, 4), Expected([](int) { return 128; }));
  map.DeleteCurve(4);  // an absent slot: nothing happens
  // The engine's setter checks what it is given.
  EXPECT_THROW(map.SetCurve(5, {{0, 0}, {255, 255}}), CException);
  EXPECT_THROW(map.SetCurve(0, {{0, 10}, {255, 10}}), CException);
}

TEST(CurveRecords, CurveComparisonLooksAtTheLeadingPoints) {
  PSCurve a, b;
  a.AddPoint(0, 0);
  b.AddPoint(0, 0);
  b.AddPoint(9, 9);
  EXPECT_TRUE(a == b) << "the other curve's further points are not looked at";
  EXPECT_FALSE(b == a) << "a shorter other curve compares unequal";
}

TEST(CurveRecords, StandAloneCurvesFileLayout) {
  // Version 3 and three curves: the first and last the two-point identity
  // (left absent), the middle one into slot 1.
  Writer w;
  w.u16(3).u16(3).curve({{0, 0}, {255, 255}}).curve({{30, 0}, {255, 255}}).curve({{0, 0}, {255, 255}});
  ExportCurveMap map;
  EXPECT_EQ(ReadFrom(map, w.b), SInt32(w.b.size()));
  EXPECT_EQ(map.GetChannelMapping(), 2u);
  EXPECT_EQ(map.GetVersion(), 3);
  Writer want;
  want.u16(3).u16(5).curve({{0, 0}, {255, 255}}).curve({{30, 0}, {255, 255}});
  for (int i = 0; i < 3; ++i) want.curve({{0, 0}, {255, 255}});
  EXPECT_EQ(Written(map), want.b);

  // Six curves that are not identity: the sixth has no slot.
  Writer six;
  six.u16(1).u16(6);
  for (int i = 0; i < 6; ++i) six.curve({{10, 0}, {255, 255}});
  ExportCurveMap tooMany;
  EXPECT_EQ(ThrownText([&] { ReadFrom(tooMany, six.b); }), "DeleteCurve:index out of range");

  // Tables from a stream of 600 bytes: two tables, the rest identity; each
  // slot is written as its own table.
  Writer tables;
  tables.table([](int i) { return 255 - i; }).table([](int) { return 9; });
  tables.b.resize(600, 0);
  ExportCurveMap imported;
  LDataStream in(tables.b.data(), SInt32(tables.b.size()), LStream::kBigEndian);
  imported.ImportMap(in);
  EXPECT_EQ(imported.GetKind(), CurveMap::kLookupKind);
  EXPECT_EQ(imported.GetChannelMapping(), 0u);
  EXPECT_EQ(TableOf(imported, 1), Expected([](int) { return 9; }));
  EXPECT_EQ(TableOf(imported, 2), Expected(Same));
  // No slot present: five identity tables.
  Writer identity;
  for (int i = 0; i < 5; ++i) identity.table(Same);
  EXPECT_EQ(Written(imported), identity.b);

  Writer lookup;
  lookup.u8(1).u16(1).u32(4).table([](int i) { return i / 3; });
  ExportCurveMap fromLayer;
  static_cast<CurveMap&>(fromLayer) = [&] {
    CurveMap m;
    ReadFrom(m, lookup.b);
    return m;
  }();
  Writer slot2;
  slot2.table(Same).table(Same).table([](int i) { return i / 3; }).table(Same).table(Same);
  EXPECT_EQ(Written(fromLayer), slot2.b);
  EXPECT_EQ(ThrownText([&] { Written(ExportCurveMap()); }), "write:called when curve is in bad state or undefined");
}

TEST(CurveRecords, CountedListOfCurves) {
  Writer w;
  w.u16(77).u16(2).curve({{1, 2}}).curve({{3, 4}, {5, 6}});
  PSCurves list;
  EXPECT_EQ(ReadFrom(list, w.b), SInt32(w.b.size()));
  ASSERT_EQ(list.CountCurves(), 2);
  EXPECT_EQ(list.exportByteCount(), 4 + 6 + 10);
  Writer want;
  want.u16(1).u16(2).curve({{1, 2}}).curve({{3, 4}, {5, 6}});
  EXPECT_EQ(Written(list), want.b);
}

TEST(CurveRecords, EngineStreamsOfWiderMapsStayInStep) {
  // A curves layer's record as streams once held it: a curve for every
  // mapped channel up to 15.  The curve of channel 6 is read past, so the
  // bytes after the record are where the next reader expects them.
  RecordingEngine engine;
  CCurveAdjustmentLayer layer(&engine);
  CurveMap map;
  map.SetCurve(0, {{0, 0}, {200, 128}, {255, 255}});
  layer.SetCurves(map);
  LHandleStream out(LStream::kBigEndian);
  layer.write(out);
  Bytes bytes = All(out);
  const size_t body = 7 + 2 + 3 * 4;
  ASSERT_GT(bytes.size(), body);
  bytes[bytes.size() - body + 3 + 3] |= 0x40;  // low byte of the mapping: bit 6
  Writer wide;
  wide.b = bytes;
  wide.curve({{10, 0}, {255, 255}}).u32(0x12345678);
  CCurveAdjustmentLayer back(&engine);
  LDataStream in(wide.b.data(), SInt32(wide.b.size()), LStream::kBigEndian);
  in.SetMarker(4, LStream::kFromStart);  // past the kind tag the stream's reader takes
  back.read(in);
  UInt32 next = 0;
  in >> next;
  EXPECT_EQ(next, 0x12345678u);
  CurveMap got;
  back.GetCurves(got);
  EXPECT_EQ(got.GetCurve(0), map.GetCurve(0));
}

TEST(PhotoFilterRecord, GettersOfTheBody) {
  // Mode 2, components 74565 (0x12345), 65535 and 7, density halves 0 and
  // 40, luminosity off.
  Writer w;
  w.u16(2).u32(74565).u32(65535).u32(7).u16(0).u16(40).u8(0).u8(0);
  PhotoFilter* filter = new PhotoFilter();
  EXPECT_EQ(ReadFrom(*filter, w.b), 20);
  EXPECT_EQ(filter->GetMode(), 2);
  EXPECT_EQ(filter->GetDensity(), 40);
  EXPECT_FALSE(filter->RespectLuminance());
  EXPECT_EQ(filter->GetVersion(), -1);
  EXPECT_EQ(filter->GetVal(0), 0x2345);
  EXPECT_EQ(filter->GetVal(1), -1);
  EXPECT_EQ(filter->GetVal(2), 7);
  // Written back as read: a mode other than 3 survives an engine stream.
  EXPECT_EQ(Written(*filter), w.b);
  PhotoFilter* defaults = new PhotoFilter();
  EXPECT_EQ(defaults->GetMode(), 3);
  EXPECT_TRUE(defaults->RespectLuminance());
  filter->Release();
  defaults->Release();
}

TEST(SelectiveColourRecord, PlatesReadWriteAndCompare) {
  Writer w;
  w.u16(1).u16(1);
  for (int p = 0; p < 10; ++p) w.u16(UInt32(p)).u16(UInt32(-p) & 0xFFFF).u16(UInt32(2 * p)).u16(0);
  selectiveColour s;
  EXPECT_EQ(ReadFrom(s, w.b), 84);
  EXPECT_EQ(s.method, selectiveColour::kAbsolute);
  EXPECT_EQ(s.plates[4][1], -4);
  EXPECT_EQ(Written(s), w.b);
  selectionPlate a, b;
  EXPECT_FALSE(a != b);
  b[3] = 1;
  EXPECT_TRUE(a != b);
  Writer plate;
  plate.u16(5).u16(0xFFFF).u16(0).u16(100);
  selectionPlate c;
  EXPECT_EQ(ReadFrom(c, plate.b), 8);
  EXPECT_EQ(c[1], -1);
  EXPECT_EQ(Written(c), plate.b);
}

}  // namespace curve_records_test
