// The change watcher against edits of the host stand-in's model.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "PageItemFixture.h"
#include "module/pageitems/CPageItemWatcher.h"

namespace watcher_test {

using namespace moduletest;

namespace {

// The bits set in a change set.
std::vector<int> Bits(const TPageItemChanges& set) {
  std::vector<int> out;
  for (size_t i = 0; i < set.size(); ++i)
    if (set.test(i)) out.push_back(int(i));
  return out;
}

class WatcherTest : public PageItemTest {
protected:
  // The kinds of change of one edit, and that asking again finds nothing.
  std::vector<int> ChangesOf(SInt32 id, const std::function<void()>& edit) {
    CPageItemWatcher watcher(id);
    edit();
    TPageItemChanges set;
    const bool changed = watcher.DidItemChange(&set);
    EXPECT_EQ(changed, set.any());
    TPageItemChanges again;
    EXPECT_FALSE(watcher.DidItemChange(&again));
    EXPECT_TRUE(again.none());
    return Bits(set);
  }
};

TEST_F(WatcherTest, EachEditSetsItsBits) {
  EXPECT_EQ(ChangesOf(kOther, [&] {}), std::vector<int>{});
  EXPECT_EQ(ChangesOf(kOther,
                      [&] {
                        RectD& b = ItemOf(kOther).bounds;
                        b = RectD{b.top + 5, b.left + 7, b.bottom + 5, b.right + 7};
                      }),
            std::vector<int>{4});
  // Resized by its bottom-right corner.
  EXPECT_EQ(ChangesOf(kOther, [&] { ItemOf(kOther).bounds.right += 10; }), std::vector<int>{3});
  EXPECT_EQ(ChangesOf(kOther, [&] { ItemOf(kOther).shape = Shape::Oval; }), std::vector<int>{9});
  EXPECT_EQ(ChangesOf(kOther, [&] { ItemOf(kOther).background.shade = 0.5; }), std::vector<int>{7});
  EXPECT_EQ(ChangesOf(kOther, [&] { ItemOf(kOther).background.color = testdocs::kRed; }), std::vector<int>{8});
  EXPECT_EQ(ChangesOf(kOther, [&] { ItemOf(kOther).flipH = true; }), std::vector<int>{10});
  EXPECT_EQ(ChangesOf(kPicture, [&] { ItemOf(kPicture).frame.paint.shade = 0.5; }), std::vector<int>{27});
  // A larger type size lays the lines out anew, too.
  EXPECT_EQ(ChangesOf(kText, [&] { live.Doc().stories[0].runs[1].size = 30; }), (std::vector<int>{15, 18}));
  EXPECT_EQ(ChangesOf(kText, [&] { live.Doc().stories[0].runs[1].paint.shade = 0.3; }), std::vector<int>{18});
  EXPECT_EQ(ChangesOf(kOther, [&] { ItemOf(kOther).blend = Blend{}; }), std::vector<int>{31});
  // The host stand-in lays text out in one column whatever the count: only
  // the count itself changes.
  EXPECT_EQ(ChangesOf(kText, [&] { ItemOf(kText).text.columns = 2; }), std::vector<int>{21});
  EXPECT_EQ(ChangesOf(kText, [&] { ItemOf(kText).text.insets[0] = 3; }), (std::vector<int>{14, 15}));
}

TEST_F(WatcherTest, TextBoxSettingsOfTheFirstBaselineAndTheOptionBits) {
  // Byte 392 holds the first-baseline minimum in bits 3 and 4 and two more
  // settings in bits 6 and 7; bits 0 to 2 and 5 are none of the watcher's.
  struct Case {
    const char* what;
    std::function<void(TextFrame&)> edit;
    std::vector<int> bits;
  };
  const Case cases[] = {
      {"first-baseline minimum, bit 3", [](TextFrame& t) { t.textFlags ^= 0x08; }, {19}},
      {"first-baseline minimum, bit 4", [](TextFrame& t) { t.textFlags ^= 0x10; }, {19}},
      {"option bit 6", [](TextFrame& t) { t.textFlags ^= 0x40; }, {23}},
      {"option bit 7", [](TextFrame& t) { t.textFlags ^= 0x80; }, {23}},
      {"both at once", [](TextFrame& t) { t.textFlags ^= 0x48; }, {19, 23}},
      {"an unwatched bit", [](TextFrame& t) { t.textFlags ^= 0x04; }, {}},
      {"inter-paragraph maximum", [](TextFrame& t) { t.valignMax = 12; }, {20}},
      {"first-baseline offset", [](TextFrame& t) { t.firstBaseline = 6.5; }, {22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChangesOf(kText, [&] { c.edit(ItemOf(kText).text); }), c.bits);
  }
  // With the text gone only the length is compared.
  live.Doc().stories[0].text.clear();
  live.Doc().stories[0].runs = {StyleRun{0}};
  {
    CPageItemWatcher watcher(kText);
    ItemOf(kText).text.textFlags ^= 0xD8;
    ItemOf(kText).text.firstBaseline = 9;
    ItemOf(kText).text.valignMax = 3;
    EXPECT_FALSE(watcher.DidItemChange(nullptr));
  }
}

TEST_F(WatcherTest, TheContrastCurveOfAPicture) {
  hosttest::TempFolder folder;
  testtiffs::TiffSpec grey;
  grey.samples = 1;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  const std::string path = folder.Path() + "/grey.tif";
  ASSERT_TRUE(testtiffs::WriteTiff(path, grey));
  ItemOf(kPicture).picture.file = path;
  ItemOf(kPicture).picture.imageKind = 2;
  std::vector<UInt8> curve(256);
  for (size_t k = 0; k < 256; ++k) curve[k] = UInt8(k / 2);
  EXPECT_EQ(ChangesOf(kPicture, [&] { ItemOf(kPicture).picture.contrast = curve; }), std::vector<int>{40});
  curve[200] = 7;
  EXPECT_EQ(ChangesOf(kPicture, [&] { ItemOf(kPicture).picture.contrast = curve; }), std::vector<int>{40});
  EXPECT_EQ(ChangesOf(kPicture, [&] { ItemOf(kPicture).picture.contrast.clear(); }), std::vector<int>{40});
  // The curve handed out for the checksum is given back each time.
  const SInt32 handles = tbtest::LiveHandleCount();
  {
    CPageItemWatcher watcher(kPicture);
    EXPECT_FALSE(watcher.DidItemChange(nullptr));
  }
  EXPECT_EQ(tbtest::LiveHandleCount(), handles);
}

TEST_F(WatcherTest, StackingOrderAndSpread) {
  // A box brought between the watched box and the one below it.
  {
    CPageItemWatcher watcher(kOther);
    Item extra = testdocs::Box(0, ItemKind::Picture, RectD{10, 250, 20, 260});
    const SInt32 id = live.Doc().AddItem(extra, 1);
    std::vector<SInt32>& items = live.Doc().spreads[0].items;
    items.erase(std::find(items.begin(), items.end(), id));
    items.insert(std::find(items.begin(), items.end(), SInt32(kOther)), id);
    TPageItemChanges set;
    EXPECT_TRUE(watcher.DidItemChange(&set));
    EXPECT_TRUE(set.test(1));
    EXPECT_FALSE(set.test(4));
  }
  // The box moved to another spread at the same place.
  {
    live.Doc().spreads.push_back(Spread{{Page{}}, {}});
    CPageItemWatcher watcher(kOther);
    std::vector<SInt32>& first = live.Doc().spreads[0].items;
    first.erase(std::find(first.begin(), first.end(), SInt32(kOther)));
    live.Doc().spreads[1].items.push_back(kOther);
    TPageItemChanges set;
    EXPECT_TRUE(watcher.DidItemChange(&set));
    EXPECT_TRUE(set.test(2));
  }
}

TEST_F(WatcherTest, ABoxThatWentAwayIsReportedOnce) {
  CPageItemWatcher watcher(kOther);
  live.Doc().RemoveItem(kOther);
  TPageItemChanges set;
  EXPECT_TRUE(watcher.DidItemChange(&set));
  EXPECT_TRUE(set.test(2));
  // From then on its snapshot is empty and nothing is reported.
  set.set(5);
  EXPECT_FALSE(watcher.DidItemChange(&set));
  EXPECT_TRUE(set.none());
  EXPECT_FALSE(watcher.DidItemChange(nullptr));
}

TEST_F(WatcherTest, StaysBoundToItsBox) {
  CPageItemWatcher watcher(kOther);
  watcher = SInt32(kPicture);
  EXPECT_EQ(watcher.GetID(), kOther);
  watcher = CPageItem(kText);
  EXPECT_EQ(watcher.GetID(), kOther);
}

}  // namespace

}  // namespace watcher_test
