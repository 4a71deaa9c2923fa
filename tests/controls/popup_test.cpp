// Pop-up menus: item operations on a loaded menu, the picture pop-up's
// drop-down, fly-out and editable-list placements with scripted choices,
// the titled pop-up on the system's control, colour swatch icons and
// colour menus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/ControlsHost.h"
#include "foundation/CException.h"
#include "toolbox/Icons.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "common/OutsideTools.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"
#include "toolbox/testing_events.h"

namespace {

using ctltest::Recorder;

// Fixture for the pop-up tests: it opens a modal dialog and keeps its screen origin, so the tests
// can give points in window coordinates. A fatal failure in SetUp makes gtest skip the test body,
// so the bodies use mDialog without checking it.
class PopUpTest : public ctltest::ResourceTest {
protected:
  void SetUp() override {
    ResourceTest::SetUp();
    mBoss = Open<ctltest::ModalBoss>();
    mDialog = mBoss->GetDialogRef();
    ASSERT_NE(mDialog, nullptr);
    Rect content{};
    ASSERT_EQ(GetWindowBounds(mBoss->GetWindowRef(), kWindowContentRgn, &content), noErr);
    // Read once per test. Press and the expected menu positions both add this origin, so a test
    // that moved the window would have to read it again.
    mOrigin = content;
  }
  std::vector<std::string> Texts(CPopUpObj& p) {
    std::vector<std::string> out;
    // Menu items are numbered from 1, so the loop runs up to and including CountItems; an empty
    // menu gives an empty vector.
    for (SInt32 i = 1; i <= p.CountItems(); ++i) out.push_back(p.GetItemText(i));
    return out;
  }
  std::vector<SInt32> Checked(CPopUpObj& p) {
    std::vector<SInt32> out;
    for (SInt32 i = 1; i <= p.CountItems(); ++i)
      if (p.IsItemChecked(i)) out.push_back(i);
    return out;
  }
  // A click at the window-local point.
  void Press(CDialogItemRef* item, SInt16 h, SInt16 v, bool* answer = nullptr) {
    CTrackerRef t;
    // The tracker gets screen coordinates, so the window's origin is added here. The sum of two
    // SInt16 values is an int, hence the casts.
    Mouse(t, mouseDown, SInt16(mOrigin.left + h), SInt16(mOrigin.top + v));
    // Track runs whether or not the caller wants the answer. A menu opened by the press has closed
    // again when this returns, so scripted choices must be queued before Press is called.
    const bool a = item->Track(t);
    if (answer) *answer = a;
  }
  CDialogBoss* mBoss = nullptr;
  CDialogRef* mDialog = nullptr;
  Rect mOrigin{};
};

TEST_F(PopUpTest, InsertingClampsThePositionAndAppendingShowsTextAsGiven) {
  CPopUpMenu menu(21100, true);
  ASSERT_EQ(menu.CountItems(), 3);
  // Position 10 in a menu of three is clamped to the end, giving item 4. Positions 0 and 1 below
  // both mean the top: Zero goes before Red, then One goes before Zero.
  menu.InsertItem("Ten", 10);
  EXPECT_EQ(menu.FindItem("Ten", 1), 4);
  menu.InsertItem("Zero", 0);
  menu.InsertItem("One", 1);
  EXPECT_EQ(Texts(menu), (std::vector<std::string>{"One", "Zero", "Red", "Green", "Blue", "Ten"}));
  // In the Menu Manager's own item syntax ';' splits items, '(' disables, '/' sets a key and '^'
  // an icon. One new item, enabled and with the full text, shows that none of these was
  // interpreted.
  menu.AppendItem("a;b(c/d^1");
  EXPECT_EQ(menu.CountItems(), 7);
  EXPECT_EQ(menu.GetItemText(7), "a;b(c/d^1");
  EXPECT_TRUE(menu.IsItemEnabled(7));
  menu.AppendSeparatorItem();
  EXPECT_FALSE(menu.IsItemEnabled(8));
  // The separator takes position 2 and moves the rest down: One, separator, Zero, Red and so on.
  // That is why Red is found at 4 further down, and why a search for it starting at 5 finds
  // nothing.
  menu.InsertSeparatorItem(2);
  EXPECT_FALSE(menu.IsItemEnabled(2));
  EXPECT_TRUE(IsMenuItemSeparator(menu.GetMenuRef(), 2));
  // Past the end: appended, and that one is disabled.
  menu.InsertSeparatorItem(40);
  EXPECT_EQ(menu.CountItems(), 10);
  EXPECT_TRUE(IsMenuItemSeparator(menu.GetMenuRef(), 10));
  EXPECT_FALSE(menu.IsItemEnabled(10));
  menu.RemoveItem(10);
  // Finding is exact and starts where asked.
  EXPECT_EQ(menu.FindItem("red", 1), 0);
  EXPECT_EQ(menu.FindItem("Red", 5), 0);
  EXPECT_EQ(menu.FindItem("Red", 1), 4);
  menu.RemoveItem(std::string("Red"));
  EXPECT_EQ(menu.FindItem("Red", 1), 0);
  // A text that is not in the menu is no error: removing it must not throw, and the two questions
  // about it answer false.
  menu.RemoveItem(std::string("absent"));
  EXPECT_FALSE(menu.IsItemChecked(std::string("absent")));
  EXPECT_FALSE(menu.IsItemEnabled(std::string("absent")));
  menu.RemoveAllItems();
  EXPECT_EQ(menu.CountItems(), 0);
  // Emptying removes the items but keeps the menu itself, so its ID can still be read.
  EXPECT_EQ(menu.GetMenuID(), 21100);
}

TEST_F(PopUpTest, UnCheckAllLeavesAnItemWithASubmenu) {
  CPopUpMenu menu(21300, true);
  menu.CheckItem(1, true);
  // Only item 1 was checked here, yet item 2 counts as checked too. The Menu Manager keeps a
  // submenu's ID in the item's mark field, so any mark reads as a check; clearing it would cut the
  // submenu off, so UnCheckAll has to pass over such an item.
  ASSERT_EQ(Checked(menu), (std::vector<SInt32>{1, 2}));
  menu.UnCheckAll();
  EXPECT_EQ(Checked(menu), (std::vector<SInt32>{2}));
}

TEST_F(PopUpTest, AMissingMenuThrows) {
  try {
    CPopUpMenu menu(29999, true);
    // Reached only if the constructor returns instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Missing menu in CPopUpMenu::CPopUpMenu.");
  }
  // The cast selects the constructor that takes a menu rather than a resource ID. A null menu is
  // refused even when it would not be owned.
  EXPECT_THROW(CPopUpMenu(static_cast<MenuRef>(nullptr), false), CException);
}

TEST_F(PopUpTest, ACheckedPicturePopUpHasOneCheckedItem) {
  auto* popUp = new CPicturePopUp(mDialog, CRect(20, 20, 40, 40), kPopUpDropDownArrow, 21100, true);
  mDialog->SetItem(popUp, 5);
  popUp->CheckItem(1, true);
  // Checking item 3 takes the mark from item 1, and the value follows the mark.
  popUp->CheckItem(3, true);
  EXPECT_EQ(Checked(*popUp), (std::vector<SInt32>{3}));
  EXPECT_EQ(popUp->GetValue(), 3);
  // The same link the other way round: setting the value moves the single mark from 3 to 2.
  popUp->SetValue(2);
  EXPECT_EQ(Checked(*popUp), (std::vector<SInt32>{2}));
  EXPECT_EQ(popUp->GetValue(), 2);
  EXPECT_EQ(popUp->GetArrowKind(), kPopUpDropDownArrow);
  EXPECT_EQ(popUp->GetArrowWidth(), 5);
}

TEST_F(PopUpTest, ADropDownChoiceIsBroadcastAndADismissalIsNot) {
  // CRect takes top, left, bottom, right, while Press takes h before v. The button covers h 30 to
  // 50 and v 20 to 40, so the press at (35, 25) is inside it.
  auto* popUp = new CPicturePopUp(mDialog, CRect(20, 30, 40, 50), kPopUpDropDownArrow, 21100, true);
  mDialog->SetItem(popUp, 5);
  popUp->SetValue(1);
  Recorder log;
  popUp->AddListener(&log);
  tbtest::AnswerNextPopUp(2);
  bool handled = false;
  Press(popUp, 35, 25, &handled);
  EXPECT_TRUE(handled);
  ASSERT_EQ(log.messages, std::vector<SInt32>{1000});
  // Compared through the item base class, because an object with several bases can have a
  // different address for each of them.
  EXPECT_EQ(log.parameters[0], static_cast<CDialogItemRef*>(popUp));
  EXPECT_EQ(popUp->GetValue(), 2);
  EXPECT_EQ(Checked(*popUp), std::vector<SInt32>{2});
  // It dropped below the button, at (left + 1, bottom), item 1 under the
  // mouse.
  const auto& shown = tbtest::PopUpsShown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().menuID, 21100);
  EXPECT_EQ(shown.back().left, mOrigin.left + 31);
  EXPECT_EQ(shown.back().top, mOrigin.top + 40);
  EXPECT_EQ(shown.back().popUpItem, 1);
  // Dismissed: no choice, no message, the value stays.
  tbtest::AnswerNextPopUp(0);
  Press(popUp, 35, 25, &handled);
  // A press on the button counts as handled even when the menu is dismissed; only the message
  // depends on a choice. The titled pop-up further down answers false in this case.
  EXPECT_TRUE(handled);
  EXPECT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(popUp->GetValue(), 2);
  // Outside the button, or not a press: not handled.
  Press(popUp, 100, 100, &handled);
  EXPECT_FALSE(handled);
  CTrackerRef t;
  Mouse(t, mouseUp, SInt16(mOrigin.left + 35), SInt16(mOrigin.top + 25));
  EXPECT_FALSE(popUp->Track(t));
  // The menu is only in the menu list while it is open.
  EXPECT_EQ(GetMenuHandle(21100), nullptr);
}

TEST_F(PopUpTest, AFlyOutOpensToTheRightWithNoItemUnderTheMouse) {
  auto* flyOut = new CFlyOutPopUp(mDialog, 21100);
  mDialog->SetItem(flyOut, 6);
  // Until it is given a place, the fly-out has a 20 by 20 rectangle at negative coordinates, where
  // no press in the window's content reaches it.
  EXPECT_EQ(flyOut->GetBounds(), CRect(-200, -200, -180, -180));
  flyOut->SetBoundsRect(CRect(10, 250, 30, 270));
  Recorder log;
  flyOut->AddListener(&log);
  tbtest::AnswerNextPopUp(3);
  Press(flyOut, 260, 20);
  EXPECT_EQ(log.messages, std::vector<SInt32>{1000});
  const auto& last = tbtest::PopUpsShown().back();
  // The menu opens at the button's right edge, h = 270, and one pixel below its top, v = 10 + 1.
  EXPECT_EQ(last.left, mOrigin.left + 270);
  EXPECT_EQ(last.top, mOrigin.top + 11);
  EXPECT_EQ(last.popUpItem, 1);  // none asked: the first
  // Choosing the same item again is still reported.
  tbtest::AnswerNextPopUp(3);
  Press(flyOut, 260, 20);
  EXPECT_EQ(log.messages.size(), 2u);
}

TEST_F(PopUpTest, AnEditableListArrowReportsOnlyAChange) {
  auto* arrow = new CPicturePopUp(mDialog, CRect(20, 100, 40, 115), kPopUpEditableListArrow, 21100, true);
  mDialog->SetItem(arrow, 7);
  arrow->SetValue(2);
  Recorder log;
  arrow->AddListener(&log);
  // Answers with item 2, which is already the value, so no message may follow. The later answer 1
  // differs from the value and gives exactly one.
  tbtest::AnswerNextPopUp(2);
  Press(arrow, 105, 30);
  EXPECT_TRUE(log.messages.empty());
  auto last = tbtest::PopUpsShown().back();
  // This arrow opens its menu over itself: one pixel in from its left edge, 100 + 1, at its own
  // top, 20, and with the current item 2 asked for under the mouse.
  EXPECT_EQ(last.left, mOrigin.left + 101);
  EXPECT_EQ(last.top, mOrigin.top + 20);
  EXPECT_EQ(last.popUpItem, 2);
  tbtest::AnswerNextPopUp(1);
  Press(arrow, 105, 30);
  EXPECT_EQ(log.messages, std::vector<SInt32>{1000});
  // A value past the items puts no item under the mouse.
  arrow->RemoveItem(3);
  arrow->RemoveItem(2);
  // The qualified call goes straight to the base class version, past any override in the picture
  // pop-up. One item is left, unchecked, so the value 5 set next matches neither a mark nor an
  // item.
  arrow->CPopUpObj::CheckItem(1, false);
  arrow->SetValue(5);
  tbtest::AnswerNextPopUp(0);
  Press(arrow, 105, 30);
  // With no item asked for, the record shows 1, as for the fly-out.
  EXPECT_EQ(tbtest::PopUpsShown().back().popUpItem, 1);
}

TEST_F(PopUpTest, ATitledPopUpTakesItsChoiceFromTheControl) {
  auto* popUp = new CListPopUp(mDialog, CRect(60, 20, 80, 200), 21100, 404);
  mDialog->SetItem(popUp, 8);
  ControlRef control = popUp->GetControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(GetControlProcID(control), 1008);  // an add-resource variant is made plain
  EXPECT_EQ(GetControlMaximum(control), 3);
  EXPECT_EQ(popUp->GetMenuID(), 21100);
  // The control's maximum has to follow the item count, or the control could not take the value of
  // a new item: 3 becomes 4 here, 5 with the separator, and 4 again once that is removed.
  popUp->AppendItem("Cyan");
  EXPECT_EQ(GetControlMaximum(control), 4);
  popUp->InsertSeparatorItem(2);
  EXPECT_EQ(GetControlMaximum(control), 5);
  popUp->RemoveItem(2);
  EXPECT_EQ(GetControlMaximum(control), 4);
  popUp->SetValue(3);
  EXPECT_EQ(GetControlValue(control), 3);
  popUp->CheckItem(3, false);  // unchecking leaves the value
  EXPECT_EQ(GetControlValue(control), 3);
  Recorder log;
  popUp->AddListener(&log);
  // After the separator has come and gone, the items are Red, Green, Blue and Cyan, so answer 4
  // picks the appended one.
  tbtest::AnswerNextPopUp(4);
  bool handled = false;
  Press(popUp, 50, 70, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(log.messages, std::vector<SInt32>{1000});
  EXPECT_EQ(popUp->GetValue(), 4);
  tbtest::AnswerNextPopUp(0);
  Press(popUp, 50, 70, &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(popUp->GetValue(), 4);
  EXPECT_EQ(CListPopUp::ControlProcID(410), 410);
  EXPECT_EQ(CListPopUp::ControlProcID(1018), 1018);
  // 403 is turned into 1008, as 404 was for the control above, while 410 and 1018 come back
  // unchanged.
  EXPECT_EQ(CListPopUp::ControlProcID(403), 1008);
}

// Reads the 2-bit pixel at column x of a row.
int Pixel(const UInt8* row, int x) { return (row[x / 4] >> (6 - 2 * (x % 4))) & 3; }

TEST_F(PopUpTest, ATinySwatchIsThreeByThree) {
  CPopUpMenu menu(21100, true);
  // Asks for 2 by 2 without margins. The swatch grows to 3 by 3, the smallest size at which a
  // one-pixel frame still has a pixel of colour inside.
  CIconHandle icon = menu.GetSwatchIcon(CRGBColor(RGBColor{0x1000, 0x2000, 0x3000}), 2, 2, 0, 0);
  ASSERT_NE(icon, nullptr);
  const CIcon& c = **icon;
  EXPECT_EQ(c.iconPMap.bounds.right, 3);
  EXPECT_EQ(c.iconPMap.bounds.bottom, 3);
  // The top bits of a pixel map's rowBytes are flags, so they are masked off to get the width.
  // Three 2-bit pixels need one byte, and the row is padded to four.
  EXPECT_EQ(c.iconPMap.rowBytes & 0x3FFF, 4);
  EXPECT_EQ(c.iconPMap.rowBytes & 0x8000, 0x8000);
  EXPECT_EQ(c.iconMask.rowBytes, 4);
  const UInt8* pixels = reinterpret_cast<const UInt8*>(*c.iconData);
  // Every pixel of the outer ring is a frame pixel (3); the one pixel
  // inside is the fill (1).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(Pixel(pixels + 4 * y, x), (x == 1 && y == 1) ? 1 : 3) << x << "," << y;
  // Mask: all three columns.
  const UInt8* mask = reinterpret_cast<const UInt8*>(c.iconMaskData);
  // 0xE0 is 1110 0000: one set bit for each of the three columns.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(mask[4 * y], 0xE0);
  // The colour table and the pixel data are handles of their own, so each needs disposing. They go
  // before the icon, because c refers into the icon's block and cannot be used once that is gone.
  DisposeHandle(reinterpret_cast<Handle>(c.iconPMap.pmTable));
  DisposeHandle(c.iconData);
  DisposeHandle(reinterpret_cast<Handle>(icon));
}

TEST_F(PopUpTest, AWideSwatchSharesTheRestOfItsWidthBetweenTheMargins) {
  CPopUpMenu menu(21100, true);
  const RGBColor colour{0xAAAA, 0x5555, 0x1234};
  // Margins of 100 and 60 around 200 would make 360 columns, but the icon stops at 255. The swatch
  // keeps its full 200 and the margins shrink: 55 x 100 / 160 is 34, and the remaining 21 go to
  // the right.
  CIconHandle icon = menu.GetSwatchIcon(CRGBColor(colour), 200, 12, 100, 60);
  ASSERT_NE(icon, nullptr);
  const CIcon& c = **icon;
  // 255 - 200 = 55 shared 100:60 -> 34 and 21.
  EXPECT_EQ(c.iconPMap.bounds.right, 255);
  EXPECT_EQ(c.iconPMap.bounds.bottom, 12);
  EXPECT_EQ(c.iconPMap.rowBytes & 0x3FFF, 64);  // ceil(255 / 4) = 64
  EXPECT_EQ(c.iconMask.rowBytes, 32);           // ceil(255 / 8) = 32
  EXPECT_EQ(c.iconBMap.rowBytes, 32);
  EXPECT_EQ(c.iconPMap.pixelSize, 2);
  EXPECT_EQ(c.iconPMap.hRes, 0x00480000);
  const UInt8* mask = reinterpret_cast<const UInt8*>(c.iconMaskData);
  // Bits 34 to 233 set.
  EXPECT_EQ(mask[3], 0x00);
  // Byte 4 holds columns 32 to 39. The first two are still margin, so the bits are 0011 1111.
  EXPECT_EQ(mask[4], 0x3F);
  EXPECT_EQ(mask[5], 0xFF);
  EXPECT_EQ(mask[28], 0xFF);
  // Byte 29 holds columns 232 to 239, of which only 232 and 233 belong to the swatch: 1100 0000.
  EXPECT_EQ(mask[29], 0xC0);
  EXPECT_EQ(mask[30], 0x00);
  // The icon bitmap repeats the mask; the trailer is 0, 1.
  const UInt8* bitmap = mask + 12 * 32;
  EXPECT_EQ(bitmap[11 * 32 + 4], 0x3F);
  // Mask and bitmap take 12 x 32 = 384 bytes each, so the trailer starts at byte 768.
  EXPECT_EQ(mask[2 * 12 * 32], 0);
  EXPECT_EQ(mask[2 * 12 * 32 + 1], 1);
  const UInt8* pixels = reinterpret_cast<const UInt8*>(*c.iconData);
  const UInt8* middle = pixels + 5 * 64;
  // 0x5D is 01 01 11 01: column 34 is the left frame, and the margin columns before it hold the
  // fill value as well. Only the mask keeps the margin from being drawn.
  EXPECT_EQ(middle[8], 0x5D);   // columns 32..35: 1 1 3 1
  EXPECT_EQ(middle[58], 0x75);  // columns 232..235: 1 3 1 1
  // 0x54 is 01 01 01 00: the row is 255 pixels wide, so the fourth pixel of its last byte is
  // unused and stays 0.
  EXPECT_EQ(middle[63], 0x54);  // columns 252..254, then nothing
  EXPECT_EQ(pixels[63], 0xFC);  // first row: frame
  EXPECT_EQ(pixels[11 * 64], 0xFF);
  // The table has an entry for every pixel value, the frame's included.
  const ColorTable& table = **c.iconPMap.pmTable;
  // ctSize is the number of entries less one, so 3 means four entries. This is an ASSERT because
  // the checks below read up to index 3.
  ASSERT_EQ(table.ctSize, 3);
  EXPECT_EQ(table.ctTable[0].rgb.red, 65535);
  EXPECT_EQ(table.ctTable[1].rgb.red, 0xAAAA);
  EXPECT_EQ(table.ctTable[1].rgb.green, 0x5555);
  EXPECT_EQ(table.ctTable[1].rgb.blue, 0x1234);
  EXPECT_EQ(table.ctTable[2].rgb.red, 0);
  EXPECT_EQ(table.ctTable[3].value, 3);
  DisposeHandle(reinterpret_cast<Handle>(c.iconPMap.pmTable));
  DisposeHandle(c.iconData);
  DisposeHandle(reinterpret_cast<Handle>(icon));
}

class ColourHost : public IControlsHost {
public:
  std::vector<NamedColor> ValidColors() const override { return colours; }
  std::vector<NamedColor> colours;
};

TEST_F(PopUpTest, AColourMenuListsTheNamedColoursWithSwatches) {
  ColourHost host;
  // The colour in the middle has no name and must be left out of the menu, so Cyan comes directly
  // after Black.
  host.colours = {{"Black", {0, 0, 0}}, {"", {1, 2, 3}}, {"Cyan", {0, 0xFFFF, 0xFFFF}}};
  SetControlsHost(&host);
  auto* popUp = new CListPopUp(mDialog, CRect(60, 20, 80, 200), 21100, 400);
  mDialog->SetItem(popUp, 9);
  // Together with the three loaded items this makes five, more than the colour menu needs, so the
  // build has to remove leftovers as well as rename items.
  popUp->AppendItem("Old 4");
  popUp->AppendItem("Old 5");
  popUp->BuildColorPopUp(true, "None");
  EXPECT_EQ(Texts(*popUp), (std::vector<std::string>{"None", "Black", "Cyan"}));
  UInt8 style = 0;
  GetItemStyle(popUp->GetMenuRef(), 1, &style);
  // Style 2 is QuickDraw's italic, which sets the extra first item apart from the colours.
  EXPECT_EQ(style, 2);
  for (MenuItemIndex i = 1; i <= 3; ++i) {
    UInt8 type = 0;
    Handle h = nullptr;
    ASSERT_EQ(GetMenuItemIconHandle(popUp->GetMenuRef(), i, &type, &h), noErr);
    EXPECT_EQ(type, kMenuColorIconType);
    ASSERT_NE(h, nullptr);
    const CIcon& c = **reinterpret_cast<CIconHandle>(h);
    EXPECT_EQ(c.iconPMap.bounds.right, 20);  // 4 + 12 + 4
    EXPECT_EQ(c.iconPMap.bounds.bottom, 12);
  }
  Handle cyan = nullptr;
  // Item 3 is Cyan, after None and Black. Full green without red in table entry 1, the fill, shows
  // that the swatch was made from its own colour and not from a neighbour's.
  GetMenuItemIconHandle(popUp->GetMenuRef(), 3, nullptr, &cyan);
  const ColorTable& table = **(**reinterpret_cast<CIconHandle>(cyan)).iconPMap.pmTable;
  EXPECT_EQ(table.ctTable[1].rgb.green, 0xFFFF);
  EXPECT_EQ(table.ctTable[1].rgb.red, 0);
  // Built again without the first item: the names move up, the rest goes.
  popUp->BuildColorPopUp(false, "");
  EXPECT_EQ(Texts(*popUp), (std::vector<std::string>{"Black", "Cyan"}));
  SetControlsHost(nullptr);
}

}  // namespace

namespace {

// A boss that says it is tabbed, the only kind that keeps a fly-out menu.
class TabbedLikeBoss : public ctltest::TestBossOf<CDialogBoss> {
public:
  using TestBossOf::TestBossOf;
  bool IsTabbed() const override { return true; }
};

class FlyOutMenuTest : public ctltest::ResourceTest {};

TEST_F(FlyOutMenuTest, OnlyATabbedBossKeepsAFlyOutMenu) {
  CDialogRef* plain = Open<ctltest::ModalBoss>()->GetDialogRef();
  { CPopUpMenu loaded(21100, true); }  // the resource is read once, and stays
  // The baseline is taken once the dialog is open and the menu resource loaded, so an equal count
  // afterwards shows that the refused fly-out gave back every handle it took.
  const SInt32 live = tbtest::LiveHandleCount();
  plain->SetFlyOutMenu(new CFlyOutPopUp(plain, 21100));
  EXPECT_EQ(plain->GetFlyOutMenu(), nullptr);  // deleted at once
  EXPECT_EQ(tbtest::LiveHandleCount(), live);
  CDialogRef* tabbed = Open<TabbedLikeBoss>()->GetDialogRef();
  auto* menu = new CFlyOutPopUp(tabbed, 21100);
  tabbed->SetItem(menu, 50);  // the tabbed boss installs it among its items
  tabbed->SetFlyOutMenu(menu);
  EXPECT_EQ(tabbed->GetFlyOutMenu(), menu);
  // Clearing the fly-out only forgets it and does not delete it: the menu is still among the
  // dialog's items and is set again below.
  tabbed->SetFlyOutMenu(nullptr);
  EXPECT_EQ(tabbed->GetFlyOutMenu(), nullptr);
  tabbed->SetFlyOutMenu(menu);
  // An item that goes is no longer the fly-out menu.
  tabbed->RemoveDialogItem(50);
  EXPECT_EQ(tabbed->GetFlyOutMenu(), nullptr);
}

}  // namespace

namespace {

struct ScreenShot {
  int width = 0, height = 0;
  // Three bytes per pixel, rows from the top down without padding, so pixel (x, y) starts at (y *
  // width + x) * 3.
  std::vector<UInt8> rgb;
};

// Decodes a PNG with netpbm's pngtopnm (binary PPM).
bool DecodePNG(const std::string& png, ScreenShot& shot) {
  int status = 0;
  const std::string ppm = testsupport::RunCapture("pngtopnm '" + png + "'", &status);
  if (status != 0 || ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return false;
  size_t at = 2;
  // Width, height and largest sample value, in the order of the PPM header: "P6 640 480 255" gives
  // 640, 480 and 255. A number that is absent stays 0, and the check for 255 below then fails.
  int numbers[3] = {0, 0, 0};
  for (int& n : numbers) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at]))) n = n * 10 + (ppm[at++] - '0');
  }
  // Exactly one whitespace byte ends the header. Skipping more would be wrong, because a pixel
  // byte may have the value of a space or newline.
  ++at;
  shot.width = numbers[0];
  shot.height = numbers[1];
  const size_t bytes = size_t(shot.width) * size_t(shot.height) * 3;
  // A largest value of 255 means one byte per sample, which the colour comparison in Find relies
  // on.
  if (numbers[2] != 255 || ppm.size() - at < bytes) return false;
  shot.rgb.assign(ppm.begin() + std::ptrdiff_t(at), ppm.begin() + std::ptrdiff_t(at + bytes));
  return true;
}

// The pixels of exactly that colour: their count and bounding box.
struct Block {
  // The starting values are beyond any picture, so the first matching pixel sets all four edges.
  // With no match count stays 0 and the edges mean nothing.
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Block Find(const ScreenShot& s, UInt8 r, UInt8 g, UInt8 b) {
  Block k;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const UInt8* p = &s.rgb[(size_t(y) * s.width + x) * 3];
      if (p[0] != r || p[1] != g || p[2] != b) continue;
      ++k.count;
      k.left = std::min(k.left, x);
      k.top = std::min(k.top, y);
      // Right and bottom lie one past the last pixel, so a difference is a size: columns 5 to 14
      // give left 5, right 15 and width 10.
      k.right = std::max(k.right, x + 1);
      k.bottom = std::max(k.bottom, y + 1);
    }
  return k;
}

TEST_F(PopUpTest, AnOpenColourMenuShowsItsSwatches) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "netpbm");
  ColourHost host;
  // Colours no theme draws with.
  host.colours = {{"Red", {0xFFFF, 0, 0}}, {"Green", {0, 0xFFFF, 0}}, {"Blue", {0, 0, 0xFFFF}}};
  SetControlsHost(&host);
  auto* popUp = new CPicturePopUp(mDialog, CRect(20, 30, 40, 50), kPopUpDropDownArrow, 21400, true);
  mDialog->SetItem(popUp, 5);
  popUp->BuildColorPopUp(false, "");
  ASSERT_EQ(popUp->CountItems(), 3);
  ShowWindow(mBoss->GetWindowRef());
  SelectWindow(mBoss->GetWindowRef());
  // mkdtemp writes the directory's final name over the X's, so this must be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/colour-menu-shot-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string png = std::string(dir) + "/colour-menu.png";
  // Starts as an error, so the check against noErr also fails if the scripted call never runs.
  OSErr written = -1;
  // While the menu is open: the screen is written, then a click far away
  // closes it with no choice.
  tbtest::ScriptCall([&] { written = WriteScreenPNG(png.c_str()); });
  // Queued after the screen capture and before Press. Press returns only when the menu has closed,
  // so without this click it would have nothing to end it; the capture must come first, while the
  // swatches are still on screen.
  tbtest::ScriptClick(5, 700);
  bool handled = false;
  Press(popUp, 35, 25, &handled);
  SetControlsHost(nullptr);
  EXPECT_TRUE(handled);
  ASSERT_EQ(written, noErr);
  RecordProperty("shot", png);
  ScreenShot shot;
  ASSERT_TRUE(DecodePNG(png, shot));
  // Each swatch: a 12 x 12 square whose one-pixel frame surrounds 10 x 10
  // pixels of the colour; the three lie one under the other, in order.
  const Block red = Find(shot, 255, 0, 0), green = Find(shot, 0, 255, 0), blue = Find(shot, 0, 0, 255);
  for (const Block* b : {&red, &green, &blue}) {
    // Count and box together prove a solid square: 100 pixels in a 10 by 10 box leave no hole, and
    // a stray pixel of that colour elsewhere on the screen would enlarge the box.
    EXPECT_EQ(b->count, 100);
    EXPECT_EQ(b->right - b->left, 10);
    EXPECT_EQ(b->bottom - b->top, 10);
  }
  EXPECT_EQ(red.left, green.left);
  EXPECT_EQ(green.left, blue.left);
  // Bottom is already one past the last row, so a strict comparison means at least one row lies
  // between two colours; their frames are there.
  EXPECT_LT(red.bottom, green.top);
  EXPECT_LT(green.bottom, blue.top);
  auto pixel = [&](int x, int y) { return &shot.rgb[(size_t(y) * shot.width + x) * 3]; };
  const UInt8 black[3] = {0, 0, 0};
  EXPECT_EQ(std::memcmp(pixel(red.left - 1, red.top), black, 3), 0);
  // Right is one past the colour and therefore already the frame column, whereas the left side
  // needs left - 1. The same holds for bottom and top below.
  EXPECT_EQ(std::memcmp(pixel(red.right, red.top + 5), black, 3), 0);
  EXPECT_EQ(std::memcmp(pixel(red.left + 3, red.top - 1), black, 3), 0);
  EXPECT_EQ(std::memcmp(pixel(red.left + 3, red.bottom), black, 3), 0);
  // The menu is closed again, and nothing was chosen.
  EXPECT_EQ(tbtest::PopUpsShown().back().answer, 0);
}

}  // namespace

namespace {

TEST_F(PopUpTest, AMenuHandedInIsReleasedOnlyWhenOwned) {
  // A Pascal string: the first byte is the length, 4, and there is no terminating zero.
  const UInt8 title[] = {4, 'T', 'e', 's', 't'};
  MenuRef menu = NewMenu(23000, title);
  ASSERT_NE(menu, nullptr);
  {
    CPopUpMenu holder(menu, false);
    EXPECT_EQ(holder.GetMenuID(), 23000);
    holder.AppendItem("kept");
  }
  // The item added through the holder is in the original menu, so the holder worked on the menu
  // itself, not on a copy, and left it alive when it was destroyed.
  EXPECT_EQ(CountMenuItems(menu), 1);  // still there
  {
    CPopUpMenu owner(menu, true);
    EXPECT_EQ(owner.GetItemText(1), "kept");
  }  // released here; the sanitizer reports a menu left behind
}

TEST_F(PopUpTest, ATitledPopUpWithoutAWindowHoldsItsMenuAlone) {
  CEmptyDialogRef windowless(nullptr);
  // Made on the stack and never given to a dialog with SetItem, so it is destroyed here, before
  // the windowless dialog it was built with.
  CListPopUp popUp(&windowless, CRect(0, 0, 20, 100), 21100, 1008);
  EXPECT_EQ(popUp.GetControl(), nullptr);
  EXPECT_EQ(popUp.CountItems(), 3);
  EXPECT_EQ(popUp.GetValue(), 1);
  popUp.SetValue(3);
  // With no control to keep the value, the pop-up has to hold it itself.
  EXPECT_EQ(popUp.GetValue(), 3);
  popUp.AppendItem("Cyan");  // no control to follow
  EXPECT_EQ(popUp.CountItems(), 4);
  // A hit has no control to read a choice from, so the value must stay at 3.
  popUp.Hit();
  EXPECT_EQ(popUp.GetValue(), 3);
}

}  // namespace
