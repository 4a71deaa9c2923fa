// The engine's named paths: the path record and its stream, the store of
// clipping paths and the working path (current, shown, names, ids), and
// their Photoshop image resources, read back by an outside parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "common/GraphicsWorld.h"
#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/MemoryServices.h"
#include "paths/CPath.h"
#include "photoshop/CTIFFImageFile.h"
#include "pixels/CPixelEngineOwnership.h"
#include "toolbox/testing.h"

namespace paths_test {

namespace {

using CIEPath = CPrivateImageEngine::CIEPath;
using enginetest::ThrownText;

// Copies the whole stream from byte 0 whatever its marker, so a check can be made at any point of
// a read. A missing or empty handle gives an empty string, and the copy stays as it was if the
// stream is written to later.
std::string Bytes(const LHandleStream& s) {
  Handle h = s.GetSysHandle();
  if (!h || !*h || s.GetLength() <= 0) return {};
  return std::string(*h, size_t(s.GetLength()));
}

// Most significant byte first, to match the kBigEndian streams: Big32(7) gives the bytes 0, 0, 0,
// 7.
std::string Big32(UInt32 v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A rectangle path: (l, t) to (r, b), closed.
CPath* Rectangle(double l, double t, double r, double b) {
  // The caller gets a bare pointer and is expected to hand it to a record or an engine; no test
  // deletes one itself. The corners run top left, top right, bottom right, bottom left, and the
  // parser test checks that cyclic order.
  auto* p = new CPath();
  p->MoveTo(l, t);
  p->LineTo(r, t);
  p->LineTo(r, b);
  p->LineTo(l, b);
  p->CloseSubPath();
  return p;
}

// Exposes the pixel engine's shown path and the destruction of an engine.
class PathEngine : public CImageEngine {
public:
  // The canvas is 100 wide and 50 high. The resource and preview tests work out their expected
  // numbers from these sizes, so changing them changes those results.
  PathEngine() { Initialise(enginetest::PlanarInfo(kImageModeGrayScale, 1, 100, 50), 0); }
  // The engine's pointer to the shown path is separate state from the visible flags on the
  // records. Tests compare it by address with GetClippingPathByID, while GetVisibleClippingPath
  // answers with an id.
  CPath* Shown() const { return mVisibleClippingPath; }
  // Runs the engine's teardown while the C++ object still lives, so that a test can go on calling
  // it and see how a dead engine answers.
  void Kill() { Destroy(); }
};

// Fixes the id source for each test, because ids otherwise depend on the time and the clock and no
// test could name the id it expects.
class EnginePaths : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // time XOR clock is 0: ids are the bare serials.
    idsource::Set({[] { return 0u; }, [] { return 0u; }, [] { return 7u; }});
  }
  // The id source is global, so the fixed functions must be taken out again or they would decide
  // the ids of tests that run later in the same process.
  void TearDown() override {
    idsource::Reset();
    tbtest::Reset();
  }
};

// ---------------------------------------------------------------------------
// The record and its stream

TEST_F(EnginePaths, RecordWithoutPathWritesZeroMarkerAndReadsBack) {
  // The id 5 appears nowhere in the expected bytes below. The whole record takes 4 + 4 + 7 + 1 + 4
  // = 20 bytes.
  CIEPath record("Outline", nullptr, PathID(5), true);
  LHandleStream out(LStream::kBigEndian);
  record.write(out);
  // Built by hand: tag, SInt32 length + bytes, flag byte, zero marker.
  const std::string expected = std::string("PT01") + Big32(7) + "Outline" + std::string(1, '\1') + Big32(0);
  EXPECT_EQ(Bytes(out), expected);

  CIEPath back;
  // A name already in place shows that reading replaces it and does not append to it.
  back.SetName("old");
  // Writing leaves the marker at the end of the stream, so it must go back to the start before the
  // same stream can be read.
  out.SetMarker(0, LStream::kFromStart);
  back.read(out);
  EXPECT_EQ(back.GetName(), "Outline");
  EXPECT_TRUE(back.IsVisible());
  EXPECT_EQ(back.GetPath(), nullptr);
  // The id is not stored: a record read keeps its own.
  EXPECT_EQ(back.GetPathID(), PathID());
  // The marker ends exactly at the end of the stream, so the read also consumed the zero marker,
  // even though there was no path to follow it.
  EXPECT_EQ(out.GetMarker(), out.GetLength());
}

TEST_F(EnginePaths, RecordWithPathCarriesThePathStream) {
  CPath* path = Rectangle(1, 2, 30, 40);
  // The path is streamed by itself first. The record can then be checked byte for byte without
  // this test knowing the layout of a path.
  LHandleStream pathOnly(LStream::kBigEndian);
  path->write(&pathOnly);
  CIEPath record("R", path, PathID(1), false);
  LHandleStream out(LStream::kBigEndian);
  record.write(out);
  // The 'VPTH' marker stands where a record without a path has its four zero bytes, and the path's
  // own stream follows it directly.
  EXPECT_EQ(Bytes(out), std::string("PT01") + Big32(1) + "R" + std::string(1, '\0') + "VPTH" + Bytes(pathOnly));

  CIEPath back;
  out.SetMarker(0, LStream::kFromStart);
  back.read(out);
  ASSERT_NE(back.GetPath(), nullptr);
  // Writing the record out again compares name, flag and path in one step: equal bytes mean that
  // nothing was lost in the round trip.
  LHandleStream again(LStream::kBigEndian);
  back.write(again);
  EXPECT_EQ(Bytes(again), Bytes(out));
  // Reading into a record that holds a path replaces it (no leak, no reuse).
  out.SetMarker(0, LStream::kFromStart);
  back.read(out);
  ASSERT_NE(back.GetPath(), nullptr);
}

TEST_F(EnginePaths, BadTagRefusedBeforeTheNameIsRead) {
  // Only the tag is wrong. The rest is a well-formed record with another name and a set flag, so
  // if any of it reached the record the checks below would show it.
  const std::string bytes = std::string("PT02") + Big32(3) + "abc" + std::string(1, '\1') + Big32(0);
  std::vector<char> buffer(bytes.begin(), bytes.end());
  LDataStream in(buffer.data(), SInt32(buffer.size()), LStream::kBigEndian);
  CIEPath record("keep", nullptr, PathID(), false);
  EXPECT_EQ(ThrownText([&] { record.read(in); }), "read:expected a PathVersion here");
  EXPECT_EQ(record.GetName(), "keep");
  EXPECT_FALSE(record.IsVisible());
  // Four bytes were consumed, just the tag: the refusal comes before the length of the name is
  // read.
  EXPECT_EQ(in.GetMarker(), 4);
}

TEST_F(EnginePaths, BadMarkerKeepsNameAndFlagButNoPath) {
  LHandleStream out(LStream::kBigEndian);
  // The marker is neither zero nor 'VPTH', the two values that the write tests produce. Everything
  // before it is valid, so the read gets as far as the marker.
  out << UInt32('PT01') << std::string("abc") << true << UInt32('VPTX');
  // The record starts out with a path, so the null path after the failed read means that the old
  // one was dropped and not merely that none was loaded.
  CIEPath record("old", Rectangle(0, 0, 5, 5), PathID(), false);
  out.SetMarker(0, LStream::kFromStart);
  EXPECT_EQ(ThrownText([&] { record.read(out); }), "read:expected a kCIEValidPathIdentifier here");
  EXPECT_EQ(record.GetName(), "abc");
  EXPECT_TRUE(record.IsVisible());
  EXPECT_EQ(record.GetPath(), nullptr);
}

TEST_F(EnginePaths, TruncatedRecordsThrowTheSystemsExceptions) {
  CIEPath full("Name", Rectangle(0, 0, 10, 10), PathID(), true);
  LHandleStream out(LStream::kBigEndian);
  full.write(out);
  const std::string bytes = Bytes(out);
  // Tries each proper prefix, from no bytes at all to one byte short. The cuts therefore fall
  // inside the tag, the name length, the name, the flag, the marker and the path body.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<char> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    LDataStream in(cut.empty() ? nullptr : cut.data(), SInt32(n), LStream::kBigEndian);
    // A fresh record for each cut, so that nothing a failed read left behind can affect the next
    // one.
    CIEPath record;
    EXPECT_THROW(record.read(in), CException) << "cut at " << n;
  }
}

// ---------------------------------------------------------------------------
// The store

TEST_F(EnginePaths, NewPathIdPassesOverIdsInUse) {
  PathEngine e;
  // The working path takes id 1, which the serial reaches second.
  e.AdoptWorkingPath(new CIEPath("Work", Rectangle(0, 0, 4, 4), PathID(1), false));
  EXPECT_EQ(e.GetWorkingPathRecord()->GetPathID(), PathID(1));
  // Serials run 0, 1, 2. The first path takes 0, then 1 is passed over because the working path
  // holds it, and the second path gets 2.
  const PathID a = e.AddClippingPath(Rectangle(0, 0, 1, 1), "A");
  const PathID b = e.AddClippingPath(Rectangle(0, 0, 2, 2), "B");
  EXPECT_EQ(a, PathID(0));
  EXPECT_EQ(b, PathID(2));
  // A working path given an id in use gets a new one.
  e.AdoptWorkingPath(new CIEPath("Work2", nullptr, PathID(2), false));
  // Id 2 belongs to the second clipping path. The working path is the one that changes, so ids
  // already handed out for clipping paths stay valid.
  EXPECT_NE(e.GetWorkingPathRecord()->GetPathID(), PathID(2));
  EXPECT_FALSE(e.GetWorkingPathRecord()->GetPathID() == a);
}

TEST_F(EnginePaths, NewPathIdSkipsTheNoneId) {
  // time XOR clock gives all upper bits and serial 0xFF makes -1.
  idsource::Set({[] { return 0xFFFFFF00u; }, [] { return 0u; }, [] { return 7u; }});
  PathEngine e;
  std::vector<PathID> ids;
  // 300 draws are more than the 256 values of a byte, so a serial counting up passes 0xFF wherever
  // it starts. With the upper bits set, that is the point where the none id would come out.
  for (int i = 0; i < 300; ++i) ids.push_back(e.NewPathID());
  for (const PathID& id : ids) EXPECT_NE(id, PathID());
}

TEST_F(EnginePaths, CurrentPathByIndexAndByName) {
  PathEngine e;
  // An empty name clears the current path even when there is no path.
  e.SetCurrentClippingPathByName("");
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), -1);
  // Two paths may share a name. A search by name finds the first in store order, index 0 here, and
  // the second can only be made current by its index.
  e.AddClippingPath(Rectangle(0, 0, 1, 1), "Twin");
  e.AddClippingPath(Rectangle(0, 0, 2, 2), "Twin");
  e.AddClippingPath(Rectangle(0, 0, 3, 3), "Other");
  e.AdoptWorkingPath(new CIEPath("Work", nullptr, PathID(), false));

  e.SetCurrentClippingPathByName("Twin");
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), 0);
  e.SetCurrentClippingPathByName("Other");
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), 2);
  // The working path is not searched; the current path stays.
  EXPECT_EQ(ThrownText([&] { e.SetCurrentClippingPathByName("Work"); }),
            "SetCurrentClippingPathByName:no path = Work");
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), 2);
  // Names compare byte for byte.
  EXPECT_THROW(e.SetCurrentClippingPathByName("twin"), CLoggingException);

  e.SetCurrentClippingPathByIndex(1);
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), 1);
  std::string name;
  e.GetNameOfCurrentClippingPath(name);
  EXPECT_EQ(name, "Twin");
  // Any negative index clears the current path, and it is then reported as -1, not as the -5 that
  // was passed in.
  e.SetCurrentClippingPathByIndex(-5);
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), -1);
  e.GetNameOfCurrentClippingPath(name);
  EXPECT_EQ(name, "");
  // With three paths the valid indexes are 0 to 2, so 3 is the first one refused. The count in the
  // message also shows that the working path is not among the indexed paths.
  EXPECT_EQ(ThrownText([&] { e.SetCurrentClippingPathByIndex(3); }),
            "PrivateSetCurrentClippingPathByIndex: bad index [3]. Num paths = 3");
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), -1);
}

TEST_F(EnginePaths, NamesByIndexAndById) {
  PathEngine e;
  const PathID a = e.AddClippingPath(Rectangle(0, 0, 1, 1), "Alpha");
  // Mac Roman 0x8E is e acute.
  const PathID b = e.AddClippingPath(nullptr, std::string("Caf\x8E", 4));
  e.AdoptWorkingPath(new CIEPath("Work", nullptr, PathID(), false));
  const PathID w = e.GetWorkingPathRecord()->GetPathID();

  // The text is filled with junk before the failing calls so that the checks prove it is emptied;
  // a caller never finds an old name left in it.
  std::string text = "junk";
  EXPECT_EQ(e.GetClippingPathName(0, text), kIENoError);
  EXPECT_EQ(text, "Alpha");
  EXPECT_EQ(e.GetClippingPathName(1, text), kIENoError);
  EXPECT_EQ(text, std::string("Caf\x8E", 4));
  text = "junk";
  // Index 2 is one past the two clipping paths. The working path cannot be reached by index, only
  // by its id, as the calls with w below show.
  EXPECT_EQ(e.GetClippingPathName(2, text), kIEBadParameter);
  EXPECT_EQ(text, "");
  text = "junk";
  EXPECT_EQ(e.GetClippingPathName(-1, text), kIEBadParameter);
  EXPECT_EQ(text, "");

  CUniString u;
  // The Unicode name is converted from the Mac Roman bytes: 0x8E becomes 0x00E9, and the letters
  // before it keep their values.
  EXPECT_EQ(e.GetClippingPathUnicodeName(1, u), kIENoError);
  const unsigned short cafe[] = {'C', 'a', 'f', 0x00E9};
  EXPECT_TRUE(u == CUniString(cafe, 4));
  // The name functions are overloaded on an index or a PathID, so the argument's type decides the
  // lookup. PathID(999) is an unknown id, while a plain 999 would be an index out of range.
  EXPECT_EQ(e.GetClippingPathUnicodeName(b, u), kIENoError);
  EXPECT_TRUE(u == CUniString(cafe, 4));
  EXPECT_EQ(e.GetClippingPathUnicodeName(7, u), kIEBadParameter);
  EXPECT_TRUE(u.IsEmpty());

  EXPECT_EQ(e.GetClippingPathName(w, text), kIENoError);
  EXPECT_EQ(text, "Work");
  EXPECT_EQ(e.GetClippingPathName(a, text), kIENoError);
  EXPECT_EQ(text, "Alpha");
  EXPECT_EQ(e.GetClippingPathName(PathID(999), text), kIEBadParameter);
  EXPECT_EQ(text, "");
  EXPECT_EQ(e.GetClippingPathUnicodeName(PathID(999), u), kIEBadParameter);
  EXPECT_TRUE(u.IsEmpty());

  std::string renamed = "Beta";
  e.SetClippingPathName(0, renamed);
  std::string work = "Work 2";
  e.SetClippingPathName(w, work);
  EXPECT_EQ(e.GetClippingPathRecord(0)->GetName(), "Beta");
  EXPECT_EQ(e.GetWorkingPathRecord()->GetName(), "Work 2");
  // The getters report a bad index or id by a result code, but the setters throw, with a different
  // message for each kind of lookup.
  EXPECT_EQ(ThrownText([&] { e.SetClippingPathName(2, renamed); }), "SetClippingPathName:index [2] out of range");
  EXPECT_EQ(ThrownText([&] { e.SetClippingPathName(PathID(999), renamed); }),
            "SetClippingPathName:unrecognised PathID");

  // Lookup by index and by id give the same object, not a copy. A null result has two meanings:
  // index 1 is a record without a path, and index 2 has no record at all.
  EXPECT_EQ(e.GetClippingPath(0), e.GetClippingPathByID(a));
  EXPECT_EQ(e.GetClippingPath(1), nullptr);
  EXPECT_EQ(e.GetClippingPath(2), nullptr);
  EXPECT_EQ(e.GetClippingPathByID(PathID(999)), nullptr);
}

TEST_F(EnginePaths, RenamingADestroyedEngineIsRefused) {
  PathEngine e;
  const PathID a = e.AddClippingPath(Rectangle(0, 0, 1, 1), "A");
  e.Kill();
  std::string name = "B";
  // The qualified call runs CPrivateImageEngine's own version, whatever a derived class may
  // declare under that name, so it is this class's check for a dead engine that answers.
  EXPECT_EQ(ThrownText([&] { e.CPrivateImageEngine::SetClippingPathName(a, name); }),
            "SetClippingPathName:called on dead image engine");
}

TEST_F(EnginePaths, ShowingPaths) {
  PathEngine e;
  const PathID a = e.AddClippingPath(Rectangle(0, 0, 1, 1), "A");
  const PathID b = e.AddClippingPath(Rectangle(0, 0, 2, 2), "B");
  e.AdoptWorkingPath(new CIEPath("Work", Rectangle(0, 0, 3, 3), PathID(), false));
  const PathID w = e.GetWorkingPathRecord()->GetPathID();
  EXPECT_EQ(e.GetVisibleClippingPath(), nullptr);

  e.SetClippingVisible(b, true);
  EXPECT_EQ(e.Shown(), e.GetClippingPathByID(b));
  // The result is a pointer to an id and is null when nothing is shown, so it has to be tested
  // before it is read.
  ASSERT_NE(e.GetVisibleClippingPath(), nullptr);
  EXPECT_EQ(*e.GetVisibleClippingPath(), b);
  // Hiding another path leaves the shown one alone.
  e.SetClippingVisible(a, false);
  EXPECT_EQ(e.Shown(), e.GetClippingPathByID(b));
  // Showing one hides the others.
  e.SetClippingVisible(a, true);
  EXPECT_EQ(e.Shown(), e.GetClippingPathByID(a));
  EXPECT_FALSE(e.GetClippingPathRecord(1)->IsVisible());
  // Hiding the shown path clears it.
  e.SetClippingVisible(a, false);
  EXPECT_EQ(e.Shown(), nullptr);
  EXPECT_EQ(e.GetVisibleClippingPath(), nullptr);

  // The working path wins when both are flagged; flags set directly on the
  // records stand for a stream that stored two shown paths.
  const_cast<CIEPath*>(e.GetClippingPathRecord(0))->SetVisible(true);
  // Setting the flag on the record goes round SetClippingVisible, which would have hidden the
  // other path. This is how two records come to be flagged at once.
  const_cast<CIEPath*>(e.GetWorkingPathRecord())->SetVisible(true);
  ASSERT_NE(e.GetVisibleClippingPath(), nullptr);
  EXPECT_EQ(*e.GetVisibleClippingPath(), w);

  // Showing an unknown id hides every path.
  e.SetClippingVisible(w, true);
  EXPECT_EQ(e.Shown(), e.GetClippingPathByID(w));
  e.SetClippingVisible(PathID(999), true);
  EXPECT_EQ(e.Shown(), nullptr);
  EXPECT_EQ(e.GetVisibleClippingPath(), nullptr);
}

TEST_F(EnginePaths, ClearPathsEmptiesTheStoreAndTheShownPath) {
  PathEngine e;
  e.AddClippingPath(Rectangle(0, 0, 1, 1), "A");
  const PathID b = e.AddClippingPath(Rectangle(0, 0, 2, 2), "B");
  e.AdoptWorkingPath(new CIEPath("Work", Rectangle(0, 0, 3, 3), PathID(), false));
  // The current index, the shown path and the working path are all set first, so that each of them
  // has something to lose when the paths are cleared.
  e.SetCurrentClippingPathByIndex(1);
  e.SetClippingVisible(b, true);
  ASSERT_NE(e.Shown(), nullptr);

  e.ClearPaths();
  EXPECT_EQ(e.GetClippingPathCount(), 0);
  EXPECT_EQ(e.GetWorkingPathRecord(), nullptr);
  EXPECT_EQ(e.GetCurrentClippingPathIndex(), -1);
  EXPECT_EQ(e.Shown(), nullptr);
  std::string name = "x";
  e.GetNameOfCurrentClippingPath(name);
  EXPECT_EQ(name, "");
  CUniString u = CUniString::FromAscii("x");
  e.GetNameOfCurrentClippingPath(u);
  EXPECT_TRUE(u.IsEmpty());
}

TEST_F(EnginePaths, DeletingTheOnlyLayerOrDestroyingClearsThePaths) {
  PathEngine e;
  auto* layer = new enginetest::BareLayer(&e);
  e.AddLayer(layer, -1);
  const PathID a = e.AddClippingPath(Rectangle(0, 0, 1, 1), "A");
  e.AdoptWorkingPath(new CIEPath("Work", Rectangle(0, 0, 3, 3), PathID(), false));
  e.SetClippingVisible(a, true);
  // Deleting the last layer clears the clipping paths, the working path and the shown path, just
  // as ClearPaths does, without a separate call.
  ASSERT_TRUE(e.DeleteLayer(layer->ID()));
  EXPECT_EQ(e.GetClippingPathCount(), 0);
  EXPECT_EQ(e.GetWorkingPathRecord(), nullptr);
  EXPECT_EQ(e.Shown(), nullptr);

  // The engine still accepts paths after its only layer is gone. This one gives the teardown that
  // follows something to clear.
  e.AddClippingPath(Rectangle(0, 0, 1, 1), "B");
  e.Kill();
  EXPECT_EQ(e.GetClippingPathCount(), 0);
}

TEST_F(EnginePaths, NestedPublicOperationKeepsTheOuterClaim) {
  PathEngine e;
  const PathID a = e.AddClippingPath(Rectangle(0, 0, 1, 1), "A");
  {
    // The claim lasts until the closing brace. The public calls inside it find the engine already
    // owned by itself, and must leave the claim in place when they return.
    CPixelEngineOwnership outer(&e);
    ASSERT_TRUE(e.Locked());
    ASSERT_EQ(e.GetOwner(), UInt32(kOwnerSelf));
    e.SetClippingVisible(a, true);
    e.SetCurrentClippingPathByIndex(0);
    std::string n = "B";
    e.SetClippingPathName(a, n);
    // Checked after three nested operations: had one of them released the engine on its way out,
    // the outer claim would be gone here.
    EXPECT_TRUE(e.Locked());
    EXPECT_EQ(e.GetOwner(), UInt32(kOwnerSelf));
  }
  EXPECT_FALSE(e.Locked());
  // A public operation on a free engine claims it and frees it again.
  e.SetCurrentClippingPathByIndex(-1);
  EXPECT_FALSE(e.Locked());
}

// ---------------------------------------------------------------------------
// Photoshop image resources

class RecordingSink : public IPSResourceTransport {
public:
  struct Entry {
    SInt16 id;
    std::string name;
    std::string data;
  };
  // Copies exactly size bytes, since resource data contains zero bytes and a C string would stop
  // at the first. The entries are examined after the transfer has returned, so they must own their
  // data.
  void AddPSResource(SInt16 id, const std::string& name, SInt32 size, const char* data) override {
    entries.push_back({id, name, std::string(data, size_t(size))});
  }
  std::vector<Entry> entries;
};

TEST_F(EnginePaths, PathResourcesFollowTheFlagsAndSkipEmptyPaths) {
  PathEngine e;
  e.AddClippingPath(Rectangle(10, 5, 90, 45), "Outer");
  e.AddClippingPath(nullptr, "None");  // gives no records: takes no id
  e.AddClippingPath(Rectangle(20, 10, 30, 20), "Inner");
  e.AdoptWorkingPath(new CIEPath("Work Path", Rectangle(0, 0, 50, 25), PathID(), false));
  // This index counts the stored paths, including the one without records. "Inner" is therefore
  // index 2 although it goes out as resource 2001.
  e.SetCurrentClippingPathByIndex(2);

  RecordingSink all;
  e.TransferPathResources(all, 0x700, 1);
  // Three clipping paths give two path resources, numbered from 2000 without a gap. The working
  // path follows as 1025, and the name of the current path comes last as 2999.
  ASSERT_EQ(all.entries.size(), 4u);
  EXPECT_EQ(all.entries[0].id, 2000);
  EXPECT_EQ(all.entries[0].name, "Outer");
  EXPECT_EQ(all.entries[1].id, 2001);
  EXPECT_EQ(all.entries[1].name, "Inner");
  EXPECT_EQ(all.entries[2].id, 1025);
  EXPECT_EQ(all.entries[2].name, "Work Path");
  EXPECT_EQ(all.entries[3].id, 2999);
  EXPECT_EQ(all.entries[3].name, "");
  // The name is stored with its length in front: the byte 5, five letters, then six more bytes
  // make 12. The count must be given because the literal holds zero bytes.
  EXPECT_EQ(all.entries[3].data, std::string("\x05Inner\0\0\0\0\0\x01", 12));
  // Path records are whole 26-byte records.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(all.entries[i].data.size() % 26, 0u);

  RecordingSink some;
  // The flag 0x200 by itself yields the working path alone, although clipping paths and a current
  // path are there too.
  e.TransferPathResources(some, 0x200, 0);
  ASSERT_EQ(some.entries.size(), 1u);
  EXPECT_EQ(some.entries[0].id, 1025);
  EXPECT_EQ(some.entries[0].name, "");  // names with export version 1 only

  RecordingSink none;
  // With no current path there is no name to send, so the flag 0x400 yields no resource at all,
  // not one with an empty name.
  e.SetCurrentClippingPathByIndex(-1);
  e.TransferPathResources(none, 0x400, 1);
  EXPECT_TRUE(none.entries.empty());
}

TEST_F(EnginePaths, ImageFileSinkIgnoresEmptyAndReplacesSameId) {
  // The cast selects the constructor that takes a stream. The file has no stream behind it and
  // serves here only to hold resources in memory.
  CTIFFImageFile file(static_cast<LStream*>(nullptr));
  CImageFileResourceTransport sink(&file);
  sink.AddPSResource(2000, "none", 0, "");
  EXPECT_FALSE(file.ResourceExists(2000));
  const char first[] = "abc";
  sink.AddPSResource(2000, "one", 3, first);
  // Longer than the first data on purpose: if the old length were kept, only three of these four
  // bytes would come back.
  const char second[] = "wxyz";
  sink.AddPSResource(2000, "two", 4, second);
  SInt32 length = 0;
  // The caller owns the block that comes back and must release it with mem::free. Its size comes
  // through the second argument.
  char* data = file.GetResource(2000, length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, size_t(length)), "wxyz");
  mem::free(data);
  std::string name;
  EXPECT_TRUE(file.GetResourceName(2000, name));
  EXPECT_EQ(name, "two");
}

// Reads a Photoshop image-resource section with psd-tools' own parser and
// prints, per resource: "res <id> <name>", then for path resources
// "knot <closed> <y> <x>" per anchor, for 2999 "name <text>".
const char* kResourceScript = R"PY(
import io, sys
from psd_tools.psd.image_resources import ImageResources
from psd_tools.psd.vector import Path, Subpath
data = open(sys.argv[1], 'rb').read()
res = ImageResources.read(io.BytesIO(data))
for key in res:
    r = res[key]
    rid = int(getattr(key, 'value', key))
    print('res', rid, r.name)
    if rid == 1025 or 2000 <= rid <= 2998:
        path = r.data if isinstance(r.data, Path) else Path.frombytes(r.data)
        for item in path:
            if isinstance(item, Subpath):
                for k in item:
                    print('knot', int(item.is_closed()), '%.6f' % k.anchor[0], '%.6f' % k.anchor[1])
    elif rid == 2999:
        print('name', r.data.value)
)PY";

TEST_F(EnginePaths, OutsideParserReadsTheStreamedPathResources) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  PathEngine e;  // 100 x 50
  // Coordinates go out as fractions of the canvas, y before x: the corner (10, 5) becomes 5 / 50 =
  // 0.1 and 10 / 100 = 0.1, and (90, 45) becomes 0.9 and 0.9.
  e.AddClippingPath(Rectangle(10, 5, 90, 45), "Outer");
  e.AddClippingPath(Rectangle(25, 10, 75, 40), "Inner");
  e.AdoptWorkingPath(new CIEPath("Work Path", Rectangle(0, 0, 50, 25), PathID(), false));
  e.SetCurrentClippingPathByName("Inner");

  LHandleStream blocks(LStream::kBigEndian);
  CStreamResourceTransport sink(&blocks);
  e.TransferPathResources(sink, 0x700, 1);
  const std::string body = Bytes(blocks);
  // The transport writes only the resource blocks. The parser reads a whole section, which begins
  // with the length of those blocks.
  const std::string section = Big32(UInt32(body.size())) + body;

  char dir[] = "/tmp/kelvane-enginepaths-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so dir has to be a writable array and
  // not a pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/res.bin", script = std::string(dir) + "/dump.py";
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the script runs.
  std::ofstream(file, std::ios::binary).write(section.data(), std::streamsize(section.size()));
  std::ofstream(script) << kResourceScript;
  int status = 0;
  const std::string out =
      testsupport::RunCapture(testsupport::SystemPython() + " " + script + " " + file + " 2>&1", &status);
  // The files are removed before the status is checked, because a failed ASSERT leaves the test at
  // once. They go before the directory, since rmdir only removes an empty one.
  std::remove(file.c_str());
  std::remove(script.c_str());
  rmdir(dir);
  ASSERT_EQ(status, 0) << out;

  // Anchors as the format holds them: (y / height, x / width), corners in
  // the order the rectangles were drawn.  Resources come back by id.
  const std::string expected =
      "res 1025 Work Path\n"
      "knot 1 0.000000 0.000000\nknot 1 0.000000 0.500000\nknot 1 0.500000 0.500000\nknot 1 0.500000 0.000000\n"
      "res 2000 Outer\n"
      "knot 1 0.100000 0.100000\nknot 1 0.100000 0.900000\nknot 1 0.900000 0.900000\nknot 1 0.900000 0.100000\n"
      "res 2001 Inner\n"
      "knot 1 0.200000 0.250000\nknot 1 0.200000 0.750000\nknot 1 0.800000 0.750000\nknot 1 0.800000 0.250000\n"
      "res 2999 \n"
      "name Inner\n";
  // Resources are compared as a set of blocks; the knots of a closed
  // subpath as a cycle (which corner the records start with is the path
  // writer's affair), rotated to start at the smallest line.
  auto blocksOf = [](const std::string& text) {
    std::vector<std::vector<std::string>> raw;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // Each "res" line opens a block. The test for an empty list covers output that starts with
      // some other line, such as a warning, where back() would have no element to refer to.
      if (line.rfind("res ", 0) == 0 || raw.empty()) raw.emplace_back();
      raw.back().push_back(line);
    }
    std::vector<std::string> blocks;
    for (auto& b : raw) {
      if (b.size() > 2 && b[1].rfind("knot ", 0) == 0) {
        // Rotating keeps the order of the corners, which sorting would lose. Knots that start at
        // (0.9, 0.9) are turned to start at (0.1, 0.1), but a path drawn the other way round still
        // compares as different.
        auto first = std::min_element(b.begin() + 1, b.end());
        std::rotate(b.begin() + 1, first, b.end());
      }
      std::string joined;
      for (const auto& l : b) joined += l + "\n";
      blocks.push_back(joined);
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
  };
  EXPECT_EQ(blocksOf(out), blocksOf(expected)) << out;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Drawn preview

TEST_F(EnginePaths, PreviewDrawsThePathScaledOntoTheRectangle) {
  PathEngine e;  // 100 x 50
  const PathID a = e.AddClippingPath(Rectangle(10, 5, 90, 45), "A");
  // Rect holds top, left, bottom, right, so the frame is 30 high and 60 wide, larger than the 25
  // by 50 area the preview is drawn into.
  const Rect frame = {0, 0, 30, 60};
  testsupport::World world(32, frame, nullptr, 0, false);
  ASSERT_TRUE(world.ok());
  for (int v = 0; v < 30; ++v)
    for (int h = 0; h < 60; ++h) world.setRGB(h, v, 0xFFFFFF);
  // The current port is noted so that the drawing call can be shown to put it back after drawing
  // into another world.
  GrafPtr before = nullptr;
  GetPort(&before);

  // Half size: the corners fall on (5, 2.5) and (45, 22.5), truncated.
  e.DrawClippingPathPreview(a, reinterpret_cast<OpaqueGrafPtr*>(world.get()), CRect(0, 0, 25, 50), nullptr);
  GrafPtr after = nullptr;
  GetPort(&after);
  EXPECT_EQ(after, before);
  // Truncation puts the horizontal edges on rows 2 and 22 (from 2.5 and 22.5) and the vertical
  // ones on columns 5 and 45. Both ends are included, so the corners must be drawn too.
  for (int h = 5; h <= 45; ++h) {
    EXPECT_EQ(world.rgb(h, 2), 0x000000u) << h;
    EXPECT_EQ(world.rgb(h, 22), 0x000000u) << h;
  }
  for (int v = 2; v <= 22; ++v) {
    EXPECT_EQ(world.rgb(5, v), 0x000000u) << v;
    EXPECT_EQ(world.rgb(45, v), 0x000000u) << v;
  }
  // The middle stays white, so the path is outlined and not filled. The points at 4 and 50 lie
  // just outside the outline and just outside the preview area.
  EXPECT_EQ(world.rgb(25, 12), 0xFFFFFFu);
  EXPECT_EQ(world.rgb(4, 12), 0xFFFFFFu);
  EXPECT_EQ(world.rgb(50, 12), 0xFFFFFFu);

  // An unknown id draws nothing.
  for (int v = 0; v < 30; ++v)
    for (int h = 0; h < 60; ++h) world.setRGB(h, v, 0xFFFFFF);
  e.DrawClippingPathPreview(PathID(999), reinterpret_cast<OpaqueGrafPtr*>(world.get()), CRect(0, 0, 25, 50), nullptr);
  // ASSERT stops at the first changed pixel, where EXPECT could report all 1800 of them.
  for (int v = 0; v < 30; ++v)
    for (int h = 0; h < 60; ++h) ASSERT_EQ(world.rgb(h, v), 0xFFFFFFu);
}

}  // namespace

}  // namespace paths_test
