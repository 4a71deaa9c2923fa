// The ICC profile model: every installed profile of icc-profiles-free and
// Ghostscript read here and by LittleCMS, field by field; lut entities and
// malformed profiles built byte by byte, their sizes worked out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "ColourTestSupport.h"
#include "LcmsFacts.h"
#include "colour/ICCLookUp.h"
#include "colour/ICCProfile.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"

using colourtest::ColourTest;
using ::testing::HasSubstr;

namespace {

// Builds test data in ICC byte order, most significant byte first, whatever the host's order. It
// only appends, so a field that depends on the final size has to be patched into b afterwards.
struct Bytes {
  std::vector<unsigned char> b;
  void u32(UInt32 v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(UInt8(v >> s));
  }
  void u16(UInt16 v) {
    b.push_back(UInt8(v >> 8));
    b.push_back(UInt8(v));
  }
  void u8(UInt8 v) { b.push_back(v); }
};

// A lut16 tag: `in` inputs, `out` outputs, `grid` points, `entries` table
// entries, an identity matrix.
std::vector<unsigned char> Lut16(UInt8 in, UInt8 out, UInt8 grid, UInt16 entries) {
  // Lays out 52 bytes of header, then input tables, grid and output tables as 16-bit words.
  // Lut16(3, 3, 2, 2) has 6 + 24 + 6 = 36 words, 124 bytes in all.
  Bytes t;
  // Relies on the compiler putting the first character of a multi-character constant in the top
  // byte, so that the bytes come out as m, f, t, 2.
  t.u32('mft2');
  t.u32(0);
  t.u8(in), t.u8(out), t.u8(grid), t.u8(0);
  // Indexes 0, 4 and 8 are the diagonal of the 3 * 3 matrix, and 0x10000 is 1.0 in 16.16 fixed
  // point.
  for (int i = 0; i < 9; ++i) t.u32(i % 4 == 0 ? 0x10000 : 0);
  t.u16(entries), t.u16(entries);
  size_t n = size_t(in) * entries + size_t(out) * entries;
  size_t g = 1;
  // The grid has one point for each combination of inputs, grid to the power of in, and each point
  // holds out values.
  for (int i = 0; i < in; ++i) g *= grid;
  n += g * out;
  // Entry i holds i * 7 cut to 16 bits, so neighbouring entries differ and a reader that is off by
  // one word is noticed.
  for (size_t i = 0; i < n; ++i) t.u16(UInt16(i * 7));
  return t.b;
}

// A profile holding the given tags at the offsets they are appended at.
std::vector<unsigned char> ProfileWith(const std::vector<std::pair<UInt32, std::vector<unsigned char>>>& tags,
                                       UInt64 badOffset = 0) {
  // A profile is a 128-byte header, a tag count, 12 bytes of table for each tag, then the tag
  // data. With one tag the data starts at 132 + 12 = 144.
  Bytes p;
  p.b.assign(128, 0);
  p.u32(UInt32(tags.size()));
  size_t at = 132 + 12 * tags.size();
  for (const auto& t : tags) {
    p.u32(t.first);
    // A badOffset other than 0 replaces the offset of every tag, while sizes and data stay right.
    p.u32(badOffset ? UInt32(badOffset) : UInt32(at));
    p.u32(UInt32(t.second.size()));
    at += t.second.size();
  }
  // The data must follow in table order and without padding, because the offsets above were summed
  // that way. Five tags put the first at 192, and the 18 bytes of Desc("first") put the second at
  // 210.
  for (const auto& t : tags) p.b.insert(p.b.end(), t.second.begin(), t.second.end());
  // The total size belongs in the first four bytes but is known only now. Bytes 16 to 19 take the
  // colour space and 36 to 39 the profile signature; the rest of the header stays zero.
  const UInt32 size = UInt32(p.b.size());
  for (int i = 0; i < 4; ++i) p.b[size_t(i)] = UInt8(size >> (24 - 8 * i));
  const UInt32 sig[2] = {'GRAY', 'acsp'};
  for (int i = 0; i < 4; ++i) p.b[size_t(16 + i)] = UInt8(sig[0] >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) p.b[size_t(36 + i)] = UInt8(sig[1] >> (24 - 8 * i));
  return p.b;
}

std::vector<unsigned char> Desc(const std::string& text) {
  Bytes t;
  t.u32('desc');
  t.u32(0);
  // The count includes the closing zero byte.
  t.u32(UInt32(text.size() + 1));
  for (char c : text) t.u8(UInt8(c));
  t.u8(0);
  return t.b;
}

// The type is a parameter so that the same body can also be labelled as something other than
// 'curv'. The tag takes 12 bytes plus two for each entry.
std::vector<unsigned char> Curve(UInt32 type, std::vector<UInt16> entries) {
  Bytes t;
  t.u32(type);
  t.u32(0);
  t.u32(UInt32(entries.size()));
  for (UInt16 e : entries) t.u16(e);
  return t.b;
}

}  // namespace

TEST_F(ColourTest, InstalledProfilesAgreeWithLittleCMS) {
  namespace fs = std::filesystem;
  KELVANE_REQUIRE_TOOL(fs::exists(colourtest::DefaultCMYKPath()) && fs::exists(colourtest::SRGBPath()),
                       "icc-profiles-free and libgs-common");
  int compared = 0, curves = 0, descriptions = 0;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/color/icc")) {
    const std::string ext = e.path().extension().string();
    // The comparison is case-sensitive, so only these four spellings are taken.
    if (!e.is_regular_file() || (ext != ".icc" && ext != ".icm" && ext != ".ICM" && ext != ".ICC")) continue;
    std::vector<unsigned char> bytes = colourtest::ReadFile(e.path().string());
    CIICProfileStream ours(bytes.data(), SInt32(bytes.size()));
    // Opening comes before the check of lcms.valid, so it must succeed even for a file that
    // LittleCMS turns down.
    ASSERT_NO_THROW(ours.Open()) << e.path();
    const auto* curve = dynamic_cast<const ICMCurve*>(ours.GetProfileElement('kTRC'));
    // A missing tag, or one that is not a curve, leaves the pointer null and counts as no entries.
    const size_t n = curve ? curve->mEntries.size() : 0;
    const lcmsfacts::Facts lcms = lcmsfacts::Read(bytes);
    if (!lcms.valid) continue;
    ++compared;
    const SICCHeader& h = ours.GetHeader();
    EXPECT_EQ(lcms.colorSpace, ours.GetColorSpace()) << e.path();
    EXPECT_EQ(lcms.deviceClass, h.profileClass) << e.path();
    EXPECT_EQ(lcms.pcs, h.pcs) << e.path();
    EXPECT_EQ(lcms.intent, h.renderingIntent) << e.path();
    EXPECT_EQ(lcms.version >> 16, h.version >> 16) << e.path();  // the low half is not kept
    EXPECT_EQ(lcms.flags, h.flags) << e.path();
    EXPECT_EQ(lcms.creator, h.creator) << e.path();
    for (uint32_t tag : lcms.tags)
      EXPECT_TRUE(CIICProfileStream::DoesProfileHaveThisTag(bytes.data(), SInt32(bytes.size()), tag)) << e.path();
    EXPECT_FALSE(CIICProfileStream::DoesProfileHaveThisTag(bytes.data(), SInt32(bytes.size()), 'zzzz'));
    const bool b2a0 = std::find(lcms.tags.begin(), lcms.tags.end(), 'B2A0') != lcms.tags.end();
    EXPECT_EQ(b2a0, CIICProfileStream::HasBToA0Tag(bytes.data(), SInt32(bytes.size()))) << e.path();
    EXPECT_EQ(lcms.hasGreyCurve, ours.GetProfileElement('kTRC') != nullptr) << e.path();
    // Only a curve of two or more entries is a sampled table; a count of 0 means identity and a
    // count of 1 a gamma value.
    if (n > 1) {
      ++curves;
      EXPECT_EQ(std::vector<UInt16>(lcms.greyTable.begin(), lcms.greyTable.end()), curve->mEntries) << e.path();
    }
    // Version 2 descriptions ('desc' type) are what the model reads as text.
    std::string text, fromBuffer;
    const bool hasDesc = ours.GetProfileDescription(text);
    CIICProfileStream::GetProfileDescriptionFromBuffer(bytes.data(), SInt32(bytes.size()), fromBuffer);
    // The top byte of the version is the major number.
    if (hasDesc && (h.version >> 24) < 4) {
      ++descriptions;
      EXPECT_EQ(lcms.description, text) << e.path();
      EXPECT_EQ(lcms.description, fromBuffer) << e.path();
    }
  }
  // These floors keep the test from passing when the loop found little or nothing to compare.
  EXPECT_GE(compared, 10);
  EXPECT_GE(curves, 1);
  EXPECT_GE(descriptions, 5);
}

TEST_F(ColourTest, ProfileTagsEdgeCases) {
  // 'desc' listed twice keeps the second; a curve of count 0 has no
  // entries, of count 1 one; a 'para' curve none.
  std::vector<unsigned char> p = ProfileWith({{'desc', Desc("first")},
                                              {'desc', Desc("second")},
                                              {'kTRC', Curve('curv', {})},
                                              {'rTRC', Curve('curv', {0x0233})},
                                              {'gTRC', Curve('para', {1, 2})}});
  CIICProfileStream s(p.data(), SInt32(p.size()));
  s.Open();
  std::string text;
  EXPECT_TRUE(s.GetProfileDescription(text));
  EXPECT_EQ("second", text);
  EXPECT_EQ(0u, dynamic_cast<const ICMCurve*>(s.GetProfileElement('kTRC'))->mEntries.size());
  EXPECT_EQ(std::vector<UInt16>{0x0233}, dynamic_cast<const ICMCurve*>(s.GetProfileElement('rTRC'))->mEntries);
  EXPECT_TRUE(dynamic_cast<const ICMCurve*>(s.GetProfileElement('gTRC'))->mEntries.empty());
  EXPECT_EQ('GRAY', s.GetColorSpace());
  // No description at all.
  std::vector<unsigned char> none = ProfileWith({{'kTRC', Curve('curv', {1, 2})}});
  CIICProfileStream n(none.data(), SInt32(none.size()));
  n.Open();
  // Starts non-empty to show that a failed call clears the string.
  text = "x";
  EXPECT_FALSE(n.GetProfileDescription(text));
  EXPECT_EQ("", text);
  std::vector<unsigned char> empty = ProfileWith({});
  EXPECT_FALSE(CIICProfileStream::DoesProfileHaveThisTag(empty.data(), SInt32(empty.size()), 'desc'));
  // A tag beyond the end, or one whose offset and size pass 4 GB together.
  for (UInt64 bad : {UInt64(100000), UInt64(0xFFFFFFF0u)}) {
    // The tag is 16 bytes long. 100000 lies far past the 160-byte profile, and 0xFFFFFFF0 + 16 is
    // exactly 2^32, which would wrap to 0 in a 32-bit sum and look like a valid end.
    std::vector<unsigned char> broken = ProfileWith({{'kTRC', Curve('curv', {1, 2})}}, bad);
    CIICProfileStream b(broken.data(), SInt32(broken.size()));
    EXPECT_THROW(b.Open(), CException);
  }
  // A curve count far beyond its tag.
  std::vector<unsigned char> huge = Curve('curv', {1});
  // Byte 8 is the top byte of the count, which becomes 0x7F000001 in a tag of only 14 bytes.
  huge[8] = 0x7F;
  std::vector<unsigned char> lying = ProfileWith({{'kTRC', huge}});
  CIICProfileStream l(lying.data(), SInt32(lying.size()));
  EXPECT_THROW(l.Open(), CException);
  // The model's class is never set from the header: 'scnr' passes, no object.
  EXPECT_EQ(nullptr, s.GetLookUpObject(0, 0, 0));
  // Nor does any class's own operation give one.
  EXPECT_EQ(nullptr, s.GetInputLookUpObject(0, nullptr, nullptr, 0, 0));
  EXPECT_EQ(nullptr, s.GetOutputLookUpObject(1, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, s.GetSigLinkLookUpObject(0, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, s.GetSigAbstractLookUpObject(0, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, s.GetSigColorSpaceLookUpObject(0, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, s.GetSigNamedColorLookUpObject(0, nullptr, nullptr, 0));
}

TEST_F(ColourTest, LutEntitySizesIncrementsAndCorners) {
  const XYZNumber xyz;
  std::vector<unsigned char> tag = Lut16(3, 3, 17, 256);
  // 2 * (3 * 256 + 3 * (17^3 + 256)) + 52.
  ASSERT_EQ(32602u, tag.size());
  LDataStream in(tag.data(), SInt32(tag.size()), LStream::kBigEndian);
  LUTICCEntity lut('RGB ', 'Lab ', xyz, xyz, xyz, 0, 0, in, SInt32(tag.size()));
  EXPECT_EQ(32602u, lut.size());
  EXPECT_EQ(ICCLookUpEntity::getNormFunc('Lab ', 'mft2', 2), lut.OutputNormaliser());
  // The second table word is 1 * 7, scaled so that 65535 becomes 1.0.
  EXPECT_DOUBLE_EQ(7.0 / 65535.0, lut.InputTables()[1]);

  std::vector<unsigned char> four = Lut16(3, 4, 9, 2);
  LDataStream in4(four.data(), SInt32(four.size()), LStream::kBigEndian);
  LUTICCEntity cmyk('Lab ', 'CMYK', xyz, xyz, xyz, 0, 0, in4, SInt32(four.size()));
  // The last input varies fastest. One step of it passes the 4 outputs, one of the middle input 4
  // * 9 = 36 values, and one of the first 36 * 9 = 324.
  EXPECT_EQ(324, cmyk.Increment(0));
  EXPECT_EQ(36, cmyk.Increment(1));
  EXPECT_EQ(4, cmyk.Increment(2));
  // Bit k of the corner number adds Increment(k): corner 3 is 324 + 36 = 360, and corner 7 adds 4
  // more.
  const int corners[8] = {0, 324, 36, 360, 4, 328, 40, 364};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(corners[i], cmyk.CornerOffset(i)) << i;

  // An XYZ-input lut uses its matrix only when it is not the identity.
  std::vector<unsigned char> xyzLut = Lut16(3, 3, 2, 2);
  LDataStream inX(xyzLut.data(), SInt32(xyzLut.size()), LStream::kBigEndian);
  EXPECT_FALSE(LUTICCEntity('XYZ ', 'RGB ', xyz, xyz, xyz, 0, 0, inX, SInt32(xyzLut.size())).UsesMatrix());
  // The matrix starts at byte 12, so byte 15 is the lowest byte of its first number; the smallest
  // possible change is enough to make it count.
  xyzLut[15] = 1;  // the first matrix number, 1 + 2^-16
  LDataStream inY(xyzLut.data(), SInt32(xyzLut.size()), LStream::kBigEndian);
  EXPECT_TRUE(LUTICCEntity('XYZ ', 'RGB ', xyz, xyz, xyz, 0, 0, inY, SInt32(xyzLut.size())).UsesMatrix());

  // length is the tag size the entity is told, which may be less than the bytes really there: the
  // last case has 32602 bytes but claims 1000. The curve's 56 bytes exceed the 52 of a lut16
  // header, so its type and not its size draws the message.
  struct Bad {
    std::vector<unsigned char> bytes;
    SInt32 length;
    const char* message;
  } bad[] = {{Lut16(3, 3, 2, 2), 40, "LUTICCEntity::read: Tag too small to be legal"},
             {Curve('curv', {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}), 56,
              "LUTICCEntity::read: Wrong tag type for icmLut"},
             {Lut16(3, 3, 17, 256), 1000, "icmLut_read: Tag too small for contents"}};
  bad[0].bytes[3] = '1';  // 'mft1' of 40 bytes
  for (Bad& b : bad) {
    LDataStream s(b.bytes.data(), SInt32(b.bytes.size()), LStream::kBigEndian);
    try {
      LUTICCEntity('RGB ', 'Lab ', xyz, xyz, xyz, 0, 0, s, b.length);
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << b.message;
    } catch (const CException& e) {
      EXPECT_STREQ(b.message, e.what());
      EXPECT_EQ(-1, e.error());
    }
  }
  // A grid whose size passes 32 bits is refused before anything is made.
  std::vector<unsigned char> wide = Lut16(3, 3, 2, 2);
  // Byte 8 is the number of inputs and byte 10 the grid points. 255 to the power of 5 already
  // passes 2^32, and here the power is 15.
  wide[8] = 15, wide[10] = 255;
  LDataStream sw(wide.data(), SInt32(wide.size()), LStream::kBigEndian);
  EXPECT_THROW(LUTICCEntity('RGB ', 'Lab ', xyz, xyz, xyz, 0, 0, sw, SInt32(wide.size())), CException);
}

TEST_F(ColourTest, Normalisers) {
  EXPECT_EQ(nullptr, ICCLookUpEntity::getNormFunc('XYZ ', 'mft1', 0));
  EXPECT_EQ(normalisation::Lut_Lab2Lut16, ICCLookUpEntity::getNormFunc('Lab ', 'mft2', 1));
  EXPECT_EQ(nullptr, ICCLookUpEntity::getNormFunc('YCC ', 'mft2', 1));
  EXPECT_EQ(nullptr, ICCLookUpEntity::getNormFunc('RGB ', 'curv', 1));
  // The ends of the Lab range: 100 / 100 = 1, (127 + 128) / 255 = 1 and (-128 + 128) / 255 = 0.
  const double lab[3] = {100, 127, -128};
  double out[3];
  normalisation::Lut_Lab2Lut8(out, lab);
  EXPECT_DOUBLE_EQ(1.0, out[0]);
  EXPECT_DOUBLE_EQ(1.0, out[1]);
  EXPECT_DOUBLE_EQ(0.0, out[2]);
  const double c[4] = {0.1, 0.2, 0.3, 0.4};
  double copied[4] = {0, 0, 0, 0};
  ICCLookUpEntity::getNormFunc('CMYK', 'mft1', 0)(copied, c);
  // Checking the fourth value shows that all of CMYK is copied, not just three channels.
  EXPECT_DOUBLE_EQ(0.4, copied[3]);
  EXPECT_EQ(27u, uipow(3, 3));
  // A power of 0 is the empty product, 1.
  EXPECT_EQ(1u, uipow(9, 0));
}
