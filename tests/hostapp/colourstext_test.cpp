// The host stand-in's services of colours, output comments, text lines,
// host strings, alerts and its dialog manager, called as a module calls
// them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"

namespace colourstext_test {

using namespace hostapp;
using namespace testdocs;

namespace {

// Calls the host's services through the function tables a module would request, and checks their
// results, refusals and lifetimes. A test starts with a new host and its setup record; Call asks
// that record for the slot's group through Group, picks the slot's function from the returned
// handle and runs it. Tests that need a document add it to the host first, and the one added last
// is what a null colour database stands for. Return conventions differ between slots, so the zero
// or non-zero expected has to be read slot by slot.
class ColoursText : public ::testing::Test {
protected:
  void SetUp() override {
    // The toolbox state lives outside the host, so it is reset before the new host is made.
    tbtest::Reset();
    tbtest::ResetAlertKnobs();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    setup = host->SetupRecord();
  }
  // Drops answers a test queued but did not use, so that they do not reach a later test.
  void TearDown() override { tbtest::ResetAlertKnobs(); }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    // The request list starts with a tag, followed by the ordinals of the group's functions; the
    // count passed includes the tag, so three ordinals make a list of four.
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
    // return the handle.
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }
  template <class S, class... A>
  auto Call(A... args) {
    // The arguments' types are deduced before the slot's function sees them, so a null pointer has
    // to be passed as nullptr: a plain 0 would arrive as an int.
    return QZSlotProc<S>(Group(S::group))(args...);
  }

  std::unique_ptr<QZHost> host;
  qzsetuprec setup{};
};

TEST_F(ColoursText, CommentsListInksOfProcessColoursAndEscapedSpotNames) {
  Document d = Blank();
  // A spot colour is listed by name alone. Its black value of 10000 must not bring Black into the
  // process colours expected below.
  d.colours.push_back(Colour{30, "Gold (metallic)", {60000, 50000, 0}, {0, 20000, 65535, 10000}, true});
  d.colours.push_back(Colour{31, "Unused Spot", {1, 2, 3}, {0, 0, 0, 0}, true});
  d.AddItem(Box(0, ItemKind::Picture, {0, 0, 10, 10}, Paint{kRed, 1.0}), 1);
  Item framed = Box(0, ItemKind::Picture, {20, 0, 30, 10});
  // Box makes frames of width 0; a width is set here so that the frame's paint and gap are drawn
  // with.
  framed.frame.width = 1;
  framed.frame.paint = Paint{30, 1.0};
  framed.frame.gap = Paint{kColorRegistration, 1.0};
  d.AddItem(framed, 1);
  host->AddDocument(d);

  using qzslot::print54_pscomments;
  // A null pointer asks for the length alone; the second call must give the same length along with
  // the text.
  const SInt32 length = Call<print54_pscomments>(nullptr);
  const char* comments = nullptr;
  EXPECT_EQ(Call<print54_pscomments>(&comments), length);
  ASSERT_NE(comments, nullptr);
  // Red is magenta and yellow; the registration colour is no document
  // colour; unused colours are left out.
  EXPECT_EQ(std::string(comments),
            "%%DocumentProcessColors: Magenta Yellow\r%%DocumentCustomColors: (Gold \\(metallic\\))\r");
  // The length leaves out the closing zero byte.
  EXPECT_EQ(SInt32(std::string(comments).size()), length);

  // The new document becomes the current one, and with no items it uses no inks.
  host->AddDocument(Blank());
  EXPECT_EQ(Call<print54_pscomments>(nullptr), 0);
}

TEST_F(ColoursText, TintsPropertiesAndConversions) {
  Document d = Blank();
  d.colours.push_back(Colour{40, "", {0, 0, 0}, {0, 0, 0, 65535}, false});
  host->AddDocument(d);
  RGBColor rgb{};
  // Half of pure red is pink.
  ASSERT_NE(Call<qzslot::color60_rgb>(nullptr, kRed, Fixed(0x8000), &rgb), 0);
  // The tint 0x8000 is one half in Fixed, and the colour is mixed with white: red stays 65535,
  // while green and blue go from 0 to half of 65535, 32767.5, rounded up to 32768.
  EXPECT_EQ(rgb.red, 65535);
  EXPECT_EQ(rgb.green, 32768);
  EXPECT_EQ(rgb.blue, 32768);
  // This slot answers 0 for a colour that does not exist, where the conversion below answers 0 for
  // success.
  EXPECT_EQ(Call<qzslot::color60_rgb>(nullptr, SInt16(99), Fixed(0x10000), &rgb), 0);

  using qzslot::color66_property;
  EXPECT_EQ(Call<color66_property>(nullptr, SInt16(kColorRegistration), 107), 1);
  EXPECT_EQ(Call<color66_property>(nullptr, SInt16(kRed), 107), 0);
  // Colour 40 is made of black ink alone, while the red has magenta and yellow.
  EXPECT_EQ(Call<color66_property>(nullptr, SInt16(40), 4), 1);
  EXPECT_EQ(Call<color66_property>(nullptr, SInt16(kRed), 4), 0);
  EXPECT_EQ(Call<color66_property>(nullptr, SInt16(kRed), 108), 0);
  EXPECT_NE(Call<color66_property>(nullptr, SInt16(99), 108), 0);

  QZColourValues values{};
  const UInt32 cmyk = SlugType("ZCMK"), none = SlugType("VNON");
  ASSERT_EQ(Call<qzslot::cx2_convert>(nullptr, SInt16(kRed), cmyk, none, &values, Fixed(0x8000), 0), 0);
  // Filled with 9 so that the zeros expected for the first and last components show that they were
  // written.
  UInt16 components[4] = {9, 9, 9, 9};
  ASSERT_NE(Call<qzslot::cc41_components>(cmyk, &values, components), 0);
  EXPECT_EQ(components[0], 0);
  EXPECT_EQ(components[1], 32768);
  EXPECT_EQ(components[2], 32768);
  EXPECT_EQ(components[3], 0);
  // Models other than CMYK and RGB are refused, and components of another
  // model too.
  EXPECT_NE(Call<qzslot::cx2_convert>(nullptr, SInt16(kRed), SlugType("ZLAB"), none, &values, Fixed(0x10000), 0), 0);
  EXPECT_EQ(Call<qzslot::cc41_components>(SlugType("ZRGB"), &values, components), 0);
}

TEST_F(ColoursText, ColourDatabasesBelongToTheirDocument) {
  Document first = Blank();
  host->AddDocument(first);
  // Taken while the first document is current; the handle must go on naming it after the second is
  // added.
  colordbrec** db = Call<qzslot::color28_curdb>();
  ASSERT_NE(db, nullptr);
  Document second;
  // Assigning the list replaces the standard colours, so 3 is the one colour that can be found.
  second.colours = {Colour{3, "Only", {0, 0, 0}, {0, 0, 0, 0}, false}};
  host->AddDocument(second);
  EXPECT_EQ(Call<qzslot::color41_first>(nullptr, SInt16(16)), 3);
  EXPECT_EQ(Call<qzslot::color41_first>(db, SInt16(16)), 0);
  EXPECT_EQ(Call<qzslot::color44_next>(db, SInt16(16), SInt16(kRed)), -4);  // the last one
  EXPECT_EQ(Call<qzslot::color44_next>(db, SInt16(16), SInt16(77)), -4);
  // The length byte is octal: \10 is 8, the length of "Test Red".
  const unsigned char name[] = "\10Test Red";
  EXPECT_EQ(Call<qzslot::color46_idbyname>(db, name, 0), kRed);
  // Null now means the second document, which has no colour of that name.
  EXPECT_EQ(Call<qzslot::color46_idbyname>(nullptr, name, 0), -4);
  // A number that is no colour database names no document.
  EXPECT_EQ(Call<qzslot::color41_first>(reinterpret_cast<colordbrec**>(uintptr_t(0x1234)), SInt16(16)), -4);
}

TEST_F(ColoursText, LinesOfATextBoxAreMadeAndReused) {
  Document d = Blank();
  Story s;
  s.id = 1;
  s.text = u"One\rTwo two\rThree";
  // The first run covers "One\rT" in the default size and the second the remaining 12 of 17
  // characters in size 20. The change falls inside the second line, so its height shows which size
  // counts.
  s.runs = {StyleRun{5}, StyleRun{SInt32(s.text.size()) - 5, "DejaVu Sans", 20}};
  s.boxes = {2};
  d.stories.push_back(s);
  Item box = Box(2, ItemKind::Text, {0, 0, 190, 290});
  box.text.story = 1;
  d.AddItem(box, 1);
  d.AddItem(Box(3, ItemKind::Picture, {0, 0, 10, 10}), 1);
  host->AddDocument(d);

  using qzslot::getsettext23_getlos;
  SInt32 id = 2, first = 7;
  losrec** lines = nullptr;
  ASSERT_EQ(Call<getsettext23_getlos>(&id, &first, UInt8(0), nullptr, reinterpret_cast<Handle>(&lines)), 0);
  EXPECT_EQ(first, 0);
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(GetHandleSize(reinterpret_cast<Handle>(lines)), Size(3 * sizeof(losrec)));
  EXPECT_EQ((*lines)[0].start, 0);
  EXPECT_EQ((*lines)[0].length, 4);  // with its Return
  EXPECT_EQ((*lines)[1].start, 4);
  EXPECT_EQ((*lines)[2].start, 12);
  EXPECT_EQ((*lines)[2].length, 5);
  // Each line as tall as the size at its start.
  EXPECT_EQ((*lines)[1].height, Fixed(12 * 1.2 * 65536 + 0.5));
  // Offset 12 lies in the second run, so the line is 24 points high; the line at offset 4 still
  // starts in the first run and gets 14.4.
  EXPECT_EQ((*lines)[2].height, Fixed(20 * 1.2 * 65536 + 0.5));
  EXPECT_GT((*lines)[1].top, (*lines)[0].top);

  // From the line holding an offset, into the same handle.
  first = 9;
  ASSERT_EQ(Call<getsettext23_getlos>(&id, &first, UInt8(1), nullptr, reinterpret_cast<Handle>(&lines)), 0);
  // Offset 9 lies in the line covering 4 to 11, so `first` moves back to 4 and two lines remain.
  EXPECT_EQ(first, 4);
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(lines)), Size(2 * sizeof(losrec)));
  DisposeHandle(reinterpret_cast<Handle>(lines));

  id = 3;
  // A picture box has no lines to give.
  EXPECT_NE(Call<getsettext23_getlos>(&id, &first, UInt8(0), nullptr, nullptr), 0);
  EXPECT_NE(Call<getsettext23_getlos>(nullptr, &first, UInt8(0), nullptr, nullptr), 0);
}

TEST_F(ColoursText, StringUnitsStayInsideTheString) {
  const QZLibraryInfo& info = QZGetLibraryInfo(QZLibraryTableID::accessorstring);
  ZVAccessorStringFuncGrpRec table{};
  // Unlike a group, a library fills a table owned by the caller, whose size is passed along.
  ASSERT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &table, sizeof table), 0);
  const UInt8 bytes[] = {'a', 'b', 'c'};
  QZStringRef s = nullptr;
  ASSERT_EQ(QZLibSlotProc<qzslot::str19_make>(table)(bytes, 0, 3, &s), 0);
  UniChar units[4] = {0, 0, 0, 0x7777};
  EXPECT_EQ(QZLibSlotProc<qzslot::str12_getchars>(table)(s, 1, 2, units, 0), 0);
  EXPECT_EQ(units[0], 'b');
  EXPECT_EQ(units[1], 'c');
  // Two units from position 2 would need position 3, but the string ends at 2.
  EXPECT_NE(QZLibSlotProc<qzslot::str12_getchars>(table)(s, 2, 2, units, 0), 0);
  EXPECT_NE(QZLibSlotProc<qzslot::str12_getchars>(table)(s, -1, 1, units, 0), 0);
  EXPECT_NE(QZLibSlotProc<qzslot::str12_getchars>(table)(s, 0, 1, nullptr, 0), 0);
  QZLibSlotProc<qzslot::str3_release>(table)(s);
}

TEST_F(ColoursText, AlertsAreRecordedAndAnswerTheScriptedItem) {
  // Octal length bytes again; a hexadecimal \x1a would take the letter in as a digit.
  const unsigned char a[] = "\1a", b[] = "\2bc";
  ParamText(a, b, a, b);
  tbtest::QueueAlertAnswer(3);
  EXPECT_EQ(Call<qzslot::error1_alert>(0, SInt16(500), nullptr), 3);
  // The queued answer was used up by the first alert, so this one gets 1.
  EXPECT_EQ(Call<qzslot::error1_alert>(0, SInt16(501), nullptr), 1);
  ASSERT_EQ(host->Alerts().size(), 2u);
  EXPECT_EQ(host->Alerts()[0].number, 500);
  EXPECT_EQ(host->Alerts()[0].text, "a\nbc\na\nbc");
}

TEST_F(ColoursText, DialogListsRefuseRowsOutsideThem) {
  SInt32 dialog = 0, list = 0, icon = 0;
  ASSERT_EQ(Call<qzslot::hzcore1_newdialog>(SInt16(128), &dialog), 0);
  const Rect r{0, 0, 10, 10};
  ASSERT_EQ(Call<qzslot::hzcore8_newcontrol>(dialog, SInt16(1), kQZControlList, &r, &list), 0);
  ASSERT_EQ(Call<qzslot::hzcore8_newcontrol>(dialog, SInt16(2), kQZControlStaticIcon, &r, &icon), 0);
  EXPECT_NE(Call<qzslot::hzcore8_newcontrol>(dialog, SInt16(3), SInt32(99), &r, &icon), 0);
  // The list is still empty, so 0 is the one valid place to insert.
  EXPECT_NE(Call<qzslot::hzctllst13_insertrow>(list, SInt32(1), kQZListRowText), 0);  // past the end
  EXPECT_NE(Call<qzslot::hzctllst13_insertrow>(list, SInt32(0), SInt32(7)), 0);        // no such kind
  ASSERT_EQ(Call<qzslot::hzctllst13_insertrow>(list, SInt32(0), kQZListRowText), 0);
  // With one row, 0 is the last row that can be removed, although 1 would be valid for inserting.
  EXPECT_NE(Call<qzslot::hzctllst14_removerow>(list, SInt32(1)), 0);
  EXPECT_NE(Call<qzslot::hzctllst14_removerow>(icon, SInt32(0)), 0);  // not a list
  unsigned char text[256];
  EXPECT_NE(Call<qzslot::hzctllst16_rowtext>(list, SInt32(-1), SInt32(255), text), 0);

  // Meta-list texts are cut to the reader's capacity.
  QZMetaListRef meta = 0;
  ASSERT_EQ(Call<qzslot::hzctllst18_rowmetalist>(list, SInt32(0), &meta), 0);
  // Octal \12 is 10, the number of letters; a capacity of 4 keeps "abcd" and sets the length byte
  // to 4.
  const unsigned char long_text[] = "\12abcdefghij";
  ASSERT_EQ(Call<qzslot::xmetalist23_addtext>(meta, kQZMetaEntryFlag, 0, 0, 0, long_text), 0);
  ASSERT_EQ(Call<qzslot::hzctllst16_rowtext>(list, SInt32(0), SInt32(4), text), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "abcd");
  // A meta list given to a control that does not take it is refused.
  EXPECT_NE(Call<qzslot::hzctlpcb10_setcontent>(icon, meta, 0), 0);

  // Closing the dialog drops its controls and their meta lists.
  ASSERT_EQ(Call<qzslot::hzcore7_disposedialog>(dialog), 0);
  SInt32 count = 0;
  EXPECT_NE(Call<qzslot::hzctllst10_count>(list, &count), 0);
  EXPECT_NE(Call<qzslot::xmetalist3_count>(meta, &count), 0);
}

TEST_F(ColoursText, DialogsOfOneHostAreNotSeenByTheNext) {
  SInt32 dialog = 0, control = 0;
  ASSERT_EQ(Call<qzslot::hzcore1_newdialog>(SInt16(128), &dialog), 0);
  const Rect r{0, 0, 10, 10};
  ASSERT_EQ(Call<qzslot::hzcore8_newcontrol>(dialog, SInt16(1), kQZControlCheckBox, &r, &control), 0);
  // The old host is destroyed before the next is made; assigning directly would build the new one
  // while the old still existed.
  host.reset();
  host = std::make_unique<QZHost>();
  // Group calls through this record, so it must come from the new host.
  setup = host->SetupRecord();
  SInt16 value = 0;
  EXPECT_NE(Call<qzslot::hzctlbtn9_value>(control, &value), 0);
  Rect bounds{};
  // This lookup names an item but no dialog, so a dialog left over from the old host would be
  // found here.
  EXPECT_NE(Call<qzslot::hzdev41_itemrect>(SInt16(1), &bounds), 0);
}

}  // namespace

}  // namespace colourstext_test
