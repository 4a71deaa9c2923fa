// The user-interface resource readers over the fixture templates.r
// (compiled by rezc): the fields as the fixture's text gives them, and
// truncated or lying resources refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "RezCompiler.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/ResourceTemplates.h"

namespace {

using Bytes = std::vector<UInt8>;

// Every resource of the fixture, by type and id.
std::map<std::pair<ResType, SInt16>, Bytes> CompileFixture() {
  const std::string path = std::string(KELVANE_TEST_DATA) + "/ui/templates.r";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rezc::Compiler compiler;
  Bytes file;
  EXPECT_TRUE(compiler.AddSource(source, path));
  EXPECT_TRUE(compiler.Write(&file));
  resfmt::Image image;
  EXPECT_EQ(resfmt::Parse(file.data(), file.size(), &image), noErr);
  std::map<std::pair<ResType, SInt16>, Bytes> out;
  for (const auto& t : image.types)
    for (const auto& r : t.resources) out[{t.type, r.id}] = Bytes(r.data, r.data + r.size);
  return out;
}

const std::map<std::pair<ResType, SInt16>, Bytes>& Fixture() {
  static const auto* fixture = new std::map<std::pair<ResType, SInt16>, Bytes>(CompileFixture());
  return *fixture;
}

const Bytes& Res(ResType type, SInt16 id) { return Fixture().at({type, id}); }

bool SameRect(const Rect& r, SInt16 t, SInt16 l, SInt16 b, SInt16 rr) {
  return r.top == t && r.left == l && r.bottom == b && r.right == rr;
}

TEST(TemplatesTest, DialogAndAlertTemplates) {
  restmpl::DialogTemplate d;
  const Bytes& dlog = Res('DLOG', 128);
  ASSERT_TRUE(restmpl::ParseDLOG(dlog.data(), dlog.size(), &d));
  EXPECT_TRUE(SameRect(d.bounds, 60, 80, 340, 480));
  EXPECT_EQ(d.procID, 5);
  EXPECT_TRUE(d.visible);
  EXPECT_TRUE(d.goAwayFlag);
  EXPECT_EQ(d.refCon, 0x12345678);
  EXPECT_EQ(d.itemsID, 128);
  EXPECT_EQ(d.title, "Every control");
  EXPECT_TRUE(d.hasPosition);
  EXPECT_EQ(d.position, 0x300A);
  // 21 bytes of fields and the title's 13: 34, even, then the position.
  EXPECT_EQ(dlog.size(), 36u);

  const Bytes& plain = Res('DLOG', 129);
  ASSERT_TRUE(restmpl::ParseDLOG(plain.data(), plain.size(), &d));
  EXPECT_FALSE(d.hasPosition);
  EXPECT_EQ(d.title, "");

  restmpl::AlertTemplate a;
  const Bytes& alrt = Res('ALRT', 130);
  ASSERT_TRUE(restmpl::ParseALRT(alrt.data(), alrt.size(), &a));
  EXPECT_TRUE(SameRect(a.bounds, 40, 40, 140, 340));
  EXPECT_EQ(a.itemsID, 130);
  EXPECT_EQ(a.stages, 0x5555);
  EXPECT_TRUE(a.hasPosition);

  restmpl::DialogExtension x;
  const Bytes& dlgx = Res('dlgx', 128);
  ASSERT_TRUE(restmpl::ParseDlgx(dlgx.data(), dlgx.size(), &x));
  EXPECT_EQ(x.flags, 0x0Fu);
}

TEST(TemplatesTest, ItemListKindsAndData) {
  std::vector<restmpl::DialogItemTemplate> items;
  const Bytes& ditl = Res('DITL', 128);
  ASSERT_TRUE(restmpl::ParseDITL(ditl.data(), ditl.size(), &items));
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].type, restmpl::kButtonDialogItem);
  EXPECT_EQ(items[0].text, "OK");
  EXPECT_TRUE(SameRect(items[0].bounds, 240, 300, 260, 380));
  EXPECT_EQ(items[1].text, "Cancel");
  EXPECT_EQ(items[2].type, restmpl::kCheckBoxDialogItem);
  EXPECT_EQ(items[3].type, restmpl::kRadioButtonDialogItem);
  EXPECT_EQ(items[4].type, restmpl::kStaticTextDialogItem | restmpl::kItemDisableBit);
  EXPECT_EQ(items[4].text, "Static text");
  EXPECT_EQ(items[5].type, restmpl::kEditTextDialogItem);
  EXPECT_EQ(items[6].type, restmpl::kResourceControlDialogItem);
  EXPECT_EQ(items[6].resourceID, 128);
  EXPECT_EQ(items[7].type, restmpl::kIconDialogItem);
  EXPECT_EQ(items[7].resourceID, 128);
  EXPECT_EQ(items[8].type, restmpl::kUserDialogItem);
  EXPECT_EQ(items[9].type, restmpl::kHelpDialogItem);
  EXPECT_EQ(items[9].resourceID, 128);
}

TEST(TemplatesTest, ControlAndMenu) {
  restmpl::ControlTemplate c;
  const Bytes& cntl = Res('CNTL', 128);
  ASSERT_TRUE(restmpl::ParseCNTL(cntl.data(), cntl.size(), &c));
  EXPECT_EQ(c.value, 1);
  EXPECT_EQ(c.max, 0);
  EXPECT_EQ(c.min, 128);
  EXPECT_EQ(c.procID, 400);
  EXPECT_EQ(c.title, "Mode:");

  restmpl::MenuTemplate m;
  const Bytes& menu = Res('MENU', 128);
  ASSERT_TRUE(restmpl::ParseMENU(menu.data(), menu.size(), &m));
  EXPECT_EQ(m.menuID, 128);
  EXPECT_EQ(m.enableFlags, 0xFFFFFFF7u);
  EXPECT_EQ(m.title, "Mode");
  ASSERT_EQ(m.items.size(), 4u);
  EXPECT_EQ(m.items[1].text, "Multiply");
  EXPECT_EQ(m.items[1].key, 'M');
  EXPECT_EQ(m.items[1].mark, 0x12);
  EXPECT_EQ(m.items[2].text, "-");
  EXPECT_EQ(m.items[3].style, 1);
}

TEST(TemplatesTest, IconsAndCursors) {
  restmpl::IconBits icon;
  const Bytes& ICON = Res('ICON', 128);
  ASSERT_TRUE(restmpl::ParseICON(ICON.data(), ICON.size(), &icon));
  EXPECT_EQ(icon.bits[0], 0xFF);
  EXPECT_EQ(icon.bits[4], 0x80);

  restmpl::CursorBits curs;
  const Bytes& CURS = Res('CURS', 128);
  ASSERT_TRUE(restmpl::ParseCURS(CURS.data(), CURS.size(), &curs));
  EXPECT_EQ(curs.data[1], 0x7FFE);
  EXPECT_EQ(curs.mask[0], 0xFFFF);
  EXPECT_EQ(curs.hotSpot.v, 8);

  // The colour icon: 8 x 8 pixels of 4 bits; rows alternate 0,1,0,1... and
  // 1,0,1,0...; index 0 is red and 1 blue; the mask's left half is set.
  restmpl::ColorIconTemplate ci;
  const Bytes& cicn = Res('cicn', 128);
  ASSERT_TRUE(restmpl::ParseCicn(cicn.data(), cicn.size(), &ci));
  EXPECT_EQ(ci.width, 8);
  EXPECT_EQ(ci.height, 8);
  ASSERT_EQ(ci.colors.size(), 16u);
  EXPECT_EQ(ci.colors[0].red, 0xFFFF);
  EXPECT_EQ(ci.colors[1].blue, 0xFFFF);
  EXPECT_EQ(ci.colors[5].red, 0);  // not in the table: black
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(ci.indices[size_t(y * 8 + x)], (x + y) % 2) << x << "," << y;
      EXPECT_EQ(ci.mask[size_t(y * 8 + x)], 1);  // FF in the first byte of every row
      // One-bit rows AA and 55: the pixel's bit alternates by row.
      EXPECT_EQ(ci.bw[size_t(y * 8 + x)], (x + y + 1) % 2) << x << "," << y;
    }

  // The colour cursor: yellow rows (0) and green rows (1), alternately.
  restmpl::ColorCursorTemplate cc;
  const Bytes& crsr = Res('crsr', 128);
  ASSERT_EQ(crsr.size(), 202u);
  ASSERT_TRUE(restmpl::ParseCrsr(crsr.data(), crsr.size(), &cc));
  EXPECT_EQ(cc.type, SInt16(0x8001));
  ASSERT_TRUE(cc.hasColor);
  EXPECT_EQ(cc.pixels[0].red, 0);  // row 0 is FFFF: index 1, green
  EXPECT_EQ(cc.pixels[0].green, 0x8000);
  EXPECT_EQ(cc.pixels[16].red, 0xFFFF);  // row 1 is 0000: index 0, yellow
  EXPECT_EQ(cc.bits.hotSpot.h, 8);
}

// Every resource cut short of what its fields need is refused (and where a
// reader takes optional fields, the cut before them is still accepted).
TEST(TemplatesTest, TruncatedResourcesAreRefused) {
  struct Case {
    ResType type;
    SInt16 id;
    size_t least;  // the shortest prefix that is accepted
  };
  const Case cases[] = {
      {'DLOG', 128, 34}, {'ALRT', 130, 12}, {'dlgx', 128, 6},  {'CNTL', 128, 28},
      {'ICON', 128, 128}, {'CURS', 128, 68}, {'crsr', 128, 96},
  };
  for (const Case& c : cases) {
    const Bytes& b = Res(c.type, c.id);
    for (size_t n = 0; n <= b.size(); ++n) {
      bool ok = false;
      switch (c.type) {
        case 'DLOG': { restmpl::DialogTemplate t; ok = restmpl::ParseDLOG(b.data(), n, &t); break; }
        case 'ALRT': { restmpl::AlertTemplate t; ok = restmpl::ParseALRT(b.data(), n, &t); break; }
        case 'dlgx': { restmpl::DialogExtension t; ok = restmpl::ParseDlgx(b.data(), n, &t); break; }
        case 'CNTL': { restmpl::ControlTemplate t; ok = restmpl::ParseCNTL(b.data(), n, &t); break; }
        case 'ICON': { restmpl::IconBits t; ok = restmpl::ParseICON(b.data(), n, &t); break; }
        case 'CURS': { restmpl::CursorBits t; ok = restmpl::ParseCURS(b.data(), n, &t); break; }
        case 'crsr': {
          restmpl::ColorCursorTemplate t;
          ok = restmpl::ParseCrsr(b.data(), n, &t);
          // The colour image needs the whole resource (its pixels end it).
          if (ok) {
            EXPECT_EQ(t.hasColor, n == b.size());
          }
          break;
        }
      }
      EXPECT_EQ(ok, n >= c.least) << std::string(reinterpret_cast<const char*>(&c.type), 4) << " " << n;
    }
  }
  // Item lists, menus and colour icons: every cut inside an item is refused.
  const Bytes& ditl = Res('DITL', 128);
  std::vector<restmpl::DialogItemTemplate> items;
  for (size_t n = 0; n < ditl.size(); ++n) EXPECT_FALSE(restmpl::ParseDITL(ditl.data(), n, &items)) << n;
  const Bytes& cicn = Res('cicn', 128);
  restmpl::ColorIconTemplate ci;
  for (size_t n = 0; n < cicn.size(); ++n) EXPECT_FALSE(restmpl::ParseCicn(cicn.data(), n, &ci)) << n;
  const Bytes& menu = Res('MENU', 128);
  restmpl::MenuTemplate m;
  // Cut after a whole item, a menu still reads (the end ends it); cut inside
  // one, it is refused.
  const size_t header = 15 + 4;  // fields and "Mode"
  EXPECT_TRUE(restmpl::ParseMENU(menu.data(), header, &m));
  EXPECT_TRUE(m.items.empty());
  EXPECT_FALSE(restmpl::ParseMENU(menu.data(), header + 3, &m));
  EXPECT_TRUE(restmpl::ParseMENU(menu.data(), header + 11, &m));  // "Normal" and its 4 bytes
  EXPECT_EQ(m.items.size(), 1u);
}

TEST(TemplatesTest, LyingCountsAndOffsetsAreRefused) {
  // An item list claiming 1000 items in 16 bytes.
  Bytes ditl = {0x03, 0xE7};
  ditl.resize(16, 0);
  std::vector<restmpl::DialogItemTemplate> items;
  EXPECT_FALSE(restmpl::ParseDITL(ditl.data(), ditl.size(), &items));
  // An item whose data length runs past the end.
  Bytes one = {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 200, 'a'};
  EXPECT_FALSE(restmpl::ParseDITL(one.data(), one.size(), &items));
  // A control item without its resource id.
  Bytes ctl = {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0};
  EXPECT_FALSE(restmpl::ParseDITL(ctl.data(), ctl.size(), &items));

  Bytes cicn = Res('cicn', 128);
  restmpl::ColorIconTemplate ci;
  // A colour table of 300 entries; pixel rows too short for their width; a
  // depth of 3 bits; bounds of 2000 pixels.
  Bytes bad = cicn;
  const size_t table = 82 + 16 + 16;
  bad[table + 6] = 0x01;
  bad[table + 7] = 0x2B;
  EXPECT_FALSE(restmpl::ParseCicn(bad.data(), bad.size(), &ci));
  bad = cicn;
  bad[5] = 0x02;  // pixel row bytes 2 for 8 pixels of 4 bits
  EXPECT_FALSE(restmpl::ParseCicn(bad.data(), bad.size(), &ci));
  bad = cicn;
  bad[33] = 3;  // pixel size
  EXPECT_FALSE(restmpl::ParseCicn(bad.data(), bad.size(), &ci));
  bad = cicn;
  bad[12] = 0x07;  // bounds.right = 0x07D0
  bad[13] = 0xD0;
  EXPECT_FALSE(restmpl::ParseCicn(bad.data(), bad.size(), &ci));

  // A colour cursor whose pixel map offset points past the end keeps its
  // one-bit image and has no colour.
  Bytes crsr = Res('crsr', 128);
  crsr[2] = 0x7F;
  restmpl::ColorCursorTemplate cc;
  ASSERT_TRUE(restmpl::ParseCrsr(crsr.data(), crsr.size(), &cc));
  EXPECT_FALSE(cc.hasColor);
  EXPECT_EQ(cc.bits.data[1], 0x7FFE);
}

}  // namespace
