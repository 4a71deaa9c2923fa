// Lookup tables (read and built), matrices and matrix-shaper stages, with
// expectations taken from the tag bytes and worked out by hand.
#include "EngineTestSupport.h"
#include "ProfileBuilder.h"
#include "foundation/LDataStream.h"

namespace lut_matrix_test {

using namespace enginetest;

namespace {

struct Released {
  void operator()(IColorProfileTag* t) const { t->Release(); }
};
using LUTPtr = std::unique_ptr<ColorXFormLUT, Released>;

uint32_t BE32(const std::vector<unsigned char>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

// Offset of a tag in the profile's tag table, by hand.
size_t TagOffset(const std::vector<unsigned char>& b, const char* sig) {
  const uint32_t n = BE32(b, 128);
  for (uint32_t i = 0; i < n; ++i)
    if (BE32(b, 132 + 12 * i) == ProfileBuilder::Sig(sig)) return BE32(b, 136 + 12 * i);
  return 0;
}

TEST(LookUpTable, DefaultCMYKTablesRead) {
  std::vector<unsigned char> b;
  REQUIRE_PROFILE(b, "default_cmyk.icc");
  ProfilePtr p = MakeProfile(b);

  // A2B0: lut16, 4 -> 3 over 9 points; the grid after the header (48
  // bytes) and the input curves.
  const ColorXFormLUT* a2b = p->GetLUT(EngineSig("A2B0"));
  ASSERT_TRUE(a2b);
  size_t at = TagOffset(b, "A2B0");
  EXPECT_EQ(b[at + 8], a2b->InputChannels());
  EXPECT_EQ(b[at + 9], a2b->OutputChannels());
  EXPECT_EQ(b[at + 10], a2b->GridPoints());
  const size_t n = (size_t(b[at + 48]) << 8) | b[at + 49];
  const size_t m = (size_t(b[at + 50]) << 8) | b[at + 51];
  EXPECT_EQ(n, a2b->InputEntries());
  EXPECT_EQ(m, a2b->OutputEntries());
  const size_t values = 3 * 9 * 9 * 9 * 9;
  EXPECT_EQ(SInt32(values), a2b->GridEntryCount());
  const size_t grid = at + 52 + 4 * n * 2;
  for (size_t i : {size_t(0), size_t(1), values / 2, values - 1})
    EXPECT_EQ((b[grid + 2 * i] << 8) | b[grid + 2 * i + 1], a2b->Grid()[i]) << i;

  // B2A0: lut8, 3 -> 4 over 33 points; 8-bit grid bytes become byte x 257,
  // 8-bit curve bytes byte x 256.
  const ColorXFormLUT* b2a = p->GetLUT(EngineSig("B2A0"));
  ASSERT_TRUE(b2a);
  at = TagOffset(b, "B2A0");
  EXPECT_EQ(3, b2a->InputChannels());
  EXPECT_EQ(4, b2a->OutputChannels());
  EXPECT_EQ(33, b2a->GridPoints());
  EXPECT_EQ(256, b2a->InputEntries());
  const size_t grid8 = at + 48 + 3 * 256;
  const size_t values8 = 4 * 33 * 33 * 33;
  for (size_t i : {size_t(0), size_t(7), values8 / 3, values8 - 1})
    EXPECT_EQ(b[grid8 + i] * 257, b2a->Grid()[i]) << i;
  if (b2a->GetFlags() & ColorXFormLUT::kOutputCurves) {
    for (int k = 0; k < 256; k += 51) EXPECT_EQ(b[grid8 + values8 + size_t(k)] * 256, b2a->OutputCurve(0)[k]);
  }
}

// A three-input grid whose nodes hold 8-bit values (b x 257) made from the
// node coordinates.
LUTPtr MakeGrid(UInt8 points, UInt8 inputs, UInt8 outputs) {
  LUTPtr lut(new ColorXFormLUT);
  lut->Allocate3DGrid(points, inputs, outputs);
  EXPECT_EQ(SInt32(outputs * uipow(points, inputs) * 2), lut->GridEntryCount());
  return lut;
}

UInt16 NodeValue(int i, int j, int k, int o) { return UInt16(((i * 7 + j * 3 + k + o * 50) % 256) * 257); }

TEST(LookUpTable, CornersGiveNodesExactly) {
  LUTPtr lut = MakeGrid(33, 3, 3);
  for (int i = 0; i < 33; ++i)
    for (int j = 0; j < 33; ++j)
      for (int k = 0; k < 33; ++k) lut->FillNode(i, j, k, NodeValue(i, j, k, 0), NodeValue(i, j, k, 1), NodeValue(i, j, k, 2));
  UInt16 out[4];
  const UInt16 zero[3] = {0, 0, 0};
  lut->LookUp(zero, out, false);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(NodeValue(0, 0, 0, o), out[o]);
  const UInt16 white[3] = {65535, 65535, 65535};
  lut->LookUp(white, out, false);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(NodeValue(32, 32, 32, o), out[o]) << "the last node, not its neighbour";
  // Any grid position (node i at i x 65535 / 32) gives its node.
  const UInt16 at[3] = {QuantizeVal(5, 33), QuantizeVal(17, 33), QuantizeVal(31, 33)};
  UInt16 exact[3] = {UInt16(at[0] + 1), UInt16(at[1] + 1), UInt16(at[2] + 1)};
  lut->LookUp(exact, out, false);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(NodeValue(5, 17, 31, o), out[o]);
  // Halfway along the first input between two nodes: 32768 lies at the
  // weight 32768 + 1 (the fixed domain adds 1 per 65535), and the result
  // a + ((b - a) w + 0x8000) >> 16 keeps all 16 bits.
  LUTPtr two = MakeGrid(2, 3, 3);
  two->FillNode(0, 0, 0, 0, 0, 0);
  two->FillNode(1, 0, 0, 200 * 257, 100 * 257, 255 * 257);
  const UInt16 half[3] = {32768, 0, 0};
  two->LookUp(half, out, false);
  EXPECT_EQ((200 * 257 * 32769LL + 0x8000) >> 16, out[0]);
  EXPECT_EQ((100 * 257 * 32769LL + 0x8000) >> 16, out[1]);
  EXPECT_EQ((255 * 257 * 32769LL + 0x8000) >> 16, out[2]);

  // The last node of a 33-point three-output grid can be written (the
  // recorded count is twice the value count); beyond the grid cannot.
  EXPECT_NO_THROW(lut->FillNode(32, 32, 32, 1, 2, 3));
  LUTPtr four = MakeGrid(2, 3, 4);
  EXPECT_NO_THROW(four->FillNode(1, 1, 1, 1, 2, 3, 4));
  EXPECT_THROW(lut->FillNode(-1, 0, 0, 1, 2, 3), CLoggingException);
  EXPECT_THROW(lut->FillNode(66, 0, 0, 1, 2, 3), CLoggingException);
}

// A lut16 tag of `inputs` inputs and three outputs, `points` nodes per
// input, linear curves of two entries and the given grid values.
std::vector<uint8_t> Lut16Of(uint8_t inputs, uint8_t points, const std::vector<uint16_t>& grid) {
  std::vector<uint8_t> v = ProfileBuilder::Lut16Head(inputs, 3, points, 2, 2);
  for (int c = 0; c < inputs; ++c) {
    ProfileBuilder::Append16(v, 0);
    ProfileBuilder::Append16(v, 65535);
  }
  for (uint16_t g : grid) ProfileBuilder::Append16(v, g);
  for (int c = 0; c < 3; ++c) {
    ProfileBuilder::Append16(v, 0);
    ProfileBuilder::Append16(v, 65535);
  }
  return v;
}

// Tables of one and two inputs are read and looked up like the others: the
// nodes exactly, and halfway between two nodes their mean.
TEST(LookUpTable, OneAndTwoInputs) {
  {
    // One input, three nodes.
    ProfileBuilder b("scnr", "GRAY", "XYZ ");
    b.Tag("A2B0", Lut16Of(1, 3, {0, 30000, 65535, 1000, 40000, 20000, 2000, 50000, 0}));
    const std::vector<uint8_t> bytes = b.Build();
    ProfilePtr p = MakeProfile(bytes);
    const ColorXFormLUT* lut = p->GetLUT(EngineSig("A2B0"));
    ASSERT_NE(nullptr, lut);
    EXPECT_EQ(1, lut->InputChannels());
    UInt16 out[4];
    const UInt16 first[3] = {0, 0, 0}, middle[3] = {32768, 0, 0}, last[3] = {65535, 0, 0}, quarter[3] = {16384, 0, 0};
    lut->LookUp(first, out, false);
    EXPECT_EQ((std::vector<int>{0, 30000, 65535}), std::vector<int>(out, out + 3));
    lut->LookUp(middle, out, false);
    EXPECT_NEAR(1000, out[0], 1);
    EXPECT_NEAR(40000, out[1], 1);
    EXPECT_NEAR(20000, out[2], 1);
    lut->LookUp(last, out, false);
    EXPECT_EQ((std::vector<int>{2000, 50000, 0}), std::vector<int>(out, out + 3));
    lut->LookUp(quarter, out, false);
    EXPECT_NEAR(500, out[0], 1);
    EXPECT_NEAR(35000, out[1], 1);
    EXPECT_NEAR(42767.5, out[2], 1);
  }
  {
    // Two inputs, two nodes each; the first input varies slowest.
    ProfileBuilder b("scnr", "2CLR", "XYZ ");
    b.Tag("A2B0", Lut16Of(2, 2, {0, 0, 0, 10000, 20000, 30000, 40000, 40000, 40000, 60000, 50000, 0}));
    const std::vector<uint8_t> bytes = b.Build();
    ProfilePtr p = MakeProfile(bytes);
    const ColorXFormLUT* lut = p->GetLUT(EngineSig("A2B0"));
    ASSERT_NE(nullptr, lut);
    EXPECT_EQ(2, lut->InputChannels());
    UInt16 out[4];
    const UInt16 corner[3] = {0, 65535, 0}, other[3] = {65535, 0, 0}, half[3] = {32768, 65535, 0};
    lut->LookUp(corner, out, false);
    EXPECT_EQ((std::vector<int>{10000, 20000, 30000}), std::vector<int>(out, out + 3));
    lut->LookUp(other, out, false);
    EXPECT_EQ((std::vector<int>{40000, 40000, 40000}), std::vector<int>(out, out + 3));
    lut->LookUp(half, out, false);  // between nodes (0, 1) and (1, 1)
    EXPECT_NEAR(35000, out[0], 1);
    EXPECT_NEAR(35000, out[1], 1);
    EXPECT_NEAR(15000, out[2], 1);
  }
}

// A lut8 tag of three inputs and three outputs over a grid of two points
// that gives each node's coordinates (a node's output k is 255 where its
// coordinate k is 1), identity output curves, and the input curves given
// (256 bytes each).
std::vector<uint8_t> Lut8Of(const std::vector<std::vector<uint8_t>>& inputCurves) {
  std::vector<uint8_t> v;
  ProfileBuilder::Append32(v, ProfileBuilder::Sig("mft1"));
  ProfileBuilder::Append32(v, 0);
  v.insert(v.end(), {3, 3, 2, 0});
  for (int i = 0; i < 9; ++i) ProfileBuilder::Append32(v, (i % 4 == 0) ? 0x10000u : 0u);
  for (const std::vector<uint8_t>& c : inputCurves) v.insert(v.end(), c.begin(), c.end());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) v.insert(v.end(), {uint8_t(i * 255), uint8_t(j * 255), uint8_t(k * 255)});
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 256; ++b) v.push_back(uint8_t(b));
  return v;
}

std::vector<uint8_t> ByteCurve(bool inverted) {
  std::vector<uint8_t> c(256);
  for (int b = 0; b < 256; ++b) c[size_t(b)] = uint8_t(inverted ? 255 - b : b);
  return c;
}

// An 8-bit input curve that is the identity stays when another input curve
// is not one, and then widens each byte b to b x 256 like the others: an
// input of 65535 becomes 65279 (entries 254 and 255 at 65024 and 65280, the
// fraction 65281 / 65536 of the way), 12345 becomes 12297 (entry 48 at
// 12288, 12345 x 255 = 48 x 65536 + 2439, 12288 + (2439 x 256 + 32768) >>
// 16 = 12297); the grid of node coordinates passes these on exactly.  With
// every input curve an identity the curves are dropped and the inputs pass
// unchanged.  A tag that ends inside its input curves is refused with the
// bytes it lacks.
TEST(LookUpTable, AnIdentityInputCurveStaysWhileAnotherOfItsSideIsNot) {
  const std::vector<uint8_t> identity = ByteCurve(false), inverted = ByteCurve(true);
  ProfileBuilder mixedProfile("scnr", "RGB ", "XYZ ");
  mixedProfile.Tag("A2B0", Lut8Of({identity, inverted, identity}));
  const std::vector<uint8_t> mixedBytes = mixedProfile.Build();
  ProfilePtr mixed = MakeProfile(mixedBytes);
  const ColorXFormLUT* kept = mixed->GetLUT(EngineSig("A2B0"));
  ASSERT_NE(nullptr, kept);
  EXPECT_TRUE(kept->GetFlags() & ColorXFormLUT::kInputCurves);
  EXPECT_FALSE(kept->GetFlags() & ColorXFormLUT::kOutputCurves);
  for (int k = 0; k < 3; ++k) ASSERT_NE(nullptr, kept->InputCurve(k)) << k;
  for (int b : {0, 1, 128, 255}) {
    EXPECT_EQ(b * 256, kept->InputCurve(0)[b]);
    EXPECT_EQ((255 - b) * 256, kept->InputCurve(1)[b]);
    EXPECT_EQ(b * 256, kept->InputCurve(2)[b]);
  }
  const UInt16 in[3] = {65535, 65535, 12345};
  UInt16 out[4];
  kept->LookUp(in, out, false);
  // The inverted curve takes 65535 to entry 255's neighbourhood: 256 + (65281
  // x -256 + 32768) >> 16 = 1.
  EXPECT_EQ((std::vector<int>{65279, 1, 12297}), std::vector<int>(out, out + 3));

  ProfileBuilder plainProfile("scnr", "RGB ", "XYZ ");
  plainProfile.Tag("A2B0", Lut8Of({identity, identity, identity}));
  const std::vector<uint8_t> plainBytes = plainProfile.Build();
  ProfilePtr plain = MakeProfile(plainBytes);
  const ColorXFormLUT* dropped = plain->GetLUT(EngineSig("A2B0"));
  ASSERT_NE(nullptr, dropped);
  EXPECT_FALSE(dropped->GetFlags() & ColorXFormLUT::kInputCurves);
  dropped->LookUp(in, out, false);
  EXPECT_EQ((std::vector<int>{65535, 65535, 12345}), std::vector<int>(out, out + 3));

  // Cut 100 bytes into the input curves: the curves and the grid need 3 x
  // 256 + 3 x 8 bytes after the 48 of the head, 1460 more than are there.
  std::vector<uint8_t> cut = Lut8Of({identity, inverted, identity});
  cut.resize(48 + 100);
  ProfileBuilder cutProfile("scnr", "RGB ", "XYZ ");
  cutProfile.Tag("A2B0", cut);
  const std::vector<uint8_t> cutBytes = cutProfile.Build();
  try {
    MakeProfile(cutBytes);
    ADD_FAILURE() << "a table cut short was read";
  } catch (const CException& e) {
    EXPECT_EQ(std::string(e.what()), "ReadLookUpTable:table needs 1460 bytes beyond the tag's end");
  }
}

// A decreasing 16-bit input curve (50000, 40000, 10000) interpolates
// downwards, the difference of its entries taken with its sign: 16384 lies
// half way from entry 0 to entry 1 (45000), 32768 on entry 1, 49152 half
// way to entry 2 (25000), and 65535 at 65534 / 65536 of the way from entry
// 1 to entry 2: 40000 + (65534 x -30000 + 32768) >> 16 = 40000 - 29999.
// The grid of two nodes, 0 and 65535 in every output, passes these on
// exactly.  A curve of a single entry cannot be interpolated and is refused.
TEST(LookUpTable, ADecreasingInputCurveInterpolatesDownwards) {
  auto tag = [](uint16_t entries, const std::vector<uint16_t>& curve) {
    std::vector<uint8_t> v = ProfileBuilder::Lut16Head(1, 3, 2, entries, 2);
    for (uint16_t e : curve) ProfileBuilder::Append16(v, e);
    for (uint16_t g : {0, 0, 0, 65535, 65535, 65535}) ProfileBuilder::Append16(v, g);
    for (int c = 0; c < 3; ++c) {
      ProfileBuilder::Append16(v, 0);
      ProfileBuilder::Append16(v, 65535);
    }
    return v;
  };
  ProfileBuilder b("scnr", "GRAY", "XYZ ");
  b.Tag("A2B0", tag(3, {50000, 40000, 10000}));
  const std::vector<uint8_t> bytes = b.Build();
  ProfilePtr p = MakeProfile(bytes);
  const ColorXFormLUT* lut = p->GetLUT(EngineSig("A2B0"));
  ASSERT_NE(nullptr, lut);
  ASSERT_TRUE(lut->GetFlags() & ColorXFormLUT::kInputCurves);
  const struct {
    UInt16 in;
    int out;
  } cases[] = {{0, 50000}, {16384, 45000}, {32768, 40000}, {49152, 25000}, {65535, 10001}};
  for (const auto& c : cases) {
    const UInt16 in[3] = {c.in, 0, 0};
    UInt16 out[4];
    lut->LookUp(in, out, false);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.out, out[k]) << c.in << " output " << k;
  }

  ProfileBuilder single("scnr", "GRAY", "XYZ ");
  single.Tag("A2B0", tag(1, {50000}));
  const std::vector<uint8_t> singleBytes = single.Build();
  try {
    MakeProfile(singleBytes);
    ADD_FAILURE() << "a curve of one entry was read";
  } catch (const CException& e) {
    EXPECT_EQ(std::string(e.what()), "ReadLUT16:curve entry counts 1, 2 not supported");
  }
}

TEST(LookUpTable, FourInputBlankShortcut) {
  LUTPtr lut = MakeGrid(2, 4, 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
          lut->FillCMYKNode(i, j, k, l, UInt16((i + j + k + l) * 40 * 257), UInt16(10 * 257), UInt16(l * 200 * 257));
  UInt16 out[4];
  const UInt16 blank[4] = {0, 0, 0, 0};
  lut->LookUp(blank, out, false);
  for (int o = 0; o < 4; ++o) EXPECT_EQ(65535, out[o]);
  lut->LookUp(blank, out, true);  // precalculating: the grid answers
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(10 * 257, out[1]);
  EXPECT_EQ(0, out[2]);
  // Halfway along the first input: the blend of the two slices.
  const UInt16 half[4] = {32768, 65535, 0, 65535};
  lut->LookUp(half, out, false);
  EXPECT_NEAR(100 * 257, out[0], 257);  // (80 + 120) / 2
  EXPECT_NEAR(200 * 257, out[2], 1);
}

TEST(LookUpTable, PatchWritesTheNodeBelowTheInput) {
  LUTPtr lut = MakeGrid(33, 3, 3);
  const UInt16 white[3] = {65535, 65535, 65535};
  const UInt16 value[3] = {1111, 2222, 3333};
  lut->PatchLUT(white, value, 3, 3);
  const L16PARAMS& p = lut->GridParams();
  const SInt32 index = 32 * p.strides[2] + 32 * p.strides[1] + 32 * p.strides[0];
  EXPECT_EQ(1111, lut->Grid()[index]);
  EXPECT_EQ(3333, lut->Grid()[index + 2]);
  ColorXFormLUT empty;
  EXPECT_NO_THROW(empty.PatchLUT(white, value, 3, 3));  // no grid: nothing
}

TEST(Matrix, ReadInvertIdentity) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 9; ++i) ProfileBuilder::Append32(bytes, (i % 4 == 0) ? 0x10000u : 0u);
  LDataStream s(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  CColorMatrix m(2, 0, 0, 0, 2, 0, 0, 0, 2);
  m.read(s);
  EXPECT_TRUE(m.FuzzyEqual(CColorMatrix(), 0.0f));
  const SInt32 marker = s.GetMarker();
  m.write(s);
  EXPECT_EQ(marker, s.GetMarker());

  CColorMatrix singular(1, 2, 3, 1, 2, 3, 0, 1, 5);
  const CColorMatrix before = singular;
  EXPECT_LT(singular.Invert(), 0);
  EXPECT_TRUE(singular.FuzzyEqual(before, 0.0f));
  CColorMatrix id;
  EXPECT_EQ(1, id.Invert());
  EXPECT_TRUE(id.IsIdentity(0.0f));
  // A matrix times its inverse is the identity.
  const CColorMatrix a(0.4361f, 0.3851f, 0.1431f, 0.2225f, 0.7169f, 0.0606f, 0.0139f, 0.0971f, 0.7141f);
  CColorMatrix inv = a;
  ASSERT_EQ(1, inv.Invert());
  EXPECT_TRUE((a * inv).IsIdentity(1e-5f));

  CColorMatrix nearly;
  nearly.m[1] = 0.000005f;
  EXPECT_TRUE(nearly.IsIdentity(0.00001f));
  nearly.m[1] = 0.00002f;
  EXPECT_FALSE(nearly.IsIdentity(0.00001f));
}

TEST(MatrixShaper, LinearStageAndClamps) {
  CMSGammaTable ramp(2, 1.0, 0);
  ColourMatrixHandler* stage = nullptr;
  const CColorMatrix id;
  ASSERT_EQ(0, CreateMatrixHandler(&id, &ramp, &ramp, &ramp, ColourMatrixHandler::kInput, &stage));
  std::unique_ptr<ColourMatrixHandler> own(stage);
  EXPECT_FALSE(stage->HasShaper());
  for (UInt32 v = 0; v <= 65535; v += 4369) {
    const UInt16 in[3] = {UInt16(v), UInt16(65535 - v), UInt16(v / 2)};
    UInt16 out[3];
    CalcColorMatrixTransform(stage, in, out);
    EXPECT_EQ(in[0], out[0]);
    EXPECT_EQ(in[1], out[1]);
    EXPECT_EQ(in[2], out[2]);
  }
  const CColorMatrix mix(1, -1, 0, 2, 0, 0, 0, 0, 1);
  ColourMatrixHandler* clamp = nullptr;
  CreateMatrixHandler(&mix, &ramp, &ramp, &ramp, ColourMatrixHandler::kInput, &clamp);
  std::unique_ptr<ColourMatrixHandler> own2(clamp);
  const UInt16 in[3] = {1000, 30000, 40000};
  UInt16 out[3];
  clamp->Apply(in, out);
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(2000, out[1]);
  const UInt16 big[3] = {40000, 0, 0};
  clamp->Apply(big, out);
  EXPECT_EQ(65535, out[1]);
  EXPECT_THROW(CalcColorMatrixTransform(nullptr, in, out), CLoggingException);

  ProfilePtr noGrey = MakeProfile(ProfileBuilder("mntr", "GRAY", "XYZ ").Build());
  ColourMatrixHandler* grey = reinterpret_cast<ColourMatrixHandler*>(1);
  EXPECT_EQ(0, noGrey->CreateGreyMatrix(4, &grey));
  EXPECT_EQ(nullptr, grey);
}

}  // namespace

}  // namespace lut_matrix_test
