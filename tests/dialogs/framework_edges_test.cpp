// Dialog framework edges that need the platform to behave in a particular
// way: a Carbon event that becomes a null event record, the old floating
// window definition, a close request that another process sends, drawing
// states whose port goes away, and text in a font without height.
#include <string>
#include <vector>

#include "BossFixture.h"
#include "common/GraphicsWorld.h"
#include "common/DrawingRecorder.h"
#include "dialogs/CDrawer.h"
#include "dialogs/DialogHost.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"

namespace dlgtest {
namespace {

// ---------------------------------------------------------------------------
// The Carbon bridge without bosses

class BridgeTest : public DialogTest {};

// With no boss registered the router leaves every record as it is, so the
// bridge answers "handled" (0) only for an event that converts to a null
// event: a change of the modifier keys.  A key-down converts to a key-down
// and stays unhandled (-9874).
TEST_F(BridgeTest, OnlyAnEventThatBecomesANullEventCountsAsHandled) {
  StartDispatcher();
  ASSERT_EQ(EventDispatcher::FindTopDialogBoss(), nullptr);
  EventRef modifiers = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyModifiersChanged, 0, 0, &modifiers), noErr);
  const UInt32 held = optionKey;
  SetEventParameter(modifiers, kEventParamKeyModifiers, typeUInt32, sizeof held, &held);
  EventRecord record{};
  ASSERT_TRUE(ConvertEventRefToEventRecord(modifiers, &record));
  ASSERT_EQ(record.what, nullEvent);
  EXPECT_EQ(EventDispatcher::CarbonEventHook(modifiers), 0);
  ReleaseEvent(modifiers);

  EventRef key = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &key), noErr);
  const char ch = 'q';
  SetEventParameter(key, kEventParamKeyMacCharCodes, typeChar, 1, &ch);
  EXPECT_EQ(EventDispatcher::CarbonEventHook(key), -9874);
  ReleaseEvent(key);
}

// ---------------------------------------------------------------------------
// The window definition of a boss's window

// A boss whose 'DLOG' names another window definition: the test file's
// template with its procID (big-endian, byte 8) replaced, in a copy that the
// boss disposes of (the caller releases only resources).
class DefinitionBoss : public TestBossOf<CDialogBoss> {
public:
  using TestBossOf::TestBossOf;
  ~DefinitionBoss() override {
    for (Handle h : mCopies) DisposeHandle(h);
  }
  SInt16 procID = 1990;

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override {
    Handle original = TestBossOf::LoadTemplate(type, id);
    if (type != 'DLOG' || original == nullptr) return original;
    Handle copy = original;
    if (HandToHand(&copy) != noErr) return original;
    ReleaseResource(original);
    if (GetHandleSize(copy) >= 10) {
      reinterpret_cast<UInt8*>(*copy)[8] = UInt8(UInt16(procID) >> 8);
      reinterpret_cast<UInt8*>(*copy)[9] = UInt8(UInt16(procID) & 0xFF);
    }
    mCopies.push_back(copy);
    return copy;
  }

private:
  mutable std::vector<Handle> mCopies;
};

class DefinitionTest : public DialogTest {};

// The old floating definition 1990 (variant 6) opens as 1989 (variant 5);
// its neighbours and other definitions open as they are.
TEST_F(DefinitionTest, TheOldFloatingDefinitionOpensAsTheCurrentOne) {
  struct Case {
    SInt16 asked;
    SInt16 made;
  };
  const Case cases[] = {{1990, 1989}, {1989, 1989}, {1991, 1991}, {1986, 1986}, {5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    auto* boss = new DefinitionBoss(NameDialog::kClassID, "Title");
    boss->procID = c.asked;
    boss->Init();
    mBosses.emplace_back(boss->GetBossID(), boss);
    WindowRef window = boss->GetWindowRef();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->procID, c.made);
    EXPECT_EQ(GetWVariant(window), c.made & 0x0F);
  }
}

// ---------------------------------------------------------------------------
// The window's attributes and modality

// A container on template 20200: a movable modal window without a close box.
class BareDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'bare';
  explicit BareDialog(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20200; }
};

class FloatingDefinitionBoss : public DefinitionBoss, public CFloatingDialog {
public:
  using DefinitionBoss::DefinitionBoss;
};
class ModalDefinitionBoss : public DefinitionBoss, public CModalDialog {
public:
  using DefinitionBoss::DefinitionBoss;
};

class WindowTemplateTest : public DialogTest {
protected:
  template <class Boss>
  WindowRef OpenWith(UInt32 container, SInt16 procID) {
    auto* boss = new Boss(container, "Title");
    boss->procID = procID;
    boss->Init();
    mBosses.emplace_back(boss->GetBossID(), boss);
    return boss->GetWindowRef();
  }
  static WindowAttributes Attributes(WindowRef window) {
    WindowAttributes a = 0;
    GetWindowAttributes(window, &a);
    return a & 0x1F;
  }
};

// The container's template decides the close box, the zoom boxes and the
// size box: its go-away flag the close box (1); a floating boss all but the
// collapse box (0x17); otherwise definition 8 both zooms and the size box
// (0x16), definition 12 both zooms (6), any other nothing more.
TEST_F(WindowTemplateTest, AttributesComeFromTheContainersTemplate) {
  TRegistrar<BareDialog>::Register();
  struct Case {
    const char* what;
    bool floating;
    UInt32 container;
    SInt16 procID;
    WindowAttributes expected;
  };
  const Case cases[] = {
      {"close box, definition 5", false, NameDialog::kClassID, 5, 0x01},
      {"no close box, definition 5", false, BareDialog::kClassID, 5, 0x00},
      {"close box, definition 8", false, NameDialog::kClassID, 8, 0x17},
      {"no close box, definition 8", false, BareDialog::kClassID, 8, 0x16},
      {"close box, definition 12", false, NameDialog::kClassID, 12, 0x07},
      {"no close box, definition 4", false, BareDialog::kClassID, 4, 0x00},
      {"floating, no close box", true, BareDialog::kClassID, 1989, 0x17},
      {"floating, definition 12", true, NameDialog::kClassID, 12, 0x17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowRef window = c.floating ? OpenWith<FloatingDefinitionBoss>(c.container, c.procID)
                                  : OpenWith<DefinitionBoss>(c.container, c.procID);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Attributes(window), c.expected);
  }
}

// A modal boss's window is application-modal, activated with all windows,
// of the movable modal class and in its group, whatever class its template
// gave it: here a floating definition, whose windows are activated on
// their own.
TEST_F(WindowTemplateTest, AModalBossWindowIsAnApplicationModalWindowActivatedWithAll) {
  WindowRef floating = OpenWith<DefinitionBoss>(NameDialog::kClassID, 1989);
  WindowActivationScope scope = kWindowActivationScopeNone;
  ASSERT_EQ(GetWindowActivationScope(floating, &scope), noErr);
  EXPECT_EQ(scope, kWindowActivationScopeIndependent);
  WindowModality modality = kWindowModalityAppModal;
  GetWindowModality(floating, &modality, nullptr);
  EXPECT_EQ(modality, kWindowModalityNone);

  WindowRef modal = OpenWith<ModalDefinitionBoss>(NameDialog::kClassID, 1989);
  ASSERT_EQ(GetWindowActivationScope(modal, &scope), noErr);
  EXPECT_EQ(scope, kWindowActivationScopeAll);
  ASSERT_EQ(GetWindowModality(modal, &modality, nullptr), noErr);
  EXPECT_EQ(modality, kWindowModalityAppModal);
  WindowClass windowClass = 0;
  GetWindowClass(modal, &windowClass);
  EXPECT_EQ(windowClass, kMovableModalWindowClass);
  EXPECT_EQ(GetWindowGroup(modal), GetWindowGroupOfClass(kMovableModalWindowClass));
}

// ---------------------------------------------------------------------------
// A boss whose opening fails after its container was made

// A container without a template of its own, counting its instances.
class TemplatelessDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'nodl';
  explicit TemplatelessDialog(LStream* stream) : CDialogRef(stream) { ++sLive; }
  ~TemplatelessDialog() override { --sLive; }
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20999; }
  static inline int sLive = 0;
};

TEST_F(DialogTest, AFailedOpeningLeavesNoContainerBehind) {
  TRegistrar<TemplatelessDialog>::Register();
  TemplatelessDialog::sLive = 0;
  auto* boss = new PlainBoss(TemplatelessDialog::kClassID, "Title");
  try {
    boss->Init();
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "There is a missing dialog resource : CDialogBoss::Init failed.");
  }
  // The container made before the template was missed is gone already:
  // deleting the boss without Destroy leaves nothing.
  EXPECT_EQ(boss->GetDialogRef(), nullptr);
  EXPECT_EQ(TemplatelessDialog::sLive, 0);
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(boss->GetBossID()), nullptr);
  WindowRef window = boss->GetWindowRef();
  delete boss;
  if (window != nullptr) DisposeWindow(window);
}

// ---------------------------------------------------------------------------
// Close requests from another process

class ForeignCloseTest : public DialogTest {
protected:
  // The request a container sends for the boss with this id, built by hand:
  // the developer id's class, 'cls?', the id as a long and the force flag.
  static void MakeRequest(UInt32 bossID, bool force, AppleEvent* event) {
    ProcessSerialNumber self{};
    ASSERT_EQ(GetCurrentProcess(&self), noErr);
    AEAddressDesc target{};
    ASSERT_EQ(AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &target), noErr);
    ASSERT_EQ(AECreateAppleEvent(DialogHost().GetDeveloperID(), 'cls?', &target, kAutoGenerateReturnID,
                                 kAnyTransactionID, event),
              noErr);
    AEDisposeDesc(&target);
    AEDescList list{};
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    const SInt32 id = static_cast<SInt32>(bossID);
    const Boolean flag = force;
    ASSERT_EQ(AEPutPtr(&list, 1, typeSInt32, &id, sizeof id), noErr);
    ASSERT_EQ(AEPutPtr(&list, 2, typeBoolean, &flag, sizeof flag), noErr);
    ASSERT_EQ(AEPutParamDesc(event, keyDirectObject, &list), noErr);
    AEDisposeDesc(&list);
  }
};

// A request naming a live boss but coming from another process is refused
// (the handler answers errAEEventNotHandled) and closes nothing, with or
// without verification; the very same request from the own process closes
// the boss.
TEST_F(ForeignCloseTest, OnlyTheOwnProcessClosesABoss) {
  StartDispatcher();
  PlainBoss* boss = Open<PlainBoss>();
  const UInt32 id = boss->GetBossID();
  const ProcessSerialNumber other{0, 0x77};
  for (bool force : {true, false}) {
    SCOPED_TRACE(force);
    AppleEvent request{};
    MakeRequest(id, force, &request);
    ASSERT_EQ(tbae::ReceiveFrom(&request, other), noErr);
    AEDisposeDesc(&request);
    OSErr result = noErr;
    ASSERT_TRUE(tbae::DispatchPending(&result));
    EXPECT_EQ(result, errAEEventNotHandled);
    ASSERT_EQ(EventDispatcher::FindDialogBossByID(id), boss);
    EXPECT_EQ(NameDialog::verifyCalls, 0);
    EXPECT_TRUE(IsValidWindowPtr(boss->GetWindowRef()));
  }

  ProcessSerialNumber self{};
  ASSERT_EQ(GetCurrentProcess(&self), noErr);
  AppleEvent request{};
  MakeRequest(id, true, &request);
  ASSERT_EQ(tbae::ReceiveFrom(&request, self), noErr);
  AEDisposeDesc(&request);
  OSErr result = -1;
  ASSERT_TRUE(tbae::DispatchPending(&result));
  EXPECT_EQ(result, noErr);
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
}

// ---------------------------------------------------------------------------
// Drawing states whose port goes away

class DrawerPortTest : public DialogTest {
protected:
  static GrafPtr Current() {
    GrafPtr p = nullptr;
    GetPort(&p);
    return p;
  }
  static CGrafPtr Screen() {
    CGrafPtr p = nullptr;
    GetCWMgrPort(&p);
    return p;
  }
  static WindowRef NewWindow() {
    const Rect r{60, 80, 160, 280};
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &r, &w), noErr);
    return w;
  }
};

// A drawer saved on a window that is closed before the state is restored:
// nothing goes into the screen's port that is current by then, and the
// port current before the save comes back.  When that earlier port went
// away too, the screen's port stands in for it.
TEST_F(DrawerPortTest, AStateOfAClosedWindowRestoresNothingIntoAnotherPort) {
  CGrafPtr screen = Screen();
  const SInt16 screenFont = GetPortTextFont(screen);
  const SInt16 screenSize = GetPortTextSize(screen);
  RgnHandle screenClip = NewRgn();
  GetPortClipRegion(screen, screenClip);

  WindowRef before = NewWindow();
  WindowRef drawn = NewWindow();
  // The window's settings, which the state records, differ from the screen's.
  SetPortWindowPort(drawn);
  TextFont(kFontIDMono);
  TextSize(31);
  const Rect tiny{0, 0, 3, 3};
  ClipRect(&tiny);
  ASSERT_NE(screenSize, 31);
  SetPortWindowPort(before);
  {
    CDrawer drawer(GetWindowPort(drawn));
    drawer.SaveGraphicState();
    ASSERT_EQ(Current(), GetWindowPort(drawn));
    TextFont(kFontIDSerif);
    TextSize(9);
    DisposeWindow(drawn);
    drawer.RestoreGraphicState();
    EXPECT_EQ(Current(), GetWindowPort(before));
  }
  EXPECT_EQ(GetPortTextFont(screen), screenFont);
  EXPECT_EQ(GetPortTextSize(screen), screenSize);
  RgnHandle clipNow = NewRgn();
  GetPortClipRegion(screen, clipNow);
  EXPECT_TRUE(EqualRgn(clipNow, screenClip));
  DisposeRgn(clipNow);
  DisposeRgn(screenClip);

  // The earlier port goes away while the drawer's state is saved; the
  // drawer's own port stays and gets its text settings back.
  WindowRef target = NewWindow();
  SetPortWindowPort(before);
  const SInt16 targetFont = GetPortTextFont(GetWindowPort(target));
  {
    CDrawer drawer(GetWindowPort(target));
    drawer.SaveGraphicState();
    TextFont(kFontIDSerif);
    DisposeWindow(before);
    drawer.RestoreGraphicState();
    EXPECT_EQ(Current(), screen);
  }
  EXPECT_EQ(GetPortTextFont(GetWindowPort(target)), targetFont);
}

// ---------------------------------------------------------------------------
// Text in a font without height

// Records the text runs drawn into a port.
class TextLog : public testsupport::DrawingRecorder {
public:
  void OnText(GrafPtr, Point, const char* text, SInt16 byteCount) override {
    runs.emplace_back(text, size_t(byteCount));
  }
  std::vector<std::string> runs;
};

class FlatFontTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// A box two lines of the monospaced face high and ten characters wide.
// Drawn in that face, the text is shortened to two lines' width (20
// characters): "abcdefg...rstuvwxyz".  In the same face without height
// (ascent plus descent 0) no line count can be taken from the font: the box
// counts as one line, so the text is shortened to ten characters wide:
// three dots leave 3.5 characters a side, head and tail grow to four, and
// the head gives back two so that the whole stays narrower than ten:
// "ab...wxyz".
TEST_F(FlatFontTest, TextDrawingSurvivesAFontWithoutHeight) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  testsupport::World world(32, Rect{0, 0, 100, 200});
  TextFont(kFontIDMono);
  TextSize(12);
  FontInfo fi{};
  GetFontInfo(&fi);
  const SInt16 ten = TextWidth("abcdefghij", 0, 10);
  ASSERT_EQ(ten, 10 * CharWidth('a'));
  const CRect box(10, 5, 10 + 2 * (fi.ascent + fi.descent), 5 + ten);

  auto drawnRuns = [&]() {
    TextLog log;
    GrafPtr port = world.get();
    port->picRecorder = &log;
    {
      CDrawer drawer(port);
      CSaveGraphicState state(&drawer);
      drawer.DrawTextLeft(text, box);
    }
    port->picRecorder = nullptr;
    std::string all;
    for (const std::string& run : log.runs) all += run;
    return all;
  };

  EXPECT_EQ(drawnRuns(), "abcdefg...rstuvwxyz");
  tbtest::SetFontWithoutHeight(kFontIDMono);
  FontInfo flat{};
  GetFontInfo(&flat);
  ASSERT_EQ(flat.ascent + flat.descent, 0);
  EXPECT_EQ(drawnRuns(), "ab...wxyz");
  // The other text calls of the drawer keep working too.
  CDrawer drawer(world.get());
  YORMFontInfo info{};
  drawer.GetFontInfo(&info);
  EXPECT_EQ(info.ascent, 0.0);
  EXPECT_EQ(info.descent, 0.0);
  drawer.DrawTextCentered(text, CPoint(100, 50));
  drawer.DrawTextRight(text, box);
}

}  // namespace
}  // namespace dlgtest
