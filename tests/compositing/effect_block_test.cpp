// The layer-effect block: its bytes, reading with skips and failures, round
// trips of every kind at every record version, and hostile sizes.
#include <gtest/gtest.h>

#include <functional>

#include "EffectsTestSupport.h"
#include "effects/CLayerEffectsCollection.h"

using namespace fxtest;

namespace {

// Runs the set's own writer into a fresh stream and hands back the stream's bytes. The default is
// big-endian, the order in which the expected bytes of these tests are compared.
Bytes Write(const CLayerEffectsCollection& set, LStream::Endian endian = LStream::kBigEndian) {
  LHandleStream out(endian);
  set.write(out);
  return StreamBytes(out);
}

// The record of a spawned drop shadow with blur 5 and distance 3, written
// out by hand field by field.
Bytes HandMadeDropShadowRecord() {
  // The record takes 54 bytes: 4 for the resource signature, 4 for the kind, 4 for the size and 42
  // for the body. Other tests patch it by offset, so a change of layout here moves them too: the
  // size is at 8 to 11, the blur at 16 and the distance at 26.
  Bytes b;
  PutCode(b, "8BIM");
  PutCode(b, "dsdw");
  // The size counts the body only, from the version to the knock-out byte: 4 + 2 + 4 + 4 + 4 + 2 +
  // 10 + 8 + 4 = 42. The 12 bytes up to and including the size field are left out.
  Put32(b, 42);
  Put32(b, 1);                            // version
  Put16(b, 5);                            // blur
  Put32(b, 0);                            // intensity
  Put32(b, 135);                          // angle
  Put32(b, 3);                            // distance
  Put16(b, 0);                            // zero
  Put16(b, 8);                            // grey ink
  for (int i = 0; i < 4; ++i) Put16(b, 0);
  PutCode(b, "8BIM");
  PutCode(b, "mul ");
  b.push_back(1);                         // enabled
  b.push_back(0);                         // own angle
  b.push_back(192);                       // opacity
  b.push_back(0);                         // knock-out
  return b;
}

// Builds a record whose body is filler, for kinds the reader must pass over by size alone. The
// size field matches the bytes appended; tests that need a lying size patch it afterwards.
Bytes SkippedRecord(const char* code, SInt32 size) {
  Bytes b;
  PutCode(b, "8BIM");
  PutCode(b, code);
  Put32(b, UInt32(size));
  for (SInt32 i = 0; i < size; ++i) b.push_back(UInt8(i == 3 ? 1 : 0x5A));
  return b;
}

// The count is taken as given and not derived from the records, so a test can claim more records
// than it supplies. A count of -1 is stored as 0xFFFF.
Bytes Block(SInt16 count, const std::vector<Bytes>& records) {
  Bytes b;
  Put16(b, 0);
  Put16(b, UInt16(count));
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// The set is not cleared first, so records are added to what the caller already put in it. If the
// read throws, markerAfter keeps its old value, because the marker is fetched only after a normal
// return.
void ReadInto(CLayerEffectsCollection& set, const Bytes& bytes, SInt32* markerAfter = nullptr) {
  LHandleStream in(LStream::kBigEndian);
  Fill(in, bytes);
  set.read(in);
  if (markerAfter) *markerAfter = in.GetMarker();
}

}  // namespace

TEST(EffectBlock, EmptySetWritesFourZeroBytes) {
  CLayerEffectsCollection set;
  EXPECT_EQ(Bytes({0, 0, 0, 0}), Write(set));
  CLayerEffectsCollection target;
  target.SetOuterShadowOpacity(50);
  target.SetVersion(3);
  ReadInto(target, Bytes({0, 0, 0, 0}));
  // The version 3 set above is replaced by the 0 in the header, while the shadow made by
  // SetOuterShadowOpacity survives.
  EXPECT_EQ(0, target.GetVersion());
  EXPECT_EQ(1, target.GetEffectCount()) << "reading merges into what the set holds";
}

TEST(EffectBlock, SpawnedDropShadowByteForByteAndBack) {
  CLayerEffectsCollection set;
  // Halves go up when written: 4.5 is stored as 5 and the distance 2.5 as 3. The values read back
  // are therefore 5.0 and 3.0, not the ones set here.
  set.SetOuterShadowBlur(4.5);
  set.SetOuterShadowDistance(2.5);
  set.SetOuterShadowNoise(30);
  const Bytes written = Write(set);
  const Bytes expected = Block(1, {HandMadeDropShadowRecord()});
  ASSERT_EQ(58u, expected.size());
  EXPECT_EQ(expected, written);

  CLayerEffectsCollection back;
  ReadInto(back, written);
  double blur = 0, distance = 0;
  // Starts at -1 so that the 0 expected below can only come from the effect that was read.
  SInt32 noise = -1;
  EXPECT_TRUE(back.GetOuterShadowBlur(blur));
  EXPECT_TRUE(back.GetOuterShadowDistance(distance));
  EXPECT_TRUE(back.GetOuterShadowNoise(noise));
  EXPECT_EQ(5.0, blur);
  EXPECT_EQ(3.0, distance);
  EXPECT_EQ(0, noise) << "noise is not part of the record";
}

TEST(EffectBlock, CommonStateAndUnknownRecordsAreSkippedBySize) {
  const Bytes block =
      Block(3, {SkippedRecord("cmnS", 7), SkippedRecord("xxxx", 12), HandMadeDropShadowRecord()});
  CLayerEffectsCollection set;
  SInt32 marker = 0;
  ReadInto(set, block, &marker);
  // A marker at the very end shows that the two skipped bodies, 7 and 12 bytes long, were stepped
  // over exactly; one byte off and the next '8BIM' would not be found.
  EXPECT_EQ(SInt32(block.size()), marker);
  ASSERT_EQ(1, set.GetEffectCount());
  EXPECT_EQ(Code("dsdw"), set.GetLayerEffectByIndex(0)->Signature());

  // The marker after the common-state record is 7 bytes past its size field.
  const Bytes one = Block(1, {SkippedRecord("cmnS", 7)});
  ReadInto(set, one, &marker);
  EXPECT_EQ(4 + 12 + 7, marker);
}

TEST(EffectBlock, ASecondRecordWithoutTheResourceSignatureThrowsKeepingTheFirst) {
  // Turns the leading '8BIM' into '8BPS' and leaves the rest of the record valid, so the signature
  // is the only reason to fail.
  Bytes bad = HandMadeDropShadowRecord();
  bad[3] = 'S';
  bad[2] = 'P';
  Bytes fill = SkippedRecord("sofi", 24);
  const Bytes block = Block(2, {fill, bad});
  CLayerEffectsCollection set;
  LHandleStream in(LStream::kBigEndian);
  Bytes withFill = block;
  // A colour fill record that reads: version 1, '8BIM', 'norm', grey ink,
  // opacity and enabled.
  Bytes sofi;
  PutCode(sofi, "8BIM");
  PutCode(sofi, "sofi");
  // 24 = version 4, signature and blend mode 8, ink 10, opacity 1, enabled 1.
  Put32(sofi, 24);
  Put32(sofi, 1);
  PutCode(sofi, "8BIM");
  PutCode(sofi, "norm");
  Put16(sofi, 8);
  for (int i = 0; i < 4; ++i) Put16(sofi, 0);
  sofi.push_back(200);
  sofi.push_back(1);
  Fill(in, Block(2, {sofi, bad}));
  try {
    set.read(in);
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_EQ(std::string("read:Effect signature != '8BIM'"), e.what());
  }
  // A failed read does not roll back: the fill that came before the bad record stays in the set.
  ASSERT_EQ(1, set.GetEffectCount());
  EXPECT_EQ(Code("sofi"), set.GetLayerEffectByIndex(0)->Signature());
  EXPECT_EQ(200, set.GetLayerEffectByIndex(0)->GetOpacity());
  // 4 for the block header, 36 for the whole fill record (12 + 24) and 8 for the bad record's two
  // codes. The check comes after both codes are read and before the size.
  EXPECT_EQ(4 + 36 + 8, in.GetMarker()) << "left after the two signatures";
}

namespace {

// Every kind with parameters away from its defaults, at one record version.
void FillEveryKind(CLayerEffectsCollection& set, SInt32 version) {
  const Ink red(65535, 0, 0, 0, kDisplayRGBColorMode);
  const Ink cmyk(1000, 2000, 3000, 4000, kDisplayCMYKColorMode);
  // The arguments are angle, intensity, distance and whether the shadow is the outer one. An angle
  // of 200 and an intensity of 300 would not fit in one byte, so a field read too narrow shows up.
  auto* drop = new CShadowEffect(200, 300, 7.0, true);
  drop->SetBlur(12.0);
  drop->SetBlendColor(red);
  drop->SetOpacity(77);
  drop->Enable(true);
  drop->SetUseGlobalAngle(false);
  drop->SetOuterShadowKnocksOut(true);
  auto* inner = new CShadowEffect(-45, 12, 4.0, false);
  inner->SetBlendColor(cmyk);
  inner->SetBlendMode(Code("scrn"));
  auto* outerGlow = new CGlowEffect(250, false, true);
  outerGlow->SetBlur(33.0);
  outerGlow->SetBlendColor(red);
  outerGlow->Enable(true);
  auto* innerGlow = new CGlowEffect(80, true, false);
  innerGlow->SetOpacity(10);
  innerGlow->SetBlendColor(cmyk);
  auto* bevel = new CBevelEffect();
  bevel->SetAngle(120);
  bevel->SetIntensity(150);
  bevel->SetBlur(9.0);
  bevel->SetStyle(kPillowEmboss);
  bevel->SetInverted(true);
  bevel->SetShadowOpacity(20);
  bevel->SetShadowBlendColor(cmyk);
  bevel->SetBlendColor(red);
  bevel->SetUseGlobalAngle(false);
  bevel->Enable(true);
  auto* fill = new CColoriseEffect();
  fill->SetBlendColor(cmyk);
  fill->SetOpacity(100);
  fill->SetBlendMode(Code("over"));
  // The list needs its type spelled out, since the pointers are of different classes and a bare
  // braced list could not be deduced.
  for (CLayerEffect* e : std::initializer_list<CLayerEffect*>{drop, inner, outerGlow, innerGlow, bevel, fill}) {
    e->SetVersion(version);
    set.AddEffect(e);
    // The creator's reference is given up only after AddEffect; the set goes on serving the effect
    // from there.
    e->Release();
  }
}

}  // namespace

TEST(EffectBlock, EveryKindRoundTripsAtEveryRecordVersion) {
  for (SInt32 version : {0, 1, 2}) {
    CLayerEffectsCollection set;
    FillEveryKind(set, version);
    set.SetVersion(version);
    const Bytes bytes = Write(set);
    CLayerEffectsCollection back;
    ReadInto(back, bytes);
    ASSERT_EQ(6, back.GetEffectCount()) << version;
    for (SInt32 i = 0; i < 6; ++i)
      EXPECT_EQ(set.GetLayerEffectByIndex(i)->Signature(), back.GetLayerEffectByIndex(i)->Signature());
    EXPECT_TRUE(set == back) << version;
    // Comparing bytes as well as objects catches a field that is written but that the equality
    // operator might not look at.
    EXPECT_EQ(bytes, Write(back)) << "written again unchanged, version " << version;
    EXPECT_EQ(version, back.GetVersion());

    auto* d = dynamic_cast<CShadowEffect*>(back.GetLayerEffectBySignature(Code("dsdw")));
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->GetOuterShadowKnocksOut());
    EXPECT_EQ(200, d->GetAngle());
    EXPECT_EQ(300, d->GetIntensity());
    auto* i = dynamic_cast<CShadowEffect*>(back.GetLayerEffectBySignature(Code("isdw")));
    EXPECT_EQ(-45, i->GetAngle());
    auto* b = dynamic_cast<CBevelEffect*>(back.GetLayerEffectBySignature(Code("bevl")));
    EXPECT_EQ(120, b->GetAngle());
    EXPECT_EQ(kPillowEmboss, b->GetStyle());
    EXPECT_TRUE(b->GetInverted());
    EXPECT_EQ(20, b->GetShadowOpacity());
    auto* g = dynamic_cast<CGlowEffect*>(back.GetLayerEffectBySignature(Code("iglw")));
    EXPECT_EQ(1, g->GetEdge());
    // Second colours travel only in version 2 records.
    const Ink red(65535, 0, 0, 0, kDisplayRGBColorMode);
    // FillEveryKind sets no second colour itself. It calls SetBlendColor, and at version 2 that
    // same red comes back as the second colour; at 0 and 1 a default Ink is found.
    EXPECT_EQ(version > 1 ? red : Ink(), d->GetSecondColor()) << version;
    const Ink cmyk(1000, 2000, 3000, 4000, kDisplayCMYKColorMode);
    EXPECT_EQ(version > 1 ? cmyk : Ink(), b->GetShadowSecondColor()) << version;
  }
}

TEST(EffectBlock, SecondColourComesLastButTheKnockOutByte) {
  CLayerEffectsCollection set;
  auto* drop = new CShadowEffect(90, 0, 1.0, true);
  drop->SetVersion(2);
  drop->SetBlendColor(Ink(0x1234, 0x5678, 0x9ABC, 0, kDisplayRGBColorMode));
  drop->SetOuterShadowKnocksOut(true);
  set.AddEffect(drop);
  drop->Release();
  const Bytes b = Write(set);
  // Block header 4, '8BIM' 'dsdw' 8, size 4, then 41 body bytes, the second
  // colour (10) and the knock-out byte.
  ASSERT_EQ(4u + 12 + 52, b.size());
  // Offset 12 is the size field: 4 of block header and 8 of codes come before it. 52 = 41 + 10 +
  // 1.
  EXPECT_EQ(52u, BE32(b, 12));
  // The body starts at 16, so the second colour starts at 57 with its mode word, 0 for RGB. Its
  // first component follows at 59.
  EXPECT_EQ(0u, BE16(b, 16 + 41));
  EXPECT_EQ(0x1234u, BE16(b, 16 + 43));
  EXPECT_EQ(1, b.back());
}

TEST(EffectBlock, RecordSizesAreCheckedAgainstTheBytesLeft) {
  struct Case {
    const char* name;
    // A function rather than finished bytes, so that a case can patch its record in place before
    // wrapping it in a block.
    std::function<Bytes()> block;
  };
  const Case cases[] = {
      {"size below the version",
       [] {
         Bytes r = HandMadeDropShadowRecord();
         // Byte 11 is the low byte of the big-endian size. 3 is too small to hold even the 4-byte
         // version.
         r[11] = 3;
         return Block(1, {r});
       }},
      {"negative size",
       [] {
         Bytes r = SkippedRecord("cmnS", 7);
         // Setting the top byte makes the size 0xFF000007, which is -16777209 as a signed number.
         // Taken as a skip distance it would move the marker backwards.
         r[8] = 0xFF;
         return Block(1, {r});
       }},
      {"size beyond the block",
       [] {
         Bytes r = HandMadeDropShadowRecord();
         // One more than the 42 bytes that follow, the smallest overrun there is.
         r[11] = 43;
         return Block(1, {r});
       }},
      {"unknown record beyond the block",
       [] {
         Bytes r = SkippedRecord("xxxx", 12);
         // The skipping path needs the bound as well: 200 is claimed and 12 bytes are there.
         r[11] = 200;
         return Block(1, {r});
       }},
      {"body longer than its record",
       [] {
         // A shadow whose size stops inside its fields, followed by a
         // record that its fields would otherwise run into.
         Bytes r = HandMadeDropShadowRecord();
         // 20 bytes reach to the end of the zero word; the ink would start at body offset 20,
         // outside the record.
         r[11] = 20;
         Bytes block = Block(2, {r});
         return block;
       }},
      {"count beyond the records", [] { return Block(-1, {HandMadeDropShadowRecord()}); }},
      {"truncated header", [] { return Bytes({0, 0, 0}); }},
  };
  for (const Case& c : cases) {
    CLayerEffectsCollection set;
    EXPECT_THROW(ReadInto(set, c.block()), CException) << c.name;
  }
}

TEST(EffectBlock, ALongerRecordIsReadInsideItsSizeAndLeftWhole) {
  // A drop shadow record of 41 bytes (no knock-out byte) followed by a
  // glow: the knock-out must not be taken from the glow's first byte.
  Bytes r = HandMadeDropShadowRecord();
  // Removing the last byte and lowering the size to 41 keeps the two in step, so this is a valid
  // shorter record, not a damaged one.
  r.pop_back();
  r[11] = 41;
  CGlowEffect glow(true);
  glow.Enable(true);
  LHandleStream g(LStream::kBigEndian);
  // An effect's own write starts at its kind code, so the resource signature in front of it has to
  // be put there by the caller.
  g << effectsig::k8BIM;
  glow.write(g);
  const Bytes block = Block(2, {r, StreamBytes(g)});
  CLayerEffectsCollection set;
  ReadInto(set, block);
  ASSERT_EQ(2, set.GetEffectCount());
  // Starts true so that false must come from the set. The byte after the short record is the '8'
  // of '8BIM', which is not zero and would read as true.
  bool knocksOut = true;
  set.GetOuterShadowKnocksOut(knocksOut);
  EXPECT_FALSE(knocksOut);
  bool glowOn = false;
  EXPECT_TRUE(set.IsOuterGlowEnabled(glowOn));
  EXPECT_TRUE(glowOn);

  // Extra bytes inside a record are passed over.
  Bytes padded = HandMadeDropShadowRecord();
  // The size becomes 48 and six filler bytes follow the knock-out. The reader must end at 4 + 12 +
  // 48 = 64, not at 58 where the known fields stop.
  padded[11] = 42 + 6;
  padded.insert(padded.end(), 6, 0xEE);
  SInt32 marker = 0;
  CLayerEffectsCollection other;
  const Bytes b2 = Block(1, {padded});
  ReadInto(other, b2, &marker);
  EXPECT_EQ(SInt32(b2.size()), marker);
}

TEST(EffectBlock, OddColourFillSizeIsWrittenSoThatItReadsBack) {
  Bytes sofi;
  PutCode(sofi, "8BIM");
  PutCode(sofi, "sofi");
  Put32(sofi, 25);
  Put32(sofi, 0);
  PutCode(sofi, "8BIM");
  PutCode(sofi, "diff");
  Put16(sofi, 0);
  Put16(sofi, 0xFFFF);
  Put16(sofi, 0);
  Put16(sofi, 0);
  Put16(sofi, 0);
  sofi.push_back(99);
  sofi.push_back(1);
  sofi.push_back(0);  // the 25th byte
  CLayerEffectsCollection set;
  // The shadow follows directly on the 25th byte, so an odd size is taken as it stands when
  // reading, with no pad byte expected.
  ReadInto(set, Block(2, {sofi, HandMadeDropShadowRecord()}));
  const Bytes again = Write(set);
  // 25 is rounded up to the even 26. Size and length must agree, or the reader would look for the
  // shadow's signature one byte off.
  EXPECT_EQ(26u, BE32(again, 12)) << "the size written is the length written";
  CLayerEffectsCollection back;
  ReadInto(back, again);
  ASSERT_EQ(2, back.GetEffectCount());
  EXPECT_EQ(99, back.GetLayerEffectByIndex(0)->GetOpacity());
  EXPECT_TRUE(set == back);

  // A common state made here writes its 28-byte record padded with zeros.
  CLayerEffectsCollection withCommon;
  withCommon.Enable(Code("cmnS"), true);
  const Bytes common = Write(withCommon);
  ASSERT_EQ(4u + 12 + 28, common.size());
  EXPECT_EQ(28u, BE32(common, 12));
  EXPECT_EQ(1u, BE32(common, 16));
  // Byte 20 is the enabled flag, right after the version at 16 to 19.
  EXPECT_EQ(1, common[20]);
  for (size_t i = 21; i < common.size(); ++i) EXPECT_EQ(0, common[i]);
}

TEST(EffectBlock, NegativeBlurIsWrittenAsZero) {
  CShadowEffect shadow(135, 0, 5.0, true);
  shadow.SetBlur(-3.0);
  CLayerEffectsCollection set;
  set.AddEffect(&shadow);
  const Bytes b = Write(set);
  // Offset 20 is the blur: 4 block header, 12 record header, 4 version. The field is 16 bits wide,
  // and -3 kept as it is would come out as 65533.
  EXPECT_EQ(0u, BE16(b, 20));
  CLayerEffectsCollection back;
  ReadInto(back, b);
  double blur = -1;
  back.GetOuterShadowBlur(blur);
  EXPECT_EQ(0.0, blur);
  // The shadow is a local object, so the set is emptied while the shadow still exists.
  set.clear();
}

TEST(EffectBlock, BlurAbove250InARecordFailsTheRead) {
  Bytes r = HandMadeDropShadowRecord();
  r[16] = 0x01;  // blur 0x0105 = 261
  CLayerEffectsCollection set;
  EXPECT_THROW(ReadInto(set, Block(1, {r})), CLoggingException);
  // The effect whose body failed is not left half read in the set.
  EXPECT_EQ(0, set.GetEffectCount());
}

TEST(EffectBlock, LittleEndianStreamsRoundTrip) {
  CLayerEffectsCollection set;
  FillEveryKind(set, 2);
  const Bytes le = Write(set, LStream::kLittleEndian);
  LHandleStream in(LStream::kLittleEndian);
  Fill(in, le);
  CLayerEffectsCollection back;
  back.read(in);
  EXPECT_TRUE(set == back);
  // Ending at the stream's length shows that sizes and counts were also taken in little-endian
  // order, with nothing left over.
  EXPECT_EQ(in.GetLength(), in.GetMarker());
}

TEST(EffectBlock, NegativeDistanceFromAFileIsWrittenBackUnchanged) {
  Bytes r = HandMadeDropShadowRecord();
  // Distance -5 at record offset 26.
  r[26] = 0xFF;
  r[27] = 0xFF;
  r[28] = 0xFF;
  // The four bytes make 0xFFFFFFFB, which is -5 in two's complement.
  r[29] = 0xFB;
  const Bytes block = Block(1, {r});
  CLayerEffectsCollection set;
  ReadInto(set, block);
  double distance = 0;
  set.GetOuterShadowDistance(distance);
  EXPECT_EQ(-5.0, distance);
  // Writing adds 0.5 and rounds down: -5 + 0.5 = -4.5 gives -5 again. Cutting towards zero would
  // give -4 and change the file on a plain read and write.
  EXPECT_EQ(block, Write(set));
  CShadowEffect half(0, 0, -2.5, true);
  LHandleStream out(LStream::kBigEndian);
  half.write(out);
  // Offset 22 and not 26, because the effect alone writes no '8BIM' in front.
  EXPECT_EQ(UInt32(-2), BE32(StreamBytes(out), 22)) << "-2.5 + 0.5 rounded down";
}

namespace {

// An effect of another maker: it has no record of its own.
class ForeignEffect : public TUnknown<IEffect> {
public:
  IEffect* Clone() const override { return new ForeignEffect(); }
  double GetBlur() const override { return 1.0; }
  void SetBlur(double) override {}
  // Enabled, so that being switched off cannot be the reason it is missing from the block.
  bool Enabled() const override { return true; }
  void Enable(bool) override {}
  UInt32 Signature() const override { return Code("zzzz"); }
  UInt8 GetOpacity() const override { return 255; }
  void SetOpacity(UInt8) override {}
  bool GetUseGlobalAngle() const override { return false; }
  void SetUseGlobalAngle(bool) override {}
  TLayeredBlendMode GetBlendMode() const override { return Code("norm"); }
  void SetBlendMode(TLayeredBlendMode) override {}
  void GetBlendColor(Ink&) const override {}
  void SetBlendColor(const Ink&) override {}
  const PSContour* GetContour() const override { return nullptr; }
  void SetContour(const PSContour*) override {}
  bool SetAntiAliased(bool) override { return false; }
  bool GetAntiAliased() const override { return false; }
  UInt32 GetEffectIdentityTag() const override { return 0; }
};

}  // namespace

TEST(EffectBlock, EffectsWithoutARecordAreNeitherCountedNorWritten) {
  CLayerEffectsCollection set;
  auto* foreign = new ForeignEffect();
  set.AddEffect(foreign);
  foreign->Release();
  set.SetOuterShadowBlur(4.5);
  set.SetOuterShadowDistance(2.5);
  // The set holds two effects but the header must say 1. Had the foreign one been counted, a
  // reader would look for a second record past the end.
  EXPECT_EQ(2, set.GetEffectCount());
  EXPECT_EQ(Block(1, {HandMadeDropShadowRecord()}), Write(set));
}
