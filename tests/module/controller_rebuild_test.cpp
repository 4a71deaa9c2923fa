// The page-item controller over the example poster: copying another
// controller's layers, rebuilding the image, and the effect clipboard.
// Expected values are worked out by hand from the poster's boxes and the
// settings the tests give the layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "effects/CLayerEffectsCollection.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/PageItemData.h"
#include "module/styles/CEffectSettings.h"
#include "module/controller/CProgressBarObj.h"
#include "module/controller/CTaskThermObj.h"
#include "toolbox/ProgressWatch.h"
#include "toolbox/testing.h"

namespace {

using namespace moduletest;

// Messages with the ids they carry, when they carry box ids.
class Heard : public LListener {
public:
  void ListenToMessage(SInt32 message, void* data) override {
    messages.push_back(message);
    if ((message == 101000 || message == 101001 || message == 101002) && data != nullptr)
      boxes[message] = *static_cast<std::vector<SInt32>*>(data);
    if (message == 101005 && data != nullptr) layers = *static_cast<std::vector<CLayerID>*>(data);
  }
  std::vector<SInt32> messages;
  std::map<SInt32, std::vector<SInt32>> boxes;
  std::vector<CLayerID> layers;
};

class ControllerCopyTest : public PageEngineTest {
protected:
  // The progress dialog comes from the module's resources.
  static void SetUpTestSuite() { OpenModuleResources(); }
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(5000);
  }
  CLayerID LayerOf(const CPageItemIEController& c, SInt32 box) {
    const CPageItemEntry* e = c.Find(box);
    return e != nullptr ? e->GetLayerID() : CLayerID();
  }
};

TEST_F(ControllerCopyTest, CopyTakesTheVisibleLayersWithTheirSettings) {
  CPageItemIEController source(true);
  source.AddMultipleLayers({kPosterBody, kPosterHeadline, kPosterLine});
  ASSERT_EQ(source.GetEntryCount(), 3);
  ASSERT_TRUE(source.SetOpacity(LayerOf(source, kPosterBody), 0.25));
  ASSERT_TRUE(source.SetBlendMode(LayerOf(source, kPosterBody), 8));  // screen
  ASSERT_TRUE(source.SetContentVisibleState(LayerOf(source, kPosterLine), false));
  ASSERT_TRUE(source.SetVisibleState(LayerOf(source, kPosterHeadline), false));

  // A copy into itself is refused.
  EXPECT_FALSE(source.Copy(source, true, true));
  EXPECT_EQ(source.GetEntryCount(), 3);

  CPageItemIEController copy(false);  // output mode: 216 dpi
  Heard heard;
  copy.AddListener(&heard);
  ASSERT_TRUE(copy.Copy(source, true, true));
  // The hidden headline is left out; nothing is broadcast.
  EXPECT_TRUE(heard.messages.empty());
  ASSERT_EQ(copy.GetEntryCount(), 2);
  EXPECT_EQ(copy.Find(SInt32(kPosterHeadline)), nullptr);
  EXPECT_EQ(copy.GetDPI(), 216.0);
  const CLayerID body = LayerOf(copy, kPosterBody);
  const CLayerID line = LayerOf(copy, kPosterLine);
  ASSERT_TRUE(body.Valid());
  ASSERT_TRUE(line.Valid());
  EXPECT_EQ(copy.GetOpacity(body), 0.25);
  EXPECT_EQ(copy.GetBlendMode(body), 8);
  EXPECT_TRUE(copy.GetContentVisibleState(body));
  EXPECT_FALSE(copy.GetContentVisibleState(line));
  EXPECT_TRUE(copy.GetVisibleState(line));
  // The line's hidden content was built greeked; the controller's own flag
  // is back as it was.
  EXPECT_FALSE(copy.GetGreekImages());
  // The minimum canvas margin is the source's.
  EXPECT_EQ(copy.GetMinCanvasMargin(), source.GetMinCanvasMargin());

  // Without visibleOnly the hidden layer comes along, hidden.
  CPageItemIEController all(true);
  ASSERT_TRUE(all.Copy(source, false, false));
  ASSERT_EQ(all.GetEntryCount(), 3);
  EXPECT_FALSE(all.GetVisibleState(LayerOf(all, kPosterHeadline)));
}

TEST_F(ControllerCopyTest, AHiddenPictureIsGreekedInACopyThatAsksForIt) {
  CPageItemIEController source(true);
  source.AddMultipleLayers({kPosterPicture});
  ASSERT_TRUE(source.SetContentVisibleState(source.GetLayerID(0), false));

  // At output resolution the picture is read from its file: real data,
  // unless it was greeked, which only greekHiddenContent asks for.
  CPageItemIEController plain(false);
  ASSERT_TRUE(plain.Copy(source, true, false));
  ASSERT_NE(plain.Find(SInt32(kPosterPicture)), nullptr);
  EXPECT_TRUE(plain.Find(SInt32(kPosterPicture))->HasRealData());

  CPageItemIEController greeked(false);
  ASSERT_TRUE(greeked.Copy(source, true, true));
  ASSERT_NE(greeked.Find(SInt32(kPosterPicture)), nullptr);
  EXPECT_FALSE(greeked.Find(SInt32(kPosterPicture))->HasRealData());
  EXPECT_FALSE(greeked.GetGreekImages());
}

TEST_F(ControllerCopyTest, ACopyThatCannotAddAnItemFailsAndKeepsTheFormerImage) {
  CPageItemIEController source(true);
  source.AddMultipleLayers({kPosterBody, kPosterHeadline});
  ASSERT_EQ(source.GetEntryCount(), 2);

  CPageItemIEController copy(true);
  copy.AddMultipleLayers({kPosterLine});
  ASSERT_TRUE(copy.HasImage());
  const CPageItemImageEngine* former = copy.GetImageEngine();
  copy.SetGreekImages(true);

  // The headline moves to a second spread: the copy can make the body's
  // layer but not the headline's on the same image.
  Document& doc = live.Doc();
  doc.spreads.push_back(doc.spreads[0]);
  doc.spreads[1].items = {kPosterHeadline};
  auto& first = doc.spreads[0].items;
  first.erase(std::remove(first.begin(), first.end(), SInt32(kPosterHeadline)), first.end());
  ASSERT_EQ(doc.SpreadOf(kPosterHeadline), 2);
  ASSERT_EQ(doc.SpreadOf(kPosterBody), 1);

  EXPECT_FALSE(copy.Copy(source, true, false));
  // The image from before is back, with its one layer, and the flag too.
  EXPECT_EQ(copy.GetImageEngine(), former);
  ASSERT_EQ(copy.GetEntryCount(), 1);
  EXPECT_NE(copy.Find(SInt32(kPosterLine)), nullptr);
  EXPECT_TRUE(copy.GetGreekImages());
}

TEST_F(ControllerCopyTest, RebuildKeepsTheLayersAndTheirSettingsInANewImage) {
  CPageItemIEController c(true);
  Heard heard;
  c.AddListener(&heard);
  // Without an image there is nothing to do.
  EXPECT_TRUE(c.Rebuild());
  EXPECT_TRUE(heard.messages.empty());

  c.AddMultipleLayers({kPosterBody, kPosterHeadline});
  ASSERT_TRUE(c.SetOpacity(LayerOf(c, kPosterHeadline), 0.5));
  ASSERT_TRUE(c.SetBlendMode(LayerOf(c, kPosterHeadline), 7));
  ASSERT_TRUE(c.SetContentVisibleState(LayerOf(c, kPosterHeadline), false));
  ASSERT_TRUE(c.SetVisibleState(LayerOf(c, kPosterBody), false));
  c.SetActiveLayers({LayerOf(c, kPosterBody)});
  const CPageItemImageEngine* former = c.GetImageEngine();
  heard.messages.clear();

  EXPECT_TRUE(c.Rebuild());
  EXPECT_NE(c.GetImageEngine(), former);
  ASSERT_EQ(c.GetEntryCount(), 2);
  EXPECT_TRUE(c.GetActiveLayers().empty());
  const CLayerID headline = LayerOf(c, kPosterHeadline);
  const CLayerID body = LayerOf(c, kPosterBody);
  EXPECT_EQ(c.GetOpacity(headline), 0.5);
  EXPECT_EQ(c.GetBlendMode(headline), 7);
  // Content visibility comes back from the box's stored settings.
  EXPECT_FALSE(c.GetContentVisibleState(headline));
  EXPECT_FALSE(c.GetVisibleState(body));
  EXPECT_TRUE(c.GetVisibleState(headline));
  ASSERT_FALSE(heard.messages.empty());
  EXPECT_EQ(heard.messages.back(), 101008);

  // A deleted item goes (101001 with its id) before the others are rebuilt.
  heard.messages.clear();
  heard.boxes.clear();
  live.Doc().RemoveItem(kPosterHeadline);
  EXPECT_TRUE(c.Rebuild());
  EXPECT_EQ(heard.boxes[101001], std::vector<SInt32>{kPosterHeadline});
  EXPECT_EQ(c.GetEntryCount(), 1);
  EXPECT_EQ(heard.messages.back(), 101008);

  // Every item deleted: no image is left, and the answer is true.
  heard.messages.clear();
  live.Doc().RemoveItem(kPosterBody);
  EXPECT_TRUE(c.Rebuild());
  EXPECT_FALSE(c.HasImage());
  EXPECT_EQ(heard.messages, std::vector<SInt32>{101009});
}

// The user presses the progress dialog's cancel button as soon as it shows.
Boolean PressCancel(SInt32, const TBProgressState*, void*) { return true; }

TEST_F(ControllerCopyTest, ACancelledRebuildCopyOrAdditionLeavesTheImageAsItWas) {
  CPageItemIEController c(true);
  c.AddMultipleLayers({kPosterBody, kPosterHeadline});
  ASSERT_EQ(c.GetEntryCount(), 2);
  const CPageItemImageEngine* former = c.GetImageEngine();
  Heard heard;
  c.AddListener(&heard);
  TBSetProgressWatcher(&PressCancel, nullptr);

  // The dialog opens at the first report after its delay of 60 ticks and is
  // cancelled there, while the first layer is built.
  c.StartProgressBar("Rebuilding", 1);
  tbtest::StepTicks(61);
  EXPECT_FALSE(c.Rebuild());
  c.EndProgressBar();
  EXPECT_EQ(c.GetImageEngine(), former);
  EXPECT_EQ(c.GetEntryCount(), 2);

  CPageItemIEController source(true);
  source.AddMultipleLayers({kPosterLine});
  c.StartProgressBar("Copying", 1);
  tbtest::StepTicks(61);
  EXPECT_FALSE(c.Copy(source, true, false));
  c.EndProgressBar();
  EXPECT_EQ(c.GetImageEngine(), former);
  EXPECT_EQ(c.GetEntryCount(), 2);

  // Layers added by a cancelled call go again, without a message; those
  // from before stay.
  c.StartProgressBar("Adding", 1);
  tbtest::StepTicks(61);
  c.AddMultipleLayers({kPosterLine, kPosterPicture});
  c.EndProgressBar();
  TBSetProgressWatcher(nullptr, nullptr);
  EXPECT_EQ(c.GetEntryCount(), 2);
  EXPECT_EQ(c.Find(SInt32(kPosterLine)), nullptr);
  EXPECT_EQ(c.Find(SInt32(kPosterPicture)), nullptr);
  EXPECT_EQ(heard.boxes.count(101000), 0u);
  EXPECT_TRUE(std::find(heard.messages.begin(), heard.messages.end(), 101008) == heard.messages.end());
}

// An effect set with an outer glow of the given blur, in pixels.
CEffectSettings GlowOf(double blur) {
  CEffectSettings s;
  s.GetLayerEffects()->EnableOuterGlow(true);
  s.SetOuterGlowBlur(blur);
  return s;
}

TEST_F(ControllerCopyTest, TheEffectClipboardCutsCopiesPastesAndClearsThroughTheBoxes) {
  CPageItemIEController c(false);  // 216 dpi
  c.AddMultipleLayers({kPosterBody, kPosterHeadline, kPosterLine});
  ASSERT_EQ(c.GetDPI(), 216.0);
  const CLayerID body = LayerOf(c, kPosterBody);
  const CLayerID headline = LayerOf(c, kPosterHeadline);
  const CLayerID line = LayerOf(c, kPosterLine);
  Heard heard;
  c.AddListener(&heard);

  // 54 pixels at 216 dpi are 18 at 72 dpi.
  c.SetEffects(body, GlowOf(54), true);
  EXPECT_EQ(heard.messages, std::vector<SInt32>{101005});
  EXPECT_EQ(heard.layers, std::vector<CLayerID>{body});
  CEffectSettings stored;
  pageitemdata::ReadEffects(kPosterBody, stored);
  EXPECT_DOUBLE_EQ(stored.GetOuterGlowBlur(), 18.0);
  EXPECT_TRUE(c.HasLayerEffect(body));
  EXPECT_FALSE(c.HasLayerEffect(line));

  // Clearing a layer without effects changes nothing and says nothing.
  heard.messages.clear();
  c.ClearLayerEffect(line);
  EXPECT_TRUE(heard.messages.empty());

  // Cut: the clipboard holds the effects at 72 dpi, the layer and its box
  // have none left.
  EXPECT_FALSE(c.CanPasteLayerEffect());
  c.CutLayerEffect(body);
  ASSERT_TRUE(c.CanPasteLayerEffect());
  EXPECT_DOUBLE_EQ(c.GetEffectClipboard()->GetOuterGlowBlur(), 18.0);
  EXPECT_FALSE(c.HasLayerEffect(body));
  EXPECT_EQ(ItemOf(kPosterBody).slugs.count(pageitemdata::kEffects), 0u);
  EXPECT_EQ(heard.messages, std::vector<SInt32>{101005});
  EXPECT_EQ(heard.layers, std::vector<CLayerID>{body});

  // Paste onto the active layers: one message with both ids, the boxes
  // store the 72-dpi value, the layers hold 54 pixels again.
  heard.messages.clear();
  c.SetActiveLayers({headline, line});
  c.PasteLayerEffect();
  EXPECT_EQ(heard.messages, std::vector<SInt32>{101005});
  EXPECT_EQ(heard.layers, (std::vector<CLayerID>{headline, line}));
  for (SInt32 box : {kPosterHeadline, kPosterLine}) {
    CEffectSettings s;
    pageitemdata::ReadEffects(box, s);
    EXPECT_DOUBLE_EQ(s.GetOuterGlowBlur(), 18.0) << box;
  }
  ASSERT_NE(c.GetEffects(line), nullptr);
  EXPECT_DOUBLE_EQ(c.GetEffects(line)->GetOuterGlowBlur(), 54.0);
  // Pasting again changes nothing: no message.
  heard.messages.clear();
  c.PasteLayerEffect(line);
  EXPECT_TRUE(heard.messages.empty());

  // Copy leaves the layer's effects; clearing the active layers removes
  // both boxes' data in one message.
  c.CopyLayerEffect(headline);
  EXPECT_TRUE(c.HasLayerEffect(headline));
  c.ClearLayerEffect();
  EXPECT_EQ(heard.messages, std::vector<SInt32>{101005});
  EXPECT_EQ(heard.layers, (std::vector<CLayerID>{headline, line}));
  EXPECT_EQ(ItemOf(kPosterHeadline).slugs.count(pageitemdata::kEffects), 0u);
  EXPECT_EQ(ItemOf(kPosterLine).slugs.count(pageitemdata::kEffects), 0u);
  EXPECT_TRUE(c.CanPasteLayerEffect());
}

TEST_F(ControllerCopyTest, TheClipboardCarriesEffectsFrom300To72Dpi) {
  // The main object's preferences give new images their resolution.
  KelvaneObj main;
  main.GetPreferences().SetOutputResolution(300);
  CPageItemIEController c(false);
  c.AddMultipleLayers({kPosterBody});
  ASSERT_EQ(c.GetDPI(), 300.0);
  c.SetEffects(LayerOf(c, kPosterBody), GlowOf(250), false);
  c.CopyLayerEffect(LayerOf(c, kPosterBody));
  ASSERT_TRUE(c.CanPasteLayerEffect());
  // 250 pixels at 300 dpi are 60 at 72 dpi.
  EXPECT_DOUBLE_EQ(c.GetEffectClipboard()->GetOuterGlowBlur(), 60.0);

  // The image goes; the next one is made at 72 dpi and takes the
  // clipboard's 60 pixels.
  c.RemoveImage();
  main.GetPreferences().SetOutputResolution(72);
  c.AddMultipleLayers({kPosterLine});
  ASSERT_EQ(c.GetDPI(), 72.0);
  c.PasteLayerEffect(LayerOf(c, kPosterLine));
  ASSERT_NE(c.GetEffects(LayerOf(c, kPosterLine)), nullptr);
  EXPECT_DOUBLE_EQ(c.GetEffects(LayerOf(c, kPosterLine))->GetOuterGlowBlur(), 60.0);
  CEffectSettings stored;
  pageitemdata::ReadEffects(kPosterLine, stored);
  EXPECT_DOUBLE_EQ(stored.GetOuterGlowBlur(), 60.0);
}

}  // namespace
