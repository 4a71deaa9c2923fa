// Host-bound dialog bosses: their checksums (judged by Python's zlib), the
// document-state check and its one message per check, the key-focus
// questions, the host's idle callback and the two-phase close.
#include <cstdio>
#include <cstring>
#include <vector>

#include "BossFixture.h"
#include "common/OutsideTools.h"
#include "dialogs/XDialogBoss.h"
#include "toolbox/Memory.h"

namespace dlgtest {
namespace {

// A container that records the host-change messages it hears and answers
// the focus question as told.
class RecordingDialog : public CDialogRef {
public:
  // Bosses opened with this id get a RecordingDialog as their container once SetUp has registered
  // the class.
  static constexpr UInt32 kClassID = 'rcdg';
  explicit RecordingDialog(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20100; }
  // The message decides what the untyped parameter points to: a TNotificationRec for a host
  // change, a bool for the focus question. Messages not recorded here go on to the base class, so
  // the dialog otherwise behaves as usual.
  void ListenToMessage(SInt32 message, void* parameter) override {
    if (message == kHostChangedMessage) {
      // Copied by value, so the tests can read the record after the check that sent it has
      // returned.
      changes.push_back(*static_cast<TNotificationRec*>(parameter));
    } else if (message == kMayFocusLeaveMessage) {
      ++focusQuestions;
      // Only a refusal is written. The asker has to start the answer at true, or consent would
      // look like a refusal.
      if (!letFocusGo) *static_cast<bool*>(parameter) = false;
    } else if (message == kFocusLostMessage) {
      ++focusLost;
    } else {
      CDialogRef::ListenToMessage(message, parameter);
    }
  }
  std::vector<TNotificationRec> changes;
  bool letFocusGo = true;
  int focusQuestions = 0;
  int focusLost = 0;
};

class HostBoss : public XDialogBoss {
public:
  // CDialogBoss is a virtual base, so this most derived class has to construct it itself; the
  // arguments XDialogBoss passes to it are ignored here.
  HostBoss(UInt32 containerID, const std::string& title)
      : CDialogBoss(containerID, title), XDialogBoss(containerID, title) {}
  UInt32 GetClassID() const override { return 'xbs1'; }
  SInt32 GetDialogID() const override { return 20100; }
  bool IsCloseRequestedNow() const { return mCloseRequested; }

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override {
    // Looks only in the current resource file, and the id is narrowed to the 16 bits that resource
    // ids have.
    return Get1Resource(type, static_cast<SInt16>(id));
  }
};

// A host whose state the test sets.
class FakeHost : public IHostBoundServices {
public:
  SInt16 GetFrontDocument() override { return document; }
  SInt32 GetSelectedBox() override { return box; }
  bool IsMultipleSelection(SInt32) override { return multiple; }
  // Any box counts as a group as soon as the test lists members, whichever id is asked about.
  bool IsGroup(SInt32) override { return !group.empty(); }
  Handle GetBoxesInGroup(SInt32) override {
    // Each call makes a new handle with four bytes per member, so three members give 12 bytes. An
    // empty group gives a handle of size 0, and the copy is skipped because data() may then be
    // null.
    Handle h = NewHandle(Size(group.size() * 4));
    if (!group.empty()) std::memcpy(*h, group.data(), group.size() * 4);
    return h;
  }
  SInt32 GetDocumentValue() override { return docValue; }
  // Document 0 is a real document; only negative numbers mean that none is open.
  bool HasDocumentWindow() override { return document >= 0; }
  SInt16 GetToolMode() override { return toolMode; }
  bool InMasterPageMode() override { return master; }
  // Selector 0 answers the current spread and any other value the selected box's, so a test can
  // change one without the other.
  SInt16 GetSpread(SInt32 which) override { return which == 0 ? spread : boxSpread; }
  SInt16 GetItemsOnSpread(SInt16) override { return items; }
  bool CanHoldPicture(SInt32) override { return pictureBox; }
  bool IsEmptyPictureBox(SInt32) override { return !hasPicture; }
  bool IsOwnImage(SInt32) override { return ownImage; }
  bool GetPictureSnapshot(SInt32, UInt8* snapshot) override {
    // Clearing the whole snapshot first means that two snapshots can differ only in byte 20, the
    // angle the test sets.
    std::memset(snapshot, 0, kPictureSnapshotSize);
    snapshot[20] = pictureAngle;
    return true;
  }
  bool GetBoxGeometry(SInt32, SHostBoxGeometry& g) override {
    g = geometry;
    return true;
  }
  bool IsIdleCallbackInstalled() override { return idleInstalled; }
  void InstallIdleCallback() override {
    // The counter and the flag change together, so a test can tell a real installation from a
    // callback that was there from the start.
    ++installs;
    idleInstalled = true;
  }
  void RemoveIdleCallback() override {
    ++removals;
    idleInstalled = false;
  }
  void CloseHostWindow(XDialogBoss* boss) override {
    ++closeCalls;
    // The call is counted before this return, so a refused close still shows up in closeCalls.
    if (!closeWindows) return;
    // As the host's closing message does: the flag is read and cleared and
    // the boss destroyed again.
    boss->SetCloseRequested(false);
    boss->Destroy();
  }
  // Keeps the address only for comparison. The boss is being deleted, so the pointer must not be
  // followed later.
  void BossDeleted(XDialogBoss* boss) override { deleted.push_back(boss); }

  SInt16 document = -1;
  SInt32 box = 0;
  bool multiple = false;
  std::vector<SInt32> group;
  SInt32 docValue = 0;
  SInt16 toolMode = 0;
  bool master = false;
  SInt16 spread = 0;
  SInt16 boxSpread = 0;
  SInt16 items = 0;
  bool pictureBox = false;
  bool hasPicture = false;
  bool ownImage = false;
  UInt8 pictureAngle = 0;
  SHostBoxGeometry geometry;
  // Starts as installed, so bosses opened by tests that don't care about idling neither install
  // nor remove the callback.
  bool idleInstalled = true;
  int installs = 0;
  int removals = 0;
  int closeCalls = 0;
  bool closeWindows = true;
  std::vector<XDialogBoss*> deleted;
};

class XDialogBossTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    TRegistrar<RecordingDialog>::Register();
    // Set before any boss exists, because constructing one already asks the host about the idle
    // callback.
    SetHostBoundServices(&mHost);
  }
  void TearDown() override {
    for (HostBoss* boss : mOpen) {
      // A test may have destroyed its boss already; the lookup by id makes sure that only one the
      // dispatcher still knows is destroyed here. The boss object itself must still exist for
      // this, so a test that deletes one has to take it out of mOpen.
      if (EventDispatcher::FindDialogBossByID(boss->GetBossID()) == boss) boss->Destroy();
      delete boss;
    }
    mOpen.clear();
    // Comes after the deletions, since a deleted boss reports to the host, and before the fixture
    // goes, since mHost is a member of it.
    SetHostBoundServices(nullptr);
    DialogTest::TearDown();
  }

  // A boss on a window the "host" made, as the host interface binds it.
  HostBoss* OpenHostBoss() {
    const Rect bounds{80, 120, 280, 420};
    WindowRef window = nullptr;
    EXPECT_EQ(CreateNewWindow(kFloatingWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
    auto* boss = new HostBoss(RecordingDialog::kClassID, "Host");
    // The window is handed over before Init, so the boss works on the host's window and does not
    // own it.
    boss->SetWindowRef(window);
    boss->Init();
    // From here on TearDown deletes the boss, also when an assertion ends the test early.
    mOpen.push_back(boss);
    return boss;
  }
  // The unchecked cast holds only for bosses opened with RecordingDialog's class id. After Destroy
  // the container is gone and this gives null.
  RecordingDialog* Container(HostBoss* boss) { return static_cast<RecordingDialog*>(boss->GetDialogRef()); }

  FakeHost mHost;
  std::vector<HostBoss*> mOpen;
};

std::vector<char> Bytes(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

// zlib's crc32 continued from `start`, by the system's Python.
bool PythonCRC(const std::vector<unsigned char>& data, unsigned start, unsigned& out) {
  std::string hex;
  char two[3];
  for (unsigned char c : data) {
    // Hex digits carry any byte, zero and quotes included, through the shell's command line
    // unharmed.
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  const std::string python = testsupport::SystemPython();
  // A missing interpreter, a failed run and empty output all answer false and leave `out`
  // untouched.
  if (python.empty()) return false;
  int status = 0;
  const std::string text = testsupport::RunCapture(
      python + " -c \"import zlib,sys; print(zlib.crc32(bytes.fromhex('" + hex + "'), " + std::to_string(start) +
          "))\"",
      &status);
  if (status != 0 || text.empty()) return false;
  // Read as unsigned long, because a CRC with its top bit set does not fit a signed 32-bit
  // integer.
  out = unsigned(std::stoul(text));
  return true;
}

// ---------------------------------------------------------------------------

TEST(CalcCheckSum, NullIsZeroAndEmptyIsOne) {
  EXPECT_EQ(yorm::CalcCheckSum(nullptr), 0u);
  Handle empty = NewHandle(0);
  // With no bytes to work in, the checksum is just its start value, 1. That keeps an empty handle
  // distinct from a null one.
  EXPECT_EQ(yorm::CalcCheckSum(empty), 1u);
  DisposeHandle(empty);
}

TEST(CalcCheckSum, MatchesZlibCrc32FromOne) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  std::vector<std::vector<unsigned char>> inputs;
  inputs.push_back({'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  std::vector<unsigned char> ramp(1000);
  // Since 37 is odd, every run of 256 steps passes through all 256 byte values: 11, 48, 85 and so
  // on. The 1000 bytes thus use each value at least three times.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
  inputs.push_back(ramp);
  // Bytes from 0x80 up would go wrong if a signed char were used as a table index without masking.
  inputs.push_back({0x00, 0xFF, 0x80, 0x7F});
  for (const auto& bytes : inputs) {
    unsigned expected = 0;
    // Stops the test on failure, since `expected` would still be 0 and the comparison below would
    // mean nothing.
    ASSERT_TRUE(PythonCRC(bytes, 1, expected));
    Handle h = NewHandle(Size(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    EXPECT_EQ(yorm::CalcCheckSum(h), expected) << bytes.size() << " bytes";
    DisposeHandle(h);
  }
  // Continued from another start value, as the plain CRC-32 (start 0).
  unsigned plain = 0;
  ASSERT_TRUE(PythonCRC(inputs[0], 0, plain));
  EXPECT_EQ(yorm::CRCCheckSum(reinterpret_cast<const char*>(inputs[0].data()), 9, 0), plain);
}

TEST(CalcCheckSum, NineDigitsFromOneHaveTheKnownValue) {
  // The CRC-32 of "123456789" continued from 1 (zlib: crc32(1, ...)).
  const std::vector<char> digits = Bytes("123456789");
  // These two values need no Python, so the checksum is still checked where the comparison with
  // zlib is skipped. The same nine digits give different results from 1 and from 0, which shows
  // that the start value matters.
  EXPECT_EQ(yorm::CRCCheckSum(digits.data(), 9, 1), 0xDC8F2D65u);
  // The standard check value of CRC-32 from 0.
  EXPECT_EQ(yorm::CRCCheckSum(digits.data(), 9, 0), 0xCBF43926u);
}

TEST_F(XDialogBossTest, HostSuppliesTheWindowAndTheBossPlacesIt) {
  HostBoss* boss = OpenHostBoss();
  EXPECT_FALSE(boss->OwnsWindow());
  ASSERT_NE(boss->GetDialogRef(), nullptr);
  EXPECT_TRUE(boss->IsHostBound());
  // The dispatcher finds the boss by its window even though the host made that window.
  EXPECT_EQ(EventDispatcher::GetDialogBoss(boss->GetWindowRef()), boss);
}

TEST_F(XDialogBossTest, SubscribingTwiceListsOnce) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  boss->RequestNotification(dialog, kCurdocNotification);
  // A subscription is identified by its dialog and kind together. This repeat is dropped, while
  // the different kind on the next line gets an entry of its own, so three requests leave two.
  boss->RequestNotification(dialog, kCurdocNotification);
  boss->RequestNotification(dialog, kCurboxNotification);
  EXPECT_EQ(boss->GetNotificationList().size(), 2u);
  boss->RemoveNotification(dialog, kCurdocNotification);
  ASSERT_EQ(boss->GetNotificationList().size(), 1u);
  EXPECT_EQ(boss->GetNotificationList().front().mNotification, kCurboxNotification);
}

TEST_F(XDialogBossTest, OneMessagePerCheckInSubscriptionOrder) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  // The order of these requests matters: a check sends at most one message, for the first
  // subscription in the list that has something to report.
  boss->RequestNotification(dialog, kCurdocNotification);
  boss->RequestNotification(dialog, kCurboxNotification);
  boss->RequestNotification(dialog, kDocumentNotification);

  // A document comes to the front with a box selected: only kind 2 is sent,
  // and the selection is taken in silently.
  mHost.document = 3;
  mHost.box = 77;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 1u);
  EXPECT_EQ(dialog->changes[0].kind, kCurdocNotification);
  EXPECT_EQ(dialog->changes[0].GetNewShort(), 3);
  // The boss starts with -1, no document, as the stored one.
  EXPECT_EQ(dialog->changes[0].GetOldShort(), -1);

  // Nothing changed: the open document is reported.
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  // The first two kinds have nothing new, so the check gets as far as the third subscription. This
  // also shows that box 77 was stored by the previous check, or a box change would have come
  // first.
  EXPECT_EQ(dialog->changes[1].kind, kDocumentNotification);

  // Another box joins the selection: the same box id, now multiple.
  mHost.multiple = true;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 3u);
  EXPECT_EQ(dialog->changes[2].kind, kCurboxNotification);
  // Old and new are both 77, so a listener cannot tell from the ids alone what changed.
  EXPECT_EQ(dialog->changes[2].GetNewLong(), 77);
  EXPECT_EQ(dialog->changes[2].GetOldLong(), 77);

  // The last document closes: the box goes (0, 0) once, then only kind 2
  // and nothing at all.
  mHost.document = -1;
  mHost.box = 0;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 4u);
  EXPECT_EQ(dialog->changes[3].kind, kCurdocNotification);
  // With this subscription gone, a box change still pending would be sent by the next check. None
  // is, so the loss of box 77 was taken in by the check before, and the document kind stays quiet
  // while no document is open.
  boss->RemoveNotification(dialog, kCurdocNotification);
  boss->chgdocstat();
  EXPECT_EQ(dialog->changes.size(), 4u);
}

TEST_F(XDialogBossTest, ClosingTheDocumentReportsNoBoxOnce) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  boss->RequestNotification(dialog, kCurboxNotification);
  mHost.document = 1;
  mHost.box = 12;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 1u);
  EXPECT_EQ(dialog->changes[0].GetNewLong(), 12);
  EXPECT_EQ(dialog->changes[0].GetOldLong(), -1);
  // The host still answers box 12, yet the report says 0: without a document the boss does not go
  // by the host's selection. The second check then finds nothing new.
  mHost.document = -1;
  boss->chgdocstat();
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  EXPECT_EQ(dialog->changes[1].kind, kCurboxNotification);
  EXPECT_EQ(dialog->changes[1].GetNewLong(), 0);
  EXPECT_EQ(dialog->changes[1].GetOldLong(), 0);
}

TEST_F(XDialogBossTest, GroupMembersChangingIsAChangeOfBox) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  boss->RequestNotification(dialog, kCurboxNotification);
  mHost.document = 1;
  mHost.box = 40;
  mHost.group = {41, 42};
  boss->chgdocstat();
  boss->chgdocstat();
  EXPECT_EQ(dialog->changes.size(), 1u);
  // The box id stays 40, so only a comparison of the member lists can find this change. The
  // repeated check above shows that an unchanged list sends nothing.
  mHost.group = {41, 42, 43};
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  EXPECT_EQ(dialog->changes[1].GetNewLong(), 40);
  EXPECT_EQ(dialog->changes[1].GetOldLong(), 40);
}

TEST_F(XDialogBossTest, DocumentValueTransitions) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  boss->RequestNotification(dialog, kDocValueNotification);
  struct Step {
    SInt32 value;
    // When this is false, `flag` is not looked at.
    bool sends;
    UInt8 flag;
  };
  // The stored value starts at 0.
  const Step steps[] = {
      {1, true, 0},   // 0 -> 1: changed to 1 or less
      {2, true, 1},   // 1 -> 2: up from exactly 1
      {1, true, 0},   // 2 -> 1
      {0, true, 0},   // 1 -> 0
      {2, false, 0},  // 0 -> 2: up, but not from 1
      {2, false, 0},  // unchanged
      {3, false, 0},  // 2 -> 3
  };
  // The steps build on each other, because the boss keeps the last value between checks;
  // reordering them changes what each one tests. For instance, 2 is reported after 1 but not after
  // 0.
  for (const Step& s : steps) {
    // Emptied at each step, so the count shows what this one check sent.
    dialog->changes.clear();
    mHost.docValue = s.value;
    boss->chgdocstat();
    if (s.sends) {
      ASSERT_EQ(dialog->changes.size(), 1u) << "to " << s.value;
      EXPECT_EQ(dialog->changes[0].kind, kDocValueNotification);
      EXPECT_EQ(dialog->changes[0].GetFlag(), s.flag) << "to " << s.value;
    } else {
      EXPECT_TRUE(dialog->changes.empty()) << "to " << s.value;
    }
  }
}

TEST_F(XDialogBossTest, SpreadToolModeAndItemsReportNewAndOld) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  // Document 0 counts as open; with the default -1 there would be no spread to report.
  mHost.document = 0;
  boss->RequestNotification(dialog, kSpreadNotification);
  mHost.spread = 4;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 1u);
  EXPECT_EQ(dialog->changes[0].kind, kSpreadNotification);
  EXPECT_EQ(dialog->changes[0].GetNewShort(), 4);
  EXPECT_EQ(dialog->changes[0].GetOldShort(), 0);
  mHost.spread = 2;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  EXPECT_EQ(dialog->changes[1].GetNewShort(), 2);
  EXPECT_EQ(dialog->changes[1].GetOldShort(), 4);
  // Each kind is removed before the next is tried. An earlier entry with something to report would
  // otherwise use up the single message of a check.
  boss->RemoveNotification(dialog, kSpreadNotification);

  // The tool mode starts unknown (-1).
  dialog->changes.clear();
  boss->RequestNotification(dialog, kToolModeNotification);
  mHost.toolMode = 5;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 1u);
  EXPECT_EQ(dialog->changes[0].GetNewShort(), 5);
  EXPECT_EQ(dialog->changes[0].GetOldShort(), -1);
  boss->RemoveNotification(dialog, kToolModeNotification);

  // Items on the selected box's spread: a change of spread always reports,
  // with -1 as the old count.
  dialog->changes.clear();
  boss->RequestNotification(dialog, kItemsOnSpreadNotification);
  mHost.box = 9;
  mHost.boxSpread = 0;
  mHost.items = 0;
  // Spread 0 with 0 items equals the starting state, so nothing is sent although a box is now
  // selected.
  boss->chgdocstat();
  EXPECT_TRUE(dialog->changes.empty());
  mHost.boxSpread = 3;
  // Only the spread changed, from 0 to 3, and the count is still 0. The old count belonged to
  // another spread, so -1 stands in its place.
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 1u);
  EXPECT_EQ(dialog->changes[0].GetNewShort(), 0);
  EXPECT_EQ(dialog->changes[0].GetOldShort(), -1);
  mHost.items = 6;
  // The spread is still 3, so this time the old value is the real earlier count: 0 to 6.
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  EXPECT_EQ(dialog->changes[1].GetNewShort(), 6);
  EXPECT_EQ(dialog->changes[1].GetOldShort(), 0);
}

TEST_F(XDialogBossTest, PictureContentAttributesAndGeometry) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  mHost.document = 0;
  mHost.box = 5;
  mHost.pictureBox = true;
  boss->RequestNotification(dialog, kPictureContentNotification);
  // The box can hold a picture but is empty, which is no change from the starting state.
  boss->chgdocstat();
  EXPECT_TRUE(dialog->changes.empty());
  mHost.hasPicture = true;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 1u);
  EXPECT_EQ(dialog->changes[0].kind, kPictureContentNotification);
  // The picture is still there; whether it is the host's own image is compared too, so this alone
  // sends a second message.
  mHost.ownImage = true;
  boss->chgdocstat();
  EXPECT_EQ(dialog->changes.size(), 2u);
  boss->RemoveNotification(dialog, kPictureContentNotification);

  dialog->changes.clear();
  boss->RequestNotification(dialog, kPictureAttributesNotification);
  boss->chgdocstat();  // the first snapshot differs from the stored 0
  boss->chgdocstat();
  EXPECT_EQ(dialog->changes.size(), 1u);
  // Changes byte 20 of the snapshot, enough to make it differ from the one stored before.
  mHost.pictureAngle = 9;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  EXPECT_EQ(dialog->changes[1].kind, kPictureAttributesNotification);
  boss->RemoveNotification(dialog, kPictureAttributesNotification);

  dialog->changes.clear();
  boss->RequestNotification(dialog, kBoxGeometryNotification);
  mHost.geometry.type = 0;
  boss->chgdocstat();  // from the starting type 254
  ASSERT_EQ(dialog->changes.size(), 1u);
  // The type stays 0, so the change must be found in the bounds.
  mHost.geometry.bounds[2] = 0x10000;
  boss->chgdocstat();
  ASSERT_EQ(dialog->changes.size(), 2u);
  EXPECT_EQ(dialog->changes[1].kind, kBoxGeometryNotification);
  // The box disappearing sends nothing of this kind.
  mHost.box = 0;
  boss->chgdocstat();
  boss->chgdocstat();
  EXPECT_EQ(dialog->changes.size(), 2u);
}

TEST_F(XDialogBossTest, OnlyTheCurrentContainersSubscriptionsCount) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* other = Container(OpenHostBoss());
  mHost.document = 1;
  // The subscription is made at the first boss for the second boss's dialog. An open document is
  // reported whenever nothing else changed, so silence here means that the entry was passed over
  // for naming a container that is not this boss's own.
  boss->RequestNotification(other, kDocumentNotification);
  boss->chgdocstat();
  EXPECT_TRUE(other->changes.empty());
  EXPECT_TRUE(Container(boss)->changes.empty());
}

TEST_F(XDialogBossTest, KeySwitchOutAsksTheContainer) {
  HostBoss* boss = OpenHostBoss();
  RecordingDialog* dialog = Container(boss);
  EXPECT_TRUE(boss->keyswitchout());
  dialog->letFocusGo = false;
  EXPECT_FALSE(boss->keyswitchout());
  EXPECT_EQ(dialog->focusQuestions, 2);
  // Losing the focus is a notice, not a question: the dialog still refuses to let go, yet this
  // answers true and the dialog hears of it once.
  EXPECT_TRUE(boss->lostfocus());
  EXPECT_EQ(dialog->focusLost, 1);
}

TEST_F(XDialogBossTest, IdleCallbackFollowsTheFirstAndLastBoss) {
  mHost.idleInstalled = false;
  // The count is shared by all bosses, so it is compared with its value at the start and not with
  // 0.
  const SInt32 before = XDialogBoss::GetReferenceCount();
  auto* a = new HostBoss(RecordingDialog::kClassID, "a");
  auto* b = new HostBoss(RecordingDialog::kClassID, "b");
  EXPECT_EQ(XDialogBoss::GetReferenceCount(), before + 2);
  // Two bosses but one installation: the second finds the callback in place.
  EXPECT_EQ(mHost.installs, 1);
  delete a;
  // One boss is left and still needs the callback; only the last deletion removes it.
  EXPECT_EQ(mHost.removals, 0);
  delete b;
  EXPECT_EQ(mHost.removals, 1);
  EXPECT_EQ(XDialogBoss::GetReferenceCount(), before);

  // Installed by the host already: nothing is switched either way.
  mHost.installs = mHost.removals = 0;
  mHost.idleInstalled = true;
  // A callback that the bosses did not install themselves is not theirs to remove, so even the
  // last one leaves it alone.
  delete new HostBoss(RecordingDialog::kClassID, "c");
  EXPECT_EQ(mHost.installs, 0);
  EXPECT_EQ(mHost.removals, 0);
}

TEST_F(XDialogBossTest, UserCloseGoesThroughTheHost) {
  HostBoss* boss = OpenHostBoss();
  boss->SetCloseRequested(true);
  // Destroy runs twice here: this call sees the flag and asks the host, whose close calls Destroy
  // again with the flag cleared. The host is therefore asked exactly once.
  boss->Destroy();
  EXPECT_EQ(mHost.closeCalls, 1);
  EXPECT_FALSE(boss->IsCloseRequestedNow());
  EXPECT_EQ(boss->GetDialogRef(), nullptr);
  // Destroy takes away the container and the dispatcher's entry but not the boss object, which can
  // still be asked for its window until TearDown deletes it.
  EXPECT_EQ(EventDispatcher::GetDialogBoss(boss->GetWindowRef()), nullptr);
}

TEST_F(XDialogBossTest, CloseTheHostRefusesStillTakesTheBossDown) {
  HostBoss* boss = OpenHostBoss();
  mHost.closeWindows = false;
  boss->SetCloseRequested(true);
  // This host returns without the nested Destroy, so the outer call has to finish the work itself.
  // Otherwise the container and the dispatcher's entry would be left behind.
  boss->Destroy();
  EXPECT_EQ(mHost.closeCalls, 1);
  EXPECT_EQ(boss->GetDialogRef(), nullptr);
  EXPECT_EQ(EventDispatcher::GetDialogBoss(boss->GetWindowRef()), nullptr);
}

TEST_F(XDialogBossTest, DeletingABossTellsTheHost) {
  HostBoss* boss = OpenHostBoss();
  boss->Destroy();
  delete boss;
  // Keeps TearDown from asking the deleted boss for its id and deleting it a second time.
  mOpen.clear();
  ASSERT_EQ(mHost.deleted.size(), 1u);
  EXPECT_EQ(mHost.deleted[0], static_cast<XDialogBoss*>(boss));
}

TEST(XModalDialogBoss, KindConstantsAndRegistration) {
  // The bytes 78 62 73 31 are the characters x, b, s and 1, with the first in the highest byte.
  EXPECT_EQ(XModalDialogBoss::kClassID, 0x78627331u);
  // Creation by class id works through this registration, so it has to come before the lookups
  // below.
  TXDialogBossRegistrar<XModalDialogBoss>::Register();
  EXPECT_TRUE(IsXDialogBossClass('xbs1'));
  EXPECT_FALSE(IsXDialogBossClass('zzzz'));
  LHandleStream stream(LStream::kHostEndian);
  // The stream form of a boss is the container's class id followed by the title. The marker is
  // then set back, so that reading begins at the id.
  stream << UInt32('name') << std::string("HZW Orvell");
  stream.SetMarker(0, LStream::kFromStart);
  XDialogBoss* boss = CreateXDialogBoss('xbs1', &stream);
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(boss->GetClassID(), 'xbs1');
  EXPECT_EQ(boss->GetDialogID(), 29800);
  EXPECT_EQ(boss->GetDialogRefClassID(), UInt32('name'));
  EXPECT_EQ(boss->GetTitle(), "HZW Orvell");
  // A cast across the hierarchy: the boss made through the XDialogBoss interface is a modal dialog
  // as well.
  EXPECT_NE(dynamic_cast<CModalDialog*>(boss), nullptr);
  delete boss;
  // An unregistered class id gives null, not an exception.
  EXPECT_EQ(CreateXDialogBoss('zzzz', &stream), nullptr);
}

}  // namespace
}  // namespace dlgtest
