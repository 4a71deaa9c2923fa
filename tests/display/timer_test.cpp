// The cooperative tile-drawing timer on the toolbox's virtual clock, with a
// drawer that records what it is asked to draw and when.
#include <gtest/gtest.h>

#include <vector>

#include "display/CooperativeTimer.h"
#include "display/DisplayTestSupport.h"
#include "display/ScreenDrawing.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/testing.h"

using namespace displaytest;

namespace {

// Records the drawing calls a cooperative job makes, with their virtual times, and checks them
// against an exact schedule. Each job gets its drawer from MakeDrawer, and that drawer appends to
// gLog, which the tests read back. Tile drawing advances only inside RunCurrentEventLoop or
// DrawAllTiles, so a test spawns the job, lets a chosen span of time pass and then inspects the
// log. The globals carry state between the factory and the test bodies, and SetUp resets them
// before each test.
struct Call {
  std::string what;
  SInt32 index;
  double time;
};

class RecordingDrawer : public TUnknown<display::IPixelEngineDrawer> {
public:
  explicit RecordingDrawer(std::vector<Call>* log, SInt32 cached) : mLog(log), mCached(cached) {}
  // Calls that concern no particular tile keep the index -1; "cached" stores the number of cached
  // tiles there instead.
  void Note(const char* what, SInt32 index = -1) const { mLog->push_back({what, index, GetCurrentEventTime()}); }
  bool CanDrawOnHostGPU() const override { return true; }
  void SetViewPort(OpaqueWindowPtr*, const CRect& view) override {
    this->view = view;
    Note("viewport");
  }
  void SetPixelEngine(CPixelEngine*) override {}
  SInt32 GetCachedTileCount() const override { return mCached; }
  void DrawCachedTiles(const CMatrix&, bool) override { Note("cached", mCached); }
  void BeginDrawing(const CMatrix&) override { Note("begin"); }
  // The matrix is saved before the throw check, so even a failed attempt leaves it readable. A
  // failure is logged as "throw" and not as "tile", which keeps it out of Tiles().
  void DrawTile(SInt32 index, const CMatrix& m) override {
    matrix = m;
    if (throwOn == index) {
      Note("throw", index);
      throw std::runtime_error("tile failed");
    }
    Note("tile", index);
  }
  void EndDrawing(const CMatrix&) override { Note("end"); }
  void SetDirty() override {}
  void SetScale(double) override {}
  void SetBackgroundColor(unsigned char, unsigned char, unsigned char) override {}
  double GetFocusRectTransparency() const override { return 0.5; }
  void SetFocusRectTransparency(double) override {}
  void DrawFocusRect(const CRect&) const override {}
  void Blit() override { Note("blit"); }
  void EnableBlitting(bool) override {}
  OpaqueWindowPtr* SwitchOffDrawing() override { return nullptr; }
  void SwitchOnDrawing(OpaqueWindowPtr*) override {}

  CRect view;
  CMatrix matrix;
  // No tile has the index -1, so nothing throws until a test sets this.
  SInt32 throwOn = -1;

private:
  std::vector<Call>* mLog;
  SInt32 mCached;
};

std::vector<Call> gLog;
RecordingDrawer* gDrawer = nullptr;
SInt32 gCached = 4;

// gCached is read here, once per drawer, so a test must change it before the job asks for its
// drawer. gDrawer is a plain extra pointer; the tests use it only before they release the job.
display::IPixelEngineDrawer* MakeDrawer(OpaqueWindowPtr*) {
  gDrawer = new RecordingDrawer(&gLog, gCached);
  return gDrawer;
}

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);  // the virtual clock: time moves only as the loop waits
    gLog.clear();
    gDrawer = nullptr;
    gCached = 4;
    display::SetPixelEngineDrawerFactory(&MakeDrawer);
    engine = std::make_unique<TestEngine>(Planar(kImageModeRGBColor, 3, 6, 12));
    // The image is 6 wide and 12 high, so full-width tiles one row high give 12 tiles, numbered 0
    // to 11.
    engine->SetMinimumTileWidth(6);
    engine->SetMaximumTileHeight(1);
    ASSERT_EQ(engine->GetTileCount(), 12);
  }
  void TearDown() override { display::SetPixelEngineDrawerFactory(nullptr); }

  std::vector<SInt32> Tiles() const {
    std::vector<SInt32> t;
    for (const Call& c : gLog)
      if (c.what == "tile") t.push_back(c.index);
    return t;
  }
  // Returns the first match, as a pointer into gLog that is good only until the next call is
  // logged.
  const Call* Find(const std::string& what) const {
    for (const Call& c : gLog)
      if (c.what == what) return &c;
    return nullptr;
  }

  // Jobs are given the bare pointer, so each test releases its job before the fixture destroys the
  // engine.
  std::unique_ptr<TestEngine> engine;
};

TEST_F(TimerTest, CachedTilesAtOnceThenOneTilePerFiring) {
  display::IPixelEngineCooperativeThread* job =
      display::CreatePixelEngineCooperativeThread(engine.get(), nullptr, CRect(10, 20, 22, 26), CRect(0, 0, 100, 100));
  const double t0 = GetCurrentEventTime();
  job->Spawn(false);
  ASSERT_TRUE(gDrawer);
  ASSERT_TRUE(Find("cached"));
  EXPECT_EQ(Find("cached")->index, 4);
  EXPECT_TRUE(Tiles().empty());
  // The view is the clip rectangle within the destination.
  EXPECT_EQ(gDrawer->view, CRect(10, 20, 22, 26));

  RunCurrentEventLoop(0.099);
  EXPECT_TRUE(Tiles().empty()) << "nothing before the first firing";
  RunCurrentEventLoop(0.002);
  EXPECT_EQ(Tiles(), (std::vector<SInt32>{4}));
  // The clock now stands at 0.099 + 0.002 + 0.027 = 0.128 s, just short of the second firing.
  RunCurrentEventLoop(0.027);
  EXPECT_EQ(Tiles().size(), 1u) << "the next one comes at 0.13 s";
  RunCurrentEventLoop(1.0);
  EXPECT_EQ(Tiles(), (std::vector<SInt32>{4, 5, 6, 7, 8, 9, 10, 11}));
  // Tile 4 at 0.1 s, then one every 0.03 s; the firing after tile 11 ends
  // the drawing and disarms the timer.
  SInt32 k = 0;
  for (const Call& c : gLog) {
    if (c.what != "tile") continue;
    EXPECT_NEAR(c.time - t0, 0.1 + 0.03 * k, 1e-6) << c.index;
    ++k;
  }
  ASSERT_TRUE(Find("end"));
  // Eight tiles take k = 0 to 7, the last at 0.31 s; the closing firing follows at 0.34 s.
  EXPECT_NEAR(Find("end")->time - t0, 0.1 + 0.03 * 8, 1e-6);
  const size_t calls = gLog.size();
  RunCurrentEventLoop(1.0);
  EXPECT_EQ(gLog.size(), calls) << "disarmed";

  // A second spawn re-arms the timer for 0.03 s.
  const double t1 = GetCurrentEventTime();
  job->Spawn(false);
  ASSERT_TRUE(Find("begin"));
  RunCurrentEventLoop(0.031);
  // The log was not cleared, so this is the eight tiles of the first run plus one. Drawing starts
  // over at tile 4, the first one not cached.
  ASSERT_EQ(Tiles().size(), 9u);
  EXPECT_NEAR(gLog.back().time - t1, 0.03, 1e-6);
  EXPECT_EQ(gLog.back().index, 4);

  // Kill stops it.
  job->Kill();
  EXPECT_EQ(display::GetThreadedTileCount(*engine), 0);
  RunCurrentEventLoop(1.0);
  EXPECT_EQ(Tiles().size(), 9u);
  job->Release();
}

TEST_F(TimerTest, MatrixMapsTheEngineOntoTheDestination) {
  display::IPixelEngineCooperativeThread* job =
      display::CreatePixelEngineCooperativeThread(engine.get(), nullptr, CRect(10, 20, 33, 31), CRect(0, 0, 100, 100));
  job->Spawn(false);
  // Long enough for the firing at 0.1 s, whose DrawTile call stores the matrix read below.
  RunCurrentEventLoop(0.11);
  // (dest width + 1) / engine width = 12 / 6 = 2, (23 + 1) / 12 = 2.
  CRect r(0, 0, 1, 1);
  gDrawer->matrix.Transform(r);
  EXPECT_EQ(r, CRect(10, 20, 12, 22));
  job->Release();
}

TEST_F(TimerTest, ATileThatKeepsThrowingIsGivenUpAndTheRestComes) {
  // With no cached tiles drawing starts at 0; with four, tile 2 would count as cached and never be
  // asked for.
  gCached = 0;
  display::IPixelEngineCooperativeThread* job =
      display::CreatePixelEngineCooperativeThread(engine.get(), nullptr, CRect(0, 0, 12, 6), CRect(0, 0, 12, 6));
  job->Spawn(false);
  // Spawn draws no tile itself, so setting this before the loop runs still catches the first
  // attempt at tile 2.
  gDrawer->throwOn = 2;
  RunCurrentEventLoop(2.0);
  EXPECT_EQ(Tiles(), (std::vector<SInt32>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  SInt32 throws = 0;
  for (const Call& c : gLog) throws += c.what == "throw";
  EXPECT_EQ(throws, display::MachThread::kMaxTileTries);
  job->Release();
}

TEST_F(TimerTest, DrawAllTilesDrawsTheRestAtOnceAndBlits) {
  display::IPixelEngineCooperativeThread* job =
      display::CreatePixelEngineCooperativeThread(engine.get(), nullptr, CRect(0, 0, 12, 6), CRect(0, 0, 12, 6));
  job->Spawn(false);
  // The event loop never runs in this test, so the tiles must come from this call and not from
  // timer firings.
  job->DrawAllTiles();
  EXPECT_EQ(Tiles(), (std::vector<SInt32>{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(gLog.back().what, "blit");
  EXPECT_TRUE(job->IsBlittingEnabled());
  job->Release();
}

TEST_F(TimerTest, WithoutADrawingSideTheJobDrawsNothing) {
  // Replaces the factory from SetUp before the job is created, so no RecordingDrawer exists here.
  display::SetPixelEngineDrawerFactory(nullptr);
  display::IPixelEngineCooperativeThread* job =
      display::CreatePixelEngineCooperativeThread(engine.get(), nullptr, CRect(0, 0, 12, 6), CRect(0, 0, 12, 6));
  EXPECT_EQ(job->SwitchOffDrawing(), nullptr);
  // The float 0.2f widened to double differs slightly from 0.2, hence the cast. RecordingDrawer
  // would answer 0.5, so the value cannot come from it.
  EXPECT_DOUBLE_EQ(job->GetFocusRectTransparency(), double(0.2f));
  job->Spawn(false);
  RunCurrentEventLoop(1.0);
  EXPECT_DOUBLE_EQ(job->GetFocusRectTransparency(), double(0.2f));
  // Releasing the job removes its timer: no firing reaches it afterwards.
  job->Release();
  RunCurrentEventLoop(1.0);
  SUCCEED();
}

}  // namespace
