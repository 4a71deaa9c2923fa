// The layer name and style name dialogs opened from the module's resources:
// the hand-over of the layer name through the preference database, the
// name shown selected, OK following the field, the 31-character limit and
// the refusal of a style name another style has.  Expected texts are the
// module's resource strings and the names the tests hand in.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "UIDialogFixture.h"
#include "dialogs/CTextEdit.h"
#include "foundation/CDatabase.h"
#include "foundation/LHandleStream.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "toolbox/Events.h"

namespace {

using namespace uitest;

class NameDialogs : public UIDialogTest {
protected:
  static CTextEdit* Field(CDialogRef* d) { return dynamic_cast<CTextEdit*>(d->GetItem(kNameFieldItem)); }
  static bool OKEnabled(CDialogRef* d) { return d->GetItem(kNameOKItem)->IsEnabled(); }
  // A key typed into the dialog, routed to its target as the event router
  // routes it.
  static void Type(CDialogRef* d, UInt8 charCode, UInt8 keyCode = 0) {
    EventRecord e{};
    e.what = keyDown;
    e.message = UInt32(charCode) | (UInt32(keyCode) << 8);
    e.when = 1000;
    CTrackerRef t;
    t(&e);
    d->Track(t);
  }
  static void Erase(CDialogRef* d) { Type(d, 8, 0x33); }
  TStyleObj<CEffectSettings>& Styles() { return *obj->GetStyles(); }
  void AddStyle(const std::string& name) {
    CEffectSettings s;
    s.SetName(name);
    Styles().SetStyle(s);
  }
};

TEST_F(NameDialogs, TheLayerNameArrivesThroughThePreferenceRecordAndShowsSelected) {
  CNameStyleDialog* opener = Open<CNameStyleDialog>();
  ASSERT_NE(opener, nullptr);
  CNameDialog::OpenNameDialog("Layer 7", opener);
  CNameDialog* d = Youngest<CNameDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetDialogBoss()->GetParentDialogBoss(), opener->GetDialogBoss());
  EXPECT_EQ(d->GetDialogBoss()->GetTitle(), "Layer Name");
  ASSERT_NE(Field(d), nullptr);
  EXPECT_EQ(Field(d)->GetText(), "Layer 7");
  EXPECT_EQ(d->GetTarget(), Field(d));
  SInt32 from = -1, to = -1;
  Field(d)->GetSelectionRange(from, to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 7);
  EXPECT_EQ(d->GetDefaultItem(), d->GetItem(kNameOKItem));
  EXPECT_EQ(d->GetCancelItem(), d->GetItem(kNameCancelItem));

  // The record stays: type 'name' as it is, id 20000, the length in the
  // database's byte order and the bytes.
  CDatabase* prefs = CSession::Instance()->GetPreferenceDatabase();
  LHandleStream& record = prefs->GetData(0x6E616D65, 20000);
  ASSERT_EQ(record.GetLength(), 11);
  const bool little = prefs->GetEndian() == LStream::kLittleEndian ||
                      (prefs->GetEndian() == LStream::kHostEndian && std::endian::native == std::endian::little);
  const UInt8 length[2][4] = {{0, 0, 0, 7}, {7, 0, 0, 0}};
  EXPECT_EQ(std::memcmp(*record.GetSysHandle(), length[little ? 1 : 0], 4), 0);
  EXPECT_EQ(std::memcmp(*record.GetSysHandle() + 4, "Layer 7", 7), 0);
}

// A damaged hand-over record (a length beyond its bytes) opens the dialog
// with an empty name instead of failing.
TEST_F(NameDialogs, ADamagedHandOverRecordGivesAnEmptyName) {
  CNameStyleDialog* opener = Open<CNameStyleDialog>();
  CNameDialog::OpenNameDialog("x", opener);
  LHandleStream& record = CSession::Instance()->GetPreferenceDatabase()->GetData(0x6E616D65, 20000);
  (*record.GetSysHandle())[0] = char(0x7F);
  (*record.GetSysHandle())[3] = char(0x7F);
  CDialogRef* d = nullptr;
  ASSERT_NO_THROW(opener->OpenChildDialogBoss('xbs1', 'name'));
  d = Youngest<CNameDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Field(d)->GetText(), "");
}

TEST_F(NameDialogs, OKFollowsTheFieldButAnEmptyFirstNameCanBeConfirmed) {
  CNameStyleDialog* opener = Open<CNameStyleDialog>();
  CNameDialog::OpenNameDialog("", opener);
  CNameDialog* d = Youngest<CNameDialog>();
  ASSERT_NE(d, nullptr);
  // The resource's OK is enabled: the empty name can be confirmed as it is.
  EXPECT_TRUE(OKEnabled(d));
  Type(d, 'a');
  EXPECT_EQ(Field(d)->GetText(), "a");
  EXPECT_TRUE(OKEnabled(d));
  Erase(d);
  EXPECT_EQ(Field(d)->GetText(), "");
  EXPECT_FALSE(OKEnabled(d));
  Type(d, 'b');
  EXPECT_TRUE(OKEnabled(d));
}

TEST_F(NameDialogs, NamesLongerThan31CharactersCannotBeTyped) {
  // Both dialogs limit the field alike.
  for (bool layer : {true, false}) {
    SCOPED_TRACE(layer ? "layer name" : "style name");
    CDialogRef* d = nullptr;
    if (layer) {
      CNameStyleDialog* opener = Open<CNameStyleDialog>();
      CNameDialog::OpenNameDialog("", opener);
      d = Youngest<CNameDialog>();
    } else {
      d = Open<CNameStyleDialog>();
      Erase(d);
    }
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 40; ++i) Type(d, UInt8('a' + i % 26));
    const std::string typed = Field(d)->GetText();
    EXPECT_EQ(typed.size(), 31u);
    EXPECT_EQ(typed, "abcdefghijklmnopqrstuvwxyzabcde");
  }
}

TEST_F(NameDialogs, ANewStyleStartsUntitledAndADuplicateIsRefusedWithTheAlert) {
  AddStyle("Soft");
  EffectsParent parent;
  EffectsDialogBoss& effects = parent.Boss();
  CNameStyleDialog* d = Open<CNameStyleDialog>(&effects);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->IsRenaming());
  EXPECT_EQ(d->GetDialogBoss()->GetTitle(), "New Style");
  // The untitled name of the style names list.
  EXPECT_EQ(Field(d)->GetText(), "Untitled");
  SInt32 from = -1, to = -1;
  Field(d)->GetSelectionRange(from, to);
  EXPECT_EQ(to - from, 8);

  live.host.Trace().Clear();
  Field(d)->SetText("Soft");
  EXPECT_FALSE(d->GetDialogBoss()->Verify());
  ASSERT_EQ(ErrorAlerts().size(), 1u);
  EXPECT_EQ(Field(d)->GetText(), "Soft");
  ASSERT_EQ(live.host.Alerts().size(), 1u);
  EXPECT_EQ(live.host.Alerts()[0].text, "A style of that name exists already. Please choose another name.");

  Field(d)->SetText("Softer");
  EXPECT_TRUE(d->GetDialogBoss()->Verify());
  EXPECT_EQ(ErrorAlerts().size(), 1u);
}

TEST_F(NameDialogs, RenamingAcceptsTheStylesOwnNameButNotAnothers) {
  AddStyle("Soft");
  AddStyle("Hard");
  Styles().SetLastUsedStyleName("Soft");
  CNameStyleDialog* d = Open<CNameStyleDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->IsRenaming());
  EXPECT_EQ(d->GetDialogBoss()->GetTitle(), "Rename Style");
  EXPECT_EQ(Field(d)->GetText(), "Soft");
  live.host.Trace().Clear();
  EXPECT_TRUE(d->GetDialogBoss()->Verify());
  Field(d)->SetText("Hard");
  EXPECT_FALSE(d->GetDialogBoss()->Verify());
  Field(d)->SetText("Firm");
  EXPECT_TRUE(d->GetDialogBoss()->Verify());
  EXPECT_EQ(ErrorAlerts().size(), 1u);
}

}  // namespace
