// The page-item controller with two document windows, each with an image of
// its own, and finding the layer under a point where two boxes overlap.
// Expected values follow from the documents the tests make: which image
// belongs to which window, which boxes each holds, and where the boxes lie
// in the page's stacking order (a spread's items are listed back first).

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PageEngineFixture.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CPixelEngineDrawer.h"
#include "toolbox/testing.h"

namespace {

using namespace moduletest;

class WindowMessages : public LListener {
public:
  void ListenToMessage(SInt32 message, void*) override { heard.push_back(message); }
  std::vector<SInt32> heard;
};

// A page with two picture boxes of flat colour, 41 overlapping 40 and lying
// above it on the page (after it in the spread's list).
enum : SInt32 { kBack = 40, kFront = 41 };
Document TwoOverlappingBoxes() {
  Document d = testdocs::Blank();
  d.AddItem(testdocs::Box(kBack, ItemKind::Picture, RectD{20, 20, 120, 140}, Paint{testdocs::kRed, 1.0}), 1);
  d.AddItem(testdocs::Box(kFront, ItemKind::Picture, RectD{70, 90, 170, 250}, Paint{kColorBlack, 1.0}), 1);
  return d;
}

class ControllerWindows : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(10000);
  }
};

// Two document windows keep two images; bringing the other window to the
// front makes every query answer for its image, and the front document's
// change attaches that image to the preview and says so: 101009, then
// 101008.
TEST_F(ControllerWindows, EachDocumentWindowKeepsItsOwnImage) {
  const SInt16 poster = live.host.CurrentDocumentID();
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterPicture});
  ASSERT_TRUE(c.HasImage());
  CPageItemImageEngine* posterImage = c.GetImageEngine();

  const SInt16 boxes = live.Add(TwoOverlappingBoxes());  // now the front document
  ASSERT_NE(live.host.DocumentWindow(boxes), live.host.DocumentWindow(poster));
  EXPECT_FALSE(c.HasImage());
  EXPECT_EQ(c.GetEntryCount(), 0);
  c.AddMultipleLayers({kBack, kFront});
  ASSERT_TRUE(c.HasImage());
  CPageItemImageEngine* boxesImage = c.GetImageEngine();
  ASSERT_NE(boxesImage, posterImage);

  WindowMessages m;
  c.AddListener(&m);
  struct Case {
    SInt16 document;
    CPageItemImageEngine* image;
    std::vector<SInt32> items;
    SInt32 notHeld;
  };
  const Case cases[] = {{poster, posterImage, {kPosterPicture}, kBack}, {boxes, boxesImage, {kBack, kFront}, kPosterPicture}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.document);
    live.host.SetCurrentDocument(k.document);
    EXPECT_EQ(c.GetImageEngine(), k.image);
    EXPECT_EQ(c.GetEntryCount(), SInt32(k.items.size()));
    EXPECT_EQ(c.GetWidth(), k.image->width());
    EXPECT_EQ(c.GetHeight(), k.image->height());
    for (SInt32 item : k.items) {
      const CPageItemEntry* entry = c.Find(item);
      ASSERT_NE(entry, nullptr) << item;
      EXPECT_EQ(entry, k.image->Find(item));
    }
    EXPECT_EQ(c.Find(k.notHeld), nullptr);
    m.heard.clear();
    c.DocumentChanged();
    EXPECT_EQ(m.heard, (std::vector<SInt32>{101009, 101008}));
    EXPECT_EQ(c.GetPreviewDrawer()->GetPixelEngine(), k.image);
  }
  c.RemoveListener(&m);
}

// Where two layers cover a point, the layer of the lower entry index is
// found, in whichever order the boxes were added; where none does, none.
// Entry 0 is the box lower on the page (the bottom of the stack, which as
// the image's background covers the whole canvas).  The points are taken
// from the layers' own bounds in the image.
TEST_F(ControllerWindows, FindLayerAnswersTheLowerEntryWhereTwoOverlap) {
  live.Add(TwoOverlappingBoxes());
  const std::vector<std::vector<SInt32>> orders = {{kBack, kFront}, {kFront, kBack}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front());
    CPageItemIEController c(true);
    c.AddMultipleLayers(order);
    ASSERT_EQ(c.GetEntryCount(), 2);
    const CLayerID first = c.GetLayerID(0);
    const CLayerID second = c.GetLayerID(1);
    EXPECT_EQ(first, c.Find(SInt32(kBack))->GetLayerID());
    const CRect b0 = c.GetImageEngine()->GetLayerBounds(first);
    const CRect b1 = c.GetImageEngine()->GetLayerBounds(second);
    const CRect both(std::max(b0.top, b1.top), std::max(b0.left, b1.left), std::min(b0.bottom, b1.bottom),
                     std::min(b0.right, b1.right));
    ASSERT_FALSE(both.IsEmpty());
    ASSERT_FALSE(b0.Contains(CPoint(b0.right + 10, b0.bottom + 10)));
    EXPECT_EQ(c.FindLayer(CPoint((both.left + both.right) / 2, (both.top + both.bottom) / 2)), first);
    EXPECT_EQ(c.FindLayer(CPoint(b1.right - 1, b1.bottom - 1)), first);  // inside both: the background covers all
    EXPECT_EQ(c.FindLayer(CPoint(b0.left, b0.top)), first);
    EXPECT_FALSE(c.FindLayer(CPoint(std::max(b0.right, b1.right) + 10, std::max(b0.bottom, b1.bottom) + 10)).Valid());
  }
}

}  // namespace
