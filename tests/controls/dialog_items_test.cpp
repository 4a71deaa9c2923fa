// Dialog items from item lists: entry layouts worked out by hand, the
// class each entry and control template makes, ids left free, the window
// template's limits, and damaged lists and templates.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "dialogs/CFrame.h"
#include "ControlsFixture.h"
#include "dialogs/CButtons.h"
#include "dialogs/CEditableListPopUp.h"
#include "dialogs/CListAction.h"
#include "dialogs/CListBox.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CRadioButtons.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/DialogItemList.h"
#include "common/OutsideTools.h"
#include "toolbox/QDPNG.h"
#include "toolbox/testing.h"

namespace {

// ---------------------------------------------------------------------------
// The reader, on bytes laid out by hand

void PutWord(std::vector<UInt8>& b, int v) {
  // High byte first, the order resources use: 120 becomes 0x00 0x78.
  b.push_back(UInt8((v >> 8) & 0xFF));
  b.push_back(UInt8(v & 0xFF));
}

// One entry: placeholder, rectangle, type, length, data, padding.
void PutEntry(std::vector<UInt8>& b, UInt8 type, const std::string& data, bool pad = true) {
  // The fixed part is 4 placeholder bytes, 8 of rectangle, 1 of type and 1 of length, 14 in all;
  // the offsets the tests expect are built on that.
  for (int i = 0; i < 4; ++i) b.push_back(0);
  PutWord(b, 10);
  PutWord(b, 20);
  PutWord(b, 30);
  PutWord(b, 120);
  b.push_back(type);
  // One byte holds the length, so data must not exceed 255 bytes. The pad byte below is not
  // counted in it.
  b.push_back(UInt8(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // Odd data gets one zero so that the next entry starts on an even offset.
  if (pad && (data.size() & 1)) b.push_back(0);
}

TEST(ItemListReader, EntriesFollowEachOtherByTheirDataLength) {
  std::vector<UInt8> list;
  // The leading word holds the number of entries less one, hence 2 for three.
  PutWord(list, 2);  // three entries
  PutEntry(list, 8, std::string(250, 'x'));
  const size_t second = list.size();
  PutEntry(list, 4, "abcde");
  const size_t third = list.size();
  PutEntry(list, 7, std::string("\x01\x02", 2));
  // The offset of the second entry includes the 2-byte count word, which is taken off to leave the
  // size of the first entry alone.
  EXPECT_EQ(second - 2, 264u);  // 14 + 250
  EXPECT_EQ(third - second, 20u);  // 14 + 5 + 1
  EXPECT_EQ(dialogitems::NextEntryOffset(2, 250), 266u);
  // 266 + 14 + 5 is 285, which is odd and therefore rounds up to 286. With even data, as in the
  // line before, 2 + 14 + 250 needs no rounding.
  EXPECT_EQ(dialogitems::NextEntryOffset(266, 5), 286u);
  bool complete = false;
  const auto entries = dialogitems::ReadItemList(list.data(), list.size(), &complete);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(complete);
  EXPECT_EQ(entries[0].text.size(), 250u);
  EXPECT_EQ(entries[1].text, "abcde");
  EXPECT_EQ(entries[1].type, 4);
  // For a control entry the two data bytes are read as a big-endian resource id rather than as
  // text.
  EXPECT_EQ(entries[2].resourceID, 0x0102);
  EXPECT_EQ(entries[0].top, 10);
  EXPECT_EQ(entries[0].left, 20);
  EXPECT_EQ(entries[0].bottom, 30);
  EXPECT_EQ(entries[0].right, 120);
}

TEST(ItemListReader, TheDisabledBitIsIgnored) {
  std::vector<UInt8> list;
  PutWord(list, 0);
  // 136 is 128 + 8: the top bit marks the entry disabled, and the reader must still report type 8.
  PutEntry(list, 136, "text");
  const auto entries = dialogitems::ReadItemList(list.data(), list.size());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, 8);
}

// One damaged list: a label for the failure message, the raw bytes, and how many leading entries
// must still be read.
struct Damaged {
  const char* what;
  std::vector<UInt8> bytes;
  size_t entries;
};

// Reading must stop at the first entry that does not fit and keep those before it. The good list
// is 38 bytes: the count word, 16 for "OK" and 20 for "Cancel", so the second entry starts at
// offset 18.
TEST(ItemListReader, AnEntryThatDoesNotFitEndsTheList) {
  std::vector<UInt8> good;
  PutWord(good, 1);
  PutEntry(good, 4, "OK");
  PutEntry(good, 4, "Cancel");
  std::vector<Damaged> cases;
  cases.push_back({"whole", good, 2});
  // Dropping 3 of the 38 bytes leaves the second header whole but only 3 of the 6 letters of
  // "Cancel".
  cases.push_back({"last entry's data cut", std::vector<UInt8>(good.begin(), good.end() - 3), 1});
  // This keeps 10 of the second entry's 14 header bytes, so even its length byte is absent.
  cases.push_back({"last entry's header cut", std::vector<UInt8>(good.begin(), good.begin() + 2 + 16 + 10), 1});
  std::vector<UInt8> many = good;
  many[0] = 0x7F;
  // 0x7FFF plus one is 32768. The count is only an upper limit; the end of the bytes stops the
  // reader after two entries.
  many[1] = 0xFF;  // 32768 counted
  cases.push_back({"count beyond the bytes", many, 2});
  std::vector<UInt8> shortID;
  PutWord(shortID, 1);
  PutEntry(shortID, 4, "OK");
  PutEntry(shortID, 7, "x");  // a control entry needs 2 bytes
  cases.push_back({"control without its id", shortID, 1});
  // 0xFFFF is -1 as a signed word, and -1 plus one gives no entries.
  cases.push_back({"empty list", {0xFF, 0xFF}, 0});
  cases.push_back({"one byte", {0x00}, 0});
  // 0x8000 is -32768; it must give no entries rather than turn into a huge unsigned count.
  cases.push_back({"negative count", {0x80, 0x00}, 0});
  for (const Damaged& c : cases) {
    bool complete = true;
    const auto entries = dialogitems::ReadItemList(c.bytes.data(), c.bytes.size(), &complete);
    EXPECT_EQ(entries.size(), c.entries) << c.what;
  }
  // A null pointer must give an empty list even though the size claims 10 bytes.
  EXPECT_TRUE(dialogitems::ReadItemList(nullptr, 10).empty());
}

TEST(ItemListReader, ControlAndWindowTemplatesNeedTheirBytes) {
  // 22 bytes of fixed fields and the title's length byte come before the title, hence 23 + 5.
  // Fields not set below stay zero.
  std::vector<UInt8> cntl(23 + 5, 0);
  cntl[8] = 0x00; cntl[9] = 0x07;    // value 7
  cntl[12] = 0x00; cntl[13] = 0x64;  // maximum 100
  cntl[14] = 0x55; cntl[15] = 0xF0;  // minimum 22000
  cntl[16] = 0x43; cntl[17] = 0x30;  // procID 17200
  // The title's length byte. It promises 5 letters, so the call below that passes one byte less
  // must fail as a whole and not return a shortened title.
  cntl[22] = 5;
  const char title[] = "Scale";
  std::copy(title, title + 5, cntl.begin() + 23);
  dialogitems::ControlFields f;
  ASSERT_TRUE(dialogitems::ReadControlTemplate(cntl.data(), cntl.size(), f));
  EXPECT_EQ(f.value, 7);
  EXPECT_EQ(f.maximum, 100);
  EXPECT_EQ(f.minimum, 22000);
  EXPECT_EQ(f.procID, 17200);
  EXPECT_EQ(f.title, "Scale");
  EXPECT_FALSE(dialogitems::ReadControlTemplate(cntl.data(), cntl.size() - 1, f));  // title cut
  // 22 bytes end just before the length byte, so the template cannot be read at all.
  EXPECT_FALSE(dialogitems::ReadControlTemplate(cntl.data(), 22, f));
  SInt16 t = 0, l = 0, b = 0, r = 0;
  // Four words in the order top, left, bottom, right: 0x0168 is 360 and 0x01E0 is 480. All 8 bytes
  // are required, so 7 must be refused.
  const UInt8 dlog[8] = {0, 0, 0, 0, 0x01, 0x68, 0x01, 0xE0};
  ASSERT_TRUE(dialogitems::ReadDialogBounds(dlog, 8, t, l, b, r));
  EXPECT_EQ(b, 360);
  EXPECT_EQ(r, 480);
  EXPECT_FALSE(dialogitems::ReadDialogBounds(dlog, 7, t, l, b, r));
}

// ---------------------------------------------------------------------------
// Items in a dialog

class DialogItemsTest : public ctltest::ResourceTest {
protected:
  const char* ResourceSource() const override { return "controls/items.r"; }
  // A boss on window template 22000 whose container reads list `listID`.
  CDialogRef* OpenList(SInt32 listID) {
    // Both ids are static and must be set before Open, which builds the boss and its container
    // from them. ResourceTest::SetUp puts them back to 21000, so a list chosen here does not reach
    // the next test.
    ctltest::TestBossOf<CDialogBoss>::sBossDialogID = 22000;
    ctltest::ListDialog::sDialogID = listID;
    CDialogBoss* boss = Open<ctltest::ModalBoss>();
    return boss->GetDialogRef();
  }
  template <class T>
  static bool Is(CDialogItemRef* item) {
    // Compares the exact dynamic type, so an item of a derived class does not pass for its base as
    // it would with dynamic_cast. The null check comes first because typeid throws on a
    // dereferenced null pointer.
    return item != nullptr && typeid(*item) == typeid(T);
  }
};

// Ids follow the position in the list, not the number of items made: the second entry makes
// nothing, yet "Third" keeps id 3 and the count is 2.
TEST_F(DialogItemsTest, AnEntryWithoutAnItemLeavesItsIdFree) {
  CDialogRef* dialog = OpenList(22100);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(Is<CDialogItemRef>(dialog->GetItem(1)));
  EXPECT_EQ(dialog->GetItem(2), nullptr);
  EXPECT_TRUE(Is<CTextStatic>(dialog->GetItem(3)));
  EXPECT_EQ(dialog->GetItem(3)->GetText(), "Third");
  EXPECT_EQ(dialog->GetItemCount(), 2);
}

// A length of 250 does not fit a signed byte, so reading it as signed would lose the rest of the
// list. Finding "Next" after the five letters of "abcde" shows that the pad byte was skipped too.
TEST_F(DialogItemsTest, LongAndOddTextsAreReadWhole) {
  CDialogRef* dialog = OpenList(22200);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetItem(1)->GetText(), std::string(250, 'L'));
  EXPECT_TRUE(Is<CTextPushButton>(dialog->GetItem(2)));
  EXPECT_EQ(dialog->GetItem(2)->GetText(), "After");
  EXPECT_TRUE(Is<CTextStatic>(dialog->GetItem(3)));  // type 136
  EXPECT_EQ(dialog->GetItem(3)->GetText(), "abcde");
  EXPECT_EQ(dialog->GetItem(4)->GetText(), "Next");
  EXPECT_EQ(dialog->GetItem(2)->GetBounds(), CRect(40, 10, 60, 110));
}

TEST_F(DialogItemsTest, ResourceMenuPopUpsBeepAndTheOwnVariantIsAClassicPopUp) {
  // Taken before the dialog is opened, because the beeps come while its items are being made.
  const SInt32 beeps = tbtest::BeepCount();
  CDialogRef* dialog = OpenList(22300);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(tbtest::BeepCount(), beeps + 3);
  EXPECT_EQ(dialog->GetItem(1), nullptr);
  auto* popUp = dynamic_cast<CListPopUp*>(dialog->GetItem(2));
  ASSERT_NE(popUp, nullptr);
  EXPECT_EQ(GetControlProcID(popUp->GetControl()), 1008);
  EXPECT_EQ(popUp->GetMenuID(), 22100);
}

// Checks the class made for each entry, then the values that reached the items from their entries
// and control templates, and last the limits taken from the window template.
TEST_F(DialogItemsTest, EveryKindOfTheTablesIsMade) {
  CDialogRef* d = OpenList(22000);
  ASSERT_NE(d, nullptr);
  struct Expect {
    SInt32 id;
    // A plain function pointer lets instances of Is for different classes share one table and one
    // loop.
    bool (*is)(CDialogItemRef*);
  };
  const Expect kinds[] = {
      {1, Is<CDialogItemRef>},        {2, Is<CTextPushButton>},    {3, Is<CTextCheckBox>},
      {4, Is<CTextRadioButton>},      {5, Is<CTextStatic>},        {6, Is<CTextEdit>},
      {7, Is<CIconStatic>},           {8, Is<CPictureStatic>},     {9, Is<CTextRadioButton>},
      {10, Is<CTextRadioButton>},     {11, Is<CTextCheckBox>},     {12, Is<CTextCheckBox>},
      {13, Is<CTextPushButton>},      {14, Is<CScrollbar>},        {15, Is<CListPopUp>},
      {16, Is<CListPopUp>},           {17, Is<CListPopUp>},        {18, Is<CListBox>},
      {19, Is<CResizableListBox>},    {20, Is<CFrame>},
      {21, Is<CPicturePushButton>},   {22, Is<CPicturePopUp>},     {23, Is<CPictureRadioButton>},
      {24, Is<CPicturePopUp>},        {25, Is<CPicturePopUp>},     {26, Is<CResizeItem>},
      {27, Is<CLine>},                {28, Is<CEditableListPopUp>}, {31, Is<CTextRadioButton>},
      {32, Is<CTextRadioButton>},     {33, Is<CTextCheckBox>},     {34, Is<CTextPushButton>},
      {35, Is<CPicturePushButton>},   {36, Is<CLine>},             {37, Is<CFrame>},
  };
  for (const Expect& k : kinds) EXPECT_TRUE(k.is(d->GetItem(k.id))) << "item " << k.id;
  // procID 404 and 0 make nothing.
  EXPECT_EQ(d->GetItem(29), nullptr);
  EXPECT_EQ(d->GetItem(30), nullptr);
  // The arguments the tables name.
  EXPECT_EQ(d->GetItem(9)->GetText(), "Radio 370");
  // The edit field keeps the entry's text as its title; its record shows
  // what the dialog sets.
  EXPECT_EQ(d->GetItem(6)->CDialogItemRef::GetText(), "12");
  // The scroll bar's class was checked above; this cast is for its value, and the assertion stops
  // the test before a null pointer is used.
  auto* scroll = dynamic_cast<CScrollbar*>(d->GetItem(14));
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->GetValue(), 5);
  EXPECT_EQ(dynamic_cast<CListPopUp*>(d->GetItem(15))->GetMenuID(), 22100);
  EXPECT_EQ(GetControlProcID(d->GetItem(15)->GetControl()), 400);
  EXPECT_EQ(dynamic_cast<CPicturePopUp*>(d->GetItem(22))->GetMenuID(), 22100);  // from the maximum
  EXPECT_EQ(dynamic_cast<CPicturePopUp*>(d->GetItem(24))->GetArrowKind(), kPopUpFlyOutArrow);
  EXPECT_EQ(dynamic_cast<CPicturePopUp*>(d->GetItem(25))->GetArrowKind(), kPopUpDropDownArrow);
  auto* editable = dynamic_cast<CEditableListPopUp*>(d->GetItem(28));
  ASSERT_NE(editable, nullptr);
  EXPECT_EQ(editable->GetListMenu()->GetMenuID(), 22200);
  EXPECT_EQ(d->GetItem(20)->GetText(), "Group");
  // The window template set the limits and the custom size.
  EXPECT_EQ(d->GetMinWidth(), 480);
  EXPECT_EQ(d->GetMaxWidth(), 480);
  EXPECT_EQ(d->GetMinHeight(), 360);
  EXPECT_EQ(d->GetMaxHeight(), 360);
  // Rectangles are given as top, left, bottom, right, so 360 high by 480 wide is (0, 0, 360, 480).
  CRect custom;
  d->GetCustomSize(custom);
  EXPECT_EQ(custom, CRect(0, 0, 360, 480));
}

TEST_F(DialogItemsTest, WithoutTheLimitsFlagTheLimitsStayAndAnOldItemIsReplaced) {
  CDialogRef* dialog = OpenList(22100);
  ASSERT_NE(dialog, nullptr);
  // Values no template here would supply, so a write by AddDialogItems would show. Its last
  // argument, false, is what leaves them alone.
  dialog->SetMinWidth(11);
  dialog->SetMaxWidth(12);
  dialog->SetCustomSize(CRect(1, 2, 3, 4));
  CDialogItemRef* old = dialog->GetItem(1);
  dialog->SetTarget(nullptr, false);
  // AddDialogItems fills the map it is given. Passing the dialog's own map, which GetItems shows
  // only as const, makes the new items visible through GetItem.
  auto& items = const_cast<CDialogRef::ItemMap&>(dialog->GetItems());
  CDialogRef::AddDialogItems(22200, dialog, items, 1, false);
  EXPECT_EQ(dialog->GetMinWidth(), 11);
  EXPECT_EQ(dialog->GetMaxWidth(), 12);
  CRect custom;
  dialog->GetCustomSize(custom);
  EXPECT_EQ(custom, CRect(1, 2, 3, 4));
  // The old pointer is only compared, not followed, since its item has been replaced.
  EXPECT_NE(dialog->GetItem(1), old);
  EXPECT_EQ(dialog->GetItem(1)->GetText(), std::string(250, 'L'));
  EXPECT_EQ(dialog->GetItem(4)->GetText(), "Next");
  // With a first id of 10 the same list fills 10 to 13.
  CDialogRef::AddDialogItems(22200, dialog, items, 10, false);
  // An entry's id is the first id plus its position less one, so the second entry, "After", lands
  // on 10 + 1.
  EXPECT_EQ(dialog->GetItem(11)->GetText(), "After");
}

TEST_F(DialogItemsTest, DamagedListsAndTemplatesMakeWhatFits) {
  CDialogRef* dialog = OpenList(22400);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetItemCount(), 1);
  EXPECT_EQ(dialog->GetItem(1)->GetText(), "OK");
  auto& items = const_cast<CDialogRef::ItemMap&>(dialog->GetItems());
  // A control template too short for its fields skips its entry.
  CDialogRef::AddDialogItems(22500, dialog, items, 20, false);
  EXPECT_EQ(dialog->GetItem(20)->GetText(), "One");
  // The skipped entry still uses up its id: the third entry is 20 + 2, not 21.
  EXPECT_EQ(dialog->GetItem(21), nullptr);
  EXPECT_EQ(dialog->GetItem(22)->GetText(), "Three");
  // A window template too short for its bounds leaves the limits.
  const SInt32 minWidth = dialog->GetMinWidth();
  // The last argument asks for the limits this time, so only the short window template can be what
  // keeps them unchanged.
  CDialogRef::AddDialogItems(22500, dialog, items, 30, true);
  EXPECT_EQ(dialog->GetMinWidth(), minWidth);
  // A list that is not there makes nothing.
  const SInt32 count = dialog->GetItemCount();
  // The count is taken after the earlier lists were added, so it measures this call alone.
  CDialogRef::AddDialogItems(29999, dialog, items, 40, true);
  EXPECT_EQ(dialog->GetItemCount(), count);
}

}  // namespace

// ---------------------------------------------------------------------------
// The every-kind dialog as a person sees it

namespace {

// A decoded picture, 3 bytes per pixel, rows from the top without padding.
struct Shot {
  int width = 0, height = 0;
  std::vector<UInt8> rgb;
  // Does not check the point, so callers must stay within width and height. In a shot 480 wide,
  // (470, 352) starts at byte (352 * 480 + 470) * 3 = 508290.
  const UInt8* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Decodes the PNG with netpbm's pngtopnm (binary PPM) into a shot.
bool ReadShot(const std::string& png, Shot& shot) {
  int status = 0;
  const std::string ppm = testsupport::RunCapture("pngtopnm '" + png + "'", &status);
  if (status != 0 || ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return false;
  size_t at = 2;
  int numbers[3] = {0, 0, 0};
  // Reads width, height and maximum, so "480 360 255" gives those three numbers. A header with a
  // comment line stops the digits early, leaves the maximum at 0 and is refused below.
  for (int& n : numbers) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at]))) n = n * 10 + (ppm[at++] - '0');
  }
  // Exactly one byte is skipped, because the first pixel byte may itself have the value of a space
  // or newline.
  ++at;  // one whitespace after the maximum
  shot.width = numbers[0];
  shot.height = numbers[1];
  // A maximum of 255 means one byte per sample. The data must then cover the whole picture, 518400
  // bytes for 480 x 360, before it is copied.
  if (numbers[2] != 255 || ppm.size() - at < size_t(shot.width) * shot.height * 3) return false;
  shot.rgb.assign(ppm.begin() + std::ptrdiff_t(at), ppm.begin() + std::ptrdiff_t(at) + std::ptrdiff_t(shot.width) * shot.height * 3);
  return true;
}

// Whether any pixel of the rectangle differs from `background`.
bool Inked(const Shot& s, const CRect& r, const UInt8* background) {
  // The right and bottom edges are excluded. The rectangle must lie inside the shot, as At does no
  // checking.
  for (int y = int(r.top); y < int(r.bottom); ++y)
    for (int x = int(r.left); x < int(r.right); ++x)
      if (std::memcmp(s.At(x, y), background, 3) != 0) return true;
  return false;
}

TEST_F(DialogItemsTest, TheEveryKindDialogShowsEachItemInItsPlace) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("pngtopnm"), "netpbm");
  CDialogRef* d = OpenList(22000);
  ASSERT_NE(d, nullptr);
  WindowRef window = d->GetWindowRef();
  ShowWindow(window);
  SelectWindow(window);
  d->Draw();
  // A writable array, because mkdtemp replaces the X's in place.
  char dir[] = "/tmp/dialog-items-shot-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string png = std::string(dir) + "/every-kind.png";
  ASSERT_EQ(QDWritePNG(GetWindowPort(window), png.c_str()), noErr);
  // Puts the path in the test report so that the picture can be found and looked at after the run.
  RecordProperty("shot", png);
  Shot shot;
  ASSERT_TRUE(ReadShot(png, shot));
  EXPECT_EQ(shot.width, 480);
  EXPECT_EQ(shot.height, 360);
  // The corner below the last row holds no item: the window's background.
  UInt8 background[3];
  // The background is sampled from the shot itself, so the test does not depend on a particular
  // window colour.
  std::memcpy(background, shot.At(470, 352), 3);
  // The user item draws nothing; every other item leaves ink in its box,
  // the edit field's frame just outside its own.
  EXPECT_FALSE(Inked(shot, d->GetItem(1)->GetBounds(), background));
  // Only the listed ids are looked at; 7, 8, 18, 19, 21 to 23, 26 and 35 to 37 are left out here.
  for (SInt32 id : {2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 24, 25, 27, 28, 31, 32, 33, 34})
    EXPECT_TRUE(Inked(shot, d->GetItem(id)->GetBounds(), background)) << "item " << id;
  CRect frame = d->GetItem(6)->GetBounds();
  // A negative inset grows the box by 3 pixels on each side. Only the top row of the grown box is
  // then checked, so text inside the field cannot stand in for the frame.
  frame.Inset(-3, -3);
  EXPECT_TRUE(Inked(shot, CRect(frame.top, frame.left, frame.top + 1, frame.right), background));
  // Nothing is drawn where the entries that make no item lie.
  EXPECT_FALSE(Inked(shot, CRect(250, 10, 274, 110), background));   // procID 404
  // These two rectangles are written out because entries 29 and 30 have no item that could give
  // its bounds.
  EXPECT_FALSE(Inked(shot, CRect(250, 125, 274, 225), background));  // procID 0
}

}  // namespace
