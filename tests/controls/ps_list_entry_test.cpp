// The layers-palette row: its geometry, its drawing through the list's
// update drawer with the selection hilited except over the thumbnail, and
// the navigation keys and moves it claims from the list.
#include "ListFixture.h"
#include "dialogs/CPSListEntry.h"
#include "dialogs/CPopUpMenu.h"
#include "toolbox/Appearance.h"
#include "dialogs/COffscreenDrawer.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"

namespace {

// Paints its thumbnail (the preview rectangle) a pure red into the update
// drawer, or throws instead when asked to.
class PaintedRow : public CPSListEntry {
public:
  PaintedRow(CListBox* list, const std::string& text, bool fail)
      : CPSListEntry(list, text), mFail(fail) {
    SetControlWidth(20);
    SetPreviewWidth(32);
    SetPreviewHeight(24);
  }
  void DrawEntryPreview(const CRect&) override {
    ++previews;
    if (mFail) throw CException("thumbnail failed", 1);
    COffscreenDrawer* d = GetListBox()->GetUpdateDrawer();
    ASSERT_NE(d, nullptr);
    CRect r;
    GetPreviewRect(r);
    d->SetRGBColor(CRGBColor(0xFFFF, 0, 0));
    d->Paint(r);
  }
  int previews = 0;

private:
  bool mFail;
};

class PSListEntryTest : public listtest::ListTest {
protected:
  void SetUp() override {
    ListTest::SetUp();
    // A frameless list at the window's left edge: rows start at x = 0, the
    // view is (0, 10)-(139, 110), rows are 31 high.
    mList->SetBoundsRect(CRect(10, 0, 110, 150));
    mList->DrawListFrame(false);
    mList->SetEntryHeight(31);
    mList->KeepInSortedOrder(false, false);
  }
  RGBColor Pixel(SInt16 h, SInt16 v) {
    CSavePort port(mWindow);
    RGBColor c{};
    GetCPixel(h, v, &c);
    return c;
  }
  static bool Same(const RGBColor& a, const RGBColor& b) {
    return a.red >> 8 == b.red >> 8 && a.green >> 8 == b.green >> 8 && a.blue >> 8 == b.blue >> 8;
  }
};

TEST_F(PSListEntryTest, GeometryOfThePreviewAndTheAdjustedBounds) {
  auto* row = new CPSListEntry(mList, "layer");
  mList->AddEntry(row, false);
  EXPECT_EQ(row->GetFontAttribute(), kYORMApplicationFont);
  row->SetControlWidth(20);
  row->SetPreviewWidth(32);
  row->SetPreviewHeight(24);
  CRect r;
  row->GetAdjustedBoundsRect(r);
  // 31 high: drawn in 30, the last line left to the divider.
  EXPECT_EQ(r, CRect(10, 0, 40, 139));
  row->GetPreviewRect(r);
  // left = 20 + 3; centred: 30 / 2 - 24 / 2 = 3.
  EXPECT_EQ(r, CRect(3, 23, 27, 55));
  mList->SetEntryHeight(22);
  row->GetAdjustedBoundsRect(r);
  EXPECT_EQ(r.Height(), 22);
  mList->SetEntryHeight(23);
  row->GetAdjustedBoundsRect(r);
  EXPECT_EQ(r.Height(), 22);
  // The eye and brush squares in a row (10, 0)-(41, 139): 16 square, down by
  // (31 - 16) / 2 = 7.5.
  const CRect rowRect(10, 0, 41, 139);
  row->BuildEyeAreaRect(rowRect, r);
  EXPECT_EQ(r, CRect(17.5, 3, 33.5, 19));
  row->BuildBrushAreaRect(rowRect, r);
  EXPECT_EQ(r, CRect(17.5, 24, 33.5, 40));
}

TEST_F(PSListEntryTest, TheSelectionLeavesOutTheThumbnail) {
  auto* row = new PaintedRow(mList, "layer", false);
  mList->AddEntry(row, false);
  mList->Draw();
  EXPECT_GE(row->previews, 1);
  // Thumbnail centre: x = 23 + 16, y = 10 + 3 + 12; the name area: x = 100.
  const RGBColor red{0xFFFF, 0, 0};
  EXPECT_TRUE(Same(Pixel(39, 25), red));
  const RGBColor nameBefore = Pixel(120, 16);
  mList->SelectEntry(1, true);
  EXPECT_TRUE(row->IsSelected());
  EXPECT_TRUE(Same(Pixel(39, 25), red));
  EXPECT_FALSE(Same(Pixel(120, 16), nameBefore));
  // The selection region: right of the 20-pixel control column, inset by 1,
  // without the preview rectangle (23, 13)-(55, 37).
  CRegion selection;
  row->GetSelectionRegion(selection);
  EXPECT_TRUE(selection.Contains(CPoint(21, 20)));
  EXPECT_FALSE(selection.Contains(CPoint(19, 20)));
  EXPECT_FALSE(selection.Contains(CPoint(39, 25)));
  EXPECT_TRUE(selection.Contains(CPoint(39, 12)));
  EXPECT_TRUE(selection.Contains(CPoint(60, 25)));
}

TEST_F(PSListEntryTest, AFailingThumbnailLeavesTheRestOfTheRowDrawn) {
  auto* row = new PaintedRow(mList, "layer", true);
  mList->AddEntry(row, false);
  mList->Draw();
  const RGBColor nameBefore = Pixel(120, 16);
  mList->SelectEntry(1, true);
  EXPECT_GE(row->previews, 2);
  EXPECT_FALSE(Same(Pixel(120, 16), nameBefore));
}

TEST_F(PSListEntryTest, ARowDisabledIsNeverHilited) {
  auto* row = new PaintedRow(mList, "layer", false);
  mList->AddEntry(row, false);
  mList->Draw();
  const RGBColor nameBefore = Pixel(120, 16);
  row->Enable(false);
  mList->SelectEntry(row, true);
  EXPECT_FALSE(row->IsSelected());
  EXPECT_TRUE(Same(Pixel(120, 16), nameBefore));
}

TEST_F(PSListEntryTest, SelectingWithoutAnUpdateDrawerInvalidatesTheRow) {
  auto* row = new CPSListEntry(mList, "layer");
  mList->AddEntry(row, false);
  SetWindowUpdateRegion(mWindow, CRegion());
  row->Select(true);
  EXPECT_TRUE(row->IsSelected());
  const CRegion update = GetWindowUpdateRegion(mWindow);
  EXPECT_TRUE(update.Contains(CPoint(70, 25)));
}

TEST_F(PSListEntryTest, ASelectedRowClaimsTheNavigationKeys) {
  mList->AddEntry(new CPSListEntry(mList, "one"), false);
  mList->AddEntry(new CPSListEntry(mList, "two"), false);
  mList->SelectEntry(1, true);
  listtest::ListLog log(mList);
  mList->AddListener(&log);
  Key(31);  // down arrow: the row takes it; the list only broadcasts
  EXPECT_EQ(Selected(), (std::vector<SInt32>{1}));
  EXPECT_EQ(log.Count(1000), 1);
  // The base row leaves presses to its subclass: a click on row 2 (centre
  // 10 + 31 + 15 in the window) changes nothing and is not reported.
  Send(mouseDown, TextH(), kOrigin + 56);
  Send(mouseUp, TextH(), kOrigin + 56);
  EXPECT_EQ(Selected(), (std::vector<SInt32>{1}));
  EXPECT_EQ(log.Count(1000), 1);
}

// Draws a toggle well with an icon in its control column.
class ToggleRow : public CPSListEntry {
public:
  ToggleRow(CListBox* list, CIconHandle icon, bool on)
      : CPSListEntry(list, "layer"), mIcon(icon), mOn(on) {
    SetControlWidth(22);
  }
  void DrawEntryControls(const CRect& column) override {
    CRect eye;
    BuildEyeAreaRect(column, eye);
    DrawToggleItem(mIcon, eye, mOn);
  }

private:
  CIconHandle mIcon;
  bool mOn;
};

TEST_F(PSListEntryTest, AToggledIconTakesTheThemesTextColourAsItsInk) {
  CPopUpObj maker(0);
  // A colour icon with a table of several entries; entry 1 starts as the
  // swatch's colour.
  CIconHandle icon = maker.GetSwatchIcon(CRGBColor(0x1111, 0x2222, 0x3333), 8, 8, 0, 0);
  ASSERT_NE(icon, nullptr);
  CTabHandle table = (**icon).iconPMap.pmTable;
  ASSERT_NE(table, nullptr);
  ASSERT_GE((**table).ctSize, 1);
  const RGBColor original = (**table).ctTable[1].rgb;
  RGBColor active{}, inactive{};
  ASSERT_EQ(GetThemeTextColor(kThemeTextColorPopupButtonActive, 32, true, &active), noErr);
  ASSERT_EQ(GetThemeTextColor(kThemeTextColorPopupButtonInactive, 32, true, &inactive), noErr);

  auto* off = new ToggleRow(mList, icon, false);
  mList->AddEntry(off, false);
  mList->Draw();
  EXPECT_EQ((**table).ctTable[1].rgb.red, original.red);
  EXPECT_EQ((**table).ctTable[1].rgb.blue, original.blue);
  mList->RemoveAllEntries();

  auto* on = new ToggleRow(mList, icon, true);
  mList->AddEntry(on, false);
  mList->Draw();
  EXPECT_EQ((**table).ctTable[1].rgb.red, active.red);
  EXPECT_EQ((**table).ctTable[1].rgb.green, active.green);
  EXPECT_EQ((**table).ctTable[1].rgb.blue, active.blue);
  on->Enable(false);
  mList->Draw();
  EXPECT_EQ((**table).ctTable[1].rgb.red, inactive.red);
  EXPECT_EQ((**table).ctTable[1].rgb.green, inactive.green);
  EXPECT_EQ((**table).ctTable[1].rgb.blue, inactive.blue);
  mList->RemoveAllEntries();
  DisposeCIcon(icon);
}

}  // namespace
