// The page-item controller with two document windows, each with an image of
// its own, and finding the layer under a point where two boxes overlap.
// Expected values follow from the documents the tests make: which image
// belongs to which window, which boxes each holds, and where the boxes lie
// in the page's stacking order (a spread's items are listed back first).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// Where two layers cover a point, the layer on top is found (the layer of
// the box that the page draws above the other), whichever box lies above
// and in whichever order the boxes were added; where only the lower layer
// lies, that one; where none, none.  The lower layer is the image's
// background and covers the whole canvas.  The points are taken from the
// layers' own bounds in the image.
TEST_F(ControllerWindows, FindLayerAnswersTheLayerOnTopWhereTwoOverlap) {
  for (const bool frontOnTop : {true, false}) {
    Document d = TwoOverlappingBoxes();
    if (!frontOnTop) d.spreads[0].items = {kFront, kBack};
    live.Add(d);
    const SInt32 top = frontOnTop ? kFront : kBack, under = frontOnTop ? kBack : kFront;
    const std::vector<std::vector<SInt32>> orders = {{kBack, kFront}, {kFront, kBack}};
    for (const auto& order : orders) {
      SCOPED_TRACE(std::string(frontOnTop ? "front box on top" : "back box on top") + ", added from " +
                   std::to_string(order.front()));
      CPageItemIEController c(true);
      c.AddMultipleLayers(order);
      ASSERT_EQ(c.GetEntryCount(), 2);
      const CLayerID upper = c.Find(top)->GetLayerID();
      const CLayerID lower = c.Find(under)->GetLayerID();
      const CRect bu = c.GetImageEngine()->GetLayerBounds(upper);
      const CRect bl = c.GetImageEngine()->GetLayerBounds(lower);
      const CRect both(std::max(bu.top, bl.top), std::max(bu.left, bl.left), std::min(bu.bottom, bl.bottom),
                       std::min(bu.right, bl.right));
      ASSERT_FALSE(both.IsEmpty());
      EXPECT_EQ(c.FindLayer(CPoint((both.left + both.right) / 2, (both.top + both.bottom) / 2)), upper);
      EXPECT_EQ(c.FindLayer(CPoint(bu.left, bu.top)), upper);
      EXPECT_EQ(c.FindLayer(CPoint(bu.right - 1, bu.bottom - 1)), upper);
      // A point of the lower layer that the upper one leaves.
      const CPoint lowerOnly = bu.left > bl.left ? CPoint(bl.left, bu.top) : CPoint(bl.right - 1, bu.bottom - 1);
      ASSERT_FALSE(bu.Contains(lowerOnly));
      ASSERT_TRUE(bl.Contains(lowerOnly));
      EXPECT_EQ(c.FindLayer(lowerOnly), lower);
      EXPECT_FALSE(c.FindLayer(CPoint(std::max(bl.right, bu.right) + 10, std::max(bl.bottom, bu.bottom) + 10)).Valid());
    }
  }
}

}  // namespace
