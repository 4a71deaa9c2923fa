// The controller adding one page item as a layer over the example poster:
// the items it passes over (a Bezier box still being drawn, a box that is
// a layer already, a box of another spread) with what each does to the
// progress bar, and a failure of a kind it does not know, reported and
// leaving no image without a layer.  Expected values follow from the
// documents the tests make.

#include <gtest/gtest.h>

#include "../hostapp/TestDocs.h"
#include "PageEngineFixture.h"
#include "host/QZSetup.h"
#include "hostapi/QZSlots.h"
#include "module/controller/CPageItemIEController.h"
#include "module/pageitems/CZVGPageItem.h"
#include "toolbox/testing.h"

namespace {

using namespace moduletest;

// A controller that counts the progress bar's steps and can fail where the
// test asks it to, with something that is no exception of the system's.
class AddLayerController : public CPageItemIEController {
public:
  using CPageItemIEController::CPageItemIEController;
  void NextProgressBarTask() override {
    ++tasks;
    CPageItemIEController::NextProgressBarTask();
  }
  void StopPreviewDrawer() const override {
    if (failOnStop) {
      failOnStop = false;
      throw 42;
    }
    CPageItemIEController::StopPreviewDrawer();
  }
  void SetImageEngine(CPageItemImageEngine* engine) override {
    CPageItemIEController::SetImageEngine(engine);
    if (engine != nullptr && failOnStore) {
      failOnStore = false;
      throw 7;
    }
  }
  SInt32 tasks = 0;
  mutable bool failOnStop = false;
  bool failOnStore = false;
};

// While it lives, the host's box records of one Bezier box say its outline
// is incomplete, as the host says while the user is still drawing it.
qzslot::qzbox4_read::Proc gHostRead = nullptr;
SInt32 gIncompleteBox = 0;

SInt32 ReadIncompleteBezier(BOX* record, SInt32 box, SInt32 flag) {
  const SInt32 answer = gHostRead(record, box, flag);
  if (box == gIncompleteBox && record->outline.shape != nullptr && *record->outline.shape != nullptr)
    (*record->outline.shape)->flags |= kQZShapeIncomplete;
  return answer;
}

class IncompleteOutline {
public:
  explicit IncompleteOutline(SInt32 box) : mEntry((**QZGroupHandleAddress(qzslot::qzbox4_read::group))[qzslot::qzbox4_read::slot]) {
    gHostRead = reinterpret_cast<qzslot::qzbox4_read::Proc>(mEntry);
    gIncompleteBox = box;
    mEntry = reinterpret_cast<QZHostProc>(&ReadIncompleteBezier);
  }
  ~IncompleteOutline() {
    mEntry = reinterpret_cast<QZHostProc>(gHostRead);
    gIncompleteBox = 0;
  }
  IncompleteOutline(const IncompleteOutline&) = delete;
  IncompleteOutline& operator=(const IncompleteOutline&) = delete;

private:
  QZHostProc& mEntry;
};

class ControllerAddLayerTest : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(10000);
    tbtest::EchoNotifications(false);
    tbtest::ClearCapturedNotifications();
  }
  // A Bezier picture box on the poster's spread, filled black.
  SInt32 AddBezierBox() {
    Item item;
    item.kind = ItemKind::Picture;
    item.shape = Shape::Bezier;
    item.bounds = RectD{110, 110, 160, 150};
    item.background = Paint{kColorBlack, 1.0};
    item.frame.width = 0;
    item.points = {PathPoint{{110, 110}, {110, 110}, {110, 110}},
                   PathPoint{{140, 105}, {150, 120}, {150, 120}},
                   PathPoint{{130, 160}, {130, 160}, {130, 160}}};
    return live.Doc().AddItem(item, 1);
  }
};

TEST_F(ControllerAddLayerTest, AnIncompleteBezierBoxIsPassedOverWithoutMovingTheBar) {
  const SInt32 bezier = AddBezierBox();
  AddLayerController c(true);
  {
    IncompleteOutline drawing(bezier);
    EXPECT_FALSE(c.AddLayer(bezier).Valid());
  }
  EXPECT_EQ(c.tasks, 0);
  EXPECT_FALSE(c.HasImage());
  // Box 0 is passed over too, and moves the bar by one layer's four tasks.
  EXPECT_FALSE(c.AddLayer(0).Valid());
  EXPECT_EQ(c.tasks, 4);
  // Once drawn, the same box becomes a layer.
  EXPECT_TRUE(c.AddLayer(bezier).Valid());
  EXPECT_NE(c.Find(bezier), nullptr);
}

TEST_F(ControllerAddLayerTest, ABoxThatIsALayerAlreadyIsNotAddedAgain) {
  AddLayerController c(true);
  const CLayerID first = c.AddOneLayer(kPosterHeadline);
  ASSERT_TRUE(first.Valid());
  MessageCounter heard;
  c.AddListener(&heard);
  c.tasks = 0;
  EXPECT_FALSE(c.AddOneLayer(kPosterHeadline).Valid());
  EXPECT_EQ(c.GetEntryCount(), 1);
  EXPECT_EQ(c.GetLayerID(0), first);
  EXPECT_EQ(heard.Count(101000), 0);
  // Passed over, it still moves the bar by its four tasks.
  EXPECT_EQ(c.tasks, 4);
}

TEST_F(ControllerAddLayerTest, ABoxOfAnotherSpreadCannotBeAdded) {
  live.Add(testdocs::PosterWithASecondSpread());  // box 20 lies on spread 2
  AddLayerController c(true);
  ASSERT_TRUE(c.AddOneLayer(kPosterHeadline).Valid());
  EXPECT_FALSE(c.CanAddLayer(CPageItem(20)));
  EXPECT_TRUE(c.CanAddLayer(CPageItem(kPosterPicture)));
  c.tasks = 0;
  EXPECT_FALSE(c.AddOneLayer(20).Valid());
  EXPECT_EQ(c.GetEntryCount(), 1);
  EXPECT_EQ(c.Find(SInt32(20)), nullptr);
  EXPECT_EQ(c.tasks, 0);  // passed over without moving the bar
}

TEST_F(ControllerAddLayerTest, AnUnknownFailureIsReportedAndLeavesNoEmptyImage) {
  const std::string text = "Unknown exception caught in CPageItemIEController::AddLayer.";
  AddLayerController c(true);
  // Before the image is made.
  c.failOnStop = true;
  EXPECT_FALSE(c.AddLayer(kPosterHeadline).Valid());
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 1u);
  EXPECT_EQ(tbtest::CapturedNotifications()[0].message, text);
  EXPECT_FALSE(c.HasImage());
  // Once the new image is stored and before it has a layer: the image goes
  // again.
  c.failOnStore = true;
  EXPECT_FALSE(c.AddLayer(kPosterHeadline).Valid());
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 2u);
  EXPECT_EQ(tbtest::CapturedNotifications()[1].message, text);
  EXPECT_FALSE(c.HasImage());
  // Nothing of it stays in the way.
  EXPECT_TRUE(c.AddLayer(kPosterHeadline).Valid());
  EXPECT_EQ(c.GetEntryCount(), 1);
}

}  // namespace
