// Objects a layer record makes from its blocks (effect set, type record,
// vector mask, reference point) and hands over through the layered file,
// the layer-level pattern walk and the file's global pattern block.
// Blocks are built by hand from their layouts; expectations follow from
// the bytes written.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "paths/TypeWarp.h"
#include "photoshop/CPatternContainer.h"
#include "photoshop/PSLayerBlocks.h"
#include "photoshop/PSPatternReader.h"
#include "pixels/CTile.h"

namespace layer_objects_test {

using namespace pstest;

namespace {

Bytes Layer(const std::string& name, const Bytes& blocks, SInt32 bottom = 0, SInt32 right = 0) {
  return Record(0, 0, bottom, right, {}, "norm", 255, 0, 0, Extra(name, blocks));
}

struct Section {
  explicit Section(const std::vector<Bytes>& layers) {
    Bytes all;
    for (const Bytes& l : layers) all.raw(l);
    src = std::make_unique<Source>(all);
    file = std::make_unique<TestLayeredFile>(src->stream.get());
    file->ReadLayerInfo(SInt32(all.size()), SInt32(layers.size()), 8);
  }
  std::unique_ptr<Source> src;
  std::unique_ptr<TestLayeredFile> file;
};

Bytes Double(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  return Bytes().u32(UInt32(bits >> 32)).u32(UInt32(bits));
}

// A 'tySh' body with no faces, styles or lines: 95 bytes.
Bytes PlainType(UInt32 characters) {
  Bytes b;
  b.u16(6);
  for (double d : {1.0, 0.0, 0.0, 1.0, 7.0, 8.0}) b.raw(Double(d));
  b.u16(6).u16(0).u16(0);                                          // font version, faces, styles
  b.u16(1).u32(100).u32(characters).u32(0).u32(0).u32(0).u32(0);  // text type ... selection end
  b.u16(0);                                                        // lines
  b.u16(0).u16(0xFFFF).u16(0).u16(0).u16(0).u8(1);                 // colour, anti-alias
  return b;
}

// A path record of 26 bytes: a selector and either a count (selectors 0
// and 3) or three points of (y, x) fixed fractions.
Bytes PathRecord(UInt16 type, UInt32 countOrY = 0, UInt32 x = 0) {
  Bytes b;
  b.u16(type);
  if (type == 0 || type == 3) {
    b.u16(countOrY).fill(22);
  } else {
    for (int i = 0; i < 3; ++i) b.u32(countOrY).u32(x);
  }
  return b;
}

// A vector mask: one closed subpath of a corner at (0, 0) and one at the
// fractions (f, f).
Bytes Mask(UInt32 f) {
  return Bytes().u32(3).u32(0).raw(PathRecord(0, 2)).raw(PathRecord(1, f, f)).raw(PathRecord(1, 0, 0));
}

}  // namespace

TEST(LayerObjects, TypeRecordsAreHandedOverOnce) {
  const Bytes type = PlainType(3);
  ASSERT_EQ(type.size(), 95u);
  Section s({Layer("text", Bytes().block("tySh", type)), Layer("plain", Bytes())});
  CLayeredImageFile& f = *s.file;
  EXPECT_TRUE(f.GetLayer(0)->HasTypeRecord());
  std::unique_ptr<TypeLayerInfo> record(f.GetTypeLayerInfo(0));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->characterCount, 3);
  EXPECT_EQ(record->transform[4], 7.0);
  EXPECT_EQ(record->colour[0], 0xFFFF);
  EXPECT_EQ(record->antiAlias, 1);
  EXPECT_EQ(f.GetTypeLayerInfo(0), nullptr);
  EXPECT_EQ(f.GetTypeLayerInfo(1), nullptr);
  EXPECT_EQ(f.GetTypeLayerInfo(2), nullptr);
  // A type record shorter than its layout fails the section.
  Bytes cut = type;
  cut.b.resize(60);
  Bytes all = Layer("text", Bytes().block("tySh", cut));
  Source src(all);
  TestLayeredFile file(src.stream.get());
  EXPECT_THROW(file.ReadLayerInfo(SInt32(all.size()), 1, 8), CException);
}

TEST(LayerObjects, VectorMasksScaleByTheLayerAndAreHandedOverOnce) {
  // The layer is 100 wide and 50 high: the fraction 0.5 (0x00800000) is 50
  // across and 25 down.  A second mask in the record replaces the first;
  // a block of 8 bytes makes none.
  Section s({Layer("masked", Bytes().block("vmsk", Mask(0x00400000)).block("vmsk", Mask(0x00800000)), 50, 100),
             Layer("header only", Bytes().block("vmsk", Bytes().u32(3).u32(0)), 50, 100)});
  CLayeredImageFile& f = *s.file;
  TInterfacePtr<CPath> mask(f.GetVectorMask(0));
  ASSERT_NE(mask.get(), nullptr);
  EXPECT_EQ(mask->GetNumContours(), 1);
  CRect r;
  mask->Bounds(r);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 25);
  EXPECT_EQ(f.GetVectorMask(0), nullptr);
  EXPECT_EQ(f.GetVectorMask(1), nullptr);
  EXPECT_EQ(f.GetVectorMask(f.GetLayerCount()), nullptr);
}

TEST(LayerObjects, ReferencePointAndMetadata) {
  Bytes fxrp;
  fxrp.raw(Double(1.5)).raw(Double(-2.25));
  Bytes shmd;
  shmd.u32(1).key("8BIM").key("cust").u32(0).u32(6).fill(6, 0xAB);
  Section s({Layer("point", Bytes().block("fxrp", fxrp).block("shmd", shmd).block("lyid", Bytes().u32(12)))});
  double x = 0, y = 0;
  s.file->GetLayer(0)->GetReferencePoint(x, y);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, -2.25);
  EXPECT_EQ(s.file->GetLayer(0)->GetLayerID(), 12);

  // A metadata item reaching past its block is refused.
  Bytes past;
  past.u32(1).key("8BIM").key("cust").u32(0).u32(60).fill(2);
  Bytes all = Layer("m", Bytes().block("shmd", past));
  Source src(all);
  TestLayeredFile file(src.stream.get());
  EXPECT_THROW(file.ReadLayerInfo(SInt32(all.size()), 1, 8), CException);
}

TEST(LayerObjects, AnnotationsArePassedOver) {
  // One text annotation; the block's length L (counted after the count)
  // leaves slack after it, which is skipped.
  Bytes note;
  note.u32(0).key("txtA").u8(1).u8(0).u16(0);
  for (int i = 0; i < 8; ++i) note.u32(UInt32(i));
  note.u16(0).u16(0xFFFF).u16(0).u16(0).u16(0);
  note.u8(2).raw(Bytes().u8('a').u8('b')).u8(2).raw(Bytes().u8('n').u8('m'));
  note.u32(0).u32(0).u32(4).raw(Bytes().u8('t').u8('e').u8('x').u8('t'));
  Bytes anno;
  anno.u32(UInt32(note.size() + 8)).u16(2).u16(1).u32(1).raw(note).fill(8);
  Section s({Layer("noted", Bytes().block("Anno", anno).block("lyid", Bytes().u32(21)))});
  ASSERT_EQ(s.file->GetLayerCount(), 1);
  EXPECT_EQ(s.file->GetLayer(0)->GetLayerID(), 21);
  // A block whose length L reaches past its data is refused.
  Bytes past;
  past.u32(400).u16(2).u16(1).u32(1).raw(note);
  Bytes all = Layer("n", Bytes().block("Anno", past));
  Source src(all);
  TestLayeredFile file(src.stream.get());
  EXPECT_THROW(file.ReadLayerInfo(SInt32(all.size()), 1, 8), CException);
}

TEST(LayerObjects, EffectSetsAreHandedOverOnce) {
  // An effect set with every effect off, in the set's own stream form.
  CLayerEffectsCollection written;
  LHandleStream out(LStream::kBigEndian);
  written.write(out);
  Bytes body;
  const auto* p = reinterpret_cast<const unsigned char*>(*out.GetSysHandle());
  body.raw(std::vector<unsigned char>(p, p + out.GetLength()));
  Section s({Layer("fx", Bytes().block("lrFX", body)), Layer("none", Bytes())});
  CLayeredImageFile& f = *s.file;
  EXPECT_FALSE(f.GetLayer(0)->IsEffectsLayer());
  CLayerEffectsCollection* set = f.GetLayerEffects(0);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->AllOff());
  set->Release();
  EXPECT_EQ(f.GetLayerEffects(0), nullptr);
  EXPECT_EQ(f.GetLayerEffects(1), nullptr);
  EXPECT_EQ(f.GetLayerEffects(-2), nullptr);
}

TEST(LayerObjects, LayerPatternBlocksAreWalkedAndBounded) {
  // Two pattern headers of 24 and 28 bytes (one-unit and three-unit names,
  // padding) inside a block of 4 + 52 bytes: walked and nothing kept.
  Bytes patt;
  patt.u32(52);
  patt.u32(24).u32(1).u32(3).u32(0).u32(1).u16('a').fill(2);
  patt.u32(28).u32(1).u32(3).u32(0).u32(3).u16('x').u16('y').u16('z').fill(2);
  Section s({Layer("p", Bytes().block("Patt", patt).block("lyid", Bytes().u32(5)))});
  ASSERT_EQ(s.file->GetLayerCount(), 1);
  EXPECT_EQ(s.file->GetLayer(0)->GetLayerID(), 5);
  EXPECT_EQ(s.file->CountPatterns(), 0);

  // A header whose length would walk in place (0), shorter than the
  // header (12), or past the block (400) is refused, never looped on.
  for (UInt32 length : {0u, 12u, 400u}) {
    SCOPED_TRACE(length);
    Bytes bad;
    bad.u32(52).u32(length).u32(1).u32(3).u32(0).u32(0).fill(32);
    Bytes all = Layer("p", Bytes().block("Patt", bad));
    Source src(all);
    TestLayeredFile file(src.stream.get());
    try {
      file.ReadLayerInfo(SInt32(all.size()), 1, 8);
      ADD_FAILURE() << "no exception";
    } catch (const CLoggingException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("read:pattern record", 0), 0u) << e.what();
    }
  }
}

TEST(LayerObjects, GlobalPatternBlocksFillTheFilesStore) {
  // One grey pattern of 3 x 2 raw samples 10 ... 15, named "N", id "id".
  Bytes body;
  body.u32(1).u32(1).u16(2).u16(3).u32(1).u16('N').u8(2).u8('i').u8('d');
  body.u32(3).u32(0).u32(0).u32(0).u32(2).u32(3).u32(1);
  body.u32(1).u32(0).u32(8).u32(0).u32(0).u32(2).u32(3).u16(8).u8(0);
  for (int i = 0; i < 6; ++i) body.u8(UInt32(10 + i));
  Bytes block;
  block.u32(UInt32(body.size())).raw(body);
  while (block.size() % 4) block.u8(0);
  Source src(block);
  TestLayeredFile file(src.stream.get());
  file.LoadPatterns(*src.stream, SInt32(block.size()));
  ASSERT_EQ(file.CountPatterns(), 1);
  CPattern* pattern = file.FindPatternByID("id");
  ASSERT_NE(pattern, nullptr);
  std::wstring name;
  pattern->GetName(name);
  EXPECT_EQ(name, L"N");
  // Rows of the tile are the width rounded up to 16 bytes.
  const CTile* tile = pattern->GetTile();
  ASSERT_NE(tile, nullptr);
  const unsigned char* samples = tile->buffer();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(samples[i], 10 + i) << i;
    EXPECT_EQ(samples[16 + i], 13 + i) << i;
  }
}

TEST(LayerObjects, TypeToolObjectSettingsKeepTheirWarp) {
  // Version 1, the transform, text version 50, descriptor version 16, a
  // text object of class 'TxLr' with one item, then the warp block:
  // version 1, descriptor version 16 and a 'warp' object whose style is
  // the string enumerator "warpFlag", bend 30 and orientation vertical.
  auto name = [](Bytes& b, const std::string& s) {
    b.u32(UInt32(s.size()));
    for (char c : s) b.u8(UInt8(c));
  };
  Bytes body;
  body.u16(1);
  for (double d : {1.0, 0.0, 0.0, 1.0, 3.0, 4.0}) body.raw(Double(d));
  body.u16(50).u32(16).u32(1).u16(0).u32(0).key("TxLr").u32(1).u32(0).key("Rnds").key("long").u32(7);
  Bytes plain = body;
  body.u16(1).u32(16).u32(1).u16(0).u32(0).key("warp").u32(3);
  name(body, "warpStyle");
  body.key("enum");
  name(body, "warpStyle");
  name(body, "warpFlag");
  name(body, "warpValue");
  body.key("doub").raw(Double(30.0));
  name(body, "warpRotate");
  body.key("enum").u32(0).key("Ornt").u32(0).key("Vrtc");
  CLayerInfo layer(8);
  EXPECT_EQ(layer.GetTypeWarp(), nullptr);
  Source src(body);
  layer.ReadTypeToolObjectSetting(*src.stream);
  ASSERT_NE(layer.GetTypeWarp(), nullptr);
  EXPECT_EQ(layer.GetTypeWarp()->GetStyle(), 9);
  EXPECT_EQ(layer.GetTypeWarp()->GetBend(), 30.0);
  EXPECT_EQ(layer.GetTypeWarp()->GetOrientation(), kWarpVertical);
  // A setting that ends after its text descriptor keeps the default warp.
  CLayerInfo other(8);
  Source p(plain);
  other.ReadTypeToolObjectSetting(*p.stream);
  ASSERT_NE(other.GetTypeWarp(), nullptr);
  EXPECT_EQ(other.GetTypeWarp()->GetStyle(), 0);
}

TEST(LayerObjects, PatternHeadersReadTheirNameAndMoveByTheirLength) {
  // Length 28: four longs, a name of three units and 2 bytes beyond, then
  // a byte that belongs to the next record.
  Bytes b;
  b.u32(28).u32(1).u32(3).u32(9).u32(3).u16('x').u16('y').u16('z').fill(2).u8(0x77);
  Source src(b);
  PShopPattern pattern;
  pattern.read(*src.stream);
  EXPECT_EQ(pattern.length, 28);
  EXPECT_EQ(pattern.mode, 3);
  EXPECT_EQ(pattern.fourth, 9);
  EXPECT_EQ(pattern.name, L"xyz");
  EXPECT_EQ(src.stream->GetMarker(), 28);
  // A name longer than its record is refused.
  Bytes longName;
  longName.u32(24).u32(1).u32(3).u32(0).u32(3).u16('x').u16('y').u16('z').fill(2);
  Source bad(longName);
  EXPECT_THROW(pattern.read(*bad.stream), CLoggingException);
}

}  // namespace layer_objects_test
