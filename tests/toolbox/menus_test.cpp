// The Menu Manager stand-in: metacharacters of appended and inserted items,
// item texts set as given, the menu list, the Help menu, and the alert
// parameters and answers.

#include <gtest/gtest.h>

#include <string>

#include "toolbox/Menus.h"
#include "toolbox/testing.h"

namespace {

// A length-prefixed copy of text.
struct P {
  // The text may hold at most 255 bytes, because the length must fit in one byte and the array has
  // 256. No terminator is written.
  explicit P(const std::string& text) {
    bytes[0] = UInt8(text.size());
    text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
  }
  // This lets a temporary be passed straight to a menu call; the pointer is good until the end of
  // that full expression.
  operator const unsigned char*() const { return bytes; }
  unsigned char bytes[256];
};

// An item that does not exist reads as an empty string.
std::string ItemText(MenuRef menu, MenuItemIndex item) {
  Str255 text;
  GetMenuItemText(menu, item, text);
  return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

class Menus : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetAlertKnobs();
    // Emptying the menu list first keeps menus from an earlier test from being found by id.
    ClearMenuBar();
    menu = NewMenu(300, P("Test"));
    ASSERT_NE(menu, nullptr);
  }
  void TearDown() override {
    DisposeMenu(menu);
    ClearMenuBar();
    tbtest::ResetAlertKnobs();
  }
  MenuRef menu = nullptr;
};

TEST_F(Menus, AppendReadsEveryMetacharacter) {
  // A slash sets the command key, an opening parenthesis disables, each < adds a style, ! sets the
  // mark and ^ the icon. These characters and their arguments are taken out of the item's text.
  AppendMenu(menu, P("Open/O;(Gone;Bold<B<I;Marked!*;Icon^3\rLast"));
  ASSERT_EQ(CountMenuItems(menu), 6);
  EXPECT_EQ(ItemText(menu, 1), "Open");
  SInt16 cmd = 0;
  GetItemCmd(menu, 1, &cmd);
  EXPECT_EQ(cmd, 'O');
  EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
  EXPECT_EQ(ItemText(menu, 2), "Gone");
  EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
  EXPECT_EQ(ItemText(menu, 3), "Bold");
  UInt8 style = 0;
  GetItemStyle(menu, 3, &style);
  EXPECT_EQ(style, 1 | 2);  // bold and italic
  EXPECT_EQ(ItemText(menu, 4), "Marked");
  SInt16 mark = 0;
  GetItemMark(menu, 4, &mark);
  EXPECT_EQ(mark, '*');
  EXPECT_EQ(ItemText(menu, 5), "Icon");
  SInt16 icon = 0;
  GetItemIcon(menu, 5, &icon);
  EXPECT_EQ(icon, 3);
  EXPECT_EQ(ItemText(menu, 6), "Last");  // Return separates items too
}

TEST_F(Menus, DashesAreDisabledSeparatorsAndEmptyItemsAreSkipped) {
  // The gap after One and the one after the last semicolon add nothing, so the items are One, two
  // separators and Two.
  AppendMenu(menu, P("One;;-;(-;Two;"));
  ASSERT_EQ(CountMenuItems(menu), 4);
  EXPECT_TRUE(IsMenuItemSeparator(menu, 2));
  EXPECT_FALSE(IsMenuItemEnabled(menu, 2));
  EXPECT_TRUE(IsMenuItemSeparator(menu, 3));
  EXPECT_FALSE(IsMenuItemSeparator(menu, 1));
  EXPECT_EQ(ItemText(menu, 4), "Two");
  AppendMenu(menu, P(""));
  EXPECT_EQ(CountMenuItems(menu), 4);
}

TEST_F(Menus, SetItemTextShowsTheTextAsGiven) {
  AppendMenu(menu, P("Placeholder"));
  // Characters that AppendMenu would interpret are kept here: the text stays one enabled item.
  SetMenuItemText(menu, 1, P("Save (as copy); then/close!"));
  EXPECT_EQ(CountMenuItems(menu), 1);
  EXPECT_EQ(ItemText(menu, 1), "Save (as copy); then/close!");
  EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
  // Items that do not exist are left alone.
  SetMenuItemText(menu, 2, P("nothing"));
  EXPECT_EQ(CountMenuItems(menu), 1);
  EXPECT_EQ(ItemText(menu, 2), "");
}

TEST_F(Menus, InsertGoesAfterTheItemAndClampsToTheEnds) {
  AppendMenu(menu, P("A;B"));
  // Inserting two items after item 1 keeps their order, giving A, X, Y, B. Index 0 then puts Top
  // first, and 99 is taken as the end.
  InsertMenuItem(menu, P("X;Y"), 1);
  InsertMenuItem(menu, P("Top"), 0);
  InsertMenuItem(menu, P("End"), 99);
  ASSERT_EQ(CountMenuItems(menu), 6);
  const char* expected[] = {"Top", "A", "X", "Y", "B", "End"};
  for (MenuItemIndex i = 1; i <= 6; ++i) EXPECT_EQ(ItemText(menu, i), expected[i - 1]) << i;
  DeleteMenuItem(menu, 1);
  EXPECT_EQ(ItemText(menu, 1), "A");
  EXPECT_EQ(CountMenuItems(menu), 5);
}

TEST_F(Menus, MenusAreFoundByIdOnceInserted) {
  EXPECT_EQ(GetMenuHandle(300), nullptr);
  InsertMenu(menu, 0);
  EXPECT_EQ(GetMenuHandle(300), menu);
  EXPECT_EQ(GetMenuID(menu), 300);
  Str255 title;
  GetMenuTitle(menu, title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Test");
  // A second menu of the same id is not inserted over the first.
  MenuRef twin = NewMenu(300, P("Twin"));
  // The first menu keeps the id, and the twin still has to be disposed of by the test.
  InsertMenu(twin, 0);
  EXPECT_EQ(GetMenuHandle(300), menu);
  DisposeMenu(twin);
  // This takes the menu off the list without disposing of it, which TearDown does later.
  DeleteMenu(300);
  EXPECT_EQ(GetMenuHandle(300), nullptr);
}

TEST_F(Menus, TheHelpMenuIsMadeOnceAndListed) {
  MenuRef help = nullptr;
  MenuItemIndex first = 0;
  ASSERT_EQ(HMGetHelpMenu(&help, &first), 0);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(GetMenuID(help), kHMHelpMenuID);
  // The index is where the caller's first item will go: 1 in an empty menu, and 2 after one item
  // is appended.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(GetMenuHandle(kHMHelpMenuID), help);
  AppendMenu(help, P("About Effects"));
  MenuRef again = nullptr;
  ASSERT_EQ(HMGetHelpMenu(&again, &first), 0);
  EXPECT_EQ(again, help);
  EXPECT_EQ(first, 2);
}

TEST_F(Menus, ParamTextKeepsFourTextsAndNullKeepsTheOldOne) {
  ParamText(P("zero"), P("one"), P(""), P("three"));
  // A null argument keeps the earlier text, whereas the empty string passed above is stored as a
  // text of its own.
  ParamText(nullptr, P("ONE"), nullptr, nullptr);
  const char* expected[] = {"zero", "ONE", "", "three"};
  for (SInt16 i = 0; i < 4; ++i) {
    Str255 text;
    GetParamText(i, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), expected[i]) << i;
  }
  // The length starts at 9 so that the zero shows the call wrote it. Index 4 is just past the four
  // texts.
  Str255 text = {9};
  GetParamText(4, text);
  EXPECT_EQ(text[0], 0);
}

TEST_F(Menus, AlertAnswersComeInOrderThenTheFirstButton) {
  tbtest::QueueAlertAnswer(2);
  tbtest::QueueAlertAnswer(3);
  EXPECT_EQ(tbtest::NextAlertAnswer(), 2);
  EXPECT_EQ(tbtest::NextAlertAnswer(), 3);
  // With the queue used up, the answer falls back to button 1.
  EXPECT_EQ(tbtest::NextAlertAnswer(), 1);
}

}  // namespace
