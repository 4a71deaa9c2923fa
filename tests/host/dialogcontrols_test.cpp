// The host dialog control wrappers against the stand-in's dialog manager:
// list rows and their meta lists, selection, icon controls, check boxes and
// item rectangles.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "LiveHost.h"
#include "host/QZCall.h"
#include "host/QZDialogControls.h"
#include "host/qzObj.h"

namespace dialogcontrols_test {

namespace {

using namespace qzslot;

struct P {
  explicit P(const std::string& text) {
    bytes[0] = UInt8(text.size());
    text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
  }
  operator unsigned char*() { return bytes; }
  unsigned char bytes[256];
};

std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class DialogControls : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    // tmpstr is a global that outlives the fixture, and one test sets it to null, so the old
    // pointer is kept for TearDown to put back.
    savedScratch = tmpstr;
    // The host's scratch string, as set-up fetches it.
    ASSERT_EQ(QZCall<application4_tmpstr>(&tmpstr), 0);
    ASSERT_NE(tmpstr, nullptr);
    ASSERT_EQ(QZCall<hzcore1_newdialog>(SInt16(29800), &dialog), 0);
    list = Control(3, kQZControlList, Rect{10, 10, 110, 200});
  }
  void TearDown() override { tmpstr = savedScratch; }

  // The item number is what hz_getitemrect later looks a control up by. A refused control is
  // reported with EXPECT, since ASSERT cannot be used in a function that returns a value, and the
  // answer then stays 0 unless the host wrote one.
  SInt32 Control(SInt16 item, SInt32 kind, Rect bounds = Rect{0, 0, 20, 20}) {
    SInt32 control = 0;
    EXPECT_EQ(QZCall<hzcore8_newcontrol>(dialog, item, kind, &bounds, &control), 0);
    return control;
  }
  // Each row is inserted at the current count, so a second call appends to the rows already there.
  // The row must exist before its text can be set.
  void AddRows(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      const SInt32 row = Count();
      ASSERT_EQ(QZCall<hzctllst13_insertrow>(list, row, kQZListRowText), 0);
      P text(t);
      qzutil::xml_lst_settext(list, row, text);
    }
  }
  // The count starts at -1, so a host that writes nothing is not mistaken for an empty list, and
  // the loop in Rows then does not run.
  SInt32 Count() {
    SInt32 count = -1;
    QZCall<hzctllst10_count>(list, &count);
    return count;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (SInt32 r = 0; r < Count(); ++r) {
      unsigned char text[256];
      // Capacity 255 leaves room for the length byte in the 256-byte buffer.
      QZCall<hzctllst16_rowtext>(list, r, 255, text);
      rows.push_back(Text(text));
    }
    return rows;
  }

  hosttest::LiveHost live;
  unsigned char* savedScratch = nullptr;
  SInt32 dialog = 0;
  SInt32 list = 0;
};

TEST_F(DialogControls, PurgeKeepsTheRowsUpToKeep) {
  AddRows({"r0", "r1", "r2", "r3", "r4"});
  live.host.Trace().Clear();
  // The second argument is the index of the last row to keep, not a number of rows: 0 still leaves
  // r0.
  qzutil::hz_lst_purge(list, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"r0"}));
  // From the last row down.
  const auto calls = live.Calls("hzctllst.14");
  // Rows 4, 3, 2 and 1 are removed in that order. Going downwards, no removal shifts the index of
  // a row still to be removed.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].find("hzctllst.14(" + std::to_string(list) + ", 4)"), 0u) << calls[0];
  EXPECT_EQ(calls[3].find("hzctllst.14(" + std::to_string(list) + ", 1)"), 0u) << calls[3];
  qzutil::hz_lst_purge(list, 3);  // nothing beyond
  EXPECT_EQ(Count(), 1);
}

TEST_F(DialogControls, LoneDashesBecomeSeparatorRows) {
  AddRows({"A", "-", "B", "--", "-"});
  qzutil::hz_lst_dashstoseparatorrow(list);
  // Only a text of exactly one dash is replaced, so rows 1 and 4 change while "--" stays. A
  // separator row reads back as empty text.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A", "", "B", "--", ""}));
  // Five insertions come from AddRows and two from the separators put in for rows 1 and 4.
  EXPECT_EQ(live.Calls("hzctllst.13").size(), 5u + 2u);
  SInt32 separators = 0;
  // The closing bracket ties the first 0 to the last argument, the row kind. A row index of 0 is
  // followed by another argument and does not match.
  for (const std::string& line : live.Calls("hzctllst.13"))
    if (line.find(", 0) = 0") != std::string::npos) ++separators;
  EXPECT_EQ(separators, 2);
  // Without the host's scratch string the rows are not read.
  AddRows({"-"});
  tmpstr = nullptr;
  qzutil::hz_lst_dashstoseparatorrow(list);
  EXPECT_EQ(Rows().back(), "-");
}

TEST_F(DialogControls, FindAnswersTheFirstRowWithTheText) {
  EXPECT_EQ(qzutil::hz_lst_find(list, "A"), -1);  // empty list
  AddRows({"Shadow", "Glow", "Glow", "Bevel"});
  // Rows 1 and 2 both read "Glow" and the lower index is the answer. The comparison minds case, as
  // the search for "glow" shows.
  EXPECT_EQ(qzutil::hz_lst_find(list, "Glow"), 1);
  EXPECT_EQ(qzutil::hz_lst_find(list, "Bevel"), 3);
  EXPECT_EQ(qzutil::hz_lst_find(list, "glow"), -1);
  EXPECT_EQ(qzutil::hz_lst_find(0x7777, "Glow"), -1);  // no such list
}

TEST_F(DialogControls, SelectedRowsInTheHostsOrder) {
  AddRows({"a", "b", "c", "d"});
  std::list<SInt32> rows{99};
  // Nothing is selected here, yet the answer is true because 99 is already in the list. A caller
  // must pass an empty list for the answer to tell whether a row is selected.
  EXPECT_TRUE(qzutil::hz_lst_getselected(list, rows));  // appends to what is there
  EXPECT_EQ(rows, (std::list<SInt32>{99}));
  rows.clear();
  EXPECT_FALSE(qzutil::hz_lst_getselected(list, rows));
  // Row 3 is selected before row 1, so the expected {1, 3} shows row order, not the order of
  // selection.
  QZCall<hzctllst23_select>(list, 3, UInt8(1));
  QZCall<hzctllst23_select>(list, 1, UInt8(1));
  EXPECT_TRUE(qzutil::hz_lst_getselected(list, rows));
  EXPECT_EQ(rows, (std::list<SInt32>{1, 3}));
}

TEST_F(DialogControls, RowTextAndStyleLiveInTheRowsMetaList) {
  AddRows({"Plain"});
  unsigned char text[256];
  EXPECT_EQ(qzutil::xml_lst_gettext(list, 0, text), 0);
  EXPECT_EQ(Text(text), "Plain");
  qzutil::xml_lst_setstyle(list, 0, 3);
  SInt32 style = -1;
  EXPECT_EQ(qzutil::xml_lst_getstyle(list, 0, &style), 0);
  EXPECT_EQ(style, 3);
  EXPECT_EQ(qzutil::xml_lst_gettext(list, 0, text), 0);
  EXPECT_EQ(Text(text), "Plain");
  // One entry, added with the module's flag.
  QZMetaListRef meta = 0;
  ASSERT_EQ(QZCall<hzctllst18_rowmetalist>(list, 0, &meta), 0);
  SInt32 count = 0;
  QZCall<xmetalist3_count>(meta, &count);
  // Setting the text and then the style leaves a single entry that holds both; the style does not
  // add a second one.
  ASSERT_EQ(count, 1);
  QZMetaListEntry entry{};
  ASSERT_EQ(QZCall<xmetalist4_entry>(meta, 0, &entry), 0);
  EXPECT_EQ(entry.flags, kQZMetaEntryFlag);
  EXPECT_EQ(entry.kind, kQZMetaEntryText);
  EXPECT_EQ(entry.style, 3);
  // A new text keeps no style.
  P renamed("Renamed");
  // Setting the text resets the style to 0, so a caller that wants both must set the style after
  // the text.
  qzutil::xml_lst_settext(list, 0, renamed);
  EXPECT_EQ(qzutil::xml_lst_getstyle(list, 0, &style), 0);
  EXPECT_EQ(style, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Renamed"}));
}

TEST_F(DialogControls, ColourIconsOfPictureButtonsAndStaticIcons) {
  const SInt32 button = Control(4, kQZControlPictureButton);
  const SInt32 icon = Control(5, kQZControlStaticIcon);
  // With both flags true the control gets the large icon size and redraws 1; with both false, as
  // for the static icon below, it gets the small size and 0.
  qzutil::hz_pcb_loadcoloricon(button, 1200, true, true);
  qzutil::hz_ssi_loadcoloricon(icon, 1300, false, false);

  QZHostControlInfo info{};
  ASSERT_EQ(QZCall<hzcore9_controlinfo>(button, &info), 0);
  EXPECT_EQ(info.iconSize, kQZControlIconLarge);
  EXPECT_EQ(info.redraws, 1);
  QZMetaListEntry entry{};
  ASSERT_EQ(QZCall<xmetalist4_entry>(info.content, 0, &entry), 0);
  EXPECT_EQ(entry.kind, kQZMetaEntryColorIcon);
  EXPECT_EQ(entry.icon, 1200);
  EXPECT_EQ(entry.flags, kQZMetaEntryFlag);
  // The reference to the first content is kept to show later that the host no longer knows it.
  const QZMetaListRef first = info.content;

  ASSERT_EQ(QZCall<hzcore9_controlinfo>(icon, &info), 0);
  EXPECT_EQ(info.iconSize, kQZControlIconSmall);
  EXPECT_EQ(info.redraws, 0);
  ASSERT_EQ(QZCall<xmetalist4_entry>(info.content, 0, &entry), 0);
  EXPECT_EQ(entry.icon, 1300);

  // A new icon replaces the old content, which the host lets go.
  qzutil::hz_pcb_loadcoloricon(button, 1201, false, false);
  ASSERT_EQ(QZCall<hzcore9_controlinfo>(button, &info), 0);
  EXPECT_NE(info.content, first);
  SInt32 count = 0;
  // A non-zero answer means that the old meta list is gone, so a reference to it must not be used
  // after a new icon is loaded.
  EXPECT_NE(QZCall<xmetalist3_count>(first, &count), 0);
  ASSERT_EQ(QZCall<xmetalist3_count>(info.content, &count), 0);
  EXPECT_EQ(count, 1);
  // Each kind of control is given its content through its own service.
  EXPECT_EQ(live.Calls("hzctlpcb.10").size(), 2u);
  EXPECT_EQ(live.Calls("hzctlssi.2").size(), 1u);
}

TEST_F(DialogControls, CheckBoxes) {
  const SInt32 box = Control(6, kQZControlCheckBox);
  EXPECT_FALSE(qzutil::hz_btnchk_ischecked(box));
  QZCall<hzctlbtn8_setvalue>(box, SInt16(1));
  EXPECT_TRUE(qzutil::hz_btnchk_ischecked(box));
  QZCall<hzctlbtn8_setvalue>(box, SInt16(0));
  EXPECT_FALSE(qzutil::hz_btnchk_ischecked(box));
  EXPECT_FALSE(qzutil::hz_btnchk_ischecked(list));  // not a check box
}

TEST_F(DialogControls, ItemRectanglesOfTheFrontDialog) {
  Rect r{};
  // The wrapper takes no dialog and asks the front one. Item 3 is the list from SetUp, whose
  // rectangle is given as top, left, bottom, right.
  EXPECT_EQ(qzutil::hz_getitemrect(3, &r), 0);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 200);
  EXPECT_NE(qzutil::hz_getitemrect(9, &r), 0);
  // A newer dialog is in front.
  SInt32 second = 0;
  ASSERT_EQ(QZCall<hzcore1_newdialog>(SInt16(29900), &second), 0);
  // The second dialog also has an item 3, with other bounds, so the rectangle that comes back
  // tells which dialog was asked.
  Rect bounds{1, 2, 3, 4};
  SInt32 control = 0;
  ASSERT_EQ(QZCall<hzcore8_newcontrol>(second, SInt16(3), kQZControlCheckBox, &bounds, &control), 0);
  EXPECT_EQ(qzutil::hz_getitemrect(3, &r), 0);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 4);
  // Once the newer dialog is disposed of, the first is in front again and its item 3 answers as
  // before.
  ASSERT_EQ(QZCall<hzcore7_disposedialog>(second), 0);
  EXPECT_EQ(qzutil::hz_getitemrect(3, &r), 0);
  EXPECT_EQ(r.top, 10);
}

}  // namespace

}  // namespace dialogcontrols_test
