// The host-state guards against the live host: what each remembers, what it
// puts back, and the host calls it makes to do so.

#include <gtest/gtest.h>

#include <stdexcept>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "host/QZCall.h"
#include "host/QZGuards.h"
#include "host/QZHelpers.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

using namespace testdocs;

namespace {

// Starts from a saved document because CQZPreserveDirtyState leaves one with isNew set alone;
// `dirty` is the level the guard finds when it is built.
Document SavedDocument(UInt8 dirty) {
  Document d = Blank();
  d.isNew = false;
  d.dirty = dirty;
  return d;
}

// Runs each row through a guard's whole life: the level is `saved` when the guard is built,
// `changedTo` when it goes, and `expected` afterwards. The two counts tell which host calls the
// destructor used to get there.
TEST(PreserveDirtyState, PutsBackTheLevelByTheHostsMarks) {
  struct Case {
    const char* name;
    UInt8 saved;
    UInt8 changedTo;
    UInt8 expected;
    size_t markClean;   // getsetdoc.9 calls on destruction
    size_t marks;       // doc.3 calls on destruction
  };
  // A level that has not moved costs no call. Going down needs a clean: 0 to 3 takes getsetdoc.9
  // alone. Going up from clean needs a mark: 3 to 0 takes doc.3 alone. Saved 1 and found at 3
  // takes both, a clean and then a mark at 1. Saved 2 is treated as clean, so that row ends at 0
  // and not at 2.
  const Case cases[] = {
      {"unchanged", 1, 1, 1, 0, 0},
      {"much changed again", 3, 0, 3, 0, 1},
      {"a little changed, then much", 1, 3, 1, 1, 1},
      {"a little changed, then clean", 1, 0, 1, 0, 1},
      {"clean, then much", 0, 3, 0, 1, 0},
      {"level 2 counts as clean", 2, 3, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosttest::LiveHost live;
    ASSERT_TRUE(live.SetUp());
    live.Add(SavedDocument(c.saved));
    {
      CQZPreserveDirtyState keep;
      live.Doc().dirty = c.changedTo;
      // Cleared as the last step inside the scope, so the counts below hold just what the
      // destructor calls and nothing from building the guard. The other guard tests rely on the
      // same placement.
      live.host.Trace().Clear();
    }
    EXPECT_EQ(live.Doc().dirty, c.expected);
    EXPECT_EQ(live.Calls("getsetdoc.9").size(), c.markClean);
    EXPECT_EQ(live.Calls("doc.3").size(), c.marks);
  }
}

// Checks the order that the counts in the table cannot show. Marking at 1 first and cleaning
// afterwards would leave the document at 0 and lose the saved level.
TEST(PreserveDirtyState, MarksCleanBeforeMarkingALittleChanged) {
  hosttest::LiveHost live;
  live.Add(SavedDocument(1));
  {
    CQZPreserveDirtyState keep;
    live.Doc().MarkChanged(3);
    live.host.Trace().Clear();
  }
  const auto& lines = live.host.Trace().Lines();
  ASSERT_GE(lines.size(), 2u);
  // Both start one past the last trace line. If getsetdoc.9 was not called, `clean` stays there
  // and cannot be less than `mark`, so the comparison below fails.
  size_t clean = lines.size(), mark = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("getsetdoc.9(", 0) == 0) clean = i;
    if (lines[i].rfind("doc.3(", 0) == 0) mark = i;
  }
  EXPECT_LT(clean, mark);
  // The level is the last argument of doc.3; it must be the saved 1, not the 3 set inside the
  // scope.
  EXPECT_NE(lines[mark].find(", 1)"), std::string::npos) << lines[mark];
}

// With isNew set the destructor does not lower the level: the 3 set inside the scope stays, and
// none of the three document calls checked here is made.
TEST(PreserveDirtyState, ANeverSavedDocumentIsLeftAlone) {
  hosttest::LiveHost live;
  Document d = Blank();
  d.isNew = true;
  live.Add(d);
  {
    CQZPreserveDirtyState keep;
    live.Doc().MarkChanged(3);
    live.host.Trace().Clear();
  }
  EXPECT_EQ(live.Doc().dirty, 3);
  EXPECT_TRUE(live.Calls("getsetdoc.9").empty());
  EXPECT_TRUE(live.Calls("doc.3").empty());
  EXPECT_TRUE(live.Calls("doc.25").empty());
}

// The document added last is the current one when the guard is built, so `second` is what has to
// come back after the test switches to `first`.
TEST(SaveCurDoc, MakesTheSavedDocumentCurrentOnlyWhenItChanged) {
  hosttest::LiveHost live;
  const SInt16 first = live.Add(Blank());
  const SInt16 second = live.Add(Blank());
  {
    CQZSaveCurDoc keep;
    live.host.SetCurrentDocument(first);
    live.host.Trace().Clear();
  }
  EXPECT_EQ(live.host.CurrentDocumentID(), second);
  ASSERT_EQ(live.Calls("getsetdoc.2").size(), 1u);
  // A trace line reads service(arguments) = result, so this checks the document asked for and the
  // host's success together.
  EXPECT_EQ(live.Calls("getsetdoc.2")[0], "getsetdoc.2(" + std::to_string(second) + ") = 0");

  {
    CQZSaveCurDoc keep;
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Calls("getsetdoc.2").empty());
  // Even with nothing to restore, the destructor asks for the current document, since it has to
  // compare it with the saved one.
  EXPECT_FALSE(live.Calls("doc.10").empty());
}

// Unwinding destroys the guard before the handler is entered, so the document is already back when
// the test reads it after the catch.
TEST(SaveCurDoc, RestoresWhenAnExceptionLeavesTheScope) {
  hosttest::LiveHost live;
  const SInt16 first = live.Add(Blank());
  const SInt16 second = live.Add(Blank());
  try {
    CQZSaveCurDoc keep;
    live.host.SetCurrentDocument(first);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(live.host.CurrentDocumentID(), second);
}

// The mode is 4 when the guard is built and 9 when it goes, so one system.6(4) is expected. The
// second guard sees 4 both times and sets nothing.
TEST(SaveMode, PutsBackTheToolModeWhenItChanged) {
  hosttest::LiveHost live;
  live.Add(Blank());
  QZCall<qzslot::system6_settoolmode>(4);
  {
    CQZSaveMode keep;
    QZCall<qzslot::system6_settoolmode>(9);
    live.host.Trace().Clear();
  }
  EXPECT_EQ(QZCall<qzslot::system11_toolmode>(), 4);
  EXPECT_EQ(live.Calls("system.6"), std::vector<std::string>{"system.6(4) = 0"});
  {
    CQZSaveMode keep;
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Calls("system.6").empty());
  // The host names no tool palette window: DisableTools changes nothing and
  // the destructor does not enable the tools again.
  {
    CQZSaveMode keep;
    keep.DisableTools(true);
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Calls("palette.6").empty());
}

// A tool palette window the test decides on.
QZWindowRef gPaletteWindow = nullptr;
// Counts the requests for the palette window. Each DisableTools call that reaches the service adds
// one, which lets the tests see the destructor's own call.
int gPaletteAsks = 0;
SInt32 PaletteWindow(QZWindowRef* window) {
  ++gPaletteAsks;
  *window = gPaletteWindow;
  return 0;
}
// Stays 0 throughout these tests, so the guard finds the mode unchanged and only its handling of
// the palette is exercised.
SInt32 gToolMode = 0;
SInt32 ToolMode() { return gToolMode; }

// Serves the palette window and the tool mode from the functions above, so a test can choose the
// window. SetUp does not reset gPaletteWindow; each test has to set it before it builds a guard.
class ToolPalette : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    gPaletteAsks = 0;
    gToolMode = 0;
    fake.Serve<qzslot::palette6_toolwindow>(&PaletteWindow);
    fake.Serve<qzslot::system11_toolmode>(&ToolMode);
  }
  hosttest::FakeServices fake;
};

TEST_F(ToolPalette, DisablingHidesThePenOfThePalettesPort) {
  const Rect bounds{40, 40, 140, 240};
  WindowRef palette = NewCWindow(nullptr, &bounds, nullptr, true, 0, kFirstWindowOfClass, false, 0);
  ASSERT_NE(palette, nullptr);
  gPaletteWindow = palette;
  GrafPtr before = nullptr;
  GetPort(&before);
  {
    CQZSaveMode keep;
    keep.DisableTools(true);
    // QuickDraw draws with the pen only while pnVis is not negative. HidePen lowers it and ShowPen
    // raises it, so hiding and showing must balance to bring it back to 0.
    EXPECT_LT(GetWindowPort(palette)->pnVis, 0);
    GrafPtr now = nullptr;
    GetPort(&now);
    EXPECT_EQ(now, before);  // the port was current only for the moment
  }
  // The destructor enabled the tools again.
  EXPECT_EQ(GetWindowPort(palette)->pnVis, 0);
  // One request comes from DisableTools(true) and one from the destructor.
  EXPECT_EQ(gPaletteAsks, 2);
  DisposeWindow(palette);
}

TEST_F(ToolPalette, NoWindowSetsTheFlagButDrawsNothing) {
  // Null and -1 both stand for no window, although the service answers 0 in both cases. The guard
  // has to judge the pointer itself before it uses the window's port.
  for (QZWindowRef none : {static_cast<QZWindowRef>(nullptr), reinterpret_cast<QZWindowRef>(-1)}) {
    gPaletteWindow = none;
    gPaletteAsks = 0;
    {
      CQZSaveMode keep;
      keep.DisableTools(true);
    }
    EXPECT_EQ(gPaletteAsks, 2);  // asked again by the destructor's DisableTools(false)
  }
}

// ---------------------------------------------------------------------------
// Page mode.

class SavePageMode : public ::testing::Test {
protected:
  void SetUp() override {
    Document d = Blank();
    // A copy of the first master gives the document at least two, so the remembered index 1 is
    // within the list.
    d.masters.push_back(d.masters.front());
    live.Add(d);
  }
  hosttest::LiveHost live;
};

// Built with true, the guard changes mode through master.12: SetMasterMode goes to a master, and
// the destructor passes 0 to return to the document pages.
TEST_F(SavePageMode, BuiltInDocumentModeGoesBackFromMasterPages) {
  {
    CQZSavePageMode keep(true);
    EXPECT_FALSE(keep.InMasterMode());
    keep.SetMasterMode();
    EXPECT_TRUE(live.Doc().view.showMaster);
    // Master index 1 was remembered.
    EXPECT_EQ(live.Doc().view.currentSpread, 1);
    live.host.Trace().Clear();
  }
  EXPECT_FALSE(live.Doc().view.showMaster);
  ASSERT_EQ(live.Calls("master.12").size(), 1u);
  EXPECT_NE(live.Calls("master.12")[0].find(", 0) = 0"), std::string::npos);

  // Still in document mode at the end: nothing to do.
  {
    CQZSavePageMode keep(true);
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Calls("master.12").empty());
  EXPECT_TRUE(live.Calls("docdisplay.15").empty());
}

// Built with false, the guard changes the show-master flag through docdisplay.15 and leaves
// master.12 alone.
TEST_F(SavePageMode, TheShowMasterFlagWithoutGoingToAMaster) {
  {
    CQZSavePageMode keep(false);
    keep.SetMasterMode();
    EXPECT_TRUE(live.Doc().view.showMaster);
    keep.SetMasterMode();  // already there: nothing
    live.host.Trace().Clear();
  }
  EXPECT_FALSE(live.Doc().view.showMaster);
  ASSERT_EQ(live.Calls("docdisplay.15").size(), 1u);
  EXPECT_TRUE(live.Calls("master.12").empty());
}

// With the masters emptied, the remembered index 1 is too high. The first SetMasterMode beeps
// three times and goes to 0 instead; the second finds the lowered index and adds no beeps.
TEST_F(SavePageMode, AMasterIndexPastTheMastersBeepsAndIsLowered) {
  live.Doc().masters.clear();
  CQZSavePageMode keep(true);
  keep.SetMasterMode();
  EXPECT_EQ(tbtest::BeepCount(), 3);
  ASSERT_EQ(live.Calls("master.12").size(), 1u);
  EXPECT_NE(live.Calls("master.12")[0].find(", 0)"), std::string::npos);
  keep.SetMasterMode();
  EXPECT_EQ(tbtest::BeepCount(), 3);  // lowered for good
}

TEST_F(SavePageMode, BuiltInMasterModeRestoresScaleAndThenScroll) {
  // A reference into the live document, so the values written here are what the guard reads from
  // the host.
  View& view = live.Doc().view;
  view.showMaster = true;
  view.currentSpread = 1;
  view.scale = 2.0;
  view.scrollH = 10;
  view.scrollV = 20;
  // Only the scroll position changes: nothing is restored.
  {
    CQZSavePageMode keep(true);
    view.scrollH = 30;
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Calls("screen.2").empty());
  EXPECT_TRUE(live.Calls("docdisplay.1").empty());
  EXPECT_EQ(view.scrollH, 30);

  // The scale changes too: the scale comes back, then the view is scrolled
  // by the current position less the saved one.
  view.scrollH = 10;
  {
    CQZSavePageMode keep(true);
    view.scale = 1.0;
    view.scrollH = 30;
    view.scrollV = 25;
    live.host.Trace().Clear();
  }
  EXPECT_DOUBLE_EQ(view.scale, 2.0);
  ASSERT_EQ(live.Calls("docdisplay.1").size(), 1u);
  ASSERT_EQ(live.Calls("screen.2").size(), 1u);
  // The offsets are 30 - 10 = 20 across and 25 - 20 = 5 down; scrollV still had its 20 from the
  // top of the test when the guard was built.
  EXPECT_NE(live.Calls("screen.2")[0].find(", 20, 5, "), std::string::npos) << live.Calls("screen.2")[0];
  EXPECT_TRUE(view.showMaster);
}

// ---------------------------------------------------------------------------
// Selection.

class SaveSelection : public ::testing::Test {
protected:
  void SetUp() override {
    Document d = Blank();
    for (SInt32 id = 1; id <= 4; ++id) d.AddItem(Box(id, ItemKind::Picture, RectD{0, 0, 10, 10}), 1);
    live.Add(d);
  }
  hosttest::LiveHost live;
};

TEST_F(SaveSelection, AMultipleSelectionComesBackInItsOrder) {
  live.Doc().selection = {3, 1, 2};
  SInt32 multiple = 0;
  QZCall<qzslot::box20_curbox>(&multiple);
  // The host's anchor stands on the multiple selection while there is one.
  SInt32* anchor = QZCall<qzslot::box19_selectanchor>();
  ASSERT_NE(anchor, nullptr);
  *anchor = multiple;
  {
    CQZSaveSelection keep;
    live.Doc().selection = {4};
    live.host.Trace().Clear();
  }
  EXPECT_EQ(live.Doc().selection, (std::vector<SInt32>{3, 1, 2}));
  const std::vector<std::string> adds = live.Calls("group.16");
  ASSERT_EQ(adds.size(), 3u);
  // The last argument of group.16 is 0 for the earlier members and 1 for the final one, so the
  // guard has to know which addition ends the list.
  EXPECT_NE(adds[0].find(", 3, 0)"), std::string::npos) << adds[0];
  EXPECT_NE(adds[1].find(", 1, 0)"), std::string::npos) << adds[1];
  EXPECT_NE(adds[2].find(", 2, 1)"), std::string::npos) << adds[2];
  EXPECT_EQ(live.Calls("box.14"), std::vector<std::string>{"box.14(0) = 0"});
  // The selection starts again on the first box's spread.
  ASSERT_EQ(live.Calls("group.5").size(), 1u);
  EXPECT_EQ(live.Calls("group.5")[0], "group.5(" + std::to_string(getsprdbox(1)) + ") = 0");
  // The host is told the anchor's value after the additions.
  EXPECT_EQ(*anchor, multiple);
  EXPECT_EQ(live.Calls("box.21"), std::vector<std::string>{"box.21(" + std::to_string(multiple) + ") = 0"});
}

// A single saved box comes back with one box.14 carrying its id; an empty selection comes back
// with box.14(0), which deselects whatever was chosen meanwhile.
TEST_F(SaveSelection, OneBoxOrNone) {
  live.Doc().selection = {2};
  {
    CQZSaveSelection keep;
    live.Doc().selection = {1, 4};
    live.host.Trace().Clear();
  }
  EXPECT_EQ(live.Doc().selection, std::vector<SInt32>{2});
  EXPECT_EQ(live.Calls("box.14"), std::vector<std::string>{"box.14(2) = 0"});

  live.Doc().selection.clear();
  {
    CQZSaveSelection keep;
    live.Doc().selection = {1};
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Doc().selection.empty());
  EXPECT_EQ(live.Calls("box.14"), std::vector<std::string>{"box.14(0) = 0"});
}

// No document was added, so there is no selection to put back, and not even the deselecting
// box.14(0) may be sent.
TEST(SaveSelectionWithoutDocument, CallsNothingOnDestruction) {
  hosttest::LiveHost live;
  {
    CQZSaveSelection keep;
    live.host.Trace().Clear();
  }
  EXPECT_TRUE(live.Calls("box.14").empty());
}

// A host that reports more members than its handle holds.
SInt32 OneBoxSelected(SInt32* box) {
  *box = 77;
  return 0;
}
// Reports a multiple selection whatever the box, which sends the guard to the member list instead
// of to box 77.
SInt32 Multiple(SInt32) { return 1; }
// The handle holds two ids, 8 bytes, while the count claims 30000, or 120000 bytes. A reader that
// went by the count would run far past the block.
SInt32 ShortMembers(SInt32, Handle* members, SInt16* count) {
  *members = NewHandleClear(2 * sizeof(SInt32));
  reinterpret_cast<SInt32*>(**members)[0] = 5;
  reinterpret_cast<SInt32*>(**members)[1] = 6;
  *count = 30000;
  return 0;
}
// Document 0 counts as a document here: the guard still saves and restores the selection.
SInt32 CurrentDocZero(SInt16* doc) {
  *doc = 0;
  return 0;
}
std::vector<SInt32> gAdded;
SInt32 AddMember(SInt32, SInt32 box, SInt16) {
  gAdded.push_back(box);
  return 0;
}

// The handle's size limits the list to 8 / 4 = 2 ids, so the destructor adds 5 and 6 and stops.
TEST(SaveSelectionOfADishonestHost, ReadsNoMoreIdsThanTheHandleHolds) {
  tbtest::Reset();
  hosttest::FakeServices fake;
  fake.Serve<qzslot::doc10_curdoc>(&CurrentDocZero);
  fake.Serve<qzslot::box20_curbox>(&OneBoxSelected);
  fake.Serve<qzslot::info5_ismultiple>(&Multiple);
  fake.Serve<qzslot::group9_members>(&ShortMembers);
  fake.Serve<qzslot::group16_add>(&AddMember);
  gAdded.clear();
  { CQZSaveSelection keep; }
  EXPECT_EQ(gAdded, (std::vector<SInt32>{5, 6}));
}

// ---------------------------------------------------------------------------
// Cursor and undo.

TEST(WatchCursor, BusyForTheScopeArrowAfter) {
  hosttest::LiveHost live;
  {
    CQZWatchCursor busy;
    EXPECT_EQ(tbtest::CurrentCursor().kind, tbtest::CursorKind::kTheme);
  }
  EXPECT_EQ(tbtest::CurrentCursor().kind, tbtest::CursorKind::kArrow);
  // The trace is not cleared here, so it shows both ends of the guard's life: -1 on building and 0
  // on destruction.
  EXPECT_EQ(live.Calls("cursor.1"), (std::vector<std::string>{"cursor.1(-1) = 0", "cursor.1(0) = 0"}));
}

// The guard counts its freezes and sends one undo.14(0) for each. A single thaw after two freezes
// would leave the document's count at 1.
TEST(ZVGUndo, ThawsAsOftenAsItFroze) {
  hosttest::LiveHost live;
  live.Add(Blank());
  {
    CZVGUndo undo;
    undo.Freeze();
    undo.Freeze();
    EXPECT_EQ(live.Doc().undoFreezes, 2);
  }
  EXPECT_EQ(live.Doc().undoFreezes, 0);
  EXPECT_EQ(live.Calls("undo.14"),
            (std::vector<std::string>{"undo.14(1) = 0", "undo.14(1) = 0", "undo.14(0) = 0", "undo.14(0) = 0"}));
  live.host.Trace().Clear();
  { CZVGUndo unused; }
  // A guard that froze nothing must not thaw, or it would undo a freeze held by someone else.
  EXPECT_TRUE(live.Calls("undo.14").empty());
}

}  // namespace
