// The text wrappers: story ranges of chained text boxes, insets, vertical
// alignment, locked stories, host strings and measurements as text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "host/QZBoxRecord.h"
#include "host/QZCall.h"
#include "host/QZText.h"
#include "host/qzObj.h"
#include "hostapp/Render.h"

namespace {

using namespace hostapp;

constexpr SInt32 kFirst = 2, kSecond = 3, kThird = 4, kPicture = 5, kOval = 6;

// One story through three linked text boxes: the first too small for the
// whole text, the second large enough for the rest, the third left empty; a
// picture box; an oval text box with a story of its own.
Document ChainDoc() {
  Document d = testdocs::Blank();
  Story s;
  s.id = 1;
  for (int i = 0; i < 8; ++i) s.text += u"Line number " + std::u16string(1, char16_t(u'A' + i)) + u"\r";
  s.runs = {StyleRun{SInt32(s.text.size())}};
  s.boxes = {kFirst, kSecond, kThird};
  d.stories.push_back(s);
  Story lone;
  lone.id = 2;
  lone.text = u"alone";
  lone.runs = {StyleRun{5}};
  lone.boxes = {kOval};
  d.stories.push_back(lone);
  const RectD bounds[] = {{10, 10, 50, 150}, {60, 10, 195, 150}, {10, 160, 40, 290}};
  for (SInt32 id : {kFirst, kSecond, kThird}) {
    Item box = testdocs::Box(id, ItemKind::Text, bounds[id - kFirst]);
    box.text.story = 1;
    d.AddItem(box, 1);
  }
  d.AddItem(testdocs::Box(kPicture, ItemKind::Picture, {50, 160, 80, 200}), 1);
  Item oval = testdocs::Box(kOval, ItemKind::Text, {100, 160, 180, 290});
  oval.shape = Shape::Oval;
  oval.text.story = 2;
  d.AddItem(oval, 1);
  return d;
}

class Text : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(ChainDoc());
    live.host.Trace().Clear();
  }
  hosttest::LiveHost live;
};

TEST_F(Text, RangesFollowTheChain) {
  Renderer renderer(live.Doc());
  const std::vector<Renderer::TextSpan> spans = renderer.FlowStory(1);
  ASSERT_EQ(spans.size(), 3u);
  const SInt32 length = SInt32(live.Doc().stories[0].text.size());
  // The text overflows the first box but ends in the second.
  ASSERT_GT(spans[0].end, 0);
  ASSERT_LT(spans[0].end, length);
  ASSERT_EQ(spans[1].end, length);

  SInt32 start = -1, end = -1;
  qzutil::gettextrangeinbox(kFirst, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, spans[1].first);
  qzutil::gettextrangeinbox(kSecond, &start, &end);
  EXPECT_EQ(start, spans[1].first);
  EXPECT_EQ(end, length);
  // The last box of the chain ends at the story's length, even empty.
  qzutil::gettextrangeinbox(kThird, &start, &end);
  EXPECT_EQ(start, length);
  EXPECT_EQ(end, length);
  EXPECT_FALSE(live.Calls("getsettext.23").empty());

  qzutil::gettextrangeinbox(kPicture, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
}

TEST_F(Text, InsetsAreStoredWithTheirDifferFlag) {
  fixedrect in{};
  EXPECT_TRUE(qzutil::gettextboxinsets(kFirst, &in));  // a rectangle
  EXPECT_EQ(in.top, 0x10000);
  EXPECT_EQ(in.right, 0x10000);
  EXPECT_FALSE(qzutil::gettextboxinsets(kOval, nullptr));

  fixedrect differ{0x20000, 0x30000, 0x40000, 0x50000};  // top, left, bottom, right
  qzutil::settextboxinsets(kFirst, &differ);
  const TextFrame& t = live.Doc().FindItem(kFirst)->text;
  EXPECT_EQ(t.insets[0], 2.0);  // top, left, bottom, right in the model
  EXPECT_EQ(t.insets[1], 3.0);
  EXPECT_EQ(t.insets[2], 4.0);
  EXPECT_EQ(t.insets[3], 5.0);
  fixedrect back{};
  qzutil::gettextboxinsets(kFirst, &back);
  EXPECT_EQ(back.top, differ.top);
  EXPECT_EQ(back.left, differ.left);
  EXPECT_EQ(back.bottom, differ.bottom);
  EXPECT_EQ(back.right, differ.right);
  ASSERT_FALSE(live.Calls("qzbox.5").empty());
  EXPECT_NE(live.Calls("qzbox.5").back().find(", 1) = 0"), std::string::npos) << live.Calls("qzbox.5").back();

  // Four equal insets clear the flag and read back four times.
  fixedrect equal{0x48000, 0x48000, 0x48000, 0x48000};
  qzutil::settextboxinsets(kFirst, &equal);
  {
    CQZBoxRecord record(kFirst);
    EXPECT_EQ(record->textflags & kQZTextInsetsDiffer, 0);
    EXPECT_EQ(record->text.insetsdiffer, 0);
  }
  back = fixedrect{};
  qzutil::gettextboxinsets(kFirst, &back);
  EXPECT_EQ(back.top, 0x48000);
  EXPECT_EQ(back.left, 0x48000);
  EXPECT_EQ(back.bottom, 0x48000);
  EXPECT_EQ(back.right, 0x48000);
}

TEST_F(Text, InsetsOfAMissingBoxWriteNothingBack) {
  fixedrect in{1, 2, 3, 4};
  live.host.Trace().Clear();
  qzutil::settextboxinsets(9999, &in);
  EXPECT_TRUE(live.Calls("qzbox.5").empty());
}

TEST_F(Text, VerticalAlignment) {
  EXPECT_EQ(qzutil::getvtextalignment(kFirst), 0);
  EXPECT_TRUE(qzutil::setvtextalignment(kFirst, 0x102, false));  // the low byte
  EXPECT_EQ(live.Doc().FindItem(kFirst)->text.valign, 2);
  EXPECT_EQ(qzutil::getvtextalignment(kFirst), 2);
  EXPECT_EQ(qzutil::getvtextalignment(kPicture), -1);
  EXPECT_FALSE(qzutil::setvtextalignment(kPicture, 1, true));
  EXPECT_EQ(live.Doc().FindItem(kPicture)->text.valign, 0);
}

TEST_F(Text, StoriesOfLockedDocumentsAreLocked) {
  EXPECT_FALSE(qzutil::myIsStoryLocked(kFirst));
  live.Doc().locked = true;
  EXPECT_TRUE(qzutil::myIsStoryLocked(kFirst));
  EXPECT_FALSE(qzutil::myIsStoryLocked(kPicture));
  live.host.CloseDocument(live.host.CurrentDocumentID());
  EXPECT_FALSE(qzutil::myIsStoryLocked(kFirst));
}

TEST_F(Text, CharactersOfAStory) {
  Handle story = nullptr;
  ASSERT_EQ(QZCall<qzslot::getsettext1_story>(kOval, &story, nullptr, nullptr, nullptr), 0);
  std::string text = "previous contents";
  EXPECT_EQ(qzutil::xegetstring(story, 1, 3, text), 0);
  EXPECT_EQ(text, "lon");
  EXPECT_NE(qzutil::xegetstring(story, 3, 9, text), 0);  // past the end
}

TEST_F(Text, MeasurementsAsText) {
  // The stand-in writes the measure units as plain points.
  unsigned char text[256];
  qzutil::DimensionsToString(72 << 16, 0x18000, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "72 x 1.5");
  unsigned char scratch[256] = {0};
  unsigned char* saved = tmpstr;
  tmpstr = scratch;
  EXPECT_EQ(qzutil::DimensionsToString(10 << 16, 20 << 16), "10 x 20");
  tmpstr = nullptr;
  EXPECT_EQ(qzutil::DimensionsToString(10 << 16, 20 << 16), "");
  tmpstr = saved;
  EXPECT_EQ(live.Calls("numstr.32").size(), 4u);
  EXPECT_NE(live.Calls("numstr.32")[0].find(", 115, "), std::string::npos) << live.Calls("numstr.32")[0];
  EXPECT_NE(live.Calls("numstr.32")[1].find(", 116, "), std::string::npos) << live.Calls("numstr.32")[1];
}

TEST_F(Text, PostScriptGoesToTheOutput) {
  EXPECT_EQ(qzutil::postsendstring(UString("gsave 1 setgray")), 0);
  ASSERT_EQ(live.Calls("postscript").size(), 1u);
  EXPECT_EQ(live.Calls("postscript")[0], "postscript(\"gsave 1 setgray\") = 0");
}

TEST_F(Text, AnEmptyHostStringIsAnEmptyString) {
  QZStringRef s = nullptr;
  ASSERT_EQ(QZCall<qzslot::str19_make>(reinterpret_cast<const UInt8*>(""), 0, 0, &s), 0);
  EXPECT_EQ(qzutil::GetStringFromZVString(s), "");
  EXPECT_TRUE(live.Calls("accessorstring.12").empty());  // nothing read, nothing converted
  EXPECT_TRUE(live.Calls("unicodeconv.4").empty());
  QZCall<qzslot::str3_release>(s);
  EXPECT_EQ(qzutil::GetStringFromZVString(nullptr), "");
}

// Host strings and numbers as text through services of the test's own.
namespace fake {

std::u16string gText;
bool gConverted = true;
SInt32 gLastCapacity = 0;
SInt32 gLastEncoding = 0;

SInt32 Length(QZStringRef, SInt32* n) {
  *n = SInt32(gText.size());
  return 0;
}
SInt32 Units(QZStringRef, SInt32 first, SInt32 count, UniChar* units, SInt32) {
  for (SInt32 i = 0; i < count; ++i) units[i] = gText[size_t(first + i)];
  return 0;
}
// Converts as the host does: never more than the capacity with the zero;
// the flag tells that the characters were converted.
SInt32 ToBytes(SInt32 length, const UniChar* chars, SInt32* capacity, char* dest, UInt8* converted,
               SInt32 encoding) {
  gLastCapacity = *capacity;
  gLastEncoding = encoding;
  const SInt32 n = std::min(length, *capacity - 1);
  for (SInt32 i = 0; i < n; ++i) dest[i] = chars[i] == 0x00A0 ? char(202) : char(chars[i]);
  dest[n] = 0;
  *capacity = n;
  *converted = gConverted ? 1 : 0;
  return 0;
}
SInt32 ValueToString(SInt32, QZStringRef* text, SInt16, UInt8, UInt8* ok) {
  *text = reinterpret_cast<QZStringRef>(&gText);
  *ok = 1;
  return 0;
}
SInt32 Release(QZStringRef) { return 0; }

}  // namespace fake

class TextFake : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    fake::gText.clear();
    fake::gConverted = true;
    services.Serve<qzslot::str13_length>(fake::Length);
    services.Serve<qzslot::str12_getchars>(fake::Units);
    services.Serve<qzslot::uconv4_tobytes>(fake::ToBytes);
    services.Serve<qzslot::str3_release>(fake::Release);
    services.Serve<qzslot::numstr32_val2str>(fake::ValueToString);
    services.Serve<qzslot::str15_chars>([](QZStringRef, const UniChar** chars) -> SInt32 {
      *chars = reinterpret_cast<const UniChar*>(fake::gText.data());
      return 0;
    });
  }
  hosttest::FakeServices services;
};

TEST_F(TextFake, HostStringsAreConvertedToTheSystemEncoding) {
  fake::gText = u"Caf\u00e9";  // é stays é: the fake converts to the low byte
  EXPECT_EQ(qzutil::GetStringFromZVString(reinterpret_cast<ZVStringRef>(1)), "Caf\xe9");
  EXPECT_EQ(fake::gLastCapacity, 5);   // count + 1
  EXPECT_EQ(fake::gLastEncoding, 42);
  fake::gConverted = false;
  EXPECT_EQ(qzutil::GetStringFromZVString(reinterpret_cast<ZVStringRef>(1)), "");
}

TEST_F(TextFake, NonBreakingSpacesBecomeSpacesAndTheLengthStays) {
  fake::gText = u"12\u00a0mm";
  unsigned char text[256];
  std::memset(text, 0xEE, sizeof text);
  EXPECT_EQ(qzutil::value2strbuf(2, 5, text), 'm');
  EXPECT_EQ(text[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "12 mm");
  // A number that ends in a non-breaking space answers it as read.
  fake::gText = u"3\u00a0";
  EXPECT_EQ(qzutil::value2strbuf(2, 5, text), 202);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "3 ");
  fake::gText = u"";
  EXPECT_EQ(qzutil::value2strbuf(2, 5, text), 0);
  EXPECT_EQ(text[0], 0);
}

}  // namespace
