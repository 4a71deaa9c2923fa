// The Resource Manager stand-in over real files: files it writes compared
// byte for byte with files built from the format's description, the chain,
// handles, attributes, changes and their guards.

#include "ResourceTestSupport.h"
#include "toolbox/Memory.h"

using namespace restest;

namespace {

// Extends the shared fixture with files whose bytes come from BuildClassic rather than from the
// manager, so that what the manager reads and writes is measured against an independent layout.
class ResourceManagerTest : public ResourceTest {
 protected:
  // Puts a complete resource file on disk without opening it. `attributes` goes into the map as
  // the attributes of the whole file, which is how a test gets a map marked read-only.
  void Make(const std::string& name, const std::vector<TypeRes>& types, UInt16 attributes = 0) {
    WriteAll(Path(name), BuildClassic(types, attributes));
  }

  // Two files: "lower" opened first, "upper" on top of it.
  void OpenTwo(ResFileRefNum* lower, ResFileRefNum* upper) {
    // The contents overlap on purpose: 'TEXT' 128 is in both files, so one can hide the other,
    // while 'TEXT' 300 and 'ICON' are just in the lower file and 'TEXT' 200 and 'MENU' just in the
    // upper one.
    Make("lower.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("lower 128")}, {300, "only", 0, Bytes("lower 300")}}},
                        {ResType('ICON'), {{1, "", 0, {9}}}}});
    Make("upper.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("upper 128")}, {200, "", 0, Bytes("upper 200")}}},
                        {ResType('MENU'), {{7, "", 0, {7}}}}});
    *lower = Open("lower.rsrc");
    *upper = Open("upper.rsrc");
    // A failing ASSERT returns from this helper, not from the test that called it, so the test
    // goes on with whatever numbers were stored.
    ASSERT_NE(*lower, kResFileNotOpened);
    ASSERT_NE(*upper, kResFileNotOpened);
  }
};

TEST_F(ResourceManagerTest, WrittenFileHasTheClassicLayoutAndReadsBack) {
  FSSpec spec = Spec("new.rsrc");
  // The creator comes before the file type in this call; the two checks on FInfo below would catch
  // them being swapped.
  FSpCreateResFile(&spec, ResType('ZVG3'), ResType('rsrc'), smSystemScript);
  ASSERT_EQ(ResError(), noErr);
  // Creating the file already writes a complete empty map, so it can be opened at once.
  EXPECT_EQ(ReadAll(Path("new.rsrc")), BuildClassic({}));
  FInfo info;
  ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
  EXPECT_EQ(info.fdType, ResType('rsrc'));
  EXPECT_EQ(info.fdCreator, ResType('ZVG3'));

  ResFileRefNum ref = Open("new.rsrc");
  ASSERT_NE(ref, kResFileNotOpened) << ResError();
  Handle one = NewHandleWith(Bytes("first"));
  AddResource(one, ResType('TEXT'), 128, PStr("One"));
  ASSERT_EQ(ResError(), noErr);
  // SetResAttrs replaces the whole set of attributes. AddResource has just marked the resource
  // changed, so resChanged is passed again to keep that mark. It is a mark in memory: the expected
  // file below carries resPurgeable alone.
  SetResAttrs(one, resPurgeable | resChanged);
  // A negative id must survive the 16-bit field of the reference: -200 is stored as 0xFF38. The
  // null name stands for no name, which the expected file spells as "".
  AddResource(NewHandleWith({1, 2}), ResType('TEXT'), -200, nullptr);
  AddResource(NewHandleWith({0, 1, 1, 'x'}), ResType('STR#'), 1000, PStr("List"));
  ASSERT_EQ(ResError(), noErr);
  // No UpdateResFile comes first: closing by itself has to write the pending additions.
  Close(ref);
  ASSERT_EQ(ResError(), noErr);

  const std::vector<UInt8> expected =
      BuildClassic({{ResType('TEXT'), {{128, "One", resPurgeable, Bytes("first")}, {-200, "", 0, {1, 2}}}},
                    {ResType('STR#'), {{1000, "List", 0, {0, 1, 1, 'x'}}}}});
  // The order matters as well as the content: types and resources stand in the file in the order
  // in which they were added.
  ASSERT_EQ(ReadAll(Path("new.rsrc")), expected);

  // Read back: every field as written; laid out again, not a byte moves.
  ref = Open("new.rsrc");
  ASSERT_NE(ref, kResFileNotOpened);
  Handle h = Get1Resource(ResType('TEXT'), -200);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HandleBytes(h), (std::vector<UInt8>{1, 2}));
  Str255 name;
  // Null pointers for the id and type tell GetResInfo that those answers are not wanted.
  GetResInfo(Get1Resource(ResType('STR#'), 1000), nullptr, nullptr, name);
  EXPECT_EQ(FromP(name), "List");
  EXPECT_EQ(GetResAttrs(Get1Resource(ResType('TEXT'), 128)), resPurgeable);
  // Nothing in the data was altered. The mark is there to force a new layout of the file, which
  // must come out the same as the one already on disk.
  ChangedResource(h);
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadAll(Path("new.rsrc")), expected);
}

TEST_F(ResourceManagerTest, UnchangedFileIsNotWritten) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("abc")}}}});
  const ResFileRefNum ref = Open("a.rsrc");
  ASSERT_NE(ref, kResFileNotOpened);
  // Bytes after the map are not part of the format; only a write drops them.
  std::vector<UInt8> bytes = ReadAll(Path("a.rsrc"));
  bytes.push_back(0xEE);
  WriteAll(Path("a.rsrc"), bytes);
  // Loading a resource is not a change. The update and the close after it must both leave the file
  // alone, or the extra 0xEE would be gone.
  Get1Resource(ResType('TEXT'), 128);
  UpdateResFile(ref);
  Close(ref);
  EXPECT_EQ(ReadAll(Path("a.rsrc")), bytes);
}

TEST_F(ResourceManagerTest, GetAnswersTheSameHandleUntilReleased) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("abc")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // Counted after the open, so handles that opening itself may create do not disturb the
  // comparison.
  const SInt32 live = tbtest::LiveHandleCount();
  Handle h = Get1Resource(ResType('TEXT'), 128);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(HGetState(h) & kHandleIsResourceMask, 0);
  EXPECT_EQ(Get1Resource(ResType('TEXT'), 128), h);
  EXPECT_EQ(GetResource(ResType('TEXT'), 128), h);
  EXPECT_EQ(Get1IndResource(ResType('TEXT'), 1), h);
  // Four lookups by different routes cost a single handle, because each one answers the handle
  // made by the first.
  EXPECT_EQ(tbtest::LiveHandleCount(), live + 1);

  // Releasing disposes of the handle, so h must not be used after this. The next Get loads the
  // data from the file anew; its handle is not compared with h, since the memory may have been
  // reused.
  ReleaseResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(tbtest::LiveHandleCount(), live);
  Handle again = Get1Resource(ResType('TEXT'), 128);
  EXPECT_EQ(HandleBytes(again), Bytes("abc"));

  // A handle that never was a resource is refused by both calls and not disposed of, so the test
  // still owns it and has to free it.
  Handle plain = NewHandle(4);
  ReleaseResource(plain);
  EXPECT_EQ(ResError(), resNotFound);
  DetachResource(plain);
  EXPECT_EQ(ResError(), resNotFound);
  EXPECT_EQ(HomeResFile(plain), kResFileNotOpened);
  DisposeHandle(plain);
}

TEST_F(ResourceManagerTest, ResLoadOffAnswersUnloadedHandles) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("Hello")}, {129, "", 0, Bytes("World!")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // With loading off, Get still answers a valid handle, but its master pointer is null. Both
  // handles are fetched before loading is switched on again, so that g starts out empty too.
  SetResLoad(false);
  Handle h = Get1Resource(ResType('TEXT'), 128);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*h, nullptr);
  // The size is known although no data is in memory: "Hello" takes 5 bytes.
  EXPECT_EQ(GetResourceSizeOnDisk(h), 5);
  EXPECT_EQ(GetMaxResourceSize(h), 5);
  Handle g = Get1Resource(ResType('TEXT'), 129);
  SetResLoad(true);
  // A Get with loading on fills the handle already given out, so pointers to it held elsewhere
  // stay good. LoadResource below does the same for g without a lookup.
  EXPECT_EQ(Get1Resource(ResType('TEXT'), 128), h);
  EXPECT_EQ(HandleBytes(h), Bytes("Hello"));
  LoadResource(g);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(HandleBytes(g), Bytes("World!"));
}

TEST_F(ResourceManagerTest, PurgedResourceIsLoadedAgain) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", resPurgeable, Bytes("Hello")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  Handle h = Get1Resource(ResType('TEXT'), 128);
  ASSERT_NE(h, nullptr);
  // The purge takes the data but not the handle: h stays valid with a null master pointer.
  // resPurgeable in the file is what made the handle purgeable when it was loaded.
  PurgeMem(0);
  EXPECT_EQ(*h, nullptr);
  // The lookup must notice the empty handle and refill it, rather than answer it as already loaded
  // or make a second one.
  EXPECT_EQ(Get1Resource(ResType('TEXT'), 128), h);
  EXPECT_EQ(HandleBytes(h), Bytes("Hello"));
}

TEST_F(ResourceManagerTest, PreloadedAndLockedResources) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", resPreload | resLocked, Bytes("pre")}, {129, "", 0, Bytes("lazy")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // Switched off after the open and before the lookups. Otherwise Get1Resource would load both
  // resources itself and the test could not tell which one the open had loaded.
  SetResLoad(false);
  Handle pre = Get1Resource(ResType('TEXT'), 128);
  Handle lazy = Get1Resource(ResType('TEXT'), 129);
  SetResLoad(true);
  ASSERT_NE(pre, nullptr);
  EXPECT_NE(*pre, nullptr) << "a preload resource is loaded when its file opens";
  EXPECT_NE(HGetState(pre) & kHandleLockedMask, 0);
  EXPECT_EQ(*lazy, nullptr);
}

TEST_F(ResourceManagerTest, ChainSearchesTheCurrentFileAndThoseBelow) {
  ResFileRefNum lower, upper;
  OpenTwo(&lower, &upper);
  ASSERT_EQ(CurResFile(), upper);

  // From the top: the upper file's resource hides the lower one's.
  EXPECT_EQ(HandleBytes(GetResource(ResType('TEXT'), 128)), Bytes("upper 128"));
  // The upper file has no 'TEXT' 300, so the search goes on to the file below, and HomeResFile
  // names the file where it was found. Get1Resource stops at the current file and fails.
  Handle only = GetResource(ResType('TEXT'), 300);
  EXPECT_EQ(HandleBytes(only), Bytes("lower 300"));
  EXPECT_EQ(HomeResFile(only), lower);
  EXPECT_EQ(Get1Resource(ResType('TEXT'), 300), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  // Names are matched without regard to case: "ONLY" finds the resource named "only".
  EXPECT_EQ(GetNamedResource(ResType('TEXT'), PStr("ONLY")), only);
  EXPECT_EQ(Get1NamedResource(ResType('TEXT'), PStr("only")), nullptr);
  // Two from each file. The lower 128 is counted although the upper one hides it from GetResource.
  EXPECT_EQ(CountResources(ResType('TEXT')), 4);
  EXPECT_EQ(Count1Resources(ResType('TEXT')), 2);
  EXPECT_EQ(CountTypes(), 3);  // TEXT, MENU, ICON, each once
  EXPECT_EQ(Count1Types(), 2);
  ResType type;
  // Types are numbered from the current file downwards, and a repeated type is passed over: 1 is
  // 'TEXT', 2 is 'MENU', and 3 is 'ICON' from the lower file.
  GetIndType(&type, 3);
  EXPECT_EQ(type, ResType('ICON'));
  GetIndType(&type, 4);
  EXPECT_EQ(ResError(), resNotFound);
  // Indexes run through the files in the same order: upper 128, upper 200, lower 128, lower 300.
  // Index 3 therefore reaches the 128 that a search by id from the top cannot.
  EXPECT_EQ(HandleBytes(GetIndResource(ResType('TEXT'), 3)), Bytes("lower 128"));
  EXPECT_EQ(HandleBytes(GetIndResource(ResType('TEXT'), 2)), Bytes("upper 200"));
  EXPECT_EQ(GetIndResource(ResType('TEXT'), 5), nullptr);
  EXPECT_EQ(ResError(), resNotFound);

  // From the lower file, the upper one is not searched.
  UseResFile(lower);
  EXPECT_EQ(CurResFile(), lower);
  EXPECT_EQ(HandleBytes(GetResource(ResType('TEXT'), 128)), Bytes("lower 128"));
  EXPECT_EQ(GetResource(ResType('TEXT'), 200), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  EXPECT_EQ(CountResources(ResType('TEXT')), 2);
  EXPECT_EQ(GetResource(ResType('MENU'), 7), nullptr);
}

TEST_F(ResourceManagerTest, OpeningAndClosingMoveTheCurrentFile) {
  ResFileRefNum lower, upper;
  OpenTwo(&lower, &upper);
  UseResFile(lower);
  // Opening a file that is open already answers it and changes nothing.
  EXPECT_EQ(Open("upper.rsrc"), upper);
  // std::erase takes out every entry equal to `upper`, not just one of them. The test closes that
  // file itself further down.
  std::erase(mOpened, upper);
  EXPECT_EQ(CurResFile(), lower);

  // A number that belongs to no open file is reported as resFNotFound and leaves the current file
  // as it was.
  UseResFile(12345);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(CurResFile(), lower);
  CloseResFile(12345);
  EXPECT_EQ(ResError(), resFNotFound);

  UseResFile(upper);
  Close(upper);
  EXPECT_EQ(CurResFile(), lower) << "closing the current file makes the top of the chain current";
  // With the last file closed, the system map is all that remains of the chain, so it becomes
  // current.
  Close(lower);
  EXPECT_EQ(CurResFile(), kSystemResFile);
  CloseResFile(kSystemResFile);  // never closed
  EXPECT_EQ(ResError(), noErr);
}

TEST_F(ResourceManagerTest, ClosingDisposesOfLoadedResources) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("a")}, {129, "", 0, Bytes("b")}}}});
  // Counted before the file opens, so that handles made by opening and never freed would show up
  // too.
  const SInt32 live = tbtest::LiveHandleCount();
  const ResFileRefNum ref = Open("a.rsrc");
  Handle kept = Get1Resource(ResType('TEXT'), 128);
  Get1Resource(ResType('TEXT'), 129);
  // Detaching passes the handle to the test. Closing then frees the handle of 129 but must leave
  // this one readable, and the test disposes of it at the end.
  DetachResource(kept);
  Close(ref);
  EXPECT_EQ(tbtest::LiveHandleCount(), live + 1) << "only the detached handle is left";
  EXPECT_EQ(HandleBytes(kept), Bytes("a"));
  DisposeHandle(kept);
}

TEST_F(ResourceManagerTest, SystemMapLiesBelowEveryFile) {
  UseResFile(kSystemResFile);
  EXPECT_EQ(CurResFile(), kSystemResFile);
  Handle sys = NewHandleWith(Bytes("system"));
  AddResource(sys, ResType('CURS'), 4, nullptr);
  ASSERT_EQ(ResError(), noErr);
  WriteResource(sys);
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("a")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // The current file has no 'CURS', so the search falls through to the system map and answers the
  // very handle that was added.
  EXPECT_EQ(GetResource(ResType('CURS'), 4), sys);
  EXPECT_EQ(HomeResFile(sys), kSystemResFile);
  EXPECT_EQ(Get1Resource(ResType('CURS'), 4), nullptr);
  // Count1Resources below looks at the current file, so the system map has to be current for it to
  // say anything about 'CURS'. The map is never closed, which is why the test takes its resource
  // out again.
  UseResFile(kSystemResFile);
  RemoveResource(sys);
  EXPECT_EQ(ResError(), noErr);
  DisposeHandle(sys);
  EXPECT_EQ(Count1Resources(ResType('CURS')), 0);
}

TEST_F(ResourceManagerTest, ChangedDataIsKeptUntilWrittenAndThenSaved) {
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, Bytes("old")}, {129, "", 0, Bytes("other")}}}});
  const std::vector<UInt8> before = ReadAll(Path("a.rsrc"));
  const ResFileRefNum ref = Open("a.rsrc");
  Handle h = Get1Resource(ResType('TEXT'), 128);
  // The handle grows from 3 to 9 bytes, the length of "new bytes" without a terminating zero. The
  // data behind it may move, so *h is read only after the resize.
  SetHandleSize(h, 9);
  std::memcpy(*h, "new bytes", 9);
  ChangedResource(h);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(GetResAttrs(h), resChanged);
  // A change not yet written cannot be let go.
  ReleaseResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  DetachResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  // WriteResource hands the new data over to the manager and clears the changed mark. From then on
  // the handle may be released, and a later Get answers the new bytes although the file on disk
  // still holds the old ones.
  WriteResource(h);
  EXPECT_EQ(GetResAttrs(h), 0);
  ReleaseResource(h);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(HandleBytes(Get1Resource(ResType('TEXT'), 128)), Bytes("new bytes"));
  EXPECT_EQ(ReadAll(Path("a.rsrc")), before) << "the file changes only when it is updated";
  Close(ref);
  EXPECT_EQ(ReadAll(Path("a.rsrc")),
            BuildClassic({{ResType('TEXT'), {{128, "", 0, Bytes("new bytes")}, {129, "", 0, Bytes("other")}}}}));
}

TEST_F(ResourceManagerTest, AddedResourceIsHeldUntilWritten) {
  Make("a.rsrc", {});
  const ResFileRefNum ref = Open("a.rsrc");
  ASSERT_NE(ref, kResFileNotOpened);
  Handle h = NewHandleWith(Bytes("added"));
  AddResource(h, ResType('TEXT'), 500, PStr("Added"));
  // AddResource sets the changed mark itself; no call to ChangedResource is needed.
  EXPECT_EQ(GetResAttrs(h), resChanged);
  EXPECT_EQ(HomeResFile(h), ref);
  SetResAttrs(h, 0);  // even without the changed mark, the data lives in the handle alone
  ReleaseResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  AddResource(h, ResType('TEXT'), 501, nullptr);
  EXPECT_EQ(ResError(), addResFailed) << "a handle that is a resource already";
  AddResource(nullptr, ResType('TEXT'), 501, nullptr);
  EXPECT_EQ(ResError(), addResFailed);
  // The update saves the new resource even though its changed mark was cleared above. Once the
  // data is in the file, the handle is no longer the sole copy and the release that failed before
  // succeeds.
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);
  ReleaseResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadAll(Path("a.rsrc")), BuildClassic({{ResType('TEXT'), {{500, "Added", 0, Bytes("added")}}}}));
}

TEST_F(ResourceManagerTest, RemoveAndRenameReachTheFile) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}, {2, "two", 0, Bytes("two")}, {3, "", 0, Bytes("three")}}},
                  {ResType('PICT'), {{9, "", 0, Bytes("p")}}}});
  const ResFileRefNum ref = Open("a.rsrc");
  Handle two = Get1Resource(ResType('TEXT'), 2);
  RemoveResource(two);
  ASSERT_EQ(ResError(), noErr);
  // Removing takes the resource out of the map and clears the handle's resource flag, but does not
  // free the handle. That is left to the caller.
  EXPECT_EQ(HGetState(two) & kHandleIsResourceMask, 0);
  EXPECT_EQ(Get1Resource(ResType('TEXT'), 2), nullptr);
  DisposeHandle(two);
  Handle pict = Get1Resource(ResType('PICT'), 9);
  RemoveResource(pict);
  DisposeHandle(pict);
  EXPECT_EQ(Count1Types(), 1) << "a type without resources goes";
  Handle three = Get1Resource(ResType('TEXT'), 3);
  // A new id and name alter the map alone. That has to be enough for the close to write the file,
  // as ChangedResource is not called here.
  SetResInfo(three, 30, PStr("Thirty"));
  ASSERT_EQ(ResError(), noErr);
  SetResInfo(Get1Resource(ResType('TEXT'), 1), 10, nullptr);  // a null name keeps the name (none)
  Close(ref);
  EXPECT_EQ(ReadAll(Path("a.rsrc")),
            BuildClassic({{ResType('TEXT'), {{10, "", 0, Bytes("one")}, {30, "Thirty", 0, Bytes("three")}}}}));
}

TEST_F(ResourceManagerTest, ProtectedResourceRefusesChanges) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "name", resProtected, Bytes("one")}}}});
  const std::vector<UInt8> before = ReadAll(Path("a.rsrc"));
  const ResFileRefNum ref = Open("a.rsrc");
  Handle h = Get1Resource(ResType('TEXT'), 1);
  // Removing a protected resource has its own error, rmvResFailed, while changing its data, id or
  // name answers resAttrErr.
  RemoveResource(h);
  EXPECT_EQ(ResError(), rmvResFailed);
  ChangedResource(h);
  EXPECT_EQ(ResError(), resAttrErr);
  SetResInfo(h, 2, PStr("other"));
  EXPECT_EQ(ResError(), resAttrErr);
  // The refused calls must not have left a change pending, so this update finds nothing to write
  // and the bytes stay equal.
  UpdateResFile(ref);
  EXPECT_EQ(ReadAll(Path("a.rsrc")), before);
  // Clearing the attributes first lets it go, as the callers do.
  SetResAttrs(h, 0);
  RemoveResource(h);
  EXPECT_EQ(ResError(), noErr);
  DisposeHandle(h);
  Close(ref);
  // Removing the last resource leaves a valid file with an empty map, not an empty file.
  EXPECT_EQ(ReadAll(Path("a.rsrc")), BuildClassic({}));
}

TEST_F(ResourceManagerTest, ReadOnlyFilesRefuseChanges) {
  // A file can refuse changes for two reasons: the permission it was opened with, or the attribute
  // in its own map even when it is opened for writing. Both must give the same errors.
  struct Case {
    const char* what;
    SInt8 permission;
    UInt16 mapAttributes;
  } cases[] = {{"opened read-only", fsRdPerm, 0}, {"map marked read-only", fsRdWrPerm, mapReadOnly}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make("ro.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}}, c.mapAttributes);
    const std::vector<UInt8> before = ReadAll(Path("ro.rsrc"));
    const ResFileRefNum ref = Open("ro.rsrc", c.permission);
    ASSERT_NE(ref, kResFileNotOpened);
    Handle added = NewHandleWith(Bytes("x"));
    AddResource(added, ResType('TEXT'), 2, nullptr);
    EXPECT_EQ(ResError(), wrPermErr);
    // A refused AddResource leaves the handle an ordinary one, still owned by the caller.
    EXPECT_EQ(HGetState(added) & kHandleIsResourceMask, 0);
    DisposeHandle(added);
    Handle h = Get1Resource(ResType('TEXT'), 1);
    ChangedResource(h);
    EXPECT_EQ(ResError(), wrPermErr);
    RemoveResource(h);
    EXPECT_EQ(ResError(), wrPermErr);
    SetResInfo(h, 5, nullptr);
    EXPECT_EQ(ResError(), wrPermErr);
    SetResAttrs(h, resProtected);
    EXPECT_EQ(ResError(), wrPermErr);
    // The refused removal must not have taken the resource out of the map either.
    EXPECT_EQ(HandleBytes(Get1Resource(ResType('TEXT'), 1)), Bytes("one"));
    Close(ref);
    EXPECT_EQ(ReadAll(Path("ro.rsrc")), before);
  }
}

TEST_F(ResourceManagerTest, DetachedHandleBelongsToTheCaller) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  Handle h = Get1Resource(ResType('TEXT'), 1);
  DetachResource(h);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(HGetState(h) & kHandleIsResourceMask, 0);
  EXPECT_EQ(HomeResFile(h), kResFileNotOpened);
  // The resource itself stays in the file's map after the detach, so the next Get loads a second
  // copy. h is still alive at this point, so the two handles cannot share an address.
  Handle fresh = Get1Resource(ResType('TEXT'), 1);
  EXPECT_NE(fresh, h);
  EXPECT_EQ(HandleBytes(fresh), Bytes("one"));
  DisposeHandle(h);
}

TEST_F(ResourceManagerTest, HandleDisposedByTheCallerIsForgotten) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  Handle h = Get1Resource(ResType('TEXT'), 1);
  // The handle is freed behind the manager's back, without ReleaseResource. The manager has to
  // forget it, or the next Get would answer a dangling handle.
  DisposeHandle(h);
  Handle again = Get1Resource(ResType('TEXT'), 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(HandleBytes(again), Bytes("one"));
}

TEST_F(ResourceManagerTest, CompressedResourceIsRefused) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "", resCompressed, {0xA8, 0x9F, 0x65, 0x72, 0, 0x12, 0, 0}}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // The file opens normally; the refusal comes when this one resource is fetched, as a null handle
  // with CantDecompress.
  EXPECT_EQ(Get1Resource(ResType('TEXT'), 1), nullptr);
  EXPECT_EQ(ResError(), CantDecompress);
}

TEST_F(ResourceManagerTest, IndexesOutOfRange) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // Indexes start at 1. With one type and one resource, 0 and 2 are the nearest values outside the
  // range, and -1 covers a negative index.
  for (ResourceIndex i : {0, 2, -1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Get1IndResource(ResType('TEXT'), i), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    // Starts as 1 so that the zero checked below shows that the failing call wrote to it.
    ResType type = 1;
    Get1IndType(&type, i);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(ResError(), resNotFound);
  }
  EXPECT_EQ(Count1Resources(ResType('NONE')), 0);
  EXPECT_EQ(Get1IndResource(ResType('NONE'), 1), nullptr);
}

TEST_F(ResourceManagerTest, Unique1IDOffersUnusedIds) {
  // The used ids form a run at the bottom of the range, 128 to 130, plus a lone 200 further up
  // that the search has to step over. 131 is used by 'PICT', and the checks do not bar it for
  // 'TEXT'.
  Make("a.rsrc", {{ResType('TEXT'), {{128, "", 0, {}}, {129, "", 0, {}}, {130, "", 0, {}}, {200, "", 0, {}}}},
                  {ResType('PICT'), {{131, "", 0, {}}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  ResID previous = 0;
  for (int i = 0; i < 400; ++i) {
    const ResID id = Unique1ID(ResType('TEXT'));
    ASSERT_EQ(ResError(), noErr);
    ASSERT_GE(id, 128);
    ASSERT_TRUE(id != 128 && id != 129 && id != 130 && id != 200) << id;
    ASSERT_NE(id, previous) << "successive calls offer different ids";
    previous = id;
    // Taking the id makes it used: it is not offered again.
    if (i < 3) {
      // An empty handle is enough to occupy an id. Fifty further calls then have to pass it over,
      // though the file on disk has not been updated yet.
      AddResource(NewHandle(0), ResType('TEXT'), id, nullptr);
      for (int k = 0; k < 50; ++k) ASSERT_NE(Unique1ID(ResType('TEXT')), id);
    }
  }
}

TEST_F(ResourceManagerTest, GetIndStringReadsStringLists) {
  // A string list is a 2-byte count followed by strings, each led by a length byte. List 1000
  // holds "A", an empty string and "BC". In list 1001 the count claims 5 strings, and the second
  // claims 9 bytes where one is left: it is answered as empty, not cut short.
  Make("a.rsrc", {{ResType('STR#'), {{1000, "", 0, {0, 3, 1, 'A', 0, 2, 'B', 'C'}},
                               {1001, "", 0, {0, 5, 1, 'X', 9, 'Y'}},   // count and lengths beyond the data
                               {1002, "", 0, {0}}}}});                   // shorter than a count
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  struct Case {
    SInt16 list, index;
    const char* expected;
  } cases[] = {{1000, 1, "A"}, {1000, 2, ""}, {1000, 3, "BC"}, {1000, 0, ""}, {1000, 4, ""},
               {1000, -1, ""}, {1001, 1, "X"}, {1001, 2, ""}, {1001, 3, ""},  {1002, 1, ""},
               {999, 1, ""}};
  for (const Case& c : cases) {
    Str255 s;
    // A stale length, so that an empty answer has to be written by the call and cannot be left
    // over from before.
    s[0] = 7;
    GetIndString(s, c.list, c.index);
    EXPECT_EQ(FromP(s), c.expected) << c.list << " #" << c.index;
  }
  // The string list is found down the chain and loaded even with loading off.
  SetResLoad(false);
  Str255 s;
  GetIndString(s, 1000, 3);
  SetResLoad(true);
  EXPECT_EQ(FromP(s), "BC");
}

TEST_F(ResourceManagerTest, ReferenceNumberIsTheOpenFile) {
  Make("module.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}});
  const ResFileRefNum ref = Open("module.rsrc", fsRdPerm);
  ASSERT_NE(ref, kResFileNotOpened);
  FCBPBRec pb;
  std::memset(&pb, 0, sizeof pb);
  Str255 name;
  // The name comes back through this pointer, so a buffer must be supplied before the call. The
  // reference number of a resource file is also a File Manager number, which is what makes the
  // query work.
  pb.ioNamePtr = name;
  pb.ioRefNum = ref;
  ASSERT_EQ(PBGetFCBInfoSync(&pb), noErr);
  EXPECT_EQ(FromP(name), "module.rsrc");
  // The file was opened with fsRdPerm, so its control block must not show write access.
  EXPECT_EQ(pb.ioFCBFlags & kioFCBWriteMask, 0);
}

TEST_F(ResourceManagerTest, OpenByReferenceWithEitherForkName) {
  Make("a.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}});
  FSSpec spec = Spec("a.rsrc");
  FSRef ref;
  ASSERT_EQ(FSpMakeFSRef(&spec, &ref), noErr);
  const UniChar resourceFork[] = {'R', 'E', 'S', 'O', 'U', 'R', 'C', 'E', '_', 'F', 'O', 'R', 'K'};
  // `other` starts at 0, unlike the two beside it, so that the check after the failing open shows
  // that the call set it to kResFileNotOpened.
  ResFileRefNum viaData = kResFileNotOpened, viaResource = kResFileNotOpened, other = 0;
  ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &viaData), noErr);
  // The file was not opened through the fixture's Open, so its number is added to the list by
  // hand. The second open answers the same number and is not added again.
  mOpened.push_back(viaData);
  EXPECT_EQ(FSOpenResourceFile(&ref, 13, resourceFork, fsRdPerm, &viaResource), noErr);
  EXPECT_EQ(viaResource, viaData);
  const UniChar bogus[] = {'F', 'O', 'O'};
  EXPECT_NE(FSOpenResourceFile(&ref, 3, bogus, fsRdPerm, &other), noErr);
  EXPECT_EQ(other, kResFileNotOpened);
  EXPECT_EQ(HandleBytes(Get1Resource(ResType('TEXT'), 1)), Bytes("one"));

  // The same through folder, name and permission.
  ResFileRefNum h = HOpenResFile(spec.vRefNum, spec.parID, spec.name, fsRdPerm);
  EXPECT_EQ(h, viaData);
  EXPECT_EQ(HOpenResFile(spec.vRefNum, spec.parID, PStr("missing.rsrc"), fsRdPerm), kResFileNotOpened);
  EXPECT_EQ(ResError(), fnfErr);
}

TEST_F(ResourceManagerTest, CreatingNeverOverwritesContents) {
  WriteAll(Path("text.txt"), Bytes("some text that is not a resource file"));
  FSSpec spec = Spec("text.txt");
  EXPECT_EQ(Open("text.txt"), kResFileNotOpened);
  EXPECT_EQ(ResError(), mapReadErr);
  // A file with other data is given a resource fork (in its companion); its
  // data stay as they were.
  FSpCreateResFile(&spec, ResType('ttxt'), ResType('TEXT'), smSystemScript);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadAll(Path("text.txt")), Bytes("some text that is not a resource file"));
  const ResFileRefNum forked = Open("text.txt");
  ASSERT_NE(forked, kResFileNotOpened);
  EXPECT_EQ(Count1Types(), 0);
  Close(forked);
  // The file has a resource fork by now, so creating one a second time is refused with dupFNErr.
  FSpCreateResFile(&spec, ResType('ttxt'), ResType('TEXT'), smSystemScript);
  EXPECT_EQ(ResError(), dupFNErr);
  // A file that is a resource file already is left alone.
  Make("made.rsrc", {{ResType('TEXT'), {{1, "", 0, Bytes("one")}}}});
  const std::vector<UInt8> before = ReadAll(Path("made.rsrc"));
  spec = Spec("made.rsrc");
  FSpCreateResFile(&spec, ResType('ttxt'), ResType('TEXT'), smSystemScript);
  EXPECT_EQ(ResError(), dupFNErr);
  EXPECT_EQ(ReadAll(Path("made.rsrc")), before);

  // An empty file is given an empty map in its resource fork, and then
  // opens; its data fork stays empty.
  WriteAll(Path("empty"), {});
  EXPECT_EQ(Open("empty"), kResFileNotOpened);
  EXPECT_EQ(ResError(), eofErr);
  spec = Spec("empty");
  FSpCreateResFile(&spec, ResType('ttxt'), ResType('TEXT'), smSystemScript);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_NE(Open("empty"), kResFileNotOpened);
  EXPECT_TRUE(ReadAll(Path("empty")).empty());

  spec = Spec("made");
  // Here the name does not exist yet, and the empty map goes into the file itself, unlike the
  // cases above where an existing file kept its data and the map went into its resource fork.
  HCreateResFile(spec.vRefNum, spec.parID, spec.name);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadAll(Path("made")), BuildClassic({}));
}

TEST_F(ResourceManagerTest, FSCreateResourceFileMakesAFileInAFolder) {
  FSRef folder;
  Boolean isDir = false;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(mDir.c_str()), &folder, &isDir), noErr);
  ASSERT_TRUE(isDir);
  // "Prefs é" in UTF-16: the name reaches the disk as UTF-8.
  const UniChar name[] = {'P', 'r', 'e', 'f', 's', ' ', 0x00E9};
  FSCatalogInfo info;
  std::memset(&info, 0, sizeof info);
  FInfo finder;
  std::memset(&finder, 0, sizeof finder);
  finder.fdType = ResType('VDTA');
  finder.fdCreator = ResType('ZVG3');
  // finderInfo is raw bytes in the catalog record, so the FInfo is copied in. The
  // kFSCatInfoFinderInfo flag in the call is what asks for that field to be used.
  std::memcpy(info.finderInfo, &finder, sizeof finder);
  FSRef made;
  FSSpec madeSpec;
  ASSERT_EQ(FSCreateResourceFile(&folder, 7, name, kFSCatInfoFinderInfo, &info, 0, nullptr, &made, &madeSpec),
            noErr);
  // The last of the 7 UTF-16 units, 0x00E9, becomes the two bytes C3 A9 in the name on disk.
  EXPECT_EQ(ReadAll(Path("Prefs \xC3\xA9")), BuildClassic({}));
  FInfo read;
  ASSERT_EQ(FSpGetFInfo(&madeSpec, &read), noErr);
  EXPECT_EQ(read.fdType, ResType('VDTA'));
  EXPECT_EQ(read.fdCreator, ResType('ZVG3'));
  ResFileRefNum ref = kResFileNotOpened;
  ASSERT_EQ(FSOpenResourceFile(&made, 0, nullptr, fsRdWrPerm, &ref), noErr);
  mOpened.push_back(ref);
  EXPECT_EQ(Count1Types(), 0);

  // A second time the file exists with contents: refused, untouched.
  Handle h = NewHandleWith(Bytes("x"));
  AddResource(h, ResType('TEXT'), 1, nullptr);
  UpdateResFile(ref);
  const std::vector<UInt8> before = ReadAll(Path("Prefs \xC3\xA9"));
  EXPECT_EQ(FSCreateResourceFile(&folder, 7, name, 0, nullptr, 0, nullptr, nullptr, nullptr), dupFNErr);
  EXPECT_EQ(ReadAll(Path("Prefs \xC3\xA9")), before);
}

TEST_F(ResourceManagerTest, DuplicateIdsCanBeRemovedOneByOne) {
  Make("a.rsrc", {{ResType('TEXT'), {{5, "", 0, Bytes("first")}}}});
  ASSERT_NE(Open("a.rsrc"), kResFileNotOpened);
  // AddResource does not refuse an id that is already taken: the file now has two 'TEXT' 5, and a
  // lookup by id answers the one that stands first.
  AddResource(NewHandleWith(Bytes("second")), ResType('TEXT'), 5, nullptr);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(Count1Resources(ResType('TEXT')), 2);
  EXPECT_EQ(HandleBytes(Get1Resource(ResType('TEXT'), 5)), Bytes("first"));
  int removed = 0;
  // Loading is off, since the loop needs the handles and not their data. Each removal uncovers the
  // next resource with the same id, until Get answers null.
  SetResLoad(false);
  while (Handle h = Get1Resource(ResType('TEXT'), 5)) {
    RemoveResource(h);
    ASSERT_EQ(ResError(), noErr);
    DisposeHandle(h);
    // The bound turns a removal that does not take effect into a failure instead of an endless
    // loop.
    ASSERT_LT(++removed, 5);
  }
  SetResLoad(true);
  EXPECT_EQ(removed, 2);
}

}  // namespace
