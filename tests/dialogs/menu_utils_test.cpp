// Menu helpers over Menu Manager menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogFixture.h"
#include "dialogs/MenuUtils.h"
#include "dialogs/ResourceFileUtils.h"
#include "toolbox/testing.h"

namespace menu_utils_test {

namespace {

using dlgtest::PStr;
using dlgtest::Text;

// Runs the menu helpers on one Menu Manager menu, made anew for each test, and reads the outcome
// back through Items and Mark. Item numbers start at 1, and 0 stands for no item. Add itself goes
// through SafeAppendMenu, so the other tests rely on texts being appended literally. Submenus go
// into the shared menu list, which TearDown clears.
class MenuUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    menu = NewMenu(500, PStr("Test"));
  }
  void TearDown() override {
    DisposeMenu(menu);
    ClearMenuBar();
    tbtest::Reset();
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    Str255 text;
    for (UInt16 i = 1; i <= CountMenuItems(menu); ++i) {
      GetMenuItemText(menu, i, text);
      out.push_back(Text(text));
    }
    return out;
  }
  void Add(std::initializer_list<const char*> texts) {
    for (const char* t : texts) SafeAppendMenu(menu, PStr(t));
  }
  // Read as 16 bits so that a submenu id such as 200 stays positive.
  SInt16 Mark(short item) const {
    SInt16 m = 0;
    GetItemMark(menu, item, &m);
    return m;
  }
  MenuRef menu = nullptr;
};

TEST_F(MenuUtilsTest, TextsAreTakenLiterally) {
  // AppendMenu would take the semicolon as an item separator, the parenthesis as disabling and the
  // slash as a command key.
  SafeAppendMenu(menu, PStr("a;b(c/d"));
  EXPECT_EQ(Items(), (std::vector<std::string>{"a;b(c/d"}));
  // The number is the place the new item gets, not the item it follows as in InsertMenuItem.
  SafeInsertMenuItem(menu, PStr("first;"), 1);
  EXPECT_EQ(Items(), (std::vector<std::string>{"first;", "a;b(c/d"}));
  // Answers the number of the item already there, or 0 when it had to append one, which is why the
  // count is now 3.
  EXPECT_EQ(SafeAppendMenuOnce(menu, PStr("first;")), 1);
  EXPECT_EQ(SafeAppendMenuOnce(menu, PStr("FIRST;")), 0);  // case counts
  EXPECT_EQ(CountMenuItems(menu), 3);
  EXPECT_EQ(GetMItemFromName(menu, PStr("FIRST;"), 1), 3);
  // The search starts at the given item, so "first;" at 1 is not found from 2 on.
  EXPECT_EQ(GetMItemFromName(menu, PStr("first;"), 2), 0);
}

TEST_F(MenuUtilsTest, AlphabeticalInsertion) {
  Add({"A", "C"});
  short where = 0;
  // False means the text was new and has been inserted; the position is set either way. B goes in
  // at 2, D at the end as 4, and C is then found at 3 because B pushed it down.
  EXPECT_FALSE(AlphaAppendMenuOnce(menu, PStr("B"), &where));
  EXPECT_EQ(where, 2);
  EXPECT_FALSE(AlphaAppendMenuOnce(menu, PStr("D"), &where));
  EXPECT_EQ(where, 4);
  EXPECT_TRUE(AlphaAppendMenuOnce(menu, PStr("C"), &where));
  EXPECT_EQ(where, 3);
  EXPECT_EQ(Items(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(MenuUtilsTest, ChecksAndMarks) {
  Add({"One", "two", "TWO", "Sub"});
  SetMenuItemHier(menu, 4, 200);
  // An item with a submenu keeps the submenu's id in its mark, so clearing that mark would cut the
  // link.
  SetItemMark(menu, 4, 200);
  // Case is ignored here, so "Two" checks both "two" and "TWO".
  EXPECT_TRUE(CheckMItemOnly(menu, PStr("Two")));
  EXPECT_EQ(Mark(1), 0);
  EXPECT_EQ(Mark(2), kCheckMark);
  EXPECT_EQ(Mark(3), kCheckMark);
  EXPECT_EQ(Mark(4), 200);  // the submenu's id stays
  EXPECT_EQ(GetCheckedMItem(menu, 1), 2);
  EXPECT_EQ(GetCheckedMItem(menu, 3), 3);
  // The cast picks the overload taking a number; no item is 0, so the check marks all go.
  CheckMItemOnly(menu, short(0));
  EXPECT_EQ(GetCheckedMItem(menu, 1), 0);
  EXPECT_EQ(Mark(4), 200);
  EXPECT_FALSE(CheckMItemOnly(menu, PStr("none")));
  CheckMItemOnlyMark(menu, 1, '*');
  EXPECT_EQ(Mark(1), '*');
  CheckMItemMark(menu, 2, '+');
  EXPECT_EQ(Mark(2), '+');
  UncheckAllMItems(menu);
  EXPECT_EQ(Mark(1), 0);
  EXPECT_EQ(Mark(2), 0);
  EXPECT_EQ(Mark(4), 200);
  EnableMItem(menu, 1, false);
  EXPECT_FALSE(IsMenuItemEnabled(menu, 1));
  EnableMItem(menu, 1, true);
  EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
  EXPECT_EQ(MakeMenuCommand(500, 3), (500 << 16) | 3);
  // The menu id fills the high 16 bits: -1 gives 0xFFFF and must not spill into the item number.
  EXPECT_EQ(UInt32(MakeMenuCommand(-1, 2)), 0xFFFF0002u);
}

TEST_F(MenuUtilsTest, SubmenusPurgeCopyAndSort) {
  Add({"pear", "Apple", "fig"});
  MenuRef sub = NewMenu(200, PStr("Sub"));
  // Inserting at -1 puts the menu among the submenus, where GetMenuHandle finds it without a title
  // in the bar.
  InsertMenu(sub, -1);
  SafeAppendMenu(menu, PStr("More"));
  SetMenuItemHier(menu, 4, 200);
  // Answers the item whose submenu was removed; the item itself remains.
  EXPECT_EQ(DisposeHierMenu(menu), 4);
  EXPECT_EQ(GetMenuHandle(200), nullptr);
  // Nothing goes, as 9 is past the four items.
  PurgeMItems(menu, 9);
  EXPECT_EQ(CountMenuItems(menu), 4);
  PurgeMItems(menu, 4);
  EXPECT_EQ(CountMenuItems(menu), 3);
  MenuRef copy = NewMenu(501, PStr("Copy"));
  // An item already in the target shows that CopyMenu replaces the contents: three items
  // afterwards, not four.
  SafeAppendMenu(copy, PStr("old"));
  CheckMenuItem(menu, 1, true);
  CopyMenu(copy, menu);
  Str255 text;
  GetMenuItemText(copy, 1, text);
  EXPECT_EQ(Text(text), "pear");
  EXPECT_EQ(CountMenuItems(copy), 3);
  SInt16 mark = 0;
  GetItemMark(copy, 1, &mark);
  EXPECT_EQ(mark, 0);  // marks are not copied
  MenuRef empty = NewMenu(502, PStr("Empty"));
  CopyMenu(copy, empty);
  EXPECT_EQ(CountMenuItems(copy), 0);
  EXPECT_EQ(SortMenu(menu), noErr);
  // The system's sorting order: letters without regard to case.
  EXPECT_EQ(Items(), (std::vector<std::string>{"Apple", "fig", "pear"}));
  EXPECT_EQ(SortMenu(empty), noErr);
  DisposeMenu(copy);
  DisposeMenu(empty);
}

}  // namespace

}  // namespace menu_utils_test
