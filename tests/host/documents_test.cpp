// The module's questions about documents, windows and view, asked of the
// live host: answers against the model, the neutral answers without a
// document, and the host calls behind them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "foundation/CFileSpec.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZSetup.h"
#include "host/qzObj.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"

using namespace testdocs;

namespace {

// Replaces one slot of a group the live host serves, for the object's life.
class SlotOverride {
public:
  // The proc's type comes from S, so a replacement with the wrong signature does not compile. The
  // cast only erases that type for the table.
  template <class S>
  static SlotOverride Of(typename S::Proc proc) {
    return SlotOverride(S::group, S::slot, reinterpret_cast<QZHostProc>(proc));
  }
  // The handle published for the group is the address of a member, so a move must publish the new
  // object's mMaster. Moving the vector keeps its buffer, but the old mMaster dies with the old
  // object.
  SlotOverride(SlotOverride&& other) noexcept
      : mGroup(other.mGroup), mSaved(other.mSaved), mEntries(std::move(other.mEntries)) {
    mMaster = mEntries.data();
    *QZGroupHandleAddress(mGroup) = &mMaster;
    // Disarms the moved-from object: its destructor would otherwise put the host's table back
    // while this override is still in use.
    other.mSaved = nullptr;
  }
  // Puts back the handle found at construction. Two overrides of one group must therefore end in
  // reverse order of their making, as locals of one scope do.
  ~SlotOverride() {
    if (mSaved != nullptr) *QZGroupHandleAddress(mGroup) = mSaved;
  }

private:
  // Works on a copy of the group's table, so the host's own table is not written and the other
  // slots go on answering as before.
  SlotOverride(QZGroup group, SInt32 slot, QZHostProc proc) : mGroup(group) {
    mSaved = *QZGroupHandleAddress(group);
    // The table carries no count; the size of its handle gives it, in bytes, divided by the size
    // of one entry.
    const size_t n = size_t(GetHandleSize(reinterpret_cast<Handle>(mSaved))) / sizeof(QZHostProc);
    mEntries.assign(*mSaved, *mSaved + n);
    // A slot past the end of the host's table is still accepted: the copy grows to reach it, and
    // the entries between are null.
    if (size_t(slot) >= mEntries.size()) mEntries.resize(size_t(slot) + 1, nullptr);
    mEntries[size_t(slot)] = proc;
    mMaster = mEntries.data();
    *QZGroupHandleAddress(group) = &mMaster;
  }

  QZGroup mGroup;
  // The host's own handle; null marks an object that has been moved from and has nothing to
  // restore.
  QZFuncHandle mSaved = nullptr;
  std::vector<QZHostProc> mEntries;
  // Stands in for a handle's master pointer: callers reach mEntries through its address, so it
  // must stay in step with mEntries.data().
  QZHostProc* mMaster = nullptr;
};

// A document window of the window server the host's document group hands
// out in place of its own.
WindowRef gDocWindow = nullptr;
// Answers -1 while no window is set, but writes the null to *window even then.
SInt32 RealDocWindow(QZWindowRef* window) {
  *window = gDocWindow;
  return gDocWindow ? 0 : -1;
}

// A file on disk with `text` in it.
std::string MakeFile(const hosttest::TempFolder& dir, const std::string& name) {
  const std::string path = dir.Path() + "/" + name;
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before its path is handed out.
  std::ofstream(path) << "{}";
  return path;
}

// The FSSpec of a POSIX path.
CFileSpec SpecOf(const std::string& path) {
  FSSpec spec;
  // Cleared first, so that no field holds stack garbage when two specifications are compared.
  std::memset(&spec, 0, sizeof spec);
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

// A blank document that passes for one already saved: it needs both the path and isNew turned off.
Document SavedAt(const std::string& path) {
  Document d = Blank();
  d.file.path = path;
  d.isNew = false;
  return d;
}

// ---------------------------------------------------------------------------

TEST(DocumentsWithoutDocument, NeutralAnswers) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  EXPECT_EQ(qzutil::mygetcurdoc(), -1);
  EXPECT_EQ(qzutil::mysetcurdoc(), -1);
  EXPECT_EQ(qzutil::GetCurrentDocumentWindowPtr(), nullptr);
  // 99 shows that the call itself writes the 0 on failure. The null pointer further down checks
  // that the answer -1 does not depend on having somewhere to write.
  SInt32 box = 99;
  EXPECT_EQ(qzutil::yorm_qzget_curbox(&box), -1);
  EXPECT_EQ(box, 0);
  EXPECT_EQ(qzutil::yorm_qzget_curbox(nullptr), -1);
  EXPECT_FALSE(qzutil::inmasterpagemode());
  EXPECT_FALSE(qzutil::IsWebDoc());
  EXPECT_FALSE(qzutil::IsPrintDoc());
  // Unlike the box above, the scroll questions answer 0 without a document and leave their outputs
  // alone, which 7 and 8 make visible.
  SInt16 h = 7;
  SInt32 v = 8;
  // The trace is emptied so that the check for docmeasure.9 sees only calls made by the two scroll
  // questions.
  live.host.Trace().Clear();
  EXPECT_EQ(qzutil::qzget_scrlxyval(&h, &v), 0);
  EXPECT_EQ(qzutil::qzget_scrlxymax(&h, &v), 0);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(v, 8);
  EXPECT_TRUE(live.Calls("docmeasure.9").empty());
  CFileSpec spec;
  EXPECT_FALSE(qzutil::getdocumentspec(spec));
  EXPECT_EQ(qzutil::GetDocumentID(spec), -1);
  EXPECT_EQ(qzutil::GetDocFromWindow(nullptr), -1);
  live.host.Trace().Clear();
  qzutil::SelectCurrentDocument();
  EXPECT_TRUE(live.Calls("getsetdoc.2").empty());
  EXPECT_EQ(qzutil::qzget_viewmax(), 0x80000);
}

TEST(Documents, CurrentDocumentBoxAndWindow) {
  hosttest::LiveHost live;
  Document d = Blank();
  d.AddItem(Box(5, ItemKind::Picture, RectD{0, 0, 10, 10}), 1);
  // The current box is the selected one, so the ID 5 given here is what yorm_qzget_curbox must
  // return.
  d.selection = {5};
  const SInt16 id = live.Add(d);
  EXPECT_EQ(qzutil::mygetcurdoc(), id);
  EXPECT_EQ(qzutil::mysetcurdoc(), id);
  EXPECT_NE(qzutil::GetDocWindowRef(), nullptr);
  EXPECT_EQ(qzutil::GetDocWindowRef(), qzutil::GetCurrentDocumentWindowPtr());
  SInt32 box = 0;
  EXPECT_EQ(qzutil::yorm_qzget_curbox(&box), 0);
  EXPECT_EQ(box, 5);
  EXPECT_TRUE(qzutil::IsPrintDoc());
  EXPECT_FALSE(qzutil::IsWebDoc());  // the host has no web module
}

// Succeeds yet names no document: -1 arrives in the output, not as an error code.
SInt32 NoDocument(SInt16* doc) {
  *doc = -1;
  return 0;
}

// mysetcurdoc has three outcomes: the document's ID when there is one, 0 when there is none but a
// window remains, as here, and -1 when there is neither.
TEST(Documents, MySetCurDocAnswersZeroWhileAWindowExists) {
  hosttest::LiveHost live;
  live.Add(Blank());
  SlotOverride noDoc = SlotOverride::Of<qzslot::doc10_curdoc>(&NoDocument);
  EXPECT_EQ(qzutil::mygetcurdoc(), -1);
  EXPECT_EQ(qzutil::mysetcurdoc(), 0);
}

TEST(Documents, SelectCurrentDocumentFollowsTheFrontWindow) {
  hosttest::LiveHost live;
  const SInt16 first = live.Add(Blank());
  const SInt16 second = live.Add(Blank());
  // The front document window is the first document's.
  static QZWindowRef sFront = nullptr;
  // Static, because a lambda turned into a plain function pointer cannot capture; the test changes
  // what the slot answers by assigning this variable.
  sFront = live.host.DocumentWindow(first);
  SlotOverride front = SlotOverride::Of<qzslot::doc12_docwindow>(+[](QZWindowRef* w) -> SInt32 {
    *w = sFront;
    return 0;
  });
  // The document added last is current, so the override sets the front window and the current
  // document at odds.
  EXPECT_EQ(live.host.CurrentDocumentID(), second);
  live.host.Trace().Clear();
  qzutil::SelectCurrentDocument();
  EXPECT_EQ(live.host.CurrentDocumentID(), first);
  EXPECT_EQ(live.Calls("project.23").size(), 1u);
  EXPECT_EQ(live.Calls("doc.87").size(), 1u);
  EXPECT_EQ(live.Calls("getsetdoc.2"), std::vector<std::string>{"getsetdoc.2(" + std::to_string(first) + ") = 0"});

  // A window the host does not know: nothing is made current.
  static int sStranger = 0;
  sFront = &sStranger;
  live.host.Trace().Clear();
  qzutil::SelectCurrentDocument();
  EXPECT_TRUE(live.Calls("doc.87").empty());
  EXPECT_TRUE(live.Calls("getsetdoc.2").empty());
}

TEST(Documents, FindingDocumentsByFileAndByWindow) {
  hosttest::LiveHost live;
  hosttest::TempFolder dir;
  const std::string a = MakeFile(dir, "a.json"), b = MakeFile(dir, "b.json"), lib = MakeFile(dir, "lib.json");
  const SInt16 idA = live.Add(SavedAt(a));
  const SInt16 idB = live.Add(SavedAt(b));
  Document library = SavedAt(lib);
  library.isLibrary = true;
  live.Add(library);
  // Added last and without a file, so it is current and no search below can match it. That makes
  // it visible whether a search that visits other documents returns to the one it started from.
  const SInt16 fresh = live.Add(Blank());  // never saved: current

  EXPECT_EQ(qzutil::GetDocumentID(SpecOf(b)), idB);
  EXPECT_EQ(qzutil::GetDocumentID(SpecOf(a)), idA);
  EXPECT_EQ(live.host.CurrentDocumentID(), fresh);  // kept current throughout
  // A library is passed over even when its file is the one asked for.
  EXPECT_EQ(qzutil::GetDocumentID(SpecOf(lib)), -1);
  EXPECT_EQ(qzutil::GetDocumentID(SpecOf(dir.Path() + "/missing.json")), -1);

  QZWindowRef windowOfB = live.host.DocumentWindow(idB);
  EXPECT_EQ(qzutil::GetDocFromWindow(windowOfB), idB);
  EXPECT_EQ(live.host.CurrentDocumentID(), fresh);
  // The address of a local serves as a window reference that belongs to no document.
  int stranger = 0;
  EXPECT_EQ(qzutil::GetDocFromWindow(&stranger), -1);
}

TEST(Documents, DocumentFileAndItsDates) {
  hosttest::LiveHost live;
  hosttest::TempFolder dir;
  const std::string path = MakeFile(dir, "dated.json");
  live.Add(SavedAt(path));
  CFileSpec spec;
  ASSERT_TRUE(qzutil::getdocumentspec(spec));
  EXPECT_EQ(spec, SpecOf(path)) << spec.GetFullPath();
  EXPECT_EQ(spec.GetFileName(), "dated.json");

  // 3,153,600,000 seconds fit in 32 unsigned bits but not in 31, so the SInt32 is negative. The
  // dates are therefore compared as UInt32.
  const SInt32 date = SInt32(3600u * 24 * 365 * 100);  // early 2004 in seconds since 1904
  EXPECT_TRUE(qzutil::setmoddate(spec, date));
  EXPECT_EQ(qzutil::getmoddate(spec), UInt32(date));
  // A second, different date shows that setmoddate replaces an existing date; the sum stays
  // negative and does not overflow.
  const SInt32 later = date + 86400;
  EXPECT_TRUE(qzutil::setmoddate(spec, later));
  EXPECT_EQ(qzutil::getmoddate(spec), UInt32(later));

  const CFileSpec missing = SpecOf(dir.Path() + "/missing.json");
  EXPECT_FALSE(qzutil::setmoddate(missing, date));
  EXPECT_EQ(qzutil::getmoddate(missing), 0u);

  // A document never saved has no file: false and an empty specification.
  live.Add(Blank());
  // Starts as a real file, so equality with an empty CFileSpec proves that the failing call
  // cleared it.
  CFileSpec none = SpecOf(path);
  EXPECT_FALSE(qzutil::getdocumentspec(none));
  EXPECT_EQ(none, CFileSpec());
}

TEST(Documents, PreferencesFolderAndItsReferenceIsReleased) {
  hosttest::LiveHost live;
  CFileSpec folder;
  ASSERT_TRUE(qzutil::GetZelvoPreferencesFolderSpec(folder));
  EXPECT_TRUE(folder.IsDirectory());
  const std::string full = folder.GetFullPath();
  // ":Preferences:" is 13 characters long; the closing colon is how a folder's full path ends.
  EXPECT_EQ(full.substr(full.size() - 13), ":Preferences:") << full;
  EXPECT_EQ(live.Calls("file.45").size(), 1u);
}

TEST(Documents, PostScriptDictionaryNameFromTheHostVersion) {
  struct Case {
    UInt32 version;
    const char* name;
  };
  // The top byte is the major version and the next two hex digits are the minor one. A trailing
  // zero is dropped, but one digit always stays: 0x0650 gives 6.5, 0x0652 gives 6.52, 0x0700 gives
  // 7.0.
  for (const Case& c : {Case{0x06500000, "ZelvoPagora_6.5"}, Case{0x06520000, "ZelvoPagora_6.52"},
                        Case{0x07000000, "ZelvoPagora_7.0"}}) {
    hosttest::LiveHost live;
    live.host.Options().hostVersion = c.version;
    std::string name = "old";
    qzutil::GetZVGPostScriptDictName(name);
    EXPECT_EQ(name, c.name);
  }
  hosttest::LiveHost live;
  // For this slot 0 means refusal, whereas the document slots in this file use 0 for success. The
  // old name must then be emptied, not kept.
  SlotOverride refuse = SlotOverride::Of<qzslot::system7_hostversion>(+[](UInt32*) -> SInt16 { return 0; });
  std::string name = "old";
  qzutil::GetZVGPostScriptDictName(name);
  EXPECT_EQ(name, "");
}

// ---------------------------------------------------------------------------
// View.

TEST(DocumentView, ScaleScrollAndMasterMode) {
  hosttest::LiveHost live;
  Document d = Blank();
  d.view.scale = 1.5;
  d.view.scrollH = 12;
  d.view.scrollV = 345;
  live.Add(d);
  Fixed scale = 0;
  EXPECT_EQ(qzutil::yorm_qzget_docscale(&scale), 0);
  // Scales cross as 16.16 fixed point: 1.5 x 65536 = 0x18000, and 0x20000 below is 2.0.
  EXPECT_EQ(scale, 0x18000);
  EXPECT_EQ(qzutil::yorm_qzset_docscale(0x20000), 0);
  EXPECT_DOUBLE_EQ(live.Doc().view.scale, 2.0);
  SInt16 h = 0;
  SInt32 v = 0;
  EXPECT_EQ(qzutil::qzget_scrlxyval(&h, &v), 0);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(v, 345);
  EXPECT_FALSE(qzutil::inmasterpagemode());
  // Changed in the model behind the module's back, so the second answer must come from a fresh
  // question to the host.
  live.Doc().view.showMaster = true;
  EXPECT_TRUE(qzutil::inmasterpagemode());
}

// A host whose largest scroll position the test sets.
SInt32 gMaxV = 0;
SInt32 CurDoc0(SInt16* doc) {
  *doc = 0;
  return 0;
}
DocRef Ref(SInt16) { return 1; }
SInt32 View1(DocRef, QZViewRef* view) {
  *view = 1;
  return 0;
}
SInt32 ScrollMax(QZViewRef, SInt16* h, SInt32* v) {
  *h = 3;
  *v = gMaxV;
  return 0;
}
SInt32 ScrollValue(QZViewRef, SInt16* h, SInt32* v) {
  *h = 1;
  *v = 2;
  return 0;
}
// Hands the code back unchanged, so results pass through the filter slot as they are.
SInt32 Identity(SInt32 code) { return code; }

TEST(DocumentView, ScrollShiftKeepsTheLargestPositionIn15Bits) {
  tbtest::Reset();
  hosttest::FakeServices fake;
  fake.Serve<qzslot::doc10_curdoc>(&CurDoc0);
  fake.Serve<qzslot::doc83_docref>(&Ref);
  fake.Serve<qzslot::doc104_view>(&View1);
  fake.Serve<qzslot::docmeasure11_scrollmax>(&ScrollMax);
  fake.Serve<qzslot::docmeasure9_scrollval>(&ScrollValue);
  fake.Serve<qzslot::utility21_filter>(&Identity);
  struct Case {
    SInt32 max;
    SInt16 shift;
  };
  // The shift is the smallest that brings the maximum down to 0x7FFF or less. 0x10000 shifted by 1
  // is 0x8000, still too large, so it needs 2; 0x7FFFFFFF needs 16. The returned max.v itself is
  // not shifted.
  for (const Case& c : {Case{0, 0}, Case{0x7FFF, 0}, Case{0x8000, 1}, Case{0x10000, 2}, Case{0x7FFFFFFF, 16}}) {
    gMaxV = c.max;
    xpscrlpnt value{0, 0}, max{0, 0};
    SInt16 shift = -1;
    qzutil::getcurrentdocscroll(&value, &max, nullptr, &shift);
    EXPECT_EQ(shift, c.shift) << c.max;
    EXPECT_EQ(max.v, c.max);
    EXPECT_EQ(max.h, 3);
    EXPECT_EQ(value.h, 1);
    EXPECT_EQ(value.v, 2);
  }
}

TEST(DocumentView, RulerOriginFromPageOrSpread) {
  hosttest::LiveHost live;
  Document d = Blank();
  d.spreads[0].pages.push_back(Page{});  // two pages side by side
  d.view.currentPage = 2;
  live.Add(d);
  SInt32 h = -1, v = -1;
  qzutil::getrulerorigin(h, v);
  EXPECT_EQ(h, 300 * 65536);  // the second page's left edge
  EXPECT_EQ(v, 0);
  // The vertical value comes first: v is 10 points and h is 310. Taking off the origin, 300 across
  // and 0 down, leaves 10 in both.
  fixedpoint p{10 * 65536, 310 * 65536};
  qzutil::addorigin2point(&p);
  EXPECT_EQ(p.h, 10 * 65536);
  EXPECT_EQ(p.v, 10 * 65536);
  live.Doc().view.spreadRulers = true;
  qzutil::getrulerorigin(h, v);
  EXPECT_EQ(h, 0);
  // A null point must be accepted without a crash.
  qzutil::addorigin2point(nullptr);
}

// Gives each test a window server window in gDocWindow. RealDocWindow reads that global, so
// TearDown clears it once the window is gone.
class DocumentWindow : public ::testing::Test {
protected:
  void SetUp() override {
    const Rect bounds{100, 100, 500, 700};  // port bounds (0, 0, 400, 600)
    gDocWindow = NewCWindow(nullptr, &bounds, nullptr, false, 0, kFirstWindowOfClass, false, 0);
    ASSERT_NE(gDocWindow, nullptr);
  }
  void TearDown() override {
    DisposeWindow(gDocWindow);
    gDocWindow = nullptr;
  }
  hosttest::LiveHost live;
};

TEST_F(DocumentWindow, ShrinkDocPortLeavesOutScrollBarsAndRulers) {
  live.Add(Blank());
  GrafPtr before = nullptr;
  GetPort(&before);
  Rect r{};
  live.Doc().view.rulers = false;
  // The result tells whether rulers show, not whether the call worked: the rectangle is filled in
  // here as well. Scroll bars take 15 off the bottom and right (400 to 385, 600 to 585); rulers
  // take 15 off the top and left.
  EXPECT_FALSE(qzutil::shrinkdocport(gDocWindow, &r));
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 385);
  EXPECT_EQ(r.right, 585);
  live.Doc().view.rulers = true;
  EXPECT_TRUE(qzutil::shrinkdocport(gDocWindow, &r));
  EXPECT_EQ(r.top, 15);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.bottom, 385);
  EXPECT_EQ(r.right, 585);
  EXPECT_TRUE(qzutil::isRulerActive(gDocWindow));
  // The call may switch ports while measuring, but the caller's port must be current again
  // afterwards.
  GrafPtr after = nullptr;
  GetPort(&after);
  EXPECT_EQ(before, after);
  // Something that is no window has no document area.
  int stranger = 0;
  EXPECT_FALSE(qzutil::shrinkdocport(&stranger, &r));
  EXPECT_EQ(r.bottom, 0);
  EXPECT_FALSE(qzutil::shrinkdocport(gDocWindow, nullptr));
}

TEST_F(DocumentWindow, InvalidatesTheBoxOnScreen) {
  Document d = Blank();
  d.AddItem(Box(5, ItemKind::Picture, RectD{10, 20, 50, 100}), 1);
  live.Add(d);
  // The host's own document window is not one of the window server's, so the slot has to hand out
  // gDocWindow for the update region to be found.
  SlotOverride window = SlotOverride::Of<qzslot::doc12_docwindow>(&RealDocWindow);
  RgnHandle update = NewRgn();
  GetWindowRegion(gDocWindow, kWindowUpdateRgn, update);
  EXPECT_TRUE(EmptyRgn(update));
  qzutil::invalboxonscreen(gDocWindow, 5);
  GetWindowRegion(gDocWindow, kWindowUpdateRgn, update);
  Rect bounds{};
  GetRegionBounds(update, &bounds);
  // Global coordinates: the content starts at (100, 100).
  EXPECT_EQ(bounds.top, 110);
  EXPECT_EQ(bounds.left, 120);
  EXPECT_EQ(bounds.bottom, 150);
  EXPECT_EQ(bounds.right, 200);
  DisposeRgn(update);
}

// The host's event record as the platform lays it out.
struct EventView {
  UInt16 what;
  UInt32 message;
  UInt32 when;
  Point where;
  UInt16 modifiers;
};

TEST_F(DocumentWindow, MousePositionsBecomeRulerRelativeDocumentPositions) {
  Document d = Blank();
  d.spreads[0].pages.push_back(Page{});
  live.Add(d);
  SlotOverride window = SlotOverride::Of<qzslot::doc12_docwindow>(&RealDocWindow);
  // _myevent is a global shared with the module; it is pointed at the host's record for this test
  // and put back at the end.
  void* saved = _myevent;
  ASSERT_EQ(QZCall<qzslot::application2_event>(&_myevent), 0);
  // The host's record lies at any address: read and written by bytes.
  auto where = [] {
    EventView e;
    std::memcpy(&e, _myevent, sizeof e);
    return e.where;
  };
  {
    EventView e;
    std::memcpy(&e, _myevent, sizeof e);
    // A recognisable position in the host's event record, to show that the conversion restores
    // whatever it finds there.
    e.where = Point{7, 9};
    std::memcpy(_myevent, &e, sizeof e);
  }

  Point pt{130, 150};  // global; local (30, 50)
  fixedpoint docpt{-1, -1};
  pagenumdata page;
  // A filler that no real page number matches, so a field the call skips is noticed.
  std::memset(&page, 0xEE, sizeof page);
  live.host.Trace().Clear();
  EXPECT_EQ(qzutil::mousept2docpt(&pt, &docpt, &page, false), 1);
  // (30, 50) at 100 %, less one point, relative to the first page.
  EXPECT_EQ(docpt.v, 30 * 65536);
  EXPECT_EQ(docpt.h, 50 * 65536);
  EXPECT_EQ(page.spread, 1);
  EXPECT_EQ(page.page, 1);
  EXPECT_EQ(where().v, 7);  // put back
  EXPECT_EQ(where().h, 9);
  EXPECT_EQ(live.Calls("geometry.22").size(), 1u);
  EXPECT_EQ(live.Calls("getsetdoc.1").size(), 1u);  // the zero origin again

  // At 200 % the same pixel is half as far into the spread.
  live.Doc().view.scale = 2.0;
  // Local (30, 50) divided by 2 gives (15, 25). The page output is optional, hence the null.
  EXPECT_EQ(qzutil::mousept2docpt(&pt, &docpt, nullptr, false), 1);
  EXPECT_EQ(docpt.v, 15 * 65536);
  EXPECT_EQ(docpt.h, 25 * 65536);

  // Inside the rulers: outside the document area, nothing written.
  Point corner{105, 105};
  fixedpoint untouched{123, 456};
  std::memset(&page, 0xEE, sizeof page);
  live.host.Trace().Clear();
  EXPECT_EQ(qzutil::mousept2docpt(&corner, &untouched, &page, false), 0);
  EXPECT_EQ(untouched.v, 123);
  EXPECT_EQ(untouched.h, 456);
  EXPECT_EQ(page.spread, SInt16(0xEEEE));
  // The failing path also has to set the origin back and restore the event's position, checked on
  // the next line.
  EXPECT_EQ(live.Calls("getsetdoc.1").size(), 1u);
  EXPECT_EQ(where().v, 7);
  _myevent = saved;
}

TEST(DocumentWindowAbsent, MousePositionsGiveNothing) {
  hosttest::LiveHost live;
  live.Add(Blank());  // its window is not one of the window server's
  Point pt{10, 10};
  fixedpoint docpt{5, 6};
  EXPECT_EQ(qzutil::mousept2docpt(&pt, &docpt, nullptr, true), 0);
  EXPECT_EQ(docpt.v, 5);
  // A null window is ignored.
  qzutil::invalboxonscreen(nullptr, 1);
}

TEST(KeyboardFocus, SetAndAsk) {
  hosttest::LiveHost live;
  const Rect bounds{40, 40, 140, 240};
  WindowRef w = NewCWindow(nullptr, &bounds, nullptr, true, 0, kFirstWindowOfClass, false, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(qzutil::SetWindowWithKeyboardFocus(w), 0);
  EXPECT_EQ(qzutil::GetWindowWithKeyboardFocus(), w);
  int stranger = 0;
  // An address that is no window must be refused with an error, not taken as the new focus.
  EXPECT_NE(qzutil::SetWindowWithKeyboardFocus(&stranger), 0);
  DisposeWindow(w);
}

}  // namespace
