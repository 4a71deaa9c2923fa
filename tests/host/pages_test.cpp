// Pages and spreads of the current document, against the host stand-in's
// model and trace, and against services of the test's own where the
// stand-in would never answer so.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "LiveHost.h"
#include "host/QZDocuments.h"
#include "host/QZPages.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

namespace pages_test {

using namespace hostapp;
using namespace testdocs;

namespace {

enum : SInt32 {
  kOnPage = 1,
  kCharAnchored = 2,
  kPasteboard = 3,
  kMember = 4,
  kInnerA = 5,
  kInnerB = 6,
  kGroup = 10,
  kInner = 11,
  kAlone = 20,
};

Spread SpreadOf(int pages, std::initializer_list<int> sectionStarts = {}) {
  Spread s;
  for (int p = 0; p < pages; ++p) {
    Page page;
    for (int start : sectionStarts)
      if (start == p) page.sectionStart = true;
    s.pages.push_back(page);
  }
  return s;
}

// Pages of 300 x 200 points: spread 1 holds page 1, spread 2 pages 2 to 4,
// spread 3 pages 5 and 6; pages 3 and 5 start sections.  Two master spreads
// of two pages and one page come first in the host's page numbering.  Spread
// 1 holds a box on its page, a box anchored as a character of text, a box
// on the pasteboard and a group of a box and a nested group of two boxes;
// spread 3 holds one box.
Document PagesDoc() {
  Document d = Blank();
  d.masters = {SpreadOf(2), SpreadOf(1)};
  d.spreads = {SpreadOf(1), SpreadOf(3, {1}), SpreadOf(2, {0})};
  d.AddItem(Box(kOnPage, ItemKind::Picture, RectD{10, 10, 50, 50}), 1);
  Item anchored = Box(kCharAnchored, ItemKind::Picture, RectD{60, 10, 70, 20});
  anchored.anchored = 1;
  anchored.anchorFlags = kQZAnchorKind;
  d.AddItem(anchored, 1);
  d.AddItem(Box(kPasteboard, ItemKind::Picture, RectD{10, -120, 50, -20}), 1);
  d.AddItem(Box(kMember, ItemKind::Picture, RectD{100, 100, 120, 120}), 1);
  d.AddItem(Box(kInnerA, ItemKind::Picture, RectD{100, 130, 120, 150}), 1);
  d.AddItem(Box(kInnerB, ItemKind::Picture, RectD{100, 160, 120, 180}), 1);
  Item inner = Box(kInner, ItemKind::Group, RectD{});
  inner.members = {kInnerA, kInnerB};
  d.AddItem(inner, 1);
  Item group = Box(kGroup, ItemKind::Group, RectD{});
  group.members = {kMember, kInner};
  d.AddItem(group, 1);
  d.AddItem(Box(kAlone, ItemKind::Text, RectD{10, 310, 50, 350}), 3);
  d.view.currentPage = 5;
  d.view.currentSpread = 3;
  d.doubleSided = true;
  d.dirty = 0;
  d.isNew = false;
  d.Validate();
  return d;
}

class PagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(PagesDoc());
    live.host.Trace().Clear();
  }
  void ShowMasters(bool on) { live.Doc().view.showMaster = on; }

  hosttest::LiveHost live;
};

constexpr Fixed F(double v) { return Fixed(v * 65536); }

std::string PascalText(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

}  // namespace

TEST(PagesNoDocument, NeutralAnswers) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  EXPECT_EQ(qzutil::getpage(), 0);
  EXPECT_EQ(qzutil::getpage(SInt32(kOnPage)), 0);
  EXPECT_EQ(qzutil::getspread(SInt16(1)), 0);
  EXPECT_EQ(qzutil::getspread(SInt32(kOnPage)), 0);
  EXPECT_EQ(qzutil::getnumberofpages(), 0);
  EXPECT_EQ(qzutil::getnumberofspreads(), 0);
  EXPECT_EQ(qzutil::getpagesonspread(1), 0);
  EXPECT_EQ(qzutil::firstpageonspread(1), 0);
  EXPECT_EQ(qzutil::lastpageonspread(1), 0);
  EXPECT_EQ(qzutil::ispagepartofspread(1), 0);
  EXPECT_EQ(qzutil::getmaxpagesperspread(), 0);
  EXPECT_FALSE(qzutil::isdocdoublesided());
  EXPECT_FALSE(qzutil::ispageleftofspine(1));
  EXPECT_EQ(qzutil::getnextsectionstart(1), 0);
  EXPECT_EQ(qzutil::getprevsectionstart(5), 0);
  EXPECT_EQ(qzutil::itemsonspread(1, true, true), 0);
  EXPECT_FALSE(qzutil::safegotopage(1, false));
  fixedpoint size{1, 1};
  EXPECT_FALSE(qzutil::getpagesize(&size));
  EXPECT_FALSE(qzutil::get1spreadsize(1, &size));
  EXPECT_EQ(size.h, 0);
  CPoint point(3, 4);
  EXPECT_FALSE(qzutil::getpagesize(point));
  EXPECT_EQ(point.x, 3);
  EXPECT_EQ(point.y, 4);
  fixedrect r{1, 1, 1, 1};
  EXPECT_FALSE(qzutil::getpagefrect(1, &r));
  EXPECT_FALSE(qzutil::getpasteboardrect(&r));
  unsigned char name[256] = {3, 'a', 'b', 'c'};
  qzutil::getpagename(1, name);
  EXPECT_EQ(PascalText(name), "abc");
  EXPECT_EQ(qzutil::getmasterpageindex(name), -1);
  qzutil::selectallitemsonspread(1);
}

TEST_F(PagesTest, CountsFollowTheView) {
  EXPECT_EQ(qzutil::getnumberofpages(), 6);
  EXPECT_EQ(qzutil::getnumberofspreads(), 3);
  ShowMasters(true);
  EXPECT_EQ(qzutil::getnumberofpages(), 3);
  EXPECT_EQ(qzutil::getnumberofspreads(), 2);
}

TEST_F(PagesTest, SpreadOfPages) {
  const SInt16 expected[] = {0, 1, 2, 2, 2, 3, 3, 0};
  for (SInt16 page = 1; page <= 7; ++page) EXPECT_EQ(qzutil::getspread(page), expected[page]) << page;
  // The host counts the three master pages first.
  const auto lines = live.Calls("page.20");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(", 4, "), std::string::npos) << lines[0];
  // Page 0 is the current page.
  EXPECT_EQ(qzutil::getspread(SInt16(0)), 3);
  live.Doc().view.currentPage = 2;
  EXPECT_EQ(qzutil::getspread(SInt16(0)), 2);
  // In master mode pages are master pages.
  ShowMasters(true);
  EXPECT_EQ(qzutil::getspread(SInt16(2)), 1);
  EXPECT_EQ(qzutil::getspread(SInt16(3)), 2);
}

TEST_F(PagesTest, SpreadAndPageOfBoxes) {
  EXPECT_EQ(qzutil::getspread(SInt32(kAlone)), 3);
  EXPECT_EQ(qzutil::getpage(SInt32(kAlone)), 6);  // on the second page of its spread
  EXPECT_EQ(qzutil::getspread(SInt32(kOnPage)), 1);
  EXPECT_EQ(qzutil::getpage(SInt32(kOnPage)), 1);
  EXPECT_GT(qzutil::getpage(SInt32(kPasteboard)), 2000);
  // Box 0 is the current box, or without one the current page.
  live.Doc().selection = {kOnPage};
  EXPECT_EQ(qzutil::getspread(SInt32(0)), 1);
  live.Doc().selection.clear();
  EXPECT_EQ(qzutil::getspread(SInt32(0)), 3);
  EXPECT_EQ(qzutil::getpage(), 5);
}

namespace {
SInt16 gPosition4;
SInt32 gPageAnswer;
SInt32 gMasterPages;
SInt16 gAskedPage;
}  // namespace

TEST(PagesFake, PageRecordsThatAreNoPages) {
  hosttest::FakeServices s;
  s.Serve<qzslot::doc10_curdoc>([](SInt16* doc) -> SInt32 {
    *doc = 1;
    return 0;
  });
  s.Serve<qzslot::master5_pagecount>([](DocRef) -> SInt32 { return gMasterPages; });
  s.Serve<qzslot::page20_pagerecord>([](DocRef, SInt16 page, pagenumdata* r) -> SInt32 {
    gAskedPage = page;
    r->spread = 4;
    r->pages = gPosition4;
    return gPageAnswer;
  });
  struct Case {
    SInt16 position4;
    SInt32 answer;
    SInt32 masters;
    SInt16 spread;
  };
  for (const Case& c : {Case{3, 0, 2, 4}, Case{2000, 0, 2, 4}, Case{2001, 0, 2, 0}, Case{3, -50, 2, 0},
                        Case{3, 0, -1, 0}}) {
    gPosition4 = c.position4;
    gPageAnswer = c.answer;
    gMasterPages = c.masters;
    gAskedPage = 0;
    EXPECT_EQ(qzutil::getspread(SInt16(7)), c.spread) << c.position4 << " " << c.answer << " " << c.masters;
    if (c.masters >= 0) {
      EXPECT_EQ(gAskedPage, 7 + c.masters);
    }
  }
  // A page number that would leave the 16-bit range is not asked for.
  gMasterPages = 10;
  gPageAnswer = 0;
  gPosition4 = 1;
  gAskedPage = 0;
  EXPECT_EQ(qzutil::getspread(SInt16(32767)), 0);
  EXPECT_EQ(gAskedPage, 0);
}

TEST_F(PagesTest, PagesOfSpreads) {
  EXPECT_EQ(qzutil::getpagesonspread(1), 1);
  EXPECT_EQ(qzutil::getpagesonspread(2), 3);
  EXPECT_EQ(qzutil::getpagesonspread(3), 2);
  EXPECT_EQ(qzutil::getpagesonspread(4), 0);
  EXPECT_EQ(live.Calls("qzbox.4").size(), live.Calls("qzbox.2").size());

  EXPECT_EQ(qzutil::firstpageonspread(2), 2);
  EXPECT_EQ(qzutil::lastpageonspread(2), 4);
  EXPECT_EQ(qzutil::firstpageonspread(3), 5);
  EXPECT_EQ(qzutil::lastpageonspread(3), 6);
  EXPECT_EQ(qzutil::firstpageonspread(4), 0);
  EXPECT_EQ(qzutil::lastpageonspread(4), 0);

  EXPECT_EQ(qzutil::nextpageonspread(2), 3);
  EXPECT_EQ(qzutil::nextpageonspread(4), 0);
  EXPECT_EQ(qzutil::nextpageonspread(6), 0);
  EXPECT_EQ(qzutil::nextpageonspread(1), 0);
  EXPECT_EQ(qzutil::previouspageonspread(4), 3);
  EXPECT_EQ(qzutil::previouspageonspread(2), 0);
  EXPECT_EQ(qzutil::previouspageonspread(1), 0);
  EXPECT_EQ(qzutil::previouspageonspread(6), 5);

  EXPECT_EQ(qzutil::getmaxpagesperspread(), 3);
}

TEST_F(PagesTest, PagePartOfSpread) {
  EXPECT_EQ(qzutil::ispagepartofspread(1), 0);  // a spread of one page
  // Three pages on the spread, and the value at byte 4 of the page's record
  // (the stand-in keeps the spread's page count there), plus 1.
  EXPECT_EQ(qzutil::ispagepartofspread(3), 3 * 65536 + 3 + 1);
  EXPECT_EQ(qzutil::ispagepartofspread(6), 2 * 65536 + 2 + 1);
  EXPECT_EQ(qzutil::mygetcurdoc(), live.host.CurrentDocumentID());
}

TEST_F(PagesTest, DoubleSidedAndSpine) {
  EXPECT_TRUE(qzutil::isdocdoublesided());
  EXPECT_TRUE(qzutil::ispageleftofspine(2));   // first page of its spread
  EXPECT_FALSE(qzutil::ispageleftofspine(3));
  live.Doc().doubleSided = false;
  EXPECT_FALSE(qzutil::isdocdoublesided());
  EXPECT_FALSE(qzutil::ispageleftofspine(2));  // no spine
}

TEST_F(PagesTest, PageNamesInBothModes) {
  unsigned char name[256] = {0};
  qzutil::getpagename(3, name);
  EXPECT_EQ(PascalText(name), "3");
  ShowMasters(true);
  std::memset(name, 0, sizeof name);
  qzutil::getpagename(4, name);
  EXPECT_EQ(PascalText(name), "4");
  // The view is back on master pages and the document as clean as it was.
  EXPECT_TRUE(live.Doc().view.showMaster);
  EXPECT_EQ(live.Doc().dirty, 0);
  EXPECT_EQ(live.Calls("docdisplay.15").size(), 2u);
}

TEST_F(PagesTest, MasterIndexByName) {
  unsigned char name[256];
  auto Set = [&](const std::string& text) {
    name[0] = UInt8(text.size());
    std::memcpy(name + 1, text.data(), text.size());
  };
  // Master spreads are looked at from the second on, answered less 2.
  Set("B-Master B");
  EXPECT_EQ(qzutil::getmasterpageindex(name), 0);
  Set("A-Master A");
  EXPECT_EQ(qzutil::getmasterpageindex(name), -1);
  Set("B-Master");
  EXPECT_EQ(qzutil::getmasterpageindex(name), -1);
  live.Doc().masters.pop_back();
  Set("B-Master B");
  EXPECT_EQ(qzutil::getmasterpageindex(name), -1);
}

TEST_F(PagesTest, PageAndSpreadSizes) {
  fixedpoint size{};
  ASSERT_TRUE(qzutil::getpagesize(&size));
  EXPECT_EQ(size.h, F(300));
  EXPECT_EQ(size.v, F(200));
  CPoint point;
  ASSERT_TRUE(qzutil::getpagesize(point));
  EXPECT_DOUBLE_EQ(point.x, 300);
  EXPECT_DOUBLE_EQ(point.y, 200);

  // The widest spread is three pages wide; the module takes 2.5 points off.
  ASSERT_TRUE(qzutil::getspreadsize(&size));
  EXPECT_EQ(size.h, F(897.5));
  EXPECT_EQ(size.v, F(197.5));

  ASSERT_TRUE(qzutil::get1spreadsize(2, &size));
  EXPECT_EQ(size.h, F(900));
  EXPECT_EQ(size.v, F(200));
  ASSERT_TRUE(qzutil::get1spreadsize(3, &size));
  EXPECT_EQ(size.h, F(600));
  ASSERT_TRUE(qzutil::get1spreadsize(0, &size));
  EXPECT_EQ(size.h, F(897.5));

  fixedrect r{};
  ASSERT_TRUE(qzutil::getpasteboardrect(&r));
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, F(197.5));
  EXPECT_EQ(r.right, F(897.5));
}

TEST(PagesFake, SpreadOfSixHundredByEightHundredPoints) {
  hosttest::FakeServices s;
  s.Serve<qzslot::docmeasure1_spreadwidth>([](DocRef, Fixed* w) -> SInt32 {
    *w = F(600);
    return 0;
  });
  s.Serve<qzslot::docmeasure2_spreadheight>([](DocRef, Fixed* h) -> SInt32 {
    *h = F(800);
    return 0;
  });
  fixedpoint size{};
  ASSERT_TRUE(qzutil::getspreadsize(&size));
  EXPECT_EQ(size.h, F(597.5));
  EXPECT_EQ(size.v, F(797.5));
  s.Serve<qzslot::docmeasure2_spreadheight>([](DocRef, Fixed*) -> SInt32 { return -1; });
  EXPECT_FALSE(qzutil::getspreadsize(&size));
  EXPECT_EQ(size.h, F(600));  // nothing taken off a size the host did not give
}

TEST_F(PagesTest, PageRectanglesOnTheirSpreads) {
  fixedrect r{};
  ASSERT_TRUE(qzutil::getpagefrect(3, &r));
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, F(300));
  EXPECT_EQ(r.bottom, F(200));
  EXPECT_EQ(r.right, F(600));
  ASSERT_TRUE(qzutil::getpagefrect(2, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_FALSE(qzutil::getpagefrect(7, &r));
}

TEST_F(PagesTest, GoingToSpreadsAndPages) {
  EXPECT_EQ(qzutil::gotospread(2), 1);
  EXPECT_EQ(live.Doc().view.currentPage, 2);
  EXPECT_EQ(live.Doc().view.currentSpread, 2);
  // A spread without pages shows nothing and answers the number of pages.
  EXPECT_EQ(qzutil::gotospread(9), 6);
  EXPECT_EQ(live.Doc().view.currentPage, 2);

  // With redraw, the scroll bars and grow box of the document's window are
  // drawn again.
  WindowRef window = static_cast<WindowRef>(live.host.DocumentWindow(live.host.CurrentDocumentID()));
  ASSERT_NE(window, nullptr);
  RgnHandle update = NewRgn();
  GetWindowRegion(window, kWindowUpdateRgn, update);
  EXPECT_TRUE(EmptyRgn(update));
  EXPECT_TRUE(qzutil::safegotopage(6, true));
  EXPECT_EQ(live.Doc().view.currentPage, 6);
  Rect port{};
  GetWindowPortBounds(window, &port);
  GetWindowRegion(window, kWindowUpdateRgn, update);
  RgnHandle expected = NewRgn();
  RgnHandle strip = NewRgn();
  Point origin{0, 0};
  SetPortWindowPort(window);
  LocalToGlobal(&origin);  // the update region is global
  SetRectRgn(expected, SInt16(origin.h + port.right - 15), origin.v, SInt16(origin.h + port.right),
             SInt16(origin.v + port.bottom));
  SetRectRgn(strip, origin.h, SInt16(origin.v + port.bottom - 15), SInt16(origin.h + port.right),
             SInt16(origin.v + port.bottom));
  UnionRgn(expected, strip, expected);
  EXPECT_TRUE(EqualRgn(update, expected));
  DisposeRgn(strip);
  DisposeRgn(expected);
  DisposeRgn(update);
  EXPECT_FALSE(qzutil::safegotopage(9, false));
  EXPECT_EQ(live.Doc().view.currentPage, 6);

  ShowMasters(true);
  EXPECT_FALSE(qzutil::safegotopage(2, false));
  EXPECT_EQ(live.Doc().view.currentPage, 6);
  // In master mode the spread number less 2 names the master.
  live.host.Trace().Clear();
  EXPECT_EQ(qzutil::gotospread(3), 1);
  const auto lines = live.Calls("master.12");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(", 1) = 0"), std::string::npos) << lines[0];
  EXPECT_EQ(live.Doc().view.currentSpread, 1);
}

TEST_F(PagesTest, SectionStartsForwardsAndBackwards) {
  EXPECT_EQ(qzutil::getnextsectionstart(1), 3);
  EXPECT_EQ(qzutil::getnextsectionstart(2), 3);
  EXPECT_EQ(qzutil::getnextsectionstart(3), 5);
  EXPECT_EQ(qzutil::getnextsectionstart(5), 0);
  EXPECT_EQ(qzutil::getprevsectionstart(6), 5);
  EXPECT_EQ(qzutil::getprevsectionstart(5), 3);
  EXPECT_EQ(qzutil::getprevsectionstart(4), 3);
  EXPECT_EQ(qzutil::getprevsectionstart(3), 1);  // none earlier
  EXPECT_EQ(qzutil::getprevsectionstart(1), 0);
  // No page lies below page 0 or a negative one: none is found there
  // either, and the answer is the first page, as for page 3.
  EXPECT_EQ(qzutil::getprevsectionstart(0), 1);
  EXPECT_EQ(qzutil::getprevsectionstart(-4), 1);
  // Every spread box read is released.
  EXPECT_EQ(live.Calls("qzbox.4").size(), live.Calls("qzbox.2").size());
}

namespace {
// A spread box whose page entries claim more pages than its data hold.
SInt16 gClaimed;
Size gHeld;
}  // namespace

TEST(PagesFake, SpreadBoxEntriesAreReadOnlyAsFarAsTheyReach) {
  hosttest::FakeServices s;
  s.Serve<qzslot::doc10_curdoc>([](SInt16* doc) -> SInt32 {
    *doc = 1;
    return 0;
  });
  s.Serve<qzslot::page9_pagecount>([](DocRef, SInt16* n) -> SInt32 {
    *n = 4;
    return 0;
  });
  s.Serve<qzslot::page20_pagerecord>([](DocRef, SInt16, pagenumdata* r) -> SInt32 {
    r->spread = 1;
    return 0;
  });
  s.Serve<qzslot::page6_spreadbox>([](DocRef, SInt16, SInt32* box) -> SInt32 {
    *box = 77;
    return 0;
  });
  s.Serve<qzslot::qzbox4_read>([](BOX* r, SInt32, SInt32) -> SInt32 {
    r->info = NewHandleClear(gHeld);
    std::memcpy(*r->info, &gClaimed, sizeof gClaimed);
    // Page 2 of the entries starts a section, when the entry is there.
    if (gHeld > 238) (*r->info)[238] = 1;
    return 1;
  });
  s.Serve<qzslot::qzbox2_dispose>([](BOX* r, SInt16) -> SInt32 {
    DisposeHandle(r->info);
    r->info = nullptr;
    return 0;
  });
  gClaimed = 4;
  gHeld = 2 + 4 * 100;
  EXPECT_EQ(qzutil::getpagesonspread(1), 4);
  EXPECT_EQ(qzutil::getnextsectionstart(1), 3);
  gHeld = 2 + 100;  // the entries of pages 2 and 3 are missing
  EXPECT_EQ(qzutil::getnextsectionstart(1), 0);
  gClaimed = -3;
  EXPECT_EQ(qzutil::getpagesonspread(1), 0);
  EXPECT_EQ(qzutil::getnextsectionstart(1), 0);
}

TEST_F(PagesTest, ItemsOnSpread) {
  // Top-level items on the pages, not anchored as characters: the box on
  // the page and the group.
  EXPECT_EQ(qzutil::itemsonspread(1, false, false), 2);
  EXPECT_EQ(qzutil::itemsonspread(1, false, true), 3);
  // Everything, group members too.
  EXPECT_EQ(qzutil::itemsonspread(1, true, true), 8);
  EXPECT_EQ(qzutil::itemsonspread(1, true, false), 7);
  EXPECT_EQ(qzutil::itemsonspread(3, false, false), 1);
  EXPECT_EQ(qzutil::itemsonspread(2, true, true), 0);
  EXPECT_EQ(qzutil::itemsonspread(0, true, true), 0);
}

TEST_F(PagesTest, SelectAllItemsOfASpread) {
  qzutil::selectallitemsonspread(1);
  // Groups come as their outermost group, in ascending order of ids.
  EXPECT_EQ(live.Doc().selection, (std::vector<SInt32>{kOnPage, kCharAnchored, kPasteboard, kGroup}));
  const auto begin = live.Calls("group.5");
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_NE(begin[0].find("group.5(" + std::to_string(0x3FFE0001) + ")"), std::string::npos) << begin[0];
  const auto adds = live.Calls("group.16");
  ASSERT_EQ(adds.size(), 4u);
  EXPECT_NE(adds[3].find(", 1) = 0"), std::string::npos) << adds[3];
  EXPECT_NE(adds[0].find(", 0) = 0"), std::string::npos) << adds[0];

  // One item: it alone is selected.
  qzutil::selectallitemsonspread(3);
  EXPECT_EQ(live.Doc().selection, (std::vector<SInt32>{kAlone}));
  // A spread without items selects nothing.
  qzutil::selectallitemsonspread(2);
  EXPECT_TRUE(live.Doc().selection.empty());
  live.Doc().selection = {kAlone};
  qzutil::selectallitemsonspread(0);
  EXPECT_EQ(live.Doc().selection, (std::vector<SInt32>{kAlone}));
}

}  // namespace pages_test
