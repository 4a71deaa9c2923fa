// The layer data a page item keeps: byte forms of 'LAYR', 'BLND', 'Xnam'
// and the other module's name, the conversion of the older effect forms,
// which operations mark the document changed, and the scaling of effect
// sizes.  Expected bytes are written out by hand from the block layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ModuleTestSupport.h"
#include "PageItemFixture.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "module/controller/PageItemData.h"
#include "module/styles/CEffectSettings.h"
#include "toolbox/testing.h"

namespace pageitemdata_test {

namespace {

using namespace moduletest;
using namespace pageitemdata;

std::vector<UInt8> Bytes(const std::string& hex) {
  std::vector<UInt8> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(UInt8(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string HexOf(const std::vector<UInt8>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (UInt8 b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

class PageItemDataTest : public PageItemTest {
protected:
  void SetUp() override {
    PageItemTest::SetUp();
    // A saved, unchanged document, so that every change of its state shows.
    live.Doc().isNew = false;
    live.Doc().dirty = 0;
  }
  SlugMap& Slugs(SInt32 box) { return ItemOf(box).slugs; }
  UInt8 Dirty() { return live.Doc().dirty; }
  void Put(SInt32 box, UInt32 code, const std::vector<UInt8>& bytes) { Slugs(box)[code] = bytes; }
};

// An effect record with every effect on and the sizes given.
CEffectSettings AllEffects(double blur, double distance) {
  CEffectSettings s;
  CLayerEffectsCollection& set = *s.GetLayerEffects();
  set.EnableOuterShadow(true);
  set.EnableInnerShadow(true);
  set.EnableOuterGlow(true);
  set.EnableInnerGlow(true);
  set.EnableBevel(true);
  s.SetOuterShadowBlur(blur);
  s.SetOuterShadowDistance(distance);
  s.SetInnerShadowBlur(blur);
  s.SetInnerShadowDistance(distance);
  s.SetOuterGlowBlur(blur);
  s.SetInnerGlowBlur(blur);
  s.SetBevelBlur(blur);
  return s;
}

TEST_F(PageItemDataTest, LayerSettingsAreFourteenBigEndianBytesAndMarkTheDocument) {
  SLayerSettings s;
  s.blendMode = 7;
  s.opacity = 0.5;
  WriteLayerSettings(kPicture, s);
  // long 7, double 0.5 (0x3FE0000000000000), visible, content visible.
  EXPECT_EQ(HexOf(Slugs(kPicture).at(kLayerSettings)), "000000073fe00000000000000101");
  EXPECT_EQ(Dirty(), 3);

  SLayerSettings back;
  back.visible = false;
  ReadLayerSettings(kPicture, back);
  EXPECT_EQ(back.blendMode, 7);
  EXPECT_EQ(back.opacity, 0.5);
  EXPECT_TRUE(back.visible);
  EXPECT_TRUE(back.contentVisible);

  // Hidden and content hidden as bytes 12 and 13.
  Put(kText, kLayerSettings, Bytes("000000103fd00000000000000000"));
  ReadLayerSettings(kText, back);
  EXPECT_EQ(back.blendMode, 16);
  EXPECT_EQ(back.opacity, 0.25);
  EXPECT_FALSE(back.visible);
  EXPECT_FALSE(back.contentVisible);
}

TEST_F(PageItemDataTest, OlderLayerSettingsAreReadOnceAndRemovedWithoutMarkingTheDocument) {
  Put(kPicture, kOldLayerSettings, Bytes("000000073fe0000000000000"));
  Put(kPicture, kLayerSettings, Bytes("000000013ff00000000000000000"));
  SLayerSettings s;
  s.visible = s.contentVisible = false;
  ReadLayerSettings(kPicture, s);
  EXPECT_EQ(s.blendMode, 7);
  EXPECT_EQ(s.opacity, 0.5);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.contentVisible);
  EXPECT_EQ(Slugs(kPicture).count(kOldLayerSettings), 0u);
  // 'LAYR' is not rewritten by the read.
  EXPECT_EQ(HexOf(Slugs(kPicture).at(kLayerSettings)), "000000013ff00000000000000000");
  EXPECT_EQ(Dirty(), 0);
}

TEST_F(PageItemDataTest, NoStoredSettingsGiveTheDefaultsAndShortBlocksThrow) {
  SLayerSettings s;
  s.blendMode = 5;
  s.opacity = 0.1;
  s.visible = false;
  ReadLayerSettings(kPicture, s);
  EXPECT_EQ(s.blendMode, 0);
  EXPECT_EQ(s.opacity, 1.0);
  EXPECT_TRUE(s.visible && s.contentVisible);

  for (const char* hex : {"000000073fe000000000000001", "00000007"}) {
    SCOPED_TRACE(hex);
    Put(kText, kLayerSettings, Bytes(hex));
    EXPECT_THROW(ReadLayerSettings(kText, s), std::exception);
  }
  Slugs(kText).erase(kLayerSettings);
  Put(kText, kOldLayerSettings, Bytes("000000073fe0"));
  EXPECT_THROW(ReadLayerSettings(kText, s), std::exception);
}

TEST_F(PageItemDataTest, LayerNamesFromXnamAndTheOtherModulesBlock) {
  bool found = true;
  EXPECT_EQ(ReadLayerName(kPicture, found), "");
  EXPECT_FALSE(found);

  WriteLayerName(kPicture, "Sun");
  // long 3 and "Sun".
  EXPECT_EQ(HexOf(Slugs(kPicture).at(kLayerName)), "0000000353756e");
  EXPECT_EQ(Dirty(), 3);
  EXPECT_EQ(ReadLayerName(kPicture, found), "Sun");
  EXPECT_TRUE(found);

  // 'Xnam' wins over the other block, even when it holds an empty name.
  Put(kText, kLayerName, Bytes("00000000"));
  Put(kText, kForeignLayerName, Bytes("414243"));
  EXPECT_EQ(ReadLayerName(kText, found), "");
  EXPECT_TRUE(found);

  // The other block alone: its bytes without a count; empty counts as found.
  Slugs(kText).erase(kLayerName);
  EXPECT_EQ(ReadLayerName(kText, found), "ABC");
  Put(kText, kForeignLayerName, {});
  EXPECT_EQ(ReadLayerName(kText, found), "");
  EXPECT_TRUE(found);

  // 300 bytes are cut at 255, not wrapped to 44.
  Put(kText, kForeignLayerName, std::vector<UInt8>(300, 'x'));
  EXPECT_EQ(ReadLayerName(kText, found), std::string(255, 'x'));
}

TEST_F(PageItemDataTest, ADamagedXnamIsRemovedAndMarksTheDocument) {
  // A count of 10 with three bytes after it.
  Put(kPicture, kLayerName, Bytes("0000000a414243"));
  bool found = false;
  EXPECT_EQ(ReadLayerName(kPicture, found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(Slugs(kPicture).count(kLayerName), 0u);
  EXPECT_EQ(Dirty(), 3);
}

TEST_F(PageItemDataTest, EffectsAreWrittenAsEFXSAndReadBack) {
  const CEffectSettings s = AllEffects(5, 4);
  ASSERT_TRUE(WriteEffects(kPicture, s));
  EXPECT_EQ(Dirty(), 3);
  LHandleStream expected(LStream::kBigEndian);
  expected << s;
  EXPECT_EQ(HexOf(Slugs(kPicture).at(kEffects)), Hex(expected));

  CEffectSettings back;
  ReadEffects(kPicture, back);
  EXPECT_TRUE(back == s);
  // No block at all leaves the caller's record.
  CEffectSettings untouched = AllEffects(9, 9);
  ReadEffects(kText, untouched);
  EXPECT_TRUE(untouched == AllEffects(9, 9));
}

TEST_F(PageItemDataTest, OlderEffectFormsBecomeEFXS) {
  // ' FXS' holds the same stream: its bytes move unchanged.
  const CEffectSettings s = AllEffects(3, 2);
  LHandleStream stream(LStream::kBigEndian);
  stream << s;
  const std::string hex = Hex(stream);
  Put(kPicture, kOlderEffects, Bytes(hex));
  CEffectSettings read;
  ReadEffects(kPicture, read);
  EXPECT_TRUE(read == s);
  EXPECT_EQ(Slugs(kPicture).count(kOlderEffects), 0u);
  EXPECT_EQ(HexOf(Slugs(kPicture).at(kEffects)), hex);
  EXPECT_EQ(Dirty(), 3);

  // 'EFCT' beside 'EFXS': read from 'EFCT', and only 'EFXS' is left.
  live.Doc().dirty = 0;
  LByteStream raw;
  raw << SInt32(2);  // version 2: the defaults
  Put(kText, kOldestEffects, std::vector<UInt8>(*raw.GetSysHandle(), *raw.GetSysHandle() + raw.GetLength()));
  Put(kText, kEffects, Bytes(hex));
  CEffectSettings fromOld = AllEffects(7, 7);
  ReadEffects(kText, fromOld);
  LByteStream again;
  again << SInt32(2);
  again.SetMarker(0, LStream::kFromStart);
  const CEffectSettings expected(again);
  EXPECT_TRUE(fromOld == expected);
  EXPECT_EQ(Slugs(kText).count(kOldestEffects), 0u);
  // 'EFXS' now holds the converted record (not the stream that was there).
  EXPECT_NE(HexOf(Slugs(kText).at(kEffects)), hex);
  CEffectSettings stored;
  ReadEffects(kText, stored);
  EXPECT_TRUE(stored == expected);
  EXPECT_EQ(Dirty(), 3);
}

TEST_F(PageItemDataTest, OldestFormStaysWhenItsSuccessorCannotBeWritten) {
  LByteStream raw;
  raw << SInt32(2);
  const std::vector<UInt8> old(*raw.GetSysHandle(), *raw.GetSysHandle() + raw.GetLength());
  Put(kPicture, kOldestEffects, old);
  // Blocks of the old size can be read; the new stream cannot grow.
  tbtest::FailAllocationsOver(SInt64(old.size()) + 16);
  CEffectSettings read;
  ReadEffects(kPicture, read);
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ(Slugs(kPicture).count(kEffects), 0u);
  ASSERT_EQ(Slugs(kPicture).count(kOldestEffects), 1u);
  EXPECT_EQ(Slugs(kPicture).at(kOldestEffects), old);
  EXPECT_EQ(Dirty(), 0);
}

TEST_F(PageItemDataTest, DamagedEffectBlocksThrow) {
  Put(kPicture, kEffects, Bytes("0000000a41"));
  CEffectSettings s;
  EXPECT_THROW(ReadEffects(kPicture, s), std::exception);
  Put(kText, kOlderEffects, Bytes("00"));
  EXPECT_THROW(ReadEffects(kText, s), std::exception);
  // The damaged older block is not turned into 'EFXS'.
  EXPECT_EQ(Slugs(kText).count(kEffects), 0u);
}

TEST_F(PageItemDataTest, GroupTakesTheMembersDataWithoutMarkingTheDocument) {
  Put(kMember, kLayerSettings, Bytes("000000073fe00000000000000101"));
  Put(kMember, kEffects, Bytes("01020304"));
  Put(kMember, kOlderEffects, Bytes("05"));
  Put(kMember, kOldestEffects, Bytes("06"));
  CarryToGroup(kMember, kGroup);
  EXPECT_EQ(HexOf(Slugs(kGroup).at(kLayerSettings)), "000000073fe00000000000000101");
  EXPECT_EQ(HexOf(Slugs(kGroup).at(kEffects)), "01020304");
  EXPECT_EQ(Slugs(kGroup).count(kOlderEffects), 0u);
  EXPECT_EQ(Slugs(kMember).count(kOlderEffects) + Slugs(kMember).count(kOldestEffects), 0u);
  EXPECT_EQ(Dirty(), 0);

  // Without 'EFXS': ' FXS' goes over and the member's 'EFCT' goes.
  Slugs(kGroup).clear();
  Slugs(kMember) = {{kOlderEffects, Bytes("05")}, {kOldestEffects, Bytes("06")}};
  CarryToGroup(kMember, kGroup);
  EXPECT_EQ(HexOf(Slugs(kGroup).at(kOlderEffects)), "05");
  EXPECT_EQ(Slugs(kMember).count(kOldestEffects), 0u);
  // Only 'EFCT'.
  Slugs(kGroup).clear();
  Slugs(kMember) = {{kOldestEffects, Bytes("06")}};
  CarryToGroup(kMember, kGroup);
  EXPECT_EQ(HexOf(Slugs(kGroup).at(kOldestEffects)), "06");
  EXPECT_EQ(Slugs(kGroup).size(), 1u);
}

TEST(EffectScaling, StoredSizesComeBackExactlyWhileRenderedBlursStopAt250) {
  // 200 at 72 dpi read into a 216-dpi image: rendered at 250, and back at
  // 72 dpi it is 200 again (not 250 x 72 / 216 = 83.33).
  CEffectSettings s = AllEffects(200, 30);
  ScaleEffects(&s, 216.0 / 72.0);
  EXPECT_DOUBLE_EQ(s.GetOuterShadowBlur(), 600);
  EXPECT_DOUBLE_EQ(s.GetOuterShadowDistance(), 90);  // distances have no limit
  EXPECT_DOUBLE_EQ(s.GetInnerShadowDistance(), 90);
  double rendered = 0;
  ASSERT_TRUE(s.GetLayerEffects()->GetOuterShadowBlur(rendered));
  EXPECT_DOUBLE_EQ(rendered, 250);
  ASSERT_TRUE(s.GetLayerEffects()->GetBevelBlur(rendered));
  EXPECT_DOUBLE_EQ(rendered, 250);
  ScaleEffects(&s, 72.0 / 216.0);
  for (double b : {s.GetOuterShadowBlur(), s.GetInnerShadowBlur(), s.GetOuterGlowBlur(), s.GetInnerGlowBlur(),
                   s.GetBevelBlur()})
    EXPECT_NEAR(b, 200, 1e-9);
  EXPECT_NEAR(s.GetOuterShadowDistance(), 30, 1e-9);

  // 250 at 300 dpi is 60 at 72 dpi.
  CEffectSettings clip = AllEffects(250, 100);
  ScaleEffects(&clip, 72.0 / 300.0);
  EXPECT_DOUBLE_EQ(clip.GetOuterGlowBlur(), 60);
  EXPECT_DOUBLE_EQ(clip.GetOuterShadowDistance(), 24);
}

TEST(EffectScaling, OnlyEnabledEffectsScaleAndAllOffScalesNothing) {
  CEffectSettings s = AllEffects(10, 10);
  s.GetLayerEffects()->EnableInnerGlow(false);
  ScaleEffects(&s, 2.0);
  EXPECT_DOUBLE_EQ(s.GetOuterShadowBlur(), 20);
  EXPECT_DOUBLE_EQ(s.GetInnerGlowBlur(), 10);

  CEffectSettings off = AllEffects(10, 10);
  CLayerEffectsCollection& set = *off.GetLayerEffects();
  set.EnableOuterShadow(false);
  set.EnableInnerShadow(false);
  set.EnableOuterGlow(false);
  set.EnableInnerGlow(false);
  set.EnableBevel(false);
  EXPECT_FALSE(HasEffect(&off));
  ScaleEffects(&off, 2.0);
  EXPECT_DOUBLE_EQ(off.GetOuterShadowBlur(), 10);
  EXPECT_FALSE(HasEffect(nullptr));
}

}  // namespace

}  // namespace pageitemdata_test
