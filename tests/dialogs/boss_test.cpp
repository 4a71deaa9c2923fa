// Dialog bosses and their saved state: the 'DBOS' record, its ids, opening
// again where the dialog was, sizes in steps, the close request.
#include <cstring>

#include "BossFixture.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "toolbox/AppleEvents.h"

namespace dlgtest {
namespace {

constexpr UInt32 kDBOS = 0x534F4244;  // 'DBOS' with its bytes reversed for the database

// Little-endian fields of a record, written by hand.
struct Bytes {
  std::vector<UInt8> b;
  void u32(UInt32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(UInt8(v >> (8 * i)));
  }
  void u8(UInt8 v) { b.push_back(v); }
  void str(const std::string& s) {
    u32(UInt32(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  void f64(double d) {
    UInt64 v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) b.push_back(UInt8(v >> (8 * i)));
  }
};

std::vector<UInt8> RecordBytes(CDatabase& db, SInt32 id) {
  LHandleStream& record = db.GetData(kDBOS, id);
  std::vector<UInt8> out(size_t(record.GetLength()));
  record.SetMarker(0, LStream::kFromStart);
  if (!out.empty()) record.ReadData(out.data(), SInt32(out.size()));
  return out;
}

TEST_F(DialogTest, PlainBossSavesItsEightySixByteRecord) {
  auto* boss = Open<PlainBoss>();
  boss->Move(120, 80);
  boss->Size(300, 200);
  SaveBossStream(boss);
  ASSERT_TRUE(mDatabase.Exists(kDBOS, 20000));
  Bytes want;
  want.str("xbs1-name");
  want.u32(120);
  want.u32(80);
  want.u8(0);      // not zoomed
  want.u32(1);     // container prefs version
  want.str("");    // title
  want.u32(300);   // min width
  want.u32(300);   // max width
  want.u32(200);   // min height
  want.u32(200);   // max height
  want.u32(1);     // vertical step
  want.u32(1);     // horizontal step
  want.f64(80);    // custom size: top, left, bottom, right
  want.f64(120);
  want.f64(280);
  want.f64(420);
  ASSERT_EQ(want.b.size(), 86u);
  EXPECT_EQ(RecordBytes(mDatabase, 20000), want.b);
  EXPECT_EQ(mDatabase.GetData(kDBOS, 20000).GetEndian(), LStream::kLittleEndian);
}

TEST_F(DialogTest, ReopenedDialogStandsWhereItWasSaved) {
  auto* boss = Open<PlainBoss>();
  boss->Move(120, 80);
  boss->Size(300, 200);
  SaveBossStream(boss);

  auto* again = new PlainBoss(NameDialog::kClassID, "Again");
  mBosses.emplace_back(again->GetBossID(), again);
  std::unique_ptr<LDataStream> state(RestoreBossStream(again));
  ASSERT_NE(state, nullptr);
  again->Init(*state);
  again->Show();
  CRect content;
  again->GetContentBoundsRect(content);
  EXPECT_EQ(content, CRect(80, 120, 280, 420));
  EXPECT_EQ(again->GetPrefs().mLeft, 120);
  EXPECT_EQ(again->GetPrefs().mTop, 80);
}

TEST_F(DialogTest, RecordIdsCountFromTwentyThousandAndFillGaps) {
  auto* name = Open<PlainBoss>(NameDialog::kClassID, 'xbs1');
  auto* other = Open<PlainBoss>(NameDialog::kClassID, 'xbs2');
  SaveBossStream(name);
  SaveBossStream(other);
  EXPECT_TRUE(mDatabase.Exists(kDBOS, 20000));
  EXPECT_TRUE(mDatabase.Exists(kDBOS, 20001));
  // Saving the same kind again reuses its record.
  SaveBossStream(name);
  EXPECT_EQ(mDatabase.GetIDCount(kDBOS), 2);

  // Records 20000 and 20002 in a database read afresh: a new name gets 20001.
  mDatabase.DeleteData(kDBOS, 20001);
  auto* third = Open<PlainBoss>(NameDialog::kClassID, 'xbs3');
  // The table still gives 20001 to the deleted kind: the new one gets 20002.
  SaveBossStream(third);
  EXPECT_TRUE(mDatabase.Exists(kDBOS, 20002));
  // Read afresh from the records 20000 and 20002, a new name fills the gap.
  SetBossStreamDatabase(&mDatabase);
  EXPECT_EQ(mDatabase.GetIDCount(kDBOS), 2);
  auto* fourth = Open<PlainBoss>(NameDialog::kClassID, 'xbs4');
  EXPECT_EQ(fourth->GetBossStreamResourceID("xbs4-name"), 20001);
  EXPECT_EQ(fourth->GetBossStreamResourceID("xbs3-name"), 20002);
}

TEST_F(DialogTest, NoFreeRecordIdThrowsAndSavesNothing) {
  auto* boss = Open<PlainBoss>();
  for (SInt32 id = 20000; id <= 32766; ++id)
    ASSERT_EQ(boss->GetBossStreamResourceID("kind-" + std::to_string(id)), id);
  try {
    SaveBossStream(boss);
    ADD_FAILURE() << "saved without a free id";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CDialogBoss::GetBossStreamResourceID() failed.");
  }
  EXPECT_EQ(mDatabase.GetIDCount(kDBOS), 0);
}

TEST_F(DialogTest, DamagedRecordOpensWithDefaults) {
  // A record with the right name whose state ends after three bytes.
  Bytes damaged;
  damaged.str("xbs1-name");
  damaged.u8(7);
  damaged.u8(0);
  damaged.u8(0);
  LByteStream record;
  record.WriteData(damaged.b.data(), SInt32(damaged.b.size()));
  record.SetMarker(0, LStream::kFromStart);
  mDatabase.PutData(kDBOS, 20000, record);
  auto* boss = new PlainBoss(NameDialog::kClassID, "Damaged");
  mBosses.emplace_back(boss->GetBossID(), boss);
  std::unique_ptr<LDataStream> state(RestoreBossStream(boss));
  ASSERT_NE(state, nullptr);
  EXPECT_NO_THROW(boss->Init(*state));
  EXPECT_EQ(boss->GetPrefs().mLeft, 0);
  EXPECT_EQ(boss->GetPrefs().mTop, 0);
  ASSERT_NE(boss->GetDialogRef(), nullptr);
  EXPECT_TRUE(boss->GetDialogRef()->IsInitialized());
  // A record with a container part of another version keeps the defaults.
  Bytes other;
  other.str("xbs1-name");
  other.u32(10);
  other.u32(20);
  other.u8(1);
  other.u32(2);  // version 2
  other.str("Saved title");
  LByteStream second;
  second.WriteData(other.b.data(), SInt32(other.b.size()));
  second.SetMarker(0, LStream::kFromStart);
  mDatabase.PutData(kDBOS, 20000, second);
  auto* later = new PlainBoss(NameDialog::kClassID, "Later");
  mBosses.emplace_back(later->GetBossID(), later);
  std::unique_ptr<LDataStream> laterState(RestoreBossStream(later));
  ASSERT_NE(laterState, nullptr);
  later->Init(*laterState);
  EXPECT_EQ(later->GetPrefs().mLeft, 10);
  EXPECT_EQ(later->GetDialogRef()->GetTitle(), "");
}

TEST_F(DialogTest, UnregisteredContainerClassThrowsAndLeavesNoRegistration) {
  auto* boss = new PlainBoss('abcd', "Nothing");
  std::unique_ptr<PlainBoss> owner(boss);
  try {
    boss->Init();
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(),
                 "CDialogBoss could not create classID 'abcd'... did you forget to register it in "
                 "InitDialogs?");
  }
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(boss->GetBossID()), nullptr);
  EXPECT_EQ(EventDispatcher::GetDialogBoss(boss->GetWindowRef()), nullptr);
  boss->Destroy();
}

TEST_F(DialogTest, SizeFollowsTheSizeSteps) {
  auto* boss = Open<PlainBoss>(SizableDialog::kClassID, 'xbs1', 20300);
  boss->GetDialogRef()->SetHorizontalIncrement(10);
  boss->Size(305, 200);
  CRect content;
  boss->GetContentBoundsRect(content);
  EXPECT_EQ(content.Width(), 300);
  EXPECT_EQ(content.Height(), 200);
  SInt32 w = 0, h = 200;
  boss->IncrementDimensions(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(boss->GetDialogRef()->GetLastDialogDimensions().x, 300);
  EXPECT_EQ(boss->GetDialogRef()->GetLastDialogDimensions().y, 200);
  // Any size clears the zoomed state.
  boss->SetZoomedState(true);
  boss->Size(400, 300);
  EXPECT_FALSE(boss->IsZoomed());
}

TEST_F(DialogTest, FirstShowCentresAtTheTemplateFractionsUnlessMovedBefore) {
  auto* centred = Open<PlainBoss>();
  centred->Show();
  CRect content;
  centred->GetContentBoundsRect(content);
  // Centred horizontally on the 1024-pixel screen: (1024 - 300) / 2.
  EXPECT_EQ(content.left, 362);
  auto* moved = Open<PlainBoss>();
  moved->Move(40, 60);
  moved->Show();
  moved->GetContentBoundsRect(content);
  EXPECT_EQ(content.left, 40);
  EXPECT_EQ(content.top, 60);
}

}  // namespace
}  // namespace dlgtest
