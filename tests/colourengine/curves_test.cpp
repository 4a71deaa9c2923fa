// Tone curves and the one-dimensional interpolations, against values worked
// out by hand from the curve definitions.
#include <cmath>
#include <cstdio>

#include "EngineTestSupport.h"
#include "ProfileBuilder.h"
#include "foundation/LDataStream.h"

namespace curves_test {

using namespace enginetest;

namespace {

// The smart pointers give a tag back through Release() instead of deleting it, so the tag's own
// release decides when its memory goes.
struct Released {
  void operator()(IColorProfileTag* t) const { t->Release(); }
};
using CurvePtr = std::unique_ptr<CMSGammaTable, Released>;

// Puts the tag behind 16 filler bytes and reads it by that offset, so a reader that ignored the
// offset would meet 0xEE and not a signature. The marker stands at 3, neither the stream's start
// nor the tag, so that a position left unrestored shows. When the read throws, the position is not
// checked.
CurvePtr ReadCurve(std::vector<uint8_t> tag) {
  std::vector<uint8_t> bytes(16, 0xEE);  // the tag at offset 16
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  LDataStream s(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  s.SetMarker(3, LStream::kFromStart);
  CurvePtr c(ColorXFormProfile::ReadICCGamma(16, s));
  EXPECT_EQ(3, s.GetMarker());  // the position is restored
  return c;
}

TEST(ToneCurve, CurvTagCounts) {
  CurvePtr identity = ReadCurve(ProfileBuilder::Curv({}));
  // A count of zero has no entries to read and yields the two-entry straight line from 0 to 65535.
  ASSERT_EQ(2, identity->size());
  EXPECT_EQ(0, identity->data()[0]);
  EXPECT_EQ(65535, identity->data()[1]);
  EXPECT_EQ(EngineSig("curv"), identity->GetTag());

  // Count 1: a u8Fixed8 gamma; 0x0100 is gamma 1.0.
  std::vector<uint8_t> g = ProfileBuilder::Curv({0x0100});
  CurvePtr gamma1 = ReadCurve(g);
  ASSERT_EQ(256, gamma1->size());
  EXPECT_EQ(0, gamma1->data()[0]);
  EXPECT_EQ(65535, gamma1->data()[255]);
  for (int i = 0; i < 256; ++i) {
    // 65535 / 255 is exactly 257, so entry i should be i x 257. One less is allowed because a
    // product just below the whole number is truncated.
    const int want = i * 257;
    EXPECT_TRUE(gamma1->data()[i] == want || gamma1->data()[i] == want - 1) << i;
  }
  // Gamma 2.5 (0x0280): entry i = trunc((i / 255)^2.5 x 65535).
  CurvePtr gamma25 = ReadCurve(ProfileBuilder::Curv({0x0280}));
  for (int i : {1, 17, 128, 254}) EXPECT_EQ(int(std::pow(i / 255.0, 2.5) * 65535.0), gamma25->data()[i]) << i;

  CurvePtr table = ReadCurve(ProfileBuilder::Curv({10, 20000, 65000}));
  ASSERT_EQ(3, table->size());
  EXPECT_EQ(20000, table->data()[1]);

  // Only the signature changes, the rest stays a valid curve of two entries, so the type alone
  // causes the refusal.
  std::vector<uint8_t> data = ProfileBuilder::Curv({1, 2});
  data[0] = 'd', data[1] = 'a', data[2] = 't', data[3] = 'a';
  EXPECT_THROW(ReadCurve(data), CLoggingException);
}

TEST(ToneCurve, GammaZeroGivesZeros) {
  // A plain power would give x^0 = 1, hence 65535 in each entry; gamma zero has to be a case of
  // its own.
  CMSGammaTable c(16, 0.0, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, c.data()[i]);
}

TEST(ToneCurve, QuantizeFloorsAndLinearityTest) {
  EXPECT_EQ(2047, QuantizeVal(1, 33));  // 2047.97 floored
  EXPECT_EQ(65535, QuantizeVal(32, 33));
  EXPECT_EQ(0, QuantizeVal(0, 33));

  const UInt16 two[2] = {0, 65535};
  EXPECT_TRUE(cmsIsLinear(two, 2));
  std::vector<UInt16> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = UInt16(i * 257);
  EXPECT_TRUE(cmsIsLinear(ramp.data(), 256));
  // Entry 100 goes from 25700 to 25702, so a deviation of two in a single entry already makes the
  // curve non-linear.
  ramp[100] += 2;
  EXPECT_FALSE(cmsIsLinear(ramp.data(), 256));
}

TEST(ToneCurve, InterpolationEndsAndDirection) {
  L16PARAMS p;
  const UInt16 table[4] = {100, 30000, 20000, 60000};
  // The parameters must be computed for the table's entry count before any lookup. Four entries
  // make three steps of 21845 input units each.
  p.cmsCalcL16Params(4);
  EXPECT_EQ(100, p.cmsLinearInterpLUT16(0, table));
  EXPECT_EQ(60000, p.cmsLinearInterpLUT16(65535, table));
  EXPECT_EQ(60000, p.cmsLinearInterpFixed(65535, table));
  // Halfway between entries 1 and 2 (a decreasing pair): 25000 by hand.
  const UInt16 mid = UInt16((65535 * 3) / 6 + 1);  // position 1.5 of 3 steps
  // The input is 196605 / 6 + 1 = 32768, a hair past position 1.5, so the exact result lies just
  // under 25000.
  const UInt16 v = p.cmsLinearInterpLUT16(mid, table);
  EXPECT_GE(v, 24990);
  EXPECT_LE(v, 25010);
  // Every value between entries 1 and 2 lies between them: no wrap-around.
  for (UInt32 x = 21845; x <= 43690; x += 97) {
    const UInt16 y = p.cmsLinearInterpLUT16(UInt16(x), table);
    EXPECT_GE(y, 20000) << x;
    EXPECT_LE(y, 30000) << x;
  }
}

TEST(ToneCurve, ReverseOfIdentity) {
  const UInt16 identity[2] = {0, 65535};
  L16PARAMS p;
  p.cmsCalcL16Params(2);
  EXPECT_EQ(65535, p.cmsReverseLinearInterpLUT16(65535, identity));
  EXPECT_EQ(0, p.cmsReverseLinearInterpLUT16(0, identity));
  for (UInt32 v : {1u, 1000u, 32768u, 65000u}) EXPECT_NEAR(double(v), p.cmsReverseLinearInterpLUT16(UInt16(v), identity), 1.0);

  // ReverseGamma of gamma 2.2 is gamma 1/2.2 (within interpolation error).
  CMSGammaTable g(256, 2.2, 0);
  std::unique_ptr<CMSGammaTable, Released> r(g.ReverseGamma(1024));
  // The reversed table has 1024 entries, so entry i stands for the input i / 1023: entry 512
  // should be near 47845.
  for (int i : {16, 256, 512, 1000}) EXPECT_NEAR(std::pow(i / 1023.0, 1 / 2.2) * 65535.0, r->data()[i], 80.0) << i;
  // Joining a curve with itself gives the identity.
  std::unique_ptr<CMSGammaTable, Released> j(CMSGammaTable::JoinGamma(&g, &g));
  // The tolerance is a little more than one step of the 256-entry table, 257.
  for (int i = 0; i < 256; i += 15) EXPECT_NEAR(i * 257.0, j->data()[i], 300.0) << i;
}

TEST(ToneCurve, SaveMeasuresAndWrites) {
  CMSGammaTable c(5, 1.0, 0);
  // The counter is global and may already hold a total, so only its growth is compared.
  const UInt32 before = gUsedSpace;
  EXPECT_TRUE(c.Save(nullptr));
  // Without a file nothing is written, but the size is still counted: 4 bytes each for signature,
  // reserved field and entry count, then 2 per entry, 22 here.
  EXPECT_EQ(before + 12 + 2 * 5, gUsedSpace);

  FILE* f = tmpfile();
  ASSERT_TRUE(f);
  ASSERT_TRUE(c.Save(f));
  rewind(f);
  unsigned char b[22];
  ASSERT_EQ(22u, fread(b, 1, 22, f));
  fclose(f);
  EXPECT_EQ(0, memcmp(b, "curv\0\0\0\0\0\0\0\5", 12));
  // Entries follow the 12-byte head with the high byte first, whatever the machine's byte order.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.data()[i], (b[12 + 2 * i] << 8) | b[13 + 2 * i]);
}

TEST(ToneCurve, MisuseIsRefused) {
  CMSGammaTable c(4, icTagSignature(0));
  // Valid indices are 0 to 3, so 4 is the first one past the end.
  EXPECT_THROW(c.SetValue(4, 1), CLoggingException);
  EXPECT_THROW(c.SetValue(-1, 1), CLoggingException);
  EXPECT_THROW(c.CopyGammaTable(nullptr, 4), CLoggingException);
  CMSGammaTable empty(0, icTagSignature(0));
  UInt16 dst[4];
  // EXPECT_THROW checks only the type; the message needs a catch of its own.
  try {
    empty.CopyGammaTable(dst, 4);
    FAIL();
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("CopyGammaTable:called when mGammaTable non instantiated", e.what());
  }
  EXPECT_THROW(c.ReverseGamma(1), CLoggingException);
}

TEST(FixedPoint, Helpers) {
  // Full scale 65535 becomes exactly 1.0 in 16.16 fixed point, so multiplying by it loses nothing.
  EXPECT_EQ(65536, ToFixedDomain(65535));
  EXPECT_EQ(65535, FromFixedDomain(65536));
  EXPECT_EQ(0x8000, FixedScale(0xFFFF, 0x8000) + 1);  // 0x7FFF.8 truncated
  EXPECT_DOUBLE_EQ(2.5, Convert8Fixed8(0x0280));
  EXPECT_EQ(81u, uipow(3, 4));
  EXPECT_EQ(1u, UIpow(7, 0));
}

}  // namespace

}  // namespace curves_test
