// The resource compiler: each field's bytes, its mistakes, the file it
// writes, and the module's compiled resource file read field by field.

#include <algorithm>
#include <fstream>
#include <map>

#include "RezCompiler.h"
#include "ResourceTestSupport.h"

using namespace restest;

namespace {

// The data of the one resource a source describes, or a failure with the
// compiler's message.
::testing::AssertionResult Compiles(const std::string& body, std::vector<UInt8>* data) {
  rezc::Compiler compiler;
  if (!compiler.AddSource("resource 'TEST' 1 {\n" + body + "\n}\n", "test.r"))
    return ::testing::AssertionFailure() << compiler.Errors().front();
  *data = compiler.Resources().at(0).data;
  return ::testing::AssertionSuccess();
}

// Multi-byte values are written high byte first and negative ones in two's complement. A fixed is
// the number times 65536: -0.25 gives -16384, the bytes FF FF C0 00.
TEST(RezcTest, FieldsWriteTheirBytes) {
  struct Case {
    const char* source;
    // Padding counts from the start of the resource: after bytes 1, 0, 2 the first 'align long'
    // adds one zero, and the second adds nothing because 4 is already a multiple. An array writes
    // its element count first; with '- 1' it writes one less, so an empty array gives FF FF. An
    // array without a width writes no count at all.
    std::vector<UInt8> bytes;
  } cases[] = {
      {"byte 1 byte -1 byte 0xFF", {1, 0xFF, 0xFF}},
      {"word 20000 word -2", {0x4E, 0x20, 0xFF, 0xFE}},
      {"long 0x12345678 long -1", {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"long 'ZVG3'", {'Z', 'V', 'G', '3'}},
      {"word 20000 + 3 word 20100 - 100 + 1", {0x4E, 0x23, 0x4E, 0x21}},
      {"fixed 1.5 fixed -0.25 fixed 2", {0, 1, 0x80, 0, 0xFF, 0xFF, 0xC0, 0, 0, 2, 0, 0}},
      {"ostype 'STR#'", {'S', 'T', 'R', '#'}},
      {"point 10, -20", {0, 10, 0xFF, 0xEC}},
      {"rect 1, 2, 3, 4", {0, 1, 0, 2, 0, 3, 0, 4}},
      {"pstring \"Abc\"", {3, 'A', 'b', 'c'}},
      {"pstring \"\"", {0}},
      {"pstring \"Ab\" \"c\"", {3, 'A', 'b', 'c'}},
      {"cstring \"Hi\"", {'H', 'i', 0}},
      {"string \"Hi\"", {'H', 'i'}},
      {"hex \"0A0b FF\" hex \"\"", {0x0A, 0x0B, 0xFF}},
      {"fill 3", {0, 0, 0}},
      {"byte 1 align word byte 2 align long align long", {1, 0, 2, 0}},
      {"strings { \"A\" \"BC\" }", {0, 2, 1, 'A', 2, 'B', 'C'}},
      {"strings { }", {0, 0}},
      {"array word { { byte 1 } { byte 2 } }", {0, 2, 1, 2}},
      {"array word - 1 { { byte 1 } { byte 2 } }", {0, 1, 1, 2}},
      {"array word - 1 { }", {0xFF, 0xFF}},
      {"array byte { { array byte { { byte 7 } } } }", {1, 1, 7}},
      {"array { { word 1 } { word 2 } }", {0, 1, 0, 2}},
      // Text: UTF-8 in the source, Mac Roman in the resource; escapes are bytes.
      {"string \"é…€ß\"", {0x8E, 0xC9, 0xDB, 0xA7}},
      {"string \"\\r\\n\\t\\\\\\\"\\'\\0\\xA5\"", {0x0D, 0x0A, 0x09, '\\', '"', '\'', 0x00, 0xA5}},
      {"# comment\n byte 1 // another\n /* and\n one more */ byte 2", {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<UInt8> data;
    // Fatal, so the first source that fails to compile ends the whole test and the cases after it
    // do not run.
    ASSERT_TRUE(Compiles(c.source, &data)) << c.source;
    EXPECT_EQ(data, c.bytes) << c.source;
  }
}

TEST(RezcTest, DialogItemListAndMenu) {
  std::vector<UInt8> ditl;
  // The '- 1' form suits item lists, which store the number of the last item counted from 0: three
  // elements give a count of 2.
  ASSERT_TRUE(Compiles(R"(
      array word - 1 {
          { long 0  rect 160, 230, 180, 300  byte 4  pstring "OK"  align word }
          { long 0  rect 20, 20, 40, 300  byte 7  byte 2  word 29801 }
          { long 0  rect 50, 20, 66, 300  byte 8  pstring "Odd"  align word }
      })", &ditl));
  // The button takes 4 + 8 + 1 + 3 = 16 bytes and needs no padding. The static text takes 4 + 8 +
  // 1 + 4 = 17, so its 'align word' adds the final zero. The coordinate 300 is split as 1 x 256 +
  // 44.
  const std::vector<UInt8> expected = {
      0, 2,                                                              // three items
      0, 0, 0, 0, 0, 160, 0, 230, 0, 180, 1, 44, 4, 2, 'O', 'K',         // button
      0, 0, 0, 0, 0, 20, 0, 20, 0, 40, 1, 44, 7, 2, 0x74, 0x69,          // control 29801
      0, 0, 0, 0, 0, 50, 0, 20, 0, 66, 1, 44, 8, 3, 'O', 'd', 'd', 0,    // static text, padded
  };
  EXPECT_EQ(ditl, expected);

  std::vector<UInt8> menu;
  // The menu is spelled out in plain fields: five words and a long, the title, then each item as a
  // text followed by four bytes. The code '1' serves as a number here and fills a single byte.
  ASSERT_TRUE(Compiles(R"(
      word 22200  word 0  word 0  word 0  word 0  long 0xFFFFFFFF
      pstring "Scale"
      pstring "Fit"  byte 0  byte 0  byte 0  byte 0
      pstring "100%" byte 0  byte '1' byte 0  byte 0
      byte 0)", &menu));
  // The header takes 5 x 2 + 4 = 14 bytes, the title 1 + 5, "Fit" 4 + 4, "100%" 5 + 4, and the
  // closing zero 1: 38 in all.
  EXPECT_EQ(menu.size(), 14u + 6 + 8 + 9 + 1);
  // The menu's id 22200 is 0x56B8.
  EXPECT_EQ(menu[0], 0x56);
  EXPECT_EQ(menu[1], 0xB8);
  // A text of length zero ends the item list, so a reader needs no count.
  EXPECT_EQ(menu.back(), 0);
}

TEST(RezcTest, MistakesNameTheirPlace) {
  struct Case {
    const char* source;
    // Positions are line and column from 1 and point at the offending token: in "  byte 256" the
    // number starts at column 8. Where the text simply ends, the place is just after the last
    // character, hence 3:1 for the missing brace. A text or comment left open is reported where it
    // began.
    const char* message;
  } cases[] = {
      {"resource 'STR' 1 {}", "test.r:1:10: expected a four-character code in single quotes"},
      {"resource 'STR#' 'toolong' {}", "test.r:1:17: a code in single quotes has one to four characters"},
      {"resource 'STR#' 40000 {}", "test.r:1:17: resource id out of range (40000)"},
      {"resource 'STR#' 1 {\n  byte 256\n}", "test.r:2:8: byte out of range (256)"},
      {"resource 'STR#' 1 {\n  word 1.5\n}", "test.r:2:8: a whole number is wanted here"},
      {"resource 'STR#' 1 {\n  pstring \"中\"\n}", "test.r:2:11: text is not UTF-8 or holds a character that Mac Roman lacks"},
      {"resource 'STR#' 1 {\n  strings { \"open }\n}", "test.r:2:13: text not closed"},
      {"resource 'STR#' 1 {\n  frob 1\n}", "test.r:2:3: unknown field 'frob'"},
      {"resource 'STR#' 1 shiny {}", "test.r:1:19: unknown attribute 'shiny'"},
      {"resource 'STR#' 1 {\n  hex \"ABC\"\n}", "test.r:2:7: hex wants an even number of digits"},
      {"resource 'STR#' 1 {\n  cstring \"a\\0b\"\n}", "test.r:2:11: a cstring cannot hold a zero byte"},
      {"resource 'STR#' 1 {\n  align byte\n}", "test.r:2:9: align takes word or long"},
      {"resource 'STR#' 1 {\n  array byte - 2 { }\n}", "test.r:2:16: only '- 1' may follow the count's width"},
      {"resource 'STR#' 1 {\n  string \"\\q\"\n}", "test.r:2:10: unknown escape \\q"},
      {"resource 'STR#' 1 {\n  byte 1\n", "test.r:3:1: expected '}'"},
      {"resource 'STR#' 1 {} /* never closed", "test.r:1:22: comment not closed"},
      {"resources 'STR#' 1 {}", "test.r:1:1: expected 'resource'"},
      {"resource 'STR#' 1 {}\nresource 'STR#' 1 {}", "test.r:2:1: resource 'STR#' 1 is described already at test.r:1"},
  };
  for (const Case& c : cases) {
    // Each case needs its own compiler, because a message once recorded would raise the count for
    // the next case.
    rezc::Compiler compiler;
    EXPECT_FALSE(compiler.AddSource(c.source, "test.r")) << c.source;
    ASSERT_EQ(compiler.Errors().size(), 1u) << c.source;
    EXPECT_EQ(compiler.Errors()[0], c.message);
    std::vector<UInt8> out;
    // Write must refuse once an error is recorded, so that a build cannot go on with a partial
    // file.
    EXPECT_FALSE(compiler.Write(&out)) << "no file after a mistake";
  }
}

TEST(RezcTest, LimitsOfTheFormat) {
  std::vector<UInt8> data;
  // A pstring has one length byte, so 255 characters are the most it can hold; with that byte the
  // data is 256 long. One character more must be refused, not wrapped to length 0.
  EXPECT_TRUE(Compiles("pstring \"" + std::string(255, 'x') + "\"", &data));
  EXPECT_EQ(data.size(), 256u);
  EXPECT_FALSE(Compiles("pstring \"" + std::string(256, 'x') + "\"", &data));
  // Every entry of a string list is a pstring, so the same limit holds inside the list.
  EXPECT_FALSE(Compiles("strings { \"" + std::string(256, 'x') + "\" }", &data));
  // This is 2^24 + 1 bytes.
  EXPECT_FALSE(Compiles("fill 16777217", &data));
  // The 256 elements are empty, so only their number can be at fault: a byte count ends at 255.
  EXPECT_FALSE(Compiles("array byte { " + [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "{ } ";
    return s;
  }() + "}", &data));
  rezc::Compiler compiler;
  // A resource's name is stored behind a single length byte too, which rules out 256 characters.
  EXPECT_FALSE(compiler.AddSource("resource 'TEXT' 1 \"" + std::string(256, 'n') + "\" {}", "n.r"));
}

// Two sources go into one compiler, and the written file is compared with one built by the test's
// own helper, byte for byte.
TEST(RezcTest, WritesTheClassicLayout) {
  rezc::Compiler compiler;
  ASSERT_TRUE(compiler.AddSource(R"(
      resource 'TEXT' 128 "Greeting" purgeable { string "Hello" }
      resource 'STR#' 1000 { strings { "A" } }
  )", "one.r"));
  // This type has appeared already, so the resource must join the first source's 'TEXT' group
  // although a 'STR#' came in between.
  ASSERT_TRUE(compiler.AddSource(R"(
      resource 'TEXT' -5 protected preload locked sysheap { hex "0102" }
  )", "two.r"));
  std::vector<UInt8> out;
  ASSERT_TRUE(compiler.Write(&out));
  // Types stand in the order first seen, and resources within a type in the order added, so -5
  // follows 128 and is not sorted before it.
  EXPECT_EQ(out, BuildClassic({{ResType('TEXT'), {{128, "Greeting", resPurgeable, Bytes("Hello")},
                                            {-5, "", resProtected | resPreload | resLocked | resSysHeap, {1, 2}}}},
                               {ResType('STR#'), {{1000, "", 0, {0, 1, 1, 'A'}}}}}));

  // A source with a mistake adds nothing; the same id in another source is refused.
  EXPECT_FALSE(compiler.AddSource("resource 'PICT' 1 {}\nresource 'TEXT' 128 {}", "three.r"));
  // The 'PICT' of the refused source was valid by itself but is dropped with the rest, so the
  // count stays at the three from before.
  EXPECT_EQ(compiler.Resources().size(), 3u);
  EXPECT_EQ(compiler.Errors()[0], "three.r:2:1: resource 'TEXT' 128 is described already at one.r:2");
}

// ---------------------------------------------------------------------------
// The module's compiled resources.

std::string ReadText(const std::string& path) {
  // Read as binary, so the compiler gets the exact bytes. A file that cannot be opened gives an
  // empty text.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opens a copy of the built resource file before each test, so the tests read it through Resource
// Manager calls without touching the build's own file. A fatal failure in SetUp makes GoogleTest
// skip the test body, so the bodies may count on an open file.
class CompiledResourcesTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    ASSERT_TRUE(fs::exists(KELVANE_RSRC_FILE)) << KELVANE_RSRC_FILE;
    fs::copy_file(KELVANE_RSRC_FILE, Path("Kelvane.rsrc"));
    mRef = Open("Kelvane.rsrc", fsRdPerm);
    ASSERT_NE(mRef, kResFileNotOpened) << ResError();
  }

  // Decodes a string list by hand: a two-byte count, high byte first, then each string behind its
  // length byte. For 0, 2, 1, A, 2, B, C the position goes from 2 to 4 to 7, which is the size. A
  // missing resource gives an empty list without a failure, so callers must check for it
  // themselves.
  std::vector<std::string> List(SInt16 id) {
    std::vector<std::string> list;
    Handle h = Get1Resource(ResType('STR#'), id);
    if (h == nullptr) return list;
    const std::vector<UInt8> bytes = HandleBytes(h);
    EXPECT_GE(bytes.size(), 2u);
    const size_t count = (size_t(bytes[0]) << 8) | bytes[1];
    size_t at = 2;
    for (size_t i = 0; i < count; ++i) {
      // EXPECT_LT only records the failure; the line after it is what stops the loop from reading
      // a length past the end.
      EXPECT_LT(at, bytes.size());
      if (at >= bytes.size()) break;
      const size_t n = bytes[at];
      list.emplace_back(bytes.begin() + std::ptrdiff_t(at) + 1, bytes.begin() + std::ptrdiff_t(at + 1 + n));
      at += 1 + n;
    }
    // Catches a count that is too low as well as stray bytes after the strings.
    EXPECT_EQ(at, bytes.size()) << "nothing after the last string";
    return list;
  }

  ResFileRefNum mRef = kResFileNotOpened;
};

// Compiles the sources afresh and compares the result with the built file byte for byte, so a
// source changed without a rebuild fails here.
TEST_F(CompiledResourcesTest, FileIsWhatTheSourcesDescribe) {
  rezc::Compiler compiler;
  std::vector<std::string> sources;
  for (const auto& entry : fs::directory_iterator(KELVANE_RESOURCE_SOURCES))
    if (entry.path().extension() == ".r") sources.push_back(entry.path().string());
  // Directory iteration has no defined order, while the order of the sources decides the order of
  // resources in the file. Sorting makes the result repeatable; the build must add the sources in
  // this same order for the bytes to agree.
  std::sort(sources.begin(), sources.end());
  for (const std::string& s : sources) ASSERT_TRUE(compiler.AddSource(ReadText(s), s)) << compiler.Errors()[0];
  std::vector<UInt8> out;
  ASSERT_TRUE(compiler.Write(&out));
  EXPECT_EQ(out, ReadAll(KELVANE_RSRC_FILE)) << "the build's resource file is out of date";
}

TEST_F(CompiledResourcesTest, StringListsAndTheirLanguageCopies) {
  // The module's string lists and its version are among its resources
  // (beside its dialogs and controls).
  std::vector<ResType> types;
  // Types are numbered from 1 up to and including the count.
  for (SInt16 i = 1; i <= Count1Types(); ++i) {
    ResType type;
    Get1IndType(&type, i);
    types.push_back(type);
  }
  EXPECT_NE(std::find(types.begin(), types.end(), ResType('STR#')), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), ResType('vers')), types.end());

  // Maps the id of each base list to its number of strings and the start of its name.
  const std::map<SInt16, std::pair<size_t, std::string>> lists = {
      {20000, {40, "Module texts"}}, {20100, {11, "Error messages"}},
      {20200, {13, "Palette tab titles"}}, {26000, {13, "Style names"}}};
  for (const auto& [id, expected] : lists) {
    SCOPED_TRACE(id);
    // The language copy of a list has its id plus 3: 20000 goes with 20003.
    for (const SInt16 copy : {id, SInt16(id + 3)}) {
      Handle h = Get1Resource(ResType('STR#'), copy);
      ASSERT_NE(h, nullptr) << copy;
      Str255 name;
      GetResInfo(h, nullptr, nullptr, name);
      // Searching backwards from position 0 can match only at the start, so this tests a prefix
      // and a copy's name may go on after it.
      EXPECT_EQ(FromP(name).rfind(expected.second, 0), 0u) << FromP(name);
      // An exact comparison: no attribute besides purgeable may be set.
      EXPECT_EQ(GetResAttrs(h), resPurgeable);
      // A language copy keeps every index of its base list.
      EXPECT_EQ(List(copy).size(), expected.first) << copy;
    }
  }
  // Four base lists with one copy each. A new list must also enter the table above, or this count
  // fails.
  EXPECT_EQ(Count1Resources(ResType('STR#')), 8);

  // Entries read by index from 0 through the string-list layout, and from 1
  // through GetIndString.
  const std::vector<std::string> texts = List(20000);
  EXPECT_EQ(texts[0], "Kelvane");
  EXPECT_EQ(texts[1], "Show ");
  EXPECT_EQ(texts[2], "Hide ");
  EXPECT_EQ(texts[20], "Joining the group\xC9");  // the ellipsis in Mac Roman
  Str255 s;
  // Index 40 counted from 1 is the last of the 40 strings, texts[39] when counted from 0.
  GetIndString(s, 20000, 40);
  EXPECT_EQ(FromP(s), "JPEG, high quality");
  GetIndString(s, 20200, 1);
  EXPECT_EQ(FromP(s), "Layers");
  GetIndString(s, 26000, 3);
  EXPECT_EQ(FromP(s), "Untitled");
  GetIndString(s, 20100, 10);
  EXPECT_EQ(FromP(s), "A style of that name exists already. Please choose another name.");

  const std::vector<std::string> german = List(20203);
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // break, the 'e' would become part of the escape. The byte A7 is the Mac Roman ß.
  EXPECT_EQ(german[2], "Au\xA7" "enschatten");
  EXPECT_EQ(List(20003)[35], "Vorschaugr\x9A\xA7" "e");
}

// Six fixed bytes come first, then the short and the long version text, each behind its length
// byte: 3 for "1.0" and 33 for the long one.
TEST_F(CompiledResourcesTest, VersionResource) {
  Handle h = Get1Resource(ResType('vers'), 1);
  ASSERT_NE(h, nullptr);
  std::vector<UInt8> expected = {1, 0x00, 0x80, 0, 0, 0, 3, '1', '.', '0'};
  const std::string longVersion = "1.0, layer effects for page items";
  expected.push_back(UInt8(longVersion.size()));
  expected.insert(expected.end(), longVersion.begin(), longVersion.end());
  EXPECT_EQ(HandleBytes(h), expected);
}

}  // namespace
