// The pixel engine object: construction and defaults, channel records and
// the visible-channel mask, the service list and the settings, and the
// engine over a single tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "foundation/CUniString.h"
#include "pixels/CTile.h"
#include "pixels/CTileCache.h"
#include "pixels/CTilePixelEngine.h"
#include "pixels/ColorDither.h"
#include "pixels/ColorTransform.h"
#include "pixels/DisplayInfo.h"
#include "pixels/DuotoneInfo.h"
#include "pixels/EngineServices.h"
#include "toolbox/Files.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

using enginetest::CountedBitMap;
using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Pattern;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

// An engine built by the constructor without arguments.
class EmptyEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  // The using-declaration above keeps the base's other GetTile overloads visible, such as the one
  // that takes a tile index. Without it this override would hide them for calls made through
  // EmptyEngine.
  void GetTile(CTile*) const override {}
  void SetTileContent(CTile&) override {}
  // These two accessors expose inherited members, so that DefaultEngine can check the starting
  // values directly.
  SInt32 DitherType() const { return mDitherType; }
  bool ReplaceWhiteFlag() const { return mReplaceWhite; }
};

// Fixture that gives the tests a freshly reset toolbox and removes the process-wide hooks
// afterwards. A test may therefore install a dither factory or a tile dump writer without undoing
// it, and the tests that expect no hook to be installed do not depend on the running order.
class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // Set after Reset, so that the reset cannot undo it.
    tbtest::SetMaxBlock(64 * 1024 * 1024);
  }
  void TearDown() override {
    SetDitherFactory(nullptr);
    SetTileDumpWriter(nullptr);
    tbtest::Reset();
  }
};

TEST_F(EngineTest, DefaultEngine) {
  // Set before the engine is built, because the memory allowance expected below, 1000000, is an
  // eighth of this value.
  tbtest::SetMaxMem(8000000);
  EmptyEngine engine;
  EXPECT_EQ(engine.width(), 1);
  EXPECT_EQ(engine.height(), 1);
  EXPECT_EQ(engine.mode(), kImageModeGrayScale);
  EXPECT_DOUBLE_EQ(engine.dpi(), 72.0);
  EXPECT_EQ(engine.primaryChannelCount(), 0);
  EXPECT_EQ(engine.GetChannelInfoCount(), 0);
  EXPECT_EQ(engine.DitherType(), 2);
  EXPECT_TRUE(engine.ReplaceWhiteFlag());
  EXPECT_EQ(engine.GetMinimumTileWidth(), 1);
  EXPECT_EQ(engine.GetMaximumTileWidth(), 1);
  EXPECT_EQ(engine.GetMinimumTileHeight(), 1);
  EXPECT_EQ(engine.GetMaximumTileHeight(), 1);
  EXPECT_EQ(engine.GetMemoryAllowance(), 1000000);
  EXPECT_EQ(engine.GetCMM(), nullptr);
  EXPECT_TRUE(engine.GetMatrix().IsIdentity());
  EXPECT_EQ(engine.GetOwner(), kOwnerNone);
  // The four services are the ones queried by id below. An id that nothing was registered under
  // answers null instead of throwing.
  EXPECT_EQ(engine.GetServiceCount(), 4);
  EXPECT_NE(engine.QueryInterface(kTileCacheServiceID), nullptr);
  EXPECT_NE(engine.QueryInterface(kChequerBoardServiceID), nullptr);
  EXPECT_NE(engine.QueryInterface(kEnvironmentServiceID), nullptr);
  EXPECT_NE(engine.QueryInterface(kSpotGammaServiceID), nullptr);
  EXPECT_EQ(engine.QueryInterface(1234567860.0), nullptr);
  EXPECT_FALSE(engine.CallProgress(1, 2));
}

TEST_F(EngineTest, DescribedEngineKeepsItsPrimaryCount) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 10, 10));
  EXPECT_EQ(engine.primaryChannelCount(), 3);
  // Channel i has the mask bit 0x80000000 >> i, so three primaries give 0x80000000 + 0x40000000 +
  // 0x20000000 = 0xE0000000.
  EXPECT_EQ(engine.visibleChannels(), 0xE0000000u);
  EXPECT_EQ(engine.GetExportInfo().mode(), kImageModeRGBColor);
}

TEST_F(EngineTest, ServiceDefaultsAfterInitialize) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 10, 10));
  EXPECT_FALSE(engine.GetChequerboardOn());
  EXPECT_EQ(engine.GetCheckerboardSize(), 8);
  unsigned char r, g, b;
  engine.GetCheckerboardColor(r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{204, 204, 204}));
  engine.GetAltCheckerboardColor(r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
  const UInt16* gamma = engine.GetSpotGamma();
  ASSERT_NE(gamma, nullptr);
  // Full solidity is 32768, not 65535: the last entry is 32768 * 1 + 0.5 truncated, and the first
  // is 0.5 truncated to 0. The top value fits an unsigned 16-bit entry but not a signed one.
  EXPECT_EQ(gamma[255], 32768);
  EXPECT_EQ(gamma[0], 0);
  // Entry i is truncate(32768 * (i / 255)^1.1 + 0.5).
  EXPECT_EQ(gamma[128], UInt16(32768.0 * std::pow(128 / 255.0, 1.1) + 0.5));
  EXPECT_FALSE(engine.GetTileCaching());

  // Caching is off: a bitmap handed to the cache is not kept.
  bool released = false;
  // The bitmap starts with one reference, which belongs to the test. The count is still 1 after
  // ReplenishCache, so the cache took none, and the test's own Release is the last one.
  CountedBitMap* bitmap = new CountedBitMap(100, &released);
  engine.ReplenishCache(LongRect(0, 0, 10, 10), bitmap);
  EXPECT_EQ(bitmap->refs, 1);
  bitmap->Release();
  EXPECT_TRUE(released);
}

// A service record that counts its releases.
struct CountedService {
  // Must stay the first member: Release casts the CUnknown pointer back to CountedService, which
  // needs the header at offset 0.
  CUnknown header;
  static SInt32 AddRef(CUnknown* o) { return ++o->refCount; }
  static SInt32 Release(CUnknown* o) {
    const SInt32 count = --o->refCount;
    // Nothing is deleted at zero, because the tests keep these records on the stack. The flag just
    // notes that the last reference went.
    if (count == 0) reinterpret_cast<CountedService*>(o)->freed = true;
    return count;
  }
  static SInt32 Query(CUnknown*, double, void** out) {
    *out = nullptr;
    return -1;
  }
  bool freed = false;
  // A new record starts with one reference, owned by whoever made it.
  CountedService() : header{Query, AddRef, Release, 1} {}
};

TEST_F(EngineTest, AggregatingUnderAnExistingIdReplacesTheService) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  CountedService first, second;
  // Aggregate adds a reference of the list's own, taking the count from 1 to 2. The release on the
  // next line brings it back to 1, so dropping the service from the list must free it.
  engine.Aggregate(42.5, &first.header);
  first.header.release(&first.header);  // the list holds the only reference
  EXPECT_EQ(engine.GetServiceCount(), 5);
  EXPECT_EQ(engine.QueryInterface(42.5), &first.header);

  // The old service loses the list's reference and falls to 0, while the new one takes its place
  // under the same id, so the count of services stays at 5.
  engine.Aggregate(42.5, &second.header);
  EXPECT_TRUE(first.freed);
  EXPECT_EQ(engine.GetServiceCount(), 5);
  EXPECT_EQ(engine.QueryInterface(42.5), &second.header);
  // The two references are the test's own from construction and the list's. The QueryInterface
  // call just before adds none, so its callers have nothing to release.
  EXPECT_EQ(second.header.refCount, 2);

  // A null service is ignored: it neither removes nor replaces what is registered under the id.
  engine.Aggregate(42.5, nullptr);
  EXPECT_EQ(engine.QueryInterface(42.5), &second.header);
  // Emptying the list gives up its references: the second service drops from 2 to 1, which is the
  // test's own, and the four built-in services go as well.
  engine.DestroyAggregator();
  EXPECT_EQ(second.header.refCount, 1);
  EXPECT_EQ(engine.GetServiceCount(), 0);
  // Without services every forwarder answers its default.
  EXPECT_EQ(engine.GetSpotGamma(), nullptr);
  // These defaults are not the same as the values of a live service. The size is 8 in both cases,
  // but the colour is 255 here and 204 in ServiceDefaultsAfterInitialize.
  EXPECT_EQ(engine.GetCheckerboardSize(), 8);
  unsigned char r, g, b;
  engine.GetCheckerboardColor(r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_FALSE(engine.GetTileCaching());
  EXPECT_EQ(engine.GetApproxCacheMemorySize(), 0);
  // With no cache service there is nowhere to keep the setting, so it is dropped and caching still
  // reads as off.
  engine.SetTileCaching(true);
  EXPECT_FALSE(engine.GetTileCaching());
  engine.InitializeTileCacheObject();
  EXPECT_EQ(engine.GetServiceCount(), 1);
}

TEST_F(EngineTest, SpotGammaValueRebuildsOnlyWhenItChanges) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  // The record is cast to its concrete type so that its buildGamma function pointer can be swapped
  // for one that counts the builds and then does the real work.
  SpotGammaObject* spot = reinterpret_cast<SpotGammaObject*>(engine.QueryInterface(kSpotGammaServiceID));
  ASSERT_NE(spot, nullptr);
  // Static because a lambda stored in a plain function pointer cannot capture locals. It is set to
  // 0 again below so that a repeated run of the test starts afresh.
  static int builds = 0;
  builds = 0;
  spot->buildGamma = [](SpotGammaObject* o) {
    ++builds;
    SpotBuildGamma(o);
  };
  // 1.1 is the value the table was first built with, so nothing is rebuilt. Changing to 2.0 builds
  // once, and entry 128 becomes 32768 * (128/255)^2 + 0.5 = 8256.9, truncated to 8256.
  engine.SetSpotGammaValue(1.1);
  EXPECT_EQ(builds, 0);
  engine.SetSpotGammaValue(2.0);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(engine.GetSpotGamma()[128], UInt16(32768.0 * std::pow(128 / 255.0, 2.0) + 0.5));
  // NaN compares unequal to itself, so the second call counts as a change too. Two more builds on
  // top of the one for 2.0 make 3.
  engine.SetSpotGammaValue(std::nan(""));
  engine.SetSpotGammaValue(std::nan(""));
  EXPECT_EQ(builds, 3);
}

TEST_F(EngineTest, PurgeGlobalsFreesTheTwoByteTableOnce) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  ASSERT_NE(GetTwoByteGammaTable(), nullptr);
  // The two-byte table divides its index by 4096, not 4095, so its last entry stays just below
  // full solidity: (4095/4096)^1.51 * 32768 + 0.5 is about 32756.4, giving 32756.
  EXPECT_EQ(GetTwoByteGammaTable()[4095], UInt16(tolong(std::pow(4095 / 4096.0, 1.51) * 32768 + 0.5)));
  // The table is shared by the engines and is made when an engine is built. The first purge frees
  // it and answers 4096, the second finds nothing and answers 0, and building another engine
  // brings the table back. The argument does not limit the result: 100 and 0 both give 4096.
  EXPECT_EQ(CPixelEngine::PurgeGlobals(100), 4096);
  EXPECT_EQ(CPixelEngine::PurgeGlobals(100), 0);
  TestEngine another(Planar(kImageModeGrayScale, 1, 4, 4));
  EXPECT_NE(GetTwoByteGammaTable(), nullptr);
  EXPECT_EQ(CPixelEngine::PurgeGlobals(0), 4096);
}

TEST_F(EngineTest, EnvironmentFollowsTheProcessorQueries) {
  // The answers are set before the engine that should see them is built, and a fresh engine
  // follows each change, so no engine is asked about answers that changed after its construction.
  tbtest::SetHasSSE3(0);
  tbtest::SetGestaltAnswer(gestaltPowerPCProcessorFeatures, 0);
  TestEngine plain(Planar(kImageModeGrayScale, 1, 4, 4));
  EXPECT_EQ(plain.GetSSELevel(), 0);
  EXPECT_FALSE(plain.HasAltivec());

  tbtest::SetHasSSE3(1);
  tbtest::SetGestaltAnswer(gestaltPowerPCProcessorFeatures, 0x10);
  TestEngine vector(Planar(kImageModeGrayScale, 1, 4, 4));
  EXPECT_EQ(vector.GetSSELevel(), 3);
  EXPECT_TRUE(vector.HasAltivec());

  // A query that fails counts as having no AltiVec, even though the answer set just before would
  // have reported it.
  tbtest::SetGestaltError(gestaltPowerPCProcessorFeatures, gestaltUndefSelectorErr);
  TestEngine failed(Planar(kImageModeGrayScale, 1, 4, 4));
  EXPECT_FALSE(failed.HasAltivec());
}

// A transform that converts nothing and counts its references.
class FakeTransform : public ColorTransform {
public:
  FakeTransform(PixelMode mode, bool* gone) : ColorTransform(mode), mGone(gone) {}
  // Runs when the last reference is dropped, so the flag shows the test exactly when the engine
  // lets go of a transform.
  ~FakeTransform() override {
    if (mGone) *mGone = true;
  }
  // The fake reports itself as not valid, yet SetCMM accepts it below when the modes agree.
  // Acceptance goes by the mode and not by this answer.
  bool Valid() const override { return false; }
  SInt32 Convert(const ColorXFormParamBlock&, ColorXFormParamBlock&) const override { return -1; }

private:
  bool* mGone;
};

TEST_F(EngineTest, ColourTransformMustMatchTheMode) {
  TestEngine engine(Planar(kImageModeCMYKColor, 4, 4, 4));
  bool cmykGone = false, rgbGone = false, otherGone = false;
  FakeTransform* cmyk = new FakeTransform(kImageModeCMYKColor, &cmykGone);
  // On success the engine takes over the reference the transform was created with. The test does
  // not release it, and the transform is destroyed once another replaces it.
  EXPECT_TRUE(engine.SetCMM(cmyk));
  EXPECT_EQ(engine.GetCMM(), cmyk);

  FakeTransform* rgb = new FakeTransform(kImageModeRGBColor, &rgbGone);
  // A refused transform leaves the current one in place, and its reference stays with the caller,
  // who has to release it as the test does below.
  EXPECT_FALSE(engine.SetCMM(rgb));
  EXPECT_EQ(engine.GetCMM(), cmyk);
  EXPECT_FALSE(cmykGone);
  rgb->Release();
  EXPECT_TRUE(rgbGone);

  FakeTransform* other = new FakeTransform(kImageModeCMYKColor, &otherGone);
  EXPECT_TRUE(engine.SetCMM(other));
  EXPECT_TRUE(cmykGone);

  // ReleaseCMM hands the engine's reference back to the caller and leaves the engine without a
  // transform. The object is still alive, so it can be given to SetCMM again.
  ColorTransform* handed = engine.ReleaseCMM();
  EXPECT_EQ(handed, other);
  EXPECT_EQ(engine.GetCMM(), nullptr);
  EXPECT_TRUE(engine.SetCMM(handed));
  // Null is accepted whatever the mode is, and it drops the current transform, here the last
  // reference to it.
  EXPECT_TRUE(engine.SetCMM(nullptr));
  EXPECT_TRUE(otherGone);
}

TEST_F(EngineTest, DitherObjectFollowsTheDitherType) {
  // Static so that the factory below, a lambda without captures, can record the kinds it is asked
  // for.
  static std::vector<SInt32> kinds;
  kinds.clear();
  class Marker : public ColorDither {
  public:
    SInt32 Dither(SInt32, SInt32, unsigned char, unsigned char, unsigned char) override { return 0; }
    unsigned char* WriteMac256Clut(unsigned char* t) override { return t; }
    void WriteMac256ClutToStream(LStream*) override {}
  };
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  EXPECT_EQ(engine.NewDitherObject(), nullptr) << "no colour management installed";
  SetDitherFactory([](SInt32 kind) -> ColorDither* {
    kinds.push_back(kind);
    return new Marker;
  });
  EXPECT_NE(engine.NewDitherObject(), nullptr);
  engine.SetDitherType(0);
  EXPECT_NE(engine.NewDitherObject(), nullptr);
  engine.SetDitherType(7);
  EXPECT_EQ(engine.NewDitherObject(), nullptr);
  // The 2 is the default dither type and the 0 the one set by hand. Type 7 is missing from the
  // list, so the engine turned it down itself without asking the factory.
  EXPECT_EQ(kinds, (std::vector<SInt32>{2, 0}));
}

TEST_F(EngineTest, ProgressProcedure) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  static std::vector<SInt32> calls;
  calls.clear();
  engine.SetProgressProc([](SInt32 current, SInt32 total) {
    calls.push_back(current);
    return current >= total;
  });
  // CallProgress passes the procedure's answer through: 1 >= 3 is false and 3 >= 3 is true.
  EXPECT_FALSE(engine.CallProgress(1, 3));
  EXPECT_TRUE(engine.CallProgress(3, 3));
  EXPECT_EQ(calls, (std::vector<SInt32>{1, 3}));
  // A critical section entered around the procedure call must be left again, or the depth would
  // stay above 0.
  EXPECT_EQ(ThreadCriticalDepth(), 0);
}

TEST_F(EngineTest, ClippingPathDefaults) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  // Starts non-empty so that the test can tell a name that was cleared from one that was left
  // alone.
  std::string name = "old";
  EXPECT_EQ(0, engine.GetClippingPathName(0, name));
  EXPECT_EQ(name, "");
  name = "old";
  engine.GetNameOfCurrentClippingPath(name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(engine.GetClippingPath(0), nullptr);
  EXPECT_EQ(engine.ReleaseClippingPath(0), nullptr);
  EXPECT_EQ(engine.GetClippingPathCount(), 0);
  // No picture writer or screen drawing installed.
  EXPECT_EQ(engine.GetPicture(0, nullptr, kPreferredDepth32, nullptr), nullptr);
}

// ---- Channel records ----

std::vector<std::string> Names(const CPixelEngine& engine) {
  // Goes from position to id and from id to name, so the result shows the engine's channel order
  // and not the order in which the records were added.
  std::vector<std::string> names;
  for (SInt32 i = 0; i < engine.GetChannelIDCount(); ++i) {
    std::string name;
    engine.GetChannelName(engine.GetChannelID(i), name);
    names.push_back(name);
  }
  return names;
}

TEST_F(EngineTest, ChannelRecordsKeepTheirOrder) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  engine.AddChannelRecord("a", CColorInfo(255, 0, 0), 0.5, false, -1);
  engine.AddChannelRecord("b", CColorInfo(0, 255, 0), 0.5, false, -1);
  // Position -1 appends, giving a, b. Position 0 puts "first" in front, 3 equals the count at that
  // point and so appends, and 99 lies past the end and appends as well instead of failing.
  engine.AddChannelRecord("first", CColorInfo(0, 0, 255), 0.5, false, 0);
  engine.AddChannelRecord("end", CColorInfo(0, 0, 255), 0.5, false, 3);
  engine.AddChannelRecord("beyond", CColorInfo(0, 0, 255), 0.5, false, 99);
  EXPECT_EQ(Names(engine), (std::vector<std::string>{"first", "a", "b", "end", "beyond"}));
  EXPECT_EQ(engine.GetChannelInfoCount(), 5);
  // Every record has an id of its own.
  std::vector<SInt32> ids = engine.Order();
  // Sorting brings equal ids together, so unique would find any duplicate. The vector is a copy,
  // which leaves the engine's own order as it was.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(engine.GetIndexedChanInfo(1)->GetNameString(), "a");
}

TEST_F(EngineTest, ChannelIndexAndIdErrors) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  engine.AddChannelRecord("a", CColorInfo(255, 0, 0), 0.5, false, -1);
  EXPECT_EQ(ThrownText([&] { engine.GetChannelID(-1); }), "GetChannelID:index (-1) out of range. Channel count = [1]");
  EXPECT_EQ(ThrownText([&] { engine.GetChannelID(1); }), "GetChannelID:index (1) out of range. Channel count = [1]");
  // GetIndexedChanInfo looks the id up through GetChannelID and puts its own name in front of the
  // inner error, so the text shows the path of the failure.
  EXPECT_EQ(ThrownText([&] { engine.GetIndexedChanInfo(1); }),
            "GetIndexedChanInfo:GetChannelID:index (1) out of range. Channel count = [1]");
  // One more than the single id in the engine, so no record can have it.
  const ChannelID unknown(engine.GetChannelID(0).value() + 1);
  std::string name;
  EXPECT_EQ(ThrownText([&] { engine.GetChannelSpot(unknown); }), "GetChannelSpot:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.GetChannelName(unknown, name); }), "GetChannelName:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.GetChannelColor(unknown); }), "GetChannelColor:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.GetChannelOpacity(unknown); }), "GetChannelOpacity:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.SetChannelOpacity(unknown, 1); }), "SetChannelOpacity:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.SetChannelSpot(unknown, true); }), "SetChannelSpot:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.SetChannelName(unknown, "x"); }), "SetChannelName:unknown channel ID");
  EXPECT_EQ(ThrownText([&] { engine.GetAlphaChannelCurve(unknown); }), "GetAlphaChannelCurve:knows not this channelID");
  EXPECT_EQ(ThrownText([&] { engine.SetAlphaChannelCurve(unknown, nullptr); }),
            "SetAlphaChannelCurve:knows not this channelID");

  // A position whose id has no record.
  engine.Order().push_back(unknown.value());
  // The order list and the records are held separately. Position 1 now passes the range check but
  // its id finds no record, which gives a different error from a bad index.
  EXPECT_EQ(ThrownText([&] { engine.GetIndexedChanInfo(1); }), "GetIndexedChanInfo:unknown channel ID");
  // Takes the stray id out again, so that the order matches the records when the engine is
  // destroyed.
  engine.Order().pop_back();
}

TEST_F(EngineTest, CopiedEngineHasEqualRecordsUnderNewIds) {
  TestEngine source(Planar(kImageModeRGBColor, 3, 8, 8));
  source.AddChannelRecord("Alpha 1", CColorInfo(10, 20, 30), 0.25, false, -1);
  source.AddChannelRecord("Spot", CColorInfo(200, 100, 0), 0.75, true, -1);
  source.AddChannelRecord("Alpha 2", CColorInfo(1, 2, 3), 1.0, false, -1);
  source.mColorTable[0][5] = 99;

  TestEngine copy(source);
  EXPECT_EQ(copy.bounds(), source.bounds());
  EXPECT_EQ(copy.mode(), source.mode());
  EXPECT_EQ(copy.mColorTable[0][5], 99);
  ASSERT_EQ(copy.GetChannelInfoCount(), 3);
  EXPECT_EQ(Names(copy), Names(source));
  for (SInt32 i = 0; i < 3; ++i) {
    const SChannelInfo* a = source.GetIndexedChanInfo(i);
    const SChannelInfo* b = copy.GetIndexedChanInfo(i);
    // Ids belong to one engine: an id taken from the source does not find the matching record in
    // the copy. Positions do match, which is why the loop compares by index.
    EXPECT_NE(a->GetID(), b->GetID());
    EXPECT_TRUE(a->GetColor() == b->GetColor());
    EXPECT_EQ(a->Opacity(), b->Opacity());
    EXPECT_EQ(a->IsSpot(), b->IsSpot());
  }
  // The spot copy has solidity tables of its own.
  EXPECT_NE(copy.GetIndexedChanInfo(1)->RedSolidityLUT(), nullptr);
  EXPECT_NE(copy.GetIndexedChanInfo(1)->RedSolidityLUT(), source.GetIndexedChanInfo(1)->RedSolidityLUT());
  EXPECT_EQ(copy.GetMaximumTileHeight(), 1);
}

TEST_F(EngineTest, ClearAlphaChannelsRemovesTheSpotRecords) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 8, 8));
  for (const char* name : {"Red", "Green", "Blue"}) engine.AddChannelRecord(name, CColorInfo(0, 0, 0), 1.0, false, -1);
  // Position 3 puts the spot record right behind the three primaries, ahead of the alpha record
  // added next.
  engine.AddChannelRecord("Spot", CColorInfo(200, 100, 0), 1.0, true, 3);
  engine.AddChannelRecord("Alpha 1", CColorInfo(0, 0, 0), 1.0, false, -1);
  engine.ClearAlphaChannels();
  // Records are removed by their spot flag and not by name or position: of the five, "Spot" goes
  // and "Alpha 1", which is not a spot record, stays.
  EXPECT_EQ(engine.GetChannelInfoCount(), 4);
  EXPECT_EQ(Names(engine), (std::vector<std::string>{"Red", "Green", "Blue", "Alpha 1"}));
}

TEST_F(EngineTest, ShowAndHideChannelsSetTheirBitAndEmptyTheCache) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 8, 8));
  for (int i = 0; i < 5; ++i) engine.AddChannelRecord("c", CColorInfo(0, 0, 0), 1.0, false, -1);
  engine.SetTileCaching(true);
  bool released = false;
  CountedBitMap* bitmap = new CountedBitMap(64, &released);
  // With caching on, the cache takes a reference of its own, so the bitmap outlives the test's
  // Release and its 64 bytes are counted.
  engine.ReplenishCache(LongRect(0, 0, 8, 8), bitmap);
  bitmap->Release();
  ASSERT_EQ(engine.GetApproxCacheMemorySize(), 64);

  // The bit comes from the channel's position: 0x80000000 >> 3 is 0x10000000, which turns
  // 0xE0000000 into 0xF0000000. Cached bitmaps show the old set of channels, so the cache has to
  // be emptied along with the change.
  engine.ShowChannel(engine.GetChannelID(3));
  EXPECT_EQ(engine.visibleChannels(), 0xF0000000u);
  EXPECT_TRUE(released);
  EXPECT_EQ(engine.GetApproxCacheMemorySize(), 0);

  engine.HideChannel(engine.GetChannelID(0));
  EXPECT_EQ(engine.visibleChannels(), 0x70000000u);
  // An unknown id is ignored here without an error, unlike in the channel getters and setters,
  // which throw.
  engine.ShowChannel(ChannelID(engine.GetChannelID(4).value() + 12345));
  EXPECT_EQ(engine.visibleChannels(), 0x70000000u);
}

TEST_F(EngineTest, ShowAlphaChannelsShowsTheSpotRecords) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 8, 8));
  engine.AddChannelRecord("Base", CColorInfo(0, 0, 0), 1.0, false, -1);
  engine.AddChannelRecord("Spot", CColorInfo(0, 0, 0), 1.0, true, -1);
  engine.AddChannelRecord("Alpha", CColorInfo(0, 0, 0), 1.0, false, -1);
  engine.ShowAlphaChannels();
  // The spot record at position 1 adds 0x40000000 to the primary's 0x80000000. The plain alpha
  // record at position 2, bit 0x20000000, stays hidden.
  EXPECT_EQ(engine.visibleChannels(), 0xC0000000u);
  engine.HideAlphaChannels();
  EXPECT_EQ(engine.visibleChannels(), 0x80000000u);
}

TEST_F(EngineTest, ChannelSettersAndCurves) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 8, 8));
  // AddChannelRecord keeps an opacity above 1 as given, while SetChannelOpacity pins it to 0..1:
  // 1.5 becomes 1.0 and -0.2 becomes 0.0.
  engine.AddChannelRecord("kept", CColorInfo(0, 0, 0), 1.5, false, -1);
  const ChannelID id = engine.GetChannelID(0);
  EXPECT_EQ(engine.GetChannelOpacity(id), 1.5);
  engine.SetChannelOpacity(id, 1.5);
  EXPECT_EQ(engine.GetChannelOpacity(id), 1.0);
  engine.SetChannelOpacity(id, -0.2);
  EXPECT_EQ(engine.GetChannelOpacity(id), 0.0);

  EXPECT_EQ(engine.GetAlphaChannelCurve(id), nullptr);
  unsigned char curve[256];
  // The XOR gives a curve that differs from the identity at each index, for example 3 becomes
  // 0x56, so a table that was not copied would show.
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i ^ 0x55);
  // The answer is true when the record had no curve yet. It is false when a curve is already set,
  // and also for null, which removes the curve.
  EXPECT_TRUE(engine.SetAlphaChannelCurve(id, &curve));
  EXPECT_FALSE(engine.SetAlphaChannelCurve(id, &curve));
  ASSERT_NE(engine.GetAlphaChannelCurve(id), nullptr);
  EXPECT_EQ(engine.GetAlphaChannelCurve(id)[3], 3 ^ 0x55);
  EXPECT_FALSE(engine.SetAlphaChannelCurve(id, nullptr));
  EXPECT_EQ(engine.GetAlphaChannelCurve(id), nullptr);

  // The solidity tables exist just as long as the record is a spot: setting the flag builds them
  // and clearing it drops them.
  engine.SetChannelSpot(id, true);
  EXPECT_TRUE(engine.GetChannelSpot(id));
  EXPECT_NE(engine.GetIndexedChanInfo(0)->RedSolidityLUT(), nullptr);
  engine.SetChannelSpot(id, false);
  EXPECT_EQ(engine.GetIndexedChanInfo(0)->RedSolidityLUT(), nullptr);

  engine.SetChannelName(id, "renamed");
  std::string name;
  engine.GetChannelName(id, name);
  EXPECT_EQ(name, "renamed");
}

TEST_F(EngineTest, UnicodeChannelNames) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 8, 8));
  engine.AddChannelRecord("plain", CColorInfo(0, 0, 0), 1.0, false, -1);
  const ChannelID id = engine.GetChannelID(0);
  // A record without a Unicode name leaves the caller's string untouched, so a caller needs to set
  // a sensible value first.
  CUniString name = CUniString::FromAscii("unchanged");
  engine.GetChannelUnicodeName(id, name);
  EXPECT_STREQ(name.ToAscii(), "unchanged");

  // The last unit lies outside ASCII, so a round trip through a plain ASCII name would lose it.
  const unsigned short units[] = {'S', 'p', 'o', 't', 0x00E9};
  engine.SetChannelUnicodeName(id, CUniString(units, 5));
  CUniString back;
  engine.GetChannelUnicodeName(id, back);
  EXPECT_TRUE(back == CUniString(units, 5));
}

TEST_F(EngineTest, DisplayInfoFromChannelIndex) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 8, 8));
  DisplayInfo info;
  std::string name;
  EXPECT_EQ(ThrownText([&] { engine.GetDisplayInfoFromChannelIndex(0, info, name); }),
            "GetDisplayInfoFromChannelIndex:GetDisplayInfoFromChannelIndex -no channels in this ImageEngine when "
            "trying to write out alpha info");

  engine.AddChannelRecord("Spot", CColorInfo(10, 20, 30), 0.456, true, -1);
  engine.GetDisplayInfoFromChannelIndex(0, info, name);
  EXPECT_EQ(name, "Spot");
  EXPECT_TRUE(info.IsSpot());
  // Opacity becomes a whole percentage by truncation: 0.456 * 100 = 45.6 gives 45, not 46.
  EXPECT_EQ(info.GetOpacity(), 45);
  EXPECT_EQ(info.GetInk().GetMode(), kDisplayRGBColorMode);
  // An 8-bit ink value is widened by 257, so that 255 maps to exactly 65535. Here 10 becomes 2570.
  EXPECT_EQ(info.GetInk()[0], 10 * 257);

  EXPECT_EQ(ThrownText([&] { engine.GetDisplayInfoFromChannelIndex(4, info, name); }),
            "GetDisplayInfoFromChannelIndex:GetDisplayInfoFromChannelIndex caught exception writing out channels to "
            "resources: GetChannelID:index (4) out of range. Channel count = [1]");
}

TEST_F(EngineTest, ExportValuesOfAnotherEngine) {
  TestEngine a(Planar(kImageModeGrayScale, 1, 10, 10));
  TestEngine b(Planar(kImageModeGrayScale, 1, 10, 30));
  ASSERT_EQ(a.GetTileCount(), 10);
  ASSERT_EQ(b.GetTileCount(), 30);
  // The answer describes the engine passed in and not the one it is called on, so the two calls
  // give each other's counts.
  EXPECT_EQ(a.GetExportTileCount(&b), 30);
  EXPECT_EQ(b.GetExportTileCount(&a), 10);
  EXPECT_EQ(a.GetExportTileWidth(&b), 10);
  EXPECT_EQ(CPixelEngine::GetTileCount(&b), 30);
}

TEST_F(EngineTest, DuotoneInformation) {
  TestEngine engine(Planar(kImageModeMultitone, 1, 4, 4));
  EXPECT_EQ(engine.GetMultitoneToneCount(), 0);
  DuotoneInfo three;
  three.SetInkCount(3);
  // SetDuotoneInfo changes information the engine already has and does nothing when there is none.
  // GiveDuotone has to supply an object first, after which the same call takes effect.
  engine.SetDuotoneInfo(three);
  EXPECT_EQ(engine.GetMultitoneToneCount(), 0) << "an engine without duotone information takes none";
  engine.GiveDuotone(new DuotoneInfo());
  engine.SetDuotoneInfo(three);
  EXPECT_EQ(engine.GetMultitoneToneCount(), 3);
}

// ---- The engine over one tile ----

std::unique_ptr<CTile> FilledTile(const SPixelInfo& s, SInt32 seed) {
  std::unique_ptr<CTile> tile(new CTile(s, nullptr));
  // The values wrap at 256, for example byte 40 with seed 1 is 281 - 256 = 25. Since 7 is odd, a
  // value comes back only after 256 bytes, so a shifted copy does not match by accident.
  for (SInt32 i = 0; i < tile->bytes(); ++i) tile->buffer()[i] = static_cast<unsigned char>(i * 7 + seed);
  return tile;
}

// Moves a description to a new place and keeps its size. Only the bounds change, so row bytes and
// channel layout stay valid. The argument is a copy, so the caller's description is not altered.
SPixelInfo At(SPixelInfo s, double top, double left) {
  const double w = s.bounds.Width(), h = s.bounds.Height();
  s.bounds = CRect(top, left, top + h, left + w);
  return s;
}

TEST_F(EngineTest, TileEngineDescribesItselfAsTheTile) {
  std::unique_ptr<CTile> tile = FilledTile(At(Planar(kImageModeIndexedColor, 1, 30, 20), 5, 7), 1);
  tile->mColorTable[1][4] = 77;
  CTilePixelEngine engine(tile.get());
  EXPECT_EQ(engine.bounds(), tile->bounds());
  EXPECT_EQ(engine.mode(), kImageModeIndexedColor);
  EXPECT_EQ(engine.mColorTable[1][4], 77);
  // The tile lies at top 5 and left 7, but the scaled bounds start at the origin and keep just its
  // height of 20 and width of 30.
  EXPECT_EQ(engine.GetScaledBounds(), CRect(0, 0, 20, 30));
  // Raised to the tile's full height so that one engine tile covers the whole source.
  engine.SetMaximumTileHeight(20);
  ASSERT_EQ(engine.GetTileCount(), 1);
  EXPECT_EQ(engine.GetTileBounds(0), tile->bounds());
  std::unique_ptr<CTile> copy = engine.GetTile(0);
  for (SInt32 y = 0; y < 20; ++y) {
    // Compared row by row over the 30 pixel bytes, because the two tiles may differ in row bytes
    // and padding is not part of the picture.
    ASSERT_EQ(0, std::memcmp(copy->buffer() + y * copy->rowBytes(), tile->buffer() + y * tile->rowBytes(), 30));
  }
  // No opacity map in the source: the copy is opaque.
  ASSERT_NE(copy->opacityMap(), nullptr);
  EXPECT_EQ(copy->opacityMap()[0], 255);
}

TEST_F(EngineTest, TileEngineZeroesDestinationsItCannotServe) {
  std::unique_ptr<CTile> source = FilledTile(Planar(kImageModeGrayScale, 1, 10, 10), 3);
  CTilePixelEngine engine(source.get());
  CTile outside(At(Planar(kImageModeGrayScale, 1, 5, 5), 20, 20), nullptr);
  // Filled with a value other than 0, so the zeros found afterwards must have been written by
  // GetTile.
  std::memset(outside.buffer(), 9, size_t(outside.bytes()));
  engine.GetTile(&outside);
  EXPECT_EQ(std::count(outside.buffer(), outside.buffer() + outside.bytes(), 0), outside.bytes());
  // A destination that could not be served also gets no opacity map, which tells it apart from one
  // that was filled.
  EXPECT_EQ(outside.opacityMap(), nullptr);

  CTile otherMode(Planar(kImageModeRGBColor, 3, 5, 5), nullptr);
  std::memset(otherMode.buffer(), 9, size_t(otherMode.bytes()));
  engine.GetTile(&otherMode);
  EXPECT_EQ(std::count(otherMode.buffer(), otherMode.buffer() + otherMode.bytes(), 0), otherMode.bytes());
  EXPECT_EQ(otherMode.opacityMap(), nullptr);
  // A null destination must be accepted quietly. The cast names the overload that takes a CTile
  // pointer.
  engine.GetTile(static_cast<CTile*>(nullptr));
}

TEST_F(EngineTest, TileEngineInterleavedCopiesConvertChannelsAndDepths) {
  std::unique_ptr<CTile> rgb = FilledTile(Interleaved(kImageModeRGBColor, 3, 6, 4), 5);
  CTilePixelEngine engine(rgb.get());
  // Three samples into four: the fourth is 0.
  CTile four(Interleaved(kImageModeRGBColor, 4, 6, 4), nullptr);
  engine.GetTile(&four);
  for (SInt32 y = 0; y < 4; ++y) {
    for (SInt32 x = 0; x < 6; ++x) {
      const unsigned char* s = rgb->buffer() + y * rgb->rowBytes() + x * 3;
      const unsigned char* d = four.buffer() + y * four.rowBytes() + x * 4;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d[c], s[c]);
      ASSERT_EQ(d[3], 0);
    }
  }

  // CMYK depth follows the pixel size: five 8-bit samples into four 16-bit
  // ones (the fifth dropped) and back into six 8-bit ones.
  std::unique_ptr<CTile> cmyk = FilledTile(Interleaved(kImageModeCMYKColor, 5, 6, 4), 9);
  CTilePixelEngine cmykEngine(cmyk.get());
  CTile wide(Interleaved(kImageModeCMYKColor, 4, 6, 4, 2), nullptr);
  ASSERT_EQ(wide.depth(), 16);
  // Widening multiplies by 257, so 200 becomes 51400, or 0xC8C8, with the same value in both
  // bytes. Taking the high byte on the way back therefore restores the sample exactly.
  cmykEngine.GetTile(&wide);
  CTilePixelEngine wideEngine(&wide);
  CTile six(Interleaved(kImageModeCMYKColor, 6, 6, 4), nullptr);
  wideEngine.GetTile(&six);
  for (SInt32 y = 0; y < 4; ++y) {
    for (SInt32 x = 0; x < 6; ++x) {
      const unsigned char* s = cmyk->buffer() + y * cmyk->rowBytes() + x * 5;
      UInt16 w[4];
      // Copied out with memcpy because the buffer is an array of bytes. A pixel of four 16-bit
      // samples takes 8 bytes, hence x * 8.
      std::memcpy(w, wide.buffer() + y * wide.rowBytes() + x * 8, 8);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(w[c], s[c] * 257);
      const unsigned char* n = six.buffer() + y * six.rowBytes() + x * 6;
      for (int c = 0; c < 4; ++c) ASSERT_EQ(n[c], s[c]);
      ASSERT_EQ(n[4], 0);
      ASSERT_EQ(n[5], 0);
    }
  }
}

TEST_F(EngineTest, TileEngineEightToSixteenBitPlanar) {
  // Modes must agree, so the 8-bit source is a CMYK tile of colBytes 1 and
  // the destination one of colBytes 2 (16-bit CMYK).
  std::unique_ptr<CTile> source = FilledTile(Planar(kImageModeCMYKColor, 4, 8, 2), 0);
  // The two ends of the widening: 255 * 257 is 0xFFFF and 1 * 257 is 0x0101. Both have equal
  // bytes, so the check does not depend on the byte order.
  source->buffer()[0] = 255;
  source->buffer()[1] = 1;
  CTilePixelEngine engine(source.get());
  CTile destination(Describe(kImageModeCMYKColor, 0, 3, 2, 16, 32, 8, 2), nullptr);
  ASSERT_EQ(destination.depth(), 16);
  engine.GetTile(&destination);
  UInt16 got[2];
  std::memcpy(got, destination.buffer(), 4);
  EXPECT_EQ(got[0], 0xFFFF);
  EXPECT_EQ(got[1], 0x0101);
  // And back: the high byte.
  CTilePixelEngine back(&destination);
  CTile narrow(Planar(kImageModeCMYKColor, 4, 8, 2), nullptr);
  back.GetTile(&narrow);
  for (SInt32 p = 0; p < 4; ++p) {
    for (SInt32 x = 0; x < 8; ++x) {
      // Planes are found through each tile's own planeBytes, and the first row of each of the four
      // planes is compared.
      ASSERT_EQ(narrow.buffer()[p * narrow.planeBytes() + x], source->buffer()[p * source->planeBytes() + x]);
    }
  }
}

TEST_F(EngineTest, TileEngineOneBitCopyMovesBitsToTheirPositions) {
  // Source at x 0..15, destination at x 3..18: source bit 3 goes to
  // destination bit 0 of the row.
  std::unique_ptr<CTile> source = FilledTile(Describe(kImageModeBitmap, 0, 0, 1, 16, 16, 16, 1), 0);
  source->buffer()[0] = 0x10;  // bit 3 set
  source->buffer()[1] = 0x81;  // pixels 8 and 15
  CTilePixelEngine engine(source.get());
  CTile destination(Describe(kImageModeBitmap, 0, 0, 1, 16, 16, 16, 1, 0, 3), nullptr);
  std::memset(destination.buffer(), 0, size_t(destination.bytes()));
  destination.buffer()[1] = 0x01;  // pixel 15 of the destination, outside the overlap
  engine.GetTile(&destination);
  // Source pixels 3, 8 and 15 land on 0, 5 and 12; destination pixel 15
  // lies outside the overlap and keeps its bit.
  EXPECT_EQ(destination.buffer()[0], 0x80 | 0x04);
  EXPECT_EQ(destination.buffer()[1], 0x08 | 0x01);
}

TEST_F(EngineTest, TileEngineStraddlingDestinationKeepsItsOtherPixels) {
  std::unique_ptr<CTile> source = FilledTile(Planar(kImageModeGrayScale, 1, 10, 10), 1);
  CTilePixelEngine engine(source.get());
  CTile destination(At(Planar(kImageModeGrayScale, 1, 10, 10), 5, 5), nullptr);
  std::memset(destination.buffer(), 200, size_t(destination.bytes()));
  engine.GetTile(&destination);
  for (SInt32 y = 0; y < 10; ++y) {
    for (SInt32 x = 0; x < 10; ++x) {
      const unsigned char got = destination.buffer()[y * destination.rowBytes() + x];
      // The source covers 0..9 and the destination 5..14 in both directions, so they share 5..9,
      // which is 0..4 counted within the destination. Its pixel (0, 0) comes from source pixel (5,
      // 5).
      if (x < 5 && y < 5) {
        ASSERT_EQ(got, source->buffer()[(y + 5) * source->rowBytes() + x + 5]);
      } else {
        ASSERT_EQ(got, 200);
      }
    }
  }
}

TEST_F(EngineTest, TileEngineCopiesTheOpacityOfTheOverlap) {
  std::unique_ptr<CTile> source = FilledTile(Planar(kImageModeGrayScale, 1, 10, 10), 1);
  unsigned char* map = source->makeOpacityMap(false);
  for (SInt32 y = 0; y < 10; ++y) {
    // Each entry holds its own position, row * 10 + column, so a value read later names the source
    // pixel it came from.
    for (SInt32 x = 0; x < 10; ++x) map[y * source->getOpacityMapRowbytes() + x] = static_cast<unsigned char>(y * 10 + x);
  }
  CTilePixelEngine engine(source.get());
  CTile same(Planar(kImageModeGrayScale, 1, 10, 10), nullptr);
  engine.GetTile(&same);
  EXPECT_EQ(same.opacityMap()[9 * same.getOpacityMapRowbytes() + 9], 99);

  CTile shifted(At(Planar(kImageModeGrayScale, 1, 10, 10), 5, 5), nullptr);
  engine.GetTile(&shifted);
  const unsigned char* got = shifted.opacityMap();
  // The destination starts at (5, 5), so its first entry is source entry 5 * 10 + 5 = 55 and its
  // entry (4, 4) is source entry (9, 9) = 99.
  EXPECT_EQ(got[0], 55);
  EXPECT_EQ(got[4 * shifted.getOpacityMapRowbytes() + 4], 99);
  EXPECT_EQ(got[5 * shifted.getOpacityMapRowbytes() + 5], 255) << "outside the overlap the new map is opaque";
}

TEST_F(EngineTest, TileEnginePlanarIntoInterleavedAndBack) {
  std::unique_ptr<CTile> planar = FilledTile(Planar(kImageModeRGBColor, 3, 5, 3), 2);
  CTilePixelEngine engine(planar.get());
  CTile interleaved(Interleaved(kImageModeRGBColor, 3, 5, 3), nullptr);
  engine.GetTile(&interleaved);
  for (SInt32 y = 0; y < 3; ++y) {
    for (SInt32 x = 0; x < 5; ++x) {
      for (SInt32 c = 0; c < 3; ++c) {
        // A planar sample is found by plane, row and then pixel, while an interleaved one is found
        // by row, pixel and then channel, so the same three indexes give different offsets.
        ASSERT_EQ(interleaved.buffer()[y * interleaved.rowBytes() + x * 3 + c],
                  planar->buffer()[c * planar->planeBytes() + y * planar->rowBytes() + x]);
      }
    }
  }
  // Interleaved into planar converts nothing; the pixels stay.
  CTilePixelEngine reverse(&interleaved);
  CTile target(Planar(kImageModeRGBColor, 3, 5, 3), nullptr);
  std::memset(target.buffer(), 17, size_t(target.bytes()));
  reverse.GetTile(&target);
  EXPECT_EQ(target.buffer()[0], 17);
  // The destination still gets an opacity map although no pixels were converted, so having a map
  // does not prove that the pixels were written.
  EXPECT_NE(target.opacityMap(), nullptr);
}

TEST_F(EngineTest, DumpTileWritesThroughTheInstalledWriter) {
  std::unique_ptr<CTile> tile = FilledTile(Planar(kImageModeGrayScale, 1, 12, 6), 4);
  // Static because the writer is a lambda without captures. Both are cleared first, so that what a
  // previous run left behind cannot satisfy the checks.
  static std::string written;
  static std::vector<unsigned char> pixels;
  written.clear();
  pixels.clear();
  DumpTile("nothing", tile.get(), 0);  // no writer: nothing happens
  SetTileDumpWriter([](const FSSpec& file, const CPixelEngine& engine) {
    // The file name is a Pascal string: byte 0 holds the length and the text starts at byte 1.
    written.assign(reinterpret_cast<const char*>(file.name + 1), file.name[0]);
    // A failed ASSERT returns from the writer alone, and the checks after DumpTile still run.
    ASSERT_EQ(engine.GetTileCount(), 1);
    std::unique_ptr<CTile> whole = engine.GetTile(0);
    // Takes the 12 pixels of row 2, without any padding at the end of the row, to compare with the
    // same row of the source tile.
    pixels.assign(whole->buffer() + 2 * whole->rowBytes(), whole->buffer() + 2 * whole->rowBytes() + 12);
  });
  DumpTile("probe", tile.get(), 0);
  // DumpTile adds the ".tif" ending to the name it is given.
  EXPECT_EQ(written, "probe.tif");
  EXPECT_EQ(pixels, std::vector<unsigned char>(tile->buffer() + 2 * tile->rowBytes(), tile->buffer() + 2 * tile->rowBytes() + 12));
}

}  // namespace
