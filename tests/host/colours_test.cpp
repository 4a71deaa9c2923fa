// The colour wrappers against the host stand-in's colour list, and against
// host answers the stand-in never gives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "host/QZCall.h"
#include "host/QZColours.h"
#include "host/QZControlsHost.h"

namespace {

using namespace hostapp;
using qzslot::cc41_components;
using qzslot::color41_first;
using qzslot::color44_next;
using qzslot::color46_idbyname;
using qzslot::color52_name;
using qzslot::color66_property;
using qzslot::print54_pscomments;

struct P {
  explicit P(const std::string& text) {
    bytes[0] = UInt8(text.size());
    text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
  }
  operator const unsigned char*() const { return bytes; }
  unsigned char bytes[256];
};

std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A colour list numbered as the host numbers its standard colours (white 0,
// black 1, cyan 5, magenta 6, yellow 7, registration 8), led by an unnamed
// colour, with a spot colour and a process green.
Document ColourDoc() {
  Document d = testdocs::Blank();
  d.colours = {
      Colour{12, "", {30000, 30000, 30000}, {0, 0, 0, 30000}, false},
      Colour{0, "White", {65535, 65535, 65535}, {0, 0, 0, 0}, false},
      Colour{1, "Black", {0, 0, 0}, {0, 0, 0, 65535}, false},
      Colour{5, "Cyan", {0, 40606, 57311}, {65535, 0, 0, 0}, false},
      Colour{6, "Magenta", {58853, 0, 32125}, {0, 65535, 0, 0}, false},
      Colour{7, "Yellow", {65535, 60652, 0}, {0, 0, 65535, 0}, false},
      Colour{8, "Registration", {0, 0, 0}, {65535, 65535, 65535, 65535}, false},
      Colour{20, "Spot Blue", {0, 0, 65535}, {65535, 32768, 0, 0}, true},
      Colour{21, "Green", {0, 65535, 0}, {32768, 0, 65535, 0}, false},
  };
  return d;
}

class Colours : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(ColourDoc());
    live.host.Trace().Clear();
  }
  hosttest::LiveHost live;
};

TEST_F(Colours, IdsAndNamesBothWays) {
  SInt16 id = 99;
  EXPECT_TRUE(qzutil::getcolorid(P("Green"), &id));
  EXPECT_EQ(id, 21);
  EXPECT_TRUE(qzutil::GetColorID("Spot Blue", &id));
  EXPECT_EQ(id, 20);
  id = 99;
  EXPECT_FALSE(qzutil::GetColorID("Purple", &id));
  EXPECT_EQ(id, 99);  // left alone
  EXPECT_EQ(qzutil::GetColorNameFromColorID(8), "Registration");
  EXPECT_EQ(qzutil::GetColorNameFromColorID(77), "");
  unsigned char name[256] = {3, 'o', 'l', 'd'};
  EXPECT_FALSE(qzutil::getcolornamefromid(77, name));
  EXPECT_TRUE(qzutil::getcolornamefromid(6, name));
  EXPECT_EQ(Text(name), "Magenta");
  // Names are asked of the current document's colours with capacity 255.
  ASSERT_FALSE(live.Calls("color.52").empty());
  EXPECT_EQ(live.Calls("color.52").back().rfind("color.52(null, 6, 0, 255, ", 0), 0u)
      << live.Calls("color.52").back();
}

TEST_F(Colours, IndexOfTheFullListCountsNamedColoursOnly) {
  // The unnamed colour leading the list is not counted; the registration
  // colour, listed by filter 4, is.
  SInt16 id = -1;
  ASSERT_TRUE(qzutil::getcolorid(SInt16(0), &id));
  EXPECT_EQ(id, 0);
  ASSERT_TRUE(qzutil::getcolorid(SInt16(5), &id));
  EXPECT_EQ(id, 8);
  ASSERT_TRUE(qzutil::getcolorid(SInt16(7), &id));
  EXPECT_EQ(id, 21);
  EXPECT_FALSE(qzutil::getcolorid(SInt16(8), &id));
  for (const std::string& line : live.Calls("color.41")) EXPECT_EQ(line.rfind("color.41(null, 4)", 0), 0u) << line;
}

TEST_F(Colours, ValidColoursSkipRegistrationAndUnnamedOnes) {
  std::vector<SInt16> valid;
  for (SInt16 c = qzutil::GetFirstValidColor(nullptr); c >= 0; c = qzutil::GetNextValidColor(nullptr, c))
    valid.push_back(c);
  EXPECT_EQ(valid, (std::vector<SInt16>{0, 1, 5, 6, 7, 20, 21}));
  // Each colour is tested for the three properties, with filter 16.
  EXPECT_FALSE(live.Calls("color.66").empty());
  for (const std::string& line : live.Calls("color.41")) EXPECT_EQ(line.rfind("color.41(null, 16)", 0), 0u) << line;

  unsigned char name[256];
  ASSERT_TRUE(qzutil::getcolornamefromindex(0, name));
  EXPECT_EQ(Text(name), "White");
  ASSERT_TRUE(qzutil::getcolornamefromindex(5, name));
  EXPECT_EQ(Text(name), "Spot Blue");
  EXPECT_FALSE(qzutil::getcolornamefromindex(7, name));

  SInt16 index = -1;
  EXPECT_TRUE(qzutil::GetColorIndex("Green", &index));
  EXPECT_EQ(index, 6);
  EXPECT_TRUE(qzutil::getcolorindex(P("Cyan"), &index));
  EXPECT_EQ(index, 2);
  index = -1;
  EXPECT_FALSE(qzutil::GetColorIndex("Registration", &index));  // a name of an invalid colour
  EXPECT_FALSE(qzutil::GetColorIndex("Purple", &index));
  EXPECT_EQ(index, -1);
}

TEST_F(Colours, ValidColoursOfAnotherDocumentsDatabase) {
  // The colour database of the first document, asked while another is
  // current.
  colordbrec** first = QZCall<qzslot::color28_curdb>();
  ASSERT_NE(first, nullptr);
  Document other = testdocs::Blank();
  other.colours = {Colour{3, "Only", {1, 2, 3}, {0, 0, 0, 0}, false}};
  live.Add(other);
  EXPECT_EQ(qzutil::GetFirstValidColor(nullptr), 3);
  EXPECT_EQ(qzutil::GetNextValidColor(nullptr, 3), qzutil::kNoColorID);
  EXPECT_EQ(qzutil::GetFirstValidColor(first), 0);
  EXPECT_EQ(qzutil::GetNextValidColor(first, 7), 20);
}

// The controls see the valid colours of the document with their names and
// full-shade RGB, in the host's order.
TEST_F(Colours, TheControlsSeeTheValidColoursWithTheirNamesAndRGB) {
  const QZControlsHost host;
  const std::vector<IControlsHost::NamedColor> colours = host.ValidColors();
  struct Expected {
    const char* name;
    UInt16 r, g, b;
  };
  const Expected expected[] = {{"White", 65535, 65535, 65535}, {"Black", 0, 0, 0},
                               {"Cyan", 0, 40606, 57311},      {"Magenta", 58853, 0, 32125},
                               {"Yellow", 65535, 60652, 0},    {"Spot Blue", 0, 0, 65535},
                               {"Green", 0, 65535, 0}};
  ASSERT_EQ(colours.size(), std::size(expected));
  for (size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(colours[i].name, expected[i].name);
    EXPECT_EQ(colours[i].rgb.red, expected[i].r);
    EXPECT_EQ(colours[i].rgb.green, expected[i].g);
    EXPECT_EQ(colours[i].rgb.blue, expected[i].b);
  }
}

// Numbers, the range test and the tool-tip preference go through the
// host's own services.
TEST_F(Colours, TheControlsTakeNumbersRangesAndTipsFromTheHost) {
  const QZControlsHost host;
  for (const SInt16 units : {SInt16(0), SInt16(1)}) {
    SCOPED_TRACE(units);
    const SInt32 value = 0x000C8000;  // 12.5
    const std::string text = host.ValueToText(units, value);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(char(202)), std::string::npos) << text;  // no non-breaking space
    SInt32 back = 0;
    ASSERT_TRUE(host.TextToValue(units, text, back)) << text;
    EXPECT_EQ(back, value) << text;
  }
  SInt32 untouched = 7;
  EXPECT_FALSE(host.TextToValue(0, "twelve", untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_FALSE(host.RangeError(0x00050000, 0, 0x000A0000, 0, 1));
  EXPECT_TRUE(host.RangeError(0x000B0000, 0, 0x000A0000, 0, 1));
  EXPECT_FALSE(host.RangeError(0x7FFF0000, 0, 0, 0, 1));  // no range set
  EXPECT_EQ(host.ToolTipPreference(), 1);
}

TEST_F(Colours, RGBAndCMYK) {
  RGBColor rgb{1, 1, 1};
  ASSERT_TRUE(qzutil::getrgbfromcolor(21, &rgb));
  EXPECT_EQ(rgb.red, 0);
  EXPECT_EQ(rgb.green, 65535);
  EXPECT_EQ(rgb.blue, 0);
  ASSERT_FALSE(live.Calls("color.60").empty());
  EXPECT_EQ(live.Calls("color.60").back().rfind("color.60(null, 21, 65536, ", 0), 0u);
  EXPECT_FALSE(qzutil::getrgbfromcolor(77, &rgb));

  // Colours the module fixes itself never reach the host.
  struct FixedColour {
    SInt16 id;
    CMYKC cmyk;
  };
  const FixedColour fixed[] = {{0, {0, 0, 0, 0}},           {1, {0, 0, 0, 0xFFFF}},
                         {5, {0xFFFF, 0, 0, 0}},      {6, {0, 0xFFFF, 0, 0}},
                         {7, {0, 0, 0xFFFF, 0}},      {8, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}}};
  for (const FixedColour& f : fixed) {
    CMYKC c{1, 2, 3, 4};
    ASSERT_TRUE(qzutil::getcmykfromcolor(f.id, &c)) << f.id;
    EXPECT_EQ(c.cyan, f.cmyk.cyan) << f.id;
    EXPECT_EQ(c.magenta, f.cmyk.magenta) << f.id;
    EXPECT_EQ(c.yellow, f.cmyk.yellow) << f.id;
    EXPECT_EQ(c.black, f.cmyk.black) << f.id;
  }
  EXPECT_TRUE(live.Calls("cx.2").empty());
  EXPECT_TRUE(live.Calls("color.28").empty());

  // Any other colour is converted by the host in the current database.
  CMYKC c{};
  ASSERT_TRUE(qzutil::getcmykfromcolor(21, &c));
  EXPECT_EQ(c.cyan, 32768);
  EXPECT_EQ(c.magenta, 0);
  EXPECT_EQ(c.yellow, 65535);
  EXPECT_EQ(c.black, 0);
  ASSERT_EQ(live.Calls("cx.2").size(), 1u);
  EXPECT_EQ(live.Calls("color.28").size(), 1u);
  EXPECT_EQ(live.Calls("cc.41").size(), 1u);
  // Unknown ids, 2 and negative ones included, are asked and refused.
  for (SInt16 id : {SInt16(2), SInt16(-3), SInt16(77)}) {
    c = CMYKC{9, 9, 9, 9};
    EXPECT_FALSE(qzutil::getcmykfromcolor(id, &c)) << id;
    EXPECT_EQ(c.cyan, 9);
  }
}

TEST_F(Colours, ProcessAndCustomColoursOfTheCurrentOutput) {
  // Cyan and black paint items, green text needs cyan and yellow, and a
  // spot colour whose name holds parentheses frames a box.
  Document& d = live.Doc();
  d.colours.push_back(Colour{22, "Blue (PMS 286)", {0, 0, 40000}, {65535, 40000, 0, 0}, true});
  Item a = testdocs::Box(0, ItemKind::Picture, {10, 10, 50, 50}, Paint{5, 1.0});
  a.frame.width = 2;
  a.frame.paint = Paint{22, 1.0};
  d.AddItem(a, 1);
  d.AddItem(testdocs::Box(0, ItemKind::Picture, {60, 10, 90, 50}, Paint{1, 0.5}), 1);

  std::vector<SInt16> ids;
  qzutil::SetColorIDsFromPSComments(ids);
  EXPECT_EQ(ids, (std::vector<SInt16>{5, 1, 22}));
  EXPECT_EQ(live.Calls("print.54").size(), 2u);

  // Without colours in use there are no comments and nothing is asked for.
  live.Add(testdocs::Blank());
  live.host.Trace().Clear();
  ids.clear();
  qzutil::SetColorIDsFromPSComments(ids);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(live.Calls("print.54").size(), 1u);
}

// Host answers the stand-in does not give.
namespace fake {

const char* gComments = nullptr;
bool gAllValid = true;

SInt32 Comments(const char** out) {
  if (out == nullptr) return gComments ? SInt32(std::strlen(gComments)) : 0;
  *out = gComments;
  return 0;
}
SInt32 IdByName(colordbrec**, const unsigned char* name, SInt32) {
  const std::string n = Text(name);
  if (n == "Known") return 30;
  if (n == "Also Known") return 31;
  return -4;
}
// A list whose first colour has no name: 40 (""), 41 "First", 42 "Second".
SInt32 First(colordbrec**, SInt16) { return 40; }
SInt32 Next(colordbrec**, SInt16, SInt16 after) { return after < 42 ? after + 1 : -4; }
SInt32 Name(colordbrec**, SInt16 id, SInt32, SInt16, unsigned char* name) {
  const char* names[] = {"", "First", "Second"};
  const std::string n = names[id - 40];
  name[0] = UInt8(n.size());
  n.copy(reinterpret_cast<char*>(name + 1), n.size());
  return 1;
}
SInt32 Property(colordbrec**, SInt16, SInt32) { return gAllValid ? 0 : 1; }
// A host that lists one colour forever.
SInt32 Circle(colordbrec**, SInt16, SInt16) { return 41; }

}  // namespace fake

class ColoursFake : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    fake::gComments = nullptr;
    fake::gAllValid = true;
  }
  hosttest::FakeServices services;
};

TEST_F(ColoursFake, CommentsWithProcessAndCustomColourLines) {
  services.Serve<print54_pscomments>(fake::Comments);
  services.Serve<color46_idbyname>(fake::IdByName);
  fake::gComments =
      "%!PS-Adobe-3.0\r%%DocumentProcessColors: Cyan Black Orange\r"
      "%%DocumentCustomColors: (Known)\r%%+ (Unknown)\r%%+ (Also\\ Known)\r%%EndComments\r";
  std::vector<SInt16> ids{7};
  qzutil::SetColorIDsFromPSComments(ids);
  EXPECT_EQ(ids, (std::vector<SInt16>{7, 5, 1, 30, 31}));

  // A process line that runs to the end of the text.
  fake::gComments = "%%DocumentProcessColors: Yellow Magenta";
  ids.clear();
  qzutil::SetColorIDsFromPSComments(ids);
  EXPECT_EQ(ids, (std::vector<SInt16>{7, 6}));

  // No comments, or a host that gives no address: nothing.
  fake::gComments = nullptr;
  ids.clear();
  qzutil::SetColorIDsFromPSComments(ids);
  EXPECT_TRUE(ids.empty());
}

TEST_F(ColoursFake, UnnamedValidColoursAreNotCounted) {
  services.Serve<color41_first>(fake::First);
  services.Serve<color44_next>(fake::Next);
  services.Serve<color52_name>(fake::Name);
  services.Serve<color66_property>(fake::Property);
  unsigned char name[256];
  ASSERT_TRUE(qzutil::getcolornamefromindex(0, name));
  EXPECT_EQ(Text(name), "First");
  EXPECT_EQ(qzutil::GetFirstValidColor(nullptr), 40);
  // A first colour that is not valid is passed over.
  fake::gAllValid = false;
  EXPECT_LT(qzutil::GetFirstValidColor(nullptr), 0);
}

TEST_F(ColoursFake, AHostListingColoursInACircleEndsTheWalk) {
  services.Serve<color41_first>(fake::First);
  services.Serve<color44_next>(fake::Circle);
  services.Serve<color52_name>(fake::Name);
  services.Serve<color66_property>(fake::Property);
  fake::gAllValid = false;
  EXPECT_EQ(qzutil::GetNextValidColor(nullptr, 40), qzutil::kNoColorID);
  fake::gAllValid = true;
  unsigned char name[256];
  EXPECT_FALSE(qzutil::getcolornamefromindex(SInt16(32767), name));
}

TEST_F(ColoursFake, ConversionsTheHostRefusesAnswerFalse) {
  services.Serve<cc41_components>([](UInt32, const QZColourValues*, UInt16*) -> SInt32 { return 0; });
  services.Serve<qzslot::cx2_convert>([](colordbrec**, SInt16, UInt32 model, UInt32 space, QZColourValues*, Fixed shade,
                                          SInt32) -> SInt32 {
    // The codes travel as the integers whose bytes in memory spell them.
    EXPECT_EQ(std::memcmp(&model, "ZCMK", 4), 0);
    EXPECT_EQ(std::memcmp(&space, "VNON", 4), 0);
    EXPECT_EQ(shade, 0x10000);
    return 0;
  });
  CMYKC c{1, 1, 1, 1};
  EXPECT_FALSE(qzutil::getcmykfromcolor(30, &c));
  EXPECT_EQ(c.cyan, 1);
}

}  // namespace
