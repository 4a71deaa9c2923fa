// The resource compiler's readable forms of dialogs, item lists, controls,
// menus, alerts, icons and cursors: the every-control dialog of the
// fixtures compiles to the same bytes as its raw fields, and every form
// reads back through the toolbox's readers.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RezCompiler.h"
#include "toolbox/ResourceTemplates.h"

namespace {

// The trailing slash matters, since file names are appended to this directly. The same prefix
// opens the fixtures and leads the expected messages.
const std::string kDir = std::string(KELVANE_TEST_DATA) + "/ui/";

// Compiles one fixture and hands back its resources by value, so they outlive the local compiler.
// A failed compile is recorded but does not stop the caller, which may then hold fewer resources
// than it looks for. The path given to AddSource is the name that error messages begin with.
std::vector<rezc::CompiledResource> CompileFile(const std::string& name) {
  std::ifstream in(kDir + name, std::ios::binary);
  // A file that cannot be opened yields an empty text here, not an error of its own.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rezc::Compiler compiler;
  // The message is streamed only on failure, and the test for emptiness keeps index 0 valid if the
  // compiler refused without giving a reason.
  EXPECT_TRUE(compiler.AddSource(text, kDir + name)) << (compiler.Errors().empty() ? "" : compiler.Errors()[0]);
  return compiler.Resources();
}

// Returns the first match or null. The pointer refers into the caller's vector, so that vector
// must stay alive and unchanged while the pointer is in use.
const rezc::CompiledResource* Find(const std::vector<rezc::CompiledResource>& all, ResType type, SInt16 id) {
  for (const rezc::CompiledResource& r : all)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

std::string TypeText(ResType t) {
  // Unpacks the code from its highest byte down, so 'DLOG', 0x444C4F47, prints as D, L, O, G on
  // any host byte order.
  return std::string{char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

// Pairs each resource of the raw fixture with the one of the same type and id in the readable
// fixture and compares their data. A change to a form's output therefore needs no expected bytes
// here, but both fixtures must keep describing the same things.
TEST(RezcFormsTest, TheEveryControlDialogCompilesToItsRawFieldsBytes) {
  const auto raw = CompileFile("templates.r");
  const auto readable = CompileFile("readable.r");
  // Extend this list when both fixtures gain another resource; a resource that is not listed here
  // is not compared.
  const std::pair<ResType, SInt16> same[] = {{'DLOG', 128}, {'dlgx', 128}, {'ALRT', 130}, {'DITL', 128},
                                             {'DITL', 130}, {'CNTL', 128}, {'MENU', 128}, {'ICON', 128},
                                             {'CURS', 128}};
  for (const auto& [type, id] : same) {
    const rezc::CompiledResource* a = Find(raw, type, id);
    const rezc::CompiledResource* b = Find(readable, type, id);
    // These two are fatal because the data of both pointers is read next.
    ASSERT_NE(a, nullptr) << TypeText(type) << id;
    ASSERT_NE(b, nullptr) << TypeText(type) << id;
    EXPECT_EQ(a->data, b->data) << TypeText(type) << " " << id;
  }
}

TEST(RezcFormsTest, FormsReadBackThroughTheToolboxReaders) {
  const auto all = CompileFile("readable.r");
  // A fatal assertion cannot be used in a lambda that returns a value, so a missing resource is
  // recorded and an empty vector goes to the parser instead.
  const auto data = [&](ResType type, SInt16 id) {
    const rezc::CompiledResource* r = Find(all, type, id);
    EXPECT_NE(r, nullptr);
    return r ? r->data : std::vector<UInt8>{};
  };

  std::vector<UInt8> bytes = data('DLOG', 128);
  restmpl::DialogTemplate d;
  ASSERT_TRUE(restmpl::ParseDLOG(bytes.data(), bytes.size(), &d));
  EXPECT_EQ(d.bounds.top, 60);
  EXPECT_EQ(d.bounds.right, 480);
  EXPECT_EQ(d.procID, 5);
  EXPECT_TRUE(d.visible);
  EXPECT_TRUE(d.goAwayFlag);
  EXPECT_EQ(d.refCon, 0x12345678);
  EXPECT_EQ(d.itemsID, 128);
  EXPECT_EQ(d.title, "Every control");
  EXPECT_TRUE(d.hasPosition);
  EXPECT_EQ(d.position, 0x300A);

  bytes = data('DITL', 128);
  std::vector<restmpl::DialogItemTemplate> items;
  ASSERT_TRUE(restmpl::ParseDITL(bytes.data(), bytes.size(), &items));
  // Fatal, because the lines below index as far as item 9.
  ASSERT_EQ(items.size(), 10u);
  // The type holds the item's kind and its disable bit together, so both are compared in one
  // value. Items without the bit, such as 6 and 8, equal their plain kind.
  EXPECT_EQ(items[4].type, restmpl::kStaticTextDialogItem | restmpl::kItemDisableBit);
  EXPECT_EQ(items[4].text, "Static text");
  EXPECT_EQ(items[6].type, restmpl::kResourceControlDialogItem);
  EXPECT_EQ(items[6].resourceID, 128);
  EXPECT_EQ(items[8].type, restmpl::kUserDialogItem);
  EXPECT_EQ(items[9].type, restmpl::kHelpDialogItem);
  EXPECT_EQ(items[9].resourceID, 128);

  bytes = data('MENU', 128);
  restmpl::MenuTemplate m;
  ASSERT_TRUE(restmpl::ParseMENU(bytes.data(), bytes.size(), &m));
  ASSERT_EQ(m.items.size(), 4u);
  // Bit 0 of the flags stands for the whole menu and bit n for item n. Disabling item 3 clears the
  // value 8, and 0xFFFFFFFF less 8 is 0xFFFFFFF7. The vector counts from 0, so that separator is
  // items[2].
  EXPECT_EQ(m.enableFlags, 0xFFFFFFF7u);  // the separator (item 3) disabled
  EXPECT_EQ(m.items[1].key, 'M');
  EXPECT_EQ(m.items[1].mark, 0x12);
  EXPECT_EQ(m.items[2].text, "-");
  EXPECT_EQ(m.items[3].style, 1);

  // The colour icon: red, blue, black and green in the order first used
  // take indices 0 to 3, so 2 bits a pixel; clear pixels are masked out and
  // take index 0; only the black pixel is set in the one-bit image.
  bytes = data('cicn', 200);
  restmpl::ColorIconTemplate icon;
  ASSERT_TRUE(restmpl::ParseCicn(bytes.data(), bytes.size(), &icon));
  EXPECT_EQ(icon.width, 6);
  EXPECT_EQ(icon.height, 3);
  EXPECT_EQ(icon.pixelSize, 2);
  ASSERT_EQ(icon.colors.size(), 4u);
  EXPECT_EQ(icon.colors[0].red, 0xFFFF);
  EXPECT_EQ(icon.colors[0].green, 0);
  EXPECT_EQ(icon.colors[1].blue, 0xFFFF);
  EXPECT_EQ(icon.colors[2].red, 0);
  EXPECT_EQ(icon.colors[2].blue, 0);
  // An 8-bit component is widened to 16 bits by repeating its byte: 128 x 257 is 0x8080, just as
  // 255 x 257 is 0xFFFF.
  EXPECT_EQ(icon.colors[3].green, 128 * 257);
  // One entry per pixel, row after row: 6 x 3 gives 18. The second row, for example, reads 2, 0,
  // 1, 3, 0, 1: black, red, blue, green, red, blue.
  EXPECT_EQ(icon.indices, (std::vector<UInt8>{0, 0, 1, 1, 0, 0, 2, 0, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0}));
  // Index 0 alone cannot tell a red pixel from a clear one; the mask does. The last two pixels of
  // the first row are 0 here and so are clear, while the first two have the same index but are
  // red.
  EXPECT_EQ(icon.mask, (std::vector<UInt8>{1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Luminance below half: red (0.299), blue (0.114), black and green
  // (0.587 x 128/255) are all dark.
  EXPECT_EQ(icon.bw, (std::vector<UInt8>{1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

  // The colour cursor: the clear top row takes the first colour (green)
  // and is masked out; green left, red right below it.
  bytes = data('crsr', 200);
  restmpl::ColorCursorTemplate cursor;
  ASSERT_TRUE(restmpl::ParseCrsr(bytes.data(), bytes.size(), &cursor));
  EXPECT_EQ(cursor.type, SInt16(0x8001));
  ASSERT_TRUE(cursor.hasColor);
  EXPECT_EQ(cursor.bits.hotSpot.v, 1);
  EXPECT_EQ(cursor.bits.hotSpot.h, 2);
  // Each entry of mask and data is one row of 16 pixels, a bit for each. A row with both at 0 is
  // fully transparent, and one with both at 0xFFFF is solid black.
  EXPECT_EQ(cursor.bits.mask[0], 0);
  EXPECT_EQ(cursor.bits.data[0], 0);
  for (int y = 1; y < 16; ++y) {
    EXPECT_EQ(cursor.bits.mask[y], 0xFFFF) << y;
    EXPECT_EQ(cursor.bits.data[y], 0xFFFF) << y;
  }
  ASSERT_EQ(cursor.pixels.size(), 256u);
  EXPECT_EQ(cursor.pixels[0].green, 128 * 257);
  // The index is 16 x row + column, so these two are columns 7 and 8 of row 5, on either side of
  // the border between green and red.
  EXPECT_EQ(cursor.pixels[16 * 5 + 7].green, 128 * 257);
  EXPECT_EQ(cursor.pixels[16 * 5 + 8].red, 0xFFFF);
  EXPECT_EQ(cursor.pixels[16 * 5 + 8].green, 0);
}

TEST(RezcFormsTest, MistakesOfTheFormsNameTheirPlace) {
  struct Case {
    const char* source;
    // The expected text after the directory, with line and column counted from 1. In "proc 1 proc
    // 2" the second 'proc' starts at column 19, and that is where the message points. Null marks a
    // picture that cannot be read, where only the file's extension is looked for. The long menu
    // puts its separator at item 32, for which the 32 flags have no bit left: bit 0 belongs to the
    // menu itself.
    const char* message;
  } cases[] = {
      {"resource 'CNTL' 1 {\n  dialog { bounds 0, 0, 1, 1 }\n}",
       "forms.r:2:3: 'dialog' describes a 'DLOG' resource, not a 'CNTL' one"},
      {"resource 'DLOG' 1 {\n  dialog { title \"x\" }\n}", "forms.r:2:3: a dialog needs its bounds"},
      {"resource 'DLOG' 1 {\n  dialog { proc 1 proc 2 }\n}", "forms.r:2:19: 'proc' is given twice"},
      {"resource 'DLOG' 1 {\n  dialog { colour 2 }\n}", "forms.r:2:12: unknown property 'colour' of a dialog"},
      {"resource 'DLOG' 1 {\n  word 1 dialog { }\n}",
       "forms.r:2:10: 'dialog' describes the whole resource: no field may come before it"},
      {"resource 'DITL' 1 {\n  items { slider 0, 0, 1, 1 }\n}",
       "forms.r:2:11: expected an item kind (button, checkbox, radio, statictext, edittext, control, icon, picture, "
       "user, help)"},
      {"resource 'MENU' 1 {\n  menu { item \"\" }\n}",
       "forms.r:2:15: a menu item needs a text (an empty one ends the list)"},
      {"resource 'MENU' 1 {\n  menu { item \"1\" item \"2\" item \"3\" item \"4\" item \"5\" item \"6\" item \"7\" "
       "item \"8\" item \"9\" item \"10\" item \"11\" item \"12\" item \"13\" item \"14\" item \"15\" item \"16\" "
       "item \"17\" item \"18\" item \"19\" item \"20\" item \"21\" item \"22\" item \"23\" item \"24\" item \"25\" "
       "item \"26\" item \"27\" item \"28\" item \"29\" item \"30\" item \"31\" separator }\n}",
       "forms.r:2:311: only items 1 to 31 of a menu can be disabled"},
      {"resource 'ICON' 1 {\n  icon \"missing.png\"\n}", nullptr},
      {"resource 'ICON' 1 {\n  icon \"frame-cursor.png\"\n}",
       "forms.r:2:8: the picture is 16 x 16 pixels; this resource takes 32 x 32"},
      {"resource 'CURS' 1 {\n  cursor \"frame-icon.png\" hotspot 1, 1\n}", nullptr},
      {"resource 'CURS' 1 {\n  cursor \"frame-cursor.png\"\n}",
       "forms.r:3:1: a cursor needs its hot spot: hotspot V, H"},
      {"resource 'CURS' 1 {\n  cursor \"frame-cursor.png\" hotspot 16, 0\n}", "forms.r:2:37: hot spot out of range (16)"},
  };
  for (const Case& c : cases) {
    // A new compiler for each case, so that no resource or message of an earlier case can affect
    // the count below.
    rezc::Compiler compiler;
    EXPECT_FALSE(compiler.AddSource(c.source, kDir + "forms.r")) << c.source;
    // One mistake must give exactly one message, without follow-on errors. The check is fatal
    // because the message is read next.
    ASSERT_EQ(compiler.Errors().size(), 1u) << c.source;
    const std::string& error = compiler.Errors()[0];
    if (c.message != nullptr) {
      EXPECT_EQ(error, kDir + c.message) << c.source;
    } else {
      // Reading the picture failed: the message names the file.
      EXPECT_NE(error.find(".png"), std::string::npos) << error;
    }
  }
}

}  // namespace
