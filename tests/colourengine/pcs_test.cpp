// Connection-space encodings against LittleCMS's encoders, and the
// conversion routines and their selection, by hand.
#include <random>

#include "EngineTestSupport.h"

namespace pcs_test {

using namespace enginetest;

namespace {

TEST(ConnectionSpace, EncodingsAgreeWithLittleCMS) {
  // The engine's own D50 white (LittleCMS's is 0.9642, 1, 0.8249).
  const double white[3] = {0.964294, 1.0, 0.825104};
  std::mt19937 rng(7u);
  int checked = 0;
  for (int n = 0; n < 4000; ++n) {
    // XYZ inside the D50 cube (up to the white), where Lab is defined.
    const UInt16 xyz[3] = {UInt16(1 + rng() % 31598), UInt16(1 + rng() % 32768), UInt16(1 + rng() % 27037)};
    UInt16 ours[3], ref[3];
    cmsXYZ2LabEncoded(xyz, ours);
    oracle::XYZ16ToLab16(xyz, ref, white);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(ref[k], ours[k], 1.0) << "XYZ " << xyz[0] << " " << xyz[1] << " " << xyz[2];
    const UInt16 lab[3] = {UInt16(rng() % 0xFF01), UInt16(0x2000 + rng() % 0xC000), UInt16(0x2000 + rng() % 0xC000)};
    if (lab[0] == 0) continue;
    cmsLab2XYZEncoded(lab, ours);
    oracle::Lab16ToXYZ16(lab, ref, white);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(ref[k], ours[k], 1.0) << "Lab " << lab[0] << " " << lab[1] << " " << lab[2];
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

TEST(ConnectionSpace, PinnedValues) {
  UInt16 out[3];
  const UInt16 labBlack[3] = {0, 0x8000, 0x8000};
  cmsLab2XYZEncoded(labBlack, out);
  EXPECT_EQ(0, out[0] + out[1] + out[2]);
  const UInt16 labWhite[3] = {0xFF00, 0x8000, 0x8000};
  cmsLab2XYZEncoded(labWhite, out);
  EXPECT_NEAR(31598, out[0], 1);
  EXPECT_NEAR(32768, out[1], 1);
  EXPECT_NEAR(27037, out[2], 1);
  // XYZ black is not encoded as a = b = 0 (0x8000) but as 0x7E00.
  const UInt16 xyzBlack[3] = {0, 0, 0};
  cmsXYZ2LabEncoded(xyzBlack, out);
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(0x7E00, out[1]);
  EXPECT_EQ(0x7E00, out[2]);
  const UInt16 xyzWhite[3] = {31598, 32768, 27037};
  cmsXYZ2LabEncoded(xyzWhite, out);
  EXPECT_EQ(0xFF00, out[0]);
  EXPECT_NEAR(0x8000, out[1], 8);
  EXPECT_NEAR(0x8000, out[2], 8);
  for (double t : {0.0, 0.05, 0.1, 0.2068927064827586}) EXPECT_GE(f_1(t), 0.0) << t;
  for (float x : {0.001f, 0.5f, 1.0f, 8.0f, 27.0f}) EXPECT_NEAR(std::cbrt(x), CubeRoot(x), 1e-4 * std::cbrt(x)) << x;
}

TEST(ConnectionSpace, ConversionRoutines) {
  const vec3 one(1.0f, 1.0f, 1.0f), zero(0.0f, 0.0f, 0.0f);
  const UInt16 in[3] = {0, 12345, 65535};
  UInt16 out[3];
  XYZ2XYZ(in, out, one, zero);
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(12345, out[1]);
  EXPECT_EQ(65535, out[2]);
  XYZ2XYZ(in, out, one, vec3(-500.0f, -500.0f, -500.0f));  // a negative offset adds nothing
  EXPECT_EQ(12345, out[1]);
  XYZ2XYZ(in, out, vec3(2.0f, 2.0f, 1.0f), vec3(0.0f, 0.0f, 10.0f));
  EXPECT_EQ(24690, out[1]);
  EXPECT_EQ(65535, out[2]);  // 65545 is limited

  // a and b count to their low bytes: LittleCMS's Lab to XYZ of the same
  // values, relative to D50.
  const double d50[3] = {0.964294, 1.0, 0.825104};
  const UInt16 lowA[3] = {40000, 0x80FF, 0x80FF}, plain[3] = {40000, 0x8000, 0x8000};
  UInt16 x1[3], x2[3];
  for (const UInt16* lab : {lowA, plain}) {
    uint16_t ref[3];
    oracle::Lab16ToXYZ16(lab, ref, d50);
    Lab2XYZColourXFormProc(lab, x1, one, zero);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ref[k], x1[k], 2.0) << lab[1] << " " << k;
  }
  Lab2XYZColourXFormProc(plain, x2, one, zero);
  // Lab to XYZ here writes the connection-space encoding, as cmsLab2XYZEncoded.
  UInt16 enc[3];
  cmsLab2XYZEncoded(plain, enc);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(enc[k], x2[k], 2.0);
}

TEST(ConnectionSpace, Selection) {
  const cmsCIEXYZ d50, black(0, 0, 0, 0), other(0.95f, 1.0f, 1.09f, 0);
  ConversionRoutine r = nullptr;
  vec3 a, b;
  ASSERT_EQ(0, SelectConversionRoutines(false, 1, &black, &d50, &d50, 1, &black, &d50, &d50, &r, a, b, &d50));
  EXPECT_EQ(&XYZ2XYZ, r);
  EXPECT_FLOAT_EQ(1.0f, a.x);
  EXPECT_FLOAT_EQ(1.0f, a.z);
  r = nullptr;
  ASSERT_EQ(0, SelectConversionRoutines(false, 1, &black, &d50, &other, 2, &black, &d50, &d50, &r, a, b, &d50));
  EXPECT_EQ(&XYZ2Lab, r);
  EXPECT_NEAR(0.964294 / 0.95, a.x, 1e-5);  // D50 / I1
  r = nullptr;
  ASSERT_EQ(0, SelectConversionRoutines(false, 2, &black, &d50, &d50, 2, &black, &d50, &d50, &r, a, b, &d50));
  EXPECT_EQ(nullptr, r);  // Lab to Lab, relative: no routine
  ASSERT_EQ(0, SelectConversionRoutines(false, 2, &black, &d50, &d50, 1, &black, &d50, &other, &r, a, b, &d50));
  EXPECT_EQ(&Lab2XYZColourXFormProc, r);
  EXPECT_NEAR(0.95 / 0.964294, a.x, 1e-5);  // I2 / D50
  const struct {
    SInt32 in, out, status;
  } errors[] = {{0, 1, 7}, {5, 1, 7}, {1, 0, 8}, {2, 9, 11}, {3, 0, 9}, {4, 5, 10}};
  for (const auto& e : errors) {
    ConversionRoutine none = nullptr;
    EXPECT_EQ(e.status, SelectConversionRoutines(false, e.in, &black, &d50, &d50, e.out, &black, &d50, &d50, &none,
                                                 a, b, &d50))
        << e.in << " " << e.out;
    EXPECT_EQ(nullptr, none);
  }
}

}  // namespace

}  // namespace pcs_test
