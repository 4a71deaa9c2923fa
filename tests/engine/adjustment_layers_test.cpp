// The adjustment, fill, shape and photo-filter layers: their Photoshop
// settings blocks (bytes written by hand from the block layouts, and every
// block read back by python3-psd-tools), their stream records and
// refusals, and the engine's factories and settings operations.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/CFillLayer.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"

using enginetest::RecordingEngine;
using enginetest::ThrownText;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the whole stream by moving its marker to the start and reading to the end. The marker is
// left at the end, so a caller that goes on using the stream has to position it again first.
Bytes All(LHandleStream& s) {
  Bytes b(static_cast<size_t>(s.GetLength()));
  s.SetMarker(0, LStream::kFromStart);
  if (!b.empty()) s.ReadData(b.data(), SInt32(b.size()));
  return b;
}

// Characters that are not hex digits are skipped, which lets the expected blocks be grouped with
// spaces. Digits are then taken in pairs, so "000A FFEC" gives 00 0A FF EC, and an unpaired last
// digit is dropped.
Bytes Hex(const std::string& text) {
  Bytes b;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// Big-endian to match the byte order of the expected blocks and of BlockLength.
Bytes Exported(const CImageLayer& layer) {
  LHandleStream out(LStream::kBigEndian);
  layer.ExportInPhotoShopFormat(out);
  return All(out);
}

// The length is the big-endian number in bytes 8 to 11, after the signature and the block's key.
// The vector must hold at least 12 bytes, since nothing here checks it.
SInt32 BlockLength(const Bytes& b) { return SInt32((b[8] << 24) | (b[9] << 16) | (b[10] << 8) | b[11]); }

// Gives each test a new engine holding one image layer, which serves as the layer that new ones
// are placed above. The layer is handed to the engine and not deleted here.
class AdjustmentLayers : public ::testing::Test {
protected:
  AdjustmentLayers() {
    base = new CImageLayer(&engine, CRect(0, 0, 10, 20), 0, false);
    engine.AppendLayer(base);
  }
  RecordingEngine engine;
  CImageLayer* base;
};

TEST_F(AdjustmentLayers, FixedBlocksByteForByte) {
  CBrightnessAdjustmentLayer brit(&engine, 10, -20);
  // The length field counts just the data, here 8 bytes. The two settings follow as signed 16-bit
  // numbers: 10 is 000A and -20 is FFEC.
  EXPECT_EQ(Hex("3842494D 62726974 00000008 000A FFEC 007F0000"), Exported(brit));
  CThreshholdAdjustmentLayer thrs(&engine, 128);
  EXPECT_EQ(Hex("3842494D 74687273 00000004 0080 0000"), Exported(thrs));
  CPosterizeAdjustmentLayer post(&engine, 4);
  EXPECT_EQ(Hex("3842494D 706F7374 00000004 0004 0000"), Exported(post));
  CInvertAdjustmentLayer nvrt(&engine);
  EXPECT_EQ(Hex("3842494D 6E767274 00000000"), Exported(nvrt));
  std::string name;
  nvrt.GetName(name);
  EXPECT_EQ("Invert", name);

  struct Length {
    const CImageLayer* layer;
    SInt32 length;
  };
  CLevelAdjustmentLayer levl(&engine);
  CColourBalanceAdjustmentLayer blnc(&engine);
  CColourMixingAdjustmentLayer mixr(&engine);
  CSelectiveColourAdjustmentLayer selc(&engine);
  CPhotoFilterAdjustmentLayer phfl(&engine);
  PhotoFilter* shared = new PhotoFilter();
  phfl.SetPhotoFilter(shared);
  shared->Release();  // the layer keeps its own reference
  // These lengths exclude the 12 header bytes, so a levels block of 292 data bytes takes 304 in
  // the file. Checking both the field and the real size catches a block whose header disagrees
  // with what was written.
  for (const Length& l : {Length{&levl, 292}, Length{&blnc, 20}, Length{&mixr, 44}, Length{&selc, 84},
                          Length{&phfl, 20}}) {
    const Bytes b = Exported(*l.layer);
    EXPECT_EQ(l.length, BlockLength(b));
    EXPECT_EQ(size_t(12 + l.length), b.size());
  }
  // A gradient layer the engine made exports its gradient as a 'GdFl'
  // block, padded to a multiple of 4 (its settings are checked through
  // psd-tools in the fill write-back tests).
  CGradientAdjustmentLayer gradient(&engine);
  const Bytes g = Exported(gradient);
  ASSERT_GE(g.size(), size_t(16));
  EXPECT_EQ(Bytes(g.begin(), g.begin() + 8), Hex("3842494D 4764466C"));
  EXPECT_EQ(0, BlockLength(g) % 4);
  // The padding is counted in the length field, so a reader that skips by that length lands
  // exactly on the next block.
  EXPECT_EQ(size_t(12 + BlockLength(g)), g.size());
  // The curves block is padded to a multiple of 4.
  CCurveAdjustmentLayer curv(&engine);
  const Bytes c = Exported(curv);
  EXPECT_EQ(0, BlockLength(c) % 4);
  EXPECT_EQ(size_t(12 + BlockLength(c)), c.size());
}

// The setter validates and throws, unlike the stream reader in the next test, which clamps. The
// cases show that a ceiling of 1 is refused even above a floor of 0, that a ceiling equal to its
// floor is refused, and that gamma 9 and 1000 both lie outside the range.
TEST_F(AdjustmentLayers, SetLevelsChecksEachRecordInOrder) {
  CLevelAdjustmentLayer layer(&engine);
  EXPECT_FALSE(layer.HasLevels());
  levelRecordArray good;
  good.records[0] = levelRecord{10, 200, 0, 255, 150};
  layer.SetLevels(&good);
  struct Case {
    int record;
    levelRecord value;
    const char* text;
  } cases[] = {
      {3, {0, 1, 0, 255, 100}, "SetLevels input ceiling out of range on level 3"},
      {5, {254, 255, 0, 255, 100}, "SetLevels input std::floor out of range on level 5"},
      {7, {0, 255, 0, 256, 100}, "SetLevels output ceiling out of range on level 7"},
      {1, {0, 255, -1, 255, 100}, "SetLevels output std::floor out of range on level 1"},
      {0, {0, 255, 0, 255, 9}, "SetLevels gamma out of range on level 0"},
      {28, {0, 255, 0, 255, 1000}, "SetLevels gamma out of range on level 28"},
      {2, {100, 100, 0, 255, 100}, "SetLevels input ceiling out of range on level 2"},
  };
  for (const Case& k : cases) {
    // The other records keep their defaults, which pass, so the message has to name the one
    // altered record.
    levelRecordArray bad;
    bad.records[k.record] = k.value;
    EXPECT_EQ(k.text, ThrownText([&] { layer.SetLevels(&bad); }));
    levelRecordArray kept;
    ASSERT_TRUE(layer.GetLevels(&kept));
    // A refused array must leave the layer as it was: the levels set before the loop are still
    // there after each throw.
    EXPECT_TRUE(kept == good);
  }
  // Built tables: record 0 maps its floor to 0 and its ceiling to 255.
  EXPECT_EQ(0, layer.InputTable(0)[10]);
  // Index 201 is one past the ceiling of 200, so this looks at the part of the table beyond the
  // ceiling.
  EXPECT_EQ(255, layer.InputTable(0)[201]);
}

TEST_F(AdjustmentLayers, LevelsRecordsFromOutsideAreClampedIntoOrder) {
  levelRecordArray wild;
  // Each field breaks a limit. The floor 300 comes down to 253, and the ceiling 20, now below it,
  // is lifted to 254, one above the floor. Output -5 and 400 become 0 and 255, and gamma 5000
  // becomes 999.
  wild.records[4] = levelRecord{300, 20, -5, 400, 5000};
  LHandleStream s(LStream::kBigEndian);
  wild.write(s);
  s.SetMarker(0, LStream::kFromStart);
  levelRecordArray read;
  read.read(s);
  const levelRecord& r = read.records[4];
  EXPECT_EQ(253, r.inputFloor);
  EXPECT_EQ(254, r.inputCeiling);
  EXPECT_EQ(0, r.outputFloor);
  EXPECT_EQ(255, r.outputCeiling);
  EXPECT_EQ(999, r.gamma);
}

// A layer's record written, the kind tag taken off, and read into `into`.
void RoundTrip(const CLayer& from, CLayer& into) {
  LHandleStream s(LStream::kBigEndian);
  from.write(s);
  // write puts a four-byte kind tag first, which read does not expect; reading from 0 would take
  // the tag for the first field.
  s.SetMarker(4, LStream::kFromStart);
  into.read(s);
  // The reader must use up the record exactly. In a stream of several layers, a byte too few or
  // too many would shift whatever comes next.
  EXPECT_EQ(s.GetLength(), s.GetMarker());
}

TEST_F(AdjustmentLayers, StreamRecordsAndTheirRefusals) {
  // The adjustment type is the record's last field for an invert layer.
  CInvertAdjustmentLayer invert(&engine);
  LHandleStream s(LStream::kBigEndian);
  invert.write(s);
  for (UInt32 type : {15u, 16u}) {
    // Overwrites the last four bytes in place, so the rest of the record stays valid and the type
    // alone decides the outcome.
    s.SetMarker(s.GetLength() - 4, LStream::kFromStart);
    s << type;
    s.SetMarker(4, LStream::kFromStart);
    CInvertAdjustmentLayer back(&engine);
    if (type == 15) {
      back.read(s);
      // The type comes from the stream and replaces the one set by the constructor, which is why
      // an invert object reports a photo filter here. 15 is accepted and 16 is refused.
      EXPECT_EQ(kPhotoFilterAdjustment, back.GetAdjustmentType());
    } else {
      EXPECT_EQ("CAdjustmentLayer does not recognise the adjustment type being streamed in",
                ThrownText([&] { back.read(s); }));
    }
  }

  // Levels without a record stream the count 0 and come back without one.
  CLevelAdjustmentLayer none(&engine), noneBack(&engine);
  RoundTrip(none, noneBack);
  EXPECT_FALSE(noneBack.HasLevels());
  levelRecordArray defaults;
  LHandleStream d(LStream::kBigEndian);
  defaults.write(d);
  const Bytes exported = Exported(noneBack);
  // Export does not need a record: without one, the data after the 12-byte header equals a default
  // array written out.
  EXPECT_EQ(All(d), Bytes(exported.begin() + 12, exported.end()));

  // Posterize levels below 2 become 2 when made and when read.
  CPosterizeAdjustmentLayer low(&engine, 1);
  EXPECT_EQ(2, low.GetPosterization());
  // The constructor raises a low value to 2, while the setter throws for the same value. The
  // expected text is built through the exception class because that class decides how the two
  // strings are joined.
  EXPECT_EQ(CLoggingException("SetPosterization", "Posterisation level out of range").what(),
            ThrownText([&] { low.SetPosterization(1); }));
  LHandleStream p(LStream::kBigEndian);
  low.write(p);
  p.SetMarker(p.GetLength() - 4, LStream::kFromStart);
  // The level is the last four bytes of the record, and 0 stands in for damaged input. The
  // receiving layer starts at 9, so the 2 found afterwards must come from reading.
  p << SInt32(0);
  p.SetMarker(4, LStream::kFromStart);
  CPosterizeAdjustmentLayer pBack(&engine, 9);
  pBack.read(p);
  EXPECT_EQ(2, pBack.GetPosterization());
  // Reading has to rebuild the lookup table too. With two levels, inputs from 128 up give 255, so
  // entry 200 does.
  EXPECT_EQ(255, pBack.Table()[200]);

  // Brightness, contrast and colour balance from outside are clamped.
  CBrightnessAdjustmentLayer bright(&engine);
  LHandleStream b(LStream::kBigEndian);
  bright.write(b);
  b.SetMarker(b.GetLength() - 4, LStream::kFromStart);
  // The record ends with brightness and contrast as two 16-bit numbers. They are limited
  // separately to -100 to 100, so 500 becomes 100 and -300 becomes -100.
  b << SInt16(500) << SInt16(-300);
  b.SetMarker(4, LStream::kFromStart);
  CBrightnessAdjustmentLayer bBack(&engine);
  bBack.read(b);
  EXPECT_EQ(100, bBack.GetBrightness());
  EXPECT_EQ(-100, bBack.GetContrast());

  // Mixer and selective-colour percentages are brought into their bands.
  CColourMixingAdjustmentLayer mixer(&engine);
  mixingValues wild;
  wild.records[2].coefficients[1] = 32000;
  wild.records[2].constant = -32000;
  // This setter limits values instead of throwing, so the layer holds 200 and -200 percent
  // afterwards.
  mixer.SetMixingValues(wild);
  mixingValues got;
  mixer.GetMixingValues(got);
  EXPECT_EQ(200, got.records[2].coefficients[1]);
  EXPECT_EQ(-200, got.records[2].constant);
  // The constant is kept in fixed point, where 100 percent is 1024, and scaled by 255: -200
  // percent gives -2 * 1024 * 255, which is -255 * 2048.
  EXPECT_EQ(-255 * 2048, mixer.Constant(2));
}

TEST_F(AdjustmentLayers, EveryKindRoundTripsItsSettings) {
  CCurveAdjustmentLayer curves(&engine), curvesBack(&engine);
  CurveMap map;
  map.SetCurve(1, {{0, 0}, {200, 128}, {255, 255}});
  curves.SetCurves(map);
  RoundTrip(curves, curvesBack);
  CurveMap got;
  curvesBack.GetCurves(got);
  EXPECT_TRUE(got == map);

  CShapeLayer shape(&engine), shapeBack(&engine);
  LHandleStream s(LStream::kBigEndian);
  shape.write(s);
  const Bytes bytes = All(s);
  // A shape without a path ends its record with this marker, and the copy read back has a null
  // path. The marker tells the reader whether path data follows.
  EXPECT_EQ(Hex("6E505448"), Bytes(bytes.end() - 4, bytes.end()));  // 'nPTH'
  RoundTrip(shape, shapeBack);
  EXPECT_EQ(nullptr, shapeBack.GetPath());
  // A shape counts as a fill layer and not as an adjustment layer, so code that tests for one kind
  // will miss the other.
  EXPECT_FALSE(shapeBack.IsAdjustmentLayer());
  EXPECT_TRUE(shapeBack.IsDynamicFillLayer());
  // An unknown path marker cannot be followed.
  s.SetMarker(s.GetLength() - 4, LStream::kFromStart);
  s << FourCharCode32("xPTH");
  s.SetMarker(4, LStream::kFromStart);
  CShapeLayer bad(&engine);
  EXPECT_THROW(bad.read(s), CException);

  CPatternAdjustmentLayer pattern(&engine), patternBack(&engine);
  pattern.SetPattern(L"Stripes", "id-1");
  PSPatternInfo info;
  info.value = 77;
  pattern.SetPatternInfo(info);
  // The setter answers true when the scale changed. 0.5 is exact in binary, so the copy can be
  // compared for plain equality.
  EXPECT_TRUE(pattern.SetScale(0.5));
  RoundTrip(pattern, patternBack);
  EXPECT_EQ("id-1", patternBack.GetPatternID());
  EXPECT_EQ(L"Stripes", patternBack.GetPatternName());
  EXPECT_EQ(0.5, patternBack.GetScale());
  PSPatternInfo infoBack;
  patternBack.GetPatternInfo(infoBack);
  EXPECT_EQ(77, infoBack.value);
  // The scale's limits.
  EXPECT_TRUE(pattern.SetScale(0.1));
  EXPECT_TRUE(pattern.SetScale(10));
  // False has two meanings: the scale was already 10, or, as in the next two lines, it lies
  // outside 0.1 to 10. Both limits are themselves allowed.
  EXPECT_FALSE(pattern.SetScale(10));
  EXPECT_FALSE(pattern.SetScale(0.09));
  EXPECT_FALSE(pattern.SetScale(10.5));
  EXPECT_TRUE(pattern.SetScale(1.0));
  EXPECT_EQ(nullptr, pattern.GetScaledTile());
  // The record's tag is checked.
  LHandleStream t(LStream::kBigEndian);
  pattern.write(t);
  const Bytes tb = All(t);
  // The tag is searched for instead of assuming an offset, as the record also carries strings of
  // varying length. A later match replaces an earlier one, and -1 means none was found.
  SInt32 at = -1;
  for (size_t i = 0; i + 4 <= tb.size(); ++i)
    if (tb[i] == 'P' && tb[i + 1] == 't' && tb[i + 2] == 'n' && tb[i + 3] == '?') at = SInt32(i);
  // Stops before the marker would be moved to -1.
  ASSERT_GT(at, 0);
  t.SetMarker(at, LStream::kFromStart);
  t << FourCharCode32("Ptn!");
  t.SetMarker(4, LStream::kFromStart);
  EXPECT_EQ("read:sanity check failed", ThrownText([&] { patternBack.read(t); }));

  CSolidColourLayer solid(&engine, CAdjustmentLayer::kSCF1), solidBack(&engine, CAdjustmentLayer::kSCF1);
  const Ink red(65535, 0, 0, 0, kDisplayRGBColorMode);
  EXPECT_TRUE(solid.SetInk(red));
  // Setting the same ink again reports no change, which lets a caller skip needless work.
  EXPECT_FALSE(solid.SetInk(red));
  RoundTrip(solid, solidBack);
  Ink inkBack;
  solidBack.GetInk(inkBack);
  EXPECT_TRUE(inkBack == red);

  CGradientAdjustmentLayer gradient(&engine), gradientBack(&engine);
  PSGradientInfo g;
  g.angle = 33.0;
  g.colourStops[1].colour = red;
  gradient.SetGradientInfo(g);
  RoundTrip(gradient, gradientBack);
  PSGradientInfo gBack;
  gradientBack.GetGradientInfo(gBack);
  EXPECT_TRUE(gBack == g);

  CPhotoFilterAdjustmentLayer filter(&engine), filterBack(&engine);
  // A new photo filter layer has no settings record, and both write and export throw until
  // SetPhotoFilter supplies one.
  EXPECT_EQ("write:mPhotoFilter == NULL", ThrownText([&] {
              LHandleStream x(LStream::kBigEndian);
              filter.write(x);
            }));
  EXPECT_EQ("ExportInPhotoShopFormat:mPhotoFilter == NULL", ThrownText([&] { Exported(filter); }));
  PhotoFilter* record = new PhotoFilter();
  record->density = 60;
  record->x = 1234;
  filter.SetPhotoFilter(record);
  record->Release();
  RoundTrip(filter, filterBack);
  ASSERT_NE(nullptr, filterBack.GetPhotoFilter());
  // The contents are compared, not the pointers: filterBack was given no record, so the one it
  // holds was made while reading.
  EXPECT_TRUE(*filterBack.GetPhotoFilter() == *filter.GetPhotoFilter());
}

// The blocks are written back to back into one stream and parsed by an independent reader. Besides
// the values this tests the lengths, since a wrong one would throw off the blocks behind it. The
// settings are mostly different from each other, so swapped fields show up.
TEST_F(AdjustmentLayers, PsdToolsReadsEveryBlockWeWrite) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  LHandleStream out(LStream::kBigEndian);

  CLevelAdjustmentLayer levl(&engine);
  levelRecordArray levels;
  levels.records[0] = levelRecord{10, 240, 5, 250, 130};
  // A record far down the array shows that the spacing between records is right, not just the
  // start of the table.
  levels.records[26] = levelRecord{3, 200, 0, 255, 80};
  levl.SetLevels(&levels);
  levl.ExportInPhotoShopFormat(out);

  CCurveAdjustmentLayer curv(&engine);
  CurveMap map;
  map.SetCurve(0, {{0, 0}, {180, 100}, {255, 255}});
  // Curve 1 is skipped on purpose. The expected count 5 has bits 0 and 2 set, for curves 0 and 2,
  // and curve 2 is printed as curve1 because it is the second one stored.
  map.SetCurve(2, {{10, 0}, {255, 255}});
  curv.SetCurves(map);
  curv.ExportInPhotoShopFormat(out);

  CBrightnessAdjustmentLayer(&engine, 10, -20).ExportInPhotoShopFormat(out);

  CColourBalanceAdjustmentLayer blnc(&engine);
  ColourBalance balance;
  balance.shadows = {-10, 20, -30};
  balance.midtones = {40, -50, 60};
  balance.highlights = {-70, 80, -90};
  balance.preserveLuminosity = 0;
  blnc.SetColourBalance(balance);
  blnc.ExportInPhotoShopFormat(out);

  CHueAdjustmentLayer hue2(&engine);
  CHueSettings hs;
  hs.SetMaster(-20, 30, -40);
  hs.SetIndexedSetting(4, 15, -25, 35);
  hue2.SetSettings(hs);
  hue2.ExportInPhotoShopFormat(out);

  CColourMixingAdjustmentLayer mixr(&engine);
  mixingValues mv;
  mv.records[0].coefficients[0] = 80;
  mv.records[0].coefficients[2] = -30;
  mv.records[0].constant = 12;
  mixr.SetMixingValues(mv);
  mixr.ExportInPhotoShopFormat(out);

  CSelectiveColourAdjustmentLayer selc(&engine);
  selectiveColour sc;
  sc.method = selectiveColour::kAbsolute;
  sc.plates[3][1] = -45;
  sc.plates[9][3] = 66;
  selc.SetSelectiveColors(sc);
  selc.ExportInPhotoShopFormat(out);

  CThreshholdAdjustmentLayer(&engine, 128).ExportInPhotoShopFormat(out);
  CInvertAdjustmentLayer(&engine).ExportInPhotoShopFormat(out);
  CPosterizeAdjustmentLayer(&engine, 4).ExportInPhotoShopFormat(out);

  CSolidColourLayer soco(&engine, CAdjustmentLayer::kSCF1);
  // Ink components have 16 bits, and the block holds them divided by 256: 0xFF00 becomes 255.0,
  // 0x8000 becomes 128.0 and 0x1000 becomes 16.0.
  soco.SetInk(Ink(0xFF00, 0x8000, 0x1000, 0, kDisplayRGBColorMode));
  soco.ExportInPhotoShopFormat(out);

  CPatternAdjustmentLayer ptfl(&engine);
  ptfl.SetPattern(L"Bricks", "abc-123");
  // Stored as a percentage, so 2.5 is expected back as 250.0.
  ptfl.SetScale(2.5);
  ptfl.ExportInPhotoShopFormat(out);

  CPhotoFilterAdjustmentLayer phfl(&engine);
  PhotoFilter* record = new PhotoFilter();
  record->x = 100;
  record->y = 200;
  record->z = 300;
  record->density = 42;
  record->preserveLuminosity = 1;
  phfl.SetPhotoFilter(record);
  record->Release();
  phfl.ExportInPhotoShopFormat(out);

  const std::string path = ::testing::TempDir() + "/adjustment_blocks.bin";
  const Bytes bytes = All(out);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  int status = 0;
  // Error output is joined to the captured text, so a failing script shows its message in the
  // assertion.
  const std::string text = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_ENGINE_TEST_DIR "/psd_adjustments.py " + path + " 2>&1", &status);
  ASSERT_EQ(0, status) << text;
  // A set makes the order of the printed lines irrelevant and ignores extra ones, but an expected
  // line must match in full.
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  // The script prints contrast as an unsigned 16-bit number, so -20 appears as 65536 - 20 = 65516.
  const char* expected[] = {
      "levl version 2", "levl record0 10 240 5 250 130", "levl record26 3 200 0 255 80",
      "levl record1 0 255 0 255 100", "curv count 5", "curv curve0 0,0 180,100 255,255", "curv curve1 10,0 255,255",
      "brit brightness 10", "brit contrast 65516", "brit mean 127", "brit lab 0", "blnc shadows -10 20 -30",
      "blnc midtones 40 -50 60", "blnc highlights -70 80 -90", "blnc luminosity 0", "hue2 version 2",
      "hue2 enable 0", "hue2 colorization 0 25 0", "hue2 master -20 30 -40", "hue2 range0 315 345 15 45 0 0 0",
      "hue2 range4 195 225 255 285 15 -25 35", "mixr version 1", "mixr monochrome 0", "mixr red 80 0 -30 0 12",
      "mixr rest 30", "selc version 1", "selc method 1", "selc plate3 0 -45 0 0", "selc plate9 0 0 0 66",
      "thrs value 128", "nvrt empty 1", "post value 4", "SoCo version 16", "SoCo /Clr/Rd 255.0",
      "SoCo /Clr/Grn 128.0", "SoCo /Clr/Bl 16.0", "PtFl version 16", "PtFl /Ptrn/Nm Bricks", "PtFl /Ptrn/Idnt abc-123",
      "PtFl /Scl 250.0", "phfl version 3", "phfl xyz 100 200 300", "phfl density 42", "phfl luminosity 1"};
  for (const char* e : expected) EXPECT_TRUE(lines.count(e)) << e << "\n" << text;
}

TEST_F(AdjustmentLayers, FactoriesAndSettingsOperations) {
  const CLayerID after = base->GetLayerID();
  CLayerID id;
  // An unknown neighbour is reported by return code, and the layer count below shows that nothing
  // was added.
  EXPECT_EQ(kIEUnknownLayer, engine.AddLevelsLayer(CLayerID(12345), id));
  EXPECT_EQ(kIEUnknownLayer, engine.AddPosterizeLayer(CLayerID(12345), id, 3));
  EXPECT_EQ(1, engine.GetLayerCount());

  ASSERT_EQ(kIENoError, engine.AddBrightnessContrastLayer(after, id, 5, -7));
  EXPECT_EQ(2, engine.GetLayerCount());
  EXPECT_EQ(id, engine.GetLayerID(1));
  EXPECT_TRUE(engine.IsLayerVisible(id));
  // Written as a number because layer records store the type as one; renumbering the types would
  // change the meaning of existing records.
  EXPECT_EQ(8, engine.GetAdjustmentLayerType(id));
  SInt32 b = 0, c = 0;
  engine.GetLayerBrightnessAndContrast(id, b, c);
  EXPECT_EQ(5, b);
  EXPECT_EQ(-7, c);
  engine.SetLayerBrightnessAndContrast(id, -40, 60);
  engine.GetLayerBrightnessAndContrast(id, b, c);
  EXPECT_EQ(-40, b);
  EXPECT_EQ(60, c);
  // The setter tells two mistakes apart: an adjustment layer of another kind here, and below a
  // layer that is no adjustment at all.
  EXPECT_EQ("PrivateSetLayerPosterization:not a posterization adjustment layer",
            ThrownText([&] { engine.SetLayerPosterization(id, 5); }));
  EXPECT_EQ("PrivateSetLayerPosterization:not an adjustment layer",
            ThrownText([&] { engine.SetLayerPosterization(after, 5); }));

  CLayerID levels;
  ASSERT_EQ(kIENoError, engine.AddLevelsLayer(after, levels));
  EXPECT_EQ(levels, engine.GetLayerID(1));  // directly above `after`
  levelRecordArray l;
  l.records[2] = levelRecord{20, 220, 0, 255, 120};
  engine.SetLayerLevels(levels, &l);
  levelRecordArray back;
  engine.GetLayerLevels(levels, &back);
  EXPECT_TRUE(back == l);

  CLayerID solid;
  const Ink blue(0, 0, 65535, 0, kDisplayRGBColorMode);
  ASSERT_EQ(kIENoError, engine.AddSolidColorLayer(after, solid, blue));
  Ink ink;
  engine.GetLayerSolidColorInk(solid, ink);
  EXPECT_TRUE(ink == blue);
  EXPECT_EQ("PrivateSetLayerPatternScale:not a pattern dynamic fill layer",
            ThrownText([&] { engine.SetLayerPatternScale(solid, 2.0); }));
  // The getter does not throw for an unknown layer. Its answer 0.0 cannot be mistaken for a real
  // scale, the smallest being 0.1.
  EXPECT_EQ(0.0, engine.GetLayerPatternScale(CLayerID(12345)));

  CLayerID hue;
  ASSERT_EQ(kIENoError, engine.AddHueLayer(after, hue));
  CHueSettings hs;
  hs.SetMaster(60, 10, 0);
  EXPECT_TRUE(engine.SetLayerHueSaturationAdjustment(hue, hs));
  CHueSettings hsBad = hs;
  // One lightness outside its range makes the whole call fail, and the earlier settings are read
  // back unchanged.
  hsBad[1].correction.lightness = 120;
  EXPECT_FALSE(engine.SetLayerHueSaturationAdjustment(hue, hsBad));
  CHueSettings hsBack;
  EXPECT_TRUE(engine.GetLayerHueSaturationAdjustment(hue, hsBack));
  EXPECT_TRUE(hsBack == hs);
  // Hue settings on a layer of another kind are refused with false, where the posterization and
  // pattern setters throw.
  EXPECT_FALSE(engine.SetLayerHueSaturationAdjustment(solid, hs));

  CLayerID others;
  // The same id variable is overwritten by each factory, so a getter further down refers to the
  // layer added just before it.
  EXPECT_EQ(kIENoError, engine.AddCurveLayer(after, others));
  EXPECT_EQ(kIENoError, engine.AddInvertLayer(after, others));
  EXPECT_EQ(kIENoError, engine.AddColorMixingLayer(after, others));
  EXPECT_EQ(kIENoError, engine.AddColorBalanceLayer(after, others));
  EXPECT_EQ(kIENoError, engine.AddSelectiveColorLayer(after, others));
  EXPECT_EQ(kIENoError, engine.AddThreshholdLayer(after, others, 99));
  EXPECT_EQ(99, engine.GetLayerThreshhold(others));
  // Level 0 is not an error for the factory; the new layer ends up with 2.
  EXPECT_EQ(kIENoError, engine.AddPosterizeLayer(after, others, 0));
  EXPECT_EQ(2, engine.GetLayerPosterization(others));
  // The new layers went above the base, which therefore remains the background.
  EXPECT_EQ(after, engine.BackgroundLayerID());

  RecordingEngine cmyk(kImageModeCMYKColor, 4, 8, 8);
  CImageLayer* bottom = new CImageLayer(&cmyk, CRect(0, 0, 4, 4), 0, false);
  cmyk.AppendLayer(bottom);
  // The colour mode is refused by throwing, not by an error code, and no layer is left behind.
  EXPECT_EQ("AddHueLayer:not supported for CMYK, messieurs",
            ThrownText([&] { cmyk.AddHueLayer(bottom->GetLayerID(), id); }));
  EXPECT_EQ(1, cmyk.GetLayerCount());
}

}  // namespace
