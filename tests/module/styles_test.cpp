// Named styles and their ids: order, equality, streams byte for byte.
#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "foundation/CException.h"
#include "module/styles/CStyle.h"
#include "toolbox/testing.h"

using moduletest::FillHex;
using moduletest::Hex;

namespace {

// The leading 00000001 is the version long that CStyleID::read() checks, so callers pass just the
// 16 digits of the value, high word first. Ids with any upper half can be made this way, which the
// constructor taking a small integer can't do.
CStyleID IDFromHex(const std::string& hex16) {
  LHandleStream s(LStream::kBigEndian);
  FillHex(s, "00000001" + hex16);
  CStyleID id(0);
  id.read(s);
  return id;
}

TEST(StyleID, FreshIdsWithinOneTickDifferByTheCounter) {
  tbtest::SetTicks(1000);
  const CStyleID a;
  const CStyleID b;
  tbtest::UseRealClock();
  // Unless the second of the clock turned between them, b is a + 1.
  if ((a.GetValue() >> 32) == (b.GetValue() >> 32)) {
    EXPECT_EQ(b.GetValue(), a.GetValue() + 1);
  }
  EXPECT_TRUE(a < b);
  EXPECT_NE(a, b);
}

TEST(StyleID, NoStyleIsAllOnesAndGreatestUnsigned) {
  // The integer constructor extends the sign: -1 becomes 64 one bits and -2 ends in FE, while
  // 0x7FFFFFFF keeps a zero high word and so sorts below both.
  EXPECT_EQ(CStyleID(-1), kNoStyleID);
  EXPECT_EQ(kNoStyleID.GetValue(), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(CStyleID(0x7FFFFFFF) < kNoStyleID);
  EXPECT_FALSE(kNoStyleID < CStyleID(0x7FFFFFFF));
  // High word decides before the low word.
  EXPECT_TRUE(IDFromHex("00000001ffffffff") < IDFromHex("0000000200000000"));
  // Compared as signed numbers, 8000000000000000 would be negative and come first; the order must
  // be unsigned.
  EXPECT_TRUE(IDFromHex("7fffffff00000000") < IDFromHex("8000000000000000"));
  EXPECT_EQ(CStyleID(-2).GetValue(), 0xFFFFFFFFFFFFFFFEull);
}

TEST(Style, EqualityIsByIdOnly) {
  CStyle a;
  a.SetName("Glow");
  CStyle b;
  b.SetName("Glow");
  EXPECT_NE(a, b);
  // A copy takes the id along, so c still equals a after its name changes, while a and b differ
  // despite sharing a name.
  CStyle c(a);
  c.SetName("Other");
  EXPECT_EQ(c, a);
  CStyle d;
  d = a;
  EXPECT_EQ(d, a);
  EXPECT_EQ(d.GetName(), "Glow");
  const CStyle& same = d;
  d = same;
  EXPECT_EQ(d.GetName(), "Glow");
  const CStyleID before = d.GetID();
  const CStyleID fresh = d.AssignNewID();
  EXPECT_NE(fresh, before);
  EXPECT_EQ(d.GetID(), fresh);
  EXPECT_NE(d, a);
  EXPECT_EQ(a.GetDescription(), "Description Not Available");
}

TEST(Style, StreamIsByteForByte) {
  CStyle s;
  s.SetName("Glow");
  s.SetID(IDFromHex("0000000100000002"));
  LHandleStream out(LStream::kBigEndian);
  s.write(out);
  // In order: style version, id version, high and low word of the id, name length 4, then the four
  // letters with no terminator or pad.
  EXPECT_EQ(Hex(out), "00000001" "00000001" "00000001" "00000002" "00000004" "476c6f77");

  out.SetMarker(0, LStream::kFromStart);
  CStyle back;
  back.read(out);
  EXPECT_EQ(back.GetName(), "Glow");
  EXPECT_EQ(back.GetID().GetValue(), 0x0000000100000002ull);
  EXPECT_EQ(back, s);
}

TEST(Style, OtherVersionsAreRefused) {
  struct Case {
    const char* hex;
    const char* text;
    SInt32 markerAfter;
  };
  const Case cases[] = {
      {"00000002" "00000001" "0000000100000002" "00000004" "476c6f77", "Unexpected version number -- CStyle::read()", 4},
      {"00000001" "00000000" "0000000100000002" "00000004" "476c6f77", "Unexpected version number -- CStyleID::read()", 8},
  };
  for (const Case& c : cases) {
    LHandleStream in(LStream::kBigEndian);
    FillHex(in, c.hex);
    CStyle s;
    s.SetName("Kept");
    const CStyleID id = s.GetID();
    try {
      s.read(in);
      ADD_FAILURE() << c.hex;
    } catch (const CException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
      EXPECT_EQ(e.error(), 0);
    }
    // Reading stops right behind the refused version long: 4 bytes in for the style's own, 8 for
    // the id's that follows it. Name and id must both be untouched by then.
    EXPECT_EQ(in.GetMarker(), c.markerAfter);
    EXPECT_EQ(s.GetName(), "Kept");
    EXPECT_EQ(s.GetID(), id);
  }
}

TEST(Style, ShortStreamThrowsAndKeepsTheStyle) {
  LHandleStream in(LStream::kBigEndian);
  // The name claims 0x7fffffff bytes but one follows. The throw has to come before the name is
  // assigned, or "Kept" would be lost.
  FillHex(in, "00000001" "00000001" "0000000100000002" "7fffffff" "41");
  CStyle s;
  s.SetName("Kept");
  EXPECT_THROW(s.read(in), CException);
  EXPECT_EQ(s.GetName(), "Kept");
}

}  // namespace
