// Additional-layer-information blocks: adjustment and fill settings read
// through a layer record and handed out by the layered file's getters,
// patterns, vector masks, metadata, object-based effects and type records.
// Expectations are worked out by hand from the block layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ByteWriter.h"
#include "adjustments/AdjustmentSettings.h"
#include "adjustments/HueSaturation.h"
#include "effects/DescriptorObj.h"
#include "foundation/CException.h"
#include "paths/CPath.h"
#include "photoshop/CLayeredImageFile.h"
#include "photoshop/CPatternContainer.h"
#include "photoshop/PSLayerBlocks.h"
#include "photoshop/PSPatternReader.h"
#include "pixels/CTile.h"
#include "pixels/Ink.h"

namespace layer_blocks_test {

using namespace psbytes;

namespace {

// One additional-information block of a layer record: key and body.
struct Block {
  UInt32 key = 0;
  Bytes body;
};

Block B(const char (&key)[5], const Bytes& body) { return Block{FourCC(key), body}; }

// A layered file over a memory stream that reads nothing of its own; its
// layer records are read with ReadLayerInfo.
class SectionFile : public CLayeredImageFile {
public:
  explicit SectionFile(LStream* s) : CLayeredImageFile(s) {}
  void ReadHeader(SPixelInfo&) override {}
  void WriteHeader() override {}
  void WriteTrailer() override {}
  void ReadLines(char*, SInt32, SInt32, SInt32) const override {}
  void ReadLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) const override {}
  void WriteLines(char*, SInt32, SInt32, SInt32) override {}
  void WriteLines(char*, SInt32, SInt32, SInt32, SInt32, SInt32) override {}
};

// A big-endian layer section of one record per list of blocks, read by a
// layered file.  Each record is 0 x 0 without channels, blend 'norm',
// opacity 255, without mask data or blending ranges, with an empty name
// (its length byte and three pad bytes), then its blocks: '8BIM', key,
// length and body each, no padding between them.
class Layers {
public:
  explicit Layers(const std::vector<std::vector<Block>>& layers) {
    for (const std::vector<Block>& blocks : layers) {
      ByteWriter extra;
      extra.U32(0).U32(0).U32(0);
      for (const Block& b : blocks) extra.Raw("8BIM").U32(b.key).U32(UInt32(b.body.size())).Append(b.body);
      ByteWriter record;
      record.U32(0).U32(0).U32(0).U32(0).U16(0);
      record.Raw("8BIM").C("norm").U8(255).U8(0).U8(0).U8(0).U32(UInt32(extra.b.size())).Append(extra.b);
      mBytes.insert(mBytes.end(), record.b.begin(), record.b.end());
    }
    mStream = std::make_unique<LDataStream>(mBytes.data(), SInt32(mBytes.size()), LStream::kBigEndian);
    mFile = std::make_unique<SectionFile>(mStream.get());
    mFile->ReadLayerInfo(SInt32(mBytes.size()), SInt32(layers.size()), 8);
  }
  CLayeredImageFile& file() { return *mFile; }

private:
  Bytes mBytes;
  std::unique_ptr<LDataStream> mStream;
  std::unique_ptr<SectionFile> mFile;
};

TEST(LayerSettings, PlainAdjustmentsAndTheirKinds) {
  Layers layers({
      {B("brit", ByteWriter().U16(20).U16(0xFFF6).b)},
      {B("thrs", ByteWriter().U16(0x0180).b)},
      {B("post", ByteWriter().U16(4).b), B("nvrt", {})},  // the last block decides
      {B("lnsr", ByteWriter().C("cont").b)},
  });
  CLayeredImageFile& list = layers.file();
  ASSERT_EQ(list.GetLayerCount(), 4);
  EXPECT_EQ(list.GetAdjustmentLayerType(0), 8);
  SInt16 b = 0, c = 0;
  list.GetBrightnessContrast(b, c, 0);
  EXPECT_EQ(b, 20);
  EXPECT_EQ(c, -10);
  EXPECT_EQ(list.GetAdjustmentLayerType(1), 7);
  EXPECT_EQ(list.GetThreshhold(1), 0x80);
  EXPECT_EQ(list.GetAdjustmentLayerType(2), 5);
  EXPECT_EQ(list.GetPosterisationLevel(2), 4);
  EXPECT_EQ(list.GetAdjustmentLayerType(3), 0);
  // Positions without a layer: the table's defaults or refusals.
  EXPECT_EQ(list.GetPosterisationLevel(7), 255);
  EXPECT_EQ(list.GetThreshhold(7), 0);
  list.GetBrightnessContrast(b, c, 7);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  mixingValues mixer;
  try {
    list.GetMixingValues(mixer, 7);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "GetMixingValues:unknown layer id");
  }
  CHueSettings hue;
  EXPECT_THROW(list.GetHueSaturationSettings(hue, 4), CLoggingException);
  // -1 is the current layer.
  list.SetCurrentLayer(1);
  EXPECT_EQ(list.GetThreshhold(-1), 0x80);
}

TEST(LayerSettings, LevelsMixerAndSelectiveColour) {
  // Levels: record 0 with gamma 200; the input table brightens mid-tones.
  ByteWriter levl;
  levl.U16(2).U16(0).U16(255).U16(0).U16(255).U16(200);
  for (int i = 1; i < 29; ++i) levl.U16(0).U16(255).U16(0).U16(255).U16(100);
  // Mixer: monochrome 1 copies the first mix; 2 keeps them.
  auto mixr = [](SInt16 mono) {
    ByteWriter w;
    w.U16(1).U16(UInt16(mono));
    for (int m = 0; m < 4; ++m) w.U16(10 * m + 1).U16(2).U16(3).U16(4).U16(5);
    return w.b;
  };
  // Selective colour: a second block replaces the first.
  auto selc = [](SInt16 first) {
    ByteWriter w;
    w.U16(1).U16(1);
    for (int p = 0; p < 10; ++p) w.U16(UInt16(first + p)).U16(0).U16(0).U16(0);
    return w.b;
  };
  Layers layers({
      {B("levl", levl.b)},
      {B("mixr", mixr(1))},
      {B("mixr", mixr(2))},
      {B("selc", selc(5)), B("selc", selc(9))},
  });
  CLayeredImageFile& list = layers.file();
  ASSERT_EQ(list.GetLayerCount(), 4);

  levelRecordArray levels;
  ASSERT_TRUE(list.GetLevelRecord(&levels, 0));
  EXPECT_EQ(list.GetAdjustmentLayerType(0), 3);
  unsigned char in[27][256], out[27][256];
  levels.BuildLookUpTables(in, out);
  EXPECT_EQ(in[0][64], 128);
  for (int v = 0; v < 256; v += 17)
    EXPECT_EQ(in[0][v], int(std::sqrt(v / 255.0) * 255.0 + 0.5)) << v;
  EXPECT_EQ(out[0][200], 200);
  // Input white at or below input black, and gamma 0: still sound tables.
  levels.records[1] = levelRecord{100, 100, 0, 255, 0};
  levels.BuildLookUpTables(in, out);
  EXPECT_EQ(in[1][99], 0);
  EXPECT_EQ(in[1][101], 255);
  levels.records[2] = levelRecord{0, 128, 0, 255, 100};  // the white point indexes 256
  levels.BuildLookUpTables(in, out);
  EXPECT_EQ(in[2][128], 255);
  EXPECT_FALSE(list.GetLevelRecord(&levels, 5));

  mixingValues mono, kept;
  list.GetMixingValues(mono, 1);
  list.GetMixingValues(kept, 2);
  EXPECT_EQ(mono.records[3].coefficients[0], 1);
  EXPECT_EQ(kept.records[3].coefficients[0], 31);
  EXPECT_EQ(list.GetAdjustmentLayerType(1), 9);

  selectiveColour s;
  ASSERT_TRUE(list.GetSelectiveColours(s, 3));
  EXPECT_EQ(s.plates[0][0], 9);
  EXPECT_EQ(s.method, 1);
  EXPECT_FALSE(list.GetSelectiveColours(s, 0));
}

TEST(LayerSettings, PhotoFilterAndBalance) {
  ByteWriter phfl;
  phfl.U16(3).U32(74565).U32(65535).U32(0).U32(80).U8(1).U8(0);
  ByteWriter blnc;
  blnc.U16(1).U16(2).U16(3).U16(4).U16(5).U16(6).U16(7).U16(8).U16(9).U8(1).U8(0);
  Layers layers({
      {B("phfl", phfl.b)},
      {B("phfl", {})},
      {B("blnc", blnc.b)},
  });
  CLayeredImageFile& list = layers.file();
  ASSERT_EQ(list.GetLayerCount(), 3);
  PhotoFilter* filter = list.GetPhotoFilterRecord(0);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(list.GetAdjustmentLayerType(0), 15);
  EXPECT_EQ(filter->GetVal(0), 9029);
  EXPECT_EQ(filter->GetVal(1), -1);
  try {
    filter->GetVal(3);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "GetVal:zerobasedIndex rangecheck error. Value should be in range 0-2. Value = 3");
  }
  EXPECT_EQ(list.GetPhotoFilterRecord(1), nullptr);
  EXPECT_EQ(list.GetAdjustmentLayerType(1), 0);

  ColourBalance balance;
  balance.pad = 7;
  ASSERT_TRUE(list.GetColourBalance(balance, 2));
  EXPECT_EQ(balance.midtones.cyanRed, 4);
  EXPECT_EQ(balance.pad, 7);  // the target's pad byte stays
  LHandleStream back(LStream::kBigEndian);
  ColourBalance written = balance;
  written.pad = 0;
  written.write(back);
  EXPECT_EQ(StreamBytes(back), blnc.b);
  EXPECT_FALSE(list.GetColourBalance(balance, 9));
}

TEST(LayerSettings, SolidAndPatternFills) {
  // 'SoCo': version 16 and a root holding an RGB colour.
  ByteWriter soco;
  soco.U32(16).EmptyClass().Key("null").U32(1);
  soco.Key("Clr ").C("Objc").EmptyClass().Key("RGBC").U32(3);
  soco.Key("Rd  ").C("doub").D(255).Key("Grn ").C("doub").D(128).Key("Bl  ").C("doub").D(0);
  ByteWriter ptfl;
  ptfl.U32(16).EmptyClass().Key("null").U32(2);
  ptfl.Key("Ptrn").C("Objc").EmptyClass().Key("Ptrn").U32(2);
  ptfl.Key("Nm  ").C("TEXT").U32(2).U16('P').U16(0).Key("Idnt").C("TEXT").U32(3).U16('i').U16('d').U16(0);
  ptfl.Key("Scl ").C("UntF").C("#Prc").D(50);
  Layers layers({
      {B("SoCo", soco.b)},
      {B("PtFl", ptfl.b)},
      {B("SoCo", {})},
  });
  CLayeredImageFile& list = layers.file();
  ASSERT_EQ(list.GetLayerCount(), 3);
  Ink ink;
  ASSERT_TRUE(list.GetSolidLayerInk(ink, 0));
  EXPECT_EQ(list.GetAdjustmentLayerType(0), 14);
  EXPECT_EQ(ink.GetMode(), kDisplayRGBColorMode);
  EXPECT_EQ(ink[0], 65535);
  EXPECT_EQ(ink[1], 128 * 257);
  std::wstring name;
  std::string id;
  ASSERT_TRUE(list.GetPatternNameAndID(name, id, 1));
  EXPECT_EQ(name, L"P");
  EXPECT_EQ(id, "id");
  double scale = 0;
  ASSERT_TRUE(list.GetPatternScale(scale, 1));
  EXPECT_EQ(scale, 0.5);
  EXPECT_EQ(list.GetAdjustmentLayerType(2), 14);  // an empty block still makes the kind
  EXPECT_FALSE(list.GetPatternNameAndID(name, id, 5));
  EXPECT_EQ(name, L"");
  EXPECT_FALSE(list.GetPatternScale(scale, 5));
  EXPECT_EQ(scale, 1.0);
}

TEST(Patterns, PackBitsRowsStayInTheirRow) {
  const unsigned char row[] = {2, 1, 2, 3, 0xFD, 9};
  unsigned char out[16] = {};
  EXPECT_TRUE(ps::readPatternLine(row, row + sizeof row, out, 7));
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 2, 3, 9, 9, 9, 9, 0}));
  // -128 repeats 129 times: cut at the row's width, the row counted corrupt.
  const unsigned char run[] = {0x80, 5};
  unsigned char narrow[12];
  std::memset(narrow, 0xEE, sizeof narrow);
  EXPECT_FALSE(ps::readPatternLine(run, run + 2, narrow, 10));
  EXPECT_EQ(narrow[9], 5);
  EXPECT_EQ(narrow[10], 0xEE);
  // A literal that runs past the data.
  const unsigned char lit[] = {5, 1, 2};
  EXPECT_FALSE(ps::readPatternLine(lit, lit + 3, narrow, 10));
  EXPECT_EQ(narrow[1], 2);
}

// A pattern record with the given channels (each a written flag and, when
// written, raw rows of w x h).
Bytes PatternRecord(UInt32 mode, SInt16 w, SInt16 h, const std::vector<int>& channels, int version = 1) {
  ByteWriter body;
  body.U32(UInt32(version)).U32(mode).U16(UInt16(h)).U16(UInt16(w)).U32(1).U16('N').U8(2).Raw("id");
  body.U32(3).U32(0).U32(0).U32(0).U32(UInt32(h)).U32(UInt32(w)).U32(UInt32(channels.size()));
  for (int c : channels) {
    if (c < 0) {
      body.U32(0);
      continue;
    }
    body.U32(1).U32(0).U32(8).U32(0).U32(0).U32(UInt32(h)).U32(UInt32(w)).U16(8).U8(0);
    for (int i = 0; i < w * h; ++i) body.U8(UInt32(c * 10 + i));
  }
  return ByteWriter().U32(UInt32(body.b.size())).Append(body.b).b;
}

TEST(Patterns, RecordsIntoTheStore) {
  // Three channel records, the second not written: planes 0 and 1 come from
  // the first and the third.
  const Bytes record = PatternRecord(3, 3, 2, {1, -1, 3});
  CPatternContainer store;
  Input in(record);
  EXPECT_EQ(ps::ReadNextPattern(in.stream, store), SInt32((record.size() + 3) & ~size_t(3)));
  CPattern* p = store.FindPatternByID("id");
  ASSERT_NE(p, nullptr);
  std::wstring name;
  p->GetName(name);
  EXPECT_EQ(name, L"N");
  CTile* t = p->GetTile();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->buffer()[0], 10);
  EXPECT_EQ(t->buffer()[16 + 2], 15);           // row 1, column 2 of plane 0
  EXPECT_EQ(t->buffer()[32 + 0], 30);           // plane 1 from the third record
  EXPECT_EQ(t->buffer()[64 + 16 + 2], 0);       // plane 2 never written

  // More written channels than the mode has planes: the extra is passed over.
  CPatternContainer grey;
  Input g(PatternRecord(1, 2, 2, {1, 2}));
  ps::ReadNextPattern(g.stream, grey);
  EXPECT_EQ(grey.FindPatternByID("id")->GetTile()->buffer()[0], 10);

  const struct {
    Bytes bytes;
    const char* message;
  } refused[] = {
      {PatternRecord(3, 2, 2, {1}, 2), "ReadNextPattern:pattern version [2] not supported"},
      {PatternRecord(2, 2, 2, {1}), "ReadNextPattern:indexed color/greyscale in patterns not yet divined"},
      {PatternRecord(5, 2, 2, {1}), "ReadNextPattern:unknown image mode in pattern"},
  };
  for (const auto& r : refused) {
    CPatternContainer s;
    Input bad(r.bytes);
    try {
      ps::ReadNextPattern(bad.stream, s);
      ADD_FAILURE() << r.message;
    } catch (const CLoggingException& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  // A record whose length is shorter than its header, or whose channel
  // rows pass its end, is refused.
  Bytes shortRecord = PatternRecord(3, 2, 2, {1});
  shortRecord[3] = 10;
  Input s1(shortRecord);
  CPatternContainer none;
  EXPECT_THROW(ps::ReadNextPattern(s1.stream, none), CLoggingException);
  Bytes cut = PatternRecord(3, 2, 2, {1});
  cut.pop_back();
  cut.pop_back();
  Input s2(cut);
  EXPECT_THROW(ps::ReadNextPattern(s2.stream, none), CLoggingException);
  EXPECT_EQ(none.CountPatterns(), 0);

  // A block of two records: each starts where the rounded lengths put it.
  ByteWriter block;
  Bytes first = PatternRecord(1, 3, 1, {1});
  while (first.size() % 4) first.push_back(0);
  Bytes second = PatternRecord(1, 1, 1, {4});
  second[4 + 4 + 4 + 4 + 4 + 2 + 1 + 1] = 'j';  // id "ij"
  block.Append(first).Append(second);
  CPatternContainer two;
  Input b(block.b);
  ps::LoadPatterns(b.stream, SInt32(block.b.size()), two);
  EXPECT_EQ(two.CountPatterns(), 2);
}

TEST(Patterns, SizeBoundedByTheRecord) {
  // A pattern of 30000 x 30000 whose record holds one unwritten channel:
  // refused before a tile of its size is made.
  const Bytes huge = PatternRecord(3, 30000, 30000, {-1});
  CPatternContainer none;
  Input in(huge);
  try {
    ps::ReadNextPattern(in.stream, none);
    ADD_FAILURE() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "ReadNextPattern:pattern record shorter than its contents");
  }
  EXPECT_EQ(none.CountPatterns(), 0);

  // A grey row of 32000 pixels packed as 250 runs of 128 (header byte
  // 0x81, then the value) is as wide as its record allows, and reads.
  ByteWriter body;
  body.U32(1).U32(1).U16(1).U16(32000).U32(1).U16('N').U8(2).Raw("id");
  body.U32(3).U32(0).U32(0).U32(0).U32(1).U32(32000).U32(1);
  body.U32(1).U32(0).U32(8).U32(0).U32(0).U32(1).U32(32000).U16(8).U8(1).U16(500);
  for (int run = 0; run < 250; ++run) body.U8(0x81).U8(7);
  const Bytes packed = ByteWriter().U32(UInt32(body.b.size())).Append(body.b).b;
  CPatternContainer store;
  Input wide(packed);
  ps::ReadNextPattern(wide.stream, store);
  CPattern* p = store.FindPatternByID("id");
  ASSERT_NE(p, nullptr);
  CTile* t = p->GetTile();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->buffer()[0], 7);
  EXPECT_EQ(t->buffer()[31999], 7);
}

Bytes PathRecord(UInt16 type, UInt32 count_or_y = 0, UInt32 x = 0) {
  ByteWriter w;
  w.U16(type);
  if (type == 0 || type == 3) {
    w.U16(count_or_y);
    for (int i = 0; i < 22; ++i) w.U8(0);
  } else {
    for (int i = 0; i < 3; ++i) w.U32(count_or_y).U32(x);
  }
  return w.b;
}

TEST(LayerBlocks, VectorMasksMetadataAndReferencePoints) {
  Input empty(ByteWriter().U32(3).U32(0).b);
  EXPECT_EQ(ps::ReadVectorMask(empty.stream, 8, CRect(0, 0, 50, 100)), nullptr);
  ByteWriter vmsk;
  vmsk.U32(3).U32(0).Append(PathRecord(0, 2)).Append(PathRecord(1, 0x00800000, 0x00800000)).Append(PathRecord(1, 0, 0));
  Input in(vmsk.b);
  std::unique_ptr<CPath> mask(ps::ReadVectorMask(in.stream, SInt32(vmsk.b.size()), CRect(0, 0, 50, 100)));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetNumContours(), 1);
  CRect r;
  mask->Bounds(r);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 25);
  // Layer bounds can span twice the 32-bit range; the mask is then scaled
  // to the largest side the path reader takes, 2^31 - 1.
  Input huge(vmsk.b);
  std::unique_ptr<CPath> wide(ps::ReadVectorMask(huge.stream, SInt32(vmsk.b.size()),
                                                 CRect(-2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0)));
  ASSERT_NE(wide, nullptr);
  wide->Bounds(r);
  EXPECT_DOUBLE_EQ(r.right, 0.5 * 2147483647.0);
  EXPECT_DOUBLE_EQ(r.bottom, 0.5 * 2147483647.0);
  Input shortBlock(ByteWriter().U32(3).b);
  EXPECT_THROW(ps::ReadVectorMask(shortBlock.stream, 4, CRect(0, 0, 1, 1)), CException);

  Input none(ByteWriter().U32(0).U32(99).b);
  ps::ReadMetaData(none.stream);
  EXPECT_EQ(none.stream.GetMarker(), 4);
  Input item(ByteWriter().U32(1).Raw("8BIM").C("cust").U32(0).U32(6).Raw("abcdef").U32(99).b);
  ps::ReadMetaData(item.stream);
  EXPECT_EQ(item.stream.GetMarker(), 4 + 16 + 6);
  Input past(ByteWriter().U32(1).Raw("8BIM").C("cust").U32(0).U32(60).Raw("ab").b);
  EXPECT_THROW(ps::ReadMetaData(past.stream), CException);

  Input fxrp(ByteWriter().D(1.5).D(-2.0).b);
  double x = 0, y = 0;
  ps::ReadReferencePoint(fxrp.stream, x, y);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, -2.0);
}

TEST(LayerBlocks, ObjectEffectsUsage) {
  auto lfx2 = [](const Bytes& items, UInt32 count, const char (&root)[5] = "null") {
    return ByteWriter().U32(0).U32(16).U32(1).U16(0).Key(root).U32(count).Append(items).b;
  };
  auto enabled = [](bool on) { return ByteWriter().Key("enab").C("bool").U8(on ? 1 : 0).b; };
  const Bytes scale100 = ByteWriter().Key("Scl ").C("UntF").C("#Prc").D(100).b;
  const Bytes scale50 = ByteWriter().Key("Scl ").C("UntF").C("#Prc").D(50).b;
  const Bytes satin =
      ByteWriter().Key("ChFX").C("Objc").EmptyClass().Key("ChFX").U32(1).Append(enabled(true)).b;
  const Bytes pattern = ByteWriter()
                            .Name("patternFill")
                            .C("Objc")
                            .EmptyClass()
                            .Name("patternFill")
                            .U32(1)
                            .Append(enabled(true))
                            .b;
  const Bytes gradientOff = ByteWriter().Key("GrFl").C("Objc").EmptyClass().Key("GrFl").U32(1).Append(enabled(false)).b;
  const Bytes shadow = ByteWriter()
                           .Key("DrSh")
                           .C("Objc")
                           .EmptyClass()
                           .Key("DrSh")
                           .U32(1)
                           .Append(enabled(true))
                           .b;
  const struct {
    const char* what;
    Bytes block;
    UInt32 usage;
  } cases[] = {
      {"100 % and satin", lfx2(ByteWriter().Append(scale100).Append(satin).b, 2), 0x200},
      {"50 % and pattern overlay", lfx2(ByteWriter().Append(scale50).Append(pattern).b, 2), 0x900},
      {"no scale, gradient off, shadow", lfx2(ByteWriter().Append(gradientOff).Append(shadow).b, 2), 0},
      {"a root other than null", ByteWriter().U32(0).U32(16).U32(1).U16(0).Key("Rnds").C("long").U32(1).b, 0},
  };
  for (const auto& c : cases) {
    Input in(c.block);
    EXPECT_EQ(ps::ReadLayerEffects2(in.stream), c.usage) << c.what;
  }
  // The common state of an effect: enabled and its blend mode.
  ps::effectsBase base;
  DescriptorObj effect;
  effect.addChild(new EnableDescriptorObj(true));
  auto* mode = new Mode_DescriptorObj(FourCC("scrn"));
  mode->SetKey(FourCC("BlnM"));
  effect.addChild(mode);
  ps::ReadEffectsBase(base, &effect);
  EXPECT_EQ(base.flags, 1u);
  EXPECT_EQ(base.mode, FourCC("scrn"));
}

ByteWriter TypeHead(SInt16 fontVersion) {
  ByteWriter w;
  w.U16(6);
  for (double d : {2.0, 0.0, 0.0, 2.0, 5.0, 6.0}) w.D(d);
  w.U16(UInt16(fontVersion));
  return w;
}

ByteWriter& TypeTail(ByteWriter& w) {
  w.U16(1).U32(100).U32(3).U32(4).U32(5).U32(0).U32(3);
  return w;
}

TEST(LayerBlocks, TypeRecords) {
  ByteWriter plain = TypeHead(6);
  plain.U16(0).U16(0);
  TypeTail(plain).U16(0).U16(0).U16(0xFFFF).U16(0).U16(0).U16(0).U8(1);
  ASSERT_EQ(plain.b.size(), 95u);
  Input in(plain.b);
  TypeLayerInfo info;
  info.read(in.stream);
  EXPECT_EQ(in.stream.GetMarker(), 95);
  EXPECT_EQ(info.transform[4], 5.0);
  EXPECT_EQ(info.characterCount, 3);
  EXPECT_EQ(info.colour[0], 0xFFFF);
  EXPECT_EQ(info.antiAlias, 1);
  EXPECT_TRUE(info.faces.empty() && info.styles.empty() && info.lines.empty());

  // A face (name of five characters, no padding), one style at versions 6
  // and 5, lines of 3 and -1 characters.
  for (SInt16 version : {SInt16(6), SInt16(5)}) {
    ByteWriter w = TypeHead(version);
    w.U16(1).U16(1).U32(7).U8(5).Raw("Arial").U8(0).U8(1).Raw("B").U16(0).U32(1).U32(42);
    w.U16(1).U16(1).U16(1).U32(12).U32(0).U32(0).U32(14).U32(0).U8(1);
    if (version == 5) w.U8(9);
    w.U8(0);
    TypeTail(w).U16(2);
    w.U32(3).U16(0).U16(0).U16('a').U16(0).U16('b').U16(0).U16('c').U16(0);
    w.U32(0xFFFFFFFF).U16(0).U16(0);
    w.U16(0).U16(1).U16(2).U16(3).U16(4).U8(0);
    Input t(w.b);
    TypeLayerInfo record;
    record.read(t.stream);
    EXPECT_EQ(t.stream.GetMarker(), SInt32(w.b.size())) << version;
    ASSERT_EQ(record.faces.size(), 1u);
    EXPECT_EQ(record.faces[0]->fontName, "Arial");
    EXPECT_EQ(record.faces[0]->designVector, std::vector<SInt32>{42});
    ASSERT_EQ(record.styles.size(), 1u);
    EXPECT_EQ(record.styles[0]->size, 12);
    EXPECT_EQ(record.styles[0]->leading, 14);
    ASSERT_EQ(record.lines.size(), 2u);
    EXPECT_EQ(record.lines[0]->characters.size(), 3u);
    EXPECT_TRUE(record.lines[1]->characters.empty());
    EXPECT_EQ(record.colour[3], 4);
    // A copy stands alone.
    auto copy = std::make_unique<TypeLayerInfo>(record);
    record.faces.clear();
    EXPECT_EQ(copy->faces[0]->familyName, "");
    EXPECT_EQ(copy->faces[0]->styleName, "B");
    EXPECT_EQ(copy->colour[3], 4);
  }
  // A line count that runs past the block fails in the stream.
  ByteWriter bad = TypeHead(6);
  bad.U16(0).U16(0);
  TypeTail(bad).U16(1).U32(0x10000000).U16(0).U16(0);
  Input b(bad.b);
  TypeLayerInfo broken;
  EXPECT_THROW(broken.read(b.stream), CException);
}

TEST(LayerBlocks, TypeToolObjectSettingsAndTheirWarp) {
  ByteWriter head;
  head.U16(1);
  for (double d : {1.0, 0.0, 0.0, 1.0, 3.0, 4.0}) head.D(d);
  head.U16(50).U32(16).EmptyClass().Key("TxLr").U32(1).Key("Rnds").C("long").U32(7);
  Input plain(head.b);
  TypeToolObjectSetting setting;
  setting.read(plain.stream);
  ASSERT_NE(setting.GetWarp(), nullptr);
  EXPECT_EQ(setting.GetWarp()->GetStyle(), 0);
  EXPECT_EQ(setting.transform[5], 4.0);
  LHandleStream out(LStream::kBigEndian);
  setting.write(out);
  EXPECT_EQ(out.GetLength(), 52);

  ByteWriter warped = head;
  warped.U16(1).U32(16).EmptyClass().Key("warp").U32(3);
  warped.Name("warpStyle").C("enum").Name("warpStyle").Name("warpFlag");
  warped.Name("warpValue").C("doub").D(30.0);
  warped.Name("warpRotate").C("enum").Key("Ornt").Key("Vrtc");
  Input in(warped.b);
  TypeToolObjectSetting w;
  w.read(in.stream);
  EXPECT_EQ(w.GetWarp()->GetStyle(), 9);
  EXPECT_EQ(w.GetWarp()->GetBend(), 30.0);
  EXPECT_EQ(w.GetWarp()->GetOrientation(), kWarpVertical);
  EXPECT_EQ(in.stream.GetMarker(), in.stream.GetLength());
}

}  // namespace

}  // namespace layer_blocks_test
