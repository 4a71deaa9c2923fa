// Tables through the host's table module: a table box and its cells as the
// page items see them, the members of a table box, and the stacking walk
// that treats a table as one item.
#include <gtest/gtest.h>

#include "PageItemFixture.h"
#include "host/qzObj.h"
#include "hostapi/QZRecords.h"
#include "module/pageitems/CZVGPageItem.h"

namespace moduletest {
namespace {

enum : SInt32 { kBelow = 20, kCell1 = 21, kCell2 = 22, kTable = 23, kAbove = 24 };

class TablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    Document d = testdocs::Blank();
    d.AddItem(testdocs::Box(kBelow, ItemKind::Picture, RectD{10, 10, 50, 50}), 1);
    Item cell1 = testdocs::Box(kCell1, ItemKind::Text, RectD{60, 10, 80, 60});
    cell1.tablePart = kTableCell;
    cell1.table = kTable;
    Item cell2 = testdocs::Box(kCell2, ItemKind::Text, RectD{60, 60, 80, 110});
    cell2.tablePart = kTableCell;
    cell2.table = kTable;
    d.AddItem(cell1, 1);
    d.AddItem(cell2, 1);
    Item table = testdocs::Box(kTable, ItemKind::Group, RectD{});
    table.members = {kCell1, kCell2};
    table.tablePart = kTableBox;
    d.AddItem(table, 1);
    d.AddItem(testdocs::Box(kAbove, ItemKind::Picture, RectD{100, 10, 150, 50}), 1);
    d.Validate();
    live.Add(d);
    // The host has the table module; the module asks for its group as
    // set-up does.
    HostModuleStandIn module;
    module.code = kTableQZCode;
    module.firstGroupID = 900;
    module.groupCount = 1;
    module.callbackCode = 77;
    module.groupSlots = 8;
    live.host.Options().hostModules.push_back(module);
    SInt32 first = 0;
    ASSERT_EQ(0, qzsetupptr->lookuphostmodule(kTableQZCode, &first));
    ASSERT_EQ(900, first);
    ASSERT_EQ(0, qzsetupptr->requestgroup(UInt32(first), &gTableFuncHndl, nullptr, 0));
    live.host.Trace().Clear();
  }
  void TearDown() override { gTableFuncHndl = nullptr; }

  hosttest::LiveHost live;
};

TEST_F(TablesTest, KindsOfTableParts) {
  struct Case {
    SInt32 id;
    bool tableBox, tableCell;
  } cases[] = {
      {kBelow, false, false},
      {kCell1, true, true},   // a cell is a table part too
      {kTable, true, true},   // a table box that is not a user box counts as a cell
      {kAbove, false, false},
  };
  for (const Case& c : cases) {
    const CZVGPageItem item(c.id);
    EXPECT_EQ(c.tableBox, item.IsTableBox()) << c.id;
    EXPECT_EQ(c.tableCell, item.IsTableCell()) << c.id;
  }
}

TEST_F(TablesTest, TheWalkTreatsATableAsOneItem) {
  struct Case {
    SInt32 id;
    bool skip;
    SInt32 next;
  } cases[] = {
      {kBelow, true, kTable},    // the table box stands for the whole table
      {kBelow, false, kTable},   // the host's next box lists top-level items
      {kCell1, true, kAbove},    // from a cell past the table
      {kCell2, true, kAbove},
      {kTable, true, kAbove},    // the table box steps past itself
      {kTable, false, kAbove},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.next, CZVGPageItem(c.id).GetNextPageItemID(c.skip)) << c.id << " " << c.skip;
  }
  // Downwards a cell steps past every cell below it.
  EXPECT_EQ(kBelow, CZVGPageItem(kCell2).GetPreviousPageItemID(true));
  EXPECT_EQ(kBelow, CZVGPageItem(kCell1).GetPreviousPageItemID(true));
  EXPECT_EQ(kBelow, CZVGPageItem(kTable).GetPreviousPageItemID(true));
  EXPECT_FALSE(live.Calls("table.2").empty());
}

TEST_F(TablesTest, MembersOfATableBox) {
  // Kept table boxes: the table's cells as its members.
  const std::vector<SInt32> members = CZVGPageItem(kTable).GetAllBoxesFromGroup(false, true, true);
  EXPECT_EQ((std::vector<SInt32>{kCell1, kCell2}), members);
  EXPECT_EQ(1u, live.Calls("table.1").size());
}

}  // namespace
}  // namespace moduletest
