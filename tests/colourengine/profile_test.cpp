// Engine profiles read from Debian's profiles agree with LittleCMS's reading
// of the same tags; bad bytes are refused before anything is allocated.
#include <cstring>

#include "EngineTestSupport.h"
#include "ProfileBuilder.h"
#include "foundation/LDataStream.h"

namespace profile_test {

using namespace enginetest;

namespace {

// Taking an array of exactly five characters admits only four-letter literals with their
// terminator; a signature of another length does not compile.
constexpr uint32_t S(const char (&c)[5]) { return EngineSig(c); }

// Reads the raw bytes without the engine's stream, so that expected values do not depend on the
// code under test. Each byte is widened before its shift, which keeps a high byte of 0x80 or more
// out of a sign bit. The caller must make sure that four bytes exist at the offset.
uint32_t BE32(const std::vector<unsigned char>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

class InstalledProfile : public ::testing::TestWithParam<const char*> {};

TEST_P(InstalledProfile, HeaderAndTagsAgreeWithLittleCMS) {
  std::vector<unsigned char> bytes;
  REQUIRE_PROFILE(bytes, GetParam());
  ProfilePtr p = MakeProfile(bytes);
  // Both readers get the same bytes, so a difference can only come from how they are read.
  oracle::Profile ref(bytes);
  ASSERT_TRUE(ref.Valid());

  EXPECT_EQ(ref.DeviceClass(), p->GetDeviceClass());
  EXPECT_EQ(ref.ColorSpace(), p->GetColorSpace());
  EXPECT_EQ(ref.PCS(), p->GetConnectionSpace());
  EXPECT_EQ(ref.Intent(), uint32_t(p->GetRenderingIntent()));

  // The illuminant, by hand from the header's s15Fixed16 numbers.
  cmsCIEXYZ ill;
  p->GetIluminant(ill);
  // The cast to a signed integer matters for negative numbers. As an example, 0x0000F6D6 is 63190,
  // and 63190 / 65536 is 0.9642.
  EXPECT_NEAR(double(int32_t(BE32(bytes, 68))) / 65536.0, ill.X(), 1e-6);
  EXPECT_NEAR(double(int32_t(BE32(bytes, 72))) / 65536.0, ill.Y(), 1e-6);
  EXPECT_NEAR(double(int32_t(BE32(bytes, 76))) / 65536.0, ill.Z(), 1e-6);

  for (const char* tag : {"wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ"}) {
    double want[3];
    const bool present = ref.XYZTag(ProfileBuilder::Sig(tag), want);
    cmsCIEXYZ got;
    const uint32_t sig = ProfileBuilder::Sig(tag);
    // GetXYZ returns 0 when it finds the tag. Both readers must agree on absence too, before an
    // absent tag is skipped.
    ASSERT_EQ(present, p->GetXYZ(sig, got) == 0) << tag;
    if (!present) continue;
    EXPECT_NEAR(want[0], got.X(), 1e-4) << tag;
    EXPECT_NEAR(want[1], got.Y(), 1e-4) << tag;
    EXPECT_NEAR(want[2], got.Z(), 1e-4) << tag;
  }

  CColorMatrix m;
  double r[3], g[3], b[3];
  if (ref.XYZTag(S("rXYZ"), r) && ref.XYZTag(S("gXYZ"), g) && ref.XYZTag(S("bXYZ"), b)) {
    ASSERT_EQ(0, p->GetICCMatrixRGB2XYZ(&m));
    // Each colorant is a column of the matrix, so the first row holds the X values of red, green
    // and blue.
    const double want[9] = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(want[i], m.m[i], 1e-4) << i;
  } else {
    // Status 2 reports that at least one of the three colorants is absent, as in grey or CMYK
    // profiles.
    EXPECT_EQ(2, p->GetICCMatrixRGB2XYZ(&m));
  }

  // Curves: every entry against LittleCMS's curve at the entry's input.
  for (const char* tag : {"rTRC", "gTRC", "bTRC", "kTRC"}) {
    const uint32_t sig = ProfileBuilder::Sig(tag);
    double probe;
    // This evaluation only tells whether the curve exists; the probed value itself is not
    // compared.
    const bool present = ref.EvalCurve(sig, 0.5, probe);
    const CMSGammaTable* c = p->GetGamma(sig);
    ASSERT_EQ(present, c != nullptr) << tag;
    if (!c) continue;
    const SInt32 n = c->size();
    for (SInt32 i = 0; i < n; ++i) {
      double want;
      // Entry i of n stands for the input i / (n - 1), so the last entry falls on 1.0. A single
      // entry would make this 0 / 0; a curve needs at least two here.
      ref.EvalCurve(sig, double(i) / double(n - 1), want);
      ASSERT_NEAR(want, c->data()[i] / 65535.0, 1e-4) << tag << " entry " << i;
    }
  }

  // Starting from a non-empty string shows that the call clears it, not merely leaves it alone.
  std::string name = "x";
  p->GetProductName(name);
  EXPECT_EQ("", name);
}

INSTANTIATE_TEST_SUITE_P(Debian, InstalledProfile,
                         ::testing::Values("sRGB.icc", "Gray.icc", "compatibleWithAdobeRGB1998.icc",
                                           "default_cmyk.icc", "lab.icc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "sRGB.icc" becomes "sRGB_icc". The cast below is needed
                           // because isalnum is undefined for negative characters.
                           std::string s = info.param;
                           for (char& ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

TEST(EngineProfile, BytesWithoutSignatureGiveTheDefaults) {
  // The class, colour space, connection space and intent all differ from the defaults expected
  // below, as do the white point's X and Z, so any field still taken from these bytes would show.
  ProfileBuilder b("prtr", "CMYK", "Lab ", 3);
  b.Tag("wtpt", ProfileBuilder::XYZ(0x10000, 0x10000, 0x10000));
  std::vector<uint8_t> bytes = b.Build();
  // Offset 36 holds the header's "acsp" signature; one changed letter is enough to have the whole
  // content ignored.
  bytes[36] = 'x';
  ProfilePtr p = MakeProfile(bytes);
  EXPECT_EQ(S("XYZ "), p->GetConnectionSpace());
  EXPECT_EQ(S("RGB "), p->GetColorSpace());
  EXPECT_EQ(S("mntr"), p->GetDeviceClass());
  EXPECT_EQ(0, p->GetRenderingIntent());
  EXPECT_EQ(0u, p->TagCount());
  cmsCIEXYZ w, k;
  p->GetWhitePoint(w);
  p->GetBlackPoint(k);
  EXPECT_FLOAT_EQ(0.964294f, w.X());
  EXPECT_FLOAT_EQ(1.0f, w.Y());
  EXPECT_FLOAT_EQ(0.825104f, w.Z());
  EXPECT_EQ(0.0f, k.X() + k.Y() + k.Z());
}

TEST(EngineProfile, PhaseIntentSupportAndColourSpaceChecks) {
  struct {
    const char* pcs;
    uint32_t intent;
    TConnexionSpacePhase phase;
  } const phases[] = {{"Lab ", 0, kPhaseLabRel}, {"Lab ", 3, kPhaseLabAbs}, {"XYZ ", 1, kPhaseXYZRel},
                      {"XYZ ", 3, kPhaseXYZAbs}};
  // Intent 3 selects the absolute phase and the others tried here the relative one, separately for
  // each connection space.
  for (const auto& c : phases) {
    ProfilePtr p = MakeProfile(ProfileBuilder("mntr", "RGB ", c.pcs, c.intent).Build());
    EXPECT_EQ(c.phase, p->GetPhase()) << c.pcs << c.intent;
  }

  std::vector<unsigned char> cmyk;
  REQUIRE_PROFILE(cmyk, "default_cmyk.icc");
  ProfilePtr printer = MakeProfile(cmyk);
  EXPECT_TRUE(printer->IsIntentSupported(icSaturation, kUsedAsInput));
  EXPECT_TRUE(printer->IsIntentSupported(icAbsoluteColorimetric, kUsedAsOutput));  // B2A1 stands in
  EXPECT_FALSE(printer->IsIntentSupported(icSaturation, kUsedAsPreview));
  // An unknown direction throws instead of answering false, so it cannot pass for an unsupported
  // intent.
  EXPECT_THROW(printer->IsIntentSupported(icPerceptual, TUsedDirection(3)), CLoggingException);
  // A device link answers for its header intent only, whatever it holds.
  std::vector<unsigned char> link = cmyk;
  // The device class is at offset 12 of the header. The lookup tables stay in place, so the
  // relative colorimetric intent is refused because of the class alone.
  memcpy(&link[12], "link", 4);
  ProfilePtr l = MakeProfile(link);
  EXPECT_TRUE(l->IsIntentSupported(icPerceptual, kUsedAsInput));
  EXPECT_FALSE(l->IsIntentSupported(icRelativeColorimetric, kUsedAsInput));

  EXPECT_TRUE(printer->IsProperColorSpace(kCMYK8));
  EXPECT_TRUE(printer->IsProperColorSpace(FormatWord(0, 4, 1)));
  EXPECT_FALSE(printer->IsProperColorSpace(FormatWord(2, 4, 1)));
  EXPECT_FALSE(printer->IsProperColorSpace(kRGB8));
  EXPECT_EQ(0xFFFFFFFFu, GetICCColorSpaceFromPrivateNotation(2));
  EXPECT_EQ(S("Yxy "), GetICCColorSpaceFromPrivateNotation(14));
}

TEST(EngineProfile, MismatchTextKeepsItsBrackets) {
  ProfilePtr p = MakeProfile(ProfileBuilder("mntr", "RGB ", "XYZ ").Build());
  try {
    ThrowProperColorSpaceError(p.get(), kGray8);
    FAIL() << "no exception";
  } catch (const CMismatchedColorSpaceException& e) {
    // A names the colour space of the pixel format and B that of the profile, whose four-character
    // signature keeps its trailing space.
    EXPECT_STREQ("Colour space mismatch A:[GRAY}, B:[RGB ]", e.what());
    EXPECT_EQ(0, e.error());
  }
}

TEST(EngineProfile, CurveTagFailureIsRewrapped) {
  ProfileBuilder b("mntr", "GRAY", "XYZ ");
  // A well-formed parametric curve: type, reserved bytes, function type 0 and the gamma
  // 0x00010000, which is 1.0. It is refused for its type, not for damage.
  std::vector<uint8_t> para = {'p', 'a', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  b.Tag("kTRC", para);
  try {
    MakeProfile(b.Build());
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    // The reader's own message is quoted inside an outer one that adds the tag being read. The
    // hexadecimal numbers are the signatures "para" and "kTRC".
    EXPECT_STREQ("Initialise:Error \"ReadICCGamma:cannot read gamma tables of type 0x70617261\" reading tag "
                 "[0x6B545243]",
                 e.what());
  }
}

// Outside bytes: every tag lies inside the profile, tables are within what
// the lookups serve and within their tag's bytes, before any allocation.
TEST(EngineProfile, BadTablesAreRefusedBeforeAllocation) {
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Bad> cases;
  {
    ProfileBuilder b("mntr", "RGB ", "XYZ ");
    // 0xFFFFFFF0 + 0x40 gives 0x30 in 32 bits, which would look like an end well inside the
    // profile.
    b.RawEntry("rXYZ", 0xFFFFFFF0u, 0x40);  // offset + size wraps in 32 bits
    cases.push_back({"tag beyond the profile", b.Build()});
  }
  {
    ProfileBuilder b("mntr", "RGB ", "XYZ ");
    // Here the offset is within the profile and the sum does not wrap; the size alone is out of
    // range.
    b.RawEntry("wtpt", 140, 0xFFFFFF00u);
    cases.push_back({"tag size beyond the profile", b.Build()});
  }
  {
    ProfileBuilder b("prtr", "CMYK", "Lab ");
    b.Tag("A2B0", ProfileBuilder::Lut16Head(5, 3, 2, 2, 2));
    cases.push_back({"five input channels", b.Build()});
  }
  {
    ProfileBuilder b("prtr", "CMYK", "Lab ");
    // With no inputs the grid size is a power of zero, a single node, so a size check alone would
    // find it small.
    b.Tag("A2B0", ProfileBuilder::Lut16Head(0, 3, 2, 2, 2));
    cases.push_back({"no input channel", b.Build()});
  }
  {
    ProfileBuilder b("prtr", "CMYK", "Lab ");
    b.Tag("B2A0", ProfileBuilder::Lut16Head(3, 6, 2, 2, 2));
    cases.push_back({"six output channels", b.Build()});
  }
  {
    ProfileBuilder b("prtr", "CMYK", "Lab ");
    // That is 16,913,002,500 values, more than 32 bits can count, so a size computed in 32 bits
    // would come out too small.
    b.Tag("A2B0", ProfileBuilder::Lut16Head(4, 4, 255, 2, 2));  // 4 x 255^4 values
    cases.push_back({"grid beyond the tag", b.Build()});
  }
  {
    ProfileBuilder b("prtr", "CMYK", "Lab ");
    // The grid needs just 48 bytes, but the six curves need 6 x 4096 x 2 = 49152, and the tag
    // holds only the head.
    std::vector<uint8_t> lut = ProfileBuilder::Lut16Head(3, 3, 2, 4096, 4096);
    b.Tag("A2B0", lut);
    cases.push_back({"curves beyond the tag", b.Build()});
  }
  {
    ProfileBuilder b("mntr", "GRAY", "XYZ ");
    std::vector<uint8_t> curv = ProfileBuilder::Curv({0, 1000, 65535});
    // Byte 11 is the low byte of the big-endian entry count. The tag would then need 12 + 400
    // bytes.
    curv[11] = 200;  // 200 entries in a tag of 3
    b.Tag("kTRC", curv);
    cases.push_back({"curve beyond the tag", b.Build()});
  }
  for (const auto& c : cases) {
    // A CException (not std::bad_alloc from a huge request) shows the check
    // came first.
    EXPECT_THROW(MakeProfile(c.bytes), CException) << c.what;
  }
  // Truncated copies of a real profile never crash: each fails cleanly or
  // reads what is there.
  std::vector<unsigned char> srgb;
  REQUIRE_PROFILE(srgb, "sRGB.icc");
  // The cuts start with an empty profile, and the next one, at 97, falls inside the 128-byte
  // header. Later ones land at changing positions in the tag table and the tag data.
  for (size_t n = 0; n < srgb.size(); n += 97) {
    std::vector<unsigned char> cut(srgb.begin(), srgb.begin() + std::ptrdiff_t(n));
    try {
      // Success and a standard exception are both accepted; an exception of any other kind leaves
      // the loop and fails the test.
      MakeProfile(cut);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

}  // namespace profile_test
