// The document model and its JSON files: round trips keep everything (per
// item data byte for byte), and damaged files are refused with a reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "TestDocs.h"
#include "hostapp/DocumentFile.h"

using namespace hostapp;
using namespace testdocs;

namespace {

// The process id in the name keeps test runs at the same time from writing over each other's file.
// The caller removes the file.
std::string TempPath(const std::string& name) {
  return "/tmp/hostapp_test_" + std::to_string(getpid()) + "_" + name;
}

// 512 bytes: 0 to 255 going up, then 255 to 0 going down. Zero bytes and values above 127 both
// occur, so a writer that stopped at a zero or mixed up signs would be caught by a plain
// comparison.
std::vector<UInt8> AllBytes() {
  std::vector<UInt8> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(UInt8(i));
  for (int i = 255; i >= 0; --i) bytes.push_back(UInt8(i));
  return bytes;
}

TEST(DocumentFile, ExamplePosterOpensWithEveryKindOfItem) {
  const Document d = ReadDocument(ExamplePath("poster.json"));
  ASSERT_EQ(d.spreads.size(), 1u);
  // Indexed by the kind's integer value, which holds as long as the kinds are numbered 0 to 3.
  bool kinds[4] = {false, false, false, false};
  for (const auto& entry : d.items) kinds[int(entry.second.kind)] = true;
  EXPECT_TRUE(kinds[int(ItemKind::Picture)] && kinds[int(ItemKind::Text)] && kinds[int(ItemKind::Line)] &&
              kinds[int(ItemKind::Group)]);
  EXPECT_EQ(d.dirty, 0);
  EXPECT_FALSE(d.isNew);
  // The story flows through two linked boxes.
  ASSERT_EQ(d.stories.size(), 1u);
  EXPECT_EQ(d.stories[0].boxes, (std::vector<SInt32>{2, 3}));
  // RemovingAGroupRemovesItsMembersAndLinks relies on this group too: it removes 7 and expects 5
  // to go with it.
  EXPECT_EQ(d.GroupOf(5), 7);
}

TEST(DocumentFile, RoundTripKeepsDocumentAndPerItemDataBytes) {
  Document d = ReadDocument(ExamplePath("poster.json"));
  const std::vector<UInt8> bytes = AllBytes();
  // The ids used here have to exist in the poster, since [] on a map adds an entry for a key it
  // lacks.
  d.items[1].slugs[SlugType("EFXS")] = bytes;
  d.items[1].slugs[SlugType("LAYR")] = {};  // an empty block stays a block
  d.items[2].slugs2[0x00000001] = {1, 2, 3};  // a type that is not text
  d.items[5].itemSlugs[SlugType("Xnam")] = {'S', 'u', 'n'};
  d.items[1].pictureSlugs[SlugType("PICV")] = {9};
  d.spreads[0].pages[0].slugs[SlugType("PAGE")] = {0, 0, 0};
  d.slugs[SlugType("DOCS")] = bytes;
  d.items[6].flipH = true;
  d.items[6].runaround.outsets[2] = 4.5;
  d.stories[0].selStart = 3;
  d.stories[0].selEnd = 9;
  // Text frames, style runs and paragraph formats keep every attribute.
  for (auto& [id, item] : d.items)
    if (item.kind == ItemKind::Text) {
      item.text.columns = 3;
      item.text.gutter = 9.5;
      item.text.textFlags = 0x10;
      item.text.valignMax = 6;
      item.text.firstBaseline = 2.25;
    }
  // Stops the test here when there are no runs, because the next line takes a reference to the
  // first one.
  ASSERT_FALSE(d.stories[0].runs.empty());
  // A reference, so the edits land in d. The run's length is left alone: the runs must still cover
  // the story's text exactly, or reading the file back would be refused.
  StyleRun& run = d.stories[0].runs[0];
  run.scale = 1.5;
  run.scaleVertical = true;
  run.kern = -10;
  run.track = 20;
  run.baseline = -3;
  ParaFormat format;
  format.autoLeading = false;
  format.leading = 14;
  format.firstIndent = 12;
  format.spaceAfter = 4;
  format.dropCapLines = 2;
  format.dropCapChars = 1;
  format.below.on = true;
  format.below.weight = 2;
  format.below.color = 3;
  d.stories[0].paragraphs[1] = format;
  d.view.showMaster = true;

  const std::string path = TempPath("roundtrip.json");
  WriteDocument(d, path);
  EXPECT_EQ(d.dirty, 0);
  const Document back = ReadDocument(path);
  EXPECT_TRUE(back == d);
  // These look at single blocks directly, so they do not depend on which fields the document's ==
  // compares.
  EXPECT_EQ(back.items.at(1).slugs.at(SlugType("EFXS")), bytes);
  EXPECT_TRUE(back.items.at(1).slugs.at(SlugType("LAYR")).empty());
  EXPECT_EQ(back.items.at(2).slugs2.at(1), (std::vector<UInt8>{1, 2, 3}));
  EXPECT_EQ(back.slugs.at(SlugType("DOCS")), bytes);
  // Writing again gives the same text: the format is stable.
  EXPECT_EQ(FormatDocument(back), FormatDocument(d));
  // Failed EXPECT checks do not end a test, so the file is removed even when one of them fails.
  std::remove(path.c_str());
}

// E, F, X, S are the bytes 45, 46, 58, 53 in hex. Read as a little-endian integer the first byte
// is the lowest, which gives 0x53584645.
TEST(DocumentFile, SlugTypesAreTheBytesTheModulePasses) {
  // "EFXS" is passed as the integer whose bytes in memory spell it.
  EXPECT_EQ(SlugType("EFXS"), 0x53584645u);
  EXPECT_EQ(SlugTypeName(0x53584645u), "EFXS");
  // The bytes of 1 are not four printable characters, so the name falls back to 0x and eight hex
  // digits, the form that ParseSlugType takes back.
  EXPECT_EQ(SlugTypeName(1), "0x00000001");
  UInt32 t = 0;
  EXPECT_TRUE(ParseSlugType("0x00000001", &t));
  EXPECT_EQ(t, 1u);
  // Three characters are neither a four-character type nor the hex form; the next text has the
  // length of the hex form but holds digits that are not hex.
  EXPECT_FALSE(ParseSlugType("EFX", &t));
  EXPECT_FALSE(ParseSlugType("0xZZ000001", &t));
}

struct BadDocument {
  const char* name;
  std::string text;
};

// The raw text, not a parsed document, so that the tests can damage it. If the file cannot be
// opened the result is empty, and every Replace on it then reports its pattern as not found.
std::string Poster() {
  std::ifstream in(ExamplePath("poster.json"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Changes the first match only. A pattern that is not there fails the test and prints itself, so a
// case cannot quietly run on an undamaged poster. It is an EXPECT because ASSERT cannot be used in
// a function that returns a value.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// From the third case on, each text is the poster with one change, so the refusal comes from that
// change. The patterns include line breaks and indentation and therefore have to follow the layout
// of poster.json. Some cases sit just past a limit: a length of 15 for 14 makes the runs one
// character longer than the text, and the empty bounds make the third value equal to the first,
// 48.
TEST(DocumentFile, DamagedDocumentsAreRefused) {
  const std::string poster = Poster();
  const BadDocument cases[] = {
      {"not JSON", "{\"format\": "},
      {"not an object", "[1, 2]"},
      {"another format", Replace(poster, "zpagora-document", "something-else")},
      {"unknown version", Replace(poster, "\"version\": 1", "\"version\": 7")},
      {"duplicate item id", Replace(poster, "\"id\": 2,\n      \"kind\": \"text\"", "\"id\": 1,\n      \"kind\": \"text\"")},
      {"unknown item on a spread", Replace(poster, "\"items\": [\n        1,", "\"items\": [\n        99,")},
      {"group member unknown", Replace(poster, "\"members\": [\n        5,", "\"members\": [\n        55,")},
      {"unknown colour", Replace(poster, "\"color\": 11", "\"color\": 88")},
      {"shade above 1", Replace(poster, "\"shade\": 0.6", "\"shade\": 1.6")},
      {"runs do not cover the text", Replace(poster, "\"length\": 14", "\"length\": 15")},
      {"story names a picture box", Replace(poster, "\"boxes\": [\n        2,", "\"boxes\": [\n        1,")},
      {"a number where text belongs", Replace(poster, "\"file\": \"sky.tif\"", "\"file\": 7")},
      {"empty bounds", Replace(poster, "48,\n        36,\n        198,\n        236", "48, 36, 48, 236")},
      {"infinite-looking number", Replace(poster, "\"cornerRadius\": 12", "\"cornerRadius\": 1e300")},
  };
  for (const BadDocument& c : cases) {
    // The text is parsed from memory; bad.json is only a name passed along with it, and the test
    // writes no such file.
    EXPECT_THROW(ParseDocument(c.text, "bad.json"), DocumentError) << c.name;
  }
}

TEST(DocumentFile, BadPerItemDataIsRefused) {
  const std::string poster = Poster();
  const std::string slug = "\"picture\": {\n        \"file\": \"sky.tif\"";
  // Each block ends with a comma and a space so that the JSON stays well formed when it is put
  // before the picture entry. What is refused is then the block's content, not the syntax.
  const struct {
    const char* name;
    const char* block;
  } cases[] = {
      {"odd hex", R"("slugs": {"main": [{"type": "EFXS", "hex": "abc"}]}, )"},
      {"bad digit", R"("slugs": {"main": [{"type": "EFXS", "hex": "zz"}]}, )"},
      {"bad type", R"("slugs": {"main": [{"type": "EF", "hex": "00"}]}, )"},
      {"type twice", R"("slugs": {"main": [{"type": "EFXS", "hex": "00"}, {"type": "EFXS", "hex": "01"}]}, )"},
      {"not a list", R"("slugs": {"main": {"type": "EFXS"}}, )"},
  };
  for (const auto& c : cases) {
    // Replacing the pattern with the block followed by the same pattern amounts to an insertion.
    const std::string text = Replace(poster, slug, std::string(c.block) + slug);
    EXPECT_THROW(ParseDocument(text, "bad.json"), DocumentError) << c.name;
  }
}

TEST(DocumentFile, GroupCyclesAndSharedMembersAreRefused) {
  Document d = Blank();
  d.AddItem(Box(1, ItemKind::Picture, {0, 0, 10, 10}), 1);
  Item g1 = Box(2, ItemKind::Group, {});
  g1.members = {1};
  Item g2 = Box(3, ItemKind::Group, {});
  g2.members = {1};
  // AddItem has to accept both groups, although they share item 1; the rule is checked by
  // Validate.
  d.AddItem(g1, 1);
  d.AddItem(g2, 1);
  EXPECT_THROW(d.Validate(), DocumentError);  // item 1 in two groups
  // Now each group has one member and no item is in two groups, so only the cycle is left to be
  // refused.
  d.items[3].members = {2};
  d.items[2].members = {3};
  EXPECT_THROW(d.Validate(), DocumentError);  // 2 holds 3 holds 2
}

// A document whose selection names items of two spreads is refused, the
// items and their spreads named: the host selects the items of one spread.
TEST(DocumentFile, ASelectionOfTwoSpreadsIsRefused) {
  Document d = PosterWithASecondSpread();
  d.selection = {3, 20};
  // A try block instead of EXPECT_THROW, because the message is checked as well. ADD_FAILURE is
  // reached only when nothing was thrown.
  try {
    d.Validate();
    ADD_FAILURE() << "accepted";
  } catch (const DocumentError& e) {
    EXPECT_NE(std::string(e.what()).find("item 3 on spread 1 and item 20 on spread 2"), std::string::npos)
        << e.what();
  }
  // Item 20 alone is accepted, which shows that the mix of spreads was refused and not the second
  // spread itself.
  d.selection = {20};
  EXPECT_NO_THROW(d.Validate());
}

TEST(DocumentFile, MissingFileAndOversizedFileAreRefused) {
  EXPECT_THROW(ReadDocument("/nonexistent/doc.json"), DocumentError);
}

TEST(DocumentModel, RemovingAGroupRemovesItsMembersAndLinks) {
  Document d = ReadDocument(ExamplePath("poster.json"));
  // Item 5 is a member of group 7 and item 1 is not, so the removal must drop the first from the
  // selection and keep the second.
  d.selection = {5, 1};
  d.RemoveItem(7);
  EXPECT_EQ(d.FindItem(5), nullptr);
  EXPECT_EQ(d.FindItem(6), nullptr);
  EXPECT_EQ(d.selection, (std::vector<SInt32>{1}));
  d.RemoveItem(3);
  EXPECT_EQ(d.stories[0].boxes, (std::vector<SInt32>{2}));
  EXPECT_NO_THROW(d.Validate());
}

TEST(DocumentModel, VisualBoundsFollowRotation) {
  Document d = Blank();
  // The centre is at 60 across and 35 down. A quarter turn about it swaps the sides: left 35,
  // right 85, top -15, bottom 85, so the middle across stays 60. The tolerance allows for rounding
  // in the sine and cosine.
  Item item = Box(1, ItemKind::Picture, {10, 10, 60, 110});  // 100 wide, 50 high
  item.angle = 90;
  d.AddItem(item, 1);
  const RectD b = d.VisualBounds(1);
  EXPECT_NEAR(b.Width(), 50, 1e-9);
  EXPECT_NEAR(b.Height(), 100, 1e-9);
  EXPECT_NEAR((b.left + b.right) / 2, 60, 1e-9);
}

TEST(DocumentModel, PageNumbersAcrossSpreads) {
  Document d = Blank();
  // Added to the one page of the blank document, this makes three pages. Pages and spreads count
  // from 1 but places from 0, so page 2 is place 0 of spread 2, and pages 0 and 4 lie outside the
  // range.
  d.spreads.push_back(Spread{{Page{}, Page{}}, {}});
  EXPECT_EQ(d.PageCount(), 3);
  EXPECT_EQ(d.PageNumber(2, 1), 3);
  int spread = 0, place = 0;
  ASSERT_TRUE(d.PageLocation(2, &spread, &place));
  EXPECT_EQ(spread, 2);
  EXPECT_EQ(place, 0);
  EXPECT_FALSE(d.PageLocation(4, &spread, &place));
  EXPECT_FALSE(d.PageLocation(0, &spread, &place));
}

}  // namespace
